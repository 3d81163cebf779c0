#include "bestchain.h"

#include "bignum.h"
#include "block.h"
#include "blockfile.h"
#include "chainstate.h"
#include "random.h"
#include "reward.h"
#include "test/lib/chain/chainbuilder.h"
#include "test/lib/chain/connectiontest.h"
#include "test/lib/chain/minedchain.h"
#include "test/lib/testutil.h"
#include "txdb-leveldb.h"
#include "txmempool.h"
#include "util.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

class BestChain : public MinedChainTest
{
protected:
    RecordingWallet wallet;

    void SetUp() override { RegisterWallet(&wallet); }
    void TearDown() override
    {
        UnregisterWallet(&wallet);
        mapArgs.erase("-blocknotify");
    }

    static uint256 StoredBest()
    {
        CTxDB txdb("r");
        uint256 hash;
        txdb.ReadHashBestChain(hash);
        return hash;
    }

    // The globals and the stored best chain name pindex as the tip, and the
    // pnext links run from the genesis entry to it.
    static void ExpectTip(const CBlockIndex* pindex)
    {
        LOCK(cs_main);
        EXPECT_EQ(pindexBest, pindex);
        EXPECT_EQ(hashBestChain, pindex->GetBlockHash());
        EXPECT_EQ(nBestHeight, pindex->nHeight);
        EXPECT_EQ(nBestChainTrust, pindex->nChainTrust);
        EXPECT_EQ(StoredBest(), pindex->GetBlockHash());
        EXPECT_EQ(pindex->pnext, nullptr);
        for (const CBlockIndex* p = pindex; p->pprev; p = p->pprev)
            EXPECT_EQ(p->pprev->pnext, p) << "height " << p->nHeight;
    }

    // Makes pindex the tip again through the switch itself.
    static bool SwitchTo(CBlockIndex* pindex)
    {
        LOCK(cs_main);
        CBlock block;
        if (!ReadBlockFromDisk(block, pindex))
            return false;
        CTxDB txdb("r+");
        return block.SetBestChain(txdb, pindex);
    }

    static bool InPool(const uint256& hash) { return mempool.contains(hash); }
};

TEST_F(BestChain, ExtendsTheTipInOneBatch)
{
    chain.Mine(2);
    CBlock block = chain.MineOnTip();
    DebugLogMark mark;
    ASSERT_TRUE(chain.Process(block));
    const std::string log = mark.Since();
    EXPECT_EQ(log.find("REORGANIZE"), std::string::npos) << log;
    EXPECT_NE(log.find("SetBestChain: new best=" + block.GetHash().ToString() + "  height=3  trust="), std::string::npos)
        << log;
    ExpectTip(chain.At(block.GetHash()));
}

// A block on the tip takes its transactions out of the pool and leaves the
// others there, also when the pool is empty before or after.
TEST_F(BestChain, ExtendingTheTipEmptiesThePoolOfTheBlocksTransactions)
{
    std::vector<CBlock> base = chain.Mine(6);
    std::vector<CTransaction> spends;
    for (int i = 0; i < 2; i++) {
        const TestCoin coin{base[i].vtx[0], 0};
        spends.push_back(SignedSpend({coin}, {CTxOut(coin.Output().nValue - COIN / 100, TestKeyScript(1))},
                                     chain.Tip()->nTime + 1));
    }
    for (const CTransaction& tx : spends)
        ASSERT_TRUE(mempool.addUnchecked(tx.GetHash(), tx));
    CBlock block = chain.MineOnTip({spends[0]}, COIN / 100);
    ASSERT_TRUE(chain.Process(block));
    EXPECT_FALSE(InPool(spends[0].GetHash()));
    EXPECT_TRUE(InPool(spends[1].GetHash()));
    block = chain.MineOnTip({spends[1]}, COIN / 100);
    ASSERT_TRUE(chain.Process(block));
    EXPECT_EQ(mempool.size(), 0u);
    block = chain.MineOnTip();
    ASSERT_TRUE(chain.Process(block));
    EXPECT_EQ(mempool.size(), 0u);
    ExpectTip(chain.Tip());
}

