// The small widgets: the line edit with an invalid look, the value combo box,
// the address validator and the flow layout.

#include "gui/brevaltaddressvalidator.h"
#include "gui/flowlayout.h"
#include "gui/qvalidatedlineedit.h"
#include "gui/qvaluecombobox.h"

#include <QApplication>
#include <QFocusEvent>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

TEST(QValidatedLineEdit, InvalidLookUntilEditedOrFocused)
{
    QValidatedLineEdit edit(nullptr);
    EXPECT_TRUE(edit.styleSheet().isEmpty());

    // The style sheet is set once for two calls: a second set would repolish.
    int nStyleChanges = 0;
    // Counts StyleChange events sent to the edit. It returns false so that every event still
    // reaches the widget and the style sheet takes effect as usual.
    struct StyleCounter : QObject {
        int* pn;
        explicit StyleCounter(int* p) : pn(p) {}
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::StyleChange)
                ++*pn;
            return false;
        }
    } counter(&nStyleChanges);
    edit.installEventFilter(&counter);
    edit.setValid(false);
    // One call may cause more than one event, so the second call is measured against this count
    // and not against a fixed number.
    const int nAfterFirst = nStyleChanges;
    edit.setValid(false);
    EXPECT_EQ(edit.styleSheet(), "background:#FF8080");
    EXPECT_GT(nAfterFirst, 0);
    EXPECT_EQ(nStyleChanges, nAfterFirst);

    QTest::keyClicks(&edit, "x");
    EXPECT_TRUE(edit.styleSheet().isEmpty()) << "typing makes it valid";

    edit.setValid(false);
    QFocusEvent focusIn(QEvent::FocusIn, Qt::TabFocusReason);
    // The edit is never shown, so no real focus arrives. sendEvent delivers the event before it
    // returns, which lets the next line check the result without an event loop.
    QApplication::sendEvent(&edit, &focusIn);
    EXPECT_TRUE(edit.styleSheet().isEmpty()) << "focus makes it valid";

    edit.setValid(false);
    edit.clear();
    EXPECT_TRUE(edit.styleSheet().isEmpty());
    EXPECT_TRUE(edit.text().isEmpty());
}

TEST(QValueComboBox, ValueIsTheItemData)
{
    QValueComboBox box;
    box.addItem("one", 1);
    box.addItem("two", 2);
    box.addItem("three", 3);
    // The spy starts after the box is filled, so signals caused by adding the items stay out of
    // the counts below.
    QSignalSpy spy(&box, &QValueComboBox::valueChanged);

    box.setValue(2);
    EXPECT_EQ(box.currentIndex(), 1);
    EXPECT_EQ(box.value(), QVariant(2));
    EXPECT_EQ(spy.count(), 1);

    box.setValue(2);
    EXPECT_EQ(spy.count(), 1) << "the current index again emits nothing";

    // A value no item carries: no current item, and the change is told.
    box.setValue(7);
    EXPECT_EQ(box.currentIndex(), -1);
    // With no current item the value is an invalid QVariant, which differs from any stored number,
    // 0 included.
    EXPECT_FALSE(box.value().isValid());
    EXPECT_EQ(spy.count(), 2);

    // The mapper reads and writes the box through its user property.
    EXPECT_STREQ(box.metaObject()->userProperty().name(), "value");
    // From here the lookup compares the shown text and no longer the numbers given to addItem, so
    // "three" finds row 2.
    box.setRole(Qt::DisplayRole);
    box.setValue(QString("three"));
    EXPECT_EQ(box.currentIndex(), 2);
}

TEST(BrevaltAddressValidator, CleansAndChecksBase58)
{
    struct Case {
        QString input;
        QValidator::State state;
        QString cleaned;
    };
    const QString address = "TfwLSFmtvvYdCm4PVwhLGw6sbCq3rZFnBd";
    const Case cases[] = {
        {"", QValidator::Intermediate, ""},
        {"   ", QValidator::Intermediate, ""},
        {"\t\n", QValidator::Intermediate, ""},
        {"  " + address.left(10) + "\t" + address.mid(10) + "  ", QValidator::Acceptable, address},
        {QString(QChar(0x200B)) + address + QChar(0xFEFF), QValidator::Acceptable, address},
        {QString(QChar(0x00A0)) + address + QChar(0x2028), QValidator::Acceptable, address},
        {"abc0", QValidator::Invalid, "abc0"},
        {"abcO", QValidator::Invalid, "abcO"},
        {"abcI", QValidator::Invalid, "abcI"},
        {"abcl", QValidator::Invalid, "abcl"},
        {"abc-", QValidator::Invalid, "abc-"},
        {"1", QValidator::Acceptable, "1"},
    };
    BrevaltAddressValidator validator(nullptr);
    for (const Case& c : cases) {
        // validate rewrites its argument, so it works on a copy and the table entry stays usable
        // in the failure messages.
        QString input = c.input;
        int pos = 3;
        EXPECT_EQ(validator.validate(input, pos), c.state) << c.input.toStdString();
        EXPECT_EQ(input, c.cleaned) << c.input.toStdString();
        EXPECT_EQ(pos, 3) << "the cursor is left alone";
    }
}

namespace {

// The parent owns and deletes the box. A fixed size leaves the layout nothing to stretch or
// shrink, so the expected rectangles are exact.
QWidget* FixedBox(QWidget* parent, int width, int height)
{
    QWidget* w = new QWidget(parent);
    w->setFixedSize(width, height);
    return w;
}

} // namespace

TEST(FlowLayout, WrapsItemsLikeWords)
{
    QWidget host;
    FlowLayout* layout = new FlowLayout(&host, 0, 10, 5);
    QWidget* a = FixedBox(&host, 40, 20);
    QWidget* b = FixedBox(&host, 40, 20);
    QWidget* c = FixedBox(&host, 40, 20);
    layout->addWidget(a);
    layout->addWidget(b);
    layout->addWidget(c);

    // Three 40-pixel items with spacing 10 in 100 pixels: two, then one.
    layout->setGeometry(QRect(0, 0, 100, 100));
    EXPECT_EQ(a->geometry(), QRect(0, 0, 40, 20));
    EXPECT_EQ(b->geometry(), QRect(50, 0, 40, 20));
    // The second box starts at 40 + 10 = 50 and ends at 90. The third would span 100 to 140, past
    // the width of 100, so it drops to y = 20 + 5 = 25. The total height is 25 + 20 = 45.
    EXPECT_EQ(c->geometry(), QRect(0, 25, 40, 20));
    EXPECT_EQ(layout->heightForWidth(100), 45);
    EXPECT_TRUE(layout->hasHeightForWidth());
    // Wide enough for all three in one row; the last one ends on the edge.
    EXPECT_EQ(layout->heightForWidth(140), 20);
    // Narrower than one item: each alone in its row, not shrunk.
    layout->setGeometry(QRect(0, 0, 30, 100));
    // Two rows of 20, each followed by a gap of 5, put the third box at y = 50.
    EXPECT_EQ(c->geometry(), QRect(0, 50, 40, 20));

    EXPECT_EQ(layout->count(), 3);
    EXPECT_EQ(layout->itemAt(3), nullptr);
    EXPECT_EQ(layout->itemAt(-1), nullptr);
    EXPECT_EQ(layout->takeAt(5), nullptr);
    // The minimum is the largest single item, not the row of all three, because items can wrap.
    EXPECT_EQ(layout->minimumSize(), QSize(40, 20));
    EXPECT_EQ(layout->sizeHint(), layout->minimumSize());
    EXPECT_EQ(layout->expandingDirections(), Qt::Orientations());
}

TEST(FlowLayout, EmptyAndSpacingFromParent)
{
    FlowLayout empty(7, -1, -1);
    EXPECT_EQ(empty.heightForWidth(100), 14) << "the top and bottom margins";
    // With no items the size stays at QSize's default of -1 by -1, and the margins of 7 on both
    // sides are added to it, giving 13 by 13.
    EXPECT_EQ(empty.minimumSize(), QSize(-1 + 14, -1 + 14));
    EXPECT_EQ(empty.horizontalSpacing(), -1) << "no parent gives no spacing";
    EXPECT_EQ(empty.verticalSpacing(), -1);

    QWidget host;
    FlowLayout* layout = new FlowLayout(&host, 0, -1, -1);
    EXPECT_EQ(layout->horizontalSpacing(), host.style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, &host));
    EXPECT_EQ(layout->verticalSpacing(), host.style()->pixelMetric(QStyle::PM_LayoutVerticalSpacing, nullptr, &host));

    // Inside another layout: that layout's spacing.
    QVBoxLayout outer;
    outer.setSpacing(9);
    // Created without a parent and adopted by addLayout, which also hands over ownership. The
    // spacing is asked for only after that, when the outer layout can supply it.
    FlowLayout* inner = new FlowLayout(0, -1, -1);
    outer.addLayout(inner);
    EXPECT_EQ(inner->horizontalSpacing(), 9);
    EXPECT_EQ(inner->verticalSpacing(), 9);
}
