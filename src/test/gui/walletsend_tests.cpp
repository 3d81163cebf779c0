// Payments from the wallet model of the funded GUI node to a whole node B
// (tavrin-testnode -fullnode -testparams) on 127.0.0.1, read back over B's
// RPC port: plain and stealth payments, narrations, and the fee question
// asked with the locks free, again for a fee that rose, and after a
// staking-only unlock.

#include "gui/walletmodel.h"
#include "gui/walletmodeltransaction.h"

#include "test/lib/chain/minerdoubles.h"
#include "test/lib/gui/guinode.h"
#include "test/lib/gui/sendfixture.h"
#include "test/lib/testutil.h"
#include "test/lib/wallet/fastcalibration.h"
#include "test/lib/wallet/pinnedrandom.h"

#include "base58.h"
#include "chainstate.h"
#include "coincontrol.h"
#include "jsonwriter.h"
#include "miner.h"
#include "minerwallet.h"
#include "rpcserver.h"
#include "sync.h"
#include "txmempool.h"
#include "ui_interface.h"
#include "util.h"
#include "utiltime.h"
#include "wallet.h"

#include <QSignalSpy>

#include <boost/signals2/connection.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace json_spirit;

namespace {

const CAmount TVR = COIN;

SendCoinsRecipient Recipient(const std::string& strAddress, CAmount amount, const std::string& strLabel = "")
{
    SendCoinsRecipient rcp;
    rcp.address = QString::fromStdString(strAddress);
    rcp.label = QString::fromStdString(strLabel);
    rcp.amount = amount;
    return rcp;
}

// Counts coinsSent (its wallet pointer has no meta type for a spy).
struct SentRecorder {
    QList<SendCoinsRecipient> sent;
    explicit SentRecorder(WalletModel& model)
    {
        QObject::connect(&model, &WalletModel::coinsSent,
                         [this](CWallet*, SendCoinsRecipient rcp, QByteArray tx) {
                             EXPECT_TRUE(tx.isEmpty());
                             sent.push_back(rcp);
                         });
    }
};

} // namespace

// Funded and B connected, with B at our height.
class WalletSendToPeer : public PeerPaymentTest
{
};

// Two plain recipients on B: both paid in one transaction at the prepared
// fee, labels stored here, coinsSent once each; then B's balance after a
// block.
TEST_F(WalletSendToPeer, PlainPaymentReachesB)
{
    WalletModel model(pwalletMain, nullptr);
    SentRecorder sent(model);
    FeeAnswer fee;
    const std::string b1 = B("getnewaddress").get_str(), b2 = B("getnewaddress").get_str();

    WalletModelTransaction tx(
        QList<SendCoinsRecipient>{Recipient(b1, 12 * TVR + 34, "B one"), Recipient(b2, 3 * TVR, "B two")});
    ASSERT_EQ(model.prepareTransaction(tx, nullptr).status, WalletModel::SendOk);
    const CAmount nPrepared = tx.getTransactionFee();
    ASSERT_EQ(model.sendCoins(tx, nullptr).status, WalletModel::SendOk);
    ASSERT_EQ(sent.sent.size(), 2);
    EXPECT_EQ(sent.sent[0].address.toStdString(), b1);
    EXPECT_EQ(sent.sent[1].address.toStdString(), b2);
    EXPECT_EQ(fee.asked, (std::vector<CAmount>{nPrepared}));
    EXPECT_EQ(CallTable("getaccount", Array{b1}).get_str(), "B one");
    EXPECT_EQ(CallTable("getaccount", Array{b2}).get_str(), "B two");

    // B sees it unconfirmed first.
    std::string strTxid;
    ASSERT_TRUE(WaitWithEvents([&] {
        const Array list = B("listtransactions").get_array();
        for (const Value& entry : list) {
            const Object& o = entry.get_obj();
            if (find_value(o, "address").get_str() == b1 && Granets(find_value(o, "amount")) == 12 * TVR + 34) {
                strTxid = find_value(o, "txid").get_str();
                return true;
            }
        }
        return false;
    }, 120000));
    uint256 hash;
    hash.SetHex(strTxid);
    EXPECT_EQ(PaidFee(hash), nPrepared);

    Confirm();
    EXPECT_EQ(Granets(B("getbalance")), 15 * TVR + 34);
}

