// Script verification with real signatures, on both paths: the consensus
// VerifyScript/VerifySignature and the checker VerifyScript with a
// SignatureChecker.

#include "interpreter.h"
#include "key.h"
#include "pubkey.h"
#include "transaction.h"
#include "utilstrencodings.h"
#include "test/lib/der.h"
#include "test/lib/ecc_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

typedef std::vector<unsigned char> bytes;

const ScriptError_t OK = SCRIPT_ERR_OK;
const unsigned int ENC = SCRIPT_FLAG_STRICT_ENCODING;
const unsigned int P2SH = SCRIPT_FLAG_P2SH;
// P2SH is not among these flags, so under POLICY the checker does not run redeem scripts.
const unsigned int POLICY = 0x92; // STRICT_ENCODING, NULL_DUMMY, REJECT_NOPS

bytes KeyBytes(const CPubKey& pubkey) { return bytes(pubkey.begin(), pubkey.end()); }

// The same signature with S replaced by n - S.
bytes HighS(const bytes& der)
{
    bytes r, s;
    SplitDerSignature(der, r, s);
    // For ECDSA, (R, n - S) satisfies the same equation as (R, S). Where this form is refused, the
    // cause is a rule about S and not the arithmetic.
    return StrictDerSignature(r, CurveOrderMinus(Magnitude32(s)));
}

// The same signature with a superfluous zero byte in front of R: BER, which
// the lax reader still accepts.
bytes PaddedR(const bytes& der)
{
    bytes r, s;
    SplitDerSignature(der, r, s);
    // DER allows a leading zero only where the next byte would otherwise read as a sign bit. One
    // more zero leaves the number the same and breaks only the strict form.
    r.insert(r.begin(), 0x00);
    return DerSignature(r, s);
}

// Gives each test fixed keys and a one-input transaction, and runs every case through both
// verification paths. gtest builds a new fixture for each test, so a test may change txTo without
// affecting others.
class VerifyTest : public ECCTestSuite
{
protected:

    void SetUp() override
    {
        // Fixed secrets made of repeated bytes 0x21, 0x22 and 0x23 give the same three compressed
        // keys in every run.
        for (int i = 0; i < 3; i++)
            keys[i] = MakeKey((unsigned char)(0x21 + i), true);
        keyU = MakeKey(0x31, false);
        // The default would be the current time, and the transaction being signed should be the
        // same in every run.
        txTo.nTime = 1234;
        // No transaction with hash 77 is needed: the tests hand the output script straight to
        // VerifyScript.
        txTo.vin.push_back(CTxIn(uint256(77), 0));
        txTo.vout.push_back(CTxOut(COIN, CScript() << OP_1));
    }

    static CKey MakeKey(unsigned char fill, bool fCompressed)
    {
        unsigned char secret[32];
        memset(secret, fill, sizeof(secret));
        CKey key;
        key.Set(secret, secret + 32, fCompressed);
        return key;
    }

    // DER signature of input 0 of txTo over scriptCode, without hash type.
    bytes SignDER(const CKey& key, const CScript& scriptCode, int nHashType = SIGHASH_ALL)
    {
        bytes vchSig;
        // The hash type goes into the signed hash even though its byte is not appended here.
        // Callers that append one themselves must use the same value, or the signature will not
        // match.
        EXPECT_TRUE(key.Sign(SignatureHash(scriptCode, txTo, 0, nHashType), vchSig, 1));
        return vchSig;
    }

    bytes Sign(const CKey& key, const CScript& scriptCode, int nHashType = SIGHASH_ALL)
    {
        bytes vchSig = SignDER(key, scriptCode, nHashType);
        // Verification takes the hash type from this last byte, after the DER data.
        vchSig.push_back((unsigned char)nHashType);
        return vchSig;
    }

    // The final 0 leaves the hash type open, so any type the signature carries is taken. Only a
    // verdict comes back on this path, not a reason.
    bool Consensus(const CScript& scriptSig, const CScript& scriptPubKey, unsigned int flags)
    {
        return VerifyScript(scriptSig, scriptPubKey, txTo, 0, flags, 0);
    }

