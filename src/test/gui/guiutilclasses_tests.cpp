// The tool-tip filter, the column fixer and the help box.

#include "gui/columnresizingfixer.h"
#include "gui/helpmessagebox.h"
#include "gui/tooltipfilter.h"

#include "init.h"
#include "version.h"

#include "test/lib/gui/textfit.h"

#include <QApplication>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>
#include <QWidget>

#include <gtest/gtest.h>

TEST(ToolTipToRichTextFilter, WrapsLongPlainTipsOnce)
{
    GUIUtil::ToolTipToRichTextFilter filter(80);
    QWidget widget;
    widget.installEventFilter(&filter);

    const QString exactly80(80, 'a');
    widget.setToolTip(exactly80);
    EXPECT_EQ(widget.toolTip(), exactly80);

    const QString plain81 = QString(40, 'b') + " <x> & " + QString(34, 'c');
    ASSERT_EQ(plain81.size(), 81);
    widget.setToolTip(plain81);
    EXPECT_EQ(widget.toolTip(), "<qt>" + QString(40, 'b') + "&nbsp;&lt;x&gt;&nbsp;&amp;&nbsp;" + QString(34, 'c') + "</qt>");

    // Already rich text: left alone.
    const QString qt = "<qt>" + QString(100, 'd') + "</qt>";
    widget.setToolTip(qt);
    EXPECT_EQ(widget.toolTip(), qt);
    const QString markup = "<b>" + QString(100, 'e') + "</b>";
    widget.setToolTip(markup);
    EXPECT_EQ(widget.toolTip(), markup);

    // Line breaks become breaks.
    widget.setToolTip(QString(50, 'f') + "\n" + QString(50, 'g'));
    EXPECT_EQ(widget.toolTip(), "<qt>" + QString(50, 'f') + "<br>\n" + QString(50, 'g') + "</qt>");
}

namespace {

// A table of five columns of 100 pixels in a view whose header is 500 wide.
struct FixerTable {
    QStandardItemModel model{2, 5};
    QTableView view;

    FixerTable()
    {
        view.setModel(&model);
        view.resize(500 + 2 * view.frameWidth() + view.verticalHeader()->sizeHint().width(), 200);
        view.verticalHeader()->hide();
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.show();
        QApplication::processEvents();
        for (int i = 0; i < 5; i++)
            view.setColumnWidth(i, 80);
    }
    QHeaderView* header() { return view.horizontalHeader(); }
    int total()
    {
        int n = 0;
        for (int i = 0; i < 5; i++)
            n += header()->sectionSize(i);
        return n;
    }
};

} // namespace

TEST(TableViewLastColumnResizingFixer, KeepsTheColumnsAsWideAsTheView)
{
    FixerTable t;
    const int width = t.header()->width();
    ASSERT_GT(width, 0);
    GUIUtil::TableViewLastColumnResizingFixer fixer(&t.view, 120, 23);
    EXPECT_EQ(t.header()->minimumSectionSize(), 23);
    EXPECT_EQ(t.header()->sectionResizeMode(3), QHeaderView::Interactive);
    EXPECT_EQ(t.header()->sectionResizeMode(4), QHeaderView::Interactive);

    // The last column takes the room left, at least its minimum.
    fixer.stretchColumnWidth(4);
    EXPECT_EQ(t.header()->sectionSize(4), std::max(120, width - 4 * 80));
    EXPECT_EQ(t.total(), std::max(width, 4 * 80 + 120));

    // Dragging column 1 wider than the room left snaps it back, and the last
    // column keeps its minimum.
    t.header()->resizeSection(1, width);
    EXPECT_GE(t.header()->sectionSize(4), 120);
    const int others = t.total() - t.header()->sectionSize(1);
    EXPECT_EQ(t.header()->sectionSize(1), std::max(120, width - others)) << "the room left, or the minimum";
    EXPECT_LT(t.header()->sectionSize(1), width);

    // Narrowing a column gives the room to the last one.
    t.header()->resizeSection(1, 40);
    EXPECT_EQ(t.total(), width);
    EXPECT_GE(t.header()->sectionSize(4), 120);
}

// The last column holds the amounts: one wider than its minimum widens it, so
// no large amount is elided.
TEST(TableViewLastColumnResizingFixer, LastColumnHoldsItsWidestCell)
{
    FixerTable t;
    t.model.setItem(1, 4, new QStandardItem("-21,000,000.00000000 TVR"));
    GUIUtil::TableViewLastColumnResizingFixer fixer(&t.view, 120, 23);
    fixer.stretchColumnWidth(4);
    t.header()->resizeSection(1, 200);
    QApplication::processEvents();
    EXPECT_GT(t.header()->sectionSize(4), 120);
    EXPECT_TRUE(CellFits(t.view, t.model.index(1, 4))) << t.header()->sectionSize(4);

    // The history stretches the column before it (the addresses) at every
    // resize: that one takes only the room the amounts leave.
    t.header()->resizeSection(4, 120);
    fixer.stretchColumnWidth(3);
    QApplication::processEvents();
    EXPECT_TRUE(CellFits(t.view, t.model.index(1, 4))) << t.header()->sectionSize(4);
    EXPECT_GE(t.header()->sectionSize(4), t.header()->sectionSizeHint(4)) << "its title cut";
}

TEST(TableViewLastColumnResizingFixer, UnlaidHeaderGivesTheMinimum)
{
    QStandardItemModel model(1, 3);
    QTableView view;
    view.setModel(&model);
    GUIUtil::TableViewLastColumnResizingFixer fixer(&view, 120, 23);
    view.horizontalHeader()->resize(0, 20);
    fixer.stretchColumnWidth(2);
    EXPECT_EQ(view.horizontalHeader()->sectionSize(2), 120);
}

TEST(HelpMessageBox, PrintsHeaderCoreAndUiOptions)
{
    GUIUtil::HelpMessageBox box;
    ::testing::internal::CaptureStdout();
    box.printToConsole();
    const std::string printed = ::testing::internal::GetCapturedStdout();

    const std::string header = "Tavrin-Qt version " + FormatFullVersion() + "\n\nUsage:\n  tavrin-qt [command-line options]" +
                               std::string(21, ' ') + "\n";
    const std::string ui = "UI options:\n"
                           "  -lang=<lang>           Set language, for example \"de_DE\" (default: system locale)\n"
                           "  -min                   Start minimized\n"
                           "  -splash                Show splash screen on startup (default: 1)\n";
    EXPECT_EQ(printed, header + "\n" + HelpMessage() + "\n" + ui);
    // Each description starts in column 26.
    EXPECT_EQ(std::string("  -lang=<lang>           ").size(), 25u);

    EXPECT_EQ(box.windowTitle(), "Tavrin-Qt");
    EXPECT_EQ(box.textFormat(), Qt::PlainText);
    EXPECT_EQ(box.text(), QString::fromStdString(header) + QString(QChar(0x2003)).repeated(50));
    EXPECT_EQ(box.detailedText(), QString::fromStdString(HelpMessage() + "\n" + ui));

    ::testing::internal::CaptureStdout();
    box.showOrPrint();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), printed);
    EXPECT_FALSE(box.isVisible());
}
