#include "kernel.h"

#include "bignum.h"
#include "chainparams.h"
#include "chainstate.h"
#include "hash.h"
#include "test/lib/chain/chainbuilder.h"
#include "test/lib/chain/testchain.h"
#include "test/lib/testutil.h"
#include "util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Start of a modifier interval, far from the genesis time of any network.
const unsigned int T0 = 480 * 3500000;

// Stake-modifier chains of hand-made entries on the main network.
class StakeModifier : public TestDataDirFixture
{
protected:
    TestChain chain;
    uint64_t nNextHash = 0;

    // An entry on pprev (null: a first entry, whose modifier nModifier was
    // generated there) at nTime, under a hash of its own.
    CBlockIndex* Add(CBlockIndex* pprev, unsigned int nTime, bool fProofOfStake = false, unsigned int nEntropyBit = 0,
                     const uint256& hashProof = uint256(), uint64_t nModifier = 0)
    {
        CBlockIndex fields;
        fields.nTime = nTime;
        fields.nBits = 0x1e0fffff;
        fields.hashProof = hashProof.IsNull() ? uint256(1000 + nNextHash) : hashProof;
        if (fProofOfStake)
            fields.SetProofOfStake();
        fields.SetStakeEntropyBit(nEntropyBit);
        if (!pprev)
            fields.SetStakeModifier(nModifier, true);
        uint256 hash(++nNextHash);
        hash.SetWord(7, 0x5eed0000);
        return chain.AddEntry(hash, pprev, fields);
    }

    struct Next {
        bool ok;
        uint64_t nModifier;
        bool fGenerated;
    };
    Next Compute(const CBlockIndex* pindexPrev)
    {
        LOCK(cs_main);
        Next next{false, 0xdead, false};
        next.ok = ComputeNextStakeModifier(pindexPrev, next.nModifier, next.fGenerated);
        return next;
    }

    // The selection hash of an entry under the previous modifier: double
    // SHA-256 of its 32-byte proof hash and the modifier as 8 bytes, little
    // endian; a stake entry's shifted down 32 bits.
    static uint256 SelectionHash(const CBlockIndex* pindex, uint64_t nModifierPrev)
    {
        std::vector<unsigned char> input(pindex->hashProof.begin(), pindex->hashProof.end());
        for (int i = 0; i < 8; i++)
            input.push_back((unsigned char)(nModifierPrev >> (8 * i)));
        uint256 hash = Hash(input.begin(), input.end());
        if (pindex->IsProofOfStake())
            hash >>= 32;
        return hash;
    }

    // The modifier as the rules state it: every round walks the sorted
    // candidates from the first, looking each up in mapBlockIndex and hashing
    // it anew.
    static bool ReferenceModifier(const CBlockIndex* pindexPrev, uint64_t& nModifier, bool& fGenerated)
    {
        AssertLockHeld(cs_main);
        fGenerated = false;
        const CBlockIndex* plast = pindexPrev;
        while (plast->pprev && !plast->GeneratedStakeModifier())
            plast = plast->pprev;
        if (!plast->GeneratedStakeModifier())
            return false;
        nModifier = plast->nStakeModifier;
        const uint64_t nModifierPrev = nModifier;
        if ((uint32_t)plast->GetBlockTime() / 480u >= (uint32_t)pindexPrev->GetBlockTime() / 480u)
            return true;

        const int64_t nStart = (pindexPrev->GetBlockTime() / 480) * 480 - GetStakeModifierSelectionInterval();
        std::vector<std::pair<int64_t, uint256> > vCandidates;
        for (const CBlockIndex* p = pindexPrev; p && p->GetBlockTime() >= nStart; p = p->pprev)
            vCandidates.push_back(std::make_pair(p->GetBlockTime(), p->GetBlockHash()));
        std::sort(vCandidates.begin(), vCandidates.end());
        std::set<uint256> setSelected;
        uint64_t nNew = 0;
        int64_t nStop = nStart;
        for (int nRound = 0; nRound < std::min(64, (int)vCandidates.size()); nRound++) {
            nStop += GetStakeModifierSelectionIntervalSection(nRound);
            const CBlockIndex* pselected = nullptr;
            uint256 hashBest;
            for (const auto& candidate : vCandidates) {
                const auto mi = mapBlockIndex.find(candidate.second);
                if (mi == mapBlockIndex.end())
                    return false;
                if (pselected && mi->second->GetBlockTime() > nStop)
                    break;
                if (setSelected.count(candidate.second))
                    continue;
                uint256 hash = SelectionHash(mi->second, nModifierPrev);
                if (!pselected || hash < hashBest) {
                    pselected = mi->second;
                    hashBest = hash;
                }
            }
            if (!pselected)
                return false;
            nNew |= (uint64_t)pselected->GetStakeEntropyBit() << nRound;
            setSelected.insert(pselected->GetBlockHash());
        }
        nModifier = nNew;
        fGenerated = true;
        return true;
    }
};

} // namespace

