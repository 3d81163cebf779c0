// mncache.dat: the byte layout, the read's result codes, the write that
// never leaves a damaged file, and the shutdown step's handling of a file it
// cannot read.

#include "masternodelist.h"

#include "chainparams.h"
#include "hash.h"
#include "timedata.h"
#include "util.h"
#include "utiltime.h"

#include "test/lib/chain/chainbuilder.h"
#include "test/lib/testutil.h"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Each test works in a temporary data directory, so the cache file it writes and damages is its
// own. Fill makes lists whose content can be predicted, and Bytes turns a list into its serialised
// form for comparison.
class MasternodeCache : public ECCTestSuite
{
protected:
    TempDataDir dataDir;

    boost::filesystem::path CachePath() const { return GetDataDir() / "mncache.dat"; }

    // n records seen now whose collateral test is skipped, so a read's
    // clean-up keeps them.
    static void Fill(CMasternodeMan& man, int n)
    {
        for (int i = 0; i < n; i++) {
            // The fields vary with i so that mixed-up ones show. For i = 1: outpoint (1001, 1),
            // key 1 with key 2 as the second, and a reward of 1 percent. The remainders keep the
            // last address part within 1 to 250 and the percentage within 0 to 100, while 1000 + i
            // gives each record its own collateral even in a large list.
            CMasternode mn(CService(strprintf("203.0.113.%d:31953", 1 + i % 250)), CTxIn(uint256(1000 + i), i % 3),
                           TestKey(i % TEST_KEY_COUNT).GetPubKey(), std::vector<unsigned char>(65, (unsigned char)i),
                           GetAdjustedTime() - 50, TestKey((i + 1) % TEST_KEY_COUNT).GetPubKey(),
                           MIN_MASTERNODE_PROTOCOL_VERSION, TestKeyScript(2), i % 101);
            mn.fSkipCollateralCheck = true;
            mn.UpdateLastSeen();
            mn.lastPaid = 1234 + i;
            mn.nVote = -i;
            ASSERT_TRUE(man.Add(mn));
        }
    }

    // Equal bytes mean that every serialised field of every record is equal, in the same order,
    // without comparing them one by one.
    static std::string Bytes(const CMasternodeMan& man)
    {
        CDataStream ss(SER_DISK, 1000001);
        ss << man;
        return ss.str();
    }
};

TEST_F(MasternodeCache, AnEmptyListIsSixtyFiveBytes)
{
    CMasternodeMan man;
    ASSERT_TRUE(CMasternodeDB().Write(man));
    const std::string content = ReadFileContent(CachePath());
    ASSERT_EQ(content.size(), 65u);
    // 16 bytes of magic text (a length byte of 15 and 15 letters), 4 bytes naming the network and
    // 13 zero bytes for the empty list make 33; the 32-byte checksum brings the file to 65.
    const std::string body = std::string("\x0f" "MasternodeCache", 16) +
                             std::string((const char*)Params().MessageStart(), 4) + std::string(13, 0);
    EXPECT_EQ(content.substr(0, 33), body);
    // The checksum covers everything before it, the magic text and the network bytes included.
    const uint256 hash = Hash(body.begin(), body.end());
    EXPECT_EQ(content.substr(33), std::string((const char*)hash.begin(), 32));
    // The list is first written under the name with ".new"; after a successful write nothing of
    // that name remains.
    EXPECT_FALSE(boost::filesystem::exists(CachePath().string() + ".new"));
}

TEST_F(MasternodeCache, ARecordComesBackWithEveryField)
{
    CMasternodeMan man;
    Fill(man, 3);
    ASSERT_TRUE(CMasternodeDB().Write(man));
    CMasternodeMan loaded;
    ASSERT_EQ(CMasternodeDB().Read(loaded), CMasternodeDB::Ok);
    EXPECT_EQ(Bytes(loaded), Bytes(man));
    ASSERT_EQ(loaded.size(), 3);
    // The record Fill made for i = 1, so the expected values below follow from its formulas: 1234
    // + 1 for lastPaid, -1 for the votes.
    const std::optional<CMasternode> mn = loaded.Find(CTxIn(uint256(1001), 1));
    ASSERT_TRUE(mn);
    EXPECT_EQ(mn->lastPaid, 1235);
    EXPECT_EQ(mn->nVote, -1);
    EXPECT_EQ(mn->rewardPercentage, 1);
    EXPECT_EQ(mn->rewardAddress, TestKeyScript(2));
    EXPECT_EQ(mn->pubkey2, TestKey(2).GetPubKey());
}

