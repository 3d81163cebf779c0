// SignRawTransactionWithKey: signrawtransaction in-process with a given key:
// a spend of 100 pay-to-key-hash coins of the chain, each input's previous
// output looked up, signed, merged and checked. Floor: 100 signatures made and
// verified by the bare libsecp256k1 library over the same hashes.
//
// ListUnspent10000: listunspent through the command table over a wallet of
// 10,000 confirmed coins ("command_ms"), beside CWallet::AvailableCoins alone
// with the same arguments on the same wallet ("coins_ms"). Counter "ratio".

#include "fundedchain.h"

#include "base58.h"
#include "jsonvalue.h"
#include "key.h"
#include "rpcserver.h"
#include "serialize.h"
#include "sighash.h"
#include "utilstrencodings.h"
#include "version.h"
#include "wallet.h"

#include <benchmark/benchmark.h>
#include <secp256k1.h>

#include <chrono>
#include <cstdlib>
#include <vector>

namespace {

const unsigned int INPUTS = 100;

// Seconds for signing every hash with the secret and verifying the signature.
double BareSignAndVerify(const std::vector<uint256>& hashes, const CKey& key)
{
    secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_SIGN | SECP256K1_CONTEXT_VERIFY);
    secp256k1_pubkey pubkey;
    if (!secp256k1_ec_pubkey_create(ctx, &pubkey, key.begin()))
        std::abort();
    int nValid = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const uint256& hash : hashes) {
        secp256k1_ecdsa_signature sig;
        if (!secp256k1_ecdsa_sign(ctx, &sig, hash.begin(), key.begin(), nullptr, nullptr))
            std::abort();
        nValid += secp256k1_ecdsa_verify(ctx, &sig, hash.begin(), &pubkey);
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    secp256k1_context_destroy(ctx);
    if (nValid != (int)hashes.size())
        std::abort();
    return elapsed.count();
}

void SignRawTransactionWithKey(benchmark::State& state)
{
    BenchSigning signing;
    double dSign = 0, dBare = 0;
    {
        FundedChain f(INPUTS);
        CTransaction spend;
        for (const CTransaction& fund : f.funds)
            spend.vin.push_back(CTxIn(COutPoint(fund.GetHash(), 0)));
        spend.vout.push_back(CTxOut(INPUTS * COIN / 2, TestKeyScript(1)));
        CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
        ss << spend;
        json_spirit::Array keys;
        keys.push_back(CtavrincoinSecret(TestKey(0)).ToString());
        const json_spirit::Array params{HexStr(ss.begin(), ss.end()), json_spirit::Value(), keys};

        std::vector<uint256> hashes;
        for (unsigned int i = 0; i < INPUTS; i++)
            hashes.push_back(SignatureHash(TestKeyScript(0), spend, i, SIGHASH_ALL));
        const CKey key = TestKey(0);

        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            const json_spirit::Value result = tableRPC.execute("signrawtransaction", params);
            dSign += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (find_value(result.get_obj(), "complete") != json_spirit::Value(true))
                std::abort();
            state.PauseTiming();
            dBare += BareSignAndVerify(hashes, key);
            state.ResumeTiming();
        }
    }
    state.counters["sign_ms"] = dSign / state.iterations() * 1e3;
    state.counters["floor_ms"] = dBare / state.iterations() * 1e3;
    state.counters["ratio_to_floor"] = dSign / dBare;
}
BENCHMARK(SignRawTransactionWithKey)->Unit(benchmark::kMillisecond);

void ListUnspent10000(benchmark::State& state)
{
    const unsigned int nCoins = 10000;
    BenchSigning signing;
    double dCommand = 0, dCoins = 0;
    {
        FundedChain f(nCoins);
        const CBlock& block = f.chain->Block(f.chain->Tip());
        CWallet wallet; // no file
        const CKey key = TestKey(0);
        {
            LOCK2(cs_main, wallet.cs_wallet);
            if (!wallet.AddKeyPubKey(key, key.GetPubKey()))
                std::abort();
            for (const CTransaction& fund : f.funds) {
                CWalletTx wtx(&wallet, fund);
                if (wtx.SetMerkleBranch(&block) <= 0 || !wallet.AddToWallet(wtx, true))
                    std::abort();
            }
        }
        CWallet* const pSaved = pwalletMain;
        pwalletMain = &wallet;
        // Each record checks its merkle branch once; neither side pays for that.
        if (tableRPC.execute("listunspent", json_spirit::Array()).get_array().size() != nCoins)
            std::abort();

        for (auto _ : state) {
            auto start = std::chrono::steady_clock::now();
            const json_spirit::Value result = tableRPC.execute("listunspent", json_spirit::Array());
            dCommand += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (result.get_array().size() != nCoins)
                std::abort();

            // Freed after the clock stops, like the command's reply.
            std::vector<COutput> vCoins;
            start = std::chrono::steady_clock::now();
            {
                LOCK2(cs_main, wallet.cs_wallet);
                wallet.AvailableCoins(vCoins, false, nullptr, ALL_COINS, false);
                benchmark::DoNotOptimize(vCoins);
                if (vCoins.size() != nCoins)
                    std::abort();
            }
            dCoins += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        pwalletMain = pSaved;
    }
    state.counters["command_ms"] = dCommand / state.iterations() * 1e3;
    state.counters["coins_ms"] = dCoins / state.iterations() * 1e3;
    state.counters["ratio"] = dCommand / dCoins;
}
BENCHMARK(ListUnspent10000)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
