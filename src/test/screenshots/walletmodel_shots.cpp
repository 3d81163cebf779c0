/*
 * Adds the pictures of the wallet's dialogs and pages to a list of named screenshots. Simple
 * dialogs are built on request with fixed texts. Those that need a running node all come from
 * NodeSession, which starts a node once, walks one wallet through a series of states and keeps
 * grabs of each in a static NodePictures; Picture then wraps a grab in a label. The order of steps
 * inside NodeSession matters, since each step adds to the same wallet and some change settings of
 * the whole process that must be put back before the next grab.
 */
#include "test/screenshots/screenshots.h"

#include "gui/addressbookpage.h"
#include "gui/addresstablemodel.h"
#include "gui/askpassphrasedialog.h"
#include "gui/brevaltamountfield.h"
#include "gui/coincontroldialog.h"
#include "gui/editaddressdialog.h"
#include "gui/guiutil.h"
#include "gui/optionsmodel.h"
#include "gui/overviewpage.h"
#include "gui/sendcoinsdialog.h"
#include "gui/sendcoinsentry.h"
#include "gui/signverifymessagedialog.h"
#include "gui/transactiondescdialog.h"
#include "gui/transactiontablemodel.h"
#include "gui/transactionview.h"
#include "gui/walletmodel.h"

#include "test/lib/gui/guinode.h"

#include "base58.h"
#include "chainparams.h"
#include "coincontrol.h"
#include "key.h"
#include "rpcserver.h"
#include "util.h"
#include "wallet.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QKeyEvent>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// What the node-backed pictures show, made during the one GUI node's life
// (its start-up runs once per process): the details of a payment with a
// label and a comment, and grabs of the overview page in the light and dark
// themes and with a watched script.
struct NodePictures {
    // The one live widget here. TransactionDetails hands it out and clears the pointer, so this
    // struct owns it only until then.
    QWidget* details = nullptr;
    // The grabs stay null pixmaps when the session ends before reaching their step.
    QPixmap overview, overviewDark, overviewWatchOnly;
    QPixmap sendingBook, receivingBook, sendEntry, sendEntryInvalid;
    QPixmap send, sendTwoRows, sendConfirm, sendCoinControl;
    QPixmap mixingPanel;
    QPixmap messagesList, messagesConversation;
    QPixmap coinControlTree, coinControlList;
    QPixmap history, historyRange, historyWatchOnly;
    QPixmap signMessage, verifyOk, verifyFailed;
};

// The events are processed between show and grab so that pending layout and paint work is done
// first. The widget stays visible, so a caller can change it and grab it again, as GrabSignatures
// does.
QPixmap GrabShown(QWidget& w)
{
    w.show();
    QApplication::processEvents();
    return w.grab();
}

// Builds a fresh page for each grab, so the page picks up the theme and the wallet state of that
// moment; NodeSession calls this for the light, dark and watch-only pictures.
QPixmap GrabOverview(WalletModel& model)
{
    OverviewPage page;
    page.setWalletModel(&model);
    page.showOutOfSyncWarning(false);
    page.resize(960, 594);
    page.show();
    QApplication::processEvents();
    return page.grab();
}

// The mixing panel's frame, shown for the picture only (the page keeps it
// hidden), with a target larger than the wallet's compatible inputs.
QPixmap GrabMixingPanel(WalletModel& model)
{
    // Both settings are globals of the process. They are saved here and put back after the grab,
    // so that pages built later see the values they had before.
    const int nSavedAmount = nAnonymizetavrinAmount, nSavedRounds = nFogweaveRounds;
    nAnonymizetavrinAmount = 100000;
    nFogweaveRounds = 2;
    OverviewPage page;
    page.setWalletModel(&model);
    page.showOutOfSyncWarning(false);
    // Called after the globals are changed, so the status is worked out from the picture's values
    // and not from the saved ones.
    page.fogWeaveStatus();
    QFrame* frame = page.findChild<QFrame*>("frameFogweave");
    frame->show();
    page.resize(960, 594);
    page.show();
    QApplication::processEvents();
    // Only the frame is grabbed, but the whole page is resized and shown first so that its layout
    // gives the frame its size.
    const QPixmap pixmap = frame->grab();
    nAnonymizetavrinAmount = nSavedAmount;
    nFogweaveRounds = nSavedRounds;
    return pixmap;
}

