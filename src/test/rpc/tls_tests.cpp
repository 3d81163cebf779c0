#include "rpcclient.h"
#include "rpcserver.h"

#include "chainparams.h"

#include "test/lib/childprocess.h"
#include "test/rpc/rpc_fixture.h"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

// The help text of one command: unlike the listing, it stays the same as
// the table's rows are filled.
const std::string HELP_CALL = "{\"method\":\"help\",\"params\":[\"stop\"],\"id\":1}";
const std::string HELP_REPLY = "{\"result\":\"stop\\nStop Tavrin server.\",\"error\":null,\"id\":1}\n";

// A 2048-bit RSA key and a self-signed certificate for the host name
// "localhost" (not for 127.0.0.1), made once for the suite; plus a second key
// that belongs to no certificate.
class RPCServerTLS : public RPCServerFixture
{
protected:
    static fs::path dir;
    static bool fHaveTools;

    static void SetUpTestSuite()
    {
        dir = MakeUniqueTempDir("tavrin_tls");
        fHaveTools = RunProgram({"openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-quiet",
                                 "-out", (dir / "server.pem").string()}) == 0 &&
                     RunProgram({"openssl", "req", "-x509", "-key", (dir / "server.pem").string(), "-out",
                                 (dir / "server.cert").string(), "-subj", "/CN=localhost", "-addext",
                                 "subjectAltName=DNS:localhost", "-days", "2"}) == 0 &&
                     RunProgram({"openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-quiet",
                                 "-out", (dir / "other.pem").string()}) == 0;
    }
    static void TearDownTestSuite() { fs::remove_all(dir); }

    void SetUp() override
    {
        if (!fHaveTools)
            GTEST_SKIP() << "the openssl tool could not make a test certificate";
    }

    void TearDown() override
    {
        RPCServerFixture::TearDown();
        unsetenv("SSL_CERT_FILE");
        SelectParams(CChainParams::MAIN);
    }

    std::map<std::string, std::string> TLSSettings() const
    {
        return {{"-rpcssl", "1"},
                {"-rpcsslcertificatechainfile", (dir / "server.cert").string()},
                {"-rpcsslprivatekeyfile", (dir / "server.pem").string()}};
    }
};

fs::path RPCServerTLS::dir;
bool RPCServerTLS::fHaveTools = false;

TEST_F(RPCServerTLS, CurlAndOpenSSLClientsVerifyAndCall)
{
    ASSERT_TRUE(Start(TLSSettings()));
    const std::string port = std::to_string(nPort);
    if (RunProgram({"curl", "--version"}) == 0) {
        std::string output;
        EXPECT_EQ(RunProgram({"curl", "-s", "-S", "--max-time", "20", "--cacert", (dir / "server.cert").string(), "--resolve",
                              "localhost:" + port + ":127.0.0.1", "--user", user + ":" + password, "--data-binary",
                              HELP_CALL, "https://localhost:" + port + "/", "https://localhost:" + port + "/", "-w",
                              "|%{num_connects}\n"},
                             &output),
                  0);
        EXPECT_EQ(output, HELP_REPLY + "|1\n" + HELP_REPLY + "|0\n");
    }

    const std::string request = RawRPCRequest(HELP_CALL, user, password, "Connection: close\r\n");
    std::string printfArg;
    for (char c : request)
        printfArg += c == '\r' ? "\\r" : c == '\n' ? "\\n" : c == '%' ? "%%" : c == '"' ? "\\\"" : std::string(1, c);
    // The server closes without a TLS close message, which s_client reports
    // in its exit status; the reply is what counts.
    std::string output;
    RunProgram({"sh", "-c",
                "printf \"" + printfArg + "\" | openssl s_client -quiet -connect 127.0.0.1:" + port +
                    " -servername localhost -verify_hostname localhost -verify_return_error -CAfile " +
                    (dir / "server.cert").string() + " 2>/dev/null"},
               &output);
    EXPECT_EQ(output.compare(0, 17, "HTTP/1.1 200 OK\r\n"), 0) << output;
    EXPECT_NE(output.find("\r\n\r\n" + HELP_REPLY), std::string::npos) << output;
}

TEST_F(RPCServerTLS, PlainHTTPIsClosedWithoutAReply)
{
    ASSERT_TRUE(Start(TLSSettings()));
    RawHTTPConnection conn(nPort);
    ASSERT_TRUE(conn.Send(Request(HELP_CALL)));
    std::string bytes;
    EXPECT_TRUE(conn.WaitClosed(10000, &bytes));
    // At most a TLS alert record, never an HTTP reply.
    EXPECT_EQ(bytes.find("HTTP"), std::string::npos);
    EXPECT_LE(bytes.size(), 7u);
}

