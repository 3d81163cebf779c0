#include "test/wallet/wallet_fixture.h"
#include "test/lib/testutil.h"

#include "util.h"
#include "wallet.h"
#include "walletdb.h"

#include <boost/filesystem/operations.hpp>
#include <boost/thread/thread.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace fs = boost::filesystem;

namespace {

typedef WalletDbTest WalletFlushTest;
typedef WalletDbTest WalletBackupTest;

// The flush thread runs once per process, so each scenario runs in a child of
// its own; a failed step ends the child with its own exit status, named on
// standard error.
#define CHILD_CHECK(cond, code)                                                        \
    do {                                                                               \
        if (!(cond)) {                                                                 \
            fprintf(stderr, "child check failed (%d): %s\n", (code), #cond);           \
            _exit(code);                                                               \
        }                                                                              \
    } while (0)

void WriteRecord(int n)
{
    CWalletDB db(WALLET_FILE, "cr+");
    db.WriteName(strprintf("address%d", n), "label");
}

// Whether every page of the file carries the "not logged" sequence number
// (file 0, offset 1): the file then depends on no log of an environment.
bool LsnsReset(const std::string& content)
{
    if (content.size() < 24)
        return false;
    const unsigned char* p = (const unsigned char*)content.data();
    const uint32_t nPageSize = p[20] | (uint32_t)p[21] << 8 | (uint32_t)p[22] << 16 | (uint32_t)p[23] << 24;
    if (nPageSize == 0 || content.size() % nPageSize != 0)
        return false;
    for (size_t nOffset = 0; nOffset < content.size(); nOffset += nPageSize) {
        static const unsigned char NOT_LOGGED[8] = {0, 0, 0, 0, 1, 0, 0, 0};
        if (memcmp(p + nOffset, NOT_LOGGED, 8) != 0)
            return false;
    }
    return true;
}

// A copy of the wallet file taken now stands on its own: no page depends on
// the environment's log, the library's verification passes and it holds the
// record address<n>.
bool CopyStandsAlone(int n)
{
    const fs::path copy = GetDataDir() / "copy.dat";
    fs::remove(copy);
    fs::copy_file(GetDataDir() / WALLET_FILE, copy);
    if (!LsnsReset(ReadFileContent(copy)))
        return false;
    std::string strOut;
    if (RunProgram({"db5.3_verify", "-q", copy.string()}) != 0)
        return false;
    if (RunProgram({"db5.3_dump", "-s", "main", copy.string()}, &strOut) != 0)
        return false;
    const std::string strName = strprintf("address%d", n);
    return strOut.find(HexStr(strName.begin(), strName.end())) != std::string::npos;
}

// Whether f returns within ten seconds on a thread of its own (left running
// otherwise: the child is about to end).
bool EndsSoon(const std::function<void()>& f)
{
    auto pfDone = std::make_shared<std::atomic<bool> >(false);
    std::thread([f, pfDone] {
        f();
        *pfDone = true;
    }).detach();
    for (int i = 0; i < 100 && !*pfDone; i++)
        MilliSleep(100);
    return *pfDone;
}

bool Logged(const std::string& strPart)
{
    return ReadFileContent(GetDataDir() / "debug.log").find(strPart) != std::string::npos;
}

// Whether the condition holds within four seconds, tested every 100 ms.
bool WithinFourSeconds(const std::function<bool()>& condition)
{
    const auto start = std::chrono::steady_clock::now();
    while (!condition()) {
        if (std::chrono::steady_clock::now() - start >= std::chrono::seconds(4))
            return false;
        MilliSleep(100);
    }
    return true;
}

// In a child: the environment open in the data directory and the flush thread
// running on the wallet file, with the thread's "db" lines in the log.
class ChildFlusher
{
public:
    ChildFlusher()
    {
        fDebug = true;
        mapMultiArgs["-debug"] = {"db"};
        CHILD_CHECK(bitdb.Open(GetDataDir()), 2);
        flusher = boost::thread(ThreadFlushWalletDB, std::cref(strFile));
    }
    // Interrupts the thread, closes the environment and ends the child.
    [[noreturn]] void Finish()
    {
        flusher.interrupt();
        flusher.join();
        bitdb.Flush(true);
        _exit(0);
    }

private:
    const std::string strFile = WALLET_FILE;
    boost::thread flusher;
};

} // namespace

TEST_F(WalletFlushTest, QuietWalletIsMadeCompleteOnItsOwn)
{
    EXPECT_EXIT(
        {
            ChildFlusher flusher;
            // Writes less than two seconds apart hold the flush off.
            int n = 0;
            for (; n < 6; n++) {
                WriteRecord(n);
                MilliSleep(400);
            }
            CHILD_CHECK(!Logged("Flushing wallet.dat"), 3);
            // Each handle's close wrote the pages, but they still name the log.
            const int nLast = n - 1;
            CHILD_CHECK(!CopyStandsAlone(nLast), 8);
            CHILD_CHECK(WithinFourSeconds([&] { return CopyStandsAlone(nLast); }), 4);
            CHILD_CHECK(Logged("Flushing wallet.dat\n"), 5);
            CHILD_CHECK(Logged("Flushed wallet.dat "), 6);
            {
                LOCK(bitdb.cs_db);
                CHILD_CHECK(bitdb.mapFileUseCount.count(WALLET_FILE) == 0, 7);
            }
            flusher.Finish();
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(WalletFlushTest, AnyOpenHandleHoldsTheFlushOff)
{
    EXPECT_EXIT(
        {
            ChildFlusher flusher;
            WriteRecord(1);
            const int64_t nWritten = GetTimeMillis();
            std::unique_ptr<CDB> other(new CDB("other.dat", "cr+"));
            // The quiet period is on the system clock: two whole seconds
            // after the poll (every 500 ms) that saw the write, so 3.5 s at
            // most; the flush would have begun at the thread's next look.
            CHILD_CHECK(WaitUntil([&] { return GetTimeMillis() - nWritten >= 3500; }), 8);
            CHILD_CHECK(WaitForThreadPoll("tavrin-wallet"), 9);
            CHILD_CHECK(!Logged("Flushing wallet.dat"), 3);
            CHILD_CHECK(!CopyStandsAlone(1), 6);
            other.reset();
            CHILD_CHECK(WithinFourSeconds([] { return Logged("Flushed wallet.dat "); }), 4);
            CHILD_CHECK(CopyStandsAlone(1), 5);
            flusher.Finish();
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(WalletFlushTest, FlushWalletZeroEndsTheThreadAndOnlyOneEverRuns)
{
    EXPECT_EXIT(
        {
            CHILD_CHECK(bitdb.Open(GetDataDir()), 2);
            const std::string strFile = WALLET_FILE;
            mapArgs["-flushwallet"] = "0";
            CHILD_CHECK(EndsSoon([&] { ThreadFlushWalletDB(strFile); }), 3);
            // A second start, even with flushing on, ends at once too.
            mapArgs["-flushwallet"] = "1";
            CHILD_CHECK(EndsSoon([&] { ThreadFlushWalletDB(strFile); }), 4);
            bitdb.Flush(true);
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Backups

namespace {

std::vector<std::string> TemporariesIn(const fs::path& dir)
{
    std::vector<std::string> names;
    for (fs::directory_iterator it(dir), end; it != end; ++it) {
        const std::string name = it->path().filename().string();
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0)
            names.push_back(name);
    }
    return names;
}

} // namespace

TEST_F(WalletBackupTest, CopiesIntoADirectoryOrOverAFile)
{
    WriteRecord(1);
    CWallet wallet(WALLET_FILE);
    const fs::path dir = DataDir() / "backups";
    fs::create_directory(dir);
    // An existing file is replaced only outside the data directory.
    const fs::path elsewhere = MakeUniqueTempDir("tavrin_backup");
    const fs::path file = elsewhere / "elsewhere.dat";
    ASSERT_TRUE(WriteFileContent(file, "an older backup"));
    struct Case {
        fs::path dest;
        fs::path result;
    };
    const Case cases[] = {{dir, dir / WALLET_FILE}, {file, file}};
    for (const Case& c : cases) {
        DebugLogMark mark;
        ASSERT_TRUE(BackupWallet(wallet, c.dest.string())) << c.dest;
        EXPECT_NE(mark.Since().find("copied wallet.dat to " + c.result.string() + "\n"), std::string::npos)
            << mark.Since();
        // Detached first, so the copy stands on its own.
        EXPECT_EQ(ReadFileContent(c.result), ReadFileContent(WalletPath())) << c.dest;
        EXPECT_EQ(VerifyWithTool(c.result), 0) << c.dest;
        EXPECT_EQ(DumpWithTool(c.result), DumpWithTool(WalletPath())) << c.dest;
        EXPECT_TRUE(TemporariesIn(c.result.parent_path()).empty()) << c.dest;
    }
    fs::remove_all(elsewhere);
}

// Copying a file onto itself would empty it: every path that reaches the
// wallet file is refused (inside the data directory as any file of the node
// is), and the wallet stays as it was.
TEST_F(WalletBackupTest, RefusesTheWalletFileItself)
{
    WriteRecord(1);
    bitdb.Flush(false);
    const std::string strBefore = ReadFileContent(WalletPath());
    ASSERT_FALSE(strBefore.empty());
    fs::create_directory(DataDir() / "sub");
    fs::create_symlink(WalletPath(), DataDir() / "link.dat");
    fs::create_hard_link(WalletPath(), DataDir() / "hard.dat");
    // Beside the data directory, so on the same file system.
    const fs::path elsewhere = MakeUniqueTempDir("tavrin_backup");
    const fs::path outside = elsewhere / "hard.dat";
    fs::create_hard_link(WalletPath(), outside);
    CWallet wallet(WALLET_FILE);
    const std::string strNode = " - the target is not a regular file outside the data directory\n";
    struct Case {
        const char* name;
        fs::path dest;
        fs::path shown;
        std::string strReason;
    };
    const Case cases[] = {
        {"the file", WalletPath(), WalletPath(), strNode},
        {"its directory", DataDir(), DataDir() / WALLET_FILE, strNode},
        {"another way there", DataDir() / "sub" / "..", DataDir() / "sub" / ".." / WALLET_FILE, strNode},
        {"a symbolic link to it", DataDir() / "link.dat", DataDir() / "link.dat", strNode},
        {"a hard link to it", DataDir() / "hard.dat", DataDir() / "hard.dat", strNode},
        {"a hard link to it elsewhere", outside, outside, " - the target is the wallet file itself\n"},
    };
    for (const Case& c : cases) {
        DebugLogMark mark;
        EXPECT_FALSE(BackupWallet(wallet, c.dest.string())) << c.name;
        EXPECT_NE(mark.Since().find("error copying wallet.dat to " + c.shown.string() + c.strReason), std::string::npos)
            << c.name << ": " << mark.Since();
        EXPECT_EQ(ReadFileContent(WalletPath()), strBefore) << c.name;
        EXPECT_TRUE(fs::is_symlink(DataDir() / "link.dat")) << c.name;
    }
    EXPECT_TRUE(TemporariesIn(DataDir()).empty());
    EXPECT_TRUE(TemporariesIn(elsewhere).empty());
    fs::remove_all(elsewhere);
}

TEST_F(WalletBackupTest, FailuresLeaveNothingBehind)
{
    WriteRecord(1);
    CWallet wallet(WALLET_FILE);
    DebugLogMark mark;
    const fs::path dest = DataDir() / "missing" / "backup.dat";
    EXPECT_FALSE(BackupWallet(wallet, dest.string()));
    EXPECT_NE(mark.Since().find("error copying wallet.dat to " + dest.string() + " - cannot create "),
              std::string::npos)
        << mark.Since();
    EXPECT_FALSE(fs::exists(DataDir() / "missing"));

    // A wallet without a file has nothing to copy, and says nothing.
    CWallet scratch;
    DebugLogMark quiet;
    EXPECT_FALSE(BackupWallet(scratch, (DataDir() / "x.dat").string()));
    EXPECT_EQ(quiet.Since(), "");
    EXPECT_FALSE(fs::exists(DataDir() / "x.dat"));
}

TEST_F(WalletBackupTest, WaitsForOpenHandles)
{
    WriteRecord(1);
    CWallet wallet(WALLET_FILE);
    std::unique_ptr<CWalletDB> handle(new CWalletDB(WALLET_FILE));
    std::atomic<bool> fDone{false};
    bool fResult = false;
    const fs::path dest = DataDir() / "backup.dat";
    std::thread backup([&] {
        RenameThread("test-backup");
        fResult = BackupWallet(wallet, dest.string());
        fDone = true;
    });
    // Once it has looked at the open handle and waited again.
    EXPECT_TRUE(WaitForThreadPoll("test-backup"));
    EXPECT_FALSE(fDone);
    EXPECT_FALSE(fs::exists(dest));
    handle.reset();
    backup.join();
    EXPECT_TRUE(fResult);
    EXPECT_EQ(DumpWithTool(dest), DumpWithTool(WalletPath()));
}
