// The message model on the GUI node: the rows of the store with their
// columns and roles, the first-of-contact answer, notified messages placed
// on the GUI thread (and the window's notice of received ones), the wallet's
// lock and unlock, erasing, sending and the public-key look-up.

#include "gui/addresstablemodel.h"
#include "gui/brevaltgui.h"
#include "gui/messageloader.h"
#include "gui/messagemodel.h"
#include "gui/messagehtml.h"
#include "gui/walletmodel.h"

#include "test/lib/gui/guinode.h"
#include "test/lib/gui/messagefixtures.h"
#include "test/lib/gui/modalresponder.h"
#include "test/lib/gui/recordingdesktop.h"
#include "test/lib/wallet/fastcalibration.h"
#include "test/smsg/smsg_fixture.h"

#include "base58.h"
#include "jsonvalue.h"
#include "key.h"
#include "smsgkeys.h"
#include "smsgscan.h"
#include "smsgsend.h"
#include "wallet.h"

#include <QAbstractItemModelTester>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QThread>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace json_spirit;

namespace {

// Goes through the RPC table, so the key is made and held by the wallet itself. That is why the
// tests can use these addresses as sender, as receiver, or as both ends of one message.
std::string NewAddress(const std::string& label)
{
    Array params;
    params.push_back(label);
    return CallTable("getnewaddress", params).get_str();
}

// The address of a fresh key the wallet does not hold; its key goes into the
// engine's key table when fKnown.
std::string ForeignAddress(bool fKnown, CPubKey* pPub = nullptr)
{
    CKey key;
    // The checks in this helper are EXPECT and not ASSERT, because a fatal gtest assertion returns
    // without a value and does not compile in a function that returns a string.
    EXPECT_TRUE(key.MakeNewKey(true));
    if (fKnown) {
        EXPECT_EQ(SecureMsgInsertAddress(key.GetPubKey().GetID(), key.GetPubKey()), 0);
    }
    // Handing the public key out matters most when fKnown is false: the caller then holds the one
    // copy of a key that was put in neither the wallet nor the engine's table.
    if (pPub)
        *pPub = key.GetPubKey();
    return AddressOf(key.GetPubKey());
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Compares the whole display text of the Message column, markup included, and gives the lowest
// matching row, or -1 if none matches. A row number found this way is stale as soon as rows are
// inserted or removed, so look it up again after a change.
int RowWithText(const MessageModel& model, const QString& text)
{
    for (int r = 0; r < model.rowCount(); ++r)
        if (model.index(r, MessageModel::Message).data().toString() == text)
            return r;
    return -1;
}

// The text form that getAddressOrPubkey must give for a wallet key: plain Base58 of the serialized
// public key bytes, without the version byte and checksum that an address carries.
QString Base58Key(const std::string& address)
{
    CKeyID id;
    EXPECT_TRUE(CtavrincoinAddress(address).GetKeyID(id));
    CPubKey pub;
    EXPECT_TRUE(pwalletMain->GetPubKey(id, pub));
    return Q(EncodeBase58(std::vector<unsigned char>(pub.begin(), pub.end())));
}

// Reads the store and not the model, so a test can tell what was filed before the event loop has
// delivered a row.
std::vector<Filed> Outbox() { return Folder("sm"); }

} // namespace

// Adds nothing to GuiNodeTest; it gives these tests a suite name of their own.
class MessageModelOnNode : public GuiNodeTest
{
};

// Files four inbox records and one outbox record before the model exists. Two of them cannot be
// opened, so exactly three rows must load. The same rows then serve for the columns, the roles,
// the first-of-contact answer and the erasing, which comes last because it changes the row
// numbers.
TEST_F(MessageModelOnNode, StoredRowsColumnsRolesAndErasing)
{
    WalletModel walletModel(pwalletMain, nullptr);
    // The label contains markup on purpose: the Label column must give it back raw, while the HTML
    // summary must escape it.
    const std::string me = NewAddress("me"), pal = NewAddress("Pal <b>");
    const SecMsgStored hello = MessageRecord(pal, me, "hello <b>there</b>", 1000);
    const SecMsgStored anon = MessageRecord("anon", me, "who am I", 3000);
    const SecMsgStored reply = MessageRecord(me, me, "a reply", 2000, pal);
    // Not ours: encrypted to a stranger but filed for me, and a record too
    // short to hold a header.
    SecMsgStored foreign = MessageRecord(me, ForeignAddress(true), "not yours", 1500);
    foreign.strAddrTo = me;
    // Damage goes into a copy, so the anonymous record it was made from stays readable and still
    // gives its own row.
    SecMsgStored damaged = anon;
    damaged.vchMessage.resize(60);
    damaged.vchMessage[20] ^= 1;
    for (const SecMsgStored* s : std::initializer_list<const SecMsgStored*>{&hello, &anon, &foreign, &damaged})
        ASSERT_TRUE(FileRecord("im", *s));
    ASSERT_TRUE(FileRecord("sm", reply));

    MessageModel model(pwalletMain, &walletModel);
    // Stored rows arrive through the event loop, so nothing about them can be checked before the
    // load has ended.
    ASSERT_TRUE(WaitForLoad(model));
    // The tester follows the model's signals and aborts at the first inconsistency between them
    // and the rows. It stays attached so that it also watches the removal further down.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.columnCount(), 7);
    EXPECT_EQ(model.getWalletModel(), &walletModel);
    // Inbox rows first, then the outbox.
    EXPECT_EQ(model.index(2, MessageModel::Message).data().toString(), QString("a reply"));

    // Seven columns have titles, but the model also answers for column numbers beyond them, such
    // as TypeCode, HtmlSummary and StoreKey. Those are reached through index() and must not show
    // up as a header.
    QStringList titles;
    for (int c = 0; c < 7; ++c)
        titles << model.headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(titles, QStringList({"Type", "Sent Date Time", "Received Date Time", "Label", "To Address",
                                   "From Address", "Message"}));
    EXPECT_FALSE(model.headerData(7, Qt::Horizontal).isValid());
    EXPECT_FALSE(model.headerData(0, Qt::Vertical).isValid());

    // Rows are looked up by text because the test fixes just one position, that of the outbox row
    // at the end; the order of the two inbox rows is left open. A result of -1 has to stop the
    // test here, or the table below would compare invalid indexes.
    const int rHello = RowWithText(model, "hello <b>there</b>"), rAnon = RowWithText(model, "who am I"),
              rReply = RowWithText(model, "a reply");
    ASSERT_GE(rHello, 0);
    ASSERT_GE(rAnon, 0);
    ASSERT_GE(rReply, 0);
    const QDateTime t1000 = QDateTime::fromTime_t(1000);
    struct Case {
        int row;
        int column;
        int role;
        QVariant expected;
    };
    // The model's own roles answer whatever the column, so most are asked at column 0 and one at
    // column 3. A missing label differs between the two ways of asking: the Label column shows
    // "(no label)" while LabelRole gives an empty string. An invalid QVariant as the expected
    // value means that the model must give no data.
    const Case cases[] = {
        {rHello, MessageModel::Type, Qt::DisplayRole, "Received"},
        {rHello, MessageModel::ReceivedDateTime, Qt::DisplayRole, t1000},
        {rHello, MessageModel::Label, Qt::DisplayRole, "Pal <b>"},
        {rHello, MessageModel::ToAddress, Qt::DisplayRole, Q(me)},
        {rHello, MessageModel::FromAddress, Qt::DisplayRole, Q(pal)},
        {rHello, MessageModel::Message, Qt::DisplayRole, "hello <b>there</b>"},
        {rHello, MessageModel::TypeCode, Qt::DisplayRole, 1},
        {rHello, 0, MessageModel::TypeRole, 1},
        {rHello, 3, MessageModel::ReceivedDateRole, t1000},
        {rHello, 0, MessageModel::FromAddressRole, Q(pal)},
        {rHello, 0, MessageModel::ToAddressRole, Q(me)},
        {rHello, 0, MessageModel::ContactKeyRole, Q(pal + me)},
        {rHello, 0, MessageModel::LabelRole, "Pal <b>"},
        {rHello, 0, MessageModel::MessageRole, "hello <b>there</b>"},
        {rHello, 0, MessageModel::MessageTextRole, "hello <b>there</b>"},
        // The other party first, so a reply shares the received message's key.
        {rReply, MessageModel::Type, Qt::DisplayRole, "Sent"},
        {rReply, MessageModel::TypeCode, Qt::DisplayRole, 0},
        {rReply, MessageModel::Label, Qt::DisplayRole, "Pal <b>"},
        {rReply, MessageModel::ToAddress, Qt::DisplayRole, Q(pal)},
        {rReply, MessageModel::FromAddress, Qt::DisplayRole, Q(me)},
        {rReply, 0, MessageModel::ContactKeyRole, Q(pal + me)},
        {rAnon, MessageModel::Label, Qt::DisplayRole, "(no label)"},
        {rAnon, 0, MessageModel::LabelRole, ""},
        {rAnon, MessageModel::FromAddress, Qt::DisplayRole, "anon"},
        {rAnon, 0, MessageModel::ContactKeyRole, Q("anon" + me)},
        // Only the display role below the model's own.
        {rHello, MessageModel::Message, Qt::EditRole, QVariant()},
        {rHello, MessageModel::Message, Qt::ToolTipRole, QVariant()},
        {rHello, 10, Qt::DisplayRole, QVariant()},
    };
    for (const Case& c : cases) {
        const QVariant got = model.index(c.row, c.column).data(c.role);
        EXPECT_EQ(got, c.expected) << "row " << c.row << " column " << c.column << " role " << c.role << ": "
                                   << got.toString().toStdString();
    }
    const QModelIndex hi = model.index(rHello, 0);
    // MessageRecord is given the received time only, so the test does not know the sent time. It
    // checks that column and role agree and that the value is a valid date.
    EXPECT_EQ(model.index(rHello, MessageModel::SentDateTime).data(), hi.data(MessageModel::SentDateRole));
    EXPECT_TRUE(hi.data(MessageModel::SentDateRole).toDateTime().isValid());
    const QVariant key = model.index(rHello, MessageModel::StoreKey).data();
    // The type name is checked first because QVariant::value() gives a default-constructed vector
    // when the type does not match, which would hide the cause of a failure in the next
    // comparison.
    EXPECT_EQ(QString(key.typeName()), QString("std::vector<unsigned char>"));
    EXPECT_EQ(key.value<std::vector<unsigned char> >(), RecordKey("im", hello));
    EXPECT_EQ(hi.data(MessageModel::StoreKeyRole).value<std::vector<unsigned char> >(), RecordKey("im", hello));
    // The page's lines first, the label escaped, then the message.
    const QString summary = t1000.toString(Qt::TextDate) + "<br>Pal &lt;b&gt;<br>hello <b>there</b>";
    EXPECT_EQ(model.index(rHello, MessageModel::HtmlSummary).data().toString(), summary);
    EXPECT_EQ(hi.data(MessageModel::HtmlSummaryRole).toString(), summary);
    // Without a label the summary falls back to the sender's address, here "anon", and not to the
    // "(no label)" of the Label column.
    EXPECT_TRUE(model.index(rAnon, MessageModel::HtmlSummary).data().toString().contains("<br>anon<br>who am I"));

    // First of contact: the newest row of each conversation, however often
    // and in whatever order it is asked.
    const QModelIndex anonIndex = model.index(rAnon, 0), replyIndex = model.index(rReply, 0);
    // The second pass asks again once all three answers have been given, so an answer that is
    // remembered must equal the one first worked out. The message from pal has time 1000 and the
    // reply 2000 under the same contact key, so the reply is the newest; the anonymous message is
    // alone in its conversation.
    for (int nPass = 0; nPass < 2; ++nPass) {
        EXPECT_EQ(hi.data(MessageModel::FirstOfContactRole), QVariant(false)) << "the reply came after it";
        // The positive answer is the string "true" while the negative one is a bool. Callers
        // depend on that text: a proxy that filters this role by the fixed string "true" keeps
        // just the newest row of each conversation.
        EXPECT_EQ(replyIndex.data(MessageModel::FirstOfContactRole), QVariant(QString("true")));
        EXPECT_EQ(anonIndex.data(MessageModel::FirstOfContactRole), QVariant(QString("true")));
    }

    // Erasing: one row in range only.
    struct Removal {
        int row, count;
    };
    // With rows 0 to 2 present these are, in turn, two rows at once, a row just past the end, a
    // negative row and a count of zero. Each must be refused before the model or the store is
    // touched.
    for (const Removal& r : {Removal{0, 2}, Removal{3, 1}, Removal{-1, 1}, Removal{0, 0}})
        EXPECT_FALSE(model.removeRows(r.row, r.count)) << r.row << "," << r.count;
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_TRUE(RecordFiled(RecordKey("im", anon)));
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    EXPECT_TRUE(model.removeRows(rAnon, 1));
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(RowWithText(model, "who am I"), -1);
    EXPECT_FALSE(RecordFiled(RecordKey("im", anon)));
    EXPECT_TRUE(RecordFiled(RecordKey("im", hello)));
    // A second model reads the store afresh, which shows that the erased message does not come
    // back with the next load.
    MessageModel reloaded(pwalletMain, &walletModel);
    ASSERT_TRUE(WaitForLoad(reloaded));
    EXPECT_EQ(reloaded.rowCount(), 2) << "gone from the store too";
}

// The look-up finds keys held by the wallet and keys in the engine's table. The failing cases
// differ in kind: a well-formed address whose key nobody recorded, text that is no address, and an
// empty string.
TEST_F(MessageModelOnNode, PublicKeyLookUp)
{
    WalletModel walletModel(pwalletMain, nullptr);
    MessageModel model(pwalletMain, &walletModel);
    ASSERT_TRUE(WaitForLoad(model));
    const std::string me = NewAddress("me");
    CPubKey known;
    const std::string inTable = ForeignAddress(true, &known), unknown = ForeignAddress(false);
    struct Case {
        std::string address;
        bool found;
        QString key;
    };
    const Case cases[] = {
        {me, true, Base58Key(me)},
        {inTable, true, Q(EncodeBase58(std::vector<unsigned char>(known.begin(), known.end())))},
        {unknown, false, "left"},
        {"not an address", false, "left"},
        {"", false, "left"},
    };
    for (const Case& c : cases) {
        // A marker value, reset for each case: a failed look-up must leave the caller's string as
        // it was, not clear it.
        QString key = "left";
        EXPECT_EQ(model.getAddressOrPubkey(Q(c.address), key), c.found) << c.address;
        EXPECT_EQ(key, c.key) << c.address;
    }
}

// Raises the engine's signals on another thread, as the engine may do, and checks that the row is
// inserted later, on the model's thread, at the place its received time gives it.
TEST_F(MessageModelOnNode, NotifiedMessagesJoinOnTheGuiThreadAtTheirPlace)
{
    RecordingDesktop desktop;
    WalletModel walletModel(pwalletMain, nullptr);
    const std::string me = NewAddress("me"), pal = NewAddress("Pal");
    MessageModel model(pwalletMain, &walletModel);
    ASSERT_TRUE(WaitForLoad(model));
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    BrevaltGUI window;
    window.setMessageModel(&model);
    ASSERT_EQ(model.rowCount(), 0);

    std::vector<int> positions;
    bool fOffThread = false;
    // Connected without a context object, the lambda runs directly on the thread that emits
    // rowsInserted, so comparing the current thread with the model's shows where the insertion was
    // made.
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int first, int last) {
        EXPECT_EQ(first, last);
        positions.push_back(first);
        fOffThread |= QThread::currentThread() != model.thread();
    });

    struct Case {
        const char* text;
        int64_t nReceived;
        bool fInbox;
        int nPosition;
    };
    // Traced by time: 300 goes to row 0, 100 goes before it to row 0, and 200 goes between them to
    // row 1. The second 200 goes before its equal, again to row 1, and 400 goes behind the four
    // rows present, to row 4. Inbox and outbox rows share this one order.
    const Case cases[] = {
        {"third", 300, true, 0},
        {"<b>first</b> &amp; more", 100, true, 0},
        {"second", 200, false, 1},
        // The lower bound: before the row of the same time.
        {"second too", 200, true, 1},
        {"last", 400, true, 4},
    };
    int nRows = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A record nobody here can open, raised first, adds nothing.
        SecMsgStored foreign = MessageRecord(me, ForeignAddress(true), "not yours", c.nReceived);
        // Addressed to me but encrypted to a stranger. It is raised before the good record, so if
        // it wrongly gave a row, that row would come first and the text and key checks below would
        // fail.
        foreign.strAddrTo = me;
        const SecMsgStored stored =
            c.fInbox ? MessageRecord(pal, me, c.text, c.nReceived) : MessageRecord(me, me, c.text, c.nReceived, pal);
        // The engine raises a record once it is filed.
        ASSERT_TRUE(FileRecord(c.fInbox ? "im" : "sm", stored));
        std::thread raiser([&] {
            NotifySecMsgInboxChanged(foreign);
            SecMsgStored copy = stored;
            if (c.fInbox)
                NotifySecMsgInboxChanged(copy);
            else
                NotifySecMsgOutboxChanged(copy);
        });
        // Joining ends both signals while this thread has handled no event, so the row count below
        // must still be the old one.
        raiser.join();
        EXPECT_EQ(model.rowCount(), nRows) << "only posted on the raising thread";
        ASSERT_TRUE(WaitWithEvents([&] { return model.rowCount() == nRows + 1; }));
        ++nRows;
        EXPECT_EQ(positions.back(), c.nPosition);
        EXPECT_EQ(model.index(c.nPosition, MessageModel::Message).data().toString(), QString(c.text));
        EXPECT_EQ(model.index(c.nPosition, MessageModel::StoreKey).data().value<std::vector<unsigned char> >(),
                  RecordKey(c.fInbox ? "im" : "sm", stored));
    }
    EXPECT_EQ(positions.size(), 5u);
    EXPECT_FALSE(fOffThread);

    // The window's notice: received messages only, as plain text.
    ASSERT_EQ(desktop.notices.size(), 4);
    EXPECT_EQ(desktop.notices[1].title, QString("Incoming Message"));
    EXPECT_EQ(desktop.notices[1].body, "Date: " + QVariant(QDateTime::fromTime_t(100)).toString() +
                                           "\nFrom Address: " + Q(pal) +
                                           "\nTo Address: " + Q(me) + "\nMessage: first & more\n");

    // The engine's own path: the outbox copy on the sending thread, then the
    // inbox record of a message to an own address from its work thread.
    std::string strError;
    // Both addresses belong to this wallet, so one send gives two rows, the outbox copy and the
    // inbox record. The wait counts up to two, with a long limit because the second comes from the
    // engine's own thread. Only the inbox record adds a notice, which takes the total from four to
    // five.
    ASSERT_EQ(SecureMsgSend(pal, me, "through the engine", strError), 0) << strError;
    ASSERT_TRUE(WaitWithEvents([&] {
        int n = 0;
        for (int r = 0; r < model.rowCount(); ++r)
            n += model.index(r, MessageModel::Message).data().toString() == "through the engine";
        return n == 2;
    }, 120000));
    EXPECT_EQ(desktop.notices.size(), 5);
    EXPECT_TRUE(desktop.notices.back().body.endsWith("Message: through the engine\n"));
    window.setMessageModel(nullptr);
}

