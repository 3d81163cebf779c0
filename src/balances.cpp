// The wallet's sums and the per-transaction amounts they add up.

#include "coinselection.h"
#include "denominations.h"
#include "txcheck.h"
#include "util.h"
#include "wallet.h"

#include <stdexcept>

namespace {

// Adds nValue to nSum, throwing strError when the sum leaves the money range.
void AddInRange(CAmount& nSum, CAmount nValue, const char* strError)
{
    // nSum lies between 0 and MAX_MONEY (1.5e16) before each addition, so adding one more amount
    // of that size stays far below the int64_t limit of about 9.2e18, and the check may follow the
    // sum.
    nSum += nValue;
    if (!MoneyRange(nSum))
        throw std::runtime_error(strError);
}

// Callers return 0 on true before they reach the cache, so the zero of a maturing record is never
// stored and cannot outlive its maturing.
bool IsMaturing(const CWalletTx& wtx) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    return (wtx.IsCoinBase() || wtx.IsCoinStake()) && wtx.GetBlocksToMaturity() > 0;
}

// The immature credits count a record of a maturing kind that is in a block of
// the main chain (without the memory-pool and instant-lock rules).
bool IsMaturingInMainChain(const CWalletTx& wtx, bool fCoinStakeToo) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    // With fCoinStakeToo false a maturing coin stake is refused like an ordinary transaction.
    // GetImmatureCredit asks that way; GetImmatureWatchOnlyCredit passes true.
    if (!(wtx.IsCoinBase() || (fCoinStakeToo && wtx.IsCoinStake())) || wtx.GetBlocksToMaturity() <= 0)
        return false;
    CBlockIndex* pindex = nullptr;
    // The call needs pindex as an argument, but the depth alone decides here.
    return wtx.GetDepthInMainChainINTERNAL(pindex) > 0;
}

// Reads the cache when asked and filled; otherwise computes, stores and flags.
template <typename F>
CAmount Cached(bool fUseCache, bool& fCached, CAmount& nCached, F compute)
{
    // With fUseCache false the stored amount is passed over and then replaced, so a forced
    // computation also refreshes the cache. Nothing here clears a flag: code that changes what a
    // record is worth has to reset it, or the old amount keeps coming back.
    if (fUseCache && fCached)
        return nCached;
    // If compute throws, flag and amount stay as they were, so a sum that left the money range is
    // never cached.
    nCached = compute();
    fCached = true;
    return nCached;
}

} // namespace

CAmount CWalletTx::GetAvailableCredit(bool fUseCache) const
{
    if (!pwallet || IsMaturing(*this))
        return 0;
    return Cached(fUseCache, fAvailableCreditCached, nAvailableCreditCached, [&] {
        CAmount nCredit = 0;
        for (unsigned int i = 0; i < vout.size(); i++)
            if (!IsSpent(i))
                AddInRange(nCredit, pwallet->GetCredit(vout[i], MINE_SPENDABLE),
                           "CWalletTx::GetAvailableCredit() : value out of range");
        return nCredit;
    });
}

CAmount CWalletTx::GetAvailableWatchOnlyCredit(bool fUseCache) const
{
    if (!pwallet || IsMaturing(*this))
        return 0;
    // The wallet sums call this through SumRecords with cs_wallet already held by the same thread,
    // so the lock has to allow being taken again.
    LOCK(pwallet->cs_wallet);
    return Cached(fUseCache, fAvailableWatchCreditCached, nAvailableWatchCreditCached, [&] {
        // Thread-safety analysis treats a lambda as a function of its own, so the locks are
        // asserted again inside it. cs_main is not taken in this method; the caller must already
        // hold it.
        AssertLockHeld(cs_main);
        AssertLockHeld(pwallet->cs_wallet);
        const uint256 hash = GetHash();
        CAmount nCredit = 0;
        for (unsigned int i = 0; i < vout.size(); i++)
            if (!pwallet->IsSpent(hash, i))
                AddInRange(nCredit, pwallet->GetCredit(vout[i], MINE_WATCH_ONLY),
                           "CWalletTx::GetAvailableCredit() : value out of range");
        return nCredit;
    });
}

