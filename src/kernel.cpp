#include "kernel.h"

#include "bignum.h"
#include "block.h"
#include "blockfile.h"
#include "chainparams.h"
#include "chainstate.h"
#include "check.h"
#include "difficulty.h"
#include "hash.h"
#include "interpreter.h"
#include "serialize.h"
#include "txdb-leveldb.h"
#include "util.h"

#include <algorithm>
#include <cinttypes>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// The last generated modifier at or below pindex, with the time of the entry
// that generated it.
bool GetLastStakeModifier(const CBlockIndex* pindex, uint64_t& nStakeModifier, int64_t& nModifierTime)
{
    if (!pindex)
        return ReportError("GetLastStakeModifier: null pindex");
    while (pindex && pindex->pprev && !pindex->GeneratedStakeModifier())
        pindex = pindex->pprev;
    if (!pindex->GeneratedStakeModifier())
        return ReportError("GetLastStakeModifier: no generation at genesis block");
    nStakeModifier = pindex->nStakeModifier;
    nModifierTime = pindex->GetBlockTime();
    return true;
}

// (block time, block hash), ordered by time and then by hash as a number.
typedef std::pair<int64_t, uint256> Candidate;

// Picks the candidate with the smallest selection hash among those not yet
// selected, walking in order until, once one is chosen, a candidate lies after
// nSelectionIntervalStop. A proof-of-stake candidate's hash is shifted down
// 32 bits first, so stake blocks are strongly preferred; of equal hashes the
// earlier candidate stays. False when nothing could be chosen (logged for a
// candidate missing from mapBlockIndex).
bool SelectBlockFromCandidates(const std::vector<Candidate>& vSortedByTimestamp,
                               const std::map<uint256, const CBlockIndex*>& mapSelectedBlocks,
                               int64_t nSelectionIntervalStop, uint64_t nStakeModifierPrev,
                               const CBlockIndex*& pindexSelected) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    bool fSelected = false;
    uint256 hashBest;
    pindexSelected = nullptr;
    for (const Candidate& item : vSortedByTimestamp) {
        const BlockMap::const_iterator mi = mapBlockIndex.find(item.second);
        if (mi == mapBlockIndex.end())
            return ReportError("SelectBlockFromCandidates: failed to find block index for candidate block %s",
                               item.second.ToString().c_str());
        const CBlockIndex* pindex = mi->second;
        if (fSelected && pindex->GetBlockTime() > nSelectionIntervalStop)
            break;
        if (mapSelectedBlocks.count(pindex->GetBlockHash()) > 0)
            continue;

        CDataStream ss(SER_GETHASH, 0);
        ss << pindex->hashProof << nStakeModifierPrev;
        uint256 hashSelection = Hash(ss.begin(), ss.end());
        if (pindex->IsProofOfStake())
            hashSelection >>= 32;
        if (!fSelected || hashSelection < hashBest) {
            fSelected = true;
            hashBest = hashSelection;
            pindexSelected = pindex;
        }
    }
    LogPrint("stakemodifier", "SelectBlockFromCandidates: selection hash=%s\n", hashBest.ToString().c_str());
    return fSelected;
}

} // namespace

int64_t GetStakeModifierSelectionIntervalSection(int nSection)
{
    ALWAYS_ASSERT(nSection >= 0 && nSection < 64);
    // Unsigned 32-bit arithmetic, as the rule is defined.
    const uint32_t nNumerator = (uint32_t)nModifierInterval * 63u;
    const uint32_t nDenominator = 63u + (uint32_t)(63 - nSection) * (uint32_t)(MODIFIER_INTERVAL_RATIO - 1);
    return (int64_t)(nNumerator / nDenominator);
}

int64_t GetStakeModifierSelectionInterval()
{
    int64_t nSelectionInterval = 0;
    for (int nSection = 0; nSection < 64; nSection++)
        nSelectionInterval += GetStakeModifierSelectionIntervalSection(nSection);
    return nSelectionInterval;
}

