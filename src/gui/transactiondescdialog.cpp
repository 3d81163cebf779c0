#include "gui/transactiondescdialog.h"

#include "gui/transactiontablemodel.h"

#include "ui_transactiondescdialog.h"

#include <QModelIndex>

TransactionDescDialog::TransactionDescDialog(const QModelIndex& idx, QWidget* parent)
    : QDialog(parent), ui(new Ui::TransactionDescDialog)
{
    ui->setupUi(this);
    const QString desc = idx.data(TransactionTableModel::DetailsHtmlRole).toString();
    ui->detailText->setHtml(desc);
}

TransactionDescDialog::~TransactionDescDialog() { delete ui; }
