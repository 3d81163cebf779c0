// The main window without a node: page switching and the export action, the
// tab bar (lite mode), dropped and handed URIs, the status icons, the core's
// messages, the progress dialog and the shutdown poll (incoming messages: the
// message model's tests).

#include "gui/addressbookpage.h"
#include "gui/brevalt.h"
#include "gui/brevaltamountfield.h"
#include "gui/blockbrowser.h"
#include "gui/brevaltgui.h"
#include "gui/guiutil.h"
#include "gui/macdockiconhandler.h"
#include "gui/optionsmodel.h"
#include "gui/masternodemanager.h"
#include "gui/messagepage.h"
#include "gui/overviewpage.h"
#include "gui/sendcoinsdialog.h"
#include "gui/signverifymessagedialog.h"
#include "gui/tradingdialog.h"
#include "gui/transactionview.h"
#include "gui/walletmodel.h"

#include "test/lib/gui/guinode.h"
#include "test/lib/gui/modalresponder.h"
#include "test/lib/gui/recordingdesktop.h"
#include "test/lib/rawhttp.h"

#include "shutdown.h"
#include "ui_interface.h"
#include "util.h"
#include "wallet.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressDialog>
#include <QSettings>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

// A main-network address: the send page takes only URIs whose address is valid.
const char* const URI_ADDRESS = "xUR2V9gj4hEcXjHtnDeQPPxJ4iGxkMUPFm";
const char* const VALID_URI = "tavrin:xUR2V9gj4hEcXjHtnDeQPPxJ4iGxkMUPFm?amount=1";
// The same address as in the valid one, so the amount alone makes it fail.
const char* const INVALID_URI = "tavrin:xUR2V9gj4hEcXjHtnDeQPPxJ4iGxkMUPFm?amount=many";
const char* const URI_WARNING = "URI can not be parsed! This can be caused by an invalid Tavrin address or "
                                "malformed URI parameters.";

// Matches the whole text, with the "&" of the shortcut, and takes the first hit. A miss is
// recorded as a failure but does not stop the test: the caller gets null.
QAction* ActionNamed(QWidget* window, const QString& text)
{
    for (QAction* action : window->findChildren<QAction*>()) {
        if (action->text() == text)
            return action;
    }
    ADD_FAILURE() << "no action " << text.toStdString();
    return nullptr;
}

// QIcon has no comparison of its own, so both are drawn at the same size and compared pixel by
// pixel.
bool SameImage(const QIcon& a, const QIcon& b)
{
    return a.pixmap(16, 16).toImage() == b.pixmap(16, 16).toImage();
}

// Holds only if the label's pixmap was made at 16 by 16 too, since images of different sizes are
// unequal.
bool LabelShows(QLabel* label, const char* icon)
{
    return label->pixmap(Qt::ReturnByValue).toImage() == QIcon(icon).pixmap(16, 16).toImage();
}

// Takes the web addresses the window opens instead of the desktop.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    // Qt calls the handler by its slot name, which is why this class needs Q_OBJECT and the moc
    // include at the end of the file.
    UrlCatcher()
    {
        QDesktopServices::setUrlHandler("https", this, "open");
        QDesktopServices::setUrlHandler("http", this, "open");
    }
    // The handlers are registered for the whole process and point at this object, so they must go
    // before it does.
    ~UrlCatcher() override
    {
        QDesktopServices::unsetUrlHandler("https");
        QDesktopServices::unsetUrlHandler("http");
    }
    QStringList opened;

public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url.toString()); }
};

// Reads the export counter of the page with the given table name, so a test can tell which page an
// export reached.
int ExportsOf(BrevaltGUI& w, const char* page)
{
    if (QString(page) == "history")
        return w.findChild<TransactionView*>()->exportCount();
    if (QString(page) == "messages")
        return w.findChild<MessagePage*>()->exportCount();
    // Two address books live in the window and differ by their tab. The two comparisons must
    // agree: for "receive" the book on the receiving tab matches, for "addresses" the left side is
    // false and the other book matches. -1 means that no book was found.
    for (AddressBookPage* book : w.findChildren<AddressBookPage*>()) {
        if ((QString(page) == "receive") == (book->tab() == AddressBookPage::ReceivingTab))
            return book->exportCount();
    }
    return -1;
}

} // namespace

