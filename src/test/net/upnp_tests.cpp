// UPnP port mapping against a fake gateway: the calls and their arguments,
// renewal on the mock clock, the external address, failures, and the
// deletion of the mapping on every way the thread ends.

#include "net.h"
#include "shutdown.h"
#include "upnp.h"
#include "util.h"
#include "utiltime.h"
#include "version.h"

#include "test/lib/testutil.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

const int64_t NOW = 1700000000;
const char* const LAN_ADDRESS = "192.168.7.20";
const char* const EXTERNAL_ADDRESS = "198.51.100.20";

// What the fake gateway answers, and every call it was given, shared by the
// gateways the thread makes.
struct GatewayScript {
    // Guards vCalls and nLive, which the mapping thread changes while the test reads them. The
    // result fields are read without it, so tests set them while no mapping thread is running.
    std::mutex mutex;
    // 1 is the answer that lets the thread go on to map the port. The values 0, 2 and 3 end it.
    int nIGDResult = 1;
    int nExternalResult = 0;
    std::string strExternal = EXTERNAL_ADDRESS;
    int nAddResult = 0;
    std::vector<std::vector<std::string> > vCalls;
    // Gateways constructed and not yet destroyed. Zero shows that the thread has let go of its
    // gateway.
    int nLive = 0;

    void Record(const std::vector<std::string>& vCall)
    {
        std::lock_guard<std::mutex> lock(mutex);
        vCalls.push_back(vCall);
    }
    // Hands out a copy, so callers can walk the calls while the thread records more.
    std::vector<std::vector<std::string> > Calls()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return vCalls;
    }
    // Goes through Calls for its copy and must not hold the mutex itself, since a std::mutex
    // cannot be locked twice by one thread. The first element of a recorded call is its name.
    size_t Count(const std::string& strName)
    {
        size_t n = 0;
        for (const std::vector<std::string>& vCall : Calls())
            n += vCall[0] == strName;
        return n;
    }
    int Live()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return nLive;
    }
};

class FakeGateway final : public CUPnPGateway
{
public:
    // Keeps a reference to the script, so the fixture that owns the script has to outlive the
    // gateway.
    explicit FakeGateway(GatewayScript& scriptIn) : script(scriptIn)
    {
        std::lock_guard<std::mutex> lock(script.mutex);
        script.nLive++;
    }
    ~FakeGateway() override
    {
        std::lock_guard<std::mutex> lock(script.mutex);
        script.nLive--;
    }

    int FindValidIGD(std::string& strLanAddr) override
    {
        script.Record({"FindValidIGD"});
        strLanAddr = LAN_ADDRESS;
        return script.nIGDResult;
    }
    // The address is filled in even when the scripted result is an error, which lets a test show
    // that the result code alone makes the call count as failed.
    int GetExternalIPAddress(std::string& strAddr) override
    {
        script.Record({"GetExternalIPAddress"});
        strAddr = script.strExternal;
        return script.nExternalResult;
    }
    int AddPortMapping(const std::string& strExtPort, const std::string& strInPort, const std::string& strInClient,
                       const std::string& strDesc, const std::string& strProto, const std::string& strLease) override
    {
        script.Record({"AddPortMapping", strExtPort, strInPort, strInClient, strDesc, strProto, strLease});
        return script.nAddResult;
    }
    int DeletePortMapping(const std::string& strExtPort, const std::string& strProto) override
    {
        script.Record({"DeletePortMapping", strExtPort, strProto});
        return 0;
    }
    std::string ErrorText(int nCode) override { return strprintf("fake error %d", nCode); }

private:
    GatewayScript& script;
};

class UPnP : public TestDataDirFixture
{
protected:
    GatewayScript script;

    UPnP()
    {
        mapArgs["-port"] = "31999";
        // The clock stands still until a test moves it, so a renewal falls due only when the test
        // says so.
        SetMockTime(NOW);
        SetUPnPGatewayFactoryForTesting(
            [this] { return std::unique_ptr<CUPnPGateway>(new FakeGateway(script)); });
    }
    ~UPnP() override
    {
        // The thread has to end first, because its gateway writes to this fixture's script. After
        // that the factory, which captures this, is removed and the changed globals are put back.
        MapPort(false);
        SetUPnPGatewayFactoryForTesting(nullptr);
        fDiscover = true;
        fRequestShutdown = false;
        LOCK(cs_mapLocalHost);
        mapLocalHost.clear();
    }

