// Network alerts: the signed notice and its wire form, acceptance with
// cancelling and expiry, relay, the "alert" command and the alerts a new peer
// is offered, the notify command, and the warnings they give.

#include "alert.h"
#include "hash.h"
#include "key.h"
#include "main.h"
#include "net.h"
#include "ui_interface.h"
#include "util.h"
#include "utilstrencodings.h"
#include "utiltime.h"
#include "version.h"
#include "warnings.h"

#include "test/lib/chain/testparams.h"
#include "test/lib/childprocess.h"
#include "test/lib/ecc_fixture.h"
#include "test/lib/testutil.h"
#include "test/node/node_fixture.h"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

// Builds alerts field by field, signs them with the test network's key or a stranger's, and checks
// what the node then stores, logs, announces, relays and shows. An alert starts as unsigned
// content, Sign turns it into payload and signature, and it reaches the node either directly
// through ProcessAlert or as bytes from a peer through DeliverMessage. The tests share the
// process-wide mapAlerts, mapArgs and mock clock, so the base fixture empties the map and pins the
// clock at NOW before a test begins. Times are written relative to NOW, and a test that needs an
// alert to run out moves the clock instead of sleeping.
const int64_t NOW = 1700000000;
const char* const MY_SUBVER = "/Tavrin:1.0.0.1/";

// An alert in effect for a day that applies to every version and agent.
CUnsignedAlert BasicAlert(int nID, const std::string& strStatusBar = "Upgrade now", int nPriority = 100)
{
    CUnsignedAlert alert;
    // The relay time ends 23 hours before the expiry, so a test can close one without touching the
    // other.
    alert.nRelayUntil = NOW + 60 * 60;
    alert.nExpiration = NOW + 24 * 60 * 60;
    alert.nID = nID;
    alert.nMinVer = 0;
    // Tests that expect an alert to apply to this node need PROTOCOL_VERSION to stay within 0 to
    // 999999.
    alert.nMaxVer = 999999;
    alert.nPriority = nPriority;
    alert.strStatusBar = strStatusBar;
    return alert;
}

// Serialises the content, then signs the hash of those exact bytes. The returned alert carries
// only payload and signature; its own fields such as nID stay unset until CheckSignature or
// ProcessAlert has read the payload. Call one of them before reading or changing a field. The key
// is a parameter so that a test can sign with one the node does not accept.
CAlert Sign(const CUnsignedAlert& content, const CKey& key)
{
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << content;
    CAlert alert;
    alert.vchPayload.assign(ss.begin(), ss.end());
    EXPECT_TRUE(key.Sign(Hash(alert.vchPayload.begin(), alert.vchPayload.end()), alert.vchSignature));
    return alert;
}

std::string Wire(const CAlert& alert)
{
    return MessagePayload(alert);
}

// Makes one shell word of any text by wrapping it in single quotes. A quote inside closes the
// word, adds an escaped quote and opens it again: it's becomes 'it'\''s'. Paths go through here
// because the data directory's name is not under the test's control.
std::string ShellQuote(const std::string& str)
{
    std::string strResult = "'";
    for (char c : str)
        strResult += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return strResult + "'";
}

// The test-only network, its alert key and a stranger's, a fixed clock, an
// empty alert map, the node signals, and every NotifyAlertChanged recorded.
class AlertTest : public WithECC<TestDataDirFixture>
{
protected:
    // Declared first, so the network is selected before the later members are built and is
    // released after them.
    ScopedNetwork network{CBaseChainParams::UNITTEST};
    ScopedNodeSignals signals;
    CKey keyAlert;
    CKey keyOther;
    std::vector<std::pair<uint256, ChangeType> > vNotified;
    // The connected handler writes to vNotified through this. Members are destroyed in reverse
    // order, so the connection, declared after the vector, is cut while the vector still exists.
    // Keep that order.
    boost::signals2::scoped_connection notifyConnection;

