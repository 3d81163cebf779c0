// Difficulty and rate estimates over hand-built index entries, and the JSON
// form of a block over hand-built blocks with their entries.

#include "rpcblockchain.h"

#include "block.h"
#include "blockindex.h"
#include "chainstate.h"
#include "hash.h"
#include "jsonwriter.h"
#include "serialize.h"
#include "utilstrencodings.h"
#include "version.h"

#include "test/lib/chain/testchain.h"
#include "test/lib/jsonutil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace json_spirit;

namespace {

// The chain globals as without any chain, restored by the TestChain.
void ClearBest()
{
    // The three globals change together under the lock: a null best block goes with height -1.
    // Callers create their TestChain first, so that the old values come back when it is destroyed.
    LOCK(cs_main);
    pindexBest = nullptr;
    pindexGenesisBlock = nullptr;
    nBestHeight = -1;
}

std::string Text(const Value& v) { return write_string(v, false); }

// A missing name gives a null value, so comparing with Value() or asking is_null() tests that a
// member is absent. The reference points into obj, which must outlive it.
const Value& Member(const Object& obj, const std::string& name) { return find_value(obj, name); }

} // namespace

// ---------------------------------------------------------------------------
// GetDifficulty
// ---------------------------------------------------------------------------

TEST(RPCDifficulty, OfAnEntry)
{
    struct Case {
        unsigned int nBits;
        double dExpected;
    };
    // The difficulty is 65535 / mantissa * 256^(29 - exponent). For 0x1c0ffff0 the mantissa is
    // 65535 * 16 and the exponent 28, which gives 1/16 * 256 = 16. For 0x0f123456 the exponent is
    // 15, hence the power of 14.
    const Case cases[] = {
        {0x1d00ffff, 1.0},                    // exponent 29, mantissa 65535: exactly 1
        {0x1e00ffff, 1.0 / 256},              // one step above 29
        {0x1c0ffff0, 16.0},                   // one below, mantissa 65535 * 16
        {0x1f00ffff, 1.0 / 65536},            // the main network's work limit
        {0x1e0fffff, 65535.0 / 0x0fffff / 256},
        {0x0f123456, 65535.0 / 0x123456 * std::pow(256.0, 14)},
        {0x20ffffff, 65535.0 / 0xffffff / 256 / 256 / 256},
    };
    LOCK(cs_main);
    for (const Case& c : cases) {
        // A lone entry is enough: with an entry given, the difficulty comes from its nBits and no
        // chain is walked.
        CBlockIndex entry;
        entry.nBits = c.nBits;
        EXPECT_DOUBLE_EQ(GetDifficulty(&entry), c.dExpected) << std::hex << c.nBits;
    }
}

TEST(RPCDifficulty, WithoutEntryTheLatestWorkBlockOfTheBestChain)
{
    TestChain chain;
    ClearBest();
    LOCK(cs_main);
    EXPECT_EQ(GetDifficulty(), 1.0); // no chain

    CBlockIndex* p = chain.Add(nullptr, false, 1000, 0x1f00ffff);
    // Adding an entry does not make it the best block; the chain functions see it only after
    // SetBest.
    chain.SetBest(p);
    EXPECT_DOUBLE_EQ(GetDifficulty(), 1.0 / 65536); // only the genesis entry

    p = chain.Add(p, true, 1100, 0x1e0fffff);
    chain.SetBest(p);
    EXPECT_DOUBLE_EQ(GetDifficulty(), 1.0 / 65536) << "stake blocks are passed over down to the genesis entry";

    p = chain.Add(p, false, 1200, 0x1d00ffff);
    // Kept to ask for this entry directly at the end, when it is no longer the tip.
    CBlockIndex* pwork = p;
    p = chain.Add(p, true, 1300, 0x1e00ffff);
    p = chain.Add(p, true, 1400, 0x1e00ffff);
    chain.SetBest(p);
    // The two stake blocks above would give 1/256; they are passed over down to the work block at
    // 1200.
    EXPECT_EQ(GetDifficulty(), 1.0);

    // A work block on a side branch does not count.
    chain.Add(p, false, 1500, 0x1c0ffff0);
    // The side block would give 16.
    EXPECT_EQ(GetDifficulty(), 1.0);
    EXPECT_EQ(GetDifficulty(pwork), 1.0);
}

