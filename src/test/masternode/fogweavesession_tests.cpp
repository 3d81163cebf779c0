// A mixing session on this node as a masternode, in process: three users on
// socket pairs join, submit entries and sign the final transaction; the
// commit, the announcements, the refusals and the collateral charges. Coins
// are test keys' outputs in the builder's chain; the wallet is there for the
// commit and the charges. The generator is seeded, the clock mocked.

#include "fogweave.h"

#include "chainparams.h"
#include "interpreter.h"
#include "keystore.h"
#include "localmasternode.h"
#include "masternodelist.h"
#include "net.h"
#include "protocol.h"
#include "refusallog.h"
#include "sign.h"
#include "timedata.h"
#include "txadmission.h"
#include "txlockstate.h"
#include "txmempool.h"
#include "util.h"
#include "utiltime.h"

#include "test/lib/net/testpeer.h"
#include "test/node/node_fixture.h"
#include "test/wallet/spend_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

class AnswerConnector : public CMasternodeConnector
{
public:
    bool Probe(const CAddress&) override { return true; }
};

const CAmount TVR = COIN;
const char* const MN_ADDR = "203.0.113.4:34232";

// An enabled record (collateral test skipped, reachable) with key as its
// masternode key.
CMasternode EnabledRecord(const CTxIn& vin, const CKey& key, const std::string& strAddr)
{
    CMasternode mn(CService(strAddr), vin, TestKey(0).GetPubKey(), std::vector<unsigned char>(), GetAdjustedTime(),
                   key.GetPubKey(), MIN_MASTERNODE_PROTOCOL_VERSION, CScript(), 0);
    mn.fSkipCollateralCheck = true;
    mn.fReachable = true;
    mn.UpdateLastSeen();
    return mn;
}

CFogweaveQueue SignedQueue(const CTxIn& vin, const CKey& key, int64_t nTime, int nDenom, bool fReady)
{
    CFogweaveQueue q;
    q.vin = vin;
    q.nTime = nTime;
    q.nDenom = nDenom;
    q.fReady = fReady;
    std::string strError;
    EXPECT_TRUE(fogWeaveSigner.SignMessage(q.SignedText(), strError, q.vchSig, key));
    return q;
}

std::vector<unsigned char> PubBytes(const CPubKey& pubkey)
{
    return std::vector<unsigned char>(pubkey.begin(), pubkey.end());
}

// Whether the peer's next "inv" offers the item.
bool Offered(TestPeer& peer, const CInv& inv)
{
    CNode* pnode = peer.get();
    LOCK(pnode->cs_invOutbox);
    return std::find(pnode->vInvOutbox.begin(), pnode->vInvOutbox.end(), inv) != pnode->vInvOutbox.end();
}

size_t Count(const std::string& strText, const std::string& strNeedle)
{
    size_t n = 0;
    for (size_t pos = strText.find(strNeedle); pos != std::string::npos; pos = strText.find(strNeedle, pos + 1))
        n++;
    return n;
}

class MixingSession : public SpendTest
{
protected:
    ScopedNodeSignals signals;
    CMasternodeMan man;
    AnswerConnector connector;
    CActiveMasternode local{man, connector};
    std::unique_ptr<CFogweavePool> pool;
    TestPeer user0{"203.0.113.21:4000"};
    TestPeer user1{"203.0.113.22:4000"};
    TestPeer user2{"203.0.113.23:4000"};
    TestPeer stranger{"198.51.100.30:4000"};
    const CTxIn vinMN{uint256(0x77), 1};
    CBasicKeyStore keys;
    CWallet* pwalletSaved = nullptr;
    std::vector<CAmount> d;
    // The session's denominations: d[1] and d[2].
    const int nDenom = 2 | 4;

    struct User {
        TestPeer* peer;
        int nKey;
        TestCoin collateralCoin;
        CTransaction collateral;
        std::vector<CTxIn> vin;
        std::vector<CTxOut> vout;
        CAmount nAmount = 0;
    };
    std::vector<User> vUsers;

    void SetUp() override
    {
        SpendTest::SetUp();
        d = Denominations();
        pwalletSaved = pwalletMain;
        pwalletMain = pwallet.get();
        fMasterNode = true;
        SetFogweaveSeedForTests(12345u);
        pool.reset(new CFogweavePool(man, local));
        for (int k = 0; k < TEST_KEY_COUNT; k++)
            keys.AddKey(TestKey(k));
        local.SetMasternodeKey(TestKey(3));
        ASSERT_TRUE(man.Add(EnabledRecord(vinMN, TestKey(3), MN_ADDR)));
        ASSERT_TRUE(local.EnableHotColdMasterNode(vinMN, CService(MN_ADDR)));
        for (TestPeer* peer : Peers()) {
            peer->List();
            peer->CompleteHandshake();
        }
        // Three users: a collateral (fee exactly 1000 coins) and two
        // denominated coins each, all in one block.
        std::vector<CTransaction> vtx;
        TestPeer* peers[3] = {&user0, &user1, &user2};
        for (int u = 0; u < 3; u++) {
            User user;
            user.peer = peers[u];
            user.nKey = u;
            const CTransaction fundCollateral =
                FundingTx({CTxOut(2000 * TVR, TestKeyScript(u))}, chain.Tip()->nTime, 100 + u);
            const CTransaction fundDenoms =
                FundingTx({CTxOut(d[1], TestKeyScript(u)), CTxOut(d[2], TestKeyScript(u))}, chain.Tip()->nTime, 200 + u);
            vtx.push_back(fundCollateral);
            vtx.push_back(fundDenoms);
            user.collateralCoin = TestCoin{fundCollateral, 0};
            user.collateral = SignedSpend({user.collateralCoin}, {CTxOut(1000 * TVR, TestKeyScript(u))},
                                          chain.Tip()->nTime + 1);
            for (unsigned int n = 0; n < 2; n++) {
                user.vin.push_back(CTxIn(fundDenoms.GetHash(), n));
                user.vout.push_back(CTxOut(fundDenoms.vout[n].nValue, TestKeyScript((u + 1) % 3)));
                user.nAmount += fundDenoms.vout[n].nValue;
            }
            vUsers.push_back(user);
        }
        chain.AddBlock(vtx);
        chain.AddBlocks(1);
        SetMockTime(chain.Tip()->nTime + 10);
        ReceivedAll();
    }
    void TearDown() override
    {
        SetFogweaveSeedForTests(std::nullopt);
        pwalletMain = pwalletSaved;
        pool.reset();
        SetMockTime(0);
        SpendTest::TearDown();
    }

