// The peer and network commands over peers on socket pairs (no network
// thread runs): the peer objects and their conditional members, pings, the
// added-node list with its resolved forms, one-off connections to a local
// listener, and the traffic totals.

#include "rpcpeers.h"

#include "jsonwriter.h"
#include "main.h"
#include "net.h"
#include "netbase.h"
#include "rpcserver.h"
#include "utiltime.h"

#include "test/lib/jsonutil.h"
#include "test/lib/net/testpeer.h"
#include "test/lib/testutil.h"
#include "test/node/node_fixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

using namespace json_spirit;

namespace {

// The parameter text has to be a JSON array, since get_array throws on another type: "[]" is a
// call without parameters and "[null]" a call with one. An error of the command leaves as an
// exception, so refusals are tested by wrapping this in RPCOutcome.
Value Call(const std::string& method, const std::string& params)
{
    return tableRPC.execute(method, ReadJSON(params).get_array());
}

// Compact JSON without line breaks, so that one string comparison covers the member order and the
// number format as well as the values.
std::string Text(const Value& v) { return write_string(v, false); }

// Name lookup and the added-node list are process-wide, so a test that left them changed would
// alter the ones after it. TearDown restores the flag and empties the list, which lets a test
// leave its own entries behind.
class PeerCommandsTest : public TestDataDirFixture
{
protected:
    void SetUp() override
    {
        // Saved before it is overwritten, because TearDown hands this value back.
        fSavedNameLookup = fNameLookup;
        // Names never reach DNS here.
        fNameLookup = false;
    }
    void TearDown() override
    {
        fNameLookup = fSavedNameLookup;
        LOCK(cs_vAddedNodes);
        vAddedNodes.clear();
    }

private:
    bool fSavedNameLookup = false;
};

} // namespace

TEST_F(PeerCommandsTest, NoConnections)
{
    EXPECT_EQ(Call("getconnectioncount", "[]"), Value(0));
    EXPECT_EQ(Text(Call("getpeerinfo", "[]")), "[]");
    EXPECT_EQ(Call("ping", "[]"), Value());
    // Any parameter is a usage error.
    for (const char* method : {"getconnectioncount", "getpeerinfo", "ping", "getnettotals"}) {
        // The expected text comes from the command table itself, so the loop checks that the error
        // carries the help, whatever its wording.
        const std::string usage = tableRPC.help(method);
        // One null is still one parameter: the refusal comes from the count and not from the type
        // of the value.
        EXPECT_EQ(RPCOutcome([&] { Call(method, "[null]"); }), "-1 " + usage) << method;
        // The first line of the help is the bare method name, as these commands take nothing.
        // Where the help has no line break, find gives npos and substr returns the whole text.
        EXPECT_EQ(usage.substr(0, usage.find('\n')), method) << method;
    }
}

