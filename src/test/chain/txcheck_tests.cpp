/*
 * Checks the stateless and near-stateless transaction rules: basic validity with its scores,
 * finality, standardness of outputs and inputs, signature operation counts, minimum fee and
 * priority. The table tests share one pattern: start from a valid UserTx, apply one change, then
 * compare the verdict and, where there is one, the reason or log text. A fresh transaction per
 * case matters because scores add up on the object. Scripts hold filler bytes in place of real
 * signatures and keys, as these checks look at form and size and not at whether a signature is
 * right. Inputs stands in for the fetch from the chain and rebuilds the inputs of the transaction,
 * so script-signatures have to be set after it.
 */
#include "txcheck.h"

#include "chainstate.h"
#include "hash.h"
#include "standard.h"
#include "test/lib/chain/testchain.h"
#include "test/lib/testutil.h"
#include "timedata.h"
#include "txdb-leveldb.h"
#include "utilstrencodings.h"
#include "utiltime.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

class TxCheck : public TestDataDirFixture
{
};

// The key-hash template around an arbitrary hash. Nothing here verifies a signature against it, so
// the shape is what counts.
const CScript PAY_SCRIPT = CScript() << OP_DUP << OP_HASH160 << uint160(0x51) << OP_EQUALVERIFY << OP_CHECKSIG;

// A standard user transaction: one input that pushes a signature-sized item
// and a key-sized item, one pay-to-key-hash output of one coin.
CTransaction UserTx()
{
    CTransaction tx;
    // Each item is pushed with one length byte, so the script-signature is 72 + 34 = 106 bytes, a
    // figure the priority test relies on.
    tx.vin.push_back(CTxIn(COutPoint(uint256(0x1234), 0),
                           CScript() << std::vector<unsigned char>(71, 0x30) << std::vector<unsigned char>(33, 0x02)));
    tx.vout.push_back(CTxOut(COIN, PAY_SCRIPT));
    return tx;
}

// The default input has a null outpoint, which together with being the sole input makes this a
// coinbase. Each OP_1 is one byte, so nScriptSize is the script's exact length. The empty output
// is allowed here, though it costs a user transaction 100 points.
CTransaction Coinbase(size_t nScriptSize)
{
    CTransaction tx;
    tx.vin.resize(1);
    tx.vin[0].scriptSig.assign(nScriptSize, OP_1);
    tx.vout.push_back(CTxOut(0, CScript()));
    return tx;
}

// Makes the last output's script long enough for the transaction to be
// exactly nSize bytes (nSize well above 65,540, so the script's length prefix
// stays five bytes).
void PadToSize(CTransaction& tx, unsigned int nSize)
{
    // The first resize brings the length prefix to its five-byte form. From then on one script
    // byte changes the size by one, so the second resize can make up the whole difference. Doing
    // it in one step would overlook the growth of the prefix.
    CScript& script = tx.vout.back().scriptPubKey;
    script.resize(70000, OP_NOP);
    script.resize(script.size() + nSize - tx.GetSerializedSize(), OP_NOP);
    // A fatal assertion ends this helper and not the test that called it; the caller goes on with
    // the transaction as it is.
    ASSERT_EQ(tx.GetSerializedSize(), nSize);
}

// The stream operator picks the short form of the push; the case of a long-form push has to build
// its script by hand.
CScript NullData(const std::vector<unsigned char>& data)
{
    return CScript() << OP_RETURN << data;
}

} // namespace

