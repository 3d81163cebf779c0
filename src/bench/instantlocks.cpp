// The instant locks' hot paths, each as a ratio to its floor measured in the
// same run: handling one "txlvote" with 1,000 masternodes listed against
// ranking them (1,000 scores) plus one bare compact-signature recovery;
// handling one "txlreq" against admitting the same transaction to the memory
// pool; and what a flood costs against one bare compact-signature recovery:
// one refused forged "txlreq" (a real coin, a signature that does not match),
// and one validly signed "txlvote" of a top-ranked masternode for a
// transaction nobody sent, with its voter's allowance of records spent (the
// flood's steady state) or not.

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

// Empties the lock tables under cs_txlocks, so a delivery meets no trace of earlier ones. The
// benchmarks call it outside their timed spans, and again before they return, because these tables
// are globals that outlive a benchmark.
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
    voteOpenedLocks.clear();
    waitingLockVotes.clear();
}

// A figure's counters: its time and its floor's per iteration, in
// microseconds, and their ratio.
void ReportRatio(benchmark::State& state, const std::string& strItem, double dItem, const std::string& strFloor,
                 double dFloor)
{
    // dItem and dFloor are sums of seconds over the whole run: 0.5 s over 1,000 iterations is
    // reported as 500 microseconds. The ratio needs no division by the count, which would cancel.
    state.counters[strItem + "_us"] = dItem / state.iterations() * 1e6;
    state.counters[strFloor + "_us"] = dFloor / state.iterations() * 1e6;
    state.counters["ratio_to_" + strFloor] = dItem / dFloor;
}

