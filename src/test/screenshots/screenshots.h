#ifndef TAVRIN_TEST_SCREENSHOTS_SCREENSHOTS_H
#define TAVRIN_TEST_SCREENSHOTS_SCREENSHOTS_H

#include <QString>

#include <functional>
#include <vector>

class QLabel;
class QPixmap;
class QWidget;
class WalletModel;

// One picture of tavrin-qt-screenshots: make builds the page or dialog as a
// window of its own (shown, laid out, with the state to picture), and the
// program grabs it into <dir>/<name>.png and deletes it.
struct Screenshot {
    QString name;
    std::function<QWidget*()> make;
};

// A modal window that open() opens, grabbed while it is up and then closed;
// the picture as a shown label.
QLabel* GrabModal(const std::function<void()>& open);

// The pictures of the GUI shell (amount field, options dialog, help box).
// Each later part of the window adds its own list beside this one.
void AddShellScreenshots(std::vector<Screenshot>& shots);
// The debug window's tabs and the about dialog.
void AddDebugScreenshots(std::vector<Screenshot>& shots);
// The main window (full, lite, dark; behind and synchronised), the splash
// screen, the fee question and the progress dialog.
void AddWindowScreenshots(std::vector<Screenshot>& shots);

// The trading page's tabs, filled from a mock exchange this program starts.
void AddTradingScreenshots(std::vector<Screenshot>& shots);
// The masternode page's tabs and entry dialog, the mixing presets and the
// block browser.
void AddMasternodeScreenshots(std::vector<Screenshot>& shots);
// The wallet models' dialogs over a GUI node this program starts once (the
// node's start-up runs once per process: these come last).
void AddWalletModelScreenshots(std::vector<Screenshot>& shots);
// The messaging pages' rich-text editor and compose dialog.
void AddComposeScreenshots(std::vector<Screenshot>& shots);
// The message page in its list and conversation states, grabbed while that
// GUI node lives.
void GrabMessagePages(QPixmap& list, QPixmap& conversation);
// The coin control dialog over the model's wallet in tree and list mode,
// with a locked and two chosen coins (all put back afterwards).
void GrabCoinControl(WalletModel& model, QPixmap& tree, QPixmap& list);
// Points the trading page's settings at that mock (started on first use).
void PointAtMockExchange();

#endif // TAVRIN_TEST_SCREENSHOTS_SCREENSHOTS_H
