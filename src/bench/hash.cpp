#include "hash.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Double SHA-256 through the shared Hash (OpenSSL), as block and transaction
// hashes use it.
void HashSHA256d(benchmark::State& state)
{
    std::vector<unsigned char> in(state.range(0), 0x5a);
    for (auto _ : state) {
        uint256 h = Hash(in.begin(), in.end());
        benchmark::DoNotOptimize(h);
        in[0]++;
    }
    state.SetBytesProcessed(state.iterations() * in.size());
}
BENCHMARK(HashSHA256d)->Arg(80)->Arg(1024);

// The same through our own CSHA256, as the second script interpreter uses it.
void CSHA256d(benchmark::State& state)
{
    std::vector<unsigned char> in(state.range(0), 0x5a);
    unsigned char out[CSHA256::OUTPUT_SIZE];
    for (auto _ : state) {
        CSHA256().Write(in.data(), in.size()).Finalize(out);
        CSHA256().Write(out, sizeof(out)).Finalize(out);
        benchmark::DoNotOptimize(out);
        in[0]++;
    }
    state.SetBytesProcessed(state.iterations() * in.size());
}
BENCHMARK(CSHA256d)->Arg(80)->Arg(1024);

} // namespace