    void SetUp() override
    {
        const std::vector<unsigned char> vchSecret = ParseHex(TEST_ONLY_ALERT_SECRET_HEX);
        keyAlert.Set(vchSecret.begin(), vchSecret.end(), false);
        // Checks that the secret belongs to the key the selected network accepts. Were they to
        // differ, the tests that expect a refusal would pass for the wrong reason.
        ASSERT_EQ(HexStr(keyAlert.GetPubKey()), HexStr(Params().AlertKey()));
        ASSERT_TRUE(keyOther.MakeNewKey(false));
        SetMockTime(NOW);
        // The map is global and may hold alerts from an earlier test in the same process. A
        // leftover with a high nCancel could refuse the alerts signed here.
        ClearAlerts();
        notifyConnection = uiInterface.NotifyAlertChanged.connect(
            [this](const uint256& hash, ChangeType status) { vNotified.push_back(std::make_pair(hash, status)); });
    }

    void TearDown() override { ClearAlerts(); }

    // Empties the map directly, so no CT_DELETED is announced and vNotified is left as it was.
    static void ClearAlerts()
    {
        LOCK(cs_mapAlerts);
        mapAlerts.clear();
    }

    static size_t StoredCount()
    {
        LOCK(cs_mapAlerts);
        return mapAlerts.size();
    }

    // Looks up by the hash of the payload, which leaves the signature out. Two alerts signed
    // separately from the same content therefore count as the same one. A hash that is not in the
    // map yields a null alert.
    static bool IsStored(const CAlert& alert) { return !CAlert::getAlertByHash(alert.GetHash()).IsNull(); }

    CAlert Signed(const CUnsignedAlert& content) { return Sign(content, keyAlert); }
};

TEST_F(AlertTest, WireFormAndText)
{
    CUnsignedAlert content = BasicAlert(7, "Go");
    content.nVersion = 1;
    // Every byte of the two times is different, so a swapped byte order or a mix-up of the two
    // fields shows in the hex.
    content.nRelayUntil = 0x0102030405060708LL;
    content.nExpiration = 0x1112131415161718LL;
    content.nCancel = 3;
    // Given out of order on purpose: the set sorts them, and the wire form must list 4 before 9.
    content.setCancel = {9, 4};
    content.nMinVer = 60000;
    content.nMaxVer = 60010;
    content.setSubVer = {"/b/", "/a/"};
    content.nPriority = -2;
    content.strComment = "c";
    // Written last on the wire, as 027879, but absent from the ToString text expected below.
    content.strExtra = "xy";
    // Built field by field from the layout: little-endian integers, sets in
    // order with a count, texts with a length.
    const std::string strExpected = "01000000"
                                    "0807060504030201"
                                    "1817161514131211"
                                    "07000000"
                                    "03000000"
                                    "02" "04000000" "09000000"
                                    "60ea0000"
                                    "6aea0000"
                                    "02" "032f612f" "032f622f"
                                    "feffffff"
                                    "0163"
                                    "02476f"
                                    "027879";
    const CAlert alert = Signed(content);
    EXPECT_EQ(HexStr(alert.vchPayload), strExpected);
    EXPECT_EQ(alert.GetHash(), Hash(alert.vchPayload.begin(), alert.vchPayload.end()));

    // The message: payload and signature, each with its length.
    const std::string strWire = Wire(alert);
    // The payload is 66 bytes: 20 for version and times, 8 for nID and nCancel, 9 for setCancel, 8
    // for the version range, 9 for setSubVer, 4 for the priority and 2 + 3 + 3 for the texts. 66
    // is 0x42, and a length below 253 takes a single byte.
    EXPECT_EQ(HexStr(strWire.substr(0, 1 + alert.vchPayload.size())), "42" + strExpected);
    // The signature's length is also one byte and sits right after the payload, at index 67. The
    // cast keeps a plain char from being compared as a signed number.
    EXPECT_EQ((unsigned char)strWire[1 + alert.vchPayload.size()], alert.vchSignature.size());

    CAlert received = ReadPayload<CAlert>(strWire);
    EXPECT_TRUE(received.IsNull()) << "nothing is read from the payload before the signature is checked";
    ASSERT_TRUE(received.CheckSignature());
    EXPECT_EQ(received.nID, 7);
    EXPECT_EQ(received.ToString(), "CAlert(\n"
                                   "    nVersion     = 1\n"
                                   "    nRelayUntil  = 72623859790382856\n"
                                   "    nExpiration  = 1230066625199609624\n"
                                   "    nID          = 7\n"
                                   "    nCancel      = 3\n"
                                   "    setCancel    = 4 9 \n"
                                   "    nMinVer      = 60000\n"
                                   "    nMaxVer      = 60010\n"
                                   "    setSubVer    = \"/a/\" \"/b/\" \n"
                                   "    nPriority    = -2\n"
                                   "    strComment   = \"c\"\n"
                                   "    strStatusBar = \"Go\"\n"
                                   ")\n");

    // A payload that does not parse throws once the signature is good.
    CAlert truncated;
    // Twenty bytes hold nVersion (4), nRelayUntil (8) and nExpiration (8), so reading runs out of
    // data at nID. The shortened payload gets a signature of its own, because otherwise the check
    // would fail before any parsing.
    truncated.vchPayload.assign(alert.vchPayload.begin(), alert.vchPayload.begin() + 20);
    ASSERT_TRUE(keyAlert.Sign(Hash(truncated.vchPayload.begin(), truncated.vchPayload.end()), truncated.vchSignature));
    EXPECT_THROW(truncated.CheckSignature(), std::ios_base::failure);
}

