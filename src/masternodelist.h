#ifndef TAVRIN_MASTERNODELIST_H
#define TAVRIN_MASTERNODELIST_H

// The masternode list: every accepted masternode record, its searches,
// counts and ranks, the clean-up of dead entries, the small maps that pace
// list requests between peers, and the four peer messages that fill it:
// announcements "fwee", pings "fweep", votes "mvote" and list requests
// "fweg". It is the chain's CMasternodeManInterface and the node's masternode
// extension handler.
//
// Records live only inside the list, under its one lock cs: no pointer or
// reference to a record leaves an operation. Searches, counts and ranks hand
// out copies, and every change after a search is one operation that finds and
// changes under the lock. Lock order: cs_process_message, cs_main, the
// payments lock, cs; cs_vNodes and a peer's send lock are taken only after cs
// is released. Operations that run the records' Check take cs_main only by
// try-lock; GetBlockHash (which waits for cs_main) is never called under cs.

#include "extensionhandlers.h"
#include "masternode.h"
#include "masternodeview.h"
#include "net.h"
#include "netbase.h"
#include "protocol.h"
#include "pubkey.h"
#include "script.h"
#include "serialize.h"
#include "sync.h"
#include "transaction.h"
#include "uint256.h"

#include <boost/filesystem/path.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Pushes one message to every connected peer, holding each by reference so
// that no send lock is waited for under cs_vNodes.
template <typename... Args>
void PushToAllPeers(const char* pszCommand, const Args&... args)
{
    const std::vector<CNode*> vPeers = HoldPeers();
    try {
        for (CNode* pnode : vPeers)
            pnode->PushCommand(pszCommand, args...);
    } catch (...) {
        ReleasePeers(vPeers);
        throw;
    }
    ReleasePeers(vPeers);
}

// Held for the whole of the masternode handler's work on one message; only
// that handler takes it.
extern RecursiveMutex cs_process_message;

// A refusal that costs its sender no score is logged at the pace of
// refusallog.h (a few lines a minute per kind and peer address), and so are
// the answers to single-entry list requests.

// Pacing of the messages, in seconds.
// An announcement or ping signed further ahead than this is refused, and a
// ping signed this long ago or longer.
static const int64_t MASTERNODE_SIGNATURE_WINDOW = 3600;
// An announcement refreshes a listed record at most this often.
static const int64_t MASTERNODE_MIN_ANNOUNCE_SECONDS = 300;
// A ping refreshes a record at most this often; also how long an asked-for
// entry is not asked for again.
static const int64_t MASTERNODE_PING_SECONDS = 1800;
// Least time between two accepted votes of one masternode.
static const int64_t MASTERNODE_VOTE_SECONDS = 3601;
// A peer may ask for the whole list once in this time (main network).
static const int64_t MASTERNODE_LIST_REQUEST_SECONDS = 10800;
// While the list is stale this node asks another peer for it at most this
// often, so replies and their probes have time to arrive.
static const int64_t MASTERNODE_LIST_RETRY_SECONDS = 60;
// Time penalty of an announced address handed to the address manager.
static const int64_t MASTERNODE_ADDRESS_PENALTY = 7200;
// Collateral age (blocks) a new announcement needs.
static const int MASTERNODE_MIN_CONFIRMATIONS = 6;

// Bounds against pings for outpoints nobody announced: at most this many
// entries are remembered as asked for (the oldest go first beyond it; each
// costs 44 bytes in the cache file), and one peer address makes this node ask
// for at most this many missing entries a minute.
static const size_t MAX_ASKED_FOR_ENTRIES = 5000;
static const int MAX_ENTRY_REQUESTS_PER_PEER_MINUTE = 5;
// Probes of announced addresses waiting for the probe thread; an
// announcement beyond it is listed (or updated) without a probe and stays as
// reachable as it was.
static const size_t MAX_PENDING_PROBES = 1000;

