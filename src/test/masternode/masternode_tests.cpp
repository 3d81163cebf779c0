// The masternode record: the block hash below a height and its cache, the
// score, the liveness and collateral test, copies and status words.

#include "masternode.h"

#include "chainstate.h"
#include "sync.h"
#include "timedata.h"
#include "utilstrencodings.h"
#include "utiltime.h"

#include "test/lib/chain/chainbuilder.h"
#include "test/lib/chain/testchain.h"
#include "test/lib/lockholder.h"
#include "test/lib/python_child.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A record whose collateral the test chain holds at vin.
CMasternode RecordFor(const CTxIn& vin)
{
    // The signature is left empty, as these tests call Check on the record directly and do not
    // announce it.
    CMasternode mn(CService("203.0.113.5", 31953), vin, TestKey(0).GetPubKey(), std::vector<unsigned char>(),
                   GetAdjustedTime(), TestKey(1).GetPubKey(), MIN_MASTERNODE_PROTOCOL_VERSION, CScript(), 0);
    // A new record has lastSeen 0, which Check takes as never seen and marks for removal, so it
    // needs this refresh first.
    mn.UpdateLastSeen();
    return mn;
}

// A positive height h asks for the block at h - 1, 0 stands for the best height, and a negative
// one answers the best block itself. The answers are cached, so the test switches chains back and
// forth to show that no stale hash survives.
TEST(BlockHash, HeightsAtBestHeight100AndAfterAReorganisation)
{
    // The cache outlives a single test, so answers from an earlier chain are dropped first.
    ForgetBlockHashes();
    TestChain chain;
    CBlockIndex* ptip = chain.Build(100);
    // Heights 0 to 100 make 101 entries; the loop fills them from the tip down, so vOld[h] is the
    // block at height h.
    std::vector<CBlockIndex*> vOld(101);
    for (CBlockIndex* p = ptip; p; p = p->pprev)
        vOld[p->nHeight] = p;

    struct Case {
        int nHeight;
        int nBlock; // -1: no answer
    };
    // With the best block at 100: 101 gives block 100, 0 counts as 100 and gives 99, and 2 gives
    // block 1. Height 1 would need the genesis block and gets no answer, nor does 102, one past
    // the highest height that can be asked.
    const Case cases[] = {
        {101, 100}, {100, 99}, {0, 99}, {2, 1}, {1, -1}, {102, -1}, {-5, 100}, {-1, 100}, {60, 59},
    };
    for (const Case& c : cases) {
        // A marker value: a call that finds no block must return false and leave the 7 in place.
        uint256 hash(7);
        EXPECT_EQ(GetBlockHash(hash, c.nHeight), c.nBlock >= 0) << c.nHeight;
        EXPECT_EQ(hash, c.nBlock >= 0 ? vOld[c.nBlock]->GetBlockHash() : uint256(7)) << c.nHeight;
    }
    // A branch from block 90 to 105 becomes the best chain: every height
    // answered before now answers the new chain's block.
    CBlockIndex* pfork = vOld[90];
    // Blocks 0 to 90 are shared by both branches. Appending 91 to 105 keeps the index equal to the
    // height.
    std::vector<CBlockIndex*> vNew(vOld.begin(), vOld.begin() + 91);
    for (int h = 91; h <= 105; h++) {
        pfork = chain.Add(pfork, false, 1600000000 + h);
        vNew.push_back(pfork);
    }
    chain.SetBest(pfork);
    const Case after[] = {
        {101, 100}, {100, 99}, {0, 104}, {106, 105}, {2, 1}, {60, 59}, {92, 91}, {91, 90}, {107, -1},
        {-5, 105}, // its block left the best chain
    };
    // Height 91 needs block 90, the last shared one, and 92 needs block 91, the first that
    // differs. With the best block at 105, 0 now gives 104 and 107 is out of range.
    for (const Case& c : after) {
        uint256 h;
        EXPECT_EQ(GetBlockHash(h, c.nHeight), c.nBlock >= 0) << c.nHeight;
        if (c.nBlock >= 0) {
            EXPECT_EQ(h, vNew[c.nBlock]->GetBlockHash()) << c.nHeight;
        }
    }
    // And back: the old chain's hashes again.
    chain.SetBest(ptip);
    // The -5 row matters here too: it was last answered with block 105, which is no longer in the
    // best chain, so it must give block 100 again.
    for (const Case& c : cases) {
        uint256 h;
        if (c.nBlock >= 0) {
            ASSERT_TRUE(GetBlockHash(h, c.nHeight)) << c.nHeight;
            EXPECT_EQ(h, vOld[c.nBlock]->GetBlockHash()) << c.nHeight;
        }
    }
    // A negative height keeps the best block it was first asked at while the
    // chain grows on it; one not asked before answers the new best block.
    CBlockIndex* pnext = chain.Add(ptip, false, 1600000200);
    chain.SetBest(pnext);
    uint256 h;
    // The loop above answered -5 with block 100, and that is still in the best chain now that the
    // tip is 101, so the answer is kept.
    ASSERT_TRUE(GetBlockHash(h, -5));
    EXPECT_EQ(h, vOld[100]->GetBlockHash());
    ASSERT_TRUE(GetBlockHash(h, -7));
    EXPECT_EQ(h, pnext->GetBlockHash());
}

