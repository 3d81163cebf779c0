#ifndef TAVRIN_GUI_TRANSACTIONFILTERPROXY_H
#define TAVRIN_GUI_TRANSACTIONFILTERPROXY_H

#include "amount.h"

#include <QDateTime>
#include <QSortFilterProxyModel>

// The transaction lists' filter over the transaction table model: date
// range, a text the address or label contains, kinds, watch-only, a
// smallest absolute amount, inactive rows, and a cap on the rows reported.
// Sorting is the base class's.
class TransactionFilterProxy : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit TransactionFilterProxy(QObject* parent = nullptr);

    // The Unix epoch and the largest 32-bit Unix time.
    static const QDateTime MIN_DATE;
    static const QDateTime MAX_DATE;
    // Kinds 0 to 6 and 12: the mixing steps stay hidden.
    static const quint32 COMMON_TYPES = 4223;

    enum WatchOnlyFilter { WatchOnlyFilter_All, WatchOnlyFilter_Yes, WatchOnlyFilter_No };

    static quint32 TYPE(int type) { return 1u << type; }

    void setDateRange(const QDateTime& from, const QDateTime& to);
    void setAddressPrefix(const QString& addrPrefix);
    void setTypeFilter(quint32 modes);
    void setMinAmount(const CAmount& minimum);
    void setWatchOnlyFilter(WatchOnlyFilter filter);
    // Stored only: set it before a setter that re-runs the filter.
    void setLimit(int limit);
    // Hides conflicted and not-accepted rows when false.
    void setShowInactive(bool showInactive);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;

protected:
    bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;

private:
    QDateTime dateFrom;
    QDateTime dateTo;
    QString addrPrefix;
    quint32 typeFilter;
    WatchOnlyFilter watchOnlyFilter;
    CAmount minAmount;
    int limitRows;
    bool showInactive;
};

#endif // TAVRIN_GUI_TRANSACTIONFILTERPROXY_H
