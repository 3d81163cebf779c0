// The compose dialog without a model: its modes and types, the rows (add,
// remove, clear, the tab chain), closing or clearing, the paste buttons,
// pasteEntry and the marks of a row's checks. Sending, the look-ups and the
// pickers over a real message model are in sendmessages_node_tests.cpp.

#include "gui/qvalidatedlineedit.h"
#include "gui/qvalidatedtextedit.h"
#include "gui/sendmessagesdialog.h"
#include "gui/sendmessagesentry.h"

#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

// Texts in failure messages as text.
static void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// The text the entry writes into the editor when a message is blank. The entry must also treat
// this text as blank when it reads it back, so the tests use it both as an expected result and as
// an input.
const char* const kBlank = "You cannot send a blank message!";
// Base58 text the address validator takes (no wallet check without a model).
const char* const kAddress = "TnQrf5fX4tB9e1yHgQWd6p3ZkVJcLmNa2s";

// Pointers to the child widgets of one entry, looked up by object name. A Row owns nothing and
// copies cheaply, but its pointers dangle once the entry is destroyed, so take a new one after
// rows were removed.
struct Row {
    SendMessagesEntry* entry;
    QValidatedLineEdit *sendTo, *label, *pubkey;
    QValidatedTextEdit* message;
    QToolButton *paste, *pubkeyPaste, *remove;
    explicit Row(SendMessagesEntry* e)
        : entry(e), sendTo(e->findChild<QValidatedLineEdit*>("sendTo")),
          label(e->findChild<QValidatedLineEdit*>("addAsLabel")),
          pubkey(e->findChild<QValidatedLineEdit*>("publicKey")),
          message(e->findChild<QValidatedTextEdit*>("messageText")),
          paste(e->findChild<QToolButton*>("pasteButton")), pubkeyPaste(e->findChild<QToolButton*>("PubkeyPasteButton")),
          remove(e->findChild<QToolButton*>("deleteButton"))
    {
        // findChild gives null when a name or a type does not match, so a widget renamed in the
        // form is reported here. It has to be an EXPECT: the ASSERT macros return from the
        // function, which a constructor does not allow.
        EXPECT_TRUE(sendTo && label && pubkey && message && paste && pubkeyPaste && remove);
    }
    // A mark is recognised by the widget having a style sheet of its own, whatever the sheet says.
    // A field given a permanent sheet would therefore count as marked from the start.
    static bool Marked(const QWidget* w) { return !w->styleSheet().isEmpty(); }
};

// Owns the dialog under test and keeps pointers to its children. Members are initialised in the
// order of their declaration, so d must stay first: the others are found through it.
struct Dialog {
    SendMessagesDialog d;
    QFrame* fromFrame;
    QValidatedLineEdit* from;
    QPushButton *add, *clear, *send, *close;
    QLayout* entries;

    Dialog(SendMessagesDialog::Mode mode, SendMessagesDialog::Type type)
        : d(mode, type), fromFrame(d.findChild<QFrame*>("frameAddressFrom")),
          from(d.findChild<QValidatedLineEdit*>("addressFrom")), add(d.findChild<QPushButton*>("addButton")),
          clear(d.findChild<QPushButton*>("clearButton")), send(d.findChild<QPushButton*>("sendButton")),
          close(d.findChild<QPushButton*>("closeButton")), entries(d.findChild<QLayout*>("entries"))
    {
        // The rows' layout can be looked up like the buttons because Qt layouts are QObjects with
        // names too.
        EXPECT_TRUE(fromFrame && from && add && clear && send && close && entries);
    }
    // The rows in display order (a removed row may still wait for deletion).
    QList<Row> rows() const
    {
        // The list is built afresh on each call. A list taken earlier is a snapshot that does not
        // follow later adds or removals, hence the repeated calls in the tests.
        QList<Row> r;
        // The layout must hold nothing but entries: for another kind of item the cast gives null,
        // and Row's constructor would call findChild through it.
        for (int i = 0; i < entries->count(); ++i)
            r.append(Row(qobject_cast<SendMessagesEntry*>(entries->itemAt(i)->widget())));
        return r;
    }
};

// The first n widgets from start on that Tab can reach, in the focus chain's
// order (labels and the inner parts of compound widgets left out).
QList<QWidget*> TabChain(QWidget* start, int n)
{
    // May come back shorter than n when the window has too few tab stops; the comparison in the
    // test then fails instead of the loop running on.
    QList<QWidget*> chain;
    for (QWidget* w = start; chain.size() < n; w = w->nextInFocusChain()) {
        // TabFocus is one bit of the policy, so widgets with StrongFocus or WheelFocus pass as
        // well. Qt gives inner widgets of its own names that begin with "qt_".
        if ((w->focusPolicy() & Qt::TabFocus) && !w->objectName().startsWith("qt_"))
            chain.append(w);
        // The focus chain is a ring. Without this stop, a request for more widgets than the ring
        // offers would circle for ever and append the same ones again.
        if (w->nextInFocusChain() == start)
            break;
    }
    return chain;
}

