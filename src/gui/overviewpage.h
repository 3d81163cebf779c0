#ifndef TAVRIN_GUI_OVERVIEWPAGE_H
#define TAVRIN_GUI_OVERVIEWPAGE_H

#include "amount.h"

#include <QAbstractItemDelegate>
#include <QModelIndex>
#include <QWidget>

class ClientModel;
class TransactionFilterProxy;
class WalletModel;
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
    // The mixing panel's operations; they arrive with the mixing panel.
    void fogWeaveStatus();
    void toggleFogweave();
    void fogweaveAuto();
    void fogweaveReset();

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
};

#endif // TAVRIN_GUI_OVERVIEWPAGE_H
