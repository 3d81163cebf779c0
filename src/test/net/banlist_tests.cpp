/*
 * Tests the ban list that CNode keeps, from adding, matching, expiring and sweeping bans to saving
 * and loading them as banlist.dat through CBanDB. The tests share a fixture that fixes the mock
 * clock at NOW, empties the list and clears its dirty mark, so end times can be compared exactly.
 * The file tests compare raw bytes with images built by helpers, then feed crafted files to the
 * reader. The dirty mark links memory and disk: changes to the list set it, and DumpData writes
 * the ban file when it is set.
 */
#include "addrdb.h"
#include "chainparams.h"
#include "net.h"
#include "util.h"
#include "utilstrencodings.h"

#include "test/lib/testutil.h"
#include "test/net/netfile_util.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

const int64_t NOW = 1600000000;
const int64_t DAY = 24 * 60 * 60;

// The ban list is process-wide: each test starts and ends with it empty.
class BanList : public TestDataDirFixture
{
protected:
    void SetUp() override
    {
        // Relative bans count from the mock clock, so a sum such as NOW + 1000 holds to the second
        // however slowly a test runs.
        SetMockTime(NOW);
        CNode::ClearBanned();
        // ClearBanned itself marks the list dirty, so the mark has to be reset after it, not
        // before.
        CNode::SetBannedSetDirty(false);
    }
    void TearDown() override
    {
        CNode::ClearBanned();
        CNode::SetBannedSetDirty(false);
        // FileForm and ReadFailures select the test network, and a failed ASSERT can end them
        // before they switch back.
        SelectParams(CChainParams::MAIN);
    }

    // Finds the entry stored for exactly this range, expired or not, which IsBanned cannot tell.
    // Without an entry both times are -1, an end that no test expects, so a missing ban fails the
    // comparison.
    static CBanEntry EntryOf(const CSubNet& subNet)
    {
        banmap_t bans;
        CNode::GetBanned(bans);
        return bans.count(subNet) ? bans[subNet] : CBanEntry(-1, -1, BanUnspecified);
    }
    // The main network's file. The test network keeps its own in a testnet subdirectory, so this
    // path does not follow SelectParams.
    fs::path BanPath() const { return DataDir() / "banlist.dat"; }
};

TEST_F(BanList, AddressesAndSubnets)
{
    struct Case {
        const char* banned; // a single address, or a subnet
        std::vector<const char*> covered;
        std::vector<const char*> free;
    };
    // The prefix of 2a00::/32 is 2a00:0, so 2a00:0:ffff:: is covered, while 2a01::1 already
    // differs in the first 16 bits.
    const Case cases[] = {
        {"10.0.0.1", {"10.0.0.1"}, {"10.0.0.2", "10.0.1.1"}},
        {"10.0.0.0/24", {"10.0.0.1", "10.0.0.2", "10.0.0.255"}, {"10.0.1.1"}},
        {"2a00::/32", {"2a00::1", "2a00:0:ffff::"}, {"2a01::1", "10.0.0.1"}},
        {"pg6mmjiyjmcrsslv.onion", {"pg6mmjiyjmcrsslv.onion"}, {"aaaaaaaaaaaaaaaa.onion"}},
    };
    for (const Case& c : cases) {
        CNode::ClearBanned();
        const CSubNet subNet(c.banned);
        ASSERT_TRUE(subNet.IsValid()) << c.banned;
        // Text without a slash takes the CNetAddr overload. The subnet check that follows then
        // shows that the address was stored as the same one-address range that CSubNet builds from
        // the text.
        if (std::string(c.banned).find('/') == std::string::npos)
            CNode::Ban(CNetAddr(c.banned), BanByOperator);
        else
            CNode::Ban(subNet, BanByOperator);
        EXPECT_TRUE(CNode::IsBanned(subNet)) << c.banned;
        for (const char* a : c.covered)
            EXPECT_TRUE(CNode::IsBanned(CNetAddr(a))) << c.banned << " covers " << a;
        for (const char* a : c.free)
            EXPECT_FALSE(CNode::IsBanned(CNetAddr(a))) << c.banned << " leaves " << a;
    }
    // The subnet form wants the exact range.
    CNode::ClearBanned();
    CNode::Ban(CSubNet("10.0.0.0/24"), BanByOperator);
    EXPECT_FALSE(CNode::IsBanned(CSubNet("10.0.0.0/25")));
    EXPECT_FALSE(CNode::IsBanned(CSubNet("10.0.0.1")));
}

