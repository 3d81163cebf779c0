/*
 * Tests the two entry points of the JSON reader: read_string, which stops after the first value,
 * and read_string_exact, which accepts nothing but white space after it. Many tables compare by
 * writing the parsed value back in compact form, so they depend on the writer too; the number and
 * string tables look at the stored value directly. The last tests cover the limits on nesting and
 * text size, and check that a failed read leaves the caller's value unchanged.
 */
#include "jsonreader.h"
#include "jsonwriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

using namespace json_spirit;

namespace {

// Cannot be mistaken for a parsed value: a JSON string would be written back with quotes around
// it, and no other kind begins with a parenthesis.
const char* const FAILS = "(fails)";

// The compact form of what the lenient reader makes of the text, or FAILS.
std::string Lenient(const std::string& text)
{
    Value v;
    return read_string(text, v) ? write_string(v, false) : FAILS;
}

// As Lenient, but a text with anything other than white space after the value gives FAILS.
std::string Exact(const std::string& text)
{
    Value v;
    return read_string_exact(text, v) ? write_string(v, false) : FAILS;
}

// Puts nDepth opening characters before inner and as many closing ones after it: Nested(2, '[',
// ']') is "[[]]".
std::string Nested(int nDepth, char open, char close, const std::string& inner = "")
{
    return std::string(nDepth, open) + inner + std::string(nDepth, close);
}

TEST(JsonReader, Structures)
{
    // The texts are std::string rather than C strings because two of them contain a NUL. Those are
    // built with an explicit length, as the literal would otherwise be cut at that byte.
    struct Case {
        std::string text;
        std::string compact; // or FAILS
    };
    const Case cases[] = {
        {" \t\r\n[ 1 , \"a\" , true , false , null ] \n", "[1,\"a\",true,false,null]"},
        {"{}", "{}"},
        {"[]", "[]"},
        {"{ \"a\" : [ { } , [ ] ] }", "{\"a\":[{},[]]}"},
        {"{\"b\":1,\"a\":2,\"b\":3}", "{\"b\":1,\"a\":2,\"b\":3}"}, // order and repeats kept
        {"{\"\":0}", "{\"\":0}"},
        {"\"top-level string\"", "\"top-level string\""},
        {"7", "7"},
        {"null", "null"},
        {"", FAILS},
        {"   ", FAILS},
        {"[1,]", FAILS},
        {"[,1]", FAILS},
        {"[1 2]", FAILS},
        {"{\"a\":1,}", FAILS},
        {"{\"a\" 1}", FAILS},
        {"{a:1}", FAILS},
        {"{'a':1}", FAILS},
        {"{\"a\":}", FAILS},
        {"{1:1}", FAILS},
        {"[", FAILS},
        {"{", FAILS},
        {"{\"a\"", FAILS},
        {"{\"a\":1", FAILS},
        {"[1", FAILS},
        {"]", FAILS},
        {"tru", FAILS},
        {"True", FAILS},
        {"nul", FAILS},
        {"NaN", FAILS},
        {"Infinity", FAILS},
        {"-Infinity", FAILS},
        {"[\v1]", FAILS}, // only JSON's four white-space characters
        {std::string("[1,\0 2]", 7), FAILS},
        {std::string("\0[1]", 4), FAILS},
    };
    for (const Case& c : cases) {
        // No text in this table has a valid value followed by something else, so both readers must
        // give the same answer.
        EXPECT_EQ(Lenient(c.text), c.compact) << c.text;
        EXPECT_EQ(Exact(c.text), c.compact) << c.text;
    }
}

TEST(JsonReader, LenientFormIgnoresWhatFollowsTheFirstValue)
{
    struct Case {
        const char* text;
        const char* lenient;
        const char* exact;
    };
    // The lenient reader takes the longest start of the text that is a full number. "1e" has no
    // exponent digits, so it reads as 1 with "e" left over; "01" ends after the 0; "-0x10" ends
    // after "-0", which is written as 0. The exact reader rejects the same texts because of what
    // is left.
    const Case cases[] = {
        {"12abc", "12", FAILS},
        {"1,5", "1", FAILS},
        {"1.5.5", "1.50000000", FAILS},
        {" 12 \r\n", "12", "12"},
        {"01", "0", FAILS}, // JSON has no leading zeros
        {"1.", "1", FAILS},
        {"1e", "1", FAILS},
        {"-0x10", "0", FAILS},
        {"nullx", "null", FAILS},
        {"[1] [2]", "[1]", FAILS},
        {"{\"method\":\"getinfo\"} trailing text", "{\"method\":\"getinfo\"}", FAILS},
        {"\"abc\"def", "\"abc\"", FAILS},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Lenient(c.text), c.lenient) << c.text;
        EXPECT_EQ(Exact(c.text), c.exact) << c.text;
    }
}

