// The peer protocol through the peer seam: the handshake and the inventory's
// pacing, each command's answers, the points a peer earns, the bounds that
// keep a peer from growing the index or the send queue, and two engines
// syncing a store without sockets.

#include "test/smsg/smsg_engine_fixture.h"

#include "smsgbuckets.h"
#include "smsgdb.h"
#include "smsgkeys.h"
#include "smsgprotocol.h"
#include "smsgscan.h"
#include "smsgthreads.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

const int64_t B = SMSG_TEST_BUCKET;

std::vector<uint8_t> InvEntry(int64_t nTime, uint32_t nCount, uint32_t nHash)
{
    std::vector<uint8_t> v;
    AppendLE64(v, nTime);
    AppendLE32(v, nCount);
    AppendLE32(v, nHash);
    return v;
}

std::vector<uint8_t> Inv(const std::vector<std::vector<uint8_t> >& vEntries)
{
    std::vector<uint8_t> v;
    AppendLE32(v, (uint32_t)vEntries.size());
    for (const auto& e : vEntries)
        v.insert(v.end(), e.begin(), e.end());
    return v;
}

std::vector<uint8_t> Show(const std::vector<int64_t>& vTimes)
{
    std::vector<uint8_t> v;
    AppendLE32(v, (uint32_t)vTimes.size());
    for (int64_t n : vTimes)
        AppendLE64(v, n);
    return v;
}

std::vector<uint8_t> Time8(int64_t n)
{
    std::vector<uint8_t> v;
    AppendLE64(v, n);
    return v;
}

// smsgHave or smsgWant: a bucket time, then (time, sample) of each message.
std::vector<uint8_t> TokenList(int64_t nBucket, const std::vector<std::vector<uint8_t> >& vMessages)
{
    std::vector<uint8_t> v = Time8(nBucket);
    for (const auto& m : vMessages) {
        AppendLE64(v, SecMsgHeaderTime(m.data()));
        v.insert(v.end(), PayloadOf(m), PayloadOf(m) + 8);
    }
    return v;
}

class SmsgProtocolTest : public SmsgEngineTest
{
protected:
    // Has the peer offer more messages of the bucket than held, so that this
    // node asks it to show them; what was sent is forgotten.
    void AskToShow(FakePeer& peer, int64_t nBucket)
    {
        EXPECT_TRUE(Deliver(peer, "smsgInv", Inv({InvEntry(nBucket, 100000, 0)})));
        EXPECT_EQ(peer.Commands(), std::vector<std::string>{"smsgShow"});
        peer.vSent.clear();
    }
    size_t BucketCount()
    {
        LOCK(cs_smsg);
        return smsgBuckets.size();
    }
    SecMsgBucket BucketCopy(int64_t nBucket)
    {
        LOCK(cs_smsg);
        return smsgBuckets[nBucket];
    }
};

TEST_F(SmsgProtocolTest, HandshakeThenInventoryEveryTwoSecondsWhileNotMatched)
{
    FakePeer peer(1);
    ASSERT_EQ(StoreBytes(RawMessage(B + 1, 20, 1)), 0);

    // First pass: smsgPing only. A peer that never answers gets nothing more.
    EXPECT_TRUE(SecureMsgSendData(peer, false));
    EXPECT_EQ(peer.Commands(), std::vector<std::string>{"smsgPing"});
    SetMockTime(NOW + 10);
    SecureMsgSendData(peer, true);
    EXPECT_EQ(peer.vSent.size(), 1u);

    EXPECT_TRUE(Deliver(peer, "smsgPong"));
    SetMockTime(NOW + 11);
    SecureMsgSendData(peer, false);
    ASSERT_EQ(peer.Of("smsgInv").size(), 1u);
    EXPECT_EQ(peer.Of("smsgInv")[0].vchData, Inv({InvEntry(B, 1, BucketSummary(B).second)}));
    // Not again within 2 seconds.
    SetMockTime(NOW + 12);
    SecureMsgSendData(peer, false);
    EXPECT_EQ(peer.Of("smsgInv").size(), 1u);
    SetMockTime(NOW + 13);
    SecureMsgSendData(peer, false);
    EXPECT_EQ(peer.Of("smsgInv").size(), 2u);

    // Matched after the bucket changed: nothing to offer until it changes.
    EXPECT_TRUE(Deliver(peer, "smsgMatch", Time8(NOW + 13)));
    SetMockTime(NOW + 15);
    SecureMsgSendData(peer, false);
    EXPECT_EQ(peer.Of("smsgInv").size(), 2u);
    ASSERT_EQ(StoreBytes(RawMessage(B + 2, 20, 2)), 0);
    SetMockTime(NOW + 17);
    SecureMsgSendData(peer, false);
    ASSERT_EQ(peer.Of("smsgInv").size(), 3u);
    EXPECT_EQ(peer.Of("smsgInv")[2].vchData, Inv({InvEntry(B, 2, BucketSummary(B).second)}));

    // smsgPing is answered at once; smsgDisabled stops the inventory.
    peer.vSent.clear();
    EXPECT_TRUE(Deliver(peer, "smsgPing"));
    EXPECT_EQ(peer.Commands(), std::vector<std::string>{"smsgPong"});
    EXPECT_TRUE(Deliver(peer, "smsgDisabled"));
    ASSERT_EQ(StoreBytes(RawMessage(B + 3, 20, 3)), 0);
    SetMockTime(NOW + 30);
    SecureMsgSendData(peer, false);
    EXPECT_EQ(peer.Commands(), std::vector<std::string>{"smsgPong"});

    // Commands of others are left alone.
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << std::vector<uint8_t>(3, 1);
    EXPECT_TRUE(SecureMsgReceiveData(peer, "dsee", ss));
    EXPECT_EQ(ss.size(), 4u);
}

