/*
 * Tests the debug log from the single write up to its special states: time stamps, categories,
 * reopening, lines held back, captured output, exception reports and cutting an oversized file.
 * The Logging fixture fixes the clock and notes the file's size, so that Logged() returns just the
 * text written by the running test. Much of the state is global, such as the flags, the option
 * maps and the cached data directory, and a test that redirects the log points it back afterwards.
 * The set of accepted categories belongs to a thread instead, so category tests run their calls in
 * a new thread.
 */
#include "shutdown.h"
#include "test/lib/testutil.h"
#include "util.h"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fs = boost::filesystem;

namespace {

const int64_t T0 = 1522219973; // 2018-03-28 06:52:53 UTC
// Ends with the blank that separates stamp and text, so strlen(STAMP) is where the text of a line
// begins.
const char* const STAMP = "2018-03-28 06:52:53 ";

// Logs into the test's own debug.log with time stamps from a fixed clock.
class Logging : public TestDataDirFixture
{
protected:
    // These initializers run when the fixture is constructed, before SetUp() changes the flags, so
    // they hold the values that TearDown() restores.
    bool fSavedTimestamps = fLogTimestamps;
    bool fSavedConsole = fPrintToConsole;
    bool fSavedDebug = fDebug;
    // Size of debug.log when the test begins. It is an offset into that one file and means nothing
    // for a file opened later in its place.
    size_t nStart = 0;

    void SetUp() override
    {
        // With console output on, nothing would reach the file that these tests read.
        fPrintToConsole = false;
        fLogTimestamps = true;
        // Makes stamps predictable; it has to come before the first line is written.
        SetMockTime(T0);
        // End whatever line an earlier test left open, then note where this
        // test's text begins.
        LogPrintStr("\n");
        nStart = DebugLog().size();
    }

    void TearDown() override
    {
        fLogTimestamps = fSavedTimestamps;
        fPrintToConsole = fSavedConsole;
        fDebug = fSavedDebug;
    }

