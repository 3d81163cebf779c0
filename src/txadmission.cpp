#include "txadmission.h"

#include "blockfile.h"
#include "chainparams.h"
#include "chainstate.h"
#include "interpreter.h"
#include "random.h"
#include "txcheck.h"
#include "txdb-leveldb.h"
#include "txinputs.h"
#include "txlockstate.h"
#include "txmempool.h"
#include "util.h"
#include "utilstrencodings.h"

#include <cinttypes>
#include <map>
#include <string>

namespace {

// The checks both routines share, in their order: the pool does not hold tx,
// no other transaction's complete lock holds one of its inputs, and no pool
// transaction spends one of them. pszCaller prefixes the lock conflict's log
// line, which carries strReason.
bool NoConflicts(CTxMemPool& pool, const CTransaction& tx, const uint256& hash, const char* pszCaller,
                 const std::string& strReason)
{
    if (pool.contains(hash))
        return false;
    {
        LOCK(cs_txlocks);
        for (const CTxIn& txin : tx.vin) {
            std::map<COutPoint, uint256>::const_iterator it = mapLockedInputs.find(txin.prevout);
            if (it != mapLockedInputs.end() && it->second != hash)
                return ReportError("%s : conflicts with existing transaction lock: %s", pszCaller, strReason.c_str());
        }
    }
    // Nothing in the pool is ever replaced.
    LOCK(pool.cs);
    for (const CTxIn& txin : tx.vin) {
        if (pool.mapSpenders.count(txin.prevout))
            return false;
    }
    return true;
}

// The index cannot tell whether a record exists: refuse, without a score, and
// without calling anything missing.
bool IndexReadFailed(const char* pszCaller, const uint256& hash)
{
    return ReportError("%s : index read error for %s", pszCaller, hash.ToString().c_str());
}

// Fetches tx's inputs for a pool check; logs an invalid input or a read error.
// pmapIndexRead as for FetchInputs.
bool FetchPoolInputs(CTxDB& txdb, const CTransaction& tx, const uint256& hash, const char* pszCaller,
                     MapPrevTx& mapInputs, const std::map<uint256, CTxIndex>* pmapIndexRead = nullptr)
{
    const std::map<uint256, CTxIndex> mapNoTestPool;
    bool fInvalid = false;
    bool fReadError = false;
    if (tx.FetchInputs(txdb, mapNoTestPool, false, false, mapInputs, fInvalid, fReadError, pmapIndexRead))
        return true;
    if (fInvalid)
        return ReportError("%s : FetchInputs found invalid tx %s", pszCaller, hash.ToString().c_str());
    if (fReadError)
        return IndexReadFailed(pszCaller, hash);
    return false;
}

// The signature operations of tx, legacy and pay-to-script-hash together,
// within MAX_TX_SIGOPS; logs the refusal.
bool SigOpsWithinLimit(const CTransaction& tx, const MapPrevTx& mapInputs, const uint256& hash, const char* pszCaller)
{
    const unsigned int nSigOps = GetLegacySigOpCount(tx) + GetP2SHSigOpCount(tx, mapInputs);
    if (nSigOps > MAX_TX_SIGOPS)
        return ReportError("%s : too many sigops %s, %u > %u", pszCaller, hash.ToString().c_str(), nSigOps,
                           MAX_TX_SIGOPS);
    return true;
}

// Both routines name the admission limit when they refuse an insane fee.
bool RefuseInsaneFee(const uint256& hash, CAmount nFees)
{
    return ReportError("AcceptableInputs: : insane fees %s, %" PRId64 " > %" PRId64, hash.ToString().c_str(), nFees,
                       MAX_ADMISSION_FEE);
}

} // namespace

