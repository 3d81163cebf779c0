// The wallet dump file and the stealth rescan, through the command table.
//
// WalletDumpFile10000: dumpwallet of a file-backed wallet of 10,000 keys
// ("dump_ms") beside the floor of their 10,000 bare secret texts
// (CtavrincoinSecret, base58check: "encode_ms"); importwallet of that dump
// into a fresh wallet file ("import_ms") beside the floor of 10,000
// AddKeyPubKey calls into another fresh one ("add_ms"). The chain is the
// genesis block alone, so the import's rescan reads one block and the figure
// is the import itself. Counters "ratio_dump" and "ratio_import".
//
// ScanForStealth1000: scanforstealthtxns over 1,000 blocks, each with one
// stealth payment (an ephemeral key and a payment to a one-time key), so the
// wallet derives its one-time key for every block; the last pays the
// wallet's own stealth address ("scan_ms"), beside the floor of reading the
// same blocks from the block files alone ("read_ms"). The first scan must
// find that one payment. Counter "ratio"; and, to show what the scan adds
// beyond its curve arithmetic, the 1,000 bare one-time key derivations of the
// wallet's address ("derive_ms") and "ratio_to_read_and_derive".

#include "base58.h"
#include "block.h"
#include "blockfile.h"
#include "chainstate.h"
#include "fundedchain.h"
#include "hash.h"
#include "jsonvalue.h"
#include "key.h"
#include "pubkey.h"
#include "rpcserver.h"
#include "stealth.h"
#include "util.h"
#include "wallet.h"
#include "walletdb.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

typedef std::chrono::steady_clock Clock;

const int DUMP_KEYS = 10000;
const int STEALTH_BLOCKS = 1000;

