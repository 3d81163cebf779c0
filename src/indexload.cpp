// Loading the block index at start-up: CTxDB::LoadBlockIndex.

#include "bignum.h"
#include "block.h"
#include "blockfile.h"
#include "chainparams.h"
#include "chainstate.h"
#include "txdb-leveldb.h"
#include "util.h"
#include "utiltime.h"

#include <algorithm>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <boost/thread/thread.hpp>

#include <leveldb/iterator.h>

namespace {

// Default of -checklevel and -checkblocks.
const int DEFAULT_CHECK_LEVEL = 1;
const int DEFAULT_CHECK_BLOCKS = 500;

// The entry of hash, made empty when the map has none; null for the zero hash.
CBlockIndex* GetOrCreateBlockIndex(const uint256& hash) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    if (hash.IsNull())
        return nullptr;
    BlockMap::iterator mi = mapBlockIndex.find(hash);
    if (mi != mapBlockIndex.end())
        return mi->second;
    CBlockIndex* pindexNew = new CBlockIndex();
    mi = mapBlockIndex.insert(std::make_pair(hash, pindexNew)).first;
    pindexNew->phashBlock = &mi->first;
    return pindexNew;
}

typedef std::map<std::pair<unsigned int, unsigned int>, CBlockIndex*> BlockPosMap;

// The transaction checks of one verified block at nCheckLevel 2 and above;
// true when something is wrong.
bool FindTransactionDamage(CTxDB& txdb, const CBlock& block, const CBlockIndex* pindex, int nCheckLevel,
                           const BlockPosMap& mapBlockPos) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    bool fDamage = false;
    for (const CTransaction& tx : block.vtx) {
        const uint256 hashTx = tx.GetHash();
        CTxIndex txindex;
        if (txdb.ReadTxIndex(hashTx, txindex)) {
            if (nCheckLevel >= 3 || pindex->nFile != txindex.pos.nFile || pindex->nBlockPos != txindex.pos.nBlockPos) {
                CTransaction txFound;
                if (!ReadTransactionFromDisk(txFound, txindex.pos)) {
                    LogPrintf("LoadBlockIndex() : *** cannot read mislocated transaction %s\n", hashTx.ToString().c_str());
                    fDamage = true;
                } else if (txFound.GetHash() != hashTx) {
                    LogPrintf("LoadBlockIndex(): *** invalid tx position for %s\n", hashTx.ToString().c_str());
                    fDamage = true;
                }
            }
            if (nCheckLevel >= 4) {
                for (unsigned int nOutput = 0; nOutput < txindex.vSpent.size(); nOutput++) {
                    const CDiskTxPos& posSpent = txindex.vSpent[nOutput];
                    if (posSpent.IsNull())
                        continue;
                    if (!mapBlockPos.count(std::make_pair(posSpent.nFile, posSpent.nBlockPos))) {
                        LogPrintf("LoadBlockIndex(): *** found bad spend at %d, hashBlock=%s, hashTx=%s\n",
                                  pindex->nHeight, pindex->GetBlockHash().ToString().c_str(), hashTx.ToString().c_str());
                        fDamage = true;
                    }
                    if (nCheckLevel >= 6) {
                        CTransaction txSpend;
                        if (!ReadTransactionFromDisk(txSpend, posSpent)) {
                            LogPrintf("LoadBlockIndex(): *** cannot read spending transaction of %s:%i from disk\n",
                                      hashTx.ToString().c_str(), nOutput);
                            fDamage = true;
                        } else if (!txSpend.CheckTransaction()) {
                            LogPrintf("LoadBlockIndex(): *** spending transaction of %s:%i is invalid\n",
                                      hashTx.ToString().c_str(), nOutput);
                            fDamage = true;
                        } else {
                            bool fFound = false;
                            for (const CTxIn& txin : txSpend.vin) {
                                if (txin.prevout.hash == hashTx && txin.prevout.n == nOutput)
                                    fFound = true;
                            }
                            if (!fFound) {
                                LogPrintf("LoadBlockIndex(): *** spending transaction of %s:%i does not spend it\n",
                                          hashTx.ToString().c_str(), nOutput);
                                fDamage = true;
                            }
                        }
                    }
                }
            }
        }
        if (nCheckLevel >= 5) {
            for (const CTxIn& txin : tx.vin) {
                CTxIndex txindexPrev;
                if (txdb.ReadTxIndex(txin.prevout.hash, txindexPrev) &&
                    (txindexPrev.vSpent.size() <= txin.prevout.n || txindexPrev.vSpent[txin.prevout.n].IsNull())) {
                    LogPrintf("LoadBlockIndex(): *** found unspent prevout %s:%i in %s\n",
                              txin.prevout.hash.ToString().c_str(), txin.prevout.n, hashTx.ToString().c_str());
                    fDamage = true;
                }
            }
        }
    }
    return fDamage;
}

} // namespace

