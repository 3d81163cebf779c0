/*
 * Keeps a formatting tool bar and a QTextEdit in step, in both directions. A click or a combo
 * choice builds a format and writes it to a text cursor, and character formats also go to the
 * editor's current format for text typed next. The editor's format and cursor signals come back
 * through slotCurrentCharFormatChanged and slotCursorPositionChanged, which set the buttons and
 * combos to match the text. This does not loop, because the formatting slots listen to clicked and
 * activated, which setChecked and setCurrentIndex do not emit. The export to HTML adds links to
 * the returned string and leaves the document as it is.
 */
#include "gui/mrichtextedit.h"

#include "gui/flowlayout.h"

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QFontDatabase>
#include <QInputDialog>
#include <QMimeData>
#include <QPalette>
#include <QPixmap>
#include <QRegularExpression>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// The values are the rows of f_paragraph, so their order must match paragraphStyleNames. The four
// headings must stay consecutive, since textStyle subtracts ParagraphHeading1 to index
// headingSizes: ParagraphHeading3 is 3, which gives entry 2, 14 points.
enum ParagraphStyle { ParagraphStandard = 0, ParagraphHeading1, ParagraphHeading2, ParagraphHeading3,
                      ParagraphHeading4, ParagraphMonospace };

QPixmap Swatch(const QColor& color)
{
    QPixmap pix(16, 16);
    pix.fill(color);
    return pix;
}

} // namespace

