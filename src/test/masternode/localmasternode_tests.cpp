// This node as a masternode: the activation's steps and texts, pings,
// announcing and stopping masternodes of masternode.conf, and the hot node a
// cold wallet starts. The wallet holds test key 0; peers are socket pairs and
// the inbound test a fake connector.

#include "localmasternode.h"

#include "base58.h"
#include "destination.h"
#include "extensionhandlers.h"
#include "fogweave.h"
#include "main.h"
#include "masternodelist.h"
#include "timedata.h"
#include "util.h"
#include "utiltime.h"

#include "test/lib/net/testpeer.h"
#include "test/node/node_fixture.h"
#include "test/wallet/spend_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Stands in for the inbound test without opening a connection: Probe notes the address and returns
// fAnswer, so a test picks the outcome by setting the flag before it calls ManageStatus. vAsked is
// not cleared between calls, so a comparison with the whole list also proves how often the probe
// ran.
class AnswerConnector : public CMasternodeConnector
{
public:
    bool fAnswer = true;
    std::vector<CService> vAsked;
    bool Probe(const CAddress& addr) override
    {
        // A CAddress pushed into a vector of CService keeps its address and port alone, which is
        // what the tests compare.
        vAsked.push_back(addr);
        return fAnswer;
    }
};

// Runs one CActiveMasternode against its own list, a fake connector and one listening peer. Tests
// drive it by setting the clock with Tick, calling ManageStatus or a start or stop, and then
// reading the state, the list and the commands the peer got.
class LocalMasternode : public SpendTest
{
protected:
    ScopedNodeSignals signals;
    CMasternodeMan man;
    AnswerConnector connector;
    // Declared after man and connector because it is built from both; members are constructed in
    // the order of declaration and destroyed in reverse, so both outlive it.
    CActiveMasternode local{man, connector};
    TestPeer peer{"203.0.113.9:34232"};
    CWallet* pwalletSaved = nullptr;

    void SetUp() override
    {
        SpendTest::SetUp();
        pwalletSaved = pwalletMain;
        // The global borrows the fixture's wallet, and pwallet keeps the ownership. The earlier
        // pointer is kept in pwalletSaved and put back in TearDown.
        pwalletMain = pwallet.get();
        fMasterNode = true;
        strMasterNodeAddr = "203.0.113.4:34232";
        // Key 3 is this node's masternode key and key 0 the one that owns the collateral; the
        // tests expect them as pubkey2 and pubkey of a listed record.
        local.SetMasternodeKey(TestKey(3));
        man.SetConnector(&connector);
        // The peer is listed and its handshake completed before a test body runs, so it receives
        // whatever is relayed from the first step on.
        peer.List();
        peer.CompleteHandshake();
    }
    void TearDown() override
    {
        strMasterNodeAddr = "";
        // The global is restored before the base class tears down, so it no longer points at the
        // fixture's wallet by then.
        pwalletMain = pwalletSaved;
        SpendTest::TearDown();
    }

    // Reads the tip at the moment of the call, so it has to be called again after blocks are
    // added; otherwise the clock stays ten seconds past the old tip.
    void Tick() { SetMockTime(chain.Tip()->nTime + 10); }
    // Each call takes what has arrived since the last one: after the announcement has been read,
    // the next call returns the ping alone. A bare Sent() therefore serves to throw earlier
    // messages away.
    std::vector<std::string> Sent() { return peer.ReceivedCommands(); }
};

