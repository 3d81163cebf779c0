/*
 * Builds the wallet's main window and keeps it in step with the node and the wallet. The
 * constructor makes the actions first, because the dock menu, menu bar and tool bar share those
 * QAction objects, then the pages in one scrolling stack, then the status bar. The models arrive
 * later through setClientModel, setWalletModel and setMessageModel, which connect their signals to
 * the slots here. Tab clicks run through the goto methods into switchTo, which changes the checked
 * tab, the page and the receiver of Export together. Staking figures are read under try-locks, so
 * the GUI thread does not wait for the node.
 */
#include "gui/brevaltgui.h"

#include "chainparams.h"
#include "difficulty.h"
#include "miner.h"
#include "net.h"
#include "rpcblockchain.h"
#include "shutdown.h"
#include "sync.h"
#include "ui_interface.h"
#include "util.h"
#include "wallet.h"

#include "gui/aboutdialog.h"
#include "gui/addressbookpage.h"
#include "gui/askpassphrasedialog.h"
#include "gui/blockbrowser.h"
#include "gui/brevaltunits.h"
#include "gui/clientmodel.h"
#include "gui/desktopplatform.h"
#include "gui/guiutil.h"
#include "gui/macdockiconhandler.h"
#include "gui/masternodemanager.h"
#include "gui/messagemodel.h"
#include "gui/messagepage.h"
#include "gui/notificator.h"
#include "gui/optionsdialog.h"
#include "gui/optionsmodel.h"
#include "gui/overviewpage.h"
#include "gui/rpcconsole.h"
#include "gui/sendcoinsdialog.h"
#include "gui/signverifymessagedialog.h"
#include "gui/tradingdialog.h"
#include "gui/transactiontablemodel.h"
#include "gui/transactionview.h"
#include "gui/walletmodel.h"
#include "gui/weblinks.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMovie>
#include <QProgressBar>
#include <QProgressDialog>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QStyle>
#include <QTextDocument>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Pixels, used for both the width and the height of the status bar pictures.
const int STATUS_ICON_SIZE = 16;
// The least width of a tool bar item in pixels; createToolBars widens all items when a label needs
// more.
const int TOOLBAR_ITEM_WIDTH = 156;
// Ten seconds, shared by the notifications sent from this window.
const int NOTIFY_TIMEOUT_MS = 10000;

// Turns a lag in seconds into rough words, always rounding down. A unit is used until two of the
// next larger one have passed, except that weeks run up to a full year. So 47 hours stay "47
// hour(s)", 48 hours become "2 day(s)", and 14 days become "2 week(s)". The calls go through
// BrevaltGUI::tr because a free function has no translation context of its own.
QString TimeBehindText(int secs)
{
    const int HOUR_IN_SECONDS = 60 * 60;
    const int DAY_IN_SECONDS = 24 * 60 * 60;
    const int WEEK_IN_SECONDS = 7 * 24 * 60 * 60;
    const int YEAR_IN_SECONDS = 31556952; // 365.2425 days
    if (secs < 2 * DAY_IN_SECONDS)
        return BrevaltGUI::tr("%n hour(s)", "", secs / HOUR_IN_SECONDS);
    if (secs < 2 * WEEK_IN_SECONDS)
        return BrevaltGUI::tr("%n day(s)", "", secs / DAY_IN_SECONDS);
    if (secs < YEAR_IN_SECONDS)
        return BrevaltGUI::tr("%n week(s)", "", secs / WEEK_IN_SECONDS);
    // From a year on, two parts are shown. 400 days are 34,560,000 seconds: one year, with
    // 3,003,048 seconds left, which make 4 whole weeks, so the text is "1 year(s) and 4 week(s)".
    const int years = secs / YEAR_IN_SECONDS;
    const int remainder = secs % YEAR_IN_SECONDS;
    return BrevaltGUI::tr("%1 and %2")
        .arg(BrevaltGUI::tr("%n year(s)", "", years))
        .arg(BrevaltGUI::tr("%n week(s)", "", remainder / WEEK_IN_SECONDS));
}

// The stack of pages in the central scroll area: it takes the room it is
// given (its least size at least), not the height a page would prefer at
// that width, so the area scrolls only what cannot fit at all.
class PageStack : public QStackedWidget
{
public:
    using QStackedWidget::QStackedWidget;
    bool hasHeightForWidth() const override { return false; }
    // QScrollArea asks this whenever the page's layout has a height for a
    // width, whatever hasHeightForWidth says.
    int heightForWidth(int) const override { return -1; }
};

} // namespace

BrevaltGUI::BrevaltGUI(QWidget* parent) : QMainWindow(parent)
{
    // A starting size only. The width is read back further down as the lower bound for the final
    // size, so it must be set before that calculation.
    resize(900, 520);
    setWindowTitle(tr("Tavrin") + " - " + tr("Wallet"));
    // Applies to the whole application: the actions' icons show in the tool bar but not in the
    // menus that hold the same actions.
    QApplication::setAttribute(Qt::AA_DontShowIconsInMenus);
    // The style sheet below selects the window by this object name; if the two differ, the
    // background is not applied.
    setObjectName("tavrin");
    setStyleSheet("#tavrin { background-color: qradialgradient(cx: -0.8, cy: 0, fx: -0.8, fy: 0, radius: 1.4, "
                  "stop: 0 #fcfcfc, stop: 1 #ffffff);  }");
    // Without this Qt delivers no drag or drop events to the window, and dragEnterEvent and
    // dropEvent would not run.
    setAcceptDrops(true);

    // The order matters. The dock menu, menu bar and tool bar add actions that must already exist,
    // and createToolBars makes netLabel, which createStatusBar later puts into its layout.
    createActions();
    createDock();
    createMenuBar();
    createToolBars();

    // Made without a parent, as are the two address book pages; addWidget below gives them to the
    // stack, which then owns them.
    overviewPage = new OverviewPage();
    transactionsPage = new QWidget(this);
    QVBoxLayout* vbox = new QVBoxLayout();
    transactionView = new TransactionView(this);
    vbox->addWidget(transactionView);
    transactionsPage->setLayout(vbox);
    addressBookPage = new AddressBookPage(AddressBookPage::ForEditing, AddressBookPage::SendingTab);
    receiveCoinsPage = new AddressBookPage(AddressBookPage::ForEditing, AddressBookPage::ReceivingTab);
    sendCoinsPageInstance = new SendCoinsDialog(this);
    // A dialog of its own and not a page: it is not added to the stack, and the gotoSignMessageTab
    // and gotoVerifyMessageTab methods open it.
    signVerifyMessageDialog = new SignVerifyMessageDialog(this);
    masternodeManagerPage = new MasternodeManager(this);
    messagePage = new MessagePage(this);
    blockBrowser = new BlockBrowser(this);
    tradingDialogPage = new tradingDialog(this);

    centralStackedWidget = new PageStack(this);
    centralStackedWidget->addWidget(overviewPage);
    centralStackedWidget->addWidget(transactionsPage);
    centralStackedWidget->addWidget(addressBookPage);
    centralStackedWidget->addWidget(receiveCoinsPage);
    centralStackedWidget->addWidget(sendCoinsPageInstance);
    centralStackedWidget->addWidget(masternodeManagerPage);
    centralStackedWidget->addWidget(messagePage);
    centralStackedWidget->addWidget(blockBrowser);
    centralStackedWidget->addWidget(tradingDialogPage);

    // The pages scroll when the window is narrower or lower than one needs,
    // so no page makes the window wider than the screen, nor cuts its texts.
    QScrollArea* centralArea = new QScrollArea();
    centralArea->setObjectName("centralArea");
    centralArea->setFrameShape(QFrame::NoFrame);
    // Lets the stack grow with the scroll area; otherwise it would keep its own size and leave the
    // rest of the window empty.
    centralArea->setWidgetResizable(true);
    centralArea->setWidget(centralStackedWidget);
    // The window's own background shows through, as before.
    centralArea->viewport()->setAutoFillBackground(false);
    // Has to come after setWidget, which turns the background filling of the widget it is given
    // on.
    centralStackedWidget->setAutoFillBackground(false);

    QWidget* centralWidget = new QWidget();
    QVBoxLayout* centralLayout = new QVBoxLayout(centralWidget);
    centralWidget->setContentsMargins(0, 0, 0, 0);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    centralLayout->addWidget(centralArea);
    setCentralWidget(centralWidget);

    // Needs netLabel from createToolBars. It comes before the models are set, because their first
    // values are written into the labels made there.
    createStatusBar();

    // At first as wide as the widest page needs (900 at least), within the
    // screen.
    const QScreen* screen = QGuiApplication::primaryScreen();
    // With no screen reported, a room of 1280 by 800 is assumed so that the limits below still
    // have numbers to work with.
    const QSize room = screen ? screen->availableGeometry().size() : QSize(1280, 800);
    // The stack's minimum covers all its pages, not just the current one, so changing tabs does
    // not ask for more width. With a tool bar of 156 and pages needing 1000, the window asks for
    // 1156: it gets that on a screen with 1280 free and is cut to 1024 on one with 1024 free.
    const int nNeeded = toolbar->sizeHint().width() + centralStackedWidget->minimumSizeHint().width();
    resize(std::min(std::max(width(), nNeeded), room.width()), std::min(height(), room.height()));
    // Narrower, the pages would be more scroll bar than page.
    setMinimumWidth(std::min(900, room.width()));

    // The three receivers of this signal run in the order they are connected: the window is shown,
    // the history page is selected, and then the view focuses the clicked transaction on a page
    // that is already current.
    connect(overviewPage, &OverviewPage::transactionClicked, this, [this]() { showNormalIfMinimized(); });
    connect(overviewPage, &OverviewPage::transactionClicked, this, &BrevaltGUI::gotoHistoryPage);
    connect(overviewPage, &OverviewPage::transactionClicked, transactionView, &TransactionView::focusTransaction);
    connect(transactionView, &TransactionView::doubleClicked, transactionView, &TransactionView::showDetails);
    // The export's outcome: a failure (its style carries the modal bit) as a
    // box, a success as a notification.
    connect(transactionView, &TransactionView::message, this,
            [this](const QString& title, const QString& text, unsigned int style) {
                message(title, text, (style & CUIInterface::MODAL) != 0, style);
            });
    // The two address book pages reach the sign and verify dialog from here: the receiving page
    // starts a signature with the chosen address, the sending page a verification.
    connect(receiveCoinsPage, &AddressBookPage::signMessage, this,
            [this](const QString& addr) { gotoSignMessageTab(addr); });
    connect(addressBookPage, &AddressBookPage::verifyMessage, this,
            [this](const QString& addr) { gotoVerifyMessageTab(addr); });

    // No parent, so the console is an independent top-level window. That is why the destructor
    // deletes it explicitly and why the quit action has to hide it as well.
    rpcConsole = new RPCConsole(nullptr);
    connect(openRPCConsoleAction, &QAction::triggered, rpcConsole, &QWidget::show);
    connect(showBackupsAction, &QAction::triggered, rpcConsole, &RPCConsole::showBackups);
    connect(quitAction, &QAction::triggered, rpcConsole, &QWidget::hide);

    // Comes last because switchTo touches the actions, the stack and the export action, all of
    // which must exist. It also gives the first tab its highlighted icon.
    gotoOverviewPage();
}