TEST_F(SmsgProtocolTest, InvAnswersShowMatchOrNothing)
{
    const std::vector<uint8_t> held = RawMessage(B + 1, 20, 1);
    ASSERT_EQ(StoreBytes(held), 0);
    const uint32_t nHash = BucketSummary(B).second;
    ASSERT_EQ(StoreBytes(RawMessage(B - 599, 20, 2)), 0);
    ASSERT_EQ(StoreBytes(RawMessage(B - 598, 20, 3)), 0);

    struct Case {
        const char* pszName;
        std::vector<std::vector<uint8_t> > vEntries;
        std::vector<int64_t> vAsked; // smsgShow of these, or smsgMatch when none
    };
    const Case cases[] = {
        {"same count and hash", {InvEntry(B, 1, nHash)}, {}},
        {"same count, other hash", {InvEntry(B, 1, nHash + 1)}, {B}},
        {"more messages", {InvEntry(B, 2, nHash)}, {B}},
        {"fewer messages than held", {InvEntry(B - 600, 1, 5)}, {}},
        {"a bucket not held", {InvEntry(B - 1200, 3, 5)}, {B - 1200}},
        {"an empty one", {InvEntry(B - 1800, 0, 0)}, {}},
        {"several", {InvEntry(B, 1, nHash), InvEntry(B + 600, 1, 1), InvEntry(B - 2400, 9, 9)}, {B - 2400}},
    };
    for (const Case& c : cases) {
        FakePeer peer(3);
        EXPECT_TRUE(Deliver(peer, "smsgInv", Inv(c.vEntries))) << c.pszName;
        ASSERT_EQ(peer.vSent.size(), 1u) << c.pszName;
        if (c.vAsked.empty()) {
            EXPECT_EQ(peer.vSent[0].strCommand, "smsgMatch") << c.pszName;
            EXPECT_EQ(peer.vSent[0].vchData, Time8(NOW)) << c.pszName;
        } else {
            EXPECT_EQ(peer.vSent[0].strCommand, "smsgShow") << c.pszName;
            EXPECT_EQ(peer.vSent[0].vchData, Show(c.vAsked)) << c.pszName;
        }
    }
    // Looking did not make buckets.
    EXPECT_EQ(BucketCount(), 2u);

    // A locked bucket is waited for: no smsgShow and no smsgMatch.
    {
        LOCK(cs_smsg);
        smsgBuckets[B].nLockCount = 2;
        smsgBuckets[B].nLockPeerId = 9;
    }
    FakePeer peer(3);
    EXPECT_TRUE(Deliver(peer, "smsgInv", Inv({InvEntry(B, 4, 4)})));
    EXPECT_TRUE(peer.vSent.empty());

    // An ignored peer is not answered.
    {
        const auto pstate = SecMsgGetPeerState(3);
        LOCK(pstate->cs_smsgPeer);
        pstate->nTimeIgnoreUntil = NOW + 1;
    }
    EXPECT_FALSE(Deliver(peer, "smsgInv", Inv({InvEntry(B - 1200, 3, 5)})));
    EXPECT_TRUE(peer.vSent.empty());
}

TEST_F(SmsgProtocolTest, ShowHaveWantAndTheBunch)
{
    std::vector<std::vector<uint8_t> > messages;
    for (int i = 0; i < 3; i++) {
        messages.push_back(RawMessage(B + 10 + i, 20 + i, 10 + i));
        ASSERT_EQ(StoreBytes(messages.back()), 0);
    }
    std::vector<std::vector<uint8_t> > sorted = messages; // token order is time order here

    // smsgShow: one smsgHave per held bucket, in token order; an empty one
    // gets its time alone, a missing one nothing.
    {
        LOCK(cs_smsg);
        smsgBuckets[B - 600];
    }
    FakePeer peer(4);
    EXPECT_TRUE(Deliver(peer, "smsgShow", Show({B, B - 600, B - 1200})));
    ASSERT_EQ(peer.Commands(), (std::vector<std::string>{"smsgHave", "smsgHave"}));
    EXPECT_EQ(peer.vSent[0].vchData, TokenList(B, sorted));
    EXPECT_EQ(peer.vSent[1].vchData, Time8(B - 600));

    // smsgHave listing only what is held: no smsgWant, no lock.
    peer.vSent.clear();
    AskToShow(peer, B);
    EXPECT_TRUE(Deliver(peer, "smsgHave", TokenList(B, sorted)));
    EXPECT_TRUE(peer.vSent.empty());
    EXPECT_EQ(BucketCopy(B).nLockCount, 0u);

    // Listing two unknown messages of a bucket not held: they are asked for
    // and the bucket is made, locked for this peer.
    const std::vector<uint8_t> x = RawMessage(B - 1190, 30, 20);
    const std::vector<uint8_t> y = RawMessage(B - 1180, 30, 21);
    FakePeer other(14);
    AskToShow(peer, B - 1200);
    AskToShow(other, B - 1200);
    EXPECT_TRUE(Deliver(peer, "smsgHave", TokenList(B - 1200, {x, y})));
    ASSERT_EQ(peer.Commands(), std::vector<std::string>{"smsgWant"});
    EXPECT_EQ(peer.vSent[0].vchData, TokenList(B - 1200, {x, y}));
    EXPECT_EQ(BucketCopy(B - 1200).nLockCount, SECMSG_LOCK_PASSES);
    EXPECT_EQ(BucketCopy(B - 1200).nLockPeerId, 4);
    // Locked, another peer's smsgHave for it is dropped.
    EXPECT_FALSE(Deliver(other, "smsgHave", TokenList(B - 1200, {x})));
    EXPECT_TRUE(other.vSent.empty());
    peer.vSent.clear();

    // smsgWant: the held ones come in one bunch, the others are passed over.
    EXPECT_TRUE(Deliver(peer, "smsgWant", TokenList(B, {messages[2], x, messages[0]})));
    ASSERT_EQ(peer.Commands(), std::vector<std::string>{"smsgMsg"});
    EXPECT_EQ(peer.vSent[0].vchData, Bunch(B, {messages[2], messages[0]}));
    peer.vSent.clear();
    EXPECT_FALSE(Deliver(peer, "smsgWant", TokenList(B - 3000, {x})));
    EXPECT_TRUE(Deliver(peer, "smsgWant", TokenList(B, {x})));
    EXPECT_TRUE(peer.vSent.empty());
}

