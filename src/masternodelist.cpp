/*
 * Keeps the in-memory list of masternodes, answers look-ups, counts and score rankings over it,
 * and handles the four peer messages that fill, refresh, vote in or request it. A "fwee"
 * announcement passes field, signature and collateral tests before it adds or refreshes a record,
 * and then queues a probe that runs later without the list's lock; a "fweep" ping keeps the
 * record's last-seen time fresh. The list, the books of requests and the counter share the lock
 * cs, while the probe queue has a mutex of its own. Handlers gather what they have to send under
 * cs and push it after letting go. The cache part saves the list with a trailing hash and tests
 * the file from the outside in when loading.
 */
#include "masternodelist.h"

#include "addrdb.h"
#include "addrman.h"
#include "blockindex.h"
#include "chainparams.h"
#include "chainstate.h"
#include "fogweave.h"
#include "hash.h"
#include "localmasternode.h"
#include "main.h"
#include "merkletx.h"
#include "random.h"
#include "refusallog.h"
#include "timedata.h"
#include "txadmission.h"
#include "util.h"

#include <boost/filesystem/operations.hpp>
#include <boost/thread/locks.hpp>

#include <cinttypes>
#include <cstring>
#include <limits>

// Held for the whole handling of one masternode message, so messages from different peers never
// interleave between the separate steps that take cs. It is taken before cs and cs_main.
RecursiveMutex cs_process_message;
CMasternodeMan mnodemanMain;
RecursiveMutex cs_masternodes;

namespace {

// The default way to probe an address. SetConnector can put another connector in its place and
// returns to this one when given null.
class CNetMasternodeConnector final : public CMasternodeConnector
{
public:
    bool Probe(const CAddress& addr) override { return CheckNode(addr); }
};

CNetMasternodeConnector netMasternodeConnector;

// Compares outpoints only, so a difference in script or sequence number does not keep an input
// from being excluded.
bool IsExcluded(const std::vector<CTxIn>& vecToExclude, const COutPoint& outpoint)
{
    for (const CTxIn& vin : vecToExclude)
        if (vin.prevout == outpoint)
            return true;
    return false;
}

// Whether a transaction spending vin could enter the memory pool, into
// fAcceptableRet; false (nothing tested) while another thread holds cs_main,
// which is only try-locked.
bool TestCollateral(const CTxIn& vin, bool& fAcceptableRet)
{
    const CTransaction txTest = CollateralTestTransaction(vin);
    // Only a try-lock, so message handling does not wait here behind a thread that is busy with
    // the chain. False means "not tested", which the caller must keep apart from fAcceptableRet
    // being false.
    TRY_LOCK(cs_main, lockMain);
    if (!lockMain)
        return false;
    AssertLockHeld(cs_main);
    fAcceptableRet = AcceptableInputs(mempool, txTest, false, nullptr, false, false);
    return true;
}

// The reply to a list request for one record.
CMasternodeAnnouncement ListReply(const CMasternode& mn, int nCount, int nCurrent)
{
    CMasternodeAnnouncement mnb;
    mnb.vin = mn.vin;
    mnb.addr = mn.addr;
    mnb.vchSig = mn.vchSig;
    mnb.sigTime = mn.sigTime;
    mnb.pubkey = mn.pubkey;
    mnb.pubkey2 = mn.pubkey2;
    // A list size or 0, so never -1. ProcessAnnouncement reads -1 as a fresh announcement, which
    // may refresh a listed record and be relayed; any other value marks a list reply.
    mnb.count = nCount;
    mnb.current = nCurrent;
    // Lets the receiver start its record at the time this node last saw the masternode instead of
    // at the time of the reply.
    mnb.lastUpdated = mn.lastSeen;
    mnb.protocolVersion = mn.protocolVersion;
    mnb.rewardAddress = mn.rewardAddress;
    mnb.rewardPercentage = mn.rewardPercentage;
    return mnb;
}

// Whether a list reply of the record would verify at its receiver; a record
// loaded from the cache file is checked once.
bool FieldsMatchSignature(CMasternode& mn)
{
    // The signature test is costly and a whole-list reply asks this for each record it would
    // serve, so the verdict is stored in the record. Code that changes a signed field has to set
    // signedFields again, or a stale verdict is used.
    if (mn.signedFields == CMasternode::SignedFields::UNCHECKED) {
        std::string strError;
        // Count and current are 0 here because SignedText leaves them out; their values cannot
        // change the verdict.
        const bool fMatch =
            fogWeaveSigner.VerifyMessage(mn.pubkey, mn.vchSig, ListReply(mn, 0, 0).SignedText(), strError);
        mn.signedFields = fMatch ? CMasternode::SignedFields::MATCH : CMasternode::SignedFields::CHANGED;
    }
    return mn.signedFields == CMasternode::SignedFields::MATCH;
}

} // namespace

CMasternodeConnector& NetMasternodeConnector()
{
    return netMasternodeConnector;
}

// Builds the exact bytes the cold wallet's signature covers. The parts are joined without
// separators, so their order and number format are part of the protocol: any change makes existing
// signatures fail. vin, count, current and lastUpdated are not covered, which is why ListReply may
// set the last three freely and why ProcessAnnouncement ties vin to pubkey in a separate test.
std::string CMasternodeAnnouncement::SignedText() const
{
    return addr.ToString() + strprintf("%" PRId64, sigTime) + std::string(pubkey.begin(), pubkey.end()) +
           std::string(pubkey2.begin(), pubkey2.end()) + strprintf("%d", protocolVersion) + rewardAddress.ToString() +
           strprintf("%d", rewardPercentage);
}

// The stop flag is one digit right after the time: sigTime 1500 with fStop set gives the address
// followed by "15001", without it "15000". Signer and verifier must build the same text.
std::string MasternodePingText(const CService& addr, int64_t sigTime, bool fStop)
{
    return addr.ToString() + strprintf("%" PRId64, sigTime) + (fStop ? "1" : "0");
}

// The signed text contains the input as CTxIn::ToString prints it, so a change to that format
// would invalidate vote signatures.
std::string MasternodeVoteText(const CTxIn& vin, int nVote)
{
    return vin.ToString() + strprintf("%d", nVote);
}

// Keeps the low 32 bits of the score and ignores the rest: low 64 bits of 0x0000000500000003 give
// the key 3. Scores that differ only in higher bits therefore tie.
uint32_t MasternodeScoreKey(const uint256& score)
{
    return (uint32_t)(score.GetLow64() & 0xFFFFFFFFULL);
}

// ---------------------------------------------------------------------------
// The list
// ---------------------------------------------------------------------------

CMasternodeMan::CMasternodeMan() : nFwqCount(0), pconnector(&netMasternodeConnector) {}

// The caller must hold cs. The pointer points into the vector, so it is valid only until the lock
// is released or a record is added or erased; code that works without the lock in between has to
// look the record up again, as RunProbe does.
CMasternode* CMasternodeMan::FindLocked(const COutPoint& outpoint)
{
    for (CMasternode& mn : vecMasternodes)
        if (mn.vin.prevout == outpoint)
            return &mn;
    return nullptr;
}

// FindOldestNotInVec prefers the smallest lastPaid, so a later time here moves the masternode back
// in that choice.
bool CMasternodeMan::UpdateLastPaid(const CTxIn& vin, int64_t nTime)
{
    LOCK(cs);
    CMasternode* pmn = FindLocked(vin.prevout);
    if (pmn == nullptr)
        return false;
    pmn->lastPaid = nTime;
    return true;
}

// Copies the masternode key and the flag in one locked step, so both belong to the same state of
// the record. The outputs are left as they were when the input is not listed.
bool CMasternodeMan::FindMixingSigner(const CTxIn& vin, CPubKey& pubKeyRet, bool& fAllowFreeTxRet)
{
    LOCK(cs);
    const CMasternode* pmn = FindLocked(vin.prevout);
    if (pmn == nullptr)
        return false;
    pubKeyRet = pmn->pubkey2;
    fAllowFreeTxRet = pmn->allowFreeTx;
    return true;
}

// Takes back the permission that CountFwq gives. An input that is not listed is ignored.
void CMasternodeMan::ClearAllowFreeTx(const CTxIn& vin)
{
    LOCK(cs);
    CMasternode* pmn = FindLocked(vin.prevout);
    if (pmn != nullptr)
        pmn->allowFreeTx = false;
}