// A heavier branch takes over: the abandoned block's spend goes back to the
// pool, its coinbase does not, and the index is what a fresh load makes of it.
TEST_F(BestChain, HeavierBranchReorganisesAndResurrects)
{
    std::vector<CBlock> base = chain.Mine(4);
    CBlockIndex* pfork = chain.Tip();
    const TestCoin coin{base[0].vtx[0], 0};
    const CTransaction spend =
        SignedSpend({coin}, {CTxOut(coin.Output().nValue - COIN / 100, TestKeyScript(1))}, pfork->nTime + 1);
    CBlock a5 = chain.MineOnTip({spend}, COIN / 100);
    ASSERT_TRUE(chain.Process(a5));
    {
        LOCK(cs_main);
        FindBlockByHeight(5);
    }

    CBlock b5 = chain.MineOn(pfork);
    ASSERT_TRUE(chain.Process(b5));
    EXPECT_EQ(chain.Tip()->GetBlockHash(), a5.GetHash());
    CBlock b6 = chain.MineOn(chain.At(b5.GetHash()));
    DebugLogMark mark;
    ASSERT_TRUE(chain.Process(b6));
    const std::string log = mark.Since();

    EXPECT_NE(log.find("REORGANIZE\n"), std::string::npos) << log;
    EXPECT_NE(log.find(strprintf("REORGANIZE: Disconnect 1 blocks; %s..%s\n", pfork->GetBlockHash().ToString().c_str(),
                                 a5.GetHash().ToString().c_str())),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(strprintf("REORGANIZE: Connect 2 blocks; %s..%s\n", pfork->GetBlockHash().ToString().c_str(),
                                 b6.GetHash().ToString().c_str())),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("REORGANIZE: done\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Postponing"), std::string::npos) << log;
    ExpectTip(chain.At(b6.GetHash()));

    EXPECT_TRUE(InPool(spend.GetHash()));
    EXPECT_FALSE(InPool(a5.vtx[0].GetHash()));
    {
        LOCK(cs_main);
        EXPECT_EQ(FindBlockByHeight(5), chain.At(b5.GetHash()));
        CTxDB txdb("r");
        CTxIndex txindex;
        EXPECT_FALSE(txdb.ReadTxIndex(spend.GetHash(), txindex));
        EXPECT_FALSE(txdb.ReadTxIndex(a5.vtx[0].GetHash(), txindex));
        ASSERT_TRUE(txdb.ReadTxIndex(coin.tx.GetHash(), txindex));
        EXPECT_TRUE(txindex.vSpent[0].IsNull());
        EXPECT_TRUE(txdb.ReadTxIndex(b6.vtx[0].GetHash(), txindex));
    }

    const std::map<uint256, std::string> before = IndexSnapshot();
    ASSERT_TRUE(ReloadBlockIndex());
    EXPECT_EQ(IndexSnapshot(), before);
}

// The tip moved back below three blocks of its own chain: switching to the
// highest reorganises to the first and connects the other two one by one.
TEST_F(BestChain, PostponedReconnectsCommitOneByOne)
{
    chain.Mine(4);
    CBlockIndex* pindex4 = chain.Tip();
    std::vector<CBlock> above = chain.Mine(3);
    CBlockIndex* pindex7 = chain.Tip();
    ASSERT_TRUE(SwitchTo(pindex4));
    ExpectTip(pindex4);

    DebugLogMark mark;
    EXPECT_TRUE(SwitchTo(pindex7));
    const std::string log = mark.Since();
    EXPECT_NE(log.find("Postponing 2 reconnects\n"), std::string::npos) << log;
    EXPECT_NE(log.find("REORGANIZE: Connect 1 blocks"), std::string::npos) << log;
    ExpectTip(pindex7);
}

