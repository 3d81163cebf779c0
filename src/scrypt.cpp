/*
 * Computes scrypt with N = 1024, r = 1, p = 1 over HMAC-SHA256 and returns 32-byte results. A hash
 * keys an HMAC context with the password, expands the salt to 128 bytes with PBKDF2, mixes them
 * through a 128 KiB scratch table, and runs PBKDF2 again with the mixed bytes as salt. The mixing
 * core exists in a portable and an SSE2 form with equal results; the first hash times them and the
 * choice is kept for the life of the process. The public wrappers differ in where salt and scratch
 * memory come from and in how many rounds they chain.
 */
#include "scrypt.h"

#include "allocators.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Assembling the word from bytes makes the result independent of host byte order and of the
// alignment of p. The casts come before the shifts because a byte of 0x80 or more, promoted to
// int, would not fit after a shift by 24.
inline uint32_t ReadLE32(const uint8_t* p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

inline void WriteLE32(uint8_t* p, uint32_t x)
{
    p[0] = x;
    p[1] = x >> 8;
    p[2] = x >> 16;
    p[3] = x >> 24;
}

inline void WriteBE32(uint8_t* p, uint32_t x)
{
    p[0] = x >> 24;
    p[1] = x >> 16;
    p[2] = x >> 8;
    p[3] = x;
}

} // namespace

// Leaves ictx and octx each having absorbed one full 64-byte pad block. That is the whole effect
// of the key, so a plain copy of the struct is a ready keyed context, which the PBKDF2 code relies
// on.
void HMAC_SHA256_Init(HMAC_SHA256Context* ctx, const void* key, size_t keylen)
{
    unsigned char pad[64];
    unsigned char khash[32];
    const unsigned char* K = static_cast<const unsigned char*>(key);

    // A key of exactly 64 bytes is used as it is; a longer one is replaced by its 32-byte digest.
    // ictx serves as the temporary hasher here, so it has to be initialised again below.
    if (keylen > 64) {
        SHA256_Init(&ctx->ictx);
        SHA256_Update(&ctx->ictx, K, keylen);
        SHA256_Final(khash, &ctx->ictx);
        K = khash;
        keylen = 32;
    }

    SHA256_Init(&ctx->ictx);
    memset(pad, 0x36, 64);
    // Pad bytes beyond keylen keep the plain 0x36, which equals XOR with a zero-padded key. An
    // empty key is therefore never dereferenced.
    for (size_t i = 0; i < keylen; i++)
        pad[i] ^= K[i];
    SHA256_Update(&ctx->ictx, pad, 64);

    SHA256_Init(&ctx->octx);
    memset(pad, 0x5c, 64);
    for (size_t i = 0; i < keylen; i++)
        pad[i] ^= K[i];
    SHA256_Update(&ctx->octx, pad, 64);

    // K may point into khash, so the wipe has to wait until both pads are built.
    memory_cleanse(khash, sizeof(khash));
    memory_cleanse(pad, sizeof(pad));
}

void HMAC_SHA256_Update(HMAC_SHA256Context* ctx, const void* data, size_t len)
{
    SHA256_Update(&ctx->ictx, data, len);
}

// Feeds the inner digest to the outer hash, then wipes the context. After this call ctx must be
// initialised or assigned again before it is used.
void HMAC_SHA256_Final(unsigned char out[32], HMAC_SHA256Context* ctx)
{
    unsigned char ihash[32];
    SHA256_Final(ihash, &ctx->ictx);
    SHA256_Update(&ctx->octx, ihash, 32);
    SHA256_Final(out, &ctx->octx);
    memory_cleanse(ihash, sizeof(ihash));
    memory_cleanse(ctx, sizeof(*ctx));
}

