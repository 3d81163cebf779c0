/*
 * Checks the text that HelpMessage returns, with and without the GUI flag, line by line. The text
 * is cut into lines, and a line that starts with two spaces and a dash counts as an option line,
 * which is then split into its option and the column where its description begins. One test
 * compares order and columns, the next compares wording and the lines between the options, and the
 * last marks translated strings to show which parts pass through the translation signal. The GUI
 * flag and the rapidseal depth are globals shared with the rest of the test program, so they are
 * put back after use.
 */
#include "init.h"

#include "ui_interface.h"
#include "util.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// getline drops the line ends and keeps blank lines in the middle as empty strings, but a final
// newline adds no extra entry: "a\n\nb\n" gives "a", "" and "b". The section checks rely on those
// blank entries.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line))
        lines.push_back(line);
    return lines;
}

// The option of an option line ("  -x=<n>   text" -> "-x=<n>"), "" otherwise.
std::string OptionOf(const std::string& line)
{
    // compare cuts the range to the length of the line, so an empty or very short line is simply
    // unequal and nothing is thrown.
    if (line.compare(0, 3, "  -") != 0)
        return "";
    // The search starts at 2 to skip the indent. In "  -x=<n>   text" the next space is at 8, so 8
    // - 2 = 6 characters are taken. With no later space the count becomes huge and substr stops at
    // the end of the line.
    return line.substr(2, line.find(' ', 2) - 2);
}

// Where the description of an option line begins.
size_t DescriptionColumn(const std::string& line)
{
    // Columns count from 0 and include the indent: in "  -x=<n>   text" the option ends before 8
    // and the result is 11. The line must have a description, otherwise the result is npos.
    return line.find_first_not_of(' ', line.find(' ', 2));
}

// Gives each test the help text for a chosen mode and resets the mode afterwards.
class OptionHelp : public ::testing::Test
{
protected:
    // Runs also when an ASSERT has ended the test early, so a failure during the GUI pass does not
    // leave the flag set for later tests.
    void TearDown() override { fHaveGUI = false; }

    // The flag has to be set before the call, because the text is built for the mode that holds at
    // that moment. Each call builds it anew, so one test can compare both modes.
    static std::string Help(bool fGUI)
    {
        fHaveGUI = fGUI;
        return HelpMessage();
    }
};

