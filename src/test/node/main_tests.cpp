// Per-peer state and penalties, and the dispatcher over a socket pair.

#include "hash.h"
#include "main.h"
#include "net.h"
#include "util.h"

#include "test/lib/testutil.h"
#include "test/node/node_fixture.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace {

// Node signals connected, a fresh data directory (and so a fresh log).
class NodeFixture : public TestDataDirFixture
{
protected:
    ScopedNodeSignals signals;

    static std::unique_ptr<CNode> NewPeer(SOCKET hSocket = INVALID_SOCKET)
    {
        return std::unique_ptr<CNode>(new CNode(hSocket, CAddress(CService("10.1.1.1", 1), NODE_NETWORK), "", true));
    }
};

// Goes through the node's id and not the object, since the score is held in a separate record that
// exists just as long as the node does.
int Score(const CNode& node)
{
    CNodeStateStats stats;
    EXPECT_TRUE(GetNodeStateStats(node.GetId(), stats));
    return stats.nMisbehaviourScore;
}

TEST_F(NodeFixture, MisbehavingThresholds)
{
    struct Case {
        const char* name;
        const char* pszBanScore; // null: the default 100
        std::vector<int> penalties;
        int nScore;
        bool fBanPending;
        const char* pszLastLine;
    };
    // The ban falls due on reaching the threshold, not on passing it: 80 + 19 = 99 is free of it
    // and one more point is not. A zero penalty logs nothing, so the last line is still that of
    // the 5 before it. Two penalties of INT_MAX stay at 2147483647 and do not wrap to a negative
    // score.
    const Case cases[] = {
        {"below the threshold", nullptr, {20, 20, 20, 20, 19}, 99, false, "(80 -> 99)\n"},
        {"reaching it", nullptr, {20, 20, 20, 20, 19, 1}, 100, true, "(99 -> 100) BAN THRESHOLD EXCEEDED\n"},
        {"past it again", nullptr, {150, 1}, 151, true, "(150 -> 151) BAN THRESHOLD EXCEEDED\n"},
        {"-banscore 10", "10", {10}, 10, true, "(0 -> 10) BAN THRESHOLD EXCEEDED\n"},
        {"a zero penalty", nullptr, {5, 0}, 5, false, "(0 -> 5)\n"},
        {"saturates", nullptr, {INT_MAX, INT_MAX}, INT_MAX, true,
         "(2147483647 -> 2147483647) BAN THRESHOLD EXCEEDED\n"},
    };
    for (const Case& c : cases) {
        // mapArgs is global, so the default cases must erase the option. The last case is one of
        // them, so no setting is left behind.
        if (c.pszBanScore)
            mapArgs["-banscore"] = c.pszBanScore;
        else
            mapArgs.erase("-banscore");
        std::unique_ptr<CNode> node = NewPeer();
        for (int n : c.penalties)
            Misbehaving(node->GetId(), n);
        EXPECT_EQ(Score(*node), c.nScore) << c.name;
        EXPECT_EQ(IsBanPending(node->GetId()), c.fBanPending) << c.name;
        const std::string log = DebugLog();
        // Takes everything from the last penalty line to the end of the log, so a line written
        // after it would fail the comparison too.
        const std::string last = log.substr(log.rfind("Misbehaving: "));
        EXPECT_EQ(last, "Misbehaving: 10.1.1.1:1 " + std::string(c.pszLastLine)) << c.name;
    }
}

TEST_F(NodeFixture, RecordsLiveWithThePeer)
{
    // Counts are compared with this starting value, so records that already exist do not matter.
    const size_t nBefore = NodeStateCount();
    int nId;
    {
        std::unique_ptr<CNode> node = NewPeer();
        nId = node->GetId();
        EXPECT_EQ(NodeStateCount(), nBefore + 1);
        EXPECT_EQ(Score(*node), 0);
    }
    EXPECT_EQ(NodeStateCount(), nBefore);
    CNodeStateStats stats;
    EXPECT_FALSE(GetNodeStateStats(nId, stats));
    const std::string logBefore = DebugLog();
    // A penalty for an id whose peer is gone must do nothing, not even log.
    Misbehaving(nId, 50);
    EXPECT_EQ(DebugLog(), logBefore);
}

// ---------------------------------------------------------------------------
// Dispatcher
// ---------------------------------------------------------------------------

// The fields of a "version" up to addrMe (46 bytes), then whatever is given.
std::string VersionPayload(int nVersion, const std::string& strRest = "")
{
    // At this early protocol version an address is written without its time and takes 26 bytes, so
    // the fields are 4 + 8 + 8 + 26 = 46 bytes.
    CDataStream ss(SER_NETWORK, INIT_PROTO_VERSION);
    ss << (int32_t)nVersion << (uint64_t)NODE_NETWORK << (int64_t)1700000000 << CAddress();
    return ss.str() + strRest;
}

