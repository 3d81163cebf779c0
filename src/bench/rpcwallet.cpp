// The wallet's sending and account commands.
//
// SendMany100: sendmany to 100 addresses from a file-backed wallet on the
// test-only chain, through tableRPC.execute ("execute_ms") and over HTTP on
// loopback ("http_ms"), beside the floor: one bare CKey::Sign per input the
// payment spends ("sign_ms"). Counters "ratio_execute" and "ratio_http".
//
// AccountAddress10000: getaccountaddress of an account whose key nothing paid,
// in a wallet of 10,000 transactions, so every output is compared
// ("command_us"), beside a bare walk comparing the same outputs with the same
// script ("walk_us"). Counter "ratio".
//
// ListTransactions10000: listtransactions "*" 10 at 10,000 transactions
// against the same at 100 ("page_ratio_10000_to_100") and over HTTP against
// the same call through the table ("page_http_ratio_to_execute");
// listtransactions "*" 10000 against the JSON writer writing its reply
// ("all_ratio_to_writer"); listaccounts and getbalance "*" in calls/s.

#include "fundedchain.h"
#include "jsonreader.h"
#include "jsonwriter.h"
#include "key.h"
#include "rpcbench.h"
#include "rpcserver.h"
#include "rpcwallet.h"
#include "shutdown.h"
#include "txmempool.h"
#include "util.h"
#include "wallet.h"
#include "walletdb.h"

#include "test/lib/rawhttp.h"

#include <benchmark/benchmark.h>

#include <boost/filesystem.hpp>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// A monotonic clock, so setting the system time during a run can't distort a measured span.
typedef std::chrono::steady_clock Clock;

const int RECIPIENTS = 100;
const int SEND_ROUNDS = 10;
// Also the count that ListTransactions10000 passes to ask for the whole history.
const int WALLET_TXS = 10000;

// Bytes of the database environment's log files.
uint64_t DatabaseLogBytes()
{
    // GetInfoKeepAlive subtracts two of these sums, so what was already in the directory before
    // its calls cancels out.
    uint64_t nBytes = 0;
    for (const auto& entry : boost::filesystem::directory_iterator(GetDataDir() / "database"))
        nBytes += boost::filesystem::file_size(entry.path());
    return nBytes;
}

// The addresses object of one sendmany: 100 addresses no wallet key owns.
std::string Recipients(int nRound)
{
    std::string s = "{";
    for (int i = 0; i < RECIPIENTS; i++) {
        // The round and the index are hashed as one byte each, which keeps addresses distinct for
        // up to 256 rounds. SendMany100 uses 2 * 10 * 3 = 60; 13 iterations would need 260 and
        // start repeating addresses.
        const std::vector<unsigned char> vch = {(unsigned char)nRound, (unsigned char)i};
        // Each address gets 0.01, so one payment sends 100 * 0.01 = 1 coin before fees.
        s += std::string(i ? "," : "") + "\"" + CtavrincoinAddress(CKeyID(Hash160(vch))).ToString() + "\":0.01";
    }
    return s + "}";
}

