// Accepting a fresh network alert beside its floor, one bare CPubKey::Verify
// of the same signature: what the rest of ProcessAlert (hashing and parsing
// the payload, the key's construction, the map walk and the store) adds.

#include "alert.h"
#include "chainparams.h"
#include "ecwrapper.h"
#include "hash.h"
#include "pubkey.h"
#include "utilstrencodings.h"
#include "utiltime.h"

#include "test/lib/chain/testparams.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

// Alerts with distinct ids signed with the test-only set's key through the
// OpenSSL wrapper, so no signing context is started here.
struct AlertFixture {
    ECCVerifyHandle handle;
    std::vector<CAlert> vAlerts;

    AlertFixture()
    {
        const std::vector<unsigned char> vchSecret = ParseHex(TEST_ONLY_ALERT_SECRET_HEX);
        CECKey key;
        key.SetSecretBytes(vchSecret.data());
        for (int i = 0; i < 64; i++) {
            CUnsignedAlert content;
            content.nRelayUntil = GetTime() + 24 * 60 * 60;
            content.nExpiration = GetTime() + 24 * 60 * 60;
            content.nID = 1000 + i;
            content.nMaxVer = 999999;
            content.nPriority = 100;
            content.strStatusBar = "Benchmark notice: please upgrade your node";
            CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
            ss << content;
            CAlert alert;
            alert.vchPayload.assign(ss.begin(), ss.end());
            if (!key.Sign(alert.GetHash(), alert.vchSignature))
                std::abort();
            vAlerts.push_back(alert);
        }
    }
};

AlertFixture& Fixture()
{
    static AlertFixture fixture;
    return fixture;
}

void ClearAlerts()
{
    LOCK(cs_mapAlerts);
    mapAlerts.clear();
}

// The test-only set (its alert key) for one benchmark; the main network after.
struct ScopedTestOnlyParams {
    ScopedTestOnlyParams() { SelectParamsForTesting(TestOnlyParams()); }
    ~ScopedTestOnlyParams() { SelectParams(CChainParams::MAIN); }
};

void BM_ProcessFreshAlert(benchmark::State& state)
{
    const ScopedTestOnlyParams params;
    AlertFixture& f = Fixture();
    size_t n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ClearAlerts();
        CAlert alert = f.vAlerts[n++ % f.vAlerts.size()];
        state.ResumeTiming();
        if (!alert.ProcessAlert(false))
            state.SkipWithError("refused");
    }
    ClearAlerts();
}
BENCHMARK(BM_ProcessFreshAlert);

// The floor: the key parsed once, one verification of the same signature.
void BM_AlertVerifyFloor(benchmark::State& state)
{
    const ScopedTestOnlyParams params;
    AlertFixture& f = Fixture();
    const CPubKey key(Params().AlertKey());
    const CAlert& alert = f.vAlerts[0];
    const uint256 hash = alert.GetHash();
    for (auto _ : state) {
        bool ok = key.Verify(hash, alert.vchSignature);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_AlertVerifyFloor);

} // namespace
