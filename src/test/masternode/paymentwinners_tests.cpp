// Masternode payment winners: the hash and score, the store's rules, the
// "mnw" and "mnget" handling between peers on socket pairs, the clean-up, and
// the signer's choice of winner and payee. The chain is an in-memory block
// index, its tip a few seconds old so the handlers count it as synced.

#include "paymentwinners.h"

#include "base58.h"
#include "destination.h"
#include "extensionhandlers.h"
#include "fogweave.h"
#include "main.h"
#include "masternode.h"
#include "masternodelist.h"
#include "refusallog.h"
#include "standard.h"
#include "timedata.h"
#include "util.h"
#include "utiltime.h"

#include "test/lib/chain/chainbuilder.h"
#include "test/lib/chain/testchain.h"
#include "test/lib/net/testpeer.h"
#include "test/lib/python_child.h"
#include "test/lib/testutil.h"
#include "test/node/node_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Reads the peer's misbehaviour score by node id through GetNodeStateStats. The score adds up over
// a connection, so a test that wants the cost of one message has to take the difference.
int Score(CNode* pnode)
{
    CNodeStateStats stats;
    EXPECT_TRUE(GetNodeStateStats(pnode->GetId(), stats));
    return stats.nMisbehaviourScore;
}

// Different tags give different transaction ids (tag 1 gives 0x5001), so the store sees different
// masternodes. The output index n is separate because the winner's hash leaves it out:
// Collateral(1, 0) and Collateral(1, 5) hash alike.
CTxIn Collateral(uint32_t nTag, uint32_t n = 0)
{
    return CTxIn(uint256(0x5000 + nTag), n);
}

// Runs one payments object behind the real message handlers. The stored winners live in that
// object and vanish with the fixture, while the map of seen winners is global and has to be
// cleared by hand.
class PaymentWinners : public ECCTestSuite
{
protected:
    // High enough that the score block, 577 below a winner's height, exists for the whole accepted
    // window: height 1020 is scored from block 443 and height 990 from block 413.
    static const int BEST_HEIGHT = 1000;

    TempDataDir dataDir;
    ScopedNetwork network{CChainParams::UNITTEST};
    ScopedNodeSignals signals;
    TestChain chain;
    CMasternodeMan man;
    // Built from man, which must stay declared above it, since members are initialised in
    // declaration order.
    CMasternodePayments payments{man};
    TestPeer sender{"203.0.113.7:34232"};
    TestPeer other{"203.0.113.8:34232"};
    CBlockIndex* ptip = nullptr;

    // Order matters here: the chain and the mock time come first, then the handlers, and the peers
    // shake hands last, so that no message arrives before payments is installed.
    void SetUp() override
    {
        const int64_t nNow = GetTime();
        ForgetBlockHashes();
        // The first block time lies 1000 * 90 seconds back and blocks are 90 seconds apart, which
        // puts the tip at about the current time.
        ptip = chain.Build(BEST_HEIGHT, (unsigned int)(nNow - BEST_HEIGHT * 90), 90);
        SetMockTime(ptip->nTime + 10);
        // Stops the test early if the chain does not count as synced. Handlers that stay silent
        // for that reason would otherwise look like handlers refusing a message.
        ASSERT_TRUE(fogWeavePoolMain.IsBlockchainSynced());
        CExtensionHandlers handlers;
        handlers.ppayments = &payments;
        SetExtensionHandlers(handlers);
        for (TestPeer* peer : {&sender, &other}) {
            peer->List();
            peer->CompleteHandshake();
        }
        LOCK(cs_main);
        // A hash left by another test would make a winner with the same height and input look
        // already seen, and the handler would drop it.
        mapSeenMasternodeVotes.clear();
    }
    void TearDown() override
    {
        // The handlers hold a plain pointer to payments, a member of this fixture, so it must be
        // taken out before the fixture is destroyed.
        ClearExtensionHandlers();
        LOCK(cs_main);
        mapSeenMasternodeVotes.clear();
    }