CAmount CWalletTx::GetImmatureCredit(bool fUseCache) const
{
    // Maturity is tested on every call, ahead of the cache, so an amount stored while the record
    // was maturing stops counting once it has matured.
    if (!pwallet || !IsMaturingInMainChain(*this, false))
        return 0;
    return Cached(fUseCache, fImmatureCreditCached, nImmatureCreditCached,
                  [&] { return pwallet->GetCredit(*this, MINE_SPENDABLE); });
}

CAmount CWalletTx::GetImmatureWatchOnlyCredit(bool fUseCache) const
{
    if (!pwallet || !IsMaturingInMainChain(*this, true))
        return 0;
    return Cached(fUseCache, fImmatureWatchCreditCached, nImmatureWatchCreditCached,
                  [&] { return pwallet->GetCredit(*this, MINE_WATCH_ONLY); });
}

CAmount CWalletTx::GetAnonamizableCredit(bool fUseCache) const
{
    if (!pwallet || IsMaturing(*this))
        return 0;
    LOCK(pwallet->cs_wallet);
    return Cached(fUseCache, fAnonymizableCreditCached, nAnonymizableCreditCached, [&] {
        AssertLockHeld(cs_main);
        AssertLockHeld(pwallet->cs_wallet);
        const uint256 hash = GetHash();
        CAmount nCredit = 0;
        for (unsigned int i = 0; i < vout.size(); i++) {
            // Locked coins are left out here, while GetAnonymizedCredit has no such test.
            if (pwallet->IsSpent(hash, i) || pwallet->IsLockedCoin(hash, i))
                continue;
            // On a masternode, an output of exactly the collateral amount is not offered for
            // mixing.
            if (fMasterNode && vout[i].nValue == MASTERNODE_COLLATERAL)
                continue;
            const int nRounds = pwallet->GetInputFogweaveRounds(CTxIn(hash, i));
            // With nFogweaveRounds at 2, results from -2 to 1 count here. A result of 2 or more
            // belongs to GetAnonymizedCredit if the output is denominated, and -3 or less counts
            // in neither.
            if (nRounds >= -2 && nRounds < nFogweaveRounds)
                AddInRange(nCredit, pwallet->GetCredit(vout[i], MINE_SPENDABLE),
                           "CWalletTx::GetAnonamizableCredit() : value out of range");
        }
        return nCredit;
    });
}

CAmount CWalletTx::GetAnonymizedCredit(bool fUseCache) const
{
    if (!pwallet || IsMaturing(*this))
        return 0;
    LOCK(pwallet->cs_wallet);
    return Cached(fUseCache, fAnonymizedCreditCached, nAnonymizedCreditCached, [&] {
        AssertLockHeld(cs_main);
        AssertLockHeld(pwallet->cs_wallet);
        const uint256 hash = GetHash();
        CAmount nCredit = 0;
        for (unsigned int i = 0; i < vout.size(); i++) {
            const CTxIn vin(hash, i);
            if (pwallet->IsSpent(hash, i) || !pwallet->IsDenominated(vin))
                continue;
            if (pwallet->GetInputFogweaveRounds(vin) >= nFogweaveRounds)
                AddInRange(nCredit, pwallet->GetCredit(vout[i], MINE_SPENDABLE),
                           "CWalletTx::GetAnonymizedCredit() : value out of range");
        }
        return nCredit;
    });
}

