#ifndef TAVRIN_GUI_TRANSACTIONTABLEMODEL_H
#define TAVRIN_GUI_TRANSACTIONTABLEMODEL_H

#include <QStandardItemModel>

// The wallet's transactions, one row each: display texts, the address
// column's icon (decoration) and the amount in granets (edit role of the
// amount column); new rows are announced by rowsInserted. Its rows are filled
// by whoever feeds it.
class TransactionTableModel : public QStandardItemModel
{
    Q_OBJECT

public:
    enum ColumnIndex { Status = 0, Watchonly = 1, Date = 2, Type = 3, ToAddress = 4, Amount = 5 };

    explicit TransactionTableModel(QObject* parent = nullptr);

public Q_SLOTS:
    // Called by the wallet model's balance poll when the chain or the wallet
    // moved: the rows' confirmation columns are refreshed.
    void updateConfirmations();
};

#endif // TAVRIN_GUI_TRANSACTIONTABLEMODEL_H
