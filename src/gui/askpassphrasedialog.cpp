#include "gui/askpassphrasedialog.h"

#include "gui/walletmodel.h"

#include "allocators.h"
#include "wallet.h"

#include "ui_askpassphrasedialog.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace
{
// Characters a field takes; the passphrase strings reserve as many bytes up
// front.
const int MAX_PASSPHRASE_SIZE = 1024;

// The field's UTF-8 into out. The byte array between the two is wiped
// before it is freed; the QString text() hands out is Qt's and stays as it is.
void CopyUtf8(const QLineEdit* edit, SecureString& out)
{
    QByteArray utf8 = edit->text().toUtf8();
    out.assign(utf8.constData(), (size_t)utf8.size());
    if (!utf8.isEmpty())
        memory_cleanse(utf8.data(), (size_t)utf8.size());
}

bool IsLower(uint c)
{
    return (c >= 'a' && c <= 'z') || (c >= 128 && QChar::category(c) == QChar::Letter_Lowercase);
}

bool IsUpper(uint c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 128 && QChar::category(c) == QChar::Letter_Uppercase);
}

bool IsLetter(uint c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= 128 && QChar::isLetter(c));
}
} // namespace

AskPassphraseDialog::AskPassphraseDialog(Mode modeIn, QWidget* parent)
    : QDialog(parent), ui(new Ui::AskPassphraseDialog), mode(modeIn)
{
    ui->setupUi(this);
    for (QLineEdit* edit : {ui->passEdit1, ui->passEdit2, ui->passEdit3}) {
        edit->setMaxLength(MAX_PASSPHRASE_SIZE);
        edit->installEventFilter(this);
    }
    ui->stakingCheckBox->setChecked(fWalletUnlockStakingOnly);

    switch (mode) {
    case Encrypt:
        ui->passLabel1->hide();
        ui->passEdit1->hide();
        ui->warningLabel->setText(tr("Enter the new passphrase to the wallet.<br/>Please use a passphrase of <b>ten "
                                     "or more random characters</b>, or <b>eight or more words</b>."));
        setWindowTitle(tr("Encrypt wallet"));
        break;
    case UnlockStaking:
        ui->stakingCheckBox->setChecked(true);
        ui->stakingCheckBox->show();
        [[fallthrough]];
    case Unlock:
        ui->warningLabel->setText(tr("This operation needs your wallet passphrase to unlock the wallet."));
        ui->passLabel2->hide();
        ui->passEdit2->hide();
        ui->passLabel3->hide();
        ui->passEdit3->hide();
        setWindowTitle(tr("Unlock wallet"));
        break;
    case ChangePass:
        setWindowTitle(tr("Change passphrase"));
        ui->warningLabel->setText(tr("Enter the old and new passphrase to the wallet."));
        break;
    case Decrypt:
        ui->warningLabel->setText(tr("This operation needs your wallet passphrase to decrypt the wallet."));
        ui->passLabel2->hide();
        ui->passEdit2->hide();
        ui->passLabel3->hide();
        ui->passEdit3->hide();
        setWindowTitle(tr("Decrypt wallet"));
        break;
    }

    textChanged();
    for (QLineEdit* edit : {ui->passEdit1, ui->passEdit2, ui->passEdit3})
        connect(edit, &QLineEdit::textChanged, this, &AskPassphraseDialog::textChanged);
}

AskPassphraseDialog::~AskPassphraseDialog()
{
    secureClearPassFields();
    delete ui;
}

void AskPassphraseDialog::setModel(WalletModel* modelIn)
{
    model = modelIn;
}

