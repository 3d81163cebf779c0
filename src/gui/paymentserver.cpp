#include "gui/paymentserver.h"

#include "chainparamsbase.h"
#include "gui/guiutil.h"
#include "util.h"

#include <QApplication>
#include <QByteArray>
#include <QDataStream>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileOpenEvent>
#include <QHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <cerrno>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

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

bool PaymentServer::IsPrivateDirectory(const QString& path)
{
    struct stat st;
    const QByteArray native = QFile::encodeName(path);
    return !native.isEmpty() && native[0] == '/' && lstat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == geteuid() && (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

bool PaymentServer::IsOwnSocket(const QString& path)
{
    struct stat st;
    return lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == geteuid();
}

QString PaymentServer::socketDirectory()
{
    // Another user must not be able to make the socket first: the user's
    // runtime directory, else one of ours in the temporary folder.
    const QString runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    if (IsPrivateDirectory(runtime))
        return runtime;
    const QString own = QDir::tempPath() + QString("/tavrin-%1").arg((qulonglong)geteuid());
    if (mkdir(QFile::encodeName(own).constData(), 0700) != 0 && errno != EEXIST)
        return QString();
    return IsPrivateDirectory(own) ? own : QString();
}

QString PaymentServer::localServerName()
{
    const QString dir = socketDirectory();
    if (dir.isEmpty())
        return QString();
    QString name("tavrinQt");
    // The network's directory as the command line names it (start-up selects
    // the base parameters from it first), made nowhere: a request for help
    // writes nothing.
    const boost::filesystem::path root = GetDataDir(false);
    const QString dataDir = GUIUtil::boostPathToQString(root.empty() ? root : root / BaseParams().DataDir());
    name.append(QString::number(qHash(dataDir, 0)));
    return dir + "/" + name;
}

bool PaymentServer::ServedByUs(const QLocalSocket& socket)
{
#if defined(SO_PEERCRED)
    struct ucred cred;
    socklen_t nLength = sizeof(cred);
    return getsockopt((int)socket.socketDescriptor(), SOL_SOCKET, SO_PEERCRED, &cred, &nLength) == 0 &&
           cred.uid == geteuid();
#else
    uid_t uid;
    gid_t gid;
    return getpeereid((int)socket.socketDescriptor(), &uid, &gid) == 0 && uid == geteuid();
#endif
}

// Connects to the running instance's socket when it is ours and served by a
// process of ours.
static bool ConnectToOwnServer(QLocalSocket& socket, const QString& name)
{
    if (name.isEmpty() || !PaymentServer::IsOwnSocket(name))
        return false;
    socket.connectToServer(name, QIODevice::WriteOnly);
    if (!socket.waitForConnected(CONNECT_TIMEOUT_MS))
        return false;
    if (!PaymentServer::ServedByUs(socket)) {
        socket.abort();
        return false;
    }
    return true;
}

const char* const PaymentServer::SHOW_WINDOW_REQUEST = "tavrin-qt:show-window";

bool PaymentServer::sendToRunning(const QString& name, const QString& message)
{
    QLocalSocket socket;
    if (!ConnectToOwnServer(socket, name))
        return false;
    QByteArray block;
    QDataStream out(&block, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_0);
    out << message;
    socket.write(block);
    socket.flush();
    socket.waitForBytesWritten(CONNECT_TIMEOUT_MS);
    socket.disconnectFromServer();
    return true;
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
        if (!sendToRunning(name, uri))
            return false;
    }
    return true;
}

bool PaymentServer::ipcRequestShow()
{
    return sendToRunning(localServerName(), SHOW_WINDOW_REQUEST);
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
        fLive = ConnectToOwnServer(probe, name);
        if (fLive)
            probe.abort();
    }
    uriServer = new QLocalServer(this);
    uriServer->setSocketOptions(QLocalServer::UserAccessOption);
    bool fListening = false;
    // Without a directory of ours there is no socket; and what is not a
    // socket of ours in it is not removed.
    if (!fLive && !name.isEmpty()) {
        struct stat st;
        if (IsOwnSocket(name))
            QLocalServer::removeServer(name);
        if (lstat(QFile::encodeName(name).constData(), &st) != 0)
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
    if (uri == SHOW_WINDOW_REQUEST) {
        // The window is shown anyway once start-up is done; brought to the
        // front then as well.
        if (saveURIs)
            fShowHeld = true;
        else
            Q_EMIT showRequested();
        return;
    }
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
    if (fShowHeld) {
        fShowHeld = false;
        Q_EMIT showRequested();
    }
}

void PaymentServer::setOptionsModel(OptionsModel* model)
{
    optionsModel = model;
}
