// Wallet records through CDB against the library's own put and get on the
// same shared handle: the difference is CDB's serialising, wiping and
// bookkeeping. Each pair runs in the same environment with the same keys, so
// the ratio CDB/bare is the figure to read (goal: at most 1.3).

#include "benchdir.h"
#include "db.h"

#include <benchmark/benchmark.h>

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

void CDBWrite(benchmark::State& state)
{
    BenchWalletDir dir;
    CDB db(FILE_NAME, "cr+");
    int64_t n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(db.Write(PoolKey("pool", n++ % RECORDS), POOL_VALUE));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(CDBWrite);

void BareDbPut(benchmark::State& state)
{
    BenchWalletDir dir;
    CDB db(FILE_NAME, "cr+");
    Db* pdb = SharedHandle();
    RawRecord record;
    int64_t n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(record.Put(*pdb, n++ % RECORDS));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BareDbPut);

void CDBRead(benchmark::State& state)
{
    BenchWalletDir dir;
    CDB db(FILE_NAME, "cr+");
    FillFile(db);
    std::vector<unsigned char> value;
    int64_t n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(db.Read(PoolKey("pool", n++ % RECORDS), value));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(CDBRead);

// DB_DBT_MALLOC, as a handle of an environment opened with DB_THREAD needs
// one of the library-allocated or user-memory forms.
void BareDbGet(benchmark::State& state)
{
    BenchWalletDir dir;
    CDB db(FILE_NAME, "cr+");
    FillFile(db);
    Db* pdb = SharedHandle();
    RawRecord record;
    int64_t n = 0;
    for (auto _ : state) {
        Dbt datKey = record.Key(n++ % RECORDS);
        Dbt datValue;
        datValue.set_flags(DB_DBT_MALLOC);
        benchmark::DoNotOptimize(pdb->get(nullptr, &datKey, &datValue, 0));
        free(datValue.get_data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BareDbGet);

// A caller that writes one record: the handle's open is a look-up once the
// file is open, and a writable handle's close checkpoints.
void CDBOpenWriteClose(benchmark::State& state)
{
    BenchWalletDir dir;
    { CDB db(FILE_NAME, "cr+"); }
    int64_t n = 0;
    for (auto _ : state) {
        CDB db(FILE_NAME, "r+");
        benchmark::DoNotOptimize(db.Write(PoolKey("pool", n++ % RECORDS), POOL_VALUE));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(CDBOpenWriteClose);

// Its floor: the put and the checkpoint on their own.
void BarePutCheckpoint(benchmark::State& state)
{
    BenchWalletDir dir;
    CDB db(FILE_NAME, "cr+");
    Db* pdb = SharedHandle();
    RawRecord record;
    int64_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(record.Put(*pdb, n++ % RECORDS));
        benchmark::DoNotOptimize(bitdb.Env().txn_checkpoint(0, 0, 0));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BarePutCheckpoint);

} // namespace
