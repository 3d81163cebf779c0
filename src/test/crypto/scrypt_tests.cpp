/*
 * Checks the HMAC, PBKDF2 and scrypt code from the bottom layer up, against published vectors,
 * stored independent vectors and OpenSSL. Results are compared as lower-level bytes turned into
 * hex, so a mismatch prints readably. Random inputs come from generators with fixed seeds, which
 * repeat the same sequence on every run. The scrypt tests hand a caller-owned scratchpad to the
 * functions that take one, and the last tests go below the public functions to the mixing kernels
 * and the choice between them.
 */
#include "scrypt.h"

#include "data/hash_vectors.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

using hash_vectors::Bytes;
using hash_vectors::Bytevec;
using hash_vectors::Hex;
using hash_vectors::RandomBytes;
using hash_vectors::Text;

// Prints the 32 bytes in memory order, the order in which a digest is written out, so the text
// compares directly with the vectors and with OpenSSL's output.
static std::string Hex(const uint256& h) { return Hex(h.begin(), 32); }

namespace {

// The library's scrypt with our fixed parameters, as the reference.
std::string OpenSSLScrypt(const Bytevec& pass, const Bytevec& salt)
{
    unsigned char out[32];
    // The numbers are N = 1024, r = 1 and p = 1. The 0 after them selects the library's default
    // memory limit, which easily covers the 128 * 1024 * 1 bytes = 128 KiB of the table.
    EXPECT_EQ(EVP_PBE_scrypt((const char*)pass.data(), pass.size(), salt.data(), salt.size(), 1024, 1, 1, 0, out, 32),
              1);
    return Hex(out, 32);
}

std::string Pbkdf2(const Bytevec& pass, const Bytevec& salt, uint64_t c, size_t dkLen)
{
    // One guard byte follows the requested output, so a write just past the end shows up as a
    // changed 0xee. It also keeps the buffer non-empty when dkLen is 0.
    Bytevec out(dkLen + 1, 0xee);
    PBKDF2_SHA256(pass.data(), pass.size(), salt.data(), salt.size(), c, out.data(), dkLen);
    EXPECT_EQ(out[dkLen], 0xee) << "wrote past dkLen " << dkLen;
    // The guard byte must go before the hex is made, or each result would end in a stray "ee".
    out.resize(dkLen);
    return Hex(out);
}

// Scratch on the heap, so tests can place it at any offset from a 64-byte boundary.
struct Scratch {
    std::unique_ptr<unsigned char[]> area{new unsigned char[SCRYPT_SCRATCHPAD_SIZE + 64]};
    unsigned char* At(size_t offset)
    {
        // Moves up to the first 64-byte boundary inside the allocation, so the offset is the exact
        // misalignment: At(0) is aligned to 64 and At(17) leaves a remainder of 17.
        unsigned char* p = area.get();
        while ((uintptr_t)p % 64 != 0)
            p++;
        return p + offset;
    }
};

} // namespace