// ---------------------------------------------------------------------------
// GetPoWMHashPS
// ---------------------------------------------------------------------------

TEST(RPCDifficulty, PoWMHashPSWithoutChainIsZero)
{
    TestChain chain;
    ClearBest();
    LOCK(cs_main);
    // With no best block there is nothing to walk, and both estimates give 0 instead of following
    // a null entry.
    EXPECT_EQ(GetPoWMHashPS(), 0.0);
    EXPECT_EQ(GetPoSKernelPS(), 0.0);
}

TEST(RPCDifficulty, PoWMHashPSZeroFromTheLastWorkHeight)
{
    // The main network's last work height is 500000.
    struct Case {
        int nHeight;
        bool fZero;
    };
    const Case cases[] = {{499999, false}, {500000, true}, {500001, true}, {2147483647, true}};
    for (const Case& c : cases) {
        TestChain chain;
        // Three entries 10 s apart stand in for a long chain: only the height of the tip is
        // overwritten below. Blocks this close keep the spacing at its minimum of 30, the divisor
        // expected for the height still in the work phase.
        CBlockIndex* ptip = chain.Build(2, 1000000, 10);
        LOCK(cs_main);
        ptip->nHeight = c.nHeight;
        // Set along with the entry's own height, so that the tip and the global agree.
        nBestHeight = c.nHeight;
        if (c.fZero)
            EXPECT_EQ(GetPoWMHashPS(), 0.0) << c.nHeight;
        else
            EXPECT_DOUBLE_EQ(GetPoWMHashPS(), GetDifficulty() * 4294.967296 / 30) << c.nHeight;
    }
}

TEST(RPCDifficulty, PoWMHashPSSpacing)
{
    // Times of the best chain's blocks after the genesis entry (at nGenesisTime),
    // true for a stake block, and the spacing the estimate must divide by.
    struct Block {
        unsigned int nTime;
        bool fStake;
    };
    struct Case {
        const char* name;
        unsigned int nGenesisTime;
        std::vector<Block> blocks;
        // Starts at 30 and is updated at each work block to (71 * spacing + 2 * difference) / 73,
        // never falling below 30. The difference is the time since the previous work block.
        int64_t nSpacing;
    };
    // Blocks exactly 30 s apart leave it unchanged: (71*30 + 2*30)/73 = 30. In "stake skipped" the
    // stake block at 90000 would put the next difference at -89000 if it became the previous
    // block, and the result would fall to 30 instead of 54.
    const Case cases[] = {
        {"genesis only", 1000, {}, 30},
        {"blocks 30 s or less apart", 1000, {{1030, false}, {1040, false}, {1040, false}, {1070, false}}, 30},
        // (71*30 + 2*1000)/73 = 56, then (71*56 + 0)/73 = 54, truncated each time
        {"truncated", 0, {{1000, false}, {1000, false}}, 54},
        // a stake block neither counts nor becomes the previous work block
        {"stake skipped", 0, {{1000, false}, {90000, true}, {1000, false}}, 54},
        // a negative difference stays signed: (2130 - 20000)/73 < 30, then
        // (71*30 + 2*7300)/73 = 229
        {"backwards in time", 10000, {{0, false}, {7300, false}}, 229},
    };
    for (const Case& c : cases) {
        TestChain chain;
        LOCK(cs_main);
        CBlockIndex* p = chain.Add(nullptr, false, c.nGenesisTime, 0x1f00ffff);
        for (const Block& b : c.blocks)
            p = chain.Add(p, b.fStake, b.nTime, b.fStake ? 0x1e0fffff : 0x1e00ffff);
        // The walk runs forward from the genesis entry along the best chain. Stepping to the side
        // block added next, 100000 s later, would alone lift the spacing from 30 to (2130 +
        // 200000)/73 = 2768.
        chain.SetBest(p);
        // A side branch from the genesis entry is not walked.
        chain.Add(chain.Add(pindexGenesisBlock, false, c.nGenesisTime + 100000), false, 5);
        // One unit of difficulty stands for about 2^32 hashes, here in millions. The difficulty is
        // taken from GetDifficulty itself, so only the spacing is under test.
        EXPECT_DOUBLE_EQ(GetPoWMHashPS(), GetDifficulty() * 4294.967296 / c.nSpacing) << c.name;
    }
}

