// The reply of getblock for a stored 1,000-transaction block with its
// transactions in full: in-process (the JSON form written as reply text) and
// over a kept-alive HTTP connection to the RPC server. Floor of both: reading
// that block back from its block file; the call over HTTP is also given
// against the same call in-process, through the command table
// ("http_ratio_to_in_process"). And getrawmempool over a pool of 5,000
// transactions, in-process through the command table and written as text;
// floor: the pool's own listing of its ids.

#include "chainbench.h"
#include "rpcbench.h"

#include "block.h"
#include "blockfile.h"
#include "blockindex.h"
#include "chainstate.h"
#include "checkpoints.h"
#include "jsonwriter.h"
#include "rpcblockchain.h"
#include "rpcserver.h"
#include "shutdown.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

// Times two steps on each pass: reading the block from its file into readBack, then turning that
// very copy into reply text. No server and no command table take part.
void BlockToJSONWithDetails(benchmark::State& state)
{
    BenchDataDir dir;
    const CBlock block = MakeBenchBlock(1000);
    const uint256 hash = block.GetHash();
    CBlockIndex entry;
    {
        // The write fills in nFile and nBlockPos, which the loop needs to find the block again.
        LOCK(cs_main);
        WriteBlockToDisk(block, entry.nFile, entry.nBlockPos);
    }
    // The entry keeps a pointer and not a copy, so hash has to outlive it. The block is not put
    // into mapBlockIndex here.
    entry.phashBlock = &hash;
    entry.nBits = block.nBits;
    entry.nTime = block.nTime;

    CBlock readBack;
    std::string strReply;
    double dJSON = 0, dRead = 0;
    // Taken once for the whole loop, so that neither time includes waiting for the lock; nothing
    // in the loop depends on another thread.
    LOCK(cs_main);
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(ReadBlockFromDisk(readBack, entry.nFile, entry.nBlockPos));
        auto t1 = std::chrono::steady_clock::now();
        // Emptied on each pass but declared outside the loop, so that the size of the last reply
        // is still there for reply_bytes.
        strReply.clear();
        json_spirit::write_string(json_spirit::Value(blockToJSON(readBack, &entry, true)), false, strReply);
        benchmark::DoNotOptimize(strReply.data());
        auto t2 = std::chrono::steady_clock::now();
        dRead += std::chrono::duration<double>(t1 - t0).count();
        dJSON += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["json_ms"] = dJSON / state.iterations() * 1e3;
    state.counters["read_ms"] = dRead / state.iterations() * 1e3;
    state.counters["json_ratio_to_read"] = dJSON / dRead;
    state.counters["reply_bytes"] = (double)strReply.size();
}
BENCHMARK(BlockToJSONWithDetails)->Unit(benchmark::kMillisecond);

// The bench block stored, indexed under its hash and made the best chain
// while it lives; the chain globals as they were afterwards.
class StoredBenchBlock
{
public:
    // The members are initialised in the order of their declaration, block before hash, so the
    // hash is taken from the finished block. The hash must not be indexed beforehand: insert would
    // keep the older entry, and the destructor erases whatever stands under it.
    explicit StoredBenchBlock(int nTx) : block(MakeBenchBlock(nTx)), hash(block.GetHash())
    {
        LOCK(cs_main);
        WriteBlockToDisk(block, entry.nFile, entry.nBlockPos);
        entry.nVersion = block.nVersion;
        entry.hashMerkleRoot = block.hashMerkleRoot;
        entry.nBits = block.nBits;
        entry.nTime = block.nTime;
        entry.nNonce = block.nNonce;
        // Points at the key inside the map, whose address stays valid until that element is
        // erased.
        entry.phashBlock = &mapBlockIndex.insert(std::make_pair(hash, &entry)).first->first;
        // Both globals are saved before they are overwritten; the destructor puts these values
        // back.
        savedBest = pindexBest;
        savedHeight = nBestHeight;
        pindexBest = &entry;
        nBestHeight = 0;
    }
    // The entry is part of this object, so the index and pindexBest must let go of its address
    // before the object is gone.
    ~StoredBenchBlock()
    {
        LOCK(cs_main);
        Checkpoints::ForgetSyncCheckpoint();
        mapBlockIndex.erase(hash);
        pindexBest = savedBest;
        nBestHeight = savedHeight;
    }

    const CBlock block;
    const uint256 hash;
    // mapBlockIndex and pindexBest hold the address of this member, so the object must stay in
    // place and not be copied or moved while it lives.
    CBlockIndex entry;

private:
    CBlockIndex* savedBest = nullptr;
    int savedHeight = -1;
};