// Walks one table for both modes, so an option that is added, removed, moved or padded differently
// in the help has to be changed here as well.
TEST_F(OptionHelp, OptionLinesInOrderWithTheirFields)
{
    // Each option with the width of its field; -1 marks the GUI-only lines,
    // -2 the GUI-less ones.
    struct Row {
        const char* option;
        // The column of the description, indent included. A width of 25 leaves 23 characters for
        // the option and its padding. "-createwalletbackups=<n>" has 24, so it ends at 26 and its
        // text begins at 27 after a single space.
        size_t nWidth;
        int nOnly;
    };
    // The order is the order of the help text. Widths differ by section, and a long option can
    // also push its own text: "-anonymizetavrinamount=<n>" has 26 characters, so its text begins
    // at 2 + 26 + 1 = 29 while its neighbours use 31.
    const Row rows[] = {
        {"-?", 25, 0}, {"-conf=<file>", 25, 0}, {"-pid=<file>", 25, 0}, {"-datadir=<dir>", 25, 0},
        {"-wallet=<file>", 25, 0}, {"-dbcache=<n>", 25, 0}, {"-dbwalletcache=<n>", 25, 0}, {"-dblogsize=<n>", 25, 0},
        {"-timeout=<n>", 25, 0}, {"-proxy=<ip:port>", 25, 0}, {"-tor=<ip:port>", 25, 0}, {"-dns", 25, 0},
        {"-port=<port>", 25, 0}, {"-maxconnections=<n>", 25, 0}, {"-addnode=<ip>", 25, 0}, {"-connect=<ip>", 25, 0},
        {"-seednode=<ip>", 25, 0}, {"-externalip=<ip>", 25, 0}, {"-onlynet=<net>", 25, 0}, {"-discover", 25, 0},
        {"-irc", 25, 0}, {"-listen", 25, 0}, {"-bind=<addr>", 25, 0}, {"-dnsseed", 25, 0}, {"-forcednsseed", 25, 0},
        {"-synctime", 25, 0}, {"-banscore=<n>", 25, 0}, {"-bantime=<n>", 25, 0}, {"-maxreceivebuffer=<n>", 25, 0},
        {"-maxsendbuffer=<n>", 25, 0}, {"-upnp", 25, 0}, {"-paytxfee=<amt>", 25, 0}, {"-mininput=<amt>", 25, 0},
        {"-server", 25, -1}, {"-daemon", 25, -1},
        {"-testnet", 25, 0}, {"-debug=<category>", 25, 0}, {"-logtimestamps", 25, 0}, {"-shrinkdebugfile", 25, 0},
        {"-printtoconsole", 25, 0}, {"-regtest", 25, 0}, {"-rpcuser=<user>", 25, 0}, {"-rpcpassword=<pw>", 25, 0},
        {"-rpcport=<port>", 25, 0}, {"-rpcallowip=<ip>", 25, 0},
        {"-rpcconnect=<ip>", 25, -2}, {"-rpcwait", 25, -2},
        {"-rpcthreads=<n>", 25, 0}, {"-blocknotify=<cmd>", 25, 0}, {"-walletnotify=<cmd>", 25, 0},
        {"-confchange", 25, 0}, {"-alertnotify=<cmd>", 25, 0}, {"-upgradewallet", 25, 0},
        {"-createwalletbackups=<n>", 27, 0}, // one space after an option longer than its field
        {"-keypool=<n>", 25, 0}, {"-rescan", 25, 0}, {"-salvagewallet", 25, 0}, {"-checkblocks=<n>", 25, 0},
        {"-checklevel=<n>", 25, 0}, {"-loadblock=<file>", 25, 0}, {"-maxorphanblocks=<n>", 25, 0},
        {"-blockminsize=<n>", 25, 0}, {"-blockmaxsize=<n>", 25, 0}, {"-blockprioritysize=<n>", 25, 0},
        {"-staking=<n>", 25, 0},
        {"-rpcssl", 43, 0}, {"-rpcsslcertificatechainfile=<file.cert>", 43, 0}, {"-rpcsslprivatekeyfile=<file.pem>", 43, 0},
        {"-rpcsslciphers=<ciphers>", 43, 0}, {"-litemode=<n>", 25, 0},
        {"-masternode=<n>", 29, 0}, {"-mnconf=<file>", 29, 0}, {"-mnconflock=<n>", 29, 0},
        {"-masternodeprivkey=<n>", 29, 0}, {"-masternodeaddr=<n>", 29, 0}, {"-masternodeminprotocol=<n>", 29, 0},
        {"-masternodepaymentskey=<n>", 29, 0},
        {"-enablefogweave=<n>", 31, 0}, {"-fogweaverounds=<n>", 31, 0}, {"-anonymizetavrinamount=<n>", 29, 0},
        {"-liquidityprovider=<n>", 31, 0},
        {"-enablerapidseal=<n>", 25, 0}, {"-rapidsealdepth=<n>", 25, 0},
        {"-nosmsg", 43, 0}, {"-debugsmsg", 43, 0}, {"-smsgscanchain", 43, 0},
    };
    // Guards the table itself. Two rows are for the GUI alone and two for the other mode, so each
    // mode expects 86 - 2 = 84 lines.
    ASSERT_EQ(sizeof(rows) / sizeof(rows[0]), 86u);

    for (bool fGUI : {false, true}) {
        // Keeps the rows common to both modes plus those of the current one. The pointers refer to
        // the table above, which outlives the loop.
        std::vector<const Row*> expected;
        for (const Row& row : rows)
            if (row.nOnly == 0 || row.nOnly == (fGUI ? -1 : -2))
                expected.push_back(&row);
        std::vector<std::string> optionLines;
        for (const std::string& line : Lines(Help(fGUI)))
            if (!OptionOf(line).empty())
                optionLines.push_back(line);
        // Has to stop the test on a mismatch: the loop below indexes the option lines by the
        // position in the expected list and would read past the end if lines were lacking.
        ASSERT_EQ(optionLines.size(), 84u) << "GUI " << fGUI;
        // Comparing by position makes two swapped options fail, which a comparison of sets would
        // miss.
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(OptionOf(optionLines[i]), expected[i]->option) << "line " << i << ", GUI " << fGUI;
            EXPECT_EQ(DescriptionColumn(optionLines[i]), expected[i]->nWidth) << optionLines[i];
        }
    }
}

