#include "blockimport.h"

#include "block.h"
#include "blockfile.h"
#include "blockprocess.h"
#include "chainparams.h"
#include "chainstate.h"
#include "serialize.h"
#include "test/lib/chain/chainbuilder.h"
#include "test/lib/chain/minedchain.h"
#include "test/lib/chain/testparams.h"
#include "test/lib/testutil.h"
#include "txdb-leveldb.h"
#include "util.h"
#include "version.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>
#include <boost/thread/thread.hpp>

#include <cstdio>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

uint256 StoredBest()
{
    CTxDB txdb("r");
    uint256 hash;
    txdb.ReadHashBestChain(hash);
    return hash;
}

uint256 TipHash()
{
    LOCK(cs_main);
    return hashBestChain;
}

// Loading on the test network itself: nothing is mined there.
TEST(LoadBlockIndex, EmptyTestNetworkDirectoryGetsItsGenesisBlock)
{
    TempDataDir dir;
    ScopedNetwork network(CChainParams::TESTNET);
    ResetChainStorage();
    EXPECT_FALSE(LoadBlockIndex(false));
    {
        LOCK(cs_main);
        EXPECT_TRUE(mapBlockIndex.empty());
    }
    EXPECT_FALSE(fs::exists(GetDataDir() / "blk0001.dat"));

    ASSERT_TRUE(LoadBlockIndex(true));
    EXPECT_TRUE(fs::is_regular_file(GetDataDir() / "blk0001.dat"));
    EXPECT_TRUE(fs::is_directory(GetDataDir() / "txleveldb"));
    {
        LOCK(cs_main);
        EXPECT_EQ(mapBlockIndex.size(), 1u);
        ASSERT_NE(pindexBest, nullptr);
        EXPECT_EQ(pindexBest, pindexGenesisBlock);
        EXPECT_EQ(nBestHeight, 0);
    }
    EXPECT_EQ(TipHash(), Params().HashGenesisBlock());
    EXPECT_EQ(StoredBest(), Params().HashGenesisBlock());

    const std::map<uint256, std::string> before = IndexSnapshot();
    EXPECT_TRUE(ReloadBlockIndex(false));
    EXPECT_EQ(IndexSnapshot(), before);
    EXPECT_EQ(TipHash(), Params().HashGenesisBlock());

    UnloadBlockIndex();
    ResetChainStorage();
}

class Loading : public MinedChainTest
{
protected:
    void TearDown() override
    {
        mapArgs.erase("-checklevel");
        mapArgs.erase("-checkblocks");
    }

    // Flips a bit of the last byte of pindex's coinbase (its lock time): the
    // header still reads back, the merkle root no longer fits.
    static void DamageBlock(const CBlockIndex* pindex, const CBlock& block)
    {
        const fs::path path = GetDataDir() / "blk0001.dat";
        std::string content = ReadFileContent(path);
        const size_t nSize = ::GetSerializeSize(block, SER_DISK, CLIENT_VERSION);
        const size_t nCoinbaseEnd = pindex->nBlockPos + BLOCK_HEADER_SIZE + 1 + block.vtx[0].GetSerializedSize();
        ASSERT_LE(nCoinbaseEnd, pindex->nBlockPos + nSize);
        content[nCoinbaseEnd - 1] ^= 0x40;
        ASSERT_TRUE(WriteFileContent(path, content));
    }
};

TEST_F(Loading, ReloadMatchesTheIndexBuiltByAcceptance)
{
    chain.Mine(6);
    const std::map<uint256, std::string> before = IndexSnapshot();
    DebugLogMark mark;
    ASSERT_TRUE(ReloadBlockIndex());
    EXPECT_EQ(IndexSnapshot(), before);
    EXPECT_NE(mark.Since().find("LoadBlockIndex(): hashBestChain=" + TipHash().ToString() + "  height=6  trust=14"),
              std::string::npos)
        << mark.Since();
    EXPECT_NE(mark.Since().find("Verifying last 6 blocks at level 1\n"), std::string::npos) << mark.Since();
    // The chain goes on from the loaded tip.
    chain.Mine(1);
    EXPECT_EQ(chain.Tip()->nHeight, 7);
}

TEST_F(Loading, GenesisWithoutABestChainRecordFails)
{
    {
        CTxDB txdb("r+");
        ASSERT_TRUE(txdb.Erase(std::string("hashBestChain")));
    }
    DebugLogMark mark;
    EXPECT_FALSE(ReloadBlockIndex());
    EXPECT_NE(mark.Since().find("ERROR: CTxDB::LoadBlockIndex() : hashBestChain not loaded"), std::string::npos);
}

// The best chain runs down the first column; a side branch opens a second.
TEST_F(Loading, BlockTreeShowsSideBranchesInColumns)
{
    chain.Mine(2);
    CBlockIndex* pfork = chain.Tip();
    chain.Mine(2);
    CBlock side = chain.MineOn(pfork);
    ASSERT_TRUE(chain.Process(side));
    DebugLogMark mark;
    PrintBlockTree();
    const std::string log = mark.Since();
    EXPECT_NE(log.find("|\\\n"), std::string::npos) << log;
    EXPECT_NE(log.find("| 3 (1,"), std::string::npos) << log;
    for (int nHeight = 0; nHeight <= 4; nHeight++)
        EXPECT_NE(log.find(strprintf("%d (1,", nHeight)), std::string::npos) << nHeight << "\n" << log;
    EXPECT_NE(log.find("  tx 1"), std::string::npos) << log;
}

