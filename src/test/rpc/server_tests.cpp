#include "rpcserver.h"

#include "rpcprotocol.h"
#include "utilstrencodings.h"
#include "utiltime.h"

#include "test/lib/childprocess.h"
#include "test/lib/python_child.h"
#include "test/lib/testutil.h"
#include "test/rpc/rpc_fixture.h"

#include <boost/asio/ip/address.hpp>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The help text of one command: unlike the listing, it stays the same as
// the table's rows are filled.
const std::string HELP_CALL = "{\"method\":\"help\",\"params\":[\"stop\"],\"id\":1}";
const std::string HELP_REPLY = "{\"result\":\"stop\\nStop Tavrin server.\",\"error\":null,\"id\":1}\n";

class RPCServer : public RPCServerFixture
{
};

TEST_F(RPCServer, KeepAliveUntilTheClientAsksToClose)
{
    ASSERT_TRUE(Start());
    RawHTTPConnection conn(nPort);
    ASSERT_TRUE(conn.Connected());
    for (int i = 0; i < 3; ++i) {
        RawHTTPResponse response;
        ASSERT_TRUE(conn.Send(Request(HELP_CALL)));
        ASSERT_TRUE(conn.ReadResponse(response)) << i;
        EXPECT_EQ(response.statusLine, "HTTP/1.1 200 OK");
        EXPECT_EQ(response.headers["connection"], "keep-alive");
        EXPECT_EQ(response.body, HELP_REPLY);
    }
    RawHTTPResponse response;
    ASSERT_TRUE(conn.Send(Request(HELP_CALL, "Connection: close\r\n")));
    ASSERT_TRUE(conn.ReadResponse(response));
    EXPECT_EQ(response.headers["connection"], "close");
    EXPECT_EQ(response.body, HELP_REPLY);
    std::string extra;
    EXPECT_TRUE(conn.WaitClosed(10000, &extra));
    EXPECT_EQ(extra, "");
}

