#include "main.h"

#include "addrman.h"
#include "alert.h"
#include "block.h"
#include "blockcheck.h"
#include "blockfile.h"
#include "blockprecheck.h"
#include "blockprocess.h"
#include "chainparams.h"
#include "chainstate.h"
#include "difficulty.h"
#include "extensionhandlers.h"
#include "hash.h"
#include "masternodeview.h"
#include "peerservices.h"
#include "pubkey.h"
#include "random.h"
#include "sporkstate.h"
#include "timedata.h"
#include "txadmission.h"
#include "txdb-leveldb.h"
#include "txlockstate.h"
#include "txmempool.h"
#include "util.h"

#include <boost/thread/thread.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <climits>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

std::atomic<bool> fSecMsgEnabled{false};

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

namespace {

// Takes the peer's pending ban: true once when the threshold was crossed.
bool TakeBanPending(int nNodeId) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    std::map<int, CNodeStateRecord>::iterator it = mapNodeStateRecords.find(nNodeId);
    if (it == mapNodeStateRecords.end() || !it->second.fBanPending)
        return false;
    it->second.fBanPending = false;
    return true;
}

} // namespace

void PushGetBlocks(CNode* pnode, CBlockIndex* pindexBegin, const uint256& hashEnd)
{
    if (pindexBegin == pnode->pindexLastGetBlocksFrom && hashEnd == pnode->hashLastGetBlocksStop)
        return;
    pnode->pindexLastGetBlocksFrom = pindexBegin;
    pnode->hashLastGetBlocksStop = hashEnd;
    pnode->PushCommand("getblocks", CBlockLocator(pindexBegin), hashEnd);
}

