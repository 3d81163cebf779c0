#ifndef TAVRIN_GUI_BREVALT_H
#define TAVRIN_GUI_BREVALT_H

#include <QString>

#include <cstdint>
#include <exception>
#include <string>

class BrevaltGUI;
class PaymentServer;

// What a program built on the window's start-up (the test-only node) adds at
// fixed points of it. Every hook runs on the GUI thread.
class GuiStartHooks
{
public:
    virtual ~GuiStartHooks();
    // After the configuration file was read, before the settings names are set.
    virtual void configRead() {}
    // After the application and the single-instance server exist.
    virtual void paymentServerMade(PaymentServer*) {}
    // Each translator that loaded and was installed ("qt_de", "de_DE").
    virtual void translatorInstalled(const QString&) {}
    // Whether the splash screen was shown.
    virtual void splashState(bool) {}
    // The window was shown (minimised or normally).
    virtual void windowShown(BrevaltGUI*, bool) {}
    // The splash screen, when shown, has gone (after the window came up).
    virtual void splashFinished() {}
    // The event loop has returned; the node is still running.
    virtual void eventLoopEnded() {}
};

// The desktop program: tavrin-qt's whole run, from the command line to the
// node's shutdown; the process's exit code. hooks may be null.
int GuiMain(int argc, char* argv[], GuiStartHooks* hooks = nullptr);

// The core's user-interface signals, as start-up connects them.
void DebugMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& msg);
void GuiMessageBoxHandler(const std::string& message, const std::string& caption, unsigned int style);
bool GuiAskFeeHandler(int64_t nFeeRequired, const std::string& strCaption);
void GuiStartupMessageHandler(const std::string& message);
std::string GuiTranslateHandler(const char* psz);
[[noreturn]] void RunawayExceptionHandler(const std::exception* e);

class QSplashScreen;
// Shows a start-up message on the splash screen as start-up does (bold red,
// bottom centre). GUI thread only.
void ShowSplashMessage(QSplashScreen* splash, const QString& message);

// The main window while it exists (null outside its lifetime); read by the
// handlers on any thread.
BrevaltGUI* ActiveMainWindow();
// For a test that drives the handlers with a window of its own.
void SetActiveMainWindow(BrevaltGUI* window);

#endif // TAVRIN_GUI_BREVALT_H
