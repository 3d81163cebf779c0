// One recipient row of the send page on the GUI node: validation marks every
// bad field in one pass and an address mark goes with the next edit, a known
// address fills the label, the address kind, paste, the address-book pick,
// and what counts as clear.

#include "gui/addresstablemodel.h"
#include "gui/addressbookpage.h"
#include "gui/brevaltamountfield.h"
#include "gui/optionsmodel.h"
#include "gui/qvalidatedlineedit.h"
#include "gui/sendcoinsentry.h"
#include "gui/walletmodel.h"

#include "test/lib/gui/guinode.h"

#include "base58.h"
#include "key.h"
#include "stealth.h"
#include "wallet.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QClipboard>
#include <QSignalSpy>
#include <QTableView>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

QString ForeignAddress()
{
    CKey key;
    EXPECT_TRUE(key.MakeNewKey(true));
    return QString::fromStdString(CtavrincoinAddress(key.GetPubKey().GetID()).ToString());
}

struct Row {
    QValidatedLineEdit *payTo, *label;
    BrevaltAmountField* amount;
    QAbstractSpinBox* spin;
    QToolButton *paste, *book, *remove;
    explicit Row(SendCoinsEntry& e)
        : payTo(e.findChild<QValidatedLineEdit*>("payTo")), label(e.findChild<QValidatedLineEdit*>("addAsLabel")),
          amount(e.findChild<BrevaltAmountField*>("payAmount")),
          spin(amount ? amount->findChild<QAbstractSpinBox*>() : nullptr),
          paste(e.findChild<QToolButton*>("pasteButton")), book(e.findChild<QToolButton*>("addressBookButton")),
          remove(e.findChild<QToolButton*>("deleteButton"))
    {
        EXPECT_TRUE(payTo && label && amount && spin && paste && book && remove);
    }
    bool AddressMarked() const { return !payTo->styleSheet().isEmpty(); }
    bool AmountMarked() const { return !spin->styleSheet().isEmpty(); }
};

} // namespace

class SendEntryOnNode : public GuiNodeTest
{
};

TEST_F(SendEntryOnNode, ValidatesFillsAndPicks)
{
    OptionsModel options;
    WalletModel wallet(pwalletMain, &options);
    AddressTableModel* book = wallet.getAddressTableModel();
    const QString known = ForeignAddress(), other = ForeignAddress();
    ASSERT_EQ(book->addRow(AddressTableModel::Send, "Corner shop", known), known);
    ASSERT_TRUE(WaitWithEvents([&] { return book->lookupAddress(known) >= 0; }));
    // Base58 the validator lets through, with a checksum that fails.
    QString broken = other;
    broken[broken.size() - 1] = broken.endsWith('2') ? '3' : '2';

    SendCoinsEntry entry;
    entry.setModel(&wallet);
    entry.show();
    Row r(entry);

    struct Case {
        const char* name;
        QString address;
        QString amount;
        bool ok, addressMarked, amountMarked;
    };
    const Case cases[] = {
        {"good", known, "1.5", true, false, false},
        {"empty amount", known, "", false, false, true},
        {"zero amount", known, "0", false, false, true},
        {"refused address", broken, "1", false, true, false},
        {"both bad", broken, "0", false, true, true},
        {"empty address", "", "2", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        entry.clear();
        EXPECT_FALSE(r.AddressMarked());
        r.amount->setValid(true); // the field drops its own mark on focus
        r.payTo->setText(c.address);
        r.amount->setText(c.amount);
        EXPECT_EQ(entry.validate(), c.ok);
        EXPECT_EQ(r.AddressMarked(), c.addressMarked);
        EXPECT_EQ(r.AmountMarked(), c.amountMarked);
        if (c.addressMarked) {
            r.payTo->setText(c.address + "x");
            EXPECT_FALSE(r.AddressMarked()) << "an edit takes the mark away";
        }
    }

    // A known address fills the label; one typed on past it keeps the label.
    entry.clear();
    r.payTo->setText(known);
    EXPECT_EQ(r.label->text(), "Corner shop");
    r.payTo->setText(known + "1");
    EXPECT_EQ(r.label->text(), "Corner shop");

    // The kind: 2 for a stealth address of 76 characters or more.
    CStealthAddress sx;
    std::string sError;
    ASSERT_TRUE(pwalletMain->NewStealthAddress(sError, "", sx));
    const QString stealth = QString::fromStdString(sx.Encoded());
    ASSERT_GE(stealth.size(), 76);
    struct Kind {
        QString address;
        int kind;
    };
    for (const Kind& k : {Kind{known, 1}, Kind{stealth, 2}, Kind{QString(76, 'T'), 1}, Kind{QString(), 1}}) {
        SCOPED_TRACE(k.address.toStdString());
        entry.clear();
        r.payTo->setText(k.address);
        r.amount->setValue(250000000);
        const SendCoinsRecipient rcp = entry.getValue();
        EXPECT_EQ(rcp.addressKind, k.kind);
        EXPECT_EQ(rcp.address, k.address);
        EXPECT_EQ(rcp.amount, 250000000);
    }

    // Paste from the clipboard, with the label lookup.
    entry.clear();
    QApplication::clipboard()->setText(known);
    r.paste->click();
    EXPECT_EQ(r.payTo->text(), known);
    EXPECT_EQ(r.label->text(), "Corner shop");

    // Only the address decides whether the row is clear.
    entry.clear();
    r.label->setText("label");
    r.amount->setValue(100000000);
    EXPECT_TRUE(entry.isClear());
    r.payTo->setText(other);
    EXPECT_FALSE(entry.isClear());

    // The address book pick: cancelled changes nothing; a picked row sets
    // address and label and moves on to the amount.
    for (bool fAccept : {false, true}) {
        SCOPED_TRACE(fAccept);
        entry.clear();
        QTimer* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, [&, poll] {
            AddressBookPage* page = qobject_cast<AddressBookPage*>(QApplication::activeModalWidget());
            if (page == nullptr)
                return;
            poll->deleteLater();
            if (!fAccept) {
                page->reject();
                return;
            }
            QTableView* table = page->findChild<QTableView*>("tableView");
            for (int i = 0; i < table->model()->rowCount(); ++i)
                if (table->model()->index(i, AddressTableModel::Address).data().toString() == known)
                    table->selectRow(i);
            page->accept();
        });
        poll->start(10);
        r.book->click();
        EXPECT_EQ(r.payTo->text(), fAccept ? known : QString());
        EXPECT_EQ(r.label->text(), fAccept ? "Corner shop" : "");
        if (fAccept)
            EXPECT_TRUE(entry.focusWidget() == r.amount || r.amount->isAncestorOf(entry.focusWidget()));
    }

    QSignalSpy removed(&entry, &SendCoinsEntry::removeEntry);
    r.remove->click();
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(0).value<SendCoinsEntry*>(), &entry);
}