TEST(HmacSha256Context, Rfc4231AndKeyLimits)
{
    struct Case {
        std::string key;
        std::string data;
        const char* mac;
    };
    // The 20-byte and 4-byte keys fit in SHA-256's 64-byte block and are padded with zeros. The
    // 131-byte key does not fit and has to be hashed down to 32 bytes first.
    const Case cases[] = {
        {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    };
    for (const Case& c : cases) {
        unsigned char mac[32];
        HMAC_SHA256Context ctx;
        HMAC_SHA256_Init(&ctx, c.key.data(), c.key.size());
        HMAC_SHA256_Update(&ctx, c.data.data(), c.data.size());
        HMAC_SHA256_Final(mac, &ctx);
        EXPECT_EQ(Hex(mac, 32), c.mac) << c.data;
    }

    // Keys on both sides of the 64-byte block, against the library.
    std::mt19937 rng(23);
    // A key of 64 bytes is still used as it is, while 65 is the first length that is hashed, so
    // 63, 64 and 65 pin down the comparison.
    for (size_t keylen : {0, 1, 63, 64, 65, 100}) {
        const Bytevec key = RandomBytes(rng, keylen), data = RandomBytes(rng, 90);
        unsigned char mac[32], want[32];
        unsigned int len = 0;
        HMAC(EVP_sha256(), key.data(), (int)key.size(), data.data(), data.size(), want, &len);
        HMAC_SHA256Context ctx;
        HMAC_SHA256_Init(&ctx, key.data(), key.size());
        // Splitting the 90 bytes as 40 + 50 makes the second update finish a partly filled block:
        // 24 of its bytes complete the 64, and 26 are left for the final step.
        HMAC_SHA256_Update(&ctx, data.data(), 40);
        HMAC_SHA256_Update(&ctx, data.data() + 40, 50);
        HMAC_SHA256_Final(mac, &ctx);
        EXPECT_EQ(Hex(mac, 32), Hex(want, 32)) << "key of " << keylen << " bytes";
    }
}

TEST(Pbkdf2, PublishedVectors)
{
    struct Case {
        const char* password;
        const char* salt;
        uint64_t c;
        size_t dkLen;
        const char* dk;
    };
    // A dkLen of 64 needs two 32-byte HMAC blocks, so those rows also cover the block counter.
    // Their two adjacent literals join into one string of 128 hex digits.
    const Case cases[] = {
        {"passwd", "salt", 1, 64,
         "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
         "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
        {"Password", "NaCl", 80000, 64,
         "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
         "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
        {"password", "salt", 1, 32, "1205e6fc161dddfb14f8287977a37bcd63783cab6d92f937beb974ae29ac28af"},
        {"password", "salt", 2, 32, "ae47278a53b4057655595c429dcdabb20d3bd8ece4dcaa1d80193424c1e15c69"},
        {"password", "salt", 4096, 32, "c5e99f135ad1f1ab1a7a8b1647f2e6c444cbc2788dc83cdd2b05aa5405d79f43"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Pbkdf2(Text(c.password), Text(c.salt), c.c, c.dkLen), c.dk)
            << c.password << "/" << c.salt << ", c = " << c.c;
}

TEST(Pbkdf2, MatchIndependentVectors)
{
    for (const auto& v : hash_vectors::PBKDF2S) {
        const Bytevec pass = Bytes(v.password), salt = Bytes(v.salt);
        const std::string dk = v.dk;
        // Two hex digits stand for one byte, so the length to derive is half the length of the
        // expected text.
        EXPECT_EQ(Pbkdf2(pass, salt, v.c, dk.size() / 2), dk)
            << pass.size() << "-byte password, c = " << v.c << ", dkLen = " << dk.size() / 2;
    }
}

TEST(Pbkdf2, LengthsAndCounts)
{
    const Bytevec pass = Text("password"), salt = Text("salt");
    // The block number goes into each PBKDF2 block but dkLen does not, which is why the output for
    // one length can be checked against a slice of another.
    const std::string one32 = Pbkdf2(pass, salt, 1, 32);
    const std::string one64 = Pbkdf2(pass, salt, 1, 64);
    // A count of 0 acts as 1.
    EXPECT_EQ(Pbkdf2(pass, salt, 0, 32), one32);
    // A dkLen of 33 adds the second block, cut to one byte; shorter keys are prefixes.
    EXPECT_EQ(Pbkdf2(pass, salt, 1, 33), one64.substr(0, 66));
    EXPECT_EQ(Pbkdf2(pass, salt, 1, 1), one32.substr(0, 2));
    // A dkLen of 0 writes nothing (the helper checks the guard byte).
    EXPECT_EQ(Pbkdf2(pass, salt, 1, 0), "");

    std::mt19937 rng(29);
    for (size_t dkLen : {1, 31, 32, 33, 95, 128}) {
        // Lengths run from 0 to 99, so passwords can fall on either side of the 64-byte HMAC
        // block.
        const Bytevec p = RandomBytes(rng, rng() % 100), s = RandomBytes(rng, rng() % 100);
        Bytevec want(dkLen);
        PKCS5_PBKDF2_HMAC((const char*)p.data(), (int)p.size(), s.data(), (int)s.size(), 3, EVP_sha256(), (int)dkLen,
                          want.data());
        EXPECT_EQ(Pbkdf2(p, s, 3, dkLen), Hex(want)) << "dkLen " << dkLen;
    }
}

TEST(Scrypt, MatchIndependentVectors)
{
    // One scratchpad serves all the vectors without being cleared, so what an earlier hash left in
    // it must not affect the next.
    Scratch scratch;
    for (const auto& v : hash_vectors::SCRYPTS) {
        const Bytevec in = Bytes(v.input), salt = Bytes(v.salt);
        const std::string label = std::to_string(in.size()) + "-byte input, " + std::to_string(salt.size()) + "-byte salt";
        EXPECT_EQ(Hex(scrypt_nosalt(in.data(), in.size(), scratch.At(0))), v.nosalt) << label;
        EXPECT_EQ(Hex(scrypt(in.data(), in.size(), salt.data(), salt.size(), scratch.At(0))), v.salted) << label;
        EXPECT_EQ(Hex(scrypt_hash(in.data(), in.size())), v.nosalt) << label;
        EXPECT_EQ(Hex(scrypt_salted_hash(in.data(), in.size(), salt.data(), salt.size())), v.salted) << label;
        // scrypt_blockhash takes a pointer and no length, so it is called only for inputs of
        // exactly 80 bytes, the size of a header.
        if (in.size() == 80) {
            EXPECT_EQ(Hex(scrypt_blockhash(in.data())), v.nosalt) << label;
        }
    }
}

// The block hash is RFC 7914 scrypt with the header as password and salt.
TEST(Scrypt, BlockHashAgreesWithOpenSSL)
{
    std::mt19937 rng(31);
    for (int i = 0; i < 8; i++) {
        const Bytevec header = RandomBytes(rng, 80);
        EXPECT_EQ(Hex(scrypt_blockhash(header.data())), OpenSSLScrypt(header, header)) << "header " << Hex(header);
    }
}

TEST(Scrypt, ResultDoesNotDependOnScratchAlignment)
{
    std::mt19937 rng(37);
    const Bytevec header = RandomBytes(rng, 80);
    const std::string want = OpenSSLScrypt(header, header);
    Scratch scratch;
    // The offsets include multiples of 4, 8, 16 and 32 as well as odd ones, so code that relies on
    // an aligned pointer without aligning it itself would be exposed.
    for (size_t offset : {0, 1, 3, 4, 8, 15, 16, 17, 32, 33, 48, 63})
        EXPECT_EQ(Hex(scrypt_nosalt(header.data(), 80, scratch.At(offset))), want) << "offset " << offset;
}

TEST(Scrypt, NoSaltIsTheInputAsItsOwnSalt)
{
    std::mt19937 rng(41);
    Scratch scratch;
    // The input is both HMAC key and salt here, so the sizes sit around the 64-byte block: empty,
    // exactly full, one over, and one past two blocks.
    for (size_t n : {0, 1, 64, 65, 80, 129}) {
        const Bytevec in = RandomBytes(rng, n);
        EXPECT_EQ(scrypt_nosalt(in.data(), in.size(), scratch.At(0)),
                  scrypt(in.data(), in.size(), in.data(), in.size(), scratch.At(0)))
            << n << " bytes";
    }
}

TEST(Scrypt, MultiroundSaltsEachRoundWithThePreviousResult)
{
    for (const auto& v : hash_vectors::MULTIROUNDS) {
        const Bytevec in = Bytes(v.input), salt = Bytes(v.salt);
        EXPECT_EQ(Hex(scrypt_salted_multiround_hash(in.data(), in.size(), salt.data(), salt.size(), v.rounds)),
                  v.result)
            << v.rounds << " rounds";
    }

    const Bytevec pass = Text("correct horse"), salt = Text("8 bytes!");
    // Round counts 0 and 1 both mean a single salted hash. With 2, the password stays the same and
    // the 32 bytes of the first result replace the salt.
    const uint256 first = scrypt_salted_hash(pass.data(), pass.size(), salt.data(), salt.size());
    EXPECT_EQ(scrypt_salted_multiround_hash(pass.data(), pass.size(), salt.data(), salt.size(), 0), first);
    EXPECT_EQ(scrypt_salted_multiround_hash(pass.data(), pass.size(), salt.data(), salt.size(), 1), first);
    EXPECT_EQ(scrypt_salted_multiround_hash(pass.data(), pass.size(), salt.data(), salt.size(), 2),
              scrypt_salted_hash(pass.data(), pass.size(), first.begin(), 32));
}

// Every mixing kernel built for this machine gives the same block, so the
// portable one (the only one on machines without SSE2) is held to the vectors too.
TEST(Scrypt, KernelsAgree)
{
    std::mt19937 rng(43);
    Scratch scratch;
    uint32_t* V = reinterpret_cast<uint32_t*>(scratch.At(0));
    for (int round = 0; round < 4; round++) {
        uint32_t X[32];
        for (auto& w : X)
            w = rng();
        uint32_t generic[32];
        // The kernels work in place, so each gets its own copy of X. Running the second on the
        // first one's output would compare different inputs.
        std::copy(X, X + 32, generic);
        scrypt_detail::CoreGeneric(generic, V);

        // The portable kernel against the vectors: rebuild scrypt around it.
        const Bytevec in = RandomBytes(rng, 80);
        unsigned char B[128];
        // With r = 1 and p = 1 the first PBKDF2 pass yields 128 bytes, which are the 32 words the
        // kernel mixes.
        PBKDF2_SHA256(in.data(), in.size(), in.data(), in.size(), 1, B, 128);
        uint32_t W[32];
        // Words are read low byte first whatever the machine's byte order: 01 02 03 04 becomes
        // 0x04030201. The cast on the top byte keeps a value of 0x80 or more from being shifted
        // into the sign bit of an int.
        for (int k = 0; k < 32; k++)
            W[k] = B[4 * k] | (B[4 * k + 1] << 8) | (B[4 * k + 2] << 16) | ((uint32_t)B[4 * k + 3] << 24);
        scrypt_detail::CoreGeneric(W, V);
        // The exact reverse of the load, so 0x04030201 goes back to 01 02 03 04.
        for (int k = 0; k < 32; k++)
            for (int b = 0; b < 4; b++)
                B[4 * k + b] = (unsigned char)(W[k] >> (8 * b));
        unsigned char out[32];
        // The mixed block takes the place of the salt, while the password is still the original
        // input.
        PBKDF2_SHA256(in.data(), in.size(), B, 128, 1, out, 32);
        EXPECT_EQ(Hex(out, 32), OpenSSLScrypt(in, in)) << "portable kernel, round " << round;

#if defined(__SSE2__)
        uint32_t sse2[32];
        std::copy(X, X + 32, sse2);
        scrypt_detail::CoreSSE2(sse2, V);
        EXPECT_TRUE(std::equal(generic, generic + 32, sse2)) << "SSE2 kernel, round " << round;
#endif
    }
}

// The kernel chosen by timing at the first hash is one of those built, and
// stays the same for the process (threads hashing at once all see it).
TEST(Scrypt, ChosenKernelIsOneOfTheBuiltOnes)
{
    // Which kernel wins the timing may differ between runs, so the test accepts either and checks
    // only that name and function belong together.
    const scrypt_detail::CoreFunction core = scrypt_detail::SelectedCore();
    const std::string name = scrypt_detail::SelectedCoreName();
    if (name == "generic") {
        EXPECT_EQ(core, &scrypt_detail::CoreGeneric);
    } else {
#if defined(__SSE2__)
        EXPECT_EQ(name, "sse2");
        EXPECT_EQ(core, &scrypt_detail::CoreSSE2);
#else
        ADD_FAILURE() << "unknown kernel " << name;
#endif
    }
    // Asking again must give the same pointer, so the choice is not made anew on each call.
    EXPECT_EQ(scrypt_detail::SelectedCore(), core);
}