TEST(JsonReader, Numbers)
{
    const int64_t nMin = std::numeric_limits<int64_t>::min();
    const int64_t nMax = std::numeric_limits<int64_t>::max();
    struct Case {
        const char* text;
        Value_type type; // null_type: fails
        bool fUnsigned;
        double dValue; // compared through get_real
        uint64_t nBits; // for ints: get_uint64
    };
    // Integers are signed while they fit in int64 and unsigned from 2^63 up to 2^64-1; one step
    // beyond either end they become reals. A fraction or exponent makes a real even where the
    // value is whole, as with 1e2. For -42 the expected bits are 2^64 - 42, the two's complement
    // form.
    const Case cases[] = {
        {"0", int_type, false, 0, 0},
        {"-0", int_type, false, 0, 0},
        {"42", int_type, false, 42, 42},
        {"-42", int_type, false, -42, (uint64_t)-42},
        {"9223372036854775807", int_type, false, 9223372036854775807.0, (uint64_t)nMax},
        {"9223372036854775808", int_type, true, 9223372036854775808.0, (uint64_t)nMax + 1},
        {"18446744073709551615", int_type, true, 18446744073709551615.0, std::numeric_limits<uint64_t>::max()},
        {"-9223372036854775808", int_type, false, -9223372036854775808.0, (uint64_t)nMin},
        // Beyond 64 bits: reals.
        {"18446744073709551616", real_type, false, 18446744073709551616.0, 0},
        {"-9223372036854775809", real_type, false, -9223372036854775809.0, 0},
        {"123456789012345678901234567890", real_type, false, 123456789012345678901234567890.0, 0},
        {"1.5", real_type, false, 1.5, 0},
        {"-0.25", real_type, false, -0.25, 0},
        {"1e2", real_type, false, 100, 0},
        {"1E+2", real_type, false, 100, 0},
        {"1e-2", real_type, false, 0.01, 0},
        {"0.1", real_type, false, 0.1, 0},
        {"1.7976931348623157e308", real_type, false, 1.7976931348623157e308, 0},
        {"4.9e-324", real_type, false, 4.9e-324, 0},
        {"1e0000000000000000000001", real_type, false, 10, 0},
        {"0e99999999999999999999", real_type, false, 0, 0},
        // Not JSON numbers, or not representable.
        {"+1", null_type, false, 0, 0},
        {".5", null_type, false, 0, 0},
        {"-", null_type, false, 0, 0},
        {"--1", null_type, false, 0, 0},
        {"- 1", null_type, false, 0, 0},
        {"1e400", null_type, false, 0, 0},
        {"-1e400", null_type, false, 0, 0},
        {"1e99999999999999999999", null_type, false, 0, 0},
        {"1e-400", null_type, false, 0, 0},
        {"1e-99999999999999999999", null_type, false, 0, 0},
    };
    for (const Case& c : cases) {
        Value v;
        bool fRead = read_string_exact(c.text, v);
        EXPECT_EQ(fRead, c.type != null_type) << c.text;
        // Stops here for rejected texts, as v would still be null and get_real would throw.
        if (!fRead)
            continue;
        EXPECT_EQ(v.type(), c.type) << c.text;
        EXPECT_EQ(v.get_real(), c.dValue) << c.text;
        // nBits and fUnsigned mean nothing for reals, whose rows fill them with 0 and false.
        if (c.type == int_type) {
            EXPECT_EQ(v.is_uint64(), c.fUnsigned) << c.text;
            EXPECT_EQ(v.get_uint64(), c.nBits) << c.text;
        }
    }
    // So many digits that no double holds them.
    Value v;
    // 400 nines are close to 1e400, above the largest double of about 1.8e308.
    EXPECT_FALSE(read_string(std::string(400, '9'), v));
    // This is 1e-401, which would underflow to zero, and it is refused rather than read as 0. The
    // table's "0e99999999999999999999" is accepted because its digits really are zero.
    EXPECT_FALSE(read_string("0." + std::string(400, '0') + "1", v));
    // With 300 zeros the value is 1e-301, which is in range, so a long text alone is no reason to
    // fail.
    EXPECT_TRUE(read_string("0." + std::string(300, '0') + "1", v));
    EXPECT_EQ(v.get_real(), 1e-301);
}