// A masternode is too recent until the counter has moved on by a fifth of the enabled masternodes
// since its own last count. With 50 enabled and a last count of 100 the bound is 110: true at
// counter 109, false at 110. A last count of 0 means it was never counted and gives false. For an
// input that is not listed the result is false too, and the optional outputs are not written.
bool CMasternodeMan::IsFwqTooRecent(const CTxIn& vin, int64_t* pnLastFwqRet, int64_t* pnFwqCountRet,
                                    int* pnListSizeRet)
{
    LOCK(cs);
    const CMasternode* pmn = FindLocked(vin.prevout);
    if (pmn == nullptr)
        return false;
    const int64_t nLastFwq = pmn->nLastFwq;
    if (pnLastFwqRet)
        *pnLastFwqRet = nLastFwq;
    if (pnFwqCountRet)
        *pnFwqCountRet = nFwqCount;
    if (pnListSizeRet)
        *pnListSizeRet = (int)vecMasternodes.size();
    // Wide: both counts may come from mncache.dat.
    return nLastFwq != 0 && (__int128)nLastFwq + CountLocked(MIN_MASTERNODE_PROTOCOL_VERSION) / 5 > nFwqCount;
}

// Advances the shared counter and stamps the record with the new value, which IsFwqTooRecent later
// compares with the counter. An input that is not listed leaves the counter alone.
bool CMasternodeMan::CountFwq(const CTxIn& vin)
{
    LOCK(cs);
    CMasternode* pmn = FindLocked(vin.prevout);
    if (pmn == nullptr)
        return false;
    // A count read from mncache.dat may stand at the end of the range.
    if (nFwqCount < std::numeric_limits<int64_t>::max())
        nFwqCount++;
    pmn->nLastFwq = nFwqCount;
    pmn->allowFreeTx = true;
    return true;
}

int64_t CMasternodeMan::FwqCount() const
{
    LOCK(cs);
    return nFwqCount;
}

// Works on the copy that the other overload returns, so no pointer into the list outlives the
// lock. The three outputs are written only when there is a winner.
bool CMasternodeMan::GetCurrentMasterNode(int nMod, int64_t nBlockHeight, int nMinProtocol,
                                          CPubKey& pubkeyCollateralRet, CScript& rewardScriptRet,
                                          int& nRewardPercentageRet)
{
    const std::optional<CMasternode> winner = GetCurrentMasterNode(nMod, nBlockHeight, nMinProtocol);
    if (!winner)
        return false;
    pubkeyCollateralRet = winner->pubkey;
    rewardScriptRet = winner->rewardAddress;
    nRewardPercentageRet = winner->rewardPercentage;
    return true;
}

// Refuses a second record for the same outpoint and leaves the first one untouched. Adding may
// move the whole vector in memory, which invalidates pointers that FindLocked returned earlier.
bool CMasternodeMan::Add(const CMasternode& mn)
{
    LOCK(cs);
    if (FindLocked(mn.vin.prevout) != nullptr)
        return false;
    LogPrint("masternode", "CMasternodeMan: Adding new masternode %s - %i now\n", mn.addr.ToString().c_str(),
             (int)vecMasternodes.size() + 1);
    vecMasternodes.push_back(mn);
    return true;
}

// Returns a copy that does not follow later changes to the list. Its state is the one the last
// Check left; FindChecked brings it up to date first.
std::optional<CMasternode> CMasternodeMan::Find(const CTxIn& vin) const
{
    LOCK(cs);
    for (const CMasternode& mn : vecMasternodes)
        if (mn.vin.prevout == vin.prevout)
            return mn;
    return std::nullopt;
}

// Returns the first record with this key. Add keeps outpoints apart but not masternode keys, so
// two records may share one.
std::optional<CMasternode> CMasternodeMan::Find(const CPubKey& pubKeyMasternode) const
{
    LOCK(cs);
    for (const CMasternode& mn : vecMasternodes)
        if (mn.pubkey2 == pubKeyMasternode)
            return mn;
    return std::nullopt;
}

// Runs Check before copying, so the state in the copy is current as of this call.
std::optional<CMasternode> CMasternodeMan::FindChecked(const CTxIn& vin)
{
    LOCK(cs);
    CMasternode* pmn = FindLocked(vin.prevout);
    if (pmn == nullptr)
        return std::nullopt;
    pmn->Check();
    return *pmn;
}

bool CMasternodeMan::RefreshLastSeen(const CTxIn& vin, int64_t nTime)
{
    LOCK(cs);
    CMasternode* pmn = FindLocked(vin.prevout);
    if (pmn == nullptr)
        return false;
    pmn->UpdateLastSeen(nTime);
    return true;
}

void CMasternodeMan::Remove(const CTxIn& vin)
{
    LOCK(cs);
    for (std::vector<CMasternode>::iterator it = vecMasternodes.begin(); it != vecMasternodes.end(); ++it) {
        // Compares the whole input, not just the outpoint as FindLocked does, so the caller has to
        // pass the input as it is listed.
        if (it->vin == vin) {
            LogPrint("masternode", "CMasternodeMan: Removing Masternode %s - %i now\n", it->addr.ToString().c_str(),
                     (int)vecMasternodes.size() - 1);
            vecMasternodes.erase(it);
            // The erase has made the iterator invalid, so the loop must not go on.
            return;
        }
    }
}

// Also forgets whom this node asked and who asked it, so requests may start afresh; a zero
// nLastListRequest lets AskForListWhenStale ask without waiting. Queued probes stay in their
// queue, but RunProbe changes nothing for a record that is gone.
void CMasternodeMan::Clear()
{
    LOCK(cs);
    vecMasternodes.clear();
    mapAskedUsForList.clear();
    mapWeAskedForList.clear();
    mapWeAskedForEntry.clear();
    mapEntryRequestWindows.clear();
    nLastListRequest = 0;
    nFwqCount = 0;
}

void CMasternodeMan::Check()
{
    LOCK(cs);
    for (CMasternode& mn : vecMasternodes)
        mn.Check();
}

void CMasternodeMan::CheckAndRemove()
{
    LOCK(cs);
    // States have to be brought up to date first, since the removal below decides by nState.
    for (CMasternode& mn : vecMasternodes)
        mn.Check();

    std::vector<CMasternode>::iterator it = vecMasternodes.begin();
    while (it != vecMasternodes.end()) {
        // A record goes when its last-seen time marked it for removal, when its collateral was
        // spent, or when its protocol is below the minimum in force now, even if it was accepted
        // under a lower one.
        if (it->nState == MASTERNODE_REMOVE || it->nState == MASTERNODE_VIN_SPENT ||
            it->protocolVersion < nMasternodeMinProtocol) {
            LogPrint("masternode", "CMasternodeMan: Removing inactive masternode %s - %i now\n",
                     it->addr.ToString().c_str(), (int)vecMasternodes.size() - 1);
            // erase returns the element after the removed one, so the iterator is advanced in the
            // other branch only; advancing here too would skip a record.
            it = vecMasternodes.erase(it);
        } else {
            ++it;
        }
    }

    const int64_t nNow = GetTime();
    // Both maps hold the time until which a request counts as recent, not the time it was made.
    // Dropping passed times changes no answer, because a missing entry is treated like an expired
    // one; it just keeps the maps small.
    for (std::map<CNetAddr, int64_t>* pmap : {&mapAskedUsForList, &mapWeAskedForList})
        for (std::map<CNetAddr, int64_t>::iterator itMap = pmap->begin(); itMap != pmap->end();)
            itMap = itMap->second < nNow ? pmap->erase(itMap) : std::next(itMap);
    for (std::map<COutPoint, int64_t>::iterator itEntry = mapWeAskedForEntry.begin();
         itEntry != mapWeAskedForEntry.end();)
        itEntry = itEntry->second < nNow ? mapWeAskedForEntry.erase(itEntry) : std::next(itEntry);
    // A window of 60 seconds or more would be restarted by TakeEntryRequest at its next use, so
    // nothing is lost by removing it.
    for (std::map<CNetAddr, CRequestWindow>::iterator itWindow = mapEntryRequestWindows.begin();
         itWindow != mapEntryRequestWindows.end();)
        itWindow = nNow - itWindow->second.nStart >= 60 ? mapEntryRequestWindows.erase(itWindow) : std::next(itWindow);
}

