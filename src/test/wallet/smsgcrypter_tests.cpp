// The AES-256-CBC cipher of secure messages and stealth narrations.

#include "smsgcrypter.h"
#include "utilstrencodings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The CBC-AES256 example of NIST SP 800-38A (F.2.5).
const std::vector<uint8_t> NIST_KEY = ParseHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
const std::vector<uint8_t> NIST_IV = ParseHex("000102030405060708090a0b0c0d0e0f");

} // namespace

TEST(SecMsgCrypter, MatchesTheStandardVectorAndPadsEveryLength)
{
    SecMsgCrypter crypter;
    ASSERT_TRUE(crypter.SetKey(NIST_KEY, NIST_IV.data()));
    const std::vector<uint8_t> vchPlain = ParseHex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
    std::vector<uint8_t> vchCipher;
    ASSERT_TRUE(crypter.Encrypt(vchPlain.data(), (uint32_t)vchPlain.size(), vchCipher));
    ASSERT_EQ(vchCipher.size(), 48u); // a whole padding block follows
    // The published vector has no padding, so only the first two blocks are compared; the third
    // holds the encrypted padding.
    EXPECT_EQ(HexStr(vchCipher.begin(), vchCipher.begin() + 32),
              "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d");

    // Lengths around the narration limit: at most 47 bytes fit in 48.
    const struct {
        size_t nPlain;
        // Padding adds 1 to 16 bytes, so this is (nPlain / 16 + 1) * 16: 15 gives 16, but 16 gives
        // 32.
        size_t nCipher;
    } cases[] = {{0, 16}, {1, 16}, {15, 16}, {16, 32}, {47, 48}, {48, 64}};
    // One crypter serves all the lengths, so key and IV must survive each call unchanged for the
    // next round trip to match.
    for (const auto& c : cases) {
        const std::string sText(c.nPlain, 'x');
        std::vector<uint8_t> vchOut, vchBack;
        ASSERT_TRUE(crypter.Encrypt((const uint8_t*)sText.data(), (uint32_t)sText.size(), vchOut)) << c.nPlain;
        EXPECT_EQ(vchOut.size(), c.nCipher) << c.nPlain;
        ASSERT_TRUE(crypter.Decrypt(vchOut.data(), (uint32_t)vchOut.size(), vchBack)) << c.nPlain;
        EXPECT_EQ(std::string(vchBack.begin(), vchBack.end()), sText) << c.nPlain;
    }
}

TEST(SecMsgCrypter, RefusesWithoutAKeyAndOnBadPadding)
{
    std::vector<uint8_t> vchOut;
    // One whole block, so the length gives no reason to refuse and the missing key has to.
    const uint8_t data[16] = {0};
    {
        SecMsgCrypter crypter;
        EXPECT_FALSE(crypter.Encrypt(data, sizeof(data), vchOut));
        EXPECT_FALSE(crypter.Decrypt(data, sizeof(data), vchOut));
        EXPECT_FALSE(crypter.SetKey(std::vector<uint8_t>(31, 1), NIST_IV.data()));
        EXPECT_FALSE(crypter.Encrypt(data, sizeof(data), vchOut)); // the short key was not taken
    }

    SecMsgCrypter crypter;
    ASSERT_TRUE(crypter.SetKey(NIST_KEY, NIST_IV.data()));
    std::vector<uint8_t> vchCipher;
    const std::string sText = "a narration";
    ASSERT_TRUE(crypter.Encrypt((const uint8_t*)sText.data(), (uint32_t)sText.size(), vchCipher));

    SecMsgCrypter other;
    std::vector<uint8_t> vchOtherKey = NIST_KEY;
    // One flipped key bit garbles the decrypted block, and the refusal then rests on its padding
    // being malformed. A garbled block can end in valid padding by chance, about once in 256, so
    // another key, IV or text here may make Decrypt succeed.
    vchOtherKey[0] ^= 1;
    ASSERT_TRUE(other.SetKey(vchOtherKey, NIST_IV.data()));
    EXPECT_FALSE(other.Decrypt(vchCipher.data(), (uint32_t)vchCipher.size(), vchOut));
    EXPECT_TRUE(vchOut.empty());
    // The right key again, so only the length can fail: 11 bytes of text made one 16-byte block,
    // cut short here.
    EXPECT_FALSE(crypter.Decrypt(vchCipher.data(), 15, vchOut)); // not a whole block
    // Zero is a multiple of 16 and needs its own check; even an empty text encrypts to 16 bytes.
    EXPECT_FALSE(crypter.Decrypt(vchCipher.data(), 0, vchOut));
}
