// The filter of received HTML on what a stranger may send, beside a plain
// message of the same length.
//
// MessageHtmlFilterHostile4K/0: FilterMessageHtml of 4 KB of "<a " (every "<"
// starts a tag that never closes, "hostile_us"), beside 4 KB of plain words
// ("plain_us"); "ratio". /1: the same with "<a x=\"", whose quotes pair up
// across the tags that never close.

#include "gui/messagehtml.h"

#include "smsgbench.h"

#include <benchmark/benchmark.h>

#include <QString>

namespace {

using namespace smsgbench;

QString Repeated(const QString& s, int nChars)
{
    QString out;
    while (out.size() + s.size() <= nChars)
        out += s;
    return out;
}

} // namespace

static void MessageHtmlFilterHostile4K(benchmark::State& state)
{
    const QString hostile = Repeated(state.range(0) == 0 ? "<a " : "<a x=\"", 4096);
    const QString plain = QString::fromStdString(Text(hostile.size()));
    Clock::duration durationHostile{}, durationPlain{};
    for (auto _ : state) {
        Clock::time_point tStart = Clock::now();
        benchmark::DoNotOptimize(FilterMessageHtml(hostile));
        durationHostile += Clock::now() - tStart;
        tStart = Clock::now();
        benchmark::DoNotOptimize(FilterMessageHtml(plain));
        durationPlain += Clock::now() - tStart;
    }
    const double nRuns = (double)state.iterations();
    state.counters["hostile_us"] = Micros(durationHostile, nRuns);
    state.counters["plain_us"] = Micros(durationPlain, nRuns);
    state.counters["ratio"] = (double)durationHostile.count() / (double)durationPlain.count();
}
BENCHMARK(MessageHtmlFilterHostile4K)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Iterations(200);
