// The peer object over socket pairs (sending, partial sends, the drop test),
// the local-address table, and the choice of the sync peer.

#include "hash.h"
#include "net.h"
#include "util.h"

#include "test/lib/testutil.h"

#include <boost/thread/thread.hpp>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// An inbound peer on one end of a non-blocking socket pair; the test reads
// and writes the other end.
class PeerOnSocketPair : public TestDataDirFixture
{
protected:
    // The node takes one descriptor and the fixture keeps the other in remote, so each end has one
    // owner. A failure to make the pair is reported with EXPECT because gtest's fatal assertions
    // cannot be used in a constructor.
    PeerOnSocketPair()
    {
        int fdPeer = -1;
        EXPECT_TRUE(MakeSocketPair(fdPeer, remote));
        node.reset(new CNode(fdPeer, CAddress(CService("10.1.1.1", 1), NODE_NETWORK), "", true));
    }
    ~PeerOnSocketPair() override
    {
        node.reset();
        // remote is -1 after a test has closed that end itself, which keeps the descriptor from
        // being closed twice. By then it could belong to something else.
        if (remote >= 0)
            close(remote);
    }

    std::string Drain() { return DrainSocket(remote); }

    std::unique_ptr<CNode> node;
    int remote = -1;
};

TEST_F(PeerOnSocketPair, LoneMessageLeavesAtOnce)
{
    // PushCommand tries the socket itself, so the bytes can be read from the far end as soon as it
    // returns, with no socket thread running.
    node->PushCommand("verack");
    const std::string bytes = Drain();
    // A message without payload is the bare header: 4 start bytes, 12 of command, 4 of length and
    // 4 of checksum. The checksum therefore begins at offset 20.
    ASSERT_EQ(bytes.size(), 24u);
    // The checksum of an empty payload.
    EXPECT_EQ(HexStr(bytes.substr(20)), "5df6e0e2");
    EXPECT_EQ(node->nSendSize, 0u);
    EXPECT_EQ(node->nBytesSent, 24u);
}

TEST_F(PeerOnSocketPair, PartialSendsResumeInOrder)
{
    // The send buffer is made far smaller than the 1 MiB payload, so one send cannot take the
    // message and the rest has to stay queued. This must happen before the first push.
    int nSmall = 4096;
    setsockopt(node->GetSocket(), SOL_SOCKET, SO_SNDBUF, &nSmall, sizeof(nSmall));
    const std::vector<unsigned char> vBig(1 << 20, 0xAB);
    node->PushCommand("big", vBig);
    node->PushCommand("small", (uint64_t)7);

    {
        LOCK(node->cs_vSendQueue);
        ASSERT_EQ(node->vSendQueue.size(), 2u);
        EXPECT_GT(node->nSendOffset, 0u); // part of the first went out
        // The offset stays strictly inside the front message: one that has gone out whole leaves
        // the queue.
        EXPECT_LT(node->nSendOffset, node->vSendQueue.front().size());
        // Whole queued messages count until they are fully sent.
        EXPECT_EQ(node->nSendSize, node->vSendQueue[0].size() + node->vSendQueue[1].size());
    }

    std::string received;
    // Each turn makes room by reading the far end, then sends on from nSendOffset with the queue
    // locked. The bound on turns makes a stalled send fail at the assertion below instead of
    // hanging the test.
    for (int i = 0; i < 10000 && node->nSendSize > 0; i++) {
        received += Drain();
        LOCK(node->cs_vSendQueue);
        SocketSendData(node.get());
    }
    // The loop ends right after the send that emptied the queue, so those last bytes are still in
    // the socket.
    received += Drain();
    ASSERT_EQ(node->nSendSize, 0u);
    // 1 << 20 is 1,048,576, too large for the two-byte length, so the compact size is a marker and
    // four bytes. nFirst is 24 + 5 + 1,048,576 = 1,048,605, and the small message adds a 24-byte
    // header and an 8-byte integer.
    const size_t nFirst = 24 + 5 + vBig.size(); // header, compact size, bytes
    ASSERT_EQ(received.size(), nFirst + 24 + 8);
    EXPECT_EQ(received.substr(4, 3), "big");
    EXPECT_EQ(received.substr(nFirst + 4, 5), "small");
    // The checksum is the first four bytes of the payload's hash. Computing it over the received
    // bytes shows that none were lost, repeated or reordered where a send resumed.
    const uint256 hash = Hash(received.begin() + 24, received.begin() + nFirst);
    EXPECT_EQ(received.substr(20, 4), std::string((const char*)hash.begin(), 4));
    LOCK(node->cs_vSendQueue);
    EXPECT_TRUE(node->vSendQueue.empty());
}

