#ifndef TAVRIN_TEST_LIB_GUI_RECORDINGDESKTOP_H
#define TAVRIN_TEST_LIB_GUI_RECORDINGDESKTOP_H

#include "gui/desktopplatform.h"

#include <QString>
#include <QStringList>
#include <QVector>

// A desktop for the window's tests: it records the notifications and scripts
// it is handed and offers the services a test switches on. Installed while it
// lives (SetDesktopPlatform), the freedesktop one again afterwards.
class RecordingDesktop : public DesktopPlatform
{
public:
    struct Notice {
        int cls;
        QString title;
        QString body;
        int millisTimeout;
    };

    explicit RecordingDesktop(bool fServiceIn = true, bool fTrayIn = false);
    ~RecordingDesktop() override;

    bool hasNotificationService() override { return fService; }
    void showServiceNotification(int cls, const QString& title, const QString& body, int millisTimeout) override;
    bool hasSystemTray() override { return fTray; }
    bool findScriptNotifier(QString& strIdentifier, QString& strLocation) override;
    void runScript(const QString& script) override { scripts.append(script); }

    bool fService;
    bool fTray;
    // When not empty, the notifier program findScriptNotifier reports.
    QString notifierIdentifier;
    QString notifierLocation;
    QVector<Notice> notices;
    QStringList scripts;
};

#endif // TAVRIN_TEST_LIB_GUI_RECORDINGDESKTOP_H
