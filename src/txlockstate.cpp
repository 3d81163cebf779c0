/*
 * Keeps the shared tables of transaction locks and their votes, and limits how many locks votes
 * may open, in total and per voter. CreateNewLock gets the height from GetLockHeight, which takes
 * and releases cs_main, and only then takes cs_txlocks to change the tables.
 */
#include "txlockstate.h"

#include "blockindex.h"
#include "chainstate.h"
#include "merkletx.h"
#include "util.h"
#include "utiltime.h"

RecursiveMutex cs_txlocks;
std::map<COutPoint, uint256> mapLockedInputs;
std::map<uint256, CTransactionLock> mapTxLocks;
std::map<uint256, CFogweaveBroadcastTx> mapFogweaveBroadcastTxes;
std::map<uint256, CTransaction> mapTxLockReq;
CTimedMap<CTransaction> mapTxLockReqRejected(MAX_REJECTED_LOCK_REQUESTS);
std::map<uint256, CConsensusVote> mapTxLockVote;
CTimedMap<uint256> mapTxLockVoteRejected(MAX_REJECTED_LOCK_VOTES);
std::map<uint256, int64_t> mapUnknownVotes;
CVoteOpenedLocks voteOpenedLocks;
std::atomic<int> nCompleteTXLocks{0};

// Open does not test these limits itself, so this has to be asked first.
bool CVoteOpenedLocks::MayOpen(const COutPoint& voter) const
{
    return nTotal < MAX_VOTE_OPENED_LOCKS && Count(voter) < MAX_VOTE_OPENED_LOCKS_PER_VOTER;
}

void CVoteOpenedLocks::Open(CTransactionLock& lock, const COutPoint& voter)
{
    // Gives back any earlier opener's share, so that a lock reopened by another voter is counted
    // once.
    Release(lock);
    lock.outpointOpener = voter;
    mapByVoter[voter]++;
    nTotal++;
}

void CVoteOpenedLocks::Release(CTransactionLock& lock)
{
    if (lock.outpointOpener.IsNull())
        return;
    std::map<COutPoint, int>::iterator it = mapByVoter.find(lock.outpointOpener);
    if (it != mapByVoter.end() && --it->second <= 0)
        mapByVoter.erase(it);
    nTotal--;
    lock.outpointOpener.SetNull();
}

int CVoteOpenedLocks::Count(const COutPoint& voter) const
{
    std::map<COutPoint, int>::const_iterator it = mapByVoter.find(voter);
    return it == mapByVoter.end() ? 0 : it->second;
}

// Leaves outpointOpener in the locks as it is; releasing such a lock afterwards would take nTotal
// below zero, so the locks have to go as well.
void CVoteOpenedLocks::clear()
{
    mapByVoter.clear();
    nTotal = 0;
}

// The block height is not part of the sum, so votes by one outpoint for one transaction at
// different heights share an identifier.
uint256 CConsensusVote::GetHash() const
{
    return vin.prevout.hash + uint256(vin.prevout.n) + txHash;
}

std::string CConsensusVote::GetVoteText() const
{
    return txHash.ToHexString() + std::to_string(nBlockHeight);
}

// Counts only votes for the lock's own height: with the lock at 105, votes at 105, 105 and 104
// give 2. A lock without a height gives -1.
int CTransactionLock::CountSignatures() const
{
    if (nBlockHeight == 0)
        return -1;
    int n = 0;
    for (const CConsensusVote& vote : vecVotes) {
        if (vote.nBlockHeight == nBlockHeight)
            n++;
    }
    return n;
}

int64_t GetLockHeight(const CTransaction& tx, bool fLog)
{
    LOCK(cs_main);
    if (pindexBest == nullptr)
        return 0;
    int64_t nTxAge = 0;
    // Every input must be old enough, but going backwards leaves the age of vin[0] for the result:
    // tip 1000 and age 10 give 990 plus the offset.
    for (std::vector<CTxIn>::const_reverse_iterator it = tx.vin.rbegin(); it != tx.vin.rend(); ++it) {
        nTxAge = GetInputAge(*it);
        if (nTxAge <= INSTANT_LOCK_MIN_INPUT_AGE) {
            if (fLog)
                LogPrintf("CreateNewLock - Transaction not found / too new: %d / %s\n", (int)nTxAge,
                          tx.GetHash().ToString().c_str());
            return 0;
        }
    }
    return pindexBest->nHeight - nTxAge + INSTANT_LOCK_HEIGHT_OFFSET;
}

int64_t CreateNewLock(const CTransaction& tx)
{
    const int64_t nLockHeight = GetLockHeight(tx, true);
    if (nLockHeight == 0)
        return 0;

    const uint256 hash = tx.GetHash();
    LOCK(cs_txlocks);
    std::map<uint256, CTransactionLock>::iterator it = mapTxLocks.find(hash);
    if (it != mapTxLocks.end()) {
        // An existing lock keeps its votes and deadlines, but votes for another height no longer
        // count. Releasing it frees the share of the voter who opened it.
        it->second.nBlockHeight = (int)nLockHeight;
        voteOpenedLocks.Release(it->second);
        LogPrint("rapidseal", "CreateNewLock - Transaction Lock Exists %s !\n", hash.ToString().c_str());
    } else {
        LogPrintf("CreateNewLock - New Transaction Lock %s !\n", hash.ToString().c_str());
        const int64_t nNow = GetTime();
        CTransactionLock lock;
        lock.nBlockHeight = (int)nLockHeight;
        lock.txHash = hash;
        lock.nExpiration = nNow + INSTANT_LOCK_EXPIRY_SECONDS;
        lock.nTimeout = nNow + INSTANT_LOCK_TIMEOUT_SECONDS;
        mapTxLocks.insert(std::make_pair(hash, lock));
    }
    return nLockHeight;
}
