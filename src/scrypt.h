#ifndef TAVRIN_SCRYPT_H
#define TAVRIN_SCRYPT_H

#include "uint256.h"

#include <openssl/sha.h>

#include <cstddef>
#include <cstdint>

// scrypt with the chain's fixed parameters N = 1024, r = 1, p = 1 and a 32-byte
// result (RFC 7914), over PBKDF2-HMAC-SHA256 on OpenSSL's SHA-256. Nothing here
// fails: every length is accepted. All state lives in the caller's frame, so any
// number of threads may hash at once.

// Scratch that a caller passes to one hash: 1024 entries of 128 bytes, plus the
// slack to start them at a 64-byte boundary. Any alignment of the area itself is
// fine. The forms without a scratch argument put this much on their own stack.
static const size_t SCRYPT_SCRATCHPAD_SIZE = 131072 + 63;

// Streaming HMAC-SHA256 (RFC 2104). Copy a keyed context by value to fork it.
struct HMAC_SHA256Context {
    SHA256_CTX ictx;
    SHA256_CTX octx;
};

void HMAC_SHA256_Init(HMAC_SHA256Context* ctx, const void* key, size_t keylen);
void HMAC_SHA256_Update(HMAC_SHA256Context* ctx, const void* data, size_t len);
// Writes the 32-byte MAC and wipes the context.
void HMAC_SHA256_Final(unsigned char out[32], HMAC_SHA256Context* ctx);

// PBKDF2-HMAC-SHA256 (RFC 8018): writes dkLen bytes to buf. An iteration count of
// 0 acts as 1; a dkLen of 0 writes nothing.
void PBKDF2_SHA256(const uint8_t* passwd, size_t passwdlen, const uint8_t* salt, size_t saltlen, uint64_t c,
                   uint8_t* buf, size_t dkLen);

// scrypt with the input as both password and salt. scratchpad: at least
// SCRYPT_SCRATCHPAD_SIZE bytes; its contents are left over, not wiped.
uint256 scrypt_nosalt(const void* input, size_t inputlen, void* scratchpad);

// scrypt with a separate salt; scratchpad as above.
uint256 scrypt(const void* data, size_t datalen, const void* salt, size_t saltlen, void* scratchpad);

// The two forms above with scratch of their own on the stack (over 128 KiB).
uint256 scrypt_hash(const void* input, size_t inputlen);
uint256 scrypt_salted_hash(const void* input, size_t inputlen, const void* salt, size_t saltlen);

// Passphrase stretching: scrypt(input, salt), then nRounds - 1 more rounds, each
// salted with the 32 bytes of the previous result. nRounds 0 and 1 both give the
// single first round. Wipes its scratch before it returns.
uint256 scrypt_salted_multiround_hash(const void* input, size_t inputlen, const void* salt, size_t saltlen,
                                      unsigned int nRounds);

// Block hash of the scrypt block versions: scrypt_nosalt over exactly the 80
// header bytes at input. Needs over 128 KiB of free stack.
uint256 scrypt_blockhash(const void* input);

namespace scrypt_detail {
// The memory-hard middle of scrypt: X is the 128-byte working block as 32 words
// (word k from bytes 4k..4k+3, little-endian), V the 128 KiB scratch, 64-byte
// aligned. Every kernel built for this machine is declared, so tests can hold
// each to the same results.
void CoreGeneric(uint32_t X[32], uint32_t* V);
#if defined(__SSE2__)
void CoreSSE2(uint32_t X[32], uint32_t* V);
#endif

// The kernel every hash uses. Which of the kernels is faster depends on the
// processor (the vector one loses to the portable one on some), so the first
// hash times each on this machine and the faster one is kept for the life of
// the process. Safe to call from any thread.
typedef void (*CoreFunction)(uint32_t X[32], uint32_t* V);
CoreFunction SelectedCore();
// "generic" or "sse2": the kernel SelectedCore chose.
const char* SelectedCoreName();
} // namespace scrypt_detail

#endif // TAVRIN_SCRYPT_H