// Follows the rows through encrypting, unlocking and locking again. A lock must empty the model by
// a single reset, and an unlock must refill it only after the engine's notice has gone through the
// event loop.
TEST_F(MessageModelOnNode, LockEmptiesAtOnceUnlockWaitsForTheEngine)
{
    FastCalibration fast;
    ModalResponder responder;
    WalletModel walletModel(pwalletMain, nullptr);
    const std::string me = NewAddress("me"), pal = NewAddress("Pal");
    ASSERT_TRUE(FileRecord("im", MessageRecord(pal, me, "one", 100)));
    ASSERT_TRUE(FileRecord("im", MessageRecord("anon", me, "two", 200)));
    ASSERT_TRUE(FileRecord("sm", MessageRecord(me, me, "three", 300, pal)));

    MessageModel model(pwalletMain, &walletModel);
    ASSERT_TRUE(WaitForLoad(model));
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(model.rowCount(), 3);
    // The page's list: one row per conversation. The model deletes it.
    QSortFilterProxyModel* proxy = new QSortFilterProxyModel;
    QPointer<QSortFilterProxyModel> watch(proxy);
    model.proxyModel = proxy;
    proxy->setSourceModel(&model);
    // This is the text comparison that the string answer of FirstOfContactRole serves. "one" (100)
    // and "three" (300) share the contact key of pal, so only "three" passes; "two" is anonymous
    // and passes alone, which makes two rows out of three.
    proxy->setFilterRole(MessageModel::FirstOfContactRole);
    proxy->setFilterFixedString("true");
    ASSERT_EQ(proxy->rowCount(), 2);

    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    const SecureString pass("message pass");
    // Encrypting leaves the wallet locked, as the next check shows, so no separate lock is needed
    // to empty the model.
    ASSERT_TRUE(walletModel.setWalletEncrypted(true, pass));
    ASSERT_TRUE(pwalletMain->IsLocked());
    ASSERT_TRUE(WaitWithEvents([&] { return model.rowCount() == 0; }));
    EXPECT_GE(resets.count(), 1);
    EXPECT_EQ(removed.count(), 0) << "emptied by a reset, not row by row";
    // For the encryption just a minimum of one reset is checked. The count taken here is the base
    // for the exact checks below: one more reset for the unlock, then one more for the lock.
    const int nResets = resets.count();
    MessageModel madeLocked(pwalletMain, &walletModel);
    EXPECT_FALSE(madeLocked.loading());
    EXPECT_EQ(madeLocked.rowCount(), 0) << "made while locked";

    // Sending while locked: the engine's reason in one box.
    responder.expectBox("Send Secure Message", QMessageBox::Ok);
    // The answer to the box was arranged before this call because a modal box holds sendMessages
    // until someone closes it. SendFailedReported tells the caller that the user has already been
    // shown the reason.
    EXPECT_EQ(model.sendMessages({SendMessagesRecipient{Q(pal), "", "", "locked out"}}, Q(me)),
              MessageModel::SendFailedReported);
    ASSERT_EQ(responder.seen().size(), 1);
    EXPECT_EQ(responder.seen()[0].text,
              QString("Send failed: Wallet is locked, wallet must be unlocked to send and recieve messages.."));

    // The unlock itself fills nothing: the engine's notice, once handled, does.
    Array params;
    // walletpassphrase takes the passphrase and a time in seconds. With 600 the wallet does not
    // lock itself again while the test is waiting for the rows.
    params.push_back(std::string(pass.begin(), pass.end()));
    params.push_back(600);
    CallTable("walletpassphrase", params);
    EXPECT_EQ(model.rowCount(), 0);
    ASSERT_TRUE(WaitWithEvents([&] { return model.rowCount() == 3; }));
    EXPECT_EQ(resets.count(), nResets + 1);
    // The proxy follows from the source model's signals alone; nobody sets its source or filter
    // again after the reset.
    EXPECT_EQ(proxy->rowCount(), 2) << "the list rebuilt from scratch";

    ASSERT_TRUE(walletModel.setWalletLocked(true));
    ASSERT_TRUE(WaitWithEvents([&] { return model.rowCount() == 0; }));
    EXPECT_EQ(resets.count(), nResets + 2) << "one reset for the lock";
    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(proxy->rowCount(), 0);
    EXPECT_TRUE(responder.unexpectedTitles().isEmpty());
    (void)watch;
}

