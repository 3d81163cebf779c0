// The masternode messages between peers on socket pairs, with routable
// addresses and a fake connector in place of the reachability probe (no
// packet leaves): relay rules, updates after their probe, list requests,
// probes that fail or hang, and pings for outpoints nobody announced.

#include "masternodelist.h"

#include "extensionhandlers.h"
#include "fogweave.h"
#include "main.h"
#include "random.h"
#include "refusallog.h"
#include "timedata.h"
#include "util.h"
#include "utiltime.h"

#include "test/lib/chain/chainbuilder.h"
#include "test/lib/net/testpeer.h"
#include "test/lib/testutil.h"
#include "test/node/node_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Answers probes from a function, remembering what it was asked.
class FakeConnector : public CMasternodeConnector
{
public:
    // Every probe succeeds unless a test assigns another function. The assignment has to come
    // before RunPendingProbes, since that is when the answer is asked for.
    std::function<bool(const CAddress&)> answer = [](const CAddress&) { return true; };
    std::vector<CService> vAsked;

    bool Probe(const CAddress& addr) override
    {
        // Noted before answering, so a probe whose answer blocks is on record too. Storing a
        // CAddress in a vector of CService keeps just the address and port, which is what the
        // tests compare.
        vAsked.push_back(addr);
        return answer(addr);
    }
};

// The peer's misbehaviour score, read from its node state. EXPECT is used because ASSERT returns
// without a value, which a function returning int cannot do.
int Score(CNode* pnode)
{
    CNodeStateStats stats;
    EXPECT_TRUE(GetNodeStateStats(pnode->GetId(), stats));
    return stats.nMisbehaviourScore;
}

// A collateral of 70,000 coins to test key 0, six blocks deep, on the main
// network; a list installed as the masternode handler; three listed peers.
class MasternodeMessages : public ChainBuilderTest<CChainParams::MAIN>
{
protected:
    // Declared ahead of the peers: members are built in order and destroyed in reverse, so the
    // signals are in place before the first peer exists and outlast the last one.
    ScopedNodeSignals signals;
    CMasternodeMan man;
    FakeConnector connector;
    TestPeer sender{"203.0.113.7:31953"};
    TestPeer second{"203.0.113.8:31953"};
    TestPeer third{"198.51.100.9:31953"};
    CTransaction fund;

    void SetUp() override
    {
        // The collateral is output 0 of this transaction, the outpoint that Collateral() names.
        // The blocks added next bury it to the depth an announcement needs.
        fund = Fund({MASTERNODE_COLLATERAL});
        chain.AddBlocks(MASTERNODE_MIN_CONFIRMATIONS);
        SetMockTime(chain.Tip()->nTime + 100);
        man.SetConnector(&connector);
        CExtensionHandlers handlers;
        handlers.pmasternodes = &man;
        // From here on, masternode messages passed to DeliverMessage reach man. The handlers hold
        // a plain pointer, so the list has to outlive their use.
        SetExtensionHandlers(handlers);
        for (TestPeer* peer : Peers()) {
            peer->List();
            peer->CompleteHandshake();
        }
    }
    // Drops the pointer to man before the fixture's members are destroyed.
    void TearDown() override { ClearExtensionHandlers(); }

    // The order here fixes the order of the rows Received() returns.
    std::vector<TestPeer*> Peers() { return {&sender, &second, &third}; }

    // Moves the clock on in steps the synced test lets pass (the chain's tip
    // stays where it is).
    static void AdvanceKeepingSync(int64_t nSeconds)
    {
        // An advance of 10801 s, for example, takes four steps: to 3000, 6000, 9000 and, cut short
        // by the min, exactly 10801. A failed ASSERT leaves this function but not the test that
        // called it.
        const int64_t nEnd = GetTime() + nSeconds;
        while (GetTime() < nEnd) {
            SetMockTime(std::min(nEnd, GetTime() + 3000));
            ASSERT_TRUE(fogWeavePoolMain.IsBlockchainSynced());
        }
    }