void PushGetBlocksAfter(CNode* pnode, const uint256& hashAnnounced)
{
    // The peer finds the announced block first; the rest of the locator is
    // ours, for a peer whose chain has moved on without it.
    CBlockLocator locator(pindexBest);
    locator.vHave.insert(locator.vHave.begin(), hashAnnounced);
    pnode->PushCommand("getblocks", locator, uint256());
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

    void AskForBlock(CNode* pfrom, const uint256& hashBlock) override EXCLUSIVE_LOCKS_REQUIRED(cs_main)
    {
        pfrom->AskFor(CInv(INV_BLOCK, hashBlock));
    }

    size_t PeerCount() override
    {
        LOCK(cs_vNodes);
        return vNodes.size();
    }

    std::vector<CAlertWarning> AlertsApplyingToMe() override LOCKS_EXCLUDED(cs_mapAlerts)
    {
        std::vector<CAlertWarning> vAlerts;
        LOCK(cs_mapAlerts);
        for (const std::pair<const uint256, CAlert>& item : mapAlerts)
            if (item.second.AppliesToMe())
                vAlerts.push_back(CAlertWarning{item.second.nPriority, item.second.strStatusBar});
        return vAlerts;
    }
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
    vNodeSignalConnections.push_back(nodeSignals.SendMessages.connect(&SendMessages));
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

// Offers every stored alert to a peer whose "version" was just accepted. The
// alerts are copied under cs_mapAlerts and offered after it is released, so
// no send lock is waited for under it.
void OfferStoredAlerts(CNode* pfrom) LOCKS_EXCLUDED(cs_mapAlerts)
{
    std::vector<CAlert> vAlerts;
    {
        LOCK(cs_mapAlerts);
        for (const std::pair<const uint256, CAlert>& item : mapAlerts)
            vAlerts.push_back(item.second);
    }
    for (const CAlert& alert : vAlerts)
        alert.RelayTo(pfrom);
}

// Takes an alert; an accepted one is offered to every peer, a refused one
// costs the sender 10. An alert this peer sent before is ignored.
void ProcessAlertMessage(CNode* pfrom, CDataStream& vRecv) LOCKS_EXCLUDED(cs_mapAlerts)
{
    CAlert alert;
    vRecv >> alert;
    const uint256 hash = alert.GetHash();
    {
        LOCK(cs_mapAlerts);
        if (pfrom->setHashesSeen.count(hash))
            return;
    }
    if (!alert.ProcessAlert()) {
        Misbehaving(pfrom->GetId(), 10);
        return;
    }
    {
        LOCK(cs_mapAlerts);
        pfrom->setHashesSeen.insert(hash);
    }
    // Each send lock is taken with cs_vNodes released: the message thread
    // takes cs_vNodes while it holds a send lock.
    const std::vector<CNode*> vHeld = HoldPeers();
    try {
        for (CNode* pnode : vHeld)
            alert.RelayTo(pnode);
    } catch (...) {
        ReleasePeers(vHeld);
        throw;
    }
    ReleasePeers(vHeld);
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

    OfferStoredAlerts(pfrom);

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

// ---------------------------------------------------------------------------
// Inventory, blocks and transactions
// ---------------------------------------------------------------------------

// The first locator entry on the best chain, else the genesis entry (null
// without a chain).
CBlockIndex* FindForkInMainChain(const CBlockLocator& locator) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    for (const uint256& hash : locator.vHave) {
        BlockMap::const_iterator mi = mapBlockIndex.find(hash);
        if (mi != mapBlockIndex.end() && mi->second->IsInMainChain())
            return mi->second;
    }
    return pindexGenesisBlock;
}

// The parent of each orphan block, read once from mapOrphanBlocksByPrev (the
// orphans keep their parent hash nowhere else this code can see) the first
// time an announcement needs an orphan chain's root.
class COrphanParents
{
public:
    // The root of hashOrphan's chain: parents followed for as long as they
    // name another orphan; its hash is where our request stops.
    uint256 Root(const uint256& hashOrphan) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
    {
        if (!fRead) {
            for (const std::pair<const uint256, COrphanBlock*>& entry : mapOrphanBlocksByPrev)
                mapParent[entry.second] = entry.first;
            fRead = true;
        }
        uint256 hashRoot = hashOrphan;
        // No more steps than orphans, whatever the maps hold.
        for (size_t nSteps = 0; nSteps < mapOrphanBlocks.size(); nSteps++) {
            std::map<uint256, COrphanBlock*>::const_iterator itOrphan = mapOrphanBlocks.find(hashRoot);
            if (itOrphan == mapOrphanBlocks.end())
                break;
            std::map<const COrphanBlock*, uint256>::const_iterator itParent = mapParent.find(itOrphan->second);
            if (itParent == mapParent.end() || !mapOrphanBlocks.count(itParent->second))
                break;
            hashRoot = itParent->second;
        }
        return hashRoot;
    }

private:
    bool fRead = false;
    std::map<const COrphanBlock*, uint256> mapParent;
};

bool ProcessInv(CNode* pfrom, CDataStream& vRecv)
{
    std::vector<CInv> vInv;
    ReadInvVector(vRecv, vInv);
    if (vInv.size() > MAX_INV_SZ) {
        Misbehaving(pfrom->GetId(), 20);
        return ReportError("message inv size() = %u", (unsigned int)vInv.size());
    }

    // Of several known blocks announced at once, only the last leads to a
    // "getblocks", so a peer ahead of us is asked once for what follows.
    size_t nLastBlock = vInv.size();
    for (size_t n = vInv.size(); n-- > 0;) {
        if (vInv[n].nInvType == INV_BLOCK) {
            nLastBlock = n;
            break;
        }
    }

    LOCK(cs_main);
    CTxDB txdb("r");
    COrphanParents orphanParents;
    size_t nNewBlocks = 0;
    for (size_t n = 0; n < vInv.size(); n++) {
        const CInv& inv = vInv[n];
        boost::this_thread::interruption_point();
        pfrom->AddInventoryKnown(inv);

        const bool fAlreadyHave = IsInventoryKnown(txdb, inv);
        LogPrint("net", "  got inventory: %s  %s\n", inv.ToString().c_str(), fAlreadyHave ? "have" : "new");

        if (!fAlreadyHave) {
            if (!fImporting)
                pfrom->AskFor(inv);
            if (inv.nInvType == INV_BLOCK)
                nNewBlocks++;
        } else if (inv.nInvType == INV_BLOCK && mapOrphanBlocks.count(inv.hashItem)) {
            // The peer has what the orphan waits for: ask from our tip up to
            // the first block we lack.
            PushGetBlocks(pfrom, pindexBest, orphanParents.Root(inv.hashItem));
        } else if (n == nLastBlock) {
            BlockMap::const_iterator mi = mapBlockIndex.find(inv.hashItem);
            if (mi != mapBlockIndex.end()) {
                PushGetBlocks(pfrom, mi->second, uint256());
                if (fDebug)
                    LogPrintf("force request: %s\n", inv.ToString().c_str());
            }
        }
        walletSignals.IncRequestCount(inv.hashItem);
    }

    // A full answer to "getblocks", every block new here: the peer has more
    // after the last one. Asked now, from that block on, the next answer
    // reaches us ahead of the blocks just asked for, so our requests for the
    // blocks after them are at the peer before it has sent these; asked once
    // the last of these was taken, the download stood idle for two round
    // trips every MAX_GETBLOCKS_ANSWER blocks. Bounded by the blocks this
    // peer still owes us.
    if (!fImporting && nNewBlocks == (size_t)MAX_GETBLOCKS_ANSWER && vInv.size() == nNewBlocks &&
        pfrom->setAskedHashes.size() <= 2 * (size_t)MAX_GETBLOCKS_ANSWER && pfrom->setAskedHashes.count(vInv.back().hashItem))
        PushGetBlocksAfter(pfrom, vInv.back().hashItem);
    return true;
}

bool ProcessGetDataMessage(CNode* pfrom, CDataStream& vRecv) EXCLUSIVE_LOCKS_REQUIRED(pfrom->cs_vRecvQueue)
{
    std::vector<CInv> vInv;
    ReadInvVector(vRecv, vInv);
    if (vInv.size() > MAX_INV_SZ) {
        Misbehaving(pfrom->GetId(), 20);
        return ReportError("message getdata size() = %u", (unsigned int)vInv.size());
    }
    if (vInv.size() != 1 || fDebug)
        LogPrint("net", "received getdata (%u invsz)\n", (unsigned int)vInv.size());
    if (vInv.size() == 1 || (fDebug && !vInv.empty()))
        LogPrint("net", "received getdata for: %s\n", vInv[0].ToString().c_str());

    pfrom->vGetDataQueue.insert(pfrom->vGetDataQueue.end(), vInv.begin(), vInv.end());
    ProcessGetData(pfrom);
    return true;
}

void ProcessMempool(CNode* pfrom)
{
    LOCK(cs_main);
    std::vector<uint256> vtxid;
    mempool.queryHashes(vtxid);
    std::vector<CInv> vInv;
    for (const uint256& hash : vtxid) {
        if (vInv.size() == MAX_INV_SZ)
            break;
        vInv.push_back(CInv(INV_TX, hash));
    }
    if (!vInv.empty())
        pfrom->PushCommand("inv", vInv);
}

void ProcessGetBlocks(CNode* pfrom, CDataStream& vRecv)
{
    CBlockLocator locator;
    uint256 hashStop;
    vRecv >> locator >> hashStop;

    LOCK(cs_main);
    CBlockIndex* pindex = FindForkInMainChain(locator);
    if (pindex)
        pindex = pindex->pnext;
    LogPrint("net", "getblocks %d to %s limit %d\n", pindex ? pindex->nHeight : -1, hashStop.ToString().c_str(),
             MAX_GETBLOCKS_ANSWER);
    int nLeft = MAX_GETBLOCKS_ANSWER;
    for (; pindex; pindex = pindex->pnext) {
        const uint256 hash = pindex->GetBlockHash();
        if (hash == hashStop) {
            LogPrint("net", "  getblocks stopping at %d %s\n", pindex->nHeight, hash.ToString().c_str());
            break;
        }
        pfrom->QueueInventory(CInv(INV_BLOCK, hash));
        if (--nLeft <= 0) {
            // The peer's request of this block is the cue to announce our tip.
            LogPrint("net", "  getblocks stopping at limit %d %s\n", pindex->nHeight, hash.ToString().c_str());
            pfrom->hashContinueBlock = hash;
            break;
        }
    }
}

void ProcessGetHeaders(CNode* pfrom, CDataStream& vRecv)
{
    CBlockLocator locator;
    uint256 hashStop;
    vRecv >> locator >> hashStop;

    LOCK(cs_main);
    if (IsInitialBlockDownload())
        return;

    CBlockIndex* pindex = nullptr;
    if (locator.IsNull()) {
        BlockMap::const_iterator mi = mapBlockIndex.find(hashStop);
        if (mi == mapBlockIndex.end())
            return;
        pindex = mi->second;
    } else {
        pindex = FindForkInMainChain(locator);
        if (pindex)
            pindex = pindex->pnext;
    }

    LogPrint("net", "getheaders %d to %s\n", pindex ? pindex->nHeight : -1, hashStop.ToString().c_str());
    std::vector<CBlock> vHeaders;
    for (; pindex; pindex = pindex->pnext) {
        vHeaders.push_back(pindex->GetBlockHeader());
        if ((int)vHeaders.size() >= MAX_HEADERS_ANSWER || pindex->GetBlockHash() == hashStop)
            break;
    }
    pfrom->PushCommand("headers", vHeaders);
}

// Offers the orphans that spend hashParent, and then those that spend any of
// them, to the memory pool again.
void AcceptOrphansOf(const uint256& hashParent) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    std::vector<uint256> vWorkQueue(1, hashParent);
    std::vector<uint256> vErase;
    for (size_t i = 0; i < vWorkQueue.size(); i++) {
        std::map<uint256, std::set<uint256> >::const_iterator itByPrev = mapOrphanTransactionsByPrev.find(vWorkQueue[i]);
        if (itByPrev == mapOrphanTransactionsByPrev.end())
            continue;
        const std::set<uint256> setSpenders = itByPrev->second;
        for (const uint256& hashOrphan : setSpenders) {
            std::map<uint256, CTransaction>::const_iterator itOrphan = mapOrphanTransactions.find(hashOrphan);
            if (itOrphan == mapOrphanTransactions.end())
                continue;
            CTransaction orphanTx = itOrphan->second;
            bool fMissingInputs = false;
            if (AcceptToMemoryPool(mempool, orphanTx, true, &fMissingInputs, false, false)) {
                LogPrint("mempool", "   accepted orphan tx %s\n", hashOrphan.ToString().c_str());
                RelayTransaction(orphanTx, hashOrphan);
                vWorkQueue.push_back(hashOrphan);
                vErase.push_back(hashOrphan);
            } else if (!fMissingInputs) {
                vErase.push_back(hashOrphan);
                LogPrint("mempool", "   removed orphan tx %s\n", hashOrphan.ToString().c_str());
            }
        }
    }
    for (const uint256& hash : vErase)
        EraseOrphanTransaction(hash);
}