// All recipients are checked before the first message goes out, so a bad entry costs nothing. A
// refusal by the engine comes later, during the sending: what went before it stays sent, and what
// follows is not tried.
TEST_F(MessageModelOnNode, SendingChecksEveryRecipientFirstAndStopsAtARefusal)
{
    ModalResponder responder;
    WalletModel walletModel(pwalletMain, nullptr);
    const std::string me = NewAddress("me"), pal = NewAddress("Pal"), other = NewAddress("Other");
    CPubKey penPalKey;
    // Neither key is in the engine's table. The pen pal's is kept so that it can be handed in with
    // the recipient; the other is dropped, which makes that address valid but impossible to
    // encrypt to.
    const std::string penPal = ForeignAddress(false, &penPalKey), keyless = ForeignAddress(false);
    const QString penPalKeyText = Q(EncodeBase58(std::vector<unsigned char>(penPalKey.begin(), penPalKey.end())));
    MessageModel model(pwalletMain, &walletModel);
    ASSERT_TRUE(WaitForLoad(model));
    // The helper takes the message second, while the struct wants address, label, public key and
    // message in that order. Swapping label and message here would still compile, as both are
    // strings.
    auto R = [](const std::string& address, const QString& message, const QString& label = "",
                const QString& pubkey = "") { return SendMessagesRecipient{Q(address), label, pubkey, message}; };

    struct Case {
        const char* name;
        QList<SendMessagesRecipient> recipients;
        MessageModel::SendStatus status;
    };
    // In each bad list the first recipient is good, so a loop that sent while it was still
    // checking would leave a record in the outbox. The duplicate stands first and third, which
    // means comparing neighbours would not find it. An empty list counts as success and sends
    // nothing.
    const Case refused[] = {
        {"empty list", {}, MessageModel::SendOk},
        {"invalid second", {R(pal, "a"), R("not an address", "b")}, MessageModel::AddressInvalid},
        {"empty message", {R(pal, "a"), R(other, "")}, MessageModel::MessageEmpty},
        {"duplicate", {R(pal, "a"), R(other, "b"), R(pal, "c")}, MessageModel::AddressDuplicate},
    };
    for (const Case& c : refused) {
        EXPECT_EQ(model.sendMessages(c.recipients, Q(me)), c.status) << c.name;
        EXPECT_TRUE(Outbox().empty()) << c.name << ": nothing sent";
    }

    // The engine refuses the second of three: the first stays sent.
    responder.expectBox("Send Secure Message", QMessageBox::Ok);
    EXPECT_EQ(model.sendMessages({R(pal, "to pal"), R(keyless, "to nobody"), R(other, "to other")}, Q(me)),
              MessageModel::SendFailedReported);
    ASSERT_EQ(responder.seen().size(), 1);
    EXPECT_EQ(responder.seen()[0].text, QString("Send failed: Could not get public key for addressTo.."));
    // The outbox copy; the inbox copy of a message to an own address may follow.
    ASSERT_TRUE(WaitWithEvents([&] { return RowWithText(model, "to pal") >= 0; }));
    // Both copies of this message have pal as receiver, so it does not matter which of them the
    // look-up by text finds first.
    EXPECT_EQ(model.index(RowWithText(model, "to pal"), MessageModel::ToAddress).data().toString(), Q(pal));
    // One record proves both halves: "to pal" stayed filed, and "to other", the third in the list,
    // was never attempted after the refusal.
    ASSERT_EQ(Outbox().size(), 1u);
    EXPECT_EQ(Outbox()[0].stored.strAddrTo, pal);

    // A key handed in with the recipient is learned, its label kept.
    EXPECT_EQ(model.sendMessages({R(penPal, "hello pen pal", "Pen pal", penPalKeyText)}, Q(me)), MessageModel::SendOk);
    QString learned;
    // This address was made unknown to the engine, so the look-up can succeed now only because the
    // send recorded the key that came with the recipient.
    EXPECT_TRUE(model.getAddressOrPubkey(Q(penPal), learned));
    EXPECT_EQ(learned, penPalKeyText);
    EXPECT_EQ(walletModel.getAddressTableModel()->labelForAddress(Q(penPal)), QString("Pen pal"));
    // A changed label replaces the old one.
    EXPECT_EQ(model.sendMessages({R(pal, "renamed", "Old pal")}, Q(me)), MessageModel::SendOk);
    EXPECT_EQ(walletModel.getAddressTableModel()->labelForAddress(Q(pal)), QString("Old pal"));

    // Anonymous.
    EXPECT_EQ(model.sendMessages({R(other, "from nobody")}), MessageModel::SendOk);
    // The sender argument was left out of that call, and the row then names "anon" as its sender.
    ASSERT_TRUE(WaitWithEvents([&] { return RowWithText(model, "from nobody") >= 0; }));
    EXPECT_EQ(model.index(RowWithText(model, "from nobody"), MessageModel::FromAddress).data().toString(),
              QString("anon"));
    // The four are "to pal", "hello pen pal", "renamed" and "from nobody"; the refused lists and
    // the failed recipient added none.
    EXPECT_EQ(Outbox().size(), 4u);
    EXPECT_TRUE(responder.unexpectedTitles().isEmpty());
}

