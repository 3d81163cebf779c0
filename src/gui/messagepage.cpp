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
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QTextEdit>

#include <string>

void MessageViewDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();

    const QString align = index.data(MessageModel::TypeRole).toInt() == 1 ? "left" : "right";
    MessageDocument doc;
    doc.setHtml("<p align=\"" + align + "\" style=\"color:black;\">" +
                index.data(MessageModel::HtmlSummaryRole).toString() + "</p>");

    opt.text = QString();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);

    QAbstractTextDocumentLayout::PaintContext ctx;
    if (opt.state & QStyle::State_Selected)
        ctx.palette.setColor(QPalette::Text, opt.palette.color(QPalette::Active, QPalette::HighlightedText));

    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, opt.widget);
    doc.setTextWidth(textRect.width());
    painter->save();
    painter->translate(textRect.topLeft());
    painter->setClipRect(textRect.translated(-textRect.topLeft()));
    doc.documentLayout()->draw(painter, ctx);
    painter->restore();
}

QSize MessageViewDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    MessageDocument doc;
    doc.setHtml(index.data(MessageModel::HtmlSummaryRole).toString());
    // A list view asks before its items have a rectangle: the text wraps
    // at the view's width then.
    int nWidth = opt.rect.width();
    if (nWidth <= 0) {
        const QAbstractItemView* view = qobject_cast<const QAbstractItemView*>(opt.widget);
        nWidth = view ? view->viewport()->width() : 400;
    }
    doc.setTextWidth(nWidth);
    return QSize((int)doc.idealWidth(), (int)doc.size().height() + 20);
}

MessagePage::MessagePage(QWidget* parent)
    : QWidget(parent), ui(new Ui_MessagePage), contextMenu(new QMenu()), messageDelegate(new MessageViewDelegate())
{
    ui->setupUi(this);
    ui->deleteButton->setIcon(QIcon());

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

    ui->listConversation->setItemDelegate(messageDelegate);
    ui->listConversation->setIconSize(QSize(64, 64));
    ui->listConversation->setMinimumHeight(198);
    ui->listConversation->setAttribute(Qt::WA_MacShowFocusRect, false);
}

MessagePage::~MessagePage()
{
    delete ui;
    delete contextMenu;
    delete messageDelegate;
}

void MessagePage::setModel(MessageModel* modelIn)
{
    model = modelIn;
    if (!model)
        return;

    QSortFilterProxyModel* proxy = new QSortFilterProxyModel(this);
    model->proxyModel = proxy;
    proxy->setSourceModel(model);
    proxy->setDynamicSortFilter(true);
    proxy->setSortCaseSensitivity(Qt::CaseInsensitive);
    proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
    proxy->sort(MessageModel::ReceivedDateTime, Qt::AscendingOrder);
    // Another page may have used the list of contacts before.
    model->resetFilter();
    proxy->setFilterRole(MessageModel::FirstOfContactRole);
    proxy->setFilterFixedString("true");

    ui->tableView->setModel(proxy);
    ui->tableView->sortByColumn(MessageModel::ReceivedDateTime, Qt::DescendingOrder);

    // Column 9 lies beyond what the proxy maps; every role ignores the
    // column, so the delegate draws the summary from any of them.
    ui->listConversation->setModel(proxy);
    ui->listConversation->setModelColumn(MessageModel::Type);

    QHeaderView* header = ui->tableView->horizontalHeader();
    ui->tableView->setColumnWidth(MessageModel::Type, 100);
    ui->tableView->setColumnWidth(MessageModel::Label, 100);
    header->setSectionResizeMode(MessageModel::Label, QHeaderView::Stretch);
    ui->tableView->setColumnWidth(MessageModel::FromAddress, 320);
    ui->tableView->setColumnWidth(MessageModel::ToAddress, 320);
    ui->tableView->setColumnWidth(MessageModel::SentDateTime, 170);
    ui->tableView->setColumnWidth(MessageModel::ReceivedDateTime, 170);
    ui->tableView->setColumnHidden(MessageModel::Message, true);

    connect(ui->tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MessagePage::selectionChanged);
    connect(ui->tableView, &QAbstractItemView::doubleClicked, this, &MessagePage::selectionChanged);
    connect(ui->listConversation->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MessagePage::itemSelectionChanged);
    connect(ui->listConversation, &QAbstractItemView::doubleClicked, this, &MessagePage::itemSelectionChanged);
    connect(model, &QAbstractItemModel::rowsInserted, this, &MessagePage::incomingMessage);

    selectionChanged();
}

void MessagePage::showConversations()
{
    QSortFilterProxyModel* proxy = model->proxyModel;
    // The empty pattern first: it passes every row without asking the
    // model, so no row drops out (losing its selection) on the way.
    proxy->setFilterFixedString("");
    proxy->setFilterRole(0);
    model->resetFilter();
    proxy->setFilterRole(MessageModel::FirstOfContactRole);
    proxy->setFilterFixedString("true");
}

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
    if (rows.isEmpty())
        return;
    const QModelIndex row = rows.first();
    const QString label = row.sibling(row.row(), MessageModel::Label).data().toString();
    const QString from = row.sibling(row.row(), MessageModel::FromAddress).data().toString();
    const QString to = row.sibling(row.row(), MessageModel::ToAddress).data().toString();
    const QString type = row.sibling(row.row(), MessageModel::Type).data().toString();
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
    proxy->sort(MessageModel::ReceivedDateTime, Qt::AscendingOrder);
    proxy->setFilterRole(MessageModel::ContactKeyRole);
    proxy->setFilterRegularExpression(
        QRegularExpression("^" + QRegularExpression::escape(replyToAddress + replyFromAddress) + "$"));

    ui->messageDetails->show();
    ui->listConversation->setCurrentIndex(proxy->index(0, 0));
}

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
    if (!editor || editor->toPlainText().trimmed().isEmpty()) {
        QMessageBox::warning(nullptr, tr("Send Secure Message"), tr("You cannot send a blank message!"),
                             QMessageBox::Ok);
        return;
    }
    std::string strError;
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
    model->proxyModel->removeRows(selection->selectedIndexes().first().row(), 1);
    if (selection->selectedIndexes().isEmpty())
        on_backButton_clicked();
}

void MessagePage::on_backButton_clicked()
{
    if (!model)
        return;
    showConversations();
    ui->tableView->clearSelection();
    ui->listConversation->clearSelection();
    itemSelectionChanged();
    selectionChanged();
    ui->messageDetails->hide();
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

void MessagePage::incomingMessage()
{
    ui->listConversation->scrollToBottom();
}

void MessagePage::contextualMenu(const QPoint& point)
{
    if (ui->tableView->indexAt(point).isValid())
        contextMenu->popup(QCursor::pos());
}

void MessagePage::exportClicked()
{
    ++nExports;
    if (!model)
        return;
    const QString filename = GUIUtil::getSaveFileName(this, tr("Export Messages"), QString(),
                                                      tr("Comma separated file (*.csv)"), nullptr);
    if (filename.isEmpty())
        return;
    CSVModelWriter writer(filename);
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