// ---------------------------------------------------------------------------
// GetPoSKernelPS
// ---------------------------------------------------------------------------

TEST(RPCDifficulty, PoSKernelPS)
{
    // The two difficulties that enter the expected sums, written out so that these do not depend
    // on GetDifficulty.
    const double d2 = 1.0 / 256;                // 0x1e00ffff
    const double d3 = 1.0;                      // 0x1d00ffff
    const double two32 = 4294967296.0;
    struct Block {
        unsigned int nTime;
        bool fStake;
        unsigned int nBits;
    };
    struct Case {
        const char* name;
        std::vector<Block> blocks; // after a genesis work entry at time 0
        double dExpected;
    };
    // In "three stakes" the times 100, 200 and 400 give two intervals, 300 s together. The block
    // at 200 adds 1/256 and the one at 400 adds 1, while the first only opens an interval, so its
    // own difficulty does not count. With fewer than two stake blocks, or a time total of 0, the
    // result is 0 and nothing is divided.
    const Case cases[] = {
        {"no stake block", {{100, false, 0x1d00ffff}}, 0},
        {"one stake block", {{100, true, 0x1e0fffff}, {200, false, 0x1d00ffff}}, 0},
        {"stake blocks of one time", {{100, true, 0x1e0fffff}, {100, true, 0x1e0fffff}, {100, true, 0x1e00ffff}}, 0},
        // the later block of each pair gives the difficulty; work blocks between are skipped
        {"three stakes",
         {{100, true, 0x1e0fffff}, {150, false, 0x1c0ffff0}, {200, true, 0x1e00ffff}, {400, true, 0x1d00ffff}},
         (d3 + d2) * two32 / 300 * 16},
        // the time total is signed: a later block stamped earlier counts negative
        {"times backwards", {{400, true, 0x1e0fffff}, {100, true, 0x1e00ffff}}, d2 * two32 / -300 * 16},
    };
    for (const Case& c : cases) {
        TestChain chain;
        LOCK(cs_main);
        CBlockIndex* p = chain.Add(nullptr, false, 0, 0x1f00ffff);
        for (const Block& b : c.blocks)
            p = chain.Add(p, b.fStake, b.nTime, b.nBits);
        chain.SetBest(p);
        EXPECT_DOUBLE_EQ(GetPoSKernelPS(), c.dExpected) << c.name;
    }
}

