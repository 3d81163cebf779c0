// Wallet records through CDB against the library's own put and get on the
// same shared handle: the difference is CDB's serialising, wiping and
// bookkeeping. Each benchmark runs both forms side by side and reports the
// counter "ratio", CDB over bare (goal for reads and writes: at most 1.3).

#include "benchdir.h"
#include "db.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// A fresh data directory; bitdb is closed before it goes.
class BenchWalletDir : public BenchTempDir
{
public:
    ~BenchWalletDir() { bitdb.Flush(true); }
};

const char* const FILE_NAME = "bench.dat";
const uint64_t RECORDS = 20000;

// Records shaped like the key pool's: ("pool", index) -> an 81-byte vector.
typedef std::pair<std::string, int64_t> PoolKey;
const std::vector<unsigned char> POOL_VALUE(81, 0x5a);

// The same record as bytes, for the bare calls: the serialised key, whose last
// 8 bytes are the index, and the serialised value.
struct RawRecord {
    std::vector<unsigned char> vchKey;
    std::vector<unsigned char> vchValue;

    RawRecord()
    {
        CDataStream ssKey(SER_DISK, CLIENT_VERSION);
        ssKey << PoolKey("pool", 0);
        vchKey.assign(ssKey.begin(), ssKey.end());
        CDataStream ssValue(SER_DISK, CLIENT_VERSION);
        ssValue << POOL_VALUE;
        vchValue.assign(ssValue.begin(), ssValue.end());
    }

    // The key of the record with index n.
    Dbt Key(int64_t n)
    {
        memcpy(vchKey.data() + vchKey.size() - 8, &n, 8);
        return Dbt(vchKey.data(), (u_int32_t)vchKey.size());
    }

    // Stores the record with index n through the bare library call.
    int Put(Db& db, int64_t n)
    {
        Dbt datKey = Key(n);
        Dbt datValue(vchValue.data(), (u_int32_t)vchValue.size());
        return db.put(nullptr, &datKey, &datValue, 0);
    }
};

Db* SharedHandle()
{
    LOCK(bitdb.cs_db);
    return bitdb.mapOpenDb[FILE_NAME];
}

void FillFile(CDB& db)
{
    db.TxnBegin();
    for (uint64_t n = 0; n < RECORDS; n++)
        db.Write(PoolKey("pool", (int64_t)n), POOL_VALUE);
    db.TxnCommit();
}

// Alternates batches of the CDB form and the bare form, so that both meet the
// same load on a shared machine: even record indexes for one, odd for the
// other, and each iteration swaps which goes first (the second batch would
// otherwise find the pages it needs warmer). The counter "ratio" is the CDB
// form's time over the bare form's; "cdb_us" and "bare_us" are the time of one
// operation of each, in microseconds.
template <typename CdbOp, typename BareOp>
void AlternateBatches(benchmark::State& state, CdbOp cdbOp, BareOp bareOp, int nBatch = 100)
{
    typedef std::chrono::steady_clock Clock;
    Clock::duration durationCdb{}, durationBare{};
    int64_t n = 0;
    bool fCdbFirst = true;
    for (auto _ : state) {
        for (int nPass = 0; nPass < 2; nPass++) {
            const bool fCdb = fCdbFirst == (nPass == 0);
            const Clock::time_point tStart = Clock::now();
            for (int i = 0; i < nBatch; i++) {
                const int64_t nIndex = (2 * (n + i)) % RECORDS;
                if (fCdb)
                    cdbOp(nIndex);
                else
                    bareOp(nIndex + 1);
            }
            (fCdb ? durationCdb : durationBare) += Clock::now() - tStart;
        }
        fCdbFirst = !fCdbFirst;
        n += nBatch;
    }
    const double nOps = (double)state.iterations() * nBatch;
    state.counters["ratio"] = (double)durationCdb.count() / (double)durationBare.count();
    state.counters["cdb_us"] = std::chrono::duration<double, std::micro>(durationCdb).count() / nOps;
    state.counters["bare_us"] = std::chrono::duration<double, std::micro>(durationBare).count() / nOps;
}

void WriteRatio(benchmark::State& state)
{
    BenchWalletDir dir;
    CDB db(FILE_NAME, "cr+");
    Db* pdb = SharedHandle();
    RawRecord record;
    AlternateBatches(
        state, [&](int64_t n) { benchmark::DoNotOptimize(db.Write(PoolKey("pool", n), POOL_VALUE)); },
        [&](int64_t n) { benchmark::DoNotOptimize(record.Put(*pdb, n)); });
}
BENCHMARK(WriteRatio);

void ReadRatio(benchmark::State& state)
{
    BenchWalletDir dir;
    CDB db(FILE_NAME, "cr+");
    FillFile(db);
    Db* pdb = SharedHandle();
    RawRecord record;
    std::vector<unsigned char> value;
    AlternateBatches(
        state, [&](int64_t n) { benchmark::DoNotOptimize(db.Read(PoolKey("pool", n), value)); },
        [&](int64_t n) {
            Dbt datKey = record.Key(n);
            Dbt datValue;
            datValue.set_flags(DB_DBT_MALLOC);
            benchmark::DoNotOptimize(pdb->get(nullptr, &datKey, &datValue, 0));
            free(datValue.get_data());
        });
}
BENCHMARK(ReadRatio);

// A caller that writes one record: the handle's open is a look-up once the
// file is open, and a writable handle's close checkpoints. Its floor is the
// put and the checkpoint on their own.
void OpenWriteCloseRatio(benchmark::State& state)
{
    BenchWalletDir dir;
    Db* pdb = nullptr;
    {
        CDB db(FILE_NAME, "cr+");
        pdb = SharedHandle();
    }
    RawRecord record;
    AlternateBatches(
        state,
        [&](int64_t n) {
            CDB db(FILE_NAME, "r+");
            benchmark::DoNotOptimize(db.Write(PoolKey("pool", n), POOL_VALUE));
        },
        [&](int64_t n) {
            benchmark::DoNotOptimize(record.Put(*pdb, n));
            benchmark::DoNotOptimize(bitdb.Env().txn_checkpoint(0, 0, 0));
        },
        10);
}
BENCHMARK(OpenWriteCloseRatio);

} // namespace