TEST_F(PeerOnSocketPair, DropTestDiscardsWholeMessages)
{
    // With the value 1 both pushes below are dropped.
    mapArgs["-dropmessagestest"] = "1";
    node->PushCommand("ping", (uint64_t)1);
    node->PushCommand("ping", (uint64_t)2); // the lock was given back
    EXPECT_EQ(Drain(), "");
    LOCK(node->cs_vSendQueue);
    // The build buffer must be empty as well as the queue, or the remains of a dropped message
    // would go out in front of the next one.
    EXPECT_EQ(node->ssSend.size(), 0u);
    EXPECT_TRUE(node->vSendQueue.empty());
}

TEST_F(PeerOnSocketPair, SendToClosedEndDisconnects)
{
    // Setting remote to -1 tells the fixture's destructor that this end is already closed.
    close(remote);
    remote = -1;
    node->PushCommand("ping", (uint64_t)1);
    // The send inside PushCommand meets the closed end, so the flag, the invalid socket and the
    // log line can be checked without waiting.
    EXPECT_TRUE(node->fDisconnectPending);
    EXPECT_EQ(node->GetSocket(), INVALID_SOCKET);
    EXPECT_NE(DebugLog().find("socket send error"), std::string::npos);
}

// ---------------------------------------------------------------------------
// The socket thread beside a busy receive lock
// ---------------------------------------------------------------------------

// Peers on socket pairs listed in vNodes, with the socket thread running.
class SocketThreadPeers : public TestDataDirFixture
{
protected:
    ~SocketThreadPeers() override
    {
        // The socket thread works on the peers in vNodes, so it has to be stopped and joined
        // before they are unlisted and deleted.
        thread.interrupt();
        thread.join();
        LOCK(cs_vNodes);
        for (size_t i = 0; i < vPeers.size(); i++) {
            vNodes.erase(std::remove(vNodes.begin(), vNodes.end(), vPeers[i]), vNodes.end());
            // Gives back the reference that Add took for the listing.
            vPeers[i]->Release();
            delete vPeers[i];
            close(vRemotes[i]);
        }
    }

    CNode* Add()
    {
        int fdPeer = -1, fdRemote = -1;
        EXPECT_TRUE(MakeSocketPair(fdPeer, fdRemote));
        CNode* pnode = new CNode(fdPeer, CAddress(CService("10.1.1.1", 1), NODE_NETWORK), "", true);
        LOCK(cs_vNodes);
        // This reference stands for the place in vNodes. It is taken under cs_vNodes before the
        // peer becomes visible to a running socket thread.
        pnode->AddRef();
        vNodes.push_back(pnode);
        vPeers.push_back(pnode);
        // vPeers and vRemotes grow together, so index i names a peer and its far end in both.
        // Write and the destructor rely on this.
        vRemotes.push_back(fdRemote);
        return pnode;
    }

    // Kept apart from Add so that a test can prepare a peer's state before the thread first looks
    // at it.
    void Start() { thread = boost::thread(&ThreadSocketHandler); }

    void Write(size_t nPeer, const std::string& bytes)
    {
        ASSERT_EQ(write(vRemotes[nPeer], bytes.data(), bytes.size()), (ssize_t)bytes.size());
    }

    // Bounded by ten seconds, whatever the load.
    static bool Await(const std::function<bool()>& done)
    {
        // A steady clock keeps the deadline independent of changes to the wall clock. The
        // condition is tested before the deadline, so one that already holds returns true at once.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            boost::this_thread::yield();
        }
        return true;
    }

    // The caller holds the queue's lock. An incomplete message is shown by a marker, since its
    // header may not have been read in full.
    static std::vector<std::string> Commands(CNode* pnode) EXCLUSIVE_LOCKS_REQUIRED(pnode->cs_vRecvQueue)
    {
        std::vector<std::string> vCommands;
        for (const CNetMessage& msg : pnode->vRecvQueue)
            vCommands.push_back(msg.IsComplete() ? msg.hdr.GetCommand() : "(incomplete)");
        return vCommands;
    }

    // The payload is serialized first because the header carries its size and checksum. With an
    // 8-byte nonce a frame is 24 + 8 = 32 bytes, the figure the tests below count on.
    static std::string Frame(const char* pszCommand, uint64_t nNonce)
    {
        CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
        ss << nNonce;
        CMessageHeader hdr(pszCommand, (unsigned int)ss.size());
        const uint256 hash = Hash(ss.begin(), ss.end());
        memcpy(&hdr.nChecksum, hash.begin(), sizeof(hdr.nChecksum));
        CDataStream ssFrame(SER_NETWORK, PROTOCOL_VERSION);
        ssFrame << hdr;
        return ssFrame.str() + ss.str();
    }

    boost::thread thread;
    std::vector<CNode*> vPeers;
    std::vector<int> vRemotes;
};

