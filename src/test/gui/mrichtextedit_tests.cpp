// The rich-text editor of the messaging pages and the message field of the
// compose dialog: character formats on the word under the cursor and the text
// typed next, paragraph styles as one undo step, lists and indentation, the
// tool bar following the cursor and the clipboard, loading text, the links
// added to the HTML a message sends, and the message field's error text.

#include "gui/mrichtextedit.h"
#include "gui/qvalidatedtextedit.h"

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QImage>
#include <QInputDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QPalette>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextList>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

// Texts in failure messages as text.
static void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// Hands the next modal dialog of type D that opens to act, once. Polls the
// GUI thread's modal widget while the test waits inside the dialog's exec().
template <typename D>
class NextDialog
{
public:
    // Polling starts at construction, so the object has to exist before the click that opens the
    // dialog: that click only returns once the dialog is closed. The nested event loop of exec()
    // delivers the timer's timeouts, so act runs while the test's own statement is still waiting.
    // The lambda holds this, and the timer is a member, so polling ends with the object.
    explicit NextDialog(std::function<void(D*)> actIn) : act(std::move(actIn))
    {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            // No modal widget, or one that is not a QDialog, gives null here; the timer then
            // simply tries again 10 ms later.
            QDialog* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            // Stopped before act runs, because act may spin the event loop itself and a further
            // timeout would then answer the same dialog twice.
            timer.stop();
            // Taken while the dialog is certainly still there, so a test can compare the title
            // after the click has returned.
            title = dialog->windowTitle();
            fSeen = true;
            if (D* d = qobject_cast<D*>(dialog)) {
                act(d);
            } else {
                // A dialog of another type fails the test, but it is still rejected: left open,
                // its exec() would never return and the whole run would hang.
                ADD_FAILURE() << "unexpected dialog " << title.toStdString();
                dialog->reject();
            }
        });
        timer.start(10);
    }
    // True for a dialog of the wrong type too, since fSeen is set before the type is checked. It
    // tells whether anything opened, not whether act ran.
    bool seen() const { return fSeen; }
    QString title;

private:
    std::function<void(D*)> act;
    QTimer timer;
    bool fSeen = false;
};

// An editor with its child widgets looked up by object name. The children belong to w, and w is
// declared first because the initialisers of the pointers search it; moving it below them would
// search an object not yet constructed.
struct Editor {
    MRichTextEdit w;
    QTextEdit* text;
    QComboBox *paragraph, *fontsize;

    Editor()
        : text(w.findChild<QTextEdit*>("f_textedit")), paragraph(w.findChild<QComboBox*>("f_paragraph")),
          fontsize(w.findChild<QComboBox*>("f_fontsize"))
    {
        // EXPECT rather than ASSERT, as the fatal gtest macros return from the function and cannot
        // be used in a constructor.
        EXPECT_TRUE(text && paragraph && fontsize);
    }
    QToolButton* button(const char* name)
    {
        QToolButton* b = w.findChild<QToolButton*>(name);
        EXPECT_TRUE(b) << name;
        return b;
    }
    QTextDocument* doc() { return text->document(); }
    // Replaces the whole text and then places the cursor. Without an anchor there is no selection;
    // put(kWords, 9, 2) selects characters 2 to 8, "pha bet", with the cursor at the end, 9.
    void put(const QString& plain, int pos, int anchor = -1)
    {
        text->setPlainText(plain);
        moveTo(pos, anchor);
    }
    void moveTo(int pos, int anchor = -1)
    {
        // textCursor() hands out a copy, so nothing moves on screen until setTextCursor gives it
        // back. The anchor is set first and pos second with KeepAnchor, which leaves the cursor
        // itself at pos; the tests rely on that, because a selection is formatted from the format
        // at the cursor.
        QTextCursor c = text->textCursor();
        c.setPosition(anchor < 0 ? pos : anchor);
        if (anchor >= 0)
            c.setPosition(pos, QTextCursor::KeepAnchor);
        text->setTextCursor(c);
    }
    // The format of the character at position i.
    QTextCharFormat at(int i)
    {
        // A cursor reports the format of the character before its position, hence i + 1: at(6)
        // goes to position 7 and reads the "b" of beta. A cursor of its own leaves the editor's
        // cursor and selection untouched.
        QTextCursor c(doc());
        c.setPosition(i + 1);
        return c.charFormat();
    }
    QTextBlock block(int n) { return doc()->findBlockByNumber(n); }
    // Real key events, so the letters get the format the editor holds ready for the next text;
    // inserting through a cursor on the document would bypass it.
    void type(const QString& s) { QTest::keyClicks(text, s); }
    // A size typed into the editable size combo and confirmed with Return
    // (to the combo, which hands keys on to its line edit, as the keyboard does).
    void enterSize(const QString& s)
    {
        fontsize->setEditText(s);
        QTest::keyClick(fontsize, Qt::Key_Return);
    }
    // Emits the signal a user's choice would emit, which setCurrentIndex does not. The combo's own
    // index is not changed by this, so a later check of currentIndex() sees what the editor set.
    // It also allows an index past the last entry, such as 6.
    void chooseStyle(int index) { QMetaObject::invokeMethod(paragraph, "activated", Q_ARG(int, index)); }
};

