#include "test/wallet/wallet_chain_fixture.h"

#include "test/lib/testutil.h"
#include "utilstrencodings.h"
#include "wallet.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

typedef WalletChainTest WalletTx;

// The lines of path once it holds at least nLines, waiting up to 20 s for
// the detached commands that write it.
std::vector<std::string> WaitForLines(const boost::filesystem::path& path, size_t nLines)
{
    std::vector<std::string> lines;
    for (int i = 0; i < 400; i++) {
        lines.clear();
        const std::string content = ReadFileContent(path);
        size_t nPos = 0, nEnd;
        while ((nEnd = content.find('\n', nPos)) != std::string::npos) {
            lines.push_back(content.substr(nPos, nEnd - nPos));
            nPos = nEnd + 1;
        }
        if (lines.size() >= nLines)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return lines;
}

// A transaction spending prevout (and an outpoint of its own, by nTag) to one
// output; not signed, for the spend index only.
CTransaction SpendingTx(const COutPoint& prevout, uint32_t nTag)
{
    CTransaction tx;
    tx.vin.push_back(CTxIn(prevout));
    tx.vin.push_back(CTxIn(COutPoint(uint256((uint64_t)nTag + 1000), 0)));
    tx.vout.push_back(CTxOut(COIN, TestKeyScript(1)));
    return tx;
}

} // namespace

// A payment to the wallet's key is recorded at pool admission, and its block
// link merged when the block connects; the first-insertion values stay.
TEST_F(WalletTx, PaymentFromPoolThenBlock)
{
    const boost::filesystem::path notified = dataDir.Path() / "notified.txt";
    mapArgs["-walletnotify"] = "echo %s %s >> " + notified.string();
    const CTransaction fund = Fund({10 * COIN, 10 * COIN});
    const int64_t nNow = chain.Tip()->nTime + 30;
    SetMockTime(nNow);

    const CTransaction pay = Spend({TestCoin{fund, 0}}, {CTxOut(9 * COIN, TestKeyScript(1))});
    const uint256 hash = pay.GetHash();
    ASSERT_TRUE(Admit(pay));
    const CWalletTx* pwtx = Record(hash);
    ASSERT_NE(pwtx, nullptr);
    EXPECT_EQ(vNotified, (std::vector<std::pair<uint256, ChangeType> >{{hash, CT_NEW}}));
    EXPECT_EQ(pwtx->nTimeReceived, (unsigned int)nNow);
    EXPECT_EQ(pwtx->nTimeSmart, (unsigned int)nNow);
    EXPECT_EQ(pwtx->nOrderPos, 0);
    EXPECT_TRUE(pwtx->hashBlock.IsNull());
    {
        LOCK(pwallet->cs_wallet);
        EXPECT_EQ(pwallet->nOrderPosNext, 1);
    }
    SetMockTime(nNow + 500);
    const std::pair<CBlock, CBlockIndex*> block = StakeBlock({pay}, TestCoin{fund, 1}, COIN);
    ASSERT_TRUE(Connect(block.first, block.second).ok);
    pwtx = Record(hash);
    EXPECT_EQ(pwtx->hashBlock, block.first.GetHash());
    EXPECT_EQ(pwtx->nIndex, 2); // after the coinbase and the coin stake
    EXPECT_FALSE(pwtx->vMerkleBranch.empty());
    EXPECT_EQ(vNotified.back(), std::make_pair(hash, CT_UPDATED));
    EXPECT_EQ(pwtx->nTimeReceived, (unsigned int)nNow);
    EXPECT_EQ(pwtx->nTimeSmart, (unsigned int)nNow);
    EXPECT_EQ(pwtx->nOrderPos, 0);
    {
        LOCK(pwallet->cs_wallet);
        EXPECT_EQ(pwallet->mapWallet.size(), 1u); // the coin stake pays another key
    }

    // Each notification ran the command, both "%s" replaced.
    const std::vector<std::string> lines = WaitForLines(notified, 2);
    ASSERT_EQ(lines.size(), 2u);
    for (const std::string& line : lines)
        EXPECT_EQ(line, hash.ToHexString() + " " + hash.ToHexString());
}

