// Instant locks: the vote's hash and text, the request's checks, lock
// heights, the "txlreq" and "txlvote" handling between peers on socket pairs,
// ranking, counting and completion, conflicts, the unseen-transaction limit
// and the cleaning. The masternodes are records in the node's list whose
// collateral test is skipped; their keys are the test's.

#include "instantlocks.h"

#include "extensionhandlers.h"
#include "fogweave.h"
#include "localmasternode.h"
#include "masternodelist.h"
#include "sporks.h"
#include "sporkstate.h"
#include "timedata.h"
#include "txadmission.h"
#include "txdb-leveldb.h"
#include "txmempool.h"
#include "util.h"
#include "utiltime.h"
#include "wallet.h"

#include "test/lib/chain/chainbuilder.h"
#include "test/lib/net/testpeer.h"
#include "test/lib/testutil.h"
#include "test/node/node_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

// The tests ask for voters ranked 15 and 16, so more than 16 masternodes must be listed. With 20,
// five are left outside the voting ranks at each height.
const int VOTER_COUNT = 20;

// The secret is the tag plus 1000, so tag 1 gives 1001 and each run signs with the same keys. The
// last argument of Set asks for a compressed public key.
CKey MasternodeKey(uint32_t nTag)
{
    const uint256 secret(nTag + 1000);
    CKey key;
    key.Set(secret.begin(), secret.end(), true);
    return key;
}

// Tag 1 gives the hash 0x7001. Each tag has a hash of its own, which lets mapVoterKeys find a key
// by the collateral's hash alone, without the index.
CTxIn Collateral(uint32_t nTag)
{
    return CTxIn(uint256(0x7000 + nTag), 0);
}

// The lock state is global and outlives a test. The containers refer to each other by hash (votes
// to records, held inputs to transactions), so they are emptied together under one lock; a new
// container of that kind belongs here too.
void ClearLockState()
{
    LOCK(cs_txlocks);
    mapLockedInputs.clear();
    mapTxLocks.clear();
    mapTxLockReq.clear();
    mapTxLockReqRejected.clear();
    mapTxLockVote.clear();
    mapTxLockVoteRejected.clear();
    mapUnknownVotes.clear();
    voteOpenedLocks.clear();
    waitingLockVotes.clear();
    nCompleteTXLocks = 0;
}

size_t LockedInputs()
{
    LOCK(cs_txlocks);
    return mapLockedInputs.size();
}

bool HasRecord(const uint256& hash)
{
    LOCK(cs_txlocks);
    return mapTxLocks.count(hash) != 0;
}

// -100 stands for "no record". It has to differ from -1, which CountSignatures gives for a record
// that votes opened and that has no height yet, and from 0, a record with a height and no counted
// vote.
int Signatures(const uint256& hash)
{
    LOCK(cs_txlocks);
    std::map<uint256, CTransactionLock>::const_iterator it = mapTxLocks.find(hash);
    return it == mapTxLocks.end() ? -100 : it->second.CountSignatures();
}

// The inventory the node queued for the peer, of one type.
std::vector<uint256> Queued(CNode* pnode, int nType)
{
    std::vector<uint256> vHashes;
    LOCK(pnode->cs_invOutbox);
    for (const CInv& inv : pnode->vInvOutbox) {
        if (inv.nInvType == nType)
            vHashes.push_back(inv.hashItem);
    }
    // The whole outbox is emptied, not only the entries of the asked type. Tests rely on this: a
    // call whose result is ignored is the reset before the step they watch.
    pnode->vInvOutbox.clear();
    return vHashes;
}

// Tells whether the peer is marked as having this item. The node marks the sender while handling a
// message, so a message dropped at the gate leaves no mark.
bool KnownTo(CNode* pnode, int nType, const uint256& hash)
{
    LOCK(pnode->cs_invOutbox);
    return pnode->setInvSeen.count(CInv(nType, hash)) != 0;
}

// A chain whose tip is a few seconds old, so the handler counts it as synced;
// a funding transaction old enough to lock; VOTER_COUNT listed masternodes.
class InstantLocks : public ChainBuilderTest<CChainParams::UNITTEST>
{
protected:
    // Declared before the peers, so it is constructed first and destroyed after them.
    ScopedNodeSignals signals;
    // The log test looks for this address in the refusal's line, so the two must be changed
    // together.
    TestPeer sender{"203.0.113.7:34232"};
    TestPeer other{"203.0.113.8:34232"};
    // Outputs 0 and 1 hold 20 coins each, output 2 holds 600. The large one is for the tests
    // around the value limit; a double spend is made by spending output 0 twice with different
    // values.
    CTransaction fund;
    // Voting keys by collateral hash, for signing as whichever masternode a rank query returns.
    std::map<uint256, CKey> mapVoterKeys;

    void SetUp() override { Build(0, 12); }
    // All of this is process-wide and would leak into the next test. pwalletMain matters most:
    // some tests point it at a wallet on their own stack, which no longer exists when the test
    // body has returned.
    void TearDown() override
    {
        ClearExtensionHandlers();
        ClearLockState();
        mnodemanMain.Clear();
        fLiteMode = false;
        fMasterNode = false;
        pwalletMain = nullptr;
        LOCK(cs_sporks);
        mapSporksActive.clear();
    }

    // nBefore empty blocks, the funding block, nAfter empty blocks.
    void Build(int nBefore, int nAfter)
    {
        chain.AddBlocks(nBefore);
        fund = Fund({20 * COIN, 20 * COIN, 600 * COIN});
        chain.AddBlocks(nAfter);
        // The clock is set before the masternodes are made below, because their records take their
        // times from it. Set later, the records would carry times unrelated to the chain's tip.
        Synced();
        ClearLockState();
        CExtensionHandlers handlers;
        handlers.pinstantLocks = &instantLocksMain;
        SetExtensionHandlers(handlers);
        // Both peers finish the handshake, so that the node can queue announcements for one of
        // them while the other sends.
        for (TestPeer* peer : {&sender, &other}) {
            peer->List();
            peer->CompleteHandshake();
        }
        for (uint32_t nTag = 1; nTag <= VOTER_COUNT; nTag++) {
            const CKey key = MasternodeKey(nTag);
            // The masternodes share one address and one collateral key and differ only in
            // collateral and voting key, which is what ranking and signature checks look at here.
            CMasternode mn(CService("203.0.113.20:31953"), Collateral(nTag), TestKey(0).GetPubKey(),
                           std::vector<unsigned char>(), GetAdjustedTime(), key.GetPubKey(),
                           MIN_MASTERNODE_PROTOCOL_VERSION, CScript(), 0);
            // The made-up collaterals exist in no block of the test chain, so a real lookup of
            // them would find nothing.
            mn.fSkipCollateralCheck = true;
            mn.UpdateLastSeen();
            ASSERT_TRUE(mnodemanMain.Add(mn));
            mapVoterKeys[mn.vin.prevout.hash] = key;
        }
    }

    // Puts the mocked clock ten seconds past the tip and checks that the node agrees it is synced.
    // The clock then stands still until a test moves it, which is why tests can compare expiry
    // times with GetTime() for equality.
    void Synced()
    {
        SetMockTime(chain.Tip()->nTime + 10);
        ASSERT_TRUE(fogWeavePoolMain.IsBlockchainSynced());
    }

    // The funding block lies 12 below the tip after SetUp. There the tip is 13, the funding block
    // 1, and the lock height 1 plus the offset. The 12 is fixed, so the result is wrong once a
    // test adds blocks of its own.
    int64_t LockHeight() const { return chain.Tip()->nHeight - 12 + INSTANT_LOCK_HEIGHT_OFFSET; }

    // Ranks change with the height, so a voter must be looked up for the same height its vote will
    // carry. A missing rank is reported and gives an empty input, since a function with a return
    // value cannot use ASSERT.
    CTxIn VoterOfRank(int nRank, int64_t nHeight)
    {
        const std::optional<CMasternode> mn =
            mnodemanMain.GetMasternodeByRank(nRank, nHeight, MIN_MASTERNODE_PROTOCOL_VERSION, true);
        EXPECT_TRUE(mn.has_value()) << nRank;
        return mn ? mn->vin : CTxIn();
    }