// The store must give up the record before the model gives up the row. Otherwise a message would
// vanish from the view and be back at the next start.
TEST_F(MessageModelOnNode, AnEraseTheStoreRefusesKeepsTheRow)
{
    WalletModel walletModel(pwalletMain, nullptr);
    const std::string me = NewAddress("me");
    const SecMsgStored kept = MessageRecord("anon", me, "kept", 100);
    ASSERT_TRUE(FileRecord("im", kept));
    FailingWritesEnv env;
    {
        LOCK(cs_smsgDB);
        // The store is closed before the environment is switched, under the store's lock, so that
        // the next use opens it again through the failing environment. A store left open would go
        // on using the old one.
        SecMsgDBClose();
        pSecMsgDBEnv = &env;
    }
    MessageModel model(pwalletMain, &walletModel);
    ASSERT_TRUE(WaitForLoad(model));
    ASSERT_EQ(model.rowCount(), 1);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

    // The erase refused by the open store.
    env.fFailWrites = true;
    // The load above has opened the store through this environment, so here it is the erase itself
    // that fails. After the next close, the attempt to open fails instead; both must return false
    // and emit no removal.
    EXPECT_FALSE(model.removeRows(0, 1));
    // The store cannot be opened at all.
    {
        LOCK(cs_smsgDB);
        SecMsgDBClose();
    }
    EXPECT_FALSE(model.removeRows(0, 1));
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(removed.count(), 0);

    env.fFailWrites = false;
    {
        LOCK(cs_smsgDB);
        // Closing comes before the pointer is cleared, and both before env goes out of scope, so
        // no open store is left using a destroyed environment.
        SecMsgDBClose();
        pSecMsgDBEnv = nullptr;
    }
    EXPECT_TRUE(RecordFiled(RecordKey("im", kept))) << "the message is still stored";
    // The same row can be erased once writes work again, which shows that the refused attempts
    // left its key intact.
    EXPECT_TRUE(model.removeRows(0, 1));
    EXPECT_FALSE(RecordFiled(RecordKey("im", kept)));
}

