/*
 * Checks which text GetWarnings picks for its "statusbar" and "rpc" forms when a misc warning, the
 * -testsafemode argument and network alerts compete. The fixture installs a fake peer service, and
 * the table test fills its alert list before asking for the two texts. Misc warning, arguments and
 * peer service are process-wide, so the fixture clears or restores them after each test.
 */
#include "warnings.h"

#include "peerservices.h"
#include "util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The network as the warnings see it: a fixed list of applying alerts.
class FakeAlerts final : public CPeerServices
{
public:
    std::vector<CAlertWarning> alerts;

    void Misbehaving(CNode*, int) override {}
    void AnnounceNewTip(const uint256&, int, int) override {}
    void PushGetBlocks(CNode*, CBlockIndex*, const uint256&) override {}
    void AskForBlock(CNode*, const uint256&) override {}
    size_t PeerCount() override { return 0; }
    std::vector<CAlertWarning> AlertsApplyingToMe() override { return alerts; }
};

class Warnings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        strSavedMisc = GetMiscWarning();
        SetPeerServices(&fake);
    }
    void TearDown() override
    {
        // The fake is a member of the fixture, so the global must let go of it before the fixture
        // is destroyed.
        SetPeerServices(nullptr);
        SetMiscWarning(strSavedMisc);
        mapArgs.erase("-testsafemode");
    }

    FakeAlerts fake;
    std::string strSavedMisc;
};

TEST_F(Warnings, StrongestSourceWins)
{
    struct Case {
        const char* name;
        std::string misc;
        std::vector<CAlertWarning> alerts;
        bool fTestSafeMode;
        std::string statusBar;
        std::string rpc;
    };
    // An alert of priority 5 reaches the status bar when no misc text is set, but the RPC text
    // stays as it was: empty, or "test" with the argument set.
    const Case cases[] = {
        {"nothing", "", {}, false, "", ""},
        {"test safe mode", "", {}, true, "", "test"},
        // Priority 1000 is not above 1000: the RPC form stays empty.
        {"misc alone", "disk low", {}, false, "disk low", ""},
        {"alert 1000 does not replace misc", "disk low", {{1000, "alert"}}, false, "disk low", ""},
        {"alert 1001 replaces misc", "disk low", {{1001, "upgrade"}}, false, "upgrade", "upgrade"},
        {"alert 1001 replaces test", "", {{1001, "upgrade"}}, true, "upgrade", "upgrade"},
        {"low alert without misc", "", {{5, "note"}}, false, "note", ""},
        {"low alert keeps test", "", {{5, "note"}}, true, "note", "test"},
        {"highest of several", "", {{1001, "a"}, {3000, "b"}, {2000, "c"}}, false, "b", "b"},
        // The RPC text is that of the last alert above 1000 that won a round.
        {"climbing", "", {{1001, "a"}, {999, "x"}, {1500, "b"}}, false, "b", "b"},
        {"equal priorities: first stays", "", {{2000, "first"}, {2000, "second"}}, false, "first", "first"},
        {"zero priority never counts", "", {{0, "zero"}}, false, "", ""},
    };
    for (const Case& c : cases) {
        SetMiscWarning(c.misc);
        fake.alerts = c.alerts;
        // mapArgs outlives a case, so a false case has to remove what a true case before it left
        // behind.
        if (c.fTestSafeMode)
            mapArgs["-testsafemode"] = "1";
        else
            mapArgs.erase("-testsafemode");
        EXPECT_EQ(GetWarnings("statusbar"), c.statusBar) << c.name;
        EXPECT_EQ(GetWarnings("rpc"), c.rpc) << c.name;
    }
}

TEST_F(Warnings, NoNetworkMeansNoAlerts)
{
    SetPeerServices(nullptr);
    SetMiscWarning("");
    EXPECT_TRUE(PeerServices().AlertsApplyingToMe().empty());
    EXPECT_EQ(GetWarnings("statusbar"), "");
}

TEST(WarningsDeathTest, OtherArgumentStops)
{
    // The statement runs in a child process, so its end does not stop the test run.
    EXPECT_DEATH(GetWarnings("gui"), "GetWarnings\\(\\) : invalid parameter");
}

} // namespace
