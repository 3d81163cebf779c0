#ifndef TAVRIN_GUI_MESSAGEHTML_H
#define TAVRIN_GUI_MESSAGEHTML_H

// A received message is written by a stranger, so the conversation view shows
// it only after this filter: what is left can style text and link to web
// pages, and cannot load anything, fake the lines the page draws above it,
// nor draw text too large to read past.

#include <QString>
#include <QStringList>
#include <QTextDocument>
#include <QUrl>
#include <QVariant>

// The message with only the tags p, br, b, strong, i, em, u, s, span, a, ul,
// ol, li, h1 to h4, pre and code. Of their attributes only style is kept, and
// of it only colour, background colour, font weight, font style, text
// decoration and font size (capped at 24 pt), each with a plain value; a
// link keeps its href when that is an http, https, ftp or mailto URL. Other
// tags go with their attributes (their text stays), except those whose
// content is no text (script, style, head, title and the like), which go
// whole; comments go too. Entities and text are kept as written; a "<" that
// starts no tag becomes "&lt;". Never fails.
QString FilterMessageHtml(const QString& html);

// The largest font size the filter lets through, in points.
static const int MESSAGE_HTML_MAX_POINT_SIZE = 24;

// The document that draws a message: it never loads a resource (an image, a
// style sheet), and it keeps the names it was asked for, so a test can tell.
class MessageDocument : public QTextDocument
{
    Q_OBJECT

public:
    explicit MessageDocument(QObject* parent = nullptr) : QTextDocument(parent) {}

    // Every resource asked for, across all such documents of the process.
    static QStringList requestedResources();

protected:
    QVariant loadResource(int type, const QUrl& name) override;
};

#endif // TAVRIN_GUI_MESSAGEHTML_H
