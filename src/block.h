#ifndef TAVRIN_BLOCK_H
#define TAVRIN_BLOCK_H

#include "serialize.h"
#include "transaction.h"
#include "uint256.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Chain-layer records named by the chain rules declared on CBlock below.
class CBlockIndex;
class CChainMemoryChanges;
class CMinerWallet;
class CTxDB;

// Stream type bit: a block is written and read as its 80-byte header alone
// (as with SER_GETHASH).
static const int SER_BLOCKHEADERONLY = 0x20000;

// Size of the serialised header (nVersion through nNonce).
static const unsigned int BLOCK_HEADER_SIZE = 80;

// Readers grow the transaction vector by at most this many entries at a time.
static const unsigned int MAX_BLOCKTX_BATCH = 78125;

// A block: the 80-byte header, its transactions and the block signature.
// vMerkleTree caches the last merkle computation (leaves first, root last);
// it and nDoSPenalty (the misbehaviour score that failed checks add to, also
// on a const block) are memory-only.
class CBlock
{
public:
    // Versions below this are identified by the scrypt hash of the header.
    static const int CURRENT_VERSION = 7;

    // header
    int nVersion;
    uint256 hashPrevBlock;
    uint256 hashMerkleRoot;
    uint32_t nTime;
    uint32_t nBits;
    uint32_t nNonce;

    // body
    std::vector<CTransaction> vtx;
    std::vector<unsigned char> vchBlockSig;

    // memory only
    mutable std::vector<uint256> vMerkleTree;
    mutable int nDoSPenalty;

    CBlock() { SetNull(); }

    // Version 7, every header field zero, no transactions, no signature.
    void SetNull();
    // A block whose header was never set.
    bool IsNull() const { return nBits == 0; }

    int64_t GetBlockTime() const { return (int64_t)nTime; }

    // Adds nDoSIn to the misbehaviour score and returns fIn.
    bool DoS(int nDoSIn, bool fIn) const
    {
        nDoSPenalty += nDoSIn;
        return fIn;
    }

    // The 80 header bytes as they are serialised.
    void GetHeaderBytes(unsigned char out[BLOCK_HEADER_SIZE]) const;

    // Identity hash: scrypt of the header for nVersion < 7 (negative versions
    // included), double SHA-256 of the header from version 7 on. Recomputed on
    // every call.
    uint256 GetHash() const;
    // Proof-of-work hash: scrypt of the header, whatever the version.
    uint256 GetWorkHash() const;

    // More than one transaction and the second is a coinstake.
    bool IsProofOfStake() const { return vtx.size() > 1 && vtx[1].IsCoinStake(); }
    bool IsProofOfWork() const { return !IsProofOfStake(); }

    // Rebuilds vMerkleTree from vtx and returns the root (0 without
    // transaction). Call again after changing vtx.
    uint256 ComputeMerkleTree() const;
    // Branch of transaction nIndex, computing the tree first when none is
    // cached (or the cached one does not fit the transaction count). Empty for
    // blocks of at most one transaction and for a negative index.
    std::vector<uint256> CollectMerkleBranch(int nIndex) const;
    // Root that the branch leads to from hash at nIndex; 0 for nIndex -1.
    static uint256 VerifyMerkleBranch(uint256 hash, const std::vector<uint256>& vMerkleBranch, int nIndex);

    std::string ToString() const;

    // --- Chain rules. The chain layer defines these (blockcheck.cpp,
    // blockconnect.cpp, addrindex.cpp, miner.cpp); nothing below the chain layer calls
    // them. Callers hold cs_main (checked at run time: this layer cannot name
    // the lock). Each failure is logged and, where the rule gives one, scored
    // on nDoSPenalty; hostile content is refused, never a reason to stop.

    // Whether the block is well formed on its own: size, proof of work (with
    // fCheckPOW), time stamp, the coinbase and coin-stake layout, the block
    // signature (with fCheckSig), instant-lock conflicts, the masternode
    // payment of a stake block on the tip, each transaction, duplicates, the
    // signature-operation count and the merkle root (with fCheckMerkleRoot).
    bool CheckBlock(bool fCheckPOW = true, bool fCheckMerkleRoot = true, bool fCheckSig = true) const;
    // Whether CheckBlock with the same flags would pass every check that
    // reads the block alone (all but CheckBlockContext's), found without a
    // lock, a log line or a score, so that another thread can run it ahead:
    // a block that passes may be checked under CBlockContentCheckedScope.
    bool CheckBlockContent(bool fCheckPOW = true, bool fCheckMerkleRoot = true, bool fCheckSig = true) const;
    // A work block carries no signature; a stake block is signed by the key
    // its coin stake's second output pays to (pay-to-public-key only).
    bool CheckBlockSignature() const;
    // The parts of CheckBlock that read more than the block, in its order:
    // the time stamp against the adjusted time, then instant-lock conflicts
    // and the masternode payment.
    bool CheckBlockContext() const;
    bool CheckBlockFutureTime() const;
    bool CheckBlockLocksAndPayment() const;

