/*
 * Signs spends of several output scripts with chosen private keys and checks the resulting input
 * scripts, both complete and partial. MakeTransactions builds a funding transaction and a spending
 * transaction whose input i spends output i, so one index picks the script, the input and the
 * matching output. A test then fills a key store, lets SignSignature write the scriptSig into the
 * spending transaction, and either verifies it or takes it apart with Pushes. The later tests feed
 * such scripts, or handmade ones, to CombineSignatures and compare the merged result. Key stores
 * and transactions are local to each test, so what a store lacks decides which signing fails.
 */
#include "sign.h"

#include "destination.h"
#include "interpreter.h"
#include "key.h"
#include "keystore.h"
#include "pubkey.h"
#include "script.h"
#include "standard.h"
#include "transaction.h"
#include "utilstrencodings.h"
#include "test/lib/ecc_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The P2SH flag is left out here, so the direct VerifyScript call below has to add it for redeem
// scripts to run.
const unsigned int POLICY_FLAGS = SCRIPT_FLAG_STRICT_ENCODING | SCRIPT_FLAG_NULL_DUMMY | SCRIPT_FLAG_REJECT_NOPS;

// Both helpers are static and refer to the fixture's keys by index, 0 to 2, so a test can name the
// same key in a script and in a key store.
class SignTest : public ThreeKeySuite<1>
{
protected:
    // The order of the indices becomes the key order in the script, and signatures have to follow
    // that order. Multisig(2, {2, 0}) gives OP_2, key 2, key 0, OP_2, OP_CHECKMULTISIG.
    static CScript Multisig(int m, const std::vector<int>& which)
    {
        CScript s;
        s << CScript::EncodeOP_N(m);
        for (int i : which)
            s << PubBytes(i);
        s << CScript::EncodeOP_N((int)which.size()) << OP_CHECKMULTISIG;
        return s;
    }

    // A transaction paying to each script, and one spending each of its
    // outputs (with as many outputs, so SIGHASH_SINGLE has a match).
    static void MakeTransactions(const std::vector<CScript>& scripts, CTransaction& txFrom, CTransaction& txTo)
    {
        txFrom = CTransaction();
        // The outpoint is made up. The tests only spend txFrom and don't look up what it spends
        // itself.
        txFrom.vin.push_back(CTxIn(COutPoint(uint256(77), 0)));
        for (const CScript& s : scripts)
            txFrom.vout.push_back(CTxOut(1000, s));
        txTo = CTransaction();
        for (size_t i = 0; i < scripts.size(); ++i) {
            // The hash is taken here, so txFrom must already hold all its outputs. Adding or
            // changing one afterwards would change the hash and leave these inputs pointing at
            // nothing.
            txTo.vin.push_back(CTxIn(COutPoint(txFrom.GetHash(), (uint32_t)i)));
            // The outputs pay key 0 whatever script the input spends; 900 out of 1000 keeps the
            // spend below its input value.
            txTo.vout.push_back(CTxOut(900, GetScriptForDestination(Pub(0).GetID())));
        }
    }

};

// The pushes of a script-signature.
std::vector<valtype> Pushes(const CScript& script)
{
    std::vector<valtype> out;
    CScript::const_iterator pc = script.begin();
    opcodetype op;
    valtype data;
    // ReadOp returns false both at the end and at a truncated push, so a cut-off script yields a
    // shorter list. OP_0 yields an empty element, which the tests use to find the multisig dummy.
    while (script.ReadOp(pc, op, data)) {
        // Opcodes up to OP_PUSHDATA4 carry literal data. OP_1 to OP_16 lie above it and would be
        // reported here, although they push numbers. EXPECT is used because ASSERT can't be used
        // in a function that returns a value.
        EXPECT_LE(op, OP_PUSHDATA4) << HexStr(script);
        out.push_back(data);
    }
    return out;
}

} // namespace

