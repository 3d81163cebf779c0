// The RPC server answering "help" over loopback with its 4 workers, to 4
// clients at once: on kept-alive connections, and on a new connection per call;
// plainly and over TLS. Floor: a bare loopback server with 4 threads that
// reads the same request bytes and writes the same reply bytes, over the same
// kind of connection (TLS with the same certificate). Each iteration runs one
// batch against each, in alternating order; the counter "ratio" is the
// server's time over the floor's, "calls_per_s" the server's rate (goal with
// keep-alive: at least 5,000) and "floor_per_s" the floor's.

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

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <benchmark/benchmark.h>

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

// The floor: accepts on 127.0.0.1 with THREADS threads, each serving one
// connection at a time as the RPC workers do; per request it reads exactly
// the request's bytes and writes the reply's.
class BareServer
{
public:
    BareServer(ssl::context* pcontextIn, const std::string& requestIn, const std::string& replyIn, bool fCloseIn)
        : acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)), pcontext(pcontextIn),
          request(requestIn), reply(replyIn), fClose(fCloseIn)
    {
        for (int i = 0; i < CLIENTS; ++i)
            threads.emplace_back([this] { Run(); });
    }
    ~BareServer()
    {
        fStop = true;
        // Wakes each thread blocked in accept.
        for (size_t i = 0; i < threads.size(); ++i) {
            try {
                tcp::socket s(io);
                s.connect(acceptor.local_endpoint());
            } catch (const std::exception&) {
            }
        }
        for (std::thread& t : threads)
            t.join();
    }
    int Port() const { return acceptor.local_endpoint().port(); }

private:
    void Run()
    {
        std::string in(request.size(), '\0');
        // Never used for TLS; a stream needs one.
        ssl::context plain(ssl::context::sslv23);
        while (!fStop) {
            ssl::stream<tcp::socket> tls(io, pcontext ? *pcontext : plain);
            boost::system::error_code ec;
            acceptor.accept(tls.next_layer(), ec);
            if (ec || fStop)
                continue;
            tls.next_layer().set_option(tcp::no_delay(true));
            try {
                if (pcontext)
                    tls.handshake(ssl::stream_base::server);
                for (;;) {
                    if (pcontext) {
                        asio::read(tls, asio::buffer(&in[0], in.size()));
                        asio::write(tls, asio::buffer(reply));
                    } else {
                        asio::read(tls.next_layer(), asio::buffer(&in[0], in.size()));
                        asio::write(tls.next_layer(), asio::buffer(reply));
                    }
                    if (fClose)
                        break;
                }
            } catch (const std::exception&) {
                // The client went; serve the next.
            }
        }
    }

    asio::io_context io;
    tcp::acceptor acceptor;
    ssl::context* pcontext;
    const std::string request, reply;
    const bool fClose;
    std::atomic<bool> fStop{false};
    std::vector<std::thread> threads;
};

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
    BareServer bare(pserverContext.get(), request, reply, !fKeepAlive);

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

} // namespace
