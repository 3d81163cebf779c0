/*
 * Relays the node's state to the window in two ways: timers poll the chain height, the traffic
 * totals and the masternode count, and handlers bound to the core's signals push progress,
 * connection, alert and ban-list news. A handler may run on a core thread, so it converts its
 * arguments to Qt types and queues a call by name, which the event loop later runs in the model's
 * own thread. The handlers hold a shared guard instead of the model; it is attached before the
 * connections are made and detached before they are cut.
 */
#include "gui/clientmodel.h"

#include "gui/bantablemodel.h"
#include "gui/coresignalguard.h"
#include "gui/peertablemodel.h"

#include "alert.h"
#include "chainparams.h"
#include "chainstate.h"
#include "difficulty.h"
#include "masternodelist.h"
#include "net.h"
#include "sync.h"
#include "ui_interface.h"
#include "util.h"
#include "version.h"
#include "warnings.h"

#include <QDebug>
#include <QTimer>

#include <boost/bind/bind.hpp>
#include <boost/signals2/connection.hpp>

#include <vector>

// Taken when the program is loaded, before main runs.
static const int64_t nClientStartupTime = GetTime();

struct ClientModelHandlerGuard : CoreSignalGuard<ClientModel> {
};

namespace {

using Guard = std::shared_ptr<ClientModelHandlerGuard>;

// Runs post with the model through the guard. Each bound handler holds its own share of the guard,
// so one still running while the model is destroyed has a live object to ask and not a dangling
// pointer.
template <typename Post>
void PostToModel(const Guard& guard, Post post)
{
    guard->PostToModel(post);
}

void ShowProgress(const Guard& guard, const std::string& title, int nProgress)
{
    const QString qTitle = QString::fromStdString(title);
    PostToModel(guard, [&](ClientModel* model) {
        // invokeMethod finds its target by this string at run time, so renaming the signal or
        // changing its argument types still compiles but stops the relay. Invoking a signal emits
        // it.
        QMetaObject::invokeMethod(model, "showProgress", Qt::QueuedConnection, Q_ARG(QString, qTitle),
                                  Q_ARG(int, nProgress));
    });
}

void NotifyNumConnectionsChanged(const Guard& guard, int newNumConnections)
{
    PostToModel(guard, [&](ClientModel* model) {
        QMetaObject::invokeMethod(model, "updateNumConnections", Qt::QueuedConnection,
                                  Q_ARG(int, newNumConnections));
    });
}

void NotifyAlertChanged(const Guard& guard, const uint256& hash, ChangeType status)
{
    // The hash travels as hex text because a queued call copies its arguments by registered type,
    // which QString is; updateAlert turns the text back into a hash.
    const QString qHash = QString::fromStdString(hash.ToHexString());
    qDebug() << "NotifyAlertChanged : " + qHash + " status=" + QString::number(status);
    PostToModel(guard, [&](ClientModel* model) {
        QMetaObject::invokeMethod(model, "updateAlert", Qt::QueuedConnection, Q_ARG(QString, qHash),
                                  Q_ARG(int, status));
    });
}

void BannedListChanged(const Guard& guard)
{
    qDebug() << QString("%1: Requesting update for peer banlist").arg("BannedListChanged");
    PostToModel(guard, [&](ClientModel* model) {
        QMetaObject::invokeMethod(model, "updateBanlist", Qt::QueuedConnection);
    });
}

} // namespace

ClientModel::ClientModel(OptionsModel* optionsModelIn, QObject* parent)
    : QObject(parent), optionsModel(optionsModelIn), peerTableModel(nullptr), banTableModel(nullptr),
      lastNumBlocks(0), blockPollTimer(nullptr), masternodePollTimer(nullptr),
      handlerGuard(std::make_shared<ClientModelHandlerGuard>())
{
    peerTableModel = new PeerTableModel(this);
    banTableModel = new BanTableModel(this);

    blockPollTimer = new QTimer(this);
    blockPollTimer->setInterval(250);
    blockPollTimer->start();
    connect(blockPollTimer, &QTimer::timeout, this, &ClientModel::updateTimer);

    masternodePollTimer = new QTimer(this);
    connect(masternodePollTimer, &QTimer::timeout, this, &ClientModel::updateMnTimer);
    masternodePollTimer->start(1000);

    // Comes last, when the table models exist, since a ban notification ends in updateBanlist,
    // which uses banTableModel without a check.
    subscribeToCoreSignals();
}

ClientModel::~ClientModel()
{
    handlerGuard->Detach();
    unsubscribeFromCoreSignals();
}

