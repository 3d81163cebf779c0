#ifndef TAVRIN_RPCPROTOCOL_H
#define TAVRIN_RPCPROTOCOL_H

// The RPC wire: the small subset of HTTP/1.x the server and the command-line
// client speak, and the JSON-RPC 1.0 request, reply and error objects with the
// error codes every command uses. Nothing here keeps state or throws for
// malformed input; the readers work on any std::istream (plain or TLS
// connection, or a string stream in tests).

#include "jsonvalue.h"

#include <cstdint>
#include <istream>
#include <map>
#include <ostream>
#include <string>

// JSON-RPC error codes. The numbers are part of the interface: clients and
// scripts test them.
enum RPCErrorCode {
    // Standard JSON-RPC 2.0 codes, used by this 1.0 server as well.
    RPC_INVALID_REQUEST = -32600,
    RPC_METHOD_NOT_FOUND = -32601,
    RPC_PARSE_ERROR = -32700,

    RPC_MISC_ERROR = -1,                  // any standard exception of a handler
    RPC_FORBIDDEN_BY_SAFE_MODE = -2,      // refused while the node has a warning
    RPC_TYPE_ERROR = -3,                  // wrong kind, missing member, bad amount
    RPC_WALLET_ERROR = -4,                // wallet operation failed
    RPC_INVALID_ADDRESS_OR_KEY = -5,      // also: no such transaction or block
    RPC_WALLET_INSUFFICIENT_FUNDS = -6,
    RPC_OUT_OF_MEMORY = -7,
    RPC_INVALID_PARAMETER = -8,
    RPC_CLIENT_NOT_CONNECTED = -9,        // no peer connections
    RPC_CLIENT_IN_INITIAL_DOWNLOAD = -10,
    RPC_WALLET_INVALID_ACCOUNT_NAME = -11,
    RPC_WALLET_KEYPOOL_RAN_OUT = -12,
    RPC_WALLET_UNLOCK_NEEDED = -13,
    RPC_WALLET_PASSPHRASE_INCORRECT = -14,
    RPC_WALLET_WRONG_ENC_STATE = -15,     // command does not fit the encryption state
    RPC_WALLET_ENCRYPTION_FAILED = -16,
    RPC_SERVER_NOT_STARTED = -18,
    RPC_DATABASE_ERROR = -20,
    RPC_DESERIALIZATION_ERROR = -22,      // data that does not decode, or was rejected
    RPC_CLIENT_NODE_ALREADY_ADDED = -23,  // also: subnet already banned or invalid
    RPC_CLIENT_NODE_NOT_ADDED = -24,
};

// ---------------------------------------------------------------------------
// HTTP messages
// ---------------------------------------------------------------------------

// HTTP status codes the server sends.
enum HTTPStatusCode {
    HTTP_OK = 200,
    HTTP_BAD_REQUEST = 400,
    HTTP_UNAUTHORIZED = 401,
    HTTP_FORBIDDEN = 403,
    HTTP_NOT_FOUND = 404,
    HTTP_INTERNAL_SERVER_ERROR = 500,
};

// Body limit of the server and of the client's reply: 32 MiB.
static const uint64_t MAX_HTTP_BODY_SIZE = 0x2000000;
// Bytes of a request, status or header line (not counting its line feed), and
// header lines of one message. Both are checked before any credentials are,
// so a stranger cannot make the server hold an unbounded request.
static const size_t MAX_HTTP_LINE_SIZE = 65536;
static const int MAX_HTTP_HEADERS = 100;

// Header name -> value. The readers store names in lower case.
typedef std::map<std::string, std::string> HTTPHeaders;

// The client's request: POST / over HTTP/1.1 to Host 127.0.0.1 (whatever host
// it connects to), with "Connection: close", then the extra headers in map
// order and the body.
std::string HTTPPost(const std::string& strBody, const HTTPHeaders& mapExtraHeaders);

// A complete response with Date (GetTime, so the mock time in tests),
// Connection ("keep-alive" or "close"), Content-Length, Content-Type
// application/json and Server. The reason text is empty for a status outside
// 200, 400, 403, 404 and 500. Status 401 ignores body and fKeepAlive and
// gives the fixed HTTP/1.0 authorization page with no Connection header.
// The body may hold any byte, NUL included.
std::string HTTPReply(int nStatus, const std::string& strBody, bool fKeepAlive);

// Reads one request line "METHOD PATH [HTTP/1.n]", split at single spaces.
// False when it has fewer than two words, the method is not exactly GET or
// POST, the path does not begin with "/", or the line is longer than
// MAX_HTTP_LINE_SIZE (the stream is then left failed). proto is n (read
// saturating) when the third word holds "HTTP/1.", else 0; words after the
// third are ignored. The path itself is judged by the caller.
bool ReadHTTPRequestLine(std::istream& stream, int& proto, std::string& strMethod, std::string& strURI);

