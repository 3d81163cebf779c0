/*
 * Tests building, reading, editing, printing and serializing scripts, together with the number and
 * stack helpers that work on their byte strings. Most tests walk a table whose rows give an input
 * and the expected result, usually as hex, and attach the row's input to the failure message.
 * Scripts under test come either from the push operators or, byte for byte, from hex, which also
 * allows malformed ones. Expected exceptions are compared by their message text. The tests share
 * no state and can run in any order.
 */
#include "script.h"

#include "utilstrencodings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

// The bytes become the script as they stand, with no push opcode added, so a table can hold
// truncated scripts such as 4c.
CScript ScriptFromHex(const std::string& hex)
{
    std::vector<unsigned char> v = ParseHex(hex);
    return CScript(v.begin(), v.end());
}


// Returns the empty string when f throws nothing, so a comparison with an expected message then
// fails. Anything thrown that does not derive from std::exception passes through to the caller.
template <typename F>
std::string ThrownText(F f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

struct FakeDestination {
    unsigned char id;
};

// Shares a namespace with FakeDestination, so argument-dependent lookup can find it from a
// template instantiated with that type. Moving only one of the two elsewhere would break that.
CScript GetScriptForDestination(const FakeDestination& dest) { return CScript() << OP_HASH160 << valtype(1, dest.id); }

} // namespace

TEST(ScriptPush, SetDestinationReplacesTheScript)
{
    CScript s = CScript() << OP_1 << OP_2;
    s.SetDestination(FakeDestination{7});
    // a9 is OP_HASH160, 01 pushes one byte and 07 is the id; the earlier 51 and 52 are gone.
    EXPECT_EQ(HexStr(s), "a90107");
}

TEST(ScriptPush, PushBytesPicksShortestEncoding)
{
    struct Case {
        size_t len;
        const char* prefix;
    };
    // Each row sits on an edge between encodings. 75 (4b) is the longest direct push; 76 needs
    // OP_PUSHDATA1 and a length byte, 4c 4c. Longer lengths are little-endian: 256 is 4d 00 01 and
    // 65536 is 4e 00 00 01 00.
    const Case cases[] = {
        {0, "00"},         {1, "01"},         {75, "4b"},          {76, "4c4c"},
        {255, "4cff"},     {256, "4d0001"},   {65535, "4dffff"},   {65536, "4e00000100"},
    };
    for (const Case& c : cases) {
        valtype data(c.len, 0xab);
        CScript s;
        s.PushBytes(data);
        const std::string prefix = c.prefix;
        // Fatal on purpose: with a shorter script the iterator arithmetic below would leave its
        // bounds.
        ASSERT_EQ(s.size(), prefix.size() / 2 + c.len) << c.len;
        EXPECT_EQ(HexStr(s.begin(), s.begin() + prefix.size() / 2), prefix) << c.len;
        EXPECT_TRUE(std::equal(data.begin(), data.end(), s.end() - c.len)) << c.len;
    }
}

TEST(ScriptPush, PushInt64UsesSmallOpcodesOnlyForMinusOneAndOneToSixteen)
{
    struct Case {
        int64_t n;
        const char* hex;
    };
    // Numbers are little-endian with the sign in the top bit of the last byte, so -2 is 82. When
    // the magnitude already uses that bit, another byte carries the sign: 128 is 80 00 and -128 is
    // 80 80. For the same reason the smallest int64_t, of magnitude 2^63, takes nine bytes.
    const Case cases[] = {
        {0, "00"},
        {-1, "4f"},
        {1, "51"},
        {16, "60"},
        {17, "0111"},
        {-2, "0182"},
        {127, "017f"},
        {128, "028000"},
        {255, "02ff00"},
        {-128, "028080"},
        {32768, "03008000"},
        {-32768, "03008080"},
        {2147483647, "04ffffff7f"},
        {std::numeric_limits<int64_t>::max(), "08ffffffffffffff7f"},
        {std::numeric_limits<int64_t>::min(), "09000000000000008080"},
    };
    for (const Case& c : cases) {
        CScript s;
        s << c.n;
        EXPECT_EQ(HexStr(s), c.hex) << c.n;
    }
}

