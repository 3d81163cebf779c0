/*
 * Checks the helpers that turn values into text and back: amounts, hex, Base64 and Base32,
 * integers, times and versions, along with text filtering, matching and wrapping. The tests share
 * no fixture, and many walk a local table and print the failing input. Where a function writes
 * through an output parameter, the variable is usually preset to a value the case does not expect,
 * so an output left unwritten is noticed. Mock time and translation slots are state of the whole
 * process, so the tests that set them also undo them.
 */
#include "allocators.h"
#include "ui_interface.h"
#include "util.h"
#include "utilstrencodings.h"
#include "utiltime.h"
#include "version.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <ctime>

#include <sys/stat.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Copies by range and not as a C string, so a stray zero byte in decoded data makes a comparison
// fail instead of cutting the text short.
std::string Str(const std::vector<unsigned char>& v)
{
    return std::string(v.begin(), v.end());
}

TEST(Strprintf, FormatsLongAndEmbeddedTexts)
{
    // The cast gives the argument the 64-bit type that PRId64 formats; a bare -5 is an int. In the
    // result the second of the two adjacent hyphens is the minus sign.
    EXPECT_EQ(strprintf("%d-%s-%" PRId64, 1, "a", (int64_t)-5), "1-a--5");
    std::string big(2000, 'x');
    EXPECT_EQ(strprintf("<%s>", big.c_str()), "<" + big + ">");
    EXPECT_EQ(strprintf("%s", ""), "");
}

