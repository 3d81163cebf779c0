#ifndef TAVRIN_MERKLETX_H
#define TAVRIN_MERKLETX_H

// A transaction with the proof of where it sits in the chain, its depth and
// maturity (raised by a complete instant lock), and the lookups of any
// transaction by id.

#include "blockindex.h"
#include "serialize.h"
#include "sync.h"
#include "transaction.h"
#include "uint256.h"

#include <string>
#include <vector>

class CBlock;
class CTxDB;

// A transaction linked to its block by the block hash, the merkle branch and
// its position. The wallet keeps each of its transactions as one.
class CMerkleTx : public CTransaction
{
public:
    // Identity hash of the block that holds the transaction; 0 while none.
    uint256 hashBlock;
    std::vector<uint256> vMerkleBranch;
    // Position in the block; -1 while none is known.
    int nIndex;
    // Memory only: the branch has once been found to lead to the block's
    // merkle root. Never cleared.
    mutable bool fMerkleVerified;

    CMerkleTx() { Init(); }
    explicit CMerkleTx(const CTransaction& txIn) : CTransaction(txIn) { Init(); }

    void Init()
    {
        hashBlock.SetNull();
        nIndex = -1;
        fMerkleVerified = false;
    }

    // Links the transaction to pblock, or, when null, to the block the index
    // names for it. Returns the confirmations of that block, 0 when it is not
    // on the best chain, the transaction is not indexed or not in the block
    // (then the branch is emptied, nIndex is -1 and an error is logged).
    int SetMerkleBranch(const CBlock* pblock = nullptr) EXCLUSIVE_LOCKS_REQUIRED(cs_main);

    // Plain confirmations of the linked block, 0 when there is none, it is off
    // the best chain or the branch does not lead to its merkle root. pindexRet
    // is set only on a positive result.
    int GetDepthInMainChainINTERNAL(CBlockIndex*& pindexRet) const EXCLUSIVE_LOCKS_REQUIRED(cs_main);

    // The confirmations, -1 when neither on the best chain nor in the memory
    // pool. Below 10 confirmations a complete instant lock (spork 10001 active,
    // -rapidseal on, more than 9 votes) adds nRapidsealDepth when enableIX.
    int GetDepthInMainChain(CBlockIndex*& pindexRet, bool enableIX = true) const EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    int GetDepthInMainChain(bool enableIX = true) const EXCLUSIVE_LOCKS_REQUIRED(cs_main)
    {
        CBlockIndex* pindexRet;
        return GetDepthInMainChain(pindexRet, enableIX);
    }

    // Blocks until a coinbase or coinstake output may be spent (the coinbase
    // maturity less the depth with locks, at least 0); 0 for any other
    // transaction.
    int GetBlocksToMaturity() const EXCLUSIVE_LOCKS_REQUIRED(cs_main);

    // AcceptToMemoryPool on the global pool, without a missing-inputs flag.
    bool AcceptToMemoryPool(bool fLimitFree, bool fRejectInsaneFee, bool fIgnoreFees,
                            std::string* pstrFeeRefusal = nullptr) EXCLUSIVE_LOCKS_REQUIRED(cs_main);

    // Votes of the transaction's lock: -3 while spork 10001 is off, -1 with
    // -rapidseal off or without a lock.
    int GetTransactionLockSignatures() const;

    // True with -rapidseal off; false without a lock; else whether the lock's
    // time-out lies before now.
    bool IsTransactionLockTimedOut() const;

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        CTransaction::Serialize(s);
        s << hashBlock << vMerkleBranch << nIndex;
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        Init();
        CTransaction::Unserialize(s);
        s >> hashBlock >> vMerkleBranch >> nIndex;
    }
};

// Offers the supporting transactions vtxPrev that are neither coinbase nor
// coinstake nor known to the pool or the index, then wtx itself, to the memory
// pool as a wallet does (limit-free off, insane fees refused); the result is
// wtx's. The wallet's transaction (CWalletTx::AcceptWalletTransaction) runs
// this with its own supporting list.
bool AcceptWalletTransaction(CTxDB& txdb, CMerkleTx& wtx, std::vector<CMerkleTx>& vtxPrev)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// Finds a transaction anywhere: the memory pool (hashBlock untouched), the
// index (hashBlock set when the block header reads), or a block off the best
// chain (hashBlock set to that block's). Takes cs_main.
bool GetTransaction(const uint256& hash, CTransaction& tx, uint256& hashBlock);

// Adds up the values of the outputs tx's inputs spend, found as GetTransaction
// finds them; wide, since a peer's transaction may name any values. False when
// some previous transaction is not found: the sum then holds the found ones.
bool SumKnownInputs(const CTransaction& tx, __int128& nValueIn);

// Blocks between the block of the input's previous transaction and the tip; 0
// when that transaction is only in the pool, in a block off the main chain,
// or not found.
int GetInputAge(const CTxIn& vin) EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// The input age raised by nRapidsealDepth when the input is at most 5 blocks
// old and the lock nTXHash has more than 9 votes; -1 otherwise.
int GetInputAgeRS(const uint256& nTXHash, const CTxIn& vin) EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// nRapidsealDepth when the transaction's lock is complete, else 0.
int GetRSConfirmations(const uint256& nTXHash);

#endif // TAVRIN_MERKLETX_H
