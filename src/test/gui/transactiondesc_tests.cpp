// The details page of a row on the GUI node: the status sentence families
// (instant locks written into the lock table), the broadcast suffix, the
// origin, recipients and amounts, escaped texts, the maturity note, the
// debug section read from the index, and the dialog that shows the page.

#include "gui/brevaltunits.h"
#include "gui/transactiondesc.h"
#include "gui/transactiondescdialog.h"
#include "gui/transactionrecord.h"
#include "gui/transactiontablemodel.h"
#include "gui/walletmodel.h"

#include "test/lib/gui/guinode.h"
#include "test/lib/gui/txfixtures.h"

#include "base58.h"
#include "chainparams.h"
#include "chainstate.h"
#include "destination.h"
#include "jsonvalue.h"
#include "rpcserver.h"
#include "sync.h"
#include "txlockstate.h"
#include "util.h"
#include "utiltime.h"
#include "wallet.h"

#include <QApplication>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace json_spirit;

namespace {

// One coin in the units CAmount counts. The literal -150000000 expected further down is -1.5 coins
// in the same units.
const CAmount TVR = COIN;


// The result of GetWalletTx is dereferenced unchecked, so the hash must belong to a transaction
// the wallet holds. cs_main is taken before the wallet's lock, as everywhere below.
QString Status(const uint256& hash)
{
    LOCK2(cs_main, pwalletMain->cs_wallet);
    return TransactionDesc::FormatTxStatus(*pwalletMain->GetWalletTx(hash));
}

// Decomposes the transaction afresh on each call, so the page reflects the wallet, lock table and
// clock of that moment. The hash must be in the wallet: mapWallet[hash] would add an empty entry
// for an unknown one. An nSub past the last record gives a default record rather than a failure.
QString Page(const uint256& hash, int unit = BrevaltUnits::TVR, int nSub = 0)
{
    LOCK2(cs_main, pwalletMain->cs_wallet);
    CWalletTx& wtx = pwalletMain->mapWallet[hash];
    TransactionRecord rec = TransactionRecord::decomposeTransaction(pwalletMain, wtx).value(nSub);
    return TransactionDesc::toHTML(pwalletMain, wtx, &rec, unit);
}

// A lock of nVotes votes on the transaction, timing out at nTimeout.
void SetLock(const uint256& hash, int nVotes, int64_t nTimeout)
{
    LOCK(cs_txlocks);
    CTransactionLock lock;
    lock.nBlockHeight = 7;
    lock.txHash = hash;
    // Expiry lies far behind the timeout, so a lock whose timeout has just passed is still an
    // unexpired entry.
    lock.nExpiration = nTimeout + 100000;
    lock.nTimeout = nTimeout;
    for (int i = 0; i < nVotes; ++i) {
        CConsensusVote vote;
        vote.txHash = hash;
        vote.nBlockHeight = 7;
        lock.AddSignature(vote);
    }
    // Replaces whatever lock the transaction had, so votes do not add up over several calls.
    mapTxLocks[hash] = lock;
}

// Erasing a hash without a lock does nothing; the case without a lock relies on that.
void ClearLock(const uint256& hash)
{
    LOCK(cs_txlocks);
    mapTxLocks.erase(hash);
}

// Passes false as the third argument of the formatter. The net amount is printed with true there,
// so its expected text is built without this helper.
QString Fmt(CAmount amount, int unit = BrevaltUnits::TVR)
{
    return BrevaltUnits::formatHtmlWithUnit(unit, amount, false, BrevaltUnits::separatorStandard);
}

} // namespace

class TransactionDescOnNode : public GuiNodeTest
{
protected:
    void TearDown() override
    {
        // The debug flag and the mock clock are global and would carry over into the next test.
        // They are reset here so that it also happens when an ASSERT leaves a test early.
        fDebug = false;
        SetMockTime(0);
        GuiNodeTest::TearDown();
    }
};

