#include "gui/tradingdialog.h"

#include <QLabel>
#include <QVBoxLayout>

tradingDialog::tradingDialog(QWidget* parent) : QWidget(parent)
{
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Exchange"), this));
    layout->addStretch();
}

void tradingDialog::setModel(WalletModel*)
{
}

void tradingDialog::InitTrading()
{
}
