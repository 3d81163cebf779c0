#ifndef TAVRIN_GUI_TRAFFICGRAPHWIDGET_H
#define TAVRIN_GUI_TRAFFICGRAPHWIDGET_H

#include <QList>
#include <QWidget>

class QPaintEvent;
class QPainterPath;
class QTimer;
class TrafficTotals;

// The incoming (green) and outgoing (red) transfer rates in kB/s over the
// chosen range: 800 samples spread over it, the newest at the right edge.
// Samples are taken only while a source of totals is set. GUI thread only.
class TrafficGraphWidget : public QWidget
{
    Q_OBJECT

public:
    static const int DESIRED_SAMPLES = 800;
    static const int XMARGIN = 10;
    static const int YMARGIN = 10;

    explicit TrafficGraphWidget(QWidget* parent = nullptr);

    // The client model in the window; the first sample measures only the
    // traffic after this call.
    void setClientModel(TrafficTotals* model);
    int getGraphRangeMins() const { return nRangeMins; }

    // For tests and the debug window's tab.
    int sampleInterval() const;
    bool sampling() const;
    float getMaxRate() const { return fMax; }
    const QList<float>& getSamplesIn() const { return vSamplesIn; }
    const QList<float>& getSamplesOut() const { return vSamplesOut; }

protected:
    void paintEvent(QPaintEvent*) override;

public Q_SLOTS:
    void updateRates();
    // The range in minutes: samples every mins * 60000 / 800 ms (at least
    // 1 ms), starting again from empty curves.
    void setGraphRangeMins(int mins);
    void clear();

private:
    void paintPath(QPainterPath& path, const QList<float>& samples);

    QTimer* timer;
    float fMax;
    int nRangeMins;
    QList<float> vSamplesIn;
    QList<float> vSamplesOut;
    quint64 nLastBytesIn;
    quint64 nLastBytesOut;
    TrafficTotals* clientModel;
};

#endif // TAVRIN_GUI_TRAFFICGRAPHWIDGET_H
