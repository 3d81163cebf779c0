/*
 * Checks the streaming SHA-1, SHA-256, SHA-512 and RIPEMD-160 classes, the HMAC code and the
 * shared hash functions built on them. Expected values come from published vectors, a data header
 * and OpenSSL. Small helpers turn an algorithm name into a digest class, so one table or loop can
 * drive the four digests, and results are mostly compared as hex to keep failures readable. Random
 * inputs come from generators with a fixed seed local to each test, so a failure repeats on the
 * next run, but adding or reordering draws changes the inputs that follow.
 */
#include "hash.h"

#include "data/hash_vectors.h"

#include <gtest/gtest.h>
#include <openssl/hmac.h>
#include <openssl/ripemd.h>
#include <openssl/sha.h>

#include <random>
#include <string>
#include <vector>

using hash_vectors::Bytes;
using hash_vectors::Bytevec;
using hash_vectors::Hex;
using hash_vectors::RandomBytes;
using hash_vectors::Text;

namespace {

// One-shot digest through the streaming interface.
template <typename H>
Bytevec Digest(const unsigned char* p, size_t n)
{
    Bytevec out(H::OUTPUT_SIZE);
    // The unnamed hasher lives to the end of the full expression, so it still exists when Finalize
    // is chained onto Write.
    H().Write(p, n).Finalize(out.data());
    return out;
}

template <typename H>
Bytevec Digest(const Bytevec& in)
{
    // For an empty vector data() may be null, so the digest classes have to accept a null pointer
    // with length 0.
    return Digest<H>(in.data(), in.size());
}

// The same input cut at random points into pieces, some of them empty.
template <typename H>
Bytevec DigestInPieces(const Bytevec& in, std::mt19937& rng)
{
    H h;
    size_t pos = 0;
    // Empty input skips the loop, so Finalize then runs on a hasher that has had no Write at all.
    while (pos < in.size()) {
        // A third of the draws give 0 outright, and rng() % 300 can give 0 as well; such a piece
        // leaves pos alone and the loop draws again. The minimum keeps the last piece inside the
        // input: with 10 bytes left and a draw of 250, n is 10.
        size_t n = std::min<size_t>(in.size() - pos, rng() % 3 == 0 ? 0 : rng() % 300);
        h.Write(in.data() + pos, n);
        pos += n;
    }
    Bytevec out(H::OUTPUT_SIZE);
    h.Finalize(out.data());
    return out;
}

// The reference digest. A name that matches no comparison is taken as RIPEMD-160, here and in
// OurDigest and OurDigestInPieces, so a new algorithm needs its own branch in all three.
Bytevec OpenSSLDigest(const char* name, const Bytevec& in)
{
    // With length 0 no input byte is read, so null will do for an empty vector.
    const unsigned char* p = in.empty() ? nullptr : in.data();
    Bytevec out;
    if (std::string(name) == "sha1") {
        out.resize(20);
        SHA1(p, in.size(), out.data());
    } else if (std::string(name) == "sha256") {
        out.resize(32);
        SHA256(p, in.size(), out.data());
    } else if (std::string(name) == "sha512") {
        out.resize(64);
        SHA512(p, in.size(), out.data());
    } else {
        out.resize(20);
        RIPEMD160(p, in.size(), out.data());
    }
    return out;
}

// A digest class by name, so tables can run every algorithm through one body.
Bytevec OurDigest(const char* name, const unsigned char* p, size_t len)
{
    // The copy makes == compare text; between two const char* it would compare addresses.
    std::string n(name);
    if (n == "sha1") return Digest<CSHA1>(p, len);
    if (n == "sha256") return Digest<CSHA256>(p, len);
    if (n == "sha512") return Digest<CSHA512>(p, len);
    return Digest<CRIPEMD160>(p, len);
}

Bytevec OurDigest(const char* name, const Bytevec& in) { return OurDigest(name, in.data(), in.size()); }

// The generator is passed by reference so that its state moves on from call to call. With a copy,
// the algorithms tested in one round would all see the same cuts.
Bytevec OurDigestInPieces(const char* name, const Bytevec& in, std::mt19937& rng)
{
    std::string n(name);
    if (n == "sha1") return DigestInPieces<CSHA1>(in, rng);
    if (n == "sha256") return DigestInPieces<CSHA256>(in, rng);
    if (n == "sha512") return DigestInPieces<CSHA512>(in, rng);
    return DigestInPieces<CRIPEMD160>(in, rng);
}

const char* const ALGORITHMS[] = {"sha1", "sha256", "sha512", "ripemd160"};

// The MAC of data under key from each HMAC implementation here.
struct Macs {
    // Hex text, two characters per byte: 64 characters for sha256, 128 for the other two. ctx512
    // is HMAC-SHA512 again, from the context functions, and must equal sha512.
    std::string sha256, sha512, ctx512;
};

Macs AllMacs(const Bytevec& key, const Bytevec& data)
{
    // Finalize takes a bare pointer and writes as many bytes as its algorithm yields, so these
    // sizes have to match the classes used below.
    unsigned char mac256[32], mac512[64], ctx512[64];
    CHMAC_SHA256(key.data(), key.size()).Write(data.data(), data.size()).Finalize(mac256);
    CHMAC_SHA512(key.data(), key.size()).Write(data.data(), data.size()).Finalize(mac512);
    HMAC_SHA512_CTX ctx;
    // The context is usable only after Init has keyed it, and Final ends the message, so the three
    // calls must stay in this order.
    HMAC_SHA512_Init(&ctx, key.data(), key.size());
    HMAC_SHA512_Update(&ctx, data.data(), data.size());
    HMAC_SHA512_Final(ctx512, &ctx);
    return {Hex(mac256, 32), Hex(mac512, 64), Hex(ctx512, 64)};
}

} // namespace

