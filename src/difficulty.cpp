/*
 * Computes the compact target for the next block, checks work hashes against a target, and answers
 * questions about the chain near its tip. Retargeting walks the block index back to the last two
 * blocks of the same kind and scales the newer one's target by the time between them. Work hashes
 * are remembered by header bytes in a bounded table with its own mutex, while the functions that
 * read the block index rely on cs_main.
 */
#include "difficulty.h"

#include "bignum.h"
#include "block.h"
#include "blockindex.h"
#include "chainparams.h"
#include "checkpoints.h"
#include "chainstate.h"
#include "timedata.h"
#include "txdb-leveldb.h"
#include "util.h"
#include "utiltime.h"
#include "sync.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <map>

const CBlockIndex* GetLastBlockIndex(const CBlockIndex* pindex, bool fProofOfStake)
{
    AssertLockHeld(cs_main);
    while (pindex && pindex->pprev && (pindex->IsProofOfStake() != fProofOfStake))
        pindex = pindex->pprev;
    return pindex;
}

namespace {

// The nearest entry of the kind at or below pindex, never the genesis entry;
// null when the kind's history reaches the entry without parent.
const CBlockIndex* LastOfKindAboveGenesis(const CBlockIndex* pindex, bool fProofOfStake)
{
    for (; pindex; pindex = pindex->pprev) {
        if (!pindex->pprev)
            return nullptr;
        if (pindex->IsProofOfStake() == fProofOfStake)
            return pindex;
    }
    return nullptr;
}

} // namespace

unsigned int GetNextTargetRequired(const CBlockIndex* pindexLast, bool fProofOfStake)
{
    AssertLockHeld(cs_main);
    const CBigNum bnTargetLimit = fProofOfStake ? bnProofOfStakeLimit : Params().ProofOfWorkLimit();
    if (pindexLast == nullptr)
        return bnTargetLimit.GetCompact();

    const CBlockIndex* pindexPrev = LastOfKindAboveGenesis(pindexLast, fProofOfStake);
    if (pindexPrev == nullptr)
        return bnTargetLimit.GetCompact();
    // Starting from the parent keeps the two entries distinct. With fewer than two blocks of the
    // kind above genesis there is no spacing to measure, and the limit applies.
    const CBlockIndex* pindexPrevPrev = LastOfKindAboveGenesis(pindexPrev->pprev, fProofOfStake);
    if (pindexPrevPrev == nullptr)
        return bnTargetLimit.GetCompact();

    // Widened to signed 64 bits before subtracting, so that a parent with the later time gives a
    // negative number and not a huge one.
    const int64_t nActualSpacing = (int64_t)pindexPrev->nTime - (int64_t)pindexPrevPrev->nTime;
    // A negative spacing counts as exactly the target spacing.
    const int64_t nFactor = nActualSpacing < 0
                                ? (TARGET_INTERVAL + 1) * TARGET_SPACING
                                : (TARGET_INTERVAL - 1) * TARGET_SPACING + 2 * nActualSpacing;

    // The new target is the old one * nFactor / 630. A spacing of 90 seconds gives 450 + 180 = 630
    // and no change, 180 seconds gives 810 and a target 9/7 as large (easier), and 0 seconds gives
    // 450 and 5/7 (harder).
    CBigNum bnNew;
    bnNew.SetCompact(pindexPrev->nBits);
    bnNew *= CBigNum(nFactor);
    bnNew /= CBigNum((TARGET_INTERVAL + 1) * TARGET_SPACING);

    if (bnNew <= 0 || bnNew > bnTargetLimit)
        bnNew = bnTargetLimit;
    return bnNew.GetCompact();
}

namespace {

// Why hash does not meet nBits, or null when it does.
const char* WorkFault(const uint256& hash, unsigned int nBits)
{
    CBigNum bnTarget;
    bnTarget.SetCompact(nBits);
    // Tested first, so the conversion below only ever gets a positive number no greater than the
    // limit.
    if (bnTarget <= 0 || bnTarget > Params().ProofOfWorkLimit())
        return "CheckProofOfWork() : nBits below minimum work";
    if (hash > bnTarget.getuint256())
        return "CheckProofOfWork() : hash doesn't match nBits";
    return nullptr;
}

} // namespace

