#include "gui/masternodemanager.h"

#include "gui/addeditvigorantnode.h"
#include "gui/walletmodel.h"
#include "ui_masternodemanager.h"

#include "base58.h"
#include "localmasternode.h"
#include "masternode.h"
#include "masternodeconfig.h"
#include "masternodelist.h"
#include "util.h"
#include "utiltime.h"
#include "wallet.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QTableWidgetItem>
#include <QTimer>

#include <memory>
#include <optional>

namespace {

const int NODE_LIST_INTERVAL_MS = 30000;
const int64_t NODE_LIST_MIN_AGE = 30;

// Shows a start's result and waits for it to be closed.
void ShowStartResult(const QString& text)
{
    QMessageBox box;
    box.setWindowTitle(MasternodeManager::tr("Tavrin"));
    box.setText(text);
    box.exec();
}

} // namespace

MasternodeManager::MasternodeManager(QWidget* parent) : QWidget(parent), ui(new Ui::MasternodeManager)
{
    ui->setupUi(this);
    ui->editButton->setEnabled(false);
    ui->startButton->setEnabled(false);
    // Nothing to take a collateral key from without a wallet.
    fStartable = !GetBoolArg("-disablewallet", false);
    updateStartAllButton();

    const int widths[] = {200, 60, 80, 130, 130};
    for (int i = 0; i < 5; ++i)
        ui->tableWidgetMasternodes->setColumnWidth(i, widths[i]);
    ui->tableWidgetMasternodes->setContextMenuPolicy(Qt::CustomContextMenu);

    QAction* copyAddressAction = new QAction(tr("Copy Address"), this);
    QAction* copyPubkeyAction = new QAction(tr("Copy Pubkey"), this);
    contextMenu = new QMenu(this);
    contextMenu->addAction(copyAddressAction);
    contextMenu->addAction(copyPubkeyAction);
    connect(ui->tableWidgetMasternodes, &QWidget::customContextMenuRequested, this,
            &MasternodeManager::showContextMenu);
    connect(copyAddressAction, &QAction::triggered, this, &MasternodeManager::copyAddress);
    connect(copyPubkeyAction, &QAction::triggered, this, &MasternodeManager::copyPubkey);

    ui->tableWidgetMasternodes->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    ui->tableWidget_2->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);

    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &MasternodeManager::updateNodeList);
    if (!GetBoolArg("-reindexaddr", false))
        timer->start(NODE_LIST_INTERVAL_MS);

    updateNodeList();
}

MasternodeManager::~MasternodeManager()
{
    delete ui;
}

void MasternodeManager::updateStartAllButton()
{
    ui->startAllButton->setEnabled(fStartable && !masternodeConfig.getEntries().empty());
}

void MasternodeManager::showEvent(QShowEvent* event)
{
    updateStartAllButton();
    QWidget::showEvent(event);
}

void MasternodeManager::setClientModel(ClientModel* model)
{
    clientModel = model;
}

void MasternodeManager::setWalletModel(WalletModel* model)
{
    walletModel = model;
}

QString MasternodeManager::activeDuration(int64_t nLastSeen, int64_t nSigTime)
{
    // A last-seen time before the signature time is no duration.
    if (nLastSeen <= nSigTime)
        return QString::asprintf("%02dm:%02ds", 0, 0);
    // Longer than a 32-bit count of seconds shows as its low 32 bits.
    const uint32_t d = (uint32_t)((uint64_t)nLastSeen - (uint64_t)nSigTime);
    const int days = (int)(d / 86400);
    const int hours = (int)((d / 3600) % 24);
    const int minutes = (int)((d / 60) % 60);
    const int seconds = (int)(d % 60);
    if (d > 86399)
        return QString::asprintf("%dd %02dh:%02dm:%02ds", days, hours, minutes, seconds);
    if (hours != 0)
        return QString::asprintf("%02dh:%02dm:%02ds", hours, minutes, seconds);
    return QString::asprintf("%02dm:%02ds", minutes, seconds);
}

void MasternodeManager::updateNodeList()
{
    static const int64_t nReferenceTime = GetTime();
    if (GetTime() - nReferenceTime < NODE_LIST_MIN_AGE)
        return;

    TRY_LOCK(cs_masternodes, lockMasternodes);
    if (!lockMasternodes)
        return;

    QTableWidget* table = ui->tableWidgetMasternodes;
    ui->countLabel->setText(QStringLiteral("Updating..."));
    table->setSortingEnabled(false);
    table->clearContents();
    table->setRowCount(0);

    // Snapshot runs every record's Check and copies the list under its lock.
    const std::vector<CMasternode> vMasternodes = mnodemanMain.Snapshot();
    // Each record goes on top of the ones before it: the last one is row 0.
    // The rows are made at once, so none is shifted down per record.
    const int nRows = (int)vMasternodes.size();
    table->setRowCount(nRows);
    for (int nRecord = 0; nRecord < nRows; ++nRecord) {
        const CMasternode& mn = vMasternodes[nRecord];
        const int nRow = nRows - 1 - nRecord;
        const QString cells[] = {
            QString::fromStdString(mn.addr.ToString()),
            QString::number(mn.protocolVersion),
            QString::number(mn.IsEnabled() ? 1 : 0),
            activeDuration(mn.lastSeen, mn.sigTime),
            QString::fromStdString(DateTimeStrFormat("%Y-%m-%d %H:%M:%S UTC", mn.lastSeen)),
            QString::fromStdString(CtavrincoinAddress(mn.pubkey.GetID()).ToString()),
        };
        for (int i = 0; i < 6; ++i)
            table->setItem(nRow, i, new QTableWidgetItem(cells[i]));
    }
    ui->countLabel->setText(QString::number(table->rowCount()));
    table->setSortingEnabled(true);
}

