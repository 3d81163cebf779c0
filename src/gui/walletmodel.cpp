#include "gui/walletmodel.h"

#include "gui/addresstablemodel.h"
#include "gui/coresignalguard.h"
#include "gui/transactiontablemodel.h"
#include "gui/walletmodeltransaction.h"

#include "base58.h"
#include "chainstate.h"
#include "coincontrol.h"
#include "key.h"
#include "sporkstate.h"
#include "standard.h"
#include "stealth.h"
#include "sync.h"
#include "txlockstate.h"
#include "ui_interface.h"
#include "util.h"
#include "wallet.h"
#include "walletdb.h"
#include "walletstealth.h"

#include <QDebug>
#include <QSet>
#include <QTimer>

#include <boost/bind/bind.hpp>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

struct WalletModelHandlerGuard : CoreSignalGuard<WalletModel> {
};

namespace {

using Guard = std::shared_ptr<WalletModelHandlerGuard>;

// A fee above this many granets per byte is taken for a mistake.
const CAmount INSANE_FEE_PER_BYTE = 10000000;
// The spork holding the largest instant-lock payment, in whole coins.
const int SPORK_MAX_VALUE = 10004;
// Queued notices replayed after the last of these many no longer count as
// a batch for the window's popups.
const int REPLAY_POPUP_TAIL = 10;

// Transaction notices held while the wallet reports a long job, shared by
// every wallet model; the lock is held only to append and to take the list.
struct TransactionNotification {
    uint256 hash;
    ChangeType status;
};
Mutex cs_notificationQueue;
bool fQueueNotifications GUARDED_BY(cs_notificationQueue) = false;
std::vector<TransactionNotification> vQueueNotifications GUARDED_BY(cs_notificationQueue);

void NotifyKeyStoreStatusChanged(const Guard& guard, CCryptoKeyStore*)
{
    qDebug() << "NotifyKeyStoreStatusChanged";
    guard->PostToModel(
        [](WalletModel* model) { QMetaObject::invokeMethod(model, "updateStatus", Qt::QueuedConnection); });
}

void NotifyAddressBookChanged(const Guard& guard, CWallet*, const CTxDestination& address, const std::string& label,
                              bool isMine, ChangeType status)
{
    std::string strAddress;
    if (const CStealthAddress* sxAddr = boost::get<CStealthAddress>(&address)) {
        strAddress = sxAddr->Encoded();
        LogPrintf("NotifyAddressBookChanged %s %s isMine=%i status=%i\n", strAddress.c_str(), label.c_str(),
                  (int)isMine, (int)status);
    } else {
        strAddress = CtavrincoinAddress(address).ToString();
        qDebug() << "NotifyAddressBookChanged : " + QString::fromStdString(strAddress) + " " +
                        QString::fromStdString(label) + " isMine=" + QString::number(isMine) +
                        " status=" + QString::number(status);
    }
    const QString qAddress = QString::fromStdString(strAddress), qLabel = QString::fromStdString(label);
    guard->PostToModel([&](WalletModel* model) {
        QMetaObject::invokeMethod(model, "updateAddressBook", Qt::QueuedConnection, Q_ARG(QString, qAddress),
                                  Q_ARG(QString, qLabel), Q_ARG(bool, isMine), Q_ARG(int, (int)status));
    });
}

void NotifyTransactionChanged(const Guard& guard, CWallet*, const uint256& hash, ChangeType status)
{
    {
        ExclusiveLock<Mutex> lock(cs_notificationQueue);
        if (fQueueNotifications) {
            vQueueNotifications.push_back(TransactionNotification{hash, status});
            return;
        }
    }
    qDebug() << "NotifyTransactionChanged : " + QString::fromStdString(hash.GetHex()) +
                    " status= " + QString::number(status);
    guard->PostToModel(
        [](WalletModel* model) { QMetaObject::invokeMethod(model, "updateTransaction", Qt::QueuedConnection); });
}

void PostProcessing(const Guard& guard, bool value)
{
    guard->PostToModel([&](WalletModel* model) {
        QMetaObject::invokeMethod(model, "setProcessingQueuedTransactions", Qt::QueuedConnection,
                                  Q_ARG(bool, value));
    });
}

void ShowProgress(const Guard& guard, const std::string& title, int nProgress)
{
    const QString qTitle = QString::fromStdString(title);
    guard->PostToModel([&](WalletModel* model) {
        QMetaObject::invokeMethod(model, "showProgress", Qt::QueuedConnection, Q_ARG(QString, qTitle),
                                  Q_ARG(int, nProgress));
    });

    if (nProgress == 0) {
        ExclusiveLock<Mutex> lock(cs_notificationQueue);
        fQueueNotifications = true;
    } else if (nProgress == 100) {
        std::vector<TransactionNotification> vHeld;
        {
            ExclusiveLock<Mutex> lock(cs_notificationQueue);
            fQueueNotifications = false;
            vHeld.swap(vQueueNotifications);
        }
        const size_t n = vHeld.size();
        if (n > (size_t)REPLAY_POPUP_TAIL)
            PostProcessing(guard, true);
        for (size_t i = 0; i < n; ++i) {
            if (n - i <= (size_t)REPLAY_POPUP_TAIL)
                PostProcessing(guard, false);
            NotifyTransactionChanged(guard, nullptr, vHeld[i].hash, vHeld[i].status);
        }
    }
}

void NotifyWatchonlyChanged(const Guard& guard, bool fHaveWatchonly)
{
    guard->PostToModel([&](WalletModel* model) {
        QMetaObject::invokeMethod(model, "updateWatchOnlyFlag", Qt::QueuedConnection, Q_ARG(bool, fHaveWatchonly));
    });
}

} // namespace