// -1 stands for the lowest protocol version a masternode may have.
int CMasternodeMan::CountEnabled(int protocolVersion)
{
    return CountMasternodesAboveProtocol(protocolVersion == -1 ? MIN_MASTERNODE_PROTOCOL_VERSION : protocolVersion);
}

int CMasternodeMan::CountMasternodesAboveProtocol(int protocolVersion)
{
    LOCK(cs);
    return CountLocked(protocolVersion);
}

// The caller must hold cs. Each record is checked as it is counted, so counting can change states;
// callers that loop over the list afterwards under the same lock rely on this.
int CMasternodeMan::CountLocked(int protocolVersion)
{
    int nCount = 0;
    for (CMasternode& mn : vecMasternodes) {
        mn.Check();
        if (mn.protocolVersion >= protocolVersion && mn.IsEnabled())
            nCount++;
    }
    return nCount;
}

int CMasternodeMan::size() const
{
    LOCK(cs);
    return (int)vecMasternodes.size();
}

// A checked copy of the list, which the caller can walk without holding cs.
std::vector<CMasternode> CMasternodeMan::Snapshot()
{
    LOCK(cs);
    for (CMasternode& mn : vecMasternodes)
        mn.Check();
    return vecMasternodes;
}

std::optional<CMasternode> CMasternodeMan::FindRandom() const
{
    LOCK(cs);
    // An empty list has to be handled first: there is no index to draw. The draw is over all
    // records, enabled or not.
    if (vecMasternodes.empty())
        return std::nullopt;
    return vecMasternodes[GetRandInt((int)vecMasternodes.size())];
}

std::optional<CMasternode> CMasternodeMan::FindRandomNotInVec(const std::vector<CTxIn>& vecToExclude,
                                                               int protocolVersion)
{
    LOCK(cs);
    if (protocolVersion == -1)
        protocolVersion = MIN_MASTERNODE_PROTOCOL_VERSION;
    const int nCountEnabled = CountLocked(protocolVersion);
    // Counts the candidates to draw from: with 10 enabled records, 3 of them excluded, nLeft is 7
    // and the draw gives a position from 0 to 6.
    const int nLeft = nCountEnabled - (int)vecToExclude.size();
    LogPrintf("CMasternodeMan::FindRandomNotInVec - nCountEnabled - vecToExclude.size() %d\n", nLeft);
    if (nLeft < 1)
        return std::nullopt;
    const int nRand = GetRandInt(nLeft);
    LogPrintf("CMasternodeMan::FindRandomNotInVec - rand %d\n", nRand);
    int nPosition = 0;
    // Walks the candidates in list order until the drawn position is reached; skipped records do
    // not advance it. States are current here because CountLocked has just checked them under the
    // same lock.
    for (const CMasternode& mn : vecMasternodes) {
        if (mn.protocolVersion < protocolVersion || !mn.IsEnabled() || IsExcluded(vecToExclude, mn.vin.prevout))
            continue;
        if (nPosition == nRand)
            return mn;
        nPosition++;
    }
    return std::nullopt;
}

// Among enabled records whose collateral is at least nMinimumAge blocks old, picks the one with
// the smallest lastPaid. The age only filters; it does not rank.
std::optional<CMasternode> CMasternodeMan::FindOldestNotInVec(const std::vector<CTxIn>& vecToExclude,
                                                               int nMinimumAge)
{
    LOCK(cs);
    const CMasternode* pOldest = nullptr;
    for (CMasternode& mn : vecMasternodes) {
        mn.Check();
        if (!mn.IsEnabled())
            continue;
        // Wide: the cached age and its height may come from mncache.dat.
        int64_t nAge = 0;
        // Without a chain tip the age stays 0, so any positive minimum age rules out all records.
        if (pindexBest != nullptr) {
            // The age is looked up once and stored with the height it was taken at; 0 means it is
            // not stored yet. Later calls add the blocks since then: age 100 stored at height 5000
            // is 300 at height 5200.
            if (mn.inputAge == 0) {
                mn.inputAge = GetInputAge(mn.vin);
                mn.inputAgeHeight = pindexBest->nHeight;
            }
            nAge = (int64_t)mn.inputAge + ((int64_t)pindexBest->nHeight - mn.inputAgeHeight);
        }
        if (nAge < nMinimumAge)
            continue;
        if (IsExcluded(vecToExclude, mn.vin.prevout))
            continue;
        // The first candidate is taken as it is, and a later one replaces it only with a strictly
        // smaller lastPaid, so ties go to the earlier record in the list.
        if (pOldest == nullptr) {
            pOldest = &mn;
            continue;
        }
        // Paid longer ago, compared without subtracting from now.
        if (mn.lastPaid < pOldest->lastPaid)
            pOldest = &mn;
    }
    if (pOldest == nullptr)
        return std::nullopt;
    return *pOldest;
}

// Pairs each eligible record's score key with its index in vecMasternodes and sorts by key. The
// indexes mean something only while the caller goes on holding cs and the list keeps its order, so
// callers must resolve them before letting go.
std::vector<std::pair<uint32_t, size_t> > CMasternodeMan::ScoresLocked(const uint256* phashBlock, int nMinProtocol,
                                                                        bool fOnlyActive)
{
    std::vector<std::pair<uint32_t, size_t> > vScores;
    vScores.reserve(vecMasternodes.size());
    for (size_t i = 0; i < vecMasternodes.size(); i++) {
        CMasternode& mn = vecMasternodes[i];
        if (mn.protocolVersion < nMinProtocol)
            continue;
        // Without fOnlyActive, records are neither checked nor filtered by state, so disabled
        // masternodes take ranks as well.
        if (fOnlyActive) {
            mn.Check();
            if (!mn.IsEnabled())
                continue;
        }
        vScores.push_back(std::make_pair(phashBlock ? MasternodeScoreKey(mn.CalculateScore(*phashBlock)) : 0u, i));
    }
    SortByScoreKey(vScores);
    return vScores;
}

// Gives the enabled masternode with the highest score key for the block at this height. The block
// hash is fetched before cs is taken, so the list is not locked during the chain look-up.
std::optional<CMasternode> CMasternodeMan::GetCurrentMasterNode(int nMod, int64_t nBlockHeight, int nMinProtocol)
{
    (void)nMod;
    uint256 hashBlock;
    // Without the block every score is 0, and 0 never wins.
    if (!GetBlockHash(hashBlock, (int)nBlockHeight))
        return std::nullopt;
    LOCK(cs);
    uint32_t nBestKey = 0;
    const CMasternode* pWinner = nullptr;
    for (CMasternode& mn : vecMasternodes) {
        mn.Check();
        if (mn.protocolVersion < nMinProtocol || !mn.IsEnabled())
            continue;
        const uint32_t nKey = MasternodeScoreKey(mn.CalculateScore(hashBlock));
        // The strict comparison keeps the earlier record on a tie: keys 7, 9, 9 pick the second
        // record. Since the best key starts at 0, a record with key 0 cannot win.
        if (nKey > nBestKey) {
            nBestKey = nKey;
            pWinner = &mn;
        }
    }
    if (pWinner == nullptr)
        return std::nullopt;
    return *pWinner;
}

// Ranks start at 1. The result is -1 when the block is unknown, when the input is not listed, or
// when the record was left out by the protocol or state filter.
int CMasternodeMan::GetMasternodeRank(const CTxIn& vin, int64_t nBlockHeight, int nMinProtocol, bool fOnlyActive)
{
    uint256 hashBlock;
    if (!GetBlockHash(hashBlock, (int)nBlockHeight))
        return -1;
    LOCK(cs);
    const std::vector<std::pair<uint32_t, size_t> > vScores = ScoresLocked(&hashBlock, nMinProtocol, fOnlyActive);
    for (size_t i = 0; i < vScores.size(); i++)
        if (vecMasternodes[vScores[i].second].vin == vin)
            return (int)i + 1;
    return -1;
}

