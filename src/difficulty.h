#ifndef TAVRIN_DIFFICULTY_H
#define TAVRIN_DIFFICULTY_H

#include "blockindex.h"
#include "uint256.h"

#include <cstdint>

class CBlock;
class CTxIndex;

// Proof-of-work and proof-of-stake blocks retarget separately, block by block,
// towards one block every TARGET_SPACING seconds averaged over TARGET_INTERVAL
// blocks.
static const int64_t TARGET_SPACING = 90;
static const int64_t TARGET_INTERVAL = 6;

// Starting at pindex and moving to parents, the first entry of the requested
// kind; an entry without parent ends the walk whatever its kind. Null for null.
const CBlockIndex* GetLastBlockIndex(const CBlockIndex* pindex, bool fProofOfStake) EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// The compact target the block after pindexLast must carry when it is of the
// requested kind.
unsigned int GetNextTargetRequired(const CBlockIndex* pindexLast, bool fProofOfStake) EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// The block's scrypt work hash (CBlock::GetWorkHash). The last thousand or so
// headers asked about are remembered with their hashes, so the checks a block
// meets on its way in (checks made ahead on another thread, processing,
// acceptance, connection) hash it once; a header that differs in any byte is
// hashed again. Any thread.
uint256 GetBlockWorkHash(const CBlock& block);

// Whether a proof-of-work hash meets the compact target nBits; false (logged)
// for a target that is not positive or easier than the proof-of-work limit.
bool CheckProofOfWork(const uint256& hash, unsigned int nBits);
// The same answer, without the log line.
bool MeetsProofOfWork(const uint256& hash, unsigned int nBits);

// True while the tip keeps changing and is more than eight hours old, or lies
// below the checkpoints. Takes cs_main.
bool IsInitialBlockDownload();

// Moves the block's time forward to the network-adjusted time; never backwards.
// pindexPrev is not used.
void UpdateTime(CBlock& block, const CBlockIndex* pindexPrev);

// Whether txindex's block lies within nMaxDepth blocks below pindexFrom; on
// success nActualDepth is its distance.
bool IsConfirmedInNPrevBlocks(const CTxIndex& txindex, const CBlockIndex* pindexFrom, int nMaxDepth, int& nActualDepth)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main);

#endif // TAVRIN_DIFFICULTY_H
