/*
 * Puts itself in place as the desktop platform for its own lifetime and keeps what it is handed in
 * lists a test reads back.
 */
#include "test/lib/gui/recordingdesktop.h"

RecordingDesktop::RecordingDesktop(bool fServiceIn, bool fTrayIn) : fService(fServiceIn), fTray(fTrayIn)
{
    SetDesktopPlatform(this);
}

RecordingDesktop::~RecordingDesktop()
{
    SetDesktopPlatform(nullptr);
}

void RecordingDesktop::showServiceNotification(int cls, const QString& title, const QString& body, int millisTimeout)
{
    notices.append({cls, title, body, millisTimeout});
}

bool RecordingDesktop::findScriptNotifier(QString& strIdentifier, QString& strLocation)
{
    // Without an identifier both output strings stay as the caller passed them.
    if (notifierIdentifier.isEmpty())
        return false;
    strIdentifier = notifierIdentifier;
    strLocation = notifierLocation;
    return true;
}
