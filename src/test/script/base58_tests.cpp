/*
 * Tests the base58 codec, its checksummed form, and the address and secret texts built on top of
 * them. The codec is checked against fixed vectors and against a second encoder that works by long
 * division, then with stray blanks, illegal characters and overlong input. The address and secret
 * tests switch the active network while they run, because prefixes are looked up in the selected
 * parameters; their fixtures select the main network again afterwards. Random input comes from
 * generators with fixed seeds, except for the keys, which are new on each run.
 */
#include "base58.h"

#include "chainparams.h"
#include "hash.h"
#include "key.h"
#include "pubkey.h"
#include "stealth.h"
#include "utilstrencodings.h"
#include "test/lib/ecc_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

const char* const ALPHABET = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

// Reference encoder by repeated long division of the big-endian number by 58,
// a different method from the codec's digit accumulation.
std::string ReferenceEncode(const std::vector<unsigned char>& in)
{
    // Leading zero bytes add nothing to the number and would be lost in the division. They are
    // counted here and written back as one '1' each at the end.
    size_t zeroes = 0;
    while (zeroes < in.size() && in[zeroes] == 0)
        ++zeroes;
    std::vector<unsigned char> num(in.begin() + zeroes, in.end());
    std::string digits;
    // Each pass divides the number by 58, and the remainder is the next digit, lowest first. For
    // 0x61, which is 97, the first pass gives 1 remainder 39, the digit 'g'; the second gives 0
    // remainder 1, the digit '2'. Reversed, that is "2g", as in the table of known vectors.
    while (!num.empty()) {
        unsigned int rem = 0;
        std::vector<unsigned char> quot;
        for (unsigned char byte : num) {
            // rem is at most 57, so cur is at most 57 * 256 + 255 = 14847 and the quotient at most
            // 255. The cast to one byte therefore loses nothing.
            unsigned int cur = rem * 256 + byte;
            unsigned char q = (unsigned char)(cur / 58);
            rem = cur % 58;
            // Leading zeros of the quotient are dropped, so the number gets shorter and is empty
            // once it reaches 0. That is what ends the outer loop.
            if (!quot.empty() || q != 0)
                quot.push_back(q);
        }
        digits += ALPHABET[rem];
        num.swap(quot);
    }
    std::reverse(digits.begin(), digits.end());
    return std::string(zeroes, '1') + digits;
}

// The standard fixes the output of mt19937 for a given seed, so a failing input turns up again on
// the next run.
std::vector<unsigned char> RandomBytes(std::mt19937& rng, size_t len)
{
    std::vector<unsigned char> v(len);
    for (auto& b : v)
        b = (unsigned char)(rng() & 0xff);
    return v;
}

// Makes the protected interface of CBase58Data reachable.
class TestBase58Data : public CBase58Data
{
public:
    void Set(const std::vector<unsigned char>& version, const std::vector<unsigned char>& data)
    {
        SetData(version, data.data(), data.size());
    }
    std::vector<unsigned char> Version() const { return vchVersion; }
    // Copied into a plain vector so that the tests can compare it with one, whatever container
    // vchData is.
    std::vector<unsigned char> Data() const { return std::vector<unsigned char>(vchData.begin(), vchData.end()); }
};

// Address and secret tests change the active network; they always leave the
// main network selected.
class AddressTest : public ::testing::Test
{
protected:
    // googletest runs TearDown even when an ASSERT has ended the test early, so a failure halfway
    // through does not leave the test network selected for the next test.
    void TearDown() override { SelectParams(CChainParams::MAIN); }
};

// Keys need the signing and verification contexts.
class SecretTextTest : public ECCTestSuite
{
protected:
    void TearDown() override { SelectParams(CChainParams::MAIN); }
};

} // namespace

