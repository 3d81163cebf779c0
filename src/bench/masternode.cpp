// The masternode list's hot paths, each as a ratio to its floor measured in
// the same run: accepting a new announcement (the collateral key's signature,
// the key-to-input test and the collateral test) against one bare
// compact-signature recovery plus one AcceptableInputs call; the rank of a
// masternode among 1,000 against 1,000 score calculations; and the list
// command's "full" mode over 1,000 listed masternodes against ranking them
// alone.

#include "fundedchain.h"

#include "chainstate.h"
#include "fogweave.h"
#include "masternodelist.h"
#include "rpcmasternode.h"
#include "sync.h"
#include "test/lib/chain/chainbuilder.h"
#include "test/lib/chain/testparams.h"
#include "test/lib/net/testpeer.h"
#include "test/lib/testutil.h"
#include "timedata.h"
#include "txadmission.h"
#include "txmempool.h"
#include "utiltime.h"

#include <benchmark/benchmark.h>
#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

// Answers each probe with true and opens no connection, so the timings hold no network wait. The
// managers are given only a pointer to it, so it must live for as long as they may call it.
class NoProbe : public CMasternodeConnector
{
public:
    bool Probe(const CAddress&) override { return true; }
};

// A collateral of 70,000 coins to test key 0, six blocks deep, on the main
// network, with the clock just after the tip.
struct MasternodeChain {
    // Members are built in this order and destroyed in reverse: the data directory and the network
    // choice are in place before the chain is built, and are still there when it is torn down.
    BenchSigning signing;
    ECCVerifyHandle verifyHandle;
    TempDataDir dir;
    ScopedNetwork network{CChainParams::MAIN};
    std::unique_ptr<TestChainBuilder> chain;
    CTransaction fund;

    MasternodeChain()
    {
        chain.reset(new TestChainBuilder());
        // The collateral is the only output, so its outpoint is this transaction's hash with index
        // 0, as the announcement's vin spells it.
        fund = FundingTx({CTxOut(MASTERNODE_COLLATERAL, TestKeyScript(0))}, chain->Tip()->nTime);
        chain->AddBlock({fund});
        chain->AddBlocks(MASTERNODE_MIN_CONFIRMATIONS);
        // The mock clock stands still, so times taken from it don't age however long the benchmark
        // runs. The measurements use steady_clock, which it doesn't touch.
        SetMockTime(chain->Tip()->nTime + 100);
    }
};

void BM_MasternodeAcceptNewAnnouncement(benchmark::State& state)
{
    MasternodeChain f;
    CMasternodeMan man;
    NoProbe connector;
    man.SetConnector(&connector);
    TestPeer peer("10.1.1.1:1");
    peer.CompleteHandshake();

    CMasternodeAnnouncement mnb;
    mnb.vin = CTxIn(f.fund.GetHash(), 0);
    mnb.addr = CService("10.2.2.2:31953"); // a private address: listed, never relayed
    mnb.sigTime = GetAdjustedTime();
    mnb.pubkey = TestKey(0).GetPubKey();
    mnb.pubkey2 = TestKey(1).GetPubKey();
    std::string strError;
    // Signed with key 0, the one the collateral pays to, and only after the fields above are
    // filled in.
    if (!fogWeaveSigner.SignMessage(mnb.SignedText(), strError, mnb.vchSig, TestKey(0)))
        state.SkipWithError("cannot sign");
    // Serialized once, outside the loop. Each pass wraps these bytes in a new stream, because
    // reading a stream consumes it.
    const std::string strPayload = MessagePayload(mnb);
    const uint256 hash = SignedMessageHash(mnb.SignedText());
    const CTransaction txTest = CollateralTestTransaction(mnb.vin);
    secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_VERIFY);

    double dAccept = 0, dFloor = 0;
    for (auto _ : state) {
        // Empties the list so that each pass meets an unknown masternode; otherwise later passes
        // would time a repeat of one already listed.
        man.Clear();
        const auto t0 = std::chrono::steady_clock::now();
        CDataStream ss(strPayload.data(), strPayload.data() + strPayload.size(), SER_NETWORK, PROTOCOL_VERSION);
        man.ProcessMessage(peer.get(), "fwee", ss);
        const auto t1 = std::chrono::steady_clock::now();
        secp256k1_ecdsa_recoverable_signature sig;
        secp256k1_pubkey pubkey;
        // A compact signature is a header byte followed by 64 bytes. The header is 27 plus the
        // recovery id, plus 4 for a compressed key, and the mask drops that 4: 32 - 27 = 5, and 5
        // & 3 gives id 1.
        if (!secp256k1_ecdsa_recoverable_signature_parse_compact(ctx, &sig, &mnb.vchSig[1], (mnb.vchSig[0] - 27) & 3) ||
            !secp256k1_ecdsa_recover(ctx, &pubkey, &sig, hash.begin()))
            state.SkipWithError("did not recover");
        bool fAcceptable;
        {
            LOCK(cs_main);
            fAcceptable = AcceptableInputs(mempool, txTest, false, nullptr, false, false);
        }
        const auto t2 = std::chrono::steady_clock::now();
        // Tested after the last clock reading, so it costs neither side. A message dropped early
        // would otherwise pass for a very fast acceptance.
        if (man.size() != 1 || !fAcceptable)
            state.SkipWithError("the announcement was not accepted");
        dAccept += std::chrono::duration<double>(t1 - t0).count();
        dFloor += std::chrono::duration<double>(t2 - t1).count();
    }
    secp256k1_context_destroy(ctx);
    // Sums of seconds become microseconds per pass: 0.03 s over 100 passes is 300. The ratio needs
    // no division by passes, as both sums cover the same ones.
    state.counters["accept_us"] = dAccept / state.iterations() * 1e6;
    state.counters["floor_us"] = dFloor / state.iterations() * 1e6;
    state.counters["ratio_to_floor"] = dAccept / dFloor;
}
BENCHMARK(BM_MasternodeAcceptNewAnnouncement)->Unit(benchmark::kMicrosecond);