// A masternode announcement ("fwee"), as a masternode signs it and as a list
// reply carries it.
class CMasternodeAnnouncement
{
public:
    // Collateral input; its signature script must be empty.
    CTxIn vin;
    CService addr;
    // By the collateral key, over SignedText().
    std::vector<unsigned char> vchSig;
    int64_t sigTime = 0;
    CPubKey pubkey;
    CPubKey pubkey2;
    // -1 from the masternode itself; in a reply, the sender's list size (all
    // states) and the entry's position among the entries it considered.
    int count = -1;
    int current = -1;
    // The sender's last-seen time of the masternode; 0 from the masternode.
    int64_t lastUpdated = 0;
    int protocolVersion = MIN_MASTERNODE_PROTOCOL_VERSION;
    CScript rewardAddress;
    int rewardPercentage = 0;

    // The address text, sigTime, the raw bytes of both keys, the protocol
    // version, the reward script's text and the percentage, numbers in
    // decimal, joined without separators.
    std::string SignedText() const;

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        s << vin << addr << vchSig << sigTime << pubkey << pubkey2 << (int32_t)count << (int32_t)current
          << lastUpdated << (int32_t)protocolVersion << rewardAddress << (int32_t)rewardPercentage;
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        int32_t nCount, nCurrent, nProtocol, nPercentage;
        s >> vin >> addr >> vchSig >> sigTime >> pubkey >> pubkey2 >> nCount >> nCurrent >> lastUpdated >>
            nProtocol >> rewardAddress >> nPercentage;
        count = nCount;
        current = nCurrent;
        protocolVersion = nProtocol;
        rewardPercentage = nPercentage;
    }
};

// The text a ping ("fweep") is signed over with the masternode key: the
// listed record's address text, sigTime, "1" for a stop ping else "0".
std::string MasternodePingText(const CService& addr, int64_t sigTime, bool fStop);
// The text a vote ("mvote") is signed over: the input's text and the vote.
std::string MasternodeVoteText(const CTxIn& vin, int nVote);

// The order of masternodes for a height: descending by the score key, the
// lowest 32 bits of CalculateScore taken as an unsigned number; equal keys
// keep list order.
uint32_t MasternodeScoreKey(const uint256& score);
template <typename T>
void SortByScoreKey(std::vector<std::pair<uint32_t, T> >& vScores)
{
    std::stable_sort(vScores.begin(), vScores.end(),
                     [](const std::pair<uint32_t, T>& a, const std::pair<uint32_t, T>& b) { return a.first > b.first; });
}

// How the list learns whether an announced address takes TCP connections.
// The network's (NetMasternodeConnector) asks CheckNode: a connected peer
// there, or a connection opened and closed at once. Tests fake it.
class CMasternodeConnector
{
public:
    virtual ~CMasternodeConnector() = default;
    // May block up to the connect time-out; runs on the probe thread only,
    // never under the list's lock.
    virtual bool Probe(const CAddress& addr) = 0;
};

CMasternodeConnector& NetMasternodeConnector();

class CMasternodeMan final : public CMasternodeManInterface, public CExtensionHandler
{
public:
    CMasternodeMan();

    CMasternodeMan(const CMasternodeMan&) = delete;
    CMasternodeMan& operator=(const CMasternodeMan&) = delete;

    // ---- The chain's interface ----
    bool UpdateLastPaid(const CTxIn& vin, int64_t nTime) override LOCKS_EXCLUDED(cs);
    bool FindMixingSigner(const CTxIn& vin, CPubKey& pubKeyRet, bool& fAllowFreeTxRet) override LOCKS_EXCLUDED(cs);
    void ClearAllowFreeTx(const CTxIn& vin) override LOCKS_EXCLUDED(cs);
    bool GetCurrentMasterNode(int nMod, int64_t nBlockHeight, int nMinProtocol, CPubKey& pubkeyCollateralRet,
                              CScript& rewardScriptRet, int& nRewardPercentageRet) override LOCKS_EXCLUDED(cs);

