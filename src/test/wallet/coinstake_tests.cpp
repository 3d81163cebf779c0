// The coins that may stake, the stake weight and the coin stake, over a
// wallet holding test key 0 on the test-only chain.

#include "test/wallet/spend_fixture.h"

#include "test/lib/chain/minedchain.h"
#include "test/lib/chain/minerdoubles.h"
#include "test/lib/chain/storedpayee.h"

#include "base58.h"
#include "bignum.h"
#include "blockfile.h"
#include "coinstake.h"
#include "difficulty.h"
#include "interpreter.h"
#include "kernel.h"
#include "masternodeview.h"
#include "miner.h"
#include "txadmission.h"
#include "reward.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

const CAmount TVR = COIN;

// One masternode with collateral test key 2 and reward script test key 3.
class OneMasternode : public CMasternodeManInterface
{
public:
    int nPercent = 0;
    bool GetCurrentMasterNode(int nMod, int64_t nHeight, int nMinProtocol, CPubKey& pubkeyRet, CScript& rewardRet,
                              int& nPercentRet) override
    {
        EXPECT_EQ(nMod, 1);
        EXPECT_EQ(nHeight, 0);
        EXPECT_EQ(nMinProtocol, 0);
        pubkeyRet = TestKey(2).GetPubKey();
        rewardRet = TestKeyScript(3);
        nPercentRet = nPercent;
        return true;
    }
};

CScript PayToPubKey(const CPubKey& pubkey)
{
    return CScript() << valtype(pubkey.begin(), pubkey.end()) << OP_CHECKSIG;
}

class CoinStakeTest : public SpendTest
{
protected:
    // Any kernel meets this target.
    const unsigned int nEasyBits = CBigNum(~uint256(0) >> 1).GetCompact();
    CMasternodePaymentsInterface* pSavedPayments = masternodePayments;
    CMasternodeManInterface* pSavedMan = mnodeman;
    CAmount nSavedReserve = nReserveBalance;

    void TearDown() override
    {
        masternodePayments = pSavedPayments;
        mnodeman = pSavedMan;
        nReserveBalance = nSavedReserve;
        SpendTest::TearDown();
    }

    // A kernel coin of nValue, confirmed two blocks below the tip, so it is
    // old enough at StakeTime.
    const CWalletTx* Kernel(CAmount nValue)
    {
        const CWalletTx* wtx = Receive({nValue});
        chain.AddBlocks(2);
        return wtx;
    }

    // Coins of (value, age at StakeTime) in one new block: too young to be a
    // kernel, so candidates for extra inputs only.
    void ExtraCoins(const std::vector<std::pair<CAmount, int64_t> >& coins)
    {
        const uint32_t nStakeTime = chain.Tip()->nTime + TestChainBuilder::BLOCK_SPACING + 30;
        std::vector<CTransaction> vtx;
        for (const auto& coin : coins)
            vtx.push_back(FundingTx({CTxOut(coin.first, TestKeyScript(0))}, (uint32_t)(nStakeTime - coin.second),
                                    ++nExtraTag));
        chain.AddBlock(vtx);
        ASSERT_EQ(StakeTime(), nStakeTime);
        const CBlock& block = chain.Block(chain.Tip());
        for (const CTransaction& tx : vtx) {
            CWalletTx wtx(pwallet.get(), tx);
            {
                LOCK(cs_main);
                ASSERT_GT(wtx.SetMerkleBranch(&block), 0);
            }
            ASSERT_TRUE(pwallet->AddToWallet(wtx));
        }
    }

    uint32_t StakeTime() const { return chain.Tip()->nTime + 30; }

    // The stake subsidy of the test-only chain is 0 at these heights, so the
    // reward is the fees.
    static const CAmount FEES = 3000;

    // CreateCoinStake at StakeTime, one time stamp tried.
    bool Stake(CTransaction& tx, CKey& key, CAmount nFees = FEES)
    {
        tx = CTransaction();
        tx.nTime = StakeTime();
        return pwallet->CreateCoinStake(*pwallet, nEasyBits, 1, nFees, tx, key);
    }

