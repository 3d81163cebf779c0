#ifndef TAVRIN_TXLOCKSTATE_H
#define TAVRIN_TXLOCKSTATE_H

// The instant-lock and mixing state that the chain reads: which outpoints a
// complete lock holds, the lock records with their votes, and the finished
// mixing transactions that masternodes signed, and the lock requests and
// votes that peers are served. The instant-lock handling (instantlocks.cpp,
// above this layer) and the mixing pool fill these maps.

#include "sync.h"
#include "transaction.h"
#include "uint256.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Votes of the lock's height that make a lock complete.
static const int INSTANT_LOCK_SIGNATURES = 10;
// A lock record is removed this long after it was opened ...
static const int64_t INSTANT_LOCK_EXPIRY_SECONDS = 1200;
// ... and the chain counts it as timed out after this.
static const int64_t INSTANT_LOCK_TIMEOUT_SECONDS = 300;
// Every input of a lock request must be older than this many blocks.
static const int INSTANT_LOCK_MIN_INPUT_AGE = 8;
// The lock height: the block of the first input's funding transaction plus
// this.
static const int INSTANT_LOCK_HEIGHT_OFFSET = 4;
// Refused lock requests kept (the oldest go first beyond it); one without a
// lock record is forgotten after INSTANT_LOCK_EXPIRY_SECONDS. A request is at
// most one message, so this bounds their memory to a few hundred megabytes in
// the worst case and a few megabytes in practice.
static const size_t MAX_REJECTED_LOCK_REQUESTS = 2000;
// Refused votes remembered, so that a copy is neither checked nor fetched
// again: at most this many, each for this long (the lock's own time-out:
// after it the lock no longer matters to the chain).
static const size_t MAX_REJECTED_LOCK_VOTES = 5000;
static const int64_t REJECTED_LOCK_VOTE_SECONDS = 300;
// Lock records a vote opened while no admitted request named the
// transaction: at most this many per voting collateral, and in all. Any
// listed masternode can vote for transactions nobody sent, and each such
// record lives INSTANT_LOCK_EXPIRY_SECONDS.
static const int MAX_VOTE_OPENED_LOCKS_PER_VOTER = 20;
static const int MAX_VOTE_OPENED_LOCKS = 2000;

// A map from hashes to values stamped with a time, holding at most nMax
// entries: an insert at the bound first drops the entry stamped earliest. Not
// thread-safe: the owner guards it.
template <typename V>
class CTimedMap
{
public:
    explicit CTimedMap(size_t nMaxIn) : nMax(nMaxIn) {}

    size_t size() const { return map.size(); }
    bool empty() const { return map.empty(); }
    size_t count(const uint256& hash) const { return map.count(hash); }
    // The value under hash, null when none.
    const V* Find(const uint256& hash) const
    {
        typename std::map<uint256, std::pair<int64_t, V> >::const_iterator it = map.find(hash);
        return it == map.end() ? nullptr : &it->second.second;
    }
    // Nothing changes when hash is present.
    void Insert(const uint256& hash, const V& value, int64_t nTime)
    {
        if (map.count(hash))
            return;
        while (!order.empty() && map.size() >= nMax)
            erase(order.begin()->second);
        map.insert(std::make_pair(hash, std::make_pair(nTime, value)));
        order.insert(std::make_pair(nTime, hash));
    }
    void erase(const uint256& hash)
    {
        typename std::map<uint256, std::pair<int64_t, V> >::iterator it = map.find(hash);
        if (it == map.end())
            return;
        order.erase(std::make_pair(it->second.first, hash));
        map.erase(it);
    }
    // Erases the entries stamped before nCutoff for which fErase(hash) holds.
    template <typename F>
    void EraseStampedBefore(int64_t nCutoff, F fErase)
    {
        std::vector<uint256> vErase;
        for (const std::pair<int64_t, uint256>& entry : order) {
            if (entry.first >= nCutoff)
                break;
            if (fErase(entry.second))
                vErase.push_back(entry.second);
        }
        for (const uint256& hash : vErase)
            erase(hash);
    }
    void clear()
    {
        map.clear();
        order.clear();
    }

private:
    size_t nMax;
    std::map<uint256, std::pair<int64_t, V> > map;
    std::set<std::pair<int64_t, uint256> > order;
};

