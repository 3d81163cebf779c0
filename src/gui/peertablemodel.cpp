/*
 * Copies the node list's figures into a vector of rows and serves a table view from that copy.
 * refresh() runs at construction, on each timer tick and on a sort; it wraps takeSnapshot() in the
 * layout-change signals and carries persistent indexes over by node id. takeSnapshot() fills the
 * rows, adds the state figures, sorts and then maps ids to rows, in that order. The methods the
 * view calls read the copy and take no lock.
 */
#include "gui/peertablemodel.h"

#include "gui/clientmodel.h"
#include "gui/guiutil.h"

#include "sync.h"

#include <QTimer>

#include <algorithm>

namespace {

// cs_main is recursive: GetNodeStateStats takes it again inside the
// caller's try-lock, so this never waits.
void ReadStateStats(std::vector<CNodeCombinedStats>& rows) NO_THREAD_SAFETY_ANALYSIS
{
    // The flag keeps the call's result, so a row whose figures could not be read is told apart
    // from one with a score of 0.
    for (CNodeCombinedStats& row : rows)
        row.fStateStatsKnown = GetNodeStateStats(row.stats.nNodeId, row.stateStats);
}

} // namespace

CNodeCombinedStats::CNodeCombinedStats() : stats(), stateStats(), fStateStatsKnown(false)
{
    stats.nNodeId = 0;
    stats.nPeerServices = 0;
    stats.nLastSendTime = 0;
    stats.nLastRecvTime = 0;
    stats.nConnectedTime = 0;
    stats.nPeerTimeOffset = 0;
    stats.nPeerVersion = 0;
    stats.fIncoming = false;
    stats.nPeerStartHeight = 0;
    stats.nBytesSent = 0;
    stats.nBytesRecv = 0;
    stats.fSyncPeer = false;
    stats.dPingSeconds = 0;
    stats.dPingWaitSeconds = 0;
    stateStats.nMisbehaviourScore = 0;
}

bool NodeLessThan::operator()(const CNodeCombinedStats& left, const CNodeCombinedStats& right) const
{
    const CNodeStats* pLeft = &left.stats;
    const CNodeStats* pRight = &right.stats;
    // Swapping the operands instead of negating the result keeps the order strict: two pings of
    // 0.05 answer false both ways round, as std::stable_sort requires of equal rows.
    if (order == Qt::DescendingOrder)
        std::swap(pLeft, pRight);
    switch (column) {
    case PeerTableModel::Address:
        return pLeft->strPeerName.compare(pRight->strPeerName) < 0;
    case PeerTableModel::Subversion:
        return pLeft->strPeerSubVerClean.compare(pRight->strPeerSubVerClean) < 0;
    case PeerTableModel::Ping:
        return pLeft->dPingSeconds < pRight->dPingSeconds;
    }
    return false;
}

// A sortColumn of -1 means unsorted. The rows are first filled here, while the timer stays stopped
// until startAutoRefresh().
PeerTableModel::PeerTableModel(ClientModel* parent)
    : QAbstractTableModel(parent), clientModel(parent), sortColumn(-1), sortOrder(Qt::AscendingOrder),
      refreshTimer(new QTimer(this))
{
    columns << tr("Address/Hostname") << tr("User Agent") << tr("Ping Time");
    refreshTimer->setInterval(250);
    connect(refreshTimer, &QTimer::timeout, this, &PeerTableModel::refresh);
    refresh();
}

void PeerTableModel::startAutoRefresh()
{
    refreshTimer->start();
}

void PeerTableModel::stopAutoRefresh()
{
    refreshTimer->stop();
}

bool PeerTableModel::autoRefreshRunning() const
{
    return refreshTimer->isActive();
}

