// The payment winners' and the cache file's hot paths, each as a ratio to its
// floor measured in the same run: accepting a new "mnw" (reading, the window
// and sequence tests, the payments key's signature, scoring and storing)
// against one bare compact-signature recovery; and writing and reading
// mncache.dat with 1,000 records against serialising and reading them in
// memory.

#include "fundedchain.h"

#include "chainstate.h"
#include "fogweave.h"
#include "masternodelist.h"
#include "paymentwinners.h"
#include "sync.h"
#include "test/lib/chain/chainbuilder.h"
#include "test/lib/chain/testchain.h"
#include "test/lib/chain/testparams.h"
#include "test/lib/net/testpeer.h"
#include "test/lib/testutil.h"
#include "timedata.h"
#include "util.h"
#include "utiltime.h"

#include <benchmark/benchmark.h>
#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

// Signs one winner up front, then on each pass times ProcessMessage against a bare public key
// recovery from the same signature. Reported times are sums over the passes divided by their
// number.
void BM_MasternodeAcceptWinner(benchmark::State& state)
{
    TestOnlySigningSetting setting;
    TestChain chain;
    const int nBest = 1000;
    // The start lies 1000 * 90 = 90,000 seconds back, so that blocks 90 seconds apart bring the
    // tip close to the present; a tip far in the past would not pass for a synced chain.
    chain.Build(nBest, (unsigned int)(GetTime() - nBest * 90), 90);
    SetMockTime(GetTime() + 10);
    if (!fogWeavePoolMain.IsBlockchainSynced())
        state.SkipWithError("not synced");
    CMasternodeMan man;
    TestPeer peer("10.1.1.1:1");
    peer.CompleteHandshake();

    CMasternodePaymentWinner winner;
    // Height 1010, ten above the tip: it has to lie in the window that ProcessMessage accepts, or
    // nothing is stored and the size test below reports it.
    winner.nBlockHeight = nBest + 10;
    winner.vin = CTxIn(uint256(0x5eed), 0);
    winner.payee = TestKeyScript(1);
    std::string strError;
    if (!fogWeaveSigner.SignMessage(winner.SignedText(), strError, winner.vchSig, TestOnlySignerKey()))
        state.SkipWithError("cannot sign");
    const std::string strPayload = MessagePayload(winner);
    const uint256 hash = SignedMessageHash(winner.SignedText());
    // Made once outside the loop, so that the floor is the recovery alone and not the setup of a
    // context.
    secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_VERIFY);

    double dAccept = 0, dFloor = 0;
    for (auto _ : state) {
        // A fresh store each time, so the winner is new to it.
        std::unique_ptr<CMasternodePayments> payments(new CMasternodePayments(man));
        {
            // This map is a global that outlives the store, so a new CMasternodePayments alone
            // would not make the message new again. The lock ends with this block, before the
            // clock starts.
            LOCK(cs_main);
            mapSeenMasternodeVotes.clear();
        }
        const auto t0 = std::chrono::steady_clock::now();
        // Reading uses the stream up, so each pass builds its own from the saved payload; that
        // small cost counts as part of accepting.
        CDataStream ss(strPayload.data(), strPayload.data() + strPayload.size(), SER_NETWORK, PROTOCOL_VERSION);
        payments->ProcessMessage(peer.get(), "mnw", ss);
        const auto t1 = std::chrono::steady_clock::now();
        secp256k1_ecdsa_recoverable_signature sig;
        secp256k1_pubkey pubkey;
        // The first byte of the compact signature is 27 plus the recovery id, plus 4 for a
        // compressed key; the mask drops that 4. A first byte of 32 gives 5, and 5 & 3 is recovery
        // id 1. The 64 signature bytes follow from index 1.
        if (!secp256k1_ecdsa_recoverable_signature_parse_compact(ctx, &sig, &winner.vchSig[1],
                                                                 (winner.vchSig[0] - 27) & 3) ||
            !secp256k1_ecdsa_recover(ctx, &pubkey, &sig, hash.begin()))
            state.SkipWithError("did not recover");
        const auto t2 = std::chrono::steady_clock::now();
        // Looked at after t2, outside both timings: the stored winner is the sign that the message
        // was accepted.
        if (payments->Winners().size() != 1)
            state.SkipWithError("the winner was not stored");
        dAccept += std::chrono::duration<double>(t1 - t0).count();
        dFloor += std::chrono::duration<double>(t2 - t1).count();
    }
    secp256k1_context_destroy(ctx);
    LOCK(cs_main);
    mapSeenMasternodeVotes.clear();
    state.counters["accept_us"] = dAccept / state.iterations() * 1e6;
    state.counters["floor_us"] = dFloor / state.iterations() * 1e6;
    state.counters["ratio_to_floor"] = dAccept / dFloor;
}
BENCHMARK(BM_MasternodeAcceptWinner)->Unit(benchmark::kMicrosecond);

void BM_MasternodeCacheFileOf1000(benchmark::State& state)
{
    TestOnlySigningSetting setting;
    CMasternodeMan man;
    for (int i = 0; i < 1000; i++) {
        // The outpoint hashes run from 1 to 1000, so the entries differ by their vin although they
        // share address and keys; the size tests below count on 1000 separate entries.
        CMasternode mn(CService("203.0.113.1:34232"), CTxIn(uint256(i + 1), 0), TestKey(0).GetPubKey(),
                       std::vector<unsigned char>(65, 0x42), GetAdjustedTime(), TestKey(1).GetPubKey(), 60010,
                       TestKeyScript(2), 10);
        mn.fSkipCollateralCheck = true;
        mn.UpdateLastSeen();
        man.Add(mn);
    }
    const CMasternodeDB db(GetDataDir() / "mncache.dat");

    double dFile = 0, dFloor = 0;
    for (auto _ : state) {
        // Both lists start empty on each pass, so a size of 1000 can come only from this pass's
        // reading.
        CMasternodeMan fromFile, fromMemory;
        const auto t0 = std::chrono::steady_clock::now();
        const bool fWritten = db.Write(man);
        const CMasternodeDB::ReadResult result = db.Read(fromFile);
        const auto t1 = std::chrono::steady_clock::now();
        // The same list goes through a memory stream in disk format, which leaves the file
        // handling of CMasternodeDB as the main difference between the two times.
        CDataStream ss(SER_DISK, 1000001);
        ss << man;
        ss >> fromMemory;
        const auto t2 = std::chrono::steady_clock::now();
        if (!fWritten || result != CMasternodeDB::Ok || fromFile.size() != 1000 || fromMemory.size() != 1000)
            state.SkipWithError("the list did not come back");
        dFile += std::chrono::duration<double>(t1 - t0).count();
        dFloor += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["file_us"] = dFile / state.iterations() * 1e6;
    state.counters["floor_us"] = dFloor / state.iterations() * 1e6;
    state.counters["ratio_to_floor"] = dFile / dFloor;
}
BENCHMARK(BM_MasternodeCacheFileOf1000)->Unit(benchmark::kMicrosecond);

} // namespace