WalletModel::WalletModel(CWallet* walletIn, OptionsModel* optionsModelIn, QObject* parent)
    : QObject(parent), wallet(walletIn), optionsModel(optionsModelIn), addressTableModel(nullptr),
      transactionTableModel(nullptr), pollTimer(nullptr), fHaveWatchonly(walletIn->HaveWatchOnly()),
      cachedEncryptionStatus(NotEncrypted), handlerGuard(std::make_shared<WalletModelHandlerGuard>())
{
    addressTableModel = new AddressTableModel(walletIn, this);
    transactionTableModel = new TransactionTableModel(walletIn, this);

    pollTimer = new QTimer(this);
    connect(pollTimer, &QTimer::timeout, this, &WalletModel::pollBalanceChanged);
    pollTimer->start(250);

    subscribeToCoreSignals();
}

WalletModel::~WalletModel()
{
    handlerGuard->Detach();
    unsubscribeFromCoreSignals();
}

CAmount WalletModel::getBalance(const CCoinControl* coinControl) const
{
    if (!coinControl)
        return wallet->GetBalance();
    CAmount nBalance = 0;
    std::vector<COutput> vCoins;
    wallet->AvailableCoins(vCoins, true, coinControl, ALL_COINS, false);
    for (const COutput& out : vCoins)
        if (out.fSpendable)
            nBalance += out.Value();
    return nBalance;
}

CAmount WalletModel::getStake() const { return wallet->GetStake(); }
CAmount WalletModel::getAnonymizedBalance() const { return wallet->GetAnonymizedBalance(); }
CAmount WalletModel::getUnconfirmedBalance() const { return wallet->GetUnconfirmedBalance(); }
CAmount WalletModel::getImmatureBalance() const { return wallet->GetImmatureBalance(); }
CAmount WalletModel::getWatchBalance() const { return wallet->GetWatchOnlyBalance(); }
CAmount WalletModel::getWatchStake() const { return wallet->GetWatchOnlyStake(); }
CAmount WalletModel::getWatchUnconfirmedBalance() const { return wallet->GetUnconfirmedWatchOnlyBalance(); }
CAmount WalletModel::getWatchImmatureBalance() const { return wallet->GetImmatureWatchOnlyBalance(); }

void WalletModel::updateStatus()
{
    // The reference stays NotEncrypted on purpose: an encrypted wallet
    // re-reports on every key-store notice, so the window also sees a switch
    // between locked and staking-only, which share one state.
    const int newEncryptionStatus = getEncryptionStatus();
    if (cachedEncryptionStatus != newEncryptionStatus)
        Q_EMIT encryptionStatusChanged(newEncryptionStatus);
}

