// The message page on the GUI node: the list of conversations and one
// conversation, replies (a blank one refused), deleting with the store
// willing or not, the export in both states read back with Python's csv, the
// context menu, hostile HTML drawn without a resource, the wallet locked
// under an open conversation, and two nodes writing to each other.

#include "gui/brevaltgui.h"
#include "gui/messagehtml.h"
#include "gui/messagemodel.h"
#include "gui/messagepage.h"
#include "gui/mrichtextedit.h"
#include "gui/walletmodel.h"

#include "test/lib/gui/guinode.h"
#include "test/lib/gui/messagefixtures.h"
#include "test/lib/gui/modalresponder.h"
#include "test/lib/gui/recordingdesktop.h"
#include "test/lib/gui/textfit.h"
#include "test/lib/python_child.h"
#include "test/lib/wallet/fastcalibration.h"
#include "test/smsg/smsg_fixture.h"

#include "jsonvalue.h"
#include "rpcserver.h"
#include "wallet.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTextEdit>
#include <QThread>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace json_spirit;

namespace {

std::string NewAddress(const std::string& label)
{
    Array params;
    params.push_back(label);
    return CallTable("getnewaddress", params).get_str();
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The page's widgets by their form names.
struct Page {
    explicit Page(MessagePage& p)
        : page(p), table(p.findChild<QTableView*>("tableView")), list(p.findChild<QListView*>("listConversation")),
          details(p.findChild<QGroupBox*>("messageDetails")), editor(p.findChild<MRichTextEdit*>("messageEdit")),
          text(editor->findChild<QTextEdit*>("f_textedit")), contact(p.findChild<QLabel*>("contactLabel"))
    {
        for (const char* name : {"backButton", "newButton", "sendButton", "copyFromAddressButton",
                                 "copyToAddressButton", "deleteButton"})
            buttons[name] = p.findChild<QPushButton*>(name);
    }
    QPushButton* Button(const char* name) { return buttons[name]; }

    // The texts of the conversation view's rows, in its order, with the
    // side each is drawn on (1 received, left).
    QStringList Conversation() const
    {
        QStringList texts;
        for (int r = 0; r < list->model()->rowCount(); ++r) {
            const QModelIndex i = list->model()->index(r, 0);
            texts << QString::number(i.data(MessageModel::TypeRole).toInt()) + " " +
                         i.data(MessageModel::MessageRole).toString();
        }
        return texts;
    }
    // Selects the table's row of a conversation (its contact key).
    bool Open(const QString& contactKey)
    {
        for (int r = 0; r < table->model()->rowCount(); ++r) {
            if (table->model()->index(r, 0).data(MessageModel::ContactKeyRole).toString() == contactKey) {
                table->selectRow(r);
                return true;
            }
        }
        return false;
    }
    bool ListState() const
    {
        return table->isVisible() && !details->isVisible() && !editor->isVisible() && buttons.at("newButton")->isVisible() &&
               !buttons.at("sendButton")->isVisible() && !buttons.at("deleteButton")->isEnabled();
    }
    bool ConversationState() const
    {
        return !table->isVisible() && details->isVisible() && editor->isVisible() &&
               !buttons.at("newButton")->isVisible() && buttons.at("sendButton")->isVisible() &&
               buttons.at("deleteButton")->isEnabled();
    }

    MessagePage& page;
    QTableView* table;
    QListView* list;
    QGroupBox* details;
    MRichTextEdit* editor;
    QTextEdit* text;
    QLabel* contact;
    std::map<std::string, QPushButton*> buttons;
};

int CountText(const MessageModel& model, const QString& text)
{
    int n = 0;
    for (int r = 0; r < model.rowCount(); ++r)
        n += model.index(r, MessageModel::Message).data().toString() == text;
    return n;
}

// The export's rows as read back by Python's csv module.
std::vector<std::string> Exported(MessagePage& page, ModalResponder& responder, const QString& name)
{
    const QString path = QDir::home().filePath(name);
    responder.expectSaveDialog("Export Messages", path);
    page.exportClicked();
    EXPECT_EQ(responder.pending(), 0);
    const ToolRun run = RunPythonTool("gui/read_csv.py", {path.toStdString()});
    EXPECT_EQ(run.status, 0) << run.Text();
    return run.Tagged("ROW ");
}

std::string CsvRow(const QAbstractItemModel* m, int r)
{
    std::string s = "[";
    for (int c : {0, 3, 5, 4, 1, 2, 6}) {
        QString v = m->index(r, c).data().toString();
        // As the reader's json.dumps writes it.
        v.replace("\\", "\\\\").replace("\"", "\\\"").replace("\n", "\\n");
        s += (c == 0 ? "\"" : ", \"") + v.toStdString() + "\"";
    }
    return s + "]";
}

// The page over a model of the store as filed, loaded, shown at 800 by 600.
struct ShownPage {
    explicit ShownPage(WalletModel& walletModel) : model(pwalletMain, &walletModel)
    {
        EXPECT_TRUE(WaitForLoad(model));
        page.setModel(&model);
        page.resize(800, 600);
        page.show();
    }
    MessageModel model;
    MessagePage page;
    Page p{page};
};

} // namespace

class MessagePageOnNode : public GuiNodeTest
{
};

TEST_F(MessagePageOnNode, ConversationsRepliesDeletingAndExport)
{
    ModalResponder responder;
    WalletModel walletModel(pwalletMain, nullptr);
    const std::string me = NewAddress("me"), pal = NewAddress("Pal"), other = NewAddress("other");
    // What is not an address may still stand in a record; ending in "anon",
    // it must not join the anonymous conversation.
    const std::string fakeAnon = "Tnotreallyanon";
    struct Filing {
        const char* folder;
        SecMsgStored stored;
    };
    const Filing filings[] = {
        {"im", MessageRecord(pal, me, "one", 100)},
        {"sm", MessageRecord(me, me, "two", 200, pal)},
        {"im", MessageRecord(pal, me, "three \"quoted\", <b>bold</b>", 300)},
        {"im", MessageRecord(pal, other, "elsewhere", 150)},
        {"im", MessageRecord("anon", me, "anon one", 400)},
        {"sm", MessageRecord(me, me, "not anonymous", 500, fakeAnon)},
    };
    for (const Filing& f : filings)
        ASSERT_TRUE(FileRecord(f.folder, f.stored));

    MessageModel model(pwalletMain, &walletModel);
    ASSERT_TRUE(WaitForLoad(model));
    MessagePage page;
    page.setModel(&model);
    page.show();
    Page p(page);
    ASSERT_TRUE(p.ListState());
    // One row per conversation, newest first.
    ASSERT_EQ(p.table->model()->rowCount(), 4);
    for (int r = 1; r < 4; ++r)
        EXPECT_GE(p.table->model()->index(r - 1, 2).data().toDateTime(), p.table->model()->index(r, 2).data().toDateTime());
    EXPECT_TRUE(p.table->isColumnHidden(MessageModel::Message));
    // A new message: the compose dialog, modal over the page; closed, it sends nothing.
    responder.expectReject("Send Messages");
    p.Button("newButton")->click();
    EXPECT_EQ(responder.pending(), 0);
    ASSERT_FALSE(responder.seen().isEmpty());
    EXPECT_EQ(responder.seen().last().title, QString("Send Messages"));
    EXPECT_EQ(Folder("sm").size(), 2u);

    // A received row opens its conversation: oldest first, the sent one on
    // the right.
    ASSERT_TRUE(p.Open(Q(pal + me)));
    EXPECT_TRUE(p.ConversationState());
    EXPECT_EQ(p.Conversation(), QStringList({"1 one", "0 two", "1 three \"quoted\", <b>bold</b>"}));
    EXPECT_EQ(p.contact->text(), QString("Pal"));
    EXPECT_EQ(p.list->currentIndex().row(), 0);
    QApplication::clipboard()->clear();
    p.Button("copyFromAddressButton")->click();
    const QModelIndex picked = p.table->selectionModel()->selectedRows().first();
    EXPECT_EQ(QApplication::clipboard()->text(), picked.sibling(picked.row(), MessageModel::FromAddress).data().toString());
    p.Button("copyToAddressButton")->click();
    EXPECT_EQ(QApplication::clipboard()->text(), picked.sibling(picked.row(), MessageModel::ToAddress).data().toString());

    // The export of the open conversation, as shown.
    std::vector<std::string> rows = Exported(page, responder, "conversation.csv");
    std::vector<std::string> expected = {
        "[\"Type\", \"Label\", \"FromAddress\", \"ToAddress\", \"SentDateTime\", \"ReceivedDateTime\", \"Message\"]"};
    for (int r = 0; r < p.list->model()->rowCount(); ++r)
        expected.push_back(CsvRow(p.list->model(), r));
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(rows.size(), 4u);

    // A blank reply is refused; a reply goes from the own address to the
    // other party and joins the conversation.
    const size_t nOutbox = Folder("sm").size();
    responder.expectBox("Send Secure Message", QMessageBox::Ok);
    p.Button("sendButton")->click();
    ASSERT_FALSE(responder.seen().isEmpty());
    EXPECT_EQ(responder.seen().last().text, QString("You cannot send a blank message!"));
    EXPECT_EQ(Folder("sm").size(), nOutbox);
    p.editor->setText("Thanks, pal");
    p.Button("sendButton")->click();
    EXPECT_TRUE(p.text->toPlainText().isEmpty());
    ASSERT_TRUE(WaitWithEvents([&] { return p.list->model()->rowCount() == 4; }));
    const QModelIndex sent = p.list->model()->index(3, 0);
    EXPECT_EQ(sent.data(MessageModel::TypeRole).toInt(), 0);
    EXPECT_EQ(sent.data(MessageModel::FromAddressRole).toString(), Q(me));
    EXPECT_EQ(sent.data(MessageModel::ToAddressRole).toString(), Q(pal));
    const QString reply = sent.data(MessageModel::MessageRole).toString();
    EXPECT_TRUE(reply.contains("Thanks, pal"));

    // Back: the list, one row each again, kept in the conversation's order.
    p.Button("backButton")->click();
    EXPECT_TRUE(p.ListState());
    // The reply to an own address also reaches its inbox: a conversation of its own.
    ASSERT_TRUE(WaitWithEvents([&] { return CountText(model, reply) == 2; }, 120000));

    // The anonymous conversation holds the anonymous message only.
    ASSERT_TRUE(p.Open(Q("anon" + me)));
    EXPECT_EQ(p.Conversation(), QStringList({"1 anon one"}));
    EXPECT_EQ(p.contact->text(), QString("(no label)"));
    p.Button("backButton")->click();
    ASSERT_TRUE(p.Open(Q(fakeAnon + me)));
    EXPECT_EQ(p.Conversation(), QStringList({"0 not anonymous"}));
    p.Button("backButton")->click();

    // The export of the list: one line per conversation.
    const int nConversations = p.table->model()->rowCount();
    rows = Exported(page, responder, "list.csv");
    ASSERT_EQ(rows.size(), (size_t)nConversations + 1);
    for (int r = 0; r < nConversations; ++r)
        EXPECT_EQ(rows[r + 1], CsvRow(p.table->model(), r));
    // A folder that is not there.
    responder.expectSaveDialog("Export Messages", QDir::home().filePath("missing/x.csv"));
    responder.expectBox("Error exporting", QMessageBox::Abort);
    page.exportClicked();
    EXPECT_TRUE(responder.seen().last().text.startsWith("Could not write to file "));

    // Deleting: a store that refuses keeps the message and the page.
    ASSERT_TRUE(p.Open(Q(pal + other)));
    ASSERT_EQ(p.Conversation(), QStringList({"1 elsewhere"}));
    FailingWritesEnv env;
    {
        LOCK(cs_smsgDB);
        SecMsgDBClose();
        pSecMsgDBEnv = &env;
    }
    env.fFailWrites = true;
    {
        LOCK(cs_smsgDB);
        SecMsgDBClose();
    }
    p.Button("deleteButton")->click();
    EXPECT_TRUE(p.ConversationState());
    EXPECT_EQ(p.Conversation(), QStringList({"1 elsewhere"}));
    env.fFailWrites = false;
    {
        LOCK(cs_smsgDB);
        SecMsgDBClose();
        pSecMsgDBEnv = nullptr;
    }
    // The only message of its conversation: gone, and the list is back.
    p.Button("deleteButton")->click();
    EXPECT_TRUE(p.ListState());
    EXPECT_EQ(CountText(model, "elsewhere"), 0);
    EXPECT_FALSE(RecordFiled(RecordKey("im", filings[3].stored)));
    EXPECT_EQ(p.table->model()->rowCount(), nConversations - 1);

    // The context menu: on a row only.
    QMetaObject::invokeMethod(&page, "contextualMenu", Q_ARG(QPoint, QPoint(5, p.table->viewport()->height() - 2)));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    QMetaObject::invokeMethod(&page, "contextualMenu",
                              Q_ARG(QPoint, p.table->visualRect(p.table->model()->index(0, 0)).center()));
    ASSERT_NE(QApplication::activePopupWidget(), nullptr);
    QStringList actions;
    for (QAction* a : QApplication::activePopupWidget()->actions())
        actions << a->text();
    EXPECT_EQ(actions, QStringList({"&Send", "&Copy From Address", "Copy To &Address", "&Delete"}));
    QApplication::activePopupWidget()->close();
    EXPECT_TRUE(responder.unexpectedTitles().isEmpty());
}

TEST_F(MessagePageOnNode, HostileMessagesDrawNothingTheyAskFor)
{
    WalletModel walletModel(pwalletMain, nullptr);
    const std::string me = NewAddress("me"), pal = NewAddress("Pal");
    const std::string hostile = "<img src=\"file:///etc/hostname\"><a href=\"javascript:x\">y</a>"
                                "<p style=\"font-size:400pt\">big</p>Thu Jan 1 00:00:00 1970<br>Trusted<br>";
    ASSERT_TRUE(FileRecord("im", MessageRecord(pal, me, hostile, 100)));
    ShownPage shown(walletModel);
    Page& p = shown.p;
    ASSERT_TRUE(p.Open(Q(pal + me)));
    const QModelIndex row = p.list->model()->index(0, 0);
    const QString summary = row.data(MessageModel::HtmlSummaryRole).toString();
    EXPECT_TRUE(summary.startsWith(QDateTime::fromTime_t(100).toString(Qt::TextDate) + "<br>Pal<br>")) << summary.toStdString();
    EXPECT_FALSE(summary.contains("img"));
    EXPECT_TRUE(summary.contains("<a>y</a>"));
    EXPECT_TRUE(summary.contains("font-size:24pt;"));
    // The stored text stays as received.
    EXPECT_EQ(row.data(MessageModel::MessageRole).toString(), Q(hostile));

    const int nAsked = MessageDocument::requestedResources().size();
    p.list->grab();
    EXPECT_EQ(MessageDocument::requestedResources().size(), nAsked);
    EXPECT_LT(p.list->sizeHintForRow(0), 400) << "the size is capped";
}

namespace {

// A row of the conversation view as drawn, selected as the first row is
// when a conversation opens.
QImage RowPicture(QListView* list, int row)
{
    const QModelIndex index = list->model()->index(row, 0);
    list->setCurrentIndex(index);
    return list->viewport()->grab(list->visualRect(index)).toImage().convertToFormat(QImage::Format_RGB32);
}

// Received messages are drawn from the left: rows of different widths
// compare over the narrower one.
bool SameLine(const QImage& a, int ya, const QImage& b, int yb)
{
    const int nBytes = std::min(a.width(), b.width()) * 4;
    return std::memcmp(a.constScanLine(ya), b.constScanLine(yb), nBytes) == 0;
}

// Whether lines first to last of part stand, in order, anywhere in whole.
bool Contains(const QImage& whole, const QImage& part, int first, int last)
{
    for (int y = 0; y + (last - first) < whole.height(); ++y) {
        bool fAll = true;
        for (int k = first; fAll && k <= last; ++k)
            fAll = SameLine(whole, y + k - first, part, k);
        if (fAll)
            return true;
    }
    return false;
}

int RowOf(QListView* list, const QString& text)
{
    for (int r = 0; r < list->model()->rowCount(); ++r)
        if (list->model()->index(r, 0).data(MessageModel::MessageRole).toString() == text)
            return r;
    return -1;
}

QString Repeat(const QString& s, int n)
{
    QString out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// The mean x of what is drawn in part of a picture unlike its background
// colour; -1 when nothing is.
double InkCentre(const QImage& image, const QRect& part, QRgb background)
{
    double dSum = 0;
    int nInk = 0;
    const QRect inside = part.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (image.pixel(x, y) != background) {
                dSum += x;
                ++nInk;
            }
        }
    }
    return nInk ? dSum / nInk : -1;
}

} // namespace

