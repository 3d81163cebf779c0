// The wallet model on the GUI node with a funded wallet: the balance poll and
// its try-locks, the held and replayed notices, encryption states and unlock
// contexts, backups, address checks and the payment preparation's statuses.

#include "gui/walletmodel.h"
#include "gui/walletmodeltransaction.h"

#include "test/lib/chain/testparams.h"
#include "test/lib/gui/guinode.h"
#include "test/lib/lockholder.h"
#include "test/lib/testutil.h"
#include "test/lib/wallet/fastcalibration.h"

#include "base58.h"
#include "chainstate.h"
#include "coincontrol.h"
#include "jsonwriter.h"
#include "key.h"
#include "rpcserver.h"
#include "sporkstate.h"
#include "stealth.h"
#include "sync.h"
#include "txlockstate.h"
#include "util.h"
#include "wallet.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSignalSpy>
#include <QTextCodec>

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>
#include <thread>
#include <vector>

using namespace json_spirit;

// Reads and sets what the tests must see of the model between two calls.
struct WalletModelInspector {
    static bool ForcedCheckPending(const WalletModel& model) { return model.fForceCheckBalanceChanged; }
    static void SetProcessing(WalletModel& model, bool value) { model.fProcessingQueuedTransactions = value; }
    static void SetForcedCheck(WalletModel& model, bool value) { model.fForceCheckBalanceChanged = value; }
};

namespace {

const CAmount TVR = COIN;

// The nine amounts of one balanceChanged.
typedef std::array<CAmount, 9> Amounts;

Amounts WalletAmounts(bool fWatch)
{
    CWallet& w = *pwalletMain;
    return Amounts{w.GetBalance(),
                   w.GetStake(),
                   w.GetUnconfirmedBalance(),
                   w.GetImmatureBalance(),
                   w.GetAnonymizedBalance(),
                   fWatch ? w.GetWatchOnlyBalance() : 0,
                   fWatch ? w.GetWatchOnlyStake() : 0,
                   fWatch ? w.GetUnconfirmedWatchOnlyBalance() : 0,
                   fWatch ? w.GetImmatureWatchOnlyBalance() : 0};
}

// Records every balanceChanged of a model.
struct BalanceRecorder {
    std::vector<Amounts> seen;
    explicit BalanceRecorder(WalletModel& model)
    {
        QObject::connect(&model, &WalletModel::balanceChanged,
                         [this](const CAmount& a, const CAmount& b, const CAmount& c, const CAmount& d,
                                const CAmount& e, const CAmount& f, const CAmount& g, const CAmount& h,
                                const CAmount& i) { seen.push_back(Amounts{a, b, c, d, e, f, g, h, i}); });
    }
};

std::string NewAddress()
{
    CPubKey key;
    EXPECT_TRUE(pwalletMain->GetKeyFromPool(key));
    return CtavrincoinAddress(key.GetID()).ToString();
}

SendCoinsRecipient Recipient(const std::string& strAddress, CAmount amount)
{
    SendCoinsRecipient rcp;
    rcp.address = QString::fromStdString(strAddress);
    rcp.amount = amount;
    return rcp;
}

} // namespace

class WalletModelOnNode : public GuiNodeTest
{
protected:
    void Fund(int nBlocks) { ASSERT_TRUE(node->MineToWallet(nBlocks)); }
};

