#ifndef TAVRIN_GUI_NOTIFICATOR_H
#define TAVRIN_GUI_NOTIFICATOR_H

#include <QIcon>
#include <QObject>
#include <QString>

class QSystemTrayIcon;
class QWidget;

// Short desktop notifications through the best channel the desktop offers,
// chosen once at construction: the notification service, the notifier program
// driven by scripts, a balloon of the tray icon, or (with none) a modal box for
// critical notices only. GUI thread only.
class Notificator : public QObject
{
    Q_OBJECT

public:
    enum Class { Information, Warning, Critical };
    enum Mode { NoNotifier, TrayBalloon, ScriptNotifierHelper, ScriptNotifierApp, NotificationCenter };

    // trayIcon may be null; parent also parents the fallback box.
    Notificator(const QString& programName, QSystemTrayIcon* trayIcon, QWidget* parent);

    Mode mode() const { return eMode; }

    // The notifier program's script: application name (empty gives
    // "Application"), title and text (quoted here), the icon clause (empty or
    // " image from location \"file://...\"") and the program's name.
    static QString scriptText(const QString& appName, const QString& title, const QString& text,
                              const QString& iconClause, const QString& programName);
    // title or text as the body of a double-quoted script string.
    static QString quoteForScript(QString str);

public Q_SLOTS:
    void notify(Class cls, const QString& title, const QString& text, const QIcon& icon = QIcon(),
                int millisTimeout = 10000);

private:
    void notifyScript(Class cls, const QString& title, const QString& text, const QIcon& icon);

    QWidget* parent;
    QString programName;
    Mode eMode;
    QSystemTrayIcon* trayIcon;
};

#endif // TAVRIN_GUI_NOTIFICATOR_H