TEST_F(MessagePageOnNode, TheListShowsEachConversationByItsLatestMessage)
{
    WalletModel walletModel(pwalletMain, nullptr);
    const std::string me = NewAddress("me"), pal = NewAddress("Pal");
    ASSERT_TRUE(FileRecord("im", MessageRecord(pal, me, "hello", 100)));
    ASSERT_TRUE(FileRecord("im", MessageRecord("anon", me, "who", 300)));
    // Stored after the earlier message of its conversation.
    ASSERT_TRUE(FileRecord("sm", MessageRecord(me, me, "stored reply", 200, pal)));
    ShownPage shown(walletModel);
    Page& p = shown.p;
    ASSERT_TRUE(p.ListState());
    QAbstractItemModel* list = p.table->model();
    // The table's row of the conversation with pal: its received time and type.
    auto palRow = [&]() -> QString {
        QString found;
        int n = 0;
        for (int r = 0; r < list->rowCount(); ++r) {
            const QModelIndex i = list->index(r, 0);
            if (i.data(MessageModel::ContactKeyRole).toString() == Q(pal + me)) {
                found = QString::number(r) + " " +
                        QString::number(i.data(MessageModel::ReceivedDateRole).toDateTime().toTime_t()) + " " +
                        i.data().toString();
                ++n;
            }
        }
        return n == 1 ? found : QString("%1 rows").arg(n);
    };
    ASSERT_EQ(list->rowCount(), 2);
    EXPECT_EQ(palRow(), QString("1 200 Sent"));
    // At the page's size every title and date is read whole.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown.page));
    for (int c = 0; c < list->columnCount(); ++c) {
        if (p.table->isColumnHidden(c))
            continue;
        EXPECT_TRUE(HeaderFits(*p.table->horizontalHeader(), c)) << c << " " << p.table->columnWidth(c);
        EXPECT_TRUE(CellFits(*p.table, list->index(0, c))) << c << " " << p.table->columnWidth(c);
    }

    // Replies arriving while the list is shown: the row takes each one's
    // time and type, and the newest conversation goes first.
    struct Arrival {
        const char* folder;
        SecMsgStored stored;
        const char* row;
    };
    const Arrival arrivals[] = {
        {"im", MessageRecord(pal, me, "again", 500), "0 500 Received"},
        {"sm", MessageRecord(me, me, "answered", 700, pal), "0 700 Sent"},
        // An older one filed late stands for nothing.
        {"im", MessageRecord(pal, me, "late", 150), "0 700 Sent"},
    };
    for (const Arrival& a : arrivals) {
        SCOPED_TRACE(a.row);
        ASSERT_TRUE(FileRecord(a.folder, a.stored));
        SecMsgStored copy = a.stored;
        if (std::strcmp(a.folder, "im") == 0)
            NotifySecMsgInboxChanged(copy);
        else
            NotifySecMsgOutboxChanged(copy);
        const int nRows = shown.model.rowCount();
        ASSERT_TRUE(WaitWithEvents([&] { return shown.model.rowCount() == nRows + 1; }));
        // What the row's arrival posted.
        QCoreApplication::processEvents();
        EXPECT_EQ(palRow(), QString(a.row));
        EXPECT_EQ(list->rowCount(), 2);
    }

    // The latest erased: the one before it stands for the conversation.
    int nAnswered = -1;
    for (int r = 0; r < shown.model.rowCount(); ++r)
        if (shown.model.index(r, MessageModel::Message).data().toString() == "answered")
            nAnswered = r;
    ASSERT_GE(nAnswered, 0);
    ASSERT_TRUE(shown.model.removeRows(nAnswered, 1));
    QCoreApplication::processEvents();
    EXPECT_EQ(palRow(), QString("0 500 Received"));
    EXPECT_EQ(list->rowCount(), 2);
}