TEST(RPCDifficulty, PoSKernelPSUsesTheLatest72Intervals)
{
    // 100 stake blocks with work blocks between them: the latest 73 stake
    // blocks are 64 s apart at difficulty 1, the older ones 1000 s apart at
    // 1/256, which would change the figure if any of them counted.
    TestChain chain;
    LOCK(cs_main);
    CBlockIndex* p = chain.Add(nullptr, false, 0, 0x1f00ffff);
    unsigned int nTime = 1000;
    for (int i = 0; i < 100; i++) {
        // True for i from 27 to 99: 73 blocks are needed to bound 72 intervals.
        const bool fRecent = i >= 100 - 73;
        nTime += fRecent ? 64 : 1000;
        p = chain.Add(p, true, nTime, fRecent ? 0x1d00ffff : 0x1e00ffff);
        // One second after each stake block and of difficulty 16, so counting a work block would
        // change the figure. The last one is also the tip, so the walk has to pass over a work
        // block before it finds its first stake block.
        p = chain.Add(p, false, nTime + 1, 0x1c0ffff0);
    }
    chain.SetBest(p);
    // The intervals take 72 * 64 = 4608 s in total, so the 72 cancels out and the result is 2^32 /
    // 64 * 16 = 2^30.
    EXPECT_DOUBLE_EQ(GetPoSKernelPS(), 72 * 4294967296.0 / (72 * 64) * 16);
}

// ---------------------------------------------------------------------------
// blockToJSON
// ---------------------------------------------------------------------------

namespace {

// A work-shaped block: a coinbase paying one output, nothing else.
CBlock MakeWorkBlock(uint32_t nNonce, unsigned int nBits = 0x1f00ffff)
{
    CBlock block;
    block.nVersion = 7;
    // The nonce goes into the time, the header and the coinbase script, so blocks made with
    // different nonces get different hashes. The sum is 32-bit unsigned: with the largest nonce it
    // wraps to 1499999999.
    block.nTime = 1500000000 + nNonce;
    block.nBits = nBits;
    block.nNonce = nNonce;
    CTransaction coinbase;
    coinbase.nTime = block.nTime;
    // One input left at its default, with a null previous output, is what makes this a coinbase.
    coinbase.vin.resize(1);
    coinbase.vin[0].scriptSig = CScript() << nNonce;
    coinbase.vout.push_back(CTxOut(50 * COIN, CScript() << OP_TRUE));
    block.vtx.push_back(coinbase);
    // Comes after the transaction is in place, since the root is computed from vtx and is part of
    // the hashed header.
    block.hashMerkleRoot = block.ComputeMerkleTree();
    return block;
}

// Blocks with their index entries (whose header fields are the block's).
class BlockJSONTest : public ::testing::Test
{
protected:
    TestChain chain;
    // In the order of the Add calls, so a test can find a block by its number. Adding may move the
    // elements; keep indexes, not references.
    std::vector<CBlock> blocks; // kept so the tests can read them back

    // The block must be final before this call: its header is copied into the entry, which is
    // filed under the block's hash at that moment. A null pprev starts a new chain.
    CBlockIndex* Add(const CBlock& block, CBlockIndex* pprev, unsigned int nFlags = 0, uint64_t nModifier = 0)
    {
        CBlockIndex fields;
        fields.nVersion = block.nVersion;
        fields.hashMerkleRoot = block.hashMerkleRoot;
        fields.nTime = block.nTime;
        fields.nBits = block.nBits;
        fields.nNonce = block.nNonce;
        fields.nFlags = nFlags;
        fields.nStakeModifier = nModifier;
        fields.nMint = 150000000;
        // Adds up along the branch: with 1.5 coins per block, the genesis entry holds 1.5 and its
        // successor 3.
        fields.nMoneySupply = (pprev ? pprev->nMoneySupply : 0) + fields.nMint;
        // Set to the work hash for stake blocks as well, so "proofhash" is expected to be that
        // hash in both kinds.
        fields.hashProof = block.GetWorkHash();
        blocks.push_back(block);
        return chain.AddEntry(block.GetHash(), pprev, fields);
    }

    Object ToJSON(const CBlock& block, const CBlockIndex* pindex, bool fDetails = false)
    {
        // blockToJSON also reads the state of the chain, such as the best block, so the lock is
        // held around the call.
        LOCK(cs_main);
        return blockToJSON(block, pindex, fDetails);
    }
};

} // namespace