    // Builds a signed winner. nScore is left alone because the store works it out itself. Passing
    // another key gives a well-formed signature that fails the signer check.
    static CMasternodePaymentWinner Winner(int nHeight, const CTxIn& vin, const CScript& payee = TestKeyScript(1),
                                           const CKey& key = TestOnlySignerKey())
    {
        CMasternodePaymentWinner winner;
        winner.nBlockHeight = nHeight;
        winner.vin = vin;
        winner.payee = payee;
        std::string strError;
        // Signing comes last, because the signed text joins the input, the height and the payee
        // set above.
        EXPECT_TRUE(fogWeaveSigner.SignMessage(winner.SignedText(), strError, winner.vchSig, key));
        return winner;
    }
    // Works the score out again from the chain. GetBlockHash returns the block below the height
    // asked for, so a winner at 900 asks for 324 and is scored from block 323.
    uint64_t ExpectedScore(const CMasternodePaymentWinner& winner)
    {
        uint256 hash;
        EXPECT_TRUE(GetBlockHash(hash, winner.nBlockHeight - 576));
        return CalculatePaymentScore(hash, winner.vin);
    }
    // Goes straight to the store, past the handler's height window: offsets -12 and 22 are
    // accepted this way. The parameter is a copy, so the caller's winner stays as it was. Both
    // locks are taken together, cs_main first.
    bool Add(CMasternodePaymentWinner winner)
    {
        LOCK2(cs_main, cs_masternodepayments);
        return payments.AddWinningMasternode(winner);
    }
    void Send(const CMasternodePaymentWinner& winner)
    {
        DeliverMessage(sender.get(), "mnw", MessagePayload(winner));
    }
    // Looks the winner up by hash, which covers the height and the input's transaction id. A
    // winner with another payee or signature therefore counts as the same one.
    static bool Seen(const CMasternodePaymentWinner& winner)
    {
        LOCK(cs_main);
        return mapSeenMasternodeVotes.count(winner.GetHash()) != 0;
    }
    // Keeps the store's own order and does not sort, so the clean-up test can also check that the
    // winners left over stay in the order they were added.
    std::vector<int> StoredHeights() const
    {
        std::vector<int> v;
        for (const CMasternodePaymentWinner& winner : payments.Winners())
            v.push_back(winner.nBlockHeight);
        return v;
    }

    // A listed, enabled masternode whose collateral is old enough and that
    // was paid nPaidAgo seconds ago.
    CMasternode Listed(uint32_t nTag, int64_t nPaidAgo, const CScript& reward = CScript(), int nPercentage = 0)
    {
        CMasternode mn(CService("203.0.113.50:34232"), Collateral(nTag), TestKey(nTag % TEST_KEY_COUNT).GetPubKey(),
                       std::vector<unsigned char>(), GetAdjustedTime(), TestKey(1).GetPubKey(),
                       MIN_MASTERNODE_PROTOCOL_VERSION, reward, nPercentage);
        // The collateral ids are made up and no transaction in the chain has them, so the check is
        // skipped and the input's age is filled in by hand: 500 blocks as of height 1000.
        mn.fSkipCollateralCheck = true;
        mn.UpdateLastSeen();
        mn.inputAge = 500;
        mn.inputAgeHeight = BEST_HEIGHT;
        // A larger nPaidAgo means an earlier payment, so that masternode has been unpaid for
        // longer.
        mn.lastPaid = GetAdjustedTime() - nPaidAgo;
        EXPECT_TRUE(man.Add(mn));
        return mn;
    }
};

// Queues two jobs per case, one for the winner's hash and one for the score, and keeps the
// expected lines in the same order, so that answer i belongs to job i.
TEST_F(PaymentWinners, HashAndScoreAgreeWithPython)
{
    struct Case {
        int nHeight;
        uint256 txid;
    };
    const Case cases[] = {
        {0, uint256(1)},
        {600, uint256("7e57000000000000000000000000000000000000000000000000000000004242")},
        {-5, uint256(0)},
        {2147483647, ~uint256(0)},
    };
    std::vector<std::string> jobs;
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        CMasternodePaymentWinner winner;
        winner.nBlockHeight = c.nHeight;
        // Index 3 is not part of the job text, so the hashes can agree only if the index is not
        // hashed.
        winner.vin = CTxIn(c.txid, 3);
        jobs.push_back(strprintf("winner:%d:%s", c.nHeight, c.txid.ToHexString().c_str()));
        expected.push_back("WINNER " + winner.GetHash().ToHexString());
        uint256 hashBlock;
        // The remainder keeps the height inside the chain whatever the case's height: 0 gives 400,
        // 600 gives 405, -5 gives 395 and 2147483647 gives 401.
        ASSERT_TRUE(GetBlockHash(hashBlock, 400 + c.nHeight % 7));
        jobs.push_back(strprintf("payscore:%s:%s", hashBlock.ToHexString().c_str(), c.txid.ToHexString().c_str()));
        expected.push_back(strprintf("PAYSCORE %llu", (unsigned long long)CalculatePaymentScore(hashBlock, winner.vin)));
    }
    PythonChild python("masternode/independent_check.py", jobs);
    ASSERT_TRUE(python.Started());
    for (size_t i = 0; i < jobs.size(); i++) {
        std::string line;
        ASSERT_TRUE(python.ReadLine(line)) << jobs[i];
        EXPECT_EQ(line, expected[i]) << jobs[i];
    }
    EXPECT_EQ(python.Wait(), 0);

    CMasternodePaymentWinner a = Winner(700, Collateral(1, 0));
    CMasternodePaymentWinner b = Winner(700, Collateral(1, 5), TestKeyScript(2));
    b.nScore = 99;
    EXPECT_EQ(a.GetHash(), b.GetHash()) << "neither the index, the payee, the score nor the signature is hashed";
    // The signed text joins the input, the height and the payee without separators. The payee is
    // thus covered by the signature although the hash leaves it out.
    EXPECT_EQ(a.SignedText(), Collateral(1, 0).ToString() + "700" + TestKeyScript(1).ToString());
}