// Covers enabled records only and hands out copies together with their ranks, counted from 1. An
// unknown block gives an empty result.
std::vector<std::pair<int, CMasternode> > CMasternodeMan::GetMasternodeRanks(int64_t nBlockHeight, int nMinProtocol)
{
    std::vector<std::pair<int, CMasternode> > vRanks;
    uint256 hashBlock;
    if (!GetBlockHash(hashBlock, (int)nBlockHeight))
        return vRanks;
    LOCK(cs);
    const std::vector<std::pair<uint32_t, size_t> > vScores = ScoresLocked(&hashBlock, nMinProtocol, true);
    for (size_t i = 0; i < vScores.size(); i++)
        vRanks.push_back(std::make_pair((int)i + 1, vecMasternodes[vScores[i].second]));
    return vRanks;
}

std::optional<CMasternode> CMasternodeMan::GetMasternodeByRank(int nRank, int64_t nBlockHeight, int nMinProtocol,
                                                                bool fOnlyActive)
{
    uint256 hashBlock;
    const bool fHaveBlock = GetBlockHash(hashBlock, (int)nBlockHeight);
    LOCK(cs);
    // Without the block every score is 0: list order.
    const std::vector<std::pair<uint32_t, size_t> > vScores =
        ScoresLocked(fHaveBlock ? &hashBlock : nullptr, nMinProtocol, fOnlyActive);
    // Ranks below 1 are refused before the cast and the subtraction, which would otherwise index
    // outside the vector. Rank 3 of 5 reads vScores[2].
    if (nRank < 1 || (size_t)nRank > vScores.size())
        return std::nullopt;
    return vecMasternodes[vScores[nRank - 1].second];
}

void CMasternodeMan::ProcessMasternodeConnections(const std::optional<CService>& addrJoined)
{
    // Without an address nothing is closed; an empty value does not mean "close all".
    if (!addrJoined)
        return;
    LOCK(cs_vNodes);
    for (CNode* pnode : vNodes) {
        // The cast compares address and port and leaves out the other fields of the peer's
        // address. Peers already marked are passed over, so each closing is logged once.
        if (pnode->fMasternodeLink && (CService)pnode->addrPeer != *addrJoined && !pnode->fDisconnectPending) {
            LogPrintf("Closing masternode connection %s \n", pnode->addrPeer.ToString().c_str());
            // The socket thread closes the socket as it retires the peer.
            pnode->fDisconnectPending = true;
        }
    }
}

std::string CMasternodeMan::ToString() const
{
    LOCK(cs);
    return strprintf("masternodes: %d, peers who asked us for masternode list: %d, peers we asked for masternode list: "
                     "%d, entries in Masternode list we asked for: %d, nFwqCount: %d",
                     (int)vecMasternodes.size(), (int)mapAskedUsForList.size(), (int)mapWeAskedForList.size(),
                     (int)mapWeAskedForEntry.size(), (int)nFwqCount);
}

size_t CMasternodeMan::CountAskedForEntries() const
{
    LOCK(cs);
    return mapWeAskedForEntry.size();
}

// ---------------------------------------------------------------------------
// Requests and relays
// ---------------------------------------------------------------------------

bool CMasternodeMan::TakeEntryRequest(const CNetAddr& peer, const COutPoint& outpoint)
{
    // The caller must hold cs. Two limits apply in turn: one request per outpoint until its stored
    // time has passed, whichever peer caused it, and then a number of requests per peer and
    // minute. Only a request that passes both is recorded, and the caller is expected to send it.
    const int64_t nNow = GetTime();
    std::map<COutPoint, int64_t>::const_iterator it = mapWeAskedForEntry.find(outpoint);
    if (it != mapWeAskedForEntry.end() && it->second > nNow)
        return false;

    CRequestWindow& window = mapEntryRequestWindows[peer];
    // A fixed window, not a sliding one: the count starts again at the first request 60 seconds or
    // more after the window began.
    if (nNow - window.nStart >= 60) {
        window.nStart = nNow;
        window.nCount = 0;
    }
    if (window.nCount >= MAX_ENTRY_REQUESTS_PER_PEER_MINUTE) {
        LogPrint("masternode", "CMasternodeMan: %s caused too many missing-entry requests this minute; not asking for %s\n",
                 peer.ToString().c_str(), outpoint.ToString().c_str());
        return false;
    }
    window.nCount++;

    // Stores when the outpoint may be asked for again, not when it was asked for.
    mapWeAskedForEntry[outpoint] = nNow + MASTERNODE_PING_SECONDS;
    if (mapWeAskedForEntry.size() > MAX_ASKED_FOR_ENTRIES) {
        // Drop the oldest tenth at once, so the trimming costs little per
        // request.
        std::vector<std::pair<int64_t, COutPoint> > vByTime;
        vByTime.reserve(mapWeAskedForEntry.size());
        for (const std::pair<const COutPoint, int64_t>& entry : mapWeAskedForEntry)
            vByTime.push_back(std::make_pair(entry.second, entry.first));
        // Cuts the map to nine tenths of its limit: with a limit of 1000, the 1001st entry makes
        // nDrop 1001 - 900 = 101. The next trimming is then about a tenth of the limit away.
        const size_t nDrop = mapWeAskedForEntry.size() - MAX_ASKED_FOR_ENTRIES * 9 / 10;
        // Only puts the nDrop smallest times in front, in no particular order, which is enough for
        // deleting them and cheaper than a full sort.
        std::nth_element(vByTime.begin(), vByTime.begin() + nDrop, vByTime.end());
        for (size_t i = 0; i < nDrop; i++)
            mapWeAskedForEntry.erase(vByTime[i].second);
    }
    if (mapEntryRequestWindows.size() > MAX_ASKED_FOR_ENTRIES) {
        // Drops finished windows only. Removing one that still runs would give its peer a fresh
        // count before the minute is over.
        for (std::map<CNetAddr, CRequestWindow>::iterator itWindow = mapEntryRequestWindows.begin();
             itWindow != mapEntryRequestWindows.end();)
            itWindow = nNow - itWindow->second.nStart >= 60 ? mapEntryRequestWindows.erase(itWindow)
                                                            : std::next(itWindow);
    }
    return true;
}

void CMasternodeMan::AskForMN(CNode* pnode, const CTxIn& vin)
{
    {
        // cs covers just the bookkeeping and is free again before anything is sent to the peer.
        LOCK(cs);
        if (!TakeEntryRequest(pnode->addrPeer, vin.prevout))
            return;
    }
    LogPrintf("CMasternodeMan::AskForMN - Asking node for missing entry, vin: %s\n", vin.ToString().c_str());
    pnode->PushCommand("fweg", vin);
}

// Asks one peer for the whole list, which an empty input stands for in ProcessListRequest. The
// pause between requests to one peer matters because a receiver running this code counts an early
// repeat as misbehaviour.
void CMasternodeMan::FwegUpdate(CNode* pnode)
{
    {
        LOCK(cs);
        std::map<CNetAddr, int64_t>::const_iterator it = mapWeAskedForList.find(pnode->addrPeer);
        if (it != mapWeAskedForList.end() && it->second > GetTime()) {
            LogPrintf("fweg - we already asked %s for the list; skipping...\n", pnode->addrPeer.ToString().c_str());
            return;
        }
        // Booked before the request goes out, so a second caller sees it even while the first is
        // still sending.
        mapWeAskedForList[pnode->addrPeer] = GetTime() + MASTERNODE_LIST_REQUEST_SECONDS;
    }
    pnode->PushCommand("fweg", CTxIn());
}

