#ifndef TAVRIN_TEST_LIB_TESTUTIL_H
#define TAVRIN_TEST_LIB_TESTUTIL_H

// Shared helpers for unit tests.
//
// Every test binary (see main.cpp here) runs with HOME and -datadir pointing at
// a private temporary directory, so no test ever writes to the user's real data
// directory, and stray log lines land there too.
//
// For a fresh, empty data directory of its own a test uses TempDataDir (RAII)
// or derives its fixture from TestDataDirFixture:
//
//   class MyTest : public TestDataDirFixture {};
//   TEST_F(MyTest, WritesFile) { auto p = DataDir() / "x.dat"; ... }
//
// While a TempDataDir lives:
//   - mapArgs["-datadir"] names its directory (an existing, empty directory),
//     and the data-directory cache is cleared, so GetDataDir() finds it;
//   - the mock time is 0 (system clock); tests may SetMockTime freely;
//   - the node's pace of refusal lines (refusallog.h) starts afresh;
//   - the debug log reopens in the new directory on its next write, so
//     <dir>/debug.log holds the lines the test logged (when the main network
//     is selected; on the test network it is <dir>/testnet/debug.log).
// When it ends, mapArgs and mapMultiArgs get back their values from before,
// the data-directory cache is cleared, the mock time is reset to 0, the log is
// reopened away from the directory and the directory is removed with all its
// content. It does not change the selected network: a test that selects the
// test network must select the main network again itself.

#include <boost/filesystem/path.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

class TempDataDir
{
public:
    TempDataDir();
    ~TempDataDir();

    TempDataDir(const TempDataDir&) = delete;
    TempDataDir& operator=(const TempDataDir&) = delete;

    // The directory's absolute path (also the value of -datadir).
    const boost::filesystem::path& Path() const { return path; }

    // The main network's log in this directory, and what it holds ("" before
    // its first line).
    boost::filesystem::path DebugLogPath() const { return path / "debug.log"; }
    std::string DebugLog() const;

private:
    boost::filesystem::path path;
    std::map<std::string, std::string> savedArgs;
    std::map<std::string, std::vector<std::string> > savedMultiArgs;
};

// Fixture with a fresh data directory per test.
class TestDataDirFixture : public ::testing::Test
{
protected:
    const boost::filesystem::path& DataDir() const { return dataDir.Path(); }
    boost::filesystem::path DebugLogPath() const { return dataDir.DebugLogPath(); }
    std::string DebugLog() const { return dataDir.DebugLog(); }

    TempDataDir dataDir;
};

// Environment variable naming the run's private directory (set by main.cpp and
// inherited by death-test children, which reuse it).
static const char* const TEST_HOME_VARIABLE = "TAVRIN_TEST_HOME";

// The environment every test binary's main installs: points HOME and -datadir
// at a private directory for the whole run, so that no test reaches the
// user's real data directory. A death-test child inherits the directory
// through the environment and leaves its removal to the parent.
::testing::Environment* NewPrivateHomeEnvironment();

// Makes a new, empty, uniquely named directory under the run's private
// directory (or the system's temporary directory when there is none) and
// returns its absolute path. The caller removes it.
boost::filesystem::path MakeUniqueTempDir(const std::string& prefix = "tavrin_test");

// A place in the debug log of the selected network (debug.log in its data
// directory): Since() gives what was logged after the mark was made.
class DebugLogMark
{
public:
    DebugLogMark();
    std::string Since() const;
    // How many times the text occurs in Since().
    size_t CountSince(const std::string& strText) const;

private:
    size_t nStart;
};

// True when any argument is -?, -h, -help or --help: a test program then
// prints its usage on standard output and exits 0 before it makes or starts
// anything, since a help request must never be taken for a directory to fill.
bool IsHelpRequest(int argc, const char* const argv[]);

// The whole content of a file as bytes ("" when it cannot be read).
std::string ReadFileContent(const boost::filesystem::path& path);
// Replaces a file's content; returns false on failure.
bool WriteFileContent(const boost::filesystem::path& path, const std::string& content);

// Runs f on a fresh thread with every debug category enabled, so lines logged
// under a category reach the debug log (each thread reads the categories
// once, on its first test). fDebug and -debug get their values back after.
void RunWithDebugCategories(const std::function<void()>& f);

// Clears every per-network proxy and the name proxy, and puts the connect
// time-out back to its default: what a test that sets them leaves behind.
void ResetProxies();

// Polls condition (every few milliseconds) until it holds or nMillis have
// passed; its last answer. What a thread delivers in its own time is waited
// for so, never with a fixed sleep.
bool WaitUntil(const std::function<bool()>& condition, int nMillis = 60000);

// How often the thread of this process named strName (as RenameThread names
// it) has blocked so far: its voluntary context switches; -1 when no thread
// has that name.
long ThreadBlockCount(const std::string& strName);
// Waits until the named thread has blocked twice after the call. A thread
// that polls (sleep, look, sleep again) has then looked at least once after
// the call, so what it does on seeing a state set before the call has been
// done: a "nothing happened" check needs no other wait. False when no thread
// of that name appears, or it does not block so, within nMillis.
bool WaitForThreadPoll(const std::string& strName, int nMillis = 60000);

// A connected pair of non-blocking Unix stream sockets, one for the code under
// test (a peer's socket) and one for the test's end; false on failure. The
// caller closes both.
bool MakeSocketPair(int& fdCode, int& fdTest);

// Everything that can be read from a non-blocking socket right now.
std::string DrainSocket(int fd);

#endif // TAVRIN_TEST_LIB_TESTUTIL_H
