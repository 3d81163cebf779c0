#include "checkpoints.h"

#include "blockindex.h"
#include "chainparams.h"
#include "chainstate.h"

#include <deque>
#include <vector>

namespace Checkpoints {

namespace {

// Hashes of the served main chain at heights 10 and 20. These are deployment
// values: they must name the blocks of the chain this node follows. That chain
// has no blocks at these heights yet, so they stay null, and a null entry pins
// nothing (a zero placeholder would refuse every block at its height and stop
// the chain at height 9). Fill them in from the deployed chain.
const char* const MAIN_CHECKPOINT_10 = "0x0000000000000000000000000000000000000000000000000000000000000000";
const char* const MAIN_CHECKPOINT_20 = "0x0000000000000000000000000000000000000000000000000000000000000000";

const MapCheckpoints& MainCheckpoints()
{
    // Built on first use rather than at static initialisation, so the genesis
    // hash of the parameter set is ready; the table never changes afterwards.
    static const MapCheckpoints table = {
        {0, Params().HashGenesisBlock()},
        {10, uint256(MAIN_CHECKPOINT_10)},
        {20, uint256(MAIN_CHECKPOINT_20)},
    };
    return table;
}

// The test network and the test-only set pin nothing.
const MapCheckpoints& NoCheckpoints()
{
    static const MapCheckpoints table;
    return table;
}

// The best chain from the sync checkpoint up to the tip it was last found
// for, oldest first, so a tip that extends that one moves the checkpoint on
// by the new entries instead of walking SYNC_DEPTH entries back on every
// block; any other tip (a reorganisation, a reloaded index) rebuilds it once.
const CBlockIndex* pindexWindowTip GUARDED_BY(cs_main) = nullptr;
std::deque<const CBlockIndex*> dequeWindow GUARDED_BY(cs_main);

void RebuildWindow(const CBlockIndex* pindexTip) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    dequeWindow.clear();
    const CBlockIndex* pindex = pindexTip;
    while (pindex->pprev && pindexTip->nHeight < pindex->nHeight + SYNC_DEPTH) {
        dequeWindow.push_front(pindex);
        pindex = pindex->pprev;
    }
    dequeWindow.push_front(pindex);
}

// Moves the window onto pindexTip: the entries above the old tip when
// pindexTip extends it by at most SYNC_DEPTH, else a rebuild.
void MoveWindow(const CBlockIndex* pindexTip) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    std::vector<const CBlockIndex*> vNew;
    const CBlockIndex* pindex = pindexTip;
    if (pindexWindowTip) {
        while (pindex && pindex->nHeight > pindexWindowTip->nHeight && vNew.size() <= (size_t)SYNC_DEPTH) {
            vNew.push_back(pindex);
            pindex = pindex->pprev;
        }
    }
    if (pindexWindowTip == nullptr || pindex != pindexWindowTip) {
        RebuildWindow(pindexTip);
    } else {
        dequeWindow.insert(dequeWindow.end(), vNew.rbegin(), vNew.rend());
        // The checkpoint is the highest entry at least SYNC_DEPTH below the
        // tip; an entry below it is no longer needed.
        while (dequeWindow.size() > 1 && pindexTip->nHeight >= dequeWindow[1]->nHeight + SYNC_DEPTH)
            dequeWindow.pop_front();
    }
    pindexWindowTip = pindexTip;
}

} // namespace

const MapCheckpoints& GetCheckpoints()
{
    // Only the main network reaches the main table, which keeps the genesis
    // hash of the set active at its first use.
    if (Params().GetNetwork() != CChainParams::MAIN)
        return NoCheckpoints();
    return MainCheckpoints();
}

bool CheckHardened(int nHeight, const uint256& hash)
{
    const MapCheckpoints& checkpoints = GetCheckpoints();
    MapCheckpoints::const_iterator it = checkpoints.find(nHeight);
    if (it == checkpoints.end() || it->second.IsNull())
        return true;
    return hash == it->second;
}

int GetTotalBlocksEstimate()
{
    const MapCheckpoints& checkpoints = GetCheckpoints();
    if (checkpoints.empty())
        return 0;
    return checkpoints.rbegin()->first;
}

CBlockIndex* GetLastCheckpoint(const std::map<uint256, CBlockIndex*>& mapBlockIndexIn)
{
    const MapCheckpoints& checkpoints = GetCheckpoints();
    for (MapCheckpoints::const_reverse_iterator it = checkpoints.rbegin(); it != checkpoints.rend(); ++it) {
        if (it->second.IsNull())
            continue;
        std::map<uint256, CBlockIndex*>::const_iterator found = mapBlockIndexIn.find(it->second);
        if (found != mapBlockIndexIn.end())
            return found->second;
    }
    return nullptr;
}

const CBlockIndex* AutoSelectSyncCheckpoint()
{
    AssertLockHeld(cs_main);
    if (pindexBest == nullptr)
        return nullptr;
    if (pindexBest != pindexWindowTip)
        MoveWindow(pindexBest);
    return dequeWindow.front();
}

void ForgetSyncCheckpoint()
{
    AssertLockHeld(cs_main);
    pindexWindowTip = nullptr;
    dequeWindow.clear();
}

bool CheckSync(int nHeight)
{
    AssertLockHeld(cs_main);
    const CBlockIndex* pindexSync = AutoSelectSyncCheckpoint();
    // Without a chain there is nothing a fork could replace.
    if (pindexSync == nullptr)
        return true;
    return nHeight > pindexSync->nHeight;
}

} // namespace Checkpoints
