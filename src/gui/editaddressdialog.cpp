#include "gui/editaddressdialog.h"

#include "gui/addresstablemodel.h"
#include "gui/guiutil.h"

#include "ui_editaddressdialog.h"

#include <QApplication>
#include <QClipboard>
#include <QDataWidgetMapper>
#include <QMessageBox>

EditAddressDialog::EditAddressDialog(Mode modeIn, QWidget* parent)
    : QDialog(parent), ui(new Ui::EditAddressDialog), mapper(nullptr), mode(modeIn)
{
    ui->setupUi(this);
    GUIUtil::setupAddressWidget(ui->addressEdit, this);

    switch (mode) {
    case NewReceivingAddress:
        setWindowTitle(tr("New receiving address"));
        ui->addressEdit->setEnabled(false);
        ui->addressEdit->setVisible(false);
        break;
    case NewSendingAddress:
        setWindowTitle(tr("New sending address"));
        ui->stealthCB->setVisible(false);
        break;
    case EditReceivingAddress:
        setWindowTitle(tr("Edit receiving address"));
        ui->addressEdit->setEnabled(false);
        ui->stealthCB->setEnabled(false);
        break;
    case EditSendingAddress:
        setWindowTitle(tr("Edit sending address"));
        ui->stealthCB->setVisible(false);
        break;
    }

    mapper = new QDataWidgetMapper(this);
    mapper->setSubmitPolicy(QDataWidgetMapper::ManualSubmit);
}

EditAddressDialog::~EditAddressDialog() { delete ui; }

void EditAddressDialog::setModel(AddressTableModel* modelIn)
{
    model = modelIn;
    if (!model)
        return;
    mapper->setModel(model);
    mapper->addMapping(ui->labelEdit, AddressTableModel::Label);
    mapper->addMapping(ui->addressEdit, AddressTableModel::Address);
    mapper->addMapping(ui->stealthCB, 2);
}

void EditAddressDialog::loadRow(int row) { mapper->setCurrentIndex(row); }

bool EditAddressDialog::saveCurrentRow()
{
    if (!model)
        return false;

    switch (mode) {
    case NewReceivingAddress:
    case NewSendingAddress:
        address = model->addRow(mode == NewSendingAddress ? AddressTableModel::Send : AddressTableModel::Receive,
                                ui->labelEdit->text(), ui->addressEdit->text(), ui->stealthCB->isChecked() ? 2 : 1);
        break;
    case EditReceivingAddress:
    case EditSendingAddress: {
        // Each change on its own, its result read: a refused address is
        // reported, and a label typed with a new address goes with it (the
        // model moves the wallet's label, written just before).
        const int row = mapper->currentIndex();
        const QModelIndex labelIndex = model->index(row, AddressTableModel::Label);
        const QModelIndex addressIndex = model->index(row, AddressTableModel::Address);
        if (!labelIndex.isValid())
            return false;
        if (!model->setData(labelIndex, ui->labelEdit->text(), Qt::EditRole) &&
            model->getEditResult() != AddressTableModel::EditNoChange)
            return false;
        if (mode == EditSendingAddress && !model->setData(addressIndex, ui->addressEdit->text(), Qt::EditRole) &&
            model->getEditResult() != AddressTableModel::EditNoChange)
            return false;
        address = ui->addressEdit->text();
        break;
    }
    }
    return !address.isEmpty();
}

void EditAddressDialog::accept()
{
    if (!model)
        return;
    if (saveCurrentRow()) {
        QDialog::accept();
        return;
    }
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString text;
    switch (model->getEditResult()) {
    case AddressTableModel::EditInvalidAddress:
        icon = QMessageBox::Warning;
        text = tr("The entered address \"%1\" is not a valid Tavrin address.").arg(ui->addressEdit->text());
        break;
    case AddressTableModel::EditDuplicateAddress:
        icon = QMessageBox::Warning;
        text = tr("The entered address \"%1\" is already in the address book.").arg(ui->addressEdit->text());
        break;
    case AddressTableModel::EditUnlockFailed:
        icon = QMessageBox::Critical;
        text = tr("Could not unlock wallet.");
        break;
    case AddressTableModel::EditKeyGenerationFailed:
        icon = QMessageBox::Critical;
        text = tr("New key generation failed.");
        break;
    default:
        return;
    }
    // The typed text is quoted: never read as markup.
    QMessageBox box(icon, windowTitle(), text, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
}

void EditAddressDialog::setAddress(const QString& addressIn)
{
    address = addressIn;
    ui->addressEdit->setText(addressIn);
}

void EditAddressDialog::on_EditAddressPasteButton_clicked()
{
    ui->addressEdit->setText(QApplication::clipboard()->text());
}
