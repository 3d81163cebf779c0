/*
 * Pins down the command table and its dispatcher, from the fixed rows down to the list of calls
 * that carry secrets. The real table is compared row by row with written-out lists, while a small
 * table of fake handlers is driven through lookup, the wallet and safe mode checks, locking and
 * help, with the handlers noting which locks they ran under. Outcomes are compared as text: "ok",
 * or the error code and its message. The tests steer the code through process-wide state
 * (pwalletMain, mapArgs, fRequestShutdown), so the fixtures put it back after each test. The last
 * tests check the list of secret-bearing calls, first by fixed cases and then against the usage
 * text of the built commands.
 */
#include "rpcserver.h"

#include "blockindex.h"
#include "shutdown.h"
#include "sync.h"
#include "util.h"
#include "wallet.h"

#include "test/lib/db_fixture.h"
#include "test/lib/ecc_fixture.h"
#include "test/lib/jsonutil.h"
#include "test/lib/lockholder.h"
#include "test/rpc/loaded_wallet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace json_spirit;

namespace {

// Splits at runs of whitespace, so an empty text gives no names. The lists below are adjacent
// literals joined by the compiler, so each line but the last must end in a space or two names fuse
// into one.
std::vector<std::string> Split(const std::string& list)
{
    std::vector<std::string> names;
    std::istringstream stream(list);
    std::string name;
    while (stream >> name)
        names.push_back(name);
    return names;
}

TEST(RPCTable, RowsInOrderWithTheirFlags)
{
    // The order counts here: names[i] must be the name of row i. A command put in the middle of
    // the table belongs at the same place in this list, and shifts the fixed index 33 used further
    // down.
    const std::vector<std::string> names = Split(
        "help stop getbestblockhash getblockcount getconnectioncount getpeerinfo addnode getaddednodeinfo ping setban "
        "listbanned clearbanned getnettotals getdifficulty getinfo getrawmempool getblock getblockbynumber getblockhash "
        "getrawtransaction createrawtransaction decoderawtransaction decodescript signrawtransaction sendrawtransaction "
        "getcheckpoint sendalert validateaddress validatepubkey verifymessage searchrawtransactions spork masternode "
        "masternodelist fogweave getmininginfo getstakinginfo getnewaddress getnewpubkey getaccountaddress setaccount "
        "getaccount getaddressesbyaccount sendtoaddress getreceivedbyaddress getreceivedbyaccount listreceivedbyaddress "
        "listreceivedbyaccount backupwallet keypoolrefill walletpassphrase walletpassphrasechange walletlock "
        "encryptwallet getbalance move sendfrom sendmany addmultisigaddress addredeemscript gettransaction "
        "listtransactions listaddressgroupings signmessage getwork getworkex listaccounts getblocktemplate submitblock "
        "listsinceblock dumpprivkey dumpwallet importprivkey importwallet importaddress listunspent settxfee getsubsidy "
        "getstakesubsidy reservebalance createmultisig checkwallet repairwallet resendtx makekeypair checkkernel "
        "getnewstealthaddress liststealthaddresses scanforalltxns scanforstealthtxns importstealthaddress "
        "sendtostealthaddress smsgenable smsgdisable smsglocalkeys smsgoptions smsgscanchain smsgscanbuckets smsgaddkey "
        "smsggetpubkey smsgsend smsgsendanon smsginbox smsgoutbox smsgbuckets");
    // This list and the two after it become sets, so their order is free. They hold the names
    // whose flag is true; a name left out is expected to have it false.
    const std::vector<std::string> safe = Split(
        "help stop getbestblockhash getblockcount getconnectioncount getpeerinfo addnode getaddednodeinfo ping setban "
        "listbanned clearbanned getnettotals getdifficulty getinfo getrawmempool getcheckpoint validateaddress "
        "validatepubkey spork masternode masternodelist getmininginfo getstakinginfo getnewaddress getnewpubkey "
        "getaccountaddress setaccount getaddressesbyaccount backupwallet keypoolrefill walletpassphrase walletlock "
        "getwork getworkex getblocktemplate dumpwallet getsubsidy getstakesubsidy createmultisig checkkernel");
    const std::vector<std::string> threadSafe = Split(
        "help stop addnode getaddednodeinfo getnettotals getsubsidy getstakesubsidy reservebalance createmultisig "
        "checkwallet repairwallet resendtx makekeypair");
    const std::vector<std::string> wallet = Split(
        "masternode fogweave getnewaddress getnewpubkey getaccountaddress setaccount getaccount getaddressesbyaccount "
        "sendtoaddress getreceivedbyaddress getreceivedbyaccount listreceivedbyaddress listreceivedbyaccount "
        "backupwallet keypoolrefill walletpassphrase walletpassphrasechange walletlock encryptwallet getbalance move "
        "sendfrom sendmany addmultisigaddress addredeemscript gettransaction listtransactions listaddressgroupings "
        "signmessage getwork getworkex listaccounts listsinceblock dumpprivkey dumpwallet importprivkey importwallet "
        "importaddress listunspent settxfee reservebalance checkwallet repairwallet resendtx checkkernel "
        "getnewstealthaddress liststealthaddresses importstealthaddress sendtostealthaddress");
    // The sizes guard the lists themselves: a lost space between two literals would leave a list
    // one name short, and a repeated name would vanish unseen in its set.
    ASSERT_EQ(names.size(), 105u);
    ASSERT_EQ(safe.size(), 41u);
    ASSERT_EQ(threadSafe.size(), 13u);
    ASSERT_EQ(wallet.size(), 49u);

    // An ASSERT, not an EXPECT, because the loop reads names[i] for each row and a longer table
    // would run past the end of the list.
    ASSERT_EQ(nRPCCommands, names.size());
    const std::set<std::string> setSafe(safe.begin(), safe.end()), setThreadSafe(threadSafe.begin(), threadSafe.end()),
        setWallet(wallet.begin(), wallet.end());
    std::set<std::string> seen;
    for (size_t i = 0; i < nRPCCommands; ++i) {
        const CRPCTableEntry& row = vRPCCommands[i];
        EXPECT_EQ(row.name, names[i]) << "row " << i;
        // insert() reports false for a name already in the set, so two rows with one name fail
        // here.
        EXPECT_TRUE(seen.insert(row.name).second) << row.name;
        // The flags are compared for equality, so a row fails both when it lacks a flag its list
        // grants and when it has one the list does not.
        EXPECT_EQ(row.fAllowedInSafeMode, setSafe.count(row.name) > 0) << row.name;
        EXPECT_EQ(row.fThreadSafe, setThreadSafe.count(row.name) > 0) << row.name;
        EXPECT_EQ(row.fRequiresWallet, setWallet.count(row.name) > 0) << row.name;
    }
    EXPECT_EQ(vRPCCommands[0].handler, &help);
    EXPECT_EQ(vRPCCommands[1].handler, &stop);
    // A row whose command is not built counts as absent.
    const CRPCTableEntry unbuilt[] = {{"unbuilt", nullptr, true, false, false}};
    // The constructor takes a first and a one-past-the-last pointer; unbuilt + 1 makes a table of
    // this single row.
    EXPECT_EQ(CRPCTable(unbuilt, unbuilt + 1)["unbuilt"], nullptr);
    // The lookup gives the address of the row in vRPCCommands itself, not of a copy. Counting from
    // zero, "masternodelist" is row 33.
    EXPECT_EQ(tableRPC["masternodelist"], &vRPCCommands[33]);
    EXPECT_EQ(tableRPC["stop"], &vRPCCommands[1]);
}

// What the last fake handler saw of the dispatcher's locks.
std::atomic<bool> fMainHeldInHandler(false);
// Both flags are atomic because the lock tests run handlers on other threads through std::async.
std::atomic<bool> fWalletHeldInHandler(false);

// Must be called on the thread that runs the handler, since it asks about the current thread's
// locks. Without a wallet the second flag is false and the null pointer is not followed.
void NoteLocks()
{
    fMainHeldInHandler = cs_main.IsHeldByCurrentThread();
    fWalletHeldInHandler = pwalletMain && pwalletMain->cs_wallet.IsHeldByCurrentThread();
}

// Returns the number of parameters so that a test can tell they reached the handler. Like the real
// commands it answers a help call by throwing its usage, and it does so before NoteLocks(), so
// asking for help leaves the recorded flags alone.
Value FakeCount(const Array& params, bool fHelp)
{
    if (fHelp)
        throw std::runtime_error("count [x...]\nCounts its parameters.");
    NoteLocks();
    return (int)params.size();
}

Value FakeOther(const Array&, bool fHelp)
{
    if (fHelp)
        throw std::runtime_error("other\nSecond line.");
    NoteLocks();
    return "other";
}

Value FakeWallet(const Array&, bool fHelp)
{
    if (fHelp)
        throw std::runtime_error("walletonly\nNeeds a wallet.");
    NoteLocks();
    return "wallet";
}

// Ignores the help flag, so its error text is also what it contributes to the help list: "handler
// broke: details" stands there as if it were a usage line.
Value FakeStdError(const Array&, bool)
{
    throw std::runtime_error("handler broke: details");
}

// Throws an RPC error with a code of its own, which has to come through unchanged: the Gate case
// expects -5, where the plain runtime errors come out as -1.
Value FakeRPCError(const Array&, bool fHelp)
{
    if (fHelp)
        throw std::runtime_error("rpcerror");
    throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid Tavrin address");
}

// Fails in two ways: any count of parameters but one throws the usage, and a single parameter that
// is not a string makes get_str() throw. Gate passes the number 7 to reach the second.
Value FakeTypeError(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error("typeerror \"text\"");
    return params[0].get_str();
}

// Answers its help by returning, which adds nothing to the help text.
Value FakeSilentHelp(const Array&, bool)
{
    return Value();
}

// "count" and "countsafe" share a handler and differ only in their flags, so a different result
// for the two comes from the dispatcher. The rows are deliberately usable out of name order:
// "walletonly" stands before "later", while the help list must come out sorted.
const CRPCTableEntry vFakeRows[] = {
    //  name        handler         safe   thread wallet
    {"count",       FakeCount,      false, false, false},
    {"countsafe",   FakeCount,      true,  true,  false}, // same handler as "count"
    {"other",       FakeOther,      true,  false, false},
    {"walletonly",  FakeWallet,     true,  false, true},
    {"later",       nullptr,        true,  true,  false},
    {"stderror",    FakeStdError,   true,  false, false},
    {"rpcerror",    FakeRPCError,   true,  true,  false},
    {"typeerror",   FakeTypeError,  true,  false, false},
    {"silent",      FakeSilentHelp, true,  true,  false},
};

class RPCDispatch : public ::testing::Test
{
protected:
    // Runs before the members are destroyed, so the global pointer is cleared while the wallet it
    // may point to still exists.
    void TearDown() override
    {
        mapArgs.erase("-testsafemode");
        mapArgs.erase("-disablesafemode");
        pwalletMain = nullptr;
    }

