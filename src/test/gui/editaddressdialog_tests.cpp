// The address editor on the GUI node in its four modes: widget states, the
// five results' messages (plain text, quoting the typed address), a new
// receiving plain and stealth address, a refused unlock, and edits of a
// sending entry that are refused (the dialog stays open) or move the entry
// with its newly typed label.

#include "gui/addresstablemodel.h"
#include "gui/editaddressdialog.h"
#include "gui/walletmodel.h"

#include "test/lib/gui/guinode.h"
#include "test/lib/gui/modalresponder.h"
#include "test/lib/wallet/fastcalibration.h"

#include "base58.h"
#include "jsonvalue.h"
#include "key.h"
#include "rpcserver.h"
#include "stealth.h"
#include "wallet.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace json_spirit;

namespace {

QString ForeignAddress()
{
    CKey key;
    EXPECT_TRUE(key.MakeNewKey(true));
    return QString::fromStdString(CtavrincoinAddress(key.GetPubKey().GetID()).ToString());
}

struct Form {
    QLineEdit* label;
    QLineEdit* address;
    QCheckBox* stealth;
    QToolButton* paste;
    explicit Form(QWidget& d)
        : label(d.findChild<QLineEdit*>("labelEdit")), address(d.findChild<QLineEdit*>("addressEdit")),
          stealth(d.findChild<QCheckBox*>("stealthCB")), paste(d.findChild<QToolButton*>("EditAddressPasteButton"))
    {
        EXPECT_TRUE(label && address && stealth && paste);
    }
};

} // namespace

class EditAddressOnNode : public GuiNodeTest
{
};

TEST_F(EditAddressOnNode, ModesAndMessages)
{
    WalletModel wallet(pwalletMain, nullptr);
    AddressTableModel* model = wallet.getAddressTableModel();
    ModalResponder responder;

    struct State {
        EditAddressDialog::Mode mode;
        const char* title;
        bool addressEnabled, addressShown, stealthEnabled, stealthShown;
    };
    const State states[] = {
        {EditAddressDialog::NewReceivingAddress, "New receiving address", false, false, true, true},
        {EditAddressDialog::NewSendingAddress, "New sending address", true, true, true, false},
        {EditAddressDialog::EditReceivingAddress, "Edit receiving address", false, true, false, true},
        {EditAddressDialog::EditSendingAddress, "Edit sending address", true, true, true, false},
    };
    for (const State& s : states) {
        SCOPED_TRACE(s.title);
        EditAddressDialog dialog(s.mode);
        dialog.show();
        Form f(dialog);
        EXPECT_EQ(dialog.windowTitle(), QString(s.title));
        EXPECT_EQ(f.address->isEnabled(), s.addressEnabled);
        EXPECT_EQ(f.address->isVisible(), s.addressShown);
        EXPECT_EQ(f.stealth->isEnabled(), s.stealthEnabled);
        EXPECT_EQ(f.stealth->isVisible(), s.stealthShown);
        EXPECT_TRUE(f.paste->isVisible());
        dialog.accept();
        EXPECT_TRUE(dialog.isVisible()) << "no model: OK does nothing";
    }

    // A new sending address: refusals quote the typed text and keep the
    // dialog open; a good one closes it.
    const QString known = ForeignAddress();
    ASSERT_EQ(model->addRow(AddressTableModel::Send, "known", known), known);
    struct Send {
        QString text;
        QString message; // empty: accepted
    };
    const Send sends[] = {
        {"<b>nope</b>", "The entered address \"<b>nope</b>\" is not a valid Tavrin address."},
        {known, "The entered address \"" + known + "\" is already in the address book."},
        {ForeignAddress(), ""},
    };
    for (const Send& s : sends) {
        SCOPED_TRACE(s.text.toStdString());
        EditAddressDialog dialog(EditAddressDialog::NewSendingAddress);
        dialog.setModel(model);
        dialog.show();
        Form f(dialog);
        f.label->setText("shop");
        QApplication::clipboard()->setText(s.text);
        f.paste->click();
        EXPECT_EQ(f.address->text(), s.text);
        if (!s.message.isEmpty())
            responder.expectBox("New sending address", QMessageBox::Ok);
        const int nSeen = responder.seen().size();
        dialog.accept();
        if (s.message.isEmpty()) {
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            EXPECT_EQ(dialog.getAddress(), s.text);
            EXPECT_EQ(responder.seen().size(), nSeen);
            continue;
        }
        EXPECT_TRUE(dialog.isVisible());
        ASSERT_EQ(responder.seen().size(), nSeen + 1);
        EXPECT_EQ(responder.seen().last().text, s.message);
        EXPECT_EQ(responder.seen().last().icon, QMessageBox::Warning);
        EXPECT_EQ(responder.seen().last().textFormat, Qt::PlainText);
    }

    // New receiving addresses, plain and stealth.
    for (bool fStealth : {false, true}) {
        SCOPED_TRACE(fStealth);
        EditAddressDialog dialog(EditAddressDialog::NewReceivingAddress);
        dialog.setModel(model);
        Form f(dialog);
        f.label->setText("mine");
        f.stealth->setChecked(fStealth);
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.getAddress().size() >= 76, fStealth);
        EXPECT_EQ(model->labelForAddress(dialog.getAddress()), QString("mine"));
    }
    EXPECT_TRUE(responder.unexpectedTitles().isEmpty());
}