    // The collaterals ranked 1 to 15 for the height.
    std::vector<CTxIn> TopVoters(int64_t nHeight)
    {
        std::vector<CTxIn> vVoters;
        for (const std::pair<int, CMasternode>& ranked :
             mnodemanMain.GetMasternodeRanks(nHeight, MIN_MASTERNODE_PROTOCOL_VERSION)) {
            // Ranks start at 1, so the bound is inclusive: of the 20 listed masternodes, ranks 16
            // to 20 are left out.
            if (ranked.first <= INSTANT_LOCK_VOTERS)
                vVoters.push_back(ranked.second.vin);
        }
        return vVoters;
    }

    // Builds a vote and signs its text with the key of that collateral. The input must belong to a
    // masternode made in Build: for another one operator[] would insert an empty key. Tests that
    // need a bad vote alter a good one after signing.
    CConsensusVote Vote(const CTxIn& vin, const uint256& txHash, int nHeight)
    {
        CConsensusVote vote;
        vote.vin = vin;
        vote.txHash = txHash;
        vote.nBlockHeight = nHeight;
        std::string strError;
        EXPECT_TRUE(fogWeaveSigner.SignMessage(vote.GetVoteText(), strError, vote.vchSig,
                                               mapVoterKeys[vin.prevout.hash]));
        return vote;
    }
    // One height serves both the rank lookup and the vote, so the voter has the asked rank at the
    // height the node will check.
    CConsensusVote VoteOfRank(int nRank, const uint256& txHash, int nHeight)
    {
        return Vote(VoterOfRank(nRank, nHeight), txHash, nHeight);
    }

    // A signed spend of the funding output n paying nValue to test key 1.
    CTransaction Spend(unsigned int n, CAmount nValue, const CScript& script = TestKeyScript(1))
    {
        return SignedSpend({TestCoin{fund, n}}, {CTxOut(nValue, script)});
    }

    void SendRequest(const CTransaction& tx, TestPeer& peer)
    {
        DeliverMessage(peer.get(), "txlreq", MessagePayload(tx));
    }
    void SendRequest(const CTransaction& tx) { SendRequest(tx, sender); }
    void SendVote(const CConsensusVote& vote, TestPeer& peer)
    {
        DeliverMessage(peer.get(), "txlvote", MessagePayload(vote));
    }
    void SendVote(const CConsensusVote& vote) { SendVote(vote, sender); }

    // True once a request got as far as being remembered, accepted or refused. One dropped by the
    // earlier checks on value or output form is in neither map, so false means "dropped without a
    // trace", not "refused by the pool".
    bool Seen(const uint256& hash)
    {
        LOCK(cs_txlocks);
        return mapTxLockReq.count(hash) || mapTxLockReqRejected.count(hash);
    }
};

TEST(ConsensusVote, HashIsTheSumAndTheTextJoinsHashAndHeight)
{
    CConsensusVote vote;
    vote.vin = CTxIn(uint256(5), 7);
    vote.txHash = uint256(100);
    vote.nBlockHeight = 984;
    // 5 + 7 + 100 = 112: the collateral's hash, its output index and the transaction's hash are
    // added as numbers.
    EXPECT_EQ(vote.GetHash(), uint256(112));
    const std::string strText = vote.GetVoteText();
    // 64 hex digits of the hash and the three digits of 984, with nothing between them.
    EXPECT_EQ(strText.size(), 67u);
    EXPECT_EQ(strText, vote.txHash.ToHexString() + "984");

    // The sum wraps at 2^256 and carries across the 64-bit limbs.
    uint256 hashAllOnes;
    hashAllOnes.SetHex(std::string(64, 'f'));
    vote.vin = CTxIn(hashAllOnes, 2);
    vote.txHash = uint256(0);
    // All ones is 2^256 - 1; adding the index 2 and the hash 0 passes the end and leaves 1.
    EXPECT_EQ(vote.GetHash(), uint256(1));
    uint256 hashLow;
    hashLow.SetHex("ffffffffffffffff");
    vote.vin = CTxIn(hashLow, 1);
    uint256 hashCarried;
    hashCarried.SetHex("10000000000000000");
    // The low limb is full at 2^64 - 1, so adding the index 1 must set the lowest bit of the next
    // limb.
    EXPECT_EQ(vote.GetHash(), hashCarried);

    // Height and signature stay out of the hash; a negative height keeps its
    // sign in the text.
    const uint256 hash = vote.GetHash();
    vote.nBlockHeight = -5;
    vote.vchSig.assign(65, 1);
    EXPECT_EQ(vote.GetHash(), hash);
    EXPECT_EQ(vote.GetVoteText(), vote.txHash.ToHexString() + "-5");
}

TEST(TimedMap, HoldsItsBoundDroppingTheOldestAndExpiresSelectively)
{
    // Entry i has key i + 1 and stamp i. After 100000 inserts into 1000 places the keys 99001 to
    // 100000 remain, and key 99000 is the last one that was pushed out.
    CTimedMap<int> map(1000);
    for (int i = 0; i < 100000; i++)
        map.Insert(uint256(i + 1), i, i);
    EXPECT_EQ(map.size(), 1000u);
    EXPECT_FALSE(map.count(uint256(99000)));
    ASSERT_NE(map.Find(uint256(100000)), nullptr);
    EXPECT_EQ(*map.Find(uint256(100000)), 99999);

    // Inserting a present key neither replaces its value nor renews it, so a repeated message
    // cannot change what was first remembered.
    map.Insert(uint256(100000), -1, 0);
    EXPECT_EQ(*map.Find(uint256(100000)), 99999) << "a present entry stays";

    // Entries stamped before 99500 whose key is even go.
    map.EraseStampedBefore(99500, [](const uint256& hash) { return (hash.GetLow64() & 1) == 0; });
    EXPECT_EQ(map.size(), 750u);
    EXPECT_TRUE(map.count(uint256(99002)) == 0 && map.count(uint256(99001)) == 1);
    EXPECT_TRUE(map.count(uint256(99502)) == 1);
}

// Closes one gate at a time and sends the same request and vote. Reusing them is sound only
// because a closed gate remembers nothing; the last step sends the request once more and shows
// that it was good all along.
TEST_F(InstantLocks, NothingIsHandledWhileLiteSporkOffOrNotSynced)
{
    const CTransaction tx = Spend(0, 19 * COIN);
    const CConsensusVote vote = VoteOfRank(1, tx.GetHash(), (int)LockHeight());
    struct Case {
        const char* name;
        std::function<void()> set;
        std::function<void()> reset;
    };
    const Case cases[] = {
        {"lite mode", [] { fLiteMode = true; }, [] { fLiteMode = false; }},
        {"spork 10001 off",
         [] {
             LOCK(cs_sporks);
             mapSporksActive[SPORK_2_RAPIDSEAL] = CSporkMessage(SPORK_2_RAPIDSEAL, 4070908800LL, GetTime());
         },
         [] {
             LOCK(cs_sporks);
             mapSporksActive.clear();
         }},
        {"not synced", [this] { SetMockTime(chain.Tip()->nTime + 100000); }, [this] { Synced(); }},
    };
    for (const Case& c : cases) {
        // The gate is opened again before the checks, so a failing check does not leave it closed
        // for the next case.
        c.set();
        SendRequest(tx);
        SendVote(vote);
        c.reset();
        EXPECT_FALSE(Seen(tx.GetHash())) << c.name;
        EXPECT_FALSE(HasRecord(tx.GetHash())) << c.name;
        // The sender is not even marked as having the item, so the message is dropped before any
        // bookkeeping and can be handled if it comes again later.
        EXPECT_FALSE(KnownTo(sender.get(), INV_LOCK_REQUEST, tx.GetHash())) << c.name;
        EXPECT_FALSE(KnownTo(sender.get(), INV_LOCK_VOTE, vote.GetHash())) << c.name;
        LOCK(cs_txlocks);
        EXPECT_TRUE(mapTxLockVote.empty() && mapTxLockVoteRejected.empty()) << c.name;
    }

    // With the gate open the same messages are handled.
    SendRequest(tx);
    EXPECT_TRUE(KnownTo(sender.get(), INV_LOCK_REQUEST, tx.GetHash()));
    {
        LOCK(cs_txlocks);
        EXPECT_EQ(mapTxLockReq.count(tx.GetHash()), 1u);
    }
}

