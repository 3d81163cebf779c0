#include "test/wallet/wallet_chain_fixture.h"

#include "chainstate.h"
#include "db.h"
#include "test/lib/net/testpeer.h"
#include "test/lib/testutil.h"
#include "txdb-leveldb.h"
#include "txlockstate.h"
#include "utiltime.h"
#include "wallet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

class WalletSync : public WalletChainTest
{
protected:
    // r pays key 1 twice (4 and 3 TVR) in a block; s spends r's first output
    // to key 3 in the next.
    void SpendInChain(CTransaction& r, CTransaction& s)
    {
        r = FundingTx({CTxOut(4 * COIN, TestKeyScript(1)), CTxOut(3 * COIN, TestKeyScript(1))}, chain.Tip()->nTime);
        chain.AddBlock({r});
        s = Spend({TestCoin{r, 0}}, {CTxOut(3 * COIN, TestKeyScript(3))});
        chain.AddBlock({s});
    }
};

std::set<uint256> Hashes(const CWallet& wallet)
{
    LOCK(wallet.cs_wallet);
    std::set<uint256> hashes;
    for (const auto& item : wallet.mapWallet)
        hashes.insert(item.first);
    return hashes;
}

// Times the database environment flushed its log to disk: what each writer
// waits for.
uint32_t LogFlushes()
{
    DB_LOG_STAT* pstat = nullptr;
    EXPECT_EQ(bitdb.Env().log_stat(&pstat, 0), 0);
    const uint32_t n = pstat ? pstat->st_scount : 0;
    free(pstat);
    return n;
}

bool Contains(const std::string& log, const std::string& text)
{
    return log.find(text) != std::string::npos;
}

} // namespace

// Only a new transaction that pays the wallet enough in one output, or spends
// its coins, is taken; a known one only with fUpdate.
TEST_F(WalletSync, WhatTheWalletTakes)
{
    const CTransaction fund = Fund({10 * COIN});
    const CTransaction mine = FundingTx({CTxOut(4 * COIN, TestKeyScript(1))}, chain.Tip()->nTime, 1);
    const CTransaction spendsMine = Spend({TestCoin{mine, 0}}, {CTxOut(3 * COIN, TestKeyScript(3))});
    const CTransaction foreign = Spend({TestCoin{fund, 0}}, {CTxOut(9 * COIN, TestKeyScript(3))});
    const CTransaction small = FundingTx({CTxOut(COIN - 1, TestKeyScript(1)), CTxOut(5 * COIN, TestKeyScript(3))},
                                         chain.Tip()->nTime, 2);
    const CTransaction enough = FundingTx({CTxOut(COIN, TestKeyScript(1))}, chain.Tip()->nTime, 3);

    nMinimumInputValue = COIN;
    struct Case {
        const char* name;
        const CTransaction& tx;
        bool fUpdate;
        bool fTaken;
    };
    const Case cases[] = {
        {"pays the wallet", mine, false, true},
        {"known, without update", mine, false, false},
        {"known, with update", mine, true, true},
        {"spends the wallet's coin", spendsMine, false, true},
        {"neither", foreign, false, false},
        {"pays less than -mininput", small, false, false},
        {"pays -mininput", enough, false, true},
    };
    for (const Case& c : cases) {
        const size_t nNotified = vNotified.size();
        LOCK(cs_main);
        EXPECT_EQ(pwallet->AddToWalletIfInvolvingMe(c.tx, nullptr, c.fUpdate), c.fTaken) << c.name;
        EXPECT_EQ(vNotified.size(), nNotified + (c.fTaken ? 1 : 0)) << c.name;
        EXPECT_EQ(Record(c.tx.GetHash()) != nullptr, c.fTaken || c.tx == mine) << c.name;
    }
    nMinimumInputValue = 0;
}

