// The proof-of-work pass over the send queue, and the engine's start, stop,
// disable and enable with their threads.

#include "test/smsg/smsg_engine_fixture.h"

#include "smsgbuckets.h"
#include "smsgdb.h"
#include "smsgkeyqueue.h"
#include "smsgsend.h"
#include "smsgthreads.h"

#include <boost/filesystem/operations.hpp>
#include <boost/signals2/connection.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

const int64_t B = SMSG_TEST_BUCKET;

// The records of a bucket file, as byte strings.
std::vector<std::vector<uint8_t> > FileRecords(int64_t nBucket)
{
    const std::string strFile = ReadFileContent(SecMsgBucketPath(nBucket, false));
    std::vector<std::vector<uint8_t> > records;
    size_t nPos = 0;
    while (nPos + SECMSG_HEADER_BYTES <= strFile.size()) {
        const uint32_t nPayload = SecMsgHeaderPayloadSize((const uint8_t*)strFile.data() + nPos);
        records.emplace_back(strFile.begin() + nPos, strFile.begin() + nPos + SECMSG_HEADER_BYTES + nPayload);
        nPos += SECMSG_HEADER_BYTES + nPayload;
    }
    return records;
}

class SmsgPowPassTest : public SmsgEngineTest
{
protected:
    void SetUp() override
    {
        SmsgEngineTest::SetUp();
        strFrom = NewOwned(nullptr, true, "me");
        strTo = NewOwned();
        LOCK(cs_smsg);
        smsgAddresses.push_back(SecMsgKeyEntry(strTo, true, true));
    }
    void Send(const std::string& strText)
    {
        std::string strError;
        ASSERT_EQ(SecureMsgSend(strFrom, strTo, strText, strError), 0) << strError;
    }

    std::string strFrom, strTo;
};

TEST_F(SmsgPowPassTest, AQueuedMessageIsStoredWithItsProofOfWorkThenTakenOff)
{
    std::vector<SecMsgStored> vInbox;
    boost::signals2::scoped_connection conn =
        NotifySecMsgInboxChanged.connect([&](SecMsgStored& stored) { vInbox.push_back(stored); });
    Send("first");
    Send("second");
    const std::vector<Filed> queued = Folder("qm");
    ASSERT_EQ(queued.size(), 2u);

    SecureMsgPowPass();
    EXPECT_TRUE(Folder("qm").empty());
    const std::vector<std::vector<uint8_t> > stored = FileRecords(B);
    ASSERT_EQ(stored.size(), 2u);
    for (const std::vector<uint8_t>& m : stored) {
        EXPECT_EQ(SecureMsgValidate(m.data(), PayloadOf(m), PayloadSizeOf(m)), 0);
        // Only the tag and the nonce differ from what was queued.
        bool fFound = false;
        for (const Filed& r : queued) {
            std::vector<uint8_t> q = r.stored.vchMessage;
            memcpy(q.data(), m.data(), 4);
            memcpy(q.data() + SECMSG_OFS_NONCE, m.data() + SECMSG_OFS_NONCE, 4);
            fFound = fFound || q == m;
        }
        EXPECT_TRUE(fFound);
    }
    EXPECT_EQ(BucketSummary(B).first, 2u);
    // To an own address: filed, and the inbox told.
    EXPECT_EQ(Folder("im").size(), 2u);
    EXPECT_EQ(vInbox.size(), 2u);
}

TEST_F(SmsgPowPassTest, ACrashBetweenStoreAndEraseLosesNothing)
{
    Send("survives");
    const std::vector<Filed> queued = Folder("qm");
    ASSERT_EQ(queued.size(), 1u);
    // As the pass left it when killed after the store: the message in its
    // bucket file, its queue record still there, nothing filed.
    std::vector<uint8_t> m = queued[0].stored.vchMessage;
    ASSERT_EQ(SecureMsgSetHash(m.data(), PayloadOf(m), PayloadSizeOf(m)), 0);
    ASSERT_EQ(StoreBytes(m), 0);
    {
        LOCK(cs_smsg);
        smsgBuckets.clear();
    }

    // The restart: the index from the files, then the queue.
    SecureMsgBuildBucketSet();
    SecureMsgPowPass();
    EXPECT_TRUE(Folder("qm").empty());
    EXPECT_EQ(FileRecords(B), std::vector<std::vector<uint8_t> >{m});
    EXPECT_EQ(Folder("im").size(), 1u);
}