    // ---- Mixing queue pacing ----
    // Whether the masternode of vin's outpoint announced a mixing queue too
    // recently to open another: its nLastFwq is set and nLastFwq plus a fifth
    // (rounded down) of the masternodes at protocol 60010 or above is greater
    // than nFwqCount; so with fewer than five such masternodes never. False
    // when none is listed. pnLastFwqRet, pnFwqCountRet and pnListSizeRet, when
    // given, receive the values tested (for the callers' log lines).
    bool IsFwqTooRecent(const CTxIn& vin, int64_t* pnLastFwqRet = nullptr, int64_t* pnFwqCountRet = nullptr,
                        int* pnListSizeRet = nullptr) LOCKS_EXCLUDED(cs);
    // Counts an accepted open-session announcement of vin's masternode:
    // nFwqCount rises by one and becomes its nLastFwq, and it may send one
    // fee-exempt mixing transaction (allowFreeTx). False (nothing changed)
    // when none is listed.
    bool CountFwq(const CTxIn& vin) LOCKS_EXCLUDED(cs);
    int64_t FwqCount() const LOCKS_EXCLUDED(cs);

    // ---- The list ----
    // False (nothing changed) when a record with the same collateral outpoint
    // is listed; otherwise appends a copy.
    bool Add(const CMasternode& mn) LOCKS_EXCLUDED(cs);
    // The first record with vin's outpoint (scripts and sequence not
    // compared), or by masternode key (pubkey2; the collateral key is not
    // searched).
    std::optional<CMasternode> Find(const CTxIn& vin) const LOCKS_EXCLUDED(cs);
    std::optional<CMasternode> Find(const CPubKey& pubKeyMasternode) const LOCKS_EXCLUDED(cs);
    // Find by input after the record's Check: its state now.
    std::optional<CMasternode> FindChecked(const CTxIn& vin) LOCKS_EXCLUDED(cs);
    // Sets the last-seen time of the record with vin's outpoint; false when
    // none is listed.
    bool RefreshLastSeen(const CTxIn& vin, int64_t nTime) LOCKS_EXCLUDED(cs);
    // Removes the first record whose input equals vin in full (outpoint,
    // script and sequence); nothing when none does.
    void Remove(const CTxIn& vin) LOCKS_EXCLUDED(cs);
    // Empties the list and the request maps; nFwqCount 0.
    void Clear() LOCKS_EXCLUDED(cs);
    // Runs every record's Check.
    void Check() LOCKS_EXCLUDED(cs);
    // Checks every record and removes those spent (3), to be removed (4) or
    // below -masternodeminprotocol; drops the request-map entries whose time
    // has passed.
    void CheckAndRemove() LOCKS_EXCLUDED(cs);
    // Records that, after their Check, have at least protocolVersion, state 1
    // and a reachable address; -1 means the payments minimum (60010).
    int CountEnabled(int protocolVersion = -1) LOCKS_EXCLUDED(cs);
    // The same with protocolVersion taken literally (-1 counts all).
    int CountMasternodesAboveProtocol(int protocolVersion) LOCKS_EXCLUDED(cs);
    // Records in any state.
    int size() const LOCKS_EXCLUDED(cs);
    // Every record, after its Check: what the list commands and the window
    // show.
    std::vector<CMasternode> Snapshot() LOCKS_EXCLUDED(cs);

    // A uniformly drawn record of the whole list; none when it is empty.
    std::optional<CMasternode> FindRandom() const LOCKS_EXCLUDED(cs);
    // A uniformly drawn enabled record of at least protocolVersion (-1: the
    // payments minimum) whose outpoint vecToExclude does not hold; none when
    // the enabled count less the exclusions is below 1.
    std::optional<CMasternode> FindRandomNotInVec(const std::vector<CTxIn>& vecToExclude, int protocolVersion)
        LOCKS_EXCLUDED(cs);
    // The enabled record with a collateral at least nMinimumAge blocks old,
    // not excluded, paid longest ago (ties keep list order); none when none
    // qualifies. Fills the records' age cache, so the caller holds cs_main.
    std::optional<CMasternode> FindOldestNotInVec(const std::vector<CTxIn>& vecToExclude, int nMinimumAge)
        EXCLUSIVE_LOCKS_REQUIRED(cs_main) LOCKS_EXCLUDED(cs);