// The history page over the node's wallet; with fRange on the range preset.
QPixmap GrabHistory(WalletModel& model, bool fRange)
{
    TransactionView view;
    view.setModel(&model);
    view.resize(960, 594);
    if (fRange) {
        // The enum value doubles as the index in the box, so the box's items must stay in the
        // order of the enum. Setting an index from code does not emit the activated signal of
        // QComboBox, and the choice is therefore applied by calling chooseDate directly.
        QComboBox* dates = view.findChild<QComboBox*>("dateWidget");
        dates->setCurrentIndex(TransactionView::Range);
        view.chooseDate(TransactionView::Range);
    }
    QTableView* table = view.findChild<QTableView*>("transactionView");
    table->selectRow(0);
    return GrabShown(view);
}

// The sign tab with a fresh signature, then the verify tab with it and with
// a changed message.
void GrabSignatures(WalletModel& model, NodePictures& pictures)
{
    // One dialog serves all three pictures, so the signature made on the first tab can be carried
    // over to the second.
    SignVerifyMessageDialog dialog;
    dialog.setModel(&model);
    // The address has to come from the node's own wallet, because signing needs its private key.
    // If the call gives anything but a string, the function returns and the three pictures stay
    // null.
    const json_spirit::Value address = CallTable("getnewaddress", json_spirit::Array{"Signing"});
    if (address.type() != json_spirit::str_type)
        return;
    const QString strAddress = QString::fromStdString(address.get_str());
    // Shown first: the focus landing in a field clears the status.
    dialog.show();
    QApplication::processEvents();
    dialog.showTab_SM(false);
    dialog.findChild<QLineEdit*>("addressIn_SM")->setText(strAddress);
    dialog.findChild<QPlainTextEdit*>("messageIn_SM")->setPlainText("I own this address. 28 Dec 2026");
    dialog.findChild<QPushButton*>("signMessageButton_SM")->click();
    pictures.signMessage = GrabShown(dialog);
    // Read from the output field before switching tabs; verifying this very text is what makes the
    // next picture a success.
    const QString sig = dialog.findChild<QLineEdit*>("signatureOut_SM")->text();
    dialog.showTab_VM(false);
    dialog.findChild<QLineEdit*>("addressIn_VM")->setText(strAddress);
    dialog.findChild<QPlainTextEdit*>("messageIn_VM")->setPlainText("I own this address. 28 Dec 2026");
    dialog.findChild<QLineEdit*>("signatureIn_VM")->setText(sig);
    dialog.findChild<QPushButton*>("verifyMessageButton_VM")->click();
    pictures.verifyOk = GrabShown(dialog);
    // Only the day changes, from 28 to 29. Address and signature stay as they were, so the changed
    // message alone makes the check fail.
    dialog.findChild<QPlainTextEdit*>("messageIn_VM")->setPlainText("I own this address. 29 Dec 2026");
    dialog.findChild<QPushButton*>("verifyMessageButton_VM")->click();
    pictures.verifyFailed = GrabShown(dialog);
}

