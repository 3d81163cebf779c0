#ifndef TAVRIN_GUI_TRANSACTIONDESCDIALOG_H
#define TAVRIN_GUI_TRANSACTIONDESCDIALOG_H

#include <QDialog>

class QModelIndex;

namespace Ui {
class TransactionDescDialog;
}

// The details page of one transaction row, read once when the dialog opens,
// in a dialog of at least the form's 620 by 250 that shows it whole where the
// screen has room.
class TransactionDescDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TransactionDescDialog(const QModelIndex& idx, QWidget* parent = nullptr);
    ~TransactionDescDialog() override;

private:
    // Grows the dialog to show the whole page, within the screen.
    void fitToText();

    Ui::TransactionDescDialog* ui;
};

#endif // TAVRIN_GUI_TRANSACTIONDESCDIALOG_H
