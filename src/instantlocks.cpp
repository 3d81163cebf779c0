#include "instantlocks.h"

#include "chainstate.h"
#include "fogweave.h"
#include "hash.h"
#include "localmasternode.h"
#include "masternode.h"
#include "masternodelist.h"
#include "merkletx.h"
#include "net.h"
#include "protocol.h"
#include "sporkstate.h"
#include "txadmission.h"
#include "txmempool.h"
#include "util.h"
#include "utiltime.h"
#include "wallet.h"

#include <algorithm>
#include <cinttypes>
#include <optional>
#include <vector>

CInstantLocks instantLocksMain;
CWaitingVotes waitingLockVotes;

namespace {

// Ranks are taken among enabled masternodes of the masternode protocol.
int VoterRank(const CTxIn& vin, int64_t nBlockHeight)
{
    return mnodemanMain.GetMasternodeRank(vin, nBlockHeight, MIN_MASTERNODE_PROTOCOL_VERSION, true);
}

// Enters the request's inputs that no lock holds yet under its hash.
void LockFreeInputs(const CTransaction& tx, const uint256& hash) EXCLUSIVE_LOCKS_REQUIRED(cs_txlocks)
{
    for (const CTxIn& txin : tx.vin)
        mapLockedInputs.insert(std::make_pair(txin.prevout, hash));
}

bool IsLockableOutput(const CScript& script)
{
    return script.IsNormalPaymentScript() || (!script.empty() && script[0] == OP_RETURN);
}

// Whether a wallet is loaded and holds the transaction (and has announced
// its change).
bool WalletUpdated(const uint256& hash)
{
    CWallet* pwallet = pwalletMain;
    return pwallet != nullptr && pwallet->UpdatedTransaction(hash);
}

} // namespace

bool CConsensusVote::Sign()
{
    const std::string strMessage = GetVoteText();
    CKey key;
    CPubKey pubkey;
    if (!activeMasternode.GetMasternodeKey(key, pubkey)) {
        LogPrintf("CConsensusVote::Sign() - ERROR: Invalid masternodeprivkey: '%s'\n", "Invalid private key.");
        return false;
    }
    std::string strError;
    if (!fogWeaveSigner.SignMessage(strMessage, strError, vchSig, key)) {
        LogPrintf("CConsensusVote::Sign() - Sign message failed");
        return false;
    }
    if (!fogWeaveSigner.VerifyMessage(pubkey, vchSig, strMessage, strError)) {
        LogPrintf("CConsensusVote::Sign() - Verify message failed");
        return false;
    }
    return true;
}

bool CConsensusVote::SignatureValid() const
{
    const std::string strMessage = GetVoteText();
    const std::optional<CMasternode> pmn = mnodemanMain.Find(vin);
    if (!pmn) {
        LogPrintf("Rapidseal::CConsensusVote::SignatureValid() - Unknown Masternode\n");
        return false;
    }
    std::string strError;
    if (!fogWeaveSigner.VerifyMessage(pmn->pubkey2, vchSig, strMessage, strError)) {
        // Any peer can send votes signed by anyone.
        LogPrint("rapidseal", "Rapidseal::CConsensusVote::SignatureValid() - Verify message failed\n");
        return false;
    }
    return true;
}

bool CTransactionLock::SignaturesValid() const
{
    for (const CConsensusVote& vote : vecVotes) {
        const int nRank = VoterRank(vote.vin, vote.nBlockHeight);
        if (nRank == -1) {
            LogPrintf("CTransactionLock::SignaturesValid() - Unknown Masternode\n");
            return false;
        }
        if (nRank > INSTANT_LOCK_VOTERS) {
            LogPrintf("CTransactionLock::SignaturesValid() - Masternode not in the top %d\n", INSTANT_LOCK_VOTERS);
            return false;
        }
        if (!vote.SignatureValid()) {
            LogPrintf("CTransactionLock::SignaturesValid() - Signature not valid\n");
            return false;
        }
    }
    return true;
}