    CWallet wallet; // loaded by the tests that set pwalletMain to it

    // The division gives the number of rows, 9 here, so a row added to vFakeRows is picked up
    // without a change.
    const CRPCTable table{vFakeRows, vFakeRows + sizeof(vFakeRows) / sizeof(vFakeRows[0])};
};

// Each case sets the wallet and the two options, makes one call and compares three things: the
// outcome, the locks the handler saw, and that no lock is left behind on this thread.
TEST_F(RPCDispatch, Gate)
{
    struct Case {
        bool fWallet; // a wallet is loaded
        const char* method;
        int nParams;
        // Null leaves the option unset, which is a different case from "0".
        const char* safeMode; // -testsafemode
        const char* disable;  // -disablesafemode
        std::string outcome;
        // What NoteLocks() recorded. False also stands for a call that did not get as far as
        // NoteLocks(): a refused one, or one of the handlers that throw without noting their
        // locks, such as "stderror".
        bool fMainHeld;
        bool fWalletHeld;
    };
    const Case cases[] = {
        {false, "count", 2, nullptr, nullptr, "ok", true, false},
        {false, "countsafe", 2, nullptr, nullptr, "ok", false, false},
        {false, "other", 0, nullptr, nullptr, "ok", true, false},
        {false, "nosuch", 0, nullptr, nullptr, "-32601 Method not found", false, false},
        {false, "Count", 0, nullptr, nullptr, "-32601 Method not found", false, false},
        {false, "", 0, nullptr, nullptr, "-32601 Method not found", false, false},
        // A row whose command is not built yet counts as no row.
        {false, "later", 0, nullptr, nullptr, "-32601 Method not found", false, false},
        {false, "walletonly", 0, nullptr, nullptr, "-32601 Method not found (disabled)", false, false},
        // The wallet test comes before safe mode.
        {false, "walletonly", 0, "1", nullptr, "-32601 Method not found (disabled)", false, false},
        {false, "count", 0, "1", nullptr, "-2 Safe mode: test", false, false},
        {false, "count", 0, "1", "1", "ok", true, false},
        {false, "count", 0, "1", "0", "-2 Safe mode: test", false, false},
        {false, "count", 0, "0", nullptr, "ok", true, false},
        {false, "other", 0, "1", nullptr, "ok", true, false},
        {false, "stderror", 0, nullptr, nullptr, "-1 handler broke: details", false, false},
        {false, "rpcerror", 0, nullptr, nullptr, "-5 Invalid Tavrin address", false, false},
        {false, "typeerror", 1, nullptr, nullptr, "-1 value is type int, expected str", false, false},
        {false, "typeerror", 0, nullptr, nullptr, "-1 typeerror \"text\"", false, false},
        // With a wallet, commands that are not thread-safe hold its lock too.
        {true, "walletonly", 0, nullptr, nullptr, "ok", true, true},
        {true, "count", 1, nullptr, nullptr, "ok", true, true},
        {true, "countsafe", 1, nullptr, nullptr, "ok", false, false},
        {true, "walletonly", 0, "1", nullptr, "ok", true, true},
        {true, "count", 0, "1", nullptr, "-2 Safe mode: test", false, false},
        {true, "later", 0, nullptr, nullptr, "-32601 Method not found", false, false},
    };
    for (const Case& c : cases) {
        pwalletMain = c.fWallet ? &wallet : nullptr;
        // The options are erased first because a case with null sets nothing and would otherwise
        // inherit the value of the case before it.
        mapArgs.erase("-testsafemode");
        mapArgs.erase("-disablesafemode");
        if (c.safeMode)
            mapArgs["-testsafemode"] = c.safeMode;
        if (c.disable)
            mapArgs["-disablesafemode"] = c.disable;
        // A refused call runs no handler, so without this reset it would be judged by the flags of
        // an earlier case.
        fMainHeldInHandler = false;
        fWalletHeldInHandler = false;
        // Every parameter is the number 7. Most handlers ignore the values, but "typeerror" with
        // one parameter depends on it not being a string.
        Array params(c.nParams, Value(7));
        std::string outcome = RPCOutcome([&] { table.execute(c.method, params); });
        EXPECT_EQ(outcome, c.outcome) << c.method << " wallet " << c.fWallet;
        EXPECT_EQ(fMainHeldInHandler, c.fMainHeld) << c.method << " wallet " << c.fWallet;
        EXPECT_EQ(fWalletHeldInHandler, c.fWalletHeld) << c.method << " wallet " << c.fWallet;
        // Checked after failures as well, so a handler that throws must not leave the dispatcher's
        // locks held.
        EXPECT_FALSE(cs_main.IsHeldByCurrentThread()) << c.method;
        EXPECT_FALSE(wallet.cs_wallet.IsHeldByCurrentThread()) << c.method;
    }
    pwalletMain = nullptr;
    // The loop looks only at outcomes; this checks that the handler's value is handed back. Null
    // parameters count too, so three of them give 3.
    EXPECT_EQ(table.execute("count", Array(3, Value())), Value(3));
}

// Whether another thread could take cs right now.
bool FreeElsewhere(RecursiveMutex& cs)
{
    // The attempt needs a thread of its own, because a recursive mutex would be granted again to a
    // thread that already holds it. TRY_LOCK does not wait, and the lock is released when the
    // lambda returns, before get() hands over the answer.
    return std::async(std::launch::async, [&cs] {
               TRY_LOCK(cs, lock);
               return (bool)lock;
           }).get();
}

TEST_F(RPCDispatch, CommandsNotThreadSafeWaitForTheChainLock)
{
    // Held in an optional so that the test can let go of the lock at a chosen moment with reset().
    std::optional<LockHolder> main;
    main.emplace(cs_main);
    // A thread-safe command runs while another thread holds cs_main...
    EXPECT_EQ(table.execute("countsafe", Array()), Value(0));
    // ...while the others wait for it.
    auto blocked = std::async(std::launch::async, [&] { return table.execute("count", Array(1)); });
    // A call that needed no lock would be expected to finish well within the 300 ms; a timeout
    // shows it is still waiting.
    EXPECT_EQ(blocked.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    // The release has to come before get(), which would otherwise wait for a call that cannot go
    // on. Array(1) holds one null parameter, hence the result 1.
    main.reset();
    EXPECT_EQ(blocked.get(), Value(1));
}

// Holds each lock in turn and looks at the other one while the call is stuck. A fixed order
// matters because two threads taking the same two locks in opposite orders can block each other
// for good.
TEST_F(RPCDispatch, ChainLockIsTakenBeforeTheWalletLock)
{
    pwalletMain = &wallet;

    // While cs_main is held elsewhere the call waits without the wallet lock...
    std::optional<LockHolder> holder;
    holder.emplace(cs_main);
    auto call = std::async(std::launch::async, [&] { return table.execute("walletonly", Array()); });
    EXPECT_EQ(call.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    // Had the call taken the wallet lock first, it would be sitting on it now and this attempt
    // would fail.
    EXPECT_TRUE(FreeElsewhere(wallet.cs_wallet));
    holder.reset();
    EXPECT_EQ(call.get(), Value("wallet"));

    // ...and while the wallet lock is held elsewhere it waits holding cs_main.
    holder.emplace(wallet.cs_wallet);
    // "count" does not require a wallet, but with one loaded a command that is not thread-safe
    // takes the wallet lock as well, so it gets stuck here too.
    call = std::async(std::launch::async, [&] { return table.execute("count", Array()); });
    EXPECT_EQ(call.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    EXPECT_FALSE(FreeElsewhere(cs_main));
    holder.reset();
    EXPECT_EQ(call.get(), Value(0));
    EXPECT_TRUE(FreeElsewhere(cs_main));
}

// An empty command asks for the list, which has the first line of each usage; a name asks for that
// command's full text. "countsafe" is left out of the list as a repeat of "count" but still
// answers when asked for by name.
TEST_F(RPCDispatch, HelpText)
{
    struct Case {
        bool fWallet;
        const char* command;
        const char* text;
    };
    const Case cases[] = {
        // Sorted by name; "countsafe" shares the handler of "count" and
        // answers no more; "silent" returns and adds nothing; the wallet row
        // (without a wallet) and the unbuilt one are left out.
        {false, "", "count [x...]\nother\nrpcerror\nhandler broke: details\ntypeerror \"text\""},
        {false, "count", "count [x...]\nCounts its parameters."},
        {false, "countsafe", "count [x...]\nCounts its parameters."},
        {false, "other", "other\nSecond line."},
        {false, "walletonly", "help: unknown command: walletonly"},
        {false, "later", "help: unknown command: later"},
        {false, "silent", "help: unknown command: silent"},
        {false, "Count", "help: unknown command: Count"},
        {true, "", "count [x...]\nother\nrpcerror\nhandler broke: details\ntypeerror \"text\"\nwalletonly"},
        {true, "walletonly", "walletonly\nNeeds a wallet."},
    };
    for (const Case& c : cases) {
        pwalletMain = c.fWallet ? &wallet : nullptr;
        EXPECT_EQ(table.help(c.command), c.text) << c.command << " wallet " << c.fWallet;
    }
}

class ServerCommands : public ::testing::Test
{
protected:
    // "stop" sets a process-wide flag, which would otherwise still be set for later tests.
    void TearDown() override { fRequestShutdown = false; }
};

TEST_F(ServerCommands, HelpAndStop)
{
    struct Case {
        const char* method;
        const char* params; // JSON array
        std::string outcome;
        std::string result;
    };
    const std::string stopUsage = "stop\nStop Tavrin server.";
    const std::string helpUsage = "help [command]\nList commands, or get help for a command.";
    const Case cases[] = {
        {"help", "[\"stop\"]", "ok", stopUsage},
        {"help", "[\"help\"]", "ok", helpUsage},
        // Without a wallet its commands are unknown to help.
        {"help", "[\"getbalance\"]", "ok", "help: unknown command: getbalance"},
        // The messaging commands need no wallet to tell their usage.
        {"help", "[\"smsgenable\"]", "ok", "smsgenable \nEnable secure messaging."},
        {"help", "[1]", "-1 value is type int, expected str", ""},
        {"help", "[\"stop\", \"x\"]", "-1 " + helpUsage, ""},
        {"stop", "[\"a\", \"b\"]", "-1 " + stopUsage, ""},
        {"smsgdisable", "[]", "-1 Secure messaging is already disabled.", ""},
        {"nosuchcommand", "[]", "-32601 Method not found", ""},
        {"masternode", "[\"count\"]", "-32601 Method not found (disabled)", ""},
    };
    for (const Case& c : cases) {
        Value result;
        // When the call throws, the assignment does not happen and result stays null, so it is
        // compared only for the "ok" cases.
        EXPECT_EQ(RPCOutcome([&] { result = tableRPC.execute(c.method, ReadJSON(c.params).get_array()); }), c.outcome)
            << c.method << " " << c.params;
        if (c.outcome == "ok") {
            EXPECT_EQ(result, Value(c.result)) << c.method << " " << c.params;
        }
    }
    // Nothing so far may have asked for a shutdown: neither the help for "stop" nor "stop" with
    // too many parameters, which only throws its usage.
    EXPECT_FALSE(ShutdownRequested());

    // One parameter, of any kind, is ignored.
    for (const char* params : {"[]", "[true]", "[{\"a\":1}]"}) {
        // Cleared on each turn, or the first "stop" would make the check pass for the ones after
        // it.
        fRequestShutdown = false;
        EXPECT_EQ(tableRPC.execute("stop", ReadJSON(params).get_array()), Value("Tavrin server stopping")) << params;
        EXPECT_TRUE(ShutdownRequested()) << params;
    }
}

// Builds the expected list from the full help of each command and compares it whole with the real
// one, so a missing line, an extra one or a wrong order fails.
TEST_F(ServerCommands, HelpListsTheFirstLineOfEveryBuiltCommand)
{
    // Without a wallet: the wallet's rows are left out.
    const std::string list = tableRPC.execute("help", Array()).get_str();
    std::vector<std::string> lines;
    std::istringstream stream(list);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    ASSERT_FALSE(lines.empty());
    // Needs its own check because getline gives no extra line for a final newline, so the
    // comparison of lines would not notice it.
    EXPECT_NE(list.back(), '\n');
    std::vector<std::string> expected;
    for (size_t i = 0; i < nRPCCommands; ++i) {
        const CRPCTableEntry& row = vRPCCommands[i];
        if (row.handler == nullptr || row.fRequiresWallet)
            continue;
        const std::string usage = tableRPC.help(row.name);
        expected.push_back(usage.substr(0, usage.find('\n')));
    }
    // The sort must come first, since unique() drops only neighbouring repeats. Commands that give
    // the same usage line are expected once.
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    EXPECT_EQ(lines, expected);
    // Both lists come out of the same help code, so two fixed lines are checked as well,
    // independent of how the expected list was built.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "help [command]"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "stop"), lines.end());
}

} // namespace

namespace {

TEST(SecretCalls, ListedInAnyLetterCase)
{
    const struct {
        const char* method;
        const char* sub;
        // Zero or more is the index of the first secret parameter, counted from zero: for
        // "signrawtransaction" it is 2, so the two before it are not secret. -1 is an entry
        // without such a parameter, like "dumpprivkey". -2 exists only in this test and stands for
        // a null result.
        int nFirstSecretParam; // -2: not listed
    } cases[] = {
        {"walletpassphrase", "", 0},
        {"WalletPassphrase", "", 0},
        {"WALLETPASSPHRASECHANGE", "old", 0},
        {"encryptwallet", "", 0},
        {"importPrivKey", "", 0},
        {"importstealthaddress", "", 0},
        {"ImportStealthAddress", "", 0},
        {"signrawtransaction", "00", 2},
        {"sendalert", "text", 1},
        {"SendAlert", "text", 1},
        {"masternode", "start", 1},
        {"Masternode", "START-ALIAS", 1},
        {"masternode", "start-many", 1},
        {"masternode", "stop", 1},
        {"masternode", "Stop", 1},
        {"masternode", "stop-alias", 1},
        {"masternode", "stop-many", 1},
        {"masternode", "genkey", -1},
        {"masternode", "list-conf", -1},
        {"dumpprivkey", "", -1},
        {"liststealthaddresses", "", -1},
        {"makekeypair", "", -1},
        {"masternode", "list", -2},
        {"masternode", "", -2},
        {"walletlock", "", -2},
        {"getinfo", "", -2},
        {"help", "walletpassphrase", -2},
        {"walletpassphrase ", "", -2}, // a name the console cannot give
    };
    for (const auto& c : cases) {
        // The second argument matters for "masternode", which is listed by subcommand: "genkey" is
        // found, "list" and an empty one are not. Letter case is ignored but spaces are not
        // trimmed, so "walletpassphrase " finds nothing.
        const RPCSecretCall* pcall = FindSecretCall(c.method, c.sub);
        EXPECT_EQ(pcall != nullptr, c.nFirstSecretParam != -2) << c.method << " " << c.sub;
        if (pcall)
            EXPECT_EQ(pcall->nFirstSecretParam, c.nFirstSecretParam) << c.method << " " << c.sub;
    }
}

class SecretCallsTest : public WithECC<DbTest>
{
};

// Every command whose usage names a passphrase, a private key or a secret
// takes or gives one and is on the list, but for two that only mention them.
TEST_F(SecretCallsTest, EveryCommandNamingASecretIsListed)
{
    // This sentence in a usage text contains the word "passphrase" although the command itself
    // takes none, so it is cut out before the search.
    const std::string note = "requires wallet passphrase to be set with walletpassphrase first";
    std::set<std::string> named;
    // Some commands give their usage only with a plain wallet, others only
    // with an encrypted one.
    std::map<std::string, std::string> usages;
    for (const bool fEncrypted : {false, true}) {
        LoadedWallet wallet(fEncrypted);
        for (size_t i = 0; i < nRPCCommands; ++i) {
            const CRPCTableEntry& row = vRPCCommands[i];
            if (!row.handler)
                continue;
            try {
                // The handlers are called directly, past the dispatcher's checks, with the help
                // flag set. The usage arrives as the exception's text; a handler that returns
                // instead adds nothing for this pass.
                row.handler(Array(), true);
            } catch (const std::exception& e) {
                // The texts of both passes are joined, so a secret named in just one of them is
                // still found.
                usages[row.name] += e.what();
            }
        }
    }
    for (size_t i = 0; i < nRPCCommands; ++i) {
        const CRPCTableEntry& row = vRPCCommands[i];
        if (!row.handler)
            continue;
        std::string usage = usages[row.name];
        // A command with no usage in either pass would name no secret and slip through unexamined,
        // so the test stops here.
        ASSERT_FALSE(usage.empty()) << row.name;
        // Repeats until no occurrence is left, as the joined text can hold the sentence once per
        // pass. It runs before the lowering of the letters, because the sentence is matched
        // exactly as written.
        for (size_t pos; (pos = usage.find(note)) != std::string::npos;)
            usage.erase(pos, note.size());
        std::transform(usage.begin(), usage.end(), usage.begin(), [](char c) { return (char)tolower(c); });
        for (const char* word : {"passphrase", "privkey", "privatekey", "private key", "secret"}) {
            if (usage.find(word) != std::string::npos)
                named.insert(row.name);
        }
    }
    std::set<std::string> listed;
    for (const char* name : {"walletpassphrase", "walletpassphrasechange", "encryptwallet", "importprivkey",
                             "importstealthaddress", "signrawtransaction", "sendalert", "masternode",
                             "dumpprivkey", "liststealthaddresses", "makekeypair"}) {
        listed.insert(name);
    }
    // These name one only in their text: signmessage signs with the wallet's
    // own key, walletlock's examples unlock the wallet first.
    for (const char* name : {"signmessage", "walletlock"}) {
        // erase() returns 1 only if the name was found, so an exception that is no longer needed
        // fails here instead of staying unnoticed.
        EXPECT_EQ(named.erase(name), 1u) << name;
        EXPECT_EQ(FindSecretCall(name, ""), nullptr) << name;
    }
    // Equality works both ways: a new command whose usage names a secret fails until it is added,
    // and so does a listed one whose usage no longer names any.
    EXPECT_EQ(named, listed);
    // "masternode" is looked up with "start" because its entries depend on the subcommand; the
    // other names are found with an empty one.
    for (const std::string& name : listed)
        EXPECT_TRUE(FindSecretCall(name, name == "masternode" ? "start" : "") != nullptr) << name;
}

} // namespace
