// GCC 12 misreads boost::signals2's slot groups on connect as uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// A stealth payment from one wallet on the test-only chain to another's
// encrypted stealth address, found there locked and unlocked and spent.

#include "test/wallet/spend_fixture.h"

#include "interpreter.h"
#include "sign.h"
#include "txmempool.h"
#include "utilstrencodings.h"
#include "walletstealth.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const SecureString PASS("payee-pw!");

class StealthPaymentTest : public SpendTest
{
protected:
    std::unique_ptr<CWallet> pwalletB;

    void TearDown() override
    {
        pwalletB.reset();
        SpendTest::TearDown();
    }

    // Wallet B: encrypted, unlocked, with one owned stealth address.
    CStealthAddress PayeeWallet()
    {
        pwalletB.reset(new CWallet("payee.dat"));
        bool fFirstRun = false;
        EXPECT_EQ(pwalletB->LoadWallet(fFirstRun), WALLET_LOAD_OK);
        EXPECT_TRUE(pwalletB->EncryptWallet(PASS));
        EXPECT_TRUE(pwalletB->Unlock(PASS));
        CStealthAddress sx;
        std::string sError;
        EXPECT_TRUE(pwalletB->NewStealthAddress(sError, "b", sx));
        CStealthAddress sxAdd = sx;
        EXPECT_TRUE(pwalletB->AddStealthAddress(sxAdd));
        sx.scan_secret.clear();
        sx.spend_secret.clear();
        return sx; // as the payer knows it
    }

    // The output of tx that is not the ephemeral key and pays nValue.
    static int PaymentIndex(const CTransaction& tx, CAmount nValue)
    {
        for (size_t i = 0; i < tx.vout.size(); i++)
            if (tx.vout[i].nValue == nValue)
                return (int)i;
        return -1;
    }

    static bool SpendsOutput(const CWallet& wallet, const CTransaction& txPay, int nOut)
    {
        CTransaction txSpend;
        txSpend.vin.push_back(CTxIn(COutPoint(txPay.GetHash(), nOut)));
        txSpend.vout.push_back(CTxOut(COIN, TestKeyScript(3)));
        return SignSignature(wallet, txPay, txSpend, 0) && VerifySignature(txPay, txSpend, 0, SCRIPT_FLAG_P2SH, 0);
    }
};

} // namespace

TEST_F(StealthPaymentTest, PaidFoundLockedAndUnlockedThenSpent)
{
    Receive({20 * COIN});
    const CStealthAddress sxB = PayeeWallet();

    CWalletTx wtx;
    std::string sError;
    ASSERT_TRUE(pwallet->SendStealthMoneyToDestination(sxB, 5 * COIN, "", wtx, sError)) << sError;
    EXPECT_TRUE(sError.empty());
    CTransaction txPooled;
    EXPECT_TRUE(mempool.lookup(wtx.GetHash(), txPooled));
    EXPECT_TRUE(wtx.mapValue.count("n_0") == 0 && wtx.mapValue.count("n_1") == 0 && wtx.mapValue.count("n_2") == 0);

    // The ephemeral-key output: exactly OP_RETURN, a 33-byte push and the key.
    std::vector<int> vEphem;
    for (size_t i = 0; i < wtx.vout.size(); i++) {
        const CScript& script = wtx.vout[i].scriptPubKey;
        if (!script.empty() && script[0] == OP_RETURN) {
            vEphem.push_back((int)i);
            EXPECT_EQ(wtx.vout[i].nValue, 0);
            ASSERT_EQ(script.size(), 35u);
            EXPECT_EQ(HexStr(script.begin(), script.begin() + 2), "6a21");
        }
    }
    ASSERT_EQ(vEphem.size(), 1u);
    const int nPay = PaymentIndex(wtx, 5 * COIN);
    ASSERT_GE(nPay, 0);

    // Locked, B finds the payment without the secret; unlocked, it completes
    // the key and can spend.
    ASSERT_TRUE(pwalletB->Lock());
    mapValue_t mapNarr;
    ASSERT_TRUE(pwalletB->FindStealthTransactions(wtx, mapNarr));
    CTxDestination dest;
    ASSERT_TRUE(ExtractDestination(wtx.vout[nPay].scriptPubKey, dest));
    const CKeyID keyId = boost::get<CKeyID>(dest);
    EXPECT_TRUE(pwalletB->HaveKey(keyId));
    EXPECT_FALSE(SpendsOutput(*pwalletB, wtx, nPay));
    {
        LOCK(pwalletB->cs_wallet);
        EXPECT_EQ(pwalletB->mapStealthKeyMeta.count(keyId), 1u);
        EXPECT_EQ(pwalletB->mapAddressBook[CTxDestination(keyId)], sxB.Encoded());
    }
    ASSERT_TRUE(pwalletB->Unlock(PASS));
    EXPECT_TRUE(SpendsOutput(*pwalletB, wtx, nPay));
    EXPECT_FALSE(SpendsOutput(*pwallet, wtx, nPay)); // the payer holds no key to it

    // The payer's own wallet saw an ephemeral key but found nothing of its own.
    LOCK(pwallet->cs_wallet);
    EXPECT_EQ(pwallet->nFoundStealth, 0u);
}

