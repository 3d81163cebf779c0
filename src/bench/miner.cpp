// Block creation from a full memory pool: CreateNewBlock over 5,000
// pay-to-key-hash spends, every one of which it fetches, connects and checks
// the signature of. The floor is the one signature each transaction must have
// verified: the time per transaction is reported as a ratio to a bare
// libsecp256k1 verification of the pool's own signatures, measured in the same
// run right after each template.
//
// On the 8-core development machine, shared and loaded, over three runs: 440
// to 520 ms a template (87 to 103 us a transaction), 1.6 to 1.8 times the
// bare verification (key parsing included).

#include "fundedchain.h"
#include "chainstate.h"
#include "miner.h"
#include "sync.h"
#include "test/lib/chain/chainbuilder.h"
#include "test/lib/chain/minerdoubles.h"
#include "test/lib/chain/testparams.h"
#include "test/lib/testutil.h"
#include "txmempool.h"
#include "util.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

const unsigned int POOL = 5000;

// The funded chain, one funding transaction per pool transaction; the
// template may be as large as the rules allow, so the whole pool fits.
struct TemplateFixture : FundedChain {
    TemplateFixture() : FundedChain(POOL) { mapArgs["-blockmaxsize"] = "2999000"; }

    // One spend of each funding transaction into the pool, with fees that
    // differ so the order is by fee. nRound changes the amounts, so no
    // signature of an earlier round is in the signature cache.
    std::vector<CTransaction> FillPool(unsigned int nRound) const
    {
        mempool.clear();
        std::vector<CTransaction> spends;
        for (unsigned int i = 0; i < POOL; i++) {
            spends.push_back(
                SignedSpend({TestCoin{funds[i], 0}}, {CTxOut(COIN - 10000 - i - nRound * POOL, TestKeyScript(1))}));
            mempool.addUnchecked(spends.back().GetHash(), spends.back());
        }
        return spends;
    }
};

void BM_CreateNewBlockFullPool(benchmark::State& state)
{
    ECC_Start();
    double dSeconds = 0;
    double dBareSeconds = 0;
    uint64_t nTaken = 0;
    {
        TemplateFixture f;
        CountingReserveKey reservekey;
        unsigned int nRound = 0;
        for (auto _ : state) {
            state.PauseTiming();
            const std::vector<CTransaction> spends = f.FillPool(nRound++);
            const BareVerifier bare = f.SpendsFloor(spends);
            state.ResumeTiming();

            const auto start = std::chrono::steady_clock::now();
            std::unique_ptr<CBlock> pblock = CreateNewBlock(reservekey, false);
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
            dSeconds += elapsed.count();

            state.PauseTiming();
            if (!pblock || pblock->vtx.size() != POOL + 1)
                std::abort();
            nTaken += POOL;
            // Right after the template, under the same conditions.
            dBareSeconds += bare.Run(true);
            state.ResumeTiming();
        }
        mempool.clear();
        mapArgs.erase("-blockmaxsize");
    }
    ECC_Stop();

    state.counters["ms_per_template"] = dSeconds / state.iterations() * 1e3;
    state.counters["us_per_tx"] = dSeconds / nTaken * 1e6;
    state.counters["bare_verify_us"] = dBareSeconds / nTaken * 1e6;
    state.counters["ratio_to_bare_verify"] = dSeconds / dBareSeconds;
}
BENCHMARK(BM_CreateNewBlockFullPool)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
