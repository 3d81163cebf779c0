#ifndef TAVRIN_GUI_TRANSACTIONDESCDIALOG_H
#define TAVRIN_GUI_TRANSACTIONDESCDIALOG_H

#include <QDialog>

class QModelIndex;

namespace Ui {
class TransactionDescDialog;
}

// The details page of one transaction row, read once when the dialog opens.
class TransactionDescDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TransactionDescDialog(const QModelIndex& idx, QWidget* parent = nullptr);
    ~TransactionDescDialog() override;

private:
    Ui::TransactionDescDialog* ui;
};

#endif // TAVRIN_GUI_TRANSACTIONDESCDIALOG_H
