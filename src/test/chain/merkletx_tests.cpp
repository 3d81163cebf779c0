/*
 * Exercises how a transaction is tied to its block and how depth, maturity, input age and lock
 * votes are derived from that tie, on a small chain built in the fixture. The usual path is to put
 * a funding payment in a block, wrap it in a CMerkleTx, link it with SetMerkleBranch and then ask
 * for its depth while the chain, the pool or the lock records change. The answers depend on
 * process-wide state (the best chain, mempool, mapTxLocks, mapSporksActive and the two rapidseal
 * settings), so the order of steps inside a test matters. Linking has to come before a depth query
 * that should find the block.
 */
#include "merkletx.h"

#include "serialize.h"
#include "version.h"

#include "blockfile.h"
#include "chainstate.h"
#include "sporkstate.h"
#include "test/lib/chain/chainbuilder.h"
#include "txdb-leveldb.h"
#include "txlockstate.h"
#include "txmempool.h"
#include "util.h"
#include "utiltime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The main network: generated coins mature after 4 blocks.
class MerkleTx : public ChainBuilderTest<CChainParams::MAIN>
{
protected:
    // These globals outlive a test. The tests count on starting with locks enabled, a bonus of 10
    // and no lock or spork records, so a test may change them freely without putting them back.
    void TearDown() override
    {
        fEnableRapidseal = true;
        nRapidsealDepth = 10;
        {
            // The inner scope releases cs_txlocks before cs_sporks is taken, so the two are not
            // held together here.
            LOCK(cs_txlocks);
            mapTxLocks.clear();
        }
        LOCK(cs_sporks);
        mapSporksActive.clear();
    }

    // A lock record for hash at height 100 with nVotes votes for that height
    // (and one for another height, which never counts).
    static void Lock(const uint256& hash, int nVotes, int nTimeout = 0)
    {
        CTransactionLock lock;
        lock.nBlockHeight = 100;
        lock.txHash = hash;
        lock.nTimeout = nTimeout;
        CConsensusVote vote;
        vote.txHash = hash;
        vote.nBlockHeight = 99;
        // The stray vote makes a wrong count visible: with nVotes = 9 the record holds ten votes,
        // and code that ignored the height would take the lock for complete.
        lock.vecVotes.push_back(vote);
        vote.nBlockHeight = 100;
        for (int i = 0; i < nVotes; i++)
            lock.vecVotes.push_back(vote);
        LOCK(cs_txlocks);
        // Assignment replaces an earlier record for the same hash, so a second call sets a new
        // vote count instead of adding to the old one.
        mapTxLocks[hash] = lock;
    }

    // Spork 10001 off: set to a time far ahead.
    static void RapidsealSporkOff()
    {
        // The entry stays until mapSporksActive is cleared, so a test that goes on with the spork
        // active has to clear the map itself.
        LOCK(cs_sporks);
        mapSporksActive[SPORK_2_RAPIDSEAL] = CSporkMessage(SPORK_2_RAPIDSEAL, SPORK_OFF_TIME, 1);
    }

    // Leaves the payment in the new tip, at position 2, with one output of COIN that test key 0
    // can spend.
    CTransaction PaymentInNewBlock()
    {
        const CTransaction fund = FundingTx({CTxOut(COIN, TestKeyScript(0))}, chain.Tip()->nTime);
        chain.AddBlock({fund});
        return fund;
    }

    // Takes cs_main for the single query, so callers can grow the chain between queries without
    // holding it.
    int Depth(const CMerkleTx& tx, bool fUseLocks = true)
    {
        LOCK(cs_main);
        return tx.GetDepthInMainChain(fUseLocks);
    }
};

} // namespace