SendMessagesRecipient Recipient(const QString& address, const QString& label, const QString& pubkey,
                                const QString& message)
{
    SendMessagesRecipient r;
    r.address = address;
    r.label = label;
    r.pubkey = pubkey;
    r.message = message;
    return r;
}

} // namespace

// Runs the four pairs of mode and type on a fresh dialog each, then takes one further dialog
// through adding, removing and clearing rows. The steps of the second part build on one another.
TEST(SendMessagesDialog, ModesTypesAndRows)
{
    struct Case {
        SendMessagesDialog::Mode mode;
        SendMessagesDialog::Type type;
        bool fromShown, closeShown;
        QString placeholder;
    };
    const QString placeholder = "Enter a Tavrin address (e.g. Tavrin_Address_Here_QsAqFckyf9pRHN)";
    const Case cases[] = {
        {SendMessagesDialog::SendFromAddress, SendMessagesDialog::Modal, true, true, placeholder},
        {SendMessagesDialog::SendFromAddress, SendMessagesDialog::Embedded, true, false, placeholder},
        {SendMessagesDialog::SendAsAnon, SendMessagesDialog::Modal, false, true, QString()},
        {SendMessagesDialog::SendAsAnon, SendMessagesDialog::Embedded, false, false, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode * 2 + c.type);
        Dialog t(c.mode, c.type);
        // isVisible is false for a child whose window is hidden, so the visibility checks below
        // need the dialog shown first.
        t.d.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&t.d));
        EXPECT_EQ(t.fromFrame->isVisible(), c.fromShown);
        EXPECT_EQ(t.close->isVisible(), c.closeShown);
        EXPECT_EQ(t.from->placeholderText(), c.placeholder);
        EXPECT_TRUE(t.d.checkMode(c.mode));
        // The opposite mode must be denied too; a checkMode that answered true to everything would
        // pass the line above.
        EXPECT_FALSE(t.d.checkMode(c.mode == SendMessagesDialog::SendAsAnon ? SendMessagesDialog::SendFromAddress
                                                                           : SendMessagesDialog::SendAsAnon));
        // The sender is checked only when messages go from it.
        EXPECT_EQ(t.d.validate(), !c.fromShown);
        EXPECT_EQ(Row::Marked(t.from), c.fromShown);
        t.from->setText(kAddress);
        EXPECT_TRUE(t.d.validate());

        const QList<Row> one = t.rows();
        ASSERT_EQ(one.size(), 1);
        EXPECT_FALSE(one[0].remove->isEnabled()) << "a lone row cannot go";
        // focusWidget names the child that has the focus within this window or would get it, so
        // the check does not depend on the window being the active one.
        EXPECT_EQ(t.d.focusWidget(), one[0].sendTo);
        EXPECT_TRUE(one[0].sendTo->placeholderText().startsWith("Enter a Tavrin address"));
        EXPECT_EQ(one[0].pubkey->placeholderText(),
                  "Enter the public key for the address above, it is not in the blockchain");
    }

    // Rows: a second enables both removers; removing one of two disables the
    // other; Clear All leaves one empty row with Send the default.
    Dialog t(SendMessagesDialog::SendFromAddress, SendMessagesDialog::Modal);
    // The address tells the first row from the second, so that the check after the removal can
    // prove which of them stayed.
    t.rows()[0].sendTo->setText(kAddress);
    t.add->click();
    QList<Row> two = t.rows();
    ASSERT_EQ(two.size(), 2);
    EXPECT_TRUE(two[0].remove->isEnabled());
    EXPECT_TRUE(two[1].remove->isEnabled());

    // The tab chain runs through each row in order, then Add and Send.
    QList<QWidget*> chain;
    for (const Row& r : two)
        chain << r.sendTo << r.entry->findChild<QToolButton*>("addressBookButton") << r.paste << r.remove << r.label
              << r.pubkey << r.message;
    chain << t.add << t.send;
    // Asks for exactly as many stops as expected: two rows of seven widgets plus Add and Send make
    // 16. An extra stop in between shifts the rest and breaks the equality.
    EXPECT_EQ(TabChain(chain.first(), chain.size()), chain);

    // A QPointer turns null when its object is destroyed, which a plain pointer could not show.
    QPointer<SendMessagesEntry> gone = two[1].entry;
    // The click comes from a button inside the row itself, so the entry has to outlive the signal.
    // The test expects it out of the layout at once and deleted later.
    two[1].remove->click();
    const QList<Row> left = t.rows();
    ASSERT_EQ(left.size(), 1) << "the row leaves the list at once";
    EXPECT_EQ(left[0].sendTo->text(), kAddress);
    EXPECT_FALSE(left[0].remove->isEnabled());
    // No event loop runs here, so the deletions queued by deleteLater are carried out by hand.
    // From here on the pointers in two[1] must not be used.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull()) << "and is destroyed";

    t.add->click();
    t.add->click();
    // Send's default state is taken away first; otherwise the check after Clear All could pass
    // without Clear All having done anything for it.
    t.send->setDefault(false);
    t.clear->click();
    const QList<Row> cleared = t.rows();
    ASSERT_EQ(cleared.size(), 1);
    EXPECT_TRUE(cleared[0].entry->isClear());
    EXPECT_FALSE(cleared[0].remove->isEnabled());
    EXPECT_TRUE(t.send->isDefault());

    // Sending without a model does nothing: no marks.
    t.from->clear();
    // Sender and message are both empty, and a check of the fields would mark them. Their staying
    // unmarked shows that sending stops before it.
    t.send->click();
    EXPECT_FALSE(Row::Marked(t.from));
    EXPECT_FALSE(Row::Marked(t.rows()[0].message));
}

