#include "test/screenshots/screenshots.h"

#include "gui/mrichtextedit.h"
#include "gui/qvalidatedlineedit.h"
#include "gui/qvalidatedtextedit.h"
#include "gui/sendmessagesdialog.h"
#include "gui/sendmessagesentry.h"

#include <QLayout>
#include <QPushButton>

namespace {

// Made-up base58 texts of an address's length: only their look is pictured.
const char* const kFrom = "TGq7wRzkYH3vXn2Lb8cPfMd5sJtAe9uNoW";
const char* const kTo1 = "TMb4cVx9qRk2LhW7sNdPf3gYjZ8tEa5uKo";
const char* const kTo2 = "TQz8rNf2Wk5bXc9Ld3hVmP7sYgJ4tRa6Eu";
const char* const kKey1 = "27ZyfDKeUGnoXbxQ1f4Xuz8XRWoW6mNkVkCyXfxbkWmPnDc8pT";
const char* const kKey2 = "23SuPdx4Vy1RzTCcA9fNq8MLuyvH6aBgWhZtEXmkKoj5rGn2sQ";

QList<SendMessagesEntry*> Rows(SendMessagesDialog* dialog)
{
    QList<SendMessagesEntry*> rows;
    QLayout* entries = dialog->findChild<QLayout*>("entries");
    for (int i = 0; entries && i < entries->count(); ++i)
        rows.append(qobject_cast<SendMessagesEntry*>(entries->itemAt(i)->widget()));
    return rows;
}

void Fill(SendMessagesEntry* row, const QString& to, const QString& label, const QString& key, const QString& text)
{
    SendMessagesRecipient rv;
    rv.address = to;
    rv.label = label;
    rv.pubkey = key;
    rv.message = text;
    row->setValue(rv);
}

SendMessagesDialog* Compose(SendMessagesDialog::Mode mode, int nRows)
{
    SendMessagesDialog* dialog = new SendMessagesDialog(mode, SendMessagesDialog::Modal);
    dialog->resize(850, nRows > 1 ? 560 : 400);
    while (Rows(dialog).size() < nRows)
        dialog->addEntry();
    return dialog;
}

} // namespace

void AddComposeScreenshots(std::vector<Screenshot>& shots)
{
    shots.push_back({"rich-text-editor", []() -> QWidget* {
                         MRichTextEdit* editor = new MRichTextEdit;
                         editor->setText("<h2>Meeting notes</h2>"
                                         "<p>Bring the <b>signed</b> copy and <i>two</i> "
                                         "<span style=\"background-color:#ffff80\">spare keys</span>.</p>"
                                         "<ul><li>Agenda: https://example.org/agenda</li>"
                                         "<li>Questions to ops@example.org</li></ul>");
                         editor->resize(819, 312);
                         editor->show();
                         return editor;
                     }});
    // Two recipients from a typed sender address.
    shots.push_back({"send-messages-from-address", []() -> QWidget* {
                         SendMessagesDialog* dialog = Compose(SendMessagesDialog::SendFromAddress, 2);
                         dialog->findChild<QValidatedLineEdit*>("addressFrom")->setText(kFrom);
                         const QList<SendMessagesEntry*> rows = Rows(dialog);
                         Fill(rows[0], kTo1, "Alice", kKey1, "The keys are in the usual place.");
                         Fill(rows[1], kTo2, "", kKey2, "See you on Friday.");
                         dialog->show();
                         return dialog;
                     }});
    // Anonymous: no sender frame.
    shots.push_back({"send-messages-anon", []() -> QWidget* {
                         SendMessagesDialog* dialog = Compose(SendMessagesDialog::SendAsAnon, 1);
                         Fill(Rows(dialog)[0], kTo1, "Alice", kKey1, "A note without a sender.");
                         dialog->show();
                         return dialog;
                     }});
    // Every bad field marked: no sender, a blank message, no key.
    shots.push_back({"send-messages-invalid", []() -> QWidget* {
                         SendMessagesDialog* dialog = Compose(SendMessagesDialog::SendFromAddress, 2);
                         const QList<SendMessagesEntry*> rows = Rows(dialog);
                         Fill(rows[0], kTo1, "Alice", kKey1, "");
                         Fill(rows[1], kTo2, "", "", "Where is the key?");
                         dialog->validate();
                         for (SendMessagesEntry* row : rows)
                             row->validate();
                         dialog->show();
                         return dialog;
                     }});
}
