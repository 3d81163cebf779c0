// The debug window's information, traffic and peers tabs, and the about
// dialog. The peers tab runs on the GUI node with tavrin-testnode peers.

#include "gui/aboutdialog.h"
#include "gui/bantablemodel.h"
#include "gui/clientmodel.h"
#include "gui/peertablemodel.h"
#include "gui/rpcconsole.h"
#include "gui/trafficgraphwidget.h"

#include "test/lib/gui/guinode.h"
#include "test/lib/python_child.h"

#include "chainparams.h"
#include "net.h"
#include "sync.h"
#include "util.h"
#include "utilstrencodings.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QSlider>
#include <QTableView>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// Exercises the debug window from its simplest parts to its live ones: byte formatting, the
// traffic slider, the labels filled from a ClientModel, and the peers tab. The early tests need no
// node, and one places a hand-made peer in the global vNodes list. The last test connects real
// peers and walks them through selection, disconnect, ban and unban, each step relying on the
// peers left by the one before. Labels are looked up by object name, and a missing one yields a
// text naming it, so the comparison fails readably.
QString LabelText(QWidget& window, const char* name)
{
    QLabel* label = window.findChild<QLabel*>(name);
    return label ? label->text() : QString("(no label %1)").arg(name);
}

} // namespace

TEST(DebugWindow, FormatBytes)
{
    // Values are cut down, not rounded: 1536 / 1024 shows as 1 KB and 1048575 bytes as 1023 KB. A
    // unit starts exactly at its power of 1024. The ULL suffix keeps 5 x 1073741824 from
    // overflowing an int.
    const struct {
        quint64 bytes;
        const char* text;
    } cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1 KB"},
        {1536, "1 KB"},
        {1048575, "1023 KB"},
        {1048576, "1 MB"},
        {1073741824, "1 GB"},
        {5 * 1073741824ULL, "5 GB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RPCConsole::FormatBytes(c.bytes).toStdString(), c.text) << c.bytes;
}

TEST(DebugWindow, SliderSetsTheTrafficRange)
{
    RPCConsole window;
    QSlider* slider = window.findChild<QSlider*>("sldGraphRange");
    TrafficGraphWidget* graph = window.findChild<TrafficGraphWidget*>("trafficGraph");
    ASSERT_TRUE(slider && graph);
    EXPECT_EQ(slider->value(), 6);
    EXPECT_EQ(graph->getGraphRangeMins(), 30);
    EXPECT_EQ(LabelText(window, "lblGraphRange"), "30 m");
    // Each slider step stands for 5 minutes, so 288 steps make 1440 minutes, shown as one day. The
    // starting value 6 comes last because a QSlider sends no change signal when set to the value
    // it already has.
    const struct {
        int value;
        int mins;
        const char* label;
    } cases[] = {{1, 5, "5 m"}, {288, 1440, "1 d"}, {6, 30, "30 m"}};
    for (const auto& c : cases) {
        slider->setValue(c.value);
        EXPECT_EQ(graph->getGraphRangeMins(), c.mins) << c.value;
        EXPECT_EQ(LabelText(window, "lblGraphRange"), c.label) << c.value;
    }
}

TEST(DebugWindow, InformationAndAboutFromTheModel)
{
    RPCConsole window;
    // Before a model is set the version is a placeholder, while the OpenSSL label is already
    // filled in.
    EXPECT_EQ(LabelText(window, "clientVersion"), "N/A");
    EXPECT_NE(LabelText(window, "openSSLVersion"), "N/A");
    AboutDialog about;
    EXPECT_EQ(LabelText(about, "versionLabel"), "0.3.666-beta");
    // A null model must leave the dialog's text as it was.
    about.setModel(nullptr);
    EXPECT_EQ(LabelText(about, "versionLabel"), "0.3.666-beta");

    ClientModel model(nullptr);
    window.setClientModel(&model);
    about.setModel(&model);
    // With a model both windows must show the same version, the one FormatFullVersion gives.
    EXPECT_EQ(LabelText(about, "versionLabel"), LabelText(window, "clientVersion"));
    EXPECT_EQ(LabelText(window, "clientVersion"), QString::fromStdString(FormatFullVersion()));
    EXPECT_EQ(LabelText(window, "clientName"), "Tavrin");
    EXPECT_EQ(LabelText(window, "numberOfConnections"), "0");
    EXPECT_EQ(LabelText(window, "masternodeCount"), "0 / 0");
    // The window is never shown, so isVisible would be false whatever the table's state.
    // isVisibleTo asks whether it would appear if the window did.
    EXPECT_FALSE(window.findChild<QWidget*>("banlistWidget")->isVisibleTo(&window));
    // Without a peer or a ban nothing is done.
    window.banSelectedNode(3600);
    window.unbanSelectedNode();
    banmap_t bans;
    CNode::GetBanned(bans);
    EXPECT_TRUE(bans.empty());
}

TEST(DebugWindow, PeerHeadingShowsTheNameAsText)
{
    // A name with markup in it: shown as the characters it holds.
    CNode* pnode = new CNode(INVALID_SOCKET, CAddress(CService("10.3.3.3", 1), NODE_NETWORK), "<i>x</i>&amp;", true);
    {
        LOCK(cs_vNodes);
        // Takes a reference for the entry in vNodes, given back by the Release below.
        pnode->AddRef();
        vNodes.push_back(pnode);
    }
    {
        // Built after the peer is in vNodes, so that the peer table can list it as row 0. The
        // inner block destroys window and model before the peer is removed and deleted.
        ClientModel model(nullptr);
        RPCConsole window;
        window.setClientModel(&model);
        window.findChild<QTableView*>("peerWidget")->selectRow(0);
        // Each special character is escaped once, so the name's own "&amp;" becomes "&amp;amp;"
        // and a rich-text label displays it as typed.
        EXPECT_EQ(LabelText(window, "peerHeading"), "&lt;i&gt;x&lt;/i&gt;&amp;amp;");
        EXPECT_EQ(LabelText(window, "peerDirection"), "Inbound");
    }
    {
        LOCK(cs_vNodes);
        // Taken out of the list under its lock before the delete, or vNodes would keep a dangling
        // pointer.
        vNodes.erase(std::find(vNodes.begin(), vNodes.end(), pnode));
        pnode->Release();
    }
    delete pnode;
}

class DebugWindowPeers : public GuiNodeTest
{
protected:
    // The text must match exactly, including the "&" that marks the shortcut key.
    QAction* MenuAction(QMenu* menu, const QString& text)
    {
        for (QAction* action : menu->actions())
            if (action->text() == text)
                return action;
        ADD_FAILURE() << "no action " << text.toStdString();
        return nullptr;
    }
    // Looks the peer up by name on each call, since sorting and refreshes move rows. If no row
    // matches, the selection stays as it was.
    void SelectPeer(QTableView* view, PeerTableModel* model, const std::string& strName)
    {
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->getNodeStats(row)->stats.strPeerName == strName)
                view->selectRow(row);
    }
};