bool IsRSTXValid(const CTransaction& tx)
{
    if (tx.vout.empty() || tx.nLockTime != 0)
        return false;

    // Wide sums: the request comes from a peer and its values may be anything.
    __int128 nValueOut = 0;
    for (const CTxOut& txout : tx.vout)
        nValueOut += txout.nValue;
    __int128 nValueIn = 0;
    const bool fMissingTx = !SumKnownInputs(tx, nValueIn);

    if (nValueOut > (__int128)GetSporkValue(SPORK_5_MAX_VALUE) * COIN) {
        LogPrint("rapidseal", "IsRSTXValid - Transaction value too high - %s\n", tx.ToString().c_str());
        return false;
    }
    if (fMissingTx) {
        LogPrint("rapidseal", "IsRSTXValid - Unknown inputs in RS transaction - %s\n", tx.ToString().c_str());
        return true;
    }
    if (nValueIn - nValueOut >= INSTANT_LOCK_MIN_FEE)
        return true;
    LogPrint("rapidseal", "IsRSTXValid - did not include enough fees in transaction %" PRId64 "\n%s\n",
             (int64_t)(nValueOut - nValueIn), tx.ToString().c_str());
    return false;
}

bool CheckForConflictingLocks(const CTransaction& tx)
{
    const uint256 hash = tx.GetHash();
    for (const CTxIn& txin : tx.vin) {
        std::map<COutPoint, uint256>::const_iterator it = mapLockedInputs.find(txin.prevout);
        if (it == mapLockedInputs.end() || it->second == hash)
            continue;
        const uint256 hashOther = it->second;
        LogPrintf("Rapidseal::CheckForConflictingLocks - found two complete conflicting locks - removing both. %s %s",
                  hash.ToString().c_str(), hashOther.ToString().c_str());
        const int64_t nNow = GetTime();
        for (const uint256& hashLock : {hash, hashOther}) {
            std::map<uint256, CTransactionLock>::iterator itLock = mapTxLocks.find(hashLock);
            if (itLock != mapTxLocks.end())
                itLock->second.nExpiration = nNow;
        }
        return true;
    }
    return false;
}

void CleanTransactionLocksList()
{
    if (GetChainHeight() < 0)
        return;

    const int64_t nNow = GetTime();
    LOCK(cs_txlocks);
    std::map<uint256, CTransactionLock>::iterator it = mapTxLocks.begin();
    while (it != mapTxLocks.end()) {
        if (it->second.nExpiration >= nNow) {
            ++it;
            continue;
        }
        const uint256 hash = it->second.txHash;
        LogPrintf("Removing old transaction lock %s\n", hash.ToString().c_str());
        std::map<uint256, CTransaction>::iterator itReq = mapTxLockReq.find(hash);
        if (itReq != mapTxLockReq.end()) {
            for (const CTxIn& txin : itReq->second.vin)
                mapLockedInputs.erase(txin.prevout);
            mapTxLockReq.erase(itReq);
            mapTxLockReqRejected.erase(hash);
        }
        voteOpenedLocks.Release(it->second);
        // The votes go with the record whatever became of the request: those
        // for a transaction this node never saw would otherwise stay for the
        // life of the process.
        for (const CConsensusVote& vote : it->second.vecVotes)
            mapTxLockVote.erase(vote.GetHash());
        // A lock whose request this node refused or never saw held its inputs
        // only through the completion: they go with it.
        for (std::map<COutPoint, uint256>::iterator itInput = mapLockedInputs.begin();
             itInput != mapLockedInputs.end();) {
            if (itInput->second == hash)
                itInput = mapLockedInputs.erase(itInput);
            else
                ++itInput;
        }
        it = mapTxLocks.erase(it);
    }

    mapTxLockReqRejected.EraseStampedBefore(nNow - INSTANT_LOCK_EXPIRY_SECONDS, [](const uint256& hash) {
        AssertLockHeld(cs_txlocks);
        return mapTxLocks.count(hash) == 0;
    });
    mapTxLockVoteRejected.EraseStampedBefore(nNow - REJECTED_LOCK_VOTE_SECONDS, [](const uint256&) { return true; });
    waitingLockVotes.ExpireBefore(nNow - REJECTED_LOCK_VOTE_SECONDS);
    // A voter whose allowance is whole again is as one never seen.
    for (std::map<uint256, int64_t>::iterator itVoter = mapUnknownVotes.begin(); itVoter != mapUnknownVotes.end();) {
        if (itVoter->second <= nNow)
            itVoter = mapUnknownVotes.erase(itVoter);
        else
            ++itVoter;
    }
    LogPrint("rapidseal",
             "CleanTransactionLocksList - %u locks, %u requests, %u refused requests, %u votes, %u refused votes, "
             "%u locked inputs, %u unseen-transaction voters, %u locks opened by votes, %u votes waiting for their "
             "masternode\n",
             (unsigned int)mapTxLocks.size(), (unsigned int)mapTxLockReq.size(),
             (unsigned int)mapTxLockReqRejected.size(), (unsigned int)mapTxLockVote.size(),
             (unsigned int)mapTxLockVoteRejected.size(), (unsigned int)mapLockedInputs.size(),
             (unsigned int)mapUnknownVotes.size(), (unsigned int)voteOpenedLocks.Total(),
             (unsigned int)waitingLockVotes.size());
}

