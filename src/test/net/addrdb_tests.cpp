/*
 * Tests saving and loading the address manager through peers.dat, holding the code under test
 * against two outside views of the format: bytes assembled by hand in Body and an independent
 * Python tool. Body appends fields in file order and returns itself, so a chain of calls spells
 * out a file, and ChecksummedImage turns that body into a complete image. The fixture fixes the
 * mock clock and locates the file in a test data directory. The tests either write a manager and
 * inspect the bytes, or put a file in place and inspect the manager after Read, including what a
 * refused load leaves behind.
 */
#include "addrdb.h"
#include "addrman.h"
#include "chainparams.h"
#include "util.h"
#include "utilstrencodings.h"

#include "test/lib/python_child.h"
#include "test/lib/testutil.h"
#include "test/net/addrman_fixture.h"
#include "test/net/netfile_util.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

const int64_t NOW = 1600000000;

// A peers.dat body written field by field from the file layout, without the
// code under test.
class Body
{
public:
    std::string bytes;

    // Appends v low byte first whatever the host's byte order. The width on disk is sizeof(T), so
    // the argument's type is part of the format: an int32_t of 1 becomes 01 00 00 00. Negative
    // values are sign-extended by the cast, so -1 as int32_t gives four ff bytes.
    template <typename T>
    Body& Int(T v)
    {
        for (size_t i = 0; i < sizeof(T); i++)
            bytes += (char)((uint64_t)v >> (8 * i));
        return *this;
    }
    // Writes 1 + 1 + 32 + 3 x 4 = 46 bytes for a 32-byte key; the 4 magic bytes that complete the
    // 50-byte file header are not part of the body. The counts are written as given and not
    // compared with the entries that follow, which lets tests declare false ones.
    Body& Header(const std::vector<unsigned char>& key, int32_t nNew, int32_t nTried, int32_t nBuckets = 256)
    {
        Int<uint8_t>(0).Int<uint8_t>((uint8_t)key.size());
        bytes.append(key.begin(), key.end());
        return Int(nNew).Int(nTried).Int(nBuckets);
    }
    // One entry takes 62 bytes: 4 + 4 + 8 before the address, 16 + 2 for address and port, 16 for
    // the source, then 8 + 4. The parameter types set those widths, so changing one changes the
    // layout.
    Body& Entry(const CService& addr, const CNetAddr& source, uint32_t nSeen = NOW - 100, int64_t nLastGood = 0,
                int32_t nTries = 0)
    {
        Int<int32_t>(0).Int(nSeen).Int<uint64_t>(NODE_NETWORK);
        bytes.append((const char*)addr.GetRawBytes(), 16);
        // The port goes high byte first, unlike the integers written by Int: 8333 is 0x208d and
        // becomes 20 8d.
        bytes += (char)(addr.GetPort() >> 8);
        bytes += (char)(addr.GetPort() & 0xFF);
        bytes.append((const char*)source.GetRawBytes(), 16);
        return Int(nLastGood).Int(nTries);
    }
    // One bucket: a 32-bit count, then that many 32-bit indices. An index is a position among the
    // entries in the file, not an id of the manager. Values are not checked, so a test can pass
    // repeated or out-of-range ones.
    Body& List(const std::vector<int32_t>& vIndex)
    {
        Int((int32_t)vIndex.size());
        for (int32_t n : vIndex)
            Int(n);
        return *this;
    }
    // Each empty list is just a zero count of 4 bytes. With n of 0 nothing is written, which
    // allows padding on either side of a filled bucket.
    Body& EmptyLists(int n)
    {
        for (int i = 0; i < n; i++)
            List({});
        return *this;
    }
};

// Being fixed, the key makes bucket placement repeatable, and finding it in a manager after a load
// shows that the key came from the file.
const std::vector<unsigned char> KEY(32, 0x42);

class PeersFile : public TestDataDirFixture
{
protected:
    void SetUp() override { SetMockTime(NOW); }

    fs::path PeersPath() const { return DataDir() / "peers.dat"; }
    std::string MagicHex() const { return HexStr(Params().MessageStart(), Params().MessageStart() + 4); }