TEST_F(TxCheck, CheckTransactionScoresAndTexts)
{
    struct Case {
        const char* label;
        std::function<void(CTransaction&)> change;
        bool ok;
        int score;
        const char* text; // after "CTransaction::CheckTransaction() : "; null: nothing logged
    };
    // Two cases hold a rule on order: with inputs and outputs both empty, the inputs are reported.
    // The repeated input is the one refusal with neither a score nor a text.
    const Case cases[] = {
        {"standard", [](CTransaction&) {}, true, 0, nullptr},
        {"no inputs", [](CTransaction& tx) { tx.vin.clear(); }, false, 10, "vin empty"},
        {"no outputs", [](CTransaction& tx) { tx.vout.clear(); }, false, 10, "vout empty"},
        {"no inputs or outputs", [](CTransaction& tx) { tx.vin.clear(); tx.vout.clear(); }, false, 10, "vin empty"},
        {"exactly the block size", [](CTransaction& tx) { PadToSize(tx, MAX_BLOCK_SIZE); }, true, 0, nullptr},
        {"one byte over the block size", [](CTransaction& tx) { PadToSize(tx, MAX_BLOCK_SIZE + 1); }, false, 100,
         "size limits failed"},
        {"empty output", [](CTransaction& tx) { tx.vout[0].SetEmpty(); }, false, 100,
         "txout empty for user transaction"},
        {"zero value with a script", [](CTransaction& tx) { tx.vout[0].nValue = 0; }, true, 0, nullptr},
        {"negative value", [](CTransaction& tx) { tx.vout[0].nValue = -1; }, false, 100, "txout.nValue negative"},
        {"value of the money limit", [](CTransaction& tx) { tx.vout[0].nValue = MAX_MONEY; }, true, 0, nullptr},
        {"value above the money limit", [](CTransaction& tx) { tx.vout[0].nValue = MAX_MONEY + 1; }, false, 100,
         "txout.nValue too high"},
        {"sum above the money limit",
         [](CTransaction& tx) {
             // Each output stays within the money limit, but together they make 200,000,000 coins,
             // so the running total is what fails.
             tx.vout[0].nValue = 100000000 * COIN;
             tx.vout.push_back(CTxOut(100000000 * COIN, PAY_SCRIPT));
         },
         false, 100, "txout total out of range"},
        {"each output judged before the next",
         [](CTransaction& tx) {
             // Two faults in two outputs. Were all outputs first tested for being empty, the text
             // would be the one about the empty output.
             tx.vout[0].nValue = MAX_MONEY + 1;
             tx.vout.push_back(CTxOut());
             tx.vout.back().SetEmpty();
         },
         false, 100, "txout.nValue too high"},
        {"repeated input", [](CTransaction& tx) { tx.vin.push_back(tx.vin[0]); }, false, 0, nullptr},
        {"null outpoint in the second input", [](CTransaction& tx) { tx.vin.push_back(CTxIn()); }, false, 10,
         "prevout is null"},
    };
    for (const Case& c : cases) {
        CTransaction tx = UserTx();
        c.change(tx);
        DebugLogMark mark;
        EXPECT_EQ(tx.CheckTransaction(), c.ok) << c.label;
        EXPECT_EQ(tx.nDoSPenalty, c.score) << c.label;
        // A case without a text must log nothing at all, which also holds for the repeated input.
        if (c.text)
            EXPECT_NE(mark.Since().find(std::string("ERROR: CTransaction::CheckTransaction() : ") + c.text + "\n"),
                      std::string::npos)
                << c.label;
        else
            EXPECT_EQ(mark.Since(), "") << c.label;
    }
}

TEST_F(TxCheck, ScoresAccumulateOnTheSameTransaction)
{
    CTransaction tx = UserTx();
    tx.vin.clear();
    const CTransaction& constTx = tx; // checks score const transactions too
    EXPECT_FALSE(constTx.CheckTransaction());
    EXPECT_FALSE(constTx.CheckTransaction());
    // 10 points for each of the two refusals. A check does not reset the score, so checking the
    // same object twice charges it twice.
    EXPECT_EQ(tx.nDoSPenalty, 20);
}

TEST_F(TxCheck, GeneratedTransactions)
{
    struct Case {
        size_t nScriptSize;
        bool ok;
    };
    // Both ends are inclusive: 2 and 100 bytes pass, 1 and 101 fail.
    const Case cases[] = {{1, false}, {2, true}, {100, true}, {101, false}};
    for (const Case& c : cases) {
        CTransaction coinbase = Coinbase(c.nScriptSize);
        ASSERT_TRUE(coinbase.IsCoinBase());
        EXPECT_EQ(coinbase.CheckTransaction(), c.ok) << c.nScriptSize;
        EXPECT_EQ(coinbase.nDoSPenalty, c.ok ? 0 : 100) << c.nScriptSize;
    }

    // An empty output is what a coinstake starts with.
    CTransaction coinstake = UserTx();
    // With a real input and a second output behind it, the empty first output makes a coinstake.
    // The same empty output in a plain user transaction is refused.
    coinstake.vout.insert(coinstake.vout.begin(), CTxOut(0, CScript()));
    ASSERT_TRUE(coinstake.IsCoinStake());
    EXPECT_TRUE(coinstake.CheckTransaction());
}

