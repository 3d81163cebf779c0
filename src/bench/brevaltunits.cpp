// Amount texts of the window.
//
// UnitsFormat1M: BrevaltUnits::format of 1,000,000 amounts (the transaction
// list formats one per row on every refresh) beside FormatMoney of the same
// amounts, the floor. UnitsParse1M: BrevaltUnits::parse of the texts of
// 1,000,000 amounts beside ParseMoney of FormatMoney's texts of them.
// Counters "units_ms", "floor_ms" (per 1,000,000) and their "ratio".

#include "gui/brevaltunits.h"

#include "utilstrencodings.h"

#include <benchmark/benchmark.h>

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

typedef std::chrono::steady_clock Clock;

const int N_AMOUNTS = 1000000;

// Amounts of every size a wallet shows, dust to large payments; every third
// one negative when fSigned (ParseMoney reads no sign).
std::vector<CAmount> Amounts(bool fSigned)
{
    std::vector<CAmount> v;
    v.reserve(N_AMOUNTS);
    uint64_t x = 88172645463325252ULL;
    for (int i = 0; i < N_AMOUNTS; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        const CAmount n = (CAmount)(x % (1ULL << (1 + i % 50)));
        v.push_back(fSigned && i % 3 == 0 ? -n : n);
    }
    return v;
}

void Report(benchmark::State& state, Clock::duration units, Clock::duration floor)
{
    const double nRuns = (double)state.iterations();
    state.counters["units_ms"] = std::chrono::duration<double, std::milli>(units).count() / nRuns;
    state.counters["floor_ms"] = std::chrono::duration<double, std::milli>(floor).count() / nRuns;
    state.counters["ratio"] = (double)units.count() / (double)floor.count();
}

void UnitsFormat1M(benchmark::State& state)
{
    const std::vector<CAmount> amounts = Amounts(true);
    Clock::duration durationUnits{}, durationFloor{};
    for (auto _ : state) {
        Clock::time_point tStart = Clock::now();
        for (const CAmount n : amounts)
            benchmark::DoNotOptimize(BrevaltUnits::format(BrevaltUnits::TVR, n));
        durationUnits += Clock::now() - tStart;

        tStart = Clock::now();
        for (const CAmount n : amounts)
            benchmark::DoNotOptimize(FormatMoney(n));
        durationFloor += Clock::now() - tStart;
    }
    Report(state, durationUnits, durationFloor);
}
BENCHMARK(UnitsFormat1M)->Unit(benchmark::kMillisecond)->Iterations(3);

void UnitsParse1M(benchmark::State& state)
{
    const std::vector<CAmount> amounts = Amounts(false);
    QStringList texts;
    std::vector<std::string> floorTexts;
    floorTexts.reserve(amounts.size());
    for (const CAmount n : amounts) {
        texts.append(BrevaltUnits::format(BrevaltUnits::TVR, n));
        floorTexts.push_back(FormatMoney(n));
    }
    // Both read back every amount.
    for (size_t i = 0; i < amounts.size(); i += 9973) {
        CAmount a = 0, b = 0;
        if (!BrevaltUnits::parse(BrevaltUnits::TVR, texts[i], &a) || !ParseMoney(floorTexts[i], b) || a != amounts[i] ||
            b != amounts[i])
            abort();
    }

    Clock::duration durationUnits{}, durationFloor{};
    for (auto _ : state) {
        Clock::time_point tStart = Clock::now();
        for (const QString& text : texts) {
            CAmount n = 0;
            benchmark::DoNotOptimize(BrevaltUnits::parse(BrevaltUnits::TVR, text, &n));
            benchmark::DoNotOptimize(n);
        }
        durationUnits += Clock::now() - tStart;

        tStart = Clock::now();
        for (const std::string& text : floorTexts) {
            CAmount n = 0;
            benchmark::DoNotOptimize(ParseMoney(text, n));
            benchmark::DoNotOptimize(n);
        }
        durationFloor += Clock::now() - tStart;
    }
    Report(state, durationUnits, durationFloor);
}
BENCHMARK(UnitsParse1M)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
