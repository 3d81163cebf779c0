#include "blockprecheck.h"

#include "block.h"
#include "chainparams.h"
#include "chainstate.h"
#include "hash.h"
#include "main.h"
#include "serialize.h"
#include "test/lib/chain/mainlockwaiter.h"
#include "test/lib/chain/minedchain.h"
#include "test/lib/net/testpeer.h"
#include "test/lib/testutil.h"
#include "test/node/node_fixture.h"
#include "util.h"
#include "version.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Blocks on the genesis block of the test-only set, delivered by a peer.
class PrecheckedBlocks : public MinedChainTest
{
protected:
    ScopedNodeSignals signals;
    TestPeer peer{"10.8.8.8:1"};

    void SetUp() override { peer.CompleteHandshake(); }
    void TearDown() override { BlockPrechecker().Stop(); }

    static std::string Payload(const CBlock& block) { return MessagePayload(block); }

    // Received as the socket thread receives it (which offers the payload
    // to the pre-check thread), judged, then handled.
    void Deliver(const CBlock& block)
    {
        LOCK(peer->cs_vRecvQueue);
        const std::string bytes = FrameMessage("block", Payload(block));
        ASSERT_TRUE(peer->ReceiveMsgBytes(bytes.data(), (unsigned int)bytes.size()));
        BlockPrechecker().WaitIdle();
        ProcessMessages(peer.get());
    }

    int Score() const
    {
        CNodeStateStats stats;
        EXPECT_TRUE(GetNodeStateStats(peer->GetId(), stats));
        return stats.nMisbehaviourScore;
    }

    static bool Known(const CBlock& block)
    {
        LOCK(cs_main);
        return mapBlockIndex.count(block.GetHash()) > 0;
    }
};

// A block whose exact payload passed on the pre-check thread is taken on its
// verdict; a block of the same header with another coinbase, whose payload
// differs, is checked whole and refused with the old error and score though
// the other payload's verdict waits; without the thread the handler checks
// every block itself.
TEST_F(PrecheckedBlocks, AVerdictServesItsOwnPayloadAlone)
{
    const CBlock& genesis = Params().GenesisBlock();
    const CBlock first = MakeWorkBlockAt(genesis.GetHash(), 1, genesis.nTime + MinedChain::BLOCK_SPACING, genesis.nBits);
    const CBlock second = MakeWorkBlockAt(first.GetHash(), 2, first.nTime + MinedChain::BLOCK_SPACING, first.nBits);
    MinedChain::AdvanceClock(second.nTime);
    CBlock changed = first;
    changed.vtx[0].vin[0].scriptSig << OP_1;

    BlockPrechecker().Start();
    const std::string payload = Payload(first);
    ASSERT_TRUE(BlockPrechecker().Submit(payload.data(), payload.data() + payload.size(), SER_NETWORK, PROTOCOL_VERSION));
    BlockPrechecker().WaitIdle();
    const uint64_t nTaken = BlockPrechecker().PassesTaken();

    DebugLogMark mark;
    Deliver(changed);
    EXPECT_FALSE(Known(changed));
    EXPECT_NE(mark.Since().find("ERROR: CheckBlock() : hashMerkleRoot mismatch\n"), std::string::npos) << mark.Since();
    EXPECT_EQ(Score(), 100);
    EXPECT_EQ(BlockPrechecker().PassesTaken(), nTaken);

    Deliver(first);
    EXPECT_TRUE(Known(first));
    EXPECT_EQ(BlockPrechecker().PassesTaken(), nTaken + 1);

    BlockPrechecker().Stop();
    Deliver(second);
    EXPECT_TRUE(Known(second));
    EXPECT_EQ(BlockPrechecker().PassesTaken(), nTaken + 1);
    LOCK(cs_main);
    EXPECT_EQ(hashBestChain, second.GetHash());
}

