/*
 * Computes SHA-1, SHA-256, SHA-512 and RIPEMD-160 piece by piece, and HMAC on top of the two SHA-2
 * digests. Write passes its input to Absorb, which hands whole blocks to the algorithm's
 * Transform; Finalize sends padding and the message length through Write too, then stores the
 * state words as bytes. The running byte count ties this together, giving both the fill of the
 * buffer and the length field. Finalize leaves a padded state behind, so a digest needs Reset
 * before its next message. A separate HMAC-SHA512 runs on OpenSSL contexts and serves BIP32Hash.
 */
#include "hash.h"

#include "allocators.h"

#include <cstring>
#include <type_traits>

namespace {

// Builds the word from single bytes, so neither the machine's byte order nor the pointer's
// alignment matters: 01 02 03 04 gives 0x01020304. The cast precedes the shift because an unsigned
// char would be promoted to a signed int, and a byte of 0x80 or more shifted by 24 would run into
// its sign bit.
inline uint32_t ReadBE32(const unsigned char* p)
{
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | (uint32_t)p[3];
}

inline uint64_t ReadBE64(const unsigned char* p)
{
    // The first four bytes form the high half. It is widened before the shift, as shifting a
    // 32-bit value by 32 is undefined.
    return ((uint64_t)ReadBE32(p) << 32) | ReadBE32(p + 4);
}

// The same bytes 01 02 03 04 give 0x04030201 here. RIPEMD-160 reads its blocks in this order, the
// SHA digests in the other.
inline uint32_t ReadLE32(const unsigned char* p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

inline void WriteBE32(unsigned char* p, uint32_t x)
{
    // Storing into an unsigned char keeps the low eight bits, so no mask is needed: for 0x01020304
    // the second line stores 0x0102 cut down to 02.
    p[0] = x >> 24;
    p[1] = x >> 16;
    p[2] = x >> 8;
    p[3] = x;
}

inline void WriteBE64(unsigned char* p, uint64_t x)
{
    WriteBE32(p, x >> 32);
    WriteBE32(p + 4, (uint32_t)x);
}

// Lowest byte first, for the RIPEMD-160 digest and its length field.
inline void WriteLE32(unsigned char* p, uint32_t x)
{
    p[0] = x;
    p[1] = x >> 8;
    p[2] = x >> 16;
    p[3] = x >> 24;
}

// n must be 1 to 31, since 0 would shift by the full width of 32, which is undefined; the
// rotations in this file are constants within that range. Rotl(0x80000001, 1) gives 3, the top bit
// coming back in at the bottom.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
inline uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
// Overloading on the word type lets the SHA-2 functions below call Rotr for either width; here n
// must be 1 to 63.
inline uint64_t Rotr(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

// Feeds len bytes to a digest of block size B. A partial block is completed in
// the buffer first; whole blocks are then compressed straight from the caller's
// memory and only the tail is copied. The fill of the buffer is bytes mod B.
template <size_t B, typename Compress>
void Absorb(unsigned char (&buf)[B], uint64_t& bytes, const unsigned char* data, size_t len, Compress compress)
{
    // With B of 64, 60 bytes already counted and 10 arriving, fill is 60 and take is 4. The
    // completed block is compressed, the remaining 6 bytes go to the start of buf, and bytes ends
    // at 70.
    size_t fill = bytes % B;
    // Skipped when the new bytes cannot complete the block: with 10 buffered and 20 arriving, the
    // sum of 30 is below 64, the loop below does not run either, and the 20 bytes are copied
    // behind the 10.
    if (fill > 0 && fill + len >= B) {
        size_t take = B - fill;
        memcpy(buf + fill, data, take);
        bytes += take;
        data += take;
        len -= take;
        compress(buf);
        fill = 0;
    }
    // Compressing from the caller's memory cannot overtake buffered bytes: when fill is not 0 at
    // this point, the block could not be completed, so len is below B and the loop does not run.
    while (len >= B) {
        compress(data);
        bytes += B;
        data += B;
        len -= B;
    }
    // Empty input changes nothing, and the test keeps memcpy from being called with a pointer that
    // may be null.
    if (len > 0) {
        memcpy(buf + fill, data, len);
        bytes += len;
    }
}

// The padding's 0x80 and as many zero bytes as any digest here can need.
const unsigned char PADDING[128] = {0x80};

// Pads a digest of block size B so that the length field of n bytes ends a
// block, then writes that field.
template <size_t B, typename Digest>
void WritePaddingAndLength(Digest& digest, uint64_t bytes, const unsigned char* lengthField, size_t n)
{
    // With B of 64 and n of 8, an empty message gets 1 + 55 = 56 bytes, and the length brings it
    // to 64. At 55 bytes the 0x80 alone is enough; at 56 the field no longer fits, so 64 bytes are
    // added and a second block ends at 128. Starting from 2 * B keeps the unsigned subtraction
    // from going below zero. The longest case, 128 bytes when B is 128 and bytes % B is 112, uses
    // the whole PADDING table.
    digest.Write(PADDING, 1 + ((2 * B - n - 1 - bytes % B) % B));
    // This write completes a block, so Absorb compresses it and the state is final. The parameter
    // bytes is a copy taken before the padding; the digest's own counter has moved on.
    digest.Write(lengthField, n);
}

namespace sha1 {

// Picks the bit of c where b is 1 and the bit of d where b is 0: for a set bit, d ^ (c ^ d) leaves
// c. This form needs no complement of b.
inline uint32_t f1(uint32_t b, uint32_t c, uint32_t d) { return d ^ (b & (c ^ d)); }
inline uint32_t f2(uint32_t b, uint32_t c, uint32_t d) { return b ^ c ^ d; }
// The majority of the three bits: 1 when at least two of them are 1.
inline uint32_t f3(uint32_t b, uint32_t c, uint32_t d) { return (b & c) | (d & (b | c)); }

// One constant for each run of 20 steps in Transform.
const uint32_t k1 = 0x5a827999ul;
const uint32_t k2 = 0x6ed9eba1ul;
const uint32_t k3 = 0x8f1bbcdcul;
const uint32_t k4 = 0xca62c1d6ul;

// One step with the working words renamed instead of moved.
inline void Round(uint32_t a, uint32_t& b, uint32_t, uint32_t, uint32_t& e, uint32_t f, uint32_t k, uint32_t w)
{
    // e takes the new value and b is rotated in place; nothing else moves. The caller shifts the
    // argument list by one place instead, so the word updated as e is passed as a in the next
    // call. The unnamed parameters are there to keep the calls regular; f was computed from those
    // words before the call.
    e += Rotl(a, 5) + f + k + w;
    b = Rotl(b, 30);
}

// The five starting words are the same ones that ripemd160::Initialize sets.
void Initialize(uint32_t* s)
{
    s[0] = 0x67452301ul;
    s[1] = 0xefcdab89ul;
    s[2] = 0x98badcfeul;
    s[3] = 0x10325476ul;
    s[4] = 0xc3d2e1f0ul;
}

void Transform(uint32_t* s, const unsigned char* chunk)
{
    // The work is done on copies, because the old state in s has to survive until it is added back
    // at the end.
    uint32_t a = s[0], b = s[1], c = s[2], d = s[3], e = s[4];
    uint32_t w0, w1, w2, w3, w4, w5, w6, w7, w8, w9, w10, w11, w12, w13, w14, w15;

    // The assignment inside the argument stores the message word and passes it on in one go. Steps
    // 0 to 15 use the sixteen big-endian words of the 64-byte block as they are.
    Round(a, b, c, d, e, f1(b, c, d), k1, w0 = ReadBE32(chunk + 0));
    Round(e, a, b, c, d, f1(a, b, c), k1, w1 = ReadBE32(chunk + 4));
    Round(d, e, a, b, c, f1(e, a, b), k1, w2 = ReadBE32(chunk + 8));
    Round(c, d, e, a, b, f1(d, e, a), k1, w3 = ReadBE32(chunk + 12));
    Round(b, c, d, e, a, f1(c, d, e), k1, w4 = ReadBE32(chunk + 16));
    Round(a, b, c, d, e, f1(b, c, d), k1, w5 = ReadBE32(chunk + 20));
    Round(e, a, b, c, d, f1(a, b, c), k1, w6 = ReadBE32(chunk + 24));
    Round(d, e, a, b, c, f1(e, a, b), k1, w7 = ReadBE32(chunk + 28));
    Round(c, d, e, a, b, f1(d, e, a), k1, w8 = ReadBE32(chunk + 32));
    Round(b, c, d, e, a, f1(c, d, e), k1, w9 = ReadBE32(chunk + 36));
    Round(a, b, c, d, e, f1(b, c, d), k1, w10 = ReadBE32(chunk + 40));
    Round(e, a, b, c, d, f1(a, b, c), k1, w11 = ReadBE32(chunk + 44));
    Round(d, e, a, b, c, f1(e, a, b), k1, w12 = ReadBE32(chunk + 48));
    Round(c, d, e, a, b, f1(d, e, a), k1, w13 = ReadBE32(chunk + 52));
    Round(b, c, d, e, a, f1(c, d, e), k1, w14 = ReadBE32(chunk + 56));
    Round(a, b, c, d, e, f1(b, c, d), k1, w15 = ReadBE32(chunk + 60));
    // From step 16 on, the sixteen variables serve as a ring. Word 16 is made from words 13, 8, 2
    // and 0 and overwrites w0, which no later step needs in its old form. The order of the lines
    // matters: step 19 makes w3 from the new w0, which is word 16.
    Round(e, a, b, c, d, f1(a, b, c), k1, w0 = Rotl(w13 ^ w8 ^ w2 ^ w0, 1));
    Round(d, e, a, b, c, f1(e, a, b), k1, w1 = Rotl(w14 ^ w9 ^ w3 ^ w1, 1));
    Round(c, d, e, a, b, f1(d, e, a), k1, w2 = Rotl(w15 ^ w10 ^ w4 ^ w2, 1));
    Round(b, c, d, e, a, f1(c, d, e), k1, w3 = Rotl(w0 ^ w11 ^ w5 ^ w3, 1));
    // Step 20: the mixing function and the constant change, while the message ring and the
    // shifting of the names run on unbroken across the groups.
    Round(a, b, c, d, e, f2(b, c, d), k2, w4 = Rotl(w1 ^ w12 ^ w6 ^ w4, 1));
    Round(e, a, b, c, d, f2(a, b, c), k2, w5 = Rotl(w2 ^ w13 ^ w7 ^ w5, 1));
    Round(d, e, a, b, c, f2(e, a, b), k2, w6 = Rotl(w3 ^ w14 ^ w8 ^ w6, 1));
    Round(c, d, e, a, b, f2(d, e, a), k2, w7 = Rotl(w4 ^ w15 ^ w9 ^ w7, 1));
    Round(b, c, d, e, a, f2(c, d, e), k2, w8 = Rotl(w5 ^ w0 ^ w10 ^ w8, 1));
    Round(a, b, c, d, e, f2(b, c, d), k2, w9 = Rotl(w6 ^ w1 ^ w11 ^ w9, 1));
    Round(e, a, b, c, d, f2(a, b, c), k2, w10 = Rotl(w7 ^ w2 ^ w12 ^ w10, 1));
    Round(d, e, a, b, c, f2(e, a, b), k2, w11 = Rotl(w8 ^ w3 ^ w13 ^ w11, 1));
    Round(c, d, e, a, b, f2(d, e, a), k2, w12 = Rotl(w9 ^ w4 ^ w14 ^ w12, 1));
    Round(b, c, d, e, a, f2(c, d, e), k2, w13 = Rotl(w10 ^ w5 ^ w15 ^ w13, 1));
    Round(a, b, c, d, e, f2(b, c, d), k2, w14 = Rotl(w11 ^ w6 ^ w0 ^ w14, 1));
    Round(e, a, b, c, d, f2(a, b, c), k2, w15 = Rotl(w12 ^ w7 ^ w1 ^ w15, 1));
    Round(d, e, a, b, c, f2(e, a, b), k2, w0 = Rotl(w13 ^ w8 ^ w2 ^ w0, 1));
    Round(c, d, e, a, b, f2(d, e, a), k2, w1 = Rotl(w14 ^ w9 ^ w3 ^ w1, 1));
    Round(b, c, d, e, a, f2(c, d, e), k2, w2 = Rotl(w15 ^ w10 ^ w4 ^ w2, 1));
    Round(a, b, c, d, e, f2(b, c, d), k2, w3 = Rotl(w0 ^ w11 ^ w5 ^ w3, 1));
    Round(e, a, b, c, d, f2(a, b, c), k2, w4 = Rotl(w1 ^ w12 ^ w6 ^ w4, 1));
    Round(d, e, a, b, c, f2(e, a, b), k2, w5 = Rotl(w2 ^ w13 ^ w7 ^ w5, 1));
    Round(c, d, e, a, b, f2(d, e, a), k2, w6 = Rotl(w3 ^ w14 ^ w8 ^ w6, 1));
    Round(b, c, d, e, a, f2(c, d, e), k2, w7 = Rotl(w4 ^ w15 ^ w9 ^ w7, 1));
    // Step 40 changes to the majority function.
    Round(a, b, c, d, e, f3(b, c, d), k3, w8 = Rotl(w5 ^ w0 ^ w10 ^ w8, 1));
    Round(e, a, b, c, d, f3(a, b, c), k3, w9 = Rotl(w6 ^ w1 ^ w11 ^ w9, 1));
    Round(d, e, a, b, c, f3(e, a, b), k3, w10 = Rotl(w7 ^ w2 ^ w12 ^ w10, 1));
    Round(c, d, e, a, b, f3(d, e, a), k3, w11 = Rotl(w8 ^ w3 ^ w13 ^ w11, 1));
    Round(b, c, d, e, a, f3(c, d, e), k3, w12 = Rotl(w9 ^ w4 ^ w14 ^ w12, 1));
    Round(a, b, c, d, e, f3(b, c, d), k3, w13 = Rotl(w10 ^ w5 ^ w15 ^ w13, 1));
    Round(e, a, b, c, d, f3(a, b, c), k3, w14 = Rotl(w11 ^ w6 ^ w0 ^ w14, 1));
    Round(d, e, a, b, c, f3(e, a, b), k3, w15 = Rotl(w12 ^ w7 ^ w1 ^ w15, 1));
    Round(c, d, e, a, b, f3(d, e, a), k3, w0 = Rotl(w13 ^ w8 ^ w2 ^ w0, 1));
    Round(b, c, d, e, a, f3(c, d, e), k3, w1 = Rotl(w14 ^ w9 ^ w3 ^ w1, 1));
    Round(a, b, c, d, e, f3(b, c, d), k3, w2 = Rotl(w15 ^ w10 ^ w4 ^ w2, 1));
    Round(e, a, b, c, d, f3(a, b, c), k3, w3 = Rotl(w0 ^ w11 ^ w5 ^ w3, 1));
    Round(d, e, a, b, c, f3(e, a, b), k3, w4 = Rotl(w1 ^ w12 ^ w6 ^ w4, 1));
    Round(c, d, e, a, b, f3(d, e, a), k3, w5 = Rotl(w2 ^ w13 ^ w7 ^ w5, 1));
    Round(b, c, d, e, a, f3(c, d, e), k3, w6 = Rotl(w3 ^ w14 ^ w8 ^ w6, 1));
    Round(a, b, c, d, e, f3(b, c, d), k3, w7 = Rotl(w4 ^ w15 ^ w9 ^ w7, 1));
    Round(e, a, b, c, d, f3(a, b, c), k3, w8 = Rotl(w5 ^ w0 ^ w10 ^ w8, 1));
    Round(d, e, a, b, c, f3(e, a, b), k3, w9 = Rotl(w6 ^ w1 ^ w11 ^ w9, 1));
    Round(c, d, e, a, b, f3(d, e, a), k3, w10 = Rotl(w7 ^ w2 ^ w12 ^ w10, 1));
    Round(b, c, d, e, a, f3(c, d, e), k3, w11 = Rotl(w8 ^ w3 ^ w13 ^ w11, 1));
    // Step 60 returns to f2 but with its own constant, so steps 20 to 39 and 60 to 79 differ in k
    // alone.
    Round(a, b, c, d, e, f2(b, c, d), k4, w12 = Rotl(w9 ^ w4 ^ w14 ^ w12, 1));
    Round(e, a, b, c, d, f2(a, b, c), k4, w13 = Rotl(w10 ^ w5 ^ w15 ^ w13, 1));
    Round(d, e, a, b, c, f2(e, a, b), k4, w14 = Rotl(w11 ^ w6 ^ w0 ^ w14, 1));
    Round(c, d, e, a, b, f2(d, e, a), k4, w15 = Rotl(w12 ^ w7 ^ w1 ^ w15, 1));
    Round(b, c, d, e, a, f2(c, d, e), k4, w0 = Rotl(w13 ^ w8 ^ w2 ^ w0, 1));
    Round(a, b, c, d, e, f2(b, c, d), k4, w1 = Rotl(w14 ^ w9 ^ w3 ^ w1, 1));
    Round(e, a, b, c, d, f2(a, b, c), k4, w2 = Rotl(w15 ^ w10 ^ w4 ^ w2, 1));
    Round(d, e, a, b, c, f2(e, a, b), k4, w3 = Rotl(w0 ^ w11 ^ w5 ^ w3, 1));
    Round(c, d, e, a, b, f2(d, e, a), k4, w4 = Rotl(w1 ^ w12 ^ w6 ^ w4, 1));
    Round(b, c, d, e, a, f2(c, d, e), k4, w5 = Rotl(w2 ^ w13 ^ w7 ^ w5, 1));
    Round(a, b, c, d, e, f2(b, c, d), k4, w6 = Rotl(w3 ^ w14 ^ w8 ^ w6, 1));
    Round(e, a, b, c, d, f2(a, b, c), k4, w7 = Rotl(w4 ^ w15 ^ w9 ^ w7, 1));
    Round(d, e, a, b, c, f2(e, a, b), k4, w8 = Rotl(w5 ^ w0 ^ w10 ^ w8, 1));
    Round(c, d, e, a, b, f2(d, e, a), k4, w9 = Rotl(w6 ^ w1 ^ w11 ^ w9, 1));
    Round(b, c, d, e, a, f2(c, d, e), k4, w10 = Rotl(w7 ^ w2 ^ w12 ^ w10, 1));
    Round(a, b, c, d, e, f2(b, c, d), k4, w11 = Rotl(w8 ^ w3 ^ w13 ^ w11, 1));
    Round(e, a, b, c, d, f2(a, b, c), k4, w12 = Rotl(w9 ^ w4 ^ w14 ^ w12, 1));
    Round(d, e, a, b, c, f2(e, a, b), k4, w13 = Rotl(w10 ^ w5 ^ w15 ^ w13, 1));
    Round(c, d, e, a, b, f2(d, e, a), k4, w14 = Rotl(w11 ^ w6 ^ w0 ^ w14, 1));
    Round(b, c, d, e, a, f2(c, d, e), k4, w15 = Rotl(w12 ^ w7 ^ w1 ^ w15, 1));

    // Eighty steps are sixteen full turns of the five names, so each variable is back in its own
    // place and can be added to its own state word. The addition wraps modulo 2^32.
    s[0] += a;
    s[1] += b;
    s[2] += c;
    s[3] += d;
    s[4] += e;
}

} // namespace sha1

// SHA-256 and SHA-512 share their round; the word width picks the rotations.
namespace sha2 {

// The capitalised functions mix the working words a and e in Round, and the lower-case ones extend
// the message. In the lower-case pair the last term is a plain shift, which drops bits instead of
// turning them round.
inline uint32_t Sigma0(uint32_t x) { return Rotr(x, 2) ^ Rotr(x, 13) ^ Rotr(x, 22); }
inline uint32_t Sigma1(uint32_t x) { return Rotr(x, 6) ^ Rotr(x, 11) ^ Rotr(x, 25); }
inline uint32_t sigma0(uint32_t x) { return Rotr(x, 7) ^ Rotr(x, 18) ^ (x >> 3); }
inline uint32_t sigma1(uint32_t x) { return Rotr(x, 17) ^ Rotr(x, 19) ^ (x >> 10); }

// The overloads for SHA-512. The argument's type selects them, so a 32-bit word passed by mistake
// would compile and silently use the other rotations.
inline uint64_t Sigma0(uint64_t x) { return Rotr(x, 28) ^ Rotr(x, 34) ^ Rotr(x, 39); }
inline uint64_t Sigma1(uint64_t x) { return Rotr(x, 14) ^ Rotr(x, 18) ^ Rotr(x, 41); }
inline uint64_t sigma0(uint64_t x) { return Rotr(x, 1) ^ Rotr(x, 8) ^ (x >> 7); }
inline uint64_t sigma1(uint64_t x) { return Rotr(x, 19) ^ Rotr(x, 61) ^ (x >> 6); }

// Takes the bit of y where x is 1 and the bit of z where x is 0, in the same form as sha1::f1.
template <typename W>
inline W Ch(W x, W y, W z) { return z ^ (x & (y ^ z)); }
// The majority of the three bits, as in sha1::f3.
template <typename W>
inline W Maj(W x, W y, W z) { return (x & y) | (z & (x | y)); }

// One step with the working words renamed instead of moved. The words fix W;
// the constant and the message word follow it.
template <typename W>
inline void Round(W a, W b, W c, W& d, W e, W f, W g, W& h, typename std::common_type<W>::type k,
                  typename std::common_type<W>::type w)
{
    // t1 has to be taken before h is overwritten. Of the eight words only d and h change: d
    // becomes the next step's e, and h becomes its a, once the caller has shifted the argument
    // list by one place.
    W t1 = h + Sigma1(e) + Ch(e, f, g) + k + w;
    W t2 = Sigma0(a) + Maj(a, b, c);
    d += t1;
    h = t1 + t2;
}

} // namespace sha2

namespace sha256 {

using namespace sha2;

void Initialize(uint32_t* s)
{
    // Each of these words is the upper half of the word at the same index in sha512::Initialize.
    s[0] = 0x6a09e667ul;
    s[1] = 0xbb67ae85ul;
    s[2] = 0x3c6ef372ul;
    s[3] = 0xa54ff53aul;
    s[4] = 0x510e527ful;
    s[5] = 0x9b05688cul;
    s[6] = 0x1f83d9abul;
    s[7] = 0x5be0cd19ul;
}

void Transform(uint32_t* s, const unsigned char* chunk)
{
    // Local copies again: s keeps the state from before the block for the additions at the end.
    uint32_t a = s[0], b = s[1], c = s[2], d = s[3], e = s[4], f = s[5], g = s[6], h = s[7];
    uint32_t w0, w1, w2, w3, w4, w5, w6, w7, w8, w9, w10, w11, w12, w13, w14, w15;

    // The suffix ul makes the constant an unsigned long, which is 64 bits wide on some platforms.
    // Because k takes no part in deducing W, it is simply converted to 32 bits; a deduced
    // parameter would clash there with the uint32_t words.
    Round(a, b, c, d, e, f, g, h, 0x428a2f98ul, w0 = ReadBE32(chunk + 0));
    Round(h, a, b, c, d, e, f, g, 0x71374491ul, w1 = ReadBE32(chunk + 4));
    Round(g, h, a, b, c, d, e, f, 0xb5c0fbcful, w2 = ReadBE32(chunk + 8));
    Round(f, g, h, a, b, c, d, e, 0xe9b5dba5ul, w3 = ReadBE32(chunk + 12));
    Round(e, f, g, h, a, b, c, d, 0x3956c25bul, w4 = ReadBE32(chunk + 16));
    Round(d, e, f, g, h, a, b, c, 0x59f111f1ul, w5 = ReadBE32(chunk + 20));
    Round(c, d, e, f, g, h, a, b, 0x923f82a4ul, w6 = ReadBE32(chunk + 24));
    Round(b, c, d, e, f, g, h, a, 0xab1c5ed5ul, w7 = ReadBE32(chunk + 28));
    Round(a, b, c, d, e, f, g, h, 0xd807aa98ul, w8 = ReadBE32(chunk + 32));
    Round(h, a, b, c, d, e, f, g, 0x12835b01ul, w9 = ReadBE32(chunk + 36));
    Round(g, h, a, b, c, d, e, f, 0x243185beul, w10 = ReadBE32(chunk + 40));
    Round(f, g, h, a, b, c, d, e, 0x550c7dc3ul, w11 = ReadBE32(chunk + 44));
    Round(e, f, g, h, a, b, c, d, 0x72be5d74ul, w12 = ReadBE32(chunk + 48));
    Round(d, e, f, g, h, a, b, c, 0x80deb1feul, w13 = ReadBE32(chunk + 52));
    Round(c, d, e, f, g, h, a, b, 0x9bdc06a7ul, w14 = ReadBE32(chunk + 56));
    Round(b, c, d, e, f, g, h, a, 0xc19bf174ul, w15 = ReadBE32(chunk + 60));
    // Round 16 starts to extend the message in place. Word 16 is word 0 plus sigma0 of word 1,
    // word 9 and sigma1 of word 14; since w0 still holds word 0, += supplies that term. Two lines
    // down, w2 already draws on the new w0, so these lines cannot change places.
    Round(a, b, c, d, e, f, g, h, 0xe49b69c1ul, w0 += sigma1(w14) + w9 + sigma0(w1));
    Round(h, a, b, c, d, e, f, g, 0xefbe4786ul, w1 += sigma1(w15) + w10 + sigma0(w2));
    Round(g, h, a, b, c, d, e, f, 0x0fc19dc6ul, w2 += sigma1(w0) + w11 + sigma0(w3));
    Round(f, g, h, a, b, c, d, e, 0x240ca1ccul, w3 += sigma1(w1) + w12 + sigma0(w4));
    Round(e, f, g, h, a, b, c, d, 0x2de92c6ful, w4 += sigma1(w2) + w13 + sigma0(w5));
    Round(d, e, f, g, h, a, b, c, 0x4a7484aaul, w5 += sigma1(w3) + w14 + sigma0(w6));
    Round(c, d, e, f, g, h, a, b, 0x5cb0a9dcul, w6 += sigma1(w4) + w15 + sigma0(w7));
    Round(b, c, d, e, f, g, h, a, 0x76f988daul, w7 += sigma1(w5) + w0 + sigma0(w8));
    Round(a, b, c, d, e, f, g, h, 0x983e5152ul, w8 += sigma1(w6) + w1 + sigma0(w9));
    Round(h, a, b, c, d, e, f, g, 0xa831c66dul, w9 += sigma1(w7) + w2 + sigma0(w10));
    Round(g, h, a, b, c, d, e, f, 0xb00327c8ul, w10 += sigma1(w8) + w3 + sigma0(w11));
    Round(f, g, h, a, b, c, d, e, 0xbf597fc7ul, w11 += sigma1(w9) + w4 + sigma0(w12));
    Round(e, f, g, h, a, b, c, d, 0xc6e00bf3ul, w12 += sigma1(w10) + w5 + sigma0(w13));
    Round(d, e, f, g, h, a, b, c, 0xd5a79147ul, w13 += sigma1(w11) + w6 + sigma0(w14));
    Round(c, d, e, f, g, h, a, b, 0x06ca6351ul, w14 += sigma1(w12) + w7 + sigma0(w15));
    Round(b, c, d, e, f, g, h, a, 0x14292967ul, w15 += sigma1(w13) + w8 + sigma0(w0));
    // Round 32 repeats the sixteen updates of rounds 16 to 31 on the same ring; only the round
    // constants are new.
    Round(a, b, c, d, e, f, g, h, 0x27b70a85ul, w0 += sigma1(w14) + w9 + sigma0(w1));
    Round(h, a, b, c, d, e, f, g, 0x2e1b2138ul, w1 += sigma1(w15) + w10 + sigma0(w2));
    Round(g, h, a, b, c, d, e, f, 0x4d2c6dfcul, w2 += sigma1(w0) + w11 + sigma0(w3));
    Round(f, g, h, a, b, c, d, e, 0x53380d13ul, w3 += sigma1(w1) + w12 + sigma0(w4));
    Round(e, f, g, h, a, b, c, d, 0x650a7354ul, w4 += sigma1(w2) + w13 + sigma0(w5));
    Round(d, e, f, g, h, a, b, c, 0x766a0abbul, w5 += sigma1(w3) + w14 + sigma0(w6));
    Round(c, d, e, f, g, h, a, b, 0x81c2c92eul, w6 += sigma1(w4) + w15 + sigma0(w7));
    Round(b, c, d, e, f, g, h, a, 0x92722c85ul, w7 += sigma1(w5) + w0 + sigma0(w8));
    Round(a, b, c, d, e, f, g, h, 0xa2bfe8a1ul, w8 += sigma1(w6) + w1 + sigma0(w9));
    Round(h, a, b, c, d, e, f, g, 0xa81a664bul, w9 += sigma1(w7) + w2 + sigma0(w10));
    Round(g, h, a, b, c, d, e, f, 0xc24b8b70ul, w10 += sigma1(w8) + w3 + sigma0(w11));
    Round(f, g, h, a, b, c, d, e, 0xc76c51a3ul, w11 += sigma1(w9) + w4 + sigma0(w12));
    Round(e, f, g, h, a, b, c, d, 0xd192e819ul, w12 += sigma1(w10) + w5 + sigma0(w13));
    Round(d, e, f, g, h, a, b, c, 0xd6990624ul, w13 += sigma1(w11) + w6 + sigma0(w14));
    Round(c, d, e, f, g, h, a, b, 0xf40e3585ul, w14 += sigma1(w12) + w7 + sigma0(w15));
    Round(b, c, d, e, f, g, h, a, 0x106aa070ul, w15 += sigma1(w13) + w8 + sigma0(w0));
    Round(a, b, c, d, e, f, g, h, 0x19a4c116ul, w0 += sigma1(w14) + w9 + sigma0(w1));
    Round(h, a, b, c, d, e, f, g, 0x1e376c08ul, w1 += sigma1(w15) + w10 + sigma0(w2));
    Round(g, h, a, b, c, d, e, f, 0x2748774cul, w2 += sigma1(w0) + w11 + sigma0(w3));
    Round(f, g, h, a, b, c, d, e, 0x34b0bcb5ul, w3 += sigma1(w1) + w12 + sigma0(w4));
    Round(e, f, g, h, a, b, c, d, 0x391c0cb3ul, w4 += sigma1(w2) + w13 + sigma0(w5));
    Round(d, e, f, g, h, a, b, c, 0x4ed8aa4aul, w5 += sigma1(w3) + w14 + sigma0(w6));
    Round(c, d, e, f, g, h, a, b, 0x5b9cca4ful, w6 += sigma1(w4) + w15 + sigma0(w7));
    Round(b, c, d, e, f, g, h, a, 0x682e6ff3ul, w7 += sigma1(w5) + w0 + sigma0(w8));
    Round(a, b, c, d, e, f, g, h, 0x748f82eeul, w8 += sigma1(w6) + w1 + sigma0(w9));
    Round(h, a, b, c, d, e, f, g, 0x78a5636ful, w9 += sigma1(w7) + w2 + sigma0(w10));
    Round(g, h, a, b, c, d, e, f, 0x84c87814ul, w10 += sigma1(w8) + w3 + sigma0(w11));
    Round(f, g, h, a, b, c, d, e, 0x8cc70208ul, w11 += sigma1(w9) + w4 + sigma0(w12));
    Round(e, f, g, h, a, b, c, d, 0x90befffaul, w12 += sigma1(w10) + w5 + sigma0(w13));
    Round(d, e, f, g, h, a, b, c, 0xa4506cebul, w13 += sigma1(w11) + w6 + sigma0(w14));
    Round(c, d, e, f, g, h, a, b, 0xbef9a3f7ul, w14 += sigma1(w12) + w7 + sigma0(w15));
    Round(b, c, d, e, f, g, h, a, 0xc67178f2ul, w15 += sigma1(w13) + w8 + sigma0(w0));

    // Sixty-four rounds turn the eight names eight times, so a to h stand in their starting places
    // and match s[0] to s[7].
    s[0] += a;
    s[1] += b;
    s[2] += c;
    s[3] += d;
    s[4] += e;
    s[5] += f;
    s[6] += g;
    s[7] += h;
}

} // namespace sha256

namespace sha512 {

using namespace sha2;

void Initialize(uint64_t* s)
{
    s[0] = 0x6a09e667f3bcc908ull;
    s[1] = 0xbb67ae8584caa73bull;
    s[2] = 0x3c6ef372fe94f82bull;
    s[3] = 0xa54ff53a5f1d36f1ull;
    s[4] = 0x510e527fade682d1ull;
    s[5] = 0x9b05688c2b3e6c1full;
    s[6] = 0x1f83d9abfb41bd6bull;
    s[7] = 0x5be0cd19137e2179ull;
}

// Has the shape of sha256::Transform with 64-bit words: a block is 128 bytes, and there are 80
// rounds instead of 64. The first 64 round constants begin with the 32 bits used there.
void Transform(uint64_t* s, const unsigned char* chunk)
{
    uint64_t a = s[0], b = s[1], c = s[2], d = s[3], e = s[4], f = s[5], g = s[6], h = s[7];
    uint64_t w0, w1, w2, w3, w4, w5, w6, w7, w8, w9, w10, w11, w12, w13, w14, w15;

    // The offsets advance by 8, as each message word takes eight bytes; the sixteenth ends at byte
    // 128.
    Round(a, b, c, d, e, f, g, h, 0x428a2f98d728ae22ull, w0 = ReadBE64(chunk + 0));
    Round(h, a, b, c, d, e, f, g, 0x7137449123ef65cdull, w1 = ReadBE64(chunk + 8));
    Round(g, h, a, b, c, d, e, f, 0xb5c0fbcfec4d3b2full, w2 = ReadBE64(chunk + 16));
    Round(f, g, h, a, b, c, d, e, 0xe9b5dba58189dbbcull, w3 = ReadBE64(chunk + 24));
    Round(e, f, g, h, a, b, c, d, 0x3956c25bf348b538ull, w4 = ReadBE64(chunk + 32));
    Round(d, e, f, g, h, a, b, c, 0x59f111f1b605d019ull, w5 = ReadBE64(chunk + 40));
    Round(c, d, e, f, g, h, a, b, 0x923f82a4af194f9bull, w6 = ReadBE64(chunk + 48));
    Round(b, c, d, e, f, g, h, a, 0xab1c5ed5da6d8118ull, w7 = ReadBE64(chunk + 56));
    Round(a, b, c, d, e, f, g, h, 0xd807aa98a3030242ull, w8 = ReadBE64(chunk + 64));
    Round(h, a, b, c, d, e, f, g, 0x12835b0145706fbeull, w9 = ReadBE64(chunk + 72));
    Round(g, h, a, b, c, d, e, f, 0x243185be4ee4b28cull, w10 = ReadBE64(chunk + 80));
    Round(f, g, h, a, b, c, d, e, 0x550c7dc3d5ffb4e2ull, w11 = ReadBE64(chunk + 88));
    Round(e, f, g, h, a, b, c, d, 0x72be5d74f27b896full, w12 = ReadBE64(chunk + 96));
    Round(d, e, f, g, h, a, b, c, 0x80deb1fe3b1696b1ull, w13 = ReadBE64(chunk + 104));
    Round(c, d, e, f, g, h, a, b, 0x9bdc06a725c71235ull, w14 = ReadBE64(chunk + 112));
    Round(b, c, d, e, f, g, h, a, 0xc19bf174cf692694ull, w15 = ReadBE64(chunk + 120));
    // The same ring update as in SHA-256, with the 64-bit sigma overloads chosen by the type of
    // the words. It runs four times over the sixteen words here, for rounds 16 to 79.
    Round(a, b, c, d, e, f, g, h, 0xe49b69c19ef14ad2ull, w0 += sigma1(w14) + w9 + sigma0(w1));
    Round(h, a, b, c, d, e, f, g, 0xefbe4786384f25e3ull, w1 += sigma1(w15) + w10 + sigma0(w2));
    Round(g, h, a, b, c, d, e, f, 0x0fc19dc68b8cd5b5ull, w2 += sigma1(w0) + w11 + sigma0(w3));
    Round(f, g, h, a, b, c, d, e, 0x240ca1cc77ac9c65ull, w3 += sigma1(w1) + w12 + sigma0(w4));
    Round(e, f, g, h, a, b, c, d, 0x2de92c6f592b0275ull, w4 += sigma1(w2) + w13 + sigma0(w5));
    Round(d, e, f, g, h, a, b, c, 0x4a7484aa6ea6e483ull, w5 += sigma1(w3) + w14 + sigma0(w6));
    Round(c, d, e, f, g, h, a, b, 0x5cb0a9dcbd41fbd4ull, w6 += sigma1(w4) + w15 + sigma0(w7));
    Round(b, c, d, e, f, g, h, a, 0x76f988da831153b5ull, w7 += sigma1(w5) + w0 + sigma0(w8));
    Round(a, b, c, d, e, f, g, h, 0x983e5152ee66dfabull, w8 += sigma1(w6) + w1 + sigma0(w9));
    Round(h, a, b, c, d, e, f, g, 0xa831c66d2db43210ull, w9 += sigma1(w7) + w2 + sigma0(w10));
    Round(g, h, a, b, c, d, e, f, 0xb00327c898fb213full, w10 += sigma1(w8) + w3 + sigma0(w11));
    Round(f, g, h, a, b, c, d, e, 0xbf597fc7beef0ee4ull, w11 += sigma1(w9) + w4 + sigma0(w12));
    Round(e, f, g, h, a, b, c, d, 0xc6e00bf33da88fc2ull, w12 += sigma1(w10) + w5 + sigma0(w13));
    Round(d, e, f, g, h, a, b, c, 0xd5a79147930aa725ull, w13 += sigma1(w11) + w6 + sigma0(w14));
    Round(c, d, e, f, g, h, a, b, 0x06ca6351e003826full, w14 += sigma1(w12) + w7 + sigma0(w15));
    Round(b, c, d, e, f, g, h, a, 0x142929670a0e6e70ull, w15 += sigma1(w13) + w8 + sigma0(w0));
    Round(a, b, c, d, e, f, g, h, 0x27b70a8546d22ffcull, w0 += sigma1(w14) + w9 + sigma0(w1));
    Round(h, a, b, c, d, e, f, g, 0x2e1b21385c26c926ull, w1 += sigma1(w15) + w10 + sigma0(w2));
    Round(g, h, a, b, c, d, e, f, 0x4d2c6dfc5ac42aedull, w2 += sigma1(w0) + w11 + sigma0(w3));
    Round(f, g, h, a, b, c, d, e, 0x53380d139d95b3dfull, w3 += sigma1(w1) + w12 + sigma0(w4));
    Round(e, f, g, h, a, b, c, d, 0x650a73548baf63deull, w4 += sigma1(w2) + w13 + sigma0(w5));
    Round(d, e, f, g, h, a, b, c, 0x766a0abb3c77b2a8ull, w5 += sigma1(w3) + w14 + sigma0(w6));
    Round(c, d, e, f, g, h, a, b, 0x81c2c92e47edaee6ull, w6 += sigma1(w4) + w15 + sigma0(w7));
    Round(b, c, d, e, f, g, h, a, 0x92722c851482353bull, w7 += sigma1(w5) + w0 + sigma0(w8));
    Round(a, b, c, d, e, f, g, h, 0xa2bfe8a14cf10364ull, w8 += sigma1(w6) + w1 + sigma0(w9));
    Round(h, a, b, c, d, e, f, g, 0xa81a664bbc423001ull, w9 += sigma1(w7) + w2 + sigma0(w10));
    Round(g, h, a, b, c, d, e, f, 0xc24b8b70d0f89791ull, w10 += sigma1(w8) + w3 + sigma0(w11));
    Round(f, g, h, a, b, c, d, e, 0xc76c51a30654be30ull, w11 += sigma1(w9) + w4 + sigma0(w12));
    Round(e, f, g, h, a, b, c, d, 0xd192e819d6ef5218ull, w12 += sigma1(w10) + w5 + sigma0(w13));
    Round(d, e, f, g, h, a, b, c, 0xd69906245565a910ull, w13 += sigma1(w11) + w6 + sigma0(w14));
    Round(c, d, e, f, g, h, a, b, 0xf40e35855771202aull, w14 += sigma1(w12) + w7 + sigma0(w15));
    Round(b, c, d, e, f, g, h, a, 0x106aa07032bbd1b8ull, w15 += sigma1(w13) + w8 + sigma0(w0));
    Round(a, b, c, d, e, f, g, h, 0x19a4c116b8d2d0c8ull, w0 += sigma1(w14) + w9 + sigma0(w1));
    Round(h, a, b, c, d, e, f, g, 0x1e376c085141ab53ull, w1 += sigma1(w15) + w10 + sigma0(w2));
    Round(g, h, a, b, c, d, e, f, 0x2748774cdf8eeb99ull, w2 += sigma1(w0) + w11 + sigma0(w3));
    Round(f, g, h, a, b, c, d, e, 0x34b0bcb5e19b48a8ull, w3 += sigma1(w1) + w12 + sigma0(w4));
    Round(e, f, g, h, a, b, c, d, 0x391c0cb3c5c95a63ull, w4 += sigma1(w2) + w13 + sigma0(w5));
    Round(d, e, f, g, h, a, b, c, 0x4ed8aa4ae3418acbull, w5 += sigma1(w3) + w14 + sigma0(w6));
    Round(c, d, e, f, g, h, a, b, 0x5b9cca4f7763e373ull, w6 += sigma1(w4) + w15 + sigma0(w7));
    Round(b, c, d, e, f, g, h, a, 0x682e6ff3d6b2b8a3ull, w7 += sigma1(w5) + w0 + sigma0(w8));
    Round(a, b, c, d, e, f, g, h, 0x748f82ee5defb2fcull, w8 += sigma1(w6) + w1 + sigma0(w9));
    Round(h, a, b, c, d, e, f, g, 0x78a5636f43172f60ull, w9 += sigma1(w7) + w2 + sigma0(w10));
    Round(g, h, a, b, c, d, e, f, 0x84c87814a1f0ab72ull, w10 += sigma1(w8) + w3 + sigma0(w11));
    Round(f, g, h, a, b, c, d, e, 0x8cc702081a6439ecull, w11 += sigma1(w9) + w4 + sigma0(w12));
    Round(e, f, g, h, a, b, c, d, 0x90befffa23631e28ull, w12 += sigma1(w10) + w5 + sigma0(w13));
    Round(d, e, f, g, h, a, b, c, 0xa4506cebde82bde9ull, w13 += sigma1(w11) + w6 + sigma0(w14));
    Round(c, d, e, f, g, h, a, b, 0xbef9a3f7b2c67915ull, w14 += sigma1(w12) + w7 + sigma0(w15));
    Round(b, c, d, e, f, g, h, a, 0xc67178f2e372532bull, w15 += sigma1(w13) + w8 + sigma0(w0));
    // Rounds 64 to 79, the last turn of the ring, which SHA-256 does not have.
    Round(a, b, c, d, e, f, g, h, 0xca273eceea26619cull, w0 += sigma1(w14) + w9 + sigma0(w1));
    Round(h, a, b, c, d, e, f, g, 0xd186b8c721c0c207ull, w1 += sigma1(w15) + w10 + sigma0(w2));
    Round(g, h, a, b, c, d, e, f, 0xeada7dd6cde0eb1eull, w2 += sigma1(w0) + w11 + sigma0(w3));
    Round(f, g, h, a, b, c, d, e, 0xf57d4f7fee6ed178ull, w3 += sigma1(w1) + w12 + sigma0(w4));
    Round(e, f, g, h, a, b, c, d, 0x06f067aa72176fbaull, w4 += sigma1(w2) + w13 + sigma0(w5));
    Round(d, e, f, g, h, a, b, c, 0x0a637dc5a2c898a6ull, w5 += sigma1(w3) + w14 + sigma0(w6));
    Round(c, d, e, f, g, h, a, b, 0x113f9804bef90daeull, w6 += sigma1(w4) + w15 + sigma0(w7));
    Round(b, c, d, e, f, g, h, a, 0x1b710b35131c471bull, w7 += sigma1(w5) + w0 + sigma0(w8));
    Round(a, b, c, d, e, f, g, h, 0x28db77f523047d84ull, w8 += sigma1(w6) + w1 + sigma0(w9));
    Round(h, a, b, c, d, e, f, g, 0x32caab7b40c72493ull, w9 += sigma1(w7) + w2 + sigma0(w10));
    Round(g, h, a, b, c, d, e, f, 0x3c9ebe0a15c9bebcull, w10 += sigma1(w8) + w3 + sigma0(w11));
    Round(f, g, h, a, b, c, d, e, 0x431d67c49c100d4cull, w11 += sigma1(w9) + w4 + sigma0(w12));
    Round(e, f, g, h, a, b, c, d, 0x4cc5d4becb3e42b6ull, w12 += sigma1(w10) + w5 + sigma0(w13));
    Round(d, e, f, g, h, a, b, c, 0x597f299cfc657e2aull, w13 += sigma1(w11) + w6 + sigma0(w14));
    Round(c, d, e, f, g, h, a, b, 0x5fcb6fab3ad6faecull, w14 += sigma1(w12) + w7 + sigma0(w15));
    Round(b, c, d, e, f, g, h, a, 0x6c44198c4a475817ull, w15 += sigma1(w13) + w8 + sigma0(w0));

    // Eighty rounds are ten turns of the eight names, so the words line up with the state again.
    // The sums wrap modulo 2^64.
    s[0] += a;
    s[1] += b;
    s[2] += c;
    s[3] += d;
    s[4] += e;
    s[5] += f;
    s[6] += g;
    s[7] += h;
}

} // namespace sha512

namespace ripemd160 {

inline uint32_t f1(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
// A choice by x: y where its bit is 1, z where it is 0.
inline uint32_t f2(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
inline uint32_t f3(uint32_t x, uint32_t y, uint32_t z) { return (x | ~y) ^ z; }
// A choice by z: x where its bit is 1, y where it is 0.
inline uint32_t f4(uint32_t x, uint32_t y, uint32_t z) { return (x & z) | (y & ~z); }
inline uint32_t f5(uint32_t x, uint32_t y, uint32_t z) { return x ^ (y | ~z); }

// One step of either line, with the working words renamed instead of moved.
inline void Round(uint32_t& a, uint32_t& c, uint32_t e, uint32_t f, uint32_t x, uint32_t k, int r)
{
    // The whole sum is rotated before e is added. c is then rotated by 10 in place, which is safe
    // for this step because f was worked out from the old c at the call.
    a = Rotl(a + f + x + k, r) + e;
    c = Rotl(c, 10);
}

// Rn1: the left line's n-th group of 16 steps; Rn2: the right line's.
inline void R11(uint32_t& a, uint32_t b, uint32_t& c, uint32_t d, uint32_t e, uint32_t x, int r) { Round(a, c, e, f1(b, c, d), x, 0, r); }
inline void R21(uint32_t& a, uint32_t b, uint32_t& c, uint32_t d, uint32_t e, uint32_t x, int r) { Round(a, c, e, f2(b, c, d), x, 0x5a827999ul, r); }
inline void R31(uint32_t& a, uint32_t b, uint32_t& c, uint32_t d, uint32_t e, uint32_t x, int r) { Round(a, c, e, f3(b, c, d), x, 0x6ed9eba1ul, r); }
inline void R41(uint32_t& a, uint32_t b, uint32_t& c, uint32_t d, uint32_t e, uint32_t x, int r) { Round(a, c, e, f4(b, c, d), x, 0x8f1bbcdcul, r); }
inline void R51(uint32_t& a, uint32_t b, uint32_t& c, uint32_t d, uint32_t e, uint32_t x, int r) { Round(a, c, e, f5(b, c, d), x, 0xa953fd4eul, r); }

// The right line goes through the five functions in the reverse order, f5 down to f1, with
// constants of its own. Its last group uses 0, where the left line uses 0 in its first.
inline void R12(uint32_t& a, uint32_t b, uint32_t& c, uint32_t d, uint32_t e, uint32_t x, int r) { Round(a, c, e, f5(b, c, d), x, 0x50a28be6ul, r); }
inline void R22(uint32_t& a, uint32_t b, uint32_t& c, uint32_t d, uint32_t e, uint32_t x, int r) { Round(a, c, e, f4(b, c, d), x, 0x5c4dd124ul, r); }
inline void R32(uint32_t& a, uint32_t b, uint32_t& c, uint32_t d, uint32_t e, uint32_t x, int r) { Round(a, c, e, f3(b, c, d), x, 0x6d703ef3ul, r); }
inline void R42(uint32_t& a, uint32_t b, uint32_t& c, uint32_t d, uint32_t e, uint32_t x, int r) { Round(a, c, e, f2(b, c, d), x, 0x7a6d76e9ul, r); }
inline void R52(uint32_t& a, uint32_t b, uint32_t& c, uint32_t d, uint32_t e, uint32_t x, int r) { Round(a, c, e, f1(b, c, d), x, 0, r); }

void Initialize(uint32_t* s)
{
    s[0] = 0x67452301ul;
    s[1] = 0xefcdab89ul;
    s[2] = 0x98badcfeul;
    s[3] = 0x10325476ul;
    s[4] = 0xc3d2e1f0ul;
}

// Runs two independent lines of 80 steps over the same block and joins both with the old state at
// the end. Unlike the SHA transforms it makes no new message words: each group of 16 steps reads
// w0 to w15 once, in an order of its own.
void Transform(uint32_t* s, const unsigned char* chunk)
{
    uint32_t a1 = s[0], b1 = s[1], c1 = s[2], d1 = s[3], e1 = s[4];
    // Both lines start from the same state; they part through their functions, constants, word
    // orders and rotations.
    uint32_t a2 = a1, b2 = b1, c2 = c1, d2 = d1, e2 = e1;
    uint32_t w0 = ReadLE32(chunk + 0), w1 = ReadLE32(chunk + 4), w2 = ReadLE32(chunk + 8), w3 = ReadLE32(chunk + 12);
    uint32_t w4 = ReadLE32(chunk + 16), w5 = ReadLE32(chunk + 20), w6 = ReadLE32(chunk + 24), w7 = ReadLE32(chunk + 28);
    uint32_t w8 = ReadLE32(chunk + 32), w9 = ReadLE32(chunk + 36), w10 = ReadLE32(chunk + 40), w11 = ReadLE32(chunk + 44);
    uint32_t w12 = ReadLE32(chunk + 48), w13 = ReadLE32(chunk + 52), w14 = ReadLE32(chunk + 56), w15 = ReadLE32(chunk + 60);

    // Left and right steps alternate, but they share nothing except the message words, which are
    // only read. What has to be kept is the order within each line, where each step uses the words
    // the one before it changed.
    R11(a1, b1, c1, d1, e1, w0, 11);
    R12(a2, b2, c2, d2, e2, w5, 8);
    R11(e1, a1, b1, c1, d1, w1, 14);
    R12(e2, a2, b2, c2, d2, w14, 9);
    R11(d1, e1, a1, b1, c1, w2, 15);
    R12(d2, e2, a2, b2, c2, w7, 9);
    R11(c1, d1, e1, a1, b1, w3, 12);
    R12(c2, d2, e2, a2, b2, w0, 11);
    R11(b1, c1, d1, e1, a1, w4, 5);
    R12(b2, c2, d2, e2, a2, w9, 13);
    R11(a1, b1, c1, d1, e1, w5, 8);
    R12(a2, b2, c2, d2, e2, w2, 15);
    R11(e1, a1, b1, c1, d1, w6, 7);
    R12(e2, a2, b2, c2, d2, w11, 15);
    R11(d1, e1, a1, b1, c1, w7, 9);
    R12(d2, e2, a2, b2, c2, w4, 5);
    R11(c1, d1, e1, a1, b1, w8, 11);
    R12(c2, d2, e2, a2, b2, w13, 7);
    R11(b1, c1, d1, e1, a1, w9, 13);
    R12(b2, c2, d2, e2, a2, w6, 7);
    R11(a1, b1, c1, d1, e1, w10, 14);
    R12(a2, b2, c2, d2, e2, w15, 8);
    R11(e1, a1, b1, c1, d1, w11, 15);
    R12(e2, a2, b2, c2, d2, w8, 11);
    R11(d1, e1, a1, b1, c1, w12, 6);
    R12(d2, e2, a2, b2, c2, w1, 14);
    R11(c1, d1, e1, a1, b1, w13, 7);
    R12(c2, d2, e2, a2, b2, w10, 14);
    R11(b1, c1, d1, e1, a1, w14, 9);
    R12(b2, c2, d2, e2, a2, w3, 12);
    R11(a1, b1, c1, d1, e1, w15, 8);
    R12(a2, b2, c2, d2, e2, w12, 6);
    // Step 16 of each line opens the second group. The names have moved on by one, so e1 and e2
    // come first here: 16 steps are three full turns of five and one more.
    R21(e1, a1, b1, c1, d1, w7, 7);
    R22(e2, a2, b2, c2, d2, w6, 9);
    R21(d1, e1, a1, b1, c1, w4, 6);
    R22(d2, e2, a2, b2, c2, w11, 13);
    R21(c1, d1, e1, a1, b1, w13, 8);
    R22(c2, d2, e2, a2, b2, w3, 15);
    R21(b1, c1, d1, e1, a1, w1, 13);
    R22(b2, c2, d2, e2, a2, w7, 7);
    R21(a1, b1, c1, d1, e1, w10, 11);
    R22(a2, b2, c2, d2, e2, w0, 12);
    R21(e1, a1, b1, c1, d1, w6, 9);
    R22(e2, a2, b2, c2, d2, w13, 8);
    R21(d1, e1, a1, b1, c1, w15, 7);
    R22(d2, e2, a2, b2, c2, w5, 9);
    R21(c1, d1, e1, a1, b1, w3, 15);
    R22(c2, d2, e2, a2, b2, w10, 11);
    R21(b1, c1, d1, e1, a1, w12, 7);
    R22(b2, c2, d2, e2, a2, w14, 7);
    R21(a1, b1, c1, d1, e1, w0, 12);
    R22(a2, b2, c2, d2, e2, w15, 7);
    R21(e1, a1, b1, c1, d1, w9, 15);
    R22(e2, a2, b2, c2, d2, w8, 12);
    R21(d1, e1, a1, b1, c1, w5, 9);
    R22(d2, e2, a2, b2, c2, w12, 7);
    R21(c1, d1, e1, a1, b1, w2, 11);
    R22(c2, d2, e2, a2, b2, w4, 6);
    R21(b1, c1, d1, e1, a1, w14, 7);
    R22(b2, c2, d2, e2, a2, w9, 15);
    R21(a1, b1, c1, d1, e1, w11, 13);
    R22(a2, b2, c2, d2, e2, w1, 13);
    R21(e1, a1, b1, c1, d1, w8, 12);
    R22(e2, a2, b2, c2, d2, w2, 11);
    R31(d1, e1, a1, b1, c1, w3, 11);
    R32(d2, e2, a2, b2, c2, w15, 9);
    R31(c1, d1, e1, a1, b1, w10, 13);
    R32(c2, d2, e2, a2, b2, w5, 7);
    R31(b1, c1, d1, e1, a1, w14, 6);
    R32(b2, c2, d2, e2, a2, w1, 15);
    R31(a1, b1, c1, d1, e1, w4, 7);
    R32(a2, b2, c2, d2, e2, w3, 11);
    R31(e1, a1, b1, c1, d1, w9, 14);
    R32(e2, a2, b2, c2, d2, w7, 8);
    R31(d1, e1, a1, b1, c1, w15, 9);
    R32(d2, e2, a2, b2, c2, w14, 6);
    R31(c1, d1, e1, a1, b1, w8, 13);
    R32(c2, d2, e2, a2, b2, w6, 6);
    R31(b1, c1, d1, e1, a1, w1, 15);
    R32(b2, c2, d2, e2, a2, w9, 14);
    R31(a1, b1, c1, d1, e1, w2, 14);
    R32(a2, b2, c2, d2, e2, w11, 12);
    R31(e1, a1, b1, c1, d1, w7, 8);
    R32(e2, a2, b2, c2, d2, w8, 13);
    R31(d1, e1, a1, b1, c1, w0, 13);
    R32(d2, e2, a2, b2, c2, w12, 5);
    R31(c1, d1, e1, a1, b1, w6, 6);
    R32(c2, d2, e2, a2, b2, w2, 14);
    R31(b1, c1, d1, e1, a1, w13, 5);
    R32(b2, c2, d2, e2, a2, w10, 13);
    R31(a1, b1, c1, d1, e1, w11, 12);
    R32(a2, b2, c2, d2, e2, w0, 13);
    R31(e1, a1, b1, c1, d1, w5, 7);
    R32(e2, a2, b2, c2, d2, w4, 7);
    R31(d1, e1, a1, b1, c1, w12, 5);
    R32(d2, e2, a2, b2, c2, w13, 5);
    R41(c1, d1, e1, a1, b1, w1, 11);
    R42(c2, d2, e2, a2, b2, w8, 15);
    R41(b1, c1, d1, e1, a1, w9, 12);
    R42(b2, c2, d2, e2, a2, w6, 5);
    R41(a1, b1, c1, d1, e1, w11, 14);
    R42(a2, b2, c2, d2, e2, w4, 8);
    R41(e1, a1, b1, c1, d1, w10, 15);
    R42(e2, a2, b2, c2, d2, w1, 11);
    R41(d1, e1, a1, b1, c1, w0, 14);
    R42(d2, e2, a2, b2, c2, w3, 14);
    R41(c1, d1, e1, a1, b1, w8, 15);
    R42(c2, d2, e2, a2, b2, w11, 14);
    R41(b1, c1, d1, e1, a1, w12, 9);
    R42(b2, c2, d2, e2, a2, w15, 6);
    R41(a1, b1, c1, d1, e1, w4, 8);
    R42(a2, b2, c2, d2, e2, w0, 14);
    R41(e1, a1, b1, c1, d1, w13, 9);
    R42(e2, a2, b2, c2, d2, w5, 6);
    R41(d1, e1, a1, b1, c1, w3, 14);
    R42(d2, e2, a2, b2, c2, w12, 9);
    R41(c1, d1, e1, a1, b1, w7, 5);
    R42(c2, d2, e2, a2, b2, w2, 12);
    R41(b1, c1, d1, e1, a1, w15, 6);
    R42(b2, c2, d2, e2, a2, w13, 9);
    R41(a1, b1, c1, d1, e1, w14, 8);
    R42(a2, b2, c2, d2, e2, w9, 12);
    R41(e1, a1, b1, c1, d1, w5, 6);
    R42(e2, a2, b2, c2, d2, w7, 5);
    R41(d1, e1, a1, b1, c1, w6, 5);
    R42(d2, e2, a2, b2, c2, w10, 15);
    R41(c1, d1, e1, a1, b1, w2, 12);
    R42(c2, d2, e2, a2, b2, w14, 8);
    R51(b1, c1, d1, e1, a1, w4, 9);
    R52(b2, c2, d2, e2, a2, w12, 8);
    R51(a1, b1, c1, d1, e1, w0, 15);
    R52(a2, b2, c2, d2, e2, w15, 5);
    R51(e1, a1, b1, c1, d1, w5, 5);
    R52(e2, a2, b2, c2, d2, w10, 12);
    R51(d1, e1, a1, b1, c1, w9, 11);
    R52(d2, e2, a2, b2, c2, w4, 9);
    R51(c1, d1, e1, a1, b1, w7, 6);
    R52(c2, d2, e2, a2, b2, w1, 12);
    R51(b1, c1, d1, e1, a1, w12, 8);
    R52(b2, c2, d2, e2, a2, w5, 5);
    R51(a1, b1, c1, d1, e1, w2, 13);
    R52(a2, b2, c2, d2, e2, w8, 14);
    R51(e1, a1, b1, c1, d1, w10, 12);
    R52(e2, a2, b2, c2, d2, w7, 6);
    R51(d1, e1, a1, b1, c1, w14, 5);
    R52(d2, e2, a2, b2, c2, w6, 8);
    R51(c1, d1, e1, a1, b1, w1, 12);
    R52(c2, d2, e2, a2, b2, w2, 13);
    R51(b1, c1, d1, e1, a1, w3, 13);
    R52(b2, c2, d2, e2, a2, w13, 6);
    R51(a1, b1, c1, d1, e1, w8, 14);
    R52(a2, b2, c2, d2, e2, w14, 5);
    R51(e1, a1, b1, c1, d1, w11, 11);
    R52(e2, a2, b2, c2, d2, w0, 15);
    R51(d1, e1, a1, b1, c1, w6, 8);
    R52(d2, e2, a2, b2, c2, w3, 13);
    R51(c1, d1, e1, a1, b1, w15, 5);
    R52(c2, d2, e2, a2, b2, w9, 11);
    R51(b1, c1, d1, e1, a1, w13, 6);
    R52(b2, c2, d2, e2, a2, w11, 11);

    // The first state word is saved because the next line overwrites it, while the last sum still
    // needs its old value. The other sums each read the state word after the one they write, which
    // is still unchanged at that point.
    uint32_t t = s[0];
    // Each new word adds an old state word, one word of the left line and one of the right, and
    // the three come from different positions: s[1], c1 and d2 make the new s[0]. After 80 steps
    // the names are back in place, so these positions are exact.
    s[0] = s[1] + c1 + d2;
    s[1] = s[2] + d1 + e2;
    s[2] = s[3] + e1 + a2;
    s[3] = s[4] + a1 + b2;
    s[4] = t + b1 + c2;
}

} // namespace ripemd160

} // namespace

// ----- CSHA1 -----

CSHA1::CSHA1() : bytes(0)
{
    // buf is left unset. With bytes at 0 the fill is 0, so Absorb writes to the buffer before
    // anything reads it.
    sha1::Initialize(s);
}

CSHA1& CSHA1::Write(const unsigned char* data, size_t len)
{
    // The lambda ties Absorb to this object's state. Absorb learns the block size from the type of
    // buf, so the declared length of that array has to be the algorithm's block size.
    Absorb(buf, bytes, data, len, [this](const unsigned char* chunk) { sha1::Transform(s, chunk); });
    return *this;
}

void CSHA1::Finalize(unsigned char hash[OUTPUT_SIZE])
{
    unsigned char sizedesc[8];
    // The length in bits is fixed before padding, because the padding goes through Write and
    // advances bytes. A message of 3 bytes gives 24, stored as seven zero bytes and 0x18.
    WriteBE64(sizedesc, bytes << 3);
    WritePaddingAndLength<64>(*this, bytes, sizedesc, 8);
    // Five words of four bytes fill the 20 bytes of the digest, high byte first.
    for (int i = 0; i < 5; i++)
        WriteBE32(hash + 4 * i, s[i]);
}

CSHA1& CSHA1::Reset()
{
    // Clearing the count is enough to discard buffered input: the fill becomes 0, and old bytes in
    // buf are overwritten before they could be read.
    bytes = 0;
    sha1::Initialize(s);
    return *this;
}

// ----- CSHA256 -----

CSHA256::CSHA256() : bytes(0)
{
    sha256::Initialize(s);
}

CSHA256& CSHA256::Write(const unsigned char* data, size_t len)
{
    // Input may be split across calls at any point, and the digest stays the same, since Absorb
    // carries a partial block over in buf.
    Absorb(buf, bytes, data, len, [this](const unsigned char* chunk) { sha256::Transform(s, chunk); });
    return *this;
}

void CSHA256::Finalize(unsigned char hash[OUTPUT_SIZE])
{
    unsigned char sizedesc[8];
    // Has to precede the padding, which changes bytes. A message of 64 bytes gives 512 bits, so
    // the field ends in 02 00; the padding then fills a second block.
    WriteBE64(sizedesc, bytes << 3);
    WritePaddingAndLength<64>(*this, bytes, sizedesc, 8);
    // Eight words of four bytes, 32 in all.
    for (int i = 0; i < 8; i++)
        WriteBE32(hash + 4 * i, s[i]);
}

CSHA256& CSHA256::Reset()
{
    // Count and state have to be reset together: a fresh state with an old count would give a
    // wrong fill and a wrong length field.
    bytes = 0;
    sha256::Initialize(s);
    return *this;
}

// ----- CSHA512 -----

CSHA512::CSHA512() : bytes(0)
{
    sha512::Initialize(s);
}

CSHA512& CSHA512::Write(const unsigned char* data, size_t len)
{
    // The buffer is 128 bytes here, so Absorb compresses once per 128 bytes of input.
    Absorb(buf, bytes, data, len, [this](const unsigned char* chunk) { sha512::Transform(s, chunk); });
    return *this;
}

void CSHA512::Finalize(unsigned char hash[OUTPUT_SIZE])
{
    // The length field is 128 bits; its upper half is zero for any input we count.
    unsigned char sizedesc[16] = {0};
    // The bit count goes into the last eight bytes, the low half of the big-endian field.
    WriteBE64(sizedesc + 8, bytes << 3);
    // With a block of 128 and a field of 16, up to 111 bytes in the last block leave room for the
    // 0x80 and the length; from 112 on another block follows.
    WritePaddingAndLength<128>(*this, bytes, sizedesc, 16);
    for (int i = 0; i < 8; i++)
        WriteBE64(hash + 8 * i, s[i]);
}

CSHA512& CSHA512::Reset()
{
    bytes = 0;
    sha512::Initialize(s);
    return *this;
}

// ----- CRIPEMD160 -----

CRIPEMD160::CRIPEMD160() : bytes(0)
{
    ripemd160::Initialize(s);
}

CRIPEMD160& CRIPEMD160::Write(const unsigned char* data, size_t len)
{
    Absorb(buf, bytes, data, len, [this](const unsigned char* chunk) { ripemd160::Transform(s, chunk); });
    return *this;
}

void CRIPEMD160::Finalize(unsigned char hash[OUTPUT_SIZE])
{
    unsigned char sizedesc[8];
    // The bit count is written low word first, unlike in the SHA digests. bytes >> 29 is the upper
    // half of bytes * 8: for 2^29 bytes the bit count is 2^32, so the low word is 0 and the high
    // word is 1.
    WriteLE32(sizedesc, (uint32_t)(bytes << 3));
    WriteLE32(sizedesc + 4, (uint32_t)(bytes >> 29));
    WritePaddingAndLength<64>(*this, bytes, sizedesc, 8);
    // The state words too are stored low byte first, 20 bytes in all.
    for (int i = 0; i < 5; i++)
        WriteLE32(hash + 4 * i, s[i]);
}

CRIPEMD160& CRIPEMD160::Reset()
{
    bytes = 0;
    ripemd160::Initialize(s);
    return *this;
}

// ----- HMAC -----

namespace {

// Builds the outer and inner keyed states of RFC 2104 for a digest of block
// size B: the outer hash takes the key block XOR 0x5c, the inner XOR 0x36.
template <typename Digest, size_t B>
void KeyHmac(Digest& outer, Digest& inner, const unsigned char* key, size_t keylen)
{
    // Starts at zero because a key shorter than the block, or the digest of a longer one, fills
    // just the front; the rest has to be zero bytes.
    unsigned char rkey[B] = {0};
    // A key of exactly B bytes is used as it stands; one byte more and it is replaced by its
    // digest, 32 bytes for SHA-256 or 64 for SHA-512.
    if (keylen <= B) {
        // With an empty key, memcpy is not called, so key may be null then.
        if (keylen > 0)
            memcpy(rkey, key, keylen);
    } else {
        Digest().Write(key, keylen).Finalize(rkey);
    }
    for (size_t n = 0; n < B; n++)
        rkey[n] ^= 0x5c;
    // Writing exactly one block makes the digest compress it at once, so the keyed state is ready
    // and its buffer holds nothing pending. Both digests have to be freshly constructed here.
    outer.Write(rkey, B);
    for (size_t n = 0; n < B; n++)
        rkey[n] ^= 0x5c ^ 0x36;
    inner.Write(rkey, B);
    // rkey still holds the key block XOR 0x36, from which the key could be read back, so it is
    // wiped before the function returns.
    memory_cleanse(rkey, B);
}

} // namespace

CHMAC_SHA256::CHMAC_SHA256(const unsigned char* key, size_t keylen)
{
    // The block size has to be named, because no argument carries it; it must match the digest, 64
    // for SHA-256 and 128 for SHA-512.
    KeyHmac<CSHA256, 64>(outer, inner, key, keylen);
}

void CHMAC_SHA256::Finalize(unsigned char hash[OUTPUT_SIZE])
{
    unsigned char temp[32];
    // The inner digest covers the key block and the message; the outer one then covers its own key
    // block and these 32 bytes. Both are finalized by this, and the keyed states are gone, so
    // another message needs a new object.
    inner.Finalize(temp);
    outer.Write(temp, 32).Finalize(hash);
}

CHMAC_SHA512::CHMAC_SHA512(const unsigned char* key, size_t keylen)
{
    KeyHmac<CSHA512, 128>(outer, inner, key, keylen);
}

void CHMAC_SHA512::Finalize(unsigned char hash[OUTPUT_SIZE])
{
    unsigned char temp[64];
    // As for SHA-256, with an inner digest of 64 bytes.
    inner.Finalize(temp);
    outer.Write(temp, 64).Finalize(hash);
}

// ----- HMAC-SHA512 over OpenSSL -----

int HMAC_SHA512_Init(HMAC_SHA512_CTX* pctx, const void* pkey, size_t len)
{
    // The same key block as in KeyHmac, built with OpenSSL's SHA-512 calls: zero-filled to 128
    // bytes, with longer keys hashed first.
    unsigned char key[128] = {0};
    if (len <= 128) {
        if (len > 0)
            memcpy(key, pkey, len);
    } else {
        SHA512_CTX ctxKey;
        SHA512_Init(&ctxKey);
        SHA512_Update(&ctxKey, pkey, len);
        // Writes 64 bytes, so the second half of key stays zero.
        SHA512_Final(key, &ctxKey);
    }

    SHA512_Init(&pctx->ctxOuter);
    for (int n = 0; n < 128; n++)
        key[n] ^= 0x5c;
    SHA512_Update(&pctx->ctxOuter, key, 128);

    SHA512_Init(&pctx->ctxInner);
    for (int n = 0; n < 128; n++)
        key[n] ^= 0x5c ^ 0x36;
    int ret = SHA512_Update(&pctx->ctxInner, key, 128);
    // Clears the padded key from the stack; ret has been taken already and is not affected.
    memory_cleanse(key, sizeof(key));
    return ret;
}

int HMAC_SHA512_Update(HMAC_SHA512_CTX* pctx, const void* pdata, size_t len)
{
    // The message enters the inner context alone. The outer one waits, holding its key block, for
    // HMAC_SHA512_Final.
    return SHA512_Update(&pctx->ctxInner, pdata, len);
}

int HMAC_SHA512_Final(unsigned char* pmd, HMAC_SHA512_CTX* pctx)
{
    unsigned char buf[64];
    // The inner hash has to be finished first, as its 64 bytes are the message of the outer hash,
    // which writes the result to pmd.
    SHA512_Final(buf, &pctx->ctxInner);
    SHA512_Update(&pctx->ctxOuter, buf, 64);
    int ret = SHA512_Final(pmd, &pctx->ctxOuter);
    memory_cleanse(buf, sizeof(buf));
    // Wipes both contexts, so the same object has to go through HMAC_SHA512_Init before it can be
    // used again.
    memory_cleanse(pctx, sizeof(*pctx));
    return ret;
}

void BIP32Hash(const unsigned char chainCode[32], unsigned int nChild, unsigned char header,
               const unsigned char data[32], unsigned char output[64])
{
    unsigned char num[4];
    // The child number enters the hash with its high byte first, whatever the machine's byte
    // order: nChild of 1 becomes 00 00 00 01.
    WriteBE32(num, nChild);
    HMAC_SHA512_CTX ctx;
    // The chain code is the HMAC key. At 32 bytes it is shorter than the block, so it is padded
    // with 96 zero bytes and not hashed.
    HMAC_SHA512_Init(&ctx, chainCode, 32);
    // The message is 37 bytes: the header byte, the 32 bytes of data, then the child number.
    // Changing this order would change the derived output.
    HMAC_SHA512_Update(&ctx, &header, 1);
    HMAC_SHA512_Update(&ctx, data, 32);
    HMAC_SHA512_Update(&ctx, num, 4);
    // Fills all 64 bytes of output and wipes ctx along the way.
    HMAC_SHA512_Final(output, &ctx);
}

// The qualified name defines an array that has to be declared in its namespace beforehand.
const unsigned char hash_detail::EMPTY_INPUT[1] = {0};
