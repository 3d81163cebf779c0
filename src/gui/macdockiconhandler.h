#ifndef TAVRIN_GUI_MACDOCKICONHANDLER_H
#define TAVRIN_GUI_MACDOCKICONHANDLER_H

#include <QObject>

class QIcon;
class QMainWindow;
class QMenu;
class QSystemTrayIcon;
class QWidget;

// The application's presence in the dock's place: a tray icon when the
// desktop has a system tray (its context menu is the dock menu, a click on it
// shows the main window), and the application's window icon. One
// process-wide instance, created on first use and never deleted. GUI thread
// only.
class MacDockIconHandler : public QObject
{
    Q_OBJECT

public:
    static MacDockIconHandler* instance();
    ~MacDockIconHandler() override;

    // For the caller to fill; shown as the tray icon's menu (hidden without
    // a tray).
    QMenu* dockMenu();
    // The window icon of the application (and of the tray icon); a null icon
    // gives the program's own.
    void setIcon(const QIcon& icon);
    void setMainWindow(QMainWindow* window);
    // The tray icon, or null without a system tray.
    QSystemTrayIcon* trayIcon() const { return m_trayIcon; }

public Q_SLOTS:
    // Shows and activates the main window when one is set, then emits
    // dockIconClicked.
    void handleDockIconClickEvent();

Q_SIGNALS:
    void dockIconClicked();

private:
    MacDockIconHandler();

    QWidget* m_dummyWidget;
    QMenu* m_dockMenu;
    QMainWindow* mainWindow;
    QSystemTrayIcon* m_trayIcon;
};

#endif // TAVRIN_GUI_MACDOCKICONHANDLER_H