// One report per change of the amounts, none for a tick that changed
// nothing; a tick that finds cs_main or the wallet busy does nothing and
// leaves a pending forced check for a later tick; a new completed-lock count
// re-reports the same amounts once; the watch-only amounts are 0 until the
// wallet watches a script, and then follow it.
TEST_F(WalletModelOnNode, BalancePolls)
{
    Fund(4);
    WalletModel model(pwalletMain, nullptr);
    BalanceRecorder balances(model);
    ASSERT_TRUE(WaitWithEvents([&] { return balances.seen.size() == 1; }));
    EXPECT_EQ(balances.seen[0], WalletAmounts(false));
    EXPECT_GT(balances.seen[0][0], 0);
    for (int i = 0; i < 5; ++i)
        model.pollBalanceChanged();
    EXPECT_EQ(balances.seen.size(), 1u);

    // A block matures one more coinbase: one report.
    Fund(1);
    ASSERT_TRUE(WaitWithEvents([&] { return balances.seen.size() == 2; }));
    EXPECT_GT(balances.seen[1][0], balances.seen[0][0]);
    EXPECT_EQ(balances.seen[1], WalletAmounts(false));
    model.pollBalanceChanged();
    EXPECT_EQ(balances.seen.size(), 2u);

    for (RecursiveMutex* cs : {&cs_main, &pwalletMain->cs_wallet}) {
        const size_t nBefore = balances.seen.size();
        {
            LockHolder busy(*cs);
            model.updateTransaction();
            ++nCompleteTXLocks;
            model.pollBalanceChanged();
            model.pollBalanceChanged();
            EXPECT_TRUE(WalletModelInspector::ForcedCheckPending(model));
            EXPECT_EQ(balances.seen.size(), nBefore);
        }
        model.pollBalanceChanged();
        EXPECT_FALSE(WalletModelInspector::ForcedCheckPending(model));
        ASSERT_EQ(balances.seen.size(), nBefore + 1);
        EXPECT_EQ(balances.seen.back(), balances.seen[nBefore - 1]); // the same amounts again
        model.updateTransaction();
        model.pollBalanceChanged(); // forced, but nothing changed
        EXPECT_EQ(balances.seen.size(), nBefore + 1);
    }

    // A coinbase to a foreign key, then watched through the command table.
    CKey foreign;
    ASSERT_TRUE(foreign.MakeNewKey(true));
    const CScript watched = GetScriptForDestination(foreign.GetPubKey().GetID());
    QSignalSpy watchFlag(&model, &WalletModel::notifyWatchonlyChanged);
    ASSERT_TRUE(node->MineTo(watched, 1));
    EXPECT_EQ(balances.seen.back()[8], 0);
    CallTable("importaddress", Array{CtavrincoinAddress(foreign.GetPubKey().GetID()).ToString(), "watched", true});
    ASSERT_TRUE(WaitWithEvents([&] { return watchFlag.count() == 1; }));
    EXPECT_TRUE(watchFlag.at(0).at(0).toBool());
    EXPECT_TRUE(model.haveWatchOnly());
    ASSERT_TRUE(WaitWithEvents([&] { return !balances.seen.empty() && balances.seen.back()[8] > 0; }));
    EXPECT_EQ(balances.seen.back(), WalletAmounts(true));
    EXPECT_EQ(balances.seen.back()[5], 0);
    // Matured: the watched amount moves from immature to spendable.
    Fund(4);
    ASSERT_TRUE(WaitWithEvents([&] { return balances.seen.back()[5] > 0; }));
    EXPECT_EQ(balances.seen.back(), WalletAmounts(true));
    EXPECT_EQ(balances.seen.back()[8], 0);
}

namespace {

// Delivers the model's queued calls itself and names each: "P<n>" for
// showProgress, "tx" for updateTransaction, "on"/"off" for
// setProcessingQueuedTransactions. The two slots are told apart by what
// they change, with both values set to markers before each call.
class QueuedCallLog : public QObject
{
public:
    std::vector<std::string> calls;

    explicit QueuedCallLog(WalletModel& modelIn) : model(modelIn), progress(&model, &WalletModel::showProgress)
    {
        model.installEventFilter(this);
    }

    bool eventFilter(QObject* obj, QEvent* event) override
    {
        if (obj != &model || event->type() != QEvent::MetaCall)
            return false;
        const int nProgress = progress.count();
        const bool fProcessing = model.processingQueuedTransactions();
        WalletModelInspector::SetForcedCheck(model, false);
        WalletModelInspector::SetProcessing(model, true);
        model.QObject::event(event);
        if (progress.count() != nProgress) {
            calls.push_back("P" + std::to_string(progress.back().at(1).toInt()));
            WalletModelInspector::SetProcessing(model, fProcessing);
        } else if (WalletModelInspector::ForcedCheckPending(model)) {
            calls.push_back("tx");
            WalletModelInspector::SetProcessing(model, fProcessing);
        } else {
            calls.push_back(model.processingQueuedTransactions() ? "on" : "off");
        }
        return true;
    }

private:
    WalletModel& model;
    QSignalSpy progress;
};

} // namespace