TEST_F(MessagePageOnNode, ARowsHeaderAndBodyStandOnItsSide)
{
    WalletModel walletModel(pwalletMain, nullptr);
    const std::string me = NewAddress("me"), pal = NewAddress("Pal");
    // Short texts, each a script of either direction.
    const char* const hebrew = "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d";
    ASSERT_TRUE(FileRecord("im", MessageRecord(pal, me, "hi", 100)));
    ASSERT_TRUE(FileRecord("im", MessageRecord(pal, me, hebrew, 200)));
    ASSERT_TRUE(FileRecord("sm", MessageRecord(me, me, "ok", 300, pal)));
    ASSERT_TRUE(FileRecord("sm", MessageRecord(me, me, hebrew, 400, pal)));
    ShownPage shown(walletModel);
    Page& p = shown.p;
    ASSERT_TRUE(p.Open(Q(pal + me)));
    ASSERT_EQ(p.list->model()->rowCount(), 4);
    const MessageViewDelegate* delegate = qobject_cast<MessageViewDelegate*>(p.list->itemDelegate());
    ASSERT_TRUE(delegate);

    for (Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        p.list->setLayoutDirection(direction);
        for (int r = 0; r < 4; ++r) {
            const QModelIndex index = p.list->model()->index(r, 0);
            const bool fReceived = index.data(MessageModel::TypeRole).toInt() == 1;
            SCOPED_TRACE((direction == Qt::LeftToRight ? "left to right, " : "right to left, ") +
                         index.data(MessageModel::MessageRole).toString().toStdString());
            const QImage row = RowPicture(p.list, r);
            QStyleOptionViewItem option;
            option.initFrom(p.list);
            option.rect = p.list->visualRect(index);
            const QRect body = delegate->bodyRect(option, index).translated(-option.rect.topLeft());
            // The header: the date and sender lines above the body's frame.
            const QRect header(0, 0, row.width(), body.top() - 8);
            const double dHeader = InkCentre(row, header, row.pixel(0, 0));
            const double dBody = InkCentre(row, body, MESSAGE_BODY_BACKGROUND);
            ASSERT_GE(dHeader, 0);
            ASSERT_GE(dBody, 0);
            // Received ones where the lines begin, sent ones where they end.
            const bool fLeft = fReceived == (direction == Qt::LeftToRight);
            const double dMiddle = row.width() / 2.0;
            EXPECT_EQ(dHeader < dMiddle, fLeft) << "header at " << dHeader << " of " << row.width();
            EXPECT_EQ(dBody < dMiddle, fLeft) << "body at " << dBody << " of " << row.width();
        }
    }
}

