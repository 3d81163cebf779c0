#ifndef TAVRIN_GUI_MESSAGEHTML_H
#define TAVRIN_GUI_MESSAGEHTML_H

// A received message is written by a stranger, so the conversation view shows
// it only after this filter: what is left can style text and link to web
// pages, and cannot load anything, nor draw text too large to read past; the
// document that draws it takes out what a reader could not see. The filter
// reads its input once, whatever it holds.

#include <QColor>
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
// starts no tag becomes "&lt;". Never fails; takes time and memory linear in
// the input's length (an int a character beside the output).
QString FilterMessageHtml(const QString& html);

// How often FilterMessageHtml ran in this process, on any thread.
quint64 FilteredMessageCount();

// The largest font size the filter lets through, in points.
static const int MESSAGE_HTML_MAX_POINT_SIZE = 24;
// The smallest text a message may show; smaller text is taken out.
static const int MESSAGE_HTML_MIN_POINT_SIZE = 6;
static const int MESSAGE_HTML_MIN_PIXEL_SIZE = 8;

// A message's body is drawn on this background, in this colour where its
// text names none.
static const QRgb MESSAGE_BODY_BACKGROUND = 0xffffffff;
static const QRgb MESSAGE_BODY_TEXT = 0xff000000;

// The document that draws a message: it never loads a resource (an image, a
// style sheet), and it keeps the names it was asked for, so a test can tell.
class MessageDocument : public QTextDocument
{
    Q_OBJECT

public:
    explicit MessageDocument(QObject* parent = nullptr) : QTextDocument(parent) {}

    // Loads a message's filtered HTML (FilterMessageHtml) less every run of
    // text a reader could not see in it drawn as above: smaller than the
    // minimum sizes, or in a colour (its transparency blended in) too close
    // to the background behind it, its own, its paragraph's or the body's.
    // Judged on the formats the document holds, not on the HTML, so nesting
    // the parser reads otherwise than the filter would cannot hide text.
    // Returns the number of characters taken out.
    int setMessageHtml(const QString& html);
    // How often setMessageHtml ran in this process, on any document.
    static quint64 messagesLoaded();

    // Every resource asked for, across all such documents of the process.
    static QStringList requestedResources();

protected:
    QVariant loadResource(int type, const QUrl& name) override;
};

#endif // TAVRIN_GUI_MESSAGEHTML_H
