#include "test/wallet/spend_fixture.h"

#include "coincontrol.h"
#include "denominations.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

const CAmount TVR = COIN;

} // namespace

// What the listing leaves out: unconfirmed coins, shallow ones for an
// instant lock, spent, locked and zero-value outputs, others' outputs; a
// watch-only output is listed as not spendable.
TEST_F(SpendTest, AvailableCoinsFilters)
{
    const CWalletTx* deep = Receive({1 * TVR, 2 * TVR, 0}, 12);
    const CWalletTx* shallow = Receive({3 * TVR}, 1);
    Receive({4 * TVR}, 1, TestKeyScript(2)); // another's key
    const CScript watched = TestKeyScript(3);
    {
        LOCK(pwallet->cs_wallet);
        ASSERT_TRUE(pwallet->AddWatchOnly(watched));
    }
    Receive({5 * TVR}, 1, watched);
    Record({COutPoint(uint256(999), 0)}, {6 * TVR}); // unconfirmed

    std::vector<COutput> all = Available();
    EXPECT_EQ(Values(all), (std::vector<CAmount>{1 * TVR, 2 * TVR, 3 * TVR, 5 * TVR}));
    for (const COutput& out : all)
        EXPECT_EQ(out.fSpendable, out.Value() != 5 * TVR) << out.Value();
    EXPECT_EQ(Values(Available(ALL_COINS, nullptr, false, false)), Values(all)); // 0 confirmations never

    EXPECT_EQ(Values(Available(ALL_COINS, nullptr, true)), (std::vector<CAmount>{1 * TVR, 2 * TVR}));
    // Without instant locks the masternode's listing is the same.
    std::vector<COutput> vMN;
    pwallet->AvailableCoinsMN(vMN);
    EXPECT_EQ(Values(vMN), Values(all));

    {
        LOCK2(cs_main, pwallet->cs_wallet);
        const_cast<CWalletTx*>(deep)->MarkSpent(0);
        pwallet->LockCoin(COutPoint(shallow->GetHash(), 0));
        pwallet->LockCoin(COutPoint(shallow->GetHash(), 0)); // twice: one lock
        pwallet->UnlockCoin(COutPoint(uint256(5), 5));        // not locked: nothing
        std::vector<COutPoint> vLocked{COutPoint(uint256(1), 1)};
        pwallet->ListLockedCoins(vLocked);
        EXPECT_EQ(vLocked.size(), 2u); // appended, not cleared
    }
    EXPECT_EQ(Values(Available()), (std::vector<CAmount>{2 * TVR, 5 * TVR}));

    CCoinControl cc;
    cc.SelectOutpoint(COutPoint(deep->GetHash(), 1));
    EXPECT_EQ(Values(Available(ALL_COINS, &cc)), (std::vector<CAmount>{2 * TVR}));

    {
        LOCK(pwallet->cs_wallet);
        pwallet->UnlockAllCoins();
    }
    EXPECT_EQ(Values(Available()), (std::vector<CAmount>{2 * TVR, 3 * TVR, 5 * TVR}));
}

// Immature generated coins are not listed; once mature they are.
TEST_F(SpendTest, AvailableCoinsWaitsForMaturity)
{
    CBlockIndex* pindex = chain.AddBlock();
    const TestCoin coinbase = chain.CoinbaseCoin(pindex);
    const TestCoin coinstake = chain.CoinstakeCoin(pindex);
    for (const CTransaction& tx : {coinbase.tx, coinstake.tx}) {
        CWalletTx wtx(pwallet.get(), tx);
        LOCK(cs_main);
        ASSERT_GT(wtx.SetMerkleBranch(&chain.Block(pindex)), 0);
        ASSERT_TRUE(pwallet->AddToWallet(wtx));
    }
    EXPECT_TRUE(Available().empty());
    EXPECT_EQ(pwallet->GetBalance(), 0);
    EXPECT_EQ(pwallet->GetImmatureBalance(), CAmount(TestChainBuilder::COINBASE_VALUE));
    EXPECT_EQ(pwallet->GetNewMint(), CAmount(TestChainBuilder::COINBASE_VALUE));
    EXPECT_EQ(pwallet->GetStake(), coinstake.Output().nValue);

    chain.AddBlocks(Params().CoinbaseMaturity() + 1);
    EXPECT_EQ(Values(Available()),
              (std::vector<CAmount>{CAmount(TestChainBuilder::COINBASE_VALUE), coinstake.Output().nValue}));
    EXPECT_EQ(pwallet->GetImmatureBalance(), 0);
    EXPECT_EQ(pwallet->GetStake(), 0);
}

