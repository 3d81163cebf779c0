/*
 * Watches for tool-tip changes and swaps long plain texts for escaped rich text.
 */
#include "gui/tooltipfilter.h"

#include "gui/guiutil.h"

#include <QEvent>
#include <QTextDocument>
#include <QWidget>

namespace GUIUtil
{
ToolTipToRichTextFilter::ToolTipToRichTextFilter(int threshold, QObject* parent)
    : QObject(parent), size_threshold(threshold)
{
}

bool ToolTipToRichTextFilter::eventFilter(QObject* obj, QEvent* evt)
{
    if (evt->type() == QEvent::ToolTipChange) {
        QWidget* widget = qobject_cast<QWidget*>(obj);
        if (widget) {
            const QString tooltip = widget->toolTip();
            // The limit itself still passes: with a threshold of 80, 80 characters stay plain and
            // 81 are converted.
            if (tooltip.size() > size_threshold && !tooltip.startsWith("<qt") && !Qt::mightBeRichText(tooltip)) {
                // Setting it raises a second change, which the "<qt" test passes.
                widget->setToolTip("<qt>" + HtmlEscape(tooltip, true) + "</qt>");
                // The widget has already handled the nested change, so the outer one stops here.
                return true;
            }
        }
    }
    return QObject::eventFilter(obj, evt);
}
} // namespace GUIUtil