void WalletModel::pollBalanceChanged()
{
    TRY_LOCK(cs_main, lockMain);
    if (!lockMain)
        return;
    TRY_LOCK(wallet->cs_wallet, lockWallet);
    if (!lockWallet)
        return;
    AssertLockHeld(cs_main);
    const int nTxLocks = nCompleteTXLocks;

    if (fForceCheckBalanceChanged || nBestHeight != cachedNumBlocks || nFogweaveRounds != cachedFogweaveRounds ||
        cachedTxLocks != nTxLocks) {
        fForceCheckBalanceChanged = false;
        cachedNumBlocks = nBestHeight;
        cachedFogweaveRounds = nFogweaveRounds;
        checkBalanceChanged();
        if (transactionTableModel)
            transactionTableModel->updateConfirmations();
    }
}

void WalletModel::checkBalanceChanged()
{
    TRY_LOCK(cs_main, lockMain);
    if (!lockMain)
        return;

    const CAmount newBalance = getBalance();
    const CAmount newStake = getStake();
    const CAmount newUnconfirmedBalance = getUnconfirmedBalance();
    const CAmount newImmatureBalance = getImmatureBalance();
    const CAmount newAnonymizedBalance = getAnonymizedBalance();
    CAmount newWatchOnlyBalance = 0, newWatchOnlyStake = 0, newWatchUnconfBalance = 0, newWatchImmatureBalance = 0;
    if (haveWatchOnly()) {
        newWatchOnlyBalance = getWatchBalance();
        newWatchOnlyStake = getWatchStake();
        newWatchUnconfBalance = getWatchUnconfirmedBalance();
        newWatchImmatureBalance = getWatchImmatureBalance();
    }
    const int newTxLocks = nCompleteTXLocks;

    if (cachedBalance != newBalance || cachedStake != newStake || cachedUnconfirmedBalance != newUnconfirmedBalance ||
        cachedImmatureBalance != newImmatureBalance || cachedAnonymizedBalance != newAnonymizedBalance ||
        cachedWatchOnlyBalance != newWatchOnlyBalance || cachedWatchOnlyStake != newWatchOnlyStake ||
        cachedWatchUnconfBalance != newWatchUnconfBalance || cachedWatchImmatureBalance != newWatchImmatureBalance ||
        cachedTxLocks != newTxLocks) {
        cachedBalance = newBalance;
        cachedStake = newStake;
        cachedUnconfirmedBalance = newUnconfirmedBalance;
        cachedImmatureBalance = newImmatureBalance;
        cachedAnonymizedBalance = newAnonymizedBalance;
        cachedWatchOnlyBalance = newWatchOnlyBalance;
        cachedWatchOnlyStake = newWatchOnlyStake;
        cachedWatchUnconfBalance = newWatchUnconfBalance;
        cachedWatchImmatureBalance = newWatchImmatureBalance;
        cachedTxLocks = newTxLocks;
        Q_EMIT balanceChanged(newBalance, newStake, newUnconfirmedBalance, newImmatureBalance, newAnonymizedBalance,
                              newWatchOnlyBalance, newWatchOnlyStake, newWatchUnconfBalance, newWatchImmatureBalance);
    }
}

void WalletModel::updateTransaction()
{
    // Many notices between two ticks cost one balance scan.
    fForceCheckBalanceChanged = true;
}

void WalletModel::updateAddressBook(const QString& address, const QString& label, bool isMine, int status)
{
    if (addressTableModel)
        addressTableModel->updateEntry(address, label, isMine, status);
}

void WalletModel::updateWatchOnlyFlag(bool fHaveWatchonlyIn)
{
    fHaveWatchonly = fHaveWatchonlyIn;
    Q_EMIT notifyWatchonlyChanged(fHaveWatchonlyIn);
}

bool WalletModel::validateAddress(const QString& address) const
{
    const std::string strAddress = address.toUtf8().toStdString();
    if (strAddress.size() >= 76 && IsStealthAddress(strAddress))
        return true;
    return CtavrincoinAddress(strAddress).IsValid();
}

int WalletModel::getEncryptionStatus() const
{
    if (!wallet->IsCrypted())
        return NotEncrypted;
    if (fWalletUnlockStakingOnly || wallet->IsLocked())
        return Locked;
    return wallet->fWalletUnlockAnonymizeOnly ? UnlockedForMixingOnly : Unlocked;
}

