/*
 * Checks the in-memory side of the wallet: which keys a key store accepts, how key metadata moves
 * the first key time, and how transactions spending the same coin come to share texts. The wallets
 * are built without a file name and get their state from LoadKeyMetadata and from AddToWallet with
 * its second argument true. The wallet tests hold cs_wallet throughout, because they read the
 * wallet's maps and fields directly.
 */
#include "test/wallet/wallet_fixture.h"

#include "crypter.h"
#include "wallet.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

typedef WalletDbTest WalletObjectTest;

// The second input is unique to nPos, so two calls with the same prevout still give different
// hashes. The position and both times also come from nPos, so a test can tell whose value it sees:
// 3 gives smart time 4 and received time 13.
CWalletTx Spending(const COutPoint& prevout, int64_t nPos, const std::string& strComment)
{
    CTransaction tx;
    tx.vin.push_back(CTxIn(prevout));
    tx.vin.push_back(CTxIn(COutPoint(uint256((uint64_t)nPos + 100), 0)));
    tx.vout.push_back(CTxOut(COIN, CScript() << OP_TRUE));
    CWalletTx wtx(nullptr, tx);
    wtx.nOrderPos = nPos;
    wtx.mapValue["comment"] = strComment;
    wtx.strFromAccount = strComment;
    wtx.nTimeSmart = (unsigned int)nPos + 1;
    wtx.nTimeReceived = (unsigned int)nPos + 10;
    return wtx;
}

} // namespace

// The store holds plain keys or encrypted ones, never both.
TEST_F(WalletObjectTest, KeyStoreIsPlainOrEncrypted)
{
    const TestKey k1, k2;
    // Filler, not a real ciphertext: the store takes it without trying to decrypt it.
    const std::vector<unsigned char> vchSecret(48, 9);

    CCryptoKeyStore plain;
    EXPECT_TRUE(plain.AddKeyPubKey(k1.key, k1.pub));
    EXPECT_FALSE(plain.AddCryptedKey(k2.pub, vchSecret));
    EXPECT_FALSE(plain.IsCrypted());
    EXPECT_FALSE(plain.HaveKey(k2.pub.GetID()));
    CPubKey pub;
    EXPECT_TRUE(plain.GetPubKey(k1.pub.GetID(), pub));
    EXPECT_EQ(pub, k1.pub);

    CCryptoKeyStore encrypted;
    EXPECT_TRUE(encrypted.AddCryptedKey(k1.pub, vchSecret));
    EXPECT_TRUE(encrypted.IsCrypted());
    EXPECT_FALSE(encrypted.AddKeyPubKey(k2.key, k2.pub));
    EXPECT_TRUE(encrypted.HaveKey(k1.pub.GetID()));
    EXPECT_FALSE(encrypted.HaveKey(k2.pub.GetID()));
    EXPECT_TRUE(encrypted.GetPubKey(k1.pub.GetID(), pub));
    EXPECT_EQ(pub, k1.pub);
    EXPECT_FALSE(encrypted.GetPubKey(k2.pub.GetID(), pub));
    CKey key;
    EXPECT_FALSE(encrypted.GetKey(k1.pub.GetID(), key)); // no master key to decrypt with
    // Starts with a key the store lacks, to show that GetKeys replaces the set's content instead
    // of adding to it.
    std::set<CKeyID> ids = {k2.pub.GetID()};
    encrypted.GetKeys(ids);
    EXPECT_EQ(ids, std::set<CKeyID>({k1.pub.GetID()}));
}

TEST_F(WalletObjectTest, KeyMetadataLowersTheFirstKeyTime)
{
    const TestKey k;
    CWallet wallet;
    LOCK(wallet.cs_wallet);
    struct Case {
        int64_t nCreateTime;
        int64_t nTimeFirstKey;
    };
    // The rows run in order on one wallet, so each builds on the last: 5000 replaces the unset 0,
    // 7000 is later and changes nothing, 3000 lowers the time, and the final 0 means no time and
    // leaves 3000.
    const Case cases[] = {{0, 0}, {5000, 5000}, {7000, 5000}, {3000, 3000}, {0, 3000}};
    for (const Case& c : cases) {
        EXPECT_TRUE(wallet.LoadKeyMetadata(k.pub, CKeyMetadata(c.nCreateTime)));
        EXPECT_EQ(wallet.nTimeFirstKey, c.nTimeFirstKey) << c.nCreateTime;
        EXPECT_EQ(wallet.mapKeyMetadata[k.pub.GetID()].nCreateTime, c.nCreateTime);
    }
}

// Loaded transactions that spend one outpoint share the texts of the one
// ordered first; a coinbase spends nothing.
TEST_F(WalletObjectTest, LoadedSpendersOfOneOutpointShareTheirTexts)
{
    CWallet wallet;
    LOCK(wallet.cs_wallet);
    const COutPoint shared(uint256(42), 1);
    const CWalletTx later = Spending(shared, 7, "later");
    const CWalletTx earlier = Spending(shared, 3, "earlier");
    // The later one goes in first, so its own texts must be overwritten when the earlier one
    // arrives.
    EXPECT_TRUE(wallet.AddToWallet(later, true));
    EXPECT_TRUE(wallet.AddToWallet(earlier, true));

    const CWalletTx& stored = wallet.mapWallet.at(later.GetHash());
    EXPECT_EQ(stored.pwallet, &wallet);
    EXPECT_EQ(stored.mapValue.at("comment"), "earlier");
    EXPECT_EQ(stored.strFromAccount, "earlier");
    EXPECT_EQ(stored.nTimeSmart, 4u);
    EXPECT_EQ(stored.nTimeReceived, 17u); // its own
    EXPECT_EQ(stored.nOrderPos, 7);
    EXPECT_EQ(wallet.mapWallet.at(earlier.GetHash()).mapValue.at("comment"), "earlier");
    EXPECT_EQ(wallet.mapTxSpends.count(shared), 2u);
    // Two entries for the shared outpoint, and one each for the inputs 107 and 103 that Spending
    // adds.
    EXPECT_EQ(wallet.mapTxSpends.size(), 4u);

    CTransaction coinbase;
    // A single default input has a null prevout, which is what marks a coinbase.
    coinbase.vin.resize(1);
    coinbase.vin[0].scriptSig = CScript() << OP_1 << OP_2;
    coinbase.vout.push_back(CTxOut(COIN, CScript() << OP_TRUE));
    EXPECT_TRUE(wallet.AddToWallet(CWalletTx(nullptr, coinbase), true));
    EXPECT_EQ(wallet.mapTxSpends.size(), 4u);
    EXPECT_EQ(wallet.wtxOrdered.size(), 3u);
    EXPECT_EQ(wallet.wtxOrdered.begin()->first, -1); // the coinbase has no position
}
