#include "gui/macdockiconhandler.h"

#include "gui/desktopplatform.h"

#include <QApplication>
#include <QIcon>
#include <QMainWindow>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

MacDockIconHandler::MacDockIconHandler() : QObject(), mainWindow(nullptr), m_trayIcon(nullptr)
{
    m_dummyWidget = new QWidget();
    m_dockMenu = new QMenu(m_dummyWidget);
    if (GetDesktopPlatform()->hasSystemTray()) {
        m_trayIcon = new QSystemTrayIcon(QIcon(":/icons/brevalt"), this);
        m_trayIcon->setContextMenu(m_dockMenu);
        m_trayIcon->setToolTip(QApplication::applicationName());
        connect(m_trayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger)
                handleDockIconClickEvent();
        });
        m_trayIcon->show();
    }
}

MacDockIconHandler::~MacDockIconHandler()
{
    delete m_dummyWidget;
    mainWindow = nullptr;
}

MacDockIconHandler* MacDockIconHandler::instance()
{
    static MacDockIconHandler* s_instance = new MacDockIconHandler();
    return s_instance;
}

QMenu* MacDockIconHandler::dockMenu()
{
    return m_dockMenu;
}

void MacDockIconHandler::setIcon(const QIcon& icon)
{
    const QIcon shown = icon.isNull() || icon.pixmap(icon.actualSize(QSize(128, 128))).isNull()
                            ? QIcon(":/icons/brevalt")
                            : icon;
    QApplication::setWindowIcon(shown);
    if (m_trayIcon)
        m_trayIcon->setIcon(shown);
}

void MacDockIconHandler::setMainWindow(QMainWindow* window)
{
    mainWindow = window;
}

void MacDockIconHandler::handleDockIconClickEvent()
{
    if (mainWindow) {
        mainWindow->activateWindow();
        mainWindow->show();
    }
    Q_EMIT dockIconClicked();
}