    CTxIn Collateral() const { return CTxIn(fund.GetHash(), 0); }

    // Signed by the collateral's key (test key 0), while pubkey2 (test key 1) is the key that
    // Ping() signs with. An nSigTime of 0 means now. A test that changes a field afterwards has to
    // pass the result through Signed() again.
    CMasternodeAnnouncement Announcement(const std::string& strAddr, int64_t nSigTime = 0)
    {
        CMasternodeAnnouncement mnb;
        mnb.vin = Collateral();
        mnb.addr = CService(strAddr);
        mnb.sigTime = nSigTime ? nSigTime : GetAdjustedTime();
        mnb.pubkey = TestKey(0).GetPubKey();
        mnb.pubkey2 = TestKey(1).GetPubKey();
        return Signed(mnb);
    }
    // Works on its own copy, so the caller's announcement keeps its old signature and the returned
    // one has to be used.
    static CMasternodeAnnouncement Signed(CMasternodeAnnouncement mnb)
    {
        std::string strError;
        EXPECT_TRUE(fogWeaveSigner.SignMessage(mnb.SignedText(), strError, mnb.vchSig, TestKey(0)));
        return mnb;
    }

    // A record listed directly, enabled (collateral test skipped), last seen
    // nSeenAgo seconds ago.
    CMasternode Listed(uint32_t nTag, const std::string& strAddr, int64_t nSeenAgo = 0)
    {
        // The tag makes the outpoint unique but names no real transaction, which is why the
        // collateral test is skipped. Unlike an announced record, one built this way counts as
        // reachable without a probe.
        CMasternode mn(CService(strAddr), CTxIn(uint256(nTag), 0), TestKey(2).GetPubKey(),
                       std::vector<unsigned char>(), GetAdjustedTime() - nSeenAgo, TestKey(1).GetPubKey(),
                       MIN_MASTERNODE_PROTOCOL_VERSION, CScript(), 0);
        mn.fSkipCollateralCheck = true;
        mn.UpdateLastSeen(GetAdjustedTime() - nSeenAgo);
        EXPECT_TRUE(man.Add(mn));
        // The caller gets a copy. Changing it does not touch the list, and its lastSeen stays as
        // it was when listed.
        return mn;
    }

    // The address is part of the signed text but not of the payload, so the receiver has to take
    // it from its own record. Test key 1 matches the pubkey2 of the records made by Listed() and
    // Announcement().
    static std::string Ping(const CMasternode& mn, int64_t nSigTime, bool fStop = false)
    {
        std::vector<unsigned char> vchSig;
        std::string strError;
        EXPECT_TRUE(fogWeaveSigner.SignMessage(MasternodePingText(mn.addr, nSigTime, fStop), strError, vchSig,
                                               TestKey(1)));
        return MessagePayload(mn.vin, vchSig, nSigTime, fStop);
    }

    // The commands each peer received since the last look.
    std::vector<std::vector<std::string> > Received()
    {
        // Looking also empties the queues, so tests call this with the result ignored to discard
        // earlier traffic before the step they check.
        std::vector<std::vector<std::string> > v;
        for (TestPeer* peer : Peers())
            v.push_back(peer->ReceivedCommands());
        return v;
    }
    // The same expectation for all three peers. The sender is among them, so a relay is expected
    // to go back to it as well.
    static std::vector<std::vector<std::string> > Each(const std::vector<std::string>& commands)
    {
        return std::vector<std::vector<std::string> >(3, commands);
    }
};

