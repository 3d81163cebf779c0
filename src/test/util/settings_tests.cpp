/*
 * Checks how command line arguments become settings and how typed readers interpret them.
 * ParseParameters fills two global maps, mapArgs with one value per name and mapMultiArgs with
 * every value given, and the Get functions read from mapArgs. Tests of the readers write to
 * mapArgs directly, so parsing rules and reading rules are tested apart.
 */
#include "test/lib/testutil.h"
#include "util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Restores the settings maps (and the data directory) after each test.
class Settings : public TestDataDirFixture
{
protected:
    void Parse(const std::vector<std::string>& args)
    {
        // The first entry stands for the program name and is not taken as an option. The pointers
        // refer to the strings in args, which stay alive for the whole call.
        std::vector<const char*> argv;
        argv.push_back("tavrind");
        for (const std::string& a : args)
            argv.push_back(a.c_str());
        ParseParameters((int)argv.size(), argv.data());
    }

    // Brackets keep empty values visible: an empty one followed by net gives "[][net]".
    static std::string Join(const std::vector<std::string>& v)
    {
        std::string s;
        for (const std::string& x : v)
            s += "[" + x + "]";
        return s;
    }
};

TEST_F(Settings, ParseStopsAtFirstNonOption)
{
    Parse({"-a=1", "b", "-c"});
    EXPECT_EQ(mapArgs.size(), 1u);
    EXPECT_EQ(mapArgs["-a"], "1");
    // Absence is checked with count(), since operator[] would insert the key it looks for.
    EXPECT_EQ(mapArgs.count("-c"), 0u);
    EXPECT_EQ(mapMultiArgs.count("-c"), 0u);
}

TEST_F(Settings, ParseReplacesEarlierSettings)
{
    mapArgs["-old"] = "x";
    mapMultiArgs["-old"].push_back("x");
    Parse({"-new"});
    EXPECT_EQ(mapArgs.count("-old"), 0u);
    EXPECT_EQ(mapMultiArgs.count("-old"), 0u);
    EXPECT_EQ(mapArgs.count("-new"), 1u);
}

TEST_F(Settings, RepeatedOptionKeepsLastAndAllValues)
{
    Parse({"-x=1", "-x=2", "-debug", "-debug=net"});
    EXPECT_EQ(mapArgs["-x"], "2");
    EXPECT_EQ(Join(mapMultiArgs["-x"]), "[1][2]");
    EXPECT_EQ(Join(mapMultiArgs["-debug"]), "[][net]");
}

TEST_F(Settings, ValueSplitsAtFirstEquals)
{
    Parse({"-rpcpassword=a=b=c", "-empty="});
    EXPECT_EQ(mapArgs["-rpcpassword"], "a=b=c");
    EXPECT_EQ(mapArgs.count("-empty"), 1u);
    EXPECT_EQ(mapArgs["-empty"], "");
}

TEST_F(Settings, DoubleDashAlsoSetsSingleDash)
{
    Parse({"--datadir=/tmp/n"});
    EXPECT_EQ(mapArgs["-datadir"], "/tmp/n");
    EXPECT_EQ(mapArgs["--datadir"], "/tmp/n");
    EXPECT_EQ(mapMultiArgs.count("-datadir"), 0u); // the multi-map keeps the given name

    // Parsing starts from empty maps, so nothing is left of the call above. The single-dash form
    // wins even though the other comes later.
    Parse({"-datadir=/a", "--datadir=/b"});
    EXPECT_EQ(mapArgs["-datadir"], "/a"); // given itself: wins

    Parse({"--nolisten"});
    EXPECT_EQ(mapArgs["-listen"], "0"); // negation applies to the shorter name
}

TEST_F(Settings, Negation)
{
    struct Case {
        std::vector<std::string> args;
        const char* name;
        const char* expected; // nullptr: absent
    };
    // The negated form stores the opposite of its own value, so -nofoo=0 turns foo on. An explicit
    // -foo=1 wins whether it comes before or after -nofoo. In "-no" nothing follows the prefix, so
    // no entry with an empty name appears.
    const Case cases[] = {
        {{"-nofoo"}, "-foo", "0"},
        {{"-nofoo=0"}, "-foo", "1"},
        {{"-nofoo=1"}, "-foo", "0"},
        {{"-nofoo=abc"}, "-foo", "1"}, // "abc" reads as false, so not negated
        {{"-foo=1", "-nofoo"}, "-foo", "1"},
        {{"-nofoo", "-foo=1"}, "-foo", "1"},
        {{"-no"}, "-", nullptr},
    };
    for (const Case& c : cases) {
        Parse(c.args);
        std::string label = Join(c.args);
        if (c.expected) {
            ASSERT_EQ(mapArgs.count(c.name), 1u) << label;
            EXPECT_EQ(mapArgs[c.name], c.expected) << label;
        } else {
            EXPECT_EQ(mapArgs.count(c.name), 0u) << label;
        }
    }
}