void SendMany100(benchmark::State& state)
{
    BenchWallet bench;
    TestChainBuilder chain;
    CWallet& wallet = *bench.wallet;

    // A confirmed coin for each payment of every run: change is unconfirmed.
    const int nCoins = 2 * SEND_ROUNDS * (int)state.max_iterations;
    // With 3 iterations this makes 2 * 10 * 3 = 60 outputs of 10 coins, and a payment of 1 coin
    // needs just one of them. The count comes from max_iterations because it has to be known
    // before the loop starts.
    const CTransaction fund = FundingTx(std::vector<CTxOut>(nCoins, CTxOut(10 * COIN, TestKeyScript(0))),
                                        chain.Tip()->nTime);
    ConfirmInWallet(wallet, chain, fund);
    chain.AddBlocks(10);

    // The settings come before the server starts, and the port they return is the one each
    // connection below uses.
    const int nPort = SetBenchRPCSettings(4);
    StartRPCThreads();
    // StartRPCThreads hands back no result here, so a requested shutdown is taken as the sign that
    // the server did not start.
    if (ShutdownRequested())
        abort();

    const CKey keyFloor = TestKey(1);
    Clock::duration dExecute{}, dHttp{}, dSign{};
    // Goes up twice per pass: the payment through the table takes the even numbers and the one
    // over HTTP the odd ones, so no two payments share their recipients.
    int nRound = 0;
    for (auto _ : state) {
        for (int i = 0; i < SEND_ROUNDS; i++) {
            // Through the table.
            json_spirit::Value params;
            // Building and parsing the parameters stays outside the table's time. Over HTTP the
            // server has to parse the request itself, so that cost is part of dHttp.
            json_spirit::read_string("[\"\"," + Recipients(nRound++) + "]", params);
            Clock::time_point t = Clock::now();
            const json_spirit::Value result = tableRPC.execute("sendmany", params.get_array());
            dExecute += Clock::now() - t;
            // The reply is the transaction's id, used to find the payment in the wallet and count
            // the inputs it signed.
            const CWalletTx* pwtx = wallet.GetWalletTx(uint256(result.get_str()));
            if (!pwtx)
                abort();
            // Copied out before the next payment changes the wallet. This one count sets the
            // signing floor for both ratios.
            const size_t nInputs = pwtx->vin.size();

            // Over HTTP, on a connection of its own.
            const std::string request = RawRPCRequest(
                "{\"method\":\"sendmany\",\"params\":[\"\"," + Recipients(nRound++) + "],\"id\":1}", BENCH_RPC_USER,
                BENCH_RPC_PASSWORD);
            // The clock starts before the connection is made, so connecting, sending and reading
            // the whole reply all count.
            t = Clock::now();
            RawHTTPConnection conn(nPort);
            RawHTTPResponse response;
            if (!conn.Send(request) || !conn.ReadResponse(response) || response.nStatus != 200)
                abort();
            dHttp += Clock::now() - t;

            std::vector<unsigned char> vchSig;
            t = Clock::now();
            for (size_t n = 0; n < nInputs; n++) {
                // A different hash for each input: after the first pass nRound is 2, so the first
                // input signs 2001 and the second 2002.
                if (!keyFloor.Sign(uint256((uint64_t)nRound * 1000 + n + 1), vchSig))
                    abort();
                benchmark::DoNotOptimize(vchSig);
            }
            dSign += Clock::now() - t;
        }
    }
    // The server stops while the wallet and the chain still exist; both are destroyed only when
    // the function returns.
    StopRPCThreads();
    ClearBenchRPCSettings();

    // 3 iterations of 10 passes give 30 payments of each kind, the divisor for all three times.
    const double nCalls = (double)state.iterations() * SEND_ROUNDS;
    state.counters["execute_ms"] = std::chrono::duration<double, std::milli>(dExecute).count() / nCalls;
    state.counters["http_ms"] = std::chrono::duration<double, std::milli>(dHttp).count() / nCalls;
    state.counters["sign_ms"] = std::chrono::duration<double, std::milli>(dSign).count() / nCalls;
    state.counters["ratio_execute"] = (double)dExecute.count() / (double)dSign.count();
    state.counters["ratio_http"] = (double)dHttp.count() / (double)dSign.count();
}
BENCHMARK(SendMany100)->Unit(benchmark::kMillisecond)->Iterations(3);

