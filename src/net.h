#ifndef TAVRIN_NET_H
#define TAVRIN_NET_H

// The peer-to-peer network: the peer object with its queues and message
// framing, the list of connected peers, the node signals through which the
// message code is reached, this node's local addresses, the socket and
// message threads, listening sockets, and the ban list with banlist.dat.
//
// Lock order: a peer's receive or send lock, then cs_main, then cs_vNodes,
// then cs_mapLocalHost, the address manager's lock, a peer's cs_invOutbox.
// A peer's cs_addrOutbox, cs_hSocket, cs_subVer and cs_vRecvStaged,
// cs_setBanned and the byte-total locks are leaves. The socket and message
// threads take per-peer locks only by try-lock (the leaves excepted). No
// thread waits for a peer's send lock while it holds cs_vNodes: code that
// sends to several peers from other threads holds them by reference
// (HoldPeers), releases cs_vNodes, and then takes one send lock at a time.

#include "alert.h"
#include "blockindex.h"
#include "limitedmap.h"
#include "netbase.h"
#include "protocol.h"
#include "serialize.h"
#include "sync.h"
#include "ui_interface.h"
#include "uint256.h"

#include <boost/filesystem/path.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

class CNode;

// ---------------------------------------------------------------------------
// Protocol numbers and limits
// ---------------------------------------------------------------------------

// Version of the send and receive streams of a new peer until the handshake
// raises them.
static const int INIT_PROTO_VERSION = 209;
// A "version" below this disconnects the peer.
static const int MIN_PEER_PROTO_VERSION = 60010;
// Peers above this version answer "ping" with "pong" and the nonce.
static const int PING_NONCE_VERSION = 60000;
// Most entries in one "addr".
static const unsigned int MAX_ADDR_BATCH = 1000;
// Most entries in one "inv" or "getdata".
static const unsigned int MAX_INV_SZ = 50000;
// Automatic outbound connections.
static const int MAX_OUTBOUND_CONNECTIONS = 12;
// A peer whose request schedule holds more items than this is asked for no
// new one.
static const size_t MAX_ASK_SCHEDULE = 50000;
// Nor is a peer that already holds this many hashes asked and not answered.
static const size_t MAX_ASKED_HASHES = 50000;
// Seconds after its "getdata" went out that an unanswered request is let go,
// so the hash may be asked of the same peer again.
static const int64_t ASKED_HASH_EXPIRY = 10 * 60;
// A request of an item waits this long (microseconds) after the previous
// request of it to any peer, unless an immediate retry is asked for.
static const int64_t ASK_RETRY_INTERVAL = 2 * 60 * 1000000LL;

// 1000 x -maxreceivebuffer (default 5000) bytes: a peer whose complete
// messages hold more is not read until they are processed.
unsigned int ReceiveFloodSize();
// 1000 x -maxsendbuffer (default 1000) bytes: no new message of a peer is
// processed while more than this waits to be sent to it.
unsigned int SendBufferSize();

// ---------------------------------------------------------------------------
// Node signals: the only way the network reaches the message code
// ---------------------------------------------------------------------------

// Raising a signal calls its handlers in connection order and gives the last
// one's result, or no value when none is connected.
struct CNodeSignals {
    boost::signals2::signal<int()> GetChainHeight;
    boost::signals2::signal<bool(CNode*)> ProcessMessages;
    boost::signals2::signal<bool(CNode*, bool)> SendMessages;
    boost::signals2::signal<void(int, const CNode*)> NodeCreated;
    boost::signals2::signal<void(int)> NodeDestroyed;
};

// The process's one signal table.
CNodeSignals& GetNodeSignals();

// ---------------------------------------------------------------------------
// Connected peers
// ---------------------------------------------------------------------------

// Guards vNodes and every peer's reference count.
extern RecursiveMutex cs_vNodes;
// Connected peers in connection order. Only the socket thread removes one.
extern std::vector<CNode*> vNodes GUARDED_BY(cs_vNodes);
// Upper bound of connections: -maxconnections (default 125), set by start-up;
// at most this minus 12 peers are accepted.
extern std::atomic<int> nMaxConnections;
// The peer blocks are downloaded from, or null. Compared, never dereferenced
// outside the message thread's references.
extern std::atomic<CNode*> pnodeSyncPeer;
// The nonce of our last "version"; a peer that echoes it is ourselves.
extern std::atomic<uint64_t> nLocalHostNonce;
// Our user agent, set by start-up.
extern std::string strSubVersion;
// Service bits we announce (NODE_NETWORK by default).
extern uint64_t nLocalServices;
// This node as a peer of its own (invalid socket, 127.0.0.1:0): created once
// by CreateLocalHostNode, deleted by NetCleanup.
extern CNode* pnodeLocalHost;

class CSemaphore;
// The outbound connection slots, once network start has made them; deleted
// by NetCleanup.
extern CSemaphore* semOutbound;

// When each item was last scheduled for request from any peer, in
// microseconds. Holds at most 49,999 items; the one scheduled earliest goes
// first.
extern limitedmap<CInv, int64_t> mapAlreadyAskedFor GUARDED_BY(cs_main);