// A row must carry the key the engine really used, not one worked out again from the message
// bytes. The two differ when the first choice of key is already occupied.
TEST_F(MessageModelOnNode, ANotifiedRowCarriesTheKeyItWasFiledUnder)
{
    WalletModel walletModel(pwalletMain, nullptr);
    const std::string me = NewAddress("me"), pal = NewAddress("Pal");
    MessageModel model(pwalletMain, &walletModel);
    ASSERT_TRUE(WaitForLoad(model));
    ASSERT_EQ(model.rowCount(), 0);

    // Another message under the second one's token holds the key its bytes
    // give, so the engine files the second under one of the token's others.
    const SecMsgStored first = MessageRecord(pal, me, "first", 100);
    const SecMsgStored second = MessageRecord(pal, me, "second", 200);
    const std::vector<unsigned char> taken = RecordKey("im", second);
    {
        LOCK(cs_smsgDB);
        SecMsgDB db;
        // Puts "first" under the key that "second" would normally get. This bypasses the engine
        // and raises no signal, so the model has no row for it.
        ASSERT_TRUE(db.Open("cw") && db.WriteSmesg(taken.data(), first));
    }
    const uint8_t* pHeader = second.vchMessage.data();
    // The record holds the header directly followed by the payload, hence the pointer offset and
    // the size less SECMSG_HEADER_BYTES. Going through the engine's scan lets the engine itself
    // choose the free key.
    ASSERT_EQ(SecureMsgScanMessage(pHeader, pHeader + SECMSG_HEADER_BYTES,
                                   (uint32_t)(second.vchMessage.size() - SECMSG_HEADER_BYTES), true),
              0);
    // The record is searched by its bytes because its key is the thing in question. If it was not
    // filed at all, the vector stays empty and the size check below stops the test.
    std::vector<unsigned char> filedUnder;
    for (const Filed& f : Folder("im"))
        if (f.stored.vchMessage == second.vchMessage)
            filedUnder = f.vchKey;
    ASSERT_EQ(filedUnder.size(), 18u);
    ASSERT_NE(filedUnder, taken);

    ASSERT_TRUE(WaitWithEvents([&] { return RowWithText(model, "second") >= 0; }));
    const int nRow = RowWithText(model, "second");
    // A model that computed the key anew would give the occupied one here, and erasing the row
    // would then delete "first" and leave "second" in the store.
    EXPECT_EQ(model.index(nRow, MessageModel::StoreKey).data().value<std::vector<unsigned char> >(), filedUnder);
    // Erasing the row erases that message, never the other.
    ASSERT_TRUE(model.removeRows(nRow, 1));
    EXPECT_FALSE(RecordFiled(filedUnder));
    EXPECT_TRUE(RecordFiled(taken)) << "the other message under the token was erased";
}

