/*
 * Builds the wallet's history page: a row of filter fields, a bar for a date range that starts
 * hidden, and a sorted table, which stays without rows until setModel brings a wallet. The slot
 * behind each filter field turns the user's choice into a setting of transactionProxyModel, which
 * stands between the wallet's table model and the table, so filtering leaves the transactions
 * themselves alone. Those slots return at once while there is no proxy. The context menu's slots
 * work on the table's selection, whose sum goes out through a signal. The export reads the same
 * proxy as the table and so follows the filters too.
 */
#include "gui/transactionview.h"

#include "gui/addresstablemodel.h"
#include "gui/brevaltunits.h"
#include "gui/columnresizingfixer.h"
#include "gui/csvmodelwriter.h"
#include "gui/editaddressdialog.h"
#include "gui/guiutil.h"
#include "gui/optionsmodel.h"
#include "gui/transactiondescdialog.h"
#include "gui/transactionfilterproxy.h"
#include "gui/transactionrecord.h"
#include "gui/transactiontablemodel.h"
#include "gui/walletmodel.h"

#include "ui_interface.h"
#include "utiltime.h"

#include <QComboBox>
#include <QCursor>
#include <QDateTimeEdit>
#include <QDoubleValidator>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QSettings>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The constructor fixes the fields above the watch-only, date and type columns at one pixel more
// than these widths (24, 121 and 241), so a width changed here needs its field changed as well.
// The date column can come out wider than its constant, see dateColumnWidth.
const int STATUS_COLUMN_WIDTH = 23;
const int WATCHONLY_COLUMN_WIDTH = 23;
const int DATE_COLUMN_WIDTH = 120;
const int TYPE_COLUMN_WIDTH = 240;
const int AMOUNT_MINIMUM_COLUMN_WIDTH = 120;
const int MINIMUM_COLUMN_WIDTH = 23;

// The presets' "today" comes from the node's clock, so mock time moves it too.
QDate CurrentDate()
{
    // fromSecsSinceEpoch gives local time, so the day changes at the user's midnight and not at
    // UTC's.
    return QDateTime::fromSecsSinceEpoch(GetTime()).date();
}

// The range edits show two-digit years; bounding them to one century makes
// every "yy" they show or take mean a year of the 2000s.
const QDate RANGE_FIRST_DAY(2000, 1, 1);
const QDate RANGE_LAST_DAY(2099, 12, 31);

} // namespace