TEST_F(BanList, LongerBansWin)
{
    const CSubNet subNet("10.0.0.1");
    CNode::Ban(subNet, BanMisbehaving, 1000);
    // With the clock ten seconds on, a ban of 500 seconds would end at NOW + 510, before the
    // stored NOW + 1000. The old entry then stays whole, with its creation time and reason.
    SetMockTime(NOW + 10);
    CNode::Ban(subNet, BanByOperator, 500); // ends earlier: ignored
    CBanEntry entry = EntryOf(subNet);
    EXPECT_EQ(entry.nBannedUntil, NOW + 1000);
    EXPECT_EQ(entry.nCreated, NOW);
    EXPECT_EQ(entry.reason, BanMisbehaving);
    EXPECT_EQ(entry.nVersion, 1);

    // This one ends at NOW + 2010, later than NOW + 1000, so the entry is replaced rather than
    // extended: creation time and reason change along with the end.
    CNode::Ban(subNet, BanByOperator, 2000);
    entry = EntryOf(subNet);
    EXPECT_EQ(entry.nBannedUntil, NOW + 10 + 2000);
    EXPECT_EQ(entry.nCreated, NOW + 10);
    EXPECT_EQ(entry.reason, BanByOperator);
}

TEST_F(BanList, BanTimes)
{
    struct Case {
        int64_t nOffset;
        bool fAbsolute;
        const char* bantime; // -bantime, nullptr: unset
        int64_t nUntil;
    };
    // INT64_MAX - NOW + 1 is the smallest relative offset that overflows: added to the clock at
    // NOW it gives one more than INT64_MAX.
    const Case cases[] = {
        {0, false, nullptr, NOW + DAY},     // the default ban time
        {0, true, "3600", NOW + 3600},      // offset 0: -bantime, whatever the flag
        {-5, false, "3600", NOW + 3600},
        {600, false, "3600", NOW + 600},
        {NOW + 50, true, nullptr, NOW + 50}, // an absolute end
        {NOW - 50, true, nullptr, NOW - 50}, // in the past: stored, ignored
        // ends past the last second saturate instead of wrapping into the past
        {INT64_MAX, false, nullptr, INT64_MAX},
        {INT64_MAX - NOW + 1, false, nullptr, INT64_MAX},
        {INT64_MAX, true, nullptr, INT64_MAX},
        {0, false, "9223372036854775807", INT64_MAX},
    };
    for (const Case& c : cases) {
        CNode::ClearBanned();
        // mapArgs keeps its values from row to row, so a row that wants the default has to erase
        // what an earlier one set.
        if (c.bantime)
            mapArgs["-bantime"] = c.bantime;
        else
            mapArgs.erase("-bantime");
        CNode::Ban(CNetAddr("10.0.0.1"), BanByOperator, c.nOffset, c.fAbsolute);
        EXPECT_EQ(EntryOf(CSubNet("10.0.0.1")).nBannedUntil, c.nUntil) << c.nOffset << " " << c.fAbsolute;
        // Being stored is not being in force: the row ending at NOW - 50 has an entry with that
        // end, yet the address is not banned.
        EXPECT_EQ(CNode::IsBanned(CNetAddr("10.0.0.1")), c.nUntil > NOW) << c.nOffset;
    }
}

