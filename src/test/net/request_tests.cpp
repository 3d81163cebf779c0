// Request scheduling: when an item is asked of which peer, and the bounds of
// a peer's outstanding requests, on the mock clock.

#include "net.h"
#include "util.h"

#include "test/lib/testutil.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class Requests : public TestDataDirFixture
{
protected:
    Requests()
    {
        // Request times only grow across the process: each test starts a day
        // after the last one's clock.
        static int64_t nBase = 1700000000;
        nBase += 24 * 60 * 60;
        nNow = nBase;
        SetMockTime(nNow);
    }
    ~Requests() override
    {
        LOCK(cs_main);
        for (const CInv& inv : vAsked)
            mapAlreadyAskedFor.erase(inv);
    }

    std::unique_ptr<CNode> NewPeer()
    {
        return std::unique_ptr<CNode>(new CNode(INVALID_SOCKET, CAddress(CService("10.2.2.2", 2), NODE_NETWORK)));
    }

    void Ask(CNode& node, const CInv& inv, bool fImmediateRetry = false) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
    {
        node.AskFor(inv, fImmediateRetry);
        vAsked.push_back(inv);
    }

    static std::vector<int64_t> Times(const CNode& node) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
    {
        std::vector<int64_t> v;
        for (const auto& entry : node.mapAskSchedule)
            v.push_back(entry.first);
        return v;
    }

    int64_t nNow;
    std::vector<CInv> vAsked;
};

const CInv TX_A(INV_TX, uint256(0xa1));
const CInv TX_B(INV_TX, uint256(0xb2));
const CInv TX_C(INV_TX, uint256(0xc3));

TEST_F(Requests, OneItemOfSeveralPeersWaitsTwoMinutesEach)
{
    LOCK(cs_main);
    std::unique_ptr<CNode> a = NewPeer(), b = NewPeer(), c = NewPeer(), d = NewPeer();
    Ask(*a, TX_A);
    const int64_t nFirst = (nNow - 1) * 1000000;
    EXPECT_EQ(Times(*a), std::vector<int64_t>{nFirst});
    Ask(*b, TX_A); // the same second
    EXPECT_EQ(Times(*b), std::vector<int64_t>{nFirst + 2 * 60 * 1000000LL});
    Ask(*c, TX_A);
    EXPECT_EQ(Times(*c), std::vector<int64_t>{nFirst + 4 * 60 * 1000000LL});
    EXPECT_EQ(mapAlreadyAskedFor.find(TX_A)->second, nFirst + 4 * 60 * 1000000LL);

    // An immediate retry waits for nobody, yet follows every request made.
    Ask(*d, TX_A, true);
    EXPECT_EQ(Times(*d), std::vector<int64_t>{nFirst + 3});

    // The same peer again changes nothing.
    Ask(*a, TX_A);
    EXPECT_EQ(Times(*a), std::vector<int64_t>{nFirst});
    EXPECT_EQ(a->setAskedHashes.size(), 1u);
}

TEST_F(Requests, TimesStrictlyIncreaseWithinASecond)
{
    LOCK(cs_main);
    std::unique_ptr<CNode> a = NewPeer();
    Ask(*a, TX_A);
    Ask(*a, TX_B);
    Ask(*a, TX_C);
    const int64_t nFirst = (nNow - 1) * 1000000;
    EXPECT_EQ(Times(*a), (std::vector<int64_t>{nFirst, nFirst + 1, nFirst + 2}));

    // A clock that went back still gives later times.
    SetMockTime(nNow - 100);
    const CInv block(INV_BLOCK, uint256(0xd4));
    Ask(*a, block);
    EXPECT_EQ(Times(*a).back(), nFirst + 3);
}