// Runs the whole node session on the first call and returns the stored pictures on every later
// one. The node, the options and the model are locals that end with the first call, which is why
// the pages are kept as pixmaps. An early return leaves the remaining pictures empty.
NodePictures& NodeSession()
{
    static NodePictures pictures;
    static bool fDone = false;
    if (fDone)
        return pictures;
    // Set before the node starts, so a session that fails is not tried again: later calls return
    // whatever was made.
    fDone = true;
    GuiTestNode node;
    // A coinbase can be spent only after it has matured, so more blocks than the maturity are
    // mined to leave the wallet something to pay with.
    if (!node.Started() || !node.MineToWallet(Params().CoinbaseMaturity() + 4)) {
        fprintf(stderr, "node pictures: the node did not start or mine\n");
        return pictures;
    }
    CKey key;
    if (!key.MakeNewKey(true))
        return pictures;
    // The key is never given to the wallet, so the payee is a stranger to it and the payment
    // counts as money sent out.
    const std::string strPayee = CtavrincoinAddress(key.GetPubKey().GetID()).ToString();
    {
        // The lock covers just the change to the address book and is released before the payment
        // is made.
        LOCK(pwalletMain->cs_wallet);
        pwalletMain->SetAddressBookName(CtavrincoinAddress(strPayee).Get(), "Corner shop");
    }
    const json_spirit::Value txid =
        CallTable("sendtoaddress", json_spirit::Array{strPayee, 12.5, "groceries, week 52"});
    // Declared before the model that keeps a pointer to it, so the model is destroyed first.
    OptionsModel options;
    WalletModel model(pwalletMain, &options);
    TransactionTableModel* table = model.getTransactionTableModel();
    // One row for each mined coinbase and one for the payment. With a maturity of 10, say, 14
    // blocks are mined and 15 rows are expected.
    const int nRows = Params().CoinbaseMaturity() + 5;
    // The wait runs the event loop, without which queued updates to the table would not be
    // delivered. Running out of time is only reported; the session goes on with the rows it has.
    if (!WaitWithEvents([&] { return table->rowCount() == nRows; }))
        fprintf(stderr, "node pictures: the payment's row did not come\n");
    for (int r = 0; r < table->rowCount(); ++r) {
        const QModelIndex idx = table->index(r, 0);
        // The type is checked first because a failed payment gives no string, and get_str must not
        // be called on another type. If no row matches, details stays null and TransactionDetails
        // falls back to an empty dialog.
        if (txid.type() == json_spirit::str_type &&
            idx.data(TransactionTableModel::TxHashRole).toString().toStdString() == txid.get_str())
            pictures.details = new TransactionDescDialog(idx);
    }
    pictures.overview = GrabOverview(model);
    pictures.mixingPanel = GrabMixingPanel(model);
    GrabCoinControl(model, pictures.coinControlTree, pictures.coinControlList);
    {
        AddressTableModel* book = model.getAddressTableModel();
        CKey other;
        if (other.MakeNewKey(true))
            book->addRow(AddressTableModel::Send, "Bakery",
                         QString::fromStdString(CtavrincoinAddress(other.GetPubKey().GetID()).ToString()));
        book->addRow(AddressTableModel::Receive, "Savings", "");
        book->addRow(AddressTableModel::Receive, "Private", "", 2);
        // Corner shop, Bakery, Savings and Private make four. The wallet may list addresses of its
        // own as well, hence "at least". The result is not looked at, so the pages are grabbed
        // even if a row is late.
        WaitWithEvents([&] { return book->rowCount() >= 4; });
        // A new page is made for each tab, and the grab goes to the member that belongs to that
        // tab.
        for (AddressBookPage::Tabs tab : {AddressBookPage::SendingTab, AddressBookPage::ReceivingTab}) {
            AddressBookPage page(AddressBookPage::ForEditing, tab);
            page.setModel(book);
            page.resize(760, 380);
            page.findChild<QTableView*>("tableView")->selectRow(0);
            (tab == AddressBookPage::SendingTab ? pictures.sendingBook : pictures.receivingBook) = GrabShown(page);
        }
        SendCoinsEntry entry;
        entry.setModel(&model);
        entry.resize(729, 136);
        entry.findChild<QLineEdit*>("payTo")->setText(QString::fromStdString(strPayee));
        entry.findChild<BrevaltAmountField*>("payAmount")->setValue(1250000000);
        pictures.sendEntry = GrabShown(entry);
        // The same entry is used for the refused case, so the address and amount of the good
        // picture are cleared first.
        entry.clear();
        entry.findChild<QLineEdit*>("payTo")->setText("TXa5CGhmzr6kSUGZTwRZYfxRVkBgwbRiHe");
        entry.findChild<BrevaltAmountField*>("payAmount")->setText("0");
        // Called directly because nothing is being sent here, and it has to come after both fields
        // are filled and before the grab.
        entry.validate();
        pictures.sendEntryInvalid = GrabShown(entry);

        SendCoinsDialog page;
        page.setModel(&model);
        page.resize(850, 400);
        // Relies on the dialog having one row from the start. Fields are then looked up inside the
        // row and not in the page, since each row has children of the same names.
        SendCoinsEntry* first = page.findChild<SendCoinsEntry*>();
        first->findChild<QLineEdit*>("payTo")->setText(QString::fromStdString(strPayee));
        first->findChild<BrevaltAmountField*>("payAmount")->setValue(1250000000);
        pictures.send = GrabShown(page);
        // The new row is taken from the return value; searching the page for a SendCoinsEntry
        // could give the first row again.
        SendCoinsEntry* second = page.addEntry();
        CKey bakery;
        if (bakery.MakeNewKey(true))
            second->findChild<QLineEdit*>("payTo")->setText(
                QString::fromStdString(CtavrincoinAddress(bakery.GetPubKey().GetID()).ToString()));
        second->findChild<BrevaltAmountField*>("payAmount")->setValue(300000000);
        pictures.sendTwoRows = GrabShown(page);
        // The question for the two rows; the grab closes it, so nothing is sent.
        QLabel* question = GrabModal([&] { page.findChild<QPushButton*>("sendButton")->click(); });
        // The pixmap is taken by value, so it stays valid after the label is deleted on the next
        // line.
        pictures.sendConfirm = question->pixmap(Qt::ReturnByValue);
        delete question;
        // Both history pictures must be taken before the watched address is imported further down;
        // the same call made after the import gives historyWatchOnly.
        pictures.history = GrabHistory(model, false);
        pictures.historyRange = GrabHistory(model, true);
        GrabSignatures(model, pictures);
    }
    {
        // The coin-control panel with the figures of two chosen inputs.
        options.setData(options.index(OptionsModel::CoinControlFeatures), true);
        std::vector<COutput> vCoins;
        pwalletMain->AvailableCoins(vCoins, true, nullptr, ALL_COINS, false);
        // Sorted by value so that the two smallest outputs are chosen whatever order the wallet
        // lists them in: of 9, 3 and 5 these would be 3 and 5. A wallet with fewer than two
        // outputs just selects what it has.
        std::sort(vCoins.begin(), vCoins.end(),
                  [](const COutput& a, const COutput& b) { return a.Value() < b.Value(); });
        for (size_t i = 0; i < vCoins.size() && i < 2; ++i)
            CoinControlDialog::coinControl->SelectOutpoint(COutPoint(vCoins[i].tx->GetHash(), vCoins[i].nOut));
        // Built after the option is on and the inputs are selected, so the dialog can show both
        // from the start.
        SendCoinsDialog page;
        page.setModel(&model);
        page.resize(850, 480);
        SendCoinsEntry* row = page.findChild<SendCoinsEntry*>();
        row->findChild<QLineEdit*>("payTo")->setText(QString::fromStdString(strPayee));
        row->findChild<BrevaltAmountField*>("payAmount")->setValue(1250000000);
        pictures.sendCoinControl = GrabShown(page);
        // The selection is static and shared by every dialog in the process. It is cleared, and
        // the option turned off, so that nothing later inherits the two inputs.
        CoinControlDialog::coinControl->Reset();
        options.setData(options.index(OptionsModel::CoinControlFeatures), false);
    }
    // The flag and the style sheet belong to the whole application. Both are set before the page
    // is built and both are undone right after the grab; otherwise the pictures that follow would
    // come out dark.
    fUseBlackTheme = true;
    GUIUtil::SetBlackThemeQSS(*qApp);
    pictures.overviewDark = GrabOverview(model);
    qApp->setStyleSheet(QString());
    fUseBlackTheme = false;

    CKey watched;
    // The key stays outside the wallet, which gets only the address. The block is mined before the
    // import, so the wallet finds the coinbase through the rescan that the last argument of
    // importaddress asks for.
    if (watched.MakeNewKey(true) && node.MineTo(GetScriptForDestination(watched.GetPubKey().GetID()), 1)) {
        CallTable("importaddress",
                  json_spirit::Array{CtavrincoinAddress(watched.GetPubKey().GetID()).ToString(), "watched", true});
        // A coinbase just mined has not matured, so it is the immature watch-only balance that
        // shows the rescan has been counted.
        if (!WaitWithEvents([&] { return model.haveWatchOnly() && model.getWatchImmatureBalance() > 0; }))
            fprintf(stderr, "node pictures: the watched coinbase did not count\n");
    }
    // Comes after the other wallet pictures because the import changes the wallet for the rest of
    // the session. If the wait above failed, the page is still grabbed as it stands.
    pictures.overviewWatchOnly = GrabOverview(model);
    GrabMessagePages(pictures.messagesList, pictures.messagesConversation);
    pictures.historyWatchOnly = GrabHistory(model, false);
    return pictures;
}

