// The outgoing scheduler on the mock clock: pings, batches of addresses,
// inventory and requests, the trickle of transaction announcements, bans,
// the bound on outstanding requests, and the lock order against the
// lock-request relay.

#include "chainstate.h"
#include "main.h"
#include "net.h"
#include "util.h"
#include "utilstrencodings.h"

#include "test/lib/chain/chainbuilder.h"
#include "test/lib/chain/testchain.h"
#include "test/lib/chain/testparams.h"
#include "test/lib/net/testpeer.h"
#include "test/lib/python_child.h"
#include "test/lib/testutil.h"
#include "test/node/node_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// A one-block chain with a recent tip (not in initial download) and a
// handshaken peer whose last ping was just now.
class Scheduler : public TestDataDirFixture
{
protected:
    // Members are constructed in this order and destroyed in reverse, so the network selection is
    // in place before the chain and the peer are built and outlasts both.
    ScopedNetwork network{CChainParams::TESTNET};
    TestChain chain;
    ScopedNodeSignals signals;
    TestPeer peer{"10.8.8.8:1"};
    int64_t nNow;
    // Inventory that a test gets asked for. mapAlreadyAskedFor is shared by the whole process, so
    // a test that asks must list its entries here for the destructor to erase.
    std::vector<CInv> vAsked;

    Scheduler()
    {
        // The address re-advertisement is daily and process-wide: each
        // test's clock starts ten days after the previous one's.
        static int64_t nBase = 1800000000;
        // Being static, the base keeps growing from test to test: the first one runs at
        // 1800864000, the second at 1801728000.
        nBase += 10 * 24 * 60 * 60;
        nNow = nBase;
        SetMockTime(nNow);
        // The clock has to be set first: the block time is taken 200 seconds before it, which
        // keeps the tip recent.
        chain.Build(1, (unsigned int)(nNow - 200), 90);
        peer.CompleteHandshake();
        // Without this a ping would be due on the first pass and would show up among the messages
        // that the tests count.
        peer->nPingStartMicros = GetTimeMicros();
    }
    ~Scheduler() override
    {
        // The erased map is guarded by cs_main, and the lock stays held while the index closes.
        LOCK(cs_main);
        for (const CInv& inv : vAsked)
            mapAlreadyAskedFor.erase(inv);
        CloseIndex();
    }

    // Runs one scheduler pass for the peer and returns what it sent. The send lock is held around
    // SendMessages and let go before the messages are read. Callers rely on getting each message
    // once, as the loop in Pings does when it counts one ping per row.
    std::vector<TestMessage> Pass(bool fTrickle = false)
    {
        {
            LOCK(peer->cs_vSendQueue);
            EXPECT_TRUE(SendMessages(peer.get(), fTrickle));
        }
        return peer.Received();
    }

    // The entry counts of each message of the command.
    template <typename T>
    static std::vector<size_t> Sizes(const std::vector<TestMessage>& messages, const std::string& strCommand)
    {
        // The payloads counted here are serialized vectors, so the length of the decoded vector is
        // the entry count. An empty result means that no message of the command was sent.
        std::vector<size_t> v;
        for (const TestMessage& msg : messages)
            if (msg.command == strCommand)
                v.push_back(ReadPayload<std::vector<T> >(msg.payload).size());
        return v;
    }

    // The four message start bytes of the selected network as eight hex digits, the form handed to
    // the script that reads banlist.dat.
    std::string MagicHex() const { return HexStr(Params().MessageStart(), Params().MessageStart() + 4); }
};

