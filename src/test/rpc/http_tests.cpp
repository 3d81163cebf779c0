#include "rpcprotocol.h"

#include "utiltime.h"
#include "version.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace {

const int64_t T0 = 1797778020; // Sun, 20 Dec 2026 14:47:00 UTC
const char* const DATE = "Sun, 20 Dec 2026 14:47:00 +0000";

class HTTPMessages : public ::testing::Test
{
protected:
    void SetUp() override { SetMockTime(T0); }
    void TearDown() override { SetMockTime(0); }

    std::string Server() const { return "tavrin-json-rpc/" + FormatFullVersion(); }
};

TEST_F(HTTPMessages, ReplyByteForByte)
{
    struct Case {
        int nStatus;
        std::string body;
        bool fKeepAlive;
        std::string statusLine;
    };
    const Case cases[] = {
        {200, "{}\n", true, "HTTP/1.1 200 OK"},
        {404, "", false, "HTTP/1.1 404 Not Found"},
        {302, "x", true, "HTTP/1.1 302 "}, // no reason text of its own
        {400, "b", false, "HTTP/1.1 400 Bad Request"},
        {403, "", false, "HTTP/1.1 403 Forbidden"},
        {500, "{\"error\":1}", false, "HTTP/1.1 500 Internal Server Error"},
        {200, std::string("a\0b%s", 5), true, "HTTP/1.1 200 OK"}, // any byte, NUL included
    };
    for (const Case& c : cases) {
        std::string expected = c.statusLine + "\r\n" +
                               "Date: " + DATE + "\r\n" +
                               "Connection: " + (c.fKeepAlive ? "keep-alive" : "close") + "\r\n" +
                               "Content-Length: " + std::to_string(c.body.size()) + "\r\n" +
                               "Content-Type: application/json\r\n" +
                               "Server: " + Server() + "\r\n" +
                               "\r\n" + c.body;
        EXPECT_EQ(HTTPReply(c.nStatus, c.body, c.fKeepAlive), expected) << c.nStatus;
    }
}

TEST_F(HTTPMessages, UnauthorizedPage)
{
    const char* const lines[] = {
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"",
        "\"http://www.w3.org/TR/1999/REC-html401-19991224/loose.dtd\">",
        "<HTML>",
        "<HEAD>",
        "<TITLE>Error</TITLE>",
        "<META HTTP-EQUIV='Content-Type' CONTENT='text/html; charset=ISO-8859-1'>",
        "</HEAD>",
        "<BODY><H1>401 Unauthorized.</H1></BODY>",
        "</HTML>",
    };
    std::string page;
    for (const char* line : lines)
        page += std::string(line) + "\r\n";
    ASSERT_EQ(page.size(), 296u); // what the fixed Content-Length promises
    EXPECT_EQ(std::string(lines[1]).size(), 56u + 3u); // the address and its quotes and ">"

    std::string expected = "HTTP/1.0 401 Authorization Required\r\n"
                           "Date: " + std::string(DATE) + "\r\n"
                           "Server: " + Server() + "\r\n"
                           "WWW-Authenticate: Basic realm=\"jsonrpc\"\r\n"
                           "Content-Type: text/html\r\n"
                           "Content-Length: 296\r\n"
                           "\r\n" + page;
    // Body and keep-alive flag are ignored; there is no Connection header.
    EXPECT_EQ(HTTPReply(401, "", false), expected);
    EXPECT_EQ(HTTPReply(401, "{\"result\":1}", true), expected);
}

TEST_F(HTTPMessages, PostByteForByte)
{
    HTTPHeaders extra;
    extra["X-Later"] = "2";
    extra["Authorization"] = "Basic dTpw";
    std::string body = "{\"method\":\"getinfo\",\"params\":[],\"id\":1}\n";
    EXPECT_EQ(HTTPPost(body, extra),
              "POST / HTTP/1.1\r\n"
              "User-Agent: " + Server() + "\r\n"
              "Host: 127.0.0.1\r\n"
              "Content-Type: application/json\r\n"
              "Content-Length: 40\r\n"
              "Connection: close\r\n"
              "Accept: application/json\r\n"
              "Authorization: Basic dTpw\r\n"
              "X-Later: 2\r\n"
              "\r\n" + body);
}

