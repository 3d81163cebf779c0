// Loading a wallet file of 1,000 keys (each with its metadata) and 10,000
// transactions into a fresh wallet, beside a bare cursor walk that reads every
// record of the same file through the library: the walk is the floor, and the
// rest of a load is decoding, checking and filling the wallet (made and freed
// outside the timing). Each iteration
// runs both, swapping which goes first. Counters: "load_ms" and "walk_ms" per
// run, "ratio" of the two.

#include "benchdir.h"
#include "key.h"
#include "pubkey.h"
#include "wallet.h"
#include "walletdb.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

const char* const FILE_NAME = "bench_wallet.dat";
const int KEYS = 1000;
const int TRANSACTIONS = 10000;

class BenchWalletFile : public BenchTempDir
{
public:
    BenchWalletFile()
    {
        ECC_Start();
        CWalletDB db(FILE_NAME, "cr+");
        db.TxnBegin();
        for (int i = 0; i < KEYS; i++) {
            CKey key;
            if (!key.MakeNewKey(true))
                abort();
            db.WriteKey(key.GetPubKey(), key.GetPrivKey(), CKeyMetadata(1600000000 + i));
        }
        for (int i = 0; i < TRANSACTIONS; i++) {
            CTransaction tx;
            tx.nTime = 1600000000 + i;
            tx.vin.push_back(CTxIn(COutPoint(uint256((uint64_t)i + 1), 0)));
            tx.vout.push_back(CTxOut(COIN, CScript() << OP_DUP << OP_HASH160 << std::vector<unsigned char>(20, 7)
                                                     << OP_EQUALVERIFY << OP_CHECKSIG));
            tx.vout.push_back(CTxOut(2 * COIN, CScript() << OP_TRUE));
            CWalletTx wtx(nullptr, tx);
            wtx.nTimeReceived = tx.nTime;
            wtx.nOrderPos = i;
            wtx.vfSpent = {0, 1};
            db.WriteTx(wtx.GetHash(), wtx);
        }
        db.WriteOrderPosNext(TRANSACTIONS);
        db.TxnCommit();
    }
    ~BenchWalletFile()
    {
        bitdb.Flush(true);
        ECC_Stop();
    }
};

void Load(CWallet& wallet)
{
    CWalletDB db(FILE_NAME, "r+");
    if (db.LoadWallet(&wallet) != WALLET_LOAD_OK)
        abort();
    LOCK(wallet.cs_wallet);
    benchmark::DoNotOptimize(wallet.mapWallet.size());
}

// Every record read through a cursor of the file's shared handle, as the load
// reads them, with nothing done to them.
void Walk()
{
    CDB db(FILE_NAME, "r");
    Dbc* pcursor = db.OpenCursor();
    if (!pcursor)
        abort();
    size_t nBytes = 0;
    // The handle is shared between threads, so the library must copy out;
    // reusing one buffer is the cheapest way it allows.
    Dbt datKey, datValue;
    datKey.set_flags(DB_DBT_REALLOC);
    datValue.set_flags(DB_DBT_REALLOC);
    while (pcursor->get(&datKey, &datValue, DB_NEXT) == 0)
        nBytes += datKey.get_size() + datValue.get_size();
    pcursor->close();
    free(datKey.get_data());
    free(datValue.get_data());
    benchmark::DoNotOptimize(nBytes);
}

void WalletLoadRatio(benchmark::State& state)
{
    BenchWalletFile file;
    ECCVerifyHandle verifyHandle;
    typedef std::chrono::steady_clock Clock;
    Clock::duration durationLoad{}, durationWalk{};
    bool fLoadFirst = true;
    for (auto _ : state) {
        for (int nPass = 0; nPass < 2; nPass++) {
            const bool fLoad = fLoadFirst == (nPass == 0);
            // Made and freed outside the timing: only the load is measured.
            std::unique_ptr<CWallet> pwallet(new CWallet(FILE_NAME));
            const Clock::time_point tStart = Clock::now();
            if (fLoad)
                Load(*pwallet);
            else
                Walk();
            (fLoad ? durationLoad : durationWalk) += Clock::now() - tStart;
        }
        fLoadFirst = !fLoadFirst;
    }
    const double nRuns = (double)state.iterations();
    state.counters["ratio"] = (double)durationLoad.count() / (double)durationWalk.count();
    state.counters["load_ms"] = std::chrono::duration<double, std::milli>(durationLoad).count() / nRuns;
    state.counters["walk_ms"] = std::chrono::duration<double, std::milli>(durationWalk).count() / nRuns;
}
BENCHMARK(WalletLoadRatio)->Unit(benchmark::kMillisecond);

} // namespace
