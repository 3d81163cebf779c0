/*
 * Drives the payment form: recipient rows are validated, prepared into a transaction by the wallet
 * model, confirmed by the user and sent. on_sendButton_clicked() collects the rows and has the
 * wallet unlocked, send() prepares, asks and commits, and endPayment() closes the attempt. In
 * between, fPasteAllowed is false and recipients arriving through pasteEntry() wait in
 * heldRecipients. The mixing and lock choices, the selected coins and the change address live in
 * the static CoinControlDialog::coinControl, shared with the coin control dialog, so
 * coinControlUpdateLabels() reads them back after changes. Nothing can be sent before setModel().
 */
#include "gui/sendcoinsdialog.h"

#include "gui/addresstablemodel.h"
#include "gui/brevaltunits.h"
#include "gui/coincontroldialog.h"
#include "gui/guiutil.h"
#include "gui/optionsmodel.h"
#include "gui/sendcoinsentry.h"
#include "gui/walletmodeltransaction.h"

#include "base58.h"
#include "blockindex.h"
#include "coincontrol.h"
#include "coinselection.h"
#include "key.h"
#include "sporkstate.h"
#include "sync.h"
#include "util.h"

#include "ui_sendcoinsdialog.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QScrollBar>
#include <QSettings>

#include <algorithm>

namespace
{
// The window's message styles (icon, OK button, modal bit), as its message
// slot reads them.
const unsigned int STYLE_WARNING = 0x10000401;
const unsigned int STYLE_ERROR = 0x10000402;

// Mixing rounds an amount up to this step.
const CAmount FOGWEAVE_ROUNDING = 10000000;
// The confirmation lists at most this many recipients.
const int MAX_CONFIRM_LINES = 10;
} // namespace

