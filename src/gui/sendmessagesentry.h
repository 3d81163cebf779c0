#ifndef TAVRIN_GUI_SENDMESSAGESENTRY_H
#define TAVRIN_GUI_SENDMESSAGESENTRY_H

#include "gui/messagemodel.h"

#include <QFrame>

namespace Ui
{
class SendMessagesEntry;
}

// One recipient row of the compose dialog: the address, a label for the
// address book, the recipient's public key and the message for it. Typing an
// address fills in the key the messaging core knows and the address book's
// label. Without a model the look-up and the address-book button do nothing.
class SendMessagesEntry : public QFrame
{
    Q_OBJECT

public:
    explicit SendMessagesEntry(QWidget* parent = nullptr);
    ~SendMessagesEntry() override;

    void setModel(MessageModel* model);
    // The address of that message-model row to write to: its sender for a
    // received message, its recipient for a sent one.
    void loadRow(int row);
    // Checks the message, the address and the key, always all three, and
    // marks each bad one. The message editor's error text is no message.
    bool validate();
    SendMessagesRecipient getValue();
    // The address first (so its look-up runs), then label, key and message.
    void setValue(const SendMessagesRecipient& value);
    // Only the address decides.
    bool isClear();
    void setFocus();
    // Puts the row's widgets after prev in the tab order; returns the last one.
    QWidget* setupTabChain(QWidget* prev);

public Q_SLOTS:
    void setRemoveEnabled(bool enabled);
    // Empties address, label and message; the key stays.
    void clear();

Q_SIGNALS:
    void removeEntry(SendMessagesEntry* entry);

private Q_SLOTS:
    void on_deleteButton_clicked();
    void on_addressBookButton_clicked();
    void on_pasteButton_clicked();
    void on_PubkeyPasteButton_clicked();
    void on_sendTo_textChanged(const QString& address);

private:
    Ui::SendMessagesEntry* ui;
    MessageModel* model = nullptr;
};

#endif // TAVRIN_GUI_SENDMESSAGESENTRY_H
