// The JSON forms of output scripts and transactions, over hand-built
// transactions and index entries.

#include "rpcrawtransaction.h"

#include "base58.h"
#include "blockindex.h"
#include "destination.h"
#include "jsonwriter.h"
#include "script.h"
#include "transaction.h"
#include "utilstrencodings.h"

#include "test/lib/chain/chainbuilder.h"
#include "test/lib/chain/testchain.h"
#include "test/lib/jsonutil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace json_spirit;

namespace {

// The false turns off pretty printing, so the tests compare compact text exactly: member order,
// number format and quoting all count.
std::string Text(const Object& obj) { return write_string(Value(obj), false); }

std::string Address(const CTxDestination& dest) { return CtavrincoinAddress(dest).ToString(); }

Object ScriptJSON(const CScript& script, bool fHex)
{
    Object out;
    ScriptPubKeyToJSON(script, out, fHex);
    return out;
}

// The default zero hash stands for a transaction in no block, and then no block members follow
// "vout". cs_main is held across the TxToJSON call because the block members depend on the shared
// block index and the best chain.
Object TxJSON(const CTransaction& tx, const uint256& hashBlock = uint256())
{
    LOCK(cs_main);
    Object entry;
    TxToJSON(tx, hashBlock, entry);
    return entry;
}

// Five bytes is one more than the script disassembly still shows as a number, so a push of this
// prints as hex "0102030405", with the length byte 05 in front in the raw form.
const std::vector<unsigned char> FIVE_BYTES = {1, 2, 3, 4, 5};

// Takes the bytes as the raw script and adds no push opcode, which allows malformed scripts that
// operator<< would not build.
CScript ScriptOfBytes(const std::vector<unsigned char>& bytes) { return CScript(bytes.begin(), bytes.end()); }

class ScriptJSONTest : public ECCTestSuite
{
};

} // namespace

