/*
 * Checks the fixed checkpoint table of a network and the sync checkpoint, which trails the tip by
 * SYNC_DEPTH blocks. The table follows the globally selected network, so a test that switches
 * networks must switch back. The sync tests build their chains with TestChain and query the
 * checkpoint under cs_main.
 */
#include "checkpoints.h"

#include "blockindex.h"
#include "test/lib/chain/testchain.h"
#include "chainparams.h"
#include "chainstate.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Selects a network for one test and the main network again afterwards.
class NetworkScope
{
public:
    explicit NetworkScope(CChainParams::Network network) { SelectParams(network); }
    // Runs even when an ASSERT leaves the test early. It selects the main network, not the one
    // active before, so scopes cannot be nested.
    ~NetworkScope() { SelectParams(CChainParams::MAIN); }
};

} // namespace

TEST(Checkpoints, HardenedOnMainNetwork)
{
    const Checkpoints::MapCheckpoints& table = Checkpoints::GetCheckpoints();
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table.at(0), Params().HashGenesisBlock());
    EXPECT_EQ(Checkpoints::GetTotalBlocksEstimate(), 20);

    const uint256 other(12345);
    struct Case {
        int nHeight;
        uint256 hash;
        bool fOk;
    };
    // The results for a wrong hash at 10 and 20 are read from the table, so they turn into
    // refusals once a hash is set. Heights without an entry, such as 11 and -1, accept any hash.
    const Case cases[] = {
        {0, Params().HashGenesisBlock(), true},
        {0, other, false},
        // The deployed hashes at 10 and 20 are not known yet: unset entries pin nothing.
        {10, table.at(10), true},
        {10, other, table.at(10).IsNull()},
        {20, other, table.at(20).IsNull()},
        {11, other, true},
        {-1, other, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Checkpoints::CheckHardened(c.nHeight, c.hash), c.fOk) << c.nHeight << " " << c.hash.ToString();
}

TEST(Checkpoints, NoneOnTestNetwork)
{
    NetworkScope testnet(CChainParams::TESTNET);
    EXPECT_TRUE(Checkpoints::GetCheckpoints().empty());
    EXPECT_EQ(Checkpoints::GetTotalBlocksEstimate(), 0);
    for (int nHeight : {0, 10, 20})
        EXPECT_TRUE(Checkpoints::CheckHardened(nHeight, uint256(12345))) << nHeight;
}

TEST(Checkpoints, LastCheckpointInMap)
{
    LOCK(cs_main);
    EXPECT_EQ(Checkpoints::GetLastCheckpoint(BlockMap()), nullptr);
    TestChain chain;
    CBlockIndex* pgenesis = chain.Add(nullptr);
    // Only genesis is in the index, so the checkpoints at 10 and 20 have no match and the one at 0
    // is found.
    EXPECT_EQ(Checkpoints::GetLastCheckpoint(mapBlockIndex), pgenesis);
}

TEST(Checkpoints, SyncCheckpoint)
{
    struct Case {
        int nTipHeight;
        int nSyncHeight;
    };
    // The checkpoint lies 5000 below the tip but never below genesis: 5001 gives 1, 12000 gives
    // 7000 and 4999 stays at 0.
    const Case cases[] = {{0, 0}, {4999, 0}, {5000, 0}, {5001, 1}, {12000, 7000}};
    for (const Case& c : cases) {
        TestChain chain;
        chain.Build(c.nTipHeight);
        LOCK(cs_main);
        const CBlockIndex* pcheckpoint = Checkpoints::AutoSelectSyncCheckpoint();
        ASSERT_NE(pcheckpoint, nullptr) << c.nTipHeight;
        EXPECT_EQ(pcheckpoint->nHeight, c.nSyncHeight) << c.nTipHeight;
        // The checkpoint's own height is already refused; the first accepted height is one above
        // it.
        EXPECT_FALSE(Checkpoints::CheckSync(c.nSyncHeight)) << c.nTipHeight;
        EXPECT_TRUE(Checkpoints::CheckSync(c.nSyncHeight + 1)) << c.nTipHeight;
    }
}

// The checkpoint follows the tip block by block, through reorganisations to
// a longer and to a shorter branch and a jump of more than SYNC_DEPTH, always
// the entry a walk from the tip finds.
TEST(Checkpoints, SyncCheckpointFollowsTheTip)
{
    // Finds the expected entry from the tip alone, so a result left over from an earlier tip would
    // show as a mismatch.
    auto walked = [](const CBlockIndex* ptip) {
        const CBlockIndex* pindex = ptip;
        while (pindex->pprev && ptip->nHeight < pindex->nHeight + Checkpoints::SYNC_DEPTH)
            pindex = pindex->pprev;
        return pindex;
    };
    TestChain chain;
    std::vector<CBlockIndex*> vMain = {chain.Add(nullptr)};
    for (int h = 1; h <= 12000; h++)
        vMain.push_back(chain.Add(vMain.back()));
    // A branch from height 9000 that ends 20 blocks lower than the main
    // chain, and one from height 100.
    std::vector<CBlockIndex*> vBranch = {vMain[9000]};
    // Index 0 is the fork block, so vBranch[2000] has height 11000.
    for (int h = 9001; h <= 11980; h++)
        vBranch.push_back(chain.Add(vBranch.back()));
    std::vector<CBlockIndex*> vDeep = {vMain[100]};
    for (int h = 101; h <= 6000; h++)
        vDeep.push_back(chain.Add(vDeep.back()));

    std::vector<CBlockIndex*> vTips;
    // Single steps up to 5100 cover height 5001, where the checkpoint first leaves genesis.
    for (int h = 0; h <= 12000; h += (h < 5100 ? 1 : 7))
        vTips.push_back(vMain[h]);
    // The order matters, since each tip is reached from the one before: 0 to 12000 is the long
    // jump, and 12000 to the end of vDeep moves the checkpoint from 7000 to height 1000 on another
    // branch.
    vTips.insert(vTips.end(), {vBranch.back(), vMain[11990], vBranch[2000], vBranch.back(), vMain[12000], vDeep.back(),
                               vMain[0], vMain[12000], vMain[6000], vMain[6001]});
    for (CBlockIndex* ptip : vTips) {
        chain.SetBest(ptip);
        LOCK(cs_main);
        EXPECT_EQ(Checkpoints::AutoSelectSyncCheckpoint(), walked(ptip)) << ptip->nHeight;
        EXPECT_EQ(Checkpoints::CheckSync(walked(ptip)->nHeight + 1), true) << ptip->nHeight;
    }
}