bool ProcessTransaction(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv)
{
    CFogweaveBroadcastTx signedTx;
    CTransaction& tx = signedTx.tx;
    const bool fSigned = strCommand == "fwtx";
    if (fSigned)
        vRecv >> signedTx;
    else
        vRecv >> tx;
    const uint256 hash = tx.GetHash();
    const CInv inv(fSigned ? INV_MIXING_TX : INV_TX, hash);
    {
        LOCK(cs_main);
        CTxDB txdb("r");
        if (IsInventoryKnown(txdb, inv))
            return true;
    }

    // Set once the signed record is stored here: the fee is then waived, and
    // this node can serve the record.
    bool fSignedHeld = false;
    CPubKey pubkeySigner;
    bool fAllowFreeTx = false;
    if (fSigned && mnodeman->FindMixingSigner(signedTx.vin, pubkeySigner, fAllowFreeTx)) {
        if (!fAllowFreeTx) {
            if (fDebug)
                LogPrintf("fwtx: Masternode sending too many transactions %s\n", hash.ToString().c_str());
            return true;
        }
        const std::string strMessage = hash.ToString() + strprintf("%" PRId64, signedTx.nSigTime);
        if (!VerifySignedMessage(pubkeySigner.GetID(), signedTx.vchSig, strMessage)) {
            LogPrintf("fwtx: Got bad masternode address signature %s \n", signedTx.vin.ToString().c_str());
            return false;
        }
        LogPrintf("fwtx: Got Masternode transaction %s\n", hash.ToString().c_str());
        mnodeman->ClearAllowFreeTx(signedTx.vin);
        {
            LOCK(cs_txlocks);
            mapFogweaveBroadcastTxes.insert(std::make_pair(hash, signedTx));
        }
        fSignedHeld = true;
    }

    pfrom->AddInventoryKnown(inv);
    LOCK(cs_main);
    pfrom->ForgetAsked(hash);
    mapAlreadyAskedFor.erase(inv);

    bool fMissingInputs = false;
    if (AcceptToMemoryPool(mempool, tx, true, &fMissingInputs, false, fSignedHeld)) {
        RelayTransaction(tx, hash);
        AcceptOrphansOf(hash);
    } else if (fMissingInputs) {
        AddOrphanTx(tx);
        const unsigned int nEvicted = LimitOrphanTxSize(MAX_ORPHAN_TRANSACTIONS);
        if (nEvicted > 0)
            LogPrint("mempool", "mapOrphan overflow, removed %u tx\n", nEvicted);
    }
    // Announced as a signed mixing transaction only where the record is held.
    // One taken as a plain transaction (its masternode not listed here) goes
    // out by the plain relay above: a peer asks once per hash, so a type-9
    // item it could only get "notfound" for would keep it from ever asking
    // for the plain one.
    if (fSignedHeld)
        BroadcastInventory(inv);
    if (tx.nDoSPenalty != 0)
        Misbehaving(pfrom->GetId(), tx.nDoSPenalty);
    return true;
}

