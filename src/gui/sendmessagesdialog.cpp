/*
 * Collects messages to one or more recipients, one row each, and hands them to the MessageModel
 * after a confirmation and a wallet unlock. The mode decides whether a sender address is needed;
 * the type decides whether finishing closes the dialog or only resets its rows. The entries layout
 * is the one record of the rows, and rows() reads them from there on demand. After rows are added
 * or removed, updateRemoveEnabled must run, which also renews the tab order. Loading a message,
 * sending and the address book do nothing until setModel has supplied a model.
 */
#include "gui/sendmessagesdialog.h"

#include "gui/addressbookpage.h"
#include "gui/guiutil.h"
#include "gui/sendmessagesentry.h"
#include "gui/walletmodel.h"

#include "ui_sendmessagesdialog.h"

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QScrollBar>

SendMessagesDialog::SendMessagesDialog(Mode modeIn, Type typeIn, QWidget* parent)
    : QDialog(parent), ui(new Ui::SendMessagesDialog), mode(modeIn), type(typeIn)
{
    ui->setupUi(this);
    if (mode == SendFromAddress)
        ui->addressFrom->setPlaceholderText(tr("Enter a Tavrin address (e.g. Tavrin_Address_Here_QsAqFckyf9pRHN)"));

    // The first row exists before setModel is called, which is why setModel passes the model on to
    // existing rows.
    addEntry();

    connect(ui->addButton, &QPushButton::clicked, this, &SendMessagesDialog::addEntry);
    connect(ui->clearButton, &QPushButton::clicked, this, &SendMessagesDialog::clear);
    connect(ui->closeButton, &QPushButton::clicked, this, &SendMessagesDialog::reject);

    pasteAllowed = true;

    if (mode == SendAsAnon)
        ui->frameAddressFrom->hide();
    if (type == Embedded)
        ui->closeButton->hide();
}

SendMessagesDialog::~SendMessagesDialog()
{
    delete ui;
}

void SendMessagesDialog::setModel(MessageModel* model)
{
    this->model = model;
    for (SendMessagesEntry* entry : rows())
        entry->setModel(model);
}

void SendMessagesDialog::loadRow(int row)
{
    if (model == nullptr)
        return;
    const QString typeText = model->data(model->index(row, MessageModel::Type), Qt::DisplayRole).toString();
    // The own address of the message: where it arrived, or where it was sent from.
    const int column = typeText == MessageModel::Received ? MessageModel::ToAddress : MessageModel::FromAddress;
    ui->addressFrom->setText(model->data(model->index(row, column), Qt::DisplayRole).toString());
    for (SendMessagesEntry* entry : rows())
        entry->loadRow(row);
}

bool SendMessagesDialog::checkMode(Mode modeIn)
{
    return mode == modeIn;
}

// Checks the sender only; the rows check themselves. In SendAsAnon mode the sender field is hidden
// and not passed to the model, so it may be empty.
bool SendMessagesDialog::validate()
{
    if (mode == SendAsAnon)
        return true;
    // A sender the messaging core cannot use is the model's to report.
    if (ui->addressFrom->text().isEmpty()) {
        ui->addressFrom->setValid(false);
        return false;
    }
    return true;
}

