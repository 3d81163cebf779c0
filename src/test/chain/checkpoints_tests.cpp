#include "checkpoints.h"

#include "blockindex.h"
#include "test/lib/chain/testchain.h"
#include "chainparams.h"
#include "chainstate.h"

#include <gtest/gtest.h>

namespace {

// Selects a network for one test and the main network again afterwards.
class NetworkScope
{
public:
    explicit NetworkScope(CChainParams::Network network) { SelectParams(network); }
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
    EXPECT_EQ(Checkpoints::GetLastCheckpoint(mapBlockIndex), pgenesis);
}

TEST(Checkpoints, SyncCheckpoint)
{
    struct Case {
        int nTipHeight;
        int nSyncHeight;
    };
    const Case cases[] = {{0, 0}, {4999, 0}, {5000, 0}, {5001, 1}, {12000, 7000}};
    for (const Case& c : cases) {
        TestChain chain;
        chain.Build(c.nTipHeight);
        LOCK(cs_main);
        const CBlockIndex* pcheckpoint = Checkpoints::AutoSelectSyncCheckpoint();
        ASSERT_NE(pcheckpoint, nullptr) << c.nTipHeight;
        EXPECT_EQ(pcheckpoint->nHeight, c.nSyncHeight) << c.nTipHeight;
        EXPECT_FALSE(Checkpoints::CheckSync(c.nSyncHeight)) << c.nTipHeight;
        EXPECT_TRUE(Checkpoints::CheckSync(c.nSyncHeight + 1)) << c.nTipHeight;
    }
}
