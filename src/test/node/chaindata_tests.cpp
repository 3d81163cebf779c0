// The chain-data commands against a peer on a socket pair: data requests and
// their answers, "getblocks" and "getheaders" over an index, announcements,
// the memory pool listing, and transactions with their orphans.

#include "block.h"
#include "chainstate.h"
#include "main.h"
#include "masternodeview.h"
#include "sporkstate.h"
#include "txdb-leveldb.h"
#include "txadmission.h"
#include "txlockstate.h"
#include "txmempool.h"
#include "util.h"

#include "test/lib/chain/chainbuilder.h"
#include "test/lib/chain/testchain.h"
#include "test/lib/chain/testparams.h"
#include "test/lib/net/testpeer.h"
#include "test/lib/testutil.h"
#include "test/node/node_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <memory>
#include <string>
#include <vector>

namespace {

// Hands protocol messages to the node's handlers and checks the replies, the inventories queued
// for peers, the ask schedules and the log. One fixture needs just block index entries by height;
// the other needs stored blocks whose coins can be spent into pool transactions. In both, the
// chain is built first, then the clock is mocked to a minute past the tip, then the handshake is
// done, and the tests deliver their messages after that. Much of the state is global (orphan maps,
// lock maps, sporks, the import flag), so tests that fill it also empty or restore it.
std::vector<CInv> Outbox(CNode* pnode)
{
    LOCK(pnode->cs_invOutbox);
    return pnode->vInvOutbox;
}

// The lookup is checked with EXPECT, not ASSERT, because a fatal gtest check returns void and
// cannot stand in a function that returns a value. A failed lookup therefore marks the test as
// failed but lets it run on.
int Score(const CNode* pnode)
{
    CNodeStateStats stats;
    EXPECT_TRUE(GetNodeStateStats(pnode->GetId(), stats));
    return stats.nMisbehaviourScore;
}

// The locator and stop hash a "getblocks" message carries.
void ReadGetBlocks(const TestMessage& msg, CBlockLocator& locator, uint256& hashStop)
{
    // The payload is the message body without its header, so reading starts directly at the
    // locator. The two fields must be read in wire order, and bytes left over after them go
    // unnoticed.
    CDataStream ss(msg.payload.data(), msg.payload.data() + msg.payload.size(), SER_NETWORK, PROTOCOL_VERSION);
    ss >> locator >> hashStop;
}

// ---------------------------------------------------------------------------
// Over an index only: "getblocks", "getheaders", block announcements
// ---------------------------------------------------------------------------

class IndexTest : public TestDataDirFixture
{
protected:
    static const unsigned int START_TIME = 1600000000;
    static const unsigned int SPACING = 90;

    // Members are constructed in this order and destroyed in reverse. The network is thus chosen
    // before the chain exists, and the node signals are connected before the peer is made and
    // until after it is gone.
    ScopedNetwork network{CChainParams::TESTNET};
    TestChain chain;
    ScopedNodeSignals signals;
    TestPeer peer{"10.5.5.5:1"};
    std::vector<CBlockIndex*> vIndex; // by height

    // The body runs before the members are destroyed, so the index is closed while the chain, the
    // peer and the chosen network still exist.
    ~IndexTest() override { CloseIndex(); }

    // Must run before HashAt, LocatorAt or any delivered message. It walks from the new tip back
    // through pprev and files the entries by their own height: Build(10) fills vIndex[0] to
    // vIndex[10], with genesis at 0.
    void Build(int nHeight)
    {
        CBlockIndex* ptip = chain.Build(nHeight, START_TIME, SPACING);
        vIndex.assign(nHeight + 1, nullptr);
        for (CBlockIndex* p = ptip; p; p = p->pprev)
            vIndex[p->nHeight] = p;
        // A recent tip: not in initial download.
        SetMockTime(ptip->nTime + 60);
        peer.CompleteHandshake();
    }

    // There is no bounds check, so the height must lie between 0 and the one given to Build.
    uint256 HashAt(int nHeight) const { return vIndex[nHeight]->GetBlockHash(); }

