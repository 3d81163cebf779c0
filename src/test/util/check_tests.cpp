#include "check.h"

#include "sync.h"
#include "test/lib/testutil.h"
#include "util.h"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace {

// A death-test pattern that matches text literally.
std::string Literal(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
            out += '\\';
        out += c;
    }
    return out;
}

// Every stop goes to standard error (the death test's pattern) and to the
// test's debug.log, which the dead child leaves behind.
class StopPathDeathTest : public TestDataDirFixture
{
protected:
    void SetUp() override { fPrintToConsole = false; }
};

TEST_F(StopPathDeathTest, EveryStopReachesStandardErrorAndDebugLog)
{
    struct Case {
        const char* name;
        std::function<void()> stop;
        std::string line; // what both outputs must hold
    };
    const Case cases[] = {
        {"always-on assertion", [] { ALWAYS_ASSERT(1 + 1 == 3); }, "Assertion `1 + 1 == 3' failed.\n"},
        {"assertion names the source from src/", [] { ALWAYS_ASSERT(sizeof(int) == 0); },
         "src/test/util/check_tests.cpp: "},
        {"message without a final newline", [] { AbortProcess("broken invariant: balance below zero"); },
         "broken invariant: balance below zero\n"},
        {"lock not held", [] {
             RecursiveMutex cs_example;
             AssertLockHeld(cs_example);
         },
         "Assertion failed: lock cs_example not held in src/test/util/check_tests.cpp:"},
    };
    for (const Case& c : cases) {
        const size_t nBefore = DebugLog().size();
        EXPECT_DEATH(c.stop(), Literal(c.line)) << c.name;
        EXPECT_NE(DebugLog().find(c.line, nBefore), std::string::npos) << c.name << "\n" << DebugLog();
    }
}

// A logger that never returns (its file a pipe nobody reads) must not keep
// the process from stopping: the line still reaches standard error.
TEST_F(StopPathDeathTest, StuckLoggerDoesNotBlockTheStop)
{
    EXPECT_DEATH(
        {
            boost::filesystem::remove(DebugLogPath());
            ASSERT_EQ(mkfifo(DebugLogPath().string().c_str(), 0600), 0);
            fReopenDebugLog = true;
            // Holds the log's lock while it waits in open() for a reader.
            static std::atomic<long> nLoggerTid{0};
            std::thread([] {
                nLoggerTid = syscall(SYS_gettid);
                LogPrintStr("never written\n");
            }).detach();
            // The kernel names the call a thread is blocked in.
            WaitUntil([] {
                const long nTid = nLoggerTid;
                if (nTid == 0)
                    return false;
                const long nCall = std::atol(ReadFileContent(strprintf("/proc/self/task/%ld/syscall", nTid)).c_str());
#ifdef SYS_open
                if (nCall == SYS_open)
                    return true;
#endif
                return nCall == SYS_openat;
            });
            AbortProcess("stopped while the log was stuck");
        },
        "stopped while the log was stuck");
}

} // namespace