void ProcessBlockMessage(CNode* pfrom, CDataStream& vRecv, const uint256* phashPayload)
{
    CBlock block;
    // A verdict comes with the block its pre-check decoded from these bytes.
    const bool fContentChecked =
        phashPayload && BlockPrechecker().TakePassed(*phashPayload, vRecv.GetType(), vRecv.GetVersion(), block);
    if (!fContentChecked)
        vRecv >> block;
    const uint256 hashBlock = block.GetHash();
    LogPrint("net", "received block %s\n", hashBlock.ToString().c_str());

    const CInv inv(INV_BLOCK, hashBlock);
    pfrom->AddInventoryKnown(inv);
    LOCK(cs_main);
    std::optional<CBlockContentCheckedScope> checked;
    if (fContentChecked)
        checked.emplace(block);
    if (ProcessBlock(pfrom, &block)) {
        mapAlreadyAskedFor.erase(inv);
        pfrom->ForgetAsked(hashBlock);
    }
    if (block.nDoSPenalty != 0)
        Misbehaving(pfrom->GetId(), block.nDoSPenalty);
    CSecureMessagingHandler* pmessaging = InstalledExtensionHandlers().pmessaging;
    if (fSecMsgEnabled && pmessaging)
        pmessaging->ScanBlock(block);
}

} // namespace