// Walks the table, calling each slot by name, then checks the tab, the page and the icon, and
// triggers the export to see whose counter moves. The rows run in one window, so each starts from
// the page the row before left.
TEST(MainWindow, PageSwitchingChecksShowsOverlaysAndPointsExport)
{
    RecordingDesktop desktop;
    UrlCatcher urls;
    ModalResponder responder;
    BrevaltGUI w;
    struct Row {
        const char* slot;
        const char* action;
        const char* page; // class of the page shown; null: unchanged
        const char* overlay;
        const char* exports; // the page "&Export..." reaches; null: disabled
    };
    // History comes first because the window opens on the overview; the second row is then a real
    // change of page.
    const Row rows[] = {
        {"gotoHistoryPage", "&TRANSACTIONS", "QWidget", ":/icons/transactionlistoverlay", "history"},
        {"gotoOverviewPage", "&DASHBOARD", "OverviewPage", ":/icons/overviewoverlay", nullptr},
        {"gotoAddressBookPage", "&ADDRESSES", "AddressBookPage", ":/icons/address-bookoverlay", "addresses"},
        {"gotoReceiveCoinsPage", "&RECEIVE", "AddressBookPage", ":/icons/receiving_addressesoverlay", "receive"},
        {"gotoSendCoinsPage", "&SEND", "SendCoinsDialog", ":/icons/sendoverlay", nullptr},
        {"gotoMasternodeManagerPage", "&MASTERNODES", "MasternodeManager", ":/icons/masternodesoverlay", nullptr},
        {"gotoMessagePage", "&MESSAGES", "MessagePage", ":/icons/editoverlay", "messages"},
        {"gotoBlockBrowser", "&Block Explorer", "BlockBrowser", ":/icons/blockoverlay", nullptr},
        {"gotoTradingPage", "&Exchange", "tradingDialog", ":/icons/tradeoverlay", nullptr},
        {"gotoinvestPage", "&TAVRIN HOME", nullptr, ":/icons/investoverlay", nullptr},
        {"gotocommunityPage", "&TAVRIN COMMUNITY", nullptr, ":/icons/communityoverlay", nullptr},
    };
    QAction* exportAction = ActionNamed(&w, "&Export...");
    ASSERT_TRUE(exportAction);
    // After construction: the overview, its tab checked, nothing to export.
    EXPECT_STREQ(w.pages()->currentWidget()->metaObject()->className(), "OverviewPage");
    EXPECT_TRUE(ActionNamed(&w, "&DASHBOARD")->isChecked());
    EXPECT_FALSE(exportAction->isEnabled());

    const char* const pagesWithExport[] = {"history", "addresses", "receive", "messages"};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.slot);
        // Kept for the rows without a page of their own, which must leave the current page where
        // it is.
        QWidget* before = w.pages()->currentWidget();
        // Returns false when the window has no slot of that name, so a renamed slot stops the test
        // here.
        ASSERT_TRUE(QMetaObject::invokeMethod(&w, row.slot));
        QAction* action = ActionNamed(&w, row.action);
        ASSERT_TRUE(action);
        EXPECT_TRUE(action->isChecked());
        if (row.page)
            EXPECT_STREQ(w.pages()->currentWidget()->metaObject()->className(), row.page);
        else
            EXPECT_EQ(w.pages()->currentWidget(), before);
        if (row.overlay)
            EXPECT_TRUE(SameImage(action->icon(), QIcon(row.overlay)));
        // Every other tab is back to its own icon.
        if (QString(row.slot) != "gotoOverviewPage")
            EXPECT_TRUE(SameImage(ActionNamed(&w, "&DASHBOARD")->icon(), QIcon(":/icons/overview")));

        // All four counters are read before the trigger, so an export that reaches the wrong page,
        // or two pages at once, shows up as well.
        int counts[4];
        for (int i = 0; i < 4; i++)
            counts[i] = ExportsOf(w, pagesWithExport[i]);
        EXPECT_EQ(exportAction->isEnabled(), row.exports != nullptr);
        const bool fBook = row.exports && (QString(row.exports) == "addresses" || QString(row.exports) == "receive");
        // The address books open a file dialog, which would block the test; its rejection is
        // queued beforehand. The counter must rise all the same, so it counts the requests and not
        // the files written.
        if (fBook)
            responder.expectReject("Export Address Book Data");
        // Triggered in the rows with a disabled export too, where no counter may move.
        exportAction->trigger();
        if (fBook)
            EXPECT_EQ(responder.pending(), 0) << "the address book asks for a file";
        for (int i = 0; i < 4; i++) {
            const bool fTarget = row.exports && QString(row.exports) == pagesWithExport[i];
            EXPECT_EQ(ExportsOf(w, pagesWithExport[i]), counts[i] + (fTarget ? 1 : 0)) << pagesWithExport[i];
        }
    }
    // The home and community rows lead to web addresses instead of pages; the catcher took both,
    // and no browser was started.
    EXPECT_EQ(urls.opened.size(), 2);

    // The actions reach the same slots.
    ActionNamed(&w, "&Block Explorer")->trigger();
    EXPECT_STREQ(w.pages()->currentWidget()->metaObject()->className(), "BlockBrowser");
    // The exchange's refresh goes to a port of this machine that takes no
    // connection, not to the exchange's name (a DNS query).
    ReservedLoopbackPort refused;
    // Goes to the settings store of this test's own home, which is replaced before the next test,
    // so it needs no reset.
    QSettings().setValue(tradingDialog::EXCHANGE_URL_KEY,
                         "https://127.0.0.1:" + QString::number(refused.Port()) + "/api/v1.1/");
    ActionNamed(&w, "&Exchange")->trigger();
    EXPECT_STREQ(w.pages()->currentWidget()->metaObject()->className(), "tradingDialog");
    EXPECT_FALSE(exportAction->isEnabled());
    // The action can also be found by its object name, and that must lead to the same action as
    // its text.
    EXPECT_EQ(w.findChild<QAction*>("TradingAction"), ActionNamed(&w, "&Exchange"));
    EXPECT_EQ(ActionNamed(&w, "&SEND")->toolTip(), QString("Send coins to a Tavrin address"));
}

