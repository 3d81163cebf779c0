/*
 * Tests the fixed-width integers uint256 and uint160: parsing and printing hex, comparison,
 * wrapping arithmetic, shifts and serialisation. The thread through all of them is the layout,
 * with the least significant byte and word stored first while hex text runs the other way. Values
 * are built from words, integers or text and checked through another view, so that an error in
 * byte order shows.
 */
#include "serialize.h"
#include "uint256.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The first word listed is the least significant: {0x89abcdef, 0x01234567} reads as
// 0x0123456789abcdef. Give at most eight words, the width of a uint256.
uint256 FromWords(std::initializer_list<uint32_t> words)
{
    uint256 r;
    unsigned int i = 0;
    for (uint32_t w : words)
        r.SetWord(i++, w);
    return r;
}

} // namespace

TEST(Uint256, SetFromHex)
{
    struct Case {
        std::string text;
        std::string hex; // ToHexString of the result
    };
    const std::string zeros(64, '0');
    const Case cases[] = {
        {"0x" + std::string(62, '0') + "ff", std::string(62, '0') + "ff"},
        {"  0XAbC", zeros.substr(3) + "abc"},
        {"abcz12", zeros.substr(3) + "abc"},                 // the run stops at z
        {"", zeros},
        {"0x", zeros},
        {"xyz", zeros},
        {"123", zeros.substr(3) + "123"},                     // odd count: first digit is a low nibble
        {"\t\n 7", zeros.substr(1) + "7"},
        {"12" + std::string(63, '0') + "5", std::string(63, '0') + "5"}, // 66 digits: the last 64 count
        {std::string(64, 'F'), std::string(64, 'f')},
    };
    for (const Case& c : cases) {
        uint256 v;
        // Short inputs such as "123" supply no digits for word 3, so a parser that wrote only the
        // bytes it was given would leave this value behind.
        v.SetWord(3, 0xdeadbeef); // must be cleared
        v.SetFromHex(c.text);
        EXPECT_EQ(v.ToHexString(), c.hex) << '"' << c.text << '"';
    }

    uint256 v("  0XAbC");
    EXPECT_EQ(v.begin()[0], 0xBC);
    EXPECT_EQ(v.begin()[1], 0x0A);
}

TEST(Uint256, HexIsMostSignificantByteFirst)
{
    uint160 v;
    // Byte 0 becomes 0x01 and byte 19 becomes 0x14, so the text must begin with 14 and end with
    // 01.
    for (unsigned int i = 0; i < v.size(); i++)
        v.begin()[i] = (unsigned char)(i + 1);
    EXPECT_EQ(v.ToHexString(), "14131211100f0e0d0c0b0a090807060504030201");
    EXPECT_EQ(v.ToString(), v.GetHex());

    uint160 back;
    back.SetHex(v.GetHex());
    EXPECT_EQ(back, v);
    EXPECT_EQ(uint160("0x" + std::string(39, '0') + "1"), uint160(1));
    // 42 digits: the leading two are dropped.
    EXPECT_EQ(uint160("ff" + v.GetHex()), v);
}

TEST(Uint256, OrderingIsNumeric)
{
    // top exceeds low by exactly one. Comparing from word 0 upwards, or byte by byte in storage
    // order, would put them the wrong way round.
    const uint256 top = FromWords({0, 0, 0, 0, 0, 0, 0, 1});
    const uint256 low = FromWords({~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, 0});
    struct Case {
        uint256 a, b;
        int cmp;
    };
    const Case cases[] = {
        {top, low, 1},
        {low, top, -1},
        {uint256(0), uint256(0), 0},
        {uint256(1), uint256(0), 1},
        {uint256(0x100000000ULL), uint256(0xFFFFFFFFULL), 1}, // word 1 outweighs word 0
        {top, top, 0},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
        const Case& c = cases[i];
        EXPECT_EQ(c.a < c.b, c.cmp < 0) << "case " << i;
        EXPECT_EQ(c.a > c.b, c.cmp > 0) << "case " << i;
        EXPECT_EQ(c.a <= c.b, c.cmp <= 0) << "case " << i;
        EXPECT_EQ(c.a >= c.b, c.cmp >= 0) << "case " << i;
        EXPECT_EQ(c.a == c.b, c.cmp == 0) << "case " << i;
        EXPECT_EQ(c.a != c.b, c.cmp != 0) << "case " << i;
    }
}

