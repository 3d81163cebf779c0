// The transaction table model on the GUI node: filling, the wallet's notices
// from other threads, held and replayed notices, lazy statuses under a busy
// cs_main, a transaction that cannot be decomposed; its columns and roles;
// the details page and its dialog.

#include "gui/brevaltunits.h"
#include "gui/optionsmodel.h"
#include "gui/transactiondesc.h"
#include "gui/transactiondescdialog.h"
#include "gui/transactionrecord.h"
#include "gui/transactiontablemodel.h"
#include "gui/walletmodel.h"

#include "test/lib/gui/guinode.h"
#include "test/lib/gui/txfixtures.h"
#include "test/lib/lockholder.h"

#include "base58.h"
#include "chainparams.h"
#include "chainstate.h"
#include "destination.h"
#include "jsonvalue.h"
#include "random.h"
#include "rpcserver.h"
#include "sync.h"
#include "txlockstate.h"
#include "util.h"
#include "utiltime.h"
#include "wallet.h"

#include <QAbstractItemModelTester>
#include <QColor>
#include <QDateTime>
#include <QSignalSpy>
#include <QTextDocument>
#include <QTextEdit>
#include <QThread>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace json_spirit;

namespace {

const CAmount TVR = COIN;

// Every message of Qt's logger while it lives.
class QtMessages
{
public:
    // Qt calls a plain function with no object attached, so the static pointer leads Record to
    // this collector. One collector can live at a time: a second would take over the pointer, and
    // its end would clear it.
    QtMessages() : previous(qInstallMessageHandler(Record)) { current = this; }
    ~QtMessages()
    {
        // The former handler goes back first, so Qt no longer calls Record by the time the pointer
        // is cleared.
        qInstallMessageHandler(previous);
        current = nullptr;
    }
    QStringList lines;
    // Compares whole lines. Expected texts must therefore match the logged ones to the last
    // character.
    int count(const QString& text) const
    {
        int n = 0;
        for (const QString& line : lines)
            n += line == text;
        return n;
    }
    QStringList starting(const QString& prefix) const
    {
        QStringList found;
        for (const QString& line : lines)
            if (line.startsWith(prefix))
                found << line;
        return found;
    }

private:
    static void Record(QtMsgType, const QMessageLogContext&, const QString& msg)
    {
        // A message that arrives between installing the handler and setting the pointer finds null
        // here and is dropped.
        if (current)
            current->lines << msg;
    }
    static QtMessages* current;
    QtMessageHandler previous;
};
QtMessages* QtMessages::current = nullptr;


// The rows of one transaction in the model.
QList<int> RowsOf(const TransactionTableModel& table, const uint256& hash)
{
    // A list, since one transaction can have several rows. Row numbers shift when other
    // transactions are inserted or removed, so the tests ask again after events have run instead
    // of keeping an old number.
    QList<int> rows;
    for (int r = 0; r < table.rowCount(); ++r)
        if (table.index(r, 0).data(TransactionTableModel::TxHashRole).toString().toStdString() == hash.GetHex())
            rows << r;
    return rows;
}

// Both warnings begin with the prefix that ordinary notices log too. The test below relies on that
// prefix to count notices, so these strings have to follow the model's wording.
const QString NEW_TWICE = "TransactionTablePriv::updateWallet : Warning: Got CT_NEW, but transaction is already in model";
const QString DELETED_ABSENT =
    "TransactionTablePriv::updateWallet : Warning: Got CT_DELETED, but transaction is not in model";

} // namespace

class TransactionTableOnNode : public GuiNodeTest
{
protected:
    void TearDown() override
    {
        // The theme flag is global like the mock time. Resetting it here keeps dark colours out of
        // later tests even if one stops at an ASSERT.
        fUseBlackTheme = false;
        SetMockTime(0);
        GuiNodeTest::TearDown();
    }
};

