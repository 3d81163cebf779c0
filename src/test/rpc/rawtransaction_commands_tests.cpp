// The raw-transaction commands through the command table, on a test-network
// chain written by the chain builder, its memory pool and, for signing, a
// wallet without a file.

#include "rpcrawtransaction.h"

#include "base58.h"
#include "chainstate.h"
#include "jsonwriter.h"
#include "rpcserver.h"
#include "script.h"
#include "serialize.h"
#include "timedata.h"
#include "transaction.h"
#include "txadmission.h"
#include "txdb-leveldb.h"
#include "txmempool.h"
#include "utilstrencodings.h"
#include "version.h"
#include "wallet.h"

#include "test/lib/chain/chainbuilder.h"
#include "test/lib/jsonutil.h"
#include "test/rpc/loaded_wallet.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

using namespace json_spirit;

namespace {

// The network serialization, which is the form the commands take and return.
std::string Hex(const CTransaction& tx)
{
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << tx;
    return HexStr(ss.begin(), ss.end());
}

std::string Hex(const CScript& script) { return HexStr(script.begin(), script.end()); }

// The reverse of Hex. Bytes after the transaction are not looked at, and a text that ends too
// early makes the stream throw.
CTransaction FromHex(const std::string& strHex)
{
    std::vector<unsigned char> data(ParseHex(strHex));
    CDataStream ss(data, SER_NETWORK, PROTOCOL_VERSION);
    CTransaction tx;
    ss >> tx;
    return tx;
}

std::string Text(const Value& v) { return write_string(v, false); }

std::string Address(const CTxDestination& dest) { return CtavrincoinAddress(dest).ToString(); }
std::string KeyAddress(int n) { return Address(TestKey(n).GetPubKey().GetID()); }
// The private key in the text form that signrawtransaction reads from its list of keys.
std::string Wif(int n) { return CtavrincoinSecret(TestKey(n)).ToString(); }

// The same key id behind the main network's address prefix.
std::string MainNetKeyAddress(int n)
{
    const CKeyID id = TestKey(n).GetPubKey().GetID();
    // One version byte, then the 20 bytes of the key id. The checksum is computed over both, so
    // the address is well formed and can be refused for its prefix alone.
    std::vector<unsigned char> data(1, 137);
    data.insert(data.end(), id.begin(), id.end());
    return EncodeBase58Check(data);
}

// The data pushed by a push-only script, in order.
std::vector<std::vector<unsigned char> > Pushes(const CScript& script)
{
    std::vector<std::vector<unsigned char> > pushes;
    CScript::const_iterator pc = script.begin();
    opcodetype opcode;
    std::vector<unsigned char> data;
    // ReadOp moves pc forward and returns false at the end. An opcode without data, such as OP_0,
    // adds an empty element, so positions count it: in a multisig input, element 0 is that empty
    // push and element 1 the first signature.
    while (script.ReadOp(pc, opcode, data))
        pushes.push_back(data);
    return pushes;
}

// Call lets an error through as an exception, for calls that must succeed. Outcome turns the
// result into "ok" or the error's code and message, for the tables of refusals. The chain starts
// anew with each test, so transactions and heights are not shared between them.
class RawTransactionCommands : public ChainBuilderTest<CChainParams::TESTNET>
{
protected:
    static Value Call(const std::string& method, const Array& params) { return tableRPC.execute(method, params); }

    static std::string Outcome(const std::string& method, const Array& params)
    {
        return RPCOutcome([&] { tableRPC.execute(method, params); });
    }

    // A spend of coin to test key 1, leaving a fee any pool takes.
    static CTransaction Spend(const TestCoin& coin)
    {
        // The fee is COIN / 100: a coin of 5 pays 4.99 to key 1 and leaves 0.01.
        return SignedSpend({coin}, {CTxOut(coin.Output().nValue - COIN / 100, TestKeyScript(1))});
    }

    // The unsigned spend of the outpoints to test key 3, as createrawtransaction makes it.
    static std::string Unsigned(const std::vector<COutPoint>& outpoints, const std::string& amount = "0.5")
    {
        // A comma goes before an input unless it is the first. The amount is inserted as JSON
        // number text, so callers pass "0.5" without further quotes.
        std::string inputs;
        for (const COutPoint& o : outpoints)
            inputs += std::string(inputs.empty() ? "" : ",") + "{\"txid\":\"" + o.hash.GetHex() +
                      "\",\"vout\":" + std::to_string(o.n) + "}";
        Value hex = Call("createrawtransaction",
                         ReadJSON("[[" + inputs + "],{\"" + KeyAddress(3) + "\":" + amount + "}]").get_array());
        return hex.get_str();
    }
};

} // namespace

