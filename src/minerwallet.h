#ifndef TAVRIN_MINERWALLET_H
#define TAVRIN_MINERWALLET_H

// The node's wallet as block creation and the staking thread see it.

#include "miner.h"
#include "wallet.h"

#include <memory>

class CWalletMinerView : public CMinerWallet
{
public:
    // The wallet must outlive this view.
    explicit CWalletMinerView(CWallet& walletIn) : wallet(walletIn) {}

    bool IsLocked() override { return wallet.IsLocked(); }
    // A CReserveKey on the wallet.
    std::unique_ptr<CMinerReserveKey> ReserveKey() override;
    // The wallet's own coin stake, signed with its keys.
    bool CreateCoinStake(unsigned int nBits, int64_t nSearchInterval, CAmount nFees, CTransaction& txNew,
                         CKey& key) override;
    void ResetRequestCount(const uint256& hash) override EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    void FixSpentCoins(int& nMismatchSpent, CAmount& nBalanceInQuestion, bool fCheckOnly) override;

private:
    CWallet& wallet;
};

#endif // TAVRIN_MINERWALLET_H
