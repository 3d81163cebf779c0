#include "net.h"

#include "addrdb.h"
#include "addrman.h"
#include "blockprecheck.h"
#include "chainparams.h"
#include "chainstate.h"
#include "hash.h"
#include "random.h"
#include "shutdown.h"
#include "timedata.h"
#include "ui_interface.h"
#include "upnp.h"
#include "util.h"
#include "version.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <exception>
#include <list>
#include <mutex>

#include <boost/date_time/posix_time/posix_time_types.hpp>

// ---------------------------------------------------------------------------
// Process-wide state
// ---------------------------------------------------------------------------

RecursiveMutex cs_vNodes;
std::vector<CNode*> vNodes;
std::atomic<int> nMaxConnections{125};
std::atomic<CNode*> pnodeSyncPeer{nullptr};
std::atomic<uint64_t> nLocalHostNonce{0};
std::string strSubVersion;
uint64_t nLocalServices = NODE_NETWORK;
CNode* pnodeLocalHost = nullptr;
CSemaphore* semOutbound = nullptr;
bool fDiscover = true;
limitedmap<CInv, int64_t> mapAlreadyAskedFor(MAX_INV_SZ);
RecursiveMutex cs_vAddedNodes;
std::vector<std::string> vAddedNodes;
int nNodeLifespan = 7;
bool fOnlyTor = false;

RecursiveMutex cs_mapLocalHost;
std::map<CNetAddr, LocalAddressInfo> mapLocalHost;

namespace {

bool vfReachable[NET_MAX] GUARDED_BY(cs_mapLocalHost) = {};
bool vfLimited[NET_MAX] GUARDED_BY(cs_mapLocalHost) = {};

RecursiveMutex cs_vOneShots;
std::deque<std::string> vOneShots GUARDED_BY(cs_vOneShots);

RecursiveMutex cs_nLastNodeId;
int nLastNodeId GUARDED_BY(cs_nLastNodeId) = 0;

// Listening sockets: written before the socket thread starts and at clean-up.
std::vector<SOCKET> vhListenSocket;
// Retired peers awaiting deletion: the socket thread's and the clean-up's.
std::list<CNode*> vNodesDisconnected;

CNodeSignals g_signals;

// The last request time AskFor gave out: request times strictly increase
// across all peers, so requests made in one second keep their order.
int64_t nLastAskTime GUARDED_BY(cs_main) = 0;

// The message handler's pause ends early when this is set: something it may
// act on happened since its pass began.
boost::mutex mutexMsgProc;
boost::condition_variable condMsgProc;
bool fMsgProcWake = false; // guarded by mutexMsgProc

// The socket thread's poll ends early through this pipe when a peer it left
// out of the poll, its lock being busy, can be served: while fPollMayMiss is
// set, the poll in progress may lack a peer.
int nSocketWakePipe[2] = {-1, -1};
std::once_flag socketWakePipeOnce;
std::atomic<bool> fPollMayMiss{false};

void OpenSocketWakePipe()
{
    std::call_once(socketWakePipeOnce, [] {
        if (pipe2(nSocketWakePipe, O_NONBLOCK | O_CLOEXEC) != 0)
            nSocketWakePipe[0] = nSocketWakePipe[1] = -1; // the 50 ms bound alone, then
    });
}

} // namespace

void WakeSocketHandler()
{
    if (fPollMayMiss.exchange(false) && nSocketWakePipe[1] >= 0) {
        const char c = 0;
        if (write(nSocketWakePipe[1], &c, 1) < 0) {
            // Full: a wake-up is pending already.
        }
    }
}

void WakeMessageHandler()
{
    {
        boost::lock_guard<boost::mutex> lock(mutexMsgProc);
        fMsgProcWake = true;
    }
    condMsgProc.notify_one();
}

CNodeSignals& GetNodeSignals()
{
    return g_signals;
}

unsigned int ReceiveFloodSize()
{
    return (unsigned int)(1000 * GetArg("-maxreceivebuffer", 5 * 1000));
}

unsigned int SendBufferSize()
{
    return (unsigned int)(1000 * GetArg("-maxsendbuffer", 1 * 1000));
}

// ---------------------------------------------------------------------------
// Local addresses and reachability
// ---------------------------------------------------------------------------

unsigned short GetListenPort()
{
    return (unsigned short)(GetArg("-port", Params().DefaultPort()));
}

void AddOneShot(const std::string& strDest)
{
    LOCK(cs_vOneShots);
    vOneShots.push_back(strDest);
}

bool TakeOneShot(std::string& strDest)
{
    LOCK(cs_vOneShots);
    if (vOneShots.empty())
        return false;
    strDest = vOneShots.front();
    vOneShots.pop_front();
    return true;
}

bool GetLocal(CService& addr, const CNetAddr* paddrPeer)
{
    if (fNoListen)
        return false;

    int nBestScore = -1;
    int nBestReachability = -1;
    {
        LOCK(cs_mapLocalHost);
        for (const std::pair<const CNetAddr, LocalAddressInfo>& entry : mapLocalHost) {
            const int nScore = entry.second.nScore;
            const int nReachability = entry.first.GetReachabilityFrom(paddrPeer);
            if (nReachability > nBestReachability || (nReachability == nBestReachability && nScore > nBestScore)) {
                addr = CService(entry.first, (unsigned short)entry.second.nPort);
                nBestReachability = nReachability;
                nBestScore = nScore;
            }
        }
    }
    return nBestScore >= 0;
}

CAddress GetLocalAddress(const CNetAddr* paddrPeer)
{
    CAddress ret(CService("0.0.0.0", 0), 0);
    CService addr;
    if (GetLocal(addr, paddrPeer)) {
        ret = CAddress(addr, nLocalServices);
        ret.nSeenTime = (uint32_t)GetAdjustedTime();
    }
    return ret;
}

bool AddLocal(const CService& addr, int nScore)
{
    if (!addr.IsRoutable())
        return false;
    if (!fDiscover && nScore < SCORE_MANUAL)
        return false;
    if (IsLimited(addr))
        return false;

    LogPrintf("AddLocal(%s,%i)\n", addr.ToString().c_str(), nScore);

    {
        LOCK(cs_mapLocalHost);
        std::map<CNetAddr, LocalAddressInfo>::iterator it = mapLocalHost.find(addr);
        if (it == mapLocalHost.end()) {
            mapLocalHost[addr] = LocalAddressInfo{nScore, addr.GetPort()};
        } else if (nScore >= it->second.nScore) {
            it->second.nScore = nScore + 1;
            it->second.nPort = addr.GetPort();
        }
        SetReachable(addr.GetNetwork());
    }

    AdvertizeLocal();
    return true;
}

bool AddLocal(const CNetAddr& addr, int nScore)
{
    return AddLocal(CService(addr, GetListenPort()), nScore);
}

bool SeenLocal(const CService& addr)
{
    {
        LOCK(cs_mapLocalHost);
        std::map<CNetAddr, LocalAddressInfo>::iterator it = mapLocalHost.find(addr);
        if (it == mapLocalHost.end())
            return false;
        it->second.nScore++;
    }
    AdvertizeLocal();
    return true;
}

bool IsLocal(const CService& addr)
{
    LOCK(cs_mapLocalHost);
    return mapLocalHost.count(addr) > 0;
}

int GetnScore(const CService& addr)
{
    LOCK(cs_mapLocalHost);
    std::map<CNetAddr, LocalAddressInfo>::const_iterator it = mapLocalHost.find(addr);
    return it == mapLocalHost.end() ? 0 : it->second.nScore;
}

void SetLimited(enum Network net, bool fLimited)
{
    if (net == NET_UNROUTABLE)
        return;
    LOCK(cs_mapLocalHost);
    vfLimited[net] = fLimited;
}

bool IsLimited(enum Network net)
{
    LOCK(cs_mapLocalHost);
    return vfLimited[net];
}

bool IsLimited(const CNetAddr& addr)
{
    return IsLimited(addr.GetNetwork());
}

void SetReachable(enum Network net, bool fFlag)
{
    LOCK(cs_mapLocalHost);
    vfReachable[net] = fFlag;
    if (net == NET_IPV6 && fFlag)
        vfReachable[NET_IPV4] = true;
}

bool IsReachable(const CNetAddr& addr)
{
    LOCK(cs_mapLocalHost);
    const enum Network net = addr.GetNetwork();
    return vfReachable[net] && !vfLimited[net];
}

bool IsPeerAddrLocalGood(CNode* pnode)
{
    CService addrSeen;
    {
        LOCK(pnode->cs_addrOutbox);
        addrSeen = pnode->addrSeenByPeer;
    }
    return fDiscover && pnode->addrPeer.IsRoutable() && addrSeen.IsRoutable() && !IsLimited(addrSeen.GetNetwork());
}

void AdvertizeLocal()
{
    LOCK(cs_vNodes);
    for (CNode* pnode : vNodes) {
        if (!pnode->fHandshakeDone)
            continue;
        CAddress addrLocal = GetLocalAddress(&pnode->addrPeer);
        bool fNew = false;
        {
            LOCK(pnode->cs_addrOutbox);
            if (addrLocal.IsRoutable() && (CService)addrLocal != pnode->addrSeenByPeer) {
                pnode->addrSeenByPeer = addrLocal;
                fNew = true;
            }
        }
        if (fNew)
            pnode->PushAddress(addrLocal);
    }
}

void AddressCurrentlyConnected(const CService& addr)
{
    addrman.Connected(addr, GetAdjustedTime());
}

bool RecvLine(SOCKET hSocket, std::string& strLine)
{
    strLine = "";
    while (true) {
        char c;
        const ssize_t nBytes = recv(hSocket, &c, 1, 0);
        if (nBytes > 0) {
            if (c == '\n')
                continue;
            if (c == '\r')
                return true;
            strLine += c;
            if (strLine.size() >= 9000)
                return true;
            continue;
        }
        boost::this_thread::interruption_point();
        if (nBytes < 0) {
            const int nErr = errno;
            if (nErr == EMSGSIZE)
                continue;
            if (nErr == EWOULDBLOCK || nErr == EAGAIN || nErr == EINTR || nErr == EINPROGRESS) {
                MilliSleep(10);
                continue;
            }
        }
        if (!strLine.empty())
            return true;
        if (nBytes == 0)
            LogPrint("net", "socket closed\n");
        else
            LogPrint("net", "recv failed: %s\n", NetworkErrorString(errno).c_str());
        return false;
    }
}