void DoConsensusVote(const CTransaction& tx, int64_t nBlockHeight)
{
    if (!fMasterNode)
        return;
    if (nBlockHeight <= 0) {
        LogPrint("rapidseal", "Rapidseal::DoConsensusVote - No lock height for %s\n", tx.GetHash().ToString().c_str());
        return;
    }

    const CTxIn vinMasternode = activeMasternode.GetVin();
    const int nRank = VoterRank(vinMasternode, nBlockHeight);
    if (nRank == -1) {
        LogPrint("rapidseal", "Rapidseal::DoConsensusVote - Unknown Masternode\n");
        return;
    }
    if (nRank > INSTANT_LOCK_VOTERS) {
        LogPrint("rapidseal", "Rapidseal::DoConsensusVote - Masternode not in the top %d (%d)\n", INSTANT_LOCK_VOTERS,
                 nRank);
        return;
    }
    LogPrint("rapidseal", "Rapidseal::DoConsensusVote - In the top %d (%d)\n", INSTANT_LOCK_VOTERS, nRank);

    CConsensusVote vote;
    vote.vin = vinMasternode;
    vote.txHash = tx.GetHash();
    vote.nBlockHeight = (int)nBlockHeight;
    if (!vote.Sign()) {
        LogPrintf("Rapidseal::DoConsensusVote - Failed to sign consensus vote\n");
        return;
    }
    if (!vote.SignatureValid()) {
        LogPrintf("Rapidseal::DoConsensusVote - Signature invalid\n");
        return;
    }

    const uint256 hashVote = vote.GetHash();
    {
        LOCK(cs_txlocks);
        mapTxLockVote[hashVote] = vote;
        mapTxLockVoteRejected.erase(hashVote);
    }
    BroadcastInventory(CInv(INV_LOCK_VOTE, hashVote));
}

