/*
 * Fills a tree with the wallet's unspent outputs, lets the user check or lock them, and estimates
 * the size, priority, fee and change of a payment made from the checked ones. updateView rebuilds
 * the rows from the model; a click on a check box reaches viewItemChanged, which writes the choice
 * to the shared coinControl, and updateLabels computes the figures from that selection and
 * payAmounts, not from the rows. An output row's identity lives in its hidden hash and index
 * columns. Bulk changes disable the tree first, which holds back the recount after each row.
 */
#include "gui/coincontroldialog.h"
#include "ui_coincontroldialog.h"

#include "gui/addresstablemodel.h"
#include "gui/brevaltunits.h"
#include "gui/guiutil.h"
#include "gui/optionsmodel.h"
#include "gui/walletmodel.h"

#include "base58.h"
#include "coincontrol.h"
#include "coinselection.h"
#include "destination.h"
#include "transaction.h"
#include "txcheck.h"
#include "util.h"
#include "utilstrencodings.h"
#include "wallet.h"

#include <QAction>
#include <QBrush>
#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QTreeWidgetItem>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <ctime>
#include <limits>
#include <map>
#include <vector>

// Static and created at program load, so the selection outlives each dialog and each rebuild of
// the tree; updateView checks the rows again from it.
CCoinControl* CoinControlDialog::coinControl = new CCoinControl();
// One amount in granets per recipient. updateLabels accepts zeros: they add nothing to the sum and
// get no output in the fee rule, though they still count toward the size estimate.
QList<CAmount> CoinControlDialog::payAmounts;

