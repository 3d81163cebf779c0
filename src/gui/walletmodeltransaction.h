#ifndef TAVRIN_GUI_WALLETMODELTRANSACTION_H
#define TAVRIN_GUI_WALLETMODELTRANSACTION_H

#include "amount.h"
#include "gui/sendcoinsrecipient.h"

#include <QList>

#include <memory>

class CReserveKey;
class CWallet;
class CWalletTx;

// One payment of the send page between its preparation (which fills it and
// shows its fee and size) and its sending. Not copied.
class WalletModelTransaction
{
public:
    explicit WalletModelTransaction(const QList<SendCoinsRecipient>& recipients);
    // Gives a still reserved change key back to the key pool.
    ~WalletModelTransaction();
    WalletModelTransaction(const WalletModelTransaction&) = delete;
    WalletModelTransaction& operator=(const WalletModelTransaction&) = delete;

    QList<SendCoinsRecipient> getRecipients() const { return recipients; }
    CWalletTx* getTransaction() const { return walletTransaction.get(); }
    // Serialized size in network form; 0 without a transaction.
    unsigned int getTransactionSize() const;
    CAmount getTransactionFee() const { return fee; }
    void setTransactionFee(const CAmount& newFee) { fee = newFee; }
    CAmount getTotalTransactionAmount() const;

    void newPossibleKeyChange(CWallet* wallet);
    CReserveKey* getPossibleKeyChange() const { return keyChange.get(); }

private:
    QList<SendCoinsRecipient> recipients;
    std::unique_ptr<CWalletTx> walletTransaction;
    std::unique_ptr<CReserveKey> keyChange;
    CAmount fee = 0;
};

#endif // TAVRIN_GUI_WALLETMODELTRANSACTION_H
