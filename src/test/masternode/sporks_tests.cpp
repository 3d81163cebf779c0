// Sporks: the message's hash and signed text, the signer's key, and the
// "spork" and "getsporks" handling between peers on socket pairs.

#include "sporks.h"

#include "base58.h"
#include "extensionhandlers.h"
#include "hash.h"
#include "main.h"
#include "util.h"
#include "utiltime.h"

#include "test/lib/chain/chainbuilder.h"
#include "test/lib/net/testpeer.h"
#include "test/lib/testutil.h"
#include "test/node/node_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Looks the score up by node id. The tests read it to tell a message that was merely dropped (0)
// from one that was punished (100).
int Score(CNode* pnode)
{
    CNodeStateStats stats;
    EXPECT_TRUE(GetNodeStateStats(pnode->GetId(), stats));
    return stats.nMisbehaviourScore;
}

// Returns a copy made under the outbox lock. The queue itself is not emptied, so announcements
// from earlier messages are still in it at the next call.
std::vector<CInv> QueuedInventory(CNode* pnode)
{
    LOCK(pnode->cs_invOutbox);
    return pnode->vInvOutbox;
}

// The test-only set (whose spork key the test signer key is), a chain of a
// few blocks, this manager installed as the spork handler and two peers.
class Sporks : public ChainBuilderTest<CChainParams::UNITTEST>
{
protected:
    ScopedNodeSignals signals;
    CSporkManager manager;
    TestPeer sender{"203.0.113.7:34232"};
    TestPeer other{"203.0.113.8:34232"};

    void SetUp() override
    {
        chain.AddBlocks(3);
        // With the clock fixed, a spork signed during the test carries exactly GetTime() as its
        // signing time.
        SetMockTime(chain.Tip()->nTime + 10);
        {
            LOCK(cs_sporks);
            // Both maps are global and outlive a test. An active spork left over with a later
            // signing time would make a new one lose.
            mapSporks.clear();
            mapSporksActive.clear();
        }
        CExtensionHandlers handlers;
        handlers.psporks = &manager;
        SetExtensionHandlers(handlers);
        for (TestPeer* peer : {&sender, &other}) {
            peer->List();
            peer->CompleteHandshake();
        }
    }
    void TearDown() override
    {
        // The handlers point at manager, a member of this fixture, so they are cleared before it
        // goes. fLiteMode is global as well and is reset for the tests that follow.
        ClearExtensionHandlers();
        fLiteMode = false;
        LOCK(cs_sporks);
        mapSporks.clear();
        mapSporksActive.clear();
    }

    // The signature covers the id, the value and the time, so it is made after they are set.
    // Another key gives a complete message that fails the signature check.
    static CSporkMessage Signed(int nId, int64_t nValue, int64_t nTime, const CKey& key = TestOnlySignerKey())
    {
        CSporkMessage spork(nId, nValue, nTime);
        std::string strError;
        EXPECT_TRUE(fogWeaveSigner.SignMessage(spork.SignedText(), strError, spork.vchSig, key));
        return spork;
    }
    void Send(const CSporkMessage& spork) { DeliverMessage(sender.get(), "spork", MessagePayload(spork)); }
};

TEST(SporkMessage, HashCoversTheTwentyFourBytesAndTheTextJoinsTheDecimals)
{
    CSporkMessage spork(SPORK_5_MAX_VALUE, -5, 7);
    // The decimals 10004, -5 and 7 are joined without separators; the minus sign belongs to the
    // value.
    EXPECT_EQ(spork.SignedText(), "10004-57");

    spork = CSporkMessage(0x01020304, 0x1112131415161718LL, 0x2122232425262728LL);
    // The hashed bytes are the id in four bytes, four zero bytes, then the value and the time in
    // eight bytes each, all with the lowest byte first. The zero bytes count: leaving them out
    // would change the hash.
    const unsigned char vch[24] = {0x04, 0x03, 0x02, 0x01, 0,    0,    0,    0,    0x18, 0x17, 0x16, 0x15,
                                   0x14, 0x13, 0x12, 0x11, 0x28, 0x27, 0x26, 0x25, 0x24, 0x23, 0x22, 0x21};
    EXPECT_EQ(spork.GetHash(), Hash(vch, vch + sizeof(vch)));
    spork.vchSig.assign(65, 0x42);
    EXPECT_EQ(spork.GetHash(), Hash(vch, vch + sizeof(vch))) << "the signature is not hashed";
}