SendCoinsDialog::SendCoinsDialog(QWidget* parent) : QDialog(parent), ui(new Ui::SendCoinsDialog)
{
    ui->setupUi(this);
    ui->addButton->setIcon(QIcon());
    ui->clearButton->setIcon(QIcon());
    ui->sendButton->setIcon(QIcon());

    // The coin-control panel.
    ui->lineEditCoinControlChange->setPlaceholderText(
        tr("Enter a Tavrin address (e.g. Tavrin_Address_Here_QsAqFckyf9pRHN)"));
    ui->lineEditCoinControlChange->setFont(GUIUtil::brevaltAddressFont());
    connect(ui->pushButtonCoinControl, &QPushButton::clicked, this, &SendCoinsDialog::coinControlButtonClicked);
    connect(ui->checkBoxCoinControlChange, &QCheckBox::stateChanged, this,
            &SendCoinsDialog::coinControlChangeChecked);
    connect(ui->lineEditCoinControlChange, &QLineEdit::textEdited, this, &SendCoinsDialog::coinControlChangeEdited);
    // QT_TR_NOOP only marks the texts for translation; tr() in the loop below does the lookup, so
    // a new entry needs the marker to be translated.
    const struct {
        const char* text;
        QLabel* label;
        void (SendCoinsDialog::*slot)();
    } copies[] = {
        {QT_TR_NOOP("Copy quantity"), ui->labelCoinControlQuantity, &SendCoinsDialog::coinControlClipboardQuantity},
        {QT_TR_NOOP("Copy amount"), ui->labelCoinControlAmount, &SendCoinsDialog::coinControlClipboardAmount},
        {QT_TR_NOOP("Copy fee"), ui->labelCoinControlFee, &SendCoinsDialog::coinControlClipboardFee},
        {QT_TR_NOOP("Copy after fee"), ui->labelCoinControlAfterFee, &SendCoinsDialog::coinControlClipboardAfterFee},
        {QT_TR_NOOP("Copy bytes"), ui->labelCoinControlBytes, &SendCoinsDialog::coinControlClipboardBytes},
        {QT_TR_NOOP("Copy priority"), ui->labelCoinControlPriority, &SendCoinsDialog::coinControlClipboardPriority},
        {QT_TR_NOOP("Copy low output"), ui->labelCoinControlLowOutput,
         &SendCoinsDialog::coinControlClipboardLowOutput},
        {QT_TR_NOOP("Copy change"), ui->labelCoinControlChange, &SendCoinsDialog::coinControlClipboardChange},
    };
    for (const auto& c : copies) {
        QAction* action = new QAction(tr(c.text), this);
        connect(action, &QAction::triggered, this, c.slot);
        c.label->addAction(action);
    }

    // The first row is made before there is a model; setModel() hands the model to it later. From
    // here on clear() and removeEntry() put a blank row back whenever they empty the form.
    addEntry();
    connect(ui->addButton, &QPushButton::clicked, this, &SendCoinsDialog::addEntry);
    connect(ui->clearButton, &QPushButton::clicked, this, &SendCoinsDialog::clear);

    QSettings settings;
    if (!settings.contains("bUseFogWeave"))
        settings.setValue("bUseFogWeave", false);
    if (!settings.contains("bUseRapidseal"))
        settings.setValue("bUseRapidseal", false);
    // A stored true counts below only if its box is shown. Once there is a model, setBalance()
    // overwrites bUseFogWeave with chosen(), so a stored true for a hidden box turns false;
    // bUseRapidseal is rewritten in updateRapidseal().
    const bool fStoredFogweave = settings.value("bUseFogWeave").toBool();
    const bool fStoredRapidseal = settings.value("bUseRapidseal").toBool();

    // Shared by the whole program and used without a null check, so the object must exist before
    // this dialog is built.
    CCoinControl* coinControl = CoinControlDialog::coinControl;
    if (fLiteMode) {
        ui->checkUseFogweave->setChecked(false);
        ui->checkUseFogweave->hide();
        ui->checkRapidseal->hide();
        coinControl->useFogweave = false;
        coinControl->useRapidseal = false;
    } else {
        // The boxes are not shown: a stored choice would bind every payment
        // (denominated coins only, the change given up as fee; or an instant
        // lock) with no way to see or undo it.
        ui->checkUseFogweave->setChecked(fStoredFogweave && shown(ui->checkUseFogweave));
        ui->checkRapidseal->setChecked(fStoredRapidseal && shown(ui->checkRapidseal));
        coinControl->useFogweave = ui->checkUseFogweave->isChecked();
        coinControl->useRapidseal = ui->checkRapidseal->isChecked();
    }
    // Connected only now: restoring the boxes above triggers nothing.
    connect(ui->checkUseFogweave, &QCheckBox::stateChanged, this, &SendCoinsDialog::updateDisplayUnit);
    connect(ui->checkRapidseal, &QCheckBox::stateChanged, this, &SendCoinsDialog::updateRapidseal);
}

SendCoinsDialog::~SendCoinsDialog()
{
    // Frees only the struct of pointers; the widgets are children of the dialog and Qt deletes
    // them.
    delete ui;
}

// Asks whether the box would be visible if this dialog were. isVisible() would be false for any
// box while the dialog itself is hidden, as it is during construction.
bool SendCoinsDialog::shown(const QCheckBox* box) const
{
    return box->isVisibleTo(this);
}

// A hidden box counts as off even when it is checked, which can happen because
// coinControlUpdateLabels() sets the check mark from the shared flag.
bool SendCoinsDialog::chosen(const QCheckBox* box) const
{
    return shown(box) && box->isChecked();
}

// Unit 0 is the fallback without a model or its options, so callers need no check of their own.
int SendCoinsDialog::displayUnit() const
{
    return model && model->getOptionsModel() ? model->getOptionsModel()->getDisplayUnit() : 0;
}

void SendCoinsDialog::setClientModel(ClientModel* clientModelIn)
{
    clientModel = clientModelIn;
}