TEST_F(RPCServer, OneRequestOutcomes)
{
    ASSERT_TRUE(Start());
    const std::string nested(100000, '[');
    struct Case {
        std::string name;
        std::string request;
        int nStatus;
        std::string body;     // "" with a status of 401: the fixed page
        bool fStaysOpen;
    };
    const Case cases[] = {
        {"HTTP/1.0", RawRPCRequest(HELP_CALL, user, password, "", "HTTP/1.0"), 200, HELP_REPLY, false},
        // Bare line feeds, and no protocol word: HTTP/1.0's one reply.
        {"no protocol word", "POST /\nAuthorization: Basic " + EncodeBase64(user + ":" + password) +
                                 "\nContent-Length: " + std::to_string(HELP_CALL.size()) + "\n\n" + HELP_CALL,
         200, HELP_REPLY, false},
        // The carriage return stays in the path, which is then not "/".
        {"path ending the line", "POST /\r\n\r\n", 404, "", false},
        // The path is judged before the credentials.
        {"other path", "GET /x HTTP/1.1\r\n\r\n", 404, "", false},
        {"no credentials", RawRPCRequest(HELP_CALL, "", ""), 401, "", false},
        {"lower-case scheme", "POST / HTTP/1.1\r\nAuthorization: basic " + EncodeBase64(user + ":" + password) +
                                  "\r\nContent-Length: " + std::to_string(HELP_CALL.size()) + "\r\n\r\n" + HELP_CALL,
         401, "", false},
        {"spaces around the credentials", "POST / HTTP/1.1\r\nAuthorization: Basic   " + EncodeBase64(user + ":" + password) +
                                              "  \r\nContent-Length: " + std::to_string(HELP_CALL.size()) + "\r\n\r\n" + HELP_CALL,
         200, HELP_REPLY, true},
        {"GET without body", "GET / HTTP/1.1\r\nAuthorization: Basic " + EncodeBase64(user + ":" + password) + "\r\n\r\n", 500,
         "{\"result\":null,\"error\":{\"code\":-32700,\"message\":\"Parse error\"},\"id\":null}\n", false},
        {"number", Request("5"), 500,
         "{\"result\":null,\"error\":{\"code\":-32700,\"message\":\"Top-level object parse error\"},\"id\":null}\n", false},
        {"bad JSON", Request("{\"method\":"), 500,
         "{\"result\":null,\"error\":{\"code\":-32700,\"message\":\"Parse error\"},\"id\":null}\n", false},
        {"deep nesting", Request(nested), 500,
         "{\"result\":null,\"error\":{\"code\":-32700,\"message\":\"Parse error\"},\"id\":null}\n", false},
        {"text after the request", Request(HELP_CALL + " {garbage"), 200, HELP_REPLY, true},
        {"batch", Request("[" + HELP_CALL + ",\"x\"]"), 200,
         "[{\"result\":\"stop\\nStop Tavrin server.\",\"error\":null,\"id\":1},"
         "{\"result\":null,\"error\":{\"code\":-32600,\"message\":\"Invalid Request object\"},\"id\":null}]\n",
         true},
        {"empty batch", Request("[]"), 200, "[]\n", true},
        {"unknown method", Request("{\"method\":\"nosuchcommand\",\"id\":7}"), 404,
         "{\"result\":null,\"error\":{\"code\":-32601,\"message\":\"Method not found\"},\"id\":7}\n", false},
        {"null method", Request("{\"method\":null,\"id\":\"a\"}"), 400,
         "{\"result\":null,\"error\":{\"code\":-32600,\"message\":\"Missing method\"},\"id\":\"a\"}\n", false},
        {"usage error", Request("{\"method\":\"stop\",\"params\":[1,2],\"id\":3}"), 500,
         "{\"result\":null,\"error\":{\"code\":-1,\"message\":\"stop\\nStop Tavrin server.\"},\"id\":3}\n", false},
        {"length beyond the limit", Request("").substr(0, Request("").find("Content-Length")) +
                                        "Content-Length: 33554433\r\n\r\n" + HELP_CALL,
         500, "{\"result\":null,\"error\":{\"code\":-32700,\"message\":\"Parse error\"},\"id\":null}\n", false},
    };
    for (const Case& c : cases) {
        RawHTTPConnection conn(nPort);
        ASSERT_TRUE(conn.Connected());
        ASSERT_TRUE(conn.Send(c.request)) << c.name;
        RawHTTPResponse response;
        ASSERT_TRUE(conn.ReadResponse(response)) << c.name;
        EXPECT_EQ(response.nStatus, c.nStatus) << c.name;
        if (c.nStatus == 401) {
            EXPECT_EQ(response.statusLine, "HTTP/1.0 401 Authorization Required") << c.name;
            EXPECT_EQ(response.body.size(), 296u) << c.name;
            EXPECT_EQ(response.headers.count("connection"), 0u) << c.name;
        } else {
            EXPECT_EQ(response.body, c.body) << c.name;
            EXPECT_EQ(response.headers["connection"], c.fStaysOpen ? "keep-alive" : "close") << c.name;
        }
        EXPECT_EQ(conn.WaitClosed(c.fStaysOpen ? 300 : 10000), !c.fStaysOpen) << c.name;
        ExpectWorking(c.name);
    }
    EXPECT_FALSE(ShutdownRequested());
}

TEST_F(RPCServer, StopAnswersThenRequestsShutdown)
{
    ASSERT_TRUE(Start());
    RawHTTPResponse response;
    ASSERT_TRUE(Call(Request("{\"method\":\"stop\",\"params\":[],\"id\":1}"), response));
    EXPECT_EQ(response.nStatus, 200);
    EXPECT_EQ(response.body, "{\"result\":\"Tavrin server stopping\",\"error\":null,\"id\":1}\n");
    EXPECT_TRUE(ShutdownRequested());
}

TEST_F(RPCServer, WrongPasswordIsLoggedAndSlowedDown)
{
    ASSERT_TRUE(Start());
    {
        DebugLogMark mark;
        RawHTTPResponse response;
        ASSERT_TRUE(Call(RawRPCRequest(HELP_CALL, "", ""), response));
        EXPECT_EQ(response.nStatus, 401);
        EXPECT_EQ(mark.Since().find("incorrect password"), std::string::npos);
    }
    for (bool fIPv6 : {false, true}) {
        DebugLogMark mark;
        auto start = std::chrono::steady_clock::now();
        RawHTTPResponse response;
        ASSERT_TRUE(Call(RawRPCRequest(HELP_CALL, user, password + "x"), response, fIPv6));
        auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(response.nStatus, 401);
        EXPECT_GE(elapsed, std::chrono::milliseconds(250));
        std::string line = std::string("ThreadRPCServer incorrect password attempt from ") + (fIPv6 ? "::1" : "127.0.0.1") + "\n";
        EXPECT_NE(mark.Since().find(line), std::string::npos) << mark.Since();
        ExpectWorking("a wrong password");
    }
}