TEST(ScriptPush, PushBigNumHasNoSmallNumberShortcut)
{
    struct Case {
        int64_t n;
        const char* hex;
    };
    // 1 gives the push 01 01 where operator<< gives the opcode 51. Zero is 00 in both, because an
    // empty push and OP_0 are the same byte.
    const Case cases[] = {{0, "00"}, {1, "0101"}, {-1, "0181"}, {16, "0110"}, {42, "012a"}, {128, "028000"}};
    for (const Case& c : cases) {
        CScript s;
        s.PushBigNum(CBigNum((long long)c.n));
        EXPECT_EQ(HexStr(s), c.hex) << c.n;
    }
}

TEST(ScriptPush, OpcodesAndChaining)
{
    CScript s;
    s << OP_DUP << OP_HASH160 << valtype(20, 0x11) << OP_EQUALVERIFY << OP_CHECKSIG;
    EXPECT_EQ(HexStr(s), "76a914" + std::string(40, '1') + "88ac");
    // An opcode has to fit in one byte. 256 and -1 lie just outside either end of that range and
    // must throw rather than be cut to 00 and ff.
    EXPECT_EQ(ThrownText([] { CScript().PushOpcode((opcodetype)256); }), "CScript::operator<<() : invalid opcode");
    EXPECT_EQ(ThrownText([] { CScript().PushOpcode((opcodetype)-1); }), "CScript::operator<<() : invalid opcode");
}

TEST(ScriptRead, ReadOpReportsTruncationAndPosition)
{
    struct Case {
        const char* script;
        bool ok;
        // OP_INVALIDOPCODE does not by itself mean failure: the byte ff reads successfully as that
        // opcode. Only the return value tells the two apart.
        opcodetype opcode;
        const char* data;
        size_t posAfter; // bytes consumed, also on failure
    };
    // On failure the position stays after the last part read whole. 4d01 stops at 1, since the
    // length is incomplete; 4d05000102 stops at 3, after the opcode and its two length bytes, with
    // none of the data consumed.
    const Case cases[] = {
        {"", false, OP_INVALIDOPCODE, "", 0},
        {"61", true, OP_NOP, "", 1},
        {"00", true, OP_0, "", 1},
        {"02abcd", true, (opcodetype)2, "abcd", 3},
        {"03abcd", false, OP_INVALIDOPCODE, "", 1},       // direct push short of data
        {"4c", false, OP_INVALIDOPCODE, "", 1},           // PUSHDATA1 without its length
        {"4c00", true, OP_PUSHDATA1, "", 2},
        {"4c02abcd", true, OP_PUSHDATA1, "abcd", 4},
        {"4d01", false, OP_INVALIDOPCODE, "", 1},         // half a 2-byte length
        {"4d05000102", false, OP_INVALIDOPCODE, "", 3},   // length 5, two bytes present
        {"4d0200abcd", true, OP_PUSHDATA2, "abcd", 5},
        {"4e02000000abcd", true, OP_PUSHDATA4, "abcd", 7},
        {"4effffffff00", false, OP_INVALIDOPCODE, "", 5}, // a 4 GiB claim must not wrap
        {"ff", true, OP_INVALIDOPCODE, "", 1},
    };
    for (const Case& c : cases) {
        CScript s = ScriptFromHex(c.script);
        CScript::const_iterator pc = s.begin();
        // Both outputs start with values no failing row expects, so ReadOp has to set the opcode
        // and clear the data even when it fails.
        opcodetype opcode = OP_NOP;
        valtype data(3, 0x77);
        EXPECT_EQ(s.ReadOp(pc, opcode, data), c.ok) << c.script;
        EXPECT_EQ(opcode, c.opcode) << c.script;
        EXPECT_EQ(HexStr(data), c.data) << c.script;
        EXPECT_EQ((size_t)(pc - s.begin()), c.posAfter) << c.script;

        // The form without data reads the same.
        CScript::const_iterator pc2 = s.begin();
        opcodetype opcode2 = OP_NOP;
        EXPECT_EQ(s.ReadOp(pc2, opcode2), c.ok) << c.script;
        EXPECT_EQ(opcode2, c.opcode) << c.script;
        EXPECT_EQ(pc2, pc) << c.script;
    }
}

