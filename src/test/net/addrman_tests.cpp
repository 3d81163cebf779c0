#include "addrman.h"
#include "util.h"

#include "test/lib/testutil.h"
#include "test/net/addrman_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

const int64_t NOW = 1600000000;
const int64_t DAY = 24 * 60 * 60;

const CNetAddr SOURCE("5.6.7.8");

// Mock clock at NOW and an empty data directory for stray log lines.
class AddrManTest : public TestDataDirFixture
{
protected:
    void SetUp() override { SetMockTime(NOW); }

    // 65 addresses, one more than a bucket holds, that SOURCE puts into one new
    // bucket (of distinct groups), or that share one tried bucket (all of one
    // group); nBucket receives the bucket.
    static std::vector<CAddress> OneBucketTooMany(const TestAddrMan& addrman, bool fTried, int& nBucket)
    {
        nBucket = -1;
        std::vector<CAddress> vAddr = AddressesInBucket(addrman.Key(), SOURCE, nBucket, 65, fTried, fTried, NOW - 1000);
        EXPECT_EQ(vAddr.size(), 65u);
        return vAddr;
    }
};

TEST_F(AddrManTest, AddRefusesUnusableAddresses)
{
    struct Case {
        const char* service;
        bool fAdded;
    };
    const Case cases[] = {
        {"1.2.3.4:8333", true},
        {"pg6mmjiyjmcrsslv.onion:8333", true},
        {"[2a00::1]:8333", true},
        {"1.2.3.5:0", false}, // port 0
        {"10.1.2.3:8333", false},
        {"192.168.0.1:8333", false},
        {"127.0.0.1:8333", false},
        {"[2001:db8::1]:8333", false}, // documentation range
        {"[fe80::1]:8333", false},
    };
    TestAddrMan addrman;
    const CNetAddr source("5.6.7.8");
    for (const Case& c : cases) {
        CAddress addr(CService(c.service), NODE_NETWORK);
        addr.nSeenTime = NOW;
        EXPECT_EQ(addrman.Add(addr, source), c.fAdded) << c.service;
        EXPECT_EQ(addrman.Info(addr) != nullptr, c.fAdded) << c.service;
    }
    EXPECT_EQ(addrman.size(), 3);
    EXPECT_EQ(addrman.Check(), "");
}

TEST_F(AddrManTest, PortIsNotPartOfTheIndexButMustMatchToChange)
{
    TestAddrMan addrman;
    const CNetAddr source("5.6.7.8");
    const CAddress addr = MakeAddr("1.2.3.4:8333", NOW - 100);
    const CService otherPort("1.2.3.4:9999");
    ASSERT_TRUE(addrman.Add(addr, source));
    EXPECT_FALSE(addrman.Add(MakeAddr("1.2.3.4:9999", NOW), source));
    EXPECT_EQ(addrman.size(), 1);
    EXPECT_EQ(addrman.Info(addr)->GetPort(), 8333); // the first port stays

    addrman.Good(otherPort, NOW);
    addrman.Attempt(otherPort, NOW);
    addrman.Connected(otherPort, NOW);
    const CAddrInfo* info = addrman.Info(addr);
    EXPECT_FALSE(info->fTried);
    EXPECT_EQ(info->nTries, 0);
    EXPECT_EQ(info->nLastTryTime, 0);
    EXPECT_EQ(info->nSeenTime, (uint32_t)(NOW - 100)); // within the hour: not refreshed

    addrman.Attempt(addr, NOW - 50);
    EXPECT_EQ(info->nTries, 1);
    EXPECT_EQ(info->nLastTryTime, NOW - 50);
    addrman.Good(addr, NOW + 10);
    EXPECT_TRUE(info->fTried);
    EXPECT_EQ(info->nTries, 0);
    EXPECT_EQ(info->nLastGood, NOW + 10);
    EXPECT_EQ(info->nLastTryTime, NOW + 10);
    EXPECT_EQ(addrman.TriedCount(), 1);
    EXPECT_EQ(addrman.NewCount(), 0);
    EXPECT_EQ(addrman.Check(), "");
}

