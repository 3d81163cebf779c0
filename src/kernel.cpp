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
#include <cstring>
#include <cinttypes>
#include <map>
#include <queue>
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

// A block of the selection interval: its time and hash (the order of the
// candidates: by time, then by hash as a number), its entry and its selection
// hash, which depends on the previous modifier alone and so is the same in
// every round. The entries come from the parent links, so each is the one
// mapBlockIndex holds under its hash: entries enter the map before anything
// can link to them and leave it only all together.
struct Candidate {
    int64_t nTime;
    uint256 hash;
    const CBlockIndex* pindex;
    uint256 hashSelection;

    bool operator<(const Candidate& other) const
    {
        return nTime < other.nTime || (nTime == other.nTime && hash < other.hash);
    }
};

// The double SHA-256 of the entry's proof hash and the previous modifier; a
// proof-of-stake entry's is shifted down 32 bits, so stake blocks are
// strongly preferred.
uint256 SelectionHash(const CBlockIndex* pindex, uint64_t nStakeModifierPrev)
{
    unsigned char buf[32 + 8];
    memcpy(buf, pindex->hashProof.begin(), 32);
    for (int i = 0; i < 8; i++)
        buf[32 + i] = (unsigned char)(nStakeModifierPrev >> (8 * i));
    uint256 hashSelection = Hash(buf, buf + sizeof(buf));
    if (pindex->IsProofOfStake())
        hashSelection >>= 32;
    return hashSelection;
}

// The selection rounds over the sorted candidates. Each round picks, among
// the candidates not yet selected whose time is at or before the round's stop,
// the one with the smallest selection hash (of equal hashes the earlier); when
// there is none, the first one not yet selected after the stop: the choice of
// a round that walks the candidates in order. Since the stops only grow, the
// candidates at or before a stop enter a heap once, and a round costs a pop
// instead of a walk.
class SelectionRounds
{
public:
    explicit SelectionRounds(const std::vector<Candidate>& vCandidatesIn)
        : vCandidates(vCandidatesIn), vSelected(vCandidatesIn.size(), false)
    {
    }

    // The choice of the round that ends at nSelectionIntervalStop; false when
    // every candidate has been selected.
    bool Select(int64_t nSelectionIntervalStop, const CBlockIndex*& pindexSelected)
    {
        pindexSelected = nullptr;
        const size_t nCandidates = vCandidates.size();
        while (nAdded < nCandidates && vCandidates[nAdded].nTime <= nSelectionIntervalStop) {
            if (!vSelected[nAdded])
                heap.push(std::make_pair(vCandidates[nAdded].hashSelection, nAdded));
            nAdded++;
        }

        size_t nChosen = nCandidates;
        if (!heap.empty()) {
            nChosen = heap.top().second;
            heap.pop();
        } else {
            for (size_t i = nAdded; i < nCandidates; i++) {
                if (!vSelected[i]) {
                    nChosen = i;
                    break;
                }
            }
        }
        const uint256 hashBest = nChosen < nCandidates ? vCandidates[nChosen].hashSelection : uint256();
        LogPrint("stakemodifier", "SelectBlockFromCandidates: selection hash=%s\n", hashBest.ToString().c_str());
        if (nChosen == nCandidates)
            return false;
        vSelected[nChosen] = true;
        pindexSelected = vCandidates[nChosen].pindex;
        return true;
    }

private:
    typedef std::pair<uint256, size_t> HeapEntry; // selection hash, position
    struct Later {
        bool operator()(const HeapEntry& a, const HeapEntry& b) const
        {
            return b.first < a.first || (a.first == b.first && b.second < a.second);
        }
    };

    const std::vector<Candidate>& vCandidates;
    std::vector<bool> vSelected;
    // The candidates before nAdded have been offered to the heap.
    size_t nAdded = 0;
    std::priority_queue<HeapEntry, std::vector<HeapEntry>, Later> heap;
};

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
        vSortedByTimestamp.push_back(
            Candidate{pindex->GetBlockTime(), pindex->GetBlockHash(), pindex, SelectionHash(pindex, nStakeModifier)});
        pindex = pindex->pprev;
    }
    const int nHeightFirstCandidate = pindex ? pindex->nHeight + 1 : 0;
    std::reverse(vSortedByTimestamp.begin(), vSortedByTimestamp.end());
    std::sort(vSortedByTimestamp.begin(), vSortedByTimestamp.end());

    uint64_t nStakeModifierNew = 0;
    int64_t nSelectionIntervalStop = nSelectionIntervalStart;
    std::vector<const CBlockIndex*> vSelectedBlocks;
    SelectionRounds rounds(vSortedByTimestamp);
    const int nRounds = std::min(64, (int)vSortedByTimestamp.size());
    for (int nRound = 0; nRound < nRounds; nRound++) {
        nSelectionIntervalStop += GetStakeModifierSelectionIntervalSection(nRound);
        const CBlockIndex* pindexSelected = nullptr;
        if (!rounds.Select(nSelectionIntervalStop, pindexSelected))
            return ReportError("ComputeNextStakeModifier: unable to select block at round %d", nRound);
        nStakeModifierNew |= ((uint64_t)pindexSelected->GetStakeEntropyBit() << nRound);
        vSelectedBlocks.push_back(pindexSelected);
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
        for (const CBlockIndex* pselected : vSelectedBlocks)
            mark(pselected, pselected->IsProofOfStake() ? 'S' : 'W');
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