// Covers the loader's life: destroyed in mid-load, overtaken by a notified message, delivering in
// batches, and silent towards the user about old messages.
TEST_F(MessageModelOnNode, StoredMessagesAreDecryptedOffTheGuiThread)
{
    RecordingDesktop desktop;
    WalletModel walletModel(pwalletMain, nullptr);
    const std::string me = NewAddress("me"), pal = NewAddress("Pal");
    const int nStored = 200;
    std::vector<SecMsgStored> stored;
    for (int i = 0; i < nStored; ++i) {
        stored.push_back(MessageRecord(pal, me, "stored " + std::to_string(i), 1000 + i));
        ASSERT_TRUE(FileRecord("im", stored.back()));
    }
    {
        // Gone before its load ends: its thread is joined, nothing posted lives on.
        MessageModel doomed(pwalletMain, &walletModel);
        // Still loading when the scope ends, so the destructor runs against a busy loader thread.
        // A batch posted by it must not reach the destroyed model during the event handling
        // further down.
        EXPECT_TRUE(doomed.loading());
    }

    BrevaltGUI window;
    MessageModel model(pwalletMain, &walletModel);
    // The constructor decrypted nothing: every row comes through the event loop.
    EXPECT_TRUE(model.loading());
    EXPECT_EQ(model.rowCount(), 0);
    // A stored message notified before its batch came: shown once.
    model.newMessage(stored[5]);
    // Called on the model's own thread, newMessage inserts at once, without the event loop. The
    // record is also in the store, so the loader will meet it again, and the total must end at 200
    // and not 201.
    ASSERT_EQ(model.rowCount(), 1);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Connected after the notified row went in, so the list holds the sizes of the loader's
    // insertions alone.
    std::vector<int> insertions;
    QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex&, int first, int last) { insertions.push_back(last - first + 1); });
    // The window is attached before the first batch is delivered. It therefore sees all loaded
    // rows being inserted, and the empty list of notices below really tests that it keeps quiet
    // about them.
    window.setMessageModel(&model);

    ASSERT_TRUE(WaitForLoad(model));
    ASSERT_EQ(model.rowCount(), nStored);
    for (int i = 0; i < nStored; i += 37)
        EXPECT_GE(RowWithText(model, Q("stored " + std::to_string(i))), 0) << i;
    // Its time is 1005 and that of "stored 0" is 1000, yet it keeps row 0: loaded rows go behind
    // what is there and are not sorted in by time.
    EXPECT_EQ(RowWithText(model, "stored 5"), 0) << "the notified row stays where it was put";
    // In batches, so the window draws between them.
    // In batches, so the window draws between them.
    EXPECT_GE(insertions.size(), (size_t)(nStored / MessageLoader::BATCH_ROWS));
    for (int n : insertions)
        EXPECT_LE(n, (int)MessageLoader::BATCH_ROWS);

    // Loaded rows are no news; the notified ones are.
    EXPECT_TRUE(desktop.notices.isEmpty());
    const SecMsgStored fresh = MessageRecord(pal, me, "fresh", 5000);
    ASSERT_TRUE(FileRecord("im", fresh));
    model.newMessage(fresh);
    // No events are handled between the call and this check, so the row and its notice must both
    // come from the direct call.
    EXPECT_EQ(model.rowCount(), nStored + 1);
    ASSERT_EQ(desktop.notices.size(), 1);
    EXPECT_TRUE(desktop.notices[0].body.endsWith("Message: fresh\n"));
    window.setMessageModel(nullptr);
}

