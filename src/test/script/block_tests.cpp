/*
 * Compares CBlock with expected bytes and hashes that the test assembles itself: serialized
 * layout, identity and work hashes, merkle tree and branches, the proof-of-stake predicate, a bad
 * transaction count and the text form. MakeBlock builds a deterministic sample from MakeTx,
 * HeaderBytes lays out its header field by field, and ReferenceHash hashes the result, so the
 * expected values do not pass through the block's own serializer. Pair does the same job for
 * merkle nodes. Order matters in the sample: transactions come first, then the root over them, and
 * the header is hashed last because it contains that root.
 */
#include "block.h"

#include "scrypt.h"
#include "utilstrencodings.h"
#include "test/lib/reference.h"

#include <openssl/sha.h>

#include <gtest/gtest.h>

#include <ios>
#include <string>
#include <vector>

namespace {

// H(a, b): double SHA-256 of the two 32-byte hashes as stored.
uint256 Pair(const uint256& a, const uint256& b)
{
    // The left hash goes first. Swapping the two gives a different parent, so callers must pass
    // nodes in tree order.
    std::vector<unsigned char> v(a.begin(), a.end());
    v.insert(v.end(), b.begin(), b.end());
    return ReferenceHash(v);
}

// Time, outpoint, script and value all depend on i, so the transactions of one block differ and a
// misplaced leaf changes the root. MakeTx(2) has time 1522095589, outpoint (3, 2) and a value of 2
// * COIN. The + 1 keeps the previous hash non-zero for i = 0.
CTransaction MakeTx(int i)
{
    CTransaction tx;
    tx.nTime = 1522095587 + i;
    tx.vin.push_back(CTxIn(uint256((uint64_t)i + 1), (uint32_t)i, CScript() << (int64_t)i));
    tx.vout.push_back(CTxOut(i * COIN, CScript() << OP_TRUE));
    return tx;
}

CBlock MakeBlock(int nTx)
{
    CBlock block;
    block.nVersion = 7;
    block.hashPrevBlock = uint256(0x1122334455667788ULL);
    block.nTime = 0x5ab95ae3;
    block.nBits = 0x1f00ffff;
    // The bytes differ from one another, so a byte-order mistake shows: this value must be written
    // as 04 03 02 01.
    block.nNonce = 0x01020304;
    for (int i = 0; i < nTx; i++)
        block.vtx.push_back(MakeTx(i));
    // Must follow the last push_back. Besides returning the root, the call leaves the tree in
    // vMerkleTree, which the merkle and text tests read.
    block.hashMerkleRoot = block.ComputeMerkleTree();
    block.vchBlockSig = ParseHex("3044aabbcc");
    return block;
}

// The header bytes laid out by hand.
std::vector<unsigned char> HeaderBytes(const CBlock& b)
{
    std::vector<unsigned char> v;
    // Writes the lowest byte first whatever the host's byte order: 0x5ab95ae3 becomes e3 5a b9 5a.
    auto put32 = [&v](uint32_t x) {
        for (int i = 0; i < 4; i++)
            v.push_back((unsigned char)(x >> (8 * i)));
    };
    // The cast keeps the bit pattern of a negative version, so -1 is written as ff ff ff ff.
    put32((uint32_t)b.nVersion);
    v.insert(v.end(), b.hashPrevBlock.begin(), b.hashPrevBlock.end());
    v.insert(v.end(), b.hashMerkleRoot.begin(), b.hashMerkleRoot.end());
    put32(b.nTime);
    put32(b.nBits);
    put32(b.nNonce);
    return v;
}

} // namespace

TEST(Block, DefaultBlock)
{
    CBlock b;
    EXPECT_EQ(b.nVersion, 7);
    EXPECT_TRUE(b.hashPrevBlock.IsNull() && b.hashMerkleRoot.IsNull());
    // The OR is zero only if all three fields are zero.
    EXPECT_EQ(b.nTime | b.nBits | b.nNonce, 0u);
    EXPECT_TRUE(b.vtx.empty() && b.vchBlockSig.empty() && b.vMerkleTree.empty());
    EXPECT_EQ(b.nDoSPenalty, 0);
    // 160 hex digits are the 80 header bytes, with 07 as the low byte of the version. The two
    // extra zero bytes are the transaction count and the signature length.
    EXPECT_EQ(HexStr(SerializedBytes(b)), std::string(160, '0').replace(0, 2, "07") + "00" "00");
    EXPECT_EQ(b.GetHash(), ReferenceHash(HeaderBytes(b)));
    EXPECT_TRUE(b.ComputeMerkleTree().IsNull());
}

