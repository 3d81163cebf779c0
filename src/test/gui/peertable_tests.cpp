// The peer and ban table models over the GUI node with tavrin-testnode
// peers: rows, sorting, the try-locks, and the ban list.

#include "gui/bantablemodel.h"
#include "gui/clientmodel.h"
#include "gui/peertablemodel.h"

#include "test/lib/gui/guinode.h"
#include "test/lib/lockholder.h"

#include "main.h"
#include "net.h"
#include "sync.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Copies the names in vNodes order while holding cs_vNodes, so a caller can compare them later
// with the lock released.
std::vector<std::string> NodeListNames()
{
    std::vector<std::string> names;
    LOCK(cs_vNodes);
    for (const CNode* pnode : vNodes)
        names.push_back(pnode->strPeerName);
    return names;
}

// Reads column 0 through data() from the top row down, so the comparison is with what a view would
// show. An empty model gives an empty vector.
std::vector<std::string> RowNames(const PeerTableModel& model)
{
    std::vector<std::string> names;
    for (int row = 0; row < model.rowCount(); ++row)
        names.push_back(model.data(model.index(row, 0), Qt::DisplayRole).toString().toStdString());
    return names;
}

// Writes the node's own field and leaves the model alone: the new value shows up once the model
// next reads the node list. A name that matches no node changes nothing.
void SetPing(const std::string& strName, int64_t nMicros)
{
    LOCK(cs_vNodes);
    for (CNode* pnode : vNodes)
        if (pnode->strPeerName == strName)
            pnode->nPingMicros = nMicros;
}

// A ping of zero counts as not measured yet. An empty node list also gives true, so the peers have
// to be added before waiting on this.
bool AllPinged()
{
    LOCK(cs_vNodes);
    for (const CNode* pnode : vNodes)
        if (pnode->nPingMicros == 0)
            return false;
    return true;
}

} // namespace

class PeerTable : public GuiNodeTest
{
};

TEST_F(PeerTable, RowsSortsAndTryLocks)
{
    ASSERT_TRUE(node->AddPeer(2));
    ASSERT_TRUE(node->AddPeer(3));
    // The first pings have come back (the next are a minute away), so the
    // times set below stay.
    ASSERT_TRUE(WaitWithEvents(AllPinged));

    // The layout signals carry these two types, and QSignalSpy keeps arguments as QVariants, which
    // needs the types registered before the spies are made.
    qRegisterMetaType<QList<QPersistentModelIndex> >();
    qRegisterMetaType<QAbstractItemModel::LayoutChangeHint>();
    ClientModel clientModel(nullptr);
    PeerTableModel& model = *clientModel.getPeerTableModel();
    // Stays attached for the whole test and aborts at the first breach of the item model rules, so
    // the refreshes and sorts below are checked for their signals and indexes too.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.refresh();
    const std::vector<std::string> listOrder = NodeListNames();
    ASSERT_EQ(listOrder.size(), 2u);
    EXPECT_EQ(RowNames(model), listOrder);
    EXPECT_EQ(model.columnCount(), 3);
    EXPECT_EQ(model.headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), "Ping Time");
    EXPECT_FALSE(model.data(model.index(0, 1), Qt::DisplayRole).toString().isEmpty());

    const std::string first = listOrder[0], second = listOrder[1];
    // Equal pings turn the column 2 cases into a test of stability: neither direction may swap the
    // two rows.
    SetPing(first, 7000);
    SetPing(second, 7000);
    const std::vector<std::string> reversed = {second, first};
    std::vector<std::string> byName = listOrder;
    std::sort(byName.begin(), byName.end());
    const std::vector<std::string> byNameDesc = {byName[1], byName[0]};
    // The cases run in turn on one model, so each starts from the rows the last one left. After
    // names descending, column 1 must give listOrder again; a stable sort of the rows as they
    // stood would keep the name order instead.
    const struct {
        int column;
        Qt::SortOrder order;
        std::vector<std::string> rows;
    } cases[] = {
        {0, Qt::AscendingOrder, byName},
        {0, Qt::DescendingOrder, byNameDesc},
        {1, Qt::AscendingOrder, listOrder}, // the same user agent: node-list order
        {1, Qt::DescendingOrder, listOrder},
        {2, Qt::AscendingOrder, listOrder}, // equal pings keep their order
        {2, Qt::DescendingOrder, listOrder},
        {3, Qt::AscendingOrder, listOrder}, // no such column
    };
    for (const auto& c : cases) {
        model.sort(c.column, c.order);
        EXPECT_EQ(RowNames(model), c.rows) << "column " << c.column << " order " << c.order;
    }
    SetPing(second, 9000);
    // The ping was changed without a refresh(), so this passes only if sort() reads the nodes
    // again. With 9000 against 7000, descending order puts second on top.
    model.sort(2, Qt::DescendingOrder);
    EXPECT_EQ(RowNames(model), reversed);
    // The field is in microseconds: 9000 / 1000000 = 0.009.
    EXPECT_EQ(model.data(model.index(0, 2), Qt::DisplayRole).toString(), "0.009 s");
    model.sort(2, Qt::AscendingOrder);
    EXPECT_EQ(RowNames(model), listOrder);

    // Goes from row to stats to node id and back to the row, which shows that the id lookup
    // follows the current sort order.
    for (int row = 0; row < model.rowCount(); ++row) {
        const CNodeCombinedStats* stats = model.getNodeStats(row);
        ASSERT_TRUE(stats);
        EXPECT_TRUE(stats->fStateStatsKnown);
        EXPECT_EQ(model.getRowByNodeId(stats->stats.nNodeId), row);
    }
    // An unknown id gives -1, and a row outside 0 to rowCount() - 1 gives null; rowCount() itself
    // is the first row past the end.
    EXPECT_EQ(model.getRowByNodeId(-5), -1);
    EXPECT_EQ(model.getNodeStats(-1), nullptr);
    EXPECT_EQ(model.getNodeStats(model.rowCount()), nullptr);

    // A busy node list: the rows stay, the layout signals still come.
    QSignalSpy about(&model, &QAbstractItemModel::layoutAboutToBeChanged);
    // Both spies are made after the sorts, so the counts of 1 below belong to the single refresh()
    // under the held lock.
    QSignalSpy changed(&model, &QAbstractItemModel::layoutChanged);
    // Stopped before the lock is taken, so that the old rows and the node list can differ when
    // refresh() is called.
    node->StopPeer(3);
    {
        LockHolder hold(cs_vNodes);
        // Has to return while the lock is held elsewhere; a blocking lock here would hang the
        // test.
        model.refresh();
    }
    EXPECT_EQ(about.count(), 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(model.rowCount(), 2);

    // A busy cs_main: no state figures in that snapshot.
    ASSERT_TRUE(WaitWithEvents([] { return ConnectedPeerCount() == 1; }));
    {
        LockHolder hold(cs_main);
        // cs_vNodes is free this time, so the row of the stopped peer goes although the state
        // figures cannot be read.
        model.refresh();
    }
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_FALSE(model.getNodeStats(0)->fStateStatsKnown);
    // The figures left out read as zero, so fStateStatsKnown is what tells a real score of 0 from
    // an unknown one.
    EXPECT_EQ(model.getNodeStats(0)->stateStats.nMisbehaviourScore, 0);
    EXPECT_EQ(RowNames(model), std::vector<std::string>{node->PeerName(2)});
}

