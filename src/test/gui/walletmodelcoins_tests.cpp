// The wallet model's coin queries on the funded GUI node: the grouped list
// with locked outputs and change traced to the address that paid for it, the
// outputs behind outpoints, and the locked-coin set.

#include "gui/walletmodel.h"

#include "test/lib/gui/guinode.h"
#include "test/lib/gui/txfixtures.h"

#include "base58.h"
#include "chainstate.h"
#include "destination.h"
#include "jsonvalue.h"
#include "key.h"
#include "rpcserver.h"
#include "sync.h"
#include "wallet.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace json_spirit;

namespace {

std::vector<COutPoint> Available()
{
    std::vector<COutput> vCoins;
    pwalletMain->AvailableCoins(vCoins, true, nullptr, ALL_COINS, false);
    std::vector<COutPoint> v;
    for (const COutput& out : vCoins)
        v.push_back(COutPoint(out.tx->GetHash(), (unsigned int)out.nOut));
    return v;
}

std::vector<COutPoint> Outpoints(const std::vector<ListedCoin>& coins)
{
    std::vector<COutPoint> v;
    for (const ListedCoin& coin : coins)
        v.push_back(coin.outpoint);
    return v;
}

// The wallet's own output of a payment that is not the payee's: its change.
COutPoint ChangeOf(const uint256& hash, const std::string& strPayee)
{
    LOCK2(cs_main, pwalletMain->cs_wallet);
    const CWalletTx* wtx = pwalletMain->GetWalletTx(hash);
    EXPECT_TRUE(wtx != nullptr);
    for (unsigned int i = 0; wtx && i < wtx->vout.size(); ++i) {
        CTxDestination dest;
        if (IsMine(*pwalletMain, wtx->vout[i].scriptPubKey) == MINE_SPENDABLE &&
            ExtractDestination(wtx->vout[i].scriptPubKey, dest) && CtavrincoinAddress(dest).ToString() != strPayee)
            return COutPoint(hash, i);
    }
    ADD_FAILURE() << "no change in " << hash.GetHex();
    return COutPoint();
}

// Pays strPayee from exactly one output: every other one is locked meanwhile.
uint256 PayFrom(const COutPoint& from, const std::string& strPayee, double dAmount)
{
    std::vector<COutPoint> vLocked;
    {
        LOCK(pwalletMain->cs_wallet);
        for (const COutPoint& out : Available())
            if (!(out == from)) {
                pwalletMain->LockCoin(out);
                vLocked.push_back(out);
            }
    }
    const uint256 hash = HashOf(CallTable("sendtoaddress", Array{strPayee, dAmount}));
    LOCK(pwalletMain->cs_wallet);
    for (const COutPoint& out : vLocked)
        pwalletMain->UnlockCoin(out);
    return hash;
}

} // namespace

class CoinQueriesOnNode : public GuiNodeTest
{
};

// The list: mature coins under the funding address, change of change under
// the labelled address whose coins paid for it, a locked output after the
// listed ones of its address, watch-only outputs never, locked or not.
TEST_F(CoinQueriesOnNode, ListCoins)
{
    ASSERT_TRUE(node->MineToWallet(6));
    WalletModel model(pwalletMain, nullptr);
    const std::string strFunding = AddressOf(node->FundingScript());
    {
        LOCK(pwalletMain->cs_wallet);
        pwalletMain->SetAddressBookName(CtavrincoinAddress(strFunding).Get(), "Mining");
    }

    std::map<QString, std::vector<ListedCoin> > mapCoins;
    model.listCoins(mapCoins);
    ASSERT_EQ(mapCoins.size(), 1u);
    const std::vector<ListedCoin>& funded = mapCoins[QString::fromStdString(strFunding)];
    EXPECT_EQ(Outpoints(funded), Available());
    ASSERT_FALSE(funded.empty());
    {
        LOCK2(cs_main, pwalletMain->cs_wallet);
        for (const ListedCoin& coin : funded) {
            const CWalletTx* wtx = pwalletMain->GetWalletTx(coin.outpoint.hash);
            ASSERT_TRUE(wtx != nullptr);
            EXPECT_EQ(coin.nDepth, wtx->GetDepthInMainChain(false));
            EXPECT_EQ(coin.nTime, wtx->GetTxTime());
            EXPECT_EQ(coin.txout, wtx->vout[coin.outpoint.n]);
            EXPECT_FALSE(coin.fImmatureStake) << "a coinbase is no stake";
        }
    }

    // A watched address, paid and confirmed; its output locked. First, so
    // that its payment spends nothing of the change chain below.
    CKey watched;
    ASSERT_TRUE(watched.MakeNewKey(true));
    const std::string strWatched = CtavrincoinAddress(watched.GetPubKey().GetID()).ToString();
    CallTable("importaddress", Array{strWatched, "watched", false});
    const uint256 txWatched = HashOf(CallTable("sendtoaddress", Array{strWatched, 2.0}));
    ASSERT_TRUE(node->MineToWallet(1, WalletTxBuilder::Pool()));
    COutPoint watchedOut;
    {
        LOCK2(cs_main, pwalletMain->cs_wallet);
        const CWalletTx* wtx = pwalletMain->GetWalletTx(txWatched);
        ASSERT_TRUE(wtx != nullptr);
        for (unsigned int i = 0; i < wtx->vout.size(); ++i)
            if (AddressOf(wtx->vout[i].scriptPubKey) == strWatched)
                watchedOut = COutPoint(txWatched, i);
        pwalletMain->LockCoin(watchedOut);
    }

    // Change of change: funding coin -> change C1 -> change C2, each spent
    // as the only input of a payment to a foreign key.
    const std::string strForeign = AddressOf(WalletTxBuilder::Foreign());
    const uint256 tx1 = PayFrom(Available().front(), strForeign, 1.0);
    const COutPoint c1 = ChangeOf(tx1, strForeign);
    ASSERT_TRUE(node->MineToWallet(1, WalletTxBuilder::Pool()));
    const uint256 tx2 = PayFrom(c1, strForeign, 0.5);
    const COutPoint c2 = ChangeOf(tx2, strForeign);
    ASSERT_TRUE(node->MineToWallet(1, WalletTxBuilder::Pool()));

    // A spendable coin of the funding address locked: listed last.
    std::vector<COutPoint> vAvailable = Available();
    ASSERT_GE(vAvailable.size(), 3u);
    const COutPoint locked = vAvailable[1];
    model.lockCoin(locked);
    vAvailable = Available();

    mapCoins.clear();
    model.listCoins(mapCoins);
    ASSERT_EQ(mapCoins.size(), 1u) << "change traced back, nothing watched";
    std::vector<COutPoint> vExpected;
    for (const COutPoint& out : vAvailable)
        if (!(out == watchedOut))
            vExpected.push_back(out);
    vExpected.push_back(locked);
    const std::vector<COutPoint> vListed = Outpoints(mapCoins[QString::fromStdString(strFunding)]);
    EXPECT_EQ(vListed, vExpected);
    EXPECT_NE(std::find(vListed.begin(), vListed.end(), c2), vListed.end()) << "change of change";
    EXPECT_EQ(std::find(vListed.begin(), vListed.end(), c1), vListed.end()) << "spent";
}

