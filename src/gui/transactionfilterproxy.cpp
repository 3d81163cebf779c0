#include "gui/transactionfilterproxy.h"

#include "gui/transactionrecord.h"
#include "gui/transactiontablemodel.h"

#include <cstdlib>

const QDateTime TransactionFilterProxy::MIN_DATE = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
const QDateTime TransactionFilterProxy::MAX_DATE = QDateTime::fromSecsSinceEpoch(0xFFFFFFFFLL, Qt::UTC);

TransactionFilterProxy::TransactionFilterProxy(QObject* parent)
    : QSortFilterProxyModel(parent), dateFrom(MIN_DATE), dateTo(MAX_DATE), typeFilter(COMMON_TYPES),
      watchOnlyFilter(WatchOnlyFilter_All), minAmount(0), limitRows(-1), showInactive(true)
{
}

bool TransactionFilterProxy::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    const int type = index.data(TransactionTableModel::KindRole).toInt();
    const QDateTime datetime = index.data(TransactionTableModel::DateRole).toDateTime();
    const bool involvesWatchAddress = index.data(TransactionTableModel::WatchOnlyRole).toBool();
    const QString address = index.data(TransactionTableModel::AddressRole).toString();
    const QString label = index.data(TransactionTableModel::AddressLabelRole).toString();
    const qint64 amount = llabs(index.data(TransactionTableModel::NetAmountRole).toLongLong());
    const int status = index.data(TransactionTableModel::StatusCodeRole).toInt();

    if (!showInactive && (status == TransactionRecord::Conflicted || status == TransactionRecord::NotAccepted))
        return false;
    if (type < 0 || type > 31 || !(TYPE(type) & typeFilter))
        return false;
    if (involvesWatchAddress && watchOnlyFilter == WatchOnlyFilter_No)
        return false;
    if (!involvesWatchAddress && watchOnlyFilter == WatchOnlyFilter_Yes)
        return false;
    if (datetime < dateFrom || datetime > dateTo)
        return false;
    if (!address.contains(addrPrefix, Qt::CaseInsensitive) && !label.contains(addrPrefix, Qt::CaseInsensitive))
        return false;
    return amount >= minAmount;
}

void TransactionFilterProxy::setDateRange(const QDateTime& from, const QDateTime& to)
{
    dateFrom = from;
    dateTo = to;
    invalidateFilter();
}

void TransactionFilterProxy::setAddressPrefix(const QString& addrPrefixIn)
{
    addrPrefix = addrPrefixIn;
    invalidateFilter();
}

void TransactionFilterProxy::setTypeFilter(quint32 modes)
{
    typeFilter = modes;
    invalidateFilter();
}

void TransactionFilterProxy::setMinAmount(const CAmount& minimum)
{
    minAmount = minimum;
    invalidateFilter();
}

void TransactionFilterProxy::setWatchOnlyFilter(WatchOnlyFilter filter)
{
    watchOnlyFilter = filter;
    invalidateFilter();
}

void TransactionFilterProxy::setLimit(int limit) { limitRows = limit; }

void TransactionFilterProxy::setShowInactive(bool showInactiveIn)
{
    showInactive = showInactiveIn;
    invalidateFilter();
}

int TransactionFilterProxy::rowCount(const QModelIndex& parent) const
{
    const int count = QSortFilterProxyModel::rowCount(parent);
    if (limitRows != -1)
        return std::min(count, limitRows);
    return count;
}