    // Runs the independent Python tool on the file; returns its first line.
    std::string RunTool(const std::string& strCommand, std::vector<std::string>* pvLines = nullptr)
    {
        PythonChild tool("net/peers_dat.py", {strCommand, PeersPath().string(), "--magic", MagicHex()});
        std::string line, first;
        // Reads the output to its end before waiting for the exit code. Leading blank lines do not
        // count as the first line, but they still go into pvLines.
        while (tool.ReadLine(line)) {
            if (first.empty())
                first = line;
            if (pvLines)
                pvLines->push_back(line);
        }
        // The && binds tighter than the ?:, so exit code 1 is expected just when a check did not
        // answer with OK, and 0 in all other cases. A wrong code fails the test but still returns
        // the line, so the caller's own comparison shows the tool's message.
        EXPECT_EQ(tool.Wait(), strCommand == "check" && first.compare(0, 2, "OK") != 0 ? 1 : 0) << first;
        return first;
    }
};

TEST_F(PeersFile, EmptyManagerWrites1106Bytes)
{
    TestAddrMan addrman;
    addrman.SetKey(KEY);
    ASSERT_TRUE(CAddrDB().Write(addrman));
    const std::string file = ReadFileContent(PeersPath());
    EXPECT_EQ(file.size(), 1106u);
    // 50-byte header, 256 empty lists, the checksum.
    EXPECT_EQ(HexStr(file), HexStr(ChecksummedImage(Body().Header(KEY, 0, 0).EmptyLists(256).bytes)));
    // The trailing dot keeps peers.dat itself out of the match, so this looks for leftover
    // temporary files.
    EXPECT_TRUE(FilesStartingWith(DataDir(), "peers.dat.").empty());
}

TEST_F(PeersFile, IndependentReaderChecksAWrittenFile)
{
    TestAddrMan addrman;
    for (int i = 0; i < 1000; i++) {
        CAddress addr = MakeAddr(strprintf("%d.%d.7.7:%d", 1 + i / 200 % 200, i % 200, 8000 + i), NOW - 100 - i);
        ASSERT_TRUE(addrman.Add(addr, CNetAddr(strprintf("%d.9.9.9", 30 + i % 10)))) << i;
        addrman.Attempt(addr, NOW - 10);
        // Every tenth entry moves to the tried table, which gives the 100 tried and 900 new
        // entries expected below.
        if (i % 10 == 0)
            addrman.Good(addr, NOW - 5);
    }
    ASSERT_EQ(addrman.size(), 1000);
    ASSERT_EQ(addrman.TriedCount(), 100);
    ASSERT_TRUE(CAddrDB().Write(addrman));
    // Header, entries, 256 list counts, one index for each new entry, and the checksum: 66706
    // bytes. Tried entries appear in no list, so they add no indices.
    EXPECT_EQ(ReadFileContent(PeersPath()).size(), 50u + 62u * 1000 + 4u * 256 + 4u * 900 + 32u);
    // Every new entry was added once, so each is in the bucket its source
    // gives.
    EXPECT_EQ(RunTool("check"), "OK new=900 tried=100 single=900 modelled=900");
}

TEST_F(PeersFile, ReadsAFileWrittenByTheIndependentWriter)
{
    std::vector<std::string> vLines;
    RunTool("write", &vLines);
    ASSERT_EQ(vLines.size(), 5u);

    TestAddrMan addrman;
    ASSERT_TRUE(CAddrDB().Read(addrman)) << DebugLog();
    EXPECT_EQ(addrman.Check(), "");
    EXPECT_EQ(addrman.size(), 5);
    EXPECT_EQ(addrman.TriedCount(), 2);
    std::vector<unsigned char> vchKey;
    // The tool's file carries the key bytes 0, 1, ... 31.
    for (int i = 0; i < 32; i++)
        vchKey.push_back((unsigned char)i);
    EXPECT_EQ(addrman.Key(), vchKey);
    // Each line holds a kind, a service and then bucket numbers. For NEW they must come in
    // ascending order, as NewBucketsOf returns them; for the other kind the first number is the
    // tried bucket.
    for (const std::string& line : vLines) {
        std::istringstream in(line);
        std::string strKind, strService;
        in >> strKind >> strService;
        std::vector<int> vBuckets;
        // Extraction fails at the end of the line, which ends the loop.
        for (int b; in >> b;)
            vBuckets.push_back(b);
        const CService service(strService.c_str());
        const CAddrInfo* info = addrman.Info(service);
        ASSERT_NE(info, nullptr) << line;
        EXPECT_EQ(info->ToString(), strService) << line;
        EXPECT_EQ(info->nSeenTime, (uint32_t)(NOW - 100)) << line;
        EXPECT_EQ(info->addrSource, CNetAddr("30.1.1.1")) << line;
        EXPECT_EQ(info->nLastTryTime, 0) << line;
        if (strKind == "NEW") {
            EXPECT_EQ(addrman.NewBucketsOf(service), vBuckets) << line;
            EXPECT_EQ(info->nTries, 2) << line;
        } else {
            EXPECT_TRUE(info->fTried) << line;
            EXPECT_EQ(addrman.TriedBucketOf(service), vBuckets.at(0)) << line;
            EXPECT_EQ(info->nLastGood, NOW - 50) << line;
        }
    }
}

