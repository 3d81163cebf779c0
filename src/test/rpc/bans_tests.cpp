// The ban-list commands: one run of setban calls over a shared list, with
// banlist.dat read back and the change signal counted after each; the
// dropping of covered connections with and without something retiring them.

#include "rpcbans.h"

#include "jsonwriter.h"
#include "net.h"
#include "netbase.h"
#include "rpcserver.h"
#include "shutdown.h"
#include "ui_interface.h"
#include "util.h"
#include "utiltime.h"

#include "test/lib/jsonutil.h"
#include "test/lib/net/testpeer.h"
#include "test/lib/testutil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

using namespace json_spirit;

namespace {

// The clock is fixed at this second for the run of each test, so the expected ban ends and
// creation times can be written as exact offsets from it.
const int64_t NOW = 1700000000;
// The length a ban gets when setban is given no time, null or 0.
const int64_t DAY = 86400;

std::string Text(const Value& v) { return write_string(v, false); }

// "subnet until reason" of each ban, in order, one line each.
std::string Describe(const banmap_t& bans)
{
    // The order is that of the map, so two equal lists give equal text. The creation time is left
    // out of the comparison.
    std::string s;
    for (const std::pair<const CSubNet, CBanEntry>& item : bans)
        s += item.first.ToString() + " " + std::to_string(item.second.nBannedUntil) + " " +
             std::to_string((int)item.second.reason) + "\n";
    return s;
}

class BanCommandsTest : public TestDataDirFixture
{
protected:
    void SetUp() override
    {
        SetMockTime(NOW);
        // The ban list is static state of CNode and outlives a test. It is emptied before the slot
        // is connected, so this clearing is not counted.
        CNode::ClearBanned();
        slot = uiInterface.BannedListChanged.connect([this] { nChanged++; });
    }
    void TearDown() override
    {
        SetMockTime(0);
        CNode::ClearBanned();
        // ReturnsWithoutASocketThread sets this global. Left true, it would cut short the wait of
        // a setban call in a later test.
        fRequestShutdown = false;
    }

    // listbanned, and the list as banlist.dat holds it.
    static std::string Listed() { return Text(tableRPC.execute("listbanned", Array())); }
    // Reads through a fresh CBanDB into its own map, so the result shows what was written and not
    // what CNode holds.
    static std::string OnFile()
    {
        banmap_t bans;
        CBanDB().Read(bans);
        return Describe(bans);
    }
    static std::string InMemory()
    {
        banmap_t bans;
        CNode::GetBanned(bans);
        return Describe(bans);
    }

    // Runs on through a whole test, so the checks compare differences and not the count itself.
    std::atomic<int> nChanged{0};

private:
    // Declared after nChanged and so destroyed before it: the slot is disconnected while the
    // counter it captures through this still exists.
    boost::signals2::scoped_connection slot;
};

// The subnet must be given as the list prints it, with its /32 or /128 even for a single address.
// ban_created is NOW, so this fits only bans made under the mock clock.
std::string Ban(const std::string& subnet, int64_t nUntil, const char* reason = "manually added")
{
    return "{\"address\":\"" + subnet + "\",\"banned_until\":" + std::to_string(nUntil) +
           ",\"ban_created\":" + std::to_string(NOW) + ",\"ban_reason\":\"" + reason + "\"}";
}

} // namespace