TEST_F(TxCheck, Finality)
{
    TestChain chain;
    chain.Build(100); // nBestHeight 100
    // The clock keeps running in this test, so the time cases stay 10 and 1,000 seconds away from
    // it and not at the edge.
    const int64_t nNow = GetAdjustedTime();
    struct Case {
        const char* label;
        uint32_t nLockTime;
        bool fFinalInputs;
        int nHeight;
        int64_t nTime;
        bool final;
    };
    // A lock below 500,000,000 is a height and from there on a time. It must be strictly below the
    // value compared with: lock 49 passes at height 50, lock 50 does not. A height of 0 is
    // replaced by the best height, so lock 100 is not final but 99 is; a time of 0 is replaced by
    // the adjusted time.
    const Case cases[] = {
        {"no lock time", 0, false, 50, 1, true},
        {"height below", 49, false, 50, 1, true},
        {"height reached", 50, false, 50, 1, false},
        {"height reached, inputs final", 50, true, 50, 1, true},
        {"height above", 51, false, 50, 1, false},
        {"largest height lock", 499999999, false, 500000000, 1, true},
        {"smallest time lock compares with the time", 500000000, false, 2147483647, 500000000, false},
        {"time passed", 500000000, false, 1, 500000001, true},
        {"height 0 reads the best height", 100, false, 0, 1, false},
        {"height 0, below the best height", 99, false, 0, 1, true},
        {"time 0 reads the adjusted time", (uint32_t)(nNow - 10), false, 1, 0, true},
        {"time 0, not yet", (uint32_t)(nNow + 1000), false, 1, 0, false},
    };
    LOCK(cs_main);
    for (const Case& c : cases) {
        CTransaction tx = UserTx();
        tx.nLockTime = c.nLockTime;
        // The largest sequence number makes an input final and switches the lock time off; 0 keeps
        // it in force.
        tx.vin[0].nSequence = c.fFinalInputs ? 0xFFFFFFFF : 0;
        EXPECT_EQ(IsFinalTx(tx, c.nHeight, c.nTime), c.final) << c.label;
    }
}

