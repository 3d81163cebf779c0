// Importing a mined chain from an external file into an empty data directory:
// every block's checks, acceptance, block-file write, index records and
// connection with its signature checks. The chains are mined on the test-only
// parameter set in the set-up (the test network's work target would cost
// about 65,000 scrypt hashes a block): 5,000 blocks holding two key-hash
// spends each, and 20,000 holding ten. The floor is what no import can skip:
// one scrypt hash of each header and one bare libsecp256k1 verification of
// each input's signature on one core, both measured in the same run; the
// import's time is reported as a ratio to it, with our scrypt
// ("ratio_to_floor") and with OpenSSL's ("ratio_to_floor_openssl"). The file
// is imported in ten slices of equal block counts, so "last_tenth_vs_first"
// tells whether a block costs more as the chain grows.

#include "bareverify.h"
#include "block.h"
#include "blockconnect.h"
#include "blockimport.h"
#include "blockfile.h"
#include "chainparams.h"
#include "chainstate.h"
#include "checkqueue.h"
#include "key.h"
#include "pubkey.h"
#include "scrypt.h"
#include "sync.h"
#include "test/lib/chain/minedchain.h"
#include "test/lib/chain/testparams.h"
#include "test/lib/testutil.h"
#include "txdb-leveldb.h"
#include "util.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

const int SLICES = 10;

double Seconds(const std::chrono::steady_clock::time_point& start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The mined chain as the contents of SLICES files, with the inputs and
// headers of its floor.
struct ImportFixture {
    ECCVerifyHandle verifyHandle;
    std::vector<std::string> vSlices;
    std::vector<CBlock> blocks;
    std::vector<BareVerifier::Input> inputs;
    std::unique_ptr<BareVerifier> verifier;

    ImportFixture(int nBlocks, int nTxPerBlock)
    {
        TempDataDir dir;
        ScopedNetwork network(CChainParams::UNITTEST);
        {
            MinedChain chain;
            blocks = chain.MineWithSpends(nBlocks, nTxPerBlock);
        }
        std::map<uint256, const CTransaction*> mapTx;
        vSlices.resize(SLICES);
        for (size_t i = 0; i < blocks.size(); i++) {
            vSlices[i * SLICES / blocks.size()] += BlockRecord(blocks[i]);
            for (const CTransaction& tx : blocks[i].vtx)
                mapTx[tx.GetHash()] = &tx;
        }
        for (const CBlock& block : blocks) {
            for (size_t i = 1; i < block.vtx.size(); i++) {
                const COutPoint& prevout = block.vtx[i].vin[0].prevout;
                inputs.push_back(BareVerifier::Input{&block.vtx[i], 0, mapTx.at(prevout.hash)->vout[prevout.n].scriptPubKey});
            }
        }
        verifier.reset(new BareVerifier(inputs));
    }

    // Seconds for one scrypt hash of every header, ours or OpenSSL's.
    double HashHeaders(bool fOpenSSL) const
    {
        const auto start = std::chrono::steady_clock::now();
        for (const CBlock& block : blocks) {
            unsigned char header[BLOCK_HEADER_SIZE];
            block.GetHeaderBytes(header);
            unsigned char out[32];
            if (fOpenSSL)
                EVP_PBE_scrypt((const char*)header, sizeof(header), header, sizeof(header), 1024, 1, 1, 0, out, 32);
            else
                benchmark::DoNotOptimize(scrypt_blockhash(header));
            benchmark::DoNotOptimize(out);
        }
        return Seconds(start);
    }
};

// Made once per process and size (mining a chain takes as long as importing
// it).
ImportFixture& Fixture(int nBlocks, int nTxPerBlock)
{
    static std::map<std::pair<int, int>, std::unique_ptr<ImportFixture> > mapFixtures;
    std::unique_ptr<ImportFixture>& fixture = mapFixtures[std::make_pair(nBlocks, nTxPerBlock)];
    if (!fixture)
        fixture.reset(new ImportFixture(nBlocks, nTxPerBlock));
    return *fixture;
}

// Arguments: 0 for the signature checks as the node makes them (on the
// machine's workers for blocks of as many inputs as the parallel-check
// threshold), 1 for all of them on the importing thread, 2 for every block's
// on the workers; the blocks; the spends of each block.
void ImportChain(benchmark::State& state)
{
    ECC_Start();
    const int nBlocks = (int)state.range(1);
    ImportFixture& fixture = Fixture(nBlocks, (int)state.range(2));
    CCheckPool poolNone(0);
    if (state.range(0) == 1)
        SetScriptCheckPool(&poolNone);
    const unsigned int nSavedMinInputs =
        state.range(0) == 2 ? SetParallelCheckMinInputs(0) : SetParallelCheckMinInputs(DEFAULT_PARALLEL_CHECK_MIN_INPUTS);
    double nImport = 0, nSigFloor = 0, nScryptFloor = 0, nOpenSSL = 0, nFirstTenth = 0, nLastTenth = 0;
    for (auto _ : state) {
        TempDataDir dir;
        ScopedNetwork network(CChainParams::UNITTEST);
        ResetChainStorage();
        if (!LoadBlockIndex(true))
            std::abort();
        for (int i = 0; i < SLICES; i++) {
            if (!WriteFileContent(dir.Path() / strprintf("chain%d.dat", i), fixture.vSlices[i]))
                std::abort();
        }
        // Block times lie in the past of the real clock already.
        int nLoaded = 0;
        double nSeconds = 0;
        for (int i = 0; i < SLICES; i++) {
            CExternalLoadResult result;
            const auto start = std::chrono::steady_clock::now();
            LoadExternalBlockFile(fopen((dir.Path() / strprintf("chain%d.dat", i)).string().c_str(), "rb"), &result);
            const double nSlice = Seconds(start);
            nSeconds += nSlice;
            nLoaded += result.nLoaded;
            if (i == 0)
                nFirstTenth += nSlice;
            if (i == SLICES - 1)
                nLastTenth += nSlice;
        }
        if (nLoaded != nBlocks)
            std::abort();
        state.SetIterationTime(nSeconds);
        nImport += nSeconds;
        UnloadBlockIndex();
        ResetChainStorage();

        nSigFloor += fixture.verifier->Run(true);
        nScryptFloor += fixture.HashHeaders(false);
        nOpenSSL += fixture.HashHeaders(true);
    }
    const double n = (double)state.iterations();
    state.counters["blocks_per_s"] = nBlocks * n / nImport;
    state.counters["inputs"] = (double)fixture.verifier->Size();
    state.counters["floor_sig_s"] = nSigFloor / n;
    state.counters["floor_scrypt_s"] = nScryptFloor / n;
    state.counters["ratio_to_floor"] = nImport / (nSigFloor + nScryptFloor);
    state.counters["ratio_to_floor_openssl"] = nImport / (nSigFloor + nOpenSSL);
    state.counters["scrypt_vs_openssl"] = nOpenSSL / nScryptFloor;
    state.counters["last_tenth_vs_first"] = nLastTenth / nFirstTenth;
    state.SetLabel(std::string("scrypt kernel ") + scrypt_detail::SelectedCoreName());
    SetScriptCheckPool(nullptr);
    SetParallelCheckMinInputs(nSavedMinInputs);
    ECC_Stop();
}
BENCHMARK(ImportChain)
    ->Args({0, 5000, 2})
    ->Args({1, 5000, 2})
    ->Args({0, 20000, 10})
    ->Args({1, 20000, 10})
    ->Args({2, 20000, 10})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2);

} // namespace
