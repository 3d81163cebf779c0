/*
 * Filters the transaction list by date, type, amount, text, watch-only state and activity, and can
 * cap the number of rows shown. Values read from the source are kept per row in rowValues, and
 * handlers of the source's signals keep that list in step with its rows, so a new filter need not
 * read everything again. Changing a criterion ends in refilter(); on a long list this admits new
 * rows a slice at a time from a timer, while rows already shown stay if they still match.
 */
#include "gui/transactionfilterproxy.h"

#include "gui/transactionrecord.h"
#include "gui/transactiontablemodel.h"

#include <QTimer>

#include <algorithm>
#include <climits>
#include <cstdlib>

const QDateTime TransactionFilterProxy::MIN_DATE = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
const QDateTime TransactionFilterProxy::MAX_DATE = QDateTime::fromSecsSinceEpoch(0xFFFFFFFFLL, Qt::UTC);

TransactionFilterProxy::TransactionFilterProxy(QObject* parent)
    : QSortFilterProxyModel(parent), dateFrom(MIN_DATE), dateTo(MAX_DATE), typeFilter(COMMON_TYPES),
      watchOnlyFilter(WatchOnlyFilter_All), minAmount(0), limitRows(-1), showInactive(true)
{
    dateFromMs = dateFrom.toMSecsSinceEpoch();
    dateToMs = dateTo.toMSecsSinceEpoch();
    addedUpTo = INT_MAX;
    sliceTimer = new QTimer(this);
    // With an interval of zero the timer fires once the event loop has handled what is pending, so
    // the window can respond between slices.
    sliceTimer->setInterval(0);
    connect(sliceTimer, &QTimer::timeout, this, &TransactionFilterProxy::addNextSlice);
}

void TransactionFilterProxy::refilter()
{
    // addedUpTo must be set before invalidateFilter(), which runs filterAcceptsRow() against it.
    // At 0 only rows already shown can pass, and each turn raises it: were the step 1000, a source
    // of 2500 rows would go through 1000 and 2000 to INT_MAX, which means no bound. A call during
    // a run starts over at 0.
    if (sourceModel() && sourceModel()->rowCount() > ROWS_ADDED_PER_TURN) {
        addedUpTo = 0;
        sliceTimer->start();
    } else {
        addedUpTo = INT_MAX;
        sliceTimer->stop();
    }
    invalidateFilter();
}

void TransactionFilterProxy::addNextSlice()
{
    addedUpTo += ROWS_ADDED_PER_TURN;
    if (!sourceModel() || addedUpTo >= sourceModel()->rowCount()) {
        addedUpTo = INT_MAX;
        sliceTimer->stop();
    }
    invalidateFilter();
}

bool TransactionFilterProxy::isFiltering() const
{
    return sliceTimer->isActive();
}

void TransactionFilterProxy::setSourceModel(QAbstractItemModel* model)
{
    if (sourceModel())
        disconnect(sourceModel(), nullptr, this, nullptr);
    forgetValues();
    // Connected before the base class's own handlers, which filter the
    // changed rows with the values kept here.
    if (model) {
        connect(model, &QAbstractItemModel::dataChanged, this, &TransactionFilterProxy::sourceDataChanged);
        connect(model, &QAbstractItemModel::rowsInserted, this, &TransactionFilterProxy::sourceRowsInserted);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &TransactionFilterProxy::sourceRowsRemoved);
        // These changes can reorder or replace rows wholesale, so the kept values are dropped and
        // read again on demand.
        auto forget = [this]() { forgetValues(); };
        connect(model, &QAbstractItemModel::modelReset, this, forget);
        connect(model, &QAbstractItemModel::layoutChanged, this, forget);
        connect(model, &QAbstractItemModel::rowsMoved, this, forget);
        connect(model, &QAbstractItemModel::columnsInserted, this, forget);
        connect(model, &QAbstractItemModel::columnsRemoved, this, forget);
    }
    QSortFilterProxyModel::setSourceModel(model);
}