namespace {

// Each add reseeds OpenSSL's generator from the system, and the next draw
// pays about as much again (some 5 us a message together): message timings
// go into the pool at most once a second.
void AddMessageTimeToRandomPool()
{
    static std::atomic<int64_t> nLastAdded{INT64_MIN};
    const int64_t nNow =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    const int64_t nLast = nLastAdded.load(std::memory_order_relaxed);
    if (nLast != INT64_MIN && nNow - nLast < 1000000)
        return;
    nLastAdded.store(nNow, std::memory_order_relaxed);
    RandAddSeedPerfmon();
}

} // namespace

bool ProcessMessage(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv, const uint256* phashPayload)
{
    AddMessageTimeToRandomPool();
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
    } else if (strCommand == "inv") {
        if (!ProcessInv(pfrom, vRecv))
            return false;
    } else if (strCommand == "getdata") {
        if (!ProcessGetDataMessage(pfrom, vRecv))
            return false;
    } else if (strCommand == "getblocks") {
        ProcessGetBlocks(pfrom, vRecv);
    } else if (strCommand == "getheaders") {
        ProcessGetHeaders(pfrom, vRecv);
    } else if (strCommand == "tx" || strCommand == "fwtx") {
        if (!ProcessTransaction(pfrom, strCommand, vRecv))
            return false;
    } else if (strCommand == "block" && !fImporting && !fReindex) {
        ProcessBlockMessage(pfrom, vRecv, phashPayload);
    } else if (strCommand == "getaddr" && pfrom->fIncoming) {
        ProcessGetAddr(pfrom);
    } else if (strCommand == "mempool") {
        ProcessMempool(pfrom);
    } else if (strCommand == "ping") {
        if (pfrom->nPeerVersion > PING_NONCE_VERSION) {
            uint64_t nNonce = 0;
            vRecv >> nNonce;
            pfrom->PushCommand("pong", nNonce);
        }
    } else if (strCommand == "pong") {
        ProcessPong(pfrom, vRecv);
    } else if (strCommand == "alert") {
        ProcessAlertMessage(pfrom, vRecv);
    } else {
        OfferToExtensionHandlers(pfrom, strCommand, vRecv);
    }

    if (pfrom->fOpenedByNet && (strCommand == "version" || strCommand == "addr" || strCommand == "inv" ||
                                strCommand == "getdata" || strCommand == "ping"))
        AddressCurrentlyConnected(pfrom->addrPeer);
    return true;
}

