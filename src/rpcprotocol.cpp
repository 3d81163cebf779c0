#include "rpcprotocol.h"

#include "jsonwriter.h"
#include "util.h"
#include "utilstrencodings.h"
#include "utiltime.h"
#include "version.h"

#include <algorithm>
#include <climits>
#include <vector>

using namespace json_spirit;

namespace {

// Product and version in the Server and User-Agent headers.
std::string ServerName()
{
    return "tavrin-json-rpc/" + FormatFullVersion();
}

std::string HTTPDate()
{
    return DateTimeStrFormat("%a, %d %b %Y %H:%M:%S +0000", GetTime());
}

// Reads up to the next line feed, which is consumed and not kept, as
// std::getline does (a carriage return before it stays in the line; at the
// end of the stream the bytes that arrived are the line). Returns false, with
// the stream failed, when more than MAX_HTTP_LINE_SIZE bytes come before the
// line feed.
bool ReadLine(std::istream& stream, std::string& line)
{
    line.clear();
    char c;
    while (stream.get(c)) {
        if (c == '\n')
            return true;
        if (line.size() == MAX_HTTP_LINE_SIZE) {
            stream.setstate(std::ios::failbit);
            return false;
        }
        line += c;
    }
    if (!line.empty() && stream.eof() && !stream.bad())
        stream.clear(std::ios::eofbit);
    return true;
}

// A request or status line and its words, split at every single space (runs
// of spaces give empty words). False when the line is too long (the stream
// then failed) or has fewer than two words.
bool ReadLineWords(std::istream& stream, std::string& line, std::vector<std::string>& vWords)
{
    if (!ReadLine(stream, line))
        return false;
    ParseString(line, ' ', vWords);
    return vWords.size() >= 2;
}

bool IsHTTPSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string Trim(const std::string& str)
{
    size_t nBegin = 0, nEnd = str.size();
    while (nBegin < nEnd && IsHTTPSpace(str[nBegin]))
        ++nBegin;
    while (nEnd > nBegin && IsHTTPSpace(str[nEnd - 1]))
        --nEnd;
    return str.substr(nBegin, nEnd - nBegin);
}

// The number after the first "HTTP/1." in str (saturating), or 0 without one.
int ProtocolMinor(const std::string& str)
{
    size_t nPos = str.find("HTTP/1.");
    if (nPos == std::string::npos)
        return 0;
    return atoi(str.substr(nPos + 7));
}

// The header loop of ReadHTTPHeaders, with the length unclamped (saturating
// at the 64-bit limits) and the limits reported: false when a line was too
// long or there were too many lines, the stream then failed.
bool ReadHeaderLines(std::istream& stream, HTTPHeaders& mapHeadersRet, int64_t& nLengthRet)
{
    nLengthRet = 0;
    for (int nLines = 0;; ++nLines) {
        std::string str;
        if (!ReadLine(stream, str))
            return false;
        if (str.empty() || str == "\r")
            return true;
        if (nLines == MAX_HTTP_HEADERS) {
            stream.setstate(std::ios::failbit);
            return false;
        }
        size_t nColon = str.find(':');
        if (nColon == std::string::npos)
            continue;
        std::string strHeader = Trim(str.substr(0, nColon));
        for (char& c : strHeader)
            if (c >= 'A' && c <= 'Z')
                c = c - 'A' + 'a';
        std::string strValue = Trim(str.substr(nColon + 1));
        if (strHeader == "content-length")
            nLengthRet = atoi64(strValue);
        mapHeadersRet[strHeader] = strValue;
    }
}

} // namespace

std::string HTTPPost(const std::string& strBody, const HTTPHeaders& mapExtraHeaders)
{
    std::string s;
    s += "POST / HTTP/1.1\r\n";
    s += "User-Agent: " + ServerName() + "\r\n";
    s += "Host: 127.0.0.1\r\n";
    s += "Content-Type: application/json\r\n";
    s += "Content-Length: " + std::to_string(strBody.size()) + "\r\n";
    s += "Connection: close\r\n";
    s += "Accept: application/json\r\n";
    for (const auto& item : mapExtraHeaders)
        s += item.first + ": " + item.second + "\r\n";
    s += "\r\n";
    s += strBody;
    return s;
}