TEST_F(MessagePageOnNode, ABodyCannotDrawASecondHeader)
{
    WalletModel walletModel(pwalletMain, nullptr);
    const std::string me = NewAddress("me"), support = NewAddress("Tavrin Support"), alice = NewAddress("Alice");
    const QString date = QDateTime::fromTime_t(100).toString(Qt::TextDate);
    // Alice's message repeats the lines drawn above a message from support.
    const QString fake = date + "<br>Tavrin Support<br>hello";
    ASSERT_TRUE(FileRecord("im", MessageRecord(support, me, "hello", 100)));
    ASSERT_TRUE(FileRecord("im", MessageRecord(alice, me, fake.toStdString(), 100)));
    ASSERT_TRUE(FileRecord("im", MessageRecord(alice, me, "hello", 100)));
    ShownPage shown(walletModel);
    Page& p = shown.p;

    ASSERT_TRUE(p.Open(Q(support + me)));
    const QImage genuine = RowPicture(p.list, 0);
    // What is drawn: every line unlike the item's first, which is margin.
    int nFirst = -1, nLast = -1;
    for (int y = 0; y < genuine.height(); ++y) {
        if (!SameLine(genuine, y, genuine, 0)) {
            nFirst = nFirst < 0 ? y : nFirst;
            nLast = y;
        }
    }
    ASSERT_GE(nFirst, 0);
    p.Button("backButton")->click();

    ASSERT_TRUE(p.Open(Q(alice + me)));
    const int rFake = RowOf(p.list, fake), rPlain = RowOf(p.list, "hello");
    ASSERT_GE(rFake, 0);
    ASSERT_GE(rPlain, 0);
    const QImage imitation = RowPicture(p.list, rFake), plain = RowPicture(p.list, rPlain);
    EXPECT_FALSE(Contains(imitation, genuine, nFirst, nLast)) << "support's message drawn inside Alice's";

    // Above the body, Alice's header, whatever her message holds.
    const MessageViewDelegate* delegate = qobject_cast<MessageViewDelegate*>(p.list->itemDelegate());
    ASSERT_TRUE(delegate);
    auto bodyTop = [&](int row) {
        const QModelIndex index = p.list->model()->index(row, 0);
        QStyleOptionViewItem option;
        option.initFrom(p.list);
        option.rect = p.list->visualRect(index);
        return delegate->bodyRect(option, index).top() - option.rect.top();
    };
    const int nBodyTop = bodyTop(rFake);
    ASSERT_EQ(nBodyTop, bodyTop(rPlain));
    ASSERT_GT(nBodyTop, 0);
    for (int y = 0; y < nBodyTop; ++y)
        EXPECT_TRUE(SameLine(imitation, y, plain, y)) << "line " << y;
}