TEST_F(SocketThreadPeers, BytesReadWhileTheReceiveLockIsHeldComeFirst)
{
    CNode* pnode = Add();
    Start();
    // The cut falls inside the third message's payload: 30 bytes are the header and 6 of the 8
    // nonce bytes. first is 32 + 32 + 30 = 94 bytes and rest is the last 2.
    const std::string first = Frame("ping", 1) + Frame("ping", 2) + Frame("pong", 3).substr(0, 30);
    const std::string rest = Frame("pong", 3).substr(30);
    {
        // The message handler holds the lock while it processes a message:
        // the socket thread reads on all the same.
        LOCK(pnode->cs_vRecvQueue);
        Write(0, first);
        // The count goes up after the bytes are staged.
        ASSERT_TRUE(Await([&] { return pnode->StagedBytes() == first.size() && pnode->nBytesRecv == first.size(); }));
        // The bytes are staged beside the queue, which stays untouched while this thread holds its
        // lock.
        EXPECT_TRUE(pnode->vRecvQueue.empty());
    }
    // Read with the lock free, the rest goes behind the staged bytes.
    Write(0, rest);
    ASSERT_TRUE(Await([&] { return pnode->nBytesRecv == first.size() + rest.size(); }));
    // The byte count can reach its total while bytes are still staged, so the move into the queue
    // is awaited separately.
    ASSERT_TRUE(Await([&] { return pnode->StagedBytes() == 0; }));
    LOCK(pnode->cs_vRecvQueue);
    // The last message reads as a complete pong only if the two late bytes were joined behind the
    // staged 30.
    EXPECT_EQ(Commands(pnode), (std::vector<std::string>{"ping", "ping", "pong"}));
    EXPECT_EQ(pnode->vRecvQueue.back().ssPayload.size(), 8u);
}

TEST_F(SocketThreadPeers, StagingStopsAtTheFloodLimit)
{
    mapArgs["-maxreceivebuffer"] = "1"; // 1,000 bytes
    CNode* pFull = Add();
    CNode* pOther = Add();
    {
        // Held from before the socket thread starts, which would otherwise
        // note the real queue's bytes: as last seen, the queue holds more
        // than the limit in complete messages.
        LOCK(pFull->cs_vRecvQueue);
        // One byte over the limit is enough to hold the peer back. The queue itself is empty, so
        // the thread can be going only by this noted value while the lock is held.
        pFull->nRecvQueueBytesSeen = ReceiveFloodSize() + 1;
        Start();
        Write(0, Frame("ping", 1));
        // The other peer's bytes, sent later, are read in the same poll or a
        // later one: once they are in, the full peer was passed over.
        Write(1, Frame("ping", 2));
        ASSERT_TRUE(Await([&] { return pOther->nBytesRecv == 32u; }));
        // Bytes that were passed over are neither staged nor counted. They wait in the socket and
        // arrive once the lock is free.
        EXPECT_EQ(pFull->StagedBytes(), 0u);
        EXPECT_EQ(pFull->nBytesRecv, 0u);
    }
    // With the lock free the socket thread looks at the queue itself.
    ASSERT_TRUE(Await([&] { return pFull->nBytesRecv == 32u; }));
    // Reaching the limit delays the peer but must not disconnect it.
    ASSERT_TRUE(Await([&] { return !pFull->fDisconnectPending && pFull->StagedBytes() == 0; }));
    LOCK(pFull->cs_vRecvQueue);
    EXPECT_EQ(Commands(pFull), (std::vector<std::string>{"ping"}));
}

// ---------------------------------------------------------------------------
// Local addresses
// ---------------------------------------------------------------------------

class LocalAddresses : public ::testing::Test
{
protected:
    // The address table and the flags are globals of the process, so they are reset on both sides
    // of a test: against what ran before, and for what runs after.
    LocalAddresses() { Reset(); }
    ~LocalAddresses() override { Reset(); }

