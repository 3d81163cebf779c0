#include "gui/walletmodel.h"

#include "gui/addresstablemodel.h"
#include "gui/guiutil.h"
#include "gui/transactiontablemodel.h"
#include "wallet.h"
#include "walletdb.h"

WalletModel::WalletModel(CWallet* walletIn, OptionsModel* optionsModelIn, QObject* parent)
    : QObject(parent), wallet(walletIn), optionsModel(optionsModelIn)
{
    transactionTableModel = new TransactionTableModel(this);
    addressTableModel = new AddressTableModel(this);
}

WalletModel::~WalletModel() = default;

int WalletModel::getEncryptionStatus() const
{
    if (!wallet || !wallet->IsCrypted())
        return Unencrypted;
    if (wallet->IsLocked())
        return Locked;
    if (wallet->fWalletUnlockAnonymizeOnly)
        return UnlockedForAnonymizationOnly;
    return Unlocked;
}

bool WalletModel::setWalletLocked(bool lock, const SecureString& passPhrase, bool anonymizeOnly)
{
    if (!wallet)
        return false;
    bool fOk;
    if (lock)
        fOk = wallet->Lock();
    else
        fOk = wallet->Unlock(passPhrase, anonymizeOnly);
    Q_EMIT encryptionStatusChanged(getEncryptionStatus());
    return fOk;
}

bool WalletModel::backupWallet(const QString& filename)
{
    return wallet && BackupWallet(*wallet, filename.toLocal8Bit().constData());
}
