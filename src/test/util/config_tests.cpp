/*
 * Tests the reader of the name=value configuration file and the code that writes a default file
 * when there is none. A typical test puts text at ConfPath(), calls Read() and checks what was
 * merged into the fixture's two maps. Tests of where files are found use the global mapArgs
 * instead, because GetDataDir and GetConfigFile take their options from it. The rest cover files
 * that must survive: an existing, unreadable or oddly typed entry at the path has to stay as it
 * was.
 */
#include "test/lib/testutil.h"
#include "util.h"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

// Root reads every file through its override capabilities; without them it is
// held to the file's mode like any user. Only for a child process of a test.
bool DropFileAccessOverride()
{
    // Version 3 of the call passes the capability bits as two 32-bit words, hence the array of two
    // below; pid 0 means the calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    // The capability number picks the word and the bit: CAP_DAC_READ_SEARCH is 2, so it is bit 2
    // of word 0. Clearing the effective set is enough, since file checks look at that one.
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
        data[cap / 32].effective &= ~(1u << (cap % 32));
    // Giving up effective capabilities needs no privilege, so this also succeeds for an ordinary
    // user.
    return syscall(SYS_capset, &header, data) == 0;
}

class ConfigFile : public TestDataDirFixture
{
protected:
    // One value for an option, under its name with a leading dash. Reading with [] adds an empty
    // entry for an absent name, so absence has to be tested with count(), and before any [] on
    // that name.
    std::map<std::string, std::string> settings;
    std::map<std::string, std::vector<std::string> > multi;

    fs::path ConfPath() const { return DataDir() / "tavrin.conf"; }
    // The assertion returns from this helper only; after a failed write the test is marked failed
    // but its next lines still run.
    void WriteConf(const std::string& text) { ASSERT_TRUE(WriteFileContent(ConfPath(), text)); }
    void Read() { ReadConfigFile(settings, multi); }
};

TEST_F(ConfigFile, LineSyntax)
{
    // Blanks around the name and value and the trailing comment are dropped, and only the first
    // '=' splits, so "rpcpassword=a=b" gives the value "a=b".
    WriteConf("addnode = 10.1.2.3 # my peer\n"
              "\n"
              "# a comment line\n"
              "rpcuser=alice\n"
              "rpcpassword=a=b\n"
              "empty=\n"
              "[test]\n"
              "port=1\n");
    Read();
    EXPECT_EQ(settings["-addnode"], "10.1.2.3");
    EXPECT_EQ(settings["-rpcuser"], "alice");
    EXPECT_EQ(settings["-rpcpassword"], "a=b");
    EXPECT_EQ(settings.count("-empty"), 1u);
    EXPECT_EQ(settings["-empty"], "");
    // A section name becomes a prefix: port under [test] is stored as "-test.port" and must not
    // show up as plain "-port".
    EXPECT_EQ(settings["-test.port"], "1");
    EXPECT_EQ(settings.count("-port"), 0u);
}

TEST_F(ConfigFile, CommandLineWinsAndFirstFileValueWins)
{
    // Both maps are filled beforehand, as if -testnet=1 had come from the command line.
    settings["-testnet"] = "1";
    multi["-testnet"].push_back("1");
    WriteConf("testnet=0\nrpcport=1\nrpcport=2\n");
    Read();
    // The single-value map keeps what it has, so "1" beats the file's 0, while the list gets the
    // file's value appended: {"1", "0"}. By the same rule the first of two rpcport lines wins.
    EXPECT_EQ(settings["-testnet"], "1");
    EXPECT_EQ(multi["-testnet"], (std::vector<std::string>{"1", "0"}));
    EXPECT_EQ(settings["-rpcport"], "1");
    EXPECT_EQ(multi["-rpcport"], (std::vector<std::string>{"1", "2"}));
}

