#include "gui/addressbookpage.h"

#include "gui/addresstablemodel.h"
#include "gui/csvmodelwriter.h"
#include "gui/editaddressdialog.h"
#include "gui/guiutil.h"

#include "stealth.h"

#include "ui_addressbookpage.h"

#include <QHeaderView>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QSortFilterProxyModel>

AddressBookPage::AddressBookPage(Mode mode, Tabs tab, QWidget* parent)
    : QDialog(parent), ui(new Ui::AddressBookPage), mode(mode), tab_(tab)
{
    ui->setupUi(this);
    ui->newAddressButton->setIcon(QIcon());
    ui->copyToClipboard->setIcon(QIcon());
    ui->deleteButton->setIcon(QIcon());
    ui->showQRCode->setVisible(false);

    switch (mode) {
    case ForSending:
        connect(ui->tableView, &QTableView::doubleClicked, this, &QDialog::accept);
        ui->tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
        ui->tableView->setFocus();
        break;
    case ForEditing:
        ui->buttonBox->setVisible(false);
        break;
    }
    switch (tab) {
    case SendingTab:
        ui->labelExplanation->setVisible(false);
        ui->deleteButton->setVisible(true);
        ui->signMessage->setVisible(false);
        break;
    case ReceivingTab:
        ui->deleteButton->setVisible(false);
        ui->signMessage->setVisible(true);
        break;
    }

    QAction* copyAddressAction = new QAction(ui->copyToClipboard->text(), this);
    QAction* copyLabelAction = new QAction(tr("Copy &Label"), this);
    QAction* editAction = new QAction(tr("&Edit"), this);
    deleteAction = new QAction(ui->deleteButton->text(), this);
    QAction* showQRCodeAction = new QAction(ui->showQRCode->text(), this);
    QAction* signMessageAction = new QAction(ui->signMessage->text(), this);
    QAction* verifyMessageAction = new QAction(ui->verifyMessage->text(), this);

    contextMenu = new QMenu(this);
    contextMenu->addAction(copyAddressAction);
    contextMenu->addAction(copyLabelAction);
    contextMenu->addAction(editAction);
    if (tab == SendingTab)
        contextMenu->addAction(deleteAction);
    contextMenu->addSeparator();
    contextMenu->addAction(showQRCodeAction);
    contextMenu->addAction(tab == ReceivingTab ? signMessageAction : verifyMessageAction);

    connect(copyAddressAction, &QAction::triggered, this, &AddressBookPage::on_copyToClipboard_clicked);
    connect(copyLabelAction, &QAction::triggered, this, &AddressBookPage::onCopyLabelAction);
    connect(editAction, &QAction::triggered, this, &AddressBookPage::onEditAction);
    connect(deleteAction, &QAction::triggered, this, &AddressBookPage::on_deleteButton_clicked);
    connect(showQRCodeAction, &QAction::triggered, this, &AddressBookPage::on_showQRCode_clicked);
    connect(signMessageAction, &QAction::triggered, this, &AddressBookPage::on_signMessage_clicked);
    connect(verifyMessageAction, &QAction::triggered, this, &AddressBookPage::on_verifyMessage_clicked);
    connect(ui->tableView, &QWidget::customContextMenuRequested, this, &AddressBookPage::contextualMenu);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
}

AddressBookPage::~AddressBookPage()
{
    delete ui;
}

void AddressBookPage::setModel(AddressTableModel* model)
{
    this->model = model;
    if (model == nullptr)
        return;

    proxyModel = new QSortFilterProxyModel(this);
    proxyModel->setSourceModel(model);
    proxyModel->setDynamicSortFilter(true);
    proxyModel->setSortCaseSensitivity(Qt::CaseInsensitive);
    proxyModel->setFilterCaseSensitivity(Qt::CaseInsensitive);
    proxyModel->setFilterRole(AddressTableModel::KindRole);
    proxyModel->setFilterFixedString(tab_ == SendingTab ? AddressTableModel::Send : AddressTableModel::Receive);
    ui->tableView->setModel(proxyModel);
    ui->tableView->sortByColumn(0, Qt::AscendingOrder);

    ui->tableView->horizontalHeader()->resizeSection(AddressTableModel::Address, 320);
    ui->tableView->horizontalHeader()->setSectionResizeMode(AddressTableModel::Label, QHeaderView::Stretch);

    connect(ui->tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &AddressBookPage::selectionChanged);
    connect(model, &QAbstractItemModel::rowsInserted, this, &AddressBookPage::selectNewAddress);
    selectionChanged();
}

void AddressBookPage::setOptionsModel(OptionsModel* model)
{
    optionsModel = model;
}

void AddressBookPage::on_copyToClipboard_clicked()
{
    GUIUtil::copyEntryData(ui->tableView, AddressTableModel::Address);
}

void AddressBookPage::onCopyLabelAction()
{
    GUIUtil::copyEntryData(ui->tableView, AddressTableModel::Label);
}

