/*
 * Signs a message on one tab and checks a signature on the other. Signing goes from address to key
 * id, unlocks the wallet, fetches the private key and signs the message's hash. Verifying has no
 * stored key to compare with: it recovers a public key from signature and message and tests
 * whether that key gives the entered address. Both sides must build the hash in the same way,
 * through MessageBytes and SignedMessageHash. Each step that fails reports on its tab's status
 * label and ends the attempt.
 */
#include "gui/signverifymessagedialog.h"
#include "ui_signverifymessagedialog.h"

#include "gui/addressbookpage.h"
#include "gui/guiutil.h"
#include "gui/walletmodel.h"

#include "base58.h"
#include "chainstate.h"
#include "key.h"
#include "pubkey.h"
#include "utilstrencodings.h"
#include "wallet.h"

#include <QApplication>
#include <QClipboard>

#include <string>
#include <vector>

namespace {

const char* const STYLE_FAILED = "QLabel { color: red; }";
const char* const STYLE_OK = "QLabel { color: green; }";

// The message exactly as entered, as UTF-8 bytes.
std::string MessageBytes(const QPlainTextEdit* edit)
{
    // Nothing is trimmed, so "pay 5" with and without a trailing space give different hashes. A
    // change here must apply to signing and verifying alike, or signatures made earlier no longer
    // verify.
    return edit->document()->toPlainText().toStdString();
}

} // namespace

SignVerifyMessageDialog::SignVerifyMessageDialog(QWidget* parent)
    : QDialog(parent), ui(new Ui::SignVerifyMessageDialog)
{
    ui->setupUi(this);

    ui->signatureOut_SM->setPlaceholderText(tr("Click \"Sign Message\" to generate signature"));
    ui->addressIn_SM->setPlaceholderText(tr("Enter a Tavrin address (e.g. Tavrin_Address_Here_QsAqFckyf9pRHN)"));
    ui->addressIn_VM->setPlaceholderText(tr("Enter a Tavrin address (e.g. Tavrin_Address_Here_QsAqFckyf9pRHN)"));
    ui->signatureIn_VM->setPlaceholderText(tr("Enter Tavrin signature"));

    GUIUtil::setupAddressWidget(ui->addressIn_SM, this);
    GUIUtil::setupAddressWidget(ui->addressIn_VM, this);

    // Without the filter on these fields, an old outcome would stay on the status label while the
    // user edits the input it was about.
    for (QWidget* w : std::initializer_list<QWidget*>{ui->addressIn_SM, ui->messageIn_SM, ui->signatureOut_SM,
                                                      ui->addressIn_VM, ui->messageIn_VM, ui->signatureIn_VM})
        w->installEventFilter(this);

    ui->signatureOut_SM->setFont(GUIUtil::brevaltAddressFont());
    ui->signatureIn_VM->setFont(GUIUtil::brevaltAddressFont());
}

SignVerifyMessageDialog::~SignVerifyMessageDialog()
{
    delete ui;
}

void SignVerifyMessageDialog::setModel(WalletModel* modelIn)
{
    model = modelIn;
}

void SignVerifyMessageDialog::setAddress_SM(const QString& address)
{
    ui->addressIn_SM->setText(address);
    ui->messageIn_SM->setFocus();
}

void SignVerifyMessageDialog::setAddress_VM(const QString& address)
{
    ui->addressIn_VM->setText(address);
    ui->messageIn_VM->setFocus();
}

int SignVerifyMessageDialog::currentTab() const
{
    return ui->tabWidget->currentIndex();
}

QString SignVerifyMessageDialog::address_SM() const
{
    return ui->addressIn_SM->text();
}

QString SignVerifyMessageDialog::address_VM() const
{
    return ui->addressIn_VM->text();
}

void SignVerifyMessageDialog::showTab_SM(bool fShow)
{
    // The index is the tab's position in the form: 0 here, 1 in showTab_VM. currentTab's callers
    // and eventFilter rely on the same order.
    ui->tabWidget->setCurrentIndex(0);
    if (fShow)
        show();
}

void SignVerifyMessageDialog::showTab_VM(bool fShow)
{
    ui->tabWidget->setCurrentIndex(1);
    if (fShow)
        show();
}