TEST_F(PeerCommandsTest, PeerObjects)
{
    // Declared before the peers so that it is also destroyed after them, as locals go in reverse
    // order. Without it Misbehaving below would have no state to add the score to.
    ScopedNodeSignals signals; // the chain side knows the peers made from here on
    TestPeer fresh("203.0.113.7:31953");
    // The order of the List calls is the order of the reply: this peer is read back as element 0,
    // the outbound one as element 1.
    fresh.List();
    TestPeer outbound("203.0.113.8:4000", false);
    outbound.List();
    // No "version" message is processed here, so the fields it would fill are set by hand.
    outbound->nPeerServices = NODE_NETWORK;
    outbound->nPeerVersion = 60010;
    outbound->nPeerStartHeight = 1234;
    outbound->SetSubVer("/Tavrin:1.0/");
    {
        LOCK(outbound->cs_addrOutbox);
        // Setting this address is what makes "addrlocal" appear in the second object; the first
        // peer has none and lacks the member.
        outbound->addrSeenByPeer = CService("198.51.100.1", 31953);
    }
    // Held in microseconds and shown in seconds: 250000 becomes 0.25000000.
    outbound->nPingMicros = 250000;
    Misbehaving(outbound->GetId(), 7);

    EXPECT_EQ(Call("getconnectioncount", "[]"), Value(2));
    const Array peers = Call("getpeerinfo", "[]").get_array();
    // Fatal on a mismatch, because the two elements are indexed right below.
    ASSERT_EQ(peers.size(), 2u);
    const Object& first = peers[0].get_obj();
    const Object& second = peers[1].get_obj();
    // Before its "version": version 0, height -1, no own address, no ping.
    EXPECT_EQ(MemberNames(first), "addr services lastsend lastrecv bytessent bytesrecv conntime timeoffset pingtime "
                                  "version subver inbound startingheight banscore syncnode");
    EXPECT_EQ(find_value(first, "addr"), Value("203.0.113.7:31953"));
    EXPECT_EQ(find_value(first, "services"), Value("00000000"));
    EXPECT_EQ(find_value(first, "version"), Value(0));
    EXPECT_EQ(find_value(first, "startingheight"), Value(-1));
    EXPECT_EQ(find_value(first, "subver"), Value(""));
    EXPECT_EQ(find_value(first, "inbound"), Value(true));
    EXPECT_EQ(find_value(first, "banscore"), Value(0));
    EXPECT_EQ(find_value(first, "timeoffset"), Value(0));
    EXPECT_EQ(find_value(first, "syncnode"), Value(false));

    EXPECT_EQ(MemberNames(second), "addr addrlocal services lastsend lastrecv bytessent bytesrecv conntime timeoffset "
                                   "pingtime version subver inbound startingheight banscore syncnode");
    EXPECT_EQ(find_value(second, "addrlocal"), Value("198.51.100.1:31953"));
    EXPECT_EQ(find_value(second, "services"), Value("00000001"));
    // Compared as text, since the eight decimals belong to the format and a comparison of the
    // numbers would not show them.
    EXPECT_EQ(Text(find_value(second, "pingtime")), "0.25000000");
    EXPECT_EQ(find_value(second, "version"), Value(60010));
    EXPECT_EQ(find_value(second, "subver"), Value("/Tavrin:1.0/"));
    EXPECT_EQ(find_value(second, "inbound"), Value(false));
    EXPECT_EQ(find_value(second, "startingheight"), Value(1234));
    EXPECT_EQ(find_value(second, "banscore"), Value(7));
    EXPECT_GT(find_value(second, "bytessent").get_int64(), 0); // its "version"

    // A ping in flight shows its wait; ping asks the send pass of every peer.
    outbound->nPingNonce = 42;
    // The nonzero nonce marks a ping as unanswered, and the start lies 1.5 seconds back. More time
    // passes before the reply is built, so the check on "pingwait" is a lower bound of 1.5 and not
    // an equality.
    outbound->nPingStartMicros = GetTimeMicros() - 1500000;
    EXPECT_EQ(Call("ping", "[]"), Value());
    // The command just raises a flag on the peers. With no network thread to send the pings, the
    // flags are still up when they are read here.
    EXPECT_TRUE(fresh->fPingRequested);
    EXPECT_TRUE(outbound->fPingRequested);
    const Object waiting = Call("getpeerinfo", "[]").get_array()[1].get_obj();
    EXPECT_EQ(MemberNames(waiting), "addr addrlocal services lastsend lastrecv bytessent bytesrecv conntime timeoffset "
                                    "pingtime pingwait version subver inbound startingheight banscore syncnode");
    EXPECT_GE(find_value(waiting, "pingwait").get_real(), 1.5);

    // A peer the chain side does not know has no ban score.
    EraseNodeState(fresh->GetId());
    EXPECT_EQ(find_value(Call("getpeerinfo", "[]").get_array()[0].get_obj(), "banscore"), Value::null);
}

TEST_F(PeerCommandsTest, HostileUserAgentStillGivesJSON)
{
    TestPeer peer("203.0.113.9:1");
    peer.List();
    // The explicit length 10 takes the nine characters of the literal and its closing zero byte.
    // After them come two bytes that cannot occur in UTF-8, a lead byte followed by zero instead
    // of a continuation, and a three-byte sequence cut off after two.
    const std::string strSubVer = std::string("\"/a\\b\"\n\x01\x7f", 10) + "\xff\xfe\xc3" + std::string(1, '\0') + "\xe2\x82";
    peer->SetSubVer(strSubVer);
    const std::string strReply = Text(Call("getpeerinfo", "[]"));
    // Parsing the reply again shows that quotes, backslashes and control bytes were escaped well
    // enough to keep it one JSON value.
    const Value reread = ReadJSON(strReply);
    ASSERT_EQ(reread.type(), array_type) << strReply;
    // The bytes as received, the invalid ones written as their code points.
    const std::string strRead = find_value(reread.get_array()[0].get_obj(), "subver").get_str();
    // These ten bytes are all below 0x80 and must come back unchanged, the zero at the end
    // included.
    EXPECT_EQ(strRead.substr(0, 10), strSubVer.substr(0, 10));
    EXPECT_NE(strReply.find("\\u00ff\\u00fe\\u00c3\\u0000\\u00e2\\u0082"), std::string::npos) << strReply;
}

