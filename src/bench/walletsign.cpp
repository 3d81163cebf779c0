// Wallet commands through the command table.
//
// SignMessageThroughTable: signmessage by tableRPC.execute (the dispatcher's
// locks, the address parse, the key lookup, the message hash, the base64)
// beside bare libsecp256k1 recoverable signing and compact serialisation over
// a ready hash and secret, the floor. Counters "command_us", "floor_us" (per
// signature) and their "ratio".
//
// Groupings10000: listaddressgroupings by tableRPC.execute over a wallet of
// 10,000 confirmed transactions beside CWallet::GetAddressGroupings alone.
// Counters "command_ms", "groupings_ms" and their "ratio"; "balances_ms" is
// CWallet::GetAddressBalances, the command's other pass over the wallet.

#include "base58.h"
#include "chainstate.h"
#include "fundedchain.h"
#include "hash.h"
#include "key.h"
#include "rpcserver.h"
#include "rpcwallet.h"
#include "utilstrencodings.h"
#include "wallet.h"

#include <benchmark/benchmark.h>
#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Times two wallet commands run through the RPC table, each beside the bare work it wraps. A
// benchmark fills a wallet with deterministic test keys, points pwalletMain at it, then times
// command and floor in turn within each iteration, adding to separate totals from which the ratio
// is taken. The MainWallet object has to be declared after the wallet it points to, so that the
// global pointer is cleared before the wallet is destroyed.
typedef std::chrono::steady_clock Clock;

// pwalletMain for the benchmark's life.
struct MainWallet {
    explicit MainWallet(CWallet& wallet) { pwalletMain = &wallet; }
    // Resets to null, not to the earlier value, so two of these must not overlap.
    ~MainWallet() { pwalletMain = nullptr; }
};

// Adds TestKey(0) to TestKey(nKeys - 1); callers can make the same keys again by number.
void AddTestKeys(CWallet& wallet, int nKeys)
{
    LOCK(wallet.cs_wallet);
    for (int n = 0; n < nKeys; ++n) {
        const CKey key = TestKey(n);
        if (!wallet.AddKeyPubKey(key, key.GetPubKey()))
            abort();
    }
}

void SignMessageThroughTable(benchmark::State& state)
{
    BenchSigning signing;
    ECCVerifyHandle verifyHandle;
    CWallet wallet;
    // The one key added is the key behind the address in params, so the command can find it.
    AddTestKeys(wallet, 1);
    MainWallet main(wallet);
    const int nSigs = 1000;

    json_spirit::Array params;
    params.push_back(CtavrincoinAddress(CTxDestination(TestKey(0).GetPubKey().GetID())).ToString());
    params.push_back(std::string("a message of a usual length, signed to prove an address"));
    // Hashed once from the command's own message argument, which keeps hashing out of the floor's
    // time.
    const uint256 hash = SignedMessageHash(params[1].get_str());
    const CKey key = TestKey(0);
    secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_SIGN);

    // The floor makes the very signature the command returns.
    auto bareSign = [&](unsigned char* out) {
        secp256k1_ecdsa_recoverable_signature sig;
        int rec = -1;
        // RFC 6979 derives the nonce from key and hash, so repeated calls give identical bytes and
        // can be compared with the command's output.
        if (!secp256k1_ecdsa_sign_recoverable(ctx, &sig, hash.begin(), key.begin(), secp256k1_nonce_function_rfc6979,
                                              nullptr))
            abort();
        // Writes 64 bytes from out[1], leaving out[0] for the header.
        secp256k1_ecdsa_recoverable_signature_serialize_compact(ctx, out + 1, &rec, &sig);
        // The header carries the recovery id, 0 to 3, and the 4 marks a compressed public key: rec
        // 1 gives 32.
        out[0] = (unsigned char)(27 + rec + 4);
    };
    unsigned char vchBare[65];
    bareSign(vchBare);
    // Checked once before timing, so both loops are known to make the same signature. The explicit
    // length 65 keeps zero bytes in the comparison.
    if (DecodeBase64(tableRPC.execute("signmessage", params).get_str()) != std::string((const char*)vchBare, 65))
        abort();

    Clock::duration durationCommand{}, durationFloor{};
    for (auto _ : state) {
        Clock::time_point tStart = Clock::now();
        // A thousand calls between clock readings make the cost of reading the clock negligible.
        for (int i = 0; i < nSigs; ++i)
            benchmark::DoNotOptimize(tableRPC.execute("signmessage", params));
        durationCommand += Clock::now() - tStart;

        tStart = Clock::now();
        for (int i = 0; i < nSigs; ++i) {
            bareSign(vchBare);
            benchmark::DoNotOptimize(vchBare);
        }
        durationFloor += Clock::now() - tStart;
    }
    secp256k1_context_destroy(ctx);
    const double nTotal = (double)state.iterations() * nSigs;
    state.counters["command_us"] = std::chrono::duration<double, std::micro>(durationCommand).count() / nTotal;
    state.counters["floor_us"] = std::chrono::duration<double, std::micro>(durationFloor).count() / nTotal;
    // Both totals cover the same number of signatures, so they divide directly.
    state.counters["ratio"] = (double)durationCommand.count() / (double)durationFloor.count();
}
BENCHMARK(SignMessageThroughTable)->Unit(benchmark::kMillisecond)->Iterations(5);

