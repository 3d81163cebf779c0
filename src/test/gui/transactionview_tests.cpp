// The transaction history view on the GUI node: the date presets on mock
// dates with the range bar and the stored choices, the kind masks, search
// text and minimum amounts, label editing, the context menu, the selection's
// sum, copying with the copy key, focusing a row, the watch-only combo and
// column, and the export read back with Python's csv against
// listtransactions, with its outcome shown by the window.

#include "gui/brevaltgui.h"
#include "gui/brevaltunits.h"
#include "gui/addresstablemodel.h"
#include "gui/editaddressdialog.h"
#include "gui/optionsmodel.h"
#include "gui/transactionfilterproxy.h"
#include "gui/transactionrecord.h"
#include "gui/transactiontablemodel.h"
#include "gui/transactionview.h"
#include "gui/walletmodel.h"

#include "test/lib/gui/guinode.h"
#include "test/lib/gui/modalresponder.h"
#include "test/lib/gui/recordingdesktop.h"
#include "test/lib/gui/textfit.h"
#include "test/lib/gui/txfixtures.h"
#include "test/lib/python_child.h"

#include "base58.h"
#include "chainparams.h"
#include "jsonreader.h"
#include "jsonwriter.h"
#include "key.h"
#include "rpcserver.h"
#include "utiltime.h"
#include "wallet.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFrame>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace json_spirit;

namespace {

const CAmount TVR = COIN;

struct View {
    TransactionView& v;
    QTableView* table;
    QComboBox *date, *type, *watch;
    QLineEdit *search, *amount;
    QFrame* range;
    QDateTimeEdit *from, *to;

    explicit View(TransactionView& view)
        : v(view), table(v.findChild<QTableView*>("transactionView")), date(v.findChild<QComboBox*>("dateWidget")),
          type(v.findChild<QComboBox*>("typeWidget")), watch(v.findChild<QComboBox*>("watchOnlyWidget")),
          search(v.findChild<QLineEdit*>("addressWidget")), amount(v.findChild<QLineEdit*>("amountWidget")),
          range(v.findChild<QFrame*>("dateRangeWidget")), from(v.findChild<QDateTimeEdit*>("dateFrom")),
          to(v.findChild<QDateTimeEdit*>("dateTo"))
    {
        EXPECT_TRUE(table && date && type && watch && search && amount && range && from && to);
    }
    // The shown rows' transaction hashes.
    std::multiset<std::string> Shown() const
    {
        std::multiset<std::string> shown;
        for (int r = 0; r < table->model()->rowCount(); ++r)
            shown.insert(table->model()->index(r, 0).data(TransactionTableModel::TxHashRole).toString().toStdString());
        return shown;
    }
    // The shown row of a transaction's first record; -1 when hidden.
    int RowOf(const uint256& hash) const
    {
        for (int r = 0; r < table->model()->rowCount(); ++r)
            if (table->model()->index(r, 0).data(TransactionTableModel::TxHashRole).toString().toStdString() ==
                hash.GetHex())
                return r;
        return -1;
    }
    QModelIndex Cell(const uint256& hash, int column) const
    {
        return table->model()->index(RowOf(hash), column);
    }
    // A user's choice: activated fires only on those.
    static void Choose(QComboBox* combo, int idx)
    {
        combo->setCurrentIndex(idx);
        Q_EMIT combo->activated(idx);
    }
};

qint64 At(int y, int m, int d, int h, int min)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), Qt::UTC).toSecsSinceEpoch();
}

// Runs f on the next modal window (polled every 10 ms), then rejects it;
// false when none came before done() returned.
bool OnNextModal(const std::function<void(QWidget*)>& f, const std::function<void()>& open)
{
    bool fSeen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || fSeen)
            return;
        fSeen = true;
        f(w);
        if (QDialog* d = qobject_cast<QDialog*>(w))
            d->reject();
    });
    poll.start(10);
    open();
    return fSeen;
}

// A reply's amount, of either sign.
CAmount Granets(const Value& v)
{
    return (CAmount)std::llround(v.get_real() * COIN);
}

CAmount Net(const QModelIndex& idx)
{
    return idx.data(TransactionTableModel::NetAmountRole).toLongLong();
}

} // namespace