// Ends the message handler's pause at once (it pauses at most 100 ms when no
// peer had work): the socket thread calls it when it has completed a received
// message or made room in a full send queue. Any thread may.
void WakeMessageHandler();

// Ends the socket thread's poll (at most 50 ms) at once when it left a peer
// out of it because one of the peer's locks was busy: the thread that held
// the lock calls it after releasing it, so the peer's sockets are read and
// written without waiting for the poll to run out. Cheap when nothing was
// left out. Any thread may.
void WakeSocketHandler();

// Copies vNodes with a reference on each copy, so none is deleted while the
// caller works on it outside cs_vNodes; ReleasePeers gives them back.
std::vector<CNode*> HoldPeers() LOCKS_EXCLUDED(cs_vNodes);
void ReleasePeers(const std::vector<CNode*>& vHeld) LOCKS_EXCLUDED(cs_vNodes);

// ---------------------------------------------------------------------------
// Local addresses and reachability
// ---------------------------------------------------------------------------

// How sure we are of one of our addresses; callers pass these to AddLocal.
enum LocalAddressScore {
    SCORE_INTERFACE = 1, // an up, non-loopback interface
    SCORE_BIND = 2,      // a listening socket's address
    SCORE_UPNP = 3,      // the gateway's external address
    SCORE_MANUAL = 5,    // -externalip; the least score accepted without discovery
};

struct LocalAddressInfo {
    int nScore;
    int nPort;
};

// Guards mapLocalHost and the per-network flags. Taken after cs_vNodes.
extern RecursiveMutex cs_mapLocalHost;
// Keyed by address only: two ports of one address share an entry.
extern std::map<CNetAddr, LocalAddressInfo> mapLocalHost GUARDED_BY(cs_mapLocalHost);
// Whether we look for our own addresses (-discover; default true).
extern bool fDiscover;
// Days an address stays interesting to the message handler (-addrlifespan);
// written by start-up before threads run.
extern int nNodeLifespan;
// One of the -onlynet values names Tor.
extern bool fOnlyTor;

// -port, default the network's port, cut to 16 bits.
unsigned short GetListenPort();
// Queues a destination ("host" or "host:port") for one connection attempt.
void AddOneShot(const std::string& strDest);
// Takes the oldest queued one-shot destination; false when there is none.
bool TakeOneShot(std::string& strDest);

// Our address best reachable from paddrPeer (may be null): the greatest
// reachability, then the greatest score, then the first in address order.
// False while listening is off or the table is empty.
bool GetLocal(CService& addr, const CNetAddr* paddrPeer = nullptr);
// GetLocal as a record with our services and the adjusted time; 0.0.0.0:0
// without services when there is none.
CAddress GetLocalAddress(const CNetAddr* paddrPeer = nullptr);
// Adds or raises one of our addresses and re-advertises our best address to
// every peer. False for an unroutable address, a limited network, or (with
// discovery off) a score below SCORE_MANUAL.
bool AddLocal(const CService& addr, int nScore);
bool AddLocal(const CNetAddr& addr, int nScore);
// A peer saw us at addr: raises its score when it is ours, then
// re-advertises. False when it is not one of ours.
bool SeenLocal(const CService& addr);
// Whether the address (port ignored) is one of ours.
bool IsLocal(const CService& addr);
// Its score; 0 when it is not ours.
int GetnScore(const CService& addr);
// -onlynet's exclusion of a network; NET_UNROUTABLE is never limited.
void SetLimited(enum Network net, bool fLimited = true);
bool IsLimited(enum Network net);
bool IsLimited(const CNetAddr& addr);
// Whether we have an address on the network; IPv6 implies IPv4.
void SetReachable(enum Network net, bool fFlag = true);
// Reachable and not limited.
bool IsReachable(const CNetAddr& addr);
// Whether our address as pnode reports it may be advertised to it.
bool IsPeerAddrLocalGood(CNode* pnode);
// Tells the address manager that a peer at addr is connected now.
void AddressCurrentlyConnected(const CService& addr);
// One line from a blocking socket, ended by a carriage return or 9000 bytes;
// line feeds are dropped. False when nothing came before the end.
bool RecvLine(SOCKET hSocket, std::string& strLine);

// ---------------------------------------------------------------------------
// Helpers of the peer object
// ---------------------------------------------------------------------------

// An ordered set that remembers insertion order and keeps at most nCapacity
// elements (0: no limit), evicting the oldest first.
template <typename T>
class boundedset
{
public:
    explicit boundedset(size_t nCapacityIn) : nCapacity(nCapacityIn) {}

    // False (and nothing changed) when the element is present.
    bool insert(const T& item)
    {
        if (set.count(item))
            return false;
        if (nCapacity != 0 && queue.size() >= nCapacity) {
            set.erase(queue.front());
            queue.pop_front();
        }
        set.insert(item);
        queue.push_back(item);
        return true;
    }
    size_t count(const T& item) const { return set.count(item); }
    void clear()
    {
        set.clear();
        queue.clear();
    }
    size_t size() const { return set.size(); }
    size_t capacity() const { return nCapacity; }
    void set_capacity(size_t nCapacityIn)
    {
        nCapacity = nCapacityIn;
        while (nCapacity != 0 && queue.size() > nCapacity) {
            set.erase(queue.front());
            queue.pop_front();
        }
    }

private:
    std::set<T> set;
    std::deque<T> queue;
    size_t nCapacity;
};