TEST_F(BanList, ExpiryAndSweeping)
{
    CNode::Ban(CSubNet("10.0.0.1"), BanByOperator, NOW - 50, true);
    CNode::Ban(CSubNet("10.0.0.2"), BanByOperator, NOW + 100, true);
    CNode::Ban(CSubNet("10.0.0.3"), BanByOperator, NOW + 200, true);
    EXPECT_FALSE(CNode::IsBanned(CNetAddr("10.0.0.1")));
    EXPECT_FALSE(CNode::IsBanned(CSubNet("10.0.0.1")));

    SetMockTime(NOW + 100); // 10.0.0.2 ends exactly now
    EXPECT_FALSE(CNode::IsBanned(CNetAddr("10.0.0.2")));
    // The Ban calls above set the mark. Without this reset the check after the sweep would pass
    // even if the sweep never touched it.
    CNode::SetBannedSetDirty(false);
    // Sweeping drops entries whose end lies before the clock. At NOW + 100 the one from NOW - 50
    // goes, while the one ending at NOW + 100 stays, although IsBanned no longer counts it.
    CNode::SweepBanned();
    EXPECT_TRUE(CNode::BannedSetIsDirty());
    banmap_t bans;
    CNode::GetBanned(bans);
    ASSERT_EQ(bans.size(), 2u); // the one ending now stays until the next sweep
    EXPECT_TRUE(bans.count(CSubNet("10.0.0.2")));

    CNode::SetBannedSetDirty(false);
    SetMockTime(NOW + 150);
    CNode::SweepBanned();
    // The map still holds two entries from the earlier call, so a size of 1 also shows that
    // GetBanned replaces the content instead of adding to it.
    CNode::GetBanned(bans);
    EXPECT_EQ(bans.size(), 1u);
    EXPECT_TRUE(CNode::IsBanned(CNetAddr("10.0.0.3")));

    CNode::SetBannedSetDirty(false);
    CNode::SweepBanned(); // nothing to drop: still clean
    EXPECT_FALSE(CNode::BannedSetIsDirty());
}

TEST_F(BanList, ChangesMarkTheListDirty)
{
    const CSubNet subNet("10.0.0.0/8");
    EXPECT_FALSE(CNode::Unban(subNet)); // never banned: nothing changes
    EXPECT_FALSE(CNode::BannedSetIsDirty());

    CNode::Ban(subNet, BanByOperator, 1000);
    EXPECT_TRUE(CNode::BannedSetIsDirty());
    CNode::SetBannedSetDirty(false);
    CNode::Ban(subNet, BanByOperator, 10); // shorter: no change, still marked
    EXPECT_TRUE(CNode::BannedSetIsDirty());

    CNode::SetBannedSetDirty(false);
    EXPECT_FALSE(CNode::Unban(CNetAddr("10.0.0.0"))); // a /32 is another range
    EXPECT_TRUE(CNode::Unban(subNet));
    EXPECT_TRUE(CNode::BannedSetIsDirty());
    EXPECT_FALSE(CNode::IsBanned(CNetAddr("10.1.1.1")));

    banmap_t bans;
    bans[CSubNet("1.2.3.4")] = CBanEntry(NOW, NOW + 10, BanMisbehaving);
    CNode::SetBannedSetDirty(false);
    // Installing a whole map sets the mark as well, so code that loads a list from disk must reset
    // it afterwards unless the list is to be written again.
    CNode::SetBanned(bans);
    EXPECT_TRUE(CNode::BannedSetIsDirty());
    EXPECT_TRUE(CNode::IsBanned(CNetAddr("1.2.3.4")));
    CNode::SetBannedSetDirty(false);
    CNode::ClearBanned();
    EXPECT_TRUE(CNode::BannedSetIsDirty());
    EXPECT_FALSE(CNode::IsBanned(CNetAddr("1.2.3.4")));
}