TEST_F(AlertTest, SignedByOpenSSL)
{
    // openssl signs the double SHA-256 of the payload with the stored key
    // file, on its own: the key file and the test set's key agree, and the
    // signature form is the one the functional tests use.
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << BasicAlert(11, "from openssl");
    CAlert alert;
    alert.vchPayload.assign(ss.begin(), ss.end());
    const uint256 hash = Hash(alert.vchPayload.begin(), alert.vchPayload.end());
    const boost::filesystem::path pathHash = DataDir() / "hash.bin";
    // The file holds the 32 raw digest bytes, not hex: pkeyutl signs its input as it stands and
    // does not hash it first.
    ASSERT_TRUE(WriteFileContent(pathHash, std::string(hash.begin(), hash.end())));
    std::string strSignature;
    ASSERT_EQ(RunProgram({"openssl", "pkeyutl", "-sign", "-inkey",
                          std::string(TAVRIN_TEST_SOURCE_DIR) + "/data/alert_test_key.pem", "-in", pathHash.string()},
                         &strSignature),
              0);
    // The signature is binary and may contain zero bytes, so it is copied by iterators rather than
    // as a C string.
    alert.vchSignature.assign(strSignature.begin(), strSignature.end());
    EXPECT_TRUE(alert.ProcessAlert(false));
    EXPECT_EQ(CAlert::getAlertByHash(hash).strStatusBar, "from openssl");
}

TEST_F(AlertTest, AppliesTo)
{
    CUnsignedAlert content = BasicAlert(1);
    content.nMinVer = 60000;
    content.nMaxVer = 60010;
    CAlert alert = Signed(content);
    // Fills in the fields that AppliesTo reads. The loop then changes setSubVer on the object
    // alone; the payload and its signature stay as signed, so this alert must not be checked
    // again.
    ASSERT_TRUE(alert.CheckSignature());
    struct Case {
        const char* name;
        int nVersion;
        std::string strSubVer;
        std::set<std::string> setSubVer;
        int64_t nTime;
        bool fApplies;
    };
    // Both ends of the version range count as inside, and an empty agent set matches any agent.
    // The expiry itself is outside: with nExpiration at NOW + 86400 the alert applies at NOW +
    // 86399 and no longer at NOW + 86400.
    const Case cases[] = {
        {"lower end", 60000, "/x/", {}, NOW, true},
        {"upper end", 60010, "/x/", {}, NOW, true},
        {"below", 59999, "/x/", {}, NOW, false},
        {"above", 60011, "/x/", {}, NOW, false},
        {"listed agent", 60010, "/x/", {"/y/", "/x/"}, NOW, true},
        {"other agent", 60010, "/z/", {"/y/", "/x/"}, NOW, false},
        {"last second", 60010, "/x/", {}, NOW + 24 * 60 * 60 - 1, true},
        {"expired", 60010, "/x/", {}, NOW + 24 * 60 * 60, false},
    };
    for (const Case& c : cases) {
        alert.setSubVer = c.setSubVer;
        SetMockTime(c.nTime);
        EXPECT_EQ(alert.AppliesTo(c.nVersion, c.strSubVer), c.fApplies) << c.name;
    }
    // The last case left the clock at the expiry, where the alert applies to nobody.
    SetMockTime(NOW);
    // MY_SUBVER has to equal the agent string the node gives itself, so a change of the client's
    // name or version must be made in that constant too.
    alert.setSubVer = {MY_SUBVER};
    EXPECT_TRUE(alert.AppliesToMe());
    alert.setSubVer = {"/Other:1.0/"};
    EXPECT_FALSE(alert.AppliesToMe());
}