TEST_F(BanCommandsTest, SetBanRun)
{
    const std::string usage = tableRPC.help("setban");
    // An ASSERT, because the refused calls below are compared with this whole help text.
    ASSERT_EQ(usage.substr(0, usage.find('\n')), "setban \"ip(/netmask)\" \"add|remove\" (bantime) (absolute)");
    const std::string addr6 = Ban("192.168.0.6/32", NOW + DAY);
    const std::string net24 = Ban("192.168.0.0/24", NOW + DAY);
    // The cases share one list and build on each other: listed is the state after that call and
    // the ones before it. A case added, moved or dropped changes what the following ones must
    // expect.
    struct Case {
        std::string params;
        std::string outcome;
        std::string listed; // listbanned afterwards, without the brackets
    };
    const Case cases[] = {
        {"[\"192.168.0.6\", \"add\"]", "ok", addr6},
        {"[\"192.168.0.6\", \"add\"]", "-23 Error: IP/Subnet already banned", addr6},
        // another range, though it covers the address
        {"[\"192.168.0.0/24\", \"add\"]", "ok", net24 + "," + addr6},
        {"[\"192.168.0.7\", \"add\"]", "-23 Error: IP/Subnet already banned", net24 + "," + addr6},
        {"[\"192.168.0.6\", \"remove\"]", "ok", net24},
        // only its own entry is removed; the /24 covers it still
        {"[\"192.168.0.6\", \"remove\"]", "-1 Error: Unban failed", net24},
        {"[\"localhost\", \"add\"]", "-23 Error: Invalid IP/Subnet", net24},
        {"[\"192.168.0.0/33\", \"add\"]", "-23 Error: Invalid IP/Subnet", net24},
        {"[\"\", \"add\"]", "-23 Error: Invalid IP/Subnet", net24},
        {"[\"10.0.0.9/x\", \"remove\"]", "-23 Error: Invalid IP/Subnet", net24},
        // already over: the write that follows sweeps it
        {"[\"10.0.0.1\", \"add\", 3600, true]", "ok", net24},
        {"[\"10.0.0.2\", \"add\", null]", "ok", Ban("10.0.0.2/32", NOW + DAY) + "," + net24},
        {"[\"10.0.0.3\", \"add\", 0, true]", "ok",
         Ban("10.0.0.2/32", NOW + DAY) + "," + Ban("10.0.0.3/32", NOW + DAY) + "," + net24},
        // with five parameters the flag is not read
        {"[\"10.0.0.4\", \"add\", 3600, true, \"x\"]", "ok",
         Ban("10.0.0.2/32", NOW + DAY) + "," + Ban("10.0.0.3/32", NOW + DAY) + "," + Ban("10.0.0.4/32", NOW + 3600) +
             "," + net24},
        {"[\"10.0.0.2\", \"remove\"]", "ok",
         Ban("10.0.0.3/32", NOW + DAY) + "," + Ban("10.0.0.4/32", NOW + 3600) + "," + net24},
        {"[\"10.0.0.3/32\", \"remove\"]", "ok", Ban("10.0.0.4/32", NOW + 3600) + "," + net24},
        {"[\"10.0.0.4\", \"remove\", \"anything\"]", "ok", net24},
        {"[\"10.0.0.5\", \"Add\"]", "-1 " + usage, net24},
        {"[\"10.0.0.5\"]", "-1 " + usage, net24},
        {"[\"10.0.0.5\", 1]", "-1 value is type int, expected str", net24},
        {"[5, \"add\"]", "-1 value is type int, expected str", net24},
        {"[\"10.0.0.5\", \"add\", \"3600\"]", "-1 value is type str, expected int", net24},
        {"[\"10.0.0.5\", \"add\", 3600, \"yes\"]", "-1 value is type str, expected bool", net24},
        // the end saturates
        {"[\"10.0.0.6\", \"add\", 9223372036854775807]", "ok", Ban("10.0.0.6/32", INT64_MAX) + "," + net24},
        {"[\"10.0.0.6/32\", \"remove\"]", "ok", net24},
        {"[\"2a01:4f8::1\", \"add\", 60]", "ok", net24 + "," + Ban("2a01:4f8::1/128", NOW + 60)},
    };
    for (const Case& c : cases) {
        const int nBefore = nChanged;
        const std::string outcome = RPCOutcome([&] {
            // A successful setban replies with null. When execute throws, this comparison is never
            // reached and RPCOutcome gives the code and message instead.
            EXPECT_EQ(tableRPC.execute("setban", ReadJSON(c.params).get_array()), Value()) << c.params;
        });
        EXPECT_EQ(outcome, c.outcome) << c.params;
        // Checked after refusals too, which must leave the list as it was.
        EXPECT_EQ(Listed(), "[" + c.listed + "]") << c.params;
        // A change is written and signalled once; a refusal neither.
        EXPECT_EQ(nChanged - nBefore, outcome == "ok" ? 1 : 0) << c.params;
        // Holds for the ban that was already over as well: it has to be gone from both the file
        // and memory.
        if (outcome == "ok")
            EXPECT_EQ(OnFile(), InMemory()) << c.params;
    }

    // A ban the network made, and clearing.
    CNode::Ban(CNetAddr("10.0.0.7"), BanMisbehaving);
    EXPECT_EQ(Listed(), "[" + Ban("10.0.0.7/32", NOW + DAY, "node misbehabing") + "," + net24 + "," +
                            Ban("2a01:4f8::1/128", NOW + 60) + "]");
    // Taken after the network's ban, so that only the signal of clearbanned is counted from here
    // on.
    const int nBefore = nChanged;
    EXPECT_EQ(tableRPC.execute("clearbanned", Array()), Value());
    EXPECT_EQ(nChanged - nBefore, 1);
    EXPECT_EQ(Listed(), "[]");
    EXPECT_EQ(OnFile(), "");

    EXPECT_EQ(tableRPC.help("listbanned"), "listbanned\n\nList all banned IPs/Subnets.\n\nExamples:\n" +
                                               HelpExampleCli("listbanned", "") + HelpExampleRpc("listbanned", ""));
    EXPECT_EQ(tableRPC.help("clearbanned"), "clearbanned\n\nClear all banned IPs.\n\nExamples:\n" +
                                                HelpExampleCli("clearbanned", "") + HelpExampleRpc("clearbanned", ""));
    // Neither command takes parameters; a single surplus one is answered with the help text as the
    // error.
    for (const char* method : {"listbanned", "clearbanned"}) {
        const std::string help = tableRPC.help(method);
        EXPECT_EQ(RPCOutcome([&] { tableRPC.execute(method, Array(1, Value(1))); }), "-1 " + help) << method;
    }
    // Still 1, counted from before the successful clearbanned: the refused call with a parameter
    // signalled nothing.
    EXPECT_EQ(nChanged - nBefore, 1);
}

