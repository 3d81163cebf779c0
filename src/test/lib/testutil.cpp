/*
 * Keeps tests apart from the user's files and from one another, and offers ways to watch running
 * code through its log, its sockets and its threads. A private home directory lasts for the whole
 * run, and a TempDataDir swaps in a data directory of its own for one test; both change
 * process-wide settings such as mapArgs, and clear the cached path after changing -datadir so that
 * the change takes effect. DebugLogMark reads the log in the current data directory, so a mark and
 * its later queries belong to the same directory.
 */
#include "test/lib/testutil.h"

#include "netbase.h"
#include "refusallog.h"
#include "util.h"
#include "utiltime.h"

#include <boost/filesystem.hpp>

#include <fcntl.h>
#include <sys/socket.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = boost::filesystem;

// Under the run's private directory when there is one, so that directories of
// a test that dies (death tests) go with it.
static fs::path TempBase()
{
    const char* pszBase = getenv(TEST_HOME_VARIABLE);
    if (pszBase && pszBase[0] && fs::is_directory(pszBase))
        return fs::path(pszBase);
    return fs::temp_directory_path();
}

fs::path MakeUniqueTempDir(const std::string& prefix)
{
    for (int nTry = 0; nTry < 100; nTry++) {
        fs::path path = TempBase() / fs::unique_path(prefix + "_%%%%-%%%%-%%%%-%%%%");
        boost::system::error_code ec;
        // create_directory returns false for a directory that already exists, so success means
        // this call made it; a name clash leads to another try.
        if (fs::create_directory(path, ec) && !ec)
            return fs::absolute(path);
    }
    throw std::runtime_error("MakeUniqueTempDir : cannot create a temporary directory");
}

bool IsHelpRequest(int argc, const char* const argv[])
{
    for (int i = 1; i < argc; i++) {
        const std::string arg(argv[i]);
        if (arg == "-?" || arg == "-h" || arg == "-help" || arg == "--help")
            return true;
    }
    return false;
}

namespace {

class PrivateHomeEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        const char* pszInherited = getenv(TEST_HOME_VARIABLE);
        // A process started by the test inherits the variable set below and shares this home;
        // fOwner stays false there, so the process that made the directory removes it.
        if (pszInherited && pszInherited[0] && fs::is_directory(pszInherited)) {
            home = pszInherited;
        } else {
            home = MakeUniqueTempDir("tavrin_home");
            fOwner = true;
            setenv(TEST_HOME_VARIABLE, home.string().c_str(), 1);
        }
        fs::create_directories(home / "datadir");
        setenv("HOME", home.string().c_str(), 1);
        mapArgs["-datadir"] = (home / "datadir").string();
        ClearDatadirCache();
        fReopenDebugLog = true;
    }

    void TearDown() override
    {
        if (!fOwner)
            return;
        boost::system::error_code ec;
        fs::remove_all(home, ec);
    }

private:
    fs::path home;
    bool fOwner = false;
};

} // namespace

::testing::Environment* NewPrivateHomeEnvironment()
{
    return new PrivateHomeEnvironment;
}

// The settings are copied before the body changes them, which lets the destructor also undo what
// the test itself set.
TempDataDir::TempDataDir()
    : path(MakeUniqueTempDir("tavrin_datadir")), savedArgs(mapArgs), savedMultiArgs(mapMultiArgs)
{
    mapArgs["-datadir"] = path.string();
    ClearDatadirCache();
    SetMockTime(0);
    fReopenDebugLog = true;
    ClearRefusalLog();
}

TempDataDir::~TempDataDir()
{
    mapArgs = savedArgs;
    mapMultiArgs = savedMultiArgs;
    ClearDatadirCache();
    SetMockTime(0);
    // The log leaves the directory on its next write.
    fReopenDebugLog = true;
    boost::system::error_code ec;
    fs::remove_all(path, ec);
}

std::string TempDataDir::DebugLog() const
{
    return ReadFileContent(DebugLogPath());
}

