// Outbound connections: the outbound thread's choice of address, -connect
// mode, one-shots and what OpenNetworkConnection refuses. Every dial goes to
// 127.0.0.1: routable addresses are reached only through a SOCKS "proxy" the
// test listens with, so nothing leaves this host whatever the code does.

#include "addrman.h"
#include "net.h"
#include "netbase.h"
#include "util.h"

#include "test/lib/net/testpeer.h"
#include "test/lib/testutil.h"
#include "test/net/addrman_fixture.h"

#include <boost/thread/thread.hpp>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

const int64_t NOW = 1700000000;

CAddress Address(const char* pszIp, int64_t nLastTry)
{
    CAddress addr(CService(pszIp, 31953), NODE_NETWORK);
    addr.nLastTryTime = nLastTry;
    return addr;
}

TEST(OutboundChoice, TriesAndRefusals)
{
    const CAddress fresh = Address("203.0.113.1", 0);
    const CAddress recent = Address("203.0.113.2", NOW - 10);
    const CAddress tenMinutes = Address("203.0.113.3", NOW - 600);
    const CAddress connected = Address("198.51.100.4", 0);
    const CAddress ours = Address("203.0.113.5", 0);
    const CAddress limited = Address("2a00:1::1", 0);
    const std::set<std::vector<unsigned char> > setGroups = {connected.GetGroup()};

    struct Case {
        const char* name;
        std::vector<CAddress> answers; // the last one repeats
        bool fChosen;
        int nSelects;
    };
    const Case cases[] = {
        {"a fresh address at once", {fresh}, true, 1},
        {"tried ten minutes ago counts as old", {tenMinutes}, true, 1},
        {"tried just now: taken on the 30th try", {recent}, true, 30},
        {"an older one first", {recent, recent, fresh}, true, 3},
        {"a limited network: 101 asks, none taken", {limited}, false, 101},
        {"an invalid address ends the pass", {recent, CAddress()}, false, 2},
        {"a group already connected ends it", {connected}, false, 1},
        {"one of our own addresses ends it", {ours}, false, 1},
    };

    SetLimited(NET_IPV6);
    AddLocal(ours, SCORE_MANUAL);
    for (const Case& c : cases) {
        int nSelects = 0;
        std::function<CAddress()> select = [&] {
            const CAddress& addr = c.answers[std::min<size_t>(nSelects, c.answers.size() - 1)];
            nSelects++;
            return addr;
        };
        CAddress chosen;
        EXPECT_EQ(ChooseOutboundAddress(select, setGroups, NOW, chosen), c.fChosen) << c.name;
        EXPECT_EQ(nSelects, c.nSelects) << c.name;
        if (c.fChosen) {
            EXPECT_EQ((CService)chosen, (CService)c.answers.back()) << c.name;
        }
    }
    SetLimited(NET_IPV6, false);
    LOCK(cs_mapLocalHost);
    mapLocalHost.erase(ours);
}

// The connection threads' globals, put back afterwards: the address manager
// emptied, no proxy, no ban, no peer, no semaphore.
class Outbound : public TestDataDirFixture
{
protected:
    Outbound()
    {
        SetMockTime(NOW);
        nConnectTimeout = 2000;
    }
    ~Outbound() override
    {
        NetCleanup();
        ResetProxies();
        CNode::ClearBanned();
        CNode::SetBannedSetDirty(false);
        EmptyAddressManager();
        std::string strDest;
        while (TakeOneShot(strDest)) {
        }
    }

    // A routable address in the manager, reachable only through trap.
    static void TrapRoutableAddresses(const TestListener& trap)
    {
        SetProxy(NET_IPV4, trap.Service(), 5);
        addrman.Add(CAddress(CService("203.0.113.9", 31953), NODE_NETWORK), CNetAddr("127.0.0.1"));
        ASSERT_EQ(addrman.size(), 1);
    }

    static int FreeSlots()
    {
        int n = 0;
        while (semOutbound->try_wait())
            n++;
        for (int i = 0; i < n; i++)
            semOutbound->post();
        return n;
    }

    static std::vector<CNode*> Peers()
    {
        LOCK(cs_vNodes);
        return vNodes;
    }
};

