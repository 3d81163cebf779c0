#include "main.h"

#include "addrman.h"
#include "chainparams.h"
#include "chainstate.h"
#include "difficulty.h"
#include "hash.h"
#include "peerservices.h"
#include "random.h"
#include "timedata.h"
#include "util.h"

#include <boost/thread/thread.hpp>

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

bool fSecMsgEnabled = false;

namespace {

// A connected peer's record on the chain side.
struct CNodeStateRecord {
    // Only grows; saturates at INT32_MAX.
    int nMisbehaviourScore = 0;
    // Set when the score reaches -banscore; the outgoing scheduler clears it
    // once it has acted.
    bool fBanPending = false;
    // The peer's name, for log lines.
    std::string strName;
};

// A record exists for exactly the peer objects that are alive.
std::map<int, CNodeStateRecord> mapNodeStateRecords GUARDED_BY(cs_main);

// Most bytes of a peer's user agent that are kept; the rest is read and
// dropped.
const size_t MAX_SUBVERSION_LENGTH = 256;

} // namespace

// ---------------------------------------------------------------------------
// Per-peer state and penalties
// ---------------------------------------------------------------------------

void CreateNodeState(int nNodeId, const CNode* pnode)
{
    LOCK(cs_main);
    mapNodeStateRecords[nNodeId].strName = pnode->strPeerName;
}

void EraseNodeState(int nNodeId)
{
    LOCK(cs_main);
    mapNodeStateRecords.erase(nNodeId);
}

bool GetNodeStateStats(int nNodeId, CNodeStateStats& stats)
{
    LOCK(cs_main);
    std::map<int, CNodeStateRecord>::const_iterator it = mapNodeStateRecords.find(nNodeId);
    if (it == mapNodeStateRecords.end())
        return false;
    stats.nMisbehaviourScore = it->second.nMisbehaviourScore;
    return true;
}

size_t NodeStateCount()
{
    LOCK(cs_main);
    return mapNodeStateRecords.size();
}

void Misbehaving(int nNodeId, int nPenalty)
{
    if (nPenalty == 0)
        return;
    LOCK(cs_main);
    std::map<int, CNodeStateRecord>::iterator it = mapNodeStateRecords.find(nNodeId);
    if (it == mapNodeStateRecords.end())
        return;
    CNodeStateRecord& state = it->second;

    const int nOld = state.nMisbehaviourScore;
    const int64_t nSum = (int64_t)nOld + nPenalty;
    state.nMisbehaviourScore = (int)std::min<int64_t>(nSum, INT_MAX);
    const int64_t nBanScore = GetArg("-banscore", 100);
    if (nSum < nBanScore) {
        LogPrintf("Misbehaving: %s (%d -> %d)\n", state.strName.c_str(), nOld, state.nMisbehaviourScore);
    } else {
        LogPrintf("Misbehaving: %s (%d -> %d) BAN THRESHOLD EXCEEDED\n", state.strName.c_str(), nOld,
                  state.nMisbehaviourScore);
        state.fBanPending = true;
    }
}

bool IsBanPending(int nNodeId)
{
    LOCK(cs_main);
    std::map<int, CNodeStateRecord>::const_iterator it = mapNodeStateRecords.find(nNodeId);
    return it != mapNodeStateRecords.end() && it->second.fBanPending;
}

void PushGetBlocks(CNode* pnode, CBlockIndex* pindexBegin, const uint256& hashEnd)
{
    if (pindexBegin == pnode->pindexLastGetBlocksFrom && hashEnd == pnode->hashLastGetBlocksStop)
        return;
    pnode->pindexLastGetBlocksFrom = pindexBegin;
    pnode->hashLastGetBlocksStop = hashEnd;
    pnode->PushCommand("getblocks", CBlockLocator(pindexBegin), hashEnd);
}

// ---------------------------------------------------------------------------
// The peer services the chain calls
// ---------------------------------------------------------------------------

namespace {

class CNetPeerServices final : public CPeerServices
{
public:
    void Misbehaving(CNode* pfrom, int nScore) override EXCLUSIVE_LOCKS_REQUIRED(cs_main)
    {
        ::Misbehaving(pfrom->GetId(), nScore);
    }

