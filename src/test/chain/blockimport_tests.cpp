#include "blockimport.h"

#include "block.h"
#include "blockcheck.h"
#include "blockfile.h"
#include "blockprocess.h"
#include "chainparams.h"
#include "chainstate.h"
#include "serialize.h"
#include "test/lib/chain/chainbuilder.h"
#include "test/lib/chain/mainlockwaiter.h"
#include "test/lib/chain/minedchain.h"
#include "test/lib/chain/testparams.h"
#include "test/lib/lockholder.h"
#include "test/lib/testutil.h"
#include "txdb-leveldb.h"
#include "util.h"
#include "version.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>
#include <boost/signals2/connection.hpp>
#include <boost/thread/thread.hpp>

#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <map>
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

// A stored index or block file damaged in one place: the best chain goes back
// to the highest block below the damage, the index is then exactly what it
// was at that height (what the blocks above it wrote is gone, their entries
// too), one line says how far it went, and the blocks are taken again.
TEST_F(Loading, DamageMovesTheChainBackToItsSoundPart)
{
    // The stored index at each height, and each block.
    std::map<int, std::map<std::string, std::string> > mapContents;
    std::vector<CBlock> blocks(1, Params().GenesisBlock());
    for (int nHeight = 1; nHeight <= 10; nHeight++) {
        blocks.push_back(chain.Mine(1)[0]);
        mapContents[nHeight] = IndexContents();
    }
    const fs::path pathBlocks = GetDataDir() / "blk0001.dat";
    const fs::path pathIndex = GetDataDir() / "txleveldb";
    const fs::path pathSaved = GetDataDir() / "saved";
    const std::string strBlocks = ReadFileContent(pathBlocks);
    ResetChainStorage();
    fs::create_directory(pathSaved);
    for (fs::directory_iterator it(pathIndex), end; it != end; ++it)
        fs::copy_file(it->path(), pathSaved / it->path().filename());

    const auto Entry = [&](int nHeight) { return chain.At(blocks[nHeight].GetHash()); };
    const auto Rewrite = [&](int nHeight, const std::function<void(CDiskBlockIndex&)>& change) {
        CDiskBlockIndex diskindex(Entry(nHeight));
        change(diskindex);
        CTxDB txdb("r+");
        ASSERT_TRUE(txdb.WriteBlockIndex(diskindex));
    };
    struct Case {
        const char* name;
        std::function<void()> damage;
        const char* blocks; // -checkblocks
        const char* level;  // -checklevel
        int nTip;
        bool fStillStored; // the forgotten blocks are still whole in the block file
    };
    const Case cases[] = {
        {"the record of block 7 lost",
         [&] {
             CTxDB txdb("r+");
             ASSERT_TRUE(txdb.Erase(std::make_pair(std::string("blockindex"), blocks[7].GetHash())));
         },
         "500", "1", 6, true},
        {"the successor link of block 6 lost", [&] { Rewrite(6, [](CDiskBlockIndex& d) { d.hashNext = uint256(); }); },
         "500", "1", 6, true},
        {"block 8 at a wrong height", [&] { Rewrite(8, [](CDiskBlockIndex& d) { d.nHeight = 12; }); }, "500", "1", 7,
         true},
        {"the block file cut short by 100 bytes",
         [&] { ASSERT_TRUE(WriteFileContent(pathBlocks, strBlocks.substr(0, strBlocks.size() - 100))); }, "500", "1",
         9, false},
        // Below the depth the walk goes on to the first block it can read.
        {"the block file cut inside block 9, one block checked, none verified",
         [&] {
             ASSERT_TRUE(WriteFileContent(pathBlocks, strBlocks.substr(0, Entry(9)->nBlockPos + 10)));
         },
         "1", "0", 8, false},
    };
    for (const Case& c : cases) {
        // Each row damages the whole chain afresh.
        ResetChainStorage();
        fs::remove_all(pathIndex);
        fs::create_directory(pathIndex);
        for (fs::directory_iterator it(pathSaved), end; it != end; ++it)
            fs::copy_file(it->path(), pathIndex / it->path().filename());
        ASSERT_TRUE(WriteFileContent(pathBlocks, strBlocks));
        if (Entry(10) != chain.Tip()) {
            // The previous row forgot the blocks above its tip: load them again.
            ASSERT_TRUE(ReloadBlockIndex()) << c.name;
        }
        c.damage();
        mapArgs["-checkblocks"] = c.blocks;
        mapArgs["-checklevel"] = c.level;

        DebugLogMark mark;
        ASSERT_TRUE(ReloadBlockIndex()) << c.name << "\n" << mark.Since();
        const std::string log = mark.Since();
        EXPECT_EQ(chain.Tip()->nHeight, c.nTip) << c.name << "\n" << log;
        EXPECT_EQ(StoredBest(), TipHash()) << c.name;
        EXPECT_NE(log.find(strprintf("Block index damaged: the best chain moved back from height 10 to height %d. To "
                                     "rebuild the index from the block files, stop the node, move txleveldb and the "
                                     "blk*.dat files out of %s and start it with -loadblock=<file>",
                                     c.nTip, GetDataDir().string().c_str())),
                  std::string::npos)
            << c.name << "\n" << log;
        EXPECT_TRUE(IndexContents() == mapContents[c.nTip]) << c.name;
        {
            LOCK(cs_main);
            EXPECT_EQ(FindBlockByHeight(c.nTip + 1), nullptr) << c.name;
            for (int nHeight = c.nTip + 1; nHeight <= 10; nHeight++)
                EXPECT_EQ(mapBlockIndex.count(blocks[nHeight].GetHash()), 0u) << c.name << " " << nHeight;
        }

        // Until the forgotten blocks are taken again, each start still finds
        // them whole in the block file and says so; then the chain is whole.
        DebugLogMark markAgain;
        ASSERT_TRUE(ReloadBlockIndex()) << c.name;
        EXPECT_EQ(markAgain.Since().find(strprintf("the best chain moved back from height 10 to height %d.", c.nTip)) !=
                      std::string::npos,
                  c.fStillStored)
            << c.name << "\n" << markAgain.Since();
        for (int nHeight = c.nTip + 1; nHeight <= 10; nHeight++)
            EXPECT_TRUE(chain.Process(blocks[nHeight])) << c.name << " " << nHeight;
        EXPECT_EQ(TipHash(), blocks[10].GetHash()) << c.name;
        DebugLogMark markWhole;
        ASSERT_TRUE(ReloadBlockIndex()) << c.name;
        EXPECT_EQ(markWhole.Since().find("Block index damaged"), std::string::npos) << c.name << "\n" << markWhole.Since();
        EXPECT_EQ(TipHash(), blocks[10].GetHash()) << c.name;
    }
}