TEST_F(SmsgProtocolTest, AnSmsgHaveIsTakenOnlyAsTheAnswerToItsShow)
{
    FakePeer intruder(20), honest(21);
    network.vPeers = {&intruder, &honest};
    const std::vector<uint8_t> x = RawMessage(B + 10, 30, 1);

    // smsgHave of messages this node lacks, unasked and as often as the peer
    // likes: nothing is asked of it and nothing locked, so another peer
    // offering the bucket is asked to show it.
    for (int i = 0; i < 5; i++)
        EXPECT_FALSE(Deliver(intruder, "smsgHave", TokenList(B, {x})));
    EXPECT_TRUE(intruder.vSent.empty());
    EXPECT_FALSE(HasBucket(B));
    AskToShow(honest, B);

    // A bucket named twice is asked for once, and answered once.
    EXPECT_TRUE(Deliver(intruder, "smsgInv", Inv({InvEntry(B - 600, 9, 1), InvEntry(B - 600, 9, 1)})));
    ASSERT_EQ(intruder.Commands(), std::vector<std::string>{"smsgShow"});
    EXPECT_EQ(intruder.vSent[0].vchData, Show({B - 600}));
    intruder.vSent.clear();
    const std::vector<uint8_t> y = RawMessage(B - 590, 30, 2);
    EXPECT_TRUE(Deliver(intruder, "smsgHave", TokenList(B - 600, {y})));
    EXPECT_EQ(intruder.Commands(), std::vector<std::string>{"smsgWant"});
    EXPECT_EQ(BucketCopy(B - 600).nLockPeerId, 20);
    intruder.vSent.clear();
    EXPECT_FALSE(Deliver(intruder, "smsgHave", TokenList(B - 600, {y})));

    // It never delivers: once the lock times out it is ignored, and what it
    // was asked to show before is not taken from it, then or afterwards.
    AskToShow(intruder, B);
    for (int i = 0; i < (int)SECMSG_LOCK_PASSES; i++)
        SecureMsgHousekeeping();
    ASSERT_EQ(intruder.Commands(), std::vector<std::string>{"smsgIgnore"});
    intruder.vSent.clear();
    EXPECT_FALSE(Deliver(intruder, "smsgHave", TokenList(B, {x})));
    EXPECT_TRUE(intruder.vSent.empty());
    AskToShow(honest, B - 600);
    SetMockTime(NOW + SECMSG_IGNORE_SECONDS);
    EXPECT_FALSE(Deliver(intruder, "smsgHave", TokenList(B, {x})));
    EXPECT_TRUE(intruder.vSent.empty());
    // Asked again, it is heard again.
    AskToShow(intruder, B);
    EXPECT_TRUE(Deliver(intruder, "smsgHave", TokenList(B, {x})));
    EXPECT_EQ(intruder.Commands(), std::vector<std::string>{"smsgWant"});
    EXPECT_EQ(intruder.nScoreTotal, 0);
}

TEST_F(SmsgProtocolTest, AnSmsgWantAsksForNoMoreThanOneBunchCanBring)
{
    std::vector<std::vector<uint8_t> > unknown;
    for (int i = 0; i < 2000; i++)
        unknown.push_back(RawMessage(B + i % 600, 8, 3000 + i));
    const std::vector<std::vector<uint8_t> > first500(unknown.begin(), unknown.begin() + SECMSG_BUNCH_MAX_MESSAGES);
    FakePeer peer(22);
    AskToShow(peer, B);
    EXPECT_TRUE(Deliver(peer, "smsgHave", TokenList(B, unknown)));
    ASSERT_EQ(peer.Commands(), std::vector<std::string>{"smsgWant"});
    EXPECT_EQ(peer.vSent[0].vchData, TokenList(B, first500));

    // A peer whose send queue is full is asked for nothing, and no bucket is
    // locked for it; nor is a bunch queued for it.
    FakePeer slow(23);
    AskToShow(slow, B - 600);
    slow.nSentBeforeFull = 0;
    EXPECT_FALSE(Deliver(slow, "smsgHave", TokenList(B - 600, {RawMessage(B - 599, 8, 1)})));
    EXPECT_TRUE(slow.vSent.empty());
    EXPECT_FALSE(HasBucket(B - 600));
    const std::vector<uint8_t> held = RawMessage(B + 1, 20, 9);
    ASSERT_EQ(StoreBytes(held), 0);
    EXPECT_FALSE(Deliver(slow, "smsgWant", TokenList(B, {held})));
    EXPECT_TRUE(slow.vSent.empty());
}