// A counting semaphore. wait is an interruption point.
class CSemaphore
{
public:
    explicit CSemaphore(int nInit) : nValue(nInit) {}
    void wait();
    // Takes a unit only when one is free at once.
    bool try_wait();
    void post();

private:
    boost::mutex mutex;
    boost::condition_variable condition;
    int nValue;
};

// Holds at most one unit of a semaphore and gives it back when released or
// destroyed.
class CSemaphoreGrant
{
public:
    CSemaphoreGrant() : sem(nullptr), fHaveGrant(false) {}
    // Blocks for a unit, or with fTry takes one only when free.
    explicit CSemaphoreGrant(CSemaphore& semIn, bool fTry = false);
    ~CSemaphoreGrant() { Release(); }

    CSemaphoreGrant(const CSemaphoreGrant&) = delete;
    CSemaphoreGrant& operator=(const CSemaphoreGrant&) = delete;

    void Release();
    // Releases what grant holds and hands it this grant's semaphore and unit;
    // this grant is empty afterwards.
    void MoveTo(CSemaphoreGrant& grant);
    operator bool() const { return fHaveGrant; }

private:
    CSemaphore* sem;
    bool fHaveGrant;
};

// One message being received: the 24 header bytes, then the payload.
class CNetMessage
{
public:
    bool fInPayload;
    CDataStream ssHeaderBuf;
    CMessageHeader hdr;
    unsigned int nHeaderBytes;
    CDataStream ssPayload;
    unsigned int nPayloadBytes;

    CNetMessage(int nTypeIn, int nVersionIn);

    bool IsComplete() const { return fInPayload && nPayloadBytes == hdr.nMessageSize; }
    void SetVersion(int nVersionIn);

    // Each takes up to nBytes and gives the number taken. readHeader gives -1
    // for a header that cannot be read or announces more than MAX_SIZE; the
    // magic, command and checksum are tested when the message is processed.
    int readHeader(const char* pch, unsigned int nBytes);
    // The buffer grows at most 256 KiB ahead of the bytes received, never
    // beyond the announced size.
    int readData(const char* pch, unsigned int nBytes);

    // What the message holds in memory: its payload buffer and a fixed cost
    // (RECV_MESSAGE_OVERHEAD) for the record and its header buffer. Flood
    // control counts this, so the limit bounds memory however small the
    // messages are.
    unsigned int QueuedBytes() const { return (unsigned int)ssPayload.size() + RECV_MESSAGE_OVERHEAD; }

    // The record in the queue, its header buffer and the bookkeeping of the
    // two heap blocks (16 bytes each in glibc).
    static const unsigned int RECV_MESSAGE_OVERHEAD;
};

// A copy of a peer's figures for the peer list and the user interface.
struct CNodeStats {
    int nNodeId;
    uint64_t nPeerServices;
    int64_t nLastSendTime;
    int64_t nLastRecvTime;
    int64_t nConnectedTime;
    int64_t nPeerTimeOffset;
    std::string strPeerName;
    int nPeerVersion;
    std::string strPeerSubVerClean;
    std::string strPeerSubVer;
    bool fIncoming;
    int nPeerStartHeight;
    uint64_t nBytesSent;
    uint64_t nBytesRecv;
    bool fSyncPeer;
    double dPingSeconds;
    double dPingWaitSeconds;
    std::string strAddrSeenByPeer;
};

// Why an address range is banned; stored as one byte.
enum BanReason : uint8_t {
    BanUnspecified = 0,
    BanMisbehaving = 1,
    BanByOperator = 2,
};

// One ban: it holds while the current time is before nBannedUntil.
class CBanEntry
{
public:
    static const int32_t CURRENT_VERSION = 1;
    // Format version: 1 in every entry made here; a read entry keeps its own.
    int32_t nVersion;
    int64_t nCreated;
    int64_t nBannedUntil;
    BanReason reason;

    CBanEntry() : nVersion(CURRENT_VERSION), nCreated(0), nBannedUntil(0), reason(BanUnspecified) {}
    CBanEntry(int64_t nCreatedIn, int64_t nBannedUntilIn, BanReason reasonIn)
        : nVersion(CURRENT_VERSION), nCreated(nCreatedIn), nBannedUntil(nBannedUntilIn), reason(reasonIn)
    {
    }

    // 21 bytes: int32 version, int64 creation, int64 end, uint8 reason.
    template <typename Stream>
    void Serialize(Stream& s) const
    {
        ::Serialize(s, nVersion);
        ::Serialize(s, nCreated);
        ::Serialize(s, nBannedUntil);
        ::Serialize(s, (uint8_t)reason);
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        uint8_t nReason;
        ::Unserialize(s, nVersion);
        ::Unserialize(s, nCreated);
        ::Unserialize(s, nBannedUntil);
        ::Unserialize(s, nReason);
        reason = (BanReason)nReason;
    }
};

