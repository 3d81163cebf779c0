#ifndef TAVRIN_INSTANTLOCKS_H
#define TAVRIN_INSTANTLOCKS_H

// Instant locks: a wallet sends a payment as a lock request ("txlreq"); every
// node checks it, opens its lock record, admits it to the memory pool and
// announces it (inventory 4); the masternodes ranked in the top
// INSTANT_LOCK_VOTERS for the lock height sign a vote ("txlvote", inventory
// 5); every node counts the votes of that height and at
// INSTANT_LOCK_SIGNATURES the lock is complete: its inputs are held in
// mapLockedInputs and the wallet is told. The maintenance thread's cleaning
// removes expired records with what hangs on them.
//
// Every map and counter is under cs_txlocks (txlockstate.h), which is taken
// after cs_main and never held while another lock is taken: the masternode
// list, the wallet, the memory pool and the network are called holding it
// not.

#include "chainstate.h"
#include "extensionhandlers.h"
#include "sync.h"
#include "transaction.h"
#include "txlockstate.h"
#include "uint256.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

class CNode;

// Voters rank 1 to this among enabled masternodes of the masternode
// protocol.
static const int INSTANT_LOCK_VOTERS = 15;
// The least fee of a lock request, in granets (0.01 coin).
static const CAmount INSTANT_LOCK_MIN_FEE = 1000000;
// Votes for transactions this node has not seen are relayed at most one per
// UNKNOWN_VOTE_SECONDS per voter, after a burst of
// UNKNOWN_VOTE_WINDOW_SECONDS / UNKNOWN_VOTE_SECONDS (mapUnknownVotes).
static const int64_t UNKNOWN_VOTE_WINDOW_SECONDS = 600;
static const int64_t UNKNOWN_VOTE_SECONDS = 60;
// Votes refused because their masternode is not listed (or not yet enabled),
// kept to be judged again once it is: at most this many from one peer, of
// one collateral, and in all; each for REJECTED_LOCK_VOTE_SECONDS.
static const size_t MAX_WAITING_VOTES_PER_PEER = 500;
static const size_t MAX_WAITING_VOTES_PER_VOTER = 20;
static const size_t MAX_WAITING_VOTES = 2000;

// Whether a lock request passes the value and fee tests: outputs, no lock
// time, outputs worth at most spork 10004 coins, and inputs minus outputs at
// least INSTANT_LOCK_MIN_FEE (not tested while a funding transaction is
// unknown). Takes cs_main.
bool IsRSTXValid(const CTransaction& tx) LOCKS_EXCLUDED(cs_txlocks);

// Whether an input of tx is held by another transaction's lock; then both
// records expire now (the next cleaning removes them).
bool CheckForConflictingLocks(const CTransaction& tx) EXCLUSIVE_LOCKS_REQUIRED(cs_txlocks);

// The maintenance thread's minute job: removes the expired records with
// their requests, votes and locked inputs, and forgets refused requests
// without a record after INSTANT_LOCK_EXPIRY_SECONDS, refused and waiting
// votes after REJECTED_LOCK_VOTE_SECONDS and voters whose unseen-transaction
// relay allowance is whole again. Nothing without a chain.
void CleanTransactionLocksList() LOCKS_EXCLUDED(cs_txlocks);

// On a masternode ranked in the top for the height: signs, stores and
// announces its vote. Nothing for height 0 or below (a request CreateNewLock
// refused: its votes could never complete it).
void DoConsensusVote(const CTransaction& tx, int64_t nBlockHeight) LOCKS_EXCLUDED(cs_txlocks);

// Why ProcessConsensusVote refused a vote.
enum class VoteRefusal {
    NONE,
    // Its masternode is not listed, or not enabled: it may count once it is.
    UNKNOWN_VOTER,
    // Anything else: no lock height, outside the top, a bad signature, or
    // the voter's allowance of records for unseen transactions spent.
    REFUSED,
};

