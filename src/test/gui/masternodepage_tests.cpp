// The masternode page on the GUI node: the network table from records put
// into the list, its 30 s gate and its try-lock, copying and the context
// menu; the own-masternodes table from the running configuration, and starts
// through the local masternode with the wallet's unlock.

#include "gui/masternodemanager.h"
#include "gui/walletmodel.h"

#include "test/lib/gui/guinode.h"
#include "test/lib/gui/guitest.h"
#include "test/lib/gui/modalresponder.h"
#include "test/lib/lockholder.h"
#include "test/lib/wallet/fastcalibration.h"

#include "base58.h"
#include "chainparams.h"
#include "coinselection.h"
#include "key.h"
#include "masternode.h"
#include "masternodeconfig.h"
#include "masternodelist.h"
#include "rpcserver.h"
#include "util.h"
#include "utiltime.h"
#include "wallet.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QTabWidget>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace json_spirit;

namespace {

std::string Port()
{
    return std::to_string(Params().DefaultPort());
}

// A listed masternode: reachable or not, its announcement signed at
// nSigTime, last heard of at nLastSeen.
CMasternode Record(int n, bool fReachable, int64_t nSigTime, int64_t nLastSeen, CKey& keyRet)
{
    EXPECT_TRUE(keyRet.MakeNewKey(true));
    CMasternode mn;
    mn.addr = CService("203.0.113." + std::to_string(n) + ":" + Port());
    mn.vin = CTxIn(COutPoint(Hash(&n, &n + 1), 0));
    mn.pubkey = keyRet.GetPubKey();
    mn.protocolVersion = 60020 + n;
    mn.sigTime = nSigTime;
    mn.lastSeen = nLastSeen;
    mn.fReachable = fReachable;
    mn.fSkipCollateralCheck = true;
    return mn;
}

QString Cell(QTableWidget* table, int row, int column)
{
    QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QString();
}

// The row whose first column is text; -1 when none.
int RowOf(QTableWidget* table, const QString& text)
{
    for (int i = 0; i < table->rowCount(); ++i) {
        if (Cell(table, i, 0) == text)
            return i;
    }
    return -1;
}

} // namespace

