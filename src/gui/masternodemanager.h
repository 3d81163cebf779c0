#ifndef TAVRIN_GUI_MASTERNODEMANAGER_H
#define TAVRIN_GUI_MASTERNODEMANAGER_H

#include "sync.h"

#include <QString>
#include <QWidget>

#include <cstdint>

class ClientModel;
class WalletModel;
class QMenu;
class QPoint;
class QShowEvent;
class QTimer;

namespace Ui {
class MasternodeManager;
}

// The masternode page: the network's masternodes (rebuilt every 30 s) and
// the user's own ones from masternode.conf, which it starts.
class MasternodeManager : public QWidget
{
    Q_OBJECT

public:
    explicit MasternodeManager(QWidget* parent = nullptr);
    ~MasternodeManager() override;

    void setClientModel(ClientModel* model);
    // A start asks this model to unlock the wallet first.
    void setWalletModel(WalletModel* model);

    // The "Active (secs)" text of a last-seen time minus a signature time.
    static QString activeDuration(int64_t nLastSeen, int64_t nSigTime);

public Q_SLOTS:
    void updateNodeList();
    void updateVigorantNode(QString alias, QString addr, QString privkey, QString txHash, QString txIndex,
                            QString rewardAddress, QString rewardPercentage, QString status);
    void on_UpdateButton_clicked();
    void copyAddress();
    void copyPubkey();
    void showContextMenu(const QPoint& point);
    void on_createButton_clicked();
    void on_startButton_clicked();
    void on_startAllButton_clicked();
    void on_tableWidget_2_itemSelectionChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Column of the network table's selected rows, one a line.
    void copyColumn(int nColumn);
    // Start All is offered while there is a wallet and masternode.conf names
    // at least one masternode.
    void updateStartAllButton();
    // Without a wallet nothing can be started.
    bool fStartable;

    QMenu* contextMenu;
    QTimer* timer;
    Ui::MasternodeManager* ui;
    ClientModel* clientModel = nullptr;
    WalletModel* walletModel = nullptr;
    RecursiveMutex cs;
};

#endif // TAVRIN_GUI_MASTERNODEMANAGER_H