// Every "%s" of -walletnotify becomes the hash; a command without one runs as
// it stands.
TEST_F(WalletTx, WalletNotifyCommandForms)
{
    struct Case {
        const char* command;  // FILE: the output file
        const char* expected; // HASH: the hash
    };
    const Case cases[] = {
        {"echo %s%s >> FILE", "HASHHASH"},
        {"echo unchanged >> FILE", "unchanged"},
        {"echo '<%s>' >> FILE", "<HASH>"},
    };
    int nCase = 0;
    for (const Case& c : cases) {
        const boost::filesystem::path out = dataDir.Path() / strprintf("notify%d.txt", nCase);
        std::string strCommand = c.command;
        strCommand.replace(strCommand.find("FILE"), 4, out.string());
        mapArgs["-walletnotify"] = strCommand;
        CTransaction tx = SpendingTx(COutPoint(uint256(50), (uint32_t)nCase), nCase);
        ASSERT_TRUE(pwallet->AddToWallet(CWalletTx(pwallet.get(), tx)));
        std::string strExpected = c.expected;
        for (size_t nPos; (nPos = strExpected.find("HASH")) != std::string::npos;)
            strExpected.replace(nPos, 4, tx.GetHash().ToHexString());
        EXPECT_EQ(WaitForLines(out, 1), std::vector<std::string>{strExpected}) << c.command;
        nCase++;
    }
}

// A known transaction offered again unchanged writes nothing, but is still
// notified; a failed write is not.
TEST_F(WalletTx, UnchangedRecordIsNotifiedNotWritten)
{
    const CTransaction fund = Fund({10 * COIN});
    const CTransaction pay = Spend({TestCoin{fund, 0}}, {CTxOut(9 * COIN, TestKeyScript(1))});
    CWalletTx wtx(pwallet.get(), pay);
    ASSERT_TRUE(pwallet->AddToWallet(wtx));
    const unsigned int nUpdatesBefore = nWalletDBUpdated;
    ASSERT_TRUE(pwallet->AddToWallet(wtx));
    EXPECT_EQ(nWalletDBUpdated, nUpdatesBefore);
    EXPECT_EQ(vNotified.size(), 2u);
    EXPECT_EQ(vNotified.back().second, CT_UPDATED);

    // A wallet without a file cannot write the new record: false, nothing
    // notified, and nothing kept in memory, which would vanish at the next
    // start: not the record, its place in the order, nor its spend.
    CWallet scratch;
    bool fNotified = false;
    scratch.NotifyTransactionChanged.connect([&](CWallet*, const uint256&, ChangeType) { fNotified = true; });
    EXPECT_FALSE(scratch.AddToWallet(wtx));
    EXPECT_FALSE(fNotified);
    EXPECT_EQ(scratch.GetWalletTx(pay.GetHash()), nullptr);
    LOCK2(cs_main, scratch.cs_wallet);
    EXPECT_TRUE(scratch.wtxOrdered.empty());
    EXPECT_TRUE(scratch.mapTxSpends.empty());
}

// The merge takes the block link, fFromMe and newly set spent flags, never
// clears a flag, and keeps everything else of the stored record.
TEST_F(WalletTx, MergeOfAKnownRecord)
{
    const CTransaction fund = Fund({10 * COIN});
    CTransaction tx = Spend({TestCoin{fund, 0}}, {CTxOut(4 * COIN, TestKeyScript(1)), CTxOut(5 * COIN, TestKeyScript(1))});
    CWalletTx first(pwallet.get(), tx);
    first.mapValue["comment"] = "kept";
    first.vfSpent = {1, 0};
    ASSERT_TRUE(pwallet->AddToWallet(first));
    const unsigned int nReceived = Record(tx.GetHash())->nTimeReceived;

    CWalletTx second(pwallet.get(), tx);
    second.hashBlock = uint256(77);
    second.nIndex = 3;
    second.vMerkleBranch = {uint256(5)};
    second.fFromMe = true;
    second.vfSpent = {0, 1, 1}; // a third flag beyond the record's is ignored
    second.mapValue["comment"] = "ignored";
    second.nTimeReceived = 1;
    ASSERT_TRUE(pwallet->AddToWallet(second));

    const CWalletTx* pwtx = Record(tx.GetHash());
    EXPECT_EQ(pwtx->hashBlock, uint256(77));
    EXPECT_EQ(pwtx->nIndex, 3);
    EXPECT_EQ(pwtx->vMerkleBranch, std::vector<uint256>{uint256(5)});
    EXPECT_TRUE(pwtx->fFromMe);
    EXPECT_EQ(pwtx->vfSpent, (std::vector<char>{1, 1}));
    EXPECT_EQ(pwtx->mapValue.at("comment"), "kept");
    EXPECT_EQ(pwtx->nTimeReceived, nReceived);
    EXPECT_EQ(pwtx->nOrderPos, 0);

    // A null block link and nIndex -1 leave the link alone.
    CWalletTx third(pwallet.get(), tx);
    ASSERT_TRUE(pwallet->AddToWallet(third));
    EXPECT_EQ(Record(tx.GetHash())->hashBlock, uint256(77));
    EXPECT_EQ(Record(tx.GetHash())->nIndex, 3);
}