// Only builds and connects the widgets. The choices restored from the settings are merely shown
// here; setModel applies them once there is a proxy to filter with.
TransactionView::TransactionView(QWidget* parent) : QWidget(parent)
{
    setContentsMargins(0, 0, 0, 0);
    QSettings settings;

    QHBoxLayout* hlayout = new QHBoxLayout();
    hlayout->setContentsMargins(0, 0, 0, 0);
    hlayout->setSpacing(5);
    hlayout->addSpacing(26);

    watchOnlyWidget = new QComboBox(this);
    watchOnlyWidget->setObjectName("watchOnlyWidget");
    watchOnlyWidget->setFixedWidth(24);
    // Each item carries its filter value as item data, which chooseWatchonly reads back by
    // position.
    watchOnlyWidget->addItem("", TransactionFilterProxy::WatchOnlyFilter_All);
    watchOnlyWidget->addItem(QIcon(":/icons/eye_plus"), "", TransactionFilterProxy::WatchOnlyFilter_Yes);
    watchOnlyWidget->addItem(QIcon(":/icons/eye_minus"), "", TransactionFilterProxy::WatchOnlyFilter_No);
    hlayout->addWidget(watchOnlyWidget);

    dateWidget = new QComboBox(this);
    dateWidget->setObjectName("dateWidget");
    dateWidget->setFixedWidth(121);
    // The stored number is the item's position, but the check below compares it with the preset
    // values, so the items must stay in the order of those values, with the range last.
    dateWidget->addItem(tr("All"), All);
    dateWidget->addItem(tr("Today"), Today);
    dateWidget->addItem(tr("This week"), ThisWeek);
    dateWidget->addItem(tr("This month"), ThisMonth);
    dateWidget->addItem(tr("Last month"), LastMonth);
    dateWidget->addItem(tr("This year"), ThisYear);
    dateWidget->addItem(tr("Range..."), Range);
    // A stored index outside the presets (the range is never stored) reads
    // as "All", so a damaged store cannot hide the history.
    int nDate = settings.value("transactionDate").toInt();
    if (nDate < All || nDate >= Range)
        nDate = All;
    dateWidget->setCurrentIndex(nDate);
    hlayout->addWidget(dateWidget);

    typeWidget = new QComboBox(this);
    typeWidget->setObjectName("typeWidget");
    typeWidget->setFixedWidth(241);
    // The item data is a bit mask of record kinds: this one has all 32 bits set and lets every
    // kind through, while "Received with" joins two kinds with OR. The cast keeps the value
    // unsigned, as chooseType reads it with toUInt.
    typeWidget->addItem(tr("All"), (quint32)0xFFFFFFFF);
    typeWidget->addItem(tr("Most Common"), TransactionFilterProxy::COMMON_TYPES);
    typeWidget->addItem(tr("Received with"),
                        TransactionFilterProxy::TYPE(TransactionRecord::ReceivedWithAddress) |
                            TransactionFilterProxy::TYPE(TransactionRecord::ReceivedFromOther));
    typeWidget->addItem(tr("Sent to"), TransactionFilterProxy::TYPE(TransactionRecord::SentToAddress) |
                                           TransactionFilterProxy::TYPE(TransactionRecord::SentToOther));
    typeWidget->addItem(tr("Fogwoven"), TransactionFilterProxy::TYPE(TransactionRecord::Fogwoven));
    typeWidget->addItem(tr("Fogweave Make Collateral Inputs"),
                        TransactionFilterProxy::TYPE(TransactionRecord::FogweaveMakeCollateralInputs));
    typeWidget->addItem(tr("Fogweave Create Denominations"),
                        TransactionFilterProxy::TYPE(TransactionRecord::FogweaveCreateDenominations));
    typeWidget->addItem(tr("Fogweave Denominate"), TransactionFilterProxy::TYPE(TransactionRecord::FogweaveDenominate));
    typeWidget->addItem(tr("Fogweave Collateral Payment"),
                        TransactionFilterProxy::TYPE(TransactionRecord::FogweaveCollateralPayment));
    typeWidget->addItem(tr("To yourself"), TransactionFilterProxy::TYPE(TransactionRecord::SentToSelf));
    typeWidget->addItem(tr("Mined"), TransactionFilterProxy::TYPE(TransactionRecord::Generated));
    typeWidget->addItem(tr("Other"), TransactionFilterProxy::TYPE(TransactionRecord::Other));
    // The setting holds a position in the list, not a mask: a stored 3 means "Sent to". An item
    // inserted before others would shift what users have stored. A missing setting reads as 0,
    // which is "All".
    int nType = settings.value("transactionType").toInt();
    if (nType < 0 || nType >= typeWidget->count())
        nType = 0;
    typeWidget->setCurrentIndex(nType);
    hlayout->addWidget(typeWidget);

    addressWidget = new QLineEdit(this);
    addressWidget->setObjectName("addressWidget");
    addressWidget->setPlaceholderText(tr("Enter address or label to search"));
    hlayout->addWidget(addressWidget);

    amountWidget = new QLineEdit(this);
    amountWidget->setObjectName("amountWidget");
    amountWidget->setPlaceholderText(tr("Min amount"));
    amountWidget->setFixedWidth(97);
    // The validator restrains typing only. Text that is unfinished or empty still reaches
    // changedAmount, which has to cope with it.
    amountWidget->setValidator(new QDoubleValidator(0, 1e20, 8, this));
    hlayout->addWidget(amountWidget);

    QVBoxLayout* vlayout = new QVBoxLayout(this);
    vlayout->setContentsMargins(0, 0, 0, 0);
    vlayout->setSpacing(0);

    // The range bar.
    dateRangeWidget = new QFrame(this);
    dateRangeWidget->setObjectName("dateRangeWidget");
    dateRangeWidget->setFrameStyle(QFrame::Panel | QFrame::Raised);
    dateRangeWidget->setContentsMargins(1, 1, 1, 1);
    QHBoxLayout* rangeLayout = new QHBoxLayout(dateRangeWidget);
    rangeLayout->setContentsMargins(0, 0, 0, 0);
    rangeLayout->addSpacing(23);
    rangeLayout->addWidget(new QLabel(tr("Range:"), dateRangeWidget));
    const QDate today = CurrentDate();
    dateFrom = new QDateTimeEdit(dateRangeWidget);
    dateTo = new QDateTimeEdit(dateRangeWidget);
    dateFrom->setObjectName("dateFrom");
    dateTo->setObjectName("dateTo");
    // Both edits take the same limits before they get their dates, since setting a range can move
    // a date that lies outside it.
    for (QDateTimeEdit* edit : {dateFrom, dateTo}) {
        edit->setDisplayFormat("dd/MM/yy");
        edit->setCalendarPopup(true);
        edit->setMinimumWidth(100);
        edit->setDateRange(RANGE_FIRST_DAY, RANGE_LAST_DAY);
    }
    // Seven days back to today, both included, makes eight days: 3 March to 10 March when today is
    // the 10th. The dates are set before dateChanged is connected, so they start no filtering.
    dateFrom->setDate(today.addDays(-7));
    dateTo->setDate(today);
    rangeLayout->addWidget(dateFrom);
    rangeLayout->addWidget(new QLabel(tr("to"), dateRangeWidget));
    rangeLayout->addWidget(dateTo);
    rangeLayout->addStretch();
    dateRangeWidget->setVisible(false);

    transactionView = new QTableView(this);
    transactionView->setObjectName("transactionView");
    // The bar is always shown so that its width, which the filter row leaves free at its right
    // end, does not come and go with the number of rows.
    transactionView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab leaves the table for the next widget instead of walking through the cells.
    transactionView->setTabKeyNavigation(false);
    transactionView->setContextMenuPolicy(Qt::CustomContextMenu);
    transactionView->installEventFilter(this);
    // Keeps the fields over their columns.
    hlayout->addSpacing(transactionView->verticalScrollBar()->sizeHint().width() + 2);

    vlayout->addLayout(hlayout);
    vlayout->addWidget(dateRangeWidget);
    vlayout->addWidget(transactionView);

    QAction* copyAddressAction = new QAction(tr("Copy address"), this);
    QAction* copyLabelAction = new QAction(tr("Copy label"), this);
    QAction* copyAmountAction = new QAction(tr("Copy amount"), this);
    QAction* copyTxIDAction = new QAction(tr("Copy transaction ID"), this);
    QAction* editLabelAction = new QAction(tr("Edit label"), this);
    QAction* showDetailsAction = new QAction(tr("Show transaction details"), this);
    // The menu has no parent, so the destructor must delete it. The actions belong to this widget,
    // and the menu merely lists them.
    contextMenu = new QMenu();
    contextMenu->addAction(copyAddressAction);
    contextMenu->addAction(copyLabelAction);
    contextMenu->addAction(copyAmountAction);
    contextMenu->addAction(copyTxIDAction);
    contextMenu->addAction(editLabelAction);
    contextMenu->addAction(showDetailsAction);

    // activated comes only from the user's choice, not from setCurrentIndex. Restoring a choice in
    // code therefore filters nothing, and setModel has to call chooseType and chooseDate itself.
    connect(dateWidget, QOverload<int>::of(&QComboBox::activated), this, &TransactionView::chooseDate);
    connect(typeWidget, QOverload<int>::of(&QComboBox::activated), this, &TransactionView::chooseType);
    connect(watchOnlyWidget, QOverload<int>::of(&QComboBox::activated), this, &TransactionView::chooseWatchonly);
    connect(addressWidget, &QLineEdit::textChanged, this, &TransactionView::changedPrefix);
    connect(amountWidget, &QLineEdit::textChanged, this, &TransactionView::changedAmount);
    connect(transactionView, &QTableView::doubleClicked, this, &TransactionView::doubleClicked);
    // selectionChanged, connected in setModel, stays silent when a click leaves the selection as
    // it was. This connection sends the sum out again in that case too.
    connect(transactionView, &QTableView::clicked, this, &TransactionView::computeSum);
    connect(transactionView, &QTableView::customContextMenuRequested, this, &TransactionView::contextualMenu);
    connect(copyAddressAction, &QAction::triggered, this, &TransactionView::copyAddress);
    connect(copyLabelAction, &QAction::triggered, this, &TransactionView::copyLabel);
    connect(copyAmountAction, &QAction::triggered, this, &TransactionView::copyAmount);
    connect(copyTxIDAction, &QAction::triggered, this, &TransactionView::copyTxID);
    connect(editLabelAction, &QAction::triggered, this, &TransactionView::editLabel);
    connect(showDetailsAction, &QAction::triggered, this, &TransactionView::showDetails);
    connect(dateFrom, &QDateTimeEdit::dateChanged, this, &TransactionView::dateRangeChanged);
    connect(dateTo, &QDateTimeEdit::dateChanged, this, &TransactionView::dateRangeChanged);
}