TEST(BanTable, RowsFollowTheBanList)
{
    ClientModel clientModel(nullptr);
    BanTableModel& model = *clientModel.getBanTableModel();
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_FALSE(model.shouldShow());
    EXPECT_EQ(model.rowCount(), 0);

    // Later subnets with earlier ends: subnet order and end order differ.
    CNode::Ban(CSubNet("10.0.0.3/32"), BanByOperator, 1000);
    CNode::Ban(CSubNet("10.0.0.1/32"), BanByOperator, 3000);
    CNode::Ban(CSubNet("10.0.0.2/32"), BanByOperator, 2000);
    model.refresh();
    EXPECT_TRUE(model.shouldShow());
    // By end time the order is .3 (1000), .2 (2000), .1 (3000), the reverse of the subnet order.
    // Column 2 does not exist and falls back to subnet order.
    const struct {
        int column;
        Qt::SortOrder order;
        std::vector<const char*> rows;
    } cases[] = {
        {-1, Qt::AscendingOrder, {"10.0.0.1/32", "10.0.0.2/32", "10.0.0.3/32"}},
        {0, Qt::DescendingOrder, {"10.0.0.3/32", "10.0.0.2/32", "10.0.0.1/32"}},
        {1, Qt::AscendingOrder, {"10.0.0.3/32", "10.0.0.2/32", "10.0.0.1/32"}},
        {1, Qt::DescendingOrder, {"10.0.0.1/32", "10.0.0.2/32", "10.0.0.3/32"}},
        {2, Qt::AscendingOrder, {"10.0.0.1/32", "10.0.0.2/32", "10.0.0.3/32"}},
    };
    for (const auto& c : cases) {
        // A negative column means no sort call: the rows are checked as refresh() left them. That
        // case must come first, since the later ones leave their own order in the model.
        if (c.column >= 0)
            model.sort(c.column, c.order);
        ASSERT_EQ(model.rowCount(), 3);
        for (int row = 0; row < 3; ++row)
            EXPECT_EQ(model.data(model.index(row, 0), Qt::DisplayRole).toString(), c.rows[row])
                << "column " << c.column << " row " << row;
    }
    EXPECT_FALSE(model.data(model.index(0, 1), Qt::DisplayRole).toString().isEmpty());

    // The bans are static state of CNode and outlive this test, so they are lifted again for the
    // tests that follow in the same process.
    for (const char* subnet : {"10.0.0.1/32", "10.0.0.2/32", "10.0.0.3/32"})
        CNode::Unban(CSubNet(subnet));
    model.refresh();
    EXPECT_FALSE(model.shouldShow());
}
