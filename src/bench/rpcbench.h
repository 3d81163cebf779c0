#ifndef TAVRIN_BENCH_RPCBENCH_H
#define TAVRIN_BENCH_RPCBENCH_H

// What the RPC benchmarks share: the server's settings for a run on a free
// loopback port, the request bytes of a call, a client that sends one
// request at a time and reads its response, and the bare server that is
// their floor.

#include "jsonvalue.h"
#include "rpcprotocol.h"
#include "util.h"
#include "utilstrencodings.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

const char* const BENCH_RPC_USER = "bench";
const char* const BENCH_RPC_PASSWORD = "a-password-of-more-than-twenty-characters";

// Credentials, nThreads workers and a free port of 127.0.0.1 as the server's
// settings (StartRPCThreads reads them); the port.
inline int SetBenchRPCSettings(int nThreads)
{
    mapArgs["-rpcuser"] = BENCH_RPC_USER;
    mapArgs["-rpcpassword"] = BENCH_RPC_PASSWORD;
    mapArgs["-rpcthreads"] = std::to_string(nThreads);
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor probe(io, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
    const int nPort = probe.local_endpoint().port();
    mapArgs["-rpcport"] = std::to_string(nPort);
    return nPort;
}

inline void ClearBenchRPCSettings()
{
    for (const char* arg : {"-rpcuser", "-rpcpassword", "-rpcthreads", "-rpcport", "-rpcssl",
                            "-rpcsslcertificatechainfile", "-rpcsslprivatekeyfile"})
        mapArgs.erase(arg);
}

// The bytes of one authorised call with id 1, asking to keep the connection
// or to close it.
inline std::string BenchRPCRequest(const std::string& method, const json_spirit::Array& params, bool fKeepAlive)
{
    HTTPHeaders headers;
    headers["Authorization"] = std::string("Basic ") + EncodeBase64(std::string(BENCH_RPC_USER) + ":" + BENCH_RPC_PASSWORD);
    std::string request = HTTPPost(JSONRPCRequest(method, params, 1), headers);
    if (fKeepAlive) // HTTPPost asks to close
        request.replace(request.find("Connection: close"), 17, "Connection: keep-alive");
    return request;
}

// A client connection, plain or TLS (certificate not checked: the loopback
// peer is the benchmark's own).
class BenchRPCClient
{
public:
    BenchRPCClient(boost::asio::io_context& io, boost::asio::ssl::context& context, bool fTLSIn) : tls(io, context), fTLS(fTLSIn) {}

    void Connect(int nPort)
    {
        tls.next_layer().connect(boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), (unsigned short)nPort));
        tls.next_layer().set_option(boost::asio::ip::tcp::no_delay(true));
        if (fTLS)
            tls.handshake(boost::asio::ssl::stream_base::client);
    }

    // Call, but the connection is shut (and the call throws) once nSeconds
    // have passed without a whole response.
    size_t CallWithin(const std::string& request, int nSeconds)
    {
        std::mutex mutex;
        std::condition_variable cond;
        bool fDone = false;
        const int fd = tls.next_layer().native_handle();
        std::thread watchdog([&] {
            std::unique_lock<std::mutex> lock(mutex);
            if (!cond.wait_for(lock, std::chrono::seconds(nSeconds), [&] { return fDone; }))
                shutdown(fd, SHUT_RDWR);
        });
        struct Stop {
            std::mutex& mutex;
            std::condition_variable& cond;
            bool& fDone;
            std::thread& watchdog;
            ~Stop()
            {
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    fDone = true;
                }
                cond.notify_all();
                watchdog.join();
            }
        } stop{mutex, cond, fDone, watchdog};
        return Call(request);
    }

    // Sends the request and reads one response (kept in Response()); returns
    // its length.
    size_t Call(const std::string& request)
    {
        if (fTLS)
            boost::asio::write(tls, boost::asio::buffer(request));
        else
            boost::asio::write(tls.next_layer(), boost::asio::buffer(request));
        size_t nHeader = fTLS ? boost::asio::read_until(tls, boost::asio::dynamic_buffer(buffer), "\r\n\r\n")
                              : boost::asio::read_until(tls.next_layer(), boost::asio::dynamic_buffer(buffer), "\r\n\r\n");
        size_t nPos = buffer.find("Content-Length: ");
        size_t nTotal = nHeader + (size_t)atoi(buffer.c_str() + nPos + 16);
        if (buffer.size() < nTotal) {
            size_t nHave = buffer.size();
            buffer.resize(nTotal);
            if (fTLS)
                boost::asio::read(tls, boost::asio::buffer(&buffer[nHave], nTotal - nHave));
            else
                boost::asio::read(tls.next_layer(), boost::asio::buffer(&buffer[nHave], nTotal - nHave));
        }
        response.assign(buffer, 0, nTotal);
        buffer.erase(0, nTotal);
        return nTotal;
    }

    const std::string& Response() const { return response; }

private:
    boost::asio::ssl::stream<boost::asio::ip::tcp::socket> tls;
    bool fTLS;
    std::string buffer;
    std::string response;
};

// The floor of a server's rate: accepts on 127.0.0.1 with nThreads threads,
// each serving one connection at a time as the RPC workers do; per request it
// reads exactly the request's bytes and writes the reply's, over TLS with
// *pcontext when that is given.
class BareRPCServer
{
public:
    BareRPCServer(int nThreads, boost::asio::ssl::context* pcontextIn, const std::string& requestIn,
                  const std::string& replyIn, bool fCloseIn)
        : acceptor(io, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0)),
          pcontext(pcontextIn), request(requestIn), reply(replyIn), fClose(fCloseIn)
    {
        for (int i = 0; i < nThreads; ++i)
            threads.emplace_back([this] { Run(); });
    }
    ~BareRPCServer()
    {
        fStop = true;
        // Wakes each thread blocked in accept.
        for (size_t i = 0; i < threads.size(); ++i) {
            try {
                boost::asio::ip::tcp::socket s(io);
                s.connect(acceptor.local_endpoint());
            } catch (const std::exception&) {
            }
        }
        for (std::thread& t : threads)
            t.join();
    }
    BareRPCServer(const BareRPCServer&) = delete;
    BareRPCServer& operator=(const BareRPCServer&) = delete;

    int Port() const { return acceptor.local_endpoint().port(); }

private:
    void Run()
    {
        namespace asio = boost::asio;
        std::string in(request.size(), '\0');
        // Never used for TLS; a stream needs one.
        asio::ssl::context plain(asio::ssl::context::sslv23);
        while (!fStop) {
            asio::ssl::stream<asio::ip::tcp::socket> tls(io, pcontext ? *pcontext : plain);
            boost::system::error_code ec;
            acceptor.accept(tls.next_layer(), ec);
            if (ec || fStop)
                continue;
            tls.next_layer().set_option(asio::ip::tcp::no_delay(true));
            try {
                if (pcontext)
                    tls.handshake(asio::ssl::stream_base::server);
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

    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor;
    boost::asio::ssl::context* pcontext;
    const std::string request, reply;
    const bool fClose;
    std::atomic<bool> fStop{false};
    std::vector<std::thread> threads;
};

#endif // TAVRIN_BENCH_RPCBENCH_H