TEST_F(DebugWindowPeers, DetailDisconnectBanAndUnban)
{
    for (int nHost : {2, 3, 4})
        ASSERT_TRUE(node->AddPeer(nHost));
    ClientModel model(nullptr);
    PeerTableModel* peers = model.getPeerTableModel();
    RPCConsole window;
    window.setClientModel(&model);
    window.show();
    // Refreshing is tied to visibility: showing the window starts it and hiding it stops it. The
    // window has to be shown again before the wait below, which needs the table to fill.
    EXPECT_TRUE(peers->autoRefreshRunning());
    window.hide();
    EXPECT_FALSE(peers->autoRefreshRunning());
    window.show();
    ASSERT_TRUE(peers->autoRefreshRunning());
    ASSERT_TRUE(WaitWithEvents([&] { return peers->rowCount() == 3; }));

    QTableView* view = window.findChild<QTableView*>("peerWidget");
    QWidget* detail = window.findChild<QWidget*>("detailWidget");
    QWidget* banTable = window.findChild<QWidget*>("banlistWidget");
    EXPECT_FALSE(detail->isVisible());
    EXPECT_FALSE(banTable->isVisible());

    // The panel follows its peer's node id across a re-sort.
    view->sortByColumn(0, Qt::AscendingOrder);
    const std::string strShown = node->PeerName(3);
    SelectPeer(view, peers, strShown);
    ASSERT_TRUE(detail->isVisible());
    // The node id identifies the peer while its row number changes. Reversing the sort below must
    // therefore keep this id, the heading and the single selected row on the same peer.
    const int nShownId = window.shownNodeId();
    EXPECT_NE(nShownId, -1);
    EXPECT_TRUE(LabelText(window, "peerHeading").startsWith(QString::fromStdString(strShown)));
    EXPECT_EQ(LabelText(window, "peerDirection"), "Outbound");
    view->sortByColumn(0, Qt::DescendingOrder);
    EXPECT_EQ(window.shownNodeId(), nShownId);
    const QModelIndexList selected = view->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0].row(), peers->getRowByNodeId(nShownId));
    EXPECT_TRUE(LabelText(window, "peerHeading").startsWith(QString::fromStdString(strShown)));

    // Disconnect asks the socket thread to drop the peer.
    SelectPeer(view, peers, node->PeerName(4));
    MenuAction(window.peerContextMenu(), "&Disconnect Node")->trigger();
    // Waits for both the connection and the table, as the row only goes with a later refresh.
    // Events are processed meanwhile, so the window's timers keep running.
    ASSERT_TRUE(WaitWithEvents([&] { return !PeerConnected(node->PeerName(4)) && peers->rowCount() == 2; }));

    // A year's ban of peer 2: disconnected, in banlist.dat, in the table;
    // the panel closes.
    SelectPeer(view, peers, node->PeerName(2));
    ASSERT_TRUE(detail->isVisible());
    MenuAction(window.peerContextMenu(), "Ban Node for 1 &year")->trigger();
    // Checked without a wait: the panel must close within the menu action itself, although the
    // connection may take longer to drop.
    EXPECT_FALSE(detail->isVisible());
    EXPECT_EQ(window.shownNodeId(), -1);
    banmap_t bans;
    CNode::GetBanned(bans);
    ASSERT_EQ(bans.size(), 1u);
    // The ban covers a single host, hence the /32 mask.
    EXPECT_EQ(bans.begin()->first.ToString(), "127.0.0.2/32");
    // 365 x 24 x 60 x 60 = 31,536,000 seconds.
    EXPECT_EQ(bans.begin()->second.nBannedUntil - bans.begin()->second.nCreated, 31536000);
    EXPECT_EQ(bans.begin()->second.reason, BanByOperator);
    EXPECT_TRUE(banTable->isVisible());
    ASSERT_TRUE(WaitWithEvents([&] { return !PeerConnected(node->PeerName(2)); }));
    {
        // The network's four message-start bytes in hex, handed to the script that reads the ban
        // file.
        const std::string magic = HexStr(Params().MessageStart(), Params().MessageStart() + 4);
        const ToolRun run = RunPythonTool("net/banlist_dat.py", {"read", (GetDataDir() / "banlist.dat").string(), "--magic", magic});
        EXPECT_EQ(run.status, 0) << run.Text();
        EXPECT_EQ(run.First("OK "), "1");
        // First returns what follows the prefix: creation time, end time and a last number. The
        // end is worked out from the creation time read, so created 1000 would require "1000
        // 31537000 2".
        const std::string ban = run.First("BAN 127.0.0.2/32 ");
        const std::string created = ban.substr(0, ban.find(' '));
        EXPECT_EQ(ban, created + " " + std::to_string(std::stoll(created) + 31536000) + " 2") << run.Text();
    }

    // Unban from the ban table: the table hides again.
    QTableView* banView = static_cast<QTableView*>(banTable);
    // The ban table holds one entry at this point, so row 0 is peer 2's.
    banView->selectRow(0);
    MenuAction(window.banContextMenu(), "&Unban Node")->trigger();
    CNode::GetBanned(bans);
    EXPECT_TRUE(bans.empty());
    EXPECT_FALSE(banTable->isVisible());

    // The panel closes when its peer leaves.
    SelectPeer(view, peers, node->PeerName(3));
    ASSERT_TRUE(detail->isVisible());
    // Peer 3 is the last one connected. Here the peer goes away by itself, without a menu action,
    // so the panel can only close once events have been processed.
    node->StopPeer(3);
    ASSERT_TRUE(WaitWithEvents([&] { return !detail->isVisible(); }));
    EXPECT_EQ(window.shownNodeId(), -1);
    EXPECT_EQ(LabelText(window, "peerHeading"), "Select a peer to view detailed information.");
    EXPECT_TRUE(view->selectionModel()->selectedRows().isEmpty());
}
