// The masternode list: searches, counts, ranks, the random and oldest
// choices, the clean-up and the chain's interface.

#include "masternodelist.h"

#include "chainstate.h"
#include "timedata.h"
#include "util.h"
#include "utiltime.h"

#include "test/lib/chain/chainbuilder.h"
#include "test/lib/net/testpeer.h"
#include "test/lib/testutil.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

// A masternode key of its own for each tag.
CPubKey MasternodeKey(uint32_t nTag)
{
    // Tag 1 gives the secret 1001. The same tag yields the same key on each call, so a test can
    // rebuild the key of a record instead of storing it.
    const uint256 secret(nTag + 1000);
    CKey key;
    key.Set(secret.begin(), secret.end(), true);
    return key.GetPubKey();
}

// Gives each test a short chain, a clock fixed just after its tip and an empty list. Record makes
// entries that need no funded collateral; tests about collateral age build theirs from real
// transactions.
class MasternodeList : public ChainBuilderTest<CChainParams::TESTNET>
{
protected:
    void SetUp() override
    {
        // Ranks are computed from the hash of a block, so the list needs some chain beneath it.
        chain.AddBlocks(10);
        SetMockTime(chain.Tip()->nTime + 10);
    }

    // A record seen now whose collateral test is skipped, so only its age and
    // reachability decide whether it is enabled.
    static CMasternode Record(uint32_t nTag, int nProtocol = MIN_MASTERNODE_PROTOCOL_VERSION,
                              const std::string& strAddr = "203.0.113.5:31953")
    {
        // The outpoint and the masternode key depend on the tag, while the collateral key is the
        // same for all records. Calling Record twice with one tag gives equal inputs, which the
        // tests use to look a record up again.
        CMasternode mn(CService(strAddr), CTxIn(uint256(nTag), 0), TestKey(0).GetPubKey(),
                       std::vector<unsigned char>(), GetAdjustedTime(), MasternodeKey(nTag), nProtocol, CScript(), 0);
        mn.fSkipCollateralCheck = true;
        mn.UpdateLastSeen();
        return mn;
    }

    CMasternodeMan man;
};

TEST_F(MasternodeList, AddFindAndRemoveByOutpointOrKey)
{
    const CMasternode mn = Record(1);
    ASSERT_TRUE(man.Add(mn));
    // Same outpoint, but another script and sequence number: equal for a search by outpoint,
    // unequal when whole inputs are compared.
    const CTxIn vinOther(mn.vin.prevout, CScript() << OP_TRUE, 7);
    CMasternode mnOther = Record(1);
    mnOther.vin = vinOther;
    // A marker: if Add overwrote the listed record, its vote would read 5 instead of 0.
    mnOther.nVote = 5;

    EXPECT_FALSE(man.Add(mnOther)) << "the outpoint is listed";
    EXPECT_EQ(man.size(), 1);
    ASSERT_TRUE(man.Find(vinOther));
    EXPECT_EQ(man.Find(vinOther)->vin, mn.vin) << "found by outpoint; the listed record is unchanged";
    EXPECT_EQ(man.Find(vinOther)->nVote, 0);

    EXPECT_FALSE(man.Find(TestKey(0).GetPubKey())) << "the collateral key is not searched";
    ASSERT_TRUE(man.Find(MasternodeKey(1)));
    EXPECT_EQ(man.Find(MasternodeKey(1))->vin, mn.vin);
    EXPECT_FALSE(man.Find(CTxIn(uint256(2), 0)));

    man.Remove(vinOther);
    EXPECT_EQ(man.size(), 1) << "Remove compares the whole input";
    man.Remove(mn.vin);
    EXPECT_EQ(man.size(), 0);
    // Removing an input that is no longer listed changes nothing.
    man.Remove(mn.vin);
    EXPECT_EQ(man.size(), 0);
}

