/*
 * Shows the wallet's messages as a table of conversations and, once one is selected, as the list
 * of its messages with a reply editor. Both views share one sort and filter proxy over the message
 * model, so opening or leaving a conversation is a change of the proxy's filter, not of the views'
 * model. The table's selection sets the filter and the two reply addresses; the back button clears
 * the selections first and then restores the filter. A delegate paints each message as two header
 * lines above a framed HTML body, and keeps the laid-out bodies until rows are removed or the
 * model resets. setModel must run before a conversation can be opened, as it makes the proxy and
 * the selection models the handlers use.
 */
#include "gui/messagepage.h"

#include "gui/csvmodelwriter.h"
#include "gui/guiutil.h"
#include "gui/messagehtml.h"
#include "gui/messagemodel.h"
#include "gui/mrichtextedit.h"
#include "gui/sendmessagesdialog.h"

#include "ui_messagepage.h"

#include "smsgsend.h"

#include <QAbstractItemView>
#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSortFilterProxyModel>
#include <QStyle>
#include <QTextEdit>

#include <algorithm>
#include <cmath>

#include <string>

namespace {

// Around the item, between the header and the frame, and inside the frame.
const int ITEM_MARGIN = 4;
const int HEADER_GAP = 2;
const int FRAME_BORDER = 1;
const int FRAME_PADDING = 6;
// Taken off each side of the frame to reach the body: 1 + 6 = 7 pixels.
const int FRAME_INSET = FRAME_BORDER + FRAME_PADDING;

// The sender line is measured and drawn with this same bold copy; measuring with the plain font
// could cut the text or misplace the frame.
QFont SenderFont(const QFont& font)
{
    QFont bold(font);
    bold.setBold(true);
    return bold;
}

// The item's parts for a body of that height.
struct ItemGeometry {
    // Kept so that Height() does not depend on where in the view the item lies.
    int nTop;
    QRect date, sender, frame, body;

    // Stacks the parts downwards from the item's top. The item's own height is not read, so
    // sizeHint can pass a rectangle of height 0 to find out the height needed.
    ItemGeometry(const QRect& item, const QFont& font, int nBodyHeight) : nTop(item.top())
    {
        const int nWidth = item.width() - 2 * ITEM_MARGIN;
        date = QRect(item.left() + ITEM_MARGIN, item.top() + ITEM_MARGIN, nWidth, QFontMetrics(font).lineSpacing());
        sender = QRect(date.left(), date.bottom() + 1, nWidth, QFontMetrics(SenderFont(font)).lineSpacing());
        // The inset counts on both sides: a body 30 high gets a frame of 30 + 2 * 7 = 44.
        // QRect::bottom() is the last row inside a rectangle, hence the + 1 wherever the next part
        // begins.
        frame = QRect(date.left(), sender.bottom() + 1 + HEADER_GAP, nWidth, nBodyHeight + 2 * FRAME_INSET);
        body = frame.adjusted(FRAME_INSET, FRAME_INSET, -FRAME_INSET, -FRAME_INSET);
    }
    int Height() const { return frame.bottom() + 1 + ITEM_MARGIN - nTop; }
};

// Must agree with the body width ItemGeometry arrives at, or text would be wrapped at one width
// and drawn in another: an item of 400 gives 400 - 8 - 14 = 378 in both. The lower bound matters
// for very narrow items: 21 would give -1, which QTextDocument takes as no width limit at all.
int BodyWidth(int nItemWidth)
{
    return std::max(1, nItemWidth - 2 * ITEM_MARGIN - 2 * FRAME_INSET);
}

// A list view asks for sizes before its items have a rectangle: they take
// the view's width then, as they will when drawn.
int ItemWidth(const QStyleOptionViewItem& option)
{
    if (option.rect.width() > 0)
        return option.rect.width();
    // The cast gives null for a missing widget as well as for one that is no item view; both end
    // at the fixed width.
    const QAbstractItemView* view = qobject_cast<const QAbstractItemView*>(option.widget);
    return view ? view->viewport()->width() : 400;
}

// Compares with MessageRow::Incoming. A role without a value converts to 0 and so counts as a sent
// message.
bool Received(const QModelIndex& index)
{
    return index.data(MessageModel::TypeRole).toInt() == 1;
}

// The side a row is drawn on, received ones where the view's lines begin and
// sent ones where they end; absolute, so neither its header (which the
// painter would mirror in a right-to-left window) nor its body (which a text
// mirrors when it begins in a right-to-left script) goes over to the other.
Qt::Alignment Side(const QStyleOptionViewItem& option, const QModelIndex& index)
{
    // visualAlignment swaps left and right for a right-to-left view, so a received row is at the
    // left in a left-to-right window and at the right in the other.
    return QStyle::visualAlignment(option.direction, Received(index) ? Qt::AlignLeft : Qt::AlignRight) |
           Qt::AlignAbsolute;
}

// A row's body at a width: its store key, the width, a hash of what is
// drawn, which a kept document is checked against, and its side.
QString CacheKey(const QStyleOptionViewItem& option, const QModelIndex& index, int nWidth, const QString& html)
{
    // The bytes are written as hex, so an 18-byte key becomes 36 digits and cannot contain the
    // slash that separates the parts. With the width in the key, a resized view lays its bodies
    // out anew.
    const std::vector<unsigned char> key = index.data(MessageModel::StoreKeyRole).value<std::vector<unsigned char> >();
    return QString::fromLatin1(QByteArray((const char*)key.data(), (int)key.size()).toHex()) + "/" +
           QString::number(nWidth) + "/" + QString::number(qHash(html)) + "/" +
           QString::number((int)Side(option, index));
}

} // namespace