    void AnnounceNewTip(const uint256& hashBlock, int nBestHeight, int nEstimate) override
        EXCLUSIVE_LOCKS_REQUIRED(cs_main)
    {
        LOCK(cs_vNodes);
        for (CNode* pnode : vNodes) {
            const int nStartHeight = pnode->nPeerStartHeight;
            if (nBestHeight > (nStartHeight != -1 ? nStartHeight - 2000 : nEstimate))
                pnode->QueueInventory(CInv(INV_BLOCK, hashBlock));
        }
    }

    void PushGetBlocks(CNode* pfrom, CBlockIndex* pindexBegin, const uint256& hashEnd) override
        EXCLUSIVE_LOCKS_REQUIRED(cs_main)
    {
        ::PushGetBlocks(pfrom, pindexBegin, hashEnd);
    }

    // Requests are scheduled by the peer's request queue, which the outgoing
    // scheduler drains; until that exists a block is not asked for.
    void AskForBlock(CNode*, const uint256&) override {}

    size_t PeerCount() override
    {
        LOCK(cs_vNodes);
        return vNodes.size();
    }

    // The alert map comes with the alert messages; until then no alert
    // applies.
    std::vector<CAlertWarning> AlertsApplyingToMe() override { return {}; }
};

CNetPeerServices netPeerServices;

// The handlers connected to the signals, kept so that exactly these are
// disconnected again.
std::vector<boost::signals2::connection> vNodeSignalConnections;

bool ProcessMessagesSlot(CNode* pfrom) NO_THREAD_SAFETY_ANALYSIS
{
    // The message thread raises the signal holding the peer's receive lock;
    // the analysis cannot follow a lock through a signal.
    AssertLockHeld(pfrom->cs_vRecvQueue);
    return ProcessMessages(pfrom);
}

} // namespace

void RegisterNodeSignals(CNodeSignals& nodeSignals)
{
    vNodeSignalConnections.push_back(nodeSignals.GetChainHeight.connect(&GetChainHeight));
    vNodeSignalConnections.push_back(nodeSignals.ProcessMessages.connect(&ProcessMessagesSlot));
    vNodeSignalConnections.push_back(nodeSignals.NodeCreated.connect(&CreateNodeState));
    vNodeSignalConnections.push_back(nodeSignals.NodeDestroyed.connect(&EraseNodeState));
    SetPeerServices(&netPeerServices);
}

void UnregisterNodeSignals(CNodeSignals& nodeSignals)
{
    (void)nodeSignals;
    SetPeerServices(nullptr);
    for (boost::signals2::connection& connection : vNodeSignalConnections)
        connection.disconnect();
    vNodeSignalConnections.clear();
}

// ---------------------------------------------------------------------------
// Extension handlers
// ---------------------------------------------------------------------------

void SecureMsgReceiveData(CNode*, const std::string&, CDataStream&) {}
void ProcessMessageFogweave(CNode*, const std::string&, CDataStream&) {}
void ProcessMessageMasternodes(CNode*, const std::string&, CDataStream&) {}
void ProcessMessageMasternodePayments(CNode*, const std::string&, CDataStream&) {}
void ProcessMessageRapidseal(CNode*, const std::string&, CDataStream&) {}
void ProcessSpork(CNode*, const std::string&, CDataStream&) {}

// ---------------------------------------------------------------------------
// Base protocol
// ---------------------------------------------------------------------------