// A fresh wallet with the same key finds the same records from genesis; with
// a first-key time the scan starts 7200 s before it.
TEST_F(WalletSync, RescanFindsTheSameRecords)
{
    std::vector<CBlockIndex*> vBlocks;
    std::vector<uint256> vPaid;
    for (uint32_t i = 0; i < 4; i++) {
        const CTransaction pay = FundingTx({CTxOut((i + 1) * COIN, TestKeyScript(1))}, chain.Tip()->nTime, i);
        vBlocks.push_back(chain.AddBlock({pay}));
        vPaid.push_back(pay.GetHash());
        chain.AddBlocks(80); // 7200 s apart
    }
    EXPECT_EQ(pwallet->ScanForWalletTransactions(chain.Genesis()), 4);
    EXPECT_EQ(Hashes(*pwallet), std::set<uint256>(vPaid.begin(), vPaid.end()));
    EXPECT_EQ(pwallet->ScanForWalletTransactions(chain.Genesis()), 0); // known, no update

    std::unique_ptr<CWallet> fresh = OpenWallet("fresh.dat");
    AddTestKey(*fresh, 1);
    EXPECT_EQ(fresh->ScanForWalletTransactions(chain.Genesis()), 4);
    EXPECT_EQ(Hashes(*fresh), Hashes(*pwallet));
    for (const uint256& hash : vPaid)
        EXPECT_EQ(fresh->GetWalletTx(hash)->hashBlock, Record(hash)->hashBlock);

    // The key is T; blocks before T - 7200 are not read.
    std::unique_ptr<CWallet> late = OpenWallet("late.dat");
    AddTestKey(*late, 1);
    {
        LOCK(late->cs_wallet);
        late->nTimeFirstKey = vBlocks[2]->nTime + 7200;
    }
    EXPECT_EQ(late->ScanForWalletTransactions(chain.Genesis()), 2);
    EXPECT_EQ(Hashes(*late), (std::set<uint256>{vPaid[2], vPaid[3]}));
    {
        LOCK(late->cs_wallet);
        late->nTimeFirstKey = chain.Tip()->nTime + 7201; // after every block
    }
    EXPECT_EQ(late->ScanForWalletTransactions(chain.Genesis()), 0);
}

// Spent flags against the index: a flag the index does not back is a lost
// coin, a spend the flags miss a spent coin.
TEST_F(WalletSync, FixSpentCoinsReportsAndRepairs)
{
    CTransaction r, s;
    SpendInChain(r, s);
    EXPECT_EQ(pwallet->ScanForWalletTransactions(chain.Genesis()), 2);
    {
        LOCK(pwallet->cs_wallet);
        pwallet->mapWallet.at(r.GetHash()).MarkSpent(1);
    }

    int nMismatch = -1;
    CAmount nAmount = -1;
    struct Case {
        bool fCheckOnly;
        int nMismatch;
        CAmount nAmount;
        const char* mode;
        std::vector<char> vfSpentAfter;
    };
    const Case cases[] = {
        {true, 2, 7 * COIN, "repair not attempted", {0, 1}},
        {false, 2, 7 * COIN, "repairing", {1, 0}},
        {false, 0, 0, "", {1, 0}},
    };
    for (const Case& c : cases) {
        DebugLogMark mark;
        pwallet->FixSpentCoins(nMismatch, nAmount, c.fCheckOnly);
        EXPECT_EQ(nMismatch, c.nMismatch) << c.fCheckOnly;
        EXPECT_EQ(nAmount, c.nAmount) << c.fCheckOnly;
        EXPECT_EQ(Record(r.GetHash())->vfSpent, c.vfSpentAfter) << c.fCheckOnly;
        if (c.nMismatch) {
            const std::string log = mark.Since();
            EXPECT_TRUE(Contains(log, strprintf("FixSpentCoins found spent coin 4.00 TVR %s[0], %s\n",
                                                r.GetHash().ToString().c_str(), c.mode)))
                << log;
            EXPECT_TRUE(Contains(log, strprintf("FixSpentCoins found lost coin 3.00 TVR %s[1], %s\n",
                                                r.GetHash().ToString().c_str(), c.mode)))
                << log;
        }
    }
    // The repair was written.
    std::unique_ptr<CWallet> reloaded = OpenWallet(WALLET_FILE);
    EXPECT_EQ(reloaded->GetWalletTx(r.GetHash())->vfSpent, (std::vector<char>{1, 0}));
}

