#ifndef TAVRIN_GUI_CLIENTMODEL_H
#define TAVRIN_GUI_CLIENTMODEL_H

#include "gui/traffictotals.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <memory>

class BanTableModel;
class OptionsModel;
class PeerTableModel;
class QTimer;

struct ClientModelHandlerGuard;

// The window's view of the node. It polls the chain height and the traffic
// totals every 250 ms and the masternode count every 1000 ms, each tick only
// when cs_main is free at once (a busy tick announces nothing), and relays
// the core's progress, connection-count, alert and ban-list notifications
// from whatever thread raises them to the GUI thread. It owns the debug
// window's peer and ban table models. GUI thread only.
class ClientModel : public QObject, public TrafficTotals
{
    Q_OBJECT

public:
    explicit ClientModel(OptionsModel* optionsModel, QObject* parent = nullptr);
    ~ClientModel() override;

    OptionsModel* getOptionsModel() const { return optionsModel; }
    PeerTableModel* getPeerTableModel() const { return peerTableModel; }
    BanTableModel* getBanTableModel() const { return banTableModel; }

    // vNodes' size, under cs_vNodes.
    int getNumConnections() const;
    // The best height; waits for cs_main.
    int getNumBlocks() const;
    quint64 getTotalBytesRecv() const override;
    quint64 getTotalBytesSent() const override;
    // The best block's time (the genesis block's before there is one), local
    // time; waits for cs_main.
    QDateTime getLastBlockDate() const;
    // "<enabled> / <listed>" of the masternode list.
    QString getMasternodeCountString() const;
    QString getStatusBarWarnings() const;
    bool isTestNet() const;
    bool inInitialBlockDownload() const;
    bool isImporting() const;

    QString formatFullVersion() const;
    QString formatBuildDate() const;
    QString clientName() const;
    // The time the program was loaded, in Qt's text date form.
    QString formatClientStartupTime() const;

Q_SIGNALS:
    void numConnectionsChanged(int count);
    void numBlocksChanged(int count);
    void strMasternodesChanged(const QString& strMasternodes);
    void alertsChanged(const QString& warnings);
    void bytesChanged(quint64 totalBytesIn, quint64 totalBytesOut);
    void message(const QString& title, const QString& message, bool modal, unsigned int style);
    void showProgress(const QString& title, int nProgress);

public Q_SLOTS:
    void updateTimer();
    void updateMnTimer();
    void updateNumConnections(int numConnections);
    void updateAlert(const QString& hash, int status);
    void updateBanlist();

private:
    void subscribeToCoreSignals();
    void unsubscribeFromCoreSignals();

    OptionsModel* optionsModel;
    PeerTableModel* peerTableModel;
    BanTableModel* banTableModel;
    int lastNumBlocks;
    QString lastMasternodeCountString;
    QTimer* blockPollTimer;
    QTimer* masternodePollTimer;
    // The core's handlers reach the model only through this; the destructor
    // empties it before it disconnects them, so a handler still running on a
    // core thread posts nothing to a freed model.
    std::shared_ptr<ClientModelHandlerGuard> handlerGuard;
};

#endif // TAVRIN_GUI_CLIENTMODEL_H