// Deletes what is not left to Qt's parent and child ownership: the progress dialog and the console
// have no parent. Deleting a null progress dialog does nothing, so it does not matter whether one
// is open.
BrevaltGUI::~BrevaltGUI()
{
    // The tray icon belongs to the dock handler, which outlives the window.
    MacDockIconHandler::instance()->setMainWindow(nullptr);
    delete progressDialogInstance;
    delete appMenuBar;
    delete rpcConsole;
}

// Picks the icon set for the theme: "synced" becomes ":/icons/black/synced" with the black theme
// and ":/icons/synced" without it. A new status icon therefore needs a picture under both
// prefixes.
QString BrevaltGUI::themedIcon(const QString& name)
{
    return (fUseBlackTheme ? ":/icons/black/" : ":/icons/") + name;
}

// Makes the QAction objects and connects them. The same objects go into several menus and the tool
// bar, so enabling, hiding or checking one changes it everywhere at once. Pages do not exist yet
// at this point, so nothing here may use one before a click.
void BrevaltGUI::createActions()
{
    tabGroup = new QActionGroup(this);
    // Checking one tab unchecks the others, so switchTo has to set only the new one.
    tabGroup->setExclusive(true);

    // Makes one checkable tab. The action is passed by reference to the member pointer so that the
    // helper can fill it in; an empty key sequence means no shortcut.
    auto tab = [this](QAction*& action, const char* icon, const QString& label, const QString& tip,
                      const QKeySequence& key, void (BrevaltGUI::*slot)(), bool fShowFirst) {
        action = new QAction(QIcon(icon), label, this);
        action->setToolTip(tip);
        action->setStatusTip(tip);
        action->setCheckable(true);
        if (!key.isEmpty())
            action->setShortcut(key);
        tabGroup->addAction(action);
        // Connected before the page's slot, so a hidden or minimized window is back before its
        // page changes. The lambda also drops the checked flag of the signal: passed on directly,
        // it would arrive as fToggleHidden and could hide the window on a tab click.
        if (fShowFirst)
            connect(action, &QAction::triggered, this, [this]() { showNormalIfMinimized(); });
        connect(action, &QAction::triggered, this, slot);
    };
    tab(overviewAction, ":/icons/overview", tr("&DASHBOARD"), tr("Show general overview of wallet"),
        QKeySequence(Qt::ALT + Qt::Key_1), &BrevaltGUI::gotoOverviewPage, true);
    tab(receiveCoinsAction, ":/icons/receiving_addresses", tr("&RECEIVE"),
        tr("Show the list of addresses for receiving payments"), QKeySequence(Qt::ALT + Qt::Key_2),
        &BrevaltGUI::gotoReceiveCoinsPage, true);
    tab(sendCoinsAction, ":/icons/send", tr("&SEND"), tr("Send coins to a Tavrin address"),
        QKeySequence(Qt::ALT + Qt::Key_3), &BrevaltGUI::gotoSendCoinsPage, true);
    tab(historyAction, ":/icons/transactionlist", tr("&TRANSACTIONS"), tr("Browse transaction history"),
        QKeySequence(Qt::ALT + Qt::Key_4), &BrevaltGUI::gotoHistoryPage, true);
    tab(addressBookAction, ":/icons/address-book", tr("&ADDRESSES"), tr("Edit the list of stored addresses and labels"),
        QKeySequence(Qt::ALT + Qt::Key_5), &BrevaltGUI::gotoAddressBookPage, true);
    tab(masternodeManagerAction, ":/icons/masternodes", tr("&MASTERNODES"),
        tr("Show Master Nodes status and configure your nodes."), QKeySequence(),
        &BrevaltGUI::gotoMasternodeManagerPage, true);
    tab(messageAction, ":/icons/edit", tr("&MESSAGES"), tr("View and Send Encrypted messages"), QKeySequence(),
        &BrevaltGUI::gotoMessagePage, true);
    tab(investAction, ":/icons/invest", tr("&TAVRIN HOME"), tr("Tavrin Website"), QKeySequence(Qt::ALT + Qt::Key_6),
        &BrevaltGUI::gotoinvestPage, true);
    tab(communityAction, ":/icons/community", tr("&TAVRIN COMMUNITY"), tr("Tavrin Community"),
        QKeySequence(Qt::ALT + Qt::Key_9), &BrevaltGUI::gotocommunityPage, true);
    // This tab and the next pass false: triggering them changes the page without first bringing
    // the window back.
    tab(blockAction, ":/icons/block", tr("&Block Explorer"), tr("Explore the BlockChain"),
        QKeySequence(Qt::ALT + Qt::Key_7), &BrevaltGUI::gotoBlockBrowser, false);
    tab(TradingAction, ":/icons/trade", tr("&Exchange"), tr("Start Trading"), QKeySequence(Qt::ALT + Qt::Key_8),
        &BrevaltGUI::gotoTradingPage, false);
    TradingAction->setObjectName("TradingAction");

    showBackupsAction = new QAction(QIcon(":/icons/browse"), tr("Show Auto&Backups"), this);
    showBackupsAction->setStatusTip(tr("S"));
    quitAction = new QAction(tr("E&xit"), this);
    quitAction->setToolTip(tr("Quit application"));
    quitAction->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_Q));
    // The menu roles matter on macOS, where Qt moves actions marked this way into the application
    // menu whatever menu they were added to.
    quitAction->setMenuRole(QAction::QuitRole);

    // Makes an action that is neither checkable nor part of the tab group. A null icon gives a
    // text-only action, and with an empty tip Qt derives the tool tip from the label.
    auto plain = [this](QAction*& action, const char* icon, const QString& label, const QString& tip) {
        action = icon ? new QAction(QIcon(icon), label, this) : new QAction(label, this);
        if (!tip.isEmpty()) {
            action->setToolTip(tip);
            action->setStatusTip(tip);
        }
    };
    plain(pioAction, ":/icons/web", tr("&Tavrin Website"), tr("Visit the Official Tavrin website"));
    plain(forumAction, ":/icons/forum", tr("&Tavrin Forum"), tr("Visit the Tavrin discussion forum"));
    plain(chatAction, ":/icons/chat", tr("&Tavrin Chat"), tr("Join Tavrin Chat"));
    plain(explorerAction, ":/icons/explorer", tr("&Tavrin Explorer"), tr("Tavrin Explorer"));
    plain(aboutAction, nullptr, tr("&About Tavrin"), tr("Show information about Tavrin"));
    aboutAction->setMenuRole(QAction::AboutRole);
    plain(aboutQtAction, nullptr, tr("About &Qt"), tr("Show information about Qt"));
    aboutQtAction->setMenuRole(QAction::AboutQtRole);
    plain(optionsAction, nullptr, tr("&Options..."), tr("Modify configuration options for Tavrin"));
    optionsAction->setMenuRole(QAction::PreferencesRole);
    plain(toggleHideAction, ":/icons/brevalt", tr("&Show / Hide"), QString());
    plain(encryptWalletAction, nullptr, tr("&Encrypt Wallet..."), tr("Encrypt or decrypt wallet"));
    plain(backupWalletAction, nullptr, tr("&Backup Wallet..."), tr("Backup wallet to another location"));
    plain(changePassphraseAction, nullptr, tr("&Change Passphrase..."),
          tr("Change the passphrase used for wallet encryption"));
    plain(unlockWalletAction, nullptr, tr("&Unlock Wallet..."), tr("Unlock wallet"));
    plain(lockWalletAction, nullptr, tr("&Lock Wallet"), tr("Lock wallet"));
    plain(signMessageAction, nullptr, tr("Sign &message..."), QString());
    plain(verifyMessageAction, nullptr, tr("&Verify message..."), QString());
    plain(exportAction, nullptr, tr("&Export..."), tr("Export the data in the current tab to a file"));
    plain(openRPCConsoleAction, nullptr, tr("&Debug window"), tr("Open debugging and diagnostic console"));

    // A second receiver for this tab, connected after the one made by the helper above, so the
    // trading page is already shown when InitTrading runs. The lambda reads tradingDialogPage at
    // the click; the page itself is made later in the constructor.
    connect(TradingAction, &QAction::triggered, this, [this]() { tradingDialogPage->InitTrading(); });
    connect(quitAction, &QAction::triggered, qApp, &QApplication::quit);
    connect(pioAction, &QAction::triggered, this, &BrevaltGUI::pioClicked);
    connect(forumAction, &QAction::triggered, this, &BrevaltGUI::forumClicked);
    // The chat entry is served by chainClicked, which opens the chat link.
    connect(chatAction, &QAction::triggered, this, &BrevaltGUI::chainClicked);
    connect(explorerAction, &QAction::triggered, this, &BrevaltGUI::explorerClicked);
    connect(aboutAction, &QAction::triggered, this, &BrevaltGUI::aboutClicked);
    connect(aboutQtAction, &QAction::triggered, qApp, &QApplication::aboutQt);
    connect(optionsAction, &QAction::triggered, this, &BrevaltGUI::optionsClicked);
    connect(toggleHideAction, &QAction::triggered, this, &BrevaltGUI::toggleHidden);
    connect(encryptWalletAction, &QAction::triggered, this, &BrevaltGUI::encryptWallet);
    connect(backupWalletAction, &QAction::triggered, this, &BrevaltGUI::backupWallet);
    connect(changePassphraseAction, &QAction::triggered, this, &BrevaltGUI::changePassphrase);
    connect(unlockWalletAction, &QAction::triggered, this, &BrevaltGUI::unlockWallet);
    connect(lockWalletAction, &QAction::triggered, this, &BrevaltGUI::lockWallet);
    // The lambdas here call the methods without an address, and they keep the signal's checked
    // flag from being passed as one.
    connect(signMessageAction, &QAction::triggered, this, [this]() { gotoSignMessageTab(); });
    connect(verifyMessageAction, &QAction::triggered, this, [this]() { gotoVerifyMessageTab(); });
}

