// The secure-messaging commands where the engine's database or the wallet
// is in states the functional tests cannot arrange: a write of the message
// database that fails, the address book that a listing must not grow, keys
// a listing must leave out, and buckets without their files. The commands'
// texts and modes are covered end to end over HTTP
// (test/functional/smsg_rpc_test.py).

#include "test/smsg/smsg_engine_fixture.h"

#include "rpcserver.h"
#include "smsgbuckets.h"
#include "smsgdb.h"
#include "smsgkeys.h"
#include "smsgscan.h"
#include "smsgsend.h"
#include "test/lib/chain/chainbuilder.h"
#include "test/lib/chain/testparams.h"
#include "test/lib/jsonutil.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace json_spirit;

namespace {

Value Call(const std::string& strMethod, const Array& params = Array())
{
    return tableRPC.execute(strMethod, params);
}

Array Params(const std::vector<std::string>& v)
{
    Array params;
    for (const std::string& s : v)
        params.push_back(s);
    return params;
}

class SmsgCommandsTest : public SmsgEngineTest
{
protected:
    void TearDown() override
    {
        {
            LOCK(cs_smsgDB);
            SecMsgDBClose(); // before the environment goes
        }
        pSecMsgDBEnv = nullptr;
        SmsgEngineTest::TearDown();
    }

    // Two messages filed in the inbox of an own address, and their outbox
    // copies, with the database opened in env.
    void FileTwo()
    {
        pSecMsgDBEnv = &env;
        const std::string strFrom = NewOwned(nullptr, true, "sender"), strTo = NewOwned();
        {
            LOCK(cs_smsg);
            smsgAddresses.push_back(SecMsgKeyEntry(strTo, true, true));
        }
        for (const char* pszText : {"one", "two"}) {
            const std::vector<uint8_t> m = EncryptedMessage(strFrom, strTo, pszText, false);
            ASSERT_EQ(SecureMsgScanMessage(m.data(), PayloadOf(m), PayloadSizeOf(m), false), 0);
            std::string strError;
            ASSERT_EQ(SecureMsgSend(strFrom, strTo, pszText, strError), 0) << strError;
        }
        ASSERT_EQ(Folder("im").size(), 2u);
        ASSERT_EQ(Folder("sm").size(), 2u);
    }