    // Every input's signature against the wallet's records.
    void ExpectSigned(const CTransaction& tx)
    {
        for (unsigned int i = 0; i < tx.vin.size(); i++) {
            const CWalletTx* prev = pwallet->GetWalletTx(tx.vin[i].prevout.hash);
            ASSERT_NE(prev, nullptr);
            EXPECT_TRUE(VerifySignature(*prev, tx, i, SCRIPT_FLAG_P2SH, 0)) << i;
        }
    }

    static CAmount Reward(CAmount nFees)
    {
        LOCK(cs_main);
        return GetProofOfStakeReward(pindexBest, 0, nFees);
    }

    static std::vector<CAmount> OutputValues(const CTransaction& tx)
    {
        std::vector<CAmount> v;
        for (const CTxOut& out : tx.vout)
            v.push_back(out.nValue);
        return v;
    }

private:
    uint32_t nExtraTag = 1000000;
};

} // namespace

TEST(CoinStakeAmounts, SplitsAndMasternodeShares)
{
    struct Case {
        const char* name;
        size_t nStake, nPay;
        CAmount nCredit, nPayment;
        int nPercent;
        std::vector<CAmount> values; // outputs 1 onwards
    };
    const Case cases[] = {
        {"no payment", 1, 0, 5 * TVR, 0, 0, {5 * TVR}},
        {"split, 300 TVR and a granet", 2, 0, 300 * TVR + 1, 0, 0, {150 * TVR, 150 * TVR + 1}},
        {"split, 3 TVR less a granet", 2, 1, 3 * TVR - 1 + 1000, 1000, 0, {149000000, 150999999, 1000}},
        {"one payment", 1, 1, 10000, 1000, 0, {9000, 1000}},
        {"25 %, M = 1000", 1, 2, 10000, 1000, 25, {9000, 750, 250}},
        {"25 %, M = 1099", 1, 2, 10000, 1099, 25, {8901, 750, 349}},
        {"split with two payments", 2, 2, 10000 + 4 * CENT, 10000, 50, {2 * CENT, 2 * CENT, 5000, 5000}},
    };
    for (const Case& c : cases) {
        CTransaction tx;
        tx.vout.resize(1 + c.nStake + c.nPay);
        SetCoinStakeAmounts(tx, c.nStake, c.nPay, c.nCredit, c.nPayment, c.nPercent);
        std::vector<CAmount> values;
        for (size_t i = 1; i < tx.vout.size(); i++)
            values.push_back(tx.vout[i].nValue);
        EXPECT_EQ(values, c.values) << c.name;
    }
}

TEST_F(CoinStakeTest, ListingLeavesOutReservedYoungAndSpentCoins)
{
    const CWalletTx* plain = Receive({3 * TVR, 4 * TVR});
    Receive({5 * TVR, MASTERNODE_COLLATERAL});
    Receive({6 * TVR, Denominations()[2]});
    const CWalletTx* young = Receive({7 * TVR});
    {
        LOCK2(cs_main, pwallet->cs_wallet);
        const_cast<CWalletTx*>(plain)->MarkSpent(1);
    }
    std::vector<COutput> vCoins;
    pwallet->AvailableCoinsForStaking(vCoins, young->nTime + Params().StakeMinAge() - 1);
    EXPECT_EQ(Values(vCoins), (std::vector<CAmount>{3 * TVR}));
    pwallet->AvailableCoinsForStaking(vCoins, young->nTime + Params().StakeMinAge());
    EXPECT_EQ(Values(vCoins), (std::vector<CAmount>{3 * TVR, 7 * TVR}));

    CSelectedCoins setCoins;
    CAmount nValue = -1;
    EXPECT_TRUE(pwallet->SelectCoinsForStaking(1, young->nTime + 1000, setCoins, nValue));
    EXPECT_EQ(setCoins.size(), 1u); // one coin reaches the target alone
    EXPECT_TRUE(pwallet->SelectCoinsForStaking(10 * TVR, young->nTime + 1000, setCoins, nValue));
    EXPECT_EQ(nValue, 10 * TVR);
    EXPECT_TRUE(pwallet->SelectCoinsForStaking(10 * TVR, young->nTime - 1000, setCoins, nValue));
    EXPECT_TRUE(setCoins.empty());
    EXPECT_EQ(nValue, 0);
}

