#include "gui/helpmessagebox.h"

#include "init.h"
#include "version.h"

#include <cstdio>

namespace GUIUtil
{
// One option line: two blanks, the option padded to 23 characters, so every
// description starts in column 26.
static QString OptionLine(const QString& option, const QString& description)
{
    return "  " + option.leftJustified(23, ' ') + description + "\n";
}

HelpMessageBox::HelpMessageBox(QWidget* parent) : QMessageBox(parent)
{
    header = tr("Tavrin-Qt") + " " + tr("version") + " " + QString::fromStdString(FormatFullVersion()) + "\n\n" +
             tr("Usage:") + "\n" + "  tavrin-qt [" + tr("command-line options") + "]" + QString(21, ' ') + "\n";

    coreOptions = QString::fromStdString(HelpMessage());

    uiOptions = tr("UI options") + ":\n" +
                OptionLine("-lang=<lang>", tr("Set language, for example \"de_DE\" (default: system locale)")) +
                OptionLine("-min", tr("Start minimized")) +
                OptionLine("-splash", tr("Show splash screen on startup (default: 1)"));

    setWindowTitle(tr("Tavrin-Qt"));
    setTextFormat(Qt::PlainText);
    // The em spaces widen the box, so the options under the details button
    // read without wrapping.
    setText(header + QString(QChar(0x2003)).repeated(50));
    setDetailedText(coreOptions + "\n" + uiOptions);
}

void HelpMessageBox::printToConsole()
{
    const QByteArray text = (header + "\n" + coreOptions + "\n" + uiOptions).toUtf8();
    fwrite(text.constData(), 1, text.size(), stdout);
    fflush(stdout);
}

void HelpMessageBox::showOrPrint()
{
    printToConsole();
}
} // namespace GUIUtil