    // Uses the overload that takes a SignatureChecker and returns its error code. It also checks
    // that the returned bool and the error agree, so the tables need to list only the error.
    ScriptError_t Checker(const CScript& scriptSig, const CScript& scriptPubKey, unsigned int flags)
    {
        ScriptError_t err = SCRIPT_ERR_OK;
        bool fOk = VerifyScript(scriptSig, scriptPubKey, flags, SignatureChecker(txTo, 0), &err);
        EXPECT_EQ(fOk, err == SCRIPT_ERR_OK);
        return err;
    }

    // One spend with an expected result for each path. The two may differ: a row with fConsensus
    // false and checkerError OK records a spend that only the checker accepts.
    struct Case {
        std::string name;
        CScript scriptSig;
        CScript scriptPubKey;
        unsigned int flags;
        bool fConsensus;
        ScriptError_t checkerError;
    };

    void Run(const std::vector<Case>& cases)
    {
        for (const Case& c : cases) {
            EXPECT_EQ(Consensus(c.scriptSig, c.scriptPubKey, c.flags), c.fConsensus) << c.name;
            ScriptError_t err = Checker(c.scriptSig, c.scriptPubKey, c.flags);
            EXPECT_EQ(err, c.checkerError) << c.name << ": " << ScriptErrorString(err);
        }
    }

    CKey keys[3];
    CKey keyU;
    // Signatures cover this transaction, so a test that changes it must do so before signing.
    CTransaction txTo;
};

CScript PayToScriptHash(const CScript& redeem)
{
    // The hash is taken over the raw script bytes, the same bytes PushScript puts on the stack for
    // OP_HASH160 to hash.
    uint160 id = Hash160(redeem.begin(), redeem.end());
    return CScript() << OP_HASH160 << id << OP_EQUAL;
}

// Wraps the whole script in one push, so that it arrives on the stack as a single element and is
// not run as part of scriptSig.
CScript PushScript(const CScript& script) { return CScript() << bytes(script.begin(), script.end()); }

} // namespace

TEST_F(VerifyTest, PayToKeyAndKeyHash)
{
    const bytes key0 = KeyBytes(keys[0].GetPubKey());
    const CScript p2pk = CScript() << key0 << OP_CHECKSIG;
    const uint160 id = keys[0].GetPubKey().GetID();
    const CScript p2pkh = CScript() << OP_DUP << OP_HASH160 << id << OP_EQUALVERIFY << OP_CHECKSIG;
    // CHECKSIGVERIFY takes its result off the stack, so OP_1 is there to leave a true value at the
    // end.
    const CScript p2pkVerify = CScript() << key0 << OP_CHECKSIGVERIFY << OP_1;
    const bytes sig = Sign(keys[0], p2pk);
    const bytes sigByOther = Sign(keys[1], p2pk);
    // Made separately from sig because a signature covers the output script, and this script is a
    // different one.
    const bytes sigPkh = Sign(keys[0], p2pkh);
    // A failed CHECKSIG pushes false and the script runs on to its end, hence EVAL_FALSE. The
    // VERIFY operations stop on the spot with an error of their own, and with the wrong key
    // EQUALVERIFY stops the script before any signature is checked.
    Run({
        {"pay to key", CScript() << sig, p2pk, 0, true, OK},
        {"pay to key, policy flags", CScript() << sig, p2pk, POLICY, true, OK},
        {"pay to key, other key's signature", CScript() << sigByOther, p2pk, 0, false, SCRIPT_ERR_EVAL_FALSE},
        {"pay to key, signature over other code", CScript() << Sign(keys[0], p2pkh), p2pk, 0, false,
         SCRIPT_ERR_EVAL_FALSE},
        {"pay to key, empty signature", CScript() << OP_0, p2pk, 0, false, SCRIPT_ERR_EVAL_FALSE},
        {"pay to key hash", CScript() << sigPkh << key0, p2pkh, POLICY, true, OK},
        {"pay to key hash, wrong key", CScript() << sigPkh << KeyBytes(keys[1].GetPubKey()), p2pkh, 0, false,
         SCRIPT_ERR_EQUALVERIFY},
        {"CHECKSIGVERIFY", CScript() << Sign(keys[0], p2pkVerify), p2pkVerify, 0, true, OK},
        {"CHECKSIGVERIFY, bad", CScript() << sigByOther, p2pkVerify, 0, false, SCRIPT_ERR_CHECKSIGVERIFY},
    });
}

