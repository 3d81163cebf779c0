// The address table model on the GUI node: adding and editing rows as one
// table of cases, rows that change only when the wallet's notice comes back,
// their order, the stealth rows' limits, labels through the cache, and a
// receiving address asked for while the wallet stays locked.

#include "gui/addresstablemodel.h"
#include "gui/walletmodel.h"

#include "test/lib/gui/guinode.h"
#include "test/lib/wallet/fastcalibration.h"

#include "base58.h"
#include "destination.h"
#include "jsonvalue.h"
#include "key.h"
#include "rpcserver.h"
#include "stealth.h"
#include "sync.h"
#include "wallet.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <string>

using namespace json_spirit;

namespace {

// The key is dropped on return and not given to the wallet, so the address is valid but is in no
// table until a test adds it.
QString ForeignAddress()
{
    CKey key;
    EXPECT_TRUE(key.MakeNewKey(true));
    return QString::fromStdString(CtavrincoinAddress(key.GetPubKey().GetID()).ToString());
}

// A stealth address with secrets nobody here holds.
CStealthAddress ForeignStealth()
{
    // The wallet makes the address, so this needs the node fixture's pwalletMain. Clearing the
    // secrets leaves a copy with public parts alone.
    CStealthAddress sx;
    std::string sError;
    EXPECT_TRUE(pwalletMain->NewStealthAddress(sError, "", sx));
    sx.scan_secret.clear();
    sx.spend_secret.clear();
    return sx;
}

// Gives -1 for an address the table does not hold; model->index(-1, column) is then invalid, so
// wait for a row before using its number.
int RowOf(const AddressTableModel& model, const QString& address) { return model.lookupAddress(address); }

} // namespace

class AddressTableOnNode : public GuiNodeTest
{
};