TEST(JsonReader, DecimalsOfUpToEightPlacesAreKeptExactly)
{
    // Amounts are written with eight places; read back, they must be the same
    // number of granets, which a double above 2^26 coins cannot hold.
    struct Case {
        // nUnits is the decimal times 10^8, so 1.5 becomes 150000000. It is checked where fExact
        // is true.
        const char* text;
        bool fExact;
        int64_t nUnits;
        const char* written;
    };
    // Near 75000197 neighbouring doubles are 2^-26 apart, about 1.5e-8, which is wider than one
    // unit of 1e-8; the last digit survives only if the integer is kept beside the double. The
    // signed range is lopsided, so -92233720368.54775808 fits while the same digits without the
    // sign are one unit too many.
    const Case cases[] = {
        {"75000197.00007919", true, 7500019700007919, "75000197.00007919"},
        {"-92233720368.54775808", true, std::numeric_limits<int64_t>::min(), "-92233720368.54775808"},
        {"92233720368.54775807", true, std::numeric_limits<int64_t>::max(), "92233720368.54775807"},
        {"1.5", true, 150000000, "1.50000000"},
        {"-0.00000001", true, -1, "-0.00000001"},
        {"92233720368.54775808", false, 0, "92233720368.54776001"}, // beyond 64 bits: a double
        {"0.000000001", false, 0, "0.00000000"},                     // nine places: a double
        {"1.5e0", false, 0, "1.50000000"},                           // an exponent: a double
    };
    for (const Case& c : cases) {
        Value v;
        ASSERT_TRUE(read_string_exact(c.text, v)) << c.text;
        EXPECT_EQ(v.type(), real_type) << c.text;
        int64_t nUnits = 0;
        EXPECT_EQ(v.get_fixed8(nUnits), c.fExact) << c.text;
        if (c.fExact)
            EXPECT_EQ(nUnits, c.nUnits) << c.text;
        // Keeping the exact units must not alter the plain reading: get_real still gives the
        // double that strtod finds for the text.
        EXPECT_EQ(v.get_real(), std::strtod(c.text, nullptr)) << c.text;
        EXPECT_EQ(write_string(v, false), c.written) << c.text;
    }
}

TEST(JsonReader, Strings)
{
    struct Case {
        std::string text;
        bool ok;
        std::string bytes;
    };
    // Escapes are turned into UTF-8. For the pair d83d de00 the reader must form 0x10000 + (0x3d
    // << 10) + 0x200 = 0x1f600, which is f0 9f 98 80. Half a pair has no UTF-8 form, so it fails
    // the whole text, whereas raw high bytes are copied without a check.
    const Case cases[] = {
        {"\"\"", true, ""},
        {"\"\\\" \\\\ \\/ \\b \\f \\n \\r \\t\"", true, "\" \\ / \b \f \n \r \t"},
        {"\"\\u0041\\u00e9\\u00E9\\u20ac\"", true, "A\xc3\xa9\xc3\xa9\xe2\x82\xac"},
        {"\"\\ud83d\\ude00\"", true, "\xf0\x9f\x98\x80"},  // a surrogate pair
        {"\"\\uDBFF\\uDFFF\"", true, "\xf4\x8f\xbf\xbf"},  // U+10FFFF
        {"\"\\u0000\"", true, std::string("\0", 1)},
        {"\"\xc3\xa9\xf0\x9f\x98\x80\"", true, "\xc3\xa9\xf0\x9f\x98\x80"},
        {"\"\xff\xfe\x80\"", true, "\xff\xfe\x80"}, // raw bytes taken as they stand
        {"\"\x7f\"", true, "\x7f"},
        {"\"\\ud83d\"", false, ""},          // lone high surrogate
        {"\"\\ude00\"", false, ""},          // lone low surrogate
        {"\"\\ud83d\\u0041\"", false, ""},   // high surrogate, then no low one
        {"\"\\ud83d\\ud83d\"", false, ""},
        {"\"\\ud83dx\"", false, ""},
        {"\"\\u12\"", false, ""},            // cut-off escapes
        {"\"\\u12", false, ""},
        {"\"\\u", false, ""},
        {"\"\\", false, ""},
        {"\"\\ud83d\\u", false, ""},
        {"\"\\ud83d\\", false, ""},
        {"\"\\u12g4\"", false, ""},
        {"\"\\x41\"", false, ""},            // no such escape
        {"\"\\'\"", false, ""},
        {"\"abc", false, ""},                // unterminated
        {"\"a\nb\"", false, ""},             // raw control characters
        {"\"a\tb\"", false, ""},
        {std::string("\"a\0b\"", 5), false, ""},
        {"'abc'", false, ""},
    };
    for (const Case& c : cases) {
        Value v;
        bool fRead = read_string(c.text, v);
        EXPECT_EQ(fRead, c.ok) << c.text;
        // Skips the comparison when the outcome itself was wrong, since that has been reported
        // already and v may hold no string.
        if (fRead && c.ok) {
            EXPECT_EQ(v.get_str(), c.bytes) << c.text;
        }
    }
}

