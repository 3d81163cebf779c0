// The coin control dialog beside the wallet model queries it stands on.
//
// CoinControlView10000: CoinControlDialog::updateView over a wallet of 10,000
// spendable outputs ("view_ms"), beside WalletModel::listCoins of the same
// wallet alone ("floor_ms"), the floor. Counter "ratio".
//
// CoinControlLabels1000: CoinControlDialog::updateLabels with 1,000 selected
// inputs and one recipient ("labels_us"), beside WalletModel::getOutputs of
// those inputs ("floor_us"), the floor. Counter "ratio".

#include "gui/coincontroldialog.h"
#include "gui/optionsmodel.h"
#include "gui/walletmodel.h"

#include "fundedchain.h"
#include "guibench.h"

#include "coincontrol.h"
#include "sync.h"
#include "wallet.h"

#include <benchmark/benchmark.h>

#include <QSettings>
#include <QTemporaryDir>

#include <chrono>
#include <cstdlib>
#include <map>
#include <vector>

namespace {

typedef std::chrono::steady_clock Clock;

const int WALLET_COINS = 10000;
const int SELECTED_COINS = 1000;
const int LABELS_PER_RUN = 20;

// The options model's settings in a folder of the run, not the user's.
struct ScratchSettings {
    QTemporaryDir dir;
    ScratchSettings() { QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path()); }
};

// The bench wallet with WALLET_COINS coins, and its model.
struct FundedModel {
    ScratchSettings settings;
    BenchWallet bench;
    TestChainBuilder chain;
    OptionsModel options;
    WalletModel model;
    FundedModel() : model(Funded(bench, chain), &options) {}

private:
    static CWallet* Funded(BenchWallet& bench, TestChainBuilder& chain)
    {
        FundWalletWithCoins(*bench.wallet, chain, WALLET_COINS);
        return bench.wallet.get();
    }
};

void CoinControlView10000(benchmark::State& state)
{
    NeedApplication();
    FundedModel funded;
    WalletModel& model = funded.model;
    CoinControlDialog dialog;
    dialog.setModel(&model); // the first build also fills the wallet's round cache

    Clock::duration dView{}, dFloor{};
    for (auto _ : state) {
        Clock::time_point t = Clock::now();
        dialog.updateView();
        dView += Clock::now() - t;

        std::map<QString, std::vector<ListedCoin> > mapCoins;
        t = Clock::now();
        model.listCoins(mapCoins);
        dFloor += Clock::now() - t;
        if (mapCoins.begin()->second.size() != (size_t)WALLET_COINS)
            abort();
    }

    const double nRuns = (double)state.iterations();
    state.counters["view_ms"] = std::chrono::duration<double, std::milli>(dView).count() / nRuns;
    state.counters["floor_ms"] = std::chrono::duration<double, std::milli>(dFloor).count() / nRuns;
    state.counters["ratio"] = (double)dView.count() / (double)dFloor.count();
}
BENCHMARK(CoinControlView10000)->Unit(benchmark::kMillisecond)->Iterations(5);

void CoinControlLabels1000(benchmark::State& state)
{
    NeedApplication();
    FundedModel funded;
    WalletModel& model = funded.model;
    CoinControlDialog dialog; // its labels; no model, so no tree

    std::map<QString, std::vector<ListedCoin> > mapCoins;
    model.listCoins(mapCoins);
    CCoinControl& control = *CoinControlDialog::coinControl;
    control.Reset();
    for (const ListedCoin& coin : mapCoins.begin()->second) {
        control.SelectOutpoint(coin.outpoint);
        if (control.selectedOutpoints.size() == (size_t)SELECTED_COINS)
            break;
    }
    CoinControlDialog::payAmounts = {100 * COIN};
    std::vector<COutPoint> vSelected;
    control.ListSelection(vSelected);

    Clock::duration dLabels{}, dFloor{};
    for (auto _ : state) {
        Clock::time_point t = Clock::now();
        for (int i = 0; i < LABELS_PER_RUN; ++i)
            CoinControlDialog::updateLabels(&model, &dialog);
        dLabels += Clock::now() - t;

        t = Clock::now();
        for (int i = 0; i < LABELS_PER_RUN; ++i) {
            std::vector<ListedCoin> vOutputs;
            model.getOutputs(vSelected, vOutputs);
            benchmark::DoNotOptimize(vOutputs.data());
        }
        dFloor += Clock::now() - t;
    }
    control.Reset();
    CoinControlDialog::payAmounts.clear();

    const double nCalls = (double)state.iterations() * LABELS_PER_RUN;
    state.counters["labels_us"] = std::chrono::duration<double, std::micro>(dLabels).count() / nCalls;
    state.counters["floor_us"] = std::chrono::duration<double, std::micro>(dFloor).count() / nCalls;
    state.counters["ratio"] = (double)dLabels.count() / (double)dFloor.count();
}
BENCHMARK(CoinControlLabels1000)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
