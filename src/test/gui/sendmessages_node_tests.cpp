// The compose dialog over the real message model on the GUI node: the
// recipient look-ups (the key table, the address book) and the pickers, every
// bad field of two rows marked by one press, the model's refusals (a repeated
// address; the engine refusing the second of three), and, with a peer B
// running its own wallet, messages signed and anonymous reaching B, and
// loadRow answering B's reply.

#include "gui/addressbookpage.h"
#include "gui/addresstablemodel.h"
#include "gui/messagemodel.h"
#include "gui/optionsmodel.h"
#include "gui/qvalidatedlineedit.h"
#include "gui/qvalidatedtextedit.h"
#include "gui/sendmessagesdialog.h"
#include "gui/sendmessagesentry.h"
#include "gui/walletmodel.h"

#include "test/lib/gui/guinode.h"
#include "test/lib/wallet/fastcalibration.h"

#include "base58.h"
#include "key.h"
#include "wallet.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLayout>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <map>
#include <string>

using json_spirit::Array;
using json_spirit::Object;
using json_spirit::Value;

// Texts in failure messages as text.
static void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

const QString kBlank = "You cannot send a blank message!";
const QString kConfirm = "Confirm send messages";

// Answers every message box that opens while it lives: the confirmation with
// confirmAnswer (after running duringConfirm), any other box with its Ok.
// Records each box's title and text.
class Boxes
{
public:
    explicit Boxes(QMessageBox::StandardButton confirmAnswerIn = QMessageBox::Yes)
        : confirmAnswer(confirmAnswerIn)
    {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            QMessageBox* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || box == answered)
                return;
            answered = box;
            seen.append({box->windowTitle(), box->text()});
            const bool fConfirm = box->windowTitle() == kConfirm;
            if (fConfirm && duringConfirm)
                duringConfirm();
            QAbstractButton* button = box->button(fConfirm ? confirmAnswer : QMessageBox::Ok);
            if (button)
                button->click();
            else
                box->reject();
        });
        timer.start(10);
    }
    QStringList titles() const
    {
        QStringList t;
        for (const auto& s : seen)
            t << s.first;
        return t;
    }

    QMessageBox::StandardButton confirmAnswer;
    std::function<void()> duringConfirm;
    QVector<QPair<QString, QString> > seen;

private:
    QTimer timer;
    QPointer<QMessageBox> answered;
};

// Picks address in the next address-book picker (a null text cancels it);
// the tab the picker opened on.
class PickNext
{
public:
    explicit PickNext(const QString& addressIn) : address(addressIn)
    {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            AddressBookPage* page = qobject_cast<AddressBookPage*>(QApplication::activeModalWidget());
            if (!page || !page->isVisible())
                return;
            timer.stop();
            QTableView* table = page->findChild<QTableView*>("tableView");
            for (int i = 0; table && i < table->model()->rowCount(); ++i) {
                if (table->model()->index(i, AddressTableModel::Address).data().toString() == address) {
                    table->selectRow(i);
                    fFound = true;
                }
            }
            if (fFound)
                page->accept();
            else
                page->reject();
        });
        timer.start(10);
    }
    bool found() const { return fFound; }

private:
    QString address;
    QTimer timer;
    bool fFound = false;
};

struct Row {
    SendMessagesEntry* entry;
    QValidatedLineEdit *sendTo, *label, *pubkey;
    QValidatedTextEdit* message;
    QToolButton *book, *pubkeyPaste;
    explicit Row(SendMessagesEntry* e)
        : entry(e), sendTo(e->findChild<QValidatedLineEdit*>("sendTo")),
          label(e->findChild<QValidatedLineEdit*>("addAsLabel")),
          pubkey(e->findChild<QValidatedLineEdit*>("publicKey")),
          message(e->findChild<QValidatedTextEdit*>("messageText")),
          book(e->findChild<QToolButton*>("addressBookButton")),
          pubkeyPaste(e->findChild<QToolButton*>("PubkeyPasteButton"))
    {
        EXPECT_TRUE(sendTo && label && pubkey && message && book && pubkeyPaste);
    }
    void fill(const QString& address, const QString& key, const QString& text)
    {
        sendTo->setText(address);
        pubkey->setText(key);
        message->setPlainText(text);
    }
    static bool Marked(const QWidget* w) { return !w->styleSheet().isEmpty(); }
};

