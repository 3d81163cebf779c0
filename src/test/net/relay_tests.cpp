// Transaction relay: announcements by inventory, lock requests pushed whole.

#include "net.h"
#include "transaction.h"

#include "test/lib/net/testpeer.h"
#include "test/lib/testutil.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The fields are fixed, so repeated calls give the same transaction and hash.
CTransaction SampleTx()
{
    CTransaction tx;
    tx.nTime = 1700000000;
    tx.vin.push_back(CTxIn(COutPoint(uint256(7), 0)));
    tx.vout.push_back(CTxOut(5000, CScript() << OP_TRUE));
    return tx;
}

// Returns a copy taken under the lock, so the tests can compare it after the lock is given back.
std::vector<CInv> Outbox(CNode* pnode)
{
    LOCK(pnode->cs_invOutbox);
    return pnode->vInvOutbox;
}

class Relay : public TestDataDirFixture
{
protected:
    Relay()
    {
        for (int i = 0; i < 3; i++) {
            peers.emplace_back(new TestPeer(strprintf("10.3.3.%d:1", i + 1)));
            peers.back()->List();
        }
    }
    std::vector<std::unique_ptr<TestPeer> > peers;
};

TEST_F(Relay, TransactionsAreAnnouncedToPeersThatDoNotKnowThem)
{
    const CTransaction tx = SampleTx();
    const CInv inv(INV_TX, tx.GetHash());
    // Marked before the relay, so the second peer is skipped while the peers on both sides of it
    // get the announcement.
    peers[1]->get()->AddInventoryKnown(inv);
    RelayTransaction(tx, tx.GetHash());
    EXPECT_EQ(Outbox(peers[0]->get()), std::vector<CInv>{inv});
    EXPECT_TRUE(Outbox(peers[1]->get()).empty());
    EXPECT_EQ(Outbox(peers[2]->get()), std::vector<CInv>{inv});
    // Nothing is sent until the scheduler's pass.
    EXPECT_TRUE(peers[0]->Received().empty());
}

TEST_F(Relay, LockRequestsGoWholeToAllOrToThoseThatAskedForRelay)
{
    const CTransaction tx = SampleTx();
    peers[0]->get()->fRelayWanted = true;
    // The pass with false expects 1, 0 and 0 messages, the pass with true 1, 1 and 1. The first
    // peer must get one in both, so Received has to hand over just what came since its last call.
    for (bool fToAll : {false, true}) {
        RelayTransactionLockReq(tx, fToAll);
        for (size_t i = 0; i < peers.size(); i++) {
            const std::vector<TestMessage> got = peers[i]->Received();
            const bool fExpected = fToAll || i == 0;
            ASSERT_EQ(got.size(), fExpected ? 1u : 0u) << "peer " << i << (fToAll ? " to all" : "");
            if (fExpected) {
                EXPECT_EQ(got[0].command, "txlreq");
                EXPECT_EQ(got[0].payload, MessagePayload(tx));
            }
        }
    }
    LOCK(cs_vNodes);
    // Relaying must give back what references it takes on the peers, leaving the one they had. A
    // leftover reference would keep a peer from being freed.
    for (CNode* pnode : vNodes)
        EXPECT_EQ(pnode->GetRefCount(), 1) << "a reference was kept";
}

} // namespace
