// The debug window's two periodic costs beside their floors.
//
// PeerTableRefresh125: PeerTableModel::refresh (every 250 ms while the window
// is shown) with 125 connected peers, beside copyStats of the same peers
// under cs_vNodes alone, the floor. TrafficGraphPaint: a paint of the traffic
// graph with both queues full (800 samples each) into an image, beside
// filling the widget's rectangle of the same image. Counters "model_ms" or
// "paint_ms", "floor_ms" (per iteration) and their "ratio".

#include "gui/clientmodel.h"
#include "gui/peertablemodel.h"
#include "gui/trafficgraphwidget.h"
#include "gui/traffictotals.h"

#include "test/lib/net/testpeer.h"

#include "guibench.h"

#include "net.h"
#include "sync.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

typedef std::chrono::steady_clock Clock;

void Report(benchmark::State& state, const char* name, Clock::duration measured, Clock::duration floor)
{
    const double nRuns = (double)state.iterations();
    state.counters[name] = std::chrono::duration<double, std::milli>(measured).count() / nRuns;
    state.counters["floor_ms"] = std::chrono::duration<double, std::milli>(floor).count() / nRuns;
    state.counters["ratio"] = (double)measured.count() / (double)floor.count();
}

void PeerTableRefresh125(benchmark::State& state)
{
    std::vector<std::unique_ptr<TestPeer> > peers;
    for (int i = 0; i < 125; ++i) {
        peers.emplace_back(new TestPeer("10.2." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250) + ":31953"));
        peers.back()->List();
        peers.back()->CompleteHandshake();
    }
    ClientModel clientModel(nullptr);
    PeerTableModel& model = *clientModel.getPeerTableModel();
    model.sort(PeerTableModel::Address, Qt::AscendingOrder);
    if (model.rowCount() != 125)
        state.SkipWithError("the model does not list the peers");

    Clock::duration durationModel{}, durationFloor{};
    std::vector<CNodeStats> vStats;
    for (auto _ : state) {
        Clock::time_point tStart = Clock::now();
        model.refresh();
        durationModel += Clock::now() - tStart;

        tStart = Clock::now();
        {
            LOCK(cs_vNodes);
            vStats.clear();
            vStats.reserve(vNodes.size());
            for (CNode* pnode : vNodes) {
                vStats.emplace_back();
                pnode->copyStats(vStats.back());
            }
        }
        benchmark::DoNotOptimize(vStats.data());
        durationFloor += Clock::now() - tStart;
    }
    Report(state, "model_ms", durationModel, durationFloor);
}
BENCHMARK(PeerTableRefresh125)->Unit(benchmark::kMicrosecond)->Iterations(2000);

class BenchTotals : public TrafficTotals
{
public:
    quint64 getTotalBytesRecv() const override { return nRecv; }
    quint64 getTotalBytesSent() const override { return nSent; }
    quint64 nRecv = 0;
    quint64 nSent = 0;
};

void TrafficGraphPaint(benchmark::State& state)
{
    NeedApplication();
    BenchTotals totals;
    TrafficGraphWidget widget;
    widget.resize(700, 400);
    widget.setClientModel(&totals);
    widget.setGraphRangeMins(1440);
    for (int i = 0; i < TrafficGraphWidget::DESIRED_SAMPLES; ++i) {
        totals.nRecv += (quint64)(108 * 1024 * (40 + i % 37));
        totals.nSent += (quint64)(108 * 1024 * (10 + i % 23));
        widget.updateRates();
    }
    if (widget.getSamplesIn().size() != TrafficGraphWidget::DESIRED_SAMPLES)
        state.SkipWithError("the queues are not full");
    QImage image(widget.size(), QImage::Format_RGB32);

    Clock::duration durationPaint{}, durationFloor{};
    for (auto _ : state) {
        Clock::time_point tStart = Clock::now();
        widget.render(&image);
        durationPaint += Clock::now() - tStart;

        tStart = Clock::now();
        {
            QPainter painter(&image);
            painter.fillRect(widget.rect(), Qt::black);
        }
        durationFloor += Clock::now() - tStart;
    }
    Report(state, "paint_ms", durationPaint, durationFloor);
}
BENCHMARK(TrafficGraphPaint)->Unit(benchmark::kMicrosecond)->Iterations(300);

} // namespace