// One bare compact-signature recovery (libsecp256k1), in seconds.
double RecoverySeconds(const secp256k1_context* ctx, const std::vector<unsigned char>& vchSig, const uint256& hash,
                       benchmark::State& state)
{
    const auto t0 = std::chrono::steady_clock::now();
    secp256k1_ecdsa_recoverable_signature sig;
    secp256k1_pubkey pubkey;
    // The first byte of a compact signature is 27 plus the recovery id, plus 4 for a compressed
    // key; the mask drops the 4. A first byte of 32 gives 5, and 5 & 3 is recovery id 1. The 64
    // bytes of r and s start at index 1.
    if (!secp256k1_ecdsa_recoverable_signature_parse_compact(ctx, &sig, &vchSig[1], (vchSig[0] - 27) & 3) ||
        !secp256k1_ecdsa_recover(ctx, &pubkey, &sig, hash.begin()))
        state.SkipWithError("did not recover");
    benchmark::DoNotOptimize(pubkey);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Derives the key from the index alone, so a benchmark can make again the key that ListMasternodes
// put in record i. The offset keeps the secret for index 0 from being zero, which is no valid key.
CKey MasternodeKey(int i)
{
    const uint256 secret(i + 1000);
    CKey key;
    key.Set(secret.begin(), secret.end(), true);
    return key;
}

// The lock height the voters are ranked for.
const int LISTED_HEIGHT = 15;

// 1,000 masternodes listed (masternode i with the key MasternodeKey(i)) on a
// chain of 20 blocks that counts as synced; their records, and into
// nTopRet the one ranked first for LISTED_HEIGHT.
std::vector<CMasternode> ListMasternodes(TestChainBuilder& chain, int& nTopRet, benchmark::State& state)
{
    // The tip must lie above LISTED_HEIGHT, since the votes and their ranking refer to the block
    // at that height.
    chain.AddBlocks(20);
    SetMockTime(chain.Tip()->nTime + 10);
    if (!fogWeavePoolMain.IsBlockchainSynced())
        state.SkipWithError("not synced");
    // Records left from an earlier benchmark would take part in the ranking.
    mnodemanMain.Clear();
    std::vector<CMasternode> vRecords;
    for (int i = 0; i < 1000; i++) {
        // The records share one address and one collateral key; the outpoint, with hash 0x9000 +
        // i, and the masternode key set them apart. The search below matches on the outpoint.
        CMasternode mn(CService("203.0.113.1:34232"), CTxIn(uint256(0x9000 + i), 0), TestKey(0).GetPubKey(),
                       std::vector<unsigned char>(), GetAdjustedTime(), MasternodeKey(i).GetPubKey(), 60010,
                       CScript(), 0);
        mn.fSkipCollateralCheck = true;
        mn.UpdateLastSeen();
        mnodemanMain.Add(mn);
        vRecords.push_back(mn);
    }
    const std::optional<CMasternode> top = mnodemanMain.GetMasternodeByRank(1, LISTED_HEIGHT, 60010, true);
    if (!top)
        state.SkipWithError("no ranks");
    // The manager returns a record, but callers need its index to get the signing key from
    // MasternodeKey. With no top record the index stays 0 and the run is already marked as failed.
    nTopRet = 0;
    for (int i = 0; i < 1000; i++)
        if (top && vRecords[i].vin == top->vin)
            nTopRet = i;
    return vRecords;
}

// A funding transaction of 20 coins to test key 0, deep enough to lock, on a
// chain that counts as synced.
CTransaction LockableFund(TestChainBuilder& chain, benchmark::State& state)
{
    const CTransaction fund = FundingTx({CTxOut(20 * COIN, TestKeyScript(0))}, chain.Tip()->nTime);
    chain.AddBlock({fund});
    // Counting the block that holds it, fund ends with 13 confirmations. The clock is set only
    // afterwards, because these blocks move the tip.
    chain.AddBlocks(12);
    SetMockTime(chain.Tip()->nTime + 10);
    if (!fogWeavePoolMain.IsBlockchainSynced())
        state.SkipWithError("not synced");
    return fund;
}

// Times the whole path of a vote that gets counted, from reading the stream to the handler's
// return. The request and the lock it belongs to are planted before the timed span, so the vote
// finds its transaction already listed.
void BM_InstantLockVoteOf1000Masternodes(benchmark::State& state)
{
    // Declared before the chain so that the signing context and the parameter set exist when
    // blocks are built and are torn down after it, as locals are destroyed in reverse order.
    TestOnlySigningSetting setting;
    TestChainBuilder chain;
    int nTop;
    const std::vector<CMasternode> vRecords = ListMasternodes(chain, nTop, state);
    const int nHeight = LISTED_HEIGHT;
    uint256 hashBlock;
    if (!GetBlockHash(hashBlock, nHeight))
        state.SkipWithError("no block hash");

    // Signed once and delivered in each iteration. The vin and the signing key must come from the
    // same index nTop, or the signature would not belong to the masternode named in the vote.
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
            // Twenty minutes ahead on the mocked clock, so the lock has not expired when the vote
            // arrives.
            lock.nExpiration = GetTime() + 1200;
            mapTxLocks[vote.txHash] = lock;
        }
        const auto t0 = std::chrono::steady_clock::now();
        CDataStream ss(strPayload.data(), strPayload.data() + strPayload.size(), SER_NETWORK, PROTOCOL_VERSION);
        instantLocksMain.ProcessMessage(peer.get(), "txlvote", ss);
        const auto t1 = std::chrono::steady_clock::now();
        // The ranking part of the floor is one pass that computes a score per record and keeps the
        // largest, with no sorting. nBest goes to DoNotOptimize later so that the compiler cannot
        // drop the scores as unused.
        uint32_t nBest = 0;
        for (const CMasternode& mn : vRecords)
            nBest = std::max(nBest, MasternodeScoreKey(mn.CalculateScore(hashBlock)));
        secp256k1_ecdsa_recoverable_signature sig;
        secp256k1_pubkey pubkey;
        // Recovery is written out here, not taken from RecoverySeconds, so that the one span from
        // t1 to t2 covers scores and recovery together.
        if (!secp256k1_ecdsa_recoverable_signature_parse_compact(ctx, &sig, &vote.vchSig[1],
                                                                 (vote.vchSig[0] - 27) & 3) ||
            !secp256k1_ecdsa_recover(ctx, &pubkey, &sig, hashMessage.begin()))
            state.SkipWithError("did not recover");
        const auto t2 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(nBest);
        {
            LOCK(cs_txlocks);
            // Without this check a vote refused early would pass as a very fast one. It runs after
            // t2, so it adds to neither figure.
            if (mapTxLocks[vote.txHash].CountSignatures() != 1)
                state.SkipWithError("the vote was not counted");
        }
        dVote += std::chrono::duration<double>(t1 - t0).count();
        dFloor += std::chrono::duration<double>(t2 - t1).count();
    }
    secp256k1_context_destroy(ctx);
    ClearLocks();
    mnodemanMain.Clear();
    ReportRatio(state, "vote", dVote, "floor", dFloor);
}
BENCHMARK(BM_InstantLockVoteOf1000Masternodes)->Unit(benchmark::kMicrosecond);

// Sends the same transaction down two paths in turn: as a lock request from a peer, then straight
// into AcceptToMemoryPool. The pool is emptied before each path, as a transaction already in it
// would not be admitted again.
void BM_InstantLockRequest(benchmark::State& state)
{
    TestOnlySigningSetting setting;
    TestChainBuilder chain;
    const CTransaction fund = LockableFund(chain, state);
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
            // The outcome has to be read before the pool is cleared for the floor's turn.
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
        // Both paths must have admitted the transaction, or the ratio would compare different
        // work.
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
    ReportRatio(state, "request", dRequest, "floor", dFloor);
}
BENCHMARK(BM_InstantLockRequest)->Unit(benchmark::kMicrosecond);

