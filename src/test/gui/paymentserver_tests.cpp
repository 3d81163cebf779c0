// The single-instance server in the process: URIs held until the window is
// ready and then delivered in arrival order, file-open events, and the socket
// (the other process's side is in the functional tests).

#include "gui/paymentserver.h"

#include "test/lib/gui/guinode.h"

#include <QApplication>
#include <QDataStream>
#include <QFileOpenEvent>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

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