TEST(HTTPRead, RequestLine)
{
    struct Case {
        std::string line;
        bool ok;
        int proto;
        const char* method;
        const char* uri;
    };
    const Case cases[] = {
        {"POST / HTTP/1.1\r\n", true, 1, "POST", "/"},
        {"POST / HTTP/1.0\n", true, 0, "POST", "/"},
        {"POST /\n", true, 0, "POST", "/"},
        {"GET /x HTTP/1.1\n", true, 1, "GET", "/x"}, // the path is the caller's to judge
        {"POST / HTTP/1.1 extra words\n", true, 1, "POST", "/"},
        {"POST / HTTP/2.0\n", true, 0, "POST", "/"},
        {"POST / HTTP/1.99999999999999999999\n", true, INT_MAX, "POST", "/"}, // saturates
        {"POST / HTTP/1.-5\n", true, -5, "POST", "/"},
        {"PUT / HTTP/1.1\n", false, 0, "", ""},
        {"post / HTTP/1.1\n", false, 0, "", ""},
        {"POST  / HTTP/1.1\n", false, 0, "", ""}, // two spaces: an empty path
        {"POST x HTTP/1.1\n", false, 0, "", ""},
        {"POST\n", false, 0, "", ""},
        {"\n", false, 0, "", ""},
        {"", false, 0, "", ""}, // the connection has ended
    };
    for (const Case& c : cases) {
        std::istringstream stream(c.line);
        int proto = -99;
        std::string method, uri;
        EXPECT_EQ(ReadHTTPRequestLine(stream, proto, method, uri), c.ok) << c.line;
        if (!c.ok)
            continue;
        EXPECT_EQ(proto, c.proto) << c.line;
        EXPECT_EQ(method, c.method) << c.line;
        EXPECT_EQ(uri, c.uri) << c.line;
    }
}

TEST(HTTPRead, StatusLine)
{
    struct Case {
        const char* line;
        int status;
        int proto; // -99: unchanged
    };
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\n", 200, 1},
        {"HTTP/1.0 401 Authorization Required\r\n", 401, 0},
        {"HTTP/1.1 abc\r\n", 0, 1},
        {"HTTP/1.1 99999999999\r\n", INT_MAX, 1},
        {"x 404 then HTTP/1.1\n", 404, 1}, // "HTTP/1." anywhere in the line
        {"ICY 200 OK\n", 200, 0},
        {"garbage\n", 500, -99},
        {"", 500, -99},
    };
    for (const Case& c : cases) {
        std::istringstream stream(c.line);
        int proto = -99;
        EXPECT_EQ(ReadHTTPStatus(stream, proto), c.status) << c.line;
        EXPECT_EQ(proto, c.proto) << c.line;
    }
}

TEST(HTTPRead, Headers)
{
    std::istringstream stream("Content-LENGTH:   42  \r\n"
                              "X-Thing: a:b\r\n"
                              "no colon here\r\n"
                              " : empty name\r\n"
                              "Host: first\r\n"
                              "host: second\r\n"
                              "\r\n"
                              "not: a header");
    HTTPHeaders headers;
    EXPECT_EQ(ReadHTTPHeaders(stream, headers), 42);
    HTTPHeaders expected = {
        {"content-length", "42"},
        {"x-thing", "a:b"}, // only the first colon separates
        {"", "empty name"},
        {"host", "second"}, // a later line replaces an earlier one
    };
    EXPECT_EQ(headers, expected);
    std::string rest;
    std::getline(stream, rest);
    EXPECT_EQ(rest, "not: a header");

    // An empty line without a carriage return ends the block too, and so does
    // the end of the stream.
    std::istringstream bare("a: 1\n\nb: 2\n");
    headers.clear();
    EXPECT_EQ(ReadHTTPHeaders(bare, headers), 0);
    EXPECT_EQ(headers.size(), 1u);
    std::istringstream ended("a: 1\r\ncontent-length: 7");
    headers.clear();
    EXPECT_EQ(ReadHTTPHeaders(ended, headers), 7);
    EXPECT_EQ(headers.size(), 2u);
}

