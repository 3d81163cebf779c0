// The message header, its limits and the proof of work.

#include "test/smsg/smsg_fixture.h"

#include "hash.h"
#include "smsgmessage.h"
#include "utilstrencodings.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <sys/time.h>

namespace {

// A fixed message of nPayload bytes; the seed varies every byte but the
// version, the first byte of key R and the payload size.
struct FixedMessage {
    std::vector<uint8_t> vchHeader;
    std::vector<uint8_t> vchPayload;

    FixedMessage(uint32_t nPayload, int nSeed) : vchHeader(SECMSG_HEADER_BYTES, 0), vchPayload(nPayload)
    {
        vchHeader[4] = 1;
        vchHeader[5] = 1;
        const int64_t nTime = 1700000000 + nSeed;
        for (int i = 0; i < 8; i++)
            vchHeader[7 + i] = (uint8_t)(nTime >> (8 * i));
        for (size_t i = 15; i < 96; i++)
            vchHeader[i] = (uint8_t)(i * 7 + nSeed);
        vchHeader[31] = 2;
        SecMsgWriteLE32(vchHeader.data() + 100, nPayload);
        for (uint32_t i = 0; i < nPayload; i++)
            vchPayload[i] = (uint8_t)(i * 13 + nSeed * 3);
    }
    uint8_t* Header() { return vchHeader.data(); }
    int Validate() const { return SecureMsgValidate(vchHeader.data(), vchPayload.data(), (uint32_t)vchPayload.size()); }
    int SetHash() { return SecureMsgSetHash(vchHeader.data(), vchPayload.data(), (uint32_t)vchPayload.size()); }
    uint32_t Nonce() const { return SecMsgHeaderNonce(vchHeader.data()); }
    std::string Tag() const { return HexStr(vchHeader.begin(), vchHeader.begin() + 4); }
};

// The fixtures' first nonces, found once by smsg_check.py: a short message,
// and two of the largest payload, one solved at once and one with no
// solution below 20,000.
const int SHORT_SEED = 6;
const uint32_t SHORT_NONCE = 45829;
const int LARGEST_SEED = 81;
const uint32_t LARGEST_NONCE = 223;
const int SLOW_SEED = 0;

// The output for the header's nonce, written out as the reference: key the
// nonce eight times, header after the tag, the payload twice.
std::vector<uint8_t> ReferenceOutput(const FixedMessage& m)
{
    uint8_t chKey[32];
    for (int i = 0; i < 8; i++)
        memcpy(chKey + 4 * i, m.vchHeader.data() + 96, 4);
    std::vector<uint8_t> out(32);
    CHMAC_SHA256(chKey, 32)
        .Write(m.vchHeader.data() + 4, 100)
        .Write(m.vchPayload.data(), m.vchPayload.size())
        .Write(m.vchPayload.data(), m.vchPayload.size())
        .Finalize(out.data());
    return out;
}

void StopMessaging(int)
{
    fSecMsgEnabled = false;
}

} // namespace

TEST(SecureMessage, HeaderIsTheFieldsPackedInOrder)
{
    SecureMessage msg;
    EXPECT_EQ(std::vector<uint8_t>(msg.Header(), msg.Header() + SECMSG_HEADER_BYTES),
              std::vector<uint8_t>(SECMSG_HEADER_BYTES, 0));
    const uint8_t* pPayload = msg.pPayload;
    EXPECT_EQ(pPayload, nullptr);
    msg.nTimestamp = 0x0102030405060708;
    msg.nNonce = 0x11223344;
    msg.nPayloadSize = 0x55667788;
    msg.cpkR[0] = 3;
    msg.chMAC[31] = 9;
    EXPECT_EQ(SecMsgHeaderTime(msg.Header()), 0x0102030405060708);
    EXPECT_EQ(msg.Header()[7], 0x08);
    EXPECT_EQ(SecMsgHeaderNonce(msg.Header()), 0x11223344u);
    EXPECT_EQ(SecMsgHeaderPayloadSize(msg.Header()), 0x55667788u);
    EXPECT_EQ(msg.Header()[31], 3);
    EXPECT_EQ(msg.Header()[95], 9);
    EXPECT_EQ(SECMSG_MAX_PAYLOAD_BYTES, 4186u + 4186u / 255 + 16);
}

class SmsgPowTest : public SmsgTest
{
};

