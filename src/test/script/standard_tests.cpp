/*
 * Checks how scripts are classified, counted and built, mostly through tables of named cases that
 * a loop runs through one function. Well-formed scripts are assembled with stream operators,
 * malformed ones from raw hex, since a push operator would write a correct length. Rows are
 * checked with EXPECT, so one failing row doesn't hide the ones after it. The key bytes are only
 * shaped like public keys, and nothing here signs or verifies. The tests share no state and can
 * run in any order.
 */
#include "standard.h"

#include "pubkey.h"
#include "utilstrencodings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {


// The bytes go in unchanged, with no push opcode added, which makes truncated and wastefully
// encoded pushes possible.
CScript ScriptFromHex(const std::string& hex)
{
    std::vector<unsigned char> v = ParseHex(hex);
    return CScript(v.begin(), v.end());
}

// Key-shaped byte strings: a header byte and filler. Only their sizes matter to
// the templates.
valtype KeyBytes(size_t size, unsigned char fill)
{
    valtype v(size, fill);
    // Writes the first byte, so size must be at least 1. A 65-byte key gets the uncompressed
    // header 0x04, any other size the compressed header 0x02.
    v[0] = size == 65 ? 0x04 : 0x02;
    return v;
}

// Called with 33 and 65 only, the sizes that agree with the header byte KeyBytes writes.
CPubKey Key(size_t size, unsigned char fill)
{
    valtype v = KeyBytes(size, fill);
    return CPubKey(v);
}

// Joins the elements as hex with commas, so {0x01}, {0xab} becomes "01,ab" and a mismatch prints
// readably. An empty element adds no digits, and at the front no comma either.
std::string Solutions(const std::vector<valtype>& v)
{
    std::string s;
    for (const valtype& x : v)
        s += (s.empty() ? "" : ",") + HexStr(x);
    return s;
}

// OP_RETURN, the first push, OP_RETURN, the second: the shape of both
// narration outputs.
CScript Narration(const valtype& first, const valtype& second)
{
    return CScript() << OP_RETURN << first << OP_RETURN << second;
}

// n is passed separately from the keys, so that a case can state a count that doesn't match them.
CScript Multisig(int m, const std::vector<valtype>& keys, int n)
{
    CScript s;
    // The cast selects the number push, which writes a small value such as 2 as OP_2, the form the
    // multisig template looks for.
    s << (int64_t)m;
    for (const valtype& k : keys)
        s << k;
    s << (int64_t)n << OP_CHECKMULTISIG;
    return s;
}

} // namespace