TEST_F(AddrManTest, ReannouncementUpdatesSeenTime)
{
    struct Case {
        int64_t nEntry;     // seen time of the existing entry
        int64_t nAnnounced; // seen time announced again
        int64_t nPenalty;
        int64_t nAfter;     // entry's seen time afterwards
    };
    const Case cases[] = {
        {NOW - 100, NOW, 0, NOW - 100},              // online: refreshed at most hourly
        {NOW - 3601, NOW, 0, NOW},
        {NOW - 7200, NOW, 7200, NOW - 7200},         // the penalty pushes the bar back
        {NOW - 7201 - 3600, NOW, 7200, NOW - 7200},
        {NOW - 3 * DAY, NOW - 2 * DAY, 0, NOW - 3 * DAY}, // offline: daily
        {NOW - 3 * DAY - 1, NOW - 2 * DAY, 0, NOW - 2 * DAY},
        {NOW - 100, NOW - 200, 0, NOW - 100},        // older news changes nothing
        {NOW - 5 * DAY, 0, 0, NOW - 5 * DAY},        // no time: nothing
        {0, NOW, 0, NOW},                            // an entry without a time takes any
        {0, 100, 200, 0},                            // never below 0
    };
    for (const Case& c : cases) {
        TestAddrMan addrman;
        const CNetAddr source("5.6.7.8");
        CAddress addr = MakeAddr("1.2.3.4", (uint32_t)c.nEntry);
        addr.nServiceBits = 1;
        ASSERT_TRUE(addrman.Add(addr, source));
        CAddress again = MakeAddr("1.2.3.4", (uint32_t)c.nAnnounced);
        again.nServiceBits = 4;
        addrman.Add(again, source, c.nPenalty);
        const CAddrInfo* info = addrman.Info(addr);
        EXPECT_EQ(info->nSeenTime, (uint32_t)c.nAfter) << c.nEntry << " " << c.nAnnounced << " " << c.nPenalty;
        EXPECT_EQ(info->nServiceBits, 5u) << c.nEntry << " " << c.nAnnounced; // bits always merge
        EXPECT_EQ(info->nRefCount, 1) << c.nEntry << " " << c.nAnnounced; // same source: same bucket
    }

    // A new entry carries its time less the penalty.
    TestAddrMan addrman;
    ASSERT_TRUE(addrman.Add(MakeAddr("1.2.3.4", NOW), CNetAddr("5.6.7.8"), 7200));
    EXPECT_EQ(addrman.Info(CNetAddr("1.2.3.4"))->nSeenTime, (uint32_t)(NOW - 7200));
}

TEST_F(AddrManTest, AtMostFourNewBucketsEachHalfAsLikely)
{
    TestAddrMan addrman;
    const CNetAddr addr("1.2.3.4");
    // Announcements with ever newer times from sources of many groups; every
    // draw 0, so each qualifying announcement goes ahead.
    for (int i = 0; i < 200; i++) {
        addrman.vScript.assign(10, 0);
        addrman.vAsked.clear();
        const int nBefore = addrman.Info(addr) ? addrman.Info(addr)->nRefCount : 0;
        addrman.Add(MakeAddr("1.2.3.4", (uint32_t)(NOW - 100000 + i)), CNetAddr(strprintf("%d.9.9.9", 20 + i)));
        // The draw that gates a further bucket: 1 in 2, then 4, then 8.
        if (nBefore > 0 && nBefore < 4) {
            EXPECT_EQ(addrman.vAsked, std::vector<int>(1, 1 << nBefore)) << i;
        } else {
            EXPECT_TRUE(addrman.vAsked.empty()) << i;
        }
    }
    const CAddrInfo* info = addrman.Info(addr);
    EXPECT_EQ(info->nRefCount, 4);
    EXPECT_EQ(addrman.NewBucketsOf(addr).size(), 4u);
    EXPECT_EQ(addrman.Check(), "");

    // A non-zero draw keeps it where it is.
    TestAddrMan other;
    ASSERT_TRUE(other.Add(MakeAddr("1.2.3.4", NOW - 1000), CNetAddr("20.9.9.9")));
    other.vScript.assign(1, 1);
    EXPECT_FALSE(other.Add(MakeAddr("1.2.3.4", NOW), CNetAddr("21.9.9.9")));
    EXPECT_EQ(other.Info(addr)->nRefCount, 1);
}

