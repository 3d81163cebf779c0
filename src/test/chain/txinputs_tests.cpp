/*
 * Checks how a transaction's inputs are fetched and then connected, against a chain built by the
 * test fixture. Data runs in two steps: FetchInputs fills a map from previous transaction id to
 * its index entry and the transaction itself, and ConnectInputs judges the spend against that map.
 * The tests read the outcome from the return value, from two flags that separate bad input and
 * local read failure from a missing input, from the score left on the transaction, and from the
 * debug log. The block and miner flags choose where entries are looked up, what is logged and what
 * gets recorded.
 */
#include "txinputs.h"

#include "blockfile.h"
#include "chainstate.h"
#include "standard.h"
#include "test/lib/chain/chainbuilder.h"
#include "txmempool.h"
#include "util.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// The main network: coinbase and coinstake outputs mature after 4 blocks.
class Inputs : public ChainBuilderTest<CChainParams::MAIN>
{
protected:
    // The result of one FetchInputs call: ok is its return value, the rest are its out parameters.
    // With ok false, fInvalid means the spend is bad and fReadError means local data could not be
    // read; if both are false, the previous transaction is simply missing.
    struct Fetched {
        bool ok;
        bool fInvalid;
        bool fReadError;
        MapPrevTx inputs;
    };

    // The defaults stand for admission to the pool: not a block, not a miner, an empty test pool
    // and no entries read beforehand. The result is returned by value, so it can be used after the
    // lock and the database handle are gone.
    Fetched Fetch(const CTransaction& tx, bool fBlock = false, bool fMiner = false,
                  const std::map<uint256, CTxIndex>& mapTestPool = std::map<uint256, CTxIndex>(),
                  const std::map<uint256, CTxIndex>* pmapIndexRead = nullptr)
    {
        LOCK(cs_main);
        CTxDB txdb("r");
        Fetched f;
        f.ok = tx.FetchInputs(txdb, mapTestPool, fBlock, fMiner, f.inputs, f.fInvalid, f.fReadError, pmapIndexRead);
        return f;
    }

    // Fetches and connects tx as admission does (at the tip, in the pool's
    // position), with the given flags.
    bool Connect(const CTransaction& tx, unsigned int flags = STANDARD_SCRIPT_VERIFY_FLAGS, bool fMiner = false)
    {
        // Fetching runs in admission mode even when fMiner is set, because that flag is passed
        // only to ConnectInputs below.
        Fetched f = Fetch(tx);
        // ASSERT_TRUE cannot be used here, as it needs a function returning void. A failed fetch
        // is recorded and the connect still runs.
        EXPECT_TRUE(f.ok);
        LOCK(cs_main);
        CTxDB txdb("r");
        std::map<uint256, CTxIndex> mapTestPool;
        // The score is left on the caller's own object even though tx is const, so tests read
        // nDoSPenalty from the transaction they passed in. fBlock is false, and the local test
        // pool is dropped on return.
        return tx.ConnectInputs(txdb, f.inputs, mapTestPool, MEMPOOL_TX_POS, pindexBest, false, fMiner, flags, true);
    }
};

} // namespace