TEST_F(ConfigFile, NegationFromFile)
{
    // A "no" prefix stores the opposite value under the plain name: nolisten=1 becomes -listen=0
    // and noupnp=0 becomes -upnp=1.
    WriteConf("nolisten=1\nnoupnp=0\nnodebug=1\n");
    settings["-debug"] = "";
    Read();
    EXPECT_EQ(settings["-listen"], "0");
    EXPECT_EQ(settings["-upnp"], "1");
    EXPECT_EQ(settings["-debug"], ""); // given explicitly: not negated
}

TEST_F(ConfigFile, SyntaxErrorThrowsAndKeepsEarlierSettings)
{
    // The middle line has no '=', which makes it a syntax error.
    WriteConf("rpcuser=bob\ndebug\nrpcport=5\n");
    try {
        Read();
        // Unlike FAIL(), this does not return, so the checks on the settings below still run.
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        // The file and the line, in words.
        EXPECT_EQ(std::string(e.what()), "Cannot read configuration file " + ConfPath().string() +
                                             ": the options configuration file contains an invalid line 'debug'");
    }
    // Options are stored while the file is being read: the one before the bad line stays, the one
    // after it is not reached.
    EXPECT_EQ(settings["-rpcuser"], "bob");
    EXPECT_EQ(settings.count("-rpcport"), 0u);
}

TEST_F(ConfigFile, DatadirFromFileTakesEffect)
{
    fs::path other = DataDir() / "other";
    fs::create_directory(other);
    WriteConf("datadir=" + other.string() + "\n");
    // Fills the cached directory first. The test does not clear that cache itself, so the last
    // check holds only if reading the file makes the new -datadir count.
    EXPECT_EQ(GetDataDir(false), DataDir());
    mapArgs.erase("-datadir"); // as if -datadir had not been on the command line
    ReadConfigFile(mapArgs, mapMultiArgs);
    EXPECT_EQ(GetDataDir(false), other);
}

TEST_F(ConfigFile, ConfPath)
{
    EXPECT_EQ(GetConfigFile(), DataDir() / "tavrin.conf");
    // An absolute -conf is used as it stands; a relative one is taken from the data directory, not
    // from the working directory.
    mapArgs["-conf"] = "/etc/x.conf";
    EXPECT_EQ(GetConfigFile(), fs::path("/etc/x.conf"));
    mapArgs["-conf"] = "x.conf";
    EXPECT_EQ(GetConfigFile(), DataDir() / "x.conf");
}

TEST_F(ConfigFile, MissingFileGetsDefaultWithFreshCredentials)
{
    Read();
    EXPECT_TRUE(settings.empty()); // the new file takes effect at the next start

    std::string text = ReadFileContent(ConfPath());
    std::vector<std::string> lines;
    ParseString(text, '\n', lines);
    // No rpcport line: the test network reads the same file.
    ASSERT_EQ(lines.size(), 7u) << text;
    // The lines are joined by newlines with none after the last.
    EXPECT_NE(text.back(), '\n');

    struct Line {
        const char* prefix;
        size_t nRandom; // length of the random text after the prefix; 0: fixed line
    };
    const Line expected[] = {
        {"rpcuser=", 5}, {"rpcpassword=", 15}, {"rpcallowip=127.0.0.1", 0}, {"daemon=1", 0},
        {"server=1", 0}, {"listenonion=0", 0}, {"addnode=127.0.0.1", 0},
    };
    for (size_t i = 0; i < 7; i++) {
        const Line& e = expected[i];
        ASSERT_EQ(lines[i].compare(0, strlen(e.prefix), e.prefix), 0) << lines[i];
        if (e.nRandom) {
            // What follows the prefix is the generated part: 5 characters for the user name, 15
            // for the password.
            std::string random = lines[i].substr(strlen(e.prefix));
            EXPECT_EQ(random.size(), e.nRandom) << lines[i];
            for (char c : random)
                EXPECT_TRUE(isalnum((unsigned char)c)) << lines[i];
        } else {
            EXPECT_EQ(lines[i], e.prefix);
        }
    }

    struct stat st;
    ASSERT_EQ(stat(ConfPath().string().c_str(), &st), 0);
    // The mask removes the file type bits. The file holds a password, so nobody but its owner may
    // have access.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // No temporary file is left behind.
    int nFiles = 0;
    // Counts names that start with "tavrin.conf", so a leftover with a suffix added to that name
    // would make the count 2.
    for (fs::directory_iterator it(DataDir()), end; it != end; ++it)
        if (it->path().filename().string().find("tavrin.conf") == 0)
            nFiles++;
    EXPECT_EQ(nFiles, 1);

    // The second start reads it.
    Read();
    EXPECT_EQ(settings.count("-rpcport"), 0u);
    EXPECT_EQ(settings["-rpcuser"].size(), 5u);
}

