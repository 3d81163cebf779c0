#include "gui/paymentserver.h"

#include "chainparamsbase.h"
#include "gui/guiutil.h"
#include "util.h"

#include <QApplication>
#include <QByteArray>
#include <QDataStream>
#include <QDebug>
#include <QFileOpenEvent>
#include <QHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStringList>
#include <QTimer>
#include <QUrl>

namespace {

const QString URI_SCHEME("tavrin:");
const int CONNECT_TIMEOUT_MS = 1000;
// A string of the stream is a 32-bit length and that many UTF-16 bytes; one
// message of a sane sender stays far below this.
const quint32 MAX_MESSAGE_BYTES = 1 << 20;

// URIs of the command line, a file-open event or the socket that arrived
// while the window was not ready.
QStringList savedPaymentRequests;

} // namespace

QString PaymentServer::localServerName()
{
    QString name("tavrinQt");
    // The network's directory as the command line names it (start-up selects
    // the base parameters from it first), made nowhere: a request for help
    // writes nothing.
    const boost::filesystem::path root = GetDataDir(false);
    const QString dataDir = GUIUtil::boostPathToQString(root.empty() ? root : root / BaseParams().DataDir());
    name.append(QString::number(qHash(dataDir, 0)));
    return name;
}

bool PaymentServer::ipcSendCommandLine()
{
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i < args.size(); i++) {
        if (args[i].startsWith(URI_SCHEME, Qt::CaseInsensitive))
            savedPaymentRequests.append(args[i]);
    }
    if (savedPaymentRequests.isEmpty())
        return false;

    const QString name = localServerName();
    for (const QString& uri : savedPaymentRequests) {
        QLocalSocket socket;
        socket.connectToServer(name, QIODevice::WriteOnly);
        if (!socket.waitForConnected(CONNECT_TIMEOUT_MS))
            return false;
        QByteArray block;
        QDataStream out(&block, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_4_0);
        out << uri;
        socket.write(block);
        socket.flush();
        socket.waitForBytesWritten(CONNECT_TIMEOUT_MS);
        socket.disconnectFromServer();
    }
    return true;
}

PaymentServer::PaymentServer(QApplication* parent)
    : QObject(parent), saveURIs(true), uriServer(nullptr), optionsModel(nullptr)
{
    parent->installEventFilter(this);

    const QString name = localServerName();
    // A socket left by a crashed instance is removed; one a live instance
    // serves is left alone, or its later hand-offs would reach this process,
    // which is about to stop at the data directory's lock.
    bool fLive = false;
    {
        QLocalSocket probe;
        probe.connectToServer(name, QIODevice::WriteOnly);
        fLive = probe.waitForConnected(CONNECT_TIMEOUT_MS);
        if (fLive)
            probe.abort();
    }
    uriServer = new QLocalServer(this);
    uriServer->setSocketOptions(QLocalServer::UserAccessOption);
    bool fListening = false;
    if (!fLive) {
        QLocalServer::removeServer(name);
        fListening = uriServer->listen(name);
    }
    if (fListening)
        connect(uriServer, &QLocalServer::newConnection, this, &PaymentServer::handleURIConnection);
    else
        qDebug() << tr("Cannot start tavrin: click-to-pay handler");
}

bool PaymentServer::isListening() const
{
    return uriServer && uriServer->isListening();
}

bool PaymentServer::eventFilter(QObject* object, QEvent* event)
{
    if (event->type() == QEvent::FileOpen) {
        QFileOpenEvent* fileEvent = static_cast<QFileOpenEvent*>(event);
        if (!fileEvent->url().isEmpty()) {
            handOver(fileEvent->url().toString());
            return true;
        }
    }
    return QObject::eventFilter(object, event);
}

void PaymentServer::handOver(const QString& uri)
{
    if (saveURIs)
        savedPaymentRequests.append(uri);
    else
        Q_EMIT receivedURI(uri);
}

bool PaymentServer::readURI(QLocalSocket* connection)
{
    if (connection->bytesAvailable() < 4)
        return false;
    QByteArray head = connection->peek(4);
    QDataStream lengthStream(head);
    quint32 nBytes = 0;
    lengthStream >> nBytes;
    if (nBytes == 0xffffffffU || nBytes == 0)
        return true; // a null or empty string: nothing to hand over
    if (nBytes > MAX_MESSAGE_BYTES || nBytes % 2 != 0)
        return true; // no string a sender of ours writes
    if (connection->bytesAvailable() < 4 + (qint64)nBytes)
        return false;
    QDataStream in(connection);
    in.setVersion(QDataStream::Qt_4_0);
    QString message;
    in >> message;
    handOver(message);
    return true;
}

void PaymentServer::handleURIConnection()
{
    while (uriServer->hasPendingConnections()) {
        QLocalSocket* connection = uriServer->nextPendingConnection();
        // One deadline for the whole message; read as its bytes arrive, so
        // a sender that stalls never holds the GUI thread.
        QTimer* deadline = new QTimer(connection);
        deadline->setSingleShot(true);
        auto finish = [connection]() {
            connection->disconnect();
            connection->abort();
            connection->deleteLater();
        };
        connect(deadline, &QTimer::timeout, connection, finish);
        // Context this: while the server is destroyed, its sockets (children of
        // the listening server) close after these connections are gone.
        connect(connection, &QLocalSocket::disconnected, this, [this, connection, finish]() {
            readURI(connection);
            finish();
        });
        connect(connection, &QLocalSocket::readyRead, this, [this, connection, finish]() {
            if (readURI(connection))
                finish();
        });
        deadline->start(CONNECTION_DEADLINE_MS);
        if (connection->bytesAvailable() && readURI(connection))
            finish();
    }
}

void PaymentServer::uiReady()
{
    saveURIs = false;
    const QStringList held = savedPaymentRequests;
    savedPaymentRequests.clear();
    for (const QString& uri : held)
        Q_EMIT receivedURI(uri);
}

void PaymentServer::setOptionsModel(OptionsModel* model)
{
    optionsModel = model;
}
