// The pace of refusal lines: per kind and sender address, in windows of the
// mock clock, with a bound on all lines of a window.

#include "refusallog.h"

#include "netbase.h"
#include "utilstrencodings.h"
#include "utiltime.h"

#include "test/lib/testutil.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Not a multiple of 60: windows cut at whole clock minutes would change 20 seconds in, and the
// case at second 59 would then be allowed.
const int64_t T0 = 1600000000;

class RefusalLog : public TestDataDirFixture
{
protected:
    // The mock clock belongs to the process and not to the fixture, so it must not stay set for
    // later tests.
    void TearDown() override { SetMockTime(0); }
};

TEST_F(RefusalLog, AFewLinesAWindowPerKindAndSenderAddress)
{
    CRefusalLog refusals;
    struct Case {
        const char* name;
        int64_t nAt;
        const char* pszKind;
        const char* pszSender;
        bool fAllowed;
    };
    // The cases share one CRefusalLog and depend on their order. Ports 100 and 200 of one address
    // use up the same three lines, so the fourth ping is refused, while another kind or address
    // has its own count. The refusals at seconds 3 and 59 are the 2 lines reported at second 60.
    const Case cases[] = {
        {"first", 0, "ping", "203.0.113.1:100", true},
        {"second", 1, "ping", "203.0.113.1:100", true},
        {"third, from another port", 2, "ping", "203.0.113.1:200", true},
        {"fourth", 3, "ping", "203.0.113.1:100", false},
        {"another kind", 4, "vote", "203.0.113.1:100", true},
        {"another address", 5, "ping", "203.0.113.2:100", true},
        {"the window's last second", 59, "ping", "203.0.113.1:100", false},
        {"the next window", 60, "ping", "203.0.113.1:100", true},
        {"a clock set back", 30, "ping", "203.0.113.1:100", true},
    };
    DebugLogMark log;
    for (const Case& c : cases) {
        SetMockTime(T0 + c.nAt);
        EXPECT_EQ(refusals.Allow(c.pszKind, CService(c.pszSender)), c.fAllowed) << c.name;
    }
    const std::string strLogged = log.Since();
    EXPECT_NE(strLogged.find("Refused messages: 2 lines held back in the last window (at most 3 a window per kind "
                             "and sender)\n"),
              std::string::npos)
        << strLogged;
    // Searching from one past the first match finds only a second summary line.
    EXPECT_EQ(strLogged.find("Refused messages:", strLogged.find("Refused messages:") + 1), std::string::npos)
        << "the window set back held none back: " << strLogged;
}

TEST_F(RefusalLog, AtMostAWindowsLinesInAll)
{
    CRefusalLog refusals;
    SetMockTime(T0);
    int nAllowed = 0;
    // Each address sends a single line, so the limit per sender is never reached and only the
    // bound on the whole window can refuse.
    for (int i = 0; i < 2 * REFUSAL_LINES_PER_WINDOW; i++) {
        // Spreads i over two address bytes to keep senders distinct: 300 gives 10.1.44.1.
        const CNetAddr sender(strprintf("10.%d.%d.1", i / 256, i % 256));
        nAllowed += refusals.Allow("ping", sender) ? 1 : 0;
    }
    EXPECT_EQ(nAllowed, REFUSAL_LINES_PER_WINDOW);
    DebugLogMark log;
    // Half of the 2 * REFUSAL_LINES_PER_WINDOW lines were held back. That count is logged when the
    // first line of the next window comes in, so the log mark has to be set before it.
    SetMockTime(T0 + REFUSAL_WINDOW_SECONDS);
    EXPECT_TRUE(refusals.Allow("ping", CNetAddr("10.200.0.1")));
    EXPECT_NE(log.Since().find(strprintf("Refused messages: %d lines held back", REFUSAL_LINES_PER_WINDOW)),
              std::string::npos)
        << log.Since();
}

} // namespace