// What the load cannot see, the block files still show: blocks stored past
// the index's last record, as a deleted index directory or a log that lost
// its end leaves them, are named by the same line.
TEST_F(Loading, BlocksPastTheIndexShowALostPart)
{
    std::vector<CBlock> blocks = chain.Mine(10);
    {
        DebugLogMark mark;
        ASSERT_TRUE(ReloadBlockIndex());
        EXPECT_EQ(mark.Since().find("Block index damaged"), std::string::npos) << mark.Since();
    }

    // The index lost its last three blocks, whole.
    {
        CTxDB txdb("r+");
        for (int i = 7; i < 10; i++) {
            ASSERT_TRUE(txdb.Erase(std::make_pair(std::string("blockindex"), blocks[i].GetHash())));
            ASSERT_TRUE(txdb.EraseTxIndex(blocks[i].vtx[0]));
        }
        CDiskBlockIndex diskindex(chain.At(blocks[6].GetHash()));
        diskindex.hashNext = uint256();
        ASSERT_TRUE(txdb.WriteBlockIndex(diskindex));
        ASSERT_TRUE(txdb.WriteHashBestChain(blocks[6].GetHash()));
    }
    DebugLogMark mark;
    ASSERT_TRUE(ReloadBlockIndex());
    EXPECT_EQ(chain.Tip()->nHeight, 7);
    EXPECT_NE(mark.Since().find("Block index damaged: the best chain moved back from height 10 to height 7. "),
              std::string::npos)
        << mark.Since();

    // The whole directory gone: a new index begins at the genesis block.
    ResetChainStorage();
    fs::remove_all(GetDataDir() / "txleveldb");
    DebugLogMark markDeleted;
    UnloadBlockIndex();
    ASSERT_TRUE(LoadBlockIndex(true));
    EXPECT_EQ(TipHash(), Params().HashGenesisBlock());
    EXPECT_NE(markDeleted.Since().find("Block index damaged: the best chain moved back from height 10 to height 0. "),
              std::string::npos)
        << markDeleted.Since();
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

    // A file of the blocks' records, in order.
    fs::path WriteRecords(const std::vector<CBlock>& blocks) const
    {
        std::string content;
        for (const CBlock& block : blocks)
            content += BlockRecord(block);
        return Write("blocks.dat", content);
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

// The file is read ahead a mebibyte at a time: records whose message start,
// size field or body cross the end of what was read, and gaps of garbage
// longer than one read, are found all the same.
TEST_F(Import, RecordsAcrossReadAheadEdgesAreFound)
{
    const std::vector<CBlock> blocks = Blocks(6);
    const size_t nReadAhead = 1 << 20;
    std::string content;
    const size_t vGaps[] = {nReadAhead - 2, 40, nReadAhead - 300, 5 * nReadAhead / 2, 0, 70000};
    for (size_t i = 0; i < blocks.size(); i++) {
        content += std::string(vGaps[i], 'x');
        content += BlockRecord(blocks[i]);
    }
    const fs::path path = Write("edges.dat", content);
    const CExternalLoadResult result = Load(path);
    EXPECT_EQ(result.nLoaded, 6);
    EXPECT_TRUE(result.fReachedEnd);
    EXPECT_EQ(TipHash(), blocks.back().GetHash());
}

// Whether or not the read-ahead thread checks each block's content first,
// the import takes the same records, refuses the same blocks with the same
// first fault, and logs the same: a block refused for its merkle root holds
// the next block's whole record, which a search inside the refused record
// finds, and a block both dated too far ahead and holding a bad root reports
// its date, the check that comes first.
TEST_F(Import, ChecksAheadOrNotGiveTheSameImport)
{
    const std::vector<CBlock> blocks = Blocks(4);
    const std::string inner = BlockRecord(blocks[1]);
    const CTransaction carrier =
        FundingTx({CTxOut(COIN, CScript() << std::vector<unsigned char>(inner.begin(), inner.end()))}, blocks[1].nTime);
    CBlock badRoot = MakeWorkBlockAt(blocks[0].GetHash(), 2, blocks[1].nTime, blocks[1].nBits, {carrier});
    badRoot.hashMerkleRoot = uint256(0xbad);
    SolveWork(badRoot);
    const int64_t nClock = GetTime();
    CBlock future =
        MakeWorkBlockAt(blocks[1].GetHash(), 3, (uint32_t)nClock + MAX_BLOCK_FUTURE_DRIFT + 60, blocks[2].nBits);
    future.hashMerkleRoot = uint256(0xbad);
    SolveWork(future);
    const std::string content = BlockRecord(blocks[0]) + BlockRecord(badRoot) + BlockRecord(future) +
                                BlockRecord(blocks[2]) + BlockRecord(blocks[3]);

    const auto Count = [](const std::string& log, const std::string& line) {
        size_t n = 0;
        for (size_t pos = log.find(line); pos != std::string::npos; pos = log.find(line, pos + 1))
            n++;
        return n;
    };
    std::string strFirstLog;
    for (const ImportChecksAhead mode : {ImportChecksAhead::ALWAYS, ImportChecksAhead::NEVER, ImportChecksAhead::AS_GOING}) {
        // A data directory of its own for each import.
        TempDataDir dir;
        ScopedNetwork scoped(CChainParams::UNITTEST);
        SetMockTime(nClock);
        UnloadBlockIndex();
        ResetChainStorage();
        ASSERT_TRUE(LoadBlockIndex(true));
        const fs::path path = dir.Path() / "blocks.dat";
        ASSERT_TRUE(WriteFileContent(path, content));

        const ImportChecksAhead saved = SetImportChecksAhead(mode);
        DebugLogMark mark;
        const CExternalLoadResult result = Load(path);
        std::string log = mark.Since();
        SetImportChecksAhead(saved);

        const int nMode = (int)mode;
        EXPECT_EQ(result.nLoaded, 4) << nMode << log;
        EXPECT_TRUE(result.fReachedEnd) << nMode;
        EXPECT_EQ(TipHash(), blocks[3].GetHash()) << nMode;
        EXPECT_EQ(StoredBest(), blocks[3].GetHash()) << nMode;
        if (mode == ImportChecksAhead::ALWAYS)
            EXPECT_EQ(result.nCheckedAhead, 4) << log;
        if (mode == ImportChecksAhead::NEVER)
            EXPECT_EQ(result.nCheckedAhead, 0) << log;
        EXPECT_EQ(Count(log, "ERROR: CheckBlock() : hashMerkleRoot mismatch\n"), 1u) << nMode << log;
        EXPECT_EQ(Count(log, "ERROR: CheckBlock() : block timestamp too far in the future\n"), 1u) << nMode << log;
        EXPECT_EQ(Count(log, "ERROR: ProcessBlock() : CheckBlock FAILED\n"), 2u) << nMode << log;
        EXPECT_EQ(Count(log, "ProcessBlock: ACCEPTED\n"), 4u) << nMode << log;

        // Only the time taken may differ.
        const size_t nTime = log.find("Loaded 4 blocks from external file in ");
        ASSERT_NE(nTime, std::string::npos) << log;
        log.erase(nTime);
        if (strFirstLog.empty())
            strFirstLog = log;
        EXPECT_EQ(log, strFirstLog) << nMode;

        UnloadBlockIndex();
        ResetChainStorage();
    }
    SetMockTime(nClock);
}

// An interruption while a block is processed lets that block finish and
// stops before the next, though the blocks after it were read and checked
// ahead already; the read-ahead thread is joined before the file closes.
TEST_F(Import, InterruptionStopsBetweenBlocks)
{
    const std::vector<CBlock> blocks = Blocks(6);
    const fs::path path = WriteRecords(blocks);

    const ImportChecksAhead saved = SetImportChecksAhead(ImportChecksAhead::ALWAYS);
    boost::thread_group group;
    const uint256 hashStop = blocks[1].vtx[0].GetHash();
    boost::signals2::scoped_connection connection =
        walletSignals.SyncTransaction.connect([&](const CTransaction& tx, const CBlock*, bool fConnect) {
            if (fConnect && tx.GetHash() == hashStop)
                group.interrupt_all();
        });
    bool fInterrupted = false;
    group.create_thread([&] {
        try {
            ThreadImport({path});
        } catch (const boost::thread_interrupted&) {
            fInterrupted = true;
        }
    });
    group.join_all();
    SetImportChecksAhead(saved);

    EXPECT_TRUE(fInterrupted);
    EXPECT_FALSE(fImporting);
    EXPECT_EQ(TipHash(), blocks[1].GetHash());
    EXPECT_EQ(StoredBest(), blocks[1].GetHash());
    LOCK(cs_main);
    EXPECT_EQ(mapBlockIndex.count(blocks[2].GetHash()), 0u);
}

// With the records read ahead, the import gives cs_main up between blocks for a
// moment only; a thread blocked on it must still get it at the next gap.
TEST_F(Import, AThreadWaitingForTheMainLockGetsItBetweenBlocks)
{
    const std::vector<CBlock> blocks = Blocks(6);
    const fs::path path = WriteRecords(blocks);

    const ImportChecksAhead savedChecks = SetImportChecksAhead(ImportChecksAhead::ALWAYS);
    MainLockWaiter waiter(blocks[2].vtx[0].GetHash());
    const CExternalLoadResult result = Load(path);
    SetImportChecksAhead(savedChecks);

    EXPECT_EQ(result.nLoaded, 6);
    EXPECT_EQ(TipHash(), blocks.back().GetHash());
    EXPECT_EQ(waiter.TipSeen(), blocks[2].GetHash());
}

// The message handler asks for the height to answer a peer's "version": it
// must not wait while another thread (an import) holds cs_main.
TEST_F(Import, ChainHeightIsAnsweredWhileAnotherThreadHoldsTheMainLock)
{
    EXPECT_EQ(Load(WriteRecords(Blocks(6))).nLoaded, 6);
    EXPECT_EQ(GetChainHeight(), 6);

    LockHolder holder(cs_main);
    EXPECT_EQ(GetChainHeight(), 6);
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

    boost::thread_group group;
    StartImportThread(group, {dataDir.Path() / "missing.dat", first});
    group.join_all();
    EXPECT_FALSE(fImporting);
    EXPECT_EQ(TipHash(), blocks[3].GetHash());
    EXPECT_FALSE(fs::exists(GetDataDir() / "bootstrap.dat"));
    EXPECT_EQ(ReadFileContent(GetDataDir() / "bootstrap.dat.old").substr(0, 4), "junk");
}

// The import is under way when its start returns, so a download the network
// begins next is not the one whose block traffic the import ignores: the file
// here, a FIFO no writer has opened yet, holds the import in its first open.
TEST_F(Import, StartReturnsOnceTheImportIsUnderWay)
{
    const fs::path fifo = dataDir.Path() / "held.dat";
    ASSERT_EQ(mkfifo(fifo.string().c_str(), 0600), 0);
    boost::thread_group group;
    StartImportThread(group, {fifo});
    EXPECT_TRUE(fImporting);
    // Opening the other end lets the import go on, to an empty file.
    FILE* writer = fopen(fifo.string().c_str(), "wb");
    ASSERT_NE(writer, nullptr);
    fclose(writer);
    group.join_all();
    EXPECT_FALSE(fImporting);
}

// A bootstrap.dat whose reading fails is kept for the next start.
TEST_F(Import, BootstrapThatCannotBeReadIsKept)
{
    fs::create_directory(GetDataDir() / "bootstrap.dat");
    boost::thread thread([] { ThreadImport(std::vector<fs::path>()); });
    thread.join();
    EXPECT_TRUE(fs::is_directory(GetDataDir() / "bootstrap.dat"));
    EXPECT_FALSE(fs::exists(GetDataDir() / "bootstrap.dat.old"));
}

} // namespace
