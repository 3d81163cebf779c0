// The wallet's received-amount, balance, move, listing and transaction-detail
// commands through the command table, over the spending tests' file-backed
// wallet on the test-only chain standing in for the node's wallet.

#include "rpcwallet.h"

#include "chainparams.h"
#include "chainstate.h"
#include "jsonreader.h"
#include "jsonwriter.h"
#include "rpcserver.h"
#include "txmempool.h"
#include "util.h"
#include "walletdb.h"

#include "test/lib/jsonutil.h"
#include "test/lib/wallet/fastcalibration.h"
#include "test/rpc/spend_rpc_fixture.h"

#include <db_cxx.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace json_spirit;

namespace {

// One whole coin in base units: an output of 7 * TVR is the 7.00000000 of a reply.
const CAmount TVR = COIN;

std::string AddressOf(int nKey)
{
    return CtavrincoinAddress(TestKey(nKey).GetPubKey().GetID()).ToString();
}

// Fixture shared by the tests below. They fill the wallet through the inherited Receive and the
// helpers here, then run commands through Reply, which turns success and failure alike into one
// string to compare. Accounting commands are refused until EnableAccounts has run. Depths are
// relative to the tip: each block added later deepens what was received before it, so the order of
// the receiving calls fixes the numbers expected at the end.
class WalletListingsTest : public SpendRPCTest
{
protected:
    // mapArgs is global and outlives the fixture. An entry left behind would open the accounting
    // commands for the next test in the process, and tests that expect the deprecation refusal
    // first would fail.
    void TearDown() override
    {
        mapArgs.erase("-enableaccounts");
        mapArgs.erase("-staking");
        SpendRPCTest::TearDown();
    }

    static void EnableAccounts()
    {
        mapArgs["-enableaccounts"] = "1";
        // Both settings are needed: with accounts enabled but staking on, the accounting commands
        // are still refused, as the end of ReceivedAmountsAndBalances shows.
        mapArgs["-staking"] = "0";
    }

    // The reply as compact JSON, or the failure as "<code> <message>".
    static std::string Reply(const std::string& method, const std::string& json)
    {
        std::string strReply;
        // The lambda leaves the reply in strReply as a side effect, while RPCOutcome reports only
        // "ok" or the failure text. On failure strReply stays empty and the outcome is returned in
        // its place.
        const std::string strOutcome = RPCOutcome([&] { strReply = write_string(Call(method, json), false); });
        return strOutcome == "ok" ? strReply : strOutcome;
    }

    // Writes the address book only and adds no key, so a label can also sit on an address the
    // wallet cannot spend from, as several tests do with key 2.
    void Label(int nKey, const std::string& strAccount)
    {
        pwallet->SetAddressBookName(TestKey(nKey).GetPubKey().GetID(), strAccount);
    }

    void AddKey(int nKey)
    {
        const CKey key = TestKey(nKey);
        LOCK(pwallet->cs_wallet);
        // A failed ASSERT leaves only this helper, not the calling test, which would carry on
        // without the key.
        ASSERT_TRUE(pwallet->AddKeyPubKey(key, key.GetPubKey()));
    }

    // A coinbase paying nValue to test key 0, in a new block on the tip and
    // in the wallet linked to it.
    const CWalletTx* ReceiveCoinbase()
    {
        const CBlockIndex* pindex = chain.AddBlock();
        const CTransaction coinbase = chain.CoinbaseCoin(pindex).tx;
        // The checks in this function are EXPECTs because gtest's ASSERT macros need a function
        // returning void.
        CWalletTx wtx(pwallet.get(), coinbase);
        {
            LOCK(cs_main);
            // Ties the transaction to its block before the wallet stores it. Without this link the
            // wallet would hold a coinbase in no block, which is listed as an orphan rather than
            // as immature.
            EXPECT_GT(wtx.SetMerkleBranch(&chain.Block(pindex)), 0);
        }
        EXPECT_TRUE(pwallet->AddToWallet(wtx));
        // The wallet's own entry is returned, not the local wtx, which is gone once the function
        // ends.
        return pwallet->GetWalletTx(coinbase.GetHash());
    }

