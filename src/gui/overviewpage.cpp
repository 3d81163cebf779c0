#include "gui/overviewpage.h"

#include "gui/brevaltunits.h"
#include "gui/clientmodel.h"
#include "gui/guiutil.h"
#include "gui/optionsmodel.h"
#include "gui/transactionfilterproxy.h"
#include "gui/transactiontablemodel.h"
#include "gui/walletmodel.h"
#include "txlockstate.h"
#include "util.h"

#include "ui_overviewpage.h"

#include <QDateTime>
#include <QIcon>
#include <QPainter>
#include <QTimer>

namespace
{
const int DECORATION_SIZE = 64;
const int NUM_ITEMS = 6;
const int STATUS_INTERVAL_MS = 60000;

// The completed-lock count the list was last repainted for; one for the
// program like the count itself.
int nSeenCompleteTxLocks = 0;
} // namespace

void TxViewDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();

    const QRect& mainRect = option.rect;
    const int top = mainRect.top();
    const int width = mainRect.width();
    const int halfheight = (mainRect.height() - 2 * 6) / 2;
    // The icon's x does not follow the row's left edge.
    const QRect decorationRect(QPoint(16, top), QSize(DECORATION_SIZE, DECORATION_SIZE));
    const QRect amountRect(88, top + 6, width - 88, halfheight);
    const QRect addressRect(88, top + 6 + halfheight, width - 72, halfheight);

    QIcon icon = qvariant_cast<QIcon>(index.data(Qt::DecorationRole));
    icon.paint(painter, decorationRect);

    const QDateTime date = index.data(TransactionTableModel::DateRole).toDateTime();
    const QString address = index.data(Qt::DisplayRole).toString();
    const CAmount amount = index.data(TransactionTableModel::NetAmountRole).toLongLong();
    const bool confirmed = index.data(TransactionTableModel::CountsForBalanceRole).toBool();
    const QVariant value = index.data(Qt::ForegroundRole);
    const QColor textColor = option.palette.color(QPalette::Text);

    QColor foreground = textColor;
    if (value.canConvert<QColor>())
        foreground = qvariant_cast<QColor>(value);
    painter->setPen(fUseBlackTheme ? QColor(255, 255, 255) : foreground);
    QRect boundingRect;
    painter->drawText(addressRect, Qt::AlignLeft | Qt::AlignVCenter, address, &boundingRect);

    if (index.data(TransactionTableModel::WatchOnlyRole).toBool()) {
        const QIcon iconWatchonly = qvariant_cast<QIcon>(index.data(TransactionTableModel::WatchOnlyIconRole));
        const QRect watchonlyRect(boundingRect.right() + 5, top + 6 + halfheight, 16, halfheight);
        iconWatchonly.paint(painter, watchonlyRect);
    }

    if (amount < 0)
        foreground = QColor(255, 0, 0);
    else if (!confirmed)
        foreground = QColor(125, 125, 125);
    else
        foreground = textColor;
    painter->setPen(fUseBlackTheme ? QColor(255, 255, 255) : foreground);
    QString amountText = BrevaltUnits::formatWithUnit(unit, amount, true, BrevaltUnits::separatorStandard);
    if (!confirmed)
        amountText = QString("[") + amountText + QString("]");
    painter->drawText(amountRect, Qt::AlignRight | Qt::AlignVCenter, amountText);

    painter->setPen(fUseBlackTheme ? QColor(96, 101, 110) : textColor);
    painter->drawText(amountRect, Qt::AlignLeft | Qt::AlignVCenter, GUIUtil::dateTimeStr(date));

    painter->restore();
}

QSize TxViewDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return QSize(DECORATION_SIZE, DECORATION_SIZE);
}

