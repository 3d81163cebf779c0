/*
 * Checks CBigNum through its conversions to and from compact form, signed little-endian bytes,
 * text, native integers and uint256, then its arithmetic, shifts and stream format. Most tests run
 * a table of cases and print the failing value. Many convert in both directions, so that a mistake
 * in one is not hidden by the other.
 */
#include "bignum.h"
#include "utilstrencodings.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <cstdint>
#include <string>
#include <vector>

namespace {

CBigNum Hex(const std::string& text)
{
    CBigNum bn;
    bn.SetHex(text);
    return bn;
}


} // namespace

// The top byte is the number's length in bytes, bit 0x00800000 its sign and the low 23 bits its
// leading digits. So 0x04123456 is 0x123456 moved up one byte, 0x12345600, while length 2 moves
// the digits down one byte and leaves 0x1234.
TEST(BigNum, FromCompact)
{
    struct Case {
        unsigned int compact;
        const char* value; // hex, "-" for negative
    };
    const Case cases[] = {
        {0x1f00ffff, "ffff00000000000000000000000000000000000000000000000000000000"},
        {0x1d00ffff, "ffff0000000000000000000000000000000000000000000000000000"},
        {0x04123456, "12345600"},
        {0x04923456, "-12345600"},
        {0x03123456, "123456"},
        {0x02123456, "1234"},
        {0x01123456, "12"},
        {0x01003456, "0"},
        {0x00123456, "0"},
        {0x01803456, "0"}, // sign bit on a zero magnitude
        {0x05009234, "92340000"},
        {0x20123456, "1234560000000000000000000000000000000000000000000000000000000000"},
        {0, "0"},
    };
    for (const Case& c : cases) {
        CBigNum bn;
        bn.FromCompact(c.compact);
        EXPECT_EQ(bn.GetHex(), c.value) << std::hex << c.compact;
    }
    CBigNum bn;
    // The length 0x1f is 31 bytes, three of them given by the digits, so the shift is 8 * 28 = 224
    // bits.
    EXPECT_EQ(bn.SetCompact(0x1f00ffff), CBigNum(0xFFFF) << 224);
}

// The digits must leave the sign bit free. Written with length 1, 0x80 would be 0x01800000 and
// read as negative, hence length 2 and 0x02008000.
TEST(BigNum, ToCompact)
{
    struct Case {
        CBigNum value;
        unsigned int compact;
    };
    const Case cases[] = {
        {CBigNum(0xFFFF) << 224, 0x1f00ffff},
        {CBigNum(0x80), 0x02008000}, // top bit set: a zero byte in front, one more in the exponent
        {CBigNum(0x7F), 0x017F0000},
        {CBigNum(0), 0},
        {CBigNum(-0x12345600), 0x04923456},
        {CBigNum(0x12345600), 0x04123456},
        {CBigNum(0x123456789LL), 0x05012345}, // the lower digits are dropped
        {CBigNum(-1), 0x01810000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value.ToCompact(), c.compact) << c.value.ToString();
        EXPECT_EQ(c.value.GetCompact(), c.compact) << c.value.ToString();
    }

    // A round trip keeps only the three most significant magnitude bytes.
    CBigNum bn = Hex("123456789abc");
    // The compact form is 0x06123456, so the length of six bytes is kept while the bytes 78, 9a
    // and bc come back as zero.
    CBigNum back;
    back.FromCompact(bn.ToCompact());
    EXPECT_EQ(back.GetHex(), "123456000000");
}

// The lowest byte comes first and the top bit of the last byte is the sign. 0x80 already uses that
// bit, so it needs another byte: 80 00 when positive, 80 80 when negative. Zero has no bytes at
// all.
TEST(BigNum, LittleEndianBytes)
{
    struct Case {
        CBigNum value;
        const char* bytes;
    };
    const Case cases[] = {
        {CBigNum(0), ""},
        {CBigNum(0x80), "8000"},
        {CBigNum(-1), "81"},
        {CBigNum(0x1234), "3412"},
        {CBigNum(-0x80), "8080"},
        {CBigNum(0x7F), "7f"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HexStr(c.value.GetBytes()), c.bytes) << c.value.ToString();
        CBigNum back;
        back.SetBytes(c.value.GetBytes());
        EXPECT_EQ(back, c.value) << c.value.ToString();
    }

    // Starts from 7 and is reused, so each SetBytes must replace the old value, also when it is
    // given no bytes.
    CBigNum bn(7);
    bn.SetBytes({0x81});
    EXPECT_EQ(bn, CBigNum(-1));
    bn.SetBytes({});
    EXPECT_EQ(bn, CBigNum(0));
    bn.SetBytes({0x00, 0x80}); // negative zero compares equal to zero
    EXPECT_EQ(bn, CBigNum(0));
    EXPECT_FALSE(bn < CBigNum(0));
    EXPECT_EQ(CBigNum(std::vector<unsigned char>{0x34, 0x12}), CBigNum(0x1234));
}