// Collects the shared actions into the four menus. Since the menus hold no copies,
// setEncryptionStatus can hide or disable an entry through its action without knowing where it is
// shown.
void BrevaltGUI::createMenuBar()
{
    appMenuBar = new QMenuBar();
    QMenu* file = appMenuBar->addMenu(tr("&File"));
    file->addAction(backupWalletAction);
    file->addAction(exportAction);
    file->addAction(signMessageAction);
    file->addAction(verifyMessageAction);
    file->addSeparator();
    file->addAction(quitAction);

    QMenu* settings = appMenuBar->addMenu(tr("&Settings"));
    settings->addAction(encryptWalletAction);
    settings->addAction(changePassphraseAction);
    settings->addAction(unlockWalletAction);
    settings->addAction(lockWalletAction);
    settings->addSeparator();
    settings->addAction(optionsAction);
    settings->addAction(showBackupsAction);

    QMenu* resources = appMenuBar->addMenu(tr("&Resources"));
    resources->addAction(pioAction);
    resources->addAction(forumAction);
    resources->addAction(explorerAction);
    resources->addAction(chatAction);
    resources->addSeparator();

    QMenu* help = appMenuBar->addMenu(tr("&Help"));
    help->addAction(openRPCConsoleAction);
    help->addSeparator();
    help->addAction(aboutAction);
    help->addAction(aboutQtAction);
    // The window takes over the menu bar here.
    setMenuBar(appMenuBar);
}

// Builds the vertical strip of tabs on the left: picture, tabs, then a spacer that fills the rest.
// It also reads the lite mode setting and makes the network label for the status bar.
void BrevaltGUI::createToolBars()
{
    toolbar = new QToolBar(tr("Tabs toolbar"), this);
    toolbar->setObjectName("tabs");
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Suppresses the context menu, through which the user could otherwise hide the tool bar and
    // lose the tabs.
    toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    toolbar->setOrientation(Qt::Vertical);
    toolbar->setMovable(false);
    addToolBar(Qt::LeftToolBarArea, toolbar);
    if (fUseBlackTheme)
        toolbar->setStyleSheet("#tabs { color: #000000; background-color: #0F0F0F; border: none; padding-top: 0px; "
                               "padding-bottom: 0px; }");
    else
        toolbar->setStyleSheet(
            "QToolButton { color: #ffffff; font-size: 13px; font-weight: 500; font-family: 'Roboto'; padding: 5px; "
            "padding-left: 8px; border: none; }QToolButton:hover { background-color: #404040; border: none; "
            "padding-top: 5px; padding-bottom: 5px; }QToolButton:checked { background-color: #ffffff; color: "
            "#B22222; border: none; padding-top: 5px; padding-bottom: 5px; }QToolButton:pressed { "
            "background-color: #696969; border: none; padding-top: 5px; padding-bottom: 5px; }#tabs { color: "
            "#000000; background-color: #000000; border: none; padding-top: 0px; padding-bottom: 0px; }");

    QLabel* header = new QLabel();
    header->setObjectName("header");
    header->setStyleSheet("#header { border: none; }");
    header->setMinimumSize(156, 156);
    header->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    header->setPixmap(QPixmap(":/images/header"));
    header->setScaledContents(false);
    toolbar->addWidget(header)->setObjectName("headerAction");

    fLiteMode = GetBoolArg("-litemode", false);
    std::vector<QAction*> tabs = {overviewAction, receiveCoinsAction, sendCoinsAction, historyAction,
                                  addressBookAction, masternodeManagerAction};
    // In lite mode the messages tab is left out of the tool bar. The action itself still exists,
    // so setToolBarDefaultIcons and switchTo can go on using it without a check.
    if (!fLiteMode)
        tabs.push_back(messageAction);
    tabs.insert(tabs.end(), {blockAction, TradingAction, investAction, communityAction});
    // The items are as wide as the widest label needs, 156 at least, so no
    // tab's label is cut in any font or translation.
    int nItemWidth = TOOLBAR_ITEM_WIDTH;
    // Two passes are needed: the widest button is known only after all have been added and
    // measured. With hints of 150, 171 and 160 the first pass ends at 171 and the second gives
    // every tab that width. The button exists only once its action is in the tool bar, hence the
    // addAction before the lookup.
    for (QAction* action : tabs) {
        toolbar->addAction(action);
        if (QWidget* button = toolbar->widgetForAction(action))
            nItemWidth = std::max(nItemWidth, button->sizeHint().width());
    }
    for (QAction* action : tabs) {
        if (QWidget* button = toolbar->widgetForAction(action))
            button->setFixedWidth(nItemWidth);
    }
    // Keeps the picture as wide as the tabs and centres it, so a long translated label does not
    // leave it off to one side.
    header->setFixedWidth(nItemWidth);
    header->setAlignment(Qt::AlignCenter);

    QWidget* spacer = new QWidget();
    // Vertical expansion takes up the free height and so keeps the tabs at the top. Horizontally
    // the fixed width set below decides, in line with the tabs.
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    spacer->setStyleSheet(fUseBlackTheme ? "QWidget { background: #0F0F0F; }" : "QWidget { background: none; }");
    toolbar->addWidget(spacer);
    spacer->setFixedWidth(nItemWidth);
    // Never shorter than all its tabs: none goes behind the overflow button,
    // which the tool bar's style sheet would draw black on black.
    toolbar->setMinimumHeight(toolbar->sizeHint().height());

    // Empty until setClientModel writes the network into it; createStatusBar gives it its place
    // among the status icons.
    netLabel = new QLabel();
    netLabel->setObjectName("netLabel");
    netLabel->setStyleSheet("#netLabel { color: #efefef; }");
}

