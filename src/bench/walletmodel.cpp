// The wallet model's payment and its balance poll beside their floors.
//
// SendCoins10000: WalletModel::sendCoins of one recipient from a file-backed
// wallet holding 10,000 confirmed coins ("model_ms"), beside sendtoaddress of
// the same payment through tableRPC.execute ("floor_ms"), the floor. Counter
// "ratio".
//
// QuietPoll100000: a balance poll tick that finds nothing changed, at
// 100,000 wallet transactions ("tick_us"), beside one GetBalance() of that
// wallet ("floor_us"): a quiet tick does no scan. Counter "ratio".

#include "gui/walletmodel.h"
#include "gui/walletmodeltransaction.h"

#include "fundedchain.h"
#include "guibench.h"

#include "base58.h"
#include "hash.h"
#include "rpcserver.h"
#include "sync.h"
#include "ui_interface.h"
#include "wallet.h"

#include <benchmark/benchmark.h>

#include <boost/signals2/connection.hpp>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

typedef std::chrono::steady_clock Clock;

const int WALLET_COINS = 10000;
const int SENDS_PER_RUN = 10;
const int POLL_TXS = 100000;
const int TICKS_PER_RUN = 1000;

std::string Payee(int n)
{
    const std::vector<unsigned char> vch = {(unsigned char)(n >> 8), (unsigned char)n, 0x5a};
    return CtavrincoinAddress(CKeyID(Hash160(vch))).ToString();
}

void SendCoins10000(benchmark::State& state)
{
    NeedApplication();
    BenchWallet bench(2 * SENDS_PER_RUN * (int)state.max_iterations + 10);
    TestChainBuilder chain;
    CWallet& wallet = *bench.wallet;

    FundWalletWithCoins(wallet, chain, WALLET_COINS);

    // The window's fee question, answered yes.
    boost::signals2::connection askFee = uiInterface.AskFee.connect([](CAmount, const std::string&) { return true; });
    WalletModel model(&wallet, nullptr);

    Clock::duration dModel{}, dFloor{};
    int nPayee = 0;
    for (auto _ : state) {
        for (int i = 0; i < SENDS_PER_RUN; ++i) {
            SendCoinsRecipient rcp;
            rcp.address = QString::fromStdString(Payee(nPayee++));
            rcp.amount = 1 * COIN;
            // Prepared first, as the send page does; the fee question then
            // comes only above the confirmed fee.
            WalletModelTransaction tx(QList<SendCoinsRecipient>{rcp});
            if (model.prepareTransaction(tx, nullptr).status != WalletModel::SendOk)
                abort();
            Clock::time_point t = Clock::now();
            if (model.sendCoins(tx, nullptr).status != WalletModel::SendOk)
                abort();
            dModel += Clock::now() - t;

            json_spirit::Array params{Payee(nPayee++), 1.0};
            t = Clock::now();
            benchmark::DoNotOptimize(tableRPC.execute("sendtoaddress", params));
            dFloor += Clock::now() - t;
        }
    }
    askFee.disconnect();

    const double nCalls = (double)state.iterations() * SENDS_PER_RUN;
    state.counters["model_ms"] = std::chrono::duration<double, std::milli>(dModel).count() / nCalls;
    state.counters["floor_ms"] = std::chrono::duration<double, std::milli>(dFloor).count() / nCalls;
    state.counters["ratio"] = (double)dModel.count() / (double)dFloor.count();
}
BENCHMARK(SendCoins10000)->Unit(benchmark::kMillisecond)->Iterations(3);

void QuietPoll100000(benchmark::State& state)
{
    NeedApplication();
    BenchWallet bench;
    TestChainBuilder chain;
    CWallet& wallet = *bench.wallet;
    {
        CWalletBatch batch(wallet); // one database handle for all the records
        LOCK2(cs_main, wallet.cs_wallet);
        for (int i = 0; i < POLL_TXS; ++i) {
            CTransaction tx;
            tx.nTime = chain.Tip()->nTime;
            tx.vin.push_back(CTxIn(COutPoint(uint256((uint64_t)i + 1), 0)));
            tx.vout.push_back(CTxOut(COIN, TestKeyScript(0)));
            if (!wallet.AddToWallet(CWalletTx(&wallet, tx)))
                abort();
        }
    }
    WalletModel model(&wallet, nullptr);
    model.pollBalanceChanged(); // the first tick reports: the height moved from 0

    Clock::duration dTicks{}, dFloor{};
    for (auto _ : state) {
        Clock::time_point t = Clock::now();
        for (int i = 0; i < TICKS_PER_RUN; ++i)
            model.pollBalanceChanged();
        dTicks += Clock::now() - t;
        t = Clock::now();
        benchmark::DoNotOptimize(wallet.GetBalance());
        dFloor += Clock::now() - t;
    }

    const double nRuns = (double)state.iterations();
    const double tick = std::chrono::duration<double, std::micro>(dTicks).count() / (nRuns * TICKS_PER_RUN);
    const double floor = std::chrono::duration<double, std::micro>(dFloor).count() / nRuns;
    state.counters["tick_us"] = tick;
    state.counters["floor_us"] = floor;
    state.counters["ratio"] = tick / floor;
}
BENCHMARK(QuietPoll100000)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