TEST_F(SmsgPowPassTest, WhatCannotBeSentIsDroppedAndWhatIsStoppedStays)
{
    SetMockTime(NOW - 172801);
    Send("too late");
    SetMockTime(NOW);
    const std::string strLog = LoggedBy([] { SecureMsgPowPass(); });
    EXPECT_NE(strLog.find("ERROR: SecMsgPow: message of " + std::to_string(NOW - 172801) +
                          " waited in the queue past the 172800 s peers keep messages, message removed.\n"),
              std::string::npos)
        << strLog;
    EXPECT_TRUE(Folder("qm").empty());
    EXPECT_FALSE(fs::exists(SecMsgStoreDir()));

    // Switched off, the search stops and the message stays queued.
    Send("later");
    fSecMsgEnabled = false;
    SecureMsgPowPass();
    EXPECT_EQ(Folder("qm").size(), 1u);
    EXPECT_FALSE(fs::exists(SecMsgStoreDir()));
}

// ---------------------------------------------------------------------------
// Start, stop, disable, enable
// ---------------------------------------------------------------------------

// The names of this process's threads.
std::set<std::string> ThreadNames()
{
    std::set<std::string> names;
    boost::system::error_code ec;
    for (fs::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) {
        std::ifstream comm((it->path() / "comm").string());
        std::string strName;
        if (std::getline(comm, strName))
            names.insert(strName);
    }
    return names;
}

// The names of this process's threads once fDone holds for them, or at a
// deadline far beyond what a loaded machine needs.
std::set<std::string> ThreadNamesOnce(const std::function<bool(const std::set<std::string>&)>& fDone)
{
    const int64_t nDeadline = GetTimeMillis() + 20000;
    std::set<std::string> names = ThreadNames();
    while (!fDone(names) && GetTimeMillis() < nDeadline) {
        MilliSleep(5);
        names = ThreadNames();
    }
    return names;
}

class SmsgLifecycleTest : public SmsgEngineTest
{
protected:
    void SetUp() override
    {
        SmsgEngineTest::SetUp();
        fSecMsgEnabled = false;
        strOwn = NewOwned(nullptr, true, "mine");
    }
    void TearDown() override
    {
        SecureMsgShutdown();
        SmsgEngineTest::TearDown();
    }
    std::string Ini() { return ReadFileContent(DataDir() / "smsg.ini"); }

    std::string strOwn;
};

TEST_F(SmsgLifecycleTest, StartRunsItsThreadsAndShutdownJoinsThem)
{
    std::string strLog = LoggedBy([] { EXPECT_FALSE(SecureMsgStart(true, false)); });
    EXPECT_NE(strLog.find("Secure messaging not started.\n"), std::string::npos) << strLog;
    EXPECT_FALSE(fSecMsgEnabled);
    EXPECT_EQ(threadGroupSmsg.size(), 0u);
    EXPECT_FALSE(SecureMsgShutdown());

    ASSERT_EQ(StoreBytes(WithProofOfWork(RawMessage(B + 1, 20, 1))), 0);
    {
        LOCK(cs_smsg);
        smsgBuckets.clear();
    }
    strLog = LoggedBy([] { EXPECT_TRUE(SecureMsgStart(false, false)); });
    EXPECT_TRUE(fSecMsgEnabled);
    EXPECT_NE(strLog.find("Failed to read smsg.ini\n"), std::string::npos) << strLog;
    EXPECT_NE(strLog.find("No address keys loaded.\n"), std::string::npos) << strLog;
    EXPECT_EQ(BucketSummary(B).first, 1u);
    EXPECT_EQ(threadGroupSmsg.size(), 3u);
    // Each names itself as it starts.
    const char* const apszNames[] = {"tavrin-smsg", "tavrin-smsg-pow", "tavrin-smsg-key"};
    const auto fAllNamed = [&](const std::set<std::string>& names) {
        return std::all_of(std::begin(apszNames), std::end(apszNames),
                           [&](const char* pszName) { return names.count(pszName) > 0; });
    };
    const std::set<std::string> names = ThreadNamesOnce(fAllNamed);
    for (const char* pszName : apszNames)
        EXPECT_TRUE(names.count(pszName)) << pszName;

    // A key of a block still waiting for its write is written on the way out.
    const std::chrono::milliseconds nSavedWait = SetSecMsgKeyWait(std::chrono::hours(1));
    const CPubKey waiting = FreshKey();
    ASSERT_TRUE(SecureMsgQueueKeys({waiting}, 1, 1));
    EXPECT_TRUE(SecureMsgShutdown());
    SetSecMsgKeyWait(nSavedWait);
    EXPECT_FALSE(fSecMsgEnabled);
    EXPECT_EQ(threadGroupSmsg.size(), 0u);
    // The join returns once the kernel has cleared the thread's id, a moment
    // before the thread leaves /proc: a joined thread may still be listed.
    const std::set<std::string> after = ThreadNamesOnce([&](const std::set<std::string>& names) {
        return std::none_of(std::begin(apszNames), std::end(apszNames),
                            [&](const char* pszName) { return names.count(pszName) > 0; });
    });
    for (const char* pszName : apszNames)
        EXPECT_FALSE(after.count(pszName)) << pszName;
    EXPECT_EQ(SecureMsgQueuedKeyCount(), 0u);
    EXPECT_EQ(Ini(), "[Options]\nnewAddressRecv=true\nnewAddressAnon=true\nscanIncoming=true\n\n[Keys]\nkey=" +
                         strOwn + "|1|1\n");
    {
        LOCK(cs_smsgDB);
        EXPECT_EQ(smsgDB, nullptr);
    }
    EXPECT_TRUE(KeyWritten(waiting));
}