// Times three things in turn on each pass: the bare block read, the call over one open connection,
// and the same call through tableRPC on this thread.
void GetBlockOverHTTP(benchmark::State& state)
{
    // Declared before stored, and so destroyed after it.
    BenchDataDir dir;
    StoredBenchBlock stored(1000);
    // The settings must be in mapArgs before StartRPCThreads reads them. One worker is enough, as
    // a single client sends one request at a time.
    const int nPort = SetBenchRPCSettings(1);
    StartRPCThreads();
    // A failed start shows as a shutdown request. The flag is reset before leaving, so that later
    // benchmarks in this process do not find it set.
    if (ShutdownRequested()) {
        state.SkipWithError("the RPC server did not start");
        ClearBenchRPCSettings();
        fRequestShutdown = false;
        return;
    }
    const std::string request =
        BenchRPCRequest("getblock", json_spirit::Array{json_spirit::Value(stored.hash.GetHex()), json_spirit::Value(true)}, true);

    boost::asio::io_context io;
    // The client's stream needs a context to be built; with false for TLS there is no handshake
    // and the bytes travel plain.
    boost::asio::ssl::context context(boost::asio::ssl::context::sslv23_client);
    BenchRPCClient client(io, context, false);
    client.Connect(nPort);
    CBlock readBack;
    double dHTTP = 0, dRead = 0, dInProcess = 0;
    const json_spirit::Array params{json_spirit::Value(stored.hash.GetHex()), json_spirit::Value(true)};
    size_t nReply = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        {
            // Released before the HTTP call: if this thread kept cs_main while waiting for the
            // reply, a worker that needs the lock could not answer.
            LOCK(cs_main);
            benchmark::DoNotOptimize(ReadBlockFromDisk(readBack, &stored.entry));
        }
        auto t1 = std::chrono::steady_clock::now();
        nReply = client.Call(request);
        auto t2 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(tableRPC.execute("getblock", params));
        auto t3 = std::chrono::steady_clock::now();
        dRead += std::chrono::duration<double>(t1 - t0).count();
        dHTTP += std::chrono::duration<double>(t2 - t1).count();
        dInProcess += std::chrono::duration<double>(t3 - t2).count();
        // The status line up to "OK" is 15 characters long. The test comes after t3, so it adds to
        // none of the times.
        if (client.Response().compare(0, 15, "HTTP/1.1 200 OK") != 0) {
            state.SkipWithError("getblock failed");
            break;
        }
    }
    // The server is stopped while stored still exists, so that no worker is serving a request when
    // the destructor takes the block out of the index.
    StopRPCThreads();
    ClearBenchRPCSettings();
    state.counters["http_ms"] = dHTTP / state.iterations() * 1e3;
    state.counters["read_ms"] = dRead / state.iterations() * 1e3;
    state.counters["http_ratio_to_read"] = dHTTP / dRead;
    state.counters["in_process_ms"] = dInProcess / state.iterations() * 1e3;
    state.counters["http_ratio_to_in_process"] = dHTTP / dInProcess;
    state.counters["reply_bytes"] = (double)nReply;
}
BENCHMARK(GetBlockOverHTTP)->Unit(benchmark::kMillisecond);

// Fills the global pool once, then times listing its ids against the whole command with its reply
// text.
void GetRawMempool5000(benchmark::State& state)
{
    for (int i = 0; i < 5000; i++) {
        CTransaction tx;
        tx.nTime = 1600000000;
        // The previous hashes run from 1 to 5000, so no two transactions spend the same output.
        // The input is also what makes their ids differ, since time and output are the same.
        tx.vin.push_back(CTxIn(COutPoint(uint256(i + 1), 0)));
        tx.vout.push_back(CTxOut(1000, CScript() << OP_TRUE));
        mempool.addUnchecked(tx.GetHash(), tx);
    }
    std::vector<uint256> vtxid;
    std::string strReply;
    double dCommand = 0, dList = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        mempool.queryHashes(vtxid);
        benchmark::DoNotOptimize(vtxid.data());
        auto t1 = std::chrono::steady_clock::now();
        strReply.clear();
        json_spirit::write_string(tableRPC.execute("getrawmempool", json_spirit::Array()), false, strReply);
        benchmark::DoNotOptimize(strReply.data());
        auto t2 = std::chrono::steady_clock::now();
        dList += std::chrono::duration<double>(t1 - t0).count();
        dCommand += std::chrono::duration<double>(t2 - t1).count();
    }
    // The pool is shared by the whole process, so it is emptied for the benchmarks that follow.
    mempool.clear();
    // Seconds summed over the passes become milliseconds per pass: 0.05 s over 10 passes gives 5
    // ms. The ratio needs no such division, as both sums cover the same passes.
    state.counters["command_ms"] = dCommand / state.iterations() * 1e3;
    state.counters["list_ms"] = dList / state.iterations() * 1e3;
    state.counters["command_ratio_to_list"] = dCommand / dList;
    state.counters["reply_bytes"] = (double)strReply.size();
}
BENCHMARK(GetRawMempool5000)->Unit(benchmark::kMillisecond);

} // namespace