// Takes one masternode through its whole life in order: too recent, capable, lost from the list,
// announced again, stopped. Each step starts from the state the step before left, so they cannot
// be reordered.
TEST_F(LocalMasternode, ActivatesOnceTheCollateralHasSixConfirmationsThenPings)
{
    // Six confirmations: the input age (blocks above its block) is 5.
    const CWalletTx* pcollateral = Receive({MASTERNODE_COLLATERAL, 3 * COIN}, 6);
    // Output 0 is the collateral. The 3-coin output at index 1 remains spendable throughout, so
    // Available() can show that the collateral alone gets locked.
    const CTxIn vin(pcollateral->GetHash(), 0);
    Tick();
    local.ManageStatus();
    // GetState hands out a snapshot here, so it has to be fetched again after every ManageStatus
    // that should be judged.
    CActiveMasternode::State state = local.GetState();
    EXPECT_EQ(state.status, ACTIVE_STATUS_INPUT_TOO_RECENT);
    EXPECT_EQ(state.notCapableReason, "Input must have least 6 confirmations - 5 confirmations");
    // The address was probed once even though this attempt ended with a collateral that is too
    // recent.
    EXPECT_EQ(connector.vAsked, std::vector<CService>{CService("203.0.113.4:34232")});
    EXPECT_EQ(Sent(), std::vector<std::string>{});

    // One more block on top raises the input age from 5 to 6, which is enough.
    chain.AddBlocks(1);
    Tick();
    DebugLogMark log;
    local.ManageStatus();
    state = local.GetState();
    EXPECT_EQ(state.status, ACTIVE_STATUS_CAPABLE) << log.Since();
    EXPECT_EQ(state.notCapableReason, "");
    EXPECT_EQ(state.vin, vin);
    EXPECT_NE(log.Since().find("CActiveMasternode::ManageStatus() - Is capable master node!\n"), std::string::npos);
    EXPECT_EQ(Sent(), std::vector<std::string>{"fwee"}) << "announced; the first ping comes next";
    const std::optional<CMasternode> mn = man.Find(vin);
    ASSERT_TRUE(mn);
    EXPECT_EQ(mn->pubkey, TestKey(0).GetPubKey());
    EXPECT_EQ(mn->pubkey2, TestKey(3).GetPubKey());
    EXPECT_EQ(Values(Available()), std::vector<CAmount>{3 * COIN}) << "the collateral is locked";

    // The node is already capable, so this call pings and does not announce a second time.
    local.ManageStatus();
    EXPECT_EQ(Sent(), std::vector<std::string>{"fweep"});
    EXPECT_EQ(local.GetStatus(), ACTIVE_STATUS_CAPABLE);
    EXPECT_FALSE(local.EnableHotColdMasterNode(CTxIn(uint256(5), 1), CService("203.0.113.5:1")))
        << "an announcement of another collateral with this node's key";
    EXPECT_EQ(local.GetState().vin, vin);

    // The list lost it (a pause longer than its expiry): not capable, and the
    // next activation announces the collateral it locked again, which stays
    // locked.
    man.Remove(vin);
    // It takes two calls to recover: this one finds no record to ping for and drops the status,
    // and the next one goes through the activation again.
    local.ManageStatus();
    EXPECT_EQ(local.GetStatus(), ACTIVE_STATUS_NOT_CAPABLE);
    // A find result of 0 means that the reason starts with this text; whatever follows it is not
    // tested.
    EXPECT_EQ(local.GetState().notCapableReason.find("Fogweave Masternode List doesn't include our masternode"), 0u);
    EXPECT_EQ(Sent(), std::vector<std::string>{});
    local.ManageStatus();
    EXPECT_EQ(local.GetStatus(), ACTIVE_STATUS_CAPABLE) << local.GetState().notCapableReason;
    EXPECT_EQ(local.GetState().vin, vin);
    EXPECT_EQ(Sent(), std::vector<std::string>{"fwee"});
    ASSERT_TRUE(man.Find(vin));
    EXPECT_EQ(Values(Available()), std::vector<CAmount>{3 * COIN}) << "the collateral stays locked";
    local.ManageStatus();
    EXPECT_EQ(Sent(), std::vector<std::string>{"fweep"});

    // Once stopped here, the collateral is free again; so a start finds it in
    // the listing, not as the one locked here.
    std::string error;
    // Without an address and a key, the call stops this node itself and unlocks its collateral, so
    // both outputs are available afterwards.
    ASSERT_TRUE(local.StopMasterNode(error)) << error;
    EXPECT_EQ(Values(Available()).size(), 2u);
    {
        LOCK(pwallet->cs_wallet);
        // The same output is locked again, this time by hand. The stop has already ended the
        // node's own claim on it, so the activation must treat it like any other locked coin.
        pwallet->LockCoin(vin.prevout);
    }
    // A stopped node is not in a running status, so the reset applies and the following
    // ManageStatus starts from the activation.
    local.ResetStatusUnlessRunning();
    local.ManageStatus();
    EXPECT_EQ(local.GetState().notCapableReason, "Could not find suitable coins!")
        << "a collateral the user locked is not taken";
}