TEST_F(BanCommandsTest, ListsExpiredBansUntilSwept)
{
    // The last argument makes the end absolute, here one second in the past. Neither this call nor
    // listbanned removes the entry.
    CNode::Ban(CSubNet("10.0.0.8/30"), BanByOperator, NOW - 1, true);
    CNode::Ban(CSubNet(CNetAddr("10.0.0.9"), CNetAddr("255.0.255.0")), (BanReason)9, NOW + 5, true);
    EXPECT_EQ(Listed(), "[" + Ban("10.0.0.0/255.0.255.0", NOW + 5, "unknown") + "," + Ban("10.0.0.8/30", NOW - 1) + "]");
}

TEST_F(BanCommandsTest, DropsTheCoveredConnections)
{
    TestPeer banned("10.9.9.9:4000");
    banned.List();
    TestPeer sameRange("10.9.9.10:4000");
    sameRange.List();
    TestPeer other("10.9.8.1:4000");
    other.List();
    // Stands in for the socket thread: retires each peer once it is asked to
    // go, noting whether its socket was still open then (only the socket
    // thread may close it, since it may be polling the descriptor).
    std::atomic<bool> fStop{false};
    std::atomic<int> nRetired{0};
    std::atomic<int> nOpenWhenAsked{0};
    // Keeps a peer from being retired twice should its flag still be set on the next pass.
    bool fRetired[2] = {false, false}; // the retiring thread's own
    std::thread retirer([&] {
        while (!fStop) {
            for (int i = 0; i < 2; i++) {
                TestPeer* peer = i == 0 ? &banned : &sameRange;
                if (peer->get()->fDisconnectPending && !fRetired[i]) {
                    // Looked at before Unlist, so it shows the socket as setban left it.
                    if (peer->get()->GetSocket() != INVALID_SOCKET)
                        nOpenWhenAsked++;
                    peer->Unlist();
                    fRetired[i] = true;
                    nRetired++;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    // GetTimeMillis runs on although the mock time stands still, so it can measure the wait.
    const int64_t nStart = GetTimeMillis();
    EXPECT_EQ(tableRPC.execute("setban", ReadJSON("[\"10.9.9.8/30\", \"add\"]").get_array()), Value());
    const int64_t nTook = GetTimeMillis() - nStart;
    fStop = true;
    // The thread uses the peers and flags of this function by reference and must end before they
    // do. Until this join only EXPECT may be used: an ASSERT that returned early would destroy a
    // running std::thread, which terminates the process.
    retirer.join();
    EXPECT_LT(nTook, 2000);
    EXPECT_EQ(nRetired, 2);
    EXPECT_EQ(nOpenWhenAsked, 2) << "setban closed a socket itself";
    EXPECT_EQ(Text(tableRPC.execute("getconnectioncount", Array())), "1");
    EXPECT_FALSE(other->fDisconnectPending);
    EXPECT_TRUE(CNode::IsBanned(CNetAddr("10.9.9.9")));
}

TEST_F(BanCommandsTest, ReturnsWithoutASocketThread)
{
    TestPeer peer("10.9.9.1:4000");
    peer.List();
    const int64_t nStart = GetTimeMillis();
    EXPECT_EQ(tableRPC.execute("setban", ReadJSON("[\"10.9.9.1\", \"add\"]").get_array()), Value());
    const int64_t nTook = GetTimeMillis() - nStart;
    // Nothing retires the peer here, so setban waits out its full limit and then returns normally.
    // The upper bound leaves two seconds for a slow machine.
    EXPECT_GE(nTook, SETBAN_DROP_WAIT_MS);
    EXPECT_LT(nTook, SETBAN_DROP_WAIT_MS + 2000);
    // Asked to go, still listed with its socket open, and banned all the
    // same.
    EXPECT_TRUE(peer->fDisconnectPending);
    EXPECT_NE(peer->GetSocket(), INVALID_SOCKET);
    EXPECT_TRUE(CNode::IsBanned(CNetAddr("10.9.9.1")));
    EXPECT_EQ(OnFile(), InMemory());

    // A shutdown request ends the wait at once.
    TestPeer second("10.9.9.2:4000");
    second.List();
    // Set before the call, so the wait finds the request as soon as it begins. The ban itself is
    // still made.
    fRequestShutdown = true;
    const int64_t nStart2 = GetTimeMillis();
    EXPECT_EQ(tableRPC.execute("setban", ReadJSON("[\"10.9.9.2\", \"add\"]").get_array()), Value());
    EXPECT_LT(GetTimeMillis() - nStart2, 1000);
    EXPECT_TRUE(CNode::IsBanned(CNetAddr("10.9.9.2")));
}