namespace {

// Sizes of the estimate: a signed input, one more for an uncompressed key,
// an output, the fixed part of a transaction.
const unsigned int INPUT_BYTES = 148;
// A compressed public key takes 33 bytes and an uncompressed one 65, and 148 + 32 = 180.
const unsigned int UNCOMPRESSED_INPUT_BYTES = 180;
// 8 bytes of value, 1 of script length and 25 of key-hash script.
const unsigned int OUTPUT_BYTES = 34;
const unsigned int TX_OVERHEAD_BYTES = 10;
// Below this many granets an amount or a change is a low output.
const CAmount LOW_OUTPUT = 1000000;
// Above this priority a payment may go without a fee.
const double FREE_PRIORITY = 230400000.0;
// At or below this priority (the lower bound of "medium") the label is red.
const double LOW_PRIORITY = 576000.0;
// The size at which the bytes label turns red.
const unsigned int LARGE_BYTES = 10000;
// Hidden marker of an immature coin stake's row, on its confirmations cell:
// unlocking must not make it selectable.
const int ImmatureStakeRole = Qt::UserRole;

// Width of the amount key: every amount up to MAX_MONEY (17 digits) and
// beyond, so that text order is number order. Fifteen would order 10,000,000
// TVR or more (16 digits) below 9,000,000 TVR.
const int AMOUNT_KEY_WIDTH = 20;

const char* const LOCK_ICON = ":/icons/lock_closed";

// Orders by the plain text of the sort column (the padded keys rely on it),
// not by the locale's collation, which may skip blanks.
class CoinControlItem : public QTreeWidgetItem
{
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    // Blanks sort before digits, so a left-padded number compares by value: " 9" is below "10",
    // where the bare "9" would be above it. An item outside a tree has no sort column and uses
    // column 0.
    bool operator<(const QTreeWidgetItem& other) const override
    {
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        return text(column) < other.text(column);
    }
};

// A transaction hash is 64 hex digits, and address rows leave this column empty. While updateView
// is still filling a new row the test fails as well, so the early check state changes of that row
// do nothing in viewItemChanged.
bool IsOutputRow(const QTreeWidgetItem* item) { return item->text(CoinControlDialog::ColumnTxHash).length() == 64; }

// Rebuilds the outpoint from the two hidden texts, so call it only for rows that pass IsOutputRow;
// GetHex in updateView and SetHex here must stay a pair.
COutPoint OutPointOf(const QTreeWidgetItem* item)
{
    uint256 hash;
    hash.SetHex(item->text(CoinControlDialog::ColumnTxHash).toStdString());
    return COutPoint(hash, item->text(CoinControlDialog::ColumnOutputIndex).toUInt());
}

// The input size of an output's script: larger for a key id whose public key
// the wallet holds uncompressed.
unsigned int InputBytes(const WalletModel* model, const CTxDestination& dest)
{
    const CKeyID* keyID = boost::get<CKeyID>(&dest);
    CPubKey pubkey;
    // Compressed keys start with byte 2 or 3. A key the wallet does not hold, or a destination
    // that is no key id, falls back to the compressed size.
    if (keyID && model->getPubKey(*keyID, pubkey) && pubkey.size() > 0 && pubkey[0] != 2 && pubkey[0] != 3)
        return UNCOMPRESSED_INPUT_BYTES;
    return INPUT_BYTES;
}

int FogweaveRounds(const COutPoint& outpoint)
{
    // -4: no such output, shown as "n/a".
    return pwalletMain ? pwalletMain->GetInputFogweaveRounds(CTxIn(outpoint)) : -4;
}

// The visible column a sort key belongs to, and the key of a visible column.
int VisibleColumn(int column)
{
    switch (column) {
    case CoinControlDialog::ColumnAmountKey: return CoinControlDialog::ColumnAmount;
    case CoinControlDialog::ColumnPriorityKey: return CoinControlDialog::ColumnPriority;
    case CoinControlDialog::ColumnDateKey: return CoinControlDialog::ColumnDate;
    default: return column;
    }
}

int KeyColumn(int column)
{
    switch (column) {
    case CoinControlDialog::ColumnAmount: return CoinControlDialog::ColumnAmountKey;
    case CoinControlDialog::ColumnPriority: return CoinControlDialog::ColumnPriorityKey;
    case CoinControlDialog::ColumnDate: return CoinControlDialog::ColumnDateKey;
    default: return column;
    }
}

// A priority truncated toward zero, held within the 64-bit range.
qint64 Truncated(double d)
{
    // Converting a double beyond the qint64 range is undefined behaviour, and 9.2e18 lies just
    // under the limit of about 9.22e18.
    if (d >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    return (qint64)d;
}

void LogElapsed(const char* pszWhat, clock_t start)
{
    if (LogAcceptCategory(nullptr))
        LogPrintStr(strprintf("%s - Time elapsed: %f \n", pszWhat, (double)(clock() - start) / CLOCKS_PER_SEC));
}

// The label's text up to its first blank (all of it without one).
QString FirstWord(const QLabel* label) { return label->text().left(label->text().indexOf(" ")); }

} // namespace

CoinControlDialog::CoinControlDialog(QWidget* parent)
    : QDialog(parent), ui(new Ui::CoinControlDialog), model(nullptr), sortColumn(ColumnAmountKey),
      sortOrder(Qt::DescendingOrder), contextMenu(nullptr), contextMenuItem(nullptr)
{
    ui->setupUi(this);

    QAction* copyAddressAction = new QAction(tr("Copy address"), this);
    QAction* copyLabelAction = new QAction(tr("Copy label"), this);
    QAction* copyAmountAction = new QAction(tr("Copy amount"), this);
    copyTransactionHashAction = new QAction(tr("Copy transaction ID"), this);
    lockAction = new QAction(tr("Lock unspent"), this);
    unlockAction = new QAction(tr("Unlock unspent"), this);
    contextMenu = new QMenu(this);
    contextMenu->addAction(copyAddressAction);
    contextMenu->addAction(copyLabelAction);
    contextMenu->addAction(copyAmountAction);
    contextMenu->addAction(copyTransactionHashAction);
    contextMenu->addSeparator();
    contextMenu->addAction(lockAction);
    contextMenu->addAction(unlockAction);
    connect(copyAddressAction, &QAction::triggered, this, &CoinControlDialog::copyAddress);
    connect(copyLabelAction, &QAction::triggered, this, &CoinControlDialog::copyLabel);
    connect(copyAmountAction, &QAction::triggered, this, &CoinControlDialog::copyAmount);
    connect(copyTransactionHashAction, &QAction::triggered, this, &CoinControlDialog::copyTransactionHash);
    connect(lockAction, &QAction::triggered, this, &CoinControlDialog::lockCoin);
    connect(unlockAction, &QAction::triggered, this, &CoinControlDialog::unlockCoin);

    // One table ties each label to its menu text and slot. QT_TR_NOOP only marks the text for
    // translation; the tr call in the loop looks it up.
    const struct {
        QLabel* label;
        const char* text;
        void (CoinControlDialog::*slot)();
    } copies[] = {
        {ui->labelCoinControlQuantity, QT_TR_NOOP("Copy quantity"), &CoinControlDialog::clipboardQuantity},
        {ui->labelCoinControlAmount, QT_TR_NOOP("Copy amount"), &CoinControlDialog::clipboardAmount},
        {ui->labelCoinControlFee, QT_TR_NOOP("Copy fee"), &CoinControlDialog::clipboardFee},
        {ui->labelCoinControlAfterFee, QT_TR_NOOP("Copy after fee"), &CoinControlDialog::clipboardAfterFee},
        {ui->labelCoinControlBytes, QT_TR_NOOP("Copy bytes"), &CoinControlDialog::clipboardBytes},
        {ui->labelCoinControlPriority, QT_TR_NOOP("Copy priority"), &CoinControlDialog::clipboardPriority},
        {ui->labelCoinControlLowOutput, QT_TR_NOOP("Copy low output"), &CoinControlDialog::clipboardLowOutput},
        {ui->labelCoinControlChange, QT_TR_NOOP("Copy change"), &CoinControlDialog::clipboardChange},
    };
    for (const auto& copy : copies) {
        QAction* action = new QAction(tr(copy.text), this);
        connect(action, &QAction::triggered, this, copy.slot);
        copy.label->addAction(action);
    }

    connect(ui->treeWidget, &QWidget::customContextMenuRequested, this, &CoinControlDialog::showMenu);
    connect(ui->radioTreeMode, &QRadioButton::toggled, this, &CoinControlDialog::radioTreeMode);
    connect(ui->radioListMode, &QRadioButton::toggled, this, &CoinControlDialog::radioListMode);
    connect(ui->treeWidget, &QTreeWidget::itemChanged, this, &CoinControlDialog::viewItemChanged);
    ui->treeWidget->header()->setSectionsClickable(true);
    connect(ui->treeWidget->header(), &QHeaderView::sectionClicked, this, &CoinControlDialog::headerSectionClicked);
    connect(ui->buttonBox, &QDialogButtonBox::clicked, this, &CoinControlDialog::buttonBoxClicked);
    connect(ui->pushButtonSelectAll, &QPushButton::clicked, this, &CoinControlDialog::buttonSelectAllClicked);
    connect(ui->pushButtonToggleLock, &QPushButton::clicked, this, &CoinControlDialog::buttonToggleLockClicked);

    // Indexed by column number, so a new visible column needs its entry at the matching position.
    // fitColumns later treats these widths as minimums.
    const int widths[] = {84, 100, 170, 190, 120, 60, 100, 100};
    for (int column = ColumnCheckbox; column <= ColumnPriority; ++column)
        ui->treeWidget->setColumnWidth(column, widths[column]);
    for (int column = ColumnTxHash; column <= ColumnDateKey; ++column)
        ui->treeWidget->setColumnHidden(column, true);

    sortView(ColumnAmountKey, Qt::DescendingOrder);
}

CoinControlDialog::~CoinControlDialog() { delete ui; }

void CoinControlDialog::setModel(WalletModel* modelIn)
{
    model = modelIn;
    // The order matters: updateView drops locked outputs from the selection, so the figures are
    // computed after it. A null model, or one without options or address book, leaves the rows and
    // labels as they were.
    if (model && model->getOptionsModel() && model->getAddressTableModel()) {
        updateView();
        updateLabelLocked();
        updateLabels(model, this);
    }
}

// Prepends pad until s has at least n characters; a longer s is returned uncut, and pad must not
// be empty or a short s would never grow.
QString CoinControlDialog::strPad(QString s, int n, QString pad)
{
    while (s.length() < n)
        s = pad + s;
    return s;
}

// The bounds are exclusive: exactly 576000 is still "low-medium", which agrees with updateLabels
// turning the label red at or below LOW_PRIORITY.
QString CoinControlDialog::getPriorityLabel(double dPriority)
{
    if (dPriority > 5760000000.0)
        return tr("highest");
    if (dPriority > 576000000.0)
        return tr("high");
    if (dPriority > 57600000.0)
        return tr("medium-high");
    if (dPriority > 576000.0)
        return tr("medium");
    if (dPriority > 5760.0)
        return tr("low-medium");
    if (dPriority > 58.0)
        return tr("low");
    return tr("lowest");
}

void CoinControlDialog::showMenu(const QPoint& point)
{
    QTreeWidgetItem* item = ui->treeWidget->itemAt(point);
    if (!item)
        return;
    // Stored before the menu opens, because the copy and lock slots act on this row and not on the
    // current one.
    contextMenuItem = item;
    if (IsOutputRow(item)) {
        copyTransactionHashAction->setEnabled(true);
        const COutPoint outpoint = OutPointOf(item);
        const bool fLocked = model && model->isLockedCoin(outpoint.hash, outpoint.n);
        lockAction->setEnabled(!fLocked);
        unlockAction->setEnabled(fLocked);
    } else {
        copyTransactionHashAction->setEnabled(false);
        lockAction->setEnabled(false);
        unlockAction->setEnabled(false);
    }
    contextMenu->exec(QCursor::pos());
}

void CoinControlDialog::copyAmount()
{
    // Removes blanks and thin spaces (0x2009), the same characters that BrevaltUnits::parse
    // ignores, so the result is a bare number.
    if (contextMenuItem)
        GUIUtil::setClipboard(contextMenuItem->text(ColumnAmount).remove(' ').remove(QChar(0x2009)));
}

void CoinControlDialog::copyLabel()
{
    if (!contextMenuItem)
        return;
    // In tree mode an output on its group's own address leaves this cell empty, so the label comes
    // from the address row above it. A change output has its own "(change)" text and keeps it.
    if (ui->radioTreeMode->isChecked() && contextMenuItem->text(ColumnLabel).isEmpty() && contextMenuItem->parent())
        GUIUtil::setClipboard(contextMenuItem->parent()->text(ColumnLabel));
    else
        GUIUtil::setClipboard(contextMenuItem->text(ColumnLabel));
}

void CoinControlDialog::copyAddress()
{
    if (!contextMenuItem)
        return;
    if (ui->radioTreeMode->isChecked() && contextMenuItem->text(ColumnAddress).isEmpty() &&
        contextMenuItem->parent())
        GUIUtil::setClipboard(contextMenuItem->parent()->text(ColumnAddress));
    else
        GUIUtil::setClipboard(contextMenuItem->text(ColumnAddress));
}

void CoinControlDialog::copyTransactionHash()
{
    if (contextMenuItem)
        GUIUtil::setClipboard(contextMenuItem->text(ColumnTxHash));
}

void CoinControlDialog::lockCoin()
{
    if (!model || !contextMenuItem || !IsOutputRow(contextMenuItem))
        return;
    // Unchecking runs viewItemChanged, which takes the output out of the selection and recounts
    // the labels before the lock is set.
    if (contextMenuItem->checkState(ColumnCheckbox) == Qt::Checked)
        contextMenuItem->setCheckState(ColumnCheckbox, Qt::Unchecked);
    model->lockCoin(OutPointOf(contextMenuItem));
    contextMenuItem->setDisabled(true);
    contextMenuItem->setIcon(ColumnCheckbox, QIcon(LOCK_ICON));
    updateLabelLocked();
}

void CoinControlDialog::unlockCoin()
{
    if (!model || !contextMenuItem || !IsOutputRow(contextMenuItem))
        return;
    model->unlockCoin(OutPointOf(contextMenuItem));
    contextMenuItem->setDisabled(contextMenuItem->data(ColumnConfirmations, ImmatureStakeRole).toBool());
    contextMenuItem->setIcon(ColumnCheckbox, QIcon());
    updateLabelLocked();
}

void CoinControlDialog::clipboardQuantity() { GUIUtil::setClipboard(ui->labelCoinControlQuantity->text()); }

// The amount and its unit are separated by the label's first blank, so "12.50 TVR" is copied as
// "12.50".
void CoinControlDialog::clipboardAmount() { GUIUtil::setClipboard(FirstWord(ui->labelCoinControlAmount)); }

void CoinControlDialog::clipboardFee() { GUIUtil::setClipboard(FirstWord(ui->labelCoinControlFee).remove("~")); }

void CoinControlDialog::clipboardAfterFee()
{
    GUIUtil::setClipboard(FirstWord(ui->labelCoinControlAfterFee).remove("~"));
}

void CoinControlDialog::clipboardBytes() { GUIUtil::setClipboard(ui->labelCoinControlBytes->text().remove("~")); }

void CoinControlDialog::clipboardPriority() { GUIUtil::setClipboard(ui->labelCoinControlPriority->text()); }

void CoinControlDialog::clipboardLowOutput() { GUIUtil::setClipboard(ui->labelCoinControlLowOutput->text()); }

void CoinControlDialog::clipboardChange()
{
    GUIUtil::setClipboard(FirstWord(ui->labelCoinControlChange).remove("~"));
}

void CoinControlDialog::radioTreeMode(bool checked)
{
    // Switching modes toggles both radio buttons, one off and one on; reacting only to the checked
    // one builds the view once. The selection survives the rebuild because coinControl holds it.
    if (checked && model)
        updateView();
}

void CoinControlDialog::radioListMode(bool checked)
{
    if (checked && model)
        updateView();
}

// Receives text changes of an item as well, hence the filter on the check box column. An icon or
// flag change there passes too and merely repeats the current choice. Checking an address row
// changes its children, and each changed child then arrives here by itself.
void CoinControlDialog::viewItemChanged(QTreeWidgetItem* item, int column)
{
    if (column != ColumnCheckbox || !IsOutputRow(item))
        return;
    const COutPoint outpoint = OutPointOf(item);
    if (item->checkState(ColumnCheckbox) == Qt::Unchecked) {
        coinControl->UnselectOutpoint(outpoint);
    } else if (!(item->flags() & Qt::ItemIsEnabled)) {
        // Checked through its address row or select all: a locked or
        // immature output cannot be chosen. Comes back here unchecked.
        item->setCheckState(ColumnCheckbox, Qt::Unchecked);
    } else {
        coinControl->SelectOutpoint(outpoint);
        // The -4 of an unknown output also counts as too few rounds. Clearing useFogweave below
        // keeps the warning from repeating for further outputs, as in a select all.
        if (coinControl->useFogweave && FogweaveRounds(outpoint) < nFogweaveRounds) {
            QMessageBox::warning(this, windowTitle(),
                                 tr("Non-anonymized input selected. <b>Fogweave will be disabled.</b><br><br>If you "
                                    "still want to use Fogweave, please deselect all non-nonymized inputs first and "
                                    "then check Fogweave checkbox again."),
                                 QMessageBox::Ok, QMessageBox::Ok);
            coinControl->useFogweave = false;
        }
    }
    // A bulk change disables the tree and counts once at its end.
    if (ui->treeWidget->isEnabled())
        updateLabels(model, this);
}

void CoinControlDialog::headerSectionClicked(int logicalIndex)
{
    if (logicalIndex == ColumnCheckbox) {
        // The header moved the indicator on its own: put it back.
        setSortIndicator();
        return;
    }
    // Amount, priority and date are sorted by hidden keys, so the click is translated first;
    // comparing the visible column with sortColumn would never match for them and never reverse
    // the order.
    const int column = KeyColumn(logicalIndex);
    if (column == sortColumn) {
        sortOrder = sortOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    } else {
        sortColumn = column;
        // Names start from A, while numbers and dates start from the largest or newest.
        sortOrder = column == ColumnLabel || column == ColumnAddress ? Qt::AscendingOrder : Qt::DescendingOrder;
    }
    sortView(sortColumn, sortOrder);
}

void CoinControlDialog::sortView(int column, Qt::SortOrder order)
{
    sortColumn = column;
    sortOrder = order;
    // sortItems moves the header's indicator to the column being sorted, and operator< reads the
    // column back from there. The indicator may therefore go to the visible column only after the
    // sort.
    ui->treeWidget->sortItems(column, order);
    setSortIndicator();
}

void CoinControlDialog::setSortIndicator()
{
    ui->treeWidget->header()->setSortIndicator(VisibleColumn(sortColumn), sortOrder);
}

void CoinControlDialog::buttonBoxClicked(QAbstractButton* button)
{
    if (ui->buttonBox->buttonRole(button) == QDialogButtonBox::AcceptRole)
        done(QDialog::Accepted);
}

void CoinControlDialog::buttonSelectAllClicked()
{
    QTreeWidget* tree = ui->treeWidget;
    // Checks everything only if no row is checked, even partly; with one of three rows checked the
    // button clears all.
    Qt::CheckState state = Qt::Checked;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        if (tree->topLevelItem(i)->checkState(ColumnCheckbox) != Qt::Unchecked) {
            state = Qt::Unchecked;
            break;
        }
    }
    // viewItemChanged skips updateLabels while the tree is disabled, so the figures are computed
    // once below and not for each output.
    tree->setEnabled(false);
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tree->topLevelItem(i);
        if (item->checkState(ColumnCheckbox) != state)
            item->setCheckState(ColumnCheckbox, state);
    }
    tree->setEnabled(true);
    if (state == Qt::Unchecked)
        coinControl->UnselectAll();
    const clock_t start = clock();
    updateLabels(model, this);
    LogElapsed("CoinControlDialog::buttonSelectAllClicked(CoinControlDialog::updateLabels)", start);
}

