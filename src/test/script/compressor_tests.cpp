/*
 * Exercises CScriptCompressor in both directions: a recognised script shrinks to one form byte
 * plus a hash or an x coordinate, and that pair must rebuild the same script byte for byte.
 * Compress puts the form first in its output, whereas Decompress takes it as a separate argument
 * and writes into the script its compressor was built on. The other tests pin the form numbers and
 * payload sizes, and feed in unsuitable scripts and malformed payloads that have to be refused.
 */
#include "compressor.h"

#include "key.h"
#include "pubkey.h"
#include "script.h"
#include "utilstrencodings.h"
#include "test/lib/ecc_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class CompressorTest : public ECCTestSuite
{
protected:
};

CScript FromHex(const std::string& hex)
{
    std::vector<unsigned char> v = ParseHex(hex);
    return CScript(v.data(), v.data() + v.size());
}

CScript PayToPubKey(const CPubKey& pub)
{
    // Streaming a vector puts its length in front as a push, so a 33-byte key starts with 21 in
    // hex and a 65-byte key with 41.
    return CScript() << std::vector<unsigned char>(pub.begin(), pub.end()) << OP_CHECKSIG;
}

} // namespace

TEST_F(CompressorTest, SpecialFormsRoundTrip)
{
    std::vector<CScript> scripts;
    // Forty hex digits are the 20 hash bytes that the 14 before them announces.
    scripts.push_back(FromHex("76a914" + std::string(40, 'a') + "88ac"));
    scripts.push_back(FromHex("a914" + std::string(40, '7') + "87"));
    // Enough keys that both parities of y turn up for both encodings.
    for (int i = 0; i < 8; ++i) {
        CKey key;
        ASSERT_TRUE(key.MakeNewKey(i % 2 == 0));
        scripts.push_back(PayToPubKey(key.GetPubKey()));
    }
    for (const CScript& original : scripts) {
        const std::string label = HexStr(original);
        CScript script = original;
        CScriptCompressor compressor(script);
        std::vector<unsigned char> compact;
        ASSERT_TRUE(compressor.Compress(compact)) << label;
        unsigned int form = compact[0];
        ASSERT_LT(form, CScriptCompressor::nSpecialScripts) << label;
        // GetSpecialSize leaves out the form byte: a script hash gives 1 + 20 = 21 bytes, a key 1
        // + 32 = 33.
        EXPECT_EQ(compact.size(), 1 + compressor.GetSpecialSize(form)) << label;

        CScript rebuilt;
        CScriptCompressor decompressor(rebuilt);
        std::vector<unsigned char> payload(compact.begin() + 1, compact.end());
        ASSERT_TRUE(decompressor.Decompress(form, payload)) << label;
        EXPECT_EQ(HexStr(rebuilt), label);
    }
}

TEST_F(CompressorTest, FormNumbers)
{
    CKey key;
    ASSERT_TRUE(key.MakeNewKey(false));
    CPubKey full = key.GetPubKey();
    CPubKey compressed = full;
    // Compressing by hand: prefix 02/03 by the parity of y.
    std::vector<unsigned char> c(full.begin(), full.begin() + 33);
    // The last of the 65 bytes is the low end of y, so its lowest bit is the parity: a y ending in
    // 37 hex gives prefix 03.
    c[0] = 0x02 | (full[64] & 1);
    compressed = CPubKey(c);

    struct Case { CScript script; unsigned int form; const char* what; };
    // A compressed key keeps its own prefix, 2 or 3, as the form. An uncompressed key gets 4 or 5,
    // because y is not stored and its parity is needed to compute it again.
    const Case cases[] = {
        {FromHex("76a914" + std::string(40, '0') + "88ac"), 0, "key hash"},
        {FromHex("a914" + std::string(40, '0') + "87"), 1, "script hash"},
        {PayToPubKey(compressed), compressed[0], "compressed key"},
        {PayToPubKey(full), 4u + (full[64] & 1), "uncompressed key"},
    };
    for (const Case& cs : cases) {
        CScript script = cs.script;
        std::vector<unsigned char> compact;
        ASSERT_TRUE(CScriptCompressor(script).Compress(compact)) << cs.what;
        EXPECT_EQ(compact[0], cs.form) << cs.what;
    }
}

TEST_F(CompressorTest, NonSpecialScriptsDoNotCompress)
{
    std::string x(64, '1');
    struct Case { std::string hex; const char* what; };
    // The last two keys have the right length but could not be restored: form and x only lead back
    // to a point of the curve written with prefix 04.
    const Case cases[] = {
        {"", "empty"},
        {"76a914" + std::string(40, 'a') + "88ad", "key hash with CHECKSIGVERIFY"},
        {"76a913" + std::string(38, 'a') + "88ac", "19-byte key hash"},
        {"76a914" + std::string(40, 'a') + "88ac00", "key hash with a trailing byte"},
        {"a914" + std::string(40, '7') + "88", "script hash with EQUALVERIFY"},
        {"2104" + x + "ac", "33-byte push with prefix 04"},
        {"2102" + x + "ad", "compressed key with CHECKSIGVERIFY"},
        {"4102" + x + x + "ac", "65-byte push with prefix 02"},
        // Prefix 04 with an x and y that are no point of the curve.
        {"4104" + x + x + "ac", "uncompressed key off the curve"},
        {"4106" + x + x + "ac", "hybrid key"},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> v = ParseHex(c.hex);
        CScript script(v.data(), v.data() + v.size());
        std::vector<unsigned char> compact;
        EXPECT_FALSE(CScriptCompressor(script).Compress(compact)) << c.what;
    }
}

TEST_F(CompressorTest, SpecialSizes)
{
    CScript script;
    CScriptCompressor compressor(script);
    // Forms 0 and 1 carry a 20-byte hash and 2 to 5 a 32-byte x; 6 and 7 are no forms and have
    // size 0.
    const unsigned int expected[] = {20, 20, 32, 32, 32, 32, 0, 0};
    for (unsigned int n = 0; n < 8; ++n)
        EXPECT_EQ(compressor.GetSpecialSize(n), expected[n]) << n;
    EXPECT_EQ(compressor.GetSpecialSize(1000), 0u);
}

TEST_F(CompressorTest, DecompressRefusesBadInput)
{
    // x = 5 has no point on the curve (5^3 + 7 is not a square).
    std::vector<unsigned char> noPoint(32, 0);
    noPoint[31] = 5;
    struct Case { unsigned int form; std::vector<unsigned char> payload; const char* what; };
    // The form 6 row has the 32 bytes a key form would need, so only the form number can be the
    // reason for refusing it.
    const Case cases[] = {
        {6, std::vector<unsigned char>(32, 1), "form 6"},
        {0, std::vector<unsigned char>(19, 1), "short key hash"},
        {1, {}, "empty script hash"},
        {2, std::vector<unsigned char>(31, 1), "short x"},
        {4, noPoint, "x with no point"},
        {5, noPoint, "x with no point, odd"},
    };
    for (const Case& c : cases) {
        CScript script = CScript() << OP_1;
        EXPECT_FALSE(CScriptCompressor(script).Decompress(c.form, c.payload)) << c.what;
    }
}
