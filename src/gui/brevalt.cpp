#include "gui/brevalt.h"

#include "chainparamsbase.h"
#include "init.h"
#include "shutdown.h"
#include "txcheck.h"
#include "ui_interface.h"
#include "util.h"
#include "wallet.h"

#include "gui/brevaltgui.h"
#include "gui/clientmodel.h"
#include "gui/guiutil.h"
#include "gui/helpmessagebox.h"
#include "gui/macdockiconhandler.h"
#include "gui/messagemodel.h"
#include "gui/optionsmodel.h"
#include "gui/paymentserver.h"
#include "gui/tooltipfilter.h"
#include "gui/walletmodel.h"

#include <boost/filesystem.hpp>
#include <boost/thread/thread.hpp>

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QSettings>
#include <QSplashScreen>
#include <QThread>
#include <QTimer>
#include <QTranslator>

#include <atomic>
#include <cstdio>
#include <memory>

namespace {

std::atomic<BrevaltGUI*> activeMainWindow{nullptr};
QSplashScreen* activeSplashScreen = nullptr;

} // namespace

// At file scope: Q_INIT_RESOURCE names a function outside every namespace.
static void InitResources()
{
    Q_INIT_RESOURCE(tavrin);
}

GuiStartHooks::~GuiStartHooks() = default;

BrevaltGUI* ActiveMainWindow()
{
    return activeMainWindow.load();
}

void SetActiveMainWindow(BrevaltGUI* window)
{
    activeMainWindow.store(window);
}

void DebugMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    const char* category = (type == QtDebugMsg) ? "qt" : nullptr;
    if (!category || LogAcceptCategory(category))
        LogPrintStr(strprintf("GUI: %s\n", msg.toStdString().c_str()));
}

void GuiMessageBoxHandler(const std::string& message, const std::string& caption, unsigned int style)
{
    BrevaltGUI* window = activeMainWindow.load();
    if (!window) {
        // A secret is shown, never logged.
        if (style & CUIInterface::SECURE)
            LogPrintf("%s: (a message holding a secret, shown on standard error only)\n", caption.c_str());
        else
            LogPrintf("%s: %s\n", caption.c_str(), message.c_str());
        fprintf(stderr, "%s: %s\n", caption.c_str(), message.c_str());
        return;
    }
    const bool modal = (style & CUIInterface::MODAL);
    QMetaObject::invokeMethod(window, "message",
                              modal ? GUIUtil::blockingGUIThreadConnection() : Qt::QueuedConnection,
                              Q_ARG(QString, QString::fromStdString(caption)),
                              Q_ARG(QString, QString::fromStdString(message)), Q_ARG(bool, modal),
                              Q_ARG(unsigned int, style));
}

bool GuiAskFeeHandler(int64_t nFeeRequired, const std::string&)
{
    BrevaltGUI* window = activeMainWindow.load();
    if (!window)
        return false;
    if (nFeeRequired < MIN_TX_FEE || nFeeRequired <= nTransactionFee)
        return true;
    bool payFee = false;
    QMetaObject::invokeMethod(window, "askFee", GUIUtil::blockingGUIThreadConnection(),
                              Q_ARG(qint64, nFeeRequired), Q_ARG(bool*, &payFee));
    return payFee;
}

void ShowSplashMessage(QSplashScreen* splash, const QString& message)
{
    QFont font("Arial");
    font.setWeight(75);
    font.setPixelSize(20);
    font.setStretch(125);
    splash->showMessage(message, Qt::AlignBottom | Qt::AlignHCenter, QColor(205, 0, 0, 255));
    splash->setFont(font);
}

void GuiStartupMessageHandler(const std::string& message)
{
    // Start-up's own messages come on the GUI thread; one raised later by a
    // node thread (the key pool topped up) only reaches the log.
    if (activeSplashScreen && QThread::currentThread() == qApp->thread()) {
        ShowSplashMessage(activeSplashScreen, QString::fromStdString(message));
        QApplication::instance()->processEvents();
    }
    LogPrintf("init message: %s\n", message.c_str());
}

