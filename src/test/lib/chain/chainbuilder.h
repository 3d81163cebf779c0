#ifndef TAVRIN_TEST_LIB_CHAIN_CHAINBUILDER_H
#define TAVRIN_TEST_LIB_CHAIN_CHAINBUILDER_H

// Chains for tests, built by hand until block acceptance exists: blocks go to
// the block files, their entries to mapBlockIndex and the "blockindex"
// records, and the transactions of best-chain blocks get "tx" records with
// their spent markers, all without any check. Transactions are signed with a
// small set of fixed test keys.
//
//   TempDataDir dir;                          // the builder writes there
//   ScopedNetwork net(CChainParams::TESTNET); // or MAIN, or UNITTEST
//   TestChainBuilder chain;                   // genesis only
//   (or derive the test from ChainBuilderTest<CChainParams::TESTNET>)
//   CTransaction fund = FundingTx({CTxOut(10 * COIN, TestKeyScript(0))}, chain.Tip()->nTime);
//   chain.AddBlock({fund});
//   CTransaction spend = SignedSpend({TestCoin{fund, 0}}, {CTxOut(9 * COIN, TestKeyScript(1))});
//
// Signing needs the signing context: derive the test from ECCTestSuite.

#include "amount.h"
#include "block.h"
#include "blockindex.h"
#include "key.h"
#include "script.h"
#include "test/lib/chain/testchain.h"
#include "test/lib/chain/testparams.h"
#include "test/lib/ecc_fixture.h"
#include "test/lib/testutil.h"
#include "transaction.h"
#include "uint256.h"

#include <boost/filesystem/path.hpp>

#include <map>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Test keys and transactions
// ---------------------------------------------------------------------------

static const int TEST_KEY_COUNT = 4;

// Test key n (0 <= n < TEST_KEY_COUNT): compressed, the same in every run.
CKey TestKey(int n);

// The pay-to-key-hash output script of test key n.
CScript TestKeyScript(int n);

// An output a test can spend: a transaction and the output's index.
struct TestCoin {
    CTransaction tx;
    unsigned int n;

    COutPoint Outpoint() const { return COutPoint(tx.GetHash(), n); }
    const CTxOut& Output() const { return tx.vout[n]; }
};

// A transaction paying vout out of nothing: its one input names an outpoint
// that no transaction has. In a block it is a source of ordinary (not
// generated) coins. nTag keeps otherwise equal ones apart.
CTransaction FundingTx(const std::vector<CTxOut>& vout, uint32_t nTime, uint32_t nTag = 0);

// A transaction spending coins (each paid to a test key's pay-to-key-hash
// script) to vout, every input signed with SIGHASH_ALL. With nTime 0 it keeps
// the adjusted time a new transaction is stamped with.
CTransaction SignedSpend(const std::vector<TestCoin>& coins, const std::vector<CTxOut>& vout, uint32_t nTime = 0);

// A block on pprev for connection tests: version 7, BLOCK_SPACING seconds
// after pprev (see TestChainBuilder), its transactions stamped no later. With
// pcoinstake it is a stake block: a coinbase with one empty output, the coin
// stake, then vtx; it carries no block signature (connection does not check
// one). Without it is a work block whose coinbase pays nCoinbaseValue to test
// key 0, then vtx, with the first nonce whose scrypt hash meets the network's
// work limit: a few tries on the test-only set, about 65,000 on the real
// networks, so work blocks are for the test-only set. The merkle root is set.
CBlock MakeConnectableBlock(const CBlockIndex* pprev, const std::vector<CTransaction>& vtx,
                            const CTransaction* pcoinstake = nullptr, CAmount nCoinbaseValue = 0);

// Finds the first nonce from the block's own on whose scrypt hash meets nBits.
void SolveWork(CBlock& block);

// Every record of the open index database, key bytes to value bytes, read
// past any CTxDB (and so past any open batch).
std::map<std::string, std::string> IndexContents();

// ---------------------------------------------------------------------------
// Chain builder
// ---------------------------------------------------------------------------

// Closes the shared index handle when one is open, so that the next CTxDB
// opens the index of the data directory current then. Code under test opens
// the handle on its first read; a test whose data directory ends closes it.
void CloseIndex();