void CoinControlDialog::buttonToggleLockClicked()
{
    // The loop below visits top-level rows only, and these are outputs in list mode but addresses
    // in tree mode.
    if (!ui->radioListMode->isChecked()) {
        QMessageBox msgBox(this);
        msgBox.setObjectName("lockMessageBox");
        msgBox.setText(tr("Please switch to \"List mode\" to use this function."));
        msgBox.exec();
        return;
    }
    if (!model)
        return;
    QTreeWidget* tree = ui->treeWidget;
    tree->setEnabled(false);
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tree->topLevelItem(i);
        if (!IsOutputRow(item))
            continue;
        const COutPoint outpoint = OutPointOf(item);
        // Each row is flipped on its own, so a mixed list is inverted: of five outputs with two
        // locked, the other three end up locked.
        if (model->isLockedCoin(outpoint.hash, outpoint.n)) {
            model->unlockCoin(outpoint);
            item->setDisabled(item->data(ColumnConfirmations, ImmatureStakeRole).toBool());
            item->setIcon(ColumnCheckbox, QIcon());
        } else {
            // The flag change reaches viewItemChanged, which unchecks the row.
            model->lockCoin(outpoint);
            item->setDisabled(true);
            item->setIcon(ColumnCheckbox, QIcon(LOCK_ICON));
        }
        updateLabelLocked();
    }
    tree->setEnabled(true);
    updateLabels(model, this);
}