void TransactionFilterProxy::forgetValues()
{
    rowValues.clear();
}

TransactionFilterProxy::RowValues* TransactionFilterProxy::valuesOf(int sourceRow, const QModelIndex& sourceParent) const
{
    // Only top-level rows have kept values; for others null tells the caller to use a temporary.
    // The pointer is good until rowValues next changes size.
    if (sourceParent.isValid() || sourceRow < 0)
        return nullptr;
    const int nRows = sourceModel()->rowCount();
    if ((int)rowValues.size() != nRows) {
        // Only after a change the source did not report row by row.
        rowValues.clear();
        rowValues.resize(nRows);
    }
    return sourceRow < nRows ? &rowValues[sourceRow] : nullptr;
}

void TransactionFilterProxy::sourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                               const QVector<int>& roles)
{
    if (topLeft.parent().isValid() || rowValues.empty())
        return;
    const int first = std::max(0, topLeft.row());
    const int last = std::min((int)rowValues.size() - 1, bottomRight.row());
    // These locals mean that a group has changed, while the members of the same names mean that it
    // is up to date. Named roles decide first; without them a change confined to the status or
    // address column spares the other groups, and a wider one makes all three stale.
    bool fFixed = true, fText = true, fStatus = true;
    if (!roles.isEmpty()) {
        fFixed = roles.contains(TransactionTableModel::KindRole) || roles.contains(TransactionTableModel::DateRole) ||
                 roles.contains(TransactionTableModel::WatchOnlyRole) ||
                 roles.contains(TransactionTableModel::NetAmountRole);
        fText = roles.contains(TransactionTableModel::AddressRole) ||
                roles.contains(TransactionTableModel::AddressLabelRole);
        fStatus = roles.contains(TransactionTableModel::StatusCodeRole);
    } else if (topLeft.column() == bottomRight.column() && topLeft.column() == TransactionTableModel::Status) {
        // New confirmations: the status, and nothing else the filter reads.
        fFixed = fText = false;
    } else if (topLeft.column() == bottomRight.column() && topLeft.column() == TransactionTableModel::ToAddress) {
        fFixed = fStatus = false;
    }
    for (int row = first; row <= last; ++row) {
        RowValues& v = rowValues[row];
        v.fFixed = v.fFixed && !fFixed;
        v.fText = v.fText && !fText;
        v.fStatus = v.fStatus && !fStatus;
    }
}

void TransactionFilterProxy::sourceRowsInserted(const QModelIndex& parent, int first, int last)
{
    if (parent.isValid())
        return;
    // A range that does not fit the kept list, as when nothing has been read yet, means the two
    // are out of step. The list is emptied and valuesOf() sizes it anew.
    if (first < 0 || first > (int)rowValues.size() || last < first) {
        forgetValues();
        return;
    }
    // Inserting rows 3 to 4 puts two blank entries at 3 and moves the old entry 3 to 5, so values
    // stay with their rows.
    rowValues.insert(rowValues.begin() + first, (size_t)(last - first + 1), RowValues());
}

void TransactionFilterProxy::sourceRowsRemoved(const QModelIndex& parent, int first, int last)
{
    if (parent.isValid())
        return;
    if (first < 0 || last >= (int)rowValues.size() || last < first) {
        forgetValues();
        return;
    }
    rowValues.erase(rowValues.begin() + first, rowValues.begin() + last + 1);
}

bool TransactionFilterProxy::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    RowValues direct;
    RowValues* v = valuesOf(sourceRow, sourceParent);
    if (!v)
        return accepts(sourceRow, sourceParent, &direct);
    // The criteria come first, so a shown row that no longer matches goes at once; the slice bound
    // holds back only rows not yet shown. The flag is written last because the test needs its
    // previous value.
    bool fAccept = accepts(sourceRow, sourceParent, v);
    if (fAccept && sourceRow >= addedUpTo && !v->shown)
        fAccept = false;
    v->shown = fAccept;
    return fAccept;
}