TEST_F(VerifyTest, UncompressedKey)
{
    const CScript p2pk = CScript() << KeyBytes(keyU.GetPubKey()) << OP_CHECKSIG;
    // 65 bytes are the prefix 04 with both coordinates, against 33 for a compressed key. POLICY
    // includes STRICT_ENCODING, which must still accept this form.
    ASSERT_EQ(keyU.GetPubKey().size(), 65u);
    Run({{"uncompressed key", CScript() << Sign(keyU, p2pk), p2pk, POLICY, true, OK}});
}

TEST_F(VerifyTest, SignatureAndKeyForms)
{
    // Outputs ending in NOT tell a check that pushed false (the script goes on
    // and succeeds) from a script that failed.
    const bytes key0 = KeyBytes(keys[0].GetPubKey());
    const CScript p2pk = CScript() << key0 << OP_CHECKSIG;
    const CScript p2pkNot = CScript() << key0 << OP_CHECKSIG << OP_NOT;
    const bytes derNot = SignDER(keys[0], p2pkNot);

    // The type 0x04 is both signed and appended, so the signature itself is valid and a refusal
    // can only come from the type.
    bytes sigType4 = SignDER(keys[0], p2pkNot, 0x04);
    sigType4.push_back(0x04);
    // The rewriting works on bare DER data, so the hash type byte is added after it and not
    // before.
    bytes sigHighS = HighS(derNot);
    sigHighS.push_back(SIGHASH_ALL);
    bytes sigBER = PaddedR(derNot);
    sigBER.push_back(SIGHASH_ALL);

    // The uncompressed key re-prefixed as hybrid (06/07 by the parity of y).
    bytes hybrid = KeyBytes(keyU.GetPubKey());
    // hybrid[64] is the last byte of y, so its low bit is the parity: 06 for even, 07 for odd. The
    // 64 coordinate bytes stay as they were.
    hybrid[0] = 0x06 | (hybrid[64] & 1);
    const CScript hybridNot = CScript() << hybrid << OP_CHECKSIG << OP_NOT;
    const CScript hybridPk = CScript() << hybrid << OP_CHECKSIG;
    // Two signatures are needed because the signed script includes the NOT in one case and lacks
    // it in the other.
    const bytes sigHybridNot = Sign(keyU, hybridNot), sigHybrid = Sign(keyU, hybridPk);

    // With a NOT output, true on the consensus path means that the signature check gave false.
    // EVAL_FALSE from the checker means the reverse: the signature verified and NOT turned that
    // into false. So a row such as "high S" with true and EVAL_FALSE shows the two paths
    // disagreeing about the same signature.
    Run({
        // hash type 0x04: the consensus path calls it non-canonical, the
        // checker verifies it unless STRICT_ENCODING
        {"hash type 04", CScript() << sigType4, p2pkNot, 0, true, SCRIPT_ERR_EVAL_FALSE},
        {"hash type 04, strict", CScript() << sigType4, p2pkNot, ENC, false, SCRIPT_ERR_SIG_HASHTYPE},
        // high S never verifies on the consensus path; the checker refuses it
        // only under LOW_S
        {"high S", CScript() << sigHighS, p2pkNot, 0, true, SCRIPT_ERR_EVAL_FALSE},
        {"high S, strict", CScript() << sigHighS, p2pkNot, ENC, false, SCRIPT_ERR_EVAL_FALSE},
        {"high S, policy", CScript() << sigHighS, p2pkNot, POLICY, false, SCRIPT_ERR_EVAL_FALSE},
        {"high S, LOW_S", CScript() << sigHighS, p2pkNot, SCRIPT_FLAG_LOW_S, true, SCRIPT_ERR_UNKNOWN_ERROR},
        // BER: readable, not strict DER
        {"padded R", CScript() << sigBER, p2pkNot, 0, true, SCRIPT_ERR_EVAL_FALSE},
        {"padded R, strict", CScript() << sigBER, p2pkNot, ENC, false, SCRIPT_ERR_SIG_DER},
        {"padded R, STRICT_DER", CScript() << sigBER, p2pkNot, SCRIPT_FLAG_STRICT_DER, true, SCRIPT_ERR_SIG_DER},
        // hybrid keys: never on the consensus path; the checker hands them on
        {"hybrid key", CScript() << sigHybridNot, hybridNot, 0, true, SCRIPT_ERR_EVAL_FALSE},
        {"hybrid key, strict", CScript() << sigHybridNot, hybridNot, ENC, false, SCRIPT_ERR_PUBKEYTYPE},
        {"hybrid key, pay to key", CScript() << sigHybrid, hybridPk, 0, false, OK},
        // an empty signature is false, or a DER failure when strict
        {"empty signature", CScript() << OP_0, p2pkNot, 0, true, OK},
        {"empty signature, strict", CScript() << OP_0, p2pkNot, ENC, false, SCRIPT_ERR_SIG_DER},
        // flags that only the checker reads leave the consensus path alone
        {"high S, checker-only bits", CScript() << sigHighS, p2pkNot, 0x6c, true, SCRIPT_ERR_UNKNOWN_ERROR},
    });

    // Over the plain output: the checker accepts what the consensus path
    // never does.
    const bytes derPk = SignDER(keys[0], p2pk);
    // Signed anew, because the signatures above cover the script ending in NOT and would not match
    // the plain one.
    bytes sigHighSPk = HighS(derPk), sigBERPk = PaddedR(derPk);
    sigHighSPk.push_back(SIGHASH_ALL);
    sigBERPk.push_back(SIGHASH_ALL);
    // POLICY does not include LOW_S, so the checker lets the high S through even under the policy
    // flags.
    EXPECT_EQ(Checker(CScript() << sigHighSPk, p2pk, POLICY), OK);
    EXPECT_FALSE(Consensus(CScript() << sigHighSPk, p2pk, 0));
    EXPECT_EQ(Checker(CScript() << sigBERPk, p2pk, 0), OK);
    EXPECT_FALSE(Consensus(CScript() << sigBERPk, p2pk, 0));
}

