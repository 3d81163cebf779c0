#include "blockcheck.h"

#include "base58.h"
#include "block.h"
#include "chainstate.h"
#include "masternodeview.h"
#include "sporkstate.h"
#include "test/lib/chain/chainbuilder.h"
#include "test/lib/chain/storedpayee.h"
#include "test/lib/testutil.h"
#include "timedata.h"
#include "txcheck.h"
#include "txlockstate.h"
#include "util.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The pay-to-public-key script of test key n: what a signed stake block's
// coin stake pays.
CScript TestKeyPubKeyScript(int n)
{
    const CPubKey pubkey = TestKey(n).GetPubKey();
    return CScript() << std::vector<unsigned char>(pubkey.begin(), pubkey.end()) << OP_CHECKSIG;
}

// A script of n copies of one opcode.
CScript RepeatedOp(size_t n, opcodetype opcode)
{
    const std::vector<unsigned char> bytes(n, (unsigned char)opcode);
    return CScript(bytes.data(), bytes.data() + bytes.size());
}

// Context-free checks on the test-only network (easy work), with the clock
// just after the tip so that the node is not in its initial download.
class BlockChecks : public ChainBuilderTest<CChainParams::UNITTEST>
{
protected:
    void SetUp() override { SetMockTime(chain.Tip()->nTime + 1000); }
    void TearDown() override
    {
        SetMockTime(0);
        fDebug = false;
    }

    // A coin stake spending a made-up coin, stamped with the block's time;
    // its second output pays test key 0 by public key.
    static CTransaction CoinStake(uint32_t nTime, const std::vector<CTxOut>& vpay = {})
    {
        CTransaction coinstake = FundingTx({CTxOut(0, CScript())}, nTime, 7);
        coinstake.vout.push_back(CTxOut(3 * COIN, TestKeyPubKeyScript(0)));
        coinstake.vout.insert(coinstake.vout.end(), vpay.begin(), vpay.end());
        return coinstake;
    }

    // A block on the tip with vtx after its coinbase (and coin stake).
    CBlock Block(bool fProofOfStake, const std::vector<CTransaction>& vtx = {})
    {
        const CTransaction coinstake = CoinStake(chain.Tip()->nTime + TestChainBuilder::BLOCK_SPACING);
        return MakeConnectableBlock(chain.Tip(), vtx, fProofOfStake ? &coinstake : nullptr, COIN);
    }

    // Recomputes the merkle root unless fKeepRoot, then solves the work or
    // signs with test key nKey, as the block's kind asks.
    static void Finish(CBlock& block, bool fKeepRoot = false, int nKey = 0)
    {
        if (!fKeepRoot)
            block.hashMerkleRoot = block.ComputeMerkleTree();
        if (block.IsProofOfStake()) {
            block.vchBlockSig.clear();
            ASSERT_TRUE(TestKey(nKey).Sign(block.GetHash(), block.vchBlockSig));
        } else {
            SolveWork(block);
        }
    }

    struct Result {
        bool ok;
        int nPenalty;
        std::string log;
    };
    static Result Check(const CBlock& block, bool fCheckPOW = true, bool fCheckMerkleRoot = true, bool fCheckSig = true)
    {
        LOCK(cs_main);
        block.nDoSPenalty = 0;
        DebugLogMark mark;
        Result r;
        r.ok = block.CheckBlock(fCheckPOW, fCheckMerkleRoot, fCheckSig);
        r.nPenalty = block.nDoSPenalty;
        r.log = mark.Since();
        return r;
    }

    CTransaction Payment(CAmount nValue, uint32_t nTag = 0) const
    {
        return FundingTx({CTxOut(nValue, TestKeyScript(1))}, chain.Tip()->nTime, nTag);
    }
};

} // namespace

TEST_F(BlockChecks, WellFormedBlocksPass)
{
    for (bool fProofOfStake : {false, true}) {
        CBlock block = Block(fProofOfStake, {Payment(COIN)});
        Finish(block);
        const Result r = Check(block);
        EXPECT_TRUE(r.ok) << fProofOfStake << r.log;
        EXPECT_EQ(r.nPenalty, 0);
    }
}