    // Position the next ordered wallet entry will get. Tests compare it before and after a command
    // to see how many positions were used.
    int64_t OrderPosNext()
    {
        LOCK(pwallet->cs_wallet);
        return pwallet->nOrderPosNext;
    }
};

// ---------------------------------------------------------------------------
// Received amounts and balances
// ---------------------------------------------------------------------------

TEST_F(WalletListingsTest, ReceivedAmountsAndBalances)
{
    // Keys 0 and 1 are now both the wallet's; key 2 is not, although it gets the same label below.
    AddKey(1);
    Label(0, "a");
    Label(1, "a");
    Label(2, "a"); // somebody else's address under the same label
    // Depths at the end: 7, -1 (in neither chain nor pool), 6, 5, 4 and the
    // coinbase 1.
    Receive({7 * TVR}, 1, TestKeyScript(2));
    // Spends a made-up outpoint and enters no block, so these 4 TVR to key 0 show up only where a
    // minimum depth of -1 is asked for.
    Record({COutPoint(uint256(77), 0)}, {4 * TVR});
    // A pay-to-public-key output to key 0 counts for the account only.
    const CPubKey pubkey0 = TestKey(0).GetPubKey();
    // Bare public key and OP_CHECKSIG, with no key hash in the script. By address, key 0 therefore
    // has 5 + 3 = 8, while the account total also takes this 1 TVR.
    Receive({1 * TVR}, 1, CScript() << std::vector<unsigned char>(pubkey0.begin(), pubkey0.end()) << OP_CHECKSIG);
    Receive({2 * TVR}, 1, TestKeyScript(1));
    Receive({5 * TVR, 3 * TVR}, 3);
    ReceiveCoinbase();

    const std::string a0 = Quoted(AddressOf(0));
    struct Case {
        const char* method;
        std::string params;
        std::string reply;
    };
    // Refusal given by commands that use named accounts while enableaccounts is unset. The
    // spendable total, asked for with "*" or no argument, is answered regardless.
    const std::string gate =
        "-1 Accounting API is deprecated and will be removed in future.\n"
        "It can easily result in negative or odd balances if misused or misunderstood, which has happened in the field.\n"
        "If you still want to enable it, add to your config file enableaccounts=1\n";
    // Key 0 holds 5 + 3 at depth 4, so a minimum of 4 gives 8, 5 gives 0, and -1 adds the loose 4
    // for 12. The balance is 5 + 3 + 2 + 1 = 11, and at minimum depth 5 only the 2 and the 1
    // remain. For key 3, not the wallet's, the answer is zero before the minimum depth is read, so
    // the badly typed "x" raises no error there but does for key 0.
    const Case before[] = {
        {"getreceivedbyaddress", "[" + a0 + "]", "8.00000000"},
        {"getreceivedbyaddress", "[" + a0 + ", 4]", "8.00000000"},
        {"getreceivedbyaddress", "[" + a0 + ", 5]", "0.00000000"},
        {"getreceivedbyaddress", "[" + a0 + ", -1]", "12.00000000"},
        {"getreceivedbyaddress", "[" + Quoted(AddressOf(3)) + ", \"x\"]", "0.00000000"},
        {"getreceivedbyaddress", "[" + a0 + ", \"x\"]", "-1 value is type str, expected int"},
        {"getreceivedbyaddress", "[\"nonsense\"]", "-5 Invalid Tavrin address"},
        {"getreceivedbyaddress", "[]", "-1 getreceivedbyaddress \"tavrinaddress\" ( minconf )"},
        {"getreceivedbyaccount", "[\"a\"]", gate},
        {"getbalance", "[\"a\"]", gate},
        // The coinbase is immature, the record at depth -1: neither counts.
        {"getbalance", "[\"*\"]", "11.00000000"},
        {"getbalance", "[\"*\", 5]", "3.00000000"},
        {"getbalance", "[\"*\", 0, \"x\"]", "-1 value is type str, expected bool"},
        {"getbalance", "[1]", "-1 value is type int, expected str"},
    };
    for (const Case& c : before) {
        const std::string r = Reply(c.method, c.params);
        // The usage reply is a whole help text, so only its first line is compared; the other
        // replies must match in full, including the refusal with its several lines.
        EXPECT_EQ(c.reply.find("-1 getreceivedbyaddress") == 0 ? FirstLine(r) : r, c.reply)
            << c.method << " " << c.params;
    }
    EXPECT_EQ(Reply("getbalance", "[]"), "11.00000000");

    EnableAccounts();
    // Account "a" adds up keys 0 and 1: 5 + 3 + 2 + 1 = 11 at the default depth, 2 + 1 = 3 from
    // depth 5, and 11 + 4 = 15 from depth -1. The name "*" is no account to getreceivedbyaccount,
    // but to getbalance it means the whole wallet.
    const Case after[] = {
        // Key 2's 7 TVR is not the wallet's; the coinbase never counts.
        {"getreceivedbyaccount", "[\"a\"]", "11.00000000"},
        {"getreceivedbyaccount", "[\"a\", 5]", "3.00000000"},
        {"getreceivedbyaccount", "[\"a\", -1]", "15.00000000"},
        {"getreceivedbyaccount", "[\"\"]", "0.00000000"},
        {"getreceivedbyaccount", "[\"*\"]", "-11 Invalid account name"},
        {"getreceivedbyaccount", "[\"a\", \"1\"]", "-1 value is type str, expected int"},
        {"getbalance", "[\"a\"]", "11.00000000"},
        {"getbalance", "[\"\"]", "0.00000000"},
        {"getbalance", "[\"*\", 1]", "11.00000000"},
    };
    for (const Case& c : after)
        EXPECT_EQ(Reply(c.method, c.params), c.reply) << c.method << " " << c.params;

    // Turning staking on alone is enough to close the accounting commands again, with a message of
    // its own.
    mapArgs["-staking"] = "1";
    EXPECT_EQ(Reply("getbalance", "[\"\"]"),
              "-1 If you want to use accounting API, staking must be disabled, add to your config file staking=0\n");
}

TEST_F(WalletListingsTest, WatchOnlyCountsOnlyWhenAsked)
{
    // The wallet gets the script but no key for it, so the 6 TVR paid to key 3 can be seen and not
    // spent.
    ASSERT_TRUE(pwallet->AddWatchOnly(TestKeyScript(3)));
    Label(3, "w");
    Receive({6 * TVR}, 2, TestKeyScript(3));
    Receive({1 * TVR}, 2);
    EXPECT_EQ(Reply("getbalance", "[\"*\", 1]"), "1.00000000");
    EXPECT_EQ(Reply("getbalance", "[\"*\", 1, false]"), "1.00000000");
    // 6 watched plus 1 spendable; leaving out the third argument gives the same as false.
    EXPECT_EQ(Reply("getbalance", "[\"*\", 1, true]"), "7.00000000");
    // Watched addresses are the wallet's for the received total.
    EXPECT_EQ(Reply("getreceivedbyaddress", "[" + Quoted(AddressOf(3)) + "]"), "6.00000000");

    const std::string w = AddressOf(3);
    // Neither payment is listed: key 3 is only watched, and key 0, which received the 1 TVR, is
    // not given a label in this test.
    EXPECT_EQ(Reply("listreceivedbyaddress", "[]"), "[]");
    Value v = Call("listreceivedbyaddress", "[1, false, true]");
    ASSERT_EQ(v.get_array().size(), 1u);
    const Object& o = v.get_array()[0].get_obj();
    EXPECT_EQ(Names(o), (std::vector<std::string>{"involvesWatchonly", "address", "account", "amount",
                                                  "confirmations", "bcconfirmations", "txids"}));
    EXPECT_EQ(find_value(o, "address").get_str(), w);
    EnableAccounts();
    // Account "w" is left out altogether, not shown with zero, when watched coins are not asked
    // for.
    EXPECT_EQ(Reply("listaccounts", "[]"), "{\"\":1.00000000}");
    EXPECT_EQ(Reply("listaccounts", "[1, true]"), "{\"\":1.00000000,\"w\":6.00000000}");
    // Depth 4 is the 2 blocks from the first Receive plus the 2 from the second.
    EXPECT_EQ(Reply("listreceivedbyaccount", "[1, true, true]"),
              "[{\"involvesWatchonly\":true,\"account\":\"w\",\"amount\":6.00000000,\"confirmations\":4,"
              "\"bcconfirmations\":4}]");
}

// ---------------------------------------------------------------------------
// Moves
// ---------------------------------------------------------------------------

TEST_F(WalletListingsTest, MoveStoresDebitThenCredit)
{
    Receive({5 * TVR}, 2);
    // Only the start of the message is compared; its full text is checked in
    // ReceivedAmountsAndBalances.
    EXPECT_EQ(Reply("move", "[\"\", \"a\", 1]").substr(0, 40),
              "-1 Accounting API is deprecated and will");
    EnableAccounts();

    const int64_t nPos = OrderPosNext();
    EXPECT_EQ(Reply("move", "[\"\", \"a\", 1]"), "true");
    // The coins are at depth 2, yet a minimum depth of 6 does not hold the move back.
    EXPECT_EQ(Reply("move", "[\"\", \"a\", 1, 6, \"twice\"]"), "true");
    // Each move uses two positions, one for the debit and one for the credit, so two moves use
    // four.
    EXPECT_EQ(OrderPosNext(), nPos + 4);
    {
        LOCK(pwallet->cs_wallet);
        std::vector<std::pair<int64_t, CAmount> > entries;
        for (const CAccountingEntry& e : pwallet->laccentries)
            entries.emplace_back(e.nOrderPos, e.nCreditDebit);
        // Debit and credit sit next to each other with the debit first. The listing below relies
        // on these positions for its order.
        EXPECT_EQ(entries, (std::vector<std::pair<int64_t, CAmount> >{
                               {nPos, -TVR}, {nPos + 1, TVR}, {nPos + 2, -TVR}, {nPos + 3, TVR}}));
    }

    const Value list = Call("listtransactions", "[]");
    const Array& a = list.get_array();
    // The receipt and two entries for each of the two moves: 1 + 4, within the default page of 10.
    ASSERT_EQ(a.size(), 5u);
    EXPECT_EQ(find_value(a[0].get_obj(), "category").get_str(), "receive");
    const char* const amounts[] = {"-1.00000000", "1.00000000", "-1.00000000", "1.00000000"};
    for (size_t i = 0; i < 4; i++) {
        const Object& o = a[i + 1].get_obj();
        EXPECT_EQ(Names(o), (std::vector<std::string>{"account", "category", "time", "amount", "otheraccount",
                                                      "comment"}));
        // Odd i is the credit side, booked on "a" with "" as the other account; even i is the
        // debit side with the two swapped.
        EXPECT_EQ(find_value(o, "account").get_str(), i % 2 ? "a" : "");
        EXPECT_EQ(find_value(o, "otheraccount").get_str(), i % 2 ? "" : "a");
        EXPECT_EQ(find_value(o, "category").get_str(), "move");
        EXPECT_EQ(write_string(find_value(o, "amount"), false), amounts[i]);
        EXPECT_EQ(find_value(o, "comment").get_str(), i < 2 ? "" : "twice");
    }
    // The opening quote in the searched text matters: "otheraccount" with an empty value ends the
    // same way, but has no quote directly before "account" and so does not match.
    EXPECT_EQ(Reply("listtransactions", "[\"a\"]").find("\"account\":\"\""), std::string::npos);

    // The source goes below zero without complaint; names in byte order.
    EXPECT_EQ(Reply("move", "[\"a\", \"B\", 30]"), "true");
    // Account "" has 5 - 1 - 1 = 3, and "a" has 1 + 1 - 30 = -28. "B" comes before "a" because
    // upper-case letters have lower byte values.
    EXPECT_EQ(Reply("listaccounts", "[]"), "{\"\":3.00000000,\"B\":30.00000000,\"a\":-28.00000000}");
    EXPECT_EQ(Reply("getbalance", "[\"a\"]"), "-28.00000000");

    struct Case {
        std::string params;
        std::string reply;
    };
    // Zero is refused just like a negative amount, and "*" is refused on either side. The minimum
    // depth has no effect on the move but must still be an integer.
    const Case refusals[] = {
        {"[\"\", \"a\", 0]", "-3 Invalid amount"},
        {"[\"\", \"a\", -1]", "-3 Invalid amount"},
        {"[\"*\", \"a\", 1]", "-11 Invalid account name"},
        {"[\"\", \"*\", 1]", "-11 Invalid account name"},
        {"[\"\", \"a\", 1, \"6\"]", "-1 value is type str, expected int"},
        {"[\"\", \"a\", 1, 6, 7]", "-1 value is type int, expected str"},
        {"[\"\", 1, 1]", "-1 value is type int, expected str"},
    };
    for (const Case& c : refusals)
        EXPECT_EQ(Reply("move", c.params), c.reply) << c.params;
    // Three successful moves account for all 6 positions; the refused ones used none.
    EXPECT_EQ(OrderPosNext(), nPos + 6);

    // What the file holds is what memory holds.
    std::list<CAccountingEntry> stored;
    // Here "*" gathers the entries of every account, read through a separate handle on the wallet
    // file.
    CWalletDB(pwallet->strWalletFile).ListAccountCreditDebit("*", stored);
    EXPECT_EQ(stored.size(), 6u);
}

// Another writer holds the wallet file's records: the move's writes cannot
// get their locks, and nothing of it stays in file, lists or counter.
TEST_F(WalletListingsTest, FailedMoveLeavesNothing)
{
    EnableAccounts();
    // A successful move first, so the checks after the failed one compare with two existing
    // entries and not with empty lists.
    ASSERT_EQ(Reply("move", "[\"\", \"a\", 1]"), "true");
    const int64_t nPos = OrderPosNext();
    size_t nOrdered = 0;
    {
        LOCK(pwallet->cs_wallet);
        // Size taken under the wallet lock before the failure; the ordered list must be back at
        // exactly this size afterwards.
        nOrdered = pwallet->wtxOrdered.size();
    }

    // Transactions begun from here on are refused a lock that is taken at
    // once instead of waiting for it: the move fails on the spot, however
    // busy the machine, with no time-out that has to be noticed in time.
    ASSERT_EQ(bitdb.Env().set_flags(DB_TXN_NOWAIT, 1), 0);
    {
        CWalletDB other(pwallet->strWalletFile);
        ASSERT_TRUE(other.TxnBegin());
        // Rewrites the counter with the value it already has: what counts is the write lock, which
        // the open transaction keeps until it ends.
        ASSERT_TRUE(other.WriteOrderPosNext(nPos));
        CAccountingEntry blocker;
        blocker.strAccount = "a";
        // Adds an uncommitted entry for account "a", so the accounting records are held by this
        // transaction as well.
        ASSERT_TRUE(other.WriteAccountingEntry(1000, blocker));
        EXPECT_EQ(Reply("move", "[\"\", \"a\", 2]"), "-20 database error");
        // Aborting releases the locks and drops the blocking entry. Had it been committed, the
        // file would hold three entries below instead of two.
        EXPECT_TRUE(other.TxnAbort());
    }
    // The flag belongs to the shared database environment, not to one handle, so it must be
    // cleared or later transactions would also fail instead of waiting.
    ASSERT_EQ(bitdb.Env().set_flags(DB_TXN_NOWAIT, 0), 0);

    EXPECT_EQ(OrderPosNext(), nPos);
    {
        LOCK(pwallet->cs_wallet);
        EXPECT_EQ(pwallet->laccentries.size(), 2u);
        EXPECT_EQ(pwallet->wtxOrdered.size(), nOrdered);
    }
    std::list<CAccountingEntry> stored;
    CWalletDB(pwallet->strWalletFile).ListAccountCreditDebit("*", stored);
    // Only the first move's debit and credit are in the file, matching the two entries in memory.
    EXPECT_EQ(stored.size(), 2u);
    // 1 from the first move; the failed 2 has left no trace in the balance.
    EXPECT_EQ(Reply("getbalance", "[\"a\"]"), "1.00000000");

    // The counter stays usable: the next move takes the positions after.
    EXPECT_EQ(Reply("move", "[\"\", \"a\", 2]"), "true");
    EXPECT_EQ(OrderPosNext(), nPos + 2);
}

// ---------------------------------------------------------------------------
// Transaction listings
// ---------------------------------------------------------------------------

TEST_F(WalletListingsTest, ListTransactionsPagesNewestAndReturnsOldestFirst)
{
    std::vector<std::string> vHashes; // oldest first
    for (int i = 0; i < 12; i++)
        vHashes.push_back(Receive({(i + 1) * TVR}, 1)->GetHash().GetHex());

    auto Txids = [&](const std::string& params) {
        std::vector<std::string> v;
        const Value list = Call("listtransactions", params);
        for (const Value& e : list.get_array())
            v.push_back(find_value(e.get_obj(), "txid").get_str());
        return v;
    };
    // The default page is the newest 10 of the 12 entries, which leaves out indexes 0 and 1.
    EXPECT_EQ(Txids("[]"), std::vector<std::string>(vHashes.begin() + 2, vHashes.end()));
    // Skipping the 2 newest (indexes 11 and 10) and taking 3 leaves 9, 8 and 7, returned from
    // oldest to newest.
    EXPECT_EQ(Txids("[\"*\", 3, 2]"), std::vector<std::string>(vHashes.begin() + 7, vHashes.begin() + 10));
    // After skipping 10 only two entries are left, so a count of 5 returns a short page rather
    // than an error.
    EXPECT_EQ(Txids("[\"*\", 5, 10]"), std::vector<std::string>(vHashes.begin(), vHashes.begin() + 2));
    EXPECT_EQ(Txids("[\"*\", 2147483647, 0]"), vHashes);
    EXPECT_EQ(Txids("[\"\", 2147483647, 11]"), std::vector<std::string>(1, vHashes[0]));
    EXPECT_EQ(Txids("[\"a\"]"), std::vector<std::string>());

    struct Case {
        std::string params;
        std::string reply;
    };
    // With both numbers at 2147483647 their sum would not fit a 32-bit int, and the reply must
    // still be an empty list. When both are negative the count is reported, since it is checked
    // before the offset.
    const Case cases[] = {
        {"[\"*\", 0]", "[]"},
        {"[\"*\", 5, 1000]", "[]"},
        {"[\"*\", 2147483647, 2147483647]", "[]"},
        {"[\"*\", -1]", "-8 Negative count"},
        {"[\"*\", -1, -1]", "-8 Negative count"},
        {"[\"*\", 1, -1]", "-8 Negative from"},
        {"[\"*\", \"1\"]", "-1 value is type str, expected int"},
        {"[1]", "-1 value is type int, expected str"},
        {"[\"*\", 1, 0, 1]", "-1 value is type int, expected bool"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Reply("listtransactions", c.params), c.reply) << c.params;
    // Too many parameters bring the usage text, whatever type the extra one has.
    EXPECT_EQ(FirstLine(Reply("listtransactions", "[\"*\", 1, 0, false, 1]")),
              "-1 listtransactions ( \"account\" count from includeWatchonly)");
}

TEST_F(WalletListingsTest, ListEntriesOfPaymentsAndGeneratedCoins)
{
    // The wallet's only coin, so the payment below must spend it and the fee can be worked out
    // from it.
    Receive({10 * TVR}, Params().CoinbaseMaturity() + 2);
    Label(2, "bob");
    const Value txid = Call("sendtoaddress", "[" + Quoted(AddressOf(2)) + ", 1]");
    const CWalletTx* ppay = pwallet->GetWalletTx(uint256(txid.get_str()));
    ASSERT_NE(ppay, nullptr);
    // Input minus all outputs, the change included: what is left of the 10 TVR is the fee.
    const CAmount nFee = 10 * TVR - ppay->GetValueOut();
    ASSERT_GT(nFee, 0);

    const Value list = Call("listtransactions", "[\"*\", 1]");
    ASSERT_EQ(list.get_array().size(), 1u);
    const Object& send = list.get_array()[0].get_obj();
    // The payment is in no block yet, so the entry has no block members between its confirmations
    // and its txid.
    EXPECT_EQ(Names(send), (std::vector<std::string>{"account", "address", "category", "amount", "fee",
                                                     "confirmations", "bcconfirmations", "txid",
                                                     "walletconflicts", "time", "timereceived"}));
    EXPECT_EQ(find_value(send, "address").get_str(), AddressOf(2));
    EXPECT_EQ(find_value(send, "category").get_str(), "send");
    EXPECT_EQ(write_string(find_value(send, "amount"), false), "-1.00000000");
    // The fee is listed as a negative amount, like the payment, and is not included in the
    // -1.00000000.
    EXPECT_EQ(write_string(find_value(send, "fee"), false), write_string(ValueFromAmount(-nFee), false));
    EXPECT_EQ(find_value(send, "confirmations").get_int(), 0);

    // The mixing mark, exactly "1", names the category.
    for (const auto& mark : std::vector<std::pair<std::string, std::string> >{
             {"1", "fogwoven"}, {"0", "send"}, {"11", "send"}}) {
        {
            LOCK(pwallet->cs_wallet);
            // The mark is set straight on the wallet's entry in memory. The value "11" shows that
            // the whole string is compared, not just its first character.
            pwallet->mapWallet[ppay->GetHash()].mapValue["FW"] = mark.first;
        }
        const Value v = Call("listtransactions", "[\"*\", 1]");
        EXPECT_EQ(find_value(v.get_array()[0].get_obj(), "category").get_str(), mark.second) << mark.first;
    }

    // Generated coins: orphan outside the chain, immature, then generate.
    CTransaction orphan;
    orphan.nTime = chain.Tip()->nTime;
    // A single input with a null outpoint is what makes this transaction a coinbase.
    orphan.vin.push_back(CTxIn(COutPoint()));
    orphan.vin[0].scriptSig = CScript() << 78;
    orphan.vout.push_back(CTxOut(3 * TVR, TestKeyScript(0)));
    // Added without a link to any block, so the wallet sees generated coins outside the chain.
    ASSERT_TRUE(pwallet->AddToWallet(CWalletTx(pwallet.get(), orphan)));
    const CWalletTx* pcoinbase = ReceiveCoinbase();
    auto Category = [&](const uint256& hash) {
        Array details;
        LOCK2(cs_main, pwallet->cs_wallet);
        // Minimum depth -1 lets the orphan through; with 0, as in the last check, it would give no
        // entry to read a category from.
        ListTransactions(*pwallet->GetWalletTx(hash), "*", -1, false, details, MINE_SPENDABLE);
        EXPECT_EQ(details.size(), 1u);
        // The EXPECT above does not stop the function, so an empty list has to be caught before
        // index 0 is read.
        return details.empty() ? std::string() : find_value(details[0].get_obj(), "category").get_str();
    };
    EXPECT_EQ(Category(orphan.GetHash()), "orphan");
    EXPECT_EQ(Category(pcoinbase->GetHash()), "immature");
    // The coinbase was at depth 1; this many more blocks take it to one past the maturity, where
    // it counts as generated.
    chain.AddBlocks(Params().CoinbaseMaturity());
    EXPECT_EQ(Category(pcoinbase->GetHash()), "generate");
    {
        // Depth -1 with minimum depth 0: no received entry.
        Array details;
        LOCK2(cs_main, pwallet->cs_wallet);
        ListTransactions(*pwallet->GetWalletTx(orphan.GetHash()), "*", 0, false, details, MINE_SPENDABLE);
        EXPECT_TRUE(details.empty());
    }
}

TEST_F(WalletListingsTest, ListSinceBlock)
{
    const CWalletTx* pold = Receive({1 * TVR}, 1);
    CBlockIndex* pindexOld = chain.Tip(); // the parent of the next payment's block
    const CWalletTx* pnew = Receive({2 * TVR}, 1);
    chain.AddBlocks(6);
    const CTransaction pooled = FundingTx({CTxOut(3 * TVR, TestKeyScript(0))}, chain.Tip()->nTime, 4444);
    ASSERT_TRUE(mempool.addUnchecked(pooled.GetHash(), pooled));
    ASSERT_TRUE(pwallet->AddToWallet(CWalletTx(pwallet.get(), pooled)));
    const CWalletTx* ploose = pwallet->GetWalletTx(pooled.GetHash());
    // Has the same height as pindexOld and the same parent. The main chain is already 7 blocks
    // beyond that height, so the new block does not become the tip.
    const CBlockIndex* pside = chain.AddBlock({}, pindexOld->pprev); // off the main chain

    auto Listed = [&](const std::string& params) {
        const Value v = Call("listsinceblock", params);
        // A set, so these checks cover which transactions are listed and not their order.
        std::set<std::string> s;
        for (const Value& e : find_value(v.get_obj(), "transactions").get_array())
            s.insert(find_value(e.get_obj(), "txid").get_str());
        return s;
    };
    const std::string all[] = {pold->GetHash().GetHex(), pnew->GetHash().GetHex(), ploose->GetHash().GetHex()};
    const std::set<std::string> setAll(std::begin(all), std::end(all));
    EXPECT_EQ(Listed("[]"), setAll);
    // The named block itself is excluded: pold is in it and drops out, while pnew, one block
    // later, stays.
    EXPECT_EQ(Listed("[\"" + pindexOld->GetBlockHash().GetHex() + "\"]"),
              (std::set<std::string>{all[1], all[2]}));
    // Leading spaces and a 0x prefix are accepted in the hash.
    EXPECT_EQ(Listed("[\"  0x" + pindexOld->GetBlockHash().GetHex() + "\"]"),
              (std::set<std::string>{all[1], all[2]}));
    // Nothing on the chain comes after the tip, but the pooled payment is in no block and is still
    // listed.
    EXPECT_EQ(Listed("[\"" + chain.Tip()->GetBlockHash().GetHex() + "\"]"), std::set<std::string>{all[2]});
    // Text that names no known block is not an error; the listing runs as if no block had been
    // given.
    EXPECT_EQ(Listed("[\"zz\"]"), setAll);
    // A side block stands for the newest main-chain block below it.
    EXPECT_EQ(Listed("[\"" + pside->GetBlockHash().GetHex() + "\"]"), setAll);
    EXPECT_EQ(Listed("[\"" + pside->pprev->GetBlockHash().GetHex() + "\"]"), setAll);

    // The tip is at depth 1, so five steps back is the block at depth 6.
    const CBlockIndex* pfive = chain.Tip();
    for (int i = 0; i < 5; i++)
        pfive = pfive->pprev;
    const std::string zeros(64, '0');
    struct Case {
        std::string params;
        std::string lastblock;
    };
    // "lastblock" is the main-chain block at the depth given as second parameter, the tip by
    // default. With the tip at height 20, genesis has depth 21: 21 names genesis, and 22 or more
    // gives the all-zero hash. Extra parameters after the third are ignored.
    const Case cases[] = {
        {"[\"zz\"]", chain.Tip()->GetBlockHash().GetHex()},
        {"[\"zz\", 6]", pfive->GetBlockHash().GetHex()},
        {"[\"zz\", 6, false, \"ignored\"]", pfive->GetBlockHash().GetHex()},
        {"[\"zz\", " + std::to_string(chain.Tip()->nHeight + 1) + "]", chain.Genesis()->GetBlockHash().GetHex()},
        {"[\"zz\", " + std::to_string(chain.Tip()->nHeight + 2) + "]", zeros},
        {"[\"zz\", 2147483647]", zeros},
    };
    for (const Case& c : cases) {
        const Value v = Call("listsinceblock", c.params);
        EXPECT_EQ(Names(v.get_obj()), (std::vector<std::string>{"transactions", "lastblock"}));
        EXPECT_EQ(find_value(v.get_obj(), "lastblock").get_str(), c.lastblock) << c.params;
    }
    EXPECT_EQ(Reply("listsinceblock", "[\"zz\", 0]"), "-8 Invalid parameter");
    EXPECT_EQ(Reply("listsinceblock", "[1]"), "-1 value is type int, expected str");
}

// ---------------------------------------------------------------------------
// Transaction details
// ---------------------------------------------------------------------------

TEST_F(WalletListingsTest, GetTransactionOfWalletAndOtherTransactions)
{
    const CWalletTx* pfund = Receive({10 * TVR}, 3);
    const Value txid = Call("sendtoaddress", "[" + Quoted(AddressOf(2)) + ", 1.5]");
    const CWalletTx* ppay = pwallet->GetWalletTx(uint256(txid.get_str()));
    ASSERT_NE(ppay, nullptr);

    {
        const Value v = Call("gettransaction", "[" + Quoted(txid.get_str()) + "]");
        const Object& o = v.get_obj();
        // "txid" and "time" appear twice, first from the transaction itself and then from the
        // wallet's record. find_value would return just the first of each, so the checks below go
        // by position: 0 and 10 for the txid, 2 and 12 for the time.
        EXPECT_EQ(Names(o), (std::vector<std::string>{"txid", "version", "time", "locktime", "vin", "vout", "amount",
                                                      "fee", "confirmations", "bcconfirmations", "txid",
                                                      "walletconflicts", "time", "timereceived", "details"}));
        EXPECT_EQ(o[0].value_.get_str(), txid.get_str());
        EXPECT_EQ(o[10].value_.get_str(), txid.get_str());
        EXPECT_EQ(o[2].value_.get_int64(), (int64_t)ppay->nTime);
        // The wallet's own time for the transaction, which need not equal the nTime inside it
        // checked in the line before.
        EXPECT_EQ(o[12].value_.get_int64(), ppay->GetTxTime());
        // Without the fee, which is reported separately and is negative too.
        EXPECT_EQ(write_string(find_value(o, "amount"), false), "-1.50000000");
        EXPECT_EQ(find_value(o, "fee").get_real(), -(double)(10 * TVR - ppay->GetValueOut()) / COIN);
        EXPECT_EQ(write_string(find_value(o, "walletconflicts"), false), "[]");
        // The change coming back makes no entry.
        EXPECT_EQ(write_string(find_value(o, "details"), false),
                  "[{\"account\":\"\",\"address\":\"" + AddressOf(2) + "\",\"category\":\"send\",\"amount\":-1.50000000,"
                  "\"fee\":" + write_string(find_value(o, "fee"), false) + "}]");
    }
    {
        // A receipt: no fee, block members once confirmed.
        const Value v = Call("gettransaction", "[" + Quoted(pfund->GetHash().GetHex()) + "]");
        const Object& o = v.get_obj();
        // find_value returns null for a name that is not there, so this checks that the member is
        // absent.
        EXPECT_EQ(find_value(o, "fee").type(), null_type);
        EXPECT_EQ(write_string(find_value(o, "amount"), false), "10.00000000");
        EXPECT_EQ(find_value(o, "blockhash").get_str(), pfund->hashBlock.GetHex());
        EXPECT_EQ(find_value(o, "confirmations").get_int(), 3);
        EXPECT_EQ(write_string(find_value(o, "details"), false),
                  "[{\"account\":\"\",\"address\":\"" + AddressOf(0) + "\",\"category\":\"receive\","
                  "\"amount\":10.00000000}]");
    }

    // Not the wallet's: from the transaction index, from the pool, or none.
    const CBlockIndex* pindex = chain.AddBlock();
    // This coinbase is never given to the wallet, so the command has to find it in the chain. Its
    // block is at depth 1 and the two blocks added next make that 3.
    const CTransaction coinbase = chain.CoinbaseCoin(pindex).tx;
    chain.AddBlocks(2);
    {
        const Value v = Call("gettransaction", "[" + Quoted(coinbase.GetHash().GetHex()) + "]");
        const Object& o = v.get_obj();
        // The wallet's members, such as amount, fee and details, are missing for a transaction it
        // does not hold.
        EXPECT_EQ(Names(o), (std::vector<std::string>{"txid", "version", "time", "locktime", "vin", "vout",
                                                      "blockhash", "confirmations"}));
        EXPECT_EQ(find_value(o, "blockhash").get_str(), pindex->GetBlockHash().GetHex());
        EXPECT_EQ(find_value(o, "confirmations").get_int(), 3);
    }
    CTransaction foreign = FundingTx({CTxOut(4 * TVR, TestKeyScript(3))}, chain.Tip()->nTime, 4242);
    ASSERT_TRUE(mempool.addUnchecked(foreign.GetHash(), foreign));
    {
        const Value v = Call("gettransaction", "[" + Quoted(foreign.GetHash().GetHex()) + "]");
        const Object& o = v.get_obj();
        // Found in the pool only: there is no "blockhash", and confirmations is 0 rather than
        // absent.
        EXPECT_EQ(Names(o), (std::vector<std::string>{"txid", "version", "time", "locktime", "vin", "vout",
                                                      "confirmations"}));
        EXPECT_EQ(find_value(o, "confirmations").get_int(), 0);
    }
    struct Case {
        std::string params;
        std::string reply;
    };
    // Text that is no hash gets the same answer as an unknown hash. In the last case the type
    // error wins over the failed lookup, so parameter types are checked first.
    const Case cases[] = {
        {"[\"" + uint256(5).GetHex() + "\"]", "-5 No information available about transaction"},
        {"[\"junk\"]", "-5 No information available about transaction"},
        {"[5]", "-1 value is type int, expected str"},
        {"[\"junk\", 1]", "-1 value is type int, expected bool"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Reply("gettransaction", c.params), c.reply) << c.params;
    EXPECT_EQ(FirstLine(Reply("gettransaction", "[]")), "-1 gettransaction \"txid\" ( includeWatchonly )");
}

// ---------------------------------------------------------------------------
// Received-amount listings
// ---------------------------------------------------------------------------

TEST_F(WalletListingsTest, ListReceivedByAddressAndAccount)
{
    AddKey(1);
    Label(0, "a");
    Label(1, "a");
    Label(2, "theirs");
    ReceiveCoinbase(); // key 0, never listed
    const CWalletTx* pone = Receive({1 * TVR}, 1, TestKeyScript(1));  // depth 5 at the end
    const CWalletTx* ptwice = Receive({2 * TVR, 3 * TVR}, 4); // key 0, twice; depth 4
    // Half a coin to key 1 that stays in the pool at depth 0, so only the listing with minimum
    // depth 0 counts it.
    CTransaction pooled = FundingTx({CTxOut(TVR / 2, TestKeyScript(1))}, chain.Tip()->nTime, 4343);
    ASSERT_TRUE(mempool.addUnchecked(pooled.GetHash(), pooled));
    ASSERT_TRUE(pwallet->AddToWallet(CWalletTx(pwallet.get(), pooled)));

    const std::string k0 = AddressOf(0), k1 = AddressOf(1), k2 = AddressOf(2);
    const std::string h2 = ptwice->GetHash().GetHex(), h1 = pone->GetHash().GetHex();
    const std::string hp = pooled.GetHash().GetHex();
    // Builds the expected row as exact text, so the order of the members is checked along with
    // their values.
    auto Row = [](const std::string& addr, const std::string& account, const std::string& amount, int nConf,
                  const std::string& txids) {
        return "{\"address\":\"" + addr + "\",\"account\":\"" + account + "\",\"amount\":" + amount +
               ",\"confirmations\":" + std::to_string(nConf) + ",\"bcconfirmations\":" + std::to_string(nConf) +
               ",\"txids\":[" + txids + "]}";
    };
    // Rows follow the address book's order of destinations.
    std::vector<std::string> vOrder;
    {
        LOCK(pwallet->cs_wallet);
        for (const auto& item : pwallet->mapAddressBook)
            vOrder.push_back(CtavrincoinAddress(item.first).ToString());
    }
    // Picks the expected rows in address book order and skips addresses without one; callers can
    // name them in any order.
    auto Joined = [&](const std::map<std::string, std::string>& rows) {
        std::string s;
        for (const std::string& addr : vOrder)
            if (rows.count(addr))
                s += (s.empty() ? "" : ",") + rows.at(addr);
        return "[" + s + "]";
    };
    // The txid appears twice because each output received adds one: 2 TVR and 3 TVR to key 0 in
    // the same transaction.
    const std::string r0 = Row(k0, "a", "5.00000000", 4, "\"" + h2 + "\",\"" + h2 + "\"");
    EXPECT_EQ(Reply("listreceivedbyaddress", "[]"),
              Joined({{k0, r0}, {k1, Row(k1, "a", "1.00000000", 5, "\"" + h1 + "\"")}}));
    EXPECT_EQ(Reply("listreceivedbyaddress", "[5]"), Joined({{k1, Row(k1, "a", "1.00000000", 5, "\"" + h1 + "\"")}}));
    // No payment reaches depth 6, so every labelled address is shown as empty, even key 2, which
    // is not the wallet's.
    EXPECT_EQ(Reply("listreceivedbyaddress", "[6, true]"),
              Joined({{k0, Row(k0, "a", "0.00000000", 0, "")}, {k1, Row(k1, "a", "0.00000000", 0, "")},
                      {k2, Row(k2, "theirs", "0.00000000", 0, "")}}));
    // Key 1 now has 1 + 0.5 = 1.5, and its confirmations fall from 5 to 0 because the least
    // confirmed payment counts. The txids come in hash order, not in order of receipt, so the
    // expected text depends on which hash is lower.
    EXPECT_EQ(Reply("listreceivedbyaddress", "[0]"),
              Joined({{k0, r0}, {k1, Row(k1, "a", "1.50000000", 0, pone->GetHash() < pooled.GetHash() ? "\"" + h1 + "\",\"" + hp + "\"" : "\"" + hp + "\",\"" + h1 + "\"")}}));

    EXPECT_EQ(Reply("listreceivedbyaccount", "[]").substr(0, 40), "-1 Accounting API is deprecated and will");
    // Accounts are still off here, yet four parameters bring the usage text: the parameter count
    // is checked before the accounting setting.
    EXPECT_EQ(FirstLine(Reply("listreceivedbyaccount", "[1, 2, 3, 4]")),
              "-1 listreceivedbyaccount ( minconf includeempty includeWatchonly)");
    EnableAccounts();
    // Keys 0 and 1 share the label: 5 + 1 = 6, and the lower of depths 4 and 5 is shown.
    EXPECT_EQ(Reply("listreceivedbyaccount", "[]"),
              "[{\"account\":\"a\",\"amount\":6.00000000,\"confirmations\":4,\"bcconfirmations\":4}]");
    EXPECT_EQ(Reply("listreceivedbyaccount", "[1, true]"),
              "[{\"account\":\"a\",\"amount\":6.00000000,\"confirmations\":4,\"bcconfirmations\":4},"
              "{\"account\":\"theirs\",\"amount\":0.00000000,\"confirmations\":0,\"bcconfirmations\":0}]");
    EXPECT_EQ(Reply("listreceivedbyaccount", "[\"1\"]"), "-1 value is type str, expected int");
    EXPECT_EQ(Reply("listreceivedbyaddress", "[1, 1]"), "-1 value is type int, expected bool");
}

// None of these commands needs the keys: a locked wallet answers as before.
TEST_F(WalletListingsTest, LockedWalletAnswersAsUnlocked)
{
    Label(0, "a");
    const CWalletTx* pfund = Receive({4 * TVR}, 2);
    EnableAccounts();
    const std::string hash = Quoted(pfund->GetHash().GetHex());
    // Each call runs once before and once after encryption, and vBefore is matched to this array
    // by index. No block or payment is added in between, so depths and amounts must not change.
    const std::pair<const char*, std::string> calls[] = {
        {"getreceivedbyaddress", "[" + Quoted(AddressOf(0)) + "]"},
        {"getreceivedbyaccount", "[\"a\"]"},
        {"getbalance", "[]"},
        {"getbalance", "[\"*\"]"},
        {"getbalance", "[\"a\"]"},
        {"listtransactions", "[]"},
        {"listaccounts", "[]"},
        {"listsinceblock", "[]"},
        {"gettransaction", "[" + hash + "]"},
        {"listreceivedbyaddress", "[]"},
        {"listreceivedbyaccount", "[]"},
    };
    std::vector<std::string> vBefore;
    for (const auto& c : calls)
        vBefore.push_back(Reply(c.first, c.second));
    {
        FastCalibration fast;
        ASSERT_TRUE(pwallet->EncryptWallet("passphrase"));
    }
    // Encrypting leaves the wallet locked without a further call; if it did not, the comparison
    // below would prove nothing.
    ASSERT_TRUE(pwallet->IsLocked());
    for (size_t i = 0; i < vBefore.size(); i++)
        EXPECT_EQ(Reply(calls[i].first, calls[i].second), vBefore[i]) << calls[i].first;
    // A move writes new accounting entries but signs nothing, so it too works while the wallet is
    // locked.
    EXPECT_EQ(Reply("move", "[\"a\", \"\", 1]"), "true");
}

} // namespace
