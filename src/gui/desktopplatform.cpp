#include "gui/desktopplatform.h"

#include "util.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QVariantMap>

namespace {

const char* const NOTIFY_SERVICE = "org.freedesktop.Notifications";
const char* const NOTIFY_PATH = "/org/freedesktop/Notifications";

DesktopPlatform* pplatformInstalled = nullptr;

} // namespace

DesktopPlatform::~DesktopPlatform() = default;

DesktopPlatform* GetDesktopPlatform()
{
    static FreedesktopPlatform freedesktop;
    return pplatformInstalled ? pplatformInstalled : &freedesktop;
}

void SetDesktopPlatform(DesktopPlatform* platform)
{
    pplatformInstalled = platform;
}

QDBusConnection FreedesktopPlatform::Bus() const
{
    return strBusConnection.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(strBusConnection);
}

bool FreedesktopPlatform::hasNotificationService()
{
    QDBusConnection bus = Bus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    return bus.interface()->isServiceRegistered(NOTIFY_SERVICE).value();
}

void FreedesktopPlatform::showServiceNotification(int cls, const QString& title, const QString& body,
                                                  int millisTimeout)
{
    QVariantMap hints;
    // The protocol's urgency: 1 normal, 2 critical.
    hints.insert("urgency", QVariant::fromValue((uchar)(cls == 2 ? 2 : 1)));
    QDBusMessage call = QDBusMessage::createMethodCall(NOTIFY_SERVICE, NOTIFY_PATH, NOTIFY_SERVICE, "Notify");
    // Services may read the body as markup: a label from a payment URI or a
    // peer's message text must show as the text it is. The summary is plain
    // text by the protocol.
    call << QCoreApplication::applicationName() << quint32(0) << QString() << title << body.toHtmlEscaped()
         << QStringList() << hints << qint32(millisTimeout);
    Bus().call(call, QDBus::NoBlock);
}

bool FreedesktopPlatform::hasSystemTray()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool FreedesktopPlatform::findScriptNotifier(QString&, QString&)
{
    return false;
}

void FreedesktopPlatform::runScript(const QString& script)
{
    LogPrintf("Notifier script not run (no script host on this desktop): %d characters\n", (int)script.size());
}