// Runs five output forms against five hash types, and signs all inputs of a transaction before
// verifying any of them.
TEST_F(SignTest, SignedSpendsVerify)
{
    CScript p2pkh = GetScriptForDestination(Pub(0).GetID());
    CScript p2pk = CScript() << PubBytes(1) << OP_CHECKSIG;
    CScript multi = Multisig(2, {0, 1, 2});
    // The keys are listed as 2, then 0, so signatures made in index order instead of script order
    // would not verify.
    CScript redeemMulti = Multisig(2, {2, 0});
    CScript redeemP2pkh = GetScriptForDestination(Pub(1).GetID());
    std::vector<CScript> scripts = {
        p2pkh, p2pk, multi,
        GetScriptForDestination(CScriptID(redeemMulti)),
        GetScriptForDestination(CScriptID(redeemP2pkh)),
    };
    // Parallel to scripts: entry i names scripts[i], so both lists must change together.
    const char* names[] = {"pubkeyhash", "pubkey", "2-of-3 multisig", "scripthash 2-of-2", "scripthash pubkeyhash"};

    CBasicKeyStore store;
    for (int i = 0; i < 3; ++i)
        store.AddKey(Key(i));
    store.AddCScript(redeemMulti);
    store.AddCScript(redeemP2pkh);

    const int hashTypes[] = {SIGHASH_ALL, SIGHASH_NONE, SIGHASH_SINGLE, SIGHASH_ALL | SIGHASH_ANYONECANPAY,
                             SIGHASH_SINGLE | SIGHASH_ANYONECANPAY};
    for (int hashType : hashTypes) {
        // Fresh transactions for each hash type, so no scriptSig from the previous round can make
        // a check pass.
        CTransaction txFrom, txTo;
        MakeTransactions(scripts, txFrom, txTo);
        // Inputs can be signed one after another because a signature doesn't cover the scriptSigs
        // of the other inputs.
        for (unsigned int i = 0; i < scripts.size(); ++i) {
            std::string label = std::string(names[i]) + " hash type " + std::to_string(hashType);
            ASSERT_TRUE(SignSignature(store, txFrom, txTo, i, hashType)) << label;
            // Every signature carries the hash type as its last byte.
            for (const valtype& push : Pushes(txTo.vin[i].scriptSig)) {
                // Picks the signatures out of the pushes. With 33-byte keys the 2-of-2 redeem
                // script is 1 + 34 + 34 + 2 = 71 bytes, inside this size window, and only its
                // first byte, OP_2 (0x52) instead of 0x30, keeps it out.
                if (push.size() > 65 && push.size() <= 73 && push[0] == 0x30) {
                    // The byte is unsigned, so SIGHASH_SINGLE | SIGHASH_ANYONECANPAY compares as
                    // 0x83 = 131 and not as a negative number.
                    EXPECT_EQ(push.back(), hashType) << label;
                }
            }
        }
        // Both verification paths accept every input, redeem scripts included.
        for (unsigned int i = 0; i < scripts.size(); ++i) {
            std::string label = std::string(names[i]) + " hash type " + std::to_string(hashType);
            EXPECT_TRUE(VerifySignature(txFrom, txTo, i, POLICY_FLAGS, 0)) << label;
            EXPECT_TRUE(VerifySignature(txFrom, txTo, i, 0, 0)) << label;
            EXPECT_TRUE(VerifyScript(txTo.vin[i].scriptSig, scripts[i], POLICY_FLAGS | SCRIPT_FLAG_P2SH,
                                     SignatureChecker(txTo, i)))
                << label;
        }
        // A changed output breaks the signatures that cover it.
        if (hashType == SIGHASH_ALL) {
            // SIGHASH_ALL commits to all outputs, so a change to output 0 must fail all five
            // inputs. With SIGHASH_NONE no input would fail, and with SIGHASH_SINGLE only input 0.
            // The copy leaves txTo as signed.
            CTransaction txChanged = txTo;
            txChanged.vout[0].nValue += 1;
            for (unsigned int i = 0; i < scripts.size(); ++i)
                EXPECT_FALSE(VerifySignature(txFrom, txChanged, i, 0, 0)) << names[i];
        }
    }
}

TEST_F(SignTest, PayToKeyHashSignatureLayout)
{
    CScript p2pkh = GetScriptForDestination(Pub(0).GetID());
    CTransaction txFrom, txTo;
    MakeTransactions({p2pkh}, txFrom, txTo);
    CBasicKeyStore store;
    store.AddKey(Key(0));
    // No hash type is passed; the check for SIGHASH_ALL below pins the default.
    ASSERT_TRUE(SignSignature(store, txFrom, txTo, 0));
    std::vector<valtype> pushes = Pushes(txTo.vin[0].scriptSig);
    // An ASSERT, because the lines below index into the list.
    ASSERT_EQ(pushes.size(), 2u);
    EXPECT_EQ(pushes[0].back(), SIGHASH_ALL);
    EXPECT_TRUE(IsDERSignature(pushes[0], true));
    EXPECT_EQ(pushes[1], PubBytes(0)); // the compressed key as stored
    EXPECT_EQ(pushes[1].size(), 33u);
}