TEST_F(CoinStakeTest, AKernelBecomesASignedCoinStakeThatTakesTheWholeReward)
{
    const CWalletTx* kernel = Kernel(10 * TVR);
    CTransaction tx;
    CKey key;
    DebugLogMark mark;
    ASSERT_TRUE(Stake(tx, key));
    EXPECT_NE(mark.Since().find("CreateCoinStake: Failed to detect masternode to pay\n"), std::string::npos);
    EXPECT_TRUE(tx.IsCoinStake());
    EXPECT_EQ(tx.nTime, StakeTime());
    ASSERT_EQ(tx.vin.size(), 1u);
    EXPECT_EQ(tx.vin[0].prevout, COutPoint(kernel->GetHash(), 0));
    EXPECT_EQ(tx.vin[0].nSequence, std::numeric_limits<unsigned int>::max());
    ASSERT_EQ(tx.vout.size(), 2u);
    EXPECT_TRUE(tx.vout[0].IsEmpty());
    EXPECT_EQ(tx.vout[1].scriptPubKey, PayToPubKey(TestKey(0).GetPubKey()));
    EXPECT_EQ(tx.vout[1].nValue, 10 * TVR + Reward(FEES));
    EXPECT_EQ(key.GetPubKey(), TestKey(0).GetPubKey());
    ExpectSigned(tx);
    {
        LOCK(cs_main);
        uint256 hashProof, hashTarget;
        EXPECT_TRUE(CheckProofOfStake(pindexBest, tx, nEasyBits, hashProof, hashTarget));
    }

    EXPECT_FALSE(Stake(tx, key, 0)); // no reward without fees at these heights

    // Nothing to stake at or below the reserve.
    nReserveBalance = 10 * TVR;
    EXPECT_FALSE(Stake(tx, key));
    EXPECT_EQ(pwallet->GetStakeWeight(), 0);
}

TEST_F(CoinStakeTest, SplitsAboveTheThresholdAndThenAddsNoCoins)
{
    struct Case {
        CAmount nKernel;
        size_t nStakeOutputs;
        size_t nInputs;
    };
    const Case cases[] = {
        // A credit above the combine threshold takes no extra coin either way.
        {STAKE_SPLIT_THRESHOLD, 1, 1},     // 200 TVR: one output
        {STAKE_SPLIT_THRESHOLD + 1, 2, 1}, // one granet more: split
    };
    for (const Case& c : cases) {
        pwallet.reset(new CWallet(std::string("w") + std::to_string(c.nKernel) + ".dat"));
        bool fFirstRun = false;
        ASSERT_EQ(pwallet->LoadWallet(fFirstRun), WALLET_LOAD_OK);
        {
            LOCK(pwallet->cs_wallet);
            ASSERT_TRUE(pwallet->AddKeyPubKey(TestKey(0), TestKey(0).GetPubKey()));
        }
        Kernel(c.nKernel);
        ExtraCoins({{1 * TVR, 3 * Params().StakeMinAge()}});
        CTransaction tx;
        CKey key;
        ASSERT_TRUE(Stake(tx, key)) << c.nKernel;
        EXPECT_EQ(tx.vout.size(), 1 + c.nStakeOutputs) << c.nKernel;
        EXPECT_EQ(tx.vin.size(), c.nInputs) << c.nKernel;
        const CAmount nCredit = c.nKernel + (c.nInputs - 1) * TVR + Reward(FEES);
        if (c.nStakeOutputs == 2) {
            EXPECT_EQ(tx.vout[1].nValue, nCredit / 2 / CENT * CENT);
            EXPECT_EQ(tx.vout[2].nValue, nCredit - tx.vout[1].nValue);
            EXPECT_EQ(tx.vout[2].scriptPubKey, tx.vout[1].scriptPubKey);
        } else {
            EXPECT_EQ(tx.vout[1].nValue, nCredit) << c.nKernel;
        }
        ExpectSigned(tx);
    }
}