TEST_F(PeersFile, OwnFileRoundTripKeepsEveryEntryAndPlace)
{
    TestAddrMan addrman;
    // Each address announced four times, ever newer, by sources of other
    // groups: entries in up to 4 buckets.
    for (int nRound = 0; nRound < 4; nRound++) {
        for (int i = 0; i < 1000; i++) {
            // i % 50 and i / 50 together give 1000 distinct groups. Seen times rise by 5000
            // seconds a round, from NOW - 20000 to NOW - 5000.
            CAddress addr = MakeAddr(strprintf("%d.%d.7.1", 1 + i % 50, i / 50), NOW - 20000 + 5000 * nRound);
            // Over four rounds (i + nRound) % 7 takes four different values, hence four source
            // groups. The result is not asserted, because a random draw decides whether a known
            // address gets a further bucket.
            addrman.Add(addr, CNetAddr(strprintf("%d.9.9.9", 60 + (i + nRound) % 7)), i % 3 == 0 ? 7200 : 0);
            if (nRound == 3 && i % 7 == 0)
                addrman.Attempt(addr, NOW - 30);
            // Good resets the try count, so addresses with i divisible by 7 but not by 13 are the
            // ones that keep a non-zero nTries for the round trip to preserve.
            if (nRound == 3 && i % 13 == 0)
                addrman.Good(addr, NOW - i);
        }
    }
    ASSERT_TRUE(CAddrDB().Write(addrman));
    TestAddrMan copy;
    ASSERT_TRUE(CAddrDB().Read(copy));
    EXPECT_EQ(copy.Check(), "");
    EXPECT_EQ(copy.Key(), addrman.Key());
    EXPECT_EQ(copy.size(), addrman.size());
    EXPECT_EQ(copy.TriedCount(), addrman.TriedCount());
    int nMultiBucket = 0;
    for (const CAddrInfo& info : addrman.Entries()) {
        // The lookup ignores the port; the ToString comparison below covers it.
        const CAddrInfo* back = copy.Info(info);
        ASSERT_NE(back, nullptr) << info.ToString();
        EXPECT_EQ(back->ToString(), info.ToString());
        EXPECT_EQ(back->nSeenTime, info.nSeenTime);
        EXPECT_EQ(back->nServiceBits, info.nServiceBits);
        EXPECT_EQ(back->addrSource, info.addrSource);
        EXPECT_EQ(back->nLastGood, info.nLastGood);
        EXPECT_EQ(back->nTries, info.nTries);
        EXPECT_EQ(back->fTried, info.fTried);
        EXPECT_EQ(copy.NewBucketsOf(info), addrman.NewBucketsOf(info)) << info.ToString();
        EXPECT_EQ(copy.TriedBucketOf(info), addrman.TriedBucketOf(info)) << info.ToString();
        // Tries are not stored: none counts as recent after a restart.
        EXPECT_EQ(back->nLastTryTime, 0);
        nMultiBucket += info.nRefCount > 1;
    }
    // Without these two checks the loop could pass without having met an entry in several buckets
    // or a tried one.
    EXPECT_GT(nMultiBucket, 0);
    EXPECT_GT(addrman.TriedCount(), 0);
}

