// The node information and address commands through the command table: the
// getinfo members with and without a wallet, the address and key checks over
// a wallet holding a key, watched scripts and a redeem script, message
// verification and the spork forms.

#include "rpcnodeinfo.h"

#include "base58.h"
#include "chainstate.h"
#include "hash.h"
#include "jsonwriter.h"
#include "key.h"
#include "netbase.h"
#include "rpcserver.h"
#include "rpcwallet.h"
#include "sporkstate.h"
#include "standard.h"
#include "util.h"
#include "utilstrencodings.h"

#include "test/lib/chain/chainbuilder.h"
#include "test/lib/db_fixture.h"
#include "test/lib/ecc_fixture.h"
#include "test/lib/jsonutil.h"
#include "test/lib/testutil.h"
#include "test/rpc/loaded_wallet.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace json_spirit;

namespace {

Value Call(const std::string& method, const std::string& params)
{
    return tableRPC.execute(method, ReadJSON(params).get_array());
}

std::string Outcome(const std::string& method, const Array& params)
{
    return RPCOutcome([&] { tableRPC.execute(method, params); });
}

std::string Text(const Value& v) { return write_string(v, false); }

std::string Address(const CTxDestination& dest) { return CtavrincoinAddress(dest).ToString(); }

// pwalletMain as the node has it: backed by its file, so its key pool is
// topped up and read.
class FileWallet
{
public:
    FileWallet() : wallet("wallet.dat"), saved(pwalletMain)
    {
        bool fFirstRun = false;
        EXPECT_EQ(wallet.LoadWallet(fFirstRun), WALLET_LOAD_OK);
        pwalletMain = &wallet;
    }
    ~FileWallet() { pwalletMain = saved; }
    FileWallet(const FileWallet&) = delete;
    FileWallet& operator=(const FileWallet&) = delete;

    CWallet wallet;

private:
    CWallet* saved;
};

class NodeInfoTest : public WithECC<DbTest>
{
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        mapArgs["-keypool"] = "2";
    }
    void TearDown() override
    {
        mapArgs.erase("-keypool");
        mapArgs.erase("-testsafemode");
        fLiteMode = false;
        ResetProxies();
        {
            LOCK(cs_sporks);
            mapSporksActive.clear();
        }
        DbTest::TearDown();
    }
};

} // namespace

TEST_F(NodeInfoTest, GetInfoMembers)
{
    const std::string strNode = "version protocolversion";
    const std::string strChain = "blocks timeoffset moneysupply connections proxy ip difficulty testnet";
    const std::string strFees = "paytxfee mininput";
    struct Case {
        const char* name;
        bool fWallet;
        bool fEncrypted;
        bool fLite;
        std::string members;
    };
    const Case cases[] = {
        {"no wallet", false, false, false, strNode + " " + strChain + " " + strFees + " errors"},
        {"plain wallet", true, false, false,
         strNode + " walletversion balance fogweave_balance newmint stake " + strChain + " keypoololdest keypoolsize " +
             strFees + " errors"},
        {"lite mode", true, false, true,
         strNode + " walletversion balance newmint stake " + strChain + " keypoololdest keypoolsize " + strFees +
             " errors"},
        {"encrypted wallet", true, true, false,
         strNode + " walletversion balance fogweave_balance newmint stake " + strChain + " keypoololdest keypoolsize " +
             strFees + " unlocked_until errors"},
    };
    for (const Case& c : cases) {
        fLiteMode = c.fLite;
        CWallet* saved = pwalletMain;
        // The locked wallet tops up nothing, so it needs no file.
        std::unique_ptr<LoadedWallet> locked;
        std::unique_ptr<FileWallet> plain;
        if (c.fEncrypted)
            locked.reset(new LoadedWallet(true));
        else if (c.fWallet)
            plain.reset(new FileWallet());
        else
            pwalletMain = nullptr;
        Object info;
        ASSERT_EQ(RPCOutcome([&] { info = Call("getinfo", "[]").get_obj(); }), "ok") << c.name;
        EXPECT_EQ(MemberNames(info), c.members) << c.name;
        EXPECT_EQ(find_value(info, "protocolversion"), Value(60010)) << c.name;
        if (c.fEncrypted) {
            // Locked: no relock pending.
            EXPECT_EQ(find_value(info, "unlocked_until"), Value(0)) << c.name;
        }
        if (c.fWallet) {
            EXPECT_EQ(Text(find_value(info, "balance")), "0.00000000") << c.name;
            EXPECT_EQ(find_value(info, "keypoolsize").type(), int_type) << c.name;
            EXPECT_EQ(find_value(info, "walletversion"), Value(pwalletMain->GetVersion())) << c.name;
        }
        if (plain) {
            // topped up to -keypool and more
            EXPECT_GE(find_value(info, "keypoolsize").get_int(), 2) << c.name;
        }
        locked.reset();
        plain.reset();
        pwalletMain = saved;
    }
}