TEST_F(MerkleTx, LinkedToItsBlock)
{
    const CTransaction fund = PaymentInNewBlock();
    const CBlock& block = chain.Block(chain.Tip());
    LOCK(cs_main);

    CMerkleTx given(fund);
    // The return value is the depth: the block is the tip, so it counts 1 for itself.
    EXPECT_EQ(given.SetMerkleBranch(&block), 1);
    EXPECT_EQ(given.hashBlock, block.GetHash());
    EXPECT_EQ(given.nIndex, 2); // after the coinbase and the coinstake
    EXPECT_EQ(given.vMerkleBranch, block.CollectMerkleBranch(2));

    // Found through the index, and deeper as the chain grows.
    chain.AddBlocks(2);
    CMerkleTx looked(fund);
    // With no block passed, the block is looked up by the transaction's hash. The depth is its own
    // block plus the two added on top, 1 + 2 = 3.
    EXPECT_EQ(looked.SetMerkleBranch(), 3);
    EXPECT_EQ(looked.hashBlock, block.GetHash());
    CBlockIndex* pindex = nullptr;
    EXPECT_EQ(looked.GetDepthInMainChain(pindex), 3);
    EXPECT_EQ(pindex->GetBlockHash(), block.GetHash());
    EXPECT_EQ(looked.GetBlocksToMaturity(), 0); // not generated

    // Not indexed: nothing to link to.
    CMerkleTx unknown(FundingTx({CTxOut(COIN, TestKeyScript(0))}, 1, 7));
    EXPECT_EQ(unknown.SetMerkleBranch(), 0);
    EXPECT_EQ(unknown.nIndex, -1);
}

TEST_F(MerkleTx, NotInTheGivenBlock)
{
    const CTransaction fund = PaymentInNewBlock();
    const CBlock& other = chain.Block(chain.Genesis());
    LOCK(cs_main);
    CMerkleTx tx(fund);
    // Links to the right block first, so that the failing call below has a branch and a position
    // to wipe. On a fresh object the empty results would prove little.
    tx.SetMerkleBranch(&chain.Block(chain.Tip()));
    DebugLogMark mark;
    EXPECT_EQ(tx.SetMerkleBranch(&other), 0);
    EXPECT_EQ(tx.nIndex, -1);
    EXPECT_TRUE(tx.vMerkleBranch.empty());
    EXPECT_EQ(tx.hashBlock, other.GetHash()); // stays on the block it was given
    EXPECT_NE(mark.Since().find("ERROR: SetMerkleBranch() : couldn't find tx in block\n"), std::string::npos);
}

TEST_F(MerkleTx, SideBranchIsNoConfirmation)
{
    const CTransaction fund = FundingTx({CTxOut(COIN, TestKeyScript(0))}, chain.Tip()->nTime);
    CBlockIndex* pindexFork = chain.Tip();
    chain.AddBlocks(1);
    // Shares its parent with the block just added, so the payment sits at the tip's height but off
    // the main chain.
    CBlockIndex* pindexSide = chain.AddBlock({fund}, pindexFork);
    LOCK(cs_main);
    CMerkleTx tx(fund);
    // The link itself succeeds, as the position 2 below shows; only the depth is 0, because the
    // block is not on the main chain.
    EXPECT_EQ(tx.SetMerkleBranch(&chain.Block(pindexSide)), 0);
    EXPECT_EQ(tx.nIndex, 2);
    CBlockIndex* pindex = nullptr;
    EXPECT_EQ(tx.GetDepthInMainChainINTERNAL(pindex), 0);
    // The internal query stops at 0 for a block that does not count. The public one then looks in
    // the pool, and turns 0 into -1 when the transaction is not there either.
    EXPECT_EQ(tx.GetDepthInMainChain(), -1);
}

TEST_F(MerkleTx, DepthOutsideTheChain)
{
    const CTransaction fund = PaymentInNewBlock();
    const CTransaction spend = SignedSpend({TestCoin{fund, 0}}, {CTxOut(COIN / 2, TestKeyScript(1))});
    const CMerkleTx tx(spend); // hashBlock 0
    EXPECT_EQ(Depth(tx), -1);
    // The same unlinked object now reads 0 instead of -1: pool membership is looked up at query
    // time, not stored in it.
    mempool.addUnchecked(spend.GetHash(), spend);
    EXPECT_EQ(Depth(tx), 0);

    // A coinbase nobody has needs one block more than the maturity.
    LOCK(cs_main);
    const CMerkleTx coinbase(chain.Block(chain.Tip()).vtx[0]);
    // Unlinked and not in the pool, its depth is -1, and 4 - (-1) = 5.
    EXPECT_EQ(coinbase.GetBlocksToMaturity(), 5);
}