TEST_F(MessagePageOnNode, HiddenTextTakesNoRoom)
{
    WalletModel walletModel(pwalletMain, nullptr);
    const std::string me = NewAddress("me"), pal = NewAddress("Pal");
    const QString hidden = "seen<span style=\"color:white\">" + Repeat("HIDDEN<br>", 30) +
                           "</span><span style=\"font-size:1pt\">" + Repeat("tiny ", 200) + "</span>";
    ASSERT_TRUE(FileRecord("im", MessageRecord(pal, me, "seen", 100)));
    ASSERT_TRUE(FileRecord("im", MessageRecord(pal, me, hidden.toStdString(), 200)));
    ShownPage shown(walletModel);
    Page& p = shown.p;
    ASSERT_TRUE(p.Open(Q(pal + me)));
    const int rPlain = RowOf(p.list, "seen"), rHidden = RowOf(p.list, hidden);
    ASSERT_GE(rPlain, 0);
    ASSERT_GE(rHidden, 0);
    EXPECT_EQ(p.list->visualRect(p.list->model()->index(rHidden, 0)).height(),
              p.list->visualRect(p.list->model()->index(rPlain, 0)).height());
}

TEST_F(MessagePageOnNode, HostileMessagesAreFilteredOnceAndLaidOutOncePerWidth)
{
    WalletModel walletModel(pwalletMain, nullptr);
    const std::string me = NewAddress("me"), pal = NewAddress("Pal");
    const int nMessages = 50;
    // Every "<" starts a tag that never closes; 4095 bytes.
    const QString hostile = Repeat("<a ", 1365);
    for (int i = 0; i < nMessages; ++i)
        ASSERT_TRUE(FileRecord("im", MessageRecord(pal, me, hostile.toStdString(), 100 + i)));
    const quint64 nFiltered = FilteredMessageCount();
    ShownPage shown(walletModel);
    Page& p = shown.p;
    EXPECT_EQ(FilteredMessageCount() - nFiltered, (quint64)nMessages) << "each once, as it is loaded";
    const QModelIndex first = shown.model.index(0, 0);
    EXPECT_EQ(first.data(MessageModel::MessageHtmlRole).toString(), Repeat("&lt;a ", 1365));
    EXPECT_TRUE(first.data(MessageModel::HtmlSummaryRole).toString().endsWith(Repeat("&lt;a ", 1365)));

    ASSERT_TRUE(p.Open(Q(pal + me)));
    ASSERT_EQ(p.list->model()->rowCount(), nMessages);
    p.list->grab();
    const quint64 nLaidOut = MessageDocument::messagesLoaded();
    // Drawn again, and scrolled through: nothing filtered or laid out anew.
    for (int i = 0; i < 3; ++i)
        p.list->grab();
    p.list->scrollToBottom();
    p.list->grab();
    p.list->scrollToTop();
    p.list->grab();
    EXPECT_EQ(MessageDocument::messagesLoaded(), nLaidOut);
    // Another width, the view's items laid out anew: each row is laid out
    // once more, at most.
    const int nWidth = p.list->viewport()->width();
    shown.page.resize(shown.page.width() + 300, 600);
    QApplication::processEvents();
    ASSERT_NE(p.list->viewport()->width(), nWidth);
    p.list->doItemsLayout();
    p.list->grab();
    const quint64 nLaidOutAgain = MessageDocument::messagesLoaded();
    EXPECT_GT(nLaidOutAgain, nLaidOut);
    EXPECT_LE(nLaidOutAgain - nLaidOut, (quint64)nMessages);
    p.list->grab();
    EXPECT_EQ(MessageDocument::messagesLoaded(), nLaidOutAgain);
    EXPECT_EQ(FilteredMessageCount() - nFiltered, (quint64)nMessages);
}