bool TransactionFilterProxy::accepts(int sourceRow, const QModelIndex& sourceParent, RowValues* v) const
{
    QModelIndex index;
    // The index is made on first use, so a row whose values are all kept is judged without asking
    // the source.
    auto source = [&]() -> const QModelIndex& {
        if (!index.isValid())
            index = sourceModel()->index(sourceRow, 0, sourceParent);
        return index;
    };
    if (!v->fFixed) {
        v->kind = source().data(TransactionTableModel::KindRole).toInt();
        const QDateTime datetime = source().data(TransactionTableModel::DateRole).toDateTime();
        v->timeValid = datetime.isValid();
        v->timeMs = v->timeValid ? datetime.toMSecsSinceEpoch() : 0;
        v->watch = source().data(TransactionTableModel::WatchOnlyRole).toBool();
        // The sign is dropped, so a net amount of -5 meets a minimum of 3.
        v->absAmount = llabs(source().data(TransactionTableModel::NetAmountRole).toLongLong());
        v->fFixed = true;
    }
    if (!v->fText) {
        v->address = source().data(TransactionTableModel::AddressRole).toString();
        v->label = source().data(TransactionTableModel::AddressLabelRole).toString();
        v->fText = true;
    }
    // Shown rows need no status: it is read only to hide inactive ones.
    if (!showInactive) {
        if (!v->fStatus) {
            v->status = source().data(TransactionTableModel::StatusCodeRole).toInt();
            v->fStatus = true;
        }
        if (v->status == TransactionRecord::Conflicted || v->status == TransactionRecord::NotAccepted)
            return false;
    }
    // typeFilter has 32 bits, so a kind outside 0 to 31 has none to match.
    if (v->kind < 0 || v->kind > 31 || !(TYPE(v->kind) & typeFilter))
        return false;
    if (v->watch && watchOnlyFilter == WatchOnlyFilter_No)
        return false;
    if (!v->watch && watchOnlyFilter == WatchOnlyFilter_Yes)
        return false;
    // An undated row counts as earlier than any bound.
    if (!v->timeValid || v->timeMs < dateFromMs || v->timeMs > dateToMs)
        return false;
    // Despite the name, the text may stand anywhere in the address or the label, in either case of
    // letters.
    if (!v->address.contains(addrPrefix, Qt::CaseInsensitive) && !v->label.contains(addrPrefix, Qt::CaseInsensitive))
        return false;
    return v->absAmount >= minAmount;
}

void TransactionFilterProxy::setDateRange(const QDateTime& from, const QDateTime& to)
{
    dateFrom = from;
    dateTo = to;
    dateFromMs = from.toMSecsSinceEpoch();
    dateToMs = to.toMSecsSinceEpoch();
    refilter();
}

void TransactionFilterProxy::setAddressPrefix(const QString& addrPrefixIn)
{
    addrPrefix = addrPrefixIn;
    refilter();
}

void TransactionFilterProxy::setTypeFilter(quint32 modes)
{
    typeFilter = modes;
    refilter();
}

void TransactionFilterProxy::setMinAmount(const CAmount& minimum)
{
    minAmount = minimum;
    refilter();
}

void TransactionFilterProxy::setWatchOnlyFilter(WatchOnlyFilter filter)
{
    watchOnlyFilter = filter;
    refilter();
}

// Nothing is refiltered: rowCount() applies the limit the next time it is called.
void TransactionFilterProxy::setLimit(int limit) { limitRows = limit; }

void TransactionFilterProxy::setShowInactive(bool showInactiveIn)
{
    showInactive = showInactiveIn;
    refilter();
}

int TransactionFilterProxy::rowCount(const QModelIndex& parent) const
{
    // The cut comes after filtering and sorting, so the first rows in sort order remain. With a
    // limit of 5, 3 matches give 3 and 8 give 5; -1 means no limit.
    const int count = QSortFilterProxyModel::rowCount(parent);
    if (limitRows != -1)
        return std::min(count, limitRows);
    return count;
}
