#include "minerwallet.h"

std::unique_ptr<CMinerReserveKey> CWalletMinerView::ReserveKey()
{
    return std::unique_ptr<CMinerReserveKey>(new CReserveKey(&wallet));
}

// Placeholder until the wallet's coin stake lands (CWallet::CreateCoinStake).
bool CWalletMinerView::CreateCoinStake(unsigned int, int64_t, CAmount, CTransaction&, CKey&)
{
    return false;
}

void CWalletMinerView::ResetRequestCount(const uint256& hash)
{
    LOCK(wallet.cs_wallet);
    wallet.mapRequestCount[hash] = 0;
}

void CWalletMinerView::FixSpentCoins(int& nMismatchSpent, CAmount& nBalanceInQuestion, bool fCheckOnly)
{
    wallet.FixSpentCoins(nMismatchSpent, nBalanceInQuestion, fCheckOnly);
}
