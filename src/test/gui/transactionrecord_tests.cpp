// The rows of the transaction history on the GUI node: how wallet
// transactions decompose (from the chain where it can make them, built and
// added to the wallet where it cannot), the statuses under mock time and
// chain growth, and the details page.

#include "gui/brevaltunits.h"
#include "gui/transactiondesc.h"
#include "gui/transactiondescdialog.h"
#include "gui/transactionrecord.h"
#include "gui/transactiontablemodel.h"
#include "gui/walletmodel.h"

#include "test/lib/chain/minerdoubles.h"
#include "test/lib/gui/guinode.h"
#include "test/lib/gui/txfixtures.h"

#include "base58.h"
#include "chainparams.h"
#include "chainstate.h"
#include "jsonvalue.h"
#include "miner.h"
#include "minerwallet.h"
#include "rpcserver.h"
#include "sync.h"
#include "txlockstate.h"
#include "util.h"
#include "utiltime.h"
#include "wallet.h"

#include <QTextEdit>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace json_spirit;

namespace {

// Amounts below are whole multiples of this integer, so sums such as 2010 * TVR are exact. A
// fractional amount passes through a double and needs a cast back, as 12.5 * TVR does further
// down.
const CAmount TVR = COIN;

// The rows and the shown flag of a wallet transaction.
QList<TransactionRecord> Rows(const uint256& hash, bool* pfShown = nullptr)
{
    // Both locks stay held until the rows are built, because wtx points at the wallet's own
    // transaction. The rows go back by value, so callers can read them after the locks are gone.
    LOCK2(cs_main, pwalletMain->cs_wallet);
    const CWalletTx* wtx = pwalletMain->GetWalletTx(hash);
    // EXPECT records the failure but does not leave the function, and ASSERT cannot be used in a
    // function that returns a value. The null check that follows therefore has to stop the
    // dereference; the caller gets an empty list.
    EXPECT_TRUE(wtx);
    if (!wtx)
        return {};
    // Written only when the caller passed a pointer, and not at all for an unknown hash. Callers
    // therefore preset their flag to the opposite of what they expect.
    if (pfShown)
        *pfShown = TransactionRecord::showTransaction(*wtx);
    return TransactionRecord::decomposeTransaction(pwalletMain, *wtx);
}

TransactionRecord Updated(const uint256& hash, int nSub = 0)
{
    // Rows() takes and releases the locks itself, and they are taken again here for the status.
    // QList::value() gives a default-constructed record when nSub lies outside the list, instead
    // of asserting.
    TransactionRecord rec = Rows(hash).value(nSub);
    LOCK2(cs_main, pwalletMain->cs_wallet);
    rec.updateStatus(*pwalletMain->GetWalletTx(hash));
    return rec;
}


} // namespace

class TransactionRecordOnNode : public GuiNodeTest
{
protected:
    void TearDown() override
    {
        // The mock time is global to the process. Putting it back here, and not at the end of a
        // test, makes it happen even when an ASSERT left the test early.
        SetMockTime(0);
        GuiNodeTest::TearDown();
    }
};