TEST_F(ScriptJSONTest, Forms)
{
    const CPubKey key0 = TestKey(0).GetPubKey(), key1 = TestKey(1).GetPubKey(), key2 = TestKey(2).GetPubKey();
    const std::string hex0 = HexStr(key0.begin(), key0.end());
    const CKeyID id0 = key0.GetID();
    const std::string id0hex = HexStr(id0.begin(), id0.end());
    const CScript p2sh = GetScriptForDestination(CScriptID(CScript() << OP_TRUE));
    const CScriptID sid = CScriptID(CScript() << OP_TRUE);
    const std::string sidhex = HexStr(sid.begin(), sid.end());
    CScript multisig;
    ASSERT_TRUE(multisig.SetMultisig(2, {key2, key0, key1})); // not in key order

    struct Case {
        const char* name;
        CScript script;
        // Fixed parts are raw string literals, joined with the hex and addresses computed from the
        // test keys.
        std::string expected; // with "hex"
    };
    // Pushes of up to four bytes print as little-endian signed numbers: 01 02 is 0x0201 = 513, and
    // 81 is 1 with the sign bit set, so -1. In the hex, 14 and 21 are push lengths: 20 bytes for a
    // hash, 33 for a compressed key. In the last case 05 asks for five bytes but only 51 follows,
    // so the asm stops at [error] while "hex" still shows every byte.
    const Case cases[] = {
        {"empty (a coin stake's first output)", CScript(), R"({"asm":"","hex":"","type":"nonstandard"})"},
        {"nonstandard", CScript() << OP_NOP << OP_TRUE, R"({"asm":"OP_NOP 1","hex":"6151","type":"nonstandard"})"},
        {"nulldata", CScript() << OP_RETURN << FIVE_BYTES,
         R"({"asm":"OP_RETURN 0102030405","hex":"6a050102030405","type":"nulldata"})"},
        {"bare OP_RETURN", CScript() << OP_RETURN, R"({"asm":"OP_RETURN","hex":"6a","type":"nulldata"})"},
        {"short pushes as numbers", CScript() << std::vector<unsigned char>{0x01, 0x02} << std::vector<unsigned char>{0x81},
         R"({"asm":"513 -1","hex":"0201020181","type":"nonstandard"})"},
        {"pubkeyhash", GetScriptForDestination(id0),
         R"({"asm":"OP_DUP OP_HASH160 )" + id0hex + R"( OP_EQUALVERIFY OP_CHECKSIG","hex":"76a914)" + id0hex +
             R"(88ac","reqSigs":1,"type":"pubkeyhash","addresses":[")" + Address(id0) + R"("]})"},
        {"pubkey: the key's id", CScript() << std::vector<unsigned char>(key0.begin(), key0.end()) << OP_CHECKSIG,
         R"({"asm":")" + hex0 + R"( OP_CHECKSIG","hex":"21)" + hex0 + R"(ac","reqSigs":1,"type":"pubkey","addresses":[")" +
             Address(id0) + R"("]})"},
        {"scripthash", p2sh,
         R"({"asm":"OP_HASH160 )" + sidhex + R"( OP_EQUAL","hex":"a914)" + sidhex +
             R"(87","reqSigs":1,"type":"scripthash","addresses":[")" + Address(sid) + R"("]})"},
        {"2-of-3 multisig in script order", multisig,
         R"({"asm":"2 )" + HexStr(key2.begin(), key2.end()) + " " + hex0 + " " + HexStr(key1.begin(), key1.end()) +
             R"( 3 OP_CHECKMULTISIG","hex":")" + HexStr(multisig.begin(), multisig.end()) +
             R"(","reqSigs":2,"type":"multisig","addresses":[")" + Address(key2.GetID()) + R"(",")" + Address(id0) +
             R"(",")" + Address(key1.GetID()) + R"("]})"},
        {"push past the end", ScriptOfBytes({0x76, 0x05, 0x51}),
         R"({"asm":"OP_DUP [error]","hex":"760551","type":"nonstandard"})"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(ScriptJSON(c.script, true)), c.expected) << c.name;

    // The bare form has no "hex" and is otherwise the same.
    for (const Case& c : cases) {
        // Not const, because "hex" is erased from it below.
        Object withHex = ScriptJSON(c.script, true);
        const Object bare = ScriptJSON(c.script, false);
        // The erase goes by position, so this must hold first; otherwise another member would be
        // removed and the comparison would mislead.
        ASSERT_EQ(withHex[1].name_, "hex") << c.name;
        withHex.erase(withHex.begin() + 1);
        EXPECT_EQ(bare, withHex) << c.name;
    }
}