MRichTextEdit::MRichTextEdit(QWidget* parent) : QWidget(parent)
{
    setupUi(this);
    // Where the platform's theme has no icons the buttons show their texts,
    // a row wider than any screen: the tool bar wraps its rows instead.
    FlowLayout* toolbarRows = new FlowLayout(0, horizontalLayout->spacing(), horizontalLayout->spacing());
    // takeAt hands the item over to the caller, so it is deleted here; that frees the layout item
    // but not the widget it holds. Items without a widget, such as spacers, are dropped.
    while (QLayoutItem* item = horizontalLayout->takeAt(0)) {
        if (item->widget())
            toolbarRows->addWidget(item->widget());
        delete item;
    }
    // A widget that still has a layout refuses another, so the old one must go before setLayout.
    // Its spacing was read above, while it still existed.
    delete horizontalLayout;
    horizontalLayout = nullptr;
    f_toolbar->setLayout(toolbarRows);
    lastCursorList = nullptr;
    f_textedit->setTabStopDistance(40);

    connect(f_textedit, &QTextEdit::currentCharFormatChanged, this, &MRichTextEdit::slotCurrentCharFormatChanged);
    connect(f_textedit, &QTextEdit::cursorPositionChanged, this, &MRichTextEdit::slotCursorPositionChanged);

    // Must be filled before the first fontChanged call, which compares the font's size with these.
    headingSizes[0] = 18;
    headingSizes[1] = 16;
    headingSizes[2] = 14;
    headingSizes[3] = 12;

    // Both combos are still empty: this only sets the style and list buttons.
    fontChanged(f_textedit->font());

    paragraphStyleNames << tr("Standard") << tr("Heading 1") << tr("Heading 2") << tr("Heading 3")
                        << tr("Heading 4") << tr("Monospace");
    f_paragraph->addItems(paragraphStyleNames);
    // The choice arrives as a row number, so translating the names does not affect which style is
    // applied.
    connect(f_paragraph, QOverload<int>::of(&QComboBox::activated), this, &MRichTextEdit::textStyle);

    QTextDocument* doc = f_textedit->document();
    f_undo->setShortcut(QKeySequence::Undo);
    f_redo->setShortcut(QKeySequence::Redo);
    // These follow this one document object; giving the editor another with setDocument would
    // leave both buttons tied to the old one.
    connect(doc, &QTextDocument::undoAvailable, f_undo, &QWidget::setEnabled);
    connect(doc, &QTextDocument::redoAvailable, f_redo, &QWidget::setEnabled);
    // The signals only report later changes, so the starting state is read once by hand.
    f_undo->setEnabled(doc->isUndoAvailable());
    f_redo->setEnabled(doc->isRedoAvailable());
    connect(f_undo, &QToolButton::clicked, f_textedit, &QTextEdit::undo);
    connect(f_redo, &QToolButton::clicked, f_textedit, &QTextEdit::redo);

    f_cut->setShortcut(QKeySequence::Cut);
    f_copy->setShortcut(QKeySequence::Copy);
    f_paste->setShortcut(QKeySequence::Paste);
    // Nothing is selected yet; copyAvailable turns both on when a selection appears and off when
    // it goes.
    f_cut->setEnabled(false);
    f_copy->setEnabled(false);
    connect(f_cut, &QToolButton::clicked, f_textedit, &QTextEdit::cut);
    connect(f_copy, &QToolButton::clicked, f_textedit, &QTextEdit::copy);
    connect(f_paste, &QToolButton::clicked, f_textedit, &QTextEdit::paste);
    connect(f_textedit, &QTextEdit::copyAvailable, f_cut, &QWidget::setEnabled);
    connect(f_textedit, &QTextEdit::copyAvailable, f_copy, &QWidget::setEnabled);
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &MRichTextEdit::slotClipboardDataChanged);

    f_link->setShortcut(Qt::CTRL + Qt::Key_L);
    connect(f_link, &QToolButton::clicked, this, &MRichTextEdit::textLink);
    f_bold->setShortcut(Qt::CTRL + Qt::Key_B);
    f_italic->setShortcut(Qt::CTRL + Qt::Key_I);
    f_underline->setShortcut(Qt::CTRL + Qt::Key_U);
    connect(f_bold, &QToolButton::clicked, this, &MRichTextEdit::textBold);
    connect(f_italic, &QToolButton::clicked, this, &MRichTextEdit::textItalic);
    connect(f_underline, &QToolButton::clicked, this, &MRichTextEdit::textUnderline);
    connect(f_strikeout, &QToolButton::clicked, this, &MRichTextEdit::textStrikeout);

    f_list_bullet->setShortcut(Qt::CTRL + Qt::Key_Minus);
    f_list_ordered->setShortcut(Qt::CTRL + Qt::Key_Equal);
    connect(f_list_bullet, &QToolButton::clicked, this, &MRichTextEdit::listBullet);
    connect(f_list_ordered, &QToolButton::clicked, this, &MRichTextEdit::listOrdered);
    f_indent_dec->setShortcut(Qt::CTRL + Qt::Key_Comma);
    f_indent_inc->setShortcut(Qt::CTRL + Qt::Key_Period);
    connect(f_indent_inc, &QToolButton::clicked, this, &MRichTextEdit::increaseIndentation);
    connect(f_indent_dec, &QToolButton::clicked, this, &MRichTextEdit::decreaseIndentation);

    for (int size : QFontDatabase::standardSizes())
        f_fontsize->addItem(QString::number(size));
    connect(f_fontsize, &QComboBox::textActivated, this, &MRichTextEdit::textSize);
    // findText gives -1 when the application's size is not a standard one or is set in pixels, and
    // then no entry is selected.
    f_fontsize->setCurrentIndex(f_fontsize->findText(QString::number(QApplication::font().pointSize())));

    f_bgcolor->setIcon(Swatch(QApplication::palette().window().color()));
    connect(f_bgcolor, &QToolButton::clicked, this, &MRichTextEdit::textBgColor);
}