// Passes the dialog to the caller, who then owns it. The stored pointer is cleared so that it
// cannot be handed out twice; a second call, or a session without a matching row, gives an empty
// dialog and never null.
QWidget* TransactionDetails()
{
    QWidget* shown = NodeSession().details;
    NodeSession().details = nullptr;
    if (!shown)
        shown = new QDialog;
    shown->show();
    return shown;
}

// A grab made while the node lived, shown at its own size.
QWidget* Picture(const QPixmap& pixmap)
{
    // A step that was not reached leaves a null pixmap, whose size is 0 by 0, and the label is
    // then empty.
    QLabel* label = new QLabel;
    label->setPixmap(pixmap);
    label->setContentsMargins(0, 0, 0, 0);
    label->resize(pixmap.size());
    label->show();
    return label;
}

// The mode decides which form of the dialog is built; the texts are put straight into its fields,
// without any model behind it. The caller owns the dialog.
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
    // The box is put together here and not raised by EditAddressDialog, so a change to the wording
    // there has to be repeated here by hand.
    QMessageBox* box = new QMessageBox(
        QMessageBox::Warning, "New sending address",
        "The entered address \"TXa5CGhmzr6kSUGZTwRZYfxRVkBgwbRiH\" is not a valid Tavrin address.", QMessageBox::Ok);
    // Plain text stops Qt from guessing whether the message is rich text.
    box->setTextFormat(Qt::PlainText);
    box->show();
    return box;
}

