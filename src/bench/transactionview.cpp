// The transaction history page over a wallet of 100,000 transactions,
// beside its floors.
//
// HistoryViewBuild100000: a TransactionView made, given the wallet model
// (its filter over the table, the sort by date) and painted once
// ("view_ms"), beside the transaction table model's fill of the same wallet
// alone ("floor_ms", a WalletModel made); "ratio" is view over floor.
//
// HistoryViewSum100000: computeSum over all 100,000 rows selected
// ("sum_ms"), beside adding up the rows' net amounts read straight from the
// table model ("floor_ms").

#include "gui/transactiontablemodel.h"
#include "gui/transactionview.h"
#include "gui/walletmodel.h"

#include "fundedchain.h"
#include "guibench.h"

#include <QApplication>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace {

typedef std::chrono::steady_clock Clock;

const int HISTORY_TXS = 100000;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void HistoryViewBuild100000(benchmark::State& state)
{
    NeedApplication();
    BenchWallet bench;
    TestChainBuilder chain;
    FillWallet(*bench.wallet, 0, HISTORY_TXS);

    Clock::duration dView{}, dFloor{};
    for (auto _ : state) {
        Clock::time_point t = Clock::now();
        std::unique_ptr<WalletModel> model(new WalletModel(bench.wallet.get(), nullptr));
        dFloor += Clock::now() - t;
        if (model->getTransactionTableModel()->rowCount() < HISTORY_TXS)
            abort();

        t = Clock::now();
        {
            TransactionView view;
            view.setModel(model.get());
            view.resize(960, 594);
            view.show();
            benchmark::DoNotOptimize(view.grab());
        }
        dView += Clock::now() - t;
        model.reset();
    }
    const double nRuns = (double)state.iterations();
    state.counters["view_ms"] = Ms(dView) / nRuns;
    state.counters["floor_ms"] = Ms(dFloor) / nRuns;
    state.counters["ratio"] = (double)dView.count() / (double)dFloor.count();
}
BENCHMARK(HistoryViewBuild100000)->Unit(benchmark::kMillisecond)->Iterations(3);

void HistoryViewSum100000(benchmark::State& state)
{
    NeedApplication();
    BenchWallet bench;
    TestChainBuilder chain;
    FillWallet(*bench.wallet, 0, HISTORY_TXS);
    WalletModel model(bench.wallet.get(), nullptr);
    TransactionTableModel* table = model.getTransactionTableModel();
    TransactionView view;
    view.setModel(&model);
    QTableView* rows = view.findChild<QTableView*>("transactionView");
    rows->selectAll();
    if (rows->selectionModel()->selectedRows().size() != table->rowCount())
        abort();

    Clock::duration dSum{}, dFloor{};
    for (auto _ : state) {
        Clock::time_point t = Clock::now();
        view.computeSum();
        dSum += Clock::now() - t;

        t = Clock::now();
        CAmount nSum = 0;
        for (int r = 0; r < table->rowCount(); ++r)
            nSum += table->index(r, 0).data(TransactionTableModel::NetAmountRole).toLongLong();
        benchmark::DoNotOptimize(nSum);
        dFloor += Clock::now() - t;
    }
    const double nRuns = (double)state.iterations();
    state.counters["sum_ms"] = Ms(dSum) / nRuns;
    state.counters["floor_ms"] = Ms(dFloor) / nRuns;
    state.counters["ratio"] = (double)dSum.count() / (double)dFloor.count();
}
BENCHMARK(HistoryViewSum100000)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
