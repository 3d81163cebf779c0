// JSON-RPC replies: writing and reading a 1 MiB reply (a listunspent-sized
// result) and the shortest reply. Floors: copying the same bytes (memcpy for
// the large text, a std::string copy, allocation included, for the small one).

#include "jsonreader.h"
#include "jsonwriter.h"
#include "rpcprotocol.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

using namespace json_spirit;

namespace {

// Builds the record from i alone, so repeated runs write the same bytes, with strings, integers,
// reals and booleans among the fields.
Value UnspentRecord(int i)
{
    std::string txid(64, '0');
    // For i = 1 the digits start at 31 % 16 = 15, 'f', then 38 % 16 = 6, '6'. As 7 and 16 share no
    // factor, 16 neighbouring places hold 16 different digits.
    for (int k = 0; k < 64; ++k)
        txid[k] = "0123456789abcdef"[(i * 31 + k * 7) % 16];
    Object out;
    out.push_back(Pair("txid", txid));
    out.push_back(Pair("vout", i % 7));
    out.push_back(Pair("address", "TQ6xGbVcZbWkz3o2u9nUwYh8Dq1rPxAs" + std::to_string(i % 100)));
    // Holds two-byte UTF-8 characters and quotes; JSON requires the quotes to be escaped, so the
    // string cannot be written as it stands.
    out.push_back(Pair("account", "savings \xc3\xa9t\xc3\xa9 \"2026\""));
    out.push_back(Pair("scriptPubKey", "76a914" + txid.substr(0, 40) + "88ac"));
    out.push_back(Pair("amount", (i % 100000) * 0.00012345));
    out.push_back(Pair("confirmations", 1000 + i));
    out.push_back(Pair("spendable", i % 3 != 0));
    return Value(out);
}

// A result array of unspent-output records whose reply just reaches 1 MiB.
const Value& LargeResult()
{
    static const Value result = [] {
        Array outputs;
        for (int i = 0;; ++i) {
            // Measuring the size writes out the whole array, so it is done only at every 256th
            // record. The count is thus a multiple of 256, and the reply may pass 1,048,576 bytes
            // by less than 256 records' worth.
            if (i % 256 == 0 && JSONRPCReply(Value(outputs), Value::null, 1).size() >= 1024 * 1024)
                break;
            outputs.push_back(UnspentRecord(i));
        }
        return Value(outputs);
    }();
    return result;
}

// Kept for the whole process, so the read benchmark and its memcpy floor work on the same bytes.
// Both fetch it before their loops, which leaves its making untimed.
const std::string& LargeReplyText()
{
    static const std::string text = JSONRPCReply(LargeResult(), Value::null, 1);
    return text;
}

void JsonWriteReply1MiB(benchmark::State& state)
{
    const Value& result = LargeResult();
    size_t nBytes = 0;
    for (auto _ : state) {
        std::string text = JSONRPCReply(result, Value::null, 1);
        nBytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(state.iterations() * nBytes);
}
BENCHMARK(JsonWriteReply1MiB)->Unit(benchmark::kMicrosecond);

void JsonReadReply1MiB(benchmark::State& state)
{
    const std::string& text = LargeReplyText();
    for (auto _ : state) {
        // Declared inside the loop, so building and freeing the parsed tree both count in the
        // time.
        Value v;
        bool fRead = read_string(text, v);
        benchmark::DoNotOptimize(fRead);
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(JsonReadReply1MiB)->Unit(benchmark::kMicrosecond);

void MemcpyReply1MiB(benchmark::State& state)
{
    const std::string& text = LargeReplyText();
    // Allocated once, so the floor is the copying alone, unlike StringCopy33, which makes a new
    // string in each pass.
    std::vector<char> buf(text.size());
    for (auto _ : state) {
        memcpy(buf.data(), text.data(), text.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(MemcpyReply1MiB)->Unit(benchmark::kMicrosecond);

void JsonWriteReply33(benchmark::State& state)
{
    for (auto _ : state) {
        std::string text = JSONRPCReply(5, Value::null, 1);
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(JsonWriteReply33);

void JsonReadReply33(benchmark::State& state)
{
    // 32 characters and the closing newline make the 33 bytes.
    const std::string text = "{\"result\":5,\"error\":null,\"id\":1}\n";
    for (auto _ : state) {
        Value v;
        bool fRead = read_string(text, v);
        benchmark::DoNotOptimize(fRead);
    }
}
BENCHMARK(JsonReadReply33);

void StringCopy33(benchmark::State& state)
{
    const std::string text = "{\"result\":5,\"error\":null,\"id\":1}\n";
    for (auto _ : state) {
        std::string copy = text;
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(StringCopy33);

} // namespace
