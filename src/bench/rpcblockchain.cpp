// The reply of getblock in-process: the JSON form of a stored 1,000-transaction
// block with its transactions in full, written as reply text. Floor: reading
// that block back from its block file.

#include "chainbench.h"

#include "block.h"
#include "blockfile.h"
#include "blockindex.h"
#include "jsonwriter.h"
#include "rpcblockchain.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace {

void BlockToJSONWithDetails(benchmark::State& state)
{
    BenchDataDir dir;
    const CBlock block = MakeBenchBlock(1000);
    const uint256 hash = block.GetHash();
    CBlockIndex entry;
    {
        LOCK(cs_main);
        WriteBlockToDisk(block, entry.nFile, entry.nBlockPos);
    }
    entry.phashBlock = &hash;
    entry.nBits = block.nBits;
    entry.nTime = block.nTime;

    CBlock readBack;
    std::string strReply;
    double dJSON = 0, dRead = 0;
    LOCK(cs_main);
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(ReadBlockFromDisk(readBack, entry.nFile, entry.nBlockPos));
        auto t1 = std::chrono::steady_clock::now();
        strReply.clear();
        json_spirit::write_string(json_spirit::Value(blockToJSON(readBack, &entry, true)), false, strReply);
        benchmark::DoNotOptimize(strReply.data());
        auto t2 = std::chrono::steady_clock::now();
        dRead += std::chrono::duration<double>(t1 - t0).count();
        dJSON += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["json_ms"] = dJSON / state.iterations() * 1e3;
    state.counters["read_ms"] = dRead / state.iterations() * 1e3;
    state.counters["json_ratio_to_read"] = dJSON / dRead;
    state.counters["reply_bytes"] = (double)strReply.size();
}
BENCHMARK(BlockToJSONWithDetails)->Unit(benchmark::kMillisecond);

} // namespace
