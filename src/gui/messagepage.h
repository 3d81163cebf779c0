#ifndef TAVRIN_GUI_MESSAGEPAGE_H
#define TAVRIN_GUI_MESSAGEPAGE_H

// The secure messages page: a list of conversations (the messages between
// one other party and one own address) and, once one is picked, its messages
// with a reply editor below. The rows, their filter and order live in the
// model and in the proxy the page makes for it.

#include <QStyledItemDelegate>
#include <QWidget>

class MessageModel;
class QAction;
class QItemSelection;
class QMenu;
class Ui_MessagePage;

// Draws a message of the conversation: received ones on the left, sent ones
// on the right, from the model's HTML summary, in a document that loads
// nothing.
class MessageViewDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit MessageViewDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class MessagePage : public QWidget
{
    Q_OBJECT

public:
    explicit MessagePage(QWidget* parent = nullptr);
    ~MessagePage() override;

    void setModel(MessageModel* model);
    // How often exportClicked ran.
    int exportCount() const { return nExports; }

public Q_SLOTS:
    void exportClicked();

private Q_SLOTS:
    void on_sendButton_clicked();
    void on_newButton_clicked();
    void on_copyFromAddressButton_clicked();
    void on_copyToAddressButton_clicked();
    void on_deleteButton_clicked();
    void on_backButton_clicked();
    void messageTextChanged();
    void selectionChanged();
    void itemSelectionChanged();
    void incomingMessage();
    void contextualMenu(const QPoint& point);

private:
    Ui_MessagePage* ui;
    MessageModel* model = nullptr;
    QMenu* contextMenu;
    QAction* replyAction;
    QAction* copyFromAddressAction;
    QAction* copyToAddressAction;
    QAction* deleteAction;
    QString replyFromAddress;
    QString replyToAddress;
    MessageViewDelegate* messageDelegate;
    int nExports = 0;

    // The list's filter: the first row of each conversation, judged anew.
    void showConversations();
    // The reply, copy and delete controls of an open conversation.
    void showConversationControls();
    // The list's controls, with no conversation open and the reply cleared.
    void showListControls();
};

#endif // TAVRIN_GUI_MESSAGEPAGE_H