TEST_F(BlockChecks, RefusalsWithTheirScores)
{
    const uint32_t tTip = chain.Tip()->nTime;
    CTransaction negative = Payment(COIN, 1);
    negative.vout[0].nValue = -1;
    CTransaction noInputs = Payment(COIN, 2);
    noInputs.vin.clear();
    CTransaction late = Payment(COIN, 3);
    late.nTime = tTip + TestChainBuilder::BLOCK_SPACING + 1;
    const CTransaction sigops =
        FundingTx({CTxOut(COIN, RepeatedOp(MAX_BLOCK_SIGOPS + 1, OP_CHECKSIG))}, tTip, 4);
    const CTransaction huge =
        FundingTx({CTxOut(COIN, RepeatedOp(MAX_BLOCK_SIZE, OP_TRUE))}, tTip, 5);
    CTransaction secondCoinbase = Block(false).vtx[0];
    secondCoinbase.vin[0].scriptSig << OP_1;

    struct Case {
        const char* name;
        bool fProofOfStake;
        std::function<void(CBlock&)> mutate; // before the block is finished
        bool fKeepRoot;
        std::function<void(CBlock&)> tamper; // after
        bool ok;
        int nPenalty;
        const char* text;
        bool fCheckPOW, fCheckMerkleRoot, fCheckSig;
    };
    const auto none = [](CBlock&) {};
    const Case cases[] = {
        {"no transaction", false, [](CBlock& b) { b.vtx.clear(); }, false, none, false, 100,
         "CheckBlock() : size limits failed", true, true, true},
        {"more than the largest block", false, [&](CBlock& b) { b.vtx.push_back(huge); }, false, none, false, 100,
         "CheckBlock() : size limits failed", true, true, true},
        {"work not met", false, none, false,
         [](CBlock& b) {
             CBigNum bnTarget;
             bnTarget.SetCompact(b.nBits);
             while (CBigNum(b.GetWorkHash()) <= bnTarget)
                 b.nNonce++;
         },
         false, 50, "CheckBlock() : proof of work failed", true, true, true},
        {"work not met, unchecked", false, none, false, [](CBlock& b) { b.nNonce++; }, true, 0, "", false, true, true},
        {"121 s ahead", false, [](CBlock& b) { b.nTime = (uint32_t)GetAdjustedTime() + 121; }, false, none, false, 0,
         "CheckBlock() : block timestamp too far in the future", true, true, true},
        {"120 s ahead", false, [](CBlock& b) { b.nTime = (uint32_t)GetAdjustedTime() + 120; }, false, none, true, 0, "",
         true, true, true},
        {"first not a coinbase", false, [&](CBlock& b) { b.vtx[0] = Payment(COIN, 6); }, false, none, false, 100,
         "CheckBlock() : first tx is not coinbase", true, true, true},
        {"second coinbase", false, [&](CBlock& b) { b.vtx.push_back(secondCoinbase); }, false, none, false, 100,
         "CheckBlock() : more than one coinbase", true, true, true},
        {"stake block paying in its coinbase", true, [](CBlock& b) { b.vtx[0].vout[0].nValue = 1; }, false, none, false,
         100, "CheckBlock() : coinbase output not empty for proof-of-stake block", true, true, true},
        {"stake block with two coinbase outputs", true, [](CBlock& b) { b.vtx[0].vout.push_back(b.vtx[0].vout[0]); },
         false, none, false, 100, "CheckBlock() : coinbase output not empty for proof-of-stake block", true, true, true},
        {"second coin stake", true, [](CBlock& b) { b.vtx.push_back(CoinStake(b.nTime, {CTxOut(1, CScript())})); },
         false, none, false, 100, "CheckBlock() : more than one coinstake", true, true, true},
        // Nothing would check that its inputs cover its outputs.
        {"work block with a coin stake", false, [](CBlock& b) { b.vtx.push_back(CoinStake(b.nTime)); }, false, none,
         false, 100, "CheckBlock() : coinstake in proof-of-work block", true, true, true},
        {"work block with a signature", false, none, false, [](CBlock& b) { b.vchBlockSig.assign(3, 1); }, false, 100,
         "CheckBlock() : bad proof-of-stake block signature", true, true, true},
        {"work block with a signature, unchecked", false, none, false, [](CBlock& b) { b.vchBlockSig.assign(3, 1); },
         true, 0, "", true, true, false},
        {"unsigned stake block", true, none, false, [](CBlock& b) { b.vchBlockSig.clear(); }, false, 100,
         "CheckBlock() : bad proof-of-stake block signature", true, true, true},
        {"stake block signed by another key", true, none, false,
         [](CBlock& b) {
             b.vchBlockSig.clear();
             TestKey(1).Sign(b.GetHash(), b.vchBlockSig);
         },
         false, 100, "CheckBlock() : bad proof-of-stake block signature", true, true, true},
        {"stake paid to a key hash", true, [](CBlock& b) { b.vtx[1].vout[1].scriptPubKey = TestKeyScript(0); }, false,
         none, false, 100, "CheckBlock() : bad proof-of-stake block signature", true, true, true},
        {"negative output", false, [&](CBlock& b) { b.vtx.push_back(negative); }, false, none, false, 100,
         "CheckBlock() : CheckTransaction failed", true, true, true},
        {"no inputs", false, [&](CBlock& b) { b.vtx.push_back(noInputs); }, false, none, false, 10,
         "CheckBlock() : CheckTransaction failed", true, true, true},
        {"transaction after its block", false, [&](CBlock& b) { b.vtx.push_back(late); }, false, none, false, 50,
         "CheckBlock() : block timestamp earlier than transaction timestamp", true, true, true},
        {"duplicate transaction", false,
         [&](CBlock& b) {
             b.vtx.push_back(Payment(COIN, 8));
             b.vtx.push_back(Payment(COIN, 8));
         },
         false, none, false, 100, "CheckBlock() : duplicate transaction", true, true, true},
        {"too many signature operations", false, [&](CBlock& b) { b.vtx.push_back(sigops); }, false, none, false, 100,
         "CheckBlock() : out-of-bounds SigOpCount", true, true, true},
        {"merkle root mismatch", false, [](CBlock& b) { b.hashMerkleRoot = uint256(0x1234); }, true, none, false, 100,
         "CheckBlock() : hashMerkleRoot mismatch", true, true, true},
        {"merkle root mismatch, unchecked", false, [](CBlock& b) { b.hashMerkleRoot = uint256(0x1234); }, true, none,
         true, 0, "", true, false, true},
    };
    for (const Case& c : cases) {
        CBlock block = Block(c.fProofOfStake, {Payment(COIN, 100)});
        c.mutate(block);
        Finish(block, c.fKeepRoot);
        c.tamper(block);
        // The checks of the block alone, made ahead of it on another thread,
        // refuse the same blocks but for a fault of context, and neither log
        // nor score anything.
        const bool fContextFault = std::string(c.text) == "CheckBlock() : block timestamp too far in the future";
        {
            DebugLogMark mark;
            EXPECT_EQ(block.CheckBlockContent(c.fCheckPOW, c.fCheckMerkleRoot, c.fCheckSig), c.ok || fContextFault)
                << c.name;
            EXPECT_EQ(block.nDoSPenalty, 0) << c.name;
            EXPECT_EQ(mark.Since(), "") << c.name;
        }
        const Result r = Check(block, c.fCheckPOW, c.fCheckMerkleRoot, c.fCheckSig);
        EXPECT_EQ(r.ok, c.ok) << c.name << "\n" << r.log;
        EXPECT_EQ(r.nPenalty, c.nPenalty) << c.name;
        if (*c.text) {
            EXPECT_NE(r.log.find(std::string("ERROR: ") + c.text + "\n"), std::string::npos) << c.name << "\n" << r.log;
        }
    }
}