TEST(MainWindow, TabBarOrderAndLiteMode)
{
    for (bool fLite : {false, true}) {
        SCOPED_TRACE(fLite);
        RecordingDesktop desktop;
        // Set before the window is made, because the tab bar is built in the constructor.
        mapArgs["-litemode"] = fLite ? "1" : "0";
        BrevaltGUI w;
        QStringList tabs;
        // Entries without a text, such as separators, are not tabs and are left out of the
        // comparison.
        for (QAction* action : w.findChild<QToolBar*>("tabs")->actions()) {
            if (!action->text().isEmpty())
                tabs << action->text();
        }
        QStringList expected = {"&DASHBOARD", "&RECEIVE", "&SEND", "&TRANSACTIONS", "&ADDRESSES", "&MASTERNODES"};
        // The messages tab is the only difference between the two modes; the order of the others
        // stays the same.
        if (!fLite)
            expected << "&MESSAGES";
        expected << "&Block Explorer" << "&Exchange" << "&TAVRIN HOME" << "&TAVRIN COMMUNITY";
        EXPECT_EQ(tabs, expected);
        // The message page is in the stack either way.
        EXPECT_TRUE(w.findChild<MessagePage*>());
        // Both the argument and the flag are process-wide; left set, they would carry lite mode
        // into later tests.
        mapArgs.erase("-litemode");
        fLiteMode = false;
    }
}

namespace {

// A 1,280 by 800 screen, less a title bar and a panel.
const QSize SMALL_SCREEN(1280, 740);

// Whether every tab button is in sight (none behind the tool bar's overflow
// button) with its whole label.
void ExpectEveryTabInSight(BrevaltGUI& w, const char* when)
{
    // The ASSERT leaves this helper only, not the test that called it.
    QToolBar* bar = w.findChild<QToolBar*>("tabs");
    ASSERT_TRUE(bar);
    for (QAction* action : bar->actions()) {
        // Null when the bar has no widget for the action; such entries and those without a text
        // are passed over.
        QWidget* button = bar->widgetForAction(action);
        if (!button || action->text().isEmpty())
            continue;
        EXPECT_TRUE(button->isVisible()) << when << ": " << action->text().toStdString();
        // A button's geometry is given in the bar's coordinates, so it is compared with the bar's
        // own rectangle.
        EXPECT_TRUE(bar->rect().contains(button->geometry())) << when << ": " << action->text().toStdString();
        // A button narrower than its size hint has no room for its whole label, even when it lies
        // inside the bar.
        EXPECT_LE(button->sizeHint().width(), button->width()) << when << ": " << action->text().toStdString() << " cut";
    }
    // This is the object name Qt gives to the tool bar's overflow button; it is visible when some
    // actions did not fit.
    for (QToolButton* extension : bar->findChildren<QToolButton*>("qt_toolbar_ext_button"))
        EXPECT_FALSE(extension->isVisible()) << when;
    EXPECT_TRUE(w.rect().contains(bar->geometry())) << when;
}

// Runs the check in the light style and in the dark one, whose sheet is
// taken off again after.
template <typename Check>
void InBothStyles(Check check)
{
    // The check must make its own windows and let them go before it returns, because the style
    // sheet and the theme flag are reset right after it.
    for (bool fDark : {false, true}) {
        SCOPED_TRACE(fDark ? "dark" : "light");
        RecordingDesktop desktop;
        // Set before the check runs, so that windows made in it find the flag and the
        // application's sheet in agreement.
        fUseBlackTheme = fDark;
        if (fDark)
            GUIUtil::SetBlackThemeQSS(*qApp);
        check();
        // The sheet belongs to the application and would otherwise restyle the windows of every
        // later test.
        qApp->setStyleSheet(QString());
        fUseBlackTheme = false;
    }
}

} // namespace

