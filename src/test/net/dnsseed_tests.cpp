// DNS seeding with test-only seeds whose labels and hosts are literal
// addresses, so nothing is asked of DNS: what reaches the address manager,
// the name-proxy path and when seeding is skipped.

#include "addrman.h"
#include "chainparams.h"
#include "net.h"
#include "netbase.h"
#include "util.h"
#include "utiltime.h"

#include "test/lib/net/testpeer.h"
#include "test/lib/testutil.h"
#include "test/net/addrman_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

const int64_t NOW = 1700000000;

// The test network with three seeds: two that resolve to one literal address
// each, and one with an empty label and host, which resolve to nothing.
class SeededParams : public CTestNetParams
{
public:
    SeededParams()
    {
        // The first argument is the label, which ends up as the source of the address; the second
        // is the host that is resolved.
        vSeeds.push_back(CSeedEntry("198.51.100.1", "203.0.113.40"));
        vSeeds.push_back(CSeedEntry("198.51.100.2", "2001:470:1::5"));
        vSeeds.push_back(CSeedEntry("", ""));
    }
};

// A copy of the global address manager that can be looked into.
std::unique_ptr<TestAddrMan> CopyAddressManager()
{
    // A round trip through the serialized form moves the entries into the test type. The copy is a
    // snapshot and does not see later changes to addrman.
    CDataStream ss(SER_DISK, CLIENT_VERSION);
    addrman.Serialize(ss);
    std::unique_ptr<TestAddrMan> copy(new TestAddrMan());
    copy->Unserialize(ss);
    return copy;
}

class DNSSeed : public TestDataDirFixture
{
protected:
    SeededParams params;

    // As a member, params is built before this body runs and destroyed only after the destructor
    // body has selected MAIN, so it is alive for as long as it is selected.
    DNSSeed()
    {
        SelectParamsForTesting(params);
        SetMockTime(NOW);
        EmptyAddressManager();
    }
    ~DNSSeed() override
    {
        EmptyAddressManager();
        ResetProxies();
        std::string strDest;
        // The name-proxy path queues hosts that nobody connects to here; left in the queue, they
        // would show up in a later test.
        while (TakeOneShot(strDest)) {
        }
        SelectParams(CChainParams::MAIN);
    }
};

TEST_F(DNSSeed, AddressesReachTheManager)
{
    const DebugLogMark mark;
    // Runs on the test's own thread, which is fine because an empty manager makes seeding start
    // without waiting on the mock clock.
    ThreadDNSAddressSeed();
    EXPECT_NE(mark.Since().find("Loading addresses from DNS seeds (could take a while)\n"), std::string::npos);
    EXPECT_NE(mark.Since().find("2 addresses found from DNS seeds\n"), std::string::npos) << mark.Since();

    std::unique_ptr<TestAddrMan> copy = CopyAddressManager();
    EXPECT_EQ(copy->size(), 2);
    const struct {
        const char* pszHost;
        const char* pszLabel;
    } seeds[] = {{"203.0.113.40", "198.51.100.1"}, {"2001:470:1::5", "198.51.100.2"}};
    for (const auto& seed : seeds) {
        const CAddrInfo* pinfo = copy->Info(CNetAddr(seed.pszHost));
        ASSERT_NE(pinfo, nullptr) << seed.pszHost;
        // The seed hosts carry no port, so this one is filled in during seeding.
        EXPECT_EQ(pinfo->GetPort(), 33232) << seed.pszHost;
        EXPECT_EQ(pinfo->nServiceBits, NODE_NETWORK) << seed.pszHost;
        EXPECT_EQ(pinfo->addrSource, CNetAddr(seed.pszLabel)) << seed.pszHost;
        // Seen times are set three to seven days back, here between 1699395200 and 1699740800, and
        // not to the moment of seeding.
        EXPECT_GE((int64_t)pinfo->nSeenTime, NOW - 7 * 24 * 60 * 60) << seed.pszHost;
        EXPECT_LE((int64_t)pinfo->nSeenTime, NOW - 3 * 24 * 60 * 60) << seed.pszHost;
    }
}

TEST_F(DNSSeed, TimesSpreadOverFourDays)
{
    // Every seeding draws again: over many rounds the times fill the range
    // and never leave it.
    int64_t nOldest = NOW;
    // The starting values are the wrong way round on purpose of the final check: if no entry were
    // ever seen, the spread would be 0 - NOW and fail.
    int64_t nNewest = 0;
    for (int i = 0; i < 40; i++) {
        // Starting each round empty ensures that the times read below were drawn in that round.
        EmptyAddressManager();
        ThreadDNSAddressSeed();
        for (const CAddrInfo& info : CopyAddressManager()->Entries()) {
            nOldest = std::min<int64_t>(nOldest, info.nSeenTime);
            nNewest = std::max<int64_t>(nNewest, info.nSeenTime);
        }
    }
    EXPECT_GE(nOldest, NOW - 7 * 24 * 60 * 60 + 1);
    EXPECT_LE(nNewest, NOW - 3 * 24 * 60 * 60);
    // Forty rounds with two addresses give 80 draws from a four-day range, so a spread of two days
    // or less is practically impossible by chance.
    EXPECT_GT(nNewest - nOldest, 2 * 24 * 60 * 60) << "times drawn from too narrow a range";
}

