#ifndef TAVRIN_CHECKPOINTS_H
#define TAVRIN_CHECKPOINTS_H

#include "blockindex.h"
#include "uint256.h"

#include <map>

// Fixed hashes of a few early heights of the main chain, and the rolling sync
// checkpoint that refuses forks deeper than SYNC_DEPTH below the tip. The table
// in use follows the active network on every call.
namespace Checkpoints {

typedef std::map<int, uint256> MapCheckpoints;

// Blocks this far below the tip can no longer be replaced by a fork.
static const int SYNC_DEPTH = 5000;

// The checkpoint table of the active network (the test network has none).
const MapCheckpoints& GetCheckpoints();

// True when nHeight has no checkpoint or hash is its hash.
bool CheckHardened(int nHeight, const uint256& hash);

// The highest checkpointed height, 0 without checkpoints. A tip below it is
// surely still downloading.
int GetTotalBlocksEstimate();

// Walking the table from the top, the entry of the first checkpoint hash that
// mapBlockIndexIn holds; null if none.
CBlockIndex* GetLastCheckpoint(const std::map<uint256, CBlockIndex*>& mapBlockIndexIn);

// The highest best-chain entry at least SYNC_DEPTH blocks below pindexBest, or
// the genesis entry on a shorter chain; null without a tip. The entries
// between it and the tip are kept from one call to the next, so a tip that
// grew by a block costs a step, not a walk of SYNC_DEPTH entries.
const CBlockIndex* AutoSelectSyncCheckpoint() EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// Drops the entries AutoSelectSyncCheckpoint keeps. Whoever frees index
// entries calls it first, so no freed entry is ever handed out again.
void ForgetSyncCheckpoint() EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// True when nHeight lies above the sync checkpoint. A tip must be loaded.
bool CheckSync(int nHeight) EXCLUSIVE_LOCKS_REQUIRED(cs_main);

} // namespace Checkpoints

#endif // TAVRIN_CHECKPOINTS_H