// alpha is 0..4, the blanks are 5 and 10, gamma is 11..15. Position 8, used throughout, lies
// between "be" and "ta", inside the word with text on both sides.
const QString kWords = "alpha beta gamma"; // beta is 6..9

// The application font at another point size while it lives.
class AppFontSize
{
public:
    // Only the point size changes; family and other attributes stay. It must be declared before
    // the Editor it is meant for, so that the editor is built with the new font and destroyed
    // before the old one returns.
    explicit AppFontSize(int nPoints) : saved(QApplication::font())
    {
        QFont f = saved;
        f.setPointSize(nPoints);
        QApplication::setFont(f);
    }
    ~AppFontSize() { QApplication::setFont(saved); }

private:
    const QFont saved;
};

} // namespace

// Each format runs through three cursor situations with the same pair of functions: apply does
// what the user would do, has looks at one character. A new format needs only one more row.
TEST(MRichTextEdit, CharacterFormatsOnWordAndNextText)
{
    // Taken from the palette instead of a fixed colour, so the check holds under whatever theme
    // the tests run with.
    const QColor linkColour = QApplication::palette().color(QPalette::Link);
    struct Case {
        const char* name;
        std::function<void(Editor&)> apply;
        std::function<bool(const QTextCharFormat&)> has;
    };
    const Case cases[] = {
        {"bold", [](Editor& e) { e.button("f_bold")->click(); },
         [](const QTextCharFormat& f) { return f.fontWeight() == QFont::Bold; }},
        {"italic", [](Editor& e) { e.button("f_italic")->click(); },
         [](const QTextCharFormat& f) { return f.fontItalic(); }},
        {"underline", [](Editor& e) { e.button("f_underline")->click(); },
         [](const QTextCharFormat& f) { return f.fontUnderline(); }},
        {"strike out", [](Editor& e) { e.button("f_strikeout")->click(); },
         [](const QTextCharFormat& f) { return f.fontStrikeOut(); }},
        {"size 10.5", [](Editor& e) { e.enterSize("10.5"); },
         [](const QTextCharFormat& f) { return f.fontPointSize() == 10.5; }},
        {"link",
         [](Editor& e) {
             NextDialog<QInputDialog> answer([](QInputDialog* d) {
                 d->setTextValue("https://example.org/x");
                 d->accept();
             });
             e.button("f_link")->click();
             EXPECT_EQ(answer.title, "Create a link");
         },
         [linkColour](const QTextCharFormat& f) {
             // A link is more than its target: it must also be underlined and in the palette's
             // link colour, so all four are tested together.
             return f.isAnchor() && f.anchorHref() == "https://example.org/x" && f.fontUnderline() &&
                    f.foreground().color() == linkColour;
         }},
        {"background",
         [](Editor& e) {
             NextDialog<QColorDialog> answer([](QColorDialog* d) {
                 d->setCurrentColor(Qt::yellow);
                 d->accept();
             });
             e.button("f_bgcolor")->click();
             EXPECT_TRUE(answer.seen());
         },
         [](const QTextCharFormat& f) { return f.background().color() == QColor(Qt::yellow); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // Inside a word, no selection: the word and the text typed there.
            Editor e;
            e.put(kWords, 8);
            c.apply(e);
            for (int i = 6; i <= 9; ++i)
                EXPECT_TRUE(c.has(e.at(i))) << i;
            // Both neighbouring blanks, 5 and 10, are in the list, so a format that spills one
            // character over the word's edge is caught, as well as one that reaches the other
            // words.
            for (int i : {0, 4, 5, 10, 11, 15})
                EXPECT_FALSE(c.has(e.at(i))) << i;
            EXPECT_EQ(e.text->textCursor().position(), 8) << "the cursor stays";
            EXPECT_FALSE(e.text->textCursor().hasSelection());
            // The letter lands at index 8, where the cursor stood, and pushes "ta" to 9 and 10;
            // at(8) is therefore the new letter.
            e.type("Z");
            EXPECT_TRUE(c.has(e.at(8)));
        }
        {
            // A selection takes it whole, and stays selected.
            Editor e;
            // The selection cuts through both words. Characters 1 and 9 belong to alpha and beta
            // but lie just outside it, so they show that a selection is not widened to whole
            // words.
            e.put(kWords, 9, 2);
            c.apply(e);
            for (int i = 2; i <= 8; ++i)
                EXPECT_TRUE(c.has(e.at(i))) << i;
            EXPECT_FALSE(c.has(e.at(1)));
            EXPECT_FALSE(c.has(e.at(9)));
            EXPECT_EQ(e.text->textCursor().selectedText(), "pha bet");
        }
        {
            // In the blanks before the first word no word is touched; the
            // text typed next is.
            Editor e;
            // The cursor stands between the two blanks. After typing, the text is " Z gamma": Z is
            // at 1 and index 4 is the first "a" of gamma, which must have stayed plain.
            e.put("  gamma", 1);
            c.apply(e);
            for (int i = 0; i < 7; ++i)
                EXPECT_FALSE(c.has(e.at(i))) << i;
            e.type("Z");
            EXPECT_TRUE(c.has(e.at(1)));
            EXPECT_FALSE(c.has(e.at(4)));
        }
    }
}

TEST(MRichTextEdit, BadSizesAndCancelledDialogs)
{
    // Sizes that do not read as a number above 0 change nothing.
    for (const char* size : {"0", "-3", "-0.5", "big", ""}) {
        SCOPED_TRACE(size);
        Editor e;
        e.put(kWords, 8);
        // The whole format is compared, not just the size, so a rejected entry may not leave any
        // other property behind either.
        const QTextCharFormat before = e.at(7);
        e.enterSize(size);
        EXPECT_EQ(e.at(7), before);
        // The word's format alone would not show a wrong size waiting for the next text; a typed
        // letter does.
        e.type("Z");
        EXPECT_EQ(e.at(8).fontPointSize(), before.fontPointSize());
    }

    // A cancelled link dialog removes the link from the word; the dialog
    // offers the word's target first.
    {
        Editor e;
        e.text->setHtml("<p>alpha <a href=\"http://old.example/\">beta</a> gamma</p>");
        e.moveTo(8);
        QToolButton* link = e.button("f_link");
        EXPECT_TRUE(link->isChecked()) << "the mark follows the format at the cursor";
        ASSERT_TRUE(e.at(7).isAnchor());
        // The button is checkable, so click() toggles it before the editor reacts. It is checked
        // here because the cursor is in a link, and a click would uncheck it and remove the link
        // with no dialog. Unchecking it first makes the click turn it on, which opens the dialog.
        link->setChecked(false);
        QString offered;
        NextDialog<QInputDialog> cancel([&](QInputDialog* d) {
            offered = d->textValue();
            d->reject();
        });
        link->click();
        EXPECT_EQ(offered, "http://old.example/");
        for (int i = 6; i <= 9; ++i)
            EXPECT_FALSE(e.at(i).isAnchor()) << i;
        // Removing a link also takes back the look it came with: the underline goes and the colour
        // returns to the palette's text colour.
        EXPECT_FALSE(e.at(7).fontUnderline());
        EXPECT_EQ(e.at(7).foreground().color(), QApplication::palette().color(QPalette::Text));
        EXPECT_FALSE(link->isChecked());
    }
    // An accepted empty target is an anchor with an empty target; unchecking
    // removes it without a dialog.
    {
        Editor e;
        e.put(kWords, 8);
        NextDialog<QInputDialog> empty([](QInputDialog* d) {
            d->setTextValue(QString());
            d->accept();
        });
        e.button("f_link")->click();
        EXPECT_TRUE(e.at(7).isAnchor());
        EXPECT_TRUE(e.at(7).anchorHref().isEmpty());
        QToolButton* link = e.button("f_link");
        ASSERT_TRUE(link->isChecked());
        // Every dialog is a QDialog, so this catches any kind. Should one open after all, it is
        // rejected and the test fails at the next check instead of waiting in exec().
        NextDialog<QDialog> none([](QDialog* d) { d->reject(); });
        link->click();
        EXPECT_FALSE(none.seen()) << "no dialog for removing a link";
        EXPECT_FALSE(e.at(7).isAnchor());
    }

    // A cancelled colour dialog removes the background; with a selection of
    // mixed formats the whole selection takes the format at the cursor.
    {
        Editor e;
        e.text->setHtml("<p><b>alpha</b> <span style=\"background-color:#00ff00\">beta</span> gamma</p>");
        e.moveTo(8);
        ASSERT_EQ(e.at(7).background().color(), QColor(Qt::green));
        NextDialog<QColorDialog> cancel([](QColorDialog* d) { d->reject(); });
        e.button("f_bgcolor")->click();
        EXPECT_TRUE(cancel.seen());
        // Asks for the property itself: a background set to some neutral colour would look removed
        // but still be sent along in the HTML.
        for (int i = 6; i <= 9; ++i)
            EXPECT_FALSE(e.at(i).hasProperty(QTextFormat::BackgroundBrush)) << i;
        EXPECT_EQ(e.at(1).fontWeight(), QFont::Bold) << "other words keep their format";

        // Selects 0..7, "alpha be", with the cursor at 8. The format there is that of beta, which
        // is not bold, so alpha loses its bold along with taking the new background.
        e.moveTo(8, 0);
        NextDialog<QColorDialog> blue([](QColorDialog* d) {
            d->setCurrentColor(Qt::blue);
            d->accept();
        });
        e.button("f_bgcolor")->click();
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(e.at(i).background().color(), QColor(Qt::blue)) << i;
            EXPECT_NE(e.at(i).fontWeight(), QFont::Bold) << i;
        }
        // The button's icon doubles as a swatch of the current background. The pixel in the middle
        // of 16 by 16 is read, away from any edge.
        EXPECT_EQ(e.button("f_bgcolor")->icon().pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::blue));
    }
}

