/*
 * Builds block index entries from blocks and answers questions about them: a block's own trust,
 * its rebuilt header, whether it is on the best chain, and the hashes that describe a chain
 * position. Backward walks follow pprev, which also works on a side branch; forward walks follow
 * pnext, which exists along the best chain. The lookup by height leaves its result in
 * pindexLastByHeight as a possible start for the next one.
 */
#include "blockindex.h"

#include "bignum.h"
#include "block.h"
#include "chainparams.h"
#include "chainstate.h"
#include "util.h"
#include "utilstrencodings.h"

#include <cinttypes>
#include <cstdlib>

BlockMap mapBlockIndex;
CBlockIndex* pindexLastByHeight = nullptr;

CBlockIndex::CBlockIndex()
    : phashBlock(nullptr), pprev(nullptr), pnext(nullptr), nFile(0), nBlockPos(0), nHeight(0),
      nMint(0), nMoneySupply(0), nFlags(0), nStakeModifier(0), nStakeTime(0),
      nVersion(0), nTime(0), nBits(0), nNonce(0)
{
}

// phashBlock is still null afterwards, so GetBlockHash must wait until the caller has pointed it
// at the entry's key in mapBlockIndex.
CBlockIndex::CBlockIndex(unsigned int nFileIn, unsigned int nBlockPosIn, const CBlock& block)
    : CBlockIndex()
{
    nFile = nFileIn;
    nBlockPos = nBlockPosIn;
    if (block.IsProofOfStake()) {
        SetProofOfStake();
        prevoutStake = block.vtx[1].vin[0].prevout;
        nStakeTime = block.vtx[1].nTime;
    }
    nVersion = block.nVersion;
    hashMerkleRoot = block.hashMerkleRoot;
    nTime = block.nTime;
    nBits = block.nBits;
    nNonce = block.nNonce;
}

uint256 CBlockIndex::GetBlockTrust() const
{
    CBigNum bnTarget;
    bnTarget.SetCompact(nBits);
    if (bnTarget <= 0)
        return uint256();
    // The target is at least 1 here, so the divisor is at least 2 and the quotient at most 2^255,
    // which fits in uint256. A target of 2^255 - 1 gives a trust of 2.
    return ((CBigNum(1) << 256) / (bnTarget + 1)).getuint256();
}

CBlock CBlockIndex::GetBlockHeader() const
{
    CBlock block;
    block.nVersion = nVersion;
    if (pprev)
        block.hashPrevBlock = pprev->GetBlockHash();
    block.hashMerkleRoot = hashMerkleRoot;
    block.nTime = nTime;
    block.nBits = nBits;
    block.nNonce = nNonce;
    return block;
}

bool CBlockIndex::IsInMainChain() const
{
    AssertLockHeld(cs_main);
    return (pnext || this == pindexBest);
}

bool CBlockIndex::SetStakeEntropyBit(unsigned int nEntropyBit)
{
    if (nEntropyBit > 1)
        return false;
    // The bit is only ORed in, so passing 0 does not clear one set earlier.
    nFlags |= (nEntropyBit ? BLOCK_STAKE_ENTROPY : 0);
    return true;
}

void CBlockIndex::SetStakeModifier(uint64_t nModifier, bool fGeneratedStakeModifier)
{
    nStakeModifier = nModifier;
    if (fGeneratedStakeModifier)
        nFlags |= BLOCK_STAKE_MODIFIER;
}

std::string CBlockIndex::ToString() const
{
    return strprintf("CBlockIndex(nprev=%p, pnext=%p, nFile=%u, nBlockPos=%-6d nHeight=%d, nMint=%s, nMoneySupply=%s, "
                     "nFlags=(%s)(%d)(%s), nStakeModifier=%016" PRIx64 ", hashProof=%s, prevoutStake=(%s), nStakeTime=%d "
                     "merkle=%s, hashBlock=%s)",
                     (const void*)pprev, (const void*)pnext, nFile, nBlockPos, nHeight,
                     FormatMoney(nMint).c_str(), FormatMoney(nMoneySupply).c_str(),
                     GeneratedStakeModifier() ? "MOD" : "-", GetStakeEntropyBit(), IsProofOfStake() ? "PoS" : "PoW",
                     nStakeModifier, hashProof.ToString().c_str(), prevoutStake.ToString().c_str(), nStakeTime,
                     hashMerkleRoot.ToString().c_str(), phashBlock ? GetBlockHash().ToString().c_str() : "null");
}

CBlockIndex* FindBlockByHeight(int nHeight)
{
    AssertLockHeld(cs_main);
    // Callers are meant to check the range; a height outside the chain has no
    // entry, and walking towards it would run off either end.
    if (nHeight < 0 || nHeight > nBestHeight || pindexBest == nullptr || pindexGenesisBlock == nullptr)
        return nullptr;

    CBlockIndex* pblockindex;
    if (nHeight < nBestHeight / 2)
        pblockindex = pindexGenesisBlock;
    else
        pblockindex = pindexBest;
    // The nearest known entry wins. With the tip at 1000, height 400 would start from genesis, 400
    // steps away, but a remembered entry at 450 cuts that to 50. That entry must be on the best
    // chain, or the walk back could return a block from a side branch.
    if (pindexLastByHeight && std::abs(nHeight - pblockindex->nHeight) > std::abs(nHeight - pindexLastByHeight->nHeight))
        pblockindex = pindexLastByHeight;
    while (pblockindex->nHeight > nHeight && pblockindex->pprev)
        pblockindex = pblockindex->pprev;
    while (pblockindex->nHeight < nHeight && pblockindex->pnext)
        pblockindex = pblockindex->pnext;
    if (pblockindex->nHeight != nHeight)
        return nullptr;
    pindexLastByHeight = pblockindex;
    return pblockindex;
}

void CBlockLocator::FillFromIndex(const CBlockIndex* pindex)
{
    AssertLockHeld(cs_main);
    vHave.clear();
    int nStep = 1;
    while (pindex) {
        vHave.push_back(pindex->GetBlockHash());
        for (int i = 0; pindex && i < nStep; i++)
            pindex = pindex->pprev;
        // Tested after the walk, so a doubled step applies from the next round. From height 100
        // the list holds 100 down to 89, then 87, 83, 75, 59 and 27; the next step of 64 runs off
        // the start and ends the loop.
        if (vHave.size() > 10)
            nStep *= 2;
    }
    vHave.push_back(Params().HashGenesisBlock());
}