    std::vector<TestPeer*> Peers() { return {&user0, &user1, &user2, &stranger}; }
    void ReceivedAll()
    {
        for (TestPeer* peer : Peers())
            peer->Received();
    }

    void Deliver(TestPeer& peer, const std::string& strCommand, const std::string& strPayload)
    {
        CDataStream ss(strPayload.data(), strPayload.data() + strPayload.size(), SER_NETWORK, PROTOCOL_VERSION);
        pool->ProcessMessage(peer.get(), strCommand, ss);
    }

    // The "fwsu" replies a peer got: (accepted, text).
    std::vector<std::pair<int, std::string> > Replies(TestPeer& peer)
    {
        std::vector<std::pair<int, std::string> > v;
        for (const TestMessage& msg : peer.Received()) {
            if (msg.command != "fwsu")
                continue;
            CDataStream ss(msg.payload.data(), msg.payload.data() + msg.payload.size(), SER_NETWORK,
                           PROTOCOL_VERSION);
            int32_t nSession, nState, nEntries, nAccepted;
            std::string strText;
            ss >> nSession >> nState >> nEntries >> nAccepted >> strText;
            if (nAccepted != -1)
                v.push_back(std::make_pair((int)nAccepted, strText));
        }
        return v;
    }

    void Join(const User& user) { Deliver(*user.peer, "fwa", MessagePayload((int32_t)nDenom, user.collateral)); }
    void Submit(const User& user)
    {
        Deliver(*user.peer, "fwi", MessagePayload(user.vin, (int64_t)user.nAmount, user.collateral, user.vout));
    }

    int State()
    {
        LOCK(pool->cs_pool);
        return pool->nState;
    }
    int SessionUsers()
    {
        LOCK(pool->cs_pool);
        return pool->sessionUsers;
    }
    CTransaction Final()
    {
        LOCK(pool->cs_pool);
        return pool->finalTransaction;
    }

    // The whole session up to signing: three joins, the full queue, three
    // entries. The final transaction as the users got it.
    CTransaction UpToSigning()
    {
        for (const User& user : vUsers) {
            Join(user);
            EXPECT_EQ(Replies(*user.peer), (std::vector<std::pair<int, std::string> >{{1, ""}}));
        }
        pool->CheckForCompleteQueue();
        EXPECT_EQ(State(), 3);
        ReceivedAll();
        for (const User& user : vUsers)
            Submit(user);
        EXPECT_EQ(State(), 5);
        CTransaction txFinal;
        for (const TestMessage& msg : user0.Received()) {
            if (msg.command != "fwf")
                continue;
            CDataStream ss(msg.payload.data(), msg.payload.data() + msg.payload.size(), SER_NETWORK,
                           PROTOCOL_VERSION);
            int32_t nSession;
            ss >> nSession >> txFinal;
        }
        return txFinal;
    }

    // The user's inputs of txFinal, signed as a client signs them.
    std::vector<CTxIn> SignOwn(const User& user, CTransaction txFinal)
    {
        std::vector<CTxIn> vSigned;
        for (unsigned int i = 0; i < txFinal.vin.size(); i++) {
            for (const CTxIn& mine : user.vin) {
                if (txFinal.vin[i].prevout != mine.prevout)
                    continue;
                EXPECT_TRUE(SignSignature(keys, TestKeyScript(user.nKey), txFinal, i,
                                          int(SIGHASH_ALL | SIGHASH_ANYONECANPAY)));
                vSigned.push_back(txFinal.vin[i]);
            }
        }
        return vSigned;
    }
};

