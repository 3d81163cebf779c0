// Encryption and decryption of messages, checked against an independent
// implementation of the layout (smsg_check.py).

#include "test/smsg/smsg_fixture.h"

#include "chainparams.h"
#include "script.h"
#include "smsgencrypt.h"
#include "smsgkeys.h"
#include "smsgmessage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A text of n bytes: repeated letters (compressible) or varied bytes.
std::string Text(size_t n, bool fVaried = false)
{
    std::string s(n, 'a');
    for (size_t i = 0; fVaried && i < n; i++)
        s[i] = (char)(i * 37 + (i >> 3) + 1);
    return s;
}

std::string TextOf(const MessageData& data)
{
    EXPECT_FALSE(data.vchMessage.empty());
    EXPECT_EQ(data.vchMessage.back(), 0);
    return std::string(data.vchMessage.begin(), data.vchMessage.end() - 1);
}

std::vector<uint8_t> BytesOf(const SecureMessage& msg)
{
    std::vector<uint8_t> v(msg.Header(), msg.Header() + SECMSG_HEADER_BYTES);
    v.insert(v.end(), msg.pPayload, msg.pPayload + msg.nPayloadSize);
    return v;
}

int Decrypt(bool fTestOnly, const std::string& strAddress, const std::vector<uint8_t>& vchMessage, MessageData& out)
{
    return SecureMsgDecrypt(fTestOnly, strAddress, vchMessage.data(), vchMessage.data() + SECMSG_HEADER_BYTES,
                            (uint32_t)(vchMessage.size() - SECMSG_HEADER_BYTES), out);
}

std::string SecretHex(const CKey& key)
{
    return HexStr(key.begin(), key.end());
}

std::string AddressPrefix()
{
    return std::to_string(Params().Base58Prefix(CChainParams::PUBKEY_ADDRESS)[0]);
}

class SmsgEncryptTest : public SmsgTest
{
protected:
    void SetUp() override
    {
        SmsgTest::SetUp();
        strFrom = NewOwned(&keyFrom);
        strTo = NewOwned(&keyTo);
        strOther = NewOwned();
    }

    CKey keyFrom, keyTo;
    std::string strFrom, strTo, strOther;
};

} // namespace

TEST_F(SmsgEncryptTest, SignedAndAnonymousTextsOfEveryLengthComeBack)
{
    const struct {
        size_t nLen;
        bool fVaried;
        bool fStoredAsIs;
    } texts[] = {{0, false, true}, {5, true, true}, {128, false, true}, {129, false, false}, {4096, true, false}};
    for (const bool fAnon : {false, true}) {
        const std::string strSender = fAnon ? "anon" : strFrom;
        const size_t nPrefix = fAnon ? SECMSG_ANON_PREFIX_BYTES : SECMSG_SIGNED_PREFIX_BYTES;
        for (const auto& t : texts) {
            const std::string strText = Text(t.nLen, t.fVaried);
            const std::string strCase = strSender + " " + std::to_string(t.nLen);
            SecureMessage msg;
            SetMockTime(1600000000 + t.nLen);
            ASSERT_EQ(SecureMsgEncrypt(msg, strSender, strTo, strText), 0) << strCase;
            SetMockTime(0);
            // Packed fields are copied out before they are compared.
            const int64_t nTimestamp = msg.nTimestamp;
            const uint32_t nNonce = msg.nNonce, nPayloadSize = msg.nPayloadSize;
            EXPECT_EQ(msg.chVersion[0], 1);
            EXPECT_EQ(msg.chVersion[1], 1);
            EXPECT_EQ(nTimestamp, (int64_t)(1600000000 + t.nLen));
            EXPECT_TRUE(msg.cpkR[0] == 2 || msg.cpkR[0] == 3);
            EXPECT_EQ(nNonce, 0u);
            // The padded plaintext: exactly the text behind the prefix when it
            // is stored as it is, much less for repeated letters compressed.
            if (t.fStoredAsIs) {
                EXPECT_EQ(nPayloadSize, (nPrefix + t.nLen) / 16 * 16 + 16) << strCase;
            } else if (!t.fVaried) {
                EXPECT_LT(nPayloadSize, nPrefix + 32) << strCase;
            }
            EXPECT_LE(nPayloadSize, SECMSG_MAX_PAYLOAD_BYTES) << strCase;

            MessageData data;
            ASSERT_EQ(SecureMsgDecrypt(false, strTo, msg, data), 0) << strCase;
            EXPECT_EQ(TextOf(data), strText) << strCase;
            EXPECT_EQ(data.strFromAddress, strSender) << strCase;
            EXPECT_EQ(data.nTimeSent, nTimestamp) << strCase;
        }
    }

    // Texts are counted in bytes.
    SecureMessage msg;
    const std::string strLog = LoggedBy([&] { EXPECT_EQ(SecureMsgEncrypt(msg, strFrom, strTo, Text(4097)), 2); });
    EXPECT_NE(strLog.find("ERROR: SecureMsgEncrypt: Message is too long, 4097.\n"), std::string::npos) << strLog;
}