TEST(MasternodePage, ActiveDurations)
{
    const struct {
        int64_t nSeconds;
        const char* text;
    } cases[] = {
        {59, "00m:59s"},          {60, "01m:00s"},          {3599, "59m:59s"},
        {3600, "01h:00m:00s"},    {86399, "23h:59m:59s"},   {86400, "1d 00h:00m:00s"},
        {90061, "1d 01h:01m:01s"}, {-1, "00m:00s"},          {-100000, "00m:00s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MasternodeManager::activeDuration(1600000000 + c.nSeconds, 1600000000).toStdString(), c.text)
            << c.nSeconds;
}

// With -reindexaddr the page never rebuilds on its own.
TEST(MasternodePage, ReindexAddrStartsNoTimer)
{
    GuiTestHome home;
    mapArgs["-reindexaddr"] = "1";
    MasternodeManager page;
    for (QTimer* timer : page.findChildren<QTimer*>())
        EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(page.findChild<QLabel*>("countLabel")->text(), "0");
    EXPECT_EQ(page.findChild<QTabWidget*>("tabWidget")->currentIndex(), 1);
}

// Without a wallet nothing can be started: both start buttons stay off,
// also once a row is selected.
TEST(MasternodePage, NoWalletNoStarts)
{
    GuiTestHome home;
    mapArgs["-disablewallet"] = "1";
    MasternodeManager page;
    QPushButton* start = page.findChild<QPushButton*>("startButton");
    QPushButton* startAll = page.findChild<QPushButton*>("startAllButton");
    EXPECT_FALSE(start->isEnabled());
    EXPECT_FALSE(startAll->isEnabled());
    page.updateVigorantNode("mn", "192.0.2.1:1", "key", "hash", "0", "", "", "Not in the masternode list.");
    page.findChild<QTableWidget*>("tableWidget_2")->selectRow(0);
    EXPECT_TRUE(page.findChild<QPushButton*>("editButton")->isEnabled());
    EXPECT_FALSE(start->isEnabled());
    EXPECT_FALSE(startAll->isEnabled());
}

class MasternodePageOnNode : public GuiNodeTest
{
protected:
    void SetUp() override
    {
        GuiNodeTest::SetUp();
        nNow = GetTime() + 100;
        SetMockTime(nNow);
    }
    int64_t nNow = 0;
};

// Six columns from the list after the first tick 30 s after construction;
// a busy cs_masternodes skips a tick; copies and the context menu.
TEST_F(MasternodePageOnNode, NetworkTable)
{
    const int64_t nSeen = nNow - 10;
    const struct {
        int64_t nDuration;
        bool fReachable;
        const char* duration;
    } records[] = {
        {59, true, "00m:59s"},       {3600, true, "01h:00m:00s"}, {86399, false, "23h:59m:59s"},
        {86400, true, "1d 00h:00m:00s"}, {-1, true, "00m:00s"},
    };
    std::vector<CKey> keys(5);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(mnodemanMain.Add(Record(i + 1, records[i].fReachable, nSeen - records[i].nDuration, nSeen, keys[i])));

    MasternodeManager page;
    QTableWidget* table = page.findChild<QTableWidget*>("tableWidgetMasternodes");
    QLabel* count = page.findChild<QLabel*>("countLabel");
    ASSERT_EQ(table->columnCount(), 6);
    QTimer* timer = page.findChild<QTimer*>();
    ASSERT_TRUE(timer);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 30000);
    EXPECT_EQ(table->rowCount(), 0) << "the constructor's call only notes the time";

    SetMockTime(nNow + 29);
    page.updateNodeList();
    EXPECT_EQ(table->rowCount(), 0);
    EXPECT_EQ(count->text(), "0");

    SetMockTime(nNow + 30);
    {
        LockHolder busy(cs_masternodes);
        page.updateNodeList();
        EXPECT_EQ(table->rowCount(), 0) << "a busy list lock skips the tick";
    }
    page.updateNodeList();
    ASSERT_EQ(table->rowCount(), 5);
    EXPECT_EQ(count->text(), "5");
    for (int i = 0; i < 5; ++i) {
        const QString address = QString::fromStdString("203.0.113." + std::to_string(i + 1) + ":" + Port());
        const int row = RowOf(table, address);
        ASSERT_GE(row, 0) << i;
        EXPECT_EQ(Cell(table, row, 1), QString::number(60021 + i));
        EXPECT_EQ(Cell(table, row, 2), records[i].fReachable ? "1" : "0");
        EXPECT_EQ(Cell(table, row, 3), records[i].duration);
        EXPECT_EQ(Cell(table, row, 4).toStdString(), DateTimeStrFormat("%Y-%m-%d %H:%M:%S UTC", nSeen));
        EXPECT_EQ(Cell(table, row, 5).toStdString(), CtavrincoinAddress(keys[i].GetPubKey().GetID()).ToString());
    }
    EXPECT_TRUE(table->isSortingEnabled());
    EXPECT_TRUE(Cell(table, 0, 4).endsWith(" UTC"));

    // Three selected rows: three lines, none after the last.
    table->clearSelection();
    table->setSelectionMode(QAbstractItemView::MultiSelection);
    for (int row : {0, 2, 4})
        table->selectRow(row);
    page.copyAddress();
    const QStringList lines = QApplication::clipboard()->text().split('\n');
    ASSERT_EQ(lines.size(), 3) << QApplication::clipboard()->text().toStdString();
    for (const QString& line : lines)
        EXPECT_GE(RowOf(table, line), 0) << line.toStdString();
    page.copyPubkey();
    EXPECT_EQ(QApplication::clipboard()->text().count('\n'), 2);
    EXPECT_FALSE(QApplication::clipboard()->text().endsWith('\n'));
    table->clearSelection();
    QApplication::clipboard()->setText("before");
    page.copyAddress();
    EXPECT_EQ(QApplication::clipboard()->text(), "before") << "nothing selected, nothing copied";

    // The menu opens over a cell only; it is closed once seen.
    int nMenus = 0;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            ++nMenus;
            menu->close();
        }
    });
    closer.start(10);
    table->setRowCount(5);
    table->resize(800, 400);
    page.show();
    const QRect cell = table->visualItemRect(table->item(0, 0));
    page.showContextMenu(cell.center());
    EXPECT_EQ(nMenus, 1);
    page.showContextMenu(QPoint(table->viewport()->width() - 2, table->viewport()->height() - 2));
    EXPECT_EQ(nMenus, 1) << "no menu on empty space";

    // An emptied list empties the table.
    mnodemanMain.Clear();
    page.updateNodeList();
    EXPECT_EQ(table->rowCount(), 0);
    EXPECT_EQ(count->text(), "0");
}