TEST_F(MerkleTx, BranchIsCheckedOnceAndRemembered)
{
    const CTransaction fund = PaymentInNewBlock();
    chain.AddBlock({FundingTx({CTxOut(COIN, TestKeyScript(0))}, chain.Tip()->nTime, 1)}); // one block on top
    LOCK(cs_main);
    CMerkleTx tx(fund);
    ASSERT_EQ(tx.SetMerkleBranch(), 2);

    // Copied before a depth query has set fMerkleVerified, so the altered branch really gets
    // checked.
    CMerkleTx forged = tx;
    forged.vMerkleBranch[0] = uint256(0x5eed);
    CBlockIndex* pindex = nullptr;
    EXPECT_EQ(forged.GetDepthInMainChainINTERNAL(pindex), 0);
    // Asked twice on purpose: a failed check must not be remembered as a passed one, or the second
    // call would report a depth.
    EXPECT_EQ(forged.GetDepthInMainChainINTERNAL(pindex), 0);
    EXPECT_FALSE(forged.fMerkleVerified);

    EXPECT_EQ(tx.GetDepthInMainChainINTERNAL(pindex), 2);
    EXPECT_TRUE(tx.fMerkleVerified);
    tx.vMerkleBranch[0] = uint256(0x5eed); // no longer looked at
    EXPECT_EQ(tx.GetDepthInMainChainINTERNAL(pindex), 2);
}

TEST_F(MerkleTx, GeneratedCoinsMature)
{
    LOCK(cs_main);
    CMerkleTx coinstake(chain.Block(chain.AddBlock()).vtx[1]);
    ASSERT_TRUE(coinstake.IsCoinStake());
    coinstake.SetMerkleBranch();
    struct Case {
        int nDepth;
        int nToMaturity;
    };
    // Blocks to maturity are 4 less the depth, not below zero: 4 - 1 = 3 at depth 1, and 0 at
    // depth 5. Depths must rise from row to row, since the loop only adds blocks.
    const Case cases[] = {{1, 3}, {2, 2}, {4, 0}, {5, 0}};
    for (const Case& c : cases) {
        // With the block at height 1, the tip's height equals the coinstake's depth.
        while (pindexBest->nHeight < c.nDepth) // the coinstake's block is at height 1
            chain.AddBlock();
        EXPECT_EQ(coinstake.GetDepthInMainChain(), c.nDepth);
        EXPECT_EQ(coinstake.GetBlocksToMaturity(), c.nToMaturity) << c.nDepth;
    }
}

TEST_F(MerkleTx, CompleteLockRaisesTheDepth)
{
    // In the pool at depth 0.
    const CTransaction fund = PaymentInNewBlock();
    const CTransaction spend = SignedSpend({TestCoin{fund, 0}}, {CTxOut(COIN / 2, TestKeyScript(1))});
    mempool.addUnchecked(spend.GetHash(), spend);
    const CMerkleTx pooled(spend);

    // One vote short of the ten that complete a lock, so it adds nothing.
    Lock(spend.GetHash(), 9);
    EXPECT_EQ(Depth(pooled), 0);
    Lock(spend.GetHash(), 10);
    EXPECT_EQ(Depth(pooled), 10);
    // The bonus is read at query time, so the existing lock is now worth 6 instead of 10.
    nRapidsealDepth = 6;
    EXPECT_EQ(Depth(pooled), 6);
    // Three separate switches each cancel the bonus while the complete lock stays on record: the
    // caller's argument, the setting and the spork.
    EXPECT_EQ(Depth(pooled, false), 0);
    fEnableRapidseal = false;
    EXPECT_EQ(Depth(pooled), 0);
    fEnableRapidseal = true;
    RapidsealSporkOff();
    EXPECT_EQ(Depth(pooled), 0);
    {
        // Makes the lock count again; otherwise the sum below would lack its bonus.
        LOCK(cs_sporks);
        mapSporksActive.clear();
    }

    // Ten confirmations need no lock.
    CMerkleTx confirmed(fund);
    {
        LOCK(cs_main);
        confirmed.SetMerkleBranch();
    }
    chain.AddBlocks(8);
    Lock(fund.GetHash(), 10);
    // The payment's block and eight more give depth 9, still below ten, so the lock adds 6. One
    // block later the bonus goes, and the reported depth falls from 15 to 10.
    EXPECT_EQ(Depth(confirmed), 9 + 6);
    chain.AddBlocks(1);
    EXPECT_EQ(Depth(confirmed), 10);
}