struct Dialog {
    SendMessagesDialog d;
    QValidatedLineEdit* from;
    QPushButton *add, *send;
    Dialog(SendMessagesDialog::Mode mode, SendMessagesDialog::Type type, MessageModel* model)
        : d(mode, type), from(d.findChild<QValidatedLineEdit*>("addressFrom")),
          add(d.findChild<QPushButton*>("addButton")), send(d.findChild<QPushButton*>("sendButton"))
    {
        EXPECT_TRUE(from && add && send);
        d.setModel(model);
        d.show();
    }
    QList<Row> rows() const
    {
        QList<Row> r;
        QLayout* entries = d.findChild<QLayout*>("entries");
        for (int i = 0; entries && i < entries->count(); ++i)
            r.append(Row(qobject_cast<SendMessagesEntry*>(entries->itemAt(i)->widget())));
        return r;
    }
    // Rows until there are n.
    QList<Row> withRows(int n)
    {
        while (rows().size() < n)
            add->click();
        return rows();
    }
};

std::string ForeignKey(CKey& key)
{
    EXPECT_TRUE(key.MakeNewKey(true));
    return CtavrincoinAddress(key.GetPubKey().GetID()).ToString();
}

QString Base58Key(const CKey& key)
{
    const CPubKey pub = key.GetPubKey();
    return QString::fromStdString(EncodeBase58(pub.begin(), pub.end()));
}

std::string Field(const Value& v, const std::string& name)
{
    if (v.type() != json_spirit::obj_type)
        return std::string();
    for (const json_spirit::Pair& p : v.get_obj())
        if (p.name_ == name && p.value_.type() == json_spirit::str_type)
            return p.value_.get_str();
    return std::string();
}

// The decrypted messages of an smsginbox/smsgoutbox reply.
std::vector<Object> Messages(const Value& v)
{
    std::vector<Object> messages;
    if (v.type() != json_spirit::obj_type)
        return messages;
    for (const json_spirit::Pair& p : v.get_obj())
        if (p.name_ == "message" && p.value_.type() == json_spirit::obj_type)
            messages.push_back(p.value_.get_obj());
    return messages;
}

// Texts of the messages to that address in the GUI node's outbox.
QStringList SentTo(const std::string& strTo)
{
    QStringList texts;
    for (const Object& m : Messages(CallTable("smsgoutbox", {Value("all")})))
        if (Field(m, "to") == strTo)
            texts << QString::fromStdString(Field(m, "text"));
    return texts;
}

} // namespace

class ComposeOnNode : public GuiNodeTest
{
protected:
    void SetUp() override
    {
        GuiNodeTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Before the models, so the address book lists it from the start.
        own = QString::fromStdString(CallTable("getnewaddress").get_str());
        options.reset(new OptionsModel);
        wallet.reset(new WalletModel(pwalletMain, options.get()));
        model.reset(new MessageModel(pwalletMain, wallet.get()));
    }
    void TearDown() override
    {
        model.reset();
        wallet.reset();
        options.reset();
        GuiNodeTest::TearDown();
    }
    void Label(const QString& address, const QString& label)
    {
        AddressTableModel* book = wallet->getAddressTableModel();
        ASSERT_EQ(book->addRow(AddressTableModel::Send, label, address), address);
        ASSERT_TRUE(WaitWithEvents([&] { return book->lookupAddress(address) >= 0; }));
    }

    std::unique_ptr<OptionsModel> options;
    std::unique_ptr<WalletModel> wallet;
    std::unique_ptr<MessageModel> model;
    QString own;
};

