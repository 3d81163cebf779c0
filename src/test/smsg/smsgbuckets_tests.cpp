// The bucket store: where messages land, the files, the rebuilt index and
// its hash, damaged and torn records, and the housekeeping pass.

#include "test/smsg/smsg_engine_fixture.h"

#include "smsgbuckets.h"
#include "smsgthreads.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

class SmsgBucketsTest : public SmsgEngineTest
{
protected:
    std::string FileOf(int64_t nBucket, bool fWalletLocked = false)
    {
        return ReadFileContent(SecMsgBucketPath(nBucket, fWalletLocked));
    }
    // Empties the index and builds it again from the files.
    void Rebuild()
    {
        {
            LOCK(cs_smsg);
            smsgBuckets.clear();
        }
        EXPECT_EQ(SecureMsgBuildBucketSet(), 0);
    }
    std::vector<SecMsgToken> Tokens(int64_t nBucket)
    {
        LOCK(cs_smsg);
        const auto it = smsgBuckets.find(nBucket);
        if (it == smsgBuckets.end())
            return {};
        return std::vector<SecMsgToken>(it->second.setTokens.begin(), it->second.setTokens.end());
    }
    std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }
};

const int64_t B = SMSG_TEST_BUCKET;

TEST_F(SmsgBucketsTest, BucketTimes)
{
    const struct {
        int64_t nTime;
        int64_t nBucket;
    } cases[] = {
        {B, B}, {B + 599, B}, {B + 600, B + 600}, {0, 0}, {-1, 0}, {-599, 0}, {-600, -600}, {-601, -600},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SecMsgBucketTime(c.nTime), c.nBucket) << c.nTime;
    EXPECT_EQ(SecMsgBucketPath(-600, false).filename().string(), "-600_01.dat");
    EXPECT_EQ(SecMsgBucketPath(B, true).filename().string(), std::to_string(B) + "_01_wl.dat");

    const struct {
        const char* pszName;
        bool fTime;
        int64_t nTime;
    } names[] = {
        {"1700000000_01.dat", true, 1700000000},
        {"-600_01_wl.dat", true, -600},
        {"0_x.dat", true, 0},
        {"17a0_01.dat", false, 0},
        {"_01.dat", false, 0},
        {"-_01.dat", false, 0},
        {"+600_01.dat", false, 0},
        {" 600_01.dat", false, 0},
        {"99999999999999999999_01.dat", false, 0},
        {"600.dat", false, 0},
    };
    for (const auto& n : names) {
        int64_t nTime = 0;
        EXPECT_EQ(SecMsgFileTime(n.pszName, nTime), n.fTime) << n.pszName;
        if (n.fTime)
            EXPECT_EQ(nTime, n.nTime) << n.pszName;
    }
}

TEST_F(SmsgBucketsTest, StoreAppendsToTheBucketOfItsTime)
{
    const std::vector<uint8_t> first = RawMessage(B + 10, 40, 1);
    const std::vector<uint8_t> second = RawMessage(B + 299, 20, 2);
    const std::vector<uint8_t> next = RawMessage(B - 1, 20, 3);
    EXPECT_EQ(StoreBytes(first), 0);
    EXPECT_EQ(StoreBytes(second), 0);
    EXPECT_EQ(StoreBytes(next), 0);

    EXPECT_EQ(FileOf(B), Bytes(first) + Bytes(second));
    EXPECT_EQ(FileOf(B - 600), Bytes(next));
    const std::vector<SecMsgToken> tokens = Tokens(B);
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(tokens[0].nTimestamp, B + 10);
    EXPECT_EQ(tokens[0].nOffset, 0);
    EXPECT_EQ(tokens[1].nOffset, (int64_t)first.size());
    EXPECT_EQ(memcmp(tokens[1].chSample, PayloadOf(second), 8), 0);

    // What a peer asks for is read back byte for byte.
    std::vector<uint8_t> vchRead;
    {
        LOCK(cs_smsg);
        EXPECT_EQ(SecureMsgRetrieve(tokens[1], vchRead), 0);
    }
    EXPECT_EQ(vchRead, second);
}