void SendMessagesDialog::on_sendButton_clicked()
{
    if (model == nullptr)
        return;

    // Every row is checked, so that all bad fields are marked at once.
    bool fValid = validate();
    QList<SendMessagesRecipient> recipients;
    for (SendMessagesEntry* entry : rows()) {
        if (entry->validate())
            recipients.append(entry->getValue());
        else
            fValid = false;
    }
    if (!fValid || recipients.isEmpty())
        return;

    // The message is shown as the markup it is; the label is the address
    // book's text. One arg() call, so a "%2" typed in a message stays as typed.
    QStringList formatted;
    for (const SendMessagesRecipient& rcp : recipients)
        formatted.append(tr("<b>%1</b> to %2 (%3)").arg(rcp.message, GUIUtil::HtmlEscape(rcp.label), rcp.address));

    // The question box runs its own event loop, so pasteEntry can be called while it is open. The
    // recipients are already copied: a row pasted now would not be sent, yet a successful send
    // would discard it.
    pasteAllowed = false;
    // Cancel is the default button, so pressing Enter straight away does not send.
    const QMessageBox::StandardButton answer = QMessageBox::question(
        this, tr("Confirm send messages"), tr("Are you sure you want to send %1?").arg(formatted.join(tr(" and "))),
        QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
    // A locked wallet is asked to unlock; without it the dialog keeps its text.
    const WalletModel::UnlockContext unlock(answer == QMessageBox::Yes ? model->requestUnlock()
                                                                       : WalletModel::UnlockContext(nullptr, false, false));
    if (unlock.isValid()) {
        const MessageModel::SendStatus status = mode == SendAsAnon
                                                    ? model->sendMessages(recipients)
                                                    : model->sendMessages(recipients, ui->addressFrom->text());
        QString warning;
        switch (status) {
        case MessageModel::SendOk:
            // Closes a modal dialog and resets an embedded one to one empty row. The failure cases
            // leave the rows as they are for another try.
            accept();
            break;
        case MessageModel::AddressInvalid:
            warning = tr("The recipient address is not valid, please recheck.");
            break;
        case MessageModel::MessageEmpty:
            warning = tr("The message can't be empty.");
            break;
        case MessageModel::AddressDuplicate:
            warning = tr("Duplicate address found, can only send to each address once per send operation.");
            break;
        case MessageModel::CreationFailed:
            warning = tr("Error: Message creation failed.");
            break;
        case MessageModel::MessageRejected:
            warning = tr("Error: The message was rejected.");
            break;
        default:
            // The model has shown the reason itself.
            break;
        }
        if (!warning.isEmpty())
            QMessageBox::warning(this, tr("Send Message"), warning, QMessageBox::Ok, QMessageBox::Ok);
    }
    // Nothing returns between the switch-off above and here, so pasting comes back after a cancel,
    // a failed unlock or a failed send alike.
    pasteAllowed = true;
}

void SendMessagesDialog::clear()
{
    // takeAt hands over the item, and deleting a layout item does not delete its widget, so each
    // is disposed of separately. The widget is hidden at once because deleteLater takes effect
    // only later. The sender address is kept.
    while (QLayoutItem* item = ui->entries->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    addEntry();
    updateRemoveEnabled();
    ui->sendButton->setDefault(true);
}

// Neither result code is read by anyone: the usual ones.
void SendMessagesDialog::reject()
{
    if (type == Modal)
        done(QDialog::Rejected);
    else
        clear();
}

void SendMessagesDialog::accept()
{
    if (type == Modal)
        done(QDialog::Accepted);
    else
        clear();
}

void SendMessagesDialog::done(int retval)
{
    // The call must name QDialog: a plain done() would call this override again without end. An
    // embedded dialog only resets, since QDialog::done would hide it.
    if (type == Modal)
        QDialog::done(retval);
    else
        clear();
}

SendMessagesEntry* SendMessagesDialog::addEntry()
{
    SendMessagesEntry* entry = new SendMessagesEntry(this);
    entry->setModel(model);
    ui->entries->addWidget(entry);
    connect(entry, &SendMessagesEntry::removeEntry, this, &SendMessagesDialog::removeEntry);

    updateRemoveEnabled();
    entry->clear();
    entry->setFocus();

    // The scroll range must include the new row before the bar goes to its end.
    ui->scrollAreaWidgetContents->resize(ui->scrollAreaWidgetContents->sizeHint());
    QCoreApplication::processEvents();
    QScrollBar* bar = ui->scrollArea->verticalScrollBar();
    if (bar != nullptr)
        bar->setSliderPosition(bar->maximum());
    return entry;
}

// Keeps the last row from being removed: with two rows both can go, and once one has gone the size
// is 1 and the other's button is disabled. The layout must already be changed when this is called.
void SendMessagesDialog::updateRemoveEnabled()
{
    const QList<SendMessagesEntry*> entries = rows();
    const bool fEnabled = entries.size() > 1;
    for (SendMessagesEntry* entry : entries)
        entry->setRemoveEnabled(fEnabled);
    setupTabChain(nullptr);
}

void SendMessagesDialog::removeEntry(SendMessagesEntry* entry)
{
    // The row sent the signal being handled: it leaves the list now and is
    // destroyed once control is back in the event loop.
    ui->entries->removeWidget(entry);
    entry->hide();
    entry->deleteLater();
    updateRemoveEnabled();
}

// Each row returns its last widget, from which the next row continues; two rows give row one, row
// two, add, send. The send button is returned so that a caller can continue the chain.
QWidget* SendMessagesDialog::setupTabChain(QWidget* prev)
{
    for (SendMessagesEntry* entry : rows())
        prev = entry->setupTabChain(prev);
    QWidget::setTabOrder(prev, ui->addButton);
    QWidget::setTabOrder(ui->addButton, ui->sendButton);
    return ui->sendButton;
}

// A single clear row is filled; if it is not clear, or there are two rows, a new one is added at
// the end. During a send the recipient is dropped, not held for later.
void SendMessagesDialog::pasteEntry(const SendMessagesRecipient& rv)
{
    if (!pasteAllowed)
        return;
    const QList<SendMessagesEntry*> entries = rows();
    SendMessagesEntry* entry = nullptr;
    if (entries.size() == 1 && entries.first()->isClear())
        entry = entries.first();
    if (entry == nullptr)
        entry = addEntry();
    entry->setValue(rv);
}

void SendMessagesDialog::on_addressBookButton_clicked()
{
    if (model == nullptr || model->getWalletModel() == nullptr)
        return;
    AddressBookPage dlg(AddressBookPage::ForSending, AddressBookPage::ReceivingTab, this);
    dlg.setModel(model->getWalletModel()->getAddressTableModel());
    if (dlg.exec()) {
        ui->addressFrom->setText(dlg.getPickedAddress());
        const QList<SendMessagesEntry*> entries = rows();
        if (!entries.isEmpty())
            entries.first()->setFocus();
    }
}

void SendMessagesDialog::on_pasteButton_clicked()
{
    ui->addressFrom->setText(QApplication::clipboard()->text());
}

// Returns a separate list in layout order, so callers may change the layout while walking it.
// Layout items that hold no SendMessagesEntry are skipped by the cast.
QList<SendMessagesEntry*> SendMessagesDialog::rows() const
{
    QList<SendMessagesEntry*> entries;
    for (int i = 0; i < ui->entries->count(); ++i) {
        if (SendMessagesEntry* entry = qobject_cast<SendMessagesEntry*>(ui->entries->itemAt(i)->widget()))
            entries.append(entry);
    }
    return entries;
}
