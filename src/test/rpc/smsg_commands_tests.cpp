// The secure-messaging commands where the engine's database or the wallet
// misbehaves in ways the functional tests cannot arrange: a write of the
// message database that fails, and the address book that a listing must not
// grow. The commands' texts and modes are covered end to end over HTTP
// (test/functional/smsg_rpc_test.py).

#include "test/smsg/smsg_engine_fixture.h"

#include "rpcserver.h"
#include "smsgdb.h"
#include "smsgkeys.h"
#include "smsgscan.h"
#include "smsgsend.h"
#include "test/lib/chain/chainbuilder.h"
#include "test/lib/chain/testparams.h"
#include "test/lib/jsonutil.h"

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

} // namespace
