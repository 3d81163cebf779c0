/*
 * Adds pictures of the main window, the splash screen and a few boxes to a list of named
 * screenshots. Window builds the main window, with or without a client model, and ties a
 * WindowShotState to it as a child object. Changes to the style sheet and theme flags last as long
 * as the window: a picture sets them before calling Window, and deleting the window undoes them.
 * Pictures of boxes are returned as separate labels, so their window is deleted at once.
 */
#include "test/screenshots/screenshots.h"

#include "gui/brevalt.h"
#include "gui/brevaltgui.h"
#include "gui/clientmodel.h"
#include "gui/guiutil.h"
#include "gui/optionsmodel.h"

#include "test/lib/gui/recordingdesktop.h"

#include "chainparams.h"
#include "util.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QSplashScreen>
#include <QTimer>

namespace {

// What a window picture changed for the process, put back with the window.
class WindowShotState : public QObject
{
public:
    explicit WindowShotState(QObject* parent) : QObject(parent) {}
    // Runs when the window deletes its children. It sets the flags and the style sheet to fixed
    // defaults and does not restore earlier values.
    ~WindowShotState() override
    {
        qApp->setStyleSheet(QString());
        fUseBlackTheme = false;
        fLiteMode = false;
    }
    RecordingDesktop desktop;
};

// The caller owns the window, and through it everything created here. nTipAge is in seconds and
// counts only when fClientModel is true.
BrevaltGUI* Window(bool fClientModel = false, int nTipAge = 0)
{
    // Built before the window, so its notifications are recorded.
    WindowShotState* state = new WindowShotState(nullptr);
    BrevaltGUI* window = new BrevaltGUI;
    // The state had to exist before there was a window to be its parent, so it is attached
    // afterwards; from here on the window deletes it.
    state->setParent(window);
    if (fClientModel) {
        // Sets the clock nTipAge seconds after the genesis block's time. The cast applies to nTime
        // before the addition, so the sum is made in 64 bits.
        SetMockTime((int64_t)Params().GenesisBlock().nTime + nTipAge);
        OptionsModel* options = new OptionsModel(window);
        ClientModel* model = new ClientModel(options, window);
        window->setClientModel(model);
        window->setNumConnections(5);
    }
    window->show();
    return window;
}

} // namespace

void AddWindowScreenshots(std::vector<Screenshot>& shots)
{
    shots.push_back({"splash", [] {
                         QSplashScreen* splash = new QSplashScreen(QPixmap(":/images/splash"));
                         splash->show();
                         ShowSplashMessage(splash, "Loading block index...");
                         return splash;
                     }});
    shots.push_back({"main-window", [] { return Window(); }});
    // A 1,280 by 800 screen's worth, and as small as the window goes: every
    // tab in sight either way.
    shots.push_back({"main-window-1280x800", [] {
                         BrevaltGUI* window = Window(true, 100);
                         window->resize(1280, 800);
                         return window;
                     }});
    shots.push_back({"main-window-smallest", [] {
                         BrevaltGUI* window = Window(true, 100);
                         // Qt raises a request below the window's minimum size to that minimum, so
                         // 1 by 1 gives the smallest window allowed.
                         window->resize(1, 1);
                         return window;
                     }});
    // The window's "&Exchange" action opens the trading page on its Settings
    // tab, the header filled from the mock exchange.
    shots.push_back({"trading-settings", [] {
        // The settings have to be in place before the window and its trading page are built.
        PointAtMockExchange();
        BrevaltGUI* window = Window();
        window->findChild<QAction*>("TradingAction")->trigger();
        return window;
    }});
    shots.push_back({"main-window-lite", [] {
                         mapArgs["-litemode"] = "1";
                         return Window();
                     }});
    // 3 * 24 * 60 * 60 is 259200 seconds, so the clock stands three days after the genesis block.
    shots.push_back({"status-behind", [] { return Window(true, 3 * 24 * 60 * 60); }});
    shots.push_back({"status-synced", [] { return Window(true, 100); }});
    shots.push_back({"fee-question", [] {
                         BrevaltGUI* window = Window(true, 100);
                         QLabel* picture = GrabModal([window]() {
                             // Only receives the answer, which is not used; the picture of the
                             // question is all that is wanted.
                             bool fPay = false;
                             window->askFee(1500000, &fPay);
                         });
                         delete window;
                         return picture;
                     }});
    shots.push_back({"progress-dialog", [] {
                         BrevaltGUI* window = Window();
                         window->showProgress("Rescanning...", 0);
                         window->showProgress("Rescanning...", 40);
                         // Lets the dialog lay itself out and paint the value 40 before it is
                         // grabbed.
                         QApplication::processEvents();
                         QLabel* picture = new QLabel;
                         picture->setPixmap(window->progressDialog()->grab());
                         picture->resize(picture->pixmap(Qt::ReturnByValue).size());
                         picture->show();
                         // The pixmap is already in the label, so the window and its progress
                         // dialog can go.
                         delete window;
                         return picture;
                     }});
    // Last: the dark style sheet is the application's while it is shown.
    shots.push_back({"main-window-dark", [] {
                         // The flag and the style sheet are set before the window is built; its
                         // WindowShotState puts both back when it is deleted.
                         fUseBlackTheme = true;
                         GUIUtil::SetBlackThemeQSS(*qApp);
                         return Window(true, 100);
                     }});
}
