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
#include <string>

class CNode;

// Voters rank 1 to this among enabled masternodes of the masternode
// protocol.
static const int INSTANT_LOCK_VOTERS = 15;
// The least fee of a lock request, in granets (0.01 coin).
static const CAmount INSTANT_LOCK_MIN_FEE = 1000000;
// Votes for transactions this node has not seen: a voter's window, and how
// far above the average of all windows a voter's may lie before its further
// such votes are not relayed.
static const int64_t UNKNOWN_VOTE_WINDOW_SECONDS = 600;
static const int64_t UNKNOWN_VOTE_SPAM_MARGIN = 601;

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
// without a record after INSTANT_LOCK_EXPIRY_SECONDS, refused votes after
// REJECTED_LOCK_VOTE_SECONDS and unseen-transaction windows a window after
// they passed. Nothing without a chain.
void CleanTransactionLocksList() LOCKS_EXCLUDED(cs_txlocks);

// The average of the mapUnknownVotes windows (0 when there are none).
int64_t GetAverageVoteTime() EXCLUSIVE_LOCKS_REQUIRED(cs_txlocks);

// On a masternode ranked in the top for the height: signs, stores and
// announces its vote. Nothing for height 0 or below (a request CreateNewLock
// refused: its votes could never complete it).
void DoConsensusVote(const CTransaction& tx, int64_t nBlockHeight) LOCKS_EXCLUDED(cs_txlocks);

// Checks a received vote (height above 0, voter in the top for the height,
// signature) and adds it to its lock record, completing the lock at
// INSTANT_LOCK_SIGNATURES; pnode (may be null) is asked for a missing
// masternode entry. True when the vote was added. Does not store it in
// mapTxLockVote: the caller does.
bool ProcessConsensusVote(CNode* pnode, const CConsensusVote& vote) LOCKS_EXCLUDED(cs_txlocks);

// The "txlreq" and "txlvote" handler; ignores every other command without
// reading, and both while in lite mode, while spork 10001 is inactive or
// before the chain is synced. Peers are never scored.
class CInstantLocks final : public CExtensionHandler
{
public:
    void ProcessMessage(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv) override
        LOCKS_EXCLUDED(cs_main, cs_txlocks);

private:
    void ProcessLockRequest(CNode* pfrom, CDataStream& vRecv) LOCKS_EXCLUDED(cs_main, cs_txlocks);
    void ProcessVote(CNode* pfrom, CDataStream& vRecv) LOCKS_EXCLUDED(cs_main, cs_txlocks);
};

// The node's handler; start-up installs it after the payments handler.
extern CInstantLocks instantLocksMain;

void ProcessMessageRapidseal(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv);

#endif // TAVRIN_INSTANTLOCKS_H
