#ifndef TAVRIN_RPCSERVER_H
#define TAVRIN_RPCSERVER_H

// The JSON-RPC server: the command table and its dispatch gate, the listener
// with its worker threads, the service of the connections, the named
// timers, and what command handlers share to read their parameters and write
// their results. Every failure of a handler is thrown as a JSONRPCError object
// (rpcprotocol.h) with a fixed code, which the dispatcher passes to the caller
// unchanged; the typed reads of json_spirit::Value throw std::runtime_error
// instead (error -1 at the caller).

#include "amount.h"
#include "jsonvalue.h"
#include "rpcprotocol.h"
#include "uint256.h"

#include <boost/asio/ip/address.hpp>
#include <boost/function.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

class CScript;
class CtavrincoinAddress;

// ---------------------------------------------------------------------------
// Command table and dispatch
// ---------------------------------------------------------------------------

// A command handler. With fHelp set, or with a parameter count it does not
// take, it throws std::runtime_error with its usage text: the call form on the
// first line, the explanation after it.
typedef json_spirit::Value (*RPCHandlerFn)(const json_spirit::Array& params, bool fHelp);

// One row of the command table.
struct CRPCTableEntry {
    const char* name;           // compared exactly, case-sensitive
    RPCHandlerFn handler;       // null while the command is not built: the row then counts as absent
    bool fAllowedInSafeMode;    // still runs while the node has an RPC warning
    bool fThreadSafe;           // the dispatcher takes no lock for it
    bool fRequiresWallet;       // exists only while a wallet is loaded
};

// The 105 rows in their fixed order, row "help" first.
extern const CRPCTableEntry vRPCCommands[];
extern const size_t nRPCCommands;

// Command name -> row, in byte order of the names. Read-only once built.
class CRPCTable
{
public:
    // The table of the 105 rows.
    CRPCTable();
    // A table of other rows (tests); they must outlive it.
    CRPCTable(const CRPCTableEntry* pbegin, const CRPCTableEntry* pend);

    // The row of that name, or null (also for a row without a handler).
    const CRPCTableEntry* operator[](const std::string& name) const;

    // Runs one call through the gate and returns the handler's value. Throws
    // error objects: RPC_METHOD_NOT_FOUND "Method not found" for a name
    // without a row, "Method not found (disabled)" for a wallet command while
    // no wallet is loaded; RPC_FORBIDDEN_BY_SAFE_MODE "Safe mode: <warning>"
    // while GetWarnings("rpc") is not empty, unless -disablesafemode or the
    // row allows it. These come before any lock. A command that is not
    // thread-safe runs under cs_main and then, while a wallet is loaded
    // (pwalletMain), its cs_wallet, both taken in that order with blocking
    // waits; a std::exception from the handler becomes RPC_MISC_ERROR with its
    // text, while an error object passes unchanged.
    json_spirit::Value execute(const std::string& strMethod, const json_spirit::Array& params) const;

    // With strCommand empty, the first line of every available command's
    // usage, sorted by name; else that command's whole usage text, or "help:
    // unknown command: <strCommand>". No final line break. Wallet commands
    // count as unavailable while no wallet is loaded; a handler shared by
    // several rows answers once.
    std::string help(const std::string& strCommand) const;

private:
    std::map<std::string, const CRPCTableEntry*> mapCommands;
};

extern const CRPCTable tableRPC;

// A call that carries a passphrase or a private key, in its parameters or in
// its result. The one list of them serves the server, which wipes such a
// request's buffers, and the console, which keeps such a line out of its
// echo and its history.
struct RPCSecretCall {
    const char* method;
    const char* subcommand;  // the first parameter that makes the call one; null: any
    int nFirstSecretParam;   // the parameters from this index on hold the secret; -1: only the result does
};

// The entry for a call of strMethod whose first parameter is strSubCommand
// (empty when it has none), or null. Compared in any letter case: a typed
// line holds its secret whether or not the dispatcher, which compares
// exactly, finds the command.
const RPCSecretCall* FindSecretCall(const std::string& strMethod, const std::string& strSubCommand);

// The server's own commands.
json_spirit::Value help(const json_spirit::Array& params, bool fHelp);
json_spirit::Value stop(const json_spirit::Array& params, bool fHelp);

// ---------------------------------------------------------------------------
// Listener, service loop and timers
// ---------------------------------------------------------------------------

// Seconds a connection may take for its next request (from its accept or its
// last reply until the request has fully arrived) and for taking a reply;
// after that it is closed without a reply.
static const int RPC_IO_TIMEOUT = 30;