// ---------------------------------------------------------------------------
// Semaphore
// ---------------------------------------------------------------------------

void CSemaphore::wait()
{
    boost::unique_lock<boost::mutex> lock(mutex);
    while (nValue < 1)
        condition.wait(lock);
    nValue--;
}

bool CSemaphore::try_wait()
{
    boost::unique_lock<boost::mutex> lock(mutex);
    if (nValue < 1)
        return false;
    nValue--;
    return true;
}

void CSemaphore::post()
{
    {
        boost::unique_lock<boost::mutex> lock(mutex);
        nValue++;
    }
    condition.notify_one();
}

CSemaphoreGrant::CSemaphoreGrant(CSemaphore& semIn, bool fTry) : sem(&semIn), fHaveGrant(false)
{
    if (fTry) {
        fHaveGrant = sem->try_wait();
    } else {
        sem->wait();
        fHaveGrant = true;
    }
}

void CSemaphoreGrant::Release()
{
    if (!fHaveGrant)
        return;
    sem->post();
    fHaveGrant = false;
}

void CSemaphoreGrant::MoveTo(CSemaphoreGrant& grant)
{
    grant.Release();
    grant.sem = sem;
    grant.fHaveGrant = fHaveGrant;
    sem = nullptr;
    fHaveGrant = false;
}

// ---------------------------------------------------------------------------
// Received messages
// ---------------------------------------------------------------------------

const unsigned int CNetMessage::RECV_MESSAGE_OVERHEAD = sizeof(CNetMessage) + CMessageHeader::HEADER_BYTES + 2 * 16;

CNetMessage::CNetMessage(int nTypeIn, int nVersionIn)
    : fInPayload(false), ssHeaderBuf(nTypeIn, nVersionIn), nHeaderBytes(0), ssPayload(nTypeIn, nVersionIn),
      nPayloadBytes(0)
{
    ssHeaderBuf.resize(CMessageHeader::HEADER_BYTES);
}

void CNetMessage::SetVersion(int nVersionIn)
{
    ssHeaderBuf.SetVersion(nVersionIn);
    ssPayload.SetVersion(nVersionIn);
}

int CNetMessage::readHeader(const char* pch, unsigned int nBytes)
{
    const unsigned int nRemaining = CMessageHeader::HEADER_BYTES - nHeaderBytes;
    const unsigned int nCopy = std::min(nRemaining, nBytes);
    memcpy(&ssHeaderBuf[nHeaderBytes], pch, nCopy);
    nHeaderBytes += nCopy;
    if (nHeaderBytes < CMessageHeader::HEADER_BYTES)
        return (int)nCopy;

    try {
        ssHeaderBuf >> hdr;
    } catch (const std::exception&) {
        return -1;
    }
    if (hdr.nMessageSize > MAX_SIZE)
        return -1;
    fInPayload = true;
    return (int)nCopy;
}

int CNetMessage::readData(const char* pch, unsigned int nBytes)
{
    const unsigned int nRemaining = hdr.nMessageSize - nPayloadBytes;
    const unsigned int nCopy = std::min(nRemaining, nBytes);
    if (ssPayload.size() < nPayloadBytes + nCopy) {
        // Grow at most 256 KiB ahead of the data, so a large announced size
        // costs only what is actually sent.
        ssPayload.resize(std::min(hdr.nMessageSize, nPayloadBytes + nCopy + 256 * 1024));
    }
    memcpy(&ssPayload[nPayloadBytes], pch, nCopy);
    nPayloadBytes += nCopy;
    return (int)nCopy;
}

// ---------------------------------------------------------------------------
// The peer
// ---------------------------------------------------------------------------

RecursiveMutex CNode::cs_totalBytesRecv;
RecursiveMutex CNode::cs_totalBytesSent;
uint64_t CNode::nTotalBytesRecv = 0;
uint64_t CNode::nTotalBytesSent = 0;

namespace {

int TakeNodeId()
{
    LOCK(cs_nLastNodeId);
    return nLastNodeId++;
}

} // namespace

CNode::CNode(SOCKET hSocketIn, const CAddress& addrIn, const std::string& addrNameIn, bool fInboundIn)
    : ssSend(SER_NETWORK, INIT_PROTO_VERSION),
      nSendOffset(0),
      nRecvStreamVersion(INIT_PROTO_VERSION),
      nLastSendIdleTime(GetTime()),
      nConnectedTime(GetTime()),
      addrPeer(addrIn),
      strPeerName(addrNameIn.empty() ? addrIn.ToStringIPPort() : addrNameIn),
      fIncoming(fInboundIn),
      pindexLastGetBlocksFrom(nullptr),
      setAddrSeen(5000),
      fAddrRequested(false),
      setInvSeen(SendBufferSize() / 1000),
      hPeerSocket(hSocketIn),
      nRefCount(0),
      nNodeId(TakeNodeId())
{
    if (hSocketIn != INVALID_SOCKET && !fIncoming)
        PushVersion();
    g_signals.NodeCreated(nNodeId, this);
}

CNode::~CNode()
{
    {
        LOCK(cs_hSocket);
        CloseSocket(hPeerSocket);
    }
    g_signals.NodeDestroyed(nNodeId);
}

int CNode::GetRefCount() const
{
    ALWAYS_ASSERT(nRefCount >= 0);
    return nRefCount;
}

SOCKET CNode::GetSocket()
{
    LOCK(cs_hSocket);
    return hPeerSocket;
}

bool CNode::WithSocket(const std::function<void(SOCKET)>& f)
{
    LOCK(cs_hSocket);
    if (hPeerSocket == INVALID_SOCKET)
        return false;
    f(hPeerSocket);
    return true;
}

std::string CNode::GetSubVer() const
{
    ExclusiveLock<Mutex> lock(cs_subVer);
    return strPeerSubVer;
}

std::string CNode::GetSubVerClean() const
{
    ExclusiveLock<Mutex> lock(cs_subVer);
    return strPeerSubVerClean;
}

void CNode::SetSubVer(const std::string& strSubVer)
{
    const std::string strClean = SanitizeString(strSubVer);
    ExclusiveLock<Mutex> lock(cs_subVer);
    strPeerSubVer = strSubVer;
    strPeerSubVerClean = strClean;
}

unsigned int CNode::RecvQueueBytes() const
{
    unsigned int nTotal = 0;
    for (const CNetMessage& msg : vRecvQueue)
        nTotal += msg.QueuedBytes();
    return nTotal;
}

namespace {

// A block's checks that read the block alone start on the pre-check thread
// while the handler works through the messages before it.
void OfferBlockPayload(const CNetMessage& msg)
{
    static const char pchBlock[CMessageHeader::COMMAND_BYTES] = "block";
    if (fImporting || fReindex ||
        memcmp(msg.hdr.pchNetMagic, Params().MessageStart(), CMessageHeader::MESSAGE_START_SIZE) != 0 ||
        memcmp(msg.hdr.pchCommandName, pchBlock, sizeof(pchBlock)) != 0 || msg.hdr.nMessageSize == 0 ||
        msg.ssPayload.size() < msg.hdr.nMessageSize)
        return;
    const char* pPayload = &msg.ssPayload[0];
    BlockPrechecker().Submit(pPayload, pPayload + msg.hdr.nMessageSize, msg.ssPayload.GetType(),
                             msg.ssPayload.GetVersion());
}

} // namespace

bool CNode::ReceiveMsgBytes(const char* pch, unsigned int nBytes)
{
    while (nBytes > 0) {
        if (vRecvQueue.empty() || vRecvQueue.back().IsComplete())
            vRecvQueue.push_back(CNetMessage(SER_NETWORK, nRecvStreamVersion));

        CNetMessage& msg = vRecvQueue.back();
        const int nHandled = msg.fInPayload ? msg.readData(pch, nBytes) : msg.readHeader(pch, nBytes);
        if (nHandled < 0)
            return false;
        pch += nHandled;
        nBytes -= nHandled;
        if (msg.IsComplete())
            OfferBlockPayload(msg);
    }
    return true;
}

bool CNode::TakeStagedBytes()
{
    std::vector<char> vStaged;
    {
        ExclusiveLock<Mutex> lock(cs_vRecvStaged);
        vStaged.swap(vRecvStaged);
    }
    if (vStaged.empty())
        return true; // processing only shrinks the queue: the noted bytes stay an upper bound
    const bool fOk = ReceiveMsgBytes(vStaged.data(), (unsigned int)vStaged.size());
    nRecvQueueBytesSeen = RecvFloodBytes();
    return fOk;
}

size_t CNode::StagedBytes()
{
    ExclusiveLock<Mutex> lock(cs_vRecvStaged);
    return vRecvStaged.size();
}

unsigned int CNode::RecvFloodBytes() const
{
    if (vRecvQueue.empty() || !vRecvQueue.front().IsComplete())
        return 0;
    return RecvQueueBytes();
}

void CNode::SetRecvVersion(int nVersion)
{
    // Every "verack" asks again; only a change needs the queue walked, which
    // a peer could otherwise make cost the message thread minutes.
    if (nVersion == nRecvStreamVersion)
        return;
    nRecvStreamVersion = nVersion;
    for (CNetMessage& msg : vRecvQueue)
        msg.SetVersion(nVersion);
}

void CNode::BeginMessage(const char* pszCommand)
{
    ENTER_CRITICAL_SECTION(cs_vSendQueue);
    ALWAYS_ASSERT(ssSend.size() == 0);
    ssSend << CMessageHeader(pszCommand, 0);
    LogPrint("net", "sending: %s ", pszCommand);
}

void CNode::CancelMessage()
{
    ssSend.clear();
    LEAVE_CRITICAL_SECTION(cs_vSendQueue);
    LogPrint("net", "(aborted)\n");
}