// Looks at three sizes in turn: the one the window opens with, the small screen's, and the
// smallest it accepts. Events are processed after each change, because the layouts settle only
// then.
TEST(MainWindow, FitsASmallScreenWithEveryTabInSight)
{
    InBothStyles([] {
        {
            BrevaltGUI w;
            w.show();
            QApplication::processEvents();
            EXPECT_LE(w.width(), SMALL_SCREEN.width());
            EXPECT_LE(w.height(), SMALL_SCREEN.height());
            ExpectEveryTabInSight(w, "default size");

            // On a 1,280 by 800 screen every page, shown in turn, leaves the
            // window as it was and needs no scrolling.
            QScrollArea* area = w.findChild<QScrollArea*>("centralArea");
            ASSERT_TRUE(area);
            w.resize(SMALL_SCREEN);
            QApplication::processEvents();
            // The size the window really took is the measure for the pages, so a page that pushes
            // the window wider or higher is noticed.
            const QSize size = w.size();
            for (const char* slot : {"gotoHistoryPage", "gotoAddressBookPage", "gotoReceiveCoinsPage",
                                     "gotoSendCoinsPage", "gotoMasternodeManagerPage", "gotoMessagePage",
                                     "gotoBlockBrowser", "gotoTradingPage", "gotoOverviewPage"}) {
                // The slots are called in one window without a resize in between, so growth caused
                // by one page would also show in the rows after it.
                ASSERT_TRUE(QMetaObject::invokeMethod(&w, slot));
                QApplication::processEvents();
                EXPECT_EQ(w.size(), size) << slot;
                // A scroll bar whose maximum is 0 has nothing to scroll: the page fits into the
                // area.
                EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0) << slot;
                EXPECT_EQ(area->verticalScrollBar()->maximum(), 0) << slot;
            }

            // As small as it goes: at most the first size asked for, 900 wide.
            w.resize(1, 1);
            QApplication::processEvents();
            EXPECT_LE(w.width(), 900);
            EXPECT_LE(w.height(), SMALL_SCREEN.height());
            ExpectEveryTabInSight(w, "smallest size");
            // The pages scroll there rather than cut: the stack keeps the
            // room the widest one needs.
            for (int i = 0; i < w.pages()->count(); ++i)
                EXPECT_GE(w.pages()->width(), w.pages()->widget(i)->minimumSizeHint().width())
                    << w.pages()->widget(i)->metaObject()->className();
        }
    });
}

namespace {

// The drop handler itself: the offscreen platform runs no drag.
class DropTarget : public BrevaltGUI
{
public:
    using BrevaltGUI::dropEvent;
};

} // namespace

// Takes the two ways in, a drop and handleURI, through the same good and bad addresses. The
// notices add up over the whole test, so the counts further down include the earlier steps.
TEST(MainWindow, DroppedAndHandedUris)
{
    RecordingDesktop desktop;
    DropTarget w;
    // Hands the window a drop made by hand and tells whether the handler accepted it.
    auto drop = [&](const QList<QUrl>& urls) {
        QMimeData mime;
        mime.setUrls(urls);
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        // Cleared first, so that a true result can only come from the handler.
        event.setAccepted(false);
        w.dropEvent(&event);
        return event.isAccepted();
    };
    // The bad address stands first on purpose: it must neither stop the good one after it nor
    // raise a warning, as one valid address is enough.
    EXPECT_TRUE(drop({QUrl(INVALID_URI), QUrl(VALID_URI)}));
    EXPECT_STREQ(w.pages()->currentWidget()->metaObject()->className(), "SendCoinsDialog");
    EXPECT_TRUE(desktop.notices.isEmpty());
    // The valid one filled the page's only row.
    EXPECT_EQ(w.sendCoinsPage()->findChildren<BrevaltAmountField*>("payAmount").size(), 1);
    // The URI's amount of 1 is held as 100000000 of the smallest unit.
    EXPECT_EQ(w.sendCoinsPage()->findChild<BrevaltAmountField*>("payAmount")->value(), 100000000);
    EXPECT_EQ(w.sendCoinsPage()->findChild<QLineEdit*>("payTo")->text(), URI_ADDRESS);

    // Away from the send page, so that a wrong switch back to it by the bad address would be seen.
    w.gotoOverviewPage();
    // The drop is accepted although nothing in it was usable; the page stays and the user gets a
    // warning.
    EXPECT_TRUE(drop({QUrl(INVALID_URI)}));
    EXPECT_STREQ(w.pages()->currentWidget()->metaObject()->className(), "OverviewPage");
    w.handleURI(INVALID_URI);
    // One warning from the drop and one from handleURI, with the same text, class and duration.
    ASSERT_EQ(desktop.notices.size(), 2);
    for (const RecordingDesktop::Notice& n : desktop.notices) {
        EXPECT_EQ(n.cls, 1); // Warning
        EXPECT_EQ(n.title, QString("URI handling"));
        EXPECT_EQ(n.body, QString(URI_WARNING));
        EXPECT_EQ(n.millisTimeout, 10000);
    }
    w.handleURI(VALID_URI);
    EXPECT_STREQ(w.pages()->currentWidget()->metaObject()->className(), "SendCoinsDialog");
    // Still the two from before: a good address brings no notice.
    EXPECT_EQ(desktop.notices.size(), 2);
}

