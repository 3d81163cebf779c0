// The block browser's and the masternode page's rebuilds beside their floors.
//
// BlockUpdate100000: the page's block update at height 0 on a best chain of
// 100,000 made-up entries ("update_ms", all of it under cs_main, "held_ms"),
// beside one walk from the tip to height 0 ("floor_ms"). Counter "ratio":
// the update walks from the tip once per field.
//
// NetworkRebuild5000: the masternode page's network table rebuilt from 5,000
// records ("rebuild_ms"), beside a copy of the list ("floor_ms"). Counter
// "ratio".

#include "gui/blockbrowser.h"
#include "gui/masternodemanager.h"

#include "guibench.h"

#include "test/lib/chain/testchain.h"

#include "chainstate.h"
#include "masternode.h"
#include "masternodelist.h"
#include "sync.h"
#include "utiltime.h"

#include <QSpinBox>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>

namespace {

typedef std::chrono::steady_clock Clock;

const int CHAIN_HEIGHT = 100000;
const int MASTERNODES = 5000;

void BlockUpdate100000(benchmark::State& state)
{
    NeedApplication();
    TestChain chain;
    chain.Build(CHAIN_HEIGHT);
    BlockBrowser page;
    page.findChild<QSpinBox*>("heightBox")->setValue(0);

    Clock::duration dUpdate{}, dHeld{}, dFloor{};
    for (auto _ : state) {
        Clock::time_point t = Clock::now();
        {
            // The update's own lock is taken again inside: held from here.
            LOCK(cs_main);
            const Clock::time_point tHeld = Clock::now();
            page.updateExplorer(true);
            dHeld += Clock::now() - tHeld;
        }
        dUpdate += Clock::now() - t;

        t = Clock::now();
        {
            LOCK(cs_main);
            const CBlockIndex* pindex = pindexBest;
            while (pindex->nHeight > 0)
                pindex = pindex->pprev;
            benchmark::DoNotOptimize(pindex);
        }
        dFloor += Clock::now() - t;
    }
    const double nRuns = (double)state.iterations();
    state.counters["update_ms"] = std::chrono::duration<double, std::milli>(dUpdate).count() / nRuns;
    state.counters["held_ms"] = std::chrono::duration<double, std::milli>(dHeld).count() / nRuns;
    state.counters["floor_ms"] = std::chrono::duration<double, std::milli>(dFloor).count() / nRuns;
    state.counters["ratio"] = (double)dUpdate.count() / (double)dFloor.count();
}
BENCHMARK(BlockUpdate100000)->Unit(benchmark::kMillisecond)->Iterations(20);

void NetworkRebuild5000(benchmark::State& state)
{
    NeedApplication();
    int64_t nNow = (int64_t)time(nullptr);
    SetMockTime(nNow);
    for (int i = 0; i < MASTERNODES; ++i) {
        CMasternode mn;
        mn.addr = CService(CNetAddr("10.0.0.1"), (unsigned short)(1000 + i));
        mn.vin = CTxIn(COutPoint(uint256((uint64_t)i + 1), 0));
        std::vector<unsigned char> key(33, (unsigned char)i);
        key[0] = 0x02;
        mn.pubkey = CPubKey(key);
        mn.lastSeen = nNow;
        mn.sigTime = nNow - i;
        mn.fReachable = true;
        mn.fSkipCollateralCheck = true;
        mnodemanMain.Add(mn);
    }
    MasternodeManager page;

    Clock::duration dRebuild{}, dFloor{};
    for (auto _ : state) {
        // Every call 30 s on, so each one rebuilds.
        nNow += 30;
        SetMockTime(nNow);
        Clock::time_point t = Clock::now();
        page.updateNodeList();
        dRebuild += Clock::now() - t;
        t = Clock::now();
        benchmark::DoNotOptimize(mnodemanMain.Snapshot());
        dFloor += Clock::now() - t;
    }
    mnodemanMain.Clear();
    SetMockTime(0);
    const double nRuns = (double)state.iterations();
    state.counters["rebuild_ms"] = std::chrono::duration<double, std::milli>(dRebuild).count() / nRuns;
    state.counters["floor_ms"] = std::chrono::duration<double, std::milli>(dFloor).count() / nRuns;
    state.counters["ratio"] = (double)dRebuild.count() / (double)dFloor.count();
}
BENCHMARK(NetworkRebuild5000)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