    FailingWritesEnv env;
};

TEST_F(SmsgCommandsTest, AMailboxWhoseBatchFailsThrowsAndKeepsItsRecords)
{
    FileTwo();
    env.fFailWrites = true;
    struct Case {
        const char* pszMethod;
        const char* pszMode;
        const char* pszFolder;
    };
    const Case cases[] = {
        // The unread flags would be lost: the same two would show again.
        {"smsginbox", "unread", "im"},
        {"smsginbox", "clear", "im"},
        {"smsgoutbox", "clear", "sm"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RPCOutcome([&] { Call(c.pszMethod, Params({c.pszMode})); }), "-1 Could not write DB.")
            << c.pszMethod << " " << c.pszMode;
        const std::vector<Filed> records = Folder(c.pszFolder);
        EXPECT_EQ(records.size(), 2u) << c.pszMethod << " " << c.pszMode;
        if (std::string(c.pszFolder) != "im")
            continue;
        for (const Filed& filed : records)
            EXPECT_EQ(filed.stored.nStatus, SECMSG_STATUS_UNREAD) << c.pszMethod << " " << c.pszMode;
    }
    // Reading writes nothing, so it still answers.
    const Object all = Call("smsginbox", Params({"all"})).get_obj();
    EXPECT_EQ(MemberNames(all), "message message result");
    EXPECT_EQ(find_value(all, "result"), Value("2 messages shown."));
}

TEST_F(SmsgCommandsTest, TheChainScanFailsWhenItsBatchFails)
{
    ScopedNetwork net{CBaseChainParams::UNITTEST};
    TestChainBuilder chain;
    pSecMsgDBEnv = &env;
    CKey key;
    ASSERT_TRUE(key.MakeNewKey(true));
    const CPubKey pub = key.GetPubKey();
    CTransaction spend;
    spend.nTime = (unsigned int)SMSG_TEST_NOW;
    CTxIn txin;
    txin.prevout = COutPoint(uint256(9), 0);
    txin.scriptSig = CScript() << std::vector<unsigned char>(71, 0x30) << PubBytes(pub);
    spend.vin.push_back(txin);
    spend.vout.push_back(CTxOut(5 * COIN, TestKeyScript(1)));
    chain.AddBlock({spend});

    {
        LOCK(cs_smsgDB);
        SecMsgDB db;
        ASSERT_TRUE(db.Open("cw"));
    }
    env.fFailWrites = true;
    EXPECT_EQ(Call("smsgscanchain"), Value(ReadJSON("{\"result\": \"Scan Chain Failed.\"}")));
    CPubKey stored;
    EXPECT_EQ(SecureMsgGetStoredKey(pub.GetID(), stored), 2);

    env.fFailWrites = false;
    {
        LOCK(cs_smsgDB);
        SecMsgDBClose(); // a failed write leaves LevelDB refusing every later one
    }
    EXPECT_EQ(Call("smsgscanchain"), Value(ReadJSON("{\"result\": \"Scan Chain Completed.\"}")));
    EXPECT_EQ(SecureMsgGetStoredKey(pub.GetID(), stored), 0);
    EXPECT_EQ(stored, pub);
}

TEST_F(SmsgCommandsTest, ListingKeysLeavesTheAddressBookAsItWas)
{
    CKey keyLabelled, keyBare;
    const std::string strLabelled = NewOwned(&keyLabelled, true, "friends");
    const std::string strBare = NewOwned(&keyBare);
    {
        LOCK(cs_smsg);
        smsgAddresses.push_back(SecMsgKeyEntry(strLabelled, true, false));
        smsgAddresses.push_back(SecMsgKeyEntry(strBare, false, true));
    }
    const auto keyText = [](const CKey& key) {
        const CPubKey pub = key.GetPubKey();
        return EncodeBase58(pub.begin(), pub.end());
    };
    size_t nBook;
    {
        LOCK(wallet.cs_wallet);
        nBook = wallet.mapAddressBook.size();
    }
    const Object all = Call("smsglocalkeys", Params({"all"})).get_obj();
    ASSERT_EQ(MemberNames(all), "key key result");
    EXPECT_EQ(all[0].value_, Value(strLabelled + " - " + keyText(keyLabelled) + " Receive on,  Anon off - friends"));
    EXPECT_EQ(all[1].value_, Value(strBare + " - " + keyText(keyBare) + " Receive off, Anon on - "));
    EXPECT_EQ(all[2].value_, Value("2 keys listed."));
    LOCK(wallet.cs_wallet);
    EXPECT_EQ(wallet.mapAddressBook.size(), nBook);
    EXPECT_EQ(wallet.mapAddressBook.count(CTxDestination(keyBare.GetPubKey().GetID())), 0u);
}

TEST_F(SmsgCommandsTest, ListingsLeaveOutWhatHasNoCompressedKeyOfTheWallet)
{
    CKey keyMine;
    const std::string strMine = NewOwned(&keyMine, true, "mine");
    const std::string strOld = NewOwned(nullptr, false, "old");
    CKey keyForeign;
    ASSERT_TRUE(keyForeign.MakeNewKey(true));
    const CKeyID foreign = keyForeign.GetPubKey().GetID();
    {
        LOCK(wallet.cs_wallet);
        const CScript multisig = CScript() << OP_1 << PubBytes(keyMine.GetPubKey()) << OP_1 << OP_CHECKMULTISIG;
        ASSERT_TRUE(wallet.AddCScript(multisig));
        wallet.SetAddressBookName(CTxDestination(CScriptID(multisig)), "script");
        CScript watched;
        watched.SetDestination(CTxDestination(foreign));
        ASSERT_TRUE(wallet.AddWatchOnly(watched));
        wallet.SetAddressBookName(CTxDestination(foreign), "watched");
    }
    {
        LOCK(cs_smsg);
        for (const std::string& strAddress : {strOld, std::string("notanaddress"), AddressOf(keyForeign.GetPubKey()),
                                              strMine})
            smsgAddresses.push_back(SecMsgKeyEntry(strAddress, true, true));
    }
    const CPubKey pub = keyMine.GetPubKey();
    const std::string strKey = EncodeBase58(pub.begin(), pub.end());
    struct Case {
        const char* pszMode;
        std::string strLine;
        const char* pszResult;
    };
    const Case cases[] = {
        {"whitelist", strMine + " - " + strKey + " Anon on - mine", "1 keys listed."},
        {"all", strMine + " - " + strKey + " Receive on,  Anon on - mine", "1 keys listed."},
        {"wallet", strMine + " - " + strKey + " - mine", "1 keys listed from wallet."},
    };
    for (const Case& c : cases) {
        const Object listing = Call("smsglocalkeys", Params({c.pszMode})).get_obj();
        ASSERT_EQ(MemberNames(listing), "key result") << c.pszMode;
        EXPECT_EQ(listing[0].value_, Value(c.strLine)) << c.pszMode;
        EXPECT_EQ(listing[1].value_, Value(c.pszResult)) << c.pszMode;
    }
}

TEST_F(SmsgCommandsTest, BucketStatsTellMissingFilesAndTheDumpKeepsTheLockedOnes)
{
    const int64_t B = SMSG_TEST_BUCKET;
    const std::vector<uint8_t> m = RawMessage(NOW, 50, 1);
    ASSERT_EQ(StoreBytes(m), 0);
    ASSERT_EQ(SecureMsgStoreUnscanned(m.data(), PayloadOf(m), PayloadSizeOf(m)), 0);
    {
        LOCK(cs_smsg);
        smsgBuckets[B - 1200].setTokens.insert(SecMsgToken(B - 1100, PayloadOf(m), PayloadSizeOf(m), 0));
        smsgBuckets[B - 600];
    }
    const Object stats = Call("smsgbuckets").get_obj();
    ASSERT_EQ(MemberNames(stats), "bucket bucket bucket total");
    struct Case {
        int64_t nBucket;
        const char* pszCount;
        std::string strSizeName;
        std::string strSize;
    };
    const Case cases[] = {
        {B - 1200, "1", "file size, error", "File not found."},
        {B - 600, "0", "file size", "Empty bucket."},
        {B, "1", "file size", "154 B"},
    };
    for (size_t i = 0; i < 3; i++) {
        const Case& c = cases[i];
        const Object& bucket = stats[i].value_.get_obj();
        EXPECT_EQ(MemberNames(bucket), "bucket time no. messages hash last changed " + c.strSizeName) << c.nBucket;
        EXPECT_EQ(find_value(bucket, "bucket"), Value(std::to_string(c.nBucket)));
        EXPECT_EQ(find_value(bucket, "no. messages"), Value(c.pszCount)) << c.nBucket;
        EXPECT_EQ(find_value(bucket, c.strSizeName), Value(c.strSize)) << c.nBucket;
    }
    EXPECT_EQ(Value(stats[3].value_),
              ReadJSON("{\"buckets\": \"3\", \"messages\": \"2\", \"size\": \"154 B\"}"));

    EXPECT_EQ(Call("smsgbuckets", Params({"dump"})), ReadJSON("{\"result\": \"Removed all buckets.\"}"));
    EXPECT_FALSE(boost::filesystem::exists(SecMsgBucketPath(B, false)));
    EXPECT_TRUE(boost::filesystem::exists(SecMsgBucketPath(B, true)));
    LOCK(cs_smsg);
    EXPECT_TRUE(smsgBuckets.empty());
}

} // namespace
