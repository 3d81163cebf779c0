// Network start and stop: listening sockets, the outbound slots, the files
// StopNode writes.

#include "addrdb.h"
#include "addrman.h"
#include "net.h"
#include "netbase.h"
#include "util.h"

#include "test/lib/net/testpeer.h"
#include "test/lib/testutil.h"

#include <boost/filesystem/operations.hpp>
#include <boost/thread/thread.hpp>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <fcntl.h>
#include <sys/socket.h>

#include <cstring>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

class NetStart : public TestDataDirFixture
{
protected:
    NetStart()
    {
        mapArgs["-dnsseed"] = "0";
        mapArgs["-upnp"] = "0";
        fDiscover = false;
        CNode::ClearBanned();
        CNode::SetBannedSetDirty(false);
    }
    ~NetStart() override
    {
        NetCleanup();
        fDiscover = true;
        nMaxConnections = 125;
        CNode::ClearBanned();
        CNode::SetBannedSetDirty(false);
    }

    // Starts the network with -connect aimed at a closed port (so the
    // outbound thread takes no slot), gives the slots it made, and stops it.
    int StartAndStop(int nMax, const std::function<void()>& whileRunning = [] {})
    {
        nMaxConnections = nMax;
        unsigned short nClosedPort;
        {
            TestListener gone;
            nClosedPort = gone.Port();
        }
        mapMultiArgs["-connect"] = {strprintf("127.0.0.1:%u", nClosedPort)};
        boost::thread_group threadGroup;
        StartNode(threadGroup);
        int nSlots = 0;
        while (semOutbound->try_wait())
            nSlots++;
        for (int i = 0; i < nSlots; i++)
            semOutbound->post();
        whileRunning();
        threadGroup.interrupt_all();
        threadGroup.join_all();
        EXPECT_TRUE(StopNode());
        NetCleanup();
        return nSlots;
    }
};

TEST_F(NetStart, BindingTwiceAndUnsupportedFamilies)
{
    unsigned short nPort;
    {
        TestListener probe;
        nPort = probe.Port();
    }
    const CService addr("127.0.0.1", nPort);
    std::string strError;
    ASSERT_TRUE(BindListenPort(addr, strError)) << strError;
    EXPECT_EQ(strError, "");
    // The listening socket is close-on-exec, so a notification command the
    // node runs does not keep the port.
    int nListening = 0;
    for (int fd = 0; fd < 4096; ++fd) {
        sockaddr_in sin{};
        socklen_t len = sizeof(sin);
        if (getsockname(fd, (sockaddr*)&sin, &len) != 0 || sin.sin_family != AF_INET || ntohs(sin.sin_port) != nPort)
            continue;
        ++nListening;
        EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "descriptor " << fd;
    }
    EXPECT_EQ(nListening, 1);
    EXPECT_FALSE(BindListenPort(addr, strError));
    EXPECT_EQ(strError, strprintf("Unable to bind to 127.0.0.1:%u on this computer. Tavrin is probably already running.",
                                  nPort));

    const CService onion("pg6mmjiyjmcrsslp.onion", 9050);
    ASSERT_TRUE(onion.IsTor());
    EXPECT_FALSE(BindListenPort(onion, strError));
    EXPECT_EQ(strError, "Error: bind address family for pg6mmjiyjmcrsslp.onion:9050 not supported");
    EXPECT_NE(DebugLog().find("Bound to 127.0.0.1:" + std::to_string(nPort)), std::string::npos);
}

