#include "test/screenshots/screenshots.h"

#include "gui/mrichtextedit.h"

#include <QTextEdit>

void AddComposeScreenshots(std::vector<Screenshot>& shots)
{
    shots.push_back({"rich-text-editor", []() -> QWidget* {
                         MRichTextEdit* editor = new MRichTextEdit;
                         editor->setText("<h2>Meeting notes</h2>"
                                         "<p>Bring the <b>signed</b> copy and <i>two</i> "
                                         "<span style=\"background-color:#ffff80\">spare keys</span>.</p>"
                                         "<ul><li>Agenda: https://example.org/agenda</li>"
                                         "<li>Questions to ops@example.org</li></ul>");
                         editor->resize(819, 312);
                         editor->show();
                         return editor;
                     }});
}