TEST_F(PaymentWinners, OnlyAHigherScoreReplacesAStoredWinner)
{
    std::vector<CMasternodePaymentWinner> vWinners;
    for (uint32_t nTag = 1; nTag <= 4; nTag++)
        vWinners.push_back(Winner(900, Collateral(nTag)));
    // Scores depend on block hashes, which change with the chain's start time, so no tag has a
    // fixed rank. Sorting makes index 0 the lowest score and index 3 the highest on each run.
    std::sort(vWinners.begin(), vWinners.end(),
              [&](const CMasternodePaymentWinner& x, const CMasternodePaymentWinner& y) {
                  return ExpectedScore(x) < ExpectedScore(y);
              });
    ASSERT_LT(ExpectedScore(vWinners[0]), ExpectedScore(vWinners[3]));

    struct Case {
        const char* name;
        size_t nWinner;
        bool fStored;
        size_t nStays;
    };
    // The rows build on each other. Winner 1 is stored, 0 is lower and refused, and 1 again is
    // refused because an equal score does not replace. Then 3 replaces 1, and 2 would beat 1 but
    // loses to 3.
    const Case cases[] = {
        {"the second lowest first", 1, true, 1},
        {"a lower score", 0, false, 1},
        {"the same score again", 1, false, 1},
        {"the highest", 3, true, 3},
        {"a higher one than the first, lower than the stored", 2, false, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Add(vWinners[c.nWinner]), c.fStored) << c.name;
        const std::vector<CMasternodePaymentWinner> vStored = payments.Winners();
        // The size stays at one because a better winner takes the place of the old one for that
        // height instead of joining it.
        ASSERT_EQ(vStored.size(), 1u) << c.name;
        EXPECT_EQ(vStored[0].vin, vWinners[c.nStays].vin) << c.name;
        EXPECT_EQ(vStored[0].nScore, ExpectedScore(vWinners[c.nStays])) << c.name;
    }
}

TEST_F(PaymentWinners, WinnersBelowHeight577AreScoredFromTheBestBlocks)
{
    // The score block is the one 577 below the height; height 576 asks for
    // height 0 (the block below the best one), lower heights for the best
    // block itself.
    const CBlockIndex* pfirst = ptip;
    while (pfirst->nHeight > 1)
        pfirst = pfirst->pprev;
    struct Case {
        int nHeight;
        const CBlockIndex* pscore; // null: not stored
    };
    // The block is found by subtracting 577: height 578 gives block 1 and height 577 gives block
    // 0, which is refused. For height 575 the height asked for is -1, and for height 1 it is -575;
    // both fall back to the best block.
    const Case cases[] = {
        {578, pfirst},
        {577, nullptr}, // the genesis block does not count
        {576, ptip->pprev},
        {575, ptip},
        {1, ptip},
    };
    for (const Case& c : cases) {
        CMasternodePaymentWinner winner = Winner(c.nHeight, Collateral(1));
        EXPECT_EQ(Add(winner), c.pscore != nullptr) << c.nHeight;
        if (c.pscore == nullptr)
            continue;
        CScript payee;
        CTxIn vin;
        EXPECT_TRUE(payments.GetBlockPayee(c.nHeight, payee, vin)) << c.nHeight;
        const std::vector<CMasternodePaymentWinner> vStored = payments.Winners();
        // Each row uses a new height, so an accepted winner is appended and back() is the one just
        // added.
        EXPECT_EQ(vStored.back().nScore, CalculatePaymentScore(c.pscore->GetBlockHash(), winner.vin)) << c.nHeight;
        EXPECT_TRUE(Seen(winner)) << c.nHeight;
    }
}