// Every row overwrites all the ping state of the peer before its pass, so no row depends on the
// one before it.
TEST_F(Scheduler, Pings)
{
    struct Case {
        const char* name;
        int nVersion;
        // Zero stands for no ping outstanding.
        uint64_t nOutstanding;
        int64_t nAgoSeconds; // since the last ping
        bool fRequested;
        bool fSent;
        bool fNonce; // an 8-byte nonce, kept as the outstanding one
    };
    // 59 and 61 seconds lie on either side of the 60-second interval. A nonce still outstanding
    // holds the next ping back even after 300 seconds, but an explicit request overrides both the
    // wait and the outstanding nonce.
    const Case cases[] = {
        {"due", 60010, 0, 61, false, true, true},
        {"not due yet", 60010, 0, 59, false, false, false},
        {"an old peer gets an empty ping", 60000, 0, 61, false, true, false},
        {"outstanding for five minutes", 60010, 5, 300, false, false, false},
        {"requested while outstanding", 60010, 5, 1, true, true, true},
    };
    for (const Case& c : cases) {
        peer->nPeerVersion = c.nVersion;
        peer->nPingNonce = c.nOutstanding;
        // The mock clock stands still during the row, so the age is exact: 59 seconds puts the
        // start 59000000 microseconds back.
        peer->nPingStartMicros = GetTimeMicros() - c.nAgoSeconds * 1000000;
        peer->fPingRequested = c.fRequested;
        const std::vector<TestMessage> got = Pass();
        ASSERT_EQ(got.size(), c.fSent ? 1u : 0u) << c.name;
        if (!c.fSent) {
            // A pass that sends no ping must leave the outstanding nonce alone, or the answer to
            // it could no longer be matched.
            EXPECT_EQ(peer->nPingNonce, c.nOutstanding) << c.name;
            continue;
        }
        EXPECT_EQ(got[0].command, "ping") << c.name;
        EXPECT_FALSE(peer->fPingRequested) << c.name;
        if (c.fNonce) {
            ASSERT_EQ(got[0].payload.size(), 8u) << c.name;
            EXPECT_EQ(ReadPayload<uint64_t>(got[0].payload), peer->nPingNonce) << c.name;
            // The nonce has to be a new one: not 0 in the first row, which would read as none
            // outstanding, and not the old 5 in the last.
            EXPECT_NE(peer->nPingNonce, c.nOutstanding) << c.name;
        } else {
            EXPECT_EQ(got[0].payload, "") << c.name;
            EXPECT_EQ(peer->nPingNonce, 0u) << c.name; // so the next follows 60 s later
        }
    }
}

TEST_F(Scheduler, AddressesGoOnTheTricklePassInBatches)
{
    std::vector<CAddress> vAddr;
    for (int i = 0; i < 2500; i++)
        vAddr.push_back(CAddress(CService(strprintf("10.9.%d.%d", i / 250, i % 250 + 1).c_str(), 31953), NODE_NETWORK));
    {
        LOCK(peer->cs_addrOutbox);
        peer->vAddrOutbox = vAddr;
    }
    // Without the trickle flag the pass must neither send the addresses nor take them out of the
    // outbox.
    EXPECT_TRUE(Sizes<CAddress>(Pass(false), "addr").empty());
    {
        LOCK(peer->cs_addrOutbox);
        EXPECT_EQ(peer->vAddrOutbox.size(), 2500u);
    }
    EXPECT_EQ(Sizes<CAddress>(Pass(true), "addr"), (std::vector<size_t>{1000, 1000, 500}));
    {
        LOCK(peer->cs_addrOutbox);
        EXPECT_TRUE(peer->vAddrOutbox.empty());
        // The same addresses again: the trickle pass has to filter them by what it sent before, so
        // no addr message goes out, not even an empty one.
        peer->vAddrOutbox = vAddr; // all known to the peer now
    }
    EXPECT_TRUE(Sizes<CAddress>(Pass(true), "addr").empty());
}