// Each way to end a dialog is tried on both types. A modal dialog must hide and keep its rows; an
// embedded one must stay visible and go back to one clear row.
TEST(SendMessagesDialog, ModalEndsEmbeddedClears)
{
    struct Action {
        const char* name;
        std::function<void(Dialog&)> run;
    };
    const Action actions[] = {
        {"accept", [](Dialog& t) { t.d.accept(); }},
        {"reject", [](Dialog& t) { t.d.reject(); }},
        {"done", [](Dialog& t) { t.d.done(5); }},
        {"close button", [](Dialog& t) { t.close->click(); }},
        {"escape", [](Dialog& t) { QTest::keyClick(&t.d, Qt::Key_Escape); }},
    };
    for (const Action& a : actions) {
        for (SendMessagesDialog::Type type : {SendMessagesDialog::Modal, SendMessagesDialog::Embedded}) {
            SCOPED_TRACE(std::string(a.name) + (type == SendMessagesDialog::Modal ? " modal" : " embedded"));
            Dialog t(SendMessagesDialog::SendFromAddress, type);
            t.d.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&t.d));
            t.from->setText(kAddress);
            t.rows()[0].sendTo->setText(kAddress);
            // Makes two rows, the first of them filled, so that both outcomes show: two rows kept,
            // or one clear row left.
            t.add->click();
            // click() works on a hidden button too, so this action is left out for the embedded
            // type, where a user has no such button.
            if (type == SendMessagesDialog::Embedded && std::string(a.name) == "close button") {
                EXPECT_FALSE(t.close->isVisible());
                continue;
            }
            a.run(t);
            if (type == SendMessagesDialog::Modal) {
                EXPECT_FALSE(t.d.isVisible());
                EXPECT_EQ(t.rows().size(), 2) << "the rows stay";
            } else {
                EXPECT_TRUE(t.d.isVisible());
                const QList<Row> rows = t.rows();
                ASSERT_EQ(rows.size(), 1);
                EXPECT_TRUE(rows[0].entry->isClear());
                EXPECT_EQ(t.from->text(), kAddress) << "the sender is no row";
            }
        }
    }
}

