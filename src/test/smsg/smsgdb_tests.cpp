// The message database: opening, batches read through, walks by folder, bad
// records and failed writes.

#include "test/smsg/smsg_fixture.h"

#include "smsgdb.h"
#include "smsgmessage.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A record whose message has time nTime and a payload starting with nSample.
SecMsgStored Record(int64_t nTime, uint8_t nSample, const std::string& strTo = "to")
{
    SecureMessage msg;
    msg.chVersion[0] = 1;
    msg.nTimestamp = nTime;
    const std::vector<uint8_t> vchPayload(24, nSample);
    msg.SetPayload(vchPayload.data(), (uint32_t)vchPayload.size());
    SecMsgStored stored;
    stored.nTimeReceived = nTime + 5;
    stored.nStatus = SECMSG_STATUS_UNREAD;
    stored.strAddrTo = strTo;
    stored.vchMessage.assign(msg.Header(), msg.Header() + SECMSG_HEADER_BYTES);
    stored.vchMessage.insert(stored.vchMessage.end(), msg.pPayload, msg.pPayload + msg.nPayloadSize);
    return stored;
}

struct Key {
    uint8_t ch[18];
};

Key KeyOf(const char* pszFolder, const SecMsgStored& stored)
{
    Key key;
    SecMsgStoredKey(pszFolder, stored.vchMessage, key.ch);
    return key;
}

class SmsgDBTest : public SmsgTest
{
protected:
    // The records of one folder in walk order, by recipient text; each
    // record's key must be the one its message gives.
    static std::vector<std::string> Walk(SecMsgDB& db, const char* pszFolder) EXCLUSIVE_LOCKS_REQUIRED(cs_smsgDB)
    {
        std::vector<std::string> seen;
        std::unique_ptr<leveldb::Iterator> it(db.pLevelDB->NewIterator(leveldb::ReadOptions()));
        uint8_t chKey[18];
        SecMsgStored stored;
        while (db.NextSmesg(it.get(), pszFolder, chKey, stored)) {
            EXPECT_EQ(memcmp(chKey, KeyOf(pszFolder, stored).ch, 18), 0) << stored.strAddrTo;
            seen.push_back(stored.strAddrTo);
        }
        return seen;
    }

    FailingWritesEnv env; // outlives the database, which TearDown closes
};

} // namespace

TEST_F(SmsgDBTest, OpensOnlyWhatExistsUnlessAskedToCreate)
{
    std::string strLog = LoggedBy([] {
        LOCK(cs_smsgDB);
        SecMsgDB db;
        EXPECT_FALSE(db.Open("r"));
        EXPECT_FALSE(db.WriteSmesg(KeyOf("im", Record(1, 1)).ch, Record(1, 1))); // nothing open
    });
    EXPECT_NE(strLog.find("SecMsgDB::open() - DB does not exist.\n"), std::string::npos) << strLog;
    EXPECT_FALSE(boost::filesystem::exists(DataDir() / "smsgDB"));

    LOCK(cs_smsgDB);
    SecMsgDB dbCreate;
    ASSERT_TRUE(dbCreate.Open("cw"));
    EXPECT_TRUE(boost::filesystem::is_directory(DataDir() / "smsgDB"));
    SecMsgDB dbShared;
    ASSERT_TRUE(dbShared.Open("r"));
    EXPECT_EQ(dbShared.pLevelDB, dbCreate.pLevelDB);
}

TEST_F(SmsgDBTest, ABatchIsReadThroughBeforeItsCommit)
{
    LOCK(cs_smsgDB);
    SecMsgDB db;
    ASSERT_TRUE(db.Open("cw"));
    const SecMsgStored stored = Record(1000, 1, "stored"), pending = Record(2000, 2, "pending");
    const Key keyStored = KeyOf("im", stored), keyPending = KeyOf("im", pending);
    ASSERT_TRUE(db.WriteSmesg(keyStored.ch, stored));
    EXPECT_FALSE(db.TxnCommit()); // no batch open

    ASSERT_TRUE(db.TxnBegin());
    ASSERT_TRUE(db.WriteSmesg(keyPending.ch, pending));
    ASSERT_TRUE(db.TxnBegin()); // the batch stays
    SecMsgStored read;
    ASSERT_TRUE(db.ReadSmesg(keyPending.ch, read));
    EXPECT_EQ(read.strAddrTo, "pending");
    EXPECT_EQ(read.vchMessage, pending.vchMessage);
    EXPECT_TRUE(db.ExistsSmesg(keyPending.ch));
    EXPECT_EQ(Walk(db, "im"), std::vector<std::string>{"stored"}); // walks read the database only

    ASSERT_TRUE(db.EraseSmesg(keyStored.ch));
    EXPECT_FALSE(db.ReadSmesg(keyStored.ch, read));
    EXPECT_TRUE(db.ExistsSmesg(keyStored.ch)); // still in the database

    CKey key;
    ASSERT_TRUE(key.MakeNewKey(false));
    const CPubKey pub = key.GetPubKey();
    ASSERT_TRUE(db.WritePK(pub.GetID(), pub));
    EXPECT_TRUE(db.ExistsPK(pub.GetID()));

    ASSERT_TRUE(db.TxnCommit());
    EXPECT_EQ(Walk(db, "im"), std::vector<std::string>{"pending"});
    CPubKey pubRead;
    ASSERT_TRUE(db.ReadPK(pub.GetID(), pubRead));
    EXPECT_EQ(pubRead.size(), 65u);
    EXPECT_EQ(pubRead, pub);

    // An aborted batch, and one its object drops, write nothing.
    ASSERT_TRUE(db.TxnBegin());
    ASSERT_TRUE(db.WriteSmesg(keyStored.ch, stored));
    ASSERT_TRUE(db.TxnAbort());
    {
        SecMsgDB dbDropped;
        ASSERT_TRUE(dbDropped.Open("r"));
        ASSERT_TRUE(dbDropped.TxnBegin());
        ASSERT_TRUE(dbDropped.WriteSmesg(keyStored.ch, stored));
    }
    EXPECT_FALSE(db.ExistsSmesg(keyStored.ch));
}