TEST_F(MerkleTx, LockSignaturesAndTimeOut)
{
    // Neither in a block nor in the pool: the lock queries go by the transaction's hash alone.
    const CMerkleTx tx(FundingTx({CTxOut(COIN, TestKeyScript(0))}, 1));
    const uint256 hash = tx.GetHash();

    EXPECT_EQ(tx.GetTransactionLockSignatures(), -1); // no lock
    EXPECT_FALSE(tx.IsTransactionLockTimedOut());
    EXPECT_EQ(GetRSConfirmations(hash), 0);

    Lock(hash, 9, (int)GetTime() + 100);
    // The raw count is returned even for an incomplete lock, while GetRSConfirmations stays at 0
    // until the tenth vote.
    EXPECT_EQ(tx.GetTransactionLockSignatures(), 9);
    EXPECT_FALSE(tx.IsTransactionLockTimedOut());
    EXPECT_EQ(GetRSConfirmations(hash), 0);

    Lock(hash, 10, (int)GetTime() - 1);
    EXPECT_EQ(tx.GetTransactionLockSignatures(), 10);
    EXPECT_TRUE(tx.IsTransactionLockTimedOut());
    // A lock past its time-out still gives its full bonus here; expiry is reported separately.
    EXPECT_EQ(GetRSConfirmations(hash), 10);

    fEnableRapidseal = false;
    EXPECT_EQ(tx.GetTransactionLockSignatures(), -1);
    EXPECT_TRUE(tx.IsTransactionLockTimedOut());
    {
        // With the expired record gone, a true answer can only come from the setting. With the
        // setting on, a missing record gave false above.
        LOCK(cs_txlocks);
        mapTxLocks.clear();
    }
    EXPECT_TRUE(tx.IsTransactionLockTimedOut()); // locks off: always

    // With the spork off the count reads -3, whatever the setting says.
    RapidsealSporkOff();
    for (bool fEnable : {false, true}) {
        fEnableRapidseal = fEnable;
        EXPECT_EQ(tx.GetTransactionLockSignatures(), -3) << fEnable;
    }
}

TEST_F(MerkleTx, LockRecordCountsVotesOfItsHeight)
{
    CTransactionLock lock;
    CConsensusVote vote;
    vote.nBlockHeight = 100;
    lock.vecVotes.assign(12, vote);
    EXPECT_EQ(lock.CountSignatures(), -1); // no height yet: votes wait
    lock.nBlockHeight = 100;
    EXPECT_EQ(lock.CountSignatures(), 12);
    lock.nBlockHeight = 101;
    // A count of 0 means the height is known but no vote matches it, unlike the -1 for a record
    // without a height.
    EXPECT_EQ(lock.CountSignatures(), 0);
}