// Hooks this window into the dock handler, a single object that is not owned by the window. The
// destructor takes the hook back, because the handler would otherwise keep a pointer to a
// destroyed window.
void BrevaltGUI::createDock()
{
    MacDockIconHandler* dockIconHandler = MacDockIconHandler::instance();
    dockIconHandler->setMainWindow(this);
    QMenu* dockMenu = dockIconHandler->dockMenu();
    // The menu lives as long as the handler, so entries left in it by an earlier window must go
    // before this one adds its own.
    dockMenu->clear();
    dockMenu->addAction(toggleHideAction);
    dockMenu->addSeparator();
    dockMenu->addAction(receiveCoinsAction);
    dockMenu->addAction(sendCoinsAction);
    dockMenu->addSeparator();
    dockMenu->addAction(signMessageAction);
    dockMenu->addAction(verifyMessageAction);
    dockMenu->addSeparator();
    dockMenu->addAction(optionsAction);
    dockMenu->addAction(openRPCConsoleAction);
    dockMenu->addAction(showBackupsAction);
    // The platform of the original design had no tray; here the dock's tray
    // icon also carries the balloons when the desktop has no better channel.
    trayIcon = dockIconHandler->trayIcon();
    // The later notifications of this window go through this object. The tray icon it gets can be
    // null; closeEvent checks for that too.
    notificatorInstance = new Notificator(QApplication::applicationName(), trayIcon, this);
}

// Builds the row of status icons on the right and the progress display on the left. The icons
// start without pictures; the setters called from the model methods and updateStakingIcon fill
// them.
void BrevaltGUI::createStatusBar()
{
    statusBar()->setSizeGripEnabled(false);
    QFrame* frameBlocks = new QFrame();
    frameBlocks->setContentsMargins(0, 0, 0, 0);
    frameBlocks->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    frameBlocks->setStyleSheet("QWidget { background: none; margin-bottom: 5px; }");
    QHBoxLayout* frameBlocksLayout = new QHBoxLayout(frameBlocks);
    frameBlocksLayout->setContentsMargins(3, 0, 3, 0);
    frameBlocksLayout->setSpacing(3);
    frameBlocksLayout->setAlignment(Qt::AlignHCenter);
    labelEncryptionIcon = new QLabel();
    labelEncryptionIcon->setObjectName("labelEncryptionIcon");
    labelStakingIcon = new QLabel();
    labelStakingIcon->setObjectName("labelStakingIcon");
    labelConnectionsIcon = new QLabel();
    labelConnectionsIcon->setObjectName("labelConnectionsIcon");
    labelBlocksIcon = new QLabel();
    labelBlocksIcon->setObjectName("labelBlocksIcon");
    frameBlocksLayout->addWidget(labelEncryptionIcon);
    frameBlocksLayout->addWidget(labelStakingIcon);
    frameBlocksLayout->addWidget(labelConnectionsIcon);
    frameBlocksLayout->addWidget(labelBlocksIcon);
    frameBlocksLayout->addWidget(netLabel);

    // With -staking=0 no timer is made and the staking icon stays empty. Otherwise it is refreshed
    // every 20 seconds, with one call at once so that the first picture does not wait for the
    // first tick. The label owns the timer, so both end together.
    if (GetBoolArg("-staking", true)) {
        QTimer* timerStakingIcon = new QTimer(labelStakingIcon);
        connect(timerStakingIcon, &QTimer::timeout, this, &BrevaltGUI::updateStakingIcon);
        timerStakingIcon->start(20000);
        updateStakingIcon();
    }

    progressBarLabel = new QLabel();
    progressBarLabel->setObjectName("progressBarLabel");
    // Label and bar stay hidden until setNumBlocks finds the chain behind.
    progressBarLabel->setVisible(false);
    progressBar = new QProgressBar();
    progressBar->setObjectName("progressBar");
    progressBar->setAlignment(Qt::AlignCenter);
    progressBar->setVisible(false);
    // The class name of the running style decides whether the bar gets its own look, which is
    // limited to the two Windows styles named here and to the normal theme.
    const QString styleName = QApplication::style()->metaObject()->className();
    if (!fUseBlackTheme && (styleName == "QWindowsStyle" || styleName == "QWindowsXPStyle"))
        progressBar->setStyleSheet(
            "QProgressBar { color: #ffffff;background-color: #e8e8e8; border: 1px solid grey; border-radius: 7px; "
            "padding: 1px; text-align: center; } QProgressBar::chunk { background: QLinearGradient(x1: 0, y1: 0, "
            "x2: 1, y2: 0, stop: 0 #FF8000, stop: 1 orange); border-radius: 7px; margin: 0px; }");
    statusBar()->addWidget(progressBarLabel);
    statusBar()->addWidget(progressBar);
    // Permanent widgets sit at the right and are not covered by temporary messages such as the
    // actions' status tips, unlike the progress label and bar.
    statusBar()->addPermanentWidget(frameBlocks);
    statusBar()->setObjectName("statusBar");
    if (fUseBlackTheme)
        statusBar()->setStyleSheet("#statusBar { color: #ffffff; background-color: #0F0F0F; border-bottom-color: "
                                   "rgb(195,23,22); border-bottom-style: solid; border-bottom-width: 4px;}");
    else
        statusBar()->setStyleSheet("#statusBar { color: #ffffff; background-color: qradialgradient(cx: -0.8, cy: 0, "
                                   "fx: -0.8, fy: 0, radius: 0.6, stop: 0 #101010, stop: 1 #404040);  }");

    // The format is given explicitly and needs a Qt image plug-in that can read it. setNumBlocks
    // asks isValid before showing the movie and uses a still picture otherwise.
    syncIconMovie = new QMovie(fUseBlackTheme ? ":/movies/update_spinner_black" : ":/movies/update_spinner", "mng",
                               this);
}

// Connects the window to the node's model. The network label depends on the global network
// settings alone and is set even for a null model; a null model then just clears the member.
void BrevaltGUI::setClientModel(ClientModel* model)
{
    if (fOnlyTor && !IsLimited(NET_TOR))
        netLabel->setText("TOR");
    else if (!fOnlyTor)
        netLabel->setText("CLEARNET");

    // Stored before the calls below, because setNumBlocks reads the member and returns at once
    // while it is null.
    clientModel = model;
    if (!model)
        return;
    if (model->isTestNet()) {
        setWindowTitle(windowTitle() + QString(" ") + tr("[testnet]"));
        MacDockIconHandler::instance()->setIcon(QIcon(":icons/brevalt_testnet"));
    }
    // The current value is shown first and changes are followed afterwards; without the direct
    // call the icon would stay empty until the first change. The block count is handled in the
    // same way.
    setNumConnections(model->getNumConnections());
    connect(model, &ClientModel::numConnectionsChanged, this, &BrevaltGUI::setNumConnections);
    setNumBlocks(model->getNumBlocks());
    connect(model, &ClientModel::numBlocksChanged, this, &BrevaltGUI::setNumBlocks);
    connect(model, &ClientModel::message, this, &BrevaltGUI::message);
    connect(model, &ClientModel::showProgress, this, &BrevaltGUI::showProgress);

    overviewPage->setClientModel(model);
    rpcConsole->setClientModel(model);
    addressBookPage->setOptionsModel(model->getOptionsModel());
    receiveCoinsPage->setOptionsModel(model->getOptionsModel());
}