// Gives fields 5 to 8, to be appended to the first four: the sender's address, the nonce, the user
// agent and the start height.
std::string VersionTail(uint64_t nNonce, const std::string& strSubVer, int32_t nHeight)
{
    CDataStream ss(SER_NETWORK, INIT_PROTO_VERSION);
    ss << CAddress() << nNonce << strSubVer << nHeight;
    return ss.str();
}

// An inbound peer on a socket pair, fed messages as the socket thread would.
class Dispatcher : public NodeFixture
{
protected:
    // The node gets one end of the pair and the test keeps the other in remote, where it reads
    // what the node sends.
    Dispatcher()
    {
        int fdPeer = -1;
        EXPECT_TRUE(MakeSocketPair(fdPeer, remote));
        node = NewPeer(fdPeer);
    }
    ~Dispatcher() override
    {
        // The node goes first, while the other end is still open. A test that closes remote itself
        // sets it to -1, so it is not closed twice.
        node.reset();
        if (remote >= 0)
            close(remote);
    }

    // Queues the bytes and runs the dispatcher until the queue is drained.
    void Deliver(const std::string& bytes)
    {
        LOCK(node->cs_vRecvQueue);
        ASSERT_TRUE(node->ReceiveMsgBytes(bytes.data(), (unsigned int)bytes.size()));
        // The limit of ten passes keeps a message that is never taken off the queue from hanging
        // the test.
        for (int i = 0; i < 10 && !node->vRecvQueue.empty(); i++)
            ProcessMessages(node.get());
    }

    // The commands the peer was sent.
    std::vector<std::string> Sent()
    {
        const std::string bytes = DrainSocket(remote);
        std::vector<std::string> commands;
        // Walks the 24-byte headers: the command starts at offset 4 and is padded with zeros,
        // which end the string, and the payload size is at 16. A "verack" has no payload, so the
        // next header follows 24 bytes later. Draining the socket means a second call returns just
        // newer messages.
        for (size_t pos = 0; pos + 24 <= bytes.size();) {
            uint32_t nSize;
            memcpy(&nSize, &bytes[pos + 16], 4);
            commands.push_back(std::string(bytes.c_str() + pos + 4));
            pos += 24 + nSize;
        }
        return commands;
    }

    std::unique_ptr<CNode> node;
    int remote = -1;
};

TEST_F(Dispatcher, VersionForms)
{
    struct Case {
        const char* name;
        std::string payload;
        int nStartHeight;
        bool fRelay;
        std::string strSubVer;
    };
    const std::string strLong(1000, 'a');
    // The extra byte is zero and the relay flag is still expected to be true, so its presence
    // counts, not its value. Of the 1000 characters of the long user agent 256 are kept.
    const Case cases[] = {
        {"fields 1 to 4 only", VersionPayload(60010), -1, false, ""},
        {"all eight", VersionPayload(60010, VersionTail(7, "/x:1/", 42)), 42, false, "/x:1/"},
        {"one byte more", VersionPayload(60010, VersionTail(7, "/x:1/", 42) + std::string(1, '\0')), 42, true,
         "/x:1/"},
        {"long user agent", VersionPayload(60010, VersionTail(7, strLong, 42)), 42, false, strLong.substr(0, 256)},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CNode> peer = NewPeer();
        node.swap(peer); // a fresh peer on the same socket
        Deliver(FrameMessage("version", c.payload));
        EXPECT_EQ(node->nPeerVersion, 60010) << c.name;
        EXPECT_TRUE(node->fHandshakeDone) << c.name;
        EXPECT_EQ(node->nPeerStartHeight, c.nStartHeight) << c.name;
        EXPECT_EQ((bool)node->fRelayWanted, c.fRelay) << c.name;
        EXPECT_EQ(node->GetSubVer(), c.strSubVer) << c.name;
        // Puts the node with the socket back, so the fresh peer is destroyed at the end of this
        // pass. A new peer is needed per case because a second "version" on the same one costs a
        // point.
        node.swap(peer);
    }
}

TEST_F(Dispatcher, HandshakeAndPenalties)
{
    Deliver(FrameMessage("ping", std::string(8, '\1')));
    EXPECT_EQ(Score(*node), 1); // before "version"
    Deliver(FrameMessage("version", VersionPayload(60010, VersionTail(7, "/a\x01<b>/", 3))));
    const std::vector<std::string> sent = Sent();
    // The early ping was charged and also not answered, since no "pong" comes before these two.
    EXPECT_EQ(sent, (std::vector<std::string>{"version", "verack"}));
    // The clean form drops the control character and the angle brackets.
    EXPECT_EQ(node->GetSubVerClean(), "/ab/");
    {
        LOCK(node->cs_vSendQueue);
        EXPECT_EQ(node->ssSend.GetVersion(), PROTOCOL_VERSION);
    }
    Deliver(FrameMessage("version", VersionPayload(60010)));
    EXPECT_EQ(Score(*node), 2); // a second "version"

    // A "verack" from a newer peer settles on our version.
    node->nPeerVersion = 70000;
    Deliver(FrameMessage("verack", ""));
    LOCK(node->cs_vRecvQueue);
    EXPECT_EQ(node->nRecvStreamVersion, PROTOCOL_VERSION);
}