class HistoryViewOnNode : public GuiNodeTest
{
protected:
    void TearDown() override
    {
        SetMockTime(0);
        GuiNodeTest::TearDown();
    }
};

TEST_F(HistoryViewOnNode, DatePresetsRangeAndStoredChoices)
{
    // Receipts at chosen local times (the tests run in UTC); "today" is
    // Sunday 15 January 2023.
    WalletTxBuilder b;
    const std::vector<std::pair<std::string, qint64>> stamps = {
        {"june", At(2022, 6, 1, 9, 0)},   {"dec1", At(2022, 12, 1, 0, 0)}, {"dec31", At(2022, 12, 31, 12, 0)},
        {"jan1", At(2023, 1, 1, 0, 0)},   {"sun8", At(2023, 1, 8, 23, 0)}, {"mon9", At(2023, 1, 9, 0, 0)},
        {"today", At(2023, 1, 15, 8, 0)},
    };
    std::map<std::string, std::string> hash;
    for (const auto& s : stamps) {
        SetMockTime(s.second);
        hash[s.first] = b.Add({WalletTxBuilder::ForeignInput()}, {CTxOut(TVR, b.Own())}).GetHex();
    }
    SetMockTime(At(2023, 1, 15, 12, 0));
    auto rows = [&](std::initializer_list<const char*> names) {
        std::multiset<std::string> set;
        for (const char* n : names)
            set.insert(hash.at(n));
        return set;
    };
    const std::multiset<std::string> all = rows({"june", "dec1", "dec31", "jan1", "sun8", "mon9", "today"});

    WalletModel model(pwalletMain, nullptr);
    ASSERT_TRUE(WaitWithEvents([&] { return model.getTransactionTableModel()->rowCount() == 7; }));
    {
        TransactionView view;
        View v(view);
        // Before a model nothing filters and nothing breaks.
        View::Choose(v.date, 1);
        v.date->setCurrentIndex(0);
        view.setModel(&model);
        // First start: "All" and "All", not the filter's own initial kinds.
        EXPECT_EQ(v.date->currentIndex(), 0);
        EXPECT_EQ(v.type->currentIndex(), 0);
        EXPECT_EQ(v.Shown(), all);
        EXPECT_TRUE(v.range->isHidden());

        struct Case {
            int idx;
            const char* text;
            std::multiset<std::string> shown;
        };
        const Case cases[] = {
            {1, "Today", rows({"today"})},
            {2, "This week", rows({"mon9", "today"})}, // a Sunday: from Monday six days back
            {3, "This month", rows({"jan1", "sun8", "mon9", "today"})},
            {0, "All", all},
            {5, "This year", rows({"jan1", "sun8", "mon9", "today"})},
            // In January: all of December, and 1 January 00:00 in both months.
            {4, "Last month", rows({"dec1", "dec31", "jan1"})},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.text);
            EXPECT_EQ(v.date->itemText(c.idx), QString(c.text));
            View::Choose(v.date, c.idx);
            EXPECT_EQ(v.Shown(), c.shown);
            EXPECT_TRUE(v.range->isHidden());
            EXPECT_EQ(QSettings().value("transactionDate").toInt(), c.idx);
        }

        // The range: from a week before the view was made to its day, the
        // to date's whole day included; never stored.
        EXPECT_EQ(v.date->itemText(6), QString("Range..."));
        View::Choose(v.date, 6);
        EXPECT_FALSE(v.range->isHidden());
        EXPECT_EQ(v.from->date(), QDate(2023, 1, 8));
        EXPECT_EQ(v.to->date(), QDate(2023, 1, 15));
        EXPECT_EQ(v.from->text(), QString("08/01/23"));
        EXPECT_EQ(v.Shown(), rows({"sun8", "mon9", "today"}));
        EXPECT_EQ(QSettings().value("transactionDate").toInt(), 4);

        // Typed two-digit years are years of the 2000s (each full section
        // moves on to the next).
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        QApplication::setActiveWindow(&view);
        v.from->setFocus();
        v.from->setSelectedSection(QDateTimeEdit::DaySection);
        QTest::keyClicks(v.from, "011222");
        EXPECT_EQ(v.from->text(), QString("01/12/22"));
        EXPECT_EQ(v.from->date(), QDate(2022, 12, 1));
        v.to->setDate(QDate(2022, 12, 31));
        EXPECT_EQ(v.Shown(), rows({"dec1", "dec31", "jan1"}));
        v.from->setDate(QDate(1999, 12, 31));
        EXPECT_EQ(v.from->date(), QDate(2000, 1, 1));
        v.to->setDate(QDate(2100, 1, 1));
        EXPECT_EQ(v.to->date(), QDate(2099, 12, 31));

        // Another preset hides the bar; the type is stored as chosen.
        View::Choose(v.date, 3);
        EXPECT_TRUE(v.range->isHidden());
        View::Choose(v.type, 3); // "Sent to": none of these
        EXPECT_TRUE(v.Shown().empty());
        EXPECT_EQ(QSettings().value("transactionType").toInt(), 3);
        View::Choose(v.date, 6);
    }

    // A restarted view restores the last preset other than the range and
    // the type, and filters with them at once.
    {
        TransactionView view;
        View v(view);
        EXPECT_EQ(v.date->currentIndex(), 3);
        EXPECT_EQ(v.type->currentIndex(), 3);
        view.setModel(&model);
        EXPECT_TRUE(v.range->isHidden());
        EXPECT_TRUE(v.Shown().empty());
        View::Choose(v.type, 0);
        EXPECT_EQ(v.Shown(), rows({"jan1", "sun8", "mon9", "today"}));
    }

    // A stored index that no preset has reads as "All".
    QSettings().setValue("transactionDate", 6);
    QSettings().setValue("transactionType", 99);
    TransactionView damaged;
    View d(damaged);
    damaged.setModel(&model);
    EXPECT_EQ(d.date->currentIndex(), 0);
    EXPECT_EQ(d.type->currentIndex(), 0);
    EXPECT_EQ(d.Shown(), all);
}