namespace {

// PBKDF2 from a context already keyed with the password. Each iteration forks
// that context instead of keying a new one: the same bytes, without hashing the
// password again.
void PBKDF2_SHA256_Keyed(const HMAC_SHA256Context& keyed, const uint8_t* salt, size_t saltlen, uint64_t c,
                         uint8_t* buf, size_t dkLen)
{
    // The salt is absorbed once; every output block then starts from a copy of this state and adds
    // just its own block number.
    HMAC_SHA256Context salted = keyed;
    HMAC_SHA256_Update(&salted, salt, saltlen);

    HMAC_SHA256Context ctx;
    uint8_t U[32];
    uint8_t T[32];
    // Runs once per started 32-byte block: dkLen 128 gives four blocks, dkLen 0 writes nothing.
    for (size_t i = 0; i * 32 < dkLen; i++) {
        uint8_t ivec[4];
        // PBKDF2 numbers its blocks from 1 and hashes the number big-endian, so the first block
        // appends 00 00 00 01.
        WriteBE32(ivec, (uint32_t)(i + 1));
        ctx = salted;
        HMAC_SHA256_Update(&ctx, ivec, 4);
        HMAC_SHA256_Final(U, &ctx);
        memcpy(T, U, 32);

        // Iteration 1 is already in T, hence the start at 2. A count of 0 gives the same output as
        // 1, and scrypt, which passes 1, skips this loop.
        for (uint64_t j = 2; j <= c; j++) {
            ctx = keyed;
            HMAC_SHA256_Update(&ctx, U, 32);
            HMAC_SHA256_Final(U, &ctx);
            for (int k = 0; k < 32; k++)
                T[k] ^= U[k];
        }

        // The last block may be cut short: with dkLen 40 the second copy writes 8 bytes, so buf is
        // never overrun.
        memcpy(buf + i * 32, T, std::min<size_t>(32, dkLen - i * 32));
    }

    // ctx is missing from this list because HMAC_SHA256_Final has already cleared it.
    memory_cleanse(&salted, sizeof(salted));
    memory_cleanse(U, sizeof(U));
    memory_cleanse(T, sizeof(T));
}

// ----- The memory-hard core, portable form -----

inline uint32_t Rotl(uint32_t a, int b) { return (a << b) | (a >> (32 - b)); }

// B = Salsa20/8(B XOR Bx).
inline void XorSalsa8(uint32_t B[16], const uint32_t Bx[16])
{
    // The XOR is stored back into B as well as into the working words, because the final additions
    // need the mixed input, not the old B.
    uint32_t x00 = (B[0] ^= Bx[0]), x01 = (B[1] ^= Bx[1]), x02 = (B[2] ^= Bx[2]), x03 = (B[3] ^= Bx[3]);
    uint32_t x04 = (B[4] ^= Bx[4]), x05 = (B[5] ^= Bx[5]), x06 = (B[6] ^= Bx[6]), x07 = (B[7] ^= Bx[7]);
    uint32_t x08 = (B[8] ^= Bx[8]), x09 = (B[9] ^= Bx[9]), x10 = (B[10] ^= Bx[10]), x11 = (B[11] ^= Bx[11]);
    uint32_t x12 = (B[12] ^= Bx[12]), x13 = (B[13] ^= Bx[13]), x14 = (B[14] ^= Bx[14]), x15 = (B[15] ^= Bx[15]);
    // i counts rounds and each pass does two, so four passes make the eight rounds.
    for (int i = 0; i < 8; i += 2) {
        // Columns.
        x04 ^= Rotl(x00 + x12, 7);  x09 ^= Rotl(x05 + x01, 7);  x14 ^= Rotl(x10 + x06, 7);  x03 ^= Rotl(x15 + x11, 7);
        x08 ^= Rotl(x04 + x00, 9);  x13 ^= Rotl(x09 + x05, 9);  x02 ^= Rotl(x14 + x10, 9);  x07 ^= Rotl(x03 + x15, 9);
        x12 ^= Rotl(x08 + x04, 13); x01 ^= Rotl(x13 + x09, 13); x06 ^= Rotl(x02 + x14, 13); x11 ^= Rotl(x07 + x03, 13);
        x00 ^= Rotl(x12 + x08, 18); x05 ^= Rotl(x01 + x13, 18); x10 ^= Rotl(x06 + x02, 18); x15 ^= Rotl(x11 + x07, 18);
        // Rows.
        x01 ^= Rotl(x00 + x03, 7);  x06 ^= Rotl(x05 + x04, 7);  x11 ^= Rotl(x10 + x09, 7);  x12 ^= Rotl(x15 + x14, 7);
        x02 ^= Rotl(x01 + x00, 9);  x07 ^= Rotl(x06 + x05, 9);  x08 ^= Rotl(x11 + x10, 9);  x13 ^= Rotl(x12 + x15, 9);
        x03 ^= Rotl(x02 + x01, 13); x04 ^= Rotl(x07 + x06, 13); x09 ^= Rotl(x08 + x11, 13); x14 ^= Rotl(x13 + x12, 13);
        x00 ^= Rotl(x03 + x02, 18); x05 ^= Rotl(x04 + x07, 18); x10 ^= Rotl(x09 + x08, 18); x15 ^= Rotl(x14 + x13, 18);
    }
    B[0] += x00; B[1] += x01; B[2] += x02; B[3] += x03;
    B[4] += x04; B[5] += x05; B[6] += x06; B[7] += x07;
    B[8] += x08; B[9] += x09; B[10] += x10; B[11] += x11;
    B[12] += x12; B[13] += x13; B[14] += x14; B[15] += x15;
}

} // namespace

