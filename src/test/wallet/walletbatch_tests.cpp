// GCC 12 misreads boost::signals2's slot groups on connect as uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// Batches of wallet-file writes: one handle for the batch, opened at its first
// write, shared by nested batches of the thread and closed with the outermost.

#include "test/wallet/wallet_fixture.h"

#include "db.h"
#include "key.h"
#include "wallet.h"
#include "walletdb.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

class WalletBatchTest : public WalletDbTest
{
protected:
    // The handles now open on the wallet file.
    static int Handles()
    {
        LOCK(bitdb.cs_db);
        const auto it = bitdb.mapFileUseCount.find(WALLET_FILE);
        return it == bitdb.mapFileUseCount.end() ? 0 : it->second;
    }

    static CKey NewKey()
    {
        CKey key;
        EXPECT_TRUE(key.MakeNewKey(true));
        return key;
    }
};

} // namespace

TEST_F(WalletBatchTest, WritesShareOneHandleForTheBatch)
{
    CWallet wallet(WALLET_FILE);
    bool fFirstRun = false;
    ASSERT_EQ(wallet.LoadWallet(fFirstRun), WALLET_LOAD_OK);
    ASSERT_EQ(Handles(), 0);
    std::vector<CKey> keys;
    {
        CWalletBatch batch(wallet);
        EXPECT_EQ(Handles(), 0); // nothing written yet, nothing opened
        for (int i = 0; i < 5; i++) {
            keys.push_back(NewKey());
            ASSERT_TRUE(wallet.AddKey(keys.back()));
            EXPECT_EQ(Handles(), 1) << i;
        }
        {
            CWalletBatch inner(wallet);
            keys.push_back(NewKey());
            ASSERT_TRUE(wallet.AddKey(keys.back()));
            EXPECT_EQ(Handles(), 1);
        }
        EXPECT_EQ(Handles(), 1); // the inner batch closed nothing

        // Another thread writes through a handle of its own, which it closes.
        std::thread other([&] {
            CWalletBatch elsewhere(wallet);
            keys.push_back(NewKey());
            EXPECT_TRUE(wallet.AddKey(keys.back()));
        });
        other.join();
        EXPECT_EQ(Handles(), 1);
    }
    EXPECT_EQ(Handles(), 0);

    // Every key reached the file.
    CWallet reloaded(WALLET_FILE);
    ASSERT_EQ(reloaded.LoadWallet(fFirstRun), WALLET_LOAD_OK);
    for (const CKey& key : keys)
        EXPECT_TRUE(reloaded.HaveKey(key.GetPubKey().GetID()));
}

TEST_F(WalletBatchTest, FullPoolOpensNoHandle)
{
    CWallet wallet(WALLET_FILE);
    bool fFirstRun = false;
    ASSERT_EQ(wallet.LoadWallet(fFirstRun), WALLET_LOAD_OK);
    ASSERT_TRUE(wallet.TopUpKeyPool(5));
    ASSERT_EQ(Handles(), 0);
    {
        // A second refill to the same size has nothing to write.
        CWalletBatch batch(wallet);
        ASSERT_TRUE(wallet.TopUpKeyPool(5));
        EXPECT_EQ(Handles(), 0);
        ASSERT_TRUE(wallet.TopUpKeyPool(6));
        EXPECT_EQ(Handles(), 1);
    }
    EXPECT_EQ(Handles(), 0);
}
