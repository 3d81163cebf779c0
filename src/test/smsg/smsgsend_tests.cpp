// Sending: the queued message, the outbox copy and the refusals.

#include "test/smsg/smsg_fixture.h"

#include "smsgdb.h"
#include "smsgencrypt.h"
#include "smsgkeys.h"
#include "smsgmessage.h"
#include "smsgsend.h"

#include <boost/filesystem/operations.hpp>
#include <boost/signals2/connection.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The text and sender of a stored message, decrypted with strAddress.
std::string Opened(const SecMsgStored& stored, const std::string& strAddress, std::string* pstrFrom = nullptr)
{
    MessageData data;
    const uint8_t* p = stored.vchMessage.data();
    const int rv = SecureMsgDecrypt(false, strAddress, p, p + SECMSG_HEADER_BYTES,
                                    (uint32_t)(stored.vchMessage.size() - SECMSG_HEADER_BYTES), data);
    if (rv != 0)
        return "rv " + std::to_string(rv);
    if (pstrFrom)
        *pstrFrom = data.strFromAddress;
    return std::string(data.vchMessage.begin(), data.vchMessage.end() - 1);
}

class SmsgSendTest : public SmsgTest
{
protected:
    void SetUp() override
    {
        SmsgTest::SetUp();
        // The only owned address of the address book, where the outbox copy
        // goes; the recipient is owned too, so the test can read the queue.
        strFrom = NewOwned(nullptr, true, "me");
        strTo = NewOwned();
        CKey keyOther;
        EXPECT_TRUE(keyOther.MakeNewKey(true));
        wallet.SetAddressBookName(CTxDestination(keyOther.GetPubKey().GetID()), "a friend");
        outboxSignal = NotifySecMsgOutboxChanged.connect([this](SecMsgStored& stored) { vSignalled.push_back(stored); });
    }

    int Send(const std::string& strSender, const std::string& strRecipient, const std::string& strText)
    {
        strError.clear();
        return SecureMsgSend(strSender, strRecipient, strText, strError);
    }

    std::string strFrom, strTo, strError;
    std::vector<SecMsgStored> vSignalled;
    boost::signals2::scoped_connection outboxSignal;
};

} // namespace

TEST_F(SmsgSendTest, QueuesTheMessageAndKeepsACopyInTheOutbox)
{
    SetMockTime(1700000123);
    ASSERT_EQ(Send(strFrom, strTo, "hello there"), 0) << strError;
    SetMockTime(0);
    EXPECT_EQ(strError, "");

    const std::vector<Filed> queued = Folder("qm");
    ASSERT_EQ(queued.size(), 1u);
    const SecMsgStored& sq = queued[0].stored;
    EXPECT_EQ(sq.strAddrTo, strTo);
    EXPECT_EQ(sq.strAddrOutbox, "");
    EXPECT_EQ(sq.nTimeReceived, 1700000123);
    EXPECT_EQ(sq.nStatus, 0);
    ASSERT_GT(sq.vchMessage.size(), SECMSG_HEADER_BYTES);
    const uint8_t* pHeader = sq.vchMessage.data();
    EXPECT_EQ(std::vector<uint8_t>(pHeader, pHeader + 4), std::vector<uint8_t>(4, 0)); // no proof of work yet
    EXPECT_EQ(SecMsgHeaderNonce(pHeader), 0u);
    EXPECT_EQ(SecMsgHeaderTime(pHeader), 1700000123);
    EXPECT_EQ(SecMsgHeaderPayloadSize(pHeader), sq.vchMessage.size() - SECMSG_HEADER_BYTES);
    uint8_t chKey[18];
    SecMsgStoredKey("qm", sq.vchMessage, chKey);
    EXPECT_EQ(queued[0].vchKey, std::vector<uint8_t>(chKey, chKey + 18));
    std::string strSender;
    EXPECT_EQ(Opened(sq, strTo, &strSender), "hello there");
    EXPECT_EQ(strSender, strFrom);

    const std::vector<Filed> outbox = Folder("sm");
    ASSERT_EQ(outbox.size(), 1u);
    const SecMsgStored& so = outbox[0].stored;
    EXPECT_EQ(so.strAddrTo, strTo);
    EXPECT_EQ(so.strAddrOutbox, strFrom);
    EXPECT_EQ(so.nTimeReceived, 1700000123);
    EXPECT_EQ(SecMsgHeaderNonce(so.vchMessage.data()), 0u);
    EXPECT_NE(so.vchMessage, sq.vchMessage); // its own one-time key and IV
    EXPECT_EQ(Opened(so, strFrom, &strSender), "hello there");
    EXPECT_EQ(strSender, strFrom);
    ASSERT_EQ(vSignalled.size(), 1u);
    EXPECT_EQ(vSignalled[0].vchMessage, so.vchMessage);

    // The same text to another recipient in the same second is a record of
    // its own; the anonymous one's outbox copy is anonymous too.
    SetMockTime(1700000123);
    ASSERT_EQ(Send("anon", strFrom, "hello there"), 0) << strError;
    SetMockTime(0);
    EXPECT_EQ(Folder("qm").size(), 2u);
    const std::vector<Filed> outboxes = Folder("sm");
    ASSERT_EQ(outboxes.size(), 2u);
    ASSERT_EQ(vSignalled.size(), 2u);
    EXPECT_EQ(Opened(vSignalled[1], strFrom, &strSender), "hello there");
    EXPECT_EQ(strSender, "anon");
}

