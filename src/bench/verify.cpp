// Signature verification: the key wrapper against a bare library call on the
// same key, signature and message, to show what the wrapper costs (key
// parsing, the lenient DER reader and S normalisation on every call).

#include "ecwrapper.h"
#include "hash.h"
#include "pubkey.h"

#include <benchmark/benchmark.h>

#include <secp256k1.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The signature is made with the OpenSSL wrapper, so this file needs only a
// (reference-counted) verification handle and never starts the process-wide
// signing context that other benchmarks may own.
struct VerifyFixture {
    ECCVerifyHandle handle;
    CPubKey pubkey;
    uint256 hash;
    std::vector<unsigned char> sig;

    VerifyFixture()
    {
        const std::string seed = "benchmark key";
        uint256 secret = Hash(seed.begin(), seed.end());
        CECKey key;
        key.SetSecretBytes(secret.begin());
        std::vector<unsigned char> pub;
        key.GetPubKey(pub, true);
        pubkey = CPubKey(pub);
        const std::string msg = "benchmark message";
        hash = Hash(msg.begin(), msg.end());
        if (!key.Sign(hash, sig) || !pubkey.Verify(hash, sig))
            std::abort();
    }
};

VerifyFixture& Fixture()
{
    static VerifyFixture fixture;
    return fixture;
}

void BM_CPubKeyVerify(benchmark::State& state)
{
    VerifyFixture& f = Fixture();
    for (auto _ : state) {
        bool ok = f.pubkey.Verify(f.hash, f.sig);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_CPubKeyVerify);

// The library alone: key and signature parsed once, outside the loop.
void BM_Secp256k1VerifyBare(benchmark::State& state)
{
    VerifyFixture& f = Fixture();
    secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_VERIFY);
    secp256k1_pubkey pubkey;
    secp256k1_ecdsa_signature sig;
    if (!secp256k1_ec_pubkey_parse(ctx, &pubkey, f.pubkey.begin(), f.pubkey.size()) ||
        !secp256k1_ecdsa_signature_parse_der(ctx, &sig, f.sig.data(), f.sig.size()))
        std::abort();
    for (auto _ : state) {
        int ok = secp256k1_ecdsa_verify(ctx, &sig, f.hash.begin(), &pubkey);
        benchmark::DoNotOptimize(ok);
    }
    secp256k1_context_destroy(ctx);
}
BENCHMARK(BM_Secp256k1VerifyBare);

} // namespace