OverviewPage::OverviewPage(QWidget* parent)
    : QWidget(parent), ui(new Ui::OverviewPage), txdelegate(new TxViewDelegate())
{
    ui->setupUi(this);

    ui->listTransactions->setItemDelegate(txdelegate);
    ui->listTransactions->setIconSize(QSize(DECORATION_SIZE, DECORATION_SIZE));
    ui->listTransactions->setMinimumHeight(NUM_ITEMS * (DECORATION_SIZE + 2));
    ui->listTransactions->setAttribute(Qt::WA_MacShowFocusRect, false);
    ui->listTransactions->setMinimumWidth(300);

    connect(ui->listTransactions, &QListView::clicked, this, &OverviewPage::handleTransactionClicked);

    const QString outOfSync = "(" + tr("out of sync") + ")";
    ui->labelWalletStatus->setText(outOfSync);
    ui->labelFogweaveSyncStatus->setText(outOfSync);
    ui->labelTransactionsStatus->setText(outOfSync);

    fLiteMode = GetBoolArg("-litemode", false);

    if (fLiteMode) {
        ui->frameFogweave->setVisible(false);
    } else if (fMasterNode) {
        const QString disabled = "(" + tr("Disabled") + ")";
        ui->toggleFogweave->setText(disabled);
        ui->fogweaveAuto->setText(disabled);
        ui->fogweaveReset->setText(disabled);
        ui->frameFogweave->setEnabled(false);
    } else {
        ui->toggleFogweave->setText(fEnableFogweave ? tr("Stop Fogweave Mixing") : tr("Start Fogweave Mixing"));
        timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, &OverviewPage::fogWeaveStatus);
        if (!GetBoolArg("-reindexaddr", false))
            timer->start(STATUS_INTERVAL_MS);
    }

    showOutOfSyncWarning(true);

    if (fUseBlackTheme) {
        const QString white = "QLabel { color: rgb(255,255,255); }";
        for (QLabel* label : {ui->labelBalance, ui->labelStake, ui->labelUnconfirmed, ui->labelImmature, ui->labelTotal})
            label->setStyleSheet(white);
    }
}

OverviewPage::~OverviewPage()
{
    // The flags may have changed since the constructor: only a timer that
    // exists is touched.
    if (!fMasterNode && !fLiteMode && timer != nullptr)
        disconnect(timer, &QTimer::timeout, this, &OverviewPage::fogWeaveStatus);
    delete ui;
    delete filter;
    delete txdelegate;
}

void OverviewPage::setBalance(const CAmount& balance, const CAmount& stake, const CAmount& unconfirmedBalance,
                              const CAmount& immatureBalance, const CAmount& anonymizedBalance,
                              const CAmount& watchOnlyBalance, const CAmount& watchOnlyStake,
                              const CAmount& watchUnconfBalance, const CAmount& watchImmatureBalance)
{
    currentBalance = balance;
    currentStake = stake;
    currentUnconfirmedBalance = unconfirmedBalance;
    currentImmatureBalance = immatureBalance;
    currentAnonymizedBalance = anonymizedBalance;
    currentWatchOnlyBalance = watchOnlyBalance;
    currentWatchOnlyStake = watchOnlyStake;
    currentWatchUnconfBalance = watchUnconfBalance;
    currentWatchImmatureBalance = watchImmatureBalance;

    const auto own = [this](const CAmount& amount) {
        return BrevaltUnits::formatWithUnit(displayUnit, amount, false, BrevaltUnits::separatorStandard);
    };
    const auto watched = [this](const CAmount& amount) {
        return BrevaltUnits::floorWithUnit(displayUnit, amount, false, BrevaltUnits::separatorStandard);
    };
    ui->labelBalance->setText(own(balance));
    ui->labelStake->setText(own(stake));
    ui->labelUnconfirmed->setText(own(unconfirmedBalance));
    ui->labelImmature->setText(own(immatureBalance));
    ui->labelAnonymized->setText(own(anonymizedBalance));
    ui->labelTotal->setText(own(balance + stake + unconfirmedBalance + immatureBalance));
    ui->labelWatchAvailable->setText(watched(watchOnlyBalance));
    ui->labelWatchStake->setText(watched(watchOnlyStake));
    ui->labelWatchPending->setText(watched(watchUnconfBalance));
    ui->labelWatchImmature->setText(watched(watchImmatureBalance));
    ui->labelWatchTotal->setText(watched(watchOnlyBalance + watchOnlyStake + watchUnconfBalance + watchImmatureBalance));

    const bool showImmature = immatureBalance != 0 || watchImmatureBalance != 0;
    const bool showWatchOnlyImmature = watchImmatureBalance != 0;
    ui->labelImmature->setVisible(showImmature);
    ui->labelImmatureText->setVisible(showImmature);
    ui->labelWatchImmature->setVisible(showWatchOnlyImmature);

    updateFogweaveProgress();

    const int nLocks = nCompleteTXLocks;
    if (nLocks != nSeenCompleteTxLocks) {
        nSeenCompleteTxLocks = nLocks;
        ui->listTransactions->update();
    }
}