QString MRichTextEdit::toHtml() const
{
    // What may stand before an address: one whitespace character, or a tag
    // whose name does not begin with "a" (so an anchor's own text is left
    // alone) optionally followed by a span's opening tag.
    static const QRegularExpression reMail(
        QStringLiteral(R"re((<[^a][^>]+>(?:<span[^>]+>)?|\s)([a-zA-Z\d]+@[a-zA-Z\d]+\.[a-zA-Z]+))re"));
    static const QRegularExpression reLink(
        QStringLiteral(R"re((<[^a][^>]+>(?:<span[^>]+>)?|\s)((?:https?|ftp|file)://[^\s'"<>]+))re"));
    QString s = f_textedit->toHtml();
    // The first group puts back the whitespace or tags matched before the address. The anchors
    // added here begin with "a", so their opening tags cannot serve as the leading tag in the web
    // address pass that follows.
    s.replace(reMail, QStringLiteral(R"(\1<a href="mailto:\2">\2</a>)"));
    s.replace(reLink, QStringLiteral(R"(\1<a href="\2">\2</a>)"));
    return s;
}

// Only the very first character counts: HTML with a space before its first tag is shown as plain
// text. The empty check must come first, as at(0) needs a character to read.
void MRichTextEdit::setText(const QString& text)
{
    if (!text.isEmpty() && text.at(0) == QLatin1Char('<'))
        setHtml(text);
    else
        setPlainText(text);
}

void MRichTextEdit::clear()
{
    f_textedit->clear();
}

void MRichTextEdit::setPlainText(const QString& text)
{
    f_textedit->setPlainText(text);
}

void MRichTextEdit::setHtml(const QString& text)
{
    f_textedit->setHtml(text);
}

void MRichTextEdit::focusInEvent(QFocusEvent*)
{
    f_textedit->setFocus(Qt::TabFocusReason);
}

// By the time clicked arrives the button has its new state, so isChecked is what the user wants
// now. The format holds the weight alone, and merging it leaves size, colour and the rest
// untouched.
void MRichTextEdit::textBold()
{
    QTextCharFormat fmt;
    fmt.setFontWeight(f_bold->isChecked() ? QFont::Bold : QFont::Normal);
    mergeFormatOnWordOrSelection(fmt);
}

void MRichTextEdit::textItalic()
{
    QTextCharFormat fmt;
    fmt.setFontItalic(f_italic->isChecked());
    mergeFormatOnWordOrSelection(fmt);
}

void MRichTextEdit::textUnderline()
{
    QTextCharFormat fmt;
    fmt.setFontUnderline(f_underline->isChecked());
    mergeFormatOnWordOrSelection(fmt);
}

void MRichTextEdit::textStrikeout()
{
    QTextCharFormat fmt;
    fmt.setFontStrikeOut(f_strikeout->isChecked());
    mergeFormatOnWordOrSelection(fmt);
}

void MRichTextEdit::textSize(const QString& p)
{
    const qreal pointSize = p.toDouble();
    if (pointSize > 0) {
        QTextCharFormat fmt;
        fmt.setFontPointSize(pointSize);
        mergeFormatOnWordOrSelection(fmt);
    }
}

void MRichTextEdit::textLink(bool checked)
{
    // Starts as true so that an unchecked button and a cancelled dialog share the removal path;
    // only an accepted dialog clears it.
    bool unlink = true;
    QTextCharFormat fmt;
    if (checked) {
        // The link at the cursor, if there is one, is offered for editing.
        const QString url = f_textedit->currentCharFormat().anchorHref();
        bool ok = false;
        const QString newUrl =
            QInputDialog::getText(this, tr("Create a link"), tr("Link URL:"), QLineEdit::Normal, url, &ok);
        if (ok) {
            fmt.setAnchor(true);
            fmt.setAnchorHref(newUrl);
            fmt.setForeground(QBrush(QApplication::palette().color(QPalette::Link)));
            fmt.setFontUnderline(true);
            unlink = false;
        }
    }
    if (unlink) {
        fmt.setAnchor(false);
        // Merging can overwrite a property but not remove it, so the link colour is replaced by
        // the normal text colour, and the underline is likewise switched off explicitly.
        fmt.setForeground(QBrush(QApplication::palette().color(QPalette::Text)));
        fmt.setFontUnderline(false);
    }
    mergeFormatOnWordOrSelection(fmt);
}