TEST_F(TransactionTableOnNode, FollowsTheWalletsNotices)
{
    // Declared before the model, so it outlives it and also collects what is logged while the
    // model is built and destroyed.
    QtMessages messages;
    WalletModel model(pwalletMain, nullptr);
    TransactionTableModel* table = model.getTransactionTableModel();
    // The tester checks the model's signals on each change. In Warning mode a broken rule becomes
    // a log line starting with "FAIL!", and the last check of this test looks for those.
    QAbstractItemModelTester tester(table, QAbstractItemModelTester::FailureReportingMode::Warning);
    ASSERT_EQ(table->rowCount(), 0);
    QSignalSpy changed(table, &QAbstractItemModel::dataChanged);
    // With no rows the range would run from row 0 to row -1, which is not a valid pair of indexes,
    // so no signal may be sent.
    table->updateConfirmations();
    EXPECT_EQ(changed.count(), 0) << "no rows, no range";

    // Rows inserted on the GUI thread, whichever thread changed the wallet.
    bool fOffGuiThread = false;
    // Connected without a receiver object, the lambda runs directly in the thread that emits the
    // signal, so currentThread() is the inserting thread. The flag only accumulates, so one wrong
    // insertion is enough to fail the check.
    QObject::connect(table, &QAbstractItemModel::rowsInserted, [&] {
        fOffGuiThread = fOffGuiThread || QThread::currentThread() != table->thread();
    });
    ASSERT_TRUE(node->MineToWallet(6));
    // The wallet's notices reach the model as events, so the rows appear only while the wait runs
    // the event loop.
    ASSERT_TRUE(WaitWithEvents([&] { return table->rowCount() == 6; }));
    WalletTxBuilder b;
    const std::string strForeign = AddressOf(b.Foreign());
    uint256 paid;
    // paid is written in the worker and read only after the join, so the two threads do not touch
    // it at once. The row itself can appear only later, when this thread handles its events.
    std::thread worker([&] { paid = HashOf(CallTable("sendtoaddress", Array{strForeign, 2.0})); });
    worker.join();
    ASSERT_TRUE(WaitWithEvents([&] { return table->rowCount() == 7 && !RowsOf(*table, paid).isEmpty(); }));
    EXPECT_FALSE(fOffGuiThread);
    // Rows are ordered by the transaction's hash. The strict comparison works because the seven
    // transactions here have one row each; two rows of one transaction would share a hash and fail
    // it.
    for (int r = 1; r < table->rowCount(); ++r) {
        uint256 a, c;
        a.SetHex(table->index(r - 1, 0).data(TransactionTableModel::TxHashRole).toString().toStdString());
        c.SetHex(table->index(r, 0).data(TransactionTableModel::TxHashRole).toString().toStdString());
        EXPECT_TRUE(a < c) << r;
    }
    // A second model fills from the wallet in the same order.
    {
        // This model gets its rows from the wallet at once, while the first collected them notice
        // by notice. Equal identifiers at equal positions show that both ways give the same order.
        WalletModel again(pwalletMain, nullptr);
        TransactionTableModel* t2 = again.getTransactionTableModel();
        ASSERT_EQ(t2->rowCount(), table->rowCount());
        for (int r = 0; r < t2->rowCount(); ++r)
            EXPECT_EQ(t2->index(r, 0).data(TransactionTableModel::TxIdRole),
                      table->index(r, 0).data(TransactionTableModel::TxIdRole));
    }

    // The notice's flag decides; a repeated or misplaced notice warns.
    const QString hex = QString::fromStdString(paid.GetHex());
    // The wallet still holds the transaction and only the last argument says it is hidden. The row
    // count runs 7, 6, 6, 7, 7 over the calls below: removal, a deletion that finds nothing,
    // insertion, and a repeated CT_NEW that adds nothing.
    table->updateTransaction(hex, CT_UPDATED, false);
    EXPECT_TRUE(RowsOf(*table, paid).isEmpty()) << "updated and hidden: removed";
    table->updateTransaction(hex, CT_DELETED, false);
    EXPECT_EQ(messages.count(DELETED_ABSENT), 1);
    table->updateTransaction(hex, CT_UPDATED, true);
    EXPECT_EQ(RowsOf(*table, paid).size(), 1) << "updated and shown: inserted";
    table->updateTransaction(hex, CT_NEW, true);
    EXPECT_EQ(messages.count(NEW_TWICE), 1);
    EXPECT_EQ(table->rowCount(), 7);

    // Twelve notices during a long job: held, then replayed in order.
    const QString prefix = "TransactionTablePriv::updateWallet : ";
    // Pending events are handled first. Otherwise late notices from above would be logged after
    // nBefore was taken and be counted among the twelve.
    QCoreApplication::processEvents();
    const int nBefore = messages.starting(prefix).size();
    std::vector<uint256> hashes;
    // Random hashes are not in the wallet, so these notices change no rows and can be followed by
    // their log lines alone.
    for (int i = 0; i < 12; ++i)
        hashes.push_back(GetRandHash());
    // Progress 0 opens the long job and starts the holding of notices. It is sent from another
    // thread, as are the notices, and the join makes sure all twelve were sent before the count is
    // checked.
    std::thread job([&] {
        pwalletMain->ShowProgress("Rescanning...", 0);
        for (const uint256& h : hashes)
            pwalletMain->NotifyTransactionChanged(pwalletMain, h, CT_UPDATED);
    });
    job.join();
    // This gives the notices every chance to be handled. The count staying the same afterwards
    // shows that they were held and not merely still waiting in the event queue.
    QCoreApplication::processEvents();
    EXPECT_EQ(messages.starting(prefix).size(), nBefore) << "held";
    // Progress 100 ends the job and releases the held notices.
    std::thread end([&] { pwalletMain->ShowProgress("Rescanning...", 100); });
    end.join();
    ASSERT_TRUE(WaitWithEvents([&] { return messages.starting(prefix).size() == nBefore + 12; }));
    // Drops the lines logged before the job, so index i in the list belongs to the i-th hash.
    const QStringList replayed = messages.starting(prefix).mid(nBefore);
    // A logged notice ends with the hash and the number of the change type, which is 1 for
    // CT_UPDATED. Comparing by position proves the order as well as the number of notices.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(replayed[i], prefix + QString::fromStdString(hashes[i].GetHex()) + " 1");
    EXPECT_FALSE(model.processingQueuedTransactions());

    // A transaction whose amounts are out of range is skipped and logged.
    const uint256 funding = b.Add({b.ForeignInput()}, {{50 * TVR, b.Own()}});
    ASSERT_TRUE(WaitWithEvents([&] { return RowsOf(*table, funding).size() == 1; }));
    const int nRows = table->rowCount();
    // The empty first output gives this the shape of a stake, and the foreign output of MAX_MONEY
    // + 1 makes GetValueOut() throw. The error text ends up in the expected log line.
    const uint256 broken = b.Add({COutPoint(funding, 0)}, {{0, CScript()}, {MAX_MONEY + 1, b.Foreign()}, {TVR, b.Own()}});
    const QString skipped = "TransactionTablePriv: transaction " + QString::fromStdString(broken.GetHex()) +
                            " skipped: CTransaction::GetValueOut() : value out of range";
    // The log line is the sign that the notice was handled; without waiting for it, the unchanged
    // row count would prove nothing. It must also be checked before the second model below, whose
    // fill meets the same transaction again.
    ASSERT_TRUE(WaitWithEvents([&] { return messages.count(skipped) == 1; }));
    EXPECT_EQ(table->rowCount(), nRows);
    {
        WalletModel again(pwalletMain, nullptr);
        EXPECT_EQ(again.getTransactionTableModel()->rowCount(), nRows) << "the fill skips it too";
    }
    // Stands last so that it covers all insertions and removals made above.
    EXPECT_TRUE(messages.starting("FAIL!").isEmpty()) << messages.starting("FAIL!").join("\n").toStdString();
}