void OverviewPage::updateWatchOnlyLabels(bool showWatchOnly)
{
    for (QWidget* w : std::initializer_list<QWidget*>{ui->labelSpendable, ui->labelWatchonly, ui->lineWatchBalance,
                                                      ui->labelWatchStake, ui->labelWatchAvailable,
                                                      ui->labelWatchPending, ui->labelWatchTotal})
        w->setVisible(showWatchOnly);

    if (showWatchOnly) {
        for (QLabel* label : {ui->labelBalance, ui->labelStake, ui->labelUnconfirmed, ui->labelImmature, ui->labelTotal})
            label->setIndent(20);
    } else {
        ui->labelWatchImmature->hide();
    }
}

void OverviewPage::setClientModel(ClientModel* model)
{
    clientModel = model;
    if (model == nullptr)
        return;
    connect(model, &ClientModel::alertsChanged, this, &OverviewPage::updateAlerts);
    updateAlerts(model->getStatusBarWarnings());
}

void OverviewPage::setWalletModel(WalletModel* model)
{
    walletModel = model;
    if (model != nullptr && model->getOptionsModel() != nullptr) {
        filter = new TransactionFilterProxy();
        filter->setSourceModel(model->getTransactionTableModel());
        filter->setLimit(NUM_ITEMS);
        filter->setDynamicSortFilter(true);
        filter->setSortRole(Qt::EditRole);
        filter->setShowInactive(false);
        filter->sort(TransactionTableModel::Status, Qt::DescendingOrder);

        ui->listTransactions->setModel(filter);
        ui->listTransactions->setModelColumn(TransactionTableModel::ToAddress);

        setBalance(model->getBalance(), model->getStake(), model->getUnconfirmedBalance(),
                   model->getImmatureBalance(), model->getAnonymizedBalance(), model->getWatchBalance(),
                   model->getWatchStake(), model->getWatchUnconfirmedBalance(), model->getWatchImmatureBalance());
        connect(model, &WalletModel::balanceChanged, this, &OverviewPage::setBalance);
        connect(model->getOptionsModel(), &OptionsModel::displayUnitChanged, this,
                &OverviewPage::updateDisplayUnit);

        connect(ui->fogweaveAuto, &QPushButton::clicked, this, &OverviewPage::fogweaveAuto);
        connect(ui->fogweaveReset, &QPushButton::clicked, this, &OverviewPage::fogweaveReset);
        connect(ui->toggleFogweave, &QPushButton::clicked, this, &OverviewPage::toggleFogweave);

        updateWatchOnlyLabels(model->haveWatchOnly());
        connect(model, &WalletModel::notifyWatchonlyChanged, this, &OverviewPage::updateWatchOnlyLabels);
    }
    updateDisplayUnit();
}

void OverviewPage::updateDisplayUnit()
{
    if (walletModel == nullptr || walletModel->getOptionsModel() == nullptr)
        return;
    displayUnit = walletModel->getOptionsModel()->getDisplayUnit();
    if (currentBalance != -1)
        setBalance(currentBalance, currentStake, currentUnconfirmedBalance, currentImmatureBalance,
                   currentAnonymizedBalance, currentWatchOnlyBalance, currentWatchOnlyStake,
                   currentWatchUnconfBalance, currentWatchImmatureBalance);
    txdelegate->unit = displayUnit;
    ui->listTransactions->update();
}

void OverviewPage::handleTransactionClicked(const QModelIndex& index)
{
    if (filter != nullptr)
        Q_EMIT transactionClicked(filter->mapToSource(index));
}

void OverviewPage::updateAlerts(const QString& warnings)
{
    ui->labelAlerts->setVisible(!warnings.isEmpty());
    ui->labelAlerts->setText(warnings);
}

void OverviewPage::showOutOfSyncWarning(bool fShow)
{
    ui->labelWalletStatus->setVisible(fShow);
    ui->labelFogweaveSyncStatus->setVisible(fShow);
    ui->labelTransactionsStatus->setVisible(fShow);
}

void OverviewPage::updateFogweaveProgress() {}
void OverviewPage::fogWeaveStatus() {}
void OverviewPage::toggleFogweave() {}
void OverviewPage::fogweaveAuto() {}
void OverviewPage::fogweaveReset() {}