TEST(HTTPRead, DeclaredLengths)
{
    struct Case {
        const char* length;
        uint64_t nMaxSize;
        int nDeclared; // as ReadHTTPHeaders answers
        int status;
        const char* body;
    };
    const char* const after = "0123456789";
    const Case cases[] = {
        {"10", MAX_HTTP_BODY_SIZE, 10, 200, "0123456789"},
        {"4", 4, 4, 200, "0123"},  // exactly the limit
        {"5", 4, 5, 500, ""},      // one above it
        {"0", MAX_HTTP_BODY_SIZE, 0, 200, ""},
        {"abc", MAX_HTTP_BODY_SIZE, 0, 200, ""}, // no number: no body, the bytes stay
        {"3x", MAX_HTTP_BODY_SIZE, 3, 200, "012"},
        {"+3", MAX_HTTP_BODY_SIZE, 3, 200, "012"},
        {"-1", MAX_HTTP_BODY_SIZE, -1, 500, ""},
        {"33554433", MAX_HTTP_BODY_SIZE, 33554433, 500, ""},
        // Saturating, and never above INT_MAX whatever the caller's limit.
        {"2147483648", UINT64_MAX, INT_MAX, 500, ""},
        {"99999999999999999999", UINT64_MAX, INT_MAX, 500, ""},
        {"-99999999999999999999", UINT64_MAX, INT_MIN, 500, ""},
    };
    for (const Case& c : cases) {
        std::string message = std::string("Content-Length: ") + c.length + "\r\n\r\n" + after;
        HTTPHeaders headers;
        std::istringstream first(message);
        EXPECT_EQ(ReadHTTPHeaders(first, headers), c.nDeclared) << c.length;

        std::istringstream stream(message);
        std::string body = "stale";
        EXPECT_EQ(ReadHTTPMessage(stream, headers, body, 1, c.nMaxSize), c.status) << c.length;
        EXPECT_EQ(body, c.body) << c.length;
        EXPECT_EQ(headers.count("connection"), c.status == 200 ? 1u : 0u) << c.length;
        // A refused length reads no body byte: what follows is still there.
        std::string rest;
        std::getline(stream, rest);
        EXPECT_EQ(rest, std::string(after).substr(std::string(c.body).size())) << c.length;
    }
}

// A string buffer that records the size of every block read from it.
class RecordingBuffer : public std::streambuf
{
public:
    explicit RecordingBuffer(std::string dataIn) : data(std::move(dataIn))
    {
        setg(&data[0], &data[0], &data[0] + data.size());
    }
    std::vector<std::streamsize> reads;

protected:
    std::streamsize xsgetn(char* s, std::streamsize n) override
    {
        reads.push_back(n);
        return std::streambuf::xsgetn(s, n);
    }

private:
    std::string data;
};

TEST(HTTPRead, BodyIsReadInQuarterMebibyteBlocks)
{
    std::string body(600000, 'x');
    body[0] = '\0';
    body[599999] = 'z';
    RecordingBuffer buffer("Content-Length: 600000\r\n\r\n" + body);
    std::istream stream(&buffer);
    HTTPHeaders headers;
    std::string read;
    EXPECT_EQ(ReadHTTPMessage(stream, headers, read, 1, MAX_HTTP_BODY_SIZE), 200);
    EXPECT_EQ(buffer.reads, (std::vector<std::streamsize>{262144, 262144, 75712}));
    EXPECT_TRUE(read == body);
}