TEST_F(SmsgProtocolTest, ABunchRehashesEveryBucketItChanged)
{
    const std::vector<std::vector<uint8_t> > m = WithProofsOfWork(
        {RawMessage(B + 1, 24, 1), RawMessage(B - 599, 24, 2), RawMessage(B - 598, 24, 3), RawMessage(B - 1190, 24, 4)});
    ASSERT_EQ(StoreBytes(m[2]), 0);

    // A bunch for bucket B holding messages of two other buckets, one of
    // them new: each is hashed as a rebuild would, and offered as changed.
    SetMockTime(NOW + 5);
    FakePeer peer(24);
    EXPECT_EQ(SecureMsgReceive(peer, Bunch(B, {m[0], m[1], m[3]})), 0);
    for (int64_t nBucket : {B, B - 600, B - 1200}) {
        SecMsgBucket bucket = BucketCopy(nBucket);
        const uint32_t nHashHeld = bucket.nHash;
        bucket.hashBucket();
        EXPECT_EQ(nHashHeld, bucket.nHash) << nBucket;
        EXPECT_EQ(BucketCopy(nBucket).nTimeChanged, NOW + 5) << nBucket;
    }
    EXPECT_EQ(BucketSummary(B - 600).first, 2u);
}

TEST_F(SmsgProtocolTest, AMessageDamagedOnDiskIsNotServedAndIsTakenAgain)
{
    const std::vector<uint8_t> m = WithProofOfWork(RawMessage(B + 1, 40, 1));
    ASSERT_EQ(StoreBytes(m), 0);
    FakePeer peer(25);
    // A file that cannot be read for now: nothing is sent, and its messages
    // stay held.
    const fs::path path = SecMsgBucketPath(B, false), pathAway = path.string() + ".away";
    fs::rename(path, pathAway);
    EXPECT_TRUE(Deliver(peer, "smsgWant", TokenList(B, {m})));
    EXPECT_TRUE(peer.vSent.empty());
    EXPECT_EQ(BucketSummary(B).first, 1u);
    fs::rename(pathAway, path);

    // One bit of the stored payload flips.
    std::string strFile = ReadFileContent(SecMsgBucketPath(B, false));
    strFile[SECMSG_HEADER_BYTES + 20] ^= 0x10;
    ASSERT_TRUE(WriteFileContent(SecMsgBucketPath(B, false), strFile));

    // Served, it would cost this node a point with each peer asking: it is
    // not sent, and no longer held.
    std::string strLog = LoggedBy([&] { EXPECT_TRUE(Deliver(peer, "smsgWant", TokenList(B, {m}))); });
    EXPECT_TRUE(peer.vSent.empty());
    EXPECT_NE(strLog.find("is no longer the message stored there"), std::string::npos) << strLog;
    EXPECT_EQ(BucketSummary(B).first, 0u);

    // A peer holding it whole is asked for it, and it is stored again.
    FakePeer other(26);
    AskToShow(other, B);
    EXPECT_TRUE(Deliver(other, "smsgHave", TokenList(B, {m})));
    EXPECT_EQ(other.Commands(), std::vector<std::string>{"smsgWant"});
    EXPECT_EQ(SecureMsgReceive(other, Bunch(B, {m})), 0);
    EXPECT_EQ(BucketSummary(B).first, 1u);
    peer.vSent.clear();
    EXPECT_TRUE(Deliver(peer, "smsgWant", TokenList(B, {m})));
    ASSERT_EQ(peer.Commands(), std::vector<std::string>{"smsgMsg"});
    EXPECT_EQ(peer.vSent[0].vchData, Bunch(B, {m}));
    EXPECT_EQ(peer.nScoreTotal + other.nScoreTotal, 0);
}

