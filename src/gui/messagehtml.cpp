#include "gui/messagehtml.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFragment>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

namespace {

const QSet<QString>& AllowedTags()
{
    static const QSet<QString> tags = {"p", "br", "b", "strong", "i", "em", "u", "s", "span", "a",
                                       "ul", "ol", "li", "h1", "h2", "h3", "h4", "pre", "code"};
    return tags;
}

// Tags whose content is no text to read: dropped with everything inside.
const QSet<QString>& DroppedWhole()
{
    static const QSet<QString> tags = {"head", "title", "style", "script", "object", "embed", "applet",
                                       "iframe", "noscript", "template", "textarea", "select", "svg", "math"};
    return tags;
}

bool IsNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == '-' || c == '_' || c == ':';
}

// The value of an attribute as the rich-text parser would read it: the
// entities an attribute may carry are decoded, so the checks below see what
// the parser will.
QString DecodeEntities(const QString& s)
{
    static const QHash<QString, QString> named = {{"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""},
                                                  {"apos", "'"}, {"nbsp", QString(QChar(0xa0))}};
    QString out;
    for (int i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            out += s[i];
            continue;
        }
        // An entity is short: looking further for its ';' would read a value
        // of many '&' once for each.
        const int nSemi = s.midRef(i + 1, 12).indexOf(';');
        if (nSemi < 0) {
            out += s[i];
            continue;
        }
        const int semi = i + 1 + nSemi;
        const QString entity = s.mid(i + 1, semi - i - 1);
        bool fOk = false;
        uint code = 0;
        if (entity.startsWith("#x") || entity.startsWith("#X"))
            code = entity.mid(2).toUInt(&fOk, 16);
        else if (entity.startsWith("#"))
            code = entity.mid(1).toUInt(&fOk, 10);
        if (fOk && code > 0 && code <= 0x10ffff) {
            out += QString::fromUcs4(&code, 1);
            i = semi;
        } else if (named.contains(entity)) {
            out += named.value(entity);
            i = semi;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The declarations of a style that may stay, each as "name:value;".
QString FilterStyle(const QString& style)
{
    static const QRegularExpression colour(
        "^(#[0-9a-fA-F]{3}|#[0-9a-fA-F]{6}|#[0-9a-fA-F]{8}|[a-zA-Z]{1,30}|rgba?\\([0-9.,% ]{1,40}\\))$");
    static const QRegularExpression weight("^(normal|bold|bolder|lighter|[1-9]00)$");
    static const QRegularExpression fontStyle("^(normal|italic|oblique)$");
    static const QRegularExpression decoration(
        "^(none|underline|overline|line-through)( +(underline|overline|line-through))*$");
    static const QRegularExpression size("^([0-9]{1,6}(\\.[0-9]{1,3})?)(pt|px)$");
    QString out;
    for (const QString& declaration : style.split(';')) {
        const int colon = declaration.indexOf(':');
        if (colon < 0)
            continue;
        const QString name = declaration.left(colon).trimmed().toLower();
        const QString value = declaration.mid(colon + 1).simplified();
        QString kept;
        if (name == "color" || name == "background-color") {
            if (colour.match(value).hasMatch())
                kept = value;
        } else if (name == "font-weight") {
            if (weight.match(value.toLower()).hasMatch())
                kept = value.toLower();
        } else if (name == "font-style") {
            if (fontStyle.match(value.toLower()).hasMatch())
                kept = value.toLower();
        } else if (name == "text-decoration") {
            if (decoration.match(value.toLower()).hasMatch())
                kept = value.toLower();
        } else if (name == "font-size") {
            const QRegularExpressionMatch m = size.match(value.toLower());
            if (m.hasMatch()) {
                // 24 pt is 32 px at the 96 dpi the rich text assumes.
                const bool fPoints = m.captured(3) == "pt";
                const double dMax = fPoints ? MESSAGE_HTML_MAX_POINT_SIZE : MESSAGE_HTML_MAX_POINT_SIZE * 4 / 3;
                const double dSize = m.captured(1).toDouble();
                kept = dSize > dMax ? QString::number(dMax) + m.captured(3) : value.toLower();
            }
        }
        if (!kept.isEmpty())
            out += name + ":" + kept + ";";
    }
    return out;
}

bool AllowedLink(const QString& href)
{
    const QUrl url(href.trimmed(), QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "mailto";
}

struct Tag {
    QString name; // lower case
    bool fClosing = false;
    QList<QPair<QString, QString> > attributes; // lower-case names, decoded values
    int nEnd = 0;                                // just past the '>'
};

// The attributes of a tag, after its name, are read by one automaton. Its
// states:
enum ScanState {
    BETWEEN,      // before an attribute, or the tag's end
    NAME,         // in an attribute's name
    AFTER_NAME,   // past a name, before an '=' if there is one
    AFTER_EQUALS, // past the '=', before the value
    IN_SINGLE,    // in a value quoted with '
    IN_DOUBLE,    // in a value quoted with "
    UNQUOTED,     // in a value without quotes
    SCAN_STATES,
    TAG_END, // the '>' that ends the tag was read
};

struct ScanStep {
    ScanState next;
    bool fConsumes; // whether the character is read, or looked at again in `next`
};

// One step on character c; no state steps to itself without reading c.
ScanStep Step(ScanState state, QChar c)
{
    switch (state) {
    case BETWEEN:
        if (c.isSpace() || c == '/')
            return {BETWEEN, true};
        return c == '>' ? ScanStep{TAG_END, true} : ScanStep{NAME, false};
    case NAME:
        if (c.isSpace() || c == '=' || c == '>' || c == '/')
            return {AFTER_NAME, false};
        return {NAME, true};
    case AFTER_NAME:
        if (c.isSpace())
            return {AFTER_NAME, true};
        return c == '=' ? ScanStep{AFTER_EQUALS, true} : ScanStep{BETWEEN, false};
    case AFTER_EQUALS:
        if (c.isSpace())
            return {AFTER_EQUALS, true};
        if (c == '\'')
            return {IN_SINGLE, true};
        return c == '"' ? ScanStep{IN_DOUBLE, true} : ScanStep{UNQUOTED, false};
    case IN_SINGLE:
        return {c == '\'' ? BETWEEN : IN_SINGLE, true};
    case IN_DOUBLE:
        return {c == '"' ? BETWEEN : IN_DOUBLE, true};
    case UNQUOTED:
        if (c.isSpace() || c == '>')
            return {BETWEEN, false};
        return {UNQUOTED, true};
    default:
        return {TAG_END, true};
    }
}

// The characters the automaton tells apart; Step reads nothing else of them.
enum CharClass { SPACE, SLASH, CLOSE, EQUALS, SINGLE, DOUBLE, OTHER, CHAR_CLASSES };

CharClass ClassOf(QChar c)
{
    if (c.isSpace())
        return SPACE;
    switch (c.unicode()) {
    case '/':
        return SLASH;
    case '>':
        return CLOSE;
    case '=':
        return EQUALS;
    case '\'':
        return SINGLE;
    case '"':
        return DOUBLE;
    default:
        return OTHER;
    }
}

// For each state and class, the state in which the steps from it that only
// look at such a character (at most three) end, and that reads it.
class ReadingSteps
{
public:
    ReadingSteps()
    {
        const QChar example[CHAR_CLASSES] = {' ', '/', '>', '=', '\'', '"', 'a'};
        for (int s = 0; s < SCAN_STATES; ++s) {
            for (int c = 0; c < CHAR_CLASSES; ++c) {
                ScanStep step = Step((ScanState)s, example[c]);
                while (!step.fConsumes)
                    step = Step(step.next, example[c]);
                reading[s][c] = step.next;
            }
        }
    }
    ScanState From(int state, CharClass c) const { return reading[state][c]; }

private:
    ScanState reading[SCAN_STATES][CHAR_CLASSES];
};

// Where a tag's attributes end, for every place they could start: end[k] is
// just past the '>' that ends attributes read from k in state BETWEEN, or -1
// when the text ends first. Filled right to left in one pass (an int a
// character), so a text of many "<" that start no tag is read once, not once
// for each up to its end.
class TagEnds
{
public:
    explicit TagEnds(const QString& html) : end(html.size() + 1, -1)
    {
        static const ReadingSteps steps;
        const int n = html.size();
        int next[SCAN_STATES]; // the ends from position k + 1, by state
        std::fill(next, next + SCAN_STATES, -1);
        for (int k = n - 1; k >= 0; --k) {
            const CharClass c = ClassOf(html[k]);
            int here[SCAN_STATES];
            for (int s = 0; s < SCAN_STATES; ++s) {
                const ScanState reading = steps.From(s, c);
                here[s] = reading == TAG_END ? k + 1 : next[reading];
            }
            std::copy(here, here + SCAN_STATES, next);
            end[k] = here[BETWEEN];
        }
    }

    int From(int k) const { return end[k]; }

private:
    std::vector<int> end;
};

// Reads the tag that starts at html[i] == '<'; false when none does there.
bool ReadTag(const QString& html, const TagEnds& ends, int i, Tag& tag)
{
    const int n = html.size();
    int k = i + 1;
    if (k < n && html[k] == '/') {
        tag.fClosing = true;
        ++k;
    }
    if (k >= n || !html[k].isLetter())
        return false;
    const int nNameStart = k;
    while (k < n && IsNameChar(html[k]))
        ++k;
    tag.nEnd = ends.From(k);
    if (tag.nEnd < 0)
        return false;
    tag.name = html.mid(nNameStart, k - nNameStart).toLower();

    // The same automaton again, over a tag known to end: each character is
    // read once more, and the tag is then consumed.
    ScanState state = BETWEEN;
    int nNameBegin = k, nValueBegin = k;
    QString name;
    auto attribute = [&](const QString& value) {
        if (!name.isEmpty())
            tag.attributes.append(qMakePair(name, DecodeEntities(value)));
        name.clear();
    };
    while (state != TAG_END) {
        if (k >= n)
            return false;
        const ScanStep step = Step(state, html[k]);
        if (state == BETWEEN && step.next == NAME)
            nNameBegin = k;
        else if (state == NAME && step.next == AFTER_NAME)
            name = html.mid(nNameBegin, k - nNameBegin).toLower();
        else if (state == AFTER_NAME && step.next == BETWEEN)
            attribute(QString());
        else if (state == AFTER_EQUALS && step.next != AFTER_EQUALS)
            nValueBegin = step.fConsumes ? k + 1 : k;
        else if ((state == IN_SINGLE || state == IN_DOUBLE || state == UNQUOTED) && step.next == BETWEEN)
            attribute(html.mid(nValueBegin, k - nValueBegin));
        state = step.next;
        if (step.fConsumes)
            ++k;
    }
    return true;
}

QString WriteTag(const Tag& tag)
{
    if (tag.fClosing)
        return tag.name == "br" ? QString() : "</" + tag.name + ">";
    QString out = "<" + tag.name;
    for (const QPair<QString, QString>& attribute : tag.attributes) {
        QString value;
        if (attribute.first == "style")
            value = FilterStyle(attribute.second);
        else if (attribute.first == "href" && tag.name == "a" && AllowedLink(attribute.second))
            value = attribute.second.trimmed();
        if (!value.isEmpty())
            out += " " + attribute.first + "=\"" + value.toHtmlEscaped() + "\"";
    }
    return out + ">";
}

QStringList requested;
std::atomic<quint64> nFiltered{0};
std::atomic<quint64> nDocumentsLoaded{0};

// sRGB to linear light, 0 to 1.
double Linear(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor& c)
{
    return 0.2126 * Linear(c.redF()) + 0.7152 * Linear(c.greenF()) + 0.0722 * Linear(c.blueF());
}

// CIELAB, white point D65.
void ToLab(const QColor& c, double lab[3])
{
    const double r = Linear(c.redF()), g = Linear(c.greenF()), b = Linear(c.blueF());
    const double xyz[3] = {(0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047, 0.2126 * r + 0.7152 * g + 0.0722 * b,
                           (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883};
    double f[3];
    for (int i = 0; i < 3; ++i)
        f[i] = xyz[i] > 216.0 / 24389 ? std::cbrt(xyz[i]) : (24389.0 / 27 * xyz[i] + 16) / 116;
    lab[0] = 116 * f[1] - 16;
    lab[1] = 500 * (f[0] - f[1]);
    lab[2] = 200 * (f[1] - f[2]);
}

// What is seen of `top` drawn over the opaque `bottom`.
QColor Over(const QColor& top, const QColor& bottom)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(a * top.redF() + (1 - a) * bottom.redF(), a * top.greenF() + (1 - a) * bottom.greenF(),
                            a * top.blueF() + (1 - a) * bottom.blueF());
}

// Text in `fg` on the opaque `bg` cannot be read: they are nearly as light
// as each other (a contrast ratio below 1.5, where 4.5 is what readable text
// asks) and nearly the same colour (CIELAB distance below 30). Yellow on
// white has hardly any contrast, yet a different colour, and stays.
bool TooClose(const QColor& fg, const QColor& bg)
{
    const double l1 = Luminance(fg), l2 = Luminance(bg);
    const double dRatio = (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
    double lab1[3], lab2[3];
    ToLab(fg, lab1);
    ToLab(bg, lab2);
    const double dDistance =
        std::sqrt((lab1[0] - lab2[0]) * (lab1[0] - lab2[0]) + (lab1[1] - lab2[1]) * (lab1[1] - lab2[1]) +
                  (lab1[2] - lab2[2]) * (lab1[2] - lab2[2]));
    return dRatio < 1.5 && dDistance < 30;
}

// The colour of a brush the format sets (an invalid colour paints black), or
// none when it sets no brush.
bool BrushColour(const QTextFormat& format, int property, QColor& colour)
{
    if (!format.hasProperty(property))
        return false;
    const QBrush brush = format.brushProperty(property);
    if (brush.style() == Qt::NoBrush)
        return false;
    colour = brush.color().isValid() ? brush.color() : QColor(Qt::black);
    return true;
}

bool Unseen(const QTextBlockFormat& block, const QTextCharFormat& format)
{
    if (format.hasProperty(QTextFormat::FontPixelSize) &&
        format.intProperty(QTextFormat::FontPixelSize) < MESSAGE_HTML_MIN_PIXEL_SIZE)
        return true;
    // A size of 0 or less is no size: the text takes the default one.
    if (format.hasProperty(QTextFormat::FontPointSize) && format.fontPointSize() > 0 &&
        format.fontPointSize() < MESSAGE_HTML_MIN_POINT_SIZE)
        return true;
    QColor bg = QColor(MESSAGE_BODY_BACKGROUND), colour;
    if (BrushColour(block, QTextFormat::BackgroundBrush, colour))
        bg = Over(colour, bg);
    if (BrushColour(format, QTextFormat::BackgroundBrush, colour))
        bg = Over(colour, bg);
    QColor fg = QColor(MESSAGE_BODY_TEXT);
    if (BrushColour(format, QTextFormat::ForegroundBrush, colour))
        fg = Over(colour, bg);
    return TooClose(fg, bg);
}

} // namespace

QString FilterMessageHtml(const QString& html)
{
    ++nFiltered;
    QString out;
    QString strSkipping; // the dropped-whole tag we are inside, if any
    std::unique_ptr<TagEnds> ends; // made at the first "<"
    const int n = html.size();
    for (int i = 0; i < n;) {
        if (html[i] != '<') {
            if (strSkipping.isEmpty())
                out += html[i];
            ++i;
            continue;
        }
        if (html.midRef(i, 4) == QLatin1String("<!--")) {
            const int end = html.indexOf("-->", i + 4);
            i = end < 0 ? n : end + 3;
            continue;
        }
        if (i + 1 < n && (html[i + 1] == '!' || html[i + 1] == '?')) {
            const int end = html.indexOf('>', i);
            i = end < 0 ? n : end + 1;
            continue;
        }
        if (!ends)
            ends.reset(new TagEnds(html));
        Tag tag;
        if (!ReadTag(html, *ends, i, tag)) {
            if (strSkipping.isEmpty())
                out += "&lt;";
            ++i;
            continue;
        }
        i = tag.nEnd;
        if (!strSkipping.isEmpty()) {
            if (tag.fClosing && tag.name == strSkipping)
                strSkipping.clear();
            continue;
        }
        if (DroppedWhole().contains(tag.name)) {
            if (!tag.fClosing && html[tag.nEnd - 2] != '/')
                strSkipping = tag.name;
            continue;
        }
        if (AllowedTags().contains(tag.name))
            out += WriteTag(tag);
    }
    return out;
}

quint64 FilteredMessageCount()
{
    return nFiltered;
}

quint64 MessageDocument::messagesLoaded()
{
    return nDocumentsLoaded;
}

int MessageDocument::setMessageHtml(const QString& html)
{
    ++nDocumentsLoaded;
    setUndoRedoEnabled(false);
    setHtml(html);
    std::vector<std::pair<int, int> > unseen; // position and length of each run to take out
    for (QTextBlock block = begin(); block.isValid(); block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid() && Unseen(block.blockFormat(), fragment.charFormat()))
                unseen.emplace_back(fragment.position(), fragment.length());
        }
    }
    int nRemoved = 0;
    QTextCursor cursor(this);
    // From the end, so the positions before each run stay as they were read.
    for (auto it = unseen.rbegin(); it != unseen.rend(); ++it) {
        cursor.setPosition(it->first);
        cursor.setPosition(it->first + it->second, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        nRemoved += it->second;
    }
    return nRemoved;
}

QStringList MessageDocument::requestedResources()
{
    return requested;
}

QVariant MessageDocument::loadResource(int, const QUrl& name)
{
    requested.append(name.toString());
    return QVariant();
}
