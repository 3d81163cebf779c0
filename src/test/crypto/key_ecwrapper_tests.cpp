/*
 * Compares CECKey, which works on OpenSSL key objects, with CKey, CPubKey and direct libsecp256k1
 * calls on the same inputs. Most tests load one secret into both sides and require equal public
 * keys, shared secrets, signatures or tweak results. Points are compared as encoded bytes, since
 * the two sides have no key type in common. The remaining rows feed malformed points, signatures
 * and private keys, which CECKey has to refuse by returning false.
 */
#include "ecwrapper.h"
#include "hash.h"
#include "key.h"
#include "key_testutil.h"
#include "pubkey.h"
#include "utilstrencodings.h"

#include <gtest/gtest.h>
#include <openssl/ecdh.h>

#include <secp256k1.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

typedef std::vector<unsigned char> Bytes;

// Adds nothing to ECCTestSuite; the subclass gives these tests a suite name of their own.
class ECKeyTest : public ECCTestSuite
{
};

// The form is an argument here, not a property of the key, so one CECKey can be asked for both
// encodings.
Bytes PubBytes(CECKey& key, bool fCompressed)
{
    Bytes out;
    key.GetPubKey(out, fCompressed);
    return out;
}

// The 32-byte ECDH result as secure messaging computes it: x of own secret
// times the peer's point.
Bytes Ecdh(const CECKey& own, const CECKey& peer)
{
    Bytes out(32);
    // With a null key derivation function OpenSSL copies out the bare x coordinate, 32 bytes on
    // this curve, and returns the count.
    int len = ECDH_compute_key(out.data(), out.size(), EC_KEY_get0_public_key(peer.GetECKey()), own.GetECKey(), nullptr);
    EXPECT_EQ(len, 32);
    return out;
}

} // namespace

TEST_F(ECKeyTest, SecretLoadsGiveTheSamePublicKey)
{
    // The two ends of the valid range, 1 and n - 1, and a short value between them.
    const char* const secrets[] = {
        "0000000000000000000000000000000000000000000000000000000000000001",
        "00000000000000000000000000000000000000000000000000000000deadbeef", // leading zero bytes
        "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364140",
    };
    for (const char* hex : secrets) {
        Bytes secret = ParseHex(hex);
        CECKey eckey;
        // The call takes no length, so each hex string above has to decode to a full 32 bytes.
        eckey.SetSecretBytes(secret.data());
        for (bool fCompressed : {true, false}) {
            CKey key;
            key.Set(secret.begin(), secret.end(), fCompressed);
            CPubKey pubkey = key.GetPubKey();
            EXPECT_EQ(PubBytes(eckey, fCompressed), Bytes(pubkey.begin(), pubkey.end())) << hex;
        }
        unsigned char back[32];
        // The filler exposes a short write: for deadbeef, 28 leading zeros must be written too, or
        // 0xAA bytes would show up in the comparison.
        memset(back, 0xAA, sizeof(back));
        eckey.GetSecretBytes(back);
        EXPECT_EQ(HexStr(back, back + 32), hex);
    }
}

TEST_F(ECKeyTest, SetPubKeyAcceptsPointsOnly)
{
    CKey key = NewKey(true);
    CPubKey comp = key.GetPubKey();
    CPubKey full = comp;
    ASSERT_TRUE(full.Decompress());

    Bytes offCurve(33, 0);
    offCurve[0] = 0x02;
    // About half of all x values have no point, so the search ends within a few steps.
    for (unsigned char x = 1;; x++) {
        offCurve[32] = x;
        if (!CPubKey(offCurve).IsFullyValid())
            break;
    }
    Bytes prefix5(comp.begin(), comp.end());
    // The length stays 33, so a refusal can come from the prefix alone.
    prefix5[0] = 0x05;

    struct Case {
        const char* name;
        Bytes bytes;
        bool ok;
    };
    const Case cases[] = {
        {"compressed", Bytes(comp.begin(), comp.end()), true},
        {"uncompressed", Bytes(full.begin(), full.end()), true},
        {"x not on the curve", offCurve, false},
        {"unknown prefix", prefix5, false},
        {"cut short", Bytes(comp.begin(), comp.end() - 1), false},
        {"empty", Bytes(), false},
    };
    for (const Case& c : cases) {
        // A fresh key per row, so that no point from an earlier row can stand in for a failed
        // load.
        CECKey eckey;
        EXPECT_EQ(eckey.SetPubKey(c.bytes.data(), c.bytes.size()), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(PubBytes(eckey, true), Bytes(comp.begin(), comp.end())) << c.name;
        }
    }
}

