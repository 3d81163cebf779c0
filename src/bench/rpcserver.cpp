// The RPC server answering "help" over loopback with its 4 workers, to 4
// clients at once: on kept-alive connections, and on a new connection per call;
// plainly and over TLS. Floor: a bare loopback server with 4 threads that
// reads the same request bytes and writes the same reply bytes, over the same
// kind of connection (TLS with the same certificate). Each iteration runs one
// batch against each, in alternating order; the counter "ratio" is the
// server's time over the floor's, "calls_per_s" the server's rate (goal with
// keep-alive: at least 5,000) and "floor_per_s" the floor's.
//
// RPCKeepAliveFairness: 16 clients on kept-alive connections against the 4
// workers, each making 20 calls and then closing. "served_before_first_done"
// counts the clients whose first reply came before any client was done (goal:
// all 16); "max_first_reply_ms" is the longest wait for a first reply, beside
// "call_ms", one call alone on the idle server.
//
// RPCNewClientWithIdle: 100 connections that send nothing are open while a
// new client makes a call on a connection of its own; "new_client_ms" (goal:
// at most 10) beside "call_ms", the same call without them. A call not
// answered within 35 seconds counts as 35 seconds ("served" is then 0).
//
// RPCConnectionMemory: the process's resident size after 300 connections
// were opened at once, each made a call (256 are served at once, the rest
// closed), and all were closed, against the size before ("ratio", goal: at
// most 1.1); "open_mb" while they are open, and the bytes the allocator
// counts in use before and after, which show whether what is kept is in use.

#include "benchdir.h"
#include "rpcbench.h"
#include "rpcprotocol.h"
#include "rpcserver.h"
#include "shutdown.h"
#include "util.h"
#include "utilstrencodings.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/filesystem.hpp>

#include <malloc.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using asio::ip::tcp;
typedef std::chrono::steady_clock Clock;

const int CLIENTS = 4;
const int CALLS_PER_CLIENT = 250;

// A 2048-bit RSA key and a self-signed certificate for "localhost", as PEM
// files in dir.
void WriteTestCertificate(const boost::filesystem::path& dir)
{
    EVP_PKEY* pkey = EVP_RSA_gen(2048);
    X509* cert = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, pkey);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, (const unsigned char*)"localhost", -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509_sign(cert, pkey, EVP_sha256());
    FILE* f = fopen((dir / "server.pem").string().c_str(), "w");
    PEM_write_PrivateKey(f, pkey, nullptr, nullptr, 0, nullptr, nullptr);
    fclose(f);
    f = fopen((dir / "server.cert").string().c_str(), "w");
    PEM_write_X509(f, cert);
    fclose(f);
    X509_free(cert);
    EVP_PKEY_free(pkey);
}

// CLIENTS clients making CALLS_PER_CLIENT calls each against nPort, on one
// connection each or on one per call; the time it took.
Clock::duration RunBatch(int nPort, bool fTLS, bool fKeepAlive, const std::string& request)
{
    ssl::context context(ssl::context::sslv23_client);
    context.set_verify_mode(ssl::verify_none);
    std::vector<std::thread> clients;
    std::atomic<bool> fFailed{false};
    Clock::time_point start = Clock::now();
    for (int i = 0; i < CLIENTS; ++i) {
        clients.emplace_back([&] {
            try {
                asio::io_context io;
                std::unique_ptr<BenchRPCClient> client;
                for (int n = 0; n < CALLS_PER_CLIENT; ++n) {
                    if (!client || !fKeepAlive) {
                        client.reset(new BenchRPCClient(io, context, fTLS));
                        client->Connect(nPort);
                    }
                    client->Call(request);
                }
            } catch (const std::exception& e) {
                fprintf(stderr, "bench client: %s\n", e.what());
                fFailed = true;
            }
        });
    }
    for (std::thread& t : clients)
        t.join();
    if (fFailed)
        throw std::runtime_error("a benchmark call failed");
    return Clock::now() - start;
}