bool CMasternodeMan::AskForListWhenStale()
{
    const int64_t nNow = GetTime();
    {
        LOCK(cs);
        // Zero means no list was requested yet, and then the list is asked for even if enabled
        // records are present, for example from the cache file. Later calls need both the retry
        // pause to have passed and no enabled record left.
        if (nLastListRequest != 0) {
            if (nNow - nLastListRequest < MASTERNODE_LIST_RETRY_SECONDS)
                return false;
            for (const CMasternode& mn : vecMasternodes)
                if (mn.IsEnabled())
                    return false;
        }
    }

    // Outbound peers only: this node chose them, and a peer that connected
    // to it may be anyone.
    const std::vector<CNode*> vPeers = HoldPeers();
    // The peers are held so that none is destroyed while this runs; each way out from here has to
    // release them, hence the catch block that releases and rethrows.
    CNode* pchosen = nullptr;
    for (CNode* pnode : vPeers) {
        if (pnode->fIncoming || pnode->fMasternodeLink || pnode->fSingleShot || !pnode->fHandshakeDone ||
            pnode->fDisconnectPending || pnode->nPeerVersion < MIN_MASTERNODE_PROTOCOL_VERSION)
            continue;
        LOCK(cs);
        std::map<CNetAddr, int64_t>::const_iterator it = mapWeAskedForList.find(pnode->addrPeer);
        // Takes the first peer whose last request has expired, since FwegUpdate would skip any
        // other. If there is none, nLastListRequest stays as it is and the next call can try again
        // at once.
        if (it == mapWeAskedForList.end() || it->second <= nNow) {
            pchosen = pnode;
            nLastListRequest = nNow;
            break;
        }
    }
    try {
        if (pchosen != nullptr) {
            LogPrint("masternode", "CMasternodeMan: the list is stale; asking %s for it\n",
                     pchosen->addrPeer.ToString().c_str());
            FwegUpdate(pchosen);
        }
    } catch (...) {
        ReleasePeers(vPeers);
        throw;
    }
    ReleasePeers(vPeers);
    return pchosen != nullptr;
}

void CMasternodeMan::RelayMasternodeEntry(const CTxIn& vin, const CService& addr,
                                          const std::vector<unsigned char>& vchSig, int64_t sigTime,
                                          const CPubKey& pubkey, const CPubKey& pubkey2, int count, int current,
                                          int64_t lastUpdated, int protocolVersion, const CScript& rewardAddress,
                                          int rewardPercentage)
{
    CMasternodeAnnouncement mnb;
    mnb.vin = vin;
    mnb.addr = addr;
    mnb.vchSig = vchSig;
    mnb.sigTime = sigTime;
    mnb.pubkey = pubkey;
    mnb.pubkey2 = pubkey2;
    mnb.count = count;
    mnb.current = current;
    mnb.lastUpdated = lastUpdated;
    mnb.protocolVersion = protocolVersion;
    mnb.rewardAddress = rewardAddress;
    mnb.rewardPercentage = rewardPercentage;
    RelayMasternodeEntry(mnb);
}

void CMasternodeMan::RelayMasternodeEntry(const CMasternodeAnnouncement& mnb)
{
    PushToAllPeers("fwee", mnb);
}

void CMasternodeMan::RelayMasternodeEntryPing(const CTxIn& vin, const std::vector<unsigned char>& vchSig,
                                              int64_t sigTime, bool fStop)
{
    PushToAllPeers("fweep", vin, vchSig, sigTime, fStop);
}

// ---------------------------------------------------------------------------
// Probes
// ---------------------------------------------------------------------------

void CMasternodeMan::SetConnector(CMasternodeConnector* pconnectorIn)
{
    // Only the pointer is kept, so a connector passed in must live as long as probes may use it.
    // Null restores the default.
    pconnector = pconnectorIn ? pconnectorIn : &netMasternodeConnector;
}

void CMasternodeMan::QueueProbe(const CProbeRequest& request)
{
    {
        boost::unique_lock<boost::mutex> lock(mutexProbes);
        for (CProbeRequest& queued : vProbes) {
            // One waiting probe per outpoint: a newer request replaces the older one and keeps its
            // place in the queue. The older address would be useless anyway, as RunProbe ignores
            // the result once the record has moved.
            if (queued.outpoint == request.outpoint) {
                queued = request;
                return;
            }
        }
        // A full queue drops the new request, not a waiting one. The record then keeps the
        // fReachable value it has, and an announcement that waited for this probe is not relayed.
        if (vProbes.size() >= MAX_PENDING_PROBES) {
            LogPrintf("CMasternodeMan: too many probes waiting; %s is not probed\n", request.addr.ToString().c_str());
            return;
        }
        vProbes.push_back(request);
    }
    // Sent after the mutex is released, so the woken thread does not block on it at once. A
    // replaced request needs no signal because its entry was already waiting.
    condProbes.notify_one();
}

size_t CMasternodeMan::PendingProbes() const
{
    boost::unique_lock<boost::mutex> lock(mutexProbes);
    return vProbes.size();
}

// Runs the waiting probes in the caller's thread until the queue is empty, including those queued
// meanwhile, and returns how many ran.
size_t CMasternodeMan::RunPendingProbes()
{
    size_t nRun = 0;
    while (true) {
        CProbeRequest request;
        {
            // The mutex covers only taking the request out; it is free during the probe, so
            // QueueProbe does not wait for a slow connection.
            boost::unique_lock<boost::mutex> lock(mutexProbes);
            if (vProbes.empty())
                return nRun;
            request = vProbes.front();
            vProbes.pop_front();
        }
        RunProbe(request);
        nRun++;
    }
}

void CMasternodeMan::ThreadProbeMasternodes()
{
    while (true) {
        CProbeRequest request;
        {
            boost::unique_lock<boost::mutex> lock(mutexProbes);
            // Tested in a loop because a wait may wake without a signal and another thread may
            // have emptied the queue first. The endless outer loop ends through the exception that
            // a thread interruption raises in wait.
            while (vProbes.empty())
                condProbes.wait(lock); // an interruption point
            request = vProbes.front();
            vProbes.pop_front();
        }
        RunProbe(request);
    }
}

void CMasternodeMan::RunProbe(const CProbeRequest& request)
{
    // Neither cs nor the queue's mutex is held here, because connecting can take long. The list
    // may change meanwhile, so the record is looked up again below.
    const bool fReachable = pconnector.load()->Probe(CAddress(request.addr, NODE_NETWORK));
    bool fRelay = false;
    {
        LOCK(cs);
        CMasternode* pmn = FindLocked(request.outpoint);
        // A record gone, or announced at another address since, is not this
        // probe's any more.
        if (pmn == nullptr || pmn->addr != request.addr)
            return;
        pmn->fReachable = fReachable;
        // Set for a refreshed record, whose announcement was held back until now. It is passed on
        // only if the record is enabled after a new check.
        if (request.fRelay) {
            pmn->Check();
            fRelay = pmn->IsEnabled();
        }
    }
    // The address book and the relay are used after cs is released. The peer that sent the
    // announcement is given as the source of the address.
    if (fReachable)
        addrman.Add(CAddress(request.addr, NODE_NETWORK), request.source, MASTERNODE_ADDRESS_PENALTY);
    if (fRelay)
        RelayMasternodeEntry(request.mnb);
}

// ---------------------------------------------------------------------------
// The peer messages
// ---------------------------------------------------------------------------

void CMasternodeMan::ProcessMessage(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv)
{
    // Other commands return before vRecv is touched, so their data stays unread for whoever
    // handles them.
    if (strCommand != "fwee" && strCommand != "fweep" && strCommand != "mvote" && strCommand != "fweg")
        return;
    // Messages that arrive before the chain is synced are dropped, not kept for later.
    if (!fogWeavePoolMain.IsBlockchainSynced())
        return;
    LOCK(cs_process_message);
    if (strCommand == "fwee")
        ProcessAnnouncement(pfrom, vRecv);
    else if (strCommand == "fweep")
        ProcessPing(pfrom, vRecv);
    else if (strCommand == "mvote")
        ProcessVote(pfrom, vRecv);
    else
        ProcessListRequest(pfrom, vRecv);
}