// Runs each kind of announcement against an empty list. A new entry is relayed at once, before its
// probe, and the probe's success then changes its state without sending anything.
TEST_F(MasternodeMessages, NewMasternodesAreRelayedOnlyFromPublicAddresses)
{
    CScript scriptHashReward;
    scriptHashReward << OP_HASH160 << std::vector<unsigned char>(20, 0x42) << OP_EQUAL;
    struct Case {
        const char* name;
        const char* pszAddr;
        // A count of -1 marks an announcement from the masternode itself; any other value marks
        // one entry of a list reply.
        int nCount;
        CScript reward;
        int nPercentage;
        bool fRelayed;
    };
    const Case cases[] = {
        {"public", "203.0.113.10:31953", -1, CScript(), 0, true},
        {"public with a key-hash reward", "203.0.113.10:31953", -1, TestKeyScript(3), 30, true},
        {"private", "10.1.2.3:31953", -1, CScript(), 0, false},
        {"local", "127.0.0.5:31953", -1, CScript(), 0, false},
        {"a list reply", "203.0.113.10:31953", 3, CScript(), 0, false},
        {"a script-hash reward, listed cleared", "203.0.113.10:31953", -1, scriptHashReward, 30, false},
    };
    for (const Case& c : cases) {
        // All rows use the same collateral, so without this the second row would be an update of
        // the first instead of a new entry.
        man.Clear();
        connector.vAsked.clear();
        CMasternodeAnnouncement mnb = Announcement(c.pszAddr);
        mnb.count = c.nCount;
        mnb.current = c.nCount == -1 ? -1 : 0;
        mnb.rewardAddress = c.reward;
        mnb.rewardPercentage = c.nPercentage;
        // The count and reward were set after Announcement() had signed, so the signature is made
        // afresh.
        mnb = Signed(mnb);
        DeliverMessage(sender.get(), "fwee", MessagePayload(mnb));

        const std::optional<CMasternode> mn = man.Find(Collateral());
        ASSERT_TRUE(mn) << c.name;
        EXPECT_FALSE(mn->fReachable) << c.name << ": unreachable until probed";
        // A script-hash reward does not get the announcement refused: the record is listed with an
        // empty reward script and 0 percent, and the sender is not scored.
        const bool fCleared = c.reward.IsPayToScriptHash();
        EXPECT_EQ(mn->rewardAddress, fCleared ? CScript() : c.reward) << c.name;
        EXPECT_EQ(mn->rewardPercentage, fCleared ? 0 : c.nPercentage) << c.name;
        EXPECT_EQ(Received(), Each(c.fRelayed ? std::vector<std::string>{"fwee"} : std::vector<std::string>{}))
            << c.name;

        // Each row queues exactly one probe, including those that were not relayed and those with
        // a private or local address.
        EXPECT_EQ(man.RunPendingProbes(), 1u) << c.name;
        EXPECT_EQ(connector.vAsked, std::vector<CService>{CService(c.pszAddr)}) << c.name;
        EXPECT_TRUE(man.Find(Collateral())->fReachable) << c.name;
        EXPECT_EQ(man.CountEnabled(), 1) << c.name;
        EXPECT_EQ(Received(), Each({})) << c.name << ": a new entry's probe relays nothing";
        EXPECT_EQ(Score(sender.get()), 0) << c.name;
    }
}