bool WalletModel::isAnonymizeOnlyUnlocked() const { return wallet->fWalletUnlockAnonymizeOnly; }

bool WalletModel::setWalletEncrypted(bool encrypted, const SecureString& passphrase)
{
    if (!encrypted)
        return false; // decryption is not offered
    return wallet->EncryptWallet(passphrase);
}

bool WalletModel::setWalletLocked(bool locked, const SecureString& passphrase, bool mixingOnly)
{
    if (locked) {
        // A staking-only unlock ends with the lock: nothing is left unlocked
        // for staking to use.
        fWalletUnlockStakingOnly = false;
        return wallet->Lock();
    }
    return wallet->Unlock(passphrase, mixingOnly);
}

bool WalletModel::changePassphrase(const SecureString& oldPassphrase, const SecureString& newPassphrase)
{
    LOCK(wallet->cs_wallet);
    wallet->Lock();
    return wallet->ChangeWalletPassphrase(oldPassphrase, newPassphrase);
}

bool WalletModel::backupWallet(const QString& fileName)
{
    return BackupWallet(*wallet, fileName.toUtf8().toStdString());
}

WalletModel::UnlockContext WalletModel::requestUnlock()
{
    const bool fWasStakingOnly = fWalletUnlockStakingOnly && wallet->IsCrypted() && !wallet->IsLocked();
    // A staking-only wallet cannot spend: it asks as a locked one does, and
    // a successful unlock clears the flag for the operation.
    const bool fNeedUnlock = wallet->IsCrypted() && (wallet->IsLocked() || fWalletUnlockStakingOnly);
    if (fNeedUnlock)
        Q_EMIT requireUnlock();
    const bool fValid = !wallet->IsCrypted() || (!wallet->IsLocked() && !fWalletUnlockStakingOnly);
    return UnlockContext(this, fValid, fNeedUnlock && fValid, fWasStakingOnly);
}

WalletModel::UnlockContext::UnlockContext(WalletModel* walletIn, bool validIn, bool relockIn,
                                          bool restoreStakingOnlyIn)
    : wallet(walletIn), valid(validIn), relock(relockIn), restoreStakingOnly(restoreStakingOnlyIn)
{
}

WalletModel::UnlockContext::~UnlockContext() { end(); }

WalletModel::UnlockContext::UnlockContext(UnlockContext&& other) noexcept
    : wallet(other.wallet), valid(other.valid), relock(other.relock), restoreStakingOnly(other.restoreStakingOnly)
{
    other.relock = false;
}

WalletModel::UnlockContext& WalletModel::UnlockContext::operator=(UnlockContext&& other) noexcept
{
    if (this != &other) {
        end();
        wallet = other.wallet;
        valid = other.valid;
        relock = other.relock;
        restoreStakingOnly = other.restoreStakingOnly;
        other.relock = false;
    }
    return *this;
}

void WalletModel::UnlockContext::end()
{
    if (!valid || !relock)
        return;
    relock = false;
    if (restoreStakingOnly) {
        // Staking goes on with the wallet unlocked, unless it was locked
        // meanwhile.
        if (wallet->getEncryptionStatus() != Locked)
            fWalletUnlockStakingOnly = true;
    } else {
        wallet->setWalletLocked(true);
    }
}

void WalletModel::subscribeToCoreSignals()
{
    using namespace boost::placeholders;
    const Guard guard = handlerGuard;
    guard->Attach(this);
    guard->connections = {
        wallet->NotifyStatusChanged.connect(boost::bind(NotifyKeyStoreStatusChanged, guard, _1)),
        wallet->NotifyAddressBookChanged.connect(boost::bind(NotifyAddressBookChanged, guard, _1, _2, _3, _4, _5)),
        wallet->NotifyTransactionChanged.connect(boost::bind(NotifyTransactionChanged, guard, _1, _2, _3)),
        wallet->ShowProgress.connect(boost::bind(ShowProgress, guard, _1, _2)),
        wallet->NotifyWatchonlyChanged.connect(boost::bind(NotifyWatchonlyChanged, guard, _1)),
    };
}