TEST(ScriptRead, WalksEveryOperationInOrder)
{
    CScript s;
    // The sizes select the opcodes expected below: 80 is over 75 and takes OP_PUSHDATA1, 300 is
    // over 255 and takes OP_PUSHDATA2, and the empty push is OP_0.
    s << OP_1 << valtype(80, 1) << valtype(300, 2) << OP_CHECKSIG << valtype();
    std::vector<opcodetype> ops;
    std::vector<size_t> sizes;
    CScript::const_iterator pc = s.begin();
    opcodetype opcode;
    valtype data;
    while (s.ReadOp(pc, opcode, data)) {
        ops.push_back(opcode);
        sizes.push_back(data.size());
    }
    // ReadOp returns false both at the end and on a truncated push. Only the position shows that
    // the loop ended because everything was read.
    EXPECT_EQ(pc, s.end());
    EXPECT_EQ(ops, (std::vector<opcodetype>{OP_1, OP_PUSHDATA1, OP_PUSHDATA2, OP_CHECKSIG, OP_0}));
    EXPECT_EQ(sizes, (std::vector<size_t>{0, 80, 300, 0, 0}));
}

TEST(ScriptEdit, EraseMatchesOnlyAtOperationBoundaries)
{
    struct Case {
        const char* script;
        const char* pattern;
        const char* after;
        int count;
    };
    // The pattern is compared with raw bytes, but only where an operation starts. In 0302abab51ab
    // the first operation is 03 with its data 02 ab ab, then come 51 and ab, so only the final ab
    // is removed.
    const Case cases[] = {
        {"01ab01ab51", "01ab", "51", 2},
        {"0201ab", "01ab", "0201ab", 0},       // the pattern inside push data stays
        {"ab51ab", "ab", "51", 2},             // code separators around an opcode
        {"51ab", "", "51ab", 0},               // empty pattern
        {"", "ab", "", 0},
        {"51", "5151", "51", 0},               // pattern longer than what is left
        {"0302abab51ab", "ab", "0302abab51", 1}, // only the boundary occurrence
        {"4cab", "ab", "4cab", 0},             // truncated push ends the walk
        {"ab4c02ab", "ab", "4c02ab", 1},       // stops at the truncated push after removing
    };
    for (const Case& c : cases) {
        CScript s = ScriptFromHex(c.script);
        // HasMatch, which spares a copy where nothing would go, must agree.
        EXPECT_EQ(s.HasMatch(ScriptFromHex(c.pattern)), c.count > 0) << c.script << " / " << c.pattern;
        // Must come after HasMatch, because this call changes s.
        EXPECT_EQ(s.EraseMatches(ScriptFromHex(c.pattern)), c.count) << c.script << " / " << c.pattern;
        EXPECT_EQ(HexStr(s), c.after) << c.script << " / " << c.pattern;
    }
}

TEST(ScriptEdit, HasOnlyPushes)
{
    struct Case {
        const char* script;
        bool pushOnly;
    };
    // The opcode decides, up to 60 (OP_16), while pushed bytes are not judged: ab and cd in the
    // fifth row are data. A script that cannot be read to its end does not qualify, even if it
    // holds nothing but pushes.
    const Case cases[] = {
        {"", true},
        {"00", true},
        {"4f5160", true}, // -1, 1, 16
        {"50", true},     // OP_RESERVED counts as a push
        {"02abcd4c01ff", true},
        {"61", false},
        {"0051ac", false},
        {"4c", false},    // truncated
        {"0201", false},  // truncated
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScriptFromHex(c.script).HasOnlyPushes(), c.pushOnly) << c.script;
}