void CNode::EndMessage()
{
    if (mapArgs.count("-dropmessagestest") && GetRand(GetArg("-dropmessagestest", 2)) == 0) {
        LogPrint("net", "dropmessages DROPPING SEND MESSAGE\n");
        CancelMessage();
        return;
    }

    const unsigned int nSize = ssSend.size() - CMessageHeader::HEADER_BYTES;
    for (int i = 0; i < 4; i++)
        ssSend[CMessageHeader::SIZE_OFFSET + i] = (char)((nSize >> (8 * i)) & 0xFF);

    const uint256 hash = Hash(ssSend.begin() + CMessageHeader::HEADER_BYTES, ssSend.end());
    memcpy(&ssSend[CMessageHeader::CHECKSUM_OFFSET], hash.begin(), 4);

    LogPrint("net", "(%d bytes)\n", nSize);

    vSendQueue.push_back(CDataStream::vector_type());
    vSendQueue.back().assign(ssSend.begin(), ssSend.end());
    ssSend.clear();
    nSendSize += vSendQueue.back().size();

    // A lone message leaves at once instead of waiting for the socket thread.
    if (vSendQueue.size() == 1)
        SocketSendData(this);

    LEAVE_CRITICAL_SECTION(cs_vSendQueue);
    WakeSocketHandler();
}

void CNode::SetSendVersion(int nVersion)
{
    LOCK(cs_vSendQueue);
    ssSend.SetVersion(nVersion);
}

void CNode::PushVersion()
{
    const int64_t nTime = fIncoming ? GetAdjustedTime() : GetTime();
    const CAddress addrYou = (addrPeer.IsRoutable() && !IsProxy(addrPeer))
                                 ? addrPeer
                                 : CAddress(CService("0.0.0.0", 0), NODE_NETWORK);
    const CAddress addrMe = GetLocalAddress(&addrPeer);
    uint64_t nNonce;
    GetRandBytes((unsigned char*)&nNonce, sizeof(nNonce));
    nLocalHostNonce = nNonce;
    const int nHeight = GetChainHeight();
    LogPrint("net", "send version message: version %d, blocks=%d, us=%s, them=%s, peer=%s\n", PROTOCOL_VERSION,
             nHeight, addrMe.ToString().c_str(), addrYou.ToString().c_str(), addrPeer.ToString().c_str());
    PushCommand("version", (int32_t)PROTOCOL_VERSION, nLocalServices, nTime, addrYou, addrMe, nNonce, strSubVersion,
                (int32_t)nHeight);
}

void CNode::CloseSocketDisconnect()
{
    fDisconnectPending = true;
    {
        LOCK(cs_hSocket);
        if (hPeerSocket != INVALID_SOCKET) {
            LogPrint("net", "disconnecting node %s\n", strPeerName.c_str());
            CloseSocket(hPeerSocket);
        }
    }

    // A handler of this peer may be running on this thread: it holds no
    // reference into the queue (the message at hand was taken out of it).
    TRY_LOCK(cs_vRecvQueue, lockRecv);
    if (lockRecv) {
        AssertLockHeld(cs_vRecvQueue);
        vRecvQueue.clear();
    }
    {
        ExclusiveLock<Mutex> lockStaged(cs_vRecvStaged);
        std::vector<char>().swap(vRecvStaged);
    }

    CNode* pThis = this;
    pnodeSyncPeer.compare_exchange_strong(pThis, nullptr);
}

void CNode::PushAddress(const CAddress& addr)
{
    if (!addr.IsValid())
        return;
    LOCK(cs_addrOutbox);
    if (setAddrSeen.count(addr))
        return;
    if (vAddrOutbox.size() >= MAX_ADDR_BATCH)
        vAddrOutbox[insecure_rand() % vAddrOutbox.size()] = addr;
    else
        vAddrOutbox.push_back(addr);
}

void CNode::AddInventoryKnown(const CInv& inv)
{
    LOCK(cs_invOutbox);
    setInvSeen.insert(inv);
}

bool CNode::TakeFirstRequest(const std::string& strRequest)
{
    LOCK(cs_requestsServed);
    return setRequestsServed.insert(strRequest).second;
}

void CNode::QueueInventory(const CInv& inv)
{
    LOCK(cs_invOutbox);
    if (!setInvSeen.count(inv))
        vInvOutbox.push_back(inv);
}

void CNode::AskFor(const CInv& inv, bool fImmediateRetry)
{
    if (mapAskSchedule.size() > MAX_ASK_SCHEDULE || setAskedHashes.size() >= MAX_ASKED_HASHES)
        return;
    if (!setAskedHashes.insert(std::make_pair(inv.hashItem, (int64_t)0)).second)
        return;

    limitedmap<CInv, int64_t>::const_iterator it = mapAlreadyAskedFor.find(inv);
    int64_t nRequestTime = it != mapAlreadyAskedFor.end() ? it->second : 0;
    LogPrint("net", "askfor %s   %" PRId64 " (%s)\n", inv.ToString().c_str(), nRequestTime,
             DateTimeStrFormat("%H:%M:%S", nRequestTime / 1000000).c_str());

    int64_t nNow = GetTime() * 1000000 - 1000000;
    nNow = std::max(nNow, nLastAskTime + 1);
    nLastAskTime = nNow;

    nRequestTime = fImmediateRetry ? nNow : std::max(nRequestTime + ASK_RETRY_INTERVAL, nNow);
    if (it != mapAlreadyAskedFor.end())
        mapAlreadyAskedFor.update(it, nRequestTime);
    else
        mapAlreadyAskedFor.insert(std::make_pair(inv, nRequestTime));
    mapAskSchedule.insert(std::make_pair(nRequestTime, inv));
}

void CNode::MarkAskedSent(const uint256& hash, int64_t nNow)
{
    std::map<uint256, int64_t>::iterator it = setAskedHashes.find(hash);
    if (it == setAskedHashes.end())
        return; // settled while it waited
    it->second = nNow;
    vAskedSent.push_back(std::make_pair(nNow, hash));
    // Records of requests answered since stay until they expire; a peer that
    // answers fast could grow them without bound, so past twice the bound
    // only the records of requests still outstanding are kept.
    if (vAskedSent.size() > 2 * MAX_ASKED_HASHES) {
        std::deque<std::pair<int64_t, uint256> > vOutstanding;
        for (const std::pair<int64_t, uint256>& sent : vAskedSent) {
            std::map<uint256, int64_t>::const_iterator itAsked = setAskedHashes.find(sent.second);
            if (itAsked != setAskedHashes.end() && itAsked->second == sent.first)
                vOutstanding.push_back(sent);
        }
        vAskedSent.swap(vOutstanding);
    }
}

void CNode::ExpireAsked(int64_t nNow)
{
    while (!vAskedSent.empty() && nNow - vAskedSent.front().first > ASKED_HASH_EXPIRY) {
        const std::pair<int64_t, uint256> sent = vAskedSent.front();
        vAskedSent.pop_front();
        // Only the request this record is of: a hash settled and asked again
        // since has a later time.
        std::map<uint256, int64_t>::iterator it = setAskedHashes.find(sent.second);
        if (it != setAskedHashes.end() && it->second == sent.first)
            setAskedHashes.erase(it);
    }
}

void CNode::copyStats(CNodeStats& stats)
{
    stats.nNodeId = nNodeId;
    stats.nPeerServices = nPeerServices;
    stats.nLastSendTime = nLastSendTime;
    stats.nLastRecvTime = nLastRecvTime;
    stats.nConnectedTime = nConnectedTime;
    stats.nPeerTimeOffset = nPeerTimeOffset;
    stats.strPeerName = strPeerName;
    stats.nPeerVersion = nPeerVersion;
    {
        ExclusiveLock<Mutex> lock(cs_subVer);
        stats.strPeerSubVer = strPeerSubVer;
        stats.strPeerSubVerClean = strPeerSubVerClean;
    }
    stats.fIncoming = fIncoming;
    stats.nPeerStartHeight = nPeerStartHeight;
    stats.nBytesSent = nBytesSent;
    stats.nBytesRecv = nBytesRecv;
    stats.fSyncPeer = (pnodeSyncPeer.load() == this);
    stats.dPingSeconds = ((double)nPingMicros) / 1e6;
    const uint64_t nNonce = nPingNonce;
    const int64_t nStart = nPingStartMicros;
    stats.dPingWaitSeconds = (nNonce != 0 && nStart != 0) ? ((double)(GetTimeMicros() - nStart)) / 1e6 : 0;
    {
        LOCK(cs_addrOutbox);
        stats.strAddrSeenByPeer = addrSeenByPeer.IsValid() ? addrSeenByPeer.ToStringIPPort() : "";
    }
}

void CNode::RecordBytesRecv(uint64_t bytes)
{
    LOCK(cs_totalBytesRecv);
    nTotalBytesRecv += bytes;
}

void CNode::RecordBytesSent(uint64_t bytes)
{
    LOCK(cs_totalBytesSent);
    nTotalBytesSent += bytes;
}

uint64_t CNode::GetTotalBytesRecv()
{
    LOCK(cs_totalBytesRecv);
    return nTotalBytesRecv;
}

uint64_t CNode::GetTotalBytesSent()
{
    LOCK(cs_totalBytesSent);
    return nTotalBytesSent;
}

void SocketSendData(CNode* pnode)
{
    // A queue that was too full for the message handler to serve the peer
    // wakes it once it has room again.
    const bool fWasFull = pnode->nSendSize >= SendBufferSize();
    std::deque<CDataStream::vector_type>::iterator it = pnode->vSendQueue.begin();
    while (it != pnode->vSendQueue.end()) {
        const CDataStream::vector_type& data = *it;
        ALWAYS_ASSERT(data.size() > pnode->nSendOffset);
        ssize_t nBytes = -1;
        int nErr = 0;
        const char* pch = &data[pnode->nSendOffset];
        const size_t nLength = data.size() - pnode->nSendOffset;
        const bool fOpen = pnode->WithSocket([&](SOCKET hSocket) {
            nBytes = send(hSocket, pch, nLength, MSG_NOSIGNAL | MSG_DONTWAIT);
            nErr = errno;
        });
        if (!fOpen)
            break;
        if (nBytes > 0) {
            pnode->nLastSendTime = GetTime();
            pnode->nBytesSent += nBytes;
            pnode->nSendOffset += nBytes;
            CNode::RecordBytesSent(nBytes);
            if (pnode->nSendOffset != data.size())
                break; // the socket buffer is full
            pnode->nSendOffset = 0;
            pnode->nSendSize -= data.size();
            ++it;
        } else {
            if (nBytes < 0 && nErr != EWOULDBLOCK && nErr != EAGAIN && nErr != EMSGSIZE && nErr != EINTR &&
                nErr != EINPROGRESS) {
                LogPrintf("socket send error %d\n", nErr);
                pnode->CloseSocketDisconnect();
            }
            break;
        }
    }

    if (it == pnode->vSendQueue.end()) {
        ALWAYS_ASSERT(pnode->nSendOffset == 0);
        ALWAYS_ASSERT(pnode->nSendSize == 0);
    }
    pnode->vSendQueue.erase(pnode->vSendQueue.begin(), it);
    if (fWasFull && pnode->nSendSize < SendBufferSize())
        WakeMessageHandler();
}