TEST(MRichTextEdit, ParagraphStylesAreOneUndoStep)
{
    struct Case {
        int index;
        qreal size;
        bool bold, italic;
    };
    const Case cases[] = {
        {1, 18, true, false}, {2, 16, true, true}, {3, 14, true, false}, {4, 12, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        Editor e;
        // The first paragraph is 0..6, the paragraph separator is 7 and "three" begins at 8. The
        // cursor is inside "one" with nothing selected, yet "two" has to change as well: styles
        // act on paragraphs, not words.
        e.put("one two\nthree", 2);
        e.chooseStyle(c.index);
        for (int i = 0; i < 7; ++i) {
            const QTextCharFormat f = e.at(i);
            EXPECT_EQ(f.fontPointSize(), c.size) << i;
            EXPECT_EQ(f.fontWeight() == QFont::Bold, c.bold) << i;
            EXPECT_EQ(f.fontItalic(), c.italic) << i;
        }
        // Text without a size of its own has no such property and follows the application font, so
        // the check does not depend on what that font is.
        EXPECT_FALSE(e.at(8).hasProperty(QTextFormat::FontPointSize)) << "the next paragraph is left alone";
        EXPECT_EQ(e.paragraph->currentIndex(), c.index);
        e.type("Z");
        EXPECT_EQ(e.at(2).fontPointSize(), c.size) << "typed text takes the style";
    }

    // Monospace, and an entry typed into the combo (index 6 or more), plain.
    {
        // Plain text has the application's size, which must not be a
        // heading's for the combo to show "Monospace".
        AppFontSize nine(9);
        Editor e;
        e.put("one two", 2);
        e.chooseStyle(5);
        EXPECT_EQ(e.at(4).fontFamily(), "Monospace");
        EXPECT_TRUE(e.at(4).fontFixedPitch());
        EXPECT_EQ(e.paragraph->currentIndex(), 5);
        // Heading 1 sets a size and a weight first, so that their absence after index 6 shows they
        // were removed and not merely never set.
        e.chooseStyle(1);
        e.chooseStyle(6);
        EXPECT_FALSE(e.at(4).hasProperty(QTextFormat::FontPointSize));
        EXPECT_FALSE(e.at(4).hasProperty(QTextFormat::FontWeight));
    }

    // "Standard" removes every character format of the paragraph, links and
    // background included, and one undo brings them all back.
    Editor e;
    // The text reads "one two six", with two at 4..6 and six at 8..10; the separator is 11 and the
    // second paragraph starts at 12. Link, bold, background and size are spread over different
    // words so that each can be checked on its own.
    e.text->setHtml("<p>one <b><a href=\"http://x.example/\">two</a></b> "
                    "<span style=\"background-color:#ffff00; font-size:20pt\">six</span></p><p><i>next</i></p>");
    e.moveTo(5);
    e.chooseStyle(2);
    EXPECT_EQ(e.at(5).fontPointSize(), 16);
    EXPECT_FALSE(e.at(5).isAnchor());
    e.chooseStyle(0);
    for (int i = 0; i < 11; ++i) {
        const QTextCharFormat f = e.at(i);
        EXPECT_FALSE(f.isAnchor()) << i;
        EXPECT_FALSE(f.hasProperty(QTextFormat::BackgroundBrush)) << i;
        EXPECT_FALSE(f.hasProperty(QTextFormat::FontPointSize)) << i;
        EXPECT_FALSE(f.hasProperty(QTextFormat::FontWeight)) << i;
        EXPECT_FALSE(f.hasProperty(QTextFormat::FontItalic)) << i;
    }
    EXPECT_TRUE(e.at(12).fontItalic()) << "the next paragraph is left alone";
    // The two styles were applied one after the other, so the first undo may only take back
    // "Standard" and the second only Heading 2. If a style's changes were not grouped into one
    // edit, an undo would stop halfway through the paragraph.
    e.doc()->undo();
    EXPECT_EQ(e.at(5).fontPointSize(), 16) << "one step back is Heading 2";
    EXPECT_TRUE(e.at(5).fontItalic());
    e.doc()->undo();
    EXPECT_TRUE(e.at(5).isAnchor());
    EXPECT_EQ(e.at(5).anchorHref(), "http://x.example/");
    EXPECT_EQ(e.at(5).fontWeight(), QFont::Bold);
    EXPECT_EQ(e.at(9).background().color(), QColor(Qt::yellow));
    EXPECT_EQ(e.at(9).fontPointSize(), 20);
}

TEST(MRichTextEdit, ToolBarFollowsTheCursor)
{
    Editor e;
    // The text reads "mid all big px mono link red". A cursor shows the format of the character
    // before it, so position 14 still belongs to px (12..13) and 28, the end of the text, to red
    // (25..27).
    e.text->setHtml("<p><span style=\"font-size:14pt\">mid</span> <b><i><u><s>all</s></u></i></b> "
                    "<span style=\"font-size:18pt\">big</span> <span style=\"font-size:33px\">px</span> "
                    "<span style=\"font-family:Monospace\">mono</span> "
                    "<a href=\"http://l.example/\">link</a> <span style=\"background-color:#ff0000\">red</span></p>");
    struct Case {
        int pos;
        QString size;
        // -1 skips the check of the paragraph combo. For runs at the default size the matching
        // entry would depend on the application font of the machine.
        int paragraph;
        bool bold, italic, underline, strike, link;
        QColor swatch;
    };
    // With no background set the swatch shows the window colour, so it blends into the tool bar.
    const QColor window = QApplication::palette().window().color();
    const QString dflt = QString::number(QApplication::font().pointSize());
    const Case cases[] = {
        // Size 14 alone, neither bold nor italic, reads as Heading 3.
        {2, "14", 3, false, false, false, false, false, window},
        {6, dflt, -1, true, true, true, true, false, window},
        {10, "18", 1, false, false, false, false, false, window},
        // A size in pixels matches no entry: the combo shows nothing.
        {14, "", -1, false, false, false, false, false, window},
        {23, dflt, -1, false, false, true, false, true, window},
        {28, dflt, -1, false, false, false, false, false, QColor(Qt::red)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pos);
        e.moveTo(c.pos);
        EXPECT_EQ(e.fontsize->currentText(), c.size);
        if (c.paragraph >= 0) {
            EXPECT_EQ(e.paragraph->currentIndex(), c.paragraph);
        }
        EXPECT_EQ(e.button("f_bold")->isChecked(), c.bold);
        EXPECT_EQ(e.button("f_italic")->isChecked(), c.italic);
        EXPECT_EQ(e.button("f_underline")->isChecked(), c.underline);
        EXPECT_EQ(e.button("f_strikeout")->isChecked(), c.strike);
        EXPECT_EQ(e.button("f_link")->isChecked(), c.link);
        EXPECT_EQ(e.button("f_bgcolor")->icon().pixmap(16, 16).toImage().pixelColor(8, 8), c.swatch);
    }
    // Monospace needs the fixed pitch as well as the family.
    e.moveTo(18);
    // The HTML sets only the family here, whereas choosing the Monospace style sets both.
    EXPECT_NE(e.paragraph->currentIndex(), 5);

    // Undo and redo follow the document, cut and copy the selection.
    Editor f;
    QToolButton *undo = f.button("f_undo"), *redo = f.button("f_redo"), *cut = f.button("f_cut"),
                *copy = f.button("f_copy"), *paste = f.button("f_paste");
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_FALSE(redo->isEnabled());
    EXPECT_FALSE(cut->isEnabled());
    EXPECT_FALSE(copy->isEnabled());
    EXPECT_TRUE(paste->isEnabled());
    f.type("abc");
    EXPECT_TRUE(undo->isEnabled());
    undo->click();
    EXPECT_TRUE(redo->isEnabled());
    redo->click();
    EXPECT_EQ(f.doc()->toPlainText(), "abc");
    f.moveTo(3, 0);
    EXPECT_TRUE(cut->isEnabled());
    EXPECT_TRUE(copy->isEnabled());
    copy->click();
    EXPECT_EQ(QApplication::clipboard()->text(), "abc");
    // Drops the selection and leaves the cursor after the "a", which is why the paste at the end
    // gives "axbc".
    f.moveTo(1);
    EXPECT_FALSE(copy->isEnabled());

    // Paste follows the clipboard's text; a clipboard left empty changes nothing.
    QMimeData* image = new QMimeData;
    image->setImageData(QImage(2, 2, QImage::Format_RGB32));
    QApplication::clipboard()->setMimeData(image);
    EXPECT_FALSE(paste->isEnabled());
    // Clearing is tried from both states: after the image paste is off and stays off, after the
    // text "y" it is on and stays on. Trying only one would not tell "unchanged" from a fixed
    // state.
    QApplication::clipboard()->clear();
    EXPECT_FALSE(paste->isEnabled());
    QApplication::clipboard()->setText("y");
    EXPECT_TRUE(paste->isEnabled());
    QApplication::clipboard()->clear();
    EXPECT_TRUE(paste->isEnabled());
    QApplication::clipboard()->setText("x");
    paste->click();
    EXPECT_EQ(f.doc()->toPlainText(), "axbc");
}

TEST(MRichTextEdit, ListsAndIndentation)
{
    // Bullet inside an ordered list: the paragraph moves to a new bullet list
    // with the old list's other properties; the others stay ordered.
    {
        Editor e;
        // Position 13 is the end of the text and the anchor 0 its start, so all three paragraphs
        // go into one list.
        e.put("one\ntwo\nthree", 13, 0);
        e.button("f_list_ordered")->click();
        QTextList* ordered = e.block(0).textList();
        ASSERT_TRUE(ordered);
        EXPECT_EQ(ordered->count(), 3);
        EXPECT_EQ(ordered->format().style(), QTextListFormat::ListDecimal);
        QTextListFormat withIndent = ordered->format();
        // An indent of 2 differs from that of a newly made list, which makes it visible that the
        // new bullet list took over the old list's format and changed only the style.
        withIndent.setIndent(2);
        ordered->setFormat(withIndent);

        e.moveTo(5);
        EXPECT_TRUE(e.button("f_list_ordered")->isChecked());
        e.button("f_list_bullet")->click();
        EXPECT_FALSE(e.button("f_list_ordered")->isChecked());
        QTextList* bullet = e.block(1).textList();
        ASSERT_TRUE(bullet);
        EXPECT_NE(bullet, ordered);
        EXPECT_EQ(bullet->format().style(), QTextListFormat::ListDisc);
        EXPECT_EQ(bullet->format().indent(), 2);
        // The pointers are compared, not just the style: the first and third paragraphs must still
        // be in the very same list object.
        EXPECT_EQ(e.block(0).textList(), ordered);
        EXPECT_EQ(e.block(2).textList(), ordered);

        // Unchecking takes the paragraph out and keeps only its indentation.
        QTextBlockFormat bf = e.block(1).blockFormat();
        // bf starts as a copy of the paragraph's own format because that also carries its list
        // membership; a fresh format would take the paragraph out of the list before the button is
        // tried.
        bf.setIndent(1);
        bf.setAlignment(Qt::AlignRight);
        QTextCursor(e.block(1)).setBlockFormat(bf);
        ASSERT_TRUE(e.block(1).textList());
        e.button("f_list_bullet")->click();
        EXPECT_FALSE(e.block(1).textList());
        EXPECT_EQ(e.block(1).blockFormat().indent(), 1);
        EXPECT_FALSE(e.block(1).blockFormat().hasProperty(QTextFormat::BlockAlignment));
        EXPECT_EQ(e.block(2).textList(), ordered);
    }

    // Between two lists of one style the buttons are left alone; a list of
    // another style, or none, sets them.
    {
        Editor e;
        e.put("a\nb\nc", 0);
        e.button("f_list_bullet")->click();
        e.moveTo(2);
        e.button("f_list_bullet")->click();
        e.moveTo(4);
        e.button("f_list_ordered")->click();
        // Two neighbouring lists of one style are the point of this block. Had the second click
        // joined b to the list of a, the checks below would pass without testing anything.
        ASSERT_NE(e.block(0).textList(), e.block(1).textList());
        e.moveTo(0);
        QToolButton *bullet = e.button("f_list_bullet"), *ordered = e.button("f_list_ordered");
        EXPECT_TRUE(bullet->isChecked());
        // Sets the button to a state that contradicts the list, so that a refresh on the next
        // cursor move can be told from none.
        bullet->setChecked(false);
        e.moveTo(2);
        EXPECT_FALSE(bullet->isChecked()) << "the same style: untouched";
        e.moveTo(4);
        EXPECT_TRUE(ordered->isChecked());
        EXPECT_FALSE(bullet->isChecked());
        e.moveTo(2);
        EXPECT_TRUE(bullet->isChecked());
        EXPECT_FALSE(ordered->isChecked());
    }

    // Indentation steps one level, never below 0; a selection of paragraphs
    // all take the block format at the cursor.
    Editor e;
    e.put("one\ntwo", 1);
    QToolButton *dec = e.button("f_indent_dec"), *inc = e.button("f_indent_inc");
    dec->click();
    EXPECT_EQ(e.block(0).blockFormat().indent(), 0);
    inc->click();
    inc->click();
    EXPECT_EQ(e.block(0).blockFormat().indent(), 2);
    dec->click();
    EXPECT_EQ(e.block(0).blockFormat().indent(), 1);
    EXPECT_EQ(e.block(1).blockFormat().indent(), 0);
    QTextBlockFormat centred = e.block(1).blockFormat();
    centred.setAlignment(Qt::AlignHCenter);
    centred.setIndent(3);
    QTextCursor(e.block(1)).setBlockFormat(centred);
    // The cursor is in the second paragraph, whose indent is 3 and which is centred. Both
    // paragraphs get 3 + 1 = 4 and the centring, although the first stood at 1; the undo has to
    // give each its own value back.
    e.moveTo(5, 0);
    inc->click();
    for (int n : {0, 1}) {
        EXPECT_EQ(e.block(n).blockFormat().indent(), 4) << n;
        EXPECT_EQ(e.block(n).blockFormat().alignment(), Qt::AlignHCenter) << n;
    }
    e.doc()->undo();
    EXPECT_EQ(e.block(0).blockFormat().indent(), 1) << "one undo step";
    EXPECT_EQ(e.block(1).blockFormat().indent(), 3);
}

TEST(MRichTextEdit, SetTextAndFocus)
{
    struct Case {
        QString text;
        QString plain;
        bool bold;
    };
    const Case cases[] = {
        {"<b>heavy</b> text", "heavy text", true},
        {" <b>heavy</b>", " <b>heavy</b>", false},
        {"a <b>x</b>", "a <b>x</b>", false},
        {"", "", false},
    };
    // One editor serves all cases, so each setText also has to get rid of what the case before
    // left, such as the bold of "heavy" ahead of a plain text.
    Editor e;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        e.w.setText(c.text);
        EXPECT_EQ(e.doc()->toPlainText(), c.plain);
        // An empty text has no character at index 1, so there is no format to read.
        if (!c.plain.isEmpty()) {
            EXPECT_EQ(e.at(1).fontWeight() == QFont::Bold, c.bold);
        }
    }
    e.w.setText("x");
    e.w.clear();
    EXPECT_TRUE(e.doc()->isEmpty());

    // Focus on the editor goes on to its text.
    e.w.show();
    e.w.activateWindow();
    // A widget only reports focus while its window is active, so the test has to wait for the
    // window system here.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&e.w));
    // Moves the focus off the text first; otherwise it might have had it all along and the check
    // would prove nothing.
    e.button("f_bold")->setFocus();
    e.w.setFocus(Qt::OtherFocusReason);
    EXPECT_TRUE(e.text->hasFocus());
}