    // The record expected for a mapping: the same port outside and inside, the address that
    // FindValidIGD gave, the description, the protocol and the lease, in the order AddPortMapping
    // stores them.
    static std::vector<std::string> AddCall()
    {
        return {"AddPortMapping", "31999", "31999", LAN_ADDRESS, "Tavrin " + FormatFullVersion(), "TCP", "0"};
    }
    static std::vector<std::string> DeleteCall() { return {"DeletePortMapping", "31999", "TCP"}; }

    // Counts over the whole log so far. Tests end the text with a newline where the line must stop
    // there.
    size_t CountLog(const std::string& strLine) const
    {
        const std::string log = DebugLog();
        size_t n = 0;
        for (size_t pos = log.find(strLine); pos != std::string::npos; pos = log.find(strLine, pos + 1))
            n++;
        return n;
    }
};

TEST_F(UPnP, MapsRenewsAndDeletes)
{
    MapPort(true);
    ASSERT_TRUE(WaitUntil([&] { return script.Count("AddPortMapping") == 1; }));
    std::vector<std::vector<std::string> > vCalls = script.Calls();
    // The gateway search and the address query come before the mapping, so at the first
    // AddPortMapping the list holds exactly these three calls.
    ASSERT_EQ(vCalls.size(), 3u);
    EXPECT_EQ(vCalls[0], std::vector<std::string>{"FindValidIGD"});
    EXPECT_EQ(vCalls[1], std::vector<std::string>{"GetExternalIPAddress"});
    EXPECT_EQ(vCalls[2], AddCall());
    // The success line is written after the recorded call returns, so it has to be awaited. The
    // address line below comes before the mapping and can be checked directly.
    EXPECT_TRUE(WaitUntil([&] { return CountLog("UPnP Port Mapping successful.\n") == 1; }));
    EXPECT_EQ(CountLog("UPnP: ExternalIPAddress = 198.51.100.20\n"), 1u);
    EXPECT_EQ(GetnScore(CService(EXTERNAL_ADDRESS, 31999)), SCORE_UPNP);

    // Renewed once 1,200 s have passed, not before.
    SetMockTime(NOW + UPNP_RENEW_INTERVAL - 1);
    // Lets the thread look at the new time first. Without this the unchanged count would prove
    // nothing, as the thread might not have woken yet.
    ASSERT_TRUE(WaitForThreadPoll("tavrin-upnp"));
    EXPECT_EQ(script.Count("AddPortMapping"), 1u);
    SetMockTime(NOW + UPNP_RENEW_INTERVAL);
    ASSERT_TRUE(WaitUntil([&] { return script.Count("AddPortMapping") == 2; }));
    EXPECT_EQ(script.Calls().back(), AddCall());
    // A renewal repeats the mapping but not the address query.
    EXPECT_EQ(script.Count("GetExternalIPAddress"), 1u);

    // Returns after the thread has ended, so the deletion, its log line and the freed gateway are
    // checked without waiting.
    MapPort(false);
    EXPECT_EQ(script.Calls().back(), DeleteCall());
    EXPECT_EQ(script.Count("DeletePortMapping"), 1u);
    EXPECT_EQ(CountLog("UPNP_DeletePortMapping() returned : 0\n"), 1u);
    EXPECT_EQ(script.Live(), 0) << "the gateway's resources outlived the thread";
    // With no thread left there is no mapping to delete, and the count stays at one.
    MapPort(false);
    EXPECT_EQ(script.Count("DeletePortMapping"), 1u);
}

TEST_F(UPnP, WithoutDiscoveryTheExternalAddressIsNotAsked)
{
    fDiscover = false;
    MapPort(true);
    ASSERT_TRUE(WaitUntil([&] { return script.Count("AddPortMapping") == 1; }));
    // The renewal is run as well, to show that it does not ask for the address either.
    SetMockTime(NOW + UPNP_RENEW_INTERVAL);
    ASSERT_TRUE(WaitUntil([&] { return script.Count("AddPortMapping") == 2; }));
    MapPort(false);
    EXPECT_EQ(script.Count("GetExternalIPAddress"), 0u);
    EXPECT_EQ(GetnScore(CService(EXTERNAL_ADDRESS, 31999)), 0);
}