TEST_F(HistoryViewOnNode, KindsSearchAmountsLabelsMenuSumAndCopy)
{
    const int nMined = Params().CoinbaseMaturity() + 3;
    ASSERT_TRUE(node->MineToWallet(nMined));
    WalletModel model(pwalletMain, nullptr);
    AddressTableModel* book = model.getAddressTableModel();
    WalletTxBuilder b;

    // A labelled foreign payee, a payment to ourselves, and receipts and a
    // spend of exact amounts.
    CKey shopKey, otherKey;
    ASSERT_TRUE(shopKey.MakeNewKey(true) && otherKey.MakeNewKey(true));
    const QString shop = QString::fromStdString(CtavrincoinAddress(shopKey.GetPubKey().GetID()).ToString());
    const QString other = QString::fromStdString(CtavrincoinAddress(otherKey.GetPubKey().GetID()).ToString());
    ASSERT_EQ(book->addRow(AddressTableModel::Send, "Corner shop", shop), shop);
    const uint256 toShop = HashOf(CallTable("sendtoaddress", Array{shop.toStdString(), 1.4}));
    const uint256 toSelf = HashOf(CallTable("sendtoaddress", Array{CallTable("getnewaddress"), 3.0}));
    const uint256 r2 = b.Add({WalletTxBuilder::ForeignInput()}, {CTxOut(2 * TVR, b.Own())});
    const uint256 r1 = b.Add({WalletTxBuilder::ForeignInput()}, {CTxOut(1 * TVR, b.Own())});
    const uint256 r5 = b.Add({WalletTxBuilder::ForeignInput()}, {CTxOut(5 * TVR, b.Own())});
    const uint256 spent5 = b.Add({COutPoint(r5, 0)}, {CTxOut(5 * TVR, GetScriptForDestination(otherKey.GetPubKey().GetID()))});
    const uint256 r150 = b.Add({WalletTxBuilder::ForeignInput()}, {CTxOut(150000000, b.Own())});
    const uint256 r149 = b.Add({WalletTxBuilder::ForeignInput()}, {CTxOut(149999999, b.Own())});
    TransactionTableModel* table = model.getTransactionTableModel();
    const int nRows = nMined + 8;
    ASSERT_TRUE(WaitWithEvents([&] { return table->rowCount() == nRows; }));

    TransactionView view;
    View v(view);
    view.setModel(&model);
    view.resize(900, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_EQ((int)v.Shown().size(), nRows);
    // Newest first.
    for (int r = 1; r < nRows; ++r)
        EXPECT_GE(v.table->model()->index(r - 1, 0).data(TransactionTableModel::DateRole).toDateTime(),
                  v.table->model()->index(r, 0).data(TransactionTableModel::DateRole).toDateTime());

    // The date column shows the time of the day too, in the view's font and
    // at any width of the page.
    for (int nPointSize : {0, 15}) {
        TransactionView sized;
        if (nPointSize) {
            QFont font = sized.font();
            font.setPointSize(nPointSize);
            sized.setFont(font);
        }
        View s(sized);
        sized.setModel(&model);
        for (int nWidth : {900, 1920}) {
            sized.resize(nWidth, 400);
            sized.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&sized));
            QApplication::processEvents();
            EXPECT_TRUE(HeaderFits(*s.table->horizontalHeader(), TransactionTableModel::Date));
            for (int r = 0; r < 3; ++r)
                EXPECT_TRUE(CellFits(*s.table, s.table->model()->index(r, TransactionTableModel::Date)))
                    << nPointSize << " pt, " << nWidth << " wide: " << s.table->columnWidth(TransactionTableModel::Date)
                    << " for " << s.table->model()->index(r, TransactionTableModel::Date).data().toString().toStdString();
        }
    }

    // Each kind choice shows exactly the rows whose kind its mask holds.
    struct Kind {
        const char* text;
        quint32 mask;
        int count; // -1: not counted here
    };
    const Kind kinds[] = {
        {"All", 4294967295u, nRows},
        {"Most Common", 4223, nRows},
        {"Received with", 48, 5},
        {"Sent to", 12, 2},
        {"Fogwoven", 4096, 0},
        {"Fogweave Make Collateral Inputs", 1024, 0},
        {"Fogweave Create Denominations", 2048, 0},
        {"Fogweave Denominate", 256, 0},
        {"Fogweave Collateral Payment", 512, 0},
        {"To yourself", 64, 1},
        {"Mined", 2, nMined},
        {"Other", 1, 0},
    };
    ASSERT_EQ(v.type->count(), 12);
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(kinds[i].text);
        EXPECT_EQ(v.type->itemText(i), QString(kinds[i].text));
        View::Choose(v.type, i);
        int nExpected = 0;
        for (int r = 0; r < table->rowCount(); ++r)
            nExpected += (kinds[i].mask >> table->index(r, 0).data(TransactionTableModel::KindRole).toInt()) & 1;
        EXPECT_EQ(v.table->model()->rowCount(), nExpected);
        EXPECT_EQ(nExpected, kinds[i].count);
        EXPECT_EQ(QSettings().value("transactionType").toInt(), i);
    }
    View::Choose(v.type, 0);

    // The search text is found anywhere in the label or the address.
    const std::multiset<std::string> shopOnly{toShop.GetHex()};
    for (const QString& text : {QString("corner SH"), shop.mid(5, 12)}) {
        v.search->setText(text);
        EXPECT_EQ(v.Shown(), shopOnly) << text.toStdString();
    }
    v.search->clear();
    EXPECT_EQ((int)v.Shown().size(), nRows);

    // A minimum amount, with a point or a comma: rows under 1.5 TVR (net,
    // either sign) hide; a text that does not parse hides nothing.
    for (const QString& text : {QString("1,5"), QString("1.5")}) {
        SCOPED_TRACE(text.toStdString());
        v.amount->setText(text);
        EXPECT_GE(v.RowOf(r150), 0);
        EXPECT_EQ(v.RowOf(r149), -1);
        EXPECT_EQ(v.RowOf(r1), -1);
        EXPECT_EQ(v.RowOf(toShop), -1);
        EXPECT_GE(v.RowOf(spent5), 0);
        for (int r = 0; r < v.table->model()->rowCount(); ++r)
            EXPECT_GE(std::llabs(Net(v.table->model()->index(r, 0))), 150000000);
    }
    for (const QString& text : {QString("1.5.5"), QString("")}) {
        v.amount->setText(text);
        EXPECT_EQ((int)v.Shown().size(), nRows) << text.toStdString();
    }

    // Edit label: nothing without an address, the book's entry when the
    // address has one, else a new sending entry with the address filled in.
    v.table->selectRow(v.RowOf(toSelf));
    ASSERT_TRUE(v.Cell(toSelf, 0).data(TransactionTableModel::AddressRole).toString().isEmpty());
    EXPECT_FALSE(OnNextModal([](QWidget*) {}, [&] { view.editLabel(); })) << "a row without an address";
    struct LabelCase {
        uint256 row;
        QString title, address, label;
    };
    const LabelCase labelCases[] = {
        {toShop, "Edit sending address", shop, "Corner shop"},
        {spent5, "New sending address", other, ""},
    };
    for (const LabelCase& c : labelCases) {
        SCOPED_TRACE(c.title.toStdString());
        v.table->selectRow(v.RowOf(c.row));
        QString title, address, label;
        EXPECT_TRUE(OnNextModal(
            [&](QWidget* w) {
                title = w->windowTitle();
                address = w->findChild<QLineEdit*>("addressEdit")->text();
                label = w->findChild<QLineEdit*>("labelEdit")->text();
            },
            [&] { view.editLabel(); }));
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(address, c.address);
        EXPECT_EQ(label, c.label);
    }

    // The context menu's copy entries take the first selected row.
    QMenu* menu = view.contextMenuForTest();
    QStringList texts;
    for (QAction* a : menu->actions())
        texts << a->text();
    EXPECT_EQ(texts, (QStringList{"Copy address", "Copy label", "Copy amount", "Copy transaction ID", "Edit label",
                                  "Show transaction details"}));
    v.table->selectRow(v.RowOf(toShop));
    const QModelIndex shopCell = v.Cell(toShop, 0);
    const QString copied[] = {shop, "Corner shop",
                              shopCell.data(TransactionTableModel::FormattedAmountRole).toString(),
                              shopCell.data(TransactionTableModel::TxIdRole).toString()};
    for (int i = 0; i < 4; ++i) {
        QApplication::clipboard()->clear();
        menu->actions()[i]->trigger();
        EXPECT_EQ(QApplication::clipboard()->text(), copied[i]) << texts[i].toStdString();
    }
    EXPECT_TRUE(copied[3].startsWith(QString::fromStdString(toShop.GetHex()) + "-"));
    QString detailsTitle;
    EXPECT_TRUE(OnNextModal([&](QWidget* w) { detailsTitle = w->windowTitle(); },
                            [&] { menu->actions()[5]->trigger(); }));
    EXPECT_EQ(detailsTitle, QString("Transaction details"));

    // The menu opens on a cell only.
    QWidget* popped = nullptr;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* p = QApplication::activePopupWidget()) {
            popped = p;
            p->close();
        }
    });
    closer.start(10);
    view.contextualMenu(v.table->visualRect(shopCell).center());
    EXPECT_EQ(popped, menu);
    popped = nullptr;
    v.search->setText("corner");
    view.contextualMenu(QPoint(5, v.table->viewport()->height() - 5));
    QApplication::processEvents();
    EXPECT_EQ(popped, nullptr);
    closer.stop();
    v.search->clear();

    // The selection's sum: +2, -5 and +1 TVR give a red -2 TVR; a positive
    // sum carries its plus sign.
    QSignalSpy sums(&view, &TransactionView::trxAmount);
    auto select = [&](std::initializer_list<uint256> hashes) {
        v.table->clearSelection();
        for (const uint256& h : hashes)
            v.table->selectionModel()->select(v.Cell(h, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        return sums.isEmpty() ? QString() : sums.last().at(0).toString();
    };
    ASSERT_EQ(Net(v.Cell(spent5, 0)), -5 * TVR);
    EXPECT_EQ(select({r2, spent5, r1}), QString("<span style='color:red;'>-2.00 TVR</span>"));
    EXPECT_EQ(select({r2, r1}), QString("+3.00 TVR"));
    EXPECT_EQ(select({r150, r149}), QString("+2.99999999 TVR"));

    // The copy key in the amount column copies the formatted amount; in
    // another column the table's own copy sees the key.
    const QModelIndex amountCell = v.Cell(r150, TransactionTableModel::Amount);
    v.table->setFocus();
    v.table->setCurrentIndex(amountCell);
    QApplication::clipboard()->clear();
    QTest::keyClick(v.table, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QString("1.50"));
    const QModelIndex dateCell = v.Cell(r150, TransactionTableModel::Date);
    v.table->setCurrentIndex(dateCell);
    QTest::keyClick(v.table, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), dateCell.data(Qt::DisplayRole).toString());

    // Focusing a row from elsewhere selects it; one the filters hide
    // selects nothing new.
    int nShopSource = -1;
    for (int r = 0; r < table->rowCount(); ++r)
        if (table->index(r, 0).data(TransactionTableModel::TxHashRole).toString().toStdString() == toShop.GetHex())
            nShopSource = r;
    ASSERT_GE(nShopSource, 0);
    v.table->clearSelection();
    view.focusTransaction(table->index(nShopSource, 0));
    const QModelIndexList selected = v.table->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0].row(), v.RowOf(toShop));
    EXPECT_EQ(v.table->currentIndex().row(), v.RowOf(toShop));
    v.table->clearSelection();
    v.search->setText("no such text");
    view.focusTransaction(table->index(nShopSource, 0));
    EXPECT_TRUE(v.table->selectionModel()->selectedRows().isEmpty());
}

TEST_F(HistoryViewOnNode, WatchOnlyExportAndTheWindowsMessages)
{
    ASSERT_TRUE(node->MineToWallet(Params().CoinbaseMaturity() + 2));
    RecordingDesktop desktop;
    OptionsModel options;
    WalletModel model(pwalletMain, &options);
    CKey shopKey;
    ASSERT_TRUE(shopKey.MakeNewKey(true));
    const std::string shop = CtavrincoinAddress(shopKey.GetPubKey().GetID()).ToString();
    ASSERT_EQ(model.getAddressTableModel()->addRow(AddressTableModel::Send, "Shop, \"corner\"",
                                                   QString::fromStdString(shop)),
              QString::fromStdString(shop));
    CallTable("sendtoaddress", Array{shop, 1.25});
    TransactionTableModel* table = model.getTransactionTableModel();
    const int nRows = Params().CoinbaseMaturity() + 3;
    ASSERT_TRUE(WaitWithEvents([&] { return table->rowCount() == nRows; }));

    BrevaltGUI w;
    w.setWalletModel(&model);
    TransactionView* view = w.findChild<TransactionView*>();
    ASSERT_TRUE(view);
    View v(*view);
    ModalResponder responder;

    // No watched script: neither the combo nor the column, seven columns.
    EXPECT_TRUE(v.watch->isHidden());
    EXPECT_TRUE(v.table->isColumnHidden(TransactionTableModel::WatchOnly));
    const QString path = QDir::home().filePath("history.csv");
    auto exportTo = [&](const QString& file) {
        responder.expectSaveDialog("Export Transaction Data", file);
        view->exportClicked();
        EXPECT_EQ(responder.pending(), 0);
        const ToolRun run = RunPythonTool("gui/read_csv.py", {file.toStdString()});
        EXPECT_EQ(run.status, 0) << run.Text();
        std::vector<Array> rows;
        for (const std::string& line : run.Tagged("ROW ")) {
            Value row;
            EXPECT_TRUE(read_string(line, row));
            rows.push_back(row.type() == array_type ? row.get_array() : Array());
        }
        return rows;
    };
    std::vector<Array> rows = exportTo(path);
    ASSERT_EQ((int)rows.size(), nRows + 1);
    EXPECT_EQ(write_string(Value(rows[0]), false),
              "[\"Confirmed\",\"Date\",\"Type\",\"Label\",\"Address\",\"Amount (TVR)\",\"ID\"]");
    ASSERT_FALSE(desktop.notices.isEmpty());
    EXPECT_EQ(desktop.notices.last().title, QString("Tavrin - Information"));
    EXPECT_EQ(desktop.notices.last().body, QString("The transaction history was successfully saved to %1.").arg(path));
    for (const ModalResponder::Seen& seen : responder.seen())
        EXPECT_EQ(seen.title, QString("Export Transaction Data")) << "success is no box";

    // Read back against listtransactions: each transaction's rows sum to its
    // amount and fee there, at its time, with the label of its address.
    const Value listed = CallTable("listtransactions", Array{"*", 1000});
    ASSERT_EQ(listed.type(), array_type);
    std::map<std::string, CAmount> nodeSums, csvSums;
    std::map<std::string, int64_t> nodeTimes;
    for (const Value& entry : listed.get_array()) {
        const Object& o = entry.get_obj();
        const std::string txid = find_value(o, "txid").get_str();
        CAmount n = Granets(find_value(o, "amount"));
        if (find_value(o, "fee").type() != null_type)
            n += Granets(find_value(o, "fee"));
        nodeSums[txid] += n;
        nodeTimes[txid] = find_value(o, "time").get_int64();
    }
    for (size_t i = 1; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].size(), 7u);
        const std::string id = rows[i][6].get_str();
        const std::string txid = id.substr(0, id.find('-'));
        CAmount n = 0;
        EXPECT_TRUE(BrevaltUnits::parse(BrevaltUnits::TVR, QString::fromStdString(rows[i][5].get_str()), &n));
        csvSums[txid] += n;
        EXPECT_EQ(QDateTime::fromString(QString::fromStdString(rows[i][1].get_str()), Qt::ISODate).toSecsSinceEpoch(),
                  nodeTimes[txid])
            << id;
        EXPECT_TRUE(rows[i][0].get_str() == "true" || rows[i][0].get_str() == "false");
        if (rows[i][4].get_str() == shop) {
            EXPECT_EQ(rows[i][3].get_str(), "Shop, \"corner\"");
            EXPECT_EQ(rows[i][2].get_str(), "Sent to");
        }
    }
    EXPECT_EQ(csvSums, nodeSums);

    // A watched script: the combo and the column appear, the export gains
    // its column, and the combo filters by it.
    CKey watched;
    ASSERT_TRUE(watched.MakeNewKey(true));
    ASSERT_TRUE(node->MineTo(GetScriptForDestination(watched.GetPubKey().GetID()), 1));
    CallTable("importaddress", Array{CtavrincoinAddress(watched.GetPubKey().GetID()).ToString(), "watched", true});
    ASSERT_TRUE(WaitWithEvents([&] { return !v.watch->isHidden() && table->rowCount() == nRows + 1; }));
    EXPECT_FALSE(v.table->isColumnHidden(TransactionTableModel::WatchOnly));
    rows = exportTo(QDir::home().filePath("watched.csv"));
    ASSERT_EQ((int)rows.size(), nRows + 2);
    EXPECT_EQ(write_string(Value(rows[0]), false),
              "[\"Confirmed\",\"Watch-only\",\"Date\",\"Type\",\"Label\",\"Address\",\"Amount (TVR)\",\"ID\"]");
    for (const Array& row : rows)
        EXPECT_EQ(row.size(), 8u);
    const int watchRows[] = {nRows + 1, 1, nRows};
    for (int i = 0; i < 3; ++i) {
        View::Choose(v.watch, i);
        EXPECT_EQ(v.table->model()->rowCount(), watchRows[i]) << i;
        for (int r = 0; i > 0 && r < v.table->model()->rowCount(); ++r)
            EXPECT_EQ(v.table->model()->index(r, 0).data(TransactionTableModel::WatchOnlyRole).toBool(), i == 1);
    }
    View::Choose(v.watch, 0);

    // A file that cannot be written: the window's error box.
    const QString missing = QDir::home().filePath("missing/x.csv");
    responder.expectSaveDialog("Export Transaction Data", missing);
    responder.expectBox("Tavrin - Error", QMessageBox::Ok);
    const int nNotices = desktop.notices.size();
    view->exportClicked();
    EXPECT_EQ(responder.pending(), 0);
    ASSERT_FALSE(responder.seen().isEmpty());
    EXPECT_EQ(responder.seen().last().text,
              QString("There was an error trying to save the transaction history to %1.").arg(missing));
    EXPECT_EQ(responder.seen().last().icon, QMessageBox::Critical);
    EXPECT_EQ(desktop.notices.size(), nNotices);
    // A cancelled file dialog writes and reports nothing.
    responder.expectReject("Export Transaction Data");
    view->exportClicked();
    EXPECT_EQ(responder.pending(), 0);
    EXPECT_EQ(desktop.notices.size(), nNotices);

    // A double-click in the window's history shows the row's details.
    w.gotoHistoryPage();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const QModelIndex cell = v.table->model()->index(0, TransactionTableModel::ToAddress);
    const QPoint at = v.table->visualRect(cell).center();
    responder.expectReject("Transaction details");
    QTest::mouseClick(v.table->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(v.table->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(responder.pending(), 0);
    EXPECT_TRUE(responder.unexpectedTitles().isEmpty()) << responder.unexpectedTitles().join(", ").toStdString();
    w.setWalletModel(nullptr);
}