TEST_F(StealthPaymentTest, ThePaymentLeavesTheRestOfTheBalanceAsChange)
{
    Receive({20 * COIN});
    const CStealthAddress sxB = PayeeWallet();
    // A balance exactly amount plus the fee per kilobyte is not enough.
    nTransactionFee = 15 * COIN;
    CWalletTx wtx;
    std::string sError;
    EXPECT_FALSE(pwallet->SendStealthMoneyToDestination(sxB, 5 * COIN, "", wtx, sError));
    EXPECT_EQ(sError, "Insufficient funds");
    nTransactionFee = CENT;
    ASSERT_TRUE(pwallet->SendStealthMoneyToDestination(sxB, 5 * COIN, "", wtx, sError)) << sError;
    ASSERT_EQ(wtx.vout.size(), 3u); // payment, ephemeral key, change
    CAmount nOut = 0;
    for (const CTxOut& out : wtx.vout)
        nOut += out.nValue;
    EXPECT_EQ(nOut, 20 * COIN - CENT);
}

// With a narration the ephemeral-key output carries it encrypted (16 to 48
// bytes), the memory pool takes the payment, and the payer's record and the
// payee's detector read it under the payment's index; one whose ciphertext
// would pass 48 bytes is refused before a coin is touched.
TEST_F(StealthPaymentTest, NarrationsReachThePayee)
{
    Receive({20 * COIN, 20 * COIN, 20 * COIN});
    const CStealthAddress sxB = PayeeWallet();
    struct Case {
        std::string sNarr;
        size_t nCipher;
        std::string sError;
    };
    const Case cases[] = {
        {"a", 16, ""},
        {std::string(24, 'n'), 32, ""},
        {std::string(47, 'n'), 48, ""},
        {std::string(48, 'n'), 0, "Encrypted narration is too long."},
    };
    for (const Case& c : cases) {
        const size_t nPoolBefore = mempool.size();
        CWalletTx wtx;
        std::string sError;
        EXPECT_EQ(pwallet->SendStealthMoneyToDestination(sxB, 5 * COIN, c.sNarr, wtx, sError), c.sError.empty())
            << c.sNarr.size();
        EXPECT_EQ(sError, c.sError) << c.sNarr.size();
        if (!c.sError.empty()) {
            EXPECT_TRUE(wtx.vout.empty());
            EXPECT_EQ(mempool.size(), nPoolBefore);
            continue;
        }
        EXPECT_TRUE(mempool.contains(wtx.GetHash())) << c.sNarr.size();
        size_t nEphem = 0;
        for (const CTxOut& out : wtx.vout)
            if (!out.scriptPubKey.empty() && out.scriptPubKey[0] == OP_RETURN)
                nEphem = out.scriptPubKey.size();
        EXPECT_EQ(nEphem, 2 + 33 + 2 + c.nCipher) << c.sNarr.size();
        const std::string strKey = "n_" + std::to_string(PaymentIndex(wtx, 5 * COIN));
        EXPECT_EQ(wtx.mapValue[strKey], c.sNarr) << c.sNarr.size();
        mapValue_t mapNarr;
        ASSERT_TRUE(pwalletB->FindStealthTransactions(wtx, mapNarr));
        EXPECT_EQ(mapNarr, (mapValue_t{{strKey, c.sNarr}})) << c.sNarr.size();
    }
}