// Transforms X in place. V must hold 1024 entries of 32 words, 131072 bytes; its old contents
// don't matter, since the first loop overwrites every entry before the second reads one.
void scrypt_detail::CoreGeneric(uint32_t X[32], uint32_t* V)
{
    for (int i = 0; i < 1024; i++) {
        memcpy(&V[i * 32], X, 128);
        // The halves are mixed in turn, and the second call uses the first half as just updated.
        // Swapping or parallelising the two calls would change the hash.
        XorSalsa8(&X[0], &X[16]);
        XorSalsa8(&X[16], &X[0]);
    }
    for (int i = 0; i < 1024; i++) {
        // The low ten bits of word 16 pick the entry: X[16] = 1027 gives entry 3, at word offset
        // 96. The index depends on the state left by the previous step, so these lookups must run
        // in sequence.
        const uint32_t* Vj = &V[(X[16] & 1023) * 32];
        for (int k = 0; k < 32; k++)
            X[k] ^= Vj[k];
        XorSalsa8(&X[0], &X[16]);
        XorSalsa8(&X[16], &X[0]);
    }
}

#if defined(__SSE2__)

// ----- The memory-hard core, SSE2 form -----
//
// Each 64-byte half is held as four vectors along the diagonals of the Salsa20
// matrix: (x0 x5 x10 x15), (x4 x9 x14 x3), (x8 x13 x2 x7), (x12 x1 x6 x11). A
// column round is then four lane-wise quarter-round steps, and a row round the
// same after rotating three of the vectors. XOR and addition act lane by lane,
// so the whole mix, scratch included, runs in this order; word 16 of X, which
// picks the scratch entry, is lane 0 of the second half's first vector.

