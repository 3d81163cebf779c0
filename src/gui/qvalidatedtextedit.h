#ifndef TAVRIN_GUI_QVALIDATEDTEXTEDIT_H
#define TAVRIN_GUI_QVALIDATEDTEXTEDIT_H

#include <QPlainTextEdit>
#include <QString>

// A plain-text editor that can be marked invalid: red, and showing the error
// text in place of empty content. Only setValid(true) makes it valid again
// (focus-in and clear() call it); typing alone does not. While invalid and
// showing the error text, toPlainText() is that text, so a reader must treat
// it as empty.
class QValidatedTextEdit : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit QValidatedTextEdit(QWidget* parent = nullptr);
    // Valid again, then empty.
    void clear();

public Q_SLOTS:
    // Runs in full on every call, whether or not the state changes.
    void setValid(bool valid);
    // Shown from the next setValid(false) on.
    void setErrorText(QString errorText);

protected:
    void focusInEvent(QFocusEvent* event) override;

private Q_SLOTS:
    void markValid();

private:
    QString errorText;
};

#endif // TAVRIN_GUI_QVALIDATEDTEXTEDIT_H
