#include "gui/notificator.h"

#include "gui/desktopplatform.h"
#include "gui/macnotificationhandler.h"

#include <QApplication>
#include <QImageWriter>
#include <QMessageBox>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTemporaryFile>
#include <QWidget>

namespace {

// The identifier the notifier program's helper application publishes.
const char* const SCRIPT_NOTIFIER_HELPER_ID = "com.Growl.GrowlHelperApp";

} // namespace

Notificator::Notificator(const QString& programNameIn, QSystemTrayIcon* trayIconIn, QWidget* parentIn)
    : QObject(parentIn), parent(parentIn), programName(programNameIn), eMode(NoNotifier), trayIcon(trayIconIn)
{
    if (trayIcon && QSystemTrayIcon::supportsMessages())
        eMode = TrayBalloon;
    if (MacNotificationHandler::instance()->hasUserNotificationCenterSupport()) {
        eMode = NotificationCenter;
        return;
    }
    QString strIdentifier, strLocation;
    if (GetDesktopPlatform()->findScriptNotifier(strIdentifier, strLocation) &&
        strIdentifier.compare(SCRIPT_NOTIFIER_HELPER_ID, Qt::CaseInsensitive) == 0)
        eMode = strLocation.endsWith("/Growl.app/") ? ScriptNotifierApp : ScriptNotifierHelper;
}

QString Notificator::quoteForScript(QString str)
{
    str.replace("\\", "\\\\");
    str.replace("\"", "\\\"");
    return str;
}

QString Notificator::scriptText(const QString& appName, const QString& title, const QString& text,
                                const QString& iconClause, const QString& programName)
{
    const QString script = "tell application \"%5\"\n"
                           "  set the allNotificationsList to {\"Notification\"}\n"
                           "  set the enabledNotificationsList to {\"Notification\"}\n"
                           "  register as application \"%1\" all notifications allNotificationsList default "
                           "notifications enabledNotificationsList\n"
                           "  notify with name \"Notification\" title \"%2\" description \"%3\" application name "
                           "\"%1\"%4\n"
                           "end tell";
    // One pass over the template: a % in a filled-in text is no placeholder.
    return script.arg(appName.isEmpty() ? QString("Application") : appName, quoteForScript(title),
                      quoteForScript(text), iconClause, programName);
}

void Notificator::notifyScript(Class cls, const QString& title, const QString& text, const QIcon& icon)
{
    QPixmap picture;
    if (icon.isNull()) {
        QStyle::StandardPixmap sicon = QStyle::SP_MessageBoxQuestion;
        switch (cls) {
        case Information: sicon = QStyle::SP_MessageBoxInformation; break;
        case Warning: sicon = QStyle::SP_MessageBoxWarning; break;
        case Critical: sicon = QStyle::SP_MessageBoxCritical; break;
        }
        picture = QApplication::style()->standardPixmap(sicon);
    } else {
        const QSize size = icon.actualSize(QSize(48, 48));
        picture = icon.pixmap(size);
    }
    QString iconClause;
    QTemporaryFile file;
    if (!picture.isNull() && file.open()) {
        QImageWriter writer(&file, "PNG");
        if (writer.write(picture.toImage())) {
            file.flush();
            iconClause = " image from location \"file://" + file.fileName() + "\"";
        }
    }
    const QString script = scriptText(QCoreApplication::applicationName(), title, text, iconClause,
                                      eMode == ScriptNotifierApp ? "Growl" : "GrowlHelperApp");
    MacNotificationHandler::instance()->sendAppleScript(script);
}

void Notificator::notify(Class cls, const QString& title, const QString& text, const QIcon& icon, int millisTimeout)
{
    switch (eMode) {
    case NotificationCenter:
        MacNotificationHandler::instance()->showNotification(title, text, millisTimeout, cls);
        break;
    case ScriptNotifierHelper:
    case ScriptNotifierApp:
        notifyScript(cls, title, text, icon);
        break;
    case TrayBalloon: {
        QSystemTrayIcon::MessageIcon sicon = QSystemTrayIcon::NoIcon;
        switch (cls) {
        case Information: sicon = QSystemTrayIcon::Information; break;
        case Warning: sicon = QSystemTrayIcon::Warning; break;
        case Critical: sicon = QSystemTrayIcon::Critical; break;
        }
        trayIcon->showMessage(title, text, sicon, millisTimeout);
        break;
    }
    case NoNotifier:
        if (cls == Critical) {
            // Texts carry labels from payment URIs and peers' messages: shown
            // as they are, never read as markup.
            QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, parent);
            box.setTextFormat(Qt::PlainText);
            box.setDefaultButton(QMessageBox::Ok);
            box.exec();
        }
        break;
    }
}
