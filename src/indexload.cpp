// Loading the block index at start-up: CTxDB::LoadBlockIndex.

#include "bignum.h"
#include "block.h"
#include "blockfile.h"
#include "blockimport.h"
#include "chainparams.h"
#include "chainstate.h"
#include "txdb-leveldb.h"
#include "util.h"
#include "utiltime.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <unordered_set>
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

// Whether pindex, loaded from a record of its own, stands on its parent as a
// stored entry must: the parent has a record too, lies one lower and the
// trust adds up. The genesis entry stands on nothing. An entry named only as
// a parent or successor has no record, and so no block file (files count
// from 1).
bool LinksToParent(const CBlockIndex* pindex) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    if (pindex->nFile == 0)
        return false;
    if (pindex == pindexGenesisBlock)
        return pindex->pprev == nullptr && pindex->nHeight == 0;
    const CBlockIndex* pprev = pindex->pprev;
    return pprev != nullptr && pprev->nFile != 0 && pprev->nHeight + 1 == pindex->nHeight &&
           pindex->nChainTrust == pprev->nChainTrust + pindex->GetBlockTrust();
}

// The entries that do not link back to the genesis entry through
// LinksToParent, or that are or descend from an entry of setBad. One pass in
// height order: a parent that links lies one lower, so it is judged first.
std::set<CBlockIndex*> EntriesNotLinked(const std::set<CBlockIndex*>& setBad) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    std::vector<CBlockIndex*> vByHeight;
    vByHeight.reserve(mapBlockIndex.size());
    for (const auto& item : mapBlockIndex)
        vByHeight.push_back(item.second);
    std::sort(vByHeight.begin(), vByHeight.end(),
              [](const CBlockIndex* a, const CBlockIndex* b) { return a->nHeight < b->nHeight; });
    std::unordered_set<const CBlockIndex*> setSound;
    setSound.reserve(vByHeight.size());
    std::set<CBlockIndex*> setOut;
    for (CBlockIndex* pindex : vByHeight) {
        if (!setBad.count(pindex) && LinksToParent(pindex) &&
            (pindex == pindexGenesisBlock || setSound.count(pindex->pprev)))
            setSound.insert(pindex);
        else
            setOut.insert(pindex);
    }
    return setOut;
}

// The highest entry reached from the genesis entry by successor links whose
// entries are not in setNotLinked and name their predecessor back: where the
// stored best chain is sound. Null without a genesis entry.
CBlockIndex* HighestSoundEntry(const std::set<CBlockIndex*>& setNotLinked) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    CBlockIndex* pindex = pindexGenesisBlock;
    if (pindex == nullptr || setNotLinked.count(pindex))
        return nullptr;
    while (pindex->pnext && !setNotLinked.count(pindex->pnext) && pindex->pnext->pprev == pindex)
        pindex = pindex->pnext;
    return pindex;
}

// The one line a start on a damaged index logs.
void LogBlockIndexDamage(int nFromHeight, int nToHeight)
{
    LogPrintf("Block index damaged: the best chain moved back from height %d to height %d. To rebuild the index from "
              "the block files, stop the node, move txleveldb and the blk*.dat files out of %s and start it with "
              "-loadblock=<file> for each moved block file, in order\n",
              nFromHeight, nToHeight, GetDataDir().string().c_str());
}

// The end of a load that kept the best chain at nBestHeight: damage the load
// repaired says how far the chain moved; otherwise blocks stored past the
// index's last record show what a lost part of it (a deleted directory, a
// damaged log) held.
void ReportLoadedChain(int nLoadedHeight) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    const int nBest = std::max(nBestHeight, 0);
    if (nBestHeight < nLoadedHeight) {
        LogBlockIndexDamage(nLoadedHeight, nBest);
        return;
    }
    const int nStored = HighestStoredHeightPastIndex();
    // One block past the tip is what a stop between a block's write and its
    // record leaves.
    if (nStored > nBest + 1)
        LogBlockIndexDamage(nStored, nBest);
}

} // namespace