TEST_F(Outbound, ConnectModeUsesNeitherTheManagerNorASlot)
{
    TestListener target, trap;
    TrapRoutableAddresses(trap);
    semOutbound = new CSemaphore(0);
    mapMultiArgs["-connect"] = {strprintf("127.0.0.1:%u", target.Port())};

    boost::thread thread(&ThreadOpenConnections);
    const int fd = target.Accept(10000);
    EXPECT_GE(fd, 0) << "the -connect peer was not dialled";
    const int fdTrapped = trap.Accept(1500);
    EXPECT_EQ(fdTrapped, -1) << "the address manager was used";
    thread.interrupt();
    thread.join();

    const std::vector<CNode*> vPeers = Peers();
    ASSERT_EQ(vPeers.size(), 1u);
    EXPECT_TRUE(vPeers[0]->fOpenedByNet);
    EXPECT_FALSE(vPeers[0]->grantSlot);
    if (fd >= 0)
        close(fd);
    if (fdTrapped >= 0)
        close(fdTrapped);
}

TEST_F(Outbound, WithoutConnectAManagedAddressIsDialledInASlot)
{
    TestListener trap;
    TrapRoutableAddresses(trap);
    semOutbound = new CSemaphore(1);

    boost::thread thread(&ThreadOpenConnections);
    const int fd = trap.Accept(10000);
    ASSERT_GE(fd, 0) << "the address manager's address was not dialled";
    // A SOCKS5 client's greeting: the dial was on its way to 203.0.113.9.
    char greeting[3] = {};
    struct timeval tv = {5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    EXPECT_EQ(recv(fd, greeting, sizeof(greeting), MSG_WAITALL), 3);
    EXPECT_EQ(std::string(greeting, 3), std::string("\x05\x01\x00", 3));
    close(fd);
    thread.interrupt();
    thread.join();
    EXPECT_TRUE(Peers().empty());
    EXPECT_EQ(FreeSlots(), 1); // the failed dial gave its slot back
}

TEST_F(Outbound, OneShots)
{
    TestListener target;
    semOutbound = new CSemaphore(1);
    const std::string strTarget = strprintf("127.0.0.1:%u", target.Port());

    AddOneShot(strTarget);
    ConnectOneShot();
    const int fd = target.Accept(5000);
    EXPECT_GE(fd, 0);
    std::vector<CNode*> vPeers = Peers();
    ASSERT_EQ(vPeers.size(), 1u);
    EXPECT_TRUE(vPeers[0]->fSingleShot);
    EXPECT_TRUE(vPeers[0]->fOpenedByNet);
    EXPECT_EQ(FreeSlots(), 0); // the peer holds the slot

    // With every slot busy the next one is dropped, not kept.
    AddOneShot("127.0.0.1:1");
    ConnectOneShot();
    std::string strLeft;
    EXPECT_FALSE(TakeOneShot(strLeft));

    // A dial that fails is queued again.
    semOutbound->post();
    unsigned short nClosedPort;
    {
        TestListener gone;
        nClosedPort = gone.Port();
    }
    const std::string strClosed = strprintf("127.0.0.1:%u", nClosedPort);
    AddOneShot(strClosed);
    ConnectOneShot();
    ASSERT_TRUE(TakeOneShot(strLeft));
    EXPECT_EQ(strLeft, strClosed);
    EXPECT_EQ(FreeSlots(), 1);
    if (fd >= 0)
        close(fd);
}

TEST_F(Outbound, RefusedDestinations)
{
    TestListener target;
    const std::string strName = strprintf("127.0.0.1:%u", target.Port());
    const CAddress addr(target.Service(), NODE_NETWORK);

    CNode::Ban(CNetAddr("127.0.0.1"), BanByOperator);
    EXPECT_FALSE(OpenNetworkConnection(addr)) << "banned";
    CNode::ClearBanned();

    EXPECT_TRUE(OpenNetworkConnection(CAddress(), nullptr, strName.c_str()));
    EXPECT_FALSE(OpenNetworkConnection(CAddress(), nullptr, strName.c_str())) << "that name is connected";
    EXPECT_FALSE(OpenNetworkConnection(addr)) << "that address is connected";
    EXPECT_EQ(Peers().size(), 1u);
    const int fd = target.Accept(5000);
    EXPECT_GE(fd, 0);
    if (fd >= 0)
        close(fd);
}

} // namespace