TEST_F(CoinStakeTest, ExtraCoinsMustBeTwiceTheMinimumAgeAndStopAtTenInputs)
{
    const int64_t nMinAge = Params().StakeMinAge();
    Kernel(50 * TVR);
    ExtraCoins({{1 * TVR, nMinAge * 3 / 2},                    // refused
                {2 * TVR, nMinAge * 2},                        // taken
                {STAKE_COMBINE_THRESHOLD + 1, nMinAge * 3}}); // too large to join
    CTransaction tx;
    CKey key;
    ASSERT_TRUE(Stake(tx, key));
    ASSERT_EQ(tx.vin.size(), 2u);
    EXPECT_EQ(pwallet->GetWalletTx(tx.vin[1].prevout.hash)->vout[0].nValue, 2 * TVR);
    EXPECT_EQ(tx.vout[1].nValue, 52 * TVR + Reward(FEES));
    ExpectSigned(tx);

    ExtraCoins(std::vector<std::pair<CAmount, int64_t> >(12, {1 * TVR, nMinAge * 3}));
    ASSERT_TRUE(Stake(tx, key));
    EXPECT_EQ(tx.vin.size(), STAKE_MAX_INPUTS);
    ExpectSigned(tx);
}

TEST_F(CoinStakeTest, TheMasternodeIsPaidFromTheReward)
{
    Kernel(10 * TVR);
    StoredPayee payees;
    OneMasternode masternode;
    mnodeman = &masternode;
    const CScript collateral = GetScriptForDestination(CTxDestination(TestKey(2).GetPubKey().GetID()));

    struct Case {
        const char* name;
        CScript payee;  // a stored winner, or empty
        int nPercent;   // of the current masternode otherwise
        std::vector<CScript> scripts; // the payment outputs
    };
    const Case cases[] = {
        {"stored winner", TestKeyScript(1), 0, {TestKeyScript(1)}},
        {"masternode, 0 %", CScript(), 0, {collateral}},
        {"masternode, 25 %", CScript(), 25, {collateral, TestKeyScript(3)}},
        {"masternode, 100 %", CScript(), 100, {TestKeyScript(3)}},
    };
    for (const Case& c : cases) {
        payees.payee = c.payee;
        masternodePayments = &payees;
        masternode.nPercent = c.nPercent;
        CTransaction tx;
        CKey key;
        DebugLogMark mark;
        ASSERT_TRUE(Stake(tx, key)) << c.name;
        CTxDestination dest;
        ASSERT_TRUE(ExtractDestination(c.scripts[0], dest));
        EXPECT_NE(mark.Since().find("Masternode payment to " + CtavrincoinAddress(dest).ToString() + "\n"),
                  std::string::npos)
            << c.name;
        ASSERT_EQ(tx.vout.size(), 2 + c.scripts.size()) << c.name;
        const CAmount nReward = Reward(FEES);
        const CAmount nPayment = GetMasternodePayment(chain.Tip()->nHeight + 1, nReward);
        EXPECT_EQ(tx.vout[1].nValue, 10 * TVR + nReward - nPayment) << c.name;
        CAmount nPaid = 0;
        for (size_t i = 0; i < c.scripts.size(); i++) {
            EXPECT_EQ(tx.vout[2 + i].scriptPubKey, c.scripts[i]) << c.name << " " << i;
            nPaid += tx.vout[2 + i].nValue;
        }
        EXPECT_EQ(nPaid, nPayment) << c.name;
        if (c.nPercent == 25)
            EXPECT_EQ(tx.vout[2].nValue, 75 * (nPayment / 100)) << c.name;
        ExpectSigned(tx);
    }
}