TEST_F(Scheduler, InventoryBatchesAndTheTransactionTrickle)
{
    std::vector<CInv> vBlocks, vTxs;
    for (uint64_t i = 1; i <= 2500; i++)
        vBlocks.push_back(CInv(INV_BLOCK, uint256(i)));
    for (uint64_t i = 1; i <= 200; i++)
        vTxs.push_back(CInv(INV_TX, uint256(100000 + i)));
    // Block 99 is queued below too and must still go out, because an entry is known by its type
    // and hash together.
    const CInv known(INV_TX, uint256(99));
    peer->QueueInventory(known);
    peer->AddInventoryKnown(known); // learnt after it was queued
    for (const CInv& inv : vBlocks)
        peer->QueueInventory(inv);
    for (const CInv& inv : vTxs)
        peer->QueueInventory(inv);

    // Blocks at once; about one transaction in four at once, by its hash.
    std::vector<TestMessage> got = Pass(false);
    std::vector<CInv> vSent;
    for (const TestMessage& msg : got) {
        ASSERT_EQ(msg.command, "inv");
        const std::vector<CInv> v = ReadPayload<std::vector<CInv> >(msg.payload);
        vSent.insert(vSent.end(), v.begin(), v.end());
    }
    // A batch is full at 1000 entries, and the blocks alone fill the first two.
    EXPECT_EQ(Sizes<CInv>(got, "inv").front(), 1000u);
    // This must be an assertion: std::equal reads 2500 entries of vSent, and the subtraction after
    // it would wrap round if there were fewer.
    ASSERT_GE(vSent.size(), 2500u);
    // The blocks come first and in the order they were queued, ahead of any transaction.
    EXPECT_TRUE(std::equal(vBlocks.begin(), vBlocks.end(), vSent.begin()));
    // A quarter of 200 transactions is 50. The limits of 10 and 100 are wide because the hashes
    // decide the exact number.
    const size_t nTxAtOnce = vSent.size() - 2500;
    EXPECT_GT(nTxAtOnce, 10u);
    EXPECT_LT(nTxAtOnce, 100u);
    EXPECT_EQ(std::count(vSent.begin(), vSent.end(), known), 0);

    std::vector<CInv> vWaiting;
    {
        LOCK(peer->cs_invOutbox);
        vWaiting = peer->vInvOutbox;
    }
    // If 50 went at once, 150 must wait; deferring the known entry as well would bring the sum to
    // 201.
    EXPECT_EQ(vWaiting.size() + nTxAtOnce, vTxs.size()); // the known one dropped, not deferred
    // The choice by hash is stable, so repeated passes without the trickle flag do not let more
    // transactions through.
    EXPECT_TRUE(Pass(false).empty());                    // the same ones wait again
    EXPECT_EQ(Sizes<CInv>(Pass(true), "inv"), std::vector<size_t>{vWaiting.size()});
    LOCK(peer->cs_invOutbox);
    EXPECT_TRUE(peer->vInvOutbox.empty());
}