TEST_F(TxCheck, StandardnessReasons)
{
    TestChain chain;
    chain.Build(10); // nBestHeight 10: the next block is 11
    // The clock stands still, so the cases at the 120 s edge do not move when a
    // second passes between reading it and the check.
    SetMockTime(GetTime());
    const int64_t nNow = GetAdjustedTime();
    struct Case {
        const char* label;
        std::function<void(CTransaction&)> change;
        const char* reason; // "" for standard
    };
    // The size limit is exclusive, so a transaction of exactly that size is already refused. The
    // script-signature limit is inclusive: 1,647 bytes with a three-byte push prefix make 1,650
    // and pass, 1,651 do not.
    const Case cases[] = {
        {"standard", [](CTransaction&) {}, ""},
        {"version 2", [](CTransaction& tx) { tx.nVersion = 2; }, "version"},
        {"version comes first",
         [](CTransaction& tx) {
             // The zero payment alone would be reported as dust; the version is tested before the
             // outputs.
             tx.nVersion = 2;
             tx.vout[0].nValue = 0;
         },
         "version"},
        {"locked to the next height",
         [](CTransaction& tx) {
             // Finality is judged for the next block: lock 11 is not below height 11. The sequence
             // of 0 is needed, as a final input would void the lock.
             tx.nLockTime = 11;
             tx.vin[0].nSequence = 0;
         },
         "non-final"},
        {"locked to the best height", [](CTransaction& tx) {
             // One lower is enough: 10 is below 11, so the transaction can go into the next block.
             tx.nLockTime = 10;
             tx.vin[0].nSequence = 0;
         },
         ""},
        {"120 seconds ahead", [nNow](CTransaction& tx) { tx.nTime = (uint32_t)(nNow + 120); }, ""},
        {"121 seconds ahead", [nNow](CTransaction& tx) { tx.nTime = (uint32_t)(nNow + 121); }, "time-too-new"},
        {"exactly the standard size", [](CTransaction& tx) { PadToSize(tx, MAX_STANDARD_TX_SIZE); }, "tx-size"},
        // Past the size test, the padded script itself is what fails.
        {"one byte below the standard size", [](CTransaction& tx) { PadToSize(tx, MAX_STANDARD_TX_SIZE - 1); },
         "scriptpubkey"},
        {"largest script-signature",
         [](CTransaction& tx) { tx.vin[0].scriptSig = CScript() << std::vector<unsigned char>(1647, 0x01); },
         ""},
        {"script-signature too long",
         [](CTransaction& tx) { tx.vin[0].scriptSig = CScript() << std::vector<unsigned char>(1648, 0x01); },
         "scriptsig-size"},
        {"operation in the script-signature", [](CTransaction& tx) { tx.vin[0].scriptSig << OP_DUP; },
         "scriptsig-not-pushonly"},
        {"OP_RESERVED counts as a push", [](CTransaction& tx) { tx.vin[0].scriptSig << OP_RESERVED; }, ""},
        {"truncated push",
         [](CTransaction& tx) { tx.vin[0].scriptSig.push_back(0x05); tx.vin[0].scriptSig.push_back(0x01); },
         "scriptsig-not-pushonly"},
        {"long form of a short push",
         [](CTransaction& tx) {
             tx.vin[0].scriptSig = CScript();
             // Written byte by byte, because the stream operator would choose the direct push.
             // Three bytes do here what two can.
             tx.vin[0].scriptSig.push_back(OP_PUSHDATA1);
             tx.vin[0].scriptSig.push_back(0x01);
             tx.vin[0].scriptSig.push_back(0x42);
         },
         "scriptsig-non-canonical-push"},
        {"bare script output", [](CTransaction& tx) { tx.vout[0].scriptPubKey = CScript() << OP_TRUE; },
         "scriptpubkey"},
        {"payment of zero", [](CTransaction& tx) { tx.vout[0].nValue = 0; }, "dust"},
        {"null data of zero",
         [](CTransaction& tx) { tx.vout.push_back(CTxOut(0, NullData(std::vector<unsigned char>(8, 0xaa)))); }, ""},
        {"plain narration of zero",
         [](CTransaction& tx) {
             // Four parts: OP_RETURN, a two-byte tag, a second OP_RETURN and the narration. As
             // null data it may carry zero, where a payment of zero is dust.
             tx.vout.push_back(CTxOut(0, CScript() << OP_RETURN << std::vector<unsigned char>{'n', 'p'} << OP_RETURN
                                                   << std::vector<unsigned char>(24, 'x')));
         },
         ""},
        {"stealth key and narration of zero",
         [](CTransaction& tx) {
             tx.vout.push_back(CTxOut(0, CScript() << OP_RETURN << std::vector<unsigned char>(33, 0x02) << OP_RETURN
                                                   << std::vector<unsigned char>(48, 0xcc)));
         },
         ""},
        {"null data with a long-form push",
         [](CTransaction& tx) {
             // The script is still recognised as null data, since the reason is the push form and
             // not scriptpubkey. The rule on short pushes thus holds for outputs as well.
             CScript script = CScript() << OP_RETURN;
             script.push_back(OP_PUSHDATA1);
             script.push_back(0x02);
             script.push_back(0xaa);
             script.push_back(0xbb);
             tx.vout.push_back(CTxOut(0, script));
         },
         "scriptpubkey-non-canonical-push"},
        {"one payment, two null data",
         [](CTransaction& tx) {
             // The transaction keeps its one payment, so there are two null data outputs to one
             // payment, and that is too many.
             tx.vout.push_back(CTxOut(0, NullData({0xa1, 0xa2})));
             tx.vout.push_back(CTxOut(0, NullData({0xb1, 0xb2})));
         },
         "multi-op-return"},
        {"two payments, two null data",
         [](CTransaction& tx) {
             // Together with the payment already there this makes two of each, which passes: null
             // data outputs may equal the payments in number but not exceed them.
             tx.vout.push_back(CTxOut(COIN, PAY_SCRIPT));
             tx.vout.push_back(CTxOut(0, NullData({0xa1, 0xa2})));
             tx.vout.push_back(CTxOut(0, NullData({0xb1, 0xb2})));
         },
         ""},
    };
    for (const Case& c : cases) {
        CTransaction tx = UserTx();
        c.change(tx);
        std::string strReason;
        DebugLogMark mark;
        LOCK(cs_main);
        // The verdict and the reason have to agree: an empty reason means standard. A refusal is
        // told through the reason alone and nothing is logged.
        EXPECT_EQ(IsStandardTx(tx, strReason), std::string(c.reason).empty()) << c.label;
        EXPECT_EQ(strReason, c.reason) << c.label;
        EXPECT_EQ(mark.Since(), "") << c.label;
    }
}

