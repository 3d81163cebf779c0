#ifndef TAVRIN_BLOCKCONNECT_H
#define TAVRIN_BLOCKCONNECT_H

// Connecting a block to the transaction index and disconnecting it again
// (CBlock::ConnectBlock, CBlock::DisconnectBlock, CTransaction::DisconnectInputs
// and CTransaction::GetCoinAge, declared with their records and defined in
// blockconnect.cpp), and what they change in memory once their batch has
// committed.
//
// The best-chain switch runs them inside one open index batch:
//
//   CTxDB txdb("r+");
//   txdb.TxnBegin();
//   CChainMemoryChanges changes;
//   if (!block.ConnectBlock(txdb, pindex, changes) || ...) {
//       txdb.TxnDiscard();              // index and memory as they were
//   } else if (txdb.TxnCommit()) {
//       changes.Apply();                // only now does memory change
//   }

#include "amount.h"
#include "blockindex.h"
#include "sync.h"
#include "txdb-leveldb.h"

#include <map>
#include <memory>
#include <utility>
#include <vector>

class CBlock;

// What connecting and disconnecting blocks change outside the index: each
// connected entry's mint and money supply, and the wallets' view of the
// blocks' transactions. ConnectBlock and DisconnectBlock only record them
// here, in order; the caller applies them once the batch they wrote into has
// committed, and drops them with the batch otherwise. A failed connection or
// disconnection records nothing.
class CChainMemoryChanges
{
public:
    // pindex's mint and money supply, counting a connection recorded here.
    CAmount Mint(const CBlockIndex* pindex) const EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    CAmount MoneySupply(const CBlockIndex* pindex) const EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    // pindex's stored record as the recorded changes make it.
    CDiskBlockIndex DiskForm(const CBlockIndex* pindex) const EXCLUSIVE_LOCKS_REQUIRED(cs_main);

    void SetMint(CBlockIndex* pindex, CAmount nMint, CAmount nMoneySupply);
    // Raises SyncTransaction for every transaction of (a copy of) block, in
    // block order, when applied.
    void SyncTransactions(const CBlock& block, bool fConnect);
    // block outlives these changes, so its notifications name it instead of
    // a copy: copying every connected block cost a few percent of an import.
    void KeepBlock(const CBlock& block) { pblockKept = &block; }

    bool Empty() const { return mapMint.empty() && vSync.empty(); }

    // Sets the recorded mints and money supplies, then raises the recorded
    // wallet notifications in the order they were recorded, and forgets them.
    void Apply() EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    void Clear();

private:
    std::map<CBlockIndex*, std::pair<CAmount, CAmount> > mapMint;
    std::vector<std::pair<std::shared_ptr<const CBlock>, bool> > vSync;
    const CBlock* pblockKept = nullptr;
};

// A block whose inputs (those of every transaction but the coinbase) number
// fewer than this has its signatures checked on the connecting thread alone:
// waking the workers for a handful of checks costs more than they save.
// Measured with the benchmark BM_ConnectSmallBlock on 14 workers: blocks of 1
// or 2 inputs connected faster on one thread, of 4 and 8 about as fast either
// way, of 16 and more 1.5 to 2.2 times faster on the workers (on a busy
// machine the workers paid only from 64 inputs on).
static const unsigned int DEFAULT_PARALLEL_CHECK_MIN_INPUTS = 16;

// The input count from which on ConnectBlock hands the checks to the worker
// pool; returns the count in force before. For tests, which force each path.
unsigned int SetParallelCheckMinInputs(unsigned int nMinInputs);

#endif // TAVRIN_BLOCKCONNECT_H