TEST_F(BlockJSONTest, StakeBlockInFull)
{
    const CBlock genesis = MakeWorkBlock(0);
    CBlockIndex* pgenesis = Add(genesis, nullptr);
    const CBlock stake = MakeStakeBlock(5, 3);
    CBlockIndex* pstake = Add(stake, pgenesis,
                              CBlockIndex::BLOCK_PROOF_OF_STAKE | CBlockIndex::BLOCK_STAKE_ENTROPY |
                                  CBlockIndex::BLOCK_STAKE_MODIFIER,
                              0xdeadbeefULL);
    chain.SetBest(pstake);

    // The header of 80 bytes, one byte for the transaction count, the two transactions, then one
    // byte for the signature's length and its 3 bytes.
    const size_t nSize = 80 + 1 + ::GetSerializeSize(stake.vtx[0], SER_NETWORK, PROTOCOL_VERSION) +
                         ::GetSerializeSize(stake.vtx[1], SER_NETWORK, PROTOCOL_VERSION) + 1 + 3;
    // Trust of 0x1f00ffff is 0x10001, of 0x1e0fffff 0x100001 (2^256 / (target + 1)).
    const std::string strExpected =
        "{\"hash\":\"" + stake.GetHash().GetHex() + "\",\"confirmations\":1,\"size\":" + std::to_string(nSize) +
        ",\"height\":1,\"version\":7,\"merkleroot\":\"" + stake.hashMerkleRoot.GetHex() +
        "\",\"mint\":1.50000000,\"moneysupply\":3.00000000,\"time\":1600000000,\"nonce\":5,\"bits\":\"1e0fffff\","
        "\"difficulty\":0.00024414,\"blocktrust\":\"100001\",\"chaintrust\":\"110002\",\"previousblockhash\":\"" +
        genesis.GetHash().GetHex() + "\",\"flags\":\"proof-of-stake stake-modifier\",\"proofhash\":\"" +
        stake.GetWorkHash().GetHex() + "\",\"entropybit\":1,\"modifier\":\"00000000deadbeef\",\"tx\":[\"" +
        stake.vtx[0].GetHash().GetHex() + "\",\"" + stake.vtx[1].GetHash().GetHex() + "\"],\"signature\":\"303030\"}";
    // Compared as one text, so the order of the members and the form of the numbers are fixed too.
    EXPECT_EQ(Text(ToJSON(stake, pstake)), strExpected);
}