// A reward percentage outside 0..100 would make a negative output or pay more
// than the payment: such a masternode is not paid, and the stake keeps it all.
TEST_F(CoinStakeTest, AMasternodeWithAPercentageOutOfRangeIsNotPaid)
{
    Kernel(10 * TVR);
    StoredPayee payees; // no stored winner
    masternodePayments = &payees;
    OneMasternode masternode;
    mnodeman = &masternode;
    for (int nPercent : {-1, 101, 1000, -2147483647 - 1}) {
        masternode.nPercent = nPercent;
        CTransaction tx;
        CKey key;
        DebugLogMark mark;
        ASSERT_TRUE(Stake(tx, key)) << nPercent;
        EXPECT_NE(mark.Since().find(strprintf("CreateCoinStake: masternode reward percentage %d out of range, no "
                                              "masternode paid\n",
                                              nPercent)),
                  std::string::npos)
            << mark.Since();
        ASSERT_EQ(tx.vout.size(), 2u) << nPercent;
        EXPECT_EQ(tx.vout[1].nValue, 10 * TVR + Reward(FEES)) << nPercent;
        ExpectSigned(tx);
    }
}

TEST_F(CoinStakeTest, StakeWeightCountsIndexedCoinsOlderThanTheMinimumAge)
{
    Receive({4 * TVR});
    SetMockTime(chain.Tip()->nTime + Params().StakeMinAge() + 1);
    EXPECT_EQ(pwallet->GetStakeWeight(), 4 * TVR);
    {
        // Coins whose index record cannot be read carry no weight.
        TestChainBuilder::IndexReadFailure failure;
        Receive({3 * TVR});
        SetMockTime(chain.Tip()->nTime + Params().StakeMinAge() + 1);
        EXPECT_EQ(pwallet->GetStakeWeight(), 3 * TVR);
    }
    nReserveBalance = 7 * TVR;
    EXPECT_EQ(pwallet->GetStakeWeight(), 0);
    nReserveBalance = 7 * TVR - 1;
    EXPECT_GT(pwallet->GetStakeWeight(), 0);
    SetMockTime(0);
}

namespace {

// The wallet as the staking loop sees it: coin stakes from CreateCoinStake.
class WalletStaker : public CMinerWallet
{
public:
    explicit WalletStaker(CWallet& walletIn) : wallet(walletIn) {}
    bool IsLocked() override { return wallet.IsLocked(); }
    std::unique_ptr<CMinerReserveKey> ReserveKey() override
    {
        return std::unique_ptr<CMinerReserveKey>(new CountingReserveKey());
    }
    bool CreateCoinStake(unsigned int nBits, int64_t nSearchInterval, CAmount nFees, CTransaction& txNew,
                         CKey& key) override
    {
        return wallet.CreateCoinStake(wallet, nBits, nSearchInterval, nFees, txNew, key);
    }
    void ResetRequestCount(const uint256& hash) override
    {
        LOCK(wallet.cs_wallet);
        wallet.mapRequestCount[hash] = 0;
    }
    void FixSpentCoins(int& nMismatchSpent, CAmount& nBalanceInQuestion, bool fCheckOnly) override
    {
        wallet.FixSpentCoins(nMismatchSpent, nBalanceInQuestion, fCheckOnly);
    }

private:
    CWallet& wallet;
};

// A wallet holding test key 0, registered with a chain grown by block
// processing, whose work blocks pay that key.
class StakingLoopTest : public MinedChainTest
{
protected:
    std::unique_ptr<CWallet> pwallet;
    CountedPeers peers;
    const int nSavedMinerSleep = nMinerSleep;
    CMasternodePaymentsInterface* const pSavedPayments = masternodePayments;
    CMasternodeManInterface* const pSavedMan = mnodeman;

    void SetUp() override
    {
        SetPeerServices(&peers);
        pwallet.reset(new CWallet("wallet.dat"));
        bool fFirstRun = false;
        ASSERT_EQ(pwallet->LoadWallet(fFirstRun), WALLET_LOAD_OK);
        {
            LOCK(pwallet->cs_wallet);
            ASSERT_TRUE(pwallet->AddKeyPubKey(TestKey(0), TestKey(0).GetPubKey()));
        }
        RegisterWallet(pwallet.get());
    }
    void TearDown() override
    {
        UnregisterWallet(pwallet.get());
        pwallet.reset();
        SetPeerServices(nullptr);
        nMinerSleep = nSavedMinerSleep;
        masternodePayments = pSavedPayments;
        mnodeman = pSavedMan;
        CloseWalletDatabase();
    }

