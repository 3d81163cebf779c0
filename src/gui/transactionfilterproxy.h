#ifndef TAVRIN_GUI_TRANSACTIONFILTERPROXY_H
#define TAVRIN_GUI_TRANSACTIONFILTERPROXY_H

#include "amount.h"

#include <QDateTime>
#include <QSortFilterProxyModel>
#include <QString>
#include <QVector>

#include <vector>

class QTimer;

// The transaction lists' filter over the transaction table model: date
// range, a text the address or label contains, kinds, watch-only, a
// smallest absolute amount, inactive rows, and a cap on the rows reported.
// Sorting is the base class's.
//
// What the filter reads of a row is kept per source row and read again only
// for rows the source reports changed, so re-filtering a large wallet (each
// keystroke in the search field) tests kept values instead of asking the
// model for seven roles of every row. A change of the status column alone
// refreshes only the status, which the filter reads only while inactive rows
// are hidden.
//
// Over more than ROWS_ADDED_PER_TURN source rows a setter hides at once the
// rows the new filter refuses, and adds the rows it newly accepts in slices
// of that many source rows, one slice per turn of the event loop, so the
// window answers meanwhile (isFiltering until the last slice).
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

    // Source rows whose newly accepted rows one turn of the event loop adds.
    static const int ROWS_ADDED_PER_TURN = 5000;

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
    // Whether rows the filter accepts are still being added.
    bool isFiltering() const;
    void setSourceModel(QAbstractItemModel* sourceModel) override;

protected:
    bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;

private:
    // The values of one source row; each group is read when first needed.
    struct RowValues {
        bool fFixed = false; // kind, time, watch-only, amount
        bool fText = false;  // address and label
        bool fStatus = false;
        bool shown = false; // the last verdict

        bool watch = false;
        int kind = 0;
        int status = 0;
        bool timeValid = false;
        qint64 timeMs = 0;
        qint64 absAmount = 0;
        QString address;
        QString label;
    };
    // The row test itself, on the values kept in v (read where missing).
    bool accepts(int sourceRow, const QModelIndex& sourceParent, RowValues* v) const;
    // The kept values of a source row; null for a row of a child level.
    RowValues* valuesOf(int sourceRow, const QModelIndex& sourceParent) const;
    void sourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QVector<int>& roles);
    void sourceRowsInserted(const QModelIndex& parent, int first, int last);
    void sourceRowsRemoved(const QModelIndex& parent, int first, int last);
    void forgetValues();
    // Re-runs the filter after a setter changed it.
    void refilter();
    void addNextSlice();

    mutable std::vector<RowValues> rowValues;
    // Source rows from here on are added only when they were shown already.
    int addedUpTo;
    QTimer* sliceTimer;

    QDateTime dateFrom;
    QDateTime dateTo;
    qint64 dateFromMs;
    qint64 dateToMs;
    QString addrPrefix;
    quint32 typeFilter;
    WatchOnlyFilter watchOnlyFilter;
    CAmount minAmount;
    int limitRows;
    bool showInactive;
};

#endif // TAVRIN_GUI_TRANSACTIONFILTERPROXY_H