TEST_F(SmsgLifecycleTest, DisableTellsPeersAndEnableReadsEverythingAgain)
{
    FakePeer messaging(1), plain(2);
    network.vPeers = {&messaging, &plain};
    SetEnabled(1);

    ASSERT_TRUE(SecureMsgStart(false, false));
    EXPECT_FALSE(LoggedBy([] { EXPECT_FALSE(SecureMsgEnable()); })
                     .find("SecureMsgEnable: secure messaging is already enabled.\n") == std::string::npos);
    // A change made while running reaches smsg.ini when disabling.
    {
        LOCK(cs_smsg);
        smsgAddresses.push_back(SecMsgKeyEntry(strOwn + "x", false, true));
    }
    ASSERT_EQ(StoreBytes(WithProofOfWork(RawMessage(B + 1, 20, 1))), 0);
    const std::chrono::milliseconds nSavedWait = SetSecMsgKeyWait(std::chrono::hours(1));
    const CPubKey waiting = FreshKey();
    ASSERT_TRUE(SecureMsgQueueKeys({waiting}, 1, 1));

    EXPECT_TRUE(SecureMsgDisable());
    SetSecMsgKeyWait(nSavedWait);
    EXPECT_FALSE(fSecMsgEnabled);
    EXPECT_EQ(threadGroupSmsg.size(), 0u);
    EXPECT_TRUE(KeyWritten(waiting));
    EXPECT_NE(Ini().find("key=" + strOwn + "x|0|1\n"), std::string::npos) << Ini();
    EXPECT_EQ(messaging.Commands(), std::vector<std::string>{"smsgDisabled"});
    EXPECT_TRUE(plain.vSent.empty());
    {
        LOCK(cs_smsg);
        EXPECT_TRUE(smsgBuckets.empty());
        EXPECT_TRUE(smsgAddresses.empty());
    }
    EXPECT_FALSE(LoggedBy([] { EXPECT_FALSE(SecureMsgDisable()); })
                     .find("SecureMsgDisable: secure messaging is already disabled.\n") == std::string::npos);

    // Meanwhile the files change: enabling reads them.
    ASSERT_TRUE(WriteFileContent(DataDir() / "smsg.ini", "[Options]\nnewAddressRecv=false\n[Keys]\nkey=" + strOwn +
                                                             "|1|0\n"));
    ASSERT_TRUE(WriteFileContent(SecMsgBucketPath(B - 600, false),
                                 [] {
                                     const std::vector<uint8_t> m = WithProofOfWork(RawMessage(B - 500, 20, 2));
                                     return std::string(m.begin(), m.end());
                                 }()));
    messaging.vSent.clear();
    EXPECT_TRUE(SecureMsgEnable());
    EXPECT_TRUE(fSecMsgEnabled);
    EXPECT_EQ(threadGroupSmsg.size(), 3u);
    EXPECT_EQ(BucketSummary(B).first, 1u);
    EXPECT_EQ(BucketSummary(B - 600).first, 1u);
    {
        LOCK(cs_smsg);
        ASSERT_EQ(smsgAddresses.size(), 1u);
        EXPECT_EQ(smsgAddresses[0].strAddress, strOwn);
        EXPECT_FALSE(smsgAddresses[0].fAnon);
    }
    EXPECT_FALSE(smsgOptions.fNewAddressRecv);
    for (FakePeer* ppeer : {&messaging, &plain})
        EXPECT_EQ(ppeer->Commands(), (std::vector<std::string>{"smsgPing", "smsgPong"})) << ppeer->nId;
}

} // namespace