// A finished layout together with the exact HTML it was made from, so that a cache hit can be
// verified.
struct MessageViewDelegate::Laid {
    QString html;
    MessageDocument document;
};

// The two limits are separate: a height is a single int, so heights can outlast the much larger
// documents and still answer sizeHint without a new layout.
MessageViewDelegate::MessageViewDelegate(QObject* parent)
    : QStyledItemDelegate(parent), documents(KEPT_DOCUMENTS), heights(KEPT_HEIGHTS)
{
}

// Defined here, after Laid, because destroying the cache deletes Laid objects and needs the
// complete type.
MessageViewDelegate::~MessageViewDelegate() = default;

// Destroys the kept documents, so no reference obtained from document() may be used after this
// call.
void MessageViewDelegate::clear()
{
    documents.clear();
    heights.clear();
}

// Returns the body laid out at nWidth, making and keeping it when it is not there yet. The cache
// owns the result: a later call may push it out, so callers use the reference at once and do not
// store it.
const MessageDocument& MessageViewDelegate::document(const QStyleOptionViewItem& option, const QModelIndex& index,
                                                     int nWidth) const
{
    const QString html = index.data(MessageModel::MessageHtmlRole).toString();
    const QString key = CacheKey(option, index, nWidth, html);
    Laid* laid = documents.object(key);
    // The key holds only a hash of the HTML. Comparing the full text keeps two bodies with equal
    // hashes from being drawn for one another; on a mismatch the new document replaces the old one
    // under the same key.
    if (laid && laid->html == html)
        return laid->document;
    laid = new Laid;
    laid->html = html;
    MessageDocument& doc = laid->document;
    // The frame's padding already keeps the text off the border; the document's default margin
    // would be added to it.
    doc.setDocumentMargin(0);
    doc.setDefaultFont(option.font);
    QTextOption textOption(Side(option, index));
    // A word wider than the frame would run past its edge, out of sight.
    textOption.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    doc.setDefaultTextOption(textOption);
    doc.setMessageHtml(html);
    doc.setTextWidth(nWidth);
    // Rounded up, so a height of 30.2 becomes 31 and the last line is not cut off. The size is
    // read only after the width is set, because wrapping decides the height.
    heights.insert(key, new int((int)std::ceil(doc.size().height())));
    // The cache takes ownership here, yet the object is used once more below, so the cache must
    // have room for at least one entry.
    documents.insert(key, laid);
    return laid->document;
}

// Tries the kept heights first. On a miss document() does the full layout, which also records the
// height for the next call.
int MessageViewDelegate::bodyHeight(const QStyleOptionViewItem& option, const QModelIndex& index, int nWidth) const
{
    const int* pHeight =
        heights.object(CacheKey(option, index, nWidth, index.data(MessageModel::MessageHtmlRole).toString()));
    return pHeight ? *pHeight : (int)std::ceil(document(option, index, nWidth).size().height());
}