TEST_F(SmsgBucketsTest, TimeLimitsAndDuplicates)
{
    const struct {
        const char* pszName;
        int64_t nTime;
        int nExpected;
        const char* pszLine;
    } cases[] = {
        {"60 s ahead", NOW + 60, 0, ""},
        {"61 s ahead", NOW + 61, 1, "Message > now.\n"},
        {"exactly 48 h old", NOW - 172800, 0, ""},
        {"a second older", NOW - 172801, 1, "Message < SMSG_RETENTION.\n"},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> m = RawMessage(c.nTime, 16, 5);
        const size_t nBefore = FileOf(SecMsgBucketTime(c.nTime)).size();
        int rv = -1;
        const std::string strLog = LoggedBy([&] { rv = StoreBytes(m); });
        EXPECT_EQ(rv, c.nExpected) << c.pszName;
        EXPECT_NE(strLog.find(c.pszLine), std::string::npos) << c.pszName << ": " << strLog;
        EXPECT_EQ(FileOf(SecMsgBucketTime(c.nTime)).size() - nBefore, c.nExpected == 0 ? m.size() : 0u)
            << c.pszName;
    }

    // The same message is held once.
    const int64_t nBucket = B - 600;
    const std::vector<uint8_t> m = RawMessage(nBucket + 1, 30, 6);
    EXPECT_EQ(StoreBytes(m), 0);
    const std::pair<size_t, uint32_t> summary = BucketSummary(nBucket);
    std::string strLog;
    strLog = LoggedBy([&] { EXPECT_EQ(StoreBytes(m), 1); });
    EXPECT_NE(strLog.find("Already have message.\n"), std::string::npos) << strLog;
    EXPECT_EQ(FileOf(nBucket), Bytes(m));

    // Others with its time and first 8 payload bytes (its token, which the
    // sender chooses) are kept beside it, up to four messages a token, and
    // change neither the count nor the hash peers compare.
    std::string strFile = Bytes(m);
    for (uint8_t n = 1; n <= 4; n++) {
        std::vector<uint8_t> other = m;
        other.back() ^= n;
        EXPECT_EQ(StoreBytes(other), n < 4 ? 0 : 1) << (int)n;
        if (n < 4)
            strFile += Bytes(other);
    }
    EXPECT_EQ(FileOf(nBucket), strFile);
    EXPECT_EQ(BucketSummary(nBucket), summary);
    {
        LOCK(cs_smsg);
        EXPECT_EQ(smsgBuckets[nBucket].CountOf(SecMsgToken(nBucket + 1, PayloadOf(m), 30, 0)), 4u);
    }

    // A short payload has an all-zero sample, so two such at one time share
    // a token.
    const std::vector<uint8_t> shortA = RawMessage(nBucket + 2, 5, 7);
    const std::vector<uint8_t> shortB = RawMessage(nBucket + 2, 7, 8);
    EXPECT_EQ(StoreBytes(shortA), 0);
    EXPECT_EQ(StoreBytes(shortB), 0);
    EXPECT_EQ(StoreBytes(shortB), 1);
    const std::vector<SecMsgToken> tokens = Tokens(nBucket);
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(std::string((const char*)tokens[1].chSample, 8), std::string(8, '\0'));
}