TEST_F(AddrManTest, FullNewBucketDropsTerribleEntryFirst)
{
    TestAddrMan addrman;
    const CNetAddr& source = SOURCE;
    int nBucket;
    std::vector<CAddress> vAddr = OneBucketTooMany(addrman, false, nBucket);
    vAddr[10].nSeenTime = (uint32_t)(NOW - 40 * DAY); // terrible: not seen for over 30 days
    for (int i = 0; i < 64; i++)
        ASSERT_TRUE(addrman.Add(vAddr[i], source)) << i;
    ASSERT_EQ(addrman.NewBucketSize(nBucket), 64u);

    ASSERT_TRUE(addrman.Add(vAddr[64], source));
    EXPECT_EQ(addrman.Info(vAddr[10]), nullptr);
    EXPECT_NE(addrman.Info(vAddr[64]), nullptr);
    EXPECT_EQ(addrman.size(), 64);
    EXPECT_EQ(addrman.NewBucketSize(nBucket), 64u);
    EXPECT_EQ(addrman.Check(), "");
}

TEST_F(AddrManTest, FullNewBucketDropsOldestOfFourSamples)
{
    TestAddrMan addrman;
    const CNetAddr& source = SOURCE;
    int nBucket;
    std::vector<CAddress> vAddr = OneBucketTooMany(addrman, false, nBucket);
    // Ids ascend in the order of adding. Entry 0 is the oldest of all but not
    // sampled; of the sampled positions 5, 20, 20 and 40, entry 20 is oldest.
    for (int i = 0; i < 64; i++) {
        vAddr[i].nSeenTime = (uint32_t)(NOW - 1000 + i);
        if (i == 0)
            vAddr[i].nSeenTime = (uint32_t)(NOW - 5000);
        if (i == 20)
            vAddr[i].nSeenTime = (uint32_t)(NOW - 3000);
        ASSERT_TRUE(addrman.Add(vAddr[i], source)) << i;
    }
    vAddr[64].nSeenTime = (uint32_t)NOW;
    addrman.vScript = {5, 20, 20, 40};
    addrman.vAsked.clear();
    ASSERT_TRUE(addrman.Add(vAddr[64], source));
    EXPECT_EQ(addrman.vAsked, std::vector<int>(4, 64));
    EXPECT_EQ(addrman.Info(vAddr[20]), nullptr);
    EXPECT_NE(addrman.Info(vAddr[0]), nullptr);
    EXPECT_NE(addrman.Info(vAddr[64]), nullptr);
    EXPECT_EQ(addrman.Check(), "");
}

TEST_F(AddrManTest, FullTriedBucketMovesLongestUnconnectedBack)
{
    TestAddrMan addrman;
    const CNetAddr& source = SOURCE;
    int nBucket;
    std::vector<CAddress> vAddr = OneBucketTooMany(addrman, true, nBucket);
    // Good in this order fills the bucket in this order. Of the first four
    // positions (the script below shuffles nothing), entry 2 was good longest
    // ago; entries after them were good even longer ago but are not inspected.
    for (int i = 0; i < 64; i++) {
        ASSERT_TRUE(addrman.Add(vAddr[i], source)) << i;
        int64_t nGood = i < 4 ? NOW - 10 + i : NOW - 100000 - i;
        if (i == 2)
            nGood = NOW - 5000;
        addrman.Good(vAddr[i], nGood);
        ASSERT_TRUE(addrman.Info(vAddr[i])->fTried) << i;
    }
    ASSERT_EQ(addrman.TriedBucketSize(nBucket), 64u);

    ASSERT_TRUE(addrman.Add(vAddr[64], source));
    const std::vector<int> vOrigin = addrman.NewBucketsOf(vAddr[64]);
    addrman.vScript = {0, 0, 0, 0, 0}; // start of the new-bucket search, then the four inspections
    addrman.vAsked.clear();
    addrman.Good(vAddr[64], NOW);
    EXPECT_EQ(addrman.vAsked, std::vector<int>({ADDRMAN_NEW_BUCKET_COUNT, 64, 63, 62, 61}));

    const CAddrInfo* evicted = addrman.Info(vAddr[2]);
    ASSERT_NE(evicted, nullptr);
    EXPECT_FALSE(evicted->fTried);
    EXPECT_EQ(evicted->nRefCount, 1);
    const std::vector<int> vBack = addrman.NewBucketsOf(vAddr[2]);
    ASSERT_EQ(vBack.size(), 1u);
    // Its own bucket, as its source puts it, had room.
    EXPECT_EQ(vBack[0], addrman.Info(vAddr[2])->GetNewBucket(addrman.Key()));

    int nPos = -1;
    EXPECT_EQ(addrman.TriedBucketOf(vAddr[64], &nPos), nBucket);
    EXPECT_EQ(nPos, 2); // the promoted entry takes the freed place
    EXPECT_EQ(addrman.TriedCount(), 64);
    EXPECT_EQ(addrman.NewCount(), 1);
    EXPECT_EQ(addrman.Check(), "");
}