// Five outputs that can't be signed, for different reasons, and what each attempt leaves in the
// scriptSig.
TEST_F(SignTest, MissingKeysAndScriptsFail)
{
    // Needs only key 0, which the store has, so the missing redeem script is the sole reason that
    // this one fails.
    CScript redeem = Multisig(1, {0});
    CScript p2pkh = GetScriptForDestination(Pub(2).GetID());
    CScript multi = Multisig(2, {0, 1, 2});
    CScript p2sh = GetScriptForDestination(CScriptID(redeem));
    CScript nulldata = CScript() << OP_RETURN;
    // Spendable without a signature, but it matches no known form, so signing still reports
    // failure.
    CScript odd = CScript() << OP_1;

    CBasicKeyStore store;
    store.AddKey(Key(0)); // no redeem script, one of the multisig keys

    CTransaction txFrom, txTo;
    MakeTransactions({p2pkh, multi, p2sh, nulldata, odd}, txFrom, txTo);
    for (unsigned int i = 0; i < txTo.vin.size(); ++i)
        EXPECT_FALSE(SignSignature(store, txFrom, txTo, i)) << i;
    EXPECT_TRUE(txTo.vin[0].scriptSig.empty());
    // The one available multisig signature stays, behind the extra OP_0.
    std::vector<valtype> pushes = Pushes(txTo.vin[1].scriptSig);
    ASSERT_EQ(pushes.size(), 2u);
    EXPECT_TRUE(pushes[0].empty());
    // Checks the opcode itself, since an empty element could also be written as a PUSHDATA of
    // length zero.
    EXPECT_EQ(txTo.vin[1].scriptSig[0], OP_0);
    EXPECT_TRUE(txTo.vin[2].scriptSig.empty()); // unknown redeem script
    EXPECT_TRUE(txTo.vin[3].scriptSig.empty());
    EXPECT_TRUE(txTo.vin[4].scriptSig.empty());
}

TEST_F(SignTest, ScriptHashOfOneOfOneMultisig)
{
    CScript redeem = Multisig(1, {1});
    CScript p2sh = GetScriptForDestination(CScriptID(redeem));
    CBasicKeyStore store;
    store.AddKey(Key(1));
    store.AddCScript(redeem);
    CTransaction txFrom, txTo;
    MakeTransactions({p2sh}, txFrom, txTo);
    ASSERT_TRUE(SignSignature(store, txFrom, txTo, 0));
    std::vector<valtype> pushes = Pushes(txTo.vin[0].scriptSig);
    // The dummy element, one signature and the redeem script.
    ASSERT_EQ(pushes.size(), 3u);
    EXPECT_TRUE(pushes[0].empty());
    // The redeem script must be the last push and a single element, because script-hash evaluation
    // takes the top element as the script to run.
    EXPECT_EQ(pushes[2], valtype(redeem.begin(), redeem.end()));
    EXPECT_TRUE(VerifySignature(txFrom, txTo, 0, POLICY_FLAGS, 0));
}

TEST_F(SignTest, SighashSingleWithoutMatchingOutputIsRefused)
{
    CScript p2pkh = GetScriptForDestination(Pub(0).GetID());
    CBasicKeyStore store;
    store.AddKey(Key(0));
    CTransaction txFrom, txTo;
    MakeTransactions({p2pkh, p2pkh}, txFrom, txTo);
    // Input 1 now has no output 1. SIGHASH_SINGLE commits to the output with the input's own
    // index, so there is nothing for it to commit to.
    txTo.vout.resize(1);
    // A non-empty scriptSig shows that a refused call leaves the old one in place; an empty one
    // could not tell untouched from cleared.
    const CScript marker = CScript() << OP_NOP;
    txTo.vin[1].scriptSig = marker;

    // The cast gives both elements the type int, which the braced list needs to deduce its element
    // type.
    for (int hashType : {(int)SIGHASH_SINGLE, SIGHASH_SINGLE | SIGHASH_ANYONECANPAY}) {
        EXPECT_FALSE(SignSignature(store, txFrom, txTo, 1, hashType)) << hashType;
        EXPECT_EQ(txTo.vin[1].scriptSig, marker) << hashType;
        // Input 0 has its output and signs normally.
        EXPECT_TRUE(SignSignature(store, txFrom, txTo, 0, hashType)) << hashType;
    }
    // Other hash types still sign input 1.
    EXPECT_TRUE(SignSignature(store, txFrom, txTo, 1, SIGHASH_ALL));
}