void RPCHelpCalls(benchmark::State& state, bool fTLS, bool fKeepAlive)
{
    BenchTempDir dir;
    const boost::filesystem::path certDir = GetDataDir();
    const int nPort = SetBenchRPCSettings(CLIENTS);
    std::unique_ptr<ssl::context> pserverContext;
    if (fTLS) {
        WriteTestCertificate(certDir);
        mapArgs["-rpcssl"] = "1";
        mapArgs["-rpcsslcertificatechainfile"] = (certDir / "server.cert").string();
        mapArgs["-rpcsslprivatekeyfile"] = (certDir / "server.pem").string();
        pserverContext.reset(new ssl::context(ssl::context::sslv23_server));
        pserverContext->use_certificate_chain_file((certDir / "server.cert").string());
        pserverContext->use_private_key_file((certDir / "server.pem").string(), ssl::context::pem);
    }
    StartRPCThreads();
    if (ShutdownRequested()) {
        state.SkipWithError("the RPC server did not start");
        return;
    }

    const std::string request = BenchRPCRequest("help", json_spirit::Array(), fKeepAlive);
    // The floor replies with exactly the bytes the server sends.
    const std::string reply = HTTPReply(HTTP_OK, JSONRPCReply(tableRPC.execute("help", json_spirit::Array()),
                                                              json_spirit::Value::null, 1), fKeepAlive);
    BareRPCServer bare(CLIENTS, pserverContext.get(), request, reply, !fKeepAlive);

    Clock::duration durationRPC{}, durationBare{};
    bool fRPCFirst = true;
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            bool fRPC = (k == 0) == fRPCFirst;
            (fRPC ? durationRPC : durationBare) += RunBatch(fRPC ? nPort : bare.Port(), fTLS, fKeepAlive, request);
        }
        fRPCFirst = !fRPCFirst;
    }
    StopRPCThreads();
    fRequestShutdown = false;
    ClearBenchRPCSettings();

    const double nCalls = (double)state.iterations() * CLIENTS * CALLS_PER_CLIENT;
    state.counters["ratio"] = (double)durationRPC.count() / (double)durationBare.count();
    state.counters["calls_per_s"] = nCalls / std::chrono::duration<double>(durationRPC).count();
    state.counters["floor_per_s"] = nCalls / std::chrono::duration<double>(durationBare).count();
}

void RPCHelpKeepAlive(benchmark::State& state) { RPCHelpCalls(state, false, true); }
void RPCHelpPerConnection(benchmark::State& state) { RPCHelpCalls(state, false, false); }
void RPCHelpKeepAliveTLS(benchmark::State& state) { RPCHelpCalls(state, true, true); }
void RPCHelpPerConnectionTLS(benchmark::State& state) { RPCHelpCalls(state, true, false); }

BENCHMARK(RPCHelpKeepAlive)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(RPCHelpPerConnection)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(RPCHelpKeepAliveTLS)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(RPCHelpPerConnectionTLS)->Iterations(3)->Unit(benchmark::kMillisecond);

const int FAIR_CLIENTS = 16;
const int FAIR_CALLS = 20;
const int IDLE_CONNECTIONS = 100;
const int CALL_CAP_SECONDS = 35;

// The server on 4 workers in a data directory of its own while it lives.
class BenchServer
{
public:
    BenchServer() : nPort(SetBenchRPCSettings(4)) { StartRPCThreads(); }
    ~BenchServer()
    {
        StopRPCThreads();
        fRequestShutdown = false;
        ClearBenchRPCSettings();
    }
    BenchServer(const BenchServer&) = delete;
    BenchServer& operator=(const BenchServer&) = delete;

    BenchTempDir dir;
    const int nPort;
};

// Seconds of one call on a new connection, or CALL_CAP_SECONDS when it is not
// answered that soon.
double TimedCall(int nPort, const std::string& request)
{
    asio::io_context io;
    ssl::context context(ssl::context::sslv23_client);
    BenchRPCClient client(io, context, false);
    const Clock::time_point start = Clock::now();
    try {
        client.Connect(nPort);
        client.CallWithin(request, CALL_CAP_SECONDS);
    } catch (const std::exception&) {
        return CALL_CAP_SECONDS;
    }
    return std::min<double>(std::chrono::duration<double>(Clock::now() - start).count(), CALL_CAP_SECONDS);
}

void RPCKeepAliveFairness(benchmark::State& state)
{
    BenchServer server;
    if (ShutdownRequested()) {
        state.SkipWithError("the RPC server did not start");
        return;
    }
    const std::string request = BenchRPCRequest("help", json_spirit::Array(), true);
    const std::string requestClose = BenchRPCRequest("help", json_spirit::Array(), false);
    double dCall = 0, dMaxFirst = 0, nServedEarly = 0;
    for (auto _ : state) {
        for (int i = 0; i < 10; i++)
            dCall += TimedCall(server.nPort, requestClose) / 10;

        ssl::context context(ssl::context::sslv23_client);
        std::atomic<bool> fOneDone{false};
        std::atomic<int> nEarly{0};
        std::vector<double> vFirst(FAIR_CLIENTS, CALL_CAP_SECONDS);
        std::vector<std::thread> clients;
        const Clock::time_point start = Clock::now();
        for (int c = 0; c < FAIR_CLIENTS; c++) {
            clients.emplace_back([&, c] {
                asio::io_context io;
                BenchRPCClient client(io, context, false);
                try {
                    client.Connect(server.nPort);
                    for (int n = 0; n < FAIR_CALLS; n++) {
                        client.CallWithin(request, CALL_CAP_SECONDS);
                        if (n == 0) {
                            vFirst[c] = std::chrono::duration<double>(Clock::now() - start).count();
                            if (!fOneDone)
                                nEarly++;
                        }
                    }
                } catch (const std::exception&) {
                    // Counted as not served.
                }
                fOneDone = true;
            });
        }
        for (std::thread& t : clients)
            t.join();
        dMaxFirst += *std::max_element(vFirst.begin(), vFirst.end());
        nServedEarly += nEarly;
    }
    const double n = (double)state.iterations();
    state.counters["served_before_first_done"] = nServedEarly / n;
    state.counters["max_first_reply_ms"] = dMaxFirst / n * 1e3;
    state.counters["call_ms"] = dCall / n * 1e3;
    state.counters["ratio"] = dMaxFirst / dCall;
}
BENCHMARK(RPCKeepAliveFairness)->Iterations(3)->Unit(benchmark::kMillisecond);