TEST(Base58, KnownVectors)
{
    // Computed with Python's integers, independently of the codec.
    struct Case { const char* hex; const char* text; };
    // Each row is checked in both directions. The short ones show the rule for zeros: 000001 has
    // two leading zero bytes, giving "11", and then the value 1, giving '2', together "112".
    const Case cases[] = {
        {"", ""},
        {"00", "1"},
        {"000001", "112"},
        {"0000", "11"},
        {"61", "2g"},
        {"626262", "a3gV"},
        {"a5", "3r"},
        {"4dca", "6vM"},
        {"182530", "97PV"},
        {"00006d132c", "11ddx7"},
        {"ded6237b2ed91e3f", "eGnzbEbqn1k"},
        {"721fcb1971174494d6493c9d5c3460be31201e69", "2bDZjHJr8VkjhzC44ZCLz4VzaCVE"},
        {"0000a0eee8b9997f5c7c2999fdafe593253cd654af", "11WTosHBASP5ZCYgPECU4YHNAcDL"},
        {"4dfad71427a0aeb3fee9232f8af2211f9ee491c5b10becb556", "YNtmQFZE7KEykNyRNwqA2sy6k92sTtm4Rj"},
        {"3bfc1e6f93427ecbc8fe2955e5cd8e46dc8ed4b7c2764d2a5a4d767706f85d86",
         "53A2hso4J6MnxmoPNtJAxrP8NCpjw6mWvpifq8tT8xih"},
        {"00004ad6bda3401be9c8cbccc935f6cd1f61226ae15338ae1a34004d33ba0d246a",
         "1129BtuAG3s2RJg86h3asNzJwXzcN8vKbWKXGBRsL4FCD"},
        {"0a073447de636c0e806c957ba684d6431fb5ead7424d09e15d024c5848f23d1fa6f7361d7f618d1532e70e20e2a6668de7f47e8467e546d53ec8e2a1257bdb25",
         "CdTv7MwyRSctiScPrJZAJj9AAgLcHNVD5upe6XsZ3mEKhyKDQFL4cAYLBke6Spi6y2fUwCNGZc19BnUbn1Ujaqa"},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> bytes = ParseHex(c.hex);
        EXPECT_EQ(EncodeBase58(bytes), c.text) << c.hex;
        std::vector<unsigned char> decoded;
        EXPECT_TRUE(DecodeBase58(c.text, decoded)) << c.text;
        EXPECT_EQ(decoded, bytes) << c.text;
    }
}

TEST(Base58, AgreesWithReferenceOnRandomInput)
{
    std::mt19937 rng(20180326);
    for (int i = 0; i < 500; ++i) {
        std::vector<unsigned char> bytes = RandomBytes(rng, rng() % 90);
        // A third of the inputs start with zero bytes.
        if (i % 3 == 0)
            std::fill(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), rng() % 4), 0);
        std::string text = EncodeBase58(bytes);
        // ASSERT stops at the first mismatch, so one error does not repeat itself for hundreds of
        // inputs.
        ASSERT_EQ(text, ReferenceEncode(bytes)) << HexStr(bytes);
        std::vector<unsigned char> decoded;
        ASSERT_TRUE(DecodeBase58(text, decoded)) << text;
        ASSERT_EQ(decoded, bytes) << text;
    }
}

TEST(Base58, DecodeWhiteSpaceAndBadCharacters)
{
    // text is a std::string and not a char pointer, so that a row can hold a NUL in the middle.
    // hex is compared only when ok is true.
    struct Case { std::string text; bool ok; const char* hex; };
    // White space is accepted before and after the digits but not between them, and a text of
    // nothing but blanks decodes to no bytes.
    const Case cases[] = {
        {" 112 ", true, "000001"},
        {"\t\n\v\f\r112\r\n", true, "000001"},
        {"   ", true, ""},
        {"11 ", true, "0000"},
        {"1 12", false, ""},     // a blank between digits
        {"11 2", false, ""},
        {"0", false, ""},
        {"O", false, ""},
        {"I", false, ""},
        {"l", false, ""},
        {"2g0", false, ""},
        {"2g-", false, ""},
        {"\xff", false, ""},
        {std::string("2g\0zz", 5), false, ""}, // an embedded NUL must not hide the rest
    };
    for (const Case& c : cases) {
        // Starts with a byte in it, so a successful decode has to replace the old content and not
        // add to it; for the row of blanks the result must be empty.
        std::vector<unsigned char> decoded{0xaa};
        EXPECT_EQ(DecodeBase58(c.text, decoded), c.ok) << "'" << c.text << "'";
        if (c.ok) {
            EXPECT_EQ(HexStr(decoded), c.hex) << "'" << c.text << "'";
        }
    }
}

