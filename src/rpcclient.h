#ifndef TAVRIN_RPCCLIENT_H
#define TAVRIN_RPCCLIENT_H

// The client half of the RPC protocol: turning the argument texts of a typed
// command (the command-line client and the window's debug console) into the
// JSON parameters the command table expects, and sending one command to a
// running node.

#include "jsonvalue.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

// The (method, zero-based position) pairs whose argument is read as JSON;
// every other argument is passed as a string.
class CRPCConvertTable
{
public:
    CRPCConvertTable();

    // The pair is in the table (exact, case-sensitive method name).
    bool convert(const std::string& method, int idx) const
    {
        return members.count(std::make_pair(method, idx)) > 0;
    }

private:
    std::set<std::pair<std::string, int> > members;
};

extern const CRPCConvertTable rpcConvertTable;

// One element per argument, in order: a JSON string, or at a listed position
// the argument read as one JSON value (object, array, number, quoted string,
// true, false or null) with only white space around it. Throws
// std::runtime_error("Error parsing JSON:" + argument) for the first listed
// argument that is not such a value, so that "1,5" or "12abc" is refused
// rather than read as 1 or 12. The argument count is the handler's to judge.
json_spirit::Array RPCConvertValues(const std::string& strMethod, const std::vector<std::string>& strParams);

// Sends one request (id 1) to the node at -rpcconnect (127.0.0.1) and -rpcport
// (the network's RPC port) with the credentials -rpcuser and -rpcpassword,
// over TLS with -rpcssl, and returns the reply object. With -rpcwait a node
// that does not answer yet is tried again every second, for ever. Throws
// std::runtime_error without credentials (naming the configuration file),
// when it cannot connect, for a 401 and for any status above it but 404 and
// 500 (which carry JSON-RPC errors), for an empty or unreadable reply, and
// for a reply object without members; TLS and socket failures throw the
// library's system error. With TLS the server's certificate must be valid for
// the -rpcconnect host name and chain to one the system trusts (its default
// paths, so SSL_CERT_FILE too); the handshake is done before any credentials
// are sent.
json_spirit::Object CallRPC(const std::string& strMethod, const json_spirit::Array& params);

// The command-line client: skips the leading arguments that begin with "-"
// (the caller parsed them into the settings), sends the first other argument
// as the method with the rest converted by RPCConvertValues, and prints the
// result (a string as it is, null as nothing, anything else indented) on
// standard output, or "error: " and the error on standard error. Returns 0, the
// absolute value of a JSON-RPC error's code, or 87 for a failure of the client
// (too few parameters, conversion, connection, transport, reply). A thread
// interruption passes through.
int CommandLineRPC(int argc, char* argv[]);

#endif // TAVRIN_RPCCLIENT_H
