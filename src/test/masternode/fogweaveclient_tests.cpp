// The wallet's side of mixing and the pool's time-outs, in process: the
// wallet holds test key 0's coins in the builder's chain, masternodes are
// listed records, joins go to socket pairs instead of the network. The
// generator is seeded, the clock mocked.

#include "fogweave.h"

#include "chainparams.h"
#include "localmasternode.h"
#include "masternodelist.h"
#include "net.h"
#include "protocol.h"
#include "sign.h"
#include "timedata.h"
#include "txadmission.h"
#include "txmempool.h"
#include "util.h"
#include "utiltime.h"

#include "test/lib/net/testpeer.h"
#include "test/node/node_fixture.h"
#include "test/wallet/spend_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

const CAmount TVR = COIN;

// Answers every probe with success, so a masternode's reachability is settled without opening a
// connection.
class AnswerConnector : public CMasternodeConnector
{
public:
    bool Probe(const CAddress&) override { return true; }
};

// A pool whose joins reach a test peer (or fail), never the network.
class TestPool : public CFogweavePool
{
public:
    using CFogweavePool::CFogweavePool;
    // Not owned. While it is null each join fails, which is how a test plays masternodes that
    // cannot be reached.
    TestPeer* pJoinPeer = nullptr;
    // The addresses joins were tried at, in order, failed tries included.
    std::vector<CService> vAttempts;

protected:
    // Notes the address before it decides, then hands out the same peer whichever address was
    // asked for. The reference is added under cs_vNodes, so the pool's use of the node is counted
    // apart from the test's own.
    CNode* ConnectForJoin(const CService& addr) override
    {
        vAttempts.push_back(addr);
        if (pJoinPeer == nullptr)
            return nullptr;
        LOCK(cs_vNodes);
        pJoinPeer->get()->AddRef();
        return pJoinPeer->get();
    }
};

// Masternode n, at nProtocol; nLastFwq its last counted queue announcement.
CMasternode MasternodeRecord(int n, int nProtocol = MIN_MASTERNODE_PROTOCOL_VERSION, int64_t nLastFwq = 0)
{
    // n goes into both the address and the collateral input, so records with different n differ in
    // both. Record 0 has the address of the fixture's masternode peer. The public key of
    // TestKey(3) goes in because the tests sign queue announcements with that key.
    const std::string strAddr = strprintf("203.0.113.%d:34232", 10 + n);
    CMasternode mn(CService(strAddr), CTxIn(uint256(0x500 + n), 1), TestKey(0).GetPubKey(),
                   std::vector<unsigned char>(), GetAdjustedTime(), TestKey(3).GetPubKey(), nProtocol, CScript(), 0);
    // The collateral input is made up and names no transaction of the test chain, so the record
    // must not depend on finding it.
    mn.fSkipCollateralCheck = true;
    mn.fReachable = true;
    mn.nLastFwq = nLastFwq;
    mn.UpdateLastSeen();
    return mn;
}

// Puts the test's wallet and a pool of its own into the globals pwalletMain and fogWeavePool, with
// mixing enabled and the masternode role off, and puts the saved globals back afterwards. Tests
// drive the pool by direct calls and by messages from one peer that plays the masternode, and move
// time by hand.
class MixingClient : public SpendTest
{
protected:
    ScopedNodeSignals signals;
    CMasternodeMan man;
    AnswerConnector connector;
    // Built from man and connector, so it has to stay declared after both.
    CActiveMasternode local{man, connector};
    std::unique_ptr<TestPool> pool;
    TestPeer masternode{"203.0.113.10:34232", false};
    CWallet* pwalletSaved = nullptr;
    CMixingPoolInterface* poolSaved = nullptr;
    // The denominations from the largest down: d[0] is the one shown as 1000, d[4] the one shown
    // as 0.1. In a set of denominations d[i] has the bit 1 << i.
    std::vector<CAmount> d;
    int64_t nNow = 0;
    bool fSavedEnable = false;
    int nSavedAnonymize = 0;

    void SetUp() override
    {
        // The base class provides pwallet, which goes into pwalletMain below, so its SetUp runs
        // first.
        SpendTest::SetUp();
        d = Denominations();
        pwalletSaved = pwalletMain;
        pwalletMain = pwallet.get();
        fSavedEnable = fEnableFogweave;
        nSavedAnonymize = nAnonymizetavrinAmount;
        fEnableFogweave = true;
        fMasterNode = false;
        // With a fixed seed the pool's random choices repeat from run to run.
        SetFogweaveSeedForTests(12345u);
        pool.reset(new TestPool(man, local));
        poolSaved = fogWeavePool;
        fogWeavePool = pool.get();
        masternode.List();
        masternode.CompleteHandshake();
        chain.AddBlocks(1);
        // Ten seconds past the tip's time is well within the hour that the sync check allows.
        Now(chain.Tip()->nTime + 10);
    }
    void TearDown() override
    {
        // The globals let go of the test's objects before these are destroyed: fogWeavePool before
        // pool.reset(), pwalletMain before the base class's TearDown.
        fogWeavePool = poolSaved;
        SetFogweaveSeedForTests(std::nullopt);
        pwalletMain = pwalletSaved;
        pool.reset();
        SetMockTime(0);
        fEnableFogweave = fSavedEnable;
        nAnonymizetavrinAmount = nSavedAnonymize;
        nLiquidityProvider = 0;
        SpendTest::TearDown();
    }

    // Keeps nNow and the mock clock equal. The tests reckon their times from nNow, so within this
    // fixture the clock is moved through here and not by a bare SetMockTime.
    void Now(int64_t n)
    {
        nNow = n;
        SetMockTime(n);
    }

    // The pool in nState since now, nothing else of a session.
    void InState(int nState)
    {
        LOCK(pool->cs_pool);
        // SetNull clears the session, so the state and its start are put in after it. The
        // time-outs count from nLastStateChangeMs: a test that calls this and then moves the clock
        // 30 s on has a state that is 30 s old.
        pool->SetNull();
        pool->nState = nState;
        pool->nLastStateChangeMs = FogweaveSessionMillis();
        pool->strResultMessage.clear();
    }
    std::pair<int, std::string> StateAndText()
    {
        // Both values are read under one lock, so they belong to the same moment.
        LOCK(pool->cs_pool);
        return std::make_pair(pool->nState, pool->strResultMessage);
    }