// Builds files that each fail at one particular check, to pin down the result code and what
// becomes of the list being loaded.
TEST_F(MasternodeCache, ReadResultCodes)
{
    CMasternodeMan man;
    Fill(man, 2);
    ASSERT_TRUE(CMasternodeDB().Write(man));
    const std::string good = ReadFileContent(CachePath());
    // An empty range, so this is the checksum that fits a file with no content before it.
    const uint256 hashNothing = Hash(good.begin(), good.begin());
    std::string changed = good;
    // Byte 40 lies behind the 33 bytes an empty list takes and before the checksum, which
    // therefore no longer fits.
    changed[40] ^= 1;
    // A magic-text length beyond the data, with a checksum that holds.
    std::string longMagic = "\xfd\xff\xff" + good.substr(1, good.size() - 33);
    // The bytes fd ff ff are a length of 65535 and replace the single length byte; size - 33
    // leaves out that byte and the old checksum. With a new checksum, the read gets as far as
    // parsing and fails there.
    const uint256 hashLong = Hash(longMagic.begin(), longMagic.end());
    longMagic += std::string((const char*)hashLong.begin(), 32);
    // The first 16 bytes are replaced and the last 32 dropped, hence size - 48. The new checksum
    // holds, so the text itself is what gets refused.
    std::string otherText = "\x0f" "MasternodeCachX" + good.substr(16, good.size() - 48);
    const uint256 hashOther = Hash(otherText.begin(), otherText.end());
    otherText += std::string((const char*)hashOther.begin(), 32);
    // Bytes after the list, covered by the checksum, are ignored.
    std::string trailing = good.substr(0, good.size() - 32) + "tail";
    const uint256 hashTrailing = Hash(trailing.begin(), trailing.end());
    trailing += std::string((const char*)hashTrailing.begin(), 32);

    struct Case {
        const char* name;
        std::string content;
        CMasternodeDB::ReadResult result;
        // A failed checksum or magic text leaves the one record alone, a failure while parsing
        // empties the list, and a good file replaces the content with its two records.
        int nListAfter; // the loading list held one record before
    };
    // Of the two 32-byte rows, both are a checksum with nothing before it. The first does not fit
    // the empty content; the second does, so it passes that check and then fails because there is
    // nothing to parse.
    const Case cases[] = {
        {"a good file", good, CMasternodeDB::Ok, 2},
        {"a good file with trailing bytes", trailing, CMasternodeDB::Ok, 2},
        {"31 bytes", good.substr(0, 31), CMasternodeDB::HashReadError, 1},
        {"empty", "", CMasternodeDB::HashReadError, 1},
        {"32 bytes", good.substr(0, 32), CMasternodeDB::IncorrectHash, 1},
        {"32 bytes: the hash of nothing", std::string((const char*)hashNothing.begin(), 32),
         CMasternodeDB::IncorrectFormat, 0},
        {"one changed byte", changed, CMasternodeDB::IncorrectHash, 1},
        {"another magic text", otherText, CMasternodeDB::IncorrectMagicMessage, 1},
        {"a magic text longer than the data", longMagic, CMasternodeDB::IncorrectFormat, 0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteFileContent(CachePath(), c.content)) << c.name;
        // A new list for every row, since some results replace or empty it.
        CMasternodeMan loading;
        Fill(loading, 1);
        EXPECT_EQ(CMasternodeDB().Read(loading), c.result) << c.name;
        EXPECT_EQ(loading.size(), c.nListAfter) << c.name;
    }
    boost::filesystem::remove(CachePath());
    CMasternodeMan loading;
    EXPECT_EQ(CMasternodeDB().Read(loading), CMasternodeDB::FileError);

    // Written on the test network, read on the main network.
    SelectParams(CChainParams::TESTNET);
    // With the path given, the file written under one network can be opened under the other. Its
    // checksum is intact, so the network bytes are what stops the read.
    const boost::filesystem::path pathTestnet = dataDir.Path() / "testnet-mncache.dat";
    ASSERT_TRUE(CMasternodeDB(pathTestnet).Write(man));
    SelectParams(CChainParams::MAIN);
    CMasternodeMan keeps;
    Fill(keeps, 1);
    EXPECT_EQ(CMasternodeDB(pathTestnet).Read(keeps), CMasternodeDB::IncorrectMagicNumber);
    EXPECT_EQ(keeps.size(), 1) << "the list is untouched";
}