TEST(Digests, PublishedVectors)
{
    // The two lengths are chosen by what padding needs. With 64-byte blocks it takes at least 9
    // bytes, and 56 + 9 = 65 spills into a second block. SHA-512 has 128-byte blocks and needs at
    // least 17 bytes, and 112 + 17 = 129 spills likewise.
    const std::string abc56 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    const std::string abc112 = "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmno"
                               "ijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";
    // A million bytes is exactly 15,625 blocks of 64, so the padding fills a block of its own;
    // with 128-byte blocks, 64 bytes are left over to share the last block with the padding.
    const std::string million(1000000, 'a');
    std::string digits80;
    // Eight rounds of ten digits give 80 bytes, one 64-byte block and 16 bytes more.
    for (int i = 0; i < 8; i++)
        digits80 += "1234567890";
    struct Case {
        const char* algorithm;
        std::string input;
        const char* digest;
    };
    const Case cases[] = {
        {"sha1", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"sha1", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"sha1", abc56, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"sha1", million, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {"sha256", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"sha256", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"sha256", abc56, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"sha256", million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {"sha512", "",
         "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
         "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
        {"sha512", "abc",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
         "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
        {"sha512", abc112,
         "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018"
         "501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909"},
        {"sha512", million,
         "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973eb"
         "de0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b"},
        {"ripemd160", "", "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
        {"ripemd160", "a", "0bdc9d2d256b3ee9daae347be6f4dc835a467ffe"},
        {"ripemd160", "abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
        {"ripemd160", "message digest", "5d0689ef49d2fae572b881b123a85ffa21595f36"},
        {"ripemd160", "abcdefghijklmnopqrstuvwxyz", "f71c27109c692c1b56bbdceb5b9d2865b3708dbc"},
        {"ripemd160", abc56, "12a053384a9c0c88e405a06c27dcf49ada62eb2b"},
        {"ripemd160", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "b0e20b6e3116640286ed3a87a5713079b21f5189"},
        {"ripemd160", digits80, "9b752e45573d4b39f4dbd3323cab82bf63326bfb"},
        {"ripemd160", million, "52783243c1697bdbe16d37f97f68f08325dc1528"},
    };
    for (const Case& c : cases) {
        // The label shows at most 20 characters of the input, which keeps a failure on the
        // million-byte case readable.
        const std::string label = std::string(c.algorithm) + " of " + std::to_string(c.input.size()) + " bytes \"" +
                                  c.input.substr(0, 20) + "\"";
        EXPECT_EQ(Hex(OurDigest(c.algorithm, Text(c.input))), c.digest) << label;
    }
}

TEST(Digests, MatchIndependentVectors)
{
    for (const auto& v : hash_vectors::DIGESTS) {
        const Bytevec in = Bytes(v.input);
        const std::string label = std::to_string(in.size()) + "-byte input";
        EXPECT_EQ(Hex(Digest<CSHA1>(in)), v.sha1) << label;
        EXPECT_EQ(Hex(Digest<CSHA256>(in)), v.sha256) << label;
        EXPECT_EQ(Hex(Digest<CSHA512>(in)), v.sha512) << label;
        EXPECT_EQ(Hex(Digest<CRIPEMD160>(in)), v.ripemd160) << label;

        // begin() walks the stored bytes in digest order, so Hex gives the digest as computed, not
        // the reversed text that ToHexString prints.
        uint256 h256 = Hash(in.begin(), in.end());
        uint160 h160 = Hash160(in.begin(), in.end());
        EXPECT_EQ(Hex(h256.begin(), 32), v.hash256) << label;
        EXPECT_EQ(Hex(h160.begin(), 20), v.hash160) << label;
    }
}

// Every length from 0 to 300 crosses each padding and block boundary of both
// block sizes; the library is the reference.
TEST(Digests, AgreeWithOpenSSLOnEveryLength)
{
    std::mt19937 rng(7);
    // For 64-byte blocks the critical step is from 55 to 56 bytes: 55 + 1 + 8 just fills a block,
    // and one more byte forces another. For SHA-512 it is from 111 to 112, since 111 + 1 + 16 =
    // 128. ASSERT ends the test at the first mismatch, so one broken length does not print a
    // failure for the hundreds after it.
    for (size_t n = 0; n <= 300; n++) {
        const Bytevec in = RandomBytes(rng, n);
        for (const char* alg : ALGORITHMS)
            ASSERT_EQ(Hex(OurDigest(alg, in)), Hex(OpenSSLDigest(alg, in))) << alg << " of " << n << " bytes";
    }
}

TEST(Digests, AnySplitOfTheInputGivesTheSameDigest)
{
    std::mt19937 rng(11);
    for (int round = 0; round < 200; round++) {
        // Lengths run from 0 to 1199 and a piece is at most 299 bytes, so the longest input takes
        // at least five writes. Pieces may be shorter or longer than a block, which exercises both
        // filling up a partial block and taking whole blocks straight from the input. Only the
        // split digest draws from rng, so the order in which the two compared values are evaluated
        // does not matter.
        const Bytevec in = RandomBytes(rng, rng() % 1200);
        for (const char* alg : ALGORITHMS)
            ASSERT_EQ(Hex(OurDigestInPieces(alg, in, rng)), Hex(OurDigest(alg, in)))
                << alg << " of " << in.size() << " bytes, round " << round;
    }
}

TEST(Digests, InputNeedsNoAlignment)
{
    std::mt19937 rng(3);
    // The highest offset, 15, plus 500 bytes ends at 515, inside the 600.
    const Bytevec buf = RandomBytes(rng, 600);
    // Sixteen neighbouring offsets give the start address every remainder modulo 16, wherever the
    // buffer itself begins.
    for (size_t offset = 0; offset < 16; offset++) {
        // OpenSSL gets a copy of the same bytes at the start of its own allocation, so only the
        // classes under test read from the shifted address.
        const Bytevec in(buf.begin() + offset, buf.begin() + offset + 500);
        for (const char* alg : ALGORITHMS)
            EXPECT_EQ(Hex(OurDigest(alg, buf.data() + offset, 500)), Hex(OpenSSLDigest(alg, in)))
                << alg << " at offset " << offset;
    }
}

TEST(Digests, CopyForksAPartialHash)
{
    // The text is 68 bytes, so at the moment of the copy one full block and 4 bytes of the next
    // have gone in. The copy must carry the chaining state, the unfinished bytes and the length so
    // far.
    const Bytevec a = Text("common prefix that spans more than one block of sixty-four bytes....");
    const Bytevec b = Text("tail one");
    const Bytevec c = Text("tail two");
    CSHA256 base;
    base.Write(a.data(), a.size());
    CSHA256 fork = base;

    unsigned char out1[32], out2[32];
    // base is finished before fork goes on; if the two shared a buffer, this would spoil the
    // digest of fork.
    base.Write(b.data(), b.size()).Finalize(out1);
    fork.Write(c.data(), c.size()).Finalize(out2);

    Bytevec ab = a, ac = a;
    ab.insert(ab.end(), b.begin(), b.end());
    ac.insert(ac.end(), c.begin(), c.end());
    EXPECT_EQ(Hex(out1, 32), Hex(OpenSSLDigest("sha256", ab)));
    EXPECT_EQ(Hex(out2, 32), Hex(OpenSSLDigest("sha256", ac)));
}

// Finalize, Reset, Write of the digest, Finalize: the double hash that Hash gives.
TEST(Digests, ResetAfterFinalizeStartsAfresh)
{
    const Bytevec in = Text("The quick brown fox jumps over the lazy dog");
    CSHA256 h;
    unsigned char d[32];
    h.Write(in.data(), in.size()).Finalize(d);
    // d is input and output at once. This works because Write has taken in the 32 bytes before
    // Finalize overwrites them.
    h.Reset().Write(d, 32).Finalize(d);
    EXPECT_EQ(Hex(d, 32), Hex(Hash(in.begin(), in.end()).begin(), 32));

    CSHA512 h512;
    unsigned char e[64];
    // The same input is hashed twice on one object, so bytes or a length count left over from the
    // first pass would give a wrong second digest.
    h512.Write(in.data(), in.size()).Finalize(e);
    h512.Reset().Write(in.data(), in.size()).Finalize(e);
    EXPECT_EQ(Hex(e, 64), Hex(OpenSSLDigest("sha512", in)));
}

TEST(Hmac, Rfc4231)
{
    // 131 bytes exceed both the 64-byte and the 128-byte block, so both HMACs have to hash this
    // key first.
    const std::string longKey(131, '\xaa');
    struct Case {
        std::string key;
        std::string data;
        const char* sha256;  // case 5 is truncated to 128 bits, so these are prefixes
        const char* sha512;
    };
    // The 25-byte key can be a plain literal because it holds no zero byte; the conversion from
    // const char* to std::string would end at one.
    const Case cases[] = {
        {std::string(20, '\x0b'), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7",
         "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cde"
         "daa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854"},
        {"Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843",
         "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea250554"
         "9758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737"},
        {std::string(20, '\xaa'), std::string(50, '\xdd'),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe",
         "fa73b0089d56a284efb0f0756c890be9b1b5dbdd8ee81a3655f83e33b2279d39"
         "bf3e848279a722c806b485a47e67c807b946a337bee8942674278859e13292fb"},
        {"\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19",
         std::string(50, '\xcd'),
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b",
         "b0ba465637458c6990e5a8c5f61d4af7e576d97ff94b872de76f8050361ee3db"
         "a91ca5c11aa25eb4d679275cc5788063a5f19741120c4f2de2adebeb10a298dd"},
        {std::string(20, '\x0c'), "Test With Truncation", "a3b6167473100ee06e0c796c2955552b",
         "415fad6271580a531d4179bc891d87a6"},
        {longKey, "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54",
         "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f352"
         "6b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0aec8b915a985d786598"},
        {longKey,
         "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be "
         "hashed before being used by the HMAC algorithm.",
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2",
         "e37b6a775dc87dbaa4dfa9f96e5e3ffddebd71f8867289865df5a32d20cdc944"
         "b6022cac3c4982b10d5eeb55c3e4de15134676fb6de0446065c97440fa8c6a58"},
    };
    for (const Case& c : cases) {
        const Macs macs = AllMacs(Text(c.key), Text(c.data));
        const std::string want256 = c.sha256, want512 = c.sha512;
        // The expected text decides how much is compared: 32 hex characters, or 128 bits, for the
        // truncated case and the whole MAC for the others.
        EXPECT_EQ(macs.sha256.substr(0, want256.size()), want256) << c.data;
        EXPECT_EQ(macs.sha512.substr(0, want512.size()), want512) << c.data;
        EXPECT_EQ(macs.ctx512.substr(0, want512.size()), want512) << "OpenSSL context, " << c.data;
    }
}

TEST(Hmac, MatchIndependentVectors)
{
    for (const auto& v : hash_vectors::HMACS) {
        const Macs macs = AllMacs(Bytes(v.key), Bytes(v.data));
        const std::string label = std::to_string(Bytes(v.key).size()) + "-byte key";
        EXPECT_EQ(macs.sha256, v.sha256) << label;
        EXPECT_EQ(macs.sha512, v.sha512) << label;
        EXPECT_EQ(macs.ctx512, v.sha512) << "OpenSSL context, " << label;
    }
}

// A key longer than the block is replaced by its digest; one of exactly the block
// size is not.
TEST(Hmac, KeyLengthLimits)
{
    std::mt19937 rng(5);
    const Bytevec data = RandomBytes(rng, 77);
    struct Case {
        size_t keylen;
        bool hashed256;
        bool hashed512;
    };
    // A key of 65 bytes is over the 64-byte block of SHA-256 but under the 128-byte block of
    // SHA-512, so only the first HMAC hashes it. 128 still fits SHA-512, and 129 is too long for
    // both.
    const Case cases[] = {{64, false, false}, {65, true, false}, {128, true, false}, {129, true, true}};
    for (const Case& c : cases) {
        const Bytevec key = RandomBytes(rng, c.keylen);
        // Both buffers fit the larger MAC; the SHA-256 half uses and compares only their first 32
        // bytes.
        unsigned char mac[64], viaDigest[64];

        CHMAC_SHA256(key.data(), key.size()).Write(data.data(), data.size()).Finalize(mac);
        // The digest is shorter than a block and so serves as a key unchanged. The MAC under it
        // equals the MAC under the full key just when HMAC replaced that key by its digest.
        const Bytevec d256 = Digest<CSHA256>(key);
        CHMAC_SHA256(d256.data(), d256.size()).Write(data.data(), data.size()).Finalize(viaDigest);
        // Two truth values are compared, so a key that fits the block is checked too: there the
        // MACs must differ.
        EXPECT_EQ(Hex(mac, 32) == Hex(viaDigest, 32), c.hashed256) << "HMAC-SHA256, key of " << c.keylen;

        CHMAC_SHA512(key.data(), key.size()).Write(data.data(), data.size()).Finalize(mac);
        const Bytevec d512 = Digest<CSHA512>(key);
        CHMAC_SHA512(d512.data(), d512.size()).Write(data.data(), data.size()).Finalize(viaDigest);
        EXPECT_EQ(Hex(mac, 64) == Hex(viaDigest, 64), c.hashed512) << "HMAC-SHA512, key of " << c.keylen;
    }
}

TEST(Hmac, AgreeWithOpenSSLForAnySplit)
{
    std::mt19937 rng(13);
    for (int round = 0; round < 100; round++) {
        // Keys of 0 to 199 bytes fall on both sides of the 64-byte and 128-byte limits.
        const Bytevec key = RandomBytes(rng, rng() % 200);
        const Bytevec data = RandomBytes(rng, rng() % 700);
        unsigned char want256[32], want512[64];
        unsigned int len = 0;
        // OpenSSL stores the MAC's length in len, which is not read because each algorithm's
        // length is fixed.
        HMAC(EVP_sha256(), key.data(), (int)key.size(), data.data(), data.size(), want256, &len);
        HMAC(EVP_sha512(), key.data(), (int)key.size(), data.data(), data.size(), want512, &len);

        CHMAC_SHA256 h256(key.data(), key.size());
        CHMAC_SHA512 h512(key.data(), key.size());
        HMAC_SHA512_CTX ctx;
        HMAC_SHA512_Init(&ctx, key.data(), key.size());
        for (size_t pos = 0; pos < data.size();) {
            // One n feeds all three streams, so they see the same cuts. It ranges from 0 to 149; a
            // 0 makes an empty write and leaves pos for the next draw.
            size_t n = std::min<size_t>(data.size() - pos, rng() % 150);
            h256.Write(data.data() + pos, n);
            h512.Write(data.data() + pos, n);
            HMAC_SHA512_Update(&ctx, data.data() + pos, n);
            pos += n;
        }
        unsigned char mac256[32], mac512[64], ctx512[64];
        h256.Finalize(mac256);
        h512.Finalize(mac512);
        HMAC_SHA512_Final(ctx512, &ctx);
        const std::string label = "key " + std::to_string(key.size()) + ", data " + std::to_string(data.size());
        ASSERT_EQ(Hex(mac256, 32), Hex(want256, 32)) << label;
        ASSERT_EQ(Hex(mac512, 64), Hex(want512, 64)) << label;
        ASSERT_EQ(Hex(ctx512, 64), Hex(want512, 64)) << label;
    }
}

TEST(Hmac, ChildKeyHash)
{
    for (const auto& v : hash_vectors::BIP32S) {
        const Bytevec chaincode = Bytes(v.chaincode), data = Bytes(v.data);
        unsigned char out[64];
        // BIP32Hash gets bare pointers without lengths, so the vectors must supply a 32-byte chain
        // code and 32 bytes of data, and out must hold 64 bytes.
        BIP32Hash(chaincode.data(), v.child, v.header, data.data(), out);
        EXPECT_EQ(Hex(out, 64), v.result) << "child " << v.child << ", header " << (int)v.header;
    }
}

TEST(SharedHashes, EmptyRanges)
{
    // An empty range has no element whose address could be taken, so the shared functions must
    // manage without dereferencing begin(). The two-range form is checked with both ranges empty.
    const Bytevec empty;
    const std::string emptyText;
    const char* const sha256d = "5df6e0e2761359d30a8275058e299fcc0381534545f55cf43e41983f5d4c9456";
    const char* const hash160 = "b472a266d0bd89c13706a4132ccfb16f7c3b9fcb";
    EXPECT_EQ(Hex(Hash(empty.begin(), empty.end()).begin(), 32), sha256d);
    EXPECT_EQ(Hex(Hash(emptyText.begin(), emptyText.end()).begin(), 32), sha256d);
    EXPECT_EQ(Hex(Hash(empty.begin(), empty.end(), empty.begin(), empty.end()).begin(), 32), sha256d);
    EXPECT_EQ(Hex(Hash160(empty.begin(), empty.end()).begin(), 20), hash160);
    EXPECT_EQ(Hex(Hash160(empty).begin(), 20), hash160);
}

// The digest's first byte is the number's least significant byte, so the hex
// text shows the digest reversed.
TEST(SharedHashes, DigestBytesBecomeStoredBytes)
{
    const std::string abc = "abc";
    const uint256 h = Hash(abc.begin(), abc.end());
    const Bytevec once = OpenSSLDigest("sha256", Text(abc));
    const Bytevec twice = OpenSSLDigest("sha256", once);
    EXPECT_EQ(Hex(h.begin(), 32), Hex(twice));
    std::string reversed;
    // The comparison uses the value before the decrement, so the body sees i from 31 down to 0. A
    // condition of i >= 0 would always hold for an unsigned index.
    for (size_t i = 32; i-- > 0;)
        reversed += Hex(&twice[i], 1);
    EXPECT_EQ(h.ToHexString(), reversed);
}

TEST(SharedHashes, RangeOfAnyElementType)
{
    // Three elements make 12 bytes, so the functions must scale the element count by the element
    // size. Both sides read the same memory, so the result agrees whatever the machine's byte
    // order.
    const uint32_t words[3] = {0x01020304, 0x05060708, 0x090a0b0c};
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(words);
    const Bytevec asBytes(bytes, bytes + sizeof(words));
    const std::vector<uint32_t> asWords(words, words + 3);
    EXPECT_EQ(Hash(words, words + 3), Hash(asBytes.begin(), asBytes.end()));
    EXPECT_EQ(Hash(asWords.begin(), asWords.end()), Hash(asBytes.begin(), asBytes.end()));
    EXPECT_EQ(Hash160(words, words + 3), Hash160(asBytes));
}

TEST(SharedHashes, TwoRangesHashTheirConcatenation)
{
    std::mt19937 rng(17);
    struct Case {
        size_t first, second;
    };
    // Either range may be empty. In {63, 1} the second range supplies the last byte of a 64-byte
    // block, and in {1, 200} it runs across several blocks.
    const Case cases[] = {{0, 0}, {0, 32}, {32, 0}, {32, 32}, {1, 200}, {63, 1}};
    for (const Case& c : cases) {
        const Bytevec a = RandomBytes(rng, c.first), b = RandomBytes(rng, c.second);
        Bytevec ab = a;
        ab.insert(ab.end(), b.begin(), b.end());
        EXPECT_EQ(Hash(a.begin(), a.end(), b.begin(), b.end()), Hash(ab.begin(), ab.end()))
            << c.first << " + " << c.second << " bytes";
    }
}

// The second interpreter's double SHA-256 and HASH160 go through the digest
// classes; they must agree with the shared functions.
TEST(SharedHashes, DigestClassesGiveTheSameIdentifiers)
{
    std::mt19937 rng(19);
    // The lengths give an empty input, part of a block, one byte more than a block, and eight
    // blocks with 8 bytes over.
    for (size_t n : {0, 33, 65, 520}) {
        const Bytevec in = RandomBytes(rng, n);
        unsigned char d[32], h[20];
        CSHA256().Write(in.data(), in.size()).Finalize(d);
        CSHA256().Write(d, 32).Finalize(d);
        EXPECT_EQ(Hex(d, 32), Hex(Hash(in.begin(), in.end()).begin(), 32)) << n << " bytes";
        // d holds the double hash by now, so the single SHA-256 that HASH160 starts from is
        // computed again.
        CSHA256().Write(in.data(), in.size()).Finalize(d);
        CRIPEMD160().Write(d, 32).Finalize(h);
        EXPECT_EQ(Hex(h, 20), Hex(Hash160(in).begin(), 20)) << n << " bytes";
    }
}

TEST(SharedHashes, SerializeHashIsTheHashOfTheSerialisedForm)
{
    const std::string text = "tavrin";
    const uint32_t number = 0xdeadbeef;
    // A text serialises as its compact-size length, then its bytes.
    Bytevec textBytes = {6};
    // A length below 253 takes one byte in compact-size form, so the six characters become seven
    // bytes.
    textBytes.insert(textBytes.end(), text.begin(), text.end());
    // A fixed-size integer is written without a length, lowest byte first, so 0xdeadbeef starts
    // with 0xef.
    const Bytevec numberBytes = {0xef, 0xbe, 0xad, 0xde};
    EXPECT_EQ(SerializeHash(text), Hash(textBytes.begin(), textBytes.end()));
    EXPECT_EQ(SerializeHash(number), Hash(numberBytes.begin(), numberBytes.end()));
}