TEST_F(Dispatcher, BrokenMessages)
{
    Deliver(FrameMessage("version", VersionPayload(60010)));
    // Throws away the handshake replies, so that the later check sees just the answer to the
    // pings.
    Sent();
    // Fields 5 and 6 are read together: addrFrom alone is too short.
    std::unique_ptr<CNode> peer = NewPeer();
    node.swap(peer);
    // 46 bytes plus one address of 26 make the 72 bytes in the log line.
    Deliver(FrameMessage("version", VersionPayload(60010, std::string(26, '\0'))));
    EXPECT_NE(DebugLog().find("ProcessMessage(version, 72 bytes) FAILED"), std::string::npos);
    EXPECT_NE(DebugLog().find("normally caused by a message being shorter"), std::string::npos);
    EXPECT_EQ(node->nPeerVersion, 60010); // set before the failure
    node.swap(peer);

    Deliver(FrameMessage("ping", ""));
    EXPECT_NE(DebugLog().find("ProcessMessage(ping, 0 bytes) FAILED"), std::string::npos);
    std::string corrupt = FrameMessage("ping", std::string(8, '\2'));
    // Byte 20 is the first one of the checksum in the header. The size field stays right, so the
    // next message in the same buffer can still be found and answered.
    corrupt[20] ^= 1;
    Deliver(corrupt + FrameMessage("ping", std::string(8, '\3')));
    EXPECT_EQ(Sent(), (std::vector<std::string>{"pong"})); // the good one only
    EXPECT_EQ(Score(*node), 0);
}

TEST_F(Dispatcher, Pong)
{
    Deliver(FrameMessage("version", VersionPayload(60010)));
    struct Case {
        const char* name;
        uint64_t nOutstanding;
        std::string payload;
        const char* pszProblem; // null: none
        uint64_t nAfter;
    };
    // The length is given because the zero bytes would end a plain C string. The nonce is written
    // low byte first, so this one reads as 5.
    const std::string nonce5("\5\0\0\0\0\0\0\0", 8);
    const std::string nonce0(8, '\0');
    // A mismatch keeps the outstanding nonce, so the right answer may still come. A zero nonce or
    // a short payload ends the wait and resets it to 0.
    const Case cases[] = {
        {"answer", 5, nonce5, nullptr, 0},
        {"unsolicited", 0, nonce5, "Unsolicited pong without ping", 0},
        {"mismatch", 6, nonce5, "Nonce mismatch", 6},
        {"zero", 6, nonce0, "Nonce zero", 0},
        {"short", 6, "\5", "Short payload", 0},
    };
    RunWithDebugCategories([&] {
        for (const Case& c : cases) {
            node->nPingNonce = c.nOutstanding;
            // Started a millisecond back, so the measured round trip is above zero for the check
            // at the end.
            node->nPingStartMicros = GetTimeMicros() - 1000;
            const size_t nLogBefore = DebugLog().size();
            Deliver(FrameMessage("pong", c.payload));
            EXPECT_EQ(node->nPingNonce, c.nAfter) << c.name;
            const std::string logged = DebugLog().substr(nLogBefore);
            if (c.pszProblem)
                EXPECT_NE(logged.find(c.pszProblem), std::string::npos) << c.name << ": " << logged;
            else
                EXPECT_EQ(logged.find("pong 10.1.1.1"), std::string::npos) << c.name;
        }
    });
    EXPECT_GT(node->nPingMicros, 0);
}

TEST_F(Dispatcher, ReplyToAResetConnection)
{
    // The reply fails, which disconnects the peer and empties its receive
    // queue while the handler still uses the message it came from.
    Deliver(FrameMessage("version", VersionPayload(60010)));
    close(remote);
    remote = -1;
    // Both pings arrive in one delivery: the first one's reply fails, and the second must be
    // dropped with the queue.
    Deliver(FrameMessage("ping", std::string(8, '\4')) + FrameMessage("ping", std::string(8, '\5')));
    EXPECT_TRUE(node->fDisconnectPending);
    EXPECT_EQ(node->GetSocket(), INVALID_SOCKET);
    LOCK(node->cs_vRecvQueue);
    EXPECT_TRUE(node->vRecvQueue.empty());
}

TEST_F(Dispatcher, WrongMagicStopsProcessing)
{
    std::string bytes = FrameMessage("ping", std::string(8, '\6'));
    bytes[0] ^= 0x55;
    LOCK(node->cs_vRecvQueue);
    ASSERT_TRUE(node->ReceiveMsgBytes(bytes.data(), (unsigned int)bytes.size()));
    // Called directly because Deliver ignores the result, and the false return is what is checked
    // here.
    EXPECT_FALSE(ProcessMessages(node.get()));
    EXPECT_NE(DebugLog().find("PROCESSMESSAGE: INVALID MESSAGESTART"), std::string::npos);
}

} // namespace