// The body's place in the same coordinates as option.rect. initStyleOption runs first, as in
// paint, so that the item's own font decides where the body begins.
QRect MessageViewDelegate::bodyRect(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    return ItemGeometry(opt.rect, opt.font, bodyHeight(opt, index, BodyWidth(opt.rect.width()))).body;
}

void MessageViewDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
    // With the text emptied the style still draws the background, selection and focus, but not the
    // display text, which would show beneath the delegate's own drawing.
    opt.text = QString();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);

    const int nWidth = BodyWidth(opt.rect.width());
    const MessageDocument& doc = document(opt, index, nWidth);
    // Rounded as in document(), so the frame drawn here fills exactly the height sizeHint
    // reserved.
    const ItemGeometry geometry(opt.rect, opt.font, (int)std::ceil(doc.size().height()));
    const Qt::Alignment align = Side(opt, index) | Qt::AlignVCenter;

    const QString label = index.data(MessageModel::LabelRole).toString();
    const QString sender = label.isEmpty() ? index.data(MessageModel::FromAddressRole).toString() : label;
    const QString date = index.data(MessageModel::ReceivedDateRole).toDateTime().toString(Qt::TextDate);
    const QFont senderFont = SenderFont(opt.font);

    // The view goes on to draw other items with this painter, so the pen, font, offset and clip
    // set below must be undone by the restore at the end.
    painter->save();
    const bool fSelected = opt.state & QStyle::State_Selected;
    painter->setPen(opt.palette.color(QPalette::Active, fSelected ? QPalette::HighlightedText : QPalette::Text));
    painter->setFont(opt.font);
    painter->drawText(geometry.date, align,
                      QFontMetrics(opt.font).elidedText(date, Qt::ElideRight, geometry.date.width()));
    painter->setFont(senderFont);
    painter->drawText(geometry.sender, align,
                      QFontMetrics(senderFont).elidedText(sender, Qt::ElideRight, geometry.sender.width()));

    painter->setPen(opt.palette.color(QPalette::Active, QPalette::Mid));
    painter->setBrush(QColor(MESSAGE_BODY_BACKGROUND));
    // A pen one pixel wide draws a rectangle's right and bottom edges one pixel beyond its size;
    // taking 1 off keeps the border inside the frame.
    painter->drawRect(geometry.frame.adjusted(0, 0, -1, -1));

    const QRect bodyArea(QPoint(0, 0), geometry.body.size());
    // The document draws from its own origin, so the origin is moved to the body's corner. The
    // clip is set afterwards, as it is read in the moved coordinates.
    painter->translate(geometry.body.topLeft());
    painter->setClipRect(bodyArea);
    QAbstractTextDocumentLayout::PaintContext ctx;
    // The body's background is a fixed colour, so its default text colour is fixed too; taken from
    // the palette, it could vanish in a dark theme or a selected row.
    ctx.palette.setColor(QPalette::Text, QColor(MESSAGE_BODY_TEXT));
    // The painter's clip cuts the pixels; this one lets the layout skip blocks that lie outside
    // it.
    ctx.clip = bodyArea;
    doc.documentLayout()->draw(painter, ctx);
    painter->restore();
}

// Uses the same width and height helpers as paint, so a row is as tall as what is drawn in it,
// even when the view has not placed it yet.
QSize MessageViewDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const int nItemWidth = ItemWidth(opt);
    const ItemGeometry geometry(QRect(0, 0, nItemWidth, 0), opt.font, bodyHeight(opt, index, BodyWidth(nItemWidth)));
    return QSize(nItemWidth, geometry.Height());
}