std::string HTTPReply(int nStatus, const std::string& strBody, bool fKeepAlive)
{
    if (nStatus == HTTP_UNAUTHORIZED) {
        static const char* const PAGE =
            "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"\r\n"
            "\"http://www.w3.org/TR/1999/REC-html401-19991224/loose.dtd\">\r\n"
            "<HTML>\r\n"
            "<HEAD>\r\n"
            "<TITLE>Error</TITLE>\r\n"
            "<META HTTP-EQUIV='Content-Type' CONTENT='text/html; charset=ISO-8859-1'>\r\n"
            "</HEAD>\r\n"
            "<BODY><H1>401 Unauthorized.</H1></BODY>\r\n"
            "</HTML>\r\n";
        return "HTTP/1.0 401 Authorization Required\r\n"
               "Date: " + HTTPDate() + "\r\n"
               "Server: " + ServerName() + "\r\n"
               "WWW-Authenticate: Basic realm=\"jsonrpc\"\r\n"
               "Content-Type: text/html\r\n"
               "Content-Length: 296\r\n"
               "\r\n" + PAGE;
    }
    const char* pszReason = "";
    switch (nStatus) {
    case HTTP_OK: pszReason = "OK"; break;
    case HTTP_BAD_REQUEST: pszReason = "Bad Request"; break;
    case HTTP_FORBIDDEN: pszReason = "Forbidden"; break;
    case HTTP_NOT_FOUND: pszReason = "Not Found"; break;
    case HTTP_INTERNAL_SERVER_ERROR: pszReason = "Internal Server Error"; break;
    }
    // Concatenated rather than formatted: the body may hold NUL bytes.
    std::string s;
    s.reserve(strBody.size() + 200);
    s += "HTTP/1.1 " + std::to_string(nStatus) + " " + pszReason + "\r\n";
    s += "Date: " + HTTPDate() + "\r\n";
    s += std::string("Connection: ") + (fKeepAlive ? "keep-alive" : "close") + "\r\n";
    s += "Content-Length: " + std::to_string(strBody.size()) + "\r\n";
    s += "Content-Type: application/json\r\n";
    s += "Server: " + ServerName() + "\r\n";
    s += "\r\n";
    s += strBody;
    return s;
}

bool ReadHTTPRequestLine(std::istream& stream, int& proto, std::string& strMethod, std::string& strURI)
{
    std::string str;
    std::vector<std::string> vWords;
    if (!ReadLineWords(stream, str, vWords))
        return false;

    strMethod = vWords[0];
    if (strMethod != "GET" && strMethod != "POST")
        return false;

    strURI = vWords[1];
    if (strURI.empty() || strURI[0] != '/')
        return false;

    proto = vWords.size() > 2 ? ProtocolMinor(vWords[2]) : 0;
    return true;
}

int ReadHTTPStatus(std::istream& stream, int& proto)
{
    std::string str;
    std::vector<std::string> vWords;
    if (!ReadLineWords(stream, str, vWords))
        return HTTP_INTERNAL_SERVER_ERROR;
    proto = ProtocolMinor(str);
    return atoi(vWords[1]);
}

int ReadHTTPHeaders(std::istream& stream, HTTPHeaders& mapHeadersRet)
{
    int64_t nLength;
    ReadHeaderLines(stream, mapHeadersRet, nLength);
    return (int)std::clamp<int64_t>(nLength, INT_MIN, INT_MAX);
}

int ReadHTTPMessageHeaders(std::istream& stream, HTTPHeaders& mapHeadersRet, int64_t& nLengthRet, int nProto,
                           uint64_t nMaxSize)
{
    mapHeadersRet.clear();
    nLengthRet = 0;

    int64_t nLength;
    if (!ReadHeaderLines(stream, mapHeadersRet, nLength))
        return HTTP_INTERNAL_SERVER_ERROR;
    if (nLength < 0 || nLength > INT_MAX || (uint64_t)nLength > nMaxSize)
        return HTTP_INTERNAL_SERVER_ERROR;
    nLengthRet = nLength;

    std::string& strConnection = mapHeadersRet["connection"];
    if (strConnection != "close" && strConnection != "keep-alive")
        strConnection = nProto >= 1 ? "keep-alive" : "close";
    return HTTP_OK;
}

