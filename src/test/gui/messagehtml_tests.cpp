// What of a received message's HTML the conversation view may render, and
// the document that draws it, which loads nothing.

#include "gui/messagehtml.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

TEST(MessageHtml, FilterKeepsTextAndHarmlessMarkupOnly)
{
    struct Case {
        const char* html;
        const char* expected;
    };
    const Case cases[] = {
        // Resources and active content go; their text stays where it is text.
        {"<img src=\"file:///etc/hostname\">x", "x"},
        {"<IMG SRC=file:///etc/hostname />x", "x"},
        {"<script>alert(1)</script>ok", "ok"},
        {"<style>p { font-size: 400pt }</style>ok", "ok"},
        {"<head><title>t</title><link rel=\"stylesheet\" href=\"file:///x.css\"></head>body", "body"},
        {"<!-- hidden -->shown<!-- unterminated", "shown"},
        {"<div onclick=\"x\" align=\"right\">d</div><table><tr><td>cell</td></tr></table>", "dcell"},
        // Links: the four schemes only, as the parser will read them.
        {"<a href=\"javascript:x\">y</a>", "<a>y</a>"},
        {"<a href=\"jav&#x61;script:alert(1)\">y</a>", "<a>y</a>"},
        {"<a href=\" data:text/html,x\">y</a>", "<a>y</a>"},
        {"<a href=\"file:///etc/passwd\">y</a>", "<a>y</a>"},
        {"<a href=\"https://example.org/?a=1&amp;b=2\" target=\"_blank\">l</a>",
         "<a href=\"https://example.org/?a=1&amp;b=2\">l</a>"},
        {"<a href='HTTP://example.org'>l</a><a href=mailto:me@example.org>m</a><a href=\"ftp://example.org/f\">f</a>",
         "<a href=\"HTTP://example.org\">l</a><a href=\"mailto:me@example.org\">m</a>"
         "<a href=\"ftp://example.org/f\">f</a>"},
        {"<span href=\"https://example.org\">not a link</span>", "<span>not a link</span>"},
        // Styles: six properties with plain values, sizes capped.
        {"<p style=\"font-size:400pt\">big</p>", "<p style=\"font-size:24pt;\">big</p>"},
        {"<span style=\"font-size:100px;color:#ff0000;background-image:url(file:///x);margin:0\">s</span>",
         "<span style=\"font-size:32px;color:#ff0000;\">s</span>"},
        {"<span style=\" COLOR: Red; font-weight:600; font-style:italic; text-decoration:underline line-through; "
         "background-color:rgb(0, 255, 0); font-size:10.5pt\">s</span>",
         "<span style=\"color:Red;font-weight:600;font-style:italic;text-decoration:underline line-through;"
         "background-color:rgb(0, 255, 0);font-size:10.5pt;\">s</span>"},
        {"<span style=\"color:expression(alert(1));font-size:2em;text-align:right;-qt-block-indent:9\">s</span>",
         "<span>s</span>"},
        {"<p align=\"right\" style=\"text-align:right\">fake sent</p>", "<p>fake sent</p>"},
        // Text as written; a "<" that starts no tag is escaped.
        {"a < b and c<d &lt;img&gt; &amp;", "a &lt; b and c&lt;d &lt;img&gt; &amp;"},
        {"<a href=\"http://x>y", "&lt;a href=\"http://x>y"},
        {"<B>Bold</B><br/>line<BR>", "<b>Bold</b><br>line<br>"},
        {"<h1>h</h1><h4>h</h4><h5>h5</h5><ul><li>i</li></ul><ol><li>o</li></ol><pre>p</pre><code>c</code>",
         "<h1>h</h1><h4>h</h4>h5<ul><li>i</li></ul><ol><li>o</li></ol><pre>p</pre><code>c</code>"},
        {"<s>x</s><u>x</u><i>x</i><em>x</em><strong>x</strong>", "<s>x</s><u>x</u><i>x</i><em>x</em><strong>x</strong>"},
        // What the rich-text editor writes.
        {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" \"http://www.w3.org/TR/REC-html40/strict.dtd\">\n"
         "<html><head><meta name=\"qrichtext\" content=\"1\" /><style type=\"text/css\">\np, li { white-space: "
         "pre-wrap; }\n</style></head><body style=\" font-family:'Sans'; font-size:9pt; font-weight:400;\">\n"
         "<p style=\" margin-top:0px; -qt-block-indent:0; text-indent:0px;\"><span style=\" font-weight:600;\">"
         "hi</span></p></body></html>",
         "\n\n<p><span style=\"font-weight:600;\">hi</span></p>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FilterMessageHtml(c.html).toStdString(), c.expected) << c.html;
}

TEST(MessageHtml, TheDocumentLoadsNoResource)
{
    QImage canvas(400, 200, QImage::Format_ARGB32);
    auto render = [&](const QString& html) {
        MessageDocument doc;
        doc.setHtml(html);
        doc.setTextWidth(400);
        QPainter painter(&canvas);
        doc.drawContents(&painter);
        return doc.size();
    };
    const QStringList before = MessageDocument::requestedResources();
    const QString hostile = "<img src=\"file:///etc/hostname\" width=\"300\" height=\"300\">"
                            "<p style=\"font-size:400pt\">huge</p>";
    // Unfiltered, the document is asked, and gives nothing.
    render(hostile);
    const QStringList asked = MessageDocument::requestedResources();
    ASSERT_GT(asked.size(), before.size());
    EXPECT_EQ(asked.last(), QString("file:///etc/hostname"));
    // Filtered, nothing is asked for, and the text is no larger than the cap.
    const QSizeF size = render(FilterMessageHtml(hostile));
    EXPECT_EQ(MessageDocument::requestedResources().size(), asked.size());
    MessageDocument capped;
    capped.setHtml("<p style=\"font-size:24pt\">huge</p>");
    capped.setTextWidth(400);
    EXPECT_LE(size.height(), capped.size().height());
}

TEST(MessageHtml, HostileTextIsFilteredAsWritten)
{
    // Each "<" of these starts no tag the parser would close: the filter
    // reads them in one pass (the benchmark shows it) and escapes each.
    auto repeat = [](const QString& s, int n) {
        QString out;
        for (int i = 0; i < n; ++i)
            out += s;
        return out;
    };
    struct Case {
        QString html;
        QString expected;
    };
    const Case cases[] = {
        {repeat("<a ", 1365), repeat("&lt;a ", 1365)},
        {repeat("<a x=\"", 682), repeat("&lt;a x=\"", 682)},
        {repeat("<b title='", 400) + "<a x=\"", repeat("&lt;b title='", 400) + "&lt;a x=\""},
        // A quote that closes later makes an attribute of what lies between.
        {"<a x=\"<b>\">in</a>", "<a>in</a>"},
        {"<span title='<a '<i>x</i>", "<span>x</i>"},
        // Entities in a value of many '&' are looked for nearby only.
        {"<span style=\"" + repeat("&", 2000) + "color:red\">x</span>", "<span>x</span>"},
        {"<span style=\"color:&#114;ed\">x</span>", "<span style=\"color:red;\">x</span>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FilterMessageHtml(c.html).toStdString(), c.expected.toStdString()) << c.html.left(40).toStdString();
}

TEST(MessageHtml, TheDocumentDropsTextNoReaderCouldSee)
{
    struct Case {
        const char* html;
        const char* shown;
    };
    const Case cases[] = {
        // Too small; a size of 0 is none, so the default size stays.
        {"a<span style=\"font-size:0.5pt\">HIDDEN</span>b", "ab"},
        {"a<span style=\"font-size:5pt\">HIDDEN</span><span style=\"font-size:6pt\">c</span>", "ac"},
        {"a<span style=\"font-size:7px\">HIDDEN</span><span style=\"font-size:8px\">c</span>", "ac"},
        {"<h1>a<span style=\"font-size:1pt\">HIDDEN</span></h1>", "a"},
        {"<span style=\"font-size:0pt\">shown</span>", "shown"},
        // Transparent, whatever it is drawn over.
        {"a<span style=\"color:transparent\">HIDDEN</span>", "a"},
        {"a<span style=\"color:rgba(255,0,0,0)\">HIDDEN</span>", "a"},
        {"a<span style=\"color:#00ff0000\">HIDDEN</span>", "a"},
        {"a<span style=\"color:rgba(255,255,255,0.5)\">HIDDEN</span>", "a"},
        // The background's colour, or nearly: the body's, the paragraph's,
        // the text's own.
        {"a<span style=\"color:white\">HIDDEN</span><span style=\"color:#fefefe\">HIDDEN</span>"
         "<span style=\"color:#f0f0f0\">HIDDEN</span>",
         "a"},
        {"a<span style=\"background-color:red;color:#ff0101\">HIDDEN</span>", "a"},
        {"<span style=\"background-color:black\">HIDDEN</span>a", "a"},
        {"<p style=\"background-color:#000\"><span style=\"color:#fff\">a</span>"
         "<span style=\"color:#111\">HIDDEN</span></p>",
         "a"},
        {"a<span style=\"background-color:rgba(0,0,255,0.5)\"><span style=\"color:#8080ff\">HIDDEN</span></span>", "a"},
        {"<a href=\"https://example.org\" style=\"color:white\">HIDDEN</a>a", "a"},
        {"a<span style=\"color:white\">HID<br>DEN<br></span>b", "ab"},
        // Seen: colours that stand out, by lightness or by hue.
        {"<span style=\"color:red\">r</span><span style=\"color:yellow\">y</span>"
         "<span style=\"color:#d0d0d0\">g</span><span style=\"color:rgba(0,0,0,0.5)\">h</span>"
         "<span style=\"background-color:black;color:white\">w</span><a href=\"https://example.org\">l</a>",
         "ryghwl"},
        // The parser keeps a span's background out of a paragraph inside it.
        {"<span style=\"background-color:red\"><p style=\"color:red\">shown</p></span>", "shown"},
        // What the filter never lets through hides nothing.
        {"<span style=\"display:none\">a</span><span style=\"visibility:hidden\">b</span>"
         "<span style=\"opacity:0\">c</span><span style=\"font-size:0\">d</span>",
         "abcd"},
    };
    for (const Case& c : cases) {
        MessageDocument doc;
        doc.setMessageHtml(FilterMessageHtml(c.html));
        EXPECT_EQ(doc.toPlainText().toStdString(), c.shown) << c.html;
    }
}