// One masternode's vote for locking a transaction at a block height.
class CConsensusVote
{
public:
    // The voting masternode's collateral input; only its outpoint matters.
    CTxIn vin;
    uint256 txHash;
    int nBlockHeight;
    std::vector<unsigned char> vchSig;

    CConsensusVote() : nBlockHeight(0) {}

    // The sum modulo 2^256 of the collateral's previous hash, its output
    // index and txHash: one hash per collateral and transaction, whatever
    // the height or signature.
    uint256 GetHash() const;
    // The signed text: txHash's 64 hex digits, then the height in decimal.
    std::string GetVoteText() const;
    // Signs with this node's masternode key; defined with the vote handling
    // (instantlocks.cpp), which has the key and the masternode list.
    bool Sign();
    // Whether vchSig is by the masternode key of the listed collateral.
    bool SignatureValid() const;

    // The "txlvote" payload: transaction hash, input, signature, height.
    template <typename Stream>
    void Serialize(Stream& s) const
    {
        ::Serialize(s, txHash);
        ::Serialize(s, vin);
        ::Serialize(s, vchSig);
        ::Serialize(s, (int32_t)nBlockHeight);
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        int32_t nHeight;
        ::Unserialize(s, txHash);
        ::Unserialize(s, vin);
        ::Unserialize(s, vchSig);
        ::Unserialize(s, nHeight);
        nBlockHeight = nHeight;
    }
};

// The lock record of one transaction.
class CTransactionLock
{
public:
    // Height whose votes count; 0 while only votes opened the record.
    int nBlockHeight;
    uint256 txHash;
    // Every vote added, in arrival order, whatever height it names.
    std::vector<CConsensusVote> vecVotes;
    // Unix seconds: removed once the time is past this.
    int64_t nExpiration;
    // Unix seconds: the lock's time-out as the chain reports it.
    int64_t nTimeout;
    // The completion was counted (nCompleteTXLocks, the wallet told): once
    // per lock, not once per further vote.
    bool fCompleteCounted;
    // The collateral whose vote opened the record while no admitted request
    // named the transaction; null once one does, and for a record a request
    // opened. The record counts against that voter's allowance
    // (voteOpenedLocks) while this is set.
    COutPoint outpointOpener;

    CTransactionLock() : nBlockHeight(0), nExpiration(0), nTimeout(0), fCompleteCounted(false) {}

    // -1 while nBlockHeight is 0, else the number of votes for nBlockHeight.
    int CountSignatures() const;
    // Appends a copy, without any duplicate test.
    void AddSignature(const CConsensusVote& vote) { vecVotes.push_back(vote); }
    // Whether every vote is by a voter ranked in the top for its own height
    // and verifies (true without votes). Defined with the vote handling.
    bool SignaturesValid() const;
};

// The lock records votes opened, counted by the collateral that opened each
// (CTransactionLock::outpointOpener). Not thread-safe: cs_txlocks guards the
// one instance.
class CVoteOpenedLocks
{
public:
    // Whether a vote of the collateral may open another record: below
    // MAX_VOTE_OPENED_LOCKS_PER_VOTER of its own and MAX_VOTE_OPENED_LOCKS in
    // all.
    bool MayOpen(const COutPoint& voter) const;
    // Marks the record as opened by the voter's vote and counts it.
    void Open(CTransactionLock& lock, const COutPoint& voter);
    // Ends the record's count (an admitted request names it, or it goes);
    // nothing for a record that is not counted.
    void Release(CTransactionLock& lock);
    int Count(const COutPoint& voter) const;
    int Total() const { return nTotal; }
    void clear();

private:
    std::map<COutPoint, int> mapByVoter;
    int nTotal = 0;
};

// A finished mixing transaction with the signature of the masternode that
// built it.
class CFogweaveBroadcastTx
{
public:
    CTransaction tx;
    // Collateral input of that masternode.
    CTxIn vin;
    std::vector<unsigned char> vchSig;
    // Adjusted time, in seconds, of the signature.
    int64_t nSigTime;