TEST_F(RPCServer, HostileInputLeavesTheServerWorking)
{
    ASSERT_TRUE(Start());
    // A 40 MiB body behind an honest length: refused unread, the sender hears
    // about it (unless the close cut the reply off) and the server goes on.
    {
        RawHTTPConnection conn(nPort);
        std::string big(40 << 20, ' ');
        auto sender = std::async(std::launch::async, [&] { conn.Send(Request(big)); });
        RawHTTPResponse response;
        if (conn.ReadResponse(response)) {
            EXPECT_EQ(response.nStatus, 500);
            EXPECT_NE(response.body.find("Parse error"), std::string::npos);
        }
        EXPECT_TRUE(conn.WaitClosed(10000));
        sender.wait();
        ExpectWorking("a 40 MiB body");
    }
    // A 1 MiB header line: the connection ends without a reply.
    {
        RawHTTPConnection conn(nPort);
        std::string request = "POST / HTTP/1.1\r\nX-Long: " + std::string(1 << 20, 'a') + "\r\n\r\n";
        auto sender = std::async(std::launch::async, [&] { conn.Send(request); });
        std::string bytes;
        EXPECT_TRUE(conn.WaitClosed(10000, &bytes));
        EXPECT_EQ(bytes, "");
        sender.wait();
        ExpectWorking("a 1 MiB header line");
    }
    // Many requests at once, on many connections.
    std::vector<std::future<bool> > calls;
    for (int i = 0; i < 32; ++i)
        calls.push_back(std::async(std::launch::async, [&] {
            RawHTTPResponse response;
            return Call(Request(HELP_CALL), response) && response.body == HELP_REPLY;
        }));
    for (auto& call : calls)
        EXPECT_TRUE(call.get());
}

// Listening sockets on nPort, from the kernel's tables, as "address" texts.
std::set<std::string> ListeningAddresses(int nPort)
{
    std::set<std::string> addresses;
    for (const KernelTCPSocket& socket : KernelTCPSockets())
        if (socket.strState == "0A" && socket.nLocalPort == nPort)
            addresses.insert(socket.strLocalAddress);
    return addresses;
}

TEST_F(RPCServer, ListensOnLoopbackOnly)
{
    ASSERT_TRUE(Start());
    if (ListeningAddresses(nPort).empty())
        GTEST_SKIP() << "no kernel socket tables here";
    // 127.0.0.1 and ::1, as the kernel writes them.
    EXPECT_EQ(ListeningAddresses(nPort), (std::set<std::string>{"0100007F", "00000000000000000000000001000000"}));
    RawHTTPResponse response;
    ASSERT_TRUE(Call(Request(HELP_CALL), response, true));
    EXPECT_EQ(response.body, HELP_REPLY);
}

TEST_F(RPCServer, PortInUseRefusesWithTheReason)
{
    int nBusyPort = FreeLoopbackPort();
    int s4 = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int s6 = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a4 = {};
    a4.sin_family = AF_INET;
    a4.sin_port = htons((uint16_t)nBusyPort);
    a4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sockaddr_in6 a6 = {};
    a6.sin6_family = AF_INET6;
    a6.sin6_port = htons((uint16_t)nBusyPort);
    a6.sin6_addr = in6addr_loopback;
    int one = 1;
    setsockopt(s6, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof(one));
    ASSERT_EQ(bind(s4, (sockaddr*)&a4, sizeof(a4)), 0);
    ASSERT_EQ(bind(s6, (sockaddr*)&a6, sizeof(a6)), 0);
    ASSERT_EQ(listen(s4, 1), 0);
    ASSERT_EQ(listen(s6, 1), 0);

    EXPECT_FALSE(Start({{"-rpcport", std::to_string(nBusyPort)}}));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "An error occurred while setting up the RPC port " + std::to_string(nBusyPort) +
                               " for listening on IPv4: bind: Address already in use");
    EXPECT_TRUE(ShutdownRequested());
    close(s4);
    close(s6);
}

