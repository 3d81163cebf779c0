#ifndef TAVRIN_GUI_BANTABLEMODEL_H
#define TAVRIN_GUI_BANTABLEMODEL_H

#include "net.h"
#include "netbase.h"

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>

class ClientModel;

// One row of the ban table.
struct CCombinedBan {
    CSubNet subnet;
    CBanEntry banEntry;
};

// Orders ban rows by column 0 (the subnet's text, byte order) or 1 (the end
// of the ban); descending swaps the operands; any other column keeps rows
// equal.
class BannedNodeLessThan
{
public:
    BannedNodeLessThan(int nColumn, Qt::SortOrder order) : column(nColumn), order(order) {}
    bool operator()(const CCombinedBan& left, const CCombinedBan& right) const;

private:
    int column;
    Qt::SortOrder order;
};

// The ban list as a snapshot, rebuilt by refresh() (at construction, on
// sort, when the node reports a change of the list, after the debug window's
// ban and unban); unsorted it is in the ban map's (subnet) order. GUI thread
// only.
class BanTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit BanTableModel(ClientModel* parent = nullptr);

    enum ColumnIndex { Address = 0, Bantime = 1 };

    // Whether the snapshot holds a ban (the debug window shows the table
    // only then).
    bool shouldShow() const;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void sort(int column, Qt::SortOrder order) override;

public Q_SLOTS:
    void refresh();

private:
    ClientModel* clientModel;
    QStringList columns;
    QList<CCombinedBan> cachedBans;
    int sortColumn;
    Qt::SortOrder sortOrder;
};

#endif // TAVRIN_GUI_BANTABLEMODEL_H