// The display time of a new record in a known block, against the newest
// earlier entry of the ordered list.
TEST_F(WalletTx, SmartTime)
{
    const unsigned int nNow = 1000000;
    struct Case {
        const char* name;
        std::vector<unsigned int> vEarlier; // smart times of earlier records, oldest first
        unsigned int nBlockTime;
        unsigned int nExpected;
    };
    const Case cases[] = {
        {"empty list, block before receipt", {}, 900000, 900000},
        {"empty list, block after receipt", {}, 1100000, nNow},
        {"entry 200 s later is the latest", {nNow + 200}, 1100000, nNow + 200},
        {"never before an entry 200 s later", {nNow + 200}, 900000, nNow + 200},
        {"entry 400 s later skipped for the one before", {999000, nNow + 400}, 900000, 999000},
        {"entry 400 s later only: block time", {nNow + 400}, 900000, 900000},
    };
    TestChain index;
    int nCase = 0;
    for (const Case& c : cases) {
        std::unique_ptr<CWallet> wallet = OpenWallet(strprintf("smart%d.dat", nCase));
        {
            LOCK(wallet->cs_wallet);
            for (size_t i = 0; i < c.vEarlier.size(); i++) {
                CWalletTx earlier(nullptr, SpendingTx(COutPoint(uint256(1), (uint32_t)i), nCase * 10 + i));
                earlier.nOrderPos = wallet->IncOrderPosNext();
                earlier.nTimeReceived = c.vEarlier[i] - 5;
                earlier.nTimeSmart = c.vEarlier[i];
                wallet->AddToWallet(earlier, true);
            }
        }
        CBlockIndex* pindex = index.Add(chain.Tip(), false, c.nBlockTime);
        CWalletTx wtx(nullptr, SpendingTx(COutPoint(uint256(2), 0), nCase * 10 + 9));
        wtx.hashBlock = pindex->GetBlockHash();
        SetMockTime(nNow);
        ASSERT_TRUE(wallet->AddToWallet(wtx)) << c.name;
        EXPECT_EQ(wallet->GetWalletTx(wtx.GetHash())->nTimeSmart, c.nExpected) << c.name;
        nCase++;
    }

    // A block the index does not know: the received time.
    CWalletTx wtx(nullptr, SpendingTx(COutPoint(uint256(3), 0), 99));
    wtx.hashBlock = uint256(12345);
    DebugLogMark mark;
    ASSERT_TRUE(pwallet->AddToWallet(wtx));
    EXPECT_EQ(Record(wtx.GetHash())->nTimeSmart, nNow);
    EXPECT_NE(mark.Since().find("AddToWallet() : found " + wtx.GetHash().ToString() + " in block " +
                                uint256(12345).ToString() + " not in index"),
              std::string::npos);
}

// Wallet transactions that spend one outpoint conflict, and share what the
// one ordered first says about them.
TEST_F(WalletTx, ConflictsShareTheEarliestTexts)
{
    const COutPoint shared(uint256(42), 1);
    CWalletTx first(nullptr, SpendingTx(shared, 1));
    first.mapValue["comment"] = "first";
    first.vOrderForm = {{"Message", "hi"}};
    first.fFromMe = true;
    first.strFromAccount = "savings";
    ASSERT_TRUE(pwallet->AddToWallet(first));
    SetMockTime(GetTime() + 1000);
    CWalletTx second(nullptr, SpendingTx(shared, 2));
    second.mapValue["comment"] = "second";
    ASSERT_TRUE(pwallet->AddToWallet(second));
    CWalletTx alone(nullptr, SpendingTx(COutPoint(uint256(43), 0), 3));
    ASSERT_TRUE(pwallet->AddToWallet(alone));

    const CWalletTx* pfirst = Record(first.GetHash());
    const CWalletTx* psecond = Record(second.GetHash());
    EXPECT_EQ(psecond->mapValue, pfirst->mapValue);
    EXPECT_EQ(psecond->vOrderForm, pfirst->vOrderForm);
    EXPECT_EQ(psecond->nTimeSmart, pfirst->nTimeSmart);
    EXPECT_TRUE(psecond->fFromMe);
    EXPECT_EQ(psecond->strFromAccount, "savings");
    EXPECT_NE(psecond->nTimeReceived, pfirst->nTimeReceived); // its own
    EXPECT_EQ(psecond->nOrderPos, 1);

    LOCK(pwallet->cs_wallet);
    const std::set<uint256> both = {first.GetHash(), second.GetHash()};
    EXPECT_EQ(pwallet->GetConflicts(first.GetHash()), both);
    EXPECT_EQ(pwallet->GetConflicts(second.GetHash()), both);
    EXPECT_EQ(psecond->GetConflicts(), std::set<uint256>{first.GetHash()});
    EXPECT_TRUE(pwallet->GetConflicts(alone.GetHash()).empty());
    EXPECT_TRUE(pwallet->GetConflicts(uint256(999)).empty());
}