    // A wallet ready to join: confirmed denominations (0 rounds) and a
    // confirmed collateral output.
    void FundForJoin()
    {
        // Funds eleven coins each of d[1] and d[2] (100 and 10) and none of the other
        // denominations, so a session made from this wallet can have no bits but 2 and 4. The 4000
        // coins are the collateral output.
        nAnonymizetavrinAmount = 2000;
        std::vector<CAmount> values(11, d[1]);
        values.insert(values.end(), 11, d[2]);
        Receive(values, 2);
        Receive({4000 * TVR}, 2);
        // Receiving can move the tip, so the clock is set from the tip again.
        Now(chain.Tip()->nTime + 10);
    }

    static int BestHeight()
    {
        LOCK(cs_main);
        return nBestHeight;
    }

    // Runs the pool's message handler in the test's own thread, with the masternode peer as the
    // sender, so the pool's reaction can be checked as soon as this returns.
    void Deliver(const std::string& strCommand, const std::string& strPayload)
    {
        CDataStream ss(strPayload.data(), strPayload.data() + strPayload.size(), SER_NETWORK, PROTOCOL_VERSION);
        pool->ProcessMessage(masternode.get(), strCommand, ss);
    }
    // The payload of the one message of that command the masternode got.
    std::string Sent(const std::string& strCommand)
    {
        std::string strPayload;
        int n = 0;
        // Received() takes everything waiting at the peer, so messages of other commands are gone
        // for later calls. Tests drain the peer with a bare Received() before the step they look
        // at. When the command came more than once, the last payload is returned and the count
        // below fails the test; when it did not come, the payload is empty.
        for (const TestMessage& msg : masternode.Received())
            if (msg.command == strCommand) {
                strPayload = msg.payload;
                n++;
            }
        EXPECT_EQ(n, 1) << strCommand;
        return strPayload;
    }

    // Runs one automatic step and gives the status it leaves. The step's own true or false is
    // dropped, so this suits cases told apart by their text.
    std::string Step(bool fDryRun = false)
    {
        pool->DoAutomaticDenominating(fDryRun);
        return pool->GetAutoMixStatus();
    }
};

TEST_F(MixingClient, TimeOutsOfSessions)
{
    // nSeconds is the age of the state when the time-outs run; nStateAfter and pszText are what
    // the pool must then show.
    struct Case {
        const char* name;
        bool fMasterNode;
        int nState;
        int nSeconds;
        int nStateAfter;
        const char* pszText;
    };
    // The state numbers follow the status texts: 1 idle, 2 queue, 3 accepting entries, 4
    // finalizing, 5 signing, 6 transmitting, 7 error, 8 success. Most limits have a row one second
    // short and a row just at them, so a limit counts as reached when the age equals it. A client
    // waits 10 s longer than a masternode: 40 s against 30 s in the queue, 25 s against 15 s in
    // signing.
    const Case cases[] = {
        {"masternode queue, 29 s", true, 2, 29, 2, ""},
        {"masternode queue, 30 s", true, 2, 30, 1, ""},
        {"client queue, 39 s", false, 2, 39, 2, ""},
        {"client queue, 40 s", false, 2, 40, 1, ""},
        {"client join never answered, 40 s", false, 3, 40, 1, ""},
        {"masternode signing, 14 s", true, 5, 14, 5, ""},
        {"masternode signing, 15 s (no error state on a masternode)", true, 5, 15, 1, "Signing timed out."},
        {"client signing, 24 s", false, 5, 24, 5, ""},
        {"client signing, 25 s", false, 5, 25, 7, "Signing timed out."},
        {"masternode finalizing, 30 s", true, 4, 30, 1, "Session timed out."},
        {"client transmission, 39 s", false, 6, 39, 6, ""},
        {"client transmission, 40 s", false, 6, 40, 7, "Session timed out."},
        {"client result held 9 s", false, 8, 9, 8, ""},
        {"client result held 10 s", false, 8, 10, 1, ""},
        {"idle client keeps its text", false, 1, 100, 1, ""},
        {"idle masternode", true, 1, 100, 1, ""},
    };
    const int64_t t0 = nNow;
    for (const Case& c : cases) {
        fMasterNode = c.fMasterNode;
        // InState stamps the state with the current time, so the clock goes back to t0 before it
        // and forward after it. In any other order the state would not have the age the row names.
        Now(t0);
        InState(c.nState);
        Now(t0 + c.nSeconds);
        pool->CheckTimeout();
        EXPECT_EQ(StateAndText(), std::make_pair(c.nStateAfter, std::string(c.pszText))) << c.name;
    }

    // Neither a masternode nor mixing: nothing is timed out.
    fMasterNode = false;
    fEnableFogweave = false;
    Now(t0);
    // Signing at 100 s is far beyond the client's 25 s, so only the disabled mixing can keep the
    // state.
    InState(5);
    Now(t0 + 100);
    pool->CheckTimeout();
    EXPECT_EQ(StateAndText().first, 5);
}

TEST_F(MixingClient, AnnouncementsAndEntriesExpireAfter30Seconds)
{
    fMasterNode = true;
    // The session's own state starts now, so it cannot time out in this test. What disappears
    // below goes by its own age, and the state must still be 2 at the end.
    InState(2);
    {
        LOCK(pool->cs_pool);
        // The age is also stored as the denomination and as the amount, which tells below which
        // item survived. At exactly 30 s an item stays; at 31 s and 45 s it goes.
        for (int nAge : {30, 31, 45}) {
            CFogweaveQueue q;
            q.nTime = nNow - nAge;
            q.nDenom = nAge;
            pool->vecFogweaveQueue.push_back(q);
            CFogweaveEntry entry;
            entry.Add({CTxIn(uint256(0x900 + nAge), 0)}, nAge, CTransaction(), {});
            entry.nAddTime = nNow - nAge;
            pool->vecEntries.push_back(entry);
        }
    }
    pool->CheckTimeout();
    LOCK(pool->cs_pool);
    ASSERT_EQ(pool->vecFogweaveQueue.size(), 1u);
    EXPECT_EQ(pool->vecFogweaveQueue[0].nDenom, 30);
    ASSERT_EQ(pool->vecEntries.size(), 1u);
    EXPECT_EQ(pool->vecEntries[0].nAmount, 30);
    EXPECT_EQ(pool->nState, 2);
}