// Runs the cheap field tests first, then the signature, then either refreshes a listed record or
// goes on to the collateral tests for a new one. A message that cannot be read throws before
// anything has changed. cs is released before cs_main is wanted.
void CMasternodeMan::ProcessAnnouncement(CNode* pfrom, CDataStream& vRecv)
{
    CMasternodeAnnouncement mnb;
    vRecv >> mnb;

    // There is no limit into the past, unlike for pings: a list reply carries the signature the
    // masternode was announced with, which may be old.
    if (mnb.sigTime > GetAdjustedTime() + MASTERNODE_SIGNATURE_WINDOW) {
        if (LogRefusalAllowed("fwee future", pfrom->addrPeer))
            LogPrintf("fwee - Signature rejected, too far into the future %s\n", mnb.vin.ToString().c_str());
        return;
    }
    // Affects only the relay at the end; a masternode at a private or local address is still
    // listed here.
    const bool fLocal = mnb.addr.IsRFC1918() || mnb.addr.IsLocal();
    const std::string strMessage = mnb.SignedText();
    // The cast turns negative values into very large ones, -1 into 4294967295, so one comparison
    // refuses both ends of the range.
    if ((unsigned int)mnb.rewardPercentage > 100) {
        if (LogRefusalAllowed("fwee percentage", pfrom->addrPeer))
            LogPrintf("fwee - reward percentage out of range %d\n", mnb.rewardPercentage);
        return;
    }
    if (mnb.protocolVersion < MIN_MASTERNODE_PROTOCOL_VERSION) {
        if (LogRefusalAllowed("fwee protocol", pfrom->addrPeer))
            LogPrintf("fwee - ignoring outdated masternode %s protocol version %d\n", mnb.vin.ToString().c_str(),
                      mnb.protocolVersion);
        return;
    }
    if (!mnb.vin.scriptSig.empty()) {
        if (LogRefusalAllowed("fwee script", pfrom->addrPeer))
            LogPrintf("fwee - Ignore Not Empty ScriptSig %s\n", mnb.vin.ToString().c_str());
        return;
    }
    std::string strError;
    // Comes before the list is touched, so the code below can rely on the signed fields having
    // been signed with pubkey's private key. It says nothing yet about who owns vin.
    if (!fogWeaveSigner.VerifyMessage(mnb.pubkey, mnb.vchSig, strMessage, strError)) {
        LogPrintf("fwee - Got bad masternode address signature\n");
        Misbehaving(pfrom->GetId(), 100);
        return;
    }

    // This node's own masternode, announced by its cold wallet before it knows
    // its input, is taken as new.
    const CActiveMasternode::State local = activeMasternode.GetState();
    // An empty local vin means this node does not know its collateral yet. The flag bypasses the
    // branch for listed records, which returns early, so that EnableHotColdMasterNode below is
    // reached even if the record is already listed; Add then refuses the duplicate.
    const bool fOwnFromColdWallet = fMasterNode && local.vin == CTxIn() && mnb.pubkey2 == local.pubKeyMasternode;
    {
        LOCK(cs);
        CMasternode* pmn = FindLocked(mnb.vin.prevout);
        if (pmn != nullptr && !fOwnFromColdWallet) {
            // A reply to a list request never changes a listed record, and
            // only a newer signature refreshes one: a replayed announcement
            // keeps no dead masternode alive.
            if (mnb.count != -1 || !(pmn->pubkey == mnb.pubkey))
                return;
            // Pings move lastSeen as well, so an announcement that follows soon after a ping is
            // passed over too.
            if (MasternodeTimeDiff(GetAdjustedTime(), pmn->lastSeen) < MASTERNODE_MIN_ANNOUNCE_SECONDS)
                return;
            if (pmn->sigTime >= mnb.sigTime)
                return;
            pmn->lastSeen = GetAdjustedTime();
            LogPrintf("fwee - Got updated entry for %s\n", mnb.addr.ToString().c_str());
            // All signed fields change together with the signature. List replies are rebuilt from
            // the record, so leaving one old value in place would make them fail at the receiver.
            pmn->pubkey2 = mnb.pubkey2;
            pmn->sigTime = mnb.sigTime;
            pmn->vchSig = mnb.vchSig;
            pmn->protocolVersion = mnb.protocolVersion;
            pmn->addr = mnb.addr;
            pmn->rewardAddress = mnb.rewardAddress;
            pmn->rewardPercentage = mnb.rewardPercentage;
            pmn->signedFields = CMasternode::SignedFields::MATCH;

            CProbeRequest probe;
            probe.outpoint = mnb.vin.prevout;
            probe.addr = mnb.addr;
            probe.source = pfrom->addrPeer;
            probe.fRelay = true;
            probe.mnb = mnb;
            // Takes the queue's mutex while cs is held. The probe code must therefore not take cs
            // while holding that mutex, and RunProbe takes it only after the queue is released.
            QueueProbe(probe);
            return;
        }
    }

    // The announcement's signature does not cover vin, so this is the test that ties the
    // collateral to the key that signed.
    if (!fogWeaveSigner.IsVinAssociatedWithPubkey(mnb.vin, mnb.pubkey)) {
        LogPrintf("fwee - Got mismatched pubkey and vin\n");
        Misbehaving(pfrom->GetId(), 100);
        return;
    }
    LogPrint("masternode", "fwee - Got NEW masternode entry %s\n", mnb.addr.ToString().c_str());

    bool fAcceptable;
    // cs_main was busy: the announcement is dropped without a penalty and without a record, so a
    // later copy is treated as new again.
    if (!TestCollateral(mnb.vin, fAcceptable))
        return;
    if (!fAcceptable) {
        if (LogRefusalAllowed("fwee collateral", pfrom->addrPeer))
            LogPrintf("fwee - Rejected masternode entry %s\n", mnb.addr.ToString().c_str());
        return;
    }
    LogPrint("masternode", "fwee - Accepted masternode entry %i %i\n", mnb.count, mnb.current);

    // The collateral's age (as GetInputAge counts it) and the time of the
    // block of its sixth confirmation, from one look-up; -1: that block is
    // not known.
    int nAge = 0;
    int64_t nConfTime = -1;
    {
        LOCK(cs_main);
        CTransaction txCollateral;
        uint256 hashBlock;
        if (GetTransaction(mnb.vin.prevout.hash, txCollateral, hashBlock) && pindexBest != nullptr) {
            std::map<uint256, CBlockIndex*>::const_iterator mi = mapBlockIndex.find(hashBlock);
            if (mi != mapBlockIndex.end() && mi->second != nullptr) {
                // Counts the blocks on top of the collateral's block: included at height 1000 with
                // the tip at 1006 gives 6.
                nAge = pindexBest->nHeight - mi->second->nHeight;
                // The including block is itself the first confirmation, hence the - 1: with 6
                // confirmations required, a collateral at height 1000 has its sixth at 1005.
                const int nConfHeight = mi->second->nHeight + MASTERNODE_MIN_CONFIRMATIONS - 1;
                const CBlockIndex* pindexConf = nConfHeight <= nBestHeight ? FindBlockByHeight(nConfHeight) : nullptr;
                if (pindexConf != nullptr)
                    nConfTime = pindexConf->GetBlockTime();
            }
        }
    }
    // nAge is still 0 when the transaction or its block was not found, so that case ends here too.
    if (nAge < MASTERNODE_MIN_CONFIRMATIONS) {
        LogPrintf("fwee - Input must have least %d confirmations\n", MASTERNODE_MIN_CONFIRMATIONS);
        Misbehaving(pfrom->GetId(), 20);
        return;
    }
    // Not signed before the collateral's sixth confirmation.
    if (nConfTime >= 0 && nConfTime > mnb.sigTime) {
        if (LogRefusalAllowed("fwee sigtime", pfrom->addrPeer))
            LogPrintf("fwee - Bad sigTime %" PRId64 " for masternode %20s %105s (%i conf block is at %" PRId64 ")\n",
                      mnb.sigTime, mnb.addr.ToString().c_str(), mnb.vin.ToString().c_str(),
                      MASTERNODE_MIN_CONFIRMATIONS, nConfTime);
        return;
    }

    // A pay-to-script-hash reward is not paid: listed cleared, and not relayed,
    // since the cleared fields no longer match the signature.
    CScript rewardAddress = mnb.rewardAddress;
    int rewardPercentage = mnb.rewardPercentage;
    const bool fRewardCleared = rewardAddress.IsPayToScriptHash();
    if (fRewardCleared) {
        rewardAddress = CScript();
        rewardPercentage = 0;
    }

    CMasternode mn(mnb.addr, mnb.vin, mnb.pubkey, mnb.vchSig, mnb.sigTime, mnb.pubkey2, mnb.protocolVersion,
                   rewardAddress, rewardPercentage);
    const int64_t nNow = GetAdjustedTime();
    // A time from the sender is used only if it is positive and not in the future: with nNow 1000,
    // 900 is kept, while 0 and 1200 both become 1000. A record from a list reply thus starts at
    // its real last sighting.
    mn.UpdateLastSeen(mnb.lastUpdated > 0 && mnb.lastUpdated <= nNow ? mnb.lastUpdated : nNow);
    // CHANGED makes FieldsMatchSignature keep the record out of list replies.
    mn.signedFields = fRewardCleared ? CMasternode::SignedFields::CHANGED : CMasternode::SignedFields::MATCH;
    // Unreachable until its probe answers.
    mn.fReachable = false;
    // cs was free since the look-up above, so Add tests for a duplicate itself; only a record it
    // really took gets a probe.
    if (Add(mn)) {
        CProbeRequest probe;
        probe.outpoint = mnb.vin.prevout;
        probe.addr = mnb.addr;
        probe.source = pfrom->addrPeer;
        QueueProbe(probe);
    }

    // The announcement carries this node's own masternode key, so the active masternode learns its
    // collateral and address from it, whether or not Add took the record.
    if (mnb.pubkey2 == local.pubKeyMasternode && mnb.protocolVersion == MIN_MASTERNODE_PROTOCOL_VERSION)
        activeMasternode.EnableHotColdMasterNode(mnb.vin, mnb.addr);

    // Only a fresh announcement (-1) is passed on. Relaying list replies as well would turn each
    // answered request into a flood across the network.
    if (mnb.count == -1 && !fLocal && !fRewardCleared)
        RelayMasternodeEntry(mnb);
}