    static void Reset()
    {
        {
            LOCK(cs_mapLocalHost);
            mapLocalHost.clear();
        }
        // The flags are held per network, so the loop runs over the whole enumeration, up to the
        // bound NET_MAX.
        for (int n = 0; n < NET_MAX; n++) {
            SetLimited((Network)n, false);
            SetReachable((Network)n, false);
        }
        fDiscover = true;
        fNoListen = false;
    }
};

TEST_F(LocalAddresses, WhatIsAccepted)
{
    struct Case {
        const char* addr;
        int nScore;
        bool fDiscoverOn;
        bool fLimitIPv4;
        bool fAccepted;
    };
    // The third and fourth rows differ only in their score: with discovery off, an address found
    // by UPnP is refused while one given by hand is still taken.
    const Case cases[] = {
        {"1.2.3.4:100", SCORE_INTERFACE, true, false, true},
        {"10.0.0.1:100", SCORE_MANUAL, true, false, false}, // private
        {"1.2.3.4:100", SCORE_UPNP, false, false, false},   // discovery off
        {"1.2.3.4:100", SCORE_MANUAL, false, false, true},
        {"1.2.3.4:100", SCORE_MANUAL, true, true, false}, // limited network
    };
    for (const Case& c : cases) {
        Reset();
        fDiscover = c.fDiscoverOn;
        SetLimited(NET_IPV4, c.fLimitIPv4);
        EXPECT_EQ(AddLocal(CService(c.addr), c.nScore), c.fAccepted) << c.addr << " " << c.nScore;
        EXPECT_EQ(IsLocal(CService(c.addr)), c.fAccepted) << c.addr;
    }
}

TEST_F(LocalAddresses, ScoresAndPorts)
{
    ASSERT_TRUE(AddLocal(CService("1.2.3.4:100"), 1));
    // The same address with an equal score raises the stored score by one, to 2, and takes over
    // the new port.
    ASSERT_TRUE(AddLocal(CService("1.2.3.4:200"), 1));
    // The score belongs to the address alone, so a lookup with port 1 finds the entry.
    EXPECT_EQ(GetnScore(CService("1.2.3.4:1")), 2);
    // AddLocal still returns true here, although 0 is below the stored 2 and both score and port
    // 200 stay.
    ASSERT_TRUE(AddLocal(CService("1.2.3.4:300"), 0)); // lower: nothing changes
    CService addr;
    ASSERT_TRUE(GetLocal(addr));
    EXPECT_EQ(addr.ToString(), "1.2.3.4:200");
    EXPECT_EQ(GetnScore(CService("1.2.3.4:1")), 2);
    // No test line set IPv4 reachable: adding a local address of that network did.
    EXPECT_TRUE(IsReachable(CNetAddr("5.6.7.8")));

    // Hearing the address from a peer adds one to the score, whatever the port. An address that is
    // not in the table is refused and not added.
    EXPECT_TRUE(SeenLocal(CService("1.2.3.4:9")));
    EXPECT_EQ(GetnScore(CService("1.2.3.4:1")), 3);
    EXPECT_FALSE(SeenLocal(CService("8.8.8.8:9")));
    EXPECT_FALSE(IsLocal(CService("8.8.8.8:9")));

    // A node that does not listen offers no address even with a filled table, and GetLocalAddress
    // falls back to a null address without service bits.
    fNoListen = true;
    EXPECT_FALSE(GetLocal(addr));
    const CAddress none = GetLocalAddress(nullptr);
    EXPECT_EQ(none.ToString(), "0.0.0.0:0");
    EXPECT_EQ(none.nServiceBits, 0u);
}

TEST_F(LocalAddresses, BestForPeer)
{
    const CNetAddr peer4("9.9.9.9");
    ASSERT_TRUE(AddLocal(CService("2001:4860::1", 1), 5));
    ASSERT_TRUE(AddLocal(CService("7.7.7.7", 2), 1));
    ASSERT_TRUE(AddLocal(CService("6.6.6.6", 3), 1));
    CService addr;
    ASSERT_TRUE(GetLocal(addr, &peer4));
    EXPECT_EQ(addr.ToString(), "6.6.6.6:3"); // IPv4 over IPv6 whatever the score; then smaller bytes
    const CAddress best = GetLocalAddress(&peer4);
    EXPECT_EQ(best.nServiceBits, nLocalServices);
}