TEST_F(MixingClient, StoppedSigningMayChargeOneCollateral)
{
    // A masternode's session stuck in signing with one unsigned input: the
    // charge acts with chance 34 in 100; over seeded runs it is reached.
    fMasterNode = true;
    // At 34 in 100, about 10 of the 30 runs charge. The bounds at the end ask only that both
    // outcomes occur, and the seeds 1 to 30 make the result the same in every run.
    int nCharged = 0;
    for (unsigned int nSeed = 1; nSeed <= 30; nSeed++) {
        SetFogweaveSeedForTests(nSeed);
        InState(5);
        {
            LOCK(pool->cs_pool);
            CFogweaveEntry entry;
            entry.Add({CTxIn(uint256(0x777), 0)}, 1, CTransaction(), {});
            pool->vecEntries.push_back(entry);
        }
        const int64_t t0 = nNow;
        Now(t0 + 15);
        // Made inside the loop, so each run is judged by its own log lines and not by a charge
        // logged in an earlier one.
        DebugLogMark mark;
        pool->CheckTimeout();
        if (mark.Since().find("found uncooperative node (didn't sign). Found offence") != std::string::npos)
            nCharged++;
        EXPECT_EQ(StateAndText(), std::make_pair(1, std::string("Signing timed out.")));
        // Puts the clock back, or the thirty runs would carry it 450 s onward.
        Now(t0);
    }
    EXPECT_GT(nCharged, 0);
    EXPECT_LT(nCharged, 30);
}

TEST_F(MixingClient, NewBlocksRunTheTimeOutsAtMostEvery10Seconds)
{
    // Adds an announcement 40 s old, past the limit of 30 s, so any run of the time-outs removes
    // it. The size of the queue thus tells whether NewBlock ran them.
    auto Expired = [&]() {
        LOCK(pool->cs_pool);
        CFogweaveQueue q;
        q.nTime = nNow - 40;
        pool->vecFogweaveQueue.push_back(q);
    };
    auto Queued = [&]() {
        LOCK(pool->cs_pool);
        return pool->vecFogweaveQueue.size();
    };
    const int64_t t0 = nNow;
    Expired();
    pool->NewBlock();
    EXPECT_EQ(Queued(), 0u);
    // At 9 s after the last run a new block leaves the expired announcement alone; at 10 s the
    // next block clears it.
    Now(t0 + 9);
    Expired();
    pool->NewBlock();
    EXPECT_EQ(Queued(), 1u);
    Now(t0 + 10);
    pool->NewBlock();
    EXPECT_EQ(Queued(), 0u);
}

TEST_F(MixingClient, AGapOfMoreThanAnHourResetsTheRun)
{
    Receive({5 * TVR});
    {
        LOCK(pool->cs_pool);
        pool->nLastSuccessHeight = 7;
        pool->vecMasternodesUsed.push_back(CTxIn(uint256(0x1), 1));
        // Holds output 0 of the tip block's last transaction in both places where a mixing coin is
        // noted, the pool's list and the wallet's locks. The reset has to clear the two together,
        // or the wallet would keep a coin locked that no session uses.
        const COutPoint held(chain.Block(chain.Tip()).vtx.back().GetHash(), 0);
        pool->vecLockedInputs.push_back(CTxIn(held));
        LOCK(pwallet->cs_wallet);
        pwallet->LockCoin(held);
    }
    // The gap is counted from one call to the next, so this call sets its start. After 3600 s the
    // progress is kept; 3601 s after the second call it is dropped.
    EXPECT_TRUE(pool->IsBlockchainSynced());
    Now(nNow + 3600);
    EXPECT_TRUE(pool->IsBlockchainSynced());
    {
        LOCK(pool->cs_pool);
        EXPECT_EQ(pool->nLastSuccessHeight, 7);
    }
    Now(nNow + 3601);
    EXPECT_FALSE(pool->IsBlockchainSynced()); // the tip is now older than an hour
    LOCK(pool->cs_pool);
    EXPECT_EQ(pool->nLastSuccessHeight, 0);
    EXPECT_TRUE(pool->vecMasternodesUsed.empty());
    EXPECT_TRUE(pool->vecLockedInputs.empty());
    std::vector<COutPoint> locked;
    LOCK(pwallet->cs_wallet);
    pwallet->ListLockedCoins(locked);
    EXPECT_TRUE(locked.empty());
}

TEST_F(MixingClient, WithoutAWalletNothingIsHeldAndNoStepRuns)
{
    pwalletMain = nullptr;
    {
        LOCK(pool->cs_pool);
        pool->vecLockedInputs.push_back(CTxIn(uint256(0x2), 0));
        pool->UnlockCoins();
        EXPECT_TRUE(pool->vecLockedInputs.empty());
    }
    // With a masternode listed, a step that ran would get beyond the check for an empty list. The
    // empty status shows that it stopped before it set any text.
    man.Add(MasternodeRecord(0));
    EXPECT_FALSE(pool->DoAutomaticDenominating(false));
    EXPECT_EQ(pool->GetAutoMixStatus(), "");
    pwalletMain = pwallet.get();
}

TEST(FogweaveThread, TicksAndLiteMode)
{
    struct Case {
        unsigned int nTick;
        bool fMinute, fManage, fAuto;
    };
    // The rows trace three rhythms: the minute jobs at multiples of 60, the masternode status one
    // tick after those (1, 61, 121), the automatic step at multiples of 15. Tick 60 is both the
    // first and the third.
    const Case cases[] = {
        {1, false, true, false},  {2, false, false, false}, {15, false, false, true}, {30, false, false, true},
        {59, false, false, false}, {60, true, false, true}, {61, false, true, false}, {121, false, true, false},
    };
    for (const Case& c : cases) {
        const FogweaveTickPlan plan = PlanFogweaveTick(c.nTick);
        EXPECT_EQ(plan.fMinuteJobs, c.fMinute) << c.nTick;
        EXPECT_EQ(plan.fManageStatus, c.fManage) << c.nTick;
        EXPECT_EQ(plan.fAutomaticStep, c.fAuto) << c.nTick;
    }
    // Were lite mode not honoured, the thread would go on and join() below would hang.
    fLiteMode = true;
    std::thread thread(ThreadCheckFogWeavePool);
    thread.join(); // returns at once
    fLiteMode = false;
}

