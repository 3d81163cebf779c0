// RescanFixtureChain: rescanning the stored fixture chain (600 test-network
// blocks) into a fresh file-backed wallet of 1,000 keys, one of them the key
// its coinbases pay, so every block brings a record to write. The floor is
// reading the same blocks from the block files alone (each read hashes its
// header and checks its work, as the scan's reads do), measured in the same
// run; each iteration runs both, swapping which goes first. Counters:
// "blocks_per_s" of the scan, "records" it took, "ratio_to_read" of the
// scan's time to the floor's.
//
// ImportPrivKey5000: importprivkey through the command table of the key that
// every coinbase of a chain of 5,000 blocks pays (mined on the test-only set,
// two spends a block, which spend some 2,000 of those coinbases), into a
// fresh file-backed wallet: its rescan records the key's transactions, and
// the re-check after it finds the spent coins and writes their flags. The
// floor is the scan alone: ScanForWalletTransactions into a fresh wallet
// that already holds the key, which records the same transactions. Counters:
// "import_ms", "scan_ms", "records" and "ratio_to_scan" (goal: at most 1.5).

#include "block.h"
#include "blockfile.h"
#include "blockimport.h"
#include "chainparams.h"
#include "chainstate.h"
#include "key.h"
#include "pubkey.h"
#include "test/lib/chain/chainbuilder.h"
#include "base58.h"
#include "fundedchain.h"
#include "rpcserver.h"
#include "test/lib/chain/minedchain.h"
#include "test/lib/testutil.h"
#include "txmempool.h"
#include "wallet.h"
#include "walletdb.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

const int KEYS = 1000;