// Feeds Solver scripts on both sides of each template's size limits and compares the return value,
// the type and the extracted elements.
TEST(Standard, SolverClassifiesEveryForm)
{
    // The hash is filled with 0xac, the value of OP_CHECKSIG, so a matcher that looked for opcodes
    // inside pushed data would misread it.
    const valtype k33 = KeyBytes(33, 0x11), k65 = KeyBytes(65, 0x22), h20(20, 0xac);
    const std::string hk33 = HexStr(k33), hk65 = HexStr(k65), hh20 = HexStr(h20);
    const valtype np{'n', 'p'};
    struct Case {
        const char* name;
        CScript script;
        // Solver's return value, kept apart from the type because a script can be typed
        // TX_MULTISIG and still be refused.
        bool ok;
        txnouttype type;
        std::string solutions;
    };
    // A multisig with bad counts keeps its type and elements although Solver returns false: two
    // keys with n = 1 still give "01,key,key,01". A 32-byte key breaks the shape itself, so the
    // type is nonstandard and nothing is extracted. Callers therefore can't rely on the type
    // alone. The rows also fix the limits: keys of 33 to 120 bytes, one data push of up to 40,
    // narration text of 1 to 24, and 1 to 48 after a 33-byte key.
    const Case cases[] = {
        {"p2sh with opcode-like hash", CScript() << OP_HASH160 << h20 << OP_EQUAL, true, TX_SCRIPTHASH, hh20},
        {"p2pkh", CScript() << OP_DUP << OP_HASH160 << h20 << OP_EQUALVERIFY << OP_CHECKSIG, true, TX_PUBKEYHASH, hh20},
        {"pubkey 33", CScript() << k33 << OP_CHECKSIG, true, TX_PUBKEY, hk33},
        {"pubkey 65", CScript() << k65 << OP_CHECKSIG, true, TX_PUBKEY, hk65},
        {"pubkey 120", CScript() << valtype(120, 3) << OP_CHECKSIG, true, TX_PUBKEY, HexStr(valtype(120, 3))},
        {"pubkey 32", CScript() << valtype(32, 3) << OP_CHECKSIG, false, TX_NONSTANDARD, ""},
        {"pubkey 121", CScript() << valtype(121, 3) << OP_CHECKSIG, false, TX_NONSTANDARD, ""},
        {"1-of-1", Multisig(1, {k33}, 1), true, TX_MULTISIG, "01," + hk33 + ",01"},
        {"2-of-3", Multisig(2, {k33, k65, k33}, 3), true, TX_MULTISIG, "02," + hk33 + "," + hk65 + "," + hk33 + ",03"},
        {"1-of-4", Multisig(1, {k33, k33, k33, k33}, 4), true, TX_MULTISIG,
         "01," + hk33 + "," + hk33 + "," + hk33 + "," + hk33 + ",04"},
        {"m > n", Multisig(2, {k33}, 1), false, TX_MULTISIG, "02," + hk33 + ",01"},
        {"2 keys, n = 1", Multisig(1, {k33, k33}, 1), false, TX_MULTISIG, "01," + hk33 + "," + hk33 + ",01"},
        {"m = 0", Multisig(0, {k33}, 1), false, TX_MULTISIG, "00," + hk33 + ",01"},
        {"no keys", Multisig(1, {}, 1), false, TX_MULTISIG, "01,01"},
        {"multisig short key", Multisig(1, {valtype(32, 5)}, 1), false, TX_NONSTANDARD, ""},
        {"nulldata 40", CScript() << OP_RETURN << valtype(40, 9), true, TX_NULL_DATA, ""},
        {"nulldata 41", CScript() << OP_RETURN << valtype(41, 9), false, TX_NONSTANDARD, ""},
        {"bare OP_RETURN", CScript() << OP_RETURN, true, TX_NULL_DATA, ""},
        {"OP_RETURN OP_1", CScript() << OP_RETURN << OP_1, true, TX_NULL_DATA, ""},
        {"OP_RETURN two pushes", CScript() << OP_RETURN << valtype(1, 1) << valtype(1, 1), false, TX_NONSTANDARD, ""},
        // The two narration outputs, and what they must not stretch to.
        {"narration 1", Narration(np, valtype(1, 'a')), true, TX_NULL_DATA, ""},
        {"narration 24", Narration(np, valtype(24, 'a')), true, TX_NULL_DATA, ""},
        {"narration 25", Narration(np, valtype(25, 'a')), false, TX_NONSTANDARD, ""},
        {"narration empty", Narration(np, valtype()), false, TX_NONSTANDARD, ""},
        {"narration marker nq", Narration(valtype{'n', 'q'}, valtype(5, 'a')), false, TX_NONSTANDARD, ""},
        {"narration marker npx", Narration(valtype{'n', 'p', 'x'}, valtype(5, 'a')), false, TX_NONSTANDARD, ""},
        {"narration OP_1 text", CScript() << OP_RETURN << np << OP_RETURN << OP_1, false, TX_NONSTANDARD, ""},
        {"narration without OP_RETURN", CScript() << OP_RETURN << np << valtype(5, 'a'), false, TX_NONSTANDARD, ""},
        {"narration and more", Narration(np, valtype(5, 'a')) << OP_NOP, false, TX_NONSTANDARD, ""},
        {"stealth narration 1", Narration(k33, valtype(1, 7)), true, TX_NULL_DATA, ""},
        {"stealth narration 48", Narration(k33, valtype(48, 7)), true, TX_NULL_DATA, ""},
        {"stealth narration 49", Narration(k33, valtype(49, 7)), false, TX_NONSTANDARD, ""},
        {"stealth narration empty", Narration(k33, valtype()), false, TX_NONSTANDARD, ""},
        {"stealth narration key 32", Narration(valtype(32, 2), valtype(16, 7)), false, TX_NONSTANDARD, ""},
        {"stealth narration key 34", Narration(valtype(34, 2), valtype(16, 7)), false, TX_NONSTANDARD, ""},
        {"stealth narration twice", Narration(k33, valtype(16, 7)) << OP_RETURN << valtype(16, 7), false,
         TX_NONSTANDARD, ""},
        {"empty", CScript(), false, TX_NONSTANDARD, ""},
        {"p2pkh 19-byte hash", CScript() << OP_DUP << OP_HASH160 << valtype(19, 1) << OP_EQUALVERIFY << OP_CHECKSIG,
         false, TX_NONSTANDARD, ""},
        {"p2pkh trailing opcode",
         CScript() << OP_DUP << OP_HASH160 << h20 << OP_EQUALVERIFY << OP_CHECKSIG << OP_NOP, false, TX_NONSTANDARD, ""},
        {"p2pkh truncated", ScriptFromHex("76a914" + hh20.substr(0, 20)), false, TX_NONSTANDARD, ""},
        {"p2sh 24 bytes", ScriptFromHex("a914" + hh20 + "8700"), false, TX_NONSTANDARD, ""},
        {"placeholder byte in a script", ScriptFromHex("feac"), false, TX_NONSTANDARD, ""},
        {"placeholder bytes as multisig", ScriptFromHex("fafbfaae"), false, TX_NONSTANDARD, ""},
        {"placeholder byte as narration", ScriptFromHex("6a026e706af8"), false, TX_NONSTANDARD, ""},
        {"placeholder bytes as stealth narration", ScriptFromHex("6af76af6"), false, TX_NONSTANDARD, ""},
    };
    for (const Case& c : cases) {
        // Starts at a value the failing rows don't expect, so a Solver that returned without
        // setting the type would be noticed.
        txnouttype type = TX_NULL_DATA;
        std::vector<valtype> solutions;
        EXPECT_EQ(Solver(c.script, type, solutions), c.ok) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(Solutions(solutions), c.solutions) << c.name;
    }
}

