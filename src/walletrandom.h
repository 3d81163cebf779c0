#ifndef TAVRIN_WALLETRANDOM_H
#define TAVRIN_WALLETRANDOM_H

#include <utility>
#include <vector>

// The one source of the wallet's random choices: the order in which coins are
// tried, the subset search's bits, the position of change, and the draws of
// the mixing selectors. The program uses the generators named at each method;
// a test installs a source of its own, so every choice can be pinned.

class CWalletRandom
{
public:
    virtual ~CWalletRandom() = default;

    // Uniform in [0, nMax), 0 when nMax is 0 or less: the strong generator
    // (GetRandInt).
    virtual int RandInt(int nMax);
    // Starts a subset search: reseeds the fast generator non-deterministically.
    virtual void SeedSubset();
    // The next vBits.size() subset bits, in order: each the lowest bit of the
    // fast generator's first state word after one step of both. Drawn a pass
    // at a time, since a search draws millions.
    virtual void SubsetBits(std::vector<char>& vBits);
    // The C library's rand(), 0 to RAND_MAX: the mixing selector's early stop.
    virtual int CRand();
};

// Never null; points at the program's source unless a test installed its own,
// which must outlive its use. Set before other threads run.
extern CWalletRandom* pwalletRandom;

// Shuffles v in place: for k from the first to the second-to-last element,
// swaps element k with element k + RandInt(remaining), the remaining count
// starting at the size.
template <typename T>
void WalletShuffle(T& v)
{
    const int nSize = (int)v.size();
    for (int k = 0; k + 1 < nSize; ++k) {
        const int r = pwalletRandom->RandInt(nSize - k);
        if (r != 0) {
            using std::swap;
            swap(v[k], v[k + r]);
        }
    }
}

#endif // TAVRIN_WALLETRANDOM_H