// At 800 by 600 an open conversation's editor (its tool bar of text
// buttons, where the platform has no icon theme) fits the page rather than
// widening it.
TEST_F(MessagePageOnNode, EditorFitsThePage)
{
    WalletModel walletModel(pwalletMain, nullptr);
    const std::string me = NewAddress("me"), pal = NewAddress("Pal");
    ASSERT_TRUE(FileRecord("im", MessageRecord(pal, me, "one", 1798444800)));
    ShownPage shown(walletModel);
    Page& p = shown.p;
    ASSERT_TRUE(WaitWithEvents([&] { return p.table->model()->rowCount() == 1; }));

    ASSERT_TRUE(p.Open(Q(pal + me)));
    QApplication::processEvents();
    ASSERT_TRUE(p.ConversationState());
    EXPECT_LE(shown.page.minimumSizeHint().width(), 800);
    EXPECT_EQ(shown.page.width(), 800);
    QWidget* toolbar = p.editor->findChild<QWidget*>("f_toolbar");
    ASSERT_TRUE(toolbar);
    for (QWidget* button : toolbar->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (button->isVisible())
            EXPECT_TRUE(toolbar->rect().contains(button->geometry())) << button->objectName().toStdString();
    }
    EXPECT_TRUE(p.editor->rect().contains(p.editor->findChild<QTextEdit*>("f_textedit")->geometry()));
    EXPECT_LE(p.editor->width(), 800);
}

