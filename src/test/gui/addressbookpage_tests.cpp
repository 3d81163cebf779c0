// The address book page on the GUI node, in edit and pick mode on both
// tabs: buttons by selection, the context menu, double-clicks, Escape, new
// addresses selected when their rows arrive, sign and verify requests, Delete
// withheld on stealth rows, and the export read back with Python's csv.

#include "gui/addressbookpage.h"
#include "gui/addresstablemodel.h"
#include "gui/editaddressdialog.h"
#include "gui/walletmodel.h"

#include "test/lib/gui/guinode.h"
#include "test/lib/gui/modalresponder.h"
#include "test/lib/python_child.h"

#include "base58.h"
#include "key.h"
#include "stealth.h"
#include "wallet.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Makes a key that is not handed to the wallet and is gone on return, so the address is well
// formed but belongs to nobody here.
QString ForeignAddress()
{
    CKey key;
    EXPECT_TRUE(key.MakeNewKey(true));
    return QString::fromStdString(CtavrincoinAddress(key.GetPubKey().GetID()).ToString());
}

// Looks up the page's widgets by object name once, for the tests to drive. The pointers belong to
// the page, so a Page must not be used after its page is destroyed.
struct Page {
    QTableView* table;
    QPushButton *newAddress, *copy, *qr, *sign, *verify, *del;
    QDialogButtonBox* box;
    explicit Page(AddressBookPage& p)
        : table(p.findChild<QTableView*>("tableView")), newAddress(p.findChild<QPushButton*>("newAddressButton")),
          copy(p.findChild<QPushButton*>("copyToClipboard")), qr(p.findChild<QPushButton*>("showQRCode")),
          sign(p.findChild<QPushButton*>("signMessage")), verify(p.findChild<QPushButton*>("verifyMessage")),
          del(p.findChild<QPushButton*>("deleteButton")), box(p.findChild<QDialogButtonBox*>("buttonBox"))
    {
        // findChild gives null for a name the page does not have; reporting that here names the
        // cause ahead of any use of the pointer.
        EXPECT_TRUE(table && newAddress && copy && qr && sign && verify && del && box);
    }
    // The row is one of the view's own model, which shows one tab's kind of address in label
    // order. It is not a row of AddressTableModel, and it can shift when rows come or go, so look
    // it up again each time.
    int RowOf(const QString& address) const
    {
        for (int r = 0; r < table->model()->rowCount(); ++r)
            if (table->model()->index(r, AddressTableModel::Address).data().toString() == address)
                return r;
        return -1;
    }
    // Gives an empty string both for no selection and for more than one selected row.
    QString Selected() const
    {
        const QModelIndexList rows = table->selectionModel()->selectedRows(AddressTableModel::Address);
        return rows.size() == 1 ? rows[0].data().toString() : QString();
    }
    void Select(const QString& address)
    {
        // A failed ASSERT leaves only this helper; the calling test goes on with whatever was
        // selected before.
        const int r = RowOf(address);
        ASSERT_GE(r, 0) << address.toStdString();
        table->selectRow(r);
    }
};

// A user's double-click: press and release, then the double-click press.
void DoubleClick(QTableView* table, const QModelIndex& index)
{
    // visualRect answers in viewport coordinates, which is why the mouse events go to the viewport
    // and not to the table itself.
    const QPoint at = table->visualRect(index).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, at);
}

// Answers the next address editor: fills it and accepts.
void AnswerEditor(const QString& label, const QString& address, bool fStealth)
{
    // The editor opens as a modal dialog and holds up the click that opened it, so this must be
    // called before that click. The timer looks every 10 ms until the editor is the active modal
    // widget; the lambda copies its arguments because the function has returned by then.
    QTimer* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [=] {
        EditAddressDialog* d = qobject_cast<EditAddressDialog*>(QApplication::activeModalWidget());
        if (d == nullptr)
            return;
        d->findChild<QLineEdit*>("labelEdit")->setText(label);
        // An empty address leaves the field alone, as for a receiving address, which the wallet
        // makes itself.
        if (!address.isEmpty())
            d->findChild<QLineEdit*>("addressEdit")->setText(address);
        d->findChild<QCheckBox*>("stealthCB")->setChecked(fStealth);
        // deleteLater, since the timer is still emitting the signal this lambda handles and must
        // not be destroyed under it.
        poll->deleteLater();
        d->accept();
    });
    poll->start(10);
}

} // namespace

