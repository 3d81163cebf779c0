#include "rpcclient.h"

#include "test/lib/python_child.h"
#include "test/rpc/rpc_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include <map>
#include <string>
#include <vector>

namespace {

class CommandLineClient : public RPCServerFixture
{
protected:
    std::map<std::string, std::string> Options(int nPortIn) const
    {
        return {{"-rpcport", std::to_string(nPortIn)}, {"-rpcuser", user}, {"-rpcpassword", password}};
    }
};

TEST_F(CommandLineClient, AgainstTheServer)
{
    ASSERT_TRUE(Start());
    const ReservedLoopbackPort noServer;
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::string> options; // over the right ones
        int nRet;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {{"help", "stop"}, {}, 0, "stop\nStop Tavrin server.\n", ""},
        // Options before the method are skipped; an argument after it that
        // begins with "-" is the command's.
        {{"-rpcwait", "-x=1", "help", "-stop"}, {}, 0, "help: unknown command: -stop\n", ""},
        {{"nosuchcommand"}, {}, 32601, "", "error: {\"code\":-32601,\"message\":\"Method not found\"}\n"},
        {{"stop", "1", "2"}, {}, 1, "", "error: {\"code\":-1,\"message\":\"stop\\nStop Tavrin server.\"}\n"},
        {{"stop", "abc"}, {}, 87, "", "error: Error parsing JSON:abc\n"},
        {{"-datadir=x"}, {}, 87, "", "error: too few parameters\n"},
        {{"help"}, {{"-rpcpassword", "wrong"}}, 87, "", "error: incorrect rpcuser or rpcpassword (authorization failed)\n"},
        // One of the two credentials is enough to try.
        {{"help"}, {{"-rpcuser", ""}, {"-rpcpassword", "wrong"}}, 87, "",
         "error: incorrect rpcuser or rpcpassword (authorization failed)\n"},
        {{"help"}, {{"-rpcuser", ""}, {"-rpcpassword", ""}}, 87, "",
         "error: You must set rpcpassword=<password> in the configuration file:\n" + GetConfigFile().string() +
             "\nIf the file does not exist, create it with owner-readable-only file permissions.\n"},
        {{"help"}, {{"-rpcport", std::to_string(noServer.Port())}}, 87, "", "error: couldn't connect to server\n"},
        {{"stop"}, {}, 0, "Tavrin server stopping\n", ""},
    };
    for (const Case& c : cases) {
        std::map<std::string, std::string> options = Options(nPort);
        for (const auto& item : c.options)
            options[item.first] = item.second;
        std::string out, err;
        EXPECT_EQ(ClientCall(options, c.args, out, err), c.nRet) << c.args[0];
        EXPECT_EQ(out, c.out) << c.args[0];
        EXPECT_EQ(err, c.err) << c.args[0];
    }
}

TEST_F(CommandLineClient, WaitsForTheServerToStart)
{
    // Refused until the server starts: another test's listener cannot take
    // the client's tries meanwhile.
    ReservedLoopbackPort port;
    nPort = port.Port();
    for (const auto& item : Options(nPort))
        mapArgs[item.first] = item.second;
    mapArgs["-rpcwait"] = "1";
    // The settings are complete before the client's thread reads them.
    auto call = std::async(std::launch::async, [] { return CallRPC("help", json_spirit::Array(1, "stop")); });
    EXPECT_EQ(call.wait_for(std::chrono::milliseconds(1500)), std::future_status::timeout);
    port.Release();
    StartRPCThreads();
    ASSERT_EQ(call.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    json_spirit::Object reply = call.get();
    EXPECT_EQ(find_value(reply, "result"), json_spirit::Value("stop\nStop Tavrin server."));
    EXPECT_EQ(find_value(reply, "id"), json_spirit::Value(1));
}

TEST_F(CommandLineClient, RepliesOfOtherServers)
{
    struct Case {
        int nStatus;
        std::string body;
        int nRet;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {403, "", 87, "", "error: server returned HTTP error 403\n"},
        {503, "{}", 87, "", "error: server returned HTTP error 503\n"},
        // 400, 404 and 500 carry JSON-RPC errors.
        {500, "{\"result\":null,\"error\":{\"code\":-8,\"message\":\"m\"},\"id\":1}", 8, "",
         "error: {\"code\":-8,\"message\":\"m\"}\n"},
        {200, "{\"result\":null,\"error\":null,\"id\":1}", 0, "", ""},
        {200, "{\"result\":{\"a\":[1,\"x\"],\"b\":{}},\"error\":null,\"id\":1}", 0,
         "{\n    \"a\" : [\n        1,\n        \"x\"\n    ],\n    \"b\" : {\n    }\n}\n", ""},
        {200, "{\"result\":2.5,\"id\":1}", 0, "2.50000000\n", ""},
        {200, "", 87, "", "error: no response from server\n"},
        {200, "not json", 87, "", "error: couldn't parse reply from server\n"},
        {200, "[1]", 87, "", "error: value is type array, expected obj\n"},
        {200, "{}", 87, "", "error: expected reply to have result, error and id properties\n"},
    };
    for (const Case& c : cases) {
        PythonChild stub("rpc/reply_stub.py", {std::to_string(c.nStatus), c.body});
        std::string port;
        ASSERT_TRUE(stub.ReadTagged("port ", port)) << c.nStatus << " " << c.body;
        std::string out, err;
        EXPECT_EQ(ClientCall(Options(atoi(port.c_str())), {"getinfo"}, out, err), c.nRet) << c.nStatus << " " << c.body;
        EXPECT_EQ(out, c.out) << c.nStatus << " " << c.body;
        EXPECT_EQ(err, c.err) << c.nStatus << " " << c.body;
    }
}

} // namespace
