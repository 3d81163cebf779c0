#ifndef TAVRIN_TEST_LIB_RAWHTTP_H
#define TAVRIN_TEST_LIB_RAWHTTP_H

// A plain TCP client for tests that talk HTTP to a server byte by byte: what
// it sends is exactly what the test wrote, and what it reads is checked
// without any HTTP library in between. Loopback only.

#include <map>
#include <string>
#include <vector>

struct RawHTTPResponse {
    std::string statusLine;                    // without its "\r\n"
    int nStatus = 0;
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;
};

class RawHTTPConnection
{
public:
    // Connects to 127.0.0.1 (or ::1) at nPort; Connected() tells whether it did.
    explicit RawHTTPConnection(int nPort, bool fIPv6 = false);
    ~RawHTTPConnection();
    RawHTTPConnection(const RawHTTPConnection&) = delete;
    RawHTTPConnection& operator=(const RawHTTPConnection&) = delete;

    bool Connected() const { return fd >= 0; }

    // Writes all bytes; false when the connection refuses them.
    bool Send(const std::string& bytes);

    // Reads one response (status line, headers, a body of its Content-Length)
    // within nTimeoutMs; false when the connection ended or the time ran out
    // first.
    bool ReadResponse(RawHTTPResponse& response, int nTimeoutMs = 20000);

    // Waits until the peer ends the connection (end of stream or reset);
    // false when it is still open after nTimeoutMs. Bytes that arrive first
    // are appended to *pstrBytes when given.
    bool WaitClosed(int nTimeoutMs, std::string* pstrBytes = nullptr);

    // Waits until the server has read all this connection sent: the kernel's
    // table shows nothing unacknowledged here and nothing unread at the
    // server's end (or that end is gone); false after nTimeoutMs.
    bool WaitUntilRead(int nTimeoutMs = 20000) const;

    void Close();

private:
    enum FillResult { FILL_DATA, FILL_END, FILL_TIMEOUT };
    // Reads what has arrived into buffered; FILL_END at the end of the stream
    // or an error (and on a closed connection), FILL_TIMEOUT when nothing came
    // within nTimeoutMs.
    FillResult Fill(int nTimeoutMs);

    int fd = -1;
    std::string buffered;
};

// A TCP socket of this machine as the kernel's tables (/proc/net/tcp and
// tcp6) list it; addresses and state in their hexadecimal form.
struct KernelTCPSocket {
    std::string strLocalAddress;
    int nLocalPort = 0;
    int nRemotePort = 0;
    std::string strState; // "0A": listening
    long nUnacknowledged = 0; // sent, not yet acknowledged by the other end
    long nUnread = 0;         // received, not yet read by the program
};
// Every socket the tables list (none where there are no such tables).
std::vector<KernelTCPSocket> KernelTCPSockets();

// A POST of body to "/" over HTTP/1.1 with Basic credentials user:password
// (none when both are empty) and extra header lines, each ending in "\r\n".
std::string RawRPCRequest(const std::string& body, const std::string& user, const std::string& password,
                          const std::string& extraHeaders = "", const std::string& protocol = "HTTP/1.1");

// A TCP port on 127.0.0.1 that nothing listened on a moment ago.
int FreeLoopbackPort();

// A TCP port on 127.0.0.1 kept bound, not listening, for the object's life or
// until Release: a connection to it is refused, and no other test running
// meanwhile can listen on it and take connections meant to fail here.
class ReservedLoopbackPort
{
public:
    ReservedLoopbackPort();
    ~ReservedLoopbackPort() { Release(); }
    ReservedLoopbackPort(const ReservedLoopbackPort&) = delete;
    ReservedLoopbackPort& operator=(const ReservedLoopbackPort&) = delete;

    int Port() const { return nPort; }
    // Frees the port, for a server the test starts there at once.
    void Release();

private:
    int fd = -1;
    int nPort = 0;
};

#endif // TAVRIN_TEST_LIB_RAWHTTP_H