double Millis(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// The signing context, a verification handle, a fresh data directory with
// the test-only chain's genesis block, and the wallet files opened there,
// which stand in for the node's wallet in turn; the database environment is
// closed afterwards.
class WalletBench
{
    TestOnlySigningSetting setting;

public:
    TestChainBuilder chain;

    WalletBench() : pSaved(pwalletMain) {}
    ~WalletBench()
    {
        pwalletMain = pSaved;
        wallets.clear();
        CloseWalletDatabase();
    }

    // A new wallet file, loaded; it is the node's wallet from now on.
    CWallet& Open(const std::string& strFile)
    {
        wallets.emplace_back(new CWallet(strFile));
        bool fFirstRun = false;
        if (wallets.back()->LoadWallet(fFirstRun) != WALLET_LOAD_OK)
            std::abort();
        pwalletMain = wallets.back().get();
        return *wallets.back();
    }

    // The wallets opened after the first n are closed.
    void CloseFrom(size_t n)
    {
        pwalletMain = wallets.at(n - 1).get();
        wallets.resize(n);
    }

    std::string Path(const std::string& strName) const { return (setting.dir.Path() / strName).string(); }

private:
    CWallet* pSaved;
    std::vector<std::unique_ptr<CWallet> > wallets;
};

json_spirit::Array Params(const std::string& s)
{
    return json_spirit::Array{json_spirit::Value(s)};
}

void WalletDumpFile10000(benchmark::State& state)
{
    WalletBench bench;
    std::vector<CKey> keys(DUMP_KEYS);
    CWallet& source = bench.Open("wallet.dat");
    {
        LOCK(source.cs_wallet);
        for (int i = 0; i < DUMP_KEYS; i++) {
            if (!keys[i].MakeNewKey(true))
                std::abort();
            const CPubKey pubkey = keys[i].GetPubKey();
            // Birth times that repeat, so the sort orders by key id too.
            source.mapKeyMetadata[pubkey.GetID()].nCreateTime = 1600000000 + i % 100;
            if (!source.AddKeyPubKey(keys[i], pubkey))
                std::abort();
        }
    }

    Clock::duration dDump{}, dEncode{}, dImport{}, dAdd{};
    int nIteration = 0;
    for (auto _ : state) {
        const std::string strDump = bench.Path("dump" + std::to_string(nIteration) + ".txt");
        bench.CloseFrom(1);
        Clock::time_point t = Clock::now();
        tableRPC.execute("dumpwallet", Params(strDump));
        dDump += Clock::now() - t;

        t = Clock::now();
        for (const CKey& key : keys)
            benchmark::DoNotOptimize(CtavrincoinSecret(key).ToString());
        dEncode += Clock::now() - t;

        // The import and its floor each into a fresh file, in turns first.
        for (int nPass = 0; nPass < 2; nPass++) {
            const std::string strTag = std::to_string(nIteration);
            if ((nPass == 0) == (nIteration % 2 == 0)) {
                CWallet& target = bench.Open("import" + strTag + ".dat");
                t = Clock::now();
                tableRPC.execute("importwallet", Params(strDump));
                dImport += Clock::now() - t;
                if (!target.HaveKey(keys.back().GetPubKey().GetID()))
                    std::abort();
            } else {
                CWallet& target = bench.Open("add" + strTag + ".dat");
                t = Clock::now();
                {
                    LOCK(target.cs_wallet);
                    for (const CKey& key : keys)
                        if (!target.AddKeyPubKey(key, key.GetPubKey()))
                            std::abort();
                }
                dAdd += Clock::now() - t;
            }
        }
        nIteration++;
    }
    const double n = (double)state.iterations();
    state.counters["dump_ms"] = Millis(dDump) / n;
    state.counters["encode_ms"] = Millis(dEncode) / n;
    state.counters["import_ms"] = Millis(dImport) / n;
    state.counters["add_ms"] = Millis(dAdd) / n;
    state.counters["ratio_dump"] = (double)dDump.count() / (double)dEncode.count();
    state.counters["ratio_import"] = (double)dImport.count() / (double)dAdd.count();
}
BENCHMARK(WalletDumpFile10000)->Unit(benchmark::kMillisecond)->Iterations(2);

// A stealth payment as a payer makes it: the one-time key's output and the
// ephemeral key after OP_RETURN.
CTransaction StealthPayment(const CScript& scriptPayee, const ec_point& pkEphem, uint32_t nTime, uint32_t nTag)
{
    return FundingTx({CTxOut(COIN, scriptPayee), CTxOut(0, CScript() << OP_RETURN << pkEphem)}, nTime, nTag);
}

void ScanForStealth1000(benchmark::State& state)
{
    WalletBench bench;
    CWallet& wallet = bench.Open("wallet.dat");
    CStealthAddress sxAddr;
    std::string strError;
    if (!wallet.NewStealthAddress(strError, "bench", sxAddr) || !wallet.AddStealthAddress(sxAddr))
        std::abort();

    std::vector<ec_point> vEphem(STEALTH_BLOCKS);
    for (int i = 0; i < STEALTH_BLOCKS; i++) {
        ec_secret sEphem;
        ec_point& pkEphem = vEphem[i];
        if (GenerateRandomSecret(sEphem) != 0 || SecretToPublicKey(sEphem, pkEphem) != 0)
            std::abort();
        CScript scriptPayee;
        if (i == STEALTH_BLOCKS - 1) {
            ec_secret sShared;
            ec_point pkOneTime;
            if (StealthSecret(sEphem, sxAddr.scan_pubkey, sxAddr.spend_pubkey, sShared, pkOneTime) != 0)
                std::abort();
            scriptPayee.SetDestination(CPubKey(pkOneTime).GetID());
        } else {
            const std::vector<unsigned char> vchTag = {(unsigned char)(i >> 8), (unsigned char)i};
            scriptPayee.SetDestination(CKeyID(Hash160(vchTag)));
        }
        bench.chain.AddBlock({StealthPayment(scriptPayee, pkEphem, bench.chain.Tip()->nTime, (uint32_t)i)});
    }

    ec_secret sScan;
    std::copy(sxAddr.scan_secret.begin(), sxAddr.scan_secret.end(), sScan.e);
    Clock::duration dScan{}, dRead{}, dDerive{};
    std::string strFound;
    int nIteration = 0;
    for (auto _ : state) {
        for (int nPass = 0; nPass < 2; nPass++) {
            if ((nPass == 0) == (nIteration % 2 == 0)) {
                const Clock::time_point t = Clock::now();
                const json_spirit::Value reply = tableRPC.execute("scanforstealthtxns", json_spirit::Array());
                dScan += Clock::now() - t;
                if (strFound.empty())
                    strFound = json_spirit::find_value(reply.get_obj(), "found").get_str();
            } else {
                const Clock::time_point t = Clock::now();
                LOCK(cs_main);
                for (CBlockIndex* pindex = pindexGenesisBlock; pindex; pindex = pindex->pnext) {
                    CBlock block;
                    if (!ReadBlockFromDisk(block, pindex, true))
                        std::abort();
                    benchmark::DoNotOptimize(block.vtx.size());
                }
                dRead += Clock::now() - t;
            }
        }
        const Clock::time_point t = Clock::now();
        for (const ec_point& pkEphem : vEphem) {
            ec_secret sShared;
            ec_point pkOneTime;
            if (StealthSecret(sScan, pkEphem, sxAddr.spend_pubkey, sShared, pkOneTime) != 0)
                std::abort();
            benchmark::DoNotOptimize(CPubKey(pkOneTime).GetID());
        }
        dDerive += Clock::now() - t;
        nIteration++;
    }
    if (strFound != "1 new stealth transactions.")
        std::abort();
    const double n = (double)state.iterations();
    state.counters["scan_ms"] = Millis(dScan) / n;
    state.counters["read_ms"] = Millis(dRead) / n;
    state.counters["derive_ms"] = Millis(dDerive) / n;
    state.counters["ratio"] = (double)dScan.count() / (double)dRead.count();
    state.counters["ratio_to_read_and_derive"] = (double)dScan.count() / (double)(dRead + dDerive).count();
}
BENCHMARK(ScanForStealth1000)->Unit(benchmark::kMillisecond)->Iterations(4);

} // namespace
