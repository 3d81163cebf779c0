// The SOCKS4 and SOCKS5 client handshakes against a fake proxy (a Python
// script on 127.0.0.1 that records every byte it receives).

#include "netbase.h"
#include "util.h"
#include "utilstrencodings.h"

#include "test/lib/python_child.h"
#include "test/lib/testutil.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char* const ONION = "pg6mmjiyjmcrsslv.onion";

// One run of the fake proxy: it serves one client and then reports.
class FakeProxy
{
public:
    // Blocks until the script names the port it listens on. If no PORT line is read, port keeps
    // its initial 0, which is what the tests assert against before they connect.
    explicit FakeProxy(const std::vector<std::string>& args) : child("util/fake_socks_proxy.py", args)
    {
        std::string strPort;
        if (child.ReadTagged("PORT ", strPort))
            port = (unsigned short)atoi(strPort.c_str());
    }

    CService Address() const { return CService(CNetAddr("127.0.0.1"), port); }

    // Every byte the proxy received, in hex, once the client has closed.
    std::string Received()
    {
        // The preset text differs from an empty report, so a test that expects "" also proves that
        // the proxy reported and had received no byte.
        std::string hex = "(no report)";
        child.ReadTagged("RECEIVED ", hex);
        return hex;
    }

    PythonChild child;
    unsigned short port = 0;
};

std::string HexOf(const std::string& text)
{
    return HexStr(text.begin(), text.end());
}

// Sends "ping" through a connected socket and returns what comes back.
std::string PingThrough(SOCKET hSocket)
{
    // MSG_NOSIGNAL turns a write to a closed connection into an error return. Without it SIGPIPE
    // would end the whole test program.
    if (send(hSocket, "ping", 4, MSG_NOSIGNAL) != 4)
        return "";
    std::string echo;
    // A stream may deliver the echo in pieces. Each round asks only for what is still missing, for
    // example 3 bytes after 1 has arrived, so buf cannot overflow.
    while (echo.size() < 4) {
        struct pollfd pfd = {hSocket, POLLIN, 0};
        char buf[4];
        // The limit of five seconds applies to each round. On a timeout or error the partial text
        // is returned, and the caller's comparison with "ping" fails instead of hanging.
        if (poll(&pfd, 1, 5000) <= 0)
            break;
        ssize_t n = recv(hSocket, buf, 4 - echo.size(), 0);
        if (n <= 0)
            break;
        echo.append(buf, (size_t)n);
    }
    return echo;
}

class Socks : public TestDataDirFixture
{
protected:
    // Runs after a failed ASSERT too, which leaves the test body before its own ResetProxies call.
    void TearDown() override { ResetProxies(); }

    // Connects to dest ("host:port") through the proxy: a literal or onion
    // through the proxy of its network, any other name through the name
    // proxy. On success sends "ping" and expects it back. Returns whether the
    // connection was made and sets strReceived to what the proxy got.
    bool ConnectThrough(FakeProxy& proxy, int nSocksVersion, const std::string& dest, std::string& strReceived)
    {
        CService addrDest;
        const bool fByName = !LookupNumeric(dest.c_str(), addrDest, 0);
        if (fByName) {
            EXPECT_TRUE(SetNameProxy(proxy.Address(), nSocksVersion));
        }
        else
            EXPECT_TRUE(SetProxy(addrDest.GetNetwork(), proxy.Address(), nSocksVersion));

        SOCKET hSocket = INVALID_SOCKET;
        bool fConnected;
        if (fByName) {
            CService addrOut;
            // The 1 is a fallback port. Each dest in these tests names 8333 itself, so a 1 in the
            // recorded request would mean that the port in the text was ignored.
            fConnected = ConnectSocketByName(addrOut, hSocket, dest.c_str(), 1, nConnectTimeout);
            // The proxy does the resolving, so the client never learns an address and addrOut
            // stays empty even when the connection succeeds.
            EXPECT_EQ(addrOut.ToString(), "0.0.0.0:0") << dest;
        } else {
            fConnected = ConnectSocket(addrDest, hSocket, nConnectTimeout);
        }
        EXPECT_EQ(fConnected, hSocket != INVALID_SOCKET) << dest;
        if (fConnected) {
            EXPECT_EQ(PingThrough(hSocket), "ping") << dest;
        }
        // Must come before Received(), because the proxy reports only after its client has closed.
        CloseSocket(hSocket);
        strReceived = proxy.Received();
        return fConnected;
    }
};