TEST_F(NetStart, OutboundSlotsAndTheFilesWritten)
{
    const fs::path peers = GetDataDir() / "peers.dat";
    const fs::path bans = GetDataDir() / "banlist.dat";

    EXPECT_EQ(StartAndStop(5), 5);
    const std::string log = DebugLog();
    EXPECT_NE(log.find("Invalid or missing banlist.dat; recreating"), std::string::npos);
    EXPECT_NE(log.find("DNS seeding disabled"), std::string::npos);
    EXPECT_EQ(log.find("dnsseed thread start"), std::string::npos);
    EXPECT_NE(log.find("StopNode()"), std::string::npos);
    EXPECT_TRUE(fs::exists(peers));
    EXPECT_FALSE(fs::exists(bans)) << "written though nothing was banned";
    CAddrMan readBack;
    EXPECT_TRUE(CAddrDB().Read(readBack));

    // A ban while running makes the list dirty: written at the stop.
    EXPECT_EQ(StartAndStop(125, [] { CNode::Ban(CNetAddr("203.0.113.7"), BanMisbehaving); }), 12);
    ASSERT_TRUE(fs::exists(bans));
    banmap_t banmap;
    EXPECT_TRUE(CBanDB().Read(banmap));
    EXPECT_EQ(banmap.size(), 1u);
    EXPECT_FALSE(CNode::BannedSetIsDirty());

    // Loaded and unchanged: not written again.
    const std::time_t nWritten = fs::last_write_time(bans);
    fs::last_write_time(bans, nWritten - 100);
    StartAndStop(125);
    EXPECT_EQ(fs::last_write_time(bans), nWritten - 100);
    EXPECT_TRUE(CNode::IsBanned(CNetAddr("203.0.113.7")));
}

TEST_F(NetStart, InterfaceAddressesOfInterfacesThatAreUpLoopbackAside)
{
    struct Interface {
        const char* name;
        unsigned int flags;
        int family; // AF_UNSPEC: no address at all
        const char* address;
        bool fTaken;
    };
    const Interface interfaces[] = {
        {"eth0", IFF_UP, AF_INET, "203.0.113.21", true},
        {"eth1", IFF_UP, AF_INET6, "2a02:c7f:5::21", true},
        {"eth2", 0, AF_INET, "203.0.113.22", false},    // down
        {"lo", IFF_UP, AF_INET, "203.0.113.23", false}, // loopback, whatever its address
        {"lo0", IFF_UP, AF_INET6, "2a02:c7f:5::23", false},
        {"eth3", IFF_UP, AF_UNSPEC, "", false},
        {"eth4", IFF_UP, AF_INET, "10.0.0.24", false}, // private: AddLocal refuses it
    };
    const size_t nInterfaces = sizeof(interfaces) / sizeof(interfaces[0]);
    std::vector<struct ifaddrs> list(nInterfaces);
    std::vector<struct sockaddr_storage> addrs(nInterfaces);
    for (size_t i = 0; i < nInterfaces; i++) {
        const Interface& in = interfaces[i];
        memset(&list[i], 0, sizeof(list[i]));
        memset(&addrs[i], 0, sizeof(addrs[i]));
        list[i].ifa_next = i + 1 < nInterfaces ? &list[i + 1] : nullptr;
        list[i].ifa_name = const_cast<char*>(in.name);
        list[i].ifa_flags = in.flags;
        if (in.family == AF_INET) {
            struct sockaddr_in* s4 = (struct sockaddr_in*)&addrs[i];
            s4->sin_family = AF_INET;
            ASSERT_EQ(inet_pton(AF_INET, in.address, &s4->sin_addr), 1);
        } else if (in.family == AF_INET6) {
            struct sockaddr_in6* s6 = (struct sockaddr_in6*)&addrs[i];
            s6->sin6_family = AF_INET6;
            ASSERT_EQ(inet_pton(AF_INET6, in.address, &s6->sin6_addr), 1);
        }
        list[i].ifa_addr = in.family == AF_UNSPEC ? nullptr : (struct sockaddr*)&addrs[i];
    }

    fDiscover = true;
    DebugLogMark mark;
    AddInterfaceAddresses(list.data());
    const std::string log = mark.Since();
    for (const Interface& in : interfaces) {
        if (in.family == AF_UNSPEC)
            continue;
        const CService local(CNetAddr(in.address), GetListenPort());
        EXPECT_EQ(IsLocal(local), in.fTaken) << in.name;
        const std::string line = strprintf("%s %s: %s", in.family == AF_INET ? "IPv4" : "IPv6", in.name, in.address);
        EXPECT_EQ(log.find(line) != std::string::npos, in.fTaken) << in.name;
        LOCK(cs_mapLocalHost);
        mapLocalHost.erase(local);
    }
}

} // namespace