// This body runs before the base class deletes the child widgets, so the fixer goes while the
// table it was built on still exists.
TransactionView::~TransactionView()
{
    delete columnResizingFixer;
    delete contextMenu;
}

// Puts a new proxy between the wallet's table model and the table, then sets up what depends on
// the table having a model. A null wallet model only replaces the pointer; the slots that need the
// wallet then return early, and displayUnit falls back to its default.
void TransactionView::setModel(WalletModel* modelIn)
{
    model = modelIn;
    if (!model)
        return;
    delete columnResizingFixer;
    // Null until the new fixer is made near the end, so a resize in between skips the stretching.
    columnResizingFixer = nullptr;
    delete transactionProxyModel;

    transactionProxyModel = new TransactionFilterProxy(this);
    transactionProxyModel->setDynamicSortFilter(true);
    transactionProxyModel->setSortCaseSensitivity(Qt::CaseInsensitive);
    transactionProxyModel->setFilterCaseSensitivity(Qt::CaseInsensitive);
    transactionProxyModel->setSortRole(Qt::EditRole);
    // The restored choices go in before the rows do, so a big wallet is
    // filtered once instead of once per choice.
    chooseType(typeWidget->currentIndex());
    // Both calls also write their index to the settings, so an index the constructor had to
    // replace is overwritten there as well. If the range is chosen when a wallet is set,
    // chooseDate takes its dates from the range bar.
    chooseDate(dateWidget->currentIndex());
    transactionProxyModel->setSourceModel(model->getTransactionTableModel());

    transactionView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The table makes a new selection model for each model it is given, so the selectionChanged
    // connection below has to come after this line.
    transactionView->setModel(transactionProxyModel);
    transactionView->setAlternatingRowColors(false);
    // selectedRows, on which the sum and the menu's actions rely, returns only rows selected
    // across their whole width, so selecting must work by row.
    transactionView->setSelectionBehavior(QAbstractItemView::SelectRows);
    transactionView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Switching sorting on sorts by the indicator: set first, the rows are
    // sorted once.
    transactionView->horizontalHeader()->setSortIndicator(TransactionTableModel::Date, Qt::DescendingOrder);
    transactionView->setSortingEnabled(true);
    transactionView->sortByColumn(TransactionTableModel::Date, Qt::DescendingOrder);
    transactionView->verticalHeader()->hide();
    // Widths can be set only now, because the header has no columns before the table has a model.
    // ToAddress gets none here: resizeEvent stretches it over the space the others leave.
    transactionView->setColumnWidth(TransactionTableModel::Status, STATUS_COLUMN_WIDTH);
    transactionView->setColumnWidth(TransactionTableModel::WatchOnly, WATCHONLY_COLUMN_WIDTH);
    transactionView->setColumnWidth(TransactionTableModel::Date, dateColumnWidth());
    transactionView->setColumnWidth(TransactionTableModel::Type, TYPE_COLUMN_WIDTH);
    transactionView->setColumnWidth(TransactionTableModel::Amount, AMOUNT_MINIMUM_COLUMN_WIDTH);

    connect(transactionView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TransactionView::computeSum);

    columnResizingFixer = new GUIUtil::TableViewLastColumnResizingFixer(transactionView, AMOUNT_MINIMUM_COLUMN_WIDTH,
                                                                        MINIMUM_COLUMN_WIDTH);

    // The signal reports later changes only, so the present state is read once by hand.
    updateWatchOnlyColumn(model->haveWatchOnly());
    connect(model, &WalletModel::notifyWatchonlyChanged, this, &TransactionView::updateWatchOnlyColumn);
}

