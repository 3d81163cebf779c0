/*
 * Feeds blocks to ProcessBlock and checks which are refused, which are kept as orphans and how
 * orphans connect once their parent arrives. The fixture adds a recorder of the requests made to
 * peers to a mined chain. ProcessFrom sets the clock, locks cs_main and can hand back the log,
 * which tells apart refusals that all return false. The orphan maps, the stake set and mapArgs are
 * global, so a test that changes them by hand has to undo it.
 */
#include "blockprocess.h"

#include "block.h"
#include "chainstate.h"
#include "test/lib/chain/chainbuilder.h"
#include "test/lib/chain/minedchain.h"
#include "test/lib/chain/testchain.h"
#include "test/lib/testutil.h"
#include "util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class Processing : public MinedChainTest
{
protected:
    RecordingPeerServices peers;

    void TearDown() override { mapArgs.erase("-maxorphanblocks"); }

    // The clock moves to the block's own time first, so the block is not ahead of the node. The
    // mark is set right before the call, so plog receives only what is logged from then on.
    bool ProcessFrom(CNode* pfrom, CBlock& block, std::string* plog = nullptr)
    {
        MinedChain::AdvanceClock(block.nTime);
        LOCK(cs_main);
        DebugLogMark mark;
        const bool ok = ProcessBlock(pfrom, &block);
        if (plog)
            *plog = mark.Since();
        return ok;
    }

    // Orphans are listed both by their own hash and by their parent's, so the two maps must agree
    // in size.
    static size_t OrphanCount()
    {
        LOCK(cs_main);
        EXPECT_EQ(mapOrphanBlocks.size(), mapOrphanBlocksByPrev.size());
        return mapOrphanBlocks.size();
    }
};

TEST_F(Processing, RefusesDuplicatesAndBadSignatureShape)
{
    CBlock block = chain.MineOnTip();
    ASSERT_TRUE(chain.Process(block));
    std::string log;
    EXPECT_FALSE(ProcessFrom(FakePeer(), block, &log));
    EXPECT_NE(log.find("ERROR: ProcessBlock() : already have block 1 " + block.GetHash().ToString()), std::string::npos)
        << log;
    EXPECT_EQ(block.nDoSPenalty, 0);

    CBlock orphan = chain.MineOnTip();
    orphan.hashPrevBlock = uint256(777);
    // The parent hash is part of the header, so changing it changed the block hash and the work
    // has to be solved again.
    SolveWork(orphan);
    ASSERT_TRUE(ProcessFrom(FakePeer(), orphan));
    EXPECT_FALSE(ProcessFrom(FakePeer(), orphan, &log));
    EXPECT_NE(log.find("ERROR: ProcessBlock() : already have block (orphan) " + orphan.GetHash().ToString()),
              std::string::npos)
        << log;

    // A work block carries no signature; it is refused before its checks.
    CBlock signed_ = chain.MineOnTip();
    signed_.vchBlockSig.assign(70, 0x30);
    EXPECT_FALSE(ProcessFrom(FakePeer(), signed_, &log));
    EXPECT_NE(log.find("ERROR: ProcessBlock(): bad block signature encoding"), std::string::npos) << log;
    EXPECT_EQ(log.find("CheckBlock"), std::string::npos) << log;
}

// Orphans C, B, A (A's parent unknown) from a peer: each asks the peer for
// the chain up to the root orphan; the parent's arrival connects A, B and C.
TEST_F(Processing, OrphansConnectInOrderWhenTheirParentArrives)
{
    CBlock parent = chain.MineOnTip();
    std::vector<CBlock> orphans;
    for (int i = 0; i < 3; i++) {
        // prev may point into the vector; it is read only while the new block is made, before
        // push_back can move the elements.
        const CBlock& prev = i == 0 ? parent : orphans.back();
        orphans.push_back(MakeWorkBlockAt(prev.GetHash(), 2 + i, prev.nTime + MinedChain::BLOCK_SPACING, prev.nBits));
    }

    // Children come first, so each arrival is itself the root orphan named in the request: when
    // orphans[1] arrives, orphans[2] is held but orphans[0] is not. The logged number, 2 - i, is
    // how many orphans were held before.
    for (int i = 2; i >= 0; i--) {
        std::string log;
        ASSERT_TRUE(ProcessFrom(FakePeer(), orphans[i], &log));
        EXPECT_NE(log.find(strprintf("ProcessBlock: ORPHAN BLOCK %d, prev=%s", 2 - i,
                                     orphans[i].hashPrevBlock.ToString().c_str())),
                  std::string::npos)
            << log;
        ASSERT_FALSE(peers.vGetBlocks.empty());
        EXPECT_EQ(peers.vGetBlocks.back().hash, orphans[i].GetHash());
        ASSERT_FALSE(peers.vAskFor.empty());
        EXPECT_EQ(peers.vAskFor.back().hash, orphans[i].hashPrevBlock);
    }
    EXPECT_EQ(OrphanCount(), 3u);

    std::string log;
    ASSERT_TRUE(ProcessFrom(nullptr, parent, &log));
    EXPECT_EQ(OrphanCount(), 0u);
    EXPECT_EQ(chain.Tip()->GetBlockHash(), orphans[2].GetHash());
    EXPECT_EQ(chain.Tip()->nHeight, 4);
    // Connected in order: each became the tip in turn.
    size_t nPos = 0;
    for (const CBlock& block : orphans) {
        // Each search starts at the previous match, so the hashes must appear in this order.
        nPos = log.find("SetBestChain: new best=" + block.GetHash().ToString(), nPos);
        EXPECT_NE(nPos, std::string::npos) << log;
    }
}