// A coin that the wallet's own payment in the pool spends is spent, though
// the index does not show it yet; once nothing of ours spends it, it is lost.
TEST_F(WalletSync, FixSpentCoinsLeavesCoinsOfPendingPayments)
{
    const CTransaction r =
        FundingTx({CTxOut(4 * COIN, TestKeyScript(1)), CTxOut(3 * COIN, TestKeyScript(1))}, chain.Tip()->nTime);
    chain.AddBlock({r});
    EXPECT_EQ(pwallet->ScanForWalletTransactions(chain.Genesis()), 1);
    const CTransaction pay = Spend({TestCoin{r, 1}}, {CTxOut(2 * COIN, TestKeyScript(3))});
    ASSERT_TRUE(Admit(pay));
    ASSERT_NE(Record(pay.GetHash()), nullptr);
    {
        LOCK(pwallet->cs_wallet);
        pwallet->mapWallet.at(r.GetHash()).MarkSpent(1); // as the payment's commit does
    }

    struct Case {
        const char* name;
        bool fInPool;
        int nMismatch;
        std::vector<char> vfSpentAfter;
    };
    const Case cases[] = {
        {"the payment waits in the pool", true, 0, {0, 1}},
        {"the payment left the pool", false, 1, {0, 0}},
    };
    for (const Case& c : cases) {
        if (!c.fInPool)
            mempool.remove(pay);
        int nMismatch = -1;
        CAmount nAmount = -1;
        pwallet->FixSpentCoins(nMismatch, nAmount, false);
        EXPECT_EQ(nMismatch, c.nMismatch) << c.name;
        EXPECT_EQ(nAmount, c.nMismatch * 3 * COIN) << c.name;
        EXPECT_EQ(Record(r.GetHash())->vfSpent, c.vfSpentAfter) << c.name;
    }
}

// Start-up's re-check marks what the index shows spent, and offers records in
// no block and not in the pool to the pool again.
TEST_F(WalletSync, ReacceptMarksSpentAndReoffers)
{
    CTransaction r, s;
    SpendInChain(r, s);
    {
        LOCK(cs_main);
        EXPECT_TRUE(pwallet->AddToWalletIfInvolvingMe(r, &chain.Block(chain.Tip()->pprev), false));
    }
    const CTransaction u = Spend({TestCoin{r, 1}}, {CTxOut(3 * COIN - CENT, TestKeyScript(1))});
    ASSERT_TRUE(pwallet->AddToWallet(CWalletTx(pwallet.get(), u)));
    EXPECT_FALSE(mempool.contains(u.GetHash()));

    DebugLogMark mark;
    pwallet->ReacceptWalletTransactions();
    EXPECT_EQ(Record(r.GetHash())->vfSpent, (std::vector<char>{1, 0}));
    EXPECT_TRUE(mempool.contains(u.GetHash())) << mark.Since();
    EXPECT_TRUE(Contains(mark.Since(), "ReacceptWalletTransactions found spent coin 7.00 TVR " + r.GetHash().ToString()))
        << mark.Since();
    // The rescan that followed found the spender the wallet had not seen.
    ASSERT_NE(Record(s.GetHash()), nullptr);
    EXPECT_EQ(Record(s.GetHash())->hashBlock, chain.Tip()->GetBlockHash());
    std::unique_ptr<CWallet> reloaded = OpenWallet(WALLET_FILE);
    EXPECT_EQ(reloaded->GetWalletTx(r.GetHash())->vfSpent, (std::vector<char>{1, 0}));
}

