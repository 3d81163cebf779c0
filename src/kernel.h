#ifndef TAVRIN_KERNEL_H
#define TAVRIN_KERNEL_H

// The stake modifier and the stake kernel. A proof-of-stake block's coin stake
// spends, as its first input, an output whose kernel hash (the parent's stake
// modifier, the staked output's block and transaction times, the outpoint and
// the coin stake's time, double SHA-256) must not exceed the block's target
// times the output's value. The modifier changes at most once per
// nModifierInterval and mixes in one entropy bit from each of up to 64 blocks
// picked by a hash lottery over the preceding hours.

#include "bignum.h"
#include "blockindex.h"
#include "sync.h"
#include "transaction.h"
#include "uint256.h"

#include <cstdint>

// Selection sections grow from a third of nModifierInterval (round 0) to a
// whole one (round 63).
static const int MODIFIER_INTERVAL_RATIO = 3;

// A coin stake's time stamp has these low bits clear.
static const unsigned int STAKE_TIMESTAMP_MASK = 15;

// Seconds of selection round nSection (0..63): nModifierInterval * 63 /
// (63 + (63 - nSection) * 2), 160 for round 0 up to 480 for round 63. Another
// round is a caller's bug and stops the process.
int64_t GetStakeModifierSelectionIntervalSection(int nSection);

// The 64 sections together: 16900 seconds.
int64_t GetStakeModifierSelectionInterval();

// The modifier of the entry after pindexPrev (null: the genesis entry, whose
// modifier is 0 and counts as generated) and whether it is newly generated
// there. A new one is made once pindexPrev's time has entered a later
// modifier interval than the last generated modifier's. False (logged) when
// no entry below generated a modifier or a round selects no block.
bool ComputeNextStakeModifier(const CBlockIndex* pindexPrev, uint64_t& nStakeModifier, bool& fGeneratedStakeModifier)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// Whether a kernel hash, read as a positive number, meets the stake target:
// one equal to the target does.
bool KernelHashMeetsTarget(const uint256& hashProofOfStake, const CBigNum& bnTarget);

// The kernel test for staking output prevout of txPrev (which must have that
// output; a call without it is refused) at nTimeTx, in the block after
// pindexPrev, with txPrev in a block dated nTimeBlockFrom. Fails (logged) when
// nTimeTx is before txPrev's time or less than the minimum stake age after
// nTimeBlockFrom, and (silently) when the kernel hash exceeds the target times
// the output's value; the coin's age beyond the minimum does not count. The
// kernel hash and the target's low 256 bits come back either way once they are
// computed. fPrintProofOfStake logs the kernel's inputs. Reads only fields of
// pindexPrev that never change once it exists, so it needs no lock.
bool CheckStakeKernelHash(const CBlockIndex* pindexPrev, unsigned int nBits, unsigned int nTimeBlockFrom,
                          const CTransaction& txPrev, const COutPoint& prevout, unsigned int nTimeTx,
                          uint256& hashProofOfStake, uint256& targetProofOfStake, bool fPrintProofOfStake);

// The coin-stake check of block acceptance: tx must be a coin stake whose
// first input spends an indexed output with a valid signature and passes the
// kernel test at tx's time. Raises tx's nDoSPenalty: 1 when the spent
// transaction cannot be read or the kernel fails, 100 for a bad signature.
bool CheckProofOfStake(const CBlockIndex* pindexPrev, const CTransaction& tx, unsigned int nBits,
                       uint256& hashProofOfStake, uint256& targetProofOfStake) EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// A coin stake's time stamp equals its block's and is a multiple of 16.
// nHeight is not used.
bool CheckCoinStakeTimestamp(int nHeight, int64_t nTimeBlock, int64_t nTimeTx);

// The wallet's pre-check of staking prevout at nTime: false, without a log
// line, when the output or its block cannot be read or it is younger than the
// minimum stake age; else the kernel test. pBlockTime, when given, receives
// the time of the output's block once it is old enough. Runs without cs_main.
bool CheckKernel(const CBlockIndex* pindexPrev, unsigned int nBits, int64_t nTime, const COutPoint& prevout,
                 int64_t* pBlockTime = nullptr);

// nIntervalEnd - nIntervalBeginning - the minimum stake age, unbounded.
int64_t GetWeight(int64_t nIntervalBeginning, int64_t nIntervalEnd);

#endif // TAVRIN_KERNEL_H
