/*
 * Checks how the masternode configuration file is parsed and extended through CMasternodeConfig.
 * The tests share a fixture whose Read helper writes a text to the configured path, parses it with
 * a fresh reader and hands back the records, leaving the user's message in strReadError. Records
 * are compared as lists of seven strings, so a field that shifts or keeps a stray blank shows up
 * at once. Where a test sets -mnconf, it does so before the first read, because that setting
 * decides which file is read and which one append extends.
 */
#include "masternodeconfig.h"

#include "base58.h"
#include "chainparams.h"
#include "destination.h"
#include "test/lib/testutil.h"
#include "util.h"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class MasternodeConfigFile : public TestDataDirFixture
{
protected:
    // A key address of the main network made from one repeated byte.
    static std::string KeyAddress(unsigned char c)
    {
        // ToString encodes for the network selected at the time of the call, so the result is a
        // main network address only while the MAIN parameters are active.
        CKeyID id;
        memset(id.begin(), c, id.size());
        return CBrevaltAddress(CTxDestination(id)).ToString();
    }

    // Reads content through a fresh reader; the records it kept, and in
    // strReadError what it would tell the user.
    std::vector<CMasternodeConfigRecord> Read(const std::string& content, bool fExpectOk)
    {
        EXPECT_TRUE(WriteFileContent(GetMasternodeConfigFile(), content));
        CMasternodeConfig config;
        // The member outlives one call and the tests call Read in loops; a message left from the
        // case before would make the emptiness check below meaningless.
        strReadError.clear();
        // The name passed here differs from the file just written, so records can only come back
        // if read takes its path from the configuration and not from the argument.
        EXPECT_EQ(config.read("ignored.conf", &strReadError), fExpectOk) << content;
        // Result and message have to agree: success leaves the string empty, and a refusal always
        // fills it.
        EXPECT_EQ(strReadError.empty(), fExpectOk) << strReadError;
        return config.getEntries();
    }
    std::string strReadError;

    // Flattens a record in the order of the file's columns. The sixth column yields two strings,
    // since the reward address and its percentage are split at the colon.
    static std::vector<std::string> Fields(const CMasternodeConfigRecord& r)
    {
        return {r.alias, r.addr, r.privkey, r.txHash, r.txIndex, r.rewardAddress, r.rewardPercentage};
    }
};

TEST_F(MasternodeConfigFile, MissingFileIsAnEmptyListAndStaysMissing)
{
    CMasternodeConfig config;
    EXPECT_TRUE(config.read(GetMasternodeConfigFile()));
    EXPECT_TRUE(config.getEntries().empty());
    // Reading must not create the file as a side effect.
    EXPECT_FALSE(boost::filesystem::exists(GetMasternodeConfigFile()));
}

TEST_F(MasternodeConfigFile, RecordLines)
{
    const std::string addr = KeyAddress(7);
    struct Case {
        std::string line;
        std::vector<std::string> fields;
    };
    // The reward column is split at its first colon, so ":5:6" after the address leaves "5:6" as
    // the percentage. Without a colon the percentage becomes "100"; with a colon and nothing after
    // it, it stays empty. A line of five fields leaves both reward strings empty.
    const Case cases[] = {
        {"mn1 1.2.3.4:31953 KEY aa00 0", {"mn1", "1.2.3.4:31953", "KEY", "aa00", "0", "", ""}},
        // Runs of blanks and tabs, a carriage return at the end.
        {"mn1 \t 1.2.3.4:1\tKEY   aa00 1\r", {"mn1", "1.2.3.4:1", "KEY", "aa00", "1", "", ""}},
        {"mn1 a k h 2 " + addr, {"mn1", "a", "k", "h", "2", addr, "100"}},
        {"mn1 a k h 2 " + addr + ":25", {"mn1", "a", "k", "h", "2", addr, "25"}},
        // Stored unchanged, to be refused when the masternode is started.
        {"mn1 a k h 2 " + addr + ":", {"mn1", "a", "k", "h", "2", addr, ""}},
        {"mn1 a k h 2 " + addr + ":5:6", {"mn1", "a", "k", "h", "2", addr, "5:6"}},
        // The seventh field and later are dropped.
        {"mn1 a k h 2 " + addr + " extra more", {"mn1", "a", "k", "h", "2", addr, "100"}},
        // "#" starts a comment only as the first non-blank character.
        {"m#n a k h 2", {"m#n", "a", "k", "h", "2", "", ""}},
        // Neither the key, the hash nor the index is judged here.
        {"x not-an-address not-a-key zz -1", {"x", "not-an-address", "not-a-key", "zz", "-1", "", ""}},
    };
    for (const Case& c : cases) {
        std::vector<CMasternodeConfigRecord> entries = Read(c.line + "\n", true);
        // An assertion that stops the test, because entries[0] is read on the next line.
        ASSERT_EQ(entries.size(), 1u) << c.line;
        EXPECT_EQ(Fields(entries[0]), c.fields) << c.line;
    }
}