TEST_F(AlertTest, RefusedAlerts)
{
    RunWithDebugCategories([&] {
        CUnsignedAlert expired = BasicAlert(1);
        expired.nExpiration = NOW - 1;
        CUnsignedAlert expiresNow = BasicAlert(2);
        expiresNow.nExpiration = NOW;

        struct Case {
            const char* name;
            CAlert alert;
            // Null where the refusal is not tied to a particular log line.
            const char* pszLogged;
        };
        const Case cases[] = {
            {"another key", Sign(BasicAlert(3), keyOther),
             "ERROR: CAlert::CheckSignature() : verify signature failed\n"},
            {"expired", Signed(expired), nullptr},
            {"expiring now", Signed(expiresNow), nullptr},
        };
        for (const Case& c : cases) {
            // The cases are const, while ProcessAlert fills in the alert it is called on, so it
            // needs a copy.
            CAlert alert = c.alert;
            const DebugLogMark mark;
            EXPECT_FALSE(alert.ProcessAlert(false)) << c.name;
            if (c.pszLogged)
                EXPECT_NE(mark.Since().find(c.pszLogged), std::string::npos) << c.name << ": " << mark.Since();
            EXPECT_EQ(mark.Since().find("accepted alert"), std::string::npos) << c.name;
        }
        EXPECT_EQ(StoredCount(), 0u);
        EXPECT_TRUE(vNotified.empty());
    });
}

// The highest nID, 2147483647, is reserved for one fixed notice. An alert with that nID is refused
// if any of the fields varied below differs from it, even when the signature is good. The relay
// time is free: NOW + 60 is accepted.
TEST_F(AlertTest, KeyCompromiseNotice)
{
    CUnsignedAlert notice;
    notice.nRelayUntil = NOW + 60;
    notice.nExpiration = 2147483647;
    notice.nID = 2147483647;
    notice.nCancel = 2147483646;
    notice.nMinVer = 0;
    notice.nMaxVer = 2147483647;
    notice.nPriority = 2147483647;
    notice.strStatusBar = "URGENT: Alert key compromised, upgrade required";

    struct Case {
        const char* name;
        // A plain function pointer takes only lambdas without captures. MY_SUBVER can be used in
        // one because it is not a local variable.
        void (*mutate)(CUnsignedAlert&);
    };
    const Case cases[] = {
        {"expiration", [](CUnsignedAlert& a) { a.nExpiration = 2147483646; }},
        {"cancel", [](CUnsignedAlert& a) { a.nCancel = 2147483645; }},
        {"min version", [](CUnsignedAlert& a) { a.nMinVer = 1; }},
        {"max version", [](CUnsignedAlert& a) { a.nMaxVer = 2147483646; }},
        {"agents", [](CUnsignedAlert& a) { a.setSubVer.insert(MY_SUBVER); }},
        {"priority", [](CUnsignedAlert& a) { a.nPriority = 2147483646; }},
        {"an extra blank", [](CUnsignedAlert& a) { a.strStatusBar += " "; }},
    };
    for (const Case& c : cases) {
        // Starts from the unchanged notice each time, so a refusal can only come from the one
        // field the case alters.
        CUnsignedAlert content = notice;
        c.mutate(content);
        CAlert alert = Signed(content);
        EXPECT_FALSE(alert.ProcessAlert(false)) << c.name;
    }
    EXPECT_EQ(StoredCount(), 0u);

    // The exact notice is taken, cancels every other alert and stays.
    CAlert other = Signed(BasicAlert(2147483646));
    ASSERT_TRUE(other.ProcessAlert(false));
    CAlert alert = Signed(notice);
    EXPECT_TRUE(alert.ProcessAlert(false));
    EXPECT_FALSE(IsStored(other));
    EXPECT_TRUE(IsStored(alert));
    EXPECT_EQ(GetWarnings("rpc"), "URGENT: Alert key compromised, upgrade required");
}

