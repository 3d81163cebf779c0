#ifndef TAVRIN_GUI_TRANSACTIONTABLEMODEL_H
#define TAVRIN_GUI_TRANSACTIONTABLEMODEL_H

#include "gui/transactionrecord.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QStringList>

#include <memory>

class CWallet;
class TransactionTablePriv;
class WalletModel;

struct TransactionTableHandlerGuard;

// The wallet's transactions as rows (TransactionRecord), sorted by
// transaction hash: filled once from the wallet, then changed only by the
// wallet's transaction notices, which reach it as queued calls on the GUI
// thread (held back during a long wallet job and replayed at its end).
// Statuses are recomputed when a row is looked at and the chain or the
// completed-lock count moved, by try-lock only. GUI thread only.
class TransactionTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum ColumnIndex { Status = 0, WatchOnly = 1, Date = 2, Type = 3, ToAddress = 4, Amount = 5 };

    enum RoleIndex {
        KindRole = Qt::UserRole, // 256
        DateRole,
        WatchOnlyRole,
        WatchOnlyIconRole,
        DetailsHtmlRole,
        AddressRole,
        AddressLabelRole,
        NetAmountRole, // granets
        TxIdRole,
        TxHashRole,
        CountsForBalanceRole,
        FormattedAmountRole, // without brackets
        StatusCodeRole, // 268
    };

    TransactionTableModel(CWallet* wallet, WalletModel* parent);
    ~TransactionTableModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;

    // The resource path of each decoration: empty where the decoration is a
    // colour (txStatusColor) or there is none.
    static QString txStatusDecorationPath(const TransactionRecord* wtx);
    static QColor txStatusColor(const TransactionRecord* wtx);
    static QString txWatchonlyDecorationPath(const TransactionRecord* wtx);
    // The dark style takes the icons' black variants.
    static QString txAddressDecorationPath(const TransactionRecord* wtx);

    static QString formatTxStatus(const TransactionRecord* wtx);
    QString formatTxDate(const TransactionRecord* wtx) const;
    QString formatTxType(const TransactionRecord* wtx) const;
    QString formatTxToAddress(const TransactionRecord* wtx, bool tooltip) const;
    QString formatTxAmount(const TransactionRecord* wtx, bool showUnconfirmed = true) const;
    // Rich text: the label parts are escaped, since a label can come from a
    // payment URI.
    QString formatTooltip(const TransactionRecord* rec) const;

public Q_SLOTS:
    // Invoked by name with queued calls from the wallet's notices.
    void updateTransaction(const QString& hash, int status, bool showTransaction);
    // Called by the wallet model's balance poll when the chain or the wallet
    // moved: the Status and ToAddress columns are reported changed.
    void updateConfirmations();
    void updateDisplayUnit();
    void updateAmountColumnTitle();

private:
    friend class TransactionTablePriv;

    int displayUnit() const;
    QString lookupAddress(const std::string& address, bool tooltip) const;
    QVariant addressColor(const TransactionRecord* wtx) const;
    void subscribeToCoreSignals();
    void unsubscribeFromCoreSignals();

    CWallet* wallet;
    WalletModel* walletModel;
    QStringList columns;
    TransactionTablePriv* priv;
    std::shared_ptr<TransactionTableHandlerGuard> handlerGuard;
};

#endif // TAVRIN_GUI_TRANSACTIONTABLEMODEL_H
