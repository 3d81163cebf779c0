/*
 * Samples byte totals on a timer and draws the resulting rates as two filled curves under a scale
 * that follows the highest sample. Setting the range fixes the timer's interval and goes through
 * clear(), which empties the curves, takes fresh baselines and starts the timer. Each tick turns
 * the growth of the totals into rates, recomputes the peak and asks for a repaint.
 */
#include "gui/trafficgraphwidget.h"

#include "gui/traffictotals.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>
#include <cmath>

TrafficGraphWidget::TrafficGraphWidget(QWidget* parent)
    : QWidget(parent), timer(new QTimer(this)), fMax(0.0f), nRangeMins(0), nLastBytesIn(0), nLastBytesOut(0),
      clientModel(nullptr)
{
    connect(timer, &QTimer::timeout, this, &TrafficGraphWidget::updateRates);
}

void TrafficGraphWidget::setClientModel(TrafficTotals* model)
{
    clientModel = model;
    // With null, ticks go on but updateRates() returns at once, so the curves keep their last
    // samples.
    if (model) {
        nLastBytesIn = model->getTotalBytesRecv();
        nLastBytesOut = model->getTotalBytesSent();
    }
}

int TrafficGraphWidget::sampleInterval() const
{
    return timer->interval();
}

bool TrafficGraphWidget::sampling() const
{
    return timer->isActive();
}

// Builds the outline of one curve: up from the axis at the right edge, left through the samples,
// newest first, then down to the axis under the oldest. It divides by fMax, so paintEvent() gets
// here only with a peak above zero.
void TrafficGraphWidget::paintPath(QPainterPath& path, const QList<float>& samples)
{
    const int h = height() - YMARGIN * 2;
    const int w = width() - XMARGIN * 2;
    const int sampleCount = samples.size();
    int x = XMARGIN + w;
    path.moveTo(x, YMARGIN + h);
    for (int i = 0; i < sampleCount; ++i) {
        // In a widget 820 wide w is 800, so sample 400 lies at x = 10 + 800 - 400 = 410.
        x = XMARGIN + w - w * i / DESIRED_SAMPLES;
        const int y = YMARGIN + h - (int)(h * samples.at(i) / fMax);
        path.lineTo(x, y);
    }
    path.lineTo(x, YMARGIN + h);
}

void TrafficGraphWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);

    if (fMax <= 0.0f)
        return;

    QColor axisCol(Qt::gray);
    const int h = height() - YMARGIN * 2;
    painter.setPen(axisCol);
    painter.drawLine(XMARGIN, YMARGIN + h, width() - XMARGIN, YMARGIN + h);

    // The order of magnitude of the top of the scale: a labelled line at
    // every multiple of it.
    const int base = (int)std::floor(std::log10(fMax));
    // A peak of 250 gives base 2 and val 100, so lines at 100 and 200; as 250 / 100 is at most 3,
    // finer ones follow from 10 to 240.
    float val = (float)std::pow(10.0, base);
    const QString units = tr("KB/s");

    painter.drawText(XMARGIN, (int)(YMARGIN + h - h * val / fMax),
                     QString("%1 %2").arg(val).arg(units));
    for (float y = val; y < fMax; y += val) {
        const int yy = (int)(YMARGIN + h - h * y / fMax);
        painter.drawLine(XMARGIN, yy, width() - XMARGIN, yy);
    }
    // At most three lines: finer ones, darker, at the multiples of a tenth
    // (not on the lines already drawn).
    if (fMax / val <= 3.0f) {
        axisCol = axisCol.darker(200);
        val = (float)std::pow(10.0, base - 1);
        painter.setPen(axisCol);
        painter.drawText(XMARGIN, (int)(YMARGIN + h - h * val / fMax),
                         QString("%1 %2").arg(val).arg(units));
        int count = 1;
        for (float y = val; y < fMax; y += val, count++) {
            if (count % 10 == 0)
                continue;
            const int yy = (int)(YMARGIN + h - h * y / fMax);
            painter.drawLine(XMARGIN, yy, width() - XMARGIN, yy);
        }
    }

    if (!vSamplesIn.empty()) {
        QPainterPath p;
        paintPath(p, vSamplesIn);
        painter.fillPath(p, QColor(0, 255, 0, 128));
        painter.setPen(Qt::green);
        painter.drawPath(p);
    }
    if (!vSamplesOut.empty()) {
        QPainterPath p;
        paintPath(p, vSamplesOut);
        painter.fillPath(p, QColor(255, 0, 0, 128));
        painter.setPen(Qt::red);
        painter.drawPath(p);
    }
}

void TrafficGraphWidget::updateRates()
{
    if (!clientModel)
        return;

    const quint64 bytesIn = clientModel->getTotalBytesRecv();
    const quint64 bytesOut = clientModel->getTotalBytesSent();
    // At an interval of 4500 ms, 9216 more bytes are 9 KB, or 9 * 1000 / 4500 = 2 KB/s. The
    // interval stands in for the time really elapsed.
    const float inRate = (float)(bytesIn - nLastBytesIn) / 1024.0f * 1000 / timer->interval();
    const float outRate = (float)(bytesOut - nLastBytesOut) / 1024.0f * 1000 / timer->interval();
    vSamplesIn.push_front(inRate);
    vSamplesOut.push_front(outRate);
    nLastBytesIn = bytesIn;
    nLastBytesOut = bytesOut;

    while (vSamplesIn.size() > DESIRED_SAMPLES)
        vSamplesIn.pop_back();
    while (vSamplesOut.size() > DESIRED_SAMPLES)
        vSamplesOut.pop_back();

    // The peak is searched anew each time, because the highest sample may just have dropped off
    // the end.
    float tmax = 0.0f;
    for (float f : vSamplesIn)
        tmax = std::max(tmax, f);
    for (float f : vSamplesOut)
        tmax = std::max(tmax, f);
    fMax = tmax;
    update();
}

void TrafficGraphWidget::setGraphRangeMins(int mins)
{
    nRangeMins = mins;
    // A range of 60 minutes gives 3600000 / 800 = 4500 ms between samples.
    const int msecsPerSample = nRangeMins * 60 * 1000 / DESIRED_SAMPLES;
    timer->stop();
    // Below a minute the division gives 0, which would fire without pause.
    timer->setInterval(std::max(1, msecsPerSample));
    clear();
}

void TrafficGraphWidget::clear()
{
    // Stopping and restarting puts the first tick a full interval after the baselines taken below,
    // as the rate calculation assumes.
    timer->stop();
    vSamplesOut.clear();
    vSamplesIn.clear();
    fMax = 0.0f;
    if (clientModel) {
        nLastBytesIn = clientModel->getTotalBytesRecv();
        nLastBytesOut = clientModel->getTotalBytesSent();
    }
    timer->start();
}