    // The enabled record of at least nMinProtocol with the highest score key
    // for the height (0: below the best block); a key of 0 never wins, and
    // equal keys go to the earlier record.
    std::optional<CMasternode> GetCurrentMasterNode(int nMod, int64_t nBlockHeight, int nMinProtocol)
        LOCKS_EXCLUDED(cs);
    // The 1-based rank of the record whose input equals vin in full, among the
    // records of at least nMinProtocol (and, with fOnlyActive, enabled after
    // their Check); -1 when it is not among them or the height has no block
    // hash.
    int GetMasternodeRank(const CTxIn& vin, int64_t nBlockHeight, int nMinProtocol = 0, bool fOnlyActive = true)
        LOCKS_EXCLUDED(cs);
    // (rank, copy) of every enabled record of at least nMinProtocol, ranks 1,
    // 2, ...; empty when the height has no block hash.
    std::vector<std::pair<int, CMasternode> > GetMasternodeRanks(int64_t nBlockHeight, int nMinProtocol = 0)
        LOCKS_EXCLUDED(cs);
    // The record at 1-based rank nRank as GetMasternodeRank orders them (all
    // keys 0 without a block hash); none for a rank below 1 or above the
    // count.
    std::optional<CMasternode> GetMasternodeByRank(int nRank, int64_t nBlockHeight, int nMinProtocol = 0,
                                                   bool fOnlyActive = true) LOCKS_EXCLUDED(cs);

    // Closes the connections opened for masternode or mixing use, except the
    // one to the masternode the mixing session joined (its address); with no
    // session (none) it closes nothing. It marks them to disconnect; the
    // socket thread closes their sockets.
    void ProcessMasternodeConnections(const std::optional<CService>& addrJoined);

    // "masternodes: N, peers who asked us for masternode list: A, peers we
    // asked for masternode list: B, entries in Masternode list we asked for:
    // C, nFwqCount: Q".
    std::string ToString() const LOCKS_EXCLUDED(cs);
    size_t CountAskedForEntries() const LOCKS_EXCLUDED(cs);

    // ---- The peer messages ----
    // Handles "fwee", "fweep", "mvote" and "fweg" once the chain is synced;
    // ignores every other command without reading.
    void ProcessMessage(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv) override
        LOCKS_EXCLUDED(cs, cs_process_message);
    // Asks the peer for one missing entry, at most once per 1800 s per entry
    // (and within the per-peer allowance).
    void AskForMN(CNode* pnode, const CTxIn& vin) LOCKS_EXCLUDED(cs);
    // Asks the peer for the whole list, at most once per 10800 s per peer
    // address.
    void FwegUpdate(CNode* pnode) LOCKS_EXCLUDED(cs);
    // While the list is stale (not asked for since this node started, or
    // without an enabled record), asks one outbound peer of the masternode
    // protocol for the whole list (FwegUpdate), never one asked within
    // MASTERNODE_LIST_REQUEST_SECONDS, and at most once every
    // MASTERNODE_LIST_RETRY_SECONDS. A node that came late, or after a long
    // stop, learns the list so; pings would bring it only entry by entry. The
    // maintenance thread calls it every synced second. True when it asked.
    bool AskForListWhenStale() LOCKS_EXCLUDED(cs, cs_vNodes);
    // Push "fwee" or "fweep" with exactly these fields to every connected
    // peer. Take cs_vNodes briefly, then each peer's send lock on its own.
    void RelayMasternodeEntry(const CTxIn& vin, const CService& addr, const std::vector<unsigned char>& vchSig,
                              int64_t sigTime, const CPubKey& pubkey, const CPubKey& pubkey2, int count, int current,
                              int64_t lastUpdated, int protocolVersion, const CScript& rewardAddress,
                              int rewardPercentage) LOCKS_EXCLUDED(cs);
    void RelayMasternodeEntry(const CMasternodeAnnouncement& mnb) LOCKS_EXCLUDED(cs);
    void RelayMasternodeEntryPing(const CTxIn& vin, const std::vector<unsigned char>& vchSig, int64_t sigTime,
                                  bool fStop) LOCKS_EXCLUDED(cs);

