/*
 * Compares the width of a text in font metrics with the room left after margins, icon or sort
 * arrow; an exact fit passes. Sizes are read from the widgets as they stand, so they must be laid
 * out before a call. A word-wrapped label is the one case judged by height.
 */
#include "test/lib/gui/textfit.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTextDocument>

namespace {

// The widest line of a text as the font draws it, markup taken out.
int TextWidth(const QFontMetrics& fm, const QString& text)
{
    int nWidest = 0;
    for (const QString& line : text.split('\n'))
        nWidest = qMax(nWidest, fm.horizontalAdvance(line));
    return nWidest;
}

} // namespace

bool LabelFits(const QLabel& label)
{
    const QRect area = label.contentsRect();
    if (label.wordWrap())
        return label.heightForWidth(label.width()) <= label.height();
    QString text = label.text();
    // Tags would count as width if measured, so rich text is first reduced to the characters it
    // shows.
    if (Qt::mightBeRichText(text)) {
        QTextDocument doc;
        doc.setHtml(text);
        text = doc.toPlainText();
    }
    text.remove('&');
    return TextWidth(label.fontMetrics(), text) <= area.width() - 2 * label.margin() - label.indent();
}

bool LineEditFits(const QLineEdit& edit, const QString& text)
{
    const QString shown = text.isEmpty() ? (edit.text().isEmpty() ? edit.placeholderText() : edit.text()) : text;
    const QMargins margins = edit.textMargins();
    // QLineEdit keeps 2 pixels on each side of its text.
    const int nRoom = edit.contentsRect().width() - margins.left() - margins.right() - 4;
    // A contents width of 100 with text margins of 3 on each side leaves 100 - 3 - 3 - 4 = 90
    // pixels.
    return edit.fontMetrics().horizontalAdvance(shown) <= nRoom;
}

bool HeaderFits(const QHeaderView& header, int section)
{
    const QString title = header.model()->headerData(section, header.orientation(), Qt::DisplayRole).toString();
    const int nMargin = header.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, &header);
    // While the indicator is on, its room is taken from whichever section is asked about, sorted
    // or not, since the arrow can move there.
    const int nArrow = header.isSortIndicatorShown() ? header.style()->pixelMetric(QStyle::PM_HeaderMarkSize) : 0;
    return header.fontMetrics().horizontalAdvance(title) + 2 * nMargin + nArrow <= header.sectionSize(section);
}

bool CellFits(const QAbstractItemView& view, const QModelIndex& index)
{
    // As the delegate writes it: a date in the view's locale, not as text.
    const QStyledItemDelegate* delegate = qobject_cast<const QStyledItemDelegate*>(view.itemDelegate(index));
    const QVariant value = index.data(Qt::DisplayRole);
    // Without a styled delegate the plain string form of the value is measured.
    const QString text = delegate ? delegate->displayText(value, view.locale()) : value.toString();
    const QRect cell = view.visualRect(index);
    const bool fIcon = !index.data(Qt::DecorationRole).isNull();
    const int nIcon = fIcon ? view.iconSize().width() + 4 : 0;
    // Both sides together: a focus margin of 2 gives 2 * (2 + 1) = 6 pixels.
    const int nMargin = 2 * (view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1);
    QFont font = view.font();
    const QVariant cellFont = index.data(Qt::FontRole);
    // A font from the model, bold for instance, can make the text wider than the view's font
    // would.
    if (cellFont.isValid())
        font = cellFont.value<QFont>();
    return QFontMetrics(font).horizontalAdvance(text) + nIcon + nMargin <= cell.width();
}
