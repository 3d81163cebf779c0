// The instant locks' hot paths, each as a ratio to its floor measured in the
// same run: handling one "txlvote" with 1,000 masternodes listed against
// ranking them (1,000 scores) plus one bare compact-signature recovery; and
// handling one "txlreq" against admitting the same transaction to the memory
// pool.

#include "fundedchain.h"

#include "chainstate.h"
#include "fogweave.h"
#include "instantlocks.h"
#include "masternode.h"
#include "masternodelist.h"
#include "sync.h"
#include "test/lib/chain/chainbuilder.h"
#include "test/lib/chain/testparams.h"
#include "test/lib/net/testpeer.h"
#include "test/lib/testutil.h"
#include "timedata.h"
#include "txadmission.h"
#include "txlockstate.h"
#include "txmempool.h"
#include "util.h"
#include "utiltime.h"

#include <benchmark/benchmark.h>
#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

void ClearLocks()
{
    LOCK(cs_txlocks);
    mapLockedInputs.clear();
    mapTxLocks.clear();
    mapTxLockReq.clear();
    mapTxLockReqRejected.clear();
    mapTxLockVote.clear();
    mapTxLockVoteRejected.clear();
    mapUnknownVotes.clear();
}

CKey MasternodeKey(int i)
{
    const uint256 secret(i + 1000);
    CKey key;
    key.Set(secret.begin(), secret.end(), true);
    return key;
}

void BM_InstantLockVoteOf1000Masternodes(benchmark::State& state)
{
    TestOnlySigningSetting setting;
    TestChainBuilder chain;
    chain.AddBlocks(20);
    SetMockTime(chain.Tip()->nTime + 10);
    if (!fogWeavePoolMain.IsBlockchainSynced())
        state.SkipWithError("not synced");
    mnodemanMain.Clear();
    std::vector<CMasternode> vRecords;
    for (int i = 0; i < 1000; i++) {
        CMasternode mn(CService("203.0.113.1:34232"), CTxIn(uint256(0x9000 + i), 0), TestKey(0).GetPubKey(),
                       std::vector<unsigned char>(), GetAdjustedTime(), MasternodeKey(i).GetPubKey(), 60010,
                       CScript(), 0);
        mn.fSkipCollateralCheck = true;
        mn.UpdateLastSeen();
        mnodemanMain.Add(mn);
        vRecords.push_back(mn);
    }
    const int nHeight = 15;
    const std::optional<CMasternode> top = mnodemanMain.GetMasternodeByRank(1, nHeight, 60010, true);
    uint256 hashBlock;
    if (!top || !GetBlockHash(hashBlock, nHeight))
        state.SkipWithError("no ranks");
    int nTop = 0;
    for (int i = 0; i < 1000; i++)
        if (top && vRecords[i].vin == top->vin)
            nTop = i;

    CConsensusVote vote;
    vote.vin = vRecords[nTop].vin;
    vote.txHash = uint256(0x4242);
    vote.nBlockHeight = nHeight;
    std::string strError;
    if (!fogWeaveSigner.SignMessage(vote.GetVoteText(), strError, vote.vchSig, MasternodeKey(nTop)))
        state.SkipWithError("cannot sign");
    const std::string strPayload = MessagePayload(vote);
    const uint256 hashMessage = SignedMessageHash(vote.GetVoteText());
    TestPeer peer("10.1.1.1:1");
    peer.CompleteHandshake();
    secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_VERIFY);

    double dVote = 0, dFloor = 0;
    for (auto _ : state) {
        ClearLocks();
        {
            LOCK(cs_txlocks);
            mapTxLockReq[vote.txHash] = CTransaction();
            CTransactionLock lock;
            lock.nBlockHeight = nHeight;
            lock.txHash = vote.txHash;
            lock.nExpiration = GetTime() + 1200;
            mapTxLocks[vote.txHash] = lock;
        }
        const auto t0 = std::chrono::steady_clock::now();
        CDataStream ss(strPayload.data(), strPayload.data() + strPayload.size(), SER_NETWORK, PROTOCOL_VERSION);
        instantLocksMain.ProcessMessage(peer.get(), "txlvote", ss);
        const auto t1 = std::chrono::steady_clock::now();
        uint32_t nBest = 0;
        for (const CMasternode& mn : vRecords)
            nBest = std::max(nBest, MasternodeScoreKey(mn.CalculateScore(hashBlock)));
        secp256k1_ecdsa_recoverable_signature sig;
        secp256k1_pubkey pubkey;
        if (!secp256k1_ecdsa_recoverable_signature_parse_compact(ctx, &sig, &vote.vchSig[1],
                                                                 (vote.vchSig[0] - 27) & 3) ||
            !secp256k1_ecdsa_recover(ctx, &pubkey, &sig, hashMessage.begin()))
            state.SkipWithError("did not recover");
        const auto t2 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(nBest);
        {
            LOCK(cs_txlocks);
            if (mapTxLocks[vote.txHash].CountSignatures() != 1)
                state.SkipWithError("the vote was not counted");
        }
        dVote += std::chrono::duration<double>(t1 - t0).count();
        dFloor += std::chrono::duration<double>(t2 - t1).count();
    }
    secp256k1_context_destroy(ctx);
    ClearLocks();
    mnodemanMain.Clear();
    state.counters["vote_us"] = dVote / state.iterations() * 1e6;
    state.counters["floor_us"] = dFloor / state.iterations() * 1e6;
    state.counters["ratio_to_floor"] = dVote / dFloor;
}
BENCHMARK(BM_InstantLockVoteOf1000Masternodes)->Unit(benchmark::kMicrosecond);