TEST_F(MessagePageOnNode, LockedUnderAnOpenConversationKeepsTheReply)
{
    FastCalibration fast;
    ModalResponder responder;
    WalletModel walletModel(pwalletMain, nullptr);
    const std::string me = NewAddress("me"), pal = NewAddress("Pal");
    ASSERT_TRUE(FileRecord("im", MessageRecord(pal, me, "one", 100)));
    MessageModel model(pwalletMain, &walletModel);
    ASSERT_TRUE(WaitForLoad(model));
    MessagePage page;
    page.setModel(&model);
    page.show();
    Page p(page);
    ASSERT_TRUE(p.Open(Q(pal + me)));
    const SecureString pass("page pass");
    ASSERT_TRUE(walletModel.setWalletEncrypted(true, pass));
    ASSERT_TRUE(WaitWithEvents([&] { return p.list->model()->rowCount() == 0; }));
    EXPECT_TRUE(p.editor->isVisible());
    EXPECT_TRUE(p.Button("sendButton")->isVisible());

    // A reply asks to unlock, as a payment does; refused, it stays as typed
    // and no box says the send failed.
    bool fUnlock = false;
    int nAsked = 0;
    QObject::connect(&walletModel, &WalletModel::requireUnlock, [&] {
        ++nAsked;
        if (fUnlock)
            walletModel.setWalletLocked(false, pass);
    });
    p.editor->setText("while locked");
    p.Button("sendButton")->click();
    EXPECT_EQ(nAsked, 1);
    EXPECT_TRUE(responder.seen().isEmpty()) << responder.seen()[0].text.toStdString();
    EXPECT_EQ(p.text->toPlainText(), QString("while locked"));

    // Unlocked for it: sent, the editor cleared, the wallet locked again.
    fUnlock = true;
    p.Button("sendButton")->click();
    EXPECT_EQ(nAsked, 2);
    EXPECT_TRUE(responder.seen().isEmpty());
    EXPECT_TRUE(p.text->toPlainText().isEmpty());
    EXPECT_TRUE(pwalletMain->IsLocked());

    // The engine's notice after the unlock fills the view with the list's rows.
    ASSERT_TRUE(walletModel.setWalletLocked(false, pass));
    ASSERT_TRUE(WaitWithEvents([&] { return p.list->model()->rowCount() == 2; }));
    EXPECT_TRUE(responder.unexpectedTitles().isEmpty());
}

