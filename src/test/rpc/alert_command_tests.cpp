// sendalert on the test-only network, whose alert key tests hold: what it
// signs, when it is refused, and what a peer receives.

#include "rpcalert.h"

#include "alert.h"
#include "hash.h"
#include "jsonwriter.h"
#include "key.h"
#include "net.h"
#include "rpcserver.h"
#include "util.h"
#include "utilstrencodings.h"
#include "utiltime.h"

#include "test/lib/chain/testparams.h"
#include "test/lib/childprocess.h"
#include "test/lib/ecc_fixture.h"
#include "test/lib/jsonutil.h"
#include "test/lib/net/testpeer.h"
#include "test/lib/testutil.h"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace json_spirit;

namespace {

// The clock is fixed here, so the expiry times in the alerts can be compared exactly.
const int64_t NOW = 1700000000;
const int64_t YEAR = 365 * 24 * 60 * 60;

// Compact JSON on one line, for comparison with the expected replies as plain strings.
std::string Text(const Value& v) { return write_string(v, false); }

// The private key in DER form as hex, which is how sendalert takes its key parameter.
std::string DerHex(const CKey& key)
{
    const CPrivKey der = key.GetPrivKey();
    return HexStr(der.begin(), der.end());
}

// Sets up the mock clock, the network's alert key, a second key unknown to the network, and a
// listed, handshaken peer that receives what the command relays.
class SendAlertTest : public WithECC<TestDataDirFixture>
{
protected:
    ScopedNetwork network{CBaseChainParams::UNITTEST};

    void SetUp() override
    {
        const std::vector<unsigned char> vchSecret = ParseHex(TEST_ONLY_ALERT_SECRET_HEX);
        keyAlert.Set(vchSecret.begin(), vchSecret.end(), false);
        ASSERT_TRUE(keyOther.MakeNewKey(false));
        SetMockTime(NOW);
        peer.List();
        peer.CompleteHandshake();
    }
    void TearDown() override
    {
        // The clock, the arguments and the stored alerts are process-wide. They are reset here and
        // not in the tests, so that a failed assertion cannot leave them behind.
        SetMockTime(0);
        mapArgs.erase("-testsafemode");
        LOCK(cs_mapAlerts);
        mapAlerts.clear();
    }

    // Calls the command with a fixed message and the key as a JSON string. The tail is pasted in
    // as raw JSON, so a row decides the number and types of the remaining parameters: "0, 70000,
    // 10" makes five in all.
    Value Send(const std::string& strKey, const std::string& strTail)
    {
        return tableRPC.execute("sendalert", ReadJSON("[\"Upgrade now\", \"" + strKey + "\", " + strTail + "]").get_array());
    }

    CKey keyAlert;
    CKey keyOther;
    TestPeer peer{"203.0.113.20:1"};
};

} // namespace