bool ProcessConsensusVote(CNode* pnode, const CConsensusVote& vote, VoteRefusal* pRefusal)
{
    VoteRefusal refusalDummy;
    VoteRefusal& refusal = pRefusal ? *pRefusal : refusalDummy;
    refusal = VoteRefusal::REFUSED;
    const uint256 hashVote = vote.GetHash();
    // Height 0 would be ranked at the best height and a negative one has no
    // block: no such vote can count.
    if (vote.nBlockHeight <= 0) {
        LogPrint("rapidseal", "Rapidseal::ProcessConsensusVote - No lock height (%d) - %s\n", vote.nBlockHeight,
                 hashVote.ToString().c_str());
        return false;
    }
    // Tested before the rank and the signature, which cost far more: a voter
    // whose allowance is spent gets no further record opened.
    {
        LOCK(cs_txlocks);
        if (!mapTxLocks.count(vote.txHash) && !mapTxLockReq.count(vote.txHash) &&
            !voteOpenedLocks.MayOpen(vote.vin.prevout)) {
            LogPrint("rapidseal",
                     "Rapidseal::ProcessConsensusVote - Too many locks opened by votes (%d of %s) - %s\n",
                     voteOpenedLocks.Count(vote.vin.prevout), vote.vin.prevout.ToString().c_str(),
                     hashVote.ToString().c_str());
            return false;
        }
    }

    const int nRank = VoterRank(vote.vin, vote.nBlockHeight);
    const std::optional<CMasternode> pmn = mnodemanMain.Find(vote.vin);
    if (pmn)
        LogPrint("rapidseal", "Rapidseal::ProcessConsensusVote - Masternode ADDR %s %d\n", pmn->addr.ToString().c_str(),
                 nRank);
    if (nRank == -1) {
        LogPrint("rapidseal", "Rapidseal::ProcessConsensusVote - Unknown Masternode\n");
        // Listed and enabled, the voter was not ranked for want of the
        // height's block: waiting would not change that.
        if (!pmn || !pmn->IsEnabled() || pmn->protocolVersion < MIN_MASTERNODE_PROTOCOL_VERSION)
            refusal = VoteRefusal::UNKNOWN_VOTER;
        if (pnode)
            mnodemanMain.AskForMN(pnode, vote.vin);
        return false;
    }
    if (nRank > INSTANT_LOCK_VOTERS) {
        LogPrint("rapidseal", "Rapidseal::ProcessConsensusVote - Masternode not in the top %d (%d) - %s\n",
                 INSTANT_LOCK_VOTERS, nRank, hashVote.ToString().c_str());
        return false;
    }
    if (!vote.SignatureValid()) {
        LogPrint("rapidseal", "Rapidseal::ProcessConsensusVote - Signature invalid\n");
        if (pnode)
            mnodemanMain.AskForMN(pnode, vote.vin);
        return false;
    }

    // A request refused before any vote came opened no record: the record the
    // vote opens takes its height, so the network's lock of it completes
    // here too.
    std::optional<CTransaction> txRefused;
    {
        LOCK(cs_txlocks);
        const CTransaction* ptxRefused = mapTxLockReqRejected.Find(vote.txHash);
        if (!mapTxLocks.count(vote.txHash) && ptxRefused != nullptr)
            txRefused = *ptxRefused;
    }
    const int64_t nRefusedHeight = txRefused ? GetLockHeight(*txRefused, false) : 0;

    bool fFirstCompletion = false;
    bool fCompletedRefused = false;
    {
        LOCK(cs_txlocks);
        std::map<uint256, CTransactionLock>::iterator it = mapTxLocks.find(vote.txHash);
        if (it == mapTxLocks.end()) {
            const bool fAdmitted = mapTxLockReq.count(vote.txHash) != 0;
            // Another vote of the voter may have opened one meanwhile.
            if (!fAdmitted && !voteOpenedLocks.MayOpen(vote.vin.prevout))
                return false;
            LogPrintf("Rapidseal::ProcessConsensusVote - New Transaction Lock %s !\n", vote.txHash.ToString().c_str());
            const int64_t nNow = GetTime();
            CTransactionLock lock;
            lock.nBlockHeight = (int)nRefusedHeight;
            lock.txHash = vote.txHash;
            lock.nExpiration = nNow + INSTANT_LOCK_EXPIRY_SECONDS;
            lock.nTimeout = nNow + INSTANT_LOCK_TIMEOUT_SECONDS;
            it = mapTxLocks.insert(std::make_pair(vote.txHash, lock)).first;
            if (!fAdmitted)
                voteOpenedLocks.Open(it->second, vote.vin.prevout);
        } else {
            LogPrint("rapidseal", "Rapidseal::ProcessConsensusVote - Transaction Lock Exists %s !\n",
                     vote.txHash.ToString().c_str());
        }
        CTransactionLock& lock = it->second;
        lock.AddSignature(vote);

        const int nSignatures = lock.CountSignatures();
        LogPrint("rapidseal", "Rapidseal::ProcessConsensusVote - Transaction Lock Votes %d - %s !\n", nSignatures,
                 hashVote.ToString().c_str());
        if (nSignatures >= INSTANT_LOCK_SIGNATURES) {
            LogPrint("rapidseal", "Rapidseal::ProcessConsensusVote - Transaction Lock Is Complete %s !\n",
                     lock.txHash.ToString().c_str());
            // The request this node refused is still the locked transaction:
            // its inputs are held as an accepted one's are.
            const CTransaction* ptxRefused = mapTxLockReqRejected.Find(vote.txHash);
            std::map<uint256, CTransaction>::iterator itReq = mapTxLockReq.find(vote.txHash);
            if (itReq == mapTxLockReq.end() && ptxRefused == nullptr)
                itReq = mapTxLockReq.insert(std::make_pair(vote.txHash, CTransaction())).first;
            const CTransaction tx = itReq != mapTxLockReq.end() ? itReq->second : *ptxRefused;
            if (!CheckForConflictingLocks(tx)) {
                LockFreeInputs(tx, vote.txHash);
                fFirstCompletion = !lock.fCompleteCounted;
                lock.fCompleteCounted = true;
                fCompletedRefused = ptxRefused != nullptr;
            }
        }
    }

    refusal = VoteRefusal::NONE;
    CWallet* pwallet = pwalletMain;
    if (pwallet != nullptr)
        pwallet->IncRequestCount(vote.txHash);
    if (fFirstCompletion && WalletUpdated(vote.txHash))
        nCompleteTXLocks++;
    if (fFirstCompletion && fCompletedRefused)
        LogPrint("rapidseal", "Rapidseal::ProcessConsensusVote - Lock of a refused request %s is complete\n",
                 vote.txHash.ToString().c_str());
    return true;
}

