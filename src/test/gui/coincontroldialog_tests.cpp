// The coin control dialog: its form, the tree and list modes over the funded
// GUI node's coins with their padded sort keys, the header's sorting,
// checking, select all, locked and immature rows, the lock toggle and menu,
// the copy actions, the tree's keys and the mixing warning.

#include "gui/coincontroldialog.h"
#include "gui/coincontroltreewidget.h"
#include "gui/optionsmodel.h"
#include "gui/walletmodel.h"

#include "test/lib/chain/minerdoubles.h"
#include "test/lib/gui/guinode.h"
#include "test/lib/gui/modalresponder.h"
#include "test/lib/gui/textfit.h"
#include "test/lib/gui/txfixtures.h"

#include "base58.h"
#include "chainstate.h"
#include "coincontrol.h"
#include "jsonvalue.h"
#include "miner.h"
#include "minerwallet.h"
#include "rpcserver.h"
#include "sync.h"
#include "util.h"
#include "wallet.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace json_spirit;

// Reaches what the tests must see or set of the dialog between two steps.
struct CoinControlDialogInspector {
    static int SortColumn(const CoinControlDialog& d) { return d.sortColumn; }
    static Qt::SortOrder SortOrder(const CoinControlDialog& d) { return d.sortOrder; }
    static void SetMenuItem(CoinControlDialog& d, QTreeWidgetItem* item) { d.contextMenuItem = item; }
    static QAction* CopyHash(const CoinControlDialog& d) { return d.copyTransactionHashAction; }
    static QAction* Lock(const CoinControlDialog& d) { return d.lockAction; }
    static QAction* Unlock(const CoinControlDialog& d) { return d.unlockAction; }
    static void ShowMenu(CoinControlDialog& d, const QPoint& point) { d.showMenu(point); }
};

using Inspector = CoinControlDialogInspector;

namespace {

enum Col {
    Check = CoinControlDialog::ColumnCheckbox,
    Amount = CoinControlDialog::ColumnAmount,
    Label = CoinControlDialog::ColumnLabel,
    Address = CoinControlDialog::ColumnAddress,
    Rounds = CoinControlDialog::ColumnFogweaveRounds,
    Date = CoinControlDialog::ColumnDate,
    Confirmations = CoinControlDialog::ColumnConfirmations,
    Priority = CoinControlDialog::ColumnPriority,
    TxHash = CoinControlDialog::ColumnTxHash,
    Index = CoinControlDialog::ColumnOutputIndex,
    AmountKey = CoinControlDialog::ColumnAmountKey,
    PriorityKey = CoinControlDialog::ColumnPriorityKey,
    DateKey = CoinControlDialog::ColumnDateKey,
};

CCoinControl& Control() { return *CoinControlDialog::coinControl; }

// Puts the process-wide coin-control state back after a test.
struct CoinControlScope {
    ~CoinControlScope()
    {
        Control().Reset();
        CoinControlDialog::payAmounts.clear();
    }
};

QTreeWidget* Tree(CoinControlDialog& d) { return d.findChild<QTreeWidget*>("treeWidget"); }

std::vector<QTreeWidgetItem*> TopRows(QTreeWidget* tree)
{
    std::vector<QTreeWidgetItem*> v;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        v.push_back(tree->topLevelItem(i));
    return v;
}

std::vector<QTreeWidgetItem*> Children(QTreeWidgetItem* item)
{
    std::vector<QTreeWidgetItem*> v;
    for (int i = 0; i < item->childCount(); ++i)
        v.push_back(item->child(i));
    return v;
}

// Every output row, in tree or list mode.
std::vector<QTreeWidgetItem*> OutputRows(QTreeWidget* tree)
{
    std::vector<QTreeWidgetItem*> v;
    for (QTreeWidgetItem* top : TopRows(tree)) {
        if (top->text(TxHash).length() == 64)
            v.push_back(top);
        for (QTreeWidgetItem* child : Children(top))
            v.push_back(child);
    }
    return v;
}

COutPoint OutPointOf(const QTreeWidgetItem* item)
{
    uint256 hash;
    hash.SetHex(item->text(TxHash).toStdString());
    return COutPoint(hash, item->text(Index).toUInt());
}

QTreeWidgetItem* RowOf(QTreeWidget* tree, const COutPoint& outpoint)
{
    for (QTreeWidgetItem* item : OutputRows(tree))
        if (OutPointOf(item) == outpoint)
            return item;
    return nullptr;
}

QString LabelText(CoinControlDialog& d, const char* name) { return d.findChild<QLabel*>(name)->text(); }

bool Enabled(const QTreeWidgetItem* item) { return item->flags() & Qt::ItemIsEnabled; }

std::vector<COutPoint> Selection()
{
    std::vector<COutPoint> v;
    Control().ListSelection(v);
    return v;
}

// Whether the rows' texts in column are in order (each at most, or at
// least, the next).
bool InOrder(const std::vector<QTreeWidgetItem*>& rows, int column, Qt::SortOrder order)
{
    for (size_t i = 1; i < rows.size(); ++i) {
        const QString a = rows[i - 1]->text(column), b = rows[i]->text(column);
        if (order == Qt::AscendingOrder ? b < a : a < b)
            return false;
    }
    return true;
}

// Runs open() while a timer looks at the modal window or popup menu it
// shows: seen() gets it, then it is closed. The number of windows seen.
int WithModal(const std::function<void()>& open, const std::function<void(QWidget*)>& seen)
{
    int nSeen = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* w = QApplication::activePopupWidget();
        if (!w)
            w = QApplication::activeModalWidget();
        if (!w)
            return;
        ++nSeen;
        seen(w);
        if (QDialog* dialog = qobject_cast<QDialog*>(w))
            dialog->reject();
        else
            w->close();
    });
    poll.start(10);
    open();
    return nSeen;
}

