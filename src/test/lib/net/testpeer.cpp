/*
 * Gives a test both ends of a connection: a CNode sits on one end of a non-blocking socket pair,
 * and what it sends is read at the other end and cut back into messages. Received does most of
 * that work, moving bytes from the node's send queue through the socket into strBuffer and then
 * into frames; a frame not yet complete waits there for the next call. Listing shares the node
 * with the code under test through vNodes, guarded by cs_vNodes. A loopback listener covers
 * connections that the code opens itself.
 */
#include "test/lib/net/testpeer.h"

#include "hash.h"
#include "protocol.h"

#include "test/lib/testutil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

std::string FrameMessage(const std::string& strCommand, const std::string& strPayload)
{
    CMessageHeader hdr(strCommand.c_str(), (unsigned int)strPayload.size());
    const uint256 hash = Hash(strPayload.begin(), strPayload.end());
    // The checksum is the leading bytes of the payload's hash, as many as nChecksum holds; the
    // rest of the hash is dropped.
    memcpy(&hdr.nChecksum, hash.begin(), sizeof(hdr.nChecksum));
    return MessagePayload(hdr) + strPayload;
}

TestPeer::TestPeer(const std::string& strAddress, bool fInbound)
{
    int fdNode = -1;
    EXPECT_TRUE(MakeSocketPair(fdNode, fdRemote));
    pnode = new CNode(fdNode, CAddress(CService(strAddress.c_str(), 0), NODE_NETWORK), "", fInbound);
    if (!fInbound)
        Received();
}

TestPeer::~TestPeer()
{
    // Unlisting comes before the delete, or vNodes would keep a pointer to a freed node.
    Unlist();
    delete pnode;
    if (fdRemote >= 0)
        close(fdRemote);
}

void TestPeer::List()
{
    LOCK(cs_vNodes);
    if (fListed)
        return;
    pnode->AddRef();
    vNodes.push_back(pnode);
    fListed = true;
}

void TestPeer::Unlist()
{
    LOCK(cs_vNodes);
    if (!fListed)
        return;
    vNodes.erase(std::remove(vNodes.begin(), vNodes.end(), pnode), vNodes.end());
    pnode->Release();
    fListed = false;
}

void TestPeer::CompleteHandshake()
{
    pnode->nPeerVersion = PROTOCOL_VERSION;
    pnode->SetSendVersion(PROTOCOL_VERSION);
    {
        LOCK(pnode->cs_vRecvQueue);
        pnode->SetRecvVersion(PROTOCOL_VERSION);
    }
    pnode->fHandshakeDone = true;
}

std::vector<TestMessage> TestPeer::Received()
{
    if (fdRemote >= 0) {
        while (true) {
            const std::string strNew = DrainSocket(fdRemote);
            strBuffer += strNew;
            bool fQueued;
            {
                LOCK(pnode->cs_vSendQueue);
                SocketSendData(pnode);
                fQueued = !pnode->vSendQueue.empty();
            }
            // A queue that still holds data means the socket could not take it all, so the next
            // round drains it and makes room. The loop ends once nothing was read and nothing is
            // queued.
            if (strNew.empty() && !fQueued)
                break;
        }
    }

    std::vector<TestMessage> vMessages;
    size_t nPos = 0;
    while (nPos + CMessageHeader::HEADER_BYTES <= strBuffer.size()) {
        uint32_t nSize;
        memcpy(&nSize, &strBuffer[nPos + CMessageHeader::SIZE_OFFSET], sizeof(nSize));
        if (nPos + CMessageHeader::HEADER_BYTES + nSize > strBuffer.size())
            break;
        // The command field has a fixed width, and a name that fills it has no terminating zero,
        // so strnlen stops at COMMAND_BYTES.
        const std::string strCommand(&strBuffer[nPos + CMessageHeader::MESSAGE_START_SIZE],
                                     strnlen(&strBuffer[nPos + CMessageHeader::MESSAGE_START_SIZE],
                                             CMessageHeader::COMMAND_BYTES));
        vMessages.push_back(TestMessage{strCommand, strBuffer.substr(nPos + CMessageHeader::HEADER_BYTES, nSize)});
        nPos += CMessageHeader::HEADER_BYTES + nSize;
    }
    strBuffer.erase(0, nPos);
    return vMessages;
}

std::vector<std::string> TestPeer::ReceivedCommands()
{
    std::vector<std::string> vCommands;
    for (const TestMessage& msg : Received())
        vCommands.push_back(msg.command);
    return vCommands;
}

void TestPeer::CloseRemote()
{
    if (fdRemote >= 0)
        close(fdRemote);
    fdRemote = -1;
}

TestListener::TestListener()
{
    fdListen = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in addr;
    memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, which getsockname reports after the bind.
    addr.sin_port = 0;
    socklen_t len = sizeof(addr);
    EXPECT_EQ(bind(fdListen, (struct sockaddr*)&addr, sizeof(addr)), 0);
    EXPECT_EQ(listen(fdListen, 16), 0);
    EXPECT_EQ(getsockname(fdListen, (struct sockaddr*)&addr, &len), 0);
    nPort = ntohs(addr.sin_port);
}

TestListener::~TestListener()
{
    if (fdListen >= 0)
        close(fdListen);
}

int TestListener::Accept(int nTimeoutMs)
{
    struct pollfd p = {fdListen, POLLIN, 0};
    if (poll(&p, 1, nTimeoutMs) <= 0)
        return -1;
    return accept(fdListen, nullptr, nullptr);
}
