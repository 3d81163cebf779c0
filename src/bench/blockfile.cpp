// Appending blocks to and reading them back from the block files.

#include "chainbench.h"

#include "block.h"
#include "blockfile.h"
#include "chainstate.h"
#include "serialize.h"
#include "txdb-leveldb.h"
#include "version.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// During the initial download (no chain loaded counts as that) a block is
// forced to disk only when nBestHeight + 1 is a multiple of 500: nBestHeight 0
// measures the buffered path, -1 the path that commits every block.
void WriteBlocks(benchmark::State& state, int nHeight)
{
    BenchDataDir dir;
    const CBlock block = MakeBenchBlock((int)state.range(0));
    LOCK(cs_main);
    const int nSavedHeight = nBestHeight;
    nBestHeight = nHeight;
    for (auto _ : state) {
        unsigned int nFile = 0, nBlockPos = 0;
        benchmark::DoNotOptimize(WriteBlockToDisk(block, nFile, nBlockPos));
    }
    nBestHeight = nSavedHeight;
    state.SetBytesProcessed(state.iterations() * GetSerializeSize(block, SER_DISK, CLIENT_VERSION));
}

void BlockWriteBuffered(benchmark::State& state) { WriteBlocks(state, 0); }
BENCHMARK(BlockWriteBuffered)->Arg(2)->Arg(100)->Arg(1000);

void BlockWriteCommitted(benchmark::State& state) { WriteBlocks(state, -1); }
BENCHMARK(BlockWriteCommitted)->Arg(2)->Arg(1000);

// Reads back one stored block of nTx transactions, whole or header only.
void ReadBlocks(benchmark::State& state, int nTx, bool fReadTransactions)
{
    BenchDataDir dir;
    const CBlock block = MakeBenchBlock(nTx);
    unsigned int nFile = 0, nBlockPos = 0;
    {
        LOCK(cs_main);
        WriteBlockToDisk(block, nFile, nBlockPos);
    }
    CBlock readBack;
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadBlockFromDisk(readBack, nFile, nBlockPos, fReadTransactions));
    if (fReadTransactions)
        state.SetBytesProcessed(state.iterations() * GetSerializeSize(block, SER_DISK, CLIENT_VERSION));
}

void BlockRead(benchmark::State& state) { ReadBlocks(state, (int)state.range(0), true); }
BENCHMARK(BlockRead)->Arg(2)->Arg(100)->Arg(1000);

// Only the 80-byte header is decoded.
void BlockHeaderRead(benchmark::State& state) { ReadBlocks(state, 1000, false); }
BENCHMARK(BlockHeaderRead);

} // namespace

// Reading single transactions back at their positions, as fetching inputs
// does for every previous transaction: through the kept descriptor, and by
// opening, seeking, reading and closing the file as each read did before.
// The floor is a bare pread of the same bytes from a descriptor opened once,
// decoded from memory.
void TransactionRead(benchmark::State& state)
{
    BenchDataDir dir;
    const CBlock block = MakeBenchBlock(1000);
    unsigned int nFile = 0, nBlockPos = 0;
    {
        LOCK(cs_main);
        WriteBlockToDisk(block, nFile, nBlockPos);
    }
    std::vector<CDiskTxPos> positions;
    unsigned int nTxPos = nBlockPos + 80 + GetSizeOfCompactSize(block.vtx.size());
    for (const CTransaction& tx : block.vtx) {
        positions.push_back(CDiskTxPos(nFile, nBlockPos, nTxPos));
        nTxPos += tx.GetSerializedSize();
    }
    const int fd = open((GetDataDir() / "blk0001.dat").string().c_str(), O_RDONLY);
    double dKept = 0, dOpening = 0, dBare = 0;
    size_t nReads = 0;
    CTransaction tx;
    char buf[1024];
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (const CDiskTxPos& pos : positions)
            benchmark::DoNotOptimize(ReadTransactionFromDisk(tx, pos));
        auto t1 = std::chrono::steady_clock::now();
        for (const CDiskTxPos& pos : positions) {
            FILE* file = nullptr;
            benchmark::DoNotOptimize(ReadTransactionFromDisk(tx, pos, &file));
            fclose(file);
        }
        auto t2 = std::chrono::steady_clock::now();
        for (const CDiskTxPos& pos : positions) {
            const ssize_t n = pread(fd, buf, sizeof(buf), pos.nTxPos);
            CDataStream ss(buf, buf + (n > 0 ? n : 0), SER_DISK, CLIENT_VERSION);
            ss >> tx;
        }
        auto t3 = std::chrono::steady_clock::now();
        dKept += std::chrono::duration<double>(t1 - t0).count();
        dOpening += std::chrono::duration<double>(t2 - t1).count();
        dBare += std::chrono::duration<double>(t3 - t2).count();
        nReads += positions.size();
    }
    close(fd);
    state.counters["kept_ns_per_read"] = dKept / nReads * 1e9;
    state.counters["opening_ns_per_read"] = dOpening / nReads * 1e9;
    state.counters["bare_pread_ns_per_read"] = dBare / nReads * 1e9;
    state.counters["kept_ratio_to_bare"] = dKept / dBare;
    state.counters["opening_ratio_to_bare"] = dOpening / dBare;
}
BENCHMARK(TransactionRead)->Unit(benchmark::kMillisecond);
