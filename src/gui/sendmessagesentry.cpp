/*
 * Collects one recipient of a message and hands it over as a SendMessagesRecipient. Typing,
 * pasting, the address book, loadRow and setValue all change the address field, and each change
 * runs on_sendTo_textChanged, which fills in key and label from the models. That slot has finished
 * when setText returns, so the code after it can read or overwrite those fields. A caller sets the
 * model first, fills the row, and calls validate before getValue.
 */
#include "gui/sendmessagesentry.h"

#include "gui/addressbookpage.h"
#include "gui/addresstablemodel.h"
#include "gui/guiutil.h"
#include "gui/walletmodel.h"

#include "ui_sendmessagesentry.h"

#include <QApplication>
#include <QClipboard>

SendMessagesEntry::SendMessagesEntry(QWidget* parent) : QFrame(parent), ui(new Ui::SendMessagesEntry)
{
    // Also connects the on_... slots by name, so renaming a widget without its slot breaks the
    // link with no compile error.
    ui->setupUi(this);
    ui->sendToLayout->setSpacing(4);
    ui->addAsLabel->setPlaceholderText(tr("Enter a label for this address to add it to your address book"));
    ui->sendTo->setPlaceholderText(tr("Enter a Tavrin address (e.g. Tavrin_Address_Here_QsAqFckyf9pRHN)"));
    ui->publicKey->setPlaceholderText(tr("Enter the public key for the address above, it is not in the blockchain"));
    ui->messageText->setErrorText(tr("You cannot send a blank message!"));
    setFocusPolicy(Qt::TabFocus);
    setFocusProxy(ui->sendTo);
    GUIUtil::setupAddressWidget(ui->sendTo, this);
}

SendMessagesEntry::~SendMessagesEntry()
{
    delete ui;
}

void SendMessagesEntry::on_pasteButton_clicked()
{
    ui->sendTo->setText(QApplication::clipboard()->text());
}

void SendMessagesEntry::on_PubkeyPasteButton_clicked()
{
    ui->publicKey->setText(QApplication::clipboard()->text());
}

void SendMessagesEntry::on_addressBookButton_clicked()
{
    if (model == nullptr || model->getWalletModel() == nullptr)
        return;
    AddressBookPage dlg(AddressBookPage::ForSending, AddressBookPage::SendingTab, this);
    dlg.setModel(model->getWalletModel()->getAddressTableModel());
    if (dlg.exec()) {
        ui->sendTo->setText(dlg.getPickedAddress());
        // A key the look-up did not know is what the user must fill in next.
        if (ui->publicKey->text().isEmpty())
            ui->publicKey->setFocus();
        else
            ui->messageText->setFocus();
    }
}

// The row does not remove itself but passes itself to the receiver. A directly connected receiver
// runs inside this button's click, so it has to defer the deletion, as deleteLater does.
void SendMessagesEntry::on_deleteButton_clicked()
{
    Q_EMIT removeEntry(this);
}

void SendMessagesEntry::on_sendTo_textChanged(const QString& address)
{
    if (model == nullptr)
        return;
    // The look-up works on a copy; the label below is searched under the address as typed.
    QString lookupAddress = address;
    QString pubkey;
    if (model->getAddressOrPubkey(lookupAddress, pubkey))
        ui->publicKey->setText(pubkey);
    if (model->getWalletModel() == nullptr)
        return;
    const QString label = model->getWalletModel()->getAddressTableModel()->labelForAddress(address);
    // An address without a label leaves the field alone, so a label typed by hand survives.
    if (!label.isEmpty())
        ui->addAsLabel->setText(label);
}

// Runs no look-up for an address already entered, so it belongs before loadRow and setValue.
void SendMessagesEntry::setModel(MessageModel* model)
{
    this->model = model;
}

void SendMessagesEntry::loadRow(int row)
{
    if (model == nullptr)
        return;
    const QString type = model->data(model->index(row, MessageModel::Type), Qt::DisplayRole).toString();
    const int column = type == MessageModel::Received ? MessageModel::FromAddress : MessageModel::ToAddress;
    ui->sendTo->setText(model->data(model->index(row, column), Qt::DisplayRole).toString());
}

void SendMessagesEntry::setRemoveEnabled(bool enabled)
{
    ui->deleteButton->setEnabled(enabled);
}

void SendMessagesEntry::clear()
{
    ui->sendTo->clear();
    ui->addAsLabel->clear();
    ui->messageText->clear();
    ui->sendTo->setFocus();
}

bool SendMessagesEntry::validate()
{
    bool fValid = true;

    // The invalid editor shows the error text in place of an empty message.
    const QString message = ui->messageText->document()->toPlainText();
    if (message.isEmpty() || message == tr("You cannot send a blank message!")) {
        ui->messageText->setValid(false);
        fValid = false;
    }

    bool fAddressOk = ui->sendTo->hasAcceptableInput();
    // The wallet's check comes second; without a wallet model the field's own validator decides
    // alone.
    if (fAddressOk && model != nullptr && model->getWalletModel() != nullptr)
        fAddressOk = model->getWalletModel()->validateAddress(ui->sendTo->text());
    if (!fAddressOk) {
        ui->sendTo->setValid(false);
        fValid = false;
    }

    if (ui->publicKey->text().isEmpty()) {
        ui->publicKey->setValid(false);
        fValid = false;
    }
    return fValid;
}

SendMessagesRecipient SendMessagesEntry::getValue()
{
    SendMessagesRecipient rv;
    rv.address = ui->sendTo->text();
    rv.label = ui->addAsLabel->text();
    rv.pubkey = ui->publicKey->text();
    rv.message = ui->messageText->document()->toPlainText();
    return rv;
}

void SendMessagesEntry::setValue(const SendMessagesRecipient& value)
{
    ui->sendTo->setText(value.address);
    // From here on the given values replace what the address look-up has just filled in, even when
    // they are empty. Set before the address, label and key could be overwritten by it.
    ui->addAsLabel->setText(value.label);
    ui->publicKey->setText(value.pubkey);
    ui->messageText->setPlainText(value.message);
}

bool SendMessagesEntry::isClear()
{
    return ui->sendTo->text().isEmpty();
}

// Hides QWidget::setFocus(), which is not virtual. A call through a QWidget pointer reaches the
// same field by the focus proxy set in the constructor.
void SendMessagesEntry::setFocus()
{
    ui->sendTo->setFocus();
}

// The returned editor serves as prev for the next row: with two rows, Tab goes from the first
// message to the second address.
QWidget* SendMessagesEntry::setupTabChain(QWidget* prev)
{
    QWidget::setTabOrder(prev, ui->sendTo);
    QWidget::setTabOrder(ui->sendTo, ui->addressBookButton);
    QWidget::setTabOrder(ui->addressBookButton, ui->pasteButton);
    QWidget::setTabOrder(ui->pasteButton, ui->deleteButton);
    QWidget::setTabOrder(ui->deleteButton, ui->addAsLabel);
    QWidget::setTabOrder(ui->addAsLabel, ui->publicKey);
    QWidget::setTabOrder(ui->publicKey, ui->messageText);
    return ui->messageText;
}
