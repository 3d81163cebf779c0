#include "gui/signverifymessagedialog.h"

#include <QLineEdit>
#include <QTabWidget>
#include <QVBoxLayout>

SignVerifyMessageDialog::SignVerifyMessageDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Signatures - Sign / Verify a Message"));
    QVBoxLayout* layout = new QVBoxLayout(this);
    tabs = new QTabWidget(this);
    addressIn_SM = new QLineEdit();
    addressIn_VM = new QLineEdit();
    tabs->addTab(addressIn_SM, tr("&Sign Message"));
    tabs->addTab(addressIn_VM, tr("&Verify Message"));
    layout->addWidget(tabs);
}

void SignVerifyMessageDialog::setModel(WalletModel*)
{
}

void SignVerifyMessageDialog::setAddress_SM(const QString& address)
{
    addressIn_SM->setText(address);
}

void SignVerifyMessageDialog::setAddress_VM(const QString& address)
{
    addressIn_VM->setText(address);
}

int SignVerifyMessageDialog::currentTab() const
{
    return tabs->currentIndex();
}

QString SignVerifyMessageDialog::address_SM() const
{
    return addressIn_SM->text();
}

QString SignVerifyMessageDialog::address_VM() const
{
    return addressIn_VM->text();
}

void SignVerifyMessageDialog::showTab_SM(bool fShow)
{
    tabs->setCurrentIndex(0);
    if (fShow)
        show();
}

void SignVerifyMessageDialog::showTab_VM(bool fShow)
{
    tabs->setCurrentIndex(1);
    if (fShow)
        show();
}
