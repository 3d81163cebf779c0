#include "jsonreader.h"
#include "jsonwriter.h"

#include "test/lib/testutil.h"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <locale>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define TAVRIN_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVRIN_LSAN 1
#endif
#endif
#ifdef TAVRIN_LSAN
#include <sanitizer/lsan_interface.h>
#endif

using namespace json_spirit;

namespace {

TEST(JsonWriter, Numbers)
{
    struct Case {
        Value value;
        const char* text;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {Value(0), "0"},
        {Value(-17), "-17"},
        {Value(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
        {Value(std::numeric_limits<int64_t>::max()), "9223372036854775807"},
        {Value(std::numeric_limits<uint64_t>::max()), "18446744073709551615"},
        {Value(uint64_t(1) << 63), "9223372036854775808"},
        {Value(1.0), "1.00000000"},
        {Value(0.1), "0.10000000"},
        {Value(-0.1), "-0.10000000"},
        {Value(0.0), "0.00000000"},
        {Value(1e-8), "0.00000001"},
        {Value(4e-9), "0.00000000"},
        {Value(6e-9), "0.00000001"},
        {Value(-150000000.0), "-150000000.00000000"},
        {Value(123456789.123456789), "123456789.12345679"},
        {Value(1e20), "100000000000000000000.00000000"},
        {Value(std::nan("")), "null"},
        {Value(inf), "null"},
        {Value(-inf), "null"},
        {Value(true), "true"},
        {Value(false), "false"},
        {Value(), "null"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(write_string(c.value, false), c.text) << c.text;
        EXPECT_EQ(write_string(c.value, true), c.text) << c.text;
    }
    // The largest double, all 309 digits of it, still with eight decimals.
    std::string big = write_string(Value(-std::numeric_limits<double>::max()), false);
    EXPECT_EQ(big.size(), 1u + 309u + 1u + 8u);
    EXPECT_EQ(big.substr(0, 7), "-179769");
    EXPECT_EQ(big.substr(big.size() - 9), ".00000000");
}

TEST(JsonWriter, StringEscapes)
{
    struct Case {
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"plain / text", "\"plain / text\""},
        {"\"\\", "\"\\\"\\\\\""},
        {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
        {std::string("\0\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\\u007f\""},
        // Valid UTF-8 stays: two, three and four bytes, the first and last
        // code points of each length.
        {"\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf",
         "\"\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf\""},
        {"\xed\x9f\xbf\xee\x80\x80", "\"\xed\x9f\xbf\xee\x80\x80\""}, // around the surrogates
        // Every other byte as the code point of its value.
        {"\xff", "\"\\u00ff\""},
        {"\x80", "\"\\u0080\""},                               // stray continuation
        {"a\xc3", "\"a\\u00c3\""},                             // cut off at the end
        {"\xe2\x82z", "\"\\u00e2\\u0082z\""},                  // cut off in the middle
        {"\xc0\xaf", "\"\\u00c0\\u00af\""},                    // overlong
        {"\xe0\x9f\xbf", "\"\\u00e0\\u009f\\u00bf\""},         // overlong
        {"\xf0\x8f\xbf\xbf", "\"\\u00f0\\u008f\\u00bf\\u00bf\""}, // overlong
        {"\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""},         // encoded surrogate
        {"\xf4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\""}, // above U+10FFFF
        {"\xf8\x88\x80\x80\x80", "\"\\u00f8\\u0088\\u0080\\u0080\\u0080\""},
        {"\xc3\xa9\xff\xc3\xa9", "\"\xc3\xa9\\u00ff\xc3\xa9\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(write_string(Value(c.bytes), false), c.text) << c.text;
        // The output always reads back as JSON.
        Value v;
        EXPECT_TRUE(read_string_exact(c.text, v)) << c.text;
    }
}

TEST(JsonWriter, CompactAndIndentedForms)
{
    Object inner;
    inner.push_back(Pair("x", 1));
    inner.push_back(Pair("x", Array()));
    Array arr;
    arr.push_back(1);
    arr.push_back(inner);
    arr.push_back(Object());
    Object top;
    top.push_back(Pair("name", "tavrin"));
    top.push_back(Pair("list", arr));
    top.push_back(Pair("amount", 1.5));
    top.push_back(Pair("none", Value()));

    EXPECT_EQ(write_string(Value(top), false),
              "{\"name\":\"tavrin\",\"list\":[1,{\"x\":1,\"x\":[]},{}],\"amount\":1.50000000,\"none\":null}");
    EXPECT_EQ(write_string(Value(top), true),
              "{\n"
              "    \"name\" : \"tavrin\",\n"
              "    \"list\" : [\n"
              "        1,\n"
              "        {\n"
              "            \"x\" : 1,\n"
              "            \"x\" : [\n"
              "            ]\n"
              "        },\n"
              "        {\n"
              "        }\n"
              "    ],\n"
              "    \"amount\" : 1.50000000,\n"
              "    \"none\" : null\n"
              "}");
    EXPECT_EQ(write_string(Value(Array()), true), "[\n]");
    EXPECT_EQ(write_string(Value("a\nb"), true), "\"a\\nb\"");
}

// Selects a German locale for C and for C++ (decimal comma), as the window
// does for a German user, and restores the classic one afterwards. The locale
// is compiled into a temporary directory when the system lacks it.
class GermanLocale : public ::testing::Test
{
protected:
#ifdef TAVRIN_LSAN
    // The C library keeps what it loads for a locale in blocks the leak
    // checker cannot see; those are not ours.
    GermanLocale() { __lsan_disable(); }
    ~GermanLocale() override { __lsan_enable(); }
#endif

    void SetUp() override
    {
        if (!setlocale(LC_ALL, "de_DE.UTF-8")) {
            dir = MakeUniqueTempDir("tavrin_locale");
            std::string cmd = "localedef -i de_DE -f UTF-8 " + (dir / "de_DE.UTF-8").string() + " >/dev/null 2>&1";
            if (std::system(cmd.c_str()) == 0) {
                setenv("LOCPATH", dir.string().c_str(), 1);
                setlocale(LC_ALL, "de_DE.UTF-8");
            }
        }
        const char* psz = setlocale(LC_ALL, nullptr);
        fGerman = psz && std::string(psz).find("de_DE") != std::string::npos;
        if (fGerman)
            std::locale::global(std::locale("de_DE.UTF-8"));
    }

    void TearDown() override
    {
        std::locale::global(std::locale::classic());
        setlocale(LC_ALL, "C");
        unsetenv("LOCPATH");
        if (!dir.empty())
            boost::filesystem::remove_all(dir);
    }

    boost::filesystem::path dir;
    bool fGerman = false;
};

TEST_F(GermanLocale, NumbersIgnoreTheProcessLocale)
{
    if (!fGerman)
        GTEST_SKIP() << "no de_DE locale on this system, and localedef could not make one";
    // The locale is really in force: printf writes a decimal comma.
    char buf[32];
    snprintf(buf, sizeof(buf), "%.1f", 0.5);
    ASSERT_STREQ(buf, "0,5");

    EXPECT_EQ(write_string(Value(0.1), false), "0.10000000");
    EXPECT_EQ(write_string(Value(-1234567.5), true), "-1234567.50000000");
    EXPECT_EQ(write_string(Value(1234567), false), "1234567");
    Value v;
    ASSERT_TRUE(read_string_exact("[0.5,1e3]", v));
    EXPECT_EQ(v.get_array()[0].get_real(), 0.5);
    EXPECT_EQ(v.get_array()[1].get_real(), 1000.0);
}

} // namespace
