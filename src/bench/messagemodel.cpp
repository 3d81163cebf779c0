// The message model over a big store, beside the decryption it cannot avoid.
//
// MessageModelLoad10000: the model's load of 10,000 inbox records with the
// message page attached and shown (the walk of the store, a decryption on the
// loader's thread, then on the GUI thread a label look-up and the row joining
// the model, its proxy and views), "load_ms" from the model's construction to
// its last row, beside SecureMsgDecrypt of the same records alone, one after
// another ("floor_ms"); "ratio". Meanwhile the longest stretch the GUI thread
// was busy, between two turns of its event loop ("gui_busy_ms", the model's
// construction included), beside one record's decryption ("decrypt_ms", the
// median of the floor's), the work a load on the GUI thread could not avoid
// for each row ("busy_per_decrypt"), and beside the longest such stretch of
// an idle event loop over as long as the load took ("idle_busy_ms",
// "busy_per_idle").
//
// MessageModelInsertInto10000: one notified message (newMessage) placed into
// the 10,000 rows, "insert_us", beside the decryption of that message alone,
// "floor_us"; "ratio". The binary search and the list insertion are what it
// adds; a linear placement or a view-wide announcement would show here.

#include "gui/messagemodel.h"
#include "gui/messagepage.h"
#include "gui/walletmodel.h"

#include "guibench.h"
#include "messagebench.h"
#include "smsgbench.h"

#include "smsgencrypt.h"
#include "smsgmessage.h"

#include <benchmark/benchmark.h>

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

using namespace smsgbench;

const int STORED_MESSAGES = 10000;

SecMsgStored Record(const MessagingScope& scope, int n)
{
    return messagebench::Record(scope.strFrom, scope.strTo, Text(60 + n % 200), 1700000000 + n);
}

// Files the records in the inbox; they are also returned.
std::vector<SecMsgStored> FillInbox(const MessagingScope& scope, int n)
{
    std::vector<SecMsgStored> records;
    for (int i = 0; i < n; i++)
        records.push_back(Record(scope, i));
    messagebench::FileInbox(records);
    return records;
}

void Decrypt(const SecMsgStored& stored)
{
    MessageData data;
    const uint8_t* p = stored.vchMessage.data();
    if (SecureMsgDecrypt(false, stored.strAddrTo, p, p + SECMSG_HEADER_BYTES,
                         (uint32_t)(stored.vchMessage.size() - SECMSG_HEADER_BYTES), data) != 0)
        abort();
    benchmark::DoNotOptimize(data);
}

// Runs the event loop until done() holds, turning it with a zero timer: the
// longest time between two turns.
template <typename Done>
Clock::duration LongestBusy(Done done)
{
    Clock::duration longest{};
    Clock::time_point tLast = Clock::now();
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const Clock::time_point tNow = Clock::now();
        longest = std::max(longest, tNow - tLast);
        tLast = tNow;
        if (done())
            loop.quit();
    });
    tick.start();
    loop.exec();
    return longest;
}

} // namespace

static void MessageModelLoad10000(benchmark::State& state)
{
    NeedApplication();
    MessagingScope scope;
    const std::vector<SecMsgStored> records = FillInbox(scope, STORED_MESSAGES);
    WalletModel walletModel(&scope.wallet, nullptr);

    Clock::duration durationLoad{}, durationFloor{}, busy{}, idle{};
    std::vector<Clock::duration> decrypts;
    for (auto _ : state) {
        Clock::duration loadTook{};
        {
            MessagePage page;
            page.resize(960, 600);
            page.show();
            const Clock::time_point tStart = Clock::now();
            MessageModel model(&scope.wallet, &walletModel);
            page.setModel(&model);
            const Clock::duration construction = Clock::now() - tStart;
            busy = std::max(busy, std::max(construction, LongestBusy([&] { return !model.loading(); })));
            loadTook = Clock::now() - tStart;
            durationLoad += loadTook;
            if (model.rowCount() != STORED_MESSAGES)
                abort();
        }
        // As long as the load took: the machine's other work has as many
        // chances to hold the thread up.
        const Clock::time_point tIdle = Clock::now();
        idle = std::max(idle, LongestBusy([&] { return Clock::now() - tIdle > loadTook; }));

        for (const SecMsgStored& stored : records) {
            const Clock::time_point tStart = Clock::now();
            Decrypt(stored);
            decrypts.push_back(Clock::now() - tStart);
            durationFloor += decrypts.back();
        }
    }
    std::nth_element(decrypts.begin(), decrypts.begin() + decrypts.size() / 2, decrypts.end());
    const Clock::duration decrypt = decrypts[decrypts.size() / 2];
    const double nRuns = (double)state.iterations();
    state.counters["load_ms"] = Micros(durationLoad, nRuns) / 1000;
    state.counters["floor_ms"] = Micros(durationFloor, nRuns) / 1000;
    state.counters["ratio"] = (double)durationLoad.count() / (double)durationFloor.count();
    state.counters["gui_busy_ms"] = Micros(busy, 1) / 1000;
    state.counters["decrypt_ms"] = Micros(decrypt, 1) / 1000;
    state.counters["busy_per_decrypt"] = (double)busy.count() / (double)decrypt.count();
    state.counters["idle_busy_ms"] = Micros(idle, 1) / 1000;
    state.counters["busy_per_idle"] = (double)busy.count() / (double)idle.count();
}
BENCHMARK(MessageModelLoad10000)->Unit(benchmark::kMillisecond)->Iterations(1);

static void MessageModelInsertInto10000(benchmark::State& state)
{
    NeedApplication();
    MessagingScope scope;
    FillInbox(scope, STORED_MESSAGES);
    WalletModel walletModel(&scope.wallet, nullptr);
    MessageModel model(&scope.wallet, &walletModel);
    messagebench::WaitForLoad(model);
    // Received in the middle of the stored ones.
    SecMsgStored notified = Record(scope, STORED_MESSAGES);
    notified.nTimeReceived = 1700000000 + STORED_MESSAGES / 2;

    int nInsertedAt = -1;
    QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex&, int first, int) { nInsertedAt = first; });

    Clock::duration durationInsert{}, durationFloor{};
    for (auto _ : state) {
        // Filed first, as the store files a message before it notifies: the
        // row takes the key it was filed under.
        state.PauseTiming();
        messagebench::FileInbox({notified});
        state.ResumeTiming();
        Clock::time_point tStart = Clock::now();
        model.newMessage(notified);
        durationInsert += Clock::now() - tStart;
        if (model.rowCount() != STORED_MESSAGES + 1)
            abort();

        tStart = Clock::now();
        Decrypt(notified);
        durationFloor += Clock::now() - tStart;

        state.PauseTiming();
        // The erase takes it out of the store again.
        if (!model.removeRows(nInsertedAt, 1))
            abort();
        state.ResumeTiming();
    }
    const double nRuns = (double)state.iterations();
    state.counters["insert_us"] = Micros(durationInsert, nRuns);
    state.counters["floor_us"] = Micros(durationFloor, nRuns);
    state.counters["ratio"] = (double)durationInsert.count() / (double)durationFloor.count();
}
BENCHMARK(MessageModelInsertInto10000)->Unit(benchmark::kMicrosecond)->Iterations(200);
