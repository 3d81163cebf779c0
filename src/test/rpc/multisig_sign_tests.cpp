// Multisignature addresses, address groupings and message signing through the
// command table, over a file-backed wallet holding test key 1.

#include "test/rpc/wallet_rpc_fixture.h"

#include "base58.h"
#include "chainstate.h"
#include "hash.h"
#include "jsonwriter.h"
#include "key.h"
#include "pubkey.h"
#include "utilstrencodings.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace json_spirit;

namespace {

// A compressed key of its own for each n, the same in every run.
CPubKey ExtraKey(int n)
{
    std::vector<unsigned char> secret(32, 0);
    secret[0] = 0x11;
    secret[31] = (unsigned char)(n + 1);
    CKey key;
    key.Set(secret.begin(), secret.end(), true);
    return key.GetPubKey();
}

std::string Hex(const CPubKey& key) { return HexStr(key.begin(), key.end()); }

// A JSON array text of n distinct hex keys.
std::string HexKeys(int n)
{
    std::string s = "[";
    for (int i = 0; i < n; ++i)
        s += std::string(i ? "," : "") + "\"" + Hex(ExtraKey(i)) + "\"";
    return s + "]";
}

class MultisigTest : public WalletRPCTest
{
};

} // namespace

// The script: m, each key with its length in the order given (repeats
// kept), n, OP_CHECKMULTISIG; the address is the script id's.
TEST_F(MultisigTest, CreateBuildsTheScriptInKeyOrder)
{
    const std::string k0 = Hex(ExtraKey(0)), k1 = Hex(ExtraKey(1));
    const std::string owned = KeyAddress(1);
    const std::string k1wallet = Hex(TestKey(1).GetPubKey());
    struct Case {
        std::string params;
        std::string script;
    };
    const Case cases[] = {
        {"[1, [\"" + k0 + "\"]]", "5121" + k0 + "51ae"},
        {"[2, [\"" + k0 + "\",\"" + k1 + "\",\"" + k0 + "\"]]", "5221" + k0 + "21" + k1 + "21" + k0 + "53ae"},
        // a wallet address stands for its full key
        {"[1, [\"" + owned + "\",\"" + k0 + "\"]]", "5121" + k1wallet + "21" + k0 + "52ae"},
    };
    for (const Case& c : cases) {
        const Object result = Call("createmultisig", c.params).get_obj();
        EXPECT_EQ(MemberNames(result), "address redeemScript") << c.params;
        EXPECT_EQ(find_value(result, "redeemScript").get_str(), c.script) << c.params;
        const std::vector<unsigned char> script = ParseHex(c.script);
        const CtavrincoinAddress address(find_value(result, "address").get_str());
        EXPECT_TRUE(address.IsScript()) << c.params;
        EXPECT_TRUE(address.Get() == CTxDestination(CScriptID(Hash160(script)))) << c.params;
    }
    EXPECT_EQ(cases[0].script.size(), 74u);
    // nothing was stored
    LOCK(pwallet->cs_wallet);
    EXPECT_TRUE(pwallet->mapAddressBook.size() <= 1);
}