TEST(Uint256, SubtractionWraps)
{
    EXPECT_EQ((uint256(0) - uint256(1)).ToHexString(), std::string(64, 'f'));
    // 5 - 7 is -2, which modulo 2^256 is all f digits with a final e.
    EXPECT_EQ((uint256(5) - uint256(7)).ToHexString(), std::string(63, 'f') + "e");
    EXPECT_EQ(uint256(0x100000000ULL) - uint256(1), uint256(0xFFFFFFFFULL)); // borrow across a word
    EXPECT_EQ((uint160(0) - uint160(1)).ToHexString(), std::string(40, 'f'));

    uint256 v(10);
    v -= uint256(3);
    EXPECT_EQ(v, uint256(7));
    // Takes a plain integer operand. The value then goes from 0 to all ones and back to 0.
    v -= 7;
    EXPECT_TRUE(v.IsNull());
    --v;
    EXPECT_EQ(v, ~uint256(0));
    ++v;
    EXPECT_TRUE(!v);
}

TEST(Uint256, AdditionAndShiftsCarryAcrossWords)
{
    EXPECT_EQ(uint256(0xFFFFFFFFULL) + uint256(1), uint256(0x100000000ULL));
    EXPECT_EQ(~uint256(0) + uint256(1), uint256(0));

    const uint256 one(1);
    EXPECT_EQ((one << 255).ToHexString(), "8" + std::string(63, '0'));
    // Shifting by the full width or more gives zero, although shifting a built-in integer that far
    // is undefined in C++.
    EXPECT_EQ((one << 256), uint256(0));
    EXPECT_EQ((one << 33), uint256(0x200000000ULL));
    EXPECT_EQ(((one << 255) >> 255), one);
    // Twenty bits are five hex digits, so five zeros enter at the top; the shift is not a multiple
    // of the word size.
    EXPECT_EQ((~uint256(0) >> 20).ToHexString(), "00000" + std::string(59, 'f'));
    EXPECT_EQ(uint256(0x1234) >> 300, uint256(0));
    // bits() is the position of the highest set bit plus one, hence 101 for bit 100 and 0 for
    // zero.
    EXPECT_EQ((one << 100).bits(), 101u);
    EXPECT_EQ(uint256(0).bits(), 0u);

    EXPECT_EQ(uint256(0xF0) ^ uint256(0xFF), uint256(0x0F));
    EXPECT_EQ(uint256(0xF0) & uint256(0x3C), uint256(0x30));
    EXPECT_EQ(uint256(0xF0) | uint256(0x0F), uint256(0xFF));
}

TEST(Uint256, Low64AndBytes)
{
    const uint256 v = FromWords({0x89abcdef, 0x01234567, 0xffffffff});
    EXPECT_EQ(v.Low64(), 0x0123456789abcdefULL);
    EXPECT_EQ(v.GetLow64(), v.Low64());
    EXPECT_EQ(uint256::size(), 32u);
    EXPECT_EQ(uint160::size(), 20u);
    EXPECT_EQ(v.end() - v.begin(), 32);
    EXPECT_EQ(v.begin()[0], 0xef);

    std::vector<unsigned char> bytes(v.begin(), v.end());
    EXPECT_EQ(uint256(bytes), v);
    // The vector must have exactly the width of the type; one byte short is refused, not padded.
    EXPECT_THROW(uint256(std::vector<unsigned char>(31)), std::invalid_argument);
}

TEST(Uint256, SerialisesAsStoredBytes)
{
    uint256 h;
    h.SetHex("0102");
    uint160 k(0xAB);
    CDataStream ss(SER_DISK, CLIENT_VERSION);
    ss << h << k;
    // 32 + 20 bytes with no length prefix, so k starts at index 32. The bytes are inspected before
    // the reads below consume the stream.
    ASSERT_EQ(ss.size(), 52u);
    EXPECT_EQ((unsigned char)ss[0], 0x02);
    EXPECT_EQ((unsigned char)ss[1], 0x01);
    EXPECT_EQ((unsigned char)ss[32], 0xAB);
    EXPECT_EQ(GetSerializeSize(h, SER_DISK, CLIENT_VERSION), 32u);

    uint256 h2;
    uint160 k2;
    ss >> h2 >> k2;
    EXPECT_EQ(h2, h);
    EXPECT_EQ(k2, k);
}
