#ifndef TAVRIN_GUI_SENDMESSAGESDIALOG_H
#define TAVRIN_GUI_SENDMESSAGESDIALOG_H

#include "gui/messagemodel.h"

#include <QDialog>

class SendMessagesEntry;

namespace Ui
{
class SendMessagesDialog;
}

// Composes secure messages to one or more recipients and hands them to the
// message model. The mode says whether they go from the typed sender address
// or anonymously; the type whether the dialog is a window of its own (Modal:
// a successful send, Close and Escape end it) or lives as a page (Embedded:
// they clear it). It always holds at least one recipient row. Without a
// model, sending and the address-book buttons do nothing.
class SendMessagesDialog : public QDialog
{
    Q_OBJECT

public:
    enum Mode { SendFromAddress = 0, SendAsAnon = 1 };
    enum Type { Embedded = 0, Modal = 1 };

    SendMessagesDialog(Mode mode, Type type, QWidget* parent = nullptr);
    ~SendMessagesDialog() override;

    void setModel(MessageModel* model);
    // Answers that message-model row: the own address it concerns as the
    // sender, its other party in every row.
    void loadRow(int row);
    bool checkMode(Mode mode);
    // The sender field: not empty in SendFromAddress; always true anonymously.
    bool validate();
    // Into the only row when that is clear, else into a new row; nothing while
    // a send is being confirmed.
    void pasteEntry(const SendMessagesRecipient& rv);
    QWidget* setupTabChain(QWidget* prev);

public Q_SLOTS:
    void done(int retval) override;
    void clear();
    void reject() override;
    void accept() override;
    SendMessagesEntry* addEntry();
    void updateRemoveEnabled();

private Q_SLOTS:
    void on_sendButton_clicked();
    void removeEntry(SendMessagesEntry* entry);
    void on_addressBookButton_clicked();
    void on_pasteButton_clicked();

private:
    // The rows in display order.
    QList<SendMessagesEntry*> rows() const;

    Ui::SendMessagesDialog* ui;
    MessageModel* model = nullptr;
    const Mode mode;
    const Type type;
    bool pasteAllowed = true;
};

#endif // TAVRIN_GUI_SENDMESSAGESDIALOG_H