// The magnitude of INT64_MIN, 2^63, does not fit in int64_t, so it cannot be had by plain
// negation. For -128, -255 and -0x800000 the top bit of the leading byte is set, which must not be
// mistaken for the sign.
TEST(BigNum, FromIntegers)
{
    struct Case {
        int64_t value;
        const char* text;
    };
    const Case cases[] = {
        {INT64_MIN, "-9223372036854775808"},
        {INT64_MAX, "9223372036854775807"},
        {-1, "-1"},
        {0, "0"},
        {-128, "-128"},
        {-255, "-255"},
        {-0x800000, "-8388608"},
    };
    for (const Case& c : cases) {
        CBigNum bn;
        bn.SetSigned64(c.value);
        EXPECT_EQ(bn.ToString(), c.text) << c.value;
        EXPECT_EQ(CBigNum((long long)c.value).ToString(), c.text) << c.value;
    }
    // Unsigned input must stay positive: these bits would be -1 as a signed number, and the 200
    // below would be -56 as a signed char.
    EXPECT_EQ(CBigNum(UINT64_MAX).ToString(), "18446744073709551615");
    EXPECT_EQ(CBigNum(INT_MIN).ToString(), "-2147483648");
    EXPECT_EQ(CBigNum((unsigned char)200).ToString(), "200");
}

TEST(BigNum, ToString)
{
    EXPECT_EQ(CBigNum(0).ToString(10), "0");
    EXPECT_EQ(CBigNum(-1234).ToString(10), "-1234");
    EXPECT_EQ(CBigNum(255).ToString(16), "ff");
    EXPECT_EQ(CBigNum(-5).ToString(2), "-101");
    EXPECT_EQ((CBigNum(1) << 100).ToString(), "1267650600228229401496703205376");
    EXPECT_THROW(CBigNum(5).ToString(1), bignum_error);
    EXPECT_EQ(Hex("-0x1F").ToString(), "-31");
}

