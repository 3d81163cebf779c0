#include "test/wallet/spend_fixture.h"

#include "denominations.h"
#include "interpreter.h"
#include "masternodeview.h"
#include "test/lib/testutil.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

const CAmount TVR = COIN;

// The mixing pool seam's state for one test, restored afterwards.
class PoolState
{
public:
    PoolState() : saved(*fogWeavePool) {}
    ~PoolState()
    {
        fogWeavePool->nState = saved.nState;
        fogWeavePool->sessionDenom = saved.sessionDenom;
        fogWeavePool->vecEntries = saved.vecEntries;
    }

private:
    struct Saved {
        int nState;
        int sessionDenom;
        std::vector<CFogweaveEntry> vecEntries;
        explicit Saved(const CMixingPoolInterface& pool)
            : nState(pool.nState), sessionDenom(pool.sessionDenom), vecEntries(pool.vecEntries)
        {
        }
    } saved;
};

} // namespace

class MixingTest : public SpendTest
{
protected:
    // A confirmed transaction spending vin and paying values to test key 0 (or
    // to script), with the spent wallet outputs flagged as the wallet's
    // repair of spent flags would; its hash.
    uint256 Mix(const std::vector<COutPoint>& vin, const std::vector<CAmount>& values,
                const CScript& script = CScript())
    {
        CTransaction tx;
        tx.nTime = chain.Tip()->nTime;
        for (const COutPoint& prevout : vin)
            tx.vin.push_back(CTxIn(prevout));
        for (CAmount v : values)
            tx.vout.push_back(CTxOut(v, script.empty() ? TestKeyScript(0) : script));
        const uint256 hash = Confirm(tx, 1)->GetHash();
        LOCK(pwallet->cs_wallet);
        for (const COutPoint& prevout : vin) {
            auto it = pwallet->mapWallet.find(prevout.hash);
            if (it != pwallet->mapWallet.end())
                it->second.MarkSpent(prevout.n);
        }
        return hash;
    }

    int Rounds(const uint256& hash, unsigned int n)
    {
        return pwallet->GetInputFogweaveRounds(CTxIn(hash, n));
    }
    int RealRounds(const uint256& hash, unsigned int n)
    {
        LOCK(pwallet->cs_wallet);
        return pwallet->GetRealInputFogweaveRounds(CTxIn(hash, n), 0);
    }
};