    // The front entry of the result is the hash of the block at nHeight, which the tests below
    // rely on when they compare vHave.front().
    CBlockLocator LocatorAt(int nHeight) const
    {
        LOCK(cs_main);
        return CBlockLocator(vIndex[nHeight]);
    }
};

// Runs one peer through several locators and compares the whole outbox with the expected heights,
// so a missing, extra or misplaced announcement fails the case.
TEST_F(IndexTest, GetBlocksAnnouncesUpTo500)
{
    Build(1200);
    struct Case {
        const char* name;
        CBlockLocator locator;
        uint256 hashStop;
        int nFirst, nCount; // heights queued
        // Expected only where the limit of 500 cut the answer short. An answer that ends at the
        // tip or at the stop block leaves the hash null.
        bool fContinue;     // hashContinueBlock set to the last one
        const char* pszLine;
    };
    // The answer starts one above the locator's block and leaves the stop block out. From 10 with
    // the stop at 14 it holds 11, 12 and 13, so nCount is 3; with the stop at block 1 from genesis
    // it holds nothing. From 1000 it runs to the tip at 1200, which makes 200 entries, below the
    // limit.
    const Case cases[] = {
        {"from genesis", LocatorAt(0), uint256(), 1, 500, true, "getblocks 1 to "},
        {"a locator of unknown blocks starts after genesis", CBlockLocator(std::vector<uint256>{uint256(12345)}),
         uint256(), 1, 500, true, "  getblocks stopping at limit 500 "},
        {"from height 1000", LocatorAt(1000), uint256(), 1001, 200, false, "getblocks 1001 to "},
        {"stop at the first block", LocatorAt(0), HashAt(1), 1, 0, false, "  getblocks stopping at 1 "},
        {"stop after three", LocatorAt(10), HashAt(14), 11, 3, false, "  getblocks stopping at 14 "},
        {"the tip", LocatorAt(1200), uint256(), 0, 0, false, "getblocks -1 to "},
    };
    RunWithDebugCategories([&] {
        for (const Case& c : cases) {
            {
                LOCK(cs_main);
                // The same peer serves all the cases, so a hash left by the previous one would
                // otherwise hide that this message set none.
                peer->hashContinueBlock.SetNull();
            }
            {
                LOCK(peer->cs_invOutbox);
                // Announcements pile up in the outbox and nothing sends them here, so it is
                // emptied to leave just this case's answer for the comparison.
                peer->vInvOutbox.clear();
            }
            // Taken right before the delivery, so Since() cannot find a matching line written by
            // an earlier case.
            DebugLogMark mark;
            DeliverMessage(peer.get(), "getblocks", MessagePayload(c.locator, c.hashStop));
            std::vector<CInv> expected;
            for (int h = c.nFirst; h < c.nFirst + c.nCount; h++)
                expected.push_back(CInv(INV_BLOCK, HashAt(h)));
            EXPECT_EQ(Outbox(peer.get()), expected) << c.name;
            LOCK(cs_main);
            // expected.back() is evaluated only when fContinue is true, and those cases have 500
            // entries. For the cases with nCount 0 the vector is empty and back() would be
            // undefined.
            EXPECT_EQ(peer->hashContinueBlock, c.fContinue ? expected.back().hashItem : uint256()) << c.name;
            EXPECT_NE(mark.Since().find(c.pszLine), std::string::npos) << c.name << ": " << mark.Since();
        }
    });
    EXPECT_TRUE(peer.Received().empty()); // queued for the scheduler, nothing sent yet
}

// The first request must go unanswered because of the state of the node, not of the request: the
// same locator and null stop hash get 2000 headers in the first case, once the clock is back near
// the tip.
TEST_F(IndexTest, GetHeadersAnswersFromTheIndex)
{
    Build(2100);
    // Initial download (a tip nine hours old that has just changed): no
    // answer.
    SetMockTime(vIndex[2100]->nTime + 9 * 60 * 60);
    DeliverMessage(peer.get(), "getheaders", MessagePayload(LocatorAt(0), uint256()));
    EXPECT_TRUE(peer.Received().empty());
    // Puts the clock back to a minute past the tip, which ends the initial download state. Without
    // this the cases below would get no answer at all.
    SetMockTime(vIndex[2100]->nTime + 60);

    struct Case {
        const char* name;
        CBlockLocator locator;
        uint256 hashStop;
        // Zero and -1 differ: a request from the tip is still answered with a "headers" message
        // that holds an empty list, while an unknown stop hash with an empty locator gets silence.
        int nFirst, nCount; // -1: no answer at all
    };
    const Case cases[] = {
        {"from genesis: at most 2000", LocatorAt(0), uint256(), 1, 2000},
        {"up to and with the stop block", LocatorAt(0), HashAt(10), 1, 10},
        {"an empty locator names the start", CBlockLocator(), HashAt(2100), 2100, 1},
        {"an empty locator with an unknown stop", CBlockLocator(), uint256(999), 0, -1},
        {"from the tip", LocatorAt(2100), uint256(), 0, 0},
    };
    for (const Case& c : cases) {
        DeliverMessage(peer.get(), "getheaders", MessagePayload(c.locator, c.hashStop));
        const std::vector<TestMessage> got = peer.Received();
        if (c.nCount < 0) {
            EXPECT_TRUE(got.empty()) << c.name;
            // Must come before the size check and got[0], since there is no message to look at in
            // this case.
            continue;
        }
        ASSERT_EQ(got.size(), 1u) << c.name;
        EXPECT_EQ(got[0].command, "headers") << c.name;
        const size_t nPrefix = GetSizeOfCompactSize(c.nCount);
        // A header takes 82 bytes: 80 for the header fields and one zero count each for vtx and
        // vchBlockSig. For 2000 headers the count prefix takes 3 bytes, so the payload is 3 +
        // 164000 = 164003 bytes; for none it is the single prefix byte. The check is fatal because
        // the loop below indexes vHeaders by nCount.
        ASSERT_EQ(got[0].payload.size(), nPrefix + 82 * (size_t)c.nCount) << c.name;
        const std::vector<CBlock> vHeaders = ReadPayload<std::vector<CBlock> >(got[0].payload);
        for (int i = 0; i < c.nCount; i++) {
            // nFirst is at least 1 wherever nCount is positive, so pprev is never null here. The
            // case from the tip has nFirst 0 but does not enter the loop.
            const CBlockIndex* pindex = vIndex[c.nFirst + i];
            EXPECT_EQ(vHeaders[i].hashPrevBlock, pindex->pprev->GetBlockHash()) << c.name << " " << i;
            EXPECT_EQ(vHeaders[i].nTime, pindex->nTime) << c.name << " " << i;
            EXPECT_TRUE(vHeaders[i].vtx.empty() && vHeaders[i].vchBlockSig.empty());
        }
    }

}

TEST_F(IndexTest, KnownBlocksAnnouncedAskForWhatFollowsTheLast)
{
    Build(10);
    // The heights are out of order on purpose: with 3, 7, 5 the last entry and the highest one
    // differ, so the check on the locator can tell which of them the node went by.
    const std::vector<CInv> vInv = {CInv(INV_BLOCK, HashAt(3)), CInv(INV_BLOCK, HashAt(7)),
                                    CInv(INV_BLOCK, HashAt(5))};
    DeliverMessage(peer.get(), "inv", MessagePayload(vInv));
    const std::vector<TestMessage> got = peer.Received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].command, "getblocks");
    CBlockLocator locator;
    uint256 hashStop;
    ReadGetBlocks(got[0], locator, hashStop);
    EXPECT_EQ(locator.vHave.front(), HashAt(5)); // the last entry, not the highest
    EXPECT_EQ(hashStop, uint256());
    LOCK(cs_main);
    // All three blocks are held, so the node asks for what follows them but schedules none of them
    // for download.
    EXPECT_TRUE(peer->mapAskSchedule.empty());
}