TEST(BigNum, Uint256AndNarrowing)
{
    uint256 top;
    top.SetHex("f" + std::string(63, '0') + "1");
    CBigNum bnTop(top);
    EXPECT_FALSE(bnTop.IsNegative()); // the top bit is magnitude, not sign
    EXPECT_EQ(bnTop.ToUint256(), top);
    EXPECT_EQ(bnTop.getuint256(), top);

    // Narrowing to an unsigned type drops the sign and keeps the magnitude, so -5 gives 5 and not
    // a two's complement value.
    EXPECT_EQ(CBigNum(-5).ToUint256(), uint256(5));
    EXPECT_EQ(CBigNum(0).ToUint256(), uint256(0));
    // Only the low 256 bits survive.
    EXPECT_EQ(((CBigNum(1) << 256) + CBigNum(9)).ToUint256(), uint256(9));

    EXPECT_EQ(CBigNum(-5).ToUint64(), 5u);
    EXPECT_EQ(CBigNum(0).ToUint64(), 0u);
    EXPECT_EQ(((CBigNum(1) << 64) + CBigNum(3)).ToUint64(), 3u);

    // Unlike the unsigned conversions, ToInt clamps to the nearest int. Cutting 2^64 + 5 down to
    // 64 bits first would give 5 instead of INT_MAX.
    struct Case {
        CBigNum value;
        int n;
    };
    const Case cases[] = {
        {CBigNum(1) << 40, INT_MAX},
        {-(CBigNum(1) << 40), INT_MIN},
        {(CBigNum(1) << 64) + CBigNum(5), INT_MAX}, // the clamp looks at the whole value
        {CBigNum(INT_MAX), INT_MAX},
        {CBigNum(INT_MIN), INT_MIN},
        {CBigNum(-7), -7},
        {CBigNum(0), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value.ToInt(), c.n) << c.value.ToString();
}

TEST(BigNum, Arithmetic)
{
    EXPECT_EQ(CBigNum(7) / CBigNum(2), CBigNum(3));
    EXPECT_EQ(CBigNum(-7) / CBigNum(2), CBigNum(-3)); // truncates towards zero
    // The remainder takes the sign of the dividend, which fits the truncated quotient: -3 * 2 + -1
    // = -7.
    EXPECT_EQ(CBigNum(-7) % CBigNum(2), CBigNum(-1));
    EXPECT_EQ(CBigNum(6) * CBigNum(-7), CBigNum(-42));
    EXPECT_EQ(CBigNum(6) - CBigNum(10), CBigNum(-4));
    EXPECT_EQ(-CBigNum(0), CBigNum(0));
    // Negating zero must not leave a negative zero, which would show up here as a sign byte.
    EXPECT_TRUE((-CBigNum(0)).GetBytes().empty());
    EXPECT_EQ(-CBigNum(3), CBigNum(-3));

    // The value goes 15, -5, -15, and then -15 / 4 truncates to -3. The postfix step returns the
    // old -3 and leaves -2, which the prefix steps take to -1 and back.
    CBigNum bn(10);
    bn += 5;
    bn -= 20;
    bn *= 3;
    EXPECT_EQ(bn, CBigNum(-15));
    bn /= 4;
    EXPECT_EQ(bn, CBigNum(-3));
    EXPECT_EQ(bn++, CBigNum(-3));
    EXPECT_EQ(++bn, CBigNum(-1));
    EXPECT_EQ(--bn, CBigNum(-2));

    EXPECT_TRUE(CBigNum(-2) < CBigNum(1)); // signed comparison
    EXPECT_TRUE(CBigNum(-2) <= CBigNum(-2));
    EXPECT_TRUE(CBigNum(3) > CBigNum(-4));
    EXPECT_TRUE(CBigNum(3) != CBigNum(-3));

    // Copies are independent.
    CBigNum a(5);
    CBigNum b(a);
    b += 1;
    EXPECT_EQ(a, CBigNum(5));
    a = b;
    b += 1;
    EXPECT_EQ(a, CBigNum(6));
}

// The message is compared as well as the type, which EXPECT_THROW would not do. Division in place
// reports the same text as operator/.
TEST(BigNum, DivisionByZeroThrows)
{
    struct Case {
        const char* text;
        std::function<void()> op;
    };
    const Case cases[] = {
        {"CBigNum::operator/ : BN_div failed", [] { CBigNum(1) / CBigNum(0); }},
        {"CBigNum::operator/ : BN_div failed", [] { CBigNum bn(1); bn /= CBigNum(0); }},
        {"CBigNum::operator% : BN_div failed", [] { CBigNum(1) % CBigNum(0); }},
    };
    for (const Case& c : cases) {
        try {
            c.op();
            // Reached only if the operation returned without throwing.
            ADD_FAILURE() << "no exception for " << c.text;
        } catch (const bignum_error& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
}

// A right shift of a negative number gives 0, not the rounded quotient: -5 >> 1 is neither -2 nor
// -3. The count 4000000000 is above INT_MAX and would turn negative if it were handled as an int.
TEST(BigNum, Shifts)
{
    struct Case {
        int64_t value;
        unsigned int shift;
        int64_t result;
    };
    const Case cases[] = {
        {-5, 1, 0}, // every negative value shifts to zero
        {5, 3, 0},
        {16, 3, 2},
        {8, 3, 1},
        {0, 0, 0},
        {7, 0, 7},
        {1, 4000000000u, 0}, // huge shifts just give zero
    };
    for (const Case& c : cases) {
        CBigNum bn((long long)c.value);
        EXPECT_EQ(bn >> c.shift, CBigNum((long long)c.result)) << c.value << " >> " << c.shift;
        bn >>= c.shift;
        EXPECT_EQ(bn, CBigNum((long long)c.result)) << c.value << " >>= " << c.shift;
    }
    // 3 << 65 is 6 * 2^64, a 6 followed by 16 hex zeros. A left shift keeps the sign, as the next
    // check shows.
    CBigNum bn(3);
    bn <<= 65;
    EXPECT_EQ(bn.GetHex(), "60000000000000000");
    EXPECT_EQ(CBigNum(-3) << 1, CBigNum(-6));
}

// The stream holds a length byte and then the same bytes GetBytes returns: 0x80 becomes 02 80 00,
// and zero is the length 00 alone.
TEST(BigNum, Serialises)
{
    struct Case {
        CBigNum value;
        const char* bytes;
    };
    const Case cases[] = {
        {CBigNum(0), "00"},
        {CBigNum(0x80), "028000"},
        {CBigNum(-1), "0181"},
        {CBigNum(0x1234), "023412"},
    };
    for (const Case& c : cases) {
        CDataStream ss(SER_DISK, CLIENT_VERSION);
        ss << c.value;
        EXPECT_EQ(HexStr(ss.begin(), ss.end()), c.bytes) << c.value.ToString();
        // Starts at 99, so a read that left the target untouched would fail, also for zero.
        CBigNum back(99);
        ss >> back;
        EXPECT_EQ(back, c.value) << c.value.ToString();
    }
}