// Notices raised on a worker thread between progress 0 and 100 are held and
// replayed at 100: with up to ten the window's processing flag is switched
// off before each replayed notice and never on; with more it is switched on
// first and off before each of the last ten. Intermediate progress only
// reports itself.
TEST_F(WalletModelOnNode, HeldNoticesReplayedAtTheEnd)
{
    WalletModel model(pwalletMain, nullptr);
    QueuedCallLog log(model);
    auto run = [&](int nNotices) {
        log.calls.clear();
        std::thread worker([&] {
            pwalletMain->ShowProgress("import", 0);
            for (int i = 0; i < nNotices; ++i) {
                pwalletMain->NotifyTransactionChanged(pwalletMain, uint256(i + 1), CT_NEW);
                if (i == 0)
                    pwalletMain->ShowProgress("import", 50);
            }
            pwalletMain->ShowProgress("import", 100);
        });
        worker.join();
        QCoreApplication::sendPostedEvents(&model, QEvent::MetaCall);
        return log.calls;
    };
    auto expected = [](int nNotices) {
        std::vector<std::string> v = {"P0"};
        if (nNotices > 0)
            v.push_back("P50");
        // The transaction table model replays first, bracketing its own
        // notices (which go to itself) with the same posts.
        if (nNotices > 10)
            v.push_back("on");
        for (int i = 0; i < nNotices; ++i)
            if (nNotices - i <= 10)
                v.push_back("off");
        v.push_back("P100");
        if (nNotices > 10)
            v.push_back("on");
        for (int i = 0; i < nNotices; ++i) {
            if (nNotices - i <= 10)
                v.push_back("off");
            v.push_back("tx");
        }
        return v;
    };
    for (int n : {0, 1, 10, 11, 12})
        EXPECT_EQ(run(n), expected(n)) << n << " notices";

    // Outside a job a notice goes through at once.
    log.calls.clear();
    pwalletMain->NotifyTransactionChanged(pwalletMain, uint256(99), CT_UPDATED);
    QCoreApplication::sendPostedEvents(&model, QEvent::MetaCall);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"tx"}));
}

