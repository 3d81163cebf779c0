/*
 * Works out how deeply a transaction is buried and finds transactions by hash. SetMerkleBranch
 * records a block hash, a position and a Merkle branch in a CMerkleTx, and the depth methods later
 * check these against mapBlockIndex and the main chain. Enough votes in mapTxLocks can raise a
 * reported depth by nRapidsealDepth. GetTransaction looks in the memory pool, then the transaction
 * index, then blocks off the best chain; the input sum and input ages rest on it.
 */
#include "merkletx.h"

#include "block.h"
#include "blockfile.h"
#include "blockindex.h"
#include "chainparams.h"
#include "chainstate.h"
#include "sporkstate.h"
#include "txadmission.h"
#include "txdb-leveldb.h"
#include "txlockstate.h"
#include "util.h"
#include "utiltime.h"

namespace {

// The vote count of the transaction's lock record, or false without one.
bool LockSignatures(const uint256& hash, int& nSignaturesRet)
{
    // Held through the count as well, because the iterator points into the shared map. The output
    // is written only when a record exists.
    LOCK(cs_txlocks);
    std::map<uint256, CTransactionLock>::const_iterator it = mapTxLocks.find(hash);
    if (it == mapTxLocks.end())
        return false;
    nSignaturesRet = it->second.CountSignatures();
    return true;
}

} // namespace

int CMerkleTx::SetMerkleBranch(const CBlock* pblock)
{
    // Declared outside the branch because pblock may point to it until the method ends.
    CBlock blockTmp;
    if (pblock == nullptr) {
        CTxDB txdb("r");
        CTxIndex txindex;
        if (!txdb.ReadTxIndex(GetHash(), txindex))
            return 0;
        if (!ReadBlockFromDisk(blockTmp, txindex.pos.nFile, txindex.pos.nBlockPos, true))
            return 0;
        pblock = &blockTmp;
    }

    hashBlock = pblock->GetHash();

    const CTransaction& self = *this;
    // The loop counter is the member itself, so a match leaves the transaction's position stored;
    // -1 marks a failed search, which the depth lookup treats as unconfirmed.
    for (nIndex = 0; nIndex < (int)pblock->vtx.size(); nIndex++) {
        if (pblock->vtx[nIndex] == self)
            break;
    }
    if (nIndex == (int)pblock->vtx.size()) {
        vMerkleBranch.clear();
        nIndex = -1;
        LogPrintf("ERROR: SetMerkleBranch() : couldn't find tx in block\n");
        return 0;
    }
    vMerkleBranch = pblock->CollectMerkleBranch(nIndex);

    // Returning 0 from here on keeps the hash and branch, so a later depth call can count the
    // block once it is on the main chain.
    BlockMap::const_iterator mi = mapBlockIndex.find(hashBlock);
    if (mi == mapBlockIndex.end())
        return 0;
    const CBlockIndex* pindex = mi->second;
    if (!pindex || !pindex->IsInMainChain())
        return 0;
    return pindexBest->nHeight - pindex->nHeight + 1;
}

int CMerkleTx::GetDepthInMainChainINTERNAL(CBlockIndex*& pindexRet) const
{
    if (hashBlock.IsNull() || nIndex == -1)
        return 0;

    BlockMap::const_iterator mi = mapBlockIndex.find(hashBlock);
    if (mi == mapBlockIndex.end())
        return 0;
    CBlockIndex* pindex = mi->second;
    if (!pindex || !pindex->IsInMainChain())
        return 0;

    // Hashed up to the root once per object.
    if (!fMerkleVerified) {
        // Hashing up the branch must reproduce the block's root, which proves the transaction
        // belongs to that block. A failure isn't remembered, so the next call checks again.
        if (CBlock::VerifyMerkleBranch(GetHash(), vMerkleBranch, nIndex) != pindex->hashMerkleRoot)
            return 0;
        fMerkleVerified = true;
    }

    pindexRet = pindex;
    // The tip itself counts as 1: with the tip at height 100, a block at 98 gives 3.
    return pindexBest->nHeight - pindex->nHeight + 1;
}