TEST(StatusBar, ConnectionIcons)
{
    RecordingDesktop desktop;
    BrevaltGUI w;
    QLabel* label = w.findChild<QLabel*>("labelConnectionsIcon");
    ASSERT_TRUE(label);
    // The pairs 3 and 4, and 9 and 10, lie on both sides of an icon change. From 10 on the icon
    // stays the same, as 125 shows.
    const std::pair<int, const char*> cases[] = {{0, ":/icons/connect_0"}, {3, ":/icons/connect_1"},
                                                 {4, ":/icons/connect_2"}, {9, ":/icons/connect_3"},
                                                 {10, ":/icons/connect_4"}, {125, ":/icons/connect_4"}};
    for (const auto& c : cases) {
        w.setNumConnections(c.first);
        EXPECT_TRUE(LabelShows(label, c.second)) << c.first;
        EXPECT_EQ(label->toolTip(), QString("%1 active connection(s) to Tavrin network").arg(c.first));
    }
}

namespace {

// How many pixels of region stand out from the colour at its top left
// corner, the background there: by more than a quarter of the grey scale.
int StandingOut(const QImage& image, const QRect& region)
{
    // Cut to the image, so that no pixel outside it is read. The region has to overlap the image,
    // because its corner gives the background.
    const QRect r = region.intersected(image.rect());
    const int nBackground = qGray(image.pixel(r.topLeft()));
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += std::abs(qGray(image.pixel(x, y)) - nBackground) > 64;
    return n;
}

} // namespace

// Every icon of the tab bar (its tab shown and not), of the status bar and
// of the address-book buttons stands out from what it is drawn on, in both
// styles.
TEST(Icons, StandOutFromTheirBackground)
{
    InBothStyles([] {
        {
            BrevaltGUI w;
            w.show();
            QApplication::processEvents();
            QToolBar* bar = w.findChild<QToolBar*>("tabs");
            const int nIcon = bar->iconSize().width();
            // Each round shows another tab and looks at all the buttons again, so an icon is
            // measured both on a chosen tab and on a plain one.
            for (const char* slot : {"gotoOverviewPage", "gotoReceiveCoinsPage", "gotoSendCoinsPage",
                                     "gotoHistoryPage", "gotoAddressBookPage", "gotoMasternodeManagerPage",
                                     "gotoMessagePage", "gotoBlockBrowser", "gotoTradingPage"}) {
                ASSERT_TRUE(QMetaObject::invokeMethod(&w, slot));
                QApplication::processEvents();
                for (QAction* action : bar->actions()) {
                    QWidget* button = bar->widgetForAction(action);
                    // Separators, spacers and tabs without an icon have nothing to measure.
                    if (!button || action->text().isEmpty() || action->icon().isNull())
                        continue;
                    // The icon lies left of the label, after the button's padding;
                    // taken from the window, which draws what lies behind it.
                    const QImage image = w.grab(QRect(button->mapTo(&w, QPoint(0, 0)), button->size())).toImage();
                    // Starts one pixel inside the button, so that its corner gives the background
                    // and not the border. The 12 pixels beyond the icon's width leave room for the
                    // padding.
                    const QRect iconArea(1, 1, nIcon + 12, image.height() - 2);
                    // At least 12 pixels must differ, so a few stray ones do not pass for an icon.
                    EXPECT_GE(StandingOut(image, iconArea), 12)
                        << slot << ": " << action->text().toStdString() << (action->isChecked() ? " (shown)" : "");
                }
            }

            QLabel* connections = w.findChild<QLabel*>("labelConnectionsIcon");
            ASSERT_TRUE(connections);
            // The counts run from no connection to more than 10, to bring up different icons.
            for (int n : {0, 3, 5, 8, 12}) {
                w.setNumConnections(n);
                QApplication::processEvents();
                const QRect where(connections->mapTo(&w, QPoint(0, 0)), connections->size());
                // Two pixels more on each side, so that the corner taken as background lies
                // outside the label.
                const QImage image = w.grab(where.adjusted(-2, -2, 2, 2)).toImage();
                EXPECT_GE(StandingOut(image, image.rect()), 12) << n << " connections";
            }
        }
        {
            SignVerifyMessageDialog dialog;
            dialog.show();
            QApplication::processEvents();
            for (const char* name : {"addressBookButton_SM", "addressBookButton_VM"}) {
                QAbstractButton* button = dialog.findChild<QAbstractButton*>(name);
                ASSERT_TRUE(button) << name;
                // The two buttons are on different tabs of the dialog, and a hidden one has to be
                // brought up before it is grabbed.
                if (!button->isVisible())
                    dialog.showTab_VM(true);
                QApplication::processEvents();
                const QImage image = button->grab().toImage();
                const QSize icon = button->iconSize();
                // The icon is drawn in the middle of the button; the area is the icon with a
                // margin of 2 all round. For a button 40 wide with an icon of 16 it starts at 10
                // and is 20 wide.
                const QRect iconArea((image.width() - icon.width()) / 2 - 2, (image.height() - icon.height()) / 2 - 2,
                                     icon.width() + 4, icon.height() + 4);
                EXPECT_GE(StandingOut(image, iconArea), 12) << name;
            }
        }
    });
}