TEST_F(MixingSession, ThreeUsersMixAndTheMasternodeCommitsAndAnnounces)
{
    EXPECT_EQ(State(), 1);
    const CTransaction txFinal = UpToSigning();

    // The final transaction holds every input and output, in the shuffled
    // order the seed gives.
    ASSERT_EQ(txFinal.vin.size(), 6u);
    ASSERT_EQ(txFinal.vout.size(), 6u);
    std::set<COutPoint> inputs;
    for (const CTxIn& in : txFinal.vin)
        inputs.insert(in.prevout);
    for (const User& user : vUsers)
        for (const CTxIn& in : user.vin)
            EXPECT_TRUE(inputs.count(in.prevout));
    EXPECT_EQ(txFinal.GetHash(), Final().GetHash());

    // A signature from a peer without an entry, and one that does not verify,
    // leave the final transaction as it was.
    const std::vector<CTxIn> signed0 = SignOwn(vUsers[0], txFinal);
    Deliver(stranger, "fws", MessagePayload(signed0));
    std::vector<CTxIn> garbage = SignOwn(vUsers[1], txFinal);
    for (CTxIn& in : garbage)
        in.scriptSig = CScript() << std::vector<unsigned char>(71, 0x30) << PubBytes(TestKey(1).GetPubKey());
    Deliver(user1, "fws", MessagePayload(garbage));
    // Another user's signatures sent by user 2 are not taken either.
    Deliver(user2, "fws", MessagePayload(signed0));
    EXPECT_EQ(Final().GetHash(), txFinal.GetHash());
    EXPECT_EQ(State(), 5);
    {
        LOCK(pool->cs_pool);
        for (const CFogweaveEntry& entry : pool->vecEntries)
            for (const CTxFWIn& in : entry.vecInputs)
                EXPECT_FALSE(in.fHasSig);
    }

    ReceivedAll();
    for (const User& user : vUsers)
        Deliver(*user.peer, "fws", MessagePayload(SignOwn(user, txFinal)));
    EXPECT_EQ(State(), 1);

    // Committed: in the memory pool, signed for the "fwtx" announcement,
    // offered as inventory 9, reported as a success.
    CTransaction txMixed = txFinal;
    for (const User& user : vUsers) {
        const std::vector<CTxIn> vSigned = SignOwn(user, txFinal);
        for (CTxIn& in : txMixed.vin)
            for (const CTxIn& s : vSigned)
                if (in.prevout == s.prevout)
                    in.scriptSig = s.scriptSig;
    }
    const uint256 hash = txMixed.GetHash();
    EXPECT_TRUE(mempool.contains(hash));
    CFogweaveBroadcastTx broadcast;
    {
        LOCK(cs_txlocks);
        ASSERT_TRUE(mapFogweaveBroadcastTxes.count(hash));
        broadcast = mapFogweaveBroadcastTxes[hash];
    }
    EXPECT_EQ(broadcast.vin, vinMN);
    std::string strError;
    EXPECT_TRUE(fogWeaveSigner.VerifyMessage(TestKey(3).GetPubKey(), broadcast.vchSig,
                                             hash.ToString() + strprintf("%d", (int)broadcast.nSigTime), strError));
    for (TestPeer* peer : Peers())
        EXPECT_TRUE(Offered(*peer, CInv(INV_MIXING_TX, hash)));
    bool fCompleted = false;
    for (const TestMessage& msg : user0.Received()) {
        if (msg.command != "fwc")
            continue;
        CDataStream ss(msg.payload.data(), msg.payload.data() + msg.payload.size(), SER_NETWORK, PROTOCOL_VERSION);
        int32_t nSession;
        bool fError;
        std::string strText;
        ss >> nSession >> fError >> strText;
        EXPECT_FALSE(fError);
        EXPECT_EQ(strText, "Transaction created successfully.");
        fCompleted = true;
    }
    EXPECT_TRUE(fCompleted);
    mempool.clear();
    LOCK(cs_txlocks);
    mapFogweaveBroadcastTxes.erase(hash);
}

TEST_F(MixingSession, AFinalTransactionThePoolRefusesEndsTheSessionWithAnError)
{
    const CTransaction txFinal = UpToSigning();
    // User 2 spends one of its coins elsewhere before the commit.
    CTransaction txElsewhere;
    txElsewhere.vin.push_back(vUsers[2].vin[0]);
    txElsewhere.vout.push_back(CTxOut(d[1] - TVR / 10, TestKeyScript(2)));
    ASSERT_TRUE(SignSignature(keys, TestKeyScript(2), txElsewhere, 0, SIGHASH_ALL));
    {
        LOCK(cs_main);
        ASSERT_TRUE(AcceptToMemoryPool(mempool, txElsewhere, false, nullptr));
    }
    ReceivedAll();
    int nSession;
    {
        LOCK(pool->cs_pool);
        nSession = pool->sessionID;
    }
    for (const User& user : vUsers)
        Deliver(*user.peer, "fws", MessagePayload(SignOwn(user, txFinal)));
    // Reset, then back to accepting entries, with the error reported.
    EXPECT_EQ(State(), 3);
    bool fReported = false;
    for (const TestMessage& msg : user1.Received()) {
        if (msg.command != "fwc")
            continue;
        CDataStream ss(msg.payload.data(), msg.payload.data() + msg.payload.size(), SER_NETWORK, PROTOCOL_VERSION);
        int32_t nMsgSession;
        bool fError;
        std::string strText;
        ss >> nMsgSession >> fError >> strText;
        EXPECT_EQ(nMsgSession, nSession);
        EXPECT_TRUE(fError);
        EXPECT_EQ(strText, "Transaction not valid, please try again");
        fReported = true;
    }
    EXPECT_TRUE(fReported);
    mempool.clear();
}

TEST_F(MixingSession, WithoutItsKeyTheMasternodeCommitsButAnnouncesNothing)
{
    CActiveMasternode keyless{man, connector};
    ASSERT_TRUE(keyless.EnableHotColdMasterNode(vinMN, CService(MN_ADDR)));
    pool.reset(new CFogweavePool(man, keyless));
    const CTransaction txFinal = UpToSigning();
    ReceivedAll();
    size_t nBroadcasts;
    {
        LOCK(cs_txlocks);
        nBroadcasts = mapFogweaveBroadcastTxes.size();
    }
    DebugLogMark mark;
    for (const User& user : vUsers)
        Deliver(*user.peer, "fws", MessagePayload(SignOwn(user, txFinal)));
    // Committed to the pool, but unsigned: no announcement, no report, and
    // the session stays in transmission.
    EXPECT_EQ(State(), 6);
    EXPECT_NE(mark.Since().find("CFogweavePool::Check() - ERROR: Invalid Masternodeprivkey"), std::string::npos);
    EXPECT_EQ(mempool.size(), 1u);
    {
        LOCK(cs_txlocks);
        EXPECT_EQ(mapFogweaveBroadcastTxes.size(), nBroadcasts);
    }
    const std::vector<std::string> vSent = user0.ReceivedCommands();
    EXPECT_EQ(std::count(vSent.begin(), vSent.end(), "fwc"), 0);
    mempool.clear();
}