bool AcceptToMemoryPool(CTxMemPool& pool, CTransaction& tx, bool fLimitFree, bool* pfMissingInputs,
                        bool fRejectInsaneFee, bool fIgnoreFees, std::string* pstrFeeRefusal)
{
    if (pfMissingInputs)
        *pfMissingInputs = false;
    if (pstrFeeRefusal)
        pstrFeeRefusal->clear();

    if (!tx.CheckTransaction())
        return ReportError("AcceptToMemoryPool : CheckTransaction failed");
    if (tx.IsCoinBase())
        return tx.DoS(100, ReportError("AcceptToMemoryPool : coinbase as individual tx"));
    if (tx.IsCoinStake())
        return tx.DoS(100, ReportError("AcceptToMemoryPool : coinstake as individual tx"));

    const bool fTestNet = (Params().GetNetwork() == CChainParams::TESTNET);
    std::string strNonStd;
    if (!fTestNet && !IsStandardTx(tx, strNonStd))
        return ReportError("AcceptToMemoryPool : nonstandard transaction: %s", strNonStd.c_str());

    const uint256 hash = tx.GetHash();
    if (!NoConflicts(pool, tx, hash, "AcceptToMemoryPool", strNonStd))
        return false;

    // Its previous transactions are read through descriptors checked once:
    // no block file changes while cs_main is held.
    CBlockFileReadScope readScope;
    CTxDB txdb("r");
    CTxDB::RecordState state = txdb.FindTx(hash);
    if (state == CTxDB::RecordState::READ_ERROR)
        return IndexReadFailed("AcceptToMemoryPool", hash);
    if (state == CTxDB::RecordState::FOUND)
        return false; // already in the chain

    // Only outputs of transactions in the chain may be spent: a spend of a
    // pool transaction waits, as an orphan, for its parent's block. The
    // entries read here are the ones the inputs are fetched with: the index
    // is written only under cs_main, which the admission holds.
    std::map<uint256, CTxIndex> mapIndexRead;
    for (const CTxIn& txin : tx.vin) {
        if (mapIndexRead.count(txin.prevout.hash))
            continue;
        CTxIndex txindex;
        state = txdb.FindTxIndex(txin.prevout.hash, txindex);
        if (state == CTxDB::RecordState::READ_ERROR) {
            // An undecodable record still exists; the fetch reports it.
            state = txdb.FindTx(txin.prevout.hash);
            if (state == CTxDB::RecordState::READ_ERROR)
                return IndexReadFailed("AcceptToMemoryPool", hash);
        } else if (state == CTxDB::RecordState::FOUND) {
            mapIndexRead.emplace(txin.prevout.hash, std::move(txindex));
        }
        if (state == CTxDB::RecordState::NOT_FOUND) {
            if (pfMissingInputs)
                *pfMissingInputs = true;
            return false;
        }
    }

    MapPrevTx mapInputs;
    if (!FetchPoolInputs(txdb, tx, hash, "AcceptToMemoryPool", mapInputs, &mapIndexRead))
        return false;

    if (!fTestNet && !AreInputsStandard(tx, mapInputs))
        return ReportError("AcceptToMemoryPool : nonstandard transaction input");

    if (!SigOpsWithinLimit(tx, mapInputs, hash, "AcceptToMemoryPool"))
        return false;

    const CAmount nFees = tx.GetValueIn(mapInputs) - tx.GetValueOut();
    const unsigned int nSize = tx.GetSerializedSize();

    bool fSignedMixingTx;
    {
        LOCK(cs_txlocks);
        fSignedMixingTx = mapFogweaveBroadcastTxes.count(hash) != 0;
    }
    if (!fSignedMixingTx && !fIgnoreFees) {
        const CAmount nMinFee = GetMinFee(tx, nSize, true, GMF_SEND);
        if (fLimitFree && nFees < nMinFee)
            return ReportError("AcceptToMemoryPool : not enough fees %s, %" PRId64 " < %" PRId64,
                               hash.ToString().c_str(), nFees, nMinFee);
    }

    if (fRejectInsaneFee && nFees > MAX_ADMISSION_FEE) {
        if (pstrFeeRefusal)
            *pstrFeeRefusal = strprintf("its fee of %s TVR is above the %s TVR the memory pool takes",
                                        FormatMoney(nFees).c_str(), FormatMoney(MAX_ADMISSION_FEE).c_str());
        return RefuseInsaneFee(hash, nFees);
    }

    // The connections work on copies of the fetched entries: nothing stored
    // changes, and the test pool stays empty without the block flag.
    std::map<uint256, CTxIndex> mapUnused;
    if (!tx.ConnectInputs(txdb, mapInputs, mapUnused, MEMPOOL_TX_POS, pindexBest, false, false,
                          STANDARD_SCRIPT_VERIFY_FLAGS, true))
        return ReportError("AcceptToMemoryPool : ConnectInputs failed %s", hash.ToString().c_str());
    // Guards against a policy rule that would let through what consensus
    // refuses. Under flags that only refuse, the pass above has answered it.
    if ((STANDARD_SCRIPT_VERIFY_FLAGS & ~SCRIPT_FLAGS_ONLY_REFUSING) != 0 &&
        !tx.ConnectInputs(txdb, mapInputs, mapUnused, MEMPOOL_TX_POS, pindexBest, false, false, 0, true))
        return ReportError("AcceptToMemoryPool: : BUG! PLEASE REPORT THIS! ConnectInputs failed against MANDATORY "
                           "but not STANDARD flags %s",
                           hash.ToString().c_str());

    pool.addUnchecked(hash, tx);
    walletSignals.SyncTransaction(tx, nullptr, true);
    LogPrint("mempool", "AcceptToMemoryPool : accepted %s (poolsz %u)\n", hash.ToString().c_str(),
             (unsigned int)pool.size());
    return true;
}

