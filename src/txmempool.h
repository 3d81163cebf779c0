#ifndef TAVRIN_TXMEMPOOL_H
#define TAVRIN_TXMEMPOOL_H

#include "sync.h"
#include "transaction.h"
#include "uint256.h"

#include <cstdint>
#include <map>
#include <vector>

// Names one input of a pool transaction: the pool's own copy of the spender and
// the index of the spending input. The pointer is valid while that transaction
// stays in the pool.
class CSpendingInput
{
public:
    const CTransaction* ptx;
    uint32_t n;

    CSpendingInput() : ptx(nullptr), n(0) {}
    CSpendingInput(const CTransaction* ptxIn, uint32_t nIn) : ptx(ptxIn), n(nIn) {}
    bool IsNull() const { return ptx == nullptr; }
};

// The pool of valid transactions not yet in a block. It checks nothing itself:
// admission validates first and then stores here. Every operation takes cs for
// its whole duration; callers holding cs_main take cs after it, and the pool
// never takes cs_main.
//
// Invariant: for every pool transaction t and every input i of t, mapSpenders
// maps t.vin[i].prevout to (t, i), and mapSpenders holds nothing else.
class CTxMemPool
{
public:
    mutable RecursiveMutex cs;

private:
    uint32_t nTransactionsUpdated GUARDED_BY(cs);

public:
    std::map<uint256, CTransaction> mapTxByHash GUARDED_BY(cs);
    std::map<COutPoint, CSpendingInput> mapSpenders GUARDED_BY(cs);

    CTxMemPool();

    // Stores tx under hash, replacing an entry with that id, and records its
    // inputs as spent. The caller has validated tx and made sure that none of
    // its outpoints is already spent by another pool transaction. Always true.
    bool addUnchecked(const uint256& hash, const CTransaction& tx);

    // Removes tx when present; with fRecursive its pool descendants go first,
    // depth first. An absent tx changes nothing, the counter included. Always true.
    bool remove(const CTransaction& tx, bool fRecursive = false);

    // Removes, recursively, every pool transaction other than tx itself that
    // spends an outpoint which tx spends. Always true.
    bool removeConflicts(const CTransaction& tx);

    void clear();

    // Every pool id in ascending order; vtxid is emptied first.
    void queryHashes(std::vector<uint256>& vtxid) const;

    // Copies the pool transaction with this id into result; false, with result
    // untouched, when absent.
    bool lookup(const uint256& hash, CTransaction& result) const;

    bool contains(const uint256& hash) const;

    unsigned long size() const;

    uint32_t GetTransactionsUpdated() const;
    void AddTransactionsUpdated(uint32_t n);
};

#endif // TAVRIN_TXMEMPOOL_H