TEST(StakeModifierSections, GrowFromAThirdToAWholeInterval)
{
    const int64_t expected[][2] = {{0, 160}, {1, 161}, {2, 163}, {3, 165}, {4, 167}, {62, 465}, {63, 480}};
    for (const auto& c : expected)
        EXPECT_EQ(GetStakeModifierSelectionIntervalSection((int)c[0]), c[1]) << c[0];
    EXPECT_EQ(GetStakeModifierSelectionInterval(), 16900);
}

TEST_F(StakeModifier, GenesisAndTheIntervalRule)
{
    const Next genesis = Compute(nullptr);
    EXPECT_TRUE(genesis.ok);
    EXPECT_EQ(genesis.nModifier, 0u);
    EXPECT_TRUE(genesis.fGenerated);

    CBlockIndex* pgenesis = Add(nullptr, T0 + 10, false, 1, uint256(), 0x1234);
    struct Case {
        unsigned int nTime; // of the new entry's parent
        bool fGenerated;
    };
    const Case cases[] = {
        {T0 + 479, false}, // still the interval of the last modifier
        {T0 + 480, true},  // the next interval
    };
    for (const Case& c : cases) {
        const Next next = Compute(Add(pgenesis, c.nTime));
        ASSERT_TRUE(next.ok) << c.nTime;
        EXPECT_EQ(next.fGenerated, c.fGenerated) << c.nTime;
        if (!c.fGenerated) {
            EXPECT_EQ(next.nModifier, 0x1234u) << c.nTime;
        }
    }

    // A modifier generated further up is the last one, not the genesis one.
    CBlockIndex* pmodifier = Add(pgenesis, T0 + 500);
    pmodifier->SetStakeModifier(0x5678, true);
    const Next next = Compute(Add(pmodifier, T0 + 600));
    ASSERT_TRUE(next.ok);
    EXPECT_FALSE(next.fGenerated);
    EXPECT_EQ(next.nModifier, 0x5678u);
}

TEST_F(StakeModifier, OneCandidateGivesItsEntropyBit)
{
    // The genesis entry lies before the selection interval of its child.
    CBlockIndex* pgenesis = Add(nullptr, T0, false, 1, uint256(), 0x1234);
    for (unsigned int nBit : {0u, 1u}) {
        CBlockIndex* pchild = Add(pgenesis, T0 + 20000 + 480 * nBit, false, nBit);
        const Next next = Compute(pchild);
        ASSERT_TRUE(next.ok);
        EXPECT_TRUE(next.fGenerated);
        EXPECT_EQ(next.nModifier, (uint64_t)nBit) << nBit;
    }
}

