/*
 * Checks how an index entry is filled from a block, how its trust and text are derived, which
 * hashes a block locator picks and how a height leads back to an entry. Chains come from a
 * TestChain, which restores the chain globals when it goes out of scope. Tests that look blocks up
 * by height take cs_main once the chain is there, since the lookup reads and updates those
 * globals.
 */
#include "blockindex.h"

#include "block.h"
#include "test/lib/chain/testchain.h"
#include "chainparams.h"
#include "chainstate.h"
#include "serialize.h"
#include "version.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The default CTxIn has a null prevout, which marks a coinbase, so the transaction under test
// comes second, where a stake is looked for.
CTransaction Coinbase()
{
    CTransaction tx;
    tx.vin.push_back(CTxIn());
    tx.vout.push_back(CTxOut(0, CScript()));
    return tx;
}

// The second transaction of a block: a coin stake when its first output is
// empty, an ordinary transaction otherwise.
CTransaction Second(const COutPoint& prevout, CAmount nFirstValue, unsigned int nTime)
{
    CTransaction tx;
    tx.nTime = nTime;
    tx.vin.push_back(CTxIn(prevout));
    tx.vout.push_back(CTxOut(nFirstValue, CScript()));
    tx.vout.push_back(CTxOut(50, CScript()));
    return tx;
}

} // namespace

TEST(BlockIndex, EntryFromBlock)
{
    const COutPoint staked(uint256(777), 3);
    struct Case {
        const char* name;
        CAmount nFirstValue;
        bool fStake;
    };
    const Case cases[] = {
        {"empty first output: coin stake", 0, true},
        {"first output carries value: proof of work", 1, false},
    };
    for (const Case& c : cases) {
        CBlock block;
        block.nVersion = 7;
        block.hashMerkleRoot = uint256(42);
        block.nTime = 1600000000;
        block.nBits = 0x1e0fffff;
        block.nNonce = 9;
        block.vtx.push_back(Coinbase());
        // The transaction is one second older than the block, so an nStakeTime taken from the
        // header would fail below.
        block.vtx.push_back(Second(staked, c.nFirstValue, 1599999999));

        const CBlockIndex entry(3, 1234, block);
        EXPECT_EQ(entry.nFile, 3u) << c.name;
        EXPECT_EQ(entry.nBlockPos, 1234u) << c.name;
        EXPECT_EQ(entry.IsProofOfStake(), c.fStake) << c.name;
        EXPECT_EQ(entry.nFlags, c.fStake ? 1u : 0u) << c.name;
        EXPECT_EQ(entry.prevoutStake, c.fStake ? staked : COutPoint()) << c.name;
        EXPECT_EQ(entry.nStakeTime, c.fStake ? 1599999999u : 0u) << c.name;
        EXPECT_EQ(entry.nVersion, 7) << c.name;
        EXPECT_EQ(entry.hashMerkleRoot, uint256(42)) << c.name;
        EXPECT_EQ(entry.nTime, 1600000000u) << c.name;
        EXPECT_EQ(entry.nBits, 0x1e0fffffu) << c.name;
        EXPECT_EQ(entry.nNonce, 9u) << c.name;
        // The constructor sees a block but no chain, so the parent link and the accumulated trust
        // stay null.
        EXPECT_EQ(entry.pprev, nullptr) << c.name;
        EXPECT_TRUE(entry.nChainTrust.IsNull()) << c.name;
    }
}

// Trust is 2^256 / (target + 1), rounded down, and 0 for a zero or negative target. For 0x21008000
// the target is 0x8000 * 256^30 = 2^255, so the quotient falls just short of 2 and gives 1. For
// 0x1f00ffff it is 65535 * 2^224, and 2^32 / 65535 rounds down to 65537.
TEST(BlockIndex, BlockTrust)
{
    uint256 topBit;
    topBit.SetWord(7, 0x80000000);
    struct Case {
        unsigned int nBits;
        uint256 trust;
    };
    const Case cases[] = {
        {0x00000000, uint256()},   // zero target
        {0x04923456, uint256()},   // negative target
        {0x01003456, uint256()},   // decodes to zero
        {0x03000001, topBit},      // target 1: 2^256 / 2
        {0x21008000, uint256(1)},  // target 2^255
        {0x1f00ffff, uint256(65537)}, // the proof-of-work limit
    };
    for (const Case& c : cases) {
        CBlockIndex entry;
        entry.nBits = c.nBits;
        EXPECT_EQ(entry.GetBlockTrust(), c.trust) << std::hex << c.nBits;
    }
}

