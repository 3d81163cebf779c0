#ifndef TAVRIN_GUI_OVERVIEWPAGE_H
#define TAVRIN_GUI_OVERVIEWPAGE_H

#include <QModelIndex>
#include <QWidget>

class ClientModel;
class WalletModel;
class QLabel;

// The wallet's dashboard: balances and recent transactions.
class OverviewPage : public QWidget
{
    Q_OBJECT

public:
    explicit OverviewPage(QWidget* parent = nullptr);

    void setClientModel(ClientModel* model);
    void setWalletModel(WalletModel* model);
    // Whether the out-of-sync warning is shown.
    bool outOfSyncWarningShown() const { return fOutOfSync; }

public Q_SLOTS:
    void showOutOfSyncWarning(bool fShow);

Q_SIGNALS:
    void transactionClicked(const QModelIndex& index);

private:
    QLabel* warning;
    bool fOutOfSync = false;
};

#endif // TAVRIN_GUI_OVERVIEWPAGE_H