CAmount CWalletTx::GetDenominatedCredit(bool fUnconfirmed, bool fUseCache) const
{
    if (!pwallet || IsMaturing(*this))
        return 0;
    // A record with negative depth counts in neither the confirmed nor the unconfirmed sum.
    const int nDepth = GetDepthInMainChain(false);
    if (nDepth < 0)
        return 0;
    // This puts each remaining record on exactly one side. A final record at depth 0 is
    // unconfirmed if it is not trusted, but confirmed if it is; one that is not final is
    // unconfirmed at any depth.
    const bool fIsUnconfirmed = !IsFinalTx(*this) || (!IsTrustedForBalance() && nDepth == 0);
    if (fUnconfirmed != fIsUnconfirmed)
        return 0;
    LOCK(pwallet->cs_wallet);
    // The two kinds have separate slots because a record changes sides when it confirms; a shared
    // slot would carry the amount over to the wrong sum.
    bool& fCached = fUnconfirmed ? fDenomUnconfCreditCached : fDenomConfCreditCached;
    CAmount& nCached = fUnconfirmed ? nDenomUnconfCreditCached : nDenomConfCreditCached;
    return Cached(fUseCache, fCached, nCached, [&] {
        AssertLockHeld(cs_main);
        AssertLockHeld(pwallet->cs_wallet);
        const uint256 hash = GetHash();
        CAmount nCredit = 0;
        for (unsigned int i = 0; i < vout.size(); i++) {
            // The amount alone decides here, whereas GetAnonymizedCredit asks IsDenominated about
            // the input.
            if (pwallet->IsSpent(hash, i) || !CWallet::IsDenominatedAmount(vout[i].nValue))
                continue;
            AddInRange(nCredit, pwallet->GetCredit(vout[i], MINE_SPENDABLE),
                       "CWalletTx::GetDenominatedCredit() : value out of range");
        }
        return nCredit;
    });
}

template <typename F>
CAmount CWallet::SumRecords(F amountOf) const
{
    // Both locks are held for the whole walk, so the total describes a single state of chain and
    // wallet, and amountOf may call methods that need either lock. An exception from amountOf
    // abandons the whole sum.
    LOCK2(cs_main, cs_wallet);
    CAmount nTotal = 0;
    for (const auto& entry : mapWallet)
        nTotal += amountOf(entry.second);
    return nTotal;
}

namespace {

bool IsUnconfirmedKind(const CWalletTx& wtx) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    // This is the split GetDenominatedCredit makes per record. A final, untrusted record with
    // negative depth is not unconfirmed either, so GetBalance and GetUnconfirmedBalance both leave
    // it out.
    return !IsFinalTx(wtx) || (!wtx.IsTrustedForBalance() && wtx.GetDepthInMainChain() == 0);
}

// A newly made coin stake (fStake) or coinbase still maturing in a block.
bool IsNewlyGenerated(const CWalletTx& wtx, bool fStake) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    // The depth test keeps out a generated record that is not in a block of the main chain, even
    // though it still has blocks to go.
    return (fStake ? wtx.IsCoinStake() : wtx.IsCoinBase()) && wtx.GetBlocksToMaturity() > 0 &&
           wtx.GetDepthInMainChain() > 0;
}

} // namespace

CAmount CWallet::GetBalance() const
{
    // The lambda runs only inside SumRecords, which holds both locks, but the analysis cannot see
    // that through the template; hence it is switched off here and in the lambdas below.
    return SumRecords([](const CWalletTx& wtx) NO_THREAD_SAFETY_ANALYSIS {
        return wtx.IsTrustedForBalance() ? wtx.GetAvailableCredit() : 0;
    });
}

CAmount CWallet::GetUnconfirmedBalance() const
{
    return SumRecords([](const CWalletTx& wtx) NO_THREAD_SAFETY_ANALYSIS {
        return IsUnconfirmedKind(wtx) ? wtx.GetAvailableCredit() : 0;
    });
}

CAmount CWallet::GetImmatureBalance() const
{
    return SumRecords([](const CWalletTx& wtx) NO_THREAD_SAFETY_ANALYSIS { return wtx.GetImmatureCredit(); });
}

CAmount CWallet::GetStake() const
{
    // These amounts bypass the per-record caches and are computed anew on each call.
    return SumRecords([this](const CWalletTx& wtx) NO_THREAD_SAFETY_ANALYSIS {
        return IsNewlyGenerated(wtx, true) ? GetCredit(wtx, MINE_ALL) : 0;
    });
}

CAmount CWallet::GetNewMint() const
{
    return SumRecords([this](const CWalletTx& wtx) NO_THREAD_SAFETY_ANALYSIS {
        return IsNewlyGenerated(wtx, false) ? GetCredit(wtx, MINE_ALL) : 0;
    });
}

CAmount CWallet::GetWatchOnlyBalance() const
{
    return SumRecords([](const CWalletTx& wtx) NO_THREAD_SAFETY_ANALYSIS {
        return wtx.IsTrustedForBalance() ? wtx.GetAvailableWatchOnlyCredit() : 0;
    });
}