void AskPassphraseDialog::accept()
{
    if (!model)
        return;

    // Wiped by their allocator whichever way this returns.
    SecureString oldpass, newpass1, newpass2;
    oldpass.reserve(MAX_PASSPHRASE_SIZE);
    newpass1.reserve(MAX_PASSPHRASE_SIZE);
    newpass2.reserve(MAX_PASSPHRASE_SIZE);
    CopyUtf8(ui->passEdit1, oldpass);
    CopyUtf8(ui->passEdit2, newpass1);
    CopyUtf8(ui->passEdit3, newpass2);
    secureClearPassFields();

    switch (mode) {
    case Encrypt: {
        if (newpass1.empty() || newpass2.empty())
            break;
        const QMessageBox::StandardButton retval = QMessageBox::question(
            this, tr("Confirm wallet encryption"),
            tr("Warning: If you encrypt your wallet and lose your passphrase, you will <b>LOSE ALL OF YOUR "
               "COINS</b>!") +
                "<br><br>" + tr("Are you sure you wish to encrypt your wallet?"),
            QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
        if (retval != QMessageBox::Yes) {
            reject();
            break;
        }
        if (newpass1 != newpass2) {
            QMessageBox::critical(this, tr("Wallet encryption failed"), tr("The supplied passphrases do not match."));
            break;
        }
        if (model->setWalletEncrypted(true, newpass1)) {
            QMessageBox::warning(
                this, tr("Wallet encrypted"),
                "<qt>" +
                    tr("Tavrin will close now to finish the encryption process. Remember that encrypting your "
                       "wallet cannot fully protect your coins from being stolen by malware infecting your "
                       "computer.") +
                    "<br><br><b>" +
                    tr("IMPORTANT: Any previous backups you have made of your wallet file should be replaced with "
                       "the newly generated, encrypted wallet file. For security reasons, previous backups of the "
                       "unencrypted wallet file will become useless as soon as you start using the new, encrypted "
                       "wallet.") +
                    "</b></qt>");
            QCoreApplication::quit();
        } else {
            QMessageBox::critical(this, tr("Wallet encryption failed"),
                                  tr("Wallet encryption failed due to an internal error. Your wallet was not "
                                     "encrypted."));
        }
        QDialog::accept();
        break;
    }
    case UnlockStaking:
    case Unlock:
        if (!model->setWalletLocked(false, oldpass, false)) {
            QMessageBox::critical(this, tr("Wallet unlock failed"),
                                  tr("The passphrase entered for the wallet decryption was incorrect."));
            break;
        }
        // An operation's unlock is a full one whatever the wallet was before:
        // a staking-only flag left set would make the operation's unlock
        // context see a locked wallet and drop the operation. The context
        // sets the flag again when the operation ends.
        fWalletUnlockStakingOnly = mode == UnlockStaking && ui->stakingCheckBox->isChecked();
        QDialog::accept();
        break;
    case ChangePass:
        if (newpass1 != newpass2) {
            QMessageBox::critical(this, tr("Wallet encryption failed"), tr("The supplied passphrases do not match."));
            break;
        }
        if (model->changePassphrase(oldpass, newpass1)) {
            QMessageBox::information(this, tr("Wallet encrypted"), tr("Wallet passphrase was successfully changed."));
            QDialog::accept();
        } else {
            QMessageBox::critical(this, tr("Wallet encryption failed"),
                                  tr("The passphrase entered for the wallet decryption was incorrect."));
        }
        break;
    case Decrypt:
        if (model->setWalletEncrypted(false, oldpass)) {
            QDialog::accept();
        } else {
            QMessageBox::critical(this, tr("Wallet decryption failed"),
                                  tr("The passphrase entered for the wallet decryption was incorrect."));
        }
        break;
    }
}

void AskPassphraseDialog::textChanged()
{
    bool acceptable = false;
    switch (mode) {
    case Encrypt:
        acceptable = !ui->passEdit2->text().isEmpty() && !ui->passEdit3->text().isEmpty();
        break;
    case UnlockStaking:
    case Unlock:
    case Decrypt:
        acceptable = !ui->passEdit1->text().isEmpty();
        break;
    case ChangePass:
        acceptable = !ui->passEdit1->text().isEmpty() && !ui->passEdit2->text().isEmpty() &&
                     !ui->passEdit3->text().isEmpty();
        break;
    }
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(acceptable);
}

void AskPassphraseDialog::updateCapsLabel()
{
    ui->capsLabel->setText(capsLockOn ? tr("Warning: The Caps Lock key is on!") : QString());
}

bool AskPassphraseDialog::event(QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const QKeyEvent* ke = static_cast<QKeyEvent*>(event);
        if (ke->key() == Qt::Key_CapsLock)
            capsLockOn = !capsLockOn;
        updateCapsLabel();
    }
    return QDialog::event(event);
}

bool AskPassphraseDialog::eventFilter(QObject* object, QEvent* event)
{
    // The letter a key produced, against Shift, tells the lock's state;
    // digits and punctuation tell nothing.
    if (event->type() == QEvent::KeyPress) {
        const QKeyEvent* ke = static_cast<QKeyEvent*>(event);
        const QString text = ke->text();
        if (!text.isEmpty()) {
            const uint c = text.toUcs4().value(0, text.at(0).unicode());
            const bool fShift = (ke->modifiers() & Qt::ShiftModifier) != 0;
            if ((fShift && IsLower(c)) || (!fShift && IsUpper(c))) {
                capsLockOn = true;
                updateCapsLabel();
            } else if (IsLetter(c)) {
                capsLockOn = false;
                updateCapsLabel();
            }
        }
    }
    return QDialog::eventFilter(object, event);
}

void AskPassphraseDialog::secureClearPassFields()
{
    for (QLineEdit* edit : {ui->passEdit1, ui->passEdit2, ui->passEdit3}) {
        edit->setText(QString(" ").repeated(edit->text().size()));
        edit->clear();
    }
}