TEST(Block, ExactLayoutHashAndRoundTrip)
{
    for (int nTx = 1; nTx <= 3; nTx++) {
        const CBlock block = MakeBlock(nTx);
        std::vector<unsigned char> expected = HeaderBytes(block);
        EXPECT_EQ(HexStr(expected.begin(), expected.begin() + 4), "07000000");
        EXPECT_EQ(HexStr(expected.end() - 12, expected.end()), "e35ab95a" "ffff001f" "04030201");
        // A count below 253 takes a single byte in the compact size encoding, so nTx can be
        // appended directly.
        expected.push_back((unsigned char)nTx);
        for (const CTransaction& tx : block.vtx) {
            std::vector<unsigned char> t = SerializedBytes(tx);
            expected.insert(expected.end(), t.begin(), t.end());
        }
        // Length prefix of the five-byte signature set in MakeBlock.
        expected.push_back(5);
        expected.insert(expected.end(), block.vchBlockSig.begin(), block.vchBlockSig.end());

        EXPECT_EQ(HexStr(SerializedBytes(block)), HexStr(expected)) << nTx;
        EXPECT_EQ(HexStr(SerializedBytes(block, SER_DISK)), HexStr(expected)) << nTx;
        EXPECT_EQ(block.GetHash(), ReferenceHash(HeaderBytes(block))) << nTx;

        CDataStream ss(expected, SER_NETWORK, PROTOCOL_VERSION);
        CBlock back;
        // A value other than the default 0, so that a reader which reset the field would be
        // noticed.
        back.nDoSPenalty = 7;
        ss >> back;
        EXPECT_TRUE(ss.empty()) << nTx;
        EXPECT_EQ(HexStr(SerializedBytes(back)), HexStr(expected)) << nTx;
        EXPECT_EQ(back.GetHash(), block.GetHash()) << nTx;
        EXPECT_EQ(back.vtx.size(), (size_t)nTx);
        EXPECT_EQ(back.nDoSPenalty, 7) << nTx; // the reader leaves memory-only fields alone
    }
}

TEST(Block, HashAndHeaderOnlyStreamsSeeTheHeaderAlone)
{
    const CBlock block = MakeBlock(3);
    const std::vector<unsigned char> header = HeaderBytes(block);
    EXPECT_EQ(HexStr(SerializedBytes(block, SER_GETHASH)), HexStr(header));
    EXPECT_EQ(HexStr(SerializedBytes(block, SER_DISK | SER_BLOCKHEADERONLY)), HexStr(header));
    EXPECT_EQ(GetSerializeSize(block, SER_GETHASH, PROTOCOL_VERSION), 80u);

    // A header-only read into a block that held a body leaves no stale body.
    CBlock reused = MakeBlock(2);
    // Holds header and body, although the stream below is opened as header-only.
    std::vector<unsigned char> full = SerializedBytes(block);
    CDataStream ss(full, SER_DISK | SER_BLOCKHEADERONLY, CLIENT_VERSION);
    ss >> reused;
    EXPECT_TRUE(reused.vtx.empty());
    EXPECT_TRUE(reused.vchBlockSig.empty());
    EXPECT_EQ(reused.GetHash(), block.GetHash());
    // Just the 80 header bytes are consumed; the body stays unread in the stream.
    EXPECT_EQ(ss.size(), full.size() - 80);
}

TEST(Block, IdentityHashFollowsTheVersion)
{
    CBlock block = MakeBlock(1);
    struct Case {
        int version;
        bool scrypt;
    };
    // The identity hash changes between versions 6 and 7, so both sides of that edge are listed.
    // The -1 case requires a signed comparison: read as unsigned it would be a huge version and
    // land in the wrong group.
    const Case cases[] = {{7, false}, {8, false}, {6, true}, {1, true}, {-1, true}};
    for (const Case& c : cases) {
        block.nVersion = c.version;
        // Rebuilt for each case because the version is part of the hashed bytes.
        std::vector<unsigned char> header = HeaderBytes(block);
        const uint256 scryptHash = scrypt_blockhash(header.data());
        EXPECT_EQ(block.GetWorkHash(), scryptHash) << c.version;
        EXPECT_EQ(block.GetHash(), c.scrypt ? scryptHash : ReferenceHash(header)) << c.version;
    }
}