// A postponed block that cannot be read ends the switch at the block before
// it: memory and disk agree on that tip, and the switch reports failure.
TEST_F(BestChain, FailedPostponedReconnectLeavesTheLastConnectedTip)
{
    chain.Mine(4);
    CBlockIndex* pindex4 = chain.Tip();
    chain.Mine(3);
    CBlockIndex* pindex7 = chain.Tip();
    CBlockIndex* pindex6 = pindex7->pprev;
    ASSERT_TRUE(SwitchTo(pindex4));

    // The header of block 7 no longer hashes to its entry.
    const boost::filesystem::path path = GetDataDir() / "blk0001.dat";
    std::string content = ReadFileContent(path);
    content[pindex7->nBlockPos + 4] ^= 0x01;
    ASSERT_TRUE(WriteFileContent(path, content));

    DebugLogMark mark;
    LOCK(cs_main);
    CTxDB txdb("r+");
    CBlock header = pindex7->GetBlockHeader();
    EXPECT_FALSE(header.SetBestChain(txdb, pindex7));
    EXPECT_NE(mark.Since().find("SetBestChain() : ReadFromDisk failed\n"), std::string::npos) << mark.Since();
    ExpectTip(pindex6);
}

// A branch whose block does not connect leaves the tip in place and raises
// the stored best invalid trust.
TEST_F(BestChain, BranchThatFailsToConnectIsInvalid)
{
    chain.Mine(4);
    CBlockIndex* pfork = chain.Tip();
    CBlock a5 = chain.MineOnTip();
    ASSERT_TRUE(chain.Process(a5));

    // Spends a coin no block ever made: acceptance does not look, connection does.
    const CTransaction bogus = FundingTx({CTxOut(COIN, TestKeyScript(1))}, pfork->nTime);
    CBlock b5 = chain.MineOn(pfork, {bogus});
    ASSERT_TRUE(chain.Process(b5));
    CBlock b6 = chain.MineOn(chain.At(b5.GetHash()));
    DebugLogMark mark;
    chain.Process(b6);
    const std::string log = mark.Since();
    EXPECT_NE(log.find("InvalidChainFound: invalid block=" + b6.GetHash().ToString() + "  height=6  trust="),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("InvalidChainFound:  current best=" + a5.GetHash().ToString() + "  height=5  trust="),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("ERROR: SetBestChain() : Reorganize failed"), std::string::npos) << log;
    ExpectTip(chain.At(a5.GetHash()));

    const CBlockIndex* pb6 = chain.At(b6.GetHash());
    CTxDB txdb("r");
    CBigNum bnInvalid;
    ASSERT_TRUE(txdb.ReadBestInvalidTrust(bnInvalid));
    EXPECT_EQ(bnInvalid.getuint256(), pb6->nChainTrust);
    LOCK(cs_main);
    EXPECT_EQ(nBestInvalidTrust, pb6->nChainTrust);
}

// Outside the initial download (the mock clock keeps the tip fresh) the
// wallets get a locator at every height divisible by 144, and only there.
TEST_F(BestChain, WalletsGetALocatorEvery144Blocks)
{
    struct LocatorWallet : RecordingWallet {
        std::vector<CBlockLocator> vLocators;
        void SetBestChain(const CBlockLocator& locator) override { vLocators.push_back(locator); }
    } locatorWallet;
    RegisterWallet(&locatorWallet);
    const std::vector<CBlock> blocks = chain.Mine(145);
    UnregisterWallet(&locatorWallet);
    ASSERT_EQ(locatorWallet.vLocators.size(), 1u);
    EXPECT_EQ(locatorWallet.vLocators[0].vHave.front(), blocks[143].GetHash());
}

TEST_F(BestChain, BlockNotifyRunsWithTheNewTip)
{
    chain.Mine(1);
    const boost::filesystem::path out = dataDir.Path() / "notified";
    mapArgs["-blocknotify"] = "echo %s %s > " + out.string();
    CBlock block = chain.MineOnTip();
    ASSERT_TRUE(chain.Process(block));
    const std::string expected = block.GetHash().GetHex() + " " + block.GetHash().GetHex() + "\n";
    std::string content;
    for (int i = 0; i < 100 && content != expected; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        content = ReadFileContent(out);
    }
    EXPECT_EQ(content, expected) << ReadFileContent(GetDataDir() / "debug.log");
}