TEST(MRichTextEdit, ShortcutsAndTexts)
{
    // Every tool button shows its text: there are no icon files behind the
    // theme names.
    struct Case {
        const char* name;
        const char* text;
        // The standard keys follow the platform's own bindings; the keys given as text are the
        // same everywhere.
        QKeySequence key;
        bool checkable;
    };
    const Case cases[] = {
        {"f_undo", "Undo", QKeySequence::Undo, false},
        {"f_redo", "Redo", QKeySequence::Redo, false},
        {"f_cut", "Cut", QKeySequence::Cut, false},
        {"f_copy", "Copy", QKeySequence::Copy, false},
        {"f_paste", "Paste", QKeySequence::Paste, false},
        {"f_link", "Link", QKeySequence("Ctrl+L"), true},
        {"f_bold", "Bold", QKeySequence("Ctrl+B"), true},
        {"f_italic", "Italic", QKeySequence("Ctrl+I"), true},
        {"f_underline", "Underline", QKeySequence("Ctrl+U"), true},
        {"f_strikeout", "Strike Out", QKeySequence(), true},
        {"f_list_bullet", "Bullet list", QKeySequence("Ctrl+-"), true},
        {"f_list_ordered", "Ordered list", QKeySequence("Ctrl+="), true},
        {"f_indent_dec", "Decrease indentation", QKeySequence("Ctrl+,"), false},
        {"f_indent_inc", "Increase indentation", QKeySequence("Ctrl+."), false},
    };
    Editor e;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QToolButton* b = e.button(c.name);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->text(), c.text);
        EXPECT_EQ(b->shortcut(), c.key);
        EXPECT_EQ(b->isCheckable(), c.checkable);
    }
    QStringList styles;
    for (int i = 0; i < e.paragraph->count(); ++i)
        styles << e.paragraph->itemText(i);
    // The order matters as well as the names: the style index passed by the combo is the position
    // in this list, with 1 to 4 the headings and 5 Monospace.
    EXPECT_EQ(styles, QStringList({"Standard", "Heading 1", "Heading 2", "Heading 3", "Heading 4", "Monospace"}));
    EXPECT_EQ(e.paragraph->currentText(), "Standard");
    EXPECT_EQ(e.fontsize->count(), QFontDatabase::standardSizes().size());
    EXPECT_EQ(e.fontsize->currentText(), QString::number(QApplication::font().pointSize()));
    EXPECT_EQ(e.text->tabStopDistance(), 40);
    EXPECT_TRUE(e.text->tabChangesFocus());
}