// IsStandard is stricter than Solver: 1-of-4 is a valid multisig there but is refused here, where
// three keys are the most accepted.
TEST(Standard, IsStandardBoundsBareMultisig)
{
    const valtype k = KeyBytes(33, 0x11);
    struct Case {
        const char* name;
        CScript script;
        bool standard;
        txnouttype type;
    };
    const Case cases[] = {
        {"1-of-1", Multisig(1, {k}, 1), true, TX_MULTISIG},
        {"1-of-3", Multisig(1, {k, k, k}, 3), true, TX_MULTISIG},
        {"3-of-3", Multisig(3, {k, k, k}, 3), true, TX_MULTISIG},
        {"1-of-4", Multisig(1, {k, k, k, k}, 4), false, TX_MULTISIG},
        {"nulldata", CScript() << OP_RETURN << valtype(40, 1), true, TX_NULL_DATA},
        {"pubkey", CScript() << k << OP_CHECKSIG, true, TX_PUBKEY},
        {"nonstandard", CScript() << OP_NOP, false, TX_NONSTANDARD},
    };
    for (const Case& c : cases) {
        txnouttype type;
        // The type is reported on refusal too, so the 1-of-4 row still expects TX_MULTISIG.
        EXPECT_EQ(IsStandard(c.script, type), c.standard) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
    }
}

