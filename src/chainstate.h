#ifndef TAVRIN_CHAINSTATE_H
#define TAVRIN_CHAINSTATE_H

#include "bignum.h"
#include "blockindex.h"
#include "pubkey.h"
#include "script.h"
#include "sync.h"
#include "transaction.h"
#include "txmempool.h"
#include "uint256.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <boost/signals2/signal.hpp>

class CBlock;
struct COrphanBlock;

// ---------------------------------------------------------------------------
// Chain lock and best chain. cs_main (declared in blockindex.h) guards this
// section; it is always taken before CTxMemPool::cs, a wallet's lock or
// cs_vNodes.
// ---------------------------------------------------------------------------

// The pool of unconfirmed transactions; it has its own lock, taken after cs_main.
extern CTxMemPool mempool;

// Milliseconds the staking thread pauses after a try that found no stake
// (-minersleep); written by start-up before threads run.
extern int nMinerSleep;

// (stake outpoint, stake time) of every proof-of-stake block in the index; a
// second block with the same pair is a duplicate stake.
extern std::set<std::pair<COutPoint, unsigned int> > setStakeSeen GUARDED_BY(cs_main);

extern CBlockIndex* pindexGenesisBlock GUARDED_BY(cs_main);
extern uint256 nBestChainTrust GUARDED_BY(cs_main);
// Highest chain trust seen on a chain that failed to connect.
extern uint256 nBestInvalidTrust GUARDED_BY(cs_main);
extern uint256 hashBestChain GUARDED_BY(cs_main);
extern CBlockIndex* pindexBest GUARDED_BY(cs_main);
// Height of pindexBest; -1 while there is no chain.
extern int nBestHeight GUARDED_BY(cs_main);
// Time (seconds) at which the tip last changed.
extern int64_t nTimeBestReceived GUARDED_BY(cs_main);

// The height of pindexBest (-1 without a chain). Never waits on cs_main: when
// another thread holds it, the height the last committed tip switch published,
// so a thread that must not block behind a long chain operation (an import
// takes the lock again after every block) may call it. Exact for a thread that
// holds cs_main, or when the lock is free.
int GetChainHeight();
// Publishes nBestHeight for GetChainHeight; called wherever the tip is set.
void PublishBestHeight() EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// Called with cs_main released by a thread that takes it again and again with
// next to nothing between (an import, the message handler in a catch-up): a
// thread blocked on it meanwhile gets it first. Waits 5 ms at most.
void HandOffMainLock() LOCKS_EXCLUDED(cs_main);
// Tests wait as long as it takes; returns the previous bound.
std::chrono::microseconds SetMainLockHandOff(std::chrono::microseconds nMaxWait);

// ---------------------------------------------------------------------------
// Orphans: blocks whose parent and transactions whose inputs are not known yet.
// ---------------------------------------------------------------------------

// Orphan blocks kept in memory at most, unless -maxorphanblocks says otherwise.
static const unsigned int DEFAULT_MAX_ORPHAN_BLOCKS = 750;
extern std::map<uint256, COrphanBlock*> mapOrphanBlocks GUARDED_BY(cs_main);
extern std::multimap<uint256, COrphanBlock*> mapOrphanBlocksByPrev GUARDED_BY(cs_main);
extern std::set<std::pair<COutPoint, unsigned int> > setStakeSeenOrphan GUARDED_BY(cs_main);
extern std::map<uint256, CTransaction> mapOrphanTransactions GUARDED_BY(cs_main);
// Spent transaction hash -> hashes of the orphans that spend it.
extern std::map<uint256, std::set<uint256> > mapOrphanTransactionsByPrev GUARDED_BY(cs_main);
// Sum of the serialised sizes of the orphan transactions; kept by AddOrphanTx
// and EraseOrphanTransaction, which are the only writers of the two maps.
extern uint64_t nOrphanTxBytes GUARDED_BY(cs_main);

// ---------------------------------------------------------------------------
// Consensus constants of the stake rules. Read without a lock.
// ---------------------------------------------------------------------------