bool ProcessMessages(CNode* pfrom)
{
    // Answers to earlier requests keep their order: new messages wait.
    if (!pfrom->vGetDataQueue.empty())
        ProcessGetData(pfrom);
    if (!pfrom->vGetDataQueue.empty())
        return true;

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
            fRet = ProcessMessage(pfrom, strCommand, vRecv, &hash);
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
        // A catch-up takes cs_main block after block with next to nothing
        // between: a thread blocked on it (the socket thread adding or
        // removing a peer, an RPC call) waited for many blocks, and while the
        // socket thread waits no peer is read.
        HandOffMainLock();
        break;
    }
    return fOk;
}

// ---------------------------------------------------------------------------
// Inventory and data serving
// ---------------------------------------------------------------------------

bool IsInventoryKnown(CTxDB& txdb, const CInv& inv)
{
    const uint256& hash = inv.hashItem;
    switch (inv.nInvType) {
    case INV_TX:
        return mempool.contains(hash) || mapOrphanTransactions.count(hash) || txdb.ContainsTx(hash);
    case INV_BLOCK:
        return mapBlockIndex.count(hash) || mapOrphanBlocks.count(hash);
    case INV_LOCK_REQUEST: {
        LOCK(cs_txlocks);
        return mapTxLockReq.count(hash) || mapTxLockReqRejected.count(hash);
    }
    case INV_LOCK_VOTE: {
        LOCK(cs_txlocks);
        return mapTxLockVote.count(hash) || mapTxLockVoteRejected.count(hash);
    }
    case INV_SPORK: {
        LOCK(cs_sporks);
        return mapSporks.count(hash);
    }
    case INV_MASTERNODE_WINNER:
        return mapSeenMasternodeVotes.count(hash);
    case INV_MIXING_TX: {
        LOCK(cs_txlocks);
        return mapFogweaveBroadcastTxes.count(hash);
    }
    default:
        // Nothing would serve it: never worth a request.
        return true;
    }
}

namespace {

// Serialises the map's value under hash into ss; false when it has none.
template <typename Map>
bool SerializeFound(const Map& map, const uint256& hash, CDataStream& ss)
{
    typename Map::const_iterator it = map.find(hash);
    if (it == map.end())
        return false;
    ss << it->second;
    return true;
}

// Sends the item of a type other than a block when this node has it; false
// when it has not (or nothing serves the type).
bool PushInventoryItem(CNode* pfrom, const CInv& inv) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    const uint256& hash = inv.hashItem;
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss.reserve(1000);
    const char* pszCommand = nullptr;
    bool fFound = false;
    switch (inv.nInvType) {
    case INV_TX: {
        CTransaction tx;
        fFound = mempool.lookup(hash, tx);
        if (fFound)
            ss << tx;
        pszCommand = "tx";
        break;
    }
    case INV_LOCK_REQUEST: {
        LOCK(cs_txlocks);
        fFound = SerializeFound(mapTxLockReq, hash, ss);
        pszCommand = "txlreq";
        break;
    }
    case INV_LOCK_VOTE: {
        LOCK(cs_txlocks);
        fFound = SerializeFound(mapTxLockVote, hash, ss);
        pszCommand = "txlvote";
        break;
    }
    case INV_SPORK: {
        LOCK(cs_sporks);
        fFound = SerializeFound(mapSporks, hash, ss);
        pszCommand = "spork";
        break;
    }
    case INV_MASTERNODE_WINNER:
        fFound = SerializeFound(mapSeenMasternodeVotes, hash, ss);
        pszCommand = "mnw";
        break;
    case INV_MIXING_TX: {
        LOCK(cs_txlocks);
        fFound = SerializeFound(mapFogweaveBroadcastTxes, hash, ss);
        pszCommand = "fwtx";
        break;
    }
    default:
        break;
    }
    if (!fFound)
        return false;
    // Sent after the item's lock is released: those locks take no other.
    pfrom->PushCommand(pszCommand, ss);
    return true;
}

} // namespace