// Covers the two chains too short to answer: no best block, and a best block at height 0.
TEST(BlockHash, NothingWithoutABestBlockOrOnTheGenesisBlock)
{
    TestChain chain;
    uint256 hash;
    {
        // pindexBest is guarded by cs_main, so the lock is held for the change.
        LOCK(cs_main);
        pindexBest = nullptr;
    }
    EXPECT_FALSE(GetBlockHash(hash, 0));
    chain.Build(0);
    // On the genesis block, 0 and 1 both fail because no block below the first is answered, and 2
    // is above the best height plus one.
    for (int nHeight : {0, 1, 2})
        EXPECT_FALSE(GetBlockHash(hash, nHeight)) << nHeight;
}

// Adds nothing to its base; it gives the score test a suite of its own on top of the base's
// set-up.
class MasternodeScore : public ECCTestSuite
{
};

// Computes the scores here, has a Python script compute them from the same inputs and compares the
// two as hex text.
TEST_F(MasternodeScore, EqualsTheIndependentFormula)
{
    TestChain chain;
    chain.Build(30);
    struct Case {
        uint256 txid;
        uint32_t n;
        int64_t nHeight;
    };
    // All 256 bits set, so that adding anything but zero overflows.
    uint256 txidMax = ~uint256(0);
    // The best height is 30, so 31 is the highest that can be asked and gives block 30, while 0
    // gives block 29.
    const Case cases[] = {
        {uint256(1), 0, 10},
        {uint256(1), 1, 10},
        {uint256(0x1234567890abcdefULL) << 100, 7, 0},
        {txidMax, 1, 25}, // the sum carries past 256 bits
        {txidMax, 0xFFFFFFFF, 31},
        {uint256(~0ULL), 0xFFFFFFFF, 2}, // carries into the second word
    };
    std::vector<std::string> jobs;
    std::vector<uint256> scores;
    for (const Case& c : cases) {
        CMasternode mn;
        // The score depends on the collateral's outpoint and the block hash, so the rest of the
        // record can stay at its defaults.
        mn.vin = CTxIn(c.txid, c.n);
        uint256 hashBlock;
        ASSERT_TRUE(GetBlockHash(hashBlock, (int)c.nHeight));
        scores.push_back(mn.CalculateScore(1, c.nHeight));
        EXPECT_EQ(scores.back(), mn.CalculateScore(hashBlock));
        EXPECT_EQ(mn.CalculateScore(0, c.nHeight), scores.back()) << "the mode does not matter";
        jobs.push_back(strprintf("score:%s:%s:%u", hashBlock.ToHexString().c_str(), c.txid.ToHexString().c_str(), c.n));
    }
    // All jobs go to one child, and the answers are read back in the order of the jobs.
    PythonChild python("masternode/independent_check.py", jobs);
    ASSERT_TRUE(python.Started());
    for (size_t i = 0; i < jobs.size(); i++) {
        std::string strScore;
        ASSERT_TRUE(python.ReadTagged("SCORE ", strScore)) << jobs[i];
        EXPECT_EQ(strScore, scores[i].ToHexString()) << jobs[i];
    }
    EXPECT_EQ(python.Wait(), 0);

    CMasternode mn;
    mn.vin = CTxIn(uint256(1), 0);
    // Where no block hash can be found the score is zero, not an error; the two heights lie below
    // and above the range the chain can answer.
    EXPECT_EQ(mn.CalculateScore(1, 1), uint256()) << "no block below height 1";
    EXPECT_EQ(mn.CalculateScore(1, 40), uint256()) << "above the best height + 1";
}