// A damaged block at height 7 of 10, found or not by the verification's
// depth and level; a finding moves the best chain back to its parent.
TEST_F(Loading, VerificationMovesTheTipBelowABadBlock)
{
    struct Case {
        const char* level;
        const char* blocks;
        int nTip;
    };
    const Case cases[] = {
        {"1", "2", 10},   // heights 10 to 8 only
        {"0", "0", 10},   // read, not checked
        {"1", "3", 6},    // 10 to 7
        {"1", "500", 6},  // cut to the chain's height
        {"4", "0", 6},
    };
    std::vector<CBlock> blocks = chain.Mine(10);
    const fs::path path = GetDataDir() / "blk0001.dat";
    const std::string whole = ReadFileContent(path);
    for (const Case& c : cases) {
        // Each row starts from the whole chain again, then damages it.
        ASSERT_TRUE(WriteFileContent(path, whole));
        {
            LOCK(cs_main);
            CTxDB txdb("r+");
            CBlock tip;
            CBlockIndex* pindex10 = chain.At(blocks[9].GetHash());
            if (pindexBest != pindex10) {
                ASSERT_TRUE(ReadBlockFromDisk(tip, pindex10));
                ASSERT_TRUE(tip.SetBestChain(txdb, pindex10));
            }
        }
        DamageBlock(chain.At(blocks[6].GetHash()), blocks[6]);
        mapArgs["-checklevel"] = c.level;
        mapArgs["-checkblocks"] = c.blocks;
        DebugLogMark mark;
        ASSERT_TRUE(ReloadBlockIndex()) << c.level << "/" << c.blocks << "\n" << mark.Since();
        EXPECT_EQ(chain.Tip()->nHeight, c.nTip) << c.level << "/" << c.blocks << "\n" << mark.Since();
        EXPECT_EQ(StoredBest(), TipHash());
        if (c.nTip == 6) {
            EXPECT_NE(mark.Since().find("LoadBlockIndex() : *** found bad block at 7, hash=" +
                                        blocks[6].GetHash().ToString()),
                      std::string::npos);
            EXPECT_NE(mark.Since().find("LoadBlockIndex() : *** moving best chain pointer back to block 6\n"),
                      std::string::npos);
        }
    }
    // Once moved back, the next start finds nothing.
    mapArgs["-checkblocks"] = "0";
    ASSERT_TRUE(ReloadBlockIndex());
    EXPECT_EQ(chain.Tip()->nHeight, 6);
    chain.Mine(1);
    EXPECT_EQ(chain.Tip()->nHeight, 7);
}

// The repair itself fails (a block above the damage cannot be disconnected):
// the load fails instead of starting on the damaged chain.
TEST_F(Loading, FailedRepairFailsTheLoad)
{
    std::vector<CBlock> blocks = chain.Mine(7);
    const TestCoin coin{blocks[0].vtx[0], 0};
    const CTransaction spend =
        SignedSpend({coin}, {CTxOut(coin.Output().nValue - COIN / 100, TestKeyScript(1))}, chain.Tip()->nTime + 1);
    CBlock block8 = chain.MineOnTip({spend}, COIN / 100);
    ASSERT_TRUE(chain.Process(block8));
    chain.Mine(2);
    const uint256 hashTip = TipHash();
    DamageBlock(chain.At(blocks[6].GetHash()), blocks[6]);
    {
        CTxDB txdb("r+");
        ASSERT_TRUE(txdb.EraseTxIndex(coin.tx));
    }
    DebugLogMark mark;
    EXPECT_FALSE(ReloadBlockIndex());
    const std::string log = mark.Since();
    EXPECT_NE(log.find("moving best chain pointer back to block 6"), std::string::npos) << log;
    EXPECT_NE(log.find("ERROR: DisconnectInputs() : ReadTxIndex failed"), std::string::npos) << log;
    EXPECT_NE(log.find("ERROR: LoadBlockIndex() : moving the best chain back to block 6 failed"), std::string::npos)
        << log;
    EXPECT_EQ(StoredBest(), hashTip);
    EXPECT_EQ(TipHash(), hashTip);
}

// ---------------------------------------------------------------------------
// Import
// ---------------------------------------------------------------------------

class Import : public MinedChainTest
{
protected:
    // n blocks on the genesis block, not processed.
    std::vector<CBlock> Blocks(int n) const
    {
        std::vector<CBlock> blocks;
        const CBlock* pprev = &Params().GenesisBlock();
        for (int i = 0; i < n; i++) {
            blocks.push_back(MakeWorkBlockAt(pprev->GetHash(), i + 1, pprev->nTime + MinedChain::BLOCK_SPACING,
                                             pprev->nBits));
            pprev = &blocks.back();
        }
        // The clock must allow the last of them.
        MinedChain::AdvanceClock(blocks.back().nTime);
        return blocks;
    }