TEST_F(RPCServer, MissingOrSamePasswordRefusesToStart)
{
    struct Case {
        std::map<std::string, std::string> settings;
        std::string opening;
    };
    const Case cases[] = {
        {{{"-rpcpassword", ""}}, "To use tavrind"},
        {{{"-rpcpassword", "rpctester"}}, "To use tavrind"},
        {{{"-rpcpassword", ""}, {"-server", "1"}}, "To use the \"-server\" option"},
        {{{"-rpcpassword", ""}, {"-daemon", ""}}, "To use the \"-daemon\" option"},
        {{{"-rpcpassword", ""}, {"-server", "0"}, {"-daemon", "1"}}, "To use the \"-server\" option"},
    };
    std::set<std::string> passwords;
    for (const Case& c : cases) {
        messages.clear();
        fRequestShutdown = false;
        mapArgs.erase("-server");
        mapArgs.erase("-daemon");
        EXPECT_FALSE(Start(c.settings));
        ASSERT_EQ(messages.size(), 1u) << c.opening;
        EXPECT_TRUE(ShutdownRequested());

        std::vector<std::string> lines;
        std::istringstream text(messages[0]);
        std::string line;
        while (std::getline(text, line))
            lines.push_back(line);
        ASSERT_EQ(lines.size(), 17u) << messages[0];
        EXPECT_EQ(messages[0].back(), '\n');
        const std::string stars(66, '*');
        const std::vector<std::string> fixed = {
            c.opening + ", you must set a rpcpassword in the configuration file:",
            GetConfigFile().string(),
            "It is recommended you use the following random password:",
            "rpcuser=tavrinrpc",
            "", // the password, below
            "(you do not need to remember this password)",
            stars, stars, stars,
            "~***PLEASE RE-RUN DAEMON TO START. DONT NEED CREATE CONF FILE!***~",
            stars, stars, stars,
            "The username and password MUST NOT be the same.",
            "If the file does not exist, create it with owner-readable-only file permissions.",
            "It is also recommended to set alertnotify so you are notified of problems;",
            "for example: alertnotify=echo %s | mail -s \"Tavrin Alert\" admin@example.com",
        };
        for (size_t i = 0; i < fixed.size(); ++i) {
            if (i != 4) {
                EXPECT_EQ(lines[i], fixed[i]) << "line " << i + 1;
            }
        }
        EXPECT_EQ(lines[9].size(), 66u);
        ASSERT_EQ(lines[4].compare(0, 12, "rpcpassword="), 0);
        std::string suggested = lines[4].substr(12);
        EXPECT_GE(suggested.size(), 40u);
        EXPECT_LE(suggested.size(), 44u);
        EXPECT_EQ(suggested.find_first_not_of("123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"), std::string::npos);
        EXPECT_TRUE(passwords.insert(suggested).second) << "the same password twice";

        // Nothing listens.
        RawHTTPConnection conn(nPort);
        EXPECT_FALSE(conn.Connected());
        StopRPCThreads();
    }
}

// A connection waiting for its next request, or for the rest of one, holds
// no worker: one worker serves clients around an idle and a half-sent one,
// and each of them is served when its request is whole.
TEST_F(RPCServer, IdleConnectionsHoldNoWorker)
{
    ASSERT_TRUE(Start({{"-rpcthreads", "1"}}));
    RawHTTPConnection idle(nPort);
    RawHTTPResponse response;
    ASSERT_TRUE(idle.Send(Request(HELP_CALL)));
    ASSERT_TRUE(idle.ReadResponse(response));
    RawHTTPConnection silent(nPort);
    const std::string request = Request(HELP_CALL);
    RawHTTPConnection partial(nPort);
    ASSERT_TRUE(partial.Send(request.substr(0, request.size() - 5)));

    for (int i = 0; i < 3; i++) {
        RawHTTPConnection other(nPort);
        ASSERT_TRUE(other.Send(request));
        ASSERT_TRUE(other.ReadResponse(response)) << i;
        EXPECT_EQ(response.body, HELP_REPLY) << i;
    }
    ASSERT_TRUE(partial.Send(request.substr(request.size() - 5)));
    ASSERT_TRUE(partial.ReadResponse(response));
    EXPECT_EQ(response.body, HELP_REPLY);
    for (RawHTTPConnection* c : {&idle, &silent}) {
        ASSERT_TRUE(c->Send(request));
        ASSERT_TRUE(c->ReadResponse(response));
        EXPECT_EQ(response.body, HELP_REPLY);
    }
}

