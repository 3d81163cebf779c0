// The address manager, peers.dat and the ban list, each beside its floor:
// the hashing that the operation cannot avoid.

#include "chainbench.h"

#include "addrdb.h"
#include "addrman.h"
#include "hash.h"
#include "net.h"
#include "timedata.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>

#include <vector>

namespace {

// Distinct routable IPv6 addresses, each in a /32 group of its own.
CService NthAddress(uint32_t n)
{
    struct in6_addr a6 = {};
    a6.s6_addr[0] = 0x2a;
    a6.s6_addr[1] = 0x00;
    a6.s6_addr[2] = (uint8_t)(n >> 8);
    a6.s6_addr[3] = (uint8_t)n;
    a6.s6_addr[4] = (uint8_t)(n >> 16);
    a6.s6_addr[5] = (uint8_t)(n >> 24);
    a6.s6_addr[15] = 1;
    return CService(a6, 8333);
}

// One of 200 IPv4 sources of different groups.
CNetAddr NthSource(uint32_t n)
{
    struct in_addr a4;
    a4.s_addr = htonl(((20 + n % 200) << 24) | 0x010101);
    return CNetAddr(a4);
}

// A manager after 20,000 announcements from 200 sources, every fifth address
// also connected to: both tables as full as that many addresses make them.
void FillWith20000(CAddrMan& addrman)
{
    const int64_t nNow = GetAdjustedTime();
    for (uint32_t n = 0; n < 20000; n++) {
        CAddress addr(NthAddress(n), NODE_NETWORK);
        addr.nSeenTime = (uint32_t)(nNow - 100);
        addrman.Add(addr, NthSource(n));
        if (n % 5 == 0)
            addrman.Good(addr, nNow - 50);
    }
}

// Add of a fresh address into a manager filled as above.
void AddrManAdd(benchmark::State& state)
{
    CAddrMan addrman;
    FillWith20000(addrman);
    state.counters["entries"] = addrman.size();
    const int64_t nNow = GetAdjustedTime();
    uint32_t n = 20000;
    for (auto _ : state) {
        CAddress addr(NthAddress(n), NODE_NETWORK);
        addr.nSeenTime = (uint32_t)(nNow - 100);
        benchmark::DoNotOptimize(addrman.Add(addr, NthSource(n)));
        n++;
    }
}
BENCHMARK(AddrManAdd);

// Floor of Add: the two keyed double SHA-256 hashes of its new bucket.
void AddrManAddFloor(benchmark::State& state)
{
    const std::vector<unsigned char> vchKey(32, 7);
    const std::vector<unsigned char> vchGroup = NthAddress(12345).GetGroup();
    const std::vector<unsigned char> vchSourceGroup = NthSource(12345).GetGroup();
    uint64_t nCarry = 0;
    for (auto _ : state) {
        CHashStream ss1(SER_GETHASH, 0);
        ss1 << vchKey << vchGroup << vchSourceGroup << nCarry;
        const uint64_t h1 = ss1.GetHash().GetLow64();
        CHashStream ss2(SER_GETHASH, 0);
        ss2 << vchKey << vchSourceGroup << (uint64_t)(h1 % 32);
        nCarry = ss2.GetHash().GetLow64();
        benchmark::DoNotOptimize(nCarry);
    }
}
BENCHMARK(AddrManAddFloor);

// Writing peers.dat of the filled manager: serialise, checksum, write, force
// to disk, rename.
void PeersDatWrite(benchmark::State& state)
{
    BenchDataDir dir;
    CAddrMan addrman;
    FillWith20000(addrman);
    state.counters["entries"] = addrman.size();
    for (auto _ : state)
        benchmark::DoNotOptimize(CAddrDB().Write(addrman));
    state.counters["bytes"] = (double)boost::filesystem::file_size(GetDataDir() / "peers.dat");
}
BENCHMARK(PeersDatWrite)->Unit(benchmark::kMillisecond);

// Reading it back: file, checksum, every entry placed again.
void PeersDatRead(benchmark::State& state)
{
    BenchDataDir dir;
    {
        CAddrMan addrman;
        FillWith20000(addrman);
        CAddrDB().Write(addrman);
    }
    CAddrMan addrman;
    for (auto _ : state)
        benchmark::DoNotOptimize(CAddrDB().Read(addrman));
    state.counters["entries"] = addrman.size();
}
BENCHMARK(PeersDatRead)->Unit(benchmark::kMillisecond);

// Floor of both: one double SHA-256 of a file of the same size.
void PeersDatFloor(benchmark::State& state)
{
    BenchDataDir dir;
    CAddrMan addrman;
    FillWith20000(addrman);
    CDataStream ss(SER_DISK, CLIENT_VERSION);
    addrman.Serialize(ss);
    std::vector<unsigned char> vchFile(ss.size() + 4 + 32, 0x5a);
    for (auto _ : state) {
        uint256 hash = Hash(vchFile.begin(), vchFile.end());
        benchmark::DoNotOptimize(hash);
        vchFile[0]++;
    }
    state.counters["bytes"] = (double)vchFile.size();
}
BENCHMARK(PeersDatFloor)->Unit(benchmark::kMillisecond);

// 1,000 bans: /24 ranges and single addresses of distinct networks.
std::vector<CSubNet> ThousandBans()
{
    std::vector<CSubNet> vBans;
    for (uint32_t n = 0; n < 1000; n++) {
        struct in_addr a4;
        a4.s_addr = htonl(((20 + n % 200) << 24) | ((n / 200) << 16) | 0x0100);
        vBans.push_back(n % 2 ? CSubNet(CNetAddr(a4), 24) : CSubNet(CNetAddr(a4)));
    }
    return vBans;
}

// IsBanned of an address no ban covers: the whole list is scanned.
void IsBanned1000(benchmark::State& state)
{
    CNode::ClearBanned();
    for (const CSubNet& subNet : ThousandBans())
        CNode::Ban(subNet, BanByOperator, 1000000);
    const CNetAddr addr("9.9.9.9");
    for (auto _ : state)
        benchmark::DoNotOptimize(CNode::IsBanned(addr));
    CNode::ClearBanned();
}
BENCHMARK(IsBanned1000);

// Floor of IsBanned: the 1,000 range tests alone, over a plain vector.
void IsBanned1000Floor(benchmark::State& state)
{
    const std::vector<CSubNet> vBans = ThousandBans();
    const CNetAddr addr("9.9.9.9");
    for (auto _ : state) {
        bool fBanned = false;
        for (const CSubNet& subNet : vBans)
            fBanned |= subNet.Match(addr);
        benchmark::DoNotOptimize(fBanned);
    }
}
BENCHMARK(IsBanned1000Floor);

} // namespace
