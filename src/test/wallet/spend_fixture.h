#ifndef TAVRIN_TEST_WALLET_SPEND_FIXTURE_H
#define TAVRIN_TEST_WALLET_SPEND_FIXTURE_H

// A file-backed wallet holding test key 0, whose coins arrive in blocks of
// the chain builder's chain on the test-only set, for the tests of spending:
// listing, selection, balances, payments and the mixing inputs. The random
// source is pinned; mixing denominations are filled.

#include "chainstate.h"
#include "test/lib/chain/chainbuilder.h"
#include "test/lib/wallet/closedwalletdb.h"
#include "test/lib/wallet/pinnedrandom.h"
#include "txdb-leveldb.h"
#include "txmempool.h"
#include "util.h"
#include "wallet.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class SpendTest : public ChainBuilderTest<CChainParams::UNITTEST>
{
protected:
    static constexpr const char* WALLET_FILE = "wallet.dat";
    // The denominations as start-up fills them.
    static std::vector<CAmount> Denominations()
    {
        return {100001000000LL, 10000100000LL, 1000010000LL, 100001000LL, 10000100LL};
    }

    std::unique_ptr<CWallet> pwallet;
    PinnedWalletRandom rnd;
    std::vector<CAmount> vSavedDenominations;
    int nSavedRounds = 0;
    CAmount nSavedFee = 0;

    void SetUp() override
    {
        vSavedDenominations = fogWeaveDenominations;
        fogWeaveDenominations = Denominations();
        nSavedRounds = nFogweaveRounds;
        nSavedFee = nTransactionFee;
        pwallet.reset(new CWallet(WALLET_FILE));
        bool fFirstRun = false;
        ASSERT_EQ(pwallet->LoadWallet(fFirstRun), WALLET_LOAD_OK);
        const CKey key = TestKey(0);
        LOCK(pwallet->cs_wallet);
        ASSERT_TRUE(pwallet->AddKeyPubKey(key, key.GetPubKey()));
        ASSERT_TRUE(pwallet->TopUpKeyPool(5));
    }

    void TearDown() override
    {
        pwallet.reset();
        fogWeaveDenominations = vSavedDenominations;
        nFogweaveRounds = nSavedRounds;
        nTransactionFee = nSavedFee;
        fLiteMode = false;
        fMasterNode = false;
        fWalletUnlockStakingOnly = false;
        CloseWalletDatabase();
    }

    // Puts tx in a new block on the tip and into the wallet linked to it, then
    // adds blocks until it has nDepth confirmations; its record.
    const CWalletTx* Confirm(const CTransaction& tx, int nDepth = 1)
    {
        chain.AddBlock({tx});
        const CBlock& block = chain.Block(chain.Tip());
        CWalletTx wtx(pwallet.get(), tx);
        {
            LOCK(cs_main);
            EXPECT_GT(wtx.SetMerkleBranch(&block), 0);
        }
        EXPECT_TRUE(pwallet->AddToWallet(wtx));
        if (nDepth > 1)
            chain.AddBlocks(nDepth - 1);
        return pwallet->GetWalletTx(tx.GetHash());
    }

    // A confirmed transaction paying these values to test key 0 (or to the
    // given script); its record.
    const CWalletTx* Receive(const std::vector<CAmount>& values, int nDepth = 1, const CScript& script = CScript())
    {
        std::vector<CTxOut> vout;
        for (CAmount v : values)
            vout.push_back(CTxOut(v, script.empty() ? TestKeyScript(0) : script));
        return Confirm(FundingTx(vout, chain.Tip()->nTime, ++nTag), nDepth);
    }

    // An unconfirmed record in the wallet only: spends the given outpoints
    // (their scripts are not checked) and pays values to test key 0.
    const CWalletTx* Record(const std::vector<COutPoint>& vin, const std::vector<CAmount>& values)
    {
        CTransaction tx;
        tx.nTime = chain.Tip()->nTime;
        for (const COutPoint& prevout : vin)
            tx.vin.push_back(CTxIn(prevout));
        for (CAmount v : values)
            tx.vout.push_back(CTxOut(v, TestKeyScript(0)));
        EXPECT_TRUE(pwallet->AddToWallet(CWalletTx(pwallet.get(), tx)));
        return pwallet->GetWalletTx(tx.GetHash());
    }

    std::vector<COutput> Available(AvailableCoinsType nType = ALL_COINS, const CCoinControl* coinControl = nullptr,
                                   bool useIX = false, bool fOnlyConfirmed = true)
    {
        std::vector<COutput> v;
        pwallet->AvailableCoins(v, fOnlyConfirmed, coinControl, nType, useIX);
        return v;
    }

    static std::vector<CAmount> Values(const std::vector<COutput>& v)
    {
        std::vector<CAmount> values;
        for (const COutput& out : v)
            values.push_back(out.Value());
        std::sort(values.begin(), values.end());
        return values;
    }

private:
    // Process-wide, so no two tests make the same transaction: the round
    // cache outlives a test.
    static inline uint32_t nTag = 0;
};

#endif // TAVRIN_TEST_WALLET_SPEND_FIXTURE_H
