/*
 * Tests how the data directory is chosen, created and cached, which file paths are derived from
 * it, and the helpers that write, rename and replace files. The choice depends on global state:
 * -datadir in mapArgs, HOME, the working directory, the selected network and a cache of the last
 * answer. A test that changes -datadir therefore calls ClearDatadirCache() before it expects a new
 * answer. The file helpers are checked by their return value together with what is left on disk,
 * on failure as well as on success.
 */
#include "chainparamsbase.h"
#include "test/lib/testutil.h"
#include "util.h"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

// The selected network is global to the process, so it is put back to main after each test; the
// test of the default network depends on that.
class DataDirectory : public TestDataDirFixture
{
protected:
    void TearDown() override { SelectBaseParams(CBaseChainParams::MAIN); }
};

// Sets HOME for the scope and restores it.
class ScopedHome
{
public:
    explicit ScopedHome(const std::string& value)
    {
        // Copied into a string before setenv(), because the pointer from getenv() may no longer be
        // valid once the variable changes.
        const char* p = getenv("HOME");
        // Tells an unset HOME from an empty one: the first must be removed again at the end, the
        // second set to "".
        fHad = p != nullptr;
        if (p)
            saved = p;
        setenv("HOME", value.c_str(), 1);
    }
    ~ScopedHome()
    {
        if (fHad)
            setenv("HOME", saved.c_str(), 1);
        else
            unsetenv("HOME");
    }

private:
    bool fHad;
    std::string saved;
};

TEST_F(DataDirectory, BaseParamsDefaultToMain)
{
    // Nothing in this test has selected a network yet, so this is the state a test starts with.
    EXPECT_EQ(BaseParams().GetNetwork(), CBaseChainParams::MAIN);
    EXPECT_EQ(BaseParams().DataDir(), "");
    SelectBaseParams(CBaseChainParams::TESTNET);
    EXPECT_EQ(BaseParams().GetNetwork(), CBaseChainParams::TESTNET);
    EXPECT_EQ(BaseParams().DataDir(), "testnet");
}

TEST_F(DataDirectory, DefaultLocationUnderHome)
{
    // A home without Library, as on Linux: the missing parents are made.
    ScopedHome home((DataDir() / "home").string());
    fs::create_directory(DataDir() / "home");
    mapArgs.erase("-datadir");
    // Without this the directory cached for the erased -datadir would still be returned.
    ClearDatadirCache();

    fs::path expected = DataDir() / "home" / "Library/Application Support" / "Tavrinvx";
    EXPECT_EQ(GetDefaultDataDir(), expected);
    EXPECT_EQ(GetDataDir(false), expected);
    // Asking for the default location creates it, together with its missing parents.
    EXPECT_TRUE(fs::is_directory(expected));
    EXPECT_EQ(GetDataDir(true), expected); // main network: no subdirectory

    // The cache is not cleared here: selecting another network must by itself change the answer of
    // GetDataDir(true), while GetDataDir(false) stays at the base directory.
    SelectBaseParams(CBaseChainParams::TESTNET);
    EXPECT_EQ(GetDataDir(true), expected / "testnet");
    EXPECT_TRUE(fs::is_directory(expected / "testnet"));
    EXPECT_EQ(GetDataDir(false), expected);
}

TEST_F(DataDirectory, ExplicitDatadir)
{
    // The argument asks for the network's own directory. Main has an empty subdirectory name, so
    // both forms agree until the test network is selected.
    EXPECT_EQ(GetDataDir(false), DataDir());
    EXPECT_EQ(GetDataDir(true), DataDir());
    SelectBaseParams(CBaseChainParams::TESTNET);
    EXPECT_EQ(GetDataDir(true), DataDir() / "testnet");
    EXPECT_TRUE(fs::is_directory(DataDir() / "testnet"));
}

TEST_F(DataDirectory, RelativeDatadir)
{
    // The working directory belongs to the whole process, so it is kept here and restored at the
    // end for later tests.
    fs::path cwd = fs::current_path();
    fs::current_path(DataDir());
    fs::create_directories("relative/dir");

    mapArgs["-datadir"] = "relative/dir";
    ClearDatadirCache();
    // The relative value comes back as an absolute path, resolved against the working directory.
    EXPECT_EQ(GetDataDir(false), DataDir() / "relative/dir");

    // An empty value is the working directory itself.
    mapArgs["-datadir"] = "";
    ClearDatadirCache();
    EXPECT_EQ(GetDataDir(false), DataDir());

    // An explicit directory that does not exist gives an empty path and is not created, unlike the
    // default location.
    mapArgs["-datadir"] = "missing/dir";
    ClearDatadirCache();
    EXPECT_TRUE(GetDataDir(false).empty());
    EXPECT_TRUE(GetDataDir(true).empty());
    EXPECT_FALSE(fs::exists(DataDir() / "missing"));

    // A file is no directory either.
    WriteFileContent(DataDir() / "plainfile", "x");
    mapArgs["-datadir"] = "plainfile";
    ClearDatadirCache();
    EXPECT_TRUE(GetDataDir(false).empty());

    fs::current_path(cwd);
}

TEST_F(DataDirectory, MissingDatadirIsRetriedAndCacheClears)
{
    fs::path later = DataDir() / "later";
    mapArgs["-datadir"] = later.string();
    ClearDatadirCache();
    EXPECT_TRUE(GetDataDir(false).empty());
    // The directory appears without a change of settings or a cleared cache, so the next call has
    // to look at the disk again.
    fs::create_directory(later);
    EXPECT_EQ(GetDataDir(false), later); // an empty result is not cached

    mapArgs["-datadir"] = DataDir().string();
    EXPECT_EQ(GetDataDir(false), later); // cached until cleared
    ClearDatadirCache();
    EXPECT_EQ(GetDataDir(false), DataDir());
}