TEST_F(AddrManTest, SelectNeverSearchesAnEmptyTable)
{
    TestAddrMan addrman;
    EXPECT_FALSE(addrman.Select(50).IsValid());
    EXPECT_EQ(addrman.Select(50).GetPort(), 0);

    const CNetAddr source("5.6.7.8");
    for (int i = 0; i < 10; i++)
        ASSERT_TRUE(addrman.Add(MakeAddr(strprintf("%d.1.1.1", 20 + i), NOW - 100), source));
    ASSERT_TRUE(addrman.Add(MakeAddr("50.1.1.1", NOW - 100), source));
    addrman.Good(CService("50.1.1.1:8333"), NOW - 50);
    ASSERT_EQ(addrman.TriedCount(), 1);

    // With bias 100 only the new table; with 0 only the tried one.
    for (int i = 0; i < 50; i++) {
        EXPECT_FALSE(addrman.Info(addrman.Select(100))->fTried);
        EXPECT_TRUE(addrman.Info(addrman.Select(0))->fTried);
    }

    // A table that is empty is never searched, whatever the bias.
    TestAddrMan onlyNew, onlyTried;
    ASSERT_TRUE(onlyNew.Add(MakeAddr("20.1.1.1", NOW - 100), source));
    ASSERT_TRUE(onlyTried.Add(MakeAddr("20.1.1.1", NOW - 100), source));
    onlyTried.Good(CService("20.1.1.1:8333"), NOW - 50);
    for (int nBias : {0, 50, 99, 100}) {
        EXPECT_EQ(onlyNew.Select(nBias).ToString(), "20.1.1.1:8333") << nBias;
        EXPECT_EQ(onlyTried.Select(nBias).ToString(), "20.1.1.1:8333") << nBias;
    }
}

TEST_F(AddrManTest, GetAddrReturnsAShareWithoutRepeats)
{
    TestAddrMan addrman;
    const CNetAddr source("5.6.7.8");
    for (int i = 0; i < 4; i++)
        ASSERT_TRUE(addrman.Add(MakeAddr(strprintf("%d.1.1.1", 20 + i), NOW - 100), source));
    EXPECT_TRUE(addrman.GetAddr().empty()); // 4 x 23 / 100 = 0

    for (int i = 0; i < 20000; i++) {
        CAddress addr = MakeAddr(strprintf("%d.%d.%d.1", 1 + i / 250 % 200, i % 250, 1 + i / 50000), NOW - 100);
        addrman.Add(addr, CNetAddr(strprintf("%d.8.8.8", 1 + i % 200)));
    }
    ASSERT_GE(addrman.size(), 2500 * 100 / 23 + 1);
    std::vector<CAddress> vAddr = addrman.GetAddr();
    EXPECT_EQ(vAddr.size(), 2500u);
    std::set<CService> setSeen(vAddr.begin(), vAddr.end());
    EXPECT_EQ(setSeen.size(), vAddr.size());
    EXPECT_EQ(addrman.Check(), "");

    TestAddrMan small;
    for (int i = 0; i < 100; i++)
        ASSERT_TRUE(small.Add(MakeAddr(strprintf("%d.1.1.1", 20 + i), NOW - 100), source));
    EXPECT_EQ(small.GetAddr().size(), 23u);
}