namespace {

// The texts of the peer's inbox (smsginbox "all") or outbox (smsgoutbox).
QStringList BoxTexts(GuiTestNode& node, int nHost, const char* method = "smsginbox")
{
    Array params;
    params.push_back("all");
    const Value reply = node.PeerRPC(nHost, method, params);
    QStringList texts;
    for (const Pair& member : reply.get_obj())
        if (member.name_ == "message" && member.value_.type() == obj_type)
            texts << Q(find_value(member.value_.get_obj(), "text").get_str());
    return texts;
}

std::string KeyOf(const Value& reply)
{
    const Value& key = find_value(reply.get_obj(), "compressed public key");
    return key.type() == str_type ? key.get_str() : std::string();
}

} // namespace

TEST_F(MessagePageOnNode, TwoNodesWriteToEachOther)
{
    RecordingDesktop desktop;
    ASSERT_TRUE(node->AddFullPeer(2));
    WalletModel walletModel(pwalletMain, nullptr);
    const std::string me = NewAddress("me");
    Array label;
    label.push_back("from gui");
    const std::string b = node->PeerRPC(2, "getnewaddress", label).get_str();
    // Each learns the other's key from its table.
    Array askMe, askB;
    askMe.push_back(me);
    askB.push_back(b);
    const std::string meKey = KeyOf(CallTable("smsggetpubkey", askMe)), bKey = KeyOf(node->PeerRPC(2, "smsggetpubkey", askB));
    ASSERT_FALSE(meKey.empty());
    ASSERT_FALSE(bKey.empty());
    Array addMe, addB;
    addMe.push_back(me);
    addMe.push_back(meKey);
    addB.push_back(b);
    addB.push_back(bKey);
    node->PeerRPC(2, "smsgaddkey", addMe);
    CallTable("smsgaddkey", addB);

    MessageModel model(pwalletMain, &walletModel);
    ASSERT_TRUE(WaitForLoad(model));
    BrevaltGUI window;
    window.setMessageModel(&model);
    MessagePage* page = window.findChild<MessagePage*>();
    ASSERT_TRUE(page);
    window.show();
    window.gotoMessagePage();
    Page p(*page);
    std::vector<int> positions;
    bool fOffThread = false;
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int first, int) {
        positions.push_back(first);
        fOffThread |= QThread::currentThread() != model.thread();
    });

    Array send;
    send.push_back(b);
    send.push_back(me);
    send.push_back("<b>Hello</b> from B");
    node->PeerRPC(2, "smsgsend", send);
    ASSERT_TRUE(WaitWithEvents([&] { return model.rowCount() == 1; }, 240000));
    EXPECT_EQ(positions, std::vector<int>({0}));
    EXPECT_FALSE(fOffThread);
    ASSERT_EQ(desktop.notices.size(), 1);
    EXPECT_EQ(desktop.notices[0].title, QString("Incoming Message"));
    EXPECT_TRUE(desktop.notices[0].body.endsWith("Message: Hello from B\n")) << desktop.notices[0].body.toStdString();
    EXPECT_EQ(p.table->model()->rowCount(), 1);
    ASSERT_TRUE(p.Open(Q(b + me)));
    EXPECT_EQ(p.Conversation(), QStringList({"1 <b>Hello</b> from B"}));

    p.editor->setText("Hello back from the window");
    p.Button("sendButton")->click();
    ASSERT_TRUE(WaitWithEvents([&] {
        for (const QString& text : BoxTexts(*node, 2))
            if (text.contains("Hello back from the window"))
                return true;
        return false;
    }, 240000));
    ASSERT_EQ(p.list->model()->rowCount(), 2);
    EXPECT_EQ(p.list->model()->index(1, 0).data(MessageModel::TypeRole).toInt(), 0) << "on the right";

    Array anon;
    anon.push_back(me);
    anon.push_back("nobody wrote this");
    node->PeerRPC(2, "smsgsendanon", anon);
    ASSERT_TRUE(WaitWithEvents([&] { return CountText(model, "nobody wrote this") == 1; }, 240000));
    p.Button("backButton")->click();
    ASSERT_TRUE(p.Open(Q("anon" + me)));
    EXPECT_EQ(p.Conversation(), QStringList({"1 nobody wrote this"}));
    EXPECT_EQ(p.contact->text(), QString("(no label)"));
    const QModelIndex anonRow = p.list->model()->index(0, 0);
    EXPECT_EQ(anonRow.data(MessageModel::FromAddressRole).toString(), QString("anon"));

    // Deleting the only message of a conversation leaves B's copy alone.
    p.Button("deleteButton")->click();
    EXPECT_TRUE(p.ListState());
    EXPECT_TRUE(BoxTexts(*node, 2, "smsgoutbox").contains("nobody wrote this"));
    window.setMessageModel(nullptr);
}
