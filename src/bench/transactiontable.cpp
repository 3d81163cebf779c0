// The window's list models over big wallets, beside their floors.
//
// TransactionTableFill100000: the transaction table model's fill of a wallet
// of 100,000 transactions ("fill_ms"), beside listtransactions "*" 100000
// through tableRPC.execute on the same wallet ("floor_ms"); meanwhile the
// longest stretch a spinning try-lock found cs_main taken ("hold_ms": the
// longest hold) and the longest wait of a thread that takes cs_main every
// 10 ms ("wait_ms").
//
// TransactionSort100000: a QSortFilterProxyModel's sort of the 100,000 rows
// by each column ("sort_ms_<column>"), beside std::stable_sort of the rows'
// cached key texts ("floor_ms_<column>"); "ratio_<column>".
//
// TransactionFilter100000: one keystroke's re-filter of the 100,000 rows
// (TransactionFilterProxy::setAddressPrefix, "filter_ms"), beside reading the
// seven roles the filter reads of every row in a plain loop ("floor_ms").
//
// TransactionCsv100000: the CSV export of the 100,000 rows through
// CSVModelWriter ("csv_ms", the history's columns), beside writing the same
// bytes with QFile ("floor_ms").
//
// AddressTableFill10000: the address table model's fill from 10,000 book
// entries ("fill_ms"), beside a walk of the book that makes each entry's
// address text ("floor_ms").

#include "gui/addresstablemodel.h"
#include "gui/csvmodelwriter.h"
#include "gui/transactionfilterproxy.h"
#include "gui/transactiontablemodel.h"
#include "gui/walletmodel.h"

#include "fundedchain.h"
#include "guibench.h"

#include "base58.h"
#include "hash.h"
#include "rpcserver.h"
#include "sync.h"
#include "wallet.h"

#include <QFile>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Times the wallet window's Qt models against cheaper work on the same data. Every benchmark calls
// NeedApplication first, builds its wallet once outside the loop, and in each pass adds
// steady-clock spans to two running totals, one for the model and one for its floor. After the
// loop the totals become averaged counters and a ratio. Those counters carry the result, because
// the framework's own time for a pass also includes the floor and the untimed steps between the
// spans.
typedef std::chrono::steady_clock Clock;

const int FILL_TXS = 100000;
// Must stay at or below 65536: AddressTableFill10000 derives each entry's key from the two low
// bytes of its index, and a repeated key would leave the book short of its row count.
const int BOOK_ENTRIES = 10000;