bool CheckProofOfWork(const uint256& hash, unsigned int nBits)
{
    const char* pszFault = WorkFault(hash, nBits);
    return pszFault ? ReportError("%s", pszFault) : true;
}

bool MeetsProofOfWork(const uint256& hash, unsigned int nBits)
{
    return WorkFault(hash, nBits) == nullptr;
}

namespace {

typedef std::array<unsigned char, BLOCK_HEADER_SIZE> HeaderBytes;

// Enough for the blocks checked ahead on another thread, by the import or
// for blocks from peers, before the block that is connected; some 150 bytes
// each.
const size_t MAX_WORK_HASHES = 1024;

Mutex cs_workHashes;
std::map<HeaderBytes, uint256> mapWorkHashes GUARDED_BY(cs_workHashes);
// The headers of mapWorkHashes, oldest first.
std::deque<HeaderBytes> workHashOrder GUARDED_BY(cs_workHashes);

} // namespace

uint256 GetBlockWorkHash(const CBlock& block)
{
    HeaderBytes header;
    block.GetHeaderBytes(header.data());
    {
        ExclusiveLock<Mutex> lock(cs_workHashes);
        const auto it = mapWorkHashes.find(header);
        if (it != mapWorkHashes.end())
            return it->second;
    }
    // Hashed outside the lock: other threads go on meanwhile.
    const uint256 hash = block.GetWorkHash();
    ExclusiveLock<Mutex> lock(cs_workHashes);
    // Another thread may have hashed the same header meanwhile. Only the one whose insertion
    // succeeds queues it, so the queue holds no duplicates and dropping its front removes exactly
    // one map entry.
    if (mapWorkHashes.emplace(header, hash).second) {
        workHashOrder.push_back(header);
        if (workHashOrder.size() > MAX_WORK_HASHES) {
            mapWorkHashes.erase(workHashOrder.front());
            workHashOrder.pop_front();
        }
    }
    return hash;
}

bool IsInitialBlockDownload()
{
    LOCK(cs_main);
    if (pindexBest == nullptr || nBestHeight < Checkpoints::GetTotalBlocksEstimate())
        return true;
    // Kept across calls under cs_main. The clock restarts when a call sees another tip than the
    // last one did: with a tip nine hours old the answer stays true up to 14 seconds after that,
    // then turns false until the tip changes again.
    static const CBlockIndex* pindexLastBest = nullptr;
    static int64_t nLastUpdate = 0;
    const int64_t nNow = GetTime();
    if (pindexBest != pindexLastBest) {
        pindexLastBest = pindexBest;
        nLastUpdate = nNow;
    }
    return (nNow - nLastUpdate <= 14 && pindexBest->GetBlockTime() < nNow - 8 * 60 * 60);
}

void UpdateTime(CBlock& block, const CBlockIndex* pindexPrev)
{
    (void)pindexPrev;
    block.nTime = std::max((int64_t)block.nTime, GetAdjustedTime());
}

bool IsConfirmedInNPrevBlocks(const CTxIndex& txindex, const CBlockIndex* pindexFrom, int nMaxDepth, int& nActualDepth)
{
    AssertLockHeld(cs_main);
    if (pindexFrom == nullptr || nMaxDepth <= 0)
        return false;
    // Depth 0 is pindexFrom itself, so an nMaxDepth of 1 looks at that block alone. nActualDepth
    // keeps its old value when nothing matches.
    for (const CBlockIndex* pindex = pindexFrom; pindex && pindexFrom->nHeight - pindex->nHeight < nMaxDepth; pindex = pindex->pprev) {
        if (pindex->nBlockPos == txindex.pos.nBlockPos && pindex->nFile == txindex.pos.nFile) {
            nActualDepth = pindexFrom->nHeight - pindex->nHeight;
            return true;
        }
    }
    return false;
}