TEST_F(ECKeyTest, EcdhAgreesBothWays)
{
    for (int i = 0; i < 8; i++) {
        // The form of b alternates, so pointB is loaded from 33 bytes in one round and from 65 in
        // the next.
        CKey a = NewKey(true), b = NewKey(i % 2 == 0);
        CPubKey pubA = a.GetPubKey(), pubB = b.GetPubKey();

        CECKey secretA, secretB, pointA, pointB;
        secretA.SetSecretBytes(a.begin());
        secretB.SetSecretBytes(b.begin());
        ASSERT_TRUE(pointA.SetPubKey(pubA.begin(), pubA.size()));
        ASSERT_TRUE(pointB.SetPubKey(pubB.begin(), pubB.size()));

        // a times bG and b times aG are the same point, so both x values must match.
        Bytes ab = Ecdh(secretA, pointB);
        EXPECT_EQ(ab, Ecdh(secretB, pointA));

        // Against libsecp256k1: x of b's point times a.
        secp256k1_pubkey point;
        ASSERT_TRUE(secp256k1_ec_pubkey_parse(secp256k1_context_static, &point, pubB.begin(), pubB.size()));
        ASSERT_TRUE(secp256k1_ec_pubkey_tweak_mul(secp256k1_context_static, &point, a.begin()));
        unsigned char shared[33];
        size_t len = sizeof(shared);
        secp256k1_ec_pubkey_serialize(secp256k1_context_static, shared, &len, &point, SECP256K1_EC_COMPRESSED);
        // Skips the parity prefix and keeps the 32 bytes of x, which is what Ecdh returns.
        EXPECT_EQ(ab, Bytes(shared + 1, shared + 33));
    }
}

TEST_F(ECKeyTest, SignIsLowSAndVerifies)
{
    CKey key = NewKey(true);
    CECKey eckey;
    eckey.SetSecretBytes(key.begin());
    for (int i = 0; i < 32; i++) {
        uint256 hash = HashOf("ec " + std::to_string(i));
        Bytes sig;
        ASSERT_TRUE(eckey.Sign(hash, sig));
        EXPECT_TRUE(CPubKey::CheckLowS(sig)) << i;
        EXPECT_TRUE(eckey.Verify(hash, sig)) << i;
        EXPECT_TRUE(key.GetPubKey().Verify(hash, sig)) << i;
        EXPECT_FALSE(eckey.Verify(HashOf("other"), sig)) << i;
    }
    EXPECT_FALSE(eckey.Verify(HashOf("x"), Bytes()));
    // Starts with a sequence tag, but after the length byte 0x30 comes another 0x30 where the
    // integer tag 0x02 is due.
    EXPECT_FALSE(eckey.Verify(HashOf("x"), Bytes(70, 0x30)));
}

TEST_F(ECKeyTest, CompactSignatureRecovers)
{
    for (int i = 0; i < 8; i++) {
        CKey key = NewKey(true);
        CECKey eckey;
        eckey.SetSecretBytes(key.begin());
        uint256 hash = HashOf("ec compact " + std::to_string(i));
        unsigned char p64[64];
        // Starts out of range, so a call that succeeds without setting rec fails the next check.
        int rec = -1;
        ASSERT_TRUE(eckey.SignCompact(hash, p64, rec));
        ASSERT_GE(rec, 0);
        ASSERT_LE(rec, 3);

        CECKey recovered;
        ASSERT_TRUE(recovered.Recover(hash, p64, rec));
        EXPECT_EQ(PubBytes(recovered, true), PubBytes(eckey, true));

        // libsecp256k1 recovers the same key from the same values.
        Bytes compact(1, (unsigned char)(27 + rec + 4));
        // The header is 27 + rec, plus 4 for a compressed key: rec 1 gives 32. Without the 4,
        // viaLib would be uncompressed and differ from key's public key.
        compact.insert(compact.end(), p64, p64 + 64);
        CPubKey viaLib;
        ASSERT_TRUE(viaLib.RecoverCompact(hash, compact));
        EXPECT_EQ(viaLib, key.GetPubKey());

        CECKey refused;
        // Id 3 means x = r + n, which stays below the field prime only for r under about 2^129; an
        // ordinary r is far larger.
        EXPECT_FALSE(refused.Recover(hash, p64, 3));
        EXPECT_FALSE(refused.Recover(hash, p64, -1));
    }
}

