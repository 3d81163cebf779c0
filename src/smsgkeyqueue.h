#ifndef TAVRIN_SMSGKEYQUEUE_H
#define TAVRIN_SMSGKEYQUEUE_H

// The public keys of blocks received from peers, on their way to the key
// table. The block scan runs under cs_main, where a write flushed to disk per
// block cost a catch-up most of its speed, so it only hands the keys over
// here; the "smsg-key" thread writes them in batches that are not flushed to
// disk. A crash of the machine (not of the process) may lose the last of
// them, which is harmless: the table is a cache of keys the chain holds, and
// smsgscanchain finds them again. A waiting key is found by the table's
// look-ups (SecureMsgGetStoredKey) as a written one is.
//
// Lock order: cs_smsgDB, then the queue's own lock, which is innermost: the
// block scan takes it alone, never cs_smsgDB.

#include "pubkey.h"
#include "smsgstate.h"
#include "sync.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

// A batch takes at most this many keys: some 250 KB (a 22-byte key, a 34-byte
// value and a few bytes of LevelDB's framing each).
static const size_t SECMSG_KEY_BATCH_MAX = 4096;
// At most this many keys wait, some 4 MB; keys that find the queue full are
// dropped (logged) and left to smsgscanchain. A block of 3,000,000 bytes has
// at most some 20,000 inputs, so an empty queue takes any one block's keys.
static const size_t SECMSG_KEYS_QUEUED_MAX = 32768;
// How long a key waits for its write at most, unless cs_smsgDB is held longer
// or a batch's worth comes first.
static const int64_t SECMSG_KEY_WAIT_MS = 1000;

// Hands one block's keys, in block order, to the queue, with the block's
// transactions and elements for the write's log line; a key already waiting
// counts as a duplicate. False when keys were dropped: the queue is full, or
// messaging is off (a block scanned while messaging stops is not written).
// Takes only the queue's lock.
bool SecureMsgQueueKeys(const std::vector<CPubKey>& vKeys, uint32_t nTransactions, uint32_t nElements);

// The waiting key of the id; false when none waits. Keys pass from the queue
// to the table under cs_smsgDB, so a caller holding it that looks here and
// then in the table finds every key in one of the two.
bool SecureMsgQueuedKey(const CKeyID& ckid, CPubKey& cpkOut) EXCLUSIVE_LOCKS_REQUIRED(cs_smsgDB);

// The number of keys waiting.
size_t SecureMsgQueuedKeyCount();

// Writes one batch of waiting keys (at most SECMSG_KEY_BATCH_MAX) into the
// key table, unflushed; a key the table holds already stays as it is and
// counts as a duplicate. With fDebugSmsg it logs "Found %u transactions, %u
// elements, %u new public keys, %u duplicates.\n" for the blocks handed over
// since the last write. False when none waited, or when the database did not
// open or the write failed (logged): the batch's keys are then dropped.
bool SecureMsgWriteQueuedKeys() LOCKS_EXCLUDED(cs_smsgDB);
// Batch after batch until none waits; at shutdown and switch-off.
void SecureMsgWriteAllQueuedKeys() LOCKS_EXCLUDED(cs_smsgDB);

// Returns once a batch's worth of keys waits or the oldest waiting key has
// waited its time; an interruption point.
void SecureMsgWaitForQueuedKeys();

// Sets how long a key may wait for its write (SECMSG_KEY_WAIT_MS unless set);
// the previous setting. For tests.
std::chrono::milliseconds SetSecMsgKeyWait(std::chrono::milliseconds nWait);

#endif // TAVRIN_SMSGKEYQUEUE_H