TEST_F(SmsgBucketsTest, RebuildGivesTheSameIndexAndAnIndependentHash)
{
    // Stored out of order across two buckets, with short payloads between
    // others and a second message under one token.
    std::vector<std::vector<uint8_t> > raw;
    for (int i = 0; i < 6; i++)
        raw.push_back(RawMessage(B + 300 - 37 * i, 12 + 9 * i, 20 + i));
    raw.push_back(RawMessage(B + 100, 5, 40));
    raw.push_back(RawMessage(B + 101, 0, 42));
    raw.push_back(RawMessage(B - 600 + 3, 64, 41));
    raw.push_back(raw[2]);
    raw.back().back() ^= 1;
    const std::vector<std::vector<uint8_t> > messages = WithProofsOfWork(raw);
    for (const auto& m : messages)
        EXPECT_EQ(StoreBytes(m, false), 0);
    {
        LOCK(cs_smsg);
        for (auto& entry : smsgBuckets)
            entry.second.hashBucket();
    }
    const std::pair<size_t, uint32_t> before = BucketSummary(B);
    ASSERT_EQ(before.first, 8u);

    // The same tokens, others and hash after the rebuild, the short payloads
    // included: passed over, they were received and appended again after
    // every restart.
    Rebuild();
    EXPECT_EQ(BucketSummary(B), before);
    EXPECT_EQ(BucketSummary(B - 600).first, 1u);
    {
        LOCK(cs_smsg);
        EXPECT_EQ(smsgBuckets[B].setOthers.size(), 1u);
        EXPECT_EQ(smsgBuckets[B].CountOf(SecMsgToken(SecMsgHeaderTime(raw[2].data()), PayloadOf(raw[2]), 8, 0)), 2u);
    }
    for (const auto& m : messages)
        EXPECT_EQ(StoreBytes(m), 1);

    for (int64_t nBucket : {B, B - 600}) {
        const ToolRun run = RunSmsgCheck({"bucket", SecMsgBucketPath(nBucket, false).string()});
        ASSERT_EQ(run.status, 0) << run.Text();
        EXPECT_EQ(run.First("TOKENS "), std::to_string(BucketSummary(nBucket).first)) << nBucket;
        EXPECT_EQ(run.First("HASH "), std::to_string(BucketSummary(nBucket).second)) << nBucket;
    }

    // The empty bucket's hash is XXH32 of nothing, seed 1.
    ASSERT_TRUE(WriteFileContent(SecMsgBucketPath(B + 600, false), ""));
    Rebuild();
    EXPECT_EQ(BucketSummary(B + 600), std::make_pair((size_t)0, (uint32_t)187479954));
    const ToolRun run = RunSmsgCheck({"bucket", SecMsgBucketPath(B + 600, false).string()});
    EXPECT_EQ(run.First("HASH "), "187479954") << run.Text();

    // The hash does not depend on the order the messages came in.
    {
        LOCK(cs_smsg);
        smsgBuckets.clear();
    }
    fs::remove_all(SecMsgStoreDir());
    for (auto it = messages.rbegin(); it != messages.rend(); ++it)
        EXPECT_EQ(StoreBytes(*it), 0);
    EXPECT_EQ(BucketSummary(B).second, before.second);
}

TEST_F(SmsgBucketsTest, RebuildKeepsWhatItCannotNameAndDropsWhatExpired)
{
    const std::vector<uint8_t> m = WithProofOfWork(RawMessage(B + 5, 20, 1));
    ASSERT_EQ(StoreBytes(m), 0);
    const int64_t nOld = SecMsgBucketTime(NOW - 172800 - 600);
    fs::create_directories(SecMsgStoreDir());
    ASSERT_TRUE(WriteFileContent(SecMsgBucketPath(nOld, false), Bytes(RawMessage(nOld, 20, 2))));
    ASSERT_TRUE(WriteFileContent(SecMsgBucketPath(nOld, true), Bytes(RawMessage(nOld, 20, 3))));
    ASSERT_TRUE(WriteFileContent(SecMsgBucketPath(B, true), Bytes(RawMessage(B + 9, 20, 4))));
    const fs::path pathOdd = SecMsgStoreDir() / "backup_01.dat";
    ASSERT_TRUE(WriteFileContent(pathOdd, Bytes(m)));
    ASSERT_TRUE(WriteFileContent(SecMsgStoreDir() / "notes.txt", "x"));

    std::string strLog;
    strLog = LoggedBy([&] { Rebuild(); });
    EXPECT_NE(strLog.find("Skipping file backup_01.dat, its name does not start with a bucket time.\n"),
              std::string::npos)
        << strLog;
    EXPECT_NE(strLog.find("Dropping file " + std::to_string(nOld) + "_01.dat, expired.\n"), std::string::npos);
    EXPECT_NE(strLog.find("Processed 5 files, loaded 1 buckets containing 1 messages.\n"), std::string::npos)
        << strLog;
    EXPECT_TRUE(fs::exists(pathOdd));
    EXPECT_FALSE(fs::exists(SecMsgBucketPath(nOld, false)));
    EXPECT_FALSE(fs::exists(SecMsgBucketPath(nOld, true)));
    // The wallet-locked file is kept and not indexed.
    EXPECT_TRUE(fs::exists(SecMsgBucketPath(B, true)));
    EXPECT_EQ(BucketSummary(B).first, 1u);
}