// Open connections are bounded: past the bound a new one is closed unserved,
// and once one of the open ones ends a new client is served again.
TEST_F(RPCServer, OpenConnectionsAreBounded)
{
    ASSERT_TRUE(Start({{"-rpcthreads", "2"}}));
    const std::string request = Request(HELP_CALL);
    RawHTTPResponse response;
    std::vector<std::unique_ptr<RawHTTPConnection> > open;
    for (int i = 0; i < 256; i++) {
        open.push_back(std::make_unique<RawHTTPConnection>(nPort));
        ASSERT_TRUE(open.back()->Send(request)) << i;
        ASSERT_TRUE(open.back()->ReadResponse(response)) << i;
    }
    {
        RawHTTPConnection refused(nPort);
        refused.Send(request);
        EXPECT_FALSE(refused.ReadResponse(response));
    }
    open.front().reset();
    // The server learns of the close when its read ends; until then a new
    // client may still be turned away.
    bool fServed = false;
    const int64_t nDeadline = GetTimeMillis() + 60000;
    while (!fServed && GetTimeMillis() < nDeadline) {
        RawHTTPConnection next(nPort);
        fServed = next.Send(request) && next.ReadResponse(response) && response.body == HELP_REPLY;
    }
    EXPECT_TRUE(fServed);
}

TEST_F(RPCServer, StopDoesNotWaitForIdleConnections)
{
    ASSERT_TRUE(Start({{"-rpcthreads", "2"}}));
    RawHTTPConnection idle(nPort);
    RawHTTPConnection partial(nPort);
    RawHTTPResponse response;
    ASSERT_TRUE(idle.Send(Request(HELP_CALL)));
    ASSERT_TRUE(idle.ReadResponse(response));
    ASSERT_TRUE(partial.Send("POST / HTTP/1.1\r\nContent-"));
    ASSERT_TRUE(partial.WaitUntilRead());

    auto start = std::chrono::steady_clock::now();
    StopRPCThreads();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(idle.WaitClosed(1000));
    EXPECT_TRUE(partial.WaitClosed(1000));
    EXPECT_FALSE(RawHTTPConnection(nPort).Connected());
}

// The time limits, all in one run of RPC_IO_TIMEOUT: an idle keep-alive
// connection, a client trickling a byte a second, and one that sends request
// after request without taking the replies each end near the limit, while
// other calls are served.
TEST_F(RPCServer, StalledConnectionsAreClosedAtTheTimeLimit)
{
    ASSERT_TRUE(Start());
    const auto start = std::chrono::steady_clock::now();
    auto secondsSinceStart = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };

    RawHTTPConnection idle(nPort);
    RawHTTPResponse response;
    ASSERT_TRUE(idle.Send(Request(HELP_CALL)));
    ASSERT_TRUE(idle.ReadResponse(response));
    auto idleClosed = std::async(std::launch::async, [&] {
        return idle.WaitClosed(60000) ? secondsSinceStart() : -1.0;
    });

    RawHTTPConnection loris(nPort);
    std::atomic<int> nTrickled{0};
    auto lorisClosed = std::async(std::launch::async, [&] {
        const std::string request = Request(HELP_CALL);
        for (char c : request) {
            if (!loris.Send(std::string(1, c)))
                return secondsSinceStart();
            nTrickled++;
            MilliSleep(1000);
        }
        return -1.0;
    });

    RawHTTPConnection greedy(nPort);
    auto greedyClosed = std::async(std::launch::async, [&] {
        const std::string request = Request(HELP_CALL);
        std::string batch;
        while (batch.size() < (1 << 20))
            batch += request;
        while (secondsSinceStart() < 60)
            if (!greedy.Send(batch))
                return secondsSinceStart();
        return -1.0;
    });

    // Calls are still served once all three have stalled for a while: the
    // trickle has sent five bytes, a byte a second.
    ASSERT_TRUE(WaitUntil([&] { return nTrickled.load() >= 5; }));
    ExpectWorking("five seconds with stalled connections");

    for (auto* closed : {&idleClosed, &lorisClosed, &greedyClosed}) {
        double seconds = closed->get();
        EXPECT_GE(seconds, RPC_IO_TIMEOUT - 1);
        EXPECT_LT(seconds, RPC_IO_TIMEOUT + 15);
    }
    ExpectWorking("the stalled connections");
}