TEST_F(AlertTest, CancelExpireAndReplay)
{
    RunWithDebugCategories([&] {
        CAlert alertA = Signed(BasicAlert(5, "A"));
        CUnsignedAlert contentB = BasicAlert(6, "B");
        // Cancels the alerts numbered up to and including 5. B has nID 6, so it does not cancel
        // itself.
        contentB.nCancel = 5;
        CAlert alertB = Signed(contentB);

        ASSERT_TRUE(alertA.ProcessAlert(false));
        ASSERT_EQ(vNotified.size(), 1u);
        EXPECT_EQ(vNotified[0], std::make_pair(alertA.GetHash(), CT_NEW));

        DebugLogMark mark;
        ASSERT_TRUE(alertB.ProcessAlert(false));
        EXPECT_NE(mark.Since().find("cancelling alert 5\n"), std::string::npos) << mark.Since();
        EXPECT_NE(mark.Since().find("accepted alert 6, AppliesToMe()=1\n"), std::string::npos) << mark.Since();
        // Two more announcements come from the one call: first A's removal, then B's arrival. The
        // indexes below fix that order.
        ASSERT_EQ(vNotified.size(), 3u);
        EXPECT_EQ(vNotified[1], std::make_pair(alertA.GetHash(), CT_DELETED));
        EXPECT_EQ(vNotified[2], std::make_pair(alertB.GetHash(), CT_NEW));
        EXPECT_FALSE(IsStored(alertA));
        EXPECT_TRUE(IsStored(alertB));

        // A again: refused, B names itself.
        mark = DebugLogMark();
        // Signed afresh from the same content, so it has A's hash, and the IsStored check on
        // alertA below covers it as well.
        CAlert alertAgain = Signed(BasicAlert(5, "A"));
        EXPECT_FALSE(alertAgain.ProcessAlert(false));
        EXPECT_NE(mark.Since().find("alert already cancelled by 6\n"), std::string::npos) << mark.Since();
        EXPECT_FALSE(IsStored(alertA));

        // The same B once more: accepted, stored once, announced once.
        CAlert replay = Signed(contentB);
        // Signing again need not give the same signature bytes, so B's are copied to make the
        // replay identical to it.
        replay.vchSignature = alertB.vchSignature;
        EXPECT_TRUE(replay.ProcessAlert(false));
        EXPECT_EQ(StoredCount(), 1u);
        EXPECT_EQ(vNotified.size(), 3u);

        // An alert listed in setCancel goes too; one past its expiry is
        // dropped when the next alert is accepted.
        CUnsignedAlert contentShort = BasicAlert(20, "short");
        // Alerts 20 and 30 lie above B's nCancel of 5. With a number of 5 or less they would be
        // refused here instead of being stored.
        contentShort.nExpiration = NOW + 10;
        CAlert alertShort = Signed(contentShort);
        ASSERT_TRUE(alertShort.ProcessAlert(false));
        CAlert alertListed = Signed(BasicAlert(30, "listed"));
        ASSERT_TRUE(alertListed.ProcessAlert(false));
        // Exactly the short alert's expiry, which already counts as expired. The others still have
        // almost a day left.
        SetMockTime(NOW + 10);
        CUnsignedAlert contentC = BasicAlert(40, "C");
        contentC.setCancel = {30};
        CAlert alertC = Signed(contentC);
        mark = DebugLogMark();
        ASSERT_TRUE(alertC.ProcessAlert(false));
        EXPECT_NE(mark.Since().find("expiring alert 20\n"), std::string::npos) << mark.Since();
        EXPECT_NE(mark.Since().find("cancelling alert 30\n"), std::string::npos) << mark.Since();
        EXPECT_FALSE(IsStored(alertShort));
        EXPECT_FALSE(IsStored(alertListed));
        EXPECT_TRUE(IsStored(alertB));
        EXPECT_TRUE(IsStored(alertC));
    });
}

