// The main window over the GUI node: the synchronisation status for block
// ages (mock time), the fee question and the core's fee handler, and the
// notifications of the wallet's new transactions.

#include "gui/brevalt.h"
#include "gui/brevaltgui.h"
#include "gui/clientmodel.h"
#include "gui/optionsmodel.h"
#include "gui/transactiontablemodel.h"
#include "gui/walletmodel.h"

#include "test/lib/gui/guinode.h"
#include "test/lib/gui/modalresponder.h"
#include "test/lib/gui/recordingdesktop.h"

#include "base58.h"
#include "chainparams.h"
#include "difficulty.h"
#include "key.h"
#include "rpcserver.h"
#include "util.h"
#include "wallet.h"

#include <QLabel>
#include <QProgressBar>

#include <gtest/gtest.h>

// Drives a real BrevaltGUI with client and wallet models over the node the base fixture supplies,
// and reads the results back from the window's widgets, a RecordingDesktop and a ModalResponder.
// Each test builds the desktop, the options and the models before the window, so the window is
// destroyed first, and detaches the models while both sides still live. The mock clock, the
// configured fee and the active window are process-wide, so they are put back after use. The clock
// is reset in TearDown, which also runs when a failed ASSERT leaves a test early.
class MainWindowOnNode : public GuiNodeTest
{
protected:
    void TearDown() override
    {
        // Back to the real clock before the base fixture takes its node down.
        SetMockTime(0);
        GuiNodeTest::TearDown();
    }
};