void ProcessGetData(CNode* pfrom)
{
    LOCK(cs_main);
    std::deque<CInv>::iterator it = pfrom->vGetDataQueue.begin();
    std::vector<CInv> vNotFound;
    while (it != pfrom->vGetDataQueue.end()) {
        // The rest waits until the socket has taken what is queued.
        if (pfrom->nSendSize >= SendBufferSize())
            break;
        boost::this_thread::interruption_point();
        const CInv inv = *it;
        ++it;

        const bool fBlock = inv.nInvType == INV_BLOCK || inv.nInvType == INV_FILTERED_BLOCK;
        if (fBlock) {
            BlockMap::const_iterator mi = mapBlockIndex.find(inv.hashItem);
            if (mi != mapBlockIndex.end()) {
                CBlock block;
                if (ReadBlockFromDisk(block, mi->second))
                    pfrom->PushCommand("block", block);
                if (inv.hashItem == pfrom->hashContinueBlock) {
                    pfrom->PushCommand("inv", std::vector<CInv>(1, CInv(INV_BLOCK, hashBestChain)));
                    pfrom->hashContinueBlock.SetNull();
                }
            }
        } else if (inv.IsKnownType()) {
            if (fDebug)
                LogPrintf("ProcessGetData -- Starting \n");
            if (!PushInventoryItem(pfrom, inv))
                vNotFound.push_back(inv);
        }

        walletSignals.IncRequestCount(inv.hashItem);
        if (fBlock)
            break;
    }
    pfrom->vGetDataQueue.erase(pfrom->vGetDataQueue.begin(), it);
    if (!vNotFound.empty())
        pfrom->PushCommand("notfound", vNotFound);
}

// ---------------------------------------------------------------------------
// Outgoing scheduler
// ---------------------------------------------------------------------------

namespace {

// When our address was last re-advertised to every peer (seconds; 0 before
// the first time). Message thread only.
int64_t nLastAddressRebroadcast = 0;

// Whether a transaction announcement goes out outside the trickle pass: one
// in four, the same ones for every peer, unpredictable to others.
bool AnnounceAtOnce(const uint256& hashTx)
{
    static const uint256 hashSalt = GetRandHash();
    const uint256 hashMixed = hashTx ^ hashSalt;
    const uint256 hashRand = Hash(hashMixed.begin(), hashMixed.end());
    return (*hashRand.begin() & 3) == 0;
}

template <typename T>
void PushInBatches(CNode* pto, const char* pszCommand, const std::vector<T>& vItems)
{
    for (size_t nStart = 0; nStart < vItems.size(); nStart += MAX_SEND_BATCH) {
        const size_t nEnd = std::min(vItems.size(), nStart + MAX_SEND_BATCH);
        pto->PushCommand(pszCommand, std::vector<T>(vItems.begin() + nStart, vItems.begin() + nEnd));
    }
}

void SendPing(CNode* pto)
{
    const int64_t nNowMicros = GetTimeMicros();
    // An outstanding ping blocks the interval ping, not a requested one.
    if (!pto->fPingRequested && !(pto->nPingNonce == 0 && pto->nPingStartMicros + PING_INTERVAL < nNowMicros))
        return;
    uint64_t nNonce = 0;
    while (nNonce == 0)
        GetRandBytes((unsigned char*)&nNonce, sizeof(nNonce));
    pto->fPingRequested = false;
    pto->nPingStartMicros = nNowMicros;
    if (pto->nPeerVersion > PING_NONCE_VERSION) {
        pto->nPingNonce = nNonce;
        pto->PushCommand("ping", nNonce);
    } else {
        // Such a peer never answers.
        pto->nPingNonce = 0;
        pto->PushCommand("ping");
    }
}

void RebroadcastAddress() EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    const int64_t nNow = GetTime();
    if (IsInitialBlockDownload() || nNow - nLastAddressRebroadcast <= 24 * 60 * 60)
        return;
    // The caller holds one peer's send lock: held copies leave cs_vNodes free
    // for the senders that take send locks after it.
    const std::vector<CNode*> vPeers = HoldPeers();
    for (CNode* pnode : vPeers) {
        if (nLastAddressRebroadcast != 0) {
            // Let the peers hear it again.
            LOCK(pnode->cs_addrOutbox);
            pnode->setAddrSeen.clear();
        }
        if (!fNoListen) {
            const CAddress addr = GetLocalAddress(&pnode->addrPeer);
            if (addr.IsRoutable())
                pnode->PushAddress(addr);
        }
    }
    ReleasePeers(vPeers);
    nLastAddressRebroadcast = nNow;
}

