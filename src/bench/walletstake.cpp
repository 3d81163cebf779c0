// The wallet's scans of stealth payments and of stake kernels.
//
// StealthDetect: FindStealthTransactions on a transaction of 100 outputs (one
// ephemeral key, 99 pay-to-key-hash outputs paying none of the wallet's keys)
// against 10 owned stealth addresses, beside the floor of 10 bare StealthSecret
// calls, the one derivation each address needs. Counters "detect_us",
// "floor_us" and their "ratio" (goal: about 1; deriving per candidate output
// instead would be about 99).
//
// StealthDetectWide: FindStealthTransactions on a peer's wide transaction, as
// standard as it may be: 1,000 ephemeral keys (half the outputs) among 1,000
// pay-to-key-hash outputs paying none of the wallet's keys, against one owned
// stealth address, beside the floor of the 1,000 bare StealthSecret calls, one
// per ephemeral key. Counters "detect_ms", "floor_ms" and their "ratio" (goal:
// at most 1.2; reading every output again for every ephemeral key made it
// 3.5).
//
// StakeSearch: a CreateCoinStake that finds no kernel over a 60-second search
// of 1,000 coins, beside the floor of the 60,000 CheckKernel calls it makes.
// Counters "search_ms", "floor_ms" and their "ratio" (goal: at most 1.1).
//
// On the shared 8-core development machine, sanitizer build: detection 1.03
// times its floor (10 ms against 9.8 ms), the wide transaction's 1.10 (864 ms
// against 782 ms), the stake search 1.08 times its
// floor (2.1 s against 1.95 s).

#include "bignum.h"
#include "chainstate.h"
#include "fundedchain.h"
#include "kernel.h"
#include "key.h"
#include "stealth.h"
#include "wallet.h"
#include "walletstealth.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

typedef std::chrono::steady_clock Clock;

const int STEALTH_ADDRESSES = 10;
const int STEALTH_OUTPUTS = 100;
const int STEALTH_WIDE_KEYS = 1000;
const unsigned int STAKE_COINS = 1000;
const int64_t STAKE_SEARCH = 60;

CStealthAddress OwnedAddress()
{
    CStealthAddress sx;
    ec_secret scan, spend;
    if (GenerateRandomSecret(scan) != 0 || GenerateRandomSecret(spend) != 0 ||
        SecretToPublicKey(scan, sx.scan_pubkey) != 0 || SecretToPublicKey(spend, sx.spend_pubkey) != 0)
        abort();
    sx.scan_secret.assign(scan.e, scan.e + EC_SECRET_SIZE);
    sx.spend_secret.assign(spend.e, spend.e + EC_SECRET_SIZE);
    return sx;
}

void StealthDetect(benchmark::State& state)
{
    CWallet wallet; // no file
    std::vector<CStealthAddress> vAddresses;
    for (int i = 0; i < STEALTH_ADDRESSES; i++) {
        vAddresses.push_back(OwnedAddress());
        CStealthAddress sx = vAddresses.back();
        if (!wallet.AddStealthAddress(sx))
            abort();
    }
    ec_secret sEphem;
    ec_point pkEphem;
    if (GenerateRandomSecret(sEphem) != 0 || SecretToPublicKey(sEphem, pkEphem) != 0)
        abort();
    CTransaction tx;
    tx.vout.push_back(CTxOut(0, StealthEphemeralScript(pkEphem, {})));
    for (int i = 1; i < STEALTH_OUTPUTS; i++) {
        CScript script;
        script.SetDestination(CTxDestination(CKeyID(uint160(Hash160(std::vector<unsigned char>(1, (unsigned char)i))))));
        tx.vout.push_back(CTxOut(COIN, script));
    }

    Clock::duration durationDetect{}, durationFloor{};
    for (auto _ : state) {
        mapValue_t mapNarr;
        Clock::time_point tStart = Clock::now();
        wallet.FindStealthTransactions(tx, mapNarr);
        durationDetect += Clock::now() - tStart;

        tStart = Clock::now();
        for (const CStealthAddress& sx : vAddresses) {
            ec_secret sScan, sShared;
            memcpy(sScan.e, sx.scan_secret.data(), EC_SECRET_SIZE);
            ec_point pkOut;
            if (StealthSecret(sScan, pkEphem, sx.spend_pubkey, sShared, pkOut) != 0)
                abort();
            benchmark::DoNotOptimize(pkOut);
        }
        durationFloor += Clock::now() - tStart;
    }
    const double nRuns = (double)state.iterations();
    state.counters["detect_us"] = std::chrono::duration<double, std::micro>(durationDetect).count() / nRuns;
    state.counters["floor_us"] = std::chrono::duration<double, std::micro>(durationFloor).count() / nRuns;
    state.counters["ratio"] = (double)durationDetect.count() / (double)durationFloor.count();
}
BENCHMARK(StealthDetect)->Unit(benchmark::kMicrosecond)->Iterations(200);