// ---------------------------------------------------------------------------
// Finding, opening and probing connections
// ---------------------------------------------------------------------------

namespace {

// The first peer of vNodes that matches; the caller holds cs_vNodes.
template <typename Predicate>
CNode* FindNodeWhere(Predicate matches) EXCLUSIVE_LOCKS_REQUIRED(cs_vNodes)
{
    for (CNode* pnode : vNodes)
        if (matches(pnode))
            return pnode;
    return nullptr;
}

} // namespace

CNode* FindNode(const CNetAddr& ip)
{
    LOCK(cs_vNodes);
    return FindNodeWhere([&](const CNode* pnode) { return (CNetAddr)pnode->addrPeer == ip; });
}

CNode* FindNode(const CSubNet& subNet)
{
    LOCK(cs_vNodes);
    return FindNodeWhere([&](const CNode* pnode) { return subNet.Match((CNetAddr)pnode->addrPeer); });
}

CNode* FindNode(const std::string& strName)
{
    LOCK(cs_vNodes);
    return FindNodeWhere([&](const CNode* pnode) { return pnode->strPeerName == strName; });
}

CNode* FindNode(const CService& addr)
{
    LOCK(cs_vNodes);
    return FindNodeWhere([&](const CNode* pnode) { return (CService)pnode->addrPeer == addr; });
}

CNode* ConnectNode(CAddress addrConnect, const char* pszDest, bool fMasternode)
{
    std::string strTarget;
    double dAgeHours = 0.0;
    if (pszDest == nullptr) {
        if (IsLocal(addrConnect))
            return nullptr;
        {
            LOCK(cs_vNodes);
            CNode* pnode = FindNodeWhere(
                [&](const CNode* p) { return (CService)p->addrPeer == (CService)addrConnect; });
            if (pnode) {
                if (fMasternode)
                    pnode->fMasternodeLink = true;
                pnode->AddRef();
                return pnode;
            }
        }
        strTarget = addrConnect.ToString();
        dAgeHours = (double)(GetAdjustedTime() - (int64_t)addrConnect.nSeenTime) / 3600.0;
    } else {
        strTarget = pszDest;
    }

    LogPrint("net", "trying connection %s lastseen=%.1fhrs\n", strTarget.c_str(), dAgeHours);

    SOCKET hSocket = INVALID_SOCKET;
    bool fConnected;
    if (pszDest) {
        CService addrResolved;
        fConnected = ConnectSocketByName(addrResolved, hSocket, pszDest, Params().DefaultPort(), nConnectTimeout);
        if (fConnected)
            addrConnect = CAddress(addrResolved, addrConnect.nServiceBits);
    } else {
        fConnected = ConnectSocket(addrConnect, hSocket, nConnectTimeout);
    }
    if (!fConnected)
        return nullptr;

    addrman.Attempt(addrConnect, GetAdjustedTime());

    LogPrint("net", "connected %s\n", pszDest ? pszDest : addrConnect.ToString().c_str());

    const int nFlags = fcntl(hSocket, F_GETFL, 0);
    if (nFlags == -1 || fcntl(hSocket, F_SETFL, nFlags | O_NONBLOCK) == -1)
        LogPrintf("ConnectSocket() : fcntl non-blocking setting failed, error %d\n", errno);

    CNode* pnode = new CNode(hSocket, addrConnect, pszDest ? pszDest : "", false);
    {
        LOCK(cs_vNodes);
        pnode->AddRef();
        vNodes.push_back(pnode);
    }
    pnode->nConnectedTime = GetTime();
    return pnode;
}

bool CheckNode(CAddress addrConnect)
{
    if (FindNode((CService)addrConnect))
        return true;

    SOCKET hSocket = INVALID_SOCKET;
    if (!ConnectSocket(addrConnect, hSocket, nConnectTimeout)) {
        LogPrint("net", "connecting to masternode %s failed\n", addrConnect.ToString().c_str());
        return false;
    }
    LogPrint("net", "connected masternode %s\n", addrConnect.ToString().c_str());
    CloseSocket(hSocket);
    return true;
}

// ---------------------------------------------------------------------------
// Inventory and transaction relay
// ---------------------------------------------------------------------------

void BroadcastInventory(const CInv& inv)
{
    LOCK(cs_vNodes);
    for (CNode* pnode : vNodes)
        pnode->QueueInventory(inv);
}

void RelayTransaction(const CTransaction& tx, const uint256& hash)
{
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss.reserve(10000);
    ss << tx;
    RelayTransaction(tx, hash, ss);
}

void RelayTransaction(const CTransaction&, const uint256& hash, const CDataStream&)
{
    BroadcastInventory(CInv(INV_TX, hash));
}

void RelayTransactionLockReq(const CTransaction& tx, bool fRelayToAll)
{
    // The message thread holds a peer's send lock when it takes cs_vNodes;
    // waiting for a send lock under cs_vNodes here could deadlock with it.
    const std::vector<CNode*> vPeers = HoldPeers();
    try {
        for (CNode* pnode : vPeers)
            if (fRelayToAll || pnode->fRelayWanted)
                pnode->PushCommand("txlreq", tx);
    } catch (...) {
        ReleasePeers(vPeers);
        throw;
    }
    ReleasePeers(vPeers);
}

// ---------------------------------------------------------------------------
// Threads
// ---------------------------------------------------------------------------

void TraceThread(const char* pszName, const std::function<void()>& func)
{
    RenameThread(strprintf("tavrin-%s", pszName).c_str());
    try {
        LogPrintf("%s thread start\n", pszName);
        func();
        LogPrintf("%s thread exit\n", pszName);
    } catch (const boost::thread_interrupted&) {
        LogPrintf("%s thread interrupt\n", pszName);
        throw;
    } catch (const std::exception& e) {
        PrintException(&e, pszName);
    } catch (...) {
        PrintException(nullptr, pszName);
    }
}

void LoopForever(const char* pszName, const std::function<void()>& func, int64_t nPeriodMs)
{
    RenameThread(strprintf("tavrin-%s", pszName).c_str());
    LogPrintf("%s thread start\n", pszName);
    try {
        while (true) {
            if (nPeriodMs > 0)
                MilliSleep(nPeriodMs);
            func();
        }
    } catch (const boost::thread_interrupted&) {
        LogPrintf("%s thread stop\n", pszName);
        throw;
    } catch (const std::exception& e) {
        PrintException(&e, pszName);
    } catch (...) {
        PrintException(nullptr, pszName);
    }
}

boost::thread* StartTracedThread(boost::thread_group& threadGroup, const char* pszName,
                                 const std::function<void()>& func)
{
    return threadGroup.create_thread([pszName, func] { TraceThread(pszName, func); });
}

boost::thread* StartLoopingThread(boost::thread_group& threadGroup, const char* pszName,
                                  const std::function<void()>& func, int64_t nPeriodMs)
{
    return threadGroup.create_thread([pszName, func, nPeriodMs] { LoopForever(pszName, func, nPeriodMs); });
}