// The re-check after a rescan writes every coin it finds spent through one
// handle: a handle per record closed with a checkpoint, and so a flush of the
// database log, for each, which on a busy disk took seconds per thousand. It
// reads the chain again only for spenders the wallet does not hold in the
// chain: after an import's rescan it holds them all. Every scan meets the
// chain's ephemeral-key output, which the stealth counter counts.
TEST_F(WalletSync, ReacceptWritesWhatItFindsInOneBatch)
{
    const int COINS = 20;
    for (bool fSpendersKnown : {false, true}) {
        std::unique_ptr<CWallet> wallet = OpenWallet(fSpendersKnown ? "known.dat" : "unknown.dat");
        AddTestKey(*wallet, 1);
        std::vector<CTransaction> vFunds, vSpends;
        for (int i = 0; i < COINS; i++)
            vFunds.push_back(FundingTx({CTxOut(2 * COIN, TestKeyScript(1))}, chain.Tip()->nTime,
                                       (uint32_t)(100 + 100 * fSpendersKnown + i)));
        CBlockIndex* pindexFunds = chain.AddBlock(vFunds);
        for (const CTransaction& fund : vFunds)
            vSpends.push_back(Spend({TestCoin{fund, 0}}, {CTxOut(COIN, TestKeyScript(3))}));
        std::vector<CTransaction> vtx = vSpends;
        vtx.push_back(FundingTx({CTxOut(COIN, TestKeyScript(3)),
                                 CTxOut(0, CScript() << OP_RETURN << std::vector<unsigned char>(33, 0x02))},
                                chain.Tip()->nTime, (uint32_t)(300 + fSpendersKnown)));
        CBlockIndex* pindexSpends = chain.AddBlock(vtx);
        {
            LOCK(cs_main);
            for (const CTransaction& fund : vFunds)
                ASSERT_TRUE(wallet->AddToWalletIfInvolvingMe(fund, &chain.Block(pindexFunds), false));
            if (fSpendersKnown)
                for (const CTransaction& spend : vSpends)
                    ASSERT_TRUE(wallet->AddToWalletIfInvolvingMe(spend, &chain.Block(pindexSpends), false));
        }

        const uint32_t nFlushes = LogFlushes();
        wallet->ReacceptWalletTransactions();
        EXPECT_LE(LogFlushes() - nFlushes, 2u) << fSpendersKnown;
        {
            LOCK(wallet->cs_wallet);
            EXPECT_EQ(wallet->nStealth, fSpendersKnown ? 0u : 1u) << fSpendersKnown;
        }
        // All of it reached the file.
        wallet.reset();
        wallet = OpenWallet(fSpendersKnown ? "known.dat" : "unknown.dat");
        for (int i = 0; i < COINS; i++) {
            EXPECT_EQ(wallet->GetWalletTx(vFunds[i].GetHash())->vfSpent, std::vector<char>{1}) << i;
            EXPECT_NE(wallet->GetWalletTx(vSpends[i].GetHash()), nullptr) << i;
        }
    }
}