TEST_F(MasternodeMessages, AnUpdateIsRelayedOnceItsProbeFindsItReachable)
{
    // Kept so that the replay below can carry the very same signing time.
    const int64_t nFirst = GetAdjustedTime();
    DeliverMessage(sender.get(), "fwee", MessagePayload(Announcement("203.0.113.10:31953", nFirst)));
    man.RunPendingProbes();
    // Discards the relay of the new entry, so that later looks show what the updates caused.
    Received();
    const int64_t nSeen = man.Find(Collateral())->lastSeen;

    // The same announcement again, 300 s later: no refresh (a replay keeps
    // nothing alive), no relay, no probe.
    SetMockTime(GetTime() + MASTERNODE_MIN_ANNOUNCE_SECONDS);
    DeliverMessage(sender.get(), "fwee", MessagePayload(Announcement("203.0.113.10:31953", nFirst)));
    // The minimum interval has passed by now, so it is the unchanged signing time that stops the
    // refresh.
    EXPECT_EQ(man.Find(Collateral())->lastSeen, nSeen);
    EXPECT_EQ(man.PendingProbes(), 0u);

    // Newer, but as a list reply: never changes a listed record.
    CMasternodeAnnouncement reply = Announcement("203.0.113.11:31953", GetAdjustedTime());
    reply.count = 1;
    reply.current = 0;
    DeliverMessage(sender.get(), "fwee", MessagePayload(Signed(reply)));
    EXPECT_EQ(man.Find(Collateral())->addr, CService("203.0.113.10:31953"));

    // Newer from the masternode: updated now, relayed after the probe.
    const CMasternodeAnnouncement mnb = Announcement("203.0.113.11:31953", GetAdjustedTime());
    DeliverMessage(sender.get(), "fwee", MessagePayload(mnb));
    EXPECT_EQ(man.Find(Collateral())->addr, CService("203.0.113.11:31953"));
    EXPECT_EQ(man.Find(Collateral())->lastSeen, GetAdjustedTime());
    // An update, unlike a new entry, waits for its probe. Nothing has been read since the first
    // relay, so this also shows that the replay and the list reply were not relayed.
    EXPECT_EQ(Received(), Each({}));
    EXPECT_EQ(man.RunPendingProbes(), 1u);
    std::vector<std::string> payloads;
    for (TestPeer* peer : Peers())
        for (const TestMessage& msg : peer->Received())
            payloads.push_back(msg.command + ":" + msg.payload);
    // Comparing whole payloads, not just commands, shows that the relayed bytes equal those
    // delivered, signature included.
    EXPECT_EQ(payloads, std::vector<std::string>(3, "fwee:" + MessagePayload(mnb))) << "relayed as received";

    // Within 300 s of that refresh: ignored. After it, an unreachable
    // address: updated, not relayed.
    DeliverMessage(sender.get(), "fwee", MessagePayload(Announcement("203.0.113.12:31953", GetAdjustedTime() + 1)));
    // Its signing time is one second newer, so it is refused for coming 0 s after the last
    // refresh. The same address gets through below once exactly the minimum interval has gone by.
    EXPECT_EQ(man.Find(Collateral())->addr, CService("203.0.113.11:31953"));
    SetMockTime(GetTime() + MASTERNODE_MIN_ANNOUNCE_SECONDS);
    connector.answer = [](const CAddress&) { return false; };
    DeliverMessage(sender.get(), "fwee", MessagePayload(Announcement("203.0.113.12:31953")));
    EXPECT_EQ(man.RunPendingProbes(), 1u);
    EXPECT_EQ(man.Find(Collateral())->addr, CService("203.0.113.12:31953"));
    // The failed probe does not undo the update: the record keeps the new address but is marked
    // unreachable.
    EXPECT_FALSE(man.Find(Collateral())->fReachable);
    EXPECT_EQ(Received(), Each({}));
}