TEST(Money, FormatMoney)
{
    struct Case {
        CAmount n;
        bool fPlus;
        const char* text;
    };
    // At least two decimals are kept and further trailing zeros are dropped: 150000000 gives 1.50,
    // while 1 needs all eight places. The plus flag marks positive amounts only, so zero stays
    // bare. INT64_MIN is listed because its magnitude does not fit in an int64_t, so simply
    // negating it would overflow.
    const Case cases[] = {
        {0, false, "0.00"},
        {0, true, "0.00"},
        {1, false, "0.00000001"},
        {-150000000, false, "-1.50"},
        {150000000, true, "+1.50"},
        {123456789, true, "+1.23456789"},
        {COIN, false, "1.00"},
        {10 * COIN, false, "10.00"},
        {CENT, false, "0.01"},
        {COIN / 10, false, "0.10"},
        {1234567890 * COIN, false, "1234567890.00"},
        {INT64_MAX, false, "92233720368.54775807"},
        {INT64_MIN, false, "-92233720368.54775808"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatMoney(c.n, c.fPlus), c.text) << c.n;
}

TEST(Money, ParseMoney)
{
    struct Case {
        const char* text;
        bool ok;
        CAmount value;
    };
    // Text without any digit, such as "" or ".", succeeds with 0, so a caller that needs a number
    // must check for that itself. The limits are ten whole digits and eight decimals. The largest
    // accepted amount, 999999999999999999, therefore still fits in 64 bits.
    const Case cases[] = {
        {"1.5", true, 150000000},
        {"", true, 0},
        {"   ", true, 0},
        {".", true, 0},
        {"5.", true, 500000000},
        {" 1.5 ", true, 150000000},
        {"0.00000001", true, 1},
        {"1234567890", true, 123456789000000000LL},
        {"9999999999.99999999", true, 999999999999999999LL},
        {"-1", false, 0},
        {"+1", false, 0},
        {"1,5", false, 0},
        {"1.123456789", false, 0},
        {"12345678901", false, 0},
        {"1.5x", false, 0},
        {"1 2", false, 0},
        {"1.5 .5", false, 0},
        {"0x10", false, 0},
        {"1e5", false, 0},
    };
    for (const Case& c : cases) {
        CAmount v = -42;
        EXPECT_EQ(ParseMoney(c.text, v), c.ok) << c.text;
        if (c.ok)
            EXPECT_EQ(v, c.value) << c.text;
        else
            EXPECT_EQ(v, -42) << c.text << " changed the output on failure";
    }
    // The explicit length 3 keeps the text from ending at the NUL, where it would be the valid
    // amount "1". The literal is written in two parts because "\05" would be read as a single
    // octal escape.
    CAmount v = -42;
    EXPECT_FALSE(ParseMoney(std::string("1\0" "5", 3), v)); // an embedded NUL is no amount
    EXPECT_EQ(v, -42);
}

TEST(Money, FormatParseRoundTrip)
{
    // The last value is the largest that survives the round trip. INT64_MAX formats with eleven
    // whole digits, which ParseMoney refuses.
    const CAmount values[] = {0, 1, 99, COIN, 123456789, 2100000000000000LL, 999999999999999999LL};
    for (CAmount n : values) {
        CAmount back = -1;
        ASSERT_TRUE(ParseMoney(FormatMoney(n), back)) << n;
        EXPECT_EQ(back, n);
    }
}

TEST(Hex, ParseHexAndIsHex)
{
    struct Case {
        const char* text;
        std::vector<unsigned char> bytes;
        bool isHex;
    };
    // ParseHex skips whitespace between pairs and stops at the first thing that is not a full
    // pair, keeping what it has: "abc" gives ab, and "0 0" gives nothing because the blank splits
    // the pair. It signals no error. IsHex is the strict check: not empty, an even length and
    // digits only.
    const Case cases[] = {
        {"00 ff", {0x00, 0xff}, false},
        {"00ff", {0x00, 0xff}, true},
        {"abc", {0xab}, false},
        {"0 0", {}, false},
        {"", {}, false},
        {"0A0b", {0x0a, 0x0b}, true},
        {"  12\t34\n", {0x12, 0x34}, false},
        {"12zz34", {0x12}, false},
        {"0x12", {}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseHex(c.text), c.bytes) << c.text;
        EXPECT_EQ(ParseHex(std::string(c.text)), c.bytes) << c.text;
        EXPECT_EQ(IsHex(c.text), c.isHex) << c.text;
    }
    EXPECT_EQ(HexDigit('f'), 15);
    EXPECT_EQ(HexDigit('G'), -1);
    // Where char is signed this value is negative, so using it directly as a table index would
    // read before the table.
    EXPECT_EQ(HexDigit((char)0xff), -1);
}

TEST(Hex, HexStr)
{
    // 0x7f and 0x80 lie on either side of the sign bit. A byte widened as signed would print extra
    // f digits from 0x80 on.
    const std::vector<unsigned char> v = {0x00, 0x7f, 0x80, 0xff};
    EXPECT_EQ(HexStr(v), "007f80ff");
    EXPECT_EQ(HexStr(v, true), "00 7f 80 ff");
    EXPECT_EQ(FormatHexBytes(v), "007f80ff");
    EXPECT_EQ(FormatHexBytes(v.data(), v.data()), "");
}

TEST(Base64, Rfc4648Vectors)
{
    // The lengths 0 to 6 cover each remainder of division by three twice or more, and so endings
    // with no, two and one padding characters.
    const char* in[] = {"", "f", "fo", "foo", "foob", "fooba", "foobar"};
    const char* out[] = {"", "Zg==", "Zm8=", "Zm9v", "Zm9vYg==", "Zm9vYmE=", "Zm9vYmFy"};
    for (int i = 0; i < 7; i++) {
        EXPECT_EQ(EncodeBase64(in[i]), out[i]) << in[i];
        bool fInvalid = true;
        EXPECT_EQ(Str(DecodeBase64(out[i], &fInvalid)), in[i]) << out[i];
        EXPECT_FALSE(fInvalid) << out[i];
        EXPECT_EQ(DecodeBase64(std::string(out[i])), in[i]) << out[i];
    }
    // These bits split into 62, 63, 60 and 0, which yields both characters that are neither
    // letters nor digits. The trailing zero byte shows that the given length counts, not a
    // terminator.
    const unsigned char bin[] = {0xfb, 0xff, 0x00};
    EXPECT_EQ(EncodeBase64(bin, 3), "+/8A");
}

TEST(Base64, DecodeFlags)
{
    struct Case {
        const char* text;
        const char* bytes;
        bool invalid;
    };
    // Bytes decoded before a fault are still returned, so only the flag tells a caller that the
    // input was bad. In "Zh==" the h is 33, binary 100001. Its top two bits complete the "f" and
    // the other four should be zero, but the last one is set.
    const Case cases[] = {
        {"Zg==", "f", false},
        {"Zg", "f", true},       // padding missing
        {"Zh==", "f", true},     // unused bits not zero
        {"Zg=", "f", true},      // one "=" short
        {"Zg==Zg", "f", true},   // alphabet after the padding
        {"Zm8=", "fo", false},
        {"Zm8", "fo", true},
        {"Zm9=", "fo", true},
        {"Z", "", true},         // a lone character
        {"Zm9v!xyz", "foo", false}, // text after a complete group is ignored
        {"Zm9v====", "foo", false},
        {"Zm 9v", "f", true},    // decoding stops at the blank
    };
    for (const Case& c : cases) {
        bool fInvalid = !c.invalid;
        EXPECT_EQ(Str(DecodeBase64(c.text, &fInvalid)), c.bytes) << c.text;
        EXPECT_EQ(fInvalid, c.invalid) << c.text;
    }
}

TEST(Base64, SecureRoundTrip)
{
    const char* in[] = {"", "f", "fo", "foo", "foobar", "a longer secret that spans more than one line of 64 chars!!"};
    for (const char* s : in) {
        SecureString enc = EncodeBase64Secure(SecureString(s));
        EXPECT_EQ(std::string(enc.begin(), enc.end()), EncodeBase64(s)) << s;
        SecureString dec = DecodeBase64Secure(enc);
        EXPECT_EQ(std::string(dec.begin(), dec.end()), s) << s;
    }
    // The plain decoder answers the same text with "f" and a flag; this one throws and returns
    // nothing.
    EXPECT_THROW(DecodeBase64Secure(SecureString("Zg=")), std::runtime_error);
    // EXPECT_THROW compares only the type, so the message is checked by hand. FAIL covers the case
    // where nothing is thrown.
    try {
        DecodeBase64Secure(SecureString("abcde"));
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Input length should be a multiple of 4");
    }
}

TEST(Base32, Rfc4648Vectors)
{
    // Five bytes make eight characters. One to four leftover bytes need 6, 4, 3 and 1 padding
    // characters, and the inputs "f" to "foob" show each of them.
    const char* in[] = {"", "f", "fo", "foo", "foob", "fooba", "foobar"};
    const char* out[] = {"", "my======", "mzxq====", "mzxw6===", "mzxw6yq=", "mzxw6ytb", "mzxw6ytboi======"};
    for (int i = 0; i < 7; i++) {
        EXPECT_EQ(EncodeBase32(in[i]), out[i]) << in[i];
        bool fInvalid = true;
        EXPECT_EQ(Str(DecodeBase32(out[i], &fInvalid)), in[i]) << out[i];
        EXPECT_FALSE(fInvalid) << out[i];
        EXPECT_EQ(DecodeBase32(std::string(out[i])), in[i]) << out[i];
    }
    // The encoder writes lower case, but the decoder accepts upper case as well.
    std::string upper = "MZXW6YTBOI======";
    bool fInvalid = true;
    EXPECT_EQ(Str(DecodeBase32(upper.c_str(), &fInvalid)), "foobar");
    EXPECT_FALSE(fInvalid);
    // Ten bytes, as an onion name: sixteen characters and no padding.
    std::string ten(10, '\x5a');
    // Ten bytes are 80 bits, which is exactly sixteen characters of five bits each.
    EXPECT_EQ(EncodeBase32(ten).size(), 16u);
    EXPECT_EQ(EncodeBase32(ten).find('='), std::string::npos);
}

TEST(Base32, DecodeFlags)
{
    struct Case {
        const char* text;
        const char* bytes;
        bool invalid;
    };
    // As with Base64, the bytes come back even when the flag is set. The y in "my" is 24, binary
    // 11000, and leaves two zero bits over; the z in "mz" is 25 and leaves 01, which is invalid.
    const Case cases[] = {
        {"my", "f", true},          // padding missing
        {"my=====", "f", true},     // one short
        {"mz======", "f", true},    // unused bits not zero
        {"m", "", true},            // 1, 3 and 6 characters never end a group
        {"mzx", "f", true},
        {"mzxw6y", "foo", true},
        {"mzxw6ytb", "fooba", false},
        {"mzxw6ytb!", "fooba", false},
        {"mzxw6yq=a", "foob", true}, // alphabet after the padding
    };
    for (const Case& c : cases) {
        bool fInvalid = !c.invalid;
        EXPECT_EQ(Str(DecodeBase32(c.text, &fInvalid)), c.bytes) << c.text;
        EXPECT_EQ(fInvalid, c.invalid) << c.text;
    }
}

TEST(Text, SanitizeString)
{
    struct Case {
        std::string in;
        const char* out;
    };
    // Characters outside the allowed set are removed, not replaced, and the blanks around them
    // stay: that is why the fourth result ends in two spaces. The hyphen is among those removed.
    // Bytes above ASCII go one by one, so an accented letter vanishes completely.
    const Case cases[] = {
        {"a<b>(c)!d", "abcd"},
        {"line\nbreak\ttab\r", "linebreaktab"},
        {"ok .,;_/:?@ 09AZaz", "ok .,;_/:?@ 09AZaz"},
        {"`rm -rf ~`; $(x) | &", "rm rf ; x  "},
        {std::string("a\0b", 3), "ab"},
        {"\xc3\xa9t\xc3\xa9", "t"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SanitizeString(c.in), c.out) << c.in;
}

TEST(Text, WildcardMatch)
{
    struct Case {
        const char* text;
        const char* pattern;
        bool match;
    };
    // "?" needs exactly one character, while "*" may match none. For "abcbc" against "*bc" the
    // first "bc" leaves text over, so the match has to be retried further on. The last row has a
    // great many ways to divide the a's among the stars, which a matcher that tried them all would
    // take very long to reject.
    const Case cases[] = {
        {"192.168.1.5", "192.168.1.*", true},
        {"192.168.10.5", "192.168.1.*", false},
        {"ac", "a?c", false},
        {"abc", "a?c", true},
        {"", "*", true},
        {"", "", true},
        {"", "?", false},
        {"a", "", false},
        {"abc", "*c", true},
        {"abcbc", "*bc", true},
        {"abcbd", "*bc", false},
        {"abc", "a*b*c", true},
        {"ABC", "abc", false},
        {"127.0.0.1", "127.*.*.?", true},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*a*a*a*a*a*c", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WildcardMatch(c.text, c.pattern), c.match) << c.text << " ~ " << c.pattern;
        EXPECT_EQ(WildcardMatch(std::string(c.text), std::string(c.pattern)), c.match) << c.text;
    }
}

TEST(Text, ParseInt32)
{
    struct Case {
        std::string text;
        bool ok;
        int32_t value;
    };
    // Leading blanks and a plus sign are accepted, but anything after the digits is not. The row
    // of twenty nines overflows 64 bits too, so it fails even where the wider parse itself runs
    // out of range.
    const Case cases[] = {
        {"0", true, 0},
        {"1234", true, 1234},
        {"01234", true, 1234},
        {"-2147483648", true, INT32_MIN},
        {"2147483647", true, INT32_MAX},
        {" 7", true, 7},
        {"+7", true, 7},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999", false, 0},
        {"12a", false, 0},
        {"7 ", false, 0},
        {"", false, 0}, // no digits is no number
        {"-", false, 0},
        {" ", false, 0},
        {"0x1", false, 0},
        {std::string("1\0" "2", 3), false, 0},
    };
    for (const Case& c : cases) {
        int32_t n = -99;
        EXPECT_EQ(ParseInt32(c.text, &n), c.ok) << "'" << c.text << "'";
        if (c.ok) {
            EXPECT_EQ(n, c.value) << c.text;
        }
        // A null output is allowed and makes the call a pure validity check.
        EXPECT_EQ(ParseInt32(c.text, nullptr), c.ok) << c.text;
    }
}

TEST(Text, FormatParagraph)
{
    struct Case {
        const char* in;
        size_t width;
        size_t indent;
        const char* out;
    };
    // Words are never split: "testerde" takes its own line although the width is 4. "aa bb" fills
    // a width of 5 exactly, so the break comes after it. The indent goes on continuation lines
    // only. Just the space separates words, so a tab stays inside its word.
    const Case cases[] = {
        {"", 79, 0, ""},
        {"test", 79, 0, "test"},
        {" test", 79, 0, "test"},
        {"test test", 4, 0, "test\ntest"},
        {"testerde test", 4, 0, "testerde\ntest"},
        {"test test", 4, 4, "test\n    test"},
        {"a  b   c", 79, 0, "a b c"},
        {"aa bb cc", 5, 2, "aa bb\n  cc"},
        {"tab\there", 3, 0, "tab\there"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatParagraph(c.in, c.width, c.indent), c.out) << c.in;
}

TEST(Text, ParseString)
{
    struct Case {
        const char* in;
        std::vector<std::string> out;
    };
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a,b", {"a", "b"}},
        {",a,,b,", {"", "a", "", "b", ""}},
    };
    for (const Case& c : cases) {
        // The existing element shows that ParseString appends to the vector and does not clear it.
        // Empty input adds nothing, whereas otherwise four separators give five parts, empty ones
        // included.
        std::vector<std::string> v = {"kept"};
        ParseString(c.in, ',', v);
        std::vector<std::string> expected = {"kept"};
        expected.insert(expected.end(), c.out.begin(), c.out.end());
        EXPECT_EQ(v, expected) << c.in;
    }
}

TEST(Text, BytesReadable)
{
    struct Case {
        uint64_t n;
        const char* text;
    };
    const Case cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.00 KB"},
        {1572864, "1.50 MB"},
        {1073741824ULL, "1.00 GB"},
        {1099511627776ULL, "1.00 TB"},
        {5 * 1099511627776ULL, "5.00 TB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bytesReadable(c.n), c.text) << c.n;
}

TEST(Time, DateTimeStrFormat)
{
    EXPECT_EQ(DateTimeStrFormat("%Y-%m-%d %H:%M:%S", 0), "1970-01-01 00:00:00");
    // The expected hour is UTC, so this holds whatever time zone the machine is set to.
    EXPECT_EQ(DateTimeStrFormat("%Y-%m-%d %H:%M:%S", 1522219973), "2018-03-28 06:52:53");
    EXPECT_EQ(DateTimeStrFormat(DATETIME_FORMAT_UTC, 1522219973), "2018-03-28 06:52:53 UTC");
    EXPECT_EQ(DateTimeStrFormat("%a, %d %b %Y", 1522219973), "Wed, 28 Mar 2018");
    // The C locale's forms, as the tip's log line prints them, and the
    // results strftime cannot tell from a failure: empty, or past its buffer.
    EXPECT_EQ(DateTimeStrFormat("%x %H:%M:%S", 1522219973), "03/28/18 06:52:53");
    EXPECT_EQ(DateTimeStrFormat("%c %p %%", 1522219973), "Wed Mar 28 06:52:53 2018 AM %");
    EXPECT_EQ(DateTimeStrFormat("", 1522219973), "");
    const std::string strLong(300, 'x');
    EXPECT_EQ(DateTimeStrFormat((strLong + "%Y").c_str(), 1522219973), strLong + "2018");
}

TEST(Time, GetTimeStringUsesCallerBuffer)
{
    char buf[256];
    std::string s = getTimeString(1522219973, buf, sizeof(buf));
    EXPECT_EQ(s, std::string(buf));
    // Only the shape is checked, since the text carries a zone offset and the clock reading
    // depends on the machine: 10 for the date, 8 for the time, 5 for the offset and two blanks
    // make 25.
    ASSERT_EQ(s.size(), 25u) << s; // "YYYY-MM-DD HH:MM:SS +hhmm"
    EXPECT_EQ(s[4], '-');
    EXPECT_EQ(s[19], ' ');
}

TEST(Time, MockTime)
{
    SetMockTime(1000000);
    EXPECT_EQ(GetTime(), 1000000);
    EXPECT_GT(GetTimeMillis(), (int64_t)1000000 * 1000); // the mock does not reach milliseconds
    // Zero switches the mock off. Without this, later tests in the same process would keep seeing
    // the fixed time.
    SetMockTime(0);
    EXPECT_GT(GetTime(), 1500000000);
    // GetTime drops the fraction of a second and the two clocks are read one after the other, so
    // the values may differ by a little over a second.
    EXPECT_NEAR((double)GetTimeMicros() / 1000000, (double)GetTime(), 2.0);
}

TEST(Translate, WithoutSlotTextIsUnchanged)
{
    EXPECT_EQ(TranslateText("Warning"), "Warning");
    EXPECT_EQ(_("Error"), "Error");
}

TEST(Translate, LastSlotAnswers)
{
    // The scoped connections disconnect when the test ends, so the test that expects unchanged
    // text passes in either order. Each slot gets the original text, and the signal returns the
    // last slot's answer: "B:x" and not "B:A:x".
    boost::signals2::scoped_connection a =
        uiInterface.Translate.connect([](const char* psz) { return std::string("A:") + psz; });
    boost::signals2::scoped_connection b =
        uiInterface.Translate.connect([](const char* psz) { return std::string("B:") + psz; });
    EXPECT_EQ(_("x"), "B:x");
}

TEST(Version, Texts)
{
    struct Case {
        int version;
        const char* text;
    };
    // Each part takes two decimal digits: 1020300 reads as 1, 02, 03, 00. A last part of zero is
    // left out, the other three are always shown.
    const Case cases[] = {
        {1000001, "1.0.0.1"},
        {1020300, "1.2.3"},
        {60010, "0.6.0.10"},
        {0, "0.0.0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatVersion(c.version), c.text) << c.version;
    // These texts spell out the current version and must be changed together with it. An empty
    // comment list leaves out the parentheses altogether.
    EXPECT_EQ(FormatSubVersion(CLIENT_NAME, CLIENT_VERSION, {}), "/Tavrin:1.0.0.1/");
    EXPECT_EQ(FormatSubVersion("Tavrin", 1000001, {"x", "y"}), "/Tavrin:1.0.0.1(x; y)/");
    EXPECT_EQ(FormatFullVersion(), "v1.0.0.1-60010");
}

TEST(Version, BuildDateIsThisBuilds)
{
    // Zeroed first, because strptime sets only the fields its format names.
    struct tm tmDate = {};
    const char* end = strptime(CLIENT_DATE.c_str(), "%b %d %Y, %H:%M:%S", &tmDate);
    // strptime returns null on a mismatch and otherwise the place where it stopped, so the second
    // test rejects trailing text.
    ASSERT_TRUE(end && *end == '\0') << CLIENT_DATE;
    const int64_t nDate = (int64_t)timegm(&tmDate);
    // Configured before this program was linked, and not a year before.
    struct stat st;
    // stat follows the link to the running executable, whose modification time stands in for the
    // link time.
    ASSERT_EQ(stat("/proc/self/exe", &st), 0);
    EXPECT_LE(nDate, (int64_t)st.st_mtime) << CLIENT_DATE;
    EXPECT_GT(nDate, (int64_t)st.st_mtime - 366 * 24 * 60 * 60) << CLIENT_DATE;
}

} // namespace