namespace {

// The peers an address is relayed to: the same ones for a day, and not
// predictable to others.
void RelayAddress(const CAddress& addr, bool fReachable)
{
    static const uint256 hashSalt = GetRandHash();
    const uint64_t hashAddr = addr.GetHash();
    const uint256 hashRand =
        hashSalt ^ uint256((uint64_t)(hashAddr << 32)) ^ uint256((uint64_t)((GetTime() + hashAddr) / (24 * 60 * 60)));
    const unsigned int nRelayNodes = fReachable ? 2 : 1;

    LOCK(cs_vNodes);
    std::multimap<uint256, CNode*> mapMix;
    for (CNode* pnode : vNodes) {
        if (pnode->nPeerVersion < CADDR_TIME_VERSION)
            continue;
        uint256 hashKey = hashRand;
        // The node id is fixed for the peer's life and unique among peers.
        const uint32_t nId = (uint32_t)pnode->GetId();
        for (int i = 0; i < 4; i++)
            *(hashKey.begin() + i) ^= (unsigned char)(nId >> (8 * i));
        mapMix.insert(std::make_pair(Hash(hashKey.begin(), hashKey.end()), pnode));
    }
    unsigned int nSent = 0;
    for (std::multimap<uint256, CNode*>::iterator mi = mapMix.begin(); mi != mapMix.end() && nSent < nRelayNodes;
         ++mi, ++nSent)
        mi->second->PushAddress(addr);
}

bool ProcessVersion(CNode* pfrom, CDataStream& vRecv) EXCLUSIVE_LOCKS_REQUIRED(pfrom->cs_vRecvQueue)
{
    if (pfrom->nPeerVersion != 0) {
        Misbehaving(pfrom->GetId(), 1);
        return false;
    }

    int32_t nVersion;
    uint64_t nServices;
    int64_t nTime;
    CAddress addrMe;
    vRecv >> nVersion >> nServices >> nTime >> addrMe;
    pfrom->nPeerVersion = nVersion;
    pfrom->nPeerServices = nServices;
    if (nVersion < MIN_PEER_PROTO_VERSION) {
        LogPrintf("partner %s using obsolete version %i; disconnecting\n", pfrom->addrPeer.ToString().c_str(),
                  nVersion);
        pfrom->fDisconnectPending = true;
        return false;
    }

    CAddress addrFrom;
    uint64_t nNonce = 1;
    if (!vRecv.empty())
        vRecv >> addrFrom >> nNonce;
    if (!vRecv.empty()) {
        const uint64_t nLength = ReadCompactSize(vRecv);
        const size_t nKept = (size_t)std::min<uint64_t>(nLength, MAX_SUBVERSION_LENGTH);
        std::string strSubVer(nKept, '\0');
        if (nKept > 0)
            vRecv.read(&strSubVer[0], nKept);
        if (nLength > nKept)
            vRecv.ignore(nLength - nKept);
        pfrom->SetSubVer(strSubVer);
    }
    if (!vRecv.empty()) {
        int32_t nStartHeight;
        vRecv >> nStartHeight;
        pfrom->nPeerStartHeight = nStartHeight;
    }
    if (!vRecv.empty())
        pfrom->fRelayWanted = true;

    if (nNonce > 1 && nNonce == nLocalHostNonce) {
        LogPrintf("connected to self at %s, disconnecting\n", pfrom->addrPeer.ToString().c_str());
        pfrom->fDisconnectPending = true;
        return true;
    }

    if (pfrom->fIncoming) {
        if (addrMe.IsRoutable()) {
            {
                LOCK(pfrom->cs_addrOutbox);
                pfrom->addrSeenByPeer = addrMe;
            }
            SeenLocal(addrMe);
        }
        pfrom->PushVersion();
    }

    pfrom->fLimitedPeer = !(nServices & NODE_NETWORK);
    pfrom->PushCommand("verack");
    pfrom->SetSendVersion(std::min(nVersion, (int32_t)PROTOCOL_VERSION));

    if (!pfrom->fIncoming) {
        if (!fNoListen && !IsInitialBlockDownload()) {
            CAddress addr = GetLocalAddress(&pfrom->addrPeer);
            if (addr.IsRoutable()) {
                pfrom->PushAddress(addr);
            } else if (IsPeerAddrLocalGood(pfrom)) {
                {
                    LOCK(pfrom->cs_addrOutbox);
                    addr.SetIP(pfrom->addrSeenByPeer);
                }
                pfrom->PushAddress(addr);
            }
        }
        pfrom->PushCommand("getaddr");
        pfrom->fAddrRequested = true;
        addrman.Good(pfrom->addrPeer, GetAdjustedTime());
    } else if ((CNetAddr)pfrom->addrPeer == (CNetAddr)addrFrom) {
        addrman.Add(addrFrom, addrFrom);
        addrman.Good(addrFrom, GetAdjustedTime());
    }

    pfrom->fHandshakeDone = true;
    LogPrintf("receive version message: version %d, blocks=%d, us=%s, them=%s, peer=%s\n", (int)pfrom->nPeerVersion,
              (int)pfrom->nPeerStartHeight, addrMe.ToString().c_str(), addrFrom.ToString().c_str(),
              pfrom->addrPeer.ToString().c_str());

    if (GetBoolArg("-synctime", true))
        AddTimeData(pfrom->addrPeer, nTime);
    return true;
}

bool ProcessAddr(CNode* pfrom, CDataStream& vRecv)
{
    std::vector<CAddress> vAddr;
    ReadAddressVector(vRecv, vAddr);
    if (vAddr.size() > MAX_ADDR_BATCH) {
        Misbehaving(pfrom->GetId(), 20);
        return ReportError("message addr size() = %u", (unsigned int)vAddr.size());
    }

    std::vector<CAddress> vAddrOk;
    const int64_t nNow = GetAdjustedTime();
    const int64_t nSince = nNow - 10 * 60;
    for (CAddress& addr : vAddr) {
        boost::this_thread::interruption_point();
        if (addr.nSeenTime <= 100000000 || addr.nSeenTime > nNow + 10 * 60)
            addr.nSeenTime = (uint32_t)(nNow - 5 * 24 * 60 * 60);
        {
            LOCK(pfrom->cs_addrOutbox);
            pfrom->setAddrSeen.insert(addr);
        }
        const bool fReachable = IsReachable(addr);
        if (addr.nSeenTime > nSince && !pfrom->fAddrRequested && vAddr.size() <= 10 && addr.IsRoutable())
            RelayAddress(addr, fReachable);
        if (fReachable)
            vAddrOk.push_back(addr);
    }
    addrman.Add(vAddrOk, pfrom->addrPeer, 2 * 60 * 60);
    if (vAddr.size() < MAX_ADDR_BATCH)
        pfrom->fAddrRequested = false;
    if (pfrom->fSingleShot)
        pfrom->fDisconnectPending = true;
    return true;
}

void ProcessGetAddr(CNode* pfrom)
{
    {
        LOCK(pfrom->cs_addrOutbox);
        pfrom->vAddrOutbox.clear();
    }
    const int64_t nSince = GetTime() - GetArg("-addrlifespan", 7) * 24 * 60 * 60;
    for (const CAddress& addr : addrman.GetAddr())
        if ((int64_t)addr.nSeenTime > nSince)
            pfrom->PushAddress(addr);
}

void ProcessPong(CNode* pfrom, CDataStream& vRecv)
{
    const int64_t nTimeMicros = GetTimeMicros();
    const size_t nAvail = vRecv.in_avail();
    bool fPingFinished = false;
    std::string strProblem;
    uint64_t nNonce = 0;

    if (nAvail >= sizeof(nNonce)) {
        vRecv >> nNonce;
        const uint64_t nExpected = pfrom->nPingNonce;
        if (nExpected == 0) {
            strProblem = "Unsolicited pong without ping";
        } else if (nNonce == nExpected) {
            fPingFinished = true;
            const int64_t nRtt = nTimeMicros - pfrom->nPingStartMicros;
            if (nRtt > 0)
                pfrom->nPingMicros = nRtt;
            else
                strProblem = "Timing mishap";
        } else if (nNonce == 0) {
            fPingFinished = true;
            strProblem = "Nonce zero";
        } else {
            strProblem = "Nonce mismatch";
        }
    } else {
        fPingFinished = true;
        strProblem = "Short payload";
    }

    if (!strProblem.empty()) {
        LogPrint("net", "pong %s %s: %s, %" PRIx64 " expected, %" PRIx64 " received, %zu bytes\n", pfrom->addrPeer.ToString().c_str(),
                 pfrom->GetSubVerClean().c_str(), strProblem.c_str(), (uint64_t)pfrom->nPingNonce, nNonce,
                 nAvail);
    }
    if (fPingFinished)
        pfrom->nPingNonce = 0;
}

} // namespace