MessagePage::MessagePage(QWidget* parent)
    : QWidget(parent), ui(new Ui_MessagePage), contextMenu(new QMenu()), messageDelegate(new MessageViewDelegate())
{
    // Besides making the widgets, the generated setupUi connects slots by name, such as
    // on_deleteButton_clicked to deleteButton. Renaming a button or its slot breaks that link
    // without a compile error.
    ui->setupUi(this);
    ui->deleteButton->setIcon(QIcon());

    // The actions borrow the buttons' texts, so they can only be made after setupUi, and they run
    // the same slots as the buttons.
    replyAction = new QAction(ui->sendButton->text(), this);
    copyFromAddressAction = new QAction(ui->copyFromAddressButton->text(), this);
    copyToAddressAction = new QAction(ui->copyToAddressButton->text(), this);
    deleteAction = new QAction(ui->deleteButton->text(), this);
    contextMenu->addAction(replyAction);
    contextMenu->addAction(copyFromAddressAction);
    contextMenu->addAction(copyToAddressAction);
    contextMenu->addAction(deleteAction);
    connect(replyAction, &QAction::triggered, this, &MessagePage::on_sendButton_clicked);
    connect(copyFromAddressAction, &QAction::triggered, this, &MessagePage::on_copyFromAddressButton_clicked);
    connect(copyToAddressAction, &QAction::triggered, this, &MessagePage::on_copyToAddressButton_clicked);
    connect(deleteAction, &QAction::triggered, this, &MessagePage::on_deleteButton_clicked);
    connect(ui->tableView, &QWidget::customContextMenuRequested, this, &MessagePage::contextualMenu);

    // A view does not take ownership of its delegate, which is why the destructor deletes it.
    ui->listConversation->setItemDelegate(messageDelegate);
    ui->listConversation->setIconSize(QSize(64, 64));
    ui->listConversation->setMinimumHeight(198);
    ui->listConversation->setAttribute(Qt::WA_MacShowFocusRect, false);
}

MessagePage::~MessagePage()
{
    // This frees only the struct of pointers; the widgets are children of the page and go with it.
    // The menu and the delegate were made without a parent.
    delete ui;
    delete contextMenu;
    delete messageDelegate;
}

// A null model is only stored, and the button handlers then return early. With a model, the page
// creates the proxy and publishes it through the model, where removal and export reach it too.
void MessagePage::setModel(MessageModel* modelIn)
{
    model = modelIn;
    if (!model)
        return;

    QSortFilterProxyModel* proxy = new QSortFilterProxyModel(this);
    model->proxyModel = proxy;
    proxy->setSourceModel(model);
    // Rows that arrive later are sorted and filtered as they come, without a call from the page.
    proxy->setDynamicSortFilter(true);
    proxy->setSortCaseSensitivity(Qt::CaseInsensitive);
    proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
    proxy->sort(MessageModel::ReceivedDateTime, Qt::AscendingOrder);
    proxy->setFilterRole(MessageModel::FirstOfContactRole);
    proxy->setFilterFixedString("true");

    ui->tableView->setModel(proxy);
    // This sorts the shared proxy again, so the conversations begin with the newest on top;
    // opening one sorts it oldest first.
    ui->tableView->sortByColumn(MessageModel::ReceivedDateTime, Qt::DescendingOrder);

    // Column 9 lies beyond what the proxy maps; every role ignores the
    // column, so the delegate draws the summary from any of them.
    ui->listConversation->setModel(proxy);
    ui->listConversation->setModelColumn(MessageModel::Type);

    QHeaderView* header = ui->tableView->horizontalHeader();
    ui->tableView->setColumnWidth(MessageModel::Type, fittingWidth(MessageModel::Type, 100, QString()));
    ui->tableView->setColumnWidth(MessageModel::Label, fittingWidth(MessageModel::Label, 100, QString()));
    header->setSectionResizeMode(MessageModel::Label, QHeaderView::Stretch);
    // An address of average letters, and a fifth more, as letters differ.
    const QString alphabet("123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz");
    // Multiplied before dividing, so that little is lost to rounding. If each of the 58 characters
    // were 7 pixels wide, this gives 406 * 34 * 6 / 290 = 285, and the column keeps its minimum of
    // 320.
    const int nAddress = ui->tableView->fontMetrics().horizontalAdvance(alphabet) * 34 * 6 / (alphabet.size() * 5);
    for (int column : {MessageModel::FromAddress, MessageModel::ToAddress})
        ui->tableView->setColumnWidth(column, std::max(fittingWidth(column, 320, QString()), nAddress + 8));
    // As the view's delegate writes a date, in the view's locale.
    const QStyledItemDelegate* delegate = qobject_cast<QStyledItemDelegate*>(ui->tableView->itemDelegate());
    // A sample with two digits in the day, month, hour, minute and second, so that shorter dates
    // fit as well.
    const QDateTime latest(QDate(2088, 12, 28), QTime(23, 58, 58));
    const QString date = delegate ? delegate->displayText(latest, ui->tableView->locale()) : latest.toString();
    for (int column : {MessageModel::SentDateTime, MessageModel::ReceivedDateTime})
        ui->tableView->setColumnWidth(column, fittingWidth(column, 170, date));
    // Hidden in the table only: the column stays in the proxy, and the export reads it from there.
    ui->tableView->setColumnHidden(MessageModel::Message, true);

    // setModel on a view gives it a new selection model, so these connections must come after the
    // setModel calls above.
    connect(ui->tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MessagePage::selectionChanged);
    // Clicking a row that is already selected changes no selection; a double click still opens it.
    connect(ui->tableView, &QAbstractItemView::doubleClicked, this, &MessagePage::selectionChanged);
    connect(ui->listConversation->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MessagePage::itemSelectionChanged);
    connect(ui->listConversation, &QAbstractItemView::doubleClicked, this, &MessagePage::itemSelectionChanged);
    // Connected after the proxy was attached to the model, so the proxy has taken in the new rows
    // by the time the page scrolls.
    connect(model, &QAbstractItemModel::rowsInserted, this, &MessagePage::incomingMessage);
    // The kept bodies are decrypted text: they go with the rows.
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] { messageDelegate->clear(); });
    // Erasing one row drops every kept body; the remaining rows are laid out again when next
    // measured or drawn.
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this] { messageDelegate->clear(); });

    // Nothing has been selected yet, so this puts the buttons and the editor in their state for
    // the conversation list.
    selectionChanged();
}