    // Applies the block, stored at pindex, to the transaction index through
    // txdb (whose open batch the caller commits or discards): positions, spent
    // markers, fees, mint and reward limits, pindex's stored record with its
    // mint and money supply, the parent's successor, the address index with
    // -addrindex. Nothing in memory changes: what must change once the batch
    // has committed (the entry's mint and supply, the wallets' view) is
    // recorded in changes, which also supplies the pending values of blocks
    // connected earlier in the same batch. fJustCheck stops after the entry's
    // record, with every position 1.
    bool ConnectBlock(CTxDB& txdb, CBlockIndex* pindex, CChainMemoryChanges& changes, bool fJustCheck = false) const;
    // Undoes the block's spends and removes its transactions from the index,
    // clears the parent's successor; the wallets' view is recorded in changes.
    // The entry's own record and its mint stay as they are.
    bool DisconnectBlock(CTxDB& txdb, CBlockIndex* pindex, CChainMemoryChanges& changes) const;
    // The stake this block spends: (the coin stake's first previous output, the
    // coin stake's time) for a stake block, (null outpoint, 0) otherwise.
    std::pair<COutPoint, unsigned int> GetProofOfStake() const
    {
        return IsProofOfStake() ? std::make_pair(vtx[1].vin[0].prevout, vtx[1].nTime)
                                : std::make_pair(COutPoint(), (unsigned int)0);
    }
    // Bit 0 of the block hash's first stored byte (logged under "stakemodifier").
    unsigned int GetStakeEntropyBit() const;

    // Checks the block against its parent and the height-dependent rules,
    // writes it to a block file and indexes it (AddToBlockIndex); the peers
    // hear of it when it became the tip. False (logged, scored) when refused;
    // an exception inside is caught here and refuses the block.
    bool AcceptBlock();
    // Gives the block, stored at (nFile, nBlockPos), its index entry and
    // record, and switches the best chain to it when it carries more trust
    // than the tip. The entry stays in memory when a database step fails.
    bool AddToBlockIndex(unsigned int nFile, unsigned int nBlockPos, const uint256& hashProof);
    // Makes pindexNew (this block's entry) the tip, reorganising when it
    // does not extend the tip; txdb has no open batch. The stored best chain
    // and the globals name the same tip afterwards, whatever the result.
    bool SetBestChain(CTxDB& txdb, CBlockIndex* pindexNew);
    // Connects this block (pindexNew) on the tip inside txdb's open batch
    // and commits it; the batch is discarded and the branch recorded as
    // invalid when that fails.
    bool SetBestChainInner(CTxDB& txdb, CBlockIndex* pindexNew);

    // Writes the address-index records of every transaction straight through
    // txdb, stopping (with the rest unindexed) at a transaction whose inputs
    // cannot be fetched.
    void RebuildAddressIndex(CTxDB& txdb) const;

    // Turns a proof-of-stake template (miner.cpp) into a signed stake block:
    // asks the wallet for a coin stake at the adjusted time rounded down to a
    // multiple of 16 seconds, claiming the fees of the transactions stamped
    // no later (vTxFees holds the fee of each transaction after the coinbase,
    // in order), and when its time stamp is after the tip's time - 120, dates
    // the block and the coinbase by it, drops transactions stamped later,
    // inserts it second, recomputes the merkle root and signs the block hash
    // with the wallet's key. Succeeds at once on a block that already is a
    // stake block; fails on a work template (a coinbase output with a value or
    // script), when vTxFees does not match the transactions and when the
    // search time is not after the last search's (at most one search per
    // 16-second step). A search that finds nothing usable records its length
    // in nLastCoinStakeSearchInterval. Takes cs_main only to read the tip; the
    // wallet searches without it.
    bool SignBlock(CMinerWallet& wallet, const std::vector<CAmount>& vTxFees);

    // Reads the transaction vector in batches of MAX_BLOCKTX_BATCH.
    template <typename Stream>
    void UnserializeTransactions(Stream& s)
    {
        transaction_detail::UnserializeBatched(s, vtx, MAX_BLOCKTX_BATCH);
    }

    // Header; then, unless the stream type has SER_GETHASH or
    // SER_BLOCKHEADERONLY, the transactions and the signature.
    template <typename Stream>
    void Serialize(Stream& s) const
    {
        s << nVersion << hashPrevBlock << hashMerkleRoot << nTime << nBits << nNonce;
        if (!(s.GetType() & (SER_GETHASH | SER_BLOCKHEADERONLY))) {
            transaction_detail::SerializeVector(s, vtx);
            s << vchBlockSig;
        }
    }
    // A header-only read empties vtx and vchBlockSig, so a reused object holds
    // no stale body. vMerkleTree and nDoSPenalty are left alone.
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        s >> nVersion >> hashPrevBlock >> hashMerkleRoot >> nTime >> nBits >> nNonce;
        if (s.GetType() & (SER_GETHASH | SER_BLOCKHEADERONLY)) {
            vtx.clear();
            vchBlockSig.clear();
            return;
        }
        UnserializeTransactions(s);
        s >> vchBlockSig;
    }
};

#endif // TAVRIN_BLOCK_H