TEST(Base58, LongTextsEndBeforeDecoding)
{
    // Decoding costs the square of the length: beyond MAX_BASE58_DIGITS digits
    // ('1's included) the text is refused, however it continues.
    std::vector<unsigned char> decoded;
    const std::string strLongest(MAX_BASE58_DIGITS, 'z');
    // The blanks around the text do not count towards the limit, so this is still exactly
    // MAX_BASE58_DIGITS digits.
    ASSERT_TRUE(DecodeBase58(" " + strLongest + " ", decoded));
    EXPECT_EQ(EncodeBase58(decoded), strLongest);
    // One '1' and MAX_BASE58_DIGITS - 1 other digits are again exactly at the limit and must pass.
    EXPECT_TRUE(DecodeBase58("1" + std::string(MAX_BASE58_DIGITS - 1, 'z'), decoded));
    // The first three are one digit over the limit, with the extra digit at the end, as a leading
    // '1', or in a text made only of '1's. The next has 1 << 20 = 1048576 digits, and the last has
    // an illegal character after the limit is already passed.
    for (const std::string& text : {strLongest + "z", "1" + strLongest, std::string(MAX_BASE58_DIGITS + 1, '1'),
                                    std::string(1 << 20, 'f'), strLongest + "z!"})
        EXPECT_FALSE(DecodeBase58(text, decoded)) << text.size() << " characters";
    // The limit also holds when the text arrives through an address.
    EXPECT_FALSE(CtavrincoinAddress(std::string(1 << 20, 'f')).IsValid());
}

TEST(Base58, CheckRoundTripAndCorruption)
{
    std::mt19937 rng(7);
    for (int i = 0; i < 40; ++i) {
        // Payloads of 1 to 40 bytes; the empty payload has its own check in the next test.
        std::vector<unsigned char> data = RandomBytes(rng, 1 + rng() % 40);
        std::string text = EncodeBase58Check(data);
        std::vector<unsigned char> decoded;
        ASSERT_TRUE(DecodeBase58Check(text.c_str(), decoded)) << text;
        EXPECT_EQ(decoded, data) << text;

        // Every single-character change breaks the checksum.
        for (size_t pos = 0; pos < text.size(); ++pos) {
            std::string bad = text;
            // Writes 'z', or '2' where a 'z' already stands, so each position really changes. Both
            // are legal digits, so the text is not refused merely for a bad character.
            bad[pos] = bad[pos] == 'z' ? '2' : 'z';
            // Filled beforehand, so the check below shows that a refused text empties the output.
            std::vector<unsigned char> out{1, 2, 3};
            EXPECT_FALSE(DecodeBase58Check(bad.c_str(), out)) << bad;
            EXPECT_TRUE(out.empty()) << bad;
        }
    }
}

TEST(Base58, CheckRejectsShortAndInvalidTexts)
{
    // "", "1", "111" and "2g" decode to 0, 1, 3 and 1 bytes, fewer than the four a checksum takes.
    // "0OIl" has no legal digit at all.
    const char* texts[] = {"", "1", "111", "2g", "2VfUX" /* 01 02 03 04: a wrong checksum of nothing */, "0OIl"};
    for (const char* t : texts) {
        std::vector<unsigned char> out{9};
        EXPECT_FALSE(DecodeBase58Check(t, out)) << t;
        EXPECT_TRUE(out.empty()) << t;
    }
    // Four bytes that are the checksum of nothing decode to an empty payload.
    std::vector<unsigned char> out;
    EXPECT_TRUE(DecodeBase58Check(EncodeBase58Check({}).c_str(), out));
    EXPECT_TRUE(out.empty());
}

TEST(Base58, DataSetStringSplitsVersion)
{
    // The bytes run from 100 to 120 and are all different, so a split at the wrong place would
    // show.
    std::vector<unsigned char> raw(21);
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = (unsigned char)(i + 100);
    TestBase58Data d;
    // Without a second argument the version is one byte, which leaves 20 of the 21 for the
    // payload.
    ASSERT_TRUE(d.SetString(EncodeBase58Check(raw)));
    EXPECT_EQ(d.Version(), std::vector<unsigned char>(raw.begin(), raw.begin() + 1));
    EXPECT_EQ(d.Data(), std::vector<unsigned char>(raw.begin() + 1, raw.end()));
    EXPECT_EQ(d.ToString(), EncodeBase58Check(raw));

    // The second argument is the length of the version: 4 bytes go there and 21 - 4 = 17 remain as
    // payload.
    ASSERT_TRUE(d.SetString(EncodeBase58Check(raw).c_str(), 4));
    EXPECT_EQ(d.Version().size(), 4u);
    EXPECT_EQ(d.Data().size(), 17u);

    // A failed parse empties the object, also when the text holds fewer bytes
    // than the version needs.
    EXPECT_FALSE(d.SetString(EncodeBase58Check({1, 2}).c_str(), 3));
    EXPECT_TRUE(d.Version().empty());
    EXPECT_TRUE(d.Data().empty());
    // Filled again first, so that the failure on the next line has something to empty.
    ASSERT_TRUE(d.SetString(EncodeBase58Check(raw)));
    EXPECT_FALSE(d.SetString("not base58"));
    EXPECT_TRUE(d.Version().empty());
    EXPECT_TRUE(d.Data().empty());
}