// Reads one status line and returns its second word as a number (0 when it is
// none), setting proto from the first "HTTP/1." in the line. A line of fewer
// than two words gives 500 with proto unchanged; an over-long line gives 500
// with the stream left failed.
int ReadHTTPStatus(std::istream& stream, int& proto);

// Reads header lines up to an empty line (or one that is just "\r", or the end
// of the stream) into mapHeadersRet: the name before the first colon, trimmed
// and in lower case, the value after it, trimmed; a later line replaces an
// earlier one of the same name, and a line without a colon is skipped.
// Returns the last Content-Length read as a number (saturating at the int
// limits), 0 when there is none. An over-long line or a header line beyond
// MAX_HTTP_HEADERS stops the read and leaves the stream failed.
int ReadHTTPHeaders(std::istream& stream, HTTPHeaders& mapHeadersRet);

// Reads the headers and a body of Content-Length bytes (in reads of at most
// 256 KiB, so a false length cannot make it allocate more than it received
// plus one read). Returns 200 when the message was read, and 500 when:
// - the headers broke the limits above (the stream is left failed, so the
//   connection ends without a reply);
// - the declared length is negative, above INT_MAX or above nMaxSize (no body
//   byte is read; the "connection" entry is not filled in);
// - the stream ended or failed before the whole body arrived (the body stays
//   empty).
// On 200 the "connection" entry is "close" or "keep-alive": the client's when
// it sent exactly one of those, else the default of the protocol version
// ("keep-alive" from HTTP/1.1 on).
int ReadHTTPMessage(std::istream& stream, HTTPHeaders& mapHeadersRet, std::string& strMessageRet, int nProto, uint64_t nMaxSize);

// ReadHTTPMessage in two steps, for a server that judges a request by its
// headers before it takes (and holds) the body: the headers with the length
// checks and the "connection" entry (200 or 500 as above; nLengthRet the
// declared length, 0 on 500), then a body of nLength bytes (200, or 500 with
// the body empty when the stream ended or failed first).
int ReadHTTPMessageHeaders(std::istream& stream, HTTPHeaders& mapHeadersRet, int64_t& nLengthRet, int nProto,
                           uint64_t nMaxSize);
int ReadHTTPMessageBody(std::istream& stream, int64_t nLength, std::string& strMessageRet);

// ---------------------------------------------------------------------------
// JSON-RPC messages
// ---------------------------------------------------------------------------

// {"method":..,"params":[..],"id":..} in the compact form, then "\n".
std::string JSONRPCRequest(const std::string& strMethod, const json_spirit::Array& params, const json_spirit::Value& id);

// {"result":..,"error":..,"id":..}; result is null whenever error is not.
json_spirit::Object JSONRPCReplyObj(const json_spirit::Value& result, const json_spirit::Value& error, const json_spirit::Value& id);
// The same in the compact form, then "\n".
std::string JSONRPCReply(const json_spirit::Value& result, const json_spirit::Value& error, const json_spirit::Value& id);
// The same appended to out, so that a reply holding a secret can be written
// into room reserved beforehand, without outgrown copies.
void AppendJSONRPCReply(std::string& out, const json_spirit::Value& result, const json_spirit::Value& error,
                        const json_spirit::Value& id);

// {"code":nCode,"message":message}. Handlers throw this object itself (not a
// std::exception), so it reaches the connection loop unchanged.
json_spirit::Object JSONRPCError(int nCode, const std::string& message);

// A request as the server reads it.
class JSONRequest
{
public:
    json_spirit::Value id; // null until parsed, and when the request has none
    std::string strMethod;
    json_spirit::Array params;

    // Fills the fields from a request object. Throws a JSONRPCError object,
    // code RPC_INVALID_REQUEST, when the value is not an object ("Invalid
    // Request object"), when "method" is missing or null ("Missing method")
    // or not a string ("Method must be a string"), or when "params" is neither
    // an array nor absent nor null ("Params must be an array"). The id is
    // taken first, so those errors carry it. Logs the method under the "rpc"
    // category, except for the frequent getwork and getblocktemplate.
    void parse(const json_spirit::Value& valRequest);
};

// Writes the HTTP error response for an error object and a request id, and
// flushes: status 400 for RPC_INVALID_REQUEST, 404 for RPC_METHOD_NOT_FOUND,
// 500 for any other code (or an object without an int "code"), the reply
// JSONRPCReply(null, error, id) as body, and "Connection: close". Never throws
// for a malformed error object; a failed stream takes the bytes silently.
void ErrorReply(std::ostream& stream, const json_spirit::Object& objError, const json_spirit::Value& id);
// The same response as text.
std::string ErrorReplyText(const json_spirit::Object& objError, const json_spirit::Value& id);

#endif // TAVRIN_RPCPROTOCOL_H