TEST_F(TransactionDescOnNode, StatusSentences)
{
    ASSERT_TRUE(node->MineToWallet(6));
    WalletTxBuilder b;
    // Three ways to have no block: pooled is a real send by the wallet, conflicted is only put
    // into the wallet and spends a foreign input, and open is the same but bound to a height 10
    // above the tip. No block is mined in between, so exactly 10 remain.
    const uint256 pooled = HashOf(CallTable("sendtoaddress", Array{AddressOf(b.Foreign()), 1.0}));
    const uint256 conflicted = b.Add({b.ForeignInput()}, {{TVR, b.Own()}});
    const uint256 open = b.Add({b.ForeignInput()}, {{TVR, b.Own()}}, {}, BestHeight() + 10, 0);
    EXPECT_EQ(Status(conflicted), QString("conflicted"));
    EXPECT_EQ(Status(open), QString("Open for 10 more block(s)"));

    // Taken once, so that timeouts and mock times share one base. A timeout of nNow - 1 has passed
    // at both times checked, while nNow + 3600 has passed at neither, nNow + 121 included.
    const int64_t nNow = GetTime();
    // One lock state with the two sentences it gives: fresh at nNow, silent 121 seconds later,
    // when a transaction no node has asked for counts as offline.
    struct Case {
        int nVotes; // -1: no lock
        int64_t nTimeout;
        const char* fresh;
        const char* silent;
    };
    const Case cases[] = {
        {-1, 0, "0/unconfirmed", "0/offline"},
        {3, nNow + 3600, "0/confirmed (Rapidseal verification in progress - 3 of 15 signatures )",
         "0/offline (Rapidseal verification in progress - 3 of 15 signatures)"},
        {3, nNow - 1, "0/confirmed (Rapidseal verification failed)", "0/offline (Rapidseal verification failed)"},
        // A complete lock counts the lock depth.
        {10, nNow + 3600, "10 confirmations (verified via rapidseal)", "10/offline (verified via rapidseal)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fresh);
        // Only a negative count leaves the table alone; 0 would write a lock without votes.
        if (c.nVotes >= 0)
            SetLock(pooled, c.nVotes, c.nTimeout);
        SetMockTime(nNow);
        EXPECT_EQ(Status(pooled), QString(c.fresh));
        SetMockTime(nNow + 121);
        EXPECT_EQ(Status(pooled), QString(c.silent));
        ClearLock(pooled);
    }

    // The row's status reads the same lock depth.
    SetMockTime(nNow);
    SetLock(pooled, 10, nNow + 3600);
    {
        LOCK2(cs_main, pwalletMain->cs_wallet);
        TransactionRecord rec(pooled, 0, TransactionRecord::SentToAddress, "", -TVR, 0);
        rec.updateStatus(*pwalletMain->GetWalletTx(pooled));
        // The depth comes from the lock, as the transaction is in no block. The ten votes only
        // complete the lock; they are not what is counted here.
        EXPECT_EQ(rec.status.depth, nRapidsealDepth);
        EXPECT_EQ(rec.status.code, TransactionRecord::Confirmed);
    }
    // With the lock still in the table, the pages below would name it instead of reading
    // 0/unconfirmed.
    ClearLock(pooled);

    // The broadcast suffix follows the request count.
    EXPECT_TRUE(Page(pooled).contains("0/unconfirmed, has not been successfully broadcast yet<br>"));
    {
        LOCK(pwalletMain->cs_wallet);
        pwalletMain->mapRequestCount[pooled] = 3;
    }
    EXPECT_TRUE(Page(pooled).contains("0/unconfirmed, broadcast through 3 node(s)<br>"));
    EXPECT_TRUE(Page(conflicted).contains("<b>Status:</b> conflicted<br>")) << "no count, no suffix";
}

TEST_F(TransactionDescOnNode, PageSections)
{
    ASSERT_TRUE(node->MineToWallet(6));
    WalletTxBuilder b;
    const std::string strForeign = AddressOf(b.Foreign());
    {
        LOCK(pwalletMain->cs_wallet);
        pwalletMain->SetAddressBookName(CtavrincoinAddress(strForeign).Get(), "<b>&");
    }
    const uint256 sent = HashOf(CallTable("sendtoaddress", Array{strForeign, 1.5, "<b>& c"}));
    const CScript labelled = b.Own();
    const std::string strLabelled = AddressOf(labelled);
    {
        LOCK(pwalletMain->cs_wallet);
        pwalletMain->SetAddressBookName(CtavrincoinAddress(strLabelled).Get(), "<b>&");
    }
    // The input is foreign, hence the unknown sender. The line break in the message must come out
    // as a br tag followed by the break itself.
    const uint256 received = b.Add({b.ForeignInput()}, {{25 * TVR, labelled}}, {{"message", "<b>&\nsecond"}});
    const uint256 toSelf = HashOf(CallTable("sendtoaddress", Array{CallTable("getnewaddress").get_str(), 2.0}));

    CAmount nFee, nSentNet;
    {
        LOCK2(cs_main, pwalletMain->cs_wallet);
        const CWalletTx* wtx = pwalletMain->GetWalletTx(sent);
        // With 10 coins in, 1.5 paid and 8.499 back as change, the fee is 10 - 9.999 = 0.001 and
        // the net is 8.499 - 10 = -1.501, the payment and the fee together.
        nFee = wtx->GetDebit(MINE_ALL) - wtx->GetValueOut();
        nSentNet = wtx->GetCredit(MINE_ALL) - wtx->GetDebit(MINE_ALL);
    }
    const QString page = Page(sent);
    EXPECT_TRUE(page.startsWith("<html><font face='verdana, arial, helvetica, sans-serif'><b>Status:</b> "));
    // The debit is the payment alone, since the fee has its own line. The label comes escaped
    // before the address.
    EXPECT_TRUE(page.contains("<b>To:</b> &lt;b&gt;&amp; " + QString::fromStdString(strForeign) + "<br><b>Debit:</b> " +
                              Fmt(-150000000) + "<br>"))
        << page.toStdString();
    EXPECT_EQ(page.count("<b>Debit:</b>"), 1) << "the change is not listed";
    EXPECT_TRUE(page.contains("<b>Transaction fee:</b> " + Fmt(-nFee) + "<br>"));
    EXPECT_TRUE(page.contains("<b>Net amount:</b> " +
                              BrevaltUnits::formatHtmlWithUnit(BrevaltUnits::TVR, nSentNet, true) + "<br>"));
    EXPECT_TRUE(page.contains("<br><b>Comment:</b><br>&lt;b&gt;&amp;&nbsp;c<br>"));
    // Page takes record 0 unless told otherwise, and the id ends in that record's number as three
    // digits.
    EXPECT_TRUE(page.contains("<b>Transaction ID:</b> " + QString::fromStdString(sent.GetHex()) + "-000<br>"));
    EXPECT_TRUE(page.endsWith("-000<br></font></html>"));
    EXPECT_FALSE(page.contains("Debug information"));
    EXPECT_TRUE(Page(sent, BrevaltUnits::mTVR).contains("<b>Debit:</b> " + Fmt(-150000000, BrevaltUnits::mTVR)));

    const QString in = Page(received);
    EXPECT_TRUE(in.contains("<b>From:</b> unknown<br><b>To:</b> " + QString::fromStdString(strLabelled) +
                            " (own address, label: &lt;b&gt;&amp;)<br>"))
        << in.toStdString();
    EXPECT_TRUE(in.contains("<b>Credit:</b> " + Fmt(25 * TVR) + "<br>"));
    EXPECT_TRUE(in.contains("<br><b>Message:</b><br>&lt;b&gt;&amp;<br>\nsecond<br>"));
    // The page's own bold tags are followed by a caption, so this sequence could only come from a
    // label or message left unescaped.
    EXPECT_FALSE(in.contains("<b>&")) << "no markup from the texts";

    CAmount nSelfCredit, nSelfChange;
    {
        LOCK2(cs_main, pwalletMain->cs_wallet);
        const CWalletTx* wtx = pwalletMain->GetWalletTx(toSelf);
        nSelfCredit = wtx->GetCredit(MINE_ALL);
        nSelfChange = wtx->GetChange();
    }
    const QString self = Page(toSelf);
    EXPECT_FALSE(self.contains("<b>Debit:</b>"));
    // Credit less change leaves the 2 coins sent to the own address. They appear once as debit and
    // once as credit, without the fee.
    EXPECT_TRUE(self.contains("<b>Total debit:</b> " + Fmt(-(nSelfCredit - nSelfChange)) + "<br><b>Total credit:</b> " +
                              Fmt(nSelfCredit - nSelfChange) + "<br>"));

    // The newest coinbase is immature: its credit and blocks left.
    uint256 newest;
    {
        LOCK2(cs_main, pwalletMain->cs_wallet);
        // The map is ordered by hash, not by age, so the newest coinbase is found by comparing its
        // block with the tip.
        for (const auto& item : pwalletMain->mapWallet)
            if (item.second.IsCoinBase() && item.second.hashBlock == pindexBest->GetBlockHash())
                newest = item.first;
    }
    ASSERT_FALSE(newest.IsNull());
    const QString mined = Page(newest);
    // A coinbase in the tip has depth 1, so one block of the maturity is already used up: of 20,
    // 19 would remain.
    EXPECT_TRUE(mined.contains(QString("(matures in %1 more block(s))<br>").arg(Params().CoinbaseMaturity() - 1)))
        << mined.toStdString();
    EXPECT_TRUE(mined.contains(QString("Generated coins must mature %1 blocks").arg(Params().CoinbaseMaturity())));

    // With -debug: the inputs as the index holds them.
    fDebug = true;
    const QString debug = Page(sent);
    EXPECT_TRUE(debug.contains("<hr><br>Debug information<br><br>"));
    EXPECT_TRUE(debug.contains("<br><b>Transaction:</b><br>CTransaction("));
    // The send spends a coin mined to this wallet, whose transaction the index can supply.
    EXPECT_TRUE(debug.contains(" IsMine=true IsWatchOnly=false</li>")) << debug.toStdString();
    EXPECT_TRUE(debug.endsWith("</ul></font></html>"));
    EXPECT_TRUE(Page(received).contains("<br><b>Inputs:</b><ul></ul>")) << "its input is in no index";
}

// The dialog shows the row's page; a row that left the wallet, and an index
// without a model, give an empty page.
TEST_F(TransactionDescOnNode, Dialog)
{
    ASSERT_TRUE(node->MineToWallet(4));
    WalletModel model(pwalletMain, nullptr);
    TransactionTableModel* table = model.getTransactionTableModel();
    ASSERT_GT(table->rowCount(), 0);
    TransactionDescDialog dialog(table->index(0, 0));
    EXPECT_EQ(dialog.windowTitle(), QString("Transaction details"));
    QTextEdit* text = dialog.findChild<QTextEdit*>("detailText");
    ASSERT_TRUE(text);
    // Shown, the page is in sight down to the transaction's id (a generated
    // coin's notes below it may need the scroll bar on this 800 by 600
    // screen), and no line needs scrolling sideways.
    EXPECT_GE(dialog.width(), 620);
    EXPECT_GE(dialog.height(), 250);
    dialog.show();
    // Lets the pending show and layout events run, as the cursor rectangle and scroll range below
    // depend on the final size.
    QApplication::processEvents();
    const QTextCursor id = text->document()->find("Transaction ID");
    ASSERT_FALSE(id.isNull());
    // cursorRect is in viewport coordinates, so lying inside the viewport means visible without
    // scrolling.
    EXPECT_TRUE(text->viewport()->rect().contains(text->cursorRect(id))) << dialog.width() << "x" << dialog.height();
    EXPECT_EQ(text->horizontalScrollBar()->maximum(), 0);
    dialog.hide();
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_TRUE(text->toPlainText().contains("Transaction ID: "));
    EXPECT_TRUE(text->toPlainText().contains("Source: Generated"));

    // The hash is read before the erase, while the row can still be asked for it.
    const uint256 first = [&] {
        uint256 h;
        h.SetHex(table->index(0, 0).data(TransactionTableModel::TxHashRole).toString().toStdString());
        return h;
    }();
    const QModelIndex idx = table->index(0, 0);
    {
        LOCK2(cs_main, pwalletMain->cs_wallet);
        pwalletMain->EraseFromWallet(first); // its notice waits in the queue
    }
    // No events are processed since the erase, so the table still has the row and idx stays valid,
    // but the wallet no longer has the transaction to describe.
    EXPECT_EQ(idx.data(TransactionTableModel::DetailsHtmlRole).toString(), QString());
    TransactionDescDialog gone(idx);
    EXPECT_TRUE(gone.findChild<QTextEdit*>("detailText")->toPlainText().isEmpty());
    // The braces matter: with round brackets this line would declare a function instead of a
    // dialog.
    TransactionDescDialog empty{QModelIndex()};
    EXPECT_TRUE(empty.findChild<QTextEdit*>("detailText")->toPlainText().isEmpty());
}
