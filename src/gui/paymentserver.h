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
// user's (ipcSendCommandLine) and exits; one without asks it to show its
// window instead (ipcRequestShow). Every URI that arrives before the
// window is ready is held and then delivered in arrival order (uiReady).
// GUI thread only.
class PaymentServer : public QObject
{
    Q_OBJECT

public:
    // Hands the command line's "tavrin:" arguments to a running instance:
    // true when there was at least one and every hand-off went through.
    static bool ipcSendCommandLine();
    // Asks a running instance of the same data directory to bring its window
    // to the front: true when one of ours took the request.
    static bool ipcRequestShow();
    // The socket message that asks for the window rather than handing a URI.
    static const char* const SHOW_WINDOW_REQUEST;
    // The socket's path for the data directory given on the command line, in
    // socketDirectory; empty when there is none.
    static QString localServerName();
    // Where the socket lies: XDG_RUNTIME_DIR when IsPrivateDirectory holds for
    // it, else the folder "tavrin-<uid>" of the temporary folder, made with
    // mode 0700 when missing and used only when IsPrivateDirectory holds for
    // it; else empty (no hand-off: another user holds or can change it).
    static QString socketDirectory();
    // An absolute path of a directory itself (not a link), the user's own, that
    // no one else may read, enter or change.
    static bool IsPrivateDirectory(const QString& path);
    // A socket itself (not a link), the user's own.
    static bool IsOwnSocket(const QString& path);
    // Whether the process at the other end of a connected socket is the user's.
    static bool ServedByUs(const QLocalSocket& socket);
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
    // Another start of the same data directory asked for the window; from
    // uiReady on (one held before it is emitted then).
    void showRequested();

public Q_SLOTS:
    void uiReady();
    void handleURIConnection();

private:
    // Reads the message once it is whole; true when the connection is done.
    bool readURI(QLocalSocket* connection);
    void handOver(const QString& uri);
    // Writes one socket message to the running instance; false when none of
    // ours listens.
    static bool sendToRunning(const QString& name, const QString& message);

    bool saveURIs;
    bool fShowHeld = false;
    QLocalServer* uriServer;
    OptionsModel* optionsModel;
};

#endif // TAVRIN_GUI_PAYMENTSERVER_H