TEST_F(AlertTest, AlertForAnotherAgentIsStoredNotShown)
{
    CUnsignedAlert content = BasicAlert(8, "Not for us", 5000);
    content.setSubVer = {"/Other:2.0/"};
    CAlert alert = Signed(content);
    const boost::filesystem::path pathOut = DataDir() / "notified.txt";
    // The file would appear if the command ran. With false passed to ProcessAlert the command
    // would have ended before the return, so its absence can be checked at once, without waiting.
    mapArgs["-alertnotify"] = "echo %s >> " + ShellQuote(pathOut.string());
    EXPECT_TRUE(alert.ProcessAlert(false));
    EXPECT_TRUE(IsStored(alert));
    EXPECT_TRUE(vNotified.empty());
    EXPECT_FALSE(boost::filesystem::exists(pathOut));
    EXPECT_EQ(GetWarnings("statusbar"), "");
    // mapArgs outlives the test; left in place, the command would run for alerts in later tests.
    mapArgs.erase("-alertnotify");
}

TEST_F(AlertTest, NotifyCommand)
{
    struct Case {
        const char* name;
        std::string strTemplate; // %p: the output file, quoted
        std::string strStatusBar;
        bool fNewThread;
        std::string strWritten;
    };
    // The command gets the text as the argument $1 and each %s becomes "$1" with its quotes, so
    // the shell never parses the text as commands. In single quotes the placeholder prints
    // literally as "$1"; in double quotes the added pair closes them, and $1 expands unquoted but
    // still only as words. The first case shows characters being dropped beforehand: the
    // apostrophe and the exclamation mark go, the semicolon stays.
    const Case cases[] = {
        {"documented form", "echo %s >> %p", "It's late; upgrade!", false, "Its late; upgrade\n"},
        {"quoted %s", "echo '%s' >> %p", "x; touch pwned", false, "\"$1\"\n"},
        {"double-quoted %s", "echo \"%s\" >> %p", "x; touch pwned", false, "x; touch pwned\n"},
        {"twice", "echo %s %s >> %p", "a b", false, "a b a b\n"},
        {"on its own thread", "echo %s >> %p", "threaded", true, "threaded\n"},
    };
    int nID = 100;
    for (const Case& c : cases) {
        // A file for each case, since the commands append. A second run would add a second line,
        // which is what the replay check at the end of the loop looks for.
        const boost::filesystem::path pathOut = DataDir() / strprintf("out%d.txt", nID);
        std::string strCommand = c.strTemplate;
        // Replaces the first %p only. A template without one would make replace throw, as find
        // then returns npos.
        strCommand.replace(strCommand.find("%p"), 2, ShellQuote(pathOut.string()));
        mapArgs["-alertnotify"] = strCommand;
        // The commands run in the data directory's place, so a stray
        // "touch pwned" would land where the test looks.
        const boost::filesystem::path cwd = boost::filesystem::current_path();
        boost::filesystem::current_path(DataDir());
        // The number goes up after use, giving 100 to 104, so no case is taken for a repeat of an
        // earlier alert.
        CAlert alert = Signed(BasicAlert(nID++, c.strStatusBar));
        EXPECT_TRUE(alert.ProcessAlert(c.fNewThread)) << c.name;
        // Polls for up to 500 times 10 ms, five seconds, and only for the threaded case. The
        // working directory belongs to the whole process, so it is put back only after this wait.
        for (int i = 0; c.fNewThread && i < 500 && ReadFileContent(pathOut) != c.strWritten; i++)
            MilliSleep(10);
        boost::filesystem::current_path(cwd);
        EXPECT_EQ(ReadFileContent(pathOut), c.strWritten) << c.name;
        EXPECT_FALSE(boost::filesystem::exists(DataDir() / "pwned")) << c.name;

        // The same alert again runs nothing: handled on this thread, a
        // command would have ended before the call returned.
        CAlert replay = alert;
        EXPECT_TRUE(replay.ProcessAlert(false)) << c.name;
        EXPECT_EQ(ReadFileContent(pathOut), c.strWritten) << c.name;
    }
    mapArgs.erase("-alertnotify");

    EXPECT_EQ(AlertNotifyCommand("run %s and %s%s"), "run \"$1\" and \"$1\"\"$1\"");
    EXPECT_EQ(AlertNotifyCommand("no placeholder"), "no placeholder");

    // A failing command is logged and changes nothing else.
    const DebugLogMark mark;
    RunShellCommandWithArgument("exit 3", "x");
    // system returns a wait status with the exit code in its second byte: 3 times 256 is 768.
    EXPECT_NE(mark.Since().find("runCommand error: system(exit 3) returned 768\n"), std::string::npos)
        << mark.Since();
}