// Two inputs naming the same previous transaction must share one map entry, since the map is keyed
// by transaction id and not by outpoint.
TEST_F(Inputs, FetchFromTheChainReadsEachTransactionOnce)
{
    const CTransaction fund = Fund({5 * COIN, 6 * COIN});
    const CTransaction spend =
        SignedSpend({TestCoin{fund, 0}, TestCoin{fund, 1}}, {CTxOut(10 * COIN, TestKeyScript(1))});
    Fetched f = Fetch(spend);
    ASSERT_TRUE(f.ok);
    ASSERT_EQ(f.inputs.size(), 1u);
    const std::pair<CTxIndex, CTransaction>& entry = f.inputs[fund.GetHash()];
    EXPECT_EQ(entry.second, fund);
    // Fund leaves its transaction in the block at the tip, so the entry must point there. Adding a
    // block before this line would break the comparison.
    EXPECT_EQ(entry.first.pos.nFile, chain.Tip()->nFile);
    EXPECT_EQ(entry.first.pos.nBlockPos, chain.Tip()->nBlockPos);
    // One spent slot per output: two outputs, two slots.
    EXPECT_EQ(entry.first.vSpent.size(), 2u);
    // Both inputs count although the map has a single entry: 5 + 6 = 11 coins, one more than the
    // spend pays out.
    EXPECT_EQ(spend.GetValueIn(f.inputs), 11 * COIN);
    EXPECT_EQ(spend.GetOutputFor(spend.vin[1], f.inputs).nValue, 6 * COIN);

    // A coinbase has nothing to fetch.
    const CTransaction coinbase = chain.Block(chain.Tip()).vtx[0];
    f = Fetch(coinbase);
    EXPECT_TRUE(f.ok);
    EXPECT_TRUE(f.inputs.empty());
    EXPECT_EQ(coinbase.GetValueIn(f.inputs), 0);
}

TEST_F(Inputs, FetchFromThePool)
{
    const CTransaction fund = Fund({5 * COIN});
    const CTransaction parent = SignedSpend({TestCoin{fund, 0}}, {CTxOut(2 * COIN, TestKeyScript(1)),
                                                                  CTxOut(2 * COIN, TestKeyScript(1))});
    // The parent goes straight into the pool and into no block, so the child's fetch can find it
    // nowhere else.
    mempool.addUnchecked(parent.GetHash(), parent);
    const CTransaction child = SignedSpend({TestCoin{parent, 1}}, {CTxOut(COIN, TestKeyScript(2))});

    Fetched f = Fetch(child);
    ASSERT_TRUE(f.ok);
    // This refers into f.inputs, so it must not be used after f is assigned again below.
    const CTxIndex& txindex = f.inputs[parent.GetHash()].first;
    // A pool transaction has no place on disk. Its entry therefore carries a null position, and a
    // spent slot for each of its two outputs, both free.
    EXPECT_TRUE(txindex.pos.IsNull());
    ASSERT_EQ(txindex.vSpent.size(), 2u);
    EXPECT_TRUE(txindex.vSpent[0].IsNull() && txindex.vSpent[1].IsNull());
    EXPECT_EQ(f.inputs[parent.GetHash()].second, parent);

    // A block or a template never spends from the pool.
    f = Fetch(child, true);
    EXPECT_FALSE(f.ok);
    EXPECT_FALSE(f.fInvalid || f.fReadError);
}

TEST_F(Inputs, MissingPreviousTransaction)
{
    const CTransaction fund = FundingTx({CTxOut(COIN, TestKeyScript(0))}, chain.Tip()->nTime); // in no block
    const CTransaction spend = SignedSpend({TestCoin{fund, 0}}, {CTxOut(COIN / 2, TestKeyScript(1))});
    const std::string ids = spend.GetHash().ToString() + " ";
    struct Case {
        bool fBlock, fMiner;
        std::string text; // "" for none
    };
    // The same missing input in three modes: admission names the pool as the last place searched,
    // a block stops at the index, and the miner fails without logging.
    const Case cases[] = {
        {false, false, "FetchInputs() : " + ids + "mempool Tx prev not found " + fund.GetHash().ToString()},
        {true, false, "FetchInputs() : " + ids + "prev tx " + fund.GetHash().ToString() + " index entry not found"},
        {false, true, ""},
    };
    for (const Case& c : cases) {
        // A new mark for each case, set before the fetch, keeps one case's log text out of the
        // next one's check.
        DebugLogMark mark;
        Fetched f = Fetch(spend, c.fBlock, c.fMiner);
        EXPECT_FALSE(f.ok) << c.text;
        // Missing, not invalid: the caller may keep it as an orphan.
        EXPECT_FALSE(f.fInvalid) << c.text;
        EXPECT_FALSE(f.fReadError) << c.text;
        EXPECT_EQ(spend.nDoSPenalty, 0) << c.text;
        if (c.text.empty())
            EXPECT_EQ(mark.Since(), "");
        else
            EXPECT_NE(mark.Since().find("ERROR: " + c.text + "\n"), std::string::npos) << c.text;
    }
}

