#include "scrypt.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <vector>

namespace {

// Our block hash of an 80-byte header, scratch on its own stack.
void ScryptBlockHash(benchmark::State& state)
{
    unsigned char header[80] = {0};
    for (auto _ : state) {
        uint256 h = scrypt_blockhash(header);
        benchmark::DoNotOptimize(h);
        header[76]++;
    }
}
BENCHMARK(ScryptBlockHash);

// The library's scrypt with the same parameters and the header as password and
// salt, for the ratio to ours.
void OpenSSLScryptBlockHash(benchmark::State& state)
{
    unsigned char header[80] = {0};
    unsigned char out[32];
    for (auto _ : state) {
        EVP_PBE_scrypt((const char*)header, sizeof(header), header, sizeof(header), 1024, 1, 1, 0, out, sizeof(out));
        benchmark::DoNotOptimize(out);
        header[76]++;
    }
}
BENCHMARK(OpenSSLScryptBlockHash);

// The mixing kernels alone (2,048 BlockMix steps over 128 KiB), without PBKDF2.
template <void (*Core)(uint32_t*, uint32_t*)>
void ScryptKernel(benchmark::State& state)
{
    std::vector<unsigned char> scratch(SCRYPT_SCRATCHPAD_SIZE);
    uint32_t* V = reinterpret_cast<uint32_t*>(((uintptr_t)scratch.data() + 63) & ~(uintptr_t)63);
    uint32_t X[32] = {1};
    for (auto _ : state) {
        Core(X, V);
        benchmark::DoNotOptimize(X);
    }
}
BENCHMARK_TEMPLATE(ScryptKernel, scrypt_detail::CoreGeneric)->Name("ScryptKernelGeneric");
#if defined(__SSE2__)
BENCHMARK_TEMPLATE(ScryptKernel, scrypt_detail::CoreSSE2)->Name("ScryptKernelSSE2");
#endif

} // namespace