// Starts the server from the settings: credentials -rpcuser:-rpcpassword, TLS
// (-rpcssl, -rpcsslcertificatechainfile, -rpcsslprivatekeyfile relative to
// the network's data directory, -rpcsslciphers), listening on ::1 and
// 127.0.0.1 (or on every interface with -rpcallowip) at -rpcport, with
// -rpcthreads workers (4) and the timer thread. The workers run the requests,
// at most one each at a time; a connection waiting for its next request, or
// for the rest of one, holds none of them. Refusals are reported through
// uiInterface.MessageBox (error style) followed by StartShutdown, and leave no
// server: an empty -rpcpassword or one equal to -rpcuser (the message suggests
// a fresh random password), a certificate, key or cipher list TLS cannot use
// (the message names it and gives the library's reason), no port to listen on.
// Called once, until StopRPCThreads.
void StartRPCThreads();

// Discards the pending timers unrun, shuts every open connection, joins the
// workers and frees the server. Nothing when it is not started.
void StopRPCThreads();

// 127.0.0.0/8 and ::1 (also as IPv4-mapped or -compatible IPv6 addresses),
// else an address whose text matches one of the -rpcallowip wildcard patterns
// ("*", "?"; a subnet text never matches).
bool ClientAllowed(const boost::asio::ip::address& address);

// The "authorization" header is "Basic " and the base64 of the configured
// "user:password", compared in time that does not depend on where they differ.
bool HTTPAuthorized(const HTTPHeaders& mapHeaders);

// Runs func once, nSeconds from now, on the server's timer thread, unless the
// same name is scheduled again first (which replaces deadline and function).
// Only while the server runs (it stops the process otherwise); StopRPCThreads
// discards pending functions unrun.
void RPCRunLater(const std::string& name, boost::function<void()> func, int64_t nSeconds);

// now + nSeconds; a delay of 0 or below is now, and one beyond the clock's
// range is its last moment.
std::chrono::steady_clock::time_point RPCTimerDeadline(std::chrono::steady_clock::time_point now, int64_t nSeconds);

// ---------------------------------------------------------------------------
// Parameter helpers
// ---------------------------------------------------------------------------

// Each parameter present in both params and typesExpected (checking stops at
// the shorter) must be of the listed kind, or null when fAllowNull. Throws
// RPC_TYPE_ERROR "Expected type <wanted>, got <found>".
void RPCTypeCheck(const json_spirit::Array& params, const std::vector<json_spirit::Value_type>& typesExpected, bool fAllowNull = false);

// For each name of typesExpected in ascending order, the first member of that
// name (null when absent) must be of the listed kind. Throws RPC_TYPE_ERROR
// "Missing <name>" for a null without fAllowNull, else "Expected type
// <wanted> for <name>, got <found>"; the first failing name is reported.
// Members not named are ignored.
void RPCTypeCheck(const json_spirit::Object& o, const std::map<std::string, json_spirit::Value_type>& typesExpected, bool fAllowNull = false);

// A JSON number of coins as granets, rounded to the nearest granet (halves
// away from zero). The value is read as a real (an int is accepted; another
// kind throws the type error). Not above 0, or above MAX_MONEY in coins,
// throws RPC_TYPE_ERROR "Invalid amount"; a positive value below half a
// granet gives 0.
CAmount AmountFromValue(const json_spirit::Value& value);

// Granets as a JSON real in coins, which the writer prints exactly with the
// eight decimals (1 granet is 0.00000001), whatever the amount.
json_spirit::Value ValueFromAmount(CAmount amount);

// A 256-bit number given as a hex string, most significant digit first (a
// shorter text fills the top with zeros; of a longer one the last 64 digits
// count). A value that is not a string counts as the empty text. Text that is
// not IsHex throws RPC_INVALID_PARAMETER "<strName> must be hexadecimal string
// (not '<text>')". The O forms read the member strKey of an object and name it
// in the message.
uint256 ParseHashV(const json_spirit::Value& v, const std::string& strName);
uint256 ParseHashO(const json_spirit::Object& o, const std::string& strKey);

// The bytes of a hex string, under the same check and message.
std::vector<unsigned char> ParseHexV(const json_spirit::Value& v, const std::string& strName);
std::vector<unsigned char> ParseHexO(const json_spirit::Object& o, const std::string& strKey);

// The address strAddress names, added to setAddress. Throws
// RPC_INVALID_ADDRESS_OR_KEY "Invalid Tavrin address: <text>" for a text that
// is not one, RPC_INVALID_PARAMETER "Invalid parameter, duplicated address:
// <text>" for one the set already holds.
CtavrincoinAddress UniqueAddressFromText(const std::string& strAddress, std::set<CtavrincoinAddress>& setAddress);

// The outputs an {"address":amount,...} object asks for, in its order: each
// name through UniqueAddressFromText, then its amount through
// AmountFromValue. The first entry that fails throws its error.
std::vector<std::pair<CScript, CAmount> > OutputsFromObject(const json_spirit::Object& sendTo);

// Example lines of help texts: the command-line form and the curl form (to
// port 9998, whatever the node's RPC port).
std::string HelpExampleCli(const std::string& methodname, const std::string& args);
std::string HelpExampleRpc(const std::string& methodname, const std::string& args);

#endif // TAVRIN_RPCSERVER_H