// Connects the window and its pages to the wallet's model. A null model is stored and nothing else
// is done, which leaves the wallet slots returning early.
void BrevaltGUI::setWalletModel(WalletModel* model)
{
    walletModel = model;
    if (!model)
        return;
    connect(model, &WalletModel::message, this, &BrevaltGUI::message);
    connect(sendCoinsPageInstance, &SendCoinsDialog::message, this, &BrevaltGUI::message);

    transactionView->setModel(model);
    overviewPage->setWalletModel(model);
    addressBookPage->setModel(model->getAddressTableModel());
    receiveCoinsPage->setModel(model->getAddressTableModel());
    sendCoinsPageInstance->setModel(model);
    signVerifyMessageDialog->setModel(model);
    blockBrowser->setModel(model);
    masternodeManagerPage->setWalletModel(model);
    tradingDialogPage->setModel(model);

    // Shows the present state at once, since the signal connected next reports later changes only.
    setEncryptionStatus(model->getEncryptionStatus());
    connect(model, &WalletModel::encryptionStatusChanged, this, &BrevaltGUI::setEncryptionStatus);
    connect(model, &WalletModel::showProgress, this, &BrevaltGUI::showProgress);
    connect(model->getTransactionTableModel(), &QAbstractItemModel::rowsInserted, this,
            &BrevaltGUI::incomingTransaction);
    // Here the sender is the model and not the menu action, so unlockWallet opens the ordinary
    // unlock dialog and not the one for staking.
    connect(model, &WalletModel::requireUnlock, this, &BrevaltGUI::unlockWallet);
    // A payment's fee that rose above the confirmed one is asked here again.
    connect(model, &WalletModel::requireFeeConfirmation, this, &BrevaltGUI::askFee, Qt::DirectConnection);
}

// Connects the message page and the notifications for new messages. Model errors go to error(),
// which keeps the given title and shows a critical icon.
void BrevaltGUI::setMessageModel(MessageModel* model)
{
    messageModel = model;
    if (!model)
        return;
    connect(model, &MessageModel::error, this, &BrevaltGUI::error);
    messagePage->setModel(model);
    connect(model, &QAbstractItemModel::rowsInserted, this, &BrevaltGUI::incomingMessage);
}

// Switches the wallet actions as one group. setEncryptionStatus sets the enabled state of the
// encrypt and passphrase actions too, so for those two the later call decides.
void BrevaltGUI::setWalletActionsEnabled(bool fEnabled)
{
    for (QAction* action : {encryptWalletAction, backupWalletAction, changePassphraseAction, unlockWalletAction,
                            lockWalletAction, signMessageAction, verifyMessageAction})
        action->setEnabled(fEnabled);
}

// Takes the highlight off every tab, so that switchTo does not have to remember which one had it.
// A new tab needs its plain icon here as well, or it would stay highlighted after the user leaves
// it.
void BrevaltGUI::setToolBarDefaultIcons()
{
    overviewAction->setIcon(QIcon(":/icons/overview"));
    receiveCoinsAction->setIcon(QIcon(":/icons/receiving_addresses"));
    sendCoinsAction->setIcon(QIcon(":/icons/send"));
    historyAction->setIcon(QIcon(":/icons/transactionlist"));
    addressBookAction->setIcon(QIcon(":/icons/address-book"));
    masternodeManagerAction->setIcon(QIcon(":/icons/masternodes"));
    messageAction->setIcon(QIcon(":/icons/edit"));
    investAction->setIcon(QIcon(":/icons/invest"));
    communityAction->setIcon(QIcon(":/icons/community"));
    blockAction->setIcon(QIcon(":/icons/block"));
    TradingAction->setIcon(QIcon(":/icons/trade"));
}

// The single place where a tab becomes current. The overlay is the highlighted icon of the tab,
// and a null page leaves the stack as it is. The export receiver must have a slot named
// exportClicked, which is looked up by name at run time, so a misspelt or missing slot is not
// caught by the compiler.
void BrevaltGUI::switchTo(QAction* action, QWidget* page, const char* overlay, QObject* exportReceiver)
{
    setToolBarDefaultIcons();
    if (overlay)
        action->setIcon(QIcon(overlay));
    // setChecked does not emit triggered, so calling a goto method from code does not run that
    // method a second time.
    action->setChecked(true);
    if (page)
        centralStackedWidget->setCurrentWidget(page);
    // The previous page must be dropped first. Otherwise going from the history to the address
    // book would leave both connected, and one click on Export would start two exports; opening
    // the same page twice would double its own.
    exportAction->disconnect(SIGNAL(triggered()));
    exportAction->disconnect(SIGNAL(triggered(bool)));
    exportAction->setEnabled(exportReceiver != nullptr);
    if (exportReceiver)
        connect(exportAction, SIGNAL(triggered()), exportReceiver, SLOT(exportClicked()));
}

void BrevaltGUI::gotoOverviewPage()
{
    switchTo(overviewAction, overviewPage, ":/icons/overviewoverlay");
}

// The receiver of Export is the view inside the page, because transactionsPage itself is just a
// plain container widget.
void BrevaltGUI::gotoHistoryPage()
{
    switchTo(historyAction, transactionsPage, ":/icons/transactionlistoverlay", transactionView);
}

void BrevaltGUI::gotoAddressBookPage()
{
    switchTo(addressBookAction, addressBookPage, ":/icons/address-bookoverlay", addressBookPage);
}

void BrevaltGUI::gotoReceiveCoinsPage()
{
    switchTo(receiveCoinsAction, receiveCoinsPage, ":/icons/receiving_addressesoverlay", receiveCoinsPage);
}

void BrevaltGUI::gotoSendCoinsPage()
{
    switchTo(sendCoinsAction, sendCoinsPageInstance, ":/icons/sendoverlay");
}

void BrevaltGUI::gotoMasternodeManagerPage()
{
    switchTo(masternodeManagerAction, masternodeManagerPage, ":/icons/masternodesoverlay");
}

void BrevaltGUI::gotoMessagePage()
{
    switchTo(messageAction, messagePage, ":/icons/editoverlay", messagePage);
}

void BrevaltGUI::gotoBlockBrowser()
{
    switchTo(blockAction, blockBrowser, ":/icons/blockoverlay");
}

void BrevaltGUI::gotoTradingPage()
{
    switchTo(TradingAction, tradingDialogPage, ":/icons/tradeoverlay");
}

// The tab is checked and highlighted, but the stack keeps showing the page it had, because the
// content opens outside the window.
void BrevaltGUI::gotoinvestPage()
{
    switchTo(investAction, nullptr, ":/icons/investoverlay");
    openLink(WebLinks::HOME);
}

void BrevaltGUI::gotocommunityPage()
{
    switchTo(communityAction, nullptr, ":/icons/communityoverlay");
    openLink(WebLinks::COMMUNITY);
}

// Opens the signing side of the dialog and leaves the current tab and page alone. An empty address
// does not overwrite the one already in the dialog.
void BrevaltGUI::gotoSignMessageTab(QString addr)
{
    signVerifyMessageDialog->showTab_SM(true);
    if (!addr.isEmpty())
        signVerifyMessageDialog->setAddress_SM(addr);
}

void BrevaltGUI::gotoVerifyMessageTab(QString addr)
{
    signVerifyMessageDialog->showTab_VM(true);
    if (!addr.isEmpty())
        signVerifyMessageDialog->setAddress_VM(addr);
}

// Hands the address to the desktop, which picks the program to open it. The result is not looked
// at, so a failure shows nothing here.
void BrevaltGUI::openLink(const char* url)
{
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(url)));
}

void BrevaltGUI::pioClicked()
{
    openLink(WebLinks::WEBSITE);
}

void BrevaltGUI::forumClicked()
{
    openLink(WebLinks::FORUM);
}

void BrevaltGUI::chainClicked()
{
    openLink(WebLinks::CHAT);
}

void BrevaltGUI::explorerClicked()
{
    openLink(WebLinks::EXPLORER);
}

void BrevaltGUI::changeEvent(QEvent* e)
{
    QMainWindow::changeEvent(e);
}

// The base class decides first, so isAccepted below tells whether the window is really closing.
// Triggering the quit action and not quitting directly also hides the console, which is connected
// to the same action.
void BrevaltGUI::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    // A hidden window comes back only through the tray icon: without one
    // (none made, or the desktop's tray gone since), closing quits as the
    // quit action does.
    if (event->isAccepted() && (!trayIcon || !GetDesktopPlatform()->hasSystemTray()))
        quitAction->trigger();
}

// Qt sends a drop only after the drag was accepted here, so data without URLs never gets as far as
// dropEvent.
void BrevaltGUI::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