// Replaces formats instead of merging them, so nothing of the former look survives. With a
// selection only the selected text is restyled; without one the paragraph under the cursor is. The
// edit block makes both passes over the text a single undo step.
void MRichTextEdit::textStyle(int index)
{
    QTextCursor cursor = f_textedit->textCursor();
    cursor.beginEditBlock();

    if (!cursor.hasSelection())
        cursor.select(QTextCursor::BlockUnderCursor);
    // Size, weight, style, family, colours, background and links all go.
    QTextCharFormat plain;
    cursor.setCharFormat(plain);
    f_textedit->setCurrentCharFormat(plain);

    QTextCharFormat fmt;
    switch (index) {
    case ParagraphHeading1:
    case ParagraphHeading2:
    case ParagraphHeading3:
    case ParagraphHeading4:
        // Row 2, Heading 2, takes headingSizes[1], so it becomes 16 points, bold and italic;
        // Heading 1 and Heading 3 stay upright.
        fmt.setFontPointSize(headingSizes[index - ParagraphHeading1]);
        fmt.setFontWeight(QFont::Bold);
        if (index == ParagraphHeading2 || index == ParagraphHeading4)
            fmt.setFontItalic(true);
        break;
    case ParagraphMonospace:
        // The cursor's format was reset above, so this starts from plain text.
        fmt = cursor.charFormat();
        fmt.setFontFamily(QStringLiteral("Monospace"));
        fmt.setFontStyleHint(QFont::Monospace);
        fmt.setFontFixedPitch(true);
        break;
    default:
        break;
    }
    cursor.setCharFormat(fmt);
    f_textedit->setCurrentCharFormat(fmt);

    cursor.endEditBlock();
}

// The chosen format is set, not merged, because a merge could add a background but never take one
// away. The dialog returns an invalid colour when cancelled.
void MRichTextEdit::textBgColor()
{
    const QColor color = QColorDialog::getColor(f_textedit->textBackgroundColor(), this);
    QTextCursor cursor = f_textedit->textCursor();
    if (!cursor.hasSelection())
        cursor.select(QTextCursor::WordUnderCursor);
    QTextCharFormat fmt = cursor.charFormat();
    if (color.isValid())
        fmt.setBackground(QBrush(color));
    else
        fmt.clearBackground();
    cursor.setCharFormat(fmt);
    f_textedit->setCurrentCharFormat(fmt);
    bgColorChanged(color);
}

// Unchecking the other button keeps the two exclusive. It emits no clicked signal, so list runs
// once for each click.
void MRichTextEdit::listBullet(bool checked)
{
    if (checked)
        f_list_ordered->setChecked(false);
    list(checked, QTextListFormat::ListDisc);
}

void MRichTextEdit::listOrdered(bool checked)
{
    if (checked)
        f_list_bullet->setChecked(false);
    list(checked, QTextListFormat::ListDecimal);
}

void MRichTextEdit::list(bool checked, QTextListFormat::Style style)
{
    QTextCursor cursor = f_textedit->textCursor();
    cursor.beginEditBlock();
    if (checked) {
        QTextListFormat listFmt;
        // Switching between bullets and numbers starts from the present list's format, so its
        // indentation is kept and only the style differs.
        if (QTextList* current = cursor.currentList())
            listFmt = current->format();
        listFmt.setStyle(style);
        cursor.createList(listFmt);
    } else {
        // Out of the list, keeping only the indentation.
        QTextBlockFormat bfmt;
        bfmt.setIndent(cursor.blockFormat().indent());
        cursor.setBlockFormat(bfmt);
    }
    cursor.endEditBlock();
}

void MRichTextEdit::increaseIndentation()
{
    indent(1);
}

void MRichTextEdit::decreaseIndentation()
{
    indent(-1);
}

// Starts from the block's own format so that its other properties stay. At level 0 a decrease
// gives -1, which is refused, and the block keeps its indent of 0.
void MRichTextEdit::indent(int delta)
{
    QTextCursor cursor = f_textedit->textCursor();
    cursor.beginEditBlock();
    QTextBlockFormat bfmt = cursor.blockFormat();
    const int level = bfmt.indent() + delta;
    if (level >= 0)
        bfmt.setIndent(level);
    cursor.setBlockFormat(bfmt);
    cursor.endEditBlock();
}

