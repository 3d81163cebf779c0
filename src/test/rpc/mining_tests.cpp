// The mining and staking commands through the command table's dispatcher, on
// a chain mined on the test-only set (work a few scrypt hashes meet), with a
// wallet file whose pool pays the blocks and a peer on a socket pair; the main
// network's limits over a hand-built index.

#include "rpcmining.h"

#include "bignum.h"
#include "block.h"
#include "blockfile.h"
#include "blockindex.h"
#include "chainparams.h"
#include "chainstate.h"
#include "db.h"
#include "hash.h"
#include "jsonwriter.h"
#include "miner.h"
#include "reward.h"
#include "rpcserver.h"
#include "scrypt.h"
#include "serialize.h"
#include "txadmission.h"
#include "utilstrencodings.h"
#include "timedata.h"
#include "util.h"
#include "utiltime.h"
#include "version.h"
#include "wallet.h"

#include "test/lib/chain/minedchain.h"
#include "test/lib/chain/testchain.h"
#include "test/lib/jsonutil.h"
#include "test/lib/miningstate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace json_spirit;

namespace {

Value Call(const std::string& strMethod, const std::string& strParams = "[]")
{
    return tableRPC.execute(strMethod, ReadJSON(strParams).get_array());
}

std::string Outcome(const std::string& strMethod, const std::string& strParams = "[]")
{
    return RPCOutcome([&] { Call(strMethod, strParams); });
}

std::string Text(const Value& v) { return write_string(v, false); }

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

const Value& Member(const Value& obj, const std::string& name) { return find_value(obj.get_obj(), name); }

std::vector<unsigned char> ReverseWords(std::vector<unsigned char> vch)
{
    for (size_t i = 0; i + 4 <= vch.size(); i += 4)
        std::reverse(vch.begin() + i, vch.begin() + i + 4);
    return vch;
}

// The data text of a getwork reply with a nonce whose scrypt hash meets the
// block's bits, found here over the 80 header bytes.
std::string SolveData(const std::string& strData)
{
    std::vector<unsigned char> header = ReverseWords(ParseHex(strData));
    unsigned int nBits = header[72] | (header[73] << 8) | (header[74] << 16) | ((unsigned int)header[75] << 24);
    const uint256 target = CBigNum().SetCompact(nBits).getuint256();
    for (uint32_t nNonce = 0;; nNonce++) {
        for (int i = 0; i < 4; i++)
            header[76 + i] = (nNonce >> (8 * i)) & 0xff;
        if (scrypt_blockhash(header.data()) <= target)
            break;
    }
    return HexStr(ReverseWords(header));
}

// The "coinbase" and "merkle" members of a getworkex reply.
CTransaction CoinbaseOf(const Value& work)
{
    const std::vector<unsigned char> vch = ParseHex(Member(work, "coinbase").get_str());
    CDataStream ss(vch, SER_NETWORK, PROTOCOL_VERSION);
    CTransaction tx;
    ss >> tx;
    return tx;
}

std::vector<uint256> BranchOf(const Value& work)
{
    std::vector<uint256> vBranch;
    for (const Value& v : Member(work, "merkle").get_array()) {
        const std::vector<unsigned char> vch = ParseHex(v.get_str());
        uint256 h;
        std::copy(vch.begin(), vch.end(), h.begin());
        vBranch.push_back(h);
    }
    return vBranch;
}

template <typename T>
std::string NetworkHex(const T& obj)
{
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << obj;
    return HexStr(ss.begin(), ss.end());
}

class MiningCommandsTest : public MinedChainTest
{
protected:
    MiningWalletState state;
    TestPeer& peer = state.peer;

    void SetUp() override { chain.Mine(5); }

    int Height()
    {
        LOCK(cs_main);
        return nBestHeight;
    }

    // Solved work of getwork (or getworkex) accepted: the height grows by 1.
    void MineThroughGetwork(const std::string& strCommand = "getwork")
    {
        const int nHeight = Height();
        const std::string strData = Member(Call(strCommand), "data").get_str();
        ASSERT_EQ(Text(Call(strCommand, "[" + Quoted(SolveData(strData)) + "]")), "true");
        EXPECT_EQ(Height(), nHeight + 1);
    }