// Coin control spends exactly the spendable selected outputs; the
// denominated branch takes denominations in list order, skipping watch-only
// outputs and coins mixed too few rounds.
TEST_F(SpendTest, SelectCoinsBranches)
{
    const CWalletTx* plain = Receive({1 * TVR, 2 * TVR, 30 * TVR}, 3);
    LOCK2(cs_main, pwallet->cs_wallet);

    CCoinControl cc;
    cc.SelectOutpoint(COutPoint(plain->GetHash(), 0));
    cc.SelectOutpoint(COutPoint(plain->GetHash(), 1));
    struct Case {
        CAmount nTarget;
        bool fOk;
    };
    for (const Case& c : {Case{3 * TVR, true}, Case{3 * TVR + 1, false}}) {
        CSelectedCoins set;
        CAmount nValue = 0;
        EXPECT_EQ(pwallet->SelectCoins(c.nTarget, chain.Tip()->nTime, set, nValue, &cc), c.fOk) << c.nTarget;
        EXPECT_EQ(nValue, 3 * TVR) << c.nTarget; // never more than the selection
        EXPECT_EQ(set.size(), 2u);
    }

    // Without a selection, the ordinary selector.
    CSelectedCoins set;
    CAmount nValue = 0;
    EXPECT_TRUE(pwallet->SelectCoins(25 * TVR, chain.Tip()->nTime, set, nValue));
    EXPECT_EQ(nValue, 30 * TVR);
}

TEST_F(SpendTest, SelectCoinsDenominated)
{
    const std::vector<CAmount> d = Denominations();
    // A mixed transaction's outputs: every output a denomination, spending a
    // wallet coin of 0 rounds, so its outputs count 1 round.
    const CWalletTx* base = Receive({d[2], d[2]}, 2);
    CTransaction mixed;
    mixed.nTime = chain.Tip()->nTime;
    mixed.vin.push_back(CTxIn(COutPoint(base->GetHash(), 0)));
    for (CAmount v : {d[1], d[2], d[2], d[3], d[4]})
        mixed.vout.push_back(CTxOut(v, TestKeyScript(0)));
    const CWalletTx* pmixed = Confirm(mixed, 2);
    const CScript watched = TestKeyScript(3);
    {
        LOCK(pwallet->cs_wallet);
        ASSERT_TRUE(pwallet->AddWatchOnly(watched));
    }
    // Mixed as often, but watch-only: it cannot be signed for.
    CTransaction mixedWatched;
    mixedWatched.nTime = chain.Tip()->nTime;
    mixedWatched.vin.push_back(CTxIn(COutPoint(base->GetHash(), 1)));
    mixedWatched.vout.push_back(CTxOut(d[1], watched));
    const CWalletTx* pwatched = Confirm(mixedWatched, 2);
    nFogweaveRounds = 1;

    LOCK2(cs_main, pwallet->cs_wallet);
    ASSERT_EQ(pwallet->GetInputFogweaveRounds(CTxIn(pmixed->GetHash(), 0)), 1);
    ASSERT_EQ(pwallet->GetInputFogweaveRounds(CTxIn(base->GetHash(), 1)), 0);
    ASSERT_EQ(pwallet->GetInputFogweaveRounds(CTxIn(pwatched->GetHash(), 0)), 1);

    struct Case {
        const char* name;
        CAmount nTarget;
        bool fOk;
        CAmount nValue;
    };
    const Case cases[] = {
        {"one of each within the slack", d[1] + d[2], true, d[1] + d[2]},
        {"beyond the mixed coins", d[1] + 3 * d[2], false, d[1] + 2 * d[2] + d[3] + d[4]},
        {"the smallest alone", d[4], true, d[4]},
        {"the watch-only coin would complete it", 2 * d[1], false, d[1] + 2 * d[2] + d[3] + d[4]},
    };
    for (const Case& c : cases) {
        CSelectedCoins set;
        CAmount nValue = 0;
        EXPECT_EQ(pwallet->SelectCoins(c.nTarget, chain.Tip()->nTime, set, nValue, nullptr, ONLY_DENOMINATED),
                  c.fOk)
            << c.name;
        EXPECT_EQ(nValue, c.nValue) << c.name;
        for (const CSelectedCoin& coin : set)
            EXPECT_EQ(coin.first, pmixed) << c.name; // never the unmixed base coin
    }

    // An empty denomination list lists and selects nothing.
    fogWeaveDenominations.clear();
    CSelectedCoins set;
    CAmount nValue = 0;
    EXPECT_FALSE(pwallet->SelectCoins(1, chain.Tip()->nTime, set, nValue, nullptr, ONLY_DENOMINATED));
    EXPECT_TRUE(Available(ONLY_DENOMINATED).empty());
}

