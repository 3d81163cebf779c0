#ifndef TAVRIN_TEST_NODE_NODE_FIXTURE_H
#define TAVRIN_TEST_NODE_NODE_FIXTURE_H

// Helpers of the message-processing tests: the node signals connected for a
// scope, and messages fed to a peer as the socket thread would feed them.

#include "main.h"
#include "net.h"

#include "test/lib/net/testpeer.h"

#include <gtest/gtest.h>

#include <string>

// RegisterNodeSignals for the scope; UnregisterNodeSignals at its end.
class ScopedNodeSignals
{
public:
    ScopedNodeSignals() { RegisterNodeSignals(GetNodeSignals()); }
    ~ScopedNodeSignals() { UnregisterNodeSignals(GetNodeSignals()); }

    ScopedNodeSignals(const ScopedNodeSignals&) = delete;
    ScopedNodeSignals& operator=(const ScopedNodeSignals&) = delete;
};

// Queues the bytes on the peer's receive queue and runs the dispatcher
// until the queue and the peer's pending data requests are drained, or ten
// passes have run.
inline void Deliver(CNode* pnode, const std::string& strBytes)
{
    LOCK(pnode->cs_vRecvQueue);
    ASSERT_TRUE(pnode->ReceiveMsgBytes(strBytes.data(), (unsigned int)strBytes.size()));
    for (int i = 0; i < 10 && !pnode->vRecvQueue.empty(); i++)
        ProcessMessages(pnode);
}

// One message, framed and delivered.
inline void DeliverMessage(CNode* pnode, const std::string& strCommand, const std::string& strPayload)
{
    Deliver(pnode, FrameMessage(strCommand, strPayload));
}

#endif // TAVRIN_TEST_NODE_NODE_FIXTURE_H
