// The test-only parameter set of the test library, and the chain builder on
// it: what later tests of many blocks and early staking rely on.

#include "checkpoints.h"
#include "difficulty.h"
#include "merkletx.h"
#include "test/lib/chain/chainbuilder.h"
#include "test/lib/chain/testparams.h"
#include "test/lib/testutil.h"
#include "txadmission.h"
#include "txmempool.h"
#include "util.h"
#include "utilstrencodings.h"

#include <gtest/gtest.h>

#include <string>

TEST(TestOnlyParams, ValuesApartFromBothNetworks)
{
    TempDataDir dir;
    {
        ScopedNetwork network(CChainParams::UNITTEST);
        const CChainParams& p = Params();
        EXPECT_EQ(&p, &TestOnlyParams());
        EXPECT_EQ(p.GetNetwork(), CChainParams::UNITTEST);
        EXPECT_EQ(BaseParams().GetNetwork(), CChainParams::UNITTEST);
        EXPECT_EQ(HexStr(p.MessageStart(), p.MessageStart() + 4), "c37d5a19");
        EXPECT_EQ(p.DefaultPort(), 34232);
        EXPECT_EQ(p.RpcPort(), 34233);
        EXPECT_EQ(p.DataDir(), "unittest");
        EXPECT_EQ(BaseParams().DataDir(), "unittest");
        EXPECT_EQ(GetDataDir().filename().string(), "unittest");
        EXPECT_EQ(p.ProofOfWorkLimit().GetCompact(), 0x207fffffu);
        EXPECT_EQ(p.FirstPosHeight(), 2);
        EXPECT_EQ(p.LastPowHeight(), 2147483647);
        EXPECT_EQ(p.CoinbaseMaturity(), 3);
        EXPECT_EQ(p.StakeMinAge(), 60);
        EXPECT_TRUE(Checkpoints::GetCheckpoints().empty());

        // Its own genesis block, which meets its own work limit.
        const CBlock& genesis = p.GenesisBlock();
        EXPECT_EQ(genesis.GetHash(), p.HashGenesisBlock());
        EXPECT_EQ(genesis.nVersion, 7);
        EXPECT_EQ(genesis.hashMerkleRoot, genesis.vtx[0].GetHash());
        EXPECT_TRUE(CheckProofOfWork(genesis.GetWorkHash(), genesis.nBits));
        EXPECT_NE(p.HashGenesisBlock(), uint256(GENESIS_HASH_HEX));
    }
    // The scope ends on the main network.
    EXPECT_EQ(Params().GetNetwork(), CChainParams::MAIN);
    EXPECT_EQ(BaseParams().DataDir(), "");
}

TEST(TestOnlyParams, NoOptionReachesIt)
{
    // The ordinary selection knows the two real networks only.
    EXPECT_DEATH(SelectParams(CChainParams::UNITTEST), "Unimplemented network");
    mapArgs["-testnet"] = "1";
    SelectParamsFromCommandLine();
    EXPECT_EQ(Params().GetNetwork(), CChainParams::TESTNET);
    mapArgs.erase("-testnet");
    SelectParams(CChainParams::MAIN);
}

namespace {

class TestOnlyChain : public ChainBuilderTest<CChainParams::UNITTEST>
{
};

} // namespace

TEST_F(TestOnlyChain, BlocksCarryItsMagicAndMatureEarly)
{
    chain.AddBlocks(3);
    // Every record of the block files starts with this set's magic.
    const std::string blocks = ReadFileContent(GetDataDir() / "blk0001.dat");
    ASSERT_GE(blocks.size(), 4u);
    EXPECT_EQ(HexStr(blocks.substr(0, 4)), "c37d5a19");

    // Three confirmations make the coinstake of block 1 spendable; the one of
    // block 2 has two.
    LOCK(cs_main);
    const TestCoin mature = chain.CoinstakeCoin(FindBlockByHeight(1));
    const TestCoin young = chain.CoinstakeCoin(FindBlockByHeight(2));
    CMerkleTx matureTx(mature.tx);
    matureTx.SetMerkleBranch();
    EXPECT_EQ(matureTx.GetBlocksToMaturity(), 0);
    CMerkleTx youngTx(young.tx);
    youngTx.SetMerkleBranch();
    EXPECT_EQ(youngTx.GetBlocksToMaturity(), 1);

    CTransaction spend = SignedSpend({mature}, {CTxOut(mature.Output().nValue - 1000, TestKeyScript(1))});
    EXPECT_TRUE(AcceptToMemoryPool(mempool, spend, true, nullptr));
    DebugLogMark mark;
    CTransaction early = SignedSpend({young}, {CTxOut(young.Output().nValue - 1000, TestKeyScript(1))});
    EXPECT_FALSE(AcceptToMemoryPool(mempool, early, true, nullptr));
    EXPECT_NE(mark.Since().find("ERROR: ConnectInputs() : tried to spend coinstake at depth 1\n"), std::string::npos);
}