int MessagePage::fittingWidth(int column, int nMinimum, const QString& cell) const
{
    // The title beside its margins and sort arrow; the cell beside the
    // margins the delegate keeps around a text.
    const QHeaderView* header = ui->tableView->horizontalHeader();
    const QString title = model->headerData(column, Qt::Horizontal).toString();
    const int nTitle = header->fontMetrics().horizontalAdvance(title) +
                       2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) +
                       header->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header);
    const int nCell =
        ui->tableView->fontMetrics().horizontalAdvance(cell) +
        2 * (ui->tableView->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, ui->tableView) + 1);
    // With a minimum of 100, a title needing 60 and a cell needing 110, the width is 110 + 4 =
    // 114. An empty cell contributes only its margins, which leaves the choice to the title and
    // the minimum.
    return std::max(nMinimum, std::max(nTitle, nCell) + 4);
}

// Puts the proxy back to one row per conversation, the latest of each. The page hears no selection
// change until this returns, so the caller has to bring the controls up to date itself.
void MessagePage::showConversations()
{
    QSortFilterProxyModel* proxy = model->proxyModel;
    // A selection a view makes while rows go opens no conversation.
    const QSignalBlocker blockTable(ui->tableView->selectionModel());
    const QSignalBlocker blockList(ui->listConversation->selectionModel());
    // The empty pattern first: it passes every row without asking the
    // model, so no row drops out on the way.
    proxy->setFilterFixedString("");
    proxy->setFilterRole(0);
    proxy->setFilterRole(MessageModel::FirstOfContactRole);
    // Set only once the role is in place, so that "true" is compared with that role's values and
    // not with addresses or display texts.
    proxy->setFilterFixedString("true");
}

// The new and send buttons take turns: one is shown and enabled while the other is hidden. The
// message list is not shown here, because selectionChanged first has to set its filter.
void MessagePage::showConversationControls()
{
    for (QAction* action : {replyAction, copyFromAddressAction, copyToAddressAction, deleteAction})
        action->setEnabled(true);
    ui->copyFromAddressButton->setEnabled(true);
    ui->copyToAddressButton->setEnabled(true);
    ui->deleteButton->setEnabled(true);
    ui->newButton->setEnabled(false);
    ui->newButton->setVisible(false);
    ui->sendButton->setEnabled(true);
    ui->sendButton->setVisible(true);
    ui->messageEdit->show();
    ui->tableView->hide();
}

// Clearing the editor discards a reply that was typed but not sent. The table is not shown again
// here; on_backButton_clicked does that.
void MessagePage::showListControls()
{
    ui->newButton->setEnabled(true);
    ui->newButton->setVisible(true);
    ui->sendButton->setEnabled(false);
    ui->sendButton->setVisible(false);
    ui->copyFromAddressButton->setEnabled(false);
    ui->copyToAddressButton->setEnabled(false);
    ui->deleteButton->setEnabled(false);
    ui->messageEdit->hide();
    ui->messageDetails->hide();
    ui->messageEdit->clear();
}

