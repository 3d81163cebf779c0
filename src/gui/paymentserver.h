#ifndef TAVRIN_GUI_PAYMENTSERVER_H
#define TAVRIN_GUI_PAYMENTSERVER_H

#include <QObject>
#include <QString>

class OptionsModel;
class QApplication;
class QEvent;
class QLocalServer;
class QLocalSocket;

// Makes the first running instance the only one that handles payment URIs:
// a second process started with URIs hands them over a local socket of the
// user's (ipcSendCommandLine) and exits. Every URI that arrives before the
// window is ready is held and then delivered in arrival order (uiReady).
// GUI thread only.
class PaymentServer : public QObject
{
    Q_OBJECT

public:
    // Hands the command line's "tavrin:" arguments to a running instance:
    // true when there was at least one and every hand-off went through.
    static bool ipcSendCommandLine();
    // The socket's name for the data directory given on the command line.
    static QString localServerName();
    // A connection that has not sent its whole message by then is dropped.
    static const int CONNECTION_DEADLINE_MS = 5000;

    explicit PaymentServer(QApplication* parent);

    // Takes file-open events (a URI the desktop opened with this program).
    bool eventFilter(QObject* object, QEvent* event) override;
    void setOptionsModel(OptionsModel* model);
    // Whether the server listens (false when another instance holds the name).
    bool isListening() const;

Q_SIGNALS:
    void receivedURI(const QString& uri);

public Q_SLOTS:
    void uiReady();
    void handleURIConnection();

private:
    // Reads the message once it is whole; true when the connection is done.
    bool readURI(QLocalSocket* connection);
    void handOver(const QString& uri);

    bool saveURIs;
    QLocalServer* uriServer;
    OptionsModel* optionsModel;
};

#endif // TAVRIN_GUI_PAYMENTSERVER_H
