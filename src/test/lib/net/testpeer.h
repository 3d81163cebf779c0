#ifndef TAVRIN_TEST_LIB_NET_TESTPEER_H
#define TAVRIN_TEST_LIB_NET_TESTPEER_H

// A peer of the code under test on a socket pair: the CNode holds one end,
// the test reads and writes the other. No network thread runs, so messages
// reach the node only through what the test calls, and what the node sends
// waits in the socket until the test reads it.
//
//   TestPeer peer("203.0.113.7:31953");
//   peer.List();                         // now in vNodes, as a connected peer
//   ... code under test sends to it ...
//   std::vector<TestMessage> got = peer.Received();

#include "net.h"
#include "serialize.h"
#include "version.h"

#include <string>
#include <vector>

// One message as it came over the wire.
struct TestMessage {
    std::string command;
    std::string payload;
};

// A whole frame of the selected network: header with a correct checksum,
// then the payload.
std::string FrameMessage(const std::string& strCommand, const std::string& strPayload);

// The arguments serialised as a network payload of protocol version 60010.
template <typename... Args>
std::string MessagePayload(const Args&... args)
{
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    if constexpr (sizeof...(args) > 0)
        (ss << ... << args);
    return ss.str();
}

// A payload read back with the same stream form.
template <typename T>
T ReadPayload(const std::string& strPayload)
{
    CDataStream ss(strPayload.data(), strPayload.data() + strPayload.size(), SER_NETWORK, PROTOCOL_VERSION);
    T value;
    ss >> value;
    return value;
}

class TestPeer
{
public:
    // A peer at strAddress ("ip:port"), inbound unless fInbound is false. A
    // connected outbound peer sends its "version" at once; the constructor
    // reads it away.
    explicit TestPeer(const std::string& strAddress = "10.1.1.1:1", bool fInbound = true);
    // Takes the peer out of vNodes when it is listed, deletes it and closes
    // the test's end.
    ~TestPeer();

    TestPeer(const TestPeer&) = delete;
    TestPeer& operator=(const TestPeer&) = delete;

    CNode* get() const { return pnode; }
    CNode* operator->() const { return pnode; }

    // Lists the peer in vNodes, holding one reference of the test's.
    void List();
    void Unlist();

    // Sets the fields a completed handshake leaves: version 60010 on both
    // streams, fHandshakeDone.
    void CompleteHandshake();

    // Every message the node sent since the last call. Bytes that did not fit
    // into the socket are pushed on as the test end empties it.
    std::vector<TestMessage> Received();
    std::vector<std::string> ReceivedCommands();

    // Closes the test's end: the node's next send fails.
    void CloseRemote();

private:
    CNode* pnode = nullptr;
    int fdRemote = -1;
    bool fListed = false;
    std::string strBuffer;
};

// A listening TCP socket on 127.0.0.1 (a free port) that the test accepts
// connections on, to see whether and how the code under test dials out.
class TestListener
{
public:
    TestListener();
    ~TestListener();

    TestListener(const TestListener&) = delete;
    TestListener& operator=(const TestListener&) = delete;

    unsigned short Port() const { return nPort; }
    CService Service() const { return CService("127.0.0.1", nPort); }
    // Accepts one connection if one comes within nTimeoutMs; the caller
    // closes the socket. -1 when none came.
    int Accept(int nTimeoutMs);

private:
    int fdListen = -1;
    unsigned short nPort = 0;
};

#endif // TAVRIN_TEST_LIB_NET_TESTPEER_H
