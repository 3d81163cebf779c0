#include "gui/overviewpage.h"

#include "gui/brevaltunits.h"
#include "gui/clientmodel.h"
#include "gui/fogweaveconfig.h"
#include "gui/guiutil.h"
#include "gui/optionsmodel.h"
#include "gui/transactionfilterproxy.h"
#include "gui/transactiontablemodel.h"
#include "gui/walletmodel.h"
#include "chainstate.h"
#include "fogweave.h"
#include "shutdown.h"
#include "sync.h"
#include "txlockstate.h"
#include "util.h"
#include "utiltime.h"
#include "wallet.h"

#include "ui_overviewpage.h"

#include <QDateTime>
#include <QIcon>
#include <QMessageBox>
#include <QPainter>
#include <QSettings>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>

namespace
{
const int DECORATION_SIZE = 64;
const int NUM_ITEMS = 6;
const int STATUS_INTERVAL_MS = 60000;
// The least balance that may switch mixing on.
const CAmount FOGWEAVE_MIN_BALANCE = 149000000;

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
    // The kept unlock belongs to the model it came from.
    mixingUnlock.reset();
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

std::atomic<int> OverviewPage::nCachedBlockHeight{0};
int64_t OverviewPage::nLastStatusTimeMs = 0;

bool OverviewPage::BlockRateAllows(int nHeight, int nCachedHeight, int64_t nNowMs, int64_t nLastMs)
{
    // In 64 bits, so no pair of heights overflows; equal to the 32-bit
    // difference for every pair that does not.
    const int64_t nBlocks = (int64_t)nHeight - nCachedHeight;
    const int64_t nDivisor = nNowMs - nLastMs + 1;
    if (nDivisor == 0)
        return true;
    return nBlocks / nDivisor <= 1;
}

OverviewPage::MixingProgress OverviewPage::ComputeMixingProgress(CAmount nDenominated, CAmount nNormalizedAnonymized,
                                                                 CAmount nAnonymized, CAmount nMax, int nRounds)
{
    const float fMax = (float)nMax;
    MixingProgress p;
    p.denominated = std::min(1.0f, (float)nDenominated / fMax) * 100;
    p.mixed = std::min(1.0f, (float)nNormalizedAnonymized / fMax) * 100;
    p.anonymized = std::min(1.0f, (float)nAnonymized / fMax) * 100;
    const float fRounds = (float)nRounds;
    const float fWeight = 1 + fRounds + 2;
    const float d = ceilf(p.denominated / fWeight * 100) / 100;
    const float n = ceilf(fRounds * p.mixed / fWeight * 100) / 100;
    const float a = ceilf(2 * p.anonymized / fWeight * 100) / 100;
    p.progress = std::min(n + d + a, 100.0f);
    return p;
}

QString OverviewPage::WholeAmountText(const QString& html)
{
    QString text = html;
    const int nDot = text.indexOf('.');
    if (nDot < 0)
        return text;
    int nEnd = nDot + 1;
    while (nEnd < text.size() && text.at(nEnd).isDigit())
        ++nEnd;
    text.remove(nDot, nEnd - nDot);
    return text;
}

void OverviewPage::updateFogweaveProgress()
{
    if (!fogWeavePoolMain.IsBlockchainSynced())
        return;
    if (ShutdownRequested() || pwalletMain == nullptr)
        return;
    // No balances have arrived yet: nothing to measure against.
    if (currentBalance == -1)
        return;

    const int nRounds = nFogweaveRounds;
    const CAmount nTarget = (CAmount)nAnonymizetavrinAmount * COIN;
    // No style writes digit-group separators.
    const QString strTarget =
        BrevaltUnits::formatHtmlWithUnit(displayUnit, nTarget, false, BrevaltUnits::separatorStandard);
    const QString strRounds = tr("%n Rounds", "", nRounds);

    if (currentBalance == 0) {
        ui->fogweaveProgress->setValue(0);
        ui->fogweaveProgress->setToolTip(tr("No inputs detected"));
        ui->labelAmountRounds->setToolTip(tr("No inputs detected"));
        ui->labelAmountRounds->setText(WholeAmountText(strTarget) + " / " + strRounds);
        return;
    }

    CAmount nDenominatedConfirmed, nDenominatedUnconfirmed, nAnonymizable, nNormalizedAnonymized;
    double nAverageRounds;
    {
        TRY_LOCK(cs_main, lockMain);
        if (!lockMain)
            return;
        nDenominatedConfirmed = pwalletMain->GetDenominatedBalance(false);
        nDenominatedUnconfirmed = pwalletMain->GetDenominatedBalance(true);
        nAnonymizable = pwalletMain->GetAnonymizableBalance();
        nNormalizedAnonymized = pwalletMain->GetNormalizedAnonymizedBalance();
        nAverageRounds = pwalletMain->GetAverageAnonymizedRounds();
    }

    const CAmount nSum = nAnonymizable + nDenominatedUnconfirmed + currentAnonymizedBalance;
    const CAmount nMax = std::min(nSum, nTarget);
    if (nMax == 0)
        return;

    QString strLabel;
    if (nSum < nTarget) {
        const QString strMax =
            BrevaltUnits::formatHtmlWithUnit(displayUnit, nMax, false, BrevaltUnits::separatorStandard);
        ui->labelAmountRounds->setToolTip(tr("Not enough compatible inputs to anonymize <span "
                                             "style='color:red;'>%1</span>,<br>will anonymize <span "
                                             "style='color:red;'>%2</span> instead")
                                              .arg(strTarget, strMax));
        strLabel = "<span style='color:red;'>" + QString(BrevaltUnits::factor(displayUnit) != 1 ? "~" : "") +
                   WholeAmountText(strMax) + " / " + strRounds + "</span>";
    } else {
        ui->labelAmountRounds->setToolTip(tr("Found enough compatible inputs to anonymize %1").arg(strTarget));
        strLabel = WholeAmountText(strTarget) + " / " + strRounds;
    }
    ui->labelAmountRounds->setText(strLabel);

    const MixingProgress p = ComputeMixingProgress(nDenominatedConfirmed + nDenominatedUnconfirmed,
                                                   nNormalizedAnonymized, currentAnonymizedBalance, nMax, nRounds);
    ui->fogweaveProgress->setValue((int)p.progress);
    const QString strToolTip = "<b>" + tr("Overall progress") + ": %1%</b><br/>" + tr("Denominated") +
                               ": %2%<br/>" + tr("Mixed") + ": %3%<br/>" + tr("Anonymized") + ": %4%<br/>" +
                               tr("Denominated inputs have %5 of %n rounds on average", "", nRounds);
    ui->fogweaveProgress->setToolTip(strToolTip.arg((double)p.progress)
                                         .arg((double)p.denominated)
                                         .arg((double)p.mixed)
                                         .arg((double)p.anonymized)
                                         .arg(nAverageRounds));
}

void OverviewPage::fogWeaveStatus()
{
    // Mixing switched off elsewhere (the pool does on a full disk): the
    // wallet goes back to where this page found it.
    if (!fEnableFogweave)
        mixingUnlock.reset();

    int nHeight;
    {
        TRY_LOCK(cs_main, lockMain);
        if (!lockMain)
            return;
        AssertLockHeld(cs_main);
        nHeight = pindexBest != nullptr ? pindexBest->nHeight : -1;
    }
    if (!BlockRateAllows(nHeight, nCachedBlockHeight, GetTimeMillis(), nLastStatusTimeMs))
        return;
    nLastStatusTimeMs = GetTimeMillis();

    if (!fEnableFogweave) {
        if (nHeight == nCachedBlockHeight)
            return;
        nCachedBlockHeight = nHeight;
        updateFogweaveProgress();
        ui->fogweaveEnabled->setText(tr("Disabled"));
        ui->fogweaveStatus->setText(QString());
        ui->toggleFogweave->setText(tr("Start Fogweave Mixing"));
        return;
    }

    if (nHeight != nCachedBlockHeight) {
        nCachedBlockHeight = nHeight;
        updateFogweaveProgress();
        ui->fogweaveEnabled->setText(tr("Enabled"));
    }

    const std::string strStatus = fogWeavePoolMain.GetStatus();
    const QString strMessage = tr("Last Fogweave message:\n") + QString::fromStdString(strStatus);
    if (strMessage != ui->fogweaveStatus->text())
        LogPrintf("Last Fogweave message: %s\n", strStatus.c_str());
    ui->fogweaveStatus->setText(strMessage);

    const int nDenom = fogWeavePoolMain.sessionDenom;
    if (nDenom == 0) {
        ui->labelSubmittedDenom->setText(tr("N/A"));
    } else {
        std::string strDenom;
        CFogweavePool::GetDenominationsToString(nDenom, strDenom);
        ui->labelSubmittedDenom->setText(QString::fromStdString(strDenom));
    }
}

void OverviewPage::fogweaveAuto()
{
    fogWeavePoolMain.DoAutomaticDenominating(false);
}

void OverviewPage::fogweaveReset()
{
    fogWeavePoolMain.Reset();
    fogWeaveStatus();
    QMessageBox::warning(this, tr("Fogweave"), tr("Fogweave was successfully reset."), QMessageBox::Ok,
                         QMessageBox::Ok);
}

void OverviewPage::toggleFogweave()
{
    QSettings settings;
    if (settings.value("hasMixed").toString().isEmpty()) {
        QMessageBox::information(this, tr("Fogweave"),
                                 tr("If you don't want to see internal Fogweave fees/transactions select \"Received "
                                    "By\" as Type on the \"Transactions\" tab."),
                                 QMessageBox::Ok, QMessageBox::Ok);
        settings.setValue("hasMixed", "hasMixed");
    }

    if (!fEnableFogweave) {
        // As single-precision numbers, as the check always was: balances up
        // to 8 granets short compare equal.
        if ((float)currentBalance < (float)FOGWEAVE_MIN_BALANCE) {
            QMessageBox::warning(this, tr("Fogweave"),
                                 tr("Fogweave requires at least %1 to use.")
                                     .arg(BrevaltUnits::formatWithUnit(displayUnit, FOGWEAVE_MIN_BALANCE, false,
                                                                       BrevaltUnits::separatorStandard)),
                                 QMessageBox::Ok, QMessageBox::Ok);
            return;
        }
        if (walletModel != nullptr && walletModel->getEncryptionStatus() == WalletModel::Locked) {
            WalletModel::UnlockContext ctx(walletModel->requestUnlock());
            if (!ctx.isValid()) {
                nCachedBlockHeight = INT_MAX;
                QMessageBox::warning(this, tr("Fogweave"),
                                     tr("Wallet is locked and user declined to unlock. Disabling Fogweave."),
                                     QMessageBox::Ok, QMessageBox::Ok);
                if (fDebug)
                    LogPrintf("Wallet is locked and user declined to unlock. Disabling Fogweave.\n");
                return;
            }
            // Released at once, the context would lock the wallet again
            // before mixing could use it: it is kept while mixing runs.
            mixingUnlock.reset(new WalletModel::UnlockContext(std::move(ctx)));
        }
    }

    fEnableFogweave = !fEnableFogweave;
    nCachedBlockHeight = INT_MAX;

    if (!fEnableFogweave) {
        ui->toggleFogweave->setText(tr("Start Fogweave Mixing"));
        {
            // The wallet's lock before the pool's, as the pool's own callers.
            std::unique_ptr<ScopedLock> lockWallet;
            if (pwalletMain != nullptr)
                lockWallet.reset(new ScopedLock(pwalletMain->cs_wallet));
            LOCK(fogWeavePoolMain.cs_pool);
            fogWeavePoolMain.UnlockCoins();
        }
        mixingUnlock.reset();
    } else {
        ui->toggleFogweave->setText(tr("Stop Fogweave Mixing"));
        if (nAnonymizetavrinAmount == 0) {
            FogweaveConfig dlg(this);
            dlg.setModel(walletModel);
            dlg.exec();
        }
    }
}