// The first unforced resend only schedules; later ones wait for a new block
// and send only what that block had 300 s to include.
TEST_F(WalletSync, ResendFollowsBlocksAndTheClock)
{
    const CTransaction fund = Fund({10 * COIN});
    const CTransaction pay = Spend({TestCoin{fund, 0}}, {CTxOut(9 * COIN, TestKeyScript(1))});
    const int64_t t0 = chain.Tip()->nTime + 100;
    SetMockTime(t0);
    ASSERT_TRUE(Admit(pay));
    const std::string strRelayed = "Relaying wtx " + pay.GetHash().ToString();
    int64_t nSavedBestReceived;
    {
        LOCK(cs_main);
        nSavedBestReceived = nTimeBestReceived;
    }
    nNextResendTime = nLastResendTime = 0;

    struct Step {
        const char* name;
        bool fFirst;         // at t0; else just past the next resend time
        int64_t nBestReceived; // relative to t0; -1: a block now, at least 301 s after receipt
        bool fForce;
        bool fResent;  // "ResendWalletTransactions()" logged
        bool fRelayed; // the payment announced
    };
    const Step steps[] = {
        {"first call schedules only", true, 0, false, false, false},
        {"block 200 s after receipt: too soon to resend it", false, 200, false, true, false},
        {"no block since the last resend", false, 0, false, false, false},
        {"a new block 301 s or more after receipt", false, -1, false, true, true},
        {"forced", false, 0, true, true, true},
    };
    for (const Step& s : steps) {
        const int64_t nNow = s.fFirst ? t0 : nNextResendTime + 1;
        SetMockTime(nNow);
        {
            LOCK(cs_main);
            nTimeBestReceived = s.nBestReceived == -1 ? std::max(nNow, t0 + 301) : t0 + s.nBestReceived;
        }
        const int64_t nNextBefore = nNextResendTime, nLastBefore = nLastResendTime;
        DebugLogMark mark;
        pwallet->ResendWalletTransactions(s.fForce);
        const std::string log = mark.Since();
        EXPECT_EQ(Contains(log, "ResendWalletTransactions()\n"), s.fResent) << s.name << "\n" << log;
        EXPECT_EQ(Contains(log, strRelayed), s.fRelayed) << s.name << "\n" << log;
        if (s.fForce) {
            EXPECT_EQ(nNextResendTime, nNextBefore) << s.name;
            EXPECT_EQ(nLastResendTime, nLastBefore) << s.name;
        } else {
            EXPECT_GE(nNextResendTime, nNow) << s.name;
            EXPECT_LT(nNextResendTime, nNow + 1800) << s.name;
        }
    }
    // Before the scheduled time nothing happens.
    SetMockTime(nNextResendTime - 1);
    const int64_t nNext = nNextResendTime;
    DebugLogMark mark;
    pwallet->ResendWalletTransactions(false);
    EXPECT_EQ(nNextResendTime, nNext);
    EXPECT_FALSE(Contains(mark.Since(), "ResendWalletTransactions()"));

    {
        LOCK(cs_main);
        nTimeBestReceived = nSavedBestReceived;
    }
    nNextResendTime = nLastResendTime = 0;
}

// Disconnecting the wallet's own coin stake gives the staked coin back, in
// memory and in the file; connecting it notifies the new record.
TEST_F(WalletSync, DisconnectedOwnCoinStakeUnspendsItsCoins)
{
    AddTestKey(*pwallet, 0);
    const CTransaction fund = Fund({10 * COIN});
    pwallet->ScanForWalletTransactions(chain.Tip());
    ASSERT_NE(Record(fund.GetHash()), nullptr);
    const std::pair<CBlock, CBlockIndex*> block = StakeBlock({}, TestCoin{fund, 0}, 0);
    const CTransaction& coinstake = block.first.vtx[1];
    ASSERT_TRUE(Connect(block.first, block.second).ok);
    ASSERT_NE(Record(coinstake.GetHash()), nullptr);
    {
        // What the staking commit does with the coins it stakes.
        LOCK(pwallet->cs_wallet);
        CWalletTx& staked = pwallet->mapWallet.at(fund.GetHash());
        staked.MarkSpent(0);
        ASSERT_TRUE(staked.WriteToDisk());
    }

    ASSERT_TRUE(Disconnect(block.first, block.second));
    EXPECT_EQ(Record(fund.GetHash())->vfSpent, std::vector<char>{0});
    EXPECT_NE(Record(coinstake.GetHash()), nullptr); // nothing is removed
    std::unique_ptr<CWallet> reloaded = OpenWallet(WALLET_FILE);
    EXPECT_EQ(reloaded->GetWalletTx(fund.GetHash())->vfSpent, std::vector<char>{0});

    // Someone else's coin stake leaves the wallet's flags alone.
    LOCK(pwallet->cs_wallet);
    pwallet->mapWallet.at(fund.GetHash()).MarkSpent(0);
    CTransaction other = coinstake;
    other.vin[0].prevout = COutPoint(uint256(31), 1);
    pwallet->DisableTransaction(other);
    EXPECT_EQ(Record(fund.GetHash())->vfSpent, std::vector<char>{1});
}