// A row keeps its status while cs_main is busy and refreshes on a later
// look; the poll repaints the status and address columns.
TEST_F(TransactionTableOnNode, LazyStatusUnderABusyCore)
{
    ASSERT_TRUE(node->MineToWallet(5));
    WalletModel model(pwalletMain, nullptr);
    TransactionTableModel* table = model.getTransactionTableModel();
    WalletTxBuilder b;
    const uint256 paid = HashOf(CallTable("sendtoaddress", Array{AddressOf(b.Foreign()), 1.0}));
    ASSERT_TRUE(WaitWithEvents([&] { return RowsOf(*table, paid).size() == 1; }));
    const int row = RowsOf(*table, paid)[0];
    // This look stores Unconfirmed in the row, and that is the value the busy look below must
    // still find.
    EXPECT_EQ(table->index(row, 0).data(TransactionTableModel::StatusCodeRole).toInt(),
              TransactionRecord::Unconfirmed);
    // Created before the block, so the first signal recorded is the first one the poll sends.
    QSignalSpy changed(table, &QAbstractItemModel::dataChanged);
    // No event runs between the block and the busy look.
    ASSERT_TRUE(node->MineToWallet(1, b.Pool()));
    {
        // The payment is in a block by now, but with cs_main taken the row cannot find that out.
        // The look must hand back the stored status and not wait for the lock, or the GUI would
        // freeze along with it.
        LockHolder busy(cs_main);
        const int rowNow = RowsOf(*table, paid)[0];
        EXPECT_EQ(table->index(rowNow, 0).data(TransactionTableModel::StatusCodeRole).toInt(),
                  TransactionRecord::Unconfirmed);
    }
    // The same look with the lock free again. No event has run in between, so it is the reading
    // itself that refreshes the status.
    EXPECT_EQ(table->index(RowsOf(*table, paid)[0], 0).data(TransactionTableModel::StatusCodeRole).toInt(),
              TransactionRecord::Confirming);
    ASSERT_TRUE(WaitWithEvents([&] { return changed.count() >= 2; }));
    {
        // The arguments of dataChanged are the top left and bottom right index. The first signal
        // spans the status column from row 0 to the last row, and the second covers the address
        // column.
        const QModelIndex tl = changed[0][0].value<QModelIndex>(), br = changed[0][1].value<QModelIndex>();
        EXPECT_EQ(tl.column(), TransactionTableModel::Status);
        EXPECT_EQ(br.column(), TransactionTableModel::Status);
        EXPECT_EQ(tl.row(), 0);
        EXPECT_EQ(br.row(), table->rowCount() - 1);
        EXPECT_EQ(changed[1][0].value<QModelIndex>().column(), TransactionTableModel::ToAddress);
    }
}

