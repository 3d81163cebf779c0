#ifndef TAVRIN_GUI_TOOLTIPFILTER_H
#define TAVRIN_GUI_TOOLTIPFILTER_H

#include <QObject>

namespace GUIUtil
{
// Installed on the whole application: a plain-text tool tip longer than the
// threshold (in characters) is replaced by the same text as rich text, which
// the tool-tip window word-wraps. Rich text is left alone.
class ToolTipToRichTextFilter : public QObject
{
    Q_OBJECT

public:
    ToolTipToRichTextFilter(int size_threshold, QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* obj, QEvent* evt) override;

private:
    int size_threshold;
};
} // namespace GUIUtil

#endif // TAVRIN_GUI_TOOLTIPFILTER_H