TEST_F(ComposeOnNode, LookupsPickersMarksAndRefusals)
{
    CKey k1, k2, k3;
    const QString f1 = QString::fromStdString(ForeignKey(k1)), f2 = QString::fromStdString(ForeignKey(k2)),
                  f3 = QString::fromStdString(ForeignKey(k3));
    const QString key1 = Base58Key(k1), key2 = Base58Key(k2);
    CallTable("smsgaddkey", {Value(f1.toStdString()), Value(key1.toStdString())});
    Label(f2, "Corner <shop>");

    Dialog t(SendMessagesDialog::SendFromAddress, SendMessagesDialog::Modal, model.get());
    t.d.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&t.d));
    Row r = t.rows()[0];

    // Typing: a known key fills the key, a label the label; neither is
    // emptied by an address that has none.
    r.sendTo->setText(f1);
    EXPECT_EQ(r.pubkey->text(), key1);
    EXPECT_TRUE(r.label->text().isEmpty());
    r.sendTo->setText(f2);
    EXPECT_EQ(r.label->text(), "Corner <shop>");
    EXPECT_EQ(r.pubkey->text(), key1) << "no key known: the field keeps its text";
    r.label->setText("typed");
    r.sendTo->setText(f3);
    EXPECT_EQ(r.label->text(), "typed");

    // The row's picker: a contact without a known key leaves the focus in the
    // empty key field; with a known key it goes on to the message.
    Label(f1, "Known key");
    struct Pick {
        QString address;
        bool keyField;
    };
    for (const Pick& p : {Pick{f2, true}, Pick{f1, false}}) {
        SCOPED_TRACE(p.address.toStdString());
        r.entry->clear();
        r.pubkey->clear();
        PickNext pick(p.address);
        r.book->click();
        ASSERT_TRUE(pick.found());
        EXPECT_EQ(r.sendTo->text(), p.address);
        EXPECT_EQ(t.d.focusWidget(), p.keyField ? static_cast<QWidget*>(r.pubkey) : r.message);
    }
    // The sender's picker lists the wallet's own addresses.
    {
        PickNext pick(own);
        t.d.findChild<QToolButton*>("addressBookButton")->click();
        ASSERT_TRUE(pick.found());
        EXPECT_EQ(t.from->text(), own);
        EXPECT_EQ(t.d.focusWidget(), r.sendTo);
    }

    // One press marks every bad field of both rows and shows no box; the
    // error text in the editor is not taken for a message the next time.
    t.from->clear();
    QList<Row> two = t.withRows(2);
    QString broken = f2;
    broken[broken.size() - 1] = broken.endsWith('2') ? '3' : '2';
    two[0].fill(f1, key1, "");
    two[1].fill(broken, "", "text");
    for (int nPress = 0; nPress < 2; ++nPress) {
        SCOPED_TRACE(nPress);
        Boxes boxes;
        t.send->click();
        EXPECT_TRUE(boxes.seen.isEmpty());
        EXPECT_TRUE(Row::Marked(t.from));
        EXPECT_TRUE(Row::Marked(two[0].message));
        EXPECT_EQ(two[0].message->toPlainText(), kBlank);
        EXPECT_FALSE(Row::Marked(two[0].sendTo));
        EXPECT_FALSE(Row::Marked(two[0].pubkey));
        EXPECT_TRUE(Row::Marked(two[1].sendTo)) << "the checksum fails";
        EXPECT_TRUE(Row::Marked(two[1].pubkey));
        EXPECT_FALSE(Row::Marked(two[1].message));
    }
    EXPECT_TRUE(SentTo(f1.toStdString()).isEmpty());

    // A repeated address: the model's status, the dialog's warning, rows kept.
    t.from->setText(own);
    two[0].message->clear();
    two[0].fill(f1, key1, "one");
    two[1].fill(f1, key1, "two");
    {
        Boxes boxes;
        t.send->click();
        ASSERT_EQ(boxes.titles(), QStringList({kConfirm, "Send Message"}));
        EXPECT_EQ(boxes.seen[1].second,
                  "Duplicate address found, can only send to each address once per send operation.");
    }
    EXPECT_TRUE(t.d.isVisible());
    EXPECT_EQ(t.rows().size(), 2);
    EXPECT_TRUE(SentTo(f1.toStdString()).isEmpty());

    // Cancel sends nothing and keeps every row; pasteEntry does nothing
    // while the question is up.
    {
        Boxes boxes(QMessageBox::Cancel);
        boxes.duringConfirm = [&] {
            SendMessagesRecipient rv;
            rv.address = f3;
            t.d.pasteEntry(rv);
        };
        two[1].fill(f2, key2, "two");
        t.send->click();
        EXPECT_EQ(boxes.titles(), QStringList({kConfirm}));
    }
    EXPECT_EQ(t.rows().size(), 2);
    EXPECT_EQ(two[1].message->toPlainText(), "two");
    EXPECT_TRUE(SentTo(f1.toStdString()).isEmpty());
    EXPECT_TRUE(SentTo(f2.toStdString()).isEmpty());

    // The engine refuses the second of three (a key that is not the
    // address's): the model's one box, the first sent, the third not, the
    // dialog open with its rows and no box of its own.
    QList<Row> three = t.withRows(3);
    three[0].fill(f1, key1, "first");
    three[1].fill(f3, key2, "second");
    three[2].fill(f2, key2, "third");
    {
        Boxes boxes;
        t.send->click();
        ASSERT_EQ(boxes.titles(), QStringList({kConfirm, "Send Secure Message"}));
        EXPECT_EQ(boxes.seen[1].second, "Send failed: Could not get public key for addressTo..");
    }
    EXPECT_TRUE(t.d.isVisible());
    EXPECT_EQ(t.rows().size(), 3);
    EXPECT_EQ(SentTo(f1.toStdString()), QStringList({"first"}));
    EXPECT_TRUE(SentTo(f3.toStdString()).isEmpty());
    EXPECT_TRUE(SentTo(f2.toStdString()).isEmpty());
}