class AddressBookOnNode : public GuiNodeTest
{
};

TEST_F(AddressBookOnNode, ButtonsMenusAndPicks)
{
    WalletModel wallet(pwalletMain, nullptr);
    AddressTableModel* model = wallet.getAddressTableModel();
    const QString bob = ForeignAddress(), nameless = ForeignAddress();
    CStealthAddress sx;
    std::string sError;
    ASSERT_TRUE(pwalletMain->NewStealthAddress(sError, "", sx));
    // With the secrets cleared, the address stands for somebody else's and can be added as a
    // sending row.
    sx.scan_secret.clear();
    sx.spend_secret.clear();
    const QString stealth = QString::fromStdString(sx.Encoded());
    ASSERT_EQ(model->addRow(AddressTableModel::Send, "Bob", bob), bob);
    ASSERT_EQ(model->addRow(AddressTableModel::Send, "", nameless), nameless);
    ASSERT_EQ(model->addRow(AddressTableModel::Send, "hidden", stealth), stealth);
    // A receiving row takes no address; addRow returns the one the wallet made.
    const QString mine = model->addRow(AddressTableModel::Receive, "mine", "");
    ASSERT_FALSE(mine.isEmpty());
    // addRow returns before the rows exist. They come with the wallet's notices, which need the
    // event loop, and the pages below look these rows up.
    ASSERT_TRUE(WaitWithEvents([&] {
        return model->lookupAddress(bob) >= 0 && model->lookupAddress(nameless) >= 0 &&
               model->lookupAddress(mine) >= 0;
    }));

    struct Case {
        AddressBookPage::Mode mode;
        AddressBookPage::Tabs tab;
        QStringList menu;
        QString plain; // a row to select
    };
    // The empty string is the separator, an action without text. The receiving menu has no Delete
    // entry and offers signing where the sending one offers verifying.
    const QStringList sendingMenu{"&Copy Address", "Copy &Label", "&Edit", "&Delete", "", "Show &QR Code",
                                  "&Verify Message"};
    const QStringList receivingMenu{"&Copy Address", "Copy &Label", "&Edit", "", "Show &QR Code", "Sign &Message"};
    const Case cases[] = {
        {AddressBookPage::ForEditing, AddressBookPage::SendingTab, sendingMenu, bob},
        {AddressBookPage::ForEditing, AddressBookPage::ReceivingTab, receivingMenu, mine},
        {AddressBookPage::ForSending, AddressBookPage::SendingTab, sendingMenu, bob},
        {AddressBookPage::ForSending, AddressBookPage::ReceivingTab, receivingMenu, mine},
    };
    for (const Case& c : cases) {
        const bool fSending = c.tab == AddressBookPage::SendingTab, fPick = c.mode == AddressBookPage::ForSending;
        SCOPED_TRACE(std::string(fPick ? "pick " : "edit ") + (fSending ? "sending" : "receiving"));
        AddressBookPage page(c.mode, c.tab);
        page.setModel(model);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        Page p(page);
        EXPECT_EQ(p.box->isHidden(), !fPick);
        // The button is hidden in all four cases, while the menu checked next still lists its
        // entry.
        EXPECT_TRUE(p.qr->isHidden());

        QStringList menu;
        for (QAction* a : page.contextMenuForTest()->actions())
            menu << a->text();
        EXPECT_EQ(menu, c.menu);

        // Only the page's kind, in label order (case-insensitive).
        QStringList shown;
        for (int r = 0; r < p.table->model()->rowCount(); ++r)
            shown << p.table->model()->index(r, AddressTableModel::Address).data().toString();
        // The nameless row comes first, then Bob, then hidden. The receiving tab may hold other
        // addresses of the wallet, so there the check is for membership and not for the whole
        // list.
        if (fSending)
            EXPECT_EQ(shown, (QStringList{nameless, bob, stealth}));
        else
            EXPECT_TRUE(shown.contains(mine) && !shown.contains(bob));

        // Nothing selected: all but New disabled; verify still visible.
        EXPECT_TRUE(p.newAddress->isEnabled());
        for (QPushButton* b : {p.copy, p.qr, p.sign, p.verify, p.del})
            EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
        EXPECT_EQ(p.del->isHidden(), !fSending);
        EXPECT_EQ(p.sign->isHidden(), fSending);
        EXPECT_FALSE(p.verify->isHidden());

        p.Select(c.plain);
        EXPECT_TRUE(p.copy->isEnabled());
        EXPECT_EQ(p.del->isEnabled(), fSending);
        EXPECT_EQ(page.deleteActionForTest()->isEnabled(), fSending);
        EXPECT_EQ(p.sign->isEnabled(), !fSending);
        EXPECT_EQ(p.verify->isHidden(), !fSending) << "verify hidden on the receiving tab once a row is selected";
        // The spies must be in place before the click, as they record only what is emitted after
        // they are made.
        QSignalSpy signs(&page, &AddressBookPage::signMessage), verifies(&page, &AddressBookPage::verifyMessage);
        (fSending ? p.verify : p.sign)->click();
        // ASSERT, because at(0) on the next line needs a recorded signal. The first argument of
        // that signal is the address.
        ASSERT_EQ((fSending ? verifies : signs).count(), 1);
        EXPECT_EQ((fSending ? verifies : signs).at(0).at(0).toString(), c.plain);

        // The same key has two outcomes: a page in edit mode ignores it, one in pick mode closes
        // as rejected.
        QTest::keyClick(p.table, Qt::Key_Escape);
        if (!fPick) {
            EXPECT_TRUE(page.isVisible()) << "Escape keeps a window page";
            // A double-click edits the label in place.
            const QModelIndex label = p.table->model()->index(p.RowOf(c.plain), AddressTableModel::Label);
            DoubleClick(p.table, label);
            // The in-place editor is a descendant of the table and findChild searches the whole
            // subtree, so a line edit found here is that editor.
            const QLineEdit* editor = p.table->findChild<QLineEdit*>();
            EXPECT_TRUE(editor != nullptr && editor->isVisible()) << "no in-place editor";
            EXPECT_TRUE(page.isVisible());
        } else {
            EXPECT_FALSE(page.isVisible());
            EXPECT_EQ(page.result(), QDialog::Rejected);
            // Escape only hid the page; its widgets live on, so the pointers in p still hold for
            // the second half.
            page.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
            p.Select(c.plain);
            const QModelIndex cell = p.table->model()->index(p.RowOf(c.plain), AddressTableModel::Label);
            // The double-click lands in the label column, yet the picked value is the row's
            // address.
            DoubleClick(p.table, cell);
            EXPECT_EQ(page.result(), QDialog::Accepted);
            EXPECT_EQ(page.getPickedAddress(), c.plain);
        }
    }

    // A pick accepted without a selection returns nothing.
    {
        AddressBookPage pick(AddressBookPage::ForSending, AddressBookPage::SendingTab);
        pick.setModel(model);
        pick.show();
        // Called directly, as there is no row to double-click: accept turns into a rejection when
        // nothing is selected.
        pick.accept();
        EXPECT_EQ(pick.result(), QDialog::Rejected);
        EXPECT_TRUE(pick.getPickedAddress().isEmpty());
    }

    // Delete is withheld on a stealth row (the wallet keeps those) and works
    // on a plain one.
    AddressBookPage sending(AddressBookPage::ForEditing, AddressBookPage::SendingTab);
    sending.setModel(model);
    sending.show();
    Page p(sending);
    p.Select(stealth);
    EXPECT_FALSE(p.del->isEnabled());
    EXPECT_FALSE(sending.deleteActionForTest()->isEnabled());
    p.Select(nameless);
    EXPECT_TRUE(p.del->isEnabled());
    p.del->click();
    // The row leaves when the wallet's notice comes back, not on the click. The next check asks
    // the full model, since p sees this tab's rows alone.
    ASSERT_TRUE(WaitWithEvents([&] { return p.RowOf(nameless) < 0; }));
    EXPECT_EQ(model->lookupAddress(nameless), -1);

    // New addresses are selected once their rows arrive.
    const QString fresh = ForeignAddress();
    // Armed before the click, which does not return until the editor has been answered.
    AnswerEditor("Carol", fresh, false);
    p.newAddress->click();
    ASSERT_TRUE(WaitWithEvents([&] { return p.Selected() == fresh; }));
    AddressBookPage receiving(AddressBookPage::ForEditing, AddressBookPage::ReceivingTab);
    receiving.setModel(model);
    receiving.show();
    Page r(receiving);
    for (bool fStealth : {false, true}) {
        SCOPED_TRACE(fStealth);
        const int nBefore = r.table->model()->rowCount();
        AnswerEditor(fStealth ? "hidden mine" : "plain mine", "", fStealth);
        r.newAddress->click();
        // On the second pass the first new address may still be selected, so a selection alone
        // proves nothing; the row count must have grown as well.
        ASSERT_TRUE(WaitWithEvents([&] { return r.table->model()->rowCount() == nBefore + 1 && !r.Selected().isEmpty(); }));
        EXPECT_EQ(model->labelForAddress(r.Selected()), fStealth ? "hidden mine" : "plain mine");
        EXPECT_EQ(IsStealthAddress(r.Selected().toStdString()), fStealth);
    }

    // The export: this tab's rows in the shown order, empty labels empty.
    ModalResponder responder;
    const QString path = QDir::home().filePath("sending.csv");
    // This row was deleted above. It is added again so that the export holds an empty label.
    ASSERT_TRUE(model->addRow(AddressTableModel::Send, "", nameless) == nameless);
    ASSERT_TRUE(WaitWithEvents([&] { return p.RowOf(nameless) >= 0; }));
    // The answer is registered first because exportClicked waits inside the file dialog.
    responder.expectSaveDialog("Export Address Book Data", path);
    sending.exportClicked();
    EXPECT_EQ(responder.pending(), 0);
    const ToolRun run = RunPythonTool("gui/read_csv.py", {path.toStdString()});
    ASSERT_EQ(run.status, 0) << run.Text();
    // The expected lines have the form the script prints after its tag, a bracketed pair of quoted
    // strings, with the header first.
    std::vector<std::string> expected{"[\"Label\", \"Address\"]"};
    // The label is read by its edit role, which is empty for an unnamed row; the display role
    // would give the "(no label)" placeholder.
    for (int row = 0; row < p.table->model()->rowCount(); ++row)
        expected.push_back("[\"" + p.table->model()->index(row, 0).data(Qt::EditRole).toString().toStdString() +
                           "\", \"" + p.table->model()->index(row, 1).data().toString().toStdString() + "\"]");
    EXPECT_EQ(run.Tagged("ROW "), expected);
    EXPECT_EQ(expected.size(), 5u) << "header, the empty label, Bob, Carol, hidden";
    // The empty label sorts first, so its row follows the header directly.
    EXPECT_EQ(expected[1], "[\"\", \"" + nameless.toStdString() + "\"]");

    // A folder that is not there: the error box.
    responder.expectSaveDialog("Export Address Book Data", QDir::home().filePath("missing/x.csv"));
    // The missing folder makes the file impossible to open, so a second dialog, the error box,
    // follows the file dialog and needs its own answer.
    responder.expectBox("Error exporting", QMessageBox::Abort);
    sending.exportClicked();
    EXPECT_EQ(responder.pending(), 0);
    ASSERT_FALSE(responder.seen().isEmpty());
    // Only the start of the text is compared; the rest is left open.
    EXPECT_TRUE(responder.seen().last().text.startsWith("Could not write to file "));
    EXPECT_TRUE(responder.unexpectedTitles().isEmpty());
}