// Measures getinfo over one connection kept for all calls, beside a bare server given the same
// request and a captured reply. It also reports how many bytes the database logs grow per call.
void GetInfoKeepAlive(benchmark::State& state)
{
    BenchWallet bench;
    TestChainBuilder chain;
    const int nPort = SetBenchRPCSettings(4);
    StartRPCThreads();
    if (ShutdownRequested())
        abort();
    const int CALLS = 500;
    const std::string request = BenchRPCRequest("getinfo", json_spirit::Array(), true);
    boost::asio::io_context io;
    boost::asio::ssl::context context(boost::asio::ssl::context::sslv23_client);
    BenchRPCClient client(io, context, false);
    client.Connect(nPort);
    // An untimed call made first because the bare server below is constructed with its response.
    client.Call(request);
    BareRPCServer bare(1, nullptr, request, client.Response(), false);
    BenchRPCClient bareClient(io, context, false);
    bareClient.Connect(bare.Port());

    Clock::duration dServer{}, dBare{};
    uint64_t nLogBytes = 0;
    for (auto _ : state) {
        // The log sizes are read just outside the timed span, before and after it, so walking the
        // directory does not slow the measured calls.
        const uint64_t nLogBefore = DatabaseLogBytes();
        Clock::time_point t = Clock::now();
        for (int i = 0; i < CALLS; i++)
            client.Call(request);
        dServer += Clock::now() - t;
        nLogBytes += DatabaseLogBytes() - nLogBefore;
        // Checks the status line of the last reply only, after the clock has stopped; the compared
        // text is 15 characters long.
        if (client.Response().compare(0, 15, "HTTP/1.1 200 OK") != 0)
            abort();
        t = Clock::now();
        for (int i = 0; i < CALLS; i++)
            bareClient.Call(request);
        dBare += Clock::now() - t;
    }
    StopRPCThreads();
    ClearBenchRPCSettings();

    const double nCalls = (double)state.iterations() * CALLS;
    state.counters["calls_per_s"] = nCalls / std::chrono::duration<double>(dServer).count();
    state.counters["bare_per_s"] = nCalls / std::chrono::duration<double>(dBare).count();
    // Both sides make the same number of calls, so this equals calls_per_s over bare_per_s: 0.5
    // means the real server reaches half the bare rate.
    state.counters["ratio_to_bare"] = (double)dBare.count() / (double)dServer.count();
    state.counters["db_log_bytes_per_call"] = (double)nLogBytes / nCalls;
}
BENCHMARK(GetInfoKeepAlive)->Unit(benchmark::kMillisecond)->Iterations(3);

void AccountAddress10000(benchmark::State& state)
{
    BenchWallet bench;
    CWallet& wallet = *bench.wallet;
    {
        LOCK(wallet.cs_wallet);
        for (int i = 0; i < WALLET_TXS; i++) {
            // Loaded records: in memory only, nothing written.
            CWalletTx wtx(&wallet, FundingTx({CTxOut(COIN, TestKeyScript(0)), CTxOut(COIN, TestKeyScript(1))}, 1,
                                             (uint32_t)i));
            // The loop counter is the only argument that differs between these transactions, so it
            // is what gives each its own hash and its own entry in mapWallet. Two outputs each
            // make 20,000 scripts to compare.
            if (!wallet.AddToWallet(wtx, true))
                abort();
        }
    }
    const json_spirit::Array params{json_spirit::Value("bench")};
    // The first call is untimed, so anything it sets up for a new account is left out. Its address
    // is the one every timed call must return again.
    const std::string strAddress = tableRPC.execute("getaccountaddress", params).get_str();
    CScript script;
    script.SetDestination(CtavrincoinAddress(strAddress).Get());

    Clock::duration dCommand{}, dWalk{};
    for (auto _ : state) {
        Clock::time_point t = Clock::now();
        // No output pays this address, so a different one would mean that the command took the key
        // for used.
        if (tableRPC.execute("getaccountaddress", params).get_str() != strAddress)
            abort();
        dCommand += Clock::now() - t;

        t = Clock::now();
        // Collected with |= and no early exit, so the walk compares every output even after a
        // match, as the worst case of the command requires.
        bool fUsed = false;
        {
            // Taken inside the timed span, so the walk's time includes the lock.
            LOCK(wallet.cs_wallet);
            for (const auto& item : wallet.mapWallet)
                for (const CTxOut& txout : item.second.vout)
                    fUsed |= txout.scriptPubKey == script;
        }
        benchmark::DoNotOptimize(fUsed);
        dWalk += Clock::now() - t;
    }
    const double nRuns = (double)state.iterations();
    state.counters["command_us"] = std::chrono::duration<double, std::micro>(dCommand).count() / nRuns;
    state.counters["walk_us"] = std::chrono::duration<double, std::micro>(dWalk).count() / nRuns;
    state.counters["ratio"] = (double)dCommand.count() / (double)dWalk.count();
}
BENCHMARK(AccountAddress10000)->Unit(benchmark::kMicrosecond)->Iterations(50);