TEST(HTTPRead, BodyCutShort)
{
    std::istringstream stream("Content-Length: 10\r\n\r\n01234");
    HTTPHeaders headers;
    std::string body;
    EXPECT_EQ(ReadHTTPMessage(stream, headers, body, 1, MAX_HTTP_BODY_SIZE), 500);
    EXPECT_EQ(body, "");
}

TEST(HTTPRead, ConnectionDefaults)
{
    struct Case {
        const char* header; // nullptr: none
        int proto;
        const char* connection;
    };
    const Case cases[] = {
        {nullptr, 0, "close"},
        {nullptr, 1, "keep-alive"},
        {nullptr, 2, "keep-alive"},
        {"close", 1, "close"},
        {"keep-alive", 0, "keep-alive"},
        {"Close", 1, "keep-alive"}, // case-sensitive: replaced by the default
        {"Keep-Alive", 0, "close"},
        {"", 1, "keep-alive"},
        {"upgrade", 0, "close"},
    };
    for (const Case& c : cases) {
        std::string message = "Host: x\r\n";
        if (c.header)
            message += std::string("Connection: ") + c.header + "\r\n";
        std::istringstream stream(message + "\r\n");
        HTTPHeaders headers;
        std::string body;
        EXPECT_EQ(ReadHTTPMessage(stream, headers, body, c.proto, MAX_HTTP_BODY_SIZE), 200);
        EXPECT_EQ(headers["connection"], c.connection) << (c.header ? c.header : "(none)") << " " << c.proto;
    }
}

TEST(HTTPRead, LineAndHeaderLimits)
{
    const std::string longest(MAX_HTTP_LINE_SIZE, 'a');
    {
        std::istringstream stream("POST /" + longest.substr(6) + "\nnext");
        int proto;
        std::string method, uri;
        EXPECT_TRUE(ReadHTTPRequestLine(stream, proto, method, uri));
        EXPECT_EQ(uri.size(), MAX_HTTP_LINE_SIZE - 5);
    }
    {
        std::istringstream stream("POST /" + longest.substr(5) + "\n");
        int proto;
        std::string method, uri;
        EXPECT_FALSE(ReadHTTPRequestLine(stream, proto, method, uri));
        EXPECT_TRUE(stream.fail());
    }
    {
        std::istringstream stream(std::string(10 * MAX_HTTP_LINE_SIZE, ' '));
        int proto = 7;
        EXPECT_EQ(ReadHTTPStatus(stream, proto), 500);
        EXPECT_EQ(proto, 7);
        EXPECT_TRUE(stream.fail());
    }

    struct Case {
        std::string headers;
        int status;
    };
    std::string hundred, hundredAndOne;
    for (int i = 0; i < MAX_HTTP_HEADERS; ++i)
        hundred += "X-" + std::to_string(i) + ": v\r\n";
    hundredAndOne = hundred + "no colon counts too\r\n";
    const Case cases[] = {
        {"X: " + longest.substr(4) + "\r\n", 200}, // 65,536 bytes with the carriage return
        {"X: " + longest.substr(3) + "\r\n", 500},
        {"X: " + longest + longest, 500},       // no line feed at all
        {hundred, 200},
        {hundredAndOne, 500},
    };
    for (const Case& c : cases) {
        std::istringstream stream(c.headers + "\r\n{}");
        HTTPHeaders headers;
        std::string body;
        EXPECT_EQ(ReadHTTPMessage(stream, headers, body, 1, MAX_HTTP_BODY_SIZE), c.status) << c.headers.size();
        // Refused: the stream has failed, so the server's loop ends without a reply.
        EXPECT_EQ(stream.fail(), c.status == 500) << c.headers.size();
    }
}

} // namespace