TEST(Block, MerkleTreeOfThree)
{
    const CBlock block = MakeBlock(3);
    const uint256 a = block.vtx[0].GetHash(), b = block.vtx[1].GetHash(), c = block.vtx[2].GetHash();
    const uint256 ab = Pair(a, b), cc = Pair(c, c), root = Pair(ab, cc);
    // Levels are stored one after another, leaves first: 3 + 2 + 1 = 6 nodes. The third leaf has
    // no partner and is paired with itself, giving cc.
    ASSERT_EQ(block.vMerkleTree.size(), 6u);
    EXPECT_EQ(block.vMerkleTree, (std::vector<uint256>{a, b, c, ab, cc, root}));
    EXPECT_EQ(block.hashMerkleRoot, root);

    // A branch lists the sibling at each level from the leaf upwards. Index 2 has no right
    // neighbour, so its first sibling is c itself; one level up it is node 1, whose sibling is ab.
    EXPECT_EQ(block.CollectMerkleBranch(2), (std::vector<uint256>{c, ab}));
    EXPECT_EQ(block.CollectMerkleBranch(0), (std::vector<uint256>{b, cc}));
    // The index decides the side at each level. Index 2 is even, giving Pair(c, c) = cc; halved to
    // 1 it is odd, so the sibling goes left and Pair(ab, cc) is the root. Starting from index 1
    // would end in Pair(cc, ab) instead.
    EXPECT_EQ(CBlock::VerifyMerkleBranch(c, block.CollectMerkleBranch(2), 2), root);
    EXPECT_TRUE(CBlock::VerifyMerkleBranch(c, block.CollectMerkleBranch(2), -1).IsNull());
    // A branch used at the wrong index leads elsewhere.
    EXPECT_NE(CBlock::VerifyMerkleBranch(c, block.CollectMerkleBranch(2), 1), root);

    const CBlock one = MakeBlock(1);
    // A single leaf is the root as it stands, without another hash, so its branch is empty.
    EXPECT_EQ(one.hashMerkleRoot, one.vtx[0].GetHash());
    EXPECT_TRUE(one.CollectMerkleBranch(0).empty());
    EXPECT_EQ(CBlock::VerifyMerkleBranch(one.vtx[0].GetHash(), {}, 0), one.hashMerkleRoot);
}

TEST(Block, EveryBranchLeadsToTheRoot)
{
    // Sizes up to 11 put an odd node at different levels: 11 nodes shrink to 6, 3, 2 and 1.
    for (int nTx = 1; nTx <= 11; nTx++) {
        CBlock block = MakeBlock(nTx);
        // Recompute the root level by level, independently of the tree code.
        std::vector<uint256> level;
        for (const CTransaction& tx : block.vtx)
            level.push_back(tx.GetHash());
        while (level.size() > 1) {
            std::vector<uint256> next;
            // The min pairs an odd last node with itself: of 5 nodes, i = 4 selects min(5, 4) = 4
            // as its partner.
            for (size_t i = 0; i < level.size(); i += 2)
                next.push_back(Pair(level[i], level[std::min(i + 1, level.size() - 1)]));
            level = next;
        }
        EXPECT_EQ(block.hashMerkleRoot, level[0]) << nTx;

        block.vMerkleTree.clear(); // a branch computes the tree when none is cached
        for (int i = 0; i < nTx; i++) {
            std::vector<uint256> branch = block.CollectMerkleBranch(i);
            EXPECT_EQ(CBlock::VerifyMerkleBranch(block.vtx[i].GetHash(), branch, i), block.hashMerkleRoot)
                << nTx << " transactions, index " << i;
        }
        EXPECT_TRUE(block.CollectMerkleBranch(-1).empty()) << nTx;
    }
}

