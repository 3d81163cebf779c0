#include "gui/bantablemodel.h"

#include "gui/clientmodel.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

bool BannedNodeLessThan::operator()(const CCombinedBan& left, const CCombinedBan& right) const
{
    const CCombinedBan* pLeft = &left;
    const CCombinedBan* pRight = &right;
    if (order == Qt::DescendingOrder)
        std::swap(pLeft, pRight);
    switch (column) {
    case BanTableModel::Address:
        return pLeft->subnet.ToString().compare(pRight->subnet.ToString()) < 0;
    case BanTableModel::Bantime:
        return pLeft->banEntry.nBannedUntil < pRight->banEntry.nBannedUntil;
    }
    return false;
}

BanTableModel::BanTableModel(ClientModel* parent)
    : QAbstractTableModel(parent), clientModel(parent), sortColumn(-1), sortOrder(Qt::AscendingOrder)
{
    columns << tr("IP/Netmask") << tr("Banned Until");
    refresh();
}

void BanTableModel::refresh()
{
    Q_EMIT layoutAboutToBeChanged();
    // Views' persistent indexes follow their ban to its new row, and are
    // dropped with a ban that has gone.
    const QModelIndexList oldIndexes = persistentIndexList();
    std::vector<std::string> vOldSubnets;
    for (const QModelIndex& idx : oldIndexes)
        vOldSubnets.push_back(idx.row() < cachedBans.size() ? cachedBans[idx.row()].subnet.ToString() : "");
    banmap_t banMap;
    CNode::GetBanned(banMap);
    cachedBans.clear();
    cachedBans.reserve((int)banMap.size());
    for (const auto& entry : banMap)
        cachedBans.append(CCombinedBan{entry.first, entry.second});
    if (sortColumn >= 0)
        std::stable_sort(cachedBans.begin(), cachedBans.end(), BannedNodeLessThan(sortColumn, sortOrder));
    // Each subnet's text once, not once per persistent index and row.
    std::map<std::string, int> rowBySubnet;
    if (!oldIndexes.isEmpty())
        for (int row = 0; row < cachedBans.size(); ++row)
            rowBySubnet.emplace(cachedBans[row].subnet.ToString(), row);
    QModelIndexList newIndexes;
    for (int i = 0; i < oldIndexes.size(); ++i) {
        const auto it = vOldSubnets[i].empty() ? rowBySubnet.end() : rowBySubnet.find(vOldSubnets[i]);
        newIndexes.append(it == rowBySubnet.end() ? QModelIndex() : index(it->second, oldIndexes[i].column()));
    }
    changePersistentIndexList(oldIndexes, newIndexes);
    Q_EMIT layoutChanged();
}

bool BanTableModel::shouldShow() const
{
    return !cachedBans.isEmpty();
}

QModelIndex BanTableModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || row >= cachedBans.size() || column < 0 || column >= columns.size())
        return QModelIndex();
    return createIndex(row, column, const_cast<CCombinedBan*>(&cachedBans[row]));
}

int BanTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : cachedBans.size();
}

int BanTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columns.size();
}

QVariant BanTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole || index.row() >= cachedBans.size())
        return QVariant();
    const CCombinedBan& rec = cachedBans[index.row()];
    switch (index.column()) {
    case Address:
        return QString::fromStdString(rec.subnet.ToString());
    case Bantime: {
        const QDateTime date = QDateTime::fromMSecsSinceEpoch(rec.banEntry.nBannedUntil * 1000);
        return QLocale::system().toString(date, QLocale::LongFormat);
    }
    }
    return QVariant();
}

QVariant BanTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < columns.size())
        return columns[section];
    return QVariant();
}

Qt::ItemFlags BanTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

void BanTableModel::sort(int column, Qt::SortOrder order)
{
    sortColumn = column;
    sortOrder = order;
    refresh();
}