TEST_F(Inputs, TestPoolEntriesComeFirstForBlocks)
{
    const CTransaction fund = Fund({5 * COIN});
    const CTransaction spend = SignedSpend({TestCoin{fund, 0}}, {CTxOut(4 * COIN, TestKeyScript(1))});
    CTxIndex changed;
    {
        CTxDB txdb("r");
        ASSERT_TRUE(txdb.ReadTxIndex(fund.GetHash(), changed));
    }
    // Only the spent slot is altered. The entry's own position still leads to the real
    // transaction, so the fetch succeeds and the odd slot value shows which source the entry came
    // from.
    changed.vSpent[0] = CDiskTxPos(7, 8, 9);
    const std::map<uint256, CTxIndex> mapTestPool = {{fund.GetHash(), changed}};

    EXPECT_EQ(Fetch(spend, true, false, mapTestPool).inputs[fund.GetHash()].first, changed);
    EXPECT_EQ(Fetch(spend, false, true, mapTestPool).inputs[fund.GetHash()].first, changed);
    // Admission reads the index only.
    EXPECT_TRUE(Fetch(spend, false, false, mapTestPool).inputs[fund.GetHash()].first.vSpent[0].IsNull());
}

// Entries the caller has read are taken in place of the index in every mode,
// behind the test pool for blocks; inputs they do not name are read as ever.
TEST_F(Inputs, EntriesTheCallerReadAreTaken)
{
    const CTransaction fund = Fund({5 * COIN});
    const CTransaction other = Fund({3 * COIN});
    const CTransaction spend =
        SignedSpend({TestCoin{fund, 0}, TestCoin{other, 0}}, {CTxOut(7 * COIN, TestKeyScript(1))});
    CTxIndex stored, read, pooled;
    {
        CTxDB txdb("r");
        ASSERT_TRUE(txdb.ReadTxIndex(fund.GetHash(), stored));
    }
    // The three entries share one position and differ only in the first spent slot, so the fetch
    // works with whichever is taken and the slot tells them apart.
    read = pooled = stored;
    read.vSpent[0] = CDiskTxPos(7, 8, 9);
    pooled.vSpent[0] = CDiskTxPos(4, 5, 6);
    // Only fund is named here; the entry for other has to come from the index in the same call.
    const std::map<uint256, CTxIndex> mapRead = {{fund.GetHash(), read}};
    const std::map<uint256, CTxIndex> mapTestPool = {{fund.GetHash(), pooled}};
    const std::map<uint256, CTxIndex> mapNone;
    // The last two members are references, so the maps and entries they name must be declared
    // before the table and outlive it.
    struct Case {
        bool fBlock, fMiner;
        const std::map<uint256, CTxIndex>& mapTestPool;
        const CTxIndex& expected;
    };
    // When both maps name fund, admission takes the caller's entry and ignores the test pool,
    // while block and miner take the test pool's.
    const Case cases[] = {
        {false, false, mapNone, read},
        {false, false, mapTestPool, read},
        {true, false, mapNone, read},
        {true, false, mapTestPool, pooled},
        {false, true, mapTestPool, pooled},
    };
    for (const Case& c : cases) {
        Fetched f = Fetch(spend, c.fBlock, c.fMiner, c.mapTestPool, &mapRead);
        ASSERT_TRUE(f.ok) << c.fBlock << c.fMiner;
        EXPECT_EQ(f.inputs[fund.GetHash()].first, c.expected) << c.fBlock << c.fMiner;
        EXPECT_EQ(f.inputs[fund.GetHash()].second, fund);
        EXPECT_EQ(f.inputs[other.GetHash()].second, other);
        EXPECT_EQ(f.inputs[other.GetHash()].first.vSpent.size(), 1u);
    }
}

