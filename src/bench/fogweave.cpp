// The masternode's mixing session hot paths, each as a ratio to its floor
// measured in the same run: a signature arriving for the final transaction
// (the session's checks and the script verification) against a bare
// verification of that input's signature; and building and shuffling the
// final transaction of 3 entries of 5 inputs and outputs against copying
// those inputs and outputs.

#include "fundedchain.h"

#include "chainstate.h"
#include "fogweave.h"
#include "keystore.h"
#include "localmasternode.h"
#include "masternodelist.h"
#include "sign.h"
#include "sync.h"
#include "util.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

const int ENTRIES = 3;
const int INPUTS_PER_ENTRY = 5;

// A session of 3 entries of 5 inputs, each input spending an output paid to
// test key 0 (prevScript) and asking for one output; the final transaction
// holds them in entry order.
struct Session {
    BenchSigning signing;
    ECCVerifyHandle verifyHandle;
    CMasternodeMan man;
    CActiveMasternode local{man, NetMasternodeConnector()};
    CFogweavePool pool{man, local};

    Session()
    {
        fMasterNode = true;
        LOCK(pool.cs_pool);
        for (int e = 0; e < ENTRIES; e++) {
            CFogweaveEntry entry;
            std::vector<CTxIn> vin;
            std::vector<CTxOut> vout;
            for (int i = 0; i < INPUTS_PER_ENTRY; i++) {
                CTxIn in(uint256(1000 + e * INPUTS_PER_ENTRY + i), 0);
                in.prevScript = TestKeyScript(0);
                vin.push_back(in);
                vout.push_back(CTxOut(COIN, TestKeyScript(1)));
            }
            entry.Add(vin, INPUTS_PER_ENTRY * COIN, CTransaction(), vout);
            pool.vecEntries.push_back(entry);
        }
        for (const CFogweaveEntry& entry : pool.vecEntries) {
            pool.finalTransaction.vin.insert(pool.finalTransaction.vin.end(), entry.vecInputs.begin(),
                                             entry.vecInputs.end());
            pool.finalTransaction.vout.insert(pool.finalTransaction.vout.end(), entry.vecOutputs.begin(),
                                              entry.vecOutputs.end());
        }
    }
    ~Session() { fMasterNode = false; }
};

void BM_FogweaveSignatureArrives(benchmark::State& state)
{
    // Every arriving signature is new: the verified-signature cache must not
    // answer for the repeats here.
    const std::string strSavedCacheSize = mapArgs["-maxsigcachesize"];
    mapArgs["-maxsigcachesize"] = "0";
    Session session;
    CFogweavePool& pool = session.pool;
    // The last input of the last entry, signed as a client signs it.
    CBasicKeyStore keys;
    keys.AddKey(TestKey(0));
    CTransaction txSigned;
    {
        LOCK(pool.cs_pool);
        txSigned = pool.finalTransaction;
    }
    const unsigned int nIn = (unsigned int)txSigned.vin.size() - 1;
    if (!SignSignature(keys, TestKeyScript(0), txSigned, nIn, int(SIGHASH_ALL | SIGHASH_ANYONECANPAY)))
        state.SkipWithError("cannot sign");
    const CTxIn signedIn = txSigned.vin[nIn];
    const BareVerifier floor({BareVerifier::Input{&txSigned, nIn, TestKeyScript(0)}});

    double dArrive = 0, dFloor = 0;
    for (auto _ : state) {
        LOCK(pool.cs_pool);
        CTxFWIn& held = pool.vecEntries.back().vecInputs.back();
        held.fHasSig = false;
        held.scriptSig = CScript();
        pool.finalTransaction.vin[nIn].scriptSig = CScript();
        const auto t0 = std::chrono::steady_clock::now();
        const bool fAdded = pool.AddScriptSig(signedIn);
        const auto t1 = std::chrono::steady_clock::now();
        if (!fAdded)
            state.SkipWithError("the signature was not taken");
        dArrive += std::chrono::duration<double>(t1 - t0).count();
        dFloor += floor.Run(true);
    }
    mapArgs["-maxsigcachesize"] = strSavedCacheSize;
    state.counters["arrive_us"] = dArrive / state.iterations() * 1e6;
    state.counters["floor_us"] = dFloor / state.iterations() * 1e6;
    state.counters["ratio_to_floor"] = dArrive / dFloor;
}
BENCHMARK(BM_FogweaveSignatureArrives)->Unit(benchmark::kMicrosecond);

void BM_FogweaveBuildFinalTransaction(benchmark::State& state)
{
    Session session;
    CFogweavePool& pool = session.pool;
    double dBuild = 0, dFloor = 0;
    for (auto _ : state) {
        LOCK(cs_main);
        LOCK(pool.cs_pool);
        pool.nState = POOL_STATUS_FINALIZE_TRANSACTION;
        const auto t0 = std::chrono::steady_clock::now();
        pool.Check();
        const auto t1 = std::chrono::steady_clock::now();
        CTransaction txCopy;
        for (const CFogweaveEntry& entry : pool.vecEntries) {
            txCopy.vin.insert(txCopy.vin.end(), entry.vecInputs.begin(), entry.vecInputs.end());
            txCopy.vout.insert(txCopy.vout.end(), entry.vecOutputs.begin(), entry.vecOutputs.end());
        }
        const auto t2 = std::chrono::steady_clock::now();
        if (pool.finalTransaction.vin.size() != (size_t)(ENTRIES * INPUTS_PER_ENTRY) || txCopy.vin.size() !=
            pool.finalTransaction.vin.size() || pool.nState != POOL_STATUS_SIGNING)
            state.SkipWithError("no final transaction");
        benchmark::DoNotOptimize(txCopy);
        dBuild += std::chrono::duration<double>(t1 - t0).count();
        dFloor += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["build_us"] = dBuild / state.iterations() * 1e6;
    state.counters["floor_us"] = dFloor / state.iterations() * 1e6;
    state.counters["ratio_to_floor"] = dBuild / dFloor;
}
BENCHMARK(BM_FogweaveBuildFinalTransaction)->Unit(benchmark::kMicrosecond);

} // namespace
