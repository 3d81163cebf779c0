// GCC 12 misreads boost::signals2's slot groups on connect as uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "blockfile.h"

#include "block.h"
#include "blockindex.h"
#include "test/lib/chain/testchain.h"
#include "chainparams.h"
#include "chainstate.h"
#include "shutdown.h"
#include "test/lib/testutil.h"
#include "ui_interface.h"
#include "util.h"
#include "version.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// The number is padded to four digits, so 1 gives "blk0001.dat"; a number above 9999 just makes
// the name longer. The longest unsigned value has ten digits, which makes 17 characters and the
// terminator, well within the 32 bytes.
std::string BlockFileName(unsigned int nFile)
{
    char name[32];
    snprintf(name, sizeof(name), "blk%04u.dat", nFile);
    return name;
}

// The append file number, the shutdown flag and the disk space source are global to the process,
// so a test that changes one would leak into the next. The number and the flag are reset both
// before and after each test, the source only after.
class BlockFiles : public TestDataDirFixture
{
protected:
    void SetUp() override
    {
        LOCK(cs_main);
        nAppendBlockFile = 1;
        fRequestShutdown = false;
    }
    void TearDown() override
    {
        LOCK(cs_main);
        nAppendBlockFile = 1;
        fRequestShutdown = false;
        // DiskSpaceBoundary installs a source that refers to one of its local variables. Putting
        // an empty source in its place keeps a later disk space check from calling into a dead
        // stack frame.
        SetDiskSpaceSource(DiskSpaceSource());
    }

    // Writes the block under cs_main, as block acceptance does.
    bool Write(const CBlock& block, unsigned int& nFile, unsigned int& nBlockPos)
    {
        // FullFileRollsOver calls this with cs_main already held, so the helper relies on the lock
        // being recursive.
        LOCK(cs_main);
        return WriteBlockToDisk(block, nFile, nBlockPos);
    }
};

} // namespace

TEST_F(BlockFiles, WriteAndReadBack)
{
    const CBlock first = MakeStakeBlock(1);
    const CBlock second = MakeStakeBlock(2);
    unsigned int nFile1 = 0, nPos1 = 0, nFile2 = 0, nPos2 = 0;
    ASSERT_TRUE(Write(first, nFile1, nPos1));
    ASSERT_TRUE(Write(second, nFile2, nPos2));
    EXPECT_EQ(nFile1, 1u);
    EXPECT_EQ(nFile2, 1u);
    // The returned position is that of the block itself, not of its record: 4 bytes of magic and 4
    // of size come before it.
    EXPECT_EQ(nPos1, 8u);

    // Record framing: magic, int32 size, the block in its disk form.
    const unsigned int nSize = GetSerializeSize(first, SER_DISK, CLIENT_VERSION);
    const std::string content = ReadFileContent(DataDir() / "blk0001.dat");
    // One size serves for both records, so the two blocks must serialize to the same length. If
    // MakeStakeBlock gave blocks of varying length, this sum and the position checked below would
    // no longer fit.
    ASSERT_EQ(content.size(), 2 * (8 + nSize));
    EXPECT_EQ(content.substr(0, 4), std::string((const char*)Params().MessageStart(), 4));
    uint32_t nStoredSize = 0;
    memcpy(&nStoredSize, content.data() + 4, 4);
    EXPECT_EQ(nStoredSize, nSize);
    // The second block starts after the whole first record and its own framing. With a block of
    // 200 bytes that would be 208 + 8 = 216.
    EXPECT_EQ(nPos2, 8 + nSize + 8);

    CBlock read;
    // The second block is read in full first, which leaves transactions and a signature in the
    // object for the header-only read below to clear.
    ASSERT_TRUE(ReadBlockFromDisk(read, nFile2, nPos2, true));
    EXPECT_EQ(read.GetHash(), second.GetHash());
    EXPECT_EQ(read.vtx.size(), 2u);
    EXPECT_EQ(read.vchBlockSig, second.vchBlockSig);

    // Header only: the body of the reused object is dropped.
    ASSERT_TRUE(ReadBlockFromDisk(read, nFile1, nPos1, false));
    // The hash covers the header alone, so it still matches although the body is gone.
    EXPECT_EQ(read.GetHash(), first.GetHash());
    EXPECT_TRUE(read.vtx.empty());
    EXPECT_TRUE(read.vchBlockSig.empty());
}