    // A transaction spending the coinbase of the block at nHeight (paid to
    // test key 0) and its child; both in the pool.
    std::vector<CTransaction> ParentAndChild(int nHeight)
    {
        LOCK(cs_main);
        CBlockIndex* pindex = pindexBest;
        while (pindex->nHeight > nHeight)
            pindex = pindex->pprev;
        CBlock block;
        EXPECT_TRUE(ReadBlockFromDisk(block, pindex, true));
        const TestCoin coinbase{block.vtx[0], 0};
        CTransaction parent = SignedSpend({coinbase}, {CTxOut(coinbase.Output().nValue - COIN, TestKeyScript(1))});
        CTransaction child = SignedSpend({TestCoin{parent, 0}}, {CTxOut(parent.vout[0].nValue - COIN, TestKeyScript(2))});
        EXPECT_TRUE(AcceptToMemoryPool(mempool, parent, false, nullptr));
        // Admission keeps a spend of a pool transaction as an orphan until
        // its parent has a block, so the child goes into the pool directly.
        mempool.addUnchecked(child.GetHash(), child);
        return {parent, child};
    }
};

} // namespace

// ---------------------------------------------------------------------------
// Status
// ---------------------------------------------------------------------------

TEST_F(MiningCommandsTest, StatusMembersInOrderAndKind)
{
    const Value mining = Call("getmininginfo");
    EXPECT_EQ(MemberNames(mining.get_obj()),
              "blocks currentblocksize currentblocktx difficulty blockvalue netmhashps netstakeweight errors pooledtx "
              "stakeweight testnet");
    EXPECT_EQ(Member(mining, "blocks").get_int64(), Height());
    EXPECT_EQ(Member(mining, "difficulty").type(), real_type);
    EXPECT_EQ(Member(mining, "netstakeweight").type(), real_type);
    EXPECT_EQ(Text(Member(mining, "stakeweight")), "{\"minimum\":0,\"maximum\":0,\"combined\":0}");
    EXPECT_EQ(Member(mining, "testnet").get_bool(), false); // the test-only set is not the test network
    EXPECT_EQ(Member(mining, "blockvalue"), Call("getsubsidy"));

    mapArgs["-staking"] = "0";
    const Value staking = Call("getstakinginfo");
    EXPECT_EQ(MemberNames(staking.get_obj()),
              "enabled staking errors currentblocksize currentblocktx pooledtx difficulty search-interval weight "
              "netstakeweight expectedtime");
    EXPECT_EQ(Member(staking, "enabled").get_bool(), false);
    EXPECT_EQ(Member(staking, "staking").get_bool(), false);
    EXPECT_EQ(Member(staking, "netstakeweight").type(), int_type);
    EXPECT_EQ(Member(staking, "weight").get_int64(), 0);
    EXPECT_EQ(Member(staking, "expectedtime").get_int64(), 0);

    // The parameter of getsubsidy is not read.
    EXPECT_EQ(Call("getsubsidy", "[{\"any\":1}]"), Call("getsubsidy"));
    EXPECT_EQ(Outcome("getsubsidy", "[1,2]").substr(0, 14), "-1 getsubsidy ");
}