// Outputs behind outpoints: unknown transactions, outputs past the end and a
// transaction in no block and no pool give nothing; one in the pool comes
// with depth 0; order is kept. The lock set: lock, test, list (appended),
// unlock; unlocking what is not locked changes nothing.
TEST_F(CoinQueriesOnNode, OutputsAndLocks)
{
    ASSERT_TRUE(node->MineToWallet(5));
    WalletModel model(pwalletMain, nullptr);
    const std::vector<COutPoint> vAvailable = Available();
    ASSERT_GE(vAvailable.size(), 2u);

    WalletTxBuilder b;
    const uint256 nowhere = b.Add({WalletTxBuilder::ForeignInput()}, {CTxOut(COIN, b.Own())});
    const std::string strOwn = AddressOf(b.Own());
    const uint256 pooled = HashOf(CallTable("sendtoaddress", Array{strOwn, 1.5}));

    const COutPoint confirmed = vAvailable[0];
    const std::vector<COutPoint> vAsked = {
        COutPoint(pooled, 0),        WalletTxBuilder::ForeignInput(), COutPoint(confirmed.hash, 99),
        COutPoint(nowhere, 0),       confirmed,
    };
    std::vector<ListedCoin> vOutputs;
    model.getOutputs(vAsked, vOutputs);
    ASSERT_EQ(Outpoints(vOutputs), (std::vector<COutPoint>{COutPoint(pooled, 0), confirmed}));
    EXPECT_EQ(vOutputs[0].nDepth, 0) << "in the pool";
    EXPECT_GT(vOutputs[1].nDepth, 0);
    {
        LOCK(pwalletMain->cs_wallet);
        EXPECT_EQ(vOutputs[1].txout, pwalletMain->GetWalletTx(confirmed.hash)->vout[confirmed.n]);
    }

    const COutPoint other = vAvailable[1];
    EXPECT_FALSE(model.isLockedCoin(confirmed.hash, confirmed.n));
    model.lockCoin(confirmed);
    EXPECT_TRUE(model.isLockedCoin(confirmed.hash, confirmed.n));
    EXPECT_FALSE(model.isLockedCoin(confirmed.hash, confirmed.n + 1));
    model.unlockCoin(other);
    std::vector<COutPoint> vLocked{other};
    model.listLockedCoins(vLocked);
    EXPECT_EQ(vLocked, (std::vector<COutPoint>{other, confirmed}));
    model.unlockCoin(confirmed);
    EXPECT_FALSE(model.isLockedCoin(confirmed.hash, confirmed.n));
    vLocked.clear();
    model.listLockedCoins(vLocked);
    EXPECT_TRUE(vLocked.empty());

    // The key store's public keys by key id.
    CPubKey pubkey;
    CTxDestination dest = CtavrincoinAddress(strOwn).Get();
    ASSERT_TRUE(model.getPubKey(boost::get<CKeyID>(dest), pubkey));
    EXPECT_EQ(pubkey.GetID(), boost::get<CKeyID>(dest));
    EXPECT_FALSE(model.getPubKey(CKeyID(uint160(7)), pubkey));
}
