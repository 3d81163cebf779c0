#ifndef TAVRIN_GUI_TRANSACTIONDESC_H
#define TAVRIN_GUI_TRANSACTIONDESC_H

#include "sync.h"

#include <QObject>
#include <QString>

class CWallet;
class CWalletTx;
class TransactionRecord;

extern RecursiveMutex cs_main;

// The details page of one row: an HTML text built anew on every request.
// A class only for its translation context.
class TransactionDesc : public QObject
{
    Q_OBJECT

public:
    // Takes cs_main, then the wallet lock. Reads the wallet and its book,
    // never adds an entry to either.
    static QString toHTML(CWallet* wallet, CWalletTx& wtx, TransactionRecord* rec, int unit);
    // The status sentence; the caller holds cs_main and the wallet lock.
    static QString FormatTxStatus(const CWalletTx& wtx) EXCLUSIVE_LOCKS_REQUIRED(cs_main);

private:
    TransactionDesc() = delete;
};

#endif // TAVRIN_GUI_TRANSACTIONDESC_H
