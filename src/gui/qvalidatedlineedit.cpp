/*
 * Routes edits, focus-in and clear() through setValid(true), so the style sheet changes in one
 * place and a keystroke in a valid field returns early.
 */
#include "gui/qvalidatedlineedit.h"

QValidatedLineEdit::QValidatedLineEdit(QWidget* parent) : QLineEdit(parent), valid(true)
{
    connect(this, &QLineEdit::textChanged, this, &QValidatedLineEdit::markValid);
}

void QValidatedLineEdit::setValid(bool fValid)
{
    if (fValid == valid)
        return;
    setStyleSheet(fValid ? QString() : QStringLiteral("background:#FF8080"));
    valid = fValid;
}

void QValidatedLineEdit::focusInEvent(QFocusEvent* evt)
{
    setValid(true);
    QLineEdit::focusInEvent(evt);
}

void QValidatedLineEdit::markValid()
{
    setValid(true);
}

void QValidatedLineEdit::clear()
{
    setValid(true);
    QLineEdit::clear();
}