namespace {

// Fetched inputs for tx: each previous output is given by its script, in the
// order of tx's inputs, each in a previous transaction of its own.
MapPrevTx Inputs(CTransaction& tx, const std::vector<CScript>& prevScripts)
{
    MapPrevTx inputs;
    // Replaces the inputs the caller had, script-signatures included.
    tx.vin.clear();
    for (size_t i = 0; i < prevScripts.size(); i++) {
        CTransaction prev;
        // The time and the outpoint index vary with i, so two equal scripts still give previous
        // transactions with different hashes. Otherwise they would share one map entry.
        prev.nTime = 1500000000 + i;
        prev.vin.push_back(CTxIn(COutPoint(uint256(0x99), i)));
        prev.vout.push_back(CTxOut(COIN, prevScripts[i]));
        // The disk position is a filler; the 1 is the number of outputs the index entry covers.
        inputs[prev.GetHash()] = std::make_pair(CTxIndex(CDiskTxPos(1, 2, 3), 1), prev);
        tx.vin.push_back(CTxIn(COutPoint(prev.GetHash(), 0)));
    }
    return inputs;
}

std::vector<unsigned char> Bytes(const CScript& script)
{
    // As a byte vector, a script is pushed as one data item, which is how a redeem script has to
    // appear in a script-signature.
    return std::vector<unsigned char>(script.begin(), script.end());
}

const std::vector<unsigned char> SIG(71, 0x30);
const std::vector<unsigned char> PUB(33, 0x02);

CScript PayToScript(const CScript& redeem)
{
    // The hash is taken over the exact bytes, so the script pushed by the spender must be the very
    // same one.
    return CScript() << OP_HASH160 << Hash160(redeem.begin(), redeem.end()) << OP_EQUAL;
}

} // namespace

TEST_F(TxCheck, InputStandardness)
{
    std::vector<unsigned char> pubkey(33, 0x02);
    // The last byte sets this key apart from PUB, so the multisig has two different keys.
    pubkey[32] = 0x01;
    const CScript multisig = CScript() << OP_1 << PUB << pubkey << OP_2 << OP_CHECKMULTISIG;
    CScript sixteenSigOps;
    for (int i = 0; i < 16; i++)
        sixteenSigOps << OP_CHECKSIG;
    CScript fifteenSigOps = sixteenSigOps;
    // Each operation is a single byte, so removing the last byte leaves 15 whole ones.
    fifteenSigOps.pop_back();

    struct Case {
        const char* label;
        std::vector<CScript> prevScripts;
        std::vector<CScript> scriptSigs;
        bool standard;
    };
    // The number of items pushed must be exactly what the template takes: two for a key hash, so
    // one and three both fail. For the 1-of-2 redeem script that is OP_0 and one signature, with
    // the script itself pushed on top.
    const Case cases[] = {
        {"key hash", {PAY_SCRIPT}, {CScript() << SIG << PUB}, true},
        {"key hash, one push short", {PAY_SCRIPT}, {CScript() << SIG}, false},
        {"key hash, one push extra", {PAY_SCRIPT}, {CScript() << SIG << PUB << PUB}, false},
        {"nonstandard output", {CScript() << OP_TRUE}, {CScript() << SIG}, false},
        {"null data output", {NullData({0xa1, 0xa2})}, {CScript()}, false},
        {"script-signature that fails", {PAY_SCRIPT}, {CScript() << SIG << PUB << OP_RETURN}, false},
        {"multisig redeem script",
         {PayToScript(multisig)},
         {CScript() << OP_0 << SIG << Bytes(multisig)},
         true},
        {"multisig redeem script, a signature short",
         {PayToScript(multisig)},
         {CScript() << OP_0 << Bytes(multisig)},
         false},
        {"redeem script paying to a script hash",
         {PayToScript(PayToScript(multisig))},
         {CScript() << Bytes(PayToScript(multisig))},
         false},
        {"nothing for the script hash", {PayToScript(multisig)}, {CScript()}, false},
        // A redeem script outside the templates settles the whole answer by
        // its signature operations: the second input is never looked at.
        {"odd redeem script with 15 operations",
         {PayToScript(fifteenSigOps), CScript() << OP_TRUE},
         {CScript() << Bytes(fifteenSigOps), CScript()},
         true},
        {"odd redeem script with 16 operations",
         {PayToScript(sixteenSigOps)},
         {CScript() << Bytes(sixteenSigOps)},
         false},
    };
    for (const Case& c : cases) {
        CTransaction tx = UserTx();
        // Has to come before the script-signatures are set, because it builds tx.vin anew with
        // empty ones.
        const MapPrevTx inputs = Inputs(tx, c.prevScripts);
        for (size_t i = 0; i < c.scriptSigs.size(); i++)
            tx.vin[i].scriptSig = c.scriptSigs[i];
        EXPECT_EQ(AreInputsStandard(tx, inputs), c.standard) << c.label;
    }

    // A coinbase spends nothing.
    EXPECT_TRUE(AreInputsStandard(Coinbase(2), MapPrevTx()));
    // Incomplete inputs are a caller's fault and throw.
    CTransaction tx = UserTx();
    // The outpoint of UserTx is not in the empty map, so the lookup throws instead of returning a
    // verdict.
    EXPECT_THROW(AreInputsStandard(tx, MapPrevTx()), std::runtime_error);
}