void SignVerifyMessageDialog::on_addressBookButton_SM_clicked()
{
    if (!model || !model->getAddressTableModel())
        return;
    // Signing needs a private key from this wallet, hence the tab with the user's own receiving
    // addresses.
    AddressBookPage dlg(AddressBookPage::ForSending, AddressBookPage::ReceivingTab, this);
    dlg.setModel(model->getAddressTableModel());
    if (dlg.exec())
        setAddress_SM(dlg.getPickedAddress());
}

void SignVerifyMessageDialog::on_pasteButton_SM_clicked()
{
    setAddress_SM(QApplication::clipboard()->text());
}

void SignVerifyMessageDialog::on_signMessageButton_SM_clicked()
{
    if (!model)
        return;

    // No earlier signature may stay beside a new error.
    ui->signatureOut_SM->clear();

    CtavrincoinAddress addr(ui->addressIn_SM->text().toStdString());
    if (!addr.IsValid()) {
        ui->addressIn_SM->setValid(false);
        ui->statusLabel_SM->setStyleSheet(STYLE_FAILED);
        ui->statusLabel_SM->setText(tr("The entered address is invalid.") + QString(" ") +
                                    tr("Please check the address and try again."));
        return;
    }
    CKeyID keyID;
    // A well-formed address can still stand for something other than a key, and then there is
    // nothing to sign with. Both address checks come before the unlock, so a typing error costs no
    // password prompt.
    if (!addr.GetKeyID(keyID)) {
        ui->addressIn_SM->setValid(false);
        ui->statusLabel_SM->setStyleSheet(STYLE_FAILED);
        ui->statusLabel_SM->setText(tr("The entered address does not refer to a key.") + QString(" ") +
                                    tr("Please check the address and try again."));
        return;
    }

    // Must stay in scope until the key has been read: when the context goes, a wallet it unlocked
    // is locked again. As a local object it does that on every return below, failures included.
    WalletModel::UnlockContext ctx(model->requestUnlock());
    if (!ctx.isValid()) {
        ui->statusLabel_SM->setStyleSheet(STYLE_FAILED);
        ui->statusLabel_SM->setText(tr("Wallet unlock was cancelled."));
        return;
    }

    CKey key;
    // Fails for a valid address whose key this wallet does not hold, such as one belonging to
    // somebody else.
    if (!pwalletMain || !pwalletMain->GetKey(keyID, key)) {
        ui->statusLabel_SM->setStyleSheet(STYLE_FAILED);
        ui->statusLabel_SM->setText(tr("Private key for the entered address is not available."));
        return;
    }

    std::vector<unsigned char> vchSig;
    // The compact form carries what is needed to recover the public key, so address, message and
    // signature are enough to verify. Its usual 65 bytes become 88 Base64 characters: 22 groups of
    // four.
    if (!key.SignCompact(SignedMessageHash(MessageBytes(ui->messageIn_SM)), vchSig)) {
        ui->statusLabel_SM->setStyleSheet(STYLE_FAILED);
        ui->statusLabel_SM->setText(QString("<nobr>") + tr("Message signing failed.") + QString("</nobr>"));
        return;
    }

    ui->statusLabel_SM->setStyleSheet(STYLE_OK);
    ui->statusLabel_SM->setText(QString("<nobr>") + tr("Message signed.") + QString("</nobr>"));
    ui->signatureOut_SM->setText(QString::fromStdString(EncodeBase64(vchSig.data(), vchSig.size())));
}

void SignVerifyMessageDialog::on_copySignatureButton_SM_clicked()
{
    QApplication::clipboard()->setText(ui->signatureOut_SM->text());
}

void SignVerifyMessageDialog::on_clearButton_SM_clicked()
{
    ui->addressIn_SM->clear();
    ui->messageIn_SM->clear();
    ui->signatureOut_SM->clear();
    ui->statusLabel_SM->clear();
    ui->addressIn_SM->setFocus();
}