void WalletModel::unsubscribeFromCoreSignals() { handlerGuard->Disconnect(); }

WalletModel::SendCoinsReturn WalletModel::prepareTransaction(WalletModelTransaction& transaction,
                                                             const CCoinControl* coinControl)
{
    const QList<SendCoinsRecipient> recipients = transaction.getRecipients();
    if (recipients.empty())
        return SendOk;
    if (isAnonymizeOnlyUnlocked())
        return AnonymizeOnlyUnlocked;

    CAmount total = 0;
    int nAddresses = 0;
    QSet<QString> setAddress;
    std::vector<std::pair<CScript, CAmount> > vecSend;
    for (const SendCoinsRecipient& rcp : recipients) {
        if (!validateAddress(rcp.address))
            return AddressInvalid;
        if (rcp.amount <= 0)
            return AmountNotPositive;
        setAddress.insert(rcp.address);
        ++nAddresses;
        total += rcp.amount;
        // A stealth address has no destination yet: its empty script only
        // stands in for the size and the fee.
        vecSend.push_back(std::make_pair(
            GetScriptForDestination(CtavrincoinAddress(rcp.address.toStdString()).Get()), rcp.amount));
    }
    if (setAddress.size() != nAddresses)
        return AddressDuplicate;

    const CAmount nBalance = getBalance(coinControl);
    if (total > nBalance)
        return AmountOverBalance;

    LOCK2(cs_main, wallet->cs_wallet);
    transaction.newPossibleKeyChange(wallet);

    const SendCoinsRecipient& first = recipients.front();
    // Wide: the spork signer may set any value.
    const __int128 nLimit = (__int128)GetSporkValue(SPORK_MAX_VALUE) * COIN;
    if (first.useRapidseal && total > nLimit)
        return RapidsealLimitExceeded;

    CAmount nFeeRequired = 0;
    int32_t nChangePos = -1;
    std::string strFailReason;
    CWalletTx* newTx = transaction.getTransaction();
    const bool fCreated =
        wallet->CreateTransaction(vecSend, *newTx, *transaction.getPossibleKeyChange(), nFeeRequired, &nChangePos,
                                  strFailReason, coinControl, (AvailableCoinsType)first.coinType, first.useRapidseal);
    transaction.setTransactionFee(nFeeRequired);

    if (first.useRapidseal && newTx->GetValueOut() > nLimit)
        return RapidsealLimitExceeded;

    if (!fCreated) {
        if (total + nFeeRequired > nBalance)
            return AmountWithFeeOverBalance;
        Q_EMIT message(tr("Send Coins"), QString::fromStdString(strFailReason), false,
                       CUIInterface::MSG_ERROR);
        return CreationFailedReported;
    }

    unsigned int nSize = transaction.getTransactionSize();
    if (nSize == 0)
        nSize = (unsigned int)recipients.size();
    const CAmount nInsaneFee = (CAmount)nSize * INSANE_FEE_PER_BYTE;
    if (nFeeRequired > nInsaneFee) {
        LogPrintf("nFeeRequired: %lld -- InsaneFee: %lld\n", (long long)nFeeRequired, (long long)nInsaneFee);
        return FeeInsane;
    }
    return SendOk;
}

bool WalletModel::askFee(CAmount nFeeRequired, CAmount nFeeConfirmed)
{
    if (nFeeRequired > nFeeConfirmed) {
        // The user agreed to less: ask again whatever the window's threshold.
        bool fPayFee = false;
        Q_EMIT requireFeeConfirmation((qint64)nFeeRequired, &fPayFee);
        return fPayFee;
    }
    return uiInterface.AskFee(nFeeRequired, _("Sending..."));
}