// Returns DATE_COLUMN_WIDTH or, if the font needs more, the width of the longest sample with its
// margins. With a text of 130 pixels and a style margin of 2, nMargin is 3 and the result is 130 +
// 6 + 4 = 140; a text of 100 gives 110, so the minimum of 120 holds.
int TransactionView::dateColumnWidth() const
{
    // The widest date and time of the day the column shows, in the view's
    // font, beside the margins a cell's text keeps.
    const QFontMetrics metrics(transactionView->font());
    // Digits differ in width between fonts, so several samples are measured and the widest one
    // counts.
    int nText = 0;
    for (const QDateTime& sample : {QDateTime(QDate(2088, 12, 28), QTime(23, 58)),
                                    QDateTime(QDate(2000, 10, 10), QTime(10, 10)),
                                    QDateTime(QDate(2044, 4, 4), QTime(4, 44))})
        nText = std::max(nText, metrics.horizontalAdvance(GUIUtil::dateTimeStr(sample)));
    const int nMargin = transactionView->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, transactionView) + 1;
    return std::max(DATE_COLUMN_WIDTH, nText + 2 * nMargin + 4);
}

int TransactionView::displayUnit() const
{
    return model && model->getOptionsModel() ? model->getOptionsModel()->getDisplayUnit() : BrevaltUnits::TVR;
}

