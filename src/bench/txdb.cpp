// Writing and reading index records through the LevelDB handle.

#include "chainbench.h"

#include "blockindex.h"
#include "txdb-leveldb.h"

#include <benchmark/benchmark.h>

namespace {

// Times LevelDB index writes, one at a time and in batches, then reads that hit, miss or go
// through an open batch. Keys and records are computed from a counter, so a read loop can rebuild
// the keys stored earlier without keeping a list. Each benchmark declares its directory object
// before its database handles, so the handles are destroyed first.
uint256 Key(uint64_t n)
{
    // The multiplier is odd, so multiplication modulo 2^64 gives a different value for each n.
    uint256 hash(n * 0x9E3779B97F4A7C15ULL);
    hash.SetWord(7, (uint32_t)n);
    return hash;
}

CTxIndex TwoOutputIndex(uint64_t n)
{
    // Record 2 gets offsets 600 and 681; large n wraps the 32-bit offsets but leaves the keys
    // distinct.
    return CTxIndex(CDiskTxPos(1, (unsigned int)(n * 300), (unsigned int)(n * 300 + 81)), 2);
}

// Stores records 0..nRecords-1 in one batch.
void FillIndex(CTxDB& db, uint64_t nRecords)
{
    db.TxnBegin();
    for (uint64_t n = 0; n < nRecords; n++)
        db.UpdateTxIndex(Key(n), TwoOutputIndex(n));
    db.TxnCommit();
}

void TxIndexWrite(benchmark::State& state)
{
    BenchDataDir dir;
    CTxDB txdbw("cr+");
    uint64_t n = 0;
    for (auto _ : state) {
        const uint64_t m = n++;
        benchmark::DoNotOptimize(txdbw.UpdateTxIndex(Key(m), TwoOutputIndex(m)));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(TxIndexWrite);

// One batch per block of 250 transactions, as block connection does.
void TxIndexBatchCommit(benchmark::State& state)
{
    BenchDataDir dir;
    CTxDB txdbw("cr+");
    uint64_t n = 0;
    for (auto _ : state) {
        txdbw.TxnBegin();
        // n runs on across batches (0 to 249, then 250 to 499), so no batch overwrites an earlier
        // one's keys.
        for (int i = 0; i < 250; i++, n++)
            txdbw.UpdateTxIndex(Key(n), TwoOutputIndex(n));
        benchmark::DoNotOptimize(txdbw.TxnCommit());
    }
    state.SetItemsProcessed(state.iterations() * 250);
}
BENCHMARK(TxIndexBatchCommit);

void TxIndexRead(benchmark::State& state)
{
    BenchDataDir dir;
    CTxDB txdbw("cr+");
    const uint64_t nRecords = 20000;
    FillIndex(txdbw, nRecords);

    CTxDB txdbr("r");
    uint64_t n = 0;
    CTxIndex txindex;
    // The modulo keeps the keys within 0 to 19999, all stored by FillIndex.
    for (auto _ : state)
        benchmark::DoNotOptimize(txdbr.ReadTxIndex(Key(n++ % nRecords), txindex));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(TxIndexRead);

// Absent keys: the Bloom filter should answer most of these without disk reads.
void TxIndexContainsAbsent(benchmark::State& state)
{
    BenchDataDir dir;
    CTxDB txdbw("cr+");
    FillIndex(txdbw, 20000);

    CTxDB txdbr("r");
    // Starts far above the last stored n, 19999, so the lookups miss.
    uint64_t n = 1000000;
    for (auto _ : state)
        benchmark::DoNotOptimize(txdbr.ContainsTx(Key(n++)));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(TxIndexContainsAbsent);

void BlockIndexWrite(benchmark::State& state)
{
    BenchDataDir dir;
    CTxDB txdbw("cr+");
    CBlockIndex entry;
    entry.nBits = 0x1e0fffff;
    entry.SetProofOfStake();
    entry.prevoutStake = COutPoint(Key(1), 1);
    unsigned int nNonce = 0;
    for (auto _ : state) {
        // A new nonce for each pass changes the header that is hashed.
        entry.nNonce = nNonce++;
        // Each write hashes the header (double SHA-256 for version 7).
        entry.nVersion = 7;
        CDiskBlockIndex diskindex(&entry);
        benchmark::DoNotOptimize(txdbw.WriteBlockIndex(diskindex));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BlockIndexWrite);

// A pending batch is scanned on every read through the same object.
void ReadThroughOpenBatch(benchmark::State& state)
{
    BenchDataDir dir;
    CTxDB txdbw("cr+");
    txdbw.TxnBegin();
    for (uint64_t n = 0; n < (uint64_t)state.range(0); n++)
        txdbw.UpdateTxIndex(Key(n), TwoOutputIndex(n));
    CTxIndex txindex;
    uint64_t n = 0;
    // Wraps within the batch's own keys, none of which has been committed.
    for (auto _ : state)
        benchmark::DoNotOptimize(txdbw.ReadTxIndex(Key(n++ % state.range(0)), txindex));
    // Must follow the loop, which needs the batch still pending.
    txdbw.TxnDiscard();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ReadThroughOpenBatch)->Arg(10)->Arg(250)->Arg(2500);

} // namespace
