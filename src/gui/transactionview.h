#ifndef TAVRIN_GUI_TRANSACTIONVIEW_H
#define TAVRIN_GUI_TRANSACTIONVIEW_H

#include <QModelIndex>
#include <QWidget>

class WalletModel;
class QLabel;

// The list of the wallet's transactions with its filters.
class TransactionView : public QWidget
{
    Q_OBJECT

public:
    explicit TransactionView(QWidget* parent = nullptr);

    void setModel(WalletModel* model);
    // How often exportClicked ran.
    int exportCount() const { return nExports; }

public Q_SLOTS:
    void focusTransaction(const QModelIndex& index);
    void showDetails();
    void exportClicked();

Q_SIGNALS:
    void doubleClicked(const QModelIndex& index);

private:
    int nExports = 0;
};

#endif // TAVRIN_GUI_TRANSACTIONVIEW_H
