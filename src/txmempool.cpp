/*
 * Keeps transactions in two linked maps under one lock: mapTxByHash owns them by id, and
 * mapSpenders leads from a spent outpoint to its spender. The second holds raw pointers into the
 * first, so a transaction is stored before its inputs are linked, and unlinked before it is
 * erased. Removal follows the links from outputs to descendants, and conflict removal from inputs
 * to rivals. Changes to the contents also advance a counter.
 */
#include "txmempool.h"

CTxMemPool::CTxMemPool() : nTransactionsUpdated(0)
{
}

bool CTxMemPool::addUnchecked(const uint256& hash, const CTransaction& tx)
{
    LOCK(cs);
    // An entry being replaced must not leave spenders pointing at its old inputs.
    auto it = mapTxByHash.find(hash);
    if (it != mapTxByHash.end()) {
        for (const CTxIn& txin : it->second.vin) {
            auto spender = mapSpenders.find(txin.prevout);
            if (spender != mapSpenders.end() && spender->second.ptx == &it->second)
                mapSpenders.erase(spender);
        }
        it->second = tx;
    } else {
        it = mapTxByHash.emplace(hash, tx).first;
    }
    // Link to the map's own copy, not the parameter, which may die with the caller. Map nodes do
    // not move when others come or go, so the pointers hold until this entry is erased.
    const CTransaction& stored = it->second;
    for (uint32_t i = 0; i < stored.vin.size(); i++)
        mapSpenders[stored.vin[i].prevout] = CSpendingInput(&stored, i);
    nTransactionsUpdated++;
    return true;
}

bool CTxMemPool::remove(const CTransaction& tx, bool fRecursive)
{
    // cs must be recursive: this method calls itself, and removeConflicts calls it with the lock
    // held.
    LOCK(cs);
    const uint256 hash = tx.GetHash();
    auto it = mapTxByHash.find(hash);
    if (it == mapTxByHash.end())
        return true;
    if (fRecursive) {
        for (uint32_t i = 0; i < tx.vout.size(); i++) {
            auto spender = mapSpenders.find(COutPoint(hash, i));
            if (spender != mapSpenders.end()) {
                // Copy first: the recursive call frees the spender's storage.
                const CTransaction child = *spender->second.ptx;
                // With A spent by B and B by C, removing A erases C, then B, then A, and the
                // counter rises by three.
                remove(child, true);
            }
        }
        // The recursion may not have invalidated it (other ids), but look it up
        // again rather than rely on that.
        it = mapTxByHash.find(hash);
        if (it == mapTxByHash.end())
            return true;
    }
    // Erase only the entries that point at this transaction, so a stale caller
    // copy with different inputs cannot unlink another transaction's spends.
    for (const CTxIn& txin : it->second.vin) {
        auto spender = mapSpenders.find(txin.prevout);
        if (spender != mapSpenders.end() && spender->second.ptx == &it->second)
            mapSpenders.erase(spender);
    }
    mapTxByHash.erase(it);
    nTransactionsUpdated++;
    return true;
}

bool CTxMemPool::removeConflicts(const CTransaction& tx)
{
    LOCK(cs);
    for (const CTxIn& txin : tx.vin) {
        auto spender = mapSpenders.find(txin.prevout);
        // A rival that spends two of tx's inputs is gone after the first, so the second finds no
        // link.
        if (spender == mapSpenders.end())
            continue;
        const CTransaction& txConflict = *spender->second.ptx;
        if (txConflict == tx)
            continue;
        const CTransaction conflict = txConflict;
        remove(conflict, true);
    }
    return true;
}

void CTxMemPool::clear()
{
    LOCK(cs);
    mapSpenders.clear();
    mapTxByHash.clear();
    nTransactionsUpdated++;
}

void CTxMemPool::queryHashes(std::vector<uint256>& vtxid) const
{
    vtxid.clear();
    LOCK(cs);
    vtxid.reserve(mapTxByHash.size());
    for (const auto& entry : mapTxByHash)
        vtxid.push_back(entry.first);
}

bool CTxMemPool::lookup(const uint256& hash, CTransaction& result) const
{
    LOCK(cs);
    auto it = mapTxByHash.find(hash);
    if (it == mapTxByHash.end())
        return false;
    result = it->second;
    return true;
}

bool CTxMemPool::contains(const uint256& hash) const
{
    LOCK(cs);
    return mapTxByHash.count(hash) != 0;
}

unsigned long CTxMemPool::size() const
{
    LOCK(cs);
    return mapTxByHash.size();
}

uint32_t CTxMemPool::GetTransactionsUpdated() const
{
    LOCK(cs);
    return nTransactionsUpdated;
}

void CTxMemPool::AddTransactionsUpdated(uint32_t n)
{
    LOCK(cs);
    // Unsigned, so it wraps past 2^32 - 1: compare readings for difference, not order.
    nTransactionsUpdated += n;
}