TEST_F(VerifyTest, Multisig)
{
    bytes k[3];
    for (int i = 0; i < 3; i++)
        k[i] = KeyBytes(keys[i].GetPubKey());
    // Two signatures out of three keys. The signatures must come in the same order as their keys.
    const CScript ms = CScript() << OP_2 << k[0] << k[1] << k[2] << OP_3 << OP_CHECKMULTISIG;
    const CScript msVerify = CScript() << OP_2 << k[0] << k[1] << k[2] << OP_3 << OP_CHECKMULTISIGVERIFY << OP_1;
    // Two sets, since the VERIFY form is another script and needs signatures of its own.
    bytes s[3], sv[3];
    for (int i = 0; i < 3; i++) {
        s[i] = Sign(keys[i], ms);
        sv[i] = Sign(keys[i], msVerify);
    }
    // A single zero byte is false as a value but is not the empty element OP_0 pushes, and
    // NULL_DUMMY asks for the empty one.
    const bytes dummy00 = {0x00};
    // Signatures and keys are matched from the top of the stack down, and a key that has been
    // tried is used up. For s[1] s[0], the top signature belongs to key 1 and misses keys 3 and 2,
    // which leaves one key for two signatures. CHECKMULTISIG also pops one element more than its
    // counts call for, so without the leading OP_0 it runs out of stack.
    Run({
        {"keys 1 and 2", CScript() << OP_0 << s[0] << s[1], ms, 0, true, OK},
        {"keys 1 and 3, policy", CScript() << OP_0 << s[0] << s[2], ms, POLICY, true, OK},
        {"keys 2 and 3", CScript() << OP_0 << s[1] << s[2], ms, 0, true, OK},
        {"out of key order", CScript() << OP_0 << s[1] << s[0], ms, 0, false, SCRIPT_ERR_EVAL_FALSE},
        {"one key twice", CScript() << OP_0 << s[0] << s[0], ms, 0, false, SCRIPT_ERR_EVAL_FALSE},
        {"extra element missing", CScript() << s[0] << s[1], ms, 0, false, SCRIPT_ERR_INVALID_STACK_OPERATION},
        {"dummy 00", CScript() << dummy00 << s[0] << s[1], ms, 0, true, OK},
        {"dummy 00, NULL_DUMMY", CScript() << dummy00 << s[0] << s[1], ms, SCRIPT_FLAG_NULL_DUMMY, false,
         SCRIPT_ERR_SIG_NULLDUMMY},
        {"dummy 00, policy", CScript() << dummy00 << s[0] << s[1], ms, POLICY, false, SCRIPT_ERR_SIG_NULLDUMMY},
        {"VERIFY form", CScript() << OP_0 << sv[0] << sv[1], msVerify, 0, true, OK},
        {"VERIFY form, bad", CScript() << OP_0 << sv[1] << sv[0], msVerify, 0, false,
         SCRIPT_ERR_CHECKMULTISIGVERIFY},
    });
}

