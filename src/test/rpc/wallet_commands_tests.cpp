// The wallet's address, account and sending commands through the command
// table, over the spending tests' file-backed wallet on the test-only chain
// standing in for the node's wallet; and the wallet-transaction writer.

#include "rpcwallet.h"

#include "jsonreader.h"
#include "jsonwriter.h"
#include "rpcserver.h"
#include "shutdown.h"
#include "stealth.h"
#include "txlockstate.h"
#include "txmempool.h"
#include "util.h"
#include "version.h"

#include "test/lib/db_fixture.h"
#include "test/lib/jsonutil.h"
#include "test/lib/python_child.h"
#include "test/lib/rawhttp.h"
#include "test/lib/wallet/fastcalibration.h"
#include "test/rpc/spend_rpc_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace json_spirit;

namespace {

const CAmount TVR = COIN;

std::string AddressOf(const CTxDestination& dest)
{
    return CtavrincoinAddress(dest).ToString();
}

// Receives as an address what TestKeyScript(n) expresses as an output script, so a test can send
// to TestAddress(2) and then look for TestKeyScript(2) among the outputs.
std::string TestAddress(int n)
{
    return AddressOf(TestKey(n).GetPubKey().GetID());
}

// Extends the spending fixture with readers for the state a command may change: address book, key
// pool, wallet, memory pool and file records. Refusal tests take these readings before and after a
// call and compare them. The readers lock for themselves, so tests call them without holding the
// wallet's lock.
class WalletCommandsTest : public SpendRPCTest
{
protected:
    void TearDown() override
    {
        // LockedWallet sets this option in the process-wide settings; left there, it would size
        // the key pools of the tests that run after it.
        mapArgs.erase("-keypool");
        SpendRPCTest::TearDown();
    }

    // "ok", or the failure as "<code> <message>".
    static std::string Outcome(const std::string& method, const std::string& json)
    {
        // The result of a successful call is dropped, so a test that needs the transaction id or
        // address uses Call directly or stores the value from its own lambda.
        return RPCOutcome([&] { Call(method, json); });
    }

    size_t AddressBookSize()
    {
        LOCK(pwallet->cs_wallet);
        return pwallet->mapAddressBook.size();
    }
    size_t PoolSize()
    {
        LOCK(pwallet->cs_wallet);
        return pwallet->setKeyPool.size();
    }
    size_t WalletSize()
    {
        LOCK(pwallet->cs_wallet);
        return pwallet->mapWallet.size();
    }

    // The committed payment of a send command's result: in the memory pool
    // and in the wallet.
    const CWalletTx* Sent(const Value& result)
    {
        // The checks here do not stop the test, and the lookup's result is passed on as it is. A
        // caller that reads the transaction therefore asserts that the pointer is not null first.
        const std::string& strHash = result.get_str();
        EXPECT_EQ(strHash.size(), 64u);
        EXPECT_EQ(strHash.find_first_not_of("0123456789abcdef"), std::string::npos) << strHash;
        const uint256 hash(strHash);
        EXPECT_TRUE(mempool.contains(hash)) << strHash;
        return pwallet->GetWalletTx(hash);
    }

    // The file's "tx" and "pool" records as the library's own tool reads them.
    static std::map<std::string, std::string> TxAndPoolRecords()
    {
        // The tool reads the file on disk, so what the database environment still holds has to be
        // written out before the dump, or two snapshots could differ by timing alone.
        bitdb.Flush(false);
        std::map<std::string, std::string> records;
        // Keys are compared as hex of their serialized form, where a length byte precedes the
        // text. For "tx" that is 3 bytes or 6 digits (027478), for "pool" 5 bytes or 10 digits.
        // Because of the length byte, a longer record name that merely begins with "tx" does not
        // match.
        for (const auto& item : DumpWithTool(GetDataDir() / WALLET_FILE))
            if (item.first.compare(0, 6, SerialHex(std::string("tx"))) == 0 ||
                item.first.compare(0, 10, SerialHex(std::string("pool"))) == 0)
                records.insert(item);
        return records;
    }

    // The writer appends to the object it is given. Taking entry by value leaves the caller's
    // object alone, and passing one that already has members shows how the writer treats them.
    Object ToJSON(const CWalletTx& wtx, Object entry = Object())
    {
        LOCK2(cs_main, pwallet->cs_wallet);
        WalletTxToJSON(wtx, entry);
        return entry;
    }