    // ---- The cache file's form ----
    // A version byte (written 0, any read), the records, the three request
    // maps and nFwqCount, under the list's lock. Reading replaces them all;
    // the probe queue and the per-peer request windows stay as they are.
    template <typename Stream>
    void Serialize(Stream& s) const LOCKS_EXCLUDED(cs)
    {
        LOCK(cs);
        const unsigned char nVersion = 0;
        s << nVersion << vecMasternodes << mapAskedUsForList << mapWeAskedForList << mapWeAskedForEntry << nFwqCount;
    }
    template <typename Stream>
    void Unserialize(Stream& s) LOCKS_EXCLUDED(cs)
    {
        unsigned char nVersion;
        std::vector<CMasternode> vecRead;
        std::map<CNetAddr, int64_t> mapAskedUsRead, mapWeAskedRead;
        std::map<COutPoint, int64_t> mapEntryRead;
        int64_t nFwqRead;
        s >> nVersion >> vecRead >> mapAskedUsRead >> mapWeAskedRead >> mapEntryRead >> nFwqRead;
        LOCK(cs);
        vecMasternodes.swap(vecRead);
        mapAskedUsForList.swap(mapAskedUsRead);
        mapWeAskedForList.swap(mapWeAskedRead);
        mapWeAskedForEntry.swap(mapEntryRead);
        nFwqCount = nFwqRead;
    }

    // ---- Reachability probes ----
    // Announced addresses are probed off the message thread: a new record
    // counts as unreachable until its probe answers; an updated record keeps
    // its reachability until then and is relayed afterwards when reachable and
    // enabled. A reachable address goes to the address manager.
    // Null puts the network's connector back. Not while probes run.
    void SetConnector(CMasternodeConnector* pconnector);
    // Runs the queued probes on the calling thread; how many ran.
    size_t RunPendingProbes() LOCKS_EXCLUDED(cs);
    size_t PendingProbes() const;
    // The probe thread's body: waits for probes and runs them. Ends at the
    // thread's interruption.
    void ThreadProbeMasternodes() LOCKS_EXCLUDED(cs);

private:
    struct CProbeRequest {
        COutPoint outpoint;
        CService addr;
        // Who announced it (the address manager's source).
        CNetAddr source;
        // An update: relay mnb once the record is found reachable and
        // enabled.
        bool fRelay = false;
        CMasternodeAnnouncement mnb;
    };

    // A peer's missing-entry requests in the current minute.
    struct CRequestWindow {
        int64_t nStart = 0;
        int nCount = 0;
    };

    mutable RecursiveMutex cs;
    std::vector<CMasternode> vecMasternodes GUARDED_BY(cs);
    // Peer network address -> time until which a further whole-list request
    // from it is refused (main network).
    std::map<CNetAddr, int64_t> mapAskedUsForList GUARDED_BY(cs);
    // Peer network address -> time until which it is not asked for the whole
    // list again.
    std::map<CNetAddr, int64_t> mapWeAskedForList GUARDED_BY(cs);
    // Collateral outpoint -> time until which its entry is not asked for
    // again. At most MAX_ASKED_FOR_ENTRIES entries.
    std::map<COutPoint, int64_t> mapWeAskedForEntry GUARDED_BY(cs);
    // Mixing queue announcements accepted so far.
    int64_t nFwqCount GUARDED_BY(cs);
    std::map<CNetAddr, CRequestWindow> mapEntryRequestWindows GUARDED_BY(cs);
    // When this node last asked a peer for the whole list (GetTime); 0: not
    // since it started or the list was emptied.
    int64_t nLastListRequest GUARDED_BY(cs) = 0;

