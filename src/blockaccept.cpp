/*
 * Carries a block from the rules that depend on its parent to a stored index entry and, if it has
 * more trust than the tip, to the best chain. AcceptBlock is the exception boundary around
 * AcceptBlockChecked, which runs the checks, writes the block to disk and hands its position and
 * proof hash to AddToBlockIndex. That method links the entry to its parent, commits its record and
 * only then tries to switch the tip. All of it works on the shared chain state under cs_main.
 */
#include "blockaccept.h"

#include "bestchain.h"
#include "block.h"
#include "blockfile.h"
#include "chainparams.h"
#include "chainstate.h"
#include "checkpoints.h"
#include "difficulty.h"
#include "kernel.h"
#include "peerservices.h"
#include "txcheck.h"
#include "txdb-leveldb.h"
#include "util.h"
#include "version.h"

#include <algorithm>
#include <exception>
#include <memory>

namespace {

// The coinbase hash of the block that last became the tip through
// AddToBlockIndex; the wallets are told it was updated when the next one does.
uint256 hashPrevBestCoinBase GUARDED_BY(cs_main);

// AcceptBlock without its exception boundary.
bool AcceptBlockChecked(CBlock& block) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    if (block.nVersion >= BLOCK_VERSION_UNKNOWN)
        return block.DoS(100, ReportError("AcceptBlock() : reject unknown block version %d", block.nVersion));

    // A block that is already indexed is refused without a score.
    const uint256 hash = block.GetHash();
    if (mapBlockIndex.count(hash))
        return ReportError("AcceptBlock() : block already in mapBlockIndex");

    const BlockMap::iterator mi = mapBlockIndex.find(block.hashPrevBlock);
    if (mi == mapBlockIndex.end())
        return block.DoS(10, ReportError("AcceptBlock() : prev block not found"));
    CBlockIndex* pindexPrev = mi->second;
    const int nHeight = pindexPrev->nHeight + 1;

    // The parent's height is compared, so the last proof-of-work height itself still passes: with
    // a limit of 100, a work block at 100 is accepted and one at 101 refused.
    if (block.IsProofOfWork() && pindexPrev->nHeight >= Params().LastPowHeight())
        return block.DoS(100, ReportError("AcceptBlock() : reject proof-of-work at height %d", nHeight));

    // Work blocks fill this here; for stake blocks CheckProofOfStake receives it further down. It
    // ends up in the index entry.
    uint256 hashProof;
    if (block.IsProofOfWork())
        hashProof = GetBlockWorkHash(block);

    if (block.IsProofOfStake()) {
        if (nHeight < Params().FirstPosHeight())
            return block.DoS(100, ReportError("AcceptBlock() : reject proof-of-stake at height <= %d", nHeight));
        // IsProofOfStake guarantees at least two transactions, so vtx[0] and vtx[1] exist here.
        // The widening to 64 bits keeps the sum from wrapping.
        if (block.GetBlockTime() > (int64_t)block.vtx[0].nTime + MAX_COINBASE_TIME_DRIFT)
            return block.DoS(50, ReportError("AcceptBlock() : coinbase timestamp is too early"));
        if (!CheckCoinStakeTimestamp(nHeight, block.GetBlockTime(), (int64_t)block.vtx[1].nTime))
            return block.DoS(50, ReportError("AcceptBlock() : coinstake timestamp violation nTimeBlock=%d nTimeTx=%u",
                                             (int)block.GetBlockTime(), block.vtx[1].nTime));
    }

    // The target must match exactly; an easier or a harder one is refused alike. This comes before
    // CheckProofOfStake, which is given block.nBits as its target.
    if (block.nBits != GetNextTargetRequired(pindexPrev, block.IsProofOfStake()))
        return block.DoS(100, ReportError("AcceptBlock() : incorrect %s",
                                          block.IsProofOfWork() ? "proof-of-work" : "proof-of-stake"));

    // A block may be older than its parent, but by less than MAX_BLOCK_PAST_DRIFT. At exactly that
    // distance it is refused, without a score.
    if (block.GetBlockTime() <= pindexPrev->GetBlockTime() - MAX_BLOCK_PAST_DRIFT)
        return ReportError("AcceptBlock() : block's timestamp is too early");

    for (const CTransaction& tx : block.vtx) {
        // Finality is judged at this block's own height and time, not at those of the current tip.
        if (!IsFinalTx(tx, nHeight, block.GetBlockTime()))
            return block.DoS(10, ReportError("AcceptBlock() : contains a non-final transaction"));
    }

    if (!Checkpoints::CheckHardened(nHeight, hash))
        return block.DoS(100, ReportError("AcceptBlock() : rejected by hardened checkpoint lock-in at %d", nHeight));

    if (block.IsProofOfStake()) {
        uint256 targetProofOfStake;
        if (!CheckProofOfStake(pindexPrev, block.vtx[1], block.nBits, hashProof, targetProofOfStake))
            return ReportError("AcceptBlock() : check proof-of-stake failed for block %s", hash.ToString().c_str());
    }

    if (!Checkpoints::CheckSync(nHeight))
        return ReportError("AcceptBlock() : rejected by synchronized checkpoint");