int CMerkleTx::GetDepthInMainChain(CBlockIndex*& pindexRet, bool enableIX) const
{
    const int nDepth = GetDepthInMainChainINTERNAL(pindexRet);
    // Depth 0 is kept for a transaction waiting in the pool; -1 says it is neither there nor in a
    // main-chain block.
    if (nDepth == 0 && !mempool.contains(GetHash()))
        return -1;

    // From 10 blocks on, the real depth is reported alone and the lock table isn't consulted.
    if (nDepth >= 10 || !enableIX)
        return nDepth;
    if (!IsSporkActive(SPORK_2_RAPIDSEAL) || !fEnableRapidseal)
        return nDepth;

    int nSignatures = 0;
    if (LockSignatures(GetHash(), nSignatures) && nSignatures >= INSTANT_LOCK_SIGNATURES)
        return nDepth + nRapidsealDepth;
    return nDepth;
}

int CMerkleTx::GetBlocksToMaturity() const
{
    if (!(IsCoinBase() || IsCoinStake()))
        return 0;
    // Clamped because the difference goes negative once the depth exceeds the maturity.
    return std::max(0, Params().CoinbaseMaturity() - GetDepthInMainChain(true));
}

bool CMerkleTx::AcceptToMemoryPool(bool fLimitFree, bool fRejectInsaneFee, bool fIgnoreFees,
                                   std::string* pstrFeeRefusal)
{
    return ::AcceptToMemoryPool(mempool, *this, fLimitFree, nullptr, fRejectInsaneFee, fIgnoreFees, pstrFeeRefusal);
}

int CMerkleTx::GetTransactionLockSignatures() const
{
    // Tested before the local switch, so -3 means the spork is off, while -1 covers both a
    // disabled node and a missing record. Zero or more is a real vote count.
    if (!IsSporkActive(SPORK_2_RAPIDSEAL))
        return -3;
    if (!fEnableRapidseal)
        return -1;
    int nSignatures = 0;
    if (LockSignatures(GetHash(), nSignatures))
        return nSignatures;
    return -1;
}

bool CMerkleTx::IsTransactionLockTimedOut() const
{
    // A disabled feature counts as timed out, whereas a missing record below does not.
    if (!fEnableRapidseal)
        return true;
    LOCK(cs_txlocks);
    std::map<uint256, CTransactionLock>::const_iterator it = mapTxLocks.find(GetHash());
    if (it == mapTxLocks.end())
        return false;
    return GetTime() > it->second.nTimeout;
}

bool AcceptWalletTransaction(CTxDB& txdb, CMerkleTx& wtx, std::vector<CMerkleTx>& vtxPrev)
{
    // Parents are offered first so that wtx can find the outputs it spends. Coinbases and
    // coinstakes are passed over, since they are valid only inside a block. A refused parent
    // doesn't stop the loop; the result is that of wtx alone.
    for (CMerkleTx& tx : vtxPrev) {
        if (tx.IsCoinBase() || tx.IsCoinStake())
            continue;
        const uint256 hash = tx.GetHash();
        if (!mempool.contains(hash) && !txdb.ContainsTx(hash))
            tx.AcceptToMemoryPool(false, true, false);
    }
    return wtx.AcceptToMemoryPool(false, true, false);
}

bool SumKnownInputs(const CTransaction& tx, __int128& nValueIn)
{
    // The sum is added to whatever nValueIn already holds, so the caller must initialise it. A
    // missing parent makes the result false, yet the remaining inputs are still added.
    bool fAllFound = true;
    for (const CTxIn& txin : tx.vin) {
        CTransaction txPrev;
        uint256 hashBlock;
        if (!GetTransaction(txin.prevout.hash, txPrev, hashBlock))
            fAllFound = false;
        else if (txin.prevout.n < txPrev.vout.size())
            nValueIn += txPrev.vout[txin.prevout.n].nValue;
    }
    return fAllFound;
}

