// The masternode, masternode list and mixing commands through the command
// table, over the wallet-chain fixture's wallet (plain, or encrypted under
// "pass") and records put in the node's masternode list.

#include "rpcmasternode.h"

#include "base58.h"
#include "chainstate.h"
#include "fogweave.h"
#include "jsonwriter.h"
#include "localmasternode.h"
#include "masternodeconfig.h"
#include "masternodelist.h"
#include "shutdown.h"
#include "timedata.h"
#include "utiltime.h"

#include "test/lib/wallet/fastcalibration.h"
#include "test/rpc/wallet_rpc_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>
#include <string>
#include <vector>

using namespace json_spirit;

namespace {

const std::string LOCKED_STEP = "-1 Your wallet is locked, passphrase is required\n";
const std::string TYPE_ERROR = "-1 value is type int, expected str";

std::string Text(const Value& v) { return write_string(v, false); }

std::vector<std::string> Names(const Object& obj)
{
    std::vector<std::string> names;
    for (const Pair& p : obj)
        names.push_back(p.name_);
    return names;
}

size_t Lines(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

class MasternodeCommandsTest : public WalletRPCTest
{
protected:
    FastCalibration fast;

    void SetUp() override
    {
        WalletRPCTest::SetUp();
        chain.AddBlocks(12);
        SetMockTime(chain.Tip()->nTime + 10);
    }

    void TearDown() override
    {
        mnodemanMain.Clear();
        fMasterNode = false;
        fRequestShutdown = false;
        SetMockTime(0);
        WalletRPCTest::TearDown();
    }

    void Encrypt()
    {
        Call("encryptwallet", "[\"pass\"]");
        fRequestShutdown = false;
        ASSERT_TRUE(pwallet->IsLocked());
    }

    // A listed masternode seen now, collateral test skipped.
    static CMasternode Record(uint32_t nTag, int nProtocol, const std::string& strAddr)
    {
        CKey key;
        const uint256 secret(nTag + 1000);
        key.Set(secret.begin(), secret.end(), true);
        CMasternode mn(CService(strAddr), CTxIn(uint256(nTag), nTag % 3), TestKey(nTag % 4).GetPubKey(),
                       std::vector<unsigned char>(), GetAdjustedTime() - 100 * nTag, key.GetPubKey(), nProtocol,
                       CScript(), 0);
        mn.fSkipCollateralCheck = true;
        mn.UpdateLastSeen();
        return mn;
    }

    static std::string Key(const CMasternode& mn) { return mn.vin.prevout.ToStringShort(); }
};

} // namespace

TEST_F(MasternodeCommandsTest, UsageTextsAndTheAcceptedWords)
{
    EXPECT_EQ(MasternodeUsage().size(), 1366u);
    EXPECT_EQ(Lines(MasternodeUsage()), 26u);
    EXPECT_EQ(MasternodeListUsage().size(), 1398u);
    EXPECT_EQ(Lines(MasternodeListUsage()), 19u);
    EXPECT_EQ(tableRPC.help("masternode"), MasternodeUsage());

    for (const char* params : {"[]", "[\"create\"]", "[\"START\"]", "[\"foo\"]", "[\"\"]"})
        EXPECT_EQ(Try("masternode", params), "-1 " + MasternodeUsage()) << params;
    // The type of the word is read before the help flag is looked at.
    EXPECT_EQ(RPCOutcome([] { masternode(ReadJSON("[1]").get_array(), true); }), TYPE_ERROR);
    EXPECT_EQ(RPCOutcome([] { masternode(ReadJSON("[\"count\"]").get_array(), true); }), "-1 " + MasternodeUsage());

    for (const char* word : {"count", "current", "debug", "genkey", "enforce", "list", "list-conf", "start",
                             "start-alias", "start-many", "status", "stop", "stop-alias", "stop-many", "winners",
                             "connect", "outputs", "vote-many", "vote"})
        EXPECT_NE(Try("masternode", std::string("[\"") + word + "\"]"), "-1 " + MasternodeUsage()) << word;

    for (const char* params : {"[\"STATUS\"]", "[\"bogus\"]", "[\"Rank\", \"x\"]"})
        EXPECT_EQ(Try("masternodelist", params), "-1 " + MasternodeListUsage()) << params;
    EXPECT_EQ(RPCOutcome([] { masternodelist(Array(), true); }), "-1 " + MasternodeListUsage());
    EXPECT_EQ(Try("masternodelist", "[1]"), TYPE_ERROR);
    EXPECT_EQ(Try("masternodelist", "[\"status\", 1]"), TYPE_ERROR);
    EXPECT_EQ(Try("masternodelist", "[\"status\", 1, 2]"), "ok") << "a third parameter drops the filter unread";
}

TEST_F(MasternodeCommandsTest, StatusTexts)
{
    const struct {
        int nStatus;
        const char* text; // null: no text of its own
    } cases[] = {
        {0, nullptr},
        {1, "successfully started masternode"},
        {2, "not capable masternode: no route"},
        {3, "masternode is stopped"},
        {4, "masternode input must have at least 15 confirmations"},
        {5, nullptr},
        {7, nullptr},
        {8, "sync in process. Must wait until client is synced to start."},
        {9, "masternode started remotely"},
        {10, nullptr},
    };
    for (const auto& c : cases) {
        std::string strReply = "untouched";
        EXPECT_EQ(MasternodeStatusReply(c.nStatus, "no route", strReply), c.text != nullptr) << c.nStatus;
        EXPECT_EQ(strReply, c.text ? c.text : "untouched") << c.nStatus;
    }
    EXPECT_EQ(Call("masternode", "[\"start\", \"x\", \"y\"]").get_str(), "you must set masternode=1 in the configuration");
    EXPECT_EQ(Call("masternode", "[\"stop\"]").get_str(), "you must set masternode=1 in the configuration");
}

// Whatever way a start or stop sub-command ends after its passphrase step
// unlocked the wallet, the wallet is locked again; a record whose output
// index is not a number fails alone.
TEST_F(MasternodeCommandsTest, PassphraseStepLeavesTheWalletLocked)
{
    Encrypt();
    const std::string strHash = uint256(77).ToString();
    masternodeConfig.add("mn1", "127.0.0.1:1", "not a key", strHash, "0", "", "");
    masternodeConfig.add("mn2", "127.0.0.1:2", "not a key", strHash, "one", "", "");
    // The file's records are global: a repeated run finds the earlier ones
    // too, all failing alike.
    const size_t nRecords = masternodeConfig.getEntries().size();
    const std::string strAllFailed = strprintf("0 masternodes, failed to start %u, total %u", (unsigned)nRecords,
                                               (unsigned)nRecords);

    for (const char* params : {"[\"start-many\"]", "[\"start-many\", \"pass\", \"x\"]", "[\"stop-many\"]",
                               "[\"start-alias\", \"mn1\"]", "[\"stop-alias\", \"mn1\", \"pass\", \"x\"]"})
        EXPECT_EQ(Try("masternode", params), LOCKED_STEP) << params;
    EXPECT_EQ(Try("masternode", "[\"start-alias\"]"), "-1 command needs at least 2 parameters\n");
    EXPECT_EQ(Try("masternode", "[\"start-many\", 5]"), TYPE_ERROR);
    for (const char* params : {"[\"start-many\", \"wrong\"]", "[\"stop-alias\", \"mn1\", \"wrong\"]"})
        EXPECT_EQ(Call("masternode", params).get_str(), "incorrect passphrase") << params;

    const Object many = Call("masternode", "[\"start-many\", \"pass\"]").get_obj();
    EXPECT_TRUE(pwallet->IsLocked());
    ASSERT_EQ(Names(many), (std::vector<std::string>{"overall", "detail"}));
    EXPECT_EQ(many[0].value_.get_str(), "Successfully started " + strAllFailed);
    const Object& detail = many[1].value_.get_obj();
    ASSERT_EQ(Names(detail), std::vector<std::string>(nRecords, "status"));
    for (size_t i = nRecords - 2; i < nRecords; i++) {
        const Object& entry = detail[i].value_.get_obj();
        ASSERT_EQ(Names(entry), (std::vector<std::string>{"alias", "result", "errorMessage"}));
        EXPECT_EQ(entry[0].value_.get_str(), i == nRecords - 2 ? "mn1" : "mn2");
        EXPECT_EQ(entry[1].value_.get_str(), "failed");
        EXPECT_FALSE(entry[2].value_.get_str().empty());
    }

    const Object one = Call("masternode", "[\"start-alias\", \"mn2\", \"pass\"]").get_obj();
    EXPECT_TRUE(pwallet->IsLocked());
    EXPECT_EQ(Names(one), (std::vector<std::string>{"alias", "result", "errorMessage"}));
    EXPECT_EQ(Text(Call("masternode", "[\"stop-alias\", \"nope\", \"pass\"]")),
              "{\"alias\":\"nope\",\"result\":\"failed\",\"errorMessage\":\"could not find alias in config. Verify "
              "with list-conf.\"}");
    EXPECT_TRUE(pwallet->IsLocked());
    EXPECT_EQ(Call("masternode", "[\"stop-many\", \"pass\"]").get_obj()[0].value_.get_str(),
              strprintf("Successfully stopped 0 masternodes, failed to stop %u, total %u", (unsigned)nRecords,
                        (unsigned)nRecords));
    EXPECT_TRUE(pwallet->IsLocked());

    // A failed stop of this node's own masternode locks again too.
    fMasterNode = true;
    EXPECT_EQ(Call("masternode", "[\"stop\", \"pass\"]").get_str(), "stop failed: masternode is not in a running status");
    EXPECT_TRUE(pwallet->IsLocked());

    // Unlocked beforehand: no passphrase asked, and the wallet ends locked.
    ASSERT_TRUE(pwallet->Unlock(SecureString("pass")));
    nWalletUnlockTime = GetTime() + 100;
    EXPECT_EQ(Call("masternode", "[\"start-many\", 1, 2, 3]").get_obj()[0].value_.get_str(),
              "Successfully started " + strAllFailed);
    EXPECT_TRUE(pwallet->IsLocked());
    EXPECT_EQ(nWalletUnlockTime.load(), 0);

    const Object conf = Call("masternode", "[\"list-conf\"]").get_obj();
    ASSERT_EQ(Names(conf), std::vector<std::string>(nRecords, "masternode"));
    // Every entry without its masternode key.
    EXPECT_EQ(Text(conf.back().value_),
              "{\"alias\":\"mn2\",\"address\":\"127.0.0.1:2\",\"txHash\":\"" + strHash + "\",\"outputIndex\":\"one\"}");
    EXPECT_EQ(Text(conf).find("not a key"), std::string::npos) << Text(conf);
}

TEST_F(MasternodeCommandsTest, CountsAndListModes)
{
    EXPECT_EQ(Text(Call("masternode", "[\"count\", \"both\"]")), "\"0 / 0\"");
    EXPECT_EQ(Call("masternode", "[\"current\"]").get_str(), "unknown");
    EXPECT_EQ(Text(Call("masternodelist")), "{}");

    CMasternode a = Record(1, 60010, "203.0.113.1:31953");
    a.rewardAddress = GetScriptForDestination(TestKeyDestination(2));
    a.rewardPercentage = 30;
    a.nVote = 1;
    a.lastVoteTime = GetAdjustedTime() - 31 * 24 * 3600;
    CMasternode b = Record(2, 60010, "203.0.113.2:31953");
    b.fReachable = false;
    b.nVote = -1;
    b.lastVoteTime = GetAdjustedTime() - 3600;
    b.rewardAddress = a.rewardAddress;
    CMasternode c = Record(3, 60009, "203.0.113.3:31953");
    c.nVote = 1;
    c.lastVoteTime = GetAdjustedTime() + 100;
    for (const CMasternode& mn : {a, b, c})
        ASSERT_TRUE(mnodemanMain.Add(mn));

    const struct {
        const char* params;
        const char* reply;
    } counts[] = {
        {"[\"count\"]", "3"},           {"[\"count\", \"enabled\"]", "1"}, {"[\"count\", \"both\"]", "\"1 / 3\""},
        {"[\"count\", \"ENABLED\"]", "3"}, {"[\"count\", 5]", "3"},
    };
    for (const auto& c : counts)
        EXPECT_EQ(Text(Call("masternode", c.params)), c.reply) << c.params;
    EXPECT_EQ(Try("masternode", "[\"count\", \"a\", \"b\"]"), "-1 too many parameters\n");

    const std::string kA = Key(a), kB = Key(b), kC = Key(c);
    const std::string rewardA = CtavrincoinAddress(TestKeyDestination(2)).ToString();
    const struct {
        std::string params;
        std::vector<std::string> keys;
    } filters[] = {
        {"[]", {kA, kB, kC}},
        {"[\"status\", \"ENABLED\"]", {kA, kB, kC}},
        {"[\"status\", \"ABLED\"]", {kA, kB, kC}},
        {"[\"status\", \"EXPIRED\"]", {}},
        {"[\"status\", \"\"]", {kA, kB, kC}},
        {"[\"protocol\", \"60010\"]", {kA, kB}},
        {"[\"protocol\", \"6001\"]", {}},
        {"[\"votes\", \"NAY\"]", {kB}},
        {"[\"votes\", \"ABSTAIN\", \"ignored\"]", {kA, kB, kC}},
        {"[\"addr\", \"203.0.113.1\"]", {}},
        {"[\"lastseen\", \"-1\"]", {kA}},
        {"[\"reward\", \"" + rewardA.substr(3, 10) + "\"]", {kA, kB}},
        {"[\"activeseconds\", \"" + kC.substr(0, 64) + "\"]", {kC}},
    };
    for (const auto& f : filters) {
        const Object listed = Call("masternodelist", f.params).get_obj();
        EXPECT_EQ(Names(listed), f.keys) << f.params;
    }

    EXPECT_EQ(Text(Call("masternodelist", "[\"votes\"]")),
              "{\"" + kA + "\":\"ABSTAIN\",\"" + kB + "\":\"NAY\",\"" + kC + "\":\"YAY\"}");
    EXPECT_EQ(Text(Call("masternodelist", "[\"reward\"]")),
              "{\"" + kA + "\":\"" + rewardA + ":30\",\"" + kB + "\":\"\",\"" + kC + "\":\"\"}");
    EXPECT_EQ(Text(Call("masternodelist", "[\"activeseconds\"]")),
              "{\"" + kA + "\":100,\"" + kB + "\":200,\"" + kC + "\":300}");
    const Object full = Call("masternodelist", "[\"full\", \"" + kB + "\"]").get_obj();
    ASSERT_EQ(full.size(), 1u);
    EXPECT_EQ(full[0].value_.get_str(),
              strprintf("   ENABLED 60010 %s 203.0.113.2:31953 %d      200 %d",
                        CtavrincoinAddress(b.pubkey.GetID()).ToString().c_str(), (int)b.lastSeen, (int)b.lastPaid));
    EXPECT_EQ(Text(Call("masternode", "[\"list\", \"full\", \"" + kB + "\"]")), Text(full));
    EXPECT_EQ(Text(Call("masternode", "[\"list\"]")), Text(Call("masternodelist")));

    // Ranks of the enabled ones, best first, numbered from 1.
    const Object ranks = Call("masternodelist", "[\"rank\"]").get_obj();
    ASSERT_EQ(ranks.size(), 2u);
    EXPECT_EQ(std::set<std::string>({ranks[0].name_, ranks[1].name_}), std::set<std::string>({kA, kC}));
    EXPECT_EQ(ranks[0].value_.get_int(), 1);
    EXPECT_EQ(ranks[1].value_.get_int(), 2);
    EXPECT_EQ(mnodemanMain.GetMasternodeRank(ranks[0].name_ == kA ? a.vin : c.vin, GetChainHeight(), 0), 1);

    const Object current = Call("masternode", "[\"current\"]").get_obj();
    EXPECT_EQ(Names(current),
              (std::vector<std::string>{"IP:port", "protocol", "vin", "pubkey", "lastseen", "activeseconds"}));
    EXPECT_EQ(Text(getpoolinfo(Array(), false)), "{\"current_masternode\":\"" + current[0].value_.get_str() +
                                                  "\",\"state\":" + std::to_string(fogWeavePoolMain.nState) +
                                                  ",\"entries\":0,\"entries_accepted\":0}");
}

// Times a record read from mncache.dat may carry: the durations shown are
// held at the ends of the range rather than overflowing.
TEST_F(MasternodeCommandsTest, ExtremeTimesOfARecord)
{
    const int64_t nMin = std::numeric_limits<int64_t>::min(), nMax = std::numeric_limits<int64_t>::max();
    CMasternode mn = Record(1, 60010, "203.0.113.1:31953");
    mn.lastSeen = nMax;
    mn.sigTime = nMin;
    mn.nVote = 1;
    mn.lastVoteTime = nMin;
    ASSERT_TRUE(mnodemanMain.Add(mn));
    const std::string k = Key(mn);
    EXPECT_EQ(Text(Call("masternodelist", "[\"activeseconds\"]")), "{\"" + k + "\":" + std::to_string(nMax) + "}");
    EXPECT_EQ(Text(Call("masternodelist", "[\"votes\"]")), "{\"" + k + "\":\"ABSTAIN\"}");
    const std::string strFull = Call("masternodelist", "[\"full\"]").get_obj()[0].value_.get_str();
    EXPECT_NE(strFull.find(" " + std::to_string(nMax) + " " + std::to_string(nMax) + " "), std::string::npos) << strFull;
    const Object current = Call("masternode", "[\"current\"]").get_obj();
    ASSERT_EQ(current.size(), 6u);
    EXPECT_EQ(current[5].value_.get_int64(), nMax);
}

TEST_F(MasternodeCommandsTest, InformationForms)
{
    EXPECT_EQ(Text(Call("masternode", "[\"enforce\"]")), "4085657524");

    const Object winners = Call("masternode", "[\"winners\"]").get_obj();
    ASSERT_EQ(winners.size(), 30u);
    for (int i = 0; i < 30; i++) {
        EXPECT_EQ(winners[i].name_, std::to_string(GetChainHeight() - 10 + i));
        EXPECT_EQ(winners[i].value_.get_str(), "");
    }
    EXPECT_EQ(Try("masternode", "[\"winners\", 3]"), TYPE_ERROR);

    std::set<std::string> keys;
    for (int i = 0; i < 3; i++) {
        const std::string strKey = Call("masternode", "[\"genkey\"]").get_str();
        CtavrincoinSecret secret;
        ASSERT_TRUE(secret.SetString(strKey)) << strKey;
        EXPECT_FALSE(secret.GetKey().IsCompressed());
        keys.insert(strKey);
    }
    EXPECT_EQ(keys.size(), 3u);

    const Object status = Call("masternode", "[\"status\"]").get_obj();
    EXPECT_EQ(Names(status),
              (std::vector<std::string>{"vin", "service", "status", "pubKeyMasternode", "notCapableReason"}));
    EXPECT_EQ(status[3].value_.get_str(), CtavrincoinAddress(CPubKey().GetID()).ToString());
    EXPECT_EQ(status[0].value_.get_str(), CTxIn().ToString());

    EXPECT_EQ(Text(Call("masternode", "[\"outputs\"]")), "{}");
    EXPECT_EQ(Call("masternode", "[\"debug\"]").get_str(),
              "Missing masternode input, please look at the documentation for instructions on masternode creation");
    for (const char* params : {"[\"connect\"]", "[\"connect\", \"127.0.0.1:1\", \"127.0.0.1:2\"]"})
        EXPECT_EQ(Try("masternode", params), "-1 Masternode address required\n") << params;

    for (const char* params : {"[\"vote\"]", "[\"vote-many\", \"yay\", \"nay\"]"})
        EXPECT_EQ(Try("masternode", params), "-1 You can only vote 'yay' or 'nay'") << params;
    for (const char* params : {"[\"vote\", \"maybe\"]", "[\"vote-many\", \"YAY\"]"})
        EXPECT_EQ(Call("masternode", params).get_str(), "You can only vote 'yay' or 'nay'") << params;
    EXPECT_EQ(Call("masternode", "[\"vote\", \"yay\"]").get_str(), " Error upon calling SetKey");
    // An entry whose masternode is not listed fails, as every other entry here.
    masternodeConfig.add("unlisted", "127.0.0.1:3", Call("masternode", "[\"genkey\"]").get_str(),
                         uint256(78).ToString(), "0", "", "");
    EXPECT_EQ(Call("masternode", "[\"vote-many\", \"nay\"]").get_str(),
              strprintf("Voted successfully 0 time(s) and failed %d time(s).",
                        (int)masternodeConfig.getEntries().size()));
}

TEST_F(MasternodeCommandsTest, MixingCommandForms)
{
    const std::string U1 = "-1 fogweave <tavrinaddress> <amount>\ntavrinaddress, reset, or auto "
                           "(AutoDenominate)<amount> is a real and is rounded to the nearest 0.00000001";
    const std::string U2 = "-1 fogweave <tavrinaddress> <amount>\ntavrinaddress, denominate, or auto "
                           "(AutoDenominate)<amount> is type \"real\" and will be rounded to the nearest 0.1";
    const std::string strAddress = KeyAddress(3);
    EXPECT_EQ(Try("fogweave"), U1);
    EXPECT_EQ(RPCOutcome([] { fogweave(ReadJSON("[\"reset\"]").get_array(), true); }), U1);
    EXPECT_EQ(Call("fogweave", "[\"reset\"]").get_str(), "successfully reset fogweave");
    const struct {
        std::string params;
        std::string outcome;
    } cases[] = {
        {"[\"" + strAddress + "\"]", U2},
        {"[\"" + strAddress + "\", 1, 2]", U2},
        {"[\"denominate\"]", U2},
        {"[\"nonsense\", 1]", "-5 Invalid tavrin address"},
        {"[\"" + strAddress + "\", 0]", "-3 Invalid amount"},
        {"[\"" + strAddress + "\", -1]", "-3 Invalid amount"},
        {"[\"" + strAddress + "\", 100000000]", "-6 Insufficient funds"},
        {"[5]", TYPE_ERROR},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Try("fogweave", c.params), c.outcome) << c.params;
    // Mixing is off here: the step refuses, and the reply says so with the
    // pool's status.
    const std::string strAuto = Call("fogweave", "[\"auto\"]").get_str();
    EXPECT_EQ(strAuto.rfind("DoAutomaticDenominating failed: ", 0), 0u) << strAuto;
    fMasterNode = true;
    EXPECT_EQ(Call("fogweave", "[\"auto\"]").get_str(), "FogWeave is not supported from masternodes");

    EXPECT_EQ(RPCOutcome([] { getpoolinfo(Array(), true); }),
              "-1 getpoolinfo\nReturns an object containing anonymous pool-related information.");
    EXPECT_EQ(RPCOutcome([] { getpoolinfo(ReadJSON("[1]").get_array(), false); }),
              "-1 getpoolinfo\nReturns an object containing anonymous pool-related information.");
    EXPECT_EQ(Text(getpoolinfo(Array(), false)), "{\"current_masternode\":\"\",\"state\":" +
                                                     std::to_string(fogWeavePoolMain.nState) +
                                                     ",\"entries\":0,\"entries_accepted\":0}");

    Encrypt();
    for (const char* params : {"[\"reset\"]", "[\"auto\"]", "[\"nonsense\", 1]"})
        EXPECT_EQ(Try("fogweave", params), "-13 Error: Please enter the wallet passphrase with walletpassphrase first.")
            << params;
    EXPECT_EQ(Try("fogweave"), U1 + "\nrequires wallet passphrase to be set with walletpassphrase first");
}
