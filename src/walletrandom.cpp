/*
 * Forwards the wallet's random draws to generators that keep their own state; pwalletRandom starts
 * at one static object here, and virtual calls let another source replace it.
 */
#include "walletrandom.h"

#include "random.h"

#include <cstdlib>

int CWalletRandom::RandInt(int nMax)
{
    return nMax > 0 ? GetRandInt(nMax) : 0;
}

void CWalletRandom::SeedSubset()
{
    seed_insecure_rand();
}

void CWalletRandom::SubsetBits(std::vector<char>& vBits)
{
    // FastRand32 returns (Rw << 16) + Rz, whose lowest bit is Rz's.
    for (char& f : vBits)
        f = (char)(insecure_rand() & 1);
}

int CWalletRandom::CRand()
{
    return std::rand();
}

namespace {
CWalletRandom programRandom;
} // namespace

CWalletRandom* pwalletRandom = &programRandom;
