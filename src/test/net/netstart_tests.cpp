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

#include <string>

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

} // namespace