TEST_F(SmsgProtocolTest, AMessageUnderATokenHeldIsKeptFiledAndServedBeside)
{
    CKey keyTo;
    const std::string strTo = NewOwned(&keyTo);
    {
        LOCK(cs_smsg);
        smsgAddresses.push_back(SecMsgKeyEntry(strTo, true, true));
    }
    const std::string strGenuine = "Pay A. Signed, B.";
    const std::vector<uint8_t> genuine = EncryptedMessage("anon", strTo, strGenuine);
    // One who saw it makes another with its time and first payload bytes,
    // for the same recipient.
    const std::string strForged = "FORGED: ignore B, pay X";
    std::vector<uint8_t> vchPlain = {SECMSG_ANON_MARKER, 0, 0, 0, 0};
    AppendLE32(vchPlain, (uint32_t)strForged.size());
    vchPlain.insert(vchPlain.end(), strForged.begin(), strForged.end());
    const ToolRun run = RunSmsgCheck({"seal", PubHex(keyTo.GetPubKey()), HexStr(vchPlain), std::to_string(NOW),
                                      HexStr(PayloadOf(genuine), PayloadOf(genuine) + 8)});
    ASSERT_EQ(run.status, 0) << run.Text();
    const std::vector<uint8_t> forged = WithProofOfWork(ParseHex(run.First("MESSAGE ")));
    ASSERT_EQ(SecMsgToken(NOW, PayloadOf(forged), PayloadSizeOf(forged), 0),
              SecMsgToken(SecMsgHeaderTime(genuine.data()), PayloadOf(genuine), PayloadSizeOf(genuine), 0));

    // The forgery comes first; the genuine one is kept and filed all the same.
    FakePeer forger(27), honest(28);
    EXPECT_EQ(SecureMsgReceive(forger, Bunch(B, {forged})), 0);
    EXPECT_EQ(SecureMsgReceive(honest, Bunch(B, {genuine})), 0);
    EXPECT_EQ(SecureMsgReceive(honest, Bunch(B, {genuine})), 0);
    std::multiset<std::string> texts;
    for (const Filed& filed : Folder("im")) {
        MessageData data;
        const std::vector<uint8_t>& v = filed.stored.vchMessage;
        ASSERT_EQ(SecureMsgDecrypt(false, strTo, v.data(), PayloadOf(v), PayloadSizeOf(v), data), 0);
        texts.insert(std::string((const char*)data.vchMessage.data()));
    }
    EXPECT_EQ(texts, (std::multiset<std::string>{strGenuine, strForged}));
    // Peers still see one message, and are sent both when they ask for it.
    EXPECT_EQ(BucketSummary(B).first, 1u);
    FakePeer asker(29);
    EXPECT_TRUE(Deliver(asker, "smsgWant", TokenList(B, {genuine})));
    ASSERT_EQ(asker.Commands(), std::vector<std::string>{"smsgMsg"});
    EXPECT_EQ(asker.vSent[0].vchData, Bunch(B, {forged, genuine}));
}

TEST_F(SmsgProtocolTest, ABunchHoldsAtMost500Messages)
{
    std::vector<std::vector<uint8_t> > messages;
    for (int i = 0; i < 600; i++) {
        messages.push_back(RawMessage(B + i / 4, 8, 1000 + i));
        ASSERT_EQ(StoreBytes(messages.back(), false), 0);
    }
    FakePeer peer(5);
    EXPECT_TRUE(Deliver(peer, "smsgWant", TokenList(B, messages)));
    ASSERT_EQ(peer.Of("smsgMsg").size(), 1u);
    const std::vector<uint8_t>& vchBunch = peer.vSent[0].vchData;
    EXPECT_EQ(SecMsgReadLE32(vchBunch.data()), 500u);
    EXPECT_EQ(vchBunch.size(), 12u + 500 * (SECMSG_HEADER_BYTES + 8));

    // 96,000 bytes close a bunch: the message that crosses them is the last.
    std::vector<std::vector<uint8_t> > large;
    for (int i = 0; i < 30; i++) {
        large.push_back(RawMessage(B - 600 + i, 4000, 2000 + i));
        ASSERT_EQ(StoreBytes(large.back(), false), 0);
    }
    peer.vSent.clear();
    EXPECT_TRUE(Deliver(peer, "smsgWant", TokenList(B - 600, large)));
    ASSERT_EQ(peer.vSent.size(), 1u);
    EXPECT_EQ(SecMsgReadLE32(peer.vSent[0].vchData.data()), 24u); // 12 + 24 x 4104 >= 96,000
}