    // The coinbase script has to begin with the pushed height; further bytes may follow. The size
    // test comes first because std::equal would otherwise read past a shorter script. The block
    // must already have a coinbase with an input, a layout that CheckBlock covers.
    const CScript expect = CScript() << (int64_t)nHeight;
    const CScript& scriptSig = block.vtx[0].vin[0].scriptSig;
    if (scriptSig.size() < expect.size() || !std::equal(expect.begin(), expect.end(), scriptSig.begin()))
        return block.DoS(100, ReportError("AcceptBlock() : block height mismatch in coinbase"));

    if (!CheckDiskSpace(::GetSerializeSize(block, SER_DISK, CLIENT_VERSION)))
        return ReportError("AcceptBlock() : out of disk space");
    // The block is written before it is indexed because the entry records its file position. A
    // later failure does not remove the written bytes here.
    unsigned int nFile = (unsigned int)-1;
    unsigned int nBlockPos = 0;
    if (!WriteBlockToDisk(block, nFile, nBlockPos))
        return ReportError("AcceptBlock() : WriteToDisk failed");
    if (!block.AddToBlockIndex(nFile, nBlockPos, hashProof))
        return ReportError("AcceptBlock() : AddToBlockIndex failed");

    // True only if AddToBlockIndex made this block the tip. A block stored on a side branch is
    // accepted too, but not announced.
    if (hashBestChain == hash)
        PeerServices().AnnounceNewTip(hash, nBestHeight, Checkpoints::GetTotalBlocksEstimate());
    return true;
}

} // namespace

unsigned int CBlock::GetStakeEntropyBit() const
{
    // A first byte of 0x5b gives 1, and 0x5a gives 0.
    const unsigned int nEntropyBit = GetHash().begin()[0] & 1;
    LogPrint("stakemodifier", "GetStakeEntropyBit: hashBlock=%s nEntropyBit=%u\n", GetHash().ToString().c_str(),
             nEntropyBit);
    return nEntropyBit;
}

bool CBlock::AcceptBlock()
{
    AssertLockHeld(cs_main);
    // Whatever throws below (a block write, a database open, a check) refuses
    // this block; it must not end the thread that feeds blocks in.
    try {
        return AcceptBlockChecked(*this);
    } catch (const std::exception& e) {
        return ReportError("AcceptBlock() : %s", e.what());
    }
}

bool CBlock::AddToBlockIndex(unsigned int nFile, unsigned int nBlockPos, const uint256& hashProof)
{
    AssertLockHeld(cs_main);
    const uint256 hash = GetHash();
    // The insert below would keep an existing entry, leaving the new one outside the map with
    // phashBlock pointing at the other entry's key.
    if (mapBlockIndex.count(hash))
        return ReportError("AddToBlockIndex() : %s already exists", hash.ToString().c_str());

    // Owned here until the release below, so each earlier return or exception frees the entry.
    std::unique_ptr<CBlockIndex> pindexNew(new CBlockIndex(nFile, nBlockPos, *this));
    const BlockMap::iterator miPrev = mapBlockIndex.find(hashPrevBlock);
    if (miPrev != mapBlockIndex.end()) {
        pindexNew->pprev = miPrev->second;
        pindexNew->nHeight = pindexNew->pprev->nHeight + 1;
    }
    // Trust accumulates along the branch, so pprev has to be set first. Without a parent the sum
    // starts from zero.
    pindexNew->nChainTrust = (pindexNew->pprev ? pindexNew->pprev->nChainTrust : uint256()) + pindexNew->GetBlockTrust();
    pindexNew->SetStakeEntropyBit(GetStakeEntropyBit());
    pindexNew->hashProof = hashProof;

    uint64_t nStakeModifier = 0;
    bool fGeneratedStakeModifier = false;
    // Works from the parent, so the new entry need not be in the map yet.
    if (!ComputeNextStakeModifier(pindexNew->pprev, nStakeModifier, fGeneratedStakeModifier))
        return ReportError("AddToBlockIndex() : ComputeNextStakeModifier() failed");
    pindexNew->SetStakeModifier(nStakeModifier, fGeneratedStakeModifier);

    // Opened before the entry joins the map: an index that cannot be opened
    // leaves the map as it was.
    CTxDB txdb("r+");

    CBlockIndex* pindex = pindexNew.release();
    const BlockMap::iterator mi = mapBlockIndex.insert(std::make_pair(hash, pindex)).first;
    // Points at the map's own key rather than a copy, so the entry depends on its map element
    // staying in place.
    pindex->phashBlock = &mi->first;
    if (pindex->IsProofOfStake())
        setStakeSeen.insert(std::make_pair(pindex->prevoutStake, pindex->nStakeTime));

    // The record gets a batch of its own, committed before SetBestChain, which requires that no
    // batch is open. The entry therefore stays stored even if the switch fails.
    if (!txdb.TxnBegin())
        return false;
    txdb.WriteBlockIndex(CDiskBlockIndex(pindex));
    if (!txdb.TxnCommit())
        return false;

    // Strictly greater, so on equal trust the current tip stays: against a tip of 500, a branch of
    // 500 changes nothing and one of 501 takes over.
    if (pindex->nChainTrust > nBestChainTrust) {
        if (!SetBestChain(txdb, pindex))
            return false;
    }

    if (pindex == pindexBest) {
        // The signal must go out before the next line overwrites the former coinbase hash.
        walletSignals.UpdatedTransaction(hashPrevBestCoinBase);
        hashPrevBestCoinBase = vtx[0].GetHash();
    }
    return true;
}