// Sets the states by hand, without a wallet, and compares the label and the four actions with the
// table.
TEST(StatusBar, EncryptionIconsAndActions)
{
    RecordingDesktop desktop;
    BrevaltGUI w;
    QLabel* label = w.findChild<QLabel*>("labelEncryptionIcon");
    QAction* change = ActionNamed(&w, "&Change Passphrase...");
    QAction* unlock = ActionNamed(&w, "&Unlock Wallet...");
    QAction* lock = ActionNamed(&w, "&Lock Wallet");
    QAction* encrypt = ActionNamed(&w, "&Encrypt Wallet...");
    struct Row {
        int status;
        bool fStakingOnly;
        const char* icon;
        const char* tip;
        bool fChange, fUnlock, fLock, fEncrypt;
    };
    // The last row has the status of a locked wallet but shows the open lock, because the staking
    // flag is set. It is also the one row that offers both unlocking and locking.
    const Row rows[] = {
        {0, false, ":/icons/lock_open", "Wallet is <b>not encrypted</b>", false, false, false, true},
        {1, false, ":/icons/lock_closed", "Wallet is <b>encrypted</b> and currently <b>locked</b>", true, true, false,
         false},
        {2, false, ":/icons/lock_open", "Wallet is <b>encrypted</b> and currently <b>unlocked</b>", true, false, true,
         false},
        // Unlocked for mixing only shows as unlocked.
        {3, false, ":/icons/lock_open", "Wallet is <b>encrypted</b> and currently <b>unlocked</b>", true, false, true,
         false},
        {1, true, ":/icons/lock_open", "Wallet is <b>encrypted</b> and currently <b>unlocked for staking only</b>",
         false, true, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.status << " " << row.fStakingOnly);
        // Passing through 0 and 2 with the flag off rewrites the label and the actions, so that
        // nothing left from the row before can satisfy the checks.
        w.setEncryptionStatus(0); // a different state before each
        w.setEncryptionStatus(2);
        // A global that counts at the moment the status is set, so it is raised for this one call
        // and cleared at once.
        fWalletUnlockStakingOnly = row.fStakingOnly;
        w.setEncryptionStatus(row.status);
        fWalletUnlockStakingOnly = false;
        EXPECT_TRUE(LabelShows(label, row.icon));
        EXPECT_EQ(label->toolTip(), QString(row.tip));
        EXPECT_EQ(change->isEnabled(), row.fChange);
        // Unlock and lock are hidden when they do not apply, the other two only disabled. An
        // action's visibility is its own flag and can be read without showing the window.
        EXPECT_EQ(unlock->isVisible(), row.fUnlock);
        EXPECT_EQ(lock->isVisible(), row.fLock);
        EXPECT_EQ(encrypt->isEnabled(), row.fEncrypt);
    }
    // Any other status changes nothing.
    w.setEncryptionStatus(1);
    // Status 1 was set just before, so the closed lock must still be there after the unknown 7.
    w.setEncryptionStatus(7);
    EXPECT_TRUE(LabelShows(label, ":/icons/lock_closed"));

    // A node without a wallet (-disablewallet) offers none of its actions.
    w.setWalletActionsEnabled(false);
    for (const char* name : {"&Encrypt Wallet...", "&Backup Wallet...", "&Change Passphrase...", "&Unlock Wallet...",
                             "&Lock Wallet", "Sign &message...", "&Verify message..."})
        EXPECT_FALSE(ActionNamed(&w, name)->isEnabled()) << name;
}