TEST_F(ScriptJSONTest, TransactionInFull)
{
    CTransaction tx;
    tx.nVersion = 2;
    // This time and the lock time below are above the signed 32-bit maximum, so they would print
    // as negative numbers if they passed through an int.
    tx.nTime = 4294967295u;
    tx.nLockTime = 4294967294u;
    const uint256 prev = uint256(std::string("ab00000000000000000000000000000000000000000000000000000000000001"));
    // The index 4294967294 is one below the value that marks a null prevout. No sequence is given,
    // so the default 4294967295 is expected in the text.
    tx.vin.push_back(CTxIn(COutPoint(prev, 4294967295u - 1), CScript() << FIVE_BYTES << OP_TRUE));
    // Amounts are in units of 1/100000000 coin and print with eight decimals: 150000000 gives
    // 1.50000000, and the 1 below gives 0.00000001.
    tx.vout.push_back(CTxOut(150000000, TestKeyScript(0)));
    tx.vout.push_back(CTxOut(1, CScript() << OP_RETURN));
    const CKeyID id0 = TestKey(0).GetPubKey().GetID();
    const std::string id0hex = HexStr(id0.begin(), id0.end());

    // The txid is computed from the fields, so this text must be built after the last of them is
    // set and before nVersion changes further down.
    const std::string expected =
        R"({"txid":")" + tx.GetHash().GetHex() +
        R"(","version":2,"time":4294967295,"locktime":4294967294,"vin":[{"txid":")" + prev.GetHex() +
        R"(","vout":4294967294,"scriptSig":{"asm":"0102030405 1","hex":"05010203040551"},"sequence":4294967295}],)"
        R"("vout":[{"value":1.50000000,"n":0,"scriptPubKey":{"asm":"OP_DUP OP_HASH160 )" + id0hex +
        R"( OP_EQUALVERIFY OP_CHECKSIG","hex":"76a914)" + id0hex + R"(88ac","reqSigs":1,"type":"pubkeyhash",)"
        R"("addresses":[")" + Address(id0) + R"("]}},{"value":0.00000001,"n":1,"scriptPubKey":{"asm":"OP_RETURN",)"
        R"("hex":"6a","type":"nulldata"}}]})";
    EXPECT_EQ(Text(TxJSON(tx)), expected);

    // The version keeps its sign; the caller's members stay in front.
    tx.nVersion = -1;
    // TxToJSON appends to the object it is given. The TxJSON helper starts from an empty one and
    // could not show that.
    Object entry{Pair("first", 1)};
    {
        LOCK(cs_main);
        TxToJSON(tx, uint256(), entry);
    }
    EXPECT_EQ(MemberNames(entry), "first txid version time locktime vin vout");
    EXPECT_EQ(find_value(entry, "version"), Value(-1));
}

TEST_F(ScriptJSONTest, InputForms)
{
    const CScript scriptSig = CScript() << FIVE_BYTES;
    const COutPoint nullPrevout; // hash 0, index 4294967295
    const std::string zeros(64, '0');

    struct Case {
        const char* name;
        std::vector<CTxIn> vin;
        // The output count matters to the input form: "coinbase" appears only for a single null
        // prevout in a transaction with at least one output. The second and third cases each break
        // one of these conditions and get the "txid" form.
        size_t nOutputs;
        std::string vinText;
    };
    const Case cases[] = {
        {"coinbase", {CTxIn(nullPrevout, scriptSig, 7)}, 1, R"([{"coinbase":"050102030405","sequence":7}])"},
        {"null prevout without outputs", {CTxIn(nullPrevout, scriptSig)}, 0,
         R"([{"txid":")" + zeros + R"(","vout":4294967295,"scriptSig":{"asm":"0102030405","hex":"050102030405"},)"
         R"("sequence":4294967295}])"},
        {"two null prevouts", {CTxIn(nullPrevout), CTxIn(nullPrevout)}, 1,
         R"([{"txid":")" + zeros + R"(","vout":4294967295,"scriptSig":{"asm":"","hex":""},"sequence":4294967295},)"
         R"({"txid":")" + zeros + R"(","vout":4294967295,"scriptSig":{"asm":"","hex":""},"sequence":4294967295}])"},
        {"no inputs", {}, 1, "[]"},
    };
    for (const Case& c : cases) {
        CTransaction tx;
        tx.vin = c.vin;
        for (size_t i = 0; i < c.nOutputs; i++)
            tx.vout.push_back(CTxOut(COIN, CScript() << OP_TRUE));
        const Object obj = TxJSON(tx);
        EXPECT_EQ(write_string(find_value(obj, "vin"), false), c.vinText) << c.name;
    }

    // A coin stake: its input takes the "txid" form, its empty first output
    // shows a zero value and a nonstandard empty script.
    const CBlock stakeBlock = MakeStakeBlock(1);
    // The coin stake is the second transaction of the block, after the coinbase.
    const Object stake = TxJSON(stakeBlock.vtx[1]);
    const Array& vin = find_value(stake, "vin").get_array();
    // ASSERT rather than EXPECT, so that a wrong size ends the test before vin[0] is read.
    ASSERT_EQ(vin.size(), 1u);
    EXPECT_EQ(MemberNames(vin[0].get_obj()), "txid vout scriptSig sequence");
    const Array& vout = find_value(stake, "vout").get_array();
    ASSERT_EQ(vout.size(), 2u);
    EXPECT_EQ(write_string(vout[0], false),
              R"({"value":0.00000000,"n":0,"scriptPubKey":{"asm":"","hex":"","type":"nonstandard"}})");
}

