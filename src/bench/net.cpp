// The receive path of a peer message beside its floor: ReceiveMsgBytes in the
// socket thread's 64 KiB reads, then the header and checksum test the
// dispatcher makes, against the double SHA-256 of the same payload.

#include "hash.h"
#include "net.h"
#include "protocol.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string FramedMessage(size_t nPayload)
{
    const std::string payload(nPayload, '\x5a');
    CMessageHeader hdr("block", (unsigned int)nPayload);
    const uint256 hash = Hash(payload.begin(), payload.end());
    memcpy(&hdr.nChecksum, hash.begin(), 4);
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << hdr;
    return ss.str() + payload;
}

void ReceiveMessage(benchmark::State& state)
{
    const std::string bytes = FramedMessage(state.range(0));
    CNode node(INVALID_SOCKET, CAddress(CService("10.1.1.1", 1), NODE_NETWORK), "", true);
    LOCK(node.cs_vRecvQueue);
    for (auto _ : state) {
        for (size_t pos = 0; pos < bytes.size(); pos += 0x10000) {
            const unsigned int n = (unsigned int)std::min<size_t>(0x10000, bytes.size() - pos);
            if (!node.ReceiveMsgBytes(bytes.data() + pos, n))
                state.SkipWithError("rejected");
        }
        CNetMessage& msg = node.vRecvQueue.front();
        const uint256 hash = Hash(msg.ssPayload.begin(), msg.ssPayload.begin() + msg.hdr.nMessageSize);
        uint32_t nChecksum;
        memcpy(&nChecksum, hash.begin(), 4);
        if (!msg.IsComplete() || !msg.hdr.IsValid() || nChecksum != msg.hdr.nChecksum)
            state.SkipWithError("bad message");
        node.vRecvQueue.clear();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(ReceiveMessage)->Arg(1024)->Arg(1 << 20);

// The floor: double SHA-256 of the payload.
void ReceiveFloorSHA256d(benchmark::State& state)
{
    const std::string payload(state.range(0), '\x5a');
    for (auto _ : state) {
        uint256 h = Hash(payload.begin(), payload.end());
        benchmark::DoNotOptimize(h);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(ReceiveFloorSHA256d)->Arg(1024)->Arg(1 << 20);

} // namespace