    std::atomic<CMasternodeConnector*> pconnector;
    mutable boost::mutex mutexProbes;
    boost::condition_variable condProbes;
    std::deque<CProbeRequest> vProbes; // guarded by mutexProbes

    CMasternode* FindLocked(const COutPoint& outpoint) EXCLUSIVE_LOCKS_REQUIRED(cs);
    // Enabled records of at least protocolVersion, after their Check.
    int CountLocked(int protocolVersion) EXCLUSIVE_LOCKS_REQUIRED(cs);
    // Whether a ping or vote from peer may make this node ask for the entry of
    // outpoint now; records the request when it may.
    bool TakeEntryRequest(const CNetAddr& peer, const COutPoint& outpoint) EXCLUSIVE_LOCKS_REQUIRED(cs);
    // (score key, position in vecMasternodes) of the records of at least
    // nMinProtocol (and, with fOnlyActive, enabled after their Check) in rank
    // order; every key 0 without a block hash. The positions hold only while
    // cs is. The hash is found before cs is taken, since GetBlockHash waits
    // for cs_main.
    std::vector<std::pair<uint32_t, size_t> > ScoresLocked(const uint256* phashBlock, int nMinProtocol,
                                                            bool fOnlyActive) EXCLUSIVE_LOCKS_REQUIRED(cs);
    void QueueProbe(const CProbeRequest& request);
    void RunProbe(const CProbeRequest& request) LOCKS_EXCLUDED(cs);

    void ProcessAnnouncement(CNode* pfrom, CDataStream& vRecv) LOCKS_EXCLUDED(cs);
    void ProcessPing(CNode* pfrom, CDataStream& vRecv) LOCKS_EXCLUDED(cs);
    void ProcessVote(CNode* pfrom, CDataStream& vRecv) LOCKS_EXCLUDED(cs);
    void ProcessListRequest(CNode* pfrom, CDataStream& vRecv) LOCKS_EXCLUDED(cs);
};

// The node's list; start-up installs it as mnodeman and as the masternode
// extension handler.
extern CMasternodeMan mnodemanMain;

// Held by a reader that walks the whole list at leisure (the window's
// network table takes it only by a try), so such walks never overlap.
extern RecursiveMutex cs_masternodes;

// mncache.dat in the network's data directory: the text "MasternodeCache"
// (with its length byte), the network magic, the list, and the double
// SHA-256 of all that. Written to mncache.dat.new, committed, then renamed
// over the file, so a crash mid-write leaves the old file whole.
class CMasternodeDB
{
public:
    enum ReadResult {
        Ok = 0,
        FileError = 1, // missing or unreadable
        HashReadError = 2,
        IncorrectHash = 3,
        IncorrectMagicMessage = 4,
        IncorrectMagicNumber = 5, // another network's file
        IncorrectFormat = 6,
    };

    // The file of the active network's data directory.
    CMasternodeDB();
    // Another path (tests and benchmarks).
    explicit CMasternodeDB(const boost::filesystem::path& pathIn);

    // False (logged) when the file cannot be written; the old file then stays.
    bool Write(const CMasternodeMan& mnodemanToSave) const;
    // Fills the list from the file, then runs its CheckAndRemove. Codes 4 and 5
    // leave the list untouched; 6 empties it.
    ReadResult Read(CMasternodeMan& mnodemanToLoad) const;

    const boost::filesystem::path& Path() const { return pathMN; }

private:
    boost::filesystem::path pathMN;
    std::string strMagicMessage;
};

// The shutdown step: verifies the file on disk, then writes the node's list
// over it, unless the file is another network's or of an unknown kind (codes
// 4 and 5), which is left as it is. A damaged file (codes 2 and 3) is moved
// aside to mncache.dat.bad first.
void DumpMasternodes();

#endif // TAVRIN_MASTERNODELIST_H
