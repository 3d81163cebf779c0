// The trading page's saved exchange keys.
//
// KeyFileUnlock: opening a sealed APIcache.txt with its password (the scrypt
// derivation, AES-256-GCM and the split into the two values), beside one bare
// EVP_PBE_scrypt with the same parameters, the floor. Counters: "unlock_ms"
// (goal: well under 1000 on a current desktop, so a slow one stays near a
// second), "derive_ms" and their "ratio" (goal: at most 1.05).

#include "gui/tradingkeyfile.h"

#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <chrono>
#include <cstdlib>

namespace {

typedef std::chrono::steady_clock Clock;

void KeyFileUnlock(benchmark::State& state)
{
    const QString password = "bench password";
    QByteArray file;
    if (!TradingKeyFile::Seal("3f1c9a7be2d04c5e8b6a1f0d9c2e7b4a", "8e2b7c1d9f0a4e6b3c5d7f9a1b2c4d6e", password, file))
        abort();
    const QByteArray utf8 = password.toUtf8();
    const unsigned char salt[16] = {1};
    Clock::duration durationUnlock{}, durationDerive{};
    for (auto _ : state) {
        QString secret, key;
        Clock::time_point tStart = Clock::now();
        if (TradingKeyFile::Open(file, password, secret, key) != TradingKeyFile::Opened::OK)
            abort();
        durationUnlock += Clock::now() - tStart;
        benchmark::DoNotOptimize(secret);

        unsigned char derived[32];
        tStart = Clock::now();
        const int n = EVP_PBE_scrypt(utf8.constData(), utf8.size(), salt, sizeof(salt), TradingKeyFile::SCRYPT_N,
                                     TradingKeyFile::SCRYPT_R, TradingKeyFile::SCRYPT_P, uint64_t(256) << 20, derived,
                                     sizeof(derived));
        durationDerive += Clock::now() - tStart;
        if (n != 1)
            abort();
        benchmark::DoNotOptimize(derived);
    }
    const double nRuns = (double)state.iterations();
    state.counters["unlock_ms"] = std::chrono::duration<double, std::milli>(durationUnlock).count() / nRuns;
    state.counters["derive_ms"] = std::chrono::duration<double, std::milli>(durationDerive).count() / nRuns;
    state.counters["ratio"] = (double)durationUnlock.count() / (double)durationDerive.count();
}
BENCHMARK(KeyFileUnlock)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