void CoinControlDialog::updateLabelLocked()
{
    if (!model)
        return;
    std::vector<COutPoint> vOutpts;
    model->listLockedCoins(vOutpts);
    if (vOutpts.empty()) {
        ui->labelLocked->setVisible(false);
    } else {
        ui->labelLocked->setText(tr("(%1 locked)").arg(vOutpts.size()));
        ui->labelLocked->setVisible(true);
    }
}

void CoinControlDialog::updateView()
{
    if (!model || !model->getOptionsModel() || !model->getAddressTableModel())
        return;
    const clock_t start = clock();
    const bool fTreeMode = ui->radioTreeMode->isChecked();
    QTreeWidget* tree = ui->treeWidget;
    // clear deletes the rows, so the pointer has to be dropped with them or a later copy or lock
    // would use a freed item.
    contextMenuItem = nullptr;
    tree->clear();
    // Holds back the updateLabels call that each restored check mark would trigger. This function
    // does not recount, so a caller that needs fresh figures calls updateLabels afterwards.
    tree->setEnabled(false);
    const int unit = model->getOptionsModel()->getDisplayUnit();
    AddressTableModel* book = model->getAddressTableModel();

    std::map<QString, std::vector<ListedCoin> > mapCoins;
    model->listCoins(mapCoins);

    const Qt::ItemFlags outputFlags = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;
    for (const auto& group : mapCoins) {
        const QString& sWalletAddress = group.first;
        QString sWalletLabel = book->labelForAddress(sWalletAddress);
        if (sWalletLabel.isEmpty())
            sWalletLabel = tr("(no label)");

        QTreeWidgetItem* itemWalletAddress = nullptr;
        if (fTreeMode) {
            itemWalletAddress = new CoinControlItem(tree);
            // With automatic tristate the box follows the children, partly checked if they differ,
            // and a click on it sets all of them.
            itemWalletAddress->setFlags(outputFlags | Qt::ItemIsAutoTristate);
            itemWalletAddress->setCheckState(ColumnCheckbox, Qt::Unchecked);
            itemWalletAddress->setText(ColumnLabel, sWalletLabel);
            itemWalletAddress->setText(ColumnAddress, sWalletAddress);
        }

        CAmount nSum = 0;
        double dPrioritySum = 0;
        unsigned int nInputSum = 0;
        int nChildren = 0;
        for (const ListedCoin& coin : group.second) {
            QTreeWidgetItem* item =
                fTreeMode ? new CoinControlItem(itemWalletAddress) : new CoinControlItem(tree);
            item->setFlags(outputFlags);
            item->setCheckState(ColumnCheckbox, Qt::Unchecked);

            const CAmount nValue = coin.txout.nValue;
            unsigned int nInputSize = INPUT_BYTES;
            QString sAddress;
            CTxDestination dest;
            if (ExtractDestination(coin.txout.scriptPubKey, dest)) {
                sAddress = QString::fromStdString(CtavrincoinAddress(dest).ToString());
                // The address row above already shows this address in tree mode, so only a
                // different one is written.
                if (!fTreeMode || sAddress != sWalletAddress)
                    item->setText(ColumnAddress, sAddress);
                nInputSize = InputBytes(model, dest);
            }

            if (sAddress == sWalletAddress) {
                if (!fTreeMode) {
                    QString sLabel = book->labelForAddress(sAddress);
                    item->setText(ColumnLabel, sLabel.isEmpty() ? tr("(no label)") : sLabel);
                }
            } else {
                // Change the wallet traced back to the address, or no address.
                item->setToolTip(ColumnLabel, tr("change from %1 (%2)").arg(sWalletLabel).arg(sWalletAddress));
                item->setText(ColumnLabel, tr("(change)"));
            }

            item->setText(ColumnAmount, BrevaltUnits::format(unit, nValue));
            // 1.5 TVR becomes the key 150000000 with 11 blanks before it. The key is in granets,
            // so the order does not depend on the display unit.
            item->setText(ColumnAmountKey, strPad(QString::number(nValue), AMOUNT_KEY_WIDTH, " "));

            item->setText(ColumnDate, GUIUtil::dateTimeStr(coin.nTime));
            item->setText(ColumnDateKey, strPad(QString::number(coin.nTime), 20, " "));

            if (coin.fImmatureStake) {
                item->setBackground(ColumnConfirmations, QBrush(Qt::red));
                item->setData(ColumnConfirmations, ImmatureStakeRole, true);
                item->setDisabled(true);
            }

            const int nRounds = FogweaveRounds(coin.outpoint);
            // Padded, "n/a" sorts above the numbers: its n stands where a number of one or two
            // digits still has a blank.
            item->setText(ColumnFogweaveRounds,
                          strPad(nRounds >= 0 ? QString::number(nRounds) : tr("n/a"), 15, " "));

            item->setText(ColumnConfirmations, strPad(QString::number(coin.nDepth), 8, " "));

            // Value per byte times depth plus one. 1 TVR at depth 143 in a 148-byte input gives
            // 100000000 / 226 * 144, about 63.7 million, which is "medium-high".
            const double dPriority = ((double)nValue / (nInputSize + 78)) * (coin.nDepth + 1);
            item->setText(ColumnPriority, getPriorityLabel(dPriority));
            item->setText(ColumnPriorityKey, strPad(QString::number(Truncated(dPriority)), 20, " "));

            // From here on the row passes IsOutputRow, and the check box code below needs both
            // cells to find the outpoint.
            item->setText(ColumnTxHash, QString::fromStdString(coin.outpoint.hash.GetHex()));
            item->setText(ColumnOutputIndex, QString::number(coin.outpoint.n));

            if (model->isLockedCoin(coin.outpoint.hash, coin.outpoint.n)) {
                // Done before the selection test, so a locked output leaves the shared selection
                // and its row stays unchecked.
                coinControl->UnselectOutpoint(coin.outpoint);
                item->setDisabled(true);
                item->setIcon(ColumnCheckbox, QIcon(LOCK_ICON));
            }
            // Checking runs viewItemChanged, which takes an immature output back out because its
            // row is disabled.
            if (coinControl->IsOutpointSelected(coin.outpoint.hash, coin.outpoint.n))
                item->setCheckState(ColumnCheckbox, Qt::Checked);

            nSum += nValue;
            dPrioritySum += (double)nValue * (coin.nDepth + 1);
            nInputSum += nInputSize;
            ++nChildren;
        }

        if (fTreeMode) {
            itemWalletAddress->setText(ColumnCheckbox, "(" + QString::number(nChildren) + ")");
            itemWalletAddress->setText(ColumnAmount, BrevaltUnits::format(unit, nSum));
            itemWalletAddress->setText(ColumnAmountKey, strPad(QString::number(nSum), AMOUNT_KEY_WIDTH, " "));
            // Treats the group as one transaction that spends all its outputs: the sum of value
            // times depth plus one, over the total input bytes plus the same 78.
            const double dGroupPriority = dPrioritySum / (nInputSum + 78);
            itemWalletAddress->setText(ColumnPriority, getPriorityLabel(dGroupPriority));
            itemWalletAddress->setText(ColumnPriorityKey, strPad(QString::number(Truncated(dGroupPriority)), 20, " "));
        }
    }

    if (fTreeMode) {
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            if (tree->topLevelItem(i)->checkState(ColumnCheckbox) == Qt::PartiallyChecked)
                tree->topLevelItem(i)->setExpanded(true);
    }

    // The texts must be complete by now, since both the sort and the width measure read them.
    sortView(sortColumn, sortOrder);
    fitColumns();
    tree->setEnabled(true);
    LogElapsed("CoinControlDialog::updateView", start);
}

