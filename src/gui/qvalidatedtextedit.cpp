/*
 * Marks an editor invalid by colour and, when it is empty, by putting the error text in as
 * content; turning valid again takes that text out.
 */
#include "gui/qvalidatedtextedit.h"

QValidatedTextEdit::QValidatedTextEdit(QWidget* parent) : QPlainTextEdit(parent)
{
}

void QValidatedTextEdit::setValid(bool valid)
{
    if (!valid) {
        setStyleSheet(QStringLiteral("background:#FF8080"));
        if (toPlainText().isEmpty())
            setPlainText(errorText);
    } else {
        setStyleSheet(QString());
        // An empty editor stays as it is, with its undo history.
        const QString text = toPlainText();
        // The whole content must equal the error text, so other text the user typed stays.
        if (!text.isEmpty() && text == errorText)
            QPlainTextEdit::clear();
    }
}

void QValidatedTextEdit::setErrorText(QString text)
{
    errorText = text;
}

void QValidatedTextEdit::focusInEvent(QFocusEvent* event)
{
    setValid(true);
    QPlainTextEdit::focusInEvent(event);
}

void QValidatedTextEdit::markValid()
{
    setValid(true);
}

void QValidatedTextEdit::clear()
{
    setValid(true);
    QPlainTextEdit::clear();
}
