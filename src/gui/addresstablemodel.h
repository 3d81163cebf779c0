#ifndef TAVRIN_GUI_ADDRESSTABLEMODEL_H
#define TAVRIN_GUI_ADDRESSTABLEMODEL_H

#include <QAbstractTableModel>
#include <QHash>
#include <QStringList>

class AddressTablePriv;
class CWallet;
class WalletModel;

// The address book: one row per destination of the wallet's book and per
// stealth address it knows, sending or receiving, sorted by address text.
// Rows change only when the wallet's notice comes back (updateEntry); the
// model asks the wallet and never edits its rows itself. GUI thread only.
class AddressTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum ColumnIndex { Label = 0, Address = 1 };

    enum RoleIndex {
        KindRole = Qt::UserRole, // Send or Receive
    };

    enum EditResult {
        EditOk = 0,
        EditNoChange = 1,
        EditInvalidAddress = 2,
        EditDuplicateAddress = 3,
        EditUnlockFailed = 4,
        EditKeyGenerationFailed = 5,
    };

    // The kind role's values.
    static const QString Send;
    static const QString Receive;

    AddressTableModel(CWallet* wallet, WalletModel* parent);
    ~AddressTableModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Any column of an existing row: the address editor binds column 2.
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The stored or created address, empty on failure (getEditResult says
    // why). addressKind 2 asks for a stealth address.
    QString addRow(const QString& type, const QString& label, const QString& address, int addressKind = 0);
    // Empty when the address has none. Answers come from a cache dropped on
    // every address-book notice and every change made here.
    QString labelForAddress(const QString& address) const;
    // The row of the address, or -1.
    int lookupAddress(const QString& address) const;
    EditResult getEditResult() const { return editStatus; }

    void emitDataChanged(int index);

public Q_SLOTS:
    // An address-book notice of the wallet, on the GUI thread.
    void updateEntry(const QString& address, const QString& label, bool isMine, int status);

private:
    friend class AddressTablePriv;

    QString labelFromWallet(const QString& address) const;

    CWallet* wallet;
    WalletModel* walletModel;
    AddressTablePriv* priv;
    QStringList columns;
    EditResult editStatus = EditOk;
    mutable QHash<QString, QString> labelCache;
};

#endif // TAVRIN_GUI_ADDRESSTABLEMODEL_H
