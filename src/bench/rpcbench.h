#ifndef TAVRIN_BENCH_RPCBENCH_H
#define TAVRIN_BENCH_RPCBENCH_H

// What the RPC benchmarks share: the server's settings for a run on a free
// loopback port, the request bytes of a call, and a client that sends one
// request at a time and reads its response.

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

#include <cstdlib>
#include <string>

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

#endif // TAVRIN_BENCH_RPCBENCH_H