// The four encryption states, each key-store notice re-reporting the state
// of an encrypted wallet, and the unlock contexts: none asked of an
// unencrypted wallet, an invalid one that never locks after a cancelled or
// failed dialog, a valid one that relocks once, also when handed on.
TEST_F(WalletModelOnNode, EncryptionAndUnlockContexts)
{
    FastCalibration fast;
    WalletModel model(pwalletMain, nullptr);
    QSignalSpy status(&model, &WalletModel::encryptionStatusChanged);
    QSignalSpy asked(&model, &WalletModel::requireUnlock);
    const SecureString pass("correct horse"), wrong("wrong horse");

    EXPECT_EQ(model.getEncryptionStatus(), WalletModel::NotEncrypted);
    model.updateStatus();
    EXPECT_EQ(status.count(), 0);
    {
        WalletModel::UnlockContext ctx = model.requestUnlock();
        EXPECT_TRUE(ctx.isValid());
    }
    EXPECT_EQ(asked.count(), 0);
    EXPECT_FALSE(pwalletMain->IsCrypted());
    EXPECT_FALSE(model.setWalletEncrypted(false, pass));
    EXPECT_FALSE(pwalletMain->IsCrypted());

    ASSERT_TRUE(model.setWalletEncrypted(true, pass));
    EXPECT_EQ(model.getEncryptionStatus(), WalletModel::Locked);
    QCoreApplication::sendPostedEvents(&model, QEvent::MetaCall);
    status.clear();

    ASSERT_TRUE(model.setWalletLocked(false, pass));
    ASSERT_TRUE(WaitWithEvents([&] { return status.count() > 0; }));
    EXPECT_EQ(status.last().at(0).toInt(), WalletModel::Unlocked);
    EXPECT_FALSE(model.setWalletLocked(false, wrong, true)); // checked also while unlocked
    EXPECT_EQ(model.getEncryptionStatus(), WalletModel::Unlocked);
    ASSERT_TRUE(model.setWalletLocked(false, pass, true));
    EXPECT_EQ(model.getEncryptionStatus(), WalletModel::UnlockedForMixingOnly);
    EXPECT_TRUE(model.isAnonymizeOnlyUnlocked());
    {
        WalletModelTransaction tx(QList<SendCoinsRecipient>{Recipient(NewAddress(), 1 * TVR)});
        EXPECT_EQ(model.prepareTransaction(tx, nullptr).status, WalletModel::AnonymizeOnlyUnlocked);
        EXPECT_EQ(model.sendCoins(tx, nullptr).status, WalletModel::AnonymizeOnlyUnlocked);
        WalletModelTransaction empty(QList<SendCoinsRecipient>{});
        EXPECT_EQ(model.prepareTransaction(empty, nullptr).status, WalletModel::SendOk);
    }
    // Every key-store status notice re-reports, the same number included.
    status.clear();
    model.updateStatus();
    model.updateStatus();
    ASSERT_EQ(status.count(), 2);
    EXPECT_EQ(status.at(1).at(0).toInt(), WalletModel::UnlockedForMixingOnly);
    ASSERT_TRUE(model.setWalletLocked(false, pass, false));

    fWalletUnlockStakingOnly = true;
    EXPECT_EQ(model.getEncryptionStatus(), WalletModel::Locked);
    ASSERT_TRUE(model.setWalletLocked(true));
    EXPECT_FALSE(fWalletUnlockStakingOnly.load()); // locking ends a staking-only unlock
    EXPECT_TRUE(pwalletMain->IsLocked());

    // The dialog's stand-in: unlocks with the given passphrase, as the
    // passphrase dialog's unlock mode does (staking-only cleared).
    SecureString answer;
    bool fAnswer = false;
    QObject::connect(&model, &WalletModel::requireUnlock, [&] {
        if (fAnswer && model.setWalletLocked(false, answer))
            fWalletUnlockStakingOnly = false;
    });
    struct Case {
        const char* what;
        bool fAnswer;
        SecureString answer;
        bool fValid;
    };
    for (const Case& c : {Case{"cancelled", false, SecureString(), false}, Case{"wrong passphrase", true, wrong, false},
                          Case{"unlocked", true, pass, true}}) {
        fAnswer = c.fAnswer;
        answer = c.answer;
        asked.clear();
        {
            WalletModel::UnlockContext ctx = model.requestUnlock();
            EXPECT_EQ(asked.count(), 1) << c.what;
            EXPECT_EQ(ctx.isValid(), c.fValid) << c.what;
            EXPECT_EQ(pwalletMain->IsLocked(), !c.fValid) << c.what;
            // Unlocked behind the context's back: an invalid one must not lock.
            if (!c.fValid)
                ASSERT_TRUE(pwalletMain->Unlock(pass));
        }
        EXPECT_EQ(pwalletMain->IsLocked(), c.fValid) << c.what;
        ASSERT_TRUE(model.setWalletLocked(true));
    }

    // Handed on by move: the new holder relocks, once.
    fAnswer = true;
    answer = pass;
    {
        WalletModel::UnlockContext first = model.requestUnlock();
        ASSERT_TRUE(first.isValid());
        {
            WalletModel::UnlockContext second = std::move(first);
            EXPECT_FALSE(pwalletMain->IsLocked());
        }
        EXPECT_TRUE(pwalletMain->IsLocked());
        ASSERT_TRUE(pwalletMain->Unlock(pass));
    }
    EXPECT_FALSE(pwalletMain->IsLocked()); // the moved-from context did not lock again
    // An already unlocked wallet: no dialog, nothing to relock.
    asked.clear();
    {
        WalletModel::UnlockContext ctx = model.requestUnlock();
        EXPECT_TRUE(ctx.isValid());
    }
    EXPECT_EQ(asked.count(), 0);
    EXPECT_FALSE(pwalletMain->IsLocked());

    // A passphrase change leaves the wallet locked.
    EXPECT_FALSE(model.changePassphrase(wrong, SecureString("new")));
    ASSERT_TRUE(model.changePassphrase(pass, SecureString("new")));
    EXPECT_TRUE(pwalletMain->IsLocked());
    EXPECT_TRUE(pwalletMain->Unlock(SecureString("new")));
}

// The backup's file name reaches the file system as UTF-8, whatever the
// locale's 8-bit encoding (here one that has no euro sign and writes the
// accented letter as one byte).
TEST_F(WalletModelOnNode, BackupToANonAsciiName)
{
    WalletModel model(pwalletMain, nullptr);
    const boost::filesystem::path dir = GetDataDir() / "backups-test";
    boost::filesystem::create_directories(dir);
    const std::string strName = "wallet-\xc3\xa9t\xc3\xa9-\xe2\x82\xac.dat";
    QTextCodec* saved = QTextCodec::codecForLocale();
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));
    const bool fBackedUp = model.backupWallet(QString::fromStdString((dir / strName).string()));
    QTextCodec::setCodecForLocale(saved);
    ASSERT_TRUE(fBackedUp);
    EXPECT_TRUE(boost::filesystem::exists(dir / strName));
    EXPECT_GT(boost::filesystem::file_size(dir / strName), 0u);
}