TEST_F(BlockJSONTest, PositionOnTheChain)
{
    // genesis - b1 - b2 (best), and b1 - s2 - s3 on a side branch
    CBlockIndex* pgenesis = Add(MakeWorkBlock(0), nullptr);
    CBlockIndex* p1 = Add(MakeWorkBlock(1), pgenesis);
    CBlockIndex* p2 = Add(MakeWorkBlock(2), p1);
    CBlockIndex* ps2 = Add(MakeWorkBlock(12), p1);
    CBlockIndex* ps3 = Add(MakeWorkBlock(13), ps2);
    // The side branch is one block longer, yet off the best chain: the best block is the one set
    // here, whatever the heights.
    chain.SetBest(p2);

    struct Case {
        const char* name;
        const CBlockIndex* pindex;
        size_t nBlock;
        // Best height - own height + 1 on the best chain, so the genesis block has 2 - 0 + 1 = 3.
        // Off that chain it is -1, even for the side tip, which lies above the best height.
        int64_t nConfirmations;
        const CBlockIndex* pprev;
        // Null for the first side block although a block follows it: only successors on the best
        // chain are named.
        const CBlockIndex* pnext;
    };
    const Case cases[] = {
        {"genesis", pgenesis, 0, 3, nullptr, p1},
        {"middle", p1, 1, 2, pgenesis, p2},
        {"best", p2, 2, 1, p1, nullptr},
        {"side branch", ps2, 3, -1, p1, nullptr},
        {"side tip", ps3, 4, -1, ps2, nullptr},
    };
    for (const Case& c : cases) {
        const Object obj = ToJSON(blocks[c.nBlock], c.pindex);
        EXPECT_EQ(Member(obj, "confirmations"), Value(c.nConfirmations)) << c.name;
        EXPECT_EQ(Member(obj, "height"), Value(c.pindex->nHeight)) << c.name;
        EXPECT_EQ(Member(obj, "previousblockhash"),
                  c.pprev ? Value(c.pprev->GetBlockHash().GetHex()) : Value()) << c.name;
        EXPECT_EQ(Member(obj, "nextblockhash"),
                  c.pnext ? Value(c.pnext->GetBlockHash().GetHex()) : Value()) << c.name;
        // A link that does not exist is left out of the object altogether, not shown as null, so
        // the expected names are put together for each case.
        const std::string strLinks = std::string(c.pprev ? " previousblockhash" : "") + (c.pnext ? " nextblockhash" : "");
        EXPECT_EQ(MemberNames(obj), "hash confirmations size height version merkleroot mint moneysupply time nonce bits "
                              "difficulty blocktrust chaintrust" + strLinks +
                                  " flags proofhash entropybit modifier tx")
            << c.name;
    }

    // A genesis block alone: it is the best block.
    TestChain alone;
    CBlockIndex* pOnly = alone.Add(nullptr);
    alone.SetBest(pOnly);
    // This pairs a block of the fixture with an entry of another chain, so only members that
    // depend on the position are checked.
    const Object obj = ToJSON(blocks[0], pOnly);
    EXPECT_EQ(Member(obj, "confirmations"), Value(1));
    EXPECT_TRUE(Member(obj, "nextblockhash").is_null());
}

TEST_F(BlockJSONTest, HeaderFields)
{
    struct Case {
        const char* name;
        int nVersion;
        unsigned int nBits;
        uint32_t nNonce;
        uint64_t nModifier;
        const char* bits;
        const char* blocktrust;
        const char* modifier;
    };
    // "bits" keeps its leading zero to eight digits and "modifier" is padded to sixteen, while the
    // trusts are hex without padding, with zero as empty text. 0x04923456 has the sign bit
    // 0x00800000 set in its mantissa. For 0x1d00ffff the trust is 2^48 / 65535, rounded down to
    // 0x100010001.
    const Case cases[] = {
        {"work limit", 7, 0x1f00ffff, 1, 0, "1f00ffff", "10001", "0000000000000000"},
        {"exponent below 16", 7, 0x0f123456, 2, 1, "0f123456", "e10005d2a0269364ff907d1d1d3cd485a2a", "0000000000000001"},
        {"zero target, zero trust", 7, 0, 3, 0xffffffffffffffffULL, "00000000", "", "ffffffffffffffff"},
        {"negative target, zero trust", 7, 0x04923456, 4, 0, "04923456", "", "0000000000000000"},
        {"largest nonce", 7, 0x1d00ffff, 0xffffffff, 0, "1d00ffff", "100010001", "0000000000000000"},
        {"scrypt-identified version", 6, 0x1d00ffff, 6, 0, "1d00ffff", "100010001", "0000000000000000"},
        {"negative version", -1, 0x1d00ffff, 7, 0, "1d00ffff", "100010001", "0000000000000000"},
    };
    for (const Case& c : cases) {
        CBlock block = MakeWorkBlock(c.nNonce, c.nBits);
        // Changed before Add, because the version is hashed and also decides which hash names the
        // block. The merkle root does not depend on it.
        block.nVersion = c.nVersion;
        block.vchBlockSig = {0x30, 0x44}; // a work block shows no signature, even with bytes
        CBlockIndex* pindex = Add(block, nullptr, 0, c.nModifier);
        chain.SetBest(pindex);
        const Object obj = ToJSON(block, pindex);

        // The hash is computed here from the header bytes: double SHA-256 from
        // version 7, scrypt below.
        unsigned char header[BLOCK_HEADER_SIZE];
        block.GetHeaderBytes(header);
        // The comparison is signed, so version -1 falls on the scrypt side along with 6.
        const uint256 hash = c.nVersion >= 7 ? Hash(header, header + sizeof(header)) : block.GetWorkHash();
        EXPECT_EQ(Member(obj, "hash"), Value(hash.GetHex())) << c.name;
        EXPECT_EQ(Member(obj, "version"), Value(c.nVersion)) << c.name;
        EXPECT_EQ(Member(obj, "bits"), Value(c.bits)) << c.name;
        EXPECT_EQ(Member(obj, "blocktrust"), Value(c.blocktrust)) << c.name;
        EXPECT_EQ(Member(obj, "chaintrust"), Value(c.blocktrust)) << c.name; // a chain of one
        EXPECT_EQ(Member(obj, "modifier"), Value(c.modifier)) << c.name;
        EXPECT_EQ(Member(obj, "nonce"), Value((uint64_t)c.nNonce)) << c.name;
        // The equality above is joined by a check of the kind: 0xffffffff has to come out as an
        // unsigned number, not as -1.
        EXPECT_TRUE(Member(obj, "nonce").is_uint64()) << c.name;
        EXPECT_EQ(Member(obj, "flags"), Value("proof-of-work")) << c.name;
        EXPECT_EQ(Member(obj, "entropybit"), Value(0)) << c.name;
        EXPECT_EQ(Member(obj, "proofhash"), Value(block.GetWorkHash().GetHex())) << c.name;
        EXPECT_TRUE(Member(obj, "signature").is_null()) << c.name;
        // "tx" closes the object, so no "signature" follows it.
        EXPECT_EQ(MemberNames(obj).substr(MemberNames(obj).size() - 3), " tx") << c.name;
    }
}