TEST_F(MiningCommandsTest, StakeSubsidyRefusals)
{
    CBlock block;
    {
        LOCK(cs_main);
        ASSERT_TRUE(ReadBlockFromDisk(block, pindexBest->pprev, true));
    }
    CTransaction spend;
    spend.nTime = block.vtx[0].nTime + 1;
    spend.vin.push_back(CTxIn(COutPoint(block.vtx[0].GetHash(), 7)));
    spend.vout.push_back(CTxOut(COIN, TestKeyScript(0)));

    struct Case {
        const char* params;
        std::string expected;
    };
    const Case cases[] = {
        {"[5]", "-3 Expected type str, got int"},
        {"[\"zz\"]", "-22 TX decode failed"},
        {"[\"0100\"]", "-22 TX decode failed"},
        {"[]", "-1 getstakesubsidy <hex string>\nReturns proof-of-stake subsidy value for the specified coinstake."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Outcome("getstakesubsidy", c.params), c.expected) << c.params;
    // An output index the spent transaction lacks earns no coin age (as
    // block connection counts it); a spend stamped before what it spends has
    // none that can be computed.
    EXPECT_EQ(Call("getstakesubsidy", "[" + Quoted(NetworkHex(spend)) + "]").get_int64(), Call("getsubsidy").get_int64());
    spend.vin[0].prevout.n = 0;
    spend.nTime = block.vtx[0].nTime - 1;
    EXPECT_EQ(Outcome("getstakesubsidy", "[" + Quoted(NetworkHex(spend)) + "]"), "-1 GetCoinAge failed");

    spend.nTime = block.vtx[0].nTime + 1;
    const Value subsidy = Call("getstakesubsidy", "[" + Quoted(NetworkHex(spend)) + "]");
    EXPECT_TRUE(subsidy.is_uint64());
    EXPECT_EQ(subsidy.get_int64(), Call("getsubsidy").get_int64()); // the coin age does not count
}

// ---------------------------------------------------------------------------
// getwork and getworkex
// ---------------------------------------------------------------------------

TEST_F(MiningCommandsTest, GetworkForm)
{
    const Value work = Call("getwork");
    EXPECT_EQ(MemberNames(work.get_obj()), "midstate data hash1 target");
    EXPECT_EQ(Member(work, "hash1").get_str(), std::string(64, '0') + "00000080" + std::string(48, '0') + "00010000");
    const std::string strData = Member(work, "data").get_str();
    ASSERT_EQ(strData.size(), 256u);
    EXPECT_EQ(strData.substr(160), "00000080" + std::string(80, '0') + "80020000");

    // The header is the block on the tip; the target is the bits' number
    // with its least significant byte first.
    const std::vector<unsigned char> header = ReverseWords(ParseHex(strData));
    uint256 hashPrev;
    std::copy(header.begin() + 4, header.begin() + 36, hashPrev.begin());
    {
        LOCK(cs_main);
        EXPECT_EQ(hashPrev, pindexBest->GetBlockHash());
    }
    const unsigned int nBits = header[72] | (header[73] << 8) | (header[74] << 16) | ((unsigned int)header[75] << 24);
    const uint256 target = CBigNum().SetCompact(nBits).getuint256();
    EXPECT_EQ(Member(work, "target").get_str(), HexStr(target.begin(), target.end()));

    // Again within 60 s: the same block with a new extra nonce.
    const std::string strData2 = Member(Call("getwork"), "data").get_str();
    EXPECT_EQ(strData2.substr(0, 72), strData.substr(0, 72));
    EXPECT_NE(strData2.substr(72, 64), strData.substr(72, 64));
    EXPECT_EQ(Member(Call("getwork"), "hash1"), Member(work, "hash1"));
}

// Within one second on one tip both commands build the same block: one
// extra-nonce counter keeps every piece of work they hand out distinct, so
// neither takes the other's.
TEST_F(MiningCommandsTest, WorkOfBothCommandsIsDistinct)
{
    SetMockTime(GetTime());
    std::set<std::string> setRoots;
    std::vector<std::pair<std::string, std::string> > vHanded; // command, data
    for (int i = 0; i < 3; i++) {
        for (const char* pszCommand : {"getwork", "getworkex"}) {
            const std::string strData = Member(Call(pszCommand), "data").get_str();
            EXPECT_TRUE(setRoots.insert(strData.substr(72, 64)).second) << pszCommand << " " << i;
            vHanded.emplace_back(pszCommand, strData);
        }
    }
    // Solved, the first piece is the other command's no more; its own takes it.
    const int nHeight = Height();
    const std::string strSolved = SolveData(vHanded[0].second);
    EXPECT_EQ(Text(Call("getworkex", "[" + Quoted(strSolved) + "]")), "false");
    EXPECT_EQ(Height(), nHeight);
    EXPECT_EQ(Text(Call("getwork", "[" + Quoted(strSolved) + "]")), "true");
    EXPECT_EQ(Height(), nHeight + 1);
    SetMockTime(0);
}

TEST_F(MiningCommandsTest, SolvedWorkIsAcceptedOnceAndOnlyOnItsTip)
{
    const std::string strOld = Member(Call("getwork"), "data").get_str();
    // A second later: the two commands' blocks differ in their coinbase's
    // time stamp as well as in their extra nonces.
    SetMockTime(GetTime() + 1);
    const std::string strOldEx = Member(Call("getworkex"), "data").get_str();
    // Each command knows only its own work.
    EXPECT_EQ(Text(Call("getworkex", "[" + Quoted(strOld) + "]")), "false");
    EXPECT_EQ(Text(Call("getwork", "[" + Quoted(strOldEx) + "]")), "false");

    MineThroughGetwork();
    // Work handed out before the tip changed is forgotten.
    EXPECT_EQ(Text(Call("getwork", "[" + Quoted(SolveData(strOld)) + "]")), "false");
    MineThroughGetwork("getworkex");

    struct Case {
        const char* command;
        size_t nDigits;
    };
    const Case cases[] = {{"getwork", 254}, {"getwork", 258}, {"getworkex", 254}, {"getworkex", 258}, {"getwork", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(Outcome(c.command, "[" + Quoted(std::string(c.nDigits, 'a')) + "]"), "-8 Invalid parameter")
            << c.command << " " << c.nDigits;
    const Array huge{Value(std::string(32 << 20, '0'))}; // 16 MiB of bytes
    EXPECT_EQ(RPCOutcome([&] { tableRPC.execute("getwork", huge); }), "-8 Invalid parameter");
    EXPECT_EQ(Outcome("getwork", "[5]"), "-1 value is type int, expected str");
}

TEST_F(MiningCommandsTest, GetworkexCoinbaseAndMerkleBranch)
{
    const Value work = Call("getworkex");
    EXPECT_EQ(MemberNames(work.get_obj()), "data target coinbase merkle");

    // The merkle root rebuilt from the coinbase and the branch is the
    // header's.
    const std::vector<unsigned char> header = ReverseWords(ParseHex(Member(work, "data").get_str()));
    uint256 hashMerkleRoot;
    std::copy(header.begin() + 36, header.begin() + 68, hashMerkleRoot.begin());
    const CTransaction coinbase = CoinbaseOf(work);
    EXPECT_EQ(CBlock::VerifyMerkleBranch(coinbase.GetHash(), BranchOf(work), 0), hashMerkleRoot);
    {
        LOCK(cs_main);
        EXPECT_GE(header[68] | (header[69] << 8) | (header[70] << 16) | ((int64_t)header[71] << 24),
                  pindexBest->GetBlockTime() - 119);
    }

    // A replacement that is not a coinbase leaves the saved block as it was.
    const std::string strData = SolveData(Member(work, "data").get_str());
    CTransaction noInputs;
    noInputs.vout.push_back(CTxOut(COIN, TestKeyScript(3)));
    CTransaction twoInputs = coinbase;
    twoInputs.vin.push_back(coinbase.vin[0]);
    CTransaction noOutputs = coinbase;
    noOutputs.vout.clear();
    for (const CTransaction& tx : {noInputs, twoInputs, noOutputs})
        EXPECT_EQ(Text(Call("getworkex", "[" + Quoted(strData) + "," + Quoted(NetworkHex(tx)) + "]")), "false");
    EXPECT_EQ(RPCOutcome([&] { Call("getworkex", "[" + Quoted(strData) + ",\"0100\"]"); }).substr(0, 3), "-1 ");

    // Another payee's coinbase is paid once the work is solved. The data
    // keeps the handed-out merkle root, by which the node finds its block;
    // the proof is over the header with the replacement's root.
    const Value again = Call("getworkex");
    std::vector<unsigned char> headerAgain = ReverseWords(ParseHex(Member(again, "data").get_str()));
    CTransaction other = CoinbaseOf(again);
    other.vout[0].scriptPubKey = TestKeyScript(3);
    CBlock solved;
    {
        CDataStream ss(headerAgain.data(), headerAgain.data() + 80, SER_NETWORK, PROTOCOL_VERSION);
        ss >> solved.nVersion >> solved.hashPrevBlock >> solved.hashMerkleRoot >> solved.nTime >> solved.nBits >>
            solved.nNonce;
    }
    solved.hashMerkleRoot = CBlock::VerifyMerkleBranch(other.GetHash(), BranchOf(again), 0);
    SolveWork(solved);
    for (int i = 0; i < 4; i++)
        headerAgain[76 + i] = (solved.nNonce >> (8 * i)) & 0xff;
    const int nHeight = Height();
    EXPECT_EQ(Text(Call("getworkex", "[" + Quoted(HexStr(ReverseWords(headerAgain))) + "," + Quoted(NetworkHex(other)) + "]")),
              "true");
    ASSERT_EQ(Height(), nHeight + 1);
    CBlock tip;
    {
        LOCK(cs_main);
        ASSERT_TRUE(ReadBlockFromDisk(tip, pindexBest, true));
    }
    EXPECT_EQ(tip.vtx[0].vout[0].scriptPubKey, TestKeyScript(3));

    // The command goes on working after all that.
    MineThroughGetwork("getworkex");
}

// ---------------------------------------------------------------------------
// getblocktemplate and submitblock
// ---------------------------------------------------------------------------

TEST_F(MiningCommandsTest, TemplateDescribesTheBlock)
{
    const std::vector<CTransaction> family = ParentAndChild(1);
    const Value tmpl = Call("getblocktemplate");
    EXPECT_EQ(MemberNames(tmpl.get_obj()),
              "version previousblockhash transactions coinbaseaux coinbasevalue target mintime mutable noncerange "
              "sigoplimit sizelimit curtime bits height");
    {
        LOCK(cs_main);
        EXPECT_EQ(Member(tmpl, "previousblockhash").get_str(), pindexBest->GetBlockHash().GetHex());
        EXPECT_EQ(Member(tmpl, "mintime").get_int64(), pindexBest->GetBlockTime() - 119);
        EXPECT_EQ(Member(tmpl, "height").get_int64(), pindexBest->nHeight + 1);
    }
    EXPECT_EQ(Text(Member(tmpl, "coinbaseaux")), "{\"flags\":\"\"}");
    EXPECT_EQ(Text(Member(tmpl, "mutable")), "[\"time\",\"transactions\",\"prevblock\"]");
    EXPECT_EQ(Text(Member(tmpl, "noncerange")), "\"00000000ffffffff\"");
    EXPECT_EQ(Member(tmpl, "sigoplimit").get_int64(), 60000);
    EXPECT_EQ(Member(tmpl, "sizelimit").get_int64(), 3000000);
    const unsigned int nBits = std::stoul(Member(tmpl, "bits").get_str(), nullptr, 16);
    EXPECT_EQ(Member(tmpl, "bits").get_str().size(), 8u);
    EXPECT_EQ(Member(tmpl, "target").get_str(), CBigNum().SetCompact(nBits).getuint256().GetHex());

    const Array& txs = Member(tmpl, "transactions").get_array();
    ASSERT_EQ(txs.size(), 2u);
    for (size_t i = 0; i < 2; i++) {
        EXPECT_EQ(MemberNames(txs[i].get_obj()), "data hash fee depends sigops");
        EXPECT_EQ(Member(txs[i], "data").get_str(), NetworkHex(family[i]));
        EXPECT_EQ(Member(txs[i], "hash").get_str(), family[i].GetHash().GetHex());
        EXPECT_EQ(Member(txs[i], "fee").get_int64(), COIN);
        EXPECT_EQ(Member(txs[i], "sigops").get_int64(), 1);
    }
    EXPECT_EQ(Text(Member(txs[0], "depends")), "[]");
    EXPECT_EQ(Text(Member(txs[1], "depends")), "[1]");
    EXPECT_EQ(Member(tmpl, "coinbasevalue").get_int64(),
              GetProofOfWorkReward((int)Member(tmpl, "height").get_int64(), 2 * COIN));

    // Within 5 s the same block, whatever the pool does; the parameter
    // forms that ask for a template.
    CTransaction grandchild = SignedSpend({TestCoin{family[1], 0}}, {CTxOut(family[1].vout[0].nValue - COIN, TestKeyScript(0))});
    mempool.addUnchecked(grandchild.GetHash(), grandchild);
    for (const char* params : {"[]", "[{}]", "[{\"mode\":null}]", "[{\"mode\":\"template\",\"other\":1}]"}) {
        const Value again = Call("getblocktemplate", params);
        EXPECT_EQ(Member(again, "transactions"), Member(tmpl, "transactions")) << params;
        EXPECT_EQ(Member(again, "coinbasevalue"), Member(tmpl, "coinbasevalue")) << params;
    }

    struct Case {
        const char* params;
        const char* expected;
    };
    const Case cases[] = {
        {"[{\"mode\":\"proposal\"}]", "-8 Invalid mode"},
        {"[{\"mode\":5}]", "-8 Invalid mode"},
        {"[5]", "-1 value is type int, expected obj"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Outcome("getblocktemplate", c.params), c.expected) << c.params;
}

TEST_F(MiningCommandsTest, SubmittedBlocks)
{
    CBlock block = chain.MineOnTip();
    MinedChain::AdvanceClock(block.nTime);
    const std::string strBlock = NetworkHex(block);
    const int nHeight = Height();
    EXPECT_EQ(Text(Call("submitblock", "[" + Quoted(strBlock) + "]")), "null");
    EXPECT_EQ(Height(), nHeight + 1);
    EXPECT_EQ(Text(Call("submitblock", "[" + Quoted(strBlock) + ",{\"ignored\":true}]")), "\"rejected\"");

    struct Case {
        std::string params;
        std::string expected;
    };
    const Case cases[] = {
        {"[" + Quoted(strBlock.substr(0, strBlock.size() - 2)) + "]", "-22 Block decode failed"},
        {"[\"\"]", "-22 Block decode failed"},
        {"[\"zz\"]", "-22 Block decode failed"},
        {"[7]", "-1 value is type int, expected str"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Outcome("submitblock", c.params), c.expected) << c.params;

    // Safe mode refuses submitblock alone of these commands.
    mapArgs["-testsafemode"] = "1";
    EXPECT_EQ(Outcome("submitblock", "[" + Quoted(strBlock) + "]"), "-2 Safe mode: test");
    for (const char* command : {"getwork", "getworkex", "getblocktemplate", "getmininginfo", "getstakinginfo",
                                "getsubsidy"})
        EXPECT_EQ(Outcome(command), "ok") << command;
}

TEST_F(MiningCommandsTest, KernelParameters)
{
    EXPECT_EQ(Text(Call("checkkernel", "[[]]")), "{\"found\":false}");
    EXPECT_EQ(Text(Call("checkkernel", "[[], true]")), "{\"found\":false}");

    struct Case {
        const char* params;
        const char* expected;
    };
    const Case cases[] = {
        {"[[{\"vout\":0}]]", "-8 Invalid parameter, missing txid key"},
        {"[[{\"txid\":5,\"vout\":0}]]", "-8 Invalid parameter, missing txid key"},
        {"[[{\"txid\":\"xy\",\"vout\":0}]]", "-8 Invalid parameter, expected hex txid"},
        {"[[{\"txid\":\"abc\",\"vout\":0}]]", "-8 Invalid parameter, expected hex txid"},
        {"[[{\"txid\":\"ab\"}]]", "-8 Invalid parameter, missing vout key"},
        {"[[{\"txid\":\"ab\",\"vout\":\"0\"}]]", "-8 Invalid parameter, missing vout key"},
        {"[[{\"txid\":\"ab\",\"vout\":1.0}]]", "-8 Invalid parameter, missing vout key"},
        {"[[{\"txid\":\"ab\",\"vout\":-1}]]", "-8 Invalid parameter, vout must be positive"},
        {"[[{\"txid\":\"ab\",\"vout\":0}]]", "ok"},
        // The index is read as 64 bits: the top 32-bit index is no error.
        {"[[{\"txid\":\"ab\",\"vout\":4294967295}]]", "ok"},
        {"[[{\"txid\":\"ab\",\"vout\":-4294967295}]]", "-8 Invalid parameter, vout must be positive"},
        {"[[5]]", "-1 value is type int, expected obj"},
        {"[{}]", "-3 Expected type array, got obj"},
        {"[[], 1]", "-3 Expected type bool, got int"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Outcome("checkkernel", c.params), c.expected) << c.params;

    // Many candidates that are no kernel: each is looked up, nothing more.
    std::string strMany = "[[";
    for (int i = 0; i < 100000; i++)
        strMany += std::string(i ? "," : "") + "{\"txid\":\"" + strprintf("%064x", i + 1) + "\",\"vout\":0}";
    EXPECT_EQ(Text(Call("checkkernel", strMany + "]]")), "{\"found\":false}");
}

TEST_F(MiningCommandsTest, KernelFoundWithTemplate)
{
    // Every coinbase so far, oldest first; the blocks are older than the
    // stake age of the test-only set.
    std::string strCandidates;
    {
        LOCK(cs_main);
        for (CBlockIndex* pindex = pindexBest; pindex->pprev; pindex = pindex->pprev) {
            CBlock block;
            ASSERT_TRUE(ReadBlockFromDisk(block, pindex, true));
            strCandidates = "{\"txid\":\"" + block.vtx[0].GetHash().GetHex() + "\",\"vout\":0}," + strCandidates;
        }
    }
    MinedChain::AdvanceClock(GetAdjustedTime() + 3600);
    const std::string strParams = "[[" + strCandidates + "{\"bad\":1}], true]";
    const Value found = Call("checkkernel", strParams);
    EXPECT_EQ(MemberNames(found.get_obj()), "found kernel blocktemplate blocktemplatefees blocktemplatesignkey");
    EXPECT_EQ(Member(found, "found").get_bool(), true);
    const Value& kernel = Member(found, "kernel");
    EXPECT_EQ(MemberNames(kernel.get_obj()), "txid vout time");
    const int64_t nTime = Member(kernel, "time").get_int64();
    EXPECT_EQ(nTime % 16, 0);

    CBlock block;
    {
        std::vector<unsigned char> vch = ParseHex(Member(found, "blocktemplate").get_str());
        CDataStream ss(vch, SER_DISK, PROTOCOL_VERSION);
        ss >> block;
        EXPECT_TRUE(ss.empty());
    }
    EXPECT_EQ(block.nTime, nTime);
    EXPECT_EQ(block.vtx[0].nTime, nTime);
    EXPECT_EQ(block.vtx[0].vout[0].nValue, 0);
    EXPECT_TRUE(block.vchBlockSig.empty());
    EXPECT_EQ(Member(found, "blocktemplatefees").get_int64(), 0);

    // The same key until a work block keeps it.
    const std::string strKey = Member(found, "blocktemplatesignkey").get_str();
    const std::vector<unsigned char> vchKey = ParseHex(strKey);
    EXPECT_TRUE(CPubKey(vchKey.begin(), vchKey.end()).IsFullyValid()) << strKey;
    EXPECT_EQ(Member(Call("checkkernel", strParams), "blocktemplatesignkey").get_str(), strKey);
    MineThroughGetwork();
    EXPECT_NE(Member(Call("checkkernel", strParams), "blocktemplatesignkey").get_str(), strKey);

    // Without the template: only "found" and "kernel".
    EXPECT_EQ(MemberNames(Call("checkkernel", "[[" + strCandidates + "{\"bad\":1}]]").get_obj()), "found kernel");
    // A reservation that yields no key: a locked wallet with an empty pool
    // and no default key.
    CWallet locked;
    ASSERT_TRUE(locked.LoadCryptedKey(TestKey(0).GetPubKey(), std::vector<unsigned char>(48, 0x5a)));
    CReserveKey none(&locked);
    pwalletMain = &locked;
    pMiningReserveKey = &none;
    EXPECT_EQ(Outcome("checkkernel", strParams), "-1 GetReservedKey failed");
    EXPECT_EQ(MemberNames(Call("checkkernel", "[[" + strCandidates + "{}]]").get_obj()), "found kernel");
    pMiningReserveKey = state.reservation.get();
    pwalletMain = state.wallet.get();
}

TEST_F(MiningCommandsTest, GatesOfPeersAndWallet)
{
    const char* const commands[] = {"getwork", "getworkex", "getblocktemplate", "checkkernel"};
    peer.Unlist();
    for (const char* command : commands)
        EXPECT_EQ(Outcome(command, std::string(command) == "checkkernel" ? "[[]]" : "[]"),
                  "-9 Tavrin is not connected!")
            << command;
    peer.List();

    pwalletMain = nullptr;
    pMiningReserveKey = nullptr;
    for (const char* command : commands)
        EXPECT_EQ(Outcome(command, std::string(command) == "checkkernel" ? "[[]]" : "[]"),
                  "-32601 Method not found (disabled)")
            << command;
    // Before the mode is looked at, as the dispatcher would.
    EXPECT_EQ(Outcome("getblocktemplate", "[{\"mode\":\"proposal\"}]"), "-32601 Method not found (disabled)");
    // The status commands go on without a wallet.
    EXPECT_EQ(Text(Member(Call("getmininginfo"), "stakeweight")), "{\"minimum\":0,\"maximum\":0,\"combined\":0}");
    EXPECT_EQ(Outcome("getstakinginfo"), "ok");
}

// ---------------------------------------------------------------------------
// The main network's limits, over a hand-built index
// ---------------------------------------------------------------------------

namespace {

class MainNetworkMiningTest : public ECCTestSuite
{
protected:
    TempDataDir dataDir;
    ScopedNetwork network{CChainParams::MAIN};
    TestChain index;
    MiningWalletState state;

    void SetUp() override { SetMockTime(1700000000); }

    void TearDown() override
    {
        SetMockTime(0);
        CloseIndex();
    }

    // A best chain of a genesis entry and one recent entry at nHeight.
    void TipAt(int nHeight)
    {
        CBlockIndex* pgenesis = index.Add(nullptr, false, 1600000000, 0x1e0fffff);
        CBlockIndex* ptip = index.Add(pgenesis, false, (unsigned int)GetTime() - 60, 0x1e0fffff);
        LOCK(cs_main);
        ptip->nHeight = nHeight;
        pgenesis->pnext = ptip;
        pindexGenesisBlock = pgenesis;
        pindexBest = ptip;
        nBestHeight = nHeight;
        hashBestChain = ptip->GetBlockHash();
    }
};

} // namespace

TEST_F(MainNetworkMiningTest, NoWorkFromTheLastWorkHeightOn)
{
    TipAt(500000);
    for (const char* command : {"getwork", "getworkex", "getblocktemplate"})
        EXPECT_EQ(Outcome(command), "-1 No more PoW blocks") << command;
    EXPECT_EQ(Member(Call("getmininginfo"), "netmhashps").get_real(), 0.0);
    EXPECT_EQ(Member(Call("getmininginfo"), "testnet").get_bool(), false);
}

TEST_F(MainNetworkMiningTest, InitialDownloadRefusesWorkAndKernelsOnly)
{
    TipAt(3); // below the checkpoints
    for (const char* command : {"getwork", "getworkex"})
        EXPECT_EQ(Outcome(command), "-10 Tavrin is downloading blocks...") << command;
    EXPECT_EQ(Outcome("checkkernel", "[[]]"), "-10 Tavrin is downloading blocks...");
    const Value tmpl = Call("getblocktemplate");
    EXPECT_EQ(Member(tmpl, "height").get_int64(), 4);
}