namespace {

// SSE2 has no lane rotate, so two shifts are combined. N must lie in 1..31.
template <int N>
inline __m128i Rotl(__m128i x)
{
    return _mm_or_si128(_mm_slli_epi32(x, N), _mm_srli_epi32(x, 32 - N));
}

struct Half {
    __m128i a, b, c, d;
};

inline Half Xor(const Half& x, const Half& y)
{
    return {_mm_xor_si128(x.a, y.a), _mm_xor_si128(x.b, y.b), _mm_xor_si128(x.c, y.c), _mm_xor_si128(x.d, y.d)};
}

// B = Salsa20/8(B XOR Bx).
inline void XorSalsa8(Half& B, const Half& Bx)
{
    B = Xor(B, Bx);
    __m128i a = B.a, b = B.b, c = B.c, d = B.d;
    for (int i = 0; i < 8; i += 2) {
        // Lane 0 computes x4 ^= Rotl(x0 + x12, 7), the first column step of the portable form; the
        // other lanes do the remaining three columns.
        b = _mm_xor_si128(b, Rotl<7>(_mm_add_epi32(a, d)));
        c = _mm_xor_si128(c, Rotl<9>(_mm_add_epi32(b, a)));
        d = _mm_xor_si128(d, Rotl<13>(_mm_add_epi32(c, b)));
        a = _mm_xor_si128(a, Rotl<18>(_mm_add_epi32(d, c)));
        // Rotate b, c and d by three, two and one lanes: lane i of a, d, c, b
        // then holds one row's words in quarter-round order.
        b = _mm_shuffle_epi32(b, 0x93);
        c = _mm_shuffle_epi32(c, 0x4e);
        d = _mm_shuffle_epi32(d, 0x39);
        // b and d swap roles for the rows: after the shuffles lane 0 of b is x3 and of d is x1,
        // giving x1 ^= Rotl(x0 + x3, 7).
        d = _mm_xor_si128(d, Rotl<7>(_mm_add_epi32(a, b)));
        c = _mm_xor_si128(c, Rotl<9>(_mm_add_epi32(d, a)));
        b = _mm_xor_si128(b, Rotl<13>(_mm_add_epi32(c, d)));
        a = _mm_xor_si128(a, Rotl<18>(_mm_add_epi32(b, c)));
        // Undoes the earlier shuffles, so the next column round and the additions into B meet the
        // diagonal order again. 0x39 and 0x93 reverse each other; 0x4e, a turn by two lanes,
        // reverses itself.
        b = _mm_shuffle_epi32(b, 0x39);
        c = _mm_shuffle_epi32(c, 0x4e);
        d = _mm_shuffle_epi32(d, 0x93);
    }
    B.a = _mm_add_epi32(B.a, a);
    B.b = _mm_add_epi32(B.b, b);
    B.c = _mm_add_epi32(B.c, c);
    B.d = _mm_add_epi32(B.d, d);
}

// Word positions of the diagonal layout: lane l of vector v holds word DIAG[4v + l].
const int DIAG[16] = {0, 5, 10, 15, 4, 9, 14, 3, 8, 13, 2, 7, 12, 1, 6, 11};

inline Half LoadDiagonal(const uint32_t* x)
{
    // _mm_set_epi32 takes the highest lane first, so the indices run backwards. Vector 1 ends up
    // as x4, x9, x14, x3 from lane 0 upwards.
    auto vector = [x](int v) {
        return _mm_set_epi32(x[DIAG[4 * v + 3]], x[DIAG[4 * v + 2]], x[DIAG[4 * v + 1]], x[DIAG[4 * v]]);
    };
    return {vector(0), vector(1), vector(2), vector(3)};
}

inline void StoreDiagonal(const Half& h, uint32_t* x)
{
    // The aligned store needs a 16-byte boundary, which x need not have, so the lanes pass through
    // this buffer before being scattered to their word positions.
    alignas(16) uint32_t lanes[16];
    _mm_store_si128((__m128i*)&lanes[0], h.a);
    _mm_store_si128((__m128i*)&lanes[4], h.b);
    _mm_store_si128((__m128i*)&lanes[8], h.c);
    _mm_store_si128((__m128i*)&lanes[12], h.d);
    for (int i = 0; i < 16; i++)
        x[DIAG[i]] = lanes[i];
}

inline void StoreHalf(__m128i* p, const Half& h)
{
    _mm_store_si128(p + 0, h.a);
    _mm_store_si128(p + 1, h.b);
    _mm_store_si128(p + 2, h.c);
    _mm_store_si128(p + 3, h.d);
}

inline Half LoadHalf(const __m128i* p)
{
    return {_mm_load_si128(p + 0), _mm_load_si128(p + 1), _mm_load_si128(p + 2), _mm_load_si128(p + 3)};
}

} // namespace