TEST_F(LocalAddresses, NetworkFlags)
{
    SetReachable(NET_IPV6, true);
    EXPECT_TRUE(IsReachable(CNetAddr("1.2.3.4")));
    // IPv4 became reachable along with IPv6 above, but clearing IPv6 does not take that back.
    SetReachable(NET_IPV6, false);
    EXPECT_TRUE(IsReachable(CNetAddr("1.2.3.4")));
    // A limit on the unroutable class is ignored.
    SetLimited(NET_UNROUTABLE, true);
    EXPECT_FALSE(IsLimited(NET_UNROUTABLE));
    SetLimited(NET_IPV4, true);
    EXPECT_TRUE(IsLimited(CNetAddr("1.2.3.4")));
    // The limit outweighs the reachable flag, which was still in force for IPv4 just before.
    EXPECT_FALSE(IsReachable(CNetAddr("1.2.3.4")));
}

// ---------------------------------------------------------------------------
// Sync peer
// ---------------------------------------------------------------------------

TEST(SyncPeer, Choice)
{
    const int nBest = 1000;
    struct Case {
        const char* name;
        int nStartHeight;
        int nVersion;
        bool fHandshake, fLimited, fSingleShot, fPending;
        bool fChosen;
    };
    // The start height must be above best - 144: with a best of 1000, 856 is refused and 857
    // chosen. The other rows start at the best height and break one condition each.
    const Case cases[] = {
        {"at best - 144", nBest - 144, 60010, true, false, false, false, false},
        {"at best - 143", nBest - 143, 60010, true, false, false, false, true},
        {"old version", nBest, 60009, true, false, false, false, false},
        {"no handshake", nBest, 60010, false, false, false, false, false},
        {"limited", nBest, 60010, true, true, false, false, false},
        {"single shot", nBest, 60010, true, false, true, false, false},
        {"leaving", nBest, 60010, true, false, false, true, false},
    };
    for (const Case& c : cases) {
        CNode node(INVALID_SOCKET, CAddress(CService("10.1.1.1", 1), NODE_NETWORK));
        node.nPeerStartHeight = c.nStartHeight;
        node.nPeerVersion = c.nVersion;
        node.fHandshakeDone = c.fHandshake;
        node.fLimitedPeer = c.fLimited;
        node.fSingleShot = c.fSingleShot;
        node.fDisconnectPending = c.fPending;
        // The sync peer is global and the node lives for one turn, so no row may start with the
        // choice of the row before.
        pnodeSyncPeer = nullptr;
        CNode* pchosen = ChooseSyncPeer({&node}, nBest);
        // The choice shows in three places that must agree: the returned pointer, the global sync
        // peer and the node's own flag.
        EXPECT_EQ(pchosen == &node, c.fChosen) << c.name;
        EXPECT_EQ(pnodeSyncPeer.load() == &node, c.fChosen) << c.name;
        EXPECT_EQ((bool)node.fSyncStartPending, c.fChosen) << c.name;
    }
    pnodeSyncPeer = nullptr;
}

TEST(SyncPeer, MostRecentlyHeardWinsAndTiesKeepTheFirst)
{
    std::vector<std::unique_ptr<CNode> > nodes;
    // The second and third peers tie at 30, and the second must win. They are alike in the other
    // conditions, so the time of last receipt decides.
    for (int64_t nRecv : {10, 30, 30, 20}) {
        nodes.emplace_back(new CNode(INVALID_SOCKET, CAddress(CService("10.1.1.1", 1), NODE_NETWORK)));
        nodes.back()->nPeerStartHeight = 500;
        nodes.back()->nPeerVersion = 60010;
        nodes.back()->fHandshakeDone = true;
        nodes.back()->nLastRecvTime = nRecv;
    }
    std::vector<CNode*> v;
    for (const auto& p : nodes)
        v.push_back(p.get());
    EXPECT_EQ(ChooseSyncPeer(v, 500), nodes[1].get());
    // Closing the sync peer's connection frees the choice.
    nodes[1]->CloseSocketDisconnect();
    // This also leaves no global pointer to a node that is about to be destroyed.
    EXPECT_EQ(pnodeSyncPeer.load(), nullptr);
}

TEST(NodeIds, CountUpAndNamesDefaultToTheAddress)
{
    CNode a(INVALID_SOCKET, CAddress(CService("10.1.1.1", 7), NODE_NETWORK));
    CNode b(INVALID_SOCKET, CAddress(CService("10.1.1.1", 7), NODE_NETWORK), "seed.example");
    // Ids come from one counter, so the two nodes are made back to back with no other in between.
    EXPECT_EQ(b.GetId(), a.GetId() + 1);
    EXPECT_EQ(a.strPeerName, "10.1.1.1:7");
    EXPECT_EQ(b.strPeerName, "seed.example");
}

} // namespace
