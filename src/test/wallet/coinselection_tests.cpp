/*
 * Checks how the wallet picks coins for a payment: which coins the selector takes or passes over,
 * how its shuffle and subset search consume random draws, and how amounts are classed as
 * denominations, collateral or coins a filter admits. A typical test walks a table of rows, builds
 * coins in a CoinPool, runs the selector and compares the chosen values. The COutput objects point
 * into the pool, so the pool has to outlive them. A PinnedWalletRandom is set up before each
 * selection or search, which makes results repeatable and draws countable. The denomination list
 * and fMasterNode are globals, so tests that change them put them back.
 */
#include "coinselection.h"
#include "denominations.h"
#include "test/lib/wallet/pinnedrandom.h"
#include "util.h"
#include "wallet.h"

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

namespace {

// Bare amounts in the tables are in the smallest unit, 100000000 to one TVR: 250000000 is 2.5 TVR.
const CAmount TVR = COIN;

// Outputs of their own transactions, which live as long as the pool.
class CoinPool
{
public:
    // One transaction with one output of nValue; its time stamp is nTime.
    COutput Add(CAmount nValue, int nDepth = 6, bool fSpendable = true, unsigned int nTime = 1000, bool fMine = false)
    {
        CTransaction tx;
        tx.nTime = nTime;
        // The running number in the input gives each transaction its own hash. Without it, two
        // coins of equal value and time would be identical transactions.
        tx.vin.push_back(CTxIn(COutPoint(uint256((uint64_t)(txs.size() + 1)), 0)));
        tx.vout.push_back(CTxOut(nValue, CScript() << OP_TRUE));
        // The wallet pointer is null, so ownership cannot be asked of a wallet; the account label
        // set below stands for it.
        txs.emplace_back(nullptr, tx);
        if (fMine)
            txs.back().strFromAccount = "mine"; // read by IsFromMe below
        return COutput(&txs.back(), 0, nDepth, fSpendable);
    }

    static bool IsFromMe(const CWalletTx& wtx) { return wtx.strFromAccount == "mine"; }

private:
    // A list keeps its elements in place as it grows. A vector could move them and leave dangling
    // pointers in the COutput objects already handed out.
    std::list<CWalletTx> txs;
};

// The values of the chosen coins, largest first.
std::vector<CAmount> Values(const CSelectedCoins& set)
{
    std::vector<CAmount> v;
    for (const CSelectedCoin& c : set)
        v.push_back(c.first->vout[c.second].nValue);
    // Sorting through reverse iterators puts the largest value first, so comparisons do not depend
    // on the iteration order of the set.
    std::sort(v.rbegin(), v.rend());
    return v;
}

// Fills the denomination list for a test and empties it again.
class Denominations
{
public:
    Denominations() : saved(fogWeaveDenominations)
    {
        // Each value is a round amount plus a hundred-thousandth of it, from 1000.01 TVR down to
        // 0.100001 TVR, so round test amounts such as 3 TVR never match one.
        fogWeaveDenominations = {100001000000LL, 10000100000LL, 1000010000LL, 100001000LL, 10000100LL};
    }
    // Runs even when a failed ASSERT leaves the test early, so the next test finds the list as it
    // was.
    ~Denominations() { fogWeaveDenominations = saved; }

private:
    std::vector<CAmount> saved;
};

} // namespace