void CInstantLocks::ProcessMessage(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv)
{
    if (strCommand != "txlreq" && strCommand != "txlvote")
        return;
    if (fLiteMode || !IsSporkActive(SPORK_2_RAPIDSEAL) || !fogWeavePoolMain.IsBlockchainSynced())
        return;
    if (strCommand == "txlreq")
        ProcessLockRequest(pfrom, vRecv);
    else
        ProcessVote(pfrom, vRecv);
}

void CInstantLocks::ProcessLockRequest(CNode* pfrom, CDataStream& vRecv)
{
    CTransaction tx;
    vRecv >> tx;
    const uint256 hash = tx.GetHash();
    pfrom->AddInventoryKnown(CInv(INV_LOCK_REQUEST, hash));
    {
        LOCK(cs_txlocks);
        if (mapTxLockReq.count(hash) || mapTxLockReqRejected.count(hash))
            return;
    }
    if (!IsRSTXValid(tx))
        return;
    for (const CTxOut& txout : tx.vout) {
        if (!IsLockableOutput(txout.scriptPubKey)) {
            LogPrint("rapidseal", "ProcessMessageRapidseal::txlreq - Invalid Script %s\n", tx.ToString().c_str());
            return;
        }
    }

    // The pool logs its refusals as errors; a peer that sends refused
    // requests is never scored, so its refusals go under the category.
    bool fMissingInputs = false;
    bool fAccepted;
    std::string strAdmissionLog;
    {
        CLogCapture capture;
        LOCK(cs_main);
        fAccepted = AcceptToMemoryPool(mempool, tx, false, &fMissingInputs);
        strAdmissionLog = capture.Take();
    }
    if (fAccepted)
        CLogCapture::Emit(strAdmissionLog);
    else
        LogPrintCategory("rapidseal", strAdmissionLog);
    const std::string strPeer = pfrom->addrPeer.ToString();
    const std::string strSubVer = pfrom->GetSubVerClean();
    if (fAccepted) {
        const int64_t nBlockHeight = CreateNewLock(tx);
        BroadcastInventory(CInv(INV_LOCK_REQUEST, hash));
        DoConsensusVote(tx, nBlockHeight);
        {
            LOCK(cs_txlocks);
            mapTxLockReq.insert(std::make_pair(hash, tx));
        }
        LogPrintf("ProcessMessageRapidseal::txlreq - Transaction Lock Request: %s %s : accepted %s\n", strPeer.c_str(),
                  strSubVer.c_str(), hash.ToString().c_str());
        return;
    }

    // Any peer can send refused requests without end, so a refused one opens
    // no record; it gives its height to a record that votes opened.
    bool fVotedFor;
    {
        LOCK(cs_txlocks);
        fVotedFor = mapTxLocks.count(hash) != 0;
    }
    const int64_t nBlockHeight = fVotedFor ? GetLockHeight(tx, false) : 0;
    bool fExistingComplete = false;
    {
        LOCK(cs_txlocks);
        mapTxLockReqRejected.Insert(hash, tx, GetTime());
        LogPrint("rapidseal", "ProcessMessageRapidseal::txlreq - Transaction Lock Request: %s %s : rejected %s\n",
                 strPeer.c_str(), strSubVer.c_str(), hash.ToString().c_str());
        std::map<uint256, CTransactionLock>::iterator it = mapTxLocks.find(hash);
        if (it != mapTxLocks.end() && nBlockHeight > 0)
            it->second.nBlockHeight = (int)nBlockHeight;
        // A refused request locks nothing by itself: only the votes that
        // already completed its lock do.
        if (it != mapTxLocks.end() && it->second.CountSignatures() >= INSTANT_LOCK_SIGNATURES &&
            !CheckForConflictingLocks(tx)) {
            LockFreeInputs(tx, hash);
            fExistingComplete = true;
        }
    }
    // The chain was not changed by the refusal: there is nothing to undo.
    if (fExistingComplete)
        LogPrintf("ProcessMessageRapidseal::txlreq - Found Existing Complete RS Lock\n");
}