// Turns a preset into a start and an end for the proxy. The bounds are worked out from the current
// day when the preset is chosen or a wallet is set, and the presets that run up to now leave the
// end open with MAX_DATE. startOfDay is used because a clock change can make a day begin later
// than 00:00.
void TransactionView::chooseDate(int idx)
{
    if (!transactionProxyModel)
        return;
    const QDate current = CurrentDate();
    // The bar is hidden first for every preset; only the range case shows it again.
    dateRangeWidget->setVisible(false);
    const int nPreset = dateWidget->itemData(idx).toInt();
    switch (nPreset) {
    case All:
        transactionProxyModel->setDateRange(TransactionFilterProxy::MIN_DATE, TransactionFilterProxy::MAX_DATE);
        break;
    case Today:
        transactionProxyModel->setDateRange(current.startOfDay(), TransactionFilterProxy::MAX_DATE);
        break;
    case ThisWeek: {
        // dayOfWeek runs from 1 for Monday to 7 for Sunday, so weeks start on Monday: a Wednesday
        // goes back 3 - 1 = 2 days, a Sunday 6, and a Monday stays.
        const QDate startOfWeek = current.addDays(-(current.dayOfWeek() - 1));
        transactionProxyModel->setDateRange(startOfWeek.startOfDay(), TransactionFilterProxy::MAX_DATE);
        break;
    }
    case ThisMonth:
        transactionProxyModel->setDateRange(QDate(current.year(), current.month(), 1).startOfDay(),
                                            TransactionFilterProxy::MAX_DATE);
        break;
    case LastMonth: {
        // Both bounds come from the first of this month: on 15 March they are the starts of 1
        // February and 1 March. Stepping back from the first avoids months of unequal length, and
        // in January addMonths moves to December of the year before.
        const QDate firstOfMonth(current.year(), current.month(), 1);
        transactionProxyModel->setDateRange(firstOfMonth.addMonths(-1).startOfDay(), firstOfMonth.startOfDay());
        break;
    }
    case ThisYear:
        transactionProxyModel->setDateRange(QDate(current.year(), 1, 1).startOfDay(),
                                            TransactionFilterProxy::MAX_DATE);
        break;
    case Range:
        dateRangeWidget->setVisible(true);
        // Showing the bar changes neither date, so dateChanged would not fire, and the filter has
        // to be set by hand.
        dateRangeChanged();
        break;
    }
    // The range's dates are not stored, so storing its index would be of no use. The last preset
    // stays in the settings and comes back at the next start.
    if (nPreset != Range) {
        QSettings settings;
        settings.setValue("transactionDate", idx);
    }
}

