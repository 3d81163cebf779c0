/*
 * Talks HTTP over a bare loopback socket and reads the kernel's socket tables to see what the
 * other end has taken in. Received bytes go through Fill into buffered, from which ReadResponse
 * cuts one response and leaves the rest for the next call, while WaitClosed collects until the
 * stream ends. Both work against a deadline that MillisLeft turns into a poll timeout for the next
 * Fill. A negative fd stands for a closed connection, and the port helpers bind port 0 to let the
 * kernel choose.
 */
#include "test/lib/rawhttp.h"

#include "utilstrencodings.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

RawHTTPConnection::RawHTTPConnection(int nPort, bool fIPv6)
{
    fd = socket(fIPv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    int rc;
    if (fIPv6) {
        sockaddr_in6 addr = {};
        addr.sin6_family = AF_INET6;
        addr.sin6_port = htons((uint16_t)nPort);
        addr.sin6_addr = in6addr_loopback;
        rc = connect(fd, (sockaddr*)&addr, sizeof(addr));
    } else {
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons((uint16_t)nPort);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        rc = connect(fd, (sockaddr*)&addr, sizeof(addr));
    }
    if (rc != 0)
        Close();
}

RawHTTPConnection::~RawHTTPConnection()
{
    Close();
}

void RawHTTPConnection::Close()
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

std::vector<KernelTCPSocket> KernelTCPSockets()
{
    std::vector<KernelTCPSocket> vSockets;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream file(table);
        std::string line;
        std::getline(file, line);
        while (std::getline(file, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues;
            fields >> slot >> local >> remote >> state >> queues;
            if (local.find(':') == std::string::npos || remote.find(':') == std::string::npos ||
                queues.find(':') == std::string::npos)
                continue;
            KernelTCPSocket socket;
            socket.strLocalAddress = local.substr(0, local.rfind(':'));
            // Ports are hexadecimal after the last colon: "0100007F:1F90" gives the address
            // "0100007F" and port 0x1F90, which is 8080.
            socket.nLocalPort = (int)std::strtol(local.substr(local.rfind(':') + 1).c_str(), nullptr, 16);
            socket.nRemotePort = (int)std::strtol(remote.substr(remote.rfind(':') + 1).c_str(), nullptr, 16);
            socket.strState = state;
            // The queue column is sent and received bytes still waiting, in hexadecimal:
            // "00000010:00000000" means 16 unacknowledged and 0 unread.
            socket.nUnacknowledged = std::strtol(queues.substr(0, queues.find(':')).c_str(), nullptr, 16);
            socket.nUnread = std::strtol(queues.substr(queues.find(':') + 1).c_str(), nullptr, 16);
            vSockets.push_back(socket);
        }
    }
    return vSockets;
}

namespace {

int SocketPort(int fd, bool fPeer)
{
    sockaddr_storage addr;
    socklen_t nLen = sizeof(addr);
    if ((fPeer ? getpeername(fd, (sockaddr*)&addr, &nLen) : getsockname(fd, (sockaddr*)&addr, &nLen)) != 0)
        return -1;
    return addr.ss_family == AF_INET6 ? ntohs(((sockaddr_in6*)&addr)->sin6_port)
                                      : ntohs(((sockaddr_in*)&addr)->sin_port);
}

} // namespace

bool RawHTTPConnection::WaitUntilRead(int nTimeoutMs) const
{
    const int nOurs = SocketPort(fd, false), nTheirs = SocketPort(fd, true);
    if (nOurs < 0 || nTheirs < 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    do {
        // The defaults treat a missing row differently: without our own row the wait goes on,
        // while a missing row for the server's end counts as read because that socket is gone.
        // Both ends are on this machine, so one scan can show both.
        bool fOursSent = false, fTheirsRead = true;
        for (const KernelTCPSocket& socket : KernelTCPSockets()) {
            if (socket.nLocalPort == nOurs && socket.nRemotePort == nTheirs)
                fOursSent = socket.nUnacknowledged == 0;
            else if (socket.nLocalPort == nTheirs && socket.nRemotePort == nOurs)
                fTheirsRead = socket.nUnread == 0;
        }
        if (fOursSent && fTheirsRead)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

bool RawHTTPConnection::Send(const std::string& bytes)
{
    size_t nSent = 0;
    while (fd >= 0 && nSent < bytes.size()) {
        // send may take just part of the bytes, so nSent carries the position. MSG_NOSIGNAL turns
        // a write to a closed connection into an error instead of a SIGPIPE that would end the
        // test process.
        ssize_t n = send(fd, bytes.data() + nSent, bytes.size() - nSent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        nSent += (size_t)n;
    }
    return fd >= 0;
}

RawHTTPConnection::FillResult RawHTTPConnection::Fill(int nTimeoutMs)
{
    if (fd < 0)
        return FILL_END;
    for (;;) {
        struct pollfd pfd = {fd, POLLIN, 0};
        int n = poll(&pfd, 1, nTimeoutMs);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            return FILL_TIMEOUT;
        if (n < 0)
            return FILL_END;
        char buf[65536];
        ssize_t got = recv(fd, buf, sizeof(buf), 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return FILL_END;
        buffered.append(buf, (size_t)got);
        return FILL_DATA;
    }
}

namespace {

int MillisLeft(std::chrono::steady_clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // A negative timeout would make poll wait without limit, so a passed deadline becomes 0, which
    // still picks up data already there.
    return left.count() > 0 ? (int)left.count() : 0;
}

} // namespace

bool RawHTTPConnection::ReadResponse(RawHTTPResponse& response, int nTimeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    size_t nHeaderEnd;
    // On a timeout the partial response stays in buffered, so a later call can go on with it.
    while ((nHeaderEnd = buffered.find("\r\n\r\n")) == std::string::npos)
        if (Fill(MillisLeft(deadline)) != FILL_DATA)
            return false;

    response = RawHTTPResponse();
    std::string head = buffered.substr(0, nHeaderEnd);
    size_t nLineEnd = head.find("\r\n");
    response.statusLine = head.substr(0, nLineEnd);
    size_t nSpace = response.statusLine.find(' ');
    // In "HTTP/1.1 200 OK" the first space is at index 8, so atoi starts at 9 and stops after 200;
    // a line without a space gives 0.
    response.nStatus = nSpace == std::string::npos ? 0 : atoi(response.statusLine.c_str() + nSpace + 1);
    while (nLineEnd != std::string::npos) {
        // nLineEnd is the line break before the header line being read; the last header line has
        // none after it, since head stops short of the blank line.
        size_t nNext = head.find("\r\n", nLineEnd + 2);
        std::string line = head.substr(nLineEnd + 2, nNext == std::string::npos ? std::string::npos : nNext - nLineEnd - 2);
        size_t nColon = line.find(':');
        if (nColon != std::string::npos) {
            std::string name = line.substr(0, nColon);
            for (char& c : name)
                c = (char)tolower((unsigned char)c);
            size_t nValue = line.find_first_not_of(' ', nColon + 1);
            response.headers[name] = nValue == std::string::npos ? "" : line.substr(nValue);
        }
        nLineEnd = nNext;
    }

    // The lookup adds an empty content-length entry when the server sent none.
    size_t nLength = (size_t)atoi64(response.headers["content-length"]);
    // For "HTTP/1.1 200 OK", "Content-Length: 2" and the body "hi", the headers end at 34, the
    // body starts at 38 and 40 bytes complete the response.
    size_t nBodyStart = nHeaderEnd + 4;
    while (buffered.size() < nBodyStart + nLength)
        if (Fill(MillisLeft(deadline)) != FILL_DATA)
            return false;
    response.body = buffered.substr(nBodyStart, nLength);
    buffered.erase(0, nBodyStart + nLength);
    return true;
}

bool RawHTTPConnection::WaitClosed(int nTimeoutMs, std::string* pstrBytes)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    FillResult result;
    while ((result = Fill(MillisLeft(deadline))) == FILL_DATA) {
    }
    if (pstrBytes)
        pstrBytes->append(buffered);
    buffered.clear();
    return result == FILL_END;
}

std::string RawRPCRequest(const std::string& body, const std::string& user, const std::string& password,
                          const std::string& extraHeaders, const std::string& protocol)
{
    std::string request = "POST / " + protocol + "\r\n";
    request += "Host: 127.0.0.1\r\n";
    if (!user.empty() || !password.empty())
        request += "Authorization: Basic " + EncodeBase64(user + ":" + password) + "\r\n";
    request += extraHeaders;
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    request += body;
    return request;
}

int FreeLoopbackPort()
{
    // The temporary object lives to the end of this statement, so its port is free again when the
    // caller gets the number.
    return ReservedLoopbackPort().Port();
}

ReservedLoopbackPort::ReservedLoopbackPort()
{
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    // The address was zeroed, so this binds port 0 and the kernel picks one; nPort stays 0 on
    // failure.
    if (bind(fd, (sockaddr*)&addr, sizeof(addr)) == 0 && getsockname(fd, (sockaddr*)&addr, &len) == 0)
        nPort = ntohs(addr.sin_port);
}

// Port keeps its value after the release, and a second call, as from the destructor, does nothing.
void ReservedLoopbackPort::Release()
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}