TEST_F(MultisigTest, CreateRefusals)
{
    const std::string k0 = Hex(ExtraKey(0));
    const std::string scriptAddress = CtavrincoinAddress(CScriptID(uint160())).ToString();
    const std::string foreign = KeyAddress(2);
    const std::string uncompressedPrefix = "04" + k0.substr(2);
    struct Case {
        std::string params;
        std::string outcome;
    };
    const Case cases[] = {
        {"[0, [\"" + k0 + "\"]]", "-1 a multisignature address must require at least one key to redeem"},
        {"[-1, []]", "-1 a multisignature address must require at least one key to redeem"},
        {"[3, [\"" + k0 + "\",\"" + k0 + "\"]]", "-1 not enough keys supplied (got 2 keys, but need at least 3 to redeem)"},
        {"[1, " + HexKeys(17) + "]", "-1 too many keys supplied (got 17 keys, at most 16 allowed)"},
        // the count tests come before any key is looked at
        {"[17, " + HexKeys(17) + "]", "-1 too many keys supplied (got 17 keys, at most 16 allowed)"},
        {"[1, [\"" + scriptAddress + "\"]]", "-1 " + scriptAddress + " does not refer to a key"},
        {"[1, [\"" + foreign + "\"]]", "-1 no full public key for address " + foreign},
        {"[1, [\"" + k0.substr(1) + "\"]]", "-1  Invalid public key: " + k0.substr(1)},
        {"[1, [\"" + uncompressedPrefix + "\"]]", "-1  Invalid public key: " + uncompressedPrefix},
        {"[1, [\"02" + std::string(64, '0') + "\"]]", "-1  Invalid public key: 02" + std::string(64, '0')},
        {"[1, [\"xyz\"]]", "-1  Invalid public key: xyz"},
        {"[1, [5]]", "-1 value is type int, expected str"},
        {"[\"1\", [\"" + k0 + "\"]]", "-1 value is type str, expected int"},
        {"[1, \"" + k0 + "\"]", "-1 value is type str, expected array"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Try("createmultisig", c.params), c.outcome) << c.params;
}

// Without a wallet createmultisig still runs, on hex keys only; the storing
// commands are not there.
TEST_F(MultisigTest, WithoutAWallet)
{
    pwalletMain = nullptr;
    const std::string k0 = Hex(ExtraKey(0));
    const std::string owned = KeyAddress(1);
    EXPECT_EQ(find_value(Call("createmultisig", "[1, [\"" + k0 + "\"]]").get_obj(), "redeemScript").get_str(),
              "5121" + k0 + "51ae");
    EXPECT_EQ(Try("createmultisig", "[1, [\"" + owned + "\"]]"), "-1  Invalid public key: " + owned);
    EXPECT_EQ(Try("addmultisigaddress", "[1, [\"" + k0 + "\"]]"), "-32601 Method not found (disabled)");
    EXPECT_EQ(Try("addredeemscript", "[\"51\"]"), "-32601 Method not found (disabled)");
}

// 15 compressed keys fit the key store's 520 bytes, 16 do not; a refused or
// repeated script sets no label; "*" is refused before the key tests.
TEST_F(MultisigTest, AddMultisigStoresAndLabels)
{
    struct Case {
        std::string params;
        std::string outcome; // "ok" or the failure
        std::string label;   // the label the script's address has afterwards ("-" none)
    };
    const Case cases[] = {
        {"[1, " + HexKeys(15) + ", \"fifteen\"]", "ok", "fifteen"},
        {"[1, " + HexKeys(15) + ", \"again\"]", "-1 AddCScript() failed", "fifteen"},
        {"[1, " + HexKeys(16) + ", \"sixteen\"]", "-1 AddCScript() failed", "-"},
        {"[1, " + HexKeys(17) + ", \"seventeen\"]", "-1 too many keys supplied (got 17 keys, at most 16 allowed)", "-"},
        {"[0, " + HexKeys(1) + ", \"*\"]", "-11 Invalid account name", "-"},
        {"[5, " + HexKeys(1) + ", \"*\"]", "-11 Invalid account name", "-"},
        {"[2, " + HexKeys(2) + "]", "ok", ""},
    };
    for (const Case& c : cases) {
        std::string strAddress;
        const std::string outcome = RPCOutcome([&] { strAddress = Call("addmultisigaddress", c.params).get_str(); });
        EXPECT_EQ(outcome, c.outcome) << c.params;
        // the address the script would have, from the command that stores nothing
        Array createParams = ReadJSON(c.params).get_array();
        createParams.resize(2);
        std::string strExpected;
        RPCOutcome([&] { strExpected = find_value(tableRPC.execute("createmultisig", createParams).get_obj(), "address").get_str(); });
        if (c.outcome == "ok")
            EXPECT_EQ(strAddress, strExpected) << c.params;
        if (strExpected.empty())
            continue;
        const CTxDestination dest = CtavrincoinAddress(strExpected).Get();
        LOCK(pwallet->cs_wallet);
        const auto it = pwallet->mapAddressBook.find(dest);
        EXPECT_EQ(it == pwallet->mapAddressBook.end() ? "-" : it->second, c.label) << c.params;
        EXPECT_EQ(pwallet->HaveCScript(boost::get<CScriptID>(dest)), c.outcome == "ok" || c.label != "-") << c.params;
    }
}

TEST_F(MultisigTest, AddRedeemScript)
{
    struct Case {
        std::string params;
        std::string outcome;
    };
    const Case cases[] = {
        {"[\"\"]", "-8 redeemScript must be hexadecimal string (not '')"},
        {"[\"abc\"]", "-8 redeemScript must be hexadecimal string (not 'abc')"},
        {"[5]", "-8 redeemScript must be hexadecimal string (not '')"},
        {"[\"51\", \"*\"]", "-11 Invalid account name"},
        // any bytes up to 520, whatever they mean as a script
        {"[\"" + std::string(1040, 'f') + "\", \"big\"]", "ok"},
        {"[\"" + std::string(1042, 'f') + "\", \"too big\"]", "-1 AddCScript() failed"},
        {"[\"51\", \"one\"]", "ok"},
        {"[\"51\", \"other\"]", "-1 AddCScript() failed"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Try("addredeemscript", c.params), c.outcome) << c.params;
    const CScriptID id(Hash160(std::vector<unsigned char>{0x51}));
    LOCK(pwallet->cs_wallet);
    EXPECT_EQ(pwallet->mapAddressBook.at(id), "one");
}

// The signature recovers the address's key over the hash of the magic and the
// message, deterministically; the unlock test comes before the parameters.
TEST_F(MultisigTest, SignMessage)
{
    const std::string owned = KeyAddress(1);
    for (const std::string& message : {std::string("hello"), std::string(""), std::string("two\r\nlines \0x", 13)}) {
        Array params;
        params.push_back(owned);
        params.push_back(message);
        const std::string sig = tableRPC.execute("signmessage", params).get_str();
        EXPECT_EQ(sig.size(), 88u);
        EXPECT_EQ(sig.back(), '=');
        EXPECT_EQ(tableRPC.execute("signmessage", params).get_str(), sig) << message;
        const std::vector<unsigned char> vchSig = DecodeBase64(sig.c_str());
        ASSERT_EQ(vchSig.size(), 65u);
        EXPECT_GE(vchSig[0], 31);
        EXPECT_LE(vchSig[0], 34);
        CHashStream ss(SER_GETHASH, 0);
        ss << strMessageMagic << message;
        CPubKey recovered;
        ASSERT_TRUE(recovered.RecoverCompact(ss.GetHash(), vchSig)) << message;
        EXPECT_TRUE(CTxDestination(recovered.GetID()) == TestKeyDestination(1)) << message;
    }

    const std::string scriptAddress = CtavrincoinAddress(CScriptID(uint160())).ToString();
    struct Case {
        std::string params;
        std::string outcome;
    };
    const Case cases[] = {
        {"[\"nonsense\", \"m\"]", "-3 Invalid address"},
        {"[\"" + scriptAddress + "\", \"m\"]", "-3 Address does not refer to key"},
        {"[\"" + KeyAddress(2) + "\", \"m\"]", "-4 Private key not available"},
        {"[5, \"m\"]", "-1 value is type int, expected str"},
        {"[\"" + owned + "\"]", ""}, // help text
    };
    for (const Case& c : cases) {
        const std::string outcome = Try("signmessage", c.params);
        if (c.outcome.empty())
            EXPECT_EQ(outcome.substr(0, 37), "-1 signmessage \"tavrinaddress\" \"messa") << c.params;
        else
            EXPECT_EQ(outcome, c.outcome) << c.params;
    }
    fWalletUnlockStakingOnly = true;
    EXPECT_EQ(Try("signmessage", "[\"nonsense\", \"m\"]"), "-13 Error: Wallet is unlocked for staking only.");
}

// Change joins the spent addresses' group; a labelled address has three
// values (an empty label too), one without a label two; spent ones show 0.
TEST_F(MultisigTest, AddressGroupings)
{
    AddTestKey(*pwallet, 3);
    ASSERT_TRUE(pwallet->SetAddressBookName(TestKeyDestination(1), ""));
    ASSERT_TRUE(pwallet->SetAddressBookName(TestKeyDestination(3), "three"));
    const CTransaction r =
        FundingTx({CTxOut(4 * COIN, TestKeyScript(1)), CTxOut(3 * COIN, TestKeyScript(3))}, chain.Tip()->nTime);
    chain.AddBlock({r});
    pwallet->ScanForWalletTransactions(chain.Genesis());

    auto Groups = []() {
        std::multiset<std::string> groups;
        const Value result = Call("listaddressgroupings", "[\"ignored\", 5]");
        for (const Value& group : result.get_array()) {
            std::multiset<std::string> members;
            for (const Value& member : group.get_array())
                members.insert(write_string(member, false));
            std::string s;
            for (const std::string& m : members)
                s += m;
            groups.insert(s);
        }
        return groups;
    };
    const std::string a1 = KeyAddress(1), a3 = KeyAddress(3), a0 = KeyAddress(0);
    EXPECT_EQ(Groups(), (std::multiset<std::string>{"[\"" + a1 + "\",4.00000000,\"\"]",
                                                    "[\"" + a3 + "\",3.00000000,\"three\"]"}));

    // Both spent together, the change to key 0, which has no label.
    {
        LOCK(pwallet->cs_wallet);
        const CKey key0 = TestKey(0);
        ASSERT_TRUE(pwallet->AddKeyPubKey(key0, key0.GetPubKey()));
    }
    const CTransaction s = Spend({TestCoin{r, 0}, TestCoin{r, 1}},
                                 {CTxOut(5 * COIN, TestKeyScript(2)), CTxOut(199 * CENT, TestKeyScript(0))});
    chain.AddBlock({s});
    pwallet->ScanForWalletTransactions(chain.Genesis());
    // the spent flags from the index
    pwallet->ReacceptWalletTransactions();
    std::multiset<std::string> members{"[\"" + a1 + "\",0.00000000,\"\"]", "[\"" + a3 + "\",0.00000000,\"three\"]",
                                       "[\"" + a0 + "\",1.99000000]"};
    std::string joined;
    for (const std::string& m : members)
        joined += m;
    EXPECT_EQ(Groups(), (std::multiset<std::string>{joined}));
}