namespace {

bool IsTransientSocketError(int nErr)
{
    return nErr == EWOULDBLOCK || nErr == EAGAIN || nErr == EINTR || nErr == EINPROGRESS || nErr == EMSGSIZE;
}

// Step 1 of a socket-thread pass: peers asked to go, and idle peers nobody
// holds, leave vNodes. A busy lock counts as not idle.
void RetirePeers() LOCKS_EXCLUDED(cs_vNodes)
{
    LOCK(cs_vNodes);
    std::vector<CNode*> vNodesCopy = vNodes;
    for (CNode* pnode : vNodesCopy) {
        bool fRetire = pnode->fDisconnectPending;
        if (!fRetire && pnode->GetRefCount() == 0 && pnode->nSendSize == 0) {
            TRY_LOCK(pnode->cs_vRecvQueue, lockRecv);
            TRY_LOCK(pnode->cs_vSendQueue, lockSend);
            if (lockRecv && lockSend) {
                AssertLockHeld(pnode->cs_vRecvQueue);
                AssertLockHeld(pnode->cs_vSendQueue);
                fRetire = pnode->vRecvQueue.empty() && pnode->ssSend.size() == 0 && pnode->StagedBytes() == 0;
            }
        }
        if (!fRetire)
            continue;
        vNodes.erase(std::remove(vNodes.begin(), vNodes.end(), pnode), vNodes.end());
        pnode->grantSlot.Release();
        pnode->CloseSocketDisconnect();
        if (pnode->fOpenedByNet || pnode->fIncoming)
            pnode->Release();
        vNodesDisconnected.push_back(pnode);
    }
}

// Step 2: retired peers that nobody holds and whose locks are free are
// deleted, outside cs_vNodes (the destructor's signal takes cs_main).
void DeleteRetiredPeers() LOCKS_EXCLUDED(cs_vNodes)
{
    std::vector<CNode*> vDelete;
    {
        LOCK(cs_vNodes);
        for (std::list<CNode*>::iterator it = vNodesDisconnected.begin(); it != vNodesDisconnected.end();) {
            CNode* pnode = *it;
            bool fDelete = false;
            if (pnode->GetRefCount() <= 0) {
                TRY_LOCK(pnode->cs_vSendQueue, lockSend);
                if (lockSend) {
                    TRY_LOCK(pnode->cs_vRecvQueue, lockRecv);
                    if (lockRecv) {
                        TRY_LOCK(pnode->cs_invOutbox, lockInv);
                        fDelete = lockInv;
                    }
                }
            }
            if (fDelete) {
                vDelete.push_back(pnode);
                it = vNodesDisconnected.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (CNode* pnode : vDelete)
        delete pnode;
}

void AcceptConnection(SOCKET hListenSocket)
{
    struct sockaddr_storage sockaddr;
    socklen_t len = sizeof(sockaddr);
    // Close-on-exec, as every peer socket: -alertnotify and -blocknotify
    // children must not hold peers' connections open.
    SOCKET hSocket = accept4(hListenSocket, (struct sockaddr*)&sockaddr, &len, SOCK_CLOEXEC);
    const int nErr = errno;
    CAddress addr;
    if (hSocket != INVALID_SOCKET) {
        CService service;
        if (service.SetSockAddr((const struct sockaddr*)&sockaddr))
            addr = CAddress(service, NODE_NETWORK);
        else
            LogPrintf("Warning: Unknown socket family\n");
    }

    int nInbound = 0;
    {
        LOCK(cs_vNodes);
        for (const CNode* pnode : vNodes)
            if (pnode->fIncoming)
                nInbound++;
    }

    if (hSocket == INVALID_SOCKET) {
        if (nErr != EWOULDBLOCK && nErr != EAGAIN)
            LogPrintf("socket error accept failed: %d\n", nErr);
        return;
    }
    if (nInbound >= nMaxConnections - MAX_OUTBOUND_CONNECTIONS) {
        CloseSocket(hSocket);
        return;
    }
    if (CNode::IsBanned(addr)) {
        LogPrintf("connection from %s dropped (banned)\n", addr.ToString().c_str());
        CloseSocket(hSocket);
        return;
    }

    // The listening socket's flags are not inherited on Linux.
    const int nFlags = fcntl(hSocket, F_GETFL, 0);
    if (nFlags == -1 || fcntl(hSocket, F_SETFL, nFlags | O_NONBLOCK) == -1)
        LogPrintf("accept: fcntl non-blocking setting failed, error %d\n", errno);
    int nOne = 1;
    setsockopt(hSocket, IPPROTO_TCP, TCP_NODELAY, (void*)&nOne, sizeof(nOne));

    LogPrint("net", "accepted connection %s\n", addr.ToString().c_str());
    CNode* pnode = new CNode(hSocket, addr, "", true);
    LOCK(cs_vNodes);
    pnode->AddRef();
    vNodes.push_back(pnode);
}

// One read of what the socket has, without waiting; false when the peer has
// no socket left.
bool ReadPeerSocket(CNode* pnode, char* pchBuf, size_t nBuf, ssize_t& nBytes, int& nErr)
{
    return pnode->WithSocket([&](SOCKET hSocket) {
        nBytes = recv(hSocket, pchBuf, nBuf, MSG_DONTWAIT);
        nErr = errno;
    });
}

void CountPeerRead(CNode* pnode, ssize_t nBytes)
{
    pnode->nLastRecvTime = GetTime();
    pnode->nBytesRecv += nBytes;
    CNode::RecordBytesRecv(nBytes);
}

// A read that gave nothing: the peer closed, or an error that is not passing.
void CloseAfterFailedRead(CNode* pnode, ssize_t nBytes, int nErr)
{
    if (nBytes == 0) {
        if (!pnode->fDisconnectPending)
            LogPrint("net", "socket closed\n");
        pnode->CloseSocketDisconnect();
    } else if (!IsTransientSocketError(nErr)) {
        if (!pnode->fDisconnectPending)
            LogPrintf("socket recv error %d\n", nErr);
        pnode->CloseSocketDisconnect();
    }
}

// Step 8b: reads what the socket has, or applies flood control.
void ReceiveFromPeer(CNode* pnode) EXCLUSIVE_LOCKS_REQUIRED(pnode->cs_vRecvQueue)
{
    // What was staged came first. Bytes a full queue would have left in the
    // socket wait as they would have there: no read until the handler has
    // taken some.
    if (!pnode->TakeStagedBytes()) {
        pnode->CloseSocketDisconnect();
        return;
    }
    if (pnode->RecvFloodBytes() > ReceiveFloodSize())
        return;
    const unsigned int nQueued = pnode->RecvQueueBytes();
    if (nQueued > ReceiveFloodSize()) {
        if (!pnode->fDisconnectPending)
            LogPrintf("socket recv flood control disconnect (%u bytes)\n", nQueued);
        pnode->CloseSocketDisconnect();
        return;
    }

    char pchBuf[0x10000];
    int nErr = 0;
    ssize_t nBytes = -1;
    if (!ReadPeerSocket(pnode, pchBuf, sizeof(pchBuf), nBytes, nErr))
        return;

    if (nBytes > 0) {
        if (!pnode->ReceiveMsgBytes(pchBuf, (unsigned int)nBytes))
            pnode->CloseSocketDisconnect();
        else if (pnode->vRecvQueue.front().IsComplete())
            WakeMessageHandler(); // a message is waiting for it
        pnode->nRecvQueueBytesSeen = pnode->RecvFloodBytes();
        CountPeerRead(pnode, nBytes);
    } else {
        CloseAfterFailedRead(pnode, nBytes, nErr);
    }
}

// Step 8b while the receive lock is busy: reads into the peer's staging
// buffer, within the room the flood limit leaves, for the lock's holder to
// cut into messages.
void ReceiveIntoStaging(CNode* pnode) LOCKS_EXCLUDED(pnode->cs_vRecvStaged)
{
    const size_t nStaged = pnode->StagedBytes();
    if (pnode->nRecvQueueBytesSeen + nStaged > ReceiveFloodSize())
        return; // the receive lock's next holder applies the flood rule

    char pchBuf[0x10000];
    int nErr = 0;
    ssize_t nBytes = -1;
    if (!ReadPeerSocket(pnode, pchBuf, sizeof(pchBuf), nBytes, nErr))
        return;

    if (nBytes > 0) {
        {
            ExclusiveLock<Mutex> lock(pnode->cs_vRecvStaged);
            pnode->vRecvStaged.insert(pnode->vRecvStaged.end(), pchBuf, pchBuf + nBytes);
        }
        WakeMessageHandler(); // it holds the receive lock, and takes these next
        CountPeerRead(pnode, nBytes);
    } else {
        CloseAfterFailedRead(pnode, nBytes, nErr);
    }
}

// Step 8e: silence.
void CheckInactivity(CNode* pnode)
{
    const int64_t nNow = GetTime();
    if (pnode->nSendSize == 0)
        pnode->nLastSendIdleTime = nNow;
    if (nNow - pnode->nConnectedTime <= 60)
        return;
    if (pnode->nLastRecvTime == 0 || pnode->nLastSendTime == 0) {
        LogPrint("net", "socket no message in first 60 seconds, %d %d\n", pnode->nLastRecvTime != 0,
                 pnode->nLastSendTime != 0);
        pnode->fDisconnectPending = true;
    } else if (nNow - pnode->nLastSendTime > 90 * 60 && nNow - pnode->nLastSendIdleTime > 90 * 60) {
        LogPrintf("socket not sending\n");
        pnode->fDisconnectPending = true;
    } else if (nNow - pnode->nLastRecvTime > 90 * 60) {
        LogPrintf("socket inactivity timeout\n");
        pnode->fDisconnectPending = true;
    }
}

} // namespace

std::vector<CNode*> HoldPeers()
{
    LOCK(cs_vNodes);
    std::vector<CNode*> vCopy = vNodes;
    for (CNode* pnode : vCopy)
        pnode->AddRef();
    return vCopy;
}

void ReleasePeers(const std::vector<CNode*>& vHeld)
{
    LOCK(cs_vNodes);
    for (CNode* pnode : vHeld)
        pnode->Release();
}

void ThreadSocketHandler()
{
    size_t nPrevNodeCount = 0;
    while (true) {
        RetirePeers();
        DeleteRetiredPeers();

        size_t nNodeCount;
        {
            LOCK(cs_vNodes);
            nNodeCount = vNodes.size();
        }
        if (nNodeCount != nPrevNodeCount) {
            nPrevNodeCount = nNodeCount;
            uiInterface.NotifyNumConnectionsChanged((int)nNodeCount);
        }

        // Which sockets to wait on: poll, so descriptors of any number work.
        std::vector<struct pollfd> vPoll;
        std::map<CNode*, size_t> mapPollIndex;
        for (SOCKET hListenSocket : vhListenSocket)
            vPoll.push_back(pollfd{hListenSocket, POLLIN, 0});
        const size_t nListen = vPoll.size();
        OpenSocketWakePipe();
        if (nSocketWakePipe[0] >= 0)
            vPoll.push_back(pollfd{nSocketWakePipe[0], POLLIN, 0});
        // Set before the first lock is tried, so a lock released after a
        // failed try always finds it set.
        fPollMayMiss.store(true);
        bool fMissed = false;
        {
            LOCK(cs_vNodes);
            for (CNode* pnode : vNodes) {
                const SOCKET hSocket = pnode->GetSocket();
                if (hSocket == INVALID_SOCKET)
                    continue;
                short nEvents = 0; // errors and hang-ups are always reported
                {
                    TRY_LOCK(pnode->cs_vSendQueue, lockSend);
                    if (lockSend) {
                        AssertLockHeld(pnode->cs_vSendQueue);
                        if (!pnode->vSendQueue.empty())
                            nEvents = POLLOUT;
                    } else {
                        fMissed = true;
                    }
                }
                if (nEvents == 0) {
                    // A busy receive lock is no reason to leave the peer
                    // unread: its bytes are staged.
                    TRY_LOCK(pnode->cs_vRecvQueue, lockRecv);
                    unsigned int nQueued;
                    if (lockRecv) {
                        AssertLockHeld(pnode->cs_vRecvQueue);
                        nQueued = pnode->RecvFloodBytes();
                        pnode->nRecvQueueBytesSeen = nQueued;
                    } else {
                        nQueued = pnode->nRecvQueueBytesSeen;
                    }
                    if (nQueued + pnode->StagedBytes() <= ReceiveFloodSize())
                        nEvents = POLLIN;
                }
                mapPollIndex[pnode] = vPoll.size();
                vPoll.push_back(pollfd{hSocket, nEvents, 0});
            }
        }
        if (!fMissed)
            fPollMayMiss.store(false);

        const int nReady = poll(vPoll.data(), vPoll.size(), 50);
        boost::this_thread::interruption_point();
        if (nReady < 0) {
            if (!vPoll.empty()) {
                LogPrintf("socket select error %d\n", errno);
                for (struct pollfd& p : vPoll)
                    p.revents = POLLIN;
            }
            MilliSleep(50);
        }

        for (size_t i = 0; i < nListen; i++)
            if (vPoll[i].revents & POLLIN)
                AcceptConnection(vPoll[i].fd);
        if (nSocketWakePipe[0] >= 0 && (vPoll[nListen].revents & POLLIN)) {
            char buf[64];
            while (read(nSocketWakePipe[0], buf, sizeof(buf)) > 0) {
            }
        }

        std::vector<CNode*> vNodesCopy = HoldPeers();
        for (CNode* pnode : vNodesCopy) {
            boost::this_thread::interruption_point();
            if (pnode->GetSocket() == INVALID_SOCKET)
                continue;

            short nRevents = 0;
            std::map<CNode*, size_t>::const_iterator itPoll = mapPollIndex.find(pnode);
            if (itPoll != mapPollIndex.end())
                nRevents = vPoll[itPoll->second].revents;

            if (nRevents & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) {
                TRY_LOCK(pnode->cs_vRecvQueue, lockRecv);
                if (lockRecv) {
                    AssertLockHeld(pnode->cs_vRecvQueue);
                    ReceiveFromPeer(pnode);
                } else {
                    ReceiveIntoStaging(pnode);
                }
            }

            if (pnode->GetSocket() == INVALID_SOCKET)
                continue;

            if (nRevents & POLLOUT) {
                TRY_LOCK(pnode->cs_vSendQueue, lockSend);
                if (lockSend) {
                    AssertLockHeld(pnode->cs_vSendQueue);
                    SocketSendData(pnode);
                }
            }

            CheckInactivity(pnode);
        }
        ReleasePeers(vNodesCopy);
    }
}

CNode* ChooseSyncPeer(const std::vector<CNode*>& vPeers, int nBestHeight)
{
    const int nThreshold = nBestHeight - 144;
    CNode* pnodeNew = nullptr;
    int64_t nBestRecvTime = 0;
    for (CNode* pnode : vPeers) {
        if (pnode->fLimitedPeer || pnode->fSingleShot || pnode->fDisconnectPending || !pnode->fHandshakeDone)
            continue;
        if (pnode->nPeerStartHeight <= nThreshold || pnode->nPeerVersion < MIN_PEER_PROTO_VERSION)
            continue;
        if (pnodeNew == nullptr || pnode->nLastRecvTime > nBestRecvTime) {
            pnodeNew = pnode;
            nBestRecvTime = pnode->nLastRecvTime;
        }
    }
    if (pnodeNew) {
        pnodeNew->fSyncStartPending = true;
        pnodeSyncPeer = pnodeNew;
    }
    return pnodeNew;
}

void ThreadMessageHandler()
{
    // Linux gives each thread its own nice value: this lowers only this one.
    setpriority(PRIO_PROCESS, 0, 2);

    while (true) {
        {
            // What happens from here on is seen by this pass or ends the pause
            // after it.
            boost::lock_guard<boost::mutex> lock(mutexMsgProc);
            fMsgProcWake = false;
        }
        std::vector<CNode*> vNodesCopy = HoldPeers();
        bool fHaveSyncPeer = std::find(vNodesCopy.begin(), vNodesCopy.end(), pnodeSyncPeer.load()) != vNodesCopy.end();

        if (!fHaveSyncPeer && !fReindex && !fImporting)
            ChooseSyncPeer(vNodesCopy, GetChainHeight());

        CNode* pnodeTrickle = nullptr;
        // A draw costs a microsecond or more, and a catch-up makes a pass per block.
        if (vNodesCopy.size() == 1)
            pnodeTrickle = vNodesCopy[0];
        else if (!vNodesCopy.empty())
            pnodeTrickle = vNodesCopy[GetRand(vNodesCopy.size())];

        bool fSleep = true;
        for (CNode* pnode : vNodesCopy) {
            if (pnode->fDisconnectPending)
                continue;

            {
                TRY_LOCK(pnode->cs_vRecvQueue, lockRecv);
                if (lockRecv) {
                    AssertLockHeld(pnode->cs_vRecvQueue);
                    if (!pnode->TakeStagedBytes()) {
                        pnode->CloseSocketDisconnect();
                    } else {
                        boost::optional<bool> fProcessed = g_signals.ProcessMessages(pnode);
                        if (fProcessed && !*fProcessed)
                            pnode->CloseSocketDisconnect();
                        else if (!pnode->TakeStagedBytes())
                            pnode->CloseSocketDisconnect();
                    }
                    if (pnode->nSendSize < SendBufferSize()) {
                        if (!pnode->vGetDataQueue.empty() ||
                            (!pnode->vRecvQueue.empty() && pnode->vRecvQueue.front().IsComplete()))
                            fSleep = false;
                    }
                }
            }
            // The socket thread may have left the peer out of its poll while
            // this thread held its lock.
            WakeSocketHandler();
            boost::this_thread::interruption_point();

            {
                TRY_LOCK(pnode->cs_vSendQueue, lockSend);
                if (lockSend)
                    g_signals.SendMessages(pnode, pnode == pnodeTrickle);
            }
            WakeSocketHandler();
            boost::this_thread::interruption_point();
        }

        ReleasePeers(vNodesCopy);

        if (fSleep) {
            // At most 100 ms, and less as soon as the socket thread has work
            // for this thread. An interruption point, as a sleep is.
            boost::unique_lock<boost::mutex> lock(mutexMsgProc);
            condMsgProc.timed_wait(lock, boost::posix_time::milliseconds(100), [] { return fMsgProcWake; });
        }
    }
}

// ---------------------------------------------------------------------------
// Outbound connections
// ---------------------------------------------------------------------------

bool OpenNetworkConnection(const CAddress& addrConnect, CSemaphoreGrant* grantOutbound, const char* pszDest,
                           bool fOneShot)
{
    boost::this_thread::interruption_point();
    if (pszDest == nullptr) {
        if (IsLocal(addrConnect) || FindNode((CNetAddr)addrConnect) || CNode::IsBanned(addrConnect) ||
            FindNode(addrConnect.ToStringIPPort()))
            return false;
    } else if (FindNode(std::string(pszDest))) {
        return false;
    }

    CNode* pnode = ConnectNode(addrConnect, pszDest);
    if (pnode == nullptr) {
        boost::this_thread::interruption_point();
        return false;
    }
    // Handed over before the interruption point, so an interruption here
    // cannot strand the reference.
    if (grantOutbound) {
        LOCK(cs_vNodes);
        grantOutbound->MoveTo(pnode->grantSlot);
    }
    if (fOneShot)
        pnode->fSingleShot = true;
    pnode->fOpenedByNet = true;
    boost::this_thread::interruption_point();
    return true;
}

void ConnectOneShot()
{
    std::string strDest;
    if (!TakeOneShot(strDest))
        return;
    CSemaphoreGrant grant(*semOutbound, true);
    if (!grant)
        return; // every slot is busy: the destination is dropped
    if (!OpenNetworkConnection(CAddress(), &grant, strDest.c_str(), true))
        AddOneShot(strDest);
}

bool ChooseOutboundAddress(const std::function<CAddress()>& select,
                           const std::set<std::vector<unsigned char> >& setGroups, int64_t nNow, CAddress& addrRet)
{
    int nTries = 0;
    while (true) {
        const CAddress addr = select();
        if (!addr.IsValid() || setGroups.count(addr.GetGroup()) || IsLocal(addr) || nTries >= 100)
            return false;
        nTries++;
        if (IsLimited(addr))
            continue;
        // Addresses tried in the last ten minutes only once the better ones
        // have had 29 chances.
        if (nTries < 30 && nNow - addr.nLastTryTime < 10 * 60)
            continue;
        addrRet = addr;
        return true;
    }
}

namespace {

// The values of a repeatable option; none when it is absent.
std::vector<std::string> MultiArg(const std::string& strName)
{
    std::map<std::string, std::vector<std::string> >::const_iterator it = mapMultiArgs.find(strName);
    return it == mapMultiArgs.end() ? std::vector<std::string>() : it->second;
}

std::vector<CAddress> FixedSeedAddresses()
{
    std::vector<CAddress> vSeeds;
    for (const SeedSpec6& seed : Params().FixedSeeds()) {
        struct in6_addr ip;
        memcpy(&ip, seed.addr, sizeof(ip));
        vSeeds.push_back(CAddress(CService(ip, seed.port), NODE_NETWORK));
    }
    return vSeeds;
}

} // namespace

void ThreadOpenConnections()
{
    const std::vector<std::string> vConnect = MultiArg("-connect");
    if (!vConnect.empty()) {
        for (int64_t nLoop = 0;; nLoop++) {
            ConnectOneShot();
            for (const std::string& strConnect : vConnect) {
                OpenNetworkConnection(CAddress(), nullptr, strConnect.c_str());
                for (int i = 0; i < 10 && i < nLoop; i++)
                    MilliSleep(500);
            }
            MilliSleep(500);
        }
    }

    const int64_t nStart = GetTime();
    bool fFixedSeedsAdded = false;
    while (true) {
        ConnectOneShot();
        MilliSleep(500);

        CSemaphoreGrant grant(*semOutbound);
        boost::this_thread::interruption_point();

        if (addrman.size() == 0 && GetTime() - nStart > 60 && !fFixedSeedsAdded) {
            LogPrintf("Adding fixed seed nodes as DNS doesn't seem to be available.\n");
            addrman.Add(FixedSeedAddresses(), CNetAddr("127.0.0.1"));
            fFixedSeedsAdded = true;
        }

        // One outbound connection per network group, so one operator cannot
        // surround us.
        std::set<std::vector<unsigned char> > setGroups;
        {
            LOCK(cs_vNodes);
            for (const CNode* pnode : vNodes)
                if (!pnode->fIncoming)
                    setGroups.insert(pnode->addrPeer.GetGroup());
        }

        CAddress addrConnect;
        if (ChooseOutboundAddress([] { return addrman.Select(50); }, setGroups, GetAdjustedTime(), addrConnect))
            OpenNetworkConnection(addrConnect, &grant);
    }
}

void ThreadOpenAddedConnections()
{
    {
        LOCK(cs_vAddedNodes);
        vAddedNodes = MultiArg("-addnode");
    }

    if (HaveNameProxy()) {
        while (true) {
            std::vector<std::string> vNames;
            {
                LOCK(cs_vAddedNodes);
                vNames = vAddedNodes;
            }
            for (const std::string& strName : vNames) {
                CSemaphoreGrant grant(*semOutbound);
                OpenNetworkConnection(CAddress(), &grant, strName.c_str());
                MilliSleep(500);
            }
            MilliSleep(120000);
        }
    }

    for (unsigned int i = 0; true; i++) {
        std::vector<std::string> vNames;
        {
            LOCK(cs_vAddedNodes);
            vNames = vAddedNodes;
        }

        std::list<std::vector<CService> > lAddresses;
        for (const std::string& strName : vNames) {
            std::vector<CService> vServices;
            if (Lookup(strName.c_str(), vServices, Params().DefaultPort(), fNameLookup, 0) && !vServices.empty())
                lAddresses.push_back(vServices);
        }

        // Only the entries none of whose addresses is connected yet.
        {
            LOCK(cs_vNodes);
            for (const CNode* pnode : vNodes) {
                for (std::list<std::vector<CService> >::iterator it = lAddresses.begin(); it != lAddresses.end();) {
                    if (std::find(it->begin(), it->end(), (CService)pnode->addrPeer) != it->end())
                        it = lAddresses.erase(it);
                    else
                        ++it;
                }
            }
        }

        for (const std::vector<CService>& vServices : lAddresses) {
            CSemaphoreGrant grant(*semOutbound);
            OpenNetworkConnection(CAddress(vServices[i % vServices.size()], NODE_NETWORK), &grant);
            MilliSleep(500);
        }
        MilliSleep(120000);
    }
}

// ---------------------------------------------------------------------------
// Network start and stop
// ---------------------------------------------------------------------------

bool BindListenPort(const CService& addrBind, std::string& strError)
{
    strError = "";
    struct sockaddr_storage sockaddr;
    socklen_t len = sizeof(sockaddr);
    if (!addrBind.GetSockAddr((struct sockaddr*)&sockaddr, &len)) {
        strError = strprintf("Error: bind address family for %s not supported", addrBind.ToString().c_str());
        LogPrintf("%s\n", strError.c_str());
        return false;
    }

    SOCKET hListenSocket = socket(((struct sockaddr*)&sockaddr)->sa_family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (hListenSocket == INVALID_SOCKET) {
        strError = strprintf("Error: Couldn't open socket for incoming connections (socket returned error %d)",
                             errno);
        LogPrintf("%s\n", strError.c_str());
        return false;
    }

    // Linux has no SO_NOSIGPIPE: every send passes MSG_NOSIGNAL instead.
    int nOne = 1;
    setsockopt(hListenSocket, SOL_SOCKET, SO_REUSEADDR, (void*)&nOne, sizeof(nOne));
    setsockopt(hListenSocket, IPPROTO_TCP, TCP_NODELAY, (void*)&nOne, sizeof(nOne));
    const int nFlags = fcntl(hListenSocket, F_GETFL, 0);
    if (nFlags == -1 || fcntl(hListenSocket, F_SETFL, nFlags | O_NONBLOCK) == -1) {
        strError = strprintf("Error: Couldn't set properties on socket for incoming connections (error %d)", errno);
        LogPrintf("%s\n", strError.c_str());
        CloseSocket(hListenSocket);
        return false;
    }

    if (addrBind.IsIPv6())
        setsockopt(hListenSocket, IPPROTO_IPV6, IPV6_V6ONLY, (void*)&nOne, sizeof(nOne));

    if (bind(hListenSocket, (struct sockaddr*)&sockaddr, len) == -1) {
        const int nErr = errno;
        if (nErr == EADDRINUSE)
            strError = strprintf(_("Unable to bind to %s on this computer. Tavrin is probably already running.").c_str(),
                                 addrBind.ToString().c_str());
        else
            strError = strprintf(_("Unable to bind to %s on this computer (bind returned error %d, %s)").c_str(),
                                 addrBind.ToString().c_str(), nErr, strerror(nErr));
        LogPrintf("%s\n", strError.c_str());
        CloseSocket(hListenSocket);
        return false;
    }
    LogPrintf("Bound to %s\n", addrBind.ToString().c_str());

    if (listen(hListenSocket, 128) == -1) {
        strError = strprintf("Error: Listening for incoming connections failed (listen returned error %d)", errno);
        LogPrintf("%s\n", strError.c_str());
        CloseSocket(hListenSocket);
        return false;
    }

    vhListenSocket.push_back(hListenSocket);

    if (addrBind.IsRoutable() && fDiscover)
        AddLocal(addrBind, SCORE_BIND);
    return true;
}

void CreateLocalHostNode()
{
    if (pnodeLocalHost == nullptr)
        pnodeLocalHost = new CNode(INVALID_SOCKET, CAddress(CService("127.0.0.1", 0), nLocalServices));
}

void AddInterfaceAddresses(const struct ifaddrs* myaddrs)
{
    for (const struct ifaddrs* ifa = myaddrs; ifa != nullptr; ifa = ifa->ifa_next) {
        if (ifa->ifa_addr == nullptr || (ifa->ifa_flags & IFF_UP) == 0)
            continue;
        if (strcmp(ifa->ifa_name, "lo") == 0 || strcmp(ifa->ifa_name, "lo0") == 0)
            continue;
        if (ifa->ifa_addr->sa_family == AF_INET) {
            const struct sockaddr_in* s4 = (const struct sockaddr_in*)(ifa->ifa_addr);
            CNetAddr addr(s4->sin_addr);
            if (AddLocal(addr, SCORE_INTERFACE))
                LogPrintf("IPv4 %s: %s\n", ifa->ifa_name, addr.ToString().c_str());
        } else if (ifa->ifa_addr->sa_family == AF_INET6) {
            const struct sockaddr_in6* s6 = (const struct sockaddr_in6*)(ifa->ifa_addr);
            CNetAddr addr(s6->sin6_addr);
            if (AddLocal(addr, SCORE_INTERFACE))
                LogPrintf("IPv6 %s: %s\n", ifa->ifa_name, addr.ToString().c_str());
        }
    }
}

namespace {

void DiscoverInterfaceAddresses()
{
    struct ifaddrs* myaddrs;
    if (getifaddrs(&myaddrs) != 0)
        return;
    AddInterfaceAddresses(myaddrs);
    freeifaddrs(myaddrs);
}

} // namespace

namespace {

// Sleeps until GetTime() reaches nUntil: a mock time set by tests moves it
// on. An interruption point.
void SleepUntilTime(int64_t nUntil)
{
    while (GetTime() < nUntil)
        MilliSleep(std::min<int64_t>(std::max<int64_t>(nUntil - GetTime(), 0) * 1000, 200));
}

} // namespace

void ThreadDNSAddressSeed()
{
    if (addrman.size() > 0 && !GetBoolArg("-forcednsseed", true)) {
        SleepUntilTime(GetTime() + 11);
        LOCK(cs_vNodes);
        if (vNodes.size() >= 2) {
            LogPrintf("P2P peers available. Skipped DNS seeding.\n");
            return;
        }
    }

    LogPrintf("Loading addresses from DNS seeds (could take a while)\n");
    int nFound = 0;
    for (const CSeedEntry& seed : Params().DNSSeeds()) {
        if (HaveNameProxy()) {
            // The outbound thread connects to the seed through the proxy and
            // asks it for addresses.
            AddOneShot(seed.host);
            continue;
        }
        std::vector<CNetAddr> vIPs;
        std::vector<CAddress> vAdd;
        if (LookupHost(seed.host.c_str(), vIPs, 0, true)) {
            for (const CNetAddr& ip : vIPs) {
                CAddress addr(CService(ip, (unsigned short)Params().DefaultPort()), NODE_NETWORK);
                // Three to seven days old, so the seeds' answers never look
                // fresher than what peers tell us.
                addr.nSeenTime = (uint32_t)(GetTime() - 3 * 24 * 60 * 60 - (int64_t)GetRand(4 * 24 * 60 * 60));
                vAdd.push_back(addr);
                nFound++;
            }
        }
        addrman.Add(vAdd, CNetAddr(seed.name, true));
    }
    LogPrintf("%d addresses found from DNS seeds\n", nFound);
}

namespace {

// The port-mapping thread, or null; touched only by MapPort.
boost::thread* upnpThread = nullptr;

void DeletePortMapping(CUPnPGateway& gateway, const std::string& strPort)
{
    const int r = gateway.DeletePortMapping(strPort, "TCP");
    LogPrintf("UPNP_DeletePortMapping() returned : %d\n", r);
}

} // namespace

void ThreadMapPort()
{
    const std::string strPort = strprintf("%u", (unsigned int)GetListenPort());
    const std::unique_ptr<CUPnPGateway> gateway = NewUPnPGateway();

    std::string strLanAddr;
    if (gateway->FindValidIGD(strLanAddr) != 1) {
        LogPrintf("No valid UPnP IGDs found\n");
        return;
    }

    if (fDiscover) {
        std::string strExternal;
        const int r = gateway->GetExternalIPAddress(strExternal);
        if (r != 0) {
            LogPrintf("UPnP: GetExternalIPAddress() returned %d\n", r);
        } else if (!strExternal.empty()) {
            LogPrintf("UPnP: ExternalIPAddress = %s\n", strExternal.c_str());
            AddLocal(CService(CNetAddr(strExternal, false), GetListenPort()), SCORE_UPNP);
        } else {
            LogPrintf("UPnP: GetExternalIPAddress failed.\n");
        }
    }

    const std::string strDesc = "Tavrin " + FormatFullVersion();
    try {
        while (!ShutdownRequested()) {
            boost::this_thread::interruption_point();
            const int64_t nNextPass = GetTime() + UPNP_RENEW_INTERVAL;
            const int r = gateway->AddPortMapping(strPort, strPort, strLanAddr, strDesc, "TCP", "0");
            if (r != 0)
                LogPrintf("AddPortMapping(%s, %s, %s) failed with code %d (%s)\n", strPort.c_str(), strPort.c_str(),
                          strLanAddr.c_str(), r, gateway->ErrorText(r).c_str());
            else
                LogPrintf("UPnP Port Mapping successful.\n");
            SleepUntilTime(nNextPass);
        }
    } catch (const boost::thread_interrupted&) {
        DeletePortMapping(*gateway, strPort);
        throw;
    }
    // A node that shuts down leaves no mapping behind either.
    DeletePortMapping(*gateway, strPort);
}

void MapPort(bool fUseUPnP)
{
    if (upnpThread != nullptr) {
        upnpThread->interrupt();
        upnpThread->join();
        delete upnpThread;
        upnpThread = nullptr;
    }
    if (fUseUPnP)
        upnpThread = new boost::thread(&TraceThread, "upnp", std::function<void()>(&ThreadMapPort));
}

void StartNode(boost::thread_group& threadGroup)
{
    banmap_t banmap;
    if (!CBanDB().Read(banmap))
        LogPrintf("Invalid or missing banlist.dat; recreating\n");
    CNode::SetBanned(banmap);
    CNode::SetBannedSetDirty(false);
    CNode::SweepBanned();

    if (semOutbound == nullptr)
        semOutbound = new CSemaphore(std::min((int)nMaxConnections, MAX_OUTBOUND_CONNECTIONS));
    CreateLocalHostNode();

    if (fDiscover)
        DiscoverInterfaceAddresses();

    if (GetBoolArg("-dnsseed", true))
        StartTracedThread(threadGroup, "dnsseed", &ThreadDNSAddressSeed);
    else
        LogPrintf("DNS seeding disabled\n");

    MapPort(GetBoolArg("-upnp", true));

    BlockPrechecker().Start();
    StartTracedThread(threadGroup, "net", &ThreadSocketHandler);
    StartTracedThread(threadGroup, "addcon", &ThreadOpenAddedConnections);
    StartTracedThread(threadGroup, "opencon", &ThreadOpenConnections);
    StartTracedThread(threadGroup, "msghand", &ThreadMessageHandler);
    StartLoopingThread(threadGroup, "dumpaddr", &DumpData, 15 * 60 * 1000);
}

bool StopNode()
{
    LogPrintf("StopNode()\n");
    BlockPrechecker().Stop();
    MapPort(false);
    mempool.AddTransactionsUpdated(1);
    if (semOutbound)
        for (int i = 0; i < MAX_OUTBOUND_CONNECTIONS; i++)
            semOutbound->post();
    DumpAddresses();
    if (CNode::BannedSetIsDirty()) {
        DumpBanlist();
        CNode::SetBannedSetDirty(false);
    }
    MilliSleep(50);
    DumpAddresses();
    return true;
}

void NetCleanup()
{
    // Every network thread has ended: nothing else touches these lists.
    std::vector<CNode*> vAll;
    {
        LOCK(cs_vNodes);
        vAll = vNodes;
        vAll.insert(vAll.end(), vNodesDisconnected.begin(), vNodesDisconnected.end());
        vNodes.clear();
        vNodesDisconnected.clear();
    }
    for (SOCKET& hListenSocket : vhListenSocket) {
        if (hListenSocket != INVALID_SOCKET && close(hListenSocket) != 0)
            LogPrintf("closesocket(hListenSocket) failed with error %d\n", errno);
        hListenSocket = INVALID_SOCKET;
    }
    vhListenSocket.clear();
    for (CNode* pnode : vAll)
        delete pnode;
    delete semOutbound;
    semOutbound = nullptr;
    delete pnodeLocalHost;
    pnodeLocalHost = nullptr;
}

namespace {

// Runs the clean-up at program exit.
class CNetCleanup
{
public:
    ~CNetCleanup() { NetCleanup(); }
} instance_of_cnetcleanup;

} // namespace

// ---------------------------------------------------------------------------
// Ban list
// ---------------------------------------------------------------------------

RecursiveMutex CNode::cs_setBanned;
banmap_t CNode::setBanned;
bool CNode::setBannedIsDirty = false;

static const int64_t DEFAULT_MISBEHAVING_BANTIME = 60 * 60 * 24;

void CNode::Ban(const CNetAddr& addr, const BanReason& reason, int64_t bantimeoffset, bool sinceUnixEpoch)
{
    // The whole-address range: a /32 for IPv4 and a /128 for the rest.
    CSubNet subNet(addr);
    Ban(subNet, reason, bantimeoffset, sinceUnixEpoch);
}

namespace {

// a + b, held at the ends of the range: a huge ban time ends at the last
// representable second instead of wrapping into the past.
int64_t SaturatingAdd(int64_t a, int64_t b)
{
    int64_t nSum;
    if (__builtin_add_overflow(a, b, &nSum))
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return nSum;
}

} // namespace

void CNode::Ban(const CSubNet& subNet, const BanReason& reason, int64_t bantimeoffset, bool sinceUnixEpoch)
{
    const int64_t nCreated = GetTime();
    int64_t nBannedUntil;
    if (bantimeoffset <= 0) {
        bantimeoffset = GetArg("-bantime", DEFAULT_MISBEHAVING_BANTIME);
        nBannedUntil = SaturatingAdd(nCreated, bantimeoffset);
    } else {
        nBannedUntil = SaturatingAdd(sinceUnixEpoch ? 0 : nCreated, bantimeoffset);
    }

    LOCK(cs_setBanned);
    CBanEntry& entry = setBanned[subNet];
    if (entry.nBannedUntil < nBannedUntil)
        entry = CBanEntry(nCreated, nBannedUntil, reason);
    setBannedIsDirty = true;
}

bool CNode::Unban(const CNetAddr& addr)
{
    CSubNet subNet(addr);
    return Unban(subNet);
}

bool CNode::Unban(const CSubNet& subNet)
{
    LOCK(cs_setBanned);
    if (setBanned.erase(subNet) == 0)
        return false;
    setBannedIsDirty = true;
    return true;
}

bool CNode::IsBanned(CNetAddr ip)
{
    const int64_t nNow = GetTime();
    LOCK(cs_setBanned);
    for (const std::pair<const CSubNet, CBanEntry>& item : setBanned) {
        if (item.first.Match(ip) && nNow < item.second.nBannedUntil)
            return true;
    }
    return false;
}

bool CNode::IsBanned(CSubNet subnet)
{
    const int64_t nNow = GetTime();
    LOCK(cs_setBanned);
    banmap_t::const_iterator it = setBanned.find(subnet);
    return it != setBanned.end() && nNow < it->second.nBannedUntil;
}

void CNode::ClearBanned()
{
    LOCK(cs_setBanned);
    setBanned.clear();
    setBannedIsDirty = true;
}

void CNode::GetBanned(banmap_t& banMap)
{
    LOCK(cs_setBanned);
    banMap = setBanned;
}

void CNode::SetBanned(const banmap_t& banMap)
{
    LOCK(cs_setBanned);
    setBanned = banMap;
    setBannedIsDirty = true;
}

void CNode::SweepBanned()
{
    const int64_t nNow = GetTime();
    LOCK(cs_setBanned);
    for (banmap_t::iterator it = setBanned.begin(); it != setBanned.end();) {
        if (it->second.nBannedUntil < nNow) {
            setBanned.erase(it++);
            setBannedIsDirty = true;
        } else {
            ++it;
        }
    }
}

bool CNode::BannedSetIsDirty()
{
    LOCK(cs_setBanned);
    return setBannedIsDirty;
}

void CNode::SetBannedSetDirty(bool dirty)
{
    LOCK(cs_setBanned);
    setBannedIsDirty = dirty;
}

void DumpBanlist()
{
    const int64_t nStart = GetTimeMillis();
    CNode::SweepBanned();
    banmap_t banmap;
    CNode::GetBanned(banmap);
    CBanDB bandb;
    bandb.Write(banmap);
    LogPrint("net", "Flushed %d banned node ips/subnets to banlist.dat  %dms\n", (int)banmap.size(),
             (int)(GetTimeMillis() - nStart));
}

// ---------------------------------------------------------------------------
// CBanDB
// ---------------------------------------------------------------------------

CBanDB::CBanDB()
{
    pathBanFile = GetDataDir() / "banlist.dat";
}

bool CBanDB::Write(const banmap_t& banSet)
{
    CDataStream ssBanlist(SER_DISK, CLIENT_VERSION);
    WriteCompactSize(ssBanlist, banSet.size());
    for (const std::pair<const CSubNet, CBanEntry>& item : banSet)
        ssBanlist << item.first << item.second;

    std::string strTempPath, strError;
    switch (WriteNetworkFile(pathBanFile, ssBanlist, strTempPath, strError)) {
    case NetFileResult::OK:
        return true;
    case NetFileResult::OPEN_FAILED:
        return ReportError("%s: Failed to open file %s", "Write", strTempPath.c_str());
    case NetFileResult::RENAME_FAILED:
        return ReportError("%s: Rename-into-place failed", "Write");
    default:
        return ReportError("%s: Serialize or I/O error - %s", "Write", strError.c_str());
    }
}

bool CBanDB::Read(banmap_t& banSet)
{
    CDataStream ssBanlist(SER_DISK, CLIENT_VERSION);
    std::string strError;
    switch (ReadNetworkFile(pathBanFile, ssBanlist, strError)) {
    case NetFileResult::OK:
        break;
    case NetFileResult::OPEN_FAILED:
        return ReportError("%s: Failed to open file %s", "Read", pathBanFile.string().c_str());
    case NetFileResult::CHECKSUM_MISMATCH:
        return ReportError("%s: Checksum mismatch, data corrupted", "Read");
    case NetFileResult::BAD_MAGIC:
        return ReportError("%s: Invalid network magic number", "Read");
    default:
        return ReportError("%s: Deserialize or I/O error - %s", "Read", strError.c_str());
    }

    banSet.clear();
    try {
        const uint64_t nCount = ReadCompactSize(ssBanlist);
        for (uint64_t n = 0; n < nCount; n++) {
            CSubNet subNet;
            CBanEntry entry;
            ssBanlist >> subNet >> entry;
            banSet.insert(std::make_pair(subNet, entry));
        }
    } catch (const std::exception& e) {
        return ReportError("%s: Deserialize or I/O error - %s", "Read", e.what());
    }
    return true;
}