void TransactionView::chooseType(int idx)
{
    if (!transactionProxyModel)
        return;
    transactionProxyModel->setTypeFilter(typeWidget->itemData(idx).toUInt());
    QSettings settings;
    settings.setValue("transactionType", idx);
}

// Unlike the date and the type, this choice is not stored, so the page starts with the first item,
// which shows both kinds.
void TransactionView::chooseWatchonly(int idx)
{
    if (!transactionProxyModel)
        return;
    transactionProxyModel->setWatchOnlyFilter(
        (TransactionFilterProxy::WatchOnlyFilter)watchOnlyWidget->itemData(idx).toInt());
}

void TransactionView::changedPrefix(const QString& prefix)
{
    if (!transactionProxyModel)
        return;
    transactionProxyModel->setAddressPrefix(prefix);
}

void TransactionView::changedAmount(const QString& amount)
{
    if (!transactionProxyModel)
        return;
    // A decimal comma is taken as a point, so "1,5" and "1.5" mean the same amount.
    QString text = amount;
    text.replace(",", ".");
    CAmount amount_parsed = 0;
    // The text counts in the unit now displayed. What does not parse, such as an emptied field,
    // sets the minimum to 0 and so drops an earlier one.
    if (!BrevaltUnits::parse(displayUnit(), text, &amount_parsed))
        amount_parsed = 0;
    transactionProxyModel->setMinAmount(amount_parsed);
}

void TransactionView::dateRangeChanged()
{
    if (!transactionProxyModel)
        return;
    // The end is the start of the day after dateTo, so that the last day counts in full: 1 March
    // to 1 March gives the start of 1 March and the start of 2 March.
    transactionProxyModel->setDateRange(dateFrom->date().startOfDay(), dateTo->date().addDays(1).startOfDay());
}

// The filter field and its column are shown or hidden together, which keeps the fields after them
// over their own columns.
void TransactionView::updateWatchOnlyColumn(bool fHaveWatchOnly)
{
    watchOnlyWidget->setVisible(fHaveWatchOnly);
    transactionView->setColumnHidden(TransactionTableModel::WatchOnly, !fHaveWatchOnly);
}

