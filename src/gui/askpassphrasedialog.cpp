#include "gui/askpassphrasedialog.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QVBoxLayout>

AskPassphraseDialog::AskPassphraseDialog(Mode mode, QWidget* parent) : QDialog(parent), eMode(mode)
{
    switch (mode) {
    case Encrypt: setWindowTitle(tr("Encrypt wallet")); break;
    case UnlockStaking:
    case Unlock: setWindowTitle(tr("Unlock wallet")); break;
    case ChangePass: setWindowTitle(tr("Change passphrase")); break;
    }
    QVBoxLayout* layout = new QVBoxLayout(this);
    QLineEdit* passEdit = new QLineEdit(this);
    passEdit->setEchoMode(QLineEdit::Password);
    layout->addWidget(passEdit);
    QDialogButtonBox* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void AskPassphraseDialog::setModel(WalletModel*)
{
}
