// The client model on the GUI node: the polls and their try-lock, the
// masternode text, alerts, the ban-list relay, and destruction while core
// threads notify.

#include "gui/bantablemodel.h"
#include "gui/clientmodel.h"

#include "test/lib/chain/testparams.h"
#include "test/lib/gui/guinode.h"
#include "test/lib/lockholder.h"
#include "test/lib/testutil.h"

#include "chainstate.h"
#include "jsonwriter.h"
#include "key.h"
#include "rpcserver.h"
#include "sync.h"
#include "ui_interface.h"
#include "uint256.h"
#include "utilstrencodings.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>
#include <thread>

using namespace json_spirit;

// Drives a ClientModel against a running node, and once without a node fixture, and counts what it
// emits through QSignalSpy objects. Slots called directly are checked at once, while whatever
// arrives through a timer or a core notification is awaited with WaitWithEvents, which has to run
// the event loop. One long test shares a single model and its spies, so its counts build on
// earlier steps unless a spy is cleared. The other two cover a chain loaded at startup and
// deletion under constant notifications.
class ClientModelOnNode : public GuiNodeTest
{
};

TEST_F(ClientModelOnNode, PollsAlertsAndBans)
{
    // The zero counts of numBlocksChanged further down hold only from height 0.
    ASSERT_EQ(BestHeight(), 0);
    ClientModel model(nullptr);
    QSignalSpy blocks(&model, &ClientModel::numBlocksChanged);
    QSignalSpy bytes(&model, &ClientModel::bytesChanged);
    QSignalSpy masternodes(&model, &ClientModel::strMasternodesChanged);

    // At height 0 the first tick announces no height; every tick announces
    // the totals.
    model.updateTimer();
    model.updateTimer();
    EXPECT_EQ(blocks.count(), 0);
    // No events run between the model's construction and here, so its own timers cannot add to
    // these exact counts.
    EXPECT_EQ(bytes.count(), 2);
    EXPECT_EQ(model.getMasternodeCountString(), "0 / 0");
    model.updateMnTimer();
    ASSERT_EQ(masternodes.count(), 1);
    EXPECT_EQ(masternodes.at(0).at(0).toString(), "0 / 0");
    model.updateMnTimer();
    // The text is announced only when it changes: the first "0 / 0" was news, the second is not.
    EXPECT_EQ(masternodes.count(), 1);

    // cs_main busy: no poll announces anything, neither those the model's
    // own timers make (each has fired once, its slot after the model's)
    // nor those called here.
    bytes.clear();
    masternodes.clear();
    {
        LockHolder hold(cs_main);
        const QList<QTimer*> timers = model.findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
        ASSERT_EQ(timers.size(), 2);
        std::vector<int> vFired(timers.size(), 0);
        std::vector<QMetaObject::Connection> vConnections;
        for (int i = 0; i < timers.size(); i++)
            vConnections.push_back(
                QObject::connect(timers[i], &QTimer::timeout, &model, [&vFired, i] { vFired[i]++; }));
        // Ends once no entry is zero: {3, 0} keeps waiting, {3, 1} is enough.
        const bool fAllFired = WaitWithEvents([&] { return std::count(vFired.begin(), vFired.end(), 0) == 0; });
        // The lambdas hold a reference to vFired, which dies before the model does. They are
        // disconnected ahead of the assertion below, since a failing ASSERT returns at once.
        for (const QMetaObject::Connection& connection : vConnections)
            QObject::disconnect(connection);
        ASSERT_TRUE(fAllFired);
        model.updateTimer();
        model.updateMnTimer();
        EXPECT_EQ(bytes.count(), 0);
        EXPECT_EQ(blocks.count(), 0);
        EXPECT_EQ(masternodes.count(), 0);
    }
    // With the lock released and no direct call made, only the model's own timer can bring this
    // signal.
    ASSERT_TRUE(WaitWithEvents([&] { return bytes.count() > 0; }));

    // An alert signed with the set's key: a non-modal error message and the
    // warnings.
    QSignalSpy messages(&model, &ClientModel::message);
    QSignalSpy alerts(&model, &ClientModel::alertsChanged);
    const std::vector<unsigned char> vchSecret = ParseHex(TEST_ONLY_ALERT_SECRET_HEX);
    CKey keyAlert;
    keyAlert.Set(vchSecret.begin(), vchSecret.end(), false);
    // The call is given the hex of the serialized private key, not the raw secret, hence the way
    // through CKey.
    const CPrivKey vchPrivKey = keyAlert.GetPrivKey();
    const Value sent = CallTable("sendalert", Array{"Upgrade now", HexStr(vchPrivKey.begin(), vchPrivKey.end()), 0,
                                               999999999, 5000, 1});
    EXPECT_EQ(sent.type(), obj_type);
    ASSERT_TRUE(WaitWithEvents([&] { return messages.count() == 1 && alerts.count() == 1; }));
    EXPECT_EQ(messages.at(0).at(0).toString(), "Network Alert");
    EXPECT_EQ(messages.at(0).at(1).toString(), "Upgrade now");
    EXPECT_EQ(messages.at(0).at(2).toBool(), false);
    EXPECT_EQ(messages.at(0).at(3).toUInt(), 2u);

    // A deleted one: the warnings only.
    uiInterface.NotifyAlertChanged(uint256(1), CT_DELETED);
    ASSERT_TRUE(WaitWithEvents([&] { return alerts.count() == 2; }));
    // Read after the second alertsChanged has arrived, so a message sent ahead of it would be
    // counted.
    EXPECT_EQ(messages.count(), 1);

    // setban through the table reaches the ban table.
    BanTableModel* bans = model.getBanTableModel();
    EXPECT_EQ(bans->rowCount(), 0);
    CallTable("setban", Array{"10.9.8.7", "add"});
    ASSERT_TRUE(WaitWithEvents([&] { return bans->rowCount() == 1; }));
    EXPECT_EQ(bans->data(bans->index(0, 0), Qt::DisplayRole).toString(), "10.9.8.7/32");
    CallTable("setban", Array{"10.9.8.7", "remove"});
    ASSERT_TRUE(WaitWithEvents([&] { return bans->rowCount() == 0; }));
}