TEST_F(ConfigFile, CredentialsDifferBetweenFiles)
{
    ASSERT_TRUE(createConf());
    std::string first = ReadFileContent(ConfPath());
    // createConf() refuses to replace a file, so the first one has to go before a second can be
    // written.
    fs::remove(ConfPath());
    ASSERT_TRUE(createConf());
    EXPECT_NE(ReadFileContent(ConfPath()), first);
}

TEST_F(ConfigFile, WriterNeverTouchesAnExistingFile)
{
    WriteConf("rpcpassword=mine\n");
    EXPECT_FALSE(createConf());
    EXPECT_EQ(ReadFileContent(ConfPath()), "rpcpassword=mine\n");
}

TEST_F(ConfigFile, UnreadableFileIsNeverTruncated)
{
    WriteConf("rpcpassword=mine\n");
    ASSERT_EQ(chmod(ConfPath().string().c_str(), 0), 0);
    // Read in a child that cannot bypass the mode, even when the tests run as root.
    EXPECT_EXIT(
        {
            if (!DropFileAccessOverride())
                _exit(2);
            if (FILE* probe = fopen(ConfPath().string().c_str(), "r")) {
                // The probe proves that the mode really bars this child. Exit codes tell the
                // outcomes apart: 2 for capabilities not dropped, 3 for a file still readable, 1
                // for settings that appeared, 0 for success.
                fclose(probe);
                _exit(3);
            }
            Read();
            _exit(settings.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // The parent needs read permission again to compare the content.
    chmod(ConfPath().string().c_str(), 0600);
    EXPECT_EQ(ReadFileContent(ConfPath()), "rpcpassword=mine\n");
}

TEST_F(ConfigFile, ConfPathThatIsADirectoryIsLeftAlone)
{
    // Also covers a file that exists but cannot be opened as root.
    fs::create_directory(ConfPath());
    Read();
    EXPECT_TRUE(settings.empty());
    EXPECT_TRUE(fs::is_directory(ConfPath()));
    EXPECT_FALSE(createConf());
}

TEST_F(ConfigFile, DanglingLinkIsNotFollowed)
{
    fs::path target = DataDir() / "elsewhere.conf";
    // The link's target does not exist, so a plain existence test, which follows links, would
    // report the path as free. The writer must still refuse, and must not create the target
    // through the link.
    ASSERT_EQ(symlink(target.string().c_str(), ConfPath().string().c_str()), 0);
    EXPECT_FALSE(createConf());
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(ConfigFile, RandomStrGenAlphabet)
{
    EXPECT_EQ(randomStrGen(0), "");
    std::string s = randomStrGen(2000);
    // With 2000 characters, an evenly drawn alphanumeric text has practically no chance of lacking
    // lower case, upper case or digits, so the last check does not fail by luck.
    ASSERT_EQ(s.size(), 2000u);
    bool fLower = false, fUpper = false, fDigit = false;
    for (char c : s) {
        ASSERT_TRUE(isalnum((unsigned char)c)) << c;
        fLower |= islower((unsigned char)c) != 0;
        fUpper |= isupper((unsigned char)c) != 0;
        fDigit |= isdigit((unsigned char)c) != 0;
    }
    EXPECT_TRUE(fLower && fUpper && fDigit);
}

} // namespace
