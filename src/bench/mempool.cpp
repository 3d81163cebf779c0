// Memory-pool admission of a batch of pay-to-key-hash spends, the relay path
// of every transaction a peer sends. The floor is the one signature each input
// must have verified: the time per input is reported as a ratio to a bare
// libsecp256k1 verification of the batch's own signatures, measured in the
// same run right after each batch.

#include "fundedchain.h"
#include "chainstate.h"
#include "key.h"
#include "pubkey.h"
#include "sync.h"
#include "test/lib/chain/chainbuilder.h"
#include "test/lib/chain/testparams.h"
#include "test/lib/testutil.h"
#include "txadmission.h"
#include "txmempool.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

const unsigned int BATCH = 1000;

// The funded chain, one funding transaction per spend of the batch.
struct AdmissionFixture : FundedChain {
    AdmissionFixture() : FundedChain(BATCH) {}

    // One spend of each funding transaction. nRound changes the amounts, so no
    // signature of an earlier round is in the signature cache.
    std::vector<CTransaction> Spends(unsigned int nRound) const
    {
        std::vector<CTransaction> spends;
        for (const CTransaction& fund : funds)
            spends.push_back(SignedSpend({TestCoin{fund, 0}}, {CTxOut(COIN - 10000 - nRound, TestKeyScript(1))}));
        return spends;
    }
};

void BM_AcceptToMemoryPoolKeyHashBatch(benchmark::State& state)
{
    ECC_Start();
    double dSeconds = 0;
    double dBareSeconds = 0;
    double dParseSeconds = 0;
    unsigned int nAdmitted = 0;
    {
        AdmissionFixture f;
        unsigned int nRound = 0;
        for (auto _ : state) {
            state.PauseTiming();
            mempool.clear();
            std::vector<CTransaction> spends = f.Spends(nRound++);
            const BareVerifier bare = f.SpendsFloor(spends);
            state.ResumeTiming();

            const auto start = std::chrono::steady_clock::now();
            {
                LOCK(cs_main);
                for (CTransaction& tx : spends) {
                    bool fMissingInputs = false;
                    nAdmitted += AcceptToMemoryPool(mempool, tx, true, &fMissingInputs);
                }
            }
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
            dSeconds += elapsed.count();

            state.PauseTiming();
            if (mempool.size() != BATCH)
                std::abort();
            // Right after the batch, under the same conditions.
            dBareSeconds += bare.Run(false);
            dParseSeconds += bare.Run(true);
            state.ResumeTiming();
        }
    }
    ECC_Stop();

    // One input per transaction.
    const double dPerInput = dSeconds / nAdmitted;
    const double dBarePerInput = dBareSeconds / nAdmitted;
    state.counters["tx_per_s"] = nAdmitted / dSeconds;
    state.counters["us_per_input"] = dPerInput * 1e6;
    state.counters["bare_verify_us"] = dBarePerInput * 1e6;
    state.counters["ratio_to_bare_verify"] = dPerInput / dBarePerInput;
    // The same with the key's decompression counted in the floor.
    state.counters["ratio_to_parse_and_verify"] = dSeconds / dParseSeconds;
}
BENCHMARK(BM_AcceptToMemoryPoolKeyHashBatch)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