// These files are refused at opening, checksum or network magic, before the body is used, so the
// manager must keep both its entry and its key. A failure inside the body behaves differently: see
// ForeignFilesLoadConsistent.
TEST_F(PeersFile, DamagedFilesLeaveTheManagerAlone)
{
    const std::string good = ChecksummedImage(Body().Header(KEY, 0, 0).EmptyLists(256).bytes);
    std::string flipped = good;
    // The size stays right and the stored checksum is not recomputed, so the mismatch is what
    // gives the damage away.
    flipped[40] ^= 1;
    const CChainParams::MessageStartChars testMagic = {0xfb, 0xc0, 0xb6, 0xdf};
    // A file made of just this hash has no data in front of its checksum, and the checksum
    // matches. It therefore gets one step further than 32 arbitrary bytes and is refused at the
    // magic number.
    const uint256 hashNothing = ReferenceHash(std::vector<unsigned char>());
    const std::string nothingHashed((const char*)hashNothing.begin(), 32);
    struct Case {
        const char* name;
        bool fWrite;
        std::string content;
        const char* error;
    };
    const Case cases[] = {
        {"missing", false, "", "CAddrman::Read() : open failed"},
        {"empty", true, "", "CAddrman::Read() 2 : I/O error or stream data corrupted"},
        {"31 bytes", true, std::string(31, 'x'), "CAddrman::Read() 2 : I/O error or stream data corrupted"},
        {"32 bytes", true, std::string(32, 'x'), "CAddrman::Read() : checksum mismatch; data corrupted"},
        {"checksum of nothing", true, nothingHashed, "CAddrman::Read() : invalid network magic number"},
        {"flipped byte", true, flipped, "CAddrman::Read() : checksum mismatch; data corrupted"},
        {"test network", true, ChecksummedImage(Body().Header(KEY, 0, 0).EmptyLists(256).bytes, testMagic),
         "CAddrman::Read() : invalid network magic number"},
    };
    for (const Case& c : cases) {
        // Clears the previous case's file, so that "missing" really has none; removing an absent
        // file is not an error.
        fs::remove(PeersPath());
        if (c.fWrite) {
            ASSERT_TRUE(WriteFileContent(PeersPath(), c.content));
        }
        TestAddrMan addrman;
        ASSERT_TRUE(addrman.Add(MakeAddr("1.2.3.4", NOW), CNetAddr("5.6.7.8")));
        const std::vector<unsigned char> vchKey = addrman.Key();
        const size_t nLogBefore = DebugLog().size();
        EXPECT_FALSE(CAddrDB().Read(addrman)) << c.name;
        // Compares everything logged since nLogBefore, so an additional log line fails the case
        // too.
        EXPECT_EQ(DebugLog().substr(nLogBefore), std::string("ERROR: ") + c.error + "\n") << c.name;
        EXPECT_EQ(addrman.size(), 1) << c.name;
        EXPECT_EQ(addrman.Key(), vchKey) << c.name;
    }
}