    // Throws std::out_of_range if the file is shorter than nStart, as a freshly reopened one can
    // be. Tests that replace the file read it whole instead.
    std::string Logged() const { return DebugLog().substr(nStart); }
};

TEST_F(Logging, WritesIntoTheDataDirectory)
{
    EXPECT_TRUE(fs::exists(DebugLogPath()));
    // The result counts the caller's text, "x=5\n", and not the stamp in front of it.
    EXPECT_EQ(LogPrintf("%s=%d\n", "x", 5), 4);
    EXPECT_EQ(Logged(), std::string(STAMP) + "x=5\n");
}

TEST_F(Logging, TimeStampsStartLines)
{
    struct Case {
        std::vector<std::string> texts;
        std::string expected;
    };
    const std::string S = STAMP;
    // A stamp is due only if the text before ended its line. "a" then "b\n" share one stamp, and
    // "c\n" gets a new one. An empty text writes nothing and leaves that state as it was.
    const Case cases[] = {
        {{"a", "b\n", "c\n"}, S + "ab\n" + S + "c\n"},
        {{"a", "", "b\n"}, S + "ab\n"},
        {{"x\n", "", "y\n"}, S + "x\n" + S + "y\n"},
        {{"two\nlines\n"}, S + "two\nlines\n"}, // one stamp per call, not per line
    };
    for (const Case& c : cases) {
        size_t nBefore = DebugLog().size();
        std::string label;
        for (const std::string& t : c.texts) {
            // An empty text returns 0, which here means nothing to write and not a failure.
            EXPECT_EQ(LogPrintStr(t), (int)t.size()) << t;
            label += "[" + t + "]";
        }
        EXPECT_EQ(DebugLog().substr(nBefore), c.expected) << label;
    }
}

TEST_F(Logging, NoTimeStampsWhenOff)
{
    fLogTimestamps = false;
    LogPrintStr("plain\n");
    EXPECT_EQ(Logged(), "plain\n");
}

TEST_F(Logging, StampFollowsMockTime)
{
    SetMockTime(0);
    // One day after the epoch, so the expected stamp is the second of January 1970.
    SetMockTime(86400);
    LogPrintStr("z\n");
    EXPECT_EQ(Logged(), "1970-01-02 00:00:00 z\n");
}

TEST_F(Logging, ConsoleTakesTextUnchanged)
{
    // Console output replaces the file: the text appears there without a stamp, and the log gains
    // nothing.
    fPrintToConsole = true;
    testing::internal::CaptureStdout();
    int n = LogPrintStr("hello");
    LogPrintStr(" world\n");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(n, 5);
    EXPECT_EQ(out, "hello world\n");
    EXPECT_EQ(Logged(), "");
}

TEST_F(Logging, ReportErrorLogsWhateverTheDebugSettings)
{
    fDebug = false;
    // The result is false, so a caller can report and fail in one return statement. The "ERROR: "
    // prefix and the final newline are added by the function.
    EXPECT_FALSE(ReportError("CheckBlock() : size limits failed"));
    EXPECT_FALSE(ReportError("%s : %d", "f", 3));
    EXPECT_EQ(Logged(), std::string(STAMP) + "ERROR: CheckBlock() : size limits failed\n" + STAMP + "ERROR: f : 3\n");
}

TEST_F(Logging, Categories)
{
    struct Case {
        bool fDebugOn;
        std::vector<std::string> values; // of -debug
        const char* category;            // nullptr: a plain line
        bool accepted;
    };
    // A category passes only if fDebug is on and its exact name, or an empty value, is among the
    // -debug values. A plain line passes regardless, and "Net" does not match "net".
    const Case cases[] = {
        {true, {"net", "rand"}, "net", true},
        {true, {"net", "rand"}, "rand", true},
        {true, {"net", "rand"}, "mempool", false},
        {true, {"net", "rand"}, nullptr, true},
        {true, {""}, "mempool", true}, // bare -debug: every category
        {true, {"net", ""}, "coinstake", true},
        {true, {}, "net", false},
        {false, {""}, "net", false},
        {false, {""}, nullptr, true},
        {true, {"Net"}, "net", false},
    };
    for (const Case& c : cases) {
        fDebug = c.fDebugOn;
        mapMultiArgs["-debug"] = c.values;
        // Each thread reads the -debug values once, so each case gets a thread.
        bool fAccepted = !c.accepted;
        // Both results start with values that no case expects, so a thread that left them unset
        // would be noticed.
        int nWritten = -1;
        std::thread t([&] {
            fAccepted = LogAcceptCategory(c.category);
            nWritten = LogPrint(c.category, "%s\n", "line");
        });
        t.join();
        std::string label = std::string(c.category ? c.category : "(plain)") + (c.fDebugOn ? " debug" : " nodebug");
        EXPECT_EQ(fAccepted, c.accepted) << label;
        // "line\n" has five characters; a rejected line returns 0.
        EXPECT_EQ(nWritten, c.accepted ? 5 : 0) << label;
    }
}

TEST_F(Logging, LineOfCategoryOffEvaluatesNothing)
{
    // Each thread reads the -debug values once, so each case gets a thread.
    for (const bool fOn : {false, true}) {
        fDebug = true;
        mapMultiArgs["-debug"] = {fOn ? "net" : "rand"};
        int nEvaluated = 0;
        std::thread t([&] {
            // The increment is a side effect inside an argument, so the counter shows whether the
            // arguments were evaluated. A switched-off category must skip that work altogether,
            // not just drop the finished text.
            LogPrint("net", "%s %d\n", "argument", ++nEvaluated);
        });
        t.join();
        EXPECT_EQ(nEvaluated, fOn ? 1 : 0) << fOn;
    }
}

TEST_F(Logging, ThreadKeepsItsCategorySet)
{
    fDebug = true;
    mapMultiArgs["-debug"] = {"net"};
    bool fFirst = false, fSecond = true;
    std::thread t([&] {
        fFirst = LogAcceptCategory("net");
        // The first call has already built this thread's set. The main thread is waiting in
        // join(), so changing the map here does not race with it.
        mapMultiArgs["-debug"] = {"rand"};
        fSecond = LogAcceptCategory("net");
    });
    t.join();
    EXPECT_TRUE(fFirst);
    EXPECT_TRUE(fSecond); // later settings do not reach a thread that has its set
}

TEST_F(Logging, LinesOfThreadsNeverInterleave)
{
    const int nThreads = 4, nLines = 200;
    std::vector<std::thread> threads;
    for (int i = 0; i < nThreads; i++)
        threads.emplace_back([i] {
            // Each line carries its thread and its sequence number, so the reader below can check
            // both that lines are whole and that they are in order.
            for (int j = 0; j < nLines; j++)
                LogPrintf("thread %d line %d\n", i, j);
        });
    for (std::thread& t : threads)
        t.join();

    std::vector<std::string> lines;
    std::string text = Logged();
    ASSERT_FALSE(text.empty());
    // Takes off the last newline, so that splitting gives exactly 800 lines and no empty one after
    // them. pop_back() on an empty string is undefined, hence the assertion before it.
    text.pop_back();
    ParseString(text, '\n', lines);
    ASSERT_EQ(lines.size(), (size_t)nThreads * nLines);
    // The line number expected next from each thread. Threads may mix in any order, but the lines
    // of one thread must keep theirs.
    std::vector<int> next(nThreads, 0);
    for (const std::string& line : lines) {
        // Has to stop the test on a mismatch, because the next step skips the stamp by its length.
        ASSERT_EQ(line.compare(0, strlen(STAMP), STAMP), 0) << line;
        int i = -1, j = -1;
        ASSERT_EQ(sscanf(line.c_str() + strlen(STAMP), "thread %d line %d", &i, &j), 2) << line;
        // Guards the index into next.
        ASSERT_TRUE(i >= 0 && i < nThreads) << line;
        EXPECT_EQ(j, next[i]++) << line;
    }
}

TEST_F(Logging, HangUpReopensMovedFile)
{
    LogPrintStr("one\n");
    // A rename does not affect the open stream, so the next line still goes to the moved file.
    fs::rename(DebugLogPath(), DataDir() / "debug.log.1");
    LogPrintStr("still old\n");
    // The handler only raises the flag; the reopening is done by the next write, which clears it
    // again.
    HandleSIGHUP(1);
    EXPECT_TRUE(fReopenDebugLog);
    LogPrintStr("two\n");
    EXPECT_FALSE(fReopenDebugLog);
    // The new file starts empty, so it is compared whole. nStart belongs to the moved file and is
    // applied there.
    EXPECT_EQ(DebugLog(), std::string(STAMP) + "two\n");
    std::string old = ReadFileContent(DataDir() / "debug.log.1").substr(nStart);
    EXPECT_EQ(old, std::string(STAMP) + "one\n" + STAMP + "still old\n");
}

// A line logged before the network is chosen waits for the final directory
// instead of opening (and later shrinking) the other network's file.
TEST_F(Logging, HeldLinesGoToTheFinalDirectory)
{
    // From here on lines are kept in memory, though the caller still gets the normal count back.
    HoldDebugLog(true);
    EXPECT_EQ(LogPrintStr("early\n"), 6);
    fs::path final = DataDir() / "final";
    fs::create_directory(final);
    mapArgs["-datadir"] = final.string();
    ClearDatadirCache();
    EXPECT_FALSE(fs::exists(final / "debug.log")); // nothing opened meanwhile
    // Ending the hold lets the kept line go to the directory chosen in the meantime. The early
    // line keeps its own stamp and comes before the later one.
    HoldDebugLog(false);
    EXPECT_EQ(LogPrintStr("later\n"), 6);
    EXPECT_EQ(ReadFileContent(final / "debug.log"), std::string(STAMP) + "early\n" + STAMP + "later\n");

    // Points the log back at the test's directory; the open file changes only because the reopen
    // flag is raised as well. The held line must not have been written here too.
    mapArgs["-datadir"] = DataDir().string();
    ClearDatadirCache();
    fReopenDebugLog = true;
    LogPrintStr("back\n");
    EXPECT_EQ(Logged().find("early"), std::string::npos);
}

TEST_F(Logging, FailedReopenDropsLinesUntilNextReopen)
{
    fs::path missing = DataDir() / "gone";
    fs::create_directory(missing);
    mapArgs["-datadir"] = missing.string();
    ClearDatadirCache();
    (void)GetDataDir(); // cache it
    // The directory goes away while its path is still cached, so the reopening tries a path that
    // no longer exists and fails.
    fs::remove(missing);
    fReopenDebugLog = true;
    EXPECT_EQ(LogPrintStr("lost\n"), 0);
    // No new reopen was asked for, so this line is dropped as well.
    EXPECT_EQ(LogPrintStr("lost too\n"), 0);

    mapArgs["-datadir"] = DataDir().string();
    ClearDatadirCache();
    // A valid directory alone does not bring the log back; the flag makes the next write try to
    // open the file again.
    fReopenDebugLog = true;
    EXPECT_EQ(LogPrintStr("back\n"), 5);
    std::string text = Logged();
    EXPECT_EQ(text.find("lost"), std::string::npos);
    EXPECT_NE(text.find("back\n"), std::string::npos);
}

class ExceptionReport : public Logging
{
};

TEST_F(ExceptionReport, UnknownException)
{
    testing::internal::CaptureStderr();
    // A null pointer stands for an exception that is not derived from std::exception, so there is
    // no type or text to print.
    PrintExceptionContinue(nullptr, "net");
    std::string err = testing::internal::GetCapturedStderr();
    const std::string message = "UNKNOWN EXCEPTION       \ntavrin in net       \n";
    const std::string report = "\n\n************************\n" + message + "\n";
    EXPECT_EQ(err, report);
    // The whole report is one write, so it gets a single stamp, placed before its leading blank
    // lines.
    EXPECT_EQ(Logged(), STAMP + report);
    EXPECT_EQ(GetMiscWarning(), message);
}

TEST_F(ExceptionReport, StandardExceptionIsRethrown)
{
    testing::internal::CaptureStderr();
    try {
        try {
            throw std::runtime_error("disk gone");
        } catch (const std::exception& e) {
            // Prints like the continuing variant but then throws the exception on, which the outer
            // handler catches with its type and text intact.
            PrintException(&e, "tavrin-loadblk");
        }
        FAIL() << "not rethrown";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "disk gone");
    }
    std::string err = testing::internal::GetCapturedStderr();
    // The type name depends on the compiler, so the expected text is built from typeid rather than
    // spelled out.
    const std::string message = std::string("EXCEPTION: ") + typeid(std::runtime_error).name() +
                                "       \ndisk gone       \ntavrin in tavrin-loadblk       \n";
    EXPECT_EQ(err, "\n\n************************\n" + message + "\n");
    EXPECT_EQ(GetMiscWarning(), message);
}