void Groupings10000(benchmark::State& state)
{
    TestOnlySigningSetting setting;
    TestChainBuilder chain;
    const unsigned int nTransactions = 10000;

    std::vector<CTransaction> vtx;
    // Outputs go round the test keys in turn, and i + 1 differs for each transaction.
    for (unsigned int i = 0; i < nTransactions; ++i)
        vtx.push_back(FundingTx({CTxOut(COIN, TestKeyScript(i % TEST_KEY_COUNT))}, chain.Tip()->nTime, i + 1));
    chain.AddBlock(vtx);
    const CBlock block = chain.Block(chain.Tip());

    CWallet wallet;
    AddTestKeys(wallet, TEST_KEY_COUNT);
    {
        LOCK2(cs_main, wallet.cs_wallet);
        for (const CTransaction& tx : vtx) {
            CWalletTx wtx(&wallet, tx);
            // The branch is set on wtx before the wallet receives it; a result of zero or less
            // means the transaction does not count as confirmed in the chain, and the run aborts.
            if (wtx.SetMerkleBranch(&block) <= 0 || !wallet.AddToWallet(wtx, true))
                abort();
        }
    }
    MainWallet main(wallet);

    Clock::duration durationCommand{}, durationGroupings{}, durationBalances{};
    for (auto _ : state) {
        Clock::time_point tStart = Clock::now();
        const json_spirit::Value result = tableRPC.execute("listaddressgroupings", json_spirit::Array());
        durationCommand += Clock::now() - tStart;
        // Expects one group for each key, as every transaction has a single output and so links no
        // two keys. The check runs after the clock has stopped.
        if (result.get_array().size() != (size_t)TEST_KEY_COUNT)
            abort();

        // The clock starts before the locks are taken, so the floor includes their cost.
        tStart = Clock::now();
        {
            LOCK2(cs_main, wallet.cs_wallet);
            benchmark::DoNotOptimize(wallet.GetAddressGroupings());
        }
        durationGroupings += Clock::now() - tStart;

        tStart = Clock::now();
        benchmark::DoNotOptimize(wallet.GetAddressBalances());
        durationBalances += Clock::now() - tStart;
    }
    const double nRuns = (double)state.iterations();
    state.counters["command_ms"] = std::chrono::duration<double, std::milli>(durationCommand).count() / nRuns;
    state.counters["groupings_ms"] = std::chrono::duration<double, std::milli>(durationGroupings).count() / nRuns;
    state.counters["balances_ms"] = std::chrono::duration<double, std::milli>(durationBalances).count() / nRuns;
    // Balances are left out of the divisor, so the command's own balance pass raises this ratio.
    state.counters["ratio"] = (double)durationCommand.count() / (double)durationGroupings.count();
}
BENCHMARK(Groupings10000)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