TEST_F(MixingClient, DenominationBitSets)
{
    LOCK(pool->cs_pool);
    struct Case {
        std::vector<CAmount> values;
        int nBits;
    };
    // The bits add up once per denomination: d[0] and d[4] give 1 + 16 = 17, while d[2] twice and
    // d[3] give 4 + 8 = 12. A single value that is no denomination, even one off by 1, makes the
    // whole answer 0, as does an empty list.
    const Case cases[] = {
        {{d[0], d[4]}, 17}, {{d[0], d[4], 5}, 0}, {{}, 0}, {{d[2], d[2], d[3]}, 12}, {{d[1] + 1}, 0},
    };
    for (const Case& c : cases) {
        std::vector<CTxOut> vout;
        for (CAmount v : c.values)
            vout.push_back(CTxOut(v, CScript()));
        EXPECT_EQ(pool->GetDenominations(vout), c.nBits);
        // The same outputs in the pool's own output type must give the same bits.
        EXPECT_EQ(pool->GetDenominations(std::vector<CTxFWOut>(vout.begin(), vout.end())), c.nBits);
    }
    // The random pick keeps at most one of the bits used, and each one comes.
    std::set<int> picks;
    // The amounts use the bits 1, 4 and 16, so with "none" there are four possible answers. 200
    // seeded draws are ample for each to come up.
    for (int i = 0; i < 200; i++) {
        const int nBit = pool->GetDenominationsByAmounts({d[0], d[2], d[4]});
        EXPECT_TRUE(nBit == 0 || nBit == 1 || nBit == 4 || nBit == 16) << nBit;
        picks.insert(nBit);
    }
    EXPECT_EQ(picks, (std::set<int>{0, 1, 4, 16}));

    // Starts with a text, to show that the call replaces it and does not append.
    std::string strText = "x";
    CFogweavePool::GetDenominationsToString(17, strText);
    EXPECT_EQ(strText, "1000+0.1");
    CFogweavePool::GetDenominationsToString(0, strText);
    EXPECT_EQ(strText, "");
    CFogweavePool::GetDenominationsToString(31, strText);
    EXPECT_EQ(strText, "1000+100+10+1+0.1");

    // Split smallest first, at most 11 of each allowed denomination.
    EXPECT_EQ(pool->GetDenominationsByAmount(d[0] + d[4]), 2 | 4 | 8 | 16);
    // In the call above, eleven each of 0.1, 1 and 10 take 122.1 of 1000.1; eight of 100 fit in
    // the rest, and what remains is too little for 1000, so bit 1 is missing. Here only 1000 and
    // 0.1 are allowed: eleven of 0.1 take 1.1, and the 999 left cannot hold a 1000.
    EXPECT_EQ(pool->GetDenominationsByAmount(d[0] + d[4], 1 | 16), 16);
    EXPECT_EQ(pool->GetDenominationsByAmount(d[0] * 2, 1), 1);
    EXPECT_EQ(pool->GetDenominationsByAmount(d[3] * 3, 8), 8);
    EXPECT_EQ(pool->GetDenominationsByAmount(d[4] - 1), 0);
}

TEST_F(MixingClient, StatusTexts)
{
    struct Case {
        int nState;
        int nEntries, nAccepted;
        const char* pszText;
    };
    // State 3 has three texts, chosen by the two counts: without entries the step's status, with
    // entries and an accept the success text, with entries but no accept the number handed in. A
    // state outside the known ones is reported by its number.
    const Case cases[] = {
        {1, 0, 0, "Fogweave is idle."},
        {3, 0, 0, "the step's status"},
        {3, 2, 1, "Fogweave request complete: Your transaction was accepted into the pool!"},
        {3, 2, 0, "Submitted following entries to masternode: 2 / 3"},
        {4, 0, 0, "Finalizing transaction."},
        {5, 0, 0, "Found enough users, signing ..."},
        {6, 0, 0, "Transmitting final transaction."},
        {7, 0, 0, "Fogweave request incomplete: the result Will retry..."},
        {8, 0, 0, "Fogweave request complete: the result"},
        {42, 0, 0, "Unknown state: id = 42"},
    };
    pool->SetAutoMixStatus("the step's status");
    for (const Case& c : cases) {
        {
            LOCK(pool->cs_pool);
            pool->nState = c.nState;
            pool->entriesCount = c.nEntries;
            pool->nLastAccepted = c.nAccepted;
            pool->strResultMessage = "the result";
            // Each call moves the counter, and waiting texts depend on it, so every row starts
            // from 0.
            pool->nStatusCounter = 0;
        }
        EXPECT_EQ(pool->GetStatus(), c.pszText) << c.nState;
    }

    // The waiting texts move their dots with every call.
    {
        LOCK(pool->cs_pool);
        pool->nState = 2;
        pool->nStatusCounter = 0;
    }
    std::vector<std::string> texts;
    for (int i = 0; i < 7; i++)
        texts.push_back(pool->GetStatus());
    const std::string q = "Submitted to masternode, waiting in queue ";
    // Calls 1 to 3 show one dot, calls 4 and 5 two, call 6 three, and call 7 begins again with
    // one.
    EXPECT_EQ(texts, (std::vector<std::string>{q + ".", q + ".", q + ".", q + "..", q + "..", q + "...", q + "."}));
    {
        LOCK(pool->cs_pool);
        pool->nState = 5;
        // The counter also changes the wording: at 0 the same state gave "signing ..." in the
        // table above, at 40 it gives the waiting form.
        pool->nStatusCounter = 40;
    }
    EXPECT_EQ(pool->GetStatus(), "Found enough users, signing ( waiting . )");
    {
        LOCK(pool->cs_pool);
        pool->nState = 3;
        pool->entriesCount = 1;
        pool->nLastAccepted = 0;
        // At 0 this state reported the entries handed in; at 50 it shows the waiting form with its
        // dots.
        pool->nStatusCounter = 50;
    }
    EXPECT_EQ(pool->GetStatus(), "Submitted to masternode, waiting for more entries ( 1 / 3 ) ..");

    // Too soon after a success, or not synced: the step's status.
    {
        LOCK(pool->cs_pool);
        // A success at the present height is 0 blocks ago, fewer than the 5 asked for, so the
        // step's status takes the place of the text for state 3.
        pool->nMinBlockSpacing = 5;
        pool->nLastSuccessHeight = BestHeight();
    }
    EXPECT_EQ(pool->GetStatus(), "the step's status");
}