TEST_F(AlertTest, WarningsTakeTheHighestPriority)
{
    struct Case {
        int nID;
        const char* pszText;
        int nPriority;
        bool fForMe;
    };
    // The expected winner is neither the first nor the last one stored, and the alert with the
    // highest number, 9000, is not for this node. Picking by position or by priority alone would
    // give another text.
    const Case cases[] = {
        {1, "low", 10, true},
        {2, "high", 3000, true},
        {3, "not ours", 9000, false},
        {4, "middle", 500, true},
    };
    EXPECT_EQ(GetWarnings("statusbar"), "");
    for (const Case& c : cases) {
        CUnsignedAlert content = BasicAlert(c.nID, c.pszText, c.nPriority);
        if (!c.fForMe)
            content.nMinVer = PROTOCOL_VERSION + 1;
        CAlert alert = Signed(content);
        ASSERT_TRUE(alert.ProcessAlert(false));
    }
    EXPECT_EQ(GetWarnings("statusbar"), "high");
    EXPECT_EQ(GetWarnings("rpc"), "high");
    // Once it has expired it no longer counts, though it stays stored.
    SetMockTime(NOW + 24 * 60 * 60);
    EXPECT_EQ(GetWarnings("statusbar"), "");
    // Expired alerts leave the map when another one is accepted, and none has been since the clock
    // moved.
    EXPECT_EQ(StoredCount(), 4u);
}

// Peers on socket pairs, listed in vNodes, their handshakes done.
class AlertPeers : public AlertTest
{
protected:
    TestPeer sender{"10.1.1.1:1"};
    TestPeer other{"10.2.2.2:2"};
    TestPeer foreign{"10.3.3.3:3"};
    // Listed like the others but without a handshake, so the node does not know its version yet.
    TestPeer early{"10.4.4.4:4"};

    void SetUp() override
    {
        // The base set-up comes first: it pins the clock and empties the alert map before any
        // handshake runs.
        AlertTest::SetUp();
        for (TestPeer* peer : {&sender, &other, &foreign}) {
            peer->List();
            peer->CompleteHandshake();
        }
        foreign->SetSubVer("/Other:2.0/");
        other->SetSubVer(MY_SUBVER);
        early.List();
    }

    static int Score(const TestPeer& peer)
    {
        CNodeStateStats stats;
        EXPECT_TRUE(GetNodeStateStats(peer->GetId(), stats));
        return stats.nMisbehaviourScore;
    }

    // Counts the alerts received since the last read. Reading uses the messages up, so a second
    // call reports only what has arrived in between, and a test that also needs the payload must
    // take it from Received instead.
    static int CountAlerts(TestPeer& peer)
    {
        int n = 0;
        for (const std::string& strCommand : peer.ReceivedCommands())
            n += strCommand == "alert";
        return n;
    }
};

TEST_F(AlertPeers, AcceptedAlertIsRelayedOnce)
{
    const CAlert alert = Signed(BasicAlert(5));
    DeliverMessage(sender.get(), "alert", Wire(alert));
    EXPECT_TRUE(IsStored(alert));
    EXPECT_EQ(Score(sender), 0);

    // Takes other's messages out, so the count after the repeats starts from nothing for this
    // peer.
    std::vector<TestMessage> vGot = other.Received();
    ASSERT_EQ(vGot.size(), 1u);
    EXPECT_EQ(vGot[0].command, "alert");
    EXPECT_EQ(vGot[0].payload, Wire(alert));
    EXPECT_EQ(CountAlerts(foreign), 1) << "it applies to every agent";
    EXPECT_EQ(CountAlerts(sender), 0) << "the sender knows it";
    EXPECT_EQ(CountAlerts(early), 0) << "no alert before the peer's version";

    // Again from the sender: ignored without a penalty; from another peer:
    // accepted, but no one gets it twice.
    DeliverMessage(sender.get(), "alert", Wire(alert));
    DeliverMessage(other.get(), "alert", Wire(alert));
    EXPECT_EQ(Score(sender), 0);
    EXPECT_EQ(Score(other), 0);
    // The earlier reads emptied these peers, so zero means that the two repeats sent nothing new.
    EXPECT_EQ(CountAlerts(other) + CountAlerts(foreign) + CountAlerts(sender), 0);
    EXPECT_EQ(vNotified.size(), 1u);
}