TEST_F(Socks, Socks5SendsDomainRequests)
{
    struct Case {
        std::string dest;
        std::string name; // the domain name the request carries
    };
    // Literals also travel as text, the IPv6 one without its brackets. The last name is the
    // longest that a single length byte can describe.
    const Case cases[] = {
        {"1.2.3.4:8333", "1.2.3.4"},
        {"[2a00::1]:8333", "2a00::1"},
        {std::string(ONION) + ":8333", ONION},
        {"seed.example.invalid:8333", "seed.example.invalid"}, // by name: the proxy resolves it
        {std::string(255, 'a') + ":8333", std::string(255, 'a')},
    };
    for (const Case& c : cases) {
        FakeProxy proxy({"--socks", "5"});
        ASSERT_NE(proxy.port, 0);
        std::string strReceived;
        EXPECT_TRUE(ConnectThrough(proxy, 5, c.dest, strReceived)) << c.dest;
        const std::string expected = "050100" "05010003" + HexStr(std::vector<unsigned char>(1, c.name.size())) +
                                     HexOf(c.name) + "208d" + HexOf("ping");
        EXPECT_EQ(strReceived, expected) << c.dest;
        // The settings still point at this case's proxy, which will not serve a second client.
        ResetProxies();
    }
    EXPECT_NE(DebugLog().find("SOCKS5 connecting 1.2.3.4\n"), std::string::npos);
    EXPECT_NE(DebugLog().find("SOCKS5 connected 1.2.3.4\n"), std::string::npos);
}

TEST_F(Socks, Socks5NameTooLongSendsNothing)
{
    FakeProxy proxy({"--socks", "5"});
    ASSERT_NE(proxy.port, 0);
    std::string strReceived;
    // 256 is one more than the length byte can hold and would wrap to 0. The refusal has to come
    // before the greeting, or the proxy would report 050100.
    EXPECT_FALSE(ConnectThrough(proxy, 5, std::string(256, 'a') + ":8333", strReceived));
    EXPECT_EQ(strReceived, "");
    EXPECT_NE(DebugLog().find("ERROR: Hostname too long\n"), std::string::npos);
}

TEST_F(Socks, Socks4SendsUserRequest)
{
    FakeProxy proxy({"--socks", "4"});
    ASSERT_NE(proxy.port, 0);
    std::string strReceived;
    EXPECT_TRUE(ConnectThrough(proxy, 4, "1.2.3.4:8333", strReceived));
    // SOCKS4 sends the port ahead of the address and the address as four raw bytes. The user name
    // ends with a zero byte, and the ping follows directly.
    EXPECT_EQ(strReceived, "0401208d01020304" + HexOf("user") + "00" + HexOf("ping"));
    EXPECT_NE(DebugLog().find("SOCKS4 connected 1.2.3.4:8333\n"), std::string::npos);

    // SOCKS4 carries IPv4 destinations only.
    FakeProxy proxy6({"--socks", "4"});
    // ConnectThrough overwrites strReceived, so the empty text checked below is this proxy's
    // report and not a leftover of the first request.
    EXPECT_FALSE(ConnectThrough(proxy6, 4, "[2a00::1]:8333", strReceived));
    EXPECT_EQ(strReceived, "");
    EXPECT_NE(DebugLog().find("ERROR: Proxy destination is not IPv4\n"), std::string::npos);
}

TEST_F(Socks, Socks4Refusals)
{
    struct Case {
        const char* reply;
        bool fErrorLine;
    };
    const Case cases[] = {
        {"005b000000000000", false}, // the plain refusal is not worth an error line
        {"005c000000000000", true},
    };
    for (const Case& c : cases) {
        size_t nLogBefore = DebugLog().size();
        FakeProxy proxy({"--socks", "4", "--reply-head", c.reply});
        std::string strReceived;
        EXPECT_FALSE(ConnectThrough(proxy, 4, "1.2.3.4:8333", strReceived)) << c.reply;
        const std::string log = DebugLog().substr(nLogBefore);
        EXPECT_EQ(log.find("Proxy returned error") != std::string::npos, c.fErrorLine) << c.reply << log;
        if (c.fErrorLine) {
            // The second reply byte is the code, and the log prints it in decimal: 0x5c is 92.
            EXPECT_NE(log.find("ERROR: Proxy returned error 92\n"), std::string::npos) << log;
        }
        ResetProxies();
    }
}

