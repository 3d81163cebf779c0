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

// A refill writes each key with its metadata and its pool entry in one
// transaction of the batch's handle: every one of them is in the file once
// the refill returns, in a plain and in an encrypted wallet, whether the
// refill makes its own batch or runs in an enclosing one.
TEST_F(WalletBatchTest, RefilledKeysReachTheFileWithTheirRecords)
{
    const int64_t nTime = 1700000000;
    const struct {
        bool fEncrypted;
        bool fEnclosingBatch;
    } cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
    mapArgs["-keypool"] = "3";
    int nCase = 0;
    for (const auto& c : cases) {
        const std::string strFile = strprintf("refill%d.dat", nCase++);
        const std::string strCase = strprintf("encrypted=%d enclosing=%d", c.fEncrypted, c.fEnclosingBatch);
        bool fFirstRun = false;
        {
            CWallet wallet(strFile);
            ASSERT_EQ(wallet.LoadWallet(fFirstRun), WALLET_LOAD_OK) << strCase;
            if (c.fEncrypted) {
                FastCalibration fast;
                ASSERT_TRUE(wallet.EncryptWallet(SecureString("pw"))) << strCase;
                ASSERT_TRUE(wallet.Unlock(SecureString("pw"))) << strCase;
            }
            SetMockTime(nTime);
            if (c.fEnclosingBatch) {
                CWalletBatch batch(wallet);
                EXPECT_TRUE(wallet.TopUpKeyPool(9)) << strCase;
            } else {
                EXPECT_TRUE(wallet.TopUpKeyPool(9)) << strCase;
            }
            SetMockTime(0);
        }
        CWallet reloaded(strFile);
        ASSERT_EQ(reloaded.LoadWallet(fFirstRun), WALLET_LOAD_OK) << strCase;
        EXPECT_EQ(reloaded.IsCrypted(), c.fEncrypted) << strCase;
        LOCK(reloaded.cs_wallet);
        EXPECT_EQ(reloaded.setKeyPool.size(), 10u) << strCase;
        int nRefilled = 0;
        CWalletDB walletdb(strFile, "r");
        for (int64_t nIndex : reloaded.setKeyPool) {
            CKeyPool keypool;
            ASSERT_TRUE(walletdb.ReadPool(nIndex, keypool)) << strCase << " " << nIndex;
            const CKeyID id = keypool.vchPubKey.GetID();
            EXPECT_TRUE(reloaded.HaveKey(id)) << strCase << " " << nIndex;
            ASSERT_EQ(reloaded.mapKeyMetadata.count(id), 1u) << strCase << " " << nIndex;
            if (reloaded.mapKeyMetadata[id].nCreateTime == nTime)
                nRefilled++;
        }
        // An encryption's new pool holds 3 keys; the refill adds the rest.
        EXPECT_EQ(nRefilled, c.fEncrypted ? 7 : 10) << strCase;
    }
    mapArgs.erase("-keypool");
}
