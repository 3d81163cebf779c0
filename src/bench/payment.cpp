// Payment creation from a large wallet.
//
// Payment100of10000: CreateTransaction of one payment that needs 100 inputs,
// chosen from a wallet of 10,000 confirmed one-coin outputs (listing, the
// subset search, change, signing and the fee pass that follows the first
// size), beside 100 bare CKey::Sign calls, the floor. Counters: "create_ms",
// "sign100_ms" and their "ratio".

#include "coincontrol.h"
#include "fundedchain.h"
#include "key.h"
#include "wallet.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace {

typedef std::chrono::steady_clock Clock;

const unsigned int WALLET_COINS = 10000;
const unsigned int PAYMENT_INPUTS = 100;

void Payment100of10000(benchmark::State& state)
{
    TestOnlySigningSetting setting;
    TestChainBuilder chain;

    std::vector<CTxOut> vout(WALLET_COINS, CTxOut(COIN, TestKeyScript(0)));
    const CTransaction fund = FundingTx(vout, chain.Tip()->nTime);
    chain.AddBlock({fund});
    const CBlock block = chain.Block(chain.Tip());
    chain.AddBlocks(10);

    CWallet wallet; // no file: nothing is written, change goes to a fixed key
    {
        const CKey key = TestKey(0);
        LOCK2(cs_main, wallet.cs_wallet);
        if (!wallet.AddKeyPubKey(key, key.GetPubKey()))
            abort();
        CWalletTx wtx(&wallet, fund);
        if (wtx.SetMerkleBranch(&block) <= 0 || !wallet.AddToWallet(wtx, true))
            abort();
    }
    CCoinControl coinControl;
    coinControl.changeDestination = TestKey(0).GetPubKey().GetID();
    // 99.5 coins and the fee: exactly 100 one-coin inputs.
    const CAmount nPay = 99 * COIN + COIN / 2;

    const CKey keyFloor = TestKey(1);
    Clock::duration durationCreate{}, durationSign{};
    for (auto _ : state) {
        CWalletTx wtx;
        CReserveKey reservekey(&wallet);
        CAmount nFee = 0;
        std::string strReason;
        Clock::time_point tStart = Clock::now();
        if (!wallet.CreateTransaction({{TestKeyScript(2), nPay}}, wtx, reservekey, nFee, nullptr, strReason,
                                      &coinControl) ||
            wtx.vin.size() != PAYMENT_INPUTS)
            abort();
        durationCreate += Clock::now() - tStart;

        std::vector<unsigned char> vchSig;
        tStart = Clock::now();
        for (unsigned int i = 0; i < PAYMENT_INPUTS; i++) {
            if (!keyFloor.Sign(uint256((uint64_t)i + 1), vchSig))
                abort();
            benchmark::DoNotOptimize(vchSig);
        }
        durationSign += Clock::now() - tStart;
    }
    const double nRuns = (double)state.iterations();
    state.counters["create_ms"] = std::chrono::duration<double, std::milli>(durationCreate).count() / nRuns;
    state.counters["sign100_ms"] = std::chrono::duration<double, std::milli>(durationSign).count() / nRuns;
    state.counters["ratio"] = (double)durationCreate.count() / (double)durationSign.count();
}
BENCHMARK(Payment100of10000)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