TEST_F(Scheduler, RequestsGoWhenTheirTimeHasCome)
{
    const CInv exactlyNow(INV_TX, uint256(1));
    const CInv later(INV_TX, uint256(2));
    CInv known;
    {
        LOCK(cs_main);
        // These go through AskFor and are due on the next pass. Together with exactlyNow they make
        // the 2501 entries expected below, in batches of 1000, 1000 and 501.
        for (uint64_t i = 1; i <= 2500; i++) {
            vAsked.push_back(CInv(INV_TX, uint256(200000 + i)));
            peer->AskFor(vAsked.back());
        }
        known = CInv(INV_BLOCK, hashBestChain);
        // These three bypass AskFor so that their times can be set to the microsecond; their
        // hashes therefore have to be entered by hand.
        for (const CInv& inv : {exactlyNow, later, known})
            peer->setAskedHashes[inv.hashItem] = 0;
        // The schedule is keyed by microseconds. An entry due exactly now goes out, one due a
        // microsecond later stays, and the overdue block is dropped because the chain already has
        // it.
        peer->mapAskSchedule.insert(std::make_pair(nNow * 1000000, exactlyNow));
        peer->mapAskSchedule.insert(std::make_pair(nNow * 1000000 + 1, later));
        peer->mapAskSchedule.insert(std::make_pair(nNow * 1000000 - 5, known));
    }

    std::vector<TestMessage> got;
    // The mark is set before the pass, so the search below covers only what this pass logged.
    DebugLogMark mark;
    RunWithDebugCategories([&] { got = Pass(); });
    LOCK(cs_main);
    EXPECT_EQ(Sizes<CInv>(got, "getdata"), (std::vector<size_t>{1000, 1000, 501}));
    ASSERT_EQ(peer->mapAskSchedule.size(), 1u);
    EXPECT_EQ(peer->mapAskSchedule.begin()->second, later);
    EXPECT_EQ(peer->setAskedHashes.count(known.hashItem), 0u); // present already: not asked
    // The 2500 asked for, exactlyNow and later, whose request is still scheduled.
    EXPECT_EQ(peer->setAskedHashes.size(), 2502u);             // sent, waiting for the answers
    EXPECT_NE(mark.Since().find("sending getdata: tx " + exactlyNow.hashItem.ToString()), std::string::npos);

    // Unanswered ten minutes on, the hashes are let go; "later" goes out now
    // and is held.
    SetMockTime(nNow + ASKED_HASH_EXPIRY + 1);
    // cs_main is still held here from above; the pass runs all the same because the lock is
    // recursive for its own thread.
    EXPECT_EQ(Sizes<CInv>(Pass(), "getdata"), std::vector<size_t>{1});
    EXPECT_TRUE(peer->mapAskSchedule.empty());
    ASSERT_EQ(peer->setAskedHashes.size(), 1u);
    EXPECT_EQ(peer->setAskedHashes.begin()->first, later.hashItem);
}

TEST_F(Scheduler, TwoHundredThousandAnnouncementsHoldAtMostFiftyThousand)
{
    // Each message carries the largest inventory that is accepted, and the hash ranges follow one
    // another without overlap, so no announcement is a duplicate of another.
    for (uint64_t nMessage = 0; nMessage < 4; nMessage++) {
        std::vector<CInv> vInv;
        for (uint64_t i = 0; i < MAX_INV_SZ; i++)
            vInv.push_back(CInv(INV_TX, uint256(1000000 + nMessage * MAX_INV_SZ + i)));
        vAsked.insert(vAsked.end(), vInv.begin(), vInv.end());
        DeliverMessage(peer.get(), "inv", MessagePayload(vInv));
    }
    LOCK(cs_main);
    EXPECT_LE(peer->setAskedHashes.size(), MAX_ASKED_HASHES);
    // The schedule may run one entry over its constant, while the set of asked hashes may not
    // exceed its own at all.
    EXPECT_LE(peer->mapAskSchedule.size(), MAX_ASK_SCHEDULE + 1);
    // Sending the due requests must not push the set over its bound either.
    Pass();
    EXPECT_LE(peer->setAskedHashes.size(), MAX_ASKED_HASHES);
}

TEST_F(Scheduler, SkippedWhileTheChainIsBusyOrBeforeVersion)
{
    peer->nPingStartMicros = 0; // a ping is due
    peer->fSyncStartPending = true;
    {
        // The lock has to be held by another thread, since this one could take it again. The first
        // promise tells that it is held, the second lets the holder go.
        std::promise<void> locked, release;
        std::thread holder([&] {
            LOCK(cs_main);
            locked.set_value();
            release.get_future().wait();
        });
        locked.get_future().wait();
        // The pass must give up at once when cs_main is taken: if it waited, the test would hang,
        // because the release comes only afterwards.
        EXPECT_TRUE(Pass().empty());
        release.set_value();
        holder.join();
    }
    // The skipped pass must not use up the pending sync start, or the getblocks would never
    // follow.
    EXPECT_TRUE(peer->fSyncStartPending);

    // Version 0 is a peer whose version message has not been processed; even the due ping is
    // withheld.
    peer->nPeerVersion = 0;
    EXPECT_TRUE(Pass().empty());
    peer->nPeerVersion = PROTOCOL_VERSION;

    fImporting = true;
    EXPECT_EQ(peer.ReceivedCommands(), std::vector<std::string>{});
    std::vector<std::string> commands;
    for (const TestMessage& msg : Pass())
        commands.push_back(msg.command);
    EXPECT_EQ(commands, std::vector<std::string>{"ping"});
    EXPECT_TRUE(peer->fSyncStartPending); // not while importing
    fImporting = false;
    commands.clear();
    for (const TestMessage& msg : Pass())
        commands.push_back(msg.command);
    // No second ping, as the one just sent is outstanding and the clock has not moved.
    EXPECT_EQ(commands, std::vector<std::string>{"getblocks"});
    EXPECT_FALSE(peer->fSyncStartPending);
}

