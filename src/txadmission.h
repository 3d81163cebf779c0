#ifndef TAVRIN_TXADMISSION_H
#define TAVRIN_TXADMISSION_H

// Admission to the memory pool, the lighter admissibility test of the
// masternode and mixing code, and the orphan transactions that wait for their
// previous transactions.

#include "amount.h"
#include "blockindex.h"
#include "sync.h"
#include "transaction.h"
#include "uint256.h"

#include <cstdint>
#include <string>

class CTxMemPool;

// Most signature operations (legacy plus pay-to-script-hash) of a pool
// transaction.
static const unsigned int MAX_TX_SIGOPS = 12000;
// With fRejectInsaneFee, admission refuses a fee above this (0.1 coin).
static const CAmount MAX_ADMISSION_FEE = 10000000;

// Largest orphan kept, in serialised bytes.
static const unsigned int MAX_ORPHAN_TX_SIZE = 5000;
// The peer-message handler keeps at most this many orphans.
static const unsigned int MAX_ORPHAN_TRANSACTIONS = 30000;
// And at most this many bytes of them (serialised sizes): without it the
// count limit alone would let a peer park 150 MB of large orphans here.
static const uint64_t MAX_ORPHAN_TX_BYTES = 10000000;

// Checks tx and, when it passes, adds it to pool and tells the wallets. The
// checks run from cheap to costly: context-free checks, coinbase and
// coinstake, standardness (skipped on the test network), pool and lock
// conflicts, the chain index, the inputs, the fee policy, and the scripts
// last. Failed checks add their scores to tx.nDoSPenalty for the peer code to
// charge; a read error of the index is refused and logged without a score.
// pfMissingInputs, when given, is set when an input's transaction is not in
// the chain index (also when it is only in the pool), the sign that tx may be
// kept as an orphan. fLimitFree refuses fees below GetMinFee; fRejectInsaneFee
// refuses fees above MAX_ADMISSION_FEE; fIgnoreFees (and an id in
// mapFogweaveBroadcastTxes) skips the minimum fee. pstrFeeRefusal, when
// given, receives the reason of a refusal for an insane fee, for the payer to
// show (other refusals leave it empty). The pool lock is taken inside, never
// across the database reads or scripts.
bool AcceptToMemoryPool(CTxMemPool& pool, CTransaction& tx, bool fLimitFree, bool* pfMissingInputs,
                        bool fRejectInsaneFee = false, bool fIgnoreFees = false,
                        std::string* pstrFeeRefusal = nullptr) EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// Whether tx could be admitted, by a lighter set of checks (no standardness,
// inputs may come from the pool, no scripts); works on a copy, so tx is never
// scored, and changes nothing. fMixingTx skips the minimum fee; the insane
// fee limit is 10,000 times the minimum. pfMissingInputs is only cleared.
bool AcceptableInputs(CTxMemPool& pool, const CTransaction& tx, bool fLimitFree, bool* pfMissingInputs,
                      bool fRejectInsaneFee = false, bool fMixingTx = false) EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// Stores tx as an orphan, indexed by the transactions it spends; false when it
// is stored already or larger than MAX_ORPHAN_TX_SIZE.
bool AddOrphanTx(const CTransaction& tx) EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// Removes one orphan and its index entries; nothing happens for an id that is
// not stored.
void EraseOrphanTransaction(const uint256& hash) EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// Evicts random orphans until at most nMaxOrphans remain and their serialised
// sizes sum to at most nMaxBytes; returns how many went.
unsigned int LimitOrphanTxSize(unsigned int nMaxOrphans, uint64_t nMaxBytes = MAX_ORPHAN_TX_BYTES)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main);

#endif // TAVRIN_TXADMISSION_H