TEST_F(MixingSession, JoinsOpenFillAndRefuseSessions)
{
    // A new session: an id in range and a signed open announcement.
    std::string strError = "untouched";
    {
        LOCK(cs_main);
        LOCK(pool->cs_pool);
        EXPECT_FALSE(pool->IsCompatibleWithSession(0, vUsers[0].collateral, strError));
        EXPECT_EQ(strError, "untouched");
    }
    Join(vUsers[0]);
    {
        LOCK(pool->cs_pool);
        EXPECT_GE(pool->sessionID, 1);
        EXPECT_LE(pool->sessionID, 999999);
        EXPECT_EQ(pool->sessionDenom, nDenom);
        EXPECT_EQ(pool->nState, 2);
    }
    bool fAnnounced = false;
    for (const TestMessage& msg : user1.Received()) {
        if (msg.command != "fwq")
            continue;
        const CFogweaveQueue q = ReadPayload<CFogweaveQueue>(msg.payload);
        EXPECT_EQ(q.vin, vinMN);
        EXPECT_FALSE(q.fReady);
        EXPECT_EQ(q.nDenom, nDenom);
        EXPECT_TRUE(q.CheckSignature(man));
        fAnnounced = true;
    }
    EXPECT_TRUE(fAnnounced);
    EXPECT_EQ(Replies(*vUsers[0].peer), (std::vector<std::pair<int, std::string> >{{1, ""}}));

    // The coin of an admitted collateral holds no second place: not as the
    // same transaction, nor as another one spending it, from any peer.
    const CTransaction respent =
        SignedSpend({vUsers[0].collateralCoin}, {CTxOut(999 * TVR, TestKeyScript(1))}, chain.Tip()->nTime + 2);
    ASSERT_NE(respent.GetHash(), vUsers[0].collateral.GetHash());
    for (TestPeer* peer : {&user0, &user1, &stranger}) {
        for (const CTransaction& tx : {vUsers[0].collateral, respent}) {
            Deliver(*peer, "fwa", MessagePayload((int32_t)nDenom, tx));
            EXPECT_EQ(Replies(*peer), (std::vector<std::pair<int, std::string> >{{0, "Already have that input."}}))
                << tx.GetHash().ToString();
        }
    }
    EXPECT_EQ(SessionUsers(), 1);

    // Other denominations, then a compatible one, a full session, a fourth.
    Deliver(user1, "fwa", MessagePayload((int32_t)8, vUsers[1].collateral));
    EXPECT_EQ(Replies(user1),
              (std::vector<std::pair<int, std::string> >{{0, "No matching denominations found for mixing."}}));
    Join(vUsers[1]);
    Join(vUsers[2]);
    EXPECT_EQ(SessionUsers(), 3);
    Deliver(stranger, "fwa", MessagePayload((int32_t)nDenom, vUsers[0].collateral));
    EXPECT_EQ(Replies(stranger), (std::vector<std::pair<int, std::string> >{{0, "Masternode queue is full."}}));

    // Outside states 2 and 3 the mode is wrong, unless the session is full.
    struct Case {
        int nState;
        int nUsers;
        const char* text;
    };
    const Case cases[] = {
        {4, 2, "Incompatible mode."},
        {6, 1, "Incompatible mode."},
        {5, 3, "Masternode queue is full."},
        {3, 3, "Masternode queue is full."},
    };
    for (const Case& c : cases) {
        LOCK(cs_main);
        LOCK(pool->cs_pool);
        pool->nState = c.nState;
        pool->sessionUsers = c.nUsers;
        strError.clear();
        EXPECT_FALSE(pool->IsCompatibleWithSession(nDenom, vUsers[0].collateral, strError)) << c.nState;
        EXPECT_EQ(strError, c.text) << c.nState << " " << c.nUsers;
    }
}

TEST_F(MixingSession, CollateralTest)
{
    const CTransaction good = vUsers[0].collateral;
    const CTransaction fundTx = FundingTx({CTxOut(2000 * TVR, TestKeyScript(0))}, chain.Tip()->nTime, 300);
    chain.AddBlock({fundTx});
    const TestCoin coin{fundTx, 0};
    struct Case {
        const char* name;
        std::function<CTransaction()> make;
        bool fValid;
    };
    const Case cases[] = {
        {"fee exactly 100,000,000,000", [&] { return good; }, true},
        {"fee 99,999,999,999",
         [&] { return SignedSpend({coin}, {CTxOut(1000 * TVR + 1, TestKeyScript(0))}); }, false},
        {"no outputs", [&] { return SignedSpend({coin}, {}); }, false},
        {"lock time",
         [&] {
             CTransaction tx = good;
             tx.nLockTime = 1;
             return tx;
         },
         false},
        {"not key-hash",
         [&] { return SignedSpend({coin}, {CTxOut(1000 * TVR, CScript() << PubBytes(TestKey(0).GetPubKey()) << OP_CHECKSIG)}); },
         false},
        {"unknown input",
         [&] {
             CTransaction tx = good;
             tx.vin[0].prevout.hash = uint256(0x1234);
             return tx;
         },
         false},
    };
    for (const Case& c : cases) {
        LOCK(cs_main);
        EXPECT_EQ(CFogweavePool::IsCollateralValid(c.make()), c.fValid) << c.name;
    }
}