std::string NewAddress(const std::string& strLabel)
{
    CPubKey key;
    EXPECT_TRUE(pwalletMain->GetKeyFromPool(key));
    LOCK(pwalletMain->cs_wallet);
    pwalletMain->SetAddressBookName(key.GetID(), strLabel);
    return CtavrincoinAddress(key.GetID()).ToString();
}

// The output of a transaction paying strAddress.
COutPoint OutputTo(const uint256& hash, const std::string& strAddress)
{
    LOCK(pwalletMain->cs_wallet);
    const CWalletTx* wtx = pwalletMain->GetWalletTx(hash);
    for (unsigned int i = 0; wtx && i < wtx->vout.size(); ++i)
        if (AddressOf(wtx->vout[i].scriptPubKey) == strAddress)
            return COutPoint(hash, i);
    ADD_FAILURE() << "nothing to " << strAddress;
    return COutPoint();
}

} // namespace

// The form without a model: the names the figures and the tests find, the
// columns, the initial texts; setModel(nullptr) fills nothing; the priority
// texts at their bounds and the padding.
TEST(CoinControlDialogForm, FormAndHelpers)
{
    CoinControlScope scope;
    CoinControlDialog d;
    EXPECT_EQ(d.objectName(), "CoinControlDialog");
    EXPECT_EQ(d.windowTitle(), "Coin Control");
    const std::map<std::string, QString> labels = {
        {"labelCoinControlQuantityText", "Quantity:"}, {"labelCoinControlQuantity", "0"},
        {"labelCoinControlBytesText", "Bytes:"},       {"labelCoinControlBytes", "0"},
        {"labelCoinControlAmountText", "Amount:"},     {"labelCoinControlAmount", "0.00 TVR"},
        {"labelCoinControlPriorityText", "Priority:"}, {"labelCoinControlPriority", ""},
        {"labelCoinControlFeeText", "Fee:"},           {"labelCoinControlFee", "0.00 TVR"},
        {"labelCoinControlLowOutputText", "Low Output:"}, {"labelCoinControlLowOutput", "no"},
        {"labelCoinControlAfterFeeText", "After Fee:"}, {"labelCoinControlAfterFee", "0.00 TVR"},
        {"labelCoinControlChangeText", "Change:"},     {"labelCoinControlChange", "0.00 TVR"},
        {"labelLocked", "(1 locked)"},
    };
    for (const auto& l : labels) {
        QLabel* label = d.findChild<QLabel*>(QString::fromStdString(l.first));
        ASSERT_TRUE(label) << l.first;
        EXPECT_EQ(label->text(), l.second) << l.first;
        const bool fCaption = l.first.size() > 4 && l.first.compare(l.first.size() - 4, 4, "Text") == 0;
        if (fCaption)
            EXPECT_EQ(label->styleSheet(), "font-weight:bold;") << l.first;
        else if (l.first != "labelLocked")
            EXPECT_EQ(label->actions().size(), 1) << l.first << ": its copy action";
    }
    for (const char* name : {"labelCoinControlLowOutputText", "labelCoinControlLowOutput",
                             "labelCoinControlChangeText", "labelCoinControlChange"})
        EXPECT_FALSE(d.findChild<QLabel*>(name)->isEnabled()) << name;
    EXPECT_TRUE(d.findChild<QRadioButton*>("radioTreeMode")->isChecked());
    EXPECT_FALSE(d.findChild<QPushButton*>("pushButtonToggleLock")->autoDefault());
    EXPECT_EQ(d.findChild<QDialogButtonBox*>("buttonBox")->buttons().size(), 1);
    ASSERT_TRUE(qobject_cast<CoinControlTreeWidget*>(Tree(d)));

    QTreeWidget* tree = Tree(d);
    ASSERT_EQ(tree->columnCount(), 13);
    const QStringList headers = {"", "Amount", "Label", "Address", "Fogweave Rounds", "Date", "Confirmations",
                                 "Priority", "", "", "", "", ""};
    for (int c = 0; c < 13; ++c) {
        EXPECT_EQ(tree->headerItem()->text(c), headers[c]) << c;
        EXPECT_EQ(tree->isColumnHidden(c), c >= TxHash) << c;
    }
    EXPECT_EQ(tree->headerItem()->toolTip(Confirmations), "Confirmed");
    EXPECT_EQ(tree->header()->sortIndicatorSection(), (int)Amount);
    EXPECT_EQ(tree->header()->sortIndicatorOrder(), Qt::DescendingOrder);

    d.setModel(nullptr);
    EXPECT_EQ(LabelText(d, "labelLocked"), "(1 locked)") << "nothing without a model";

    const struct {
        double p;
        const char* text;
    } priorities[] = {
        {5760000000.5, "highest"}, {5760000000.0, "high"}, {576000001.0, "high"}, {576000000.0, "medium-high"},
        {57600000.0, "medium"},    {576000.5, "medium"},   {576000.0, "low-medium"}, {5760.0, "low"},
        {58.5, "low"},             {58.0, "lowest"},       {0.0, "lowest"},
    };
    for (const auto& c : priorities)
        EXPECT_EQ(CoinControlDialog::getPriorityLabel(c.p).toStdString(), c.text) << c.p;

    EXPECT_EQ(CoinControlDialog::strPad("12", 5, " "), "   12");
    EXPECT_EQ(CoinControlDialog::strPad("123456", 5, " "), "123456") << "longer stays";
    EXPECT_EQ(CoinControlDialog::strPad("", 3, "ab"), "abab") << "whole pads until long enough";
}