// Checks a received vote (height above 0, the allowance of a vote that would
// open a record while no admitted request names the transaction, voter in
// the top for the height, signature) and adds it to its lock record,
// completing the lock at INSTANT_LOCK_SIGNATURES; pnode (may be null) is
// asked for a missing masternode entry. True when the vote was added, else
// the reason in *pRefusal when given. Does not store it in mapTxLockVote: the
// caller does.
bool ProcessConsensusVote(CNode* pnode, const CConsensusVote& vote, VoteRefusal* pRefusal = nullptr)
    LOCKS_EXCLUDED(cs_txlocks);

// Votes refused for an unknown masternode, kept to be judged again, under
// the bounds MAX_WAITING_VOTES_PER_PEER, MAX_WAITING_VOTES_PER_VOTER and
// MAX_WAITING_VOTES. Each is kept by the hash of its bytes, so a forgery of
// a vote does not displace the real one. Not thread-safe: cs_txlocks guards
// the one instance.
class CWaitingVotes
{
public:
    // Keeps the vote; beyond MAX_WAITING_VOTES the one kept earliest goes.
    // False, keeping nothing, when its bytes are kept already or the peer's
    // or the collateral's share is full.
    bool Add(const CConsensusVote& vote, const uint256& hashBytes, int nPeer, int64_t nNow);
    // The collaterals that kept votes name, one input each.
    std::vector<CTxIn> Voters() const;
    // Takes out the kept votes of the collateral, with the hashes of their
    // bytes.
    std::vector<std::pair<CConsensusVote, uint256> > Take(const COutPoint& voter);
    // Forgets the votes kept before nCutoff.
    void ExpireBefore(int64_t nCutoff);
    size_t size() const { return mapByBytes.size(); }
    size_t CountOfPeer(int nPeer) const;
    size_t CountOfVoter(const COutPoint& voter) const;
    void clear();

private:
    struct CEntry {
        CConsensusVote vote;
        int nPeer;
        int64_t nTime;
    };
    std::map<uint256, CEntry> mapByBytes;
    std::set<std::pair<int64_t, uint256> > setByTime;
    std::map<int, size_t> mapPeerCounts;
    std::map<COutPoint, std::set<uint256> > mapByVoter;

    // By value: callers pass keys of the containers it erases from.
    void Erase(uint256 hashBytes);
};

extern CWaitingVotes waitingLockVotes GUARDED_BY(cs_txlocks);

// Judges again the kept votes whose masternode is now listed and enabled, as
// if just received (without a sender to ask), and forgets those kept
// REJECTED_LOCK_VOTE_SECONDS. A vote refused again is not kept again. The
// maintenance thread calls it every synced second.
void RetryWaitingVotes() LOCKS_EXCLUDED(cs_main, cs_txlocks);

// The "txlreq" and "txlvote" handler; ignores every other command without
// reading, and both while in lite mode, while spork 10001 is inactive or
// before the chain is synced. Peers are never scored.
class CInstantLocks final : public CExtensionHandler
{
public:
    void ProcessMessage(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv) override
        LOCKS_EXCLUDED(cs_main, cs_txlocks);

private:
    // A request is refused, logged under "rapidseal" only, when its value,
    // fee or scripts do not pass or the pool does not admit it; only an
    // admitted one opens a lock record (a refused one sets the height of a
    // record votes opened).
    void ProcessLockRequest(CNode* pfrom, CDataStream& vRecv) LOCKS_EXCLUDED(cs_main, cs_txlocks);
    void ProcessVote(CNode* pfrom, CDataStream& vRecv) LOCKS_EXCLUDED(cs_main, cs_txlocks);
};

// The node's handler; start-up installs it after the payments handler.
extern CInstantLocks instantLocksMain;

void ProcessMessageRapidseal(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv);

#endif // TAVRIN_INSTANTLOCKS_H
