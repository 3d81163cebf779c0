// Connecting a block of 1,000 pay-to-key-hash inputs (999 spends and the coin
// stake), the work of every block the node takes into its chain. The floor is
// the one signature each input must have verified: the time per input is
// reported as a ratio to a bare libsecp256k1 verification of the block's own
// signatures, measured in the same run right after each connection; the
// speed-up is that of the machine's workers against the connecting thread
// alone.
//
// BM_ConnectSmallBlock/N: blocks of N such inputs, connected in turn by the
// connecting thread alone and by the node's choice (the machine's workers for
// a block above the parallel-check threshold); "speedup" is the first's time
// over the second's, so the threshold is the smallest N where handing the
// checks to the workers pays.

#include "fundedchain.h"
#include "block.h"
#include "blockconnect.h"
#include "chainstate.h"
#include "checkqueue.h"
#include "pubkey.h"
#include "sync.h"
#include "test/lib/chain/chainbuilder.h"
#include "test/lib/chain/testparams.h"
#include "test/lib/testutil.h"
#include "txdb-leveldb.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

namespace {

const unsigned int SPENDS = 999;

double ThreadCpuSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

// A chain on the main network whose last block holds one funding transaction
// of one coin per input, paid to test key 0, and a stake block on it, stored
// but not connected, whose coin stake and transactions spend them all to
// test key 1.
struct ConnectFixture : FundedChain {
    CBlock block;
    CBlockIndex* pindex = nullptr;
    std::vector<BareVerifier::Input> inputs;

    explicit ConnectFixture(unsigned int nSpends = SPENDS) : FundedChain(nSpends + 1)
    {
        const uint32_t nTime = chain->Tip()->nTime + TestChainBuilder::BLOCK_SPACING;
        const CTransaction coinstake =
            SignedSpend({TestCoin{funds[0], 0}}, {CTxOut(0, CScript()), CTxOut(COIN, TestKeyScript(1))}, nTime);
        std::vector<CTransaction> spends;
        for (unsigned int i = 1; i <= nSpends; i++)
            spends.push_back(SignedSpend({TestCoin{funds[i], 0}}, {CTxOut(COIN - 10000, TestKeyScript(1))}, nTime));
        block = MakeConnectableBlock(chain->Tip(), spends, &coinstake);
        pindex = chain->StoreBlock(block);
        for (size_t i = 1; i < block.vtx.size(); i++)
            inputs.push_back(BareVerifier::Input{&block.vtx[i], 0, TestKeyScript(0)});
    }

    struct Timing {
        double dWall;
        double dThreadCpu; // of the connecting thread alone
    };

    // One connection in a batch that is then discarded, so the index is the
    // same for the next one.
    Timing Connect()
    {
        LOCK(cs_main);
        CTxDB txdb("r+");
        txdb.TxnBegin();
        CChainMemoryChanges changes;
        const double dCpuStart = ThreadCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        const bool fConnected = block.ConnectBlock(txdb, pindex, changes);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        const double dCpu = ThreadCpuSeconds() - dCpuStart;
        txdb.TxnDiscard();
        if (!fConnected)
            std::abort();
        return Timing{elapsed.count(), dCpu};
    }
};

// The floor, timed as the connection on one core is: by the thread's own
// processor time, which other work on a shared machine does not inflate.
double BareThreadCpu(const BareVerifier& bare, bool fParseKeys)
{
    const double dStart = ThreadCpuSeconds();
    bare.Run(fParseKeys);
    return ThreadCpuSeconds() - dStart;
}

// Each iteration connects the block with the checks on the connecting thread
// alone, then with the machine's workers, then runs the floor. The one-core
// ratios compare the connecting thread's processor time with the floor's; the
// speed-up compares wall times.
void BM_ConnectBlockKeyHash(benchmark::State& state)
{
    ECC_Start();
    double dOneCoreWall = 0;
    double dOneCoreCpu = 0;
    double dAllCores = 0;
    double dBare = 0;
    double dParse = 0;
    size_t nInputs = 0;
    const unsigned int nWorkers = CCheckPool::MachineWorkers();
    {
        CCheckPool poolNone(0);
        CCheckPool poolMachine(nWorkers);
        ConnectFixture f;
        const BareVerifier bare(f.inputs);
        for (auto _ : state) {
            SetScriptCheckPool(&poolNone);
            const ConnectFixture::Timing one = f.Connect();
            dOneCoreWall += one.dWall;
            dOneCoreCpu += one.dThreadCpu;
            SetScriptCheckPool(&poolMachine);
            dAllCores += f.Connect().dWall;
            nInputs += bare.Size();
            state.PauseTiming();
            dBare += BareThreadCpu(bare, false);
            dParse += BareThreadCpu(bare, true);
            state.ResumeTiming();
        }
        SetScriptCheckPool(nullptr);
    }
    ECC_Stop();

    state.counters["workers"] = nWorkers;
    state.counters["bare_verify_us"] = dBare / nInputs * 1e6;
    state.counters["one_core_us_per_input"] = dOneCoreCpu / nInputs * 1e6;
    state.counters["one_core_ratio_to_bare_verify"] = dOneCoreCpu / dBare;
    // The same with the key's decompression counted in the floor.
    state.counters["one_core_ratio_to_parse_and_verify"] = dOneCoreCpu / dParse;
    state.counters["all_cores_us_per_input"] = dAllCores / nInputs * 1e6;
    state.counters["all_cores_speedup"] = dOneCoreWall / dAllCores;
}
BENCHMARK(BM_ConnectBlockKeyHash)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_ConnectSmallBlock(benchmark::State& state)
{
    ECC_Start();
    const unsigned int nInputs = (unsigned int)state.range(0);
    double dOneThread = 0;
    double dChosen = 0;
    {
        CCheckPool poolNone(0);
        CCheckPool poolMachine(CCheckPool::MachineWorkers());
        ConnectFixture f(nInputs - 1);
        for (auto _ : state) {
            for (int i = 0; i < 20; i++) {
                SetScriptCheckPool(&poolNone);
                dOneThread += f.Connect().dWall;
                SetScriptCheckPool(&poolMachine);
                dChosen += f.Connect().dWall;
            }
        }
        SetScriptCheckPool(nullptr);
    }
    ECC_Stop();
    const double nBlocks = (double)state.iterations() * 20;
    state.counters["one_thread_us"] = dOneThread / nBlocks * 1e6;
    state.counters["chosen_us"] = dChosen / nBlocks * 1e6;
    state.counters["speedup"] = dOneThread / dChosen;
}
BENCHMARK(BM_ConnectSmallBlock)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(16)
    ->Arg(24)
    ->Arg(32)
    ->Arg(48)
    ->Arg(64)
    ->Arg(96)
    ->Arg(128)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(10);

} // namespace