TEST_F(MasternodeList, CountsByProtocolStateAndReachability)
{
    ASSERT_TRUE(man.Add(Record(1, 60009)));
    ASSERT_TRUE(man.Add(Record(2, 60010)));
    ASSERT_TRUE(man.Add(Record(3, 60011)));
    // Otherwise fit to be counted; reachability alone keeps it out of the totals.
    CMasternode unreachable = Record(4);
    unreachable.fReachable = false;
    ASSERT_TRUE(man.Add(unreachable));
    CMasternode expired = Record(5);
    // An age of exactly the limit already counts as expired.
    expired.lastSeen = GetAdjustedTime() - MASTERNODE_EXPIRATION_SECONDS;
    ASSERT_TRUE(man.Add(expired));

    struct Case {
        const char* name;
        // A pointer to a member function lets one table drive both counting methods.
        int (CMasternodeMan::*count)(int);
        int nProtocol;
        int nCount;
    };
    // Only the reachable, unexpired records of versions 60009, 60010 and 60011 can count. The
    // bound is inclusive despite the word "above": 60010 gives 2. The value -1 differs between the
    // methods: CountEnabled turns it into the payments minimum and finds 2, while the other takes
    // it as no bound and finds 3.
    const Case cases[] = {
        {"CountEnabled(-1): the payments minimum", &CMasternodeMan::CountEnabled, -1, 2},
        {"CountEnabled(60011)", &CMasternodeMan::CountEnabled, 60011, 1},
        {"CountEnabled(0)", &CMasternodeMan::CountEnabled, 0, 3},
        {"above protocol -1: every version", &CMasternodeMan::CountMasternodesAboveProtocol, -1, 3},
        {"above protocol 60010", &CMasternodeMan::CountMasternodesAboveProtocol, 60010, 2},
        {"above protocol 60012", &CMasternodeMan::CountMasternodesAboveProtocol, 60012, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ((man.*c.count)(c.nProtocol), c.nCount) << c.name;
    EXPECT_EQ(man.size(), 5);
    EXPECT_EQ(man.Find(expired.vin)->nState, MASTERNODE_EXPIRED) << "counting ran Check";
}

TEST(MasternodeScoreKey, UnsignedDescendingTiesInListOrder)
{
    struct Case {
        std::vector<uint32_t> keys;
        std::vector<int> order; // positions in keys, best first
    };
    // The first two cases straddle 2^31, where a signed comparison would put the larger key last.
    // For 5, 5, 6, 5 the 6 at position 2 comes first and the equal keys keep their list order,
    // giving 2, 0, 1, 3.
    const Case cases[] = {
        {{2147483647u, 2147483648u}, {1, 0}},
        {{2147483648u, 2147483647u}, {0, 1}},
        {{0u, 4294967295u, 1u}, {1, 2, 0}},
        {{5u, 5u, 6u, 5u}, {2, 0, 1, 3}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<uint32_t, int> > v;
        // The second half of each pair remembers the position before sorting, which makes the
        // order among equal keys visible.
        for (size_t i = 0; i < c.keys.size(); i++)
            v.push_back(std::make_pair(c.keys[i], (int)i));
        SortByScoreKey(v);
        std::vector<int> order;
        for (const std::pair<uint32_t, int>& p : v)
            order.push_back(p.second);
        EXPECT_EQ(order, c.order);
    }
    uint256 score(0xABCDEF0123456789ULL);
    // Bits set far above the low word must not influence the key.
    score.SetWord(7, 0xFFFFFFFF);
    EXPECT_EQ(MasternodeScoreKey(score), 0x23456789u) << "the lowest 32 bits";
}

TEST_F(MasternodeList, RanksAndTheCurrentMasternode)
{
    const int64_t nHeight = 5;
    uint256 hashBlock;
    ASSERT_TRUE(GetBlockHash(hashBlock, (int)nHeight));
    // Two records whose keys lie on either side of 2^31 (a signed comparison
    // would order them the other way), then more.
    std::vector<CMasternode> vRecords;
    uint32_t nTag = 1;
    int nHigh = -1, nLow = -1;
    // Takes the first record found on each side of 2^31 and skips others of a side already filled.
    // If tags 1 and 2 both gave high keys, tag 2 would be dropped and the search would go on.
    // Afterwards vRecords holds exactly two records, with nHigh and nLow being 0 and 1 in some
    // order.
    while (nHigh < 0 || nLow < 0) {
        const CMasternode mn = Record(nTag++);
        const uint32_t nKey = MasternodeScoreKey(mn.CalculateScore(hashBlock));
        if (nKey >= 0x80000000u && nHigh < 0)
            nHigh = (int)vRecords.size();
        else if (nKey < 0x80000000u && nLow < 0)
            nLow = (int)vRecords.size();
        else
            continue;
        vRecords.push_back(mn);
    }
    for (int i = 0; i < 3; i++)
        vRecords.push_back(Record(nTag++));
    for (const CMasternode& mn : vRecords)
        ASSERT_TRUE(man.Add(mn));

    // A higher key means a better rank, and so a smaller number.
    EXPECT_LT(man.GetMasternodeRank(vRecords[nHigh].vin, nHeight), man.GetMasternodeRank(vRecords[nLow].vin, nHeight));

    const std::vector<std::pair<int, CMasternode> > vRanks = man.GetMasternodeRanks(nHeight);
    ASSERT_EQ(vRanks.size(), vRecords.size());
    // Starts at the largest 32-bit value so that the first comparison holds for any key.
    uint32_t nPrevKey = 0xFFFFFFFF;
    for (size_t i = 0; i < vRanks.size(); i++) {
        EXPECT_EQ(vRanks[i].first, (int)i + 1);
        const uint32_t nKey = MasternodeScoreKey(vRanks[i].second.CalculateScore(hashBlock));
        EXPECT_LE(nKey, nPrevKey) << "descending keys";
        nPrevKey = nKey;
        // The three queries have to agree: the position in the whole ranking, the rank of one
        // input, and the record found at a rank.
        EXPECT_EQ(man.GetMasternodeRank(vRanks[i].second.vin, nHeight), (int)i + 1);
        ASSERT_TRUE(man.GetMasternodeByRank((int)i + 1, nHeight));
        EXPECT_EQ(man.GetMasternodeByRank((int)i + 1, nHeight)->vin, vRanks[i].second.vin);
    }
    // The current masternode is the one with rank 1 for the same height.
    ASSERT_TRUE(man.GetCurrentMasterNode(1, nHeight, 0));
    EXPECT_EQ(man.GetCurrentMasterNode(1, nHeight, 0)->vin, vRanks[0].second.vin);

    const int nCount = (int)vRecords.size();
    // Ranks start at 1. Zero, a negative rank and one past the end give no record instead of being
    // clamped to the nearest.
    for (int nRank : {0, -1, nCount + 1})
        EXPECT_FALSE(man.GetMasternodeByRank(nRank, nHeight)) << nRank;

    // Not listed, below the protocol, without a block hash: no rank.
    EXPECT_EQ(man.GetMasternodeRank(CTxIn(uint256(999999), 0), nHeight), -1);
    EXPECT_EQ(man.GetMasternodeRank(vRecords[0].vin, nHeight, 60011), -1);
    EXPECT_EQ(man.GetMasternodeRank(vRecords[0].vin, 1), -1);
    EXPECT_TRUE(man.GetMasternodeRanks(1).empty());
    EXPECT_FALSE(man.GetCurrentMasterNode(1, 1, 0)) << "every score 0 without the block";
    // A full input compare: another script is another input.
    EXPECT_EQ(man.GetMasternodeRank(CTxIn(vRecords[0].vin.prevout, CScript() << OP_TRUE), nHeight), -1);

    // An expired record keeps a rank only when the enabled ones are not asked
    // for.
    CMasternode expired = Record(nTag++);
    expired.lastSeen = GetAdjustedTime() - MASTERNODE_EXPIRATION_SECONDS;
    ASSERT_TRUE(man.Add(expired));
    EXPECT_EQ(man.GetMasternodeRank(expired.vin, nHeight, 0, true), -1);
    // Where the expired record lands depends on its score, so the test only asks for some valid
    // rank.
    EXPECT_GE(man.GetMasternodeRank(expired.vin, nHeight, 0, false), 1);
    // The full ranking leaves expired records out, so its size does not grow by the one just
    // added.
    EXPECT_EQ(man.GetMasternodeRanks(nHeight).size(), vRecords.size());
}

TEST_F(MasternodeList, FindRandomNotInVecIsUniformOverTheRest)
{
    std::vector<CTxIn> vAll;
    for (uint32_t n = 1; n <= 5; n++) {
        ASSERT_TRUE(man.Add(Record(n)));
        vAll.push_back(Record(n).vin);
    }
    CMasternode unreachable = Record(6);
    unreachable.fReachable = false;
    ASSERT_TRUE(man.Add(unreachable));

    std::map<uint256, int> mapDrawn;
    const int nDraws = 5000;
    for (int i = 0; i < nDraws; i++) {
        const std::optional<CMasternode> mn = man.FindRandomNotInVec({}, -1);
        ASSERT_TRUE(mn);
        mapDrawn[mn->vin.prevout.hash]++;
    }
    ASSERT_EQ(mapDrawn.size(), 5u) << "the unreachable record is never drawn";
    // Each of the 5000 draws picks a record with chance 1/5. The allowed 150 on either side is
    // more than five standard deviations, so an even draw practically never fails while a clear
    // bias does.
    for (const std::pair<const uint256, int>& drawn : mapDrawn) {
        // 1000 expected, standard deviation about 28.
        EXPECT_GT(drawn.second, 850) << drawn.first.ToString();
        EXPECT_LT(drawn.second, 1150) << drawn.first.ToString();
    }

    // If the exclusions were ignored, two of five records would be wrong and each draw would hit
    // one with chance 2/5; 200 draws make that impossible to miss.
    for (int i = 0; i < 200; i++) {
        const std::optional<CMasternode> mn = man.FindRandomNotInVec({vAll[0], vAll[3]}, 60010);
        ASSERT_TRUE(mn);
        EXPECT_NE(mn->vin.prevout, vAll[0].prevout);
        EXPECT_NE(mn->vin.prevout, vAll[3].prevout);
    }
    EXPECT_FALSE(man.FindRandomNotInVec(vAll, -1)) << "as many exclusions as enabled records";
    std::vector<CTxIn> vMore = vAll;
    // Six exclusions, one of them not listed, against five enabled records: the number left over
    // would be -1, and the answer must still be none.
    vMore.push_back(CTxIn(uint256(77), 0));
    EXPECT_FALSE(man.FindRandomNotInVec(vMore, -1));
    EXPECT_FALSE(man.FindRandomNotInVec({}, 60011)) << "none of that protocol";
    // An empty list has nothing to draw from and gives no record.
    EXPECT_FALSE(CMasternodeMan().FindRandom());
    EXPECT_TRUE(man.FindRandom());
}

TEST_F(MasternodeList, FindOldestNotInVecByLastPaidAndAge)
{
    // Collaterals confirmed at heights 11, 12 and 16; the tip is 20.
    const CTransaction fundA = Fund({MASTERNODE_COLLATERAL}, 1);
    const CTransaction fundB = Fund({MASTERNODE_COLLATERAL}, 2);
    chain.AddBlocks(3);
    const CTransaction fundC = Fund({MASTERNODE_COLLATERAL}, 3);
    chain.AddBlocks(4);
    SetMockTime(chain.Tip()->nTime + 10);
    ASSERT_EQ(chain.Tip()->nHeight, 20);

    // Unlike Record, this leaves the collateral test switched on and names a funded transaction,
    // so that the list can work out the collateral's age from the chain.
    auto record = [&](const CTransaction& fund, int64_t nLastPaid) {
        CMasternode mn(CService("203.0.113.9:31953"), CTxIn(fund.GetHash(), 0), TestKey(0).GetPubKey(),
                       std::vector<unsigned char>(), GetAdjustedTime(), TestKey(1).GetPubKey(), 60010, CScript(), 0);
        mn.UpdateLastSeen();
        mn.lastPaid = nLastPaid;
        return mn;
    };
    const int64_t nNow = GetAdjustedTime();
    ASSERT_TRUE(man.Add(record(fundA, nNow - 100)));
    ASSERT_TRUE(man.Add(record(fundB, nNow - 100)));
    ASSERT_TRUE(man.Add(record(fundC, nNow - 500)));

    // Both tests that call FindOldestNotInVec hold cs_main while they do so.
    LOCK(cs_main);
    struct Case {
        const char* name;
        std::vector<CTxIn> vecExclude;
        int nMinimumAge;
        const CTransaction* pWinner; // null: none
    };
    // With the tip at 20 the ages are 9 for A, 8 for B and 4 for C. A minimum of 4 admits C, which
    // was paid longest ago; 5 shuts it out, and A wins the tie with B because it was added first.
    // A minimum of 10 is more than even A has.
    const Case cases[] = {
        {"paid longest ago", {}, 4, &fundC},
        {"C is one block short", {}, 5, &fundA},
        {"equal last-paid: the earlier", {CTxIn(fundC.GetHash(), 0)}, 0, &fundA},
        {"A excluded", {CTxIn(fundC.GetHash(), 0), CTxIn(fundA.GetHash(), 0)}, 0, &fundB},
        {"every one excluded",
         {CTxIn(fundA.GetHash(), 0), CTxIn(fundB.GetHash(), 0), CTxIn(fundC.GetHash(), 0)}, 0, nullptr},
        {"none old enough", {}, 10, nullptr},
    };
    for (const Case& c : cases) {
        const std::optional<CMasternode> mn = man.FindOldestNotInVec(c.vecExclude, c.nMinimumAge);
        ASSERT_EQ((bool)mn, c.pWinner != nullptr) << c.name;
        if (mn) {
            EXPECT_EQ(mn->vin.prevout.hash, c.pWinner->GetHash()) << c.name;
        }
    }
    // The age cache filled at height 20, and is read from there on without
    // the chain.
    EXPECT_EQ(man.Find(CTxIn(fundC.GetHash(), 0))->inputAge, 4);
    EXPECT_EQ(man.Find(CTxIn(fundC.GetHash(), 0))->inputAgeHeight, 20);
    // From the cached pair the age is 4 + (21 - 20) = 5, so C now passes a minimum of 5 while the
    // stored height stays 20.
    chain.AddBlocks(1);
    EXPECT_EQ(man.FindOldestNotInVec({}, 5)->vin.prevout.hash, fundC.GetHash()) << "5 blocks old now";
    EXPECT_EQ(man.Find(CTxIn(fundC.GetHash(), 0))->inputAgeHeight, 20) << "cached once";
}

// A cache file whose frame and checksum hold may carry any times and ages:
// the read's clean-up and the signer's search compute with them without
// overflow (the sanitizer build aborts on one).
TEST_F(MasternodeList, ExtremeTimesAndAgesOfTheCacheFile)
{
    const int64_t nMin = std::numeric_limits<int64_t>::min(), nMax = std::numeric_limits<int64_t>::max();
    CMasternode never = Record(1); // seen at the start of time: removed
    // Subtracting this from the current time would overflow a plain 64-bit subtraction.
    never.lastSeen = nMin;
    CMasternode oldest = Record(2); // paid at the start of time, aged from a height below all
    // The age is the cached age plus the blocks since the cached height. With the largest int and
    // the smallest one, both the difference and the sum leave the range of int.
    oldest.inputAge = std::numeric_limits<int>::max();
    oldest.inputAgeHeight = std::numeric_limits<int>::min();
    oldest.lastPaid = nMin;
    oldest.sigTime = nMin;
    CMasternode future = Record(3); // seen and paid at the end of time, aged from a height above all
    future.lastSeen = nMax;
    future.lastPaid = nMax;
    // With the tip at 10 the age comes to 1 + (10 - 2147483647), about minus two billion, so this
    // record meets no minimum from 0 upwards.
    future.inputAge = 1;
    future.inputAgeHeight = std::numeric_limits<int>::max();
    future.lastVoteTime = nMin;
    for (const CMasternode& mn : {never, oldest, future})
        ASSERT_TRUE(man.Add(mn));
    // Goes through the real cache file, because reading it back also runs the clean-up: the record
    // never seen is gone as soon as Read returns.
    ASSERT_TRUE(CMasternodeDB().Write(man));

    CMasternodeMan loaded;
    ASSERT_EQ(CMasternodeDB().Read(loaded), CMasternodeDB::Ok);
    EXPECT_FALSE(loaded.Find(never.vin)) << "never seen: removed";
    ASSERT_TRUE(loaded.Find(future.vin));
    EXPECT_EQ(loaded.Find(future.vin)->nState, MASTERNODE_ENABLED);

    LOCK(cs_main);
    // The record paid at the earliest time wins; the other one left fails on its negative age.
    std::optional<CMasternode> mn = loaded.FindOldestNotInVec({}, 5);
    ASSERT_TRUE(mn);
    EXPECT_EQ(mn->vin, oldest.vin);
    EXPECT_FALSE(loaded.FindOldestNotInVec({oldest.vin}, 0)) << "an age from a later height is below 0";
    // The difference stops at the ends of the range instead of wrapping: the largest minus the
    // smallest stays the largest, and the smallest minus 1 stays the smallest. Ordinary values are
    // simply subtracted.
    EXPECT_EQ(MasternodeTimeDiff(nMax, nMin), nMax);
    EXPECT_EQ(MasternodeTimeDiff(nMin, 1), nMin);
    EXPECT_EQ(MasternodeTimeDiff(-5, 7), -12);
}

TEST_F(MasternodeList, CheckAndRemoveDropsDeadRecordsAndExpiredRequests)
{
    // The minimum is a global, so its value is kept and put back at the end for the tests that
    // follow. Raising it to 60011 places record 1, at 60010, below it.
    const int nSavedMin = nMasternodeMinProtocol;
    nMasternodeMinProtocol = 60011;
    ASSERT_TRUE(man.Add(Record(1, 60010)));
    ASSERT_TRUE(man.Add(Record(2, 60011)));
    CMasternode stopped = Record(3, 60011);
    // A last-seen time of 0 makes the record count as removable at once and not merely as expired.
    stopped.lastSeen = 0;
    ASSERT_TRUE(man.Add(stopped));
    CMasternode spent = Record(4, 60011);
    spent.fSkipCollateralCheck = false; // its collateral is nowhere
    ASSERT_TRUE(man.Add(spent));
    CMasternode expired = Record(5, 60011);
    expired.lastSeen = GetAdjustedTime() - MASTERNODE_EXPIRATION_SECONDS;
    ASSERT_TRUE(man.Add(expired));

    TestPeer peer("203.0.113.20:31953");
    peer.CompleteHandshake();
    // Two kinds of request, one for a single entry and one for the whole list. Both go out as
    // "fweg", and each is remembered by itself, so the repeats below send nothing.
    man.AskForMN(peer.get(), CTxIn(uint256(50), 0));
    man.FwegUpdate(peer.get());
    EXPECT_EQ(peer.ReceivedCommands(), std::vector<std::string>({"fweg", "fweg"}));
    man.AskForMN(peer.get(), CTxIn(uint256(50), 0));
    man.FwegUpdate(peer.get());
    EXPECT_TRUE(peer.Received().empty()) << "asked once";

    // The mock clock has not moved since the requests, so this is also the time at which they were
    // made.
    const int64_t nAsked = GetTime();
    std::string strLog;
    RunWithDebugCategories([&] {
        DebugLogMark mark;
        man.CheckAndRemove();
        strLog = mark.Since();
    });
    EXPECT_EQ(man.size(), 2);
    EXPECT_TRUE(man.Find(Record(2).vin));
    EXPECT_TRUE(man.Find(Record(5).vin)) << "expired, not yet to be removed";
    // All records share one address, so the count tells the removals apart: the first takes the
    // list from 5 to 4.
    EXPECT_NE(strLog.find("CMasternodeMan: Removing inactive masternode 203.0.113.5:31953 - 4 now\n"),
              std::string::npos)
        << strLog;

    // A request's entry lasts until its second has passed.
    SetMockTime(nAsked + MASTERNODE_PING_SECONDS);
    man.CheckAndRemove();
    EXPECT_EQ(man.CountAskedForEntries(), 1u);
    SetMockTime(nAsked + MASTERNODE_PING_SECONDS + 1);
    man.CheckAndRemove();
    EXPECT_EQ(man.CountAskedForEntries(), 0u);
    // The whole-list request has a longer interval than the one for a single entry, so it is still
    // remembered after the other was dropped.
    EXPECT_NE(man.ToString().find("peers we asked for masternode list: 1,"), std::string::npos) << man.ToString();
    SetMockTime(nAsked + MASTERNODE_LIST_REQUEST_SECONDS + 1);
    man.CheckAndRemove();
    EXPECT_NE(man.ToString().find("peers we asked for masternode list: 0,"), std::string::npos) << man.ToString();
    nMasternodeMinProtocol = nSavedMin;
}

// A stale list is asked of one outbound peer of the masternode protocol at a
// time: again of another only while no record is enabled, at most once a
// retry interval, and of the same peer address not within
// MASTERNODE_LIST_REQUEST_SECONDS (a peer on the main network scores that).
TEST_F(MasternodeList, AStaleListIsAskedOfOneOutboundPeerAtATime)
{
    // Two of the four peers may not be asked: inbound has shaken hands but connected to us, and
    // shaking is outbound but never completes its handshake. That leaves first and second, tried
    // in the order they were listed.
    TestPeer inbound("203.0.113.30:31953");
    TestPeer shaking("203.0.113.31:31953", false);
    TestPeer first("203.0.113.32:31953", false);
    TestPeer second("203.0.113.33:31953", false);
    for (TestPeer* peer : {&inbound, &shaking, &first, &second})
        peer->List();
    for (TestPeer* peer : {&inbound, &first, &second})
        peer->CompleteHandshake();
    // The peers that got a whole-list request since the last look.
    auto asked = [&]() {
        std::vector<std::string> vAsked;
        const std::pair<const char*, TestPeer*> peers[] = {
            {"inbound", &inbound}, {"shaking", &shaking}, {"first", &first}, {"second", &second}};
        for (const std::pair<const char*, TestPeer*>& peer : peers)
            for (const TestMessage& msg : peer.second->Received())
                if (msg.command == "fweg" && ReadPayload<CTxIn>(msg.payload) == CTxIn())
                    vAsked.push_back(peer.first);
        return vAsked;
    };
    using Names = std::vector<std::string>;

    const int64_t nStart = GetTime();
    struct Step {
        int64_t nAt;   // seconds after the start
        bool fRecord;  // an enabled record is listed by then
        Names vAsked;
    };
    // The first peer is asked at 0 and the second one retry interval later, so at three intervals
    // both are still barred. At the full request interval only the first is due again. One retry
    // interval after that the second would be due too, but the enabled record stops the asking.
    const Step steps[] = {
        {0, false, {"first"}},
        {MASTERNODE_LIST_RETRY_SECONDS - 1, false, {}},
        {MASTERNODE_LIST_RETRY_SECONDS, false, {"second"}},
        {3 * MASTERNODE_LIST_RETRY_SECONDS, false, {}}, // each asked within the interval
        {MASTERNODE_LIST_REQUEST_SECONDS, false, {"first"}},
        {MASTERNODE_LIST_REQUEST_SECONDS + MASTERNODE_LIST_RETRY_SECONDS, true, {}},
    };
    for (const Step& step : steps) {
        SetMockTime(nStart + step.nAt);
        if (step.fRecord && man.size() == 0) {
            ASSERT_TRUE(man.Add(Record(1)));
        }
        // The return value has to say whether a request went out, so it is true exactly in the
        // steps that name a peer.
        EXPECT_EQ(man.AskForListWhenStale(), !step.vAsked.empty()) << step.nAt;
        EXPECT_EQ(asked(), step.vAsked) << step.nAt;
    }

    // A node that starts with enabled records (its cache) asks once all the
    // same: they may be hours old.
    CMasternodeMan started;
    // A new manager keeps its own memory of requests, so it asks the first peer although the other
    // manager has already done so.
    ASSERT_TRUE(started.Add(Record(1)));
    EXPECT_TRUE(started.AskForListWhenStale());
    EXPECT_EQ(asked(), Names{"first"});
    SetMockTime(GetTime() + MASTERNODE_LIST_RETRY_SECONDS);
    // The retry interval has passed, but with an enabled record listed and one request made there
    // is no second one.
    EXPECT_FALSE(started.AskForListWhenStale());
    EXPECT_EQ(asked(), Names{});
}

TEST(MasternodeListText, EmptyList)
{
    // The wording is compared exactly, and the clean-up test searches this text for the counts of
    // list requests.
    EXPECT_EQ(CMasternodeMan().ToString(),
              "masternodes: 0, peers who asked us for masternode list: 0, peers we asked for masternode list: 0, "
              "entries in Masternode list we asked for: 0, nFwqCount: 0");
}

TEST_F(MasternodeList, TheChainsInterface)
{
    CMasternode mn = Record(1);
    mn.rewardAddress = TestKeyScript(3);
    mn.rewardPercentage = 40;
    ASSERT_TRUE(man.Add(mn));
    // The same object seen through the interface, so changes made by these calls can be checked on
    // man directly.
    CMasternodeManInterface& chainView = man;

    // Matches by outpoint, so the different script does not matter here, whereas Remove compares
    // the whole input. The result tells whether a record was found.
    EXPECT_TRUE(chainView.UpdateLastPaid(CTxIn(mn.vin.prevout, CScript() << OP_TRUE), 1234));
    EXPECT_EQ(man.Find(mn.vin)->lastPaid, 1234);
    EXPECT_FALSE(chainView.UpdateLastPaid(CTxIn(uint256(9), 0), 1234));

    CPubKey pubkey;
    bool fFree = false;
    // Hands out the masternode key, not the collateral key, together with the free-transaction
    // flag, which a new record has set. ClearAllowFreeTx switches the flag off in the listed
    // record, as the second lookup shows.
    ASSERT_TRUE(chainView.FindMixingSigner(mn.vin, pubkey, fFree));
    EXPECT_EQ(pubkey, MasternodeKey(1));
    EXPECT_TRUE(fFree);
    chainView.ClearAllowFreeTx(mn.vin);
    ASSERT_TRUE(chainView.FindMixingSigner(mn.vin, pubkey, fFree));
    EXPECT_FALSE(fFree);
    EXPECT_FALSE(chainView.FindMixingSigner(CTxIn(uint256(9), 0), pubkey, fFree));

    CPubKey pubkeyCollateral;
    CScript reward;
    int nPercent = 0;
    // Here it is the collateral key that comes back, with the reward script and the percentage
    // taken from the record. The list holds one record, so it has to be the winner.
    ASSERT_TRUE(chainView.GetCurrentMasterNode(1, 0, 0, pubkeyCollateral, reward, nPercent));
    EXPECT_EQ(pubkeyCollateral, TestKey(0).GetPubKey());
    EXPECT_EQ(reward, TestKeyScript(3));
    EXPECT_EQ(nPercent, 40);
    EXPECT_FALSE(CMasternodeMan().GetCurrentMasterNode(1, 0, 0, pubkeyCollateral, reward, nPercent));
}

TEST_F(MasternodeList, ClosesOnlyOtherMasternodeConnections)
{
    TestPeer joined("203.0.113.30:31953");
    TestPeer other("203.0.113.31:31953");
    TestPeer plain("203.0.113.32:31953");
    for (TestPeer* peer : {&joined, &other, &plain})
        peer->List();
    // Only two of the three peers carry the masternode mark; plain is an ordinary connection and
    // must survive both calls.
    joined->fMasternodeLink = true;
    other->fMasternodeLink = true;

    man.ProcessMasternodeConnections(std::nullopt);
    for (TestPeer* peer : {&joined, &other, &plain})
        EXPECT_FALSE((*peer)->fDisconnectPending) << "no session: nothing closed";

    // With a session address given, a marked connection is spared only if its address is that one.
    man.ProcessMasternodeConnections(CService("203.0.113.30:31953"));
    EXPECT_FALSE(joined->fDisconnectPending);
    EXPECT_TRUE(other->fDisconnectPending);
    EXPECT_FALSE(plain->fDisconnectPending);
    // Only marked: the socket thread, which may be polling it, closes it.
    EXPECT_NE(other->GetSocket(), INVALID_SOCKET);
}

} // namespace
