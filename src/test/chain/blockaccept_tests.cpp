#include "blockaccept.h"

#include "block.h"
#include "blockfile.h"
#include "chainstate.h"
#include "test/lib/chain/chainbuilder.h"
#include "test/lib/chain/minedchain.h"
#include "test/lib/testutil.h"
#include "txdb-leveldb.h"
#include "util.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

class Acceptance : public MinedChainTest
{
protected:
    struct Outcome {
        bool ok;
        int nPenalty;
        std::string log;
    };

    Outcome Accept(CBlock& block)
    {
        MinedChain::AdvanceClock(block.nTime);
        LOCK(cs_main);
        DebugLogMark mark;
        block.nDoSPenalty = 0;
        Outcome outcome;
        outcome.ok = block.AcceptBlock();
        outcome.nPenalty = block.nDoSPenalty;
        outcome.log = mark.Since();
        return outcome;
    }

    static size_t IndexSize()
    {
        LOCK(cs_main);
        return mapBlockIndex.size();
    }
};

// Each row changes a freshly mined block on the tip in one way; nHeight is
// the block's height.
TEST_F(Acceptance, RefusesBlocksAgainstTheirParent)
{
    chain.Mine(2);
    struct Case {
        const char* name;
        std::function<void(CBlock&, int64_t)> change;
        bool ok;
        int nPenalty;
        const char* message;
    };
    const Case cases[] = {
        {"version 7", [](CBlock&, int64_t) {}, true, 0, nullptr},
        {"version 8", [](CBlock& b, int64_t) { b.nVersion = 8; }, false, 100,
         "AcceptBlock() : reject unknown block version 8"},
        {"unknown parent", [](CBlock& b, int64_t) { b.hashPrevBlock = uint256(12345); }, false, 10,
         "AcceptBlock() : prev block not found"},
        {"easier target", [](CBlock& b, int64_t) { b.nBits = 0x207ffffe; }, false, 100,
         "AcceptBlock() : incorrect proof-of-work"},
        {"120 s before its parent", [](CBlock& b, int64_t) { b.vtx[0].nTime = b.nTime -= MinedChain::BLOCK_SPACING + 120; }, false, 0,
         "AcceptBlock() : block's timestamp is too early"},
        {"119 s before its parent", [](CBlock& b, int64_t) { b.vtx[0].nTime = b.nTime -= MinedChain::BLOCK_SPACING + 119; }, true, 0,
         nullptr},
        {"non-final transaction",
         [](CBlock& b, int64_t nHeight) {
             CTransaction tx = FundingTx({CTxOut(COIN, TestKeyScript(1))}, b.nTime - 200);
             tx.nLockTime = nHeight + 1;
             tx.vin[0].nSequence = 0;
             b.vtx.push_back(tx);
         },
         false, 10, "AcceptBlock() : contains a non-final transaction"},
        {"push of another height",
         [](CBlock& b, int64_t nHeight) { b.vtx[0].vin[0].scriptSig = CScript() << nHeight + 1 << OP_0; }, false, 100,
         "AcceptBlock() : block height mismatch in coinbase"},
        {"no height push", [](CBlock& b, int64_t) { b.vtx[0].vin[0].scriptSig = CScript() << OP_0 << OP_0; }, false,
         100, "AcceptBlock() : block height mismatch in coinbase"},
        {"height push and more",
         [](CBlock& b, int64_t nHeight) { b.vtx[0].vin[0].scriptSig = CScript() << nHeight << OP_0 << OP_1; }, true, 0,
         nullptr},
    };
    for (const Case& c : cases) {
        CBlock block = chain.MineOnTip();
        c.change(block, chain.Tip()->nHeight + 1);
        block.hashMerkleRoot = block.ComputeMerkleTree();
        SolveWork(block);
        const size_t nBefore = IndexSize();
        const Outcome outcome = Accept(block);
        EXPECT_EQ(outcome.ok, c.ok) << c.name << "\n" << outcome.log;
        EXPECT_EQ(outcome.nPenalty, c.nPenalty) << c.name;
        EXPECT_EQ(IndexSize(), nBefore + (c.ok ? 1 : 0)) << c.name;
        if (c.ok)
            EXPECT_EQ(chain.Tip()->GetBlockHash(), block.GetHash()) << c.name;
        if (c.message)
            EXPECT_NE(outcome.log.find(std::string("ERROR: ") + c.message), std::string::npos) << c.name << "\n"
                                                                                             << outcome.log;
    }
}