// The spork signer may set spork 10004 to any value: one beyond what fits in
// granets limits nothing, and is computed without overflow.
TEST_F(WalletModelOnNode, AnInstantLockLimitBeyondTheRangeOfAmounts)
{
    Fund(14); // coins ten deep for an instant lock
    WalletModel model(pwalletMain, nullptr);
    const std::string a = NewAddress();
    for (int64_t nValue : {(int64_t)92233720369LL, std::numeric_limits<int64_t>::max()}) {
        {
            LOCK(cs_sporks);
            mapSporksActive[SPORK_5_MAX_VALUE] = CSporkMessage(SPORK_5_MAX_VALUE, nValue, GetTime());
        }
        SendCoinsRecipient rcp = Recipient(a, 10 * TVR);
        rcp.useRapidseal = true;
        WalletModelTransaction tx(QList<SendCoinsRecipient>{rcp});
        EXPECT_EQ(model.prepareTransaction(tx, nullptr).status, WalletModel::SendOk) << nValue;
    }
    LOCK(cs_sporks);
    mapSporksActive.erase(SPORK_5_MAX_VALUE);
}

// A text of 76 bytes or more is tried as a stealth address first and falls
// back to the base58 check; a shorter one is checked as base58 only.
TEST_F(WalletModelOnNode, AddressChecks)
{
    WalletModel model(pwalletMain, nullptr);
    std::string sError;
    CStealthAddress sx;
    ASSERT_TRUE(pwalletMain->NewStealthAddress(sError, "", sx));
    const std::string strStealth = sx.Encoded();
    ASSERT_GE(strStealth.size(), 76u);
    const std::string strPlain = NewAddress();
    std::string strBadStealth = strStealth;
    strBadStealth.back() = strBadStealth.back() == 'a' ? 'b' : 'a';
    std::string strBadPlain = strPlain;
    strBadPlain[5] = strBadPlain[5] == 'x' ? 'y' : 'x';

    struct Case {
        std::string text;
        bool fValid;
    };
    const std::vector<Case> cases = {
        {strStealth, true},
        {strBadStealth, false},
        {strStealth.substr(0, 76), false},
        {strStealth.substr(0, 75), false},
        {strPlain, true},
        {strBadPlain, false},
        {std::string(76, '1'), false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(model.validateAddress(QString::fromStdString(c.text)), c.fValid) << c.text;
    // 38 two-byte characters are 76 bytes: the stealth test, then base58.
    EXPECT_FALSE(model.validateAddress(QString(38, QChar(0xe9))));
}

// The preparation's statuses, the first failing check deciding.
TEST_F(WalletModelOnNode, PreparationStatuses)
{
    Fund(14); // coins ten deep for an instant lock
    WalletModel model(pwalletMain, nullptr);
    QSignalSpy messages(&model, &WalletModel::message);
    const CAmount nBalance = pwalletMain->GetBalance();
    ASSERT_GT(nBalance, 1000 * TVR);
    const std::string a = NewAddress(), b = NewAddress();

    auto rapid = [](SendCoinsRecipient rcp) {
        rcp.useRapidseal = true;
        return rcp;
    };
    struct Case {
        const char* what;
        QList<SendCoinsRecipient> recipients;
        WalletModel::SendStatus status;
        bool fCreated; // a transaction was built
    };
    const CAmount nLimit = 500 * TVR;
    const std::vector<Case> cases = {
        {"empty list", {}, WalletModel::SendOk, false},
        {"invalid address before zero amount", {Recipient("nonsense", 0)}, WalletModel::AddressInvalid, false},
        {"zero amount", {Recipient(a, 0)}, WalletModel::AmountNotPositive, false},
        {"negative amount", {Recipient(a, -1)}, WalletModel::AmountNotPositive, false},
        {"same text twice", {Recipient(a, 1 * TVR), Recipient(a, 2 * TVR)}, WalletModel::AddressDuplicate, false},
        {"two addresses", {Recipient(a, 1 * TVR), Recipient(b, 2 * TVR)}, WalletModel::SendOk, true},
        {"over the balance", {Recipient(a, nBalance + 1)}, WalletModel::AmountOverBalance, false},
        // The balance itself passes the balance check; the fee then does not fit.
        {"the whole balance", {Recipient(a, nBalance)}, WalletModel::AmountWithFeeOverBalance, false},
        {"instant lock one granet over", {rapid(Recipient(a, nLimit + 1))}, WalletModel::RapidsealLimitExceeded,
         false},
        {"instant lock at the limit", {rapid(Recipient(a, nLimit / 2)), Recipient(b, nLimit / 2)},
         WalletModel::RapidsealLimitExceeded, true}, // passes the total, stopped by the change in the outputs
        {"instant lock below", {rapid(Recipient(a, 10 * TVR))}, WalletModel::SendOk, true},
    };
    for (const Case& c : cases) {
        WalletModelTransaction tx(c.recipients);
        EXPECT_EQ(model.prepareTransaction(tx, nullptr).status, c.status) << c.what;
        EXPECT_EQ(!tx.getTransaction()->vin.empty(), c.fCreated) << c.what;
        if (c.fCreated)
            EXPECT_GT(tx.getTransactionFee(), 0) << c.what;
    }
    EXPECT_EQ(messages.count(), 0);

    // A refusal of the wallet's own is shown (not modal, error style).
    {
        WalletModelTransaction tx(QList<SendCoinsRecipient>{Recipient(a, 1)});
        EXPECT_EQ(model.prepareTransaction(tx, nullptr).status, WalletModel::CreationFailedReported);
        ASSERT_EQ(messages.count(), 1);
        EXPECT_EQ(messages.at(0).at(0).toString(), "Send Coins");
        EXPECT_FALSE(messages.at(0).at(1).toString().isEmpty());
        EXPECT_FALSE(messages.at(0).at(2).toBool());
        EXPECT_EQ(messages.at(0).at(3).toUInt(), 0x10000402u);
    }

    // A selection's balance is its spendable sum; more than it is over.
    CCoinControl cc;
    std::vector<COutput> vCoins;
    pwalletMain->AvailableCoins(vCoins, true, nullptr, ALL_COINS, false);
    ASSERT_FALSE(vCoins.empty());
    const COutput& coin = vCoins.back();
    cc.SelectOutpoint(COutPoint(coin.tx->GetHash(), coin.nOut));
    EXPECT_EQ(model.getBalance(&cc), coin.Value());
    {
        WalletModelTransaction tx(QList<SendCoinsRecipient>{Recipient(a, coin.Value() + 1)});
        EXPECT_EQ(model.prepareTransaction(tx, &cc).status, WalletModel::AmountOverBalance);
    }

    // A fee of exactly size x 10,000,000 granets passes, one more is insane.
    // All three payments spend the wallet's largest coin: left to the coin
    // selection, the probe and the payment could take inputs of other sizes,
    // and then only the signatures' lengths would be left to differ.
    const COutput* pLargest = &vCoins.front();
    for (const COutput& out : vCoins)
        if (out.Value() > pLargest->Value())
            pLargest = &out;
    ASSERT_GT(pLargest->Value(), 100 * TVR);
    CCoinControl ccFee;
    ccFee.SelectOutpoint(COutPoint(pLargest->tx->GetHash(), pLargest->nOut));
    const CAmount nSavedFee = nTransactionFee;
    bool fExact = false;
    for (int nTry = 0; nTry < 20 && !fExact; ++nTry) {
        // Signing is deterministic: each try pays another amount, so that its
        // signatures, and their lengths, are drawn anew.
        const CAmount nPay = 1 * TVR + nTry;
        WalletModelTransaction probe(QList<SendCoinsRecipient>{Recipient(a, nPay)});
        ASSERT_EQ(model.prepareTransaction(probe, &ccFee).status, WalletModel::SendOk);
        const unsigned int nSize = probe.getTransactionSize();
        ASSERT_LT(nSize, 1000u);
        nTransactionFee = (CAmount)nSize * 10000000;
        WalletModelTransaction tx(QList<SendCoinsRecipient>{Recipient(a, nPay)});
        const WalletModel::SendStatus st = model.prepareTransaction(tx, &ccFee).status;
        if (tx.getTransactionSize() == nSize) {
            fExact = true;
            EXPECT_EQ(tx.getTransactionFee(), (CAmount)nSize * 10000000);
            EXPECT_EQ(st, WalletModel::SendOk);
            nTransactionFee = (CAmount)nSize * 10000000 + 1;
            WalletModelTransaction over(QList<SendCoinsRecipient>{Recipient(a, nPay)});
            const WalletModel::SendStatus stOver = model.prepareTransaction(over, &ccFee).status;
            if (over.getTransactionSize() == nSize)
                EXPECT_EQ(stOver, WalletModel::FeeInsane);
        }
        nTransactionFee = nSavedFee;
    }
    EXPECT_TRUE(fExact);
}
