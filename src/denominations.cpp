/*
 * Sorts amounts into denominations, mixing collateral and ordinary money, and works out how many
 * mixing rounds an output of a wallet transaction has behind it. The amount tests need no lock of
 * their own. The round count walks back recursively through the wallet's own inputs and keeps
 * computed results in mapInputRoundsCache, so GetInputFogweaveRounds takes cs_wallet before it
 * starts the walk.
 */
#include "denominations.h"

#include "util.h"
#include "wallet.h"

bool CWallet::IsDenominatedAmount(CAmount nAmount)
{
    for (CAmount d : fogWeaveDenominations)
        if (nAmount == d)
            return true;
    return false;
}

bool CWallet::IsCollateralAmount(CAmount nAmount)
{
    return nAmount % FOGWEAVE_COLLATERAL == 0 && nAmount > FOGWEAVE_COLLATERAL && nAmount < 5 * FOGWEAVE_COLLATERAL;
}

bool less_then_denom(const COutput& a, const COutput& b)
{
    return !CWallet::IsDenominatedAmount(a.Value()) && CWallet::IsDenominatedAmount(b.Value());
}

namespace {
// Every transaction whose rounds were looked at, copied when first seen, with
// the round count of each output in nMixRounds (ROUNDS_UNKNOWN until
// computed). Entries and counts stay for the life of the process, so a count
// never changes once computed. Guarded by the wallet's cs_wallet.
std::map<uint256, CTransaction> mapInputRoundsCache;
const int ROUNDS_UNKNOWN = -10;
} // namespace

bool CWallet::IsDenominated(const CTxIn& vin) const
{
    LOCK(cs_wallet);
    auto it = mapWallet.find(vin.prevout.hash);
    if (it == mapWallet.end() || vin.prevout.n >= it->second.vout.size())
        return false;
    return IsDenominatedAmount(it->second.vout[vin.prevout.n].nValue);
}

// Returns the round count of the output that vin spends, or a negative code: -2 for an ordinary
// amount, -3 for collateral, -4 for an output index the transaction does not have.
int CWallet::GetRealInputFogweaveRounds(const CTxIn& vin, int nDepth) const
{
    // Ends the recursion: an input 16 levels back answers 15, which its caller turns into the cap
    // of 16.
    if (nDepth > MAX_FOGWEAVE_ROUNDS - 1)
        return MAX_FOGWEAVE_ROUNDS - 1;

    const uint256& hash = vin.prevout.hash;
    const unsigned int nout = vin.prevout.n;
    const CWalletTx* wtx = GetWalletTx(hash);
    if (!wtx)
        return nDepth - 1;

    auto it = mapInputRoundsCache.find(hash);
    if (it == mapInputRoundsCache.end()) {
        LogPrint("fogweave", "GetInputFogweaveRounds INSERTING %s\n", hash.ToString().c_str());
        CTransaction copy(*wtx);
        // The copy brings along the counts of the wallet's transaction, so they are reset before
        // any of them can be taken for a computed one.
        for (CTxOut& out : copy.vout)
            out.nMixRounds = ROUNDS_UNKNOWN;
        it = mapInputRoundsCache.emplace(hash, copy).first;
    } else if (nout < it->second.vout.size() && it->second.vout[nout].nMixRounds != ROUNDS_UNKNOWN) {
        return it->second.vout[nout].nMixRounds;
    }

    if (nout >= wtx->vout.size()) {
        LogPrint("fogweave", "GetInputFogweaveRounds UPDATED   %s %3d %3d\n", hash.ToString().c_str(), nout, -4);
        return -4;
    }

    const CAmount nValue = wtx->vout[nout].nValue;
    int nRounds;
    if (IsCollateralAmount(nValue)) {
        nRounds = -3;
    } else if (!IsDenominatedAmount(nValue)) {
        nRounds = -2;
    } else {
        bool fAllDenominated = true;
        for (const CTxOut& out : wtx->vout)
            fAllDenominated = fAllDenominated && IsDenominatedAmount(out.nValue);
        nRounds = 0;
        // One ordinary output in the transaction, such as change, leaves the count at 0.
        if (fAllDenominated) {
            int nShortest = -1;
            for (const CTxIn& in : wtx->vin) {
                if (IsMine(in) == MINE_NO)
                    continue;
                const int r = GetRealInputFogweaveRounds(in, nDepth + 1);
                // Negative codes are passed over and the least mixed input decides: own inputs
                // with 3, 1 and -2 give 1 here and 2 as the result.
                if (r >= 0 && (nShortest < 0 || r < nShortest))
                    nShortest = r;
            }
            if (nShortest >= 0)
                nRounds = nShortest >= MAX_FOGWEAVE_ROUNDS - 1 ? MAX_FOGWEAVE_ROUNDS : nShortest + 1;
        }
    }
    // The recursion only inserts, and map entries stay where they are.
    it->second.vout[nout].nMixRounds = nRounds;
    LogPrint("fogweave", "GetInputFogweaveRounds UPDATED   %s %3d %3d\n", hash.ToString().c_str(), nout, nRounds);
    return nRounds;
}

int CWallet::GetInputFogweaveRounds(const CTxIn& vin) const
{
    LOCK(cs_wallet);
    const int nRounds = GetRealInputFogweaveRounds(vin, 0);
    const int nMaxRounds = nFogweaveRounds;
    // Only the upper end is limited, so negative codes reach the caller unchanged.
    return nRounds > nMaxRounds ? nMaxRounds : nRounds;
}
