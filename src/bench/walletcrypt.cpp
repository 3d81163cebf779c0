// Wallet encryption costs.
//
// WalletUnlock: one Unlock of an encrypted wallet (the passphrase derivation
// at the stored, calibrated count, the master key's decryption and the check
// of one key) beside one bare EVP_BytesToKey at the same count, the floor.
// Counters: "unlock_ms", "derive_ms" and their "ratio" (goal: at most 1.1).
//
// KeyPoolTopUp/plain and /encrypted: TopUpKeyPool of 1,000 keys into a wallet
// file, beside bare key generation (MakeNewKey and its public key) of as many
// keys and the records such a refill writes (each key and its pool entry),
// written into a fresh file in one database transaction. Counters:
// "keys_per_s", "bare_keys_per_s", "ratio" (top-up time to bare generation
// time) and "ratio_to_floor" (top-up time to generation and one transaction's
// writes).

#include "benchdir.h"
#include "crypter.h"
#include "key.h"
#include "wallet.h"
#include "walletdb.h"

#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

typedef std::chrono::steady_clock Clock;

const SecureString PASSPHRASE("bench passphrase");

// Calibration that settles on the floor count at once, for set-ups that do not
// measure it.
int64_t SlowClock()
{
    static int64_t nNow = 0;
    return nNow += 1000;
}

class ECCScope
{
public:
    ECCScope() { ECC_Start(); }
    ~ECCScope() { ECC_Stop(); }
};

void WalletUnlock(benchmark::State& state)
{
    ECCScope ecc;
    ECCVerifyHandle verifyHandle;
    CWallet wallet; // no file: only the unlock is measured
    {
        LOCK(wallet.cs_wallet);
        wallet.GenerateNewKey();
    }
    // The real calibration: about 100 ms a derivation.
    if (!wallet.EncryptWallet(PASSPHRASE))
        abort();
    CMasterKey kMasterKey;
    {
        LOCK(wallet.cs_wallet);
        kMasterKey = wallet.mapMasterKeys.begin()->second;
    }
    Clock::duration durationUnlock{}, durationDerive{};
    for (auto _ : state) {
        Clock::time_point tStart = Clock::now();
        if (!wallet.Unlock(PASSPHRASE))
            abort();
        durationUnlock += Clock::now() - tStart;
        wallet.Lock();

        unsigned char chKey[32], chIV[32];
        tStart = Clock::now();
        int n = EVP_BytesToKey(EVP_aes_256_cbc(), EVP_sha512(), kMasterKey.vchSalt.data(),
                               (const unsigned char*)PASSPHRASE.data(), (int)PASSPHRASE.size(),
                               (int)kMasterKey.nDeriveIterations, chKey, chIV);
        durationDerive += Clock::now() - tStart;
        benchmark::DoNotOptimize(n);
        memory_cleanse(chKey, sizeof(chKey));
    }
    const double nRuns = (double)state.iterations();
    state.counters["iterations_stored"] = kMasterKey.nDeriveIterations;
    state.counters["unlock_ms"] = std::chrono::duration<double, std::milli>(durationUnlock).count() / nRuns;
    state.counters["derive_ms"] = std::chrono::duration<double, std::milli>(durationDerive).count() / nRuns;
    state.counters["ratio"] = (double)durationUnlock.count() / (double)durationDerive.count();
}
BENCHMARK(WalletUnlock)->Unit(benchmark::kMillisecond)->Iterations(20);

const int POOL_KEYS = 1000;

void KeyPoolTopUp(benchmark::State& state, bool fEncrypted)
{
    ECCScope ecc;
    ECCVerifyHandle verifyHandle;
    int64_t (*pSaved)() = pWalletCalibrationClock;
    pWalletCalibrationClock = SlowClock;
    Clock::duration durationTopUp{}, durationBare{}, durationWrites{};
    int nFile = 0;
    BenchTempDir dir;
    mapArgs["-keypool"] = "0";
    for (auto _ : state) {
        {
            const std::string strFile = strprintf("pool%d.dat", nFile++);
            CWallet wallet(strFile);
            {
                CWalletDB(strFile, "cr+"); // the file, made outside the timing
            }
            if (fEncrypted && !(wallet.EncryptWallet(PASSPHRASE) && wallet.Unlock(PASSPHRASE)))
                abort();
            {
                LOCK(wallet.cs_wallet);
                wallet.setKeyPool.clear(); // the same 1,000 keys in both cases
            }
            Clock::time_point tStart = Clock::now();
            if (!wallet.TopUpKeyPool(POOL_KEYS - 1))
                abort();
            durationTopUp += Clock::now() - tStart;

            std::vector<CKey> keys(POOL_KEYS);
            tStart = Clock::now();
            for (CKey& key : keys) {
                if (!key.MakeNewKey(true))
                    abort();
                benchmark::DoNotOptimize(key.GetPubKey());
            }
            durationBare += Clock::now() - tStart;

            // The same number of records in one transaction; an encrypted
            // key's record holds its 48-byte cipher text.
            const std::string strFloorFile = strprintf("floor%d.dat", nFile);
            {
                CWalletDB(strFloorFile, "cr+");
            }
            const std::vector<unsigned char> vchCrypted(48, 0x5a);
            tStart = Clock::now();
            {
                CWalletDB db(strFloorFile, "r+");
                db.TxnBegin();
                int64_t nIndex = 1;
                for (const CKey& key : keys) {
                    const CPubKey pubkey = key.GetPubKey();
                    const bool fWritten = fEncrypted ? db.WriteCryptedKey(pubkey, vchCrypted, CKeyMetadata(0))
                                                     : db.WriteKey(pubkey, key.GetPrivKey(), CKeyMetadata(0));
                    if (!fWritten || !db.WritePool(nIndex++, CKeyPool(pubkey)))
                        abort();
                }
                db.TxnCommit();
            }
            durationWrites += Clock::now() - tStart;
        }
        bitdb.Flush(false);
    }
    bitdb.Flush(true);
    mapArgs.erase("-keypool");
    pWalletCalibrationClock = pSaved;
    const double nKeys = (double)state.iterations() * POOL_KEYS;
    state.counters["keys_per_s"] = nKeys / std::chrono::duration<double>(durationTopUp).count();
    state.counters["bare_keys_per_s"] = nKeys / std::chrono::duration<double>(durationBare).count();
    state.counters["ratio"] = (double)durationTopUp.count() / (double)durationBare.count();
    state.counters["ratio_to_floor"] = (double)durationTopUp.count() / (double)(durationBare + durationWrites).count();
}
BENCHMARK_CAPTURE(KeyPoolTopUp, plain, false)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(KeyPoolTopUp, encrypted, true)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