// Passes each dropped URL to the send page. One usable URI is enough: with three dropped and one
// understood, the send page opens and no warning appears for the other two. The warning comes when
// none could be used.
void BrevaltGUI::dropEvent(QDropEvent* event)
{
    if (event->mimeData()->hasUrls()) {
        int nValidUrisFound = 0;
        for (const QUrl& uri : event->mimeData()->urls()) {
            if (sendCoinsPageInstance->handleURI(uri.toString()))
                nValidUrisFound++;
        }
        if (nValidUrisFound)
            gotoSendCoinsPage();
        else
            notificatorInstance->notify(Notificator::Warning, tr("URI handling"),
                                        tr("URI can not be parsed! This can be caused by an invalid Tavrin address "
                                           "or malformed URI parameters."),
                                        QIcon(), NOTIFY_TIMEOUT_MS);
    }
    event->acceptProposedAction();
}

// Takes one payment URI. On success the window is brought back before the send page is selected;
// on failure the window stays as it is and a notification tells the user.
void BrevaltGUI::handleURI(QString strURI)
{
    if (sendCoinsPageInstance->handleURI(strURI)) {
        showNormalIfMinimized();
        gotoSendCoinsPage();
    } else {
        notificatorInstance->notify(Notificator::Warning, tr("URI handling"),
                                    tr("URI can not be parsed! This can be caused by an invalid Tavrin address or "
                                       "malformed URI parameters."),
                                    QIcon(), NOTIFY_TIMEOUT_MS);
    }
}

// Brings the window to the user, trying the states in order and acting on the first that holds:
// hidden, minimized, covered by others. fToggleHidden counts only when none of these applies, so a
// toggle hides just a window that is in plain view; with false such a window is left alone.
void BrevaltGUI::showNormalIfMinimized(bool fToggleHidden)
{
    if (isHidden()) {
        show();
        activateWindow();
    } else if (isMinimized()) {
        showNormal();
        activateWindow();
    } else if (GUIUtil::isObscured(this)) {
        raise();
        activateWindow();
    } else if (fToggleHidden) {
        hide();
    }
}

// Passes false so that a request to show the window cannot hide it. The raise and activation
// follow in any case, because showNormalIfMinimized does nothing for a window it takes to be in
// view.
void BrevaltGUI::bringToFront()
{
    LogPrintf("Window brought to the front at another start's request\n");
    showNormalIfMinimized(false);
    raise();
    activateWindow();
}

void BrevaltGUI::toggleHidden()
{
    showNormalIfMinimized(true);
}

// Chooses one of five pictures in steps of three: none, 1 to 3, 4 to 6, 7 to 9, and ten or more.
// Eight connections give connect_3.
void BrevaltGUI::setNumConnections(int count)
{
    QString icon;
    switch (count) {
    case 0: icon = "connect_0"; break;
    case 1: case 2: case 3: icon = "connect_1"; break;
    case 4: case 5: case 6: icon = "connect_2"; break;
    case 7: case 8: case 9: icon = "connect_3"; break;
    default: icon = "connect_4"; break;
    }
    labelConnectionsIcon->setPixmap(QIcon(themedIcon(icon)).pixmap(STATUS_ICON_SIZE, STATUS_ICON_SIZE));
    labelConnectionsIcon->setToolTip(tr("%n active connection(s) to Tavrin network", "", count));
}

// Judges by the age of the last block, not by the count, whether the chain is up to date, and sets
// the icon, the progress display and the overview's warning to match. The count serves the tool
// tip and the animation.
void BrevaltGUI::setNumBlocks(int count)
{
    if (!clientModel)
        return;
    const int64_t nNow = GetTime();
    // Negative when the last block's date is ahead of this clock; that passes the test below and
    // counts as up to date.
    const int secs = (int)(nNow - clientModel->getLastBlockDate().toSecsSinceEpoch());
    const int total = (int)(nNow - (int64_t)Params().GenesisBlock().nTime);

    QString tooltip = tr("Processed %1 blocks of transaction history.").arg(count);
    // The limit is 5399 seconds, so a block 90 minutes old already counts as behind. At that point
    // TimeBehindText gives 5400 / 3600, "1 hour(s)", so the lag is not shown as zero hours.
    if (secs <= 90 * 60 - 1) {
        tooltip = tr("Up to date") + QString(".<br>") + tooltip;
        labelBlocksIcon->setPixmap(QIcon(themedIcon("synced")).pixmap(STATUS_ICON_SIZE, STATUS_ICON_SIZE));
        overviewPage->showOutOfSyncWarning(false);
        progressBarLabel->setVisible(false);
        progressBar->setVisible(false);
    } else {
        const QString timeBehindText = TimeBehindText(secs);
        progressBarLabel->setText(clientModel->isImporting() ? tr("Importing blocks...")
                                                             : tr("Synchronizing with network..."));
        progressBarLabel->setStyleSheet("QLabel { color: #ffffff; }");
        progressBarLabel->setVisible(true);
        // The format replaces the usual percentage with the lag, while the bar's length still
        // shows the share of time covered.
        progressBar->setFormat(tr("%1 behind").arg(timeBehindText));
        // The bar measures time since the genesis block. If that was 1,000,000 seconds ago and the
        // last block is 250,000 seconds old, the maximum is 1,000,000 and the value 750,000: three
        // quarters full, with the text "2 day(s) behind".
        progressBar->setMaximum(total);
        progressBar->setValue(total - secs);
        progressBar->setVisible(true);

        tooltip = tr("Catching up...") + QString("<br>") + tooltip;
        if (syncIconMovie->isValid()) {
            labelBlocksIcon->setMovie(syncIconMovie);
            // The movie is moved on by hand, one frame for a changed block count, so the spinner
            // stands still when no blocks arrive.
            if (count != prevBlocks)
                syncIconMovie->jumpToNextFrame();
        } else {
            // No image plug-in for the animation: a still picture instead.
            labelBlocksIcon->setPixmap(QIcon(themedIcon("synced")).pixmap(STATUS_ICON_SIZE, STATUS_ICON_SIZE));
        }
        prevBlocks = count;
        overviewPage->showOutOfSyncWarning(true);

        tooltip += QString("<br>");
        tooltip += tr("Last received block was generated %1 ago.").arg(timeBehindText);
        tooltip += QString("<br>");
        tooltip += tr("Transactions after this will not yet be visible.");
    }
    // Keeps the lines of the tool tip from wrapping; the breaks put in above remain.
    tooltip = QString("<nobr>") + tooltip + QString("</nobr>");
    labelBlocksIcon->setToolTip(tooltip);
    progressBarLabel->setToolTip(tooltip);
    progressBar->setToolTip(tooltip);
    statusBar()->setVisible(true);
}

// Refreshes nWeight if both locks are free at this moment. If either is busy, the old weight stays
// and the next tick tries again. The locks are taken with cs_main before the wallet's; keep that
// order, since taking them the other way round elsewhere risks a deadlock.
void BrevaltGUI::updateWeight()
{
    if (!pwalletMain)
        return;
    TRY_LOCK(cs_main, lockMain);
    if (!lockMain)
        return;
    TRY_LOCK(pwalletMain->cs_wallet, lockWallet);
    if (!lockWallet)
        return;
    nWeight = (uint64_t)pwalletMain->GetStakeWeight();
}

// Runs at start and on each timer tick. It shows staking as on when a search interval has been
// recorded and the wallet has weight; otherwise it looks for the reason to name in the tool tip.
void BrevaltGUI::updateStakingIcon()
{
    updateWeight();
    // The test of nWeight also protects stakingToolTip, which divides by it.
    if (nLastCoinStakeSearchInterval && nWeight) {
        {
            // The inner block lets go of cs_main before the label is changed. If the lock is busy,
            // the network weight from an earlier tick is used for the estimate.
            TRY_LOCK(cs_main, lockMain);
            if (lockMain) {
                AssertLockHeld(cs_main);
                nNetworkWeight = (uint64_t)GetPoSKernelPS();
            }
        }
        labelStakingIcon->setPixmap(QIcon(themedIcon("staking_on")).pixmap(STATUS_ICON_SIZE, STATUS_ICON_SIZE));
        labelStakingIcon->setToolTip(stakingToolTip(nWeight, nNetworkWeight));
        return;
    }
    labelStakingIcon->setPixmap(QIcon(themedIcon("staking_off")).pixmap(STATUS_ICON_SIZE, STATUS_ICON_SIZE));
    bool fOffline = false;
    {
        // Busy: the peers are not counted this tick.
        TRY_LOCK(cs_vNodes, lockNodes);
        // When the lock was not obtained, fOffline stays false and the checks below look for
        // another reason.
        if (lockNodes) {
            AssertLockHeld(cs_vNodes);
            fOffline = vNodes.empty();
        }
    }
    bool fSyncing = false;
    {
        TRY_LOCK(cs_main, lockMain);
        // The order of the operands matters: IsInitialBlockDownload is asked only while cs_main is
        // held. A busy lock counts as not syncing for this tick.
        fSyncing = lockMain && IsInitialBlockDownload();
    }
    // The first reason that applies is shown, so a locked wallet that is also offline reads as
    // locked. The plain "Not staking" remains for a wallet that has weight when none of the other
    // reasons was found.
    if (pwalletMain && pwalletMain->IsLocked())
        labelStakingIcon->setToolTip(tr("Not staking because wallet is locked"));
    else if (fOffline)
        labelStakingIcon->setToolTip(tr("Not staking because wallet is offline"));
    else if (fSyncing)
        labelStakingIcon->setToolTip(tr("Not staking because wallet is syncing"));
    else if (nWeight)
        labelStakingIcon->setToolTip(tr("Not staking"));
    else
        labelStakingIcon->setToolTip(tr("Not staking because you don't have mature coins"));
}