TEST_F(MixingClient, AutomaticStepRefusals)
{
    // Not synced: the tip is more than an hour old.
    Now(chain.Tip()->nTime + 3601);
    EXPECT_EQ(Step(), "Can't mix while sync in progress.");
    Now(chain.Tip()->nTime + 10);
    pool->Reset();

    EXPECT_EQ(Step(), "No Masternodes detected.");
    ASSERT_TRUE(man.Add(MasternodeRecord(0)));
    EXPECT_EQ(Step(), "No funds detected in need of denominating.");

    pool->nMinBlockSpacing = 3;
    {
        LOCK(pool->cs_pool);
        // The last success lies 2 blocks back, short of the spacing of 3. The wallet still has no
        // funds, so this answer also shows that the spacing is tested before the funds.
        pool->nLastSuccessHeight = BestHeight() - 2;
    }
    EXPECT_EQ(Step(), "Last successful Fogweave action was too recent.");
    pool->nMinBlockSpacing = 0;

    // Ready to join: the only masternode at the mixing protocol is out of
    // date, so none is found.
    FundForJoin();
    man.Clear();
    // One version below what mixing needs: the record is in the list, so the answer is not "No
    // Masternodes detected.", but it cannot be picked.
    ASSERT_TRUE(man.Add(MasternodeRecord(0, MIN_FOGWEAVE_PROTOCOL_VERSION - 1)));
    EXPECT_EQ(Step(), "Can't find random Masternode.");
    EXPECT_TRUE(pool->vAttempts.empty());

    // Ten masternodes that all announced a queue too recently are skipped.
    man.Clear();
    for (int n = 0; n < 10; n++)
        ASSERT_TRUE(man.Add(MasternodeRecord(n, MIN_MASTERNODE_PROTOCOL_VERSION, 1000)));
    EXPECT_EQ(Step(), "No compatible Masternode found.");
    // They are passed over before any connection is tried.
    EXPECT_TRUE(pool->vAttempts.empty());

    // Connections that fail are tried ten times, each masternode once.
    pool->Reset();
    man.Clear();
    for (int n = 0; n < 12; n++)
        ASSERT_TRUE(man.Add(MasternodeRecord(n)));
    EXPECT_EQ(Step(), "No compatible Masternode found.");
    EXPECT_EQ(pool->vAttempts.size(), 10u);
    // pJoinPeer is still null, so each try fails. Twelve are listed and ten tried; as the set of
    // addresses has ten members too, none was asked twice.
    EXPECT_EQ(std::set<CService>(pool->vAttempts.begin(), pool->vAttempts.end()).size(), 10u);

    // A dry run answers without joining; a real one joins over the peer.
    pool->Reset();
    // Drops the ten tries noted above, so that an empty list after the dry run means that it tried
    // none.
    pool->vAttempts.clear();
    EXPECT_TRUE(pool->DoAutomaticDenominating(true));
    EXPECT_TRUE(pool->vAttempts.empty());
    pool->pJoinPeer = &masternode;
    // Drains the peer, so the "fwa" below is the whole of what the join sends.
    masternode.Received();
    EXPECT_TRUE(pool->DoAutomaticDenominating(false));
    EXPECT_EQ(pool->GetAutoMixStatus(), "Mixing in progress...");
    EXPECT_EQ(masternode.ReceivedCommands(), std::vector<std::string>{"fwa"});
    {
        LOCK(pool->cs_pool);
        EXPECT_EQ(pool->nState, 3);
        EXPECT_NE(pool->sessionDenom, 0);
        // Masks out d[1] and d[2], the denominations FundForJoin provides. A bit left over would
        // be one the wallet has no coins for.
        EXPECT_EQ(pool->sessionDenom & ~(2 | 4), 0);
        ASSERT_TRUE(pool->joinedMasternode.has_value());
    }

    // A locked wallet: the dry run still answers.
    pool->Reset();
    // Comes last, as the wallet stays locked from here on.
    ASSERT_TRUE(pwallet->EncryptWallet(SecureString("mixing")));
    ASSERT_TRUE(pwallet->Lock());
    EXPECT_EQ(Step(), "Wallet is locked.");
    EXPECT_TRUE(pool->DoAutomaticDenominating(true));
}