    // Both locks are taken here, cs_main before cs_wallet, the same order ToJSON uses. The default
    // depth of 1 leaves receipts that are not yet in a block out of the balance.
    CAmount AccountBalance(const std::string& strAccount, int nMinDepth = 1)
    {
        LOCK2(cs_main, pwallet->cs_wallet);
        return GetAccountBalance(strAccount, nMinDepth, MINE_SPENDABLE);
    }
};

// ---------------------------------------------------------------------------
// The wallet-transaction writer
// ---------------------------------------------------------------------------

TEST_F(WalletCommandsTest, WalletTxJSONMembersByState)
{
    // Three blocks deep, which is the number both confirmation members must show below: no
    // transaction lock adds to it.
    const CWalletTx* pfund = Receive({5 * TVR}, 3);
    ASSERT_NE(pfund, nullptr);
    const std::vector<std::string> vBase = {"confirmations", "bcconfirmations", "txid", "walletconflicts", "time",
                                            "timereceived"};

    // In a block: its place and the block's time follow the depth.
    {
        const Object o = ToJSON(*pfund);
        // Comparing the whole list of names checks the order of the members as well as their
        // presence, and fails on an extra one.
        EXPECT_EQ(Names(o), (std::vector<std::string>{"confirmations", "bcconfirmations", "blockhash", "blockindex",
                                                      "blocktime", "txid", "walletconflicts", "time",
                                                      "timereceived"}));
        EXPECT_EQ(find_value(o, "confirmations").get_int(), 3);
        EXPECT_EQ(find_value(o, "bcconfirmations").get_int(), 3);
        EXPECT_EQ(find_value(o, "blockhash").get_str(), pfund->hashBlock.GetHex());
        EXPECT_EQ(find_value(o, "blockindex").get_int(), pfund->nIndex);
        // Needed for reading mapBlockIndex. It is taken after ToJSON has returned and is held to
        // the end of this block.
        LOCK(cs_main);
        EXPECT_EQ(find_value(o, "blocktime").get_int64(), (int64_t)mapBlockIndex.at(pfund->hashBlock)->nTime);
        EXPECT_EQ(find_value(o, "txid").get_str(), pfund->GetHash().GetHex());
        // No conflicts gives an empty array; the member itself is still written.
        EXPECT_EQ(write_string(find_value(o, "walletconflicts"), false), "[]");
    }

    // Two records spending the same coin, in neither chain nor pool: each
    // names the other, depth -1 and no block members.
    const CWalletTx* pa = Record({COutPoint(pfund->GetHash(), 0)}, {1 * TVR});
    // Differs from the first record in its amount, which gives it another hash; with equal content
    // the two would be one wallet entry and there would be no conflict to report.
    const CWalletTx* pb = Record({COutPoint(pfund->GetHash(), 0)}, {2 * TVR});
    {
        const Object o = ToJSON(*pa);
        EXPECT_EQ(Names(o), vBase);
        EXPECT_EQ(find_value(o, "confirmations").get_int(), -1);
        EXPECT_EQ(find_value(o, "bcconfirmations").get_int(), -1);
        // The list holds the other transaction only, not the one being written.
        EXPECT_EQ(write_string(find_value(o, "walletconflicts"), false), "[\"" + pb->GetHash().GetHex() + "\"]");
        EXPECT_EQ(find_value(o, "time").get_int64(), pa->GetTxTime());
        EXPECT_EQ(find_value(o, "timereceived").get_int64(), (int64_t)pa->nTimeReceived);
    }

    // A generated transaction says so, and only as true; others never carry it.
    CTransaction coinbase;
    coinbase.nTime = chain.Tip()->nTime;
    // A single input with a null outpoint is what makes a transaction count as a coinbase, and so
    // as generated.
    coinbase.vin.push_back(CTxIn(COutPoint()));
    coinbase.vin[0].scriptSig = CScript() << 77;
    coinbase.vout.push_back(CTxOut(3 * TVR, TestKeyScript(0)));
    // Put into the wallet without a block, so the expected names have "generated" directly after
    // the depths and no block members in between.
    ASSERT_TRUE(pwallet->AddToWallet(CWalletTx(pwallet.get(), coinbase)));
    {
        const Object o = ToJSON(*pwallet->GetWalletTx(coinbase.GetHash()));
        EXPECT_EQ(Names(o), (std::vector<std::string>{"confirmations", "bcconfirmations", "generated", "txid",
                                                      "walletconflicts", "time", "timereceived"}));
        EXPECT_EQ(write_string(find_value(o, "generated"), false), "true");
    }
}

TEST_F(WalletCommandsTest, WalletTxJSONValueMapAndExistingMembers)
{
    // A copy, so the notes added below stay out of the wallet's own record.
    CWalletTx wtx = *Receive({5 * TVR}, 1);
    wtx.mapValue["to"] = "Bob";
    wtx.mapValue["comment"] = "rent";
    wtx.mapValue["FW"] = "1";
    wtx.mapValue["time"] = "noon";
    Object before;
    before.push_back(Pair("time", 7));
    const Object o = ToJSON(wtx, before);
    // Upper case sorts first; a member already there stays, a second of the
    // same name follows it.
    EXPECT_EQ(Names(o), (std::vector<std::string>{"time", "confirmations", "bcconfirmations", "blockhash",
                                                  "blockindex", "blocktime", "txid", "walletconflicts", "time",
                                                  "timereceived", "FW", "comment", "time", "to"}));
    // find_value returns the first member of that name, here the 7 that was present before the
    // writer ran. The name occurs three times: at index 0 from the caller, at 8 from the writer
    // and at 12 from the value map.
    EXPECT_EQ(find_value(o, "time").get_int(), 7);
    // Read by position, because a lookup by name could not reach the "time" at index 12. The ten
    // members before index 10 are the caller's one and the writer's nine.
    EXPECT_EQ(o[10].value_.get_str(), "1");
    EXPECT_EQ(o[11].value_.get_str(), "rent");
    EXPECT_EQ(o[12].value_.get_str(), "noon");
    EXPECT_EQ(o[13].value_.get_str(), "Bob");
}

TEST_F(WalletCommandsTest, WalletTxJSONLockCreditOnlyInConfirmations)
{
    Receive({10 * TVR}, 12);
    // The payment is in the memory pool and in no block, so its chain depth is 0 and whatever
    // "confirmations" shows beyond that comes from the lock.
    const CWalletTx* ppaid = Sent(Call("sendtoaddress", "[" + Quoted(TestAddress(2)) + ", 1]"));
    ASSERT_NE(ppaid, nullptr);
    const uint256 hash = ppaid->GetHash();
    struct Case {
        int nVotes;
        int nConfirmations;
    };
    // A lock counts from ten votes at its height on.
    const Case cases[] = {{0, 0}, {9, 0}, {10, nRapidsealDepth}};
    // Nine and ten votes stand on either side of the threshold. With ten, "confirmations" jumps
    // from 0 to nRapidsealDepth, while "bcconfirmations" keeps the plain chain depth of 0.
    for (const Case& c : cases) {
        {
            LOCK(cs_txlocks);
            CTransactionLock lock;
            // The lock and its votes carry the same height, since votes are counted for the lock's
            // own height; a different number in the votes would leave the count at zero.
            lock.nBlockHeight = 5;
            lock.txHash = hash;
            CConsensusVote vote;
            vote.nBlockHeight = 5;
            vote.txHash = hash;
            // The same vote repeated nVotes times is enough here, as it is the number of entries
            // at that height that is being varied.
            lock.vecVotes.assign(c.nVotes, vote);
            // Assignment replaces the entry of the previous case, so votes do not add up from one
            // case to the next. The lock on cs_txlocks ends with this block, before ToJSON takes
            // cs_main and cs_wallet.
            mapTxLocks[hash] = lock;
        }
        const Object o = ToJSON(*ppaid);
        EXPECT_EQ(find_value(o, "confirmations").get_int(), c.nConfirmations) << c.nVotes;
        EXPECT_EQ(find_value(o, "bcconfirmations").get_int(), 0) << c.nVotes;
        EXPECT_TRUE(find_value(o, "blockhash").is_null()) << c.nVotes;
    }
    LOCK(cs_txlocks);
    // mapTxLocks is global and not part of the wallet, so the entry is taken out by hand before
    // the next test.
    mapTxLocks.erase(hash);
}

// ---------------------------------------------------------------------------
// Addresses and accounts
// ---------------------------------------------------------------------------

TEST_F(WalletCommandsTest, NewAddressesAndPublicKeys)
{
    // Without an account: the default one.
    const std::string strAddr = Call("getnewaddress", "[]").get_str();
    EXPECT_TRUE(CtavrincoinAddress(strAddr).IsValid());
    EXPECT_EQ(Call("getaccount", "[" + Quoted(strAddr) + "]").get_str(), "");
    // The exact list also shows that the default account had no labelled address before this call.
    EXPECT_EQ(write_string(Call("getaddressesbyaccount", "[\"\"]"), false), "[\"" + strAddr + "\"]");

    const std::string strSaved = Call("getnewaddress", "[\"savings\"]").get_str();
    EXPECT_EQ(Call("getaccount", "[" + Quoted(strSaved) + "]").get_str(), "savings");

    // The key as the wallet made it, labelled too: uncompressed until the
    // wallet's version allows compressed keys.
    for (const bool fCompressed : {false, true}) {
        if (fCompressed) {
            // The order of the two passes matters: the first needs the wallet at its early
            // version, and this raises it. Keys already waiting in the pool were made
            // uncompressed, so the pool is then made anew; otherwise the next call would still
            // hand out an old key.
            ASSERT_TRUE(pwallet->SetMaxVersion(WALLET_FEATURE_LATEST));
            ASSERT_TRUE(pwallet->NewKeyPool());
        }
        const std::string strPub = Call("getnewpubkey", "[\"keys\"]").get_str();
        // An uncompressed key is 65 bytes, written as 130 hex digits and starting with 04. A
        // compressed one is 33 bytes, 66 digits, starting with 02 or 03 by the parity of its y
        // coordinate.
        ASSERT_EQ(strPub.size(), fCompressed ? 66u : 130u);
        EXPECT_EQ(strPub.find_first_not_of("0123456789abcdef"), std::string::npos) << strPub;
        const std::string strPrefix = strPub.substr(0, 2);
        EXPECT_TRUE(fCompressed ? strPrefix == "02" || strPrefix == "03" : strPrefix == "04") << strPub;
        // Turning the text back into a key and asking for its address's account shows that the
        // label was set on this very key, and not on another one from the pool.
        const std::vector<unsigned char> vch = ParseHex(strPub);
        const CPubKey pub(vch.begin(), vch.end());
        EXPECT_EQ(Call("getaccount", "[" + Quoted(AddressOf(pub.GetID())) + "]").get_str(), "keys");
        EXPECT_TRUE(pwallet->HaveKey(pub.GetID()));
    }

    // Refusals change nothing: no key leaves the pool, no label is set.
    const size_t nBook = AddressBookSize();
    // Taken after the successful calls above, so the comparison after the loop covers the refusals
    // alone. A key drawn before the account name was checked would make the pool one smaller.
    const size_t nPool = PoolSize();
    struct Case {
        const char* method;
        std::string params;
        std::string outcome;
    };
    const Case cases[] = {
        {"getnewaddress", "[\"*\"]", "-11 Invalid account name"},
        {"getnewpubkey", "[\"*\"]", "-11 Invalid account name"},
        {"getnewaddress", "[5]", "-1 value is type int, expected str"},
        {"getnewaddress", "[\"a\", \"b\"]", "-1 getnewaddress ( \"account\" )"},
        {"getnewpubkey", "[\"a\", \"b\"]", "-1 getnewpubkey [account]"},
        {"getaccountaddress", "[]", "-1 getaccountaddress \"account\""},
        {"getaccountaddress", "[\"*\"]", "-11 Invalid account name"},
        {"setaccount", "[]", "-1 setaccount \"tavrinaddress\" \"account\""},
        {"getaccount", "[]", "-1 getaccount \"tavrinaddress\""},
        {"getaddressesbyaccount", "[\"a\", \"b\"]", "-1 getaddressesbyaccount \"account\""},
        {"getaddressesbyaccount", "[\"*\"]", "-11 Invalid account name"},
        {"getaccount", "[\"nonsense\"]", "-5 Invalid Tavrin address"},
        {"setaccount", "[\"nonsense\", \"a\"]", "-5 Invalid Tavrin address"},
        {"setaccount", "[" + Quoted(strAddr) + ", \"*\"]", "-11 Invalid account name"},
        {"setaccount", "[" + Quoted(TestAddress(3)) + ", \"a\"]", "-1 setaccount can only be used with own address"},
        {"getaccount", "[7]", "-1 value is type int, expected str"},
    };
    // A wrong number of parameters fails with the whole help text as its message, so only the
    // first line, the usage, is compared.
    for (const Case& c : cases)
        EXPECT_EQ(FirstLine(Outcome(c.method, c.params)), c.outcome) << c.method << " " << c.params;
    EXPECT_EQ(AddressBookSize(), nBook);
    EXPECT_EQ(PoolSize(), nPool);

    // The help text of getnewpubkey is its two lines.
    EXPECT_EQ(tableRPC.help("getnewpubkey"), "getnewpubkey [account]\nReturns new public key for coinbase generation.");
}

TEST_F(WalletCommandsTest, AccountAddressMovesOnOnlyWhenPaid)
{
    // This coin pays for the sendtoaddress call further down.
    Receive({10 * TVR}, 12);
    const std::string strFirst = Call("getaccountaddress", "[\"rent\"]").get_str();
    EXPECT_EQ(Call("getaccountaddress", "[\"rent\"]").get_str(), strFirst);
    EXPECT_EQ(Call("getaccount", "[" + Quoted(strFirst) + "]").get_str(), "rent");
    {
        // Reads the account's record from the wallet file. The command keeps the current key
        // there, which is how the second call above could return the same address.
        CWalletDB walletdb(pwallet->strWalletFile);
        CAccount account;
        ASSERT_TRUE(walletdb.ReadAccount("rent", account));
        EXPECT_EQ(AddressOf(account.vchPubKey.GetID()), strFirst);
    }

    // Paid to the key itself (pay-to-public-key): not this address's script.
    CKeyID id;
    // The address holds only the hash of the key, so the key itself is fetched from the wallet to
    // build the script.
    ASSERT_TRUE(CtavrincoinAddress(strFirst).GetKeyID(id));
    CPubKey pub;
    ASSERT_TRUE(pwallet->GetPubKey(id, pub));
    // The wallet owns this output too, but its script contains the full key where the address's
    // script contains the hash. The account's address counts as used only when its own script was
    // paid.
    Receive({1 * TVR}, 1, CScript() << std::vector<unsigned char>(pub.begin(), pub.end()) << OP_CHECKSIG);
    EXPECT_EQ(Call("getaccountaddress", "[\"rent\"]").get_str(), strFirst);

    // Paid (unconfirmed, by the wallet itself): a new labelled key.
    Sent(Call("sendtoaddress", "[" + Quoted(strFirst) + ", 1]"));
    const std::string strSecond = Call("getaccountaddress", "[\"rent\"]").get_str();
    EXPECT_NE(strSecond, strFirst);
    EXPECT_EQ(Call("getaccount", "[" + Quoted(strSecond) + "]").get_str(), "rent");
    // The replacement is stored in turn: asking again without a payment does not move on a second
    // time.
    EXPECT_EQ(Call("getaccountaddress", "[\"rent\"]").get_str(), strSecond);
}

TEST_F(WalletCommandsTest, SetAccountMovesTheOldAccountsCurrentAddress)
{
    struct Case {
        const char* name;
        const char* newAccount; // null: the one-parameter form
    };
    const Case cases[] = {{"to another account", "B"}, {"to the same account", "A"}, {"to the default account", nullptr}};
    // All passes share one wallet. The address that replaces A's in one pass is the one moved in
    // the next, so each pass moves a different address, while B's stays the same throughout, even
    // when A's former address joins account B.
    for (const Case& c : cases) {
        const std::string strA = Call("getaccountaddress", "[\"A\"]").get_str();
        const std::string strB = Call("getaccountaddress", "[\"B\"]").get_str();
        const std::string params = c.newAccount ? "[" + Quoted(strA) + ", " + Quoted(c.newAccount) + "]"
                                                : "[" + Quoted(strA) + "]";
        EXPECT_TRUE(Call("setaccount", params).is_null()) << c.name;
        EXPECT_EQ(Call("getaccount", "[" + Quoted(strA) + "]").get_str(), c.newAccount ? c.newAccount : "") << c.name;
        // The moved address was A's current one, so A needs another. This holds for the move to A
        // itself as well: the address keeps its label but is no longer the one handed out.
        const std::string strNewA = Call("getaccountaddress", "[\"A\"]").get_str();
        EXPECT_NE(strNewA, strA) << c.name;
        EXPECT_EQ(Call("getaccount", "[" + Quoted(strNewA) + "]").get_str(), "A") << c.name;
        EXPECT_EQ(Call("getaccountaddress", "[\"B\"]").get_str(), strB) << c.name;
    }

    // An address that is not the old account's current one moves alone.
    const std::string strCurrent = Call("getaccountaddress", "[\"C\"]").get_str();
    const std::string strOther = Call("getnewaddress", "[\"C\"]").get_str();
    // The address came from getnewaddress, which labels a key without making it the account's
    // current one; taking it away from C therefore leaves C's current address in place.
    Call("setaccount", "[" + Quoted(strOther) + ", \"D\"]");
    EXPECT_EQ(Call("getaccountaddress", "[\"C\"]").get_str(), strCurrent);

    // A watched address is the wallet's enough.
    ASSERT_TRUE(pwallet->AddWatchOnly(TestKeyScript(3)));
    // The same address without the watch-only script is refused in NewAddressesAndPublicKeys as
    // not the wallet's own.
    EXPECT_EQ(Outcome("setaccount", "[" + Quoted(TestAddress(3)) + ", \"watched\"]"), "ok");
    EXPECT_EQ(Call("getaccount", "[" + Quoted(TestAddress(3)) + "]").get_str(), "watched");
    // Not in the address book at all.
    EXPECT_EQ(Call("getaccount", "[" + Quoted(TestAddress(2)) + "]").get_str(), "");
}

TEST_F(WalletCommandsTest, AddressesByAccountInIdOrder)
{
    // Key addresses (own and others') before script addresses, each by the
    // 160-bit id read as a number, most significant digit first.
    std::vector<CKeyID> vKeys;
    // Taken straight from the pool and not through getnewaddress, so these keys have no label
    // until the loop below gives them one.
    for (int i = 0; i < 6; i++) {
        CPubKey pub;
        ASSERT_TRUE(pwallet->GetKeyFromPool(pub));
        vKeys.push_back(pub.GetID());
    }
    vKeys.push_back(TestKey(2).GetPubKey().GetID()); // a sending address
    std::vector<CScriptID> vScripts;
    // The number pushed first makes three different scripts and so three different ids. Nothing
    // spends them; only their ids are used.
    for (int i = 0; i < 3; i++)
        vScripts.push_back(CScriptID(CScript() << i << OP_DROP << OP_TRUE));
    // Labelled in an order unrelated to either.
    for (size_t i = 0; i < vKeys.size(); i++) {
        // Seven keys against three scripts: the index runs 0, 1, 2, 0, 1, 2, 0, so scripts are
        // labelled more than once and must still be listed once. The keys are labelled back to
        // front.
        pwallet->SetAddressBookName(vScripts[i % vScripts.size()], "list");
        pwallet->SetAddressBookName(vKeys[vKeys.size() - 1 - i], "list");
    }
    // An address of another account, which the listing of "list" must leave out.
    pwallet->SetAddressBookName(TestKey(3).GetPubKey().GetID(), "other");

    // GetHex writes a fixed number of digits with the most significant first, so comparing the
    // texts gives the same order as comparing the numbers.
    std::sort(vKeys.begin(), vKeys.end(), [](const CKeyID& a, const CKeyID& b) { return a.GetHex() < b.GetHex(); });
    std::sort(vScripts.begin(), vScripts.end(),
              [](const CScriptID& a, const CScriptID& b) { return a.GetHex() < b.GetHex(); });
    Array expected;
    for (const CKeyID& id : vKeys)
        expected.push_back(AddressOf(id));
    for (const CScriptID& id : vScripts)
        expected.push_back(AddressOf(id));
    // Both sides are written out as JSON text, which compares the addresses and their order in one
    // step.
    EXPECT_EQ(write_string(Call("getaddressesbyaccount", "[\"list\"]"), false), write_string(expected, false));
    EXPECT_EQ(write_string(Call("getaddressesbyaccount", "[\"none\"]"), false), "[]");
    // Byte for byte: no trimming, case kept.
    EXPECT_EQ(write_string(Call("getaddressesbyaccount", "[\"List\"]"), false), "[]");
}

// ---------------------------------------------------------------------------
// Sending
// ---------------------------------------------------------------------------

TEST_F(WalletCommandsTest, SendToAddressPaysAndKeepsItsNotes)
{
    // One coin per payment: their change is not confirmed.
    Receive({10 * TVR, 10 * TVR, 10 * TVR, 10 * TVR}, 12);
    // The notes are the complete content expected in the transaction's value map, so an entry that
    // should not be there fails the case too.
    struct Case {
        const char* name;
        std::string params;
        std::vector<std::pair<std::string, std::string> > notes;
    };
    const std::string to = Quoted(TestAddress(2));
    // Empty and null notes must leave no entry at all, which is why the first two cases expect the
    // same empty list. In the last one the null comment is skipped and the recipient's name is
    // still stored.
    const Case cases[] = {
        {"bare", "[" + to + ", 1]", {}},
        {"empty and null notes", "[" + to + ", 1, \"\", null]", {}},
        {"both notes", "[" + to + ", 0.5, \"rent\", \"Bob\"]", {{"comment", "rent"}, {"to", "Bob"}}},
        {"only comment-to, empty narration", "[" + to + ", 0.25, null, \"Bob\", \"\"]", {{"to", "Bob"}}},
    };
    for (const Case& c : cases) {
        Value result;
        ASSERT_EQ(RPCOutcome([&] { result = Call("sendtoaddress", c.params); }), "ok") << c.name;
        const CWalletTx* pwtx = Sent(result);
        ASSERT_NE(pwtx, nullptr) << c.name;
        // The expected amount is read back from the case's own parameters, so it is not written
        // twice: 0.5 becomes half of TVR.
        const Array params = ReadJSON(c.params).get_array();
        const CAmount nAmount = AmountFromValue(params[1]);
        int nPaid = 0;
        // The outputs also include the change, at a place the test does not assume. Searching by
        // script finds the payment, and the counter requires exactly one.
        for (const CTxOut& txout : pwtx->vout)
            if (txout.scriptPubKey == TestKeyScript(2)) {
                EXPECT_EQ(txout.nValue, nAmount) << c.name;
                nPaid++;
            }
        EXPECT_EQ(nPaid, 1) << c.name;
        // The map is ordered by key, so "comment" comes before "to" in the lists above.
        const std::vector<std::pair<std::string, std::string> > notes(pwtx->mapValue.begin(), pwtx->mapValue.end());
        EXPECT_EQ(notes, c.notes) << c.name;
        EXPECT_EQ(pwtx->strFromAccount, "") << c.name;
    }
}

TEST_F(WalletCommandsTest, SendToAddressRefusals)
{
    Receive({10 * TVR}, 12);
    const std::string to = Quoted(TestAddress(2));
    // Two public keys, one for scanning and one for spending, are enough to encode a well-formed
    // stealth address; the assertion below confirms that it is recognised before a case relies on
    // it.
    CStealthAddress sx;
    const CPubKey scan = TestKey(0).GetPubKey(), spend = TestKey(1).GetPubKey();
    sx.scan_pubkey.assign(scan.begin(), scan.end());
    sx.spend_pubkey.assign(spend.begin(), spend.end());
    const std::string strStealth = sx.Encoded();
    ASSERT_TRUE(IsStealthAddress(strStealth));
    // Eighty characters that are no address of either kind: length alone must not send the text
    // down the stealth path, so the refusal stays the one for a plain address.
    const std::string strLongBad = std::string(80, 'T');
    struct Case {
        std::string params;
        std::string outcome;
    };
    // The wallet holds 10 TVR, so 11 is refused for lack of funds, while 150000001 is refused as
    // an amount before funds matter. The narration of 25 characters is one above the limit named
    // in the message.
    const Case cases[] = {
        {"[" + to + "]", "-1 sendtoaddress \"tavrinaddress\" amount ( \"comment\" \"comment-to\" )"},
        {"[" + to + ", 1, \"\", \"\", \"\", 1]", "-1 sendtoaddress \"tavrinaddress\" amount ( \"comment\" \"comment-to\" )"},
        {"[\"nonsense\", 1]", "-5 Invalid Tavrin address"},
        {"[" + Quoted(strLongBad) + ", 1]", "-5 Invalid Tavrin address"},
        // Handed whole to the stealth command: its balance refusal, where the
        // plain path would have refused the text as an address (-5).
        {"[" + Quoted(strStealth) + ", 11]", "-4 Insufficient funds"},
        {"[5, 1]", "-1 value is type int, expected str"},
        {"[" + to + ", 0]", "-3 Invalid amount"},
        {"[" + to + ", -1]", "-3 Invalid amount"},
        {"[" + to + ", 150000001]", "-3 Invalid amount"},
        {"[" + to + ", \"1\"]", "-1 value is type str, expected real"},
        {"[" + to + ", 1, 5]", "-1 value is type int, expected str"},
        {"[" + to + ", 1, \"\", \"\", \"" + std::string(25, 'n') + "\"]", "-1 Narration must be 24 characters or less."},
        {"[" + to + ", 11]", "-4 Insufficient funds"},
    };
    // A snapshot of the file and not only of memory: a refused send must neither write a
    // transaction record nor change the pool records.
    const std::map<std::string, std::string> records = TxAndPoolRecords();
    for (const Case& c : cases) {
        EXPECT_EQ(FirstLine(Outcome("sendtoaddress", c.params)), c.outcome) << c.params;
        EXPECT_EQ(mempool.size(), 0u) << c.params;
        // The one entry is the receipt that funded the wallet.
        EXPECT_EQ(WalletSize(), 1u) << c.params;
        EXPECT_EQ(TxAndPoolRecords(), records) << c.params;
    }

    // Set after the loop because it refuses every send made here. The address is nonsense on
    // purpose: code -13 in place of -5 shows that this check comes before the address is read.
    fWalletUnlockStakingOnly = true;
    EXPECT_EQ(Outcome("sendtoaddress", "[\"nonsense\", 1]"), "-13 Error: Wallet is unlocked for staking only.");
}

TEST_F(WalletCommandsTest, SendFromChargesTheAccount)
{
    Receive({10 * TVR}, 12); // the default account's
    const std::string strRent = Call("getnewaddress", "[\"rent\"]").get_str();
    CScript rentScript;
    // Builds the output script for the new address, so that the receipt below is credited to
    // "rent" and not to the default account.
    rentScript.SetDestination(CtavrincoinAddress(strRent).Get());
    Receive({2 * TVR}, 3, rentScript);
    EXPECT_EQ(AccountBalance("rent"), 2 * TVR);
    // The receipt is three blocks deep, so asking for four leaves nothing.
    EXPECT_EQ(AccountBalance("rent", 4), 0);

    const std::string to = Quoted(TestAddress(2));
    struct Case {
        std::string params;
        std::string outcome;
    };
    // The wallet holds 12 TVR in total and "rent" 2 of them, so a refusal at 3 comes from the
    // account's balance. Unlike the notes, minconf does not accept null as left out. An account
    // name nobody has used is no error in itself; it simply has no funds.
    const Case cases[] = {
        {"[\"rent\", " + to + "]", "-1 sendfrom \"fromaccount\" \"totavrinaddress\" amount ( minconf \"comment\" \"comment-to\" )"},
        {"[\"*\", " + to + ", 1]", "-11 Invalid account name"},
        {"[\"rent\", \"nonsense\", 1]", "-5 Invalid Tavrin address"},
        {"[\"rent\", " + to + ", 0]", "-3 Invalid amount"},
        {"[\"rent\", " + to + ", 1, null]", "-1 value is type null, expected int"},
        {"[\"rent\", " + to + ", 1, \"1\"]", "-1 value is type str, expected int"},
        {"[\"rent\", " + to + ", 1, 1, \"\", \"\", \"" + std::string(25, 'n') + "\"]",
         "-1 Narration must be 24 characters or less."},
        // Above the account, within the wallet.
        {"[\"rent\", " + to + ", 3]", "-6 Account has insufficient funds"},
        // The receipt is three blocks deep.
        {"[\"rent\", " + to + ", 1, 4]", "-6 Account has insufficient funds"},
        {"[\"nobody\", " + to + ", 0.1]", "-6 Account has insufficient funds"},
    };
    // Read after both receipts, so the snapshot contains their records.
    const std::map<std::string, std::string> records = TxAndPoolRecords();
    for (const Case& c : cases) {
        EXPECT_EQ(FirstLine(Outcome("sendfrom", c.params)), c.outcome) << c.params;
        EXPECT_EQ(mempool.size(), 0u) << c.params;
        EXPECT_EQ(TxAndPoolRecords(), records) << c.params;
    }

    // The minimum depth of 3 is exactly the receipt's depth, the largest value that still counts
    // it.
    const CWalletTx* pwtx = Sent(Call("sendfrom", "[\"rent\", " + to + ", 1.5, 3, \"march\", \"landlord\"]"));
    ASSERT_NE(pwtx, nullptr);
    EXPECT_EQ(pwtx->strFromAccount, "rent");
    EXPECT_EQ(pwtx->mapValue.at("comment"), "march");
    EXPECT_EQ(pwtx->mapValue.at("to"), "landlord");
    CAmount nOut = 0;
    for (const CTxOut& txout : pwtx->vout)
        nOut += txout.nValue;
    // What the inputs bring in less everything paid out, change included, is the fee.
    const CAmount nFee = pwtx->GetDebit(MINE_SPENDABLE) - nOut;
    EXPECT_GT(nFee, 0);
    // The payment and its fee are the account's at once.
    EXPECT_EQ(AccountBalance("rent"), 2 * TVR - 15 * TVR / 10 - nFee);
    // After the payment the account has 2 - 1.5 = 0.5 TVR less the fee, so asking for 0.5 is just
    // too much. The fee must have been charged to the account for this to fail.
    EXPECT_EQ(FirstLine(Outcome("sendfrom", "[\"rent\", " + to + ", 0.5]")), "-6 Account has insufficient funds");
}

TEST_F(WalletCommandsTest, SendManyPaysInObjectOrder)
{
    Receive({10 * TVR}, 12);
    // The request is written in this order and the outputs are compared with it one by one, so an
    // implementation that sorted the recipients by address or amount would be noticed.
    const std::vector<std::string> vTo = {TestAddress(3), TestAddress(2), TestAddress(1)};
    const std::vector<CAmount> vAmounts = {1 * TVR, 2 * TVR, 3 * TVR / 10};
    const std::string params = "[\"\", {" + Quoted(vTo[0]) + ": 1, " + Quoted(vTo[1]) + ": 2, " + Quoted(vTo[2]) +
                               ": 0.3}, 1, \"split\"]";
    const CWalletTx* pwtx = Sent(Call("sendmany", params));
    ASSERT_NE(pwtx, nullptr);
    std::vector<std::pair<CScript, CAmount> > paid;
    // The change is no payment, and wherever it sits among the outputs it would break the
    // comparison, so it is left out.
    for (const CTxOut& txout : pwtx->vout)
        if (txout.scriptPubKey != TestKeyScript(0) && !pwallet->IsChange(txout))
            paid.emplace_back(txout.scriptPubKey, txout.nValue);
    const std::vector<std::pair<CScript, CAmount> > expected = {
        {TestKeyScript(3), vAmounts[0]}, {TestKeyScript(2), vAmounts[1]}, {TestKeyScript(1), vAmounts[2]}};
    EXPECT_EQ(paid, expected);
    EXPECT_EQ(pwtx->mapValue.at("comment"), "split");
    // The comment stays in the wallet: the relayed bytes do not carry it.
    CTransaction relayed;
    // Looks up the memory pool's own copy, which has no wallet fields, and serializes it the way
    // it is sent to peers.
    ASSERT_TRUE(mempool.lookup(pwtx->GetHash(), relayed));
    const std::vector<unsigned char> vchTx = SerializedBytes(relayed, SER_NETWORK, PROTOCOL_VERSION);
    const std::string strComment = "split";
    // std::search returns the end of the range when the text does not occur.
    EXPECT_EQ(std::search(vchTx.begin(), vchTx.end(), strComment.begin(), strComment.end()), vchTx.end());
    EXPECT_EQ(pwtx->mapValue.count("to"), 0u);
    EXPECT_EQ(pwtx->strFromAccount, "");

    // Once in a block, its change pays a further payment.
    CTransaction tx = *pwtx;
    mempool.clear();
    // Uses the copy made above, since the pool has just been emptied. The payment leaves it for a
    // block, as it would when mined.
    Confirm(tx, 2);
    // The change is 10 - 1 - 2 - 0.3 = 6.7 TVR less the fee. It is the only coin left, so a
    // payment of 5 succeeds only if the wallet now accepts it as confirmed.
    Sent(Call("sendmany", "[\"\", {" + Quoted(vTo[0]) + ": 5}]"));
}

TEST_F(WalletCommandsTest, SendManyRefusals)
{
    Receive({10 * TVR}, 12);
    const std::string a = TestAddress(2);
    // 700 distinct addresses at the largest amount: the total passes the
    // money range many times over.
    std::string strMany = "[\"\", {";
    // The two bytes of i give each round a different input to the hash, and so a different
    // address: 300 becomes 1 and 44. Repeats would be refused as duplicates before the total is
    // looked at.
    for (int i = 0; i < 700; i++) {
        const std::vector<unsigned char> vch = {(unsigned char)(i >> 8), (unsigned char)i};
        // With 100000000 units to the coin, 700 times 150000000 TVR is about 1.05e19 units, above
        // the 64-bit signed maximum of about 9.22e18. A sum that wrapped round would turn negative
        // and look affordable, so the expected refusal for insufficient funds depends on how the
        // total is kept.
        strMany += (i ? ", " : "") + Quoted(AddressOf(CKeyID(Hash160(vch)))) + ": 150000000";
    }
    strMany += "}]";
    const std::string usage = "-1 sendmany \"fromaccount\" {\"address\":amount,...} ( minconf \"comment\" )";
    struct Case {
        std::string params;
        std::string outcome;
    };
    // The order of the refusals is part of what is fixed here: usage, account name, types,
    // recipients, then funds. The coin is 12 blocks deep, which is why a minconf of 13 finds
    // nothing. With exactly 10 the account check passes and the fee is what is missing, which
    // gives a different message under the same code.
    const Case cases[] = {
        {"[\"\"]", usage},
        {"[\"\", {}, 1, \"\", 5]", usage},
        {"[\"*\", {}]", "-11 Invalid account name"},
        {"[\"\", []]", "-1 value is type array, expected obj"},
        {"[\"\", {}, \"1\"]", "-1 value is type str, expected int"},
        {"[\"\", {}]", "-4 Transaction creation failed"},
        {"[\"\", {\"nonsense\": 1}]", "-5 Invalid Tavrin address: nonsense"},
        {"[\"\", {" + Quoted(a) + ": 1, " + Quoted(a) + ": 2}]", "-8 Invalid parameter, duplicated address: " + a},
        // Two texts of one address.
        {"[\"\", {" + Quoted(a) + ": 1, " + Quoted(a + " ") + ": 2}]",
         "-8 Invalid parameter, duplicated address: " + a + " "},
        {"[\"\", {" + Quoted(a) + ": 0}]", "-3 Invalid amount"},
        {"[\"\", {" + Quoted(a) + ": -1}]", "-3 Invalid amount"},
        {"[\"\", {" + Quoted(a) + ": 150000001}]", "-3 Invalid amount"},
        {"[\"\", {" + Quoted(a) + ": \"1\"}]", "-1 value is type str, expected real"},
        // Rounds to nothing, which no output may pay.
        {"[\"\", {" + Quoted(a) + ": 1e-9}]", "-4 Transaction creation failed"},
        {"[\"\", {" + Quoted(a) + ": 11}]", "-6 Account has insufficient funds"},
        {"[\"\", {" + Quoted(a) + ": 1}, 13]", "-6 Account has insufficient funds"},
        {"[\"other\", {" + Quoted(a) + ": 1}]", "-6 Account has insufficient funds"},
        // Within the account, but not with the fee.
        {"[\"\", {" + Quoted(a) + ": 10}]", "-6 Insufficient funds"},
        {strMany, "-6 Account has insufficient funds"},
    };
    const size_t nPool = PoolSize();
    const std::map<std::string, std::string> records = TxAndPoolRecords();
    // One transaction plus the pool's keys. This shows that the dump does find the records;
    // without it, the comparisons in the loop could hold between two empty maps.
    ASSERT_EQ(records.size(), 1 + nPool);
    for (const Case& c : cases) {
        // The case with 700 addresses has a very long parameter text, so failure messages show its
        // beginning only.
        EXPECT_EQ(FirstLine(Outcome("sendmany", c.params)), c.outcome) << c.params.substr(0, 120);
        EXPECT_EQ(mempool.size(), 0u) << c.params.substr(0, 120);
        EXPECT_EQ(WalletSize(), 1u) << c.params.substr(0, 120);
        // A failed send that kept a key reserved for its change would leave the pool one short.
        EXPECT_EQ(PoolSize(), nPool) << c.params.substr(0, 120);
        EXPECT_EQ(TxAndPoolRecords(), records) << c.params.substr(0, 120);
    }
}

// The same commands over HTTP from Python, as raw bodies: the refusals with
// their status and code, then two payments the memory pool holds.
TEST_F(WalletCommandsTest, SendsOverHTTPFromPython)
{
    // Separate coins, so that the second payment made by the script does not depend on the
    // unconfirmed change of the first.
    Receive({10 * TVR, 10 * TVR, 10 * TVR}, 12);
    const std::string strRent = Call("getnewaddress", "[\"rent\"]").get_str();
    CScript rentScript;
    rentScript.SetDestination(CtavrincoinAddress(strRent).Get());
    Receive({2 * TVR}, 3, rentScript);

    const std::string user = "wallettester", password = "a-password-for-the-wallet-commands";
    // The port is asked for at run time, so the test does not collide with another server on the
    // machine.
    const int nPort = FreeLoopbackPort();
    const std::string a = TestAddress(2), b = TestAddress(3);
    // Declared outside the block, because the output is compared after the server has been
    // stopped.
    std::vector<std::string> lines;
    {
        // Stopped and its settings gone however the block is left.
        struct Server {
            Server(const std::string& u, const std::string& p, int port)
            {
                // The settings have to be in place before the threads start, since the server
                // takes its port and credentials from them.
                mapArgs["-rpcuser"] = u;
                mapArgs["-rpcpassword"] = p;
                mapArgs["-rpcport"] = std::to_string(port);
                StartRPCThreads();
            }
            ~Server()
            {
                // The threads are stopped before the settings they were started with are removed.
                StopRPCThreads();
                for (const char* name : {"-rpcuser", "-rpcpassword", "-rpcport"})
                    mapArgs.erase(name);
            }
        } server(user, password, nPort);
        // StartRPCThreads reports a failed start by requesting shutdown, so this is where a port
        // or settings problem shows, before the script tries to connect.
        ASSERT_FALSE(ShutdownRequested());
        // Declared after the server and so destroyed before it: the script is gone by the time the
        // server stops, even when an assertion leaves the block early.
        PythonChild child("rpc/wallet_send_check.py", {std::to_string(nPort), user, password, a, b});
        ASSERT_TRUE(child.Started());
        std::string line;
        // Reading ends at the end of the output or when no line arrives within 60 seconds, so a
        // script that hangs cannot hold the test for ever.
        while (child.ReadLine(line, 60000))
            lines.push_back(line);
        EXPECT_EQ(child.Wait(), 0);
    }

    const std::vector<std::string> expected = {
        "refused sendmany 500 -6 Account has insufficient funds",
        "refused sendmany 500 -8 Invalid parameter, duplicated address: " + a,
        "refused sendmany 500 -8 Invalid parameter, duplicated address: " + a + " ",
        "refused sendmany 500 -4 Transaction creation failed",
        "refused sendmany 500 -3 Invalid amount",
        "refused sendmany 500 -3 Invalid amount",
        "refused sendmany 500 -4 Transaction creation failed",
        "refused sendmany 500 -3 Invalid amount",
        "refused sendmany 500 -1 value is type str, expected real",
        "refused sendmany 500 -1 sendmany \"fromaccount\" {\"address\":amount,...} ( minconf \"comment\" )",
        "refused sendfrom 500 -6 Account has insufficient funds",
        "refused sendfrom 500 -1 sendfrom \"fromaccount\" \"totavrinaddress\" amount ( minconf \"comment\" \"comment-to\" )",
        "refused sendtoaddress 500 -1 sendtoaddress \"tavrinaddress\" amount ( \"comment\" \"comment-to\" )",
        "refused sendtoaddress 500 -1 Narration must be 24 characters or less.",
    };
    // The two further lines are the payments. This has to be an assertion that stops the test,
    // because the loops below index into lines.
    ASSERT_EQ(lines.size(), expected.size() + 2);
    for (size_t i = 0; i < expected.size(); i++)
        EXPECT_EQ(lines[i], expected[i]);

    // Each amount in granets to its address's hash160, sendmany's in the
    // order of its members.
    const std::string sentPrefix[] = {"sent sendtoaddress 200 ", "sent sendmany 200 "};
    // In whole coins these are 1.5 for the first payment and 0.25 and 0.5 for the second.
    const std::vector<std::vector<std::pair<CScript, CAmount> > > paid = {
        {{TestKeyScript(3), 150000000}}, {{TestKeyScript(2), 25000000}, {TestKeyScript(3), 50000000}}};
    for (int i = 0; i < 2; i++) {
        const std::string& line = lines[expected.size() + i];
        ASSERT_EQ(line.compare(0, sentPrefix[i].size(), sentPrefix[i]), 0) << line;
        CTransaction tx;
        // The rest of the line after the prefix is the transaction id, and the memory pool must
        // hold that transaction.
        ASSERT_TRUE(mempool.lookup(uint256(line.substr(sentPrefix[i].size())), tx)) << line;
        std::vector<std::pair<CScript, CAmount> > outputs;
        // Without the change, the outputs must equal the expected list in content and in order.
        for (const CTxOut& txout : tx.vout)
            if (!pwallet->IsChange(txout))
                outputs.emplace_back(txout.scriptPubKey, txout.nValue);
        EXPECT_EQ(outputs, paid[i]) << line;
    }
    EXPECT_EQ(mempool.size(), 2u);
}

// An encrypted, locked wallet: spending refuses before looking at anything
// but sendmany's recipients; the help texts carry the passphrase note after
// the summary; new keys come from the pool until it is empty.
TEST_F(WalletCommandsTest, LockedWallet)
{
    Receive({10 * TVR}, 12);
    // Set before encrypting, because encryption makes a new key pool and this option gives its
    // size. A pool of two can be used up by the calls at the end of the test.
    mapArgs["-keypool"] = "2";
    {
        FastCalibration fast;
        ASSERT_TRUE(pwallet->EncryptWallet("passphrase"));
    }
    ASSERT_TRUE(pwallet->IsLocked());

    const std::string locked = "-13 Error: Please enter the wallet passphrase with walletpassphrase first.";
    const std::string a = Quoted(TestAddress(2));
    struct Case {
        const char* method;
        std::string params;
        std::string outcome;
    };
    // With an open wallet these would fail differently: the first as an invalid address (-5), the
    // second as an invalid amount (-3), the third as an invalid account name (-11). For sendmany
    // it is the other way round: its recipients are checked first, so the lock shows only once
    // they are in order.
    const Case cases[] = {
        {"sendtoaddress", "[\"nonsense\", 1]", locked},
        {"sendtoaddress", "[" + a + ", 0]", locked},
        {"sendfrom", "[\"*\", \"nonsense\", 0]", locked},
        {"sendmany", "[\"\", {\"nonsense\": 1}]", "-5 Invalid Tavrin address: nonsense"},
        {"sendmany", "[\"\", {" + a + ": 1, " + a + ": 1}]",
         "-8 Invalid parameter, duplicated address: " + TestAddress(2)},
        {"sendmany", "[\"\", {" + a + ": 0}]", "-3 Invalid amount"},
        {"sendmany", "[\"\", {" + a + ": 1}]", locked},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Outcome(c.method, c.params), c.outcome) << c.method << " " << c.params;
    EXPECT_EQ(mempool.size(), 0u);

    // Searched for as one piece with the summary before it and the heading after it, which fixes
    // the note's position in the text as well as its wording.
    const std::string note = "\nrequires wallet passphrase to be set with walletpassphrase first\n\nArguments:";
    const std::pair<const char*, const char*> summaries[] = {
        {"sendtoaddress", "The amount is a real and is rounded to the nearest 0.00000001"},
        {"sendfrom", "The amount is a real and is rounded to the nearest 0.00000001."},
        {"sendmany", "Send multiple times. Amounts are double-precision floating point numbers."},
    };
    for (const auto& s : summaries) {
        const std::string strHelp = tableRPC.help(s.first);
        EXPECT_NE(strHelp.find(std::string(s.second) + note), std::string::npos) << strHelp;
    }

    // The pool is not topped up while locked: two keys, then none.
    EXPECT_EQ(PoolSize(), 2u);
    // This call and the next take one key each, which empties the pool.
    EXPECT_EQ(Outcome("getnewaddress", "[]"), "ok");
    EXPECT_EQ(Outcome("getaccountaddress", "[\"x\"]"), "ok");
    // Read after the two successes, so the comparison below covers the three failing calls.
    const size_t nBook = AddressBookSize();
    const std::string ranOut = "-12 Error: Keypool ran out, please call keypoolrefill first";
    EXPECT_EQ(Outcome("getnewaddress", "[]"), ranOut);
    EXPECT_EQ(Outcome("getnewpubkey", "[]"), ranOut);
    // A new account name is needed here: "x" already has a current address, which could be
    // returned without drawing a key.
    EXPECT_EQ(Outcome("getaccountaddress", "[\"y\"]"), ranOut);
    EXPECT_EQ(AddressBookSize(), nBook);
    CWalletDB walletdb(pwallet->strWalletFile);
    CAccount account;
    // The failed call must not leave an account record without a usable key in the file; a later
    // call for "y" would find it.
    EXPECT_FALSE(walletdb.ReadAccount("y", account));
}

} // namespace