TEST(Block, BranchOfAReusedBlockFitsItsTransactions)
{
    // The reader leaves vMerkleTree alone, so a reused object may carry the
    // tree of an earlier, smaller block.
    CBlock block = MakeBlock(1);
    const CBlock bigger = MakeBlock(5);
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << bigger;
    ss >> block;
    // Confirms the setup: a one-node tree now sits beside five transactions. Without that mismatch
    // the loop below would prove nothing about stale trees.
    ASSERT_EQ(block.vMerkleTree.size(), 1u);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(CBlock::VerifyMerkleBranch(block.vtx[i].GetHash(), block.CollectMerkleBranch(i), i),
                  bigger.hashMerkleRoot)
            << i;
}

TEST(Block, ProofOfStakePredicate)
{
    CTransaction coinbase;
    coinbase.vin.resize(1);
    coinbase.vout.push_back(CTxOut(0, CScript()));
    CTransaction coinstake;
    coinstake.vin.push_back(CTxIn(uint256(1), 0));
    // The empty first output, followed by a second one, marks a coinstake; the input must also
    // refer to a real outpoint.
    coinstake.vout.push_back(CTxOut(0, CScript()));
    coinstake.vout.push_back(CTxOut(COIN, CScript() << OP_1));

    CBlock block;
    block.vtx.push_back(coinbase);
    EXPECT_TRUE(block.IsProofOfWork());
    block.vtx.push_back(coinstake);
    EXPECT_TRUE(block.IsProofOfStake());
    EXPECT_FALSE(block.IsProofOfWork());
    // An ordinary transaction in second place, with one paying output, does not make the block
    // proof of stake.
    block.vtx[1] = MakeTx(1);
    EXPECT_TRUE(block.IsProofOfWork());
}

TEST(Block, ForgedTransactionCountFailsAfterOneBatch)
{
    std::vector<unsigned char> bytes = HeaderBytes(CBlock());
    // fe announces a four-byte count, lowest byte first: 40 42 0f 00 is 0x000f4240. One
    // transaction follows, so reading the second runs out of data.
    const std::vector<unsigned char> count = ParseHex("fe40420f00"); // 1,000,000
    bytes.insert(bytes.end(), count.begin(), count.end());
    const std::vector<unsigned char> tx = SerializedBytes(MakeTx(0));
    bytes.insert(bytes.end(), tx.begin(), tx.end());
    CDataStream ss(bytes, SER_NETWORK, PROTOCOL_VERSION);
    CBlock block;
    try {
        ss >> block;
        ADD_FAILURE() << "no error";
    } catch (const std::ios_base::failure& e) {
        EXPECT_NE(std::string(e.what()).find("end of data"), std::string::npos) << e.what();
    }
    // The vector may grow by a batch before the data proves short, but must not be sized from the
    // claimed count.
    EXPECT_LE(block.vtx.size(), (size_t)MAX_BLOCKTX_BATCH);
}

TEST(Block, Text)
{
    CBlock block = MakeBlock(1);
    // Changing the signature after the root is computed is harmless here, since neither the root
    // nor the header hash covers it.
    block.vchBlockSig = ParseHex("abcd");
    // Each tree node is printed with a space before it; one transaction gives one node.
    const std::string tree = " " + block.vMerkleTree[0].ToHexString();
    const std::string expected = "CBlock(hash=" + block.GetHash().ToHexString() +
                                 ", ver=7, hashPrevBlock=" + block.hashPrevBlock.ToHexString() +
                                 ", hashMerkleRoot=" + block.hashMerkleRoot.ToHexString() +
                                 ", nTime=1522096867, nBits=1f00ffff, nNonce=16909060, vtx=1, vchBlockSig=abcd)\n"
                                 "  " + block.vtx[0].ToString() + "\n"
                                 "  vMerkleTree: " + tree + "\n";
    EXPECT_EQ(block.ToString(), expected);

    CBlock empty;
    empty.nBits = 0x1d00ffff;
    EXPECT_NE(empty.ToString().find("nBits=1d00ffff"), std::string::npos);
    // The 16 characters are the whole last line, newline included: with no nodes, nothing follows
    // the label's space.
    EXPECT_EQ(empty.ToString().substr(empty.ToString().size() - 16), "  vMerkleTree: \n");
}