    // n work blocks on the tip whose coinbases pay test key 1, which the
    // wallet does not hold; their coins. The wallet marks its own coins spent
    // only for the payments it makes itself, so it could stake a coin of its
    // own that a pool payment spends: the pool payments here spend these.
    std::vector<TestCoin> ForeignCoins(int n)
    {
        std::vector<TestCoin> coins;
        for (int i = 0; i < n; i++) {
            const CBlockIndex* pindexTip = chain.Tip();
            unsigned int nBits;
            {
                LOCK(cs_main);
                nBits = GetNextTargetRequired(pindexTip, false);
            }
            CBlock block = MakeWorkBlockAt(pindexTip->GetBlockHash(), pindexTip->nHeight + 1,
                                           pindexTip->nTime + MinedChain::BLOCK_SPACING, nBits, {}, 0, 900 + i,
                                           TestKeyScript(1));
            EXPECT_TRUE(chain.Process(block));
            coins.push_back(TestCoin{block.vtx[0], 0});
        }
        return coins;
    }
};

} // namespace

TEST_F(StakingLoopTest, MakesProofOfStakeBlocksThatProcessAndReload)
{
    const std::vector<CBlock> blocks = chain.Mine(20);
    ASSERT_GT(pwallet->GetBalance(), 0);
    // The stake subsidy is 0 this low, so only a block with fees pays a
    // reward: a pool transaction paying one.
    const TestCoin coin{blocks[1].vtx[0], 0};
    CTransaction txFee =
        SignedSpend({coin}, {CTxOut(coin.Output().nValue - COIN, TestKeyScript(1))}, chain.Tip()->nTime + 10);
    {
        LOCK(cs_main);
        ASSERT_TRUE(AcceptToMemoryPool(mempool, txFee, false, nullptr));
    }
    WalletStaker staker(*pwallet);
    CBlockIndex* pindexBefore = StakeOnTip(staker, peers);

    uint256 hashTip;
    {
        LOCK(cs_main);
        ASSERT_EQ(pindexBest->pprev, pindexBefore);
        EXPECT_TRUE(pindexBest->IsProofOfStake());
        hashTip = hashBestChain;
    }
    // The wallet recorded its own coin stake as the block connected.
    CBlock block;
    {
        LOCK(cs_main);
        ASSERT_TRUE(ReadBlockFromDisk(block, pindexBest));
    }
    ASSERT_EQ(block.vtx.size(), 3u);
    EXPECT_EQ(block.vtx[2].GetHash(), txFee.GetHash());
    // The coin stake pays back its inputs with the fee; the wallet recorded it.
    CAmount nIn = 0;
    for (const CTxIn& txin : block.vtx[1].vin)
        nIn += pwallet->GetWalletTx(txin.prevout.hash)->vout[txin.prevout.n].nValue;
    EXPECT_EQ(block.vtx[1].GetValueOut(), nIn + COIN);
    EXPECT_NE(pwallet->GetWalletTx(block.vtx[1].GetHash()), nullptr);

    ASSERT_TRUE(ReloadBlockIndex());
    LOCK(cs_main);
    EXPECT_EQ(hashBestChain, hashTip);
    EXPECT_TRUE(pindexBest->IsProofOfStake());
}