typedef std::map<CSubNet, CBanEntry> banmap_t;

// One connection to another node. Created by the socket thread (inbound) or
// ConnectNode (outbound); deleted only by the socket thread, once it is out
// of vNodes, no one holds a reference and its locks are free. Threads that
// use a peer outside cs_vNodes hold a reference (AddRef/Release, under
// cs_vNodes) for as long as they do.
//
// The ban list lives here as static state; every ban operation takes
// cs_setBanned for its whole run, and that lock is a leaf.
class CNode
{
public:
    // Outbound peers (fInbound false) with a valid socket get our "version"
    // at once. Raises NodeCreated, which creates the peer's state record.
    CNode(SOCKET hSocketIn, const CAddress& addrIn, const std::string& addrNameIn = "", bool fInboundIn = false);
    // Closes a still open socket, raises NodeDestroyed, gives back the slot.
    ~CNode();

    CNode(const CNode&) = delete;
    CNode& operator=(const CNode&) = delete;

    // ---- Send side: guarded by cs_vSendQueue ----
    RecursiveMutex cs_vSendQueue;
    // The message under construction; empty outside BeginMessage..EndMessage.
    CDataStream ssSend GUARDED_BY(cs_vSendQueue);
    std::deque<CDataStream::vector_type> vSendQueue GUARDED_BY(cs_vSendQueue);
    // Bytes in vSendQueue; written under the send lock, read anywhere.
    std::atomic<uint64_t> nSendSize{0};
    uint64_t nSendOffset GUARDED_BY(cs_vSendQueue);
    std::atomic<uint64_t> nBytesSent{0};

    // ---- Receive side: guarded by cs_vRecvQueue, which is held while this
    // peer's messages are processed ----
    RecursiveMutex cs_vRecvQueue;
    std::deque<CNetMessage> vRecvQueue GUARDED_BY(cs_vRecvQueue);
    std::deque<CInv> vGetDataQueue GUARDED_BY(cs_vRecvQueue);
    int nRecvStreamVersion GUARDED_BY(cs_vRecvQueue);
    std::atomic<uint64_t> nBytesRecv{0};
    // Bytes the socket thread read while the receive lock was busy (the
    // message handler holds it for as long as a block takes to connect):
    // cut into messages, in order, by the next holder of the receive lock
    // before anything read after them. Without it a peer whose messages are
    // being processed was left unread until a gap between two messages.
    Mutex cs_vRecvStaged;
    std::vector<char> vRecvStaged GUARDED_BY(cs_vRecvStaged);
    // The receive queue's bytes as the flood check counts them (0 while its
    // first message is incomplete), as last seen under the receive lock.
    std::atomic<unsigned int> nRecvQueueBytesSeen{0};

    // ---- Times (Unix seconds) ----
    std::atomic<int64_t> nLastSendTime{0};
    std::atomic<int64_t> nLastRecvTime{0};
    std::atomic<int64_t> nLastSendIdleTime;
    std::atomic<int64_t> nConnectedTime;
    std::atomic<int64_t> nPeerTimeOffset{0};

    // ---- Identity ----
    const CAddress addrPeer;
    // The name given, or addrPeer as "ip:port".
    const std::string strPeerName;
    const bool fIncoming;
    std::atomic<uint64_t> nPeerServices{0};
    // 0 until the peer's "version" is accepted.
    std::atomic<int> nPeerVersion{0};
    // The best height the peer announced; -1 until it does.
    std::atomic<int> nPeerStartHeight{-1};

    // ---- Flags read by several threads ----
    std::atomic<bool> fSingleShot{false};
    std::atomic<bool> fLimitedPeer{false};
    // Dialled for the network's own connection threads: the connection's
    // reference is given back when it is retired.
    std::atomic<bool> fOpenedByNet{false};
    std::atomic<bool> fHandshakeDone{false};
    std::atomic<bool> fDisconnectPending{false};
    std::atomic<bool> fRelayWanted{false};
    std::atomic<bool> fMasternodeLink{false};
    std::atomic<bool> fSyncStartPending{false};
    std::atomic<bool> fPingRequested{false};

    // The outbound slot this connection holds; touched under cs_vNodes.
    CSemaphoreGrant grantSlot;

    // ---- Chain catch-up (under cs_main) ----
    uint256 hashContinueBlock GUARDED_BY(cs_main);
    CBlockIndex* pindexLastGetBlocksFrom GUARDED_BY(cs_main);
    uint256 hashLastGetBlocksStop GUARDED_BY(cs_main);

    // ---- Addresses: the message thread and AdvertizeLocal on any thread ----
    RecursiveMutex cs_addrOutbox;
    std::vector<CAddress> vAddrOutbox GUARDED_BY(cs_addrOutbox);
    boundedset<CAddress> setAddrSeen GUARDED_BY(cs_addrOutbox);
    // Our address as the peer reported it.
    CService addrSeenByPeer GUARDED_BY(cs_addrOutbox);
    // A "getaddr" went out and its answer is not complete (message thread).
    bool fAddrRequested;