TEST_F(SmsgBucketsTest, DamageIsPassedOverAndWhatFollowsItIsIndexed)
{
    // Whole records around one whose size field claims 0xFFFFFFF0 bytes, one
    // with a flipped payload bit, one whose size field shrank, and a torn
    // record at the end.
    const std::vector<std::vector<uint8_t> > m = WithProofsOfWork({
        RawMessage(B + 1, 20, 1), RawMessage(B + 2, 20, 2), RawMessage(B + 3, 20, 3), RawMessage(B + 4, 40, 4),
        RawMessage(B + 5, 30, 5), RawMessage(B + 6, 20, 6), RawMessage(B + 7, 20, 7), RawMessage(B + 8, 20, 8)});
    std::vector<uint8_t> hugeSize = m[2], flipped = m[3], shrunk = m[5];
    SecMsgWriteLE32(hugeSize.data() + SECMSG_OFS_PAYLOAD_SIZE, 0xFFFFFFF0u);
    flipped[SECMSG_HEADER_BYTES + 17] ^= 0x08;
    SecMsgWriteLE32(shrunk.data() + SECMSG_OFS_PAYLOAD_SIZE, 12);
    const std::string strTorn = Bytes(m[7]).substr(0, 70);
    const std::string strWhole = Bytes(m[0]) + Bytes(m[1]) + Bytes(hugeSize) + Bytes(flipped) + Bytes(m[4]) +
                                 Bytes(shrunk) + Bytes(m[6]);
    fs::create_directories(SecMsgStoreDir());
    ASSERT_TRUE(WriteFileContent(SecMsgBucketPath(B, false), strWhole + strTorn));

    std::string strLog;
    strLog = LoggedBy([&] { Rebuild(); });
    EXPECT_NE(strLog.find("ERROR: SecureMsgBuildBucketSet(): " + std::to_string(B) +
                          "_01.dat holds no valid record at byte " + std::to_string(2 * m[0].size())),
              std::string::npos)
        << strLog;
    std::vector<int64_t> vIndexed;
    for (const SecMsgToken& token : Tokens(B))
        vIndexed.push_back(token.nTimestamp);
    EXPECT_EQ(vIndexed, (std::vector<int64_t>{B + 1, B + 2, B + 5, B + 7}));
    // The torn tail is cut off; the damage before the last whole record stays.
    EXPECT_EQ(FileOf(B), strWhole);
    const ToolRun run = RunSmsgCheck({"bucket", SecMsgBucketPath(B, false).string()});
    ASSERT_EQ(run.status, 0) << run.Text();
    EXPECT_EQ(run.First("TOKENS "), "4") << run.Text();
    EXPECT_EQ(run.First("HASH "), std::to_string(BucketSummary(B).second)) << run.Text();
    EXPECT_EQ(run.First("END "), std::to_string(strWhole.size())) << run.Text();

    // What lies behind the damage is held, so it is not appended again when
    // a peer offers it; what the damage hid is stored anew, behind the rest.
    EXPECT_EQ(StoreBytes(m[4]), 1);
    EXPECT_EQ(StoreBytes(m[6]), 1);
    for (int i : {2, 3, 5})
        EXPECT_EQ(StoreBytes(m[i]), 0) << i;
    EXPECT_EQ(FileOf(B), strWhole + Bytes(m[2]) + Bytes(m[3]) + Bytes(m[5]));
    Rebuild();
    EXPECT_EQ(Tokens(B).size(), 7u);

    // Asked for the damaged record itself, nothing is sized from its field.
    SecMsgToken token = Tokens(B)[1];
    token.nOffset = (int64_t)(2 * m[0].size());
    std::vector<uint8_t> vchRead;
    {
        LOCK(cs_smsg);
        EXPECT_EQ(SecureMsgRetrieve(token, vchRead), 2);
        EXPECT_TRUE(vchRead.empty());
    }
    // Past the end of the file.
    token.nOffset = 100000;
    strLog = LoggedBy([&] {
        LOCK(cs_smsg);
        EXPECT_EQ(SecureMsgRetrieve(token, vchRead), 2);
    });
    EXPECT_NE(strLog.find("fread header failed: "), std::string::npos) << strLog;
    // A file that cannot be opened says nothing of the record.
    const fs::path path = SecMsgBucketPath(B, false), pathAway = path.string() + ".away";
    fs::rename(path, pathAway);
    {
        LOCK(cs_smsg);
        EXPECT_EQ(SecureMsgRetrieve(Tokens(B)[1], vchRead), 1);
    }
    fs::rename(pathAway, path);
}

