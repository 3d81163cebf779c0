#ifndef TAVRIN_MINER_H
#define TAVRIN_MINER_H

// Block creation: templates from the memory pool for the staking thread and
// the mining commands, the work buffers of external proof-of-work miners, and
// the hand-over of finished blocks to block processing. The chain layer owns
// the two wallet interfaces below, so it never includes a wallet header; the
// wallet implements them.

#include "amount.h"
#include "block.h"
#include "blockindex.h"
#include "key.h"
#include "pubkey.h"
#include "sync.h"
#include "transaction.h"
#include "uint256.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// ---------------------------------------------------------------------------
// What block creation needs of a wallet
// ---------------------------------------------------------------------------

// A key reserved from a wallet's key pool for the coinbase of a work
// template. The destructor of an implementation returns a key that was not
// kept.
class CMinerReserveKey
{
public:
    virtual ~CMinerReserveKey() = default;
    // The reserved key (reserving one on the first call); false when the key
    // pool gives none.
    virtual bool GetReservedKey(CPubKey& pubkey) = 0;
    // Removes the reserved key from the pool for good.
    virtual void KeepKey() = 0;
    // Puts the reserved key back into the pool.
    virtual void ReturnKey() = 0;
};

// The wallet that stakes and receives mined blocks.
class CMinerWallet
{
public:
    virtual ~CMinerWallet() = default;

    // True while the wallet is encrypted and no master key is loaded.
    virtual bool IsLocked() = 0;

    // A new reservation on the wallet's key pool.
    virtual std::unique_ptr<CMinerReserveKey> ReserveKey() = 0;

    // Searches the wallet's coins for a kernel at txNew's time stamp minus n,
    // for n from 0 while n < nSearchInterval, the wallet serving as its own
    // key store. On success txNew is a signed coin stake (first output empty,
    // the kernel's output as first input, the stake reward plus nFees paid
    // out), its time stamp moved back by the n that succeeded, and key is the
    // private key that must sign the block. False when no kernel is found or
    // the coin stake cannot be built.
    virtual bool CreateCoinStake(unsigned int nBits, int64_t nSearchInterval, CAmount nFees, CTransaction& txNew,
                                 CKey& key) = 0;

    // Sets the count of peer requests for hash to 0, under the wallet's lock.
    // Called with cs_main held (the wallet's lock comes after it).
    virtual void ResetRequestCount(const uint256& hash) EXCLUSIVE_LOCKS_REQUIRED(cs_main) = 0;

    // Compares every wallet output's spent flag with the transaction index
    // and, unless fCheckOnly, repairs the differences; reports the number of
    // mismatched outputs and their amount.
    virtual void FixSpentCoins(int& nMismatchSpent, CAmount& nBalanceInQuestion, bool fCheckOnly) = 0;
};

// ---------------------------------------------------------------------------
// Templates
// ---------------------------------------------------------------------------

// Options read on every CreateNewBlock, with their defaults.
static const unsigned int DEFAULT_BLOCK_MAX_SIZE = 750000;
static const unsigned int DEFAULT_BLOCK_PRIORITY_SIZE = 50000;
static const unsigned int DEFAULT_BLOCK_MIN_SIZE = 0;

// Transactions (the coinbase not counted) and counted size (from 1000) of the
// last template; read by the mining commands.
extern std::atomic<uint64_t> nLastBlockTx;
extern std::atomic<uint64_t> nLastBlockSize;

// A new block on pindexBest: a coinbase, then the pool's transactions by
// priority and then by fee within "-blockmaxsize" (clamped to 1000 ...
// MAX_BLOCK_SIZE - 1000) and the signature-operation limit, the target the
// next block of its kind needs, and its time stamp. A work template pays its
// coinbase to a key reserved from reservekey and carries the reward; a stake
// template's coinbase has one empty output, takes no key, and holds no
// transaction stamped after the coinbase. The merkle root is left for the
// caller. Null only when a work template gets no key. *pFees, when given,
// receives the chosen transactions' fees, and *pvTxFees the fee of each, in
// block order after the coinbase. Takes cs_main, then the pool's lock;
// cs_main is recursive, and the mining commands call it with the lock held.
std::unique_ptr<CBlock> CreateNewBlock(CMinerReserveKey& reservekey, bool fProofOfStake = false,
                                       CAmount* pFees = nullptr, std::vector<CAmount>* pvTxFees = nullptr);