// Five records are listed and two qualify: tag 1 is private, tag 3 unreachable and tag 4 too old,
// which leaves tags 2 and 5.
TEST_F(MasternodeMessages, ListRequestsServeEnabledPublicReachableRecords)
{
    const CMasternode mnPrivate = Listed(1, "10.9.9.9:31953");
    const CMasternode mnPublic = Listed(2, "203.0.113.40:31953", 50);
    CMasternode mnUnreachable = Listed(3, "203.0.113.41:31953");
    // The list holds its own copy, so the record is taken out, changed and added again.
    man.Remove(mnUnreachable.vin);
    mnUnreachable.fReachable = false;
    ASSERT_TRUE(man.Add(mnUnreachable));
    // Last seen exactly the expiration time ago, which is already too old to be served, though the
    // record still counts in the list's size.
    Listed(4, "203.0.113.42:31953", MASTERNODE_EXPIRATION_SECONDS);
    const CMasternode mnSecond = Listed(5, "203.0.113.43:31953");

    // An empty CTxIn asks for the whole list; a filled one asks for that single record.
    DeliverMessage(sender.get(), "fweg", MessagePayload(CTxIn()));
    std::vector<TestMessage> got = sender.Received();
    // An ASSERT, because the loop below indexes both entries.
    ASSERT_EQ(got.size(), 2u);
    const CMasternode* pExpected[] = {&mnPublic, &mnSecond};
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(got[i].command, "fwee");
        const CMasternodeAnnouncement mnb = ReadPayload<CMasternodeAnnouncement>(got[i].payload);
        EXPECT_EQ(mnb.vin, pExpected[i]->vin);
        EXPECT_EQ(mnb.addr, pExpected[i]->addr);
        EXPECT_EQ(mnb.count, 5) << "the whole list's size";
        // Records passed over take no position: tag 2 gets 0 and tag 5 gets 1, although two others
        // stand between them.
        EXPECT_EQ(mnb.current, i) << "the position among the entries considered";
        // The first record was last seen 50 s ago, so a reply that carried the current time
        // instead would be noticed here.
        EXPECT_EQ(mnb.lastUpdated, pExpected[i]->lastSeen);
        EXPECT_EQ(mnb.pubkey2, pExpected[i]->pubkey2);
    }

    // One entry: the record asked for, or nothing.
    DeliverMessage(second.get(), "fweg", MessagePayload(mnPublic.vin));
    got = second.Received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(ReadPayload<CMasternodeAnnouncement>(got[0].payload).vin, mnPublic.vin);
    DebugLogMark mark;
    DeliverMessage(second.get(), "fweg", MessagePayload(mnPrivate.vin));
    EXPECT_TRUE(second.Received().empty());
    // The line says 2 although nothing was sent: tags 2 and 5 were considered, and neither is the
    // private record asked for.
    EXPECT_NE(mark.Since().find("fweg - Sent 2 masternode entries to 203.0.113.8:31953\n"), std::string::npos)
        << "the number considered: " << mark.Since();

    // The main network answers a public peer's whole-list request once in
    // 10800 s; the second costs 34. A private peer has no limit.
    DeliverMessage(sender.get(), "fweg", MessagePayload(CTxIn()));
    EXPECT_TRUE(sender.Received().empty());
    // The request at the top of this test started the sender's waiting time. The single-entry
    // requests came from another peer and have no part in this score.
    EXPECT_EQ(Score(sender.get()), 34);
    TestPeer inside("10.0.0.7:31953");
    inside.List();
    inside.CompleteHandshake();
    for (int i = 0; i < 2; i++) {
        DeliverMessage(inside.get(), "fweg", MessagePayload(CTxIn()));
        EXPECT_EQ(inside.ReceivedCommands(), std::vector<std::string>(2, "fwee"));
    }
    EXPECT_EQ(Score(inside.get()), 0);
    AdvanceKeepingSync(MASTERNODE_LIST_REQUEST_SECONDS + 1);
    // Clears out the aged records, so the one entry expected below is the fresh tag 6.
    man.CheckAndRemove();
    Listed(6, "203.0.113.44:31953"); // the others have expired meanwhile
    DeliverMessage(sender.get(), "fweg", MessagePayload(CTxIn()));
    EXPECT_EQ(sender.ReceivedCommands(), std::vector<std::string>{"fwee"}) << "answered again after 10800 s";
    // Still 34: a request made after the waiting time adds nothing.
    EXPECT_EQ(Score(sender.get()), 34);
}

