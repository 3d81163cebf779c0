#ifndef TAVRIN_RPCSERVER_H
#define TAVRIN_RPCSERVER_H

// What command handlers share to read their parameters and write their
// results. Every failure is thrown as a JSONRPCError object (rpcprotocol.h)
// with a fixed code, which the dispatcher passes to the caller unchanged; the
// typed reads of json_spirit::Value throw std::runtime_error instead (error -1
// at the caller).

#include "amount.h"
#include "jsonvalue.h"
#include "rpcprotocol.h"
#include "uint256.h"

#include <map>
#include <string>
#include <vector>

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

// Granets as a JSON real in coins, which the writer prints with the eight
// decimals (1 granet is 0.00000001).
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

// Example lines of help texts: the command-line form and the curl form (to
// port 9998, whatever the node's RPC port).
std::string HelpExampleCli(const std::string& methodname, const std::string& args);
std::string HelpExampleRpc(const std::string& methodname, const std::string& args);

#endif // TAVRIN_RPCSERVER_H