TEST_F(Inputs, OutputIndexOutOfRange)
{
    const CTransaction fund = Fund({5 * COIN, 5 * COIN});
    CTransaction spend = SignedSpend({TestCoin{fund, 1}}, {CTxOut(4 * COIN, TestKeyScript(1))});
    // Outputs 0 and 1 exist, so 2 is the first index out of range. The edit also spoils the
    // signature, but the fetch fails on the index before signatures matter.
    spend.vin[0].prevout.n = 2; // the output count
    DebugLogMark mark;
    Fetched f = Fetch(spend);
    EXPECT_FALSE(f.ok);
    EXPECT_TRUE(f.fInvalid);
    EXPECT_FALSE(f.fReadError);
    EXPECT_EQ(spend.nDoSPenalty, 100);
    // The three 2s agree with the index asked for and with fund's two outputs and two spent slots.
    // The log also carries the whole previous transaction.
    EXPECT_NE(mark.Since().find("ERROR: FetchInputs() : " + spend.GetHash().ToString() + " prevout.n out of range 2 2 2 prev tx " +
                                fund.GetHash().ToString() + "\n" + fund.ToString()),
              std::string::npos);

    // Connecting a hand-made map with the same fault scores too.
    CTransaction again = spend;
    // Cleared so that a score carried over by the copy cannot satisfy the check at the end.
    again.nDoSPenalty = 0;
    MapPrevTx inputs;
    // The entry has two slots, matching fund's two outputs, so index 2 lies past both.
    inputs[fund.GetHash()] = std::make_pair(CTxIndex(CDiskTxPos(1, 2, 3), 2), fund);
    LOCK(cs_main);
    CTxDB txdb("r");
    std::map<uint256, CTxIndex> mapTestPool;
    EXPECT_FALSE(again.ConnectInputs(txdb, inputs, mapTestPool, MEMPOOL_TX_POS, pindexBest, false, false, 0, true));
    EXPECT_EQ(again.nDoSPenalty, 100);
}

// The first mend: a read failure of the local index or block files is neither
// a missing input nor an offence.
TEST_F(Inputs, ReadErrorsAreNeitherMissingNorInvalid)
{
    const CTransaction fund = Fund({5 * COIN});
    const CTransaction spend = SignedSpend({TestCoin{fund, 0}}, {CTxOut(4 * COIN, TestKeyScript(1))});
    {
        // The failure lasts as long as this object lives; the end of the block lifts it, which the
        // fetch after the block confirms.
        TestChainBuilder::IndexReadFailure failure;
        DebugLogMark mark;
        Fetched f = Fetch(spend);
        EXPECT_FALSE(f.ok);
        EXPECT_TRUE(f.fReadError);
        EXPECT_FALSE(f.fInvalid);
        EXPECT_EQ(spend.nDoSPenalty, 0);
        EXPECT_NE(mark.Since().find("ERROR: FetchInputs() : " + spend.GetHash().ToString() + " prev tx " +
                                    fund.GetHash().ToString() + " index entry could not be read\n"),
                  std::string::npos);
    }
    EXPECT_TRUE(Fetch(spend).ok); // repaired

    // The entry reads but the block file does not.
    const boost::filesystem::path blocks = GetDataDir() / "blk0001.dat";
    boost::filesystem::rename(blocks, GetDataDir() / "blk0001.dat.away");
    Fetched f = Fetch(spend);
    // The file is put back before any check, so the data directory is whole again whatever the
    // checks find.
    boost::filesystem::rename(GetDataDir() / "blk0001.dat.away", blocks);
    EXPECT_FALSE(f.ok);
    EXPECT_TRUE(f.fReadError);
    EXPECT_FALSE(f.fInvalid);
    EXPECT_EQ(spend.nDoSPenalty, 0);
}