TEST_F(Scheduler, OurAddressIsReadvertisedDaily)
{
    const CService ours("203.0.113.44", 31953);
    const CAddress seen(CService("10.10.10.10", 31953), NODE_NETWORK);
    // The re-advertisement goes through the listed peers, so an unlisted one would get nothing.
    peer.List();
    ASSERT_TRUE(AddLocal(ours, SCORE_MANUAL));
    {
        LOCK(peer->cs_addrOutbox);
        peer->vAddrOutbox.clear(); // what AddLocal queued itself
    }

    // More than a day since the last one (the tests' clocks are ten days
    // apart): our address is queued for every peer.
    Pass();
    {
        LOCK(peer->cs_addrOutbox);
        ASSERT_EQ(peer->vAddrOutbox.size(), 1u);
        EXPECT_EQ((CService)peer->vAddrOutbox[0], ours);
        peer->vAddrOutbox.clear();
        // A marker for the reset of the seen addresses: it has to survive a pass within the day
        // and vanish with the next re-advertisement.
        peer->setAddrSeen.insert(seen);
    }
    // The limit is strict: 86400 seconds after the last one nothing happens, at 86401 the address
    // is queued again.
    SetMockTime(nNow + 24 * 60 * 60);
    Pass();
    {
        LOCK(peer->cs_addrOutbox);
        EXPECT_TRUE(peer->vAddrOutbox.empty()); // a day has not passed
        EXPECT_EQ(peer->setAddrSeen.count(seen), 1u);
    }
    SetMockTime(nNow + 24 * 60 * 60 + 1);
    Pass();
    {
        LOCK(peer->cs_addrOutbox);
        EXPECT_EQ(peer->vAddrOutbox.size(), 1u);
        EXPECT_EQ(peer->setAddrSeen.count(seen), 0u); // heard again from now on
    }
    // The table of local addresses is process-wide, so the entry would otherwise reach later
    // tests.
    LOCK(cs_mapLocalHost);
    mapLocalHost.erase(ours);
}