TEST_F(MasternodeMessages, ARecordWhoseRewardWasClearedIsNeverServed)
{
    CScript scriptHashReward;
    scriptHashReward << OP_HASH160 << std::vector<unsigned char>(20, 0x42) << OP_EQUAL;
    CMasternodeAnnouncement mnb = Announcement("203.0.113.10:31953");
    mnb.rewardAddress = scriptHashReward;
    mnb.rewardPercentage = 30;
    mnb = Signed(mnb);
    DeliverMessage(sender.get(), "fwee", MessagePayload(mnb));
    ASSERT_EQ(man.RunPendingProbes(), 1u);
    // The record passes every other condition for being served, so its absence from the replies
    // below comes from the cleared reward.
    ASSERT_EQ(man.CountEnabled(), 1) << "listed, enabled and reachable";
    // A record that can be served, to show that the whole-list request is really answered.
    const CMasternode mnGood = Listed(7, "203.0.113.11:31953");
    Received();

    for (const CTxIn& vin : {CTxIn(), Collateral()}) {
        DeliverMessage(second.get(), "fweg", MessagePayload(vin));
        std::vector<TestMessage> got = second.Received();
        if (vin == CTxIn()) {
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(ReadPayload<CMasternodeAnnouncement>(got[0].payload).vin, mnGood.vin);
        } else {
            EXPECT_TRUE(got.empty()) << "the cleared record asked for by itself";
        }
    }

    // Read back from the cache file, where the mark is not kept, it is
    // checked against its signature and still not served.
    CMasternodeDB db(GetDataDir() / "mncache.dat");
    ASSERT_TRUE(db.Write(man));
    CMasternodeMan loaded;
    loaded.SetConnector(&connector);
    ASSERT_EQ(db.Read(loaded), CMasternodeDB::Ok);
    // Leaves the cleared record as the single entry of the loaded list. The count of 1 shows it is
    // still enabled after the round trip through the file.
    loaded.Remove(mnGood.vin);
    ASSERT_EQ(loaded.CountEnabled(), 1);
    CExtensionHandlers handlers;
    handlers.pmasternodes = &loaded;
    // Messages now go to the loaded list instead of man.
    SetExtensionHandlers(handlers);
    DeliverMessage(second.get(), "fweg", MessagePayload(CTxIn()));
    EXPECT_EQ(second.ReceivedCommands(), std::vector<std::string>{}) << "nothing to serve";
    EXPECT_EQ(Score(sender.get()), 0);
}

TEST_F(MasternodeMessages, AFailedProbeLeavesTheRecordUnreachable)
{
    connector.answer = [](const CAddress&) { return false; };
    DeliverMessage(sender.get(), "fwee", MessagePayload(Announcement("203.0.113.10:31953")));
    EXPECT_EQ(man.RunPendingProbes(), 1u);
    // A failed probe does not remove the record; it stays listed, but is neither counted nor
    // served.
    ASSERT_TRUE(man.Find(Collateral()));
    EXPECT_FALSE(man.Find(Collateral())->fReachable);
    EXPECT_EQ(man.CountEnabled(), 0) << "not counted";
    // The announcement was relayed before its probe, so that relay has to be discarded before
    // looking at what the second peer is served.
    Received();
    DeliverMessage(second.get(), "fweg", MessagePayload(CTxIn()));
    EXPECT_TRUE(second.Received().empty()) << "not served";
}

// Holds a probe open on another thread and handles a ping meanwhile. If the list stayed locked
// during a probe, the ping would block before the release is reached and the test would never end.
TEST_F(MasternodeMessages, PingsAreHandledWhileAProbeHangs)
{
    std::mutex m;
    std::condition_variable cv;
    bool fProbing = false, fRelease = false;
    connector.answer = [&](const CAddress&) {
        std::unique_lock<std::mutex> lock(m);
        fProbing = true;
        cv.notify_all();
        // Waiting gives up the mutex, so the test's thread can take it to set fRelease. The
        // predicate also covers a wake-up without cause.
        cv.wait(lock, [&] { return fRelease; });
        return true;
    };
    // Last seen in the past, so a lastSeen equal to the current time below has to come from the
    // ping.
    const CMasternode mn = Listed(9, "203.0.113.50:31953", MASTERNODE_PING_SECONDS);
    DeliverMessage(sender.get(), "fwee", MessagePayload(Announcement("203.0.113.10:31953")));
    Received();
    std::thread prober([&] { man.RunPendingProbes(); });
    {
        std::unique_lock<std::mutex> lock(m);
        // Without this wait the ping might be handled before the probe began, and the test would
        // show nothing.
        cv.wait(lock, [&] { return fProbing; });
    }

    DeliverMessage(second.get(), "fweep", Ping(mn, GetAdjustedTime()));
    // EXPECT rather than ASSERT while the thread runs: returning early would destroy a joinable
    // std::thread, which ends the whole program.
    EXPECT_EQ(man.Find(mn.vin)->lastSeen, GetAdjustedTime()) << "refreshed while the probe hangs";
    EXPECT_EQ(Received(), Each({"fweep"}));
    // Counts the directly listed record alone; the announced one stays unreachable until its probe
    // returns.
    EXPECT_EQ(man.CountEnabled(), 1) << "the list answers meanwhile";

    {
        std::unique_lock<std::mutex> lock(m);
        fRelease = true;
        cv.notify_all();
    }
    // After the join the probe's result is stored. It also has to come before m, cv and the flags
    // go out of scope, as the connector's function refers to them.
    prober.join();
    EXPECT_TRUE(man.Find(Collateral())->fReachable);
}

