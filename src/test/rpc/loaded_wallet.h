#ifndef TAVRIN_TEST_RPC_LOADED_WALLET_H
#define TAVRIN_TEST_RPC_LOADED_WALLET_H

// A wallet without a file standing in for the node's wallet for a scope.

#include "wallet.h"

#include "test/lib/chain/chainbuilder.h"

#include <gtest/gtest.h>

#include <vector>

// pwalletMain is a fresh wallet (encrypted when asked: it then holds one
// encrypted key and no master key, so it is locked) for the test's life, and
// the staking-only flag is as given; both are put back afterwards.
class LoadedWallet
{
public:
    explicit LoadedWallet(bool fEncrypted = false, bool fStakingOnly = false) : saved(pwalletMain), fSavedFlag(fWalletUnlockStakingOnly)
    {
        if (fEncrypted) {
            const CPubKey pub = TestKey(0).GetPubKey();
            EXPECT_TRUE(wallet.LoadCryptedKey(pub, std::vector<unsigned char>(48, 0x5a)));
        }
        pwalletMain = &wallet;
        fWalletUnlockStakingOnly = fStakingOnly;
    }
    ~LoadedWallet()
    {
        pwalletMain = saved;
        fWalletUnlockStakingOnly = fSavedFlag;
    }
    LoadedWallet(const LoadedWallet&) = delete;
    LoadedWallet& operator=(const LoadedWallet&) = delete;

    CWallet wallet;

private:
    CWallet* saved;
    bool fSavedFlag;
};

#endif // TAVRIN_TEST_RPC_LOADED_WALLET_H
