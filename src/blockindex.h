#ifndef TAVRIN_BLOCKINDEX_H
#define TAVRIN_BLOCKINDEX_H

#include "amount.h"
#include "serialize.h"
#include "sync.h"
#include "transaction.h"
#include "uint256.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CBlock;

// The chain lock, defined with the chain state it guards (chainstate.h);
// declared here, in the chain's lowest header, so every chain header can
// state its rules with it.
extern RecursiveMutex cs_main;

// The in-memory index entry of one known, stored block. Entries form a tree
// through pprev; the best chain runs from the genesis entry to pindexBest and
// is threaded forward through pnext. Every field is guarded by cs_main.
class CBlockIndex
{
public:
    // Points at this entry's key in mapBlockIndex.
    const uint256* phashBlock;
    CBlockIndex* pprev;
    // Successor on the best chain; null off it and at the tip.
    CBlockIndex* pnext;
    unsigned int nFile;
    // Position of the block's 80-byte header in its block file.
    unsigned int nBlockPos;
    // Sum of the block trusts of this entry and all its ancestors.
    uint256 nChainTrust;
    int nHeight;

    // Set when the block is connected.
    CAmount nMint;
    CAmount nMoneySupply;

    unsigned int nFlags;
    enum {
        BLOCK_PROOF_OF_STAKE = (1 << 0),
        BLOCK_STAKE_ENTROPY = (1 << 1),
        BLOCK_STAKE_MODIFIER = (1 << 2),
    };

    uint64_t nStakeModifier;

    // The output staked by the coin stake; null for proof-of-work blocks.
    COutPoint prevoutStake;
    unsigned int nStakeTime;

    // Scrypt hash of the header for proof of work, kernel hash for proof of stake.
    uint256 hashProof;

    // The block header.
    int nVersion;
    uint256 hashMerkleRoot;
    unsigned int nTime;
    unsigned int nBits;
    unsigned int nNonce;

    CBlockIndex();
    // An entry for an accepted block stored at (nFileIn, nBlockPosIn); the caller
    // then links it and sets its height, trust, flags, modifier and proof hash.
    CBlockIndex(unsigned int nFileIn, unsigned int nBlockPosIn, const CBlock& block);

    uint256 GetBlockHash() const { return *phashBlock; }
    int64_t GetBlockTime() const { return (int64_t)nTime; }

    // This block's own trust: 2^256 / (target + 1), zero for a target that is not
    // positive.
    uint256 GetBlockTrust() const;

    // The header rebuilt from the entry, without transactions or signature.
    CBlock GetBlockHeader() const;

    // On the best chain: it has a successor or is the tip.
    bool IsInMainChain() const EXCLUSIVE_LOCKS_REQUIRED(cs_main);

    bool IsProofOfWork() const { return !(nFlags & BLOCK_PROOF_OF_STAKE); }
    bool IsProofOfStake() const { return (nFlags & BLOCK_PROOF_OF_STAKE); }
    void SetProofOfStake() { nFlags |= BLOCK_PROOF_OF_STAKE; }

    unsigned int GetStakeEntropyBit() const { return ((nFlags & BLOCK_STAKE_ENTROPY) >> 1); }
    // False for a bit other than 0 or 1.
    bool SetStakeEntropyBit(unsigned int nEntropyBit);

    bool GeneratedStakeModifier() const { return (nFlags & BLOCK_STAKE_MODIFIER); }
    void SetStakeModifier(uint64_t nModifier, bool fGeneratedStakeModifier);

    std::string ToString() const;
};

typedef std::map<uint256, CBlockIndex*> BlockMap;

// Every known block's entry by block hash. It owns the entries for the life of
// the process; nothing removes or frees one while the node runs.
extern BlockMap mapBlockIndex GUARDED_BY(cs_main);

// The best-chain entry at nHeight; null for a height outside 0..nBestHeight.
// Remembers its result, so a call for the same or a neighbouring height is a
// few steps.
CBlockIndex* FindBlockByHeight(int nHeight) EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// The entry FindBlockByHeight returned last, or null. The best-chain switch
// clears it whenever the tip changes.
extern CBlockIndex* pindexLastByHeight GUARDED_BY(cs_main);

// A chain position that a peer or a later run can match against its own chain:
// block hashes, newest first, ending with the genesis hash.
class CBlockLocator
{
public:
    std::vector<uint256> vHave;

    CBlockLocator() {}
    explicit CBlockLocator(const CBlockIndex* pindex) EXCLUSIVE_LOCKS_REQUIRED(cs_main) { FillFromIndex(pindex); }
    explicit CBlockLocator(const std::vector<uint256>& vHaveIn) : vHave(vHaveIn) {}

    void SetNull() { vHave.clear(); }
    bool IsNull() const { return vHave.empty(); }

    // The entry and its 11 nearest ancestors one by one, then ancestors at
    // doubling gaps, then the network's genesis hash (twice when the walk ended
    // on the genesis entry).
    void FillFromIndex(const CBlockIndex* pindex) EXCLUSIVE_LOCKS_REQUIRED(cs_main);

    // A leading int32 version is written and read only when the stream is not
    // a hashing stream.
    template <typename Stream>
    void Serialize(Stream& s) const
    {
        if (!(s.GetType() & SER_GETHASH)) {
            int nVersion = s.GetVersion();
            ::Serialize(s, nVersion);
        }
        ::Serialize(s, vHave);
    }

    template <typename Stream>
    void Unserialize(Stream& s)
    {
        if (!(s.GetType() & SER_GETHASH)) {
            int nVersion = 0;
            ::Unserialize(s, nVersion);
        }
        ::Unserialize(s, vHave);
    }
};

#endif // TAVRIN_BLOCKINDEX_H
