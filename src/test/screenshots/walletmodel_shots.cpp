#include "test/screenshots/screenshots.h"

#include "gui/editaddressdialog.h"
#include "gui/transactiondescdialog.h"
#include "gui/transactiontablemodel.h"
#include "gui/walletmodel.h"

#include "test/lib/gui/guinode.h"

#include "base58.h"
#include "key.h"
#include "rpcserver.h"
#include "wallet.h"

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>

#include <cstdio>

namespace {

// The details of a payment with a label and a comment, from a GUI node that
// lives only while the dialog reads its page.
QWidget* TransactionDetails()
{
    QWidget* shown = nullptr;
    {
        GuiTestNode node;
        if (!node.Started() || !node.MineToWallet(4)) {
            fprintf(stderr, "transaction-details: the node did not start or mine\n");
            return new QDialog;
        }
        CKey key;
        if (!key.MakeNewKey(true))
            return new QDialog;
        const std::string strPayee = CtavrincoinAddress(key.GetPubKey().GetID()).ToString();
        {
            LOCK(pwalletMain->cs_wallet);
            pwalletMain->SetAddressBookName(CtavrincoinAddress(strPayee).Get(), "Corner shop");
        }
        const json_spirit::Value txid =
            CallTable("sendtoaddress", json_spirit::Array{strPayee, 12.5, "groceries, week 52"});
        WalletModel model(pwalletMain, nullptr);
        TransactionTableModel* table = model.getTransactionTableModel();
        if (!WaitWithEvents([&] { return table->rowCount() == 5; }))
            fprintf(stderr, "transaction-details: the payment's row did not come\n");
        for (int r = 0; r < table->rowCount(); ++r) {
            const QModelIndex idx = table->index(r, 0);
            if (txid.type() == json_spirit::str_type &&
                idx.data(TransactionTableModel::TxHashRole).toString().toStdString() == txid.get_str())
                shown = new TransactionDescDialog(idx);
        }
    }
    if (!shown)
        shown = new QDialog;
    shown->show();
    return shown;
}

QWidget* EditAddress(EditAddressDialog::Mode mode, const QString& label, const QString& address)
{
    EditAddressDialog* dialog = new EditAddressDialog(mode);
    dialog->findChild<QLineEdit*>("labelEdit")->setText(label);
    dialog->findChild<QLineEdit*>("addressEdit")->setText(address);
    dialog->show();
    return dialog;
}

// The box the editor shows for an address it refuses.
QWidget* InvalidAddressBox()
{
    QMessageBox* box = new QMessageBox(
        QMessageBox::Warning, "New sending address",
        "The entered address \"TXa5CGhmzr6kSUGZTwRZYfxRVkBgwbRiH\" is not a valid Tavrin address.", QMessageBox::Ok);
    box->setTextFormat(Qt::PlainText);
    box->show();
    return box;
}

} // namespace

void AddWalletModelScreenshots(std::vector<Screenshot>& shots)
{
    shots.push_back({"edit-address-new-receiving", [] {
                         QWidget* w = EditAddress(EditAddressDialog::NewReceivingAddress, "Savings", "");
                         w->findChild<QCheckBox*>("stealthCB")->setChecked(true);
                         return w;
                     }});
    shots.push_back({"edit-address-edit-sending", [] {
                         return EditAddress(EditAddressDialog::EditSendingAddress, "Corner shop",
                                            "TXa5CGhmzr6kSUGZTwRZYfxRVkBgwbRiHe");
                     }});
    shots.push_back({"edit-address-invalid", InvalidAddressBox});
    shots.push_back({"transaction-details", TransactionDetails});
}