void CMasternodeMan::ProcessPing(CNode* pfrom, CDataStream& vRecv)
{
    CTxIn vin;
    std::vector<unsigned char> vchSig;
    int64_t sigTime;
    bool fStop;
    vRecv >> vin >> vchSig >> sigTime >> fStop;

    // Together with the next test this accepts times later than now minus the window, up to and
    // including now plus the window. Pings need the lower bound because an old one proves nothing
    // about the masternode being alive.
    if (sigTime > GetAdjustedTime() + MASTERNODE_SIGNATURE_WINDOW) {
        if (LogRefusalAllowed("fweep future", pfrom->addrPeer))
            LogPrintf("fweep - Signature rejected, too far into the future %s\n", vin.ToString().c_str());
        return;
    }
    if (sigTime <= GetAdjustedTime() - MASTERNODE_SIGNATURE_WINDOW) {
        if (LogRefusalAllowed("fweep past", pfrom->addrPeer))
            LogPrintf("fweep - Signature rejected, too far into the past %s - %" PRId64 " %" PRId64 " \n",
                      vin.ToString().c_str(), sigTime, GetAdjustedTime());
        return;
    }

    bool fRelay = false;
    bool fAsk = false;
    {
        LOCK(cs);
        CMasternode* pmn = FindLocked(vin.prevout);
        // A record with an outdated protocol is treated like a missing one, so its entry is asked
        // for below.
        if (pmn != nullptr && pmn->protocolVersion >= MIN_MASTERNODE_PROTOCOL_VERSION) {
            // Only a strictly newer ping counts. Copies of one ping arriving from several peers
            // stop here, before the costly signature test.
            if (pmn->lastPingTime >= sigTime)
                return;
            std::string strError;
            // The text uses the address in the record, not one from the message, so a ping signed
            // for another address fails.
            if (!fogWeaveSigner.VerifyMessage(pmn->pubkey2, vchSig, MasternodePingText(pmn->addr, sigTime, fStop),
                                              strError)) {
                if (LogRefusalAllowed("fweep signature", pfrom->addrPeer))
                    LogPrintf("fweep - Got bad masternode address signature %s \n", vin.ToString().c_str());
                return;
            }
            // Stored before the rate test, so a valid ping that comes too early still makes its
            // later copies stop at the first comparison.
            pmn->lastPingTime = sigTime;
            LogPrint("masternode", "fweep - ping of %s signed at %" PRId64 "\n", vin.ToString().c_str(), sigTime);
            // A ping changes lastSeen and is relayed only when this much time has passed since the
            // record was last seen; that holds for a stop ping as well.
            if (MasternodeTimeDiff(GetAdjustedTime(), pmn->lastSeen) < MASTERNODE_PING_SECONDS)
                return;
            if (fStop) {
                // The next Check marks it for removal.
                pmn->lastSeen = 0;
                fRelay = true;
            } else {
                pmn->lastSeen = GetAdjustedTime();
                pmn->Check();
                fRelay = pmn->IsEnabled();
            }
        } else {
            LogPrint("masternode", "fweep - Couldn't find masternode entry %s\n", vin.ToString().c_str());
            // Goes through the same request limits as AskForMN. Here cs is already held, so only
            // the booking is done now and the request is sent after the block.
            fAsk = TakeEntryRequest(pfrom->addrPeer, vin.prevout);
        }
    }
    if (fRelay)
        RelayMasternodeEntryPing(vin, vchSig, sigTime, fStop);
    if (fAsk) {
        LogPrintf("fweep - Asking source node for missing entry %s\n", vin.ToString().c_str());
        pfrom->PushCommand("fweg", vin);
    }
}

void CMasternodeMan::ProcessVote(CNode* pfrom, CDataStream& vRecv)
{
    CTxIn vin;
    std::vector<unsigned char> vchSig;
    int32_t nVote;
    vRecv >> vin >> vchSig >> nVote;
    {
        LOCK(cs);
        CMasternode* pmn = FindLocked(vin.prevout);
        if (pmn == nullptr)
            return;
        // Tested before the signature to save work. It also ends the relay: a vote that comes back
        // from other peers finds lastVoteTime just set and goes no further.
        if (MasternodeTimeDiff(GetAdjustedTime(), pmn->lastVoteTime) < MASTERNODE_VOTE_SECONDS)
            return;
        std::string strError;
        if (!fogWeaveSigner.VerifyMessage(pmn->pubkey2, vchSig, MasternodeVoteText(vin, nVote), strError)) {
            if (LogRefusalAllowed("mvote signature", pfrom->addrPeer))
                LogPrintf("mvote - Got bad Masternode address signature %s \n", vin.ToString().c_str());
            return;
        }
        // The last accepted vote replaces the earlier one; votes are not added up here.
        pmn->nVote = nVote;
        pmn->lastVoteTime = GetAdjustedTime();
    }
    PushToAllPeers("mvote", vin, vchSig, nVote);
}

void CMasternodeMan::ProcessListRequest(CNode* pfrom, CDataStream& vRecv)
{
    CTxIn vin;
    vRecv >> vin;
    // An empty input asks for the whole list, any other for that one record.
    const bool fWholeList = vin == CTxIn();

    // Only whole-list requests are limited, and only on the main network for peers outside the
    // private address ranges.
    if (fWholeList && !pfrom->addrPeer.IsRFC1918() && Params().GetNetwork() == CChainParams::MAIN) {
        bool fAskedBefore;
        {
            LOCK(cs);
            std::map<CNetAddr, int64_t>::const_iterator it = mapAskedUsForList.find(pfrom->addrPeer);
            fAskedBefore = it != mapAskedUsForList.end() && it->second > GetTime();
            // A repeat does not extend the waiting time, so it always counts from the last request
            // that was answered.
            if (!fAskedBefore)
                mapAskedUsForList[pfrom->addrPeer] = GetTime() + MASTERNODE_LIST_REQUEST_SECONDS;
        }
        if (fAskedBefore) {
            // Three early repeats add up to 102, more than the 100 that one bad announcement
            // signature costs.
            Misbehaving(pfrom->GetId(), 34);
            LogPrintf("fweg - peer already asked me for the list\n");
            return;
        }
    }

    std::vector<CMasternodeAnnouncement> vReply;
    bool fSingleSent = false;
    int nConsidered = 0;
    {
        LOCK(cs);
        // The size of the full list, skipped records included: with 10 records of which 2 are not
        // served, replies say count 10 while current runs from 0 to 7.
        const int nCount = (int)vecMasternodes.size();
        for (CMasternode& mn : vecMasternodes) {
            // Served only while enabled, so a masternode that stopped pinging
            // is not handed out between clean-ups.
            mn.Check();
            // Order matters for cost: the signature test comes last and runs only for records that
            // could be sent. Sending one that fails it would earn this node a penalty of 100 at a
            // receiver that runs the same checks.
            if (mn.addr.IsRFC1918() || !mn.IsEnabled() || !FieldsMatchSignature(mn))
                continue;
            LogPrint("masternode", "fweg - Sending masternode entry - %s \n", mn.addr.ToString().c_str());
            if (fWholeList) {
                vReply.push_back(ListReply(mn, nCount, nConsidered));
            } else if (mn.vin == vin) {
                vReply.push_back(ListReply(mn, nCount, nConsidered));
                fSingleSent = true;
                break;
            }
            nConsidered++;
        }
    }
    // Sent from copies after cs is released, so a long list does not keep the lock while it is
    // pushed out.
    for (const CMasternodeAnnouncement& mnb : vReply)
        pfrom->PushCommand("fwee", mnb);
    // Single entries may be asked for without limit, so their lines are paced
    // as refusals are.
    if (!LogRefusalAllowed("fweg answer", pfrom->addrPeer))
        return;
    if (fSingleSent)
        LogPrintf("fweg - Sent 1 masternode entries to %s\n", pfrom->addrPeer.ToString().c_str());
    else
        LogPrintf("fweg - Sent %d masternode entries to %s\n", nConsidered, pfrom->addrPeer.ToString().c_str());
}