TEST_F(Inputs, GeneratedOutputsMature)
{
    chain.AddBlocks(6); // tip at height 6
    const std::string prefix = "ERROR: ConnectInputs() : tried to spend ";
    struct Case {
        int nHeight;
        bool fCoinbase;
        const char* text; // null: connects
    };
    // Depth is the tip height less the output's height. With the tip at 6, height 4 gives depth 2
    // and is refused, while height 3 gives depth 3 and connects: a spend in the next block, 7,
    // would stand 4 above it.
    const Case cases[] = {
        {6, false, "coinstake at depth 0"}, {5, false, "coinstake at depth 1"}, {4, false, "coinstake at depth 2"},
        {3, false, nullptr},                {6, true, "coinbase at depth 0"},   {4, true, "coinbase at depth 2"},
        {3, true, nullptr},
    };
    for (const Case& c : cases) {
        const CBlockIndex* pindex;
        {
            LOCK(cs_main);
            pindex = FindBlockByHeight(c.nHeight);
        }
        const TestCoin coin = c.fCoinbase ? chain.CoinbaseCoin(pindex) : chain.CoinstakeCoin(pindex);
        // Pays out exactly what the coin holds, so the values balance and only maturity can decide
        // the outcome.
        const CTransaction spend = SignedSpend({coin}, {CTxOut(coin.Output().nValue, TestKeyScript(1))});
        DebugLogMark mark;
        EXPECT_EQ(Connect(spend), c.text == nullptr) << c.nHeight << c.fCoinbase;
        // Spending too early is refused without a score, as the coin may mature later.
        EXPECT_EQ(spend.nDoSPenalty, 0) << c.nHeight << c.fCoinbase;
        if (c.text) {
            EXPECT_NE(mark.Since().find(prefix + c.text + "\n"), std::string::npos) << c.text;
        }
    }
}

TEST_F(Inputs, TimeOrderAndValues)
{
    const CTransaction fund = Fund({4 * COIN, 6 * COIN});
    const std::vector<TestCoin> coins = {TestCoin{fund, 0}, TestCoin{fund, 1}};
    struct Case {
        const char* label;
        uint32_t nTime;
        CAmount nOut;
        bool ok;
        const char* text;
    };
    // The inputs total 10 coins, so 10 coins out is the limit and one unit more fails. A time of 0
    // is not used as it stands, or the last row's rule would refuse it; equal times are allowed,
    // one second earlier is not.
    const Case cases[] = {
        {"all in, no fee", 0, 10 * COIN, true, nullptr},
        {"one granet more out", 0, 10 * COIN + 1, false, "value in < value out"},
        {"same second as the input", fund.nTime, 10 * COIN, true, nullptr},
        {"a second before the input", fund.nTime - 1, COIN, false,
         "ConnectInputs() : transaction timestamp earlier than input transaction"},
    };
    for (const Case& c : cases) {
        const CTransaction spend = SignedSpend(coins, {CTxOut(c.nOut, TestKeyScript(1))}, c.nTime);
        DebugLogMark mark;
        EXPECT_EQ(Connect(spend), c.ok) << c.label;
        EXPECT_EQ(spend.nDoSPenalty, c.ok ? 0 : 100) << c.label;
        if (c.text) {
            EXPECT_NE(mark.Since().find(c.text), std::string::npos) << c.label;
        }
    }

    // Outputs that are out of range in the chain (nothing checked them there).
    const CTransaction huge = Fund({MAX_MONEY, 1}, 1);
    // The inputs add up to MAX_MONEY + 1, just past the range. Only one coin is paid out, so the
    // refusal cannot come from too little value in.
    const CTransaction spend =
        SignedSpend({TestCoin{huge, 0}, TestCoin{huge, 1}}, {CTxOut(COIN, TestKeyScript(1))});
    DebugLogMark mark;
    EXPECT_FALSE(Connect(spend));
    EXPECT_EQ(spend.nDoSPenalty, 100);
    EXPECT_NE(mark.Since().find("ERROR: ConnectInputs() : txin values out of range\n"), std::string::npos);
}

