#include "minerwallet.h"

std::unique_ptr<CMinerReserveKey> CWalletMinerView::ReserveKey()
{
    return std::unique_ptr<CMinerReserveKey>(new CReserveKey(&wallet));
}

bool CWalletMinerView::CreateCoinStake(unsigned int nBits, int64_t nSearchInterval, CAmount nFees, CTransaction& txNew,
                                       CKey& key)
{
    return wallet.CreateCoinStake(wallet, nBits, nSearchInterval, nFees, txNew, key);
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