TEST_F(SignTest, BadIndicesFail)
{
    CScript p2pkh = GetScriptForDestination(Pub(0).GetID());
    CBasicKeyStore store;
    store.AddKey(Key(0));
    CTransaction txFrom, txTo;
    MakeTransactions({p2pkh}, txFrom, txTo);
    EXPECT_FALSE(SignSignature(store, txFrom, txTo, 1));
    // This overload takes the spent script itself, so no output lookup is involved and the input
    // index is what fails.
    EXPECT_FALSE(SignSignature(store, p2pkh, txTo, 5));
    // The input exists this time, but it refers to an output past the end of txFrom.
    txTo.vin[0].prevout.n = 1; // txFrom has one output
    EXPECT_FALSE(SignSignature(store, txFrom, txTo, 0));
}

// Two signers each hold one key of a 2-of-3 script, bare and behind a script hash, and their
// halves are merged.
TEST_F(SignTest, MultisigSignedInHalvesAndCombined)
{
    CScript multi = Multisig(2, {0, 1, 2});
    CScript redeem = Multisig(2, {0, 1, 2});
    CScript p2sh = GetScriptForDestination(CScriptID(redeem));
    for (const CScript& script : {multi, p2sh}) {
        const std::string label = script == multi ? "bare multisig" : "scripthash multisig";
        CTransaction txFrom, txTo;
        MakeTransactions({script}, txFrom, txTo);

        CBasicKeyStore storeA, storeB;
        // A holds the later key and B the earlier one, so joining the halves as A, B would give
        // the wrong signature order.
        storeA.AddKey(Key(2));
        storeB.AddKey(Key(0));
        storeA.AddCScript(redeem);
        storeB.AddCScript(redeem);

        // Both sign their own copy of the unsigned transaction. The calls return false, yet the
        // partial scriptSig stays in the copy and is read from there.
        CTransaction txA = txTo, txB = txTo;
        EXPECT_FALSE(SignSignature(storeA, txFrom, txA, 0)) << label;
        EXPECT_FALSE(SignSignature(storeB, txFrom, txB, 0)) << label;
        const CScript sigA = txA.vin[0].scriptSig, sigB = txB.vin[0].scriptSig;
        EXPECT_FALSE(VerifySignature(txFrom, txA, 0, 0, 0)) << label;

        CScript combined = CombineSignatures(script, txTo, 0, sigA, sigB);
        // Swapping the halves must not matter, as the order comes from the keys in the script.
        EXPECT_EQ(combined, CombineSignatures(script, txTo, 0, sigB, sigA)) << label;
        CTransaction txDone = txTo;
        txDone.vin[0].scriptSig = combined;
        EXPECT_TRUE(VerifySignature(txFrom, txDone, 0, POLICY_FLAGS, 0)) << label;

        // Signatures come in key order: key 0's (from B) before key 2's (from A).
        std::vector<valtype> pushes = Pushes(combined);
        std::vector<valtype> pushesA = Pushes(sigA), pushesB = Pushes(sigB);
        // Bare: the dummy and two signatures, 3 elements. Behind a script hash the redeem script
        // follows, making 4.
        size_t nSigs = script == multi ? 3 : 4;
        ASSERT_EQ(pushes.size(), nSigs) << label;
        EXPECT_TRUE(pushes[0].empty()) << label;
        // Element 0 of a half is the dummy, so its signature is element 1.
        EXPECT_EQ(pushes[1], pushesB[1]) << label;
        EXPECT_EQ(pushes[2], pushesA[1]) << label;

        // Combining a half with itself or with nothing stays incomplete.
        txDone.vin[0].scriptSig = CombineSignatures(script, txTo, 0, sigA, sigA);
        // The same signature twice still satisfies only one key, and the script asks for two.
        EXPECT_FALSE(VerifySignature(txFrom, txDone, 0, 0, 0)) << label;
        txDone.vin[0].scriptSig = CombineSignatures(script, txTo, 0, CScript(), sigA);
        EXPECT_FALSE(VerifySignature(txFrom, txDone, 0, 0, 0)) << label;
        // A full signature survives combination with a partial one.
        txDone.vin[0].scriptSig = CombineSignatures(script, txTo, 0, combined, sigA);
        EXPECT_TRUE(VerifySignature(txFrom, txDone, 0, 0, 0)) << label;
    }
}