TEST_F(InstantLocks, ValueAndFeeTests)
{
    // The spork's value is in whole coins, the outputs are in the smallest unit.
    const CAmount nLimit = GetSporkValue(SPORK_5_MAX_VALUE) * COIN;
    // The lock time is set after signing, which makes the signature stale. That does not decide
    // the result: IsRSTXValid accepts the wholly unsigned unknownInput below, so it looks at no
    // signatures.
    CTransaction lockTime = Spend(0, 19 * COIN);
    lockTime.nLockTime = 1;
    CTransaction unknownInput;
    unknownInput.vin.push_back(CTxIn(uint256(0xdead), 0));
    unknownInput.vout.push_back(CTxOut(nLimit, TestKeyScript(1)));
    CTransaction noOutputs = Spend(0, 19 * COIN);
    noOutputs.vout.clear();
    struct Case {
        const char* name;
        CTransaction tx;
        bool fValid;
    };
    // Both bounds are inclusive: an output sum equal to the limit passes and one unit more fails;
    // a fee of 1,000,000 passes and 999,999 fails. An input that cannot be found has no known
    // value, so no fee can be worked out and that test is passed over; the pool refuses such a
    // request later.
    const Case cases[] = {
        {"outputs at the limit", Spend(2, nLimit), true},
        {"one granet above the limit", Spend(2, nLimit + 1), false},
        {"fee 999,999", Spend(0, 20 * COIN - 999999), false},
        {"fee 1,000,000", Spend(0, 20 * COIN - 1000000), true},
        {"unknown input: no fee test", unknownInput, true},
        {"lock time", lockTime, false},
        {"no outputs", noOutputs, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsRSTXValid(c.tx), c.fValid) << c.name;

    // Refused by the value test before any script or pool check: nothing is
    // kept, and a lock time or a missing output is dropped the same way.
    for (const CTransaction& tx : {cases[1].tx, lockTime, noOutputs}) {
        SendRequest(tx);
        EXPECT_FALSE(Seen(tx.GetHash()));
        EXPECT_FALSE(HasRecord(tx.GetHash()));
    }
}

// Spork 10004 comes from the spork signer and may be any value: the limit in
// granets is computed without overflow.
TEST_F(InstantLocks, AnySporkValueSetsTheLimitWithoutOverflow)
{
    const CTransaction tx = Spend(0, 19 * COIN);
    struct Case {
        int64_t nValue;
        bool fValid;
    };
    // The transaction pays 19 coins, so a limit of 19 just admits it and 18 does not. 92233720369
    // times COIN is above 2^63 - 1; a wrapped product would be negative and refuse everything, so
    // a huge value has to act as a huge limit. At the other end a very negative value must not
    // wrap round to a positive limit.
    const Case cases[] = {
        {19, true},
        {18, false},
        {92233720368LL, true}, // the largest whose product fits
        {92233720369LL, true},
        {std::numeric_limits<int64_t>::max(), true},
        {0, false},
        {-92233720369LL, false},
        {std::numeric_limits<int64_t>::min(), false},
    };
    for (const Case& c : cases) {
        {
            LOCK(cs_sporks);
            mapSporksActive[SPORK_5_MAX_VALUE] = CSporkMessage(SPORK_5_MAX_VALUE, c.nValue, GetTime());
        }
        EXPECT_EQ(IsRSTXValid(tx), c.fValid) << c.nValue;
    }
}

TEST_F(InstantLocks, OutputsMustPayAKeyHashOrCarryData)
{
    CScript scriptHash;
    scriptHash << OP_HASH160 << std::vector<unsigned char>(20, 1) << OP_EQUAL;
    CScript data;
    data << OP_RETURN << std::vector<unsigned char>(8, 2);
    struct Case {
        const char* name;
        CScript script;
        bool fPasses;
    };
    const Case cases[] = {
        {"pay to key hash", TestKeyScript(1), true},
        {"data", data, true},
        {"pay to script hash", scriptHash, false},
        {"empty", CScript(), false},
    };
    // The cases take outputs 0, 1, 0, 1. The two accepted ones spend both coins, so the two
    // refused ones also conflict with the pool.
    unsigned int n = 0;
    for (const Case& c : cases) {
        // Two outputs: a key-hash one first, so the case's is what decides.
        const CTransaction tx = SignedSpend({TestCoin{fund, n++ % 2}},
                                            {CTxOut(COIN, TestKeyScript(2)), CTxOut(COIN, c.script)});
        SendRequest(tx);
        // A pool conflict would leave the request among the refused ones and make Seen true. False
        // for the last two cases therefore shows that the output form is checked before the pool
        // is asked.
        EXPECT_EQ(Seen(tx.GetHash()), c.fPasses) << c.name;
        EXPECT_EQ(HasRecord(tx.GetHash()), c.fPasses) << c.name;
    }
}

TEST_F(InstantLocks, AnAcceptedRequestIsAdmittedAnnouncedAndAsecondCopyDropped)
{
    const CTransaction tx = Spend(0, 19 * COIN);
    // Empties the outbox, so that the announcement found below can only come from this request.
    Queued(other.get(), INV_LOCK_REQUEST);
    SendRequest(tx);
    EXPECT_TRUE(mempool.contains(tx.GetHash()));
    EXPECT_EQ(Queued(other.get(), INV_LOCK_REQUEST), std::vector<uint256>{tx.GetHash()});
    // 0 and not -1: the request gave the record its height, and no vote has come yet.
    EXPECT_EQ(Signatures(tx.GetHash()), 0);
    {
        LOCK(cs_txlocks);
        EXPECT_EQ(mapTxLocks[tx.GetHash()].nBlockHeight, LockHeight());
        EXPECT_EQ(mapTxLocks[tx.GetHash()].nExpiration, GetTime() + INSTANT_LOCK_EXPIRY_SECONDS);
        EXPECT_EQ(mapTxLocks[tx.GetHash()].nTimeout, GetTime() + INSTANT_LOCK_TIMEOUT_SECONDS);
    }

    // The copy is not handled again: no second announcement; the same for a
    // refused request.
    SendRequest(tx, other);
    EXPECT_TRUE(Queued(other.get(), INV_LOCK_REQUEST).empty());
    // Spends output 0 again while the first request is in the pool, so the pool refuses it and its
    // hash is remembered as refused.
    const CTransaction doubleSpend = Spend(0, 18 * COIN);
    SendRequest(doubleSpend);
    {
        LOCK(cs_txlocks);
        EXPECT_EQ(mapTxLockReqRejected.count(doubleSpend.GetHash()), 1u);
    }
    SendRequest(doubleSpend, other);
    EXPECT_TRUE(Queued(other.get(), INV_LOCK_REQUEST).empty());
    LOCK(cs_txlocks);
    // Four messages, two hashes: one accepted, one refused, and the copies added nothing.
    EXPECT_EQ(mapTxLockReq.size() + mapTxLockReqRejected.size(), 2u);
}

// A request the pool refuses (here: unsigned) locks none of its inputs, so
// the owner's own spend of the coin is still admitted.
TEST_F(InstantLocks, ARefusedRequestLocksNothing)
{
    CTransaction unsigned_ = Spend(0, 19 * COIN);
    unsigned_.vin[0].scriptSig = CScript();
    SendRequest(unsigned_);
    {
        LOCK(cs_txlocks);
        ASSERT_EQ(mapTxLockReqRejected.count(unsigned_.GetHash()), 1u);
    }
    EXPECT_EQ(LockedInputs(), 0u);
    // It spends the same output 0 as the refused request, so it would fail here if that request
    // had left its input held.
    CTransaction own = Spend(0, 18 * COIN);
    LOCK(cs_main);
    bool fMissing = false;
    EXPECT_TRUE(AcceptToMemoryPool(mempool, own, false, &fMissing));
}

// What any peer can send without end costs it nothing: a refused request
// opens no lock record and writes no line outside the "rapidseal" category.
TEST_F(InstantLocks, RefusedRequestsOpenNoRecordAndLogOnlyUnderTheCategory)
{
    CTransaction forged = Spend(0, 19 * COIN);
    // Two pushes of 72 and 33 bytes have the shape of a signature and a compressed public key, so
    // the request looks signed until the script is run.
    forged.vin[0].scriptSig = CScript() << std::vector<unsigned char>(72, 0x30) << std::vector<unsigned char>(33, 2);
    CScript scriptHash;
    scriptHash << OP_HASH160 << std::vector<unsigned char>(20, 1) << OP_EQUAL;
    CTransaction unknownInputs;
    unknownInputs.vin.push_back(CTxIn(uint256(0xdead), 0));
    unknownInputs.vout.push_back(CTxOut(COIN, TestKeyScript(1)));
    struct Case {
        const char* name;
        CTransaction tx;
        bool fKept; // remembered as refused
    };
    // The first two reach the pool and are remembered as refused, which saves checking them again.
    // The last two fail the cheap checks on form and value before that and leave nothing behind.
    const Case cases[] = {
        {"a junk signature", forged, true},
        {"unknown inputs", unknownInputs, true},
        {"a pay-to-script-hash output", Spend(1, 19 * COIN, scriptHash), false},
        {"too much value", Spend(2, GetSporkValue(SPORK_5_MAX_VALUE) * COIN + 1), false},
    };
    for (const Case& c : cases) {
        // The mark is set before the message is sent, so Since() gives only what handling this one
        // request wrote.
        const DebugLogMark mark;
        SendRequest(c.tx);
        EXPECT_EQ(mark.Since(), "") << c.name;
        EXPECT_FALSE(HasRecord(c.tx.GetHash())) << c.name;
        EXPECT_FALSE(mempool.contains(c.tx.GetHash())) << c.name;
        LOCK(cs_txlocks);
        EXPECT_EQ(mapTxLockReqRejected.count(c.tx.GetHash()), c.fKept ? 1u : 0u) << c.name;
    }
    // The refusal is there for -debug=rapidseal.
    std::string strLog;
    CTransaction again = forged;
    // One unit less gives the transaction a new hash. The first forged request is already
    // remembered as refused, so a copy of it would be dropped before it reached the line wanted
    // here.
    again.vout[0].nValue--;
    RunWithDebugCategories([&] {
        const DebugLogMark mark;
        SendRequest(again);
        strLog = mark.Since();
    });
    EXPECT_NE(strLog.find("ProcessMessageRapidseal::txlreq - Transaction Lock Request: 203.0.113.7:34232  : "
                          "rejected " + again.GetHash().ToString()),
              std::string::npos)
        << strLog;
    LOCK(cs_txlocks);
    // None of the five refused requests, with the category on or off, left a lock record.
    EXPECT_TRUE(mapTxLocks.empty());
}

TEST_F(InstantLocks, VotersRankedFifteenCountAndSixteenAreRefused)
{
    const CTransaction tx = Spend(0, 19 * COIN);
    SendRequest(tx);
    // The request came first, so the record has this height, and both votes are ranked for it.
    const int nHeight = (int)LockHeight();
    const CConsensusVote vote15 = VoteOfRank(15, tx.GetHash(), nHeight);
    const CConsensusVote vote16 = VoteOfRank(16, tx.GetHash(), nHeight);
    // Drops the request's own announcement as well, so the next reads show only votes.
    Queued(other.get(), INV_LOCK_VOTE);

    SendVote(vote15);
    EXPECT_EQ(Signatures(tx.GetHash()), 1);
    EXPECT_EQ(Queued(other.get(), INV_LOCK_VOTE), std::vector<uint256>{vote15.GetHash()});
    SendVote(vote16);
    EXPECT_EQ(Signatures(tx.GetHash()), 1);
    EXPECT_TRUE(Queued(other.get(), INV_LOCK_VOTE).empty()) << "a refused vote is not relayed";
    {
        LOCK(cs_txlocks);
        EXPECT_EQ(mapTxLockVote.count(vote15.GetHash()), 1u);
        EXPECT_EQ(mapTxLockVote.count(vote16.GetHash()), 0u) << "a refused vote is not served";
        EXPECT_EQ(mapTxLockVoteRejected.count(vote16.GetHash()), 1u);
    }
    // Neither is handled a second time.
    SendVote(vote15, other);
    SendVote(vote16, other);
    EXPECT_EQ(Signatures(tx.GetHash()), 1);
    LOCK(cs_txlocks);
    EXPECT_EQ(mapTxLocks[tx.GetHash()].vecVotes.size(), 1u);
}

// A forged vote of a top-ranked collateral sent first is refused and does not
// hide the masternode's real vote, which has the same hash.
TEST_F(InstantLocks, AForgedVoteDoesNotHideTheRealOne)
{
    const CTransaction tx = Spend(0, 19 * COIN);
    SendRequest(tx);
    const int nHeight = (int)LockHeight();
    const CConsensusVote real = VoteOfRank(1, tx.GetHash(), nHeight);
    // The copy keeps the collateral and the transaction, and the signature is not part of the
    // hash, so both votes have the same hash. The text is then signed with a key that is not the
    // listed one.
    CConsensusVote forged = real;
    std::string strError;
    ASSERT_TRUE(fogWeaveSigner.SignMessage(forged.GetVoteText(), strError, forged.vchSig, TestKey(3)));
    SendVote(forged);
    EXPECT_EQ(Signatures(tx.GetHash()), 0);
    {
        // The inventory check looks at the chain as well as the locks, so cs_main is taken too,
        // and before cs_txlocks.
        LOCK2(cs_main, cs_txlocks);
        EXPECT_EQ(mapTxLockVote.count(real.GetHash()), 0u);
        CTxDB txdb("r");
        EXPECT_TRUE(IsInventoryKnown(txdb, CInv(INV_LOCK_VOTE, real.GetHash()))) << "not fetched again";
    }
    // The refusal stops the node from asking for the hash again, yet a vote that arrives with this
    // hash is still examined, because another signature may be the good one.
    SendVote(real, other);
    EXPECT_EQ(Signatures(tx.GetHash()), 1);
    LOCK(cs_txlocks);
    ASSERT_EQ(mapTxLockVote.count(real.GetHash()), 1u);
    EXPECT_EQ(mapTxLockVote[real.GetHash()].vchSig, real.vchSig) << "the real vote is served";
    // The hash moves from the refused votes to the served ones and is not left in both.
    EXPECT_EQ(mapTxLockVoteRejected.count(real.GetHash()), 0u);
}

// Height 0 would be ranked at the best height and a negative one has no
// block: such votes are dropped before ranking, so even the best-ranked
// masternode's vote opens no record and the sender is not asked for it.
TEST_F(InstantLocks, VotesWithoutALockHeightAreDroppedBeforeRanking)
{
    const uint256 txHash(0xabc);
    // Drains what the handshake sent, so any command seen below is an answer to the vote.
    sender.Received();
    for (int nHeight : {0, -5}) {
        // Ranked first at the tip's height, this is the voter that would pass if height 0 were
        // taken for the best height.
        const CTxIn vin = VoterOfRank(1, chain.Tip()->nHeight);
        SendVote(Vote(vin, txHash, nHeight));
        EXPECT_FALSE(HasRecord(txHash)) << nHeight;
        // An unknown voter would make the node ask the sender for the masternode's entry; silence
        // shows the vote was dropped earlier than that.
        EXPECT_TRUE(sender.ReceivedCommands().empty()) << nHeight;
    }
    LOCK(cs_txlocks);
    EXPECT_TRUE(mapTxLockVote.empty());
    EXPECT_TRUE(mapUnknownVotes.empty());
}

TEST_F(InstantLocks, TenVotesOfTheHeightCompleteTheLockOnce)
{
    const CTransaction tx = Spend(0, 19 * COIN);
    // Completed locks are counted only for transactions the wallet holds, so the wallet needs this
    // one for nCompleteTXLocks to move.
    CWallet wallet;
    {
        LOCK(wallet.cs_wallet);
        ASSERT_TRUE(wallet.AddToWallet(CWalletTx(&wallet, tx), true));
    }
    pwalletMain = &wallet;
    SendRequest(tx);
    const int nHeight = (int)LockHeight();
    // Five voters of the next height and ten others of the lock's: one
    // collateral has one vote hash per transaction.
    std::vector<CTxIn> vOther = TopVoters(nHeight + 1);
    vOther.resize(5);
    std::vector<CTxIn> vVoters;
    for (const CTxIn& vin : TopVoters(nHeight)) {
        // A masternode may be in the top 15 at both heights, and its second vote would be dropped
        // as a copy. Taking at most 5 from 15 leaves at least the 10 voters needed.
        if (std::find(vOther.begin(), vOther.end(), vin) == vOther.end())
            vVoters.push_back(vin);
    }
    ASSERT_GE(vVoters.size(), 10u);

    for (int i = 0; i < 9; i++)
        SendVote(Vote(vVoters[i], tx.GetHash(), nHeight));
    for (int i = 0; i < 4; i++)
        SendVote(Vote(vOther[i], tx.GetHash(), nHeight + 1));
    // 13 votes are kept, but only the 9 whose height equals the record's count, so the lock is one
    // short of ten and holds no input.
    EXPECT_EQ(Signatures(tx.GetHash()), 9);
    EXPECT_EQ(LockedInputs(), 0u);
    {
        LOCK(cs_txlocks);
        EXPECT_EQ(mapTxLocks[tx.GetHash()].vecVotes.size(), 13u);
        EXPECT_EQ(nCompleteTXLocks, 0);
    }

    // The tenth vote of the right height completes the lock, and from then on the input is held in
    // the transaction's name.
    SendVote(Vote(vVoters[9], tx.GetHash(), nHeight));
    EXPECT_EQ(Signatures(tx.GetHash()), 10);
    {
        LOCK(cs_txlocks);
        ASSERT_EQ(mapLockedInputs.size(), 1u);
        EXPECT_EQ(mapLockedInputs[tx.vin[0].prevout], tx.GetHash());
        EXPECT_EQ(nCompleteTXLocks, 1);
    }
    // A further vote, which runs the completion again, leaves the counter.
    SendVote(Vote(vOther[4], tx.GetHash(), nHeight + 1));
    {
        LOCK(cs_txlocks);
        EXPECT_EQ(mapTxLocks[tx.GetHash()].vecVotes.size(), 15u);
        EXPECT_EQ(nCompleteTXLocks, 1);
    }

    // The pool now refuses another spender of the input.
    CTransaction doubleSpend = Spend(0, 18 * COIN);
    LOCK(cs_main);
    // Without this the pool would refuse the double spend for conflicting with tx itself. With tx
    // gone, only the held input can be the reason.
    mempool.remove(tx);
    bool fMissing = false;
    EXPECT_FALSE(AcceptToMemoryPool(mempool, doubleSpend, false, &fMissing));
}

TEST_F(InstantLocks, ARecordOpenedByVotesCountsFromTheRequestOn)
{
    const CTransaction tx = Spend(0, 19 * COIN);
    const int nHeight = (int)LockHeight();
    for (int nRank = 1; nRank <= 10; nRank++)
        SendVote(VoteOfRank(nRank, tx.GetHash(), nHeight));
    // The votes opened the record, but only a request gives it a height. Until then no vote can be
    // matched to it, so even ten of them hold no input.
    EXPECT_EQ(Signatures(tx.GetHash()), -1);
    EXPECT_EQ(LockedInputs(), 0u);
    {
        LOCK(cs_txlocks);
        // Each of the ten voters has used some of its own relay allowance, as the transaction was
        // unknown when its vote came.
        EXPECT_EQ(mapUnknownVotes.size(), 10u);
    }
    // CreateNewLock finds the record the votes opened, gives it the height and keeps its votes, so
    // all ten count at once.
    EXPECT_EQ(CreateNewLock(tx), nHeight);
    EXPECT_EQ(Signatures(tx.GetHash()), 10);
    LOCK(cs_txlocks);
    EXPECT_EQ(mapTxLocks[tx.GetHash()].vecVotes.size(), 10u);
}

// The votes completed the lock before the refused request came (a double
// spend was in the pool first): the request's inputs are held then.
TEST_F(InstantLocks, ARefusedRequestOfACompleteLockHoldsItsInputs)
{
    const CTransaction first = Spend(0, 18 * COIN);
    {
        // AcceptToMemoryPool takes a transaction it may change, so it gets a copy of the const
        // one.
        CTransaction copy = first;
        LOCK(cs_main);
        bool fMissing = false;
        ASSERT_TRUE(AcceptToMemoryPool(mempool, copy, false, &fMissing));
    }
    const CTransaction tx = Spend(0, 19 * COIN);
    const int nHeight = (int)LockHeight();
    for (int nRank = 1; nRank <= 10; nRank++)
        SendVote(VoteOfRank(nRank, tx.GetHash(), nHeight));
    SendRequest(tx);
    LOCK(cs_txlocks);
    ASSERT_EQ(mapTxLockReqRejected.count(tx.GetHash()), 1u);
    // Compare ARefusedRequestLocksNothing: there the refused request had no votes and held
    // nothing, here ten votes had already settled on it.
    ASSERT_EQ(mapLockedInputs.size(), 1u);
    EXPECT_EQ(mapLockedInputs[tx.vin[0].prevout], tx.GetHash());
}

TEST_F(InstantLocks, TwoConflictingCompleteLocksBothGoAtTheNextCleaning)
{
    const CTransaction a = Spend(0, 19 * COIN);
    // b shares output 0 with a and also spends output 1, which nobody holds.
    const CTransaction b = SignedSpend({TestCoin{fund, 0}, TestCoin{fund, 1}}, {CTxOut(39 * COIN, TestKeyScript(1))});
    SendRequest(a);
    const int nHeight = (int)LockHeight();
    for (int nRank = 1; nRank <= 10; nRank++)
        SendVote(VoteOfRank(nRank, a.GetHash(), nHeight));
    ASSERT_EQ(LockedInputs(), 1u);
    // b's request reaches this node after a's lock: the pool refuses it, and
    // its votes complete it in conflict with a's.
    SendRequest(b);
    for (int nRank = 1; nRank <= 10; nRank++)
        SendVote(VoteOfRank(nRank, b.GetHash(), nHeight));
    {
        LOCK(cs_txlocks);
        // A conflict does not choose a winner: both records get the present time as their expiry.
        // Completing b stops at the shared input, so its other input is not held either.
        EXPECT_EQ(mapTxLocks[a.GetHash()].nExpiration, GetTime());
        EXPECT_EQ(mapTxLocks[b.GetHash()].nExpiration, GetTime());
        EXPECT_EQ(mapLockedInputs.size(), 1u) << "b's free input is not locked";
    }
    // A record goes only when the clock is past its expiry, not when it equals it, so one second
    // has to pass.
    SetMockTime(GetTime() + 1);
    CleanTransactionLocksList();
    EXPECT_FALSE(HasRecord(a.GetHash()));
    EXPECT_FALSE(HasRecord(b.GetHash()));
    EXPECT_EQ(LockedInputs(), 0u);
}

TEST_F(InstantLocks, CheckForConflictingLocksStopsAtTheFirstHeldInput)
{
    const CTransaction tx = SignedSpend({TestCoin{fund, 0}, TestCoin{fund, 1}}, {CTxOut(39 * COIN, TestKeyScript(1))});
    LOCK(cs_txlocks);
    EXPECT_FALSE(CheckForConflictingLocks(tx));
    // An input held for the very transaction being checked is no conflict, so a completion may run
    // again.
    mapLockedInputs[tx.vin[0].prevout] = tx.GetHash();
    EXPECT_FALSE(CheckForConflictingLocks(tx)) << "held by itself";
    CTransactionLock lock;
    lock.txHash = uint256(77);
    lock.nExpiration = GetTime() + 1000;
    mapTxLocks[lock.txHash] = lock;
    // The first input is tx's own by now, so the check has to go on to the second to find the
    // other holder.
    mapLockedInputs[tx.vin[1].prevout] = lock.txHash;
    EXPECT_TRUE(CheckForConflictingLocks(tx));
    EXPECT_EQ(mapTxLocks[lock.txHash].nExpiration, GetTime());
    // Reading the map with operator[] in the check would have made an empty record for tx, so the
    // expiry may be set only on records that exist.
    EXPECT_EQ(mapTxLocks.count(tx.GetHash()), 0u) << "no record is made for tx";
}

// One masternode's validly signed votes for transactions nobody sent: each
// opens a record only within its voter's allowance, and is relayed only within
// its relay allowance, with no other voter to compare it with.
TEST_F(InstantLocks, VotesOnUnseenTransactionsStayWithinTheVotersAllowances)
{
    const int nHeight = (int)LockHeight();
    const CTxIn voter = VoterOfRank(1, nHeight);
    // The number of votes one voter can have relayed at once. It must be below the number of
    // records a voter may open, or the test could not tell the two limits apart.
    const size_t nBurst = UNKNOWN_VOTE_WINDOW_SECONDS / UNKNOWN_VOTE_SECONDS;
    ASSERT_LT(nBurst, (size_t)MAX_VOTE_OPENED_LOCKS_PER_VOTER);
    // The first names a transaction whose request comes later.
    const CTransaction tx = Spend(0, 19 * COIN);
    std::vector<uint256> vTxHashes{tx.GetHash()};
    // Together with tx this makes five hashes more than one voter may open records for.
    for (uint32_t n = 1; n < MAX_VOTE_OPENED_LOCKS_PER_VOTER + 5; n++)
        vTxHashes.push_back(uint256(0x5000 + n));
    Queued(other.get(), INV_LOCK_VOTE);
    for (const uint256& txHash : vTxHashes)
        SendVote(Vote(voter, txHash, nHeight));
    // Votes beyond the burst are not relayed, though those within the record allowance still open
    // their records.
    EXPECT_EQ(Queued(other.get(), INV_LOCK_VOTE).size(), nBurst);
    {
        LOCK(cs_txlocks);
        EXPECT_EQ(mapTxLocks.size(), (size_t)MAX_VOTE_OPENED_LOCKS_PER_VOTER);
        EXPECT_EQ(voteOpenedLocks.Count(voter.prevout), MAX_VOTE_OPENED_LOCKS_PER_VOTER);
        const CConsensusVote last = Vote(voter, vTxHashes.back(), nHeight);
        EXPECT_EQ(mapTxLockVote.count(last.GetHash()), 0u) << "beyond the allowance: not served";
        EXPECT_EQ(mapTxLockVoteRejected.count(last.GetHash()), 1u);
    }

    // Another voter has allowances of its own.
    SendVote(Vote(VoterOfRank(2, nHeight), uint256(0x6000), nHeight));
    EXPECT_EQ(Queued(other.get(), INV_LOCK_VOTE).size(), 1u);

    // The relay allowance comes back one vote each UNKNOWN_VOTE_SECONDS; the
    // record allowance when an admitted request names a record.
    SetMockTime(GetTime() + UNKNOWN_VOTE_SECONDS);
    SendRequest(tx);
    EXPECT_EQ(Signatures(tx.GetHash()), 1) << "the request gave the record its height";
    {
        LOCK(cs_txlocks);
        // An admitted request makes the record a normal one, so it no longer counts against the
        // voter who opened it, and one place is free.
        EXPECT_EQ(voteOpenedLocks.Count(voter.prevout), MAX_VOTE_OPENED_LOCKS_PER_VOTER - 1);
    }
    Queued(other.get(), INV_LOCK_VOTE);
    // The free place goes to 0x7000. The vote for 0x7001 finds neither a place for a record nor
    // any relay allowance.
    SendVote(Vote(voter, uint256(0x7000), nHeight));
    SendVote(Vote(voter, uint256(0x7001), nHeight));
    EXPECT_TRUE(HasRecord(uint256(0x7000)));
    EXPECT_FALSE(HasRecord(uint256(0x7001)));
    EXPECT_EQ(Queued(other.get(), INV_LOCK_VOTE).size(), 1u);
}

TEST(VoteOpenedLocks, CountsPerVoterAndInAll)
{
    CVoteOpenedLocks opened;
    // One more than the total is needed. The first voter ends with one lock fewer than its share,
    // and the second loop starts at the index after that share, so its last lock has the index
    // MAX_VOTE_OPENED_LOCKS.
    std::vector<CTransactionLock> vLocks(MAX_VOTE_OPENED_LOCKS + 1);
    const COutPoint a(uint256(1), 0), b(uint256(1), 1);
    for (int i = 0; i < MAX_VOTE_OPENED_LOCKS_PER_VOTER; i++) {
        ASSERT_TRUE(opened.MayOpen(a)) << i;
        opened.Open(vLocks[i], a);
    }
    EXPECT_FALSE(opened.MayOpen(a));
    EXPECT_TRUE(opened.MayOpen(b)) << "another index is another collateral";
    opened.Release(vLocks[0]);
    // The first release clears the opener kept in the lock; the second finds none and must not
    // lower the count again, or the voter would gain places it never gave back.
    opened.Release(vLocks[0]);
    EXPECT_TRUE(vLocks[0].outpointOpener.IsNull());
    EXPECT_EQ(opened.Count(a), MAX_VOTE_OPENED_LOCKS_PER_VOTER - 1) << "released once";
    EXPECT_TRUE(opened.MayOpen(a));

    // Many voters fill the total.
    for (int i = MAX_VOTE_OPENED_LOCKS_PER_VOTER; opened.Total() < MAX_VOTE_OPENED_LOCKS; i++)
        opened.Open(vLocks[i], COutPoint(uint256(1000 + i), 0));
    // This voter has nothing open and is refused for the total alone; one release by anybody lets
    // it in.
    EXPECT_FALSE(opened.MayOpen(COutPoint(uint256(7), 0)));
    opened.Release(vLocks[MAX_VOTE_OPENED_LOCKS_PER_VOTER]);
    EXPECT_TRUE(opened.MayOpen(COutPoint(uint256(7), 0)));
}

// A node that learns a masternode after its votes (it came late): a vote
// refused for an unknown masternode counts once the entry is listed and
// enabled and the retry runs.
TEST_F(InstantLocks, AVoteOfAnUnknownMasternodeCountsOnceItIsListed)
{
    const CTransaction tx = Spend(0, 19 * COIN);
    SendRequest(tx);
    const int nHeight = (int)LockHeight();
    const CTxIn vin = VoterOfRank(1, nHeight);
    // Copied before the removal, since the same entry is listed again later.
    const CMasternode mn = *mnodemanMain.Find(vin);
    const CConsensusVote vote = Vote(vin, tx.GetHash(), nHeight);
    mnodemanMain.Remove(vin);
    sender.Received();
    SendVote(vote);
    EXPECT_EQ(sender.ReceivedCommands(), std::vector<std::string>{"fweg"}) << "the sender is asked for the entry";
    // The same bytes from a second peer do not take a second place.
    SendVote(vote, other);
    auto waiting = [] {
        LOCK(cs_txlocks);
        return waitingLockVotes.size();
    };
    EXPECT_EQ(waiting(), 1u) << "kept once";

    // The masternode is still unknown, so the retry puts the vote back to wait instead of losing
    // it.
    RetryWaitingVotes();
    EXPECT_EQ(Signatures(tx.GetHash()), 0);
    EXPECT_EQ(waiting(), 1u);
    // Listed but not yet found reachable, it still waits.
    CMasternode unprobed = mn;
    unprobed.fReachable = false;
    ASSERT_TRUE(mnodemanMain.Add(unprobed));
    RetryWaitingVotes();
    EXPECT_EQ(Signatures(tx.GetHash()), 0);
    EXPECT_EQ(waiting(), 1u);
    mnodemanMain.Remove(vin);
    ASSERT_TRUE(mnodemanMain.Add(mn));
    // Both earlier peers have sent this vote themselves and so are known to have it. Only a fresh
    // peer can show the relay.
    TestPeer watcher("203.0.113.9:34232");
    watcher.List();
    watcher.CompleteHandshake();
    RetryWaitingVotes();
    EXPECT_EQ(Signatures(tx.GetHash()), 1);
    EXPECT_EQ(waiting(), 0u);
    EXPECT_EQ(Queued(watcher.get(), INV_LOCK_VOTE), std::vector<uint256>{vote.GetHash()}) << "relayed";
    LOCK(cs_txlocks);
    EXPECT_EQ(mapTxLockVote.count(vote.GetHash()), 1u);
    // Once it counts, the vote is no longer remembered as refused and is served to peers like any
    // other.
    EXPECT_EQ(mapTxLockVoteRejected.count(vote.GetHash()), 0u);
}

// Votes refused for any other reason are not kept; kept ones expire with
// the remembered refusals.
TEST_F(InstantLocks, OnlyVotesOfUnknownMasternodesWait)
{
    const CTransaction tx = Spend(0, 19 * COIN);
    SendRequest(tx);
    const int nHeight = (int)LockHeight();
    CConsensusVote badSignature = VoteOfRank(1, tx.GetHash(), nHeight);
    // One flipped bit spoils the signature, while the voter stays a listed one.
    badSignature.vchSig[10] ^= 1;
    // Only the collateral is exchanged, for one that is not in the list. Of the three refused
    // votes this is the one that a later list entry could make valid, so it alone waits.
    CConsensusVote unknown = VoteOfRank(2, tx.GetHash(), nHeight);
    unknown.vin = CTxIn(uint256(0x4444), 0);
    for (const CConsensusVote& vote : {badSignature, VoteOfRank(16, tx.GetHash(), nHeight), unknown})
        SendVote(vote);
    {
        LOCK(cs_txlocks);
        ASSERT_EQ(waitingLockVotes.size(), 1u);
        EXPECT_EQ(waitingLockVotes.CountOfVoter(unknown.vin.prevout), 1u);
    }
    // One second beyond the time refusals are remembered, so the waiting vote is due to go.
    SetMockTime(GetTime() + REJECTED_LOCK_VOTE_SECONDS + 1);
    CleanTransactionLocksList();
    LOCK(cs_txlocks);
    EXPECT_EQ(waitingLockVotes.size(), 0u);
}

TEST(WaitingVotes, BoundedPerPeerPerVoterAndInAll)
{
    // The numbers are raised by one so that voter 0 and transaction 0 do not give a null hash.
    auto vote = [](uint32_t nVoter, uint32_t nTx) {
        CConsensusVote v;
        v.vin = CTxIn(uint256(nVoter + 1), 0);
        v.txHash = uint256(nTx + 1);
        v.nBlockHeight = 10;
        return v;
    };
    CWaitingVotes waiting;
    int64_t nTime = 0;
    // Each call takes a new time, also when the vote is refused, so the times give the order of
    // arrival that the later eviction depends on. The key is the hash of the whole vote with its
    // signature, not GetHash(), so two votes that differ only in the signature are two entries.
    auto add = [&](uint32_t nVoter, uint32_t nTx, int nPeer) {
        const CConsensusVote v = vote(nVoter, nTx);
        return waiting.Add(v, SerializeHash(v), nPeer, nTime++);
    };
    for (uint32_t n = 0; n < MAX_WAITING_VOTES_PER_VOTER; n++)
        ASSERT_TRUE(add(0, n, 1));
    EXPECT_FALSE(add(0, 0, 2)) << "the same bytes";
    EXPECT_FALSE(add(0, MAX_WAITING_VOTES_PER_VOTER, 2)) << "the voter's share";
    // The same vote with another signature is a new entry and so needs a place of its own in the
    // voter's share, which is full. Sending it through another peer does not help.
    CConsensusVote forged = vote(0, 0);
    forged.vchSig.assign(65, 1);
    EXPECT_FALSE(waiting.Add(forged, SerializeHash(forged), 2, nTime++)) << "the voter's share";

    // Peer 1 fills its share with other voters.
    for (uint32_t nVoter = 1; waiting.CountOfPeer(1) < MAX_WAITING_VOTES_PER_PEER; nVoter++)
        ASSERT_TRUE(add(nVoter, 0, 1));
    EXPECT_FALSE(add(100000, 0, 1)) << "the peer's share";
    // The same vote is taken from peer 2, so it was the peer's share and not the voter's that
    // refused it.
    EXPECT_TRUE(add(100000, 0, 2));

    // Beyond the total the earliest go: peer 1's first votes, voter 0's.
    for (int nPeer = 3; waiting.size() < MAX_WAITING_VOTES; nPeer++)
        for (uint32_t n = 0; n < 400 && waiting.size() < MAX_WAITING_VOTES; n++)
            ASSERT_TRUE(add(200000 + nPeer * 1000 + n, 0, nPeer));
    // At the total a new vote is still taken and the earliest one makes room. That is voter 0's
    // first, sent by peer 1, so the counts of both fall by one and the size stays the same.
    EXPECT_TRUE(add(300000, 0, 100));
    EXPECT_EQ(waiting.size(), MAX_WAITING_VOTES);
    EXPECT_EQ(waiting.CountOfVoter(vote(0, 0).vin.prevout), MAX_WAITING_VOTES_PER_VOTER - 1);
    EXPECT_EQ(waiting.CountOfPeer(1), MAX_WAITING_VOTES_PER_PEER - 1);

    // Take removes the voter's votes and returns them with their hashes. Peer 1 had lost one vote
    // to the eviction and now loses the voter's remaining ones, in all exactly one voter's share.
    const std::vector<std::pair<CConsensusVote, uint256> > vTaken = waiting.Take(vote(0, 0).vin.prevout);
    ASSERT_EQ(vTaken.size(), MAX_WAITING_VOTES_PER_VOTER - 1);
    EXPECT_EQ(vTaken[0].second, SerializeHash(vTaken[0].first));
    EXPECT_EQ(waiting.CountOfVoter(vote(0, 0).vin.prevout), 0u);
    EXPECT_EQ(waiting.CountOfPeer(1), MAX_WAITING_VOTES_PER_PEER - MAX_WAITING_VOTES_PER_VOTER);
    // nTime is later than any stamp given out, so everything expires, and the counts per peer have
    // to go down with the votes.
    waiting.ExpireBefore(nTime);
    EXPECT_EQ(waiting.size(), 0u);
    EXPECT_EQ(waiting.CountOfPeer(2), 0u);
}

TEST_F(InstantLocks, TheCleaningRemovesARecordWithWhatHangsOnIt)
{
    // The wallet stays empty, so the lock completed below does not raise nCompleteTXLocks.
    CWallet wallet;
    pwalletMain = &wallet;
    const CTransaction tx = Spend(0, 19 * COIN);
    SendRequest(tx);
    const int nHeight = (int)LockHeight();
    std::vector<uint256> vVotes;
    for (int nRank = 1; nRank <= 10; nRank++) {
        const CConsensusVote vote = VoteOfRank(nRank, tx.GetHash(), nHeight);
        vVotes.push_back(vote.GetHash());
        SendVote(vote);
    }
    ASSERT_EQ(LockedInputs(), 1u);
    // A double spend of output 0: refused and remembered, but with no record whose removal could
    // take it along.
    const CTransaction refused = Spend(0, 18 * COIN);
    SendRequest(refused);
    // A vote for a transaction this node never saw opens a record of its own.
    const CConsensusVote unseen = VoteOfRank(1, uint256(0x5151), nHeight);
    SendVote(unseen);
    ASSERT_TRUE(HasRecord(unseen.txHash));
    {
        LOCK(cs_txlocks);
        EXPECT_EQ(nCompleteTXLocks, 0) << "the wallet does not hold it";
    }

    const int64_t nOpened = GetTime();
    // The clock is exactly at the expiry, the last second in which the record is kept.
    SetMockTime(nOpened + INSTANT_LOCK_EXPIRY_SECONDS);
    CleanTransactionLocksList();
    EXPECT_TRUE(HasRecord(tx.GetHash())) << "not yet past its expiry";

    // A voter whose relay allowance is whole again is forgotten.
    const int64_t nCleaned = nOpened + INSTANT_LOCK_EXPIRY_SECONDS + 1;
    {
        LOCK(cs_txlocks);
        // The first entry's time equals that of the cleaning, so it is due to go; the second's
        // lies one second later and has to stay. The pair fixes which side the boundary belongs
        // to.
        mapUnknownVotes[uint256(1)] = nCleaned;
        mapUnknownVotes[uint256(2)] = nCleaned + 1;
    }
    SetMockTime(nCleaned);
    CleanTransactionLocksList();
    EXPECT_FALSE(HasRecord(tx.GetHash()));
    EXPECT_FALSE(HasRecord(unseen.txHash));
    LOCK(cs_txlocks);
    EXPECT_EQ(mapTxLockVote.count(unseen.GetHash()), 0u) << "the votes go with the record";
    EXPECT_TRUE(mapLockedInputs.empty());
    EXPECT_EQ(mapTxLockReq.count(tx.GetHash()), 0u);
    for (const uint256& hashVote : vVotes)
        EXPECT_EQ(mapTxLockVote.count(hashVote), 0u);
    EXPECT_EQ(mapTxLockReqRejected.count(refused.GetHash()), 0u) << "a refused request without a record expires";
    EXPECT_EQ(mapUnknownVotes.count(uint256(1)), 0u);
    EXPECT_EQ(mapUnknownVotes.count(uint256(2)), 1u);
}

TEST_F(InstantLocks, RefusedRequestsAndVotesStayWithinTheirBounds)
{
    // Unknown inputs pass the fee test; the pool refuses every one.
    for (uint32_t n = 0; n < MAX_REJECTED_LOCK_REQUESTS + 200; n++) {
        CTransaction tx;
        tx.vin.push_back(CTxIn(uint256(0x100000 + n), 0));
        tx.vout.push_back(CTxOut(COIN, TestKeyScript(1)));
        SendRequest(tx);
    }
    // Votes of unlisted collaterals.
    for (uint32_t n = 0; n < MAX_REJECTED_LOCK_VOTES + 200; n++) {
        CConsensusVote vote;
        vote.vin = CTxIn(uint256(0x300000 + n), 0);
        vote.txHash = uint256(0x200000 + n);
        vote.nBlockHeight = (int)LockHeight();
        vote.vchSig.assign(65, 0x1f);
        SendVote(vote);
    }
    LOCK(cs_txlocks);
    EXPECT_EQ(mapTxLockReqRejected.size(), MAX_REJECTED_LOCK_REQUESTS);
    EXPECT_EQ(mapTxLockVoteRejected.size(), MAX_REJECTED_LOCK_VOTES);
    EXPECT_TRUE(mapTxLockVote.empty());
    // A voter not in the list gets no relay allowance entry; otherwise made-up collaterals could
    // fill this map.
    EXPECT_TRUE(mapUnknownVotes.empty());
}

TEST_F(InstantLocks, AMasternodeInTheTopCastsItsOwnVote)
{
    const CTransaction tx = Spend(0, 19 * COIN);
    const int nHeight = (int)LockHeight();
    // Set for the whole test, so that in each case it is the rank, the height or the key that
    // decides.
    fMasterNode = true;
    struct Case {
        const char* name;
        int nRank;
        int64_t nHeight;
        bool fOwnKey;
        bool fVotes;
    };
    // Rank 15 is the last that votes. Height 0 is what CreateNewLock gives for a transaction that
    // cannot be locked, so it must not lead to a vote. With a key other than the listed one the
    // other nodes would refuse the signature, so no vote is cast at all.
    const Case cases[] = {
        {"rank 15", 15, nHeight, true, true},
        {"rank 16", 16, nHeight, true, false},
        {"height 0", 1, 0, true, false},
        {"another key than the list's", 1, nHeight, false, false},
    };
    for (const Case& c : cases) {
        // The voter is ranked for nHeight also in the "height 0" case, so that only the height
        // passed to DoConsensusVote is wrong there.
        const CTxIn vin = VoterOfRank(c.nRank, nHeight);
        // The masternode state is global; without the reset the collateral of the case before
        // would still be set.
        activeMasternode.ResetStatusForTests();
        ASSERT_TRUE(activeMasternode.EnableHotColdMasterNode(vin, CService("203.0.113.20:31953")));
        activeMasternode.SetMasternodeKey(c.fOwnKey ? mapVoterKeys[vin.prevout.hash] : TestKey(2));
        Queued(other.get(), INV_LOCK_VOTE);
        DoConsensusVote(tx, c.nHeight);
        // The hash is made from the collateral and the transaction only, so a vote without height
        // and signature is enough to look up the one that was cast. The cases without a vote use
        // other collaterals than the first, so its stored vote does not disturb them.
        CConsensusVote probe;
        probe.vin = vin;
        probe.txHash = tx.GetHash();
        const std::vector<uint256> vQueued = Queued(other.get(), INV_LOCK_VOTE);
        LOCK(cs_txlocks);
        if (!c.fVotes) {
            EXPECT_EQ(mapTxLockVote.count(probe.GetHash()), 0u) << c.name;
            EXPECT_TRUE(vQueued.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(mapTxLockVote.count(probe.GetHash()), 1u) << c.name;
        const CConsensusVote vote = mapTxLockVote[probe.GetHash()];
        EXPECT_EQ(vote.nBlockHeight, nHeight);
        EXPECT_TRUE(vote.SignatureValid());
        EXPECT_EQ(vQueued, std::vector<uint256>{probe.GetHash()});
        EXPECT_FALSE(HasRecord(tx.GetHash())) << "the own vote is not added to a record";
    }
}

TEST_F(InstantLocks, SignaturesValidChecksEveryVote)
{
    const uint256 txHash(0x77);
    const int nHeight = (int)LockHeight();
    CConsensusVote badSignature = VoteOfRank(2, txHash, nHeight);
    badSignature.vchSig[10] ^= 1;
    CConsensusVote unknown = VoteOfRank(3, txHash, nHeight);
    unknown.vin = CTxIn(uint256(0x4444), 0);
    struct Case {
        const char* name;
        std::vector<CConsensusVote> vVotes;
        bool fValid;
    };
    // An empty list has nothing that could fail and is valid. In "two good" the second vote is
    // ranked and signed for nHeight + 1, so a height other than the lock's does not by itself make
    // a vote invalid. One bad vote is enough to fail the whole lock, as in "rank 16".
    const Case cases[] = {
        {"no votes", {}, true},
        {"two good", {VoteOfRank(1, txHash, nHeight), VoteOfRank(15, txHash, nHeight + 1)}, true},
        {"rank 16", {VoteOfRank(1, txHash, nHeight), VoteOfRank(16, txHash, nHeight)}, false},
        {"bad signature", {badSignature}, false},
        {"unknown masternode", {unknown}, false},
    };
    for (const Case& c : cases) {
        CTransactionLock lock;
        lock.nBlockHeight = nHeight;
        lock.txHash = txHash;
        lock.vecVotes = c.vVotes;
        EXPECT_EQ(lock.SignaturesValid(), c.fValid) << c.name;
    }
}

// Lock heights on a chain with its tip at 1000: the funding blocks at 980 and
// 988 (ages 20 and 12) and at 992 (age exactly 8).
class InstantLockHeights : public InstantLocks
{
protected:
    // The test lays out its own chain from the start, so the usual funding, peers and masternodes
    // are not made. It calls CreateNewLock directly and needs none of them.
    void SetUp() override {}
};

TEST_F(InstantLockHeights, TheFirstInputsBlockPlusFour)
{
    // 979 blocks and the funding block make 980; 7 more and the next make 988; 3 more and the last
    // make 992; 8 more reach 1000. The assertion below guards this sum.
    chain.AddBlocks(979);
    const CTransaction fund20 = Fund({20 * COIN}, 20);
    chain.AddBlocks(7);
    const CTransaction fund12 = Fund({20 * COIN}, 12);
    chain.AddBlocks(3);
    const CTransaction fund8 = Fund({20 * COIN}, 8);
    chain.AddBlocks(8);
    ASSERT_EQ(chain.Tip()->nHeight, 1000);
    SetMockTime(chain.Tip()->nTime + 10);
    ClearLockState();

    const CTxOut out(39 * COIN, TestKeyScript(1));
    const CTransaction a = SignedSpend({TestCoin{fund20, 0}, TestCoin{fund12, 0}}, {out});
    const CTransaction b = SignedSpend({TestCoin{fund12, 0}, TestCoin{fund20, 0}}, {out});
    const CTransaction young = SignedSpend({TestCoin{fund20, 0}, TestCoin{fund8, 0}}, {out});
    CTransaction unknown;
    unknown.vin.push_back(CTxIn(uint256(0xbad), 0));
    unknown.vout.push_back(out);
    // The same two coins in different order: a begins with the one from 980 and gets 980 + 4 =
    // 984, b with the one from 988 and gets 992. CreateNewLock does not look for conflicts, so
    // both get a record.
    EXPECT_EQ(CreateNewLock(a), 984);
    EXPECT_EQ(CreateNewLock(b), 992);
    // The first input is 20 blocks old, but the second only 8, which is too young: each input's
    // age counts, while the height comes from the first alone. 0 means that there is no lock
    // height and that no record was made.
    EXPECT_EQ(CreateNewLock(young), 0);
    EXPECT_EQ(CreateNewLock(unknown), 0);
    LOCK(cs_txlocks);
    EXPECT_EQ(mapTxLocks[a.GetHash()].nBlockHeight, 984);
    EXPECT_EQ(mapTxLocks[b.GetHash()].nBlockHeight, 992);
    EXPECT_EQ(mapTxLocks.count(young.GetHash()), 0u);
    EXPECT_EQ(mapTxLocks.count(unknown.GetHash()), 0u);
}

} // namespace