CAmount CWallet::GetUnconfirmedWatchOnlyBalance() const
{
    return SumRecords([](const CWalletTx& wtx) NO_THREAD_SAFETY_ANALYSIS {
        return IsUnconfirmedKind(wtx) ? wtx.GetAvailableWatchOnlyCredit() : 0;
    });
}

CAmount CWallet::GetImmatureWatchOnlyBalance() const
{
    return SumRecords(
        [](const CWalletTx& wtx) NO_THREAD_SAFETY_ANALYSIS { return wtx.GetImmatureWatchOnlyCredit(); });
}

CAmount CWallet::GetWatchOnlyStake() const
{
    return SumRecords([this](const CWalletTx& wtx) NO_THREAD_SAFETY_ANALYSIS {
        return IsNewlyGenerated(wtx, true) ? GetCredit(wtx, MINE_WATCH_ONLY) : 0;
    });
}

CAmount CWallet::GetAnonymizableBalance() const
{
    // Lite mode answers before any lock is taken or record read.
    if (fLiteMode)
        return 0;
    return SumRecords([](const CWalletTx& wtx) NO_THREAD_SAFETY_ANALYSIS {
        return wtx.IsTrustedForBalance() ? wtx.GetAnonamizableCredit() : 0;
    });
}

CAmount CWallet::GetAnonymizedBalance() const
{
    if (fLiteMode)
        return 0;
    return SumRecords([](const CWalletTx& wtx) NO_THREAD_SAFETY_ANALYSIS {
        return wtx.IsTrustedForBalance() ? wtx.GetAnonymizedCredit() : 0;
    });
}

CAmount CWallet::GetDenominatedBalance(bool fUnconfirmed) const
{
    if (fLiteMode)
        return 0;
    // No trust test is needed here, as GetDenominatedCredit sorts out the confirmed and
    // unconfirmed records itself.
    return SumRecords([fUnconfirmed](const CWalletTx& wtx) NO_THREAD_SAFETY_ANALYSIS {
        return wtx.GetDenominatedCredit(fUnconfirmed);
    });
}

// Visits each unspent, denominated output whose ownership is exactly MINE_SPENDABLE, so watch-only
// ones are skipped. visit runs with both locks held and must not change mapWallet, which is being
// iterated.
template <typename F>
void CWallet::ForEachMixedOutput(F visit) const
{
    LOCK2(cs_main, cs_wallet);
    for (const auto& entry : mapWallet) {
        const CWalletTx& wtx = entry.second;
        for (unsigned int i = 0; i < wtx.vout.size(); i++) {
            const CTxIn vin(entry.first, i);
            if (IsSpent(entry.first, i) || ::IsMine(*this, wtx.vout[i].scriptPubKey) != MINE_SPENDABLE ||
                !IsDenominated(vin))
                continue;
            visit(wtx, i, GetInputFogweaveRounds(vin));
        }
    }
}

double CWallet::GetAverageAnonymizedRounds() const
{
    if (fLiteMode)
        return 0;
    double fTotal = 0;
    double fCount = 0;
    ForEachMixedOutput([&](const CWalletTx&, unsigned int, int nRounds) {
        fTotal += (float)nRounds;
        fCount += 1;
    });
    // Every output weighs the same whatever its amount: rounds of 2, 4 and 6 give 12 / 3 = 4.
    // Without outputs the answer is 0 instead of a division by zero.
    return fCount == 0 ? 0 : fTotal / fCount;
}

CAmount CWallet::GetNormalizedAnonymizedBalance() const
{
    if (fLiteMode)
        return 0;
    CAmount nTotal = 0;
    ForEachMixedOutput([&](const CWalletTx& wtx, unsigned int i, int nRounds) NO_THREAD_SAFETY_ANALYSIS {
        // Each amount counts in proportion to its rounds: 1000000000 after 1 of 4 rounds adds
        // 250000000. Multiplying first matters, since 1 / 4 in integers would be 0. Records with
        // negative depth are skipped here, though the average above includes them.
        if (wtx.GetDepthInMainChain() >= 0)
            nTotal += wtx.vout[i].nValue * nRounds / nFogweaveRounds;
    });
    return nTotal;
}