// Easiest proof-of-stake target: 2^236 - 1, compact 0x1e0fffff.
extern const CBigNum bnProofOfStakeLimit;
// Interval between stake modifier changes, in seconds.
extern const int nModifierInterval;
// The coinbase maturity and the minimum stake age are chain parameters
// (CChainParams::CoinbaseMaturity, CChainParams::StakeMinAge), so the test-only
// set can shorten them; the main and test networks keep 4 (10 on the test
// network) blocks and 28800 seconds.

// Appended to the input script of every coinbase this node builds; stays empty.
extern CScript COINBASE_FLAGS;

// Prefix hashed in front of every signed message: "Tavrin Signed Message:\n".
extern const std::string strMessageMagic;

// The hash a signed message is signed over: double SHA-256 of the
// compact-size length and bytes of strMessageMagic, then of strMessage (raw
// bytes, no terminating zero).
uint256 SignedMessageHash(const std::string& strMessage);
// Whether vchSig is a compact signature over strMessage's signed-message hash
// whose recovered key has keyID. A compressed and an uncompressed form of one
// key have different ids, so only the form that signed matches. False for a
// signature no key can be recovered from.
bool VerifySignedMessage(const CKeyID& keyID, const std::vector<unsigned char>& vchSig, const std::string& strMessage);

// ---------------------------------------------------------------------------
// Run flags set by start-up and the import thread. Read from any thread.
// ---------------------------------------------------------------------------

// True while the import thread reads block files.
extern std::atomic<bool> fImporting;
// True while a reindex run imports the block files from scratch.
extern std::atomic<bool> fReindex;
// The address index (-addrindex) is kept.
extern bool fAddrIndex;
// (fHaveGUI, the window flag, lives with the other process flags in util.h.)

// ---------------------------------------------------------------------------
// Wallet notifications. The chain drives every registered wallet through these
// six signals; slots run synchronously on the raising thread, in connection
// order. SyncTransaction, UpdatedTransaction and SetBestChain are raised under
// cs_main, so handlers take the wallet lock after it.
// ---------------------------------------------------------------------------

// What a wallet offers the chain. CWallet is the one implementation. A
// registered wallet must stay alive until it is unregistered.
class CWalletInterface
{
public:
    virtual void SyncTransaction(const CTransaction& tx, const CBlock* pblock, bool fConnect) = 0;
    virtual void EraseFromWallet(const uint256& hash) = 0;
    virtual void SetBestChain(const CBlockLocator& locator) = 0;
    virtual bool UpdatedTransaction(const uint256& hash) = 0;
    virtual void IncRequestCount(const uint256& hash) = 0;
    virtual void ResendWalletTransactions(bool fForce) = 0;

protected:
    // Never deleted through this interface.
    ~CWalletInterface() = default;
};

struct CWalletSignals {
    // (transaction, its block or null when not in a block, connected)
    boost::signals2::signal<void(const CTransaction&, const CBlock*, bool)> SyncTransaction;
    boost::signals2::signal<void(const uint256&)> EraseFromWallet;
    boost::signals2::signal<void(const uint256&)> UpdatedTransaction;
    boost::signals2::signal<void(const CBlockLocator&)> SetBestChain;
    boost::signals2::signal<void(const uint256&)> IncRequestCount;
    boost::signals2::signal<void(bool)> ResendWalletTransactions;
};

extern CWalletSignals walletSignals;

// Connects the wallet to all six signals, behind the slots already connected.
void RegisterWallet(CWalletInterface* pwalletIn);
// Disconnects the slots bound to this wallet; other wallets stay connected.
void UnregisterWallet(CWalletInterface* pwalletIn);
// Disconnects every slot of the six signals.
void UnregisterAllWallets();
// Raises SyncTransaction with these arguments.
void SyncWithWallets(const CTransaction& tx, const CBlock* pblock, bool fConnect);
// Raises ResendWalletTransactions with fForce.
void ResendWalletTransactions(bool fForce);

#endif // TAVRIN_CHAINSTATE_H