// To B's stealth address: B finds the payment and its balance grows; a
// 25-byte narration is refused before anything is built.
TEST_F(WalletSendToPeer, StealthPaymentAndNarrations)
{
    WalletModel model(pwalletMain, nullptr);
    SentRecorder sent(model);
    FeeAnswer fee;
    const std::string sx = B("getnewstealthaddress", Array{"stealth"}).get_str();
    ASSERT_TRUE(model.validateAddress(QString::fromStdString(sx)));
    auto stealth = [&](CAmount amount, const std::string& strNarration) {
        SendCoinsRecipient rcp = Recipient(sx, amount, "to B");
        rcp.addressKind = 2;
        rcp.narration = QString::fromStdString(strNarration);
        return rcp;
    };

    const size_t nTxBefore = WalletTxCount();
    {
        WalletModelTransaction tx(QList<SendCoinsRecipient>{stealth(1 * TVR, std::string(25, 'n'))});
        ASSERT_EQ(model.prepareTransaction(tx, nullptr).status, WalletModel::SendOk);
        EXPECT_EQ(model.sendCoins(tx, nullptr).status, WalletModel::NarrationTooLong);
    }
    {
        // Two-byte characters: 13 of them are 26 bytes.
        WalletModelTransaction tx(QList<SendCoinsRecipient>{Recipient(B("getnewaddress").get_str(), 1 * TVR)});
        QList<SendCoinsRecipient> r = tx.getRecipients();
        r[0].narration = QString(13, QChar(0xe9));
        WalletModelTransaction wide(r);
        EXPECT_EQ(model.sendCoins(wide, nullptr).status, WalletModel::NarrationTooLong);
    }
    EXPECT_EQ(WalletTxCount(), nTxBefore);
    EXPECT_TRUE(fee.asked.empty());
    EXPECT_TRUE(sent.sent.isEmpty());

    WalletModelTransaction tx(QList<SendCoinsRecipient>{stealth(7 * TVR, "")});
    ASSERT_EQ(model.prepareTransaction(tx, nullptr).status, WalletModel::SendOk);
    ASSERT_EQ(model.sendCoins(tx, nullptr).status, WalletModel::SendOk);
    ASSERT_EQ(sent.sent.size(), 1);
    Confirm();
    ASSERT_TRUE(WaitWithEvents([&] { return Granets(B("getbalance")) == 7 * TVR; }, 120000));
    // The stealth address is kept with its label.
    {
        LOCK(pwalletMain->cs_wallet);
        bool fFound = false;
        for (const CStealthAddress& s : pwalletMain->stealthAddresses)
            fFound = fFound || (s.Encoded() == sx && s.label == "to B");
        EXPECT_TRUE(fFound);
    }
}

// One payment to B's stealth address with a 24-byte narration and to a plain
// address of B with one of its own: B finds the stealth payment and both
// narrations, each under its payment's output, as does our own record. The
// stealth payment and its ephemeral-key output are placed as the wallet's
// draw says (here: the key first), not always in the order they were listed.
TEST_F(WalletSendToPeer, NarrationsReachB)
{
    WalletModel model(pwalletMain, nullptr);
    FeeAnswer fee;
    const std::string sx = B("getnewstealthaddress", Array{"stealth"}).get_str();
    const std::string b1 = B("getnewaddress").get_str();
    SendCoinsRecipient toStealth = Recipient(sx, 3 * TVR, "to B");
    toStealth.addressKind = 2;
    toStealth.narration = QString::fromStdString(std::string(24, 'n'));
    SendCoinsRecipient toPlain = Recipient(b1, 2 * TVR, "plain");
    toPlain.narration = QString::fromUtf8("f\xc3\xbcr B");
    WalletModelTransaction tx(QList<SendCoinsRecipient>{toStealth, toPlain});
    ASSERT_EQ(model.prepareTransaction(tx, nullptr).status, WalletModel::SendOk);
    uint256 hash;
    {
        PinnedWalletRandom rnd;
        rnd.vRandInt.assign({1}); // the stealth pair swapped; then the change first
        ASSERT_EQ(model.sendCoins(tx, nullptr).status, WalletModel::SendOk);
        std::vector<uint256> vHashes;
        mempool.queryHashes(vHashes);
        ASSERT_EQ(vHashes.size(), 1u);
        hash = vHashes[0];
    }
    const std::string strTxid = hash.GetHex();

    // Ours: change, ephemeral key, stealth payment, plain payment, narration.
    std::map<std::string, std::string> ours;
    {
        LOCK2(cs_main, pwalletMain->cs_wallet);
        const CWalletTx* wtx = pwalletMain->GetWalletTx(hash);
        ASSERT_TRUE(wtx);
        ASSERT_EQ(wtx->vout.size(), 5u);
        EXPECT_EQ(wtx->vout[1].nValue, 0);
        EXPECT_EQ(wtx->vout[2].nValue, 3 * TVR);
        EXPECT_EQ(wtx->vout[3].nValue, 2 * TVR);
        EXPECT_EQ(wtx->vout[4].nValue, 0);
        for (const auto& item : wtx->mapValue)
            if (item.first.compare(0, 2, "n_") == 0)
                ours.insert(item);
    }
    const std::map<std::string, std::string> expected{{"n_2", std::string(24, 'n')}, {"n_3", "f\xc3\xbcr B"}};
    EXPECT_EQ(ours, expected);

    // B's: both received entries carry both narrations.
    auto narrations = [&](const Object& o) {
        std::map<std::string, std::string> found;
        for (const Pair& p : o)
            if (p.name_.compare(0, 2, "n_") == 0)
                found[p.name_] = p.value_.get_str();
        return found;
    };
    int nEntries = 0;
    ASSERT_TRUE(WaitWithEvents([&] {
        nEntries = 0;
        const Value list = B("listtransactions");
        for (const Value& entry : list.get_array()) {
            const Object& o = entry.get_obj();
            if (find_value(o, "txid").get_str() == strTxid && narrations(o) == expected)
                ++nEntries;
        }
        return nEntries == 2;
    }, 120000)) << nEntries;
    const Value details = B("gettransaction", Array{strTxid});
    EXPECT_EQ(narrations(details.get_obj()), expected);
    Confirm();
    EXPECT_EQ(Granets(B("getbalance")), 5 * TVR);
}

