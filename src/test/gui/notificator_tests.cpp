// Desktop notifications: the channel chosen for what the desktop offers, what
// each channel is handed, the notifier script's quoting, and the notification
// service over a private session bus.

#include "gui/macdockiconhandler.h"
#include "gui/notificator.h"

#include "test/lib/gui/guinode.h"
#include "test/lib/gui/modalresponder.h"
#include "test/lib/gui/recordingdesktop.h"
#include "test/lib/program_child.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QMainWindow>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTimer>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <memory>

// Each pair gives the raw string and what quoteForScript makes of it. The pair holding only a
// backslash and a quote depends on the order of steps: doubling first gives two backslashes and a
// quote, then escaping the quote gives three backslashes and a quote. In the other order the
// quote's own backslash would be doubled too, leaving the quote free to end the script string.
TEST(NotifierScript, QuotesTitleAndTextAndNamesTheApplication)
{
    struct Case {
        const char* in;
        const char* quoted;
    };
    // Backslashes are doubled first, so the backslash that escapes a quote
    // is not doubled again.
    const Case cases[] = {
        {"plain", "plain"},
        {"a\"b", "a\\\"b"},
        {"a\\b", "a\\\\b"},
        {"\\\"", "\\\\\\\""},
        {"100% \"%2\"", "100% \\\"%2\\\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Notificator::quoteForScript(c.in), QString(c.quoted)) << c.in;

    // The empty program name must come out as "Application". The text carries a literal %1, which
    // has to survive although the script is filled from several values; a chained QString::arg
    // would replace it with a later one. The image clause goes in as given, so it brings its own
    // leading space and unescaped quotes.
    const QString script = Notificator::scriptText("", "T\"1", "x\\y %1", " image from location \"file:///tmp/i\"",
                                                   "GrowlHelperApp");
    EXPECT_EQ(script, QString("tell application \"GrowlHelperApp\"\n"
                              "  set the allNotificationsList to {\"Notification\"}\n"
                              "  set the enabledNotificationsList to {\"Notification\"}\n"
                              "  register as application \"Application\" all notifications allNotificationsList "
                              "default notifications enabledNotificationsList\n"
                              "  notify with name \"Notification\" title \"T\\\"1\" description \"x\\\\y %1\" "
                              "application name \"Application\" image from location \"file:///tmp/i\"\n"
                              "end tell"));
}

TEST(NotificatorChannel, ServiceTakesEveryClassWithItsTimeout)
{
    RecordingDesktop desktop(true);
    QWidget parent;
    Notificator notificator("Tavrin-Qt", nullptr, &parent);
    // Checked first, because under another mode the notices list would stay empty and the indexing
    // below would have nothing to read.
    ASSERT_EQ(notificator.mode(), Notificator::NotificationCenter);
    notificator.notify(Notificator::Warning, "w", "text <b>", QIcon(), 10000);
    notificator.notify(Notificator::Critical, "c", "t2", QIcon(), 500);
    ASSERT_EQ(desktop.notices.size(), 2);
    EXPECT_EQ(desktop.notices[0].cls, (int)Notificator::Warning);
    EXPECT_EQ(desktop.notices[0].title, QString("w"));
    // The markup is still raw at this level. Escaping shows up only in what goes over the bus, as
    // the private bus test below checks.
    EXPECT_EQ(desktop.notices[0].body, QString("text <b>"));
    EXPECT_EQ(desktop.notices[0].millisTimeout, 10000);
    EXPECT_EQ(desktop.notices[1].cls, (int)Notificator::Critical);
    EXPECT_EQ(desktop.notices[1].millisTimeout, 500);
}

TEST(NotificatorChannel, WithoutAnyOnlyCriticalShowsAsAPlainTextBox)
{
    RecordingDesktop desktop(false);
    QWidget parent;
    Notificator notificator("Tavrin-Qt", nullptr, &parent);
    ASSERT_EQ(notificator.mode(), Notificator::NoNotifier);

    ModalResponder responder;
    notificator.notify(Notificator::Information, "i", "nothing");
    notificator.notify(Notificator::Warning, "w", "nothing");
    // With neither a service nor a notifier program, the two lesser classes are dropped without
    // opening a box.
    EXPECT_TRUE(responder.seen().isEmpty());

    // A label from a payment URI must not be read as markup.
    Qt::TextFormat format = Qt::AutoText;
    // Both variables start at values the final checks reject, AutoText and no buttons, so the test
    // fails if the timer never catches the box open.
    QMessageBox::StandardButtons buttons;
    QTimer peek;
    QObject::connect(&peek, &QTimer::timeout, [&]() {
        if (QMessageBox* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            format = box->textFormat();
            buttons = box->standardButtons();
        }
    });
    // The box is modal, so notify does not return until it is closed. The timer and the expected
    // answer must both be set up beforehand, since the box can only be inspected from inside its
    // own event loop.
    peek.start(5);
    responder.expectBox("<b>Alert</b> &", QMessageBox::Ok);
    notificator.notify(Notificator::Critical, "<b>Alert</b> &", "<i>label</i>");
    ASSERT_EQ(responder.seen().size(), 1);
    EXPECT_TRUE(responder.seen()[0].fExpected);
    EXPECT_EQ(responder.seen()[0].text, QString("<i>label</i>"));
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_TRUE(desktop.notices.isEmpty());
}

TEST(NotificatorChannel, NotifierProgramGetsItsScript)
{
    struct Case {
        const char* location;
        Notificator::Mode mode;
        const char* program;
    };
    // Both cases share one identifier, so the bundle name in the location decides: Growl.app gives
    // ScriptNotifierApp and addresses "Growl", GrowlHelperApp.app gives ScriptNotifierHelper and
    // addresses "GrowlHelperApp".
    const Case cases[] = {
        {"file:///Applications/Growl.app/", Notificator::ScriptNotifierApp, "tell application \"Growl\"\n"},
        {"file:///Library/GrowlHelperApp.app/", Notificator::ScriptNotifierHelper,
         "tell application \"GrowlHelperApp\"\n"},
    };
    for (const Case& c : cases) {
        // A new desktop for each case keeps the scripts count at one. Its notifier fields are
        // filled before the Notificator is built.
        RecordingDesktop desktop(false);
        desktop.notifierIdentifier = "COM.growl.growlhelperapp";
        desktop.notifierLocation = c.location;
        QWidget parent;
        Notificator notificator("Tavrin-Qt", nullptr, &parent);
        ASSERT_EQ(notificator.mode(), c.mode) << c.location;
        notificator.notify(Notificator::Warning, "Title", "Text");
        ASSERT_EQ(desktop.scripts.size(), 1);
        const QString& script = desktop.scripts[0];
        EXPECT_TRUE(script.startsWith(c.program)) << script.toStdString();
        // No icon was passed to notify, yet the script still names an image file. Only the start
        // of its location is compared, as the rest of the path is not fixed here.
        EXPECT_TRUE(script.contains("title \"Title\" description \"Text\" application name \"Tavrin-Qt\" image from "
                                    "location \"file://"))
            << script.toStdString();
    }
    // Another program's identifier is no notifier.
    RecordingDesktop other(false);
    other.notifierIdentifier = "org.example.other";
    // This location ends in Growl.app like the first case above, so only the identifier can be
    // what rules it out.
    other.notifierLocation = "file:///x/Growl.app/";
    QWidget parent;
    EXPECT_EQ(Notificator("Tavrin-Qt", nullptr, &parent).mode(), Notificator::NoNotifier);
}

TEST(DockIcon, ClickShowsTheRegisteredWindowAndSignals)
{
    MacDockIconHandler* dock = MacDockIconHandler::instance();
    QSignalSpy clicked(dock, &MacDockIconHandler::dockIconClicked);
    // The handler is shared through instance(), so the window is cleared before the first click. A
    // click with no window must still emit the signal.
    dock->setMainWindow(nullptr);
    dock->handleDockIconClickEvent();
    EXPECT_EQ(clicked.count(), 1);

    QMainWindow window;
    dock->setMainWindow(&window);
    ASSERT_TRUE(window.isHidden());
    dock->handleDockIconClickEvent();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(clicked.count(), 2);
    // The window is a local of this test, so the shared handler must let go of it before it is
    // destroyed.
    dock->setMainWindow(nullptr);

    dock->setIcon(QIcon());
    // Setting a null icon must still leave the application with a usable one.
    EXPECT_FALSE(QApplication::windowIcon().isNull());
    EXPECT_EQ(dock->trayIcon(), nullptr); // the offscreen platform has no tray
}

namespace {

// The notification service of the private bus.
class FakeNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // Keeps only the arguments the test looks at; Notify ignores the rest.
    struct Call {
        QString app, summary, body;
        QVariantMap hints;
        int timeout;
    };
    QVector<Call> calls;

public Q_SLOTS:
    // QtDBus matches an incoming call to a slot by its parameter types, so the unnamed parameters
    // must stay in place and in order. The id returned is the count after appending, so the first
    // call gets 1 and never 0.
    uint Notify(const QString& app, uint, const QString&, const QString& summary, const QString& body,
                const QStringList&, const QVariantMap& hints, int timeout)
    {
        calls.append({app, summary, body, hints, timeout});
        return (uint)calls.size();
    }
};

} // namespace

TEST(NotificationService, PrivateBusGetsTheBodyEscaped)
{
    // With --nofork the daemon stays the process that was started, so Stop at the end acts on the
    // daemon itself. It prints its address to descriptor 1, which ReadLine picks up.
    ProgramChild daemon("/usr/bin/dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address=1"});
    ASSERT_TRUE(daemon.Started());
    std::string address;
    ASSERT_TRUE(daemon.ReadLine(address, 30000)) << "dbus-daemon printed no address";
    {
        FakeNotifications fake;
        // The service and the notifier use separately named connections, so the call really
        // travels through the daemon.
        QDBusConnection service = QDBusConnection::connectToBus(QString::fromStdString(address), "fake-service");
        ASSERT_TRUE(service.isConnected());
        ASSERT_TRUE(service.registerObject("/org/freedesktop/Notifications", &fake, QDBusConnection::ExportAllSlots));
        // The name is claimed after the object is registered, so a caller that finds the service
        // also finds its object.
        ASSERT_TRUE(service.registerService("org.freedesktop.Notifications"));

        // Not the process's session bus: Qt keeps the first it connects,
        // whichever test used it first.
        ASSERT_TRUE(QDBusConnection::connectToBus(QString::fromStdString(address), "notifying").isConnected());
        FreedesktopPlatform platform("notifying");
        ASSERT_TRUE(platform.hasNotificationService());
        SetDesktopPlatform(&platform);
        QWidget parent;
        Notificator notificator("Tavrin-Qt", nullptr, &parent);
        EXPECT_EQ(notificator.mode(), Notificator::NotificationCenter);
        notificator.notify(Notificator::Critical, "<b>&", "<b>&", QIcon(), 10000);
        // The fake lives in this same thread, so its slot runs only while events are processed. A
        // timeout is not fatal here, which lets the platform reset below run in any case.
        EXPECT_TRUE(WaitWithEvents([&]() { return !fake.calls.isEmpty(); }, 30000));
        // The platform is a local object, so the global pointer is cleared before the next ASSERT,
        // which could leave the function early.
        SetDesktopPlatform(nullptr);
        ASSERT_EQ(fake.calls.size(), 1);
        EXPECT_EQ(fake.calls[0].summary, QString("<b>&"));
        // The same input went in as title and text: the summary arrives unchanged, while the body,
        // where the notification protocol allows markup, arrives as entities.
        EXPECT_EQ(fake.calls[0].body, QString("&lt;b&gt;&amp;"));
        EXPECT_EQ(fake.calls[0].timeout, 10000);
        // Urgency 2 is critical in the desktop notification specification. A missing hint would
        // read as 0 and fail the check.
        EXPECT_EQ(fake.calls[0].hints.value("urgency").toInt(), 2);
        service.unregisterService("org.freedesktop.Notifications");
        // Qt holds named connections until they are disconnected by name, so letting the local
        // variable go out of scope would not close them. Both are closed before the daemon is
        // stopped.
        QDBusConnection::disconnectFromBus("notifying");
        QDBusConnection::disconnectFromBus("fake-service");
    }
    EXPECT_EQ(daemon.Stop(), 0);
}

#include "notificator_tests.moc"
