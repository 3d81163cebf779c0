// The overview page without a node: the mixing panel's three modes and its
// timer, the balance labels (visibility, totals, floors for watch-only), the
// watch-only column and its indent, alerts, and the recent list's delegate,
// whose drawn texts and pens a recording paint device collects.

#include "gui/brevaltunits.h"
#include "gui/clientmodel.h"
#include "gui/optionsmodel.h"
#include "gui/overviewpage.h"
#include "gui/guiutil.h"
#include "gui/transactionfilterproxy.h"
#include "gui/transactiontablemodel.h"
#include "gui/walletmodel.h"

#include "test/lib/gui/guinode.h"

#include "base58.h"
#include "chainparams.h"
#include "jsonvalue.h"
#include "key.h"
#include "wallet.h"


#include "util.h"

#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPixmap>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Collects what a painter draws: each text with the pen it was drawn in,
// and the places of the pixmaps (icons).
class RecordingEngine : public QPaintEngine
{
public:
    // The pen is stored as a colour per text because one row is drawn with several pens, and the
    // test has to tie each text to its own.
    struct Text {
        QString text;
        QColor pen;
        QPointF at;
    };
    // Claiming every feature makes QPainter hand its calls to this engine instead of emulating
    // some of them with other primitives, which would change what gets recorded.
    RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    // QPainter reports state changes apart from the drawing calls, and only the parts flagged
    // dirty are meant to be read. The pen is therefore kept until the next change, and
    // drawTextItem pairs each text with the latest one.
    void updateState(const QPaintEngineState& state) override
    {
        if (state.state() & QPaintEngine::DirtyPen)
            pen = state.pen();
    }
    // Only the target rectangle is kept: the tests ask where an icon landed and how many were
    // drawn, not what it looked like.
    void drawPixmap(const QRectF& r, const QPixmap&, const QRectF&) override { pixmaps.push_back(r); }
    void drawTextItem(const QPointF& p, const QTextItem& item) override { texts.push_back({item.text(), pen.color(), p}); }
    Type type() const override { return QPaintEngine::User; }

    QPen pen;
    std::vector<Text> texts;
    std::vector<QRectF> pixmaps;
};

// A paint device without a surface. It gives QPainter plausible metrics and routes all drawing
// into the engine, which the test reads once painting has ended.
class RecordingDevice : public QPaintDevice
{
public:
    QPaintEngine* paintEngine() const override { return &engine; }
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth: return 600;
        case PdmHeight: return 64;
        case PdmDepth: return 32;
        case PdmDevicePixelRatio: return 1;
        // Qt expects this metric as the ratio multiplied by its fixed scale, so returning the bare
        // scale means a ratio of exactly 1. Icons then keep their pixel size in the recorded
        // rectangles.
        case PdmDevicePixelRatioScaled: return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
        case PdmNumColors: return 1 << 24;
        default: return 96; // dpi and physical sizes
        }
    }
    // QPaintDevice declares paintEngine() const yet wants a non-const engine back, hence mutable.
    // As a member, the engine and its recordings live as long as the device.
    mutable RecordingEngine engine;
};

// The pixmap's 16 pixels matter: QIcon does not enlarge a pixmap, so in a larger rectangle the
// icon is drawn at this size, and the position checks in DelegateDrawsARow count on it.
QIcon Solid(const QColor& colour)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

// The search covers nested children too. A missing widget fails the test under its object name but
// does not stop it, and the null pointer is still returned to the caller.
template <typename T>
T* Find(QWidget& page, const char* name)
{
    T* w = page.findChild<T*>(name);
    EXPECT_TRUE(w != nullptr) << name;
    return w;
}