std::string GuiTranslateHandler(const char* psz)
{
    return QCoreApplication::translate("brevalt-core", psz).toStdString();
}

// Qt's and our own translations of lang_territory ("de_DE"), the base
// language's first, so the territory's texts win; the translators must
// outlive the texts they translate.
static void InstallTranslators(const QString& lang_territory, QTranslator (&translators)[4], GuiStartHooks* hooks)
{
    QString lang = lang_territory;
    lang.truncate(lang_territory.lastIndexOf('_') < 0 ? 0 : lang_territory.lastIndexOf('_'));
    const QString qtDir = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
    const QString names[4] = {"qt_" + lang, "qt_" + lang_territory, lang, lang_territory};
    for (int i = 0; i < 4; i++) {
        if (translators[i].load(names[i], i < 2 ? qtDir : QString(":/translations/"))) {
            QApplication::installTranslator(&translators[i]);
            if (hooks)
                hooks->translatorInstalled(names[i]);
        }
    }
}

void RunawayExceptionHandler(const std::exception* e)
{
    PrintExceptionContinue(e, "Runaway exception");
    QMessageBox::critical(nullptr, "Runaway exception",
                          BrevaltGUI::tr("A fatal error occurred. Tavrin can no longer continue safely and will "
                                         "quit.") +
                              QString("\n\n") + QString::fromStdString(GetMiscWarning()));
    exit(1);
}