// The node asks ahead when an announcement has 500 entries, none of them held, and no more than
// 500 blocks were outstanding before it. The cases change one of these conditions at a time, with
// 499 entries, 501 outstanding, or one known block.
TEST_F(IndexTest, AFullAnswerOfNewBlocksAsksAtOnceForWhatFollowsIt)
{
    Build(10);
    struct Case {
        const char* name;
        size_t nAnnounced;
        bool fFirstKnown;   // the first entry is a block we hold
        size_t nOutstanding; // blocks already asked of the peer, not yet received
        bool fAsksAhead;
    };
    const Case cases[] = {
        {"a full answer", 500, false, 0, true},
        {"with one answer outstanding", 500, false, 500, true},
        {"with more outstanding", 500, false, 501, false},
        {"a short answer: the peer has no more", 499, false, 0, false},
        {"one block of it held", 500, true, 0, false},
    };
    // Runs on across the cases so that no made-up hash appears twice. A hash seen before might no
    // longer count as new, and the expected schedule sizes depend on that.
    uint32_t nNext = 0x100000;
    for (const Case& c : cases) {
        {
            LOCK(cs_main);
            // The schedule and the asked set belong to the peer and outlive a case. The 500
            // entries left by the first case would spoil the size check of the second, and old
            // asked hashes would push the outstanding count past the limit.
            peer->mapAskSchedule.clear();
            peer->setAskedHashes.clear();
            for (size_t i = 0; i < c.nOutstanding; i++)
                peer->setAskedHashes.insert(std::make_pair(uint256(nNext++), (int64_t)1));
        }
        std::vector<CInv> vInv;
        for (size_t i = 0; i < c.nAnnounced; i++)
            vInv.push_back(CInv(INV_BLOCK, i == 0 && c.fFirstKnown ? HashAt(3) : uint256(nNext++)));
        DeliverMessage(peer.get(), "inv", MessagePayload(vInv));
        const std::vector<TestMessage> got = peer.Received();
        {
            LOCK(cs_main);
            // The blocks are scheduled whether or not the node asks ahead. With one held block
            // among 500 the schedule has 499 entries.
            EXPECT_EQ(peer->mapAskSchedule.size(), c.nAnnounced - (c.fFirstKnown ? 1 : 0)) << c.name;
        }
        if (!c.fAsksAhead) {
            EXPECT_TRUE(got.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(got.size(), 1u) << c.name;
        EXPECT_EQ(got[0].command, "getblocks") << c.name;
        CBlockLocator locator;
        uint256 hashStop;
        ReadGetBlocks(got[0], locator, hashStop);
        // The peer finds the last announced block first, then ours.
        std::vector<uint256> vExpected = LocatorAt(10).vHave;
        // The tip is at 10, so the expected locator is the last announced hash followed by the
        // node's own locator from its tip. A peer that reads it from the front starts after the
        // batch it just announced.
        vExpected.insert(vExpected.begin(), vInv.back().hashItem);
        EXPECT_EQ(locator.vHave, vExpected) << c.name;
        EXPECT_EQ(hashStop, uint256()) << c.name;
    }
}

// The leaf's request must carry the root's hash as its stop, which takes a walk over two parents.
// For the root and for the lone orphan the walk ends where it starts.
TEST_F(IndexTest, AnAnnouncedOrphanAsksUpToTheRootOfItsChain)
{
    Build(3);
    // Orphans root <- middle <- leaf, the root waiting for an unknown block,
    // and a lone orphan. Only their identities are used here, never their
    // contents.
    static char tags[4];
    // Four addresses in a static array give distinct, stable pointer values. No COrphanBlock
    // exists behind them, so code on this path must never dereference them.
    COrphanBlock* pRoot = reinterpret_cast<COrphanBlock*>(&tags[0]);
    COrphanBlock* pMiddle = reinterpret_cast<COrphanBlock*>(&tags[1]);
    COrphanBlock* pLeaf = reinterpret_cast<COrphanBlock*>(&tags[2]);
    COrphanBlock* pLone = reinterpret_cast<COrphanBlock*>(&tags[3]);
    const uint256 hashRoot(0xA1), hashMiddle(0xA2), hashLeaf(0xA3), hashLone(0xA4);
    // A destructor does the cleanup because the ASSERT checks below can leave the test early. Fake
    // pointers left in these global maps would reach later tests. The lock taken at the end of the
    // test is declared after this object, so it is released first.
    struct ClearOrphans {
        ~ClearOrphans()
        {
            LOCK(cs_main);
            mapOrphanBlocks.clear();
            mapOrphanBlocksByPrev.clear();
        }
    } clearOrphans;
    {
        LOCK(cs_main);
        mapOrphanBlocks = {{hashRoot, pRoot}, {hashMiddle, pMiddle}, {hashLeaf, pLeaf}, {hashLone, pLone}};
        // This map is keyed by the parent's hash. 0xB0 and 0xB1 are not orphans themselves, so the
        // root and the lone orphan have no parent in mapOrphanBlocks and end the walk.
        mapOrphanBlocksByPrev = {
            {uint256(0xB0), pRoot}, {hashRoot, pMiddle}, {hashMiddle, pLeaf}, {uint256(0xB1), pLone}};
    }

    struct Case {
        const char* name;
        uint256 hashAnnounced;
        uint256 hashStop;
    };
    const Case cases[] = {{"the leaf of a chain", hashLeaf, hashRoot},
                          {"its root", hashRoot, hashRoot},
                          {"a lone orphan", hashLone, hashLone}};
    for (const Case& c : cases) {
        {
            LOCK(cs_main);
            peer->pindexLastGetBlocksFrom = nullptr; // each case's request goes out
        }
        DeliverMessage(peer.get(), "inv", MessagePayload(std::vector<CInv>(1, CInv(INV_BLOCK, c.hashAnnounced))));
        const std::vector<TestMessage> got = peer.Received();
        ASSERT_EQ(got.size(), 1u) << c.name;
        EXPECT_EQ(got[0].command, "getblocks") << c.name;
        CBlockLocator locator;
        uint256 hashStop;
        ReadGetBlocks(got[0], locator, hashStop);
        // The locator starts at the node's tip, height 3, and not at the orphan, because the
        // blocks that are lacking lie between that tip and the root.
        EXPECT_EQ(locator.vHave.front(), HashAt(3)) << c.name; // from our tip
        EXPECT_EQ(hashStop, c.hashStop) << c.name;
    }
    LOCK(cs_main);
    EXPECT_TRUE(peer->mapAskSchedule.empty());
}

TEST_F(IndexTest, AnnouncementsAreRecordedAndScheduled)
{
    Build(2);
    int nRequestCounts = 0;
    // The lambda captures a local by reference, so the connection must not outlive the test. The
    // scoped connection drops it on return.
    boost::signals2::scoped_connection counter =
        walletSignals.IncRequestCount.connect([&](const uint256&) { nRequestCounts++; });

    struct Case {
        const char* name;
        bool fImporting;
        // Three items are announced, but the block at height 2 is held, so at most two can be
        // scheduled.
        size_t nScheduled;
    };
    const Case cases[] = {{"while importing nothing is asked", true, 0}, {"new items are asked", false, 2}};
    // Gives the two unknown items fresh hashes in each case: 1 and 2, then 3 and 4.
    uint64_t nNext = 1;
    for (const Case& c : cases) {
        const std::vector<CInv> vInv = {CInv(INV_TX, uint256(nNext++)), CInv(INV_BLOCK, uint256(nNext++)),
                                        CInv(INV_BLOCK, HashAt(2))};
        fImporting = c.fImporting;
        nRequestCounts = 0;
        DeliverMessage(peer.get(), "inv", MessagePayload(vInv));
        // The flag is global, so it is true only during the delivery and is cleared before any
        // check runs.
        fImporting = false;
        // The count is raised for all three items, including the held block and those announced
        // while importing, so it does not depend on whether anything is asked for.
        EXPECT_EQ(nRequestCounts, 3) << c.name;
        {
            LOCK(peer->cs_invOutbox);
            for (const CInv& inv : vInv)
                EXPECT_EQ(peer->setInvSeen.count(inv), 1u) << c.name;
        }
        LOCK(cs_main);
        EXPECT_EQ(peer->mapAskSchedule.size(), c.nScheduled) << c.name;
        // This map is global, unlike the schedule, and would carry the asked items over into other
        // tests.
        for (const CInv& inv : vInv)
            mapAlreadyAskedFor.erase(inv);
    }
}

TEST_F(IndexTest, InventoryOfFiftyThousandAndOneCostsTwenty)
{
    Build(1);
    // The order matters because the score adds up on one peer: the allowed size must leave it at 0
    // before the larger one brings it to 20.
    for (size_t nCount : {(size_t)MAX_INV_SZ, (size_t)MAX_INV_SZ + 1}) {
        std::vector<CInv> vInv;
        for (size_t i = 0; i < nCount; i++)
            vInv.push_back(CInv(INV_BLOCK, HashAt(1)));
        DebugLogMark mark;
        DeliverMessage(peer.get(), "inv", MessagePayload(vInv));
        const bool fOver = nCount > MAX_INV_SZ;
        EXPECT_EQ(Score(peer.get()), fOver ? 20 : 0) << nCount;
        EXPECT_EQ(mark.Since().find("ERROR: message inv size() = 50001") != std::string::npos, fOver) << nCount;
        // The size follows from the encoding: 50001 entries of 36 bytes are 1800036, and the count
        // before them takes 3, which makes 1800039.
        EXPECT_EQ(mark.Since().find("ProcessMessage(inv, 1800039 bytes) FAILED") != std::string::npos, fOver);
    }
}

// ---------------------------------------------------------------------------
// Over a stored chain: data requests, the pool listing, transactions
// ---------------------------------------------------------------------------

// A chain whose second block funds ten coins of 1 coin to test key 0; a
// handshaken peer and a second listed peer that sees what is relayed.
class ChainDataTest : public ChainBuilderTest<CChainParams::TESTNET>
{
protected:
    static const unsigned int COIN_COUNT = 10;

    ScopedNodeSignals signals;
    TestPeer peer{"10.6.6.6:1"};
    TestPeer other{"10.7.7.7:1"};
    CTransaction fund;

    // The funding block must be in the chain before the clock is set, since the mocked time
    // follows the tip. Both peers are listed after their handshakes, so a relayed item can reach
    // the second one.
    void SetUp() override
    {
        fund = FundingTx(std::vector<CTxOut>(COIN_COUNT, CTxOut(COIN, TestKeyScript(0))), chain.Tip()->nTime);
        chain.AddBlock({fund});
        SetMockTime(chain.Tip()->nTime + 60);
        peer.CompleteHandshake();
        other.CompleteHandshake();
        peer.List();
        other.List();
    }

    // The map is global and more than one test fills it, so it is emptied here and not in the
    // tests.
    void TearDown() override
    {
        LOCK(cs_txlocks);
        mapFogweaveBroadcastTxes.clear();
    }

    // A spend of coin n to test key 1, leaving nFee.
    CTransaction Spend(unsigned int n, CAmount nFee) const
    {
        // With nFee = COIN / 100 the output is 0.99 of a coin; with 0 the whole coin is passed on
        // and the transaction pays nothing. n must be below COIN_COUNT, and two spends of the same
        // n conflict with each other.
        return SignedSpend({TestCoin{fund, n}}, {CTxOut(COIN - nFee, TestKeyScript(1))});
    }

    static bool InPool(const CTransaction& tx) { return mempool.contains(tx.GetHash()); }
    static bool IsOrphan(const CTransaction& tx)
    {
        LOCK(cs_main);
        return mapOrphanTransactions.count(tx.GetHash()) > 0;
    }
    // Looks at the second peer's outbox, because the peer that delivered a transaction does not
    // get it announced back. The outbox is not cleared, so a hit may come from any earlier message
    // of the test.
    bool Relayed(const CInv& inv) const
    {
        const std::vector<CInv> v = Outbox(other.get());
        return std::find(v.begin(), v.end(), inv) != v.end();
    }

    void AddToPool(const CTransaction& tx)
    {
        CTransaction copy = tx;
        LOCK(cs_main);
        bool fMissing = false;
        // A failed ASSERT leaves only this helper. The calling test goes on and then fails in its
        // own checks as well.
        ASSERT_TRUE(AcceptToMemoryPool(mempool, copy, true, &fMissing));
    }
};

// Unknown transactions and unserved types are named in one "notfound" reply, in the order asked.
// An unknown block and a type outside the range get no reply, so the requester learns nothing
// about them.
TEST_F(ChainDataTest, GetDataAnswers)
{
    const CTransaction pooled = Spend(0, COIN / 100);
    AddToPool(pooled);
    const CInv unknownTx(INV_TX, uint256(1));
    const CInv unknownBlock(INV_BLOCK, uint256(2));
    struct Case {
        const char* name;
        std::vector<CInv> ask;
        std::vector<std::string> commands;
        std::vector<CInv> notFound;
    };
    const Case cases[] = {
        {"an unknown transaction", {unknownTx}, {"notfound"}, {unknownTx}},
        {"an unknown block", {unknownBlock}, {}, {}},
        {"a pooled transaction", {CInv(INV_TX, pooled.GetHash())}, {"tx"}, {}},
        {"types nothing serves", {CInv(8, uint256(3)), CInv(4, uint256(4)), CInv(9, uint256(5))}, {"notfound"},
         {CInv(8, uint256(3)), CInv(4, uint256(4)), CInv(9, uint256(5))}},
        {"types outside 1 to 14 are skipped", {CInv(0, uint256(6)), CInv(15, uint256(7))}, {}, {}},
    };
    for (const Case& c : cases) {
        DeliverMessage(peer.get(), "getdata", MessagePayload(c.ask));
        const std::vector<TestMessage> got = peer.Received();
        std::vector<std::string> commands;
        for (const TestMessage& msg : got) {
            commands.push_back(msg.command);
            if (msg.command == "notfound") {
                EXPECT_EQ(ReadPayload<std::vector<CInv> >(msg.payload), c.notFound) << c.name;
            }
            if (msg.command == "tx") {
                EXPECT_EQ(msg.payload, MessagePayload(pooled)) << c.name;
            }
        }
        // The checks in the loop run just for replies that came. Comparing the whole command list
        // is what catches a missing or an extra one.
        EXPECT_EQ(commands, c.commands) << c.name;
    }
}

TEST_F(ChainDataTest, GetDataServesTheOtherSubsystemsItems)
{
    CConsensusVote vote;
    vote.txHash = uint256(0x51);
    vote.nBlockHeight = 984;
    vote.vchSig.assign(65, 0x1b);
    CSporkMessage spork(SPORK_2_RAPIDSEAL, 1700000000, 1600000000);
    spork.vchSig.assign(65, 0x1c);
    CMasternodePaymentWinner winner;
    winner.nBlockHeight = 985;
    winner.payee = TestKeyScript(2);
    winner.nScore = 77;
    CFogweaveBroadcastTx signedTx;
    signedTx.tx = Spend(0, 0);
    signedTx.nSigTime = 1700000001;
    const CTransaction request = Spend(1, 0);
    {
        LOCK2(cs_main, cs_txlocks);
        // The keys are made-up hashes that do not match the items' own, which shows that the items
        // are found by map key and not by rehashing them.
        mapTxLockReq[uint256(0x41)] = request;
        mapTxLockVote[uint256(0x42)] = vote;
        mapFogweaveBroadcastTxes[uint256(0x43)] = signedTx;
        mapSeenMasternodeVotes[uint256(0x44)] = winner;
    }
    {
        LOCK(cs_sporks);
        mapSporks[uint256(0x45)] = spork;
    }

    struct Case {
        CInv inv;
        const char* pszCommand;
        // The expected bytes are mostly spelled out from single fields with fixed-width casts, not
        // produced by the item's own serializer. A changed field order or width therefore shows as
        // a mismatch.
        std::string payload;
    };
    // The wire forms, field by field.
    const Case cases[] = {
        {CInv(INV_LOCK_REQUEST, uint256(0x41)), "txlreq", MessagePayload(request)},
        {CInv(INV_LOCK_VOTE, uint256(0x42)), "txlvote",
         MessagePayload(vote.txHash, vote.vin, vote.vchSig, (int32_t)984)},
        {CInv(INV_MIXING_TX, uint256(0x43)), "fwtx",
         MessagePayload(signedTx.tx, signedTx.vin, signedTx.vchSig, signedTx.nSigTime)},
        {CInv(INV_MASTERNODE_WINNER, uint256(0x44)), "mnw",
         MessagePayload((int32_t)985, winner.payee, winner.vin, (uint64_t)77, winner.vchSig)},
        {CInv(INV_SPORK, uint256(0x45)), "spork",
         MessagePayload((int32_t)SPORK_2_RAPIDSEAL, (int64_t)1700000000, (int64_t)1600000000, spork.vchSig)},
    };
    for (const Case& c : cases) {
        DeliverMessage(peer.get(), "getdata", MessagePayload(std::vector<CInv>{c.inv}));
        const std::vector<TestMessage> got = peer.Received();
        ASSERT_EQ(got.size(), 1u) << c.pszCommand;
        EXPECT_EQ(got[0].command, c.pszCommand);
        EXPECT_EQ(got[0].payload, c.payload) << c.pszCommand;
        CTxDB txdb("r");
        LOCK(cs_main);
        // What can be served must also count as known.
        EXPECT_TRUE(IsInventoryKnown(txdb, c.inv)) << c.pszCommand;
    }

    // The lock, vote, winner and spork maps are global and no fixture empties them. The signed
    // transaction map is left to TearDown.
    LOCK2(cs_main, cs_txlocks);
    mapTxLockReq.clear();
    mapTxLockVote.clear();
    mapSeenMasternodeVotes.clear();
    LOCK(cs_sporks);
    mapSporks.clear();
}

// One request names two blocks and a transaction. The first pass stops after a block, and the rest
// stays with the peer for later passes.
TEST_F(ChainDataTest, OneBlockPerPassInOrder)
{
    CBlockIndex* pindex1 = chain.Tip();
    CBlockIndex* pindex2 = chain.AddBlock();
    const CTransaction pooled = Spend(1, COIN / 100);
    AddToPool(pooled);
    {
        LOCK(cs_main);
        peer->hashContinueBlock = pindex1->GetBlockHash(); // as a "getblocks" answer left it
    }

    DeliverMessage(peer.get(), "getdata",
                   MessagePayload(std::vector<CInv>{CInv(INV_BLOCK, pindex1->GetBlockHash()),
                                                    CInv(INV_BLOCK, pindex2->GetBlockHash()),
                                                    CInv(INV_TX, pooled.GetHash())}));
    std::vector<TestMessage> got = peer.Received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].command, "block");
    EXPECT_EQ(got[0].payload, MessagePayload(chain.Block(pindex1)));
    // The continuation: our tip, so the peer asks for the next batch.
    EXPECT_EQ(got[1].command, "inv");
    EXPECT_EQ(ReadPayload<std::vector<CInv> >(got[1].payload),
              std::vector<CInv>{CInv(INV_BLOCK, pindex2->GetBlockHash())});
    {
        LOCK(cs_main);
        // The hash is cleared once the continuation is sent, so serving the same block again would
        // not repeat it.
        EXPECT_TRUE(peer->hashContinueBlock.IsNull());
    }

    const std::vector<std::string> vNext[] = {{"block"}, {"tx"}, {}};
    for (const std::vector<std::string>& expected : vNext) {
        {
            LOCK(peer->cs_vRecvQueue);
            // No new message is delivered here. The replies come from what is left of the first
            // request, and the third pass shows that nothing remains.
            ProcessMessages(peer.get());
        }
        got = peer.Received();
        std::vector<std::string> commands;
        for (const TestMessage& msg : got)
            commands.push_back(msg.command);
        EXPECT_EQ(commands, expected);
        if (!got.empty() && got[0].command == "block") {
            EXPECT_EQ(got[0].payload, MessagePayload(chain.Block(pindex2)));
        }
    }
}