int ClientModel::getNumConnections() const
{
    LOCK(cs_vNodes);
    return (int)vNodes.size();
}

int ClientModel::getNumBlocks() const
{
    // updateTimer calls this with cs_main already held, so the lock must be one that the same
    // thread can take again.
    LOCK(cs_main);
    return nBestHeight;
}

quint64 ClientModel::getTotalBytesRecv() const
{
    return CNode::GetTotalBytesRecv();
}

quint64 ClientModel::getTotalBytesSent() const
{
    return CNode::GetTotalBytesSent();
}

QDateTime ClientModel::getLastBlockDate() const
{
    LOCK(cs_main);
    if (pindexBest)
        return QDateTime::fromTime_t(pindexBest->nTime);
    return QDateTime::fromTime_t(Params().GenesisBlock().nTime);
}

QString ClientModel::getMasternodeCountString() const
{
    return QString::number(mnodemanMain.CountEnabled(-1)) + " / " + QString::number(mnodemanMain.size());
}

QString ClientModel::getStatusBarWarnings() const
{
    return QString::fromStdString(GetWarnings("statusbar"));
}

bool ClientModel::isTestNet() const
{
    return Params().GetNetwork() == CChainParams::TESTNET;
}

bool ClientModel::inInitialBlockDownload() const
{
    return IsInitialBlockDownload();
}

bool ClientModel::isImporting() const
{
    return fImporting;
}

QString ClientModel::formatFullVersion() const
{
    return QString::fromStdString(FormatFullVersion());
}

QString ClientModel::formatBuildDate() const
{
    return QString::fromStdString(CLIENT_DATE);
}

QString ClientModel::clientName() const
{
    return QString::fromStdString(CLIENT_NAME);
}

QString ClientModel::formatClientStartupTime() const
{
    return QDateTime::fromTime_t(nClientStartupTime).toString(Qt::TextDate);
}

void ClientModel::updateTimer()
{
    // lockMain is held to the end of the function, so slots connected directly to the two signals
    // run under cs_main and hold up its other users.
    TRY_LOCK(cs_main, lockMain);
    if (!lockMain)
        return;
    const int newNumBlocks = getNumBlocks();
    // Compares for any difference, so a height that falls is announced too, and blocks that arrive
    // between two ticks are announced once: 100 to 103 gives a single signal with 103.
    if (newNumBlocks != lastNumBlocks) {
        lastNumBlocks = newNumBlocks;
        Q_EMIT numBlocksChanged(newNumBlocks);
    }
    Q_EMIT bytesChanged(getTotalBytesRecv(), getTotalBytesSent());
}

void ClientModel::updateMnTimer()
{
    TRY_LOCK(cs_main, lockMain);
    if (!lockMain)
        return;
    const QString newMasternodeCountString = getMasternodeCountString();
    if (newMasternodeCountString != lastMasternodeCountString) {
        lastMasternodeCountString = newMasternodeCountString;
        Q_EMIT strMasternodesChanged(lastMasternodeCountString);
    }
}

void ClientModel::updateNumConnections(int numConnections)
{
    Q_EMIT numConnectionsChanged(numConnections);
}

void ClientModel::updateAlert(const QString& hash, int status)
{
    if (status == CT_NEW) {
        uint256 hash_256;
        hash_256.SetFromHex(hash.toStdString());
        const CAlert alert = CAlert::getAlertByHash(hash_256);
        // The call was queued, so the alert may be gone by the time this runs; then no message is
        // shown, but the warnings are still sent on below.
        if (!alert.IsNull())
            Q_EMIT message(tr("Network Alert"), QString::fromStdString(alert.strStatusBar), false, 2);
    }
    Q_EMIT alertsChanged(getStatusBarWarnings());
}

void ClientModel::updateBanlist()
{
    banTableModel->refresh();
}

void ClientModel::subscribeToCoreSignals()
{
    using namespace boost::placeholders;
    const Guard guard = handlerGuard;
    // Attached before the first connection, because a core thread may raise a signal as soon as
    // its handler is connected.
    guard->Attach(this);
    guard->connections = {
        uiInterface.ShowProgress.connect(boost::bind(ShowProgress, guard, _1, _2)),
        uiInterface.NotifyNumConnectionsChanged.connect(boost::bind(NotifyNumConnectionsChanged, guard, _1)),
        uiInterface.NotifyAlertChanged.connect(boost::bind(NotifyAlertChanged, guard, _1, _2)),
        uiInterface.BannedListChanged.connect(boost::bind(BannedListChanged, guard)),
    };
}

void ClientModel::unsubscribeFromCoreSignals()
{
    handlerGuard->Disconnect();
}
