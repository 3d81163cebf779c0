#include "txmempool.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A transaction spending the given outpoints, with nOutputs outputs; nTag keeps
// otherwise equal transactions apart.
CTransaction MakeTx(const std::vector<COutPoint>& prevouts, unsigned int nOutputs, uint32_t nTag = 0)
{
    CTransaction tx;
    tx.nTime = 1522095587 + nTag;
    for (const COutPoint& prevout : prevouts)
        tx.vin.push_back(CTxIn(prevout));
    for (unsigned int i = 0; i < nOutputs; i++)
        tx.vout.push_back(CTxOut(1000 + i, CScript()));
    return tx;
}

COutPoint Funding(uint32_t n)
{
    return COutPoint(uint256(0xf00d0000ULL + n), 0);
}

// The pool's two maps agree: every input of every pool transaction is recorded
// as spent by it, and nothing else is recorded.
void ExpectConsistent(const CTxMemPool& pool)
{
    LOCK(pool.cs);
    size_t nInputs = 0;
    for (const auto& entry : pool.mapTxByHash) {
        const CTransaction& tx = entry.second;
        for (uint32_t i = 0; i < tx.vin.size(); i++) {
            auto it = pool.mapSpenders.find(tx.vin[i].prevout);
            ASSERT_NE(it, pool.mapSpenders.end()) << tx.GetHash().ToString() << " input " << i;
            EXPECT_EQ(it->second.ptx, &tx);
            EXPECT_EQ(it->second.n, i);
        }
        nInputs += tx.vin.size();
    }
    EXPECT_EQ(pool.mapSpenders.size(), nInputs);
}

void Add(CTxMemPool& pool, const CTransaction& tx)
{
    pool.addUnchecked(tx.GetHash(), tx);
}

// A spends a funding output, B spends A:0, C spends B:1.
struct Family {
    CTransaction a, b, c;
    Family()
    {
        a = MakeTx({Funding(1)}, 2);
        b = MakeTx({COutPoint(a.GetHash(), 0)}, 2);
        c = MakeTx({COutPoint(b.GetHash(), 1)}, 1);
    }
};

} // namespace

TEST(MemPool, AddLookupAndReplace)
{
    CTxMemPool pool;
    const CTransaction tx = MakeTx({Funding(1), Funding(2)}, 1);
    EXPECT_TRUE(pool.addUnchecked(tx.GetHash(), tx));
    EXPECT_EQ(pool.GetTransactionsUpdated(), 1u);
    EXPECT_TRUE(pool.contains(tx.GetHash()));
    ExpectConsistent(pool);

    CTransaction copy;
    copy.nDoSPenalty = 7;
    ASSERT_TRUE(pool.lookup(tx.GetHash(), copy));
    EXPECT_EQ(copy, tx);
    EXPECT_EQ(copy.nDoSPenalty, tx.nDoSPenalty);

    // The same id again replaces the entry and still counts one change.
    pool.addUnchecked(tx.GetHash(), tx);
    EXPECT_EQ(pool.GetTransactionsUpdated(), 2u);
    EXPECT_EQ(pool.size(), 1u);
    ExpectConsistent(pool);

    // An absent id leaves the out parameter as it was.
    CTransaction untouched = MakeTx({Funding(9)}, 3);
    const CTransaction before = untouched;
    EXPECT_FALSE(pool.lookup(uint256(12345), untouched));
    EXPECT_EQ(untouched, before);
    EXPECT_FALSE(pool.contains(uint256(12345)));
}

TEST(MemPool, RemoveWithAndWithoutDescendants)
{
    const Family f;
    struct Case {
        const char* name;
        bool fRecursive;
        std::vector<const CTransaction*> remaining;
    };
    const Case cases[] = {
        {"recursive", true, {}},
        {"alone", false, {&f.b, &f.c}},
    };
    for (const Case& c : cases) {
        CTxMemPool pool;
        Add(pool, f.a);
        Add(pool, f.b);
        Add(pool, f.c);
        const uint32_t nBefore = pool.GetTransactionsUpdated();

        EXPECT_TRUE(pool.remove(f.a, c.fRecursive)) << c.name;
        EXPECT_FALSE(pool.contains(f.a.GetHash())) << c.name;
        EXPECT_EQ(pool.size(), c.remaining.size()) << c.name;
        for (const CTransaction* ptx : c.remaining)
            EXPECT_TRUE(pool.contains(ptx->GetHash())) << c.name;
        EXPECT_EQ(pool.GetTransactionsUpdated() - nBefore, 3u - c.remaining.size()) << c.name;
        ExpectConsistent(pool);
    }
}

