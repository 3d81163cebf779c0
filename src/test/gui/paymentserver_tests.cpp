// The single-instance server in the process: URIs held until the window is
// ready and then delivered in arrival order, file-open events, and the socket
// (the other process's side is in the functional tests), and where the
// socket may lie.

#include "gui/paymentserver.h"

#include "test/lib/gui/guinode.h"

#include <QApplication>
#include <QDataStream>
#include <QFile>
#include <QTemporaryDir>
#include <QFileOpenEvent>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace {

void SendOverSocket(const QString& uri)
{
    QLocalSocket socket;
    socket.connectToServer(PaymentServer::localServerName(), QIODevice::WriteOnly);
    ASSERT_TRUE(WaitWithEvents([&]() { return socket.state() == QLocalSocket::ConnectedState; }, 30000));
    QByteArray block;
    QDataStream out(&block, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_0);
    out << uri;
    socket.write(block);
    ASSERT_TRUE(WaitWithEvents([&]() { return socket.bytesToWrite() == 0; }, 30000));
    socket.disconnectFromServer();
}

} // namespace

TEST(PaymentServer, HoldsUntilReadyThenDeliversInArrivalOrder)
{
    // No argument of this process is a payment URI.
    EXPECT_FALSE(PaymentServer::ipcSendCommandLine());

    std::unique_ptr<PaymentServer> server(new PaymentServer(qApp));
    ASSERT_TRUE(server->isListening());
    QSignalSpy received(server.get(), &PaymentServer::receivedURI);

    QFileOpenEvent opened(QUrl("tavrin:first"));
    EXPECT_TRUE(QApplication::sendEvent(qApp, &opened));
    SendOverSocket("tavrin:second");
    ASSERT_TRUE(WaitWithEvents([&]() {
        server->uiReady();
        return received.count() >= 2;
    }, 30000));
    EXPECT_EQ(received.at(0).at(0).toString(), QString("tavrin:first"));
    EXPECT_EQ(received.at(1).at(0).toString(), QString("tavrin:second"));

    // Once ready, each arrives at once.
    QFileOpenEvent third(QUrl("TAVRIN:third"));
    QApplication::sendEvent(qApp, &third);
    ASSERT_EQ(received.count(), 3);
    EXPECT_EQ(received.at(2).at(0).toString(), QString("tavrin:third"));

    // An event without a URL is left to the other handlers.
    QFileOpenEvent empty{QUrl()};
    EXPECT_FALSE(server->eventFilter(qApp, &empty));
    EXPECT_EQ(received.count(), 3);

    // A second server for the same data directory leaves the live one alone.
    std::unique_ptr<PaymentServer> second(new PaymentServer(qApp));
    EXPECT_FALSE(second->isListening());
    second.reset();
    SendOverSocket("tavrin:fourth");
    ASSERT_TRUE(WaitWithEvents([&]() { return received.count() == 4; }, 30000));
    EXPECT_EQ(received.at(3).at(0).toString(), QString("tavrin:fourth"));
}

// Another start without URIs asks for the window: the request is no URI, and
// one made while the window is not ready comes once it is.
TEST(PaymentServer, AnotherStartAsksForTheWindow)
{
    EXPECT_FALSE(PaymentServer::ipcRequestShow()) << "nobody listens";
    std::unique_ptr<PaymentServer> server(new PaymentServer(qApp));
    ASSERT_TRUE(server->isListening());
    QSignalSpy shows(server.get(), &PaymentServer::showRequested);
    QSignalSpy received(server.get(), &PaymentServer::receivedURI);
    ASSERT_TRUE(PaymentServer::ipcRequestShow());
    SendOverSocket("tavrin:after-the-request");
    ASSERT_TRUE(WaitWithEvents([&]() {
        server->uiReady();
        return received.count() >= 1 && shows.count() >= 1;
    }, 30000));
    EXPECT_EQ(shows.count(), 1);
    ASSERT_EQ(received.count(), 1);
    EXPECT_EQ(received.at(0).at(0).toString(), QString("tavrin:after-the-request"));

    // Once ready, at once.
    ASSERT_TRUE(PaymentServer::ipcRequestShow());
    ASSERT_TRUE(WaitWithEvents([&]() { return shows.count() == 2; }, 30000));
    EXPECT_EQ(received.count(), 1);
}

namespace {

// Sets an environment variable for a scope, and restores it.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const QByteArray& value) : strName(name), saved(qgetenv(name))
    {
        fWasSet = qEnvironmentVariableIsSet(name);
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (fWasSet)
            qputenv(strName, saved);
        else
            qunsetenv(strName);
    }

private:
    const char* strName;
    QByteArray saved;
    bool fWasSet;
};

QString MakeDir(const QString& path, mode_t mode)
{
    EXPECT_EQ(mkdir(QFile::encodeName(path).constData(), 0700), 0) << path.toStdString();
    EXPECT_EQ(chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
    return path;
}

// A listening socket at path, owned by this process until destroyed.
struct ListeningSocket {
    int fd;
    explicit ListeningSocket(const QString& path)
    {
        fd = socket(AF_UNIX, SOCK_STREAM, 0);
        struct sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(path);
        strncpy(addr.sun_path, native.constData(), sizeof(addr.sun_path) - 1);
        EXPECT_EQ(bind(fd, (struct sockaddr*)&addr, sizeof(addr)), 0) << path.toStdString();
        EXPECT_EQ(listen(fd, 4), 0);
    }
    ~ListeningSocket() { close(fd); }
    // Whether a connection is waiting to be taken.
    bool Pending() const
    {
        struct pollfd p = {fd, POLLIN, 0};
        return poll(&p, 1, 0) == 1;
    }
};

// Another user of the machine, where this test may act for one (as root).
const uid_t OTHER_UID = 65534;
bool CanActAsOtherUser() { return geteuid() == 0; }

} // namespace