// The test-only set stakes from height 2: a stake block at height 1 is refused
// before anything else is asked of its stake.
TEST_F(Acceptance, RefusesStakeBelowTheFirstStakeHeight)
{
    CBlock block = chain.MineOnTip();
    block.vtx[0].vout[0] = CTxOut(0, CScript());
    block.vtx[0].vout[0].SetEmpty();
    CTransaction coinstake = FundingTx({CTxOut(), CTxOut(COIN, TestKeyScript(0))}, block.nTime);
    coinstake.vout[0].SetEmpty();
    block.vtx.push_back(coinstake);
    ASSERT_TRUE(block.IsProofOfStake());
    const Outcome outcome = Accept(block);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.nPenalty, 100);
    EXPECT_NE(outcome.log.find("AcceptBlock() : reject proof-of-stake at height <= 1"), std::string::npos)
        << outcome.log;
}

TEST_F(Acceptance, StoresIndexesAndAnnouncesOnlyANewTip)
{
    RecordingPeerServices peers;
    const CBlockIndex* pfork = chain.Tip();
    CBlock tip = chain.MineOnTip();
    ASSERT_TRUE(Accept(tip).ok);
    ASSERT_EQ(chain.Tip()->GetBlockHash(), tip.GetHash());
    EXPECT_EQ(peers.vAnnounced, std::vector<uint256>{tip.GetHash()});

    // As heavy as the tip: stored and indexed, not switched to, not announced.
    CBlock side = chain.MineOn(pfork);
    ASSERT_TRUE(Accept(side).ok);
    const CBlockIndex* pside = chain.At(side.GetHash());
    ASSERT_NE(pside, nullptr);
    EXPECT_EQ(chain.Tip()->GetBlockHash(), tip.GetHash());
    EXPECT_EQ(peers.vAnnounced.size(), 1u);
    CBlock read;
    {
        LOCK(cs_main);
        EXPECT_TRUE(ReadBlockFromDisk(read, pside));
        EXPECT_FALSE(pside->IsInMainChain());
    }
    CTxDB txdb("r");
    CDiskBlockIndex stored;
    EXPECT_TRUE(txdb.Read(std::make_pair(std::string("blockindex"), side.GetHash()), stored));
    EXPECT_EQ(stored.nHeight, 1);
    EXPECT_EQ(stored.hashProof, side.GetWorkHash());

    const Outcome again = Accept(side);
    EXPECT_FALSE(again.ok);
    EXPECT_NE(again.log.find("AcceptBlock() : block already in mapBlockIndex"), std::string::npos);
}

// An exception in the middle of acceptance refuses the block and leaves
// the index as it was.
TEST_F(Acceptance, AnExceptionInsideRefusesTheBlock)
{
    CBlock block = chain.MineOnTip();
    SetDiskSpaceSource([](const boost::filesystem::path&) -> uint64_t { throw std::runtime_error("disk gone"); });
    const size_t nBefore = IndexSize();
    const CBlockIndex* ptip = chain.Tip();
    const Outcome outcome = Accept(block);
    SetDiskSpaceSource(DiskSpaceSource());
    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.log.find("ERROR: AcceptBlock() : disk gone"), std::string::npos) << outcome.log;
    EXPECT_EQ(IndexSize(), nBefore);
    EXPECT_EQ(chain.Tip(), ptip);
    EXPECT_TRUE(Accept(block).ok);
}

} // namespace