TEST(JsonReader, NestingLimit)
{
    Value v;
    EXPECT_TRUE(read_string(Nested(MAX_JSON_DEPTH, '[', ']'), v));
    EXPECT_FALSE(read_string(Nested(MAX_JSON_DEPTH + 1, '[', ']'), v));

    std::string objects;
    for (int i = 0; i < MAX_JSON_DEPTH; ++i)
        objects += "{\"a\":";
    EXPECT_TRUE(read_string(objects + "1" + std::string(MAX_JSON_DEPTH, '}'), v));
    // Here the innermost value is an object rather than a number, which makes MAX_JSON_DEPTH + 1
    // open braces.
    EXPECT_FALSE(read_string(objects + "{}" + std::string(MAX_JSON_DEPTH, '}'), v));

    // Depth counts the open brackets, not the ones read so far: siblings at
    // the limit are fine.
    std::string inner = Nested(MAX_JSON_DEPTH - 1, '[', ']');
    // The outer bracket plus MAX_JSON_DEPTH - 1 inner ones reach the limit exactly, twice. A
    // counter that was not lowered at each closing bracket would fail on the second sibling.
    EXPECT_TRUE(read_string("[" + inner + "," + inner + "]", v));
}

TEST(JsonReader, HostileTextFailsWithoutHarm)
{
    Value v("untouched");
    // Long runs of brackets would exhaust the stack of a reader that recursed without a limit. The
    // other texts stop in the middle of a string or an escape, or ask for a number no double can
    // hold. In the last one, 999 backslashes make 499 escaped pairs and one left over.
    const std::string cases[] = {
        std::string(1000000, '['),
        std::string(1000000, '{'),
        Nested(600000, '[', ']'),
        std::string(500000, '[') + "\"\\u",
        "[" + std::string(1000000, '1') + "e99999]",
        std::string("[\"\\u0000", 8),
        std::string(100000, '\0'),
        "\"" + std::string(999, '\\'), // ends in a cut-off escape
    };
    for (const std::string& text : cases) {
        // The message shows 20 characters, as some of these texts are a million long.
        EXPECT_FALSE(read_string(text, v)) << text.substr(0, 20);
        EXPECT_FALSE(read_string_exact(text, v)) << text.substr(0, 20);
    }
    EXPECT_EQ(v.get_str(), "untouched"); // a failed read leaves the value alone
}

TEST(JsonReader, TextSizeLimit)
{
    // The limit is on the whole text, white space and ignored tail included.
    std::string text = "1" + std::string(MAX_JSON_TEXT_SIZE - 1, ' ');
    Value v;
    EXPECT_TRUE(read_string_exact(text, v));
    text += ' ';
    // The extra space lies after the first value, which the lenient reader would otherwise ignore,
    // so the size has to be checked on the text as a whole.
    EXPECT_FALSE(read_string(text, v));
    EXPECT_FALSE(read_string_exact(text, v));
}

} // namespace
