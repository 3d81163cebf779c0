#include "gui/macnotificationhandler.h"

#include "gui/desktopplatform.h"

MacNotificationHandler* MacNotificationHandler::instance()
{
    static MacNotificationHandler* s_instance = new MacNotificationHandler();
    return s_instance;
}

bool MacNotificationHandler::hasUserNotificationCenterSupport()
{
    return GetDesktopPlatform()->hasNotificationService();
}

void MacNotificationHandler::showNotification(const QString& title, const QString& text, int millisTimeout, int cls)
{
    if (!hasUserNotificationCenterSupport())
        return;
    GetDesktopPlatform()->showServiceNotification(cls, title, text, millisTimeout);
}

void MacNotificationHandler::sendAppleScript(const QString& script)
{
    GetDesktopPlatform()->runScript(script);
}