double Seconds(const std::chrono::steady_clock::time_point& start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The main chain's blocks read from the files one after the other.
int ReadChain()
{
    LOCK(cs_main);
    int nBlocks = 0;
    for (CBlockIndex* pindex = pindexGenesisBlock; pindex; pindex = pindex->pnext) {
        CBlock block;
        if (!ReadBlockFromDisk(block, pindex, true))
            std::abort();
        benchmark::DoNotOptimize(block.vtx.size());
        nBlocks++;
    }
    return nBlocks;
}

// A wallet file holding the coinbases' key and KEYS - 1 fresh ones.
void WriteKeys(const std::string& strFile, const std::vector<CKey>& keys)
{
    CWalletDB db(strFile, "cr+");
    db.TxnBegin();
    for (const CKey& key : keys)
        db.WriteKey(key.GetPubKey(), key.GetPrivKey(), CKeyMetadata(0));
    db.TxnCommit();
}

void RescanFixtureChain(benchmark::State& state)
{
    ECC_Start();
    ECCVerifyHandle verifyHandle; // the import checks the chain's signatures
    TempDataDir dir;
    ScopedNetwork network(CChainParams::TESTNET);
    ResetChainStorage();
    if (!LoadBlockIndex(true))
        std::abort();
    const std::string strChain = std::string(TAVRIN_TEST_SOURCE_DIR) + "/data/fixture/chain.dat";
    CExternalLoadResult result;
    LoadExternalBlockFile(fopen(strChain.c_str(), "rb"), &result);
    if (result.nLoaded < 600)
        std::abort();

    std::vector<CKey> keys = {TestKey(0)};
    while ((int)keys.size() < KEYS) {
        CKey key;
        if (!key.MakeNewKey(true))
            std::abort();
        keys.push_back(key);
    }

    double nScan = 0, nRead = 0;
    int nBlocks = 0, nRecords = 0, nIteration = 0;
    for (auto _ : state) {
        const std::string strFile = "rescan" + std::to_string(nIteration) + ".dat";
        WriteKeys(strFile, keys);
        std::unique_ptr<CWallet> wallet(new CWallet(strFile));
        bool fFirstRun = false;
        if (wallet->LoadWallet(fFirstRun) != WALLET_LOAD_OK)
            std::abort();

        double nScanOnce = 0, nReadOnce = 0;
        for (int nPass = 0; nPass < 2; nPass++) {
            if ((nPass == 0) == (nIteration % 2 == 0)) {
                const auto start = std::chrono::steady_clock::now();
                CBlockIndex* pindexStart;
                {
                    LOCK(cs_main);
                    pindexStart = pindexGenesisBlock;
                }
                nRecords = wallet->ScanForWalletTransactions(pindexStart);
                nScanOnce = Seconds(start);
            } else {
                const auto start = std::chrono::steady_clock::now();
                nBlocks = ReadChain();
                nReadOnce = Seconds(start);
            }
        }
        state.SetIterationTime(nScanOnce);
        nScan += nScanOnce;
        nRead += nReadOnce;
        wallet.reset();
        bitdb.Flush(false);
        nIteration++;
    }
    const double n = (double)state.iterations();
    state.counters["blocks"] = nBlocks;
    state.counters["records"] = nRecords;
    state.counters["blocks_per_s"] = nBlocks * n / nScan;
    state.counters["read_blocks_per_s"] = nBlocks * n / nRead;
    state.counters["ratio_to_read"] = nScan / nRead;

    bitdb.Flush(true);
    bitdb.EnvShutdown();
    UnloadBlockIndex();
    ResetChainStorage();
    ECC_Stop();
}
BENCHMARK(RescanFixtureChain)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

const int IMPORT_BLOCKS = 5000;
const int IMPORT_SPENDS_PER_BLOCK = 2;

// A loaded wallet on a new file, holding the given keys.
std::unique_ptr<CWallet> FreshWallet(const std::string& strFile, const std::vector<CKey>& keys)
{
    WriteKeys(strFile, keys);
    std::unique_ptr<CWallet> wallet(new CWallet(strFile));
    bool fFirstRun = false;
    if (wallet->LoadWallet(fFirstRun) != WALLET_LOAD_OK)
        std::abort();
    return wallet;
}

void ImportPrivKey5000(benchmark::State& state)
{
    TestOnlySigningSetting setting;
    MinedChain chain;
    chain.MineWithSpends(IMPORT_BLOCKS, IMPORT_SPENDS_PER_BLOCK);
    mempool.clear();
    const CKey key = TestKey(0);
    const json_spirit::Array params{json_spirit::Value(CtavrincoinSecret(key).ToString()), json_spirit::Value("")};
    // A key the chain never pays, so the importing wallet starts with a file
    // of the same kind.
    CKey other;
    if (!other.MakeNewKey(true))
        std::abort();
    CWallet* const pSaved = pwalletMain;

    double nImport = 0, nScan = 0;
    size_t nRecords = 0;
    int nIteration = 0;
    for (auto _ : state) {
        double nImportOnce = 0, nScanOnce = 0;
        for (int nPass = 0; nPass < 2; nPass++) {
            const std::string strFile = strprintf("import%d-%d.dat", nIteration, nPass);
            if ((nPass == 0) == (nIteration % 2 == 0)) {
                std::unique_ptr<CWallet> wallet = FreshWallet(strFile, {other});
                pwalletMain = wallet.get();
                const auto start = std::chrono::steady_clock::now();
                tableRPC.execute("importprivkey", params);
                nImportOnce = Seconds(start);
                pwalletMain = pSaved;
                LOCK(wallet->cs_wallet);
                nRecords = wallet->mapWallet.size();
            } else {
                std::unique_ptr<CWallet> wallet = FreshWallet(strFile, {other, key});
                CBlockIndex* pindexStart;
                {
                    LOCK(cs_main);
                    pindexStart = pindexGenesisBlock;
                }
                const auto start = std::chrono::steady_clock::now();
                wallet->ScanForWalletTransactions(pindexStart, true);
                nScanOnce = Seconds(start);
            }
            mempool.clear();
            bitdb.Flush(false);
        }
        state.SetIterationTime(nImportOnce);
        nImport += nImportOnce;
        nScan += nScanOnce;
        nIteration++;
    }
    const double n = (double)state.iterations();
    state.counters["import_ms"] = 1000 * nImport / n;
    state.counters["scan_ms"] = 1000 * nScan / n;
    state.counters["records"] = (double)nRecords;
    state.counters["ratio_to_scan"] = nImport / nScan;
    CloseWalletDatabase();
}
BENCHMARK(ImportPrivKey5000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace
