// The traffic graph over totals the test feeds: the rates, the bounded
// queues, the timer period, and what a paint puts on the picture.

#include "gui/trafficgraphwidget.h"
#include "gui/traffictotals.h"

#include <QColor>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <set>

namespace {

class FakeTotals : public TrafficTotals
{
public:
    quint64 getTotalBytesRecv() const override { return nRecv; }
    quint64 getTotalBytesSent() const override { return nSent; }
    quint64 nRecv = 0;
    quint64 nSent = 0;
};

// A day's range samples every 108000 ms, so no tick of the widget's own timer
// comes between the samples a test takes.
const int DAY_MINS = 1440;

// Bytes that make one rate (kB/s) over the day's period: rate * 1024 * 108.
quint64 BytesFor(double rate)
{
    return (quint64)(rate * 1024 * 108);
}

struct Graph {
    FakeTotals totals;
    TrafficGraphWidget widget;

    Graph()
    {
        widget.resize(400, 220);
        widget.setClientModel(&totals);
        widget.setGraphRangeMins(DAY_MINS);
    }
    void Sample(double in, double out)
    {
        totals.nRecv += BytesFor(in);
        totals.nSent += BytesFor(out);
        widget.updateRates();
    }
    QImage Render()
    {
        QImage image(widget.size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        widget.render(&image);
        return image;
    }
};

// The rows of column x drawn in exactly this colour.
std::set<int> RowsOf(const QImage& image, int x, QColor colour)
{
    std::set<int> rows;
    for (int y = 0; y < image.height(); ++y)
        if (image.pixelColor(x, y) == colour)
            rows.insert(y);
    return rows;
}

bool Near(const std::set<int>& rows, int y)
{
    return rows.count(y) || rows.count(y - 1) || rows.count(y + 1);
}

} // namespace

TEST(TrafficGraph, SamplesRatesIntoBoundedQueues)
{
    Graph g;
    g.Sample(250, 0.5);
    ASSERT_EQ(g.widget.getSamplesIn().size(), 1);
    EXPECT_FLOAT_EQ(g.widget.getSamplesIn().front(), 250.0f);
    EXPECT_FLOAT_EQ(g.widget.getSamplesOut().front(), 0.5f);
    EXPECT_FLOAT_EQ(g.widget.getMaxRate(), 250.0f);

    // The newest first; the 801st sample pushes the oldest (250) out.
    for (int i = 1; i <= 800; ++i)
        g.Sample(i % 7, 0);
    EXPECT_EQ(g.widget.getSamplesIn().size(), 800);
    EXPECT_EQ(g.widget.getSamplesOut().size(), 800);
    EXPECT_FLOAT_EQ(g.widget.getSamplesIn().front(), 800 % 7);
    EXPECT_FLOAT_EQ(g.widget.getSamplesIn().back(), 1.0f);
    EXPECT_FLOAT_EQ(g.widget.getMaxRate(), 6.0f);

    // A new range starts empty and measures from the totals at that moment.
    g.totals.nRecv += 5000000;
    g.widget.setGraphRangeMins(DAY_MINS);
    EXPECT_TRUE(g.widget.getSamplesIn().isEmpty());
    EXPECT_FLOAT_EQ(g.widget.getMaxRate(), 0.0f);
    g.Sample(2, 0);
    EXPECT_FLOAT_EQ(g.widget.getSamplesIn().front(), 2.0f);
}

TEST(TrafficGraph, TimerPeriodFollowsTheRange)
{
    TrafficGraphWidget widget;
    EXPECT_FALSE(widget.sampling());
    const struct {
        int mins;
        int ms;
    } cases[] = {{5, 375}, {30, 2250}, {1440, 108000}, {0, 1}};
    for (const auto& c : cases) {
        widget.setGraphRangeMins(c.mins);
        EXPECT_EQ(widget.getGraphRangeMins(), c.mins);
        EXPECT_EQ(widget.sampleInterval(), c.ms) << c.mins << " minutes";
        EXPECT_TRUE(widget.sampling());
    }
    // No model, no samples.
    widget.updateRates();
    EXPECT_TRUE(widget.getSamplesIn().isEmpty());
}

TEST(TrafficGraph, PaintsScaleLinesAndAreas)
{
    const QColor black(Qt::black), gray(Qt::gray), darker = QColor(Qt::gray).darker(200);
    const int x = 200;
    {
        Graph g;
        const QImage image = g.Render();
        for (int y = 0; y < image.height(); y += 3)
            for (int xx = 0; xx < image.width(); xx += 3)
                ASSERT_EQ(image.pixelColor(xx, y), black) << xx << "," << y;
    }
    {
        // 250: lines at 100 and 200 beside the base line, darker ones at the
        // other multiples of 10 below 250.
        Graph g;
        g.Sample(250, 0);
        const QImage image = g.Render();
        const std::set<int> grayRows = RowsOf(image, x, gray), darkRows = RowsOf(image, x, darker);
        EXPECT_EQ(grayRows.size(), 3u);
        EXPECT_TRUE(grayRows.count(210));
        EXPECT_TRUE(Near(grayRows, 130));
        EXPECT_TRUE(Near(grayRows, 50));
        EXPECT_EQ(darkRows.size(), 22u);
        for (int rate = 10; rate < 250; rate += 10)
            if (rate % 100) {
                EXPECT_TRUE(Near(darkRows, 210 - 200 * rate / 250)) << rate;
            }
        // The label of the scale, left of the middle, in gray.
        bool fLabel = false;
        for (int xx = 10; xx < 60 && !fLabel; ++xx)
            for (int y = 110; y < 131 && !fLabel; ++y)
                fLabel = image.pixelColor(xx, y) != black && image.pixelColor(xx, y) != gray;
        EXPECT_TRUE(fLabel);
    }
    {
        // 0.5: lines at 0.1 to 0.4 and no finer ones.
        Graph g;
        g.Sample(0.5, 0);
        const QImage image = g.Render();
        const std::set<int> grayRows = RowsOf(image, x, gray);
        EXPECT_EQ(grayRows.size(), 5u);
        for (int y : {210, 170, 130, 90, 50})
            EXPECT_TRUE(Near(grayRows, y)) << y;
        EXPECT_TRUE(RowsOf(image, x, darker).empty());
    }
    {
        // In above out: green alone above the red curve, red over green below it.
        Graph g;
        for (int i = 0; i < 600; ++i)
            g.Sample(250, 100);
        const QImage image = g.Render();
        const QColor above = image.pixelColor(x + 1, 100), below = image.pixelColor(x + 1, 180);
        EXPECT_GT(above.green(), 100);
        EXPECT_LT(above.red(), 20);
        EXPECT_GT(below.red(), 100);
        // Left of the oldest sample nothing is filled.
        EXPECT_EQ(image.pixelColor(20, 180), black);
    }
}