// Opens the conversation of the selected table row, or goes back to the list's controls when
// nothing is selected.
void MessagePage::selectionChanged()
{
    QItemSelectionModel* selection = ui->tableView->selectionModel();
    if (!selection)
        return;
    if (!selection->hasSelection()) {
        showListControls();
        return;
    }

    showConversationControls();

    const QModelIndexList rows = selection->selectedRows();
    // selectedRows() lists only rows selected in all their columns, so it can be empty although
    // there is a selection.
    if (rows.isEmpty())
        return;
    const QModelIndex row = rows.first();
    // The texts are copied out before the filter changes below, since that can move rows and leave
    // this index stale.
    const QString label = row.sibling(row.row(), MessageModel::Label).data().toString();
    const QString from = row.sibling(row.row(), MessageModel::FromAddress).data().toString();
    const QString to = row.sibling(row.row(), MessageModel::ToAddress).data().toString();
    const QString type = row.sibling(row.row(), MessageModel::Type).data().toString();
    // Both directions lead to one conversation. A message received from A at the own address B
    // gives reply-to A and reply-from B; one sent from B to A gives the same pair, and so the same
    // contact key AB.
    if (type == MessageModel::Sent) {
        replyFromAddress = from;
        replyToAddress = to;
    } else {
        replyToAddress = from;
        replyFromAddress = to;
    }
    ui->contactLabel->setText(label);

    // The whole contact key: a conversation with an address ending in "anon"
    // is not the anonymous one of the same own address.
    QSortFilterProxyModel* proxy = model->proxyModel;
    proxy->setFilterFixedString("");
    proxy->setFilterRole(0);
    // Oldest first, so that the newest message is at the bottom, where scrollToBottom goes.
    proxy->sort(MessageModel::ReceivedDateTime, Qt::AscendingOrder);
    proxy->setFilterRole(MessageModel::ContactKeyRole);
    proxy->setFilterRegularExpression(
        QRegularExpression("^" + QRegularExpression::escape(replyToAddress + replyFromAddress) + "$"));

    ui->messageDetails->show();
    // Gives the list a selection at once, on the oldest message; on_deleteButton_clicked acts on
    // this selection. With no rows the index is invalid and nothing is selected.
    ui->listConversation->setCurrentIndex(proxy->index(0, 0));
}

// The list's selection only switches the controls; the filter and the reply addresses stay as the
// table's selection set them.
void MessagePage::itemSelectionChanged()
{
    QItemSelectionModel* selection = ui->listConversation->selectionModel();
    if (!selection)
        return;
    if (selection->hasSelection()) {
        showConversationControls();
    } else {
        showListControls();
    }
}

void MessagePage::on_sendButton_clicked()
{
    if (!model)
        return;
    // An empty editor still holds an HTML document; sending it would cost
    // the proof of work for a message with nothing to read.
    const QTextEdit* editor = ui->messageEdit->findChild<QTextEdit*>("f_textedit");
    // Without the inner editor the text cannot be checked, so that case is refused like text made
    // of spaces and line breaks only.
    if (!editor || editor->toPlainText().trimmed().isEmpty()) {
        QMessageBox::warning(nullptr, tr("Send Secure Message"), tr("You cannot send a blank message!"),
                             QMessageBox::Ok);
        return;
    }
    // A locked wallet is asked to unlock; without it the reply stays as typed.
    const WalletModel::UnlockContext unlock(model->requestUnlock());
    if (!unlock.isValid())
        return;
    std::string strError;
    // Zero means sent. On any other result the function returns before the editor is cleared, so
    // the reply can be tried again.
    if (SecureMsgSend(replyFromAddress.toStdString(), replyToAddress.toStdString(),
                      ui->messageEdit->toHtml().toStdString(), strError) != 0) {
        QMessageBox::warning(nullptr, tr("Send Secure Message"),
                             tr("Send failed: %1.").arg(QString::fromStdString(strError)), QMessageBox::Ok);
        return;
    }
    ui->messageEdit->clear();
    ui->listConversation->scrollToBottom();
}

