#ifndef TAVRIN_GUI_WALLETMODEL_H
#define TAVRIN_GUI_WALLETMODEL_H

#include "allocators.h"
#include "amount.h"
#include "gui/sendcoinsrecipient.h"
#include "pubkey.h"
#include "transaction.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class AddressTableModel;
class CCoinControl;
class CWallet;
class OptionsModel;
class QTimer;
class TransactionTableModel;
class WalletModelTransaction;

struct WalletModelHandlerGuard;

// One output of the wallet as coin control shows it, copied under cs_main and
// the wallet's lock: node threads change depth and maturity, and the GUI
// thread reads none of the wallet's records without those locks.
struct ListedCoin {
    COutPoint outpoint;
    CTxOut txout;
    int nDepth;           // confirmations when listed; 0 in the memory pool
    int64_t nTime;        // CWalletTx::GetTxTime
    bool fImmatureStake;  // a coin stake in the chain that has not matured
};

// The window's way to the wallet: balances polled every 250 ms (by try-lock
// only), the wallet's notices turned into queued calls on the GUI thread
// (transaction notices held back during a long wallet job and replayed at
// its end), encryption, unlock contexts, address checks, and the payments of
// the send page. Owns the address and transaction table models. GUI thread
// only.
class WalletModel : public QObject
{
    Q_OBJECT

public:

    enum SendStatus {
        SendOk = 0,
        AmountNotPositive = 1,
        AddressInvalid = 2,
        AmountOverBalance = 3,
        AmountWithFeeOverBalance = 4,
        AddressDuplicate = 5,
        CreationFailed = 6,
        RapidsealLimitExceeded = 7,
        CreationFailedReported = 8,
        CommitRejected = 9,
        NarrationTooLong = 10,
        StealthSendFailed = 11,
        AnonymizeOnlyUnlocked = 12,
        FeeInsane = 13,
    };

    enum EncryptionState {
        NotEncrypted = 0,
        // Also while unlocked for staking only (fWalletUnlockStakingOnly).
        Locked = 1,
        Unlocked = 2,
        UnlockedForMixingOnly = 3,
    };

    struct SendCoinsReturn {
        SendCoinsReturn(SendStatus statusIn = SendOk) : status(statusIn) {}
        SendStatus status;
    };

    // Keeps the wallet usable for one operation. The holder of the relock
    // duty returns the wallet to where the request found it when it ends:
    // locked, or unlocked for staking only. Handed on by move, which takes
    // the duty along.
    class UnlockContext
    {
    public:
        UnlockContext(WalletModel* wallet, bool valid, bool relock, bool restoreStakingOnly = false);
        ~UnlockContext();
        UnlockContext(UnlockContext&& other) noexcept;
        UnlockContext& operator=(UnlockContext&& other) noexcept;
        UnlockContext(const UnlockContext&) = delete;
        UnlockContext& operator=(const UnlockContext&) = delete;

        bool isValid() const { return valid; }

    private:
        void end();

        WalletModel* wallet;
        bool valid;
        bool relock;
        bool restoreStakingOnly;
    };

    WalletModel(CWallet* wallet, OptionsModel* optionsModel, QObject* parent = nullptr);
    ~WalletModel() override;

    OptionsModel* getOptionsModel() const { return optionsModel; }
    AddressTableModel* getAddressTableModel() const { return addressTableModel; }
    TransactionTableModel* getTransactionTableModel() const { return transactionTableModel; }

    // With a coin-control selection: the spendable sum of the selected
    // confirmed outputs.
    CAmount getBalance(const CCoinControl* coinControl = nullptr) const;
    CAmount getStake() const;
    CAmount getAnonymizedBalance() const;
    CAmount getUnconfirmedBalance() const;
    CAmount getImmatureBalance() const;
    CAmount getWatchBalance() const;
    CAmount getWatchStake() const;
    CAmount getWatchUnconfirmedBalance() const;
    CAmount getWatchImmatureBalance() const;
    bool haveWatchOnly() const { return fHaveWatchonly; }

    // An EncryptionState.
    int getEncryptionStatus() const;
    bool isAnonymizeOnlyUnlocked() const;
    // Only encryption is offered: false, touching nothing, for false.
    bool setWalletEncrypted(bool encrypted, const SecureString& passphrase);
    // Locking also ends a staking-only unlock (the flag is cleared).
    bool setWalletLocked(bool locked, const SecureString& passphrase = SecureString(), bool mixingOnly = false);
    bool changePassphrase(const SecureString& oldPassphrase, const SecureString& newPassphrase);
    // The file name's UTF-8 bytes.
    bool backupWallet(const QString& fileName);
    // Emits requireUnlock when the wallet is locked or unlocked for staking
    // only; the connected handler returns after the user answered.
    UnlockContext requestUnlock();