// The i-th of the listed masternodes, seen now, collateral test skipped.
CMasternode BenchRecord(int i)
{
    // The records share address and keys and differ only in the collateral's hash, 1 for i = 0 up
    // to 1000 for i = 999, which keeps them separate entries.
    CMasternode mn(CService("203.0.113.1:31953"), CTxIn(uint256(i + 1), 0), TestKey(0).GetPubKey(),
                   std::vector<unsigned char>(), GetAdjustedTime(), TestKey(1).GetPubKey(), 60010, CScript(), 0);
    // These outpoints are made up and exist in no block, so a collateral test could not succeed.
    mn.fSkipCollateralCheck = true;
    mn.UpdateLastSeen();
    return mn;
}

void BM_MasternodeRankOf1000(benchmark::State& state)
{
    MasternodeChain f;
    CMasternodeMan man;
    const int nRecords = 1000;
    std::vector<CMasternode> vRecords;
    for (int i = 0; i < nRecords; i++) {
        const CMasternode mn = BenchRecord(i);
        man.Add(mn);
        // The copies let the floor score the same masternodes without going through the manager.
        vRecords.push_back(mn);
    }
    uint256 hashBlock;
    if (!GetBlockHash(hashBlock, 0))
        state.SkipWithError("no block hash");

    double dRank = 0, dFloor = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const int nRank = man.GetMasternodeRank(vRecords.back().vin, 0, 0, true);
        const auto t1 = std::chrono::steady_clock::now();
        // Unsigned, so the sum may wrap harmlessly; it exists to give DoNotOptimize a result that
        // keeps the scoring loop from being removed.
        uint32_t nSum = 0;
        for (const CMasternode& mn : vRecords)
            nSum += MasternodeScoreKey(mn.CalculateScore(hashBlock));
        benchmark::DoNotOptimize(nSum);
        const auto t2 = std::chrono::steady_clock::now();
        if (nRank < 1)
            state.SkipWithError("no rank");
        dRank += std::chrono::duration<double>(t1 - t0).count();
        dFloor += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["rank_us"] = dRank / state.iterations() * 1e6;
    state.counters["floor_us"] = dFloor / state.iterations() * 1e6;
    state.counters["ratio_to_floor"] = dRank / dFloor;
}
BENCHMARK(BM_MasternodeRankOf1000)->Unit(benchmark::kMicrosecond);

} // namespace

void BM_MasternodeListFullOf1000(benchmark::State& state)
{
    MasternodeChain f;
    NoProbe connector;
    // The list command takes no manager as an argument, so the records go into the global one,
    // which outlives this function.
    mnodemanMain.SetConnector(&connector);
    const int nRecords = 1000;
    for (int i = 0; i < nRecords; i++) {
        mnodemanMain.Add(BenchRecord(i));
    }
    const json_spirit::Array params{json_spirit::Value("full")};
    int nHeight;
    {
        // The height is read under its lock once, before timing; no block is added later, so it
        // stays right for each pass.
        LOCK(cs_main);
        nHeight = nBestHeight;
    }

    double dList = 0, dFloor = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const json_spirit::Value reply = masternodelist(params, false);
        const auto t1 = std::chrono::steady_clock::now();
        const size_t nRanked = mnodemanMain.GetMasternodeRanks(nHeight, 0).size();
        const auto t2 = std::chrono::steady_clock::now();
        // Both sides must cover all 1,000 records, or the ratio would compare unequal work.
        if (reply.get_obj().size() != (size_t)nRecords || nRanked != (size_t)nRecords)
            state.SkipWithError("not every masternode listed");
        dList += std::chrono::duration<double>(t1 - t0).count();
        dFloor += std::chrono::duration<double>(t2 - t1).count();
    }
    // Leaves the global manager empty for whatever runs next, and detaches the connector before
    // that local object is destroyed.
    mnodemanMain.Clear();
    mnodemanMain.SetConnector(nullptr);
    state.counters["list_us"] = dList / state.iterations() * 1e6;
    state.counters["floor_us"] = dFloor / state.iterations() * 1e6;
    state.counters["ratio_to_floor"] = dList / dFloor;
}
BENCHMARK(BM_MasternodeListFullOf1000)->Unit(benchmark::kMicrosecond);