// A record with a collateral of 70,000 coins on the test network's chain.
class MasternodeCheck : public ChainBuilderTest<CChainParams::TESTNET>
{
protected:
    void SetUp() override
    {
        fund = Fund({MASTERNODE_COLLATERAL});
        chain.AddBlocks(6);
        // A fixed clock keeps ages exact to the second, which the limits tested below need.
        SetMockTime(chain.Tip()->nTime + 60);
    }

    CTransaction fund;
    CTxIn Collateral() const { return CTxIn(fund.GetHash(), 0); }
};

// Shows the age limits from both sides: a record last seen 3899 s ago is enabled, at 3900 s it is
// expired, and at 4200 s it is due for removal. Every starting state except a spent collateral is
// worked out afresh.
TEST_F(MasternodeCheck, StatesByAgeAndCollateral)
{
    struct Case {
        int64_t nSeenAgo;
        int nStart;
        int nState;
    };
    const Case cases[] = {
        {0, MASTERNODE_ENABLED, MASTERNODE_ENABLED},
        {3899, MASTERNODE_ENABLED, MASTERNODE_ENABLED},
        {3900, MASTERNODE_ENABLED, MASTERNODE_EXPIRED},
        {4199, MASTERNODE_ENABLED, MASTERNODE_EXPIRED},
        {4200, MASTERNODE_ENABLED, MASTERNODE_REMOVE},
        {10, MASTERNODE_EXPIRED, MASTERNODE_ENABLED}, // refreshed again
        {10, MASTERNODE_REMOVE, MASTERNODE_ENABLED},
        {10, MASTERNODE_POS_ERROR, MASTERNODE_ENABLED},
        {10, MASTERNODE_VIN_SPENT, MASTERNODE_VIN_SPENT}, // final
    };
    for (const Case& c : cases) {
        CMasternode mn = RecordFor(Collateral());
        mn.nState = c.nStart;
        // Replaces the time RecordFor set. The clock stands still, so Check sees exactly this age.
        mn.lastSeen = GetAdjustedTime() - c.nSeenAgo;
        mn.Check();
        EXPECT_EQ(mn.nState, c.nState) << c.nSeenAgo << " s, from " << c.nStart;
    }
    CMasternode mnNever = RecordFor(Collateral());
    mnNever.lastSeen = 0;
    mnNever.Check();
    EXPECT_EQ(mnNever.nState, MASTERNODE_REMOVE) << "never seen";

    // An output that is no collateral of the chain: spent, and final.
    CMasternode mnMissing = RecordFor(CTxIn(fund.GetHash(), 1));
    mnMissing.Check();
    EXPECT_EQ(mnMissing.nState, MASTERNODE_VIN_SPENT);
    // Setting the flag after the record was marked as spent changes nothing. The next record has
    // the flag before its first Check and stays enabled, so the order decides.
    mnMissing.fSkipCollateralCheck = true;
    mnMissing.UpdateLastSeen();
    mnMissing.Check();
    EXPECT_EQ(mnMissing.nState, MASTERNODE_VIN_SPENT);
    CMasternode mnSkipped = RecordFor(CTxIn(fund.GetHash(), 1));
    mnSkipped.fSkipCollateralCheck = true;
    mnSkipped.Check();
    EXPECT_EQ(mnSkipped.nState, MASTERNODE_ENABLED) << "the cache's flag skips the collateral test";
}

TEST_F(MasternodeCheck, SpentCollateralIsFinal)
{
    CMasternode mn = RecordFor(Collateral());
    mn.Check();
    ASSERT_EQ(mn.nState, MASTERNODE_ENABLED);
    // Spends the collateral in a block of its own; the output is one coin smaller than the input,
    // and the difference is the fee.
    chain.AddBlock({SignedSpend({TestCoin{fund, 0}}, {CTxOut(MASTERNODE_COLLATERAL - COIN, TestKeyScript(2))})});
    mn.Check();
    EXPECT_EQ(mn.nState, MASTERNODE_VIN_SPENT);
    // Rules out age as a cause: the record has just been seen and is still marked as spent.
    mn.UpdateLastSeen();
    mn.Check();
    EXPECT_EQ(mn.nState, MASTERNODE_VIN_SPENT) << "a refresh does not bring it back";
}