class ShrinkLog : public TestDataDirFixture
{
};

TEST_F(ShrinkLog, CutsOnlyAboveTheLimit)
{
    struct Case {
        size_t size;
        size_t expectedSize;
    };
    // The limit is inclusive: 10000000 bytes stay untouched, while one byte more cuts the file
    // down to its last 200000 bytes.
    const Case cases[] = {
        {10000000, 10000000},
        {10000001, 200000},
        {12345678, 200000},
        {100, 100},
    };
    fs::path path = DebugLogPath();
    for (const Case& c : cases) {
        std::string content(c.size, 'a');
        // Mark the tail so that the kept part can be told from the head.
        for (size_t i = 0; i < 200000 && i < c.size; i++)
            content[c.size - 1 - i] = (char)('0' + i % 10);
        ASSERT_TRUE(WriteFileContent(path, content));
        ShrinkDebugFile();
        std::string after = ReadFileContent(path);
        ASSERT_EQ(after.size(), c.expectedSize) << c.size;
        // For 10000001 bytes the kept part starts at offset 9800001. Compared with == inside
        // EXPECT_TRUE, so that a failure does not print megabytes of text.
        EXPECT_TRUE(after == content.substr(c.size - c.expectedSize)) << c.size;
    }
    fs::remove(path);
    ShrinkDebugFile(); // no file: nothing happens
    EXPECT_FALSE(fs::exists(path));
}

