#include "gui/messagehtml.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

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
        const int semi = s.indexOf(';', i + 1);
        if (semi < 0 || semi - i > 12) {
            out += s[i];
            continue;
        }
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

// Reads the tag that starts at html[i] == '<'; false when none does there.
bool ReadTag(const QString& html, int i, Tag& tag)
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
    tag.name = html.mid(nNameStart, k - nNameStart).toLower();
    for (;;) {
        while (k < n && (html[k].isSpace() || html[k] == '/'))
            ++k;
        if (k >= n)
            return false;
        if (html[k] == '>') {
            tag.nEnd = k + 1;
            return true;
        }
        const int nAttrStart = k;
        while (k < n && !html[k].isSpace() && html[k] != '=' && html[k] != '>' && html[k] != '/')
            ++k;
        const QString name = html.mid(nAttrStart, k - nAttrStart).toLower();
        while (k < n && html[k].isSpace())
            ++k;
        QString value;
        if (k < n && html[k] == '=') {
            ++k;
            while (k < n && html[k].isSpace())
                ++k;
            if (k < n && (html[k] == '"' || html[k] == '\'')) {
                const QChar quote = html[k];
                const int close = html.indexOf(quote, k + 1);
                if (close < 0)
                    return false;
                value = html.mid(k + 1, close - k - 1);
                k = close + 1;
            } else {
                const int nValueStart = k;
                while (k < n && !html[k].isSpace() && html[k] != '>')
                    ++k;
                value = html.mid(nValueStart, k - nValueStart);
            }
        }
        if (!name.isEmpty())
            tag.attributes.append(qMakePair(name, DecodeEntities(value)));
    }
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

} // namespace

QString FilterMessageHtml(const QString& html)
{
    QString out;
    QString strSkipping; // the dropped-whole tag we are inside, if any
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
        Tag tag;
        if (!ReadTag(html, i, tag)) {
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

QStringList MessageDocument::requestedResources()
{
    return requested;
}

QVariant MessageDocument::loadResource(int, const QUrl& name)
{
    requested.append(name.toString());
    return QVariant();
}
