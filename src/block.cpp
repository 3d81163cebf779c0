/*
 * Turns a block into its header bytes, hashes and merkle data. GetHeaderBytes fixes the header
 * layout, and both hash methods read it from there. ComputeMerkleTree fills the mutable cache
 * vMerkleTree, which CollectMerkleBranch then indexes and VerifyMerkleBranch can fold back to the
 * root without a block. The cache is rebuilt there only when it is empty or its size does not fit
 * the transaction count, so a caller that replaces a transaction in place must call
 * ComputeMerkleTree itself.
 */
#include "block.h"

#include "hash.h"
#include "scrypt.h"
#include "utilstrencodings.h"

#include <algorithm>

void CBlock::SetNull()
{
    nVersion = CBlock::CURRENT_VERSION;
    hashPrevBlock.SetNull();
    hashMerkleRoot.SetNull();
    nTime = 0;
    // IsNull tests this field alone.
    nBits = 0;
    nNonce = 0;
    vtx.clear();
    vchBlockSig.clear();
    vMerkleTree.clear();
    nDoSPenalty = 0;
}

void CBlock::GetHeaderBytes(unsigned char out[BLOCK_HEADER_SIZE]) const
{
    unsigned char* p = out;
    // Writes the least significant byte first on any host, so version 7 becomes 07 00 00 00. The
    // fields add up to 4 + 32 + 32 + 4 + 4 + 4 = 80 bytes, exactly filling out.
    auto put32 = [&p](uint32_t v) {
        for (int i = 0; i < 4; i++)
            *p++ = (unsigned char)(v >> (8 * i));
    };
    put32((uint32_t)nVersion);
    p = std::copy(hashPrevBlock.begin(), hashPrevBlock.end(), p);
    p = std::copy(hashMerkleRoot.begin(), hashMerkleRoot.end(), p);
    put32(nTime);
    put32(nBits);
    put32(nNonce);
}

uint256 CBlock::GetHash() const
{
    unsigned char header[BLOCK_HEADER_SIZE];
    GetHeaderBytes(header);
    if (nVersion < CBlock::CURRENT_VERSION)
        return scrypt_blockhash(header);
    return Hash(header, header + BLOCK_HEADER_SIZE);
}

uint256 CBlock::GetWorkHash() const
{
    unsigned char header[BLOCK_HEADER_SIZE];
    GetHeaderBytes(header);
    return scrypt_blockhash(header);
}

uint256 CBlock::ComputeMerkleTree() const
{
    vMerkleTree.clear();
    vMerkleTree.reserve(vtx.size() * 2 + 16);
    for (const CTransaction& tx : vtx)
        vMerkleTree.push_back(tx.GetHash());
    // j is where the current level starts in the flat vector. Three leaves give levels of 3, 2 and
    // 1 entries starting at 0, 3 and 5.
    size_t j = 0;
    for (size_t nSize = vtx.size(); nSize > 1; nSize = (nSize + 1) / 2) {
        for (size_t i = 0; i < nSize; i += 2) {
            // An odd level pairs its last hash with itself.
            const size_t i2 = std::min(i + 1, nSize - 1);
            const uint256& a = vMerkleTree[j + i];
            const uint256& b = vMerkleTree[j + i2];
            uint256 h = Hash(a.begin(), a.end(), b.begin(), b.end());
            // The hash is finished before this push, which may move the storage that a and b refer
            // to.
            vMerkleTree.push_back(h);
        }
        j += nSize;
    }
    return vMerkleTree.empty() ? uint256() : vMerkleTree.back();
}

namespace {
// Entries of the tree of nLeaves leaves: every level down to the root.
size_t MerkleTreeSize(size_t nLeaves)
{
    size_t nTotal = nLeaves;
    // Five leaves give 5 + 3 + 2 + 1 = 11.
    for (size_t n = nLeaves; n > 1; n = (n + 1) / 2)
        nTotal += (n + 1) / 2;
    return nTotal;
}
} // namespace

std::vector<uint256> CBlock::CollectMerkleBranch(int nIndex) const
{
    // A tree cached for another transaction count (a reused block object
    // keeps its old tree across reads) would be indexed out of bounds.
    if (vMerkleTree.empty() || vMerkleTree.size() != MerkleTreeSize(vtx.size()))
        ComputeMerkleTree();
    std::vector<uint256> vMerkleBranch;
    if (nIndex < 0)
        return vMerkleBranch;
    size_t k = (size_t)nIndex;
    size_t j = 0;
    for (size_t nSize = vtx.size(); nSize > 1; nSize = (nSize + 1) / 2) {
        // Flipping the low bit gives the sibling; the clamp makes the last entry of an odd level
        // its own sibling. Index 2 of 3 takes entry 2, then k becomes 1 and takes entry 3 + 0.
        const size_t i = std::min(k ^ 1, nSize - 1);
        vMerkleBranch.push_back(vMerkleTree[j + i]);
        k >>= 1;
        j += nSize;
    }
    return vMerkleBranch;
}

uint256 CBlock::VerifyMerkleBranch(uint256 hash, const std::vector<uint256>& vMerkleBranch, int nIndex)
{
    if (nIndex == -1)
        return uint256();
    for (const uint256& otherside : vMerkleBranch) {
        // The low bit tells whether hash is the right-hand child at this level, and hashing in the
        // other order would give a different root. Index 2 is the left child first, then the
        // right.
        if (nIndex & 1)
            hash = Hash(otherside.begin(), otherside.end(), hash.begin(), hash.end());
        else
            hash = Hash(hash.begin(), hash.end(), otherside.begin(), otherside.end());
        nIndex >>= 1;
    }
    return hash;
}

std::string CBlock::ToString() const
{
    std::string s;
    s += strprintf("CBlock(hash=%s, ver=%d, hashPrevBlock=%s, hashMerkleRoot=%s, nTime=%u, nBits=%08x, nNonce=%u, "
                   "vtx=%u, vchBlockSig=%s)\n",
                   GetHash().ToHexString().c_str(), nVersion, hashPrevBlock.ToHexString().c_str(),
                   hashMerkleRoot.ToHexString().c_str(), nTime, nBits, nNonce, (unsigned int)vtx.size(),
                   BytesToHex(vchBlockSig).c_str());
    for (const CTransaction& tx : vtx)
        s += "  " + tx.ToString() + "\n";
    s += "  vMerkleTree: ";
    for (const uint256& h : vMerkleTree)
        s += " " + h.ToHexString();
    s += "\n";
    return s;
}