TEST_F(DNSSeed, NameProxyQueuesOneShots)
{
    ASSERT_TRUE(SetNameProxy(CService("127.0.0.1", 9050), 5));
    const DebugLogMark mark;
    ThreadDNSAddressSeed();
    std::vector<std::string> vOneShots;
    std::string strDest;
    while (TakeOneShot(strDest))
        vOneShots.push_back(strDest);
    // Hosts are queued in seed order without being resolved, which is why the empty one appears
    // here although it yields no address otherwise.
    EXPECT_EQ(vOneShots, (std::vector<std::string>{"203.0.113.40", "2001:470:1::5", ""}));
    EXPECT_EQ(addrman.size(), 0);
    EXPECT_NE(mark.Since().find("0 addresses found from DNS seeds\n"), std::string::npos) << mark.Since();
}

TEST_F(DNSSeed, WhenSeedingWaitsOrIsSkipped)
{
    struct Case {
        const char* name;
        const char* pszForce; // null: the default
        bool fKnownAddress;
        int nPeers;
        bool fWaits;
        bool fSkipped;
    };
    // Only -forcednsseed=0 together with a known address makes the thread wait. After the wait two
    // peers are enough to skip seeding, while one is not.
    const Case cases[] = {
        {"defaults, manager not empty", nullptr, true, 2, false, false},
        {"-forcednsseed=0, manager empty", "0", false, 2, false, false},
        {"-forcednsseed=0, one peer", "0", true, 1, true, false},
        {"-forcednsseed=0, two peers", "0", true, 2, true, true},
    };
    for (const Case& c : cases) {
        EmptyAddressManager();
        // An earlier case may have moved the clock to NOW + 11.
        SetMockTime(NOW);
        if (c.pszForce)
            mapArgs["-forcednsseed"] = c.pszForce;
        else
            mapArgs.erase("-forcednsseed");
        if (c.fKnownAddress)
            addrman.Add(CAddress(CService("203.0.113.99", 33232), NODE_NETWORK), CNetAddr("198.51.100.9"));
        // Declared before the thread and released after the join, so the peers exist for as long
        // as seeding may count them.
        std::vector<std::unique_ptr<TestPeer> > vPeers;
        for (int i = 0; i < c.nPeers; i++) {
            vPeers.emplace_back(new TestPeer(strprintf("10.5.5.%d:1", i + 1)));
            vPeers.back()->List();
        }

        const DebugLogMark mark;
        // Written by the seeding thread and read by the test thread, hence atomic.
        std::atomic<bool> fEnded{false};
        const char* const pszThread = "test-dnsseed";
        std::thread thread([&] {
            // WaitForThreadPoll finds the thread by this name, so it has to be set before seeding
            // begins.
            RenameThread(pszThread);
            ThreadDNSAddressSeed();
            fEnded = true;
        });
        const auto ended = [&] { return fEnded.load(); };
        // A thread that waits polls the clock: once it has done so after a
        // change, it has seen the change (and took its start time before).
        const bool fEndedAtOnce = c.fWaits ? !WaitForThreadPoll(pszThread, 10000) || ended() : WaitUntil(ended, 10000);
        EXPECT_EQ(fEndedAtOnce, !c.fWaits) << c.name;
        // Branches on what happened, not on what the case expects: a thread that waits against
        // expectation is still released by the clock, so the join below does not hang.
        if (!fEndedAtOnce) {
            SetMockTime(NOW + 10);
            EXPECT_TRUE(WaitForThreadPoll(pszThread, 10000)) << c.name;
            EXPECT_FALSE(ended()) << c.name << ": waited less than 11 s";
            // The wait lasts 11 seconds from the thread's start time of NOW, so this step ends it
            // where NOW + 10 did not.
            SetMockTime(NOW + 11);
            EXPECT_TRUE(WaitUntil(ended, 10000)) << c.name;
        }
        // Joining before the log is read ensures that everything the thread logged is included.
        thread.join();
        const std::string logged = mark.Since();
        EXPECT_EQ(logged.find("P2P peers available. Skipped DNS seeding.\n") != std::string::npos, c.fSkipped)
            << c.name << ": " << logged;
        EXPECT_EQ(logged.find("Loading addresses from DNS seeds") == std::string::npos, c.fSkipped) << c.name;
    }
    mapArgs.erase("-forcednsseed");
}

} // namespace