bool GetTransaction(const uint256& hash, CTransaction& tx, uint256& hashBlock)
{
    // Covers the walk over mapBlockIndex further down as well as the lookups.
    LOCK(cs_main);
    // A pool hit leaves hashBlock as the caller passed it.
    if (mempool.lookup(hash, tx))
        return true;

    CTxDB txdb("r");
    CTxIndex txindex;
    tx.SetNull();
    if (txdb.ReadTxIndex(hash, txindex) && ReadTransactionFromDisk(tx, txindex.pos)) {
        CBlock block;
        if (ReadBlockFromDisk(block, txindex.pos.nFile, txindex.pos.nBlockPos, false))
            hashBlock = block.GetHash();
        return true;
    }

    // The coinbases and coinstakes of blocks that left the best chain have no
    // index entry; only their blocks still hold them.
    for (const BlockMap::value_type& item : mapBlockIndex) {
        const CBlockIndex* pindex = item.second;
        // The tip has no pnext either, so it is excluded by name; other blocks without one are off
        // the best chain. Each of those is read from disk, which makes this the costly last
        // resort.
        if (pindex == pindexBest || pindex->pnext)
            continue;
        CBlock block;
        if (!ReadBlockFromDisk(block, pindex, true))
            continue;
        for (const CTransaction& txInBlock : block.vtx) {
            if (txInBlock.GetHash() == hash) {
                tx = txInBlock;
                // Without it the transaction would pass for one in the pool.
                hashBlock = pindex->GetBlockHash();
                return true;
            }
        }
    }
    return false;
}

int GetInputAge(const CTxIn& vin)
{
    CTransaction tx;
    uint256 hashBlock;
    if (!GetTransaction(vin.prevout.hash, tx, hashBlock) || !pindexBest)
        return 0;
    BlockMap::const_iterator mi = mapBlockIndex.find(hashBlock);
    // A block off the main chain confirms nothing.
    if (mi == mapBlockIndex.end() || !mi->second || !mi->second->IsInMainChain())
        return 0;
    // Unlike the depth methods this adds no 1: with the tip at 100, a parent at 98 has age 2 and
    // one in the tip has age 0.
    return pindexBest->nHeight - mi->second->nHeight;
}

int GetInputAgeRS(const uint256& nTXHash, const CTxIn& vin)
{
    int nAge = std::max(0, GetInputAge(vin));
    // The age is the input's, but the votes are those of nTXHash. Age 5 with enough votes gives 5
    // + nRapidsealDepth; age 6 gives -1 whatever the votes.
    if (nAge > 5)
        return -1;
    int nSignatures = 0;
    if (LockSignatures(nTXHash, nSignatures) && nSignatures >= INSTANT_LOCK_SIGNATURES)
        return nAge + nRapidsealDepth;
    return -1;
}

int GetRSConfirmations(const uint256& nTXHash)
{
    int nSignatures = 0;
    if (LockSignatures(nTXHash, nSignatures) && nSignatures >= INSTANT_LOCK_SIGNATURES)
        return nRapidsealDepth;
    return 0;
}

int CTxIndex::GetDepthInMainChain() const
{
    // The index entry holds only a disk position, so the block is read to learn the hash that
    // mapBlockIndex is keyed by.
    CBlock block;
    if (!ReadBlockFromDisk(block, pos.nFile, pos.nBlockPos, false))
        return 0;
    BlockMap::const_iterator mi = mapBlockIndex.find(block.GetHash());
    if (mi == mapBlockIndex.end() || !mi->second || !mi->second->IsInMainChain())
        return 0;
    return 1 + nBestHeight - mi->second->nHeight;
}