// Writes half of what it is given, then reports the short write.
size_t HalfWrite(const void* ptr, size_t size, size_t count, FILE* fp)
{
    const size_t nHalf = count / 2;
    fwrite(ptr, size, nHalf, fp);
    errno = ENOSPC;
    return nHalf;
}

TEST_F(SmsgBucketsTest, AShortWriteLeavesTheFileAtItsLastWholeRecord)
{
    const std::vector<std::vector<uint8_t> > m =
        WithProofsOfWork({RawMessage(B + 1, 40, 1), RawMessage(B + 2, 40, 2), RawMessage(B + 3, 40, 3)});
    const std::vector<uint8_t>& a = m[0];
    const std::vector<uint8_t>& torn = m[1];
    const std::vector<uint8_t>& c = m[2];
    ASSERT_EQ(StoreBytes(a), 0);

    pSecMsgFileWrite = HalfWrite;
    std::string strLog;
    strLog = LoggedBy([&] {
        EXPECT_EQ(StoreBytes(torn), 1);
        EXPECT_EQ(SecureMsgStoreUnscanned(torn.data(), PayloadOf(torn), PayloadSizeOf(torn)), 1);
    });
    pSecMsgFileWrite = fwrite;
    EXPECT_NE(strLog.find("ERROR: fwrite failed: No space left on device.\n"), std::string::npos) << strLog;
    EXPECT_EQ(FileOf(B), Bytes(a));
    EXPECT_EQ(FileOf(B, true), "");
    EXPECT_EQ(BucketSummary(B).first, 1u);

    // The next record follows the last whole one, and the torn message can
    // be stored once the writes work again.
    ASSERT_EQ(StoreBytes(c), 0);
    ASSERT_EQ(StoreBytes(torn), 0);
    EXPECT_EQ(FileOf(B), Bytes(a) + Bytes(c) + Bytes(torn));
    Rebuild();
    EXPECT_EQ(BucketSummary(B).first, 3u);
}