TEST_F(Requests, UnansweredRequestsAreLetGoAfterTenMinutes)
{
    std::unique_ptr<CNode> a = NewPeer();
    LOCK(cs_main);
    Ask(*a, TX_A);
    Ask(*a, TX_B);
    a->MarkAskedSent(TX_A.hashItem, nNow);
    a->MarkAskedSent(TX_B.hashItem, nNow + 300);

    a->ExpireAsked(nNow + 600);
    EXPECT_EQ(a->setAskedHashes.size(), 2u);
    a->ExpireAsked(nNow + 601);
    EXPECT_EQ(a->setAskedHashes.count(TX_A.hashItem), 0u);
    EXPECT_EQ(a->setAskedHashes.count(TX_B.hashItem), 1u);

    // Settled, asked again and sent later: the first request's record does
    // not let the second one go early.
    a->ForgetAsked(TX_B.hashItem);
    SetMockTime(nNow + 500);
    a->mapAskSchedule.clear();
    Ask(*a, TX_B, true);
    ASSERT_EQ(a->mapAskSchedule.size(), 1u);
    a->MarkAskedSent(TX_B.hashItem, nNow + 500);
    a->ExpireAsked(nNow + 901);
    EXPECT_EQ(a->setAskedHashes.count(TX_B.hashItem), 1u);
    a->ExpireAsked(nNow + 1101);
    EXPECT_TRUE(a->setAskedHashes.empty());
    EXPECT_TRUE(a->vAskedSent.empty());

    // A hash let go may be asked again.
    Ask(*a, TX_A);
    EXPECT_EQ(a->setAskedHashes.count(TX_A.hashItem), 1u);
}

TEST_F(Requests, OutstandingRequestsAreBounded)
{
    std::unique_ptr<CNode> a = NewPeer();
    LOCK(cs_main);
    for (uint64_t i = 1; i <= 200000; i++) {
        const CInv inv(INV_TX, uint256(i));
        a->AskFor(inv);
        if (i <= 50001)
            vAsked.push_back(inv);
    }
    EXPECT_EQ(a->setAskedHashes.size(), MAX_ASKED_HASHES);
    EXPECT_EQ(a->mapAskSchedule.size(), MAX_ASKED_HASHES);
    EXPECT_EQ(mapAlreadyAskedFor.size(), MAX_INV_SZ - 1);

    // Once the schedule has gone out, the hashes stay held until answered
    // or let go: still no new request.
    for (const auto& entry : a->mapAskSchedule)
        a->MarkAskedSent(entry.second.hashItem, nNow);
    a->mapAskSchedule.clear();
    a->AskFor(CInv(INV_TX, uint256(300000)));
    EXPECT_TRUE(a->mapAskSchedule.empty());
    a->ExpireAsked(nNow + ASKED_HASH_EXPIRY + 1);
    EXPECT_TRUE(a->setAskedHashes.empty());
    a->AskFor(CInv(INV_TX, uint256(300000)));
    vAsked.push_back(CInv(INV_TX, uint256(300000)));
    EXPECT_EQ(a->mapAskSchedule.size(), 1u);
}

TEST_F(Requests, AnsweredRequestsLeaveNoRecordBeyondTheBound)
{
    // A peer that answers every request at once, within one ten-minute
    // window: what is kept of the requests sent stays bounded.
    std::unique_ptr<CNode> a = NewPeer();
    LOCK(cs_main);
    const CInv pending(INV_TX, uint256(1));
    Ask(*a, pending);
    a->MarkAskedSent(pending.hashItem, nNow);
    for (uint64_t i = 2; i <= 3 * MAX_ASKED_HASHES; i++) {
        const uint256 hash(i);
        a->setAskedHashes[hash] = 0;
        a->MarkAskedSent(hash, nNow);
        a->ForgetAsked(hash);
        ASSERT_LE(a->vAskedSent.size(), 2 * MAX_ASKED_HASHES + 1);
    }
    // The one still outstanding keeps its record and expires on time.
    EXPECT_EQ(a->setAskedHashes.count(pending.hashItem), 1u);
    a->ExpireAsked(nNow + ASKED_HASH_EXPIRY + 1);
    EXPECT_TRUE(a->setAskedHashes.empty());
    EXPECT_TRUE(a->vAskedSent.empty());
}

} // namespace