// The fee question is asked with cs_main and the wallet free; a spend that
// another payment took meanwhile is refused at the commit; a fee above the
// confirmed one is asked again through the model's own question whatever the
// threshold, and a refusal there sends nothing; a stealth text that does not
// parse is reported, a declined fee is not.
TEST_F(WalletSendToPeer, FeeQuestion)
{
    WalletModel model(pwalletMain, nullptr);
    QSignalSpy messages(&model, &WalletModel::message);
    FeeAnswer fee;
    const std::string b1 = B("getnewaddress").get_str();

    // Locks free while asking.
    {
        fee.answer = [](CAmount) {
            // Shared: with the locks held the thread would outlive this slot.
            auto took = std::make_shared<std::promise<bool> >();
            std::future<bool> f = took->get_future();
            std::thread other([took] {
                LOCK(cs_main);
                LOCK(pwalletMain->cs_wallet);
                took->set_value(true);
            });
            const bool fTook = f.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
            other.detach(); // joined by its own end once the locks come free
            EXPECT_TRUE(fTook) << "cs_main or the wallet lock is held while the fee question is open";
            return true;
        };
        WalletModelTransaction tx(QList<SendCoinsRecipient>{Recipient(b1, 2 * TVR)});
        ASSERT_EQ(model.prepareTransaction(tx, nullptr).status, WalletModel::SendOk);
        EXPECT_EQ(model.sendCoins(tx, nullptr).status, WalletModel::SendOk);
        EXPECT_EQ(fee.asked.size(), 1u);
    }

    // The coin taken by another payment while the question was open.
    {
        std::vector<COutput> vCoins;
        pwalletMain->AvailableCoins(vCoins, true, nullptr, ALL_COINS, false);
        ASSERT_FALSE(vCoins.empty());
        CCoinControl cc;
        cc.SelectOutpoint(COutPoint(vCoins[0].tx->GetHash(), vCoins[0].nOut));
        fee.answer = [&](CAmount) {
            CWalletTx other;
            CReserveKey key(pwalletMain);
            CAmount nFee = 0;
            std::string strReason;
            EXPECT_TRUE(pwalletMain->CreateTransaction(
                {{GetScriptForDestination(CtavrincoinAddress(b1).Get()), 1 * TVR}}, other, key, nFee, nullptr,
                strReason, &cc));
            EXPECT_TRUE(pwalletMain->CommitTransaction(other, key));
            return true;
        };
        const size_t nBefore = WalletTxCount();
        WalletModelTransaction tx(QList<SendCoinsRecipient>{Recipient(b1, 3 * TVR)});
        ASSERT_EQ(model.prepareTransaction(tx, &cc).status, WalletModel::SendOk);
        EXPECT_EQ(model.sendCoins(tx, &cc).status, WalletModel::CommitRejected);
        EXPECT_EQ(WalletTxCount(), nBefore + 1); // only the other payment
    }

    // A fee that rose after the confirmation: asked through the model's own
    // question with the new fee, not through the threshold's.
    fee.answer = [](CAmount) { return true; };
    fee.asked.clear();
    std::vector<qint64> reasked;
    bool fPayRaised = false;
    QObject::connect(&model, &WalletModel::requireFeeConfirmation, [&](qint64 nFee, bool* payFee) {
        reasked.push_back(nFee);
        *payFee = fPayRaised;
    });
    const CAmount nSavedFee = nTransactionFee;
    for (bool fPay : {false, true}) {
        fPayRaised = fPay;
        reasked.clear();
        WalletModelTransaction tx(QList<SendCoinsRecipient>{Recipient(b1, 4 * TVR)});
        ASSERT_EQ(model.prepareTransaction(tx, nullptr).status, WalletModel::SendOk);
        const CAmount nConfirmed = tx.getTransactionFee();
        nTransactionFee = nSavedFee * 3;
        const size_t nBefore = WalletTxCount();
        const WalletModel::SendStatus st = model.sendCoins(tx, nullptr).status;
        nTransactionFee = nSavedFee;
        ASSERT_EQ(reasked.size(), 1u) << fPay;
        EXPECT_GT(reasked[0], nConfirmed);
        EXPECT_EQ(reasked[0], tx.getTransactionFee());
        EXPECT_TRUE(fee.asked.empty());
        EXPECT_EQ(st, fPay ? WalletModel::SendOk : WalletModel::StealthSendFailed);
        EXPECT_EQ(WalletTxCount(), nBefore + (fPay ? 1 : 0));
    }
    EXPECT_EQ(messages.count(), 0);

    // Declined: silent. A broken stealth text: reported.
    fee.answer = [](CAmount) { return false; };
    {
        WalletModelTransaction tx(QList<SendCoinsRecipient>{Recipient(b1, 1 * TVR)});
        ASSERT_EQ(model.prepareTransaction(tx, nullptr).status, WalletModel::SendOk);
        EXPECT_EQ(model.sendCoins(tx, nullptr).status, WalletModel::StealthSendFailed);
        EXPECT_EQ(messages.count(), 0);
    }
    {
        SendCoinsRecipient rcp = Recipient(std::string(102, 'x'), 1 * TVR);
        rcp.addressKind = 2;
        WalletModelTransaction tx(QList<SendCoinsRecipient>{rcp});
        EXPECT_EQ(model.sendCoins(tx, nullptr).status, WalletModel::StealthSendFailed);
        ASSERT_EQ(messages.count(), 1);
        EXPECT_EQ(messages.at(0).at(1).toString(), "Couldn't parse stealth address!");
        EXPECT_FALSE(messages.at(0).at(2).toBool());
        EXPECT_EQ(messages.at(0).at(3).toUInt(), 0x10000402u);
    }
}