// Gives the same X as CoreGeneric, but V must be 16-byte aligned because the loads and stores are
// the aligned kind. Table entries stay in diagonal order, so the contents of V differ between the
// two cores.
void scrypt_detail::CoreSSE2(uint32_t X[32], uint32_t* V)
{
    __m128i* VV = reinterpret_cast<__m128i*>(V);
    Half lo = LoadDiagonal(&X[0]);
    Half hi = LoadDiagonal(&X[16]);

    for (int i = 0; i < 1024; i++) {
        StoreHalf(&VV[i * 8], lo);
        StoreHalf(&VV[i * 8 + 4], hi);
        XorSalsa8(lo, hi);
        XorSalsa8(hi, lo);
    }
    for (int i = 0; i < 1024; i++) {
        // Each entry is eight vectors. The mask keeps the index in 0..1023 even when the lane
        // reads as a negative int: -1 gives 1023.
        const __m128i* Vj = &VV[(_mm_cvtsi128_si32(hi.a) & 1023) * 8];
        lo = Xor(lo, LoadHalf(Vj));
        hi = Xor(hi, LoadHalf(Vj + 4));
        XorSalsa8(lo, hi);
        XorSalsa8(hi, lo);
    }

    StoreDiagonal(lo, &X[0]);
    StoreDiagonal(hi, &X[16]);
}

#endif // __SSE2__

