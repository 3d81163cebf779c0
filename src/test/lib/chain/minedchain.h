#ifndef TAVRIN_TEST_LIB_CHAIN_MINEDCHAIN_H
#define TAVRIN_TEST_LIB_CHAIN_MINEDCHAIN_H

// Chains grown through the node's own block processing, for acceptance,
// reorganisation, loading and import tests and benchmarks. Work blocks are
// mined on the test-only parameter set (a few scrypt hashes each); a mock
// clock keeps every block inside the future-time limit.
//
//   TempDataDir dir;
//   ScopedNetwork net(CChainParams::UNITTEST);
//   MinedChain chain;                    // genesis through LoadBlockIndex
//   CBlock block = chain.MineOnTip();    // a block on the tip, not processed
//   chain.Process(block);                // ProcessBlock without a peer
//   chain.Mine(5);                       // five more, each processed

#include "amount.h"
#include "peerservices.h"
#include "test/lib/chain/chainbuilder.h"
#include "test/lib/chain/testparams.h"
#include "test/lib/ecc_fixture.h"
#include "test/lib/testutil.h"
#include "block.h"
#include "blockindex.h"
#include "transaction.h"
#include "uint256.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

// A work block on pprev: coinbase with the height push and nTag, paying the
// work reward plus nFees to test key 0, then vtx; the target the chain
// requires; BLOCK_SPACING seconds after pprev; solved.
CBlock MakeWorkBlock(const CBlockIndex* pprev, const std::vector<CTransaction>& vtx = std::vector<CTransaction>(),
                     CAmount nFees = 0, uint32_t nTag = 0);

// The same block on a parent that need not be known: height, time and
// target given; the coinbase pays payee when it is not empty.
CBlock MakeWorkBlockAt(const uint256& hashPrev, int nHeight, uint32_t nTime, uint32_t nBits,
                       const std::vector<CTransaction>& vtx = std::vector<CTransaction>(), CAmount nFees = 0,
                       uint32_t nTag = 0, const CScript& payee = CScript());

// One external block record (message start, size, block) as the block
// files and bootstrap.dat hold them.
std::string BlockRecord(const CBlock& block);

// What a fresh load of the index makes of every entry: hash to its stored
// fields, links as hashes and chain trust, as one comparable text.
std::map<uint256, std::string> IndexSnapshot();

// Closes the index database (when open) and sets the block files to start
// again at blk0001.dat, as in a new process.
void ResetChainStorage();

// Empties the in-memory index, closes the index database and loads both
// again from disk, as a restart would. Returns LoadBlockIndex's result.
bool ReloadBlockIndex(bool fAllowNew = false);

// The chain of the current data directory (which must be fresh), on the
// selected network, its genesis block made by LoadBlockIndex. Holds the
// mock clock ahead of its tip. When destroyed it unloads the index, closes
// the database, empties the memory pool and resets the clock.
class MinedChain
{
public:
    static const unsigned int BLOCK_SPACING = 90;

    MinedChain();
    ~MinedChain();

    MinedChain(const MinedChain&) = delete;
    MinedChain& operator=(const MinedChain&) = delete;

    CBlockIndex* Tip() const;
    CBlockIndex* At(const uint256& hash) const;

    // A work block on the tip (or pprev) holding vtx; not processed.
    CBlock MineOnTip(const std::vector<CTransaction>& vtx = std::vector<CTransaction>(), CAmount nFees = 0) const;
    CBlock MineOn(const CBlockIndex* pprev, const std::vector<CTransaction>& vtx = std::vector<CTransaction>(),
                  CAmount nFees = 0) const;

    // ProcessBlock without a peer, under cs_main, with the mock clock moved
    // past the block's time first.
    bool Process(CBlock& block);
    // n blocks without transactions on the tip, each processed; the blocks.
    std::vector<CBlock> Mine(int n);

    // Keeps the mock clock BLOCK_SPACING past nTime, never moving it back
    // from where the chain last set it.
    static void AdvanceClock(uint32_t nTime);

    // n blocks on the tip, each processed; once coins have matured, each
    // block also holds up to nTxPerBlock transactions that spend one earlier
    // output (a coinbase or a previous spend's) to two test-key outputs,
    // so every input costs one signature check. The blocks, in order.
    std::vector<CBlock> MineWithSpends(int n, int nTxPerBlock);

private:
    mutable uint32_t nTagNext = 0;
    // Outputs MineWithSpends may spend, by the height from which on each
    // may be spent; the oldest go first.
    std::multimap<int, TestCoin> mapCoins;
};

// Peer services that remember what the chain asked of them; installed for
// its lifetime.
class RecordingPeerServices : public CPeerServices
{
public:
    struct Request {
        CNode* pnode;
        uint256 hash;
    };
    std::vector<uint256> vAnnounced;
    std::vector<Request> vGetBlocks;
    std::vector<Request> vAskFor;
    std::vector<std::pair<CNode*, int> > vMisbehaving;

    RecordingPeerServices() { SetPeerServices(this); }
    ~RecordingPeerServices() override { SetPeerServices(nullptr); }

    void Misbehaving(CNode* pfrom, int nScore) override { vMisbehaving.emplace_back(pfrom, nScore); }
    void AnnounceNewTip(const uint256& hashBlock, int, int) override { vAnnounced.push_back(hashBlock); }
    void PushGetBlocks(CNode* pfrom, CBlockIndex*, const uint256& hashEnd) override
    {
        vGetBlocks.push_back(Request{pfrom, hashEnd});
    }
    void AskForBlock(CNode* pfrom, const uint256& hashBlock) override { vAskFor.push_back(Request{pfrom, hashBlock}); }
    size_t PeerCount() override { return 0; }
    std::vector<CAlertWarning> AlertsApplyingToMe() override { return std::vector<CAlertWarning>(); }
};

// A peer for the chain to name; the chain never looks inside one.
inline CNode* FakePeer() { return reinterpret_cast<CNode*>(static_cast<uintptr_t>(0x1000)); }

// A test with a fresh data directory on the test-only set and a mined chain
// holding the genesis block; the test keys can sign.
class MinedChainTest : public ECCTestSuite
{
protected:
    TempDataDir dataDir;
    ScopedNetwork network{CChainParams::UNITTEST};
    MinedChain chain;
};

#endif // TAVRIN_TEST_LIB_CHAIN_MINEDCHAIN_H