int GuiMain(int argc, char* argv[], GuiStartHooks* hooks)
{
    fHaveGUI = true;
    // No line may reach a debug.log before the network, and so the
    // directory, is known.
    HoldDebugLog(true);
    ParseParameters(argc, argv);
    // The network of the command line names the hand-off socket; start-up
    // selects the parameters again once the configuration file is read.
    SelectBaseParams(GetBoolArg("-testnet", false) ? CBaseChainParams::TESTNET : CBaseChainParams::MAIN);

    InitResources();
    QApplication app(argc, argv);

    // Answered before anything is read, handed off or made: no data
    // directory, single-instance socket, tavrin.conf or settings file.
    if (HelpRequested()) {
        QApplication::setOrganizationName("Tavrin");
        QApplication::setApplicationName(GetBoolArg("-testnet", false) ? "Tavrin-Qt-testnet" : "Tavrin-Qt");
        // The language start-up would take: -lang, else the stored one, else the system's.
        const QString stored = QSettings().value("language").toString();
        const std::string strLang = !stored.isEmpty() ? stored.toStdString() : QLocale::system().name().toStdString();
        QTranslator translators[4];
        InstallTranslators(QString::fromStdString(GetArg("-lang", strLang)), translators, hooks);
        const boost::signals2::scoped_connection translate = uiInterface.Translate.connect(GuiTranslateHandler);
        GUIUtil::HelpMessageBox help;
        help.showOrPrint();
        return 1;
    }

    if (PaymentServer::ipcSendCommandLine())
        return 0;
    // Another start of a data directory in use brings the running window
    // forward rather than stopping at the directory's lock.
    if (!HelpRequested() && PaymentServer::ipcRequestShow())
        return 0;

    PaymentServer* paymentServer = new PaymentServer(&app);
    app.installEventFilter(new GUIUtil::ToolTipToRichTextFilter(80, &app));
    qInstallMessageHandler(DebugMessageHandler);
    if (hooks)
        hooks->paymentServerMade(paymentServer);

    ParseParameters(argc, argv);

    if (!boost::filesystem::is_directory(GetDataDir(false))) {
        QMessageBox::critical(nullptr, "Tavrin",
                              QString("Error: Specified data directory \"%1\" does not exist.")
                                  .arg(QString::fromStdString(mapArgs["-datadir"])));
        return 1;
    }
    try {
        ReadConfigFile(mapArgs, mapMultiArgs);
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, "Tavrin",
                              QString("Error: Cannot parse configuration file: %1.").arg(e.what()));
        return 1;
    }
    if (hooks)
        hooks->configRead();

    QApplication::setOrganizationName("Tavrin");
    QApplication::setApplicationName(GetBoolArg("-testnet", false) ? "Tavrin-Qt-testnet" : "Tavrin-Qt");

    OptionsModel optionsModel;

    QTranslator translators[4];
    InstallTranslators(QString::fromStdString(GetArg("-lang", QLocale::system().name().toStdString())), translators,
                       hooks);

    uiInterface.MessageBox.connect(GuiMessageBoxHandler);
    uiInterface.AskFee.connect(GuiAskFeeHandler);
    uiInterface.StartupMessage.connect(GuiStartupMessageHandler);
    uiInterface.Translate.connect(GuiTranslateHandler);

    if (GetBoolArg("-testnet", false))
        MacDockIconHandler::instance()->setIcon(QIcon(":icons/brevalt_testnet"));

    QSplashScreen splash(QPixmap(":/images/splash"), Qt::WindowFlags());
    const bool fSplash = GetBoolArg("-splash", true) && !GetBoolArg("-min", false);
    if (fSplash) {
        splash.show();
        activeSplashScreen = &splash;
    }
    if (hooks)
        hooks->splashState(fSplash);

    app.processEvents();
    app.setQuitOnLastWindowClosed(false);

    int nExit = 1;
    try {
        if (fUseBlackTheme)
            GUIUtil::SetBlackThemeQSS(app);
        if (GUIUtil::GetStartOnSystemStartup())
            GUIUtil::SetStartOnSystemStartup(true);

        boost::thread_group threadGroup;
        BrevaltGUI window;
        activeMainWindow.store(&window);
        QTimer* pollShutdownTimer = new QTimer(&window);
        QObject::connect(pollShutdownTimer, &QTimer::timeout, &window, &BrevaltGUI::detectShutdown);
        pollShutdownTimer->start(200);

        if (AppInit2(threadGroup)) {
            paymentServer->setOptionsModel(&optionsModel);

            std::unique_ptr<ClientModel> clientModel(new ClientModel(&optionsModel));
            std::unique_ptr<WalletModel> walletModel;
            std::unique_ptr<MessageModel> messageModel;
            // Without a wallet there is nothing for these to show, and the
            // wallet's actions stay disabled.
            if (pwalletMain) {
                walletModel.reset(new WalletModel(pwalletMain, &optionsModel));
                messageModel.reset(new MessageModel(pwalletMain, walletModel.get()));
            } else {
                window.setWalletActionsEnabled(false);
            }
            window.setClientModel(clientModel.get());
            window.setWalletModel(walletModel.get());
            window.setMessageModel(messageModel.get());

            const bool fMin = GetBoolArg("-min", false);
            if (fMin)
                window.showMinimized();
            else
                window.show();
            if (hooks)
                hooks->windowShown(&window, fMin);
            // Only now: finish waits (up to a second) until the window it is
            // given is on the screen.
            if (fSplash) {
                splash.finish(&window);
                if (hooks)
                    hooks->splashFinished();
            }

            QObject::connect(paymentServer, &PaymentServer::receivedURI, &window, &BrevaltGUI::handleURI);
            QObject::connect(paymentServer, &PaymentServer::showRequested, &window, &BrevaltGUI::bringToFront);
            QTimer::singleShot(100, paymentServer, &PaymentServer::uiReady);

            app.exec();
            if (hooks)
                hooks->eventLoopEnded();

            window.hide();
            window.setClientModel(nullptr);
            window.setWalletModel(nullptr);
            window.setMessageModel(nullptr);
            activeMainWindow.store(nullptr);
            messageModel.reset();
            walletModel.reset();
            clientModel.reset();

            threadGroup.interrupt_all();
            threadGroup.join_all();
            Shutdown();
            nExit = 0;
        } else {
            activeMainWindow.store(nullptr);
            threadGroup.interrupt_all();
            threadGroup.join_all();
            Shutdown();
            nExit = 1;
        }
    } catch (const std::exception& e) {
        RunawayExceptionHandler(&e);
    } catch (...) {
        RunawayExceptionHandler(nullptr);
    }
    activeSplashScreen = nullptr;
    return nExit;
}