TEST_F(SmsgEncryptTest, OnlyTheRightAddressDecryptsAndTheSenderIsLearned)
{
    SecureMessage msg;
    ASSERT_EQ(SecureMsgEncrypt(msg, strFrom, strTo, "for your eyes only"), 0);

    // The wrong own address: a MAC mismatch, which is no error.
    MessageData data;
    data.strFromAddress = "untouched";
    std::string strLog = LoggedBy([&] {
        EXPECT_EQ(SecureMsgDecrypt(false, strOther, msg, data), 1);
        EXPECT_EQ(SecureMsgDecrypt(true, strOther, msg, data), 1);
        EXPECT_EQ(SecureMsgDecrypt(true, strTo, msg, data), 0);
    });
    EXPECT_EQ(strLog.find("ERROR"), std::string::npos) << strLog;
    EXPECT_EQ(data.strFromAddress, "untouched"); // test-only mode fills nothing
    EXPECT_TRUE(data.vchMessage.empty());

    CPubKey pubLearned;
    EXPECT_EQ(SecureMsgGetStoredKey(keyFrom.GetPubKey().GetID(), pubLearned), 1); // no key table yet
    strLog = LoggedBy([&] { EXPECT_EQ(SecureMsgDecrypt(false, strTo, msg, data), 0); });
    EXPECT_NE(strLog.find("Sender public key added to db.\n"), std::string::npos) << strLog;
    ASSERT_EQ(SecureMsgGetStoredKey(keyFrom.GetPubKey().GetID(), pubLearned), 0);
    EXPECT_EQ(pubLearned, keyFrom.GetPubKey());
    strLog = LoggedBy([&] { EXPECT_EQ(SecureMsgDecrypt(false, strTo, msg, data), 0); });
    EXPECT_NE(strLog.find("Sender public key already in db.\n"), std::string::npos) << strLog;

    // A recipient known only through the key table.
    CKey keyStranger;
    ASSERT_TRUE(keyStranger.MakeNewKey(true));
    ASSERT_EQ(SecureMsgInsertAddress(keyStranger.GetPubKey().GetID(), keyStranger.GetPubKey()), 0);
    EXPECT_EQ(SecureMsgEncrypt(msg, "anon", AddressOf(keyStranger.GetPubKey()), "to a stranger"), 0);
}

TEST_F(SmsgEncryptTest, TamperingAndBadInputAreRefused)
{
    SecureMessage msg;
    ASSERT_EQ(SecureMsgEncrypt(msg, strFrom, strTo, "signed text"), 0);
    const std::vector<uint8_t> vchGood = BytesOf(msg);
    struct Tamper {
        const char* name;
        size_t nPos;
        int nExpected;
    };
    const Tamper tampers[] = {
        {"version", 4, 2},
        {"timestamp", 9, 1},
        {"IV (not under the MAC, but the sender's key id turns)", 20, 1},
        {"key R's prefix", 31, 1},
        {"MAC", 70, 1},
        {"first payload byte", SECMSG_HEADER_BYTES, 1},
        {"last payload byte", vchGood.size() - 1, 1},
    };
    for (const Tamper& t : tampers) {
        std::vector<uint8_t> v = vchGood;
        v[t.nPos] ^= t.nPos == 31 ? 0x10 : 0x01;
        MessageData data;
        EXPECT_EQ(Decrypt(false, strTo, v, data), t.nExpected) << t.name;
    }
    MessageData data;
    EXPECT_EQ(SecureMsgDecrypt(false, strTo, vchGood.data(), nullptr, 0, data), 1);
    EXPECT_EQ(Decrypt(false, "not an address", vchGood, data), 3);
    EXPECT_EQ(Decrypt(false, AddressOf(keyFrom.GetPubKey()), vchGood, data), 1);

    CScript script;
    script << OP_TRUE;
    const std::string strScript = CtavrincoinAddress(CTxDestination(CScriptID(script))).ToString();
    CKey keyUncompressed, keyUnknown;
    ASSERT_TRUE(keyUnknown.MakeNewKey(true));
    const std::string strUncompressed = NewOwned(&keyUncompressed, false);
    const struct {
        const char* name;
        std::string strSender;
        std::string strRecipient;
        int nExpected;
    } refusals[] = {
        {"sender does not parse", "nonsense", strTo, 3},
        {"sender without key id", strScript, strTo, 4},
        {"recipient does not parse", strFrom, "nonsense", 4},
        {"recipient without key id", strFrom, strScript, 4},
        {"recipient unknown", "anon", AddressOf(keyUnknown.GetPubKey()), 5},
        {"recipient's wallet key uncompressed", "anon", strUncompressed, 5},
        {"sender's key not in the wallet", AddressOf(keyUnknown.GetPubKey()), strTo, 7},
    };
    for (const auto& r : refusals) {
        SecureMessage m;
        EXPECT_EQ(SecureMsgEncrypt(m, r.strSender, r.strRecipient, "x"), r.nExpected) << r.name;
    }

    // Without a wallet nothing is decrypted.
    pwalletMain = nullptr;
    EXPECT_EQ(Decrypt(false, strTo, vchGood, data), 3);
}