void MessagePage::on_newButton_clicked()
{
    if (!model)
        return;
    SendMessagesDialog dialog(SendMessagesDialog::SendFromAddress, SendMessagesDialog::Modal, this);
    dialog.setModel(model);
    dialog.exec();
}

// Works from the table, not the list: the address belongs to the row selected there, even while
// the table is hidden behind an open conversation.
void MessagePage::on_copyFromAddressButton_clicked()
{
    GUIUtil::copyEntryData(ui->tableView, MessageModel::FromAddress, Qt::DisplayRole);
}

void MessagePage::on_copyToAddressButton_clicked()
{
    GUIUtil::copyEntryData(ui->tableView, MessageModel::ToAddress, Qt::DisplayRole);
}

void MessagePage::on_deleteButton_clicked()
{
    QItemSelectionModel* selection = ui->listConversation->selectionModel();
    if (!model || !selection || selection->selectedIndexes().isEmpty())
        return;
    // Goes through the proxy because the list's row numbers are the proxy's. The model then erases
    // the stored message and only afterwards the row; if the store refuses, both stay.
    model->proxyModel->removeRows(selection->selectedIndexes().first().row(), 1);
    // While messages remain, the list normally moves its selection to another one. No selection
    // left means that the conversation is empty, so the page returns to the table.
    if (selection->selectedIndexes().isEmpty())
        on_backButton_clicked();
}

void MessagePage::on_backButton_clicked()
{
    if (!model)
        return;
    // Cleared first, the current rows too: the row that opened the
    // conversation may no longer stand for it, and a view whose current row
    // is filtered out selects another, which would open a conversation in
    // the middle of the filter's change.
    ui->tableView->selectionModel()->clear();
    ui->listConversation->selectionModel()->clear();
    showConversations();
    // The page did not hear the views while the filter changed, so their selections are read again
    // here to set the controls.
    itemSelectionChanged();
    selectionChanged();
    ui->messageDetails->hide();
    // The only place that shows the table again after showConversationControls has hidden it.
    ui->tableView->show();
    ui->newButton->setEnabled(true);
    ui->newButton->setVisible(true);
    ui->sendButton->setEnabled(false);
    ui->sendButton->setVisible(false);
    ui->messageEdit->hide();
}

void MessagePage::messageTextChanged()
{
}

// Runs for every insertion in the model, loaded batches included, whichever conversation is open.
void MessagePage::incomingMessage()
{
    ui->listConversation->scrollToBottom();
}

// A click below the last row opens no menu. The point is in the view's coordinates, as indexAt
// expects, while the menu needs a screen position and takes the cursor's.
void MessagePage::contextualMenu(const QPoint& point)
{
    if (ui->tableView->indexAt(point).isValid())
        contextMenu->popup(QCursor::pos());
}

void MessagePage::exportClicked()
{
    // Counted before the checks, so a call that ends without a model or with a cancelled dialog is
    // counted too.
    ++nExports;
    if (!model)
        return;
    const QString filename = GUIUtil::getSaveFileName(this, tr("Export Messages"), QString(),
                                                      tr("Comma separated file (*.csv)"), nullptr);
    if (filename.isEmpty())
        return;
    CSVModelWriter writer(filename);
    // Writes what the proxy currently passes: the latest message of each contact in the
    // conversation list, or the messages of the open conversation.
    writer.setModel(model->proxyModel);
    writer.addColumn(tr("Type"), MessageModel::Type, Qt::DisplayRole);
    writer.addColumn(tr("Label"), MessageModel::Label, Qt::DisplayRole);
    writer.addColumn(tr("FromAddress"), MessageModel::FromAddress, Qt::DisplayRole);
    writer.addColumn(tr("ToAddress"), MessageModel::ToAddress, Qt::DisplayRole);
    writer.addColumn(tr("SentDateTime"), MessageModel::SentDateTime, Qt::DisplayRole);
    writer.addColumn(tr("ReceivedDateTime"), MessageModel::ReceivedDateTime, Qt::DisplayRole);
    writer.addColumn(tr("Message"), MessageModel::Message, Qt::DisplayRole);
    if (!writer.write())
        QMessageBox::critical(this, tr("Error exporting"), tr("Could not write to file %1.").arg(filename),
                              QMessageBox::Abort);
}