// Guards against a batch that was decrypted before the lock but delivered after it: such rows
// would show message text in a locked wallet.
TEST_F(MessageModelOnNode, ALockDuringTheLoadLeavesNoRow)
{
    FastCalibration fast;
    WalletModel walletModel(pwalletMain, nullptr);
    const std::string me = NewAddress("me"), pal = NewAddress("Pal");
    // Enough that the load is far from its end when its first batch is out.
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(FileRecord("im", MessageRecord(pal, me, "stored " + std::to_string(i), 1000 + i)));
    const SecureString pass("load pass");
    ASSERT_TRUE(walletModel.setWalletEncrypted(true, pass));
    MessageModel model(pwalletMain, &walletModel);
    EXPECT_FALSE(model.loading()) << "nothing to open while locked";

    ASSERT_TRUE(walletModel.setWalletLocked(false, pass));
    // Returns as soon as the loader has started, and from here on no events are handled, so the
    // batches pile up in the queue instead of entering the model.
    ASSERT_TRUE(WaitWithEvents([&] { return model.loading(); }));
    // Without handling events, until the loader has filtered a row past its
    // first batch: that batch waits in the event queue.
    const quint64 nFiltered = FilteredMessageCount();
    QElapsedTimer timer;
    timer.start();
    // The loop ends once more than BATCH_ROWS further rows are filtered, so a full batch must be
    // out. Rows filtered before the starting count was read only add to that. The time limit keeps
    // a stalled loader from hanging the test, and the assertion below then reports it.
    while (FilteredMessageCount() - nFiltered <= MessageLoader::BATCH_ROWS && timer.elapsed() < 60000)
        std::this_thread::yield();
    ASSERT_GT(FilteredMessageCount() - nFiltered, (quint64)MessageLoader::BATCH_ROWS);
    // The wallet model's notice of a lock, as it reaches the model (the lock
    // itself would post a second notice behind that batch).
    model.setEncryptionStatus(WalletModel::Locked);
    // False directly after the call, with no events handled: the lock ends the load itself and
    // does not leave that to a later event.
    EXPECT_FALSE(model.loading());
    // The lock joined the loader's thread, so whatever it posted is queued
    // now, and one pass of the event loop delivers it all.
    QCoreApplication::processEvents();
    // The queued batch has now been delivered and must have been discarded, since its load was
    // ended before it arrived.
    EXPECT_EQ(model.rowCount(), 0);
}