TEST(SendMessagesDialog, PasteButtonsAndPasteEntry)
{
    Dialog t(SendMessagesDialog::SendFromAddress, SendMessagesDialog::Modal);
    // The clipboard is shared by the whole program. New text is set before each paste, so no check
    // can pass on what an earlier one left behind.
    QApplication::clipboard()->setText("from the clipboard");
    // The rows have a button of this name as well; the check below shows that the lookup found the
    // sender's.
    t.d.findChild<QToolButton*>("pasteButton")->click();
    EXPECT_EQ(t.from->text(), "from the clipboard");
    Row r = t.rows()[0];
    QApplication::clipboard()->setText(kAddress);
    r.paste->click();
    EXPECT_EQ(r.sendTo->text(), kAddress);
    // Not a usable key: pasting has to take the text as it is and leave judging it to the later
    // check.
    QApplication::clipboard()->setText("2NotAKey");
    r.pubkeyPaste->click();
    EXPECT_EQ(r.pubkey->text(), "2NotAKey");

    // pasteEntry: the only row when it is clear, else a new one.
    Dialog p(SendMessagesDialog::SendAsAnon, SendMessagesDialog::Embedded);
    // The message has a line break, so the round trip through the editor also proves that several
    // lines survive.
    const SendMessagesRecipient first = Recipient(kAddress, "Ann", "PubOne", "line one\nline two");
    p.d.pasteEntry(first);
    QList<Row> rows = p.rows();
    ASSERT_EQ(rows.size(), 1);
    const SendMessagesRecipient got = rows[0].entry->getValue();
    EXPECT_EQ(got.address, first.address);
    EXPECT_EQ(got.label, first.label);
    EXPECT_EQ(got.pubkey, first.pubkey);
    EXPECT_EQ(got.message, first.message);

    p.d.pasteEntry(Recipient("TSecondAddress", "", "PubTwo", "two"));
    rows = p.rows();
    ASSERT_EQ(rows.size(), 2) << "a single filled row gets a new one beside it";
    // The new row goes to the end, and the filled one before it keeps its text.
    EXPECT_EQ(rows[1].sendTo->text(), "TSecondAddress");
    EXPECT_EQ(rows[0].sendTo->text(), kAddress);
    p.d.pasteEntry(Recipient("TThirdAddress", "", "", ""));
    ASSERT_EQ(p.rows().size(), 3);

    // Only the address makes a row not clear.
    Dialog q(SendMessagesDialog::SendAsAnon, SendMessagesDialog::Modal);
    // These pointers are used again after pasteEntry. That works because a lone clear row is
    // filled in place and not replaced by a new entry.
    Row only = q.rows()[0];
    only.label->setText("label");
    only.pubkey->setText("key");
    only.message->setPlainText("text");
    EXPECT_TRUE(only.entry->isClear());
    q.d.pasteEntry(Recipient(kAddress, "", "", "m"));
    ASSERT_EQ(q.rows().size(), 1);
    EXPECT_EQ(only.sendTo->text(), kAddress);
    EXPECT_EQ(only.label->text(), "") << "setValue writes every field";
    EXPECT_EQ(only.message->toPlainText(), "m");

    // A row's clear empties address, label and message; the key stays.
    only.pubkey->setText("kept");
    only.entry->clear();
    EXPECT_TRUE(only.sendTo->text().isEmpty());
    EXPECT_TRUE(only.message->toPlainText().isEmpty());
    EXPECT_EQ(only.pubkey->text(), "kept");

    // The remove button names its row.
    SendMessagesEntry lone;
    QSignalSpy removed(&lone, &SendMessagesEntry::removeEntry);
    Row(&lone).remove->click();
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(0).value<SendMessagesEntry*>(), &lone);
}

// Each bad field is tried alone and then the three together. The last case fails if validate stops
// at the first bad field, since the later ones would stay unmarked.
TEST(SendMessagesEntry, ChecksMarkEveryBadField)
{
    struct Case {
        const char* name;
        QString address, pubkey, message;
        // ok is true just where the three marks are false: a refusal must show the user which
        // field caused it.
        bool ok, addressMarked, pubkeyMarked, messageMarked;
    };
    // Base58 leaves out the digit 0 and the capital O and has no hyphen, so "T0O-not" breaks it
    // three times. A key only has to be non-empty in these cases: the text "key" passes.
    const Case cases[] = {
        {"good", kAddress, "key", "hello", true, false, false, false},
        {"blank message", kAddress, "key", "", false, false, false, true},
        {"the error text is no message", kAddress, "key", kBlank, false, false, false, true},
        {"not base58", "T0O-not", "key", "hello", false, true, false, false},
        {"empty address", "", "key", "hello", false, true, false, false},
        {"empty key", kAddress, "", "hello", false, false, true, false},
        {"all three", "", "", "", false, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new entry per case, so no mark or error text carries over to the next one.
        SendMessagesEntry entry;
        Row r(&entry);
        r.sendTo->setText(c.address);
        r.pubkey->setText(c.pubkey);
        r.message->setPlainText(c.message);
        EXPECT_EQ(entry.validate(), c.ok);
        EXPECT_EQ(Row::Marked(r.sendTo), c.addressMarked);
        EXPECT_EQ(Row::Marked(r.pubkey), c.pubkeyMarked);
        EXPECT_EQ(Row::Marked(r.message), c.messageMarked);
        if (c.messageMarked) {
            EXPECT_EQ(r.message->toPlainText(), kBlank) << "the editor shows why";
            // The editor now holds the error text and not an empty string. If that counted as a
            // message, pressing Send twice would send it.
            EXPECT_FALSE(entry.validate()) << "checked again untouched, still blank";
        }
    }
}