namespace {

// A collateral of the wallet: the hash and output index texts of a payment
// of exactly the collateral to one of its own addresses, in the pool until
// mined.
std::pair<std::string, std::string> Collateral(std::vector<CTransaction>& vtx)
{
    CPubKey key;
    EXPECT_TRUE(pwalletMain->GetKeyFromPool(key));
    const Value txid = CallTable("sendtoaddress", Array{CtavrincoinAddress(key.GetID()).ToString(),
                                                       (double)(MASTERNODE_COLLATERAL / COIN)});
    const uint256 hash(txid.get_str());
    LOCK(pwalletMain->cs_wallet);
    const CWalletTx* wtx = pwalletMain->GetWalletTx(hash);
    EXPECT_TRUE(wtx);
    if (wtx)
        vtx.push_back(*wtx);
    for (size_t i = 0; wtx && i < wtx->vout.size(); ++i) {
        if (wtx->vout[i].nValue == MASTERNODE_COLLATERAL)
            return {hash.ToString(), std::to_string(i)};
    }
    ADD_FAILURE() << "no collateral output";
    return {};
}

std::string NewMasternodeKey()
{
    CKey key;
    EXPECT_TRUE(key.MakeNewKey(false));
    return CtavrincoinSecret(key).ToString();
}

} // namespace