TEST(RPCAdmission, ClientAllowed)
{
    struct Case {
        const char* address;
        std::vector<std::string> allow;
        bool fAllowed;
    };
    const Case cases[] = {
        {"127.0.0.1", {}, true},
        {"127.5.5.5", {}, true},
        {"::1", {}, true},
        {"::ffff:127.0.0.1", {}, true},
        {"::127.0.0.1", {}, true},    // IPv4-compatible
        {"::ffff:10.0.0.5", {"10.0.0.5"}, true},
        {"10.0.0.5", {}, false},
        {"::", {}, false},
        {"::", {"::"}, true},         // judged as written, not as 0.0.0.0
        {"::2", {"0.0.0.2"}, true},   // IPv4-compatible
        {"192.168.1.20", {"10.0.0.5"}, false},
        {"192.168.1.20", {"10.0.0.5", "192.168.1.*"}, true},
        {"192.168.1.20", {"192.168.1.2?"}, true},
        {"192.168.1.200", {"192.168.1.2?"}, false},
        {"192.168.1.20", {"192.168.1.0/24"}, false},
        {"192.168.1.20", {"192.168.1.20/32"}, false},
        {"2001:db8::5", {"2001:db8::*"}, true},
        {"2001:db8::5", {"2001:DB8::*"}, false}, // case-sensitive
        {"fe80::1", {"fe80::*"}, true},
    };
    for (const Case& c : cases) {
        mapMultiArgs["-rpcallowip"] = c.allow;
        EXPECT_EQ(ClientAllowed(boost::asio::ip::make_address(c.address)), c.fAllowed) << c.address;
    }
    mapMultiArgs.erase("-rpcallowip");
    EXPECT_TRUE(ClientAllowed(boost::asio::ip::make_address("127.0.0.1")));
    EXPECT_FALSE(ClientAllowed(boost::asio::ip::make_address("10.0.0.5")));
}

TEST_F(RPCServer, HTTPAuthorized)
{
    ASSERT_TRUE(Start());
    const std::string right = EncodeBase64(user + ":" + password);
    struct Case {
        std::string header; // "-" for no header
        bool fAuthorized;
    };
    const Case cases[] = {
        {"Basic " + right, true},
        {"Basic  \t" + right + " \r", true},
        {"basic " + right, false},
        {"Basic" + right, false},
        {"Bearer " + right, false},
        {"Basic " + EncodeBase64(user + ":" + password + "x"), false},
        {"Basic " + EncodeBase64(user + ":" + password.substr(1)), false},
        {"Basic " + EncodeBase64(user + ":" + password + user + ":" + password), false},
        {"Basic " + EncodeBase64(""), false},
        {"Basic ", false},
        {"-", false},
        // Decoding stops at the first character outside the alphabet.
        {"Basic " + right + "!!", true},
    };
    for (const Case& c : cases) {
        HTTPHeaders headers;
        if (c.header != "-")
            headers["authorization"] = c.header;
        EXPECT_EQ(HTTPAuthorized(headers), c.fAuthorized) << c.header;
    }
}

TEST_F(RPCServer, PythonHTTPClientKeepsTheConnection)
{
    ASSERT_TRUE(Start());
    PythonChild child("rpc/http_client_check.py", {std::to_string(nPort), user, password});
    ASSERT_TRUE(child.Started());
    std::vector<std::string> lines;
    std::string line;
    while (child.ReadLine(line))
        lines.push_back(line);
    EXPECT_EQ(child.Wait(), 0);
    const std::vector<std::string> expected = {
        "reply 200 keep-alive " + HELP_REPLY.substr(0, HELP_REPLY.size() - 1),
        "reply 200 keep-alive " + HELP_REPLY.substr(0, HELP_REPLY.size() - 1),
        "reply 200 keep-alive " + HELP_REPLY.substr(0, HELP_REPLY.size() - 1),
        "one connection True",
        "reply 200 close " + HELP_REPLY.substr(0, HELP_REPLY.size() - 1),
        "server closed True",
        "wrong password 401",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(RPCServer, CurlReusesTheConnection)
{
    if (RunProgram({"curl", "--version"}) != 0)
        GTEST_SKIP() << "curl is not installed";
    ASSERT_TRUE(Start());
    const std::string url = "http://127.0.0.1:" + std::to_string(nPort) + "/";
    std::string output;
    // Two transfers in one run: the second reuses the first's connection.
    EXPECT_EQ(RunProgram({"curl", "-s", "-S", "--max-time", "20", "--user", user + ":" + password, "-H",
                          "Content-Type: application/json", "--data-binary", HELP_CALL, url, url, "-w",
                          "|%{http_code} %{num_connects}\n"},
                         &output),
              0);
    EXPECT_EQ(output, HELP_REPLY + "|200 1\n" + HELP_REPLY + "|200 0\n");
    EXPECT_EQ(RunProgram({"curl", "-s", "-S", "--max-time", "20", "--http1.0", "--user", user + ":wrong", "--data-binary",
                          HELP_CALL, url, "-o", "/dev/null", "-w", "%{http_code}\n"},
                         &output),
              0);
    EXPECT_EQ(output, "401\n");
}

} // namespace