// Every decomposition rule over built transactions: funding with four own
// outputs, coinbase, stake, the mixing kinds, the mark, a mixed-input
// payment and a payment with change.
TEST_F(TransactionRecordOnNode, DecompositionOfBuiltTransactions)
{
    ASSERT_TRUE(node->MineToWallet(1));
    WalletTxBuilder b;
    const CScript watched = b.Foreign();
    // This script is foreign but watched from here on, so later outputs paying it count as the
    // wallet's own and watch-only.
    ASSERT_TRUE(pwalletMain->AddWatchOnly(watched));
    const std::vector<CScript> own = {b.Own(), b.Own(), b.Own(), b.Own()};
    // D1 is exactly ten times D2. The denominate case depends on that: one D1 input splits into
    // ten D2 outputs with nothing left over as a fee.
    const CAmount D1 = 100001000000LL, D2 = 10000100000LL; // two denominations
    // Each case spends outputs of its own: the wallet gives transactions
    // that spend one output the first one's value map.
    std::vector<CTxOut> fundingOuts = {{10000 * TVR, own[0]}, {D1, own[1]}, {D2, own[2]}, {5000 * TVR, own[3]}};
    // Nine spare outputs of 10,000 TVR, at positions 4 to 12 of the funding transaction. They are
    // handed out one at a time by F0 below.
    for (int i = 0; i < 9; ++i)
        fundingOuts.push_back(CTxOut(10000 * TVR, b.Own()));
    // The input is not the wallet's, so nothing is debited and the outputs become plain received
    // rows.
    const uint256 funding = b.Add({b.ForeignInput()}, fundingOuts);
    // Positions follow the order of fundingOuts: 1 holds D1, 2 holds D2 and 3 holds 5000 TVR.
    const COutPoint F1(funding, 1), F2(funding, 2), F3(funding, 3);
    unsigned int nNext = 4;
    // nNext is captured by reference, so successive calls return positions 4, 5, 6 and so on. The
    // cases below make seven calls and nine outputs are there; a case that went past position 12
    // would name an output that does not exist.
    const auto F0 = [&] { return COutPoint(funding, nNext++); }; // 10,000 TVR each
    const CScript f1 = b.Foreign(), f2 = b.Foreign();
    // A bare OP_TRUE has no destination that could be written as an address, which forces the rows
    // that take their name from the value map.
    const CScript nonStandard = CScript() << OP_TRUE;

    struct Expect {
        TransactionRecord::Kind kind;
        // Debits are zero or negative and credits zero or positive, so the net of a row is their
        // plain sum.
        CAmount debit, credit;
        std::string address; // "*" any
        bool watch;
    };
    struct Case {
        const char* name;
        uint256 hash;
        std::vector<Expect> rows;
    };
    const std::string any = "*";
    std::vector<Case> cases;
    {
        // The expected rows stand in the order of the outputs, since the comparison loop goes by
        // position.
        Case c{"funding", funding,
               {{TransactionRecord::ReceivedWithAddress, 0, 10000 * TVR, AddressOf(own[0]), false},
                {TransactionRecord::ReceivedWithAddress, 0, D1, AddressOf(own[1]), false},
                {TransactionRecord::ReceivedWithAddress, 0, D2, AddressOf(own[2]), false},
                {TransactionRecord::ReceivedWithAddress, 0, 5000 * TVR, AddressOf(own[3]), false}}};
        // The scripts of the spare outputs were not kept, so their addresses cannot be named and
        // the wildcard stands in for them.
        for (size_t i = 4; i < fundingOuts.size(); ++i)
            c.rows.push_back({TransactionRecord::ReceivedWithAddress, 0, 10000 * TVR, any, false});
        cases.push_back(c);
    }
    ASSERT_TRUE(pwalletMain->AddWatchOnly(nonStandard)); // an own script without address
    {
        mapValue_t from = {{"from", "a friend"}};
        // One transaction gives two kinds of row. The 7 TVR output has no address and shows the
        // "from" text; the 3 TVR output has one and ignores that text. Both scripts are watched,
        // so both rows carry the watch-only mark.
        const uint256 h = b.Add({b.ForeignInput()}, {{7 * TVR, nonStandard}, {3 * TVR, watched}}, from);
        cases.push_back({"received without address and watch-only", h,
                         {{TransactionRecord::ReceivedFromOther, 0, 7 * TVR, "a friend", true},
                          {TransactionRecord::ReceivedWithAddress, 0, 3 * TVR, AddressOf(watched), true}}});
    }
    {
        const CScript c1 = b.Own(), c2 = b.Own();
        // A single input with a null outpoint is what makes a transaction a coinbase. The 1 TVR
        // output to f1 gets no row, and the row numbers close the gap: the 4 TVR output is at
        // position 2 in the transaction but its subIndex is 1.
        const uint256 h = b.Add({COutPoint()}, {{2 * TVR, c1}, {1 * TVR, f1}, {4 * TVR, c2}});
        cases.push_back({"coinbase: one row per own output", h,
                         {{TransactionRecord::Generated, 0, 2 * TVR, AddressOf(c1), false},
                          {TransactionRecord::Generated, 0, 4 * TVR, AddressOf(c2), false}}});
        // Preset to true, so the check below passes only if Rows() really wrote false.
        bool fShown = true;
        Rows(h, &fShown);
        EXPECT_FALSE(fShown) << "a coinbase off the main chain is hidden";
    }
    {
        const CScript s1 = b.Own();
        // An empty first output marks a stake. The 5000 TVR input returns as 3000 + 2010 = 5010
        // TVR, so the one row shows a credit of 10 TVR, under the address of the first output that
        // is not empty.
        const uint256 h = b.Add({F3}, {{0, CScript()}, {3000 * TVR, s1}, {2010 * TVR, b.Own()}});
        cases.push_back({"stake: one row with the result", h,
                         {{TransactionRecord::Generated, 0, 10 * TVR, AddressOf(s1), false}}});
    }
    {
        // The third output takes what remains of the 10,000 TVR after both denominations and a fee
        // of TVR / 1000. The zero amounts in this expectation are not compared; see the condition
        // in the loop below.
        const uint256 h = b.Add({F0()}, {{D1, b.Own()}, {D2, b.Own()}, {10000 * TVR - D1 - D2 - TVR / 1000, b.Own()}});
        cases.push_back({"create denominations", h,
                         {{TransactionRecord::FogweaveCreateDenominations, 0, 0, "", false}}});
        // The outputs add up to 9999 TVR, which leaves a fee of 1 TVR. The next case leaves 10000
        // - 9000 = 1000 TVR, and with that fee the same shape is read as a collateral payment.
        const uint256 h2 = b.Add({F0()}, {{2000 * TVR, b.Own()}, {7999 * TVR, b.Own()}});
        cases.push_back({"make collateral inputs", h2,
                         {{TransactionRecord::FogweaveMakeCollateralInputs, 0, 0, "", false}}});
        const uint256 h3 = b.Add({F0()}, {{3000 * TVR, b.Own()}, {6000 * TVR, b.Own()}});
        cases.push_back({"collateral fee wins over a collateral output", h3,
                         {{TransactionRecord::FogweaveCollateralPayment, 0, 0, "", false}}});
    }
    {
        // Denominated in and out; the watch-only output does not mark the row.
        std::vector<CTxOut> outs;
        for (int i = 0; i < 9; ++i)
            outs.push_back(CTxOut(D2, b.Own()));
        outs.push_back(CTxOut(D2, watched));
        // The debit is the whole D1 and the credit all ten outputs, the watched one included, so
        // the net is zero.
        const uint256 h2 = b.Add({F1}, outs);
        cases.push_back({"denominate", h2, {{TransactionRecord::FogweaveDenominate, -D1, 10 * D2, "", false}}});
    }
    {
        mapValue_t fw = {{"FW", "1"}};
        // 10000 - 4 - 9990 - 5 leaves a fee of 1 TVR. The first payment's row bears it, 4 + 1 = 5
        // TVR, while the second shows its bare 5 TVR. The change output gets no row.
        const uint256 h = b.Add({F0()}, {{4 * TVR, f1}, {9990 * TVR, b.Own()}, {5 * TVR, f2}}, fw);
        cases.push_back({"mixing mark on a payment", h,
                         {{TransactionRecord::Fogwoven, -(4 * TVR + TVR), 0, AddressOf(f1), false},
                          {TransactionRecord::Fogwoven, -5 * TVR, 0, AddressOf(f2), false}}});
        const CScript first = b.Own();
        // With the same mark but own outputs only, the transaction collapses into one row under
        // the first output's address. The zero debit tells the loop below to leave the amounts of
        // this row alone.
        const uint256 h2 = b.Add({F0()}, {{9000 * TVR, first}, {999 * TVR, b.Own()}}, fw);
        cases.push_back({"mixing mark to oneself", h2, {{TransactionRecord::Fogwoven, 0, 0, AddressOf(first), false}}});
        mapValue_t to = {{"to", "someone"}};
        // The OP_RETURN output has no address, so the row shows the "to" text. Its debit is the 1
        // TVR sent plus the fee of 10000 - 9998 - 1 = 1 TVR.
        const uint256 h3 = b.Add({F0()}, {{9998 * TVR, b.Own()}, {TVR, CScript() << OP_RETURN}}, to);
        cases.push_back({"payment to a script without address", h3,
                         {{TransactionRecord::SentToOther, -2 * TVR, 0, "someone", false}}});
    }
    {
        // One input is the wallet's and one is not, so the amount cannot be assigned to a payment.
        // A single row without address carries the net, here the lost D2.
        const uint256 h = b.Add({F2, b.ForeignInput()}, {{D2, f1}});
        cases.push_back({"mixed inputs", h, {{TransactionRecord::Other, -D2, 0, "", false}}});
        // Without the mark the fee follows the same rule: 10000 - 6 - 9990 - 3 = 1 TVR goes to the
        // first row, giving 7 and 3 TVR.
        const uint256 h2 = b.Add({F0()}, {{6 * TVR, f1}, {9990 * TVR, b.Own()}, {3 * TVR, f2}});
        cases.push_back({"payment with change", h2,
                         {{TransactionRecord::SentToAddress, -7 * TVR, 0, AddressOf(f1), false},
                          {TransactionRecord::SentToAddress, -3 * TVR, 0, AddressOf(f2), false}}});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<TransactionRecord> rows = Rows(c.hash);
        // This must be an ASSERT, because the loop indexes c.rows by the row number and a longer
        // result would read past its end.
        ASSERT_EQ(rows.size(), (int)c.rows.size());
        for (int i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(i);
            const Expect& e = c.rows[i];
            EXPECT_EQ(rows[i].hash, c.hash);
            // subIndex counts the rows made, not the positions of the outputs they came from.
            EXPECT_EQ(rows[i].subIndex, i);
            EXPECT_EQ(rows[i].kind, e.kind);
            // Rows that pay the wallet itself hold the full amounts moved, which the table above
            // does not spell out. Their kind, address and mark are still compared.
            if (e.kind != TransactionRecord::FogweaveCreateDenominations &&
                e.kind != TransactionRecord::FogweaveMakeCollateralInputs &&
                e.kind != TransactionRecord::FogweaveCollateralPayment &&
                !(e.kind == TransactionRecord::Fogwoven && e.debit == 0)) {
                EXPECT_EQ(rows[i].debit, e.debit);
                EXPECT_EQ(rows[i].credit, e.credit);
            }
            if (e.address != any) {
                EXPECT_EQ(rows[i].address, e.address);
            }
            EXPECT_EQ(rows[i].involvesWatchOnly, e.watch);
        }
    }
    // Payments to oneself carry the change and the credit apart; the net is
    // what the wallet lost: here the fee.
    const QList<TransactionRecord> toSelf = Rows(cases[6].hash);
    EXPECT_EQ(toSelf[0].debit + toSelf[0].credit, -1000 * TVR);
}