// The unconfirmed ancestry of a payment, oldest first, followed until a
// transaction with 3 confirmations.
TEST_F(WalletSync, SupportingTransactions)
{
    const CTransaction greatGrandparent = Fund({10 * COIN});
    const CTransaction grandparent = Spend({TestCoin{greatGrandparent, 0}}, {CTxOut(9 * COIN, TestKeyScript(1))});
    chain.AddBlock({grandparent});
    pwallet->ScanForWalletTransactions(chain.Genesis());
    const CTransaction parent = Spend({TestCoin{grandparent, 0}}, {CTxOut(8 * COIN, TestKeyScript(1))});
    DebugLogMark admitMark;
    ASSERT_TRUE(Admit(parent)) << admitMark.Since();
    CWalletTx child(pwallet.get(), Spend({TestCoin{parent, 0}}, {CTxOut(7 * COIN, TestKeyScript(3))}));

    struct Case {
        int nGrandparentDepth;
        std::vector<uint256> vExpected;
    };
    const Case cases[] = {
        {1, {greatGrandparent.GetHash(), grandparent.GetHash(), parent.GetHash()}},
        {2, {greatGrandparent.GetHash(), grandparent.GetHash(), parent.GetHash()}},
        {3, {grandparent.GetHash(), parent.GetHash()}},
    };
    for (const Case& c : cases) {
        LOCK(cs_main);
        CBlockIndex* pindexGrandparent = mapBlockIndex.at(Record(grandparent.GetHash())->hashBlock);
        const int nDepth = chain.Tip()->nHeight - pindexGrandparent->nHeight + 1;
        ASSERT_LE(nDepth, c.nGrandparentDepth);
        if (nDepth < c.nGrandparentDepth) {
            chain.AddBlocks(c.nGrandparentDepth - nDepth);
            ASSERT_TRUE(mempool.contains(parent.GetHash()));
        }
        CTxDB txdb("r");
        child.AddSupportingTransactions(txdb);
        std::vector<uint256> vHashes;
        for (const CMerkleTx& tx : child.vtxPrev)
            vHashes.push_back(tx.GetHash());
        EXPECT_EQ(vHashes, c.vExpected) << c.nGrandparentDepth;
    }
}

// What the chain tells a wallet besides transactions.
TEST_F(WalletSync, OtherNotifications)
{
    const CTransaction fund = Fund({10 * COIN});
    const CTransaction pay = Spend({TestCoin{fund, 0}}, {CTxOut(9 * COIN, TestKeyScript(1))});
    ASSERT_TRUE(Admit(pay));
    vNotified.clear();
    walletSignals.UpdatedTransaction(pay.GetHash());
    walletSignals.UpdatedTransaction(fund.GetHash());
    EXPECT_EQ(vNotified, (std::vector<std::pair<uint256, ChangeType> >{{pay.GetHash(), CT_UPDATED}}));
    EXPECT_TRUE(pwallet->UpdatedTransaction(pay.GetHash()));
    EXPECT_FALSE(pwallet->UpdatedTransaction(fund.GetHash()));

    {
        LOCK(pwallet->cs_wallet);
        pwallet->mapRequestCount[pay.GetHash()] = 0;
    }
    walletSignals.IncRequestCount(pay.GetHash());
    walletSignals.IncRequestCount(fund.GetHash());
    {
        LOCK(pwallet->cs_wallet);
        EXPECT_EQ(pwallet->mapRequestCount.at(pay.GetHash()), 1);
        EXPECT_EQ(pwallet->mapRequestCount.count(fund.GetHash()), 0u);
    }

    CBlockLocator locator;
    {
        LOCK(cs_main);
        locator = CBlockLocator(chain.Tip());
    }
    walletSignals.SetBestChain(locator);
    CBlockLocator stored;
    EXPECT_TRUE(CWalletDB(WALLET_FILE).ReadBestBlock(stored));
    EXPECT_EQ(stored.vHave, locator.vHave);
}