// A payment stamped after the coin stake, within its 16-second step and so in
// the template, stays in the pool with its fee: the block pays the fee of the
// payment stamped before and becomes the tip.
TEST_F(StakingLoopTest, APaymentStampedAfterTheStakeWaitsWithItsFee)
{
    const std::vector<TestCoin> coins = ForeignCoins(2);
    chain.Mine(20);
    const int64_t nStakeTime = ((int64_t)chain.Tip()->nTime + 60) & ~(int64_t)STAKE_TIMESTAMP_MASK;
    std::vector<CTransaction> vPaid;
    for (int i = 0; i < 2; i++) {
        const TestCoin& coin = coins[i];
        vPaid.push_back(SignedSpend({coin}, {CTxOut(coin.Output().nValue - (i + 1) * COIN, TestKeyScript(1))},
                                    (uint32_t)nStakeTime + i));
    }
    SetMockTime(nStakeTime + 8);
    {
        LOCK(cs_main);
        for (CTransaction& tx : vPaid)
            ASSERT_TRUE(AcceptToMemoryPool(mempool, tx, false, nullptr));
    }
    WalletStaker staker(*pwallet);
    DebugLogMark mark;
    CBlockIndex* pindexBefore = StakeOnceAt(staker, peers, nStakeTime + 8);

    CBlock block;
    {
        LOCK(cs_main);
        ASSERT_EQ(pindexBest->pprev, pindexBefore) << mark.Since();
        ASSERT_TRUE(ReadBlockFromDisk(block, pindexBest));
        EXPECT_TRUE(mempool.contains(vPaid[1].GetHash()));
        // The coin stake's reward is the kept payment's fee alone.
        EXPECT_EQ(pindexBest->nMint, COIN);
    }
    EXPECT_EQ(block.nTime, (uint32_t)nStakeTime);
    ASSERT_EQ(block.vtx.size(), 3u);
    EXPECT_EQ(block.vtx[2].GetHash(), vPaid[0].GetHash());
}

// The masternode share the wallet pays meets the block rule of a node holding
// the same winner, whether the winner is the masternode's collateral key or
// its reward script; without a winner the wallet splits the share by the
// masternode's percentage, and no payee is required. Each block holds a
// payment with a fee whose share is no multiple of 100 granets.
TEST_F(StakingLoopTest, TheWalletsMasternodeShareMeetsTheBlockRule)
{
    const std::vector<TestCoin> coins = ForeignCoins(3);
    chain.Mine(20);
    StoredPayee payees;
    masternodePayments = &payees;
    OneMasternode masternode;
    masternode.nPercent = 25;
    mnodeman = &masternode;
    const CScript collateral = GetScriptForDestination(CTxDestination(TestKey(2).GetPubKey().GetID()));
    const CAmount nFee = COIN + 99;
    const CAmount nShare = GetMasternodePayment(chain.Tip()->nHeight + 1, nFee);
    struct Case {
        const char* name;
        CScript winner;
        std::vector<std::pair<CScript, CAmount> > paid; // the payment outputs
    };
    const Case cases[] = {
        {"winner: the collateral key", collateral, {{collateral, nShare}}},
        {"winner: the reward script", TestKeyScript(3), {{TestKeyScript(3), nShare}}},
        {"no winner: split by 25 %", CScript(),
         {{collateral, 75 * (nShare / 100)}, {TestKeyScript(3), nShare - 75 * (nShare / 100)}}},
    };
    WalletStaker staker(*pwallet);
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
        const Case& c = cases[i];
        payees.payee = c.winner;
        const TestCoin& coin = coins[i];
        CTransaction txFee =
            SignedSpend({coin}, {CTxOut(coin.Output().nValue - nFee, TestKeyScript(1))}, chain.Tip()->nTime + 10);
        {
            LOCK(cs_main);
            ASSERT_TRUE(AcceptToMemoryPool(mempool, txFee, false, nullptr)) << c.name;
        }
        DebugLogMark mark;
        CBlockIndex* pindexBefore = StakeOnTip(staker, peers);
        CBlock block;
        {
            LOCK(cs_main);
            ASSERT_EQ(pindexBest->pprev, pindexBefore) << c.name << "\n" << mark.Since();
            ASSERT_TRUE(ReadBlockFromDisk(block, pindexBest));
        }
        EXPECT_EQ(payees.nAskedHeight, pindexBefore->nHeight + 1) << c.name;
        // The payment outputs come last, after one or two stake outputs.
        const std::vector<CTxOut>& vout = block.vtx[1].vout;
        ASSERT_GE(vout.size(), 2 + c.paid.size()) << c.name;
        const size_t nFirstPaid = vout.size() - c.paid.size();
        for (size_t j = 0; j < c.paid.size(); j++) {
            EXPECT_EQ(vout[nFirstPaid + j].scriptPubKey, c.paid[j].first) << c.name << " " << j;
            EXPECT_EQ(vout[nFirstPaid + j].nValue, c.paid[j].second) << c.name << " " << j;
        }
    }
}