TEST_F(VerifyTest, MultisigStrictEncodingPerPair)
{
    // A junk key among the keys: skipped without STRICT_ENCODING, fatal with
    // it once the walk reaches it.
    const bytes junkKey(33, 0x05);
    const bytes k0 = KeyBytes(keys[0].GetPubKey()), k1 = KeyBytes(keys[1].GetPubKey());
    // "First" refers to the order of the walk: the key pushed last is nearest the top, so the junk
    // key is tried before k0.
    const CScript msJunkFirst = CScript() << OP_1 << k0 << junkKey << OP_2 << OP_CHECKMULTISIG;
    const CScript msJunkLast = CScript() << OP_1 << junkKey << k1 << OP_2 << OP_CHECKMULTISIG;
    Run({
        // the walk starts at the key nearest the top: the junk key
        {"junk key tried, loose", CScript() << OP_0 << Sign(keys[0], msJunkFirst), msJunkFirst, 0, true, OK},
        {"junk key tried, strict", CScript() << OP_0 << Sign(keys[0], msJunkFirst), msJunkFirst, ENC, false,
         SCRIPT_ERR_PUBKEYTYPE},
        // a match before the junk key ends the walk
        {"junk key never reached", CScript() << OP_0 << Sign(keys[1], msJunkLast), msJunkLast, ENC, true, OK},
    });
}

TEST_F(VerifyTest, PayToScriptHash)
{
    const bytes k0 = KeyBytes(keys[0].GetPubKey()), k1 = KeyBytes(keys[1].GetPubKey());
    const CScript redeem = CScript() << OP_1 << k0 << k1 << OP_2 << OP_CHECKMULTISIG;
    const CScript p2sh = PayToScriptHash(redeem);
    // Inside a redeem script, a signature covers the redeem script itself and not the output
    // script with the hash.
    const bytes sig = Sign(keys[1], redeem);
    // Signed over the output script: the redeem script's hash still matches, so the first
    // evaluation succeeds and only running the redeem script shows the mismatch.
    const bytes sigWrongCode = Sign(keys[1], p2sh);
    // Removes the one element left for it, so it ends with an empty stack, which counts as false
    // even though no operation failed.
    const CScript dropper = CScript() << OP_DROP;
    // The output script first compares the hash of the top element; the redeem script then runs on
    // what lies below it. A wrong hash fails in the first step. With an empty scriptSig there is
    // nothing for OP_HASH160 to take, hence the stack error.
    Run({
        {"1-of-2 redeem script", CScript() << OP_0 << sig << PushScript(redeem), p2sh, 0, true, OK},
        {"1-of-2 redeem script, P2SH", CScript() << OP_0 << sig << PushScript(redeem), p2sh, P2SH, true, OK},
        // the consensus path runs the redeem script whatever the flags; the
        // checker only with P2SH
        {"bad signature", CScript() << OP_0 << sigWrongCode << PushScript(redeem), p2sh, 0, false, OK},
        {"bad signature, policy", CScript() << OP_0 << sigWrongCode << PushScript(redeem), p2sh, POLICY, false, OK},
        {"bad signature, P2SH", CScript() << OP_0 << sigWrongCode << PushScript(redeem), p2sh, P2SH, false,
         SCRIPT_ERR_EVAL_FALSE},
        // push-only is tested after both evaluations, and only for P2SH
        // outputs
        {"NOP in scriptSig", CScript() << OP_NOP << OP_0 << sig << PushScript(redeem), p2sh, 0, false, OK},
        {"NOP in scriptSig, P2SH", CScript() << OP_NOP << OP_0 << sig << PushScript(redeem), p2sh, P2SH, false,
         SCRIPT_ERR_SIG_PUSHONLY},
        {"NOP in scriptSig, plain output", CScript() << OP_NOP << OP_1, CScript(), P2SH, true, OK},
        {"redeem script leaves nothing", CScript() << OP_1 << PushScript(dropper), PayToScriptHash(dropper), P2SH,
         false, SCRIPT_ERR_EVAL_FALSE},
        {"redeem script with another hash", CScript() << OP_1 << PushScript(dropper), p2sh, P2SH, false,
         SCRIPT_ERR_EVAL_FALSE},
        {"redeem script fails", CScript() << PushScript(CScript() << OP_RETURN),
         PayToScriptHash(CScript() << OP_RETURN), P2SH, false, SCRIPT_ERR_OP_RETURN},
        {"empty scriptSig", CScript(), p2sh, P2SH, false, SCRIPT_ERR_INVALID_STACK_OPERATION},
    });
}