void SignVerifyMessageDialog::on_addressBookButton_VM_clicked()
{
    if (!model || !model->getAddressTableModel())
        return;
    // The signer is usually somebody else, so this offers the sending addresses.
    AddressBookPage dlg(AddressBookPage::ForSending, AddressBookPage::SendingTab, this);
    dlg.setModel(model->getAddressTableModel());
    if (dlg.exec())
        setAddress_VM(dlg.getPickedAddress());
}

void SignVerifyMessageDialog::on_verifyMessageButton_VM_clicked()
{
    CtavrincoinAddress addr(ui->addressIn_VM->text().toStdString());
    if (!addr.IsValid()) {
        ui->addressIn_VM->setValid(false);
        ui->statusLabel_VM->setStyleSheet(STYLE_FAILED);
        ui->statusLabel_VM->setText(tr("The entered address is invalid.") + QString(" ") +
                                    tr("Please check the address and try again."));
        return;
    }
    CKeyID keyID;
    if (!addr.GetKeyID(keyID)) {
        ui->addressIn_VM->setValid(false);
        ui->statusLabel_VM->setStyleSheet(STYLE_FAILED);
        ui->statusLabel_VM->setText(tr("The entered address does not refer to a key.") + QString(" ") +
                                    tr("Please check the address and try again."));
        return;
    }

    bool fInvalid = false;
    const std::string strSig = ui->signatureIn_VM->text().toStdString();
    // fInvalid only tells whether the text is proper Base64. Bytes that decode well but form no
    // signature are left to the recovery below.
    const std::vector<unsigned char> vchSig = DecodeBase64(strSig.c_str(), &fInvalid);
    if (fInvalid) {
        ui->signatureIn_VM->setValid(false);
        ui->statusLabel_VM->setStyleSheet(STYLE_FAILED);
        ui->statusLabel_VM->setText(tr("The signature could not be decoded.") + QString(" ") +
                                    tr("Please check the signature and try again."));
        return;
    }

    CPubKey pubkey;
    // Success here does not yet mean that the signature is good. Recovery can yield a key for a
    // message that was never signed: sign "pay 5", check it against "pay 6", and it will as a rule
    // still succeed, but with a different key. Only the comparison below decides.
    if (!pubkey.RecoverCompact(SignedMessageHash(MessageBytes(ui->messageIn_VM)), vchSig)) {
        ui->signatureIn_VM->setValid(false);
        ui->statusLabel_VM->setStyleSheet(STYLE_FAILED);
        ui->statusLabel_VM->setText(tr("The signature did not match the message digest.") + QString(" ") +
                                    tr("Please check the signature and try again."));
        return;
    }

    // An address holds a hash of the key, not the key itself, so the recovered key is turned into
    // an address first. No field is marked on a mismatch, since address, message or signature
    // could each be the wrong one.
    if (!(CtavrincoinAddress(pubkey.GetID()) == addr)) {
        ui->statusLabel_VM->setStyleSheet(STYLE_FAILED);
        ui->statusLabel_VM->setText(QString("<nobr>") + tr("Message verification failed.") + QString("</nobr>"));
        return;
    }

    ui->statusLabel_VM->setStyleSheet(STYLE_OK);
    ui->statusLabel_VM->setText(QString("<nobr>") + tr("Message verified.") + QString("</nobr>"));
}

void SignVerifyMessageDialog::on_clearButton_VM_clicked()
{
    ui->addressIn_VM->clear();
    ui->signatureIn_VM->clear();
    ui->messageIn_VM->clear();
    ui->statusLabel_VM->clear();
    ui->addressIn_VM->setFocus();
}

bool SignVerifyMessageDialog::eventFilter(QObject* object, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::FocusIn) {
        if (ui->tabWidget->currentIndex() == 0) {
            // Touching a field drops the last outcome; a click into the
            // signature selects all of it for copying.
            ui->statusLabel_SM->clear();
            // Returning true keeps the event from the line edit, whose own handling of a press
            // would place the cursor and drop the selection just made.
            if (object == ui->signatureOut_SM) {
                ui->signatureOut_SM->selectAll();
                return true;
            }
        } else if (ui->tabWidget->currentIndex() == 1) {
            ui->statusLabel_VM->clear();
        }
    }
    // All other events go on unchanged, so the fields keep their normal editing behaviour.
    return QDialog::eventFilter(object, event);
}