std::string ReadFileContent(const fs::path& path)
{
    std::ifstream file(path.string(), std::ios::binary);
    if (!file)
        return std::string();
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool WriteFileContent(const fs::path& path, const std::string& content)
{
    std::ofstream file(path.string(), std::ios::binary | std::ios::trunc);
    if (!file)
        return false;
    file.write(content.data(), content.size());
    return (bool)file;
}

void RunWithDebugCategories(const std::function<void()>& f)
{
    const bool fSavedDebug = fDebug;
    const std::vector<std::string> vSavedDebug = mapMultiArgs["-debug"];
    fDebug = true;
    mapMultiArgs["-debug"] = {""};
    // f runs on a thread of its own and is joined before the settings return; an exception leaving
    // it would end the process.
    std::thread t(f);
    t.join();
    fDebug = fSavedDebug;
    mapMultiArgs["-debug"] = vSavedDebug;
}

void ResetProxies()
{
    for (int n = 0; n < NET_MAX; n++)
        SetProxy((Network)n, CService(), 0);
    SetNameProxy(CService(), 0);
    nConnectTimeout = DEFAULT_CONNECT_TIMEOUT;
}

DebugLogMark::DebugLogMark() : nStart(ReadFileContent(GetDataDir() / "debug.log").size())
{
}

std::string DebugLogMark::Since() const
{
    const std::string content = ReadFileContent(GetDataDir() / "debug.log");
    // With nStart at 100 and 130 bytes now in the log, the last 30 are returned; a log that became
    // shorter gives an empty string.
    return content.size() > nStart ? content.substr(nStart) : std::string();
}

size_t DebugLogMark::CountSince(const std::string& strText) const
{
    const std::string strSince = Since();
    size_t n = 0;
    // The search resumes one character on, so overlapping matches count: "aa" occurs twice in
    // "aaa".
    for (size_t pos = strSince.find(strText); pos != std::string::npos; pos = strSince.find(strText, pos + 1))
        n++;
    return n;
}

bool MakeSocketPair(int& fdCode, int& fdTest)
{
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        return false;
    // Without O_NONBLOCK, DrainSocket would hang in recv as soon as the socket is empty.
    for (int fd : fds)
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
    fdCode = fds[0];
    fdTest = fds[1];
    return true;
}

std::string DrainSocket(int fd)
{
    std::string out;
    char buf[65536];
    ssize_t n;
    while ((n = recv(fd, buf, sizeof(buf), 0)) > 0)
        out.append(buf, n);
    return out;
}

bool WaitUntil(const std::function<bool()>& condition, int nMillis)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMillis);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One last look after the deadline catches a condition met during the final sleep, and gives a
    // zero nMillis one check.
    return condition();
}

long ThreadBlockCount(const std::string& strName)
{
    boost::system::error_code ec;
    for (boost::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) {
        std::string strComm = ReadFileContent(it->path() / "comm");
        if (!strComm.empty() && strComm.back() == '\n')
            strComm.pop_back();
        if (strComm != strName)
            continue;
        std::istringstream status(ReadFileContent(it->path() / "status"));
        std::string strLine;
        // Matching at the start of the line keeps out "nonvoluntary_ctxt_switches:".
        const std::string strKey = "voluntary_ctxt_switches:";
        while (std::getline(status, strLine))
            if (strLine.compare(0, strKey.size(), strKey) == 0)
                return std::stol(strLine.substr(strKey.size()));
    }
    return -1;
}

bool WaitForThreadPoll(const std::string& strName, int nMillis)
{
    // A thread just started may not have named itself yet.
    long nStart = -1;
    if (!WaitUntil([&] { return (nStart = ThreadBlockCount(strName)) >= 0; }, nMillis))
        return false;
    // Two more voluntary switches are needed, since the first may end a pass the thread had
    // already begun when nStart was read; the second shows that it woke and blocked again. From 7
    // the count must reach 9.
    return WaitUntil([&] { return ThreadBlockCount(strName) >= nStart + 2; }, nMillis);
}