TEST_F(AlertPeers, RefusedAlertCostsTen)
{
    CUnsignedAlert expired = BasicAlert(2);
    expired.nExpiration = NOW - 1;
    DeliverMessage(sender.get(), "alert", Wire(Sign(BasicAlert(1), keyOther)));
    EXPECT_EQ(Score(sender), 10);
    DeliverMessage(sender.get(), "alert", Wire(Signed(expired)));
    // The score adds up: 10 for the stranger's signature, then 10 for the expired alert, although
    // that one was signed with the right key.
    EXPECT_EQ(Score(sender), 20);
    EXPECT_EQ(StoredCount(), 0u);
    EXPECT_EQ(CountAlerts(other), 0);
}

TEST_F(AlertPeers, AlertForAnotherAgentGoesToThatAgent)
{
    CUnsignedAlert content = BasicAlert(9, "For others");
    content.setSubVer = {"/Other:2.0/"};
    // The relay time is already over, so only a matching agent still earns a peer the alert:
    // foreign gets it and other does not.
    content.nRelayUntil = NOW - 1;
    const CAlert alert = Signed(content);
    DeliverMessage(sender.get(), "alert", Wire(alert));
    EXPECT_TRUE(IsStored(alert));
    EXPECT_TRUE(vNotified.empty());
    EXPECT_EQ(CountAlerts(foreign), 1);
    EXPECT_EQ(CountAlerts(other), 0);

    // The relay was offered once: even once the peer's agent matches it is
    // not offered again.
    other->SetSubVer("/Other:2.0/");
    CAlert stored = CAlert::getAlertByHash(alert.GetHash());
    EXPECT_FALSE(stored.RelayTo(other.get()));
    EXPECT_FALSE(stored.RelayTo(foreign.get()));
    EXPECT_EQ(CountAlerts(other), 0);
}

TEST_F(AlertPeers, NewPeerIsOfferedTheStoredAlerts)
{
    CAlert alertMine = Signed(BasicAlert(1, "mine"));
    ASSERT_TRUE(alertMine.ProcessAlert(false));
    CUnsignedAlert contentExpiring = BasicAlert(2, "soon over");
    contentExpiring.nExpiration = NOW + 5;
    CAlert alertExpiring = Signed(contentExpiring);
    ASSERT_TRUE(alertExpiring.ProcessAlert(false));
    // Exactly the second alert's expiry. Nothing has been accepted since, so it is still in the
    // map and has to be skipped when the offer is made.
    SetMockTime(NOW + 5);

    // The dispatcher answers "version" as for any inbound peer, then offers
    // what is stored and in effect.
    CDataStream ss(SER_NETWORK, INIT_PROTO_VERSION);
    // The casts fix the widths on the wire at 4, 8 and 8 bytes. The message stops after the first
    // address, and the node still answers it.
    ss << (int32_t)PROTOCOL_VERSION << (uint64_t)NODE_NETWORK << (int64_t)(NOW + 5)
       << CAddress(CService("10.9.9.9", 1), NODE_NETWORK);
    DeliverMessage(early.get(), "version", ss.str());
    std::vector<TestMessage> vGot = early.Received();
    std::vector<std::string> vAlerts;
    // The replies to the handshake arrive on the same connection, so only the alert messages are
    // kept.
    for (const TestMessage& msg : vGot)
        if (msg.command == "alert")
            vAlerts.push_back(msg.payload);
    ASSERT_EQ(vAlerts.size(), 1u);
    EXPECT_EQ(vAlerts[0], Wire(alertMine));
}

} // namespace