// Plays the masternode by hand through one session. The client's "fwa", "fwi" and "fws" are read
// at the peer, and "fwsu", "fwq", "fwf" and "fwc" are delivered as the answers. The client's
// state, where it is checked, goes from 2 in the queue to 3 with the entry handed in and back to 1
// at the end.
TEST_F(MixingClient, AClientSessionFromJoinToCompletion)
{
    FundForJoin();
    const CMasternode mn = MasternodeRecord(0);
    ASSERT_TRUE(man.Add(mn));
    pool->pJoinPeer = &masternode;
    masternode.Received();

    // The join: "fwa" with the session's denominations and the collateral.
    ASSERT_TRUE(pool->DoAutomaticDenominating(false)) << pool->GetAutoMixStatus();
    const std::string strJoin = Sent("fwa");
    CDataStream ssJoin(strJoin.data(), strJoin.data() + strJoin.size(), SER_NETWORK, PROTOCOL_VERSION);
    int32_t nJoinDenom;
    CTransaction txJoinCollateral;
    ssJoin >> nJoinDenom >> txJoinCollateral;
    int nSessionDenom;
    CTransaction txCollateral;
    {
        LOCK2(cs_main, pool->cs_pool);
        nSessionDenom = pool->sessionDenom;
        txCollateral = pool->txClientCollateral;
        EXPECT_TRUE(CFogweavePool::IsCollateralValid(txCollateral));
    }
    EXPECT_EQ(nJoinDenom, nSessionDenom);
    EXPECT_EQ(txJoinCollateral.GetHash(), txCollateral.GetHash());

    // Admitted: the session's id, waiting in the queue.
    Deliver("fwsu", MessagePayload((int32_t)4711, (int32_t)2, (int32_t)0, (int32_t)1, std::string()));
    {
        // The message carried the session's id, state 2, no entries, 1 for accepted and an empty
        // text. The client takes over the id and the state.
        LOCK(pool->cs_pool);
        EXPECT_EQ(pool->sessionID, 4711);
        EXPECT_TRUE(pool->fJoinAccepted);
        EXPECT_EQ(pool->nState, 2);
    }

    // The session is full: the entry goes out, its coins held.
    CFogweaveQueue ready;
    // The announcement has to fit the session joined: the input of the masternode's record, the
    // session's denominations, and a signature by the key whose public half the record holds.
    ready.vin = mn.vin;
    ready.nTime = GetTime();
    ready.nDenom = nSessionDenom;
    ready.fReady = true;
    std::string strError;
    // Signs the text made from the fields, so these must all be set before.
    ASSERT_TRUE(fogWeaveSigner.SignMessage(ready.SignedText(), strError, ready.vchSig, TestKey(3)));
    masternode.Received();
    Deliver("fwq", MessagePayload(ready));
    const std::string strEntry = Sent("fwi");
    CDataStream ssEntry(strEntry.data(), strEntry.data() + strEntry.size(), SER_NETWORK, PROTOCOL_VERSION);
    std::vector<CTxIn> vin;
    int64_t nAmount;
    CTransaction txEntryCollateral;
    std::vector<CTxOut> vout;
    ssEntry >> vin >> nAmount >> txEntryCollateral >> vout;
    ASSERT_FALSE(vin.empty());
    // The entry must use exactly the denominations agreed in the join, and the same collateral as
    // the join.
    EXPECT_EQ(pool->GetDenominations(vout), nSessionDenom);
    EXPECT_EQ(txEntryCollateral.GetHash(), txCollateral.GetHash());
    {
        LOCK2(pool->cs_pool, pwallet->cs_wallet);
        EXPECT_EQ(pool->nState, 3);
        for (const CTxIn& in : vin)
            EXPECT_TRUE(pwallet->IsLockedCoin(in.prevout.hash, in.prevout.n));
    }
    Deliver("fwsu", MessagePayload((int32_t)4711, (int32_t)3, (int32_t)1, (int32_t)1, std::string()));

    // The final transaction: another user's input and output around ours.
    CTransaction txFinal;
    // With a foreign input in front, the wallet's inputs no longer stand where they stood in the
    // entry, so they have to be found by their prevout.
    txFinal.vin.push_back(CTxIn(uint256(0x4242), 3));
    for (const CTxIn& in : vin)
        txFinal.vin.push_back(CTxIn(in.prevout));
    txFinal.vout = vout;
    txFinal.vout.push_back(CTxOut(d[1], TestKeyScript(3)));
    Deliver("fwf", MessagePayload((int32_t)4711, txFinal));
    const std::string strSigs = Sent("fws");
    CDataStream ssSigs(strSigs.data(), strSigs.data() + strSigs.size(), SER_NETWORK, PROTOCOL_VERSION);
    std::vector<CTxIn> sigs;
    ssSigs >> sigs;
    // The final transaction has one input more than the entry; the client signs for its own and
    // leaves the other user's alone.
    EXPECT_EQ(sigs.size(), vin.size());

    // Done: the result, the coins released, idle.
    Deliver("fwc", MessagePayload((int32_t)4711, false, std::string("Transaction created successfully.")));
    LOCK2(pool->cs_pool, pwallet->cs_wallet);
    EXPECT_EQ(pool->nState, 1);
    EXPECT_EQ(pool->strResultMessage, "Transaction created successfully.");
    // The height of the success is what the spacing between two mixing actions is measured from.
    EXPECT_EQ(pool->nLastSuccessHeight, BestHeight());
    EXPECT_TRUE(pool->vecLockedInputs.empty());
    for (const CTxIn& in : vin)
        EXPECT_FALSE(pwallet->IsLockedCoin(in.prevout.hash, in.prevout.n));
}

TEST_F(MixingClient, AnIdleStatusFromTheMasternodeDoesNotKeepTheSession)
{
    // Joined and the entry handed in; the masternode then reports its pool
    // idle for this session (its session ended, or it lies). The client's
    // pool shows idle but still holds the session and the entry's coins: it
    // gives them up at the client's session time-out, then joins again.
    FundForJoin();
    const CMasternode mn = MasternodeRecord(0);
    ASSERT_TRUE(man.Add(mn));
    pool->pJoinPeer = &masternode;
    ASSERT_TRUE(pool->DoAutomaticDenominating(false)) << pool->GetAutoMixStatus();
    Deliver("fwsu", MessagePayload((int32_t)4711, (int32_t)2, (int32_t)0, (int32_t)1, std::string()));
    CFogweaveQueue ready;
    ready.vin = mn.vin;
    ready.nTime = GetTime();
    {
        LOCK(pool->cs_pool);
        ready.nDenom = pool->sessionDenom;
    }
    ready.fReady = true;
    std::string strError;
    ASSERT_TRUE(fogWeaveSigner.SignMessage(ready.SignedText(), strError, ready.vchSig, TestKey(3)));
    Deliver("fwq", MessagePayload(ready));
    std::vector<CTxIn> vin;
    {
        LOCK(pool->cs_pool);
        // Reads the entry from the pool instead of the peer; its inputs are kept so that their
        // locks can be followed after the pool has dropped the entry.
        ASSERT_EQ(pool->vecEntries.size(), 1u);
        vin.assign(pool->vecEntries[0].vecInputs.begin(), pool->vecEntries[0].vecInputs.end());
    }
    ASSERT_FALSE(vin.empty());
    // State 1, no entries, and -1 in the place where an accept has 1 and a refusal 0.
    Deliver("fwsu", MessagePayload((int32_t)4711, (int32_t)1, (int32_t)0, (int32_t)-1, std::string()));
    // Counts how many of the entry's coins the wallet still has locked: all of them while the
    // session is held, 0 once it is given up.
    auto Held = [&]() {
        LOCK(pwallet->cs_wallet);
        int n = 0;
        for (const CTxIn& in : vin)
            n += pwallet->IsLockedCoin(in.prevout.hash, in.prevout.n) ? 1 : 0;
        return n;
    };
    EXPECT_EQ(StateAndText().first, 1);
    masternode.Received();
    // The idle state alone must not start a second join over the session still held.
    EXPECT_FALSE(pool->DoAutomaticDenominating(false));
    EXPECT_EQ(pool->GetAutoMixStatus(), "Mixing in progress...");
    EXPECT_TRUE(masternode.Received().empty());

    const int64_t t0 = nNow;
    // The clock has stood still since the entry went out, so 39 s and 40 s are the session's age
    // and lie on either side of the client's limit.
    Now(t0 + 39);
    pool->CheckTimeout();
    EXPECT_EQ(Held(), (int)vin.size());
    Now(t0 + 40);
    pool->CheckTimeout();
    EXPECT_EQ(StateAndText(), std::make_pair(7, std::string("Session timed out.")));
    EXPECT_EQ(Held(), 0);
    // The error state lasts 10 s more. Only then is the pool idle without a session, and the next
    // step may join.
    Now(t0 + 50);
    pool->CheckTimeout();
    EXPECT_EQ(StateAndText().first, 1);
    EXPECT_TRUE(pool->DoAutomaticDenominating(false)) << pool->GetAutoMixStatus();
    EXPECT_EQ(masternode.ReceivedCommands(), std::vector<std::string>{"fwa"});
}