TEST_F(StakeModifier, SelectionRounds)
{
    // The parent P of the new entry sets the interval: its selection starts
    // 16900 seconds before the start of P's interval, and round 0 looks at the
    // first 160 seconds, round 1 at the next 161.
    const unsigned int tPrev = T0 + 17000;
    const unsigned int tStart = T0 - 16900 + 480 * (17000 / 480);
    struct Candidate {
        unsigned int nOffset; // after tStart
        bool fProofOfStake;
        unsigned int nEntropyBit;
        uint64_t nProof; // 0: a proof hash of its own
    };
    struct Case {
        const char* name;
        Candidate a, b;
        uint64_t nExpected; // 0: the smaller selection hash of a and b decides bit 0
    };
    const Case cases[] = {
        // Both in round 0: the stake entry's shifted hash wins, and b is
        // taken in round 1.
        {"stake beats work", {10, false, 0, 0}, {20, true, 1, 0}, 1},
        {"stake beats work, reversed", {10, true, 1, 0}, {20, false, 0, 0}, 1},
        // Once round 0 has chosen, a candidate after its end stops the walk.
        {"the round ends at its stop", {10, false, 1, 0}, {500, true, 0, 0}, 1},
        // Equal hashes keep the earlier candidate.
        {"equal hashes", {10, false, 1, 77}, {20, false, 0, 77}, 1},
        {"two work entries", {10, false, 1, 0}, {20, false, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        CBlockIndex* pgenesis = Add(nullptr, T0 - 30000, false, 0, uint256(), 0xfeedface);
        CBlockIndex* pa = Add(pgenesis, tStart + c.a.nOffset, c.a.fProofOfStake, c.a.nEntropyBit, uint256(c.a.nProof));
        CBlockIndex* pb = Add(pa, tStart + c.b.nOffset, c.b.fProofOfStake, c.b.nEntropyBit, uint256(c.b.nProof));
        CBlockIndex* pprev = Add(pb, tPrev, false, 0);

        uint64_t nExpected = c.nExpected;
        if (nExpected == 0) {
            const bool fA = !(SelectionHash(pb, 0xfeedface) < SelectionHash(pa, 0xfeedface));
            nExpected = fA ? (c.a.nEntropyBit | (c.b.nEntropyBit << 1)) : (c.b.nEntropyBit | (c.a.nEntropyBit << 1));
        }
        const Next next = Compute(pprev);
        ASSERT_TRUE(next.ok) << c.name;
        EXPECT_TRUE(next.fGenerated) << c.name;
        // Three candidates, three rounds; P (entropy 0) is taken last.
        EXPECT_EQ(next.nModifier, nExpected) << c.name;
    }
}

TEST_F(StakeModifier, AgreesWithEveryRoundWalkingTheCandidates)
{
    // Random chains: gaps from a second to beyond a selection interval (so
    // rounds also fall back to a candidate after their stop), stake and work
    // entries, proof hashes sometimes equal. Each entry's modifier is computed
    // and stored as block acceptance would, and checked against the walk.
    std::mt19937 rng(4242);
    int nGenerated = 0, nFallbacks = 0;
    for (int nChain = 0; nChain < 6; nChain++) {
        CBlockIndex* pprev = Add(nullptr, T0, false, 0, uint256(), 0x1234 + nChain);
        unsigned int nTime = T0;
        for (int i = 0; i < 400; i++) {
            const unsigned int nGap = rng() % 20 == 0 ? 600 + rng() % 20000 : 1 + rng() % 200;
            nTime += nGap;
            nFallbacks += nGap > 480;
            const uint256 hashProof(rng() % 8 == 0 ? 7 : 100000 + rng());
            CBlockIndex* pindex = Add(pprev, nTime, rng() % 3 != 0, rng() % 2, hashProof);
            const Next next = Compute(pprev);
            uint64_t nExpected = 0;
            bool fExpectedGenerated = false;
            bool fExpected;
            {
                LOCK(cs_main);
                fExpected = ReferenceModifier(pprev, nExpected, fExpectedGenerated);
            }
            ASSERT_EQ(next.ok, fExpected) << nChain << " " << i;
            ASSERT_EQ(next.nModifier, nExpected) << nChain << " " << i;
            ASSERT_EQ(next.fGenerated, fExpectedGenerated) << nChain << " " << i;
            nGenerated += next.fGenerated;
            pindex->SetStakeModifier(next.nModifier, next.fGenerated);
            pprev = pindex;
        }
    }
    EXPECT_GT(nGenerated, 100);
    EXPECT_GT(nFallbacks, 50);
}

TEST_F(StakeModifier, WithoutAGeneratedModifierFails)
{
    CBlockIndex* pgenesis = Add(nullptr, T0);
    pgenesis->nFlags &= ~CBlockIndex::BLOCK_STAKE_MODIFIER;
    DebugLogMark mark;
    EXPECT_FALSE(Compute(Add(pgenesis, T0 + 1000)).ok);
    const std::string log = mark.Since();
    EXPECT_NE(log.find("ERROR: GetLastStakeModifier: no generation at genesis block"), std::string::npos) << log;
    EXPECT_NE(log.find("ERROR: ComputeNextStakeModifier: unable to get last modifier"), std::string::npos) << log;
}

TEST_F(StakeModifier, CategoryLogShowsTheSelection)
{
    CBlockIndex* pgenesis = Add(nullptr, T0, false, 0, uint256(), 0x1234);
    CBlockIndex* pstake = Add(pgenesis, T0 + 16000, true, 1);
    CBlockIndex* pprev = Add(pstake, T0 + 20000);
    DebugLogMark mark;
    RunWithDebugCategories([&] { EXPECT_TRUE(Compute(pprev).ok); });
    const std::string log = mark.Since();
    EXPECT_NE(log.find("ComputeNextStakeModifier: prev modifier=0x0000000000001234 time="), std::string::npos) << log;
    // Heights 1 and 2 are the candidates; the stake entry is picked first.
    EXPECT_NE(log.find("ComputeNextStakeModifier: selection height [1, 2] map SW\n"), std::string::npos) << log;
    EXPECT_NE(log.find("ComputeNextStakeModifier: selected round 0 stop="), std::string::npos) << log;
    EXPECT_NE(log.find("ComputeNextStakeModifier: new modifier=0x0000000000000001 time="), std::string::npos) << log;
}

// ---------------------------------------------------------------------------
// The kernel
// ---------------------------------------------------------------------------

namespace {

class Kernel : public ChainBuilderTest<CChainParams::MAIN>
{
protected:
    // The kernel hash: double SHA-256 of the 56-byte input, all little endian.
    static uint256 KernelHash(uint64_t nModifier, uint32_t nTimeBlockFrom, uint32_t nTimeTxPrev,
                              const COutPoint& prevout, uint32_t nTimeTx)
    {
        std::vector<unsigned char> input;
        auto put = [&](uint64_t v, int nBytes) {
            for (int i = 0; i < nBytes; i++)
                input.push_back((unsigned char)(v >> (8 * i)));
        };
        put(nModifier, 8);
        put(nTimeBlockFrom, 4);
        put(nTimeTxPrev, 4);
        input.insert(input.end(), prevout.hash.begin(), prevout.hash.end());
        put(prevout.n, 4);
        put(nTimeTx, 4);
        return Hash(input.begin(), input.end());
    }

    static CTransaction Prev(CAmount nValue, uint32_t nTime)
    {
        return FundingTx({CTxOut(nValue, TestKeyScript(0))}, nTime);
    }
};

const uint32_t MIN_AGE = 28800;

} // namespace

TEST_F(Kernel, TimeRules)
{
    CBlockIndex* pindexPrev = chain.Tip();
    const uint32_t tBlockFrom = 1600000000;
    const CTransaction txPrev = Prev(10 * COIN, tBlockFrom - 5);
    const COutPoint prevout(txPrev.GetHash(), 0);
    struct Case {
        uint32_t nTimeTx;
        bool ok;
        const char* error; // nullptr: none
    };
    const Case cases[] = {
        {tBlockFrom + MIN_AGE, true, nullptr},
        {tBlockFrom + MIN_AGE + 100000, true, nullptr},
        {tBlockFrom + MIN_AGE - 1, false, "ERROR: CheckStakeKernelHash() : min age violation"},
        {tBlockFrom - 6, false, "ERROR: CheckStakeKernelHash() : nTime violation"},
    };
    for (const Case& c : cases) {
        uint256 hashProof, target;
        DebugLogMark mark;
        // The easiest stake target times ten coins exceeds every hash.
        EXPECT_EQ(CheckStakeKernelHash(pindexPrev, 0x1e0fffff, tBlockFrom, txPrev, prevout, c.nTimeTx, hashProof, target,
                                       false),
                  c.ok)
            << c.nTimeTx;
        if (c.error) {
            EXPECT_NE(mark.Since().find(c.error), std::string::npos) << c.nTimeTx;
        }
    }
    EXPECT_TRUE(CheckCoinStakeTimestamp(0, 1600000000, 1600000000));
}

TEST_F(Kernel, HashAgainstValueTimesTarget)
{
    CBlockIndex* pindexPrev = chain.Tip();
    pindexPrev->nStakeModifier = 0x0123456789abcdefULL;
    const uint32_t tBlockFrom = 1600000000;
    const uint32_t nTimeTx = tBlockFrom + MIN_AGE + 32;
    const CTransaction probe = Prev(1, tBlockFrom - 100);
    const COutPoint prevout(uint256(0x4b4b), 3); // any outpoint: it is hashed, not looked up
    const uint256 hash = KernelHash(pindexPrev->nStakeModifier, tBlockFrom, probe.nTime, prevout, nTimeTx);

    // The smallest value whose target (value times the compact target)
    // reaches the hash passes; one granet less fails.
    const unsigned int nBits = 0x1d00ffff;
    CBigNum bnPerGranet;
    bnPerGranet.SetCompact(nBits);
    const CBigNum bnHash(hash);
    const CAmount nValue = (CAmount)((bnHash + bnPerGranet - 1) / bnPerGranet).getuint64();
    struct Case {
        CAmount nValue;
        bool ok;
    };
    for (const Case& c : {Case{nValue, true}, Case{nValue - 1, false}, Case{2 * nValue, true}}) {
        CTransaction txPrev = probe;
        txPrev.vout.assign(4, CTxOut(c.nValue, TestKeyScript(0)));
        uint256 hashProof, target;
        EXPECT_EQ(CheckStakeKernelHash(pindexPrev, nBits, tBlockFrom, txPrev, prevout, nTimeTx, hashProof, target, false),
                  c.ok)
            << c.nValue;
        EXPECT_EQ(hashProof, hash);
        EXPECT_EQ(target, (bnPerGranet * CBigNum((long long)c.nValue)).getuint256()) << c.nValue;
    }

    // The coin's age beyond the minimum changes the hash, never the target.
    CTransaction txPrev = probe;
    txPrev.vout.assign(4, CTxOut(nValue, TestKeyScript(0)));
    uint256 hashYoung, targetYoung, hashOld, targetOld;
    CheckStakeKernelHash(pindexPrev, nBits, tBlockFrom, txPrev, prevout, nTimeTx, hashYoung, targetYoung, false);
    CheckStakeKernelHash(pindexPrev, nBits, tBlockFrom, txPrev, prevout, nTimeTx + 10 * 86400, hashOld, targetOld, false);
    EXPECT_EQ(targetOld, targetYoung);
    EXPECT_NE(hashOld, hashYoung);

    // An outpoint past the outputs is refused rather than read.
    EXPECT_FALSE(CheckStakeKernelHash(pindexPrev, nBits, tBlockFrom, probe, prevout, nTimeTx, hashOld, targetOld, false));
}

TEST(KernelTarget, AHashEqualToTheTargetMeetsIt)
{
    // No real hash equals a value times a compact target, so the rule is
    // checked on its own: equal passes, one above fails, whatever the size.
    const uint256 hashSmall(0x1234);
    const uint256 hashLarge = ~uint256(0) >> 1;
    struct Case {
        uint256 hash;
        CBigNum bnTarget;
        bool ok;
    };
    const Case cases[] = {
        {hashSmall, CBigNum(hashSmall), true},
        {hashSmall, CBigNum(hashSmall) - 1, false},
        {hashSmall, CBigNum(hashSmall) + 1, true},
        {hashLarge, CBigNum(hashLarge), true},
        {hashLarge, CBigNum(hashLarge) - 1, false},
        {hashLarge, (CBigNum(1) << 300), true}, // a target beyond 256 bits
        {uint256(), CBigNum(0), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KernelHashMeetsTarget(c.hash, c.bnTarget), c.ok) << c.hash.ToString();
}

TEST_F(Kernel, PrintedInputs)
{
    CBlockIndex* pindexPrev = chain.Tip();
    pindexPrev->nStakeModifier = 0xabcdef;
    const CTransaction txPrev = Prev(COIN, 1600000000);
    const COutPoint prevout(txPrev.GetHash(), 0);
    uint256 hashProof, target;
    DebugLogMark mark;
    ASSERT_TRUE(CheckStakeKernelHash(pindexPrev, 0x1e0fffff, 1600000000, txPrev, prevout, 1600000000 + MIN_AGE,
                                     hashProof, target, true));
    const std::string log = mark.Since();
    EXPECT_NE(log.find(strprintf("CheckStakeKernelHash() : using modifier 0x0000000000abcdef at height=%d timestamp=",
                                 pindexPrev->nHeight)),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(strprintf("CheckStakeKernelHash() : check modifier=0x0000000000abcdef nTimeBlockFrom=1600000000 "
                                 "nTimeTxPrev=1600000000 nPrevout=0 nTimeTx=%u hashProof=%s\n",
                                 1600000000 + MIN_AGE, hashProof.ToString().c_str())),
              std::string::npos)
        << log;
}

TEST(CoinStakeTimestamp, EqualToTheBlockAndAMultipleOf16)
{
    struct Case {
        int64_t nTimeBlock, nTimeTx;
        bool ok;
    };
    const Case cases[] = {
        {1600000000, 1600000000, true}, // 1600000000 = 16 * 100000000
        {1600000016, 1600000016, true},
        {1600000008, 1600000008, false},
        {1600000001, 1600000001, false},
        {1600000016, 1600000000, false},
        {1600000000, 1600000016, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckCoinStakeTimestamp(0, c.nTimeBlock, c.nTimeTx), c.ok) << c.nTimeBlock << " " << c.nTimeTx;
}

TEST(StakeWeight, IntervalLessTheMinimumAge)
{
    EXPECT_EQ(GetWeight(1000, 1000 + 28800 + 5), 5);
    EXPECT_EQ(GetWeight(1000, 1000), -28800);
}

TEST_F(Kernel, CoinStakeCheck)
{
    const CTransaction fund = FundingTx({CTxOut(50 * COIN, TestKeyScript(0))}, chain.Tip()->nTime);
    CBlockIndex* pindexFund = chain.AddBlock({fund});
    const uint32_t tOld = pindexFund->nTime + MIN_AGE;
    CBlockIndex* pindexPrev = chain.Tip();

    auto stake = [&](uint32_t nTime) {
        return SignedSpend({TestCoin{fund, 0}}, {CTxOut(0, CScript()), CTxOut(50 * COIN, TestKeyScript(0))}, nTime);
    };
    CTransaction badSig = stake(tOld);
    badSig.vout[1].nValue--; // no longer what was signed
    const CTransaction unknown =
        SignedSpend({TestCoin{FundingTx({CTxOut(COIN, TestKeyScript(0))}, 1), 0}},
                    {CTxOut(0, CScript()), CTxOut(COIN, TestKeyScript(0))}, tOld);

    struct Case {
        const char* name;
        CTransaction tx;
        unsigned int nBits;
        bool ok;
        int nPenalty;
        std::string error;
    };
    const Case cases[] = {
        {"passes", stake(tOld), 0x1e0fffff, true, 0, ""},
        {"not a coin stake", fund, 0x1e0fffff, false, 0, "ERROR: CheckProofOfStake() : called on non-coinstake"},
        {"unknown kernel output", unknown, 0x1e0fffff, false, 1, "ERROR: CheckProofOfStake() : INFO: read txPrev failed"},
        {"bad signature", badSig, 0x1e0fffff, false, 100,
         "ERROR: CheckProofOfStake() : VerifySignature failed on coinstake " + badSig.GetHash().ToString()},
        {"too young", stake(tOld - 1), 0x1e0fffff, false, 1,
         "ERROR: CheckProofOfStake() : INFO: check kernel failed on coinstake"},
        {"hash above the target", stake(tOld), 0x03000001, false, 1,
         "ERROR: CheckProofOfStake() : INFO: check kernel failed on coinstake"},
    };
    for (const Case& c : cases) {
        LOCK(cs_main);
        uint256 hashProof, target;
        DebugLogMark mark;
        EXPECT_EQ(CheckProofOfStake(pindexPrev, c.tx, c.nBits, hashProof, target), c.ok) << c.name;
        EXPECT_EQ(c.tx.nDoSPenalty, c.nPenalty) << c.name;
        if (!c.error.empty()) {
            EXPECT_NE(mark.Since().find(c.error), std::string::npos) << c.name << "\n" << mark.Since();
        }
        if (c.ok) {
            // The kernel of the stake, with its block's time.
            uint256 hashExpected, targetExpected;
            ASSERT_TRUE(CheckStakeKernelHash(pindexPrev, c.nBits, pindexFund->nTime, fund, c.tx.vin[0].prevout,
                                             c.tx.nTime, hashExpected, targetExpected, false));
            EXPECT_EQ(hashProof, hashExpected);
            EXPECT_EQ(target, targetExpected);
        }
    }
}

TEST_F(Kernel, WalletPreCheck)
{
    const CTransaction fund = FundingTx({CTxOut(50 * COIN, TestKeyScript(0))}, chain.Tip()->nTime);
    CBlockIndex* pindexFund = chain.AddBlock({fund});
    const COutPoint prevout(fund.GetHash(), 0);
    const int64_t tOld = pindexFund->nTime + MIN_AGE;
    CBlockIndex* pindexPrev = chain.Tip();

    int64_t nBlockTime = 0;
    DebugLogMark mark;
    EXPECT_FALSE(CheckKernel(pindexPrev, 0x1e0fffff, tOld - 1, prevout, &nBlockTime));
    EXPECT_EQ(nBlockTime, 0);
    EXPECT_EQ(mark.Since(), ""); // too young: no log line
    EXPECT_FALSE(CheckKernel(pindexPrev, 0x1e0fffff, tOld, COutPoint(fund.GetHash(), 1), &nBlockTime));
    EXPECT_TRUE(CheckKernel(pindexPrev, 0x1e0fffff, tOld, prevout, &nBlockTime));
    EXPECT_EQ(nBlockTime, (int64_t)pindexFund->nTime);
    EXPECT_TRUE(CheckKernel(pindexPrev, 0x1e0fffff, tOld, prevout));
    EXPECT_FALSE(CheckKernel(pindexPrev, 0x03000001, tOld, prevout));
}