TEST_F(MainWindowOnNode, SyncStatusForBlockAges)
{
    RecordingDesktop desktop;
    OptionsModel options;
    ClientModel clientModel(&options);
    BrevaltGUI w;
    w.setClientModel(&clientModel);
    // Ages are counted from this time. The tip must be the genesis block, as the expected bar
    // maximum and the "0 blocks" texts depend on it.
    const int64_t nTip = clientModel.getLastBlockDate().toSecsSinceEpoch();
    ASSERT_EQ(nTip, (int64_t)Params().GenesisBlock().nTime);
    QLabel* blocks = w.findChild<QLabel*>("labelBlocksIcon");
    QLabel* label = w.findChild<QLabel*>("progressBarLabel");
    QProgressBar* bar = w.findChild<QProgressBar*>("progressBar");
    ASSERT_TRUE(blocks && label && bar);

    struct Case {
        int age;
        const char* behind; // null: up to date
    };
    // The values sit on the unit changes, and the count is cut, not rounded: 5400 s is 1.5 hours
    // and shows 1, 172799 s is one second short of 48 hours and shows 47. In the last row the 5 s
    // left after one year and three weeks are dropped.
    const Case cases[] = {
        {5399, nullptr},
        {5400, "1 hour(s)"},
        {172799, "47 hour(s)"},
        {172800, "2 day(s)"},
        {1209600, "2 week(s)"},
        {31556952, "1 year(s) and 0 week(s)"},
        {31556952 + 3 * 604800 + 5, "1 year(s) and 3 week(s)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.age);
        SetMockTime(nTip + c.age);
        // No block arrives here, so the call itself makes the window work out its status again at
        // the mocked time.
        w.setNumBlocks(0);
        if (!c.behind) {
            // The window is not shown, so isVisible() would be false in either case; isVisibleTo()
            // tells whether the widget itself was hidden.
            EXPECT_FALSE(bar->isVisibleTo(&w));
            EXPECT_FALSE(label->isVisibleTo(&w));
            EXPECT_EQ(blocks->toolTip(), QString("<nobr>Up to date.<br>Processed 0 blocks of transaction history.</nobr>"));
            continue;
        }
        EXPECT_TRUE(bar->isVisibleTo(&w));
        EXPECT_EQ(bar->format(), QString("%1 behind").arg(c.behind));
        EXPECT_EQ(bar->maximum(), c.age); // the tip is the genesis block
        EXPECT_EQ(bar->value(), 0);
        EXPECT_EQ(label->text(), QString("Synchronizing with network..."));
        EXPECT_EQ(blocks->toolTip(),
                  QString("<nobr>Catching up...<br>Processed 0 blocks of transaction history.<br>Last received block "
                          "was generated %1 ago.<br>Transactions after this will not yet be visible.</nobr>")
                      .arg(c.behind));
    }
    w.setClientModel(nullptr);
}

TEST_F(MainWindowOnNode, FeeQuestionAndTheCoreHandler)
{
    RecordingDesktop desktop;
    OptionsModel options;
    ClientModel clientModel(&options);
    BrevaltGUI w;
    w.setClientModel(&clientModel);
    ModalResponder responder;

    bool fPay = false;
    // The answer is queued first, because the modal box holds up askFee until it is closed.
    responder.expectBox("Confirm transaction fee", QMessageBox::Yes);
    w.askFee(1500000, &fPay);
    EXPECT_TRUE(fPay);
    ASSERT_EQ(responder.seen().size(), 1);
    EXPECT_EQ(responder.seen()[0].text,
              QString("This transaction is over the size limit. You can still send it for a fee of 0.015 TVR, which "
                      "goes to the nodes that process your transaction and helps to support the network. Do you "
                      "want to pay the fee?"));

    // The handler asks only above both the floor and the configured fee.
    const CAmount nSavedFee = nTransactionFee;
    // With 20000 configured, 999 and 20000 pass without a box and 20001 is the first amount that
    // asks.
    nTransactionFee = 20000;
    EXPECT_FALSE(GuiAskFeeHandler(5000000, "")); // no window yet
    SetActiveMainWindow(&w);
    EXPECT_TRUE(GuiAskFeeHandler(999, ""));
    EXPECT_TRUE(GuiAskFeeHandler(20000, ""));
    EXPECT_EQ(responder.seen().size(), 1);
    responder.expectBox("Confirm transaction fee", QMessageBox::Cancel);
    EXPECT_FALSE(GuiAskFeeHandler(20001, ""));
    responder.expectBox("Confirm transaction fee", QMessageBox::Yes);
    EXPECT_TRUE(GuiAskFeeHandler(1000000, ""));
    EXPECT_EQ(responder.seen().size(), 3);
    EXPECT_TRUE(responder.unexpectedTitles().isEmpty());
    // The handler finds the window through this global, which must not outlive the local window.
    SetActiveMainWindow(nullptr);
    nTransactionFee = nSavedFee;
    w.setClientModel(nullptr);
}

TEST_F(MainWindowOnNode, TransactionNotifications)
{
    // Mined before the models exist, so these five are history and bring no notice.
    ASSERT_TRUE(node->MineToWallet(5));
    RecordingDesktop desktop;
    OptionsModel options;
    ClientModel clientModel(&options);
    ASSERT_TRUE(pwalletMain);
    WalletModel walletModel(pwalletMain, &options);
    BrevaltGUI w;
    w.setClientModel(&clientModel);
    w.setWalletModel(&walletModel);
    ASSERT_FALSE(clientModel.inInitialBlockDownload());

    // A block of ours, then a payment to a foreign address.
    ASSERT_TRUE(node->MineToWallet(1));
    ASSERT_TRUE(WaitWithEvents([&] { return desktop.notices.size() == 1; }));
    EXPECT_EQ(desktop.notices[0].title, QString("Incoming transaction"));
    const QString body = desktop.notices[0].body;
    EXPECT_TRUE(body.startsWith("Date: ")) << body.toStdString();
    EXPECT_TRUE(body.contains("\nType: Mined\nAddress: (")) << body.toStdString();
    EXPECT_TRUE(body.contains("\nAmount: +")) << body.toStdString();
    EXPECT_EQ(desktop.notices[0].cls, 0);
    EXPECT_EQ(desktop.notices[0].millisTimeout, 10000);

    CKey key;
    ASSERT_TRUE(key.MakeNewKey(true));
    const std::string strForeign = CtavrincoinAddress(key.GetPubKey().GetID()).ToString();
    CallTable("sendtoaddress", json_spirit::Array{strForeign, 1.5});
    ASSERT_TRUE(WaitWithEvents([&] { return desktop.notices.size() == 2; }));
    EXPECT_EQ(desktop.notices[1].title, QString("Sent transaction"));
    // Only the start of the amount is compared; more digits may follow.
    EXPECT_TRUE(desktop.notices[1].body.contains("\nAmount: -1.50"));
    EXPECT_TRUE(desktop.notices[1].body.contains("\nType: Sent to\nAddress: (" + QString::fromStdString(strForeign) +
                                                 ")\n"));

    // Without the client model (the end of the run) nothing is announced.
    w.setClientModel(nullptr);
    w.setWalletModel(nullptr);
    BrevaltGUI detached;
    detached.setWalletModel(&walletModel);
    ASSERT_TRUE(node->MineToWallet(1));
    QCoreApplication::processEvents();
    // Five blocks, one more, the payment and this last block make 8 rows. Waiting for the row
    // shows that the block reached the model, so the unchanged notice count is not just a late
    // notice.
    ASSERT_TRUE(WaitWithEvents([&] { return walletModel.getTransactionTableModel()->rowCount() == 8; }));
    EXPECT_EQ(desktop.notices.size(), 2);
    detached.setWalletModel(nullptr);
}
