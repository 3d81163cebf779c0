#ifndef TAVRIN_GUI_MRICHTEXTEDIT_H
#define TAVRIN_GUI_MRICHTEXTEDIT_H

#include "ui_mrichtextedit.h"

#include <QPointer>
#include <QStringList>
#include <QTextCharFormat>
#include <QTextList>
#include <QWidget>

// A rich-text editor: a formatting tool bar (paragraph style, undo and
// redo, clipboard, link, bold, italic, underline, strike-out, lists,
// indentation, background colour, font size) above a QTextEdit. Character
// formats apply to the selection, or to the word under the cursor and the text
// typed next; paragraph styles to the whole paragraph, as one undo step.
// toHtml() is what a message sends: the document's HTML with bare e-mail and
// web addresses made links. GUI thread only; it emits no signal of its own.
class MRichTextEdit : public QWidget, protected Ui::MRichTextEdit
{
    Q_OBJECT

public:
    explicit MRichTextEdit(QWidget* parent = nullptr);

    // The document as Qt's rich-text HTML, with every e-mail address and
    // http, https, ftp or file address that follows whitespace or a tag
    // (other than an anchor's opening tag) turned into a link.
    QString toHtml() const;

public Q_SLOTS:
    // A text that starts with "<" loads as HTML; any other, the empty text
    // included, as plain text.
    void setText(const QString& text);
    void clear();

protected:
    // The focus goes on to the text, never to the tool bar.
    void focusInEvent(QFocusEvent* event) override;

protected Q_SLOTS:
    void setPlainText(const QString& text);
    void setHtml(const QString& text);

    void textBold();
    void textItalic();
    void textUnderline();
    void textStrikeout();
    // p read as a number of points; anything not above 0 is ignored.
    void textSize(const QString& p);
    // Checked: asks for the target (a cancel removes the link); unchecked:
    // removes the link.
    void textLink(bool checked);
    // An index of paragraphStyleNames; 6 or more (a typed entry) is plain.
    void textStyle(int index);
    // A cancelled colour dialog removes the background.
    void textBgColor();
    void listBullet(bool checked);
    void listOrdered(bool checked);
    void increaseIndentation();
    void decreaseIndentation();

    void slotCurrentCharFormatChanged(const QTextCharFormat& format);
    void slotCursorPositionChanged();
    void slotClipboardDataChanged();

private:
    void mergeFormatOnWordOrSelection(const QTextCharFormat& format);
    void fontChanged(const QFont& font);
    // An invalid colour shows the window colour.
    void bgColorChanged(const QColor& color);
    void list(bool checked, QTextListFormat::Style style);
    void indent(int delta);
    // The list buttons as the list under the text cursor says.
    void updateListButtons();

    QStringList paragraphStyleNames;
    // Point sizes of headings 1 to 4.
    int headingSizes[4];
    // The list the list buttons were last set for; null when that list is gone.
    QPointer<QTextList> lastCursorList;
};

#endif // TAVRIN_GUI_MRICHTEXTEDIT_H