// The page's widgets by their object names.
struct Form {
    QPushButton* fogweaveAuto;
    QPushButton* fogweaveReset;
    QFrame* frameFogweave;
    QLabel* labelAlerts;
    QLabel* labelAnonymized;
    QLabel* labelBalance;
    QLabel* labelFogweaveSyncStatus;
    QLabel* labelImmature;
    QLabel* labelImmatureText;
    QLabel* labelSpendable;
    QLabel* labelStake;
    QLabel* labelTotal;
    QLabel* labelTransactionsStatus;
    QLabel* labelUnconfirmed;
    QLabel* labelWalletStatus;
    QLabel* labelWatchAvailable;
    QLabel* labelWatchImmature;
    QLabel* labelWatchPending;
    QLabel* labelWatchStake;
    QLabel* labelWatchTotal;
    QLabel* labelWatchonly;
    QFrame* lineWatchBalance;
    QListView* listTransactions;
    QPushButton* toggleFogweave;
    // The pointers belong to the page, so a Form must not be used after its page is gone. The
    // initialisers follow the declaration order, which is the order in which members are really
    // initialised; keep both lists in step when adding a widget.
    explicit Form(QWidget& page)
        : fogweaveAuto(Find<QPushButton>(page, "fogweaveAuto")), fogweaveReset(Find<QPushButton>(page, "fogweaveReset")), frameFogweave(Find<QFrame>(page, "frameFogweave")), labelAlerts(Find<QLabel>(page, "labelAlerts")), labelAnonymized(Find<QLabel>(page, "labelAnonymized")), labelBalance(Find<QLabel>(page, "labelBalance")), labelFogweaveSyncStatus(Find<QLabel>(page, "labelFogweaveSyncStatus")), labelImmature(Find<QLabel>(page, "labelImmature")), labelImmatureText(Find<QLabel>(page, "labelImmatureText")), labelSpendable(Find<QLabel>(page, "labelSpendable")), labelStake(Find<QLabel>(page, "labelStake")), labelTotal(Find<QLabel>(page, "labelTotal")), labelTransactionsStatus(Find<QLabel>(page, "labelTransactionsStatus")), labelUnconfirmed(Find<QLabel>(page, "labelUnconfirmed")), labelWalletStatus(Find<QLabel>(page, "labelWalletStatus")), labelWatchAvailable(Find<QLabel>(page, "labelWatchAvailable")), labelWatchImmature(Find<QLabel>(page, "labelWatchImmature")), labelWatchPending(Find<QLabel>(page, "labelWatchPending")), labelWatchStake(Find<QLabel>(page, "labelWatchStake")), labelWatchTotal(Find<QLabel>(page, "labelWatchTotal")), labelWatchonly(Find<QLabel>(page, "labelWatchonly")), lineWatchBalance(Find<QFrame>(page, "lineWatchBalance")), listTransactions(Find<QListView>(page, "listTransactions")), toggleFogweave(Find<QPushButton>(page, "toggleFogweave"))
    {
    }
};

// Sets a flag for the test's length.
struct FlagScope {
    std::atomic<bool>& flag;
    bool old;
    // The old value is read in the initialiser list, before the body overwrites the flag through
    // the reference.
    FlagScope(std::atomic<bool>& f, bool value) : flag(f), old(f) { flag = value; }
    // Running in the destructor, the restore also happens when a failed ASSERT returns from the
    // test early.
    ~FlagScope() { flag = old; }
};

} // namespace