void AddressBookPage::onEditAction()
{
    if (ui->tableView->selectionModel() == nullptr)
        return;
    const QModelIndexList indexes = ui->tableView->selectionModel()->selectedRows();
    if (indexes.isEmpty())
        return;
    EditAddressDialog dlg(tab_ == SendingTab ? EditAddressDialog::EditSendingAddress
                                             : EditAddressDialog::EditReceivingAddress);
    dlg.setModel(model);
    const QModelIndex origIndex = proxyModel->mapToSource(indexes.at(0));
    dlg.loadRow(origIndex.row());
    dlg.exec();
}

void AddressBookPage::on_newAddressButton_clicked()
{
    if (model == nullptr)
        return;
    EditAddressDialog dlg(tab_ == SendingTab ? EditAddressDialog::NewSendingAddress
                                             : EditAddressDialog::NewReceivingAddress,
                          this);
    dlg.setModel(model);
    if (dlg.exec() == QDialog::Accepted)
        newAddressToSelect = dlg.getAddress();
}

QString AddressBookPage::selectedAddress() const
{
    QString address;
    if (ui->tableView->selectionModel() == nullptr)
        return address;
    for (const QModelIndex& index : ui->tableView->selectionModel()->selectedRows(AddressTableModel::Address))
        address = index.data().toString();
    return address;
}

void AddressBookPage::on_deleteButton_clicked()
{
    QTableView* table = ui->tableView;
    if (table->selectionModel() == nullptr)
        return;
    const QModelIndexList indexes = table->selectionModel()->selectedRows();
    // The wallet keeps stealth entries: their rows cannot go.
    if (!indexes.isEmpty() && !IsStealthAddress(selectedAddress().toStdString()))
        table->model()->removeRow(indexes.at(0).row());
}

void AddressBookPage::on_signMessage_clicked()
{
    Q_EMIT signMessage(selectedAddress());
}

void AddressBookPage::on_verifyMessage_clicked()
{
    Q_EMIT verifyMessage(selectedAddress());
}

void AddressBookPage::on_showQRCode_clicked()
{
}

void AddressBookPage::selectionChanged()
{
    QTableView* table = ui->tableView;
    if (table->selectionModel() == nullptr)
        return;

    if (table->selectionModel()->hasSelection()) {
        switch (tab_) {
        case SendingTab: {
            // Delete would do nothing on a stealth entry, so it is not offered.
            const bool fDeletable = !IsStealthAddress(selectedAddress().toStdString());
            ui->deleteButton->setEnabled(fDeletable);
            ui->deleteButton->setVisible(true);
            deleteAction->setEnabled(fDeletable);
            ui->signMessage->setEnabled(false);
            ui->signMessage->setVisible(false);
            ui->verifyMessage->setEnabled(true);
            ui->verifyMessage->setVisible(true);
            break;
        }
        case ReceivingTab:
            ui->deleteButton->setEnabled(false);
            ui->deleteButton->setVisible(false);
            deleteAction->setEnabled(false);
            ui->signMessage->setEnabled(true);
            ui->signMessage->setVisible(true);
            ui->verifyMessage->setEnabled(false);
            ui->verifyMessage->setVisible(false);
            break;
        }
        ui->copyToClipboard->setEnabled(true);
        ui->showQRCode->setEnabled(true);
    } else {
        ui->deleteButton->setEnabled(false);
        ui->showQRCode->setEnabled(false);
        ui->copyToClipboard->setEnabled(false);
        ui->signMessage->setEnabled(false);
        ui->verifyMessage->setEnabled(false);
    }
}

void AddressBookPage::done(int retval)
{
    QTableView* table = ui->tableView;
    if (table->selectionModel() == nullptr || table->model() == nullptr)
        return;
    // A page of the main window never closes.
    if (mode == ForEditing)
        return;
    returnValue = selectedAddress();
    QDialog::done(returnValue.isEmpty() ? QDialog::Rejected : retval);
}

void AddressBookPage::exportClicked()
{
    ++nExports;
    const QString filename = GUIUtil::getSaveFileName(this, tr("Export Address Book Data"), QString(),
                                                      tr("Comma separated file (*.csv)"), nullptr);
    if (filename.isNull())
        return;

    CSVModelWriter writer(filename);
    writer.setModel(proxyModel);
    writer.addColumn("Label", AddressTableModel::Label, Qt::EditRole);
    writer.addColumn("Address", AddressTableModel::Address, Qt::EditRole);
    if (!writer.write())
        QMessageBox::critical(this, tr("Error exporting"), tr("Could not write to file %1.").arg(filename),
                              QMessageBox::Abort, QMessageBox::Abort);
}

void AddressBookPage::contextualMenu(const QPoint& point)
{
    if (ui->tableView->indexAt(point).isValid())
        contextMenu->exec(QCursor::pos());
}

void AddressBookPage::selectNewAddress(const QModelIndex& parent, int begin, int /*end*/)
{
    const QModelIndex idx = proxyModel->mapFromSource(model->index(begin, AddressTableModel::Address, parent));
    if (idx.isValid() && idx.data(Qt::EditRole).toString() == newAddressToSelect) {
        ui->tableView->setFocus();
        ui->tableView->selectRow(idx.row());
        newAddressToSelect.clear();
    }
}