TEST_F(ScriptJSONTest, BlockMembers)
{
    // genesis - a - b (best); a - s on a side branch
    TestChain chain;
    // The last argument is the block time that shows up in the JSON. Each block has its own, so a
    // mix-up between blocks would be seen.
    CBlockIndex* pgenesis = chain.Add(nullptr, false, 1000);
    CBlockIndex* pa = chain.Add(pgenesis, false, 2000);
    CBlockIndex* pb = chain.Add(pa, false, 3000);
    // Same height as pb and a later time, but off the best chain once SetBest picks pb.
    CBlockIndex* ps = chain.Add(pa, false, 4000);
    chain.SetBest(pb);
    const uint256 unknown = uint256(std::string("01"));
    const uint256 nullEntry = uint256(std::string("02"));
    {
        LOCK(cs_main);
        // The hash is present as a key but has no index entry behind it; the output must match
        // that of an unknown hash.
        mapBlockIndex[nullEntry] = nullptr;
    }

    CTransaction tx;
    // Differs from every block time above, so the transaction's "time" can be told from the
    // block's.
    tx.nTime = 123;
    tx.vin.push_back(CTxIn(COutPoint(uint256(std::string("03")), 0)));
    tx.vout.push_back(CTxOut(COIN, CScript() << OP_TRUE));

    struct Case {
        const char* name;
        uint256 hash;
        std::string names;    // after "vout"
        std::string members;  // the text of those members
    };
    // Confirmations are best height minus block height plus one: pb at height 2 gives 2 - 2 + 1 =
    // 1, genesis gives 2 - 0 + 1 = 3. The side branch reports 0 and leaves out both block times.
    const Case cases[] = {
        {"zero", uint256(), "", ""},
        {"unknown", unknown, " blockhash", "\"" + unknown.GetHex() + "\""},
        {"null entry", nullEntry, " blockhash", "\"" + nullEntry.GetHex() + "\""},
        {"side branch", ps->GetBlockHash(), " blockhash confirmations", "\"" + ps->GetBlockHash().GetHex() + "\" 0"},
        {"best block", pb->GetBlockHash(), " blockhash confirmations time blocktime",
         "\"" + pb->GetBlockHash().GetHex() + "\" 1 3000 3000"},
        {"genesis", pgenesis->GetBlockHash(), " blockhash confirmations time blocktime",
         "\"" + pgenesis->GetBlockHash().GetHex() + "\" 3 1000 1000"},
    };
    for (const Case& c : cases) {
        const Object obj = TxJSON(tx, c.hash);
        EXPECT_EQ(MemberNames(obj), "txid version time locktime vin vout" + c.names) << c.name;
        std::string members;
        // Starts at 6 to skip the six transaction members, txid to vout. Values are joined by
        // single spaces, and strings keep their quotes.
        for (size_t i = 6; i < obj.size(); i++)
            members += (i > 6 ? " " : "") + write_string(obj[i].value_, false);
        EXPECT_EQ(members, c.members) << c.name;
        // The transaction's own time stays the first "time".
        EXPECT_EQ(find_value(obj, "time"), Value(123)) << c.name;
    }

    LOCK(cs_main);
    // mapBlockIndex is global and outlives this test, so the null pointer must not stay for code
    // that follows the map's entries. The checks above are all EXPECTs, which do not return early,
    // so a failed one still reaches this line.
    mapBlockIndex.erase(nullEntry);
}