// Estimates the time to a reward as 90 seconds times the network's weight over the wallet's own.
// nWeightIn must not be zero. With 2,000,000,000 against 80,000,000,000 the result is 90 * 40 =
// 3600 seconds, shown as "1 hour(s)".
QString BrevaltGUI::stakingToolTip(uint64_t nWeightIn, uint64_t nNetworkWeightIn)
{
    const unsigned int nEstimateTime = (unsigned int)(90 * nNetworkWeightIn / nWeightIn);
    QString text;
    if (nEstimateTime < 60)
        text = tr("%n second(s)", "", nEstimateTime);
    else if (nEstimateTime < 60 * 60)
        text = tr("%n minute(s)", "", nEstimateTime / 60);
    else if (nEstimateTime < 24 * 60 * 60)
        text = tr("%n hour(s)", "", nEstimateTime / (60 * 60));
    else
        text = tr("%n day(s)", "", nEstimateTime / (60 * 60 * 24));
    // Both weights are divided by 100,000,000 for display and lose their fraction: the example's
    // figures read 20 and 800.
    return tr("Staking.<br>Your weight is %1<br>Network weight is %2<br>Expected time to earn reward is %3")
        .arg(nWeightIn / 100000000)
        .arg(nNetworkWeightIn / 100000000)
        .arg(text);
}

// Sets the lock icon, its tool tip and which wallet actions can be used for the given status. The
// flag for staking only is looked at first and overrides the status, because the status alone does
// not tell the two kinds of unlocking apart here.
void BrevaltGUI::setEncryptionStatus(int status)
{
    if (fWalletUnlockStakingOnly) {
        labelEncryptionIcon->setPixmap(QIcon(themedIcon("lock_open")).pixmap(STATUS_ICON_SIZE, STATUS_ICON_SIZE));
        labelEncryptionIcon->setToolTip(
            tr("Wallet is <b>encrypted</b> and currently <b>unlocked for staking only</b>"));
        changePassphraseAction->setEnabled(false);
        // Both entries are shown in this state, while a full unlock shows Lock alone and a locked
        // wallet shows Unlock alone.
        unlockWalletAction->setVisible(true);
        lockWalletAction->setVisible(true);
        encryptWalletAction->setEnabled(false);
        return;
    }
    // Unlocked for mixing only is unlocked as far as these show.
    if (status == WalletModel::UnlockedForMixingOnly)
        status = WalletModel::Unlocked;
    switch (status) {
    // The one state in which Encrypt can be used; there is no passphrase to change and nothing to
    // lock or unlock, so those entries are disabled or hidden.
    case WalletModel::NotEncrypted:
        labelEncryptionIcon->setPixmap(QIcon(themedIcon("lock_open")).pixmap(STATUS_ICON_SIZE, STATUS_ICON_SIZE));
        labelEncryptionIcon->setToolTip(tr("Wallet is <b>not encrypted</b>"));
        changePassphraseAction->setEnabled(false);
        unlockWalletAction->setVisible(false);
        lockWalletAction->setVisible(false);
        encryptWalletAction->setEnabled(true);
        break;
    case WalletModel::Locked:
        labelEncryptionIcon->setPixmap(QIcon(themedIcon("lock_closed")).pixmap(STATUS_ICON_SIZE, STATUS_ICON_SIZE));
        labelEncryptionIcon->setToolTip(tr("Wallet is <b>encrypted</b> and currently <b>locked</b>"));
        changePassphraseAction->setEnabled(true);
        unlockWalletAction->setVisible(true);
        lockWalletAction->setVisible(false);
        encryptWalletAction->setEnabled(false);
        break;
    case WalletModel::Unlocked:
        labelEncryptionIcon->setPixmap(QIcon(themedIcon("lock_open")).pixmap(STATUS_ICON_SIZE, STATUS_ICON_SIZE));
        labelEncryptionIcon->setToolTip(tr("Wallet is <b>encrypted</b> and currently <b>unlocked</b>"));
        changePassphraseAction->setEnabled(true);
        unlockWalletAction->setVisible(false);
        lockWalletAction->setVisible(true);
        encryptWalletAction->setEnabled(false);
        break;
    // An unknown status leaves the icon and the actions as they were.
    default:
        break;
    }
}

// Shows a message as a box or as a notification. The caller's modal argument decides which; the
// style supplies the title, the icon and the buttons.
void BrevaltGUI::message(const QString& title, const QString& message, bool modal, unsigned int style)
{
    // The secret bit says how to log, not how to show.
    const unsigned int nStyle = style & ~CUIInterface::SECURE;
    QString strTitle = tr("Tavrin") + " - ";
    // Compares the whole style, not single bits. Exactly MSG_ERROR gives "Tavrin - Error" and
    // drops the caller's title, while a style that differs from all three in any bit keeps that
    // title.
    if (nStyle == CUIInterface::MSG_INFORMATION)
        strTitle += tr("Information");
    else if (nStyle == CUIInterface::MSG_WARNING)
        strTitle += tr("Warning");
    else if (nStyle == CUIInterface::MSG_ERROR)
        strTitle += tr("Error");
    else
        strTitle += title;

    int nNotifyIcon = Notificator::Information;
    QMessageBox::Icon nMBoxIcon = QMessageBox::Information;
    // These are tests of single bits, so the icon is right even when the comparison above found no
    // match. Error is tested before warning and wins if both are set.
    if (nStyle & CUIInterface::ICON_ERROR) {
        nNotifyIcon = Notificator::Critical;
        nMBoxIcon = QMessageBox::Critical;
    } else if (nStyle & CUIInterface::ICON_WARNING) {
        nNotifyIcon = Notificator::Warning;
        nMBoxIcon = QMessageBox::Warning;
    }

    if (modal) {
        // The button bits are used as Qt button values without translation, so the button
        // constants in CUIInterface must keep the same numbers as QMessageBox. A style without
        // buttons gets Ok.
        QMessageBox::StandardButtons buttons =
            QMessageBox::StandardButtons((int)(nStyle & CUIInterface::BTN_MASK));
        if (!buttons)
            buttons = QMessageBox::Ok;
        QMessageBox mBox(nMBoxIcon, strTitle, message, buttons);
        // Blocks the caller until the box is closed, while events go on being handled. The button
        // pressed is not returned.
        mBox.exec();
    } else {
        notificatorInstance->notify((Notificator::Class)nNotifyIcon, strTitle, message, QIcon(), NOTIFY_TIMEOUT_MS);
    }
}

// The simpler counterpart of message(): the title is shown as given, the icon is critical in both
// forms, and the box belongs to this window.
void BrevaltGUI::error(const QString& title, const QString& message, bool modal)
{
    if (modal) {
        QMessageBox box(QMessageBox::Critical, title, message, QMessageBox::Ok, this);
        box.setDefaultButton(QMessageBox::Ok);
        box.exec();
    } else {
        notificatorInstance->notify(Notificator::Critical, title, message, QIcon(), NOTIFY_TIMEOUT_MS);
    }
}