TEST(OverviewPage, MixingPanelModesAndTimer)
{
    // All three flags are process-wide, so they are pinned here and restored at the end whatever
    // the rows below do to them.
    FlagScope masternode(fMasterNode, false), mixing(fEnableFogweave, false), lite(fLiteMode, false);
    struct Case {
        const char* name;
        const char* arg; // set to "1" before the page is built
        // These share the names of the global flags but are plain row values; the loop copies them
        // to the globals before building the page.
        bool fMasterNode, fEnableFogweave;
        // timer says whether the page creates a timer at all, running whether it was started. The
        // address reindex row needs the difference: its timer exists but stands still.
        bool timer, running, panelEnabled;
        const char* toggleText;
        const char* autoText;
    };
    // The lite row also sets the masternode flag, yet expects an enabled panel and texts other
    // than "(Disabled)", so lite mode takes precedence over masternode mode.
    const Case cases[] = {
        {"normal", nullptr, false, false, true, true, true, "Start Fogweave Mixing", "Try Mix"},
        {"mixing on", nullptr, false, true, true, true, true, "Stop Fogweave Mixing", "Try Mix"},
        {"address reindex", "-reindexaddr", false, false, true, false, true, "Start Fogweave Mixing", "Try Mix"},
        {"masternode", nullptr, true, false, false, false, false, "(Disabled)", "(Disabled)"},
        {"lite", "-litemode", true, false, false, false, true, "Start/Stop Mixing", "Try Mix"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both arguments are cleared for each row, since one left over from the row before would
        // put the page in the wrong mode.
        mapArgs.erase("-litemode");
        mapArgs.erase("-reindexaddr");
        if (c.arg != nullptr)
            mapArgs[c.arg] = "1";
        fMasterNode = c.fMasterNode;
        fEnableFogweave = c.fEnableFogweave;
        {
            // The inner scope ends the page's life within the iteration, after the flags have been
            // changed at its bottom, so its destructor runs under flags other than those it was
            // built with.
            OverviewPage page;
            const Form ui(page);
            // The flag was false before the page was built, so finding it true in the lite row
            // shows that building the page takes -litemode over into fLiteMode.
            EXPECT_EQ(bool(fLiteMode), c.arg != nullptr && std::string(c.arg) == "-litemode");
            // A fatal check, because the lines below dereference the timer when the row expects
            // one.
            ASSERT_EQ(page.statusTimer() != nullptr, c.timer);
            if (c.timer) {
                EXPECT_EQ(page.statusTimer()->isActive(), c.running);
                // A running timer fires once a minute (60000 ms). A QTimer whose interval was
                // never set reports 0, which is what the reindex row sees.
                EXPECT_EQ(page.statusTimer()->interval(), c.running ? 60000 : 0);
            }
            // The page itself is never shown, so isVisible() would be false for every child.
            // isHidden() tells whether the widget itself is hidden, and the tests use it
            // throughout for that reason.
            EXPECT_TRUE(ui.frameFogweave->isHidden()) << "nothing shows the mixing panel";
            EXPECT_EQ(ui.frameFogweave->isEnabled(), c.panelEnabled);
            EXPECT_EQ(ui.toggleFogweave->text(), c.toggleText);
            EXPECT_EQ(ui.fogweaveAuto->text(), c.autoText);
            // Only the masternode row has the flag without an argument. The lite row has the flag
            // too, but its argument makes the expected text "Reset".
            EXPECT_EQ(ui.fogweaveReset->text(), c.fMasterNode && !c.arg ? "(Disabled)" : "Reset");
            for (QLabel* marker : {ui.labelWalletStatus, ui.labelFogweaveSyncStatus, ui.labelTransactionsStatus}) {
                EXPECT_EQ(marker->text(), "(out of sync)");
                EXPECT_FALSE(marker->isHidden());
            }
            page.showOutOfSyncWarning(false);
            for (QLabel* marker : {ui.labelWalletStatus, ui.labelFogweaveSyncStatus, ui.labelTransactionsStatus})
                EXPECT_TRUE(marker->isHidden());
            // The flags change under the page; its end touches only a timer
            // that exists.
            fMasterNode = !fMasterNode;
            // This also undoes what the lite row's page set. Without it the flag would stay true
            // for any row added after that one.
            fLiteMode = false;
        }
    }
    // mapArgs is global and outlives the test, so the last row's argument must not reach other
    // tests.
    mapArgs.erase("-litemode");
    mapArgs.erase("-reindexaddr");
}

TEST(OverviewPage, BalanceLabels)
{
    OverviewPage page;
    const Form ui(page);
    const QString placeholder = ui.labelBalance->text();
    page.updateDisplayUnit(); // no model: nothing happens
    EXPECT_EQ(ui.labelBalance->text(), placeholder);

    QSignalSpy clicked(&page, &OverviewPage::transactionClicked);
    page.handleTransactionClicked(QModelIndex());
    EXPECT_EQ(clicked.count(), 0) << "no filter before the wallet model";

    const CAmount COIN_ = 100000000;
    struct Case {
        CAmount immature, watchImmature;
        // The own immature label appears when either amount is non-zero, the watch-only one only
        // for its own amount. With {0, 7} both show; with {5 coins, 0} only the own one does.
        bool immatureShown, watchImmatureShown;
    };
    const Case cases[] = {{0, 0, false, false}, {0, 7, true, true}, {5 * COIN_, 0, true, false}, {1, 1, true, true}};
    page.updateWatchOnlyLabels(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.immature);
        SCOPED_TRACE(c.watchImmature);
        // Watch-only amounts in granets below the display's last digit show
        // the floor; the own column rounds nothing away.
        page.setBalance(10 * COIN_, 2 * COIN_, 3 * COIN_, c.immature, 40 * COIN_, 123456789, 1, 2, c.watchImmature);
        EXPECT_EQ(ui.labelBalance->text(), BrevaltUnits::formatWithUnit(0, 10 * COIN_));
        EXPECT_EQ(ui.labelAnonymized->text(), BrevaltUnits::formatWithUnit(0, 40 * COIN_));
        // The own total is 10 + 2 + 3 = 15 coins plus the immature amount, so 20 coins in the
        // third row. The 40 mixed coins would be plain to see if they were counted.
        EXPECT_EQ(ui.labelTotal->text(), BrevaltUnits::formatWithUnit(0, 15 * COIN_ + c.immature))
            << "the mixed balance is not added";
        EXPECT_EQ(ui.labelWatchAvailable->text(), BrevaltUnits::floorWithUnit(0, 123456789));
        // The sum is taken in the smallest unit and floored once at the end: the last row floors
        // 123456789 + 1 + 2 + 1 = 123456793 rather than adding up floored parts.
        EXPECT_EQ(ui.labelWatchTotal->text(), BrevaltUnits::floorWithUnit(0, 123456789 + 3 + c.watchImmature));
        EXPECT_EQ(!ui.labelImmature->isHidden(), c.immatureShown);
        EXPECT_EQ(!ui.labelImmatureText->isHidden(), c.immatureShown);
        EXPECT_EQ(!ui.labelWatchImmature->isHidden(), c.watchImmatureShown);
    }

    // Off hides the column with its immature label; on again leaves that to
    // the next balance; the own column's indent stays.
    page.updateWatchOnlyLabels(false);
    // The element type is spelled out because the list mixes QLabel and QFrame pointers, from
    // which no common type can be deduced.
    for (QWidget* w : std::initializer_list<QWidget*>{ui.labelSpendable, ui.labelWatchonly, ui.lineWatchBalance,
                                                      ui.labelWatchStake, ui.labelWatchAvailable,
                                                      ui.labelWatchPending, ui.labelWatchTotal,
                                                      ui.labelWatchImmature})
        EXPECT_TRUE(w->isHidden()) << w->objectName().toStdString();
    for (QLabel* l : {ui.labelBalance, ui.labelStake, ui.labelUnconfirmed, ui.labelImmature, ui.labelTotal})
        EXPECT_EQ(l->indent(), 20) << l->objectName().toStdString();
    page.updateWatchOnlyLabels(true);
    EXPECT_FALSE(ui.labelWatchTotal->isHidden());
    // The last row of the loop had a watch-only immature amount, so this label was showing before
    // the column went off. That it is still hidden now proves that switching on does not bring it
    // back.
    EXPECT_TRUE(ui.labelWatchImmature->isHidden());

    // The markup must reach the label unchanged, and the empty string below must hide the label
    // rather than leave it blank.
    page.updateAlerts("Warning: <b>x</b>");
    EXPECT_FALSE(ui.labelAlerts->isHidden());
    EXPECT_EQ(ui.labelAlerts->text(), "Warning: <b>x</b>");
    page.updateAlerts("");
    EXPECT_TRUE(ui.labelAlerts->isHidden());
}

