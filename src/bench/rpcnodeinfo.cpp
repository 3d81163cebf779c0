// verifymessage through the command table (the dispatcher's locks, the
// address and base64 decoding, the message hash, the recovery and the key id)
// beside its floor: one bare libsecp256k1 recovery of the same signature with
// the library's own context.

#include "base58.h"
#include "chainstate.h"
#include "hash.h"
#include "key.h"
#include "pubkey.h"
#include "rpcserver.h"
#include "utilstrencodings.h"

#include <benchmark/benchmark.h>

#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct SignedMessage {
    std::string strAddress;
    std::string strMessage = "Benchmark: a message of ordinary length, signed once";
    std::vector<unsigned char> vchSig;
    uint256 hash;

    SignedMessage()
    {
        ECC_Start();
        CKey key;
        if (!key.MakeNewKey(true))
            std::abort();
        strAddress = CtavrincoinAddress(key.GetPubKey().GetID()).ToString();
        hash = SignedMessageHash(strMessage);
        if (!key.SignCompact(hash, vchSig))
            std::abort();
        ECC_Stop();
    }
};

const SignedMessage& Message()
{
    static SignedMessage message;
    return message;
}

void BM_VerifyMessageRPC(benchmark::State& state)
{
    const SignedMessage& m = Message();
    ECCVerifyHandle handle;
    const json_spirit::Array params{json_spirit::Value(m.strAddress),
                                    json_spirit::Value(EncodeBase64(m.vchSig.data(), m.vchSig.size())),
                                    json_spirit::Value(m.strMessage)};
    for (auto _ : state) {
        const json_spirit::Value v = tableRPC.execute("verifymessage", params);
        if (!v.get_bool())
            state.SkipWithError("did not verify");
    }
    state.counters["calls/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VerifyMessageRPC);

void BM_VerifyMessageFloorRecover(benchmark::State& state)
{
    const SignedMessage& m = Message();
    secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_VERIFY);
    const int recid = (m.vchSig[0] - 27) & 3;
    for (auto _ : state) {
        secp256k1_ecdsa_recoverable_signature sig;
        secp256k1_pubkey pubkey;
        if (!secp256k1_ecdsa_recoverable_signature_parse_compact(ctx, &sig, &m.vchSig[1], recid) ||
            !secp256k1_ecdsa_recover(ctx, &pubkey, &sig, m.hash.begin()))
            state.SkipWithError("did not recover");
        benchmark::DoNotOptimize(pubkey);
    }
    state.counters["calls/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    secp256k1_context_destroy(ctx);
}
BENCHMARK(BM_VerifyMessageFloorRecover);

} // namespace