// DumpMasternodes looks at the existing file before it writes: one that fails its checksum or is
// too short for it is renamed to ".bad" and replaced, while one with an unknown magic text stays
// and nothing is written.
TEST_F(MasternodeCache, ShutdownMovesADamagedFileAsideAndLeavesAForeignOne)
{
    // This is the global list that DumpMasternodes saves. It holds 2 records and the file on disk
    // 5, so a count of 2 after reading proves that the file was replaced.
    Fill(mnodemanMain, 2);
    CMasternodeMan other;
    Fill(other, 5);
    ASSERT_TRUE(CMasternodeDB().Write(other));
    std::string damaged = ReadFileContent(CachePath());
    // The first byte after the 16 of the magic text and the 4 of the network; changing it without
    // a new checksum makes the file a damaged one.
    damaged[20] ^= 0x40;

    struct Case {
        const char* name;
        std::string content;
        bool fWritten;
        bool fMovedAside;
    };
    // It is built from the damaged content, but with a checksum computed again, so the read fails
    // at the magic text and not at the checksum.
    std::string foreign = std::string("\x0f" "MasternodeCachX", 16) + damaged.substr(16, damaged.size() - 48);
    const uint256 hashForeign = Hash(foreign.begin(), foreign.end());
    foreign += std::string((const char*)hashForeign.begin(), 32);
    const Case cases[] = {
        {"a damaged file", damaged, true, true},
        {"a file too short for its checksum", "short", true, true},
        {"an unknown file", foreign, false, false},
        {"no file", "", true, false},
    };
    for (const Case& c : cases) {
        // Removes what an earlier row moved aside, so the later test for the file speaks of this
        // row alone.
        boost::filesystem::remove(CachePath().string() + ".bad");
        // Empty content stands for no file at all, not for an empty one.
        if (c.content.empty())
            boost::filesystem::remove(CachePath());
        else
            ASSERT_TRUE(WriteFileContent(CachePath(), c.content));
        DumpMasternodes();
        CMasternodeMan loaded;
        if (c.fWritten) {
            ASSERT_EQ(CMasternodeDB().Read(loaded), CMasternodeDB::Ok) << c.name;
            EXPECT_EQ(loaded.size(), 2) << c.name;
        } else {
            EXPECT_EQ(ReadFileContent(CachePath()), c.content) << c.name << ": untouched";
        }
        EXPECT_EQ(boost::filesystem::exists(CachePath().string() + ".bad"), c.fMovedAside) << c.name;
        if (c.fMovedAside) {
            EXPECT_EQ(ReadFileContent(CachePath().string() + ".bad"), c.content) << c.name;
        }
    }
    // The list is global and would otherwise carry its records into later tests.
    mnodemanMain.Clear();
}

// Kills a child process in the middle of writing, several times over, and checks that the cache
// can still be read after each kill.
TEST_F(MasternodeCache, AWriteKilledHalfwayLeavesTheOldFileWhole)
{
    CMasternodeMan man;
    Fill(man, 3);
    ASSERT_TRUE(CMasternodeDB().Write(man));
    const std::string old = ReadFileContent(CachePath());
    CMasternodeMan big;
    // 8000 records make the write long enough for a kill to land inside it.
    Fill(big, 8000);
    const boost::filesystem::path pathNew = CachePath().string() + ".new";

    int nCaught = 0;
    // Where a kill lands is a matter of timing, so up to 20 tries are made and the loop ends early
    // once 3 of them hit a write.
    for (int nTry = 0; nTry < 20 && nCaught < 3; nTry++) {
        // An earlier child may have finished a write and replaced the file, so every try starts
        // from the old content again.
        ASSERT_TRUE(WriteFileContent(CachePath(), old));
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child writes until it is killed.
            for (;;)
                CMasternodeDB().Write(big);
        }
        // Until the child has begun a write (a child that died first ends
        // the wait too, and fails below).
        int status;
        bool fExited = false;
        const int64_t nDeadline = GetTimeMillis() + 120 * 1000;
        while (!boost::filesystem::exists(pathNew) && GetTimeMillis() < nDeadline) {
            // With WNOHANG the call returns at once: 0 while the child still runs, its pid once it
            // has ended.
            if (waitpid(pid, &status, WNOHANG) == pid) {
                fExited = true;
                break;
            }
            usleep(200);
        }
        // Leaves the test before the kill: a child that has been waited for is gone, and its pid
        // must not be signalled any more.
        ASSERT_FALSE(fExited) << "the writing child ended by itself";
        // SIGKILL cannot be caught, so the child gets no chance to tidy up. Waiting for it next
        // makes sure that it has stopped writing before the files are read.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        // Killed with the new file still being written: the old one stands.
        if (boost::filesystem::exists(pathNew) && ReadFileContent(CachePath()) == old)
            nCaught++;
        // Holds for every try, caught or not: the file is either the old one or a complete new
        // one.
        CMasternodeMan loaded;
        EXPECT_EQ(CMasternodeDB().Read(loaded), CMasternodeDB::Ok) << "try " << nTry;
        // The wait loop takes this file as the sign that a write has begun, so one left behind
        // would trigger the next kill too early.
        boost::filesystem::remove(pathNew);
    }
    // If no kill hit a write, the checks above would have shown nothing about an interrupted one.
    EXPECT_GE(nCaught, 1) << "no kill came during a write";
}

} // namespace