// Erasing a record also drops its place in the ordered list and its "tx"
// record; a wallet without a file erases nothing.
TEST_F(WalletSync, EraseLeavesNoPointerBehind)
{
    const CTransaction fund = Fund({10 * COIN});
    const CTransaction a = Spend({TestCoin{fund, 0}}, {CTxOut(9 * COIN, TestKeyScript(1))});
    const CTransaction b = FundingTx({CTxOut(COIN, TestKeyScript(1))}, chain.Tip()->nTime, 5);
    ASSERT_TRUE(pwallet->AddToWallet(CWalletTx(pwallet.get(), a)));
    ASSERT_TRUE(pwallet->AddToWallet(CWalletTx(pwallet.get(), b)));

    walletSignals.EraseFromWallet(a.GetHash());
    walletSignals.EraseFromWallet(uint256(404)); // unknown: nothing
    {
        LOCK(pwallet->cs_wallet);
        EXPECT_EQ(pwallet->mapWallet.count(a.GetHash()), 0u);
        ASSERT_EQ(pwallet->wtxOrdered.size(), 1u);
        EXPECT_EQ(pwallet->wtxOrdered.begin()->second.first, &pwallet->mapWallet.at(b.GetHash()));
        EXPECT_EQ(pwallet->mapTxSpends.count(a.vin[0].prevout), 1u); // the index keeps its entries
    }
    std::unique_ptr<CWallet> reloaded = OpenWallet(WALLET_FILE);
    EXPECT_EQ(Hashes(*reloaded), std::set<uint256>{b.GetHash()});

    CWallet scratch;
    {
        LOCK(scratch.cs_wallet);
        scratch.AddToWallet(CWalletTx(nullptr, b), true);
    }
    scratch.EraseFromWallet(b.GetHash());
    EXPECT_NE(scratch.GetWalletTx(b.GetHash()), nullptr);
}

// A new wallet on the same file has the same records, positions, times and
// spent flags.
TEST_F(WalletSync, ReloadKeepsRecords)
{
    const CTransaction fund = Fund({10 * COIN});
    const CTransaction r =
        FundingTx({CTxOut(4 * COIN, TestKeyScript(1)), CTxOut(3 * COIN, TestKeyScript(1))}, chain.Tip()->nTime, 7);
    chain.AddBlock({r});
    pwallet->ScanForWalletTransactions(chain.Genesis());
    const CTransaction pay = Spend({TestCoin{fund, 0}}, {CTxOut(9 * COIN, TestKeyScript(1))});
    ASSERT_TRUE(Admit(pay));
    {
        LOCK(pwallet->cs_wallet);
        CWalletTx& wtx = pwallet->mapWallet.at(r.GetHash());
        wtx.MarkSpent(1);
        wtx.mapValue["comment"] = "kept";
        ASSERT_TRUE(wtx.WriteToDisk());
    }

    std::unique_ptr<CWallet> reloaded = OpenWallet(WALLET_FILE);
    LOCK2(pwallet->cs_wallet, reloaded->cs_wallet);
    ASSERT_EQ(Hashes(*reloaded), Hashes(*pwallet));
    for (const auto& item : pwallet->mapWallet) {
        const CWalletTx& a = item.second;
        const CWalletTx& b = reloaded->mapWallet.at(item.first);
        EXPECT_EQ(b.nOrderPos, a.nOrderPos);
        EXPECT_EQ(b.vfSpent, a.vfSpent);
        EXPECT_EQ(b.nTimeReceived, a.nTimeReceived);
        EXPECT_EQ(b.nTimeSmart, a.nTimeSmart);
        EXPECT_EQ(b.mapValue, a.mapValue);
        EXPECT_EQ(b.hashBlock, a.hashBlock);
        EXPECT_EQ(b.pwallet, reloaded.get());
    }
    EXPECT_EQ(reloaded->nOrderPosNext, pwallet->nOrderPosNext);
    EXPECT_EQ(reloaded->wtxOrdered.size(), pwallet->wtxOrdered.size());
    EXPECT_EQ(reloaded->mapWallet.at(r.GetHash()).vfSpent, (std::vector<char>{0, 1}));
}