TEST_F(VerifyTest, PushOnlySigAndGeneralRules)
{
    // The byte 80 is zero with the sign bit set and counts as false. OP_RESERVED ranks among the
    // push opcodes by its number, so it passes the push-only test and fails only when it is
    // executed. OP_DUP does not pass that test, although the consensus path runs it and succeeds.
    Run({
        {"true left, empty output", CScript() << OP_1, CScript(), 0, true, OK},
        {"negative zero left", CScript() << bytes{0x80}, CScript(), 0, false, SCRIPT_ERR_EVAL_FALSE},
        {"nothing left", CScript(), CScript(), 0, false, SCRIPT_ERR_EVAL_FALSE},
        {"scriptSig fails", CScript() << OP_RETURN, CScript() << OP_1, 0, false, SCRIPT_ERR_OP_RETURN},
        {"output fails", CScript() << OP_1, CScript() << OP_2DROP, 0, false, SCRIPT_ERR_INVALID_STACK_OPERATION},
        // conditions do not carry from one script into the next
        {"open IF in scriptSig", CScript() << OP_1 << OP_IF, CScript() << OP_ENDIF << OP_1, 0, false,
         SCRIPT_ERR_UNBALANCED_CONDITIONAL},
        // PUSH_ONLY_SIG is read by the checker path alone, before anything runs
        {"DUP in scriptSig, PUSH_ONLY_SIG", CScript() << OP_1 << OP_DUP, CScript(), SCRIPT_FLAG_PUSH_ONLY_SIG, true,
         SCRIPT_ERR_SIG_PUSHONLY},
        {"pushes, PUSH_ONLY_SIG", CScript() << OP_1 << OP_RESERVED, CScript() << OP_DROP, SCRIPT_FLAG_PUSH_ONLY_SIG,
         false, SCRIPT_ERR_BAD_OPCODE},
        {"NOP1 in output, policy", CScript() << OP_1, CScript() << OP_NOP1, POLICY, false,
         SCRIPT_ERR_DISCOURAGE_UPGRADABLE_NOPS},
        {"NOP1 in output", CScript() << OP_1, CScript() << OP_NOP1, 0, true, OK},
    });
}

TEST_F(VerifyTest, ScriptCode)
{
    // A signature signs the script from the last OP_CODESEPARATOR on, with its
    // own push taken out.
    const bytes key0 = KeyBytes(keys[0].GetPubKey());
    const CScript tail = CScript() << key0 << OP_CHECKSIG;
    // OP_1 OP_DROP has no effect on the stack. It only puts something in front of the separator,
    // so that the whole script and the signed tail differ.
    const CScript separated = CScript() << OP_1 << OP_DROP << OP_CODESEPARATOR << key0 << OP_CHECKSIG;
    const CScript dropTail = CScript() << OP_DROP << key0 << OP_CHECKSIG;
    const bytes sigOverDropTail = Sign(keys[0], dropTail);
    // The output contains the very signature that must verify over it. No signature can cover
    // itself, so its push is removed before hashing; what remains is dropTail, which is what was
    // signed. When run, the embedded copy is pushed and dropped, and the one from scriptSig is
    // checked.
    const CScript selfContaining = (CScript() << sigOverDropTail) + dropTail;
    Run({
        {"after separator", CScript() << Sign(keys[0], tail), separated, 0, true, OK},
        {"whole script signed", CScript() << Sign(keys[0], separated), separated, 0, false, SCRIPT_ERR_EVAL_FALSE},
        {"own push removed", CScript() << sigOverDropTail, selfContaining, 0, true, OK},
    });
}