TEST(MiscWarning, SetAndGet)
{
    // The warning is global to the process, so it is put back at the end.
    std::string saved = GetMiscWarning();
    SetMiscWarning("w1");
    EXPECT_EQ(GetMiscWarning(), "w1");
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; i++)
        threads.emplace_back([i] {
            for (int j = 0; j < 1000; j++) {
                // Thread i writes 10 + i copies of its own letter; thread 2, for example, writes
                // twelve times 'c'. A value mixed from two writers would differ in its letters.
                SetMiscWarning(std::string(10 + i, 'a' + i));
                std::string w = GetMiscWarning();
                // The text may come from another thread, so only its form is checked. "w1" cannot
                // appear, because a thread has set its own value before it reads.
                EXPECT_TRUE(w.size() >= 10 && w == std::string(w.size(), w[0])) << w;
            }
        });
    for (std::thread& t : threads)
        t.join();
    SetMiscWarning(saved);
}

} // namespace

namespace {

TEST_F(Logging, CategoryTestLeavesTheSettingsAlone)
{
    // Other threads read the settings maps without a lock, so a category test
    // must not add an entry for an absent -debug.
    fDebug = true;
    // Looking up the missing option with [] would insert it, and the count at the end would be 1.
    mapMultiArgs.erase("-debug");
    bool fAccepted = true;
    std::thread t([&] { fAccepted = LogAcceptCategory("net"); });
    t.join();
    EXPECT_FALSE(fAccepted);
    EXPECT_EQ(mapMultiArgs.count("-debug"), 0u);
}

// Runs the scope in another working directory.
class ScopedWorkingDirectory
{
public:
    // The old directory is stored by the initializer, before the body changes to the new one. Keep
    // that order, or the wrong directory would be restored.
    explicit ScopedWorkingDirectory(const fs::path& path) : saved(fs::current_path()) { fs::current_path(path); }
    ~ScopedWorkingDirectory() { fs::current_path(saved); }

private:
    fs::path saved;
};

TEST_F(Logging, NothingIsWrittenOutsideAnUnknownDataDirectory)
{
    fs::path elsewhere = DataDir() / "started-here";
    fs::create_directory(elsewhere);
    ScopedWorkingDirectory cwd(elsewhere);
    const std::string big(10000001, 'o'); // a file of someone else's, above the cut limit
    ASSERT_TRUE(WriteFileContent(elsewhere / "debug.log", big));

    // The data directory cannot be found, so GetDataDir() is empty. Joining "debug.log" to an
    // empty path gives a relative name, which would mean the file in the working directory; the
    // file planted there makes such a mistake visible.
    mapArgs["-datadir"] = (DataDir() / "no-such-dir").string();
    ClearDatadirCache();
    ASSERT_TRUE(GetDataDir().empty());
    fReopenDebugLog = true;
    EXPECT_EQ(LogPrintStr("stray\n"), 0);
    // The planted file is above the cut limit, so shrinking a relative "debug.log" would change
    // it.
    ShrinkDebugFile();
    EXPECT_TRUE(ReadFileContent(elsewhere / "debug.log") == big);
    EXPECT_FALSE(fs::exists(DataDir() / "no-such-dir"));

    // Gives the log a valid directory again and shows that writing recovers after the failed
    // reopening.
    mapArgs["-datadir"] = DataDir().string();
    ClearDatadirCache();
    fReopenDebugLog = true;
    EXPECT_EQ(LogPrintStr("back\n"), 5);
    EXPECT_NE(Logged().find("back\n"), std::string::npos);
}

} // namespace

