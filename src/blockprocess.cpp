#include "blockprocess.h"

#include "block.h"
#include "blockcheck.h"
#include "chainstate.h"
#include "checkpoints.h"
#include "difficulty.h"
#include "masternodeview.h"
#include "peerservices.h"
#include "random.h"
#include "serialize.h"
#include "sighash.h"
#include "timedata.h"
#include "util.h"
#include "version.h"

#include <exception>
#include <iterator>
#include <vector>

uint64_t nOrphanBlockBytes = 0;

namespace {

// Deletes the orphan and takes it out of all three stores.
void EraseOrphanBlock(COrphanBlock* porphan) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    auto range = mapOrphanBlocksByPrev.equal_range(porphan->hashPrev);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == porphan) {
            mapOrphanBlocksByPrev.erase(it);
            break;
        }
    }
    mapOrphanBlocks.erase(porphan->hashBlock);
    setStakeSeenOrphan.erase(porphan->stake);
    nOrphanBlockBytes -= porphan->vchBlock.size();
    delete porphan;
}

// Removes one orphan: a random one, or rather the deepest orphan waiting on
// it, so no orphan is left whose ancestor was dropped under it.
void PruneOrphanBlock() EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    size_t nPos = insecure_rand() % mapOrphanBlocksByPrev.size();
    auto it = mapOrphanBlocksByPrev.begin();
    std::advance(it, nPos);
    COrphanBlock* porphan = it->second;
    for (;;) {
        auto itWaiting = mapOrphanBlocksByPrev.find(porphan->hashBlock);
        if (itWaiting == mapOrphanBlocksByPrev.end())
            break;
        porphan = itWaiting->second;
    }
    EraseOrphanBlock(porphan);
}

// The orphan path of ProcessBlock for a block from pfrom whose parent is unknown.
bool ProcessOrphanBlock(CNode* pfrom, const CBlock& block, const uint256& hash) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    LogPrintf("ProcessBlock: ORPHAN BLOCK %lu, prev=%s\n", (unsigned long)mapOrphanBlocks.size(),
              block.hashPrevBlock.ToString().c_str());
    if (pfrom == nullptr)
        return true;

    const std::pair<COutPoint, unsigned int> stake = block.GetProofOfStake();
    if (block.IsProofOfStake() && setStakeSeenOrphan.count(stake) && !mapOrphanBlocksByPrev.count(hash))
        return ReportError("ProcessBlock() : duplicate proof-of-stake (%s, %d) for orphan block %s",
                           stake.first.ToString().c_str(), stake.second, hash.ToString().c_str());

    CDataStream ss(SER_DISK, CLIENT_VERSION);
    ss << block;
    const int64_t nLimit = std::max<int64_t>(0, GetArg("-maxorphanblocks", DEFAULT_MAX_ORPHAN_BLOCKS));
    while (!mapOrphanBlocksByPrev.empty() &&
           ((int64_t)mapOrphanBlocksByPrev.size() > nLimit || nOrphanBlockBytes + ss.size() > MAX_ORPHAN_BLOCKS_BYTES))
        PruneOrphanBlock();

    COrphanBlock* porphan = new COrphanBlock();
    porphan->hashBlock = hash;
    porphan->hashPrev = block.hashPrevBlock;
    porphan->stake = stake;
    porphan->vchBlock.assign(ss.begin(), ss.end());
    mapOrphanBlocks.insert(std::make_pair(hash, porphan));
    mapOrphanBlocksByPrev.insert(std::make_pair(block.hashPrevBlock, porphan));
    nOrphanBlockBytes += porphan->vchBlock.size();
    if (block.IsProofOfStake())
        setStakeSeenOrphan.insert(stake);

    const COrphanBlock* proot = porphan;
    for (;;) {
        auto it = mapOrphanBlocks.find(proot->hashPrev);
        if (it == mapOrphanBlocks.end())
            break;
        proot = it->second;
    }
    PeerServices().PushGetBlocks(pfrom, pindexBest, proot->hashBlock);
    if (!IsInitialBlockDownload())
        PeerServices().AskForBlock(pfrom, WantedByOrphan(porphan));
    return true;
}