TEST_F(Scheduler, FiveOversizedAnnouncementsBanARoutablePeer)
{
    struct Case {
        const char* address;
        bool fBanned;
    };
    // The routable peer last: its ban is the one banlist.dat holds below.
    const Case cases[] = {{"127.0.0.1:31953", false}, {"203.0.113.7:31953", true}};
    // One entry over the limit is enough. The entries may all be the same, since the message is
    // refused for its length.
    const std::vector<CInv> vOversized(MAX_INV_SZ + 1, CInv(INV_TX, uint256(5)));
    const std::string strMessage = FrameMessage("inv", MessagePayload(vOversized));
    for (const Case& c : cases) {
        CNode::ClearBanned();
        TestPeer bad(c.address);
        bad.CompleteHandshake();
        bad->nPingStartMicros = GetTimeMicros();
        DebugLogMark mark;
        for (int i = 0; i < 5; i++)
            Deliver(bad.get(), strMessage);
        // Each message adds 20 points, so the fifth goes from 80 to 100. The score counts for the
        // local peer as well; only the pass below tells the two apart.
        EXPECT_NE(mark.Since().find("(80 -> 100) BAN THRESHOLD EXCEEDED"), std::string::npos) << c.address;
        {
            LOCK(bad->cs_vSendQueue);
            SendMessages(bad.get(), false);
        }
        EXPECT_EQ((bool)bad->fDisconnectPending, c.fBanned) << c.address;
        EXPECT_EQ(CNode::IsBanned((CNetAddr)bad->addrPeer), c.fBanned) << c.address;
        const std::string strWarning = std::string("Warning: not banning local node ") + c.address + "!";
        EXPECT_EQ(mark.Since().find(strWarning) != std::string::npos, !c.fBanned) << c.address;
        EXPECT_FALSE(IsBanPending(bad->GetId())) << c.address; // acted on once
    }

    // The routable one's ban as banlist.dat holds it, read independently.
    DumpBanlist();
    PythonChild tool("net/banlist_dat.py", {"read", (GetDataDir() / "banlist.dat").string(), "--magic", MagicHex()});
    std::string line;
    ASSERT_TRUE(tool.ReadLine(line));
    // The ban covers the single address and runs for 24 hours from the mock time.
    EXPECT_EQ(line, "BAN 203.0.113.7/32 " + std::to_string(nNow) + " " + std::to_string(nNow + 24 * 60 * 60) + " 1");
    ASSERT_TRUE(tool.ReadLine(line));
    EXPECT_EQ(line, "OK 1");
    EXPECT_EQ(tool.Wait(), 0);
    // The ban list is shared by the process: leave it empty and not marked as changed for the
    // tests that follow.
    CNode::ClearBanned();
    CNode::SetBannedSetDirty(false);
}

TEST_F(Scheduler, LockRequestRelayAndAddressReadvertisementNeverDeadlock)
{
    // The scheduler holds a peer's send lock when it takes cs_vNodes for
    // the daily re-advertisement; the relay takes every peer's send lock.
    std::vector<std::unique_ptr<TestPeer> > others;
    for (int i = 0; i < 3; i++) {
        others.emplace_back(new TestPeer(strprintf("10.11.11.%d:1", i + 1)));
        others.back()->List();
    }
    peer.List();
    CTransaction tx;
    tx.vin.push_back(CTxIn(COutPoint(uint256(8), 0)));
    tx.vout.push_back(CTxOut(1, CScript()));

    const int ROUNDS = 3000;
    std::atomic<bool> fStop{false};
    // The relay side goes through the listed peers and takes their send locks, including the one
    // that the other thread holds during its passes.
    std::future<void> relay = std::async(std::launch::async, [&] {
        for (int i = 0; i < ROUNDS && !fStop; i++)
            RelayTransactionLockReq(tx, true);
    });
    std::future<void> scheduler = std::async(std::launch::async, [&] {
        for (int i = 0; i < ROUNDS && !fStop; i++) {
            // Each round moves the clock on by a day and a second, so every pass re-advertises and
            // takes cs_vNodes with the send lock held, the order under test.
            SetMockTime(nNow + (i + 1) * (24 * 60 * 60 + 1)); // step 6 on every pass
            LOCK(peer->cs_vSendQueue);
            SendMessages(peer.get(), false);
        }
    });
    // A steady clock, because the mock clock jumps by days meanwhile. Both waits share the one
    // deadline, so a hang is reported after 60 seconds in all.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    if (relay.wait_until(deadline) != std::future_status::ready ||
        scheduler.wait_until(deadline) != std::future_status::ready) {
        fprintf(stderr, "deadlock: the relay and the scheduler wait for each other\n");
        fflush(stderr);
        // Returning would not work either: the destructor of a future from std::async waits for
        // its thread. _Exit runs no destructors.
        std::_Exit(1); // the threads cannot be joined
    }
    for (const std::unique_ptr<TestPeer>& other : others) {
        LOCK(other->get()->cs_vSendQueue);
        EXPECT_FALSE(other->get()->vSendQueue.empty()); // the relay went through
    }
}

} // namespace