    // Hashes of alerts the peer knows; alerts are offered from the message
    // thread and from RPC workers.
    std::set<uint256> setHashesSeen GUARDED_BY(cs_mapAlerts);

    // ---- Requests answered once per connection ----
    RecursiveMutex cs_requestsServed;
    std::set<std::string> setRequestsServed GUARDED_BY(cs_requestsServed);

    // ---- Inventory: guarded by cs_invOutbox ----
    RecursiveMutex cs_invOutbox;
    boundedset<CInv> setInvSeen GUARDED_BY(cs_invOutbox);
    std::vector<CInv> vInvOutbox GUARDED_BY(cs_invOutbox);

    // ---- Requests to this peer (under cs_main) ----
    // Hashes asked of this peer and not answered, each with the time
    // (seconds) its "getdata" went out, 0 while it waits in mapAskSchedule.
    // One outstanding request per item and peer; see AskFor for its bounds.
    std::map<uint256, int64_t> setAskedHashes GUARDED_BY(cs_main);
    // (time sent, hash) of the requests sent, oldest first.
    std::deque<std::pair<int64_t, uint256> > vAskedSent GUARDED_BY(cs_main);
    // Request time (microseconds) -> item, for the outgoing scheduler.
    std::multimap<int64_t, CInv> mapAskSchedule GUARDED_BY(cs_main);

    // ---- Ping ----
    std::atomic<uint64_t> nPingNonce{0};
    std::atomic<int64_t> nPingStartMicros{0};
    std::atomic<int64_t> nPingMicros{0};

    int GetId() const { return nNodeId; }

    int GetRefCount() const EXCLUSIVE_LOCKS_REQUIRED(cs_vNodes);
    void AddRef() EXCLUSIVE_LOCKS_REQUIRED(cs_vNodes) { nRefCount++; }
    void Release() EXCLUSIVE_LOCKS_REQUIRED(cs_vNodes) { nRefCount--; }

    // The socket, or INVALID_SOCKET once closed.
    SOCKET GetSocket() LOCKS_EXCLUDED(cs_hSocket);
    // Runs f on the open socket under the socket lock, so no other thread
    // closes it meanwhile; false (f not run) when it is closed.
    bool WithSocket(const std::function<void(SOCKET)>& f) LOCKS_EXCLUDED(cs_hSocket);

    // The peer's user agent, and the same with only safe characters. At most
    // 256 bytes of what the peer sent are kept.
    std::string GetSubVer() const LOCKS_EXCLUDED(cs_subVer);
    std::string GetSubVerClean() const LOCKS_EXCLUDED(cs_subVer);
    void SetSubVer(const std::string& strSubVer) LOCKS_EXCLUDED(cs_subVer);

    // Sum over the receive queue of CNetMessage::QueuedBytes.
    unsigned int RecvQueueBytes() const EXCLUSIVE_LOCKS_REQUIRED(cs_vRecvQueue);
    // Cuts received bytes into messages on vRecvQueue; several messages may
    // complete in one call. False for a header that cannot be accepted.
    bool ReceiveMsgBytes(const char* pch, unsigned int nBytes) EXCLUSIVE_LOCKS_REQUIRED(cs_vRecvQueue);
    // Gives the receive stream version to new and already queued messages
    // (every queued message has the current one, so an unchanged version
    // touches nothing).
    void SetRecvVersion(int nVersion) EXCLUSIVE_LOCKS_REQUIRED(cs_vRecvQueue);
    // Cuts the staged bytes into messages (false, as ReceiveMsgBytes, for a
    // header that cannot be accepted) and notes the queue's bytes.
    bool TakeStagedBytes() EXCLUSIVE_LOCKS_REQUIRED(cs_vRecvQueue) LOCKS_EXCLUDED(cs_vRecvStaged);
    size_t StagedBytes() LOCKS_EXCLUDED(cs_vRecvStaged);
    // The bytes the flood check counts: the queue's, or 0 while its first
    // message is incomplete (that one must be read on).
    unsigned int RecvFloodBytes() const EXCLUSIVE_LOCKS_REQUIRED(cs_vRecvQueue);

    // Sending: BeginMessage takes the send lock and writes a header into
    // ssSend; EndMessage sets size and checksum, queues the message (sending
    // at once when the queue was empty) and releases the lock; CancelMessage
    // discards the message and releases the lock.
    void BeginMessage(const char* pszCommand) ACQUIRE(cs_vSendQueue);
    void EndMessage() RELEASE(cs_vSendQueue);
    void CancelMessage() RELEASE(cs_vSendQueue);
    void SetSendVersion(int nVersion) LOCKS_EXCLUDED(cs_vSendQueue);

    // The one way to send a message: the command, then each argument
    // serialised in order with the send stream's type and version. A
    // serialisation that throws cancels the message and rethrows.
    template <typename... Args>
    void PushCommand(const char* pszCommand, const Args&... args) LOCKS_EXCLUDED(cs_vSendQueue)
    {
        BeginMessage(pszCommand);
        try {
            if constexpr (sizeof...(args) > 0)
                (ssSend << ... << args);
        } catch (...) {
            CancelMessage();
            throw;
        }
        EndMessage();
    }