TEST_F(ChainDataTest, MempoolListsThePool)
{
    DeliverMessage(peer.get(), "mempool", "");
    EXPECT_TRUE(peer.Received().empty()); // nothing to list
    const CTransaction a = Spend(2, COIN / 100), b = Spend(3, COIN / 100);
    AddToPool(a);
    AddToPool(b);
    DeliverMessage(peer.get(), "mempool", "");
    const std::vector<TestMessage> got = peer.Received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].command, "inv");
    std::vector<CInv> vInv = ReadPayload<std::vector<CInv> >(got[0].payload);
    std::vector<CInv> expected = {CInv(INV_TX, a.GetHash()), CInv(INV_TX, b.GetHash())};
    // The listing promises no order, so both sides are sorted before they are compared.
    std::sort(vInv.begin(), vInv.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(vInv, expected);
}

TEST_F(ChainDataTest, TransactionsAreAdmittedAndRelayed)
{
    const CTransaction tx = Spend(4, COIN / 100);
    const CInv inv(INV_TX, tx.GetHash());
    {
        LOCK(cs_main);
        // Puts the hash into the peer's asked set, so that the checks after the delivery can show
        // that the arrival removes it there and from the global mapAlreadyAskedFor.
        peer->AskFor(inv);
        ASSERT_EQ(peer->setAskedHashes.count(tx.GetHash()), 1u);
    }
    DeliverMessage(peer.get(), "tx", MessagePayload(tx));
    EXPECT_TRUE(InPool(tx));
    EXPECT_TRUE(Relayed(inv));
    EXPECT_TRUE(Outbox(peer.get()).empty()); // it came from there
    {
        LOCK(cs_main);
        EXPECT_EQ(peer->setAskedHashes.count(tx.GetHash()), 0u);
        EXPECT_EQ(mapAlreadyAskedFor.count(inv), 0u);
    }

    // Known already: returns at once, not even recorded as known to the peer.
    DeliverMessage(other.get(), "tx", MessagePayload(tx));
    LOCK(other->cs_invOutbox);
    EXPECT_EQ(other->setInvSeen.count(inv), 0u);
}