TEST_F(MasternodeConfigFile, RefusedLineEndsTheReadKeepingEarlierRecords)
{
    // One id serves twice: as a script address of the main network and as a key address of the
    // test network. Both are well-formed addresses, so they are refused for their kind and not for
    // a typing error.
    CKeyID id;
    memset(id.begin(), 9, id.size());
    const std::string scriptAddress = CtavrincoinAddress(CTxDestination(CScriptID(id))).ToString();
    SelectParams(CChainParams::TESTNET);
    const std::string testnetAddress = CBrevaltAddress(CTxDestination(id)).ToString();
    // The main network has to be selected again before any case runs, because the reader judges
    // reward addresses by the active parameters.
    SelectParams(CChainParams::MAIN);

    struct Case {
        std::string badLine;
        std::string logLine;
        std::string told; // what the user is told, up to the file's name
    };
    const std::string short4 = "Fewer than five fields in line 4 of ";
    const std::string reward4 = "A reward address that is no TVR address in line 4 of ";
    // The log and the message repeat at most the first two fields. In the ":50" case the split at
    // the colon leaves an empty address, which is refused like a wrong one.
    const Case cases[] = {
        {"single", "Could not parse masternode.conf line: single\n", short4},
        {"mn3 1.2.3.4:1 SECRETKEY hash", "Could not parse masternode.conf line: mn3 1.2.3.4:1\n", short4},
        {"mn3 a SECRETKEY h 0 :50", "Invalid TVR address in masternode.conf line: mn3 a\n", reward4},
        {"mn3 a SECRETKEY h 0 " + scriptAddress, "Invalid TVR address in masternode.conf line: mn3 a\n", reward4},
        {"mn3 a SECRETKEY h 0 " + testnetAddress + ":10", "Invalid TVR address in masternode.conf line: mn3 a\n",
         reward4},
    };
    const std::string strPath = GetMasternodeConfigFile().string();
    for (const Case& c : cases) {
        // Taken before the read, so that Since returns only what this case logged.
        DebugLogMark mark;
        // Two records (the same alias twice is kept twice), an empty line, the
        // bad line, and a good line after it that is never read.
        std::string content = "mn1 a k h 0\nmn1 b k h 1\n\n" + c.badLine + "\nmn4 c k h 2\n";
        std::vector<CMasternodeConfigRecord> entries = Read(content, false);
        ASSERT_EQ(entries.size(), 2u) << c.badLine;
        EXPECT_EQ(entries[0].addr, "a");
        EXPECT_EQ(entries[1].addr, "b");
        std::string logged = mark.Since();
        EXPECT_NE(logged.find(c.logLine), std::string::npos) << c.badLine << "\nlog: " << logged;
        // The third field holds the private key, which must not be copied into a log file even
        // when the line is broken.
        EXPECT_EQ(logged.find("SECRETKEY"), std::string::npos) << "a key reached the log: " << logged;
        // Cuts the line before its second blank: "mn3 a SECRETKEY h 0 :50" has blanks at 3 and 5,
        // which leaves "mn3 a". For "single" the inner find gives npos, npos + 1 wraps to 0, the
        // outer find gives npos again, and the whole line is kept.
        const std::string fields = c.badLine.substr(0, c.badLine.find(' ', c.badLine.find(' ') + 1));
        EXPECT_EQ(strReadError, c.told + strPath + " (" + fields + "): that line and the ones after it were not read.")
            << c.badLine;
    }
}

TEST_F(MasternodeConfigFile, BlankLinesAndCommentsOfACrlfFileAreSkipped)
{
    // Covers a line of blanks only, an indented comment, and a last line that is a lone carriage
    // return without a line feed. None of them may become a record or an error.
    const std::string content = "# my masternodes\r\n\r\nmn1 a k h 0\r\n   \t\r\n  # mn2 b k h 1\r\n"
                                "#short\r\n\r\nmn3 c k h 2 " + KeyAddress(7) + ":30\r\n\r\n\r";
    const std::vector<CMasternodeConfigRecord> entries = Read(content, true);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(Fields(entries[0]), (std::vector<std::string>{"mn1", "a", "k", "h", "0", "", ""}));
    EXPECT_EQ(Fields(entries[1]), (std::vector<std::string>{"mn3", "c", "k", "h", "2", KeyAddress(7), "30"}));
}