TEST_F(MasternodeMessages, RefusalsAreLoggedAFewTimesAMinutePerPeer)
{
    const CMasternode mn = Listed(9, "203.0.113.50:31953");
    // Each row: a message refused without a score, made afresh for the time
    // it is sent at, and the line its refusal logs.
    struct Case {
        const char* name;
        const char* pszCommand;
        // A function rather than a fixed payload, because the clock moves within each row and the
        // signing times depend on it.
        std::function<std::string()> payload;
        std::string line;
    };
    const Case cases[] = {
        {"an announcement signed too far ahead", "fwee",
         [&] {
             // One second beyond the window ahead. The row below uses exactly the window's length
             // in the past, which is already refused.
             return MessagePayload(
                 Announcement("203.0.113.10:31953", GetAdjustedTime() + MASTERNODE_SIGNATURE_WINDOW + 1));
         },
         "fwee - Signature rejected, too far into the future"},
        {"a ping signed too long ago", "fweep",
         [&] { return Ping(mn, GetAdjustedTime() - MASTERNODE_SIGNATURE_WINDOW); },
         "fweep - Signature rejected, too far into the past"},
        {"a ping with another key's signature", "fweep",
         [&] {
             // A well-formed signature by test key 2, which is the record's pubkey but not the
             // pubkey2 that pings are checked against.
             std::vector<unsigned char> vchSig;
             std::string strError;
             const int64_t nSigTime = GetAdjustedTime();
             EXPECT_TRUE(fogWeaveSigner.SignMessage(MasternodePingText(mn.addr, nSigTime, false), strError, vchSig,
                                                    TestKey(2)));
             return MessagePayload(mn.vin, vchSig, nSigTime, false);
         },
         "fweep - Got bad masternode address signature"},
        {"a vote with a bad signature", "mvote",
         [&] { return MessagePayload(mn.vin, std::vector<unsigned char>(65, 1), (int32_t)1); },
         "mvote - Got bad Masternode address signature"},
        {"a request for an entry nobody announced", "fweg", [&] { return MessagePayload(CTxIn(uint256(99), 0)); },
         "fweg - Sent "},
    };
    for (const Case& c : cases) {
        // Gives each row a full allowance, whatever the row before it used up.
        ClearRefusalLog();
        DebugLogMark mark;
        for (int i = 0; i < 10; i++)
            DeliverMessage(sender.get(), c.pszCommand, c.payload());
        EXPECT_EQ(mark.CountSince(c.line), (size_t)REFUSAL_LINES_PER_SENDER) << c.name << "\n" << mark.Since();
        // The allowance is kept per peer: the second peer's refusal is logged although the first
        // peer's lines are being held back.
        DeliverMessage(second.get(), c.pszCommand, c.payload());
        EXPECT_EQ(mark.CountSince(c.line), (size_t)REFUSAL_LINES_PER_SENDER + 1) << c.name << ": another peer";

        DebugLogMark markNext;
        AdvanceKeepingSync(REFUSAL_WINDOW_SECONDS);
        // Each of the five rows moves the clock on, so the record is refreshed to keep it from
        // ageing between the pings and votes that name it.
        man.RefreshLastSeen(mn.vin, GetAdjustedTime());
        DeliverMessage(sender.get(), c.pszCommand, c.payload());
        EXPECT_EQ(markNext.CountSince(c.line), 1u) << c.name << ": the next minute";
        // Ten messages with 3 lines logged leave 7 held back. The second peer's single line was
        // logged and adds nothing to that number.
        EXPECT_NE(markNext.Since().find("Refused messages: 7 lines held back in the last window"), std::string::npos)
            << c.name << "\n" << markNext.Since();
        EXPECT_EQ(Score(sender.get()), 0) << c.name;
    }
}