    CFogweaveBroadcastTx() : nSigTime(0) {}

    // The "fwtx" payload: transaction, input, signature, signing time.
    template <typename Stream>
    void Serialize(Stream& s) const
    {
        ::Serialize(s, tx);
        ::Serialize(s, vin);
        ::Serialize(s, vchSig);
        ::Serialize(s, nSigTime);
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        ::Unserialize(s, tx);
        ::Unserialize(s, vin);
        ::Unserialize(s, vchSig);
        ::Unserialize(s, nSigTime);
    }
};

// Guards the maps below. Taken after cs_main where both are held, and
// never held while taking another lock.
extern RecursiveMutex cs_txlocks;

// Outpoint -> the transaction whose complete lock holds it; admission and
// block checks refuse any other spender.
extern std::map<COutPoint, uint256> mapLockedInputs GUARDED_BY(cs_txlocks);
// Transaction id -> its lock record.
extern std::map<uint256, CTransactionLock> mapTxLocks GUARDED_BY(cs_txlocks);
// Transaction id -> the signed finished mixing transaction; admission asks no
// fee of these.
extern std::map<uint256, CFogweaveBroadcastTx> mapFogweaveBroadcastTxes GUARDED_BY(cs_txlocks);
// Lock requests by transaction id: the ones accepted and our own; peers
// are served from here.
extern std::map<uint256, CTransaction> mapTxLockReq GUARDED_BY(cs_txlocks);
// Lock requests the memory pool refused, by transaction id, stamped with the
// time of refusal (at most MAX_REJECTED_LOCK_REQUESTS).
extern CTimedMap<CTransaction> mapTxLockReqRejected GUARDED_BY(cs_txlocks);
// Votes accepted or cast, by vote hash; peers are served from here.
extern std::map<uint256, CConsensusVote> mapTxLockVote GUARDED_BY(cs_txlocks);
// Votes refused, by vote hash, with the hash of the refused vote's bytes and
// the time of refusal (at most MAX_REJECTED_LOCK_VOTES, each for
// REJECTED_LOCK_VOTE_SECONDS). A vote with this hash is not fetched again, and
// the same bytes are not checked again; another vote of the hash (the
// masternode's real one after a forgery) is.
extern CTimedMap<uint256> mapTxLockVoteRejected GUARDED_BY(cs_txlocks);
// Hash of a voter's collateral transaction -> the time up to which its
// allowance for relayed votes on transactions this node has not seen is spent
// (Unix seconds): each such vote relayed moves it UNKNOWN_VOTE_SECONDS past
// the later of itself and now, and a vote that would move it more than
// UNKNOWN_VOTE_WINDOW_SECONDS past now is not relayed.
extern std::map<uint256, int64_t> mapUnknownVotes GUARDED_BY(cs_txlocks);
// The records of mapTxLocks that votes opened, by opener.
extern CVoteOpenedLocks voteOpenedLocks GUARDED_BY(cs_txlocks);
// Completed locks of wallet transactions; the window's models and pages
// compare it with the value they saw last, without a lock.
extern std::atomic<int> nCompleteTXLocks;

// The lock height of a transaction: the height of the block holding the
// first input's funding transaction plus INSTANT_LOCK_HEIGHT_OFFSET. 0 when an
// input is INSTANT_LOCK_MIN_INPUT_AGE blocks old or younger, or its funding
// transaction is in no best-chain block; that is logged when fLog is set.
// Takes cs_main.
int64_t GetLockHeight(const CTransaction& tx, bool fLog) LOCKS_EXCLUDED(cs_txlocks);

// For a request that was admitted, or the wallet's own: opens the lock
// record of the transaction, or sets the height of the record that votes
// opened and ends its count against the voter that opened it; returns the
// lock height (GetLockHeight). 0, touching nothing, when that is 0. Takes
// cs_main, then cs_txlocks.
int64_t CreateNewLock(const CTransaction& tx) LOCKS_EXCLUDED(cs_txlocks);

#endif // TAVRIN_TXLOCKSTATE_H