// Roles 256-268 and the display, edit, tool-tip, foreground and decoration
// values over the kinds the wallet shows; the unit's title; dark colours.
TEST_F(TransactionTableOnNode, ColumnsAndRoles)
{
    ASSERT_TRUE(node->MineToWallet(6));
    // Declared before the model, which keeps using it, so that it is destroyed after the model.
    OptionsModel options;
    WalletModel model(pwalletMain, &options);
    TransactionTableModel* table = model.getTransactionTableModel();
    WalletTxBuilder b;
    const CScript labelled = b.Own();
    const std::string strLabelled = AddressOf(labelled);
    {
        LOCK(pwalletMain->cs_wallet);
        // The label looks like markup on purpose. Plain columns must show it as it stands, and the
        // tool tip, which is rich text, must escape it.
        pwalletMain->SetAddressBookName(CtavrincoinAddress(strLabelled).Get(), "<b>&x");
    }
    const uint256 received = b.Add({b.ForeignInput()}, {{25 * TVR, labelled}});
    const std::string strForeign = AddressOf(b.Foreign());
    const uint256 sent = HashOf(CallTable("sendtoaddress", Array{strForeign, 1.5}));
    const CScript watched = b.Foreign();
    // The script has to be watched before the transaction is added, or the wallet would not see
    // the output as its own.
    ASSERT_TRUE(pwalletMain->AddWatchOnly(watched));
    const uint256 watchedIn = b.Add({b.ForeignInput()}, {{4 * TVR, watched}});
    ASSERT_TRUE(WaitWithEvents([&] {
        return RowsOf(*table, received).size() == 1 && RowsOf(*table, sent).size() == 1 &&
               RowsOf(*table, watchedIn).size() == 1;
    }));
    uint256 mined;
    {
        LOCK2(cs_main, pwalletMain->cs_wallet);
        // Any coinbase with no blocks left to mature will do; if several qualify, the last one in
        // the map's order is taken.
        for (const auto& item : pwalletMain->mapWallet)
            if (item.second.IsCoinBase() && item.second.GetBlocksToMaturity() == 0)
                mined = item.first;
    }
    ASSERT_FALSE(mined.IsNull());

    struct Case {
        const char* name;
        uint256 hash;
        int kind;
        // An empty display means the address column is not compared, and an empty watchIcon means
        // the row has no such icon.
        QString type, display, tooltipAddress, addressIcon, watchIcon;
        QColor amountColour, addressColour;
        // False puts the displayed amount in square brackets and turns it grey.
        bool counts;
    };
    // The default-made QColor is invalid, which is also what a cell without a colour of its own
    // yields.
    const QColor grey(125, 125, 125), none, red(255, 0, 0), green(0, 128, 0), pale(145, 145, 145);
    const QString qForeign = QString::fromStdString(strForeign), qLabelled = QString::fromStdString(strLabelled);
    const QString qWatched = QString::fromStdString(AddressOf(watched));
    // A labelled address shows the label alone in the column, and the tool tip adds the address in
    // brackets. Without a label both show the address in brackets. The wallet's own unconfirmed
    // payment counts for the balance, while the unconfirmed incoming ones do not.
    const Case cases[] = {
        {"mined, mature", mined, TransactionRecord::Generated, "Mined", "", "", ":/icons/tx_mined", "", none, pale,
         true},
        {"received with a label", received, TransactionRecord::ReceivedWithAddress, "Received with", "<b>&x ",
         " <b>&x (" + qLabelled + ")", ":/icons/tx_input", "", grey, grey, false},
        {"sent, unconfirmed", sent, TransactionRecord::SentToAddress, "Sent to", "(" + qForeign + ")",
         " (" + qForeign + ")", ":/icons/tx_output", "", red, pale, true},
        {"watch-only", watchedIn, TransactionRecord::ReceivedWithAddress, "Received with", "(" + qWatched + ")",
         " (" + qWatched + ") (watch-only)", ":/icons/tx_input", ":/icons/eye", grey, grey, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<int> rows = RowsOf(*table, c.hash);
        ASSERT_EQ(rows.size(), 1);
        // The row number stays valid through the loop, since nothing in it runs events that could
        // insert rows.
        const auto at = [&](int column, int role) { return table->index(rows[0], column).data(role); };
        // The index carries a pointer to the model's own record. Reading a cell may refresh that
        // record, so its status is compared after the cells were read and not copied beforehand.
        const TransactionRecord* rec =
            static_cast<const TransactionRecord*>(table->index(rows[0], 0).internalPointer());
        const CAmount net = rec->credit + rec->debit;
        EXPECT_EQ(at(0, TransactionTableModel::KindRole).toInt(), c.kind);
        EXPECT_EQ(at(0, TransactionTableModel::DateRole).toDateTime().toSecsSinceEpoch(), rec->time);
        EXPECT_EQ(at(0, TransactionTableModel::WatchOnlyRole).toBool(), rec->involvesWatchOnly);
        EXPECT_EQ(at(0, TransactionTableModel::WatchOnlyIconRole).isNull(), c.watchIcon.isEmpty());
        EXPECT_TRUE(at(0, TransactionTableModel::DetailsHtmlRole).toString().startsWith("<html>"));
        EXPECT_EQ(at(0, TransactionTableModel::AddressRole).toString().toStdString(), rec->address);
        EXPECT_EQ(at(0, TransactionTableModel::AddressLabelRole).toString(),
                  c.hash == received ? QString("<b>&x") : QString());
        EXPECT_EQ(at(0, TransactionTableModel::NetAmountRole).toLongLong(), net);
        // Each of these transactions has a single row, hence the number 000 after the hash.
        EXPECT_EQ(at(0, TransactionTableModel::TxIdRole).toString(),
                  QString::fromStdString(c.hash.GetHex()) + "-000");
        EXPECT_EQ(at(0, TransactionTableModel::TxHashRole).toString().toStdString(), c.hash.GetHex());
        EXPECT_EQ(at(0, TransactionTableModel::CountsForBalanceRole).toBool(), c.counts);
        const QString amount = BrevaltUnits::format(BrevaltUnits::TVR, net);
        EXPECT_EQ(at(0, TransactionTableModel::FormattedAmountRole).toString(), amount);
        EXPECT_EQ(at(0, TransactionTableModel::StatusCodeRole).toInt(), (int)rec->status.code);

        EXPECT_EQ(at(TransactionTableModel::Type, Qt::DisplayRole).toString(), c.type);
        EXPECT_EQ(at(TransactionTableModel::Amount, Qt::DisplayRole).toString(), c.counts ? amount : "[" + amount + "]");
        // The edit role gives raw values for sorting: the amount as an integer, the date in
        // seconds and the status as its sort key. The formatted texts would sort wrongly, with
        // "10" before "9".
        EXPECT_EQ(at(TransactionTableModel::Amount, Qt::EditRole).toLongLong(), net);
        EXPECT_EQ(at(TransactionTableModel::Status, Qt::EditRole).toString().toStdString(), rec->status.sortKey);
        EXPECT_EQ(at(TransactionTableModel::Date, Qt::EditRole).toLongLong(), rec->time);
        if (!c.display.isEmpty()) {
            EXPECT_EQ(at(TransactionTableModel::ToAddress, Qt::DisplayRole).toString(), c.display);
        }
        EXPECT_EQ(table->txAddressDecorationPath(rec), c.addressIcon);
        EXPECT_EQ(table->txWatchonlyDecorationPath(rec), c.watchIcon);
        EXPECT_EQ(at(TransactionTableModel::Amount, Qt::ForegroundRole).value<QColor>(), c.amountColour);
        EXPECT_EQ(at(TransactionTableModel::ToAddress, Qt::ForegroundRole).value<QColor>(), c.addressColour);
        // 0x80 is Qt's vertical centring; adding 0x02 aligns to the right and 0x01 to the left.
        EXPECT_EQ(at(TransactionTableModel::Amount, Qt::TextAlignmentRole).toInt(), 0x82);
        EXPECT_EQ(at(TransactionTableModel::Date, Qt::TextAlignmentRole).toInt(), 0x81);

        // What a tool tip shows, read as Qt shows it.
        const QString tip = at(TransactionTableModel::Date, Qt::ToolTipRole).toString();
        // Qt guesses whether a tool tip is rich text. If this one were taken for plain text, its
        // tags would be shown to the user, so parsing it as HTML below would prove nothing.
        ASSERT_TRUE(Qt::mightBeRichText(tip));
        QTextDocument doc;
        doc.setHtml(tip);
        const QString shown = doc.toPlainText().replace(QChar::LineSeparator, '\n');
        // The label must come back as the five characters "<b>&x". Unescaped, "<b>" would be taken
        // as a tag and vanish from the text. The mined row has nothing after its type.
        EXPECT_EQ(shown, table->formatTxStatus(rec) + "\n" + c.type + c.tooltipAddress);
    }

    // The unit re-titles and repaints the amount column.
    qRegisterMetaType<Qt::Orientation>();
    // The orientation type is registered first because the spy stores the signal's arguments and
    // can do so only for types Qt knows.
    QSignalSpy header(table, &QAbstractItemModel::headerDataChanged);
    QSignalSpy changed(table, &QAbstractItemModel::dataChanged);
    // Changing the option is enough: the model hears of it, renames the header and repaints the
    // column without being called here.
    ASSERT_TRUE(options.setData(options.index(OptionsModel::DisplayUnit), BrevaltUnits::mTVR));
    EXPECT_EQ(table->headerData(5, Qt::Horizontal, Qt::DisplayRole).toString(), QString("Amount (mTVR)"));
    ASSERT_EQ(header.count(), 1);
    ASSERT_GE(changed.count(), 1);
    EXPECT_EQ(changed.last()[0].value<QModelIndex>().column(), 5);
    EXPECT_EQ(changed.last()[1].value<QModelIndex>().row(), table->rowCount() - 1);
    const int sentRow = RowsOf(*table, sent)[0];
    const qint64 sentNet = table->index(sentRow, 0).data(TransactionTableModel::NetAmountRole).toLongLong();
    EXPECT_EQ(table->index(sentRow, 5).data().toString(), BrevaltUnits::format(BrevaltUnits::mTVR, sentNet));
    // 1.5 TVR is 1500 mTVR, and the fee follows in the decimals. The prefix therefore holds while
    // the fee stays below 1 mTVR.
    EXPECT_TRUE(table->index(sentRow, 5).data().toString().startsWith("-1500."));
    EXPECT_EQ(table->headerData(0, Qt::Horizontal, Qt::ToolTipRole).toString(),
              QString("Transaction status. Hover over this field to show number of confirmations."));
    EXPECT_EQ(table->headerData(5, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), 0x82);

    // An incoming payment that counts is green: the received row, as it
    // would read once confirmed (its status kept until the chain moves).
    TransactionRecord* in =
        static_cast<TransactionRecord*>(table->index(RowsOf(*table, received)[0], 0).internalPointer());
    in->status.countsForBalance = true;
    in->status.code = TransactionRecord::Confirmed;
    const QModelIndex inAmount = table->index(RowsOf(*table, received)[0], TransactionTableModel::Amount);
    // The same row was grey above. A positive amount turns green once it counts for the balance.
    EXPECT_EQ(inAmount.data(Qt::ForegroundRole).value<QColor>(), green);

    // Dark style: black icons for the address column, a brighter green.
    fUseBlackTheme = true;
    // The flag is read at each look, so the index obtained under the light theme gives the new
    // colour without any signal.
    EXPECT_EQ(inAmount.data(Qt::ForegroundRole).value<QColor>(), QColor(0, 255, 0));
    const TransactionRecord* minedRec =
        static_cast<const TransactionRecord*>(table->index(RowsOf(*table, mined)[0], 0).internalPointer());
    // The address icon moves to the black folder, whereas the status icon below keeps its usual
    // path.
    EXPECT_EQ(table->txAddressDecorationPath(minedRec), QString(":/icons/black/tx_mined"));
    EXPECT_EQ(table->txStatusDecorationPath(minedRec), QString(":/icons/transaction_confirmed"));
}

// The status decorations and texts over hand-made statuses.
TEST(TransactionTableDecorations, StatusIconsAndTexts)
{
    // The functions tested here are static and read nothing but the record, so a plain TEST
    // without a node is enough.
    struct Case {
        TransactionRecord::StatusCode code;
        qint64 depth;
        // Together with the depth this gives the number in the immature text: 3 + 7 and 9 + 1 both
        // read "available after 10".
        int maturesIn;
        const char* path; // "" for a colour
        QColor colour;
        const char* text;
    };
    // Confirming icons follow the depth but stop at 5, so depth 7 shows number 5. The immature
    // icons fit depth * 4 / 10 + 1 in whole numbers: depth 3 gives 2 and depth 9 gives 4. A
    // conflicted record has the negative depth -1.
    const Case cases[] = {
        {TransactionRecord::Confirmed, 12, 0, ":/icons/transaction_confirmed", QColor(), "Confirmed (12 confirmations)"},
        {TransactionRecord::OpenForBlocks, 0, 0, "", QColor(64, 64, 255), "Open for 3 more block(s)"},
        {TransactionRecord::Offline, 0, 0, "", QColor(192, 192, 192), "Offline"},
        {TransactionRecord::Unconfirmed, 0, 0, ":/icons/transaction_0", QColor(), "Unconfirmed"},
        {TransactionRecord::Confirming, 1, 0, ":/icons/transaction_1", QColor(),
         "Confirming (1 of 10 recommended confirmations)"},
        {TransactionRecord::Confirming, 4, 0, ":/icons/transaction_4", QColor(),
         "Confirming (4 of 10 recommended confirmations)"},
        {TransactionRecord::Confirming, 7, 0, ":/icons/transaction_5", QColor(),
         "Confirming (7 of 10 recommended confirmations)"},
        {TransactionRecord::Conflicted, -1, 0, ":/icons/transaction_conflicted", QColor(), "Conflicted"},
        {TransactionRecord::Immature, 3, 7, ":/icons/transaction_2", QColor(),
         "Immature (3 confirmations, will be available after 10)"},
        {TransactionRecord::Immature, 9, 1, ":/icons/transaction_4", QColor(),
         "Immature (9 confirmations, will be available after 10)"},
        {TransactionRecord::MaturesNotAccepted, 1, 2, ":/icons/transaction_0", QColor(),
         "This block was not received by any other nodes and will probably not be accepted!"},
        {TransactionRecord::NotAccepted, 0, 0, ":/icons/transaction_0", QColor(), "Generated but not accepted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TransactionRecord rec;
        rec.status.code = c.code;
        rec.status.depth = c.depth;
        rec.status.maturesIn = c.maturesIn;
        // Set for all cases, but it shows only in the OpenForBlocks text, as "3 more block(s)".
        rec.status.openFor = 3;
        // A status has either an icon or a colour. An empty and a null QString compare equal, so
        // "" matches whichever of them the function returns.
        EXPECT_EQ(TransactionTableModel::txStatusDecorationPath(&rec), QString(c.path));
        EXPECT_EQ(TransactionTableModel::txStatusColor(&rec), c.colour);
        EXPECT_EQ(TransactionTableModel::formatTxStatus(&rec), QString(c.text));
    }
}