bool ProcessMessage(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv)
{
    RandAddSeedPerfmon();
    LogPrint("net", "received: %s (%u bytes)\n", strCommand.c_str(), (unsigned int)vRecv.size());
    if (mapArgs.count("-dropmessagestest") && GetRand(GetArg("-dropmessagestest", 0)) == 0) {
        LogPrintf("dropmessagestest DROPPING RECV MESSAGE\n");
        return true;
    }

    if (strCommand == "version") {
        if (!ProcessVersion(pfrom, vRecv))
            return false;
        if (pfrom->fDisconnectPending)
            return true;
    } else if (pfrom->nPeerVersion == 0) {
        Misbehaving(pfrom->GetId(), 1);
        return false;
    } else if (strCommand == "verack") {
        pfrom->SetRecvVersion(std::min((int)pfrom->nPeerVersion, PROTOCOL_VERSION));
    } else if (strCommand == "addr") {
        if (!ProcessAddr(pfrom, vRecv))
            return false;
    } else if (strCommand == "getaddr" && pfrom->fIncoming) {
        ProcessGetAddr(pfrom);
    } else if (strCommand == "ping") {
        if (pfrom->nPeerVersion > PING_NONCE_VERSION) {
            uint64_t nNonce = 0;
            vRecv >> nNonce;
            pfrom->PushCommand("pong", nNonce);
        }
    } else if (strCommand == "pong") {
        ProcessPong(pfrom, vRecv);
    } else if (strCommand == "alert") {
        // Alerts are not processed yet: ignored, without a penalty.
    } else {
        if (fSecMsgEnabled)
            SecureMsgReceiveData(pfrom, strCommand, vRecv);
        ProcessMessageFogweave(pfrom, strCommand, vRecv);
        ProcessMessageMasternodes(pfrom, strCommand, vRecv);
        ProcessMessageMasternodePayments(pfrom, strCommand, vRecv);
        ProcessMessageRapidseal(pfrom, strCommand, vRecv);
        ProcessSpork(pfrom, strCommand, vRecv);
    }

    if (pfrom->fOpenedByNet && (strCommand == "version" || strCommand == "addr" || strCommand == "inv" ||
                                strCommand == "getdata" || strCommand == "ping"))
        AddressCurrentlyConnected(pfrom->addrPeer);
    return true;
}