void RPCNewClientWithIdle(benchmark::State& state)
{
    BenchServer server;
    if (ShutdownRequested()) {
        state.SkipWithError("the RPC server did not start");
        return;
    }
    const std::string request = BenchRPCRequest("help", json_spirit::Array(), false);
    double dCall = 0, dWithIdle = 0, nServed = 0, nCalls = 0;
    for (auto _ : state) {
        for (int i = 0; i < 10; i++)
            dCall += TimedCall(server.nPort, request);
        asio::io_context io;
        std::vector<std::unique_ptr<tcp::socket> > vIdle;
        for (int i = 0; i < IDLE_CONNECTIONS; i++) {
            vIdle.emplace_back(new tcp::socket(io));
            vIdle.back()->connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), (unsigned short)server.nPort));
        }
        for (int i = 0; i < 10; i++) {
            const double dSeconds = TimedCall(server.nPort, request);
            dWithIdle += dSeconds;
            nCalls++;
            if (dSeconds >= CALL_CAP_SECONDS)
                break; // the rest would wait as long
            nServed++;
        }
        vIdle.clear();
    }
    state.counters["new_client_ms"] = dWithIdle / nCalls * 1e3;
    state.counters["call_ms"] = dCall / (10 * (double)state.iterations()) * 1e3;
    state.counters["served"] = nServed / nCalls;
    state.counters["ratio"] = (dWithIdle / nCalls) / (dCall / (10 * (double)state.iterations()));
}
BENCHMARK(RPCNewClientWithIdle)->Iterations(2)->Unit(benchmark::kMillisecond);

const int MEMORY_CONNECTIONS = 300;

// The process's resident bytes.
double ResidentBytes()
{
    long nPages = 0, nResident = 0;
    FILE* f = fopen("/proc/self/statm", "r");
    if (!f || fscanf(f, "%ld %ld", &nPages, &nResident) != 2)
        abort();
    fclose(f);
    return (double)nResident * (double)sysconf(_SC_PAGESIZE);
}

// The process's open descriptors.
size_t OpenDescriptors()
{
    size_t n = 0;
    for (boost::filesystem::directory_iterator it("/proc/self/fd"), end; it != end; ++it)
        n++;
    return n;
}

void RPCConnectionMemory(benchmark::State& state)
{
    BenchServer server;
    if (ShutdownRequested()) {
        state.SkipWithError("the RPC server did not start");
        return;
    }
    // What a first connection sets up once (the workers' arenas, OpenSSL's
    // tables) belongs to "before".
    const std::string request = BenchRPCRequest("getconnectioncount", json_spirit::Array(), true);
    for (int i = 0; i < 20; i++)
        TimedCall(server.nPort, request);
    const size_t nDescriptors = OpenDescriptors();
    const double nBefore = ResidentBytes();
    const double nHeapBefore = (double)mallinfo2().uordblks;
    double nOpen = 0, nAnswered = 0;
    for (auto _ : state) {
        asio::io_context io;
        std::vector<std::unique_ptr<tcp::socket> > clients;
        for (int i = 0; i < MEMORY_CONNECTIONS; i++) {
            clients.emplace_back(new tcp::socket(io));
            clients.back()->connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), (unsigned short)server.nPort));
        }
        // Beyond the server's 256 sessions a connection is closed unanswered.
        for (auto& c : clients) {
            try {
                asio::write(*c, asio::buffer(request));
                char buf[4096];
                c->read_some(asio::buffer(buf));
                nAnswered++;
            } catch (const std::exception&) {
            }
        }
        nOpen = ResidentBytes();
        clients.clear();
    }
    // The server has closed every session once its descriptors are gone;
    // then the resident size settles within a few looks.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
    while (OpenDescriptors() > nDescriptors && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    double nAfter = ResidentBytes();
    for (double nLast = 0; nAfter != nLast && Clock::now() < deadline;) {
        nLast = nAfter;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        nAfter = ResidentBytes();
    }
    state.counters["answered"] = nAnswered / (double)state.iterations();
    state.counters["before_mb"] = nBefore / 1e6;
    state.counters["open_mb"] = nOpen / 1e6;
    state.counters["after_mb"] = nAfter / 1e6;
    state.counters["heap_in_use_before_mb"] = nHeapBefore / 1e6;
    state.counters["heap_in_use_after_mb"] = (double)mallinfo2().uordblks / 1e6;
    state.counters["ratio"] = nAfter / nBefore;
}
BENCHMARK(RPCConnectionMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