// The spend index counts a spender only while it is in the chain or the pool.
TEST_F(WalletTx, SpendIndexCountsLiveSpendersOnly)
{
    const CTransaction fund = Fund({10 * COIN, 10 * COIN});
    const CTransaction pooled = Spend({TestCoin{fund, 0}}, {CTxOut(9 * COIN, TestKeyScript(1))});
    const CTransaction dropped = Spend({TestCoin{fund, 1}}, {CTxOut(9 * COIN, TestKeyScript(1))});
    ASSERT_TRUE(Admit(pooled));
    ASSERT_TRUE(pwallet->AddToWallet(CWalletTx(pwallet.get(), dropped))); // never admitted: depth -1

    LOCK2(cs_main, pwallet->cs_wallet);
    EXPECT_TRUE(pwallet->IsSpent(fund.GetHash(), 0));
    EXPECT_FALSE(pwallet->IsSpent(fund.GetHash(), 1));
    EXPECT_FALSE(pwallet->IsSpent(pooled.GetHash(), 0));

    // A coinbase spends nothing.
    const TestCoin coinbase = chain.CoinbaseCoin(chain.Tip());
    const size_t nEntries = pwallet->mapTxSpends.size();
    ASSERT_TRUE(pwallet->AddToWallet(CWalletTx(pwallet.get(), coinbase.tx)));
    EXPECT_EQ(pwallet->mapTxSpends.size(), nEntries);
    EXPECT_TRUE(pwallet->GetConflicts(coinbase.tx.GetHash()).empty());
}

// The record's own flags: out-of-range outputs throw, marking resizes, and
// only the available credit is forgotten.
TEST_F(WalletTx, SpentFlagsOfTheRecord)
{
    CTransaction tx = SpendingTx(COutPoint(uint256(1), 0), 1);
    tx.vout.push_back(CTxOut(2 * COIN, TestKeyScript(2)));
    CWalletTx wtx(pwallet.get(), tx);
    EXPECT_FALSE(wtx.IsSpent(1));
    wtx.fAvailableCreditCached = wtx.fCreditCached = true;
    wtx.MarkSpent(1);
    EXPECT_EQ(wtx.vfSpent, (std::vector<char>{0, 1}));
    EXPECT_TRUE(wtx.IsSpent(1));
    EXPECT_FALSE(wtx.fAvailableCreditCached);
    EXPECT_TRUE(wtx.fCreditCached);
    wtx.fAvailableCreditCached = true;
    wtx.MarkSpent(1); // already set: the cache stays
    EXPECT_TRUE(wtx.fAvailableCreditCached);
    wtx.MarkUnspent(1);
    EXPECT_FALSE(wtx.IsSpent(1));
    EXPECT_FALSE(wtx.fAvailableCreditCached);

    ExpectRuntimeErrors({
        {"CWalletTx::IsSpent() : nOut out of range", [&] { wtx.IsSpent(2); }},
        {"CWalletTx::MarkSpent() : nOut out of range", [&] { wtx.MarkSpent(2); }},
        {"CWalletTx::MarkUnspent() : nOut out of range", [&] { wtx.MarkUnspent(2); }},
    });

    // Copies carry the caches and the wallet; MarkDirty clears every flag.
    wtx.fChangeCached = true;
    wtx.nChangeCached = 7;
    CWalletTx copy = wtx;
    EXPECT_EQ(copy.pwallet, pwallet.get());
    EXPECT_TRUE(copy.fChangeCached);
    EXPECT_EQ(copy.nChangeCached, 7);
    copy.MarkDirty();
    EXPECT_FALSE(copy.fChangeCached || copy.fCreditCached || copy.fDebitCached || copy.fAvailableCreditCached);
}