// The stake reward drops from 300 to 80 coins for blocks whose parent lies
// above height 10000. Two branches fork at that edge: each block is judged by
// its own parent, as its producer judged it, so a node that connected the
// first branch's block takes the heavier second branch, whose first block
// pays 300 coins and whose second pays 80.
class StakeRewardBandEdge : public ConnectionTest
{
protected:
    // A stake block on pprev spending the coin stake output of the block at
    // nCoinHeight and paying nReward on top of it.
    CBlock StakeBlock(const CBlockIndex* pprev, int nCoinHeight, CAmount nReward)
    {
        const CBlockIndex* pcoin = pprev;
        while (pcoin->nHeight > nCoinHeight)
            pcoin = pcoin->pprev;
        const TestCoin coin = chain.CoinstakeCoin(pcoin);
        const CTransaction coinstake =
            SignedSpend({coin}, {CTxOut(0, CScript()), CTxOut(coin.Output().nValue + nReward, TestKeyScript(0))},
                        pprev->nTime + TestChainBuilder::BLOCK_SPACING);
        return MakeConnectableBlock(pprev, {}, &coinstake);
    }

    static bool SwitchTo(const CBlock& block, CBlockIndex* pindex)
    {
        LOCK(cs_main);
        CTxDB txdb("r+");
        return CBlock(block).SetBestChain(txdb, pindex);
    }
};

TEST_F(StakeRewardBandEdge, ForkAtTheEdgeReorganisesToTheHeavierBranch)
{
    CBlockIndex* pfork = chain.AddBlocks(10000);
    ASSERT_EQ(pfork->nHeight, 10000);
    EXPECT_EQ(GetProofOfStakeReward(pfork, 0, 0), 300 * COIN);

    const CBlock a1 = StakeBlock(pfork, 100, 300 * COIN);
    CBlockIndex* pa1 = chain.StoreBlock(a1);
    ASSERT_TRUE(SwitchTo(a1, pa1));
    {
        LOCK(cs_main);
        ASSERT_EQ(pindexBest, pa1);
    }
    EXPECT_EQ(GetProofOfStakeReward(pa1, 0, 0), 80 * COIN);

    const CBlock b1 = StakeBlock(pfork, 101, 300 * COIN);
    CBlockIndex* pb1 = chain.StoreBlock(b1);
    const CBlock b2 = StakeBlock(pb1, 102, 80 * COIN);
    CBlockIndex* pb2 = chain.StoreBlock(b2);
    DebugLogMark mark;
    ASSERT_TRUE(SwitchTo(b2, pb2)) << mark.Since();
    const std::string log = mark.Since();
    EXPECT_NE(log.find("REORGANIZE: Connect 2 blocks"), std::string::npos) << log;
    EXPECT_EQ(log.find("coinstake pays too much"), std::string::npos) << log;
    {
        LOCK(cs_main);
        EXPECT_EQ(pindexBest, pb2);
        EXPECT_EQ(pfork->pnext, pb1);
        EXPECT_EQ(pb2->nMint, 80 * COIN);
        EXPECT_EQ(pb1->nMint, 300 * COIN);
    }

    // Above the edge the lower cap holds: a block on b2 paying 300 is refused.
    const CBlock b3 = StakeBlock(pb2, 103, 300 * COIN);
    CBlockIndex* pb3 = chain.StoreBlock(b3);
    DebugLogMark markRefused;
    EXPECT_FALSE(SwitchTo(b3, pb3));
    EXPECT_NE(markRefused.Since().find(strprintf("ERROR: ConnectBlock() : coinstake pays too much(actual=%lld vs "
                                                 "calculated=%lld)",
                                                 (long long)(300 * COIN), (long long)(80 * COIN))),
              std::string::npos)
        << markRefused.Since();
}

} // namespace

// The log line's trust text against the big-number conversion it replaces,
// across the nine-digit chunk edges and the whole width.
TEST(TrustText, MatchesTheBigNumberDecimal)
{
    std::vector<uint256> vCases = {uint256(), uint256(1), uint256(999999999), uint256(1000000000),
                                   uint256(1000000001), uint256(~(uint64_t)0), ~uint256()};
    CBigNum bnPower(1);
    for (int i = 0; i < 76; i++) {
        bnPower = bnPower * CBigNum(10); // every power of ten that fits, and one less than it
        vCases.push_back(bnPower.getuint256());
        vCases.push_back((bnPower - CBigNum(1)).getuint256());
    }
    for (int i = 0; i < 64; i++)
        vCases.push_back(GetRandHash() >> (4 * i));
    for (const uint256& n : vCases)
        EXPECT_EQ(TrustToString(n), CBigNum(n).ToString()) << n.GetHex();
}