// Unlocked for staking only, a payment still asks for the passphrase, goes
// out once it is given, and leaves the wallet unlocked for staking only,
// which then stakes.
TEST_F(WalletSendToPeer, PaymentAfterStakingOnlyUnlock)
{
    FastCalibration fast;
    WalletModel model(pwalletMain, nullptr);
    FeeAnswer fee;
    const SecureString pass("staking pass");
    ASSERT_TRUE(model.setWalletEncrypted(true, pass));
    CallTable("walletpassphrase", Array{"staking pass", 9999, true});
    ASSERT_TRUE(fWalletUnlockStakingOnly.load());
    ASSERT_FALSE(pwalletMain->IsLocked());
    EXPECT_EQ(model.getEncryptionStatus(), WalletModel::Locked);

    QSignalSpy asked(&model, &WalletModel::requireUnlock);
    QObject::connect(&model, &WalletModel::requireUnlock, [&] {
        if (model.setWalletLocked(false, pass))
            fWalletUnlockStakingOnly = false;
    });
    const std::string b1 = B("getnewaddress").get_str();
    {
        WalletModel::UnlockContext ctx = model.requestUnlock();
        EXPECT_EQ(asked.count(), 1);
        ASSERT_TRUE(ctx.isValid());
        EXPECT_FALSE(fWalletUnlockStakingOnly.load());
        WalletModelTransaction tx(QList<SendCoinsRecipient>{Recipient(b1, 5 * TVR)});
        ASSERT_EQ(model.prepareTransaction(tx, nullptr).status, WalletModel::SendOk);
        ASSERT_EQ(model.sendCoins(tx, nullptr).status, WalletModel::SendOk);
    }
    EXPECT_TRUE(fWalletUnlockStakingOnly.load());
    EXPECT_FALSE(pwalletMain->IsLocked());
    ASSERT_TRUE(WaitWithEvents([&] { return Granets(B("getbalance", Array{"*", 0})) == 5 * TVR; }, 120000));

    // The payment's fee in the pool pays a stake reward; the staking loop
    // runs on the node's mock clock. Work blocks first: a stake block below
    // height 17 is refused for its one-byte coinbase script.
    ASSERT_TRUE(node->MineToWallet(12));
    CWalletMinerView staker(*pwalletMain);
    CountedPeers peers; // not installed: B is the node's peer
    const int nSavedSleep = nMinerSleep;
    CBlockIndex* pindexBefore = StakeOnTip(staker, peers);
    nMinerSleep = nSavedSleep;
    {
        LOCK(cs_main);
        ASSERT_NE(pindexBest, pindexBefore);
        EXPECT_TRUE(pindexBest->IsProofOfStake());
    }
    EXPECT_TRUE(fWalletUnlockStakingOnly.load());
}