TEST_F(VerifyTest, HashTypeParameter)
{
    // With a hash type given, the signature's last byte must equal it.
    const CScript p2pk = CScript() << KeyBytes(keys[0].GetPubKey()) << OP_CHECKSIG;
    const CScript scriptSig = CScript() << Sign(keys[0], p2pk, SIGHASH_ALL);
    // A last argument of 0 sets no condition, so the signature's own type SIGHASH_ALL is accepted.
    EXPECT_TRUE(VerifyScript(scriptSig, p2pk, txTo, 0, 0, 0));
    EXPECT_TRUE(VerifyScript(scriptSig, p2pk, txTo, 0, 0, SIGHASH_ALL));
    EXPECT_FALSE(VerifyScript(scriptSig, p2pk, txTo, 0, 0, SIGHASH_NONE));
}

TEST_F(VerifyTest, VerifySignatureChecksTheOutpoint)
{
    const CScript p2pk = CScript() << KeyBytes(keys[0].GetPubKey()) << OP_CHECKSIG;
    CTransaction txFrom;
    txFrom.nTime = 99;
    // Output 0 fails for any input because of OP_RETURN, so a spend naming it shows that the
    // script is picked by the outpoint's index.
    txFrom.vout.push_back(CTxOut(COIN, CScript() << OP_RETURN));
    txFrom.vout.push_back(CTxOut(COIN, p2pk));
    // Taken after txFrom has its time and both outputs, because its hash covers them.
    txTo.vin[0].prevout = COutPoint(txFrom.GetHash(), 1);
    txTo.vin[0].scriptSig = CScript() << Sign(keys[0], p2pk);

    struct Case {
        const char* name;
        COutPoint prevout;
        bool fOk;
    };
    // Each row carries a valid signature over its own outpoint by the right key. A refusal
    // therefore comes from the hash that does not match, from the index 2 beyond the two outputs,
    // or from the OP_RETURN script.
    const Case cases[] = {
        {"names the output", COutPoint(txFrom.GetHash(), 1), true},
        {"names an output txFrom lacks", COutPoint(txFrom.GetHash(), 2), false},
        {"names another transaction", COutPoint(uint256(5), 1), false},
        {"names the failing output", COutPoint(txFrom.GetHash(), 0), false},
    };
    for (const Case& c : cases) {
        CTransaction tx = txTo;
        // Has to be set before the hash is computed below, since the outpoint is part of what is
        // signed.
        tx.vin[0].prevout = c.prevout;
        // the outpoint is signed, so sign anew for each
        uint256 hash = SignatureHash(txFrom.vout[1].scriptPubKey, tx, 0, SIGHASH_ALL);
        bytes vchSig;
        ASSERT_TRUE(keys[0].Sign(hash, vchSig, 1));
        vchSig.push_back(SIGHASH_ALL);
        tx.vin[0].scriptSig = CScript() << vchSig;
        EXPECT_EQ(VerifySignature(txFrom, tx, 0, 0, 0), c.fOk) << c.name;
    }
}

TEST_F(VerifyTest, VerifySignatureOutOfRangeInputStops)
{
    CTransaction txFrom;
    // txTo has one input, so index 1 is just past the end. gtest runs the call in a child process
    // and matches the pattern against its error output; the dots and parentheses are escaped
    // because the pattern is a regular expression.
    EXPECT_DEATH(VerifySignature(txFrom, txTo, 1, 0, 0), "nIn < txTo\\.vin\\.size\\(\\)");
}