// Delivers a run of different forgeries with no clearing inside the loop, so the check after the
// loop can judge the run from what the tables hold.
void BM_InstantLockForgedRequest(benchmark::State& state)
{
    TestOnlySigningSetting setting;
    TestChainBuilder chain;
    const CTransaction fund = LockableFund(chain, state);
    // Signed, then changed: the signature is well formed and fails.
    const CTransaction signedTx = SignedSpend({TestCoin{fund, 0}}, {CTxOut(19 * COIN, TestKeyScript(1))});
    TestPeer peer("10.1.1.1:1");
    peer.CompleteHandshake();
    CKey key = TestKey(2);
    std::vector<unsigned char> vchSig;
    const uint256 hashFloor = SignedMessageHash("floor");
    key.SignCompact(hashFloor, vchSig);
    secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_VERIFY);
    ClearLocks();

    double dRequest = 0, dFloor = 0;
    int64_t n = 0;
    for (auto _ : state) {
        CTransaction forged = signedTx;
        // Starts from signedTx each time, so the first forgery pays 1 unit less than 19 coins, the
        // second 2 less. A new amount gives a new transaction hash, so no forgery repeats one
        // already refused. Lowering the amount, not raising it, keeps the output below the input.
        forged.vout[0].nValue -= ++n;
        const std::string strPayload = MessagePayload(forged);
        const auto t0 = std::chrono::steady_clock::now();
        CDataStream ss(strPayload.data(), strPayload.data() + strPayload.size(), SER_NETWORK, PROTOCOL_VERSION);
        instantLocksMain.ProcessMessage(peer.get(), "txlreq", ss);
        dRequest += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        dFloor += RecoverySeconds(ctx, vchSig, hashFloor, state);
    }
    {
        LOCK(cs_txlocks);
        // Must come before ClearLocks, which would empty both tables. A lock entry means a forgery
        // got through; an empty rejection table means no refusal was recorded.
        if (!mapTxLocks.empty() || mapTxLockReqRejected.empty())
            state.SkipWithError("not refused as a forgery");
    }
    secp256k1_context_destroy(ctx);
    ClearLocks();
    ReportRatio(state, "request", dRequest, "recovery", dFloor);
}
BENCHMARK(BM_InstantLockForgedRequest)->Unit(benchmark::kMicrosecond);

// Arg 1: the voter's allowance is spent before the loop; 0: cleared before
// each vote, which then ranks the 1,000 masternodes, recovers its key and
// opens a record.
void BM_InstantLockVoteForUnseenTransaction(benchmark::State& state)
{
    const bool fSpent = state.range(0) != 0;
    TestOnlySigningSetting setting;
    TestChainBuilder chain;
    int nTop;
    const std::vector<CMasternode> vRecords = ListMasternodes(chain, nTop, state);
    TestPeer peer("10.1.1.1:1");
    peer.CompleteHandshake();
    secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_VERIFY);
    uint64_t nTx = 0;
    // Makes and signs a vote for a hash not used before: 0x10000001, then 0x10000002 and so on. A
    // repeated hash would no longer be that of an unseen transaction.
    auto vote = [&]() {
        CConsensusVote v;
        v.vin = vRecords[nTop].vin;
        v.txHash = uint256(0x10000000 + ++nTx);
        v.nBlockHeight = LISTED_HEIGHT;
        std::string strError;
        if (!fogWeaveSigner.SignMessage(v.GetVoteText(), strError, v.vchSig, MasternodeKey(nTop)))
            state.SkipWithError("cannot sign");
        return v;
    };
    auto deliver = [&](const std::string& strPayload) {
        CDataStream ss(strPayload.data(), strPayload.data() + strPayload.size(), SER_NETWORK, PROTOCOL_VERSION);
        instantLocksMain.ProcessMessage(peer.get(), "txlvote", ss);
    };
    ClearLocks();
    // Uses up the top masternode's allowance with votes for as many different hashes. In this case
    // the loop must not call ClearLocks, as emptying voteOpenedLocks would give the allowance
    // back.
    if (fSpent) {
        for (int i = 0; i < MAX_VOTE_OPENED_LOCKS_PER_VOTER; i++)
            deliver(MessagePayload(vote()));
    }

    double dVote = 0, dFloor = 0;
    for (auto _ : state) {
        if (!fSpent)
            ClearLocks();
        const CConsensusVote v = vote();
        const std::string strPayload = MessagePayload(v);
        const auto t0 = std::chrono::steady_clock::now();
        deliver(strPayload);
        dVote += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        dFloor += RecoverySeconds(ctx, v.vchSig, SignedMessageHash(v.GetVoteText()), state);
        LOCK(cs_txlocks);
        // count gives 0 or 1 and fSpent converts to 0 or 1, so equality is the wrong outcome: 1
        // and 1 means a record opened despite the spent allowance, 0 and 0 means none opened with
        // a fresh one.
        if (mapTxLocks.count(v.txHash) == fSpent)
            state.SkipWithError(fSpent ? "a record was opened" : "no record was opened");
    }
    secp256k1_context_destroy(ctx);
    ClearLocks();
    mnodemanMain.Clear();
    ReportRatio(state, "vote", dVote, "recovery", dFloor);
}
BENCHMARK(BM_InstantLockVoteForUnseenTransaction)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

} // namespace