void TransactionView::contextualMenu(const QPoint& point)
{
    // The index only tells whether a row was hit, as there is no menu over the empty area. The
    // actions themselves read the table's selection.
    const QModelIndex index = transactionView->indexAt(point);
    if (index.isValid())
        contextMenu->exec(QCursor::pos());
}

// The four copy slots pass the same column and differ only in the role, so it is the role that
// picks the value.
void TransactionView::copyAddress()
{
    GUIUtil::copyEntryData(transactionView, 0, TransactionTableModel::AddressRole);
}

void TransactionView::copyLabel()
{
    GUIUtil::copyEntryData(transactionView, 0, TransactionTableModel::AddressLabelRole);
}

void TransactionView::copyAmount()
{
    GUIUtil::copyEntryData(transactionView, 0, TransactionTableModel::FormattedAmountRole);
}

void TransactionView::copyTxID()
{
    GUIUtil::copyEntryData(transactionView, 0, TransactionTableModel::TxIdRole);
}

// Works on the first selected row only. An address already in the address book is opened for
// editing; an unknown one is offered as a new sending address. A row without an address has
// nothing to label.
void TransactionView::editLabel()
{
    if (!transactionView->selectionModel() || !model)
        return;
    const QModelIndexList selection = transactionView->selectionModel()->selectedRows();
    AddressTableModel* addressBook = model->getAddressTableModel();
    if (selection.isEmpty() || !addressBook)
        return;
    const QString address = selection.at(0).data(TransactionTableModel::AddressRole).toString();
    if (address.isEmpty())
        return;
    const int idx = addressBook->lookupAddress(address);
    if (idx != -1) {
        const QModelIndex modelIdx = addressBook->index(idx, 0, QModelIndex());
        const QString kind = modelIdx.data(AddressTableModel::KindRole).toString();
        // The entry's own kind picks the dialog's mode, so one of the wallet's receiving addresses
        // is not edited as a sending address.
        EditAddressDialog dlg(kind == AddressTableModel::Receive ? EditAddressDialog::EditReceivingAddress
                                                                 : EditAddressDialog::EditSendingAddress,
                              this);
        dlg.setModel(addressBook);
        dlg.loadRow(idx);
        dlg.exec();
    } else {
        EditAddressDialog dlg(EditAddressDialog::NewSendingAddress, this);
        dlg.setModel(addressBook);
        dlg.setAddress(address);
        dlg.exec();
    }
}

void TransactionView::showDetails()
{
    if (!transactionView->selectionModel())
        return;
    const QModelIndexList selection = transactionView->selectionModel()->selectedRows();
    if (selection.isEmpty())
        return;
    TransactionDescDialog dlg(selection.at(0));
    dlg.exec();
}

// Adds up the net amounts of the selected rows, in granets, and sends out the text: rows of 150
// and -200 give -50, shown in red. An empty selection sends a sum of 0, which replaces the
// previous one.
void TransactionView::computeSum()
{
    if (!model || !transactionView->selectionModel())
        return;
    CAmount amount = 0;
    for (const QModelIndex& index : transactionView->selectionModel()->selectedRows())
        amount += index.data(TransactionTableModel::NetAmountRole).toLongLong();
    // The separator style has no effect on the text.
    QString strAmount = BrevaltUnits::formatWithUnit(displayUnit(), amount, true, BrevaltUnits::separatorStandard);
    // The markup makes this rich text, so whatever receives the signal has to display it as such.
    if (amount < 0)
        strAmount = "<span style='color:red;'>" + strAmount + "</span>";
    Q_EMIT trxAmount(strAmount);
}