TEST(MemPool, RemoveAbsentChangesNothing)
{
    CTxMemPool pool;
    const Family f;
    Add(pool, f.b);
    const uint32_t nBefore = pool.GetTransactionsUpdated();
    EXPECT_TRUE(pool.remove(f.a, true));
    EXPECT_EQ(pool.GetTransactionsUpdated(), nBefore);
    EXPECT_TRUE(pool.contains(f.b.GetHash()));
    ExpectConsistent(pool);
}

TEST(MemPool, RemoveConflicts)
{
    const Family f;
    // Spends A's funding output too, so A and everything built on it conflict.
    const CTransaction blockTx = MakeTx({Funding(1), Funding(5)}, 1, 99);
    const CTransaction unrelated = MakeTx({Funding(5 + 1)}, 1);

    CTxMemPool pool;
    Add(pool, f.a);
    Add(pool, f.b);
    Add(pool, f.c);
    Add(pool, unrelated);

    EXPECT_TRUE(pool.removeConflicts(blockTx));
    EXPECT_EQ(pool.size(), 1u);
    EXPECT_TRUE(pool.contains(unrelated.GetHash()));
    ExpectConsistent(pool);

    // A transaction conflicts with nothing it spends itself.
    EXPECT_TRUE(pool.removeConflicts(unrelated));
    EXPECT_TRUE(pool.contains(unrelated.GetHash()));
}

TEST(MemPool, QueryHashesAscending)
{
    CTxMemPool pool;
    std::vector<uint256> vtxid = {uint256(1)};
    pool.queryHashes(vtxid);
    EXPECT_TRUE(vtxid.empty());

    uint256 high, low;
    high.SetWord(7, 0x02000000);
    low.SetWord(7, 0x01000000);
    pool.addUnchecked(high, MakeTx({Funding(1)}, 1));
    pool.addUnchecked(low, MakeTx({Funding(2)}, 1));
    pool.queryHashes(vtxid);
    ASSERT_EQ(vtxid.size(), 2u);
    EXPECT_EQ(vtxid[0], low);
    EXPECT_EQ(vtxid[1], high);
}

TEST(MemPool, ClearAndCounter)
{
    CTxMemPool pool;
    Add(pool, MakeTx({Funding(1)}, 1));
    pool.AddTransactionsUpdated(5);
    EXPECT_EQ(pool.GetTransactionsUpdated(), 6u);
    pool.clear();
    EXPECT_EQ(pool.size(), 0u);
    EXPECT_EQ(pool.GetTransactionsUpdated(), 7u);
    ExpectConsistent(pool);
}

TEST(MemPool, ReplacementDropsTheOldInputs)
{
    // Another transaction under an id already in the pool: the spends of the
    // copy it replaces must go, or they would outlive it once the id is removed.
    CTxMemPool pool;
    const uint256 id(0x1d);
    const CTransaction first = MakeTx({Funding(1), Funding(2)}, 1);
    const CTransaction second = MakeTx({Funding(3)}, 1);
    pool.addUnchecked(id, first);
    pool.addUnchecked(id, second);
    ExpectConsistent(pool);
    {
        LOCK(pool.cs);
        EXPECT_EQ(pool.mapSpenders.count(Funding(1)), 0u);
        EXPECT_EQ(pool.mapSpenders.count(Funding(2)), 0u);
        EXPECT_EQ(pool.mapSpenders.count(Funding(3)), 1u);
    }

    // A block spending the old copy's outpoints conflicts with nothing left.
    EXPECT_TRUE(pool.removeConflicts(MakeTx({Funding(1)}, 1, 7)));
    EXPECT_TRUE(pool.contains(id));
    ExpectConsistent(pool);
}