TEST(Base58, DataCompareTo)
{
    // result is what CompareTo must return exactly, -1, 0 or 1, for the first pair against the
    // second.
    struct Case { std::vector<unsigned char> v1, d1, v2, d2; int result; };
    const Case cases[] = {
        {{1}, {0xff, 0xff}, {2}, {0x00}, -1},   // version decides first
        {{2}, {}, {1}, {0xff}, 1},
        {{1}, {1, 2}, {1}, {1, 3}, -1},         // then the payload
        {{1}, {1, 2}, {1}, {1, 2}, 0},
        {{1}, {1}, {1}, {1, 0}, -1},            // a proper prefix is smaller
        {{1}, {0x80}, {1}, {0x7f}, 1},          // unsigned bytes
        {{}, {5}, {0}, {}, -1},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case& c = cases[i];
        TestBase58Data a, b;
        a.Set(c.v1, c.d1);
        b.Set(c.v2, c.d2);
        // Each row is compared both ways round, so swapping the operands must flip the sign. The
        // operators < and == have to agree with CompareTo.
        EXPECT_EQ(a.CompareTo(b), c.result) << "row " << i;
        EXPECT_EQ(b.CompareTo(a), -c.result) << "row " << i;
        EXPECT_EQ(a < b, c.result < 0) << "row " << i;
        EXPECT_EQ(a == b, c.result == 0) << "row " << i;
    }
}

TEST_F(AddressTest, PrefixesAndRoundTrip)
{
    // firstChars is a set of allowed first characters, not a prefix: "bc" means that the text
    // starts with b or c.
    struct Case { CChainParams::Network net; bool script; const char* firstChars; size_t length; };
    const Case cases[] = {
        {CChainParams::MAIN, false, "x", 34},
        {CChainParams::MAIN, true, "bc", 34},
        {CChainParams::TESTNET, false, "45", 34},
        {CChainParams::TESTNET, true, "2", 35},
    };
    std::mt19937 rng(3);
    for (const Case& c : cases) {
        // Selected before the address is made, because the prefix is taken from the active
        // network.
        SelectParams(c.net);
        for (int i = 0; i < 50; ++i) {
            std::vector<unsigned char> bytes = RandomBytes(rng, 20);
            // Include the extremes of the 160-bit range.
            if (i == 0)
                std::fill(bytes.begin(), bytes.end(), 0x00);
            // Under one version byte the encoded number grows with the id, so the lowest and
            // highest ids give the lowest and highest first characters. Together they bound the
            // range that random ids fall into.
            if (i == 1)
                std::fill(bytes.begin(), bytes.end(), 0xff);
            uint160 id(bytes);
            CTxDestination dest;
            if (c.script)
                dest = CScriptID(id);
            else
                dest = CKeyID(id);
            CtavrincoinAddress addr(dest);
            ASSERT_TRUE(addr.IsValid());
            std::string text = addr.ToString();
            std::string label = text + (c.script ? " script" : " key");
            EXPECT_EQ(text.size(), c.length) << label;
            // Looks for the text's first character in the allowed set; npos would mean it is not
            // there.
            EXPECT_NE(std::string(c.firstChars).find(text[0]), std::string::npos) << label;

            CtavrincoinAddress parsed(text);
            EXPECT_TRUE(parsed.IsValid()) << label;
            EXPECT_TRUE(parsed.Get() == dest) << label;
            EXPECT_EQ(parsed.IsScript(), c.script) << label;
            CKeyID keyID;
            // A script address must give no key id, so keyID is compared only for key addresses.
            EXPECT_EQ(parsed.GetKeyID(keyID), !c.script) << label;
            if (!c.script) {
                EXPECT_EQ(keyID, CKeyID(id)) << label;
            }
            EXPECT_EQ(parsed, addr) << label;

            // The other network does not accept it.
            SelectParams(c.net == CChainParams::MAIN ? CChainParams::TESTNET : CChainParams::MAIN);
            // The text is parsed again while the other network is selected; there it is invalid,
            // and Get gives CNoDestination.
            EXPECT_FALSE(CtavrincoinAddress(text).IsValid()) << label;
            EXPECT_TRUE(CtavrincoinAddress(text).Get() == CTxDestination(CNoDestination())) << label;
            // Back to the row's network, since the next round builds its address under it.
            SelectParams(c.net);
        }
    }
}