// Rows made before this call get the model here, later ones in addEntry(). Without a model or its
// options the method stops early, and no signals are connected.
void SendCoinsDialog::setModel(WalletModel* modelIn)
{
    model = modelIn;
    if (!model || !model->getOptionsModel())
        return;

    for (SendCoinsEntry* entry : rows())
        entry->setModel(model);

    // The zeros fill parameters that setBalance() ignores; it takes them only to match the
    // balanceChanged signal connected next.
    setBalance(model->getBalance(), 0, 0, 0, model->getAnonymizedBalance(), 0, 0, 0, 0);
    connect(model, &WalletModel::balanceChanged, this, &SendCoinsDialog::setBalance);
    OptionsModel* options = model->getOptionsModel();
    connect(options, &OptionsModel::displayUnitChanged, this, &SendCoinsDialog::updateDisplayUnit);
    updateDisplayUnit();

    // The coin-control panel follows the option, the unit and the fee.
    connect(options, &OptionsModel::displayUnitChanged, this, &SendCoinsDialog::coinControlUpdateLabels);
    connect(options, &OptionsModel::coinControlFeaturesChanged, this, &SendCoinsDialog::coinControlFeatureChanged);
    connect(options, &OptionsModel::transactionFeeChanged, this, &SendCoinsDialog::coinControlUpdateLabels);
    ui->frameCoinControl->setVisible(options->getCoinControlFeatures());
    coinControlUpdateLabels();
}

// The layout is the only record of the rows, so its order is the payment order and decides which
// recipient is recipients[0]. Layout items that are not recipient rows are skipped.
QList<SendCoinsEntry*> SendCoinsDialog::rows() const
{
    QList<SendCoinsEntry*> out;
    for (int i = 0; i < ui->entries->count(); ++i) {
        SendCoinsEntry* entry = qobject_cast<SendCoinsEntry*>(ui->entries->itemAt(i)->widget());
        if (entry)
            out.append(entry);
    }
    return out;
}

void SendCoinsDialog::on_sendButton_clicked()
{
    if (!model || !model->getOptionsModel())
        return;

    QList<SendCoinsRecipient> recipients;
    bool valid = true;
    for (SendCoinsEntry* entry : rows()) {
        // Every row is checked, so that all bad fields are marked at once.
        if (entry->validate())
            recipients.append(entry->getValue());
        else
            valid = false;
    }
    // One bad row stops the whole payment. Past this point recipients has at least one entry,
    // which the uses of recipients[0] below rely on.
    if (!valid || recipients.isEmpty())
        return;

    const int unit = displayUnit();
    QString strFunds = tr("using") + " <b>" + tr("anonymous funds") + "</b>";
    QString strFee;
    // Only the first recipient's coin type and lock flag reach the wallet.
    if (chosen(ui->checkUseFogweave)) {
        recipients[0].coinType = ONLY_DENOMINATED;
        strFee = tr("(fogweave requires this amount to be rounded up to the nearest %1).")
                     .arg(BrevaltUnits::formatWithUnit(unit, FOGWEAVE_ROUNDING));
    } else {
        recipients[0].coinType = ALL_COINS;
        strFunds = tr("using") + " <b>" + tr("any available funds (not recommended)") + "</b>";
    }
    if (chosen(ui->checkRapidseal)) {
        recipients[0].useRapidseal = true;
        strFunds += " " + tr("and Rapidseal");
    } else {
        recipients[0].useRapidseal = false;
    }

    QStringList formatted;
    for (const SendCoinsRecipient& rcp : recipients) {
        const QString amount = "<b>" + BrevaltUnits::formatHtmlWithUnit(unit, rcp.amount) + "</b> " + strFunds;
        const QString address = "<span style='font-family: monospace;'>" + rcp.address + "</span>";
        // The two-argument arg() fills both places in one pass, so a percent sign and digit inside
        // the amount text would not be mistaken for a place.
        formatted.append(tr("%1 to %2").arg(amount, address));
    }

    // The unlock request and the confirmation box can let other events in, such as a payment URI.
    // A row added then would be wiped by the clear() that follows a successful send, so
    // pasteEntry() holds it instead. Each way out from here on must pass through endPayment().
    fPasteAllowed = false;
    const int status = model->getEncryptionStatus();
    // A wallet unlocked for mixing only is treated like a locked one: paying needs a full unlock.
    if (status == WalletModel::Locked || status == WalletModel::UnlockedForMixingOnly) {
        WalletModel::UnlockContext ctx(model->requestUnlock());
        if (!ctx.isValid()) {
            endPayment();
            return;
        }
        // Called inside this block so that ctx lives until the payment is over. Moved below it,
        // send() would run after the unlock context had been destroyed.
        send(recipients, strFee, formatted);
        return;
    }
    send(recipients, strFee, formatted);
}