TEST_F(Socks, Socks5Failures)
{
    struct Case {
        std::vector<std::string> args;
        const char* text;
    };
    // The bytes of a reply head are version, result code, reserved and address type. Codes 1 to 8
    // have their own texts and 9 falls to "unknown". The later rows break one field each: a wrong
    // version, a reserved byte that is not zero, and address type 2, which does not exist. In the
    // greeting reply, ff means that no offered method was accepted.
    const Case cases[] = {
        {{"--reply-head", "05010001"}, "Proxy error: general failure"},
        {{"--reply-head", "05020001"}, "Proxy error: connection not allowed"},
        {{"--reply-head", "05030001"}, "Proxy error: network unreachable"},
        {{"--reply-head", "05040001"}, "Proxy error: host unreachable"},
        {{"--reply-head", "05050001"}, "Proxy error: connection refused"},
        {{"--reply-head", "05060001"}, "Proxy error: TTL expired"},
        {{"--reply-head", "05070001"}, "Proxy error: protocol error"},
        {{"--reply-head", "05080001"}, "Proxy error: address type not supported"},
        {{"--reply-head", "05090001"}, "Proxy error: unknown"},
        {{"--reply-head", "04000001"}, "Proxy failed to accept request"},
        {{"--reply-head", "05000101"}, "Error: malformed proxy response"},
        {{"--reply-head", "05000002"}, "Error: malformed proxy response"},
        {{"--greeting-reply", "05ff"}, "Proxy failed to initialize"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--socks", "5"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // The log grows across cases, and two rows expect the same "malformed" line. Searching
        // only the text added since here keeps the first from satisfying the second.
        size_t nLogBefore = DebugLog().size();
        FakeProxy proxy(args);
        ASSERT_NE(proxy.port, 0);
        std::string strReceived;
        EXPECT_FALSE(ConnectThrough(proxy, 5, "1.2.3.4:8333", strReceived)) << c.text;
        const std::string log = DebugLog().substr(nLogBefore);
        EXPECT_NE(log.find(std::string("ERROR: ") + c.text + "\n"), std::string::npos) << c.text << "\n" << log;
        ResetProxies();
    }
}

TEST_F(Socks, RepliesSplitIntoSingleBytes)
{
    struct Case {
        int nVersion;
        const char* reply;
    };
    // The address type decides how many bytes follow the head. If the client read too few of them,
    // the rest would arrive ahead of the echo and the ping check in ConnectThrough would fail.
    const Case cases[] = {
        {5, "05000001"}, // bound IPv4 address
        {5, "05000003"}, // bound domain name with its length byte
        {5, "05000004"}, // bound IPv6 address
        {4, "005a000000000000"},
    };
    for (const Case& c : cases) {
        FakeProxy proxy({"--socks", std::to_string(c.nVersion), "--split", "--reply-head", c.reply});
        ASSERT_NE(proxy.port, 0);
        std::string strReceived;
        EXPECT_TRUE(ConnectThrough(proxy, c.nVersion, "1.2.3.4:8333", strReceived)) << c.reply;
        // Eight hex digits are the four bytes of the ping. What precedes them differs by version
        // and is not compared here.
        EXPECT_EQ(strReceived.substr(strReceived.size() - 8), HexOf("ping")) << c.reply;
        ResetProxies();
    }
}

TEST_F(Socks, SilentProxyTimesOut)
{
    for (int nVersion : {4, 5}) {
        size_t nLogBefore = DebugLog().size();
        FakeProxy proxy({"--socks", std::to_string(nVersion), "--silent"});
        ASSERT_NE(proxy.port, 0);
        nConnectTimeout = 300;
        auto start = std::chrono::steady_clock::now();
        std::string strReceived;
        EXPECT_FALSE(ConnectThrough(proxy, nVersion, "1.2.3.4:8333", strReceived));
        auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        // The lower bound leaves 50 ms of slack under the 300 ms timeout. The measured time also
        // includes waiting for the proxy's report, hence the wide upper bound.
        EXPECT_GE(elapsed, 250) << nVersion;
        EXPECT_LT(elapsed, 5000) << nVersion;
        // The request went out whole before the wait.
        EXPECT_EQ(strReceived, nVersion == 5 ? "050100" : "0401208d01020304" + HexOf("user") + "00");
        EXPECT_NE(DebugLog().substr(nLogBefore).find("ERROR: Error reading proxy response\n"), std::string::npos);
        ResetProxies();
    }
}

} // namespace