    // 76 bytes of UTF-8 or more: a stealth address, else a base58 address.
    bool validateAddress(const QString& address) const;

    SendCoinsReturn prepareTransaction(WalletModelTransaction& transaction, const CCoinControl* coinControl);
    SendCoinsReturn sendCoins(WalletModelTransaction& transaction, const CCoinControl* coinControl);

    bool processingQueuedTransactions() const { return fProcessingQueuedTransactions; }

    // --- Coin control. Each waits for cs_main, then the wallet's lock.

    // Whether the key store knows the key id; its public key then.
    bool getPubKey(const CKeyID& address, CPubKey& vchPubKeyOut) const;
    // Appends, in order, the outputs behind the outpoints whose transaction
    // the wallet holds in the chain or the memory pool; the rest are skipped.
    void getOutputs(const std::vector<COutPoint>& vOutpoints, std::vector<ListedCoin>& vOutputs) const;
    // The confirmed spendable outputs and the locked ones the wallet can
    // spend, by the base58 address that owns them (change under the address
    // whose coins paid for it, following first inputs back through the
    // wallet's own transactions); outputs naming no single destination are
    // left out. Within an address: listing order, then the locked ones.
    void listCoins(std::map<QString, std::vector<ListedCoin> >& mapCoins) const;
    bool isLockedCoin(const uint256& hash, unsigned int n) const;
    void lockCoin(const COutPoint& outpoint);
    void unlockCoin(const COutPoint& outpoint);
    // Appends the locked outpoints in order.
    void listLockedCoins(std::vector<COutPoint>& vOutpts) const;

Q_SIGNALS:
    void balanceChanged(const CAmount& balance, const CAmount& stake, const CAmount& unconfirmedBalance,
                        const CAmount& immatureBalance, const CAmount& anonymizedBalance,
                        const CAmount& watchOnlyBalance, const CAmount& watchOnlyStake,
                        const CAmount& watchUnconfBalance, const CAmount& watchImmatureBalance);
    void encryptionStatusChanged(int status);
    // Connected directly: its handler shows the passphrase dialog and
    // returns once the dialog has closed.
    void requireUnlock();
    void message(const QString& title, const QString& message, bool modal, unsigned int style);
    void coinsSent(CWallet* wallet, SendCoinsRecipient recipient, QByteArray transaction);
    void showProgress(const QString& title, int nProgress);
    void notifyWatchonlyChanged(bool fHaveWatchonly);
    // Raised by sendCoins when the payment it built needs a higher fee than
    // the one the user confirmed: connected directly to the window's fee
    // question, which sets *payFee (it starts false, so a raised fee nobody
    // confirms is refused).
    void requireFeeConfirmation(qint64 nFeeRequired, bool* payFee);

public Q_SLOTS:
    void updateStatus();
    void updateTransaction();
    void updateAddressBook(const QString& address, const QString& label, bool isMine, int status);
    void updateWatchOnlyFlag(bool fHaveWatchonly);
    void pollBalanceChanged();
    void setProcessingQueuedTransactions(bool value) { fProcessingQueuedTransactions = value; }

private:
    friend struct WalletModelInspector; // tests

    void checkBalanceChanged();
    void subscribeToCoreSignals();
    void unsubscribeFromCoreSignals();
    // Asks uiInterface's fee question, or requireFeeConfirmation when the
    // fee rose above the confirmed one; true to go on.
    bool askFee(CAmount nFeeRequired, CAmount nFeeConfirmed);

    CWallet* wallet;
    OptionsModel* optionsModel;
    AddressTableModel* addressTableModel;
    TransactionTableModel* transactionTableModel;
    QTimer* pollTimer;

    bool fHaveWatchonly;
    bool fForceCheckBalanceChanged = false;
    bool fProcessingQueuedTransactions = false;

    CAmount cachedBalance = 0;
    CAmount cachedStake = 0;
    CAmount cachedUnconfirmedBalance = 0;
    CAmount cachedImmatureBalance = 0;
    CAmount cachedAnonymizedBalance = 0;
    CAmount cachedWatchOnlyBalance = 0;
    CAmount cachedWatchOnlyStake = 0;
    CAmount cachedWatchUnconfBalance = 0;
    CAmount cachedWatchImmatureBalance = 0;
    int cachedTxLocks = 0;
    int cachedNumBlocks = 0;
    int cachedFogweaveRounds = 0;
    int cachedEncryptionStatus;

    std::shared_ptr<WalletModelHandlerGuard> handlerGuard;
};

#endif // TAVRIN_GUI_WALLETMODEL_H
