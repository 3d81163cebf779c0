/*
 * Checks stealth addresses from three sides: their Base58 text with its checksum, the
 * elliptic-curve derivation shared by payer and payee, and ordering, serialization and logging.
 * Random keys come from the code under test, and the derived bytes are compared with a second
 * computation through libsecp256k1. Text variants are built by decoding a good address, editing
 * the raw bytes and sealing them again, so that a refusal comes from the edited field and not from
 * the checksum. The derivation functions return 0 on success and 1 on failure, and the failure
 * tests also look at what the outputs hold afterwards.
 */
#include "stealth.h"

#include "base58.h"
#include "hash.h"
#include "serialize.h"
#include "test/lib/testutil.h"
#include "util.h"
#include "utilstrencodings.h"
#include "version.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <secp256k1.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// Right-aligns the value as a 32-byte big-endian number, so "01" becomes 31 zero bytes followed by
// 01. The hex must decode to at most 32 bytes, because the offset 32 - v.size() is unsigned.
ec_secret SecretFromHex(const std::string& hex)
{
    std::vector<unsigned char> v = ParseHex(hex);
    ec_secret s;
    // Only the last v.size() bytes are copied below, so the leading ones have to be cleared first.
    std::memset(s.e, 0, sizeof(s.e));
    std::memcpy(s.e + (32 - v.size()), v.data(), v.size());
    return s;
}

std::vector<unsigned char> Bytes(const ec_secret& s) { return std::vector<unsigned char>(s.e, s.e + 32); }

// Uses EXPECT and not ASSERT because gtest's fatal assertions work only in functions that return
// void. A failure is recorded and the caller goes on with whatever s holds.
ec_secret NewSecret()
{
    ec_secret s;
    EXPECT_EQ(GenerateRandomSecret(s), 0);
    return s;
}

ec_point PublicOf(const ec_secret& s)
{
    ec_point p;
    EXPECT_EQ(SecretToPublicKey(s, p), 0);
    return p;
}

// The same derivations through libsecp256k1, as an independent check of the
// bytes the OpenSSL arithmetic produces.
class Secp256k1Reference
{
public:
    // The object owns the context from here until its destructor. Tests keep one local instance,
    // since a copy would destroy the same context twice.
    Secp256k1Reference() : ctx(secp256k1_context_create(SECP256K1_CONTEXT_SIGN | SECP256K1_CONTEXT_VERIFY)) {}
    ~Secp256k1Reference() { secp256k1_context_destroy(ctx); }

    // SHA-256 of the compressed point e*Q.
    std::vector<unsigned char> Shared(const ec_secret& e, const ec_point& Q) const
    {
        secp256k1_pubkey pk;
        EXPECT_EQ(secp256k1_ec_pubkey_parse(ctx, &pk, Q.data(), Q.size()), 1);
        // The multiplication works in place: pk holds Q before the call and e*Q after it.
        EXPECT_EQ(secp256k1_ec_pubkey_tweak_mul(ctx, &pk, e.e), 1);
        std::vector<unsigned char> ser = Serialize(pk);
        std::vector<unsigned char> c(32);
        // All 33 bytes are hashed, the 02/03 prefix included, so the parity of y affects the
        // result as well as x.
        SHA256(ser.data(), ser.size(), c.data());
        return c;
    }
    // R + c*G, compressed.
    ec_point OneTimeKey(const ec_point& R, const std::vector<unsigned char>& c) const
    {
        secp256k1_pubkey pk;
        EXPECT_EQ(secp256k1_ec_pubkey_parse(ctx, &pk, R.data(), R.size()), 1);
        // Adds c*G to the parsed point in place. The call returns 0 if c is not below the group
        // order or the sum is the point at infinity.
        EXPECT_EQ(secp256k1_ec_pubkey_tweak_add(ctx, &pk, c.data()), 1);
        return Serialize(pk);
    }
    // (f + c) mod n.
    std::vector<unsigned char> SpendSecret(const ec_secret& f, const std::vector<unsigned char>& c) const
    {
        // The tweak is added in place, so it works on a copy and leaves f unchanged.
        std::vector<unsigned char> s(f.e, f.e + 32);
        EXPECT_EQ(secp256k1_ec_seckey_tweak_add(ctx, s.data(), c.data()), 1);
        return s;
    }

private:
    std::vector<unsigned char> Serialize(const secp256k1_pubkey& pk) const
    {
        std::vector<unsigned char> out(33);
        // len is read and written by the call: it must hold the buffer's capacity on entry and
        // holds the written length, 33 for a compressed key, on return.
        size_t len = out.size();
        EXPECT_EQ(secp256k1_ec_pubkey_serialize(ctx, out.data(), &len, &pk, SECP256K1_EC_COMPRESSED), 1);
        return out;
    }
    secp256k1_context* ctx;
};