namespace {

struct CoreChoice {
    scrypt_detail::CoreFunction core;
    const char* name;
};

// The fastest of several runs of the kernel, in nanoseconds.
int64_t TimeCore(scrypt_detail::CoreFunction core, uint32_t* V)
{
    // The minimum is taken because interruptions can only lengthen a run. X carries over from run
    // to run and its final value is discarded.
    int64_t nBest = INT64_MAX;
    uint32_t X[32] = {0};
    for (int nRun = 0; nRun < 5; nRun++) {
        const auto start = std::chrono::steady_clock::now();
        core(X, V);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        nBest = std::min<int64_t>(nBest, std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
    }
    return nBest;
}

CoreChoice ChooseCore()
{
    CoreChoice choice{&scrypt_detail::CoreGeneric, "generic"};
#if defined(__SSE2__)
    std::vector<unsigned char> scratch(SCRYPT_SCRATCHPAD_SIZE);
    // Rounds up to a 64-byte boundary: an address ending in 0x10 becomes one ending in 0x40. Up to
    // 63 bytes are lost, so the buffer must be that much larger than the 131072-byte table.
    uint32_t* V = reinterpret_cast<uint32_t*>(((uintptr_t)scratch.data() + 63) & ~(uintptr_t)63);
    // Each is timed twice, interleaved, so a burst of other load is less
    // likely to decide for one.
    int64_t nGeneric = TimeCore(&scrypt_detail::CoreGeneric, V);
    int64_t nSSE2 = TimeCore(&scrypt_detail::CoreSSE2, V);
    nGeneric = std::min(nGeneric, TimeCore(&scrypt_detail::CoreGeneric, V));
    nSSE2 = std::min(nSSE2, TimeCore(&scrypt_detail::CoreSSE2, V));
    // A tie keeps the generic core. The choice affects speed, not the hash.
    if (nSSE2 < nGeneric)
        choice = CoreChoice{&scrypt_detail::CoreSSE2, "sse2"};
#endif
    return choice;
}

const CoreChoice& Chosen()
{
    // A local static is initialised once, on the first call, while concurrent callers wait.
    // ChooseCore must therefore never reach Chosen or SelectedCore itself.
    static const CoreChoice choice = ChooseCore();
    return choice;
}

// scrypt(N = 1024, r = 1, p = 1) for a password already keyed into a context,
// so callers that hash one password many times key it once.
void Scrypt_1024_1_1(const HMAC_SHA256Context& keyed, const void* salt, size_t saltlen, void* scratchpad,
                     uint8_t out[32])
{
    uint8_t B[128];
    uint32_t X[32];
    uint32_t* V = reinterpret_cast<uint32_t*>(((uintptr_t)scratchpad + 63) & ~(uintptr_t)63);

    PBKDF2_SHA256_Keyed(keyed, static_cast<const uint8_t*>(salt), saltlen, 1, B, 128);
    // The cores work on words in natural order, read little-endian here and written back the same
    // way below, so the hash doesn't depend on the host.
    for (int k = 0; k < 32; k++)
        X[k] = ReadLE32(&B[4 * k]);
    scrypt_detail::SelectedCore()(X, V);
    for (int k = 0; k < 32; k++)
        WriteLE32(&B[4 * k], X[k]);
    // The mixed block now serves as the salt under the same password. keyed is not modified, so
    // the caller can use it for another hash.
    PBKDF2_SHA256_Keyed(keyed, B, 128, 1, out, 32);

    memory_cleanse(B, sizeof(B));
    memory_cleanse(X, sizeof(X));
}

} // namespace

scrypt_detail::CoreFunction scrypt_detail::SelectedCore()
{
    return Chosen().core;
}

const char* scrypt_detail::SelectedCoreName()
{
    return Chosen().name;
}

namespace {

uint256 ScryptKeyed(const HMAC_SHA256Context& keyed, const void* salt, size_t saltlen, void* scratchpad)
{
    uint256 result;
    Scrypt_1024_1_1(keyed, salt, saltlen, scratchpad, result.begin());
    return result;
}

} // namespace

void PBKDF2_SHA256(const uint8_t* passwd, size_t passwdlen, const uint8_t* salt, size_t saltlen, uint64_t c,
                   uint8_t* buf, size_t dkLen)
{
    HMAC_SHA256Context keyed;
    HMAC_SHA256_Init(&keyed, passwd, passwdlen);
    PBKDF2_SHA256_Keyed(keyed, salt, saltlen, c, buf, dkLen);
    memory_cleanse(&keyed, sizeof(keyed));
}

// The scratchpad needs no particular alignment from the caller, as it is rounded up inside. Its
// contents need not be initialised and are overwritten.
uint256 scrypt(const void* data, size_t datalen, const void* salt, size_t saltlen, void* scratchpad)
{
    HMAC_SHA256Context keyed;
    HMAC_SHA256_Init(&keyed, data, datalen);
    uint256 result = ScryptKeyed(keyed, salt, saltlen, scratchpad);
    memory_cleanse(&keyed, sizeof(keyed));
    return result;
}

uint256 scrypt_nosalt(const void* input, size_t inputlen, void* scratchpad)
{
    return scrypt(input, inputlen, input, inputlen, scratchpad);
}

uint256 scrypt_hash(const void* input, size_t inputlen)
{
    // The scratch table lives on the stack, so the calling thread needs well over 128 KiB of stack
    // free.
    unsigned char scratchpad[SCRYPT_SCRATCHPAD_SIZE];
    return scrypt_nosalt(input, inputlen, scratchpad);
}

uint256 scrypt_salted_hash(const void* input, size_t inputlen, const void* salt, size_t saltlen)
{
    unsigned char scratchpad[SCRYPT_SCRATCHPAD_SIZE];
    uint256 result = scrypt(input, inputlen, salt, saltlen, scratchpad);
    memory_cleanse(scratchpad, sizeof(scratchpad));
    return result;
}

// Round one uses the given salt; each later round uses the previous 32-byte result as salt, always
// under the same password. nRounds 3 runs scrypt three times, while 0 and 1 both run it once.
uint256 scrypt_salted_multiround_hash(const void* input, size_t inputlen, const void* salt, size_t saltlen,
                                      unsigned int nRounds)
{
    unsigned char scratchpad[SCRYPT_SCRATCHPAD_SIZE];
    HMAC_SHA256Context keyed;
    HMAC_SHA256_Init(&keyed, input, inputlen);

    uint256 result = ScryptKeyed(keyed, salt, saltlen, scratchpad);
    for (unsigned int i = 1; i < nRounds; i++) {
        uint256 previous = result;
        result = ScryptKeyed(keyed, previous.begin(), 32, scratchpad);
        memory_cleanse(previous.begin(), 32);
    }

    memory_cleanse(&keyed, sizeof(keyed));
    memory_cleanse(scratchpad, sizeof(scratchpad));
    return result;
}

// Reads exactly 80 bytes from input and uses them as both password and salt; the caller must
// supply that many.
uint256 scrypt_blockhash(const void* input)
{
    unsigned char scratchpad[SCRYPT_SCRATCHPAD_SIZE];
    return scrypt_nosalt(input, 80, scratchpad);
}