TEST_F(SendAlertTest, Refusals)
{
    const std::string usage = tableRPC.help("sendalert");
    // Only the first line of the help is spelled out; the row with five parameters expects the
    // whole text.
    ASSERT_EQ(usage.substr(0, usage.find('\n')),
              "sendalert <message> <privatekey> <minver> <maxver> <priority> <id> [cancelupto]");
    struct Case {
        std::string key;
        std::string tail;
        std::string outcome;
    };
    // Keys that cannot be read fail at signing. The other key is valid and does sign, but the
    // alert then fails the check against the network's key, hence the different message.
    const Case cases[] = {
        {DerHex(keyAlert), "0, 70000, 10", "-1 " + usage}, // five parameters
        {"zz", "0, 70000, 10, 1", "-1 Unable to sign alert, check private key?\n"},
        {"", "0, 70000, 10, 1", "-1 Unable to sign alert, check private key?\n"},
        {"00112233", "0, 70000, 10, 1", "-1 Unable to sign alert, check private key?\n"},
        {DerHex(keyOther), "0, 70000, 10, 1", "-1 Failed to process alert.\n"},
        {DerHex(keyAlert), "\"0\", 70000, 10, 1", "-1 value is type str, expected int"},
        {DerHex(keyAlert), "0, 70000, 10, 1.5", "-1 value is type real, expected int"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RPCOutcome([&] { Send(c.key, c.tail); }), c.outcome) << c.key << " " << c.tail;
    // Called directly, because Send puts the message in quotes and could not pass a number for it.
    EXPECT_EQ(RPCOutcome([&] {
                  tableRPC.execute("sendalert", ReadJSON("[5, \"00\", 0, 1, 2, 3]").get_array());
              }),
              "-1 value is type int, expected str");
    // Nothing stored, nothing sent.
    {
        LOCK(cs_mapAlerts);
        EXPECT_TRUE(mapAlerts.empty());
    }
    EXPECT_TRUE(peer.ReceivedCommands().empty());

    // The parameters are those of the first row of the next test, where they succeed, so only safe
    // mode can cause the refusal. This comes last because the argument stays set until TearDown.
    mapArgs["-testsafemode"] = "1";
    EXPECT_EQ(RPCOutcome([&] { Send(DerHex(keyAlert), "0, 70000, 10, 1"); }), "-2 Safe mode: test");
}

TEST_F(SendAlertTest, SignsStoresAndRelays)
{
    struct Case {
        std::string tail;
        std::string reply;
    };
    // The reply shows nCancel only for a cancelupto above zero: rows two and three pass 0 and -1
    // and lack it. An eighth parameter is ignored, and 4294967296 is 2 to the 32nd, so nMaxVer
    // becomes 0.
    const Case cases[] = {
        {"0, 70000, 10, 1", "{\"strStatusBar\":\"Upgrade now\",\"nVersion\":60010,\"nMinVer\":0,\"nMaxVer\":70000,"
                            "\"nPriority\":10,\"nID\":1}"},
        {"5, 6, 11, 2, 0", "{\"strStatusBar\":\"Upgrade now\",\"nVersion\":60010,\"nMinVer\":5,\"nMaxVer\":6,"
                           "\"nPriority\":11,\"nID\":2}"},
        {"0, 70000, 12, 3, -1, \"ignored\"", "{\"strStatusBar\":\"Upgrade now\",\"nVersion\":60010,\"nMinVer\":0,"
                                             "\"nMaxVer\":70000,\"nPriority\":12,\"nID\":3}"},
        // only the low 32 bits of a larger number stay
        {"0, 4294967296, 13, 10, 2", "{\"strStatusBar\":\"Upgrade now\",\"nVersion\":60010,\"nMinVer\":0,"
                                     "\"nMaxVer\":0,\"nPriority\":13,\"nID\":10,\"nCancel\":2}"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text(Send(DerHex(keyAlert), c.tail)), c.reply) << c.tail;
        const std::vector<TestMessage> got = peer.Received();
        // Exactly one message for each alert, also for the second row, whose version range is only
        // 5 to 6.
        ASSERT_EQ(got.size(), 1u) << c.tail;
        EXPECT_EQ(got[0].command, "alert") << c.tail;
        CAlert alert = ReadPayload<CAlert>(got[0].payload);
        // openssl, on its own, verifies the signature with the key file.
        const uint256 hash = Hash(alert.vchPayload.begin(), alert.vchPayload.end());
        // pkeyutl verifies a signature over a digest and does not hash its input, so the file gets
        // the hash and not the payload.
        const boost::filesystem::path pathHash = DataDir() / "hash.bin";
        const boost::filesystem::path pathSig = DataDir() / "sig.der";
        ASSERT_TRUE(WriteFileContent(pathHash, std::string(hash.begin(), hash.end())));
        ASSERT_TRUE(WriteFileContent(pathSig, std::string(alert.vchSignature.begin(), alert.vchSignature.end())));
        std::string strOut;
        EXPECT_EQ(RunProgram({"openssl", "pkeyutl", "-verify", "-inkey",
                              std::string(TAVRIN_TEST_SOURCE_DIR) + "/data/alert_test_key.pem", "-in",
                              pathHash.string(), "-sigfile", pathSig.string()},
                             &strOut),
                  0)
            << c.tail << " " << strOut;
        // The alert message wraps the signed fields as a byte string of their own, so they need a
        // second decoding.
        CUnsignedAlert fields = ReadPayload<CUnsignedAlert>(
            std::string(alert.vchPayload.begin(), alert.vchPayload.end()));
        EXPECT_EQ(fields.nVersion, 60010);
        EXPECT_EQ(fields.nRelayUntil, NOW + YEAR);
        EXPECT_EQ(fields.nExpiration, NOW + YEAR);
        // Cancelling by cancelupto does not list single ids, so the set is empty in the last row
        // too.
        EXPECT_TRUE(fields.setCancel.empty());
        EXPECT_TRUE(fields.setSubVer.empty());
        EXPECT_EQ(fields.strComment, "");
        EXPECT_EQ(fields.strStatusBar, "Upgrade now");
        EXPECT_EQ(fields.strExtra, "");
    }
    // The last one cancelled the ids up to 2.
    LOCK(cs_mapAlerts);
    std::vector<int> ids;
    for (const auto& item : mapAlerts)
        ids.push_back(item.second.nID);
    // Sorted, so that the comparison does not depend on the order of the map. Ids 1, 2, 3 and 10
    // were stored; cancelling up to 2 leaves 3 and 10.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int>{3, 10}));
}