// A second block with a stake already in the index is refused before any
// check, unless an orphan waits for it or an import or reindex runs.
TEST_F(Processing, RefusesADuplicateStake)
{
    CBlock block = MakeStakeBlock(7);
    block.hashPrevBlock = chain.Tip()->GetBlockHash();
    const std::pair<COutPoint, unsigned int> stake = block.GetProofOfStake();
    const std::string refusal = "ProcessBlock() : duplicate proof-of-stake (" + stake.first.ToString() + ", " +
                                std::to_string(stake.second) + ") for block " + block.GetHash().ToString();
    {
        LOCK(cs_main);
        setStakeSeen.insert(stake);
    }
    struct Case {
        const char* name;
        bool fImport;
        bool fReindex;
        bool fOrphanWaits;
        bool fRefusedAsDuplicate;
    };
    const Case cases[] = {
        {"from a peer", false, false, false, true},
        {"during import", true, false, false, false},
        {"during reindex", false, true, false, false},
        {"an orphan waits for it", false, false, true, false},
    };
    // The map holds only the address of this local object, so its entry must be erased before the
    // test returns.
    COrphanBlock waiting;
    waiting.hashBlock = uint256(31337);
    waiting.hashPrev = block.GetHash();
    for (const Case& c : cases) {
        fImporting = c.fImport;
        fReindex = c.fReindex;
        if (c.fOrphanWaits) {
            LOCK(cs_main);
            mapOrphanBlocksByPrev.insert(std::make_pair(waiting.hashPrev, &waiting));
        }
        std::string log;
        CBlock copy = block;
        // The block is refused in all four cases; what differs is whether the log gives the
        // duplicate stake as the reason. EXPECT, unlike ASSERT, lets the body go on, so the flags
        // and the map entry are cleared after a failure too.
        EXPECT_FALSE(ProcessFrom(FakePeer(), copy, &log)) << c.name;
        EXPECT_EQ(log.find(refusal) != std::string::npos, c.fRefusedAsDuplicate) << c.name << "\n" << log;
        fImporting = false;
        fReindex = false;
        LOCK(cs_main);
        mapOrphanBlocksByPrev.erase(waiting.hashPrev);
    }
    LOCK(cs_main);
    setStakeSeen.erase(stake);
}

// With no peer to ask for the missing parent, the orphan is logged and the call returns true, but
// nothing is stored.
TEST_F(Processing, OrphanWithoutAPeerIsForgotten)
{
    CBlock orphan = chain.MineOnTip();
    orphan.hashPrevBlock = uint256(777);
    SolveWork(orphan);
    std::string log;
    EXPECT_TRUE(ProcessFrom(nullptr, orphan, &log));
    EXPECT_NE(log.find("ProcessBlock: ORPHAN BLOCK 0, prev="), std::string::npos) << log;
    EXPECT_EQ(OrphanCount(), 0u);
    EXPECT_TRUE(peers.vGetBlocks.empty());
}

// Orphans on unknown parents of their own, nPadding bytes of output script
// each.
std::vector<CBlock> UnrelatedOrphans(MinedChain& chain, int n, size_t nPadding)
{
    std::vector<CBlock> blocks;
    for (int i = 0; i < n; i++) {
        CBlock block = chain.MineOnTip();
        block.hashPrevBlock = uint256(1000 + i);
        if (nPadding > 0) {
            CTransaction tx = FundingTx({CTxOut(COIN, CScript() << std::vector<unsigned char>(nPadding, 0x51))},
                                        block.nTime, i);
            block.vtx.push_back(tx);
            // The added transaction changes the merkle root, which the header contains, so it is
            // recomputed before the work is solved.
            block.hashMerkleRoot = block.ComputeMerkleTree();
        }
        SolveWork(block);
        blocks.push_back(block);
    }
    return blocks;
}

TEST_F(Processing, OrphanStoreIsBoundedByCount)
{
    // A limit of 0 still leaves one orphan after each call, and the negative limit below behaves
    // the same.
    mapArgs["-maxorphanblocks"] = "0";
    for (CBlock& block : UnrelatedOrphans(chain, 4, 0)) {
        ASSERT_TRUE(ProcessFrom(FakePeer(), block));
        EXPECT_EQ(OrphanCount(), 1u);
    }
    mapArgs["-maxorphanblocks"] = "-5";
    for (CBlock& block : UnrelatedOrphans(chain, 2, 0)) {
        ASSERT_TRUE(ProcessFrom(FakePeer(), block));
        EXPECT_EQ(OrphanCount(), 1u);
    }
}

// Blocks of almost a megabyte each: the store stays under its byte bound
// long before it reaches -maxorphanblocks.
TEST_F(Processing, OrphanStoreIsBoundedByBytes)
{
    const size_t nPadding = 990000;
    // 60 blocks of 990000 bytes come to 59.4 MB and 70 to 69.3 MB, so the counts checked at the
    // end fit only a MAX_ORPHAN_BLOCKS_BYTES of roughly that range; changing the constant means
    // choosing new numbers here.
    const std::vector<CBlock> blocks = UnrelatedOrphans(chain, 70, nPadding);
    for (CBlock block : blocks) {
        ASSERT_TRUE(ProcessFrom(FakePeer(), block));
        LOCK(cs_main);
        EXPECT_LE(nOrphanBlockBytes, MAX_ORPHAN_BLOCKS_BYTES);
        // The running total must equal the sizes of the stored blocks after insertions and
        // evictions alike, or the bound would be applied to a wrong figure.
        uint64_t nSum = 0;
        for (const auto& item : mapOrphanBlocks)
            nSum += item.second->vchBlock.size();
        EXPECT_EQ(nSum, nOrphanBlockBytes);
    }
    EXPECT_LT(OrphanCount(), 70u);
    EXPECT_GE(OrphanCount(), 60u);
}

} // namespace