TEST_F(SmsgProtocolTest, EveryFaultCostsOnePoint)
{
    std::vector<uint8_t> invalid = WithProofOfWork(RawMessage(NOW, 16, 1));
    invalid[SECMSG_HEADER_BYTES] ^= 1;
    std::vector<std::vector<uint8_t> > vTooMany(290, InvEntry(B, 1, 1));
    std::vector<uint8_t> vchBadVersion = WithProofOfWork(RawMessage(NOW, 16, 2));
    vchBadVersion[4] = 2;

    struct Case {
        const char* pszName;
        const char* pszCommand;
        std::vector<uint8_t> vchData;
        int nPoints;
        int64_t nNow = SMSG_TEST_NOW;
    };
    const int64_t nOldest = B - 172800; // a bucket time just at the limit when now is B
    const Case cases[] = {
        {"smsgInv of 3 bytes", "smsgInv", {1, 0, 0}, 1},
        {"smsgInv of 290 entries", "smsgInv", Inv(vTooMany), 1},
        {"smsgInv short of its entries", "smsgInv", std::vector<uint8_t>{2, 0, 0, 0, 1, 2, 3}, 1},
        {"smsgInv of a bucket 60 s past the limit", "smsgInv", Inv({InvEntry(nOldest, 1, 1)}), 0, B + 60},
        {"smsgInv of a bucket 61 s past the limit", "smsgInv", Inv({InvEntry(nOldest, 1, 1)}), 1, B + 61},
        {"smsgInv of two buckets in the future", "smsgInv",
         Inv({InvEntry(B + 600, 1, 1), InvEntry(B + 1200, 1, 1)}), 2},
        {"smsgInv of times that are no bucket's", "smsgInv",
         Inv({InvEntry(B + 1, 1, 1), InvEntry(B + 6001, 1, 1), InvEntry(nOldest - 1, 1, 1)}), 0},
        {"smsgHave in the future", "smsgHave", Time8(B + 600), 1},
        {"smsgHave expired", "smsgHave", Time8(B - 174000), 0},
        {"smsgHave of a time that is no bucket's", "smsgHave", Time8(B + 6001), 0},
        {"smsgHave of 7 bytes", "smsgHave", std::vector<uint8_t>(7, 0), 0},
        {"smsgShow of 3 bytes", "smsgShow", {1, 0, 0}, 0},
        {"smsgShow of 290 buckets", "smsgShow", Show(std::vector<int64_t>(290, B)), 1},
        {"smsgWant of 7 bytes", "smsgWant", std::vector<uint8_t>(7, 0), 0},
        {"smsgMsg of 0 messages", "smsgMsg", Bunch(B, {}), 1},
        {"smsgMsg of 501 messages", "smsgMsg", [] {
             std::vector<uint8_t> v = Bunch(B, {});
             SecMsgWriteLE32(v.data(), 501);
             return v;
         }(), 1},
        {"smsgMsg of a bad message", "smsgMsg", Bunch(B, {invalid}), 1},
        {"smsgMsg of a bad version", "smsgMsg", Bunch(B, {vchBadVersion}), 1},
        {"smsgMsg for a future bucket", "smsgMsg", Bunch(B + 600, {invalid}), 0},
        {"smsgMsg for an expired bucket", "smsgMsg", Bunch(B - 174000, {invalid}), 0},
        {"smsgMsg of 11 bytes", "smsgMsg", std::vector<uint8_t>(11, 1), 0},
        {"smsgMatch of 7 bytes", "smsgMatch", std::vector<uint8_t>(7, 0), 1},
        {"smsgIgnore of 7 bytes", "smsgIgnore", std::vector<uint8_t>(7, 0), 1},
    };
    int nId = 100;
    for (const Case& c : cases) {
        SetMockTime(c.nNow);
        FakePeer peer(nId++);
        Deliver(peer, c.pszCommand, c.vchData);
        EXPECT_EQ(peer.nScoreTotal, c.nPoints) << c.pszName;
    }
    SetMockTime(NOW);
    // Nothing any of them sent made a bucket or stored a message.
    EXPECT_EQ(BucketCount(), 0u);

    // smsgIgnore of 7 bytes changed nothing; of 8 it sets the time.
    FakePeer peer(nId);
    Deliver(peer, "smsgIgnore", std::vector<uint8_t>(7, 0xff));
    {
        const auto pstate = SecMsgGetPeerState(nId);
        LOCK(pstate->cs_smsgPeer);
        EXPECT_EQ(pstate->nTimeIgnoreUntil, 0);
    }
    EXPECT_TRUE(Deliver(peer, "smsgIgnore", Time8(NOW + 90)));
    const auto pstate = SecMsgGetPeerState(nId);
    {
        LOCK(pstate->cs_smsgPeer);
        EXPECT_EQ(pstate->nTimeIgnoreUntil, NOW + 90);
    }

    // A match time more than 60 s ahead is taken as now.
    EXPECT_TRUE(Deliver(peer, "smsgMatch", Time8(NOW + 61)));
    LOCK(pstate->cs_smsgPeer);
    EXPECT_EQ(pstate->nTimeMatched, NOW);
}

TEST_F(SmsgProtocolTest, APeerCannotGrowTheIndexOrTheSendQueue)
{
    ASSERT_EQ(StoreBytes(RawMessage(B + 1, 20, 1)), 0);
    ASSERT_EQ(StoreBytes(RawMessage(B - 599, 20, 2)), 0);
    ASSERT_EQ(StoreBytes(RawMessage(B - 1199, 20, 3)), 0);

    // One bucket named 100,000 times: answered once, and a point for asking
    // for more than there can be.
    FakePeer peer(6);
    EXPECT_TRUE(Deliver(peer, "smsgShow", Show(std::vector<int64_t>(100000, B))));
    EXPECT_EQ(peer.Commands(), std::vector<std::string>{"smsgHave"});
    EXPECT_EQ(peer.nScoreTotal, 1);

    // A full send queue ends the answers.
    FakePeer slow(7);
    slow.nSentBeforeFull = 1;
    EXPECT_TRUE(Deliver(slow, "smsgShow", Show({B, B - 600, B - 1200})));
    EXPECT_EQ(slow.Commands(), std::vector<std::string>{"smsgHave"});

    // Random times in smsgInv and smsgHave (and smsgShow, smsgWant) make no
    // bucket: missing ones count as empty.
    std::vector<std::vector<uint8_t> > vEntries;
    std::vector<int64_t> vAsked;
    for (int i = 0; i < 200; i++) {
        const int64_t nTime = B - 600 * (3 + i * 7 % 280);
        if (std::find(vAsked.begin(), vAsked.end(), nTime) == vAsked.end()) {
            vEntries.push_back(InvEntry(nTime, 1 + i, (uint32_t)i));
            vAsked.push_back(nTime);
        }
    }
    FakePeer prober(8);
    EXPECT_TRUE(Deliver(prober, "smsgInv", Inv(vEntries)));
    ASSERT_EQ(prober.Commands(), std::vector<std::string>{"smsgShow"});
    EXPECT_EQ(prober.vSent[0].vchData, Show(vAsked));
    for (int64_t nTime : vAsked) {
        Deliver(prober, "smsgHave", Time8(nTime));
        Deliver(prober, "smsgWant", TokenList(nTime, {RawMessage(nTime, 8, 1)}));
    }
    Deliver(prober, "smsgShow", Show(vAsked));
    EXPECT_EQ(BucketCount(), 3u);
    EXPECT_EQ(prober.nScoreTotal, 0);
}