TEST_F(SignTest, CombineMultisigLeavesMissingSlotsEmpty)
{
    CScript multi = Multisig(2, {0, 1, 2});
    CTransaction txFrom, txTo;
    MakeTransactions({multi}, txFrom, txTo);
    CBasicKeyStore store;
    store.AddKey(Key(1));
    // The return value is ignored: one key out of the two needed gives false, and only the partial
    // scriptSig matters here.
    SignSignature(store, txFrom, txTo, 0);
    CScript partial = txTo.vin[0].scriptSig;
    std::vector<valtype> sig = Pushes(partial);
    ASSERT_EQ(sig.size(), 2u);

    // A foreign element that verifies under no key is dropped.
    CScript junk = CScript() << OP_0 << valtype(71, 0x30);
    CScript combined = CombineSignatures(multi, txTo, 0, partial, junk);
    // After the dummy come as many slots as signatures are required, here two. Key 1's signature
    // takes the first and OP_0 fills the second, so the element count is right although the spend
    // is incomplete.
    EXPECT_EQ(combined, CScript() << OP_0 << sig[1] << OP_0);
}

TEST_F(SignTest, CombineSingleKeyAndOtherScripts)
{
    CScript p2pkh = GetScriptForDestination(Pub(0).GetID());
    CTransaction txFrom, txTo;
    MakeTransactions({p2pkh}, txFrom, txTo);
    CBasicKeyStore store;
    store.AddKey(Key(0));
    ASSERT_TRUE(SignSignature(store, txFrom, txTo, 0));
    const CScript full = txTo.vin[0].scriptSig;
    // Arbitrary elements that are not signatures, used to show that some merges choose by shape
    // alone.
    const CScript two = CScript() << valtype{1} << valtype{2};
    const CScript three = CScript() << valtype{1} << valtype{2} << valtype{3};

    struct Case { CScript pubKey, sig1, sig2, expected; const char* what; };
    // For a single-key script the first scriptSig wins unless it is empty or starts with an empty
    // element; it isn't verified, so "two" is kept over the valid "full". For OP_NOP, which
    // matches no template, the script with more elements wins: three over two, in either order.
    const Case cases[] = {
        {p2pkh, CScript(), full, full, "first empty"},
        {p2pkh, full, CScript(), full, "second empty"},
        {p2pkh, CScript() << OP_0 << valtype{5}, full, full, "first starts with an empty push"},
        {p2pkh, two, full, two, "first is used when it has a signature"},
        {CScript() << OP_NOP, two, three, three, "nonstandard: the longer stack"},
        {CScript() << OP_NOP, three, two, three, "nonstandard: the longer stack, first"},
        {CScript() << OP_RETURN, two, two, two, "nulldata: equal length keeps the first"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HexStr(CombineSignatures(c.pubKey, txTo, 0, c.sig1, c.sig2)), HexStr(c.expected)) << c.what;
}

// Merging behind a script hash reads the redeem script from the last element, so a side without
// one gives way to the other side.
TEST_F(SignTest, CombineScriptHashNeedsRedeemScriptInBoth)
{
    CScript redeem = GetScriptForDestination(Pub(0).GetID());
    CScript p2sh = GetScriptForDestination(CScriptID(redeem));
    CTransaction txFrom, txTo;
    MakeTransactions({p2sh}, txFrom, txTo);
    CBasicKeyStore store;
    store.AddKey(Key(0));
    store.AddCScript(redeem);
    ASSERT_TRUE(SignSignature(store, txFrom, txTo, 0));
    const CScript full = txTo.vin[0].scriptSig;
    // Has a first element, but the last one, where the redeem script belongs, is empty.
    const CScript endsEmpty = CScript() << valtype{7} << OP_0;

    struct Case { CScript sig1, sig2, expected; const char* what; };
    const Case cases[] = {
        {CScript(), full, full, "first empty"},
        {full, CScript(), full, "second empty"},
        {endsEmpty, full, full, "first ends with an empty element"},
        {full, endsEmpty, full, "second ends with an empty element"},
        {full, full, full, "both full: merged below the redeem script"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HexStr(CombineSignatures(p2sh, txTo, 0, c.sig1, c.sig2)), HexStr(c.expected)) << c.what;
}