bool ComputeNextStakeModifier(const CBlockIndex* pindexPrev, uint64_t& nStakeModifier, bool& fGeneratedStakeModifier)
{
    AssertLockHeld(cs_main);
    nStakeModifier = 0;
    fGeneratedStakeModifier = false;
    if (!pindexPrev) {
        fGeneratedStakeModifier = true;
        return true; // the genesis entry's modifier is 0
    }

    int64_t nModifierTime = 0;
    if (!GetLastStakeModifier(pindexPrev, nStakeModifier, nModifierTime))
        return ReportError("ComputeNextStakeModifier: unable to get last modifier");
    LogPrint("stakemodifier", "ComputeNextStakeModifier: prev modifier=0x%016" PRIx64 " time=%s\n", nStakeModifier,
             DateTimeStrFormat(DATETIME_FORMAT_UTC, nModifierTime).c_str());
    const uint32_t nInterval = (uint32_t)nModifierInterval;
    if ((uint32_t)nModifierTime / nInterval >= (uint32_t)pindexPrev->GetBlockTime() / nInterval)
        return true;

    // The blocks of the selection interval, oldest first.
    const int64_t nSelectionInterval = GetStakeModifierSelectionInterval();
    const int64_t nSelectionIntervalStart =
        (pindexPrev->GetBlockTime() / nModifierInterval) * nModifierInterval - nSelectionInterval;
    std::vector<Candidate> vSortedByTimestamp;
    vSortedByTimestamp.reserve(64 * nModifierInterval / TARGET_SPACING);
    const CBlockIndex* pindex = pindexPrev;
    while (pindex && pindex->GetBlockTime() >= nSelectionIntervalStart) {
        vSortedByTimestamp.push_back(std::make_pair(pindex->GetBlockTime(), pindex->GetBlockHash()));
        pindex = pindex->pprev;
    }
    const int nHeightFirstCandidate = pindex ? pindex->nHeight + 1 : 0;
    std::reverse(vSortedByTimestamp.begin(), vSortedByTimestamp.end());
    std::sort(vSortedByTimestamp.begin(), vSortedByTimestamp.end());

    uint64_t nStakeModifierNew = 0;
    int64_t nSelectionIntervalStop = nSelectionIntervalStart;
    std::map<uint256, const CBlockIndex*> mapSelectedBlocks;
    const int nRounds = std::min(64, (int)vSortedByTimestamp.size());
    for (int nRound = 0; nRound < nRounds; nRound++) {
        nSelectionIntervalStop += GetStakeModifierSelectionIntervalSection(nRound);
        const CBlockIndex* pindexSelected = nullptr;
        if (!SelectBlockFromCandidates(vSortedByTimestamp, mapSelectedBlocks, nSelectionIntervalStop, nStakeModifier,
                                       pindexSelected))
            return ReportError("ComputeNextStakeModifier: unable to select block at round %d", nRound);
        nStakeModifierNew |= ((uint64_t)pindexSelected->GetStakeEntropyBit() << nRound);
        mapSelectedBlocks.insert(std::make_pair(pindexSelected->GetBlockHash(), pindexSelected));
        LogPrint("stakemodifier", "ComputeNextStakeModifier: selected round %d stop=%s height=%d bit=%d\n", nRound,
                 DateTimeStrFormat(DATETIME_FORMAT_UTC, nSelectionIntervalStop).c_str(), pindexSelected->nHeight,
                 pindexSelected->GetStakeEntropyBit());
    }

    if (LogAcceptCategory("stakemodifier")) {
        // One character per height: '-' a work block, '=' a stake block, 'W'
        // and 'S' the selected ones.
        const int nFirst = nHeightFirstCandidate;
        std::string strSelectionMap(std::max(0, pindexPrev->nHeight - nFirst + 1), '-');
        auto mark = [&](const CBlockIndex* p, char c) {
            const int nPos = p->nHeight - nFirst;
            if (nPos >= 0 && nPos < (int)strSelectionMap.size())
                strSelectionMap[nPos] = c;
        };
        for (pindex = pindexPrev; pindex && pindex->nHeight >= nFirst; pindex = pindex->pprev) {
            if (pindex->IsProofOfStake())
                mark(pindex, '=');
        }
        for (const auto& item : mapSelectedBlocks)
            mark(item.second, item.second->IsProofOfStake() ? 'S' : 'W');
        LogPrintf("ComputeNextStakeModifier: selection height [%d, %d] map %s\n", nFirst, pindexPrev->nHeight,
                  strSelectionMap.c_str());
    }
    LogPrint("stakemodifier", "ComputeNextStakeModifier: new modifier=0x%016" PRIx64 " time=%s\n", nStakeModifierNew,
             DateTimeStrFormat(DATETIME_FORMAT_UTC, pindexPrev->GetBlockTime()).c_str());

    nStakeModifier = nStakeModifierNew;
    fGeneratedStakeModifier = true;
    return true;
}

bool KernelHashMeetsTarget(const uint256& hashProofOfStake, const CBigNum& bnTarget)
{
    return !(CBigNum(hashProofOfStake) > bnTarget);
}