TEST_F(SmsgBucketsTest, AFileEndingInsideARecordIsCutBackAtTheRebuild)
{
    const std::vector<std::vector<uint8_t> > m =
        WithProofsOfWork({RawMessage(B + 1, 40, 1), RawMessage(B + 2, 40, 2), RawMessage(B + 3, 40, 3)});
    const std::vector<uint8_t>& a = m[0];
    const std::vector<uint8_t>& torn = m[1];
    const std::vector<uint8_t>& c = m[2];
    // As a crash during a write leaves it: the payload's sample whole, the
    // rest missing; then only part of a header.
    fs::create_directories(SecMsgStoreDir());
    for (size_t nKept : {torn.size() - 20, (size_t)50}) {
        ASSERT_TRUE(WriteFileContent(SecMsgBucketPath(B, false),
                                     Bytes(a) + Bytes(torn).substr(0, nKept)));
        Rebuild();
        EXPECT_EQ(FileOf(B), Bytes(a)) << nKept;
        EXPECT_EQ(BucketSummary(B).first, 1u) << nKept;
        // What comes next is read back whole, and so is everything after it.
        ASSERT_EQ(StoreBytes(c), 0);
        ASSERT_EQ(StoreBytes(torn), 0);
        Rebuild();
        EXPECT_EQ(FileOf(B), Bytes(a) + Bytes(c) + Bytes(torn)) << nKept;
        EXPECT_EQ(BucketSummary(B).first, 3u) << nKept;
    }
}

TEST_F(SmsgBucketsTest, HousekeepingDropsOldBucketsAndTimesLocksOut)
{
    FakePeer peer(7);
    FakePeer other(8);
    network.vPeers = {&peer, &other};

    // Buckets exactly 48 h old and a second older, both with both files.
    const int64_t nKept = SecMsgBucketTime(NOW - 172800 + 599);
    ASSERT_EQ(nKept + 172800 - NOW, 300);
    ASSERT_EQ(StoreBytes(RawMessage(nKept, 16, 1)), 0);
    fs::create_directories(SecMsgStoreDir());
    ASSERT_TRUE(WriteFileContent(SecMsgBucketPath(nKept, true), "x"));
    const int64_t nLocked = B;
    ASSERT_EQ(StoreBytes(RawMessage(nLocked, 16, 2)), 0);
    {
        LOCK(cs_smsg);
        smsgBuckets[nLocked].nLockCount = SECMSG_LOCK_PASSES;
        smsgBuckets[nLocked].nLockPeerId = 7;
    }

    // The kept bucket is exactly 48 h old when the clock reaches nKept + 172800.
    SetMockTime(nKept + 172800);
    SecureMsgHousekeeping();
    EXPECT_TRUE(HasBucket(nKept));
    SecureMsgHousekeeping();
    EXPECT_TRUE(peer.vSent.empty());

    SetMockTime(nKept + 172801);
    SecureMsgHousekeeping();
    EXPECT_FALSE(HasBucket(nKept));
    EXPECT_FALSE(fs::exists(SecMsgBucketPath(nKept, false)));
    EXPECT_FALSE(fs::exists(SecMsgBucketPath(nKept, true)));

    // The third pass ended the lock: the peer is ignored for 90 s and told.
    {
        LOCK(cs_smsg);
        EXPECT_EQ(smsgBuckets[nLocked].nLockCount, 0u);
        EXPECT_EQ(smsgBuckets[nLocked].nLockPeerId, 0);
    }
    ASSERT_EQ(peer.Commands(), std::vector<std::string>{"smsgIgnore"});
    ASSERT_EQ(peer.vSent[0].vchData.size(), 8u);
    EXPECT_EQ(ReadLE64(peer.vSent[0].vchData.data()), nKept + 172801 + 90);
    EXPECT_TRUE(other.vSent.empty());

    // Until then it gets no inventory from this node; afterwards it does.
    {
        const auto pstate = SecMsgGetPeerState(7);
        LOCK(pstate->cs_smsgPeer);
        pstate->nTimeLastPass = 1;
        pstate->fPeerEnabled = true;
    }
    peer.vSent.clear();
    SetMockTime(nKept + 172801 + 89);
    SecureMsgSendData(peer, false);
    EXPECT_TRUE(peer.vSent.empty());
    SetMockTime(nKept + 172801 + 90);
    SecureMsgSendData(peer, false);
    EXPECT_EQ(peer.Commands(), std::vector<std::string>{"smsgInv"});
}

} // namespace