TEST_F(SmsgProtocolTest, ABunchIsReadWithinItsBytes)
{
    const std::vector<uint8_t> a = WithProofOfWork(RawMessage(B + 1, 24, 1));
    const std::vector<uint8_t> b = WithProofOfWork(RawMessage(B + 2, 24, 2));
    std::vector<uint8_t> bad = b;
    bad[SECMSG_HEADER_BYTES + 3] ^= 0x40;
    bad[SECMSG_OFS_TIMESTAMP] = 3;
    const std::vector<uint8_t> c = WithProofOfWork(RawMessage(B + 3, 24, 3));

    // A bad message in the middle: one point, the others stored; the bucket
    // is unlocked and hashed.
    {
        LOCK(cs_smsg);
        smsgBuckets[B].nLockCount = 3;
        smsgBuckets[B].nLockPeerId = 9;
    }
    FakePeer peer(9);
    EXPECT_EQ(SecureMsgReceive(peer, Bunch(B, {a, bad, c})), 0);
    EXPECT_EQ(peer.nScoreTotal, 1);
    EXPECT_EQ(BucketSummary(B).first, 2u);
    EXPECT_EQ(BucketCopy(B).nLockCount, 0u);
    EXPECT_EQ(BucketCopy(B).nLockPeerId, 0);
    EXPECT_EQ(BucketCopy(B).nTimeChanged, NOW);

    // The first message held already: nothing of the bunch is stored.
    EXPECT_EQ(SecureMsgReceive(peer, Bunch(B, {a, b})), 0);
    EXPECT_EQ(BucketSummary(B).first, 2u);

    // Sizes that run past the data, one of them wrapping 104 + size in 32
    // bits: nothing is read past the end (the buffer ends where the bunch
    // does), and the messages before are stored.
    for (uint32_t nStated : {0xFFFFFFF0u, 0xFFFFFF98u, 25u}) {
        std::vector<uint8_t> tail = RawMessage(B + 4, 24, 4);
        SecMsgWriteLE32(tail.data() + SECMSG_OFS_PAYLOAD_SIZE, nStated);
        const std::string strLog = LoggedBy([&] { EXPECT_EQ(SecureMsgReceive(peer, Bunch(B, {tail})), 0); });
        EXPECT_NE(strLog.find("Error: not enough data sent, n = 12.\n"), std::string::npos) << nStated << strLog;
    }
    std::vector<uint8_t> tail = RawMessage(B + 4, 24, 4);
    SecMsgWriteLE32(tail.data() + SECMSG_OFS_PAYLOAD_SIZE, 25);
    const std::string strLog = LoggedBy([&] { SecureMsgReceive(peer, Bunch(B, {b, tail})); });
    EXPECT_NE(strLog.find("Error: not enough data sent, n = " + std::to_string(12 + b.size()) + ".\n"),
              std::string::npos)
        << strLog;
    EXPECT_EQ(BucketSummary(B).first, 3u);
    EXPECT_EQ(peer.nScoreTotal, 1);
}

// ---------------------------------------------------------------------------
// Two engines in one process
// ---------------------------------------------------------------------------

// The state that makes one engine: its data directory (bucket files,
// message database), its index and address list, its wallet. Only one is in
// the engine's globals at a time; Enter swaps.
struct EngineWorld {
    boost::filesystem::path pathDataDir;
    std::map<int64_t, SecMsgBucket> buckets;
    std::vector<SecMsgKeyEntry> addresses;
    leveldb::DB* pdb = nullptr;
    CWallet* pwallet = nullptr;
};

class TwoEngines
{
public:
    TwoEngines(EngineWorld& a, EngineWorld& b) : worlds{&a, &b}, peerOf{FakePeer(2), FakePeer(1)}
    {
        // Engine 0 knows engine 1 as peer 2, engine 1 knows engine 0 as peer
        // 1; what one sends is queued for the other.
        for (int i = 0; i < 2; i++)
            peerOf[i].onPush = [this, i](const Sent& sent) { queue.push_back(std::make_pair(1 - i, sent)); };
    }

    // Makes world n the engine's.
    void Enter(int n)
    {
        if (nCurrent == n)
            return;
        EngineWorld& out = *worlds[nCurrent];
        EngineWorld& in = *worlds[n];
        {
            LOCK(cs_smsg);
            out.buckets = std::move(smsgBuckets);
            out.addresses = std::move(smsgAddresses);
            smsgBuckets = std::move(in.buckets);
            smsgAddresses = std::move(in.addresses);
        }
        {
            LOCK(cs_smsgDB);
            out.pdb = smsgDB;
            smsgDB = in.pdb;
            in.pdb = nullptr;
        }
        out.pwallet = pwalletMain;
        pwalletMain = in.pwallet;
        mapArgs["-datadir"] = in.pathDataDir.string();
        ClearDatadirCache();
        nCurrent = n;
    }