// The passphrase dialog in a mode, its shown fields filled.
QWidget* Passphrase(AskPassphraseDialog::Mode mode)
{
    AskPassphraseDialog* dialog = new AskPassphraseDialog(mode);
    for (const char* name : {"passEdit1", "passEdit2", "passEdit3"}) {
        QLineEdit* edit = dialog->findChild<QLineEdit*>(name);
        // The dialog is not on screen yet, so isVisible would be false for every field. isHidden
        // is true only for the fields that were hidden explicitly, which tells apart the ones this
        // mode uses.
        if (!edit->isHidden())
            edit->setText("correct horse battery");
    }
    dialog->show();
    return dialog;
}

// The unlock dialog after a capital typed without Shift.
QWidget* PassphraseCapsLock()
{
    QWidget* dialog = Passphrase(AskPassphraseDialog::Unlock);
    QLineEdit* edit = dialog->findChild<QLineEdit*>("passEdit1");
    // The event carries the text "C" but no Shift modifier, a combination that a keyboard gives
    // when Caps Lock is on.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_C, Qt::NoModifier, "C");
    // sendEvent delivers the event before it returns and does not take ownership, so an event on
    // the stack is fine here; postEvent would need one from the heap.
    QApplication::sendEvent(edit, &press);
    return dialog;
}

} // namespace

// The functions run only when a picture is wanted. The first one that needs NodeSession pays for
// the whole session, and the others reuse its grabs.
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
    shots.push_back({"passphrase-encrypt", [] { return Passphrase(AskPassphraseDialog::Encrypt); }});
    shots.push_back({"passphrase-unlock-staking", [] { return Passphrase(AskPassphraseDialog::UnlockStaking); }});
    shots.push_back({"passphrase-change", [] { return Passphrase(AskPassphraseDialog::ChangePass); }});
    shots.push_back({"passphrase-capslock", PassphraseCapsLock});
    shots.push_back({"overview", [] { return Picture(NodeSession().overview); }});
    shots.push_back({"overview-dark", [] { return Picture(NodeSession().overviewDark); }});
    shots.push_back({"overview-watchonly", [] { return Picture(NodeSession().overviewWatchOnly); }});
    shots.push_back({"addressbook-sending", [] { return Picture(NodeSession().sendingBook); }});
    shots.push_back({"addressbook-receiving", [] { return Picture(NodeSession().receivingBook); }});
    shots.push_back({"send-entry", [] { return Picture(NodeSession().sendEntry); }});
    shots.push_back({"send-entry-invalid", [] { return Picture(NodeSession().sendEntryInvalid); }});
    shots.push_back({"messages-list", [] { return Picture(NodeSession().messagesList); }});
    shots.push_back({"messages-conversation", [] { return Picture(NodeSession().messagesConversation); }});
    shots.push_back({"send", [] { return Picture(NodeSession().send); }});
    shots.push_back({"send-two-rows", [] { return Picture(NodeSession().sendTwoRows); }});
    shots.push_back({"send-confirm", [] { return Picture(NodeSession().sendConfirm); }});
    shots.push_back({"send-coincontrol", [] { return Picture(NodeSession().sendCoinControl); }});
    shots.push_back({"overview-mixing-panel", [] { return Picture(NodeSession().mixingPanel); }});
    shots.push_back({"coincontrol-tree", [] { return Picture(NodeSession().coinControlTree); }});
    shots.push_back({"coincontrol-list", [] { return Picture(NodeSession().coinControlList); }});
    shots.push_back({"history", [] { return Picture(NodeSession().history); }});
    shots.push_back({"history-range", [] { return Picture(NodeSession().historyRange); }});
    shots.push_back({"history-watchonly", [] { return Picture(NodeSession().historyWatchOnly); }});
    shots.push_back({"sign-message", [] { return Picture(NodeSession().signMessage); }});
    shots.push_back({"verify-message-ok", [] { return Picture(NodeSession().verifyOk); }});
    shots.push_back({"verify-message-failed", [] { return Picture(NodeSession().verifyFailed); }});
}