// The ordinary sums: trusted records count, a received unconfirmed payment
// counts as unconfirmed, a flagged spend drops the balance at once while the
// watch-only credit follows the spend index.
TEST_F(SpendTest, Balances)
{
    const CWalletTx* coin = Receive({2 * TVR, 3 * TVR}, 2);
    const CScript watched = TestKeyScript(3);
    {
        LOCK(pwallet->cs_wallet);
        ASSERT_TRUE(pwallet->AddWatchOnly(watched));
    }
    const CWalletTx* watchCoin = Receive({7 * TVR}, 2, watched);
    EXPECT_EQ(pwallet->GetBalance(), 5 * TVR);
    EXPECT_EQ(pwallet->GetWatchOnlyBalance(), 7 * TVR);
    EXPECT_EQ(pwallet->GetUnconfirmedBalance(), 0);

    // Someone else's unconfirmed payment to the wallet (in the memory pool).
    CTransaction incoming;
    incoming.vin.push_back(CTxIn(COutPoint(uint256(31337), 0)));
    incoming.vout.push_back(CTxOut(1 * TVR, TestKeyScript(0)));
    {
        LOCK(cs_main);
        ASSERT_TRUE(mempool.addUnchecked(incoming.GetHash(), incoming));
    }
    ASSERT_TRUE(pwallet->AddToWallet(CWalletTx(pwallet.get(), incoming)));
    EXPECT_EQ(pwallet->GetUnconfirmedBalance(), 1 * TVR);
    EXPECT_EQ(pwallet->GetBalance(), 5 * TVR);

    {
        LOCK(pwallet->cs_wallet);
        const_cast<CWalletTx*>(coin)->MarkSpent(1);
    }
    EXPECT_EQ(pwallet->GetBalance(), 2 * TVR);

    // A confirmed spend of the watched coin reaches the spend index only.
    CTransaction spend;
    spend.nTime = chain.Tip()->nTime;
    spend.vin.push_back(CTxIn(COutPoint(watchCoin->GetHash(), 0)));
    spend.vout.push_back(CTxOut(6 * TVR, TestKeyScript(2)));
    Confirm(spend);
    pwallet->MarkDirty();
    EXPECT_EQ(pwallet->GetWatchOnlyBalance(), 0);
}

// The selection is a set in outpoint order (hash as a number, then index),
// whatever the order of the clicks; repeats and absent removals change
// nothing, and Reset forgets everything including the change destination.
TEST(CoinControl, SelectionIsAnOrderedSet)
{
    CCoinControl cc;
    const COutPoint a(uint256(2), 7), b(uint256(2), 1), c(uint256(0x100), 0);
    for (const COutPoint& o : {c, a, b, a})
        cc.SelectOutpoint(o);
    cc.UnselectOutpoint(COutPoint(uint256(3), 0));
    std::vector<COutPoint> v{COutPoint(uint256(9), 9)};
    cc.ListSelection(v);
    EXPECT_EQ(v, (std::vector<COutPoint>{b, a, c}));
    EXPECT_TRUE(cc.IsOutpointSelected(uint256(2), 7));
    EXPECT_FALSE(cc.IsOutpointSelected(uint256(2), 6));
    cc.UnselectOutpoint(a);
    cc.ListSelection(v);
    EXPECT_EQ(v, (std::vector<COutPoint>{b, c}));

    cc.changeDestination = CKeyID(uint160(5));
    cc.useFogweave = cc.useRapidseal = true;
    cc.Reset();
    EXPECT_FALSE(cc.HasSelection());
    EXPECT_TRUE(boost::get<CNoDestination>(&cc.changeDestination) != nullptr);
    EXPECT_FALSE(cc.useFogweave || cc.useRapidseal);
}