namespace {

// Judges a vote not handled before and files it: an accepted one goes into
// mapTxLockVote and is announced (one for a transaction this node has not
// seen only within its voter's relay allowance); a refused one is remembered
// in mapTxLockVoteRejected and, when its masternode is unknown and pfrom is
// given, kept to be judged again.
void FileVote(CNode* pfrom, const CConsensusVote& vote, const uint256& hashVote, const uint256& hashBytes)
    LOCKS_EXCLUDED(cs_txlocks)
{
    VoteRefusal refusal = VoteRefusal::NONE;
    if (!ProcessConsensusVote(pfrom, vote, &refusal)) {
        LOCK(cs_txlocks);
        const int64_t nNow = GetTime();
        mapTxLockVoteRejected.EraseStampedBefore(nNow - REJECTED_LOCK_VOTE_SECONDS,
                                                 [](const uint256&) { return true; });
        mapTxLockVoteRejected.erase(hashVote);
        mapTxLockVoteRejected.Insert(hashVote, hashBytes, nNow);
        if (refusal == VoteRefusal::UNKNOWN_VOTER && pfrom != nullptr &&
            waitingLockVotes.Add(vote, hashBytes, pfrom->GetId(), nNow))
            LogPrint("rapidseal", "Rapidseal::ProcessConsensusVote - Kept until its masternode is known - %s\n",
                     hashVote.ToString().c_str());
        return;
    }

    bool fRelay;
    {
        LOCK(cs_txlocks);
        mapTxLockVote[hashVote] = vote;
        mapTxLockVoteRejected.erase(hashVote);
        if (mapTxLockReq.count(vote.txHash) || mapTxLockReqRejected.count(vote.txHash)) {
            fRelay = true;
        } else {
            const int64_t nNow = GetTime();
            int64_t& nSpentUntil = mapUnknownVotes[vote.vin.prevout.hash];
            const int64_t nFrom = std::max(nSpentUntil, nNow);
            if (nFrom + UNKNOWN_VOTE_SECONDS > nNow + UNKNOWN_VOTE_WINDOW_SECONDS) {
                LogPrint("rapidseal",
                         "ProcessMessageRapidseal::txlreq - masternode is spamming transaction votes: %s %s\n",
                         vote.vin.ToString().c_str(), vote.txHash.ToString().c_str());
                fRelay = false;
            } else {
                nSpentUntil = nFrom + UNKNOWN_VOTE_SECONDS;
                fRelay = true;
            }
        }
    }
    if (fRelay)
        BroadcastInventory(CInv(INV_LOCK_VOTE, hashVote));
}

} // namespace

void CInstantLocks::ProcessVote(CNode* pfrom, CDataStream& vRecv)
{
    CConsensusVote vote;
    vRecv >> vote;
    const uint256 hashVote = vote.GetHash();
    const uint256 hashBytes = SerializeHash(vote);
    pfrom->AddInventoryKnown(CInv(INV_LOCK_VOTE, hashVote));
    {
        LOCK(cs_txlocks);
        if (mapTxLockVote.count(hashVote))
            return;
        const uint256* phashRefused = mapTxLockVoteRejected.Find(hashVote);
        if (phashRefused != nullptr && *phashRefused == hashBytes)
            return;
    }
    FileVote(pfrom, vote, hashVote, hashBytes);
}

void RetryWaitingVotes()
{
    std::vector<CTxIn> vVoters;
    {
        LOCK(cs_txlocks);
        waitingLockVotes.ExpireBefore(GetTime() - REJECTED_LOCK_VOTE_SECONDS);
        if (waitingLockVotes.size() == 0)
            return;
        vVoters = waitingLockVotes.Voters();
    }
    for (const CTxIn& vin : vVoters) {
        const std::optional<CMasternode> mn = mnodemanMain.Find(vin);
        if (!mn || !mn->IsEnabled() || mn->protocolVersion < MIN_MASTERNODE_PROTOCOL_VERSION)
            continue;
        std::vector<std::pair<CConsensusVote, uint256> > vVotes;
        {
            LOCK(cs_txlocks);
            vVotes = waitingLockVotes.Take(vin.prevout);
        }
        for (const std::pair<CConsensusVote, uint256>& waiting : vVotes) {
            const uint256 hashVote = waiting.first.GetHash();
            {
                LOCK(cs_txlocks);
                if (mapTxLockVote.count(hashVote))
                    continue;
            }
            LogPrint("rapidseal", "Rapidseal::RetryWaitingVotes - Masternode %s is listed; judging %s again\n",
                     vin.prevout.ToString().c_str(), hashVote.ToString().c_str());
            FileVote(nullptr, waiting.first, hashVote, waiting.second);
        }
    }
}