TEST_F(MerkleTx, FindTransactionsAnywhere)
{
    const CTransaction fund = PaymentInNewBlock();
    CBlockIndex* pindexFund = chain.Tip();
    CBlockIndex* pindexSide = chain.AddBlock({}, pindexFund->pprev); // a sibling of the fund block
    chain.AddBlocks(1);
    const CTransaction spend = SignedSpend({TestCoin{fund, 0}}, {CTxOut(COIN / 2, TestKeyScript(1))});
    mempool.addUnchecked(spend.GetHash(), spend);
    const CTransaction sideCoinbase = chain.Block(pindexSide).vtx[0];

    // A marker to show whether GetTransaction wrote to hashBlock: for a pool transaction or an
    // unknown one the caller's value must survive.
    const uint256 untouched(0xabc);
    struct Case {
        const char* label;
        uint256 hash;
        bool found;
        uint256 hashBlock;
    };
    const Case cases[] = {
        {"pool", spend.GetHash(), true, untouched},
        {"index", fund.GetHash(), true, pindexFund->GetBlockHash()},
        // Its block is named, or it would pass for one in the pool.
        {"side branch", sideCoinbase.GetHash(), true, pindexSide->GetBlockHash()},
        {"nowhere", uint256(0x404), false, untouched},
    };
    for (const Case& c : cases) {
        CTransaction tx;
        uint256 hashBlock = untouched;
        EXPECT_EQ(GetTransaction(c.hash, tx, hashBlock), c.found) << c.label;
        if (c.found) {
            EXPECT_EQ(tx.GetHash(), c.hash) << c.label;
        }
        EXPECT_EQ(hashBlock, c.hashBlock) << c.label;
    }
    // A block off the main chain confirms nothing.
    LOCK(cs_main);
    EXPECT_EQ(GetInputAge(CTxIn(COutPoint(sideCoinbase.GetHash(), 0))), 0);
    EXPECT_EQ(GetInputAge(CTxIn(COutPoint(fund.GetHash(), 0))), 1);
}