TEST_F(BlockJSONTest, Flags)
{
    struct Case {
        unsigned int nFlags;
        const char* flags;
        int nEntropyBit;
    };
    // The three flags are separate bits, and 7 sets them together. Entropy changes only
    // "entropybit", never the text of "flags", and without the stake bit the text begins with
    // "proof-of-work".
    const Case cases[] = {
        {0, "proof-of-work", 0},
        {CBlockIndex::BLOCK_STAKE_MODIFIER, "proof-of-work stake-modifier", 0},
        {CBlockIndex::BLOCK_STAKE_ENTROPY, "proof-of-work", 1},
        {CBlockIndex::BLOCK_PROOF_OF_STAKE, "proof-of-stake", 0},
        {CBlockIndex::BLOCK_PROOF_OF_STAKE | CBlockIndex::BLOCK_STAKE_MODIFIER, "proof-of-stake stake-modifier", 0},
        {7, "proof-of-stake stake-modifier", 1},
    };
    for (const Case& c : cases) {
        // A stake-shaped block in each case, even where the entry's flags say proof-of-work. The
        // flags double as the nonce, which gives each case its own block hash.
        const CBlock block = MakeStakeBlock(c.nFlags, 2);
        CBlockIndex* pindex = Add(block, nullptr, c.nFlags);
        chain.SetBest(pindex);
        const Object obj = ToJSON(block, pindex);
        EXPECT_EQ(Member(obj, "flags"), Value(c.flags)) << c.nFlags;
        EXPECT_EQ(Member(obj, "entropybit"), Value(c.nEntropyBit)) << c.nFlags;
        // "signature" follows the block's own transactions, not the flags.
        EXPECT_EQ(Member(obj, "signature"), Value("3030")) << c.nFlags;
    }

    // An empty signature of a stake block is still shown.
    const CBlock unsigned_ = MakeStakeBlock(99, 0);
    CBlockIndex* pindex = Add(unsigned_, nullptr, CBlockIndex::BLOCK_PROOF_OF_STAKE);
    chain.SetBest(pindex);
    const Object obj = ToJSON(unsigned_, pindex);
    // It is the last member and holds an empty string; for a work block the member would be
    // missing.
    EXPECT_EQ(obj.back().name_, "signature");
    EXPECT_EQ(obj.back().value_, Value(""));
}