class CoinControlDialogOnNode : public GuiNodeTest
{
protected:
    void TearDown() override
    {
        Control().Reset();
        CoinControlDialog::payAmounts.clear();
        GuiNodeTest::TearDown();
    }

    // Mined coins under the labelled funding address, and two payments to
    // an address labelled "Savings", confirmed: their change is the funding
    // address's, under "(change)".
    void Fund()
    {
        ASSERT_TRUE(node->MineToWallet(6));
        strFunding = AddressOf(node->FundingScript());
        {
            LOCK(pwalletMain->cs_wallet);
            pwalletMain->SetAddressBookName(CtavrincoinAddress(strFunding).Get(), "Mining");
        }
        strSavings = NewAddress("Savings");
        const uint256 big = HashOf(CallTable("sendtoaddress", Array{strSavings, 12.5}));
        const uint256 small = HashOf(CallTable("sendtoaddress", Array{strSavings, 0.75}));
        ASSERT_TRUE(node->MineToWallet(1, WalletTxBuilder::Pool()));
        bigOut = OutputTo(big, strSavings);
        smallOut = OutputTo(small, strSavings);
    }

    std::string strFunding, strSavings;
    COutPoint bigOut, smallOut;
};

// Tree mode: one tri-state row per address with its count, label, sum and
// group priority, its outputs below it (own address and label left empty,
// change marked), every key column padded; list mode: the outputs flat, each
// with its address and label. Sorted by amount, largest first, through the
// padded key.
TEST_F(CoinControlDialogOnNode, TreeAndListModes)
{
    Fund();
    // 9,000,000 TVR: 15 digits, beside coinbases of 16 (a key padded to 15
    // put it first).
    const uint256 nine = HashOf(CallTable("sendtoaddress", Array{strSavings, 9000000.0}));
    ASSERT_TRUE(node->MineToWallet(1, WalletTxBuilder::Pool()));
    const COutPoint nineOut = OutputTo(nine, strSavings);
    OptionsModel options;
    WalletModel model(pwalletMain, &options);
    std::map<QString, std::vector<ListedCoin> > mapCoins;
    model.listCoins(mapCoins);
    ASSERT_EQ(mapCoins.size(), 2u);

    CoinControlDialog d;
    d.setModel(&model);
    QTreeWidget* tree = Tree(d);
    EXPECT_TRUE(tree->isEnabled());
    // Shown, every title and cell is whole: 9,000,000.00000000 among them,
    // and the coins of collapsed addresses too.
    d.show();
    tree->expandAll();
    QApplication::processEvents();
    for (int column = Check; column <= CoinControlDialog::ColumnPriority; ++column) {
        EXPECT_TRUE(HeaderFits(*tree->header(), column)) << column << " " << tree->columnWidth(column);
        const QAbstractItemModel* m = tree->model();
        for (int top = 0; top < m->rowCount() && column != Check; ++top) {
            const QModelIndex parent = m->index(top, 0);
            QList<QModelIndex> cells = {m->index(top, column)};
            for (int child = 0; child < m->rowCount(parent); ++child)
                cells << m->index(child, column, parent);
            for (const QModelIndex& cell : cells) {
                if (!cell.data().toString().isEmpty())
                    EXPECT_TRUE(CellFits(*tree, cell)) << column << " " << cell.data().toString().toStdString();
            }
        }
    }
    d.hide();
    EXPECT_TRUE(d.findChild<QLabel*>("labelLocked")->isHidden()) << "nothing locked";
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    for (QTreeWidgetItem* top : TopRows(tree)) {
        const QString address = top->text(Address);
        ASSERT_TRUE(mapCoins.count(address)) << address.toStdString();
        const std::vector<ListedCoin>& coins = mapCoins[address];
        const bool fSavings = address.toStdString() == strSavings;
        EXPECT_EQ(top->text(Label), fSavings ? "Savings" : "Mining");
        EXPECT_EQ(top->text(Check), "(" + QString::number(coins.size()) + ")");
        EXPECT_TRUE(top->flags() & Qt::ItemIsAutoTristate);
        EXPECT_TRUE(top->flags() & Qt::ItemIsUserCheckable);
        EXPECT_EQ(top->text(TxHash), "");
        CAmount nSum = 0;
        for (const ListedCoin& coin : coins)
            nSum += coin.txout.nValue;
        EXPECT_EQ(top->text(AmountKey), CoinControlDialog::strPad(QString::number(nSum), 20, " "));
        EXPECT_EQ(top->text(PriorityKey).length(), 20);
        ASSERT_EQ(top->childCount(), (int)coins.size());
        EXPECT_TRUE(InOrder(Children(top), AmountKey, Qt::DescendingOrder)) << address.toStdString();
        for (QTreeWidgetItem* row : Children(top)) {
            EXPECT_EQ(row->text(TxHash).length(), 64);
            EXPECT_EQ(row->checkState(Check), Qt::Unchecked);
            EXPECT_TRUE(Enabled(row));
            EXPECT_FALSE(row->flags() & Qt::ItemIsAutoTristate);
            EXPECT_EQ(row->text(AmountKey), CoinControlDialog::strPad(row->text(AmountKey).trimmed(), 20, " "));
            EXPECT_EQ(row->text(DateKey).length(), 20);
            EXPECT_EQ(row->text(PriorityKey).length(), 20);
            EXPECT_EQ(row->text(Confirmations).length(), 8);
            EXPECT_EQ(row->text(Rounds), CoinControlDialog::strPad("n/a", 15, " ")) << "no denomination";
            if (row->text(Address).isEmpty()) {
                EXPECT_EQ(row->text(Label), "") << "the address row holds it";
            } else {
                EXPECT_FALSE(fSavings) << "both payments paid the address itself";
                EXPECT_EQ(row->text(Label), "(change)");
                EXPECT_EQ(row->toolTip(Label), QString("change from Mining (%1)").arg(address));
            }
        }
    }
    // 12.5 above 0.75: by number, which the unpadded texts would not give
    // ("75000000" sorts after "1250000000").
    QTreeWidgetItem* savings = tree->topLevelItem(0)->text(Address).toStdString() == strSavings
                                   ? tree->topLevelItem(0)
                                   : tree->topLevelItem(1);
    ASSERT_EQ(savings->childCount(), 3);
    EXPECT_EQ(OutPointOf(savings->child(0)), nineOut);
    EXPECT_EQ(OutPointOf(savings->child(1)), bigOut);
    EXPECT_EQ(OutPointOf(savings->child(2)), smallOut);
    EXPECT_EQ(savings->child(1)->text(Amount), "12.50");
    EXPECT_TRUE(InOrder(TopRows(tree), AmountKey, Qt::DescendingOrder));

    d.findChild<QRadioButton*>("radioListMode")->setChecked(true);
    size_t nCoins = 0;
    for (const auto& group : mapCoins)
        nCoins += group.second.size();
    ASSERT_EQ((size_t)tree->topLevelItemCount(), nCoins);
    EXPECT_TRUE(InOrder(TopRows(tree), AmountKey, Qt::DescendingOrder));
    int nBig = -1, nSmall = -1;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        if (OutPointOf(tree->topLevelItem(i)) == bigOut)
            nBig = i;
        if (OutPointOf(tree->topLevelItem(i)) == smallOut)
            nSmall = i;
    }
    EXPECT_GE(nBig, 0);
    EXPECT_GT(nSmall, nBig) << "by number";
    for (int i = 1; i < tree->topLevelItemCount(); ++i)
        EXPECT_GE(tree->topLevelItem(i - 1)->text(AmountKey).trimmed().toLongLong(),
                  tree->topLevelItem(i)->text(AmountKey).trimmed().toLongLong())
            << "row " << i << ": text order is number order";
    for (QTreeWidgetItem* row : TopRows(tree)) {
        EXPECT_EQ(row->childCount(), 0);
        EXPECT_FALSE(row->text(Address).isEmpty());
        if (row->text(Address).toStdString() == strSavings)
            EXPECT_EQ(row->text(Label), "Savings");
        else if (row->text(Address).toStdString() == strFunding)
            EXPECT_EQ(row->text(Label), "Mining");
        else
            EXPECT_EQ(row->text(Label), "(change)");
    }
}