// The order n of the secp256k1 group. Valid secrets run from 1 to n - 1; the literals ending in
// 4140 further down are n - 1.
const char* const ORDER_HEX = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141";

// The two secrets are dropped at once, so the result suits tests of text, layout and logging but
// cannot be spent from.
CStealthAddress NewAddress(uint8_t options)
{
    CStealthAddress sx;
    sx.options = options;
    sx.scan_pubkey = PublicOf(NewSecret());
    sx.spend_pubkey = PublicOf(NewSecret());
    return sx;
}

// The raw bytes of a text form, with a checksum over what comes before.
std::string EncodeRaw(std::vector<uint8_t> raw)
{
    // raw was passed by value, so the four bytes appended here do not show up in the caller's
    // vector.
    AppendChecksum(raw);
    return EncodeBase58(raw);
}

} // namespace

TEST(Stealth, TextFormRoundTrip)
{
    // The values include ones with the top bit set, so an options byte that went through a signed
    // type would show up in the comparisons.
    for (uint8_t options : {0, 1, 0x80, 0xff}) {
        CStealthAddress sx = NewAddress(options);
        std::string text = sx.Encoded();
        // The length is the same for every address: 75 bytes starting with 0x28 lie between 58^101
        // and 58^102, which takes 102 Base58 digits.
        EXPECT_EQ(text.size(), 102u) << text;
        EXPECT_TRUE(IsStealthAddress(text)) << text;

        CStealthAddress back;
        ASSERT_TRUE(back.SetEncoded(text)) << text;
        EXPECT_EQ(back.options, options) << text;
        EXPECT_EQ(back.scan_pubkey, sx.scan_pubkey) << text;
        EXPECT_EQ(back.spend_pubkey, sx.spend_pubkey) << text;
        EXPECT_EQ(back.Encoded(), text);

        // The layout: version, options, scan key, one spend key, no
        // signatures, no prefix, checksum.
        std::vector<unsigned char> raw;
        ASSERT_TRUE(DecodeBase58(text, raw));
        // 1 version + 1 options + 33 scan key + 1 key count + 33 spend key + 1 signature count + 1
        // prefix length + 4 checksum = 75.
        ASSERT_EQ(raw.size(), 75u);
        EXPECT_EQ(raw[0], 0x28);
        EXPECT_EQ(raw[1], options);
        // Index 35 follows the scan key, which fills bytes 2 to 34. The spend key then fills 36 to
        // 68, which puts the last two counts at 69 and 70.
        EXPECT_EQ(raw[35], 1);
        EXPECT_EQ(raw[69], 0);
        EXPECT_EQ(raw[70], 0);
        // The checksum covers the 71 bytes before it and equals the first four bytes of their hash
        // in stored order.
        uint256 h = Hash(raw.begin(), raw.begin() + 71);
        EXPECT_EQ(0, std::memcmp(h.begin(), &raw[71], 4));
    }
}