TEST_F(PeersFile, ForeignFilesLoadConsistent)
{
    const CNetAddr src("30.1.1.1");
    // n new entries of distinct groups: 20.0.1.1, 20.1.1.1, ...
    auto entries = [&](Body& body, int n) {
        for (int i = 0; i < n; i++)
            body.Entry(CService(strprintf("20.%d.1.1:8333", i).c_str()), src);
    };
    // Bucket lists naming entries 0..n-1 in bucket nBucket only.
    auto allIn = [](int nBucket, int n) {
        // For nBucket 5 this yields 5 empty lists, the filled one and 250 empty ones, 256 in
        // total.
        std::vector<int32_t> v;
        for (int i = 0; i < n; i++)
            v.push_back(i);
        return Body().EmptyLists(nBucket).List(v).EmptyLists(255 - nBucket).bytes;
    };
    // 70 addresses of one group whose tried bucket is the same under KEY.
    int nTriedBucket = -1;
    // nTriedBucket goes in as -1 and comes back as the bucket of the first candidate, which the
    // last case then reads.
    const std::vector<CAddress> vCrowd = AddressesInBucket(KEY, src, nTriedBucket, 70, true, true, NOW);

    struct Case {
        const char* name;
        // The body is built when the loop reaches the case. verify is null for files that must be
        // refused, so it may be called only when fOk is set.
        std::function<std::string()> body;
        bool fOk;
        std::function<void(TestAddrMan&)> verify;
    };
    // The header cases declare impossible counts: 16385, for instance, is one more than 256
    // buckets of 64 entries can hold.
    const Case cases[] = {
        {"negative new count", [&] { return Body().Header(KEY, -1, 0).bytes; }, false, nullptr},
        {"new count beyond the table", [&] { return Body().Header(KEY, 16385, 0).bytes; }, false, nullptr},
        {"negative tried count", [&] { return Body().Header(KEY, 0, -1).bytes; }, false, nullptr},
        {"tried count beyond the table", [&] { return Body().Header(KEY, 0, 4097).bytes; }, false, nullptr},
        {"negative bucket count", [&] { return Body().Header(KEY, 0, 0, -1).bytes; }, false, nullptr},
        {"body cut short",
         [&] {
             // The header promises three entries but the data ends after two.
             Body b;
             b.Header(KEY, 3, 0);
             entries(b, 2);
             return b.bytes;
         },
         false, nullptr},
        {"negative list size",
         [&] {
             Body b;
             b.Header(KEY, 1, 0);
             entries(b, 1);
             return b.Int<int32_t>(-1).EmptyLists(255).bytes;
         },
         false, nullptr},
        {"repeated address keeps its first entry",
         [&] {
             // The manager indexes addresses without their port, so the four entries name two
             // addresses. The first occurrence wins, even over a later tried entry, which is why
             // no tried entry remains.
             Body b;
             b.Header(KEY, 3, 1)
                 .Entry(CService("1.2.3.4:8333"), src)
                 .Entry(CService("1.2.3.4:9999"), src)
                 .Entry(CService("5.5.5.5:8333"), src)
                 .Entry(CService("1.2.3.4:7777"), src, NOW, NOW, 0); // tried, same address
             return b.List({0, 1, 2}).EmptyLists(255).bytes;
         },
         true,
         [](TestAddrMan& a) {
             EXPECT_EQ(a.size(), 2);
             EXPECT_EQ(a.TriedCount(), 0);
             EXPECT_EQ(a.Info(CNetAddr("1.2.3.4"))->GetPort(), 8333);
             EXPECT_EQ(a.NewBucketsOf(CNetAddr("1.2.3.4")), std::vector<int>({0}));
         }},
        {"70 entries listed in one bucket",
         [&] {
             Body b;
             b.Header(KEY, 70, 0);
             entries(b, 70);
             return b.bytes + allIn(5, 70);
         },
         true,
         [](TestAddrMan& a) {
             EXPECT_EQ(a.NewBucketSize(5), 64u);
             // Bucket 5 keeps 64 of the 70. What becomes of the other six is left open here, apart
             // from the tables having to stay consistent.
             EXPECT_GE(a.size(), 64);
             EXPECT_EQ(a.NewCount(), a.size());
         }},
        {"entries no list names",
         [&] {
             Body b;
             b.Header(KEY, 3, 0);
             entries(b, 3);
             return b.EmptyLists(256).bytes;
         },
         true,
         [&](TestAddrMan& a) {
             EXPECT_EQ(a.size(), 3);
             EXPECT_EQ(a.NewCount(), 3);
             // An entry that no list names is still placed, in the single bucket that its stored
             // source gives under the file's key.
             for (const CAddrInfo& info : a.Entries())
                 EXPECT_EQ(a.NewBucketsOf(info), std::vector<int>(1, info.GetNewBucket(KEY)));
             EXPECT_TRUE(a.Select(50).IsValid());
         }},
        {"index repeated in a list, in six lists, or out of range",
         [&] {
             Body b;
             b.Header(KEY, 2, 0);
             entries(b, 2);
             // With two entries the valid indices are 0 and 1, so 2 and -3 must be ignored. Entry
             // 0 is named twice in each of six lists: the repeat counts once, and the limit of
             // four buckets per address leaves it in buckets 0 to 3. Entry 1 is not named at all.
             for (int n = 0; n < 6; n++)
                 b.List({0, 0, 2, -3});
             return b.EmptyLists(250).bytes;
         },
         true,
         [](TestAddrMan& a) {
             EXPECT_EQ(a.size(), 2);
             EXPECT_EQ(a.Info(CNetAddr("20.0.1.1"))->nRefCount, 4);
             EXPECT_EQ(a.NewBucketsOf(CNetAddr("20.0.1.1")), std::vector<int>({0, 1, 2, 3}));
             EXPECT_EQ(a.Info(CNetAddr("20.1.1.1"))->nRefCount, 1); // placed from its source
         }},
        {"another number of buckets",
         [&] {
             Body b;
             b.Header(KEY, 3, 0, 100);
             entries(b, 3);
             // The lists name every entry in 100 buckets, yet each must end up in one: with a
             // bucket count other than 256 the lists are not used for placement.
             for (int n = 0; n < 100; n++)
                 b.List({0, 1, 2});
             return b.bytes;
         },
         true,
         [&](TestAddrMan& a) {
             EXPECT_EQ(a.size(), 3);
             for (const CAddrInfo& info : a.Entries())
                 EXPECT_EQ(a.NewBucketsOf(info), std::vector<int>(1, info.GetNewBucket(KEY)));
         }},
        {"tried entries crowding one bucket",
         [&] {
             Body b;
             b.Header(KEY, 0, 70);
             // The file gives no bucket for tried entries; it follows from the address and the
             // key. All 70 fall into one bucket, and the first 64 in file order fill it.
             for (const CAddress& addr : vCrowd)
                 b.Entry(addr, src, NOW, NOW - 10);
             return b.EmptyLists(256).bytes;
         },
         true,
         [&](TestAddrMan& a) {
             EXPECT_EQ(a.size(), 64);
             EXPECT_EQ(a.TriedCount(), 64);
             EXPECT_EQ(a.TriedBucketSize(nTriedBucket), 64u);
             EXPECT_EQ(a.Info(vCrowd[64]), nullptr); // later ones are lost
         }},
    };
    // The search can return fewer than asked for, and the last case indexes vCrowd[64].
    ASSERT_EQ(vCrowd.size(), 70u);
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteFileContent(PeersPath(), ChecksummedImage(c.body())));
        TestAddrMan addrman;
        // This entry must be gone after either outcome: the sizes expected by the verify functions
        // leave it out, and a refused body leaves an empty manager.
        ASSERT_TRUE(addrman.Add(MakeAddr("9.9.9.9", NOW), CNetAddr("5.6.7.8")));
        const size_t nLogBefore = DebugLog().size();
        EXPECT_EQ(CAddrDB().Read(addrman), c.fOk) << c.name;
        // Runs for refused files as well, since a load that stops midway must not leave the tables
        // contradicting each other.
        EXPECT_EQ(addrman.Check(), "") << c.name;
        if (c.fOk) {
            EXPECT_EQ(addrman.Key(), KEY) << c.name;
            c.verify(addrman);
        } else {
            EXPECT_EQ(DebugLog().substr(nLogBefore), "ERROR: CAddrman::Read() : I/O error or stream data corrupted\n")
                << c.name;
            // Nothing half-read stays, and the key is fresh.
            EXPECT_EQ(addrman.size(), 0) << c.name;
            EXPECT_NE(addrman.Key(), KEY) << c.name;
            EXPECT_FALSE(addrman.Select(50).IsValid()) << c.name;
        }
    }
}