// Accepts, one generation after another, the orphans that waited for hash.
void AcceptWaitingOrphans(const uint256& hash) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    std::vector<uint256> vWorkQueue(1, hash);
    for (size_t i = 0; i < vWorkQueue.size(); i++) {
        const uint256 hashPrev = vWorkQueue[i];
        std::vector<COrphanBlock*> vWaiting;
        auto range = mapOrphanBlocksByPrev.equal_range(hashPrev);
        for (auto it = range.first; it != range.second; ++it)
            vWaiting.push_back(it->second);
        for (COrphanBlock* porphan : vWaiting) {
            try {
                CBlock block;
                CDataStream ss(porphan->vchBlock, SER_DISK, CLIENT_VERSION);
                ss >> block;
                block.ComputeMerkleTree();
                if (block.AcceptBlock())
                    vWorkQueue.push_back(porphan->hashBlock);
            } catch (const std::exception& e) {
                ReportError("ProcessBlock() : orphan %s unreadable: %s", porphan->hashBlock.ToString().c_str(), e.what());
            }
            EraseOrphanBlock(porphan);
        }
    }
}

// What the masternode payments and the mixing pool do on a new tip.
void UpdateMasternodeState() EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    CScript payee;
    CTxIn vin;
    if (masternodePayments->GetBlockPayee(pindexBest->nHeight, payee, vin) &&
        mnodeman->UpdateLastPaid(vin, GetAdjustedTime()))
        LogPrintf("ProcessBlock() : Update Masternode Last Paid Time - %d\n", pindexBest->nHeight);
    if (!fLiteMode) {
        fogWeavePool->CheckTimeout();
        fogWeavePool->NewBlock();
    }
    masternodePayments->ProcessBlock(GetChainHeight() + 10);
}

} // namespace

uint256 WantedByOrphan(const COrphanBlock* pblockOrphan)
{
    AssertLockHeld(cs_main);
    for (;;) {
        auto it = mapOrphanBlocks.find(pblockOrphan->hashPrev);
        if (it == mapOrphanBlocks.end())
            return pblockOrphan->hashPrev;
        pblockOrphan = it->second;
    }
}

void ClearOrphanBlocks()
{
    AssertLockHeld(cs_main);
    for (auto& item : mapOrphanBlocks)
        delete item.second;
    mapOrphanBlocks.clear();
    mapOrphanBlocksByPrev.clear();
    setStakeSeenOrphan.clear();
    nOrphanBlockBytes = 0;
}

bool ProcessBlock(CNode* pfrom, CBlock* pblock)
{
    AssertLockHeld(cs_main);
    const uint256 hash = pblock->GetHash();

    const BlockMap::const_iterator mi = mapBlockIndex.find(hash);
    if (mi != mapBlockIndex.end())
        return ReportError("ProcessBlock() : already have block %d %s", mi->second->nHeight, hash.ToString().c_str());
    if (mapOrphanBlocks.count(hash))
        return ReportError("ProcessBlock() : already have block (orphan) %s", hash.ToString().c_str());

    const std::pair<COutPoint, unsigned int> stake = pblock->GetProofOfStake();
    if (!fImporting && !fReindex && pblock->IsProofOfStake() && setStakeSeen.count(stake) &&
        !mapOrphanBlocksByPrev.count(hash))
        return ReportError("ProcessBlock() : duplicate proof-of-stake (%s, %d) for block %s",
                           stake.first.ToString().c_str(), stake.second, hash.ToString().c_str());

    if (pblock->hashPrevBlock != hashBestChain && pindexBest != nullptr) {
        const CBlockIndex* pcheckpoint = Checkpoints::AutoSelectSyncCheckpoint();
        if (pcheckpoint && pblock->GetBlockTime() < pcheckpoint->GetBlockTime()) {
            if (pfrom)
                PeerServices().Misbehaving(pfrom, 1);
            return ReportError("ProcessBlock() : block with timestamp before last checkpoint");
        }
    }

    const bool fSignatureShape = pblock->IsProofOfStake() ? IsDERSignature(pblock->vchBlockSig, false)
                                                          : pblock->vchBlockSig.empty();
    if (!fSignatureShape)
        return ReportError("ProcessBlock(): bad block signature encoding");

    try {
        if (!pblock->CheckBlock(true, true, true))
            return ReportError("ProcessBlock() : CheckBlock FAILED");
    } catch (const std::exception& e) {
        return ReportError("ProcessBlock() : CheckBlock FAILED: %s", e.what());
    }

    if (!mapBlockIndex.count(pblock->hashPrevBlock))
        return ProcessOrphanBlock(pfrom, *pblock, hash);

    {
        // Its connection below repeats only the checks that read the chain.
        CBlockContentCheckedScope checked(*pblock);
        if (!pblock->AcceptBlock())
            return ReportError("ProcessBlock() : AcceptBlock FAILED");
    }

    AcceptWaitingOrphans(hash);

    if (!IsInitialBlockDownload() && !fImporting && !fReindex &&
        pindexBest->nHeight > Checkpoints::GetTotalBlocksEstimate())
        UpdateMasternodeState();

    LogPrintf("ProcessBlock: ACCEPTED\n");
    return true;
}
