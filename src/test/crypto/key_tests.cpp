/*
 * Tests CKey and CPubKey: valid ranges, signing, recovery, private key DER, stream form and the
 * contexts they depend on. Known vectors and hand-built byte strings fix the exact formats, while
 * random keys are put through round trips and checked against OpenSSL. Tables of cases pair each
 * input with its expected answer and name the row on failure. Signing needs the context made by
 * ECC_Start, and parsing a point needs a live ECCVerifyHandle; the last tests manage these
 * themselves. Cases that abort or disable the random source run in child processes, so the
 * parent's state is untouched.
 */
#include "ecwrapper.h"
#include "hash.h"
#include "key.h"
#include "key_testutil.h"
#include "pubkey.h"
#include "serialize.h"
#include "test/lib/der.h"
#include "utilstrencodings.h"

#include <gtest/gtest.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>
#include <openssl/rand.h>

#include <secp256k1.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <string>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

typedef std::vector<unsigned char> Bytes;

// Adds nothing to ECCTestSuite; it names the suite for the tests that need its setup.
class KeyTest : public ECCTestSuite
{
};

// Reports no error: a secret that is out of range or of the wrong length gives a key whose
// IsValid() is false.
CKey KeyFromHex(const char* hex, bool fCompressed)
{
    Bytes secret = ParseHex(hex);
    CKey key;
    key.Set(secret.begin(), secret.end(), fCompressed);
    return key;
}

// r and s of a strict DER signature, as 32 bytes each.
void SplitDer(const Bytes& sig, Bytes& r, Bytes& s)
{
    // Eight bytes is the smallest signature with two one-byte integers: 2 for the sequence header
    // and 3 for each integer. A failed ASSERT leaves this helper only, not the calling test.
    ASSERT_GE(sig.size(), 8u);
    SplitDerSignature(sig, r, s);
    // A DER integer has 33 bytes when a zero pad precedes a high bit, and fewer than 32 when
    // leading zeros are dropped. At a fixed width callers can look at r[0] and s[0] directly.
    r = Magnitude32(r);
    s = Magnitude32(s);
}

// A braced part such as {66} becomes a vector holding the single byte 66, not 66 zero bytes,
// because list initialisation prefers the element list. Parts meant as a run of bytes therefore
// spell out Bytes(count, value).
Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

} // namespace

TEST_F(KeyTest, PublicKeysOfKnownSecrets)
{
    struct Case {
        const char* secret;
        bool compressed;
        const char* pubkey;
    };
    // Secret 1 gives the generator G itself, so both of its rows share the same x and differ in
    // the prefix and the trailing y.
    const Case cases[] = {
        {"0000000000000000000000000000000000000000000000000000000000000001", true,
         "0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798"},
        {"0000000000000000000000000000000000000000000000000000000000000001", false,
         "0479be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798"
         "483ada7726a3c4655da4fbfc0e1108a8fd17b448a68554199c47d08ffb10d4b8"},
        // n - 1 is -1, whose point is -G: same x, odd y.
        {"fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364140", true,
         "0379be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798"},
    };
    for (const Case& c : cases) {
        CKey key = KeyFromHex(c.secret, c.compressed);
        ASSERT_TRUE(key.IsValid()) << c.secret;
        CPubKey pubkey = key.GetPubKey();
        EXPECT_EQ(HexStr(pubkey.begin(), pubkey.end()), c.pubkey) << c.secret;
        EXPECT_EQ(pubkey.IsCompressed(), c.compressed) << c.secret;
        EXPECT_TRUE(key.VerifyPubKey(pubkey)) << c.secret;
    }
}