TEST_F(PaymentWinners, ReceivedWinnersAreKeptInTheWindowAndCheckedFirst)
{
    struct Case {
        const char* name;
        int nHeightOffset;
        uint32_t nSequence;
        bool fGoodKey;
        bool fStored;
        // What this one message adds to the sender's score, not the running total.
        int nScore;
        const char* pszLine;
    };
    // With the best height at 1000 the window runs from 990 to 1020, both ends included. Falling
    // outside it costs nothing, while a bad sequence or signature costs 100.
    const Case cases[] = {
        {"best + 20", 20, 0xFFFFFFFF, true, true, 0, "mnw - winning vote"},
        {"best + 21", 21, 0xFFFFFFFF, true, false, 0, "mnw - winner out of range"},
        {"best - 10", -10, 0xFFFFFFFF, true, true, 0, "mnw - winning vote"},
        {"best - 11", -11, 0xFFFFFFFF, true, false, 0, "mnw - winner out of range"},
        {"an input that is not final", 5, 7, true, false, 100, "mnw - invalid nSequence\n"},
        {"another key's signature", 6, 0xFFFFFFFF, false, false, 100, "mnw - invalid signature\n"},
    };
    uint32_t nTag = 0;
    for (const Case& c : cases) {
        // A new input for each row gives a new hash, so no row is dropped as already seen.
        CTxIn vin = Collateral(++nTag);
        // Set before signing, so the signature fits the input as sent and only the sequence check
        // can refuse the winner.
        vin.nSequence = c.nSequence;
        const CMasternodePaymentWinner winner =
            Winner(BEST_HEIGHT + c.nHeightOffset, vin, TestKeyScript(1), c.fGoodKey ? TestOnlySignerKey() : TestKey(2));
        const int nScoreBefore = Score(sender.get());
        const size_t nBefore = payments.Winners().size();
        DebugLogMark log;
        Send(winner);
        EXPECT_NE(log.Since().find(c.pszLine), std::string::npos) << c.name << "\n" << log.Since();
        EXPECT_EQ(Score(sender.get()) - nScoreBefore, c.nScore) << c.name;
        EXPECT_EQ(payments.Winners().size() - nBefore, c.fStored ? 1u : 0u) << c.name;
        EXPECT_EQ(Seen(winner), c.fStored) << c.name << ": remembered as seen only once checked";
        // The list covers what arrived since the last read, so each row counts its own
        // announcement: one for a stored winner, none for a refused one.
        std::vector<std::string> vCommands = other.ReceivedCommands();
        EXPECT_EQ(std::count(vCommands.begin(), vCommands.end(), "inv"), c.fStored ? 1 : 0) << c.name;
    }

    // A winner seen before, however signed, is dropped without a word.
    const CMasternodePaymentWinner again = Winner(BEST_HEIGHT + 20, Collateral(1), TestKeyScript(3));
    DebugLogMark log;
    Send(again);
    EXPECT_EQ(log.Since().find("mnw - winning vote"), std::string::npos) << log.Since();
    // The total is 100 for the input that is not final plus 100 for the wrong key. The repeated
    // winner adds nothing.
    EXPECT_EQ(Score(sender.get()), 200);
}

TEST_F(PaymentWinners, WinnersOutOfRangeAreLoggedAFewTimesAMinutePerPeer)
{
    const CMasternodePaymentWinner winner = Winner(BEST_HEIGHT + 21, Collateral(1));
    DebugLogMark mark;
    // A refused winner is not remembered as seen, so the same message reaches the range check each
    // time and can be sent ten times over.
    for (int i = 0; i < 10; i++)
        Send(winner);
    EXPECT_EQ(mark.CountSince("mnw - winner out of range"), (size_t)REFUSAL_LINES_PER_SENDER) << mark.Since();
    DeliverMessage(other.get(), "mnw", MessagePayload(winner));
    EXPECT_EQ(mark.CountSince("mnw - winner out of range"), (size_t)REFUSAL_LINES_PER_SENDER + 1) << "another peer";
    // Moving the clock on by one whole window gives the sender a fresh allowance, so one more line
    // appears.
    SetMockTime(GetTime() + REFUSAL_WINDOW_SECONDS);
    Send(winner);
    EXPECT_EQ(mark.CountSince("mnw - winner out of range"), (size_t)REFUSAL_LINES_PER_SENDER + 2) << "the next minute";
    EXPECT_EQ(Score(sender.get()), 0);
}