// A chain on the selected network (either real network or the test-only set),
// written into the current data directory, which must be fresh (a TempDataDir
// made before the builder). Every block after the genesis block is shaped as
// a proof-of-stake block (a coinbase, then a coinstake), so reading it back
// makes no proof-of-work check on any network. It saves the chain globals and
// the block-file counter when made; when destroyed it restores them, takes its
// entries out of mapBlockIndex, empties the memory pool and the orphans, and
// closes the index. Callers need not hold cs_main; the builder takes it.
class TestChainBuilder
{
public:
    // What the coinbase and the coinstake of each added block pay test key 0.
    static const CAmount COINBASE_VALUE = 50 * COIN;
    static const CAmount COINSTAKE_VALUE = 100 * COIN;
    // Seconds between a block and its parent.
    static const unsigned int BLOCK_SPACING = 90;

    // Opens a new index and writes the network's genesis block as the tip;
    // the genesis transactions get no "tx" record.
    TestChainBuilder();
    ~TestChainBuilder();

    TestChainBuilder(const TestChainBuilder&) = delete;
    TestChainBuilder& operator=(const TestChainBuilder&) = delete;

    CBlockIndex* Genesis() const { return pindexGenesis; }
    CBlockIndex* Tip() const { return pindexTip; }

    // A block on pprev (null: the tip), BLOCK_SPACING seconds after it,
    // holding a coinbase and a coinstake (stamped with the block's time), then
    // vtx as given. On the tip it becomes the new tip: its transactions get
    // "tx" records at their positions in the block file, and every indexed
    // output they spend is marked spent. Anywhere else it joins a side branch:
    // stored and indexed as a block, its transactions left out of the index.
    CBlockIndex* AddBlock(const std::vector<CTransaction>& vtx = std::vector<CTransaction>(),
                          CBlockIndex* pprev = nullptr);
    // n blocks without transactions of their own on the tip; the new tip.
    CBlockIndex* AddBlocks(int n);

    // Stores block (whose parent must be known) as acceptance does: written to
    // the block files, given an entry on its parent and its "blockindex"
    // record, with a stake entry's flag set. Nothing is connected and the tip
    // stays.
    CBlockIndex* StoreBlock(const CBlock& block);

    // The block of an entry this builder added (the genesis block included).
    const CBlock& Block(const CBlockIndex* pindex) const;
    // The generated coins of an added block: its coinbase's output 0 and its
    // coinstake's output 1.
    TestCoin CoinbaseCoin(const CBlockIndex* pindex) const;
    TestCoin CoinstakeCoin(const CBlockIndex* pindex) const;

    // While one lives, every read of a "tx" record written before it was made
    // fails as it does on a damaged table (LevelDB reports corruption); the
    // other records, and records written later, read normally. Reopens the
    // index three times, so no other CTxDB may be alive when it is made.
    // Restores the table when destroyed.
    class IndexReadFailure
    {
    public:
        IndexReadFailure();
        ~IndexReadFailure();

        IndexReadFailure(const IndexReadFailure&) = delete;
        IndexReadFailure& operator=(const IndexReadFailure&) = delete;

    private:
        boost::filesystem::path pathTable;
        std::string strContent;
    };

private:
    TestChain index;
    CBlockIndex* pindexGenesis = nullptr;
    CBlockIndex* pindexTip = nullptr;
    std::map<uint256, CBlock> mapBlocks;
    unsigned int nBlocksMade = 0;
    unsigned int nSavedAppendBlockFile;

    CBlockIndex* Store(const CBlock& block, CBlockIndex* pprev) EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    void Connect(const CBlock& block, CBlockIndex* pindex) EXCLUSIVE_LOCKS_REQUIRED(cs_main);
};

// A test with a fresh data directory, kNetwork selected and a builder chain
// that holds the genesis block; the test keys can sign.
template <CBaseChainParams::Network kNetwork>
class ChainBuilderTest : public ECCTestSuite
{
protected:
    TempDataDir dataDir;
    ScopedNetwork network{kNetwork};
    TestChainBuilder chain;

    // A block on the tip holding one funding transaction that pays these
    // values to test key 0; the transaction.
    CTransaction Fund(const std::vector<CAmount>& values, uint32_t nTag = 0)
    {
        std::vector<CTxOut> vout;
        for (CAmount value : values)
            vout.push_back(CTxOut(value, TestKeyScript(0)));
        const CTransaction fund = FundingTx(vout, chain.Tip()->nTime, nTag);
        chain.AddBlock({fund});
        return fund;
    }
};

#endif // TAVRIN_TEST_LIB_CHAIN_CHAINBUILDER_H