// The cursor is a copy, so selecting the word here does not change the selection the user sees.
// The second merge goes to the editor itself, so that text typed next has the format too.
void MRichTextEdit::mergeFormatOnWordOrSelection(const QTextCharFormat& format)
{
    QTextCursor cursor = f_textedit->textCursor();
    if (!cursor.hasSelection())
        cursor.select(QTextCursor::WordUnderCursor);
    cursor.mergeCharFormat(format);
    f_textedit->mergeCurrentCharFormat(format);
}

void MRichTextEdit::slotCurrentCharFormatChanged(const QTextCharFormat& format)
{
    fontChanged(format.font());
    // A format with no background has an empty brush, which is not opaque, so it passes an invalid
    // colour and the button shows the window colour. A translucent background is treated the same
    // way.
    bgColorChanged(format.background().isOpaque() ? format.background().color() : QColor());
    f_link->setChecked(format.isAnchor());
}

// Sets the tool bar from a font without touching the text. Demi-bold already counts as bold, and
// oblique as italic. A size missing from the combo leaves it with no selected entry.
void MRichTextEdit::fontChanged(const QFont& font)
{
    f_fontsize->setCurrentIndex(f_fontsize->findText(QString::number(font.pointSize())));
    f_bold->setChecked(font.weight() > QFont::Medium);
    f_italic->setChecked(font.style() != QFont::StyleNormal);
    f_underline->setChecked(font.underline());
    f_strikeout->setChecked(font.strikeOut());

    // Only the point size decides the heading entries.
    const int size = font.pointSize();
    int style = ParagraphStandard;
    // Sizes are tested before the family, so text in the Monospace family at 14 points shows as
    // Heading 3, while at 10 points it shows as Monospace.
    if (size == headingSizes[0])
        style = ParagraphHeading1;
    else if (size == headingSizes[1])
        style = ParagraphHeading2;
    else if (size == headingSizes[2])
        style = ParagraphHeading3;
    else if (size == headingSizes[3])
        style = ParagraphHeading4;
    else if (font.fixedPitch() && font.family() == QLatin1String("Monospace"))
        style = ParagraphMonospace;
    f_paragraph->setCurrentIndex(style);

    updateListButtons();
}

void MRichTextEdit::updateListButtons()
{
    const QTextList* current = f_textedit->textCursor().currentList();
    // Outside a list the undefined style matches neither button, so both are unchecked; a list of
    // any other style does the same.
    const QTextListFormat::Style style = current ? current->format().style() : QTextListFormat::ListStyleUndefined;
    f_list_bullet->setChecked(style == QTextListFormat::ListDisc);
    f_list_ordered->setChecked(style == QTextListFormat::ListDecimal);
}

// Runs at every cursor move, so it returns early while the style cannot have changed. Moving from
// one bullet list to another skips the update and keeps the first list remembered; moving to a
// numbered list or out of lists updates the buttons. When the remembered list is deleted the
// pointer becomes null, and the next move updates again.
void MRichTextEdit::slotCursorPositionChanged()
{
    QTextList* current = f_textedit->textCursor().currentList();
    if (lastCursorList &&
        (current == lastCursorList || (current && lastCursorList->format().style() == current->format().style())))
        return;
    lastCursorList = current;
    updateListButtons();
}

void MRichTextEdit::slotClipboardDataChanged()
{
    // A clipboard left empty says nothing about what could be pasted next.
    const QMimeData* md = QApplication::clipboard()->mimeData();
    // A clipboard with only an image turns pasting off, while a null or empty one leaves the
    // button as it was.
    if (md && !md->formats().isEmpty())
        f_paste->setEnabled(md->hasText());
}

void MRichTextEdit::bgColorChanged(const QColor& color)
{
    f_bgcolor->setIcon(Swatch(color.isValid() ? color : QApplication::palette().window().color()));
}
