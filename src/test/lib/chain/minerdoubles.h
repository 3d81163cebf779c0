#ifndef TAVRIN_TEST_LIB_CHAIN_MINERDOUBLES_H
#define TAVRIN_TEST_LIB_CHAIN_MINERDOUBLES_H

// Stand-ins for what block creation and staking need of the wallet and the
// network: a key reservation that counts its calls, a wallet that stakes one
// coin of the builder's chain paid to a test key, peer services whose peer
// count a test sets, and a scripted clock for the staking loop.

#include "chainstate.h"
#include "kernel.h"
#include "miner.h"
#include "peerservices.h"
#include "test/lib/chain/chainbuilder.h"
#include "utiltime.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CountingReserveKey : public CMinerReserveKey
{
public:
    bool fHaveKey = true;
    CPubKey pubkey = TestKey(1).GetPubKey();
    int nGot = 0;
    int nKept = 0;
    int nReturned = 0;

    bool GetReservedKey(CPubKey& pubkeyRet) override
    {
        ++nGot;
        if (fHaveKey)
            pubkeyRet = pubkey;
        return fHaveKey;
    }
    void KeepKey() override { ++nKept; }
    void ReturnKey() override { ++nReturned; }
};

// Stakes fCoin's output (paid to test key 0's key hash) with a coin stake
// whose second output pays its value plus the fees, less what vPay pays after
// it, to test key 0's public key, signed by test key 0. nTimeBack moves the
// coin stake's time stamp back. nClaimedFees is the fees of the last coin
// stake made.
class StakingWalletDouble : public CMinerWallet
{
public:
    bool fLocked = false;
    bool fHaveCoin = false;
    TestCoin coin;
    uint32_t nTimeBack = 0;
    std::vector<CTxOut> vPay;
    int nMismatchSpent = 0;

    int nCreateCalls = 0;
    CAmount nClaimedFees = -1;
    int nFixCalls = 0;
    std::vector<uint256> vRequestCountsReset;

    bool IsLocked() override { return fLocked; }
    std::unique_ptr<CMinerReserveKey> ReserveKey() override
    {
        return std::unique_ptr<CMinerReserveKey>(new CountingReserveKey());
    }
    bool CreateCoinStake(unsigned int nBits, int64_t nSearchInterval, CAmount nFees, CTransaction& txNew,
                         CKey& key) override;
    void ResetRequestCount(const uint256& hash) override { vRequestCountsReset.push_back(hash); }
    void FixSpentCoins(int& nMismatchSpentRet, CAmount& nBalanceInQuestion, bool fCheckOnly) override
    {
        ++nFixCalls;
        EXPECT_FALSE(fCheckOnly);
        nMismatchSpentRet = nMismatchSpent;
        nBalanceInQuestion = nMismatchSpent * COIN;
    }
};

// Peers the chain may count; nothing is sent anywhere.
class CountedPeers : public CPeerServices
{
public:
    size_t nPeers = 0;

    void Misbehaving(CNode*, int) override {}
    void AnnounceNewTip(const uint256&, int, int) override {}
    void PushGetBlocks(CNode*, CBlockIndex*, const uint256&) override {}
    void AskForBlock(CNode*, const uint256&) override {}
    size_t PeerCount() override { return nPeers; }
    std::vector<CAlertWarning> AlertsApplyingToMe() override { return std::vector<CAlertWarning>(); }
};

// The staking loop's clock: each sleep is recorded (with the search interval
// it saw) and moves the mock clock on; the script decides what changes and
// when the loop stops.
class ScriptedEnv : public CStakeMinerEnv
{
public:
    std::vector<std::string> vEvents;
    std::function<bool(size_t nSleeps)> onSleep;

    bool Sleep(int64_t nMilliseconds) override
    {
        vEvents.push_back("sleep " + std::to_string(nMilliseconds) + " interval " +
                          std::to_string(nLastCoinStakeSearchInterval));
        SetMockTime(GetMockTime() + (nMilliseconds + 999) / 1000);
        return onSleep(++nSleeps);
    }
    void SetNiceness(int nNiceness) override { vEvents.push_back("nice " + std::to_string(nNiceness)); }

private:
    size_t nSleeps = 0;
};

// Runs the staking loop for wallet with 8 peers on a scripted clock from 30
// seconds after the tip until the tip changes or 30 pauses have passed; the
// tip it started from. Leaves nMinerSleep at 4000 ms for the caller to
// restore.
inline CBlockIndex* StakeOnTip(CMinerWallet& wallet, CountedPeers& peers)
{
    peers.nPeers = 8;
    nLastCoinStakeSearchTime = 0;
    nMinerSleep = 4000;
    CBlockIndex* pindexBefore;
    {
        LOCK(cs_main);
        pindexBefore = pindexBest;
    }
    SetMockTime(pindexBefore->nTime + 30);
    ScriptedEnv env;
    env.onSleep = [&](size_t n) {
        LOCK(cs_main);
        return pindexBest == pindexBefore && n < 30;
    };
    StakeMiner(wallet, env);
    return pindexBefore;
}

// One round of the staking loop for wallet with 8 peers, the clock at nNow
// and a search due at once (the last one a 16-second step before); the tip it
// started from.
inline CBlockIndex* StakeOnceAt(CMinerWallet& wallet, CountedPeers& peers, int64_t nNow)
{
    peers.nPeers = 8;
    SetMockTime(nNow);
    nLastCoinStakeSearchTime = (nNow & ~(int64_t)STAKE_TIMESTAMP_MASK) - 16;
    CBlockIndex* pindexBefore;
    {
        LOCK(cs_main);
        pindexBefore = pindexBest;
    }
    ScriptedEnv env;
    env.onSleep = [](size_t) { return false; };
    StakeMiner(wallet, env);
    return pindexBefore;
}

#endif // TAVRIN_TEST_LIB_CHAIN_MINERDOUBLES_H