// Converts to a double count, so fractions survive: 1500 microseconds gives 1.5.
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void TransactionTableFill100000(benchmark::State& state)
{
    NeedApplication();
    BenchWallet bench;
    TestChainBuilder chain;
    FillWallet(*bench.wallet, 0, FILL_TXS);
    const json_spirit::Array all{json_spirit::Value("*"), json_spirit::Value(FILL_TXS)};

    Clock::duration dFill{}, dFloor{}, dHold{}, dWait{};
    int nRows = 0;
    for (auto _ : state) {
        // Fresh for each pass. Both threads hold references to these locals, so they must be
        // joined before the pass ends, and the two maxima are read only after the joins, which
        // makes plain durations enough.
        std::atomic<bool> fStop{false};
        Clock::duration longestWait{}, longestBusy{};
        // Measures how long a plain lock of cs_main takes, release included. The sleep comes after
        // the lock's scope has closed, so this thread holds cs_main only for an instant.
        std::thread waiter([&] {
            while (!fStop) {
                const Clock::time_point t = Clock::now();
                {
                    LOCK(cs_main);
                }
                longestWait = std::max(longestWait, Clock::now() - t);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        // Times a busy stretch from the first failed try to the next successful one. Holds that
        // follow each other with no successful try between them count as one stretch, the waiter's
        // brief holds count too, and a stretch still open when fStop is seen is dropped. A
        // successful try is released at the end of each turn of the loop.
        std::thread spinner([&] {
            bool fBusy = false;
            Clock::time_point busySince;
            while (!fStop) {
                TRY_LOCK(cs_main, lockMain);
                if (!lockMain && !fBusy) {
                    fBusy = true;
                    busySince = Clock::now();
                } else if (lockMain && fBusy) {
                    fBusy = false;
                    longestBusy = std::max(longestBusy, Clock::now() - busySince);
                }
            }
        });
        Clock::time_point t = Clock::now();
        std::unique_ptr<WalletModel> model(new WalletModel(bench.wallet.get(), nullptr));
        dFill += Clock::now() - t;
        // Has to be set before the joins, since both loops run until they see it.
        fStop = true;
        waiter.join();
        spinner.join();
        // Hold and wait keep the worst value over all passes, so unlike the two totals they are
        // reported below without dividing by the number of runs.
        dHold = std::max(dHold, longestBusy);
        dWait = std::max(dWait, longestWait);
        nRows = model->getTransactionTableModel()->rowCount();
        // Destroyed before the clock restarts, so tearing down the model counts in neither span.
        model.reset();

        t = Clock::now();
        benchmark::DoNotOptimize(tableRPC.execute("listtransactions", all));
        dFloor += Clock::now() - t;
    }
    const double nRuns = (double)state.iterations();
    state.counters["rows"] = nRows;
    state.counters["fill_ms"] = Ms(dFill) / nRuns;
    state.counters["floor_ms"] = Ms(dFloor) / nRuns;
    // Both totals cover the same number of runs, so the divisor cancels and the raw totals give
    // the ratio of the averages.
    state.counters["ratio"] = (double)dFill.count() / (double)dFloor.count();
    state.counters["hold_ms"] = Ms(dHold);
    state.counters["wait_ms"] = Ms(dWait);
}
BENCHMARK(TransactionTableFill100000)->Unit(benchmark::kMillisecond)->Iterations(3);

void TransactionSort100000(benchmark::State& state)
{
    NeedApplication();
    BenchWallet bench;
    TestChainBuilder chain;
    FillWallet(*bench.wallet, 0, FILL_TXS);
    WalletModel model(bench.wallet.get(), nullptr);
    TransactionTableModel* table = model.getTransactionTableModel();
    QSortFilterProxyModel proxy;
    // The floor below reads its key texts through this same role, so both sides order the same
    // data.
    proxy.setSortRole(Qt::EditRole);
    proxy.setSourceModel(table);

    const int nColumns = table->columnCount();
    std::vector<Clock::duration> dSort(nColumns), dFloor(nColumns);
    for (auto _ : state) {
        for (int c = 0; c < nColumns; ++c) {
            // Column -1 puts the proxy back in source order, so each timed sort starts from the
            // same arrangement instead of the one left by the previous column.
            proxy.sort(-1);
            Clock::time_point t = Clock::now();
            proxy.sort(c, Qt::AscendingOrder);
            dSort[c] += Clock::now() - t;

            // Gathered before the clock starts, so the floor is only the comparing and moving of
            // strings. Rebuilt for each column and pass, because the sort reorders it.
            std::vector<QString> keys;
            keys.reserve(table->rowCount());
            for (int r = 0; r < table->rowCount(); ++r)
                keys.push_back(table->index(r, c).data(Qt::EditRole).toString());
            t = Clock::now();
            std::stable_sort(keys.begin(), keys.end());
            dFloor[c] += Clock::now() - t;
        }
    }
    const double nRuns = (double)state.iterations();
    for (int c = 0; c < nColumns; ++c) {
        const std::string n = std::to_string(c);
        state.counters["sort_ms_" + n] = Ms(dSort[c]) / nRuns;
        state.counters["floor_ms_" + n] = Ms(dFloor[c]) / nRuns;
        state.counters["ratio_" + n] = (double)dSort[c].count() / (double)dFloor[c].count();
    }
}
BENCHMARK(TransactionSort100000)->Unit(benchmark::kMillisecond)->Iterations(2);

void TransactionFilter100000(benchmark::State& state)
{
    NeedApplication();
    BenchWallet bench;
    TestChainBuilder chain;
    FillWallet(*bench.wallet, 0, FILL_TXS);
    WalletModel model(bench.wallet.get(), nullptr);
    TransactionTableModel* table = model.getTransactionTableModel();
    TransactionFilterProxy proxy;
    proxy.setSourceModel(table);
    const int roles[] = {TransactionTableModel::KindRole,         TransactionTableModel::DateRole,
                         TransactionTableModel::WatchOnlyRole,    TransactionTableModel::AddressRole,
                         TransactionTableModel::AddressLabelRole, TransactionTableModel::NetAmountRole,
                         TransactionTableModel::StatusCodeRole};
    // Grows a character at a time to "Txy" and then shrinks again, so both narrowing and widening
    // the filter are timed.
    const QString prefixes[] = {"T", "Tx", "Txy", "Tx", "T", ""};
    Clock::duration dFilter{}, dFloor{};
    int nKeys = 0;
    for (auto _ : state) {
        for (const QString& prefix : prefixes) {
            Clock::time_point t = Clock::now();
            proxy.setAddressPrefix(prefix);
            // Asked for inside the timed span, so row mapping the proxy puts off until it is
            // queried is counted as well.
            benchmark::DoNotOptimize(proxy.rowCount());
            dFilter += Clock::now() - t;
            ++nKeys;
        }
        Clock::time_point t = Clock::now();
        for (int r = 0; r < table->rowCount(); ++r) {
            const QModelIndex idx = table->index(r, 0);
            for (int role : roles)
                benchmark::DoNotOptimize(idx.data(role));
        }
        dFloor += Clock::now() - t;
    }
    // Averaged per prefix, not per pass: 2 passes of 6 prefixes make nKeys 12.
    state.counters["filter_ms"] = Ms(dFilter) / nKeys;
    state.counters["floor_ms"] = Ms(dFloor) / (double)state.iterations();
    // The two totals have different divisors, so they can't be divided directly. With 1200 ms of
    // filtering and 400 ms of floor over 2 passes, this gives (1200 / 12) / (400 / 2) = 0.5, where
    // the raw totals would give 3.
    state.counters["ratio"] = (Ms(dFilter) / nKeys) / (Ms(dFloor) / (double)state.iterations());
}
BENCHMARK(TransactionFilter100000)->Unit(benchmark::kMillisecond)->Iterations(2);

void TransactionCsv100000(benchmark::State& state)
{
    NeedApplication();
    BenchWallet bench;
    TestChainBuilder chain;
    FillWallet(*bench.wallet, 0, FILL_TXS);
    WalletModel model(bench.wallet.get(), nullptr);
    TransactionTableModel* table = model.getTransactionTableModel();
    TransactionFilterProxy proxy;
    proxy.setSourceModel(table);
    QTemporaryDir dir;
    const QString path = dir.filePath("history.csv"), copy = dir.filePath("copy.csv");
    Clock::duration dCsv{}, dFloor{};
    for (auto _ : state) {
        Clock::time_point t = Clock::now();
        CSVModelWriter writer(path);
        writer.setModel(&proxy);
        writer.addColumn("Confirmed", 0, TransactionTableModel::CountsForBalanceRole);
        writer.addColumn("Date", 0, TransactionTableModel::DateRole);
        // The one column read by its own index through the edit role; the others take a dedicated
        // role from column 0.
        writer.addColumn("Type", TransactionTableModel::Type, Qt::EditRole);
        writer.addColumn("Label", 0, TransactionTableModel::AddressLabelRole);
        writer.addColumn("Address", 0, TransactionTableModel::AddressRole);
        writer.addColumn("Amount", 0, TransactionTableModel::FormattedAmountRole);
        writer.addColumn("ID", 0, TransactionTableModel::TxIdRole);
        if (!writer.write())
            abort();
        dCsv += Clock::now() - t;

        QFile in(path);
        if (!in.open(QIODevice::ReadOnly))
            abort();
        // Read back outside both spans, so the floor pays only for writing a file of identical
        // content.
        const QByteArray bytes = in.readAll();
        t = Clock::now();
        QFile out(copy);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size())
            abort();
        // Closed before the clock is read, so data still in QFile's buffer is written out within
        // the floor.
        out.close();
        dFloor += Clock::now() - t;
    }
    const double nRuns = (double)state.iterations();
    state.counters["csv_ms"] = Ms(dCsv) / nRuns;
    state.counters["floor_ms"] = Ms(dFloor) / nRuns;
    state.counters["ratio"] = (double)dCsv.count() / (double)dFloor.count();
}
BENCHMARK(TransactionCsv100000)->Unit(benchmark::kMillisecond)->Iterations(2);

void AddressTableFill10000(benchmark::State& state)
{
    NeedApplication();
    BenchWallet bench;
    CWallet& wallet = *bench.wallet;
    {
        CWalletBatch batch(wallet); // one database handle for all the records
        LOCK(wallet.cs_wallet);
        for (int i = 0; i < BOOK_ENTRIES; ++i) {
            // High byte, low byte, then a constant: entry 9999 gives 0x27, 0x0f, 0xb0. Distinct
            // indexes give distinct inputs, and so distinct key ids.
            const std::vector<unsigned char> vch = {(unsigned char)(i >> 8), (unsigned char)i, 0xb0};
            if (!wallet.SetAddressBookName(CKeyID(Hash160(vch)), "entry " + std::to_string(i)))
                abort();
        }
    }
    // Made once, after the book is filled, and shared by every pass; only the address table is
    // rebuilt and timed.
    WalletModel model(&wallet, nullptr);

    Clock::duration dFill{}, dFloor{};
    for (auto _ : state) {
        Clock::time_point t = Clock::now();
        std::unique_ptr<AddressTableModel> table(new AddressTableModel(&wallet, &model));
        dFill += Clock::now() - t;
        // Expects exactly one row per entry added above, so a wallet that already had listed
        // addresses of its own would abort here.
        if (table->rowCount() != BOOK_ENTRIES)
            abort();
        table.reset();

        t = Clock::now();
        {
            // Held for the whole walk of the map and taken inside the span, so the floor includes
            // the cost of locking.
            LOCK(wallet.cs_wallet);
            for (const auto& item : wallet.mapAddressBook)
                benchmark::DoNotOptimize(CtavrincoinAddress(item.first).ToString());
        }
        dFloor += Clock::now() - t;
    }
    const double nRuns = (double)state.iterations();
    state.counters["fill_ms"] = Ms(dFill) / nRuns;
    state.counters["floor_ms"] = Ms(dFloor) / nRuns;
    state.counters["ratio"] = (double)dFill.count() / (double)dFloor.count();
}
BENCHMARK(AddressTableFill10000)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