// Seconds per call of method with params.
double PerCall(const std::string& method, const json_spirit::Array& params, int nCalls)
{
    // Each reply is destroyed within its own pass of the loop, so the time includes freeing it.
    // nCalls is the divisor and must be above zero.
    const Clock::time_point t = Clock::now();
    for (int i = 0; i < nCalls; i++)
        benchmark::DoNotOptimize(tableRPC.execute(method, params));
    return std::chrono::duration<double>(Clock::now() - t).count() / nCalls;
}

// listtransactions' newest page costs the same at 10,000 transactions as at
// 100, and over HTTP on loopback against the same call through the table;
// the whole history against the JSON writer writing the same reply;
// listaccounts and getbalance "*" in calls per second.
void ListTransactions10000(benchmark::State& state)
{
    BenchWallet bench;
    TestChainBuilder chain;
    // mapArgs is shared by the whole process, so both entries are erased at the end to keep them
    // from later benchmarks.
    mapArgs["-enableaccounts"] = "1";
    mapArgs["-staking"] = "0";
    const json_spirit::Array page{json_spirit::Value("*"), json_spirit::Value(10)};
    const json_spirit::Array all{json_spirit::Value("*"), json_spirit::Value(WALLET_TXS)};

    FillWallet(*bench.wallet, 0, 100);
    // Has to be timed before the second fill, while the wallet holds only the first 100
    // transactions. It is taken once and serves as the base for the average of all runs.
    const double dSmall = PerCall("listtransactions", page, 200);
    // Continues at 100, where the first fill stopped, so the wallet ends with 10,000 transactions
    // and not 10,100.
    FillWallet(*bench.wallet, 100, WALLET_TXS);

    const int nPort = SetBenchRPCSettings(1);
    StartRPCThreads();
    if (ShutdownRequested())
        abort();
    boost::asio::io_context io;
    boost::asio::ssl::context context(boost::asio::ssl::context::sslv23_client);
    BenchRPCClient client(io, context, false);
    client.Connect(nPort);
    const std::string request = BenchRPCRequest("listtransactions", page, true);

    double dPage = 0, dHttp = 0, dAll = 0, dWriter = 0, dAccounts = 0, dBalance = 0;
    for (auto _ : state) {
        // Adds the mean seconds of one call, not the total of 200. dHttp is divided by 200 in the
        // same way, so the two sums can be compared directly.
        dPage += PerCall("listtransactions", page, 200);
        Clock::time_point t = Clock::now();
        for (int i = 0; i < 200; i++)
            if (client.Call(request) == 0 || client.Response().compare(0, 15, "HTTP/1.1 200 OK") != 0)
                abort();
        dHttp += std::chrono::duration<double>(Clock::now() - t).count() / 200;
        t = Clock::now();
        // The reply is kept so that the writer below is timed on exactly this value, and freeing
        // it falls outside both spans.
        const json_spirit::Value reply = tableRPC.execute("listtransactions", all);
        dAll += std::chrono::duration<double>(Clock::now() - t).count();
        t = Clock::now();
        benchmark::DoNotOptimize(json_spirit::write_string(reply, false));
        dWriter += std::chrono::duration<double>(Clock::now() - t).count();
        dAccounts += PerCall("listaccounts", json_spirit::Array(), 3);
        dBalance += PerCall("getbalance", json_spirit::Array{json_spirit::Value("*")}, 3);
    }
    StopRPCThreads();
    ClearBenchRPCSettings();
    mapArgs.erase("-enableaccounts");
    mapArgs.erase("-staking");

    const double nRuns = (double)state.iterations();
    // Near 1 means that the newest page costs the same however long the history is.
    state.counters["page_ratio_10000_to_100"] = dPage / nRuns / dSmall;
    state.counters["page_http_ms"] = dHttp / nRuns * 1000;
    state.counters["page_http_ratio_to_execute"] = dHttp / dPage;
    state.counters["all_ms"] = dAll / nRuns * 1000;
    state.counters["all_ratio_to_writer"] = dAll / dWriter;
    // dAccounts is a sum of seconds per call, one term per run: three runs at 0.02 s give 3 / 0.06
    // = 50 calls per second.
    state.counters["listaccounts_per_s"] = nRuns / dAccounts;
    state.counters["getbalance_all_per_s"] = nRuns / dBalance;
}
BENCHMARK(ListTransactions10000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