    static std::string Magic() { return std::string((const char*)Params().MessageStart(), 4); }

    static std::string SizeField(unsigned int n)
    {
        CDataStream ss(SER_DISK, CLIENT_VERSION);
        ss << n;
        return ss.str();
    }

    fs::path Write(const std::string& name, const std::string& content) const
    {
        const fs::path path = dataDir.Path() / name;
        EXPECT_TRUE(WriteFileContent(path, content));
        return path;
    }

    static CExternalLoadResult Load(const fs::path& path, bool* pfResult = nullptr)
    {
        CExternalLoadResult result;
        const bool fResult = LoadExternalBlockFile(fopen(path.string().c_str(), "rb"), &result);
        if (pfResult)
            *pfResult = fResult;
        return result;
    }
};

TEST_F(Import, SkipsGarbageBadSizesAndATruncatedEnd)
{
    const std::vector<CBlock> blocks = Blocks(5);
    CBlock orphan = MakeWorkBlockAt(uint256(4242), 9, blocks[2].nTime, blocks[2].nBits);
    const std::string record5 = BlockRecord(blocks[4]);
    std::string content;
    content += std::string(70000, 'x');            // more than one search window
    content += BlockRecord(blocks[0]);
    content += Magic() + SizeField(0);              // no block
    content += Magic() + SizeField(3000001);        // above the block size limit
    content += BlockRecord(blocks[1]);
    content += Magic() + SizeField(50) + std::string(50, '\xff');  // does not decode
    content += Magic().substr(0, 3) + "garbage";   // a partial message start
    content += BlockRecord(blocks[2]);
    content += BlockRecord(orphan);
    content += BlockRecord(blocks[1]);              // a duplicate
    content += BlockRecord(blocks[3]);
    content += record5.substr(0, record5.size() / 2);  // cut off
    const fs::path path = Write("blocks.dat", content);

    DebugLogMark mark;
    bool fResult = false;
    const CExternalLoadResult result = Load(path, &fResult);
    const std::string log = mark.Since();
    EXPECT_TRUE(fResult);
    EXPECT_EQ(result.nLoaded, 4) << log;
    EXPECT_EQ(result.nOrphansDropped, 1) << log;
    EXPECT_TRUE(result.fReachedEnd);
    EXPECT_EQ(TipHash(), blocks[3].GetHash());
    EXPECT_NE(log.find("Loaded 4 blocks from external file in "), std::string::npos) << log;
    EXPECT_NE(log.find("Dropped 1 blocks from external file whose parent was not known\n"), std::string::npos) << log;
    EXPECT_NE(log.find("bool LoadExternalBlockFile(FILE *)() : Deserialize or I/O error caught during load\n"),
              std::string::npos)
        << log;
    {
        LOCK(cs_main);
        EXPECT_TRUE(mapOrphanBlocks.empty());
    }

    // A second read of the same file finds nothing new.
    EXPECT_EQ(Load(path).nLoaded, 0);

    const fs::path tiny = Write("tiny.dat", Magic() + "abcd");
    const CExternalLoadResult none = Load(tiny, &fResult);
    EXPECT_FALSE(fResult);
    EXPECT_EQ(none.nLoaded, 0);
    EXPECT_TRUE(none.fReachedEnd);
}

TEST_F(Import, ThreadImportsFilesThenBootstrapWhichIsRenamedOnceReadToTheEnd)
{
    const std::vector<CBlock> blocks = Blocks(4);
    const fs::path first = Write("first.dat", BlockRecord(blocks[0]) + BlockRecord(blocks[1]));
    Write("bootstrap.dat", "junk" + BlockRecord(blocks[2]) + BlockRecord(blocks[3]));
    // bootstrap.dat lives in the network's own directory.
    fs::rename(dataDir.Path() / "bootstrap.dat", GetDataDir() / "bootstrap.dat");
    Write("bootstrap.dat.old", "an older one");
    fs::rename(dataDir.Path() / "bootstrap.dat.old", GetDataDir() / "bootstrap.dat.old");

    boost::thread thread(ThreadImport, std::vector<fs::path>{dataDir.Path() / "missing.dat", first});
    thread.join();
    EXPECT_FALSE(fImporting);
    EXPECT_EQ(TipHash(), blocks[3].GetHash());
    EXPECT_FALSE(fs::exists(GetDataDir() / "bootstrap.dat"));
    EXPECT_EQ(ReadFileContent(GetDataDir() / "bootstrap.dat.old").substr(0, 4), "junk");
}

// A bootstrap.dat whose reading fails is kept for the next start.
TEST_F(Import, BootstrapThatCannotBeReadIsKept)
{
    fs::create_directory(GetDataDir() / "bootstrap.dat");
    boost::thread thread(ThreadImport, std::vector<fs::path>());
    thread.join();
    EXPECT_TRUE(fs::is_directory(GetDataDir() / "bootstrap.dat"));
    EXPECT_FALSE(fs::exists(GetDataDir() / "bootstrap.dat.old"));
}

} // namespace