TEST_F(MixingClient, ARefusedJoinTriesAnotherMasternodeAtOnce)
{
    FundForJoin();
    for (int n = 0; n < 3; n++)
        ASSERT_TRUE(man.Add(MasternodeRecord(n)));
    pool->pJoinPeer = &masternode;
    ASSERT_TRUE(pool->DoAutomaticDenominating(false));
    ASSERT_EQ(pool->vAttempts.size(), 1u);
    {
        // The pool picked one of three records, but the peer has record 0's address whichever was
        // picked. The refusal counts only if it comes from the masternode joined, so the note is
        // made to fit the peer.
        LOCK(pool->cs_pool);
        // The one that answers is the one joined (the peer's address).
        pool->joinedMasternode->addr = CService("203.0.113.10:34232");
    }
    Deliver("fwsu", MessagePayload((int32_t)0, (int32_t)3, (int32_t)0, (int32_t)0, std::string("Masternode queue is full.")));
    // The second try happens within the delivery of the refusal; the test runs no further step for
    // it.
    EXPECT_EQ(pool->vAttempts.size(), 2u);
    EXPECT_NE(pool->vAttempts[0], pool->vAttempts[1]);
    EXPECT_EQ(pool->GetAutoMixStatus(), "Mixing in progress...");
}

TEST_F(MixingClient, FinalTransactionIsSignedOnlyWhenTheEntryIsInIt)
{
    FundForJoin();
    // The entry: two of the wallet's denominated coins, two fresh outputs.
    std::vector<COutput> coins = Available(ONLY_DENOMINATED);
    ASSERT_GE(coins.size(), 2u);
    std::vector<CTxIn> vin;
    std::vector<CTxOut> vout;
    for (int i = 0; i < 2; i++) {
        CTxIn in(coins[i].tx->GetHash(), coins[i].nOut);
        // The script of the coin being spent goes with the entry and is used for signing. The last
        // case of this test changes it to make signing fail.
        in.prevScript = coins[i].tx->vout[coins[i].nOut].scriptPubKey;
        vin.push_back(in);
        vout.push_back(CTxOut(coins[i].Value(), TestKeyScript(1 + i)));
    }
    const CTxIn other(uint256(0x4242), 3);
    const CTxOut otherOut(d[1], TestKeyScript(3));

    // Builds the signing state anew for each case, because a refused transaction leaves the pool
    // without entries and held coins.
    auto Prepared = [&](const std::vector<CTxIn>& vinEntry) {
        LOCK(pool->cs_pool);
        pool->SetNull();
        pool->nState = 5;
        CFogweaveEntry entry;
        entry.Add(vinEntry, 0, CTransaction(), vout);
        pool->vecEntries.push_back(entry);
        pool->vecLockedInputs = vinEntry;
    };
    auto Final = [&](const std::vector<CTxOut>& voutFinal) {
        CTransaction tx;
        // The entry's inputs come in reverse order behind a foreign one and carry nothing but
        // their prevout, so a match by position would fail.
        tx.vin = {other, CTxIn(vin[1].prevout), CTxIn(vin[0].prevout)};
        tx.vout = voutFinal;
        return tx;
    };
    struct Case {
        const char* name;
        std::vector<CTxOut> vout;
        bool fSigned;
    };
    CTxOut changed = vout[0];
    // One unit more in one output: the number of outputs is right, but the entry's own output is
    // not among them.
    changed.nValue += 1;
    const Case cases[] = {
        {"all outputs", {otherOut, vout[1], vout[0]}, true},
        {"one output missing", {otherOut, vout[1]}, false},
        {"other sums", {otherOut, vout[1], changed}, false},
    };
    for (const Case& c : cases) {
        Prepared(vin);
        masternode.Received();
        LOCK(pool->cs_pool);
        DebugLogMark mark;
        EXPECT_EQ(pool->SignFinalTransaction(Final(c.vout), masternode.get()), c.fSigned) << c.name << mark.Since();
        const std::vector<TestMessage> sent = masternode.Received();
        if (c.fSigned) {
            ASSERT_EQ(sent.size(), 1u) << c.name;
            EXPECT_EQ(sent[0].command, "fws");
            CDataStream ss(sent[0].payload.data(), sent[0].payload.data() + sent[0].payload.size(), SER_NETWORK,
                           PROTOCOL_VERSION);
            std::vector<CTxIn> sigs;
            ss >> sigs;
            // Two signatures for three inputs: the foreign one gets none.
            ASSERT_EQ(sigs.size(), 2u);
            for (const CTxIn& sig : sigs)
                EXPECT_FALSE(sig.scriptSig.empty());
        } else {
            // A transaction that does not hold the entry is turned down without a word to the
            // masternode, and the session is dropped whole: idle, no entries, no coins held.
            EXPECT_TRUE(sent.empty()) << c.name;
            EXPECT_EQ(pool->nState, 1) << c.name;
            EXPECT_TRUE(pool->vecEntries.empty()) << c.name;
            EXPECT_TRUE(pool->vecLockedInputs.empty()) << c.name;
        }
    }

    // An input the wallet cannot sign: nothing is sent, the session ends in
    // error.
    std::vector<CTxIn> vinForeign = vin;
    // Only the first input gets another key's script; the second could still be signed. One
    // failure must be enough to hold back both.
    vinForeign[0].prevScript = TestKeyScript(2);
    Prepared(vinForeign);
    masternode.Received();
    LOCK(pool->cs_pool);
    EXPECT_FALSE(pool->SignFinalTransaction(Final({otherOut, vout[1], vout[0]}), masternode.get()));
    EXPECT_TRUE(masternode.Received().empty());
    // Unlike the mismatch above, which ends idle, a failed signature leaves the error state and a
    // text to show.
    EXPECT_EQ(pool->nState, 7);
    EXPECT_FALSE(pool->strResultMessage.empty());
    EXPECT_TRUE(pool->vecLockedInputs.empty());
}

