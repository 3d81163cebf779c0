#include "rpcprotocol.h"

#include "jsonwriter.h"
#include "util.h"

#include "test/lib/jsonutil.h"
#include "test/lib/testutil.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>

using namespace json_spirit;

namespace {

TEST(JSONRPCMessages, ShortestReplyIsThirtyThreeBytes)
{
    std::string reply = JSONRPCReply(5, Value::null, 1);
    EXPECT_EQ(reply, "{\"result\":5,\"error\":null,\"id\":1}\n");
    EXPECT_EQ(reply.size(), 33u);
}

TEST(JSONRPCMessages, Forms)
{
    Array params;
    params.push_back("TQ6x");
    params.push_back(1.5);
    EXPECT_EQ(JSONRPCRequest("sendtoaddress", params, 1),
              "{\"method\":\"sendtoaddress\",\"params\":[\"TQ6x\",1.50000000],\"id\":1}\n");
    EXPECT_EQ(write_string(Value(JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid Tavrin address")), false),
              "{\"code\":-5,\"message\":\"Invalid Tavrin address\"}");

    // An error wins over a result.
    Object error = JSONRPCError(RPC_MISC_ERROR, "x");
    EXPECT_EQ(write_string(Value(JSONRPCReplyObj(5, error, "abc")), false),
              "{\"result\":null,\"error\":{\"code\":-1,\"message\":\"x\"},\"id\":\"abc\"}");
    EXPECT_EQ(JSONRPCReply(0.1, Value::null, Value::null), "{\"result\":0.10000000,\"error\":null,\"id\":null}\n");
    EXPECT_EQ(JSONRPCReply(100, Value::null, Value::null), "{\"result\":100,\"error\":null,\"id\":null}\n");
}

TEST(JSONRPCMessages, ParseRequest)
{
    struct Case {
        const char* body;
        const char* error;  // nullptr: parses
        const char* id;     // compact form of the id after parsing or failing
        const char* method;
        size_t nParams;
    };
    const Case cases[] = {
        {"{\"method\":\"getinfo\",\"params\":[1,2],\"id\":7}", nullptr, "7", "getinfo", 2},
        {"{\"method\":\"getinfo\",\"id\":7}", nullptr, "7", "getinfo", 0},
        {"{\"method\":\"getinfo\",\"params\":null,\"id\":7}", nullptr, "7", "getinfo", 0},
        {"{\"method\":\"getinfo\"}", nullptr, "null", "getinfo", 0},
        {"{\"id\":[1],\"method\":\"a\",\"method\":5}", nullptr, "[1]", "a", 0}, // the first "method" counts
        {"{\"method\":\"getinfo\",\"params\":{},\"id\":7}", "Params must be an array", "7", nullptr, 0},
        {"{\"method\":\"getinfo\",\"params\":\"a\",\"id\":7}", "Params must be an array", "7", nullptr, 0},
        {"{\"method\":null,\"id\":\"x\"}", "Missing method", "\"x\"", nullptr, 0},
        {"{\"id\":\"x\"}", "Missing method", "\"x\"", nullptr, 0},
        {"{\"method\":5,\"id\":{\"a\":1}}", "Method must be a string", "{\"a\":1}", nullptr, 0},
        {"\"getinfo\"", "Invalid Request object", "null", nullptr, 0},
        {"5", "Invalid Request object", "null", nullptr, 0},
        {"[]", "Invalid Request object", "null", nullptr, 0},
    };
    for (const Case& c : cases) {
        JSONRequest request;
        try {
            request.parse(ReadJSON(c.body));
            EXPECT_FALSE(c.error) << c.body;
            EXPECT_EQ(request.strMethod, c.method) << c.body;
            EXPECT_EQ(request.params.size(), c.nParams) << c.body;
        } catch (const Object& error) {
            ASSERT_TRUE(c.error) << c.body << ": " << write_string(Value(error), false);
            EXPECT_EQ(find_value(error, "code").get_int(), RPC_INVALID_REQUEST) << c.body;
            EXPECT_EQ(find_value(error, "message").get_str(), c.error) << c.body;
        }
        EXPECT_EQ(write_string(request.id, false), c.id) << c.body;
    }
}

TEST(JSONRPCMessages, ErrorReplyStatus)
{
    Object noCode;
    noCode.push_back(Pair("message", "m"));
    Object textCode;
    textCode.push_back(Pair("code", "-32600"));
    textCode.push_back(Pair("message", "m"));
    struct Case {
        Object error;
        int status;
    };
    const Case cases[] = {
        {JSONRPCError(RPC_INVALID_REQUEST, "Invalid Request object"), 400},
        {JSONRPCError(RPC_METHOD_NOT_FOUND, "Method not found"), 404},
        {JSONRPCError(RPC_PARSE_ERROR, "Parse error"), 500},
        {JSONRPCError(RPC_MISC_ERROR, "boom"), 500},
        {JSONRPCError(RPC_FORBIDDEN_BY_SAFE_MODE, "Safe mode: x"), 500},
        {JSONRPCError(RPC_CLIENT_NODE_NOT_ADDED, "Error: Node has not been added."), 500},
        {noCode, 500}, // malformed error objects still get a reply
        {textCode, 500},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        ErrorReply(out, c.error, 3);
        std::istringstream in(out.str());
        int proto;
        EXPECT_EQ(ReadHTTPStatus(in, proto), c.status);
        HTTPHeaders headers;
        std::string body;
        EXPECT_EQ(ReadHTTPMessage(in, headers, body, proto, MAX_HTTP_BODY_SIZE), 200);
        EXPECT_EQ(headers["connection"], "close");
        EXPECT_EQ(body, JSONRPCReply(Value::null, c.error, 3));
    }
}

class JSONRPCLogging : public TestDataDirFixture
{
protected:
    bool fSavedDebug = fDebug;
    void TearDown() override { fDebug = fSavedDebug; }
};

TEST_F(JSONRPCLogging, MethodLineExceptForMiningPolls)
{
    fDebug = true;
    mapMultiArgs["-debug"] = {"rpc"};
    // A thread of its own reads the -debug values afresh.
    std::thread t([] {
        for (const char* method : {"getwork", "getblocktemplate", "getworkex", "getinfo", "x\nERROR: forged"}) {
            JSONRequest request;
            Object obj;
            obj.push_back(Pair("method", method));
            request.parse(Value(obj));
        }
    });
    t.join();
    std::string log = ReadFileContent(DataDir() / "debug.log");
    EXPECT_NE(log.find("ThreadRPCServer method=getworkex\n"), std::string::npos) << log;
    EXPECT_NE(log.find("ThreadRPCServer method=getinfo\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("method=getwork\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("method=getblocktemplate"), std::string::npos) << log;
    // A caller's method name cannot start a log line of its own.
    EXPECT_EQ(log.find("\nERROR: forged"), std::string::npos) << log;
    EXPECT_NE(log.find("ThreadRPCServer method=xERROR: forged\n"), std::string::npos) << log;
}

} // namespace