// Covers the failures of an activation one after the other, then a node that does not run as a
// masternode at all.
TEST_F(LocalMasternode, ActivationStepsThatFail)
{
    // One smallest unit above and one below the collateral: neither is taken, so the amount has to
    // match exactly. With 10 confirmations, age cannot be the reason for the refusal.
    Receive({MASTERNODE_COLLATERAL + 1, MASTERNODE_COLLATERAL - 1}, 10);
    Tick();
    struct Case {
        const char* name;
        std::string strAddr;
        bool fConnects;
        std::string reason;
    };
    const Case cases[] = {
        {"no connection", "203.0.113.4:34232", false, "Could not connect to 203.0.113.4:34232"},
        {"no 70,000-coin output", "203.0.113.4:34232", true, "Could not find suitable coins!"},
    };
    // Both rows use the same object, so the second also shows that a failed attempt is tried
    // again. The wallet has no fitting output in the first row either, yet the reason names the
    // connection: that step comes first.
    for (const Case& c : cases) {
        strMasterNodeAddr = c.strAddr;
        connector.fAnswer = c.fConnects;
        local.ManageStatus();
        EXPECT_EQ(local.GetStatus(), ACTIVE_STATUS_NOT_CAPABLE) << c.name;
        EXPECT_EQ(local.GetState().notCapableReason, c.reason) << c.name;
    }
    // With the flag off, the reason left by the last row stays, a remote start is refused and the
    // vin remains the empty default.
    fMasterNode = false;
    local.ManageStatus();
    EXPECT_EQ(local.GetState().notCapableReason, "Could not find suitable coins!") << "nothing without -masternode";
    EXPECT_FALSE(local.EnableHotColdMasterNode(CTxIn(uint256(5), 1), CService("203.0.113.5:1")));
    EXPECT_EQ(local.GetVin(), CTxIn());
}

// Registers a masternode at another address from text fields, as a configuration record gives
// them, and checks which field each refusal names.
TEST_F(LocalMasternode, RegisterFromAConfigRecordAndItsRefusals)
{
    // The collateral is output 1 this time, so index "0" in the table is a valid number that names
    // an output of 2 coins, which cannot serve.
    const CWalletTx* pcollateral = Receive({2 * COIN, MASTERNODE_COLLATERAL}, 6);
    Tick();
    const std::string strHash = pcollateral->GetHash().ToString();
    const std::string strKey = CtavrincoinSecret(TestKey(2)).ToString();
    const std::string strReward = CtavrincoinAddress(CTxDestination(TestKey(1).GetPubKey().GetID())).ToString();
    // The hash of a script instead of a key: it decodes as an address of this network but is
    // refused as a reward address.
    const std::string strScriptReward = CtavrincoinAddress(CTxDestination(CScriptID(TestKeyScript(1)))).ToString();
    std::string strOtherNetwork;
    {
        // The text of an address depends on the network selected while it is encoded, so this one
        // is made under the main network and read under the test's own parameters.
        ScopedNetwork main(CChainParams::MAIN);
        strOtherNetwork = CtavrincoinAddress(CTxDestination(TestKey(1).GetPubKey().GetID())).ToString();
    }
    // Selected again before Register reads an address; otherwise the "another network" row and the
    // good rows could not be told apart.
    SelectParamsForTesting(TestOnlyParams());

    struct Case {
        const char* name;
        std::string strIndex, strRewardAddress, strPercentage;
        bool fOk;
        std::string error;
    };
    const Case cases[] = {
        {"an index that is no number", "one", "", "", false, "Invalid collateral output index \"one\""},
        {"an index with a blank", " 1", "", "", false, "Invalid collateral output index \" 1\""},
        {"another output", "0", "", "", false, "could not allocate vin"},
        {"a script address", "1", strScriptReward, "10", false,
         "Invalid reward address \"" + strScriptReward + "\": not a key address of this network"},
        {"another network's address", "1", strOtherNetwork, "10", false,
         "Invalid reward address \"" + strOtherNetwork + "\": not a key address of this network"},
        {"a percentage of 101", "1", strReward, "101", false, "untouched"},
        {"a percentage that is no number", "1", strReward, "ten", false, "untouched"},
        {"a reward of 40%", "1", strReward, "40", true, ""},
    };
    // The row that succeeds comes last, so the record found after the loop and the single
    // announcement can come from it alone.
    for (const Case& c : cases) {
        // Preset so the two percentage rows can show that Register returns false there without
        // writing an error text; the other refusals replace it.
        std::string error = "untouched";
        EXPECT_EQ(local.Register("203.0.113.20:34232", strKey, strHash, c.strIndex, c.strRewardAddress,
                                 c.strPercentage, error),
                  c.fOk)
            << c.name;
        if (!c.fOk) {
            EXPECT_EQ(error, c.error) << c.name;
        }
    }
    const std::optional<CMasternode> mn = man.Find(CTxIn(pcollateral->GetHash(), 1));
    ASSERT_TRUE(mn);
    // The reward address was given as text for key 1 and is stored as the script that pays to that
    // key.
    EXPECT_EQ(mn->rewardAddress, TestKeyScript(1));
    EXPECT_EQ(mn->rewardPercentage, 40);
    EXPECT_EQ(mn->pubkey2, TestKey(2).GetPubKey());
    EXPECT_EQ(mn->addr, CService("203.0.113.20:34232"));
    // Eight calls and one message: the seven refusals sent nothing to the peer.
    EXPECT_EQ(Sent(), std::vector<std::string>{"fwee"});
    EXPECT_EQ(local.GetStatus(), ACTIVE_STATUS_INITIAL) << "a remote masternode is not this node";
}