// Gives the coinbase a new extra nonce (back to 1 whenever the block's parent
// differs from that of the previous call) in its input script, after the
// block's height, and recomputes the merkle root. Keeps process-wide state:
// its callers, the work commands, hold cs_main.
void IncrementExtraNonce(CBlock* pblock, const CBlockIndex* pindexPrev, unsigned int& nExtraNonce)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// ---------------------------------------------------------------------------
// Work buffers of external proof-of-work miners (the "getwork" layout; an
// interface, so the bytes stay exactly as they are)
// ---------------------------------------------------------------------------

// pdata (128 bytes): the 80-byte header with SHA-256 padding for 80 bytes;
// phash1 (64 bytes): 32 zero bytes with SHA-256 padding for 32 bytes; both
// with every 32-bit word byte-reversed. pmidstate (32 bytes): the SHA-256
// state words, in machine order, after the first 64 bytes of the header.
void FormatHashBuffers(const CBlock* pblock, char* pmidstate, char* pdata, char* phash1);

// One SHA-256 compression of the 64 bytes at pinput, read as sixteen
// byte-reversed 32-bit words, from the eight state words at pinit; the new
// state goes to pstate. States are in machine order.
void SHA256Transform(void* pstate, const void* pinput, const void* pinit);

// ---------------------------------------------------------------------------
// Finished blocks
// ---------------------------------------------------------------------------

// Where finished blocks go: ProcessBlock with no peer, called under cs_main.
// Tests install a processor of their own here. Returns whether the block was
// accepted.
typedef std::function<bool(CBlock& block)> BlockProcessor;
// Installs f (empty: back to ProcessBlock). Not thread-safe: set before any
// thread mines or stakes.
void SetBlockProcessor(const BlockProcessor& f);

// Takes a solved proof-of-work block: its scrypt hash must meet nBits and its
// parent must still be the tip. Then keeps the reserved key, resets the
// wallet's request count for the block and hands it to block processing.
// False (logged) on a stake block, a hash above the target, a stale parent
// (nothing is then taken from the key pool) or a refused block. Takes cs_main
// (recursive: the work commands call it with the lock held).
bool CheckWork(CBlock* pblock, CMinerWallet& wallet, CMinerReserveKey& reservekey);

// ---------------------------------------------------------------------------
// Staking
// ---------------------------------------------------------------------------

// Length in seconds of the last stretch the wallet searched for a kernel; 0
// while the staking thread waits. Read by the staking indicator and
// "getstakinginfo".
extern std::atomic<int64_t> nLastCoinStakeSearchInterval;
// Adjusted time of SignBlock's last search; 0 until SignBlock first runs,
// which sets it to the adjusted time (so that first call searches nothing).
extern std::atomic<int64_t> nLastCoinStakeSearchTime;
// The pause after a round without a stake is nMinerSleep (chainstate.h).

// Verifies a signed proof-of-stake block (its kernel on the parent) and,
// while its parent is still the tip, resets the wallet's request count for
// it, hands it to block processing and, once accepted, lets the wallet repair
// its spent flags. False (logged) on a work block, a failed kernel, a stale
// parent or a refused block.
bool CheckStake(CBlock* pblock, CMinerWallet& wallet) LOCKS_EXCLUDED(cs_main);

// The staking thread's view of time and of its own priority; tests replace it.
class CStakeMinerEnv
{
public:
    virtual ~CStakeMinerEnv() = default;
    // Waits nMilliseconds; false when the thread is to stop instead.
    virtual bool Sleep(int64_t nMilliseconds) = 0;
    // Sets the thread's niceness (0 normal, 20 lowest).
    virtual void SetNiceness(int nNiceness) = 0;
};

// The real environment: sleeps in short steps and stops early once shutdown
// is requested (or the boost thread is interrupted); niceness through
// setpriority on this thread.
class CSystemStakeMinerEnv : public CStakeMinerEnv
{
public:
    bool Sleep(int64_t nMilliseconds) override;
    void SetNiceness(int nNiceness) override;
};

// The staking loop: waits while the wallet is locked, while there are no
// peers or the initial download runs (and, once after each such wait, while
// fewer than 3 peers are connected or the tip is more than 10 minutes old),
// then builds a stake template, has the wallet sign it and submits it. Holds
// one key reservation for its lifetime. Returns when env says stop or no
// template can be built.
void StakeMiner(CMinerWallet& wallet, CStakeMinerEnv& env) LOCKS_EXCLUDED(cs_main);

// The thread body started by start-up: the loop above in the real
// environment, under the thread name "tavrin-miner".
void ThreadStakeMiner(CMinerWallet* pwallet);

#endif // TAVRIN_MINER_H