bool CTxDB::LoadBlockIndex()
{
    AssertLockHeld(cs_main);
    if (!mapBlockIndex.empty())
        return true;

    // The "blockindex" records, in key order.
    {
        std::unique_ptr<leveldb::Iterator> iterator(pDatabase->NewIterator(leveldb::ReadOptions()));
        const CDataStream ssStartKey = SerializeKey(std::make_pair(std::string("blockindex"), uint256()));
        iterator->Seek(ssStartKey.str());
        while (iterator->Valid()) {
            boost::this_thread::interruption_point();
            CDataStream ssKey(iterator->key().data(), iterator->key().data() + iterator->key().size(), SER_DISK,
                              CLIENT_VERSION);
            std::string strType;
            ssKey >> strType;
            if (strType != "blockindex")
                break;
            CDataStream ssValue(iterator->value().data(), iterator->value().data() + iterator->value().size(),
                                SER_DISK, CLIENT_VERSION);
            CDiskBlockIndex diskindex;
            ssValue >> diskindex;

            const uint256 blockHash = diskindex.CalcBlockHash();
            CBlockIndex* pindexNew = GetOrCreateBlockIndex(blockHash);
            pindexNew->pprev = GetOrCreateBlockIndex(diskindex.hashPrev);
            pindexNew->pnext = GetOrCreateBlockIndex(diskindex.hashNext);
            pindexNew->nFile = diskindex.nFile;
            pindexNew->nBlockPos = diskindex.nBlockPos;
            pindexNew->nHeight = diskindex.nHeight;
            pindexNew->nMint = diskindex.nMint;
            pindexNew->nMoneySupply = diskindex.nMoneySupply;
            pindexNew->nFlags = diskindex.nFlags;
            pindexNew->nStakeModifier = diskindex.nStakeModifier;
            pindexNew->prevoutStake = diskindex.prevoutStake;
            pindexNew->nStakeTime = diskindex.nStakeTime;
            pindexNew->hashProof = diskindex.hashProof;
            pindexNew->nVersion = diskindex.nVersion;
            pindexNew->hashMerkleRoot = diskindex.hashMerkleRoot;
            pindexNew->nTime = diskindex.nTime;
            pindexNew->nBits = diskindex.nBits;
            pindexNew->nNonce = diskindex.nNonce;

            if (pindexGenesisBlock == nullptr && blockHash == Params().HashGenesisBlock())
                pindexGenesisBlock = pindexNew;
            if (pindexNew->IsProofOfStake())
                setStakeSeen.insert(std::make_pair(pindexNew->prevoutStake, pindexNew->nStakeTime));
            iterator->Next();
        }
    }

    // Chain trust, parents before children.
    boost::this_thread::interruption_point();
    std::vector<std::pair<int, CBlockIndex*> > vSortedByHeight;
    vSortedByHeight.reserve(mapBlockIndex.size());
    for (const auto& item : mapBlockIndex)
        vSortedByHeight.push_back(std::make_pair(item.second->nHeight, item.second));
    std::sort(vSortedByHeight.begin(), vSortedByHeight.end(),
              [](const std::pair<int, CBlockIndex*>& a, const std::pair<int, CBlockIndex*>& b) { return a.first < b.first; });
    for (const auto& item : vSortedByHeight) {
        CBlockIndex* pindex = item.second;
        pindex->nChainTrust = (pindex->pprev ? pindex->pprev->nChainTrust : uint256()) + pindex->GetBlockTrust();
    }

    // The best chain.
    if (!ReadHashBestChain(hashBestChain)) {
        if (pindexGenesisBlock == nullptr)
            return true;
        return ReportError("CTxDB::LoadBlockIndex() : hashBestChain not loaded");
    }
    const BlockMap::iterator miBest = mapBlockIndex.find(hashBestChain);
    if (miBest == mapBlockIndex.end())
        return ReportError("CTxDB::LoadBlockIndex() : hashBestChain not found in the block index");
    pindexBest = miBest->second;
    nBestHeight = pindexBest->nHeight;
    nBestChainTrust = pindexBest->nChainTrust;
    LogPrintf("LoadBlockIndex(): hashBestChain=%s  height=%d  trust=%s  date=%s\n", hashBestChain.ToString().c_str(),
              nBestHeight, CBigNum(nBestChainTrust).ToString().c_str(),
              DateTimeStrFormat("%x %H:%M:%S", pindexBest->GetBlockTime()).c_str());

    CBigNum bnBestInvalidTrust;
    ReadBestInvalidTrust(bnBestInvalidTrust);
    nBestInvalidTrust = bnBestInvalidTrust.getuint256();

    // The latest blocks of the best chain against the block files and the
    // transaction index.
    const int nCheckLevel = (int)GetArg("-checklevel", DEFAULT_CHECK_LEVEL);
    int nCheckDepth = (int)GetArg("-checkblocks", DEFAULT_CHECK_BLOCKS);
    if (nCheckDepth == 0)
        nCheckDepth = 1000000000;
    if (nCheckDepth > nBestHeight)
        nCheckDepth = nBestHeight;
    LogPrintf("Verifying last %i blocks at level %i\n", nCheckDepth, nCheckLevel);
    CBlockIndex* pindexFork = nullptr;
    BlockPosMap mapBlockPos;
    for (CBlockIndex* pindex = pindexBest; pindex && pindex->pprev; pindex = pindex->pprev) {
        boost::this_thread::interruption_point();
        if (pindex->nHeight < nBestHeight - nCheckDepth)
            break;
        CBlock block;
        if (!ReadBlockFromDisk(block, pindex))
            return ReportError("LoadBlockIndex() : block.ReadFromDisk failed");
        bool fDamage = false;
        if (nCheckLevel > 0 && !block.CheckBlock(true, true, nCheckLevel > 6)) {
            LogPrintf("LoadBlockIndex() : *** found bad block at %d, hash=%s\n", pindex->nHeight,
                      pindex->GetBlockHash().ToString().c_str());
            fDamage = true;
        }
        if (nCheckLevel > 1) {
            mapBlockPos[std::make_pair(pindex->nFile, pindex->nBlockPos)] = pindex;
            if (FindTransactionDamage(*this, block, pindex, nCheckLevel, mapBlockPos))
                fDamage = true;
        }
        if (fDamage)
            pindexFork = pindex->pprev;
    }

    if (pindexFork == nullptr)
        return true;
    boost::this_thread::interruption_point();
    LogPrintf("LoadBlockIndex() : *** moving best chain pointer back to block %d\n", pindexFork->nHeight);
    CBlock block;
    if (!ReadBlockFromDisk(block, pindexFork))
        return ReportError("LoadBlockIndex() : block.ReadFromDisk failed");
    CTxDB txdb("r+");
    // A chain that could not be moved back still ends in the damage; the node
    // must not start on it as if it had been repaired.
    if (!block.SetBestChain(txdb, pindexFork))
        return ReportError("LoadBlockIndex() : moving the best chain back to block %d failed", pindexFork->nHeight);
    return true;
}