// Stops a masternode that runs elsewhere, then hands the relayed ping to a second list to show
// that the stop takes effect there too.
TEST_F(LocalMasternode, ARemoteStopByAddressAndKeyRemovesThatRecordAlone)
{
    const CWalletTx* pcollateral = Receive({MASTERNODE_COLLATERAL}, 6);
    Tick();
    const CTxIn vin(pcollateral->GetHash(), 0);
    const std::string strKey = CtavrincoinSecret(TestKey(2)).ToString();
    std::string error;
    ASSERT_TRUE(local.Register("203.0.113.20:34232", strKey, pcollateral->GetHash().ToString(), "0", "", "", error))
        << error;
    {
        LOCK(pwallet->cs_wallet);
        // Locked by hand here, so that the output turning up in Available() after the stop proves
        // the stop unlocked it.
        pwallet->LockCoin(vin.prevout);
    }
    // Drops the announcement, so the messages read later hold the stop ping alone.
    Sent();

    // A peer that lists it too and last heard of it half an hour ago.
    CMasternodeMan manB;
    CMasternode listedB = *man.Find(vin);
    // This list skips the collateral test, which leaves the ping as the reason for the removal
    // checked at the end.
    listedB.fSkipCollateralCheck = true;
    // 2000 s is below the 3900 s at which a record expires, so age cannot remove this one either.
    listedB.UpdateLastSeen(GetAdjustedTime() - 2000);
    ASSERT_TRUE(manB.Add(listedB));

    error.clear();
    // Neither the address nor the key belongs to a listed record, so nothing is stopped.
    EXPECT_FALSE(local.StopMasterNode("203.0.113.21:34232", CtavrincoinSecret(TestKey(1)).ToString(), error));
    EXPECT_EQ(error.find("Fogweave Masternode List doesn't include our masternode"), 0u) << error;
    EXPECT_EQ(local.GetStatus(), ACTIVE_STATUS_INITIAL);

    ASSERT_TRUE(local.StopMasterNode("203.0.113.20:34232", strKey, error)) << error;
    EXPECT_FALSE(man.Find(vin)) << "removed here";
    EXPECT_EQ(local.GetStatus(), ACTIVE_STATUS_INITIAL) << "this node's own status stays";
    EXPECT_EQ(Values(Available()), std::vector<CAmount>{MASTERNODE_COLLATERAL}) << "the collateral is unlocked";
    const std::vector<TestMessage> vSent = peer.Received();
    ASSERT_EQ(vSent.size(), 1u);
    ASSERT_EQ(vSent[0].command, "fweep");

    // The relayed stop ping, delivered to the peer's list, removes it there.
    TestPeer toB("203.0.113.30:34232");
    toB.List();
    toB.CompleteHandshake();
    CExtensionHandlers handlers;
    // Points the message handling at manB instead of man. The handlers are cleared again below,
    // before manB and this local object go out of scope.
    handlers.pmasternodes = &manB;
    SetExtensionHandlers(handlers);
    DeliverMessage(toB.get(), "fweep", vSent[0].payload);
    ClearExtensionHandlers();
    // The ping alone is not relied on to shrink the list; the count is read after this clean-up
    // pass.
    manB.CheckAndRemove();
    EXPECT_EQ(manB.size(), 0);
}

