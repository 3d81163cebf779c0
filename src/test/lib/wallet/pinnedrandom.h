#ifndef TAVRIN_TEST_LIB_WALLET_PINNEDRANDOM_H
#define TAVRIN_TEST_LIB_WALLET_PINNEDRANDOM_H

// A wallet random source whose every draw the test decides, installed for
// the object's lifetime. Draws beyond the pinned ones give the defaults: 0
// for RandInt and CRand, false for a subset bit. It counts what was drawn.

#include "walletrandom.h"

#include <deque>
#include <vector>

class PinnedWalletRandom : public CWalletRandom
{
public:
    std::deque<int> vRandInt; // each taken modulo nMax
    std::vector<bool> vBits;  // replayed from the start at every SeedSubset
    std::deque<int> vCRand;
    int nRandIntDrawn = 0;
    int nSeeds = 0;
    long nBitsDrawn = 0;

    PinnedWalletRandom() : pSaved(pwalletRandom) { pwalletRandom = this; }
    ~PinnedWalletRandom() override { pwalletRandom = pSaved; }
    PinnedWalletRandom(const PinnedWalletRandom&) = delete;
    PinnedWalletRandom& operator=(const PinnedWalletRandom&) = delete;

    int RandInt(int nMax) override
    {
        ++nRandIntDrawn;
        if (nMax <= 0 || vRandInt.empty())
            return 0;
        const int r = vRandInt.front();
        vRandInt.pop_front();
        return r % nMax;
    }
    void SeedSubset() override
    {
        ++nSeeds;
        nBitPos = 0;
    }
    void SubsetBits(std::vector<char>& vDrawn) override
    {
        for (char& f : vDrawn) {
            ++nBitsDrawn;
            f = !vBits.empty() && vBits[nBitPos++ % vBits.size()];
        }
    }
    int CRand() override
    {
        if (vCRand.empty())
            return 0;
        const int r = vCRand.front();
        vCRand.pop_front();
        return r;
    }

private:
    CWalletRandom* pSaved;
    size_t nBitPos = 0;
};

#endif // TAVRIN_TEST_LIB_WALLET_PINNEDRANDOM_H
