#ifndef TAVRIN_GUI_DESKTOPPLATFORM_H
#define TAVRIN_GUI_DESKTOPPLATFORM_H

#include <QDBusConnection>
#include <QString>

// What the notification and dock classes need of the desktop, behind one
// interface: the freedesktop implementation in the program, a recording one in
// the tests. GUI thread only.
class DesktopPlatform
{
public:
    virtual ~DesktopPlatform();

    // Whether a notification service (org.freedesktop.Notifications on the
    // session bus) is there to take notifications.
    virtual bool hasNotificationService() = 0;
    // Hands one notification to that service; cls is Notificator::Class
    // (Critical is urgent), body is plain text, which the implementation
    // escapes where the service reads markup.
    virtual void showServiceNotification(int cls, const QString& title, const QString& body, int millisTimeout) = 0;
    // Whether a system tray can hold the application's icon (the dock's place).
    virtual bool hasSystemTray() = 0;
    // The third-party notifier program driven by scripts: its identifier and
    // location, or false when it is not installed (always on Linux).
    virtual bool findScriptNotifier(QString& strIdentifier, QString& strLocation) = 0;
    // Runs a script for that program. Nothing here can run one: logged only.
    virtual void runScript(const QString& script) = 0;
};

// The platform in use: the freedesktop one unless a test installed another.
DesktopPlatform* GetDesktopPlatform();
// Installs platform (not owned; null goes back to the freedesktop one).
void SetDesktopPlatform(DesktopPlatform* platform);

// The desktop's own services: the notification service over QtDBus, the
// system tray of Qt.
class FreedesktopPlatform : public DesktopPlatform
{
public:
    // On the process's session bus, which Qt connects once, at its first use.
    FreedesktopPlatform() = default;
    // On the bus connection of that name (QDBusConnection::connectToBus),
    // so a test can use a bus of its own in a process that met another.
    explicit FreedesktopPlatform(const QString& strBusConnectionIn) : strBusConnection(strBusConnectionIn) {}

    bool hasNotificationService() override;
    void showServiceNotification(int cls, const QString& title, const QString& body, int millisTimeout) override;
    bool hasSystemTray() override;
    bool findScriptNotifier(QString& strIdentifier, QString& strLocation) override;
    void runScript(const QString& script) override;

private:
    QDBusConnection Bus() const;

    QString strBusConnection; // empty: the session bus
};

#endif // TAVRIN_GUI_DESKTOPPLATFORM_H