// Checks the text by its static function first, then the icon in two windows, one made with
// staking allowed and one with it turned off.
TEST(StatusBar, StakingTextAndNoIconWithoutStaking)
{
    // Weights are shown in units of 100000000. The times here all fit 90 seconds times network
    // weight over own weight, cut to the whole unit: 3 times 90 is 270 s, so 4 minutes; a ratio of
    // 40 gives 3600 s, just 1 hour; 960 gives 86400 s, just 1 day; 0.01 gives less than a second,
    // so 0.
    EXPECT_EQ(BrevaltGUI::stakingToolTip(300000000, 900000000),
              QString("Staking.<br>Your weight is 3<br>Network weight is 9<br>Expected time to earn reward is 4 "
                      "minute(s)"));
    EXPECT_TRUE(BrevaltGUI::stakingToolTip(100000000, 100000000).endsWith("is 1 minute(s)"));
    EXPECT_TRUE(BrevaltGUI::stakingToolTip(100000000, 1000000).endsWith("is 0 second(s)"));
    EXPECT_TRUE(BrevaltGUI::stakingToolTip(100000000, 4000000000).endsWith("is 1 hour(s)"));
    EXPECT_TRUE(BrevaltGUI::stakingToolTip(100000000, 96000000000).endsWith("is 1 day(s)"));

    RecordingDesktop desktop;
    {
        // In a scope of its own, so that this window is gone before the argument changes.
        BrevaltGUI w;
        QLabel* label = w.findChild<QLabel*>("labelStakingIcon");
        // Before the node runs: no wallet, no peers.
        EXPECT_TRUE(LabelShows(label, ":/icons/staking_off"));
        EXPECT_EQ(label->toolTip(), QString("Not staking because wallet is offline"));
    }
    // Set before the second window is made, which then leaves the icon and its tip empty from the
    // start.
    mapArgs["-staking"] = "0";
    BrevaltGUI w;
    QLabel* label = w.findChild<QLabel*>("labelStakingIcon");
    EXPECT_TRUE(label->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_TRUE(label->toolTip().isEmpty());
    // The arguments are shared by the whole process, so later windows would also go without the
    // icon.
    mapArgs.erase("-staking");
}

// The modal argument decides between a box, answered by the responder, and a notice, kept by the
// recording desktop.
TEST(MainWindow, CoreMessagesAsBoxOrNotification)
{
    RecordingDesktop desktop;
    BrevaltGUI w;
    ModalResponder responder;
    // The type of the message sets the title: the caption handed over is "ignored" and must not
    // appear.
    responder.expectBox("Tavrin - Error", QMessageBox::Ok);
    w.message("ignored", "disk full", true, CUIInterface::MSG_ERROR);
    // The secret bit changes nothing of what is shown.
    responder.expectBox("Tavrin - Warning", QMessageBox::Ok);
    w.message("ignored", "suggested password", true, CUIInterface::MSG_WARNING | CUIInterface::SECURE);
    ASSERT_EQ(responder.seen().size(), 2);
    EXPECT_TRUE(responder.unexpectedTitles().isEmpty());
    EXPECT_EQ(responder.seen()[0].text, QString("disk full"));
    EXPECT_EQ(responder.seen()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(responder.seen()[1].icon, QMessageBox::Warning);

    // With no type given, the caption is used in the title. The information message after it has a
    // type, whose title takes the caption's place.
    w.message("Caption", "passing", false, 0);
    w.message("Caption", "info", false, CUIInterface::MSG_INFORMATION);
    // Only the icon bit is needed to make it an error; class 2 stands for that, as 0 does for the
    // plain message.
    w.message("Caption", "error", false, CUIInterface::ICON_ERROR);
    ASSERT_EQ(desktop.notices.size(), 3);
    EXPECT_EQ(desktop.notices[0].title, QString("Tavrin - Caption"));
    EXPECT_EQ(desktop.notices[0].cls, 0);
    EXPECT_EQ(desktop.notices[0].millisTimeout, 10000);
    EXPECT_EQ(desktop.notices[1].title, QString("Tavrin - Information"));
    EXPECT_EQ(desktop.notices[2].cls, 2);
}

// Follows one run from its start at 0 to its end at 100, and then sends a straggler.
TEST(MainWindow, ProgressDialogOnePerRun)
{
    RecordingDesktop desktop;
    BrevaltGUI w;
    w.showProgress("Rescanning...", 0);
    // The QPointer turns null when the dialog is deleted, which lets the end of the test see the
    // deletion without touching freed memory.
    QPointer<QProgressDialog> first = w.progressDialog();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(first->isModal());
    // A second start before the end keeps the one dialog with the new text.
    w.showProgress("Loading...", 0);
    EXPECT_EQ(w.progressDialog(), first.data());
    EXPECT_EQ(first->labelText(), QString("Loading..."));
    w.showProgress("Loading...", 50);
    EXPECT_EQ(first->value(), 50);
    w.showProgress("Loading...", 100);
    EXPECT_EQ(w.progressDialog(), nullptr);
    // A late report after the end must not open a new dialog: only a 0 starts one.
    w.showProgress("Loading...", 50);
    EXPECT_EQ(w.progressDialog(), nullptr);
    // Released later by the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    // A modal dialog left behind would block the input of other windows.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(MainWindow, ClosingQuitsUnlessATrayIconCanBringTheWindowBack)
{
    // The dock's tray icon is made on its first use, with a tray when the
    // desktop has one.
    RecordingDesktop desktop(true, true);
    // The handler is one object for the whole process. Whether it has an icon was settled at its
    // first use, perhaps by an earlier test, so it is asked here and not assumed.
    const bool fTrayIcon = MacDockIconHandler::instance()->trayIcon() != nullptr;
    BrevaltGUI w;
    // Closing quits by way of the Exit action, so counting its triggers tells whether the window
    // asked to quit.
    QSignalSpy quits(ActionNamed(&w, "E&xit"), &QAction::triggered);
    struct Case {
        const char* what;
        bool fTray;
        bool fQuits;
    };
    const Case cases[] = {
        {"a tray holds the icon", true, false},
        {"the desktop's tray is gone", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.fTray && !fTrayIcon)
            continue; // the dock was made without a tray earlier in this process
        // Changed between the rounds in the same window, so the answer has to be looked up at each
        // close.
        desktop.fTray = c.fTray;
        const int nBefore = quits.count();
        w.show();
        // The window must really be up before it is closed; the second round shows it again after
        // the first hid it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        EXPECT_TRUE(w.close());
        EXPECT_TRUE(w.isHidden());
        // The spy keeps counting over both rounds, so only the difference belongs to this one. The
        // window is hidden in either case.
        EXPECT_EQ(quits.count() - nBefore, c.fQuits ? 1 : 0);
    }
    // Without an icon the first case was skipped, and the one left must have quit exactly once.
    // With an icon this line holds by itself.
    EXPECT_TRUE(fTrayIcon || quits.count() == 1);
}

TEST(MainWindow, ShutdownRequestEndsTheEventLoop)
{
    RecordingDesktop desktop;
    BrevaltGUI w;
    QTimer poll;
    // The window learns of the request by asking: each tick looks for it and, once it is there,
    // ends the loop.
    QObject::connect(&poll, &QTimer::timeout, &w, &BrevaltGUI::detectShutdown);
    poll.start(200);
    bool fFallback = false;
    // Ends the loop after two minutes if the poll does not, so that a broken poll fails the test
    // instead of hanging the run.
    QTimer::singleShot(120000, [&]() {
        fFallback = true;
        QApplication::quit();
    });
    // Runs once the loop below has started, so the request meets a loop that can be ended.
    QTimer::singleShot(0, []() { StartShutdown(); });
    QElapsedTimer timer;
    timer.start();
    QApplication::exec();
    const qint64 nElapsed = timer.elapsed();
    // The request is a global flag; left set, it would tell later tests that a shutdown is under
    // way.
    fRequestShutdown = false;
    EXPECT_FALSE(fFallback);
    // The poll's period plus the queued quit; the machine may be loaded.
    EXPECT_LT(nElapsed, 60000);
    // Goes into the test report, where a slow rise can be seen long before the limit is reached.
    RecordProperty("ElapsedMs", (int)nElapsed);
}

TEST(CoreHandlers, WithoutAWindowMessagesGoToTheLogButNoSecret)
{
    // A window left registered by an earlier test would take the messages, and nothing would reach
    // the log.
    ASSERT_EQ(ActiveMainWindow(), nullptr);
    std::string strLogged;
    {
        // Holds the log for this block; the text is taken out before the capture ends and checked
        // afterwards.
        CLogCapture capture;
        GuiMessageBoxHandler("disk full", "Error", CUIInterface::MSG_ERROR);
        // With the secret bit set, the caption is logged and a fixed note replaces the text.
        GuiMessageBoxHandler("pw: hunter2", "Passphrase", CUIInterface::MSG_INFORMATION | CUIInterface::SECURE);
        // Qt's own messages: warnings always, debug lines only with -debug=qt.
        DebugMessageHandler(QtWarningMsg, QMessageLogContext(), "a warning");
        DebugMessageHandler(QtDebugMsg, QMessageLogContext(), "a debug line");
        strLogged = capture.Take();
    }
    EXPECT_NE(strLogged.find("Error: disk full\n"), std::string::npos) << strLogged;
    EXPECT_NE(strLogged.find("Passphrase: (a message holding a secret"), std::string::npos) << strLogged;
    // npos means not found: the secret must not appear anywhere in the log, not only be missing
    // from its own line.
    EXPECT_EQ(strLogged.find("hunter2"), std::string::npos) << strLogged;
    EXPECT_NE(strLogged.find("GUI: a warning\n"), std::string::npos) << strLogged;
    EXPECT_EQ(strLogged.find("a debug line"), std::string::npos) << strLogged;
    // No window: the fee is refused without a question.
    EXPECT_FALSE(GuiAskFeeHandler(100000000, ""));
}

#include "mainwindow_tests.moc"
