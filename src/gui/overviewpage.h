#ifndef TAVRIN_GUI_OVERVIEWPAGE_H
#define TAVRIN_GUI_OVERVIEWPAGE_H

#include "amount.h"
#include "gui/walletmodel.h"

#include <QAbstractItemDelegate>
#include <QModelIndex>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <memory>

class ClientModel;
class TransactionFilterProxy;
class QTimer;

namespace Ui
{
class OverviewPage;
}

// Draws one recent transaction: icon, date and amount on the upper line, the
// address (and the watch-only icon behind it) on the lower.
class TxViewDelegate : public QAbstractItemDelegate
{
    Q_OBJECT

public:
    TxViewDelegate() : QAbstractItemDelegate(nullptr) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    int unit = 0;
};

// The wallet's dashboard: balances, the six newest transactions, the node's
// warnings and the (hidden) mixing panel.
class OverviewPage : public QWidget
{
    Q_OBJECT

public:
    explicit OverviewPage(QWidget* parent = nullptr);
    ~OverviewPage() override;

    void setClientModel(ClientModel* model);
    void setWalletModel(WalletModel* model);
    void showOutOfSyncWarning(bool fShow);

    // For the window tests: the status timer (null
    // without one), the delegate and the list's filter.
    QTimer* statusTimer() const { return timer; }
    TxViewDelegate* delegate() const { return txdelegate; }
    TransactionFilterProxy* recentFilter() const { return filter; }

public Q_SLOTS:
    void setBalance(const CAmount& balance, const CAmount& stake, const CAmount& unconfirmedBalance,
                    const CAmount& immatureBalance, const CAmount& anonymizedBalance, const CAmount& watchOnlyBalance,
                    const CAmount& watchOnlyStake, const CAmount& watchUnconfBalance,
                    const CAmount& watchImmatureBalance);
    void updateDisplayUnit();
    void handleTransactionClicked(const QModelIndex& index);
    void updateAlerts(const QString& warnings);
    void updateWatchOnlyLabels(bool showWatchOnly);
    // The mixing panel. The status refresh runs at most as fast as the
    // block-rate check allows and skips its run while cs_main is busy.
    void fogWeaveStatus();
    void toggleFogweave();
    void fogweaveAuto();
    void fogweaveReset();

public:
    // The chain height the mixing panel was last refreshed for (the pool
    // keeps none of its own); switching mixing, or a declined unlock, sets
    // the largest int so that the next status run refreshes. 0 at start.
    static std::atomic<int> nCachedBlockHeight;
    // GetTimeMillis of the last status run that passed the block-rate check;
    // 0 at start, so the first run passes. GUI thread only.
    static int64_t nLastStatusTimeMs;

    // The block-rate check: false while more than one block per millisecond
    // came since the last run, in integer division. A divisor of 0 (the
    // clock stepped back by exactly one millisecond) passes.
    static bool BlockRateAllows(int nHeight, int nCachedHeight, int64_t nNowMs, int64_t nLastMs);

    // The mixing progress in percent, in single precision: the denominated,
    // mixed and anonymized parts of nMax (each at most 100), and the overall
    // figure weighted 1 : nRounds : 2 and capped at 100. nMax is not 0.
    struct MixingProgress {
        float progress, denominated, mixed, anonymized;
    };
    static MixingProgress ComputeMixingProgress(CAmount nDenominated, CAmount nNormalizedAnonymized,
                                                CAmount nAnonymized, CAmount nMax, int nRounds);

    // An amount text of BrevaltUnits::formatHtmlWithUnit without its decimal
    // point and fraction: the unit and the markup stay.
    static QString WholeAmountText(const QString& html);

Q_SIGNALS:
    // An index of the transaction table model, not of the list's filter.
    void transactionClicked(const QModelIndex& index);

private:
    void updateFogweaveProgress();

    QTimer* timer = nullptr;
    Ui::OverviewPage* ui;
    ClientModel* clientModel = nullptr;
    WalletModel* walletModel = nullptr;
    CAmount currentBalance = -1;
    CAmount currentStake = -1;
    CAmount currentUnconfirmedBalance = -1;
    CAmount currentImmatureBalance = -1;
    CAmount currentAnonymizedBalance = -1;
    CAmount currentWatchOnlyBalance = -1;
    CAmount currentWatchOnlyStake = -1;
    CAmount currentWatchUnconfBalance = -1;
    CAmount currentWatchImmatureBalance = -1;
    int displayUnit = 0;
    TxViewDelegate* txdelegate;
    TransactionFilterProxy* filter = nullptr;
    // Held while this page switched mixing on for a wallet it had to unlock:
    // mixing needs the wallet unlocked for as long as it runs. Released when
    // mixing goes off (here or elsewhere) or the wallet model changes.
    std::unique_ptr<WalletModel::UnlockContext> mixingUnlock;
};

#endif // TAVRIN_GUI_OVERVIEWPAGE_H
