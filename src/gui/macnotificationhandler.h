#ifndef TAVRIN_GUI_MACNOTIFICATIONHANDLER_H
#define TAVRIN_GUI_MACNOTIFICATIONHANDLER_H

#include <QObject>
#include <QString>

// The bridge to the desktop's notification service and script host (through
// DesktopPlatform). One process-wide instance, never deleted. GUI thread only.
class MacNotificationHandler : public QObject
{
    Q_OBJECT

public:
    static MacNotificationHandler* instance();

    // Whether the notification service is there.
    bool hasUserNotificationCenterSupport();
    // Posts one notification; nothing without the service.
    void showNotification(const QString& title, const QString& text, int millisTimeout = 10000, int cls = 0);
    // Hands a script to the script host (a logged no-op on Linux).
    void sendAppleScript(const QString& script);
};

#endif // TAVRIN_GUI_MACNOTIFICATIONHANDLER_H