TEST_F(MerkleTx, InputAge)
{
    const CTransaction older = PaymentInNewBlock();
    const CTransaction newer = PaymentInNewBlock();
    const CTransaction pooled = SignedSpend({TestCoin{older, 0}}, {CTxOut(COIN / 2, TestKeyScript(1))});
    mempool.addUnchecked(pooled.GetHash(), pooled);
    LOCK(cs_main);
    struct Case {
        const char* label;
        COutPoint prevout;
        int age;
    };
    // Age is the tip's height less the block's height, so it is one lower than the depth: 0 in the
    // tip, 1 just below it. Pool and unknown inputs also give 0, so 0 alone does not prove a
    // confirmation.
    const Case cases[] = {
        {"in the tip's block", COutPoint(newer.GetHash(), 0), 0},
        {"one block below", COutPoint(older.GetHash(), 0), 1},
        {"in the pool", COutPoint(pooled.GetHash(), 0), 0},
        {"unknown", COutPoint(uint256(0x404), 0), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetInputAge(CTxIn(c.prevout)), c.age) << c.label;

    // Raised by a complete lock while the input is at most 5 blocks old.
    const CTxIn young(COutPoint(older.GetHash(), 0));
    // Not related to the input: the lock is found by this hash, the age by the input's own
    // outpoint.
    const uint256 lockId(0x10c);
    EXPECT_EQ(GetInputAgeRS(lockId, young), -1);
    Lock(lockId, 10);
    EXPECT_EQ(GetInputAgeRS(lockId, young), 1 + 10);
    chain.AddBlocks(5);
    // The five new blocks bring the age to 1 + 5 = 6. The lock is still complete, but past the
    // limit the result is -1, not the plain age.
    EXPECT_EQ(GetInputAgeRS(lockId, young), -1); // age 6
}

TEST_F(MerkleTx, IndexedDepth)
{
    const CTransaction fund = PaymentInNewBlock();
    LOCK(cs_main);
    CTxIndex txindex;
    {
        CTxDB txdb("r");
        ASSERT_TRUE(txdb.ReadTxIndex(fund.GetHash(), txindex));
    }
    EXPECT_EQ(txindex.GetDepthInMainChain(), 1);
    chain.AddBlocks(3);
    // The entry read earlier is reused: it holds only a position, and the depth is worked out from
    // the current chain, 1 + 3 = 4.
    EXPECT_EQ(txindex.GetDepthInMainChain(), 4);

    CBlockIndex* pindexSide = chain.AddBlock({}, chain.Tip()->pprev);
    // Built by hand from the side block's place on disk, to get an entry that points at a block
    // off the main chain.
    const CTxIndex side(CDiskTxPos(pindexSide->nFile, pindexSide->nBlockPos, 0), 1);
    EXPECT_EQ(side.GetDepthInMainChain(), 0);
    const CTxIndex nowhere(CDiskTxPos(99, 0, 0), 1); // no such block file
    EXPECT_EQ(nowhere.GetDepthInMainChain(), 0);
}

TEST_F(MerkleTx, WalletTransactionWithItsSupport)
{
    // One output for each later spend (the unconfirmed support, the wallet transaction and the
    // greedy one), so that none is refused for a conflict with another.
    const CTransaction fund = FundingTx(std::vector<CTxOut>(3, CTxOut(COIN, TestKeyScript(0))), chain.Tip()->nTime);
    chain.AddBlock({fund});
    // Support: a chain transaction (not offered again), a coinbase (never
    // offered), and an unconfirmed one (offered).
    const CTransaction unconfirmed = SignedSpend({TestCoin{fund, 0}}, {CTxOut(COIN - 1000, TestKeyScript(1))});
    std::vector<CMerkleTx> vtxPrev = {CMerkleTx(fund), CMerkleTx(chain.Block(chain.Tip()).vtx[0]),
                                      CMerkleTx(unconfirmed)};
    CMerkleTx wtx(SignedSpend({TestCoin{fund, 1}}, {CTxOut(COIN - 1000, TestKeyScript(2))}));

    DebugLogMark mark;
    LOCK(cs_main);
    CTxDB txdb("r");
    EXPECT_TRUE(AcceptWalletTransaction(txdb, wtx, vtxPrev));
    EXPECT_TRUE(mempool.contains(unconfirmed.GetHash()));
    EXPECT_TRUE(mempool.contains(wtx.GetHash()));
    // The mark was set before the call, so a refused offer would have left an error in the log.
    EXPECT_EQ(mark.Since(), ""); // the coinbase was never offered

    // The wallet refuses insane fees on its own transactions.
    CMerkleTx greedy(SignedSpend({TestCoin{fund, 2}}, {CTxOut(COIN - 20000000, TestKeyScript(2))}));
    std::vector<CMerkleTx> none;
    EXPECT_FALSE(AcceptWalletTransaction(txdb, greedy, none));
}

TEST_F(MerkleTx, StoredForm)
{
    const CTransaction fund = PaymentInNewBlock();
    chain.AddBlock({FundingTx({CTxOut(COIN, TestKeyScript(0))}, chain.Tip()->nTime, 1)});
    CMerkleTx tx(fund);
    {
        LOCK(cs_main);
        ASSERT_EQ(tx.SetMerkleBranch(), 2);
        CBlockIndex* pindex = nullptr;
        // The query sets fMerkleVerified before writing. Without it, the false flag after reading
        // back would prove nothing.
        ASSERT_EQ(tx.GetDepthInMainChainINTERNAL(pindex), 2);
    }
    ASSERT_TRUE(tx.fMerkleVerified);

    // The transaction, the block hash, the branch and the position.
    CDataStream ss(SER_DISK, CLIENT_VERSION);
    ss << tx;
    const std::string bytes = ss.str();
    CDataStream ssTx(SER_DISK, CLIENT_VERSION);
    ssTx << static_cast<const CTransaction&>(tx);
    // 32 bytes of block hash, one byte for the branch length, 32 per branch entry and 4 for the
    // position. A block of three transactions has a branch of two hashes, so 32 + 1 + 64 + 4 = 101
    // bytes follow the transaction.
    ASSERT_EQ(bytes.size(), ssTx.size() + 32 + 1 + 32 * tx.vMerkleBranch.size() + 4);
    EXPECT_EQ(bytes.substr(0, ssTx.size()), ssTx.str());
    EXPECT_EQ(bytes.substr(ssTx.size(), 32), std::string((const char*)tx.hashBlock.begin(), 32));
    EXPECT_EQ((unsigned char)bytes[ssTx.size() + 32], tx.vMerkleBranch.size());
    // Position 2, low byte first. The explicit length is needed because the literal contains zero
    // bytes, at which the string would otherwise end.
    EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string("\x02\x00\x00\x00", 4));

    // Read back, the verification is not carried over.
    CMerkleTx read;
    ss >> read;
    EXPECT_EQ(static_cast<const CTransaction&>(read), fund);
    EXPECT_EQ(read.hashBlock, tx.hashBlock);
    EXPECT_EQ(read.vMerkleBranch, tx.vMerkleBranch);
    EXPECT_EQ(read.nIndex, 2);
    EXPECT_FALSE(read.fMerkleVerified);
}