TEST_F(AddressTest, RejectsWrongShape)
{
    std::vector<unsigned char> id20(20, 0x42);
    struct Case { std::vector<unsigned char> raw; const char* what; };
    // payload is taken by value, so the version byte is put in front of a copy and id20 can be
    // used again in other rows.
    auto withVersion = [](unsigned char v, std::vector<unsigned char> payload) {
        payload.insert(payload.begin(), v);
        return payload;
    };
    // The first three rows have a payload that is not 20 bytes long. The last three have 20 bytes
    // but a version that the main network does not use for addresses. The checksums are right in
    // all of them, so the refusal has to come from the length or the version.
    const Case cases[] = {
        {withVersion(137, std::vector<unsigned char>(21, 0x42)), "21-byte payload"},
        {withVersion(137, std::vector<unsigned char>(19, 0x42)), "19-byte payload"},
        {withVersion(86, {}), "empty payload"},
        {withVersion(153, id20), "secret prefix"},
        {withVersion(9, id20), "test-network key prefix"},
        {withVersion(196, id20), "test-network script prefix"},
    };
    for (const Case& c : cases) {
        CtavrincoinAddress addr(EncodeBase58Check(c.raw));
        EXPECT_FALSE(addr.IsValid()) << c.what;
        EXPECT_FALSE(addr.IsScript()) << c.what;
        CKeyID keyID;
        EXPECT_FALSE(addr.GetKeyID(keyID)) << c.what;
        EXPECT_TRUE(addr.Get() == CTxDestination(CNoDestination())) << c.what;
    }
    EXPECT_FALSE(CtavrincoinAddress("").IsValid());
    EXPECT_FALSE(CtavrincoinAddress("xXeEsz8kytwurpExNtxyvJZZrcZAzv84CW").IsValid()); // checksum
}

TEST_F(AddressTest, SetKeepsValueForNonAddressDestinations)
{
    CKeyID id(uint160(std::vector<unsigned char>(20, 7)));
    CtavrincoinAddress addr(id);
    const std::string before = addr.ToString();

    // A stealth address is a valid destination of another kind, with two 33-byte public keys, and
    // has no form as a CtavrincoinAddress.
    CStealthAddress sx;
    sx.scan_pubkey.assign(33, 2);
    sx.spend_pubkey.assign(33, 3);
    // A refused Set leaves the old address in place, unlike a failed SetString, which empties the
    // object.
    EXPECT_FALSE(addr.Set(CTxDestination(sx)));
    EXPECT_EQ(addr.ToString(), before);
    EXPECT_FALSE(addr.Set(CTxDestination(CNoDestination())));
    EXPECT_EQ(addr.ToString(), before);
    // With no earlier value to keep, the same refused destination leaves an address that is not
    // valid.
    EXPECT_FALSE(CtavrincoinAddress(CTxDestination(CNoDestination())).IsValid());
}

TEST_F(AddressTest, BrevaltAddressAcceptsOnlyKeyAddresses)
{
    uint160 id(std::vector<unsigned char>(20, 0x33));
    struct Case { CChainParams::Network net; CTxDestination dest; bool valid; const char* what; };
    const Case cases[] = {
        {CChainParams::MAIN, CKeyID(id), true, "main key address"},
        {CChainParams::MAIN, CScriptID(id), false, "main script address"},
        {CChainParams::TESTNET, CKeyID(id), true, "test key address"},
        {CChainParams::TESTNET, CScriptID(id), false, "test script address"},
    };
    for (const Case& c : cases) {
        // The text is made under the row's own network. Nothing needs switching back at the end of
        // a round, as the next one selects its network here.
        SelectParams(c.net);
        std::string text = CtavrincoinAddress(c.dest).ToString();
        CBrevaltAddress addr;
        // This goes through SetString on an empty object, and the check on the other network
        // through the constructor, so both ways of parsing a text are covered.
        addr.SetString(text);
        EXPECT_EQ(addr.IsValid(), c.valid) << c.what;
        SelectParams(c.net == CChainParams::MAIN ? CChainParams::TESTNET : CChainParams::MAIN);
        EXPECT_FALSE(CBrevaltAddress(text).IsValid()) << c.what << " on the other network";
    }
}

