#ifndef TAVRIN_TEST_LIB_CHAIN_TESTCHAIN_H
#define TAVRIN_TEST_LIB_CHAIN_TESTCHAIN_H

#include "block.h"
#include "blockindex.h"
#include "chainparams.h"
#include "chainstate.h"
#include "checkpoints.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

// A proof-of-stake shaped block (coinbase, then a coin stake), so a full read
// makes no proof-of-work check, with a signature of nSigBytes bytes. nNonce
// tells blocks apart.
inline CBlock MakeStakeBlock(uint32_t nNonce, size_t nSigBytes = 72)
{
    CBlock block;
    block.nVersion = 7;
    block.nTime = 1600000000;
    block.nBits = 0x1e0fffff;
    block.nNonce = nNonce;
    // Fixed transaction times: a new transaction takes the clock's, so two
    // calls a second apart would otherwise make different blocks.
    CTransaction coinbase;
    coinbase.nTime = block.nTime;
    coinbase.vin.resize(1);
    coinbase.vout.push_back(CTxOut(0, CScript()));
    block.vtx.push_back(coinbase);
    CTransaction stake;
    stake.nTime = block.nTime;
    stake.vin.push_back(CTxIn(COutPoint(uint256(99), 1)));
    stake.vout.push_back(CTxOut(0, CScript()));
    stake.vout.push_back(CTxOut(5 * COIN, CScript() << OP_TRUE));
    block.vtx.push_back(stake);
    block.vchBlockSig.assign(nSigBytes, 0x30);
    block.hashMerkleRoot = block.ComputeMerkleTree();
    return block;
}

// A hand-built block tree in memory only (see TestChainBuilder for blocks that
// are also written to disk). It saves the chain globals when made and restores
// them, with its entries taken out of mapBlockIndex, when destroyed. Each call
// takes cs_main itself.
class TestChain
{
public:
    TestChain()
    {
        LOCK(cs_main);
        savedBest = pindexBest;
        savedGenesis = pindexGenesisBlock;
        savedLastByHeight = pindexLastByHeight;
        savedHeight = nBestHeight;
        savedHashBest = hashBestChain;
        savedTrust = nBestChainTrust;
    }

    ~TestChain()
    {
        LOCK(cs_main);
        Checkpoints::ForgetSyncCheckpoint();
        for (const uint256& hash : hashes)
            mapBlockIndex.erase(hash);
        pindexBest = savedBest;
        pindexGenesisBlock = savedGenesis;
        pindexLastByHeight = savedLastByHeight;
        nBestHeight = savedHeight;
        hashBestChain = savedHashBest;
        nBestChainTrust = savedTrust;
    }

    TestChain(const TestChain&) = delete;
    TestChain& operator=(const TestChain&) = delete;

    // A new entry with a hash of its own on top of pprev (null: a genesis
    // entry, which carries the network's genesis hash).
    CBlockIndex* Add(CBlockIndex* pprev, bool fProofOfStake = false, unsigned int nTime = 0,
                     unsigned int nBits = 0x1f00ffff)
    {
        LOCK(cs_main);
        uint256 hash;
        if (pprev == nullptr) {
            hash = Params().HashGenesisBlock();
        } else {
            hash = uint256(++nNextHash);
            hash.SetWord(7, 0x7e570000); // keep test hashes apart from real ones
        }
        CBlockIndex fields;
        if (fProofOfStake)
            fields.SetProofOfStake();
        fields.nTime = nTime;
        fields.nBits = nBits;
        return AddEntry(hash, pprev, fields);
    }

    // A new entry under hash on top of pprev (null: a genesis entry), with the
    // stored fields of `fields` (file position, header, flags, stake); the
    // links, the height and the chain trust are set here.
    CBlockIndex* AddEntry(const uint256& hash, CBlockIndex* pprev, const CBlockIndex& fields)
    {
        LOCK(cs_main);
        entries.push_back(fields);
        CBlockIndex* pindex = &entries.back();
        pindex->pprev = pprev;
        pindex->pnext = nullptr;
        pindex->nHeight = pprev ? pprev->nHeight + 1 : 0;
        pindex->nChainTrust = (pprev ? pprev->nChainTrust : uint256()) + pindex->GetBlockTrust();
        auto inserted = mapBlockIndex.insert(std::make_pair(hash, pindex));
        // A hash already in the map would leave it naming another entry, and
        // the destructor would then take out an entry this chain does not own.
        EXPECT_TRUE(inserted.second) << "block hash already indexed: " << hash.ToString();
        pindex->phashBlock = &inserted.first->first;
        hashes.push_back(hash);
        return pindex;
    }

    // A straight chain of heights 0..nHeight, one block every nSpacing seconds
    // from nStartTime, made the best chain.
    CBlockIndex* Build(int nHeight, unsigned int nStartTime = 1522095587, unsigned int nSpacing = 90)
    {
        CBlockIndex* pindex = Add(nullptr, false, nStartTime);
        for (int h = 1; h <= nHeight; h++)
            pindex = Add(pindex, false, nStartTime + h * nSpacing);
        SetBest(pindex);
        return pindex;
    }

    // Makes the path from the genesis entry to ptip the best chain, as a
    // reorganisation leaves it: the entries of this chain off that path have
    // no next entry.
    void SetBest(CBlockIndex* ptip)
    {
        LOCK(cs_main);
        for (CBlockIndex& entry : entries)
            entry.pnext = nullptr;
        CBlockIndex* pnext = nullptr;
        for (CBlockIndex* pindex = ptip; pindex; pindex = pindex->pprev) {
            pindex->pnext = pnext;
            pnext = pindex;
            if (!pindex->pprev)
                pindexGenesisBlock = pindex;
        }
        pindexBest = ptip;
        nBestHeight = ptip->nHeight;
        hashBestChain = ptip->GetBlockHash();
        nBestChainTrust = ptip->nChainTrust;
        pindexLastByHeight = nullptr;
    }

private:
    std::deque<CBlockIndex> entries;
    std::vector<uint256> hashes;
    uint64_t nNextHash = 0;

    CBlockIndex* savedBest = nullptr;
    CBlockIndex* savedGenesis = nullptr;
    CBlockIndex* savedLastByHeight = nullptr;
    int savedHeight = -1;
    uint256 savedHashBest;
    uint256 savedTrust;
};

#endif // TAVRIN_TEST_LIB_CHAIN_TESTCHAIN_H