TEST_F(Sporks, TheSignerTakesOnlyTheSporkKey)
{
    EXPECT_FALSE(manager.UpdateSpork(SPORK_5_MAX_VALUE, 1000)) << "no key yet";
    // Two kinds of refusal: a text that is no key at all, and a valid key that is not the spork
    // key.
    EXPECT_FALSE(manager.SetPrivKey("not a key"));
    EXPECT_FALSE(manager.SetPrivKey(CtavrincoinSecret(TestKey(1)).ToString())) << "another key";
    EXPECT_FALSE(manager.UpdateSpork(SPORK_5_MAX_VALUE, 1000));
    {
        LOCK(cs_sporks);
        EXPECT_TRUE(mapSporks.empty());
    }

    ASSERT_TRUE(manager.SetPrivKey(TestOnlySignerSecretText()));
    ASSERT_TRUE(manager.UpdateSpork(SPORK_5_MAX_VALUE, 1000));
    EXPECT_EQ(GetSporkValue(SPORK_5_MAX_VALUE), 1000);
    CSporkMessage stored;
    {
        LOCK(cs_sporks);
        // An accepted spork is kept twice, by id as the active one and by hash so that peers can
        // fetch it.
        stored = mapSporksActive[SPORK_5_MAX_VALUE];
        EXPECT_EQ(mapSporks.count(stored.GetHash()), 1u);
    }
    EXPECT_EQ(stored.nSignTime, GetTime());
    EXPECT_TRUE(manager.CheckSignature(stored));
    // The manager announces its own update to the peers in the same way as one received from the
    // network.
    EXPECT_EQ(QueuedInventory(sender.get()), std::vector<CInv>{CInv(INV_SPORK, stored.GetHash())});

    // A failed SetPrivKey also drops the key accepted before it, so the update below is refused
    // although the same manager could sign a moment ago.
    EXPECT_FALSE(manager.SetPrivKey(CtavrincoinSecret(TestKey(1)).ToString()));
    EXPECT_FALSE(manager.UpdateSpork(SPORK_5_MAX_VALUE, 2000)) << "a refused key leaves no key";
}

TEST_F(Sporks, ANewerSigningTimeWinsAndTheRestIsDropped)
{
    const int64_t nNow = GetTime();
    Send(Signed(SPORK_5_MAX_VALUE, 700, nNow));
    ASSERT_EQ(GetSporkValue(SPORK_5_MAX_VALUE), 700);
    // Signed once more only to get the hash. The signature is not hashed, so this equals the hash
    // of the message sent above.
    const CSporkMessage first = Signed(SPORK_5_MAX_VALUE, 700, nNow);

    struct Case {
        const char* name;
        int64_t nValue;
        int64_t nTime;
        int64_t nExpected;
    };
    // The rows build on each other. The same or an older time loses to nNow, and nNow + 1 wins.
    // The time ten years ahead wins too, after which nNow + 2 is older than the active one and is
    // dropped.
    const Case cases[] = {
        {"the same signing time, another value", 800, nNow, 700},
        {"an older signing time", 900, nNow - 1, 700},
        {"a newer one", 1000, nNow + 1, 1000},
        {"a signing time far in the future", 1100, nNow + 10 * 365 * 24 * 3600, 1100},
        {"after it, today's again", 1200, nNow + 2, 1100},
    };
    for (const Case& c : cases) {
        QueuedInventory(other.get());
        Send(Signed(SPORK_5_MAX_VALUE, c.nValue, c.nTime));
        EXPECT_EQ(GetSporkValue(SPORK_5_MAX_VALUE), c.nExpected) << c.name;
        EXPECT_EQ(Score(sender.get()), 0) << c.name;
    }
    LOCK(cs_sporks);
    // The three are the values 700, 1000 and 1100. The dropped messages were not kept, and only
    // 1100 is active.
    EXPECT_EQ(mapSporks.size(), 3u) << "every accepted message stays servable";
    EXPECT_EQ(mapSporks.count(first.GetHash()), 1u) << "the replaced one too";
    EXPECT_EQ(mapSporksActive.size(), 1u);
}