// The wallet of this node holds no collateral, so it cannot activate by itself; the announcement
// from elsewhere is what gets it running.
TEST_F(LocalMasternode, AHotNodeStartedByItsColdWalletPings)
{
    Tick();
    local.ManageStatus();
    EXPECT_EQ(local.GetState().notCapableReason, "Could not find suitable coins!");
    const CTxIn vin(uint256(0x77), 1);
    // pubkey2 is key 3, the masternode key SetUp gave this node, while the collateral belongs to
    // key 0 as on the cold side.
    CMasternode mn(CService("203.0.113.4:34232"), vin, TestKey(0).GetPubKey(), std::vector<unsigned char>(),
                   GetAdjustedTime(), TestKey(3).GetPubKey(), MIN_MASTERNODE_PROTOCOL_VERSION, CScript(), 0);
    // The record has to be listed before the ping: a running node whose record is missing becomes
    // not capable.
    ASSERT_TRUE(man.Add(mn));
    ASSERT_TRUE(local.EnableHotColdMasterNode(vin, CService("203.0.113.4:34232")));
    EXPECT_EQ(local.GetStatus(), ACTIVE_STATUS_STARTED_REMOTELY);
    Sent();
    local.ManageStatus();
    EXPECT_EQ(local.GetStatus(), ACTIVE_STATUS_STARTED_REMOTELY);
    const std::vector<TestMessage> vSent = peer.Received();
    ASSERT_EQ(vSent.size(), 1u);
    EXPECT_EQ(vSent[0].command, "fweep");

    std::string error;
    ASSERT_TRUE(local.StopMasterNode(error)) << error;
    EXPECT_EQ(local.GetStatus(), ACTIVE_STATUS_STOPPED);
    EXPECT_FALSE(man.Find(vin));
    // The first stop left the status at stopped, which does not count as running, so a second one
    // is refused with its own text.
    EXPECT_FALSE(local.StopMasterNode(error));
    EXPECT_EQ(error, "masternode is not in a running status");
}

// A running node accepts a new announcement for the collateral it already runs for, and refuses
// one for another collateral even if it carries the node's key.
TEST_F(LocalMasternode, ARunningHotNodeKeepsItsCollateral)
{
    Tick();
    local.ManageStatus();
    ASSERT_EQ(local.GetState().notCapableReason, "Could not find suitable coins!");
    const CTxIn vinOwner(uint256(0x77), 1);
    const CTxIn vinStranger(uint256(0x78), 0);
    const CService service("203.0.113.4:34232");
    // Each row is an announcement of a collateral with this node's key, in
    // turn; the masternode is listed for the pings of the rows that run.
    struct Case {
        const char* name;
        CTxIn vin;
        CService service;
        bool fTaken;
        CTxIn vinAfter;
    };
    // The rows build on each other: the first makes the node run for vinOwner, the second must
    // change nothing, and the third moves the same collateral to a new address.
    const Case cases[] = {
        {"the first, not yet running", vinOwner, service, true, vinOwner},
        {"a stranger's, while running", vinStranger, CService("203.0.113.66:34232"), false, vinOwner},
        {"the owner's again, at another address", vinOwner, CService("203.0.113.5:34232"), true, vinOwner},
    };
    for (const Case& c : cases) {
        DebugLogMark log;
        EXPECT_EQ(local.EnableHotColdMasterNode(c.vin, c.service), c.fTaken) << c.name;
        const CActiveMasternode::State state = local.GetState();
        EXPECT_EQ(state.status, ACTIVE_STATUS_STARTED_REMOTELY) << c.name;
        EXPECT_EQ(state.vin, c.vinAfter) << c.name;
        // In the refused row the service is still the one of the first row, hence the fixed
        // address instead of c.service.
        EXPECT_EQ(state.service, c.fTaken ? c.service : CService("203.0.113.4:34232")) << c.name;
        if (!c.fTaken) {
            EXPECT_NE(log.Since().find("CActiveMasternode::EnableHotColdMasterNode() - Running for " +
                                       vinOwner.ToString() + "; " + vinStranger.ToString() +
                                       " announced with this node's key is not taken\n"),
                      std::string::npos)
                << c.name << log.Since();
        }
    }

    // It lapses (the list lost it): no longer running, it takes the next
    // announcement, whoever's.
    local.ManageStatus();
    ASSERT_EQ(local.GetStatus(), ACTIVE_STATUS_NOT_CAPABLE);
    EXPECT_TRUE(local.EnableHotColdMasterNode(vinStranger, service));
    // The collateral refused by the second row is taken now, so the refusal hangs on the running
    // status and not on which collateral came first.
    EXPECT_EQ(local.GetState().vin, vinStranger);
}

} // namespace