// "&Update" fills a row per alias with its status; starts report through a
// box, one entry or all of them; an encrypted wallet is unlocked for a start
// and locked again only when the start unlocked it.
TEST_F(MasternodePageOnNode, OwnMasternodesAndStarts)
{
    ModalResponder responder;
    WalletModel model(pwalletMain, nullptr);
    MasternodeManager page;
    page.setWalletModel(&model);
    QTableWidget* table = page.findChild<QTableWidget*>("tableWidget_2");
    QPushButton* start = page.findChild<QPushButton*>("startButton");
    const auto lastBox = [&]() { return responder.seen().isEmpty() ? std::string() : responder.seen().last().text.toStdString(); };

    // No masternode.conf entry: nothing to start all of.
    QPushButton* startAll = page.findChild<QPushButton*>("startAllButton");
    EXPECT_FALSE(startAll->isEnabled());
    page.on_startAllButton_clicked();
    page.on_startButton_clicked();
    EXPECT_TRUE(responder.seen().isEmpty()) << lastBox();
    EXPECT_FALSE(start->isEnabled());

    ASSERT_TRUE(node->MineToWallet(4));
    std::vector<CTransaction> vtx;
    const std::pair<std::string, std::string> c1 = Collateral(vtx), c3 = Collateral(vtx);
    ASSERT_TRUE(node->MineToWallet(7, vtx));
    const std::string addr1 = "203.0.113.31:" + Port(), addr2 = "203.0.113.32:" + Port(),
                      addr3 = "203.0.113.33:" + Port();
    masternodeConfig.add("mn1", addr1, NewMasternodeKey(), c1.first, c1.second, "", "");
    masternodeConfig.add("mn2", addr2, "not-a-key", c1.first, c1.second, "", "");
    masternodeConfig.add("mn3", addr3, NewMasternodeKey(), c3.first, c3.second, "", "");

    page.on_UpdateButton_clicked();
    ASSERT_EQ(table->rowCount(), 3);
    for (const char* alias : {"mn1", "mn2", "mn3"})
        EXPECT_EQ(Cell(table, RowOf(table, alias), 4), "Not in the masternode list.") << alias;
    EXPECT_TRUE(startAll->isEnabled());

    responder.expectBox("Tavrin", QMessageBox::Ok);
    page.on_startAllButton_clicked();
    EXPECT_EQ(lastBox(), "Successfully started 2 masternodes, failed to start 1, total 3\n"
                         "Failed to start mn2. Error: Invalid private key.");

    // A second entry under mn1's alias: one row, the later values.
    masternodeConfig.add("mn1", "203.0.113.39:" + Port(), NewMasternodeKey(), c1.first, c1.second,
                         CtavrincoinAddress(CKeyID()).ToString(), "10");
    page.on_UpdateButton_clicked();
    ASSERT_EQ(table->rowCount(), 3);
    EXPECT_EQ(Cell(table, RowOf(table, "mn3"), 4), "Masternode is Running.");
    EXPECT_EQ(Cell(table, RowOf(table, "mn2"), 4), "Not in the masternode list.");
    const int row1 = RowOf(table, "mn1");
    EXPECT_EQ(Cell(table, row1, 1).toStdString(), "203.0.113.39:" + Port());
    EXPECT_EQ(Cell(table, row1, 2), "10");
    EXPECT_EQ(Cell(table, row1, 4), "Not in the masternode list.");

    table->selectRow(RowOf(table, "mn2"));
    EXPECT_TRUE(start->isEnabled());
    responder.expectBox("Tavrin", QMessageBox::Ok);
    page.on_startButton_clicked();
    EXPECT_EQ(lastBox(), "<center>Alias: mn2<br>Failed to start masternode.<br>Error: Invalid private key.</center>");

    // Encrypted and locked: the start asks for the passphrase first.
    FastCalibration fast;
    const SecureString pass("masternode pass");
    ASSERT_TRUE(model.setWalletEncrypted(true, pass));
    ASSERT_TRUE(pwalletMain->IsLocked());
    bool fAnswer = false;
    int nAsked = 0;
    QObject::connect(&model, &WalletModel::requireUnlock, [&] {
        ++nAsked;
        if (fAnswer)
            model.setWalletLocked(false, pass);
    });
    table->selectRow(RowOf(table, "mn1"));
    const int nBoxes = responder.seen().size();
    page.on_startButton_clicked();
    EXPECT_EQ(nAsked, 1);
    EXPECT_EQ(responder.seen().size(), nBoxes) << "a cancelled unlock starts nothing";
    EXPECT_TRUE(pwalletMain->IsLocked());

    fAnswer = true;
    responder.expectBox("Tavrin", QMessageBox::Ok);
    page.on_startButton_clicked();
    EXPECT_EQ(nAsked, 2);
    EXPECT_EQ(lastBox(), "<center>Alias: mn1<br>Successfully started masternode.</center>");
    EXPECT_TRUE(pwalletMain->IsLocked()) << "locked again: the start unlocked it";

    // Unlocked before: no question, and it stays unlocked.
    ASSERT_TRUE(model.setWalletLocked(false, pass));
    responder.expectBox("Tavrin", QMessageBox::Ok);
    page.on_startAllButton_clicked();
    EXPECT_EQ(nAsked, 2);
    EXPECT_EQ(lastBox().rfind("Successfully started 3 masternodes, failed to start 1, total 4", 0), 0u) << lastBox();
    EXPECT_FALSE(pwalletMain->IsLocked());
    EXPECT_TRUE(responder.unexpectedTitles().isEmpty());
}
