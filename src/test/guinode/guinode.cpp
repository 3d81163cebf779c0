// tavrin-qt-testnode: tavrin-qt for the functional tests, built with the tests
// and never installed. It is tavrin-qt's whole run (GuiMain) with these
// options of its own:
//   -testparams           the test-only parameter set (chosen after the
//                         configuration file is read, as tavrin-testnode does)
//   -mocktimefile=<path>  the file's integer content, read every 100 ms, is the
//                         mock time (0 or no file: the system clock)
//   -answerboxes          every modal box is answered with its default button
//                         (other modal windows are rejected)
// listed after tavrin-qt's own help for -? and --help,
// and a recording desktop: notifications go to standard error instead of the
// session bus. It prints one line to standard error for each of these, so a
// test can wait for it:
//   notification: <title> | <text>      box: <title> | <text>
//   uri: <uri>                          translator: <name>
//   splash: shown|none|finished         window: shown|minimized
//   event loop: ended
// (new lines inside a text are written as "\n").
// test/functional/gui_node.py starts it under the offscreen platform.

#include "test/lib/chain/testparams.h"

#include "chainparams.h"
#include "init.h"
#include "util.h"

#include "gui/brevalt.h"
#include "gui/brevaltgui.h"
#include "gui/desktopplatform.h"
#include "gui/paymentserver.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

void PrintLine(const QString& line)
{
    QString text = line;
    text.replace("\n", "\\n");
    fprintf(stderr, "%s\n", text.toUtf8().constData());
    fflush(stderr);
}

class RecordingDesktop : public DesktopPlatform
{
public:
    bool hasNotificationService() override { return true; }
    void showServiceNotification(int, const QString& title, const QString& body, int) override
    {
        PrintLine("notification: " + title + " | " + body);
    }
    bool hasSystemTray() override { return false; }
    bool findScriptNotifier(QString&, QString&) override { return false; }
    void runScript(const QString&) override {}
};

void ReadMockTime(const std::string& strPath)
{
    std::ifstream file(strPath);
    int64_t nTime = 0;
    if (file >> nTime)
        SetMockTime(nTime);
}

class TestNodeHooks : public GuiStartHooks
{
public:
    void paymentServerMade(PaymentServer* server) override
    {
        QObject::connect(server, &PaymentServer::receivedURI, [](const QString& uri) { PrintLine("uri: " + uri); });
        fAnswer = GetBoolArg("-answerboxes", false);
        // Every modal window is seen (and, with -answerboxes, answered) from
        // here on, also the boxes start-up shows before the window exists.
        QTimer* poll = new QTimer(qApp);
        QObject::connect(poll, &QTimer::timeout, [this]() { lookAtModal(); });
        poll->start(10);
    }
    void configRead() override
    {
        if (GetBoolArg("-testparams", false)) {
            SelectParamsForTesting(TestOnlyParams());
            ClearDatadirCache();
        }
        const std::string strMockTimeFile = GetArg("-mocktimefile", "");
        if (!strMockTimeFile.empty()) {
            ReadMockTime(strMockTimeFile);
            QTimer* timer = new QTimer(qApp);
            QObject::connect(timer, &QTimer::timeout, [strMockTimeFile]() { ReadMockTime(strMockTimeFile); });
            timer->start(100);
        }
    }
    void translatorInstalled(const QString& name) override { PrintLine("translator: " + name); }
    void splashState(bool fShown) override { PrintLine(fShown ? "splash: shown" : "splash: none"); }
    void windowShown(BrevaltGUI*, bool fMinimized) override
    {
        PrintLine(fMinimized ? "window: minimized" : "window: shown");
    }
    void splashFinished() override { PrintLine("splash: finished"); }
    void eventLoopEnded() override { PrintLine("event loop: ended"); }

private:
    void lookAtModal()
    {
        QWidget* w = QApplication::activeModalWidget();
        if (!w)
            return;
        // A box may still be on its way up and miss the first answer: it is
        // answered again every 100 ms while it stays, and printed once.
        const bool fNew = (w != seen);
        if (!fNew && answered.elapsed() < 100)
            return;
        seen = w;
        answered.start();
        if (QMessageBox* box = qobject_cast<QMessageBox*>(w)) {
            if (fNew)
                PrintLine("box: " + box->windowTitle() + " | " + box->text());
            if (fAnswer) {
                QAbstractButton* button = box->defaultButton();
                if (!button && !box->buttons().isEmpty())
                    button = box->buttons().first();
                if (button)
                    button->click();
            }
        } else {
            if (fNew)
                PrintLine("box: " + w->windowTitle() + " | ");
            if (fAnswer) {
                if (QDialog* dialog = qobject_cast<QDialog*>(w))
                    dialog->reject();
            }
        }
    }

    bool fAnswer = false;
    QPointer<QWidget> seen;
    QElapsedTimer answered;
};

// The options above, after tavrin-qt's own help, in its columns.
const char* const TEST_OPTIONS_HELP =
    "\nTest-only options:\n"
    "  -testparams            Use the test-only parameter set (chosen after the configuration file is read)\n"
    "  -mocktimefile=<path>   The file's integer content, read every 100 ms, is the mock time\n"
    "  -answerboxes           Answer every modal box with its default button\n";

} // namespace

int main(int argc, char* argv[])
{
    static RecordingDesktop desktop;
    SetDesktopPlatform(&desktop);
    TestNodeHooks hooks;
    const int nResult = GuiMain(argc, argv, &hooks);
    // GuiMain has parsed the command line and printed its help for every
    // help option.
    if (HelpRequested()) {
        fputs(TEST_OPTIONS_HELP, stdout);
        fflush(stdout);
    }
    return nResult;
}