TEST_F(Inputs, CoinstakeMayPayMoreThanItSpends)
{
    const CTransaction fund = Fund({5 * COIN});
    // The empty first output is what makes this a coinstake. It pays 9 coins from 5, an excess
    // that an ordinary transaction is refused for.
    const CTransaction stake = SignedSpend({TestCoin{fund, 0}},
                                           {CTxOut(0, CScript()), CTxOut(9 * COIN, TestKeyScript(0))});
    ASSERT_TRUE(stake.IsCoinStake());
    EXPECT_TRUE(Connect(stake));
}

TEST_F(Inputs, DoubleSpend)
{
    const CTransaction fund = Fund({5 * COIN});
    const CTransaction first = SignedSpend({TestCoin{fund, 0}}, {CTxOut(4 * COIN, TestKeyScript(1))});
    chain.AddBlock({first});
    const CTransaction second = SignedSpend({TestCoin{fund, 0}}, {CTxOut(3 * COIN, TestKeyScript(2))});

    CTxIndex txindexFirst;
    {
        CTxDB txdb("r");
        // The log names where the spending transaction is stored, so its position is read back
        // from the index once its block is in.
        ASSERT_TRUE(txdb.ReadTxIndex(first.GetHash(), txindexFirst));
    }
    DebugLogMark mark;
    EXPECT_FALSE(Connect(second));
    // Connect expects its fetch to succeed, so a spent output is noticed only while connecting. It
    // is refused without a score.
    EXPECT_EQ(second.nDoSPenalty, 0);
    EXPECT_NE(mark.Since().find("ERROR: ConnectInputs() : " + second.GetHash().ToString() + " prev tx already used at " +
                                strprintf("(nFile=%u, nBlockPos=%u, nTxPos=%u)", txindexFirst.pos.nFile,
                                          txindexFirst.pos.nBlockPos, txindexFirst.pos.nTxPos) +
                                "\n"),
              std::string::npos);

    // The block builder only learns that it cannot use the transaction.
    DebugLogMark markMiner;
    EXPECT_FALSE(Connect(second, 0, true));
    EXPECT_EQ(markMiner.Since(), "");
}

TEST_F(Inputs, ConnectingMarksOnlyTheCopyUnlessForABlock)
{
    const CTransaction fund = Fund({5 * COIN});
    const CTransaction spend = SignedSpend({TestCoin{fund, 0}}, {CTxOut(4 * COIN, TestKeyScript(1))});
    Fetched f = Fetch(spend);
    ASSERT_TRUE(f.ok);
    // Taken after Fetch, which locks for itself; from here on the test calls ConnectInputs
    // directly.
    LOCK(cs_main);
    CTxDB txdb("r");
    // An arbitrary position for the spend, to be recognised later in the spent slot.
    const CDiskTxPos pos(1, 500, 600);

    std::map<uint256, CTxIndex> mapTestPool;
    ASSERT_TRUE(spend.ConnectInputs(txdb, f.inputs, mapTestPool, pos, pindexBest, false, false, 0, true));
    EXPECT_TRUE(mapTestPool.empty());
    EXPECT_TRUE(f.inputs[fund.GetHash()].first.vSpent[0].IsNull()); // the caller's map is untouched

    // The same map serves again because the first call left its slot free. With fBlock set, the
    // marked entry goes into mapTestPool, where later transactions of a block would find it.
    ASSERT_TRUE(spend.ConnectInputs(txdb, f.inputs, mapTestPool, pos, pindexBest, true, false, 0, true));
    ASSERT_EQ(mapTestPool.count(fund.GetHash()), 1u);
    EXPECT_EQ(mapTestPool[fund.GetHash()].vSpent[0], pos);
    CTxIndex stored;
    ASSERT_TRUE(txdb.ReadTxIndex(fund.GetHash(), stored));
    EXPECT_TRUE(stored.vSpent[0].IsNull()); // nothing written
}