TEST_F(SmsgEncryptTest, PlaintextsThatBelieTheirLengthAreRefusedBeforeUse)
{
    const std::string strPub = PubHex(keyTo.GetPubKey());
    const std::string strAnonHead = "fa00000000";
    const struct {
        const char* name;
        std::string strPlainHex;
        const char* pszError;
    } cases[] = {
        {"empty plaintext", "", "shorter than its prefix"},
        {"signed prefix cut", std::string(2 * 89, '1'), "shorter than its prefix"},
        {"anonymous prefix cut", strAnonHead + "0500", "shorter than its prefix"},
        {"stated above 4096", strAnonHead + "01100000" + std::string(2 * 40, 'a'), "is above 4096"},
        {"stated beyond the data", strAnonHead + "64000000" + std::string(2 * 20, 'b'), "exceeds the 20 bytes of data"},
        {"compressed data that is no LZ4", strAnonHead + "c8000000" + std::string(2 * 30, 'f'),
         "Could not decompress message data."},
        {"signer is not the sender",
         "1e" + std::string(40, '7') + "1f" + std::string(128, '5') + "05000000" + HexStr(std::string("hello")),
         "Signature validation failed."},
    };
    for (const auto& c : cases) {
        const ToolRun run = RunSmsgCheck({"seal", strPub, c.strPlainHex, "1600000000"});
        ASSERT_EQ(run.status, 0) << run.Text();
        const std::vector<uint8_t> vchMessage = ParseHex(run.First("MESSAGE "));
        ASSERT_GT(vchMessage.size(), SECMSG_HEADER_BYTES) << c.name;
        MessageData data;
        const std::string strLog = LoggedBy([&] { EXPECT_EQ(Decrypt(false, strTo, vchMessage, data), 1) << c.name; });
        EXPECT_NE(strLog.find(c.pszError), std::string::npos) << c.name << "\n" << strLog;
    }
}

TEST_F(SmsgEncryptTest, AnIndependentReaderAndWriterAgree)
{
    const std::string strPrefix = AddressPrefix();
    const struct {
        std::string strSender;
        size_t nLen;
    } cases[] = {{strFrom, 40}, {strFrom, 700}, {"anon", 0}, {"anon", 129}};
    for (const auto& c : cases) {
        const std::string strText = Text(c.nLen, c.nLen == 40);
        const std::string strCase = c.strSender + " " + std::to_string(c.nLen);

        // Made here, read there.
        SecureMessage msg;
        ASSERT_EQ(SecureMsgEncrypt(msg, c.strSender, strTo, strText), 0) << strCase;
        ToolRun run = RunSmsgCheck({"decrypt", SecretHex(keyTo), strPrefix, HexStr(BytesOf(msg))});
        ASSERT_EQ(run.status, 0) << strCase << "\n" << run.Text();
        EXPECT_EQ(run.First("TEXT "), HexStr(strText)) << strCase;
        EXPECT_EQ(run.First("FROM "), c.strSender) << strCase;
        EXPECT_EQ(run.First("TIME "), std::to_string((int64_t)msg.nTimestamp)) << strCase;

        // Made there, read here.
        const std::string strSenderArg = c.strSender == "anon" ? "anon" : SecretHex(keyFrom);
        run = RunSmsgCheck({"encrypt", PubHex(keyTo.GetPubKey()), strSenderArg,
                            strPrefix, HexStr(strText), "1650000000"});
        ASSERT_EQ(run.status, 0) << strCase << "\n" << run.Text();
        MessageData data;
        ASSERT_EQ(Decrypt(false, strTo, ParseHex(run.First("MESSAGE ")), data), 0) << strCase;
        EXPECT_EQ(TextOf(data), strText) << strCase;
        EXPECT_EQ(data.strFromAddress, c.strSender) << strCase;
        EXPECT_EQ(data.nTimeSent, 1650000000) << strCase;
    }
}