TEST_F(RawTransactionCommands, GetRawTransactionFromTheChainAndThePool)
{
    // Two outputs to test key 0: the first stays unspent, the second is spent by the pool
    // transaction.
    const CTransaction fund = Fund({5 * COIN, 5 * COIN});
    // Two blocks on top of the funding block give it 3 confirmations and put it two steps behind
    // the tip, where the expected object below looks for its hash.
    chain.AddBlocks(2);
    const CTransaction pooled = Spend(TestCoin{fund, 1});
    {
        LOCK(cs_main);
        // The pool gets a copy, so that pooled can stay const and serve for the id below.
        CTransaction tx = pooled;
        ASSERT_TRUE(AcceptToMemoryPool(mempool, tx, true, nullptr));
    }

    const std::string txid = fund.GetHash().GetHex();
    EXPECT_EQ(Call("getrawtransaction", {txid}), Value(Hex(fund)));
    EXPECT_EQ(Call("getrawtransaction", {txid, 0}), Value(Hex(fund)));
    // Leading blanks and "0x" are skipped.
    EXPECT_EQ(Call("getrawtransaction", {"  0x" + txid}), Value(Hex(fund)));
    // Whatever is not zero asks for the object, a negative number too.
    for (int verbose : {1, 2, -1}) {
        const Object obj = Call("getrawtransaction", {txid, verbose}).get_obj();
        EXPECT_EQ(MemberNames(obj), "hex txid version time locktime vin vout blockhash confirmations time blocktime")
            << verbose;
        EXPECT_EQ(obj[0].value_, Value(Hex(fund)));
        EXPECT_EQ(find_value(obj, "confirmations"), Value(3));
        LOCK(cs_main);
        Object expected;
        // "hex" goes in first because the command puts it ahead of the members that TxToJSON
        // appends; the comparison is of text, so the order counts.
        expected.push_back(Pair("hex", Hex(fund)));
        TxToJSON(fund, chain.Tip()->pprev->pprev->GetBlockHash(), expected);
        EXPECT_EQ(Text(obj), Text(expected)) << verbose;
    }

    // Only in the pool: no block members.
    const Object pool = Call("getrawtransaction", {pooled.GetHash().GetHex(), 1}).get_obj();
    EXPECT_EQ(MemberNames(pool), "hex txid version time locktime vin vout");

    struct Case {
        Array params;
        std::string outcome;
    };
    // A text that is not a hash ends like an unknown id, with -5 and not with a parse error. The
    // verbose parameter must be an integer: neither "1" nor true is converted.
    const Case cases[] = {
        {{uint256(7).GetHex()}, "-5 No information available about transaction"},
        {{"not a hash"}, "-5 No information available about transaction"},
        {{5}, "-1 value is type int, expected str"},
        {{txid, "1"}, "-1 value is type str, expected int"},
        {{txid, true}, "-1 value is type bool, expected int"},
        {{}, "-1 getrawtransaction <txid> [verbose=0]\nIf verbose=0, returns a string that is\nserialized, hex-encoded "
             "data for <txid>.\nIf verbose is non-zero, returns an Object\nwith information about <txid>."},
        {{txid, 0, 0}, "-1 getrawtransaction <txid> [verbose=0]\nIf verbose=0, returns a string that is\nserialized, "
                       "hex-encoded data for <txid>.\nIf verbose is non-zero, returns an Object\nwith information "
                       "about <txid>."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Outcome("getrawtransaction", c.params), c.outcome) << Text(c.params);
}

TEST_F(RawTransactionCommands, CreateRawTransaction)
{
    const CScriptID scriptID(CScript() << OP_TRUE);
    const std::string p2sh = Address(scriptID);
    const std::string fundId = uint256(0x1234).GetHex();

    // The transaction takes its time from the adjusted clock during the call, so a reading before
    // and one after enclose it without fixing the clock.
    const int64_t nBefore = GetAdjustedTime();
    // The first input names "vout" twice, 0 and then 9, and has the unknown member "x", which is
    // ignored. The second has a two-digit id.
    const Value hex = Call("createrawtransaction",
                           ReadJSON("[[{\"txid\":\"" + fundId + "\",\"vout\":0,\"vout\":9,\"x\":1},{\"txid\":\"ab\",\"vout\":7}],"
                                    "{\"" + p2sh + "\":0.25,\"" + KeyAddress(1) + "\":1.5}]")
                               .get_array());
    const int64_t nAfter = GetAdjustedTime();
    const CTransaction tx = FromHex(hex.get_str());
    EXPECT_EQ(tx.nVersion, 1);
    EXPECT_GE((int64_t)tx.nTime, nBefore);
    EXPECT_LE((int64_t)tx.nTime, nAfter);
    EXPECT_EQ(tx.nLockTime, 0u);
    ASSERT_EQ(tx.vin.size(), 2u);
    // The first of two members of one name counts; a short id is a small number.
    EXPECT_EQ(tx.vin[0].prevout, COutPoint(uint256(0x1234), 0));
    EXPECT_EQ(tx.vin[1].prevout, COutPoint(uint256(0xab), 7));
    for (const CTxIn& txin : tx.vin) {
        EXPECT_TRUE(txin.scriptSig.empty());
        // The highest 32-bit value, which marks the input as final.
        EXPECT_EQ(txin.nSequence, 4294967295u);
    }
    ASSERT_EQ(tx.vout.size(), 2u);
    // Amounts are given in coins and stored in units of 1/100000000: 0.25 becomes 25000000 and 1.5
    // becomes 150000000. The outputs keep the order of the members in the object.
    EXPECT_EQ(tx.vout[0], CTxOut(25000000, GetScriptForDestination(CTxDestination(scriptID))));
    EXPECT_EQ(tx.vout[1], CTxOut(150000000, TestKeyScript(1)));

    // No inputs and no outputs: 14 bytes.
    const std::string empty = Call("createrawtransaction", ReadJSON("[[],{}]").get_array()).get_str();
    // Four bytes of version, four of time, one for the input count, one for the output count and
    // four of lock time make 14, or 28 hex digits.
    EXPECT_EQ(empty.size(), 28u);
    EXPECT_EQ(empty.substr(0, 8), "01000000");
    // The first 16 digits are version and time. The time varies from run to run and is skipped;
    // the two counts and the lock time remain, six zero bytes.
    EXPECT_EQ(empty.substr(16), "000000000000");

    const std::string a1 = KeyAddress(1), a2 = KeyAddress(2);
    // A valid input list, so that the rows using it can fail on nothing but their outputs.
    const std::string in = "[{\"txid\":\"" + fundId + "\",\"vout\":0}]";
    struct Case {
        std::string params;
        std::string outcome;
    };
    // The rows differ from a valid call in one point or show which of two errors wins. An index of
    // 2147483648 wraps to -2147483648 and is refused as negative. A "vout" of the wrong type
    // counts as missing, and so does such a "txid". "abc" is refused as hex because its number of
    // digits is odd, while "ab" passed above.
    const Case cases[] = {
        {"[[{\"txid\":\"" + fundId + "\",\"vout\":-1}],{}]", "-8 Invalid parameter, vout must be positive"},
        // The index is read as 32 signed bits.
        {"[[{\"txid\":\"" + fundId + "\",\"vout\":2147483648}],{}]", "-8 Invalid parameter, vout must be positive"},
        {"[[{\"txid\":\"" + fundId + "\",\"vout\":\"0\"}],{}]", "-8 Invalid parameter, missing vout key"},
        {"[[{\"txid\":\"" + fundId + "\"}],{}]", "-8 Invalid parameter, missing vout key"},
        {"[[{\"vout\":0}],{}]", "-8 Invalid parameter, missing txid key"},
        {"[[{\"txid\":5,\"vout\":0}],{}]", "-8 Invalid parameter, missing txid key"},
        {"[[{\"txid\":\"abc\",\"vout\":0}],{}]", "-8 Invalid parameter, expected hex txid"},
        {"[[{\"txid\":\"\",\"vout\":0}],{}]", "-8 Invalid parameter, expected hex txid"},
        {"[[{\"txid\":\"zz\",\"vout\":0}],{}]", "-8 Invalid parameter, expected hex txid"},
        {"[[5],{}]", "-1 value is type int, expected obj"},
        {"[" + in + ",{\"" + a1 + "\":0}]", "-3 Invalid amount"},
        {"[" + in + ",{\"" + a1 + "\":-1}]", "-3 Invalid amount"},
        {"[" + in + ",{\"" + a1 + "\":150000001}]", "-3 Invalid amount"},
        {"[" + in + ",{\"" + a1 + "\":\"1\"}]", "-1 value is type str, expected real"},
        // The same address twice, whatever the amounts; checked before the amount.
        {"[" + in + ",{\"" + a1 + "\":1,\"" + a2 + "\":1,\"" + a1 + "\":2}]",
         "-8 Invalid parameter, duplicated address: " + a1},
        {"[" + in + ",{\"" + a1 + "\":1,\"" + a1 + "\":0}]", "-8 Invalid parameter, duplicated address: " + a1},
        // An invalid address fails before its amount is read.
        {"[" + in + ",{\"nonsense\":0}]", "-5 Invalid Tavrin address: nonsense"},
        {"[" + in + ",{\"" + MainNetKeyAddress(1) + "\":1}]", "-5 Invalid Tavrin address: " + MainNetKeyAddress(1)},
        {"[{},{}]", "-3 Expected type array, got obj"},
        {"[[],[]]", "-3 Expected type obj, got array"},
        {"[[]]", "-1 createrawtransaction [{\"txid\":txid,\"vout\":n},...] {address:amount,...}\nCreate a transaction "
                 "spending given inputs\n(array of objects containing transaction id and output number),\nsending to "
                 "given address(es).\nReturns hex-encoded raw transaction.\nNote that the transaction's inputs are "
                 "not signed, and\nit is not stored in the wallet or transmitted to the network."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Outcome("createrawtransaction", ReadJSON(c.params).get_array()), c.outcome) << c.params;
}

TEST_F(RawTransactionCommands, DecodeRawTransactionAndScript)
{
    const CTransaction fund = Fund({5 * COIN});
    const std::string txid = fund.GetHash().GetHex();

    // getrawtransaction's object without "hex" and the block members.
    Object expected = Call("getrawtransaction", {txid, 1}).get_obj();
    // "hex" is the first member; the last four are "blockhash", "confirmations", "time" and
    // "blocktime". The "time" nearer the front is the transaction's own and stays.
    expected.erase(expected.begin());
    expected.erase(expected.end() - 4, expected.end());
    EXPECT_EQ(Text(Call("decoderawtransaction", {Hex(fund)})), Text(expected));
    // Bytes after the transaction are ignored.
    EXPECT_EQ(Text(Call("decoderawtransaction", {Hex(fund) + "00ff"})), Text(expected));

    const std::string full = Hex(fund);
    struct Case {
        Array params;
        std::string outcome;
    };
    // Dropping two digits removes one byte, which cuts the lock time short at the very end. An
    // empty text decodes to no bytes and fails the same way.
    const Case decodeCases[] = {
        {{full.substr(0, full.size() - 2)}, "-22 TX decode failed"},
        {{""}, "-22 TX decode failed"},
        {{5}, "-3 Expected type str, got int"},
        {{full, full}, "-1 decoderawtransaction <hex string>\nReturn a JSON object representing the serialized, "
                       "hex-encoded transaction."},
    };
    for (const Case& c : decodeCases)
        EXPECT_EQ(Outcome("decoderawtransaction", c.params), c.outcome) << Text(c.params);

    // decodescript: the script's form without "hex", then its script address.
    const CPubKey k0 = TestKey(0).GetPubKey(), k1 = TestKey(1).GetPubKey(), k2 = TestKey(2).GetPubKey();
    CScript multisig;
    // Two of three keys, which is why "reqSigs" below is 2 and three addresses are listed in key
    // order.
    ASSERT_TRUE(multisig.SetMultisig(2, {k0, k1, k2}));
    const std::string emptyP2SH = Address(CScriptID(CScript()));
    // An empty script is no error: it has no type or addresses but still a script address, that of
    // the hash of zero bytes.
    EXPECT_EQ(Text(Call("decodescript", {""})),
              "{\"asm\":\"\",\"type\":\"nonstandard\",\"p2sh\":\"" + emptyP2SH + "\"}");
    const Object ms = Call("decodescript", {Hex(multisig)}).get_obj();
    EXPECT_EQ(MemberNames(ms), "asm reqSigs type addresses p2sh");
    EXPECT_EQ(find_value(ms, "reqSigs"), Value(2));
    EXPECT_EQ(find_value(ms, "type"), Value("multisig"));
    EXPECT_EQ(Text(find_value(ms, "addresses")),
              "[\"" + KeyAddress(0) + "\",\"" + KeyAddress(1) + "\",\"" + KeyAddress(2) + "\"]");
    EXPECT_EQ(find_value(ms, "p2sh"), Value(Address(CScriptID(multisig))));

    // Neither a wrong digit nor an odd count of digits is accepted, and the message quotes the
    // text as it was given.
    const Case scriptCases[] = {
        {{"zz"}, "-8 argument must be hexadecimal string (not 'zz')"},
        {{"abc"}, "-8 argument must be hexadecimal string (not 'abc')"},
        {{5}, "-3 Expected type str, got int"},
        {{}, "-1 decodescript <hex string>\nDecode a hex-encoded script."},
    };
    for (const Case& c : scriptCases)
        EXPECT_EQ(Outcome("decodescript", c.params), c.outcome) << Text(c.params);
}

TEST_F(RawTransactionCommands, SendRawTransaction)
{
    const CTransaction fund = Fund({5 * COIN, 5 * COIN});
    // With one block on top, the funding block is the parent of the tip, which is the block the
    // refusal below must name.
    chain.AddBlocks(1);
    const CTransaction spend = Spend(TestCoin{fund, 0});
    const std::string id = spend.GetHash().GetHex();

    EXPECT_EQ(Call("sendrawtransaction", {Hex(spend)}), Value(id));
    EXPECT_TRUE(mempool.contains(spend.GetHash()));
    // Already in the pool: announced again, the same id.
    EXPECT_EQ(Call("sendrawtransaction", {Hex(spend)}), Value(id));

    CTransaction badSig = Spend(TestCoin{fund, 1});
    // The signature is a real one but was made for the other outpoint. Since a signature covers
    // the outpoints it spends, it cannot verify here.
    badSig.vin[0].scriptSig = Spend(TestCoin{fund, 0}).vin[0].scriptSig;

    struct Case {
        Array params;
        std::string outcome;
    };
    // A confirmed transaction is refused with the hash of its block. Twenty digits are ten bytes,
    // which is too short for a transaction with an input.
    const Case cases[] = {
        {{Hex(fund)}, "-5 transaction already in block " + chain.Tip()->pprev->GetBlockHash().GetHex()},
        {{Hex(badSig)}, "-22 TX rejected"},
        {{Hex(spend).substr(0, 20)}, "-22 TX decode failed"},
        {{5}, "-3 Expected type str, got int"},
        {{}, "-1 sendrawtransaction <hex string>\nSubmits raw transaction (serialized, hex-encoded) to local node and "
             "network."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Outcome("sendrawtransaction", c.params), c.outcome) << Text(c.params);
    // The refused transaction must not stay behind in the pool.
    EXPECT_FALSE(mempool.contains(badSig.GetHash()));
}

TEST_F(RawTransactionCommands, SignWithGivenKeysAndWithTheWallet)
{
    const CTransaction fund = Fund({5 * COIN, 5 * COIN});
    const std::string unsignedHex = Unsigned({COutPoint(fund.GetHash(), 0)});

    // A given key alone; the result goes through the pool.
    const Object signedObj = Call("signrawtransaction", {unsignedHex, Value(), Array{Wif(0)}}).get_obj();
    EXPECT_EQ(MemberNames(signedObj), "hex complete");
    EXPECT_EQ(find_value(signedObj, "complete"), Value(true));
    const std::string signedHex = find_value(signedObj, "hex").get_str();
    // Acceptance by the pool is a stronger check than "complete", as it verifies the signature
    // along another path.
    EXPECT_EQ(Call("sendrawtransaction", {signedHex}), Value(FromHex(signedHex).GetHash().GetHex()));

    // A key that does not pay the coin signs nothing.
    const Object wrongKey = Call("signrawtransaction", {unsignedHex, Array(), Array{Wif(2)}}).get_obj();
    EXPECT_EQ(find_value(wrongKey, "complete"), Value(false));
    EXPECT_EQ(find_value(wrongKey, "hex"), Value(unsignedHex));

    {
        // The wallet's key, when no keys are given; an empty list uses none.
        LoadedWallet loaded(false, false);
        {
            LOCK(loaded.wallet.cs_wallet);
            ASSERT_TRUE(loaded.wallet.AddKeyPubKey(TestKey(0), TestKey(0).GetPubKey()));
        }
        const std::string other = Unsigned({COutPoint(fund.GetHash(), 1)});
        EXPECT_EQ(find_value(Call("signrawtransaction", {other}).get_obj(), "complete"), Value(true));
        // A null list of keys means the same as no list, and the wallet signs. The empty array in
        // the next call is a list that was given, so the wallet is left out and the input stays
        // unsigned.
        EXPECT_EQ(find_value(Call("signrawtransaction", {other, Value(), Value()}).get_obj(), "complete"), Value(true));
        EXPECT_EQ(find_value(Call("signrawtransaction", {other, Value(), Array()}).get_obj(), "complete"), Value(false));
    }

    // Without a wallet and without keys: only merged and checked.
    EXPECT_EQ(find_value(Call("signrawtransaction", {unsignedHex}).get_obj(), "complete"), Value(false));
    // No key is at hand, yet the result is complete: the signature already in the text is checked
    // against the coin and kept.
    EXPECT_EQ(find_value(Call("signrawtransaction", {signedHex}).get_obj(), "complete"), Value(true));

    // No inputs: complete and unchanged.
    const std::string none = Call("createrawtransaction", ReadJSON("[[],{}]").get_array()).get_str();
    // There is no input left to fail, so nothing has to be signed for "complete" to be true.
    EXPECT_EQ(Text(Call("signrawtransaction", {none})), "{\"hex\":\"" + none + "\",\"complete\":true}");
}

TEST_F(RawTransactionCommands, MergeTwoCopiesOfAMultisigSpend)
{
    const CPubKey k0 = TestKey(0).GetPubKey(), k1 = TestKey(1).GetPubKey(), k2 = TestKey(2).GetPubKey();
    CScript redeem;
    // Two signatures of three keys are needed, so one holder alone cannot complete the spend.
    ASSERT_TRUE(redeem.SetMultisig(2, {k0, k1, k2}));
    const CScript p2sh = GetScriptForDestination(CTxDestination(CScriptID(redeem)));
    const CTransaction fund = FundingTx({CTxOut(5 * COIN, p2sh)}, chain.Tip()->nTime);
    chain.AddBlock({fund});
    const std::string unsignedHex = Unsigned({COutPoint(fund.GetHash(), 0)});
    // The chain knows the script hash but not the script behind it. With given keys and no wallet,
    // the redeem script has to come from here.
    const Array prevTxs = ReadJSON("[{\"txid\":\"" + fund.GetHash().GetHex() + "\",\"vout\":0,\"scriptPubKey\":\"" +
                                   Hex(p2sh) + "\",\"redeemScript\":\"" + Hex(redeem) + "\"}]")
                              .get_array();

    // Each holder signs with one key, the second key's holder first.
    const Object byKey1 = Call("signrawtransaction", {unsignedHex, prevTxs, Array{Wif(1)}}).get_obj();
    const Object byKey0 = Call("signrawtransaction", {unsignedHex, prevTxs, Array{Wif(0)}}).get_obj();
    EXPECT_EQ(find_value(byKey1, "complete"), Value(false));
    EXPECT_EQ(find_value(byKey0, "complete"), Value(false));
    const std::string hex1 = find_value(byKey1, "hex").get_str(), hex0 = find_value(byKey0, "hex").get_str();
    // Element 0 is the empty push of OP_0, so the one signature of the copy is element 1.
    const std::vector<unsigned char> sig1 = Pushes(FromHex(hex1).vin[0].scriptSig).at(1);
    const std::vector<unsigned char> sig0 = Pushes(FromHex(hex0).vin[0].scriptSig).at(1);

    // One text of both copies, no keys: both signatures, in key order.
    const Object merged = Call("signrawtransaction", {hex1 + hex0, Value(), Array()}).get_obj();
    EXPECT_EQ(find_value(merged, "complete"), Value(true));
    const CTransaction mergedTx = FromHex(find_value(merged, "hex").get_str());
    const std::vector<unsigned char> vchRedeem(redeem.begin(), redeem.end());
    // Signature checking walks keys and signatures in the same direction, so sig0 must stand
    // before sig1 although the copy with sig1 came first. The leading OP_0 is the extra element
    // that OP_CHECKMULTISIG takes off the stack.
    EXPECT_EQ(mergedTx.vin[0].scriptSig, CScript() << OP_0 << sig0 << sig1 << vchRedeem);
    EXPECT_EQ(Call("sendrawtransaction", {Hex(mergedTx)}), Value(mergedTx.GetHash().GetHex()));

    // A signature of another transaction is dropped by the merge.
    CTransaction other = FromHex(unsignedHex);
    // One unit less in the output changes the hash that is signed, so key 0's signature on this
    // transaction is not valid for the first copy.
    other.vout[0].nValue -= 1;
    const Value foreign = Call("signrawtransaction", {Hex(other), prevTxs, Array{Wif(0)}});
    const std::string foreignHex = find_value(foreign.get_obj(), "hex").get_str();
    const Object stillOne = Call("signrawtransaction", {hex1 + foreignHex, Value(), Array()}).get_obj();
    EXPECT_EQ(find_value(stillOne, "complete"), Value(false));
    // The first copy's transaction and its signature survive. The second OP_0 fills the place of
    // the signature still wanting.
    EXPECT_EQ(FromHex(find_value(stillOne, "hex").get_str()).vin[0].scriptSig,
              CScript() << OP_0 << sig1 << OP_0 << vchRedeem);
}

TEST_F(RawTransactionCommands, CopiesWithFewerInputsAndHashSingle)
{
    const CTransaction fund = Fund({5 * COIN, 5 * COIN});
    // Both transactions have a single output, which the SINGLE case below depends on.
    const std::string twoInputs = Unsigned({COutPoint(fund.GetHash(), 0), COutPoint(fund.GetHash(), 1)});
    const std::string oneInput = Unsigned({COutPoint(fund.GetHash(), 0)});
    const std::string noInputs = Call("createrawtransaction", ReadJSON("[[],{}]").get_array()).get_str();

    // A shorter copy offers nothing for the inputs it lacks, and is never read past them.
    for (const std::string& shorter : {oneInput, noInputs}) {
        // The longer transaction comes first and sets the inputs of the result. Key 0 signs both
        // of them, so the shorter copy is not needed to complete it.
        const Object obj = Call("signrawtransaction", {twoInputs + shorter, Value(), Array{Wif(0)}}).get_obj();
        EXPECT_EQ(find_value(obj, "complete"), Value(true));
        EXPECT_EQ(FromHex(find_value(obj, "hex").get_str()).vin.size(), 2u);
    }

    // SINGLE with more inputs than outputs: the input without its output is
    // left unsigned.
    const Object single = Call("signrawtransaction", {twoInputs, Value(), Array{Wif(0)}, "SINGLE"}).get_obj();
    EXPECT_EQ(find_value(single, "complete"), Value(false));
    const CTransaction singleTx = FromHex(find_value(single, "hex").get_str());
    EXPECT_FALSE(singleTx.vin[0].scriptSig.empty());
    // The hash type is the last byte of the signature push, here 3 for SINGLE.
    EXPECT_EQ(Pushes(singleTx.vin[0].scriptSig).at(0).back(), 3);
    EXPECT_TRUE(singleTx.vin[1].scriptSig.empty());

    // Every named hash type signs with its value.
    struct Type {
        const char* name;
        int nHashType;
    };
    // ANYONECANPAY adds 128 to the base type: 1 + 128 = 129, 2 + 128 = 130 and 3 + 128 = 131.
    const Type types[] = {{"ALL", 1}, {"ALL|ANYONECANPAY", 129}, {"NONE", 2}, {"NONE|ANYONECANPAY", 130},
                          {"SINGLE", 3}, {"SINGLE|ANYONECANPAY", 131}};
    for (const Type& t : types) {
        const Object obj = Call("signrawtransaction", {oneInput, Value(), Array{Wif(0)}, t.name}).get_obj();
        EXPECT_EQ(find_value(obj, "complete"), Value(true)) << t.name;
        // The byte is unsigned and widens to int without a sign, so 129 to 131 compare as they
        // stand.
        EXPECT_EQ(Pushes(FromHex(find_value(obj, "hex").get_str()).vin[0].scriptSig).at(0).back(), t.nHashType)
            << t.name;
    }

    // An input whose previous output nobody knows keeps the first copy's script.
    CTransaction unknown = FromHex(oneInput);
    // The added outpoint is in neither the chain nor the pool, and no previous outputs are passed
    // for it. Its script OP_1 is a marker to recognise afterwards.
    unknown.vin.push_back(CTxIn(COutPoint(uint256(77), 0), CScript() << OP_1));
    const Object kept = Call("signrawtransaction", {Hex(unknown), Value(), Array{Wif(0)}}).get_obj();
    // One input that cannot be checked is enough to make the whole result incomplete, even though
    // key 0 pays for the other.
    EXPECT_EQ(find_value(kept, "complete"), Value(false));
    EXPECT_EQ(FromHex(find_value(kept, "hex").get_str()).vin[1].scriptSig, CScript() << OP_1);
}

TEST_F(RawTransactionCommands, SignRefusals)
{
    const CTransaction fund = Fund({5 * COIN});
    const std::string txid = fund.GetHash().GetHex();
    const std::string hex = Unsigned({COutPoint(fund.GetHash(), 0)});
    // A script hash whose script is OP_TRUE; the rows use it to ask for a redeem script that was
    // not supplied or is not hex.
    const std::string p2sh = Hex(GetScriptForDestination(CTxDestination(CScriptID(CScript() << OP_TRUE))));
    auto prev = [&](const std::string& members) { return ReadJSON("[{" + members + "}]"); };
    // The outpoint of the real coin, so that a script given for it is compared with the one on the
    // chain.
    const std::string outpoint = "\"txid\":\"" + txid + "\",\"vout\":0";
    // An outpoint that nothing on the chain has, so there is no script to compare with and the row
    // gets as far as the redeem script.
    const std::string other = "\"txid\":\"" + uint256(99).GetHex() + "\",\"vout\":0";

    struct Case {
        const char* name;
        Array params;
        std::string outcome;
    };
    // The script hex "51" is OP_1, which prints as "1" in the mismatch message. The redeemScript
    // rows pass an empty key array, because the demand for that member depends on keys being
    // given. Truncation by one byte and ten stray digits after a whole copy both fail as a decode
    // error, so a bad tail is not ignored here as decoderawtransaction ignores it.
    const Case cases[] = {
        {"hex not a string", {5}, "-3 Expected type str, got int"},
        {"null hex", {Value()}, "-1 value is type null, expected str"},
        {"prevtxs not an array", {hex, "x"}, "-3 Expected type array, got str"},
        {"keys not an array", {hex, Value(), 5}, "-3 Expected type array, got int"},
        {"sighash not a string", {hex, Value(), Value(), 5}, "-3 Expected type str, got int"},
        {"no bytes", {""}, "-22 Missing transaction"},
        {"no hex digits", {"zz"}, "-22 Missing transaction"},
        {"truncated", {hex.substr(0, hex.size() - 2)}, "-22 TX decode failed"},
        {"a whole copy and a part", {hex + hex.substr(0, 10)}, "-22 TX decode failed"},
        {"not a key", {hex, Value(), Array{"notakey"}}, "-5 Invalid private key"},
        {"a key of another kind", {hex, Value(), Array{KeyAddress(0)}}, "-5 Invalid private key"},
        {"a key not a string", {hex, Value(), Array{5}}, "-1 value is type int, expected str"},
        {"prevtx not an object", {hex, Array{5}}, "-22 expected object with {\"txid'\",\"vout\",\"scriptPubKey\"}"},
        {"prevtx without scriptPubKey", {hex, prev(outpoint)}, "-3 Missing scriptPubKey"},
        {"prevtx without txid", {hex, prev("\"vout\":0,\"scriptPubKey\":\"51\"")}, "-3 Missing txid"},
        {"prevtx txid a number", {hex, prev("\"txid\":5,\"vout\":0,\"scriptPubKey\":\"51\"")},
         "-3 Expected type str for txid, got int"},
        {"prevtx vout a string", {hex, prev("\"txid\":\"ab\",\"vout\":\"0\",\"scriptPubKey\":\"51\"")},
         "-3 Expected type int for vout, got str"},
        {"prevtx txid not hex", {hex, prev("\"txid\":\"abc\",\"vout\":0,\"scriptPubKey\":\"51\"")},
         "-22 txid must be hexadecimal"},
        {"prevtx vout negative", {hex, prev("\"txid\":\"ab\",\"vout\":-1,\"scriptPubKey\":\"51\"")},
         "-22 vout must be positive"},
        {"prevtx script not hex", {hex, prev(outpoint + ",\"scriptPubKey\":\"zz\"")},
         "-22 scriptPubKey must be hexadecimal"},
        {"prevtx script differs from the chain's", {hex, prev(outpoint + ",\"scriptPubKey\":\"51\"")},
         "-22 Previous output scriptPubKey mismatch:\n" + TestKeyScript(0).ToString() + "\nvs:\n1"},
        {"given keys, script hash without redeemScript",
         {hex, prev(other + ",\"scriptPubKey\":\"" + p2sh + "\""), Array()}, "-3 Missing redeemScript"},
        {"given keys, redeemScript not hex",
         {hex, prev(other + ",\"scriptPubKey\":\"" + p2sh + "\",\"redeemScript\":\"zz\""), Array()},
         "-8 redeemScript must be hexadecimal string (not 'zz')"},
        {"lower-case hash type", {hex, Value(), Value(), "all"}, "-8 Invalid sighash param"},
        {"no parameters", {}, ""},
    };
    for (const Case& c : cases) {
        std::string outcome = Outcome("signrawtransaction", c.params);
        // An empty outcome marks the call without parameters. Its help is long, so the first line
        // alone is compared.
        if (c.outcome.empty())
            EXPECT_EQ(outcome.substr(0, outcome.find('\n')),
                      "-1 signrawtransaction <hex string> [{\"txid\":txid,\"vout\":n,\"scriptPubKey\":hex,"
                      "\"redeemScript\":hex},...] [<privatekey1>,...] [sighashtype=\"ALL\"]")
                << c.name;
        else
            EXPECT_EQ(outcome, c.outcome) << c.name;
    }
    // Without keys, the wallet's redeem scripts serve: none is asked for.
    EXPECT_EQ(Outcome("signrawtransaction", {hex, prev(other + ",\"scriptPubKey\":\"" + p2sh + "\"")}), "ok");
}

TEST_F(RawTransactionCommands, SignWithALockedWallet)
{
    const CTransaction fund = Fund({5 * COIN});
    const std::string hex = Unsigned({COutPoint(fund.GetHash(), 0)});
    const std::string locked = "-13 Error: Please enter the wallet passphrase with walletpassphrase first.";
    const std::string badPrev = "-22 expected object with {\"txid'\",\"vout\",\"scriptPubKey\"}";
    {
        // Array{5} in the calls below is a previous output that would be refused if it were read.
        // The error that comes back therefore tells which check ran first.
        LoadedWallet loaded(true, false);
        // Refused before any previous output is read; given keys need no wallet.
        EXPECT_EQ(Outcome("signrawtransaction", {hex}), locked);
        EXPECT_EQ(Outcome("signrawtransaction", {hex, Array{5}}), locked);
        // A null in place of the keys still counts as none given, so the locked wallet refuses.
        // The empty array in the next call is a given list, which passes that check and reaches
        // the bad previous output.
        EXPECT_EQ(Outcome("signrawtransaction", {hex, Array{5}, Value()}), locked);
        EXPECT_EQ(Outcome("signrawtransaction", {hex, Array{5}, Array()}), badPrev);
        // The keys come before the previous outputs.
        EXPECT_EQ(Outcome("signrawtransaction", {hex, Array{5}, Array{"bad"}}), "-5 Invalid private key");
        // With a key in the call, a locked wallet does not stand in the way of a complete
        // signature.
        EXPECT_EQ(find_value(Call("signrawtransaction", {hex, Value(), Array{Wif(0)}}).get_obj(), "complete"),
                  Value(true));
        // The help carries the passphrase note.
        const std::string help = Outcome("signrawtransaction", {});
        const std::string note = "\nrequires wallet passphrase to be set with walletpassphrase first";
        // The note is appended to the end of the help, so the tail of the same length is compared.
        EXPECT_EQ(help.substr(help.size() - note.size()), note);
    }
    {
        // The wallet is not locked here, but an unlock for staking does not extend to signing
        // transactions. The locked wallet is gone by now, as its block has ended.
        LoadedWallet staking(false, true);
        EXPECT_EQ(Outcome("signrawtransaction", {hex}), "-13 Error: Wallet is unlocked for staking only.");
    }
}

TEST_F(RawTransactionCommands, LargeInputsEndInTheirErrors)
{
    const CTransaction fund = Fund({5 * COIN});
    const std::string hex = Unsigned({COutPoint(fund.GetHash(), 0)});

    // 16 MiB of hex whose first count claims more than any message may hold.
    const std::string huge(16 << 20, 'f');
    for (const char* method : {"decoderawtransaction", "sendrawtransaction", "signrawtransaction"})
        EXPECT_EQ(Outcome(method, {huge}), "-22 TX decode failed") << method;

    // 10,000 copies merge into the first.
    std::string copies;
    // Reserved in one step, as the full length is known in advance.
    copies.reserve(hex.size() * 10000);
    for (int i = 0; i < 10000; i++)
        copies += hex;
    // The copies are identical and unsigned and no keys are given, so the result is the text of
    // one copy and stays incomplete.
    EXPECT_EQ(Text(Call("signrawtransaction", {copies, Value(), Array()})),
              "{\"hex\":\"" + hex + "\",\"complete\":false}");

    // 10,000 previous outputs beside the coin's, which the chain knows.
    Array prevTxs;
    // The ids start at 1000 and the indexes run along with them, so the entries are distinct and
    // none is the outpoint being spent. They must not get in the way of the coin found on the
    // chain.
    for (int i = 0; i < 10000; i++) {
        Object o;
        o.push_back(Pair("txid", uint256(1000 + i).GetHex()));
        o.push_back(Pair("vout", i));
        o.push_back(Pair("scriptPubKey", Hex(TestKeyScript(0))));
        prevTxs.push_back(o);
    }
    EXPECT_EQ(find_value(Call("signrawtransaction", {hex, prevTxs, Array{Wif(0)}}).get_obj(), "complete"),
              Value(true));
}

TEST_F(RawTransactionCommands, SearchRawTransactionsPages)
{
    // Twelve transactions pay key 1, indexed in order, then one id that names nothing.
    std::vector<CTransaction> vtx;
    // The last argument differs from one transaction to the next. Output and time are the same, so
    // without it they would share one id and could not be told apart in the pages.
    for (uint32_t n = 0; n < 12; n++)
        vtx.push_back(FundingTx({CTxOut(COIN, TestKeyScript(1))}, chain.Tip()->nTime, 100 + n));
    chain.AddBlock(vtx);
    const uint160 id1 = TestKey(1).GetPubKey().GetID();
    {
        // The index is written by hand, in the order the pages are expected to show. The block
        // closes the database handle before the command reads.
        CTxDB txdb("r+");
        for (const CTransaction& tx : vtx)
            ASSERT_TRUE(txdb.WriteAddrIndex(id1, tx.GetHash()));
        // The thirteenth entry, at position 12: an id in the index without a transaction behind
        // it.
        ASSERT_TRUE(txdb.WriteAddrIndex(id1, uint256(0xdead)));
    }
    const std::string address = KeyAddress(1);
    const Object error = ReadJSON("{\"ERROR\":\"Cannot read transaction from disk\"}").get_obj();

    // The entries a page holds, as their positions (12 the missing one).
    auto page = [&](const Array& params) {
        std::vector<int> positions;
        const Value result = Call("searchrawtransactions", params);
        for (const Value& v : result.get_array()) {
            if (v.type() == obj_type && v.get_obj() == error) {
                positions.push_back(12);
                continue;
            }
            const std::string strHex =
                v.type() == str_type ? v.get_str() : v.get_obj().back().value_.get_str();
            int n = 0;
            while (n < 12 && Hex(vtx[n]) != strHex)
                n++;
            positions.push_back(n);
        }
        return positions;
    };
    struct Case {
        Array params;
        std::vector<int> positions;
    };
    // A negative skip counts from the end of the 13 entries: -10 starts at 3 and -1 at 12, while
    // -300 reaches past the front and starts at 0. A skip beyond the end gives an empty page, and
    // so does a count of zero or less. The last two rows use the limits of int, where negating
    // INT_MIN or adding INT_MAX to itself would not fit.
    const Case cases[] = {
        {{address}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {{address, 1, 0, 100}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {{address, 1, 5, 3}, {5, 6, 7}},
        {{address, 1, -10}, {3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {{address, 1, -1}, {12}},
        {{address, 1, -300, 2}, {0, 1}},
        {{address, 1, 13}, {}},
        {{address, 1, 300}, {}},
        {{address, 1, 11, 5}, {11, 12}},
        {{address, 1, 0, 0}, {}},
        {{address, 1, 0, -1}, {}},
        {{address, 1, INT_MIN, INT_MAX}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {{address, 1, INT_MAX, INT_MAX}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(page(c.params), c.positions) << Text(c.params);

    // verbose 0: hex strings; any other value: TxToJSON's members, then "hex".
    const Array bare = Call("searchrawtransactions", {address, 0, 0, 2}).get_array();
    EXPECT_EQ(Text(bare), "[\"" + Hex(vtx[0]) + "\",\"" + Hex(vtx[1]) + "\"]");
    const Array objects = Call("searchrawtransactions", {address, 5, 0, 1}).get_array();
    ASSERT_EQ(objects.size(), 1u);
    Object expected;
    {
        LOCK(cs_main);
        TxToJSON(vtx[0], chain.Tip()->GetBlockHash(), expected);
    }
    // "hex" comes last here, while getrawtransaction puts it first.
    expected.push_back(Pair("hex", Hex(vtx[0])));
    EXPECT_EQ(Text(objects[0]), Text(expected));
    // The missing entry reads the same whatever verbose says.
    EXPECT_EQ(Text(Call("searchrawtransactions", {address, 0, -1})), "[" + Text(error) + "]");

    struct Refusal {
        Array params;
        std::string outcome;
    };
    // An address that is valid but has nothing in the index is refused with -20 and does not give
    // an empty list. With "nonsense" and a wrong verbose type in one row, the address error shows
    // that it is read first.
    const Refusal refusals[] = {
        {{MainNetKeyAddress(1)}, "-5 Invalid Brevalt address"},
        {{"nonsense"}, "-5 Invalid Brevalt address"},
        {{KeyAddress(2)}, "-20 Cannot search for address"},
        // The address is read before the other parameters.
        {{"nonsense", "x"}, "-5 Invalid Brevalt address"},
        {{address, "1"}, "-1 value is type str, expected int"},
        {{address, 1, 0, 1.5}, "-1 value is type real, expected int"},
        {{5}, "-1 value is type int, expected str"},
        {{}, "-1 searchrawtransactions <address> [verbose=1] [skip=0] [count=100]\n"},
        {{address, 1, 0, 1, 1}, "-1 searchrawtransactions <address> [verbose=1] [skip=0] [count=100]\n"},
    };
    for (const Refusal& r : refusals)
        EXPECT_EQ(Outcome("searchrawtransactions", r.params), r.outcome) << Text(r.params);
}

TEST_F(RawTransactionCommands, ListUnspentParameters)
{
    const std::string usage =
        "-1 listunspent [minconf=1] [maxconf=9999999]  [\"address\",...]\nReturns array of unspent transaction "
        "outputs\nwith between minconf and maxconf (inclusive) confirmations.\nOptionally filtered to only include "
        "txouts paid to specified addresses.\nResults are an array of Objects, each of which has:\n{txid, vout, "
        "scriptPubKey, amount, confirmations}";
    // No wallet: the command is not there.
    EXPECT_EQ(Outcome("listunspent", {}), "-32601 Method not found (disabled)");

    LoadedWallet loaded(false, false);
    const std::string a1 = KeyAddress(1);
    struct Case {
        Array params;
        std::string outcome;
    };
    // A minimum above the maximum, as in 5 and 1, is accepted and matches nothing. Null is not
    // taken for an absent parameter here, unlike in signrawtransaction. Of two bad addresses the
    // first is reported, and a repeated address is found even with another one in between.
    const Case cases[] = {
        {{}, "ok"},
        {{0, 9999999, Array()}, "ok"},
        {{5, 1}, "ok"},
        {{"1"}, "-3 Expected type int, got str"},
        {{1, Value()}, "-3 Expected type int, got null"},
        {{1, 2, "x"}, "-3 Expected type array, got str"},
        {{1, 2, Array{5}}, "-1 value is type int, expected str"},
        {{1, 2, Array{"nonsense", "other"}}, "-5 Invalid Tavrin address: nonsense"},
        {{1, 2, Array{MainNetKeyAddress(1)}}, "-5 Invalid Tavrin address: " + MainNetKeyAddress(1)},
        {{1, 2, Array{a1, KeyAddress(2), a1}}, "-8 Invalid parameter, duplicated address: " + a1},
        {{1, 2, Array(), 4}, usage},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Outcome("listunspent", c.params), c.outcome) << Text(c.params);
    EXPECT_EQ(Text(Call("listunspent", {5, 1})), "[]");
}

TEST_F(RawTransactionCommands, ListUnspentEntries)
{
    LoadedWallet loaded(false, false);
    CWallet& wallet = loaded.wallet;
    CScript redeem;
    // One signature of one key, and the wallet gets that key below. Together with the redeem
    // script it can spend this output, so the row is listed as spendable.
    ASSERT_TRUE(redeem.SetMultisig(1, {TestKey(0).GetPubKey()}));
    CScript p2sh, unknownP2sh;
    p2sh.SetDestination(CScriptID(redeem));
    // The script behind this hash is not given to the wallet, so the output can be watched but not
    // spent.
    unknownP2sh.SetDestination(CScriptID(CScript() << OP_2));
    const CScript anyone = CScript() << OP_TRUE;

    // Output n pays the script of row n; the listed rows are the wallet's,
    // confirmed, valued and neither spent nor locked.
    const std::vector<CTxOut> vout = {
        CTxOut(1 * COIN, TestKeyScript(0)), // labelled key
        CTxOut(2 * COIN, p2sh),             // its redeem script held
        CTxOut(3 * COIN, TestKeyScript(2)), // watched key
        CTxOut(0, TestKeyScript(0)),        // no value
        CTxOut(4 * COIN, anyone),           // watched, no destination
        CTxOut(5 * COIN, TestKeyScript(0)), // locked
        CTxOut(6 * COIN, TestKeyScript(1)), // not the wallet's
        CTxOut(7 * COIN, TestKeyScript(0)), // marked spent
        CTxOut(8 * COIN, unknownP2sh),      // watched, its redeem script unknown
        CTxOut(9 * COIN, TestKeyScript(3)), // the wallet's key, no label
    };
    // All rows are outputs of one transaction, so their index is the row number and the entries
    // differ in what the wallet knows about the script.
    const CTransaction fund = FundingTx(vout, chain.Tip()->nTime, 7);
    chain.AddBlock({fund});
    {
        // Both locks are taken together and in this order, chain before wallet, for the whole
        // setup.
        LOCK2(cs_main, wallet.cs_wallet);
        // Key 1 is left out on purpose of row 6, and key 2 is added further down as a watched
        // script without its private key.
        for (int n : {0, 3})
            ASSERT_TRUE(wallet.AddKeyPubKey(TestKey(n), TestKey(n).GetPubKey()));
        ASSERT_TRUE(wallet.AddCScript(redeem));
        for (const CScript& watched : {TestKeyScript(2), anyone, unknownP2sh})
            ASSERT_TRUE(wallet.AddWatchOnly(watched));
        wallet.SetAddressBookName(TestKey(0).GetPubKey().GetID(), "main"); // false: nothing written without a file
        CWalletTx wtx(&wallet, fund);
        // The wallet entry has to carry its place in the block to count as confirmed. The result 1
        // is its depth while that block is the tip.
        ASSERT_EQ(wtx.SetMerkleBranch(&chain.Block(chain.Tip())), 1);
        ASSERT_TRUE(wallet.AddToWallet(wtx, true));
        // Rows 7 and 5 belong to the wallet's key and would otherwise be listed; these two calls
        // are what removes them.
        wallet.mapWallet[fund.GetHash()].MarkSpent(7);
        wallet.LockCoin(COutPoint(fund.GetHash(), 5));
    }
    // One block on top gives the 2 confirmations that the expected entries and the limits in the
    // table rely on.
    chain.AddBlocks(1);

    const std::string txid = fund.GetHash().GetHex();
    // Builds the expected text of one row. The members passed in must end with a comma, as
    // "amount" follows directly. The amount is written as whole coins and ".00000000", which holds
    // because the listed rows pay whole coins: row 2 gives 3.00000000.
    auto entry = [&](int n, const std::string& members, bool fSpendable) {
        return "{\"txid\":\"" + txid + "\",\"vout\":" + std::to_string(n) + "," + members + "\"amount\":" +
               std::to_string(vout[n].nValue / COIN) + ".00000000,\"confirmations\":2,\"spendable\":" +
               (fSpendable ? "true" : "false") + "}";
    };
    auto script = [&](int n) { return "\"scriptPubKey\":\"" + Hex(vout[n].scriptPubKey) + "\","; };
    // The label "main" was set for key 0 and appears as "account". The other entries have no label
    // and lack that member.
    const std::string e0 = entry(0, "\"address\":\"" + KeyAddress(0) + "\",\"account\":\"main\"," + script(0), true);
    const std::string e1 = entry(1, "\"address\":\"" + Address(CScriptID(redeem)) + "\"," + script(1) +
                                        "\"redeemScript\":\"" + Hex(redeem) + "\",", true);
    // A watched output is listed with its address, but "spendable" is false because the private
    // key is not held.
    const std::string e2 = entry(2, "\"address\":\"" + KeyAddress(2) + "\"," + script(2), false);
    // OP_TRUE has no destination, so this entry has no "address" and the filter rows below cannot
    // select it.
    const std::string e4 = entry(4, script(4), false);
    const std::string e8 = entry(8, "\"address\":\"" + Address(CScriptID(CScript() << OP_2)) + "\"," + script(8), false);
    const std::string e9 = entry(9, "\"address\":\"" + KeyAddress(3) + "\"," + script(9), true);

    struct Case {
        Array params;
        std::string listed;
    };
    // Both limits are inclusive: 2 to 2 lists the outputs with 2 confirmations, while from 3 up
    // and from 0 to 1 list none. The filter names key 2 before key 0, yet the reply keeps the
    // order of the outputs. Row 6 is absent although its address is named, as it is not the
    // wallet's.
    const Case cases[] = {
        {{}, e0 + "," + e1 + "," + e2 + "," + e4 + "," + e8 + "," + e9},
        {{2, 2, Array()}, e0 + "," + e1 + "," + e2 + "," + e4 + "," + e8 + "," + e9},
        {{3}, ""},
        {{0, 1}, ""},
        // A filter leaves out what has no address.
        {{1, 9999999, Array{KeyAddress(2), KeyAddress(0)}}, e0 + "," + e2},
        {{1, 9999999, Array{Address(CScriptID(redeem)), KeyAddress(1)}}, e1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(Call("listunspent", c.params)), "[" + c.listed + "]") << Text(c.params);
}