TEST_F(BanList, FileForm)
{
    // An empty list: magic, a zero count, the checksum.
    struct Empty {
        CChainParams::Network network;
        const char* hex;
    };
    // The 18 hex digits are nine bytes: four of magic, one of count and the first four of the
    // checksum. The checksums differ although both lists are empty, because the magic is part of
    // what is hashed.
    const Empty empties[] = {
        {CChainParams::MAIN, "eec6a6d3" "00" "04811ea3"},
        {CChainParams::TESTNET, "fbc0b6df" "00" "5c75892b"},
    };
    for (const Empty& e : empties) {
        SelectParams(e.network);
        // GetDataDir follows the selected network, so the two rounds write two separate files.
        const fs::path path = GetDataDir() / "banlist.dat";
        ASSERT_TRUE(CBanDB().Write(banmap_t()));
        const std::string file = ReadFileContent(path);
        EXPECT_EQ(file.size(), 37u);
        EXPECT_EQ(HexStr(file).substr(0, 18), e.hex);
        // ChecksummedImage puts the selected network's magic before the given bytes and the
        // checksum after them, so it has to be called while the right network is selected.
        EXPECT_EQ(file, ChecksummedImage(std::string(1, '\0')));
    }
    SelectParams(CChainParams::MAIN);
    // 37 bytes make 74 hex digits, so this takes the last three bytes, the end of the checksum.
    // Reading the main file only now also shows that the test network's write left it alone.
    EXPECT_EQ(HexStr(ReadFileContent(BanPath())).substr(74 - 6), "fb188c");
    EXPECT_EQ(HexStr(ReadFileContent(GetDataDir() / "testnet" / "banlist.dat")).substr(74 - 6), "538847");

    // One entry: 54 bytes of subnet, version, times and reason.
    banmap_t bans;
    bans[CSubNet("1.2.3.0/24")] = CBanEntry(0x0102030405060708LL, 0x1112131415161718LL, BanByOperator);
    ASSERT_TRUE(CBanDB().Write(bans));
    const std::string file = ReadFileContent(BanPath());
    ASSERT_EQ(file.size(), 4u + 1 + 54 + 32);
    // After the count come 16 bytes of address in IPv4-mapped form, 16 of netmask, 1 for validity,
    // 4 of version, two times of 8 and 1 of reason: 54 in all. Integers are little-endian, so
    // 0x0102030405060708 appears as 08 down to 01.
    EXPECT_EQ(HexStr(file.substr(4, 55)), "01"
                                          "00000000000000000000ffff01020300"
                                          "ffffffffffffffffffffffffffffff00"
                                          "01"
                                          "01000000"
                                          "0807060504030201"
                                          "1817161514131211"
                                          "02");
    EXPECT_EQ(file, ChecksummedImage(file.substr(4, 55)));

    banmap_t back;
    ASSERT_TRUE(CBanDB().Read(back));
    ASSERT_EQ(back.size(), 1u);
    const CBanEntry& entry = back.begin()->second;
    EXPECT_EQ(back.begin()->first, CSubNet("1.2.3.0/24"));
    EXPECT_EQ(entry.nCreated, 0x0102030405060708LL);
    EXPECT_EQ(entry.nBannedUntil, 0x1112131415161718LL);
    EXPECT_EQ(entry.reason, BanByOperator);
    // Write fills a temporary file whose name starts with "banlist.dat." and renames it into
    // place, so a successful write must leave none behind.
    EXPECT_TRUE(FilesStartingWith(DataDir(), "banlist.dat.").empty());
}