bool CTxDB::RetreatBestChain(CBlockIndex* pindexTarget, const std::set<CBlockIndex*>& setDamaged)
{
    AssertLockHeld(cs_main);
    // Everything above the target goes too: a block the index still holds
    // would be refused as known by the peers and imports that bring the
    // chain again.
    std::set<CBlockIndex*> setForget = setDamaged;
    for (const auto& item : mapBlockIndex) {
        if (item.second->nHeight > pindexTarget->nHeight)
            setForget.insert(item.second);
    }
    std::set<const CBlockIndex*> setChain;
    std::set<std::pair<unsigned int, unsigned int> > setChainPos;
    for (const CBlockIndex* pindex = pindexTarget; pindex; pindex = pindex->pprev) {
        setChain.insert(pindex);
        setChainPos.insert(std::make_pair(pindex->nFile, pindex->nBlockPos));
    }
    const auto OnChain = [&](const CDiskTxPos& pos) {
        return setChainPos.count(std::make_pair(pos.nFile, pos.nBlockPos)) != 0;
    };

    // Written through an object of its own: the load may run on a read-only
    // one (-loadblockindextest), as the repair by the best-chain switch does.
    CTxDB txdbWrite("r+");
    txdbWrite.TxnBegin();
    unsigned int nErased = 0;
    unsigned int nCleared = 0;
    {
        std::unique_ptr<leveldb::Iterator> iterator(pDatabase->NewIterator(leveldb::ReadOptions()));
        iterator->Seek(SerializeKey(std::make_pair(std::string("tx"), uint256())).str());
        for (; iterator->Valid(); iterator->Next()) {
            boost::this_thread::interruption_point();
            CDataStream ssKey(iterator->key().data(), iterator->key().data() + iterator->key().size(), SER_DISK,
                              CLIENT_VERSION);
            std::string strType;
            uint256 hashTx;
            try {
                ssKey >> strType;
                if (strType != "tx")
                    break;
                ssKey >> hashTx;
            } catch (const std::exception&) {
                break;
            }
            CTxIndex txindex;
            // A record that no longer decodes is damage too: gone with the rest.
            if (!DecodeValue(iterator->value().ToString(), txindex) || !OnChain(txindex.pos)) {
                txdbWrite.Erase(std::make_pair(std::string("tx"), hashTx));
                nErased++;
                continue;
            }
            bool fChanged = false;
            for (CDiskTxPos& posSpent : txindex.vSpent) {
                if (!posSpent.IsNull() && !OnChain(posSpent)) {
                    posSpent.SetNull();
                    fChanged = true;
                    nCleared++;
                }
            }
            if (fChanged)
                txdbWrite.UpdateTxIndex(hashTx, txindex);
        }
    }

    // Entries left beside the chain must not name a successor: a successor
    // link marks the best chain.
    std::vector<CBlockIndex*> vUnlink;
    for (const auto& item : mapBlockIndex) {
        CBlockIndex* pindex = item.second;
        if (setForget.count(pindex)) {
            txdbWrite.Erase(std::make_pair(std::string("blockindex"), item.first));
        } else if (pindex->pnext && (pindex == pindexTarget || !setChain.count(pindex))) {
            CDiskBlockIndex diskindex(pindex);
            diskindex.hashNext = uint256();
            txdbWrite.WriteBlockIndex(diskindex);
            vUnlink.push_back(pindex);
        }
    }
    txdbWrite.WriteHashBestChain(pindexTarget->GetBlockHash());
    if (!txdbWrite.TxnCommit())
        return ReportError("LoadBlockIndex() : moving the best chain back to block %d failed", pindexTarget->nHeight);

    for (CBlockIndex* pindex : vUnlink)
        pindex->pnext = nullptr;
    for (CBlockIndex* pindex : setForget) {
        if (pindex->IsProofOfStake())
            setStakeSeen.erase(std::make_pair(pindex->prevoutStake, pindex->nStakeTime));
        mapBlockIndex.erase(pindex->GetBlockHash());
        delete pindex;
    }
    hashBestChain = pindexTarget->GetBlockHash();
    pindexBest = pindexTarget;
    pindexLastByHeight = nullptr;
    nBestHeight = pindexTarget->nHeight;
    PublishBestHeight();
    nBestChainTrust = pindexTarget->nChainTrust;
    LogPrintf("LoadBlockIndex() : best chain moved back to block %d: %u transaction records erased, %u spent markers "
              "cleared, %u entries forgotten\n",
              nBestHeight, nErased, nCleared, (unsigned int)setForget.size());
    return true;
}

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
        if (pindexGenesisBlock == nullptr) {
            ReportLoadedChain(-1);
            return true;
        }
        return ReportError("CTxDB::LoadBlockIndex() : hashBestChain not loaded");
    }
    const BlockMap::iterator miBest = mapBlockIndex.find(hashBestChain);
    if (miBest == mapBlockIndex.end())
        return ReportError("CTxDB::LoadBlockIndex() : hashBestChain not found in the block index");
    pindexBest = miBest->second;
    nBestHeight = pindexBest->nHeight;
    PublishBestHeight();
    nBestChainTrust = pindexBest->nChainTrust;
    LogPrintf("LoadBlockIndex(): hashBestChain=%s  height=%d  trust=%s  date=%s\n", hashBestChain.ToString().c_str(),
              nBestHeight, CBigNum(nBestChainTrust).ToString().c_str(),
              DateTimeStrFormat("%x %H:%M:%S", pindexBest->GetBlockTime()).c_str());

    CBigNum bnBestInvalidTrust;
    ReadBestInvalidTrust(bnBestInvalidTrust);
    nBestInvalidTrust = bnBestInvalidTrust.getuint256();

    // Every entry must link back to the genesis block, and the best chain's
    // successor links must run from there to the tip; a lost or damaged
    // record breaks either, and a chain with holes must never be served.
    const int nLoadedHeight = nBestHeight;
    {
        const std::set<CBlockIndex*> setNotLinked = EntriesNotLinked(std::set<CBlockIndex*>());
        bool fBestSound = !setNotLinked.count(pindexBest);
        for (const CBlockIndex* pindex = pindexBest; fBestSound && pindex != pindexGenesisBlock; pindex = pindex->pprev)
            fBestSound = pindex->pprev->pnext == pindex;
        if (!fBestSound || !setNotLinked.empty()) {
            CBlockIndex* pindexSound = fBestSound ? pindexBest : HighestSoundEntry(setNotLinked);
            if (pindexSound == nullptr)
                return ReportError("CTxDB::LoadBlockIndex() : the index holds no sound genesis entry; rebuild it from "
                                   "the block files (see the README)");
            LogPrintf("LoadBlockIndex() : *** %u entries do not link back to the genesis block; the best chain is "
                      "sound up to block %d\n",
                      (unsigned int)setNotLinked.size(), pindexSound->nHeight);
            if (!RetreatBestChain(pindexSound, setNotLinked))
                return false;
        }
    }

    // The latest blocks of the best chain against the block files and the
    // transaction index. A block that cannot be read is damage like any
    // finding; below the depth the walk goes on until it meets a readable
    // block, so a block file cut short never stops the start.
    const int nCheckLevel = (int)GetArg("-checklevel", DEFAULT_CHECK_LEVEL);
    int nCheckDepth = (int)GetArg("-checkblocks", DEFAULT_CHECK_BLOCKS);
    if (nCheckDepth == 0)
        nCheckDepth = 1000000000;
    if (nCheckDepth > nBestHeight)
        nCheckDepth = nBestHeight;
    LogPrintf("Verifying last %i blocks at level %i\n", nCheckDepth, nCheckLevel);
    CBlockIndex* pindexFork = nullptr;
    std::set<CBlockIndex*> setUnreadable;
    bool fBelowUnreadable = false;
    BlockPosMap mapBlockPos;
    for (CBlockIndex* pindex = pindexBest; pindex && pindex->pprev; pindex = pindex->pprev) {
        boost::this_thread::interruption_point();
        const bool fBelowDepth = pindex->nHeight < nBestHeight - nCheckDepth;
        if (fBelowDepth && !fBelowUnreadable)
            break;
        CBlock block;
        if (!ReadBlockFromDisk(block, pindex)) {
            LogPrintf("LoadBlockIndex() : *** cannot read block at %d, hash=%s\n", pindex->nHeight,
                      pindex->GetBlockHash().ToString().c_str());
            setUnreadable.insert(pindex);
            pindexFork = pindex->pprev;
            fBelowUnreadable = true;
            continue;
        }
        fBelowUnreadable = false;
        if (fBelowDepth)
            break;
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

    if (pindexFork == nullptr) {
        ReportLoadedChain(nLoadedHeight);
        return true;
    }
    boost::this_thread::interruption_point();
    LogPrintf("LoadBlockIndex() : *** moving best chain pointer back to block %d\n", pindexFork->nHeight);
    if (!setUnreadable.empty()) {
        // Blocks that cannot be read cannot be disconnected either; they are
        // forgotten, so a peer or an import can bring them again.
        if (!RetreatBestChain(pindexFork, EntriesNotLinked(setUnreadable)))
            return false;
        ReportLoadedChain(nLoadedHeight);
        return true;
    }
    CBlock block;
    if (!ReadBlockFromDisk(block, pindexFork))
        return ReportError("LoadBlockIndex() : block.ReadFromDisk failed");
    CTxDB txdb("r+");
    // A chain that could not be moved back still ends in the damage; the node
    // must not start on it as if it had been repaired.
    if (!block.SetBestChain(txdb, pindexFork))
        return ReportError("LoadBlockIndex() : moving the best chain back to block %d failed", pindexFork->nHeight);
    ReportLoadedChain(nLoadedHeight);
    return true;
}