TEST_F(MixingSession, EntryLimitsAtTheirEdges)
{
    // Inputs of exactly the pool maximum, and 1 % of fee.
    const CAmount nHalf = FOGWEAVE_POOL_MAX / 2;
    const CTransaction fundTx = FundingTx({CTxOut(nHalf, TestKeyScript(0)), CTxOut(FOGWEAVE_POOL_MAX - nHalf, TestKeyScript(0)),
                                           CTxOut(1, TestKeyScript(0)), CTxOut(100 * TVR, TestKeyScript(0))},
                                          chain.Tip()->nTime, 400);
    chain.AddBlock({fundTx});
    const std::vector<CTxIn> vinMax{CTxIn(fundTx.GetHash(), 0), CTxIn(fundTx.GetHash(), 1)};
    std::vector<CTxIn> vinOver = vinMax;
    vinOver.push_back(CTxIn(fundTx.GetHash(), 2));
    const std::vector<CTxIn> vinHundred{CTxIn(fundTx.GetHash(), 3)};
    const CScript p2pk = CScript() << PubBytes(TestKey(0).GetPubKey()) << OP_CHECKSIG;
    CScript notKeyHash25 = TestKeyScript(0);
    notKeyHash25[0] = OP_NOP; // still 25 bytes
    struct Case {
        const char* name;
        std::vector<CTxIn> vin;
        std::vector<CTxOut> vout;
        const char* reason; // "" passes
    };
    const Case cases[] = {
        {"inputs at the maximum", vinMax, {CTxOut(FOGWEAVE_POOL_MAX, TestKeyScript(1))}, ""},
        {"a granet more", vinOver, {CTxOut(FOGWEAVE_POOL_MAX, TestKeyScript(1))},
         "Value more than Fogweave pool maximum allows."},
        {"fee exactly 1 %", vinHundred, {CTxOut(99 * TVR, TestKeyScript(1))}, ""},
        {"fee a granet above", vinHundred, {CTxOut(99 * TVR - 1, TestKeyScript(1))}, "Transaction fees are too high."},
        {"25 bytes, not key-hash", vinHundred, {CTxOut(99 * TVR, notKeyHash25)}, "Invalid script detected."},
        {"other length", vinHundred, {CTxOut(99 * TVR, p2pk)}, "Non-standard public key detected."},
        {"unknown input", {CTxIn(uint256(0x4321), 0)}, {CTxOut(TVR, TestKeyScript(1))},
         "Missing input transaction information."},
    };
    for (const Case& c : cases) {
        LOCK(cs_main);
        std::vector<CTxIn> vin = c.vin;
        std::string strReason;
        EXPECT_EQ(CFogweavePool::CheckEntryLimits(vin, c.vout, strReason), c.reason[0] == '\0') << c.name;
        EXPECT_EQ(strReason, c.reason) << c.name;
    }
}

