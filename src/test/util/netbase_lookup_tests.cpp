// Name resolution, subnet texts, proxy settings and direct connects. Only
// literals, "localhost" and onion names are resolved, and connections go to
// 127.0.0.1 only.

#include "netbase.h"
#include "util.h"

#include "test/lib/testutil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

namespace {

const char* const ONION = "pg6mmjiyjmcrsslv.onion";

TEST(Resolve, SplitHostPort)
{
    struct Case {
        const char* text;
        const char* host;
        int port; // 8 when the default stays
    };
    const Case cases[] = {
        {"1.2.3.4:31", "1.2.3.4", 31},
        {"[::1]:31", "::1", 31},
        {"::1", "::1", 8},              // several colons, no brackets: all host
        {"[::1]", "::1", 8},
        {"[::1]:", "::1", 8},           // empty port text is cut, default stays
        {"host:abc", "host:abc", 8},    // letters after the colon stay with the host
        {"host:0", "host", 8},          // port 0 is cut but keeps the default
        {"host:65535", "host", 65535},
        {"host:65536", "host", 8},
        {"host:-1", "host:-1", 8},
        {":5", "", 5},
        {"a:b:5", "a:b:5", 8},
        {"pg6mmjiyjmcrsslv.onion:9050", "pg6mmjiyjmcrsslv.onion", 9050},
        {"", "", 8},
    };
    for (const Case& c : cases) {
        int port = 8;
        std::string host = "unset";
        SplitHostPort(c.text, port, host);
        EXPECT_EQ(host, c.host) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
    }
}

TEST(Resolve, LookupHost)
{
    struct Case {
        const char* text;
        bool fAllowLookup;
        const char* first; // nullptr: fails
    };
    const Case cases[] = {
        {"1.2.3.4", false, "1.2.3.4"},
        {"[::1]", false, "::1"},
        {"::1", false, "::1"},
        {"[1.2.3.4]", false, "1.2.3.4"},
        {"", true, nullptr},
        {ONION, false, ONION}, // decoded, never looked up
        {"pg6mmjiyjmcrssl.onion", false, nullptr},
        {"localhost", false, nullptr}, // a name needs DNS
        {"localhost", true, "127.0.0.1"},
        {"1.2.3.4:5", false, nullptr}, // no port in a host text
        {"name.invalid", false, nullptr},
    };
    for (const Case& c : cases) {
        std::vector<CNetAddr> vIP = {CNetAddr("9.9.9.9")};
        bool fOk = LookupHost(c.text, vIP, 0, c.fAllowLookup);
        EXPECT_EQ(fOk, c.first != nullptr) << c.text;
        if (c.first) {
            ASSERT_FALSE(vIP.empty()) << c.text;
            EXPECT_EQ(vIP[0].ToString(), c.first) << c.text;
        } else {
            EXPECT_TRUE(vIP.empty()) << c.text;
        }
        std::vector<CNetAddr> vNumeric;
        EXPECT_EQ(LookupHostNumeric(c.text, vNumeric), fOk && !c.fAllowLookup) << c.text;
    }

    // The count limits the results, in the resolver's order.
    std::vector<CNetAddr> vAll, vOne;
    ASSERT_TRUE(LookupHost("localhost", vAll, 0, true));
    ASSERT_TRUE(LookupHost("localhost", vOne, 1, true));
    ASSERT_EQ(vOne.size(), 1u);
    EXPECT_EQ(vOne[0], vAll[0]);
    for (const CNetAddr& a : vAll)
        EXPECT_TRUE(a.IsLocal()) << a.ToString();
}

TEST(Resolve, LookupService)
{
    struct Case {
        const char* text;
        bool fAllowLookup;
        const char* result; // nullptr: fails, output unchanged
    };
    const Case cases[] = {
        {"1.2.3.4:31", false, "1.2.3.4:31"},
        {"1.2.3.4", false, "1.2.3.4:80"},
        {"[2a00::1]:31", false, "[2a00::1]:31"},
        {"2a00::1", false, "[2a00::1]:80"},
        {"pg6mmjiyjmcrsslv.onion:9050", false, "pg6mmjiyjmcrsslv.onion:9050"},
        {"localhost:31", true, "127.0.0.1:31"},
        {"localhost:31", false, nullptr},
        {"", true, nullptr},
    };
    const CService unchanged(CNetAddr("9.9.9.9"), 9);
    for (const Case& c : cases) {
        CService addr = unchanged;
        EXPECT_EQ(Lookup(c.text, addr, 80, c.fAllowLookup), c.result != nullptr) << c.text;
        EXPECT_EQ(addr.ToString(), c.result ? c.result : unchanged.ToString()) << c.text;
        if (!c.fAllowLookup) {
            CService numeric = unchanged;
            EXPECT_EQ(LookupNumeric(c.text, numeric, 80), c.result != nullptr) << c.text;
            EXPECT_EQ(numeric, addr) << c.text;
        }
    }

    // The text constructors: default port 0 unless given, empty when nothing
    // resolves.
    EXPECT_EQ(CService("1.2.3.4:5").ToString(), "1.2.3.4:5");
    EXPECT_EQ(CService("1.2.3.4").GetPort(), 0);
    EXPECT_EQ(CService(std::string("1.2.3.4"), 31953).ToString(), "1.2.3.4:31953");
    EXPECT_EQ(CService("name.invalid", 31953), CService());
    EXPECT_FALSE(CNetAddr("name.invalid").IsValid());
    EXPECT_EQ(CNetAddr(std::string("[::1]")).ToString(), "::1");
}

TEST(Resolve, SubnetText)
{
    struct Case {
        const char* text;
        const char* shown; // nullptr: invalid
    };
    const Case cases[] = {
        {"1.2.3.0/24", "1.2.3.0/24"},
        {"1.2.3.4/24", "1.2.3.0/24"}, // host bits cleared
        {"1.2.3.0/255.255.255.0", "1.2.3.0/24"},
        {"1.2.3.4/25", "1.2.3.0/25"},
        {"1.2.3.4", "1.2.3.4/32"},
        {"1.2.3.4/32", "1.2.3.4/32"},
        {"1.2.3.4/0", "0.0.0.0/0"},
        {"1.2.3.0/255.0.255.0", "1.0.3.0/255.0.255.0"},
        {"2a00::/ffff:ffff::", "2a00::/32"},
        {"2a00::1/ffff:0:ffff::", "2a00::/ffff:0:ffff:0:0:0:0:0"},
        {"[2a00::1]/64", "2a00::/64"},
        {"pg6mmjiyjmcrsslv.onion/128", "pg6mmjiyjmcrsslv.onion/128"},
        {"1.2.3.0/33", nullptr},
        {"1.2.3.0/-1", nullptr},
        {"2a00::/129", nullptr},
        {"1.2.3.0/24x", nullptr},     // no integer and no address
        {"1.2.3.0/", nullptr},
        {"/24", nullptr},
        {"1.2.3.0/ffff::", nullptr},  // an IPv6 mask on an IPv4 range
        {"0.0.0.0/0", nullptr},       // invalid network address
        {"name.invalid/24", nullptr}, // names need DNS
        {"1.2.3.4/8/8", nullptr},     // split at the last "/"
    };
    for (const Case& c : cases) {
        CSubNet subnet(c.text);
        EXPECT_EQ(subnet.IsValid(), c.shown != nullptr) << c.text;
        if (c.shown) {
            EXPECT_EQ(subnet.ToString(), c.shown) << c.text;
        }
    }
    CSubNet local("localhost/8", true);
    EXPECT_TRUE(local.IsValid());
    EXPECT_TRUE(local.Match(CNetAddr("127.9.9.9")));
    EXPECT_TRUE(CSubNet("1.2.3.0/24").Match(CNetAddr("1.2.3.77")));
    EXPECT_FALSE(CSubNet("1.2.3.0/24").Match(CNetAddr("1.2.4.1")));
}

TEST(Resolve, ParseNetwork)
{
    struct Case {
        const char* text;
        Network net;
    };
    const Case cases[] = {
        {"ipv4", NET_IPV4}, {"IPv6", NET_IPV6}, {"TOR", NET_TOR}, {"i2p", NET_I2P},
        {"onion", NET_UNROUTABLE}, {"", NET_UNROUTABLE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseNetwork(c.text), c.net) << c.text;
}

class Proxies : public TestDataDirFixture
{
protected:
    void TearDown() override { ResetProxies(); }
};

TEST_F(Proxies, Settings)
{
    const CService proxy("127.0.0.1:9050");
    struct Case {
        CService addr;
        int nVersion;
        bool fSet;
    };
    const Case cases[] = {
        {CService(), 4, false}, // 4 and 5 need a valid address
        {CService(), 5, false},
        {proxy, 3, false},
        {proxy, 4, true},
        {proxy, 5, true},
        {CService(), 0, true}, // clears
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(SetProxy(NET_IPV4, proxy, 5));
        EXPECT_EQ(SetProxy(NET_IPV4, c.addr, c.nVersion), c.fSet) << c.nVersion << " " << c.addr.ToString();
        ProxySetting got;
        const bool fHave = GetProxy(NET_IPV4, got);
        // A refused setting leaves the earlier one in place.
        const int nExpected = c.fSet ? c.nVersion : 5;
        EXPECT_EQ(fHave, nExpected != 0) << c.nVersion;
        if (fHave) {
            EXPECT_EQ(got.second, nExpected);
            EXPECT_EQ(got.first, c.fSet ? c.addr : proxy);
        }
    }

    EXPECT_FALSE(SetNameProxy(proxy, 4));
    EXPECT_FALSE(SetNameProxy(CService(), 5));
    EXPECT_FALSE(HaveNameProxy());
    ASSERT_TRUE(SetNameProxy(proxy, 5));
    ProxySetting name;
    ASSERT_TRUE(GetNameProxy(name));
    EXPECT_EQ(name, ProxySetting(proxy, 5));
    EXPECT_TRUE(HaveNameProxy());
    // The name proxy is not a per-network proxy.
    EXPECT_FALSE(IsProxy(proxy));
    ASSERT_TRUE(SetNameProxy(CService(), 0));
    EXPECT_FALSE(HaveNameProxy());

    ASSERT_TRUE(SetProxy(NET_TOR, proxy, 5));
    EXPECT_TRUE(IsProxy(CNetAddr("127.0.0.1"))); // the port does not matter
    EXPECT_FALSE(IsProxy(CNetAddr("127.0.0.2")));
    ProxySetting none;
    EXPECT_FALSE(GetProxy(NET_IPV6, none));
}

// A loopback listener that never accepts.
class Listener
{
public:
    explicit Listener(int nBacklog)
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        struct sockaddr_in sa = {};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(sa);
        if (bind(fd, (struct sockaddr*)&sa, len) == 0 && listen(fd, nBacklog) == 0 &&
            getsockname(fd, (struct sockaddr*)&sa, &len) == 0)
            port = ntohs(sa.sin_port);
    }
    ~Listener()
    {
        for (int c : vFillers)
            close(c);
        close(fd);
    }
    CService Address() const { return CService(CNetAddr("127.0.0.1"), port); }

    // Connects clients until one is left waiting: the accept queue is full.
    bool FillQueue()
    {
        for (int i = 0; i < 64; i++) {
            int c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            vFillers.push_back(c);
            struct sockaddr_storage ss;
            socklen_t len = sizeof(ss);
            Address().GetSockAddr((struct sockaddr*)&ss, &len);
            if (connect(c, (struct sockaddr*)&ss, len) == 0)
                continue;
            struct pollfd pfd = {c, POLLOUT, 0};
            if (poll(&pfd, 1, 200) == 0)
                return true;
        }
        return false;
    }

    int fd = -1;
    unsigned short port = 0;
    std::vector<int> vFillers;
};

class Connect : public TestDataDirFixture
{
};

TEST_F(Connect, FullAcceptQueueTimesOut)
{
    Listener listener(0);
    ASSERT_NE(listener.port, 0);
    ASSERT_TRUE(listener.FillQueue());

    bool fConnected = true;
    SOCKET hSocket = 0;
    std::chrono::milliseconds elapsed(0);
    RunWithDebugCategories([&] {
        auto start = std::chrono::steady_clock::now();
        fConnected = ConnectSocket(listener.Address(), hSocket, 300);
        elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    });
    EXPECT_FALSE(fConnected);
    EXPECT_EQ(hSocket, INVALID_SOCKET);
    EXPECT_GE(elapsed.count(), 250);
    EXPECT_LT(elapsed.count(), 5000);
    EXPECT_NE(DebugLog().find("connection to " + listener.Address().ToString() + " timeout\n"), std::string::npos)
        << DebugLog();
}

TEST_F(Connect, DirectOutcomes)
{
    Listener listener(8);
    ASSERT_NE(listener.port, 0);
    SOCKET hSocket = INVALID_SOCKET;
    ASSERT_TRUE(ConnectSocket(listener.Address(), hSocket, 2000));
    ASSERT_NE(hSocket, INVALID_SOCKET);
    // The caller gets a blocking socket.
    EXPECT_EQ(fcntl(hSocket, F_GETFL, 0) & O_NONBLOCK, 0);
    // Notification commands the node runs must not inherit peers' sockets.
    EXPECT_NE(fcntl(hSocket, F_GETFD) & FD_CLOEXEC, 0);
    CloseSocket(hSocket);
    EXPECT_EQ(hSocket, INVALID_SOCKET);

    // A port nobody listens on.
    CService closed;
    {
        Listener gone(1);
        closed = gone.Address();
    }
    EXPECT_FALSE(ConnectSocket(closed, hSocket, 2000));
    EXPECT_EQ(hSocket, INVALID_SOCKET);
    EXPECT_NE(DebugLog().find("connect() to " + closed.ToString() + " failed"), std::string::npos) << DebugLog();

    // An onion destination without a proxy cannot be dialled directly.
    CService onion(CNetAddr(ONION), 9050);
    EXPECT_FALSE(ConnectSocket(onion, hSocket, 2000));
    EXPECT_NE(DebugLog().find("Cannot connect to " + onion.ToString() + ": unsupported network\n"), std::string::npos);
}

TEST_F(Connect, ByNameWithoutResolution)
{
    SOCKET hSocket = 0;
    CService addr("1.2.3.4:5");
    // No DNS and no name proxy: nothing to dial.
    fNameLookup = false;
    EXPECT_FALSE(ConnectSocketByName(addr, hSocket, "seed.example.invalid:31953", 31953, 300));
    EXPECT_EQ(hSocket, INVALID_SOCKET);
    EXPECT_EQ(addr.ToString(), "0.0.0.0:0");

    // A literal resolves and is dialled at the default port.
    Listener listener(8);
    ASSERT_TRUE(ConnectSocketByName(addr, hSocket, "127.0.0.1", listener.port, 2000));
    EXPECT_EQ(addr, listener.Address());
    CloseSocket(hSocket);
}

TEST(NetworkError, Text)
{
    EXPECT_EQ(NetworkErrorString(ECONNREFUSED), "Connection refused (111)");
    EXPECT_NE(NetworkErrorString(123456).find("(123456)"), std::string::npos);
}

} // namespace