TEST_F(Settings, GetBoolArg)
{
    struct Case {
        const char* value; // nullptr: option absent
        bool fDefault;
        bool expected;
    };
    // An empty value, as left by a bare -flag, means on. Otherwise the leading number decides:
    // "1x" reads as 1 and is true, while "true" and "yes" hold no number, read as 0 and are false
    // even with a default of true.
    const Case cases[] = {
        {nullptr, true, true}, {nullptr, false, false}, {"", false, true},   {"1", false, true},
        {"2", false, true},    {"-1", false, true},     {"0", true, false},  {"true", true, false},
        {"yes", true, false},  {" 1", false, true},     {"1x", false, true}, {"99999999999", false, true},
    };
    for (const Case& c : cases) {
        mapArgs.erase("-flag");
        if (c.value)
            mapArgs["-flag"] = c.value;
        EXPECT_EQ(GetBoolArg("-flag", c.fDefault), c.expected) << (c.value ? c.value : "(absent)");
    }
}

TEST_F(Settings, GetIntArg)
{
    struct Case {
        const char* value;
        int64_t expected;
    };
    // Reading stops at the first character that is no digit, so " 42abc" gives 42. Text without a
    // number gives 0 and not the default, and numbers outside 64 bits are held at the nearest
    // limit.
    const Case cases[] = {
        {"42", 42},
        {" 42abc", 42},
        {"abc", 0},
        {"", 0},
        {"-7", -7},
        {"+8", 8},
        {"9223372036854775807", INT64_MAX},
        {"99999999999999999999", INT64_MAX},
        {"-99999999999999999999", INT64_MIN},
    };
    for (const Case& c : cases) {
        mapArgs["-n"] = c.value;
        // The default 5 is not among the expected values, so a wrong fall back to it would show.
        EXPECT_EQ(GetArg("-n", (int64_t)5), c.expected) << c.value;
    }
    mapArgs.erase("-n");
    EXPECT_EQ(GetArg("-n", (int64_t)5), 5);
}

TEST_F(Settings, GetPortArg)
{
    struct Case {
        const char* value; // null: absent
        bool ok;
        unsigned short port;
    };
    // Stricter than GetArg: a sign, a space or a letter makes the value invalid where GetArg would
    // read what it can. Leading zeros are allowed, so "0080" is 80. The range ends are tested on
    // both sides, 0 and 1, 65535 and 65536.
    const Case cases[] = {
        {nullptr, true, 31944}, {"1", true, 1},   {"65535", true, 65535}, {"0080", true, 80},
        {"0", false, 0},        {"65536", false, 0}, {"99999", false, 0},  {"-1", false, 0},
        {"+80", false, 0},      {" 80", false, 0}, {"80 ", false, 0},     {"abc", false, 0},
        {"", false, 0},         {"123456", false, 0},
    };
    for (const Case& c : cases) {
        mapArgs.erase("-rpcport");
        if (c.value)
            mapArgs["-rpcport"] = c.value;
        // Holds a value that no case expects, to show that a refused setting leaves the caller's
        // port untouched.
        unsigned short nPort = 7;
        std::string strError;
        EXPECT_EQ(GetPortArg("-rpcport", 31944, nPort, strError), c.ok) << (c.value ? c.value : "(absent)");
        if (c.ok) {
            EXPECT_EQ(nPort, c.port) << c.value;
        } else {
            EXPECT_EQ(nPort, 7) << c.value;
            EXPECT_EQ(strError, std::string("Invalid port in -rpcport=") + c.value +
                                    ": a port is a number from 1 to 65535");
        }
    }
    mapArgs.erase("-rpcport");
}

TEST_F(Settings, GetStringArg)
{
    EXPECT_EQ(GetArg("-s", "dflt"), "dflt");
    mapArgs["-s"] = "";
    EXPECT_EQ(GetArg("-s", "dflt"), ""); // present with an empty value
    mapArgs["-s"] = "v";
    EXPECT_EQ(GetArg("-s", "dflt"), "v");
}

TEST_F(Settings, SoftSet)
{
    // A soft set writes only where the name is absent, and its result tells whether it did. Both
    // maps are cleared of the name first, so the later count shows that mapMultiArgs is not
    // written.
    mapArgs.erase("-a");
    mapMultiArgs.erase("-a");
    EXPECT_TRUE(SoftSetArg("-a", "x"));
    EXPECT_EQ(mapArgs["-a"], "x");
    EXPECT_FALSE(SoftSetArg("-a", "y"));
    EXPECT_EQ(mapArgs["-a"], "x");
    EXPECT_EQ(mapMultiArgs.count("-a"), 0u);

    mapArgs.erase("-b");
    EXPECT_TRUE(SoftSetBoolArg("-b", false));
    EXPECT_EQ(mapArgs["-b"], "0");
    EXPECT_FALSE(SoftSetBoolArg("-b", true));
    // The stored "0" is read and not the default of true, so the refused second call changed
    // nothing.
    EXPECT_FALSE(GetBoolArg("-b", true));
    mapArgs.erase("-c");
    EXPECT_TRUE(SoftSetBoolArg("-c", true));
    EXPECT_EQ(mapArgs["-c"], "1");
}

} // namespace