// Compares descriptions in full, then the remaining lines, and last a few neighbours, because
// splitting the lines into two groups loses how they are interleaved.
TEST_F(OptionHelp, StatedLinesAndSectionsExact)
{
    for (bool fGUI : {false, true}) {
        std::vector<std::string> lines = Lines(Help(fGUI));
        std::map<std::string, std::string> descriptions;
        for (const std::string& line : lines)
            if (!OptionOf(line).empty())
                descriptions[OptionOf(line)] = line.substr(DescriptionColumn(line));

        // Not every option is listed: -datadir and -wallet, for example, are absent and have just
        // their order and column checked. The default values are part of the text, so changing a
        // default in the program means changing it here. The "%s" in the notify lines is expected
        // literally and must survive any formatting of the help.
        const std::pair<const char*, const char*> stated[] = {
            {"-?", "This help message"},
            {"-conf=<file>", "Specify configuration file (default: tavrin.conf)"},
            {"-pid=<file>", "Specify pid file (default: tavrind.pid)"},
            {"-dbcache=<n>", "Set database cache size in megabytes (default: 10)"},
            {"-dbwalletcache=<n>", "Set wallet database cache size in megabytes (default: 1)"},
            {"-dblogsize=<n>", "Set database disk log size in megabytes (default: 100)"},
            {"-timeout=<n>", "Specify connection timeout in milliseconds (default: 5000)"},
            {"-tor=<ip:port>", "Use proxy to reach tor hidden services (default: same as -proxy)"},
            {"-port=<port>", "Listen for connections on <port> (default: 31953)"},
            {"-maxconnections=<n>", "Maintain at most <n> connections to peers (default: 125)"},
            {"-onlynet=<net>", "Only connect to nodes in network <net> (IPv4, IPv6 or Tor)"},
            {"-discover", "Discover own IP address (default: 1 when listening and no -externalip)"},
            {"-irc", "Find peers using internet relay chat (default: 0)"},
            {"-listen", "Accept connections from outside (default: 1 if no -proxy or -connect)"},
            {"-dnsseed", "Query for peer addresses via DNS lookup, if low on addresses (default: 1 unless -connect)"},
            {"-forcednsseed", "Always query for peer addresses via DNS lookup (default: 0)"},
            {"-synctime", "Sync time with other nodes. Disable if time on your system is precise e.g. syncing with NTP (default: 1)"},
            {"-banscore=<n>", "Threshold for disconnecting misbehaving peers (default: 100)"},
            {"-bantime=<n>", "Number of seconds to keep misbehaving peers from reconnecting (default: 86400)"},
            {"-maxreceivebuffer=<n>", "Maximum per-connection receive buffer, <n>*1000 bytes (default: 5000)"},
            {"-maxsendbuffer=<n>", "Maximum per-connection send buffer, <n>*1000 bytes (default: 1000)"},
            {"-upnp", "Use UPnP to map the listening port (default: 1 when listening)"},
            {"-mininput=<amt>", "When creating transactions, ignore inputs with value less than this (default: 0.01)"},
            {"-debug=<category>", "Output debugging information (default: 0, supplying <category> is optional)"},
            {"-shrinkdebugfile", "Shrink debug.log file on client startup (default: 1 when no -debug)"},
            {"-rpcport=<port>", "Listen for JSON-RPC connections on <port> (default: 31944)"},
            {"-rpcthreads=<n>", "Set the number of threads to service RPC calls (default: 4)"},
            {"-blocknotify=<cmd>", "Execute command when the best block changes (%s in cmd is replaced by block hash)"},
            {"-walletnotify=<cmd>", "Execute command when a wallet transaction changes (%s in cmd is replaced by TxID)"},
            {"-confchange", "Require a confirmations for change (default: 0)"},
            {"-alertnotify=<cmd>", "Execute command when a relevant alert is received (%s in cmd is replaced by message)"},
            {"-createwalletbackups=<n>", "Number of automatic wallet backups (default: 10)"},
            {"-keypool=<n>", "Set key pool size to <n> (default: 100) (litemode: 10)"},
            {"-checkblocks=<n>", "How many blocks to check at startup (default: 500, 0 = all)"},
            {"-checklevel=<n>", "How thorough the block verification is (0-6, default: 1)"},
            {"-maxorphanblocks=<n>", "Keep at most <n> unconnectable blocks in memory (default: 750)"},
            {"-blockminsize=<n>", "Set minimum block size in bytes (default: 0)"},
            {"-blockmaxsize=<n>", "Set maximum block size in bytes (default: 250000)"},
            {"-blockprioritysize=<n>", "Set maximum size of high-priority/low-fee transactions in bytes (default: 27000)"},
            {"-staking=<n>", "Stake this wallet's coins (0-1, default: 1)"},
            {"-rpcssl", "Use OpenSSL (https) for JSON-RPC connections"},
            {"-rpcsslcertificatechainfile=<file.cert>", "Server certificate file (default: server.cert)"},
            {"-rpcsslprivatekeyfile=<file.pem>", "Server private key (default: server.pem)"},
            {"-rpcsslciphers=<ciphers>", "Acceptable ciphers (default: TLSv1.2+HIGH:TLSv1+HIGH:!SSLv3:!SSLv2:!aNULL:!eNULL:!3DES:@STRENGTH)"},
            {"-litemode=<n>", "Disable all Fogweave and Stealth Messaging related functionality (0-1, default: 0)"},
            {"-masternode=<n>", "Enable the client to act as a masternode (0-1, default: 0)"},
            {"-mnconf=<file>", "Specify masternode configuration file (default: masternode.conf)"},
            {"-mnconflock=<n>", "Lock masternodes from masternode configuration file (default: 0)"},
            {"-masternodeaddr=<n>", "Set external address:port to get to this masternode (example: address:port)"},
            {"-masternodeminprotocol=<n>", "Ignore masternodes less than version (example: 61401; default: 60010)"},
            {"-masternodepaymentskey=<n>", "Sign masternode payment winners and sporks with this private key"},
            {"-enablefogweave=<n>", "Enable use of automated fogweave for funds stored in this wallet (0-1, default: 0)"},
            {"-fogweaverounds=<n>", "Use N separate masternodes to anonymize funds (1-16, default: 2)"},
            {"-anonymizetavrinamount=<n>", "Keep N Tavrin anonymized (2-999999, default: 2)"},
            {"-liquidityprovider=<n>", "Provide liquidity to Fogweave by infrequently mixing coins on a continual basis (0-100, default: 0, 1=very frequent, high fees, 100=very infrequent, low fees)"},
            {"-enablerapidseal=<n>", "Enable rapidseal, show confirmations for locked transactions (bool, default: true)"},
            {"-rapidsealdepth=<n>", "Show N confirmations for a successfully locked transaction (0-60, default: 10)"},
            {"-nosmsg", "Disable secure messaging."},
            {"-debugsmsg", "Log extra debug messages."},
            {"-smsgscanchain", "Scan the block chain for public key addresses on startup."},
        };
        // Looking up an option that the help lacks inserts an empty string, so it shows up as a
        // failed comparison that names the option.
        for (const auto& s : stated)
            EXPECT_EQ(descriptions[s.first], s.second) << s.first;
        // These options exist in one mode only, so looking them up in the other would give an
        // empty description.
        if (fGUI) {
            EXPECT_EQ(descriptions["-server"], "Accept command line and JSON-RPC commands");
            EXPECT_EQ(descriptions["-daemon"], "Run in the background as a daemon and accept commands");
        } else {
            EXPECT_EQ(descriptions["-rpcconnect=<ip>"], "Send commands to node running on <ip> (default: 127.0.0.1)");
        }

        // Everything that is not an option line, in order.
        std::vector<std::string> others;
        // Blank lines are collected too, so the list below also fixes where sections are set apart
        // by an empty line.
        for (const std::string& line : lines)
            if (OptionOf(line).empty())
                others.push_back(line);
        // There is no empty entry between the last two headers because the secure messaging
        // section follows the rapidseal options without a blank line. The debug category "qt" is
        // offered in GUI mode alone, which also moves the full stop.
        const std::vector<std::string> expectedOthers = {
            "Options:",
            "If <category> is not supplied, output all debugging information.",
            std::string("<category> can be: addrman, alert, db, lock, rand, rpc, selectcoins, mempool, net, "
                        "coinage, coinstake, creation, stakemodifier") + (fGUI ? ", qt." : "."),
            "",
            "Block creation options:",
            "",
            "SSL options: (see the Brevalt Wiki for SSL setup instructions)",
            "",
            "Masternode options:",
            "",
            "Fogweave options:",
            "",
            "Rapidseal options:",
            "Secure messaging options:",
        };
        EXPECT_EQ(others, expectedOthers) << "GUI " << fGUI;

        // The category lines follow -debug; -litemode stands under the TLS header.
        auto at = [&](const std::string& option) {
            // The match is on the whole option, argument part included, so "-debug" alone would
            // not find "-debug=<category>".
            for (size_t i = 0; i < lines.size(); ++i)
                if (OptionOf(lines[i]) == option)
                    return i;
            return lines.size();
        };
        // Entry 1 is the sentence about a missing category. It belongs directly under -debug,
        // which the filtered list cannot show.
        EXPECT_EQ(lines[at("-debug=<category>") + 1], expectedOthers[1]);
        // A find result of 0 means that the line begins with this text. No header or blank line
        // may come between the two options.
        EXPECT_EQ(lines[at("-litemode=<n>") - 1].find("  -rpcsslciphers"), 0u);
        EXPECT_EQ(lines[at("-rapidsealdepth=<n>") + 1], "Secure messaging options:");
    }
}