TEST_F(BlockChecks, SizeLimitIsInclusive)
{
    // A work block padded to exactly the largest size passes; one byte more
    // fails before anything else is looked at.
    for (unsigned int nExtra : {0u, 1u}) {
        CBlock block = Block(false);
        CTransaction padding = Payment(COIN, 9);
        block.vtx.push_back(padding);
        const unsigned int nBase = GetSerializeSize(block, SER_NETWORK, PROTOCOL_VERSION);
        // The 25-byte script with its 1-byte length becomes one of L bytes
        // with a 5-byte length.
        const unsigned int nScript = MAX_BLOCK_SIZE + nExtra - (nBase - 26) - 5;
        padding.vout[0].scriptPubKey = RepeatedOp(nScript, OP_TRUE);
        block.vtx.back() = padding;
        Finish(block);
        ASSERT_EQ(GetSerializeSize(block, SER_NETWORK, PROTOCOL_VERSION), MAX_BLOCK_SIZE + nExtra);
        const Result r = Check(block);
        EXPECT_EQ(r.ok, nExtra == 0) << nExtra << r.log;
    }
}

TEST_F(BlockChecks, LockedInputsRefusedWhileTheSporkIsOn)
{
    const CTransaction payment = Payment(COIN, 10);
    CBlock block = Block(false, {payment});
    Finish(block);
    struct Case {
        bool fLockedForOther;
        bool fSporkOn;
        bool ok;
    };
    const Case cases[] = {{true, true, false}, {false, true, true}, {true, false, true}};
    fDebug = true;
    for (const Case& c : cases) {
        {
            LOCK(cs_txlocks);
            mapLockedInputs[payment.vin[0].prevout] = c.fLockedForOther ? uint256(0x10c4) : payment.GetHash();
        }
        {
            LOCK(cs_sporks);
            mapSporksActive[SPORK_3_RAPIDSEAL_BLOCK_FILTERING] =
                CSporkMessage(SPORK_3_RAPIDSEAL_BLOCK_FILTERING, c.fSporkOn ? 978307200 : 4070908800LL, 1);
        }
        const Result r = Check(block);
        EXPECT_EQ(r.ok, c.ok) << c.fLockedForOther << c.fSporkOn;
        EXPECT_EQ(r.nPenalty, 0);
        if (!c.ok) {
            EXPECT_NE(r.log.find("CheckBlock() : found conflicting transaction with transaction lock 000000"),
                      std::string::npos)
                << r.log;
            EXPECT_NE(r.log.find("ERROR: CheckBlock() : found conflicting transaction with transaction lock\n"),
                      std::string::npos)
                << r.log;
        }
        if (!c.fSporkOn) {
            EXPECT_NE(r.log.find("CheckBlock() : skipping transaction locking checks\n"), std::string::npos) << r.log;
        }
    }
    LOCK2(cs_txlocks, cs_sporks);
    mapLockedInputs.clear();
    mapSporksActive.clear();
}

