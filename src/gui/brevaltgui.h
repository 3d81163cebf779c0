#ifndef TAVRIN_GUI_BREVALTGUI_H
#define TAVRIN_GUI_BREVALTGUI_H

#include <QMainWindow>
#include <QModelIndex>
#include <QPointer>
#include <QProgressDialog>
#include <QString>

#include <cstdint>

class AddressBookPage;
class BlockBrowser;
class ClientModel;
class MasternodeManager;
class MessageModel;
class MessagePage;
class Notificator;
class OverviewPage;
class QAction;
class QActionGroup;
class QLabel;
class QMenuBar;
class QMovie;
class QProgressBar;
class QStackedWidget;
class QSystemTrayIcon;
class QToolBar;
class RPCConsole;
class SendCoinsDialog;
class SignVerifyMessageDialog;
class TransactionView;
class WalletModel;
class tradingDialog;

// The main window: the pages in a stack switched by the tab tool bar, the
// menus, the dock menu, the status bar with the encryption, staking,
// connections and synchronisation icons, the core's messages and questions,
// the notifications of incoming transactions and messages, and the wallet
// actions. GUI thread only.
class BrevaltGUI : public QMainWindow
{
    Q_OBJECT

public:
    explicit BrevaltGUI(QWidget* parent = nullptr);
    ~BrevaltGUI() override;

    // Attached after a successful start-up, detached (null) at its end.
    void setClientModel(ClientModel* model);
    void setWalletModel(WalletModel* model);
    void setMessageModel(MessageModel* model);

    Notificator* notificator() const { return notificatorInstance; }
    QProgressDialog* progressDialog() const { return progressDialogInstance; }
    SendCoinsDialog* sendCoinsPage() const { return sendCoinsPageInstance; }
    QStackedWidget* pages() const { return centralStackedWidget; }
    // The stake weight last read (granets).
    uint64_t stakeWeight() const { return nWeight; }
    // The actions that need a wallet (encryption, backup, locking, signing):
    // off for a node without one.
    void setWalletActionsEnabled(bool fEnabled);
    // The staking icon's tool tip while staking, for the weights in granets.
    static QString stakingToolTip(uint64_t nWeight, uint64_t nNetworkWeight);

protected:
    void changeEvent(QEvent* e) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

public Q_SLOTS:
    void setNumConnections(int count);
    void setNumBlocks(int count);
    void setEncryptionStatus(int status);

    void message(const QString& title, const QString& message, bool modal, unsigned int style);
    void error(const QString& title, const QString& message, bool modal);
    void askFee(qint64 nFeeRequired, bool* payFee);
    void handleURI(QString strURI);

    void gotoOverviewPage();
    void gotoHistoryPage();
    void gotoAddressBookPage();
    void gotoReceiveCoinsPage();
    void gotoSendCoinsPage();
    void gotoinvestPage();
    void gotocommunityPage();
    void gotoTradingPage();
    void gotoBlockBrowser();
    void gotoMasternodeManagerPage();
    void gotoMessagePage();
    void gotoSignMessageTab(QString addr = QString());
    void gotoVerifyMessageTab(QString addr = QString());

    void pioClicked();
    void forumClicked();
    void chainClicked();
    void explorerClicked();

    void optionsClicked();
    void aboutClicked();

    void incomingTransaction(const QModelIndex& parent, int start, int end);
    void incomingMessage(const QModelIndex& parent, int start, int end);

    void encryptWallet();
    void backupWallet();
    void changePassphrase();
    void unlockWallet();
    void lockWallet();

    void showNormalIfMinimized(bool fToggleHidden = false);
    // Shows, raises and activates the window (hidden, minimised or behind
    // others), at another start's request; logged.
    void bringToFront();
    void toggleHidden();
    void setToolBarDefaultIcons();

    void updateWeight();
    void updateStakingIcon();
    void showProgress(const QString& title, int nProgress);
    void detectShutdown();

private:
    void createActions();
    void createMenuBar();
    void createToolBars();
    void createStatusBar();
    void createDock();
    // Checks action, shows page (when not null) and points "&Export..." at
    // exportSlot of exportReceiver (disabled when null).
    void switchTo(QAction* action, QWidget* page, const char* overlay, QObject* exportReceiver = nullptr);
    // The icon of the theme in use: ":/icons/<name>" or ":/icons/black/<name>".
    static QString themedIcon(const QString& name);
    void openLink(const char* url);

    ClientModel* clientModel = nullptr;
    WalletModel* walletModel = nullptr;
    MessageModel* messageModel = nullptr;

    QToolBar* toolbar = nullptr;
    QStackedWidget* centralStackedWidget = nullptr;
    OverviewPage* overviewPage = nullptr;
    QWidget* transactionsPage = nullptr;
    TransactionView* transactionView = nullptr;
    AddressBookPage* addressBookPage = nullptr;
    AddressBookPage* receiveCoinsPage = nullptr;
    SendCoinsDialog* sendCoinsPageInstance = nullptr;
    SignVerifyMessageDialog* signVerifyMessageDialog = nullptr;
    MasternodeManager* masternodeManagerPage = nullptr;
    MessagePage* messagePage = nullptr;
    BlockBrowser* blockBrowser = nullptr;
    tradingDialog* tradingDialogPage = nullptr;

    QLabel* netLabel = nullptr;
    QLabel* labelEncryptionIcon = nullptr;
    QLabel* labelStakingIcon = nullptr;
    QLabel* labelConnectionsIcon = nullptr;
    QLabel* labelBlocksIcon = nullptr;
    QLabel* progressBarLabel = nullptr;
    QProgressBar* progressBar = nullptr;
    QMovie* syncIconMovie = nullptr;
    QPointer<QProgressDialog> progressDialogInstance;

    QMenuBar* appMenuBar = nullptr;
    QAction* overviewAction = nullptr;
    QAction* historyAction = nullptr;
    QAction* addressBookAction = nullptr;
    QAction* receiveCoinsAction = nullptr;
    QAction* sendCoinsAction = nullptr;
    QAction* masternodeManagerAction = nullptr;
    QAction* messageAction = nullptr;
    QAction* investAction = nullptr;
    QAction* communityAction = nullptr;
    QAction* blockAction = nullptr;
    QAction* TradingAction = nullptr;
    QAction* showBackupsAction = nullptr;
    QAction* quitAction = nullptr;
    QAction* pioAction = nullptr;
    QAction* forumAction = nullptr;
    QAction* chatAction = nullptr;
    QAction* explorerAction = nullptr;
    QAction* aboutAction = nullptr;
    QAction* aboutQtAction = nullptr;
    QAction* optionsAction = nullptr;
    QAction* toggleHideAction = nullptr;
    QAction* encryptWalletAction = nullptr;
    QAction* backupWalletAction = nullptr;
    QAction* changePassphraseAction = nullptr;
    QAction* unlockWalletAction = nullptr;
    QAction* lockWalletAction = nullptr;
    QAction* signMessageAction = nullptr;
    QAction* verifyMessageAction = nullptr;
    QAction* exportAction = nullptr;
    QAction* openRPCConsoleAction = nullptr;
    QActionGroup* tabGroup = nullptr;

    Notificator* notificatorInstance = nullptr;
    QSystemTrayIcon* trayIcon = nullptr;
    RPCConsole* rpcConsole = nullptr;

    int prevBlocks = 0;
    uint64_t nWeight = 0;
    // The last network weight read (cs_main busy keeps it).
    uint64_t nNetworkWeight = 0;
};

#endif // TAVRIN_GUI_BREVALTGUI_H