// The selector's verdicts on small wallets: which coins it takes for a target.
TEST(CoinSelection, MinConfChoosesCoins)
{
    struct Case {
        const char* name;
        CAmount nTarget;
        std::vector<CAmount> vCoins;
        bool fOk;
        std::vector<CAmount> vChosen; // largest first
    };
    // Three rows weigh a subset against a larger coin for a target of 5 TVR. 3 + 2.5 = 5.5 exceeds
    // the single 5.2, so 5.2 wins. 3 + 2.005 = 5.005 is over by less than a cent (0.01), so the 6
    // TVR coin is taken instead. 4 + 1.1 = 5.1 is over by more than a cent and nearer than 9, so
    // the subset stays.
    const Case cases[] = {
        {"exact coin alone, although smaller ones sum to it", 5 * TVR, {2 * TVR, 3 * TVR, 5 * TVR}, true, {5 * TVR}},
        {"lower coins summing to the target are all taken", 5 * TVR, {2 * TVR, 3 * TVR}, true, {3 * TVR, 2 * TVR}},
        {"lower coins short of the target, no larger one", 5 * TVR, {2 * TVR, 2 * TVR}, false, {}},
        {"lower coins short of the target, one larger one", 5 * TVR, {2 * TVR, 7 * TVR}, true, {7 * TVR}},
        {"larger coin within the subset's total", 5 * TVR, {3 * TVR, 250000000, 520000000}, true, {520000000}},
        {"subset over the target by less than a cent", 5 * TVR, {3 * TVR, 200500000, 6 * TVR}, true, {6 * TVR}},
        {"a subset nearer than the larger coin", 5 * TVR, {4 * TVR, 3 * TVR, 110000000, 9 * TVR}, true,
         {4 * TVR, 110000000}},
        {"the smallest of several larger coins", 1 * TVR, {9 * TVR, 3 * TVR, 4 * TVR}, true, {3 * TVR}},
        {"nothing to choose from", 1 * TVR, {}, false, {}},
    };
    for (const Case& c : cases) {
        PinnedWalletRandom rnd;
        rnd.vBits = {true, false, true, true, false};
        CoinPool pool;
        std::vector<COutput> vCoins;
        for (CAmount v : c.vCoins)
            vCoins.push_back(pool.Add(v));
        CSelectedCoins set;
        // Starts at a value no row expects, so the failing rows, whose expected sum is 0, also
        // prove that the selector resets it.
        CAmount nValue = -1;
        // The arguments after the target are the time of the spend and the least depth for own and
        // for others' coins. Pool defaults of depth 6 and time 1000 pass all three.
        EXPECT_EQ(SelectCoinsMinConfFrom(c.nTarget, 2000, 1, 1, vCoins, set, nValue, CoinPool::IsFromMe), c.fOk)
            << c.name;
        EXPECT_EQ(Values(set), c.vChosen) << c.name;
        CAmount nSum = 0;
        for (CAmount v : c.vChosen)
            nSum += v;
        EXPECT_EQ(nValue, nSum) << c.name;
    }
}

// Outputs the selector must pass over, whatever their value: each row offers
// one coin of exactly the target beside a fallback coin of 9 TVR.
TEST(CoinSelection, MinConfSkipsIneligibleCoins)
{
    Denominations denoms;
    struct Case {
        const char* name;
        CAmount nValue;
        int nDepth;
        bool fSpendable;
        unsigned int nTime;
        bool fMine;
        bool fTaken;
    };
    // Rows use nDenom + 1 to get an ordinary coin; nDenom itself is in the list that denoms
    // installs.
    const CAmount nDenom = 1000010000LL; // 10.0001 TVR
    const Case cases[] = {
        {"eligible", nDenom + 1, 6, true, 1000, false, true},
        {"watch-only", nDenom + 1, 6, false, 1000, false, false},
        {"a denomination", nDenom, 6, true, 1000, false, false},
        {"newer than the spend", nDenom + 1, 6, true, 2001, false, false},
        {"as new as the spend", nDenom + 1, 6, true, 2000, false, true},
        {"another's coin below nConfTheirs", nDenom + 1, 2, true, 1000, false, false},
        {"another's coin at nConfTheirs", nDenom + 1, 3, true, 1000, false, true},
        {"own coin below nConfMine", nDenom + 1, 1, true, 1000, true, false},
        {"own coin at nConfMine", nDenom + 1, 2, true, 1000, true, true},
    };
    for (const Case& c : cases) {
        PinnedWalletRandom rnd;
        CoinPool pool;
        // The 90 TVR coin has the default depth 6 and time 1000, so it passes the thresholds of 2
        // and 3 and the selection succeeds even when the row's coin is refused.
        std::vector<COutput> vCoins = {pool.Add(c.nValue, c.nDepth, c.fSpendable, c.nTime, c.fMine),
                                       pool.Add(90 * TVR)};
        CSelectedCoins set;
        CAmount nValue = 0;
        ASSERT_TRUE(SelectCoinsMinConfFrom(c.nValue, 2000, 2, 3, vCoins, set, nValue, CoinPool::IsFromMe)) << c.name;
        // An eligible coin hits the target exactly and is taken alone; otherwise the fallback is
        // the only value.
        EXPECT_EQ(Values(set), std::vector<CAmount>{c.fTaken ? c.nValue : 90 * TVR}) << c.name;
    }
}