// Edits of a sending entry: refused addresses are reported and the dialog
// stays open; a new label with a new address lands on the new address.
TEST_F(EditAddressOnNode, EditingASendingEntry)
{
    WalletModel wallet(pwalletMain, nullptr);
    AddressTableModel* model = wallet.getAddressTableModel();
    ModalResponder responder;
    const QString entry = ForeignAddress(), other = ForeignAddress(), moved = ForeignAddress();
    ASSERT_EQ(model->addRow(AddressTableModel::Send, "old", entry), entry);
    ASSERT_EQ(model->addRow(AddressTableModel::Send, "other", other), other);
    CStealthAddress sx;
    std::string sError;
    ASSERT_TRUE(pwalletMain->NewStealthAddress(sError, "", sx));
    const QString stealth = QString::fromStdString(sx.Encoded());
    ASSERT_TRUE(WaitWithEvents([&] { return model->lookupAddress(entry) >= 0 && model->lookupAddress(other) >= 0; }));

    struct Case {
        QString address;
        const char* message;
    };
    const Case refused[] = {
        {"TXnotanaddress", "The entered address \"TXnotanaddress\" is not a valid Tavrin address."},
        {stealth, "The entered address \"%1\" is not a valid Tavrin address."},
        {other, "The entered address \"%1\" is already in the address book."},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.address.toStdString());
        EditAddressDialog dialog(EditAddressDialog::EditSendingAddress);
        dialog.setModel(model);
        dialog.loadRow(model->lookupAddress(entry));
        dialog.show();
        Form f(dialog);
        EXPECT_EQ(f.label->text(), QString("old"));
        EXPECT_EQ(f.address->text(), entry);
        f.address->setText(c.address);
        responder.expectBox("Edit sending address", QMessageBox::Ok);
        dialog.accept();
        EXPECT_TRUE(dialog.isVisible());
        ASSERT_FALSE(responder.seen().isEmpty());
        EXPECT_EQ(responder.seen().last().text, QString(c.message).arg(c.address));
        EXPECT_EQ(CallTable("getaccount", Array{entry.toStdString()}).get_str(), "old");
    }

    EditAddressDialog dialog(EditAddressDialog::EditSendingAddress);
    dialog.setModel(model);
    dialog.loadRow(model->lookupAddress(entry));
    Form f(dialog);
    f.label->setText("new label");
    f.address->setText(moved);
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.getAddress(), moved);
    EXPECT_EQ(CallTable("getaccount", Array{moved.toStdString()}).get_str(), "new label");
    ASSERT_TRUE(WaitWithEvents([&] { return model->lookupAddress(moved) >= 0 && model->lookupAddress(entry) < 0; }));
    EXPECT_EQ(model->index(model->lookupAddress(moved), 0).data().toString(), QString("new label"));
    EXPECT_TRUE(responder.unexpectedTitles().isEmpty());
}

// A receiving address while the user refuses the passphrase.
TEST_F(EditAddressOnNode, RefusedUnlock)
{
    FastCalibration fast;
    WalletModel wallet(pwalletMain, nullptr);
    ASSERT_TRUE(wallet.setWalletEncrypted(true, SecureString("pass")));
    ModalResponder responder;
    EditAddressDialog dialog(EditAddressDialog::NewReceivingAddress);
    dialog.setModel(wallet.getAddressTableModel());
    dialog.show();
    responder.expectBox("New receiving address", QMessageBox::Ok);
    dialog.accept();
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(responder.seen().size(), 1);
    EXPECT_EQ(responder.seen()[0].text, QString("Could not unlock wallet."));
    EXPECT_EQ(responder.seen()[0].icon, QMessageBox::Critical);
}
