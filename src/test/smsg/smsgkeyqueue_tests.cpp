// The queue of keys from blocks on their way to the key table: found while
// they wait, written in bounded batches, bounded itself, and written by its
// thread once a batch's worth waits or the oldest key has waited.

#include "test/smsg/smsg_engine_fixture.h"
#include "test/lib/testutil.h"

#include "smsgkeyqueue.h"
#include "smsgkeys.h"
#include "smsgthreads.h"

#include <boost/filesystem/operations.hpp>
#include <boost/thread/thread.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace {

// 33 bytes of the compressed form, numbered n; no point on the curve, which
// neither the queue nor the table asks for.
CPubKey NumberedKey(uint32_t n)
{
    std::vector<unsigned char> vch(33, 0x5a);
    vch[0] = 2;
    for (int i = 0; i < 4; i++)
        vch[1 + i] = (unsigned char)(n >> (8 * i));
    return CPubKey(vch);
}

std::vector<CPubKey> NumberedKeys(uint32_t nFirst, size_t nCount)
{
    std::vector<CPubKey> vKeys;
    for (size_t i = 0; i < nCount; i++)
        vKeys.push_back(NumberedKey(nFirst + (uint32_t)i));
    return vKeys;
}

bool Found(const CPubKey& pub)
{
    CPubKey found;
    return SecureMsgGetStoredKey(pub.GetID(), found) == 0 && found == pub;
}

size_t CountWritten(const std::vector<CPubKey>& vKeys)
{
    return (size_t)std::count_if(vKeys.begin(), vKeys.end(), KeyWritten);
}

} // namespace

TEST_F(SmsgTest, WaitingKeysAreFoundAndWrittenInBoundedBatches)
{
    const std::vector<CPubKey> vKeys = NumberedKeys(0, SECMSG_KEY_BATCH_MAX + 3);
    ASSERT_TRUE(SecureMsgQueueKeys(vKeys, 1, 1));
    // No database yet: the look-ups answer from the queue.
    EXPECT_FALSE(boost::filesystem::exists(DataDir() / "smsgDB"));
    EXPECT_TRUE(Found(vKeys.front()));
    EXPECT_TRUE(Found(vKeys.back()));
    CPubKey none;
    EXPECT_EQ(SecureMsgGetStoredKey(NumberedKey(1u << 30).GetID(), none), 1);

    EXPECT_TRUE(SecureMsgWriteQueuedKeys());
    EXPECT_EQ(CountWritten(vKeys), SECMSG_KEY_BATCH_MAX);
    EXPECT_EQ(SecureMsgQueuedKeyCount(), 3u);
    EXPECT_EQ((size_t)std::count_if(vKeys.begin(), vKeys.end(), Found), vKeys.size());

    EXPECT_TRUE(SecureMsgWriteQueuedKeys());
    EXPECT_EQ(SecureMsgQueuedKeyCount(), 0u);
    EXPECT_EQ(CountWritten(vKeys), vKeys.size());
    EXPECT_FALSE(SecureMsgWriteQueuedKeys()); // none waits
}

TEST_F(SmsgTest, AWriteCountsTheBlocksSinceTheLastAndKeepsWhatTheTableHolds)
{
    const CPubKey stored = NumberedKey(1), fresh = NumberedKey(2);
    ASSERT_EQ(SecureMsgInsertAddress(stored.GetID(), stored), 0);
    ASSERT_TRUE(SecureMsgQueueKeys({stored, fresh}, 2, 2));
    ASSERT_TRUE(SecureMsgQueueKeys({fresh}, 3, 2)); // a later block spends from it again
    const std::string strLog = LoggedWithDebug([] { EXPECT_TRUE(SecureMsgWriteQueuedKeys()); });
    EXPECT_NE(strLog.find("Found 5 transactions, 4 elements, 1 new public keys, 2 duplicates.\n"), std::string::npos)
        << strLog;
    EXPECT_TRUE(KeyWritten(stored));
    EXPECT_TRUE(KeyWritten(fresh));
}

TEST_F(SmsgTest, TheQueueIsBoundedAndTakesNothingWhileMessagingIsOff)
{
    ASSERT_TRUE(SecureMsgQueueKeys(NumberedKeys(0, SECMSG_KEYS_QUEUED_MAX - 1), 1, 1));
    const std::string strLog = LoggedBy(
        [] { EXPECT_FALSE(SecureMsgQueueKeys(NumberedKeys(SECMSG_KEYS_QUEUED_MAX, 3), 1, 3)); });
    EXPECT_EQ(SecureMsgQueuedKeyCount(), SECMSG_KEYS_QUEUED_MAX);
    EXPECT_NE(strLog.find("Public key queue full, 2 keys of a block dropped; smsgscanchain finds them.\n"),
              std::string::npos)
        << strLog;

    // A block scanned while messaging stops, after its last write.
    EXPECT_TRUE(SecureMsgWriteQueuedKeys());
    const size_t nWaiting = SecureMsgQueuedKeyCount();
    fSecMsgEnabled = false;
    EXPECT_FALSE(SecureMsgQueueKeys({NumberedKey(1u << 30)}, 1, 1));
    fSecMsgEnabled = true;
    EXPECT_EQ(SecureMsgQueuedKeyCount(), nWaiting);
}

// The writer thread for its life, each key waiting an hour unless told
// otherwise.
class RunningWriter
{
public:
    RunningWriter() : nSavedWait(SetSecMsgKeyWait(std::chrono::hours(1))), thread(&ThreadSecureMsgKeys) {}
    ~RunningWriter()
    {
        thread.interrupt();
        thread.join();
        SetSecMsgKeyWait(nSavedWait);
    }

private:
    const std::chrono::milliseconds nSavedWait;
    boost::thread thread;
};

TEST_F(SmsgTest, TheWriterTakesABatchAtOnceAndAFewKeysOnceTheyHaveWaited)
{
    RunningWriter writer;

    // Long before the hour is out.
    const std::vector<CPubKey> vBatch = NumberedKeys(0, SECMSG_KEY_BATCH_MAX);
    ASSERT_TRUE(SecureMsgQueueKeys(vBatch, 1, 1));
    EXPECT_TRUE(WaitUntil([] { return SecureMsgQueuedKeyCount() == 0; }));
    EXPECT_EQ(CountWritten(vBatch), vBatch.size());

    SetSecMsgKeyWait(std::chrono::milliseconds(20));
    const std::vector<CPubKey> vFew = NumberedKeys(SECMSG_KEY_BATCH_MAX, 2);
    ASSERT_TRUE(SecureMsgQueueKeys(vFew, 1, 1));
    EXPECT_TRUE(WaitUntil([&] { return CountWritten(vFew) == vFew.size(); }));
}