TEST_F(KeyTest, SecretRange)
{
    struct Case {
        const char* secret;
        bool valid;
    };
    // Valid secrets run from 1 to n - 1. The rows sit on both edges and one step outside them,
    // then vary the length, where even a value of 1 is refused.
    const Case cases[] = {
        {"0000000000000000000000000000000000000000000000000000000000000000", false},
        {"0000000000000000000000000000000000000000000000000000000000000001", true},
        {"fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364140", true},
        {ORDER_HEX, false},
        {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", false},
        {"00000000000000000000000000000000000000000000000000000000000001", false}, // 31 bytes
        {"000000000000000000000000000000000000000000000000000000000000000001", false}, // 33 bytes
    };
    for (const Case& c : cases) {
        Bytes secret = ParseHex(c.secret);
        // Check gets a pointer without a length, so the 31-byte row would make it read past the
        // end.
        if (secret.size() == 32) {
            EXPECT_EQ(CKey::Check(secret.data()), c.valid) << c.secret;
        }
        // Set on a valid key: an invalid secret only clears the valid flag.
        CKey key = KeyFromHex("0000000000000000000000000000000000000000000000000000000000000007", true);
        key.Set(secret.begin(), secret.end(), false);
        EXPECT_EQ(key.IsValid(), c.valid) << c.secret;
        EXPECT_EQ(key.size(), c.valid ? 32u : 0u) << c.secret;
        // Key 7 starts compressed and Set asks for uncompressed. A valid secret takes the new
        // flag, false; a refused one leaves the old flag, true.
        EXPECT_EQ(key.IsCompressed(), !c.valid) << c.secret;
    }
}

TEST_F(KeyTest, SignatureOfKnownVector)
{
    // Secret 1 over the SHA-256 of "Satoshi Nakamoto": a widely published
    // RFC 6979 result, here in its low-S form.
    CKey key = KeyFromHex("0000000000000000000000000000000000000000000000000000000000000001", true);
    const std::string msg = "Satoshi Nakamoto";
    uint256 hash;
    // One round of SHA-256 over the 16 characters, without a terminating zero.
    CSHA256().Write((const unsigned char*)msg.data(), msg.size()).Finalize(hash.begin());
    Bytes sig;
    ASSERT_TRUE(key.Sign(hash, sig, 0));
    // Reads as a sequence of 0x45 = 69 bytes: r takes 2 + 33, since its first byte 0x93 needs a
    // zero pad, and s takes 2 + 32, since 0x24 needs none.
    EXPECT_EQ(HexStr(sig.begin(), sig.end()),
              "3045022100934b1ea10a4b3c1757e2b0c017d0b6143ce3c9a7e6a4a49860d7a6ab210ee3d8"
              "02202442ce9d2b916064108014783e923ec36b49743e2ffa1c4496f01a512aafd9e5");
}

TEST_F(KeyTest, SignIsDeterministicLowSAndVerifies)
{
    for (int i = 0; i < 16; i++) {
        const bool fCompressed = i % 2 == 0;
        CKey key = NewKey(fCompressed);
        CKey other = NewKey(fCompressed);
        CPubKey pubkey = key.GetPubKey();
        uint256 hash = HashOf("message " + std::to_string(i));
        SCOPED_TRACE("round " + std::to_string(i));

        Bytes sig0, sig0again, sig1;
        ASSERT_TRUE(key.Sign(hash, sig0, 0));
        ASSERT_TRUE(key.Sign(hash, sig0again, 0));
        // The third argument varies the nonce: the same key and hash give a different signature
        // that is just as valid. With 0 the result repeats from call to call.
        ASSERT_TRUE(key.Sign(hash, sig1, 1));
        EXPECT_EQ(sig0, sig0again);
        EXPECT_NE(sig0, sig1);
        for (const Bytes* sig : {&sig0, &sig1}) {
            // 72 is the size with both integers padded to 33 bytes: 2 + 35 + 35. A low s has its
            // top bit clear and needs no pad, so these signatures fit in 71.
            EXPECT_LE(sig->size(), 72u);
            EXPECT_TRUE(CPubKey::CheckLowS(*sig));
            EXPECT_TRUE(pubkey.Verify(hash, *sig));
            EXPECT_FALSE(pubkey.Verify(HashOf("other"), *sig));
            EXPECT_FALSE(other.GetPubKey().Verify(hash, *sig));
        }

        // OpenSSL, an independent implementation, must agree.
        CECKey eckey;
        // The secret is loaded into OpenSSL directly, so its public point is derived there and
        // does not depend on pubkey.
        eckey.SetSecretBytes(key.begin());
        EXPECT_TRUE(eckey.Verify(hash, sig0));
        EXPECT_TRUE(eckey.Verify(hash, sig1));
    }
}

TEST_F(KeyTest, InvalidKeyDoesNotSign)
{
    CKey key;
    // Recognisable contents, to show that a refused signing leaves the caller's buffer as it was.
    Bytes sig = {1, 2, 3};
    EXPECT_FALSE(key.Sign(HashOf("x"), sig));
    EXPECT_FALSE(key.SignCompact(HashOf("x"), sig));
    EXPECT_EQ(sig, (Bytes{1, 2, 3}));
}

TEST_F(KeyTest, HighSVerifiesButIsNotLowS)
{
    CKey key = NewKey(true);
    uint256 hash = HashOf("high s");
    Bytes sig, r, s;
    ASSERT_TRUE(key.Sign(hash, sig));
    SplitDer(sig, r, s);
    // Negating s corresponds to negating the nonce point, which keeps its x, so r still matches
    // and the signature stays valid. If s is at most n / 2, then n - s lies above it. The result
    // is encoded strictly again, so the size of s is the sole reason for CheckLowS to refuse it.
    Bytes high = StrictDerSignature(r, CurveOrderMinus(s));
    EXPECT_TRUE(CPubKey::CheckLowS(sig));
    EXPECT_FALSE(CPubKey::CheckLowS(high));
    EXPECT_TRUE(key.GetPubKey().Verify(hash, high));
}

TEST_F(KeyTest, LaxDerReader)
{
    // A signature whose r has its high bit set, so strict DER pads it.
    CKey key = KeyFromHex("2b2ea8e6a8f3c42c5d3bd08d1e1f5bd8a9c0d4e5f60718293a4b5c6d7e8f9011", true);
    ASSERT_TRUE(key.IsValid());
    CPubKey pubkey = key.GetPubKey();
    uint256 hash;
    Bytes sig, r, s;
    // Signs new messages until the shape fits: r needs a zero pad and takes 33 bytes, s takes
    // exactly 32. The rows below rely on these lengths: 35 + 34 = 69 = 0x45 is the body length
    // they spell out. Each try succeeds nearly half the time.
    for (int i = 0;; i++) {
        hash = HashOf("lax " + std::to_string(i));
        ASSERT_TRUE(key.Sign(hash, sig));
        SplitDer(sig, r, s);
        if (r[0] & 0x80 && s[0] != 0 && !(s[0] & 0x80))
            break;
    }
    const Bytes n = ParseHex(ORDER_HEX);
    // The length bytes are taken as given and not computed from v, so a row can use long forms or
    // announce a length that does not match.
    auto I = [](unsigned char tag, Bytes len, const Bytes& v) { return Cat({{tag}, len, v}); };
    const Bytes R = I(0x02, {0x21}, Cat({{0x00}, r}));
    const Bytes S = I(0x02, {0x20}, s);
    // Writes the length as one byte, which is the short form only below 128; a longer body would
    // turn that byte into a count of length bytes.
    auto Seq = [](const Bytes& body) { return Cat({{0x30, (unsigned char)body.size()}, body}); };

    // The two flags separate the ways to fail. A signature can be read and still not verify
    // because its values are out of range, or it can fail to be read at all.
    struct Case {
        const char* name;
        Bytes sig;
        bool verifies;
        bool readable; // the reader succeeds (observed through CheckLowS, all rows being low-S)
    };
    // A first length byte of 0x80 or more tells how many length bytes follow. 0x81 0x20 is thus 32
    // in long form, and 0x89 with eight zeros and 0x20 is 32 as well, since leading zeros do not
    // count. The sequence's own length is not compared with the contents: 0x00 passes in front of
    // 69 bytes. The length of an integer has to fit in the input, so 0x7f in front of 32 bytes of
    // r and the 34 of S is refused.
    const Case cases[] = {
        {"strict", Seq(Cat({R, S})), true, true},
        {"sequence length off", Cat({{0x30, 0x00}, R, S}), true, true},
        {"sequence length long form", Cat({{0x30, 0x81, 0x45}, R, S}), true, true},
        {"sequence length four bytes", Cat({{0x30, 0x84, 0, 0, 0, 0x45}, R, S}), true, true},
        {"trailing bytes", Cat({Seq(Cat({R, S})), {0x01, 0x02, 0x03}}), true, true},
        {"negative-looking r", Seq(Cat({I(0x02, {0x20}, r), S})), true, true},
        {"r padded twice", Seq(Cat({I(0x02, {0x23}, Cat({{0, 0, 0}, r})), S})), true, true},
        {"s padded", Seq(Cat({R, I(0x02, {0x22}, Cat({{0, 0}, s}))})), true, true},
        {"r length 81 20", Seq(Cat({I(0x02, {0x81, 0x20}, r), S})), true, true},
        {"r length 82 00 21", Seq(Cat({I(0x02, {0x82, 0x00, 0x21}, Cat({{0}, r})), S})), true, true},
        {"r length with 8 zero bytes first", Seq(Cat({I(0x02, {0x89, 0, 0, 0, 0, 0, 0, 0, 0, 0x20}, r), S})), true, true},
        {"s length 81 20", Seq(Cat({R, I(0x02, {0x81, 0x20}, s)})), true, true},
        // Readable, but the values overflow: the reader yields r = s = 0.
        {"r of 33 significant bytes", Seq(Cat({I(0x02, {0x21}, Cat({{0x01}, r})), S})), false, true},
        {"r equal to n", Seq(Cat({I(0x02, {0x21}, Cat({{0x00}, n})), S})), false, true},
        {"s equal to n", Seq(Cat({R, I(0x02, {0x21}, Cat({{0x00}, n}))})), false, true},
        {"r zero", Seq(Cat({I(0x02, {0x01}, {0x00}), S})), false, true},
        {"empty integers", Seq(Cat({I(0x02, {0x00}, {}), I(0x02, {0x00}, {})})), false, true},
        // Unreadable.
        {"empty", {}, false, false},
        {"sequence tag only", {0x30}, false, false},
        {"no integers", {0x30, 0x00}, false, false},
        {"wrong sequence tag", Cat({{0x31, 0x45}, R, S}), false, false},
        {"wrong r tag", Seq(Cat({I(0x03, {0x21}, Cat({{0x00}, r})), S})), false, false},
        {"wrong s tag", Seq(Cat({R, I(0x03, {0x20}, s)})), false, false},
        {"missing s", Seq(R), false, false},
        {"s cut short", Cat({{0x30, 0x45}, R, Bytes(S.begin(), S.end() - 1)}), false, false},
        {"r length beyond input", Seq(Cat({I(0x02, {0x7f}, r), S})), false, false},
        {"sequence length bytes beyond input", {0x30, 0x85, 0x00, 0x00}, false, false},
        {"r length bytes beyond input", {0x30, 0x00, 0x02, 0x84, 0x00}, false, false},
        {"r length of 8 significant bytes", Seq(Cat({I(0x02, {0x88, 0x01, 0, 0, 0, 0, 0, 0, 0x20}, r), S})), false, false},
        {"s length of 8 significant bytes", Seq(Cat({R, I(0x02, {0x88, 0x01, 0, 0, 0, 0, 0, 0, 0x20}, s)})), false, false},
        // Nine significant bytes would wrap a 64-bit length round to 32.
        {"r length of 9 significant bytes", Seq(Cat({I(0x02, {0x89, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x20}, r), S})), false, false},
        {"r length huge", Seq(Cat({I(0x02, {0x87, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, r), S})), false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pubkey.Verify(hash, c.sig), c.verifies) << c.name << ": " << HexStr(c.sig.begin(), c.sig.end());
        // An s of 0 counts as low, so the overflowing rows still give true here and false is left
        // to mean unreadable.
        EXPECT_EQ(CPubKey::CheckLowS(c.sig), c.readable) << c.name << ": " << HexStr(c.sig.begin(), c.sig.end());
    }
}

TEST_F(KeyTest, CompactSignaturesRecoverTheKey)
{
    for (int i = 0; i < 16; i++) {
        const bool fCompressed = i % 2 == 1;
        CKey key = NewKey(fCompressed);
        CPubKey pubkey = key.GetPubKey();
        uint256 hash = HashOf("compact " + std::to_string(i));
        SCOPED_TRACE("round " + std::to_string(i));

        Bytes sig, again;
        ASSERT_TRUE(key.SignCompact(hash, sig));
        ASSERT_TRUE(key.SignCompact(hash, again));
        EXPECT_EQ(sig, again);
        ASSERT_EQ(sig.size(), 65u);
        // The header is 27 plus a recovery id of 0 to 3, plus 4 for a compressed key. That gives
        // 27 to 30 for uncompressed and 31 to 34 for compressed keys.
        EXPECT_GE(sig[0], fCompressed ? 31 : 27);
        EXPECT_LE(sig[0], fCompressed ? 34 : 30);

        CPubKey recovered;
        ASSERT_TRUE(recovered.RecoverCompact(hash, sig));
        EXPECT_EQ(recovered, pubkey);

        // The header alone decides the form of the recovered point.
        Bytes flipped = sig;
        // Moves the header into the other group with the same recovery id: 32 becomes 28, and 28
        // becomes 32.
        flipped[0] = fCompressed ? sig[0] - 4 : sig[0] + 4;
        CPubKey other;
        ASSERT_TRUE(other.RecoverCompact(hash, flipped));
        EXPECT_EQ(other.IsCompressed(), !fCompressed);
        // CPubKey compares encoded bytes, so both copies are brought to the 65-byte form before
        // the points can be compared.
        CPubKey a = other, b = pubkey;
        ASSERT_TRUE(a.Decompress());
        ASSERT_TRUE(b.Decompress());
        EXPECT_EQ(a, b);

        // Another hash recovers some other key, never this one.
        CPubKey wrong;
        // Recovery with a foreign hash may succeed or fail; either is accepted as long as the
        // signer's key does not come out.
        if (wrong.RecoverCompact(HashOf("other"), sig)) {
            EXPECT_NE(wrong, pubkey);
        }
    }
}

TEST_F(KeyTest, RecoverCompactRefusals)
{
    CKey key = NewKey(true);
    uint256 hash = HashOf("refusals");
    Bytes sig;
    ASSERT_TRUE(key.SignCompact(hash, sig));
    const Bytes zeros(64, 0), ones(64, 0xff);
    struct Case {
        const char* name;
        Bytes sig;
    };
    // The rows made from zeros and ones carry the valid header 31 and the right size of 65 bytes,
    // so their refusal has to come from the values of r and s.
    const Case cases[] = {
        {"64 bytes", Bytes(sig.begin(), sig.end() - 1)},
        {"66 bytes", Cat({sig, {0x00}})},
        {"empty", {}},
        {"r and s zero", Cat({{31}, zeros})},
        {"r and s not below n", Cat({{31}, ones})},
    };
    const CPubKey before = key.GetPubKey();
    for (const Case& c : cases) {
        CPubKey pubkey = before;
        EXPECT_FALSE(pubkey.RecoverCompact(hash, c.sig)) << c.name;
        EXPECT_EQ(pubkey, before) << c.name << ": a failed recovery leaves the key unchanged";
    }
}

TEST_F(KeyTest, PrivKeyDerLayout)
{
    for (bool fCompressed : {true, false}) {
        SCOPED_TRACE(fCompressed ? "compressed" : "uncompressed");
        CKey key = NewKey(fCompressed);
        CPrivKey der = key.GetPrivKey();
        // The outer header 30 81 d3 takes 3 bytes and announces 211 more. The fixed offsets add up
        // the same way: the public key starts at 181 and is 33 bytes long, which ends at 214.
        ASSERT_EQ(der.size(), 214u);
        // A sequence of 0xd3 bytes, the version integer 1, then the tag and length of a 32-byte
        // octet string. The secret therefore starts at offset 8.
        EXPECT_EQ(HexStr(der.begin(), der.begin() + 8), "3081d30201010420");
        EXPECT_EQ(0, memcmp(der.data() + 8, key.begin(), 32));
        // Tag a0 with length 0x85 = 133 opens the curve parameters. They run from 43 to 176, so
        // the integer 1 at offset 173 in the next check, the cofactor, is their last element.
        EXPECT_EQ(HexStr(der.begin() + 40, der.begin() + 51), "a08185308182020101302c");
        // After the cofactor, a1 24 wraps 36 bytes: a bit string of 34, made of a zero count of
        // unused bits and the 33-byte key.
        EXPECT_EQ(HexStr(der.begin() + 173, der.begin() + 181), "020101a124032200");

        // The compressed public key, whatever the key's flag.
        CKey comp;
        comp.Set(key.begin(), key.end(), true);
        CPubKey pubComp = comp.GetPubKey();
        EXPECT_EQ(0, memcmp(der.data() + 181, pubComp.begin(), 33));

        CKey back;
        // The flag has to be passed in, because the DER holds a compressed public key in both
        // cases and cannot tell which form the key used.
        ASSERT_TRUE(back.SetPrivKey(der, fCompressed));
        EXPECT_EQ(back, key);
        EXPECT_EQ(back.GetPubKey().size(), fCompressed ? 33u : 65u);

        // OpenSSL reads it, finds the pair consistent and the explicit
        // parameters those of secp256k1.
        CECKey eckey;
        ASSERT_TRUE(eckey.SetPrivKey(der.data(), der.size(), false));
        EC_GROUP* curve = EC_GROUP_new_by_curve_name(NID_secp256k1);
        // EC_GROUP_cmp returns 0 for equal groups. EXPECT is used here so that a mismatch still
        // reaches the free below.
        EXPECT_EQ(EC_GROUP_cmp(EC_KEY_get0_group(eckey.GetECKey()), curve, nullptr), 0);
        EC_GROUP_free(curve);
        unsigned char secret[32];
        eckey.GetSecretBytes(secret);
        EXPECT_EQ(0, memcmp(secret, key.begin(), 32));
    }
}

TEST_F(KeyTest, PrivKeyDerPassesOpenSslCheck)
{
    CKey key = NewKey(false);
    CPrivKey der = key.GetPrivKey();
    // A writable array, since mkstemp replaces the six X characters in place and the resulting
    // name is used for the command and the unlink.
    char path[] = "/tmp/tavrin_keyder_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_NE(fd, -1);
    ASSERT_EQ(write(fd, der.data(), der.size()), (ssize_t)der.size());
    close(fd);
    std::string cmd = std::string("openssl ec -inform DER -in ") + path + " -noout -check >/dev/null 2>&1";
    // Needs an openssl program on the search path. The status is kept so that the file with the
    // key in it is removed before the test can fail on it.
    int rc = std::system(cmd.c_str());
    unlink(path);
    EXPECT_EQ(rc, 0) << cmd;
}

TEST_F(KeyTest, SetPrivKeyRules)
{
    // The secret starts with a zero byte, so that the row with a 31-byte octet string can drop it
    // and still mean the same number.
    CKey key = KeyFromHex("00c0ffee00000000000000000000000000000000000000000000000000000001", true);
    const CPrivKey good = key.GetPrivKey();
    const Bytes g(good.begin(), good.end());
    // Cuts the written form at the offsets checked in PrivKeyDerLayout: the secret is at 8 to 40,
    // the parameters and public key follow.
    const Bytes secret(g.begin() + 8, g.begin() + 40);
    const Bytes rest(g.begin() + 40, g.end());
    const Bytes n = ParseHex(ORDER_HEX);
    // Builds what follows the sequence header. Each row puts its own header in front, so the
    // announced length can be right, wrong or in another form.
    auto Body = [&](const Bytes& version, const Bytes& octet) { return Cat({version, octet, rest}); };
    const Bytes v1 = {0x02, 0x01, 0x01};

    struct Case {
        const char* name;
        Bytes der;
        bool ok;
        const char* secret; // expected secret when ok
    };
    // The sequence length must come in one or two length bytes and stay within the input: 0xd3 =
    // 211 fits the full body, 0xd4 is one too many. A secret shorter than 32 bytes is
    // right-aligned, so the single byte 05 becomes 31 zeros and 05. Nothing after the octet string
    // is needed, as that row ends there. Thirty-three bytes are refused even when the first one is
    // zero.
    const Case cases[] = {
        {"as written", g, true, "00c0ffee00000000000000000000000000000000000000000000000000000001"},
        {"two-byte length", Cat({{0x30, 0x82, 0x00, 0xd3}, Body(v1, Cat({{0x04, 0x20}, secret}))}), true,
         "00c0ffee00000000000000000000000000000000000000000000000000000001"},
        {"short octet string", Cat({{0x30, 0x81, 0xd2}, Body(v1, Cat({{0x04, 0x1f}, Bytes(secret.begin() + 1, secret.end())}))}), true,
         "00c0ffee00000000000000000000000000000000000000000000000000000001"},
        {"one-byte secret", {0x30, 0x81, 0x06, 0x02, 0x01, 0x01, 0x04, 0x01, 0x05}, true,
         "0000000000000000000000000000000000000000000000000000000000000005"},
        {"short-form length", Cat({{0x30, 0x7f}, Body(v1, Cat({{0x04, 0x20}, secret}))}), false, nullptr},
        {"zero length bytes", Cat({{0x30, 0x80}, Body(v1, Cat({{0x04, 0x20}, secret}))}), false, nullptr},
        {"three length bytes", Cat({{0x30, 0x83, 0x00, 0x00, 0xd3}, Body(v1, Cat({{0x04, 0x20}, secret}))}), false, nullptr},
        {"sequence longer than input", Cat({{0x30, 0x81, 0xd4}, Body(v1, Cat({{0x04, 0x20}, secret}))}), false, nullptr},
        {"version 0", Cat({{0x30, 0x81, 0xd3}, Body({0x02, 0x01, 0x00}, Cat({{0x04, 0x20}, secret}))}), false, nullptr},
        {"octet length 33", Cat({{0x30, 0x81, 0xd4}, Body(v1, Cat({{0x04, 0x21, 0x00}, secret}))}), false, nullptr},
        {"octet cut short", {0x30, 0x81, 0x06, 0x02, 0x01, 0x01, 0x04, 0x02, 0x05}, false, nullptr},
        {"wrong octet tag", Cat({{0x30, 0x81, 0xd3}, Body(v1, Cat({{0x03, 0x20}, secret}))}), false, nullptr},
        {"zero secret", Cat({{0x30, 0x81, 0xd3}, Body(v1, Cat({{0x04, 0x20}, Bytes(32, 0)}))}), false, nullptr},
        {"secret equal to n", Cat({{0x30, 0x81, 0xd3}, Body(v1, Cat({{0x04, 0x20}, n}))}), false, nullptr},
        {"secret all ones", Cat({{0x30, 0x81, 0xd3}, Body(v1, Cat({{0x04, 0x20}, Bytes(32, 0xff)}))}), false, nullptr},
        {"wrong sequence tag", Cat({{0x31}, Bytes(g.begin() + 1, g.end())}), false, nullptr},
        {"empty", {}, false, nullptr},
        {"one byte", {0x30}, false, nullptr},
        {"length bytes missing", {0x30, 0x82, 0x00}, false, nullptr},
    };
    for (const Case& c : cases) {
        CPrivKey der(c.der.begin(), c.der.end());
        // Runs the row through both entry points. Load gets an empty public key with the pair
        // check skipped, so its answer depends on the DER alone, like that of SetPrivKey.
        for (int load = 0; load < 2; load++) {
            CKey k;
            bool ok = load ? k.Load(der, CPubKey(), true) : k.SetPrivKey(der, true);
            EXPECT_EQ(ok, c.ok) << c.name << (load ? " (Load)" : " (SetPrivKey)");
            EXPECT_EQ(k.IsValid(), c.ok) << c.name;
            if (c.ok) {
                EXPECT_EQ(HexStr(k.begin(), k.end()), c.secret) << c.name;
            } else {
                // size() is 0 for an invalid key, so the 32 bytes are reached by a fixed offset
                // from begin().
                EXPECT_EQ(Bytes(k.begin(), k.begin() + 32), Bytes(32, 0)) << c.name << ": secret left zeroed";
            }
        }
    }
}

TEST_F(KeyTest, LoadTakesCompressionFromPubKeyAndChecksThePair)
{
    CKey key = NewKey(false);
    CKey other = NewKey(false);
    const CPrivKey der = key.GetPrivKey();
    CKey comp;
    // The same secret as key with the other flag, which gives the second public key form for one
    // DER.
    comp.Set(key.begin(), key.end(), true);

    struct Case {
        const char* name;
        CPubKey pubkey;
        bool fSkipCheck;
        bool result;
        bool compressed;
    };
    // The DER is the same in all rows and comes from an uncompressed key, yet the second row ends
    // up compressed because its public key is. The last two rows differ in the skip flag alone:
    // the mismatch is reported in one and accepted in the other.
    const Case cases[] = {
        {"own uncompressed", key.GetPubKey(), false, true, false},
        {"own compressed", comp.GetPubKey(), false, true, true},
        {"another key's", other.GetPubKey(), false, false, false},
        {"another key's, unchecked", other.GetPubKey(), true, true, false},
    };
    for (const Case& c : cases) {
        CKey k;
        EXPECT_EQ(k.Load(der, c.pubkey, c.fSkipCheck), c.result) << c.name;
        // The key itself is loaded even when the pair check fails.
        EXPECT_TRUE(k.IsValid()) << c.name;
        // IsValid() is true in all four rows, so a caller learns about a mismatched pair from the
        // result of Load and not from the key.
        EXPECT_EQ(k.IsCompressed(), c.compressed) << c.name;
        EXPECT_EQ(Bytes(k.begin(), k.end()), Bytes(key.begin(), key.end())) << c.name;
    }
}

TEST_F(KeyTest, VerifyPubKeyNeedsTheSameForm)
{
    CKey key = NewKey(true);
    CPubKey pubkey = key.GetPubKey();
    CPubKey full = pubkey;
    ASSERT_TRUE(full.Decompress());
    EXPECT_TRUE(key.VerifyPubKey(pubkey));
    // The same point in the other encoding is refused: a key answers for the form its flag
    // selects, not for the point as such.
    EXPECT_FALSE(key.VerifyPubKey(full));
    EXPECT_FALSE(key.VerifyPubKey(NewKey(true).GetPubKey()));
    EXPECT_FALSE(key.VerifyPubKey(CPubKey()));
}

// Needs no fixture, as nothing here parses a point: validity in this sense follows from the first
// byte and the length.
TEST(PubKey, LengthFollowsFirstByte)
{
    struct Case {
        unsigned char header;
        unsigned int size;
    };
    // 0x02 and 0x03 announce 33 bytes, 0x04 and the hybrid prefixes 0x06 and 0x07 announce 65, and
    // the other first bytes tried announce no key.
    const Case cases[] = {
        {0x00, 0}, {0x01, 0}, {0x02, 33}, {0x03, 33}, {0x04, 65}, {0x05, 0},
        {0x06, 65}, {0x07, 65}, {0x08, 0}, {0xff, 0},
    };
    for (const Case& c : cases) {
        // Tries both lengths for each first byte, so 0x04 is valid with 65 bytes and invalid with
        // 33.
        for (size_t len : {33, 65}) {
            Bytes raw(len, 0x11);
            raw[0] = c.header;
            CPubKey pubkey(raw);
            const bool fits = c.size == len;
            EXPECT_EQ(pubkey.IsValid(), fits) << int(c.header) << " in " << len << " bytes";
            EXPECT_EQ(pubkey.size(), fits ? len : 0u) << int(c.header) << " in " << len << " bytes";
        }
    }
    CPubKey fresh;
    EXPECT_FALSE(fresh.IsValid());
    // A default key carries 0xff as its first byte, a value the table above maps to length 0.
    EXPECT_EQ(fresh[0], 0xff);
    EXPECT_FALSE(CPubKey(Bytes()).IsValid());
    // The id of an invalid key is Hash160 of no bytes.
    const Bytes empty160 = ParseHex("b472a266d0bd89c13706a4132ccfb16f7c3b9fcb");
    CKeyID id = fresh.GetID();
    EXPECT_EQ(Bytes(id.begin(), id.end()), empty160);
}

TEST_F(KeyTest, InvalidPubKeyVerifiesNothing)
{
    CKey key = NewKey(true);
    uint256 hash = HashOf("nothing");
    Bytes sig;
    ASSERT_TRUE(key.Sign(hash, sig));
    const CPubKey pubkey = key.GetPubKey();
    Bytes raw(pubkey.begin(), pubkey.end());
    // The signature is valid for the original key, so the changed prefix is the one reason left to
    // refuse it.
    raw[0] = 0x05;
    EXPECT_FALSE(CPubKey(raw).Verify(hash, sig));
    EXPECT_FALSE(CPubKey().Verify(hash, sig));
    EXPECT_FALSE(pubkey.Verify(hash, Bytes()));
}

// Verification keeps the keys it parsed, a few per thread in slots chosen by
// the key's bytes. More keys than slots, in both forms, are verified against
// their own and against another key's signature in several rounds, on this
// thread and on a fresh one, so slots are filled, hit and taken over; each
// answer must be that of a first parse. A point off the curve whose bytes
// differ from a kept key's in its last byte alone must stay refused.
TEST_F(KeyTest, KeptParsedKeysAnswerAsAFirstParse)
{
    struct Signed {
        CPubKey pubkey;
        uint256 hash;
        Bytes sig;
    };
    std::vector<Signed> items;
    // Half of the 200 keys are compressed and add an uncompressed twin, which makes 300 entries. A
    // twin is stored directly after its compressed key, and the rounds below depend on that order.
    for (int i = 0; i < 200; i++) {
        const CKey key = NewKey(i % 2 == 0);
        Signed item{key.GetPubKey(), HashOf("kept key " + std::to_string(i)), Bytes()};
        ASSERT_TRUE(key.Sign(item.hash, item.sig));
        items.push_back(item);
        if (i % 2 == 0) { // the same point, uncompressed, with the same signature
            CPubKey full = item.pubkey;
            ASSERT_TRUE(full.Decompress());
            items.push_back(Signed{full, item.hash, item.sig});
        }
    }
    // A compressed key whose x has no point on the curve, one byte away from
    // a valid key's.
    Bytes offCurve;
    for (const Signed& item : items) {
        if (item.pubkey.size() != 33)
            continue;
        Bytes raw(item.pubkey.begin(), item.pubkey.end());
        // Goes through the 255 other values of the last byte, wrapping modulo 256, until one has
        // no point. One such key is enough, so the outer loop ends after the first compressed
        // entry.
        for (int d = 1; d < 256 && offCurve.empty(); d++) {
            raw[32] = (unsigned char)(item.pubkey[32] + d);
            if (!CPubKey(raw).IsFullyValid())
                offCurve = raw;
        }
        ASSERT_FALSE(offCurve.empty());
        break;
    }

    // Writes failures to the vector it is given. The two runs use separate vectors, so no lock is
    // needed.
    auto rounds = [&](std::vector<std::string>& failures) {
        for (int round = 0; round < 3; round++) {
            for (size_t i = 0; i < items.size(); i++) {
                const Signed& item = items[i];
                const Signed& next = items[(i + 1) % items.size()];
                // True for a compressed key followed by its twin, where the next signature is also
                // its own and must verify. In the other pairs key and hash both differ and the
                // answer must be false.
                const bool fSamePoint = next.hash == item.hash;
                if (!item.pubkey.Verify(item.hash, item.sig))
                    failures.push_back("own signature refused, key " + std::to_string(i));
                if (item.pubkey.Verify(next.hash, next.sig) != fSamePoint)
                    failures.push_back("wrong answer for the next key's signature, key " + std::to_string(i));
                // In each round the first pass comes right after the valid key it was derived from
                // has been verified, so a lookup comparing less than the full key would accept it.
                if (CPubKey(offCurve).Verify(item.hash, item.sig))
                    failures.push_back("off-curve key took a signature");
            }
        }
    };
    std::vector<std::string> failures;
    rounds(failures);
    std::vector<std::string> threadFailures;
    std::thread fresh([&] { rounds(threadFailures); });
    fresh.join();
    // front() is evaluated only when the check fails, so it is not called on an empty vector.
    EXPECT_TRUE(failures.empty()) << failures.front();
    EXPECT_TRUE(threadFailures.empty()) << threadFailures.front();
}

TEST_F(KeyTest, PubKeyStreamForm)
{
    CKey key = NewKey(true);
    CKey key65 = NewKey(false);
    for (const CPubKey& pubkey : {key.GetPubKey(), key65.GetPubKey(), CPubKey()}) {
        CDataStream ss(SER_DISK, CLIENT_VERSION);
        ss << pubkey;
        // One length byte precedes the key, and an invalid key is written as the single byte 0.
        EXPECT_EQ(ss.size(), 1 + pubkey.size());
        CPubKey back = key65.GetPubKey(); // reading must not leave old bytes behind
        ss >> back;
        EXPECT_EQ(back, pubkey) << HexStr(pubkey.begin(), pubkey.end());
        EXPECT_TRUE(ss.empty());
    }
}

TEST_F(KeyTest, PubKeyStreamRejects)
{
    const CPubKey valid = NewKey(true).GetPubKey();
    Bytes p33(valid.begin(), valid.end());
    Bytes as65 = p33;
    as65[0] = 0x04; // announces 65 bytes, carries 33
    struct Case {
        const char* name;
        Bytes data;
    };
    // 0xab follows the announced bytes in each row and serves as a marker. With length 66 all 66
    // bytes have to be skipped for the next read to hit it; with length 0 it comes straight after
    // the length.
    const Case cases[] = {
        {"length 66, skipped", Cat({{66}, Bytes(66, 0x02), {0xab}})},
        {"length 0", Cat({{0}, {0xab}})},
        {"length not the one the first byte announces", Cat({{33}, as65, {0xab}})},
        {"unknown first byte", Cat({{33}, Cat({{0x05}, Bytes(32, 1)}), {0xab}})},
    };
    for (const Case& c : cases) {
        CDataStream ss(c.data, SER_DISK, CLIENT_VERSION);
        // Starts as a valid key, so the test shows that a rejected read invalidates it and does
        // not leave the old key standing.
        CPubKey pubkey = valid;
        ss >> pubkey;
        EXPECT_FALSE(pubkey.IsValid()) << c.name;
        // Exactly the announced bytes were consumed.
        unsigned char tail = 0;
        ss >> tail;
        EXPECT_EQ(tail, 0xab) << c.name;
    }

    // Announces 33 bytes and supplies 10. Unlike the rows above, where the stream goes on, missing
    // data has to throw.
    CDataStream shortData(Cat({{33}, Bytes(p33.begin(), p33.begin() + 10)}), SER_DISK, CLIENT_VERSION);
    CPubKey pubkey;
    try {
        shortData >> pubkey;
        ADD_FAILURE() << "a short key must not read";
    } catch (const std::ios_base::failure& e) {
        EXPECT_NE(std::string(e.what()).find("end of data"), std::string::npos) << e.what();
    }
}

TEST_F(KeyTest, DecompressAndFullValidity)
{
    CKey key = NewKey(true);
    CPubKey comp = key.GetPubKey();
    CPubKey full = comp;
    ASSERT_TRUE(full.Decompress());
    EXPECT_EQ(full.size(), 65u);
    EXPECT_EQ(full[0], 0x04);
    // The id is a hash of the encoded bytes, so the two forms of one point have different ids.
    EXPECT_NE(full.GetID(), comp.GetID());
    CKey uncomp;
    uncomp.Set(key.begin(), key.end(), false);
    EXPECT_EQ(full, uncomp.GetPubKey());

    // A hybrid key comes out in the plain form.
    Bytes hybrid(full.begin(), full.end());
    // A hybrid prefix also states the parity of y, 0x06 for even and 0x07 for odd. full[64] is the
    // last byte of y, so its low bit decides.
    hybrid[0] = (full[64] & 1) ? 0x07 : 0x06;
    CPubKey h(hybrid);
    EXPECT_TRUE(h.IsFullyValid());
    ASSERT_TRUE(h.Decompress());
    EXPECT_EQ(h, full);

    // An x with no point on the curve.
    Bytes bad(comp.begin(), comp.end());
    CPubKey offCurve;
    // Tries x = 1, 2 and so on with an even-y prefix. About half of all x values have no point, so
    // this stops early.
    for (unsigned char x = 1;; x++) {
        bad.assign(33, 0);
        bad[0] = 0x02;
        bad[32] = x;
        offCurve = CPubKey(bad);
        if (!offCurve.IsFullyValid())
            break;
    }
    // IsValid() looks at the form alone and accepts these bytes; it takes IsFullyValid(), which
    // parses the point, to refuse them.
    EXPECT_TRUE(offCurve.IsValid());
    CPubKey before = offCurve;
    EXPECT_FALSE(offCurve.Decompress());
    // A failed Decompress must leave the bytes as they were.
    EXPECT_EQ(offCurve, before);
    CPubKey invalid;
    EXPECT_FALSE(invalid.IsFullyValid());
    EXPECT_FALSE(invalid.Decompress());
    EXPECT_TRUE(comp.IsFullyValid());
}

TEST_F(KeyTest, SanityCheckPasses)
{
    EXPECT_TRUE(ECC_InitSanityCheck());
}

// Installs a random source that always fails for the life of the object.
class FailingRandom
{
public:
    // The current method is read before the new one goes in; afterwards the destructor could no
    // longer find it.
    FailingRandom() : saved(RAND_get_rand_method())
    {
        // Feeding entropy reports success while drawing bytes returns 0, OpenSSL's sign of
        // failure. The lambdas capture nothing, which lets them convert to the plain function
        // pointers of the table.
        meth.seed = [](const void*, int) { return 1; };
        meth.bytes = [](unsigned char*, int) { return 0; };
        meth.cleanup = nullptr;
        meth.add = [](const void*, int, double) { return 1; };
        meth.pseudorand = [](unsigned char*, int) { return 0; };
        meth.status = []() { return 0; };
        // OpenSSL keeps the pointer and does not copy the table, so meth has to be a member that
        // lives until the destructor has put the old method back.
        RAND_set_rand_method(&meth);
    }
    ~FailingRandom() { RAND_set_rand_method(saved); }

private:
    RAND_METHOD meth;
    const RAND_METHOD* saved;
};

// Without randomness no key may come out of stale bytes. Run in a child
// process: depending on the random module a failed draw either reports
// false, which key generation must pass on with the key left invalid and
// wiped, or stops the process. Both are safe; a key made anyway is not.
static bool NoKeyWithoutRandomness(int status)
{
    // Exit status 1 or 2 and signals other than SIGABRT count as failures. The status macros are
    // meaningful only after the matching WIFEXITED or WIFSIGNALED test.
    return (WIFEXITED(status) && WEXITSTATUS(status) == 0) || (WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT);
}

TEST_F(KeyTest, NoRandomnessNoKey)
{
    CKey key = NewKey(true);
    ASSERT_TRUE(key.IsValid());
    // The child starts with a copy of a valid key, so wiped shows that the old secret is erased
    // when generation fails. Status 2 means the failing source was bypassed, 1 that a rule was
    // broken, 0 that key generation and the sanity check both reported failure as required. _exit
    // leaves at once, without destructors. The empty pattern accepts whatever the child prints.
    EXPECT_EXIT(
        {
            FailingRandom failing;
            unsigned char probe[8];
            if (RAND_bytes(probe, 8) == 1)
                _exit(2); // the failing source is not in place
            bool made = key.MakeNewKey(true);
            bool wiped = Bytes(key.begin(), key.begin() + 32) == Bytes(32, 0);
            bool sane = ECC_InitSanityCheck();
            _exit(!made && !key.IsValid() && wiped && !sane ? 0 : 1);
        },
        NoKeyWithoutRandomness, "");
    // The source is back in this process.
    EXPECT_TRUE(key.MakeNewKey(true));
    EXPECT_TRUE(ECC_InitSanityCheck());
}

TEST_F(KeyTest, KeyPreconditionsStopTheProcess)
{
    CKey invalid;
    // The pattern is matched against the assertion message on standard error, so it needs
    // assertions compiled in and a source path containing src/key.
    EXPECT_DEATH(invalid.GetPubKey(), "src/key.*fValid");
    EXPECT_DEATH(invalid.GetPrivKey(), "src/key.*fValid");
}

// Runs without a suite fixture: these tests own the contexts themselves.
TEST(KeyContexts, StartStopLifecycle)
{
    ECC_Stop(); // without a context: nothing happens
    ECC_Start();
    {
        // The handle supplies the verification context that the sanity check needs beside the
        // signing one. Its scope closes before ECC_Stop.
        ECCVerifyHandle handle;
        EXPECT_TRUE(ECC_InitSanityCheck());
    }
    ECC_Stop();
    ECC_Stop();
    ECC_Start(); // a fresh context after a stop
    {
        ECCVerifyHandle handle;
        EXPECT_TRUE(ECC_InitSanityCheck());
        // Starting twice without a stop hits an assertion. It does so in a child process, so the
        // context of this process survives for the ECC_Stop below.
        EXPECT_DEATH(ECC_Start(), "src/key.*secp256k1_context_sign == NULL");
    }
    ECC_Stop();
}

TEST(KeyContexts, VerifyHandlesShareOneContext)
{
    ECC_Start();
    CKey key;
    // Making a key and deriving its public key work before a handle exists, as they use the
    // signing context.
    ASSERT_TRUE(key.MakeNewKey(true));
    CPubKey pubkey = key.GetPubKey();
    {
        // Allocated by hand because scoped objects are destroyed in reverse order, and here the
        // older handle has to go first.
        ECCVerifyHandle* first = new ECCVerifyHandle();
        {
            ECCVerifyHandle second;
            delete first; // the second handle keeps the context alive
            EXPECT_TRUE(pubkey.IsFullyValid());
        }
        // With the second handle gone too, the shared context has been released and parsing a
        // point stops on the assertion.
        EXPECT_DEATH(pubkey.IsFullyValid(), "src/pubkey.*secp256k1_context_verify != NULL");
    }
    ECC_Stop();
}

namespace {

// The contexts are shared by every thread that signs or verifies.
TEST_F(KeyTest, ThreadsShareTheContexts)
{
    std::vector<std::thread> threads;
    // Atomic, since the four threads count into it without a lock.
    std::atomic<int> nFailures(0);
    for (int i = 0; i < 4; i++)
        threads.emplace_back([i, &nFailures] {
            for (int j = 0; j < 10; j++) {
                CKey key;
                if (!key.MakeNewKey(j % 2 == 0)) {
                    nFailures++;
                    // Goes on to the next key, because GetPubKey on an invalid one would stop the
                    // whole process.
                    continue;
                }
                uint256 hash = HashOf("thread " + std::to_string(i) + " " + std::to_string(j));
                std::vector<unsigned char> sig, compact;
                CPubKey recovered;
                // The steps run in order and stop at the first failure, so one round adds at most
                // 1 to the count.
                if (!key.Sign(hash, sig) || !key.GetPubKey().Verify(hash, sig) || !key.SignCompact(hash, compact) ||
                    !recovered.RecoverCompact(hash, compact) || recovered != key.GetPubKey())
                    nFailures++;
            }
        });
    // Joining makes the count final before it is read; destroying a thread that is still joinable
    // would also terminate the process.
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(nFailures, 0);
}

} // namespace
