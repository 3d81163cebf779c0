// The message model over a big store, beside the decryption it cannot avoid.
//
// MessageModelLoad10000: the model's load of 10,000 inbox records (its
// construction: the walk of the store, a decryption, a label look-up and a
// row for each, "load_ms"), beside SecureMsgDecrypt of the same records
// alone ("floor_ms"); "ratio".
//
// MessageModelInsertInto10000: one notified message (newMessage) placed into
// the 10,000 rows, "insert_us", beside the decryption of that message alone,
// "floor_us"; "ratio". The binary search and the list insertion are what it
// adds; a linear placement or a view-wide announcement would show here.

#include "gui/messagemodel.h"
#include "gui/walletmodel.h"

#include "guibench.h"
#include "smsgbench.h"

#include "smsgdb.h"
#include "smsgencrypt.h"
#include "smsgmessage.h"
#include "sync.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

using namespace smsgbench;

const int STORED_MESSAGES = 10000;

SecMsgStored Record(const MessagingScope& scope, int n)
{
    SecureMessage msg;
    if (SecureMsgEncrypt(msg, scope.strFrom, scope.strTo, Text(60 + n % 200)) != 0)
        abort();
    SecMsgStored stored;
    stored.nTimeReceived = 1700000000 + n;
    stored.strAddrTo = scope.strTo;
    stored.vchMessage.assign(msg.Header(), msg.Header() + SECMSG_HEADER_BYTES);
    stored.vchMessage.insert(stored.vchMessage.end(), msg.pPayload, msg.pPayload + msg.nPayloadSize);
    return stored;
}

// Files the records in the inbox; they are also returned.
std::vector<SecMsgStored> FillInbox(const MessagingScope& scope, int n)
{
    std::vector<SecMsgStored> records;
    LOCK(cs_smsgDB);
    SecMsgDB db;
    if (!db.Open("cw") || !db.TxnBegin())
        abort();
    for (int i = 0; i < n; i++) {
        records.push_back(Record(scope, i));
        uint8_t chKey[18];
        SecMsgStoredKey("im", records.back().vchMessage, chKey);
        if (!db.WriteSmesg(chKey, records.back()))
            abort();
    }
    if (!db.TxnCommit())
        abort();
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

} // namespace

static void MessageModelLoad10000(benchmark::State& state)
{
    NeedApplication();
    MessagingScope scope;
    const std::vector<SecMsgStored> records = FillInbox(scope, STORED_MESSAGES);
    WalletModel walletModel(&scope.wallet, nullptr);

    Clock::duration durationLoad{}, durationFloor{};
    for (auto _ : state) {
        Clock::time_point tStart = Clock::now();
        {
            MessageModel model(&scope.wallet, &walletModel);
            if (model.rowCount() != STORED_MESSAGES)
                abort();
            durationLoad += Clock::now() - tStart;
        }
        tStart = Clock::now();
        for (const SecMsgStored& stored : records)
            Decrypt(stored);
        durationFloor += Clock::now() - tStart;
    }
    const double nRuns = (double)state.iterations();
    state.counters["load_ms"] = Micros(durationLoad, nRuns) / 1000;
    state.counters["floor_ms"] = Micros(durationFloor, nRuns) / 1000;
    state.counters["ratio"] = (double)durationLoad.count() / (double)durationFloor.count();
}
BENCHMARK(MessageModelLoad10000)->Unit(benchmark::kMillisecond)->Iterations(3);

static void MessageModelInsertInto10000(benchmark::State& state)
{
    NeedApplication();
    MessagingScope scope;
    FillInbox(scope, STORED_MESSAGES);
    WalletModel walletModel(&scope.wallet, nullptr);
    MessageModel model(&scope.wallet, &walletModel);
    // Received in the middle of the stored ones.
    SecMsgStored notified = Record(scope, STORED_MESSAGES);
    notified.nTimeReceived = 1700000000 + STORED_MESSAGES / 2;

    int nInsertedAt = -1;
    QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex&, int first, int) { nInsertedAt = first; });

    Clock::duration durationInsert{}, durationFloor{};
    for (auto _ : state) {
        Clock::time_point tStart = Clock::now();
        model.newMessage(notified);
        durationInsert += Clock::now() - tStart;
        if (model.rowCount() != STORED_MESSAGES + 1)
            abort();

        tStart = Clock::now();
        Decrypt(notified);
        durationFloor += Clock::now() - tStart;

        state.PauseTiming();
        // The notified record is not in the store: its erase is a no-op.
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