void BM_InstantLockRequest(benchmark::State& state)
{
    TestOnlySigningSetting setting;
    TestChainBuilder chain;
    const CTransaction fund = FundingTx({CTxOut(20 * COIN, TestKeyScript(0))}, chain.Tip()->nTime);
    chain.AddBlock({fund});
    chain.AddBlocks(12);
    SetMockTime(chain.Tip()->nTime + 10);
    if (!fogWeavePoolMain.IsBlockchainSynced())
        state.SkipWithError("not synced");
    const CTransaction tx = SignedSpend({TestCoin{fund, 0}}, {CTxOut(19 * COIN, TestKeyScript(1))});
    const std::string strPayload = MessagePayload(tx);
    TestPeer peer("10.1.1.1:1");
    peer.CompleteHandshake();

    double dRequest = 0, dFloor = 0;
    for (auto _ : state) {
        ClearLocks();
        {
            LOCK(cs_main);
            mempool.clear();
        }
        const auto t0 = std::chrono::steady_clock::now();
        CDataStream ss(strPayload.data(), strPayload.data() + strPayload.size(), SER_NETWORK, PROTOCOL_VERSION);
        instantLocksMain.ProcessMessage(peer.get(), "txlreq", ss);
        const auto t1 = std::chrono::steady_clock::now();
        bool fAccepted;
        {
            LOCK(cs_main);
            fAccepted = mempool.contains(tx.GetHash());
            mempool.clear();
        }
        CTransaction copy = tx;
        const auto t2 = std::chrono::steady_clock::now();
        bool fAdmitted;
        {
            LOCK(cs_main);
            bool fMissing = false;
            fAdmitted = AcceptToMemoryPool(mempool, copy, false, &fMissing);
        }
        const auto t3 = std::chrono::steady_clock::now();
        if (!fAccepted || !fAdmitted)
            state.SkipWithError("not admitted");
        dRequest += std::chrono::duration<double>(t1 - t0).count();
        dFloor += std::chrono::duration<double>(t3 - t2).count();
    }
    ClearLocks();
    {
        LOCK(cs_main);
        mempool.clear();
    }
    state.counters["request_us"] = dRequest / state.iterations() * 1e6;
    state.counters["floor_us"] = dFloor / state.iterations() * 1e6;
    state.counters["ratio_to_floor"] = dRequest / dFloor;
}
BENCHMARK(BM_InstantLockRequest)->Unit(benchmark::kMicrosecond);

} // namespace