TEST_F(PaymentWinners, MngetSendsTheWindowOncePerConnection)
{
    // These go in through the store, which has no window of its own, giving heights 988, 990,
    // 1000, 1020 and 1022. The reply must leave out the first and the last.
    for (int nOffset : {-12, -10, 0, 20, 22})
        ASSERT_TRUE(Add(Winner(BEST_HEIGHT + nOffset, Collateral(1))));
    DeliverMessage(other.get(), "mnget", "");
    std::vector<int> vHeights;
    for (const TestMessage& msg : other.Received())
        if (msg.command == "mnw")
            vHeights.push_back(ReadPayload<CMasternodePaymentWinner>(msg.payload).nBlockHeight);
    EXPECT_EQ(vHeights, (std::vector<int>{BEST_HEIGHT - 10, BEST_HEIGHT, BEST_HEIGHT + 20}));
    EXPECT_EQ(Score(other.get()), 0);

    // The first reply has already been read, so an empty list here means that the repeat got no
    // answer at all. It costs 20 points instead.
    DeliverMessage(other.get(), "mnget", "");
    EXPECT_EQ(other.ReceivedCommands(), std::vector<std::string>{});
    EXPECT_EQ(Score(other.get()), 20);
    DeliverMessage(sender.get(), "mnget", "");
    EXPECT_EQ(Score(sender.get()), 0) << "another connection may ask";
}

TEST_F(PaymentWinners, CleanPaymentListDropsEveryOldWinnerAtOnce)
{
    // The list's size counts when it is above 1000.
    for (int nHeight : {BEST_HEIGHT - 3, 578, 579, 580, 581, 600})
        ASSERT_TRUE(Add(Winner(nHeight, Collateral(1))));
    // Best height 1000: nothing is 1000 blocks old yet.
    payments.CleanPaymentList();
    // Height 578 is only 1000 - 578 = 422 blocks old at this point.
    EXPECT_EQ(payments.Winners().size(), 6u);

    CBlockIndex* pindex = ptip;
    for (int i = 0; i < 581; i++)
        pindex = chain.Add(pindex, false, pindex->nTime + 1);
    // Makes the longer chain the best one, at height 1000 + 581 = 1581.
    chain.SetBest(pindex);
    // 1581 - 578 = 1003, - 579 = 1002, - 580 = 1001: three too old, 581 not.
    // Winners only seen (a lower score than the stored one) go with their
    // heights too.
    const CMasternodePaymentWinner seenKept = Winner(600, Collateral(2));
    const CMasternodePaymentWinner seenOld = Winner(578, Collateral(2));
    {
        LOCK(cs_main);
        for (const CMasternodePaymentWinner& winner : {seenKept, seenOld})
            mapSeenMasternodeVotes.insert(std::make_pair(winner.GetHash(), winner));
    }
    payments.CleanPaymentList();
    // Heights 578, 579 and 580 are neighbours in the list, so a loop that steps over the entry
    // after an erased one would leave 579 behind.
    EXPECT_EQ(StoredHeights(), (std::vector<int>{BEST_HEIGHT - 3, 581, 600}));
    std::vector<int> vSeenHeights;
    {
        LOCK(cs_main);
        for (const std::pair<const uint256, CMasternodePaymentWinner>& seen : mapSeenMasternodeVotes)
            vSeenHeights.push_back(seen.second.nBlockHeight);
    }
    // The map is ordered by hash, which says nothing about height, so the heights are sorted
    // before they are compared. 600 appears twice: once stored, once only seen.
    std::sort(vSeenHeights.begin(), vSeenHeights.end());
    EXPECT_EQ(vSeenHeights, (std::vector<int>{581, 600, 600, BEST_HEIGHT - 3}));
    EXPECT_TRUE(Seen(seenKept));
    EXPECT_FALSE(Seen(seenOld));
}