TEST_F(ComposeOnNode, MessagesReachPeerAndLoadRowAnswers)
{
    ASSERT_TRUE(node->AddFullPeer(2));
    const auto B = [this](const std::string& strMethod, const Array& params) {
        try {
            return node->PeerRPC(2, strMethod, params);
        } catch (const std::runtime_error& e) {
            ADD_FAILURE() << strMethod << ": " << e.what();
        }
        return Value();
    };
    const QString b1 = QString::fromStdString(B("getnewaddress", {}).get_str());
    const QString b2 = QString::fromStdString(B("getnewaddress", {}).get_str());
    const QString key1 = QString::fromStdString(Field(B("smsggetpubkey", {Value(b1.toStdString())}), "compressed public key"));
    const QString key2 = QString::fromStdString(Field(B("smsggetpubkey", {Value(b2.toStdString())}), "compressed public key"));
    ASSERT_FALSE(key1.isEmpty());
    ASSERT_FALSE(key2.isEmpty());
    CallTable("smsgaddkey", {Value(b1.toStdString()), Value(key1.toStdString())});
    Label(b2, "Bob <two>");

    // Two recipients: the first's key from the key table, the second's label
    // from the address book and its key pasted.
    {
        Dialog t(SendMessagesDialog::SendFromAddress, SendMessagesDialog::Modal, model.get());
        t.from->setText(own);
        QList<Row> rows = t.withRows(2);
        rows[0].sendTo->setText(b1);
        EXPECT_EQ(rows[0].pubkey->text(), key1);
        rows[0].message->setPlainText("Hello <i>B</i>");
        rows[1].sendTo->setText(b2);
        EXPECT_EQ(rows[1].label->text(), "Bob <two>");
        QApplication::clipboard()->setText(key2);
        rows[1].pubkeyPaste->click();
        rows[1].message->setPlainText("second %2");

        // Markup in a message is shown as markup, a label escaped, and a
        // "%2" in a message stays as typed.
        const QString question = "Are you sure you want to send <b>Hello <i>B</i></b> to  (" + b1 +
                                 ") and <b>second %2</b> to Bob&nbsp;&lt;two&gt; (" + b2 + ")?";
        {
            Boxes cancel(QMessageBox::Cancel);
            t.send->click();
            ASSERT_EQ(cancel.titles(), QStringList({kConfirm}));
            EXPECT_EQ(cancel.seen[0].second.toStdString(), question.toStdString());
        }
        EXPECT_TRUE(SentTo(b1.toStdString()).isEmpty());
        {
            Boxes yes;
            t.send->click();
            ASSERT_EQ(yes.titles(), QStringList({kConfirm}));
            EXPECT_EQ(yes.seen[0].second.toStdString(), question.toStdString()) << "asked again";
        }
        EXPECT_FALSE(t.d.isVisible()) << "sent: the dialog ends";
        EXPECT_EQ(t.d.result(), QDialog::Accepted);
    }
    EXPECT_EQ(SentTo(b1.toStdString()), QStringList({"Hello <i>B</i>"}));
    EXPECT_EQ(SentTo(b2.toStdString()), QStringList({"second %2"}));

    // Anonymously from an embedded dialog: the empty sender does not block,
    // and a sent dialog is cleared.
    {
        Dialog t(SendMessagesDialog::SendAsAnon, SendMessagesDialog::Embedded, model.get());
        Row r = t.rows()[0];
        r.sendTo->setText(b1);
        r.message->setPlainText("from nobody");
        Boxes yes;
        t.send->click();
        EXPECT_EQ(yes.titles(), QStringList({kConfirm}));
        EXPECT_TRUE(t.d.isVisible());
        ASSERT_EQ(t.rows().size(), 1);
        EXPECT_TRUE(t.rows()[0].entry->isClear());
    }

    // B gets all three, the signed ones from the own address.
    std::map<std::string, std::string> received; // text -> from
    ASSERT_TRUE(WaitWithEvents(
        [&] {
            received.clear();
            for (const Object& m : Messages(B("smsginbox", {Value("all")})))
                received[Field(m, "text")] = Field(m, "from");
            return received.size() >= 3;
        },
        180000));
    EXPECT_EQ(received["Hello <i>B</i>"], own.toStdString());
    EXPECT_EQ(received["second %2"], own.toStdString());
    EXPECT_EQ(received["from nobody"], "anon");

    // B answers; loadRow on the received row writes back to B from the own
    // address, on a sent row to that row's recipient again.
    B("smsgaddkey", {Value(own.toStdString()),
                     Value(Field(CallTable("smsggetpubkey", {Value(own.toStdString())}), "compressed public key"))});
    B("smsgsend", {Value(b1.toStdString()), Value(own.toStdString()), Value("reply from B")});
    int nReceived = -1, nSentToB2 = -1;
    ASSERT_TRUE(WaitWithEvents(
        [&] {
            nReceived = nSentToB2 = -1;
            for (int i = 0; i < model->rowCount(); ++i) {
                const QString type = model->index(i, MessageModel::Type).data().toString();
                if (type == MessageModel::Received)
                    nReceived = i;
                else if (model->index(i, MessageModel::ToAddress).data().toString() == b2)
                    nSentToB2 = i;
            }
            return nReceived >= 0 && nSentToB2 >= 0;
        },
        180000));
    Dialog t(SendMessagesDialog::SendFromAddress, SendMessagesDialog::Modal, model.get());
    t.withRows(2);
    t.d.loadRow(nReceived);
    EXPECT_EQ(t.from->text(), own);
    for (const Row& r : t.rows()) {
        EXPECT_EQ(r.sendTo->text(), b1);
        EXPECT_EQ(r.pubkey->text(), key1) << "the look-up ran";
    }
    t.d.loadRow(nSentToB2);
    EXPECT_EQ(t.from->text(), own);
    for (const Row& r : t.rows())
        EXPECT_EQ(r.sendTo->text(), b2);
}

