/*
 * Turns what is typed, pasted or picked from the address book into a SendCoinsRecipient, and fills
 * the fields from one. A change of the address text runs on_payTo_textChanged, so setting an
 * address can also set the label. setModel empties the row, so it must come before setValue or
 * setAddress; without a model there is no label lookup, address book or model check of the
 * address. getValue reads the fields unchecked, so validate has to pass first.
 */
#include "gui/sendcoinsentry.h"

#include "gui/addressbookpage.h"
#include "gui/addresstablemodel.h"
#include "gui/guiutil.h"
#include "gui/optionsmodel.h"
#include "gui/walletmodel.h"

#include "stealth.h"

#include "ui_sendcoinsentry.h"

#include <QApplication>
#include <QClipboard>

SendCoinsEntry::SendCoinsEntry(QWidget* parent) : QFrame(parent), ui(new Ui::SendCoinsEntry)
{
    // setupUi also connects the on_widget_signal slots by name, so renaming such a slot or its
    // widget breaks the connection without a compile error.
    ui->setupUi(this);
    ui->payToLayout->setSpacing(4);
    ui->addAsLabel->setPlaceholderText(tr("Enter a label for this address to add it to your address book"));
    ui->payTo->setPlaceholderText(tr("Enter a Tavrin address (e.g. Tavrin_Address_Here_QsAqFckyf9pRHN)"));
    setFocusPolicy(Qt::TabFocus);
    setFocusProxy(ui->payTo);
    GUIUtil::setupAddressWidget(ui->payTo, this);
}

SendCoinsEntry::~SendCoinsEntry()
{
    delete ui;
}

void SendCoinsEntry::on_pasteButton_clicked()
{
    ui->payTo->setText(QApplication::clipboard()->text());
}

void SendCoinsEntry::on_addressBookButton_clicked()
{
    if (model == nullptr)
        return;
    AddressBookPage dlg(AddressBookPage::ForSending, AddressBookPage::SendingTab, this);
    dlg.setModel(model->getAddressTableModel());
    if (dlg.exec()) {
        ui->payTo->setText(dlg.getPickedAddress());
        ui->payAmount->setFocus();
    }
}

void SendCoinsEntry::on_payTo_textChanged(const QString& address)
{
    if (model == nullptr)
        return;
    const QString associatedLabel = model->getAddressTableModel()->labelForAddress(address);
    if (!associatedLabel.isEmpty())
        ui->addAsLabel->setText(associatedLabel);
}

void SendCoinsEntry::setModel(WalletModel* model)
{
    this->model = model;
    // A repeated call with the same model adds no second connection, so one edit does not emit
    // payAmountChanged twice.
    if (model != nullptr && model->getOptionsModel() != nullptr)
        connect(model->getOptionsModel(), &OptionsModel::displayUnitChanged, this,
                &SendCoinsEntry::updateDisplayUnit, Qt::UniqueConnection);
    connect(ui->payAmount, &BrevaltAmountField::textChanged, this, &SendCoinsEntry::payAmountChanged,
            Qt::UniqueConnection);
    clear();
}

void SendCoinsEntry::setRemoveEnabled(bool enabled)
{
    ui->deleteButton->setEnabled(enabled);
}

void SendCoinsEntry::clear()
{
    ui->payTo->clear();
    ui->addAsLabel->clear();
    ui->payAmount->clear();
    ui->payTo->setFocus();
    updateDisplayUnit();
}

void SendCoinsEntry::on_deleteButton_clicked()
{
    Q_EMIT removeEntry(this);
}

bool SendCoinsEntry::validate()
{
    bool retval = true;

    if (!ui->payAmount->validate()) {
        // A number that passes the field's own check is still refused at zero or below, and the
        // field is marked here.
        retval = false;
    } else if (ui->payAmount->value() <= 0) {
        ui->payAmount->setValid(false);
        retval = false;
    }

    if (!ui->payTo->hasAcceptableInput() || (model != nullptr && !model->validateAddress(ui->payTo->text()))) {
        ui->payTo->setValid(false);
        retval = false;
    }
    return retval;
}

SendCoinsRecipient SendCoinsEntry::getValue()
{
    SendCoinsRecipient rv;
    rv.address = ui->payTo->text();
    rv.label = ui->addAsLabel->text();
    rv.amount = ui->payAmount->value();
    rv.addressKind = 1;
    // The length test spares shorter text the stealth check: 34 characters stay kind 1, and 76 or
    // more become kind 2 only if IsStealthAddress agrees.
    if (rv.address.length() >= 76 && IsStealthAddress(rv.address.toStdString()))
        rv.addressKind = 2;
    return rv;
}

QWidget* SendCoinsEntry::setupTabChain(QWidget* prev)
{
    QWidget::setTabOrder(prev, ui->payTo);
    QWidget::setTabOrder(ui->payTo, ui->addressBookButton);
    QWidget::setTabOrder(ui->addressBookButton, ui->pasteButton);
    QWidget::setTabOrder(ui->pasteButton, ui->deleteButton);
    QWidget::setTabOrder(ui->deleteButton, ui->addAsLabel);
    return ui->payAmount->setupTabChain(ui->addAsLabel);
}

void SendCoinsEntry::setValue(const SendCoinsRecipient& value)
{
    // Address before label: the text change may fill in the address book's label, which the given
    // label must then replace.
    ui->payTo->setText(value.address);
    ui->addAsLabel->setText(value.label);
    ui->payAmount->setValue(value.amount);
}

void SendCoinsEntry::setAddress(const QString& address)
{
    ui->payTo->setText(address);
    ui->payAmount->setFocus();
}

bool SendCoinsEntry::isClear()
{
    return ui->payTo->text().isEmpty();
}

void SendCoinsEntry::setFocus()
{
    ui->payTo->setFocus();
}

void SendCoinsEntry::updateDisplayUnit()
{
    if (model != nullptr && model->getOptionsModel() != nullptr)
        ui->payAmount->setDisplayUnit(model->getOptionsModel()->getDisplayUnit());
}