TEST_F(PaymentWinners, GetBlockPayeeTakesTheFirstWinnerOfTheHeight)
{
    ASSERT_TRUE(Add(Winner(800, Collateral(1), TestKeyScript(2))));
    ASSERT_TRUE(Add(Winner(801, Collateral(2), TestKeyScript(3))));
    // Filled with values that no stored winner has, so that a failed lookup which wrote to them
    // would show.
    CScript payee = TestKeyScript(0);
    CTxIn vin = Collateral(9);
    EXPECT_FALSE(payments.GetBlockPayee(802, payee, vin));
    EXPECT_EQ(payee, TestKeyScript(0)) << "untouched";
    EXPECT_EQ(vin, Collateral(9));
    ASSERT_TRUE(payments.GetBlockPayee(801, payee, vin));
    EXPECT_EQ(payee, TestKeyScript(3));
    EXPECT_EQ(vin, Collateral(2));
    CTxIn vinWinning;
    ASSERT_TRUE(payments.GetWinningMasternode(800, vinWinning));
    EXPECT_EQ(vinWinning, Collateral(1));
}

TEST_F(PaymentWinners, TheSignerPaysTheLongestUnpaidOutsideTheRecentPayees)
{
    // A valid private key that is not the signer's is refused, and the object is left unable to
    // sign.
    EXPECT_FALSE(payments.SetPrivKey(CtavrincoinSecret(TestKey(1)).ToString()));
    {
        LOCK(cs_main);
        EXPECT_FALSE(payments.ProcessBlock(BEST_HEIGHT + 10)) << "no signer";
    }
    ASSERT_TRUE(payments.SetPrivKey(TestOnlySignerSecretText()));

    // Ordered by time since payment, longest first, this gives 2 (300 seconds), 3 (200) and 1
    // (100).
    Listed(1, 100);
    Listed(2, 300);
    Listed(3, 200);
    // Three enabled: the recent payees hold up to four inputs, newest first.
    struct Case {
        int nHeight;
        uint32_t nWinner;
    };
    const Case cases[] = {
        {BEST_HEIGHT + 1, 2}, // unpaid longest
        {BEST_HEIGHT + 2, 3}, // 2 was paid recently
        {BEST_HEIGHT + 3, 1},
        // Everyone is recent: the reverse walk from the oldest of the recent
        // payees ([1, 3, 2] newest first, then [2, 1, 3, 2]).
        {BEST_HEIGHT + 4, 2},
        {BEST_HEIGHT + 5, 2},
    };
    // Each signed winner becomes a recent payee for the next row, so the rows must run in this
    // order and with rising heights.
    for (const Case& c : cases) {
        bool fSigned;
        {
            // cs_main is held only for the call and is released before the store and the peer are
            // read.
            LOCK(cs_main);
            fSigned = payments.ProcessBlock(c.nHeight);
        }
        ASSERT_TRUE(fSigned) << c.nHeight;
        CScript payee;
        CTxIn vin;
        ASSERT_TRUE(payments.GetBlockPayee(c.nHeight, payee, vin)) << c.nHeight;
        EXPECT_EQ(vin, Collateral(c.nWinner)) << c.nHeight;
        EXPECT_EQ(payee, TestKeyScript(c.nWinner % TEST_KEY_COUNT)) << c.nHeight << ": percentage 0 pays the collateral key";
        std::vector<std::string> vCommands = other.ReceivedCommands();
        EXPECT_EQ(std::count(vCommands.begin(), vCommands.end(), "inv"), 1) << c.nHeight;
    }
    LOCK(cs_main);
    // The last signed height is 1005. Both the same height and a lower one are refused, so the
    // signer does not vote twice for one height.
    EXPECT_FALSE(payments.ProcessBlock(BEST_HEIGHT + 5)) << "a height not above the last signed one";
    EXPECT_FALSE(payments.ProcessBlock(BEST_HEIGHT + 3));
}

class PayeeRule : public ECCTestSuite
{
};

TEST_F(PayeeRule, TheRewardScriptGetsAboutPercentagePlusOneHeightsInAHundred)
{
    const CPubKey pubkey = TestKey(0).GetPubKey();
    const CScript collateral = GetScriptForDestination(CTxDestination(pubkey.GetID()));
    const CScript reward = TestKeyScript(3);
    struct Case {
        int nPercentage;
        int r;
        bool fReward;
    };
    // r stands for a draw from 0 to 99, and the reward script is paid when r is not above the
    // percentage: at 50 the draws 0 to 50 pay it, 51 in all. Percentage 0 is an exception, since
    // even r = 0 pays the collateral key.
    const Case cases[] = {
        {0, 0, false}, {0, 99, false}, {50, 0, true},    {50, 50, true},
        {50, 51, false}, {100, 99, true}, {100, 0, true}, {1, 2, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WinnerPayee(pubkey, reward, c.nPercentage, c.r), c.fReward ? reward : collateral)
            << c.nPercentage << "% at " << c.r;
}

} // namespace