TEST_F(TxCheck, SignatureOperationCounts)
{
    const CScript multisig = CScript() << OP_1 << PUB << PUB << OP_2 << OP_CHECKMULTISIG;
    CTransaction tx = UserTx();
    const MapPrevTx inputs = Inputs(tx, {PayToScript(multisig), PAY_SCRIPT});
    tx.vin[0].scriptSig = CScript() << OP_0 << SIG << Bytes(multisig);
    tx.vin[1].scriptSig = CScript() << SIG << PUB;
    // The key-hash output of UserTx stays in front, so the legacy count is 1 + 20 = 21.
    tx.vout.push_back(CTxOut(COIN, multisig));

    // Legacy: a multisig counts 20 wherever it appears in the scripts run (the
    // redeem script is only a push here); the key-hash output 1.
    EXPECT_EQ(GetLegacySigOpCount(tx), 21u);
    // The redeem script counted accurately: two keys.
    EXPECT_EQ(GetP2SHSigOpCount(tx, inputs), 2u);
    EXPECT_EQ(GetP2SHSigOpCount(Coinbase(2), MapPrevTx()), 0u);
}

TEST_F(TxCheck, MinimumFee)
{
    const CTransaction tx = UserTx();
    struct Case {
        unsigned int nBytes;
        CAmount fee;
    };
    // The fee is 1000 * (1 + nBytes / 1000) with integer division: 999 gives 1,000, 1,000 gives
    // 2,000 and 2,500 gives 3,000. There is no upper bound in sight at 300,000 bytes.
    const Case cases[] = {{0, 1000}, {999, 1000}, {1000, 2000}, {1999, 2000}, {2500, 3000}, {300000, 301000}};
    for (const Case& c : cases) {
        // Neither the mode nor the free-transaction flag may change the result; the size passed in
        // decides.
        for (GetMinFee_mode mode : {GMF_BLOCK, GMF_RELAY, GMF_SEND}) {
            EXPECT_EQ(GetMinFee(tx, c.nBytes, true, mode), c.fee) << c.nBytes;
            EXPECT_EQ(GetMinFee(tx, c.nBytes, false, mode), c.fee) << c.nBytes;
        }
    }
}

TEST_F(TxCheck, Priority)
{
    CTransaction tx = UserTx();
    // A push of 200 bytes needs two bytes in front, which makes 202, well past the cap of 110 on
    // what an input may deduct.
    tx.vin.push_back(CTxIn(COutPoint(uint256(0x99), 1), CScript() << std::vector<unsigned char>(200, 0x01)));
    // Offsets: 41 + 106 (the whole script-signature) for the first input,
    // 41 + 110 (the cap) for the second.
    ASSERT_EQ(tx.vin[0].scriptSig.size(), 106u);
    ASSERT_EQ(tx.vin[1].scriptSig.size(), 202u);
    struct Case {
        unsigned int nSize;
        double priority;
    };
    // An offset is deducted while the size is still larger than it. From 1,000 both come off and
    // leave 702; from 250 the first leaves 103, which is below 151, so the second does not apply.
    const Case cases[] = {
        {1000, 1e6 / (1000 - 147 - 151)},
        {250, 1e6 / (250 - 147)}, // then no larger than the second offset
        {100, 1e6 / 100},         // no larger than either: unchanged
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(tx.ComputePriority(1e6, c.nSize), c.priority) << c.nSize;
    // Without a size argument the serialized size is used, and the same deductions apply.
    EXPECT_DOUBLE_EQ(tx.ComputePriority(1e6), 1e6 / (tx.GetSerializedSize() - 147 - 151));
}