TEST_F(MixingSession, EntriesMustUseTheDenominationsOfTheOthers)
{
    const CScript script = TestKeyScript(1);
    LOCK(pool->cs_pool);
    EXPECT_TRUE(pool->IsCompatibleWithEntries({CTxOut(d[1], script)})) << "any denominations while none is in";
    CFogweaveEntry entry;
    entry.Add(vUsers[0].vin, vUsers[0].nAmount, vUsers[0].collateral, vUsers[0].vout);
    pool->vecEntries.push_back(entry);
    struct Case {
        const char* name;
        std::vector<CTxOut> vout;
        bool fCompatible;
    };
    const Case cases[] = {
        {"the same set", {CTxOut(d[2], script), CTxOut(d[1], script), CTxOut(d[2], script)}, true},
        {"a subset", {CTxOut(d[1], script)}, false},
        {"another set", {CTxOut(d[1], script), CTxOut(d[3], script)}, false},
        {"not a denomination", {CTxOut(d[1], script), CTxOut(d[2] + 1, script)}, false},
        {"no outputs", {}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pool->IsCompatibleWithEntries(c.vout), c.fCompatible) << c.name;
}

TEST_F(MixingSession, EntriesTakenOnlyFromJoinedUsers)
{
    for (const User& user : vUsers)
        Join(user);
    pool->CheckForCompleteQueue();
    ReceivedAll();
    // A peer that never joined: refused, and the session keeps its users.
    Deliver(stranger, "fwi",
            MessagePayload(vUsers[0].vin, (int64_t)vUsers[0].nAmount, vUsers[0].collateral, vUsers[0].vout));
    EXPECT_EQ(Replies(stranger),
              (std::vector<std::pair<int, std::string> >{{0, "Not compatible with existing transactions."}}));
    EXPECT_EQ(SessionUsers(), 3);

    // Refusals of joined users, each freeing the user's place once.
    CTransaction badCollateral = vUsers[1].collateral;
    badCollateral.nLockTime = 5;
    Submit(vUsers[0]);
    EXPECT_EQ(Replies(user0), (std::vector<std::pair<int, std::string> >{{1, ""}}));
    Deliver(user1, "fwi", MessagePayload(vUsers[0].vin, (int64_t)vUsers[0].nAmount, vUsers[1].collateral, vUsers[0].vout));
    EXPECT_EQ(Replies(user1), (std::vector<std::pair<int, std::string> >{{0, "Already have that input."}}));
    EXPECT_EQ(SessionUsers(), 2);
    Deliver(user1, "fwi", MessagePayload(vUsers[1].vin, (int64_t)vUsers[1].nAmount, badCollateral, vUsers[1].vout));
    EXPECT_EQ(Replies(user1), (std::vector<std::pair<int, std::string> >{{0, "Session not complete!"}}));
    EXPECT_EQ(SessionUsers(), 2) << "a refused user no longer holds a place";

    LOCK(cs_main);
    LOCK(pool->cs_pool);
    pool->sessionUsers = 3;
    pool->setSessionPeers.insert(user1->GetId());
    pool->setSessionPeers.insert(user2->GetId());
    struct Case {
        const char* name;
        std::vector<CTxIn> vin;
        int64_t nAmount;
        CTransaction collateral;
        const char* reason;
    };
    const Case cases[] = {
        {"null input", {CTxIn()}, vUsers[1].nAmount, vUsers[1].collateral, "Input is not valid."},
        {"negative amount", vUsers[1].vin, -1, vUsers[1].collateral, "Input is not valid."},
        {"collateral", vUsers[1].vin, vUsers[1].nAmount, badCollateral, "Collateral is not valid."},
    };
    for (const Case& c : cases) {
        std::string strReason;
        const int nUsers = pool->sessionUsers;
        EXPECT_FALSE(pool->AddEntry(c.vin, c.nAmount, c.collateral, vUsers[1].vout, strReason)) << c.name;
        EXPECT_EQ(strReason, c.reason) << c.name;
        EXPECT_EQ(pool->sessionUsers, nUsers - 1) << c.name;
    }
    std::string strReason;
    pool->vecEntries.resize(3);
    EXPECT_FALSE(pool->AddEntry(vUsers[2].vin, vUsers[2].nAmount, vUsers[2].collateral, vUsers[2].vout, strReason,
                                user2->GetId()));
    EXPECT_EQ(strReason, "Entries are full.");
}

TEST_F(MixingSession, FinalTransactionIsShuffledByTheSwapLoop)
{
    const CTransaction txFinal = UpToSigning();
    // The same draws, replayed: the session id first, then the inputs'
    // swaps, then the outputs'.
    srand(12345u);
    rand();
    std::vector<CTxIn> vin;
    std::vector<CTxOut> vout;
    {
        LOCK(pool->cs_pool);
        for (const CFogweaveEntry& entry : pool->vecEntries) {
            vin.insert(vin.end(), entry.vecInputs.begin(), entry.vecInputs.end());
            vout.insert(vout.end(), entry.vecOutputs.begin(), entry.vecOutputs.end());
        }
    }
    for (size_t k = 0; k + 1 < vin.size(); k++)
        std::swap(vin[k], vin[k + rand() % (vin.size() - k)]);
    for (size_t k = 0; k + 1 < vout.size(); k++)
        std::swap(vout[k], vout[k + rand() % (vout.size() - k)]);
    ASSERT_EQ(txFinal.vin.size(), vin.size());
    for (size_t i = 0; i < vin.size(); i++)
        EXPECT_EQ(txFinal.vin[i].prevout, vin[i].prevout) << i;
    EXPECT_EQ(txFinal.vout, vout);

    // Two elements: each order about half the time.
    int nSwapped = 0;
    for (unsigned int seed = 1; seed <= 400; seed++) {
        srand(seed);
        std::vector<int> v{0, 1};
        FogweaveShuffle(v);
        nSwapped += v[0];
    }
    EXPECT_GT(nSwapped, 140);
    EXPECT_LT(nSwapped, 260);
}

TEST_F(MixingSession, ChargesAtTheirRatesAndRelaysOnlyWhatThePoolTook)
{
    UpToSigning();
    LOCK2(cs_main, pwallet->cs_wallet);
    LOCK(pool->cs_pool);
    // Users 0 and 1 signed, user 2 did not.
    for (size_t e = 0; e < 2; e++)
        for (CTxFWIn& in : pool->vecEntries[e].vecInputs)
            in.fHasSig = true;
    CFogweaveEntry* pidle = nullptr;
    for (CFogweaveEntry& entry : pool->vecEntries)
        if (!entry.vecInputs[0].fHasSig)
            pidle = &entry;
    ASSERT_NE(pidle, nullptr);
    pidle->vecInputs[1].fHasSig = true; // one offence

    ReceivedAll();
    const uint256 hashCharged = pidle->txCollateral.GetHash();
    DebugLogMark mark;
    const int nRuns = 2000;
    for (int i = 1; i <= nRuns; i++) {
        srand(i);
        pool->ChargeFees();
    }
    // Acts with 34 in 100, then charges unless its third draw is 0.
    const size_t nCharged = Count(mark.Since(), "charging fees.\n");
    EXPECT_GT(nCharged, (size_t)(nRuns * 30 / 100));
    EXPECT_LT(nCharged, (size_t)(nRuns * 38 / 100));
    EXPECT_TRUE(mempool.contains(hashCharged));
    for (TestPeer* peer : Peers())
        EXPECT_TRUE(Offered(*peer, CInv(INV_TX, hashCharged)));

    // A collateral the pool refuses (it double-spends the charged one's coin)
    // is not relayed.
    CTransaction txRefused = pidle->txCollateral;
    txRefused.vout[0].nValue -= 1;
    ASSERT_TRUE(SignSignature(keys, TestKeyScript(2), txRefused, 0, SIGHASH_ALL));
    pidle->txCollateral = txRefused;
    DebugLogMark markRefused;
    for (int i = 1; i <= 20; i++) {
        srand(i);
        pool->ChargeFees();
    }
    EXPECT_GT(Count(markRefused.Since(), "CFogweavePool::ChargeFees() : Error: Transaction not valid"), 0u);
    EXPECT_FALSE(mempool.contains(txRefused.GetHash()));
    for (TestPeer* peer : Peers())
        EXPECT_FALSE(Offered(*peer, CInv(INV_TX, txRefused.GetHash())));

    // With every user short of signatures, no one is charged.
    for (CFogweaveEntry& entry : pool->vecEntries)
        entry.vecInputs[0].fHasSig = false;
    DebugLogMark markNone;
    for (int i = 1; i <= 200; i++) {
        srand(i);
        pool->ChargeFees();
    }
    EXPECT_EQ(Count(markNone.Since(), "charging fees.\n"), 0u);

    // After a success each collateral is charged with 11 in 100.
    DebugLogMark markRandom;
    for (int i = 1; i <= 1000; i++) {
        srand(i);
        pool->ChargeRandomFees();
    }
    const size_t nRandom = Count(markRandom.Since(), "charging random fees.");
    EXPECT_GT(nRandom, 3000u * 8 / 100);
    EXPECT_LT(nRandom, 3000u * 14 / 100);
    mempool.clear();
}

TEST_F(MixingSession, QueueAnnouncements)
{
    fMasterNode = false;
    const CTxIn vinOther(uint256(0x88), 0);
    ASSERT_TRUE(man.Add(EnabledRecord(vinOther, TestKey(2), "203.0.113.50:34232")));
    auto stored = [&] {
        LOCK(pool->cs_pool);
        return pool->vecFogweaveQueue.size();
    };
    const int64_t nNow = GetTime();
    struct Case {
        const char* name;
        CFogweaveQueue q;
        bool fTaken;
    };
    const Case cases[] = {
        {"31 s old", SignedQueue(vinOther, TestKey(2), nNow - 31, nDenom, false), false},
        {"signed by another key", SignedQueue(vinOther, TestKey(1), nNow, nDenom, false), false},
        {"unknown masternode", SignedQueue(CTxIn(uint256(0x99), 0), TestKey(2), nNow, nDenom, false), false},
        {"30 s old", SignedQueue(vinOther, TestKey(2), nNow - 30, nDenom, false), true},
        {"a stored input, newer", SignedQueue(vinOther, TestKey(2), nNow, nDenom, false), false},
    };
    size_t nStored = 0;
    for (const Case& c : cases) {
        ReceivedAll();
        Deliver(user0, "fwq", MessagePayload(c.q));
        nStored += c.fTaken ? 1 : 0;
        EXPECT_EQ(stored(), nStored) << c.name;
        const std::vector<std::string> vSent = user1.ReceivedCommands();
        EXPECT_EQ(std::count(vSent.begin(), vSent.end(), "fwq"), c.fTaken ? 1 : 0) << c.name;
    }
    EXPECT_EQ(man.FwqCount(), 1);

    // Pacing: two listed masternodes never wait; with five, one that
    // announced must wait for another's announcement.
    auto forget = [&] {
        LOCK(pool->cs_pool);
        pool->vecFogweaveQueue.clear();
    };
    forget();
    Deliver(user0, "fwq", MessagePayload(SignedQueue(vinOther, TestKey(2), nNow, nDenom, false)));
    EXPECT_EQ(stored(), 1u) << "fewer than five masternodes";
    for (uint32_t n = 0; n < 3; n++)
        ASSERT_TRUE(man.Add(EnabledRecord(CTxIn(uint256(0xA0 + n), 0), TestKey(1), "203.0.113.6" + std::to_string(n) + ":34232")));
    ASSERT_EQ(man.CountMasternodesAboveProtocol(MIN_MASTERNODE_PROTOCOL_VERSION), 5);
    forget();
    DebugLogMark mark;
    Deliver(user0, "fwq", MessagePayload(SignedQueue(vinOther, TestKey(2), nNow, nDenom, false)));
    EXPECT_EQ(stored(), 0u) << "held back";
    Deliver(user0, "fwq", MessagePayload(SignedQueue(CTxIn(uint256(0xA0), 0), TestKey(1), nNow, nDenom, false)));
    EXPECT_EQ(stored(), 1u);
    Deliver(user0, "fwq", MessagePayload(SignedQueue(vinOther, TestKey(2), nNow, nDenom, false)));
    EXPECT_EQ(stored(), 2u) << "after another masternode's announcement";

    // A ready announcement from a masternode this client did not join.
    {
        LOCK(pool->cs_pool);
        pool->joinedMasternode = CJoinedMasternode{CService(MN_ADDR), vinMN};
        pool->nState = 2;
    }
    DebugLogMark markReady;
    Deliver(user0, "fwq", MessagePayload(SignedQueue(vinOther, TestKey(2), nNow, nDenom, true)));
    EXPECT_NE(markReady.Since().find("fwq - message doesn't match current Masternode - 203.0.113.4:34232 != "
                                     "203.0.113.50:34232\n"),
              std::string::npos);
    EXPECT_EQ(stored(), 2u);
}

TEST_F(MixingSession, RefusedQueueAnnouncementsAreLoggedAFewTimesAMinutePerPeer)
{
    fMasterNode = false;
    const CTxIn vinOther(uint256(0x88), 0);
    ASSERT_TRUE(man.Add(EnabledRecord(vinOther, TestKey(2), "203.0.113.50:34232")));
    {
        LOCK(pool->cs_pool);
        pool->joinedMasternode = CJoinedMasternode{CService(MN_ADDR), vinMN};
    }
    struct Case {
        const char* name;
        bool fReady;
        int nKey;
        std::string line;
    };
    const Case cases[] = {
        {"another key's signature", false, 1, "CFogweaveQueue::CheckSignature() - Got bad Masternode address signature"},
        {"ready, from a masternode not joined", true, 2, "fwq - message doesn't match current Masternode"},
    };
    for (const Case& c : cases) {
        DebugLogMark mark;
        for (int i = 0; i < 10; i++)
            Deliver(user0, "fwq", MessagePayload(SignedQueue(vinOther, TestKey(c.nKey), GetTime(), nDenom, c.fReady)));
        EXPECT_EQ(mark.CountSince(c.line), (size_t)REFUSAL_LINES_PER_SENDER) << c.name << "\n" << mark.Since();
        Deliver(user1, "fwq", MessagePayload(SignedQueue(vinOther, TestKey(c.nKey), GetTime(), nDenom, c.fReady)));
        EXPECT_EQ(mark.CountSince(c.line), (size_t)REFUSAL_LINES_PER_SENDER + 1) << c.name << ": another peer";
    }
}

TEST_F(MixingSession, ClientMessagesOnlyFromTheJoinedMasternode)
{
    fMasterNode = false;
    {
        LOCK(pool->cs_pool);
        pool->joinedMasternode = CJoinedMasternode{CService("203.0.113.21:9999"), vinMN}; // user0's address
        pool->sessionID = 77;
    }
    auto result = [&] {
        LOCK(pool->cs_pool);
        return pool->strResultMessage;
    };
    auto session = [&](int nSessionID) {
        LOCK(pool->cs_pool);
        pool->sessionID = nSessionID;
    };
    // A message id or the text itself; either ends the session. An id the
    // table lacks shows no text, and still ends it.
    struct Case {
        int32_t nID;
        std::string strShown;
    };
    const Case cases[] = {
        {20, "Transaction created successfully."},
        {21, "Your entries added successfully."},
        {19, ""},
        {-7, ""},
        {std::numeric_limits<int32_t>::max(), ""},
    };
    for (const Case& c : cases) {
        session(77);
        Deliver(user0, "fwc", MessagePayload((int32_t)77, false, c.nID));
        EXPECT_EQ(result(), c.strShown) << c.nID;
        LOCK(pool->cs_pool);
        EXPECT_EQ(pool->nState, POOL_STATUS_IDLE) << c.nID;
        EXPECT_EQ(pool->sessionID, 0) << c.nID;
    }
    session(77);
    Deliver(user0, "fwc", MessagePayload((int32_t)77, true, std::string("Transaction not valid, please try again")));
    EXPECT_EQ(result(), "Transaction not valid, please try again");
    session(77);
    Deliver(user1, "fwc", MessagePayload((int32_t)77, false, std::string("from elsewhere")));
    Deliver(user0, "fwc", MessagePayload((int32_t)78, false, std::string("another session")));
    EXPECT_EQ(result(), "Transaction not valid, please try again");
}

TEST_F(MixingSession, OldPeersAndForeignCommands)
{
    // A peer below the mixing protocol gets the version text for a join or
    // an entry and nothing for the rest; no message raises a score.
    user0->nPeerVersion = MIN_FOGWEAVE_PROTOCOL_VERSION - 1;
    Join(vUsers[0]);
    EXPECT_EQ(Replies(user0), (std::vector<std::pair<int, std::string> >{{0, "Incompatible version."}}));
    Submit(vUsers[0]);
    EXPECT_EQ(Replies(user0), (std::vector<std::pair<int, std::string> >{{0, "Incompatible version."}}));
    Deliver(user0, "fwq", MessagePayload(SignedQueue(vinMN, TestKey(3), GetTime(), nDenom, false)));
    Deliver(user0, "fws", MessagePayload(vUsers[0].vin));
    EXPECT_EQ(user0.ReceivedCommands(), std::vector<std::string>{});
    EXPECT_EQ(SessionUsers(), 0);
    CNodeStateStats stats;
    ASSERT_TRUE(GetNodeStateStats(user0->GetId(), stats));
    EXPECT_EQ(stats.nMisbehaviourScore, 0);

    // A command of another handler is left unread.
    const std::string strPayload = MessagePayload((int32_t)1, (int32_t)2);
    CDataStream ss(strPayload.data(), strPayload.data() + strPayload.size(), SER_NETWORK, PROTOCOL_VERSION);
    pool->ProcessMessage(user1.get(), "fwee", ss);
    EXPECT_EQ(ss.size(), strPayload.size());
}

// A masternode may send a result as an id of the message table rather than
// as its text. Each id the table knows reads as a text of its own, so a user
// never sees one outcome in the words of another; an id beyond it reads as
// no text at all, however large. What our masternode sends as text at each
// step of a session (the texts the tests above see) is a text of the table,
// so it reads the same whichever form arrives.
TEST(FogweaveMessages, IdsReadAsDistinctTextsOfTheTable)
{
    std::map<std::string, int> idByText;
    for (int id = -64; id < 64; id++) {
        const std::string strText = CFogweavePool::GetMessageByID(id);
        if (strText.empty())
            continue;
        EXPECT_GE(id, 0) << strText;
        const auto inserted = idByText.emplace(strText, id);
        EXPECT_TRUE(inserted.second) << id << " and " << inserted.first->second << " both read " << strText;
    }
    for (int id : {std::numeric_limits<int>::min(), -1, 64, 1 << 20, std::numeric_limits<int>::max()})
        EXPECT_EQ(CFogweavePool::GetMessageByID(id), "") << id;

    struct Step {
        const char* name;
        std::string text;
    };
    const Step steps[] = {
        {"a peer below the mixing protocol", "Incompatible version."},
        {"a queue of others", "Masternode queue is full."},
        {"an input already entered", "Already have that input."},
        {"an entry before the session is ready", "Session not complete!"},
        {"an entry with a null input", "Input is not valid."},
        {"a session that has all its entries", "Entries are full."},
        {"the session's transaction made", "Transaction created successfully."},
    };
    for (const Step& step : steps)
        EXPECT_TRUE(idByText.count(step.text)) << step.name << ": " << step.text;
}

} // namespace