// Inside the scope set on a block object, a check of that object repeats
// only what reads more than the block: a content fault it would now miss
// passes, while a time stamp too far ahead and a locked input are still
// refused; a copy, or the object after the scope, is checked whole.
TEST_F(BlockChecks, ContentCheckedScopeRepeatsOnlyTheContextChecks)
{
    const CTransaction payment = Payment(COIN, 11);
    CBlock badRoot = Block(false, {payment});
    Finish(badRoot);
    badRoot.hashMerkleRoot = uint256(0xbad);
    SolveWork(badRoot);
    CBlock future = Block(false, {payment});
    future.nTime = (uint32_t)GetAdjustedTime() + MAX_BLOCK_FUTURE_DRIFT + 60;
    Finish(future);
    CBlock locked = Block(false, {payment});
    Finish(locked);

    EXPECT_FALSE(Check(badRoot).ok);
    {
        CBlockContentCheckedScope checked(badRoot);
        EXPECT_TRUE(Check(badRoot).ok);
        const CBlock copy = badRoot;
        EXPECT_FALSE(Check(copy).ok);
    }
    EXPECT_FALSE(Check(badRoot).ok);

    {
        CBlockContentCheckedScope checked(future);
        const Result r = Check(future);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.log.find("CheckBlock() : block timestamp too far in the future"), std::string::npos) << r.log;
    }

    {
        LOCK2(cs_txlocks, cs_sporks);
        mapLockedInputs[payment.vin[0].prevout] = uint256(0x10c4);
        mapSporksActive[SPORK_3_RAPIDSEAL_BLOCK_FILTERING] =
            CSporkMessage(SPORK_3_RAPIDSEAL_BLOCK_FILTERING, 978307200, 1);
    }
    {
        CBlockContentCheckedScope checked(locked);
        const Result r = Check(locked);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.log.find("ERROR: CheckBlock() : found conflicting transaction with transaction lock\n"),
                  std::string::npos)
            << r.log;
    }
    LOCK2(cs_txlocks, cs_sporks);
    mapLockedInputs.clear();
    mapSporksActive.clear();
}

namespace {

class MasternodePayment : public BlockChecks
{
protected:
    StoredPayee stored;
    CMasternodePaymentsInterface* builtIn = masternodePayments;

    void TearDown() override
    {
        masternodePayments = builtIn;
        BlockChecks::TearDown();
    }

    // A signed stake block on pprev (null: the tip) whose coin stake pays
    // these outputs after the staker's.
    CBlock StakeBlock(const std::vector<CTxOut>& vpay, CBlockIndex* pprev = nullptr)
    {
        if (!pprev)
            pprev = chain.Tip();
        const CTransaction coinstake = CoinStake(pprev->nTime + TestChainBuilder::BLOCK_SPACING, vpay);
        CBlock block = MakeConnectableBlock(pprev, {}, &coinstake);
        Finish(block);
        return block;
    }
};

} // namespace

TEST_F(MasternodePayment, WithoutAStoredPayeeAnyStakeBlockPasses)
{
    fDebug = true;
    const Result r = Check(StakeBlock({CTxOut(5 * COIN, TestKeyScript(2))}));
    EXPECT_TRUE(r.ok) << r.log;
    EXPECT_NE(r.log.find(strprintf("CheckBlock() : Using non-specific masternode payments %d\n", chain.Tip()->nHeight + 1)),
              std::string::npos)
        << r.log;
}