TEST_F(OptionHelp, TranslatesDescriptionsAndHeadersOnly)
{
    // The connection ends with the scope, also when the test leaves early, so later tests get
    // untranslated text again.
    boost::signals2::scoped_connection connection =
        uiInterface.Translate.connect([](const char* psz) { return std::string("<") + psz + ">"; });
    // The help prints the current value of this global. Setting 42 shows that the number is read
    // from the variable and is not fixed text, since the usual output says 10. It is restored
    // before the first check.
    const int nSavedDepth = nRapidsealDepth;
    nRapidsealDepth = 42;
    std::string text = Help(false);
    nRapidsealDepth = nSavedDepth;

    // "<Options:>" is 10 characters and the newline makes 11, so this also shows that nothing
    // stands before the header.
    EXPECT_EQ(text.compare(0, 11, "<Options:>\n"), 0);
    // The option name and its padding stay outside the brackets. The newline in front ties the
    // match to the start of a line, and 4 characters plus 21 spaces reach column 25.
    EXPECT_NE(text.find("\n  -?                     <This help message>\n"), std::string::npos);
    // Translated first, formatted after: the translation keeps the "%u".
    EXPECT_NE(text.find("<Keep at most <n> unconnectable blocks in memory (default: 750)>\n"), std::string::npos);
    EXPECT_NE(text.find("<Show N confirmations for a successfully locked transaction (0-60, default: 42)>\n"), std::string::npos);
    // The category list itself is not translated.
    EXPECT_NE(text.find("<<category> can be:> addrman, alert,"), std::string::npos);
    EXPECT_NE(text.find("\n<Secure messaging options:>\n"), std::string::npos);
    // Needs the raw text: Lines gives the same result with or without a final newline.
    EXPECT_EQ(text.back(), '\n');
}

} // namespace