bool AcceptableInputs(CTxMemPool& pool, const CTransaction& txIn, bool fLimitFree, bool* pfMissingInputs,
                      bool fRejectInsaneFee, bool fMixingTx)
{
    if (pfMissingInputs)
        *pfMissingInputs = false;

    // Scores land on this copy, never on the caller's transaction.
    CTransaction tx(txIn);
    if (!tx.CheckTransaction())
        return ReportError("AcceptableInputs : CheckTransaction failed");
    if (tx.IsCoinBase())
        return tx.DoS(100, ReportError("AcceptableInputs : coinbase as individual tx"));
    if (tx.IsCoinStake())
        return tx.DoS(100, ReportError("AcceptableInputs : coinstake as individual tx"));

    const uint256 hash = tx.GetHash();
    if (!NoConflicts(pool, tx, hash, "AcceptableInputs", std::string()))
        return false;

    CTxDB txdb("r");
    const CTxDB::RecordState state = txdb.FindTx(hash);
    if (state == CTxDB::RecordState::READ_ERROR)
        return IndexReadFailed("AcceptableInputs", hash);
    if (state == CTxDB::RecordState::FOUND)
        return false;

    MapPrevTx mapInputs;
    if (!FetchPoolInputs(txdb, tx, hash, "AcceptableInputs", mapInputs))
        return false;

    if (!SigOpsWithinLimit(tx, mapInputs, hash, "AcceptableInputs"))
        return false;

    const CAmount nFees = tx.GetValueIn(mapInputs) - tx.GetValueOut();
    const unsigned int nSize = tx.GetSerializedSize();
    const CAmount nMinFee = GetMinFee(tx, nSize, true, GMF_SEND);
    if (!fMixingTx && fLimitFree && nFees < nMinFee)
        return ReportError("AcceptableInputs : not enough fees %s, %" PRId64 " < %" PRId64, hash.ToString().c_str(),
                           nFees, nMinFee);

    // The limit scales with the minimum fee; the message has always printed
    // the admission limit instead.
    if (fRejectInsaneFee && nFees > nMinFee * 10000)
        return RefuseInsaneFee(hash, nFees);

    std::map<uint256, CTxIndex> mapUnused;
    if (!tx.ConnectInputs(txdb, mapInputs, mapUnused, MEMPOOL_TX_POS, pindexBest, true, false,
                          STANDARD_SCRIPT_VERIFY_FLAGS, false))
        return ReportError("AcceptableInputs : ConnectInputs failed %s", hash.ToString().c_str());
    return true;
}

bool AddOrphanTx(const CTransaction& tx)
{
    const uint256 hash = tx.GetHash();
    if (mapOrphanTransactions.count(hash))
        return false;

    // Large orphans would let a peer fill the store cheaply; a legitimate one
    // is simply asked for again once its parents arrive.
    const unsigned int nSize = tx.GetSerializedSize();
    if (nSize > MAX_ORPHAN_TX_SIZE) {
        LogPrint("mempool", "ignoring large orphan tx (size: %u, hash: %s)\n", nSize, hash.ToString().c_str());
        return false;
    }

    mapOrphanTransactions[hash] = tx;
    for (const CTxIn& txin : tx.vin)
        mapOrphanTransactionsByPrev[txin.prevout.hash].insert(hash);
    nOrphanTxBytes += nSize;

    LogPrint("mempool", "stored orphan tx %s (mapsz %u)\n", hash.ToString().c_str(),
             (unsigned int)mapOrphanTransactions.size());
    return true;
}

void EraseOrphanTransaction(const uint256& hashIn)
{
    const uint256 hash = hashIn; // the caller's reference may be the key erased below
    std::map<uint256, CTransaction>::iterator it = mapOrphanTransactions.find(hash);
    if (it == mapOrphanTransactions.end())
        return;
    for (const CTxIn& txin : it->second.vin) {
        std::map<uint256, std::set<uint256> >::iterator itPrev = mapOrphanTransactionsByPrev.find(txin.prevout.hash);
        if (itPrev == mapOrphanTransactionsByPrev.end())
            continue;
        itPrev->second.erase(hash);
        if (itPrev->second.empty())
            mapOrphanTransactionsByPrev.erase(itPrev);
    }
    nOrphanTxBytes -= it->second.GetSerializedSize();
    mapOrphanTransactions.erase(it);
}

unsigned int LimitOrphanTxSize(unsigned int nMaxOrphans, uint64_t nMaxBytes)
{
    unsigned int nEvicted = 0;
    while (!mapOrphanTransactions.empty() &&
           (mapOrphanTransactions.size() > nMaxOrphans || nOrphanTxBytes > nMaxBytes)) {
        // The first orphan at or after a random id, so a peer cannot choose
        // which ones go.
        std::map<uint256, CTransaction>::iterator it = mapOrphanTransactions.lower_bound(GetRandHash());
        if (it == mapOrphanTransactions.end())
            it = mapOrphanTransactions.begin();
        EraseOrphanTransaction(it->first);
        ++nEvicted;
    }
    return nEvicted;
}
