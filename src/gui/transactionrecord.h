#ifndef TAVRIN_GUI_TRANSACTIONRECORD_H
#define TAVRIN_GUI_TRANSACTIONRECORD_H

#include "amount.h"
#include "sync.h"
#include "uint256.h"

#include <QList>
#include <QString>

#include <string>

class CWallet;
class CWalletTx;

extern RecursiveMutex cs_main;

// One row of the transaction history: a wallet transaction becomes one row
// per received output, one per payee of a payment, or a single row for a
// stake, a payment to oneself or a mixing step.
class TransactionRecord
{
public:
    // The history filters by 1 << kind: the numbering is fixed.
    enum Kind {
        Other = 0,
        Generated = 1,
        SentToAddress = 2,
        SentToOther = 3,
        ReceivedWithAddress = 4,
        ReceivedFromOther = 5,
        SentToSelf = 6,
        ReceivedViaFogweave = 7, // shown when met, never produced
        FogweaveDenominate = 8,
        FogweaveCollateralPayment = 9,
        FogweaveMakeCollateralInputs = 10,
        FogweaveCreateDenominations = 11,
        Fogwoven = 12,
    };

    enum StatusCode {
        Confirmed = 0,
        OpenUntilDate = 1,
        OpenForBlocks = 2,
        Offline = 3,
        Unconfirmed = 4,
        Confirming = 5,
        Conflicted = 6,
        Immature = 7,
        MaturesNotAccepted = 8,
        NotAccepted = 9,
    };

    struct Status {
        bool countsForBalance = false;
        std::string sortKey;
        int maturesIn = 0;
        StatusCode code = Offline;
        qint64 depth = 0;
        qint64 openFor = 0;
        int seenHeight = -1; // never a best height: the first look recomputes
        int seenLockCount = 0;
    };

    static const int RecommendedConfirmations = 10;
    // Unconfirmed and unasked for this long: offline.
    static const int64_t SilenceSeconds = 120;
    // The fee of a mixing collateral payment.
    static const CAmount CollateralFee = 100000000000LL;

    TransactionRecord(const uint256& hashIn = uint256(), qint64 timeIn = 0) : hash(hashIn), time(timeIn) {}
    TransactionRecord(const uint256& hashIn, qint64 timeIn, Kind kindIn, const std::string& addressIn,
                      CAmount debitIn, CAmount creditIn)
        : hash(hashIn), time(timeIn), kind(kindIn), address(addressIn), debit(debitIn), credit(creditIn)
    {
    }

    // A coinbase off the main chain has no rows; everything else has.
    static bool showTransaction(const CWalletTx& wtx) EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    // May throw std::runtime_error for amounts out of range.
    static QList<TransactionRecord> decomposeTransaction(const CWallet* wallet, const CWalletTx& wtx)
        EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    // "<hash hex>-NNN".
    static QString formatSubTxId(const uint256& hash, int vout);

    QString getTxID() const { return formatSubTxId(hash, subIndex); }
    void updateStatus(const CWalletTx& wtx) EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    // The best height or the completed-lock count moved since the last update.
    bool statusUpdateNeeded() const EXCLUSIVE_LOCKS_REQUIRED(cs_main);

    uint256 hash;
    qint64 time;
    Kind kind = Other;
    std::string address;
    CAmount debit = 0; // negative or 0
    CAmount credit = 0;
    int subIndex = 0; // position among its transaction's rows
    Status status;
    bool involvesWatchOnly = false;
};

#endif // TAVRIN_GUI_TRANSACTIONRECORD_H