bool CWaitingVotes::Add(const CConsensusVote& vote, const uint256& hashBytes, int nPeer, int64_t nNow)
{
    if (mapByBytes.count(hashBytes) || CountOfPeer(nPeer) >= MAX_WAITING_VOTES_PER_PEER ||
        CountOfVoter(vote.vin.prevout) >= MAX_WAITING_VOTES_PER_VOTER)
        return false;
    while (!setByTime.empty() && mapByBytes.size() >= MAX_WAITING_VOTES)
        Erase(setByTime.begin()->second);
    CEntry entry;
    entry.vote = vote;
    entry.nPeer = nPeer;
    entry.nTime = nNow;
    mapByBytes.insert(std::make_pair(hashBytes, entry));
    setByTime.insert(std::make_pair(nNow, hashBytes));
    mapPeerCounts[nPeer]++;
    mapByVoter[vote.vin.prevout].insert(hashBytes);
    return true;
}

std::vector<CTxIn> CWaitingVotes::Voters() const
{
    std::vector<CTxIn> vVoters;
    vVoters.reserve(mapByVoter.size());
    for (const std::pair<const COutPoint, std::set<uint256> >& voter : mapByVoter)
        vVoters.push_back(CTxIn(voter.first));
    return vVoters;
}

std::vector<std::pair<CConsensusVote, uint256> > CWaitingVotes::Take(const COutPoint& voter)
{
    std::vector<std::pair<CConsensusVote, uint256> > vVotes;
    std::map<COutPoint, std::set<uint256> >::const_iterator it = mapByVoter.find(voter);
    if (it == mapByVoter.end())
        return vVotes;
    const std::set<uint256> setBytes = it->second;
    for (const uint256& hashBytes : setBytes) {
        vVotes.push_back(std::make_pair(mapByBytes[hashBytes].vote, hashBytes));
        Erase(hashBytes);
    }
    return vVotes;
}

void CWaitingVotes::ExpireBefore(int64_t nCutoff)
{
    while (!setByTime.empty() && setByTime.begin()->first < nCutoff)
        Erase(setByTime.begin()->second);
}

size_t CWaitingVotes::CountOfPeer(int nPeer) const
{
    std::map<int, size_t>::const_iterator it = mapPeerCounts.find(nPeer);
    return it == mapPeerCounts.end() ? 0 : it->second;
}

size_t CWaitingVotes::CountOfVoter(const COutPoint& voter) const
{
    std::map<COutPoint, std::set<uint256> >::const_iterator it = mapByVoter.find(voter);
    return it == mapByVoter.end() ? 0 : it->second.size();
}

void CWaitingVotes::clear()
{
    mapByBytes.clear();
    setByTime.clear();
    mapPeerCounts.clear();
    mapByVoter.clear();
}

void CWaitingVotes::Erase(uint256 hashBytes)
{
    std::map<uint256, CEntry>::iterator it = mapByBytes.find(hashBytes);
    if (it == mapByBytes.end())
        return;
    const CEntry& entry = it->second;
    setByTime.erase(std::make_pair(entry.nTime, hashBytes));
    std::map<int, size_t>::iterator itPeer = mapPeerCounts.find(entry.nPeer);
    if (itPeer != mapPeerCounts.end() && --itPeer->second == 0)
        mapPeerCounts.erase(itPeer);
    std::map<COutPoint, std::set<uint256> >::iterator itVoter = mapByVoter.find(entry.vote.vin.prevout);
    if (itVoter != mapByVoter.end()) {
        itVoter->second.erase(hashBytes);
        if (itVoter->second.empty())
            mapByVoter.erase(itVoter);
    }
    mapByBytes.erase(it);
}

void ProcessMessageRapidseal(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv)
{
    instantLocksMain.ProcessMessage(pfrom, strCommand, vRecv);
}