TEST_F(AddressTableOnNode, AddEditAndRemove)
{
    WalletModel wallet(pwalletMain, nullptr);
    AddressTableModel* model = wallet.getAddressTableModel();
    // Watches the model for the whole test and checks that its signals and row counts fit
    // together. In this mode it logs a mismatch as a warning and does not stop the test.
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Warning);

    const QString plain = ForeignAddress(), other = ForeignAddress(), moved = ForeignAddress();
    const CStealthAddress sx = ForeignStealth();
    const QString stealth = QString::fromStdString(sx.Encoded());
    // Length decides how a sending address is read: the cases below put 75 characters on the plain
    // side and 76 on the stealth side, so this one must reach 76.
    ASSERT_GE(stealth.size(), 76);
    CStealthAddress sameScan = ForeignStealth();
    // Gives the second address the first one's scan key and leaves its own spend key. The check
    // below that the texts differ shows that its refusal as a duplicate comes from the scan key,
    // not from equal text.
    sameScan.scan_pubkey = sx.scan_pubkey;
    const QString sameScanText = QString::fromStdString(sameScan.Encoded());
    ASSERT_NE(sameScanText, stealth);

    // One addRow call and its outcome. A kind of 2 asks for a stealth receiving address, 0 for a
    // plain one; stored tells whether a row must follow.
    struct Case {
        const char* name;
        QString type, label, address;
        int kind;
        bool stored;
        AddressTableModel::EditResult result;
    };
    // The order counts. The duplicates need the rows stored before them, and the four stored cases
    // fill added in turn: plain, stealth, receiving, receiving stealth. The last case shows that
    // an unknown type leaves EditOk while nothing is stored, so the returned text must be checked
    // too.
    const Case cases[] = {
        {"plain sending", AddressTableModel::Send, "friend", plain, 0, true, AddressTableModel::EditOk},
        {"known plain", AddressTableModel::Send, "again", plain, 0, false, AddressTableModel::EditDuplicateAddress},
        {"75 bytes: plain and invalid", AddressTableModel::Send, "x", QString(75, 'T'), 0, false,
         AddressTableModel::EditInvalidAddress},
        {"76 bytes: stealth and invalid", AddressTableModel::Send, "x", QString(76, 'T'), 0, false,
         AddressTableModel::EditInvalidAddress},
        {"stealth sending", AddressTableModel::Send, "hidden", stealth, 0, true, AddressTableModel::EditOk},
        {"known scan key, other spend key", AddressTableModel::Send, "twin", sameScanText, 0, false,
         AddressTableModel::EditDuplicateAddress},
        {"receiving", AddressTableModel::Receive, "mine", "ignored", 0, true, AddressTableModel::EditOk},
        {"receiving stealth", AddressTableModel::Receive, "mine hidden", "", 2, true, AddressTableModel::EditOk},
        {"other type", "X", "x", other, 0, false, AddressTableModel::EditOk},
    };
    QStringList added;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int nRows = model->rowCount();
        const QString result = model->addRow(c.type, c.label, c.address, c.kind);
        EXPECT_EQ(model->getEditResult(), c.result);
        EXPECT_EQ(model->rowCount(), nRows) << "rows wait for the notice";
        if (!c.stored) {
            EXPECT_TRUE(result.isEmpty());
            // Gives a wrongly sent notice the chance to arrive before the rows are counted again.
            QCoreApplication::processEvents();
            EXPECT_EQ(model->rowCount(), nRows);
            continue;
        }
        ASSERT_FALSE(result.isEmpty());
        // Only a sending row keeps the address passed in. The receiving case passes "ignored" and
        // gets a new address back.
        if (c.type == AddressTableModel::Send) {
            EXPECT_EQ(result, c.address);
        }
        if (c.kind == 2) {
            EXPECT_GE(result.size(), 76);
        }
        ASSERT_TRUE(WaitWithEvents([&] { return RowOf(*model, result) >= 0; }));
        const int row = RowOf(*model, result);
        EXPECT_EQ(model->index(row, AddressTableModel::Label).data(Qt::EditRole).toString(), c.label);
        EXPECT_EQ(model->index(row, 0).data(AddressTableModel::KindRole).toString(),
                  c.type == AddressTableModel::Send ? AddressTableModel::Send : AddressTableModel::Receive);
        EXPECT_EQ(model->labelForAddress(result), c.label);
        added << result;
    }
    // Indexes follow the stored cases: 0 is plain, 1 the sending stealth address, 2 and 3 the two
    // receiving ones.
    const QString receiving = added[2], receivingStealth = added[3];

    // Sorted by address text.
    for (int r = 1; r < model->rowCount(); ++r)
        EXPECT_LT(model->index(r - 1, 1).data(Qt::EditRole).toString(), model->index(r, 1).data(Qt::EditRole).toString());
    // This address was offered with the unknown type "X" alone, so it must be absent.
    EXPECT_EQ(model->lookupAddress(other), -1);
    EXPECT_EQ(model->labelForAddress(other), QString());
    EXPECT_EQ(model->labelForAddress("not an address"), QString());

    // Flags and the empty label's two faces.
    const int plainRow = RowOf(*model, plain), receivingRow = RowOf(*model, receiving);
    const int ownStealthRow = RowOf(*model, receivingStealth);
    // Qt's flags add up: 1 selectable, 2 editable, 32 enabled. 35 is an editable cell and 33 the
    // same without editing, as for a receiving address, which cannot be changed to another.
    EXPECT_EQ((int)model->flags(model->index(plainRow, 1)), 35);
    EXPECT_EQ((int)model->flags(model->index(receivingRow, 0)), 35);
    EXPECT_EQ((int)model->flags(model->index(receivingRow, 1)), 33);
    EXPECT_EQ((int)model->flags(model->index(ownStealthRow, 0)), 33) << "its label would not survive a restart";

    // setData as a table: label and address column.
    struct Edit {
        const char* name;
        QString address; // the row's
        int column;
        QString value;
        bool ok;
        AddressTableModel::EditResult result;
    };
    // The edits build on each other: "same label" needs the label given by addRow, and the checks
    // after the loop expect the two renames that were accepted.
    const Edit edits[] = {
        {"same label", plain, 0, "friend", false, AddressTableModel::EditNoChange},
        {"new label", plain, 0, "best friend", true, AddressTableModel::EditOk},
        {"stealth text into a row", plain, 1, stealth, false, AddressTableModel::EditInvalidAddress},
        {"same address", plain, 1, plain, false, AddressTableModel::EditNoChange},
        {"invalid address", plain, 1, "TXnope", false, AddressTableModel::EditInvalidAddress},
        {"address already in the book", plain, 1, receiving, false, AddressTableModel::EditDuplicateAddress},
        {"the editor's column 2", plain, 2, "1", true, AddressTableModel::EditOk},
        {"owned stealth label", receivingStealth, 0, "renamed", false, AddressTableModel::EditOk},
        {"sending stealth label", stealth, 0, "renamed hidden", true, AddressTableModel::EditOk},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.name);
        // The row is looked up for each edit because notices handled in between may replace or
        // move rows.
        const QModelIndex idx = model->index(RowOf(*model, e.address), e.column);
        ASSERT_TRUE(idx.isValid());
        EXPECT_EQ(model->setData(idx, e.value, Qt::EditRole), e.ok);
        EXPECT_EQ(model->getEditResult(), e.result);
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(WaitWithEvents([&] {
        return model->index(RowOf(*model, plain), 0).data().toString() == "best friend" &&
               model->index(RowOf(*model, stealth), 0).data().toString() == "renamed hidden";
    }));
    // The refused rename must have left the old label in place.
    EXPECT_EQ(model->labelForAddress(receivingStealth), QString("mine hidden"));
    // Asks through RPC, so the new label is seen to be in the wallet's book and not just in the
    // model.
    EXPECT_EQ(CallTable("getaccount", Array{plain.toStdString()}).get_str(), "best friend");

    // Moving a sending address keeps its label; the rows follow the notices.
    ASSERT_TRUE(model->setData(model->index(RowOf(*model, plain), 1), moved, Qt::EditRole));
    // The move shows as one row going and another coming, so both ends are awaited before the
    // label is read.
    ASSERT_TRUE(WaitWithEvents([&] { return RowOf(*model, plain) < 0 && RowOf(*model, moved) >= 0; }));
    EXPECT_EQ(model->labelForAddress(moved), QString("best friend"));

    // Removal: only one sending plain row at a time.
    EXPECT_FALSE(model->removeRows(RowOf(*model, receiving), 1));
    // A count of 2 is refused even though it starts at a row that may be removed alone; the call
    // further down removes that same row with a count of 1.
    EXPECT_FALSE(model->removeRows(RowOf(*model, moved), 2));
    EXPECT_FALSE(model->removeRows(RowOf(*model, stealth), 1)) << "the wallet cannot drop a stealth address";
    // The row count is one past the last row, so this is the out-of-range case.
    EXPECT_FALSE(model->removeRows(model->rowCount(), 1));
    const int nRows = model->rowCount();
    ASSERT_TRUE(model->removeRows(RowOf(*model, moved), 1));
    ASSERT_TRUE(WaitWithEvents([&] { return model->rowCount() == nRows - 1; }));
    EXPECT_EQ(RowOf(*model, moved), -1);
    EXPECT_EQ(model->labelForAddress(moved), QString());

    // A relabel through the wallet: the cached label goes with the notice.
    EXPECT_EQ(model->labelForAddress(receiving), QString("mine"));
    CallTable("setaccount", Array{receiving.toStdString(), "renamed by RPC"});
    // The label was read just before the change and so may be cached; a stale entry would keep
    // giving "mine" and the wait would fail.
    ASSERT_TRUE(WaitWithEvents([&] { return model->labelForAddress(receiving) == "renamed by RPC"; }));
    EXPECT_EQ(model->index(RowOf(*model, receiving), 0).data().toString(), QString("renamed by RPC"));

    // A second model reads the same book.
    WalletModel again(pwalletMain, nullptr);
    // This model is built after all the changes, so it loads the rows from the wallet's book,
    // whereas the first one reached them through notices.
    AddressTableModel* copy = again.getAddressTableModel();
    ASSERT_EQ(copy->rowCount(), model->rowCount());
    for (int r = 0; r < copy->rowCount(); ++r)
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ(copy->index(r, c).data(), model->index(r, c).data()) << r << c;
    // The loop compares display text alone. The kind is checked here, where an owned stealth
    // address must load as receiving, not sending.
    EXPECT_EQ(copy->index(RowOf(*copy, receivingStealth), 0).data(AddressTableModel::KindRole).toString(),
              AddressTableModel::Receive);
}