TEST_F(BlockFiles, ReadThroughIndexEntry)
{
    const CBlock block = MakeStakeBlock(3);
    unsigned int nFile = 0, nPos = 0;
    ASSERT_TRUE(Write(block, nFile, nPos));

    TestChain chain;
    CBlockIndex* pgenesis = chain.Add(nullptr);
    // An entry under the block's own hash, and one under another hash.
    const uint256 hash = block.GetHash();
    CBlockIndex entry(nFile, nPos, block);
    entry.pprev = pgenesis;
    entry.phashBlock = &hash;
    const uint256 otherHash(4242);
    // Position and header are the same as in the good entry. Only the hash differs, so the failed
    // read can come only from the comparison with the index.
    CBlockIndex wrong(nFile, nPos, block);
    wrong.phashBlock = &otherHash;

    LOCK(cs_main);
    CBlock read;
    EXPECT_TRUE(ReadBlockFromDisk(read, &entry, true));
    EXPECT_EQ(read.vtx.size(), 2u);
    EXPECT_FALSE(ReadBlockFromDisk(read, &wrong, true));
    EXPECT_NE(DebugLog().find("ERROR: CBlock::ReadFromDisk() : GetHash() doesn't match index"), std::string::npos);

    // Without transactions nothing is read: the header comes from the entry.
    boost::filesystem::remove(DataDir() / "blk0001.dat");
    ASSERT_TRUE(ReadBlockFromDisk(read, &entry, false));
    // An entry keeps no previous hash of its own but takes it from pprev. It is therefore compared
    // with the test chain's genesis, not with the previous hash in the block that was written.
    EXPECT_EQ(read.hashPrevBlock, pgenesis->GetBlockHash());
    EXPECT_EQ(read.hashMerkleRoot, block.hashMerkleRoot);
    EXPECT_EQ(read.nNonce, block.nNonce);
    EXPECT_TRUE(read.vtx.empty());
    // The same entry that just gave its header fails here, because the transactions can come only
    // from the file that was removed.
    EXPECT_FALSE(ReadBlockFromDisk(read, &entry, true));
    EXPECT_NE(DebugLog().find("ERROR: CBlock::ReadFromDisk() : OpenBlockFile failed"), std::string::npos);
}

TEST_F(BlockFiles, ProofOfWorkCheckedOnFullReadOnly)
{
    const CBlock& genesis = Params().GenesisBlock();
    CBlock badNonce = genesis;
    badNonce.nNonce ^= 1; // almost surely misses the target
    unsigned int nFileGood = 0, nPosGood = 0, nFileBad = 0, nPosBad = 0;
    ASSERT_TRUE(Write(genesis, nFileGood, nPosGood));
    ASSERT_TRUE(Write(badNonce, nFileBad, nPosBad));

    CBlock read;
    EXPECT_TRUE(ReadBlockFromDisk(read, nFileGood, nPosGood, true));
    EXPECT_EQ(read.GetHash(), Params().HashGenesisBlock());
    // The header-only read by position accepts the bad nonce, and the full read of the same record
    // refuses it. Callers that read only headers get no check of the work.
    EXPECT_TRUE(ReadBlockFromDisk(read, nFileBad, nPosBad, false));
    EXPECT_FALSE(ReadBlockFromDisk(read, nFileBad, nPosBad, true));
    EXPECT_NE(DebugLog().find("ERROR: CBlock::ReadFromDisk() : errors in block header"), std::string::npos);

    // Read for an index entry, the header hashing to the entry's hash stands
    // for the work the block was accepted with; it is not hashed again (a
    // peer's catch-up had every block served hashed so).
    const uint256 hashBad = badNonce.GetHash();
    CBlockIndex entry(nFileBad, nPosBad, badNonce);
    entry.phashBlock = &hashBad;
    LOCK(cs_main);
    EXPECT_TRUE(ReadBlockFromDisk(read, &entry, true));
    EXPECT_EQ(read.nNonce, badNonce.nNonce);
}

TEST_F(BlockFiles, OpenBlockFile)
{
    const CBlock block = MakeStakeBlock(4);
    unsigned int nFile = 0, nPos = 0;
    ASSERT_TRUE(Write(block, nFile, nPos));

    // File numbers start at 1, so 0 names no file, and 0xFFFFFFFF is -1 stored as unsigned. Both
    // must be refused before a file is opened.
    for (unsigned int nBad : {0u, 0xFFFFFFFFu})
        EXPECT_EQ(OpenBlockFile(nBad, 0, "rb"), nullptr) << nBad;
    EXPECT_EQ(OpenBlockFile(2, 0, "rb"), nullptr); // not written yet

    struct Case {
        unsigned int nPos;
        const char* mode;
        long nExpected;
    };
    const Case cases[] = {
        {0, "rb", 0},
        {8, "rb", 8},
        {8, "rb+", 8},
        {8, "ab", -1}, // append and write modes never seek
    };
    for (const Case& c : cases) {
        FILE* file = OpenBlockFile(1, c.nPos, c.mode);
        ASSERT_NE(file, nullptr) << c.mode << " " << c.nPos;
        // A negative expectation means the offset is not compared; for append mode the row shows
        // only that the file opens.
        if (c.nExpected >= 0) {
            EXPECT_EQ(ftell(file), c.nExpected) << c.mode << " " << c.nPos;
        }
        fclose(file);
    }
}

