#ifndef TAVRIN_TEST_WALLET_WALLET_CHAIN_FIXTURE_H
#define TAVRIN_TEST_WALLET_WALLET_CHAIN_FIXTURE_H

// A file-backed wallet registered with the chain builder's chain on the
// test-only set: it holds test key 1 (and whatever keys a test adds) and
// remembers what it notified. Blocks reach it through connection (the
// fixture's Connect) or a rescan; payments through memory-pool admission.

#include "test/lib/chain/connectiontest.h"
#include "test/lib/wallet/closedwalletdb.h"
#include "test/wallet/destination_print.h"
#include "txadmission.h"
#include "utiltime.h"
#include "wallet.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Each case's call throws std::runtime_error with its text.
struct ThrowCase {
    const char* text;
    std::function<void()> f;
};
inline void ExpectRuntimeErrors(const std::vector<ThrowCase>& cases)
{
    for (const ThrowCase& c : cases) {
        try {
            c.f();
            ADD_FAILURE() << "no exception: " << c.text;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
}

class WalletChainTest : public ConnectionTest
{
protected:
    static constexpr const char* WALLET_FILE = "wallet.dat";

    std::unique_ptr<CWallet> pwallet;
    // (transaction hash, change) in the order notified
    std::vector<std::pair<uint256, ChangeType> > vNotified;

    void SetUp() override
    {
        ConnectionTest::SetUp();
        pwallet = OpenWallet(WALLET_FILE);
        AddTestKey(*pwallet, 1);
        pwallet->NotifyTransactionChanged.connect(
            [this](CWallet*, const uint256& hash, ChangeType ct) { vNotified.emplace_back(hash, ct); });
        RegisterWallet(pwallet.get());
    }

    void TearDown() override
    {
        UnregisterWallet(pwallet.get());
        pwallet.reset();
        mapArgs.erase("-walletnotify");
        SetMockTime(0);
        CloseWalletDatabase();
        ConnectionTest::TearDown();
    }

    // A wallet on strFile in the data directory, loaded (made when missing).
    static std::unique_ptr<CWallet> OpenWallet(const std::string& strFile)
    {
        std::unique_ptr<CWallet> wallet(new CWallet(strFile));
        bool fFirstRun = false;
        EXPECT_EQ(wallet->LoadWallet(fFirstRun), WALLET_LOAD_OK);
        return wallet;
    }

    static void AddTestKey(CWallet& wallet, int n)
    {
        const CKey key = TestKey(n);
        LOCK(wallet.cs_wallet);
        EXPECT_TRUE(wallet.AddKeyPubKey(key, key.GetPubKey()));
    }

    static CTxDestination TestKeyDestination(int n) { return TestKey(n).GetPubKey().GetID(); }

    // Offers tx to the memory pool as a peer's transaction would be.
    static bool Admit(const CTransaction& txIn)
    {
        LOCK(cs_main);
        CTransaction tx = txIn;
        return AcceptToMemoryPool(mempool, tx, false, nullptr);
    }

    // A stake block on the tip holding vtx, staked with stakeCoin (paid to
    // test key 0) and claiming the fees; stored, not connected.
    std::pair<CBlock, CBlockIndex*> StakeBlock(const std::vector<CTransaction>& vtx, const TestCoin& stakeCoin,
                                               CAmount nFees, int nStakeKey = 0)
    {
        const CTransaction coinstake =
            Spend({stakeCoin}, {CTxOut(0, CScript()), CTxOut(stakeCoin.Output().nValue + nFees, TestKeyScript(nStakeKey))});
        CBlock block = MakeConnectableBlock(chain.Tip(), vtx, &coinstake);
        CBlockIndex* pindex = chain.StoreBlock(block);
        return std::make_pair(block, pindex);
    }

    const CWalletTx* Record(const uint256& hash) const { return pwallet->GetWalletTx(hash); }
};

#endif // TAVRIN_TEST_WALLET_WALLET_CHAIN_FIXTURE_H