TEST_F(Inputs, Signatures)
{
    std::vector<CPubKey> keys = {TestKey(0).GetPubKey(), TestKey(1).GetPubKey()};
    const CScript multisig = GetScriptForMultisig(1, keys);
    const CTransaction fund =
        FundingTx({CTxOut(5 * COIN, TestKeyScript(0)), CTxOut(5 * COIN, multisig)}, chain.Tip()->nTime);
    chain.AddBlock({fund});

    // A signature of another transaction.
    CTransaction forged = SignedSpend({TestCoin{fund, 0}}, {CTxOut(4 * COIN, TestKeyScript(1))});
    const CTransaction other = SignedSpend({TestCoin{fund, 0}}, {CTxOut(3 * COIN, TestKeyScript(1))});
    // The two spends pay 4 and 3 coins from the same output, so a signature made for one does not
    // fit the other.
    forged.vin[0].scriptSig = other.vin[0].scriptSig;
    DebugLogMark mark;
    EXPECT_FALSE(Connect(forged));
    EXPECT_EQ(forged.nDoSPenalty, 100);
    EXPECT_NE(mark.Since().find("ERROR: ConnectInputs() : " + forged.GetHash().ToString() + " VerifySignature failed\n"),
              std::string::npos);

    // A multisig spend whose extra element is not empty breaks only the
    // policy: refused under it, without a score, and valid by consensus.
    CTransaction dummy = SignedSpend({TestCoin{fund, 1}}, {CTxOut(4 * COIN, TestKeyScript(1))});
    // CHECKMULTISIG takes one stack element more than it needs, and the script starts with it.
    // Swapping OP_0 for OP_1 keeps the signature valid, because scriptSig is not part of what is
    // signed.
    ASSERT_EQ(dummy.vin[0].scriptSig[0], OP_0);
    dummy.vin[0].scriptSig[0] = OP_1;
    DebugLogMark markDummy;
    EXPECT_FALSE(Connect(dummy));
    EXPECT_EQ(dummy.nDoSPenalty, 0);
    EXPECT_NE(markDummy.Since().find("ERROR: ConnectInputs() : " + dummy.GetHash().ToString() +
                                     " non-mandatory VerifySignature failed\n"),
              std::string::npos);
    EXPECT_TRUE(Connect(dummy, 0));
}

TEST_F(Inputs, ReadStoredTransactionByOutpoint)
{
    const CTransaction fund = Fund({5 * COIN, 6 * COIN});
    LOCK(cs_main);
    CTxDB txdb("r");
    CTxIndex txindex;
    CTransaction tx;
    ASSERT_TRUE(tx.ReadFromDisk(txdb, COutPoint(fund.GetHash(), 1), txindex));
    EXPECT_EQ(tx, fund);
    EXPECT_EQ(txindex.vSpent.size(), 2u);
    EXPECT_TRUE(tx.ReadFromDisk(COutPoint(fund.GetHash(), 0)));

    // An index past the outputs, or an unknown transaction: false and reset.
    EXPECT_FALSE(tx.ReadFromDisk(txdb, COutPoint(fund.GetHash(), 2)));
    EXPECT_TRUE(tx.IsNull());
    // Filled again so that the reset after the next failed read can be seen.
    tx = fund;
    EXPECT_FALSE(tx.ReadFromDisk(txdb, uint256(0x404), txindex));
    EXPECT_TRUE(tx.IsNull());
}