TEST_F(MasternodeConfigFile, TheWriterAppendsAReadableLineToTheConfiguredFile)
{
    mapArgs["-mnconf"] = "other.conf";
    ASSERT_TRUE(WriteFileContent(DataDir() / "other.conf", "mn1 a k h 0\r\n"));
    CMasternodeConfig config;
    ASSERT_TRUE(config.read(""));
    std::string strError;
    ASSERT_TRUE(config.append("mn2", "1.2.3.4:31953", "KEY", "aa00", "1", KeyAddress(7), "40", strError)) << strError;
    ASSERT_TRUE(config.append("mn3", "1.2.3.5:31953", "KEY", "aa01", "2", "", "", strError)) << strError;
    // The old line keeps its carriage return while new lines end in a line feed alone. The reward
    // is joined with a colon, and an empty reward leaves five fields with no trailing blank.
    EXPECT_EQ(ReadFileContent(DataDir() / "other.conf"),
              "mn1 a k h 0\r\nmn2 1.2.3.4:31953 KEY aa00 1 " + KeyAddress(7) + ":40\nmn3 1.2.3.5:31953 KEY aa01 2\n");
    EXPECT_FALSE(boost::filesystem::exists(DataDir() / "masternode.conf"));
    ASSERT_EQ(config.getEntries().size(), 3u);

    // A second reader proves the round trip: what append kept in memory equals what the file
    // yields.
    CMasternodeConfig reread;
    ASSERT_TRUE(reread.read(""));
    const std::vector<CMasternodeConfigRecord> entries = reread.getEntries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(Fields(entries[1]), Fields(config.getEntries()[1]));
    EXPECT_EQ(Fields(entries[1]), (std::vector<std::string>{"mn2", "1.2.3.4:31953", "KEY", "aa00", "1", KeyAddress(7), "40"}));
    EXPECT_EQ(Fields(entries[2]), (std::vector<std::string>{"mn3", "1.2.3.5:31953", "KEY", "aa01", "2", "", ""}));

    struct Case {
        const char* name;
        std::vector<std::string> fields;
    };
    // Written out, such fields would not read back as given. "#mn" would turn the line into a
    // comment, and an address ending in ":1" with percentage 10 would be split into the address
    // and "1:10".
    const Case cases[] = {
        {"an empty alias", {"", "a", "k", "h", "0", "", ""}},
        {"an empty key", {"mn", "a", "", "h", "0", "", ""}},
        {"an address with a blank", {"mn", "1.2.3.4 :1", "k", "h", "0", "", ""}},
        {"an index with a tab", {"mn", "a", "k", "h", "0\t", "", ""}},
        {"a comment's alias", {"#mn", "a", "k", "h", "0", "", ""}},
        {"a line feed in the percentage", {"mn", "a", "k", "h", "0", KeyAddress(7), "4\n0"}},
        {"a reward without its percentage", {"mn", "a", "k", "h", "0", KeyAddress(7), ""}},
        {"a percentage without its address", {"mn", "a", "k", "h", "0", "", "50"}},
        {"a reward that is no address", {"mn", "a", "k", "h", "0", "notanaddress", "10"}},
        {"a reward address with a colon", {"mn", "a", "k", "h", "0", KeyAddress(7) + ":1", "10"}},
    };
    // A refused append must leave both the file and the list in memory as they were, so the file
    // is compared with this copy and the list must still hold three records.
    const std::string before = ReadFileContent(DataDir() / "other.conf");
    for (const Case& c : cases) {
        const std::vector<std::string>& f = c.fields;
        strError.clear();
        EXPECT_FALSE(config.append(f[0], f[1], f[2], f[3], f[4], f[5], f[6], strError)) << c.name;
        EXPECT_FALSE(strError.empty()) << c.name;
    }
    EXPECT_EQ(ReadFileContent(DataDir() / "other.conf"), before) << "nothing written";
    EXPECT_EQ(config.getEntries().size(), 3u);
}

TEST_F(MasternodeConfigFile, ReadsTheConfiguredFileAndAppends)
{
    // Both files exist with different aliases, so the alias found shows which of them was read.
    ASSERT_TRUE(WriteFileContent(DataDir() / "other.conf", "mn9 a k h 0"));
    ASSERT_TRUE(WriteFileContent(DataDir() / "masternode.conf", "mn1 a k h 0\n"));
    mapArgs["-mnconf"] = "other.conf";
    CMasternodeConfig config;
    EXPECT_TRUE(config.read("masternode.conf"));
    config.add("added", "b", "k", "h", "1", "", "");
    std::vector<CMasternodeConfigRecord> entries = config.getEntries();
    ASSERT_EQ(entries.size(), 2u);
    // A last line without a line feed is read too.
    EXPECT_EQ(entries[0].alias, "mn9");
    EXPECT_EQ(entries[1].alias, "added");
}

} // namespace
