#ifndef TAVRIN_RPCSTREAMS_H
#define TAVRIN_RPCSTREAMS_H

// An RPC connection as a standard text stream, over plain TCP or TLS alike: the
// byte device the server and the command-line client read and write through,
// the accepted connection the server's service loop works on, and the watch
// that ends connections whose peer stalls.

#include "allocators.h"
#include "sync.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/iostreams/concepts.hpp>
#include <boost/iostreams/stream.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <thread>

// A bidirectional Boost.Iostreams device over an Asio TLS stream. With TLS on,
// the handshake happens on the first transfer (a read takes the server role, a
// write the client role) and every transfer goes through TLS; with TLS off the
// TCP socket under the TLS stream is read and written directly and no
// handshake is ever made. Every failure (handshake, read, write, resolution)
// throws boost::system::system_error whose text begins with the operation's
// name ("handshake", "read_some", "write", "resolve"); a text stream over the
// device catches it and marks itself failed, so its reader sees the end of
// input. The stream the device works on must outlive it.
template <typename Protocol>
class SSLIOStreamDevice : public boost::iostreams::device<boost::iostreams::bidirectional>
{
public:
    typedef boost::asio::ssl::stream<typename Protocol::socket> TLSStream;

    SSLIOStreamDevice(TLSStream& tlsStreamIn, bool fUseTLSIn)
        : fHandshakePending(fUseTLSIn), fUseTLS(fUseTLSIn), tlsStream(tlsStreamIn) {}

    // The pending handshake in the given role, once: the flag is cleared before
    // the attempt, so a failed handshake is not tried again.
    void handshake(boost::asio::ssl::stream_base::handshake_type role)
    {
        if (!fHandshakePending)
            return;
        fHandshakePending = false;
        tlsStream.handshake(role);
    }

    // One read of at most n bytes; the number read.
    std::streamsize read(char* s, std::streamsize n)
    {
        handshake(boost::asio::ssl::stream_base::server);
        if (fUseTLS)
            return tlsStream.read_some(boost::asio::buffer(s, n));
        return tlsStream.next_layer().read_some(boost::asio::buffer(s, n));
    }

    // Writes all n bytes; returns n.
    std::streamsize write(const char* s, std::streamsize n)
    {
        handshake(boost::asio::ssl::stream_base::client);
        if (fUseTLS)
            return boost::asio::write(tlsStream, boost::asio::buffer(s, n));
        return boost::asio::write(tlsStream.next_layer(), boost::asio::buffer(s, n));
    }

    // Client only: resolves host and port (TCP, either family, only families
    // the machine has an address of) and tries the endpoints in turn until one
    // connects. False, raising nothing, when none does; a failed resolution
    // throws "resolve: ...".
    bool connect(const std::string& host, const std::string& port)
    {
        namespace ip = boost::asio::ip;
        ip::tcp::resolver resolver(tlsStream.get_executor());
        ip::tcp::resolver::results_type endpoints = resolver.resolve(host, port, ip::resolver_base::address_configured);
        boost::system::error_code error = boost::asio::error::host_not_found;
        for (auto it = endpoints.begin(); error && it != endpoints.end(); ++it) {
            tlsStream.lowest_layer().close();
            tlsStream.lowest_layer().connect(*it, error);
        }
        return !error;
    }

private:
    bool fHandshakePending;
    bool fUseTLS;
    TLSStream& tlsStream;
};

// Ends connections whose peer stalls. Each watched socket may carry a
// deadline; when it passes, the watch shuts the socket down in both
// directions, which wakes the worker blocked reading or writing it with an
// error, so the service loop ends without a reply. A socket is removed before
// it is closed, so the watch never touches a descriptor that was reused.
// Thread-safe; one thread of its own runs while it is started.
class CConnectionWatch
{
public:
    CConnectionWatch() = default;
    ~CConnectionWatch() { Stop(); }
    CConnectionWatch(const CConnectionWatch&) = delete;
    CConnectionWatch& operator=(const CConnectionWatch&) = delete;