TEST(AddrInfo, TerribleAndChance)
{
    struct Case {
        int64_t nSeenAgo; // seconds before NOW; negative: in the future
        int64_t nLastTryAgo; // -1: never tried
        int64_t nLastGoodAgo; // -1: never good
        int nTries;
        bool fTerrible;
    };
    const Case cases[] = {
        {0, -1, -1, 0, false},
        {0, 30, -1, 100, false},             // tried under a minute ago: never terrible
        {-40 * DAY, 30, -1, 100, false},
        {-601, -1, -1, 0, true},             // seen in the future
        {-600, -1, -1, 0, false},
        {30 * DAY + 1, -1, -1, 0, true},     // not seen for 30 days
        {30 * DAY, -1, -1, 0, false},
        {0, 61, -1, 3, true},                // never good, three tries
        {0, 61, -1, 2, false},
        {0, 61, 7 * DAY + 1, 10, true},      // ten failures since a week ago
        {0, 61, 7 * DAY + 1, 9, false},
        {0, 61, 7 * DAY, 10, false},
    };
    for (const Case& c : cases) {
        CAddrInfo info(MakeAddr("1.2.3.4", (uint32_t)(NOW - c.nSeenAgo)), CNetAddr("5.6.7.8"));
        info.nLastTryTime = c.nLastTryAgo < 0 ? 0 : NOW - c.nLastTryAgo;
        info.nLastGood = c.nLastGoodAgo < 0 ? 0 : NOW - c.nLastGoodAgo;
        info.nTries = c.nTries;
        EXPECT_EQ(info.IsTerrible(NOW), c.fTerrible)
            << c.nSeenAgo << " " << c.nLastTryAgo << " " << c.nLastGoodAgo << " " << c.nTries;
    }
    CAddrInfo zero(MakeAddr("1.2.3.4", 0), CNetAddr("5.6.7.8"));
    EXPECT_TRUE(zero.IsTerrible(NOW)); // never seen

    struct Chance {
        int64_t nSeenAgo;
        int64_t nLastTryAgo; // -1: never
        int nTries;
        double fChance;
    };
    const Chance chances[] = {
        {0, -1, 0, 1.0},
        {-500, -1, 0, 1.0}, // a future time counts as now
        {600, -1, 0, 0.5},
        {0, 599, 0, 0.01},  // tried within ten minutes
        {0, 600, 0, 1.0},
        {0, -1, 2, 0.66 * 0.66},
        {0, -1, 20, std::pow(0.66, 8)},
        {1800, 60, 1, 0.25 * 0.01 * 0.66},
    };
    for (const Chance& c : chances) {
        CAddrInfo info(MakeAddr("1.2.3.4", (uint32_t)(NOW - c.nSeenAgo)), CNetAddr("5.6.7.8"));
        info.nLastTryTime = c.nLastTryAgo < 0 ? 0 : NOW - c.nLastTryAgo;
        info.nTries = c.nTries;
        EXPECT_NEAR(info.GetChance(NOW), c.fChance, 1e-12) << c.nSeenAgo << " " << c.nLastTryAgo << " " << c.nTries;
    }
}

TEST(AddrInfo, BucketsFollowGroups)
{
    const std::vector<unsigned char> key(32, 7);
    const CNetAddr source("5.6.7.8");
    CAddrInfo a(MakeAddr("1.2.3.4", NOW), source), b(MakeAddr("1.2.200.200", NOW), source);
    // One source group reaches at most 32 new buckets, one address group at
    // most 4 tried buckets, whatever the key.
    std::set<int> setNew, setTried;
    for (int i = 0; i < 2000; i++) {
        CAddrInfo info(MakeAddr(strprintf("%d.%d.3.4", 1 + i % 200, i / 200), NOW), source);
        setNew.insert(info.GetNewBucket(key));
        CAddrInfo same(MakeAddr(strprintf("1.2.%d.%d", i / 250, i % 250), NOW), source);
        setTried.insert(same.GetTriedBucket(key));
    }
    EXPECT_LE(setNew.size(), (size_t)ADDRMAN_NEW_BUCKETS_PER_SOURCE_GROUP);
    EXPECT_GT(setNew.size(), 16u);
    EXPECT_EQ(setTried.size(), (size_t)ADDRMAN_TRIED_BUCKETS_PER_GROUP);
    // Same groups, same new bucket; the stored source is the default.
    EXPECT_EQ(a.GetNewBucket(key), b.GetNewBucket(key, CNetAddr("5.6.99.99")));
    // The key changes placement.
    int nDiffer = 0;
    for (int i = 0; i < 50; i++) {
        CAddrInfo info(MakeAddr(strprintf("%d.7.3.4", 1 + i), NOW), source);
        nDiffer += info.GetNewBucket(key) != info.GetNewBucket(std::vector<unsigned char>(32, 8));
    }
    EXPECT_GT(nDiffer, 25);
}