TEST_F(BlockFiles, FullFileRollsOver)
{
    LOCK(cs_main);
    // A sparse file of exactly the limit takes no further record.
    {
        FILE* file = fopen((DataDir() / "blk0001.dat").string().c_str(), "wb");
        ASSERT_NE(file, nullptr);
        // Extending by ftruncate sets the length without writing the data, so the test needs
        // neither the time nor the space for a full file.
        ASSERT_EQ(ftruncate(fileno(file), MAX_BLOCKFILE_SIZE), 0);
        fclose(file);
    }
    unsigned int nFile = 0, nPos = 0;
    ASSERT_TRUE(Write(MakeStakeBlock(5), nFile, nPos));
    EXPECT_EQ(nFile, 2u);
    EXPECT_EQ(nPos, 8u);
    // The append number moves on with the rollover, so later writes go straight to the second
    // file.
    EXPECT_EQ(nAppendBlockFile, 2u);
    EXPECT_EQ(boost::filesystem::file_size(DataDir() / "blk0001.dat"), (uintmax_t)MAX_BLOCKFILE_SIZE);

    CBlock read;
    EXPECT_TRUE(ReadBlockFromDisk(read, nFile, nPos, true));
    // Calling MakeStakeBlock again with the same seed must build an identical block, or the hashes
    // would differ.
    EXPECT_EQ(read.GetHash(), MakeStakeBlock(5).GetHash());
}

TEST_F(BlockFiles, FailedWriteReturnsFalse)
{
    // Every write to /dev/full fails: a large record inside the stream, a small
    // one when the buffer is flushed. Neither may throw out of the writer.
    boost::filesystem::create_symlink("/dev/full", DataDir() / BlockFileName(1));
    for (size_t nSigBytes : {size_t(100), size_t(200000)}) {
        unsigned int nFile = 0, nPos = 0;
        // Starting from true makes the check below meaningful: if the write threw, the assignment
        // would be skipped and the test would fail there too.
        bool fResult = true;
        EXPECT_NO_THROW(fResult = Write(MakeStakeBlock(6, nSigBytes), nFile, nPos)) << nSigBytes;
        EXPECT_FALSE(fResult) << nSigBytes;
    }
    EXPECT_NE(DebugLog().find("ERROR: CBlock::WriteToDisk() : "), std::string::npos);
    EXPECT_NE(DebugLog().find("write failed"), std::string::npos);
}

TEST_F(BlockFiles, DiskSpaceBoundary)
{
    const uint64_t nRequest = 1000000;
    uint64_t nAvailable = 0;
    // The source captures the variable by reference, so each case sets the free space simply by
    // assigning to it.
    SetDiskSpaceSource([&nAvailable](const boost::filesystem::path&) { return nAvailable; });
    int nBoxes = 0;
    // The scoped connection ends with the test, so no later message box can reach the handler and
    // its reference to the local counter.
    boost::signals2::scoped_connection box(uiInterface.MessageBox.connect(
        [&nBoxes](const std::string& message, const std::string& caption, unsigned int style) {
            EXPECT_EQ(message, "Error: Disk space is low!");
            EXPECT_EQ(caption, "");
            EXPECT_EQ(style, 0x10000402u);
            nBoxes++;
        }));

    struct Case {
        uint64_t nAvailable;
        uint64_t nRequest;
        bool fOk;
    };
    // Free space equal to the request plus the reserve is enough; one byte less is not. In the
    // last row a 64-bit sum would wrap to MIN_DISK_SPACE - 1, which the huge free space exceeds,
    // so a plain comparison would wrongly pass.
    const Case cases[] = {
        {nRequest + MIN_DISK_SPACE, nRequest, true},
        {nRequest + MIN_DISK_SPACE + 1, nRequest, true},
        {MIN_DISK_SPACE, 0, true},
        {MIN_DISK_SPACE - 1, 0, false},
        {0, 0, false},
        {~uint64_t(0), ~uint64_t(0), false}, // the sum must not wrap
    };
    for (const Case& c : cases) {
        nAvailable = c.nAvailable;
        EXPECT_EQ(CheckDiskSpace(c.nRequest), c.fOk) << c.nAvailable << " for " << c.nRequest;
    }
    // Three of the six rows fail, and each failure shows one box; the rows that pass show none.
    EXPECT_EQ(nBoxes, 3);

    // One byte short: the warning, the box and the shutdown request.
    fRequestShutdown = false;
    // The failing rows above have already raised the shutdown flag and the warning. Both are
    // cleared so that the checks below prove what this one call does.
    SetMiscWarning("");
    nAvailable = nRequest + MIN_DISK_SPACE - 1;
    EXPECT_FALSE(CheckDiskSpace(nRequest));
    EXPECT_TRUE(ShutdownRequested());
    EXPECT_EQ(GetMiscWarning(), "Error: Disk space is low!");
    EXPECT_NE(DebugLog().find("*** Error: Disk space is low!\n"), std::string::npos);
    // The count goes from 3 to 4, so a repeated failure shows its box again.
    EXPECT_EQ(nBoxes, 4);
}
