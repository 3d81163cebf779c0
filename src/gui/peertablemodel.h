#ifndef TAVRIN_GUI_PEERTABLEMODEL_H
#define TAVRIN_GUI_PEERTABLEMODEL_H

#include "main.h"
#include "net.h"

#include <QAbstractTableModel>
#include <QStringList>

#include <map>
#include <vector>

class ClientModel;
class QTimer;

// One row of the peer table: the peer's figures, its state record's figures
// and whether those were read in this refresh.
struct CNodeCombinedStats {
    CNodeStats stats;
    CNodeStateStats stateStats;
    bool fStateStatsKnown;

    CNodeCombinedStats();
};

// Orders peer rows by column 0 (address name), 1 (user agent, byte order) or
// 2 (ping time); descending swaps the operands; any other column keeps rows
// equal.
class NodeLessThan
{
public:
    NodeLessThan(int nColumn, Qt::SortOrder order) : column(nColumn), order(order) {}
    bool operator()(const CNodeCombinedStats& left, const CNodeCombinedStats& right) const;

private:
    int column;
    Qt::SortOrder order;
};

// The connected peers, as a snapshot that refresh() rebuilds: the node list
// and cs_main are only ever try-locked (never both at once), so a busy node
// leaves the previous rows (or, for a busy cs_main, the ban scores) out of
// this refresh and the window never waits. Sorting is stable over the node
// list's order. GUI thread only.
class PeerTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit PeerTableModel(ClientModel* parent = nullptr);

    enum ColumnIndex { Address = 0, Subversion = 1, Ping = 2 };

    // The snapshot's row, or null outside 0..rowCount()-1. Valid until the
    // next refresh.
    const CNodeCombinedStats* getNodeStats(int idx) const;
    // The node's row in the snapshot, or -1.
    int getRowByNodeId(int nodeId) const;
    // The 250 ms refresh, while the debug window is shown.
    void startAutoRefresh();
    void stopAutoRefresh();
    bool autoRefreshRunning() const;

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
    void takeSnapshot();

    ClientModel* clientModel;
    QStringList columns;
    std::vector<CNodeCombinedStats> cachedStats;
    int sortColumn;
    Qt::SortOrder sortOrder;
    std::map<int, int> rowByNodeId;
    QTimer* refreshTimer;
};

#endif // TAVRIN_GUI_PEERTABLEMODEL_H