TEST_F(MasternodeMessages, PingsForUnknownOutpointsAreBounded)
{
    // A random hash makes each ping name a new outpoint; among 100,000 draws from 2^62 values a
    // repeat is very unlikely, and the + 1 avoids a zero hash. The signature is filler, since
    // there is no record to check it against.
    auto ping = [&](uint32_t n) {
        const CTxIn vin(uint256(GetRand(1ULL << 62) + 1), n);
        CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
        ss << vin << std::vector<unsigned char>(65, 1) << (int64_t)GetAdjustedTime() << false;
        man.ProcessMessage(sender.get(), "fweep", ss);
    };
    // Empties the sender's queue and counts the requests this node sent to it, checking that each
    // one asks for an entry.
    auto asked = [&] {
        int n = 0;
        for (const std::string& command : sender.ReceivedCommands()) {
            EXPECT_EQ(command, "fweg");
            n++;
        }
        return n;
    };

    // Within one minute one peer makes this node ask five times, and another
    // peer has its own five.
    for (uint32_t i = 0; i < 20; i++)
        ping(i);
    EXPECT_EQ(asked(), MAX_ENTRY_REQUESTS_PER_PEER_MINUTE);
    for (uint32_t i = 0; i < 2; i++) {
        CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
        ss << CTxIn(uint256(GetRand(1ULL << 62) + 1), i) << std::vector<unsigned char>(65, 1)
           << (int64_t)GetAdjustedTime() << false;
        man.ProcessMessage(second.get(), "fweep", ss);
    }
    // Sent after the first peer had used up its allowance, so both being answered shows that the
    // limit is not shared.
    EXPECT_EQ(second.ReceivedCommands(), std::vector<std::string>(2, "fweg"));

    // 100,000 pings, one a second: the remembered requests stay within their
    // cap, the oldest dropped first.
    const int nPings = 100000;
    const int64_t nStart = GetTime();
    int nAsked = 0;
    for (int i = 0; i < nPings; i++) {
        // Starts 60 s after the burst above, so the requests already made then no longer count
        // against the first minute.
        SetMockTime(nStart + 60 + i);
        ping((uint32_t)i);
        // Reads the queue every 1000 pings so that unread requests do not pile up.
        if (i % 1000 == 999)
            nAsked += asked();
        // Checked after each ping, not just at the end, as a brief overshoot would otherwise go
        // unseen. FAIL ends the test at the first breach.
        if (man.CountAskedForEntries() > MAX_ASKED_FOR_ENTRIES)
            FAIL() << "above the cap after " << i << " pings";
    }
    nAsked += asked();
    // Shows that the map really filled up; a map that stayed nearly empty would pass the cap check
    // without testing it.
    EXPECT_GT(man.CountAskedForEntries(), MAX_ASKED_FOR_ENTRIES / 2);
    // At five a minute: 100000 / 60 gives 1666, plus 1 for a partly used minute is 1667, so at
    // most 8335 requests.
    EXPECT_LE(nAsked, (nPings / 60 + 1) * MAX_ENTRY_REQUESTS_PER_PEER_MINUTE);
    // More requests were made than the map may hold, so old entries must have been dropped along
    // the way.
    EXPECT_GT(nAsked, (int)MAX_ASKED_FOR_ENTRIES) << "the cap, not the rate, bounded the map";
}

} // namespace