TEST_F(ChainDataTest, OrphansAreRetriedWhenTheirParentArrives)
{
    // Admission takes no spend of a pool transaction, so an orphan whose
    // parent is only pooled stays an orphan; one that fails for another
    // reason on the retry is dropped.
    const CTransaction parent = Spend(5, COIN / 100);
    // The parent's output is 0.99 of a coin, so this is 0.98. The second child adds fund coin 6,
    // takes in 1.99 and pays out 1.48, so it has no lack of fee and can fail only for its
    // conflict.
    const CAmount nChild = parent.vout[0].nValue - COIN / 100;
    const CTransaction waits = SignedSpend({TestCoin{parent, 0}}, {CTxOut(nChild, TestKeyScript(2))});
    const CTransaction conflicts =
        SignedSpend({TestCoin{parent, 0}, TestCoin{fund, 6}}, {CTxOut(nChild + COIN / 2, TestKeyScript(3))});
    const CTransaction rival = Spend(6, COIN / 100); // spends fund coin 6 too

    RunWithDebugCategories([&] {
        DeliverMessage(peer.get(), "tx", MessagePayload(waits));
        DeliverMessage(peer.get(), "tx", MessagePayload(conflicts));
        EXPECT_TRUE(IsOrphan(waits) && IsOrphan(conflicts));
        // Must arrive before the parent: it takes fund coin 6 in the pool, so that the orphan
        // spending the same coin fails when the parent triggers the retry.
        DeliverMessage(peer.get(), "tx", MessagePayload(rival));
        EXPECT_TRUE(InPool(rival));

        DebugLogMark mark;
        DeliverMessage(peer.get(), "tx", MessagePayload(parent));
        EXPECT_TRUE(InPool(parent));
        EXPECT_TRUE(IsOrphan(waits));
        EXPECT_FALSE(IsOrphan(conflicts));
        EXPECT_FALSE(InPool(waits) || InPool(conflicts));
        EXPECT_NE(mark.Since().find("   removed orphan tx " + conflicts.GetHash().ToString()), std::string::npos)
            << mark.Since();
        EXPECT_EQ(mark.Since().find("removed orphan tx " + waits.GetHash().ToString()), std::string::npos);
    });
    EXPECT_FALSE(Relayed(CInv(INV_TX, waits.GetHash())));
    // An orphan dropped on the retry costs the peer that sent it nothing.
    EXPECT_EQ(Score(peer.get()), 0);
    LOCK(cs_main);
    // The orphan map is global and this one is still waiting, so it has to be removed by hand.
    EraseOrphanTransaction(waits.GetHash());
}