// Colours, brackets and the watch-only icon of one row, in both themes.
TEST(OverviewPage, DelegateDrawsARow)
{
    // The colours all differ, so a recorded pen tells its source: text comes from the option's
    // palette, address from the row's foreground role, and the others from the delegate itself.
    const QColor text(10, 20, 30), red(255, 0, 0), grey(125, 125, 125), white(255, 255, 255),
        darkDate(96, 101, 110), address(0, 0, 200);
    struct Case {
        const char* name;
        bool dark;
        CAmount amount;
        bool counts;
        QVariant foreground;
        bool watchOnly;
        const char* amountText;
        QColor amountPen, addressPen, datePen;
    };
    // A negative amount is red even when unconfirmed, so grey is left for unconfirmed amounts that
    // are not negative. Zero gets no plus sign. The dark row has a negative amount and its own
    // foreground, yet both pens are white. In the texts, 150000000 becomes 1.50 while -1 needs all
    // eight decimals.
    const Case cases[] = {
        {"received", false, 150000000, true, QVariant(), false, "+1.50 TVR", text, text, text},
        {"unconfirmed", false, 150000000, false, QVariant(address), true, "[+1.50 TVR]", grey, address, text},
        {"sent", false, -250000000, true, QVariant(address), false, "-2.50 TVR", red, address, text},
        {"sent unconfirmed", false, -250000000, false, QVariant(), false, "[-2.50 TVR]", red, text, text},
        {"zero", false, 0, true, QVariant(), false, "0.00 TVR", text, text, text},
        {"dark", true, -1, false, QVariant(address), true, "[-0.00000001 TVR]", white, white, darkDate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fUseBlackTheme = c.dark;
        QStandardItemModel model(1, 1);
        QStandardItem* item = new QStandardItem("Alice");
        item->setData(Solid(Qt::green), Qt::DecorationRole);
        item->setData(QDateTime(QDate(2026, 3, 4), QTime(5, 6), Qt::UTC), TransactionTableModel::DateRole);
        // The cast selects QVariant's 64-bit constructor explicitly, whatever integer type CAmount
        // stands for on the platform.
        item->setData(qlonglong(c.amount), TransactionTableModel::NetAmountRole);
        item->setData(c.counts, TransactionTableModel::CountsForBalanceRole);
        // An invalid QVariant means the row has no colour of its own, and the address is then
        // expected in the palette's text colour.
        item->setData(c.foreground, Qt::ForegroundRole);
        item->setData(c.watchOnly, TransactionTableModel::WatchOnlyRole);
        // The icon is set on every row, so whether it gets drawn can depend only on WatchOnlyRole.
        item->setData(Solid(Qt::blue), TransactionTableModel::WatchOnlyIconRole);
        // The model takes ownership of the item, so the bare new above needs no delete.
        model.setItem(0, 0, item);

        TxViewDelegate delegate;
        QStyleOptionViewItem option;
        // The left edge is deliberately not 0. An icon square counted from the row would be
        // centred at 40 + 32 = 72, not at the 48 checked below.
        option.rect = QRect(40, 0, 500, 64);
        option.palette.setColor(QPalette::Text, text);
        EXPECT_EQ(delegate.sizeHint(option, model.index(0, 0)), QSize(64, 64));
        RecordingDevice device;
        {
            // The painter must end before its device goes away and before the recordings are read,
            // hence its own scope.
            QPainter painter(&device);
            delegate.paint(&painter, option, model.index(0, 0));
        }
        const auto& texts = device.engine.texts;
        // The texts are told apart by drawing order alone: address, amount, date. A change of that
        // order in the delegate breaks the indices below, though the row would look the same.
        ASSERT_EQ(texts.size(), 3u);
        EXPECT_EQ(texts[0].text, "Alice");
        EXPECT_EQ(texts[0].pen, c.addressPen);
        EXPECT_EQ(texts[1].text, c.amountText);
        EXPECT_EQ(texts[1].pen, c.amountPen);
        EXPECT_EQ(texts[2].text, GUIUtil::dateTimeStr(QDateTime(QDate(2026, 3, 4), QTime(5, 6), Qt::UTC)));
        EXPECT_EQ(texts[2].pen, c.datePen);
        EXPECT_GT(texts[0].at.y(), texts[1].at.y()) << "the address below the amount";
        // The icon square ends at 16 + 64 = 80, so the text area begins 8 pixels to the right of
        // it.
        EXPECT_EQ(texts[2].at.x(), 88) << "date at the text area's left";

        const auto& pixmaps = device.engine.pixmaps;
        ASSERT_EQ(pixmaps.size(), c.watchOnly ? 2u : 1u);
        // The 16-pixel icon centred in the 64-pixel square at x 16, whatever
        // the row's left edge.
        EXPECT_EQ(pixmaps[0].center().x(), 16 + 32);
        if (c.watchOnly) {
            // The braces keep this from being parsed as a function declaration. The bounds below
            // assume that the address is drawn in the application's default font.
            const QFontMetrics metrics(QFont{});
            // The address starts 5 pixels into the text area, and the watch-only icon must follow
            // it closely. Its left edge may lie up to 3 pixels before the end of the text's
            // advance, its right edge up to 2 beyond the text width plus the icon's 16 pixels; the
            // slack absorbs font rounding.
            EXPECT_GE(pixmaps[1].x(), 88 + 5 + metrics.horizontalAdvance("Alice") - 3);
            EXPECT_LE(pixmaps[1].right(), 88 + 5 + metrics.boundingRect("Alice").width() + 16 + 2);
        }
    }
    // The theme flag is global too, and the last row leaves it dark.
    fUseBlackTheme = false;
}

// On the GUI node: immature then mature amounts, the six newest rows, a
// click's source index, the watch-only column appearing once the wallet
// watches a script, a unit change re-rendering every amount, and alerts.
class OverviewOnNode : public GuiNodeTest
{
};

TEST_F(OverviewOnNode, FollowsTheWallet)
{
    // Destruction runs in reverse, so the page goes first, while the models it was given still
    // exist. Keep this order.
    OptionsModel options;
    ClientModel client(&options);
    WalletModel wallet(pwalletMain, &options);
    OverviewPage page;
    page.setClientModel(&client);
    page.setWalletModel(&wallet);
    const Form ui(page);
    // Both conditions count, since a hidden label may still hold the right text.
    const auto shows = [](QLabel* label, const QString& text) { return !label->isHidden() && label->text() == text; };
    EXPECT_TRUE(ui.labelWatchTotal->isHidden()) << "no watch-only scripts yet";

    ASSERT_TRUE(node->MineToWallet(2));
    // The page follows the wallet through the event loop, so the test waits instead of checking at
    // once. Requiring an amount above zero keeps the wait from ending on a label that merely shows
    // an initial zero.
    ASSERT_TRUE(WaitWithEvents([&] {
        return wallet.getImmatureBalance() > 0 &&
               shows(ui.labelImmature, BrevaltUnits::formatWithUnit(0, wallet.getImmatureBalance()));
    }));
    EXPECT_EQ(wallet.getBalance(), 0);
    EXPECT_TRUE(shows(ui.labelImmatureText, "Immature:"));

    // The two earlier coinbases end up under at least maturity + 3 blocks, which makes them
    // spendable, while the newest ones stay immature. Both kinds therefore go into the total
    // checked below.
    ASSERT_TRUE(node->MineToWallet(Params().CoinbaseMaturity() + 3));
    ASSERT_TRUE(WaitWithEvents([&] {
        return wallet.getBalance() > 0 && shows(ui.labelBalance, BrevaltUnits::formatWithUnit(0, wallet.getBalance()));
    }));
    EXPECT_EQ(ui.labelTotal->text(),
              BrevaltUnits::formatWithUnit(0, wallet.getBalance() + wallet.getStake() +
                                                  wallet.getUnconfirmedBalance() + wallet.getImmatureBalance()));

    // The six newest: the coinbases of the six highest blocks, newest first.
    TransactionFilterProxy* recent = page.recentFilter();
    // Far more than six coinbases exist by now, so a count of exactly six shows the filter's limit
    // at work.
    ASSERT_TRUE(WaitWithEvents([&] { return recent->rowCount() == 6; }));
    EXPECT_EQ(ui.listTransactions->model(), recent);
    EXPECT_EQ(ui.listTransactions->modelColumn(), TransactionTableModel::ToAddress);
    const int nTip = BestHeight();
    // Row i must match the block at height nTip - i, so row 0 is the tip and row 5 lies five
    // blocks below it. The coinbase is the first transaction of its block.
    for (int i = 0; i < 6; ++i) {
        const std::string hash = CallTable("getblockhash", json_spirit::Array{nTip - i}).get_str();
        const json_spirit::Object block = CallTable("getblock", json_spirit::Array{hash}).get_obj();
        const std::string coinbase = json_spirit::find_value(block, "tx").get_array()[0].get_str();
        EXPECT_EQ(recent->index(i, 0).data(TransactionTableModel::TxHashRole).toString().toStdString(), coinbase)
            << "row " << i;
    }

    QSignalSpy clicked(&page, &OverviewPage::transactionClicked);
    // The page is given an index of the filter but must emit one of the transaction table. The row
    // numbers of the two may differ, so the checks compare the model and the transaction hash
    // instead.
    page.handleTransactionClicked(recent->index(2, TransactionTableModel::ToAddress));
    ASSERT_EQ(clicked.count(), 1);
    const QModelIndex source = clicked.at(0).at(0).toModelIndex();
    EXPECT_EQ(source.model(), wallet.getTransactionTableModel());
    EXPECT_EQ(source.data(TransactionTableModel::TxHashRole), recent->index(2, 0).data(TransactionTableModel::TxHashRole));

    // A coinbase to a foreign key, then watched: the column appears, its
    // immature amount floored.
    CKey foreign;
    // The key is never added to the wallet, so the block mined to it next means nothing to the
    // wallet until the address is imported.
    ASSERT_TRUE(foreign.MakeNewKey(true));
    ASSERT_TRUE(node->MineTo(GetScriptForDestination(foreign.GetPubKey().GetID()), 1));
    // The last argument asks for a rescan. It is needed because the coinbase was mined before the
    // import and would otherwise not be found.
    CallTable("importaddress",
              json_spirit::Array{CtavrincoinAddress(foreign.GetPubKey().GetID()).ToString(), "watched", true});
    ASSERT_TRUE(WaitWithEvents([&] {
        return wallet.getWatchImmatureBalance() > 0 && !ui.labelWatchTotal->isHidden() &&
               shows(ui.labelWatchImmature, BrevaltUnits::floorWithUnit(0, wallet.getWatchImmatureBalance()));
    }));
    for (QLabel* l : {ui.labelBalance, ui.labelTotal})
        EXPECT_EQ(l->indent(), 20);

    // Another unit: all eleven amounts follow.
    ASSERT_TRUE(options.setData(options.index(OptionsModel::DisplayUnit, 0), BrevaltUnits::mTVR));
    EXPECT_EQ(page.delegate()->unit, BrevaltUnits::mTVR);
    EXPECT_EQ(ui.labelBalance->text(), BrevaltUnits::formatWithUnit(BrevaltUnits::mTVR, wallet.getBalance()));
    // Visibility is not checked here: labels that are hidden at the moment must be rendered in the
    // new unit as well, or they would show the old one when they appear.
    for (QLabel* l : {ui.labelBalance, ui.labelStake, ui.labelUnconfirmed, ui.labelImmature, ui.labelAnonymized,
                      ui.labelTotal, ui.labelWatchAvailable, ui.labelWatchStake, ui.labelWatchPending,
                      ui.labelWatchImmature, ui.labelWatchTotal})
        EXPECT_TRUE(l->text().endsWith(" mTVR")) << l->objectName().toStdString() << ": " << l->text().toStdString();

    // The signal is emitted by hand in place of a real alert, which tests only the connection from
    // the client model to the page's label.
    Q_EMIT client.alertsChanged("Warning: the chain forked");
    EXPECT_TRUE(shows(ui.labelAlerts, "Warning: the chain forked"));
}
