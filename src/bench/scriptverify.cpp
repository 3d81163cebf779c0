// Verifying one pay-to-key-hash input: the full consensus path without and
// with a signature-cache hit, against a bare library verification of the same
// signature, to show what the script machinery and the cache cost and save.

#include "ecwrapper.h"
#include "hash.h"
#include "interpreter.h"
#include "pubkey.h"
#include "sigcache.h"
#include "transaction.h"

#include <benchmark/benchmark.h>

#include <secp256k1.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// One signed spend. The signature is made with the OpenSSL wrapper and
// brought to low S here, so this file never starts the process-wide signing
// context that other benchmarks may own.
struct SpendFixture {
    ECCVerifyHandle handle;
    secp256k1_context* ctx;
    CPubKey pubkey;
    CTransaction txFrom, txTo;
    uint256 sighash;
    std::vector<unsigned char> sigDER; // low S, without hash type

    explicit SpendFixture(unsigned int nTime)
    {
        ctx = secp256k1_context_create(SECP256K1_CONTEXT_VERIFY);
        const std::string seed = "script benchmark key";
        uint256 secret = Hash(seed.begin(), seed.end());
        CECKey key;
        key.SetSecretBytes(secret.begin());
        std::vector<unsigned char> pub;
        key.GetPubKey(pub, true);
        pubkey = CPubKey(pub);

        const uint160 id = pubkey.GetID();
        const CScript scriptPubKey = CScript() << OP_DUP << OP_HASH160 << id << OP_EQUALVERIFY << OP_CHECKSIG;
        txFrom.nTime = nTime;
        txFrom.vin.push_back(CTxIn(uint256(nTime), 0));
        txFrom.vout.push_back(CTxOut(50 * COIN, scriptPubKey));
        txTo.nTime = nTime + 60;
        txTo.vin.push_back(CTxIn(txFrom.GetHash(), 0));
        txTo.vout.push_back(CTxOut(30 * COIN, scriptPubKey));
        txTo.vout.push_back(CTxOut(19 * COIN, scriptPubKey));

        sighash = SignatureHash(scriptPubKey, txTo, 0, SIGHASH_ALL);
        std::vector<unsigned char> raw;
        secp256k1_ecdsa_signature sig;
        if (!key.Sign(sighash, raw) || !secp256k1_ecdsa_signature_parse_der(ctx, &sig, raw.data(), raw.size()))
            std::abort();
        secp256k1_ecdsa_signature_normalize(ctx, &sig, &sig);
        sigDER.resize(72);
        size_t len = sigDER.size();
        secp256k1_ecdsa_signature_serialize_der(ctx, sigDER.data(), &len, &sig);
        sigDER.resize(len);

        std::vector<unsigned char> sigWithType = sigDER;
        sigWithType.push_back(SIGHASH_ALL);
        txTo.vin[0].scriptSig = CScript() << sigWithType << pub;
        if (!VerifySignature(txFrom, txTo, 0, SCRIPT_FLAG_NO_CACHE_STORE, 0))
            std::abort();
    }
    ~SpendFixture() { secp256k1_context_destroy(ctx); }
};

// Separate spends, so the uncached one is never in the cache.
SpendFixture& Uncached()
{
    static SpendFixture f(1500000000);
    return f;
}

SpendFixture& Cached()
{
    static SpendFixture f(1600000000);
    return f;
}

void BM_VerifyKeyHashInputNoCache(benchmark::State& state)
{
    SpendFixture& f = Uncached();
    for (auto _ : state) {
        bool ok = VerifySignature(f.txFrom, f.txTo, 0, SCRIPT_FLAG_NO_CACHE_STORE, 0);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_VerifyKeyHashInputNoCache);

void BM_VerifyKeyHashInputCacheHit(benchmark::State& state)
{
    SpendFixture& f = Cached();
    if (!VerifySignature(f.txFrom, f.txTo, 0, 0, 0)) // stores the signature
        std::abort();
    for (auto _ : state) {
        bool ok = VerifySignature(f.txFrom, f.txTo, 0, SCRIPT_FLAG_NO_CACHE_STORE, 0);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_VerifyKeyHashInputCacheHit);

// The library alone on the same hash, signature and key, parsed outside the
// loop.
void BM_VerifyKeyHashInputBareSecp256k1(benchmark::State& state)
{
    SpendFixture& f = Uncached();
    secp256k1_pubkey pubkey;
    secp256k1_ecdsa_signature sig;
    if (!secp256k1_ec_pubkey_parse(f.ctx, &pubkey, f.pubkey.begin(), f.pubkey.size()) ||
        !secp256k1_ecdsa_signature_parse_der(f.ctx, &sig, f.sigDER.data(), f.sigDER.size()))
        std::abort();
    for (auto _ : state) {
        int ok = secp256k1_ecdsa_verify(f.ctx, &sig, f.sighash.begin(), &pubkey);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_VerifyKeyHashInputBareSecp256k1);

} // namespace