TEST(BlockIndex, TextForm)
{
    TestChain chain;
    CBlockIndex* pindex = chain.Add(chain.Add(nullptr), true, 100);
    pindex->nStakeModifier = 0xabc;
    // These flags are added to the proof-of-stake flag the entry already has, so the text shows
    // three groups.
    pindex->nFlags |= CBlockIndex::BLOCK_STAKE_MODIFIER | CBlockIndex::BLOCK_STAKE_ENTROPY;
    const std::string text = pindex->ToString();
    EXPECT_EQ(text.rfind("CBlockIndex(nprev=", 0), 0u) << text;
    EXPECT_NE(text.find("nFlags=(MOD)(1)(PoS), nStakeModifier=0000000000000abc,"), std::string::npos) << text;
    EXPECT_NE(text.find("hashBlock=" + pindex->GetBlockHash().ToString() + ")"), std::string::npos) << text;
}

TEST(BlockLocator, Shape)
{
    struct Case {
        int nTipHeight;
        std::vector<int> heights; // -1 stands for the appended genesis hash
    };
    // The tip and the 11 blocks below it are taken one by one, then the step doubles: 89 leads to
    // 87, 83, 75, 59 and 27, and a further step of 64 would pass genesis. The genesis hash is
    // appended even when height 0 is already listed.
    const Case cases[] = {
        {0, {0, -1}},
        {11, {11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, -1}},
        {100, {100, 99, 98, 97, 96, 95, 94, 93, 92, 91, 90, 89, 87, 83, 75, 59, 27, -1}},
    };
    for (const Case& c : cases) {
        TestChain chain;
        CBlockIndex* ptip = chain.Build(c.nTipHeight);
        LOCK(cs_main);
        const CBlockLocator locator(ptip);
        ASSERT_EQ(locator.vHave.size(), c.heights.size()) << "tip " << c.nTipHeight;
        for (size_t i = 0; i < c.heights.size(); i++) {
            const uint256 expected = c.heights[i] < 0 ? Params().HashGenesisBlock()
                                                      : FindBlockByHeight(c.heights[i])->GetBlockHash();
            EXPECT_EQ(locator.vHave[i], expected) << "tip " << c.nTipHeight << " item " << i;
        }
    }
}

TEST(BlockLocator, Serialisation)
{
    CBlockLocator locator(std::vector<uint256>{uint256(1), uint256(2)});

    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << locator;
    // Four bytes of version, one byte for the count and two hashes of 32 bytes.
    ASSERT_EQ(ss.size(), 4u + 1u + 64u);
    EXPECT_EQ((unsigned char)ss[0], 0x6a); // 60010 little-endian
    EXPECT_EQ((unsigned char)ss[1], 0xea);
    EXPECT_EQ((unsigned char)ss[4], 2);

    CBlockLocator back;
    ss >> back;
    EXPECT_EQ(back.vHave, locator.vHave);

    // A hashing stream leaves the version out.
    EXPECT_EQ(GetSerializeSize(locator, SER_GETHASH, PROTOCOL_VERSION), 1u + 64u);
}

TEST(BlockIndex, FindBlockByHeight)
{
    TestChain chain;
    chain.Build(1000);
    LOCK(cs_main);
    // Interleaved so every start (genesis, tip, last result) gets used.
    const int heights[] = {0, 1000, 499, 500, 501, 1, 999, 250, 750, 750, 751, 0};
    for (int h : heights) {
        CBlockIndex* pindex = FindBlockByHeight(h);
        ASSERT_NE(pindex, nullptr) << h;
        EXPECT_EQ(pindex->nHeight, h);
        EXPECT_TRUE(pindex->IsInMainChain()) << h;
        // Each result is remembered as a possible start for the next lookup, so the order of the
        // heights is part of the test.
        EXPECT_EQ(pindexLastByHeight, pindex) << h;
    }
    for (int h : {-1, 1001, 1 << 30})
        EXPECT_EQ(FindBlockByHeight(h), nullptr) << h;
}

TEST(BlockIndex, FindBlockByHeightWithoutChain)
{
    TestChain chain; // restores the globals afterwards
    LOCK(cs_main);
    // Without a tip or a genesis block there is nothing to walk from, so even height 0 gives null.
    pindexBest = nullptr;
    pindexGenesisBlock = nullptr;
    nBestHeight = -1;
    EXPECT_EQ(FindBlockByHeight(0), nullptr);
}
