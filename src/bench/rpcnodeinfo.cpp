// verifymessage through the command table (the dispatcher's locks, the
// address and base64 decoding, the message hash, the recovery and the key id)
// beside its floor: one bare libsecp256k1 recovery of the same signature with
// the library's own context.
//
// GetInfo: getinfo over a kept-alive HTTP connection to the server, with a
// file-backed wallet holding 100 coins and a full key pool on the test-only
// chain, beside getblockcount over the same connection, the server's
// cheapest reply: rounds of 500 calls of each, alternating. Counters
// "getinfo_us", "getblockcount_us", "ratio_to_getblockcount" (goal: at most
// 2), and the same two calls through the command table alone
// ("table_getinfo_us", "table_getblockcount_us").

#include "base58.h"
#include "fundedchain.h"
#include "chainstate.h"
#include "hash.h"
#include "key.h"
#include "pubkey.h"
#include "rpcbench.h"
#include "rpcserver.h"
#include "shutdown.h"
#include "utilstrencodings.h"

#include <benchmark/benchmark.h>

#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include <chrono>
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

// Microseconds per call of each of rounds of calls, alternating.
template <typename Call>
void TimeRounds(int nCalls, Call call, std::chrono::steady_clock::duration& d)
{
    const auto t = std::chrono::steady_clock::now();
    for (int i = 0; i < nCalls; i++)
        call();
    d += std::chrono::steady_clock::now() - t;
}

double Micros(std::chrono::steady_clock::duration d, double nCalls)
{
    return std::chrono::duration<double, std::micro>(d).count() / nCalls;
}

void GetInfo(benchmark::State& state)
{
    const int CALLS = 500;
    BenchWallet bench(100);
    TestChainBuilder chain;
    FundWalletWithCoins(*bench.wallet, chain, 100);
    const int nPort = SetBenchRPCSettings(4);
    StartRPCThreads();
    if (ShutdownRequested())
        std::abort();
    const json_spirit::Array none;
    const std::string info = BenchRPCRequest("getinfo", none, true);
    const std::string count = BenchRPCRequest("getblockcount", none, true);
    boost::asio::io_context io;
    boost::asio::ssl::context context(boost::asio::ssl::context::sslv23_client);
    BenchRPCClient client(io, context, false);
    client.Connect(nPort);

    std::chrono::steady_clock::duration dInfo{}, dCount{}, dInfoTable{}, dCountTable{};
    for (auto _ : state) {
        TimeRounds(CALLS, [&] { client.Call(info); }, dInfo);
        if (client.Response().compare(0, 15, "HTTP/1.1 200 OK") != 0)
            std::abort();
        TimeRounds(CALLS, [&] { client.Call(count); }, dCount);
        TimeRounds(CALLS, [&] { benchmark::DoNotOptimize(tableRPC.execute("getinfo", none)); }, dInfoTable);
        TimeRounds(CALLS, [&] { benchmark::DoNotOptimize(tableRPC.execute("getblockcount", none)); }, dCountTable);
    }
    StopRPCThreads();
    ClearBenchRPCSettings();

    const double nCalls = (double)state.iterations() * CALLS;
    state.counters["getinfo_us"] = Micros(dInfo, nCalls);
    state.counters["getblockcount_us"] = Micros(dCount, nCalls);
    state.counters["ratio_to_getblockcount"] = (double)dInfo.count() / (double)dCount.count();
    state.counters["table_getinfo_us"] = Micros(dInfoTable, nCalls);
    state.counters["table_getblockcount_us"] = Micros(dCountTable, nCalls);
}
BENCHMARK(GetInfo)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