TEST_F(AddressTableOnNode, EmptyLabelAndNotices)
{
    WalletModel wallet(pwalletMain, nullptr);
    AddressTableModel* model = wallet.getAddressTableModel();
    const QString plain = ForeignAddress();
    ASSERT_EQ(model->addRow(AddressTableModel::Send, "", plain), plain);
    ASSERT_TRUE(WaitWithEvents([&] { return RowOf(*model, plain) >= 0; }));
    const int row = RowOf(*model, plain);
    // The placeholder is for display only; editing starts from the real, empty label.
    EXPECT_EQ(model->index(row, 0).data(Qt::DisplayRole).toString(), QString("(no label)"));
    EXPECT_EQ(model->index(row, 0).data(Qt::EditRole).toString(), QString());
    EXPECT_EQ(model->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QString("Address"));

    // Notices that do not fit change nothing.
    const int nRows = model->rowCount();
    // Called directly, so no events are needed. The first call announces as new an address the
    // table already has, the other two concern an address it lacks.
    model->updateEntry(plain, "x", false, 0);
    model->updateEntry("absent", "x", false, 1);
    model->updateEntry("absent", "x", false, 2);
    EXPECT_EQ(model->rowCount(), nRows);
    EXPECT_EQ(model->index(row, 0).data(Qt::EditRole).toString(), QString());
}

// A receiving address asked for while the user refuses the unlock.
TEST_F(AddressTableOnNode, ReceivingFromALockedWallet)
{
    FastCalibration fast;
    WalletModel wallet(pwalletMain, nullptr);
    AddressTableModel* model = wallet.getAddressTableModel();
    // Encryption leaves the wallet locked, as asserted next, which is the state the test needs.
    ASSERT_TRUE(wallet.setWalletEncrypted(true, SecureString("pass")));
    ASSERT_TRUE(pwalletMain->IsLocked());
    // Only the spy listens to the request for an unlock, so the signal returns with the wallet
    // still locked, just as after a refusal.
    QSignalSpy asked(&wallet, &WalletModel::requireUnlock);
    // Handles notices left from the setup first, so that the row count taken next is a steady one.
    QCoreApplication::processEvents();
    const int nRows = model->rowCount();
    for (int kind : {0, 2}) {
        SCOPED_TRACE(kind);
        EXPECT_TRUE(model->addRow(AddressTableModel::Receive, "mine", "", kind).isEmpty());
        EXPECT_EQ(model->getEditResult(), AddressTableModel::EditUnlockFailed);
    }
    // One request for each of the two attempts: the refusal of the first does not keep the second
    // from asking.
    EXPECT_EQ(asked.count(), 2);
    // A row added in spite of the failure would show up only after its notice, so events run
    // before the count.
    QCoreApplication::processEvents();
    EXPECT_EQ(model->rowCount(), nRows);
}