TEST_F(BanList, ReadFailures)
{
    // The last byte is the reason, which the loop below expects as BanMisbehaving. The
    // repeated-range case swaps it for 2, so the two copies of the range can be told apart.
    const std::string entry = HexStr(ParseHex("00000000000000000000ffff0a000001"
                                              "ffffffffffffffffffffffffffffffff"
                                              "01"
                                              "01000000"
                                              "0000000000000000"
                                              "ffffffffffffff7f"
                                              "01"));
    const std::string rawEntry = [&] {
        std::vector<unsigned char> v = ParseHex(entry);
        return std::string(v.begin(), v.end());
    }();
    // Files of the test network are written there and copied here.
    SelectParams(CChainParams::TESTNET);
    ASSERT_TRUE(CBanDB().Write(banmap_t()));
    const std::string testnetFile = ReadFileContent(GetDataDir() / "banlist.dat");
    SelectParams(CChainParams::MAIN);
    const uint256 hashNothing = ReferenceHash(std::vector<unsigned char>());

    struct Case {
        const char* name;
        bool fWrite;
        std::string content;
        const char* error; // after "ERROR: Read: "
        size_t nEntries;   // in the map afterwards
    };
    // Nine entries afterwards mean that Read never reached the map, one that it replaced the
    // content. The checksum is judged before the magic: of 37 'x' bytes the last 32 are taken as
    // checksum, and that mismatch is reported although the magic is wrong too. The images are
    // built here because MAIN must be selected for their magic.
    const Case cases[] = {
        {"missing", false, "", "Failed to open file", 9},
        {"short", true, "abc", "Deserialize or I/O error - CAutoFile::read : end of file", 9},
        {"bad checksum", true, std::string(37, 'x'), "Checksum mismatch, data corrupted", 9},
        {"checksum of nothing", true, std::string((const char*)hashNothing.begin(), 32),
         "Invalid network magic number", 9},
        {"test network", true, testnetFile, "Invalid network magic number", 9},
        {"count beyond the entries", true, ChecksummedImage(std::string(1, '\2') + rawEntry),
         "Deserialize or I/O error - CDataStream::read() : end of data", 1},
        {"repeated range keeps the first", true,
         ChecksummedImage(std::string(1, '\2') + rawEntry + rawEntry.substr(0, 53) + '\2'), nullptr, 1},
    };
    for (const Case& c : cases) {
        fs::remove(BanPath());
        if (c.fWrite) {
            ASSERT_TRUE(WriteFileContent(BanPath(), c.content));
        }
        banmap_t bans;
        for (int i = 0; i < 9; i++)
            bans[CSubNet(CNetAddr(strprintf("1.1.1.%d", i + 1)))] = CBanEntry();
        // The log grows over all cases, so only the text added by this Read is examined.
        const size_t nLogBefore = DebugLog().size();
        EXPECT_EQ(CBanDB().Read(bans), c.error == nullptr) << c.name;
        const std::string log = DebugLog().substr(nLogBefore);
        if (c.error) {
            // Position 0 requires the error to be the first thing that Read logs.
            EXPECT_EQ(log.find(std::string("ERROR: Read: ") + c.error), 0u) << c.name << ": " << log;
        }
        // A failed Read may leave a partial result: with a count of 2 and one entry, that entry is
        // in the map when Read returns false.
        EXPECT_EQ(bans.size(), c.nEntries) << c.name;
        if (c.nEntries == 1) {
            EXPECT_EQ(bans.begin()->second.reason, BanMisbehaving) << c.name;
        }
    }
}

TEST_F(BanList, DumpsSweepAndClearOnlyWhenAsked)
{
    CNode::Ban(CSubNet("10.0.0.1"), BanByOperator, NOW + 100, true);
    CNode::Ban(CSubNet("10.0.0.2"), BanByOperator, NOW - 100, true);
    RunWithDebugCategories([] { DumpBanlist(); });
    EXPECT_NE(DebugLog().find("Flushed 1 banned node ips/subnets to banlist.dat  "), std::string::npos) << DebugLog();
    EXPECT_EQ(ReadFileContent(BanPath()).size(), 4u + 1 + 54 + 32);
    EXPECT_TRUE(CNode::BannedSetIsDirty()); // DumpBanlist leaves the mark

    // The periodic dump writes the ban file only when it changed.
    ASSERT_TRUE(fs::remove(BanPath()));
    // The file was just removed and the mark is still set, so finding the file again proves that
    // this call wrote it. The next call meets a cleared mark and must not bring it back.
    DumpData();
    EXPECT_TRUE(fs::exists(DataDir() / "peers.dat"));
    EXPECT_TRUE(fs::exists(BanPath()));
    EXPECT_FALSE(CNode::BannedSetIsDirty());
    ASSERT_TRUE(fs::remove(BanPath()));
    DumpData();
    EXPECT_FALSE(fs::exists(BanPath()));
}

TEST_F(BanList, FailedWriteLeavesNoTemporaryFile)
{
    // A directory with content occupies the target name, so the temporary file can be written but
    // not renamed over it.
    fs::create_directories(BanPath() / "inside");
    banmap_t bans;
    bans[CSubNet("10.0.0.1")] = CBanEntry(NOW, NOW + 10, BanByOperator);
    EXPECT_FALSE(CBanDB().Write(bans));
    EXPECT_NE(DebugLog().find("ERROR: Write: Rename-into-place failed\n"), std::string::npos) << DebugLog();
    EXPECT_TRUE(FilesStartingWith(DataDir(), "banlist.dat.").empty());
}

} // namespace