// A verdict is bound to its payload's bytes and the stream they are read as,
// serves once, and the store and the queue stay within their bounds.
TEST_F(PrecheckedBlocks, VerdictsAreUsedOnceAndBounded)
{
    const CBlock& genesis = Params().GenesisBlock();
    const CBlock block = MakeWorkBlockAt(genesis.GetHash(), 1, genesis.nTime + MinedChain::BLOCK_SPACING, genesis.nBits);
    MinedChain::AdvanceClock(block.nTime);
    CBlock badRoot = block;
    badRoot.hashMerkleRoot = uint256(0xbad);
    SolveWork(badRoot);
    const std::string payload = Payload(block);
    const auto HashOf = [](const std::string& s) { return Hash(s.begin(), s.end()); };
    CBlockPrechecker& prechecker = BlockPrechecker();

    // Nothing is kept while the thread does not run.
    EXPECT_FALSE(prechecker.Submit(payload.data(), payload.data() + payload.size(), SER_NETWORK, PROTOCOL_VERSION));
    prechecker.Start();

    struct Case {
        const char* name;
        std::string submitted;
        int nVersionTaken;
        bool fPassed;
    };
    const Case cases[] = {
        {"a well-formed block", payload, PROTOCOL_VERSION, true},
        {"read as another version", payload, PROTOCOL_VERSION - 1, false},
        {"a bad merkle root", Payload(badRoot), PROTOCOL_VERSION, false},
        {"no block", std::string(50, '\xff'), PROTOCOL_VERSION, false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(prechecker.Submit(c.submitted.data(), c.submitted.data() + c.submitted.size(), SER_NETWORK,
                                      PROTOCOL_VERSION));
        prechecker.WaitIdle();
        CBlock taken;
        EXPECT_EQ(prechecker.TakePassed(HashOf(c.submitted), SER_NETWORK, c.nVersionTaken, taken), c.fPassed) << c.name;
        // The block comes decoded, its merkle tree computed.
        if (c.fPassed) {
            EXPECT_EQ(SerializeHash(taken), SerializeHash(block)) << c.name;
            EXPECT_EQ(taken.vMerkleTree.back(), block.hashMerkleRoot) << c.name;
        }
        // Used or not, it is gone.
        EXPECT_FALSE(prechecker.TakePassed(HashOf(c.submitted), SER_NETWORK, PROTOCOL_VERSION, taken)) << c.name;
    }

    // Bytes after the block change the payload, not the block: one store's
    // worth and one more, counted in verdicts and then in bytes, of which
    // the oldest is dropped.
    // Four such fill the bytes.
    const size_t nBig = CBlockPrechecker::MAX_PASSED_BYTES / 4 - payload.size() - 1;
    struct Bound {
        const char* name;
        size_t nPayloads;
        size_t nPadding;
    };
    const Bound bounds[] = {{"verdicts", CBlockPrechecker::MAX_VERDICTS + 1, 0}, {"bytes", 5, nBig}};
    for (const Bound& b : bounds) {
        std::vector<std::string> vPayloads;
        for (size_t i = 0; i < b.nPayloads; i++) {
            vPayloads.push_back(payload + std::string(b.nPadding, 'p') + std::to_string(i));
            while (!prechecker.Submit(vPayloads.back().data(), vPayloads.back().data() + vPayloads.back().size(),
                                      SER_NETWORK, PROTOCOL_VERSION))
                prechecker.WaitIdle();
        }
        prechecker.WaitIdle();
        CBlock taken;
        EXPECT_FALSE(prechecker.TakePassed(HashOf(vPayloads.front()), SER_NETWORK, PROTOCOL_VERSION, taken)) << b.name;
        EXPECT_TRUE(prechecker.TakePassed(HashOf(vPayloads[1]), SER_NETWORK, PROTOCOL_VERSION, taken)) << b.name;
        EXPECT_TRUE(prechecker.TakePassed(HashOf(vPayloads.back()), SER_NETWORK, PROTOCOL_VERSION, taken)) << b.name;
    }

    // A payload beyond the queue's bytes is not queued.
    const std::string huge(CBlockPrechecker::MAX_QUEUED_BYTES + 1, '\0');
    EXPECT_FALSE(prechecker.Submit(huge.data(), huge.data() + huge.size(), SER_NETWORK, PROTOCOL_VERSION));
}

// In a catch-up the handler takes cs_main block after block. A thread blocked
// on it meanwhile (the socket thread adding a peer, an RPC call) gets it after
// the block it waited behind, not after the whole batch.
TEST_F(PrecheckedBlocks, AThreadWaitingForTheMainLockGetsItBetweenBlocks)
{
    std::vector<CBlock> blocks{Params().GenesisBlock()};
    std::string bytes;
    for (int nHeight = 1; nHeight <= 4; nHeight++) {
        const CBlock& prev = blocks.back();
        blocks.push_back(MakeWorkBlockAt(prev.GetHash(), nHeight, prev.nTime + MinedChain::BLOCK_SPACING, prev.nBits));
        bytes += FrameMessage("block", Payload(blocks.back()));
    }
    MinedChain::AdvanceClock(blocks.back().nTime);

    MainLockWaiter waiter(blocks[2].vtx[0].GetHash());
    ::Deliver(peer.get(), bytes);
    EXPECT_EQ(waiter.TipSeen(), blocks[2].GetHash());
    LOCK(cs_main);
    EXPECT_EQ(hashBestChain, blocks.back().GetHash());
}

} // namespace