// With the wallet locked, a confirmed send asks to unlock, as a payment does;
// a refused unlock sends nothing and leaves the dialog open with its text,
// an unlock sends and locks the wallet again.
TEST_F(ComposeOnNode, LockedWalletAsksToUnlockAndKeepsTheText)
{
    FastCalibration fast;
    const SecureString pass("compose pass");
    ASSERT_TRUE(wallet->setWalletEncrypted(true, pass));
    ASSERT_TRUE(pwalletMain->IsLocked());
    bool fUnlock = false;
    int nAsked = 0;
    QObject::connect(wallet.get(), &WalletModel::requireUnlock, [&] {
        ++nAsked;
        if (fUnlock)
            wallet->setWalletLocked(false, pass);
    });
    const QString to = QString::fromStdString(CallTable("getnewaddress").get_str());

    Dialog t(SendMessagesDialog::SendFromAddress, SendMessagesDialog::Modal, model.get());
    t.from->setText(own);
    Row r = t.rows()[0];
    r.sendTo->setText(to);
    r.message->setPlainText("while locked");
    {
        Boxes yes;
        t.send->click();
        EXPECT_EQ(yes.titles(), QStringList({kConfirm})) << "no failure box";
    }
    EXPECT_EQ(nAsked, 1);
    EXPECT_TRUE(t.d.isVisible());
    EXPECT_EQ(r.message->toPlainText(), "while locked");

    fUnlock = true;
    {
        Boxes yes;
        t.send->click();
        EXPECT_EQ(yes.titles(), QStringList({kConfirm}));
    }
    EXPECT_EQ(nAsked, 2);
    EXPECT_FALSE(t.d.isVisible()) << "sent: the dialog ends";
    EXPECT_TRUE(pwalletMain->IsLocked()) << "locked again";
    ASSERT_TRUE(wallet->setWalletLocked(false, pass));
    EXPECT_EQ(SentTo(to.toStdString()), QStringList({"while locked"})) << "sent once";
}