void CoinControlDialog::fitColumns()
{
    // The form's widths cut titles ("Fogweave Rounds", "Confirmations") and
    // large amounts: each shown column is as wide as its title and its cells
    // need, at least its own width, and the dialog grows to hold them within
    // the screen (beyond it the view scrolls).
    QTreeWidget* tree = ui->treeWidget;
    QHeaderView* header = tree->header();
    // Every row counts, also those of collapsed addresses, which the view's
    // own measure leaves out.
    const int nMargin = 2 * (tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1) + 4;
    int nNeeded = 0;
    for (int column = ColumnCheckbox; column <= ColumnPriority; ++column) {
        // Starts from the current width, so a column never shrinks here, not even when a rebuild
        // leaves shorter texts or the user has widened it.
        int nWidth = std::max(tree->columnWidth(column), header->sectionSizeHint(column));
        if (column != ColumnCheckbox) {
            for (QTreeWidgetItemIterator it(tree); *it; ++it)
                nWidth = std::max(nWidth, QFontMetrics((*it)->font(column)).horizontalAdvance((*it)->text(column)) + nMargin);
        }
        tree->setColumnWidth(column, nWidth);
        nNeeded += nWidth;
    }
    // Without any screen nRoom is the present width and the dialog does not grow.
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const int nRoom = screen ? screen->availableGeometry().width() * 9 / 10 : width();
    const int nAround = width() - tree->viewport()->width();
    // On a screen 1920 wide nRoom is 1728: a need of 1000 gives 1000, a need of 2000 gives 1728,
    // and a dialog already wider is not made narrower.
    resize(std::max(width(), std::min(nRoom, nNeeded + nAround)), height());
}