// The shuffle draws from the installed source, one draw per coin but the
// last; denominated coins are then sorted behind the others.
TEST(CoinSelection, ShuffleAndDenominationOrder)
{
    Denominations denoms;
    PinnedWalletRandom rnd;
    CoinPool pool;
    std::vector<COutput> vCoins;
    for (int i = 0; i < 5; ++i)
        vCoins.push_back(pool.Add(fogWeaveDenominations[i % 5]));
    vCoins.push_back(pool.Add(3 * TVR));
    CSelectedCoins set;
    CAmount nValue = 0;
    EXPECT_TRUE(SelectCoinsMinConfFrom(3 * TVR, 2000, 1, 1, vCoins, set, nValue, CoinPool::IsFromMe));
    EXPECT_EQ(rnd.nRandIntDrawn, 5);

    // A copy is sorted because the checks below address vCoins by position: 0 to 4 are
    // denominated, 5 is the 3 TVR coin.
    std::vector<COutput> vSorted = vCoins;
    std::sort(vSorted.begin(), vSorted.end(), less_then_denom);
    EXPECT_EQ(vSorted.front().Value(), 3 * TVR);
    // std::sort needs a strict ordering, so coins of the same kind must not compare as less in
    // either case.
    EXPECT_FALSE(less_then_denom(vCoins[0], vCoins[1])); // both denominated
    EXPECT_FALSE(less_then_denom(vCoins[5], vCoins[5])); // neither
    EXPECT_TRUE(less_then_denom(vCoins[5], vCoins[0]));

    // With an empty list no coin is denominated, so the pair that was ordered a line earlier now
    // ties.
    fogWeaveDenominations.clear();
    EXPECT_FALSE(less_then_denom(vCoins[5], vCoins[0]));
}

// The subset search: an exact hit ends it; otherwise it runs its 1000
// repetitions, one bit per entry in each first pass.
TEST(CoinSelection, SearchBestSubset)
{
    CoinPool pool;
    // The entries hold pointers into the pool captured by reference, which is why it is declared
    // outside the loop over the rows.
    auto entries = [&](const std::vector<CAmount>& values) {
        std::vector<std::pair<CAmount, CSelectedCoin> > v;
        for (CAmount n : values)
            v.emplace_back(n, CSelectedCoin(pool.Add(n).tx, 0));
        return v;
    };
    struct Case {
        const char* name;
        std::vector<CAmount> vValues; // largest first
        CAmount nTarget;
        std::vector<bool> vBits;
        CAmount nBest;
        std::vector<char> vfBest;
        long nBitsDrawn;
    };
    // For 4, 3, 2, 1 and target 5, the sums 4 + 3 and 4 + 2 overshoot and 4 + 1 is exact. With no
    // bit set the first pass still draws four bits, while the second draws none. For 3, 3 the only
    // sum reaching 5 is 6, so 1000 repetitions of two bits draw 2000. In the last row the bits
    // skip 5 and take 3 + 3 = 6.
    const Case cases[] = {
        {"every bit set: exact in the first pass", {4, 3, 2, 1}, 5, {true}, 5, {1, 0, 0, 1}, 4},
        {"no bit set: the second pass walks all", {4, 3, 2, 1}, 5, {false}, 5, {1, 0, 0, 1}, 4},
        {"never exact: all repetitions", {3, 3}, 5, {true, false}, 6, {1, 1}, 2000},
        {"the bits choose a smaller total", {5, 3, 3}, 6, {false, true, true}, 6, {0, 1, 1}, 3},
    };
    for (const Case& c : cases) {
        PinnedWalletRandom rnd;
        rnd.vBits = c.vBits;
        std::vector<char> vfBest;
        CAmount nBest = 0;
        CAmount nTotal = 0;
        for (CAmount n : c.vValues)
            nTotal += n;
        SearchBestSubset(entries(c.vValues), nTotal, c.nTarget, vfBest, nBest);
        EXPECT_EQ(nBest, c.nBest) << c.name;
        EXPECT_EQ(vfBest, c.vfBest) << c.name;
        EXPECT_EQ(rnd.nBitsDrawn, c.nBitsDrawn) << c.name;
        // The source is seeded once per search, not per repetition: the row with 1000 repetitions
        // also expects 1.
        EXPECT_EQ(rnd.nSeeds, 1) << c.name;
    }
}