// Admission verifies once under the policy flags and takes a pass there for a
// pass under none. That holds only while each of those flags is a reason to
// fail and nothing else: over spends that meet each flag at each of its
// points, a verdict of true under any set of them must stay true under every
// subset, and each flag must refuse one of them.
TEST_F(VerifyTest, FlagsThatOnlyRefuseNeverTurnAFailureIntoAPass)
{
    const bytes key0 = KeyBytes(keys[0].GetPubKey()), key1 = KeyBytes(keys[1].GetPubKey());
    const CScript p2pk = CScript() << key0 << OP_CHECKSIG;
    const CScript p2pkNot = CScript() << key0 << OP_CHECKSIG << OP_NOT;
    const CScript ms = CScript() << OP_1 << key0 << key1 << OP_2 << OP_CHECKMULTISIG;
    const CScript msNot = CScript() << OP_1 << key0 << key1 << OP_2 << OP_CHECKMULTISIG << OP_NOT;
    // OP_NOP2 does nothing when the redeem script runs, so the spend passes without flags and
    // REJECT_NOPS can refuse it at this level too.
    const CScript redeem = CScript() << OP_NOP2 << key0 << OP_CHECKSIG;
    bytes sigBER = PaddedR(SignDER(keys[0], p2pkNot));
    sigBER.push_back(SIGHASH_ALL);
    bytes sigType4 = SignDER(keys[0], p2pkNot, 0x04);
    sigType4.push_back(0x04);
    bytes hybrid = KeyBytes(keyU.GetPubKey());
    hybrid[0] = 0x06 | (hybrid[64] & 1);
    const CScript hybridNot = CScript() << hybrid << OP_CHECKSIG << OP_NOT;
    const CScript hybridPk = CScript() << hybrid << OP_CHECKSIG;
    bytes sigBERPk = PaddedR(SignDER(keys[0], p2pk));
    sigBERPk.push_back(SIGHASH_ALL);
    const bytes dummy00 = {0x00};
    struct Spend {
        const char* name;
        CScript scriptSig, scriptPubKey;
    };
    // The negated rows matter most: there a failing check makes the script succeed. A flag that
    // turned an accepted signature into a plain false, and did not stop the script, would make
    // such a spend pass with the flag and fail without it. The "multisig failing" row signs
    // another script on purpose, so the check gives false and only the dummy element is left to
    // object to.
    const Spend spends[] = {
        {"pay to key", CScript() << Sign(keys[0], p2pk), p2pk},
        {"BER signature", CScript() << sigBERPk, p2pk},
        {"hybrid key", CScript() << Sign(keyU, hybridPk), hybridPk},
        {"BER signature, check negated", CScript() << sigBER, p2pkNot},
        {"unknown hash type, check negated", CScript() << sigType4, p2pkNot},
        {"hybrid key, check negated", CScript() << Sign(keyU, hybridNot), hybridNot},
        {"empty signature, check negated", CScript() << OP_0, p2pkNot},
        {"multisig, dummy 00", CScript() << dummy00 << Sign(keys[1], ms), ms},
        {"multisig failing, dummy 00, negated", CScript() << dummy00 << Sign(keys[1], p2pk), msNot},
        {"NOP1 executed", CScript() << OP_1, CScript() << OP_NOP1},
        {"NOP10 not executed", CScript() << OP_0, CScript() << OP_IF << OP_NOP10 << OP_ENDIF << OP_1},
        {"NOP2 in a redeem script", CScript() << Sign(keys[0], redeem) << PushScript(redeem),
         PayToScriptHash(redeem)},
    };
    const unsigned int bits[] = {SCRIPT_FLAG_STRICT_ENCODING, SCRIPT_FLAG_NULL_DUMMY, SCRIPT_FLAG_REJECT_NOPS};
    unsigned int nAll = 0;
    for (unsigned int bit : bits)
        nAll |= bit;
    // Ties this list to the shared constant: if a flag is added there, the test stops here until
    // the flag is added to bits and, because of the final check, to a spend that it refuses.
    ASSERT_EQ(nAll, SCRIPT_FLAGS_ONLY_REFUSING);

    unsigned int nRefusedSomewhere = 0;
    for (const Spend& s : spends) {
        for (unsigned int flags = 0; flags <= nAll; flags++) {
            // The loop counts through all numbers up to nAll, so those with bits outside the set
            // are skipped. A refused spend is skipped as well, because only a pass under the
            // larger set says something about its subsets.
            if ((flags & ~nAll) != 0 || !Consensus(s.scriptSig, s.scriptPubKey, flags))
                continue;
            // sub & ~flags is zero only when sub has no bit that flags lacks. This includes 0, the
            // case admission relies on, and flags itself.
            for (unsigned int sub = 0; sub <= flags; sub++) {
                if ((sub & ~flags) == 0)
                    EXPECT_TRUE(Consensus(s.scriptSig, s.scriptPubKey, sub)) << s.name << " " << flags << " " << sub;
            }
        }
        // A refusal counts for a flag only if the spend passes without flags; otherwise the spend
        // would have failed anyway.
        if (Consensus(s.scriptSig, s.scriptPubKey, 0)) {
            for (unsigned int bit : bits) {
                if (!Consensus(s.scriptSig, s.scriptPubKey, bit))
                    nRefusedSomewhere |= bit;
            }
        }
    }
    // Without this the loops above could pass while testing nothing: a flag that refuses none of
    // the spends would meet the subset rule trivially.
    EXPECT_EQ(nRefusedSomewhere, nAll);
}