TEST_F(ChainDataTest, ABadTransactionIsChargedNotFailed)
{
    CTransaction bad = Spend(6, COIN / 100);
    bad.vin.clear(); // "vin empty": 10 points
    DebugLogMark mark;
    DeliverMessage(peer.get(), "tx", MessagePayload(bad));
    EXPECT_EQ(Score(peer.get()), 10);
    // The penalty is applied while the message itself counts as handled, so no failure line is
    // logged.
    EXPECT_EQ(mark.Since().find("FAILED"), std::string::npos);
    EXPECT_FALSE(InPool(bad));
}

// A masternode list that knows one signer.
class OneSignerList : public CMasternodeManInterface
{
public:
    CTxIn vinSigner;
    CPubKey pubkey;
    bool fAllowFreeTx = true;
    int nCleared = 0;

    // Matches on the outpoint alone. When it returns false both output arguments keep their old
    // values, so callers may read them only after true.
    bool FindMixingSigner(const CTxIn& vin, CPubKey& pubKeyRet, bool& fAllowFreeTxRet) override
    {
        if (vin.prevout != vinSigner.prevout)
            return false;
        pubKeyRet = pubkey;
        fAllowFreeTxRet = fAllowFreeTx;
        return true;
    }
    void ClearAllowFreeTx(const CTxIn& vin) override
    {
        if (vin.prevout == vinSigner.prevout) {
            fAllowFreeTx = false;
            // Counted as well as cleared, because the test resets the flag for each case and would
            // otherwise lose track of how often it was used up.
            nCleared++;
        }
    }
};