TEST_F(PeerCommandsTest, AddNodeList)
{
    const std::string usage =
        "-1 addnode <node> <add|remove|onetry>\nAttempts add or remove <node> from the addnode list or try a "
        "connection to <node> once.";
    struct Case {
        const char* params;
        std::string outcome;
        const char* list; // the added names afterwards, one blank between
    };
    // The rows run in order on one list and build on each other: the second is refused because the
    // first added the name, and the second removal fails because the first took it out. A row
    // moved or dropped changes what the later ones expect.
    const Case cases[] = {
        {"[\"a.example:1\", \"add\"]", "ok", "a.example:1"},
        {"[\"a.example:1\", \"add\"]", "-23 Error: Node already added", "a.example:1"},
        {"[\"A.example:1\", \"add\"]", "ok", "a.example:1 A.example:1"}, // byte comparison
        {"[\"b\", \"add\"]", "ok", "a.example:1 A.example:1 b"},
        {"[\"a.example:1\", \"remove\"]", "ok", "A.example:1 b"},
        {"[\"a.example:1\", \"remove\"]", "-24 Error: Node has not been added.", "A.example:1 b"},
        {"[\"c\", \"Add\"]", usage, "A.example:1 b"},
        {"[\"c\"]", usage, "A.example:1 b"},
        {"[\"c\", \"add\", \"x\"]", usage, "A.example:1 b"},
        {"[\"c\", 1]", "-1 value is type int, expected str", "A.example:1 b"},
        {"[1, \"add\"]", "-1 value is type int, expected str", "A.example:1 b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RPCOutcome([&] { Call("addnode", c.params); }), c.outcome) << c.params;
        std::string strList;
        {
            // The list is read after refused calls too, to show that they left it alone. The lock
            // ends with this block, before the next row's command runs.
            LOCK(cs_vAddedNodes);
            for (const std::string& s : vAddedNodes)
                strList += (strList.empty() ? "" : " ") + s;
        }
        EXPECT_EQ(strList, c.list) << c.params;
    }
}

TEST_F(PeerCommandsTest, OneTryDialsOnceAndListsNothing)
{
    TestListener listener;
    const std::string strTarget = "127.0.0.1:" + std::to_string(listener.Port());
    EXPECT_EQ(Call("addnode", "[\"" + strTarget + "\", \"onetry\"]"), Value());
    // A descriptor of 0 or more proves that the dial reached the listener; closing it ends the far
    // side of the connection.
    const int fd = listener.Accept(5000);
    EXPECT_GE(fd, 0);
    if (fd >= 0)
        close(fd);
    CNode* pnode = nullptr;
    {
        LOCK(cs_vNodes);
        ASSERT_EQ(vNodes.size(), 1u);
        pnode = vNodes[0];
        // The caller's reference is given back: only the list holds the peer.
        EXPECT_EQ(pnode->GetRefCount(), 0);
        EXPECT_FALSE(pnode->fIncoming);
        // The list is emptied under its lock before the peer is deleted below, so that vNodes does
        // not keep a pointer to freed memory.
        vNodes.clear();
    }
    delete pnode;
    EXPECT_EQ(Text(Call("getaddednodeinfo", "[false]")), "[]");

    // A failed dial is no error either.
    EXPECT_EQ(Call("addnode", "[\"no-such-host.invalid\", \"onetry\"]"), Value());
    LOCK(cs_vNodes);
    EXPECT_TRUE(vNodes.empty());
}

TEST_F(PeerCommandsTest, AddedNodeInfoForms)
{
    {
        LOCK(cs_vAddedNodes);
        // The entries cover an inbound match, a name that does not resolve, an outbound match, and
        // an IPv6 and an IPv4 address without a peer.
        vAddedNodes = {"127.0.0.1:5555", "unresolvable.invalid", "127.0.0.1:5557", "[::1]:5558", "127.0.0.1:5556"};
    }
    TestPeer inbound("127.0.0.1:5555");
    inbound.List();
    TestPeer outbound("127.0.0.1:5557", false);
    outbound.List();
    TestPeer otherPort("127.0.0.1:6000");
    otherPort.List();

    struct Case {
        const char* params;
        std::string outcome;
    };
    // With false the names come back in list order. With true the unresolved name moves from
    // second place to the front and the others keep their order. The outer "connected" is a
    // boolean, while the one beside an address is a string: "inbound", "outbound" or "false".
    const Case cases[] = {
        {"[false]",
         "[{\"addednode\":\"127.0.0.1:5555\"},{\"addednode\":\"unresolvable.invalid\"},{\"addednode\":\"127.0.0.1:5557\"},"
         "{\"addednode\":\"[::1]:5558\"},{\"addednode\":\"127.0.0.1:5556\"}]"},
        {"[false, \"127.0.0.1:5557\"]", "[{\"addednode\":\"127.0.0.1:5557\"}]"},
        {"[false, \"y\"]", "-24 Error: Node has not been added."},
        {"[true, \"unresolvable.invalid\"]",
         "[{\"addednode\":\"unresolvable.invalid\",\"connected\":false,\"addresses\":[]}]"},
        // unresolved first; a match needs address and port
        {"[true]",
         "[{\"addednode\":\"unresolvable.invalid\",\"connected\":false,\"addresses\":[]},"
         "{\"addednode\":\"127.0.0.1:5555\",\"connected\":true,\"addresses\":[{\"address\":\"127.0.0.1:5555\","
         "\"connected\":\"inbound\"}]},"
         "{\"addednode\":\"127.0.0.1:5557\",\"connected\":true,\"addresses\":[{\"address\":\"127.0.0.1:5557\","
         "\"connected\":\"outbound\"}]},"
         "{\"addednode\":\"[::1]:5558\",\"connected\":false,\"addresses\":[{\"address\":\"[::1]:5558\","
         "\"connected\":\"false\"}]},"
         "{\"addednode\":\"127.0.0.1:5556\",\"connected\":false,\"addresses\":[{\"address\":\"127.0.0.1:5556\","
         "\"connected\":\"false\"}]}]"},
        {"[]", "-1 getaddednodeinfo <dns> [node]\nReturns information about the given added node, or all added "
               "nodes\n(note that onetry addnodes are not listed here)\nIf dns is false, only a list of added nodes "
               "will be provided,\notherwise connected information will also be available."},
        {"[true, \"a\", \"b\"]", "-1 getaddednodeinfo <dns> [node]\nReturns information about the given added node, "
                                 "or all added nodes\n(note that onetry addnodes are not listed here)\nIf dns is "
                                 "false, only a list of added nodes will be provided,\notherwise connected "
                                 "information will also be available."},
        {"[\"true\"]", "-1 value is type str, expected bool"},
        {"[true, 5]", "-1 value is type int, expected str"},
    };
    for (const Case& c : cases) {
        Value result;
        // A refused call leaves result null, so the error text is compared in its place.
        const std::string outcome = RPCOutcome([&] { result = Call("getaddednodeinfo", c.params); });
        EXPECT_EQ(outcome == "ok" ? Text(result) : outcome, c.outcome) << c.params;
    }
}

TEST_F(PeerCommandsTest, NetTotals)
{
    // Far from the present, so that a "timemillis" taken from the mock clock would miss the
    // 60-second tolerance below.
    SetMockTime(1000000000);
    const Object before = Call("getnettotals", "[]").get_obj();
    EXPECT_EQ(MemberNames(before), "totalbytesrecv totalbytessent timemillis");
    // The totals belong to the process and may already hold traffic of other tests. The test
    // therefore compares the growth, 10 and 20 bytes, and not the totals.
    CNode::RecordBytesRecv(10);
    CNode::RecordBytesSent(20);
    const Object after = Call("getnettotals", "[]").get_obj();
    // Back to the real clock before the checks, so that later tests do not inherit the mock time.
    SetMockTime(0);
    EXPECT_EQ(find_value(after, "totalbytesrecv").get_uint64(), find_value(before, "totalbytesrecv").get_uint64() + 10);
    EXPECT_EQ(find_value(after, "totalbytessent").get_uint64(), find_value(before, "totalbytessent").get_uint64() + 20);
    // The wall clock, not the mock time.
    EXPECT_NEAR((double)find_value(after, "timemillis").get_int64(), (double)GetTimeMillis(), 60000.0);
    EXPECT_EQ(RPCOutcome([] { Call("getnettotals", "[1]"); }),
              "-1 getnettotals\nReturns information about network traffic, including bytes in, bytes out,\nand "
              "current time.");
}
