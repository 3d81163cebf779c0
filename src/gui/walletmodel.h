#ifndef TAVRIN_GUI_WALLETMODEL_H
#define TAVRIN_GUI_WALLETMODEL_H

#include "allocators.h"

#include <QObject>
#include <QString>

class AddressTableModel;
class CWallet;
class OptionsModel;
class TransactionTableModel;

// The window's view of the wallet: its encryption state, locking and backup,
// and the transaction and address tables. GUI thread only.
class WalletModel : public QObject
{
    Q_OBJECT

public:
    enum EncryptionStatus {
        Unencrypted = 0,
        // Also when unlocked for staking only.
        Locked = 1,
        Unlocked = 2,
        UnlockedForAnonymizationOnly = 3,
    };

    WalletModel(CWallet* wallet, OptionsModel* optionsModel, QObject* parent = nullptr);
    ~WalletModel() override;

    OptionsModel* getOptionsModel() const { return optionsModel; }
    TransactionTableModel* getTransactionTableModel() const { return transactionTableModel; }
    AddressTableModel* getAddressTableModel() const { return addressTableModel; }

    int getEncryptionStatus() const;
    // lock: locks the wallet; otherwise unlocks it with passPhrase (for
    // mixing only when anonymizeOnly). True on success.
    bool setWalletLocked(bool lock, const SecureString& passPhrase = SecureString(), bool anonymizeOnly = false);
    // Copies the wallet file to filename; true on success.
    bool backupWallet(const QString& filename);
    // Whether queued notices of the wallet's transactions are being replayed
    // (the window then announces no transaction).
    bool processingQueuedTransactions() const { return false; }

Q_SIGNALS:
    void message(const QString& title, const QString& message, bool modal, unsigned int style);
    void encryptionStatusChanged(int status);
    void requireUnlock();
    void showProgress(const QString& title, int nProgress);

private:
    CWallet* wallet;
    OptionsModel* optionsModel;
    TransactionTableModel* transactionTableModel;
    AddressTableModel* addressTableModel;
};

#endif // TAVRIN_GUI_WALLETMODEL_H