TEST_F(MasternodePayment, TheLastOutputsAmountMustReachThePayee)
{
    const CScript payee = TestKeyScript(2);
    const CScript other = TestKeyScript(3);
    stored.payee = payee;
    masternodePayments = &stored;
    struct Case {
        const char* name;
        std::vector<CTxOut> vpay;
        bool ok;
    };
    const Case cases[] = {
        {"the last output pays the payee", {CTxOut(5 * COIN, payee)}, true},
        {"the payee is paid another amount", {CTxOut(4 * COIN, payee), CTxOut(5 * COIN, other)}, false},
        {"the payee is paid the same amount earlier", {CTxOut(5 * COIN, payee), CTxOut(5 * COIN, other)}, true},
        {"nobody pays the payee", {CTxOut(5 * COIN, other)}, false},
    };
    fDebug = true;
    const std::string strAddress = CtavrincoinAddress(CTxDestination(TestKey(2).GetPubKey().GetID())).ToString();
    for (const Case& c : cases) {
        const Result r = Check(StakeBlock(c.vpay));
        EXPECT_EQ(r.ok, c.ok) << c.name << "\n" << r.log;
        EXPECT_EQ(r.nPenalty, c.ok ? 0 : 100) << c.name;
        EXPECT_EQ(stored.nAskedHeight, chain.Tip()->nHeight + 1);
        const std::string found = strprintf("CheckBlock() : %s(", c.ok ? "Found payment" : "Couldn't find masternode payment");
        EXPECT_NE(r.log.find(found), std::string::npos) << c.name << "\n" << r.log;
        EXPECT_NE(r.log.find(strprintf("|%s) nHeight %d. \n", strAddress.c_str(), chain.Tip()->nHeight + 1)),
                  std::string::npos)
            << c.name << "\n" << r.log;
        if (!c.ok) {
            EXPECT_NE(r.log.find("ERROR: CheckBlock() : Couldn't find masternode payment or payee\n"), std::string::npos)
                << c.name;
        }
    }
    // The found line is written even without -debug.
    fDebug = false;
    const Result r = Check(StakeBlock({CTxOut(5 * COIN, payee)}));
    EXPECT_NE(r.log.find(strprintf("CheckBlock() : Found payment(1|%lld) or payee(1|%s) nHeight %d. \n",
                                   (long long)(5 * COIN), strAddress.c_str(), chain.Tip()->nHeight + 1)),
              std::string::npos)
        << r.log;
}

TEST_F(MasternodePayment, SkippedOutsideItsScope)
{
    stored.payee = TestKeyScript(2);
    masternodePayments = &stored;
    const std::vector<CTxOut> vUnpaid = {CTxOut(5 * COIN, TestKeyScript(3))};
    CBlockIndex* pgenesis = chain.Genesis();
    chain.AddBlock();

    fDebug = true;
    // Not on the tip.
    Result r = Check(StakeBlock(vUnpaid, pgenesis));
    EXPECT_TRUE(r.ok) << r.log;
    EXPECT_NE(r.log.find("CheckBlock() : Skipping masternode payment check - nHeight"), std::string::npos) << r.log;

    // A work block.
    CBlock work = Block(false);
    Finish(work);
    r = Check(work);
    EXPECT_TRUE(r.ok) << r.log;
    EXPECT_NE(r.log.find("CheckBlock() : pindex is null, skipping masternode payment check\n"), std::string::npos);

    // Dated no later than the rule's start.
    CTransaction coinstake = CoinStake((uint32_t)MASTERNODE_PAYMENTS_START_TIME, vUnpaid);
    CBlock early = MakeConnectableBlock(chain.Tip(), {}, &coinstake);
    early.nTime = (uint32_t)MASTERNODE_PAYMENTS_START_TIME;
    early.vtx[0].nTime = early.nTime;
    Finish(early);
    r = Check(early);
    EXPECT_TRUE(r.ok) << r.log;
    EXPECT_NE(r.log.find("CheckBlock() : skipping masternode payment checks\n"), std::string::npos) << r.log;

    // During the initial download: the tip has just changed and is more than
    // eight hours old.
    SetMockTime(chain.Tip()->nTime + 9 * 3600);
    chain.AddBlock();
    CBlock late = StakeBlock(vUnpaid);
    late.nTime = (uint32_t)GetAdjustedTime();
    Finish(late);
    r = Check(late);
    EXPECT_TRUE(r.ok) << r.log;
    EXPECT_NE(r.log.find("CheckBlock() : Is initial download, skipping masternode payment check"), std::string::npos)
        << r.log;
    EXPECT_EQ(stored.nAskedHeight, -1); // never asked
}