int ReadHTTPMessageBody(std::istream& stream, int64_t nLength, std::string& strMessageRet)
{
    strMessageRet.clear();
    // Grown one read at a time, so memory follows the bytes that arrived,
    // not the length a client claims.
    static const size_t CHUNK = 256 * 1024;
    size_t nPos = 0;
    while (nPos < (size_t)nLength) {
        size_t nChunk = std::min((size_t)nLength - nPos, CHUNK);
        strMessageRet.resize(nPos + nChunk);
        stream.read(&strMessageRet[nPos], nChunk);
        if (!stream) {
            strMessageRet.clear();
            strMessageRet.shrink_to_fit();
            return HTTP_INTERNAL_SERVER_ERROR;
        }
        nPos += nChunk;
    }
    return HTTP_OK;
}

int ReadHTTPMessage(std::istream& stream, HTTPHeaders& mapHeadersRet, std::string& strMessageRet, int nProto, uint64_t nMaxSize)
{
    strMessageRet.clear();
    int64_t nLength;
    const int nStatus = ReadHTTPMessageHeaders(stream, mapHeadersRet, nLength, nProto, nMaxSize);
    if (nStatus != HTTP_OK)
        return nStatus;
    return ReadHTTPMessageBody(stream, nLength, strMessageRet);
}

std::string JSONRPCRequest(const std::string& strMethod, const Array& params, const Value& id)
{
    Object request;
    request.push_back(Pair("method", strMethod));
    request.push_back(Pair("params", params));
    request.push_back(Pair("id", id));
    return write_string(Value(std::move(request)), false) + "\n";
}

Object JSONRPCReplyObj(const Value& result, const Value& error, const Value& id)
{
    Object reply;
    if (!error.is_null())
        reply.push_back(Pair("result", Value::null));
    else
        reply.push_back(Pair("result", result));
    reply.push_back(Pair("error", error));
    reply.push_back(Pair("id", id));
    return reply;
}

std::string JSONRPCReply(const Value& result, const Value& error, const Value& id)
{
    std::string s;
    AppendJSONRPCReply(s, result, error, id);
    return s;
}

void AppendJSONRPCReply(std::string& s, const Value& result, const Value& error, const Value& id)
{
    // The members of JSONRPCReplyObj written one by one, so that a large
    // result is not copied into a reply object first.
    s += "{\"result\":";
    write_string(error.is_null() ? result : Value::null, false, s);
    s += ",\"error\":";
    write_string(error, false, s);
    s += ",\"id\":";
    write_string(id, false, s);
    s += "}\n";
}

Object JSONRPCError(int nCode, const std::string& message)
{
    Object error;
    error.push_back(Pair("code", nCode));
    error.push_back(Pair("message", message));
    return error;
}

void JSONRequest::parse(const Value& valRequest)
{
    if (valRequest.type() != obj_type)
        throw JSONRPCError(RPC_INVALID_REQUEST, "Invalid Request object");
    const Object& request = valRequest.get_obj();

    id = find_value(request, "id");

    const Value& valMethod = find_value(request, "method");
    if (valMethod.is_null())
        throw JSONRPCError(RPC_INVALID_REQUEST, "Missing method");
    if (valMethod.type() != str_type)
        throw JSONRPCError(RPC_INVALID_REQUEST, "Method must be a string");
    strMethod = valMethod.get_str();
    // Miners poll these two many times a second.
    if (strMethod != "getwork" && strMethod != "getblocktemplate")
        LogPrint("rpc", "ThreadRPCServer method=%s\n", SanitizeString(strMethod).c_str());

    const Value& valParams = find_value(request, "params");
    if (valParams.type() == array_type)
        params = valParams.get_array();
    else if (valParams.is_null())
        params = Array();
    else
        throw JSONRPCError(RPC_INVALID_REQUEST, "Params must be an array");
}

std::string ErrorReplyText(const Object& objError, const Value& id)
{
    int nStatus = HTTP_INTERNAL_SERVER_ERROR;
    const Value& code = find_value(objError, "code");
    if (code.type() == int_type) {
        int64_t nCode = code.get_int64();
        if (nCode == RPC_INVALID_REQUEST)
            nStatus = HTTP_BAD_REQUEST;
        else if (nCode == RPC_METHOD_NOT_FOUND)
            nStatus = HTTP_NOT_FOUND;
    }
    std::string strReply = JSONRPCReply(Value::null, objError, id);
    return HTTPReply(nStatus, strReply, false);
}

void ErrorReply(std::ostream& stream, const Object& objError, const Value& id)
{
    stream << ErrorReplyText(objError, id) << std::flush;
}
