#include "random.h"

#include "check.h"
#include "util.h"

#include <openssl/err.h>
#include <openssl/rand.h>

#include <sys/time.h>

#include <cstring>
#include <limits>

uint32_t insecure_rand_Rz = 11;
uint32_t insecure_rand_Rw = 11;

void RandAddSeed()
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    int64_t nCounter = (int64_t)tv.tv_sec * 1000000 + tv.tv_usec;
    RAND_add(&nCounter, sizeof(nCounter), 1.5);
    memory_cleanse(&nCounter, sizeof(nCounter));
}

void RandAddSeedPerfmon()
{
    RandAddSeed();
}

bool GetRandBytes(unsigned char* pbuf, int num)
{
    if (num <= 0)
        return true;
    if (RAND_bytes(pbuf, num) != 1) {
        char errbuf[256];
        ERR_error_string_n(ERR_get_error(), errbuf, sizeof(errbuf));
        // Going on would hand out predictable keys, nonces or passwords.
        AbortProcess(strprintf("%s : OpenSSL RAND_bytes() failed with error: %s\n", "GetRandBytes", errbuf) +
                     "GetRandBytes : no strong random numbers available, stopping");
    }
    return true;
}

uint64_t GetRand(uint64_t nMax)
{
    if (nMax == 0)
        return 0;

    // The largest multiple of nMax that fits: draws at or above it are
    // rejected so that every result is equally likely.
    const uint64_t nMaxValue = std::numeric_limits<uint64_t>::max();
    const uint64_t nRange = nMaxValue - (nMaxValue % nMax);
    uint64_t nRand = 0;
    do {
        unsigned char buf[8];
        GetRandBytes(buf, sizeof(buf));
        nRand = 0;
        for (int i = 7; i >= 0; i--)
            nRand = (nRand << 8) | buf[i];
    } while (nRand >= nRange);
    return nRand % nMax;
}

int GetRandInt(int nMax)
{
    if (nMax <= 0)
        return 0;
    return (int)GetRand((uint64_t)nMax);
}

uint256 GetRandHash()
{
    uint256 hash;
    GetRandBytes(hash.begin(), hash.size());
    return hash;
}

void seed_insecure_rand(bool fDeterministic)
{
    if (fDeterministic) {
        insecure_rand_Rz = insecure_rand_Rw = 11;
        return;
    }
    uint32_t tmp;
    do {
        GetRandBytes((unsigned char*)&tmp, 4);
    } while (tmp == 0 || tmp == 0x9068ffffU);
    insecure_rand_Rz = tmp;
    do {
        GetRandBytes((unsigned char*)&tmp, 4);
    } while (tmp == 0 || tmp == 0x464fffffU);
    insecure_rand_Rw = tmp;
}

namespace {

// Start-up of the cryptographic library, before main runs. OpenSSL 1.1 and
// later lock internally, so only the first seeding is left to do here.
class CInit
{
public:
    CInit() { RandAddSeed(); }
    ~CInit() {}
};

CInit instance_of_cinit;

} // namespace