// Only what waits in the pool, in no block, is relayed: announced by
// inventory, or with "txlreq" pushed whole as the node's own lock request.
TEST_F(WalletSync, RelayOnlyFromThePool)
{
    TestPeer peer("10.4.4.4:1");
    peer.List();
    peer.CompleteHandshake();
    const CTransaction fund = Fund({10 * COIN, 10 * COIN});
    const CTransaction pooled = Spend({TestCoin{fund, 0}}, {CTxOut(9 * COIN, TestKeyScript(1))});
    const CTransaction outside = Spend({TestCoin{fund, 1}}, {CTxOut(9 * COIN, TestKeyScript(1))});
    ASSERT_TRUE(Admit(pooled));
    struct Case {
        const char* name;
        CTransaction tx;
        bool fInBlock;
        std::string strCommand;
        std::string strLogged; // "" for nothing relayed
    };
    const std::string strHash = pooled.GetHash().ToString();
    const Case cases[] = {
        {"in the pool", pooled, false, "tx", "Relaying wtx " + strHash},
        {"in the pool, lock request", pooled, false, "txlreq", "Relaying txlreq " + strHash},
        {"neither pool nor block", outside, false, "tx", ""},
        {"in a block", fund, true, "tx", ""},
        {"coinbase", chain.CoinbaseCoin(chain.Tip()).tx, false, "tx", ""},
        {"coin stake", chain.CoinstakeCoin(chain.Tip()).tx, false, "txlreq", ""},
    };
    for (const Case& c : cases) {
        CWalletTx wtx(pwallet.get(), c.tx);
        LOCK(cs_main);
        if (c.fInBlock)
            wtx.SetMerkleBranch(&chain.Block(chain.Tip()));
        DebugLogMark mark;
        wtx.RelayWalletTransaction(c.strCommand);
        const std::string log = mark.Since();
        EXPECT_EQ(Contains(log, "Relaying"), !c.strLogged.empty()) << c.name << "\n" << log;
        if (!c.strLogged.empty())
            EXPECT_TRUE(Contains(log, c.strLogged + "\n")) << c.name << "\n" << log;

        std::vector<CInv> vOutbox;
        {
            LOCK(peer->cs_invOutbox);
            vOutbox.swap(peer->vInvOutbox);
        }
        const std::vector<TestMessage> got = peer.Received();
        const bool fAnnounced = !c.strLogged.empty() && c.strCommand == "tx";
        const bool fLockRequest = !c.strLogged.empty() && c.strCommand == "txlreq";
        EXPECT_EQ(vOutbox, fAnnounced ? std::vector<CInv>{CInv(INV_TX, c.tx.GetHash())} : std::vector<CInv>())
            << c.name;
        ASSERT_EQ(got.size(), fLockRequest ? 1u : 0u) << c.name;
        if (fLockRequest) {
            EXPECT_EQ(got[0].command, "txlreq");
            EXPECT_EQ(got[0].payload, MessagePayload(c.tx));
        }
    }
    LOCK(cs_txlocks);
    EXPECT_EQ(mapTxLockReq.count(pooled.GetHash()), 1u);
    EXPECT_EQ(mapTxLockReq.count(outside.GetHash()), 0u);
    mapTxLockReq.clear();
}