TEST_F(SmsgSendTest, WithoutAnOwnAddressBookEntryOnlyTheQueueIsWritten)
{
    wallet.DelAddressBookName(CTxDestination(CtavrincoinAddress(strFrom).Get()));
    const std::string strLog = LoggedBy([&] { EXPECT_EQ(Send("anon", strTo, "no copy"), 0) << strError; });
    EXPECT_NE(strLog.find("Warning: SecureMsgSend() could not find an address to encrypt outbox message with.\n"),
              std::string::npos)
        << strLog;
    EXPECT_EQ(Folder("qm").size(), 1u);
    EXPECT_TRUE(Folder("sm").empty());
    EXPECT_TRUE(vSignalled.empty());

    // Switched off, messaging still queues (the queue waits for its thread).
    fSecMsgEnabled = false;
    EXPECT_EQ(Send(strFrom, strTo, "later"), 0) << strError;
    EXPECT_EQ(Folder("qm").size(), 2u);
}

TEST_F(SmsgSendTest, RefusalsWriteNothing)
{
    CKey keyUnknown;
    ASSERT_TRUE(keyUnknown.MakeNewKey(true));
    CWallet locked;
    ASSERT_TRUE(locked.LoadCryptedKey(keyUnknown.GetPubKey(), std::vector<unsigned char>(48, 0x5a)));
    ASSERT_TRUE(locked.IsLocked());

    struct Case {
        const char* name;
        CWallet* pwallet;
        std::string strSender;
        std::string strRecipient;
        std::string strText;
        int nExpected;
        std::string strError;
    };
    const Case cases[] = {
        {"locked wallet", &locked, strFrom, strTo, "x", 1,
         "Wallet is locked, wallet must be unlocked to send and recieve messages."},
        {"locked wallet, anonymous", &locked, "anon", strTo, "x", 1,
         "Wallet is locked, wallet must be unlocked to send and recieve messages."},
        {"no wallet", nullptr, "anon", strTo, "x", 1, SMSG_NO_WALLET_ERROR},
        {"text too long", &wallet, strFrom, strTo, std::string(4097, 't'), 1, "Message is too long, 4097 > 4096"},
        {"recipient's key unknown", &wallet, strFrom, AddressOf(keyUnknown.GetPubKey()), "x", 5,
         "Could not get public key for addressTo."},
        {"recipient not an address", &wallet, strFrom, "nonsense", "x", 4, "Invalid addressTo."},
        {"sender not an address", &wallet, "nonsense", strTo, "x", 3, "Invalid addressFrom."},
        {"sender's key not held", &wallet, AddressOf(keyUnknown.GetPubKey()), strTo, "x", 7,
         "Could not get private key for addressFrom."},
    };
    for (const Case& c : cases) {
        pwalletMain = c.pwallet;
        EXPECT_EQ(Send(c.strSender, c.strRecipient, c.strText), c.nExpected) << c.name;
        EXPECT_EQ(strError, c.strError) << c.name;
    }
    pwalletMain = &wallet;
    EXPECT_FALSE(boost::filesystem::exists(DataDir() / "smsgDB"));
    EXPECT_TRUE(vSignalled.empty());

    // The longest text, as little compressible as text gets, still fits what
    // peers accept.
    std::string strLongest(SECMSG_MAX_TEXT_BYTES, ' ');
    for (size_t i = 0; i < strLongest.size(); i++)
        strLongest[i] = (char)((i * 2654435761u) >> 13);
    EXPECT_EQ(Send(strFrom, strTo, strLongest), 0) << strError;
    const std::vector<Filed> queued = Folder("qm");
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_LE(queued[0].stored.vchMessage.size() - SECMSG_HEADER_BYTES, SECMSG_MAX_PAYLOAD_BYTES);
    EXPECT_EQ(Opened(queued[0].stored, strTo), strLongest);
}

TEST_F(SmsgSendTest, AMessageThatCannotBeQueuedIsNotSent)
{
    // The database cannot be made: a file stands where its folder goes.
    ASSERT_TRUE(WriteFileContent(DataDir() / "smsgDB", "not a database"));
    EXPECT_EQ(Send(strFrom, strTo, "lost?"), 1);
    EXPECT_EQ(strError, "Could not open DB.");
    EXPECT_TRUE(vSignalled.empty());
    boost::filesystem::remove(DataDir() / "smsgDB");

    // The queue write fails (a full disk): the database is open, and the
    // answer says what failed.
    FailingWritesEnv env;
    pSecMsgDBEnv = &env;
    EXPECT_EQ(Send(strFrom, strTo, "first"), 0) << strError;
    env.fFailWrites = true;
    EXPECT_EQ(Send(strFrom, strTo, "second"), 1);
    EXPECT_EQ(strError, "Could not write DB: IO error: injected write failure");
    EXPECT_EQ(vSignalled.size(), 1u);
    {
        LOCK(cs_smsgDB);
        SecMsgDBClose(); // before the environment goes
    }
    pSecMsgDBEnv = nullptr;
    EXPECT_EQ(Folder("qm").size(), 1u);
}