bool CheckStakeKernelHash(const CBlockIndex* pindexPrev, unsigned int nBits, unsigned int nTimeBlockFrom,
                          const CTransaction& txPrev, const COutPoint& prevout, unsigned int nTimeTx,
                          uint256& hashProofOfStake, uint256& targetProofOfStake, bool fPrintProofOfStake)
{
    if (nTimeTx < txPrev.nTime)
        return ReportError("CheckStakeKernelHash() : nTime violation");
    // Unsigned 32-bit sum, as the rule is defined.
    if (nTimeBlockFrom + (unsigned int)Params().StakeMinAge() > nTimeTx)
        return ReportError("CheckStakeKernelHash() : min age violation");
    // Both callers read txPrev by this outpoint; never index past its outputs.
    if (prevout.n >= txPrev.vout.size())
        return ReportError("CheckStakeKernelHash() : prevout.n out of range");

    // The weight is the value alone: the coin's age plays no part.
    CBigNum bnTarget;
    bnTarget.SetCompact(nBits);
    bnTarget *= CBigNum((long long)txPrev.vout[prevout.n].nValue);
    targetProofOfStake = bnTarget.getuint256();

    const uint64_t nStakeModifier = pindexPrev->nStakeModifier;
    CDataStream ss(SER_GETHASH, 0);
    ss << nStakeModifier << nTimeBlockFrom << txPrev.nTime << prevout.hash << prevout.n << nTimeTx;
    hashProofOfStake = Hash(ss.begin(), ss.end());

    auto logKernel = [&](const char* pszVerdict) {
        LogPrintf("CheckStakeKernelHash() : using modifier 0x%016" PRIx64 " at height=%d timestamp=%s for block from "
                  "timestamp=%s\n",
                  nStakeModifier, pindexPrev->nHeight,
                  DateTimeStrFormat(DATETIME_FORMAT_UTC, pindexPrev->GetBlockTime()).c_str(),
                  DateTimeStrFormat(DATETIME_FORMAT_UTC, nTimeBlockFrom).c_str());
        LogPrintf("CheckStakeKernelHash() : %s modifier=0x%016" PRIx64 " nTimeBlockFrom=%u nTimeTxPrev=%u nPrevout=%u "
                  "nTimeTx=%u hashProof=%s\n",
                  pszVerdict, nStakeModifier, nTimeBlockFrom, txPrev.nTime, prevout.n, nTimeTx,
                  hashProofOfStake.ToString().c_str());
    };
    if (fPrintProofOfStake)
        logKernel("check");
    if (!KernelHashMeetsTarget(hashProofOfStake, bnTarget))
        return false;
    if (fDebug && !fPrintProofOfStake)
        logKernel("pass");
    return true;
}

bool CheckProofOfStake(const CBlockIndex* pindexPrev, const CTransaction& tx, unsigned int nBits,
                       uint256& hashProofOfStake, uint256& targetProofOfStake)
{
    AssertLockHeld(cs_main);
    if (!tx.IsCoinStake())
        return ReportError("CheckProofOfStake() : called on non-coinstake %s", tx.GetHash().ToString().c_str());

    // The kernel input: IsCoinStake guarantees it exists.
    const CTxIn& txin = tx.vin[0];
    CTxDB txdb("r");
    CTransaction txPrev;
    CTxIndex txindex;
    if (!txPrev.ReadFromDisk(txdb, txin.prevout, txindex))
        return tx.DoS(1, ReportError("CheckProofOfStake() : INFO: read txPrev failed"));

    if (!VerifySignature(txPrev, tx, 0, 0, 0))
        return tx.DoS(100, ReportError("CheckProofOfStake() : VerifySignature failed on coinstake %s",
                                       tx.GetHash().ToString().c_str()));

    CBlock block;
    if (!ReadBlockFromDisk(block, txindex.pos.nFile, txindex.pos.nBlockPos, false))
        return fDebug ? ReportError("CheckProofOfStake() : read block failed") : false;

    if (!CheckStakeKernelHash(pindexPrev, nBits, block.nTime, txPrev, txin.prevout, tx.nTime, hashProofOfStake,
                              targetProofOfStake, fDebug))
        return tx.DoS(1, ReportError("CheckProofOfStake() : INFO: check kernel failed on coinstake %s, hashProof=%s",
                                     tx.GetHash().ToString().c_str(), hashProofOfStake.ToString().c_str()));
    return true;
}

bool CheckCoinStakeTimestamp(int nHeight, int64_t nTimeBlock, int64_t nTimeTx)
{
    (void)nHeight;
    return (nTimeBlock == nTimeTx) && ((nTimeTx & STAKE_TIMESTAMP_MASK) == 0);
}

bool CheckKernel(const CBlockIndex* pindexPrev, unsigned int nBits, int64_t nTime, const COutPoint& prevout,
                 int64_t* pBlockTime)
{
    CTxDB txdb("r");
    CTransaction txPrev;
    CTxIndex txindex;
    if (!txPrev.ReadFromDisk(txdb, prevout, txindex))
        return false;

    CBlock block;
    if (!ReadBlockFromDisk(block, txindex.pos.nFile, txindex.pos.nBlockPos, false))
        return false;
    const int64_t nTimeBlockFrom = block.GetBlockTime();
    if (nTime < nTimeBlockFrom + Params().StakeMinAge())
        return false;
    if (pBlockTime)
        *pBlockTime = nTimeBlockFrom;

    uint256 hashProofOfStake, targetProofOfStake;
    return CheckStakeKernelHash(pindexPrev, nBits, (unsigned int)nTimeBlockFrom, txPrev, prevout, (unsigned int)nTime,
                                hashProofOfStake, targetProofOfStake, false);
}

int64_t GetWeight(int64_t nIntervalBeginning, int64_t nIntervalEnd)
{
    return nIntervalEnd - nIntervalBeginning - Params().StakeMinAge();
}