void StealthDetectWide(benchmark::State& state)
{
    CWallet wallet; // no file
    const CStealthAddress sxOwned = OwnedAddress();
    CStealthAddress sxAdd = sxOwned;
    if (!wallet.AddStealthAddress(sxAdd))
        abort();
    CTransaction tx;
    std::vector<ec_point> vEphem;
    for (int i = 0; i < STEALTH_WIDE_KEYS; i++) {
        ec_secret sEphem;
        ec_point pkEphem;
        if (GenerateRandomSecret(sEphem) != 0 || SecretToPublicKey(sEphem, pkEphem) != 0)
            abort();
        vEphem.push_back(pkEphem);
        tx.vout.push_back(CTxOut(0, StealthEphemeralScript(pkEphem, {})));
        CScript script;
        script.SetDestination(CTxDestination(CKeyID(uint160(Hash160(pkEphem)))));
        tx.vout.push_back(CTxOut(COIN, script));
    }

    Clock::duration durationDetect{}, durationFloor{};
    for (auto _ : state) {
        mapValue_t mapNarr;
        Clock::time_point tStart = Clock::now();
        wallet.FindStealthTransactions(tx, mapNarr);
        durationDetect += Clock::now() - tStart;

        tStart = Clock::now();
        ec_secret sScan;
        memcpy(sScan.e, sxOwned.scan_secret.data(), EC_SECRET_SIZE);
        for (const ec_point& pkEphem : vEphem) {
            ec_secret sShared;
            ec_point pkOut;
            if (StealthSecret(sScan, pkEphem, sxOwned.spend_pubkey, sShared, pkOut) != 0)
                abort();
            benchmark::DoNotOptimize(pkOut);
        }
        durationFloor += Clock::now() - tStart;
    }
    const double nRuns = (double)state.iterations();
    state.counters["detect_ms"] = std::chrono::duration<double, std::milli>(durationDetect).count() / nRuns;
    state.counters["floor_ms"] = std::chrono::duration<double, std::milli>(durationFloor).count() / nRuns;
    state.counters["ratio"] = (double)durationDetect.count() / (double)durationFloor.count();
}
BENCHMARK(StealthDetectWide)->Unit(benchmark::kMillisecond)->Iterations(5);

// A wallet holding test key 0 with 1,000 confirmed, old coins on the
// test-only chain.
struct StakeFixture {
    // Test keys sign: the signing context lives as long as the fixture.
    TestOnlySigningSetting setting;
    std::unique_ptr<TestChainBuilder> chain;
    std::unique_ptr<CWallet> wallet;
    std::vector<COutPoint> vCoins;

    StakeFixture()
    {
        chain.reset(new TestChainBuilder());
        std::vector<CTransaction> funds;
        for (unsigned int i = 0; i < STAKE_COINS; i++)
            funds.push_back(FundingTx({CTxOut(COIN, TestKeyScript(0))}, chain->Tip()->nTime, i));
        chain->AddBlock(funds);
        const CBlock block = chain->Block(chain->Tip());
        chain->AddBlocks(3);

        wallet.reset(new CWallet("wallet.dat"));
        bool fFirstRun = false;
        if (wallet->LoadWallet(fFirstRun) != WALLET_LOAD_OK)
            abort();
        LOCK2(cs_main, wallet->cs_wallet);
        if (!wallet->AddKeyPubKey(TestKey(0), TestKey(0).GetPubKey()))
            abort();
        for (const CTransaction& tx : funds) {
            CWalletTx wtx(wallet.get(), tx);
            if (wtx.SetMerkleBranch(&block) <= 0 || !wallet->AddToWallet(wtx))
                abort();
            vCoins.push_back(COutPoint(tx.GetHash(), 0));
        }
    }
    ~StakeFixture()
    {
        wallet.reset();
        CloseWalletDatabase();
        chain.reset();
    }
};

void StakeSearch(benchmark::State& state)
{
    StakeFixture fixture;
    const unsigned int nHardBits = CBigNum(1).GetCompact(); // no kernel meets it
    CBlockIndex* pindexTip;
    {
        LOCK(cs_main);
        pindexTip = pindexBest;
    }
    const unsigned int nStakeTime = pindexTip->nTime + 600;
    Clock::duration durationSearch{}, durationFloor{};
    for (auto _ : state) {
        CTransaction tx;
        tx.nTime = nStakeTime;
        CKey key;
        Clock::time_point tStart = Clock::now();
        if (fixture.wallet->CreateCoinStake(*fixture.wallet, nHardBits, STAKE_SEARCH, COIN, tx, key))
            abort();
        durationSearch += Clock::now() - tStart;

        tStart = Clock::now();
        for (const COutPoint& prevout : fixture.vCoins)
            for (int64_t n = 0; n < STAKE_SEARCH; n++)
                if (CheckKernel(pindexTip, nHardBits, (int64_t)nStakeTime - n, prevout))
                    abort();
        durationFloor += Clock::now() - tStart;
    }
    const double nRuns = (double)state.iterations();
    state.counters["search_ms"] = std::chrono::duration<double, std::milli>(durationSearch).count() / nRuns;
    state.counters["floor_ms"] = std::chrono::duration<double, std::milli>(durationFloor).count() / nRuns;
    state.counters["ratio"] = (double)durationSearch.count() / (double)durationFloor.count();
}
BENCHMARK(StakeSearch)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