void PeerTableModel::takeSnapshot()
{
    {
        TRY_LOCK(cs_vNodes, lockNodes);
        // Leaving before the clear keeps rows, order and id map as one matching set. A sort() that
        // meets a busy list thus shows its effect at the next refresh that gets the lock.
        if (!lockNodes)
            return;
        AssertLockHeld(cs_vNodes);
        cachedStats.clear();
        cachedStats.reserve(vNodes.size());
        for (CNode* pnode : vNodes) {
            cachedStats.emplace_back();
            pnode->copyStats(cachedStats.back().stats);
        }
    }
    {
        // The rows are new by now, so when cs_main is busy their flags stay false; scores of the
        // last refresh are not carried over.
        TRY_LOCK(cs_main, lockMain);
        if (lockMain) {
            AssertLockHeld(cs_main);
            ReadStateStats(cachedStats);
        }
    }
    if (sortColumn >= 0)
        std::stable_sort(cachedStats.begin(), cachedStats.end(), NodeLessThan(sortColumn, sortOrder));
    // Built after the sort, as it stores final row numbers: ids 7, 3, 9 in that order map to 0, 1,
    // 2.
    rowByNodeId.clear();
    for (size_t row = 0; row < cachedStats.size(); ++row)
        rowByNodeId.emplace(cachedStats[row].stats.nNodeId, (int)row);
}

void PeerTableModel::refresh()
{
    Q_EMIT layoutAboutToBeChanged();
    // Views' persistent indexes (a selection) follow their peer to its new
    // row, and are dropped with a peer that has gone.
    const QModelIndexList oldIndexes = persistentIndexList();
    // Ids are read before takeSnapshot() replaces the rows; afterwards an old row number could
    // name another peer.
    std::vector<int> vOldIds;
    for (const QModelIndex& idx : oldIndexes)
        vOldIds.push_back(idx.row() < (int)cachedStats.size() ? cachedStats[idx.row()].stats.nNodeId : -1);
    takeSnapshot();
    QModelIndexList newIndexes;
    for (int i = 0; i < oldIndexes.size(); ++i) {
        // A selected peer 9 that moves from row 2 to row 0 gets index(0, same column). A missing
        // peer gets an invalid index, so both lists keep the same length, as they are paired by
        // position.
        const int row = vOldIds[i] == -1 ? -1 : getRowByNodeId(vOldIds[i]);
        newIndexes.append(row < 0 ? QModelIndex() : index(row, oldIndexes[i].column()));
    }
    changePersistentIndexList(oldIndexes, newIndexes);
    Q_EMIT layoutChanged();
}

const CNodeCombinedStats* PeerTableModel::getNodeStats(int idx) const
{
    if (idx < 0 || idx >= (int)cachedStats.size())
        return nullptr;
    return &cachedStats[idx];
}

int PeerTableModel::getRowByNodeId(int nodeId) const
{
    const auto it = rowByNodeId.find(nodeId);
    return it == rowByNodeId.end() ? -1 : it->second;
}

// The internal pointer goes stale when the next snapshot rebuilds the vector; data() therefore
// goes by the row number.
QModelIndex PeerTableModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || row >= (int)cachedStats.size() || column < 0 || column >= columns.size())
        return QModelIndex();
    return createIndex(row, column, const_cast<CNodeCombinedStats*>(&cachedStats[row]));
}

int PeerTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : (int)cachedStats.size();
}

int PeerTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columns.size();
}

QVariant PeerTableModel::data(const QModelIndex& index, int role) const
{
    // The row is checked again because an index kept across a refresh may lie past the end of a
    // shorter snapshot.
    if (!index.isValid() || role != Qt::DisplayRole || index.row() >= (int)cachedStats.size())
        return QVariant();
    const CNodeCombinedStats& rec = cachedStats[index.row()];
    switch (index.column()) {
    case Address:
        return QString::fromStdString(rec.stats.strPeerName);
    case Subversion:
        return QString::fromStdString(rec.stats.strPeerSubVerClean);
    case Ping:
        return GUIUtil::formatPingTime(rec.stats.dPingSeconds);
    }
    return QVariant();
}

QVariant PeerTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < columns.size())
        return columns[section];
    return QVariant();
}

Qt::ItemFlags PeerTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

// The choice is stored, so later timer refreshes keep it too.
void PeerTableModel::sort(int column, Qt::SortOrder order)
{
    sortColumn = column;
    sortOrder = order;
    refresh();
}
