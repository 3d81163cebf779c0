#ifndef TAVRIN_GUI_HELPMESSAGEBOX_H
#define TAVRIN_GUI_HELPMESSAGEBOX_H

#include <QMessageBox>
#include <QString>

namespace GUIUtil
{
// The desktop client's usage text: a header (name, version, usage line), the
// node's options and the window's own. Printed for -? and --help; shown as
// a box (header, the options under its details button) by the debug window.
class HelpMessageBox : public QMessageBox
{
    Q_OBJECT

public:
    explicit HelpMessageBox(QWidget* parent = nullptr);

    // Writes header, "\n", the node's options, "\n", the window's options to
    // standard output as UTF-8, with no further line break.
    void printToConsole();
    // Prints; the box is not shown.
    void showOrPrint();

private:
    QString header;
    QString coreOptions;
    QString uiOptions;
};
} // namespace GUIUtil

#endif // TAVRIN_GUI_HELPMESSAGEBOX_H
