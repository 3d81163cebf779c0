// The chain query commands through the command table: parameters, heights
// and hashes over a stored chain (so getblock reads real block files),
// blocks that can no longer be read, the stake difficulty, the pool and the
// rolling checkpoint.

#include "rpcblockchain.h"

#include "blockindex.h"
#include "chainstate.h"
#include "jsonwriter.h"
#include "rpcserver.h"
#include "util.h"
#include "utiltime.h"

#include "test/lib/chain/chainbuilder.h"
#include "test/lib/chain/testchain.h"
#include "test/lib/jsonutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace json_spirit;

namespace {

// The outcome of a call through the table ("ok" or "code message") and, when
// it succeeded, the reply as text.
struct Reply {
    std::string outcome;
    std::string text;
};

Reply Call(const std::string& method, const Array& params)
{
    Reply r;
    Value result;
    r.outcome = RPCOutcome([&] { result = tableRPC.execute(method, params); });
    if (r.outcome == "ok")
        r.text = write_string(result, false);
    return r;
}

Reply Call(const std::string& method, const std::string& paramsJSON = "[]")
{
    return Call(method, ReadJSON(paramsJSON).get_array());
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

std::string HashOf(const CBlockIndex* pindex) { return pindex->GetBlockHash().GetHex(); }

// A stored chain: genesis, five blocks on the tip, a side branch of two
// blocks from height 2, on the test network.
class ChainQueryTest : public ChainBuilderTest<CBaseChainParams::TESTNET>
{
protected:
    std::vector<CBlockIndex*> best; // by height
    std::vector<CBlockIndex*> side;

    void SetUp() override
    {
        best.push_back(chain.Genesis());
        for (int i = 0; i < 5; i++)
            best.push_back(chain.AddBlock());
        side.push_back(chain.AddBlock({}, best[2]));
        side.push_back(chain.AddBlock({}, side[0]));
    }

    // Overwrites the stored record of an entry's block, header included,
    // with zeros, as a damaged disk would.
    static void Clobber(const CBlockIndex* pindex)
    {
        const std::string path = (GetDataDir() / strprintf("blk%04u.dat", pindex->nFile)).string();
        FILE* file = fopen(path.c_str(), "r+b");
        ASSERT_NE(file, nullptr) << path;
        ASSERT_EQ(fseek(file, pindex->nBlockPos, SEEK_SET), 0);
        const std::vector<unsigned char> zeros(BLOCK_HEADER_SIZE, 0);
        ASSERT_EQ(fwrite(zeros.data(), 1, zeros.size(), file), zeros.size());
        fclose(file);
    }
};

} // namespace

TEST(ChainQueries, HelpAndParameterChecks)
{
    const std::string getblockUsage = "getblock <hash> [txinfo]\ntxinfo optional to print more detailed tx info\n"
                                      "Returns details of a block with given block-hash.";
    const std::string bynumberUsage = "getblockbynumber <number> [txinfo]\ntxinfo optional to print more detailed tx "
                                      "info\nReturns details of a block with given block-number.";
    const std::string hashUsage = "getblockhash <index>\nReturns hash of block in best-block-chain at <index>.";
    const std::string mib(1 << 20, 'f');
    const std::string mibText = "\"" + mib + "\"";
    struct Case {
        const char* method;
        std::string params;
        std::string outcome;
    };
    const Case cases[] = {
        {"getbestblockhash", "[1]", "-1 getbestblockhash\nReturns the hash of the best block in the longest block chain."},
        {"getblockcount", "[0]", "-1 getblockcount\nReturns the number of blocks in the longest block chain."},
        {"getblockcount", "[null]", "-1 getblockcount\nReturns the number of blocks in the longest block chain."},
        {"getdifficulty", "[\"x\"]", "-1 getdifficulty\nReturns the difficulty as a multiple of the minimum difficulty."},
        {"getrawmempool", "[[]]", "-1 getrawmempool\nReturns all transaction ids in memory pool."},
        {"getcheckpoint", "[{}]", "-1 getcheckpoint\nShow info of synchronized checkpoint.\n"},
        {"getblock", "[]", "-1 " + getblockUsage},
        {"getblock", "[\"00\", true, 1]", "-1 " + getblockUsage},
        {"getblockbynumber", "[]", "-1 " + bynumberUsage},
        {"getblockbynumber", "[0, false, 0]", "-1 " + bynumberUsage},
        {"getblockhash", "[]", "-1 " + hashUsage},
        {"getblockhash", "[0, 0]", "-1 " + hashUsage},
        // Kinds, checked as each parameter is read.
        {"getblockhash", "[\"1\"]", "-1 value is type str, expected int"},
        {"getblockhash", "[1.0]", "-1 value is type real, expected int"},
        {"getblockhash", "[null]", "-1 value is type null, expected int"},
        {"getblockhash", "[" + mibText + "]", "-1 value is type str, expected int"},
        {"getblockbynumber", "[\"0\"]", "-1 value is type str, expected int"},
        {"getblockbynumber", "[[0]]", "-1 value is type array, expected int"},
        {"getblock", "[0]", "-1 value is type int, expected str"},
        {"getblock", "[{}]", "-1 value is type obj, expected str"},
        // Without any chain the hash is looked up (and not found) first; a
        // height is out of range.
        {"getblock", "[\"00\", 1]", "-5 Block not found"},
        {"getblock", "[" + mibText + ", true]", "-5 Block not found"},
        {"getblockbynumber", "[0, \"yes\"]", "-1 Block number out of range."},
        {"getblockhash", "[0]", "-1 Block number out of range."},
        {"getcheckpoint", "[]", "-1 No block chain loaded"},
    };
    TestChain restore;
    {
        LOCK(cs_main);
        pindexBest = nullptr;
        pindexGenesisBlock = nullptr;
        nBestHeight = -1;
        hashBestChain = uint256();
    }
    for (const Case& c : cases)
        EXPECT_EQ(Call(c.method, c.params).outcome, c.outcome) << c.method << " " << c.params.substr(0, 40);
    // Without a chain: height -1, difficulty 1, an empty pool.
    EXPECT_EQ(Call("getblockcount").text, "-1");
    EXPECT_EQ(Call("getdifficulty").text, "1.00000000");
    EXPECT_EQ(Call("getrawmempool").text, "[]");
    EXPECT_EQ(Call("getbestblockhash").text, Quoted(std::string(64, '0')));
}

TEST_F(ChainQueryTest, HeightsAndHashes)
{
    const std::string outOfRange = "-1 Block number out of range.";
    struct Case {
        std::string param;
        std::string outcome;
        int nHeight; // of the block named when "ok"
    };
    const Case cases[] = {
        {"0", "ok", 0},
        {"3", "ok", 3},
        {"5", "ok", 5},
        {"6", outOfRange, 0},
        {"-1", outOfRange, 0},
        {"2147483647", outOfRange, 0},
        // Heights are read as 32-bit ints: 2^31 wraps to a negative height,
        // 2^32 + 4 to height 4.
        {"2147483648", outOfRange, 0},
        {"4294967300", "ok", 4},
        {"-4294967295", "ok", 1},
    };
    for (const Case& c : cases) {
        const Reply hash = Call("getblockhash", "[" + c.param + "]");
        EXPECT_EQ(hash.outcome, c.outcome) << c.param;
        const Reply block = Call("getblockbynumber", "[" + c.param + "]");
        EXPECT_EQ(block.outcome, c.outcome) << c.param;
        if (c.outcome != "ok")
            continue;
        EXPECT_EQ(hash.text, Quoted(HashOf(best[c.nHeight]))) << c.param;
        EXPECT_EQ(block.text, Call("getblock", "[" + hash.text + "]").text) << c.param;
    }

    EXPECT_EQ(Call("getblockcount").text, "5");
    EXPECT_EQ(Call("getbestblockhash").text, Quoted(HashOf(best[5])));
    EXPECT_EQ(Call("getbestblockhash").text, Call("getblockhash", "[5]").text);
}

// A chain whose links do not reach a height (an index loaded with a hole)
// answers that height as out of range instead of following a null entry.
TEST_F(ChainQueryTest, HeightTheLinksDoNotReach)
{
    {
        LOCK(cs_main);
        best[2]->pnext = nullptr;
        best[3]->pprev = nullptr;
    }
    for (const char* method : {"getblockhash", "getblockbynumber"}) {
        // Each walk starts at an end: height 2, the middle, from the tip,
        // which reaches down to 3 only.
        for (int h = 0; h <= 5; h++) {
            {
                LOCK(cs_main);
                pindexLastByHeight = nullptr;
            }
            const Reply reply = Call(method, strprintf("[%d]", h));
            EXPECT_EQ(reply.outcome, h == 2 ? "-1 Block number out of range." : "ok") << method << " " << h;
        }
    }
    LOCK(cs_main);
    best[2]->pnext = best[3];
    best[3]->pprev = best[2];
}

TEST_F(ChainQueryTest, BlocksByHashAndByNumber)
{
    // By number, with and without details, is byte for byte the block by hash.
    for (int h = 0; h <= 5; h++) {
        for (const char* details : {"", ", false", ", true"}) {
            const std::string hash = Quoted(HashOf(best[h]));
            const Reply byNumber = Call("getblockbynumber", "[" + std::to_string(h) + details + "]");
            const Reply byHash = Call("getblock", "[" + hash + details + "]");
            ASSERT_EQ(byHash.outcome, "ok") << h << details;
            EXPECT_EQ(byNumber.text, byHash.text) << h << details;
            const Object obj = ReadJSON(byHash.text).get_obj();
            EXPECT_EQ(find_value(obj, "hash"), Value(HashOf(best[h]))) << h;
            EXPECT_EQ(find_value(obj, "confirmations"), Value(5 - h + 1)) << h;
            const Array& vtx = find_value(obj, "tx").get_array();
            ASSERT_EQ(vtx.size(), chain.Block(best[h]).vtx.size()) << h;
            for (size_t i = 0; i < vtx.size(); i++) {
                const std::string txid = chain.Block(best[h]).vtx[i].GetHash().GetHex();
                if (std::string(details) == ", true") {
                    EXPECT_EQ(MemberNames(vtx[i].get_obj()), "txid txid version time locktime vin vout") << h;
                    EXPECT_EQ(find_value(vtx[i].get_obj(), "txid"), Value(txid)) << h;
                } else {
                    EXPECT_EQ(vtx[i], Value(txid)) << h;
                }
            }
        }
    }

    // The side branch is found by hash only, off the best chain.
    const Object sideObj = ReadJSON(Call("getblock", "[" + Quoted(HashOf(side[1])) + "]").text).get_obj();
    EXPECT_EQ(find_value(sideObj, "confirmations"), Value(-1));
    EXPECT_EQ(find_value(sideObj, "height"), Value(4));
    EXPECT_EQ(find_value(sideObj, "previousblockhash"), Value(HashOf(side[0])));
    EXPECT_TRUE(find_value(sideObj, "nextblockhash").is_null());

    // The hash text as SetFromHex reads it: leading blanks and "0x" skipped,
    // reading stops at the first other character.
    const std::string h3 = HashOf(best[3]);
    struct Case {
        std::string hash;
        std::string outcome;
    };
    const Case cases[] = {
        {"  0x" + h3, "ok"},
        {h3 + "!and more", "ok"},
        {"00" + h3, "ok"}, // digits beyond 64 drop out at the front
        {"", "-5 Block not found"},
        {"zz", "-5 Block not found"},
        {h3.substr(1), "-5 Block not found"},
        {std::string(64, '0'), "-5 Block not found"},
        {"x" + h3, "-5 Block not found"},
    };
    for (const Case& c : cases) {
        const Reply r = Call("getblock", Array{Value(c.hash)});
        EXPECT_EQ(r.outcome, c.outcome) << c.hash;
        if (c.outcome == "ok") {
            EXPECT_EQ(r.text, Call("getblockbynumber", "[3]").text) << c.hash;
        }
    }
    EXPECT_EQ(Call("getblock", Array{Value(h3), Value("true")}).outcome, "-1 value is type str, expected bool");
    EXPECT_EQ(Call("getblockbynumber", "[3, 1]").outcome, "-1 value is type int, expected bool");
}

TEST_F(ChainQueryTest, UnreadableBlockIsAnErrorNotAReply)
{
    struct Case {
        const char* name;
        int nHeight;
        bool fRemoveFile;
    };
    const Case cases[] = {
        {"record overwritten", 3, false},
        {"block file gone", 4, true},
    };
    for (const Case& c : cases) {
        const std::string hash = Quoted(HashOf(best[c.nHeight]));
        const std::string number = std::to_string(c.nHeight);
        ASSERT_EQ(Call("getblock", "[" + hash + "]").outcome, "ok") << c.name;
        if (c.fRemoveFile)
            ASSERT_EQ(std::remove((GetDataDir() / "blk0001.dat").string().c_str()), 0);
        else
            Clobber(best[c.nHeight]);
        for (const char* details : {"", ", true"}) {
            EXPECT_EQ(Call("getblock", "[" + hash + details + "]").outcome, "-1 Can't read block from disk") << c.name;
            EXPECT_EQ(Call("getblockbynumber", "[" + number + details + "]").outcome, "-1 Can't read block from disk")
                << c.name;
        }
        // The commands that need no block record still answer.
        EXPECT_EQ(Call("getblockhash", "[" + number + "]").text, hash) << c.name;
        EXPECT_EQ(Call("getblockcount").text, "5") << c.name;
        if (!c.fRemoveFile) {
            EXPECT_EQ(Call("getblock", "[" + Quoted(HashOf(best[2])) + "]").outcome, "ok") << c.name;
        }
    }
}

TEST(ChainQueries, DifficultyOfTheLatestStakeBlock)
{
    struct Block {
        bool fStake;
        unsigned int nBits;
    };
    struct Case {
        const char* name;
        std::vector<Block> blocks; // after a genesis work entry of 0x1e0ffff0
        std::string expected;
    };
    const Case cases[] = {
        {"genesis only", {}, "0.00024414"},
        {"work blocks only", {{false, 0x1d00ffff}, {false, 0x1c0ffff0}}, "0.00024414"},
        {"the tip is the stake block", {{true, 0x1d00ffff}, {false, 0x1c0ffff0}, {true, 0x1c0ffff0}}, "16.00000000"},
        {"work blocks above the stake block", {{true, 0x1d00ffff}, {false, 0x1c0ffff0}}, "1.00000000"},
    };
    for (const Case& c : cases) {
        TestChain chain;
        CBlockIndex* p = chain.Add(nullptr, false, 0, 0x1e0ffff0);
        for (const Block& b : c.blocks)
            p = chain.Add(p, b.fStake, 0, b.nBits);
        chain.SetBest(p);
        // A stake block on a side branch does not count.
        chain.Add(chain.Add(p->pprev ? p->pprev : p, true, 0, 0x1e00ffff));
        EXPECT_EQ(Call("getdifficulty").text, c.expected) << c.name;
    }
}

TEST(ChainQueries, RawMempoolInAscendingOrder)
{
    EXPECT_EQ(Call("getrawmempool").text, "[]");
    std::vector<uint256> hashes;
    for (uint32_t n = 0; n < 5; n++) {
        CTransaction tx;
        tx.nTime = n;
        tx.vin.push_back(CTxIn(COutPoint(uint256(n + 1), 0)));
        tx.vout.push_back(CTxOut(COIN, CScript() << OP_TRUE));
        mempool.addUnchecked(tx.GetHash(), tx);
        hashes.push_back(tx.GetHash());
    }
    std::sort(hashes.begin(), hashes.end());
    std::string expected;
    for (const uint256& hash : hashes)
        expected += (expected.empty() ? "" : ",") + Quoted(hash.GetHex());
    EXPECT_EQ(Call("getrawmempool").text, "[" + expected + "]");
    // The text order is the numeric order.
    for (size_t i = 1; i < hashes.size(); i++)
        EXPECT_LT(hashes[i - 1].GetHex(), hashes[i].GetHex());
    mempool.clear();
}

TEST(ChainQueries, RollingCheckpoint)
{
    struct Case {
        int nBestHeight;
        int nCheckpointHeight;
    };
    const Case cases[] = {{0, 0}, {4999, 0}, {5000, 0}, {5001, 1}, {12000, 7000}};
    for (const Case& c : cases) {
        TestChain chain;
        const unsigned int nStart = 1522095587;
        chain.Build(c.nBestHeight, nStart, 60);
        const CBlockIndex* pcheckpoint;
        {
            LOCK(cs_main);
            pcheckpoint = FindBlockByHeight(c.nCheckpointHeight);
        }
        const int64_t nTime = nStart + 60 * (int64_t)c.nCheckpointHeight;
        EXPECT_EQ(Call("getcheckpoint").text, "{\"synccheckpoint\":" + Quoted(HashOf(pcheckpoint)) + ",\"height\":" +
                                                  std::to_string(c.nCheckpointHeight) + ",\"timestamp\":" +
                                                  Quoted(DateTimeStrFormat("%Y-%m-%d %H:%M:%S UTC", nTime)) +
                                                  ",\"policy\":\"rolling\"}")
            << c.nBestHeight;
    }
    // The time is UTC, in that pattern.
    EXPECT_EQ(DateTimeStrFormat("%Y-%m-%d %H:%M:%S UTC", 1522095587), "2018-03-26 20:19:47 UTC");
}