TEST_F(ECKeyTest, Tweaks)
{
    const Bytes n = ParseHex(ORDER_HEX);
    const Bytes secret = ParseHex("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364140"); // n - 1
    struct Case {
        const char* name;
        Bytes tweak;
        bool ok;
        const char* result;
    };
    // The sums are taken modulo n: n - 1 + 2 = n + 1 gives 1, while n - 1 + 1 = n gives 0, which
    // is no secret. A tweak of n is refused for its own range, although the sum would reduce to n
    // - 1.
    const Case cases[] = {
        {"zero", Bytes(32, 0), true, "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364140"},
        {"two wraps around n", ParseHex("0000000000000000000000000000000000000000000000000000000000000002"), true,
         "0000000000000000000000000000000000000000000000000000000000000001"},
        {"one gives zero", ParseHex("0000000000000000000000000000000000000000000000000000000000000001"), false, nullptr},
        {"n", n, false, nullptr},
    };
    for (const Case& c : cases) {
        unsigned char out[32];
        EXPECT_EQ(CECKey::TweakSecret(out, secret.data(), c.tweak.data()), c.ok) << c.name;
        // On a refusal nothing is asked of the contents of out.
        if (c.result) {
            EXPECT_EQ(HexStr(out, out + 32), c.result) << c.name;
        }
    }

    // The public tweak moves the point the same way as the secret one.
    CKey key = NewKey(true);
    const Bytes tweak = ParseHex("00000000000000000000000000000000000000000000000000000000000000ff");
    unsigned char tweaked[32];
    ASSERT_TRUE(CECKey::TweakSecret(tweaked, key.begin(), tweak.data()));
    CECKey fromSecret, fromPoint;
    fromSecret.SetSecretBytes(tweaked);
    CPubKey pubkey = key.GetPubKey();
    ASSERT_TRUE(fromPoint.SetPubKey(pubkey.begin(), pubkey.size()));
    ASSERT_TRUE(fromPoint.TweakPublic(tweak.data()));
    // Secret k became k + 255 and point P became P + 255G, which is the point of k + 255.
    EXPECT_EQ(PubBytes(fromPoint, true), PubBytes(fromSecret, true));
    EXPECT_FALSE(fromPoint.TweakPublic(n.data()));
}

TEST_F(ECKeyTest, OpenSslPrivateKeyForm)
{
    CKey key = NewKey(true);
    CECKey eckey;
    eckey.SetSecretBytes(key.begin());
    for (bool fCompressed : {true, false}) {
        int size = eckey.GetPrivKeySize(fCompressed);
        ASSERT_GT(size, 0);
        // The buffer is sized by the first call, so GetPrivKey must write exactly that many bytes
        // and report the same number.
        Bytes der(size);
        EXPECT_EQ(eckey.GetPrivKey(der.data(), fCompressed), size);
        CECKey back;
        ASSERT_TRUE(back.SetPrivKey(der.data(), der.size()));
        EXPECT_EQ(PubBytes(back, true), PubBytes(eckey, true));
    }
    // Well-formed DER, a sequence holding the integer 1, but with no octet string for a secret.
    Bytes junk = {0x30, 0x03, 0x02, 0x01, 0x01};
    CECKey bad;
    EXPECT_FALSE(bad.SetPrivKey(junk.data(), junk.size()));
    EXPECT_TRUE(CECKey::SanityCheck());
}