TEST(MRichTextEdit, HtmlLinksAddresses)
{
    struct Case {
        const char* name;
        QString text; // through setText: HTML when it starts with "<"
        // The strings include what surrounds the link, such as the blank before it or the closing
        // tag after it, so a link that starts or ends one character off does not match.
        QStringList present;
        QStringList absent;
    };
    // An address is linked after a blank or directly after a tag, as at a paragraph's start or
    // after a line break, but not after a parenthesis. Addresses are matched in the finished HTML,
    // so "&" already reads "&amp;" in both target and text.
    const Case cases[] = {
        {"mail after a blank", "write to bob@example.com today",
         {" <a href=\"mailto:bob@example.com\">bob@example.com</a> today"}, {}},
        {"mail at the paragraph's start", "bob@example.com",
         {"\"><a href=\"mailto:bob@example.com\">bob@example.com</a></p>"}, {}},
        {"mail in a formatted run", "<p>x <b>bob@example.com</b></p>",
         {";\"><a href=\"mailto:bob@example.com\">bob@example.com</a></span>"}, {}},
        {"mail after a parenthesis", "mail (bob@example.com)", {"(bob@example.com)"}, {"mailto:"}},
        {"dot before the at sign", "to bob.smith@example.com", {"bob.smith@example.com"}, {"mailto:"}},
        {"plus before the at sign", "to bob+x@example.com", {"bob+x@example.com"}, {"mailto:"}},
        {"several dots in the domain", "to a@mail.example.com",
         {"<a href=\"mailto:a@mail.example\">a@mail.example</a>.com"}, {}},
        {"web after a blank", "see http://example.com/a?x=1&y=2 now",
         {" <a href=\"http://example.com/a?x=1&amp;y=2\">http://example.com/a?x=1&amp;y=2</a> now"}, {}},
        {"https, ftp, file", "a https://s.example b ftp://f.example/x c file:///etc/hosts",
         {"<a href=\"https://s.example\">https://s.example</a>", "<a href=\"ftp://f.example/x\">ftp://f.example/x</a>",
          "<a href=\"file:///etc/hosts\">file:///etc/hosts</a>"},
         {}},
        {"web ends at a quote", "go http://q.example/it's", {"<a href=\"http://q.example/it\">http://q.example/it</a>'s"},
         {}},
        {"web after a line break", "<p>one<br>http://b.example</p>",
         {"<br /><a href=\"http://b.example\">http://b.example</a>"}, {}},
        {"web after a parenthesis", "see (http://example.com)", {"(http://example.com)"}, {"<a "}},
        {"other schemes", "see gopher://example.com", {}, {"<a "}},
        {"upper-case scheme", "see HTTP://example.com", {}, {"<a "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Editor e;
        e.w.setText(c.text);
        const QString html = e.w.toHtml();
        EXPECT_TRUE(html.startsWith("<!DOCTYPE HTML")) << "the whole document";
        EXPECT_TRUE(html.contains("<meta name=\"qrichtext\""));
        for (const QString& p : c.present)
            EXPECT_TRUE(html.contains(p)) << p.toStdString() << "\n" << html.toStdString();
        for (const QString& a : c.absent)
            EXPECT_FALSE(html.mid(html.indexOf("<body")).contains(a)) << a.toStdString() << "\n" << html.toStdString();
    }

    // A link made with the link button whose text is itself an address gets
    // a second link inside, after the span that colours it; a plain link's
    // own text is not linked again.
    Editor e;
    // The address is characters 3 to 18, so this selects exactly the address and leaves "go "
    // outside the link.
    e.put("go http://n.example", 19, 3);
    NextDialog<QInputDialog> answer([](QInputDialog* d) {
        d->setTextValue("http://n.example");
        d->accept();
    });
    e.button("f_link")->click();
    const QString nested = e.w.toHtml();
    // The outer anchor comes from the button, the inner one from toHtml().
    EXPECT_EQ(nested.count("<a href=\"http://n.example\">"), 2) << nested.toStdString();
    EXPECT_TRUE(nested.contains(QRegularExpression(
        "<a href=\"http://n.example\"><span [^>]+><a href=\"http://n.example\">http://n.example</a></span></a>")))
        << nested.toStdString();

    e.text->setHtml("<p>go <a href=\"http://p.example\">http://p.example</a></p>");
    QTextCharFormat plainAnchor;
    plainAnchor.setAnchor(true);
    plainAnchor.setAnchorHref("http://p.example");
    e.moveTo(19, 3);
    // Importing HTML gives a link an underline and a colour, which toHtml() would write as a span
    // inside the anchor. setCharFormat replaces the format instead of merging, so only the anchor
    // is left and the address follows the "<a>" tag directly.
    e.text->textCursor().setCharFormat(plainAnchor);
    const QString single = e.w.toHtml();
    EXPECT_TRUE(single.contains("<a href=\"http://p.example\">http://p.example</a>")) << single.toStdString();
    EXPECT_EQ(single.count("<a href="), 1) << single.toStdString();
}

TEST(QValidatedTextEdit, ErrorTextInPlaceOfEmptyContent)
{
    const QString error = "You cannot send a blank message!";
    QValidatedTextEdit edit;
    edit.setErrorText(error);
    // Setting the text alone must not mark the field. The style sheet is the visible sign used
    // throughout: empty means valid, the red background means invalid.
    EXPECT_TRUE(edit.styleSheet().isEmpty());

    edit.setValid(false);
    EXPECT_EQ(edit.styleSheet(), "background:#FF8080");
    EXPECT_EQ(edit.toPlainText(), error) << "the error text stands in for the empty content";
    edit.setValid(false);
    EXPECT_EQ(edit.toPlainText(), error) << "shown once";

    // Typing alone leaves it invalid; focus makes it valid and empty again.
    QTest::keyClicks(&edit, "x");
    EXPECT_EQ(edit.styleSheet(), "background:#FF8080");
    edit.clear();
    EXPECT_TRUE(edit.styleSheet().isEmpty());
    EXPECT_TRUE(edit.toPlainText().isEmpty());
    edit.setValid(false);
    // Sent straight to the widget, so the field needs neither to be shown nor to be in an active
    // window.
    QFocusEvent focusIn(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(&edit, &focusIn);
    EXPECT_TRUE(edit.styleSheet().isEmpty());
    EXPECT_TRUE(edit.toPlainText().isEmpty());

    // A text of the user's own only turns red, and stays.
    edit.setPlainText("hello");
    edit.setValid(false);
    EXPECT_EQ(edit.toPlainText(), "hello");
    edit.setValid(true);
    EXPECT_EQ(edit.toPlainText(), "hello");
    EXPECT_TRUE(edit.styleSheet().isEmpty());

    // The user's own text equal to the error text goes at the next setValid(true).
    edit.setPlainText(error);
    // The field was valid already, and its content is still compared with the error text: the
    // comparison goes by the text alone and does not know who put it there.
    edit.setValid(true);
    EXPECT_TRUE(edit.toPlainText().isEmpty());

    // A new error text shows from the next setValid(false) on.
    edit.setErrorText("Other");
    edit.setValid(false);
    EXPECT_EQ(edit.toPlainText(), "Other");
    // The text on screen stays "Other" while the field now compares with "Third". That is why the
    // following setValid(true) treats "Other" like the user's own text and keeps it.
    edit.setErrorText("Third");
    EXPECT_EQ(edit.toPlainText(), "Other");
    edit.setValid(true);
    EXPECT_EQ(edit.toPlainText(), "Other") << "only an exact match of the current error text goes";
}