TEST_F(Logging, CaptureHoldsTheThreadsLinesUntilEmitted)
{
    std::string held;
    std::string inner;
    {
        CLogCapture outer;
        LogPrintf("first %d\n", 1);
        {
            // While it exists, the inner capture receives this thread's lines, and the outer one
            // does not see them.
            CLogCapture nested;
            ReportError("inside");
            // Taking the text also empties the capture, as the next check shows.
            inner = nested.Take();
            EXPECT_TRUE(nested.Empty());
        }
        // Another thread's lines are written at once.
        std::thread([] { LogPrintStr("other thread\n"); }).join();
        // The stop path is never held.
        LogPrintStrNoWait("no wait\n");
        fPrintToConsole = true; // the console path is held too
        testing::internal::CaptureStdout();
        LogPrintStr("second\n");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        fPrintToConsole = false;
        EXPECT_FALSE(outer.Empty());
        // The text is copied out while the capture still exists, to be emitted after the scope has
        // ended.
        held = outer.Take();
    }
    EXPECT_EQ(inner, "ERROR: inside\n");
    // Captured text has no stamps, since those are added when it is written. The inner line, the
    // other thread's line and the line that does not wait are all absent.
    EXPECT_EQ(held, "first 1\nsecond\n");
    EXPECT_EQ(Logged(), std::string(STAMP) + "other thread\n" + STAMP + "no wait\n");
    // Emitted as one write, so the two held lines share one stamp and stand after the lines
    // written meanwhile. The empty text that follows adds neither a stamp nor a line.
    CLogCapture::Emit(held);
    CLogCapture::Emit("");
    EXPECT_EQ(Logged(), std::string(STAMP) + "other thread\n" + STAMP + "no wait\n" + STAMP + "first 1\nsecond\n");
}