TEST_F(MixingClient, DenominatingSplitsTheCoinsAndMakesACollateral)
{
    ASSERT_TRUE(man.Add(MasternodeRecord(0)));
    nAnonymizetavrinAmount = 5500;
    Receive({6000 * TVR}, 2);
    Now(chain.Tip()->nTime + 10);
    // The split: a collateral output of 4000 coins and at most 11 of each
    // denomination, at least 1000 coins of the amount left undivided.
    EXPECT_TRUE(pool->DoAutomaticDenominating(false)) << pool->GetAutoMixStatus();
    int nCollateral = 0, nNew = 0;
    CAmount nDenominated = 0;
    std::map<CAmount, int> denoms;
    {
        LOCK2(cs_main, pwallet->cs_wallet);
        for (const auto& entry : pwallet->mapWallet) {
            // What is already in a block is the money received; the rest is what the step made.
            if (entry.second.GetDepthInMainChain() > 0)
                continue;
            nNew++;
            for (const CTxOut& out : entry.second.vout) {
                if (out.nValue == 4000 * TVR)
                    nCollateral++;
                if (CWallet::IsDenominatedAmount(out.nValue)) {
                    denoms[out.nValue]++;
                    nDenominated += out.nValue;
                }
            }
        }
    }
    EXPECT_EQ(nNew, 1);
    EXPECT_EQ(nCollateral, 1);
    EXPECT_EQ(denoms.size(), 4u);
    for (const auto& entry : denoms)
        EXPECT_LE(entry.second, 11);
    // 5500 - 4000 - 1000 leaves 500 coins at most to split, too little for a 1000, which is why
    // four of the five denominations appear.
    EXPECT_LE(nDenominated, 5500 * TVR - 4000 * TVR - 1000 * TVR);
    LOCK(pool->cs_pool);
    EXPECT_EQ(pool->nLastSuccessHeight, BestHeight());
}

TEST_F(MixingClient, ARefusedCommitCreatesNothing)
{
    // The coin is spent in the memory pool already: the commit is refused.
    const CWalletTx* coin = Receive({5000 * TVR}, 2);
    // Spends the whole coin to another key, with 1 coin left as the fee.
    CTransaction spend = SignedSpend({TestCoin{*coin, 0}}, {CTxOut(4999 * TVR, TestKeyScript(1))}, (uint32_t)nNow);
    {
        LOCK(cs_main);
        bool fMissing = false;
        ASSERT_TRUE(AcceptToMemoryPool(mempool, spend, false, &fMissing));
    }
    LOCK2(cs_main, pool->cs_pool);
    DebugLogMark mark;
    // The transaction is built from the spent coin all the same, and the failure shows at the
    // commit, as the log line proves.
    EXPECT_FALSE(pool->CreateDenominated(4500 * TVR));
    EXPECT_NE(mark.Since().find("CreateDenominated: CommitTransaction failed!"), std::string::npos);
    // A refused commit must not count as a success, or later steps could be put off as too recent.
    EXPECT_EQ(pool->nLastSuccessHeight, 0);
}

TEST_F(MixingClient, RandomPaymentToSelf)
{
    // Every denominated coin counts as mixed; the small ones let a payment
    // of any amount be made of exact denominations.
    nFogweaveRounds = 0;
    std::vector<CAmount> values(2, d[1]);
    // With two of 100 and eleven each of 10, 1 and 0.1 the wallet holds about 322 coins, all in
    // denominations.
    for (int k = 2; k <= 4; k++)
        values.insert(values.end(), 11, d[k]);
    Receive(values, 2);
    const CAmount nBalance = pwallet->GetBalance();
    {
        LOCK(pool->cs_pool);
        DebugLogMark mark;
        ASSERT_TRUE(pool->SendRandomPaymentToSelf()) << mark.Since();
    }
    // Paid to itself from denominations: the balance keeps all but the fee.
    LOCK2(cs_main, pwallet->cs_wallet);
    int nNew = 0;
    for (const auto& entry : pwallet->mapWallet) {
        if (entry.second.GetDepthInMainChain() > 0)
            continue;
        // The payment is the one wallet transaction not yet in a block. Its inputs must all be
        // denominated coins and its outputs must all come back to the wallet.
        nNew++;
        for (const CTxIn& in : entry.second.vin)
            EXPECT_TRUE(pwallet->IsDenominated(in));
        for (const CTxOut& out : entry.second.vout)
            EXPECT_NE(::IsMine(*pwallet, out.scriptPubKey), MINE_NO);
    }
    EXPECT_EQ(nNew, 1);
    // The payment's outputs are unconfirmed, so the two balances are added; the fee must stay
    // below a tenth of a coin.
    EXPECT_GT(pwallet->GetBalance() + pwallet->GetUnconfirmedBalance(), nBalance - TVR / 10);
}

} // namespace