// What the chain makes: a coinbase, a payment with change, a payment to
// oneself, a watched coinbase after importaddress; the maturity note and
// the statuses of each.
TEST_F(TransactionRecordOnNode, RecordsOfTheChainsTransactions)
{
    // The two sends below need spendable coins, so blocks are mined to the wallet first.
    ASSERT_TRUE(node->MineToWallet(8));
    WalletTxBuilder b;
    const std::string strForeign = AddressOf(b.Foreign());
    const uint256 paid = HashOf(CallTable("sendtoaddress", Array{strForeign, 12.5}));
    const std::string strOwn = CallTable("getnewaddress").get_str();
    const uint256 toSelf = HashOf(CallTable("sendtoaddress", Array{strOwn, 3.0}));
    const std::string strWatched = AddressOf(b.Foreign());
    // The last argument turns off the rescan. Nothing older has to be found, since the coinbase
    // that pays this address is mined further down.
    CallTable("importaddress", Array{strWatched, "watched", false});

    {
        const QList<TransactionRecord> rows = Rows(paid);
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0].kind, TransactionRecord::SentToAddress);
        EXPECT_EQ(rows[0].address, strForeign);
        LOCK2(cs_main, pwalletMain->cs_wallet);
        const CWalletTx* wtx = pwalletMain->GetWalletTx(paid);
        // All inputs are the wallet's, so the debit less the value of all outputs is the fee, and
        // the payment's only row bears it on top of the 12.5 TVR.
        EXPECT_EQ(rows[0].debit, -(CAmount)(12.5 * TVR) - (wtx->GetDebit(MINE_ALL) - wtx->GetValueOut()));
    }
    {
        const QList<TransactionRecord> rows = Rows(toSelf);
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0].kind, TransactionRecord::SentToSelf);
        LOCK2(cs_main, pwalletMain->cs_wallet);
        const CWalletTx* wtx = pwalletMain->GetWalletTx(toSelf);
        // What was sent and what came back cancel out, so the sum of the two sides is the fee
        // alone.
        EXPECT_EQ(rows[0].debit + rows[0].credit, -(wtx->GetDebit(MINE_ALL) - wtx->GetValueOut()));
    }
    EXPECT_EQ(Updated(paid).status.code, TransactionRecord::Unconfirmed);
    EXPECT_EQ(Updated(paid).status.depth, 0);

    // A block: both confirm; the watched coinbase is generated and watch-only.
    CTxDestination watchedDest = CtavrincoinAddress(strWatched).Get();
    // The pool is handed over so that the new block includes the two payments. The depth of 1
    // expected for "paid" below depends on it.
    ASSERT_TRUE(node->MineTo(GetScriptForDestination(watchedDest), 1, b.Pool()));
    uint256 watchedCoinbase;
    // The locks are taken anew at each attempt and released between attempts, so other threads can
    // finish delivering the block. Comparing hashBlock with the tip singles out this coinbase from
    // those mined earlier.
    ASSERT_TRUE(WaitWithEvents([&] {
        LOCK2(cs_main, pwalletMain->cs_wallet);
        for (const auto& item : pwalletMain->mapWallet)
            if (item.second.IsCoinBase() && item.second.hashBlock == pindexBest->GetBlockHash())
                watchedCoinbase = item.first;
        return !watchedCoinbase.IsNull();
    }));
    {
        bool fShown = false;
        const QList<TransactionRecord> rows = Rows(watchedCoinbase, &fShown);
        EXPECT_TRUE(fShown);
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0].kind, TransactionRecord::Generated);
        EXPECT_TRUE(rows[0].involvesWatchOnly);
        EXPECT_EQ(rows[0].address, strWatched);
    }
    const TransactionRecord confirming = Updated(paid);
    EXPECT_EQ(confirming.status.code, TransactionRecord::Confirming);
    EXPECT_EQ(confirming.status.depth, 1);
    const TransactionRecord immature = Updated(watchedCoinbase);
    EXPECT_EQ(immature.status.code, TransactionRecord::Immature);
    // The block itself counts as one confirmation. With a maturity of 10, for instance, 9 blocks
    // would remain.
    EXPECT_EQ(immature.status.maturesIn, Params().CoinbaseMaturity() - 1);
    EXPECT_FALSE(immature.status.countsForBalance);
    char key[64];
    // Ten digits for the height plus "-1-" make the 13 characters compared; a height of 9 gives
    // "0000000009-1-". The zero padding lets keys sort as text in the order of their heights. The
    // 1 marks a coinbase, and other transactions have a 0 there.
    snprintf(key, sizeof(key), "%010d-1-", BestHeight());
    EXPECT_EQ(immature.status.sortKey.substr(0, 13), std::string(key));

    // Nobody asked for the block for more than 120 seconds.
    {
        LOCK2(cs_main, pwalletMain->cs_wallet);
        pwalletMain->mapRequestCount[pindexBest->GetBlockHash()] = 0;
    }
    // 121 is the smallest whole step past the limit. The request count of 0 set above matters as
    // well, because the status rests on both.
    SetMockTime(GetTime() + 121);
    EXPECT_EQ(Updated(watchedCoinbase).status.code, TransactionRecord::MaturesNotAccepted);
    {
        LOCK2(cs_main, pwalletMain->cs_wallet);
        pwalletMain->mapRequestCount[pindexBest->GetBlockHash()] = 1; // "paid" is in that block too
    }
    // With M for the maturity, the watched coinbase goes from depth 1 to M + 10. The payment sits
    // in the same block and so also passes the 10 confirmations checked below.
    ASSERT_TRUE(node->MineToWallet(Params().CoinbaseMaturity() + 9));
    EXPECT_EQ(Updated(watchedCoinbase).status.code, TransactionRecord::Confirmed);
    EXPECT_TRUE(Updated(watchedCoinbase).status.countsForBalance);
    EXPECT_EQ(Updated(paid).status.code, TransactionRecord::Confirmed);
    EXPECT_GE(Updated(paid).status.depth, 10);

    // The maturity note names the chain's own number.
    WalletModel model(pwalletMain, nullptr);
    TransactionTableModel* table = model.getTransactionTableModel();
    QString html;
    // The model is built after the wallet was filled, so the row is already there without waiting
    // for events. If no row matched, html would stay empty and the first check below would fail.
    for (int r = 0; r < table->rowCount(); ++r) {
        const QModelIndex idx = table->index(r, 0);
        if (idx.data(TransactionTableModel::TxHashRole).toString().toStdString() == watchedCoinbase.GetHex())
            html = idx.data(TransactionTableModel::DetailsHtmlRole).toString();
    }
    EXPECT_TRUE(html.contains(QString("Generated coins must mature %1 blocks before").arg(Params().CoinbaseMaturity())))
        << html.toStdString();
    EXPECT_TRUE(html.contains("<b>Source:</b> Generated<br>"));
    // The number has to come from the chain's parameters; a fixed 80 in the text fails here. This
    // holds as long as the maturity itself does not end in 80.
    EXPECT_FALSE(html.contains("80 blocks"));
}