void MasternodeManager::updateVigorantNode(QString alias, QString addr, QString privkey, QString txHash,
                                           QString txIndex, QString rewardAddress, QString rewardPercentage,
                                           QString status)
{
    Q_UNUSED(privkey);
    Q_UNUSED(txHash);
    Q_UNUSED(txIndex);
    LOCK(cs);
    QTableWidget* table = ui->tableWidget_2;
    int nRow = -1;
    for (int i = 0; i < table->rowCount(); ++i) {
        if (table->item(i, 0) && table->item(i, 0)->text() == alias) {
            nRow = i;
            break;
        }
    }
    if (nRow == -1) {
        table->insertRow(0);
        nRow = 0;
    }
    const QString cells[] = {alias, addr, rewardPercentage, rewardAddress, status};
    for (int i = 0; i < 5; ++i)
        table->setItem(nRow, i, new QTableWidgetItem(cells[i]));
}

void MasternodeManager::on_UpdateButton_clicked()
{
    updateStartAllButton();
    for (const CMasternodeConfigRecord& entry : masternodeConfig.getEntries()) {
        const std::vector<CMasternode> vMasternodes = mnodemanMain.Snapshot();
        const auto update = [&](const QString& status) {
            updateVigorantNode(QString::fromStdString(entry.alias), QString::fromStdString(entry.addr),
                               QString::fromStdString(entry.privkey), QString::fromStdString(entry.txHash),
                               QString::fromStdString(entry.txIndex), QString::fromStdString(entry.rewardAddress),
                               QString::fromStdString(entry.rewardPercentage), status);
        };
        update(tr("Not in the masternode list."));
        for (const CMasternode& mn : vMasternodes) {
            if (mn.addr.ToString() == entry.addr)
                update(tr("Masternode is Running."));
        }
    }
}

void MasternodeManager::copyColumn(int nColumn)
{
    const QModelIndexList rows = ui->tableWidgetMasternodes->selectionModel()->selectedRows(nColumn);
    if (rows.isEmpty())
        return;
    QStringList lines;
    for (const QModelIndex& index : rows)
        lines << index.data().toString();
    QApplication::clipboard()->setText(lines.join("\n"));
}

void MasternodeManager::copyAddress()
{
    copyColumn(0);
}

void MasternodeManager::copyPubkey()
{
    copyColumn(5);
}

void MasternodeManager::showContextMenu(const QPoint& point)
{
    if (ui->tableWidgetMasternodes->itemAt(point))
        contextMenu->exec(QCursor::pos());
}

void MasternodeManager::on_createButton_clicked()
{
    std::unique_ptr<AddEditVigorantNode> dialog(new AddEditVigorantNode(nullptr));
    dialog->exec();
    updateStartAllButton();
}

namespace {

// Registers one entry of the configuration; the error text on failure.
bool StartEntry(const CMasternodeConfigRecord& entry, std::string& strError)
{
    return activeMasternode.Register(entry.addr, entry.privkey, entry.txHash, entry.txIndex, entry.rewardAddress,
                                     entry.rewardPercentage, strError);
}

} // namespace

void MasternodeManager::on_startButton_clicked()
{
    const QModelIndexList selected = ui->tableWidget_2->selectionModel()->selectedRows();
    if (selected.isEmpty() || !fStartable || !pwalletMain)
        return;
    const std::string strAlias = ui->tableWidget_2->item(selected.first().row(), 0)->text().toStdString();

    // The collateral key is needed: ask for the passphrase first. The context
    // locks the wallet again only when it was unlocked here.
    std::optional<WalletModel::UnlockContext> unlock;
    if (walletModel) {
        unlock.emplace(walletModel->requestUnlock());
        if (!unlock->isValid())
            return;
    }

    std::string strResult = "<center>Alias: " + strAlias;
    for (const CMasternodeConfigRecord& entry : masternodeConfig.getEntries()) {
        if (entry.alias != strAlias)
            continue;
        std::string strError;
        if (StartEntry(entry, strError))
            strResult += "<br>Successfully started masternode.";
        else
            strResult += "<br>Failed to start masternode.<br>Error: " + strError;
        break;
    }
    strResult += "</center>";
    unlock.reset();
    ShowStartResult(QString::fromStdString(strResult));
}

void MasternodeManager::on_startAllButton_clicked()
{
    if (!fStartable || !pwalletMain || masternodeConfig.getEntries().empty())
        return;
    std::optional<WalletModel::UnlockContext> unlock;
    if (walletModel) {
        unlock.emplace(walletModel->requestUnlock());
        if (!unlock->isValid())
            return;
    }

    int nStarted = 0;
    int nFailed = 0;
    int nTotal = 0;
    std::string strErrors;
    for (const CMasternodeConfigRecord& entry : masternodeConfig.getEntries()) {
        std::string strError;
        if (StartEntry(entry, strError)) {
            ++nStarted;
        } else {
            ++nFailed;
            strErrors += "\nFailed to start " + entry.alias + ". Error: " + strError;
        }
        ++nTotal;
    }
    unlock.reset();

    std::string strResult = strprintf("Successfully started %d masternodes, failed to start %d, total %d", nStarted,
                                      nFailed, nTotal);
    if (nFailed > 0)
        strResult += strErrors;
    ShowStartResult(QString::fromStdString(strResult));
}

void MasternodeManager::on_tableWidget_2_itemSelectionChanged()
{
    if (!ui->tableWidget_2->selectedItems().isEmpty()) {
        ui->editButton->setEnabled(true);
        ui->startButton->setEnabled(fStartable);
    }
}