TEST_F(MasternodeCheck, NothingChangesWhileAnotherThreadHoldsTheChain)
{
    CMasternode mn = RecordFor(Collateral());
    // An age of 3950 s lies between the limits of 3900 and 4200, so a Check that gets through must
    // change the state to expired.
    mn.lastSeen = GetAdjustedTime() - 3950;
    {
        // The lock has to be held by another thread, since the thread that owns cs_main could take
        // it again. A Check that waited for it would hang here; instead it returns with the state
        // unchanged.
        LockHolder holder(cs_main);
        mn.Check();
        EXPECT_EQ(mn.nState, MASTERNODE_ENABLED) << "cs_main busy: unchanged";
    }
    mn.Check();
    EXPECT_EQ(mn.nState, MASTERNODE_EXPIRED);
}

TEST(MasternodeRecord, CopiesKeepEveryMemberAndSwapExchangesThem)
{
    SetMockTime(1700000000);
    CMasternode a;
    a.lastPaid = 1000;
    a.nVote = 3;
    a.addr = CService("203.0.113.1", 1);
    CMasternode b;
    b.lastPaid = 2000;
    b.nVote = 4;

    // A new record takes its lastPaid from the clock, so a copy that was set up afresh would show
    // a time near 1700005000 instead of 1000.
    SetMockTime(1700005000);
    CMasternode copy(a);
    EXPECT_EQ(copy.lastPaid, 1000) << "a copy keeps the last-paid time";
    CMasternode assigned;
    assigned = b;
    EXPECT_EQ(assigned.lastPaid, 2000);
    std::vector<CMasternode> v{a, b};
    v.reserve(100); // reallocation copies or moves every record
    EXPECT_EQ(v[0].lastPaid, 1000);
    EXPECT_EQ(v[1].lastPaid, 2000);

    // Called without a namespace, so an overload declared beside CMasternode is preferred to a
    // general one.
    swap(a, b);
    EXPECT_EQ(a.lastPaid, 2000);
    EXPECT_EQ(b.lastPaid, 1000);
    EXPECT_EQ(a.nVote, 4);
    EXPECT_EQ(b.addr, CService("203.0.113.1", 1));
    // Zero switches the mock clock off, so later tests get the real time again.
    SetMockTime(0);
}

TEST(MasternodeRecord, DefaultsAndStatusWords)
{
    SetMockTime(1700000000);
    const CMasternode mn;
    EXPECT_EQ(mn.vin, CTxIn());
    EXPECT_EQ(mn.nState, MASTERNODE_ENABLED);
    EXPECT_EQ(mn.sigTime, 1700000000);
    EXPECT_EQ(mn.lastPaid, 1700000000);
    EXPECT_EQ(mn.lastSeen, 0);
    EXPECT_TRUE(mn.allowFreeTx);
    EXPECT_TRUE(mn.fReachable);
    EXPECT_EQ(mn.protocolVersion, 60010);
    EXPECT_FALSE(mn.pubkey.IsValid());

    // Covers 1 to 5 and values outside them: 0, 6 and -1 all fall back to "ACTIVE".
    const std::pair<int, const char*> words[] = {{0, "ACTIVE"},    {1, "ENABLED"},   {2, "EXPIRED"},
                                                 {3, "VIN_SPENT"}, {4, "REMOVE"},    {5, "POS_ERROR"},
                                                 {6, "ACTIVE"},    {-1, "ACTIVE"}};
    for (const std::pair<int, const char*>& w : words) {
        CMasternode m;
        m.nState = w.first;
        EXPECT_EQ(m.StatusText(), w.second) << w.first;
    }
    CMasternode m;
    m.UpdateLastSeen(1234);
    EXPECT_EQ(m.lastSeen, 1234);
    // Without an argument the current time is taken, here the mock clock.
    m.UpdateLastSeen();
    EXPECT_EQ(m.lastSeen, 1700000000);
    SetMockTime(0);
}

} // namespace