    // Starts the thread and admits sockets again after a ShutdownAll.
    void Start() LOCKS_EXCLUDED(cs);
    // Ends the thread; the registered sockets stay as they are.
    void Stop() LOCKS_EXCLUDED(cs);

    // Registers a connected socket without a deadline; returns its id. After
    // ShutdownAll (until the next Start) the socket is shut at once.
    uint64_t Add(int fd) LOCKS_EXCLUDED(cs);
    // The socket is shut nSeconds from now unless the deadline is set again
    // first; a negative count removes the deadline.
    void SetDeadline(uint64_t nId, int nSeconds) LOCKS_EXCLUDED(cs);
    void Remove(uint64_t nId) LOCKS_EXCLUDED(cs);
    // Shuts every registered socket now, and every one added from now on.
    void ShutdownAll() LOCKS_EXCLUDED(cs);

private:
    typedef std::chrono::steady_clock Clock;
    struct Entry {
        int fd;
        bool fArmed;
        Clock::time_point deadline;
    };

    void Run() LOCKS_EXCLUDED(cs);

    RecursiveMutex cs;
    std::condition_variable_any cond;
    std::map<uint64_t, Entry> mapEntries GUARDED_BY(cs);
    uint64_t nNextId GUARDED_BY(cs) = 1;
    bool fShutAll GUARDED_BY(cs) = false;
    bool fStopThread GUARDED_BY(cs) = false;
    // When the thread wakes next unless notified.
    Clock::time_point nextWake GUARDED_BY(cs) = Clock::time_point::min();
    std::thread thread; // touched only by Start and Stop, on one thread
};

// A connection the server accepted, as its service loop sees it.
class AcceptedConnection
{
public:
    virtual ~AcceptedConnection() {}

    // The text stream over the (plain or TLS) connection.
    virtual std::iostream& stream() = 0;
    // The peer's address: dotted decimal for IPv4, the compressed IPv6 text
    // (with "%" and the zone when the endpoint has a scope id) otherwise.
    virtual std::string peerAddressText() const = 0;
    // Flushes and closes the text stream; the socket itself closes with the
    // object. Never throws.
    virtual void close() = 0;
    // The connection is shut unless its next request, or the reply being
    // written, has passed within nSeconds; a negative count: no limit (while a
    // command runs). Nothing happens on a connection that is not watched.
    virtual void setDeadline(int nSeconds) = 0;
};

template <typename Protocol>
class AcceptedConnectionImpl : public AcceptedConnection
{
public:
    template <typename Executor>
    AcceptedConnectionImpl(const Executor& executor, boost::asio::ssl::context& context, bool fUseTLS)
        : tlsStream(executor, context), device(tlsStream, fUseTLS), ioStream(device) {}

    ~AcceptedConnectionImpl() override
    {
        if (pwatch)
            pwatch->Remove(nWatchId);
    }

    std::iostream& stream() override { return ioStream; }

    std::string peerAddressText() const override { return peer.address().to_string(); }

    void close() override
    {
        try {
            ioStream.close();
        } catch (const std::exception&) {
            // The peer went away with output still buffered; nothing to tell it.
        }
    }

    void setDeadline(int nSeconds) override
    {
        if (pwatch)
            pwatch->SetDeadline(nWatchId, nSeconds);
    }

    // Puts the accepted socket under the watch (once, after the accept).
    void watch(CConnectionWatch& watchIn)
    {
        nWatchId = watchIn.Add(tlsStream.lowest_layer().native_handle());
        pwatch = &watchIn;
    }

    typename Protocol::endpoint peer; // filled in by the accept
    typename SSLIOStreamDevice<Protocol>::TLSStream tlsStream;

private:
    SSLIOStreamDevice<Protocol> device;
    // Its buffers are wiped when the connection ends: requests and replies
    // may carry passphrases and private keys.
    boost::iostreams::stream<SSLIOStreamDevice<Protocol>, std::char_traits<char>, wipe_on_free_allocator<char> > ioStream;
    CConnectionWatch* pwatch = nullptr;
    uint64_t nWatchId = 0;
};

#endif // TAVRIN_RPCSTREAMS_H