TEST_F(ChainDataTest, SignedMixingTransactions)
{
    OneSignerList list;
    const CKey key = TestKey(3);
    list.vinSigner = CTxIn(COutPoint(uint256(0x3a), 1));
    list.pubkey = key.GetPubKey();
    CMasternodeManInterface* saved = mnodeman;
    // The global points at a local object until the end of the test. The checks in between are all
    // EXPECT, so a failing one cannot return early and leave the pointer dangling.
    mnodeman = &list;

    auto Signed = [&](const CTransaction& tx, const CTxIn& vin, const CKey& signer) {
        CFogweaveBroadcastTx signedTx;
        signedTx.tx = tx;
        signedTx.vin = vin;
        signedTx.nSigTime = GetTime();
        CHashStream ss(SER_GETHASH, 0);
        // The signed text is the message magic, then the transaction hash in hex directly followed
        // by the time in decimal. The vin is not part of it. The handler must build the same text,
        // or the first case would fail.
        ss << strMessageMagic << (tx.GetHash().ToString() + strprintf("%" PRId64, signedTx.nSigTime));
        EXPECT_TRUE(signer.SignCompact(ss.GetHash(), signedTx.vchSig));
        return signedTx;
    };

    struct Case {
        const char* name;
        CFogweaveBroadcastTx signedTx;
        bool fAllowFreeTx;
        bool fPooled, fStored, fFailed;
    };
    // Coin 8 can be used in three cases because none of them reaches the pool. Coins 7 and 9 do
    // reach it and are used once.
    const Case cases[] = {
        {"no fee, signed by the masternode", Signed(Spend(7, 0), list.vinSigner, key), true, true, true, false},
        {"its flag is clear", Signed(Spend(8, 0), list.vinSigner, key), false, false, false, false},
        {"signed by another key", Signed(Spend(8, 0), list.vinSigner, TestKey(2)), true, false, false, true},
        {"no such masternode: a plain transaction",
         Signed(Spend(9, COIN / 100), CTxIn(COutPoint(uint256(0x3b), 1)), key), true, true, false, false},
        {"no such masternode and no fee", Signed(Spend(8, 0), CTxIn(COutPoint(uint256(0x3b), 1)), key), true, false,
         false, false},
    };
    for (const Case& c : cases) {
        // An accepted free transaction clears the flag, so it is set anew from the table before
        // each delivery.
        list.fAllowFreeTx = c.fAllowFreeTx;
        const uint256 hash = c.signedTx.tx.GetHash();
        DebugLogMark mark;
        DeliverMessage(peer.get(), "fwtx", MessagePayload(c.signedTx));
        EXPECT_EQ(mempool.contains(hash), c.fPooled) << c.name;
        {
            LOCK(cs_txlocks);
            EXPECT_EQ(mapFogweaveBroadcastTxes.count(hash) > 0, c.fStored) << c.name;
        }
        // Just the wrong signature makes the handler fail. A clear flag or an unknown masternode
        // without a fee is turned down quietly.
        EXPECT_EQ(mark.Since().find("ProcessMessage(fwtx") != std::string::npos, c.fFailed) << c.name;
        // Announced as a signed mixing transaction only where the record is
        // held (a peer asks once per hash: an item it could not get would
        // block the plain one); one taken as plain goes out as plain.
        EXPECT_EQ(Relayed(CInv(INV_MIXING_TX, hash)), c.fStored) << c.name;
        EXPECT_EQ(Relayed(CInv(INV_TX, hash)), c.fPooled) << c.name;
    }
    // One case out of five uses up the free transaction, so the flag is cleared once. The plain
    // transaction with a fee leaves it alone.
    EXPECT_EQ(list.nCleared, 1);
    EXPECT_EQ(Score(peer.get()), 0);
    mnodeman = saved;
}

} // namespace