// The number of scriptSig elements expected for each output type, with -1 where no number can be
// given.
TEST(Standard, ScriptSigArgsExpected)
{
    const std::vector<valtype> none;
    // Laid out as Solver returns it: m, the keys, then n. With m = 2 the expected count is 3, two
    // signatures and the extra element that OP_CHECKMULTISIG consumes.
    const std::vector<valtype> twoOfThree = {valtype(1, 2), valtype(33, 2), valtype(33, 2), valtype(33, 2), valtype(1, 3)};
    // The list has an element but no byte in it, so m can't be read and the answer is -1, the same
    // as for an empty list.
    const std::vector<valtype> emptyFirst = {valtype()};
    struct Case {
        txnouttype type;
        // A pointer, so rows share the vectors above, which must outlive the table.
        const std::vector<valtype>* solutions;
        int expected;
    };
    const Case cases[] = {
        {TX_NONSTANDARD, &none, -1}, {TX_PUBKEY, &none, 1},      {TX_PUBKEYHASH, &none, 2},
        {TX_SCRIPTHASH, &none, 1},   {TX_MULTISIG, &twoOfThree, 3}, {TX_MULTISIG, &none, -1},
        {TX_MULTISIG, &emptyFirst, -1}, {TX_NULL_DATA, &none, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScriptSigArgsExpected(c.type, *c.solutions), c.expected) << GetTxnOutputType(c.type);
}

TEST(Standard, TypeNames)
{
    EXPECT_STREQ(GetTxnOutputType(TX_NONSTANDARD), "nonstandard");
    EXPECT_STREQ(GetTxnOutputType(TX_PUBKEY), "pubkey");
    EXPECT_STREQ(GetTxnOutputType(TX_PUBKEYHASH), "pubkeyhash");
    EXPECT_STREQ(GetTxnOutputType(TX_SCRIPTHASH), "scripthash");
    EXPECT_STREQ(GetTxnOutputType(TX_MULTISIG), "multisig");
    EXPECT_STREQ(GetTxnOutputType(TX_NULL_DATA), "nulldata");
    // A value outside the six named types gives a null pointer, which a caller has to check before
    // printing it.
    EXPECT_EQ(GetTxnOutputType((txnouttype)6), nullptr);
}

TEST(Standard, SigOpCount)
{
    struct Case {
        const char* name;
        CScript script;
        // The accurate count takes the number of keys from an OP_1 to OP_16 right before the
        // multisig opcode.
        unsigned int accurate;
        // The rough count charges 20 for a multisig opcode whatever precedes it.
        unsigned int rough;
    };
    // OP_0 is not accepted as a key count, so even the accurate count falls back to 20. In
    // "ac0500ac" the first byte counts as 1, then 05 announces five bytes where two remain, and
    // counting stops with what it has. In "02acac" both 0xac bytes are data and count as nothing.
    const Case cases[] = {
        {"OP_3 CHECKMULTISIG", CScript() << OP_3 << OP_CHECKMULTISIG, 3, 20},
        {"OP_16 CHECKMULTISIGVERIFY", CScript() << OP_16 << OP_CHECKMULTISIGVERIFY, 16, 20},
        {"CHECKMULTISIG first", CScript() << OP_CHECKMULTISIG, 20, 20},
        {"OP_0 CHECKMULTISIG", CScript() << OP_0 << OP_CHECKMULTISIG, 20, 20},
        {"CHECKSIG CHECKSIGVERIFY", CScript() << OP_CHECKSIG << OP_CHECKSIGVERIFY, 2, 2},
        {"truncated push ends count", ScriptFromHex("ac0500ac"), 1, 1},
        {"CHECKSIG inside push data", ScriptFromHex("02acac"), 0, 0},
        {"empty", CScript(), 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.script.GetSigOpCount(true), c.accurate) << c.name;
        EXPECT_EQ(c.script.GetSigOpCount(false), c.rough) << c.name;
    }
}

// For a script-hash output the count comes from the redeem script, which is taken from the last
// push of the scriptSig.
TEST(Standard, SigOpCountOfRedeemScript)
{
    const valtype k = KeyBytes(33, 0x11);
    const CScript redeem = Multisig(2, {k, k, k}, 3);
    // The hash is filler that doesn't match the redeem script; counting works without comparing
    // them.
    const CScript p2sh = CScript() << OP_HASH160 << valtype(20, 1) << OP_EQUAL;
    struct Case {
        const char* name;
        CScript outputScript;
        CScript scriptSig;
        unsigned int expected;
    };
    // The first row finds OP_3 before OP_CHECKMULTISIG in the redeem script and counts 3. An
    // opcode that isn't a push, or a push cut short, gives 0. A final OP_1 leaves no data, so the
    // script to count is empty. If the output is not a script hash, the scriptSig is ignored and
    // the output's own operations are counted.
    const Case cases[] = {
        {"redeem pushed last", p2sh, CScript() << OP_0 << valtype(72, 1) << valtype(redeem.begin(), redeem.end()), 3},
        {"non-push in scriptSig", p2sh, CScript() << OP_DUP << valtype(redeem.begin(), redeem.end()), 0},
        {"truncated scriptSig", p2sh, ScriptFromHex("4c"), 0},
        {"empty scriptSig", p2sh, CScript(), 0},
        {"last op pushes nothing", p2sh, CScript() << valtype(redeem.begin(), redeem.end()) << OP_1, 0},
        {"not scripthash", redeem, CScript() << OP_DUP, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.outputScript.GetSigOpCount(c.scriptSig), c.expected) << c.name;
}

// A push is canonical when no shorter opcode could have pushed the same data.
TEST(Standard, HasCanonicalPushes)
{
    struct Case {
        std::string script;
        bool canonical;
    };
    // 17 needs a data byte because the number opcodes stop at 16. A direct push reaches 75 bytes
    // (4b), so PUSHDATA1 is right from 76 (4c) on. PUSHDATA2 with 255 bytes would fit PUSHDATA1,
    // and PUSHDATA4 with 256 would fit PUSHDATA2. Lengths are little-endian, so 4e00010000
    // announces 256 bytes, written as 512 hex digits. The byte 81 passes even though OP_1NEGATE
    // exists.
    const Case cases[] = {
        {"", true},
        {"0105", false},                         // OP_5 would do
        {"0100", false},                         // OP_0 would do
        {"0110", false},                         // OP_16 would do
        {"0111", true},                          // 17
        {"0181", true},                          // -1 as data
        {"4c4b" + std::string(150, '0'), false}, // 75 bytes through PUSHDATA1
        {"4c4c" + std::string(152, '0'), true},
        {"4dff00" + std::string(510, '0'), false},
        {"4e00010000" + std::string(512, '0'), false},
        {"4c", false},                           // truncated
        {"76a9ac", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScriptFromHex(c.script).HasCanonicalPushes(), c.canonical) << c.script;
}

TEST(Standard, IsPayToScriptHashAndNormalPayment)
{
    // 40 hex digits are 20 bytes; substr(2) below drops one byte and leaves 19.
    const std::string h(40, 'a');
    struct Case {
        const char* name;
        std::string script;
        bool p2sh;
        bool normal;
    };
    // A normal payment needs 25 bytes in exactly five operations, with the expected opcodes around
    // the third. The size alone isn't enough: the rows with three, four and six operations are 25
    // bytes long as well. The third operation isn't tied to a direct 20-byte push: 4c13 and 19
    // bytes also add up to 25 and pass.
    const Case cases[] = {
        {"p2sh", "a914" + h + "87", true, false},
        {"p2sh wrong push", "a915" + h + "0087", false, false},
        {"p2pkh", "76a914" + h + "88ac", false, true},
        {"p2pkh 24 bytes", "76a913" + h.substr(2) + "88ac", false, false},
        {"p2pkh, wrong last op", "76a914" + h + "88ad", false, false},
        {"third op a PUSHDATA1 of 19", "76a94c13" + h.substr(2) + "88ac", false, true},
        {"six operations", "76a913" + h.substr(2) + "88ac61", false, false},
        {"four operations", "76a915" + h + "0088", false, false},
        {"three operations", "76a916" + h + "0000", false, false},
    };
    for (const Case& c : cases) {
        CScript s = ScriptFromHex(c.script);
        EXPECT_EQ(s.IsPayToScriptHash(), c.p2sh) << c.name;
        EXPECT_EQ(s.IsNormalPaymentScript(), c.normal) << c.name;
    }
}

TEST(Standard, SetMultisigBuildsTheBareScript)
{
    // A default-constructed CPubKey holds no key.
    const CPubKey a = Key(33, 0x11), b = Key(65, 0x22), invalid;
    CScript s;
    ASSERT_TRUE(s.SetMultisig(2, {a, b, invalid}));
    // OP_2, a 33-byte push (21), a 65-byte push (41), then 00 for the invalid key. That key still
    // counts towards n, hence OP_3 (53) before OP_CHECKMULTISIG (ae). SetMultisig doesn't reject
    // it, so callers must check their keys first.
    EXPECT_EQ(HexStr(s), "5221" + HexStr(a.begin(), a.end()) + "41" + HexStr(b.begin(), b.end()) + "0053ae");
    EXPECT_EQ(HexStr(GetScriptForMultisig(2, {a, b, invalid})), HexStr(s));

    txnouttype type;
    std::vector<valtype> solutions;
    CScript valid;
    ASSERT_TRUE(valid.SetMultisig(1, {a, b}));
    EXPECT_TRUE(Solver(valid, type, solutions));
    EXPECT_EQ(type, TX_MULTISIG);

    const std::vector<CPubKey> sixteen(16, a);
    // s still holds the 2-of-3 script. Finding OP_16 at the front shows that the call replaces the
    // old contents instead of appending.
    ASSERT_TRUE(s.SetMultisig(16, sixteen));
    EXPECT_EQ(s[0], OP_16);
    // The key count sits just before the final OP_CHECKMULTISIG. 16 is the largest number that has
    // an opcode of its own.
    EXPECT_EQ(s[s.size() - 2], OP_16);
}

TEST(Standard, SetMultisigRefusesCountsAboveSixteen)
{
    const CPubKey a = Key(33, 0x11);
    struct Case {
        int required;
        size_t keys;
    };
    // Too many keys, both counts too high, only the required count too high, and a negative
    // required count.
    const Case cases[] = {{1, 17}, {17, 17}, {17, 3}, {-1, 3}};
    for (const Case& c : cases) {
        // Starts non-empty, so the check below shows that a refusal also clears the script and the
        // old contents don't survive.
        CScript s = CScript() << OP_1;
        const std::vector<CPubKey> keys(c.keys, a);
        EXPECT_FALSE(s.SetMultisig(c.required, keys)) << c.required << " of " << c.keys;
        EXPECT_TRUE(s.empty()) << c.required << " of " << c.keys;
        // The free function returns the script itself and has no flag for failure, so it throws on
        // the same input.
        EXPECT_THROW(GetScriptForMultisig(c.required, keys), std::runtime_error) << c.required << " of " << c.keys;
    }
}