// Codes not reached above: open for blocks and until a date (not final),
// offline (unconfirmed, silent, nobody asked), conflicted (neither in the
// chain nor in the pool), not accepted (a coinbase off the chain); the sort
// key's form; when an update is needed.
TEST_F(TransactionRecordOnNode, StatusCodesAndSortKey)
{
    ASSERT_TRUE(node->MineToWallet(5));
    WalletTxBuilder b;
    // Built and put into the wallet, yet in no block and not in the pool, which is what the
    // "conflicted" case needs.
    const uint256 funding = b.Add({b.ForeignInput()}, {{100 * TVR, b.Own()}});
    const int nHeight = BestHeight();
    // The fourth argument is the lock time. A small number is read as a block height and one from
    // 500,000,000 upwards as a time in seconds, so nHeight + 10 stays open for 10 blocks and
    // 1900000000 until a date.
    const uint256 openBlocks = b.Add({b.ForeignInput()}, {{TVR, b.Own()}}, {}, nHeight + 10, 0);
    const uint256 openDate = b.Add({b.ForeignInput()}, {{TVR, b.Own()}}, {}, 1900000000, 0);
    const uint256 offCoinbase = b.Add({COutPoint()}, {{TVR, b.Own()}});
    const std::string strForeign = AddressOf(b.Foreign());
    const uint256 pooled = HashOf(CallTable("sendtoaddress", Array{strForeign, 1.0}));

    struct Case {
        const char* name;
        uint256 hash;
        TransactionRecord::StatusCode code;
        // The unit depends on the code: blocks left for OpenForBlocks, seconds since the epoch for
        // OpenUntilDate, and 0 for the rest.
        qint64 openFor;
    };
    const Case cases[] = {
        {"open for blocks", openBlocks, TransactionRecord::OpenForBlocks, 10},
        {"open until a date", openDate, TransactionRecord::OpenUntilDate, 1900000000},
        {"conflicted", funding, TransactionRecord::Conflicted, 0},
        {"coinbase off the chain", offCoinbase, TransactionRecord::NotAccepted, 0},
        {"in the pool", pooled, TransactionRecord::Unconfirmed, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TransactionRecord rec = Updated(c.hash);
        EXPECT_EQ(rec.status.code, c.code);
        EXPECT_EQ(rec.status.openFor, c.openFor);
        // A transaction outside the chain takes the largest 32-bit integer as its height, so it
        // sorts after those in blocks. Only the coinbase has a 1 in the second field.
        EXPECT_EQ(rec.status.sortKey.substr(0, 13), std::string("2147483647-") + (c.hash == offCoinbase ? "1-" : "0-"));
    }
    SetMockTime(GetTime() + 120);
    EXPECT_EQ(Updated(pooled).status.code, TransactionRecord::Unconfirmed) << "exactly 120 s is not silent";
    // GetTime() now returns the mocked time, so this adds to the 120 seconds above and makes 121.
    SetMockTime(GetTime() + 1);
    EXPECT_EQ(Updated(pooled).status.code, TransactionRecord::Offline);

    // The key's form, and the identifier of a third row.
    {
        LOCK2(cs_main, pwalletMain->cs_wallet);
        // A copy, so that the fixed receive time used for the key does not reach the wallet's
        // transaction.
        CWalletTx wtx = *pwalletMain->GetWalletTx(funding);
        wtx.nTimeReceived = 1500000000;
        TransactionRecord rec(funding, 0);
        rec.subIndex = 2;
        EXPECT_TRUE(rec.statusUpdateNeeded()) << "never updated";
        rec.updateStatus(wtx);
        // The fields are height, coinbase flag, receive time in ten digits and row number in
        // three. The subIndex of 2 becomes "002", and the identifier below ends in the same way.
        EXPECT_EQ(rec.status.sortKey, "2147483647-0-1500000000-002");
        EXPECT_EQ(rec.getTxID(), QString::fromStdString(funding.GetHex()) + "-002");
        EXPECT_FALSE(rec.statusUpdateNeeded());
        // A record remembers the count seen at its last update, so raising the global counter
        // makes it stale without a new block. The test does not lower the counter again; what
        // matters is the change, not the value.
        ++nCompleteTXLocks;
        EXPECT_TRUE(rec.statusUpdateNeeded()) << "a completed lock";
        rec.updateStatus(wtx);
        EXPECT_FALSE(rec.statusUpdateNeeded());
    }
    TransactionRecord rec = Updated(funding);
    ASSERT_TRUE(node->MineToWallet(1));
    // Taken only after mining is done, since the check compares the record with the current chain.
    LOCK(cs_main);
    EXPECT_TRUE(rec.statusUpdateNeeded()) << "a new block";
}

// A stake of our own: one generated row carrying the stake's result.
TEST_F(TransactionRecordOnNode, StakeOfTheChain)
{
    ASSERT_TRUE(node->MineToWallet(18)); // stake blocks need height 17
    ASSERT_TRUE(node->AddPeer(2));       // the staker waits for a peer
    // A fee in the pool pays the stake's reward.
    WalletTxBuilder b;
    CallTable("sendtoaddress", Array{AddressOf(b.Foreign()), 5.0});
    CWalletMinerView staker(*pwalletMain);
    CountedPeers peers;
    // StakeOnTip works with this global, so its value is kept and put back straight after the
    // call, before any ASSERT below could leave the test.
    const int nSavedSleep = nMinerSleep;
    CBlockIndex* pindexBefore = StakeOnTip(staker, peers);
    nMinerSleep = nSavedSleep;
    uint256 stake;
    {
        LOCK2(cs_main, pwalletMain->cs_wallet);
        // pindexBefore is the tip from before the staking. A different tip that is also proof of
        // stake shows that a block was added, and that it was a staked one.
        ASSERT_NE(pindexBest, pindexBefore);
        ASSERT_TRUE(pindexBest->IsProofOfStake());
        for (const auto& item : pwalletMain->mapWallet)
            if (item.second.IsCoinStake() && item.second.hashBlock == pindexBest->GetBlockHash())
                stake = item.first;
    }
    ASSERT_FALSE(stake.IsNull());
    const QList<TransactionRecord> rows = Rows(stake);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].kind, TransactionRecord::Generated);
    LOCK2(cs_main, pwalletMain->cs_wallet);
    const CWalletTx* wtx = pwalletMain->GetWalletTx(stake);
    CAmount nOwn = 0;
    // Watch-only outputs count too, to match the MINE_ALL filter of the debit below.
    for (const CTxOut& out : wtx->vout)
        if (IsMine(*pwalletMain, out.scriptPubKey) != MINE_NO)
            nOwn += out.nValue;
    // The same rule as in the built stake above, where 5010 TVR out less 5000 TVR in gave 10 TVR.
    EXPECT_EQ(rows[0].credit, nOwn - wtx->GetDebit(MINE_ALL)) << "immature: own outputs less the stake";
    EXPECT_GT(rows[0].credit, 0);
}