TEST_F(AddrManTest, RandomOperationsKeepInvariants)
{
    TestAddrMan addrman;
    std::mt19937 rng(12345);
    auto pick = [&](int n) { return (int)(rng() % (unsigned)n); };
    // Few groups, so buckets fill and evictions happen on both tables.
    auto randomAddr = [&]() {
        return strprintf("%d.%d.%d.%d:%d", 1 + pick(6), 1 + pick(3), pick(256), pick(256), 8333 + pick(2));
    };
    int nAdded = 0, nCalls[7] = {};
    for (int n = 0; n < 10000; n++) {
        const int64_t nNow = NOW + n * 10;
        SetMockTime(nNow);
        const int nOp = pick(100);
        if (nOp < 55) {
            CAddress addr(CService(randomAddr().c_str()), NODE_NETWORK);
            addr.nSeenTime = (uint32_t)(nNow - pick(40 * DAY) + pick(1200));
            if (pick(20) == 0)
                addr.nSeenTime = 0;
            const CNetAddr source(strprintf("%d.%d.1.1", 50 + pick(4), pick(2)).c_str());
            if (pick(5) == 0) {
                std::vector<CAddress> vAddr(1 + pick(5), addr);
                for (CAddress& a : vAddr)
                    a = CAddress(CService(randomAddr().c_str()), NODE_NETWORK);
                nAdded += addrman.Add(vAddr, source, pick(2) * 7200);
            } else {
                nAdded += addrman.Add(addr, source, pick(2) * 7200);
            }
            nCalls[0]++;
        } else if (nOp < 75) {
            addrman.Good(CService(randomAddr().c_str()), nNow);
            nCalls[1]++;
        } else if (nOp < 85) {
            addrman.Attempt(CService(randomAddr().c_str()), nNow);
            nCalls[2]++;
        } else if (nOp < 90) {
            addrman.Connected(CService(randomAddr().c_str()), nNow);
            nCalls[3]++;
        } else if (nOp < 97) {
            CAddress chosen = addrman.Select(pick(100));
            // Selected entries get tried and sometimes succeed, as the
            // outbound thread would do.
            if (chosen.IsValid()) {
                addrman.Attempt(chosen, nNow);
                if (pick(2))
                    addrman.Good(chosen, nNow);
            }
            nCalls[4]++;
        } else if (nOp < 99) {
            std::vector<CAddress> vAddr = addrman.GetAddr();
            EXPECT_EQ((int)vAddr.size(), std::min(2500, addrman.size() * 23 / 100));
            nCalls[5]++;
        } else {
            // Through the file form and back.
            CDataStream ss(SER_DISK, CLIENT_VERSION);
            addrman.Serialize(ss);
            TestAddrMan copy;
            copy.Unserialize(ss);
            ASSERT_EQ(copy.Check(), "") << "after " << n << " operations";
            ASSERT_EQ(copy.size(), addrman.size());
            ASSERT_EQ(copy.TriedCount(), addrman.TriedCount());
            nCalls[6]++;
        }
        if (n % 1000 == 999) {
            ASSERT_EQ(addrman.Check(), "") << "after " << n + 1 << " operations";
        }
    }
    EXPECT_EQ(addrman.Check(), "");
    // The run reached the interesting states.
    EXPECT_GT(nAdded, 1000);
    EXPECT_GT(addrman.TriedCount(), 100);
    for (int nCall : nCalls)
        EXPECT_GT(nCall, 0);
}

} // namespace
