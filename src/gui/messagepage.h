#ifndef TAVRIN_GUI_MESSAGEPAGE_H
#define TAVRIN_GUI_MESSAGEPAGE_H

// The secure messages page: a list of conversations (the messages between
// one other party and one own address) and, once one is picked, its messages
// with a reply editor below. The rows, their filter and order live in the
// model and in the proxy the page makes for it.

#include <QCache>
#include <QStyledItemDelegate>
#include <QWidget>

class MessageDocument;
class MessageModel;
class QAction;
class QItemSelection;
class QMenu;
class Ui_MessagePage;

// Draws a message of the conversation: received ones on the left, sent ones
// on the right. The header, its date and sender, is drawn as plain text; the
// body, the filtered message, below it in a frame of its own, in a document
// that loads nothing and drops what could not be seen. Nothing of the body
// is drawn outside its frame, so no message can show a second header.
class MessageViewDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    // The laid-out bodies kept, each for one row and width: a row is laid
    // out once, not at every paint and size query. At most this many
    // documents and this many heights are kept.
    static const int KEPT_DOCUMENTS = 64;
    static const int KEPT_HEIGHTS = 20000;

    explicit MessageViewDelegate(QObject* parent = nullptr);
    ~MessageViewDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where the row's body is drawn in option.rect: below its header, inside
    // the frame.
    QRect bodyRect(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    // Forgets the kept bodies (decrypted text) and heights.
    void clear();

private:
    struct Laid;
    mutable QCache<QString, Laid> documents;
    mutable QCache<QString, int> heights;

    // The body of the row laid out at that width, kept or made.
    const MessageDocument& document(const QStyleOptionViewItem& option, const QModelIndex& index, int nWidth) const;
    int bodyHeight(const QStyleOptionViewItem& option, const QModelIndex& index, int nWidth) const;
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

    // The list's filter: the latest row of each conversation.
    void showConversations();
    // A list column's width: nMinimum, or what its title or the cell text
    // needs in the fonts it is drawn in.
    int fittingWidth(int column, int nMinimum, const QString& cell) const;
    // The reply, copy and delete controls of an open conversation.
    void showConversationControls();
    // The list's controls, with no conversation open and the reply cleared.
    void showListControls();
};

#endif // TAVRIN_GUI_MESSAGEPAGE_H
