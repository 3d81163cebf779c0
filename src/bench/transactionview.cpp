// The transaction history page over a wallet of 100,000 transactions,
// beside its floors.
//
// HistoryViewBuild100000: a TransactionView made, given the wallet model
// (its filter over the table, the sort by date) and painted once
// ("view_ms"), beside the transaction table model's fill of the same wallet
// alone ("floor_ms", a WalletModel made); "ratio" is view over floor.
//
// HistoryViewRefilter100000: the search text typed and erased one key at a
// time ("T" keeps every row, "TX" none), and a new block's confirmations
// (every row's status and address column changed); "busy_ms" is the longest
// of these steps, each timed from the change until the event loop is idle
// again with the page painted, beside painting the shown page once
// ("floor_ms", one repaint of the 100,000 rows' first screen).
//
// HistoryViewSum100000: computeSum over all 100,000 rows selected
// ("sum_ms"), beside adding up the rows' net amounts read straight from the
// table model ("floor_ms").

#include "gui/transactionfilterproxy.h"
#include "gui/transactiontablemodel.h"
#include "gui/transactionview.h"
#include "gui/walletmodel.h"

#include "fundedchain.h"
#include "guibench.h"

#include <QApplication>
#include <QLineEdit>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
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

// A wallet of HISTORY_TXS transactions, its model and a history page over it.
struct HistoryPage {
    const bool fApplication = (NeedApplication(), true);
    BenchWallet bench;
    TestChainBuilder chain;
    std::unique_ptr<WalletModel> model;
    TransactionView view;
    QTableView* rows;

    HistoryPage()
    {
        FillWallet(*bench.wallet, 0, HISTORY_TXS);
        model.reset(new WalletModel(bench.wallet.get(), nullptr));
        view.setModel(model.get());
        rows = view.findChild<QTableView*>("transactionView");
    }
};

void HistoryViewSum100000(benchmark::State& state)
{
    HistoryPage page;
    TransactionView& view = page.view;
    TransactionTableModel* table = page.model->getTransactionTableModel();
    QTableView* rows = page.rows;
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

void HistoryViewRefilter100000(benchmark::State& state)
{
    HistoryPage page;
    TransactionView& view = page.view;
    TransactionTableModel* table = page.model->getTransactionTableModel();
    QTableView* rows = page.rows;
    view.resize(960, 594);
    view.show();
    QApplication::processEvents();
    QLineEdit* search = view.findChild<QLineEdit*>("addressWidget");
    TransactionFilterProxy* proxy = qobject_cast<TransactionFilterProxy*>(rows->model());
    if (!proxy)
        abort();

    Clock::duration dBusy{}, dFloor{};
    for (auto _ : state) {
        Clock::duration dLongest{};
        for (const char* text : {"T", "TX", "TXz", "TX", "T", "", "block", "T", ""}) {
            Clock::time_point t = Clock::now();
            if (strcmp(text, "block") == 0)
                table->updateConfirmations();
            else
                search->setText(text);
            // Then every turn of the event loop until the rows are all in.
            do {
                rows->viewport()->repaint();
                QApplication::processEvents();
                dLongest = std::max(dLongest, Clock::now() - t);
                t = Clock::now();
            } while (proxy->isFiltering());
            const int nExpected = strcmp(text, "TX") == 0 || strcmp(text, "TXz") == 0 ? 0 : HISTORY_TXS;
            if (proxy->rowCount() != nExpected)
                abort();
        }
        dBusy += dLongest;

        const Clock::time_point t = Clock::now();
        benchmark::DoNotOptimize(view.grab());
        dFloor += Clock::now() - t;
    }
    const double nRuns = (double)state.iterations();
    state.counters["busy_ms"] = Ms(dBusy) / nRuns;
    state.counters["floor_ms"] = Ms(dFloor) / nRuns;
    state.counters["ratio"] = (double)dBusy.count() / (double)dFloor.count();
}
BENCHMARK(HistoryViewRefilter100000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