TEST(ScriptNumber, CastToBool)
{
    struct Case {
        const char* hex;
        bool value;
    };
    // False means zero in any length, including negative zero, where the last byte is 80. In 8000
    // the 80 is not last, so it is part of the value and the result is true.
    const Case cases[] = {
        {"", false}, {"00", false}, {"0000", false}, {"80", false}, {"0080", false},
        {"8000", true}, {"01", true}, {"0001", true}, {"81", true}, {"000080ff", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CastToBool(ParseHex(c.hex)), c.value) << c.hex;
}

TEST(ScriptNumber, CastToBigNumReadsAnyEncodingAndLimitsSize)
{
    struct Case {
        const char* hex;
        long long value;
    };
    // Padded forms are accepted: 0100 is 1. In ffffffff the top bit is the sign and the remaining
    // 31 bits give 2147483647, hence the negative value.
    const Case cases[] = {
        {"", 0}, {"00", 0}, {"80", 0}, {"0080", 0}, {"0100", 1}, {"81", -1},
        {"ffffffff", -2147483647}, {"ffffff7f", 2147483647}, {"8000", 128}, {"ff80", -255},
    };
    for (const Case& c : cases) {
        CBigNum bn = CastToBigNum(ParseHex(c.hex));
        EXPECT_EQ(bn, CBigNum(c.value)) << c.hex;
        // Normalised: the value's own minimal form.
        EXPECT_EQ(bn.GetBytes(), CBigNum(c.value).GetBytes()) << c.hex;
    }
    // Size is limited by byte count, four by default. The same five bytes pass with a limit of 5
    // and give 2^32.
    EXPECT_EQ(ThrownText([] { CastToBigNum(ParseHex("0000000001")); }), "CastToBigNum() : overflow");
    EXPECT_EQ(CastToBigNum(ParseHex("0000000001"), 5), CBigNum(1LL << 32));
}

TEST(ScriptNumber, MinimalEncodingRule)
{
    struct Case {
        const char* hex;
        bool minimal;
        long long value;
    };
    // A last byte of 00 or 80 is allowed only if the byte before it has its top bit set. So 0100
    // is a padded 1, while ff80 needs its 80, because ff alone would read as -127.
    const Case cases[] = {
        {"", true, 0},      {"00", false, 0},     {"80", false, 0},      {"0100", false, 1},
        {"0180", false, -1}, {"8000", true, 128}, {"ff80", true, -255}, {"7f", true, 127},
        {"81", true, -1},   {"ffffff7f", true, 2147483647}, {"ffffffff", true, -2147483647},
        {"00000080", false, 0},
    };
    for (const Case& c : cases) {
        // Without the minimality flag every row decodes to its value; the flag adds a refusal and
        // never changes a result.
        EXPECT_EQ(CScriptNumber(ParseHex(c.hex), false).GetInt64(), c.value) << c.hex;
        if (c.minimal) {
            EXPECT_EQ(CScriptNumber(ParseHex(c.hex), true).GetInt64(), c.value) << c.hex;
        } else {
            EXPECT_EQ(ThrownText([&] { CScriptNumber(ParseHex(c.hex), true); }),
                      "non-minimally encoded script number")
                << c.hex;
        }
    }
    EXPECT_EQ(ThrownText([] { CScriptNumber(ParseHex("0000000001"), false); }), "script number overflow");
    EXPECT_THROW(CScriptNumber(ParseHex("0000000001"), false), scriptnum_error);
    EXPECT_EQ(CScriptNumber(ParseHex("0000000001"), true, 5).GetInt64(), 1LL << 32);
}

TEST(ScriptNumber, ByteFormRoundTripsAndMatchesBigNumForm)
{
    // The smallest int64_t itself is left out: its byte form has nine bytes, more than the limit
    // of 8 used when reading back.
    const int64_t values[] = {0,      1,      -1,     127,    -127,    128,        -128,       255,
                              -255,   256,    32767,  32768,  -32768,  8388608,    2147483647, -2147483647,
                              -2147483648LL, 4294967296LL, std::numeric_limits<int64_t>::max(),
                              std::numeric_limits<int64_t>::min() + 1};
    for (int64_t v : values) {
        valtype vch = CScriptNumber(v).getvch();
        EXPECT_EQ(vch, CBigNum((long long)v).GetBytes()) << v;
        EXPECT_EQ(CScriptNumber(vch, true, 8).GetInt64(), v) << v;
    }
}

TEST(ScriptNumber, IntClampAndArithmetic)
{
    // Out-of-range values are clamped, not truncated: the low 32 bits of 4294967296 are all zero
    // and would give 0.
    EXPECT_EQ(CScriptNumber(4294967296LL).getint(), std::numeric_limits<int>::max());
    EXPECT_EQ(CScriptNumber(-4294967296LL).getint(), std::numeric_limits<int>::min());
    EXPECT_EQ(CScriptNumber(-5).getint(), -5);

    CScriptNumber a(2147483647), b(-2147483647);
    // Results may outgrow the four-byte limit that applies when bytes are decoded, since the
    // arithmetic is done in 64 bits.
    EXPECT_EQ((a + a).GetInt64(), 4294967294LL);
    EXPECT_EQ((b - a).GetInt64(), -4294967294LL);
    EXPECT_EQ((-b).GetInt64(), 2147483647);
    EXPECT_TRUE(b < a);
    EXPECT_TRUE(a > 0);
    EXPECT_TRUE(CScriptNumber(0) == 0);
    // Changes a, so it has to follow the checks that use its first value.
    a += 1;
    EXPECT_EQ(a, CScriptNumber(2147483648LL));
}

TEST(ScriptNumber, StackHelpers)
{
    std::vector<valtype> stack;
    EXPECT_EQ(ThrownText([&] { popstack(stack); }), "popstack() : stack empty");
    stack.push_back(vchTrue);
    stack.push_back(vchFalse);
    popstack(stack);
    ASSERT_EQ(stack.size(), 1u);
    // The back of the vector is the top of the stack: vchFalse, pushed last, was popped, and the
    // single byte 01 remains.
    EXPECT_EQ(stack.back(), valtype(1, 1));
    EXPECT_TRUE(vchFalse.empty() && vchZero.empty());

    valtype a = ParseHex("01"), b = ParseHex("020304");
    // The shorter value gets zero bytes at its end, the high end of a little-endian number; the
    // longer one is unchanged.
    MakeSameSize(a, b);
    EXPECT_EQ(HexStr(a), "010000");
    EXPECT_EQ(HexStr(b), "020304");
}

TEST(ScriptText, OpcodeNames)
{
    struct Case {
        int opcode;
        const char* name;
    };
    // Direct push opcodes, 01 to 4b, have no name of their own. Opcodes that push a small number
    // are named by that number, such as 51 as 1.
    const Case cases[] = {
        {0x00, "0"},          {0x01, "OP_UNKNOWN"},      {0x20, "OP_UNKNOWN"},   {0x4b, "OP_UNKNOWN"},
        {0x4c, "OP_PUSHDATA1"}, {0x4f, "-1"},           {0x50, "OP_RESERVED"},  {0x51, "1"},
        {0x60, "16"},         {0x61, "OP_NOP"},          {0x6a, "OP_RETURN"},    {0x87, "OP_EQUAL"},
        {0xa9, "OP_HASH160"}, {0xae, "OP_CHECKMULTISIG"}, {0xb0, "OP_NOP1"},      {0xb9, "OP_NOP10"},
        {0xba, "OP_UNKNOWN"}, {0xfe, "OP_UNKNOWN"},      {0xff, "OP_INVALIDOPCODE"}, {0x100, "OP_UNKNOWN"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(GetOpName((opcodetype)c.opcode), c.name) << c.opcode;
}

TEST(ScriptText, ErrorStrings)
{
    EXPECT_STREQ(ScriptErrorString(SCRIPT_ERR_OK), "No error");
    EXPECT_STREQ(ScriptErrorString(SCRIPT_ERR_EVAL_FALSE),
                 "Script evaluated without error but finished with a false/empty top stack element");
    EXPECT_STREQ(ScriptErrorString(SCRIPT_ERR_DISCOURAGE_UPGRADABLE_NOPS), "NOPx reserved for soft-fork upgrades");
    // Pins the numeric value too, so adding an enumerator ahead of this one fails here.
    EXPECT_EQ((int)SCRIPT_ERR_DISCOURAGE_UPGRADABLE_NOPS, 27);
    EXPECT_STREQ(ScriptErrorString(SCRIPT_ERR_ERROR_COUNT), "unknown error");
    EXPECT_STREQ(ScriptErrorString((ScriptError_t)-1), "unknown error");
}

TEST(ScriptText, ScriptToString)
{
    const std::string hash20(40, 'c');
    struct Case {
        std::string script;
        std::string text;
        std::string shortText;
    };
    // Pushes of up to four bytes print as numbers, longer ones as hex: 01 02 03 is 1 + 2*256 +
    // 3*65536 = 197121. The short form keeps ten characters of a pushed value, which also cuts
    // -2147483647 to -214748364. A truncated push prints [error] after the operations already
    // read.
    const Case cases[] = {
        {"", "", ""},
        {"76a914" + hash20 + "88ac", "OP_DUP OP_HASH160 " + hash20 + " OP_EQUALVERIFY OP_CHECKSIG",
         "OP_DUP OP_HASH160 cccccccccc OP_EQUALVERIFY OP_CHECKSIG"},
        {"4c", "[error]", "[error]"},
        {"030102034c", "197121 [error]", "197121 [error]"},
        {"00", "0", "0"},
        {"0181", "-1", "-1"},
        {"02ff00", "255", "255"},
        {"4f5160", "-1 1 16", "-1 1 16"},
        {"04ffffffff", "-2147483647", "-214748364"},
        {"050102030405", "0102030405", "0102030405"},
        {"ba", "OP_UNKNOWN", "OP_UNKNOWN"},
    };
    for (const Case& c : cases) {
        CScript s = ScriptFromHex(c.script);
        EXPECT_EQ(s.ToString(), c.text) << c.script;
        EXPECT_EQ(s.ToString(true), c.shortText) << c.script;
    }
}

TEST(ScriptText, ScriptValueAndBytesToHex)
{
    EXPECT_EQ(ScriptValueToString(valtype()), "0");
    EXPECT_EQ(ScriptValueToString(ParseHex("81")), "-1");
    // Five bytes are too long to print as a number, so even a zero appears as hex.
    EXPECT_EQ(ScriptValueToString(ParseHex("0000000080")), "0000000080");
    EXPECT_EQ(BytesToHex(valtype()), "");
    EXPECT_EQ(BytesToHex(valtype(), true), "");
    EXPECT_EQ(BytesToHex(ParseHex("00ab"), true), "00 ab");
    EXPECT_EQ(BytesToHex(ParseHex("00ab")), "00ab");
}

TEST(ScriptSerialize, WrittenAsByteVector)
{
    CScript s;
    s << OP_1 << valtype(300, 7);
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << s;
    EXPECT_EQ(ss.size(), 3 + s.size());
    // The script has 1 + 3 + 300 = 304 bytes, or 0x0130. Lengths from 253 to 65535 are written as
    // fd and two little-endian bytes, giving fd 30 01.
    EXPECT_EQ(HexStr(ss.begin(), ss.begin() + 3), "fd3001");
    CScript back;
    ss >> back;
    EXPECT_EQ(back, s);
}
