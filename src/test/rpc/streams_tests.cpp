#include "rpcstreams.h"

#include "test/lib/rawhttp.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/read.hpp>

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

TEST(RPCStreams, PeerAddressText)
{
    struct Case {
        const char* listen;  // the address the test listens on
        const char* connect; // the address it connects to
        bool fV6Only;
        const char* peer;
    };
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.1", false, "127.0.0.1"},
        {"::1", "::1", true, "::1"},
        // An IPv4 client of an IPv6 socket that takes both.
        {"::ffff:127.0.0.1", "127.0.0.1", false, "::ffff:127.0.0.1"},
    };
    for (const Case& c : cases) {
        asio::io_context io;
        asio::ssl::context context(asio::ssl::context::sslv23);
        tcp::endpoint endpoint(asio::ip::make_address(c.listen), 0);
        tcp::acceptor acceptor(io);
        acceptor.open(endpoint.protocol());
        if (endpoint.address().is_v6())
            acceptor.set_option(asio::ip::v6_only(c.fV6Only));
        acceptor.bind(endpoint);
        acceptor.listen();

        tcp::socket client(io);
        client.connect(tcp::endpoint(asio::ip::make_address(c.connect), acceptor.local_endpoint().port()));
        AcceptedConnectionImpl<tcp> conn(io.get_executor(), context, false);
        acceptor.accept(conn.tlsStream.lowest_layer(), conn.peer);
        EXPECT_EQ(conn.peerAddressText(), c.peer) << c.listen;

        // A plain device reads and writes the socket as it is, no handshake.
        asio::write(client, asio::buffer(std::string("line one\n")));
        std::string line;
        ASSERT_TRUE(std::getline(conn.stream(), line)) << c.listen;
        EXPECT_EQ(line, "line one");
        conn.stream() << "reply\n" << std::flush;
        char buf[6];
        asio::read(client, asio::buffer(buf, sizeof(buf)));
        EXPECT_EQ(std::string(buf, sizeof(buf)), "reply\n");

        // The client's end of the connection is the end of the input, not an
        // exception.
        client.close();
        EXPECT_FALSE(std::getline(conn.stream(), line)) << c.listen;
        EXPECT_FALSE(conn.stream().good());
        conn.close();
    }
}

// A connected pair of sockets; the watch shuts one, the test looks at the other.
struct SocketPair {
    int fd[2] = {-1, -1};
    SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd), 0); }
    ~SocketPair()
    {
        close(fd[0]);
        close(fd[1]);
    }
    // The far end sees the end of the stream within nMillis.
    bool ShutWithin(int nMillis) const
    {
        struct pollfd pfd = {fd[1], POLLIN, 0};
        if (poll(&pfd, 1, nMillis) <= 0)
            return false;
        char c;
        return recv(fd[1], &c, 1, 0) == 0;
    }
};

TEST(RPCStreams, WatchShutsSocketsPastTheirDeadline)
{
    CConnectionWatch watch;
    watch.Start();
    SocketPair late, disarmed, removed, unarmed;
    uint64_t nLate = watch.Add(late.fd[0]);
    uint64_t nDisarmed = watch.Add(disarmed.fd[0]);
    uint64_t nRemoved = watch.Add(removed.fd[0]);
    watch.Add(unarmed.fd[0]);
    auto start = std::chrono::steady_clock::now();
    watch.SetDeadline(nLate, 1);
    watch.SetDeadline(nDisarmed, 1);
    watch.SetDeadline(nDisarmed, -1);
    watch.SetDeadline(nRemoved, 1);
    watch.Remove(nRemoved);

    EXPECT_TRUE(late.ShutWithin(5000));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(990));
    EXPECT_FALSE(disarmed.ShutWithin(500));
    EXPECT_FALSE(removed.ShutWithin(0));
    EXPECT_FALSE(unarmed.ShutWithin(0));

    // Moving a deadline on keeps the socket open past the first one.
    SocketPair moved;
    uint64_t nMoved = watch.Add(moved.fd[0]);
    watch.SetDeadline(nMoved, 1);
    watch.SetDeadline(nMoved, 3);
    EXPECT_FALSE(moved.ShutWithin(1500));
    EXPECT_TRUE(moved.ShutWithin(5000));

    // ShutdownAll shuts what is registered and whatever comes after it.
    watch.ShutdownAll();
    EXPECT_TRUE(disarmed.ShutWithin(1000));
    EXPECT_TRUE(unarmed.ShutWithin(1000));
    SocketPair after;
    watch.Add(after.fd[0]);
    EXPECT_TRUE(after.ShutWithin(1000));
    EXPECT_FALSE(removed.ShutWithin(0));

    // Until the next start.
    watch.Stop();
    watch.Start();
    SocketPair restarted;
    watch.Add(restarted.fd[0]);
    EXPECT_FALSE(restarted.ShutWithin(200));
    watch.Stop();
}

} // namespace
