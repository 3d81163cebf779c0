#include "difficulty.h"

#include "bignum.h"
#include "block.h"
#include "blockindex.h"
#include "test/lib/chain/testchain.h"
#include "chainparams.h"
#include "chainstate.h"
#include "timedata.h"
#include "txdb-leveldb.h"
#include "utiltime.h"

#include <gtest/gtest.h>

namespace {

const unsigned int POW_LIMIT_BITS = 0x1f00ffff;
const unsigned int POS_LIMIT_BITS = 0x1e0fffff;

unsigned int Scaled(unsigned int nBits, int64_t nNumerator, int64_t nDenominator)
{
    CBigNum bn;
    bn.FromCompact(nBits);
    bn *= CBigNum(nNumerator);
    bn /= CBigNum(nDenominator);
    return bn.ToCompact();
}

} // namespace

TEST(Difficulty, LimitsWithoutHistory)
{
    LOCK(cs_main);
    EXPECT_EQ(GetNextTargetRequired(nullptr, true), POS_LIMIT_BITS);
    EXPECT_EQ(GetNextTargetRequired(nullptr, false), POW_LIMIT_BITS);
    EXPECT_EQ(bnProofOfStakeLimit.ToCompact(), POS_LIMIT_BITS);

    // Genesis plus one block of the kind: the genesis entry never counts.
    for (bool fStake : {false, true}) {
        TestChain chain;
        CBlockIndex* pgenesis = chain.Add(nullptr, false, 1000, 0x1d00ffff);
        EXPECT_EQ(GetNextTargetRequired(pgenesis, fStake), fStake ? POS_LIMIT_BITS : POW_LIMIT_BITS);
        CBlockIndex* p1 = chain.Add(pgenesis, fStake, 1090, 0x1d00ffff);
        EXPECT_EQ(GetNextTargetRequired(p1, fStake), fStake ? POS_LIMIT_BITS : POW_LIMIT_BITS) << fStake;
    }
}

TEST(Difficulty, RetargetBySpacing)
{
    LOCK(cs_main);
    const unsigned int nStartBits = 0x1d00ffff;
    struct Case {
        int64_t nSpacing;
        unsigned int nExpected;
    };
    const Case cases[] = {
        {90, nStartBits},                        // on target
        {45, Scaled(nStartBits, 540, 630)},
        {0, Scaled(nStartBits, 450, 630)},
        {-30, nStartBits},                      // negative counts as 90
        {180, Scaled(nStartBits, 810, 630)},
        {1000000000, POW_LIMIT_BITS},           // no upper bound on spacing; capped at the limit
    };
    for (const Case& c : cases) {
        TestChain chain;
        CBlockIndex* pgenesis = chain.Add(nullptr, false, 1000000);
        CBlockIndex* p1 = chain.Add(pgenesis, false, 1000100, nStartBits);
        CBlockIndex* p2 = chain.Add(p1, false, (unsigned int)(1000100 + c.nSpacing), nStartBits);
        EXPECT_EQ(GetNextTargetRequired(p2, false), c.nExpected) << "spacing " << c.nSpacing;
    }
}

TEST(Difficulty, RetargetCappedAtLimitForBothKinds)
{
    LOCK(cs_main);
    for (bool fStake : {false, true}) {
        const unsigned int nLimit = fStake ? POS_LIMIT_BITS : POW_LIMIT_BITS;
        TestChain chain;
        CBlockIndex* p = chain.Add(nullptr, false, 1000000);
        p = chain.Add(p, fStake, 1000100, nLimit);
        p = chain.Add(p, fStake, 1000280, nLimit); // 180 s: 810/630 of the limit
        EXPECT_EQ(GetNextTargetRequired(p, fStake), nLimit) << fStake;
    }
}

TEST(Difficulty, NonPositiveTargetGivesTheLimit)
{
    LOCK(cs_main);
    // The last block's nBits decode to zero or a negative number: the product
    // is not positive, and the limit of the kind is used instead.
    for (bool fStake : {false, true}) {
        for (unsigned int nBits : {0x00000000u, 0x01003456u, 0x04923456u, 0x1d80ffffu}) {
            TestChain chain;
            CBlockIndex* p = chain.Add(nullptr, false, 1000000);
            p = chain.Add(p, fStake, 1000100, 0x1d00ffff);
            p = chain.Add(p, fStake, 1000190, nBits);
            EXPECT_EQ(GetNextTargetRequired(p, fStake), fStake ? POS_LIMIT_BITS : POW_LIMIT_BITS)
                << fStake << " " << std::hex << nBits;
        }
    }
}

