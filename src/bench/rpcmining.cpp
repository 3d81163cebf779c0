// The mining commands on a full memory pool: getblocktemplate over 5,000
// pay-to-key-hash spends, the first call (which makes the block) as a ratio to
// CreateNewBlock alone on a pool of the same size, and a repeat call (block
// kept, description and its input fetches rebuilt); then getwork calls on such
// a pool's block as a ratio to recomputing the block's merkle root, which each
// call does once for its new extra nonce.
//
// On the shared 15-core machine, sanitizer build, one run: the first template
// 1.08 times CreateNewBlock alone (about 0.7 s each), a repeat 0.23 times; a
// getwork call 0.99 times one merkle root (about 90 calls a second).

#include "fundedchain.h"

#include "chainstate.h"
#include "miner.h"
#include "rpcserver.h"
#include "sync.h"
#include "txmempool.h"
#include "util.h"
#include "utiltime.h"

#include "test/lib/chain/minerdoubles.h"
#include "test/lib/miningstate.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

const unsigned int POOL = 5000;

// The funded chain grown past the main network's checkpoints, the clock just
// after its tip (so no initial download), and the node's mining state.
struct MiningFixture : FundedChain {
    std::unique_ptr<MiningWalletState> mining;

    MiningFixture() : FundedChain(POOL)
    {
        mapArgs["-blockmaxsize"] = "2999000";
        chain->AddBlocks(20);
        SetMockTime(chain->Tip()->GetBlockTime() + 60);
        mining.reset(new MiningWalletState());
    }

    ~MiningFixture()
    {
        mining.reset();
        mempool.clear();
        SetMockTime(0);
        mapArgs.erase("-blockmaxsize");
    }

    // One spend of each funding transaction into the pool; nRound changes
    // the amounts so every round's transactions are new.
    void FillPool(unsigned int nRound) const
    {
        mempool.clear();
        for (unsigned int i = 0; i < POOL; i++) {
            CTransaction spend =
                SignedSpend({TestCoin{funds[i], 0}}, {CTxOut(COIN - 10000 - i - nRound * POOL, TestKeyScript(1))});
            mempool.addUnchecked(spend.GetHash(), spend);
        }
    }
};

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_GetBlockTemplateFullPool(benchmark::State& state)
{
    BenchSigning signing;
    double dFirst = 0, dRepeat = 0, dFloor = 0;
    {
        MiningFixture f;
        CountingReserveKey reservekey;
        unsigned int nRound = 0;
        for (auto _ : state) {
            // Each on a pool of its own, so neither finds the other's
            // signatures in the cache.
            state.PauseTiming();
            f.FillPool(nRound++);
            auto start = std::chrono::steady_clock::now();
            std::unique_ptr<CBlock> pblock = CreateNewBlock(reservekey, false);
            dFloor += Seconds(start);
            if (!pblock || pblock->vtx.size() != POOL + 1)
                std::abort();
            f.FillPool(nRound++);
            // Past the 5 s a template is kept while the pool changes.
            SetMockTime(GetTime() + 6);
            state.ResumeTiming();

            start = std::chrono::steady_clock::now();
            json_spirit::Value first = tableRPC.execute("getblocktemplate", json_spirit::Array());
            dFirst += Seconds(start);

            state.PauseTiming();
            if (find_value(first.get_obj(), "transactions").get_array().size() != POOL)
                std::abort();
            start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(tableRPC.execute("getblocktemplate", json_spirit::Array()));
            dRepeat += Seconds(start);
            state.ResumeTiming();
        }
    }

    const double n = (double)state.iterations();
    state.counters["first_ms"] = dFirst / n * 1e3;
    state.counters["repeat_ms"] = dRepeat / n * 1e3;
    state.counters["createnewblock_ms"] = dFloor / n * 1e3;
    state.counters["first_ratio_to_createnewblock"] = dFirst / dFloor;
    state.counters["repeat_ratio_to_createnewblock"] = dRepeat / dFloor;
}
BENCHMARK(BM_GetBlockTemplateFullPool)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_GetworkFullPool(benchmark::State& state)
{
    BenchSigning signing;
    double dCalls = 0, dFloor = 0;
    uint64_t nCalls = 0;
    {
        MiningFixture f;
        f.FillPool(0);
        // The first call makes the block; the measured ones reuse it.
        tableRPC.execute("getwork", json_spirit::Array());
        CountingReserveKey reservekey;
        std::unique_ptr<CBlock> pblock = CreateNewBlock(reservekey, false);
        if (!pblock || pblock->vtx.size() != POOL + 1)
            std::abort();
        for (auto _ : state) {
            auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(tableRPC.execute("getwork", json_spirit::Array()));
            dCalls += Seconds(start);
            nCalls++;

            state.PauseTiming();
            start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(pblock->ComputeMerkleTree());
            dFloor += Seconds(start);
            state.ResumeTiming();
        }
    }

    state.counters["calls_per_s"] = nCalls / dCalls;
    state.counters["merkle_roots_per_s"] = nCalls / dFloor;
    state.counters["call_ratio_to_merkle_root"] = dCalls / dFloor;
}
BENCHMARK(BM_GetworkFullPool)->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace
