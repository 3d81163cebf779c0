/*
 * Checks that runCommand writes to the log when a command fails and not when it succeeds, that its
 * text goes through a shell, and that RenameThread changes the name the system reports for the
 * calling thread. Log timestamps are off during the runCommand tests so the log can be compared as
 * exact text.
 */
#include "test/lib/testutil.h"
#include "util.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <string>
#include <thread>

namespace {

class RunCommand : public TestDataDirFixture
{
protected:
    bool fSavedTimestamps = fLogTimestamps;
    void SetUp() override { fLogTimestamps = false; }
    void TearDown() override { fLogTimestamps = fSavedTimestamps; }
};

TEST_F(RunCommand, LogsOnlyFailures)
{
    runCommand("true");
    EXPECT_EQ(DebugLog(), "");

    runCommand("exit 1");
    // system() returns a wait status with the exit code in its second byte, so exit code 1 shows
    // as 1 * 256.
    EXPECT_EQ(DebugLog(), "runCommand error: system(exit 1) returned 256\n");

    // The command really runs, through the shell.
    boost::filesystem::path marker = DataDir() / "ran";
    runCommand("echo -n $((1+2)) > '" + marker.string() + "'");
    EXPECT_EQ(ReadFileContent(marker), "3");
}

TEST(RenameThread, NamesTheCallingThread)
{
    struct Case {
        const char* name;
        const char* shown;
    };
    const Case cases[] = {
        {"tavrin-miner", "tavrin-miner"},
        {"tavrin-loadblk", "tavrin-loadblk"},
        {"tavrin-very-long-role-name", "tavrin-very-lon"}, // the system keeps 15 characters
    };
    for (const Case& c : cases) {
        char buf[64] = "";
        // The rename runs in a thread of its own so the test runner keeps its name; join() makes
        // buf ready to read.
        std::thread t([&] {
            RenameThread(c.name);
            pthread_getname_np(pthread_self(), buf, sizeof(buf));
        });
        t.join();
        EXPECT_STREQ(buf, c.shown) << c.name;
    }
}

} // namespace