    // Sends our "version".
    void PushVersion();
    // Asks for the disconnection: sets fDisconnectPending, closes the socket,
    // empties the receive queue when its lock is free, and clears
    // pnodeSyncPeer when it is this peer. The socket thread retires the peer.
    void CloseSocketDisconnect();

    // Queues an address for the next "addr" unless it is invalid or the
    // peer knows it; beyond 1000 queued, a random queued one is replaced.
    void PushAddress(const CAddress& addr) LOCKS_EXCLUDED(cs_addrOutbox);
    void AddInventoryKnown(const CInv& inv) LOCKS_EXCLUDED(cs_invOutbox);
    // Queues the item for the next "inv" unless the peer knows it.
    void QueueInventory(const CInv& inv) LOCKS_EXCLUDED(cs_invOutbox);
    // True the first time a handler asks for strRequest on this connection
    // (and records it), false on every later ask: for requests a peer may
    // make once, such as the payment winners' "mnget".
    bool TakeFirstRequest(const std::string& strRequest) LOCKS_EXCLUDED(cs_requestsServed);

    // Schedules a "getdata" of the item from this peer: one second before now
    // and at least a microsecond after the previous request this process
    // scheduled, and (unless fImmediateRetry) at least two minutes after the
    // item was last scheduled from any peer. Nothing happens while the peer
    // has this hash outstanding, more than MAX_ASK_SCHEDULE items scheduled or
    // MAX_ASKED_HASHES hashes outstanding.
    void AskFor(const CInv& inv, bool fImmediateRetry = false) EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    // The request of hash is settled (answered, or found not needed): it may
    // be asked of this peer again.
    void ForgetAsked(const uint256& hash) EXCLUSIVE_LOCKS_REQUIRED(cs_main) { setAskedHashes.erase(hash); }
    // Records that the "getdata" of hash went out at nNow (seconds).
    void MarkAskedSent(const uint256& hash, int64_t nNow) EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    // Lets go of the hashes whose "getdata" went out more than
    // ASKED_HASH_EXPIRY seconds before nNow without an answer.
    void ExpireAsked(int64_t nNow) EXCLUSIVE_LOCKS_REQUIRED(cs_main);

    // The caller holds cs_vNodes.
    void copyStats(CNodeStats& stats) EXCLUSIVE_LOCKS_REQUIRED(cs_vNodes);

    static void RecordBytesRecv(uint64_t bytes);
    static void RecordBytesSent(uint64_t bytes);
    static uint64_t GetTotalBytesRecv();
    static uint64_t GetTotalBytesSent();

    // Bans the single address, as a /32 (IPv4) or /128 range.
    static void Ban(const CNetAddr& addr, const BanReason& reason, int64_t bantimeoffset = 0,
                    bool sinceUnixEpoch = false);
    // Bans the range until now + bantimeoffset, or until bantimeoffset itself
    // when sinceUnixEpoch; an offset of 0 or less means now + -bantime (default
    // 86400 s) whatever the flag. A shorter ban never shortens a longer one
    // already held. Marks the list changed in every case.
    static void Ban(const CSubNet& subNet, const BanReason& reason, int64_t bantimeoffset = 0,
                    bool sinceUnixEpoch = false);
    // Lifts the ban of exactly this range; false (and nothing changed) when
    // there was none.
    static bool Unban(const CNetAddr& addr);
    static bool Unban(const CSubNet& subNet);
    // Whether a ban in force covers ip; scans every ban. Expired bans never
    // count, swept or not.
    static bool IsBanned(CNetAddr ip);
    // Whether exactly this range is banned and in force.
    static bool IsBanned(CSubNet subnet);
    static void ClearBanned();
    // Replaces banMap's content with a copy of the list.
    static void GetBanned(banmap_t& banMap);
    // Replaces the list with a copy of banMap and marks it changed.
    static void SetBanned(const banmap_t& banMap);
    // Drops the bans that ended before now (one ending exactly now stays until
    // the next sweep); each drop marks the list changed.
    static void SweepBanned();
    // Whether the list changed since it was last written or loaded.
    static bool BannedSetIsDirty();
    static void SetBannedSetDirty(bool dirty = true);

protected:
    static RecursiveMutex cs_setBanned;
    static banmap_t setBanned GUARDED_BY(cs_setBanned);
    static bool setBannedIsDirty GUARDED_BY(cs_setBanned);

private:
    mutable RecursiveMutex cs_hSocket;
    SOCKET hPeerSocket GUARDED_BY(cs_hSocket);
    mutable Mutex cs_subVer;
    std::string strPeerSubVer GUARDED_BY(cs_subVer);
    std::string strPeerSubVerClean GUARDED_BY(cs_subVer);
    int nRefCount GUARDED_BY(cs_vNodes);
    const int nNodeId;