void SendCoinsDialog::send(QList<SendCoinsRecipient> recipients, const QString& strFee, const QStringList& formatted)
{
    WalletModelTransaction currentTransaction(recipients);
    // With the option off, prepareTransaction() gets nullptr, so no coin selection or change
    // address reaches it through this argument.
    const bool fCoinControl = model->getOptionsModel()->getCoinControlFeatures();
    const WalletModel::SendCoinsReturn prepareStatus =
        model->prepareTransaction(currentTransaction, fCoinControl ? CoinControlDialog::coinControl : nullptr);
    const int unit = displayUnit();
    // Runs before the status check because a failure message may quote the fee; for SendOk it
    // returns without a word.
    processSendCoinsReturn(prepareStatus,
                           BrevaltUnits::formatWithUnit(unit, currentTransaction.getTransactionFee()));
    if (prepareStatus.status != WalletModel::SendOk) {
        endPayment();
        return;
    }

    const CAmount txFee = currentTransaction.getTransactionFee();
    // With 12 recipients the box lists 10 and ends with "(10 of 12 entries displayed)", while the
    // total below still covers all 12.
    const int nShown = std::min((int)formatted.size(), MAX_CONFIRM_LINES);
    QString questionString = tr("Are you sure you want to send?");
    questionString.append("<br /><br />");
    questionString.append(formatted.mid(0, nShown).join("<br />"));
    // Without a fee this whole part is left out, including strFee and the size. The size uses
    // units of 1000 bytes: 226 bytes show as "0.226 kB".
    if (txFee > 0) {
        questionString.append("<hr /><span style='color:#aa0000;'>");
        questionString.append(BrevaltUnits::formatHtmlWithUnit(unit, txFee));
        questionString.append("</span> ");
        questionString.append(tr("are added as transaction fee"));
        questionString.append(" ");
        questionString.append(strFee);
        questionString.append(
            " (" + QString::number((double)currentTransaction.getTransactionSize() / 1000, 'g', 6) + " kB)");
    }
    questionString.append("<hr />");
    const CAmount totalAmount = currentTransaction.getTotalTransactionAmount() + txFee;
    QStringList alternativeUnits;
    for (int u : BrevaltUnits::availableUnits()) {
        if (u != unit)
            alternativeUnits.append(BrevaltUnits::formatHtmlWithUnit(u, totalAmount));
    }
    // The pattern supplies the first "= " and the join the later ones, so each alternative unit
    // stands on its own line. For the same reason the current unit is left out of the list above.
    questionString.append(tr("Total Amount = <b>%1</b><br />= %2")
                              .arg(BrevaltUnits::formatHtmlWithUnit(unit, totalAmount),
                                   alternativeUnits.join("<br />= ")));
    questionString.append("<hr />");
    questionString.append(tr("<b>(%1 of %2 entries displayed)</b>").arg(nShown).arg(formatted.size()));

    // Cancel is both the default and the escape button, so pressing Enter or closing the box sends
    // nothing.
    const QMessageBox::StandardButton retval =
        QMessageBox::question(this, tr("Confirm send coins"), questionString,
                              QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
    if (retval == QMessageBox::Yes) {
        const WalletModel::SendCoinsReturn sendStatus =
            model->sendCoins(currentTransaction, CoinControlDialog::coinControl);
        processSendCoinsReturn(sendStatus);
        // After a failure the rows and the coin selection stay as they were, so the user can
        // correct them and try again.
        if (sendStatus.status == WalletModel::SendOk) {
            accept();
            // The coins just spent must not stay selected for the next payment. accept() has
            // already refreshed the labels, but with the old selection, hence the second refresh.
            CoinControlDialog::coinControl->UnselectAll();
            coinControlUpdateLabels();
        }
    }
    endPayment();
}

// Ends a payment attempt, whether sent, cancelled or failed. The flag is set first, or
// pasteEntry() would hold the recipients again. The list is copied and emptied before the loop
// because addEntry() processes events, which may start another payment that appends to
// heldRecipients. After a successful send two held recipients fill the blank row and one new row;
// after a cancel they follow the rows still there.
void SendCoinsDialog::endPayment()
{
    fPasteAllowed = true;
    const QList<SendCoinsRecipient> held = heldRecipients;
    heldRecipients.clear();
    for (const SendCoinsRecipient& rv : held)
        pasteEntry(rv);
}

void SendCoinsDialog::clear()
{
    // takeAt() passes the layout item to the caller, and deleting it does not delete its widget.
    // The widget is hidden at once because deleteLater() waits for the event loop and the old row
    // would stay on screen until then.
    while (ui->entries->count()) {
        QLayoutItem* item = ui->entries->takeAt(0);
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    addEntry();
    updateTabsAndLabels();
}

// Replaces QDialog's handling without calling it, so Escape empties the form and the dialog stays
// open.
void SendCoinsDialog::reject()
{
    clear();
}

// Likewise does not close the dialog; send() calls it to empty the form after a successful
// payment.
void SendCoinsDialog::accept()
{
    clear();
}

SendCoinsEntry* SendCoinsDialog::addEntry()
{
    SendCoinsEntry* entry = new SendCoinsEntry(this);
    entry->setModel(model);
    ui->entries->addWidget(entry);
    connect(entry, &SendCoinsEntry::removeEntry, this, &SendCoinsDialog::removeEntry);
    connect(entry, &SendCoinsEntry::payAmountChanged, this, &SendCoinsDialog::coinControlUpdateLabels);

    updateTabsAndLabels();
    entry->clear();
    entry->setFocus();

    // The new row in view.
    ui->scrollAreaWidgetContents->resize(ui->scrollAreaWidgetContents->sizeHint());
    // Lets the scroll area take in the new size, since otherwise the bar's maximum would still be
    // the one without the new row. Other events, including clicks, can therefore run inside
    // addEntry(), and callers must not count on unchanged state across it.
    QCoreApplication::processEvents();
    QScrollBar* bar = ui->scrollArea->verticalScrollBar();
    if (bar)
        bar->setValue(bar->maximum());
    return entry;
}

void SendCoinsDialog::removeEntry(SendCoinsEntry* entry)
{
    // A row already taken out but still waiting for deletion may signal again; the repeat is
    // ignored.
    if (ui->entries->indexOf(entry) < 0)
        return;
    entry->hide();
    // Out of the layout at once: the figures and the tab chain below must
    // not count a row that is only waiting for its deletion.
    ui->entries->removeWidget(entry);
    if (ui->entries->count() == 0)
        addEntry();
    // Deferred because the row itself emitted the signal that led here, and deleting it now would
    // destroy the sender in the middle of its own call.
    entry->deleteLater();
    updateTabsAndLabels();
}

void SendCoinsDialog::updateTabsAndLabels()
{
    setupTabChain(nullptr);
    coinControlUpdateLabels();
}

// Links the rows in layout order, then the send, clear and add buttons. The last widget is
// returned so that a caller can continue the chain from it.
QWidget* SendCoinsDialog::setupTabChain(QWidget* prev)
{
    for (SendCoinsEntry* entry : rows())
        prev = entry->setupTabChain(prev);
    QWidget::setTabOrder(prev, ui->sendButton);
    QWidget::setTabOrder(ui->sendButton, ui->clearButton);
    QWidget::setTabOrder(ui->clearButton, ui->addButton);
    return ui->addButton;
}

void SendCoinsDialog::setAddress(const QString& address)
{
    const QList<SendCoinsEntry*> entries = rows();
    // Only a single blank row is reused: with two blank rows the address goes into a third.
    SendCoinsEntry* entry = entries.size() == 1 && entries[0]->isClear() ? entries[0] : addEntry();
    entry->setAddress(address);
}

// Fills the form from outside, through a URI or a held recipient. During a payment the recipient
// is only queued, and endPayment() calls this again for it.
void SendCoinsDialog::pasteEntry(const SendCoinsRecipient& rv)
{
    if (!fPasteAllowed) {
        heldRecipients.append(rv);
        return;
    }
    const QList<SendCoinsEntry*> entries = rows();
    SendCoinsEntry* entry = entries.size() == 1 && entries[0]->isClear() ? entries[0] : addEntry();
    entry->setValue(rv);
    updateTabsAndLabels();
}

// True means the URI was accepted, not that a row exists already: during a payment pasteEntry()
// only holds it.
bool SendCoinsDialog::handleURI(const QString& uri)
{
    SendCoinsRecipient rv;
    if (!GUIUtil::parseBrevaltURI(uri, &rv))
        return false;
    // Base58 only: a stealth address is refused.
    if (!CtavrincoinAddress(rv.address.toStdString()).IsValid())
        return false;
    pasteEntry(rv);
    return true;
}

void SendCoinsDialog::setBalance(const CAmount& balance, const CAmount& stake, const CAmount& unconfirmedBalance,
                                 const CAmount& immatureBalance, const CAmount& anonymizedBalance,
                                 const CAmount& watchOnlyBalance, const CAmount& watchOnlyStake,
                                 const CAmount& watchUnconfBalance, const CAmount& watchImmatureBalance)
{
    Q_UNUSED(stake);
    Q_UNUSED(unconfirmedBalance);
    Q_UNUSED(immatureBalance);
    Q_UNUSED(watchOnlyBalance);
    Q_UNUSED(watchOnlyStake);
    Q_UNUSED(watchUnconfBalance);
    Q_UNUSED(watchImmatureBalance);
    if (!model || !model->getOptionsModel())
        return;
    // Besides refreshing the label, each call stores the mixing choice. A toggled box is saved
    // this way too, through updateDisplayUnit().
    const bool fFogweave = chosen(ui->checkUseFogweave);
    QSettings().setValue("bUseFogWeave", fFogweave);
    ui->labelBalance->setText(BrevaltUnits::formatWithUnit(displayUnit(), fFogweave ? anonymizedBalance : balance));
}

void SendCoinsDialog::updateDisplayUnit()
{
    // Only tries the lock, so the GUI thread never waits here for other work holding cs_main. If
    // it is taken, the call changes nothing and the label keeps its text until a later update.
    TRY_LOCK(cs_main, lockMain);
    if (!lockMain || !model)
        return;
    setBalance(model->getBalance(), 0, 0, 0, model->getAnonymizedBalance(), 0, 0, 0, 0);
    // Must come before coinControlUpdateLabels(), which copies this flag back to the box; the
    // other way round, the user's click would be undone. Once flag and box agree, setChecked()
    // emits no signal, so the two methods do not call each other endlessly.
    CoinControlDialog::coinControl->useFogweave = chosen(ui->checkUseFogweave);
    coinControlUpdateLabels();
}

void SendCoinsDialog::updateRapidseal()
{
    const bool fRapidseal = chosen(ui->checkRapidseal);
    QSettings().setValue("bUseRapidseal", fRapidseal);
    // The balance label does not depend on this choice, so unlike the mixing box it needs no
    // setBalance() and no lock.
    CoinControlDialog::coinControl->useRapidseal = fRapidseal;
    coinControlUpdateLabels();
}

// Turns a wallet status into a message for the main window. Texts go out as warnings unless their
// case raises the style to an error; msgArg is used only for the total that exceeds the balance
// once the fee is added.
void SendCoinsDialog::processSendCoinsReturn(const WalletModel::SendCoinsReturn& sendCoinsReturn,
                                             const QString& msgArg)
{
    QString text;
    unsigned int style = STYLE_WARNING;
    switch (sendCoinsReturn.status) {
    case WalletModel::AmountNotPositive:
        text = tr("The amount to pay must be larger than 0.");
        break;
    case WalletModel::AddressInvalid:
        text = tr("The recipient address is not valid, please recheck.");
        break;
    case WalletModel::AmountOverBalance:
        text = tr("The amount exceeds your balance.");
        break;
    case WalletModel::AmountWithFeeOverBalance:
        text = tr("The total exceeds your balance when the %1 transaction fee is included.").arg(msgArg);
        break;
    case WalletModel::AddressDuplicate:
        text = tr("Duplicate address found, can only send to each address once per send operation.");
        break;
    case WalletModel::CreationFailed:
        text = tr("Error: Transaction creation failed!");
        style = STYLE_ERROR;
        break;
    case WalletModel::RapidsealLimitExceeded:
        // The limit the wallet model applies: the spork's value in whole coins.
        text = tr("Rapidseal doesn't support sending values that high yet. Transactions are currently limited to "
                  "%1 TVR.")
                   .arg(GetSporkValue(SPORK_5_MAX_VALUE));
        style = STYLE_ERROR;
        break;
    case WalletModel::CommitRejected:
        text = tr("Error: The transaction was rejected. This might happen if some of the coins in your wallet were "
                  "already spent, such as if you used a copy of wallet.dat and coins were spent in the copy but not "
                  "marked as spent here.");
        style = STYLE_ERROR;
        break;
    case WalletModel::NarrationTooLong:
        text = tr("Error: Narration is too long.");
        break;
    case WalletModel::AnonymizeOnlyUnlocked:
        // Shown directly in a box of its own, so the method returns instead of also emitting
        // message().
        QMessageBox::warning(this, tr("Send Coins"), tr("Error: The wallet was unlocked only to anonymize coins."),
                             QMessageBox::Ok, QMessageBox::Ok);
        return;
    case WalletModel::FeeInsane:
        // The wallet model's limit counts per byte of the transaction.
        text = tr("A fee %1 times higher than %2 per byte is considered an insanely high fee.")
                   .arg(10000)
                   .arg(BrevaltUnits::formatWithUnit(displayUnit(), 1000));
        break;
    // The wallet model reports these itself (or a declined fee, which needs
    // no word).
    case WalletModel::CreationFailedReported:
    case WalletModel::StealthSendFailed:
    case WalletModel::SendOk:
    // An unlisted status ends silently as well, so a new one needs its own case to be seen by the
    // user.
    default:
        return;
    }
    Q_EMIT message(tr("Send Coins"), text, false, style);
}

// The coin-control panel.

void SendCoinsDialog::coinControlUpdateLabels()
{
    // With the option off nothing below runs, and the calls made while the dialog is being built
    // end here too, as there is no model yet.
    if (!model || !model->getOptionsModel() || !model->getOptionsModel()->getCoinControlFeatures())
        return;

    // Rebuilt from the present rows on each call, so amounts of removed rows do not linger in this
    // shared list.
    CoinControlDialog::payAmounts.clear();
    for (SendCoinsEntry* entry : rows())
        CoinControlDialog::payAmounts.append(entry->getValue().amount);

    // The coin control dialog may have cleared the mixing flag.
    ui->checkUseFogweave->setChecked(CoinControlDialog::coinControl->useFogweave);

    if (CoinControlDialog::coinControl->HasSelection()) {
        CoinControlDialog::updateLabels(model, this);
        ui->labelCoinControlAutomaticallySelected->hide();
        ui->widgetCoinControl->show();
    } else {
        ui->labelCoinControlAutomaticallySelected->show();
        ui->widgetCoinControl->hide();
        // Hidden explicitly, or a warning raised for an earlier manual selection could outlast it.
        ui->labelCoinControlInsuffFunds->hide();
    }
}

// Switching the option off resets the shared object, so choices made in the panel do not live on
// where the user can no longer see them.
void SendCoinsDialog::coinControlFeatureChanged(bool checked)
{
    ui->frameCoinControl->setVisible(checked);
    if (checked)
        coinControlUpdateLabels();
    else if (model)
        CoinControlDialog::coinControl->Reset();
}

void SendCoinsDialog::coinControlButtonClicked()
{
    CoinControlDialog dlg;
    dlg.setModel(model);
    // Blocks until the dialog is closed. Its result is not needed, because the labels are
    // refreshed from the shared object whichever way it ended.
    dlg.exec();
    coinControlUpdateLabels();
}

// Unticking drops the change address but leaves the typed text in the field; ticking again checks
// that text anew, so it need not be retyped.
void SendCoinsDialog::coinControlChangeChecked(int state)
{
    if (state == Qt::Unchecked) {
        CoinControlDialog::coinControl->changeDestination = CNoDestination();
        ui->labelCoinControlChangeLabel->clear();
    } else {
        coinControlChangeEdited(ui->lineEditCoinControlChange->text());
    }
    ui->lineEditCoinControlChange->setEnabled(state == Qt::Checked);
}

void SendCoinsDialog::coinControlChangeEdited(const QString& text)
{
    if (!model || !model->getAddressTableModel())
        return;
    // No change destination until the text is proven to be ours.
    CoinControlDialog::coinControl->changeDestination = CNoDestination();
    // Red is set up front for the warnings below, and only an address that passes every check
    // turns the label black. As this runs on each edit, a half-typed address leaves the change
    // destination unset.
    ui->labelCoinControlChangeLabel->setStyleSheet("QLabel{color:red;}");
    if (text.isEmpty()) {
        ui->labelCoinControlChangeLabel->setText("");
        return;
    }
    const CtavrincoinAddress addr(text.toStdString());
    if (!addr.IsValid()) {
        ui->labelCoinControlChangeLabel->setText(tr("Warning: Invalid Tavrin address"));
        return;
    }
    CKeyID keyid;
    CPubKey pubkey;
    // A script address has no key ID, and an address whose public key the wallet cannot supply
    // fails the second test. Both give the same warning and leave no change destination.
    if (!addr.GetKeyID(keyid) || !model->getPubKey(keyid, pubkey)) {
        ui->labelCoinControlChangeLabel->setText(tr("Warning: Unknown change address"));
        return;
    }
    ui->labelCoinControlChangeLabel->setStyleSheet("QLabel{color:black;}");
    const QString associatedLabel = model->getAddressTableModel()->labelForAddress(text);
    ui->labelCoinControlChangeLabel->setText(!associatedLabel.isEmpty() ? associatedLabel : tr("(no label)"));
    CoinControlDialog::coinControl->changeDestination = addr.Get();
}

namespace
{
// A figure without its unit: the text up to its first blank, all of it when
// it has none.
QString Number(const QLabel* label)
{
    const QString text = label->text();
    // "12.50 TVR" gives "12.50". Without a blank indexOf() returns -1, for which left() returns
    // the whole text.
    return text.left(text.indexOf(' '));
}
} // namespace

void SendCoinsDialog::coinControlClipboardQuantity()
{
    GUIUtil::setClipboard(ui->labelCoinControlQuantity->text());
}

void SendCoinsDialog::coinControlClipboardAmount()
{
    GUIUtil::setClipboard(Number(ui->labelCoinControlAmount));
}

void SendCoinsDialog::coinControlClipboardFee()
{
    // Any "~" is removed too, so "~0.01 TVR" is copied as the plain number "0.01".
    GUIUtil::setClipboard(Number(ui->labelCoinControlFee).remove('~'));
}

void SendCoinsDialog::coinControlClipboardAfterFee()
{
    GUIUtil::setClipboard(Number(ui->labelCoinControlAfterFee).remove('~'));
}

void SendCoinsDialog::coinControlClipboardBytes()
{
    // The text is taken whole rather than through Number(), and only the "~" is dropped.
    GUIUtil::setClipboard(ui->labelCoinControlBytes->text().remove('~'));
}

void SendCoinsDialog::coinControlClipboardPriority()
{
    GUIUtil::setClipboard(ui->labelCoinControlPriority->text());
}

void SendCoinsDialog::coinControlClipboardLowOutput()
{
    GUIUtil::setClipboard(ui->labelCoinControlLowOutput->text());
}

void SendCoinsDialog::coinControlClipboardChange()
{
    GUIUtil::setClipboard(Number(ui->labelCoinControlChange).remove('~'));
}