TEST_F(NodeInfoTest, GetInfoValues)
{
    const Object bare = Call("getinfo", "[]").get_obj();
    EXPECT_EQ(find_value(bare, "proxy"), Value(""));
    EXPECT_EQ(find_value(bare, "ip"), Value("0.0.0.0"));
    EXPECT_EQ(find_value(bare, "testnet"), Value(false));
    EXPECT_EQ(find_value(bare, "errors"), Value(""));
    EXPECT_EQ(find_value(bare, "version"), Value(FormatFullVersion()));

    ASSERT_TRUE(SetProxy(NET_IPV4, CService("127.0.0.1", 9050), 5));
    EXPECT_EQ(find_value(Call("getinfo", "[]").get_obj(), "proxy"), Value("127.0.0.1:9050"));

    // The rpc warning alone does not reach the status bar.
    mapArgs["-testsafemode"] = "1";
    EXPECT_EQ(find_value(Call("getinfo", "[]").get_obj(), "errors"), Value(""));
    EXPECT_NE(Outcome("getinfo", Array()), "-2 Safe mode: test");
    EXPECT_EQ(Outcome("verifymessage", Array{Value("a"), Value("b"), Value("c")}), "-2 Safe mode: test");
}

TEST_F(NodeInfoTest, UsageAndTypeErrors)
{
    const std::string usage = "getinfo\nReturns an object containing various state info.";
    struct Case {
        const char* method;
        std::string params;
        std::string outcome;
    };
    const Case cases[] = {
        {"getinfo", "[1]", "-1 " + usage},
        {"validateaddress", "[]", "-1 validateaddress <tavrinaddress>\nReturn information about <tavrinaddress>."},
        {"validateaddress", "[\"a\", \"b\"]", "-1 validateaddress <tavrinaddress>\nReturn information about <tavrinaddress>."},
        {"validateaddress", "[5]", "-1 value is type int, expected str"},
        {"validatepubkey", "[]", "-1 validatepubkey <tavrinpubkey>\nReturn information about <tavrinpubkey>."},
        {"validatepubkey", "[\"a\", \"b\", \"c\"]", "-1 validatepubkey <tavrinpubkey>\nReturn information about <tavrinpubkey>."},
        {"validatepubkey", "[null]", "-1 value is type null, expected str"},
        {"verifymessage", "[\"a\", \"b\"]", "-1 verifymessage <tavrinaddress> <signature> <message>\nVerify a signed message"},
        {"verifymessage", "[\"a\", \"b\", 3]", "-1 value is type int, expected str"},
        {"spork", "[5]", "-1 value is type int, expected str"},
        {"spork", "[\"SPORK_2_RAPIDSEAL\", \"5\"]", "-1 value is type str, expected int"},
        {"spork", "[\"SPORK_2_RAPIDSEAL\", 1.5]", "-1 value is type real, expected int"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RPCOutcome([&] { Call(c.method, c.params); }), c.outcome) << c.method << " " << c.params;

    // Megabyte texts are only bad input.
    const std::string strHuge(1 << 20, 'f');
    EXPECT_EQ(Text(tableRPC.execute("validateaddress", Array{Value(strHuge)})), "{\"isvalid\":false}");
    EXPECT_EQ(Text(tableRPC.execute("validatepubkey", Array{Value(strHuge)})), "{\"isvalid\":false}");
    EXPECT_EQ(Outcome("verifymessage", Array{Value(strHuge), Value(strHuge), Value(strHuge)}), "-3 Invalid address");
    EXPECT_EQ(tableRPC.execute("spork", Array{Value(strHuge), Value(1)}), Value("Invalid spork name"));
}

TEST_F(NodeInfoTest, ValidateAddressAndPubKey)
{
    LoadedWallet loaded;
    CWallet& wallet = loaded.wallet;
    const CKey keyMine = TestKey(1);
    const CPubKey pubMine = keyMine.GetPubKey();
    const CPubKey pubWatched = TestKey(2).GetPubKey();
    const CPubKey pubForeign = TestKey(3).GetPubKey();
    const CKey keySecond = TestKey(0);
    CKey keyStranger;
    ASSERT_TRUE(keyStranger.MakeNewKey(true));
    const std::string strStranger = Address(keyStranger.GetPubKey().GetID());
    const CScript multisig = GetScriptForMultisig(1, {pubMine, keySecond.GetPubKey()});
    const CScript watchedScript = GetScriptForDestination(CScriptID(CScript() << OP_TRUE));
    ASSERT_TRUE(wallet.AddKeyPubKey(keyMine, pubMine));
    ASSERT_TRUE(wallet.AddKeyPubKey(keySecond, keySecond.GetPubKey()));
    ASSERT_TRUE(wallet.AddWatchOnly(GetScriptForDestination(pubWatched.GetID())));
    ASSERT_TRUE(wallet.AddCScript(multisig));
    ASSERT_TRUE(wallet.AddWatchOnly(watchedScript));
    {
        LOCK(wallet.cs_wallet);
        wallet.mapAddressBook[pubForeign.GetID()] = "friend";
        wallet.mapAddressBook[pubMine.GetID()] = "";
    }
    const std::string strMine = Address(pubMine.GetID());
    const std::string strHexMine = HexStr(pubMine.begin(), pubMine.end());
    const std::string strMultisig = Address(CScriptID(multisig));
    const std::string strWatchedScript = Address(CScriptID(CScript() << OP_TRUE));

    struct Case {
        const char* method;
        std::string param;
        std::string reply;
    };
    const Case cases[] = {
        {"validateaddress", "", "{\"isvalid\":false}"},
        {"validateaddress", "not an address", "{\"isvalid\":false}"},
        {"validateaddress", strMine.substr(1), "{\"isvalid\":false}"},
        {"validateaddress", strStranger, "{\"isvalid\":true,\"address\":\"" + strStranger + "\",\"ismine\":false}"},
        // a label of the address book, though the wallet does not own it
        {"validateaddress", Address(pubForeign.GetID()),
         "{\"isvalid\":true,\"address\":\"" + Address(pubForeign.GetID()) + "\",\"ismine\":false,\"account\":\"friend\"}"},
        {"validateaddress", strMine,
         "{\"isvalid\":true,\"address\":\"" + strMine + "\",\"ismine\":true,\"iswatchonly\":false,\"isscript\":false,"
         "\"pubkey\":\"" + strHexMine + "\",\"iscompressed\":true,\"account\":\"\"}"},
        {"validateaddress", Address(pubWatched.GetID()),
         "{\"isvalid\":true,\"address\":\"" + Address(pubWatched.GetID()) +
             "\",\"ismine\":false,\"iswatchonly\":true,\"isscript\":false}"},
        {"validateaddress", strMultisig,
         "{\"isvalid\":true,\"address\":\"" + strMultisig + "\",\"ismine\":true,\"iswatchonly\":false,\"isscript\":true,"
         "\"script\":\"multisig\",\"hex\":\"" + HexStr(multisig.begin(), multisig.end()) + "\",\"addresses\":[\"" +
             strMine + "\",\"" + Address(keySecond.GetPubKey().GetID()) + "\"],\"sigsrequired\":1}"},
        // watched without its redeem script
        {"validateaddress", strWatchedScript,
         "{\"isvalid\":true,\"address\":\"" + strWatchedScript + "\",\"ismine\":false,\"iswatchonly\":true,"
         "\"isscript\":true,\"script\":\"nonstandard\",\"hex\":\"\",\"addresses\":[]}"},
        // the spendable key's "iscompressed" twice
        {"validatepubkey", strHexMine,
         "{\"isvalid\":true,\"address\":\"" + strMine + "\",\"iscompressed\":true,\"ismine\":true,"
         "\"iswatchonly\":false,\"isscript\":false,\"pubkey\":\"" + strHexMine +
             "\",\"iscompressed\":true,\"account\":\"\"}"},
        {"validatepubkey", "04" + strHexMine.substr(2), "{\"isvalid\":false}"}, // 33 bytes, but 04 asks for 65
        {"validatepubkey", strHexMine + "00", "{\"isvalid\":false}"},
        {"validatepubkey", strHexMine.substr(0, 64), "{\"isvalid\":false}"},
        {"validatepubkey", "05" + strHexMine.substr(2), "{\"isvalid\":false}"},
        {"validatepubkey", "", "{\"isvalid\":false}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(tableRPC.execute(c.method, Array{Value(c.param)})), c.reply) << c.method << " " << c.param;

    // An uncompressed key nobody owns; a second parameter is ignored.
    CKey keyFull;
    ASSERT_TRUE(keyFull.MakeNewKey(false));
    const CPubKey pubFull = keyFull.GetPubKey();
    EXPECT_EQ(Text(tableRPC.execute("validatepubkey", Array{Value(HexStr(pubFull.begin(), pubFull.end())), Value(7)})),
              "{\"isvalid\":true,\"address\":\"" + Address(pubFull.GetID()) +
                  "\",\"iscompressed\":false,\"ismine\":false}");

    // Without a wallet nothing is owned or labelled.
    pwalletMain = nullptr;
    EXPECT_EQ(Text(tableRPC.execute("validateaddress", Array{Value(strMine)})),
              "{\"isvalid\":true,\"address\":\"" + strMine + "\",\"ismine\":false}");
}

TEST_F(NodeInfoTest, VerifyMessage)
{
    const CKey key = TestKey(1);
    const std::string strAddress = Address(key.GetPubKey().GetID());
    const std::string strMessage = "Pay the bearer";
    CHashStream ss(SER_GETHASH, 0);
    ss << strMessageMagic << strMessage;
    std::vector<unsigned char> vchSig;
    ASSERT_TRUE(key.SignCompact(ss.GetHash(), vchSig));
    const std::string strSig = EncodeBase64(vchSig.data(), vchSig.size());
    std::vector<unsigned char> vchBent = vchSig;
    vchBent[10] ^= 1;
    const std::string strScript = Address(CScriptID(CScript() << OP_TRUE));

    struct Case {
        std::string address;
        std::string sig;
        std::string message;
        std::string outcome; // "true", "false" or the error
    };
    const Case cases[] = {
        {strAddress, strSig, strMessage, "true"},
        {strAddress, strSig, strMessage + ".", "false"},
        {strAddress, EncodeBase64(vchBent.data(), vchBent.size()), strMessage, "false"},
        {Address(TestKey(2).GetPubKey().GetID()), strSig, strMessage, "false"},
        {strAddress, strSig + "!trailing", strMessage, "true"}, // after a complete group: ignored
        {strAddress, "abc", strMessage, "-5 Malformed base64 encoding"},
        {strAddress, "@@@", strMessage, "false"}, // nothing decoded, nothing malformed
        {strAddress, "", strMessage, "false"},
        {"nonsense", strSig, strMessage, "-3 Invalid address"},
        // the address is refused before the signature is looked at
        {strScript, "abc", strMessage, "-3 Address does not refer to key"},
    };
    for (const Case& c : cases) {
        Value result;
        const std::string outcome = RPCOutcome(
            [&] { result = tableRPC.execute("verifymessage", Array{Value(c.address), Value(c.sig), Value(c.message)}); });
        EXPECT_EQ(outcome == "ok" ? Text(result) : outcome, c.outcome) << c.sig << " " << c.message;
    }
}

namespace {

// A signer that takes every value, so the set form's success path shows.
class RecordingSporkSigner : public CSporkManagerInterface
{
public:
    bool UpdateSpork(int nSporkId, int64_t nValue) override
    {
        nLastId = nSporkId;
        nLastValue = nValue;
        return true;
    }
    int nLastId = 0;
    int64_t nLastValue = 0;
};

} // namespace

TEST_F(NodeInfoTest, Spork)
{
    const std::string usage =
        "spork <name> [<value>]\n<name> is the corresponding spork name, or 'show' to show all current spork "
        "settings<value> is a epoch datetime to enable or disable spork";
    EXPECT_EQ(Text(Call("spork", "[\"show\"]")), "{}");
    {
        LOCK(cs_sporks);
        mapSporksActive[SPORK_5_MAX_VALUE] = CSporkMessage(SPORK_5_MAX_VALUE, 1000, 1);
        mapSporksActive[SPORK_2_RAPIDSEAL] = CSporkMessage(SPORK_2_RAPIDSEAL, 4070908800LL, 1);
        mapSporksActive[12345] = CSporkMessage(12345, 7, 1);
    }
    EXPECT_EQ(Text(Call("spork", "[\"show\"]")), "{\"SPORK_2_RAPIDSEAL\":4070908800,\"SPORK_5_MAX_VALUE\":1000,\"Unknown\":7}");

    struct Case {
        std::string params;
        std::string outcome;
    };
    const Case cases[] = {
        {"[\"SPORK_2_RAPIDSEAL\", 4070908800]", "\"failure\""}, // no signing key
        {"[\"SPORK_99\", 1]", "\"Invalid spork name\""},
        {"[\"SPORK_99\", \"not read\"]", "\"Invalid spork name\""},
        {"[]", "-1 " + usage},
        {"[\"SHOW\"]", "-1 " + usage},
        {"[\"show\", 1, 2]", "-1 " + usage},
    };
    for (const Case& c : cases) {
        Value result;
        const std::string outcome = RPCOutcome([&] { result = Call("spork", c.params); });
        EXPECT_EQ(outcome == "ok" ? Text(result) : outcome, c.outcome) << c.params;
    }

    RecordingSporkSigner signer;
    CSporkManagerInterface* saved = sporkManager;
    sporkManager = &signer;
    EXPECT_EQ(Call("spork", "[\"SPORK_13_ENABLE_SUPERBLOCKS\", 4070908800]"), Value("success"));
    EXPECT_EQ(signer.nLastId, SPORK_13_ENABLE_SUPERBLOCKS);
    EXPECT_EQ(signer.nLastValue, 4070908800LL); // beyond 32 bits, exactly
    sporkManager = saved;

    // The usage gains the passphrase note once the wallet is encrypted.
    LoadedWallet encrypted(true);
    EXPECT_EQ(RPCOutcome([] { Call("spork", "[]"); }), "-1 " + usage + HelpRequiringPassphrase());
    EXPECT_NE(HelpRequiringPassphrase(), "");
}