// Takes an index of the wallet's table model, not of the proxy; mapFromSource finds where the row
// stands under the present filter and sorting.
void TransactionView::focusTransaction(const QModelIndex& idx)
{
    if (!transactionProxyModel)
        return;
    const QModelIndex targetIdx = transactionProxyModel->mapFromSource(idx);
    // A row the filters hide is not there to select.
    if (!targetIdx.isValid())
        return;
    // Through the selection model: the view's own selection commands follow
    // the keyboard modifiers held meanwhile.
    transactionView->selectionModel()->select(targetIdx,
                                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Called directly because select() reports no change when this row was already the only one
    // selected.
    computeSum();
    transactionView->scrollTo(targetIdx);
    // Moves the keyboard position to the row, so the arrow keys go on from there. NoUpdate leaves
    // the selection just made as it is.
    transactionView->selectionModel()->setCurrentIndex(targetIdx, QItemSelectionModel::NoUpdate);
    transactionView->setFocus();
}

void TransactionView::exportClicked()
{
    // Counts every call, including those that end without a file because there is no wallet or the
    // file dialog was cancelled.
    ++nExports;
    if (!model)
        return;
    const QString filename = GUIUtil::getSaveFileName(this, tr("Export Transaction Data"), QString(),
                                                      tr("Comma separated file (*.csv)"), nullptr);
    if (filename.isNull())
        return;

    CSVModelWriter writer(filename);
    // The writer gets the proxy and not the table model, so the file holds the rows that pass the
    // filters, in the order the table shows, whether selected or not.
    writer.setModel(transactionProxyModel);
    writer.addColumn(tr("Confirmed"), 0, TransactionTableModel::CountsForBalanceRole);
    if (model->haveWatchOnly())
        writer.addColumn(tr("Watch-only"), TransactionTableModel::WatchOnly);
    // Columns given as 0 with a role of the table model take their value from that role; Type is
    // read from its own column instead.
    writer.addColumn(tr("Date"), 0, TransactionTableModel::DateRole);
    writer.addColumn(tr("Type"), TransactionTableModel::Type, Qt::EditRole);
    writer.addColumn(tr("Label"), 0, TransactionTableModel::AddressLabelRole);
    writer.addColumn(tr("Address"), 0, TransactionTableModel::AddressRole);
    // The title names the same display unit in which the amounts are written.
    writer.addColumn(BrevaltUnits::getAmountColumnTitle(displayUnit()), 0, TransactionTableModel::FormattedAmountRole);
    writer.addColumn(tr("ID"), 0, TransactionTableModel::TxIdRole);

    if (!writer.write())
        Q_EMIT message(tr("Exporting Failed"),
                       tr("There was an error trying to save the transaction history to %1.").arg(filename),
                       CUIInterface::MSG_ERROR);
    else
        Q_EMIT message(tr("Exporting Successful"),
                       tr("The transaction history was successfully saved to %1.").arg(filename),
                       CUIInterface::MSG_INFORMATION);
}

void TransactionView::resizeEvent(QResizeEvent* event)
{
    // The base class goes first. A resize before a wallet is set finds no fixer and no columns to
    // stretch.
    QWidget::resizeEvent(event);
    if (columnResizingFixer)
        columnResizingFixer->stretchColumnWidth(TransactionTableModel::ToAddress);
}

// Makes the copy shortcut on an amount cell take the text without brackets. It follows the current
// cell, not the selection, so one amount is copied even if several rows are selected.
bool TransactionView::eventFilter(QObject* obj, QEvent* event)
{
    if (obj == transactionView && event->type() == QEvent::KeyPress) {
        QKeyEvent* ke = static_cast<QKeyEvent*>(event);
        if (ke->matches(QKeySequence::Copy)) {
            const QModelIndex index = transactionView->currentIndex();
            if (index.isValid() && index.column() == TransactionTableModel::Amount) {
                GUIUtil::setClipboard(index.data(TransactionTableModel::FormattedAmountRole).toString());
                // True ends the event here. Otherwise the table's own handling of the shortcut
                // would follow and overwrite the clipboard with the cell's displayed text, as it
                // does for the other columns.
                return true;
            }
        }
    }
    return QWidget::eventFilter(obj, event);
}