// ---------------------------------------------------------------------------
// The cache file
// ---------------------------------------------------------------------------

namespace {

const char* const MASTERNODE_CACHE_FILE = "mncache.dat";
// The stream version the file is written with.
const int MASTERNODE_CACHE_VERSION = 1000001;

} // namespace

CMasternodeDB::CMasternodeDB() : CMasternodeDB(GetDataDir() / MASTERNODE_CACHE_FILE) {}

CMasternodeDB::CMasternodeDB(const boost::filesystem::path& pathIn)
    : pathMN(pathIn), strMagicMessage("MasternodeCache")
{
}

// File layout: magic text, the network's message start bytes, the list, and a hash over everything
// before it. Read depends on this order.
bool CMasternodeDB::Write(const CMasternodeMan& mnodemanToSave) const
{
    const int64_t nStart = GetTimeMillis();
    CDataStream ssMasternodes(SER_DISK, MASTERNODE_CACHE_VERSION);
    ssMasternodes << strMagicMessage;
    ssMasternodes.write((const char*)Params().MessageStart(), sizeof(CChainParams::MessageStartChars));
    ssMasternodes << mnodemanToSave;
    const uint256 hash = Hash(ssMasternodes.begin(), ssMasternodes.end());
    ssMasternodes << hash;

    // Written beside the real file and then renamed over it, so a failure while writing leaves the
    // previous cache in place.
    const boost::filesystem::path pathNew = pathMN.string() + ".new";
    std::string strError;
    switch (WriteFileOver(pathNew, pathMN, ssMasternodes, strError)) {
    case NetFileResult::OK:
        break;
    case NetFileResult::OPEN_FAILED:
        return ReportError("%s : Failed to open file %s", "Write", pathNew.string().c_str());
    case NetFileResult::RENAME_FAILED:
        return ReportError("%s : Serialize or I/O error - %s", "Write", "rename failed");
    default:
        return ReportError("%s : Serialize or I/O error - %s", "Write", strError.c_str());
    }
    LogPrintf("Written info to mncache.dat  %dms\n", (int)(GetTimeMillis() - nStart));
    LogPrintf("  %s\n", mnodemanToSave.ToString().c_str());
    return true;
}

// Tests the hash first, then the magic text, then the network bytes, and fills the given list only
// when all three match. Each failure has its own result, because DumpMasternodes decides by it
// whether the file may be overwritten.
CMasternodeDB::ReadResult CMasternodeDB::Read(CMasternodeMan& mnodemanToLoad) const
{
    const int64_t nStart = GetTimeMillis();
    FILE* file = fopen(pathMN.string().c_str(), "rb");
    CAutoFile filein(file, SER_DISK, MASTERNODE_CACHE_VERSION);
    if (filein.IsNull()) {
        ReportError("%s : Failed to open file %s", "Read", pathMN.string().c_str());
        return FileError;
    }

    boost::system::error_code ec;
    const uintmax_t nFileSize = boost::filesystem::file_size(pathMN, ec);
    // The last 32 bytes are the hash: a file of 1032 bytes has 1000 bytes of data. If the size is
    // unknown or not above 32, nothing counts as data, and a file shorter than the hash ends as
    // HashReadError.
    const size_t nDataSize = !ec && nFileSize > sizeof(uint256) ? (size_t)(nFileSize - sizeof(uint256)) : 0;
    std::vector<unsigned char> vchData(nDataSize);
    uint256 hashIn;
    try {
        if (nDataSize > 0)
            filein.read((char*)vchData.data(), nDataSize);
        filein >> hashIn;
    } catch (const std::exception& e) {
        ReportError("%s : Deserialize or I/O error - %s", "Read", e.what());
        return HashReadError;
    }
    filein.fclose();

    if (Hash(vchData.begin(), vchData.end()) != hashIn) {
        ReportError("%s : Checksum mismatch, data corrupted", "Read");
        return IncorrectHash;
    }

    CDataStream ssMasternodes(vchData, SER_DISK, MASTERNODE_CACHE_VERSION);
    try {
        std::string strMagicMessageTmp;
        ssMasternodes >> strMagicMessageTmp;
        if (strMagicMessageTmp != strMagicMessage) {
            ReportError("%s : Invalid masternode cache magic message", "Read");
            return IncorrectMagicMessage;
        }
        unsigned char pchMsgTmp[4];
        ssMasternodes.read((char*)pchMsgTmp, sizeof(pchMsgTmp));
        if (memcmp(pchMsgTmp, Params().MessageStart(), sizeof(pchMsgTmp)) != 0) {
            ReportError("%s : Invalid network magic number", "Read");
            return IncorrectMagicNumber;
        }
        ssMasternodes >> mnodemanToLoad;
    } catch (const std::exception& e) {
        // Reading may stop halfway; clearing makes sure the caller does not get part of a list.
        mnodemanToLoad.Clear();
        ReportError("%s : Deserialize or I/O error - %s", "Read", e.what());
        return IncorrectFormat;
    }

    // Time has passed since the file was written, so records that have expired meanwhile are
    // dropped before the list is used.
    mnodemanToLoad.CheckAndRemove();
    LogPrintf("Loaded info from mncache.dat  %dms\n", (int)(GetTimeMillis() - nStart));
    LogPrintf("  %s\n", mnodemanToLoad.ToString().c_str());
    return Ok;
}

// Reads the existing file into a throwaway list just to learn whether it may be replaced. A
// missing file, a good one and one with an unreadable list are overwritten, a damaged one is moved
// aside first, and one with a foreign header is left alone.
void DumpMasternodes()
{
    const int64_t nStart = GetTimeMillis();
    CMasternodeDB mndb;
    CMasternodeMan tempMnodeman;

    LogPrintf("Verifying mncache.dat format...\n");
    const CMasternodeDB::ReadResult readResult = mndb.Read(tempMnodeman);
    switch (readResult) {
    case CMasternodeDB::Ok:
        break;
    case CMasternodeDB::FileError:
        LogPrintf("Missing masternode list file - mncache.dat, will try to recreate\n");
        break;
    case CMasternodeDB::IncorrectFormat:
        LogPrintf("Error reading mncache.dat: ");
        LogPrintf("magic is ok but data has invalid format, will try to recreate\n");
        break;
    case CMasternodeDB::HashReadError:
    case CMasternodeDB::IncorrectHash: {
        // A damaged file of ours: kept aside for the user, and the list saved.
        const boost::filesystem::path pathBad = mndb.Path().string() + ".bad";
        LogPrintf("Error reading mncache.dat: ");
        LogPrintf("file is damaged; moving it to %s and writing a new one\n", pathBad.string().c_str());
        // If the damaged file cannot be moved, the list is not saved, since writing would destroy
        // the copy meant for the user.
        if (!RenameOver(mndb.Path(), pathBad)) {
            LogPrintf("Could not move %s aside; it stays as it is\n", mndb.Path().string().c_str());
            return;
        }
        break;
    }
    // Reached for a wrong magic text or wrong network bytes. The hash matched, so the file is
    // intact but not a cache for this network, and it must not be overwritten.
    default:
        LogPrintf("Error reading mncache.dat: ");
        LogPrintf("file format is unknown or invalid, please fix it manually\n");
        return;
    }

    LogPrintf("Writting info to mncache.dat...\n");
    mndb.Write(mnodemanMain);
    LogPrintf("Masternode dump finished  %dms\n", (int)(GetTimeMillis() - nStart));
}
