// The mailbox command beside the decryption it cannot avoid.
//
// SmsgInboxAll: smsginbox "all" over an inbox of 1,000 signed messages of
// 100 bytes (walked in the message database, each decrypted, its result
// object built), beside its floor: 1,000 bare SecureMsgDecrypt calls of the
// same messages held in memory. Counters: "inbox_ms", "floor_ms", "ratio".

#include "rpcsmsg.h"
#include "smsgbench.h"
#include "smsgdb.h"
#include "smsgencrypt.h"
#include "smsgmessage.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using namespace smsgbench;

// The loop's size check and the floor both depend on this count, so it sets the work on either
// side of the ratio.
const int INBOX_MESSAGES = 1000;

void SmsgInboxAll(benchmark::State& state)
{
    MessagingScope scope;
    std::vector<std::vector<uint8_t> > vMessages;
    {
        // The lock and the database handle last for this block only, so neither is held while the
        // timed loop runs.
        LOCK(cs_smsgDB);
        SecMsgDB db;
        if (!db.Open("cw") || !db.TxnBegin())
            abort();
        for (int i = 0; i < INBOX_MESSAGES; i++) {
            SecureMessage msg;
            // Lengths cycle from 100 to 106 bytes: i = 6 gives 106 and i = 7 gives 100 again.
            if (SecureMsgEncrypt(msg, scope.strFrom, scope.strTo, Text(100 + i % 7)) != 0)
                abort();
            SecMsgStored stored;
            stored.nTimeReceived = msg.nTimestamp;
            stored.nStatus = SECMSG_STATUS_UNREAD;
            stored.strAddrTo = scope.strTo;
            // Header first, payload directly after it: the floor's decryption splits the record
            // again at SECMSG_HEADER_BYTES.
            stored.vchMessage.assign(msg.Header(), msg.Header() + SECMSG_HEADER_BYTES);
            stored.vchMessage.insert(stored.vchMessage.end(), msg.pPayload, msg.pPayload + msg.nPayloadSize);
            uint8_t chKey[18];
            // The key is made from the message bytes, so vchMessage has to be complete by now.
            SecMsgStoredKey("im", stored.vchMessage, chKey);
            if (!db.WriteSmesg(chKey, stored))
                abort();
            vMessages.push_back(stored.vchMessage);
        }
        if (!db.TxnCommit())
            abort();
    }
    json_spirit::Array params;
    params.push_back("all");

    // The braces matter: a duration declared without them would start with an indeterminate value.
    Clock::duration durationInbox{}, durationFloor{};
    for (auto _ : state) {
        Clock::time_point tStart = Clock::now();
        const json_spirit::Value result = smsginbox(params, false);
        durationInbox += Clock::now() - tStart;
        // One entry per message and one more, 1,001 in all; a shorter reply would mean the command
        // did less work than the floor.
        if (result.get_obj().size() != (size_t)INBOX_MESSAGES + 1)
            abort();

        tStart = Clock::now();
        for (const std::vector<uint8_t>& v : vMessages) {
            MessageData data;
            if (SecureMsgDecrypt(false, scope.strTo, v.data(), v.data() + SECMSG_HEADER_BYTES,
                                 (uint32_t)(v.size() - SECMSG_HEADER_BYTES), data) != 0)
                abort();
            benchmark::DoNotOptimize(data);
        }
        // The command's result is still alive here, so freeing it counts towards neither side.
        durationFloor += Clock::now() - tStart;
    }
    const double nRuns = (double)state.iterations();
    state.counters["inbox_ms"] = Micros(durationInbox, nRuns) / 1000;
    state.counters["floor_ms"] = Micros(durationFloor, nRuns) / 1000;
    // Both sums cover the same runs, so the raw tick counts divide directly.
    state.counters["ratio"] = (double)durationInbox.count() / (double)durationFloor.count();
}
BENCHMARK(SmsgInboxAll)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
