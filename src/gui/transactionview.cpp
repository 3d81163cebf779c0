#include "gui/transactionview.h"

#include <QLabel>
#include <QVBoxLayout>

TransactionView::TransactionView(QWidget* parent) : QWidget(parent)
{
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Transactions"), this));
    layout->addStretch();
}

void TransactionView::setModel(WalletModel*)
{
}

void TransactionView::focusTransaction(const QModelIndex&)
{
}

void TransactionView::showDetails()
{
}

void TransactionView::exportClicked()
{
    ++nExports;
}