TEST_F(SecretTextTest, SecretPrefixesAndRoundTrip)
{
    // The text of a compressed key is one character longer because its payload has an extra byte
    // after the 32 of the secret; SecretRejectsWrongShape shows that this byte must be 1.
    struct Case { CChainParams::Network net; bool compressed; char first; size_t length; };
    const Case cases[] = {
        {CChainParams::MAIN, false, '6', 51},
        {CChainParams::MAIN, true, 'P', 52},
        {CChainParams::TESTNET, false, '9', 51},
        {CChainParams::TESTNET, true, 'c', 52},
    };
    for (const Case& c : cases) {
        SelectParams(c.net);
        for (int i = 0; i < 10; ++i) {
            CKey key;
            ASSERT_TRUE(key.MakeNewKey(c.compressed));
            CtavrincoinSecret secret(key);
            std::string text = secret.ToString();
            std::string label = text + (c.compressed ? " compressed" : " uncompressed");
            EXPECT_EQ(text.size(), c.length) << label;
            EXPECT_EQ(text[0], c.first) << label;

            CtavrincoinSecret parsed;
            ASSERT_TRUE(parsed.SetString(text)) << label;
            CKey back = parsed.GetKey();
            EXPECT_TRUE(back.IsValid()) << label;
            // The compressed flag has to survive the round trip, since it decides which public
            // key, and so which address, the secret leads to.
            EXPECT_EQ(back.IsCompressed(), c.compressed) << label;
            EXPECT_TRUE(back == key) << label;
            EXPECT_EQ(back.GetPubKey(), key.GetPubKey()) << label;

            SelectParams(c.net == CChainParams::MAIN ? CChainParams::TESTNET : CChainParams::MAIN);
            // A new object is used, so the refusal cannot depend on anything parsed before.
            EXPECT_FALSE(CtavrincoinSecret().SetString(text)) << label << " on the other network";
            SelectParams(c.net);
        }
    }
}

TEST_F(SecretTextTest, SecretRejectsWrongShape)
{
    std::vector<unsigned char> secret32(32, 0x11);
    auto raw = [](unsigned char version, std::vector<unsigned char> payload) {
        payload.insert(payload.begin(), version);
        return EncodeBase58Check(payload);
    };
    // Three variants of the same 32 bytes: one with a 2 added, one with a 1, and one with two 1s.
    std::vector<unsigned char> with2 = secret32, with1 = secret32, longer = secret32;
    with2.push_back(2);
    with1.push_back(1);
    longer.push_back(1);
    longer.push_back(1);
    struct Case { std::string text; bool valid; const char* what; };
    // Valid are 32 bytes, or 33 with a last byte of 1, under version 153 while the main network is
    // selected. Each refused row breaks just one of these conditions.
    const Case cases[] = {
        {raw(153, secret32), true, "32 bytes"},
        {raw(153, with1), true, "33 bytes ending in 1"},
        {raw(153, with2), false, "33 bytes ending in 2"},
        {raw(153, longer), false, "34 bytes"},
        {raw(153, std::vector<unsigned char>(31, 0x11)), false, "31 bytes"},
        {raw(137, secret32), false, "address prefix"},
        {raw(239, secret32), false, "test-network prefix"},
    };
    for (const Case& c : cases) {
        CtavrincoinSecret s;
        // The return value and IsValid afterwards must give the same answer.
        EXPECT_EQ(s.SetString(c.text), c.valid) << c.what;
        EXPECT_EQ(s.IsValid(), c.valid) << c.what;
    }

    // Well-formed text whose secret is not a valid key gives an invalid key.
    CtavrincoinSecret zero;
    // SetString looks only at the shape of the text, so 32 zero bytes pass. GetKey then checks the
    // number itself, and zero is not a private key.
    ASSERT_TRUE(zero.SetString(raw(153, std::vector<unsigned char>(32, 0))));
    EXPECT_FALSE(zero.GetKey().IsValid());
    CtavrincoinSecret overOrder;
    // 32 bytes of 0xff are the largest 256-bit number, above the order of the curve, and so not a
    // private key either.
    ASSERT_TRUE(overOrder.SetString(raw(153, std::vector<unsigned char>(32, 0xff))));
    EXPECT_FALSE(overOrder.GetKey().IsValid());
}