TEST_F(PeersFile, FailedWriteLeavesNoTemporaryFile)
{
    // A directory in the way: the rename cannot replace it.
    fs::create_directories(PeersPath() / "inside");
    TestAddrMan addrman;
    ASSERT_TRUE(addrman.Add(MakeAddr("1.2.3.4", NOW), CNetAddr("5.6.7.8")));
    EXPECT_FALSE(CAddrDB().Write(addrman));
    EXPECT_NE(DebugLog().find("ERROR: CAddrman::Write() : Rename-into-place failed\n"), std::string::npos);
    EXPECT_TRUE(FilesStartingWith(DataDir(), "peers.dat.").empty());
    // The obstacle itself must survive the failed write.
    EXPECT_TRUE(fs::is_directory(PeersPath()));
}

TEST_F(PeersFile, DumpAddressesWritesTheGlobalManager)
{
    // No local manager is declared here, so this is the process-wide one. A test that fills it has
    // to empty it again, or the size expected below is wrong.
    ASSERT_EQ(addrman.size(), 0);
    RunWithDebugCategories([] { DumpAddresses(); });
    // The size of an empty manager's file. The content is not compared, because this test does not
    // set the global manager's key.
    EXPECT_EQ(ReadFileContent(PeersPath()).size(), 1106u);
    EXPECT_NE(DebugLog().find("Flushed 0 addresses to peers.dat  "), std::string::npos) << DebugLog();
}

} // namespace