TEST(PaymentServer, PrivateDirectoriesAndOwnSockets)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString base = root.path();
    const QString own = MakeDir(base + "/own", 0700);
    const QString open = MakeDir(base + "/open", 0777);
    const QString shared = MakeDir(base + "/group", 0770);
    const QString readable = MakeDir(base + "/readable", 0755);
    ASSERT_EQ(symlink(QFile::encodeName(own).constData(), QFile::encodeName(base + "/link").constData()), 0);
    QFile file(base + "/file");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    const struct {
        QString path;
        bool fPrivate;
    } dirs[] = {
        {own, true},   {open, false}, {shared, false}, {readable, false}, {base + "/link", false},
        {base + "/file", false}, {base + "/missing", false}, {"", false},
        {"relative", false},
    };
    for (const auto& d : dirs)
        EXPECT_EQ(PaymentServer::IsPrivateDirectory(d.path), d.fPrivate) << d.path.toStdString();

    ListeningSocket mine(own + "/mine");
    EXPECT_TRUE(PaymentServer::IsOwnSocket(own + "/mine"));
    EXPECT_FALSE(PaymentServer::IsOwnSocket(base + "/file"));
    EXPECT_FALSE(PaymentServer::IsOwnSocket(own + "/missing"));
    ASSERT_EQ(symlink(QFile::encodeName(own + "/mine").constData(), QFile::encodeName(own + "/alias").constData()), 0);
    EXPECT_FALSE(PaymentServer::IsOwnSocket(own + "/alias"));
    if (CanActAsOtherUser()) {
        const QString foreign = MakeDir(base + "/foreign", 0700);
        ASSERT_EQ(chown(QFile::encodeName(foreign).constData(), OTHER_UID, OTHER_UID), 0);
        EXPECT_FALSE(PaymentServer::IsPrivateDirectory(foreign));
        ASSERT_EQ(chown(QFile::encodeName(own + "/mine").constData(), OTHER_UID, OTHER_UID), 0);
        EXPECT_FALSE(PaymentServer::IsOwnSocket(own + "/mine"));
    }
}

// The socket lies in the user's runtime directory when that is private, else
// in a folder of the user's own in the temporary folder; with neither there
// is no hand-off, and nothing is sent to or removed from a place another
// user could have prepared.
TEST(PaymentServer, SocketOnlyWhereOnlyTheUserCanMakeIt)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString runtime = MakeDir(root.path() + "/runtime", 0700);
    const QString tmp = MakeDir(root.path() + "/tmp", 0777);
    ScopedEnv tmpdir("TMPDIR", QFile::encodeName(tmp));
    const QString ownTmp = tmp + QString("/tavrin-%1").arg((qulonglong)geteuid());
    {
        ScopedEnv xdg("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        EXPECT_EQ(PaymentServer::socketDirectory(), runtime);
        EXPECT_TRUE(PaymentServer::localServerName().startsWith(runtime + "/tavrinQt"));
    }
    {
        // Writable by others: the runtime directory is passed over.
        ScopedEnv xdg("XDG_RUNTIME_DIR", QFile::encodeName(tmp));
        EXPECT_EQ(PaymentServer::socketDirectory(), ownTmp);
        struct stat st;
        ASSERT_EQ(lstat(QFile::encodeName(ownTmp).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);

        // A server there serves the hand-off.
        std::unique_ptr<PaymentServer> server(new PaymentServer(qApp));
        ASSERT_TRUE(server->isListening());
        EXPECT_TRUE(PaymentServer::localServerName().startsWith(ownTmp + "/"));
        server.reset();

        // Made by someone else (here: open to all) it is not used.
        ASSERT_EQ(chmod(QFile::encodeName(ownTmp).constData(), 0777), 0);
        EXPECT_EQ(PaymentServer::socketDirectory(), QString());
        EXPECT_EQ(PaymentServer::localServerName(), QString());
        std::unique_ptr<PaymentServer> none(new PaymentServer(qApp));
        EXPECT_FALSE(none->isListening());
    }

    // A socket of another user where ours would be: no connection to it, not
    // removed, and no server of ours in its place.
    if (CanActAsOtherUser()) {
        ScopedEnv xdg("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        const QString name = PaymentServer::localServerName();
        ListeningSocket foreign(name);
        ASSERT_EQ(chown(QFile::encodeName(name).constData(), OTHER_UID, OTHER_UID), 0);
        std::unique_ptr<PaymentServer> server(new PaymentServer(qApp));
        EXPECT_FALSE(server->isListening());
        EXPECT_FALSE(foreign.Pending());
        struct stat st;
        ASSERT_EQ(lstat(QFile::encodeName(name).constData(), &st), 0);
        EXPECT_EQ(st.st_uid, OTHER_UID);
    }
}