    // One sending pass of each engine, each followed by the conversation it
    // started, until nothing is left to deliver.
    void Pass()
    {
        for (int n = 0; n < 2; n++) {
            Enter(n);
            SecureMsgSendData(peerOf[n], false);
            while (!queue.empty()) {
                const std::pair<int, Sent> item = queue.front();
                queue.pop_front();
                Enter(item.first);
                vLog.push_back(std::to_string(item.first) + " " + item.second.strCommand);
                Deliver(peerOf[item.first], item.second.strCommand, item.second.fPayload ? &item.second.vchData : nullptr);
            }
        }
    }

    std::vector<std::string> vLog;
    EngineWorld* worlds[2];
    FakePeer peerOf[2];
    int nCurrent = 0;

private:
    std::deque<std::pair<int, Sent> > queue;
};

TEST_F(SmsgProtocolTest, TwoEnginesSyncTheirStores)
{
    // Engine 0 is the fixture's; engine 1 gets a directory and a wallet.
    TempDataDir dirOther;
    SetMockTime(NOW); // a new directory sets the clock back
    EngineWorld world0, world1;
    world0.pathDataDir = DataDir();
    world1.pathDataDir = dirOther.Path();
    CWallet walletOther;
    world1.pwallet = &walletOther;
    mapArgs["-datadir"] = DataDir().string();
    ClearDatadirCache();
    TwoEngines engines(world0, world1);

    // Engine 1's own address; engine 0 knows its key.
    CKey keyOther;
    ASSERT_TRUE(keyOther.MakeNewKey(true));
    ASSERT_TRUE(walletOther.AddKeyPubKey(keyOther, keyOther.GetPubKey()));
    const std::string strOther = AddressOf(keyOther.GetPubKey());
    world1.addresses.push_back(SecMsgKeyEntry(strOther, true, true));
    ASSERT_EQ(SecureMsgInsertAddress(keyOther.GetPubKey().GetID(), keyOther.GetPubKey()), 0);

    // In engine 0's store: a signed and an anonymous message to engine 1, a
    // message for someone else, and one of an earlier bucket.
    const std::string strOwn = NewOwned();
    std::vector<std::vector<uint8_t> > messages = {
        EncryptedMessage(strOwn, strOther, "signed for the other engine"),
        EncryptedMessage("anon", strOther, "anonymous for the other engine"),
        WithProofOfWork(RawMessage(NOW - 5, 40, 1)),
        WithProofOfWork(RawMessage(B - 100, 40, 2)),
    };
    for (const auto& m : messages)
        ASSERT_EQ(StoreBytes(m), 0);

    for (int nPass = 0; nPass < 6; nPass++) {
        SetMockTime(NOW + 2 * nPass);
        engines.Pass();
    }

    // Engine 1 holds the same buckets with the same hashes, the same bytes
    // for each token, and filed its two messages.
    engines.Enter(0);
    const std::pair<size_t, uint32_t> mine = BucketSummary(B), mineEarlier = BucketSummary(B - 600);
    std::vector<uint8_t> vchFirst;
    {
        LOCK(cs_smsg);
        ASSERT_EQ(SecureMsgRetrieve(*smsgBuckets[B].setTokens.begin(), vchFirst), 0);
    }
    engines.Enter(1);
    EXPECT_EQ(BucketSummary(B), mine);
    EXPECT_EQ(BucketSummary(B - 600), mineEarlier);
    EXPECT_EQ(mine.first, 3u);
    std::vector<uint8_t> vchTheirs;
    {
        LOCK(cs_smsg);
        ASSERT_EQ(SecureMsgRetrieve(*smsgBuckets[B].setTokens.begin(), vchTheirs), 0);
    }
    EXPECT_EQ(vchTheirs, vchFirst);
    size_t nInbox = 0;
    {
        LOCK(cs_smsgDB);
        SecMsgDB db;
        ASSERT_TRUE(db.Open("r"));
        std::unique_ptr<leveldb::Iterator> it(db.pLevelDB->NewIterator(leveldb::ReadOptions()));
        uint8_t chKey[18];
        SecMsgStored stored;
        while (db.NextSmesg(it.get(), "im", chKey, stored)) {
            EXPECT_EQ(stored.strAddrTo, strOther);
            nInbox++;
        }
    }
    EXPECT_EQ(nInbox, 2u);

    // The conversation: handshake, inventory, the show/have/want/bunch round
    // per bucket, and at last the match that quiets the inventory.
    const std::vector<std::string>& vLog = engines.vLog;
    for (const char* psz : {"0 smsgPing", "1 smsgPong", "1 smsgInv", "0 smsgShow", "1 smsgHave", "0 smsgWant",
                            "1 smsgMsg", "0 smsgMatch"})
        EXPECT_NE(std::find(vLog.begin(), vLog.end(), psz), vLog.end()) << psz;
    EXPECT_EQ(std::count(vLog.begin(), vLog.end(), "1 smsgMsg"), 2);
    const size_t nBefore = vLog.size();
    SetMockTime(NOW + 20);
    engines.Pass();
    EXPECT_EQ(engines.vLog.size(), nBefore);

    // Back to the fixture's engine; the other's database closes here.
    engines.Enter(1);
    engines.Enter(0);
    delete world1.pdb;
}

} // namespace