void SendAddresses(CNode* pto)
{
    std::vector<CAddress> vAddr;
    {
        LOCK(pto->cs_addrOutbox);
        for (const CAddress& addr : pto->vAddrOutbox)
            if (pto->setAddrSeen.insert(addr))
                vAddr.push_back(addr);
        pto->vAddrOutbox.clear();
    }
    PushInBatches(pto, "addr", vAddr);
}

void ActOnBan(CNode* pto) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    if (!TakeBanPending(pto->GetId()))
        return;
    if (pto->addrPeer.IsLocal()) {
        LogPrintf("Warning: not banning local node %s!\n", pto->addrPeer.ToString().c_str());
        return;
    }
    pto->fDisconnectPending = true;
    CNode::Ban(pto->addrPeer, BanMisbehaving);
}

void SendInventory(CNode* pto, bool fSendTrickle)
{
    std::vector<CInv> vInv;
    {
        LOCK(pto->cs_invOutbox);
        std::vector<CInv> vWait;
        for (const CInv& inv : pto->vInvOutbox) {
            if (pto->setInvSeen.count(inv))
                continue;
            if (inv.nInvType == INV_TX && !fSendTrickle && !AnnounceAtOnce(inv.hashItem)) {
                vWait.push_back(inv);
                continue;
            }
            if (pto->setInvSeen.insert(inv))
                vInv.push_back(inv);
        }
        pto->vInvOutbox.swap(vWait);
    }
    PushInBatches(pto, "inv", vInv);
}

void SendRequests(CNode* pto) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    const int64_t nNow = GetTime();
    pto->ExpireAsked(nNow);
    if (pto->mapAskSchedule.empty() || pto->mapAskSchedule.begin()->first > nNow * 1000000)
        return;

    CTxDB txdb("r");
    std::vector<CInv> vGetData;
    while (!pto->mapAskSchedule.empty() && pto->mapAskSchedule.begin()->first <= nNow * 1000000) {
        const CInv inv = pto->mapAskSchedule.begin()->second;
        pto->mapAskSchedule.erase(pto->mapAskSchedule.begin());
        if (IsInventoryKnown(txdb, inv)) {
            pto->ForgetAsked(inv.hashItem);
            continue;
        }
        LogPrint("net", "sending getdata: %s\n", inv.ToString().c_str());
        vGetData.push_back(inv);
        pto->MarkAskedSent(inv.hashItem, nNow);
    }
    PushInBatches(pto, "getdata", vGetData);
}

} // namespace

bool SendMessages(CNode* pto, bool fSendTrickle)
{
    TRY_LOCK(cs_main, lockMain);
    if (!lockMain)
        return true;
    AssertLockHeld(cs_main);
    if (pto->nPeerVersion == 0)
        return true;

    SendPing(pto);

    if (pto->fSyncStartPending && !fImporting && !fReindex) {
        pto->fSyncStartPending = false;
        PushGetBlocks(pto, pindexBest, uint256());
    }

    if (!fImporting && !fReindex && !IsInitialBlockDownload())
        ResendWalletTransactions(false);

    RebroadcastAddress();
    if (fSendTrickle)
        SendAddresses(pto);
    ActOnBan(pto);
    SendInventory(pto, fSendTrickle);
    SendRequests(pto);

    CSecureMessagingHandler* pmessaging = InstalledExtensionHandlers().pmessaging;
    if (fSecMsgEnabled && pmessaging)
        pmessaging->SendData(pto, fSendTrickle);
    return true;
}
