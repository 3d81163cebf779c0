#include "checkpoints.h"

#include "blockindex.h"
#include "chainparams.h"
#include "chainstate.h"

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
    const CBlockIndex* pindex = pindexBest;
    if (pindex == nullptr)
        return nullptr;
    while (pindex->pprev && pindexBest->nHeight < pindex->nHeight + SYNC_DEPTH)
        pindex = pindex->pprev;
    return pindex;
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