TEST(Stealth, SetEncodedRejectsBadTexts)
{
    CStealthAddress sx = NewAddress(5);
    std::string good = sx.Encoded();
    std::vector<uint8_t> raw;
    ASSERT_TRUE(DecodeBase58(good, raw));
    // Without its checksum the body is 71 bytes. EncodeRaw adds a fresh checksum to each variant,
    // so the version and length cases get past the checksum test.
    std::vector<uint8_t> body(raw.begin(), raw.end() - 4);

    std::vector<uint8_t> wrongVersion = body;
    wrongVersion[0] = 0x29;
    // 70 bytes here become 74 once the checksum is added, one short of the fixed layout.
    std::vector<uint8_t> tooShort(body.begin(), body.end() - 1);
    std::string changed = good;
    // Picks a character that differs from the present one. Both 'z' and '2' belong to the Base58
    // alphabet, so the text still decodes and the checksum has to catch the change.
    changed[50] = changed[50] == 'z' ? '2' : 'z';

    CtavrincoinAddress coin(CKeyID(uint160(std::vector<unsigned char>(20, 1))));

    struct Case { std::string text; const char* what; };
    const Case cases[] = {
        {changed, "one character changed"},
        {EncodeRaw(wrongVersion), "version 0x29"},
        {EncodeRaw(tooShort), "74 bytes"},
        {good + "0", "bad character"},
        {coin.ToString(), "coin address"},
        {"", "empty text"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(IsStealthAddress(c.text)) << c.what;
        // Starts from a filled address, so a parse that cleared or half wrote its fields before
        // failing would be noticed.
        CStealthAddress target = sx;
        EXPECT_FALSE(target.SetEncoded(c.text)) << c.what;
        // A failed parse keeps the previous content.
        EXPECT_EQ(target.options, 5) << c.what;
        EXPECT_EQ(target.scan_pubkey, sx.scan_pubkey) << c.what;
        EXPECT_EQ(target.spend_pubkey, sx.spend_pubkey) << c.what;
    }

    // Bytes after the fixed fields are not examined.
    std::vector<uint8_t> longer = body;
    // The extra byte is added before sealing, so the checksum covers it and the text decodes to 76
    // bytes.
    longer.push_back(0x99);
    CStealthAddress fromLonger;
    EXPECT_TRUE(fromLonger.SetEncoded(EncodeRaw(longer)));
    EXPECT_EQ(fromLonger.scan_pubkey, sx.scan_pubkey);
}

TEST(Stealth, Checksums)
{
    struct Case { const char* hex; bool ok; };
    // The last four bytes are the checksum of whatever precedes them. Four bytes therefore mean
    // empty data, whose checksum is 0, and fewer than four cannot hold a checksum at all.
    const Case cases[] = {
        {"00000000", true},  // the checksum of nothing is 0
        {"01000000", false},
        {"000000", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VerifyChecksum(ParseHex(c.hex)), c.ok) << c.hex;

    std::vector<uint8_t> data = ParseHex("28ff0102");
    AppendChecksum(data);
    ASSERT_EQ(data.size(), 8u);
    EXPECT_TRUE(VerifyChecksum(data));
    uint256 h = Hash(data.begin(), data.begin() + 4);
    EXPECT_EQ(0, std::memcmp(h.begin(), &data[4], 4));
    // The checksum is stored low byte first. The casts come before the shifts because a byte
    // promoted to int and shifted by 24 could overflow it.
    EXPECT_EQ(BrevaltChecksum(data.data(), 4),
              (uint32_t)data[4] | (uint32_t)data[5] << 8 | (uint32_t)data[6] << 16 | (uint32_t)data[7] << 24);
    // Turns the covered byte ff into fe while the stored checksum stays as it was.
    data[1] ^= 1;
    EXPECT_FALSE(VerifyChecksum(data));

    EXPECT_EQ(BrevaltChecksum(nullptr, 10), 0u);
    EXPECT_EQ(BrevaltChecksum(data.data(), 0), 0u);
}

TEST(Stealth, GeneratedSecretsAreValidKeys)
{
    std::set<std::vector<unsigned char> > seen;
    for (int i = 0; i < 50; ++i) {
        ec_secret s = NewSecret();
        // Returns 1 only for values from 1 to n - 1. The static context is enough because this
        // check needs no precomputed tables.
        EXPECT_EQ(secp256k1_ec_seckey_verify(secp256k1_context_static, s.e), 1);
        EXPECT_TRUE(seen.insert(Bytes(s)).second);
    }
}

TEST(Stealth, SecretToPublicKey)
{
    struct Case { const char* secret; const char* pubkey; };
    // The last row is n - 1, and (n - 1)*G = -G: the same x coordinate as G with the opposite
    // parity, hence 03 in place of 02.
    const Case cases[] = {
        {"01", "0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798"}, // G
        {"02", "02c6047f9441ed7d6d3045406e95c07cd85c778e4b8cef3ca7abac09b95c709ee5"},
        {"fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364140",
         "0379be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798"}, // -G
    };
    for (const Case& c : cases) {
        ec_point p;
        ASSERT_EQ(SecretToPublicKey(SecretFromHex(c.secret), p), 0) << c.secret;
        EXPECT_EQ(HexStr(p), c.pubkey) << c.secret;
    }
    // Zero and the group order give the point at infinity, which has no key.
    ec_point p{1, 2, 3};
    EXPECT_EQ(SecretToPublicKey(SecretFromHex("00"), p), 1);
    EXPECT_EQ(SecretToPublicKey(SecretFromHex(ORDER_HEX), p), 1);
}

TEST(Stealth, PayerAndPayeeDeriveTheSameKeys)
{
    Secp256k1Reference ref;
    for (int i = 0; i < 20; ++i) {
        ec_secret e = NewSecret(), d = NewSecret(), f = NewSecret();
        // P, Q and R are the public points of the ephemeral, scan and spend secrets. Both sides
        // reach the same shared point because e*Q = e*d*G = d*P.
        ec_point P = PublicOf(e), Q = PublicOf(d), R = PublicOf(f);

        // Payer: ephemeral secret with the payee's public keys.
        ec_secret c;
        ec_point oneTime;
        ASSERT_EQ(StealthSecret(e, Q, R, c, oneTime), 0);
        ASSERT_EQ(oneTime.size(), 33u);
        EXPECT_EQ(Bytes(c), ref.Shared(e, Q));
        EXPECT_EQ(oneTime, ref.OneTimeKey(R, Bytes(c)));

        // Payee scanning: scan secret with the published ephemeral key.
        ec_secret c2;
        ec_point oneTime2;
        ASSERT_EQ(StealthSecret(d, P, R, c2, oneTime2), 0);
        EXPECT_EQ(Bytes(c2), Bytes(c));
        EXPECT_EQ(oneTime2, oneTime);

        // Payee spending: the derived secret is the private key of the one-time key.
        ec_secret s;
        ASSERT_EQ(StealthSecretSpend(d, P, f, s), 0);
        EXPECT_EQ(Bytes(s), ref.SpendSecret(f, Bytes(c)));
        // This is the property spending rests on: s = f + c modulo n, so s*G = f*G + c*G = R +
        // c*G, which is the one-time key the payer computed.
        EXPECT_EQ(PublicOf(s), oneTime);

        ec_secret s2;
        // Starts from the shared secret c already at hand and skips the point multiplication, and
        // must still reach the same spend secret.
        ASSERT_EQ(StealthSharedToSecretSpend(c, f, s2), 0);
        EXPECT_EQ(Bytes(s2), Bytes(s));
    }
}

TEST(Stealth, BadPointsAreRefused)
{
    ec_secret e = NewSecret(), f = NewSecret();
    ec_point good = PublicOf(NewSecret());
    // x = 5 has no point: 5^3 + 7 = 132 is not a square modulo p.
    ec_point noSuchX(33, 0);
    // Length and prefix are those of a proper compressed key, so the refusal has to come from
    // solving the curve equation for y.
    noSuchX[0] = 0x02;
    noSuchX[32] = 0x05;
    ec_point badPrefix = good;
    // Compressed keys start with 02 or 03, so 05 makes an otherwise good key unreadable.
    badPrefix[0] = 0x05;

    struct Case { ec_point point; const char* what; };
    const Case cases[] = {
        {{}, "empty"},
        {{0x00}, "point at infinity"},
        {ec_point(good.begin(), good.end() - 1), "32 bytes"},
        {noSuchX, "x not on the curve"},
        {badPrefix, "prefix 05"},
    };
    for (const Case& c : cases) {
        // The values 0x77 and {9} are markers: if a failing call wrote to either output, the
        // comparisons below would see it.
        ec_secret shared = SecretFromHex("77");
        ec_point out{9};
        // Each bad point is tried in both positions with a good point in the other, so neither
        // argument can go unchecked.
        EXPECT_EQ(StealthSecret(e, c.point, good, shared, out), 1) << "scan key " << c.what;
        EXPECT_EQ(StealthSecret(e, good, c.point, shared, out), 1) << "spend key " << c.what;
        // Outputs are written only on success.
        EXPECT_EQ(out, ec_point{9}) << c.what;
        EXPECT_EQ(Bytes(shared), Bytes(SecretFromHex("77"))) << c.what;
        ec_secret s;
        EXPECT_EQ(StealthSecretSpend(e, c.point, f, s), 1) << "ephemeral key " << c.what;
    }
}

TEST(Stealth, SpendSecretOfZeroIsRefused)
{
    // f + c = n gives the secret 0, which is no key.
    ec_secret f = SecretFromHex("01");
    // This is n - 1. Adding 1 gives n, which reduces to 0; adding 2 below gives n + 1, which
    // reduces to 1.
    ec_secret c = SecretFromHex("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364140");
    ec_secret s;
    EXPECT_EQ(StealthSharedToSecretSpend(c, f, s), 1);

    // The sum wraps around the group order.
    ec_secret two = SecretFromHex("02");
    ASSERT_EQ(StealthSharedToSecretSpend(c, two, s), 0);
    EXPECT_EQ(HexStr(Bytes(s)), "0000000000000000000000000000000000000000000000000000000000000001");
}

TEST(Stealth, OrderByScanKey)
{
    CStealthAddress a, b;
    // Two hex digits and 64 more make 33 bytes: 02 followed by 32 bytes of 0x11, which sorts below
    // the 0x22 of b.
    a.scan_pubkey = ParseHex("02" + std::string(64, '1'));
    b.scan_pubkey = ParseHex("02" + std::string(64, '2'));
    // A label that would sort late, so the order below shows that labels are not compared.
    a.label = "zzz";
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);

    // Spend key, label and bytes past the 33rd do not count.
    CStealthAddress a2 = a;
    a2.label = "other";
    a2.spend_pubkey = b.scan_pubkey;
    a2.scan_pubkey.push_back(0xff);
    EXPECT_TRUE(a == a2);
    std::set<CStealthAddress> set{a, b};
    // The set treats two elements as equal when neither is less than the other, so this checks
    // that operator< ignores the same fields as operator==.
    EXPECT_FALSE(set.insert(a2).second);

    // A default address, with no key at all, sorts first and is safe to compare.
    CStealthAddress empty;
    EXPECT_TRUE(empty < a);
    EXPECT_FALSE(a < empty);
    EXPECT_TRUE(empty == CStealthAddress());
}

TEST(Stealth, SerializeRoundTrip)
{
    CStealthAddress sx = NewAddress(3);
    sx.label = "savings";
    sx.scan_secret.assign(32, 0x5a);
    // The two secrets differ in length and fill byte, so fields swapped while writing or reading
    // would not compare equal.
    sx.spend_secret.assign(48, 0xa5);
    CDataStream ss(SER_DISK, CLIENT_VERSION);
    // Every field here is shorter than 253 bytes and so takes a one-byte length: 33 + 1 for each
    // key, 7 + 1 for the label, 32 + 1 and 48 + 1 for the secrets. With the options byte that
    // makes 159.
    ss << sx;
    // options, then each field with its length.
    EXPECT_EQ(ss.size(), 1u + 34 + 34 + 8 + 33 + 49);
    CStealthAddress back;
    ss >> back;
    EXPECT_EQ(back.options, 3);
    EXPECT_EQ(back.scan_pubkey, sx.scan_pubkey);
    EXPECT_EQ(back.spend_pubkey, sx.spend_pubkey);
    EXPECT_EQ(back.label, "savings");
    EXPECT_EQ(back.scan_secret, sx.scan_secret);
    EXPECT_EQ(back.spend_secret, sx.spend_secret);
}

class StealthLogTest : public TestDataDirFixture
{
protected:
    // fDebug is global. TearDown also runs after a fatal assertion has left the test body early,
    // so the setting does not leak into later tests.
    void TearDown() override { fDebug = false; }
};

TEST_F(StealthLogTest, FailuresAreLogged)
{
    CStealthAddress sx = NewAddress(0);
    std::vector<uint8_t> raw;
    ASSERT_TRUE(DecodeBase58(sx.Encoded(), raw));
    // Drops the old checksum so that EncodeRaw can seal the changed version byte; otherwise the
    // parse would stop at the checksum and not log the version.
    raw.resize(raw.size() - 4);
    raw[0] = 0x29;
    EXPECT_FALSE(CStealthAddress().SetEncoded(EncodeRaw(raw)));

    // Parse failures before the version test are logged only with -debug.
    std::string changed = sx.Encoded();
    changed[40] = changed[40] == 'z' ? '2' : 'z';
    EXPECT_FALSE(CStealthAddress().SetEncoded(changed));
    // The same bad text is parsed once before and once after this switch, so the log should hold
    // the checksum message exactly once.
    fDebug = true;
    EXPECT_FALSE(CStealthAddress().SetEncoded(changed));
    fDebug = false;

    ec_secret e = NewSecret(), s;
    ec_point out;
    ec_point noSuchX(33, 0); // x = 5 has no point
    noSuchX[0] = 0x02;
    noSuchX[32] = 0x05;
    // From here on fDebug is off again, so the two derivation messages expected below must be
    // written without it.
    EXPECT_EQ(StealthSecret(e, noSuchX, sx.spend_pubkey, s, out), 1);
    EXPECT_EQ(StealthSharedToSecretSpend(SecretFromHex("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364140"), SecretFromHex("01"), s), 1);

    const std::string log = DebugLog();
    EXPECT_NE(log.find("CStealthAddress::SetEncoded version mismatch 0x29 != 0x28.\n"), std::string::npos) << log;
    // The first and the last occurrence coincide only if there is at most one; the next line shows
    // that there is one.
    EXPECT_EQ(log.find("verify_checksum falied.\n"), log.rfind("verify_checksum falied.\n")) << log;
    EXPECT_NE(log.find("CStealthAddress::SetEncoded verify_checksum falied.\n"), std::string::npos) << log;
    EXPECT_NE(log.find("StealthSecret(): Q EC_POINT_bn2point failed\n"), std::string::npos) << log;
    EXPECT_NE(log.find("StealthSecretSpend(): bnSpend is zero.\n"), std::string::npos) << log;
}