WalletModel::SendCoinsReturn WalletModel::sendCoins(WalletModelTransaction& transaction,
                                                    const CCoinControl* coinControl)
{
    if (isAnonymizeOnlyUnlocked())
        return AnonymizeOnlyUnlocked;

    const QList<SendCoinsRecipient> recipients = transaction.getRecipients();
    if (recipients.empty())
        return CreationFailed;
    const SendCoinsRecipient& first = recipients.front();
    const CAmount nFeeConfirmed = transaction.getTransactionFee();

    // The wallet transaction and the change key of this build; the prepared
    // ones only gave the estimate.
    CWalletTx wtx;
    CReserveKey keyChange(wallet);
    CAmount nFeeRequired = 0;

    // A stealth recipient that cannot be paid is reported, once the locks
    // are free again.
    std::string strStealthError;
    auto stealthFailed = [&](const std::string& strText) {
        std::printf("%s\n", strText.c_str());
        strStealthError = strText;
        return StealthSendFailed;
    };

    const SendStatus built = [&]() -> SendStatus {
        LOCK2(cs_main, wallet->cs_wallet);

        // The outputs are the wallet's, as every payment path makes them.
        std::vector<std::pair<CScript, CAmount> > vecSend;
        std::vector<CStealthPayment> vStealth;
        for (const SendCoinsRecipient& rcp : recipients) {
            const std::string strNarration = rcp.narration.toUtf8().toStdString();
            if (strNarration.size() > MAX_NARRATION_SIZE) {
                std::printf("Narration is too long.\n");
                return NarrationTooLong;
            }
            if (rcp.addressKind != 2) {
                AppendPayment(vecSend,
                              GetScriptForDestination(CtavrincoinAddress(rcp.address.toStdString()).Get()),
                              rcp.amount, strNarration);
                continue;
            }
            CStealthAddress sxAddr;
            if (!sxAddr.SetEncoded(rcp.address.toStdString()))
                return stealthFailed("Couldn't parse stealth address!");
            CStealthPayment payment;
            std::string strError;
            if (!MakeStealthPayment(sxAddr, rcp.amount, strNarration, payment, strError))
                return stealthFailed(strError);
            AppendStealthPayment(vecSend, payment);
            vStealth.push_back(payment);
        }

        std::string strFailReason;
        const bool fCreated =
            wallet->CreateTransaction(vecSend, wtx, keyChange, nFeeRequired, nullptr, strFailReason, coinControl,
                                      (AvailableCoinsType)first.coinType, first.useRapidseal);
        transaction.setTransactionFee(nFeeRequired);
        if (!fCreated) {
            const CAmount total = transaction.getTotalTransactionAmount();
            const CAmount nBalance = getBalance(coinControl);
            if (total > nBalance)
                return AmountOverBalance;
            if (total + nFeeRequired > nBalance)
                return AmountWithFeeOverBalance;
            return CreationFailed;
        }
        for (const CStealthPayment& payment : vStealth)
            RecordStealthNarration(wtx, payment);
        return SendOk;
    }();
    if (!strStealthError.empty())
        Q_EMIT message(tr("Send Coins"), tr(strStealthError.c_str()), false, CUIInterface::MSG_ERROR);
    if (built != SendOk)
        return built;

    // The fee question waits for the user: the chain and the wallet go on
    // meanwhile (the change key stays reserved), and the spend is checked
    // again when the locks come back.
    if (!askFee(nFeeRequired, nFeeConfirmed))
        return StealthSendFailed;

    {
        LOCK2(cs_main, wallet->cs_wallet);
        for (const CTxIn& txin : wtx.vin) {
            if (!wallet->mapWallet.count(txin.prevout.hash) || wallet->IsSpent(txin.prevout.hash, txin.prevout.n))
                return CommitRejected;
        }
        if (!wallet->CommitTransaction(wtx, keyChange, first.useRapidseal ? "txlreq" : "tx"))
            return CommitRejected;
    }

    for (const SendCoinsRecipient& rcp : recipients) {
        const std::string strLabel = rcp.label.toStdString();
        {
            LOCK(wallet->cs_wallet);
            if (rcp.addressKind == 2) {
                wallet->UpdateStealthAddress(rcp.address.toStdString(), strLabel, true);
            } else {
                const CTxDestination dest = CtavrincoinAddress(rcp.address.toStdString()).Get();
                const auto mi = wallet->mapAddressBook.find(dest);
                if (mi == wallet->mapAddressBook.end() || mi->second != strLabel)
                    wallet->SetAddressBookName(dest, strLabel);
            }
        }
        Q_EMIT coinsSent(wallet, rcp, QByteArray());
    }
    checkBalanceChanged();
    return SendOk;
}