TEST_F(SmsgPowTest, ValidationCodes)
{
    FixedMessage solved(48, SHORT_SEED);
    ASSERT_EQ(solved.SetHash(), 0);
    ASSERT_EQ(solved.Nonce(), SHORT_NONCE);
    ASSERT_EQ(solved.Validate(), 0);

    FixedMessage largest(SECMSG_MAX_PAYLOAD_BYTES, LARGEST_SEED);
    ASSERT_EQ(largest.SetHash(), 0);
    EXPECT_EQ(largest.Nonce(), LARGEST_NONCE);

    // Byte 5 is not a version test: only the proof of work covers it.
    FixedMessage otherMinor(48, SHORT_SEED);
    otherMinor.vchHeader[5] = 7;
    ASSERT_EQ(otherMinor.SetHash(), 0);

    struct Case {
        const char* name;
        FixedMessage msg;
        int nExpected;
    };
    std::vector<Case> cases;
    auto add = [&](const char* name, const FixedMessage& m, int n) { cases.push_back({name, m, n}); };
    add("solved", solved, 0);
    add("largest payload", largest, 0);
    add("byte 5 not 1", otherMinor, 0);
    {
        FixedMessage m = solved;
        m.vchHeader[4] = 2;
        m.vchPayload.resize(5000); // the version is tested before the size
        add("version 2", m, 4);
    }
    {
        FixedMessage m = largest;
        m.vchPayload.push_back(0);
        add("payload 4219", m, 5);
    }
    for (int i = 0; i < 4; i++) {
        FixedMessage m = solved;
        m.vchHeader[i] ^= 0x40;
        add("tag byte changed", m, 3);
    }
    {
        // A wrong nonce carrying its own output's tag misses the target; with
        // another tag it is a mismatch.
        FixedMessage m = solved;
        SecMsgWriteLE32(m.Header() + 96, SHORT_NONCE + 1);
        const std::vector<uint8_t> out = ReferenceOutput(m);
        ASSERT_FALSE(out[31] == 0 && out[30] == 0 && (out[29] & 1) == 0);
        memcpy(m.Header(), out.data(), 4);
        add("wrong nonce, its own tag", m, 2);
        m.vchHeader[0] ^= 1;
        add("wrong nonce, another tag", m, 3);
    }
    for (const Case& c : cases)
        EXPECT_EQ(c.msg.Validate(), c.nExpected) << c.name;

    for (size_t i = 4; i < SECMSG_HEADER_BYTES; i++) {
        FixedMessage m = solved;
        m.vchHeader[i] ^= 0x01;
        const int rv = m.Validate();
        if (i == 4)
            EXPECT_EQ(rv, 4);
        else
            EXPECT_TRUE(rv == 2 || rv == 3) << "header byte " << i << " gives " << rv;
    }
    for (size_t i = 0; i < solved.vchPayload.size(); i++) {
        FixedMessage m = solved;
        m.vchPayload[i] ^= 0x80;
        const int rv = m.Validate();
        EXPECT_TRUE(rv == 2 || rv == 3) << "payload byte " << i << " gives " << rv;
    }
}

TEST_F(SmsgPowTest, SearchStopsWhenMessagingIsSwitchedOff)
{
    // Already off: no nonce is tried.
    FixedMessage idle(48, SHORT_SEED);
    memset(idle.Header(), 0xee, 4);
    SecMsgWriteLE32(idle.Header() + 96, 0xdeadbeef);
    fSecMsgEnabled = false;
    EXPECT_EQ(idle.SetHash(), 2);
    EXPECT_EQ(idle.Nonce(), 0xdeadbeefu);
    EXPECT_EQ(idle.Tag(), "eeeeeeee");

    // Switched off by a timer of the process's own CPU time, so well inside a
    // search that needs more than 20,000 tries whatever the load.
    fSecMsgEnabled = true;
    FixedMessage slow(SECMSG_MAX_PAYLOAD_BYTES, SLOW_SEED);
    memset(slow.Header(), 0xee, 4);
    struct sigaction action = {}, saved = {};
    action.sa_handler = StopMessaging;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGVTALRM, &action, &saved), 0);
    struct itimerval timer = {};
    timer.it_value.tv_usec = 20000;
    ASSERT_EQ(setitimer(ITIMER_VIRTUAL, &timer, nullptr), 0);
    const int rv = slow.SetHash();
    const struct itimerval off = {};
    setitimer(ITIMER_VIRTUAL, &off, nullptr);
    sigaction(SIGVTALRM, &saved, nullptr);

    EXPECT_EQ(rv, 2);
    EXPECT_FALSE(fSecMsgEnabled);
    EXPECT_EQ(slow.Tag(), "eeeeeeee");
    EXPECT_GT(slow.Nonce(), 0u);
    EXPECT_LT(slow.Nonce(), 20000u);
}

TEST_F(SmsgPowTest, AnIndependentSearchFindsTheSameNonceAndRefusesASingleFeed)
{
    FixedMessage m(48, SHORT_SEED);
    const std::string strHeader = HexStr(m.vchHeader), strPayload = HexStr(m.vchPayload);
    ASSERT_EQ(m.SetHash(), 0);

    ToolRun run = RunSmsgCheck({"pow", strHeader, strPayload});
    ASSERT_EQ(run.status, 0) << run.Text();
    EXPECT_EQ(run.First("NONCE "), strprintf("%u TAG %s", m.Nonce(), m.Tag().c_str()));

    // The payload fed once: a search by that rule finds a nonce and tag that
    // this node refuses.
    run = RunSmsgCheck({"pow", strHeader, strPayload, "--once"});
    ASSERT_EQ(run.status, 0) << run.Text();
    unsigned int nOnce = 0;
    char szTag[9] = {0};
    ASSERT_EQ(sscanf(run.First("NONCE ").c_str(), "%u TAG %8s", &nOnce, szTag), 2) << run.Text();
    FixedMessage single(48, SHORT_SEED);
    SecMsgWriteLE32(single.Header() + 96, nOnce);
    const std::vector<uint8_t> vchTag = ParseHex(szTag);
    memcpy(single.Header(), vchTag.data(), 4);
    EXPECT_NE(single.Validate(), 0);
}