    static RecursiveMutex cs_totalBytesRecv;
    static RecursiveMutex cs_totalBytesSent;
    static uint64_t nTotalBytesRecv GUARDED_BY(cs_totalBytesRecv);
    static uint64_t nTotalBytesSent GUARDED_BY(cs_totalBytesSent);
};

// ---------------------------------------------------------------------------
// Finding, opening and probing connections
// ---------------------------------------------------------------------------

// The first peer of vNodes that matches, or null; no reference is added.
CNode* FindNode(const CNetAddr& ip) LOCKS_EXCLUDED(cs_vNodes);
CNode* FindNode(const CSubNet& subNet) LOCKS_EXCLUDED(cs_vNodes);
CNode* FindNode(const std::string& strName) LOCKS_EXCLUDED(cs_vNodes);
CNode* FindNode(const CService& addr) LOCKS_EXCLUDED(cs_vNodes);

// Connects to addrConnect (or, with pszDest, to that "host[:port]") and
// appends the new peer to vNodes; without pszDest a peer already connected at
// that service is reused (and marked a masternode link when fMasternode).
// Null for one of our own addresses or a failed connect.
//
// The returned peer carries one reference that belongs to the caller, who
// gives it back with Release (under cs_vNodes) when done with the peer, or
// hands it to the connection by setting fOpenedByNet. A peer is deleted only
// once every reference is back, so a reference kept forever keeps a retired
// peer forever.
CNode* ConnectNode(CAddress addrConnect, const char* pszDest = nullptr, bool fMasternode = false)
    LOCKS_EXCLUDED(cs_vNodes);
// Whether a masternode address accepts connections: a connected peer there,
// or a probe connection that is closed at once. Creates no peer.
bool CheckNode(CAddress addrConnect) LOCKS_EXCLUDED(cs_vNodes);

// Sends as much of the send queue as the socket takes, without blocking.
void SocketSendData(CNode* pnode) EXCLUSIVE_LOCKS_REQUIRED(pnode->cs_vSendQueue);

// Re-sends our best address to every peer whose handshake is done.
void AdvertizeLocal() LOCKS_EXCLUDED(cs_vNodes);

// ---------------------------------------------------------------------------
// Inventory and transaction relay
// ---------------------------------------------------------------------------

// Queues the item for the next "inv" of every connected peer that does not
// know it yet.
void BroadcastInventory(const CInv& inv) LOCKS_EXCLUDED(cs_vNodes);
// Announces an accepted transaction to every peer by inventory; peers that
// want it ask with "getdata", which is served from the memory pool. The
// stream form takes the transaction already serialised and does not send it.
void RelayTransaction(const CTransaction& tx, const uint256& hash) LOCKS_EXCLUDED(cs_vNodes);
void RelayTransaction(const CTransaction& tx, const uint256& hash, const CDataStream& ss) LOCKS_EXCLUDED(cs_vNodes);
// Sends "txlreq" with the whole transaction to every peer (fRelayToAll) or
// to those that asked for relay in their "version". Each peer's send lock is
// taken only after cs_vNodes is released, so this never waits for a send
// lock while holding cs_vNodes (the message thread takes cs_vNodes while it
// holds a send lock). A serialisation error leaves the later peers without
// the message and is passed on.
void RelayTransactionLockReq(const CTransaction& tx, bool fRelayToAll) LOCKS_EXCLUDED(cs_vNodes);

// ---------------------------------------------------------------------------
// Outbound connections
// ---------------------------------------------------------------------------

// The "-addnode" values the added-node thread keeps connected.
extern RecursiveMutex cs_vAddedNodes;
extern std::vector<std::string> vAddedNodes GUARDED_BY(cs_vAddedNodes);

// Dials one peer for the connection threads. Without pszDest it refuses one
// of our own addresses, a network address already connected, a banned one and
// one whose "ip:port" names a peer; with pszDest it refuses a name already
// connected. The new peer takes the slot of grantOutbound (when given) and
// the caller's reference, and is marked one-shot when asked. An interruption
// point.
bool OpenNetworkConnection(const CAddress& addrConnect, CSemaphoreGrant* grantOutbound = nullptr,
                           const char* pszDest = nullptr, bool fOneShot = false) LOCKS_EXCLUDED(cs_vNodes);
// Dials the oldest queued one-shot destination when an outbound slot is free
// at once; a failed dial queues it again, a busy slot drops it.
void ConnectOneShot();
// One pick of the outbound thread: asks select (the address manager) up to
// 101 times for an address and takes the first usable one: valid, of a group
// not in setGroups and not ours, of a network that is not limited, and last
// tried 600 s or more before nNow, or any such from the 30th try on. False
// when none qualified.
bool ChooseOutboundAddress(const std::function<CAddress()>& select,
                           const std::set<std::vector<unsigned char> >& setGroups, int64_t nNow, CAddress& addrRet);
// The outbound thread: with "-connect" it dials only those names, again and
// again, without the address manager or a slot; otherwise one address of the
// address manager per free slot, the one-shots, and the fixed seeds once the
// manager has stayed empty for a minute. Returns only by interruption.
void ThreadOpenConnections();
// The added-node thread: keeps every "-addnode" peer connected, one slot each.
// Returns only by interruption.
void ThreadOpenAddedConnections();

