#ifndef TAVRIN_TEST_RPC_RPC_FIXTURE_H
#define TAVRIN_TEST_RPC_RPC_FIXTURE_H

// A fixture that runs the RPC server in the test process, on 127.0.0.1 and ::1
// at a free port, with its own data directory, and stops it after the test.

#include "rpcclient.h"
#include "rpcserver.h"
#include "shutdown.h"
#include "ui_interface.h"
#include "util.h"

#include "test/lib/rawhttp.h"
#include "test/lib/testutil.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

class RPCServerFixture : public TestDataDirFixture
{
protected:
    const std::string user = "rpctester";
    const std::string password = "short-secret";
    int nPort = 0;
    // Texts of the message boxes raised, in order.
    std::vector<std::string> messages;

    // Starts the server with the credentials above, a free port and the
    // settings given (which may replace them); true when it started without
    // a message box or a shutdown request.
    bool Start(const std::map<std::string, std::string>& settings = {})
    {
        nPort = FreeLoopbackPort();
        mapArgs["-rpcuser"] = user;
        mapArgs["-rpcpassword"] = password;
        mapArgs["-rpcport"] = std::to_string(nPort);
        for (const auto& item : settings)
            mapArgs[item.first] = item.second;
        messageSlot = uiInterface.MessageBox.connect(
            [this](const std::string& message, const std::string&, unsigned int) { messages.push_back(message); });
        StartRPCThreads();
        return messages.empty() && !ShutdownRequested();
    }

    void TearDown() override
    {
        StopRPCThreads();
        fRequestShutdown = false;
    }

    std::string Request(const std::string& body, const std::string& extraHeaders = "") const
    {
        return RawRPCRequest(body, user, password, extraHeaders);
    }

    // One request on a fresh connection; false when no complete response came.
    bool Call(const std::string& request, RawHTTPResponse& response, bool fIPv6 = false) const
    {
        RawHTTPConnection conn(nPort, fIPv6);
        return conn.Connected() && conn.Send(request) && conn.ReadResponse(response);
    }

    // The server still answers help on a new connection.
    void ExpectWorking(const std::string& after) const
    {
        RawHTTPResponse response;
        ASSERT_TRUE(Call(Request("{\"method\":\"help\",\"params\":[\"stop\"],\"id\":\"w\"}"), response)) << "after " << after;
        EXPECT_EQ(response.nStatus, 200) << "after " << after;
        EXPECT_EQ(response.body, "{\"result\":\"stop\\nStop Tavrin server.\",\"error\":null,\"id\":\"w\"}\n")
            << "after " << after;
    }

    // CommandLineRPC with the options (over the settings) and the arguments
    // given; its code, and what it printed on standard output and error. The
    // settings are as before afterwards.
    static int ClientCall(const std::map<std::string, std::string>& options, const std::vector<std::string>& args,
                          std::string& out, std::string& err)
    {
        std::map<std::string, std::string> saved = mapArgs;
        for (const auto& item : options)
            mapArgs[item.first] = item.second;
        std::vector<std::string> argv = {"tavrind"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> argvp;
        for (std::string& a : argv)
            argvp.push_back(&a[0]);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int nRet = CommandLineRPC((int)argvp.size(), argvp.data());
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
        mapArgs = saved;
        return nRet;
    }

private:
    boost::signals2::scoped_connection messageSlot;
};

#endif // TAVRIN_TEST_RPC_RPC_FIXTURE_H