TEST_F(RPCServerTLS, ClientChecksTheHostNameBeforeSendingCredentials)
{
    ASSERT_TRUE(Start(TLSSettings()));
    setenv("SSL_CERT_FILE", (dir / "server.cert").string().c_str(), 1);
    const std::map<std::string, std::string> client = {
        {"-rpcssl", "1"}, {"-rpcport", std::to_string(nPort)}, {"-rpcuser", user}, {"-rpcpassword", password}};
    std::string out, err;

    // The certificate names localhost, not the address.
    DebugLogMark mark;
    std::map<std::string, std::string> wrongHost = client;
    wrongHost["-rpcconnect"] = "127.0.0.1";
    wrongHost["-rpcpassword"] = "wrong"; // were it sent, the server would log the attempt
    EXPECT_EQ(ClientCall(wrongHost, {"help"}, out, err), 87);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err.compare(0, 18, "error: handshake: "), 0) << err;
    EXPECT_NE(err.find("certificate verify failed"), std::string::npos) << err;

    std::map<std::string, std::string> rightHost = client;
    rightHost["-rpcconnect"] = "localhost";
    EXPECT_EQ(ClientCall(rightHost, {"help", "stop"}, out, err), 0);
    EXPECT_EQ(out, "stop\nStop Tavrin server.\n");
    EXPECT_EQ(err, "");
    // Whatever the first client sent was in the server's hands before the
    // second one connected; the server has since served that one whole.
    EXPECT_EQ(mark.Since().find("incorrect password"), std::string::npos);

    // Without the test certificate among the trusted ones, nothing passes.
    setenv("SSL_CERT_FILE", (dir / "missing.cert").string().c_str(), 1);
    EXPECT_EQ(ClientCall(rightHost, {"help"}, out, err), 87);
    EXPECT_NE(err.find("certificate verify failed"), std::string::npos) << err;
}

TEST_F(RPCServerTLS, UnusableSettingsRefuseToStart)
{
    ASSERT_TRUE(WriteFileContent(dir / "garbage.cert", "not a certificate\n"));
    struct Case {
        std::map<std::string, std::string> change;
        std::string message; // the start of the message box
        std::string reason;  // a part of the library's reason
    };
    const std::string cert = (dir / "server.cert").string(), key = (dir / "server.pem").string();
    const Case cases[] = {
        {{{"-rpcsslcertificatechainfile", (dir / "missing.cert").string()}},
         "Cannot use the RPC server certificate file " + (dir / "missing.cert").string() + ": ", "o such file"},
        {{{"-rpcsslcertificatechainfile", (dir / "garbage.cert").string()}},
         "Cannot use the RPC server certificate file " + (dir / "garbage.cert").string() + ": ", "no start line"},
        {{{"-rpcsslprivatekeyfile", (dir / "missing.pem").string()}},
         "Cannot use the RPC server private key file " + (dir / "missing.pem").string() + ": ", "o such file"},
        // A certificate file is no private key.
        {{{"-rpcsslprivatekeyfile", cert}}, "Cannot use the RPC server private key file " + cert + ": ", ""},
        {{{"-rpcsslprivatekeyfile", (dir / "other.pem").string()}},
         "Cannot use the RPC server private key file " + (dir / "other.pem").string() + ": ", "mismatch"},
        {{{"-rpcsslciphers", "NOSUCHCIPHER"}}, "Cannot use the RPC cipher list NOSUCHCIPHER: ", "no cipher match"},
    };
    for (const Case& c : cases) {
        messages.clear();
        fRequestShutdown = false;
        std::map<std::string, std::string> settings = TLSSettings();
        for (const auto& item : c.change)
            settings[item.first] = item.second;
        EXPECT_FALSE(Start(settings)) << c.message;
        ASSERT_EQ(messages.size(), 1u) << c.message;
        EXPECT_EQ(messages[0].compare(0, c.message.size(), c.message), 0) << messages[0];
        EXPECT_GT(messages[0].size(), c.message.size()) << "no reason given: " << messages[0];
        EXPECT_NE(messages[0].find(c.reason), std::string::npos) << messages[0];
        EXPECT_TRUE(ShutdownRequested()) << c.message;
        EXPECT_FALSE(RawHTTPConnection(nPort).Connected()) << c.message;
        StopRPCThreads();
    }
}

TEST_F(RPCServerTLS, RelativePathsLieInTheNetworksDataDirectory)
{
    SelectParams(CChainParams::TESTNET);
    ClearDatadirCache();
    fs::path netDir = GetDataDir();
    ASSERT_EQ(netDir, DataDir() / "testnet");
    fs::copy_file(dir / "server.cert", netDir / "server.cert");
    fs::copy_file(dir / "server.pem", netDir / "key.pem");
    // The default certificate name and a relative key name, both found there.
    std::map<std::string, std::string> settings = {{"-rpcssl", "1"}, {"-rpcsslprivatekeyfile", "key.pem"}};
    EXPECT_TRUE(Start(settings)) << (messages.empty() ? "" : messages[0]);
}

} // namespace
