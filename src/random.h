#ifndef TAVRIN_RANDOM_H
#define TAVRIN_RANDOM_H

#include "uint256.h"

#include <cstdint>

// Strong randomness comes from OpenSSL's pool. A failed draw is never passed
// over: the process stops through AbortProcess (check.h), because a caller
// that went on would use predictable numbers for keys or passwords.

// Adds the current time to the pool. RandAddSeedPerfmon does the same; callers
// use it before they draw key material.
void RandAddSeed();
void RandAddSeedPerfmon();

// Fills pbuf with num strong random bytes. Returns true; on a failed draw it
// logs and aborts the process instead of returning.
bool GetRandBytes(unsigned char* pbuf, int num);

// Uniform in [0, nMax), by rejection; 0 when nMax is 0 (without drawing).
uint64_t GetRand(uint64_t nMax);
int GetRandInt(int nMax);
uint256 GetRandHash();

// Fast multiply-with-carry generator with no security, for evictions and
// shuffles only. Its state is not locked: concurrent use may repeat values.
extern uint32_t insecure_rand_Rz;
extern uint32_t insecure_rand_Rw;

// Deterministic: both state words 11. Otherwise fresh strong random words that
// avoid 0 and the fixed points 0x9068FFFF (Rz) and 0x464FFFFF (Rw).
void seed_insecure_rand(bool fDeterministic = false);

static inline uint32_t FastRand32()
{
    insecure_rand_Rz = 36969 * (insecure_rand_Rz & 65535) + (insecure_rand_Rz >> 16);
    insecure_rand_Rw = 18000 * (insecure_rand_Rw & 65535) + (insecure_rand_Rw >> 16);
    return (insecure_rand_Rw << 16) + insecure_rand_Rz;
}

static inline uint32_t insecure_rand() { return FastRand32(); }

#endif // TAVRIN_RANDOM_H