// Answers through payFee, which points into the code that emitted the signal. That is why the
// connection in setWalletModel is direct: the answer must be written before the emit returns.
// Without a client model or its options the value stays as the caller set it. Yes is the default
// button; Cancel or closing the box gives false.
void BrevaltGUI::askFee(qint64 nFeeRequired, bool* payFee)
{
    if (!clientModel || !clientModel->getOptionsModel())
        return;
    const QString strMessage =
        tr("This transaction is over the size limit. You can still send it for a fee of %1, which goes to the nodes "
           "that process your transaction and helps to support the network. Do you want to pay the fee?")
            .arg(BrevaltUnits::formatWithUnit(clientModel->getOptionsModel()->getDisplayUnit(), nFeeRequired));
    QMessageBox::StandardButton retval = QMessageBox::question(this, tr("Confirm transaction fee"), strMessage,
                                                               QMessageBox::Yes | QMessageBox::Cancel,
                                                               QMessageBox::Yes);
    *payFee = (retval == QMessageBox::Yes);
}

// Announces a new row of the transaction table. Only the first row of an insertion is reported, so
// a batch gives one notification. Nothing is shown during the initial block download or while
// queued transactions are processed, when old entries would flood the user.
void BrevaltGUI::incomingTransaction(const QModelIndex& parent, int start, int)
{
    if (!walletModel || !clientModel || clientModel->inInitialBlockDownload() ||
        walletModel->processingQueuedTransactions())
        return;
    TransactionTableModel* ttm = walletModel->getTransactionTableModel();
    // The edit role gives the plain number, needed for its sign and for formatting in the chosen
    // unit; the other columns are read as the text the table shows. A negative amount is announced
    // as sent, zero or more as incoming.
    const qint64 amount =
        ttm->index(start, TransactionTableModel::Amount, parent).data(Qt::EditRole).toLongLong();
    const QString date = ttm->index(start, TransactionTableModel::Date, parent).data().toString();
    const QString type = ttm->index(start, TransactionTableModel::Type, parent).data().toString();
    const QString address = ttm->index(start, TransactionTableModel::ToAddress, parent).data().toString();
    const QIcon icon =
        qvariant_cast<QIcon>(ttm->index(start, TransactionTableModel::ToAddress, parent).data(Qt::DecorationRole));
    notificatorInstance->notify(
        Notificator::Information, (amount) < 0 ? tr("Sent transaction") : tr("Incoming transaction"),
        tr("Date: %1\nAmount: %2\nType: %3\nAddress: %4\n")
            .arg(date)
            .arg(BrevaltUnits::formatWithUnit(walletModel->getOptionsModel()->getDisplayUnit(), amount, true))
            .arg(type)
            .arg(address),
        icon, NOTIFY_TIMEOUT_MS);
}

// Announces a new message, again for the first inserted row only. Rows the model is inserting from
// its store and rows whose type code is not 1 are passed over.
void BrevaltGUI::incomingMessage(const QModelIndex& parent, int start, int)
{
    if (!messageModel)
        return;
    MessageModel* mm = messageModel;
    if (mm->insertingStoredRows() || mm->index(start, MessageModel::TypeCode, parent).data().toInt() != 1)
        return;
    const QString sent_datetime = mm->index(start, MessageModel::ReceivedDateTime, parent).data().toString();
    const QString from_address = mm->index(start, MessageModel::FromAddress, parent).data().toString();
    const QString to_address = mm->index(start, MessageModel::ToAddress, parent).data().toString();
    // The message text may hold HTML; passing it through a document leaves the readable text
    // without tags for the notification.
    QTextDocument html;
    html.setHtml(mm->index(start, MessageModel::Message, parent).data().toString());
    const QString messageText = html.toPlainText();
    notificatorInstance->notify(Notificator::Information, tr("Incoming Message"),
                                tr("Date: %1\nFrom Address: %2\nTo Address: %3\nMessage: %4\n")
                                    .arg(sent_datetime)
                                    .arg(from_address)
                                    .arg(to_address)
                                    .arg(messageText),
                                QIcon(), NOTIFY_TIMEOUT_MS);
}

// The status is read again after the dialog, however it ended: a cancelled dialog just shows the
// same state once more.
void BrevaltGUI::encryptWallet()
{
    if (!walletModel)
        return;
    AskPassphraseDialog dlg(AskPassphraseDialog::Encrypt, this);
    dlg.setModel(walletModel);
    dlg.exec();
    setEncryptionStatus(walletModel->getEncryptionStatus());
}

// Asks for a target file, starting in the user's documents folder. An empty name means the user
// cancelled and ends it quietly; only a failed copy is reported here.
void BrevaltGUI::backupWallet()
{
    if (!walletModel)
        return;
    const QString saveDir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString filename =
        QFileDialog::getSaveFileName(this, tr("Backup Wallet"), saveDir, tr("Wallet Data (*.dat)"));
    if (filename.isEmpty())
        return;
    if (!walletModel->backupWallet(filename))
        QMessageBox::warning(this, tr("Backup Failed"),
                             tr("There was an error trying to save the wallet data to the new location."),
                             QMessageBox::Ok);
}

// Unlike encryptWallet, this does not refresh the status icon itself, leaving that to the model's
// encryptionStatusChanged signal.
void BrevaltGUI::changePassphrase()
{
    if (!walletModel)
        return;
    AskPassphraseDialog dlg(AskPassphraseDialog::ChangePass, this);
    dlg.setModel(walletModel);
    dlg.exec();
}

// Serves both the menu and the model's requireUnlock, and does nothing unless the wallet is
// locked.
void BrevaltGUI::unlockWallet()
{
    if (!walletModel)
        return;
    if (walletModel->getEncryptionStatus() == WalletModel::Locked) {
        // The signal's sender tells the two apart: the menu action unlocks for staking, any other
        // sender asks for a full unlock. A plain call from code outside a slot has no sender and
        // so also gets the full unlock.
        const AskPassphraseDialog::Mode mode =
            sender() == unlockWalletAction ? AskPassphraseDialog::UnlockStaking : AskPassphraseDialog::Unlock;
        AskPassphraseDialog dlg(mode, this);
        dlg.setModel(walletModel);
        dlg.exec();
    }
}

// Locks without asking. The icon and the menu are not touched here; they follow when the model
// reports the new status.
void BrevaltGUI::lockWallet()
{
    if (!walletModel)
        return;
    walletModel->setWalletLocked(true, SecureString(), false);
}

// The dialog works on the options model inside the client model, so without either there is
// nothing to edit and it does not open.
void BrevaltGUI::optionsClicked()
{
    if (!clientModel || !clientModel->getOptionsModel())
        return;
    OptionsDialog dlg;
    dlg.setModel(clientModel->getOptionsModel());
    dlg.exec();
}

void BrevaltGUI::aboutClicked()
{
    AboutDialog dlg;
    dlg.setModel(clientModel);
    dlg.exec();
}

// Shows the progress of a long task in one dialog. The calls follow a small protocol: 0 starts,
// 100 ends, and anything else moves the bar. Calls without an open dialog, such as 50 with no
// start or a second 100, have no effect.
void BrevaltGUI::showProgress(const QString& title, int nProgress)
{
    if (nProgress == 0) {
        // A second start before the end reuses the dialog: a new one would
        // leave the first, application-modal, on screen for good.
        if (progressDialogInstance) {
            progressDialogInstance->setLabelText(title);
            progressDialogInstance->setValue(0);
            return;
        }
        progressDialogInstance = new QProgressDialog(title, "", 0, 100);
        progressDialogInstance->setWindowModality(Qt::ApplicationModal);
        // Qt normally waits before showing a progress dialog; zero shows it at once. Together with
        // the removed cancel button and the modality this blocks the application's windows until
        // the 100 arrives.
        progressDialogInstance->setMinimumDuration(0);
        progressDialogInstance->setCancelButton(nullptr);
        // Keeps the dialog from closing by itself at its maximum; the branch for 100 is what
        // closes it.
        progressDialogInstance->setAutoClose(false);
        progressDialogInstance->setValue(0);
        progressDialogInstance->show();
    } else if (nProgress == 100) {
        if (progressDialogInstance) {
            progressDialogInstance->close();
            // Deleted later and not at once, because setValue on a modal progress dialog handles
            // events, so this call can run while the same dialog is still inside setValue. The
            // pointer is cleared right away so that the next 0 makes a new dialog.
            progressDialogInstance->deleteLater();
            progressDialogInstance = nullptr;
        }
    } else if (progressDialogInstance) {
        progressDialogInstance->setValue(nProgress);
    }
}

// Carries a shutdown request made elsewhere into Qt; it has to be called repeatedly, since it
// checks just once. The quit is queued, so it runs from the event loop after the caller has
// returned.
void BrevaltGUI::detectShutdown()
{
    if (ShutdownRequested())
        QMetaObject::invokeMethod(QCoreApplication::instance(), "quit", Qt::QueuedConnection);
}