TEST_F(BlockJSONTest, TransactionDetails)
{
    const CBlock block = MakeStakeBlock(1);
    CBlockIndex* pindex = Add(block, nullptr, CBlockIndex::BLOCK_PROOF_OF_STAKE);
    chain.SetBest(pindex);

    const Object ids = ToJSON(block, pindex, false);
    const Array& vIds = Member(ids, "tx").get_array();
    // An ASSERT, since the elements are read by index next.
    ASSERT_EQ(vIds.size(), 2u);
    EXPECT_EQ(vIds[1], Value(block.vtx[1].GetHash().GetHex()));

    const Object detailed = ToJSON(block, pindex, true);
    const Array& vTx = Member(detailed, "tx").get_array();
    ASSERT_EQ(vTx.size(), 2u);
    for (size_t i = 0; i < vTx.size(); i++) {
        const Object& tx = vTx[i].get_obj();
        // "txid" twice, then the transaction without any block member, though
        // the block is on the best chain.
        EXPECT_EQ(MemberNames(tx), "txid txid version time locktime vin vout") << i;
        // Read by position, because a search by name would find only the first of the two "txid"
        // members.
        EXPECT_EQ(tx[0].value_, Value(block.vtx[i].GetHash().GetHex())) << i;
        EXPECT_EQ(tx[1].value_, tx[0].value_) << i;
    }
    // Every other member is as without details.
    const Object& a = ids;
    const Object& b = detailed;
    EXPECT_EQ(a.size(), b.size());
    // Bounded by both sizes, since a failed EXPECT above does not stop the test and the loop must
    // not run past the shorter object.
    for (size_t i = 0; i < a.size() && i < b.size(); i++) {
        if (a[i].name_ != "tx")
            EXPECT_EQ(a[i], b[i]) << a[i].name_;
    }
}

TEST_F(BlockJSONTest, SizeCountsTheTransactionCount)
{
    // 252 transactions take one byte for their count, 253 three.
    for (size_t nTx : {size_t(252), size_t(253)}) {
        CBlock block = MakeStakeBlock(7, 72);
        // The block starts with the two transactions of a stake block and is filled up to nTx. The
        // current size serves as time and as previous hash, so no two of the added transactions
        // are alike.
        while (block.vtx.size() < nTx) {
            CTransaction tx;
            tx.nTime = (uint32_t)block.vtx.size();
            tx.vin.push_back(CTxIn(COutPoint(uint256(block.vtx.size()), 0)));
            tx.vout.push_back(CTxOut(COIN, CScript() << OP_TRUE));
            block.vtx.push_back(tx);
        }
        // The root made with the first two transactions no longer fits. Computing it anew also
        // gives the blocks of the two rounds different hashes.
        block.hashMerkleRoot = block.ComputeMerkleTree();
        CBlockIndex* pindex = Add(block, nullptr, CBlockIndex::BLOCK_PROOF_OF_STAKE);
        chain.SetBest(pindex);

        size_t nTxBytes = 0;
        for (const CTransaction& tx : block.vtx)
            nTxBytes += ::GetSerializeSize(tx, SER_NETWORK, PROTOCOL_VERSION);
        // A count below 253 is stored in one byte; from 253 on a marker byte and two bytes of
        // count are used. The signature adds its length byte and 72 bytes.
        const size_t nExpected = 80 + (nTx < 253 ? 1 : 3) + nTxBytes + 1 + 72;
        const Object obj = ToJSON(block, pindex);
        EXPECT_EQ(Member(obj, "size"), Value((int64_t)nExpected)) << nTx;
        EXPECT_EQ(Member(obj, "tx").get_array().size(), nTx);
    }
}