// Round counts by the shape of the transaction and of its own inputs.
TEST_F(MixingTest, RoundsOfOutputs)
{
    const std::vector<CAmount> d = Denominations();
    nFogweaveRounds = 8;
    const uint256 fund = Receive({50 * TVR, 3000 * TVR}, 2)->GetHash();
    const uint256 withChange = Mix({COutPoint(fund, 0)}, {d[2], 5 * TVR});
    const uint256 m1 = Mix({COutPoint(withChange, 1)}, {d[2], d[2]});
    const uint256 m2 = Mix({COutPoint(m1, 0)}, {d[2]});
    const uint256 m3 = Mix({COutPoint(m2, 0)}, {d[3]});
    const uint256 m4 = Mix({COutPoint(m1, 1), COutPoint(m3, 0)}, {d[3], d[4]});
    struct Case {
        const char* name;
        uint256 hash;
        unsigned int n;
        int nRounds;
    };
    const Case cases[] = {
        {"not a denomination", fund, 0, -2},
        {"collateral amount", fund, 1, -3},
        {"beside a change output", withChange, 0, 0},
        {"all denominated, funded by an ordinary coin", m1, 0, 0},
        {"one round", m2, 0, 1},
        {"two rounds", m3, 0, 2},
        {"the smaller of 0 and 2, plus one", m4, 1, 1},
        {"not in the wallet", uint256(424242), 0, -1},
        {"no such output", m1, 7, -4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Rounds(c.hash, c.n), c.nRounds) << c.name;

    nFogweaveRounds = 1;
    EXPECT_EQ(Rounds(m3, 0), 1); // capped
    EXPECT_EQ(RealRounds(m3, 0), 2);
    EXPECT_EQ(Rounds(fund, 1), -3); // codes pass unchanged
}

// A count once computed stays, even when the wallet later learns the
// transaction that would raise it; a missing output is never cached.
TEST_F(MixingTest, RoundCountsStayCached)
{
    const std::vector<CAmount> d = Denominations();
    nFogweaveRounds = 8;
    const uint256 fund = Receive({50 * TVR}, 2)->GetHash();
    CTransaction parent;
    parent.nTime = chain.Tip()->nTime;
    parent.vin.push_back(CTxIn(COutPoint(fund, 0)));
    parent.vout.push_back(CTxOut(d[2], TestKeyScript(0)));
    chain.AddBlock({parent}); // in the chain, not yet in the wallet
    const uint256 child = Mix({COutPoint(parent.GetHash(), 0)}, {d[2]});

    std::string strLog;
    RunWithDebugCategories([&] {
        DebugLogMark mark;
        EXPECT_EQ(Rounds(child, 0), 0);
        EXPECT_EQ(Rounds(child, 3), -4);
        EXPECT_EQ(Rounds(child, 3), -4);
        const std::string strFirst = mark.Since();
        EXPECT_NE(strFirst.find("GetInputFogweaveRounds INSERTING " + child.ToString()), std::string::npos);
        EXPECT_NE(strFirst.find("GetInputFogweaveRounds UPDATED   " + child.ToString() + "   0   0"),
                  std::string::npos);
        // Twice computed, twice logged: -4 is not kept.
        const std::string strMissing = "GetInputFogweaveRounds UPDATED   " + child.ToString() + "   3  -4";
        const size_t nAt = strFirst.find(strMissing);
        ASSERT_NE(nAt, std::string::npos);
        EXPECT_NE(strFirst.find(strMissing, nAt + 1), std::string::npos);

        CWalletTx wtx(pwallet.get(), parent);
        {
            LOCK(cs_main);
            wtx.SetMerkleBranch(&chain.Block(chain.Tip()->pprev));
        }
        EXPECT_TRUE(pwallet->AddToWallet(wtx));
        DebugLogMark again;
        EXPECT_EQ(Rounds(child, 0), 0);
        EXPECT_EQ(again.Since().find("GetInputFogweaveRounds"), std::string::npos);
    });
}

// More than sixteen mixing transactions in a row: the newest counts 16.
TEST_F(MixingTest, RoundsStopAtSixteen)
{
    const std::vector<CAmount> d = Denominations();
    nFogweaveRounds = 2;
    uint256 prev = Receive({50 * TVR}, 2)->GetHash();
    prev = Mix({COutPoint(prev, 0)}, {d[4]});
    for (int i = 0; i < 19; ++i)
        prev = Mix({COutPoint(prev, 0)}, {d[4]});
    EXPECT_EQ(RealRounds(prev, 0), 16);
    EXPECT_EQ(Rounds(prev, 0), 2);
}

// The mixing sums: lite mode answers 0; two unspent denominated outputs of 2
// and 3 rounds average 2.5.
TEST_F(MixingTest, MixingBalances)
{
    const std::vector<CAmount> d = Denominations();
    nFogweaveRounds = 8;
    const uint256 fund = Receive({50 * TVR, 70000 * TVR}, 2)->GetHash();
    const uint256 m1 = Mix({COutPoint(fund, 0)}, {d[2]});
    const uint256 m2 = Mix({COutPoint(m1, 0)}, {d[2]});
    const uint256 m3 = Mix({COutPoint(m2, 0)}, {d[2], d[2]});
    const uint256 m4 = Mix({COutPoint(m3, 0)}, {d[2]});
    ASSERT_EQ(Rounds(m3, 1), 2);
    ASSERT_EQ(Rounds(m4, 0), 3);

    EXPECT_DOUBLE_EQ(pwallet->GetAverageAnonymizedRounds(), 2.5);
    EXPECT_EQ(pwallet->GetNormalizedAnonymizedBalance(), d[2] * 2 / 8 + d[2] * 3 / 8);
    EXPECT_EQ(pwallet->GetDenominatedBalance(false), 2 * d[2]);
    EXPECT_EQ(pwallet->GetDenominatedBalance(true), 0);

    nFogweaveRounds = 3;
    pwallet->MarkDirty();
    EXPECT_EQ(pwallet->GetAnonymizedBalance(), d[2]);
    // The 70000-coin output (-2 rounds) and m3's 2-round output may be mixed.
    EXPECT_EQ(pwallet->GetAnonymizableBalance(), 70000 * TVR + d[2]);
    fMasterNode = true;
    pwallet->MarkDirty();
    EXPECT_EQ(pwallet->GetAnonymizableBalance(), d[2]);
    {
        LOCK(pwallet->cs_wallet);
        pwallet->LockCoin(COutPoint(m3, 1));
    }
    pwallet->MarkDirty();
    EXPECT_EQ(pwallet->GetAnonymizableBalance(), 0);
    EXPECT_EQ(pwallet->CountInputsWithAmount(d[2]), 2);

    fLiteMode = true;
    pwallet->MarkDirty();
    EXPECT_EQ(pwallet->GetAnonymizableBalance(), 0);
    EXPECT_EQ(pwallet->GetAnonymizedBalance(), 0);
    EXPECT_EQ(pwallet->GetDenominatedBalance(false), 0);
    EXPECT_EQ(pwallet->GetAverageAnonymizedRounds(), 0);
    EXPECT_EQ(pwallet->GetNormalizedAnonymizedBalance(), 0);
    EXPECT_GT(pwallet->GetBalance(), 0); // the ordinary sums go on
}

// A 3000-coin input makes a collateral transaction signed ALL|ANYONECANPAY
// that verifies, with 2000 coins back to a fresh key; 1000 or 5000 coins are
// no collateral.
TEST_F(MixingTest, CollateralTransaction)
{
    Receive({1000 * TVR, 5000 * TVR}, 2);
    CTransaction tx;
    std::string strReason;
    EXPECT_FALSE(pwallet->HasCollateralInputs());
    EXPECT_FALSE(pwallet->CreateCollateralTransaction(tx, strReason));
    EXPECT_EQ(strReason, "Error: Fogweave requires a collateral transaction and could not locate an acceptable input!");

    const CWalletTx* coin = Receive({3000 * TVR}, 2);
    EXPECT_TRUE(pwallet->HasCollateralInputs());
    ASSERT_TRUE(pwallet->CreateCollateralTransaction(tx, strReason)) << strReason;
    ASSERT_EQ(tx.vin.size(), 1u);
    ASSERT_EQ(tx.vout.size(), 1u);
    EXPECT_EQ(tx.vin[0].prevout, COutPoint(coin->GetHash(), 0));
    EXPECT_EQ(tx.vout[0].nValue, 2000 * TVR);
    EXPECT_NE(tx.vout[0].scriptPubKey, TestKeyScript(0));
    EXPECT_EQ(::IsMine(*pwallet, tx.vout[0].scriptPubKey), MINE_SPENDABLE);

    CScript::const_iterator pc = tx.vin[0].scriptSig.begin();
    opcodetype op;
    std::vector<unsigned char> vchSig;
    ASSERT_TRUE(tx.vin[0].scriptSig.ReadOp(pc, op, vchSig));
    EXPECT_EQ(vchSig.back(), 129);
    EXPECT_TRUE(VerifyScript(tx.vin[0].scriptSig, coin->vout[0].scriptPubKey, tx, 0, 0, 0));
    // ANYONECANPAY: the pool may add the other entries' inputs.
    CTransaction joined = tx;
    joined.vin.push_back(CTxIn(COutPoint(uint256(77), 1)));
    EXPECT_TRUE(VerifyScript(joined.vin[0].scriptSig, coin->vout[0].scriptPubKey, joined, 0, 0, 0));
}

// Preparing a session entry: inputs of the session's denominations locked,
// matching outputs to fresh keys, the entry handed to the pool; what was
// selected but not used is unlocked again.
TEST_F(MixingTest, PrepareFogweaveDenominate)
{
    const std::vector<CAmount> d = Denominations();
    PoolState poolState;
    fogWeavePool->sessionDenom = 2 | 4; // 100.001 and 10.0001
    fogWeavePool->vecEntries.clear();
    nFogweaveRounds = 8;
    const uint256 fund = Receive({500 * TVR}, 2)->GetHash();
    const uint256 mixed = Mix({COutPoint(fund, 0)}, {d[1], d[2], d[2]});

    rnd.vCRand = {0, 2}; // after both are seen: keep the maximum, take the third coin
    EXPECT_EQ(pwallet->PrepareFogweaveDenominate(0, 8), "");
    ASSERT_EQ(fogWeavePool->vecEntries.size(), 1u);
    const CFogweaveEntry& entry = fogWeavePool->vecEntries[0];
    EXPECT_EQ(entry.nAmount, d[1] + 2 * d[2]);
    std::multiset<CAmount> values;
    for (const CTxOut& out : entry.vecOutputs) {
        values.insert(out.nValue);
        EXPECT_EQ(::IsMine(*pwallet, out.scriptPubKey), MINE_SPENDABLE);
        EXPECT_NE(out.scriptPubKey, TestKeyScript(0));
    }
    EXPECT_EQ(values, (std::multiset<CAmount>{d[1], d[2], d[2]}));
    std::set<COutPoint> used;
    for (const CTxIn& in : entry.vecInputs) {
        used.insert(in.prevout);
        EXPECT_EQ(in.prevScript, TestKeyScript(0));
    }
    const std::set<COutPoint> all{COutPoint(mixed, 0), COutPoint(mixed, 1), COutPoint(mixed, 2)};
    EXPECT_EQ(used, all);
    {
        LOCK(pwallet->cs_wallet);
        EXPECT_EQ(pwallet->setLockedCoins, all);
    }

    // The entry is pending: a second preparation changes nothing.
    EXPECT_EQ(pwallet->PrepareFogweaveDenominate(0, 8),
              "Error: You already have pending entries in the Fogweave pool");
    fogWeavePool->nState = CMixingPoolInterface::POOL_STATUS_SUCCESS;
    // Nothing selected for negative rounds: the outputs cannot match.
    EXPECT_EQ(pwallet->PrepareFogweaveDenominate(-2, 0), "Error: can't make current denominated outputs");
    // The locked coins are out of reach.
    EXPECT_EQ(pwallet->PrepareFogweaveDenominate(0, 8), "Error: Can't select current denominated inputs");
    {
        LOCK(pwallet->cs_wallet);
        EXPECT_EQ(pwallet->setLockedCoins, all);
    }
}

// Six 10.0001-coin inputs and one 100.001 but only five passes: the sixth
// small input is selected, locked, not used, and unlocked.
TEST_F(MixingTest, PrepareUnlocksWhatItDoesNotUse)
{
    const std::vector<CAmount> d = Denominations();
    PoolState poolState;
    fogWeavePool->sessionDenom = 2 | 4;
    fogWeavePool->vecEntries.clear();
    fogWeavePool->nState = 0;
    nFogweaveRounds = 8;
    const uint256 fund = Receive({500 * TVR}, 2)->GetHash();
    const uint256 mixed = Mix({COutPoint(fund, 0)}, {d[1], d[2], d[2], d[2], d[2], d[2], d[2]});
    for (int i = 0; i < 10; ++i) {
        rnd.vCRand.push_back(0);
        rnd.vCRand.push_back(6); // never stop early
    }
    DebugLogMark mark;
    EXPECT_EQ(pwallet->PrepareFogweaveDenominate(0, 8), "");
    EXPECT_NE(mark.Since().find(strprintf("Got: %lld \n", (long long)(d[1] + 6 * d[2]))), std::string::npos);
    ASSERT_EQ(fogWeavePool->vecEntries.size(), 1u);
    const CFogweaveEntry& entry = fogWeavePool->vecEntries[0];
    EXPECT_EQ(entry.vecInputs.size(), 6u); // 5 passes: the large coin and five small ones
    EXPECT_EQ(entry.nAmount, d[1] + 5 * d[2]);
    LOCK(pwallet->cs_wallet);
    EXPECT_EQ(pwallet->setLockedCoins.size(), 6u);
    for (const CTxIn& in : entry.vecInputs)
        EXPECT_TRUE(pwallet->IsLockedCoin(in.prevout.hash, in.prevout.n));
    (void)mixed;
}

// The selectors' filters: SelectCoinsFog takes ordinary coins for negative
// rounds and only mixed ones otherwise; a session set of 0 takes nothing.
TEST_F(MixingTest, SelectorsFilter)
{
    const std::vector<CAmount> d = Denominations();
    nFogweaveRounds = 8;
    const uint256 fund = Receive({50 * TVR, 500000, 3000 * TVR, 20 * TVR}, 2)->GetHash();
    Mix({COutPoint(fund, 0)}, {d[2], d[4]});

    std::vector<CTxIn> vin;
    CAmount nTotal = 0;
    EXPECT_TRUE(pwallet->SelectCoinsFog(1 * TVR, 1000 * TVR, vin, nTotal, -2, 0));
    EXPECT_EQ(nTotal, 20 * TVR); // not the 0.005 coin, not collateral, not denominations
    EXPECT_TRUE(pwallet->SelectCoinsFog(1 * TVR, 1000 * TVR, vin, nTotal, 0, 8));
    EXPECT_EQ(nTotal, d[2] + d[4]);
    EXPECT_FALSE(pwallet->SelectCoinsFog(1 * TVR, 1000 * TVR, vin, nTotal, 1, 8));

    std::vector<COutput> vOut;
    EXPECT_TRUE(pwallet->SelectCoinsByDenominations(0, 0, 1000 * TVR, vin, vOut, nTotal, 0, 8));
    EXPECT_TRUE(vin.empty());
    EXPECT_FALSE(pwallet->SelectCoinsByDenominations(0, 1, 1000 * TVR, vin, vOut, nTotal, 0, 8));
    // Bits 0 and 1 with no 1000.01 or 100.001 coin: never all seen.
    EXPECT_FALSE(pwallet->SelectCoinsByDenominations(1 | 2, 0, 1000 * TVR, vin, vOut, nTotal, 0, 8));

    std::vector<CAmount> vAmounts;
    EXPECT_TRUE(pwallet->ConvertList({CTxIn(fund, 2), CTxIn(uint256(5), 0)}, vAmounts));
    EXPECT_EQ(vAmounts, std::vector<CAmount>{3000 * TVR});
    EXPECT_EQ(pwallet->GetTotalValue({CTxIn(fund, 2), CTxIn(fund, 3)}), 3020 * TVR);
}

// A session of the smallest denomination alone: after the first coin every
// denomination is seen, and each later coin draws whether to stop there.
TEST_F(MixingTest, DenominationSelectionStopsAtRandom)
{
    const std::vector<CAmount> d = Denominations();
    nFogweaveRounds = 8;
    const uint256 fund = Receive({50 * TVR}, 2)->GetHash();
    Mix({COutPoint(fund, 0)}, {d[4], d[4], d[4], d[4], d[4]});
    struct Case {
        int nStopDraw; // taken so far > draw % 5 stops
        size_t nTaken;
    };
    for (const Case& c : {Case{0, 1}, Case{2, 3}, Case{4, 5}}) {
        rnd.vCRand.clear();
        for (int i = 0; i < 5; ++i) {
            rnd.vCRand.push_back(0); // the maximum stays
            rnd.vCRand.push_back(c.nStopDraw);
        }
        std::vector<CTxIn> vin;
        std::vector<COutput> vOut;
        CAmount nTotal = 0;
        EXPECT_TRUE(pwallet->SelectCoinsByDenominations(16, 0, 1000 * TVR, vin, vOut, nTotal, 0, 8)) << c.nStopDraw;
        EXPECT_EQ(vin.size(), c.nTaken) << c.nStopDraw;
        EXPECT_EQ(vOut.size(), c.nTaken) << c.nStopDraw;
        EXPECT_EQ(nTotal, (CAmount)c.nTaken * d[4]) << c.nStopDraw;
    }
    // Outside the round limits nothing is taken.
    std::vector<CTxIn> vin;
    std::vector<COutput> vOut;
    CAmount nTotal = 0;
    EXPECT_FALSE(pwallet->SelectCoinsByDenominations(16, 0, 1000 * TVR, vin, vOut, nTotal, 1, 8));
    EXPECT_TRUE(vin.empty());
}