// ---------------------------------------------------------------------------
// Threads
// ---------------------------------------------------------------------------

// Names the thread "tavrin-<name>", logs its start and end, logs and ends on
// interruption, and hands any other exception to PrintException.
void TraceThread(const char* pszName, const std::function<void()>& func);
// As TraceThread, running func every nPeriodMs milliseconds (sleeping first).
void LoopForever(const char* pszName, const std::function<void()>& func, int64_t nPeriodMs);
boost::thread* StartTracedThread(boost::thread_group& threadGroup, const char* pszName,
                                 const std::function<void()>& func);
boost::thread* StartLoopingThread(boost::thread_group& threadGroup, const char* pszName,
                                  const std::function<void()>& func, int64_t nPeriodMs);

// The socket thread: accepts, reads, writes, times out and retires peers.
// Returns only by interruption.
void ThreadSocketHandler();
// The message thread: processes each peer's messages and lets the sender
// run for it; picks the sync peer. Returns only by interruption.
void ThreadMessageHandler();
// Among vPeers, makes the peer most recently heard from of those that are
// fully connected, serve blocks and announced a height above
// nBestHeight - 144 the sync peer. Null (and nothing changed) when none
// qualifies.
CNode* ChooseSyncPeer(const std::vector<CNode*>& vPeers, int nBestHeight);

// ---------------------------------------------------------------------------
// Network start and stop
// ---------------------------------------------------------------------------

// Opens a listening socket on addrBind (non-blocking; IPv6 sockets take no
// IPv4 traffic) and adds it to the socket thread's list. On failure strError
// says why (also logged) and false is returned.
bool BindListenPort(const CService& addrBind, std::string& strError);
// Creates pnodeLocalHost unless it exists.
void CreateLocalHostNode();
struct ifaddrs;
// Offers the IPv4 and IPv6 addresses of the list's interfaces that are up,
// "lo" and "lo0" aside, as local addresses of SCORE_INTERFACE on our
// listening port, logging each one taken.
void AddInterfaceAddresses(const struct ifaddrs* myaddrs);
// Starts the network: loads banlist.dat, creates the outbound slots
// (min(nMaxConnections, 12)) and the pseudo-peer unless they exist, adds
// the addresses of the interfaces that are up (with -discover), and starts
// the threads "dnsseed" (with -dnsseed), "net", "addcon", "opencon",
// "msghand" and "dumpaddr" in threadGroup. Listening sockets are bound
// before, with BindListenPort.
void StartNode(boost::thread_group& threadGroup);
// Saves the network's files once the caller has interrupted and joined the
// network threads: stops the port mapping, wakes any thread waiting for an
// outbound slot, writes peers.dat (twice, 50 ms apart) and banlist.dat when
// the ban list changed since it was last read or written. Always true.
bool StopNode();

// DNS seeding, the body of the "dnsseed" thread: hands the addresses the
// chain's seed hosts resolve to to the address manager (with the chain's port,
// NODE_NETWORK and a time 3 to 7 days ago), or, with a name proxy, queues each
// host as a one-shot and resolves nothing. With -forcednsseed=0 and a
// non-empty address manager it first waits 11 s and skips seeding when two
// peers are connected by then.
void ThreadDNSAddressSeed();
// Seconds from one request of the port mapping to the next.
static const int64_t UPNP_RENEW_INTERVAL = 20 * 60;
// The body of the "upnp" thread: finds the gateway (ending at once without
// one), adds its external address as ours with SCORE_UPNP while discovery is
// on, and maps the listening port every UPNP_RENEW_INTERVAL seconds. The
// mapping is deleted when the thread is interrupted and when it ends on
// shutdown.
void ThreadMapPort();
// Starts the "upnp" thread (fUseUPnP), replacing one that runs, or stops it,
// which deletes its mapping. Called by start-up, the options dialog and
// StopNode, never two at once.
void MapPort(bool fUseUPnP);
// Closes every socket and deletes every peer, the pseudo-peer and the
// outbound semaphore. Runs at program exit; a caller that stops the network
// earlier may run it once the network threads have ended. Takes no lock
// beyond the ones its deletions raise through the node signals.
void NetCleanup();

// Sweeps the list and writes it to banlist.dat, logging the count and time
// under "net". Leaves the changed mark alone.
void DumpBanlist();

// banlist.dat in the network-specific data directory: magic, the compact
// count, 54-byte entries (subnet, then ban entry) in map order, checksum.
class CBanDB
{
private:
    boost::filesystem::path pathBanFile;

public:
    CBanDB();
    // False, after logging, on any failure; the old file then stays as it was.
    bool Write(const banmap_t& banSet);
    // Replaces banSet's content from the file; a repeated range keeps its
    // first entry. False, after logging, when the file is missing, short,
    // corrupt, of another network or malformed; banSet then holds the entries
    // read before a malformed one.
    bool Read(banmap_t& banSet);
};

#endif // TAVRIN_NET_H
