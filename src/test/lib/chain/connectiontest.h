#ifndef TAVRIN_TEST_LIB_CHAIN_CONNECTIONTEST_H
#define TAVRIN_TEST_LIB_CHAIN_CONNECTIONTEST_H

// A fixture for connecting blocks to the builder's index, with a wallet that
// records what the chain tells it. Each test gets the machine's signature
// check workers unless it installs a pool of its own.

#include "block.h"
#include "blockconnect.h"
#include "chainstate.h"
#include "checkqueue.h"
#include "reward.h"
#include "test/lib/chain/chainbuilder.h"
#include "test/lib/testutil.h"
#include "txdb-leveldb.h"
#include "util.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

// Remembers what the chain told it.
class RecordingWallet : public CWalletInterface
{
public:
    // (transaction hash, block hash, connected)
    std::vector<std::tuple<uint256, uint256, bool> > vSynced;
    // The block object each notification named.
    std::vector<const CBlock*> vSyncedBlocks;

    void SyncTransaction(const CTransaction& tx, const CBlock* pblock, bool fConnect) override
    {
        vSynced.emplace_back(tx.GetHash(), pblock ? pblock->GetHash() : uint256(), fConnect);
        vSyncedBlocks.push_back(pblock);
    }
    void EraseFromWallet(const uint256&) override {}
    void SetBestChain(const CBlockLocator&) override {}
    bool UpdatedTransaction(const uint256&) override { return false; }
    void IncRequestCount(const uint256&) override {}
    void ResendWalletTransactions(bool) override {}
};

// Blocks connected on the test-only network (easy work, stake from height 2,
// maturity 3, stake age 60 s) with the chain builder's index and files.
// Tests may set -addrindex; it is removed afterwards.
class ConnectionTest : public ChainBuilderTest<CChainParams::UNITTEST>
{
protected:
    RecordingWallet wallet;

    void SetUp() override { RegisterWallet(&wallet); }
    void TearDown() override
    {
        UnregisterWallet(&wallet);
        SetScriptCheckPool(nullptr);
        SetParallelCheckMinInputs(DEFAULT_PARALLEL_CHECK_MIN_INPUTS);
        mapArgs.erase("-addrindex");
    }

    uint32_t NextTime() const { return chain.Tip()->nTime + TestChainBuilder::BLOCK_SPACING; }

    CTransaction Spend(const std::vector<TestCoin>& coins, const std::vector<CTxOut>& vout) const
    {
        return SignedSpend(coins, vout, NextTime());
    }

    // A work block on the tip with vtx, whose coinbase pays the allowed
    // reward for these fees plus nExcess, stored as acceptance would.
    CBlock WorkBlock(const std::vector<CTransaction>& vtx, CAmount nFees = 0, CAmount nExcess = 0) const
    {
        return MakeConnectableBlock(chain.Tip(), vtx, nullptr,
                                    GetProofOfWorkReward(chain.Tip()->nHeight + 1, nFees) + nExcess);
    }

    struct Outcome {
        bool ok;
        int nPenalty;
        std::vector<int> vTxPenalties;
        std::string log;
    };

    // Connects the stored block in a batch of its own, which it commits (and
    // then applies the changes) when the block connected and fCommit is set;
    // otherwise it discards both.
    Outcome Connect(const CBlock& block, CBlockIndex* pindex, bool fCommit = true)
    {
        LOCK(cs_main);
        CTxDB txdb("r+");
        txdb.TxnBegin();
        CChainMemoryChanges changes;
        DebugLogMark mark;
        Outcome outcome;
        outcome.ok = block.ConnectBlock(txdb, pindex, changes);
        outcome.nPenalty = block.nDoSPenalty;
        for (const CTransaction& tx : block.vtx)
            outcome.vTxPenalties.push_back(tx.nDoSPenalty);
        outcome.log = mark.Since();
        if (outcome.ok && fCommit) {
            EXPECT_TRUE(txdb.TxnCommit());
            changes.Apply();
        } else {
            txdb.TxnDiscard();
        }
        return outcome;
    }

    bool Disconnect(const CBlock& block, CBlockIndex* pindex)
    {
        LOCK(cs_main);
        CTxDB txdb("r+");
        txdb.TxnBegin();
        CChainMemoryChanges changes;
        if (!block.DisconnectBlock(txdb, pindex, changes))
            return false;
        EXPECT_TRUE(txdb.TxnCommit());
        changes.Apply();
        return true;
    }

    static CTxIndex Record(const uint256& hash)
    {
        CTxDB txdb("r");
        CTxIndex txindex;
        txdb.ReadTxIndex(hash, txindex);
        return txindex;
    }
};

#endif // TAVRIN_TEST_LIB_CHAIN_CONNECTIONTEST_H