bool ProcessMessages(CNode* pfrom)
{
    bool fOk = true;
    while (!pfrom->fDisconnectPending && !pfrom->vRecvQueue.empty()) {
        if (pfrom->nSendSize >= SendBufferSize())
            break;
        if (!pfrom->vRecvQueue.front().IsComplete())
            break;

        // Out of the queue before anything else: a disconnection inside a
        // handler empties the queue, and this message must outlive that.
        CNetMessage msg(std::move(pfrom->vRecvQueue.front()));
        pfrom->vRecvQueue.pop_front();

        if (memcmp(msg.hdr.pchNetMagic, Params().MessageStart(), CMessageHeader::MESSAGE_START_SIZE) != 0) {
            LogPrintf("\n\nPROCESSMESSAGE: INVALID MESSAGESTART\n\n");
            fOk = false;
            break;
        }

        const CMessageHeader& hdr = msg.hdr;
        if (!hdr.IsValid()) {
            LogPrintf("\n\nPROCESSMESSAGE: ERRORS IN HEADER %s\n\n\n", hdr.GetCommand().c_str());
            continue;
        }
        const std::string strCommand = hdr.GetCommand();
        const unsigned int nMessageSize = hdr.nMessageSize;

        CDataStream& vRecv = msg.ssPayload;
        const uint256 hash = Hash(vRecv.begin(), vRecv.begin() + nMessageSize);
        uint32_t nChecksum = 0;
        for (int i = 3; i >= 0; i--)
            nChecksum = (nChecksum << 8) | *(hash.begin() + i);
        if (nChecksum != hdr.nChecksum) {
            LogPrintf("ProcessMessages(%s, %u bytes) : CHECKSUM ERROR nChecksum=%08x hdr.nChecksum=%08x\n",
                      strCommand.c_str(), nMessageSize, nChecksum, hdr.nChecksum);
            continue;
        }

        bool fRet = false;
        try {
            fRet = ProcessMessage(pfrom, strCommand, vRecv);
            boost::this_thread::interruption_point();
        } catch (const std::ios_base::failure& e) {
            if (strstr(e.what(), "end of data")) {
                LogPrintf("ProcessMessages(%s, %u bytes) : Exception '%s' caught, normally caused by a message being "
                          "shorter than its stated length\n",
                          strCommand.c_str(), nMessageSize, e.what());
            } else if (strstr(e.what(), "size too large")) {
                LogPrintf("ProcessMessages(%s, %u bytes) : Exception '%s' caught\n", strCommand.c_str(), nMessageSize,
                          e.what());
            } else {
                PrintExceptionContinue(&e, "ProcessMessages()");
            }
        } catch (const boost::thread_interrupted&) {
            throw;
        } catch (const std::exception& e) {
            PrintExceptionContinue(&e, "ProcessMessages()");
        } catch (...) {
            PrintExceptionContinue(nullptr, "ProcessMessages()");
        }

        if (!fRet)
            LogPrintf("ProcessMessage(%s, %u bytes) FAILED\n", strCommand.c_str(), nMessageSize);
        break;
    }
    return fOk;
}