// Which amounts are denominations and which are mixing collateral.
TEST(Denominations, ClassifiesAmounts)
{
    Denominations denoms;
    struct Case {
        CAmount nAmount;
        bool fDenominated;
        bool fCollateral;
    };
    // The collateral rows are 2000, 3000 and 4000 TVR; their neighbours 1000 and 5000, the uneven
    // 2500 and a negative 2000 are refused. 10000101 is one unit above a denomination and shows
    // that the match is exact.
    const Case cases[] = {
        {100001000000LL, true, false}, {10000100000LL, true, false}, {1000010000LL, true, false},
        {100001000LL, true, false},    {10000100LL, true, false},    {100000000000LL, false, false},
        {200000000000LL, false, true}, {300000000000LL, false, true}, {400000000000LL, false, true},
        {500000000000LL, false, false}, {250000000000LL, false, false}, {0, false, false},
        {10000101LL, false, false},    {-200000000000LL, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CWallet::IsDenominatedAmount(c.nAmount), c.fDenominated) << c.nAmount;
        EXPECT_EQ(CWallet::IsCollateralAmount(c.nAmount), c.fCollateral) << c.nAmount;
    }
    fogWeaveDenominations.clear();
    EXPECT_FALSE(CWallet::IsDenominatedAmount(10000100LL));
}

// The coin filters of a payment request, off and on a masternode.
TEST(CoinSelection, CoinTypeFilters)
{
    Denominations denoms;
    const bool fSaved = fMasterNode;
    struct Case {
        CAmount nValue;
        bool fMasternode;
        bool fAll, fDenom, fNot1000, fNonDenom;
    };
    // The 3000 TVR row is mixing collateral, which only the last filter refuses.
    // MASTERNODE_COLLATERAL appears twice because the two NOT1000IFMN filters refuse it only while
    // fMasterNode is set.
    const Case cases[] = {
        {5 * TVR, false, true, false, true, true},
        {10000100LL, false, true, true, true, false},
        {300000000000LL, false, true, false, true, false},
        {MASTERNODE_COLLATERAL, false, true, false, true, true},
        {MASTERNODE_COLLATERAL, true, true, false, false, false},
        {5 * TVR, true, true, false, true, true},
    };
    for (const Case& c : cases) {
        fMasterNode = c.fMasternode;
        EXPECT_EQ(CoinTypeAdmits(ALL_COINS, c.nValue), c.fAll) << c.nValue;
        // A type value of 7 is expected to admit the same coins as ALL_COINS.
        EXPECT_EQ(CoinTypeAdmits((AvailableCoinsType)7, c.nValue), c.fAll) << c.nValue;
        EXPECT_EQ(CoinTypeAdmits(ONLY_DENOMINATED, c.nValue), c.fDenom) << c.nValue;
        EXPECT_EQ(CoinTypeAdmits(ONLY_NOT1000IFMN, c.nValue), c.fNot1000) << c.nValue;
        EXPECT_EQ(CoinTypeAdmits(ONLY_NONDENOMINATED_NOT1000IFMN, c.nValue), c.fNonDenom) << c.nValue;
    }
    // The loop uses only EXPECT checks, which do not leave the test, so this line is reached even
    // after a mismatch.
    fMasterNode = fSaved;
    fogWeaveDenominations.clear();
    EXPECT_FALSE(CoinTypeAdmits(ONLY_DENOMINATED, 10000100LL));
}
