// Message headers, inventory items, the list readers, and cutting received
// bytes into messages.

#include "hash.h"
#include "net.h"
#include "protocol.h"
#include "utilstrencodings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A header as bytes: the active network's magic unless given.
std::string HeaderBytes(const std::string& command, uint32_t nSize, uint32_t nChecksum = 0)
{
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    CMessageHeader hdr(command.c_str(), nSize);
    hdr.nChecksum = nChecksum;
    ss << hdr;
    return ss.str();
}

CMessageHeader WithCommandBytes(const char (&bytes)[13])
{
    CMessageHeader hdr("", 0);
    memcpy(hdr.pchCommandName, bytes, 12);
    return hdr;
}

TEST(MessageHeader, Validity)
{
    struct Case {
        const char* name;
        CMessageHeader hdr;
        bool fValid;
    };
    CMessageHeader wrongMagic("ping", 0);
    wrongMagic.pchNetMagic[0] ^= 1;
    const Case cases[] = {
        {"never filled", CMessageHeader(), false},
        {"ping", CMessageHeader("ping", 8), true},
        {"empty command", WithCommandBytes("\0\0\0\0\0\0\0\0\0\0\0\0"), true},
        {"twelve letters", WithCommandBytes("abcdefghijkl"), true},
        {"letter after zero", WithCommandBytes("ping\0\0\0\0\0\0\0x"), false},
        {"byte 0x7f", WithCommandBytes("pi\x7fg\0\0\0\0\0\0\0\0"), false},
        {"byte 0x80", WithCommandBytes("pi\x80g\0\0\0\0\0\0\0\0"), false},
        {"control byte", WithCommandBytes("pi\ng\0\0\0\0\0\0\0\0"), false},
        {"size MAX_SIZE", CMessageHeader("block", MAX_SIZE), true},
        {"size MAX_SIZE + 1", CMessageHeader("block", MAX_SIZE + 1), false},
        {"wrong magic", wrongMagic, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.hdr.IsValid(), c.fValid) << c.name;

    EXPECT_EQ(WithCommandBytes("abcdefghijkl").GetCommand(), "abcdefghijkl");
    EXPECT_EQ(CMessageHeader("averyveryverylongname", 0).GetCommand(), "averyveryver");
    EXPECT_EQ(CMessageHeader().nMessageSize, 0xFFFFFFFFu);
}

TEST(MessageHeader, WireForm)
{
    const std::string bytes = HeaderBytes("version", 0x01020304, 0xAABBCCDD);
    ASSERT_EQ(bytes.size(), CMessageHeader::HEADER_BYTES);
    EXPECT_EQ(HexStr(bytes.substr(4)), "76657273696f6e0000000000" "04030201" "ddccbbaa");
}

TEST(Inventory, NamesAndOrder)
{
    struct Case {
        int nType;
        bool fKnown;
        const char* pszText; // ToString's first word
    };
    const Case cases[] = {
        {0, false, "unknown"}, {1, true, "tx"}, {2, true, "block"}, {3, true, "filtered"},
        {4, true, "tx"},       {7, true, "masternode"}, {8, true, "unknown"}, {9, true, "fwtx"},
        {14, true, "unknown"}, {15, false, "unknown"}, {-1, false, "unknown"},
    };
    for (const Case& c : cases) {
        const CInv inv(c.nType, uint256(5));
        EXPECT_EQ(inv.IsKnownType(), c.fKnown) << c.nType;
        const std::string text = inv.ToString();
        EXPECT_EQ(text.substr(0, strlen(c.pszText)), c.pszText) << c.nType;
        EXPECT_EQ(text.substr(text.size() - 64), uint256(5).ToString()) << c.nType;
        if (c.fKnown)
            EXPECT_NO_THROW(inv.GetCommand()) << c.nType;
        else
            EXPECT_THROW(inv.GetCommand(), std::out_of_range) << c.nType;
    }

    EXPECT_EQ(CInv("fwtx", uint256(1)).nInvType, INV_MIXING_TX);
    EXPECT_EQ(CInv("tx lock vote", uint256(1)).nInvType, INV_LOCK_VOTE);
    EXPECT_THROW(CInv("nothing", uint256(1)), std::out_of_range);

    // By signed type, then by hash as a number (its high word decides).
    uint256 high;
    *(high.end() - 1) = 1;
    EXPECT_TRUE(CInv(-1, uint256(9)) < CInv(1, uint256(0)));
    EXPECT_TRUE(CInv(1, uint256(0xFFFFFFFF)) < CInv(1, high));
    EXPECT_FALSE(CInv(1, high) < CInv(1, high));

    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << CInv(2, uint256(1));
    EXPECT_EQ(HexStr(ss.str()), "02000000" "01" + std::string(62, '0'));
}

TEST(Inventory, ListReaders)
{
    // A large count over a short payload runs out of data after one step,
    // having allocated only that step.
    for (const uint64_t nClaimed : {(uint64_t)2, (uint64_t)MAX_SIZE}) {
        CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
        WriteCompactSize(ss, nClaimed);
        ss << CInv(1, uint256(3));
        std::vector<CInv> v;
        try {
            ReadInvVector(ss, v);
            FAIL() << nClaimed;
        } catch (const std::ios_base::failure& e) {
            EXPECT_NE(std::string(e.what()).find("end of data"), std::string::npos) << nClaimed;
        }
        EXPECT_LE(v.size(), INV_READ_STEP) << nClaimed;
    }

    CDataStream tooMany(SER_NETWORK, PROTOCOL_VERSION);
    WriteCompactSize(tooMany, (uint64_t)MAX_SIZE + 1);
    std::vector<CAddress> vAddr;
    EXPECT_THROW(ReadAddressVector(tooMany, vAddr), std::ios_base::failure);

    CDataStream ok(SER_NETWORK, PROTOCOL_VERSION);
    std::vector<CAddress> vIn(3, CAddress(CService("1.2.3.4", 5), NODE_NETWORK));
    vIn[1].nSeenTime = 77;
    ok << vIn;
    EXPECT_EQ(ok.size(), 1u + 3 * 30);
    ReadAddressVector(ok, vAddr);
    ASSERT_EQ(vAddr.size(), 3u);
    EXPECT_EQ(vAddr[1].nSeenTime, 77u);
    EXPECT_EQ(vAddr[2].ToString(), "1.2.3.4:5");
}

// A peer without a socket whose receive queue the tests feed.
class Framing : public ::testing::Test
{
protected:
    Framing() : node(INVALID_SOCKET, CAddress(CService("10.1.1.1", 1), NODE_NETWORK), "", true) {}

    bool Feed(const std::string& bytes)
    {
        LOCK(node.cs_vRecvQueue);
        return node.ReceiveMsgBytes(bytes.data(), (unsigned int)bytes.size());
    }

    CNode node;
};

TEST_F(Framing, SeveralMessagesInOneReceive)
{
    // 100 bytes: a header announcing 10, the 10 bytes, and 66 more that start
    // the next message (its 24 header bytes and 42 of its payload).
    const std::string bytes = HeaderBytes("a", 10) + std::string(10, 'x') + HeaderBytes("b", 50) + std::string(42, 'y');
    ASSERT_EQ(bytes.size(), 100u);
    ASSERT_TRUE(Feed(bytes));

    LOCK(node.cs_vRecvQueue);
    ASSERT_EQ(node.vRecvQueue.size(), 2u);
    const CNetMessage& first = node.vRecvQueue[0];
    EXPECT_TRUE(first.IsComplete());
    EXPECT_EQ(first.hdr.GetCommand(), "a");
    EXPECT_EQ(first.ssPayload.str(), std::string(10, 'x'));
    const CNetMessage& second = node.vRecvQueue[1];
    EXPECT_FALSE(second.IsComplete());
    EXPECT_EQ(second.nPayloadBytes, 42u);
    EXPECT_EQ(node.RecvQueueBytes(), 10u + 50 + 2 * CNetMessage::RECV_MESSAGE_OVERHEAD);
}

// Flood control's count bounds memory: 200,000 empty messages are 4.8 MB on
// the wire, under the default 5 MB limit, but hold far more than that.
TEST_F(Framing, SmallMessagesCountAtWhatTheyHold)
{
    EXPECT_GE(CNetMessage::RECV_MESSAGE_OVERHEAD, sizeof(CNetMessage) + CMessageHeader::HEADER_BYTES);
    std::string bytes;
    for (int i = 0; i < 10000; i++)
        bytes += HeaderBytes("x", 0);
    for (int i = 0; i < 20; i++)
        ASSERT_TRUE(Feed(bytes));
    LOCK(node.cs_vRecvQueue);
    ASSERT_EQ(node.vRecvQueue.size(), 200000u);
    EXPECT_EQ(node.RecvQueueBytes(), 200000u * CNetMessage::RECV_MESSAGE_OVERHEAD);
    EXPECT_GT(node.RecvQueueBytes(), ReceiveFloodSize());
}

TEST_F(Framing, ByteByByteAndEmptyPayload)
{
    const std::string bytes = HeaderBytes("verack", 0) + HeaderBytes("ping", 3) + "abc";
    for (char c : bytes)
        ASSERT_TRUE(Feed(std::string(1, c)));
    LOCK(node.cs_vRecvQueue);
    ASSERT_EQ(node.vRecvQueue.size(), 2u);
    EXPECT_TRUE(node.vRecvQueue[0].IsComplete()); // complete once its header is in
    EXPECT_TRUE(node.vRecvQueue[1].IsComplete());
    EXPECT_EQ(node.vRecvQueue[1].ssPayload.str(), "abc");
}

TEST_F(Framing, SizeLimitAndBoundedGrowth)
{
    EXPECT_TRUE(Feed(HeaderBytes("block", MAX_SIZE) + std::string(1000, 'z')));
    {
        LOCK(node.cs_vRecvQueue);
        // The buffer runs at most 256 KiB ahead of the bytes received.
        EXPECT_EQ(node.vRecvQueue.back().ssPayload.size(), 1000u + 256 * 1024);
        node.vRecvQueue.clear();
    }
    EXPECT_FALSE(Feed(HeaderBytes("block", MAX_SIZE + 1)));
    LOCK(node.cs_vRecvQueue);
    EXPECT_FALSE(node.vRecvQueue.back().fInPayload);
}

TEST_F(Framing, VersionOfQueuedAndLaterMessages)
{
    ASSERT_TRUE(Feed(HeaderBytes("a", 0) + HeaderBytes("b", 5)));
    LOCK(node.cs_vRecvQueue);
    node.SetRecvVersion(PROTOCOL_VERSION);
    for (const CNetMessage& msg : node.vRecvQueue)
        EXPECT_EQ(msg.ssPayload.GetVersion(), PROTOCOL_VERSION);
    ASSERT_TRUE(node.ReceiveMsgBytes("12345", 5));
    ASSERT_TRUE(node.ReceiveMsgBytes(HeaderBytes("c", 0).data(), 24));
    EXPECT_EQ(node.vRecvQueue.back().ssPayload.GetVersion(), PROTOCOL_VERSION);

    // Every queued message has the current version already, so asking for it
    // again (each "verack" does) walks nothing: the marked one keeps its own.
    node.vRecvQueue.front().SetVersion(1234);
    node.SetRecvVersion(PROTOCOL_VERSION);
    EXPECT_EQ(node.vRecvQueue.front().ssPayload.GetVersion(), 1234);
    node.SetRecvVersion(PROTOCOL_VERSION + 1);
    for (const CNetMessage& msg : node.vRecvQueue)
        EXPECT_EQ(msg.ssPayload.GetVersion(), PROTOCOL_VERSION + 1);
}

TEST(BoundedSet, EvictsOldestAndResizes)
{
    boundedset<int> set(3);
    for (int i : {1, 2, 3, 2, 4})
        set.insert(i);
    EXPECT_EQ(set.size(), 3u);
    EXPECT_FALSE(set.count(1)); // the oldest went when 4 came; 2 kept its place
    set.set_capacity(1);
    EXPECT_TRUE(set.count(4));
    EXPECT_EQ(set.size(), 1u);

    boundedset<int> unbounded(0);
    for (int i = 0; i < 100; i++)
        unbounded.insert(i);
    EXPECT_EQ(unbounded.size(), 100u);
}

} // namespace