TEST(Difficulty, OtherKindIsSkipped)
{
    LOCK(cs_main);
    const unsigned int nStakeBits = 0x1d0fffff;
    TestChain chain;
    CBlockIndex* p = chain.Add(nullptr, false, 1000000);
    p = chain.Add(p, true, 1000100, nStakeBits);   // B2
    p = chain.Add(p, false, 1000101, 0x1d00ffff);  // proof of work in between
    p = chain.Add(p, false, 1000102, 0x1d00ffff);
    p = chain.Add(p, true, 1000145, nStakeBits);   // B1: 45 s after B2
    p = chain.Add(p, false, 1000146, 0x1d00ffff);  // the tip itself is of the other kind
    EXPECT_EQ(GetNextTargetRequired(p, true), Scaled(nStakeBits, 540, 630));

    EXPECT_EQ(GetLastBlockIndex(p, true)->nTime, 1000145u);
    EXPECT_EQ(GetLastBlockIndex(p, false), p);
    EXPECT_EQ(GetLastBlockIndex(nullptr, true), nullptr);
}

TEST(Difficulty, LastBlockIndexStopsAtGenesis)
{
    LOCK(cs_main);
    TestChain chain;
    CBlockIndex* pgenesis = chain.Add(nullptr, false, 1000);
    CBlockIndex* p = chain.Add(pgenesis, false, 1090);
    EXPECT_EQ(GetLastBlockIndex(p, true), pgenesis);
}

TEST(Difficulty, CheckProofOfWork)
{
    CBigNum bnTarget;
    bnTarget.FromCompact(0x1d00ffff);
    const uint256 target = bnTarget.ToUint256();
    struct Case {
        const char* name;
        uint256 hash;
        unsigned int nBits;
        bool fOk;
    };
    const Case cases[] = {
        {"hash equal to target", target, 0x1d00ffff, true},
        {"hash below target", uint256(1), 0x1d00ffff, true},
        {"hash one above target", target + uint256(1), 0x1d00ffff, false},
        {"zero target", uint256(0), 0x00000000, false},
        {"negative target", uint256(0), 0x04923456, false},
        {"target above the limit", uint256(0), 0x1f010000, false},
        {"target at the limit", uint256(0), POW_LIMIT_BITS, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckProofOfWork(c.hash, c.nBits), c.fOk) << c.name;
}

TEST(Difficulty, InitialBlockDownload)
{
    LOCK(cs_main);
    const int64_t nNow = 1700000000;
    TestChain chain;
    CBlockIndex* ptip = chain.Build(30, (unsigned int)(nNow - 100000), 60);
    const int nSavedHeight = nBestHeight;

    // The function remembers the last tip it saw; show it another one first so
    // the tip below counts as new whatever ran before.
    chain.SetBest(ptip->pprev);
    SetMockTime(nNow - 1000);
    IsInitialBlockDownload();
    chain.SetBest(ptip);

    SetMockTime(nNow);
    // The tip just changed and is more than eight hours old: still downloading.
    EXPECT_TRUE(IsInitialBlockDownload());
    SetMockTime(nNow + 14);
    EXPECT_TRUE(IsInitialBlockDownload());
    // The tip has not changed for 15 seconds.
    SetMockTime(nNow + 15);
    EXPECT_FALSE(IsInitialBlockDownload());

    // A new, recent tip.
    CBlockIndex* pfresh = chain.Add(ptip, false, (unsigned int)(nNow + 10));
    chain.SetBest(pfresh);
    EXPECT_FALSE(IsInitialBlockDownload());

    // Below the checkpoint estimate of the main network.
    nBestHeight = 19;
    EXPECT_TRUE(IsInitialBlockDownload());
    nBestHeight = nSavedHeight;

    pindexBest = nullptr;
    EXPECT_TRUE(IsInitialBlockDownload());
    SetMockTime(0);
}

TEST(Difficulty, UpdateTimeNeverGoesBack)
{
    SetMockTime(1700000000);
    const int64_t nAdjusted = GetAdjustedTime();
    CBlock block;
    block.nTime = (unsigned int)(nAdjusted - 500);
    UpdateTime(block, nullptr);
    EXPECT_EQ(block.nTime, (unsigned int)nAdjusted);
    block.nTime = (unsigned int)(nAdjusted + 500);
    UpdateTime(block, nullptr);
    EXPECT_EQ(block.nTime, (unsigned int)(nAdjusted + 500));
    SetMockTime(0);
}

TEST(Difficulty, ConfirmedInPreviousBlocks)
{
    LOCK(cs_main);
    TestChain chain;
    CBlockIndex* ptip = chain.Build(10);
    for (CBlockIndex* p = ptip; p; p = p->pprev) {
        p->nFile = 1;
        p->nBlockPos = 1000 + p->nHeight;
    }
    CTxIndex txindex(CDiskTxPos(1, 1000 + 7, 0), 1);
    struct Case {
        int nMaxDepth;
        bool fFound;
    };
    const Case cases[] = {{3, false}, {4, true}, {0, false}, {100, true}};
    for (const Case& c : cases) {
        int nDepth = -1;
        EXPECT_EQ(IsConfirmedInNPrevBlocks(txindex, ptip, c.nMaxDepth, nDepth), c.fFound) << c.nMaxDepth;
        if (c.fFound) {
            EXPECT_EQ(nDepth, 3) << c.nMaxDepth;
        }
    }
    int nDepth = 0;
    EXPECT_FALSE(IsConfirmedInNPrevBlocks(txindex, nullptr, 10, nDepth));
}
