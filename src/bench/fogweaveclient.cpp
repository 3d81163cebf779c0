// The wallet's automatic mixing step on a wallet of 10,000 denominated coins,
// each received in a transaction of its own, with a confirmed collateral
// output: every check, the selection, the collateral's validation and the
// join of a listed masternode (a test peer instead of the network), as a
// ratio to its floor measured in the same run: the one listing of the
// wallet's denominated coins (AvailableCoins) that the selection makes.

#include "fundedchain.h"

#include "chainstate.h"
#include "coinselection.h"
#include "fogweave.h"
#include "localmasternode.h"
#include "masternode.h"
#include "masternodelist.h"
#include "masternodeview.h"
#include "net.h"
#include "sync.h"
#include "test/lib/net/testpeer.h"
#include "timedata.h"
#include "util.h"
#include "utiltime.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

const unsigned int WALLET_COINS = 10000;

class NoProbe : public CMasternodeConnector
{
public:
    bool Probe(const CAddress&) override { return true; }
};

// A pool whose joins reach the test peer, never the network.
class JoinPeerPool : public CFogweavePool
{
public:
    JoinPeerPool(CMasternodeMan& man, CActiveMasternode& local, TestPeer& peerIn)
        : CFogweavePool(man, local), peer(peerIn)
    {
    }

protected:
    CNode* ConnectForJoin(const CService&) override
    {
        LOCK(cs_vNodes);
        peer.get()->AddRef();
        return peer.get();
    }

private:
    TestPeer& peer;
};

// The wallet (test key 0) on the test-only chain, as loaded from its file: its
// coins cycle through the
// four smaller denominations, none mixed yet; the mixing settings of a
// wallet node that keeps 20,000 coins mixed; one listed masternode.
struct MixingWallet {
    TestOnlySigningSetting setting;
    std::unique_ptr<TestChainBuilder> chain;
    std::unique_ptr<CWallet> wallet;
    CMasternodeMan man;
    NoProbe connector;
    CActiveMasternode local{man, connector};
    TestPeer peer{"203.0.113.10:34232", false};
    std::unique_ptr<JoinPeerPool> pool;

    CWallet* pwalletSaved = pwalletMain;
    CMixingPoolInterface* poolSaved = fogWeavePool;
    std::vector<CAmount> vSavedDenominations = fogWeaveDenominations;
    bool fSavedEnable = fEnableFogweave;
    int nSavedAnonymize = nAnonymizetavrinAmount;
    int nSavedRounds = nFogweaveRounds;

    MixingWallet()
    {
        fogWeaveDenominations = {100001000000LL, 10000100000LL, 1000010000LL, 100001000LL, 10000100LL};
        fEnableFogweave = true;
        fMasterNode = false;
        nAnonymizetavrinAmount = 20000;
        nFogweaveRounds = 2;

        chain.reset(new TestChainBuilder());
        std::vector<CTransaction> funds;
        for (unsigned int i = 0; i < WALLET_COINS; i++)
            funds.push_back(
                FundingTx({CTxOut(fogWeaveDenominations[1 + i % 4], TestKeyScript(0))}, chain->Tip()->nTime, i));
        funds.push_back(FundingTx({CTxOut(4000 * COIN, TestKeyScript(0))}, chain->Tip()->nTime, WALLET_COINS));
        chain->AddBlock(funds);
        const CBlock block = chain->Block(chain->Tip());
        chain->AddBlocks(2);
        SetMockTime(chain->Tip()->nTime + 10);

        wallet.reset(new CWallet("wallet.dat"));
        bool fFirstRun = false;
        if (wallet->LoadWallet(fFirstRun) != WALLET_LOAD_OK)
            abort();
        {
            LOCK2(cs_main, wallet->cs_wallet);
            if (!wallet->AddKeyPubKey(TestKey(0), TestKey(0).GetPubKey()) || !wallet->TopUpKeyPool(5))
                abort();
            // Entered as the wallet file's loader would.
            for (size_t i = 0; i < funds.size(); i++) {
                CWalletTx wtx(wallet.get(), funds[i]);
                wtx.nOrderPos = (int64_t)i;
                if (wtx.SetMerkleBranch(&block) <= 0 || !wallet->AddToWallet(wtx, true))
                    abort();
            }
        }
        pwalletMain = wallet.get();

        CMasternode mn(CService("203.0.113.10:34232"), CTxIn(uint256(0x500), 1), TestKey(0).GetPubKey(),
                       std::vector<unsigned char>(), GetAdjustedTime(), TestKey(3).GetPubKey(),
                       MIN_MASTERNODE_PROTOCOL_VERSION, CScript(), 0);
        mn.fSkipCollateralCheck = true;
        mn.fReachable = true;
        mn.UpdateLastSeen();
        if (!man.Add(mn))
            abort();
        peer.List();
        peer.CompleteHandshake();
        pool.reset(new JoinPeerPool(man, local, peer));
        fogWeavePool = pool.get();
    }
    ~MixingWallet()
    {
        fogWeavePool = poolSaved;
        pool.reset();
        pwalletMain = pwalletSaved;
        wallet.reset();
        CloseWalletDatabase();
        chain.reset();
        SetMockTime(0);
        fogWeaveDenominations = vSavedDenominations;
        fEnableFogweave = fSavedEnable;
        nAnonymizetavrinAmount = nSavedAnonymize;
        nFogweaveRounds = nSavedRounds;
    }
};

void BM_FogweaveAutomaticStep(benchmark::State& state)
{
    MixingWallet f;
    double dStep = 0, dFloor = 0;
    size_t nListed = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const bool fJoined = f.pool->DoAutomaticDenominating(false);
        const auto t1 = std::chrono::steady_clock::now();
        std::vector<COutput> vCoins;
        f.wallet->AvailableCoins(vCoins, true, nullptr, ONLY_DENOMINATED, false);
        const auto t2 = std::chrono::steady_clock::now();
        if (!fJoined || f.peer.ReceivedCommands() != std::vector<std::string>{"fwa"}) {
            state.SkipWithError(("the step did not join: " + f.pool->GetAutoMixStatus()).c_str());
            break;
        }
        nListed = vCoins.size();
        dStep += std::chrono::duration<double>(t1 - t0).count();
        dFloor += std::chrono::duration<double>(t2 - t1).count();
    }
    if (nListed != WALLET_COINS)
        state.SkipWithError("the listing missed coins");
    state.counters["step_ms"] = dStep / state.iterations() * 1e3;
    state.counters["floor_ms"] = dFloor / state.iterations() * 1e3;
    state.counters["ratio_to_floor"] = dStep / dFloor;
}
BENCHMARK(BM_FogweaveAutomaticStep)->Unit(benchmark::kMillisecond);

} // namespace