// Uses just its arguments and the static members and finds labels by object name, so another
// dialog with labels of these names can be filled by the same call. The work has three stages: the
// chosen inputs, the fee and change, then the texts and colours.
void CoinControlDialog::updateLabels(WalletModel* model, QDialog* dialog)
{
    if (!model)
        return;
    const clock_t start = clock();

    CAmount nPayAmount = 0;
    bool fLowOutput = false;
    // Stands in for the payment in the minimum-fee rule: one output per
    // positive amount, each of the size of a key-hash output.
    CTransaction txDummy;
    for (const CAmount amount : payAmounts) {
        nPayAmount += amount;
        if (amount > 0) {
            if (amount < LOW_OUTPUT)
                fLowOutput = true;
            // Pushing 24 bytes adds one length byte, so the script is 25 bytes and the output 34,
            // matching OUTPUT_BYTES.
            txDummy.vout.push_back(CTxOut(amount, CScript() << std::vector<unsigned char>(24, 0)));
        }
    }

    std::vector<COutPoint> vCoinControl;
    coinControl->ListSelection(vCoinControl);
    std::vector<ListedCoin> vOutputs;
    model->getOutputs(vCoinControl, vOutputs);

    unsigned int nQuantity = 0;
    int nQuantityUncompressed = 0;
    CAmount nAmount = 0;
    unsigned int nBytesInputs = 0;
    double dPriorityInputs = 0;
    for (const ListedCoin& out : vOutputs) {
        ++nQuantity;
        nAmount += out.txout.nValue;
        dPriorityInputs += (double)out.txout.nValue * (out.nDepth + 1);
        CTxDestination dest;
        unsigned int nInputBytes = INPUT_BYTES;
        if (ExtractDestination(out.txout.scriptPubKey, dest))
            nInputBytes = InputBytes(model, dest);
        if (nInputBytes == UNCOMPRESSED_INPUT_BYTES)
            ++nQuantityUncompressed;
        nBytesInputs += nInputBytes;
    }

    unsigned int nBytes = 0;
    double dPriority = 0;
    QString sPriorityLabel;
    CAmount nPayFee = 0, nAfterFee = 0, nChange = 0;
    if (nQuantity > 0) {
        // With no recipients one is assumed, so a single compressed input gives 148 + 2 * 34 + 10
        // = 226 bytes.
        const unsigned int nOutputs = std::max(payAmounts.size(), 1) + 1; // the recipients and the change
        nBytes = nBytesInputs + OUTPUT_BYTES * nOutputs + TX_OVERHEAD_BYTES;
        // The divisor leaves the input bytes out, apart from 29 for each uncompressed one. A 1 TVR
        // input at depth 143 with one recipient gives 14400000000 / 78, about 185 million, more
        // than the figure in the output's row, which counts the input.
        dPriority = dPriorityInputs / (nBytes - nBytesInputs + nQuantityUncompressed * 29);
        sPriorityLabel = getPriorityLabel(dPriority);

        // nTransactionFee is charged per started block of 1000 bytes, and an exact multiple counts
        // one more: 999 bytes pay once, 1000 bytes pay twice.
        nPayFee = nTransactionFee * ((CAmount)nBytes / 1000 + 1);
        if (coinControl->useRapidseal)
            nPayFee = std::max(nPayFee, RAPIDSEAL_MIN_FEE);
        // Like the step before, this can only raise the fee. nBytes still includes a change output
        // here, and the fee is not lowered when the change later disappears.
        nPayFee = std::max(nPayFee, GetMinFee(txDummy, nBytes, dPriority > FREE_PRIORITY, GMF_SEND));

        if (nPayAmount > 0) {
            // Negative when the inputs do not cover payment and fee; it then skips the adjustments
            // below and shows the insufficient funds label.
            nChange = nAmount - nPayFee - nPayAmount;
            if (nChange > 0 && coinControl->useFogweave) {
                // Mixed coins pay no change back: it all goes to the fee.
                nPayFee += nChange;
                nChange = 0;
            } else {
                bool fDustChecked = false;
                // Raises a fee under 1000 out of a small change. With fee 400, a change of 700
                // goes to the fee whole (1100), while a change of 5000 becomes 4400 and the fee
                // 1000. The sum of both is the same before and after.
                if (nChange > 0 && nChange < LOW_OUTPUT && nPayFee < 1000) {
                    if (nChange < 1000) {
                        nPayFee += nChange;
                        nChange = 0;
                        fDustChecked = true;
                    } else {
                        nChange = nChange + nPayFee - 1000;
                        nPayFee = 1000;
                    }
                }
                // Dust: worth less than a third of what spending it costs
                // (a key-hash output of 34 bytes spent by an input of 148).
                if (!fDustChecked && nChange > 0 && nChange < LOW_OUTPUT &&
                    nChange * 1000 / (3 * (OUTPUT_BYTES + INPUT_BYTES)) < 1000) {
                    // 3 * (34 + 148) is 546: a change of 545 gives 998 and goes to the fee, 546
                    // gives exactly 1000 and remains. A change just reduced above can end here
                    // too: 1000 with fee 400 becomes 400, and then the fee is 1400.
                    nPayFee += nChange;
                    nChange = 0;
                }
            }
            // No change means no change output, so the 34 bytes counted for it above come off.
            if (nChange == 0)
                nBytes -= OUTPUT_BYTES;
        }
        nAfterFee = std::max<CAmount>(nAmount - nPayFee, 0);
    }

    const int unit = model->getOptionsModel() ? model->getOptionsModel()->getDisplayUnit() : 0;
    // Gives null for a name the dialog lacks; the helpers below then skip that label.
    auto label = [dialog](const char* name) { return dialog->findChild<QLabel*>(name); };
    auto setText = [&](const char* name, const QString& text) {
        if (QLabel* l = label(name))
            l->setText(text);
    };
    auto setRed = [&](const char* name, bool fRed) {
        if (QLabel* l = label(name))
            l->setStyleSheet(fRed ? "color:red;" : "");
    };
    auto setEnabled = [&](const char* name, bool fEnabled) {
        if (QLabel* l = label(name))
            l->setEnabled(fEnabled);
    };
    auto setToolTip = [&](const char* name, const QString& tip) {
        if (QLabel* l = label(name))
            l->setToolTip(tip);
    };

    setText("labelCoinControlQuantity", QString::number(nQuantity));
    setText("labelCoinControlAmount", BrevaltUnits::formatWithUnit(unit, nAmount));
    setText("labelCoinControlFee", BrevaltUnits::formatWithUnit(unit, nPayFee));
    setText("labelCoinControlAfterFee", BrevaltUnits::formatWithUnit(unit, nAfterFee));
    setText("labelCoinControlBytes", nBytes > 0 ? "~" + QString::number(nBytes) : "0");
    setText("labelCoinControlPriority", sPriorityLabel);
    setText("labelCoinControlLowOutput", fLowOutput ? tr("yes") : tr("no"));
    setText("labelCoinControlChange", BrevaltUnits::formatWithUnit(unit, nChange));

    setRed("labelCoinControlBytes", nBytes >= LARGE_BYTES);
    // With nothing selected dPriority is 0 and the style is red, but the text is empty then.
    setRed("labelCoinControlPriority", dPriority <= LOW_PRIORITY);
    setRed("labelCoinControlLowOutput", fLowOutput);
    // A negative change is left uncoloured, since the insufficient funds label below reports it.
    setRed("labelCoinControlChange", nChange > 0 && nChange < LOW_OUTPUT);

    const bool fPaying = nPayAmount > 0;
    for (const char* name : {"labelCoinControlLowOutputText", "labelCoinControlLowOutput", "labelCoinControlChangeText",
                             "labelCoinControlChange"})
        setEnabled(name, fPaying);

    const QString sLow = BrevaltUnits::formatWithUnit(unit, LOW_OUTPUT);
    const QString toolTipBytes = tr("This label turns red, if the transaction size is bigger than 10000 bytes.\n\n "
                                    "This means a fee of at least %1 per kb is required.\n\n Can vary +/- 1 Byte "
                                    "per input.")
                                     .arg(sLow);
    const QString toolTipPriority = tr("Transactions with higher priority get more likely into a block.\n\nThis "
                                       "label turns red, if the priority is smaller than \"medium\".\n\n This means "
                                       "a fee of at least %1 per kb is required.")
                                        .arg(sLow);
    const QString toolTipLowOutput = tr("This label turns red, if any recipient receives an amount smaller than "
                                        "%1.\n\n This means a fee of at least %2 is required. \n\n Amounts below "
                                        "0.546 times the minimum relay fee are shown as DUST.")
                                         .arg(sLow)
                                         .arg(sLow);
    const QString toolTipChange = tr("This label turns red, if the change is smaller than %1.\n\n This means a fee "
                                     "of at least %2 is required.")
                                      .arg(sLow)
                                      .arg(sLow);
    setToolTip("labelCoinControlBytes", toolTipBytes);
    setToolTip("labelCoinControlPriority", toolTipPriority);
    setToolTip("labelCoinControlLowOutput", toolTipLowOutput);
    setToolTip("labelCoinControlChange", toolTipChange);
    setToolTip("labelCoinControlBytesText", toolTipBytes);
    setToolTip("labelCoinControlPriorityText", toolTipPriority);
    setToolTip("labelCoinControlLowOutputText", toolTipLowOutput);
    setToolTip("labelCoinControlChangeText", toolTipChange);

    if (QLabel* insufficient = label("labelCoinControlInsuffFunds"))
        insufficient->setVisible(nChange < 0);

    LogElapsed("CoinControlDialog::updateLabels()", start);
}
