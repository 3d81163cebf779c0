// getpeerinfo with 125 connections (the default most), through the command
// table and written as reply text, beside the part of it that holds
// cs_vNodes (CopyNodeStats), which is all the network threads wait for. The
// figure to watch is the hold's share of the call.

#include "jsonwriter.h"
#include "main.h"
#include "net.h"
#include "rpcpeers.h"
#include "rpcserver.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

// 125 inbound peers without sockets in vNodes, each with its chain-side
// record, for the benchmark's life.
struct ListedPeers {
    std::vector<CNode*> vPeers;

    ListedPeers()
    {
        RegisterNodeSignals(GetNodeSignals());
        for (int i = 0; i < 125; i++) {
            const CService addr("10.7." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1), 31953);
            CNode* pnode = new CNode(INVALID_SOCKET, CAddress(addr, NODE_NETWORK), "", true);
            pnode->SetSubVer("/Tavrin:1.0.0.1/");
            pnode->nPeerVersion = 60010;
            LOCK(cs_vNodes);
            pnode->AddRef();
            vNodes.push_back(pnode);
            vPeers.push_back(pnode);
        }
    }
    ~ListedPeers()
    {
        {
            LOCK(cs_vNodes);
            vNodes.clear();
            for (CNode* pnode : vPeers)
                pnode->Release();
        }
        for (CNode* pnode : vPeers)
            delete pnode;
        UnregisterNodeSignals(GetNodeSignals());
    }
};

void BM_GetPeerInfo125(benchmark::State& state)
{
    ListedPeers peers;
    std::string strReply;
    double dCall = 0, dHold = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        strReply.clear();
        json_spirit::write_string(tableRPC.execute("getpeerinfo", json_spirit::Array()), false, strReply);
        benchmark::DoNotOptimize(strReply.data());
        auto t1 = std::chrono::steady_clock::now();
        const std::vector<CNodeStats> vstats = CopyNodeStats();
        benchmark::DoNotOptimize(vstats.data());
        auto t2 = std::chrono::steady_clock::now();
        dCall += std::chrono::duration<double>(t1 - t0).count();
        dHold += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["call_us"] = dCall / state.iterations() * 1e6;
    state.counters["cs_vNodes_hold_us"] = dHold / state.iterations() * 1e6;
    state.counters["hold/call"] = dHold / dCall;
}
BENCHMARK(BM_GetPeerInfo125)->UseRealTime();

} // namespace