TEST_F(DataDirectory, FilePaths)
{
    EXPECT_EQ(GetPidFile(), DataDir() / "tavrind.pid");
    EXPECT_EQ(GetMasternodeConfigFile(), DataDir() / "masternode.conf");
    // Absolute names are taken as they are, whatever the data directory.
    mapArgs["-pid"] = "/var/run/x.pid";
    mapArgs["-mnconf"] = "/etc/mn.conf";
    EXPECT_EQ(GetPidFile(), fs::path("/var/run/x.pid"));
    EXPECT_EQ(GetMasternodeConfigFile(), fs::path("/etc/mn.conf"));
    mapArgs["-pid"] = "x.pid";
    mapArgs["-mnconf"] = "mn.conf";
    // Relative names are resolved under the network's directory, so "x.pid" now lands in
    // "testnet".
    SelectBaseParams(CBaseChainParams::TESTNET);
    EXPECT_EQ(GetPidFile(), DataDir() / "testnet" / "x.pid");
    EXPECT_EQ(GetMasternodeConfigFile(), DataDir() / "testnet" / "mn.conf");
}

TEST_F(DataDirectory, PidFile)
{
    fs::path path = DataDir() / "t.pid";
    CreatePidFile(path, 4242);
    EXPECT_EQ(ReadFileContent(path), "4242\n");
    // The shorter number shows that the old content is cut off: writing "7\n" over the start of
    // "4242\n" would leave "7\n42\n".
    CreatePidFile(path, 7);
    EXPECT_EQ(ReadFileContent(path), "7\n");
    CreatePidFile(DataDir() / "no" / "such" / "t.pid", 1); // skipped silently
}

TEST_F(DataDirectory, RenameOverAndFileCommit)
{
    fs::path a = DataDir() / "a", b = DataDir() / "b";
    FILE* f = fopen(a.string().c_str(), "w");
    ASSERT_TRUE(f);
    fputs("new", f);
    // Needs the stream still open, so it comes before fclose().
    EXPECT_TRUE(FileCommit(f));
    fclose(f);
    WriteFileContent(b, "old");

    // The target already exists with other content; the rename must replace it, and the source
    // name must be gone.
    EXPECT_TRUE(RenameOver(a, b));
    EXPECT_EQ(ReadFileContent(b), "new");
    EXPECT_FALSE(fs::exists(a));
    // The target's parent directory is missing, so the rename fails, and the source must still be
    // there afterwards.
    EXPECT_FALSE(RenameOver(b, DataDir() / "nodir" / "c"));
    EXPECT_TRUE(fs::exists(b));
}

// Owner-only whatever the umask and the old file's mode; a failed
// replacement keeps the old content and leaves no temporary file behind.
TEST_F(DataDirectory, ReplaceFileAtomically)
{
    // A directory of its own, so that the listing at the end can be compared name by name.
    const fs::path dir = DataDir() / "replace";
    fs::create_directory(dir);
    const fs::path target = dir / "f";
    WriteFileContent(target, "old");
    ASSERT_EQ(chmod(target.string().c_str(), 0644), 0);
    // Under this mask a file created with mode 0600 would end up as 0400, so the expected 0600
    // shows that the mode does not depend on the mask. The mask is process-wide and is restored
    // right after the call.
    const mode_t saved = umask(0277); // would leave the owner unable to write
    // The length is given because the text contains a zero byte; without it the string would end
    // after "a".
    const std::string content("a\0b\nc", 5);
    EXPECT_TRUE(ReplaceFileAtomically(target, content));
    umask(saved);
    EXPECT_EQ(ReadFileContent(target), content);
    struct stat st;
    ASSERT_EQ(stat(target.string().c_str(), &st), 0);
    // This mask also covers the set-id and sticky bits, which must be clear.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_TRUE(ReplaceFileAtomically(dir / "new", ""));
    EXPECT_EQ(ReadFileContent(dir / "new"), "");

    // A directory in the target's place cannot be replaced by a file.
    fs::create_directories(dir / "taken" / "inside");
    EXPECT_FALSE(ReplaceFileAtomically(dir / "taken", "x"));
    EXPECT_TRUE(fs::is_directory(dir / "taken" / "inside"));
    EXPECT_FALSE(ReplaceFileAtomically(dir / "missing" / "f", "x"));
    std::vector<std::string> names;
    // Directory entries come in no fixed order, hence the sort. A temporary file left by one of
    // the failed calls would appear as an extra name.
    for (fs::directory_iterator it(dir), end; it != end; ++it)
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"f", "new", "taken"}));
}

} // namespace

namespace {

// The earlier test of the default location asks for the base directory first. Here the first
// question is for the network's subdirectory, which must be created along with the base it lies
// in.
TEST_F(DataDirectory, TestNetworkDirectoryAskedForFirst)
{
    ScopedHome home((DataDir() / "home").string());
    fs::create_directory(DataDir() / "home");
    mapArgs.erase("-datadir");
    ClearDatadirCache();
    SelectBaseParams(CBaseChainParams::TESTNET);

    fs::path expected = DataDir() / "home" / "Library/Application Support" / "Tavrinvx";
    EXPECT_EQ(GetDataDir(true), expected / "testnet");
    EXPECT_TRUE(fs::is_directory(expected / "testnet"));
    EXPECT_EQ(GetDataDir(false), expected);
}

} // namespace
