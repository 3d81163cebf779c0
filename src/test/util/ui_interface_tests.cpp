/*
 * Pins down the signals between core and front end, the daemon's handlers for them, and the
 * shutdown and log-reopen flags. The tests share the global uiInterface, and several start by
 * asserting that a signal has no slots, so each test must remove what it connects. Scoped
 * connections do this for single slots, and fixtures clean up after noui_connect and the signal
 * handlers. The flags are global too and are reset in the same way.
 */
#include "shutdown.h"
#include "test/lib/testutil.h"
#include "ui_interface.h"
#include "util.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace {

TEST(UIInterface, AskFeeWithoutSlotThrows)
{
    // A slot left over from another test would answer the call below, and nothing would be thrown.
    ASSERT_TRUE(uiInterface.AskFee.empty());
    EXPECT_THROW(uiInterface.AskFee(1000, "Sending..."), boost::signals2::no_slots_error);
}

// Every slot runs, but only the result of the last one connected is returned: false from b, then
// true from a once b is gone.
TEST(UIInterface, AskFeeTakesLastAnswer)
{
    std::vector<CAmount> fees;
    boost::signals2::scoped_connection a = uiInterface.AskFee.connect([&](CAmount fee, const std::string&) {
        fees.push_back(fee);
        return true;
    });
    boost::signals2::scoped_connection b = uiInterface.AskFee.connect([&](CAmount fee, const std::string&) {
        fees.push_back(-fee);
        return false;
    });
    EXPECT_FALSE(uiInterface.AskFee(7, "Sending..."));
    EXPECT_EQ(fees, (std::vector<CAmount>{7, -7})); // called in order of connection
    b.disconnect();
    EXPECT_TRUE(uiInterface.AskFee(8, ""));
}

TEST(UIInterface, TranslateWithoutSlotGivesNoAnswer)
{
    ASSERT_TRUE(uiInterface.Translate.empty());
    // Unlike AskFee, this signal reports the lack of a slot as an empty optional, so callers can
    // fall back to the untranslated text.
    boost::optional<std::string> answer = uiInterface.Translate("Error");
    EXPECT_FALSE(answer);
}

// Without a front end the notifications go nowhere: no exception, and no
// fallback that writes them to the log.
class UIInterfaceUnconnected : public TestDataDirFixture
{
};

TEST_F(UIInterfaceUnconnected, SignalsWithoutSlotsDoNothing)
{
    ASSERT_TRUE(uiInterface.MessageBox.empty());
    ASSERT_TRUE(uiInterface.StartupMessage.empty());
    ASSERT_TRUE(uiInterface.NotifyNumConnectionsChanged.empty());
    ASSERT_TRUE(uiInterface.NotifyAlertChanged.empty());
    ASSERT_TRUE(uiInterface.ShowProgress.empty());
    ASSERT_TRUE(uiInterface.BannedListChanged.empty());
    EXPECT_NO_THROW(uiInterface.MessageBox("m", "", CUIInterface::MSG_ERROR));
    EXPECT_NO_THROW(uiInterface.StartupMessage("loading"));
    EXPECT_NO_THROW(uiInterface.NotifyNumConnectionsChanged(3));
    EXPECT_NO_THROW(uiInterface.NotifyAlertChanged(uint256(), CT_DELETED));
    EXPECT_NO_THROW(uiInterface.ShowProgress("x", 50));
    EXPECT_NO_THROW(uiInterface.BannedListChanged());
    LogPrintStr(""); // let the log reach this test's directory
    EXPECT_EQ(DebugLog(), "");
}

TEST(UIInterface, NotificationArguments)
{
    std::vector<std::pair<uint256, ChangeType> > alerts;
    boost::signals2::scoped_connection c = uiInterface.NotifyAlertChanged.connect(
        [&](const uint256& hash, ChangeType status) { alerts.emplace_back(hash, status); });
    uiInterface.NotifyAlertChanged(uint256(5), CT_NEW);
    uiInterface.NotifyAlertChanged(uint256(6), CT_DELETED);
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0].first, uint256(5));
    EXPECT_EQ(alerts[0].second, CT_NEW);
    EXPECT_EQ(alerts[1].second, CT_DELETED);
    // The numbers are fixed as well as the names, so reordering the enum fails here.
    EXPECT_EQ((int)CT_NEW, 0);
    EXPECT_EQ((int)CT_UPDATED, 1);
    EXPECT_EQ((int)CT_DELETED, 2);

    int nSpare = 0, nStartup = 0;
    boost::signals2::scoped_connection s1 = uiInterface.SpareMessage.connect([&](const std::string&) { nSpare++; });
    boost::signals2::scoped_connection s2 = uiInterface.StartupMessage.connect([&](const std::string&) { nStartup++; });
    uiInterface.StartupMessage("x");
    EXPECT_EQ(nSpare, 0); // two members with one signature stay apart
    EXPECT_EQ(nStartup, 1);
}

TEST(UIInterface, StyleValues)
{
    // Warning and error both contain the information bit 0x400 and share 0x10000000; they differ
    // only in the low bits, 1 against 2.
    EXPECT_EQ((unsigned int)CUIInterface::MSG_INFORMATION, 0x00000400u);
    EXPECT_EQ((unsigned int)CUIInterface::MSG_WARNING, 0x10000401u);
    EXPECT_EQ((unsigned int)CUIInterface::MSG_ERROR, 0x10000402u);
    EXPECT_EQ((unsigned int)CUIInterface::BTN_MASK, 0x07FD4400u);
}

TEST(UIInterface, Caption)
{
    struct Case {
        unsigned int style;
        const char* caption;
        const char* shown;
    };
    // A predefined style replaces even a caption that was given. The match is on the whole value:
    // 0x10000002 lacks the 0x400 of MSG_ERROR and so keeps "Given".
    const Case cases[] = {
        {0x10000402, "Given", "Error"},
        {0x10000401, "", "Warning"},
        {0x00000400, "Given", "Information"},
        {0x10000002, "Given", "Given"}, // not a predefined style
        {0x00000002, "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MessageBoxCaption(c.caption, c.style), c.shown) << std::hex << c.style;

    // Connected only after the table, whose rows expect untranslated captions. The predefined
    // caption goes through Translate, so "Error" comes back as "T-Error".
    boost::signals2::scoped_connection t =
        uiInterface.Translate.connect([](const char* psz) { return std::string("T-") + psz; });
    EXPECT_EQ(MessageBoxCaption("x", CUIInterface::MSG_ERROR), "T-Error");
}

class NoUI : public TestDataDirFixture
{
protected:
    // Initialised when the fixture is constructed, thus before SetUp turns timestamps off. Without
    // them a log line starts with its own text, which DaemonHooks matches.
    bool fSavedTimestamps = fLogTimestamps;
    void SetUp() override { fLogTimestamps = false; }
    void TearDown() override
    {
        fLogTimestamps = fSavedTimestamps;
        // The test holds no connection objects for the slots made by noui_connect, so they are
        // removed wholesale. Left in place, they would break the tests that assert empty signals.
        uiInterface.MessageBox.disconnect_all_slots();
        uiInterface.AskFee.disconnect_all_slots();
        uiInterface.StartupMessage.disconnect_all_slots();
    }
};

TEST_F(NoUI, DaemonHooks)
{
    noui_connect();
    EXPECT_TRUE(uiInterface.Translate.empty());
    // The daemon has nobody to ask, so its slot accepts the fee.
    EXPECT_TRUE(uiInterface.AskFee(100000, "Sending..."));

    testing::internal::CaptureStderr();
    uiInterface.MessageBox("disk full", "", CUIInterface::MSG_ERROR);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: disk full\n");
    testing::internal::CaptureStderr();
    uiInterface.MessageBox("odd", "Mine", 0x10000002);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Mine: odd\n");
    uiInterface.StartupMessage("Loading block index...");

    // The added newline lets a search for "\n: disk full\n" also match on the first line of the
    // log. Standard error shows the caption chosen by style, while the log keeps the one passed
    // in.
    std::string log = "\n" + DebugLog();
    EXPECT_NE(log.find("\n: disk full\n"), std::string::npos) << log; // the given, empty caption
    EXPECT_NE(log.find("\nMine: odd\n"), std::string::npos) << log;
    EXPECT_NE(log.find("init message: Loading block index...\n"), std::string::npos) << log;
}

class Shutdown : public ::testing::Test
{
protected:
    void TearDown() override
    {
        fRequestShutdown = false;
        fReopenDebugLog = false;
        signal(SIGTERM, SIG_DFL);
        signal(SIGINT, SIG_DFL);
        signal(SIGHUP, SIG_DFL);
    }

    // Returns void because ASSERT_EQ needs it; a failure ends only this function, not the calling
    // test.
    static void Install(int sig, void (*handler)(int))
    {
        struct sigaction sa;
        sa.sa_handler = handler;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;
        ASSERT_EQ(sigaction(sig, &sa, nullptr), 0);
    }
};

TEST_F(Shutdown, StartShutdownSetsTheFlagForGood)
{
    fRequestShutdown = false;
    EXPECT_FALSE(ShutdownRequested());
    StartShutdown();
    EXPECT_TRUE(ShutdownRequested());
    // A second request must leave the flag set, not toggle it.
    StartShutdown();
    EXPECT_TRUE(ShutdownRequested());
}

TEST_F(Shutdown, ProcessSignals)
{
    struct Case {
        int sig;
        bool shutdown;
        bool reopen;
    };
    const Case cases[] = {
        {SIGTERM, true, false},
        {SIGINT, true, false},
        {SIGHUP, false, true},
    };
    Install(SIGTERM, HandleSIGTERM);
    Install(SIGINT, HandleSIGTERM);
    Install(SIGHUP, HandleSIGHUP);
    for (const Case& c : cases) {
        // Both flags are cleared for each row, or the shutdown request from SIGTERM would still be
        // set when SIGHUP is checked.
        fRequestShutdown = false;
        fReopenDebugLog = false;
        // raise returns only after the handler has run, so the flags can be read at once.
        ASSERT_EQ(raise(c.sig), 0);
        EXPECT_EQ(ShutdownRequested(), c.shutdown) << c.sig;
        EXPECT_EQ(fReopenDebugLog.load(), c.reopen) << c.sig;
    }
}

} // namespace