TEST_F(UPnP, NoValidGatewayEndsTheThread)
{
    // 0: none found; 2: one that is not connected; 3: a device that is no
    // internet gateway.
    size_t nRuns = 0;
    for (int nResult : {0, 2, 3}) {
        script.nIGDResult = nResult;
        MapPort(true);
        nRuns++;
        // The log keeps the lines of earlier turns, so the count is compared with the number of
        // runs. On the second turn, for example, the exit line must be there twice.
        EXPECT_TRUE(WaitUntil([&] { return script.Live() == 0 && CountLog("upnp thread exit\n") == nRuns; }))
            << nResult;
        EXPECT_EQ(CountLog("No valid UPnP IGDs found\n"), nRuns) << nResult;
        MapPort(false);
    }
    // None of the three runs got past the gateway search, so there was no mapping to make or
    // delete.
    EXPECT_EQ(script.Count("AddPortMapping") + script.Count("DeletePortMapping") +
                  script.Count("GetExternalIPAddress"),
              0u);
}

TEST_F(UPnP, ExternalAddressFailures)
{
    struct Case {
        const char* name;
        int nResult;
        std::string strExternal;
        std::string strLogged;
    };
    // The first row gives a usable address with an error code, the second a good code with empty
    // text. Either must keep the address out of the local table.
    const Case cases[] = {
        {"error code", 501, EXTERNAL_ADDRESS, "UPnP: GetExternalIPAddress() returned 501\n"},
        {"empty text", 0, "", "UPnP: GetExternalIPAddress failed.\n"},
    };
    for (const Case& c : cases) {
        script.nExternalResult = c.nResult;
        script.strExternal = c.strExternal;
        // Calls add up across the rows, so the wait is for one more than before. The mapping is
        // still made when the external address is not known.
        const size_t nAdds = script.Count("AddPortMapping");
        MapPort(true);
        ASSERT_TRUE(WaitUntil([&] { return script.Count("AddPortMapping") == nAdds + 1; })) << c.name;
        MapPort(false);
        EXPECT_EQ(CountLog(c.strLogged), 1u) << c.name;
        EXPECT_EQ(GetnScore(CService(EXTERNAL_ADDRESS, 31999)), 0) << c.name;
    }
}

TEST_F(UPnP, FailedMappingWaitsForTheNextPass)
{
    // Set before the thread starts, so every attempt in this test fails.
    script.nAddResult = 718;
    MapPort(true);
    const std::string strLine = "AddPortMapping(31999, 31999, 192.168.7.20) failed with code 718 (fake error 718)\n";
    ASSERT_TRUE(WaitUntil([&] { return CountLog(strLine) == 1; }));
    ASSERT_TRUE(WaitForThreadPoll("tavrin-upnp"));
    // After a poll at the same mock time there is still one attempt: a failure is not retried at
    // once, but at the renewal interval.
    EXPECT_EQ(script.Count("AddPortMapping"), 1u);
    SetMockTime(NOW + UPNP_RENEW_INTERVAL);
    ASSERT_TRUE(WaitUntil([&] { return CountLog(strLine) == 2; }));
    EXPECT_EQ(CountLog("UPnP Port Mapping successful."), 0u);
}

TEST_F(UPnP, ShutdownAndReplacementDeleteTheMapping)
{
    // Switching UPnP on again: the old thread deletes its mapping before the
    // new one maps.
    MapPort(true);
    ASSERT_TRUE(WaitUntil([&] { return script.Count("AddPortMapping") == 1; }));
    MapPort(true);
    ASSERT_TRUE(WaitUntil([&] { return script.Count("AddPortMapping") == 2; }));
    std::vector<std::vector<std::string> > vCalls = script.Calls();
    // Leaves the search and the address query out, so that the order of mapping and deleting
    // stands alone.
    std::vector<std::string> vNames;
    for (const std::vector<std::string>& vCall : vCalls)
        if (vCall[0] != "FindValidIGD" && vCall[0] != "GetExternalIPAddress")
            vNames.push_back(vCall[0]);
    EXPECT_EQ(vNames, (std::vector<std::string>{"AddPortMapping", "DeletePortMapping", "AddPortMapping"}));

    // A loop that ends because the node shuts down deletes it too.
    StartShutdown();
    // The renewal falls due while shutdown is requested. The thread must delete and end rather
    // than map again, so the count of mappings stays at 2.
    SetMockTime(NOW + UPNP_RENEW_INTERVAL);
    // The gateway is destroyed after its last call, so once none is alive the deletion has been
    // recorded.
    ASSERT_TRUE(WaitUntil([&] { return script.Live() == 0; }));
    EXPECT_EQ(script.Calls().back(), DeleteCall());
    EXPECT_EQ(script.Count("DeletePortMapping"), 2u);
    EXPECT_EQ(script.Count("AddPortMapping"), 2u);
    // The thread already deleted its mapping on the way out, and stopping it afterwards must not
    // do so again.
    MapPort(false);
    EXPECT_EQ(script.Count("DeletePortMapping"), 2u);
}

} // namespace