TEST_F(SmsgDBTest, WalksOneFolderAtATime)
{
    LOCK(cs_smsgDB);
    SecMsgDB db;
    ASSERT_TRUE(db.Open("cw"));
    const char* const folders[] = {"im", "qm", "sm"};
    for (const char* pszFolder : folders)
        for (int i = 0; i < 3; i++) {
            const SecMsgStored stored = Record(5000 + i, (uint8_t)i, std::string(pszFolder) + std::to_string(i));
            ASSERT_TRUE(db.WriteSmesg(KeyOf(pszFolder, stored).ch, stored));
        }
    CKey key;
    ASSERT_TRUE(key.MakeNewKey(true));
    ASSERT_TRUE(db.WritePK(key.GetPubKey().GetID(), key.GetPubKey()));

    for (const char* pszFolder : folders) {
        const std::string f(pszFolder);
        EXPECT_EQ(Walk(db, pszFolder), (std::vector<std::string>{f + "0", f + "1", f + "2"})) << f;
    }
    std::unique_ptr<leveldb::Iterator> it(db.pLevelDB->NewIterator(leveldb::ReadOptions()));
    uint8_t chKey[18];
    int nKeys = 0;
    while (db.NextSmesgKey(it.get(), "sm", chKey)) {
        EXPECT_EQ(memcmp(chKey, "sm", 2), 0) << nKeys;
        nKeys++;
    }
    EXPECT_EQ(nKeys, 3);

    // The same message filed twice in one folder is one record.
    const SecMsgStored twin = Record(5000, 0, "twin");
    ASSERT_TRUE(db.WriteSmesg(KeyOf("im", twin).ch, twin));
    EXPECT_EQ(Walk(db, "im"), (std::vector<std::string>{"twin", "im1", "im2"}));
}

TEST_F(SmsgDBTest, ABadRecordIsSkippedAndTheWalkGoesOn)
{
    const struct {
        int nBad;
        std::vector<std::string> expected;
    } cases[] = {
        {0, {"m1", "m2", "m3"}},
        {1, {"m0", "m2", "m3"}},
        {3, {"m0", "m1", "m2"}},
    };
    for (const auto& c : cases) {
        std::vector<Key> keys;
        {
            LOCK(cs_smsgDB);
            SecMsgDBClose();
            boost::filesystem::remove_all(DataDir() / "smsgDB");
            SecMsgDB db;
            ASSERT_TRUE(db.Open("cw"));
            for (int i = 0; i < 4; i++) {
                const SecMsgStored stored = Record(7000 + i, 9, "m" + std::to_string(i));
                keys.push_back(KeyOf("qm", stored));
                ASSERT_TRUE(db.WriteSmesg(keys.back().ch, stored));
            }
            // A record cut short, as a torn or foreign write leaves it.
            ASSERT_TRUE(db.pLevelDB
                            ->Put(leveldb::WriteOptions(), leveldb::Slice((const char*)keys[c.nBad].ch, 18),
                                  leveldb::Slice("\x01\x02\x03", 3))
                            .ok());
        }
        std::vector<std::string> seen;
        bool fReadBad = true;
        const std::string strLog = LoggedBy([&] {
            LOCK(cs_smsgDB);
            SecMsgDB db;
            ASSERT_TRUE(db.Open("r"));
            seen = Walk(db, "qm");
            SecMsgStored read;
            fReadBad = db.ReadSmesg(keys[c.nBad].ch, read);
        });
        EXPECT_EQ(seen, c.expected) << c.nBad;
        EXPECT_FALSE(fReadBad) << c.nBad;
        EXPECT_NE(strLog.find("SecMsgDB::NextSmesg() unserialize threw: CDataStream::read() : end of data"),
                  std::string::npos)
            << strLog;
        EXPECT_NE(strLog.find("SecMsgDB::ReadSmesg() unserialize threw: "), std::string::npos) << strLog;
    }
}

TEST_F(SmsgDBTest, FailedWritesAndCommitsAreReported)
{
    pSecMsgDBEnv = &env;
    const SecMsgStored stored = Record(3000, 3, "lost");
    const Key key = KeyOf("qm", stored);
    bool fCommitted = true, fWritten = true, fBatchLeft = true;
    const std::string strLog = LoggedBy([&] {
        LOCK(cs_smsgDB);
        SecMsgDB db;
        ASSERT_TRUE(db.Open("cw"));
        ASSERT_TRUE(db.TxnBegin());
        ASSERT_TRUE(db.WriteSmesg(key.ch, stored));
        env.fFailWrites = true;
        fCommitted = db.TxnCommit();
        fBatchLeft = db.pBatch != nullptr;
        fWritten = db.WriteSmesg(key.ch, stored);
    });
    EXPECT_FALSE(fCommitted);
    EXPECT_FALSE(fBatchLeft); // dropped either way
    EXPECT_FALSE(fWritten);
    EXPECT_NE(strLog.find("SecMsgDB batch commit failure: IO error: injected write failure\n"), std::string::npos)
        << strLog;
    EXPECT_NE(strLog.find("SecMsgDB write failed: "), std::string::npos) << strLog;

    LOCK(cs_smsgDB);
    SecMsgDB db;
    ASSERT_TRUE(db.Open("r"));
    EXPECT_FALSE(db.ExistsSmesg(key.ch));
}