class ClientModelOnChain : public GuiNodeTest
{
protected:
    std::vector<std::string> ExtraArgs() const override
    {
        const boost::filesystem::path file = MakeUniqueTempDir("tavrin_guichain") / "chain.dat";
        // EXPECT, because a failing ASSERT returns without a value and does not compile in a
        // function that returns one.
        EXPECT_TRUE(WriteTestChain(file, 4));
        return {"-loadblock=" + file.string()};
    }
};

TEST_F(ClientModelOnChain, FirstTickAnnouncesTheHeight)
{
    // The height is reached before the model exists, so the single announcement below comes from
    // its first tick and not from a block arriving.
    ASSERT_TRUE(WaitWithEvents([] { return BestHeight() == 4; }));
    ClientModel model(nullptr);
    QSignalSpy blocks(&model, &ClientModel::numBlocksChanged);
    model.updateTimer();
    ASSERT_EQ(blocks.count(), 1);
    EXPECT_EQ(blocks.at(0).at(0).toInt(), 4);
    model.updateTimer();
    EXPECT_EQ(blocks.count(), 1);
    EXPECT_EQ(model.getNumBlocks(), 4);
}

TEST(ClientModel, DestroyedWhileCoreThreadsNotify)
{
    std::atomic<bool> fStop{false};
    std::thread notifier([&] {
        int n = 0;
        while (!fStop) {
            uiInterface.ShowProgress("Loading", n % 100);
            uiInterface.NotifyNumConnectionsChanged(n++);
        }
    });
    for (int i = 0; i < 40; ++i) {
        ClientModel* model = new ClientModel(nullptr);
        QSignalSpy connections(model, &ClientModel::numConnectionsChanged);
        // One received signal shows that this model was connected before it is deleted. EXPECT
        // lets the loop go on: returning from the test here would destroy a joinable thread, which
        // terminates the process.
        EXPECT_TRUE(WaitWithEvents([&] { return connections.count() > 0; }));
        delete model;
    }
    // Must precede the join, as the notifier loops until it sees the flag.
    fStop = true;
    notifier.join();
    // After the join the notifier can queue nothing more for this pass.
    QCoreApplication::processEvents();
}
