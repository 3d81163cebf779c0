// Importing a chain of 5,000 blocks from an external file into an empty data
// directory: every block's checks, acceptance, block-file write, index
// records and connection with its signature checks. The chain is mined on
// the test-only parameter set in the set-up (the test network's work target
// would cost about 65,000 scrypt hashes a block); from height 4 on each block
// holds two key-hash spends. The floor is what no import can skip: one scrypt
// hash of each header and one bare libsecp256k1 verification of each input's
// signature, both measured in the same run; the import's time is reported as
// a ratio to it. Our scrypt is also given against OpenSSL's.

#include "bareverify.h"
#include "block.h"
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

const int BLOCKS = 5000;
const int TX_PER_BLOCK = 2;

double Seconds(const std::chrono::steady_clock::time_point& start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The mined chain as a file's content, with the inputs and headers of its floor.
struct ImportFixture {
    ECCVerifyHandle verifyHandle;
    std::string strFile;
    std::vector<CBlock> blocks;
    std::vector<BareVerifier::Input> inputs;
    std::unique_ptr<BareVerifier> verifier;

    ImportFixture()
    {
        TempDataDir dir;
        ScopedNetwork network(CChainParams::UNITTEST);
        {
            MinedChain chain;
            blocks = chain.MineWithSpends(BLOCKS, TX_PER_BLOCK);
        }
        std::map<uint256, const CTransaction*> mapTx;
        for (const CBlock& block : blocks) {
            strFile += BlockRecord(block);
            for (const CTransaction& tx : block.vtx)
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

// Made once per process (mining the chain takes as long as importing it).
ImportFixture& Fixture()
{
    static ImportFixture* fixture = new ImportFixture();
    return *fixture;
}

// Argument 0: signature checks on the machine's workers (the node's way);
// 1: all on the importing thread.
void ImportChain(benchmark::State& state)
{
    ECC_Start();
    ImportFixture& fixture = Fixture();
    CCheckPool poolNone(0);
    if (state.range(0) == 1)
        SetScriptCheckPool(&poolNone);
    double nImport = 0, nSigFloor = 0, nScryptFloor = 0, nOpenSSL = 0;
    for (auto _ : state) {
        TempDataDir dir;
        ScopedNetwork network(CChainParams::UNITTEST);
        ResetChainStorage();
        if (!LoadBlockIndex(true) || !WriteFileContent(dir.Path() / "chain.dat", fixture.strFile))
            std::abort();
        // Block times lie in the past of the real clock already.
        CExternalLoadResult result;
        const auto start = std::chrono::steady_clock::now();
        LoadExternalBlockFile(fopen((dir.Path() / "chain.dat").string().c_str(), "rb"), &result);
        const double nSeconds = Seconds(start);
        if (result.nLoaded != BLOCKS)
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
    state.counters["blocks_per_s"] = BLOCKS * n / nImport;
    state.counters["inputs"] = (double)fixture.verifier->Size();
    state.counters["floor_sig_s"] = nSigFloor / n;
    state.counters["floor_scrypt_s"] = nScryptFloor / n;
    state.counters["ratio_to_floor"] = nImport / (nSigFloor + nScryptFloor);
    state.counters["scrypt_vs_openssl"] = nOpenSSL / nScryptFloor;
    state.SetLabel(std::string("scrypt kernel ") + scrypt_detail::SelectedCoreName());
    SetScriptCheckPool(nullptr);
    ECC_Stop();
}
BENCHMARK(ImportChain)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

} // namespace