// Header clicks, with the mouse: the same column twice flips, a first click
// on Label or Address sorts ascending and on any other column descending,
// the key columns order by number and the indicator stays on the visible
// column; the check-box column keeps the sort.
TEST_F(CoinControlDialogOnNode, HeaderSorting)
{
    Fund();
    OptionsModel options;
    WalletModel model(pwalletMain, &options);
    CoinControlDialog d;
    d.setModel(&model);
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    QTreeWidget* tree = Tree(d);
    QHeaderView* header = tree->header();

    const struct {
        int click;
        int key;
        Qt::SortOrder order;
    } clicks[] = {
        {Amount, AmountKey, Qt::AscendingOrder},      {Amount, AmountKey, Qt::DescendingOrder},
        {Label, Label, Qt::AscendingOrder},           {Label, Label, Qt::DescendingOrder},
        {Address, Address, Qt::AscendingOrder},       {Date, DateKey, Qt::DescendingOrder},
        {Date, DateKey, Qt::AscendingOrder},          {Priority, PriorityKey, Qt::DescendingOrder},
        {Confirmations, Confirmations, Qt::DescendingOrder}, {Rounds, Rounds, Qt::DescendingOrder},
        {Check, Rounds, Qt::DescendingOrder},         {Amount, AmountKey, Qt::DescendingOrder},
        {Check, AmountKey, Qt::DescendingOrder},
    };
    for (const auto& c : clicks) {
        const QPoint at(header->sectionViewportPosition(c.click) + header->sectionSize(c.click) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        EXPECT_EQ(Inspector::SortColumn(d), c.key) << "click " << c.click;
        EXPECT_EQ(Inspector::SortOrder(d), c.order) << "click " << c.click;
        const int visible = c.key == AmountKey ? Amount : c.key == DateKey ? Date : c.key == PriorityKey ? Priority : c.key;
        EXPECT_EQ(header->sortIndicatorSection(), visible) << "click " << c.click;
        EXPECT_EQ(header->sortIndicatorOrder(), c.order) << "click " << c.click;
        EXPECT_TRUE(InOrder(TopRows(tree), c.key, c.order)) << "click " << c.click;
        for (QTreeWidgetItem* top : TopRows(tree))
            EXPECT_TRUE(InOrder(Children(top), c.key, c.order)) << "click " << c.click;
    }
    // The sort survives a rebuild.
    d.findChild<QRadioButton*>("radioListMode")->setChecked(true);
    EXPECT_EQ(Inspector::SortColumn(d), AmountKey);
    EXPECT_TRUE(InOrder(TopRows(tree), AmountKey, Qt::DescendingOrder));
}

// Checking and select all, locked rows (found locked, checked through their
// address row, locked from the menu or the toggle), the lock toggle's two
// modes, the count of locked outputs and the figures following the checks.
TEST_F(CoinControlDialogOnNode, SelectingAndLocking)
{
    Fund();
    CoinControlScope scope;
    OptionsModel options;
    WalletModel model(pwalletMain, &options);
    model.lockCoin(smallOut);
    Control().SelectOutpoint(smallOut); // a locked output found selected is let go
    const COutPoint stray = WalletTxBuilder::ForeignInput();
    Control().SelectOutpoint(stray); // no row: stays selected until select all empties it

    CoinControlDialog d;
    d.setModel(&model);
    QTreeWidget* tree = Tree(d);
    QLabel* locked = d.findChild<QLabel*>("labelLocked");
    EXPECT_FALSE(locked->isHidden());
    EXPECT_EQ(locked->text(), "(1 locked)");
    QTreeWidgetItem* smallRow = RowOf(tree, smallOut);
    QTreeWidgetItem* bigRow = RowOf(tree, bigOut);
    ASSERT_TRUE(smallRow && bigRow);
    EXPECT_FALSE(Enabled(smallRow));
    EXPECT_FALSE(smallRow->icon(Check).isNull()) << "the lock icon";
    EXPECT_EQ(smallRow->checkState(Check), Qt::Unchecked);
    EXPECT_EQ(Selection(), std::vector<COutPoint>{stray});

    // The address row checks both: the locked one is unchecked again.
    QTreeWidgetItem* savings = bigRow->parent();
    savings->setCheckState(Check, Qt::Checked);
    EXPECT_EQ(bigRow->checkState(Check), Qt::Checked);
    EXPECT_EQ(smallRow->checkState(Check), Qt::Unchecked);
    EXPECT_EQ(savings->checkState(Check), Qt::PartiallyChecked);
    EXPECT_EQ(std::set<COutPoint>(Control().selectedOutpoints), (std::set<COutPoint>{bigOut, stray}));
    EXPECT_EQ(LabelText(d, "labelCoinControlQuantity"), "1") << "the stray outpoint is not the wallet's";
    EXPECT_EQ(LabelText(d, "labelCoinControlAmount"), "12.50 TVR");

    // Select all with a row partly checked unchecks everything.
    QPushButton* all = d.findChild<QPushButton*>("pushButtonSelectAll");
    all->click();
    EXPECT_TRUE(Selection().empty());
    for (QTreeWidgetItem* row : OutputRows(tree))
        EXPECT_EQ(row->checkState(Check), Qt::Unchecked);
    EXPECT_EQ(LabelText(d, "labelCoinControlQuantity"), "0");
    // Again: every output but the locked one.
    all->click();
    const std::vector<QTreeWidgetItem*> rows = OutputRows(tree);
    EXPECT_EQ(Selection().size(), rows.size() - 1);
    EXPECT_EQ(smallRow->checkState(Check), Qt::Unchecked);
    EXPECT_EQ(LabelText(d, "labelCoinControlQuantity"), QString::number(rows.size() - 1));

    // The toggle works in list mode only.
    QPushButton* toggle = d.findChild<QPushButton*>("pushButtonToggleLock");
    QString boxName, boxText;
    EXPECT_EQ(WithModal([&] { toggle->click(); },
                        [&](QWidget* w) {
                            boxName = w->objectName();
                            if (QMessageBox* box = qobject_cast<QMessageBox*>(w))
                                boxText = box->text();
                        }),
              1);
    EXPECT_EQ(boxName, "lockMessageBox");
    EXPECT_EQ(boxText, "Please switch to \"List mode\" to use this function.");
    EXPECT_EQ(locked->text(), "(1 locked)") << "nothing toggled";

    // List mode: the rebuild keeps the selection; the toggle locks every
    // unlocked row (unchecking it) and unlocks the locked one.
    d.findChild<QRadioButton*>("radioListMode")->setChecked(true);
    ASSERT_EQ((size_t)tree->topLevelItemCount(), rows.size());
    EXPECT_EQ(Selection().size(), rows.size() - 1);
    toggle->click();
    EXPECT_TRUE(Selection().empty());
    EXPECT_EQ(locked->text(), QString("(%1 locked)").arg(rows.size() - 1));
    for (QTreeWidgetItem* row : TopRows(tree)) {
        const COutPoint out = OutPointOf(row);
        const bool fWasSmall = out == smallOut;
        EXPECT_EQ(model.isLockedCoin(out.hash, out.n), !fWasSmall);
        EXPECT_EQ(Enabled(row), fWasSmall);
        EXPECT_EQ(row->icon(Check).isNull(), fWasSmall);
        EXPECT_EQ(row->checkState(Check), Qt::Unchecked);
    }
    EXPECT_EQ(LabelText(d, "labelCoinControlQuantity"), "0");
    toggle->click();
    EXPECT_EQ(locked->text(), "(1 locked)");
    EXPECT_TRUE(model.isLockedCoin(smallOut.hash, smallOut.n));

    // The menu: lock and unlock as the row is; nothing to lock on an
    // address row.
    smallRow = RowOf(tree, smallOut);
    bigRow = RowOf(tree, bigOut);
    tree->scrollToItem(smallRow);
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    bool fLockEnabled = true, fUnlockEnabled = false, fHashEnabled = false;
    auto readMenu = [&](QWidget*) {
        fLockEnabled = Inspector::Lock(d)->isEnabled();
        fUnlockEnabled = Inspector::Unlock(d)->isEnabled();
        fHashEnabled = Inspector::CopyHash(d)->isEnabled();
    };
    tree->scrollToItem(smallRow);
    EXPECT_EQ(WithModal([&] { Inspector::ShowMenu(d, tree->visualItemRect(smallRow).center()); }, readMenu), 1);
    EXPECT_FALSE(fLockEnabled);
    EXPECT_TRUE(fUnlockEnabled);
    EXPECT_TRUE(fHashEnabled);
    tree->scrollToItem(bigRow);
    EXPECT_EQ(WithModal([&] { Inspector::ShowMenu(d, tree->visualItemRect(bigRow).center()); }, readMenu), 1);
    EXPECT_TRUE(fLockEnabled);
    EXPECT_FALSE(fUnlockEnabled);

    // Locking a checked row from the menu unchecks and unselects it.
    bigRow->setCheckState(Check, Qt::Checked);
    EXPECT_EQ(Selection(), std::vector<COutPoint>{bigOut});
    // The slots themselves: the actions keep the last menu's states.
    Inspector::SetMenuItem(d, bigRow);
    ASSERT_TRUE(QMetaObject::invokeMethod(&d, "lockCoin"));
    EXPECT_TRUE(Selection().empty());
    EXPECT_FALSE(Enabled(bigRow));
    EXPECT_TRUE(model.isLockedCoin(bigOut.hash, bigOut.n));
    EXPECT_EQ(locked->text(), "(2 locked)");
    ASSERT_TRUE(QMetaObject::invokeMethod(&d, "unlockCoin"));
    EXPECT_TRUE(Enabled(bigRow));
    EXPECT_TRUE(bigRow->icon(Check).isNull());
    EXPECT_EQ(locked->text(), "(1 locked)");
    Inspector::SetMenuItem(d, smallRow);
    ASSERT_TRUE(QMetaObject::invokeMethod(&d, "unlockCoin"));
    EXPECT_TRUE(locked->isHidden()) << "none left";

    d.findChild<QRadioButton*>("radioTreeMode")->setChecked(true);
    QTreeWidgetItem* address = tree->topLevelItem(0);
    tree->scrollToItem(address);
    EXPECT_EQ(WithModal([&] { Inspector::ShowMenu(d, tree->visualItemRect(address).center()); }, readMenu), 1);
    EXPECT_FALSE(fLockEnabled || fUnlockEnabled || fHashEnabled);
}

// The copy actions: the amount cell without blanks and thin spaces, label
// and address of an output row from its address row where its own are
// empty, the figures without their unit and "~".
TEST_F(CoinControlDialogOnNode, CopyActionsAndKeys)
{
    Fund();
    CoinControlScope scope;
    OptionsModel options;
    WalletModel model(pwalletMain, &options);
    CoinControlDialog d;
    d.setModel(&model);
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    QTreeWidget* tree = Tree(d);
    QTreeWidgetItem* bigRow = RowOf(tree, bigOut);
    ASSERT_TRUE(bigRow);
    QClipboard* clipboard = QApplication::clipboard();

    bigRow->setText(Amount, QString("1 234.567") + QChar(0x2009) + "89");
    Inspector::SetMenuItem(d, bigRow);
    const struct {
        const char* slot;
        const char* text;
    } rowCopies[] = {
        {"copyAmount", "1234.56789"},
        {"copyLabel", "Savings"},
        {"copyAddress", nullptr}, // the address row's
        {"copyTransactionHash", nullptr},
    };
    for (const auto& c : rowCopies) {
        clipboard->setText("before");
        ASSERT_TRUE(QMetaObject::invokeMethod(&d, c.slot)) << c.slot;
        const QString expected = c.text ? QString(c.text)
                                 : std::string(c.slot) == "copyAddress" ? QString::fromStdString(strSavings)
                                                                         : QString::fromStdString(bigOut.hash.GetHex());
        EXPECT_EQ(clipboard->text(), expected) << c.slot;
    }

    const struct {
        const char* label;
        const char* shown;
        const char* slot;
        const char* copied;
    } figures[] = {
        {"labelCoinControlQuantity", "3", "clipboardQuantity", "3"},
        {"labelCoinControlAmount", "12.50 TVR", "clipboardAmount", "12.50"},
        {"labelCoinControlAmount", "12.50", "clipboardAmount", "12.50"},
        {"labelCoinControlFee", "~0.0001 TVR", "clipboardFee", "0.0001"},
        {"labelCoinControlAfterFee", "~12.4999 TVR", "clipboardAfterFee", "12.4999"},
        {"labelCoinControlBytes", "~225", "clipboardBytes", "225"},
        {"labelCoinControlPriority", "medium-high", "clipboardPriority", "medium-high"},
        {"labelCoinControlLowOutput", "yes", "clipboardLowOutput", "yes"},
        {"labelCoinControlChange", "~0.5 TVR", "clipboardChange", "0.5"},
    };
    for (const auto& c : figures) {
        d.findChild<QLabel*>(c.label)->setText(c.shown);
        clipboard->setText("before");
        ASSERT_TRUE(QMetaObject::invokeMethod(&d, c.slot)) << c.slot;
        EXPECT_EQ(clipboard->text().toStdString(), c.copied) << c.slot << " of " << c.shown;
    }

    // Space: nothing without a current row; otherwise the current row flips.
    tree->setCurrentItem(nullptr);
    QTest::keyClick(tree, Qt::Key_Space);
    EXPECT_TRUE(Selection().empty());
    for (QTreeWidgetItem* row : OutputRows(tree))
        EXPECT_EQ(row->checkState(Check), Qt::Unchecked);
    tree->setCurrentItem(bigRow);
    QTest::keyClick(tree, Qt::Key_Space);
    EXPECT_EQ(bigRow->checkState(Check), Qt::Checked);
    EXPECT_EQ(Selection(), std::vector<COutPoint>{bigOut});
    QTest::keyClick(tree, Qt::Key_Space);
    EXPECT_TRUE(Selection().empty());

    // Escape closes the dialog; the choice outlives it.
    bigRow->setCheckState(Check, Qt::Checked);
    QTest::keyClick(tree, Qt::Key_Escape);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(Selection(), std::vector<COutPoint>{bigOut});
    d.show();
    d.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

// With mixed coins asked for, a selected output with fewer rounds than the
// mixing asks for turns the option off with a warning: when checked, and
// when a rebuild finds it selected. The output stays selected.
TEST_F(CoinControlDialogOnNode, UnmixedInputWarning)
{
    Fund();
    CoinControlScope scope;
    OptionsModel options;
    WalletModel model(pwalletMain, &options);
    ModalResponder responder;
    CoinControlDialog d;
    d.setModel(&model);
    QTreeWidget* tree = Tree(d);

    Control().useFogweave = true;
    responder.expectBox("Coin Control", QMessageBox::Ok);
    RowOf(tree, bigOut)->setCheckState(Check, Qt::Checked);
    EXPECT_FALSE(Control().useFogweave);
    EXPECT_EQ(Selection(), std::vector<COutPoint>{bigOut});

    Control().useFogweave = true;
    responder.expectBox("Coin Control", QMessageBox::Ok);
    d.findChild<QRadioButton*>("radioListMode")->setChecked(true);
    EXPECT_FALSE(Control().useFogweave);
    EXPECT_EQ(Selection(), std::vector<COutPoint>{bigOut});
    EXPECT_EQ(RowOf(tree, bigOut)->checkState(Check), Qt::Checked);

    ASSERT_EQ(responder.seen().size(), 2);
    EXPECT_EQ(responder.seen()[0].text,
              "Non-anonymized input selected. <b>Fogweave will be disabled.</b><br><br>If you still want to use "
              "Fogweave, please deselect all non-nonymized inputs first and then check Fogweave checkbox again.");
    EXPECT_TRUE(responder.unexpectedTitles().isEmpty());

    // Without the option nothing is asked.
    RowOf(tree, smallOut)->setCheckState(Check, Qt::Checked);
    EXPECT_EQ(responder.seen().size(), 2);
}

// An empty wallet: an empty tree, select all changes nothing and keeps what
// was selected, no locked count.
TEST_F(CoinControlDialogOnNode, EmptyWallet)
{
    CoinControlScope scope;
    OptionsModel options;
    WalletModel model(pwalletMain, &options);
    const COutPoint stray = WalletTxBuilder::ForeignInput();
    Control().SelectOutpoint(stray);
    CoinControlDialog d;
    d.setModel(&model);
    QTreeWidget* tree = Tree(d);
    EXPECT_EQ(tree->topLevelItemCount(), 0);
    EXPECT_TRUE(d.findChild<QLabel*>("labelLocked")->isHidden());
    EXPECT_EQ(LabelText(d, "labelCoinControlQuantity"), "0");
    d.findChild<QPushButton*>("pushButtonSelectAll")->click();
    EXPECT_EQ(Selection(), std::vector<COutPoint>{stray});
    QTest::keyClick(tree, Qt::Key_Space);
    EXPECT_EQ(Selection(), std::vector<COutPoint>{stray});
}

// A coin stake of our own, still maturing, is listed only while locked: its
// row is disabled with a red confirmations cell, and is let go when found
// selected; unlocking it from the toggle does not make it selectable.
TEST_F(CoinControlDialogOnNode, ImmatureStake)
{
    ASSERT_TRUE(node->MineToWallet(18)); // stake blocks need height 17
    ASSERT_TRUE(node->AddPeer(2));       // the staker waits for a peer
    CallTable("sendtoaddress", Array{AddressOf(WalletTxBuilder::Foreign()), 5.0}); // a fee for the reward
    CWalletMinerView staker(*pwalletMain);
    CountedPeers peers;
    const int nSavedSleep = nMinerSleep;
    CBlockIndex* pindexBefore = StakeOnTip(staker, peers);
    nMinerSleep = nSavedSleep;
    COutPoint stake;
    {
        LOCK2(cs_main, pwalletMain->cs_wallet);
        ASSERT_NE(pindexBest, pindexBefore);
        for (const auto& item : pwalletMain->mapWallet)
            if (item.second.IsCoinStake() && item.second.hashBlock == pindexBest->GetBlockHash())
                stake = COutPoint(item.first, 1);
        ASSERT_FALSE(stake.IsNull());
        ASSERT_GT(pwalletMain->GetWalletTx(stake.hash)->GetBlocksToMaturity(), 0);
    }

    CoinControlScope scope;
    OptionsModel options;
    WalletModel model(pwalletMain, &options);
    {
        CoinControlDialog d;
        d.setModel(&model);
        EXPECT_EQ(RowOf(Tree(d), stake), nullptr) << "not spendable yet";
    }
    model.lockCoin(stake);
    Control().SelectOutpoint(stake);
    CoinControlDialog d;
    d.setModel(&model);
    d.findChild<QRadioButton*>("radioListMode")->setChecked(true);
    QTreeWidgetItem* row = RowOf(Tree(d), stake);
    ASSERT_TRUE(row);
    EXPECT_FALSE(Enabled(row));
    EXPECT_EQ(row->background(Confirmations), QBrush(Qt::red));
    EXPECT_EQ(row->background(Amount).style(), Qt::NoBrush);
    EXPECT_EQ(row->checkState(Check), Qt::Unchecked);
    EXPECT_FALSE(Control().IsOutpointSelected(stake.hash, stake.n));

    d.findChild<QPushButton*>("pushButtonToggleLock")->click(); // locks the rest, unlocks the stake
    row = RowOf(Tree(d), stake);
    EXPECT_FALSE(model.isLockedCoin(stake.hash, stake.n));
    EXPECT_FALSE(Enabled(row)) << "still maturing";
    row->setCheckState(Check, Qt::Checked);
    EXPECT_EQ(row->checkState(Check), Qt::Unchecked);
    EXPECT_FALSE(Control().IsOutpointSelected(stake.hash, stake.n));
}