TEST_F(Sporks, ABadSignatureCostsOneHundredAndIsNotStored)
{
    Send(Signed(SPORK_5_MAX_VALUE, 5, GetTime(), TestKey(2)));
    EXPECT_EQ(Score(sender.get()), 100);
    // With no active spork the value falls back to the default for this id, which is 500.
    EXPECT_EQ(GetSporkValue(SPORK_5_MAX_VALUE), 500);
    LOCK(cs_sporks);
    EXPECT_TRUE(mapSporks.empty());
}

TEST_F(Sporks, AnAcceptedSporkIsAnnouncedToEveryPeer)
{
    const CSporkMessage spork = Signed(SPORK_2_RAPIDSEAL, 1, GetTime());
    Send(spork);
    // The peer that sent the spork gets the announcement too; it is not left out.
    for (TestPeer* peer : {&sender, &other})
        EXPECT_EQ(QueuedInventory(peer->get()), std::vector<CInv>{CInv(INV_SPORK, spork.GetHash())});
}

TEST_F(Sporks, GetsporksAnswersEveryActiveIdInAscendingOrderEveryTime)
{
    const int64_t nNow = GetTime();
    // Sent out of order, so the ascending ids in the answer cannot come from the order of arrival.
    // Each id has its own active entry, so the equal signing times do not compete.
    for (int nId : {SPORK_13_ENABLE_SUPERBLOCKS, 10003, SPORK_2_RAPIDSEAL, SPORK_5_MAX_VALUE})
        Send(Signed(nId, nId - 10000, nNow));
    // The second round shows that a repeated request gets the full answer again on the same
    // connection.
    for (int nRound = 0; nRound < 2; nRound++) {
        DeliverMessage(other.get(), "getsporks", "");
        std::vector<int> vIds;
        for (const TestMessage& msg : other.Received()) {
            if (msg.command != "spork")
                continue;
            const CSporkMessage spork = ReadPayload<CSporkMessage>(msg.payload);
            EXPECT_TRUE(manager.CheckSignature(spork));
            vIds.push_back(spork.nSporkId);
        }
        EXPECT_EQ(vIds, (std::vector<int>{SPORK_2_RAPIDSEAL, 10003, SPORK_5_MAX_VALUE, SPORK_13_ENABLE_SUPERBLOCKS}))
            << "round " << nRound;
    }
}

TEST_F(Sporks, LiteModeIgnoresBothCommands)
{
    Send(Signed(SPORK_5_MAX_VALUE, 1, GetTime()));
    fLiteMode = true;
    // The later signing time would normally win, so the value can stay at 1 only because lite mode
    // ignored the message.
    Send(Signed(SPORK_5_MAX_VALUE, 2, GetTime() + 1));
    EXPECT_EQ(GetSporkValue(SPORK_5_MAX_VALUE), 1);
    // Reads away what this peer has received so far, so that the check below sees only the
    // reaction to getsporks.
    other.Received();
    DeliverMessage(other.get(), "getsporks", "");
    EXPECT_EQ(other.ReceivedCommands(), std::vector<std::string>{}) << "only the dispatcher's own replies";
}

} // namespace
