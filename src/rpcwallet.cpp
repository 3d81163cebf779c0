/*
 * Turns JSON-RPC requests into operations on the global wallet, pwalletMain, and turns the outcome
 * back into JSON. A command receives its positional parameters and a help flag, checks and parses
 * the parameters, then reads or changes the wallet; failures are mostly reported by throwing. Many
 * commands expect the caller to hold cs_main already and take the wallet's cs_wallet themselves,
 * so cs_main comes first in the lock order. Balances and listings walk mapWallet, mapAddressBook
 * and the account entries written by the move command, and share small helpers for depth, filter
 * and account name. The passphrase commands share nWalletUnlockTime and fWalletUnlockStakingOnly,
 * which record when the wallet is due to relock and whether sending is refused meanwhile.
 */
#include "rpcwallet.h"

#include "base58.h"
#include "blockfile.h"
#include "blockindex.h"
#include "chainstate.h"
#include "hash.h"
#include "key.h"
#include "merkletx.h"
#include "rpcprotocol.h"
#include "rpcrawtransaction.h"
#include "rpcserver.h"
#include "shutdown.h"
#include "standard.h"
#include "stealth.h"
#include "timedata.h"
#include "txcheck.h"
#include "util.h"
#include "utilstrencodings.h"
#include "wallet.h"
#include "walletdb.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <list>
#include <map>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

using namespace json_spirit;

// The time, in seconds, at which the wallet is due to relock, or 0 when no relock is pending. The
// passphrase commands write it while holding cs_unlockTime; being atomic, it can also be read
// without that lock.
std::atomic<int64_t> nWalletUnlockTime{0};

// Text for the usage messages of commands that need private keys. It is built while the usage text
// is put together, which can happen without a wallet, so the null test must stay in front of
// IsCrypted. An unencrypted wallet has no passphrase to ask for and adds nothing.
std::string HelpRequiringPassphrase()
{
    return pwalletMain && pwalletMain->IsCrypted()
               ? "\nrequires wallet passphrase to be set with walletpassphrase first"
               : "";
}

// Gate for commands that spend or sign. Both refusals carry the same error code and differ in
// their text alone. It reads through pwalletMain without a null test, so a wallet must be loaded
// before it is called.
void EnsureWalletIsUnlocked()
{
    // The locked test comes first: a locked wallet says so even while the
    // staking-only flag is also set.
    if (pwalletMain->IsLocked())
        throw JSONRPCError(RPC_WALLET_UNLOCK_NEEDED, "Error: Please enter the wallet passphrase with walletpassphrase first.");
    // The flag comes from the third parameter of walletpassphrase. In this state the wallet is not
    // locked, so the test above passes, yet payments and message signing still have to be refused.
    if (fWalletUnlockStakingOnly)
        throw JSONRPCError(RPC_WALLET_UNLOCK_NEEDED, "Error: Wallet is unlocked for staking only.");
}

// Reads an account name. "*" is the wildcard for the whole wallet in getbalance and
// listtransactions, so no account may bear it. The empty string passes, since it names the default
// account, and a value that is not a string makes get_str throw.
std::string AccountFromValue(const Value& value)
{
    const std::string& strAccount = value.get_str();
    if (strAccount == "*")
        throw JSONRPCError(RPC_WALLET_INVALID_ACCOUNT_NAME, "Invalid account name");
    return strAccount;
}

// Gate for the account-based commands. Two settings have to agree: accounts switched on and
// staking switched off.
void EnsureAccountingEnabled()
{
    if (!GetBoolArg("-enableaccounts", false))
        throw std::runtime_error(
            "Accounting API is deprecated and will be removed in future.\n"
            "It can easily result in negative or odd balances if misused or misunderstood, which has happened in the field.\n"
            "If you still want to enable it, add to your config file enableaccounts=1\n");
    // Staking counts as on when the option is missing, so enableaccounts=1 alone still ends in
    // this error; staking=0 has to be set explicitly as well.
    if (GetBoolArg("-staking", true))
        throw std::runtime_error("If you want to use accounting API, staking must be disabled, add to your config file staking=0\n");
}

// ---------------------------------------------------------------------------
// Shared pieces
// ---------------------------------------------------------------------------

void WalletTxToJSON(const CWalletTx& wtx, Object& entry)
{
    // Appends the members common to wallet transactions to an entry the caller has already begun.
    // The argument false asks for the depth in blocks alone, which is what the block lookup below
    // relies on.
    const int nDepth = wtx.GetDepthInMainChain(false);
    // The extra confirmations are added here and left out of the next member. With a block depth
    // of 2 and 5 from GetRSConfirmations, "confirmations" is 7 and "bcconfirmations" is 2.
    entry.push_back(Pair("confirmations", nDepth + GetRSConfirmations(wtx.GetHash())));
    entry.push_back(Pair("bcconfirmations", nDepth));
    if (wtx.IsCoinBase() || wtx.IsCoinStake())
        entry.push_back(Pair("generated", true));
    // Without a positive depth there is no main-chain block to describe, so the three block
    // members are left out instead of being filled with zeros. The lookup with at would throw if
    // the hash were not in the index.
    if (nDepth > 0) {
        entry.push_back(Pair("blockhash", wtx.hashBlock.GetHex()));
        entry.push_back(Pair("blockindex", wtx.nIndex));
        // A positive depth means the block is on the best chain, so indexed.
        entry.push_back(Pair("blocktime", (int64_t)mapBlockIndex.at(wtx.hashBlock)->nTime));
    }
    entry.push_back(Pair("txid", wtx.GetHash().GetHex()));
    // The array is written even when it stays empty, so a client can rely on the member being
    // there.
    Array conflicts;
    for (const uint256& hash : wtx.GetConflicts())
        conflicts.push_back(hash.GetHex());
    entry.push_back(Pair("walletconflicts", conflicts));
    entry.push_back(Pair("time", wtx.GetTxTime()));
    entry.push_back(Pair("timereceived", (int64_t)wtx.nTimeReceived));
    // The stored texts become members in their own right, among them the "comment" and "to" that
    // SetComment writes. An Object is a list of pairs, so a stored key equal to one of the names
    // above would be added a second time rather than replace it.
    for (const auto& item : wtx.mapValue)
        entry.push_back(Pair(item.first, item.second));
}

namespace {

// The depth of a transaction the balances count: final, mature, in the chain
// or the pool. -1 for any other.
int BalanceDepth(const CWalletTx& wtx) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    // A reward that has not matured is refused whole, for what it credits as well as for what it
    // spends.
    if (!IsFinalTx(wtx) || wtx.GetBlocksToMaturity() > 0)
        return -1;
    // A negative depth is handed on as it is. Callers test for a value below zero, which covers
    // both this case and the refusal above.
    return wtx.GetDepthInMainChain();
}

} // namespace

// Adds up one account: receipts that are deep enough, less payments and fees at whatever depth,
// plus the account's move entries. The result can be negative. With nMinDepth 6, a receipt of 10
// at depth 3 is not counted, while a payment of 4 with a fee of 1 still in the pool is, which
// gives -5. The caller must hold cs_main, as BalanceDepth needs it.
CAmount GetAccountBalance(CWalletDB& walletdb, const std::string& strAccount, int nMinDepth, MineFilter filter)
{
    CAmount nBalance = 0;
    LOCK(pwalletMain->cs_wallet);
    for (const auto& item : pwalletMain->mapWallet) {
        const CWalletTx& wtx = item.second;
        const int nDepth = BalanceDepth(wtx);
        if (nDepth < 0)
            continue;
        CAmount nReceived, nSent, nFee;
        wtx.GetAccountAmounts(strAccount, nReceived, nSent, nFee, filter);
        // The depth limit applies to incoming money alone. Were payments held back in the same
        // way, money already sent would look available until the payment confirmed.
        if (nReceived != 0 && nDepth >= nMinDepth)
            nBalance += nReceived;
        nBalance -= nSent + nFee;
    }
    // Moves between accounts are not on the chain and have no depth, so their sum is added
    // whatever nMinDepth says. It is read through the handle passed in, so a caller with an open
    // database transaction can have it read there.
    return nBalance + walletdb.GetAccountCreditDebit(strAccount);
}

// For callers without an open database handle: it opens one for the length of the call. cs_main
// has to be held here too.
CAmount GetAccountBalance(const std::string& strAccount, int nMinDepth, MineFilter filter)
{
    CWalletDB walletdb(pwalletMain->strWalletFile);
    return GetAccountBalance(walletdb, strAccount, nMinDepth, filter);
}

namespace {

// Gives both users of the key pool the same error. The noreturn attribute tells the compiler that
// control does not come back, so the key that could not be filled is not used after the call.
[[noreturn]] void ThrowKeypoolRanOut()
{
    throw JSONRPCError(RPC_WALLET_KEYPOOL_RAN_OUT, "Error: Keypool ran out, please call keypoolrefill first");
}

// A pool key taken for good and labelled with the account: the common step of
// getnewpubkey and getnewaddress. The account is read before any key moves.
CPubKey NewLabelledKey(const Array& params)
{
    // Without a parameter the name stays empty, which puts the key under the default account.
    std::string strAccount;
    if (!params.empty())
        strAccount = AccountFromValue(params[0]);
    // A locked wallet skips the refill and draws on the keys the pool already holds. That is why
    // asking for an address can work while locked and fail once the pool is used up.
    if (!pwalletMain->IsLocked())
        pwalletMain->TopUpKeyPool();
    CPubKey newKey;
    if (!pwalletMain->GetKeyFromPool(newKey))
        ThrowKeypoolRanOut();
    // The label is what ties the key to the account: the account commands find addresses through
    // the address book, so a key without an entry there would not be listed for the account.
    pwalletMain->SetAddressBookName(newKey.GetID(), strAccount);
    return newKey;
}

CtavrincoinAddress AddressFromValue(const Value& value)
{
    // Reads an address parameter and refuses text that does not form a valid one. The check
    // concerns the form of the address, not whether the wallet owns it; commands that need
    // ownership test it themselves.
    CtavrincoinAddress address(value.get_str());
    if (!address.IsValid())
        throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid Tavrin address");
    return address;
}

// An optional string parameter: "" when absent or null.
std::string OptionalString(const Array& params, size_t nPos)
{
    // The size is tested before the element is touched. Treating null as absent lets a caller skip
    // a position: with the parameters [address, 1, null, "shop"], sendtoaddress stores no comment
    // but does store "shop" under "to".
    if (params.size() <= nPos || params[nPos].is_null())
        return "";
    return params[nPos].get_str();
}

// The comment parameters go into the value map only when they say something.
void SetComment(CWalletTx& wtx, const char* pszKey, const Array& params, size_t nPos)
{
    // Leaving the key out for an empty text matters for the listings, because WalletTxToJSON
    // prints whatever the value map holds; an empty text would otherwise appear there as an empty
    // member.
    const std::string strText = OptionalString(params, nPos);
    if (!strText.empty())
        wtx.mapValue[pszKey] = strText;
}

// Reads the short text sent along with a payment. The limit is compared with the size in bytes, so
// characters that take several bytes in UTF-8 use it up faster. Callers run this before sending,
// so a text that is too long stops the payment.
std::string NarrationFromParams(const Array& params, size_t nPos)
{
    std::string strNarration = OptionalString(params, nPos);
    if (strNarration.size() > MAX_NARRATION_SIZE)
        throw std::runtime_error("Narration must be 24 characters or less.");
    return strNarration;
}

// Last step of sendtoaddress and sendfrom. The caller has already put comments and the source
// account into wtx; the wallet completes it and reports success as an empty error text. The
// transaction id is therefore read after the call.
Value SendToDestination(const CtavrincoinAddress& address, CAmount nAmount, const std::string& strNarration,
                        CWalletTx& wtx)
{
    const std::string strError = pwalletMain->SendMoneyToDestination(address.Get(), nAmount, strNarration, wtx);
    if (!strError.empty())
        throw JSONRPCError(RPC_WALLET_ERROR, strError);
    return wtx.GetHash().GetHex();
}

} // namespace

// Gives the account's current receiving address. The key is kept in the account's database record
// and stays the same from call to call until an output in the wallet pays it, the caller forces a
// change, or the record has no valid key yet. In those cases a pool key takes its place.
CtavrincoinAddress GetAccountAddress(const std::string& strAccount, bool fForceNew)
{
    CWalletDB walletdb(pwalletMain->strWalletFile);
    CAccount account;
    // The result is not tested: for an unknown account the record keeps its initial state, whose
    // key is not valid, and that leads to a new key below.
    walletdb.ReadAccount(strAccount, account);

    bool fKeyUsed = false;
    if (account.vchPubKey.IsValid()) {
        // The search compares output scripts, so the standard script for the key's address is
        // built once and then compared byte for byte.
        CScript scriptPubKey;
        scriptPubKey.SetDestination(account.vchPubKey.GetID());
        LOCK(pwalletMain->cs_wallet);
        // The break below leaves the inner loop alone; the flag in this condition ends the outer
        // one. The lock covers the scan and is released before a new key is drawn.
        for (auto it = pwalletMain->mapWallet.begin(); it != pwalletMain->mapWallet.end() && !fKeyUsed; ++it)
            for (const CTxOut& txout : it->second.vout)
                if (txout.scriptPubKey == scriptPubKey) {
                    fKeyUsed = true;
                    break;
                }
    }

    if (!account.vchPubKey.IsValid() || fForceNew || fKeyUsed) {
        CPubKey newKey;
        // An empty pool throws before the record is touched, so the account keeps the key it had.
        if (!pwalletMain->GetKeyFromPool(newKey))
            ThrowKeypoolRanOut();
        account.vchPubKey = newKey;
        pwalletMain->SetAddressBookName(account.vchPubKey.GetID(), strAccount);
        // Writing the record makes the new key the current one for later calls. The earlier key's
        // address book entry is not removed here, so payments to the old address still count for
        // the account.
        walletdb.WriteAccount(strAccount, account);
    }
    return CtavrincoinAddress(account.vchPubKey.GetID());
}

// ---------------------------------------------------------------------------
// Addresses and accounts
// ---------------------------------------------------------------------------

Value getnewpubkey(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 1)
        throw std::runtime_error(
            "getnewpubkey [account]\n"
            "Returns new public key for coinbase generation.");
    const CPubKey newKey = NewLabelledKey(params);
    // The key is returned as the hex of its serialised bytes, ready for use in an output script,
    // where getnewaddress would return the address made from its hash.
    return FormatHexBytes(std::vector<unsigned char>(newKey.begin(), newKey.end()));
}

// Draws a fresh pool key on each successful call, unlike getaccountaddress, which repeats an
// address until it has been paid.
Value getnewaddress(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 1)
        throw std::runtime_error(
            "getnewaddress ( \"account\" )\n"
            "\nReturns a new Tavrin address for receiving payments.\n"
            "If 'account' is specified (recommended), it is added to the address book \n"
            "so payments received with the address will be credited to 'account'.\n"
            "\nArguments:\n"
            "1. \"account\"        (string, optional) The account name for the address to be linked to. if not provided, the default account \"\" is used. It can also be set to the empty string \"\" to represent the default account. The account does not need to exist, it will be created if there is no account by the given name.\n"
            "\nResult:\n"
            "\"tavrinaddress\"    (string) The new tavrin address\n"
            "\nExamples:\n" +
            HelpExampleCli("getnewaddress", "") + HelpExampleCli("getnewaddress", "\"\"") +
            HelpExampleCli("getnewaddress", "\"myaccount\"") + HelpExampleRpc("getnewaddress", "\"myaccount\""));
    // Shares NewLabelledKey with getnewpubkey, so the account is checked, the pool refilled and
    // the label set in the same order in both; they differ in the form of the answer alone.
    return CtavrincoinAddress(NewLabelledKey(params).GetID()).ToString();
}

Value getaccountaddress(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error(
            "getaccountaddress \"account\"\n"
            "\nReturns the current Tavrin address for receiving payments to this account.\n"
            "\nArguments:\n"
            "1. \"account\"       (string, required) The account name for the address. It can also be set to the empty string \"\" to represent the default account. The account does not need to exist, it will be created and a new address created  if there is no account by the given name.\n"
            "\nResult:\n"
            "\"tavrinaddress\"   (string) The account tavrin address\n"
            "\nExamples:\n" +
            HelpExampleCli("getaccountaddress", "") + HelpExampleCli("getaccountaddress", "\"\"") +
            HelpExampleCli("getaccountaddress", "\"myaccount\"") + HelpExampleRpc("getaccountaddress", "\"myaccount\""));
    // The account need not exist: GetAccountAddress creates the record on first use. This path
    // does not refill the pool itself, so it can report an exhausted pool.
    return GetAccountAddress(AccountFromValue(params[0])).ToString();
}

Value setaccount(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 1 || params.size() > 2)
        throw std::runtime_error(
            "setaccount \"tavrinaddress\" \"account\"\n"
            "\nSets the account associated with the given address.\n"
            "\nArguments:\n"
            "1. \"tavrinaddress\"  (string, required) The tavrin address to be associated with an account.\n"
            "2. \"account\"         (string, required) The account to assign the address to.\n"
            "\nExamples:\n" +
            HelpExampleCli("setaccount", "\"TPsKnX3QmXq9XKaXW1bwhsTUrqdPWwhaNs\" \"tabby\"") +
            HelpExampleRpc("setaccount", "\"TPsKnX3QmXq9XKaXW1bwhsTUrqdPWwhaNs\", \"tabby\""));

    const CtavrincoinAddress address = AddressFromValue(params[0]);
    std::string strAccount;
    // With one parameter the name stays empty, which moves the address back to the default
    // account.
    if (params.size() > 1)
        strAccount = AccountFromValue(params[1]);
    const CTxDestination dest = address.Get();
    // Anything but MINE_NO is accepted, so a watch-only address can be assigned to an account as
    // well as a spendable one.
    if (IsMine(*pwalletMain, dest) == MINE_NO)
        throw JSONRPCError(RPC_MISC_ERROR, "setaccount can only be used with own address");

    // Held from the lookup to the relabelling, so the old label cannot change in between.
    // GetAccountAddress takes the same lock again in its scan, which requires a recursive mutex.
    LOCK(pwalletMain->cs_wallet);
    // The old account must not keep this address as its current one.
    const auto it = pwalletMain->mapAddressBook.find(dest);
    if (it != pwalletMain->mapAddressBook.end()) {
        // A copy and not a reference, because GetAccountAddress may write to the address book
        // while the name is still needed for the second call.
        const std::string strOldAccount = it->second;
        // The first call can itself replace the current key. If the address has already been paid,
        // the account moves on to a new key right here, the comparison fails and no second key is
        // drawn. The forced call is needed when the address is still unused and therefore still
        // current.
        if (address == GetAccountAddress(strOldAccount))
            GetAccountAddress(strOldAccount, true);
    }
    pwalletMain->SetAddressBookName(dest, strAccount);
    return Value::null;
}

Value getaccount(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error(
            "getaccount \"tavrinaddress\"\n"
            "\nReturns the account associated with the given address.\n"
            "\nArguments:\n"
            "1. \"tavrinaddress\"  (string, required) The tavrin address for account lookup.\n"
            "\nResult:\n"
            "\"accountname\"        (string) the account address\n"
            "\nExamples:\n" +
            HelpExampleCli("getaccount", "\"TPsKnX3QmXq9XKaXW1bwhsTUrqdPWwhaNs\"") +
            HelpExampleRpc("getaccount", "\"TPsKnX3QmXq9XKaXW1bwhsTUrqdPWwhaNs\""));

    const CtavrincoinAddress address = AddressFromValue(params[0]);
    LOCK(pwalletMain->cs_wallet);
    const auto it = pwalletMain->mapAddressBook.find(address.Get());
    // An address without a label yields the empty string, the same answer as for one in the
    // default account. Ownership is not tested, so a foreign address gets an answer and not an
    // error.
    return it != pwalletMain->mapAddressBook.end() ? it->second : std::string();
}

Value getaddressesbyaccount(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error(
            "getaddressesbyaccount \"account\"\n"
            "\nReturns the list of addresses for the given account.\n"
            "\nArguments:\n"
            "1. \"account\"  (string, required) The account name.\n"
            "\nResult:\n"
            "[                     (json array of string)\n"
            "  \"tavrinaddress\"  (string) a tavrin address associated with the given account\n"
            "  ,...\n"
            "]\n"
            "\nExamples:\n" +
            HelpExampleCli("getaddressesbyaccount", "\"tabby\"") + HelpExampleRpc("getaddressesbyaccount", "\"tabby\""));

    const std::string strAccount = AccountFromValue(params[0]);
    Array ret;
    LOCK(pwalletMain->cs_wallet);
    // The match is by label alone, with no test of ownership. Passing "" lists the addresses
    // entered under the default account, not those that have no entry at all.
    for (const auto& item : pwalletMain->mapAddressBook)
        if (item.second == strAccount)
            ret.push_back(CtavrincoinAddress(item.first).ToString());
    return ret;
}

// ---------------------------------------------------------------------------
// Sending
// ---------------------------------------------------------------------------

Value sendtoaddress(const Array& params, bool fHelp)
{
    // Up to five parameters are accepted; the fifth is the narration, read further down.
    if (fHelp || params.size() < 2 || params.size() > 5)
        throw std::runtime_error(
            "sendtoaddress \"tavrinaddress\" amount ( \"comment\" \"comment-to\" )\n"
            "\nSent an amount to a given address. The amount is a real and is rounded to the nearest 0.00000001" +
            HelpRequiringPassphrase() +
            "\n"
            "\nArguments:\n"
            "1. \"tavrinaddress\"  (string, required) The tavrin address to send to.\n"
            "2. \"amount\"      (numeric, required) The amount in TVR to send. eg 0.1\n"
            "3. \"comment\"     (string, optional) A comment used to store what the transaction is for. \n"
            "                             This is not part of the transaction, just kept in your wallet.\n"
            "4. \"comment-to\"  (string, optional) A comment to store the name of the person or organization \n"
            "                             to which you're sending the transaction. This is not part of the \n"
            "                             transaction, just kept in your wallet.\n"
            "\nResult:\n"
            "\"transactionid\"  (string) The transaction id.\n"
            "\nExamples:\n" +
            HelpExampleCli("sendtoaddress", "\"TPsKnX3QmXq9XKaXW1bwhsTUrqdPWwhaNs\" 0.1") +
            HelpExampleCli("sendtoaddress", "\"TPsKnX3QmXq9XKaXW1bwhsTUrqdPWwhaNs\" 0.1 \"donation\" \"seans outpost\"") +
            HelpExampleRpc("sendtoaddress", "\"TPsKnX3QmXq9XKaXW1bwhsTUrqdPWwhaNs\", 0.1, \"donation\", \"seans outpost\""));

    // Comes before the parameters are read, so a locked wallet is reported ahead of a bad address
    // or amount.
    EnsureWalletIsUnlocked();

    const std::string strAddress = params[0].get_str();
    // The length is tested first, so short ordinary addresses skip the stealth test. The
    // parameters are handed on untouched, which works because both commands accept two to five of
    // them in the same order: address, amount, comment, comment-to, narration. Changing the order
    // in one of them breaks this call.
    if (strAddress.size() > 75 && IsStealthAddress(strAddress))
        return sendtostealthaddress(params, false);

    const CtavrincoinAddress address = AddressFromValue(params[0]);
    const CAmount nAmount = AmountFromValue(params[1]);
    // The wallet transaction starts out holding nothing but local notes. Inputs and outputs are
    // filled in by the send; the notes are kept with the wallet's copy.
    CWalletTx wtx;
    SetComment(wtx, "comment", params, 2);
    SetComment(wtx, "to", params, 3);
    const std::string strNarration = NarrationFromParams(params, 4);
    return SendToDestination(address, nAmount, strNarration, wtx);
}

Value sendfrom(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 3 || params.size() > 7)
        throw std::runtime_error(
            "sendfrom \"fromaccount\" \"totavrinaddress\" amount ( minconf \"comment\" \"comment-to\" )\n"
            "\nSent an amount from an account to a Tavrin address.\n"
            "The amount is a real and is rounded to the nearest 0.00000001." +
            HelpRequiringPassphrase() +
            "\n"
            "\nArguments:\n"
            "1. \"fromaccount\"       (string, required) The name of the account to send funds from. May be the default account using \"\".\n"
            "2. \"totavrinaddress\"  (string, required) The tavrin address to send funds to.\n"
            "3. amount                (numeric, required) The amount in TVR. (transaction fee is added on top).\n"
            "4. minconf               (numeric, optional, default=1) Only use funds with at least this many confirmations.\n"
            "5. \"comment\"           (string, optional) A comment used to store what the transaction is for. \n"
            "                                     This is not part of the transaction, just kept in your wallet.\n"
            "6. \"comment-to\"        (string, optional) An optional comment to store the name of the person or organization \n"
            "                                     to which you're sending the transaction. This is not part of the transaction, \n"
            "                                     it is just kept in your wallet.\n"
            "\nResult:\n"
            "\"transactionid\"        (string) The transaction id.\n"
            "\nExamples:\n"
            "\nSend 0.01 TVR from the default account to the address, must have at least 1 confirmation\n" +
            HelpExampleCli("sendfrom", "\"\" \"TPsKnX3QmXq9XKaXW1bwhsTUrqdPWwhaNs\" 0.01") +
            "\nSend 0.01 from the tabby account to the given address, funds must have at least 6 confirmations\n" +
            HelpExampleCli("sendfrom", "\"tabby\" \"TPsKnX3QmXq9XKaXW1bwhsTUrqdPWwhaNs\" 0.01 6 \"donation\" \"seans outpost\"") +
            "\nAs a json rpc call\n" +
            HelpExampleRpc("sendfrom", "\"tabby\", \"TPsKnX3QmXq9XKaXW1bwhsTUrqdPWwhaNs\", 0.01, 6, \"donation\", \"seans outpost\""));

    // As in sendtoaddress, the state of the wallet is reported before any fault in the parameters.
    EnsureWalletIsUnlocked();

    const std::string strAccount = AccountFromValue(params[0]);
    const CtavrincoinAddress address = AddressFromValue(params[1]);
    const CAmount nAmount = AmountFromValue(params[2]);
    const int nMinDepth = params.size() > 3 ? params[3].get_int() : 1;

    CWalletTx wtx;
    // The account goes into the wallet transaction before the send, so it is stored along with it.
    // It decides whose balance is tested and under which name the payment is booked; this command
    // does not choose coins by account.
    wtx.strFromAccount = strAccount;
    SetComment(wtx, "comment", params, 4);
    SetComment(wtx, "to", params, 5);
    const std::string strNarration = NarrationFromParams(params, 6);

    // The fee is left to the wallet's own test.
    AssertLockHeld(cs_main); // the dispatcher's
    // With an account balance of 1 TVR a send of exactly 1 passes this test. Once the payment is
    // booked, GetAccountBalance takes off the amount and the fee, and the account ends below zero
    // by the fee. Watch-only funds do not help, because the filter is MINE_SPENDABLE.
    if (nAmount > GetAccountBalance(strAccount, nMinDepth, MINE_SPENDABLE))
        throw JSONRPCError(RPC_WALLET_INSUFFICIENT_FUNDS, "Account has insufficient funds");
    return SendToDestination(address, nAmount, strNarration, wtx);
}

// Pays several recipients with one transaction. It goes through CreateTransaction and
// CommitTransaction itself, where the single-recipient commands leave both to the wallet's send
// call.
Value sendmany(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 2 || params.size() > 4)
        throw std::runtime_error(
            "sendmany \"fromaccount\" {\"address\":amount,...} ( minconf \"comment\" )\n"
            "\nSend multiple times. Amounts are double-precision floating point numbers." +
            HelpRequiringPassphrase() +
            "\n"
            "\nArguments:\n"
            "1. \"fromaccount\"         (string, required) The account to send the funds from, can be \"\" for the default account\n"
            "2. \"amounts\"             (string, required) A json object with addresses and amounts\n"
            "    {\n"
            "      \"address\":amount   (numeric) The tavrin address is the key, the numeric amount in TVR is the value\n"
            "      ,...\n"
            "    }\n"
            "3. minconf                 (numeric, optional, default=1) Only use the balance confirmed at least this many times.\n"
            "4. \"comment\"             (string, optional) A comment\n"
            "\nResult:\n"
            "\"transactionid\"          (string) The transaction id for the send. Only 1 transaction is created regardless of \n"
            "                                    the number of addresses.\n"
            "\nExamples:\n"
            "\nSend two amounts to two different addresses:\n" +
            HelpExampleCli("sendmany", "\"tabby\" \"{\\\"TPsKnX3QmXq9XKaXW1bwhsTUrqdPWwhaNs\\\":0.01,\\\"TKtqj2LrpNx3pqcbWUQbtPv3onCdR1XCCq\\\":0.02}\"") +
            "\nSend two amounts to two different addresses setting the confirmation and comment:\n" +
            HelpExampleCli("sendmany", "\"tabby\" \"{\\\"TPsKnX3QmXq9XKaXW1bwhsTUrqdPWwhaNs\\\":0.01,\\\"TKtqj2LrpNx3pqcbWUQbtPv3onCdR1XCCq\\\":0.02}\" 6 \"testing\"") +
            "\nAs a json rpc call\n" +
            HelpExampleRpc("sendmany", "\"tabby\", \"{\\\"TPsKnX3QmXq9XKaXW1bwhsTUrqdPWwhaNs\\\":0.01,\\\"TKtqj2LrpNx3pqcbWUQbtPv3onCdR1XCCq\\\":0.02}\", 6, \"testing\""));

    const std::string strAccount = AccountFromValue(params[0]);
    // A reference into params, which outlives it. Keys are addresses and values are amounts;
    // OutputsFromObject turns them into scripts and checked amounts.
    const Object& sendTo = params[1].get_obj();
    const int nMinDepth = params.size() > 2 ? params[2].get_int() : 1;

    CWalletTx wtx;
    wtx.strFromAccount = strAccount;
    SetComment(wtx, "comment", params, 3);

    const std::vector<std::pair<CScript, CAmount> > vecSend = OutputsFromObject(sendTo);
    CAmount totalAmount = 0;
    // Once the total stands at MAX_MONEY + 1, the room left works out as -1, so a further amount
    // of zero or more takes the first branch again and the total stays there. Comparing with the
    // room left, and not with the sum, is what avoids the overflow.
    for (const auto& output : vecSend) {
        // Each amount is within the money range; the total stops just above
        // it, so no count of recipients can overflow it and any such total
        // exceeds every balance.
        totalAmount = output.second > MAX_MONEY - totalAmount ? MAX_MONEY + 1 : totalAmount + output.second;
    }

    // Here the parameters have already been parsed, so in contrast to sendfrom a bad address or
    // amount is reported even while the wallet is locked.
    EnsureWalletIsUnlocked();

    AssertLockHeld(cs_main); // the dispatcher's
    // Compares the sum of the outputs without the fee, as sendfrom does. A total held at MAX_MONEY
    // + 1 ends here, so the addition of the fee further down works with a total no larger than a
    // real balance.
    if (totalAmount > GetAccountBalance(strAccount, nMinDepth, MINE_SPENDABLE))
        throw JSONRPCError(RPC_WALLET_INSUFFICIENT_FUNDS, "Account has insufficient funds");

    // Takes a pool key for the change output. The same object must go to the creation and to the
    // commit, so that both refer to one key.
    CReserveKey keyChange(pwalletMain);
    CAmount nFeeRequired = 0;
    std::string strFailReason;
    if (!pwalletMain->CreateTransaction(vecSend, wtx, keyChange, nFeeRequired, nullptr, strFailReason, nullptr,
                                        ALL_COINS, false)) {
        // The fee is known only after the attempt. If amount and fee together exceed the whole
        // wallet balance, the cause is reported as missing funds; other causes get the general
        // message. With a balance of 10, a total of 10 and a fee of 0.01, the first branch
        // applies.
        if (totalAmount + nFeeRequired > pwalletMain->GetBalance())
            throw JSONRPCError(RPC_WALLET_INSUFFICIENT_FUNDS, "Insufficient funds");
        throw JSONRPCError(RPC_WALLET_ERROR, "Transaction creation failed");
    }
    // Nothing has been sent up to this point. The transaction id returned below is given out only
    // after the commit has succeeded.
    if (!pwalletMain->CommitTransaction(wtx, keyChange, "tx"))
        throw JSONRPCError(RPC_WALLET_ERROR, "Transaction commit failed");
    return wtx.GetHash().GetHex();
}

// ---------------------------------------------------------------------------
// Received amounts, balances and moves
// ---------------------------------------------------------------------------

void GetAccountAddresses(const std::string& strAccount, std::set<CTxDestination>& setAddress)
{
    // Adds to the set without clearing it, so a caller may collect several accounts in one set.
    // The lock must already be held, because the address book is walked here.
    AssertLockHeld(pwalletMain->cs_wallet);
    for (const auto& item : pwalletMain->mapAddressBook)
        if (item.second == strAccount)
            setAddress.insert(item.first);
}

namespace {

// Coinbase and coin-stake rewards are never counted as received.
bool CountsAsReceipt(const CWalletTx& wtx)
{
    // Shared filter of the received-amount commands. Depth is left to the callers, since they
    // compare it with their own minimum; the finality test depends on the chain, hence cs_main.
    AssertLockHeld(cs_main);
    return !wtx.IsCoinBase() && !wtx.IsCoinStake() && IsFinalTx(wtx);
}

// Reads a minimum depth. The default of 1 leaves out transactions that are still in the pool, and
// an explicit 0 lets them in. Null is not treated as absent here, unlike in OptionalString:
// get_int throws on it.
int MinDepthParam(const Array& params, size_t nPos)
{
    return params.size() > nPos ? params[nPos].get_int() : 1;
}

// Turns the includeWatchonly flag into a filter. Without the flag, or with false, spendable coins
// alone are counted. The size test must come first, since it guards the element access.
MineFilter FilterParam(const Array& params, size_t nPos)
{
    return params.size() > nPos && params[nPos].get_bool() ? MINE_ALL : MineFilter(MINE_SPENDABLE);
}

// The label of a destination, the default account when it has none.
std::string AccountOf(const CTxDestination& dest)
{
    // A missing label and the default account both give the empty string, so receipts at an
    // unlabelled address fall to the default account in the listings and in listaccounts.
    AssertLockHeld(pwalletMain->cs_wallet);
    const auto it = pwalletMain->mapAddressBook.find(dest);
    return it != pwalletMain->mapAddressBook.end() ? it->second : std::string();
}

} // namespace

// Adds up what was ever paid to one address. This is a gross figure: outputs that have since been
// spent still count, and payments the wallet made to itself do too.
Value getreceivedbyaddress(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 1 || params.size() > 2)
        throw std::runtime_error(
            "getreceivedbyaddress \"tavrinaddress\" ( minconf )\n"
            "\nReturns the total amount received by the given tavrinaddress in transactions with at least minconf confirmations.\n"
            "\nArguments:\n"
            "1. \"tavrinaddress\"  (string, required) The tavrin address for transactions.\n"
            "2. minconf             (numeric, optional, default=1) Only include transactions confirmed at least this many times.\n"
            "\nResult:\n"
            "amount   (numeric) The total amount in TVR received at this address.\n"
            "\nExamples:\n"
            "\nThe amount from transactions with at least 1 confirmation\n" +
            HelpExampleCli("getreceivedbyaddress", "\"TPsKnX3QmXq9XKaXW1bwhsTUrqdPWwhaNs\"") +
            "\nThe amount including unconfirmed transactions, zero confirmations\n" +
            HelpExampleCli("getreceivedbyaddress", "\"TPsKnX3QmXq9XKaXW1bwhsTUrqdPWwhaNs\" 0") +
            "\nThe amount with at least 6 confirmation, very safe\n" +
            HelpExampleCli("getreceivedbyaddress", "\"TPsKnX3QmXq9XKaXW1bwhsTUrqdPWwhaNs\" 6") +
            "\nAs a json rpc call\n" +
            HelpExampleRpc("getreceivedbyaddress", "\"TPsKnX3QmXq9XKaXW1bwhsTUrqdPWwhaNs\", 6"));
    AssertLockHeld(cs_main);

    const CtavrincoinAddress address = AddressFromValue(params[0]);
    CScript scriptPubKey;
    scriptPubKey.SetDestination(address.Get());
    // An address the wallet does not know gives zero instead of an error. The minimum depth has
    // not been read at that point, so it plays no part in that answer.
    if (IsMine(*pwalletMain, scriptPubKey) == MINE_NO)
        return ValueFromAmount(0);
    const int nMinDepth = MinDepthParam(params, 1);

    CAmount nAmount = 0;
    LOCK(pwalletMain->cs_wallet);
    for (const auto& item : pwalletMain->mapWallet) {
        const CWalletTx& wtx = item.second;
        if (!CountsAsReceipt(wtx) || wtx.GetDepthInMainChain() < nMinDepth)
            continue;
        // The loop goes on after a match, because one transaction can pay the same address in
        // several outputs.
        for (const CTxOut& txout : wtx.vout)
            if (txout.scriptPubKey == scriptPubKey)
                nAmount += txout.nValue;
    }
    return ValueFromAmount(nAmount);
}

// Works as getreceivedbyaddress does, but for the set of addresses that carry one label. That set
// is collected once before the walk, so each output costs a set lookup and not a pass through the
// address book.
Value getreceivedbyaccount(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 1 || params.size() > 2)
        throw std::runtime_error(
            "getreceivedbyaccount \"account\" ( minconf )\n"
            "\nReturns the total amount received by addresses with <account> in transactions with at least [minconf] confirmations.\n"
            "\nArguments:\n"
            "1. \"account\"      (string, required) The selected account, may be the default account using \"\".\n"
            "2. minconf          (numeric, optional, default=1) Only include transactions confirmed at least this many times.\n"
            "\nResult:\n"
            "amount              (numeric) The total amount in TVR received for this account.\n"
            "\nExamples:\n"
            "\nAmount received by the default account with at least 1 confirmation\n" +
            HelpExampleCli("getreceivedbyaccount", "\"\"") +
            "\nAmount received at the tabby account including unconfirmed amounts with zero confirmations\n" +
            HelpExampleCli("getreceivedbyaccount", "\"tabby\" 0") +
            "\nThe amount with at least 6 confirmation, very safe\n" +
            HelpExampleCli("getreceivedbyaccount", "\"tabby\" 6") +
            "\nAs a json rpc call\n" +
            HelpExampleRpc("getreceivedbyaccount", "\"tabby\", 6"));
    AssertLockHeld(cs_main);

    EnsureAccountingEnabled();
    const int nMinDepth = MinDepthParam(params, 1);
    const std::string strAccount = AccountFromValue(params[0]);

    LOCK(pwalletMain->cs_wallet);
    std::set<CTxDestination> setAddress;
    GetAccountAddresses(strAccount, setAddress);
    CAmount nAmount = 0;
    for (const auto& item : pwalletMain->mapWallet) {
        const CWalletTx& wtx = item.second;
        if (!CountsAsReceipt(wtx) || wtx.GetDepthInMainChain() < nMinDepth)
            continue;
        for (const CTxOut& txout : wtx.vout) {
            CTxDestination dest;
            // Three conditions: the script must have a destination, the destination must bear the
            // label, and it must belong to the wallet. The last one matters because the address
            // book walk that fills the set does not test ownership.
            if (ExtractDestination(txout.scriptPubKey, dest) && setAddress.count(dest) &&
                IsMine(*pwalletMain, dest) != MINE_NO)
                nAmount += txout.nValue;
        }
    }
    return ValueFromAmount(nAmount);
}

namespace {

// getbalance "*": every final, mature transaction in the chain or the pool,
// its receipts from nMinDepth on, its payments and fee at any depth.
CAmount WalletTally(int nMinDepth, MineFilter filter) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    CAmount nBalance = 0;
    LOCK(pwalletMain->cs_wallet);
    for (const auto& item : pwalletMain->mapWallet) {
        const CWalletTx& wtx = item.second;
        const int nDepth = BalanceDepth(wtx);
        if (nDepth < 0)
            continue;
        std::list<std::pair<CTxDestination, CAmount> > listReceived, listSent;
        CAmount nFee;
        std::string strSentAccount;
        wtx.GetAmounts(listReceived, listSent, nFee, strSentAccount, filter);
        // The two sides are treated differently on purpose of the depth rule: with nMinDepth 1, a
        // pool receipt of 3 adds nothing, while a pool payment of 2 with a fee of 1 takes off 3 at
        // once.
        if (nDepth >= nMinDepth)
            for (const auto& r : listReceived)
                nBalance += r.second;
        for (const auto& s : listSent)
            nBalance -= s.second;
        nBalance -= nFee;
    }
    return nBalance;
}

} // namespace

// Has three ways to an answer. No parameters gives the wallet's own balance, "*" gives a tally
// over the transactions, and a name gives the balance of that account. The first two are computed
// differently and need not agree to the last unit; the third requires accounting to be enabled.
Value getbalance(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 3)
        throw std::runtime_error(
            "getbalance ( \"account\" minconf includeWatchonly )\n"
            "\nIf account is not specified, returns the server's total available balance.\n"
            "If account is specified, returns the balance in the account.\n"
            "Note that the account \"\" is not the same as leaving the parameter out.\n"
            "The server total may be different to the balance in the default \"\" account.\n"
            "\nArguments:\n"
            "1. \"account\"      (string, optional) The selected account, or \"*\" for entire wallet. It may be the default account using \"\".\n"
            "2. minconf          (numeric, optional, default=1) Only include transactions confirmed at least this many times.\n"
            "3. includeWatchonly (bool, optional, default=false) Also include balance in watchonly addresses (see 'importaddress')\n"
            "\nResult:\n"
            "amount              (numeric) The total amount in TVR received for this account.\n"
            "\nExamples:\n"
            "\nThe total amount in the server across all accounts\n" +
            HelpExampleCli("getbalance", "") +
            "\nThe total amount in the server across all accounts, with at least 5 confirmations\n" +
            HelpExampleCli("getbalance", "\"*\" 6") +
            "\nThe total amount in the default account with at least 1 confirmation\n" +
            HelpExampleCli("getbalance", "\"\"") +
            "\nThe total amount in the account named tabby with at least 6 confirmations\n" +
            HelpExampleCli("getbalance", "\"tabby\" 6") +
            "\nAs a json rpc call\n" +
            HelpExampleRpc("getbalance", "\"tabby\", 6"));
    AssertLockHeld(cs_main);

    if (params.empty())
        return ValueFromAmount(pwalletMain->GetBalance());

    // Both optional parameters are read before the account is looked at, so one of the wrong type
    // is refused in the "*" case as well as for a named account.
    const int nMinDepth = MinDepthParam(params, 1);
    const MineFilter filter = FilterParam(params, 2);
    if (params[0].get_str() == "*")
        return ValueFromAmount(WalletTally(nMinDepth, filter));

    // Stands after the two wallet-wide answers, so those remain available when accounts are
    // switched off, which is the default.
    EnsureAccountingEnabled();
    const std::string strAccount = AccountFromValue(params[0]);
    return ValueFromAmount(GetAccountBalance(strAccount, nMinDepth, filter));
}

namespace {

// The in-memory half of CWallet::AddAccountingEntry, for an entry whose
// record is already committed.
void RememberAccountingEntry(const CAccountingEntry& acentry)
{
    // The order index stores a pointer to the element inside laccentries, not to the argument.
    // That container must therefore keep its elements in place as it grows. The first half of the
    // pair is null, which is how listtransactions tells a move from a real transaction.
    LOCK(pwalletMain->cs_wallet);
    pwalletMain->laccentries.push_back(acentry);
    CAccountingEntry& entry = pwalletMain->laccentries.back();
    pwalletMain->wtxOrdered.insert(std::make_pair(entry.nOrderPos, CWallet::TxPair(nullptr, &entry)));
}

} // namespace

// Books a transfer between two accounts as a pair of opposite entries; nothing goes to the chain.
// The balance of the source account is not tested, so it may go below zero. The entries and the
// order counter are written in one database transaction, and memory follows after the commit.
Value movecmd(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 3 || params.size() > 5)
        throw std::runtime_error(
            "move \"fromaccount\" \"toaccount\" amount ( minconf \"comment\" )\n"
            "\nMove a specified amount from one account in your wallet to another.\n"
            "\nArguments:\n"
            "1. \"fromaccount\"   (string, required) The name of the account to move funds from. May be the default account using \"\".\n"
            "2. \"toaccount\"     (string, required) The name of the account to move funds to. May be the default account using \"\".\n"
            "3. amount            (numeric, required) Quantity of TVR to move between accounts.\n"
            "4. minconf           (numeric, optional, default=1) Only use funds with at least this many confirmations.\n"
            "5. \"comment\"       (string, optional) An optional comment, stored in the wallet only.\n"
            "\nResult:\n"
            "true|false           (boolean) true if successfull.\n"
            "\nExamples:\n"
            "\nMove 0.01 TVR from the default account to the account named tabby\n" +
            HelpExampleCli("move", "\"\" \"tabby\" 0.01") +
            "\nMove 0.01 TVR timotei to akiko with a comment and funds have 6 confirmations\n" +
            HelpExampleCli("move", "\"timotei\" \"akiko\" 0.01 6 \"happy birthday!\"") +
            "\nAs a json rpc call\n" +
            HelpExampleRpc("move", "\"timotei\", \"akiko\", 0.01, 6, \"happy birthday!\""));

    EnsureAccountingEnabled();
    const std::string strFrom = AccountFromValue(params[0]);
    const std::string strTo = AccountFromValue(params[1]);
    const CAmount nAmount = AmountFromValue(params[2]);
    if (params.size() > 3)
        (void)params[3].get_int(); // checked, not used
    // The last parameter is read before the database is opened, so a value of the wrong type
    // cannot leave a transaction begun.
    const std::string strComment = params.size() > 4 ? params[4].get_str() : std::string();

    CWalletDB walletdb(pwalletMain->strWalletFile, "r+");
    if (!walletdb.TxnBegin())
        throw JSONRPCError(RPC_DATABASE_ERROR, "database error");

    LOCK(pwalletMain->cs_wallet);
    // IncOrderPosNext advances the counter in memory as well as through the database handle.
    // Aborting the transaction undoes the stored value alone, so the old number is kept here for
    // putting the memory copy back.
    const int64_t nSavedOrderPosNext = pwalletMain->nOrderPosNext;
    // Read once, so both halves of the move bear the same time.
    const int64_t nNow = GetAdjustedTime();

    // Moving 3 from "a" to "b" gives this entry account "a", amount -3 and other account "b". The
    // second entry mirrors it with "b", 3 and "a", so the two sum to zero and a move does not
    // change the total over all accounts.
    CAccountingEntry debit;
    debit.nOrderPos = pwalletMain->IncOrderPosNext(&walletdb);
    debit.strAccount = strFrom;
    debit.nCreditDebit = -nAmount;
    debit.nTime = nNow;
    debit.strOtherAccount = strTo;
    debit.strComment = strComment;

    CAccountingEntry credit;
    // The credit takes its position after the debit, so the pair has a fixed order in the listing.
    credit.nOrderPos = pwalletMain->IncOrderPosNext(&walletdb);
    credit.strAccount = strTo;
    credit.nCreditDebit = nAmount;
    credit.nTime = nNow;
    credit.strOtherAccount = strFrom;
    credit.strComment = strComment;

    // The counter is written once more with its result looked at, so a
    // committed move never leaves it behind its entries. The lists learn of
    // the entries only once both are committed: never one of a pair, and
    // nothing a listing could show that the file lacks.
    if (!walletdb.WriteAccountingEntry_Backend(debit) || !walletdb.WriteAccountingEntry_Backend(credit) ||
        !walletdb.WriteOrderPosNext(pwalletMain->nOrderPosNext) || !walletdb.TxnCommit()) {
        // Undoes both halves: the database drops what was written, and the counter goes back to
        // its saved value. cs_wallet has been held since the value was saved, so another thread
        // that respects the lock cannot have taken a position in between.
        walletdb.TxnAbort();
        pwalletMain->nOrderPosNext = nSavedOrderPosNext;
        throw JSONRPCError(RPC_DATABASE_ERROR, "database error");
    }
    RememberAccountingEntry(debit);
    RememberAccountingEntry(credit);
    return true;
}

// ---------------------------------------------------------------------------
// Transaction listings
// ---------------------------------------------------------------------------

namespace {

void AppendAddressMember(Object& entry, const CTxDestination& dest)
{
    // Some destinations have no address form. Then Set fails and the member is left out, so
    // readers of the listing must not count on it.
    CtavrincoinAddress address;
    if (address.Set(dest))
        entry.push_back(Pair("address", address.ToString()));
}

bool HasWatchOnlyBit(const CTxDestination& dest)
{
    // Ownership is a set of bits, so the watch-only bit is masked out instead of comparing for
    // equality, which would miss a value with further bits set.
    return (IsMine(*pwalletMain, dest) & MINE_WATCH_ONLY) != 0;
}

} // namespace

void ListTransactions(const CWalletTx& wtx, const std::string& strAccount, int nMinDepth, bool fLong, Array& ret,
                      MineFilter filter)
{
    // Appends the entries for one transaction to ret: one per sent output, then one per received
    // output, so a single transaction can add several or none. nMinDepth holds back the received
    // part alone. With fLong set, an entry also gets the members from WalletTxToJSON.
    std::list<std::pair<CTxDestination, CAmount> > listReceived, listSent;
    CAmount nFee;
    std::string strSentAccount;
    wtx.GetAmounts(listReceived, listSent, nFee, strSentAccount, filter);

    const bool fAllAccounts = strAccount == "*";
    // When the transaction spends watch-only coins, all of its entries are marked; otherwise the
    // mark depends on the destination of the single entry.
    const bool fInvolvesWatchonly = wtx.GetDebit(MINE_WATCH_ONLY) > 0;
    const bool fStake = wtx.IsCoinStake();

    // A coin stake produces no sent entries; it appears once among the received ones, with its net
    // result. For the rest, the account compared is the one the payment was booked to, not the
    // label of the recipient.
    if (!fStake && (fAllAccounts || strAccount == strSentAccount)) {
        // The stored value "1" under this key changes the category of the sent entries and nothing
        // else. A missing key is the normal case, so find is used rather than an access that would
        // insert it.
        const auto itFW = wtx.mapValue.find("FW");
        const bool fFogwoven = itFW != wtx.mapValue.end() && itFW->second == "1";
        for (const auto& s : listSent) {
            Object entry;
            if (fInvolvesWatchonly || HasWatchOnlyBit(s.first))
                entry.push_back(Pair("involvesWatchonly", true));
            entry.push_back(Pair("account", strSentAccount));
            AppendAddressMember(entry, s.first);
            entry.push_back(Pair("category", fFogwoven ? "fogwoven" : "send"));
            // Money going out is shown as negative. With outputs of 2 and 3 and a fee of 0.1, two
            // entries arise with amounts -2 and -3, and both carry the fee -0.1. The fee belongs
            // to the transaction as a whole, so adding it up over the entries would count it
            // twice.
            entry.push_back(Pair("amount", ValueFromAmount(-s.second)));
            entry.push_back(Pair("fee", ValueFromAmount(-nFee)));
            if (fLong)
                WalletTxToJSON(wtx, entry);
            ret.push_back(entry);
        }
    }

    if (listReceived.empty())
        return;
    // This depth is obtained with the default argument, not with false as in WalletTxToJSON, so it
    // need not equal the "bcconfirmations" shown in the same entry.
    const int nDepth = wtx.GetDepthInMainChain();
    if (nDepth < nMinDepth)
        return;
    const bool fGenerated = wtx.IsCoinBase() || fStake;
    for (const auto& r : listReceived) {
        // Each received output is booked to the label of its own destination, so one transaction
        // can show up under several accounts.
        const std::string strEntryAccount = AccountOf(r.first);
        if (!fAllAccounts && strAccount != strEntryAccount)
            continue;
        Object entry;
        if (fInvolvesWatchonly || HasWatchOnlyBit(r.first))
            entry.push_back(Pair("involvesWatchonly", true));
        entry.push_back(Pair("account", strEntryAccount));
        AppendAddressMember(entry, r.first);
        // Rewards are sorted by state: below depth 1 the block is not on the main chain, then
        // comes the wait for maturity, then the spendable state. The depth test must be first,
        // because a reward that has lost its block would otherwise be shown as immature.
        if (!fGenerated)
            entry.push_back(Pair("category", "receive"));
        else if (nDepth < 1)
            entry.push_back(Pair("category", "orphan"));
        else if (wtx.GetBlocksToMaturity() > 0)
            entry.push_back(Pair("category", "immature"));
        else
            entry.push_back(Pair("category", "generate"));
        // For a stake the value of the output is mostly the staked coins coming back, so the net
        // result is shown instead. With an nFee of -5 the entry says 5.
        entry.push_back(Pair("amount", ValueFromAmount(fStake ? -nFee : r.second)));
        if (fLong)
            WalletTxToJSON(wtx, entry);
        ret.push_back(entry);
        // The net amount covers the whole transaction. If the stake is split over several outputs,
        // going on would list the same gain once for each of them.
        if (fStake)
            break;
    }
}

// Appends one half of a move. Under "*" both halves are listed; under a name, the half booked to
// that account. A move has no transaction id, depth or address, so those members are absent.
void AcentryToJSON(const CAccountingEntry& acentry, const std::string& strAccount, Array& ret)
{
    if (strAccount != "*" && strAccount != acentry.strAccount)
        return;
    Object entry;
    entry.push_back(Pair("account", acentry.strAccount));
    entry.push_back(Pair("category", "move"));
    entry.push_back(Pair("time", acentry.nTime));
    entry.push_back(Pair("amount", ValueFromAmount(acentry.nCreditDebit)));
    entry.push_back(Pair("otheraccount", acentry.strOtherAccount));
    entry.push_back(Pair("comment", acentry.strComment));
    ret.push_back(entry);
}

// Pages through the wallet's history. The walk goes from the newest entry backwards and stops when
// enough entries are gathered; the wanted slice is then cut out and turned round, so the page
// reads from oldest to newest.
Value listtransactions(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 4)
        throw std::runtime_error(
            "listtransactions ( \"account\" count from includeWatchonly)\n"
            "\nReturns up to 'count' most recent transactions skipping the first 'from' transactions for account 'account'.\n"
            "\nArguments:\n"
            "1. \"account\"    (string, optional) The account name. If not included, it will list all transactions for all accounts.\n"
            "                                     If \"\" is set, it will list transactions for the default account.\n"
            "2. count          (numeric, optional, default=10) The number of transactions to return\n"
            "3. from           (numeric, optional, default=0) The number of transactions to skip\n"
            "4. includeWatchonly (bool, optional, default=false) Include transactions to watchonly addresses (see 'importaddress')\n"
            "\nResult:\n"
            "[\n"
            "  {\n"
            "    \"account\":\"accountname\",       (string) The account name associated with the transaction. \n"
            "                                                It will be \"\" for the default account.\n"
            "    \"address\":\"tavrinaddress\",    (string) The tavrin address of the transaction. Not present for \n"
            "                                                move transactions (category = move).\n"
            "    \"category\":\"send|receive|move\", (string) The transaction category. 'move' is a local (off blockchain)\n"
            "                                                transaction between accounts, and not associated with an address,\n"
            "                                                transaction id or block. 'send' and 'receive' transactions are \n"
            "                                                associated with an address, transaction id and block details\n"
            "    \"amount\": x.xxx,          (numeric) The amount in TVR. This is negative for the 'send' category, and for the\n"
            "                                         'move' category for moves outbound. It is positive for the 'receive' category,\n"
            "                                         and for the 'move' category for inbound funds.\n"
            "    \"fee\": x.xxx,             (numeric) The amount of the fee in TVR. This is negative and only available for the \n"
            "                                         'send' category of transactions.\n"
            "    \"confirmations\": n,       (numeric) The number of confirmations for the transaction. Available for 'send' and \n"
            "                                         'receive' category of transactions.\n"
            "    \"bcconfirmations\": n,     (numeric) The number of blockchain confirmations for the transaction. Available for 'send'\n"
            "                                         and 'receive' category of transactions.\n"
            "    \"blockhash\": \"hashvalue\", (string) The block hash containing the transaction. Available for 'send' and 'receive'\n"
            "                                          category of transactions.\n"
            "    \"blockindex\": n,          (numeric) The block index containing the transaction. Available for 'send' and 'receive'\n"
            "                                          category of transactions.\n"
            "    \"txid\": \"transactionid\", (string) The transaction id. Available for 'send' and 'receive' category of transactions.\n"
            "    \"time\": xxx,              (numeric) The transaction time in seconds since epoch (midnight Jan 1 1970 GMT).\n"
            "    \"timereceived\": xxx,      (numeric) The time received in seconds since epoch (midnight Jan 1 1970 GMT). Available \n"
            "                                          for 'send' and 'receive' category of transactions.\n"
            "    \"comment\": \"...\",       (string) If a comment is associated with the transaction.\n"
            "    \"otheraccount\": \"accountname\",  (string) For the 'move' category of transactions, the account the funds came \n"
            "                                          from (for receiving funds, positive amounts), or went to (for sending funds,\n"
            "                                          negative amounts).\n"
            "  }\n"
            "]\n"
            "\nExamples:\n"
            "\nList the most recent 10 transactions in the systems\n" +
            HelpExampleCli("listtransactions", "") +
            "\nList the most recent 10 transactions for the tabby account\n" +
            HelpExampleCli("listtransactions", "\"tabby\"") +
            "\nList transactions 100 to 120 from the tabby account\n" +
            HelpExampleCli("listtransactions", "\"tabby\" 20 100") +
            "\nAs a json rpc call\n" +
            HelpExampleRpc("listtransactions", "\"tabby\", 20, 100"));
    AssertLockHeld(cs_main);

    // Read directly and not through AccountFromValue, because that would refuse "*", which is a
    // valid choice here and the default.
    const std::string strAccount = params.size() > 0 ? params[0].get_str() : std::string("*");
    // Both numbers arrive as int and are kept in 64 bits, so their sum in the loop below cannot
    // overflow even when both are at the largest int.
    const int64_t nCount = params.size() > 1 ? params[1].get_int() : 10;
    int64_t nFrom = params.size() > 2 ? params[2].get_int() : 0;
    const MineFilter filter = FilterParam(params, 3);
    if (nCount < 0)
        throw JSONRPCError(RPC_INVALID_PARAMETER, "Negative count");
    if (nFrom < 0)
        throw JSONRPCError(RPC_INVALID_PARAMETER, "Negative from");

    Array ret;
    LOCK(pwalletMain->cs_wallet);
    // The index is ordered by position, so the reverse walk starts with the newest. Moves and
    // transactions share it, which puts them in one sequence.
    for (auto it = pwalletMain->wtxOrdered.rbegin(); it != pwalletMain->wtxOrdered.rend(); ++it) {
        if (CWalletTx* const pwtx = it->second.first)
            ListTransactions(*pwtx, strAccount, 0, true, ret, filter);
        if (CAccountingEntry* const pacentry = it->second.second)
            AcentryToJSON(*pacentry, strAccount, ret);
        // Tested after the entries are added, and one transaction can add several, so the array
        // may overshoot the sum. The cut below takes care of the surplus.
        if ((int64_t)ret.size() >= nCount + nFrom)
            break;
    }

    // Newest first here; both bounds stay inside the array.
    const int64_t nSize = ret.size();
    // With 12 entries, count 10 and from 5, nFrom stays 5, nKeep becomes 7 and the slice covers
    // indexes 5 to 11. With from 20, nFrom is cut to 12 and nKeep to 0, which gives an empty page
    // and not an error.
    nFrom = std::min(nFrom, nSize);
    const int64_t nKeep = std::min(nCount, nSize - nFrom);
    Array page(ret.begin() + nFrom, ret.begin() + nFrom + nKeep);
    std::reverse(page.begin(), page.end());
    return page;
}

// Computes the balances of all accounts in one pass over the wallet, instead of calling
// GetAccountBalance for each name. Payments, fees and moves count at any depth; receipts need the
// minimum depth and maturity.
Value listaccounts(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 2)
        throw std::runtime_error(
            "listaccounts ( minconf includeWatchonly)\n"
            "\nReturns Object that has account names as keys, account balances as values.\n"
            "\nArguments:\n"
            "1. minconf          (numeric, optional, default=1) Only include transactions with at least this many confirmations\n"
            "2. includeWatchonly (bool, optional, default=false) Include balances in watchonly addresses (see 'importaddress')\n"
            "\nResult:\n"
            "{                      (json object where keys are account names, and values are numeric balances\n"
            "  \"account\": x.xxx,  (numeric) The property name is the account name, and the value is the total balance for the account.\n"
            "  ...\n"
            "}\n"
            "\nExamples:\n"
            "\nList account balances where there at least 1 confirmation\n" +
            HelpExampleCli("listaccounts", "") +
            "\nList account balances including zero confirmation transactions\n" +
            HelpExampleCli("listaccounts", "0") +
            "\nList account balances for 6 or more confirmations\n" +
            HelpExampleCli("listaccounts", "6") +
            "\nAs json rpc call\n" +
            HelpExampleRpc("listaccounts", "6"));
    AssertLockHeld(cs_main);

    EnsureAccountingEnabled();
    const int nMinDepth = MinDepthParam(params, 0);
    const MineFilter filter = FilterParam(params, 1);

    std::map<std::string, CAmount> mapAccountBalances;
    LOCK(pwalletMain->cs_wallet);
    // Starts the wallet's own labels at zero, so an account without movements still appears.
    // Labels on watch-only addresses are taken in when the filter includes them.
    for (const auto& entry : pwalletMain->mapAddressBook)
        if (IsMine(*pwalletMain, entry.first) & filter)
            mapAccountBalances[entry.second] = 0;

    for (const auto& item : pwalletMain->mapWallet) {
        const CWalletTx& wtx = item.second;
        // Tests the depth directly and not through BalanceDepth. An immature reward is therefore
        // not skipped whole: its receipts are held back further down, while its sent side and fee
        // are still booked.
        const int nDepth = wtx.GetDepthInMainChain();
        if (nDepth < 0)
            continue;
        std::list<std::pair<CTxDestination, CAmount> > listReceived, listSent;
        CAmount nFee;
        std::string strSentAccount;
        wtx.GetAmounts(listReceived, listSent, nFee, strSentAccount, filter);
        // The index operator creates an account that has no label of its own, starting from zero,
        // so a payment booked to such a name is not lost.
        CAmount& nSentBalance = mapAccountBalances[strSentAccount];
        nSentBalance -= nFee;
        for (const auto& s : listSent)
            nSentBalance -= s.second;
        if (nDepth >= nMinDepth && wtx.GetBlocksToMaturity() == 0)
            for (const auto& r : listReceived)
                mapAccountBalances[AccountOf(r.first)] += r.second;
    }
    // Moves are added last and without a depth test. They too can bring in a name that no address
    // bears.
    for (const CAccountingEntry& entry : pwalletMain->laccentries)
        mapAccountBalances[entry.strAccount] += entry.nCreditDebit;

    Object ret;
    // The map is sorted, so the names come out in a stable order from call to call.
    for (const auto& accountBalance : mapAccountBalances)
        ret.push_back(Pair(accountBalance.first, ValueFromAmount(accountBalance.second)));
    return ret;
}

namespace {

// The newest main-chain block among the locator of hash; the genesis block
// for a hash the index lacks.
const CBlockIndex* MainChainBlockOf(const uint256& hash) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    // Finds a starting point even when the given block has left the main chain. The locator lists
    // hashes from the block backwards, and the first one still on the main chain is taken.
    CBlockLocator locator;
    const auto itStart = mapBlockIndex.find(hash);
    if (itStart != mapBlockIndex.end())
        locator.FillFromIndex(itStart->second);
    // An unknown hash leaves the list empty and the loop does not run. Since a locator thins out
    // with distance, the block found for a long side branch can lie below the actual fork; a
    // listing from there then includes somewhat more, not less.
    for (const uint256& hashHave : locator.vHave) {
        const auto it = mapBlockIndex.find(hashHave);
        if (it != mapBlockIndex.end() && it->second->IsInMainChain())
            return it->second;
    }
    return pindexGenesisBlock;
}

} // namespace

Value listsinceblock(const Array& params, bool fHelp)
{
    if (fHelp)
        throw std::runtime_error(
            "listsinceblock ( \"blockhash\" target-confirmations includeWatchonly)\n"
            "\nGet all transactions in blocks since block [blockhash], or all transactions if omitted\n"
            "\nArguments:\n"
            "1. \"blockhash\"   (string, optional) The block hash to list transactions since\n"
            "2. target-confirmations:    (numeric, optional) The confirmations required, must be 1 or more\n"
            "3. includeWatchonly:        (bool, optional, default=false) Include transactions to watchonly addresses (see 'importaddress')"
            "\nResult:\n"
            "{\n"
            "  \"transactions\": [\n"
            "    \"account\":\"accountname\",       (string) The account name associated with the transaction. Will be \"\" for the default account.\n"
            "    \"address\":\"tavrinaddress\",    (string) The tavrin address of the transaction. Not present for move transactions (category = move).\n"
            "    \"category\":\"send|receive\",     (string) The transaction category. 'send' has negative amounts, 'receive' has positive amounts.\n"
            "    \"amount\": x.xxx,          (numeric) The amount in TVR. This is negative for the 'send' category, and for the 'move' category for moves \n"
            "                                          outbound. It is positive for the 'receive' category, and for the 'move' category for inbound funds.\n"
            "    \"fee\": x.xxx,             (numeric) The amount of the fee in TVR. This is negative and only available for the 'send' category of transactions.\n"
            "    \"confirmations\": n,       (numeric) The number of confirmations for the transaction. Available for 'send' and 'receive' category of transactions.\n"
            "    \"bcconfirmations\": n,     (numeric) The number of blockchain confirmations for the transaction. Available for 'send' and 'receive' category of transactions.\n"
            "    \"blockhash\": \"hashvalue\",     (string) The block hash containing the transaction. Available for 'send' and 'receive' category of transactions.\n"
            "    \"blockindex\": n,          (numeric) The block index containing the transaction. Available for 'send' and 'receive' category of transactions.\n"
            "    \"blocktime\": xxx,         (numeric) The block time in seconds since epoch (1 Jan 1970 GMT).\n"
            "    \"txid\": \"transactionid\",  (string) The transaction id. Available for 'send' and 'receive' category of transactions.\n"
            "    \"time\": xxx,              (numeric) The transaction time in seconds since epoch (Jan 1 1970 GMT).\n"
            "    \"timereceived\": xxx,      (numeric) The time received in seconds since epoch (Jan 1 1970 GMT). Available for 'send' and 'receive' category of transactions.\n"
            "    \"comment\": \"...\",       (string) If a comment is associated with the transaction.\n"
            "    \"to\": \"...\",            (string) If a comment to is associated with the transaction.\n"
            "  ],\n"
            "  \"lastblock\": \"lastblockhash\"     (string) The hash of the last block\n"
            "}\n"
            "\nExamples:\n" +
            HelpExampleCli("listsinceblock", "") +
            HelpExampleCli("listsinceblock", "\"000000000000000bacf66f7497b7dc45ef753ee9a7d38571037cdb1a57f663ad\" 6") +
            HelpExampleRpc("listsinceblock", "\"000000000000000bacf66f7497b7dc45ef753ee9a7d38571037cdb1a57f663ad\", 6"));
    AssertLockHeld(cs_main);

    // Stays null when no hash is given, which means no lower limit. That differs from an unknown
    // hash, which resolves to the genesis block.
    const CBlockIndex* pindexStart = nullptr;
    if (params.size() > 0) {
        uint256 hash;
        hash.SetFromHex(params[0].get_str());
        pindexStart = MainChainBlockOf(hash);
    }
    const int nTargetConfirms = params.size() > 1 ? params[1].get_int() : 1;
    if (nTargetConfirms < 1)
        throw JSONRPCError(RPC_INVALID_PARAMETER, "Invalid parameter");
    const MineFilter filter = FilterParam(params, 2);

    // The bound is the depth of the starting block itself. With the best height at 100 and a start
    // at 95 it is 6, so transactions at depth 5 or less are listed, which means blocks 96 to 100
    // and the unconfirmed ones. A start on the main chain gives at least 1, so -1 is free to mean
    // no bound.
    const int nDepthBound = pindexStart ? nBestHeight + 1 - pindexStart->nHeight : -1;
    Array transactions;
    {
        LOCK(pwalletMain->cs_wallet);
        for (const auto& item : pwalletMain->mapWallet) {
            const CWalletTx& wtx = item.second;
            // The argument false matters: the bound is counted in blocks, and extra confirmations
            // could lift a recent transaction above it and drop it from the answer.
            if (nDepthBound == -1 || wtx.GetDepthInMainChain(false) < nDepthBound)
                ListTransactions(wtx, "*", 0, true, transactions, filter);
        }
    }

    uint256 lastblock;
    // "lastblock" is the hash to pass in the next call. With a target of 1 it is the tip, and the
    // next call starts after it.
    if (nTargetConfirms == 1) {
        lastblock = hashBestChain;
    } else {
        const CBlockIndex* pblock = pindexBest;
        // Goes back to the block that has exactly the target number of confirmations. With the
        // best height at 100 and a target of 6 the walk stops at 95, whose count is 6;
        // transactions still short of the target are then reported again next time. On a chain
        // shorter than the target the walk runs off the genesis block and the hash stays as
        // constructed.
        while (pblock && pblock->nHeight > nBestHeight + 1 - nTargetConfirms)
            pblock = pblock->pprev;
        if (pblock)
            lastblock = pblock->GetBlockHash();
    }

    Object ret;
    ret.push_back(Pair("transactions", transactions));
    ret.push_back(Pair("lastblock", lastblock.GetHex()));
    return ret;
}

// ---------------------------------------------------------------------------
// Transaction details
// ---------------------------------------------------------------------------

Value gettransaction(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 1 || params.size() > 2)
        throw std::runtime_error(
            "gettransaction \"txid\" ( includeWatchonly )\n"
            "\nGet detailed information about in-wallet transaction <txid>\n"
            "\nArguments:\n"
            "1. \"txid\"    (string, required) The transaction id\n"
            "2. \"includeWatchonly\"    (bool, optional, default=false) Whether to include watchonly addresses in balance calculation and details[]\n"
            "\nResult:\n"
            "{\n"
            "  \"amount\" : x.xxx,        (numeric) The transaction amount in TVR\n"
            "  \"confirmations\" : n,     (numeric) The number of confirmations\n"
            "  \"bcconfirmations\" : n,   (numeric) The number of blockchain confirmations\n"
            "  \"blockhash\" : \"hash\",  (string) The block hash\n"
            "  \"blockindex\" : xx,       (numeric) The block index\n"
            "  \"blocktime\" : ttt,       (numeric) The time in seconds since epoch (1 Jan 1970 GMT)\n"
            "  \"txid\" : \"transactionid\",   (string) The transaction id.\n"
            "  \"time\" : ttt,            (numeric) The transaction time in seconds since epoch (1 Jan 1970 GMT)\n"
            "  \"timereceived\" : ttt,    (numeric) The time received in seconds since epoch (1 Jan 1970 GMT)\n"
            "  \"details\" : [\n"
            "    {\n"
            "      \"account\" : \"accountname\",  (string) The account name involved in the transaction, can be \"\" for the default account.\n"
            "      \"address\" : \"tavrinaddress\",   (string) The tavrin address involved in the transaction\n"
            "      \"category\" : \"send|receive\",    (string) The category, either 'send' or 'receive'\n"
            "      \"amount\" : x.xxx                  (numeric) The amount in TVR\n"
            "    }\n"
            "    ,...\n"
            "  ],\n"
            "  \"hex\" : \"data\"         (string) Raw data for transaction\n"
            "}\n"
            "\nExamples:\n" +
            HelpExampleCli("gettransaction", "\"1075db55d416d3ca199f55b6084e2115b9345e16c5cf302fc80e9d5fbf5d48d\"") +
            HelpExampleCli("gettransaction", "\"1075db55d416d3ca199f55b6084e2115b9345e16c5cf302fc80e9d5fbf5d48d\" true") +
            HelpExampleRpc("gettransaction", "\"1075db55d416d3ca199f55b6084e2115b9345e16c5cf302fc80e9d5fbf5d48d\""));
    AssertLockHeld(cs_main);

    // Looks in the wallet first, since the wallet's copy alone allows amounts, fee and details to
    // be computed. A transaction from elsewhere gets a shorter answer with its general data and
    // confirmations.
    uint256 hash;
    hash.SetFromHex(params[0].get_str());
    const MineFilter filter = FilterParam(params, 1);

    Object entry;
    LOCK(pwalletMain->cs_wallet);
    const auto itWallet = pwalletMain->mapWallet.find(hash);
    if (itWallet != pwalletMain->mapWallet.end()) {
        const CWalletTx& wtx = itWallet->second;
        TxToJSON(wtx, uint256(), entry);
        const CAmount nCredit = wtx.GetCredit(filter);
        const CAmount nDebit = wtx.GetDebit(filter);
        // The fee is negative when the wallet pays. Example: own inputs of 10, 7 to another party
        // and 2.9 as change give debit 10, credit 2.9 and value out 9.9, so nFee is -0.1 and the
        // amount is 2.9 - 10 + 0.1 = -7. Without a debit the inputs belong to others, so the fee
        // counts as 0 and is left out of the answer.
        const CAmount nFee = nDebit > 0 ? wtx.GetValueOut() - nDebit : 0;
        entry.push_back(Pair("amount", ValueFromAmount(nCredit - nDebit - nFee)));
        if (nDebit > 0)
            entry.push_back(Pair("fee", ValueFromAmount(nFee)));
        WalletTxToJSON(wtx, entry);
        Array details;
        // fLong is false because the long members have just been added to the enclosing entry;
        // repeating them in each detail would add nothing.
        ListTransactions(wtx, "*", 0, false, details, filter);
        entry.push_back(Pair("details", details));
        return entry;
    }

    CTransaction tx;
    uint256 hashBlock;
    // Also finds transactions outside the wallet. hashBlock tells the cases apart afterwards: it
    // stays null when the transaction is not in a block.
    if (!GetTransaction(hash, tx, hashBlock))
        throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "No information available about transaction");
    TxToJSON(tx, uint256(), entry);
    if (hashBlock == uint256()) {
        entry.push_back(Pair("confirmations", 0));
    } else {
        entry.push_back(Pair("blockhash", hashBlock.GetHex()));
        const auto it = mapBlockIndex.find(hashBlock);
        if (it != mapBlockIndex.end()) {
            const CBlockIndex* pindex = it->second;
            // The tip counts as one confirmation, hence the added 1. A block on a side branch
            // gives 0, and when the block is not in the index the member is left out altogether.
            entry.push_back(Pair("confirmations", pindex->IsInMainChain() ? nBestHeight + 1 - pindex->nHeight : 0));
        }
    }
    return entry;
}

// ---------------------------------------------------------------------------
// Received-amount listings
// ---------------------------------------------------------------------------

namespace {

// Running sum of receipts for one address or, in a second use, for one account. The transaction
// ids are collected in the per-address use alone.
struct ReceivedTally {
    CAmount nAmount = 0;
    // Starts at the largest int so that the first std::min takes over the real depth. Starting at
    // 0 would keep the minimum at 0 for good.
    int nConf = std::numeric_limits<int>::max();
    int nBCConf = std::numeric_limits<int>::max();
    std::vector<uint256> txids;
    bool fIsWatchonly = false;
};

// Nothing counted shows as 0, not as the tally's starting value.
int ShownDepth(int nDepth)
{
    return nDepth == std::numeric_limits<int>::max() ? 0 : nDepth;
}

} // namespace

// Serves both listreceived commands in two steps. The first walks the transactions and tallies by
// address; the second walks the address book and either prints each address or folds the tallies
// into accounts. Since the output follows the address book, receipts at an address without a label
// are not shown.
Value ListReceived(const Array& params, bool fByAccounts)
{
    const int nMinDepth = MinDepthParam(params, 0);
    const bool fIncludeEmpty = params.size() > 1 && params[1].get_bool();
    const MineFilter filter = FilterParam(params, 2);

    LOCK(pwalletMain->cs_wallet);
    std::map<CtavrincoinAddress, ReceivedTally> mapTally;
    for (const auto& item : pwalletMain->mapWallet) {
        const CWalletTx& wtx = item.second;
        if (!CountsAsReceipt(wtx))
            continue;
        // Two depths are kept side by side. The first decides whether the transaction counts, and
        // the second is carried along for display.
        const int nDepth = wtx.GetDepthInMainChain();
        const int nBCDepth = wtx.GetDepthInMainChain(false);
        if (nDepth < nMinDepth)
            continue;
        for (const CTxOut& txout : wtx.vout) {
            CTxDestination dest;
            if (!ExtractDestination(txout.scriptPubKey, dest))
                continue;
            const MineType mine = IsMine(*pwalletMain, dest);
            // Drops outputs that belong to others, such as the recipient's part of a payment the
            // wallet made, and watch-only outputs unless they were asked for.
            if (!(mine & filter))
                continue;
            // The first output for an address creates its tally with the starting values. The
            // minimum of the depths then tracks the newest receipt, which is the figure shown as
            // confirmations.
            ReceivedTally& tally = mapTally[CtavrincoinAddress(dest)];
            tally.nAmount += txout.nValue;
            tally.nConf = std::min(tally.nConf, nDepth);
            tally.nBCConf = std::min(tally.nBCConf, nBCDepth);
            // One id is added per matching output, so a transaction that pays the address twice is
            // listed twice.
            tally.txids.push_back(wtx.GetHash());
            if (mine & MINE_WATCH_ONLY)
                tally.fIsWatchonly = true;
        }
    }

    Array ret;
    std::map<std::string, ReceivedTally> mapAccountTally;
    // Used for labelled addresses without receipts. Its amount of 0 and its depths at the largest
    // int leave an account's sum and minimum unchanged when folded in.
    const ReceivedTally empty;
    for (const auto& entry : pwalletMain->mapAddressBook) {
        const CtavrincoinAddress address(entry.first);
        const std::string& strAccount = entry.second;
        const auto it = mapTally.find(address);
        if (it == mapTally.end() && !fIncludeEmpty)
            continue;
        const ReceivedTally& tally = it != mapTally.end() ? it->second : empty;

        if (fByAccounts) {
            // Two addresses with 1 and 4 TVR at depths 10 and 3 give the account 5 TVR and 3
            // confirmations. Without includeempty, an account whose addresses received nothing
            // does not get this far and is missing from the answer.
            ReceivedTally& item = mapAccountTally[strAccount];
            item.nAmount += tally.nAmount;
            item.nConf = std::min(item.nConf, tally.nConf);
            item.nBCConf = std::min(item.nBCConf, tally.nBCConf);
            item.fIsWatchonly |= tally.fIsWatchonly;
        } else {
            Object obj;
            if (tally.fIsWatchonly)
                obj.push_back(Pair("involvesWatchonly", true));
            obj.push_back(Pair("address", address.ToString()));
            obj.push_back(Pair("account", strAccount));
            obj.push_back(Pair("amount", ValueFromAmount(tally.nAmount)));
            obj.push_back(Pair("confirmations", ShownDepth(tally.nConf)));
            obj.push_back(Pair("bcconfirmations", ShownDepth(tally.nBCConf)));
            Array txids;
            for (const uint256& hash : tally.txids)
                txids.push_back(hash.GetHex());
            obj.push_back(Pair("txids", txids));
            ret.push_back(obj);
        }
    }

    // In the per-address form this map is empty and the loop adds nothing, so the same code ends
    // both forms.
    for (const auto& item : mapAccountTally) {
        const ReceivedTally& tally = item.second;
        Object obj;
        if (tally.fIsWatchonly)
            obj.push_back(Pair("involvesWatchonly", true));
        obj.push_back(Pair("account", item.first));
        obj.push_back(Pair("amount", ValueFromAmount(tally.nAmount)));
        obj.push_back(Pair("confirmations", ShownDepth(tally.nConf)));
        obj.push_back(Pair("bcconfirmations", ShownDepth(tally.nBCConf)));
        ret.push_back(obj);
    }
    return ret;
}

Value listreceivedbyaddress(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 3)
        throw std::runtime_error(
            "listreceivedbyaddress ( minconf includeempty includeWatchonly)\n"
            "\nList balances by receiving address.\n"
            "\nArguments:\n"
            "1. minconf       (numeric, optional, default=1) The minimum number of confirmations before payments are included.\n"
            "2. includeempty  (numeric, optional, default=false) Whether to include addresses that haven't received any payments.\n"
            "3. includeWatchonly (bool, optional, default=false) Whether to include watchonly addresses (see 'importaddress').\n"
            "\nResult:\n"
            "[\n"
            "  {\n"
            "    \"involvesWatchonly\" : \"true\",    (bool) Only returned if imported addresses were involved in transaction\n"
            "    \"address\" : \"receivingaddress\",  (string) The receiving address\n"
            "    \"account\" : \"accountname\",       (string) The account of the receiving address. The default account is \"\".\n"
            "    \"amount\" : x.xxx,                  (numeric) The total amount in TVR received by the address\n"
            "    \"confirmations\" : n                (numeric) The number of confirmations of the most recent transaction included\n"
            "    \"bcconfirmations\" : n              (numeric) The number of blockchain confirmations of the most recent transaction included\n"
            "  }\n"
            "  ,...\n"
            "]\n"
            "\nExamples:\n" +
            HelpExampleCli("listreceivedbyaddress", "") + HelpExampleCli("listreceivedbyaddress", "6 true") +
            HelpExampleRpc("listreceivedbyaddress", "6, true, true"));
    AssertLockHeld(cs_main);

    return ListReceived(params, false);
}

Value listreceivedbyaccount(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 3)
        throw std::runtime_error(
            "listreceivedbyaccount ( minconf includeempty includeWatchonly)\n"
            "\nList balances by account.\n"
            "\nArguments:\n"
            "1. minconf      (numeric, optional, default=1) The minimum number of confirmations before payments are included.\n"
            "2. includeempty (boolean, optional, default=false) Whether to include accounts that haven't received any payments.\n"
            "3. includeWatchonly (bool, optional, default=false) Whether to include watchonly addresses (see 'importaddress').\n"
            "\nResult:\n"
            "[\n"
            "  {\n"
            "    \"involvesWatchonly\" : \"true\",    (bool) Only returned if imported addresses were involved in transaction\n"
            "    \"account\" : \"accountname\",  (string) The account name of the receiving account\n"
            "    \"amount\" : x.xxx,             (numeric) The total amount received by addresses with this account\n"
            "    \"confirmations\" : n           (numeric) The number of confirmations of the most recent transaction included\n"
            "    \"bcconfirmations\" : n         (numeric) The number of blockchain confirmations of the most recent transaction included\n"
            "  }\n"
            "  ,...\n"
            "]\n"
            "\nExamples:\n" +
            HelpExampleCli("listreceivedbyaccount", "") + HelpExampleCli("listreceivedbyaccount", "6 true") +
            HelpExampleRpc("listreceivedbyaccount", "6, true, true"));
    AssertLockHeld(cs_main);

    // Comes after the usage text, so the help can be read with accounts switched off. The
    // per-address listing has no such gate.
    EnsureAccountingEnabled();
    return ListReceived(params, true);
}

// ---------------------------------------------------------------------------
// Key pairs and stealth addresses
// ---------------------------------------------------------------------------

Value makekeypair(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 1)
        throw std::runtime_error(
            "makekeypair [prefix]\n"
            "Make a public/private key pair.\n"
            "[prefix] is optional preferred prefix for the public key.\n");

    if (params.size() > 0)
        (void)params[0].get_str();

    // The pair is handed to the caller and not added to the wallet, so losing the answer means
    // losing the key. The argument false asks for an uncompressed public key.
    CKey key;
    if (!key.MakeNewKey(false))
        throw JSONRPCError(RPC_WALLET_ERROR, "Error: could not make a new key");
    // CPrivKey holds the key in its serialised structure, which is longer than the bare 32-byte
    // secret; what is printed is the hex of that whole structure.
    CPrivKey vchPrivKey = key.GetPrivKey();
    const CPubKey pubkey = key.GetPubKey();
    Object result;
    result.push_back(Pair("PrivateKey", FormatHexBytes(vchPrivKey.data(), vchPrivKey.data() + vchPrivKey.size())));
    result.push_back(Pair("PublicKey", FormatHexBytes(pubkey.begin(), pubkey.end())));
    return result;
}

Value getnewstealthaddress(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 1)
        throw std::runtime_error(
            "getnewstealthaddress [label]\n"
            "Returns a new Tavrin stealth address for receiving payments anonymously.  ");

    if (pwalletMain->IsLocked())
        throw std::runtime_error("Failed: Wallet must be unlocked.");
    std::string sLabel;
    if (params.size() > 0)
        sLabel = params[0].get_str();

    CStealthAddress sxAddr;
    std::string sError;
    // Making the address and saving it are separate steps with separate errors. The address is
    // returned after both have succeeded, so a caller does not get one whose secrets were not
    // stored.
    if (!pwalletMain->NewStealthAddress(sError, sLabel, sxAddr))
        throw std::runtime_error("Could get new stealth address: " + sError);
    if (!pwalletMain->AddStealthAddress(sxAddr))
        throw std::runtime_error("Could not save to wallet.");
    return sxAddr.Encoded();
}

// Lists the wallet's own stealth addresses, with their secrets on request. The plain form works on
// a locked wallet, since it prints the address and label alone.
Value liststealthaddresses(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 1)
        throw std::runtime_error(
            "liststealthaddresses [show_secrets=0]\n"
            "List owned stealth addresses.");

    bool fShowSecrets = false;
    if (params.size() > 0) {
        // The parameter is a string, and the comparison is exact: the five spellings listed mean
        // no, and other text means yes.
        const std::string str = params[0].get_str();
        fShowSecrets = !(str == "0" || str == "n" || str == "no" || str == "-" || str == "false");
    }
    // A staking-only unlock does not reveal spend secrets, as dumpprivkey
    // refuses keys then.
    if (fShowSecrets && (pwalletMain->IsLocked() || fWalletUnlockStakingOnly))
        throw std::runtime_error("Failed: Wallet must be unlocked.");

    Object result;
    LOCK(pwalletMain->cs_wallet);
    for (const CStealthAddress& sx : pwalletMain->stealthAddresses) {
        // An entry without a scan secret is a payee's address that the wallet can pay but not
        // read, so it is not listed as owned.
        if (sx.scan_secret.empty())
            continue;
        if (fShowSecrets) {
            Object entry;
            // The padding is part of the member names, so clients have to ask for them with the
            // blanks. Trimming them would change the reply.
            entry.push_back(Pair("Label        ", sx.label));
            entry.push_back(Pair("Address      ", sx.Encoded()));
            entry.push_back(Pair("Scan Secret  ", FormatHexBytes(sx.scan_secret)));
            entry.push_back(Pair("Spend Secret ", FormatHexBytes(sx.spend_secret)));
            // The same member name is used for each address. An Object keeps repeated names as
            // separate pairs, so none is lost here, but a client that reads the reply into a map
            // will keep just one of them.
            result.push_back(Pair("Stealth Address", entry));
        } else {
            result.push_back(Pair("Stealth Address", sx.Encoded() + " - " + sx.label));
        }
    }
    return result;
}

namespace {

// Hex when the text is hex, else plain base58; false when neither reads.
bool DecodeSecretText(const std::string& str, std::vector<uint8_t>& vch)
{
    // Hex is tried first, so text that could be read either way is taken as hex. The length of the
    // result is not tested here; the caller does that.
    if (IsHex(str)) {
        vch = ParseHex(str);
        return true;
    }
    return DecodeBase58(str, vch);
}

bool PublicKeyOf(const std::vector<uint8_t>& vchSecret, ec_point& pubkey)
{
    // The input must be exactly EC_SECRET_SIZE bytes, because the copy runs to the end of the
    // vector into a fixed array. SecretToPublicKey reports success as 0.
    ec_secret secret;
    std::copy(vchSecret.begin(), vchSecret.end(), secret.e);
    const bool fOk = SecretToPublicKey(secret, pubkey) == 0;
    // The local copy of the secret is wiped before returning, on failure as well as on success.
    // memory_cleanse is used because a plain memset on a variable about to go out of scope may be
    // optimised away.
    memory_cleanse(secret.e, sizeof(secret.e));
    return fOk;
}

} // namespace

// Builds an address from its two secrets, derives both public keys and stores it. A payee's
// address already known is upgraded to an owned one; an address that is already owned is left
// alone.
Value importstealthaddress(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 2)
        throw std::runtime_error(
            "importstealthaddress <scan_secret> <spend_secret> [label]\n"
            "Import an owned stealth addresses.");

    const std::string sScanSecret = params[0].get_str();
    const std::string sSpendSecret = params[1].get_str();
    std::string sLabel;
    if (params.size() > 2)
        sLabel = params[2].get_str();

    CStealthAddress sxAddr;
    if (!DecodeSecretText(sScanSecret, sxAddr.scan_secret))
        throw std::runtime_error("Could not decode scan secret as hex or base58.");
    if (!DecodeSecretText(sSpendSecret, sxAddr.spend_secret))
        throw std::runtime_error("Could not decode spend secret as hex or base58.");
    // Both sizes have to be checked before PublicKeyOf, which copies into a fixed array and relies
    // on them.
    if (sxAddr.scan_secret.size() != EC_SECRET_SIZE)
        throw std::runtime_error("Scan secret is not 32 bytes.");
    if (sxAddr.spend_secret.size() != EC_SECRET_SIZE)
        throw std::runtime_error("Spend secret is not 32 bytes.");
    if (!PublicKeyOf(sxAddr.scan_secret, sxAddr.scan_pubkey))
        throw std::runtime_error("Could not get scan public key.");
    if (!PublicKeyOf(sxAddr.spend_secret, sxAddr.spend_pubkey))
        throw std::runtime_error("Could not get spend public key.");
    sxAddr.options = 0;
    sxAddr.label = sLabel;

    // Held from the search to the end, so the set cannot change between finding the entry and
    // replacing it.
    LOCK(pwalletMain->cs_wallet);
    // Refused before the set is touched: a locked wallet cannot store the
    // secrets, and the set holds one address per scan key.
    if (pwalletMain->IsLocked())
        throw std::runtime_error("Could not save to wallet.");
    bool fUpdated = false;
    const auto it = pwalletMain->stealthAddresses.find(sxAddr);
    if (it != pwalletMain->stealthAddresses.end()) {
        // The search finds an entry by scan key. If it already has its secrets, there is nothing
        // to add; if its spend key differs, it is another address with the same scan key, and
        // replacing it would lose that one. Both cases are answered with a result text and not
        // with an error.
        if (!it->scan_secret.empty() || it->spend_pubkey != sxAddr.spend_pubkey) {
            Object result;
            result.push_back(Pair("result", "Import failed - stealth address exists."));
            return result;
        }
        // A payee's address gains its secrets: the set's entry is replaced.
        pwalletMain->stealthAddresses.erase(it);
        // Elements of a set cannot be altered in place, hence the erase followed by an insert. The
        // iterator is no longer valid after the erase and is not used again.
        pwalletMain->stealthAddresses.insert(sxAddr);
        fUpdated = true;
    }
    const std::string sEncoded = sxAddr.Encoded();
    if (!pwalletMain->AddStealthAddress(sxAddr))
        throw std::runtime_error("Could not save to wallet.");
    Object result;
    result.push_back(Pair("result", (fUpdated ? "Success, updated " : "Success, imported ") + sEncoded));
    return result;
}

Value sendtostealthaddress(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 2 || params.size() > 5)
        throw std::runtime_error(
            "sendtostealthaddress <stealth_address> <amount> [comment] [comment-to] [narration]\n"
            "<amount> is a real and is rounded to the nearest 0.000001" +
            HelpRequiringPassphrase());

    if (pwalletMain->IsLocked())
        throw JSONRPCError(RPC_WALLET_UNLOCK_NEEDED, "Error: Please enter the wallet passphrase with walletpassphrase first.");
    const std::string sEncoded = params[0].get_str();
    const CAmount nAmount = AmountFromValue(params[1]);

    // Checked ahead of the address, so a narration that is too long is reported even if the
    // address is wrong too.
    const std::string sNarr = NarrationFromParams(params, 4);

    CStealthAddress sxAddr;
    // A bad address is answered with a normal result object that carries a message. A caller must
    // therefore tell that object from the plain string with the transaction id that success
    // returns.
    if (!sxAddr.SetEncoded(sEncoded)) {
        Object result;
        result.push_back(Pair("result", "Invalid Tavrin stealth address."));
        return result;
    }

    CWalletTx wtx;
    SetComment(wtx, "comment", params, 2);
    SetComment(wtx, "to", params, 3);

    std::string sError;
    // The wallet fills wtx, which already carries the notes, and sError on failure. The id is read
    // once the send has gone through.
    if (!pwalletMain->SendStealthMoneyToDestination(sxAddr, nAmount, sNarr, wtx, sError))
        throw JSONRPCError(RPC_WALLET_ERROR, sError);
    return wtx.GetHash().GetHex();
}

namespace {

// Rescans the wallet only: without one they are refused as unknown.
void EnsureRescanHasWallet()
{
    if (!pwalletMain)
        throw JSONRPCError(RPC_METHOD_NOT_FOUND, "Method not found (disabled)");
}

// The block of the best chain at fromHeight (the genesis block for none or
// a height not above zero, the best block above the chain's height).
CBlockIndex* RescanStart(const Array& params) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    // With the tip at 100, a height of 40 walks back 60 blocks and returns block 40; a height of
    // 500 stops at once on the tip. Without a parameter the genesis block is used directly, with
    // no walk.
    int nFromHeight = 0;
    if (params.size() > 0)
        nFromHeight = params[0].get_int();
    CBlockIndex* pindex = pindexGenesisBlock;
    if (nFromHeight > 0) {
        // A best hash missing from the index gives null, which ends in the error below. The walk
        // keeps a block that has no predecessor, so it cannot run past the genesis block into
        // null.
        const auto mi = mapBlockIndex.find(hashBestChain);
        pindex = mi == mapBlockIndex.end() ? nullptr : mi->second;
        while (pindex && pindex->pprev && pindex->nHeight > nFromHeight)
            pindex = pindex->pprev;
    }
    if (!pindex)
        throw std::runtime_error("Genesis Block is not set.");
    return pindex;
}

} // namespace

Value scanforalltxns(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 1)
        throw std::runtime_error(
            "scanforalltxns [fromHeight]\n"
            "Scan blockchain for owned transactions.");
    // Must stand before the lock, because LOCK2 already reads through pwalletMain.
    EnsureRescanHasWallet();

    // Both locks are held for the whole scan, so the chain cannot change under it; other work that
    // needs either lock waits until the scan is done.
    LOCK2(cs_main, pwalletMain->cs_wallet);
    CBlockIndex* pindex = RescanStart(params);
    // Drops the cached amounts, so that balances are worked out afresh from what the scan finds.
    pwalletMain->MarkDirty();
    pwalletMain->ScanForWalletTransactions(pindex, true);
    // Runs after the scan, when it is known which wallet transactions are in blocks; the remaining
    // ones are offered to the pool again.
    pwalletMain->ReacceptWalletTransactions();

    Object result;
    result.push_back(Pair("result", "Scan complete."));
    return result;
}

Value scanforstealthtxns(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 1)
        throw std::runtime_error(
            "scanforstealthtxns [fromHeight]\n"
            "Scan blockchain for owned stealth transactions.");
    EnsureRescanHasWallet();

    LOCK2(cs_main, pwalletMain->cs_wallet);
    CBlockIndex* pindex = RescanStart(params);
    // The counters live in the wallet and are reported at the end, so they are reset to make the
    // figures describe this scan and not earlier ones.
    pwalletMain->nStealth = 0;
    pwalletMain->nFoundStealth = 0;
    unsigned int nBlocks = 0, nTransactions = 0;
    // Follows pnext, which is set along the main chain, so side branches are not visited and the
    // loop ends after the tip.
    for (; pindex; pindex = pindex->pnext) {
        CBlock block;
        // A block that cannot be read is passed over without ending the scan and is not included
        // in the number of blocks printed.
        if (!ReadBlockFromDisk(block, pindex, true))
            continue;
        nBlocks++;
        for (const CTransaction& tx : block.vtx) {
            nTransactions++;
            // The block is passed along so that a transaction that gets stored can be tied to it;
            // the last argument lets transactions already in the wallet be updated.
            pwalletMain->AddToWalletIfInvolvingMe(tx, &block, true);
        }
    }
    printf("Scanned %u blocks, %u transactions\n", nBlocks, nTransactions);
    printf("Found %u stealth transactions in blockchain.\n", pwalletMain->nStealth);
    printf("Found %u new owned stealth transactions.\n", pwalletMain->nFoundStealth);

    Object result;
    result.push_back(Pair("result", "Scan complete."));
    result.push_back(Pair("found", strprintf("%u new stealth transactions.", pwalletMain->nFoundStealth)));
    return result;
}

// ---------------------------------------------------------------------------
// Commands: multisignature addresses
// ---------------------------------------------------------------------------

namespace {

// The highest key count a small-number opcode can encode.
const size_t MAX_MULTISIG_KEYS = 16;

// The key one entry of a multisig key list names. pwallet may be null: only
// hex keys are taken then.
CPubKey MultisigKeyFromText(const std::string& ks, const CWallet* pwallet)
{
    // Two forms are accepted: an address, tried first and only with a wallet, and a public key in
    // hex. Text that is neither ends in the error at the bottom, as does an address when there is
    // no wallet to look it up in.
    CtavrincoinAddress address(ks);
    if (pwallet && address.IsValid()) {
        CKeyID keyID;
        // An address made from a script has no single key behind it and cannot take part in the
        // key list.
        if (!address.GetKeyID(keyID))
            throw std::runtime_error(strprintf("%s does not refer to a key", ks.c_str()));
        CPubKey vchPubKey;
        // An address holds a hash of the key alone, while the script needs the key itself. The
        // wallet has to know that public key; it need not hold the private one for this step.
        if (!pwallet->GetPubKey(keyID, vchPubKey))
            throw std::runtime_error(strprintf("no full public key for address %s", ks.c_str()));
        if (!vchPubKey.IsFullyValid())
            throw std::runtime_error(" Invalid public key: " + ks);
        return vchPubKey;
    }
    if (IsHex(ks)) {
        // Hex may be any bytes, so the full validity test is needed; a key that is not a point on
        // the curve could not be matched by a signature.
        CPubKey vchPubKey(ParseHex(ks));
        if (!vchPubKey.IsFullyValid())
            throw std::runtime_error(" Invalid public key: " + ks);
        return vchPubKey;
    }
    throw std::runtime_error(" Invalid public key: " + ks);
}

// The tests and the build both multisig commands share, after each has read
// its parameters.
CScript BuildMultisigScript(int nRequired, const Array& keys)
{
    // Keeps 1 <= nRequired <= number of keys <= 16. For example 2 of 3 passes, 0 of 2 stops here,
    // and 3 of 2 stops at the next test.
    if (nRequired < 1)
        throw std::runtime_error("a multisignature address must require at least one key to redeem");
    // The count is cast to a signed type so that the comparison with the signed nRequired is not
    // done in unsigned arithmetic.
    if ((int64_t)keys.size() < nRequired)
        throw std::runtime_error(strprintf("not enough keys supplied (got %u keys, but need at least %d to redeem)",
                                           (unsigned int)keys.size(), nRequired));
    // Counts are small-number opcodes: more keys cannot be written.
    if (keys.size() > MAX_MULTISIG_KEYS)
        throw std::runtime_error(strprintf("too many keys supplied (got %u keys, at most 16 allowed)",
                                           (unsigned int)keys.size()));
    std::vector<CPubKey> pubkeys;
    pubkeys.reserve(keys.size());
    // The order of the keys is kept as given and becomes part of the script. The same keys in
    // another order therefore give another script and another address.
    for (const Value& entry : keys)
        pubkeys.push_back(MultisigKeyFromText(entry.get_str(), pwalletMain));
    CScript result;
    if (!result.SetMultisig(nRequired, pubkeys))
        throw std::runtime_error("too many keys supplied");
    return result;
}

// Stores the script and labels its id with the account; the address text.
std::string AddScriptToWallet(const CScript& inner, const std::string& strAccount)
{
    // The address is the hash of the script, so the wallet has to keep the script itself: it
    // cannot be recovered from the address when the coins are to be spent.
    const CScriptID innerID(inner);
    // The script is stored before the label is set, so a failure leaves no label behind for a
    // script the wallet lacks.
    if (!pwalletMain->AddCScript(inner))
        throw std::runtime_error("AddCScript() failed");
    pwalletMain->SetAddressBookName(innerID, strAccount);
    return CtavrincoinAddress(innerID).ToString();
}

} // namespace

// The part of createmultisig that reads the parameters. The caller must have made sure there are
// two of them, since they are accessed without a test of the size.
CScript _createmultisig(const Array& params)
{
    const int nRequired = params[0].get_int();
    const Array& keys = params[1].get_array();
    return BuildMultisigScript(nRequired, keys);
}

Value createmultisig(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 2)
        throw std::runtime_error(
            "createmultisig nrequired [\"key\",...]\n"
            "\nCreates a multi-signature address with n signature of m keys required.\n"
            "It returns a json object with the address and redeemScript.\n"
            "\nArguments:\n"
            "1. nrequired      (numeric, required) The number of required signatures out of the n keys or addresses.\n"
            "2. \"keys\"       (string, required) A json array of keys which are brevalt addresses or hex-encoded public keys\n"
            "     [\n"
            "       \"key\"    (string) brevalt address or hex-encoded public key\n"
            "       ,...\n"
            "     ]\n"
            "\nResult:\n"
            "{\n"
            "  \"address\":\"multisigaddress\",  (string) The value of the new multisig address.\n"
            "  \"redeemScript\":\"script\"       (string) The string value of the hex-encoded redemption script.\n"
            "}\n"
            "\nExamples:\n"
            "\nCreate a multisig address from 2 addresses\n" +
            HelpExampleCli("createmultisig", "2 \"[\\\"TXVGjvGUGqdxhqXsTNcPh6LhYkN6xPaENT\\\",\\\"TPyHR5dhcwvMXuaHRQXxZUzmVHKmUNz5Ca\\\"]\"") +
            "\nAs a json rpc call\n" +
            HelpExampleRpc("createmultisig", "2, \"[\\\"TXVGjvGUGqdxhqXsTNcPh6LhYkN6xPaENT\\\",\\\"TPyHR5dhcwvMXuaHRQXxZUzmVHKmUNz5Ca\\\"]\""));

    // Nothing is stored in the wallet, in contrast to addmultisigaddress. The caller has to keep
    // the redeemScript, because spending from the address requires it.
    const CScript inner = _createmultisig(params);
    const CScriptID innerID(inner);
    Object result;
    result.push_back(Pair("address", CtavrincoinAddress(innerID).ToString()));
    // Taking the address of the first byte is valid because a script built from at least one key
    // is not empty.
    result.push_back(Pair("redeemScript", FormatHexBytes(&inner[0], &inner[0] + inner.size())));
    return result;
}

Value addmultisigaddress(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 2 || params.size() > 3)
        throw std::runtime_error(
            "addmultisigaddress nrequired [\"key\",...] ( \"account\" )\n"
            "\nAdd a nrequired-to-sign multisignature address to the wallet.\n"
            "Each key is a Tavrin address or hex-encoded public key.\n"
            "If 'account' is specified, assign address to that account.\n"
            "\nArguments:\n"
            "1. nrequired        (numeric, required) The number of required signatures out of the n keys or addresses.\n"
            "2. \"keysobject\"   (string, required) A json array of tavrin addresses or hex-encoded public keys\n"
            "     [\n"
            "       \"address\"  (string) tavrin address or hex-encoded public key\n"
            "       ...,\n"
            "     ]\n"
            "3. \"account\"      (string, optional) An account to assign the addresses to.\n"
            "\nResult:\n"
            "\"tavrinaddress\"  (string) A tavrin address associated with the keys.\n"
            "\nExamples:\n"
            "\nAdd a multisig address from 2 addresses\n" +
            HelpExampleCli("addmultisigaddress", "2 \"[\\\"TXVGjvGUGqdxhqXsTNcPh6LhYkN6xPaENT\\\",\\\"TPyHR5dhcwvMXuaHRQXxZUzmVHKmUNz5Ca\\\"]\"") +
            "\nAs json rpc call\n" +
            HelpExampleRpc("addmultisigaddress", "2, \"[\\\"TXVGjvGUGqdxhqXsTNcPh6LhYkN6xPaENT\\\",\\\"TPyHR5dhcwvMXuaHRQXxZUzmVHKmUNz5Ca\\\"]\""));

    const int nRequired = params[0].get_int();
    const Array& keys = params[1].get_array();
    // The account comes before the key tests: "*" is refused whatever the keys.
    const std::string strAccount = params.size() > 2 ? AccountFromValue(params[2]) : "";
    // The script is complete before the wallet is touched, so a bad key or count leaves both the
    // scripts and the address book as they were.
    return AddScriptToWallet(BuildMultisigScript(nRequired, keys), strAccount);
}

Value addredeemscript(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 1 || params.size() > 2)
        throw std::runtime_error(
            "addredeemscript <redeemScript> [account]\n"
            "Add a P2SH address with a specified redeemScript to the wallet.\n"
            "If [account] is specified, assign address to [account].");

    const std::string strAccount = params.size() > 1 ? AccountFromValue(params[1]) : "";
    // The bytes are taken as they stand, so the script need not be a multisignature one. Text that
    // is not hex is refused under the name given here.
    const std::vector<unsigned char> innerData = ParseHexV(params[0], "redeemScript");
    return AddScriptToWallet(CScript(innerData.begin(), innerData.end()), strAccount);
}

// ---------------------------------------------------------------------------
// Commands: address groupings and message signing
// ---------------------------------------------------------------------------

Value listaddressgroupings(const Array& params, bool fHelp)
{
    (void)params;
    if (fHelp)
        throw std::runtime_error(
            "listaddressgroupings\n"
            "\nLists groups of addresses which have had their common ownership\n"
            "made public by common use as inputs or as the resulting change\n"
            "in past transactions\n"
            "\nResult:\n"
            "[\n"
            "  [\n"
            "    [\n"
            "      \"tavrinaddress\",     (string) The tavrin address\n"
            "      amount,                 (numeric) The amount in qrn\n"
            "      \"account\"             (string, optional) The account\n"
            "    ]\n"
            "    ,...\n"
            "  ]\n"
            "  ,...\n"
            "]\n"
            "\nExamples:\n" +
            HelpExampleCli("listaddressgroupings", "") + HelpExampleRpc("listaddressgroupings", ""));

    Array jsonGroupings;
    // One map of balances is fetched before the loop, so the addresses in the groups are looked up
    // in it and the wallet is not walked again for each of them.
    const std::map<CTxDestination, CAmount> balances = pwalletMain->GetAddressBalances();
    LOCK(pwalletMain->cs_wallet);
    for (const std::set<CTxDestination>& grouping : pwalletMain->GetAddressGroupings()) {
        Array jsonGrouping;
        for (const CTxDestination& address : grouping) {
            Array addressInfo;
            addressInfo.push_back(CtavrincoinAddress(address).ToString());
            const auto itBalance = balances.find(address);
            // An address can belong to a group and hold nothing any more; it is then missing from
            // the map and is shown with 0.
            addressInfo.push_back(ValueFromAmount(itBalance == balances.end() ? 0 : itBalance->second));
            const auto itLabel = pwalletMain->mapAddressBook.find(address);
            // The label is added when there is one, so the inner array has two or three elements,
            // and a reader has to test the length.
            if (itLabel != pwalletMain->mapAddressBook.end())
                addressInfo.push_back(itLabel->second);
            jsonGrouping.push_back(addressInfo);
        }
        jsonGroupings.push_back(jsonGrouping);
    }
    return jsonGroupings;
}

Value signmessage(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 2)
        throw std::runtime_error(
            "signmessage \"tavrinaddress\" \"message\"\n"
            "\nSign a message with the private key of an address" +
            HelpRequiringPassphrase() + "\n"
            "\nArguments:\n"
            "1. \"tavrinaddress\"  (string, required) The tavrin address to use for the private key.\n"
            "2. \"message\"         (string, required) The message to create a signature of.\n"
            "\nResult:\n"
            "\"signature\"          (string) The signature of the message encoded in base 64\n"
            "\nExamples:\n"
            "\nUnlock the wallet for 30 seconds\n" +
            HelpExampleCli("walletpassphrase", "\"mypassphrase\" 30") +
            "\nCreate the signature\n" +
            HelpExampleCli("signmessage", "\"TXVGjvGUGqdxhqXsTNcPh6LhYkN6xPaENT\" \"my message\"") +
            "\nVerify the signature\n" +
            HelpExampleCli("verifymessage", "\"TXVGjvGUGqdxhqXsTNcPh6LhYkN6xPaENT\" \"signature\" \"my message\"") +
            "\nAs json rpc\n" +
            HelpExampleRpc("signmessage", "\"TXVGjvGUGqdxhqXsTNcPh6LhYkN6xPaENT\", \"my message\""));

    // Signing needs the private key, so a locked wallet is refused, and so is one unlocked for
    // staking alone.
    EnsureWalletIsUnlocked();

    const std::string strAddress = params[0].get_str();
    const std::string strMessage = params[1].get_str();

    CtavrincoinAddress addr(strAddress);
    if (!addr.IsValid())
        throw JSONRPCError(RPC_TYPE_ERROR, "Invalid address");
    CKeyID keyID;
    // A valid address may stand for a script, which has no single private key to sign with.
    if (!addr.GetKeyID(keyID))
        throw JSONRPCError(RPC_TYPE_ERROR, "Address does not refer to key");
    CKey key;
    if (!pwalletMain->GetKey(keyID, key))
        throw JSONRPCError(RPC_WALLET_ERROR, "Private key not available");

    std::vector<unsigned char> vchSig;
    // A compact signature lets the public key be recovered from it, so checking needs the address,
    // the signature and the message, but not the key.
    if (!key.SignCompact(SignedMessageHash(strMessage), vchSig))
        throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Sign failed");
    return EncodeBase64(&vchSig[0], vchSig.size());
}

// ---------------------------------------------------------------------------
// Commands: the passphrase and lock
// ---------------------------------------------------------------------------

RecursiveMutex cs_unlockTime;

namespace {

// The passphrase a parameter holds, up to its first NUL, in locked memory.
SecureString PassphraseFromValue(const Value& value)
{
    return SecureString(value.get_str().c_str());
}

// now + nSeconds, held at the ends of the range instead of wrapping.
int64_t UnlockDeadline(int64_t nNow, int64_t nSeconds)
{
    // The comparison is made with max - nSeconds, which cannot overflow for a positive nSeconds,
    // whereas adding first could. A timeout of the largest int64 with the clock above 0 therefore
    // gives the largest value and not a negative time.
    if (nSeconds > 0 && nNow > std::numeric_limits<int64_t>::max() - nSeconds)
        return std::numeric_limits<int64_t>::max();
    // The same for a negative timeout: subtracting a negative number from the minimum moves it
    // upwards, so this cannot wrap either.
    if (nSeconds < 0 && nNow < std::numeric_limits<int64_t>::min() - nSeconds)
        return std::numeric_limits<int64_t>::min();
    return nNow + nSeconds;
}

} // namespace

// Runs when the timer set by walletpassphrase expires. The deadline is cleared and the wallet
// locked while both mutexes are held, so others that take them do not see one change without the
// other.
void RelockWallet(CWallet* pwallet)
{
    LOCK2(pwallet->cs_wallet, cs_unlockTime);
    nWalletUnlockTime = 0;
    pwallet->Lock();
}

// Unlocks the wallet for a number of seconds and schedules the relock. The order is: parse,
// unlock, refill the key pool, then set the deadline, timer and staking-only flag together.
Value walletpassphrase(const Array& params, bool fHelp)
{
    // The number of parameters is tested for an encrypted wallet alone. On an unencrypted one a
    // request for help returns true, and a real call goes on to the error about the missing
    // encryption.
    if (pwalletMain->IsCrypted() && (fHelp || params.size() < 2 || params.size() > 3))
        throw std::runtime_error(
            "walletpassphrase \"passphrase\" timeout ( anonymizeonly )\n"
            "\nStores the wallet decryption key in memory for 'timeout' seconds.\n"
            "This is needed prior to performing transactions related to private keys such as sending TVR\n"
            "\nArguments:\n"
            "1. \"passphrase\"     (string, required) The wallet passphrase\n"
            "2. timeout            (numeric, required) The time to keep the decryption key in seconds.\n"
            "3. anonymizeonly      (boolean, optional, default=false) If is true sending functions are disabled.\n"
            "\nNote:\n"
            "Issuing the walletpassphrase command while the wallet is already unlocked will set a new unlock\n"
            "time that overrides the old one.\n"
            "\nExamples:\n"
            "\nunlock the wallet for 60 seconds\n" +
            HelpExampleCli("walletpassphrase", "\"my pass phrase\" 60") +
            "\nunlock the wallet for 60 seconds but allow Fogweave only\n" +
            HelpExampleCli("walletpassphrase", "\"my pass phrase\" 60 true") +
            "\nLock the wallet again (before 60 seconds)\n" +
            HelpExampleCli("walletlock", "") +
            "\nAs json rpc call\n" +
            HelpExampleRpc("walletpassphrase", "\"my pass phrase\", 60"));
    if (fHelp)
        return true;
    // The relock is scheduled through the RPC server, so without it the wallet would be opened
    // with nothing to close it.
    if (!fServer)
        throw JSONRPCError(RPC_SERVER_NOT_STARTED, "Error: RPC server was not started, use server=1 to change this.");
    // Has to stay ahead of the access to params[0], because for an unencrypted wallet the number
    // of parameters has not been checked.
    if (!pwalletMain->IsCrypted())
        throw JSONRPCError(RPC_WALLET_WRONG_ENC_STATE, "Error: running with an unencrypted wallet, but walletpassphrase was called.");

    const SecureString strWalletPass = PassphraseFromValue(params[0]);
    if (strWalletPass.empty())
        throw std::runtime_error(
            "walletpassphrase <passphrase> <timeout>\n"
            "Stores the wallet decryption key in memory for <timeout> seconds.");
    // Both kinds are tested before the unlock, so a refused call leaves the
    // wallet as it was.
    const int64_t nSleepTime = params[1].get_int64();
    const bool fStakingOnly = params.size() > 2 ? params[2].get_bool() : false;

    // A wrong passphrase ends here, before the deadline, timer or staking-only flag is changed.
    if (!pwalletMain->Unlock(strWalletPass, false))
        throw JSONRPCError(RPC_WALLET_PASSPHRASE_INCORRECT, "Error: The wallet passphrase entered was incorrect.");
    // New keys can be made now that the wallet is open, so the pool is filled for the time when it
    // is locked again and getnewaddress can only take from it.
    pwalletMain->TopUpKeyPool(0);

    // Held to the end, so with a very short timeout the timer's RelockWallet has to wait until the
    // deadline, the timer and the flag are set.
    LOCK(cs_unlockTime);
    nWalletUnlockTime = UnlockDeadline(GetTime(), nSleepTime);
    CWallet* pwallet = pwalletMain;
    // The timer goes by a name, so a further call replaces the pending one and its timeout counts
    // instead. The lambda keeps a copy of the pointer, so the wallet object has to live for as
    // long as the timer can fire.
    RPCRunLater("lockwallet", [pwallet]() { RelockWallet(pwallet); }, nSleepTime);
    // Written on each successful call. Unlocking again without the third parameter therefore lifts
    // a staking-only restriction, and doing so with true imposes one.
    fWalletUnlockStakingOnly = fStakingOnly;
    return Value::null;
}

Value walletpassphrasechange(const Array& params, bool fHelp)
{
    if (pwalletMain->IsCrypted() && (fHelp || params.size() != 2))
        throw std::runtime_error(
            "walletpassphrasechange \"oldpassphrase\" \"newpassphrase\"\n"
            "\nChanges the wallet passphrase from 'oldpassphrase' to 'newpassphrase'.\n"
            "\nArguments:\n"
            "1. \"oldpassphrase\"      (string) The current passphrase\n"
            "2. \"newpassphrase\"      (string) The new passphrase\n"
            "\nExamples:\n" +
            HelpExampleCli("walletpassphrasechange", "\"old one\" \"new one\"") +
            HelpExampleRpc("walletpassphrasechange", "\"old one\", \"new one\""));
    if (fHelp)
        return true;
    // As in walletpassphrase, this must come before the parameters are accessed, since their
    // number has been checked for encrypted wallets alone.
    if (!pwalletMain->IsCrypted())
        throw JSONRPCError(RPC_WALLET_WRONG_ENC_STATE, "Error: running with an unencrypted wallet, but walletpassphrasechange was called.");

    const SecureString strOldWalletPass = PassphraseFromValue(params[0]);
    const SecureString strNewWalletPass = PassphraseFromValue(params[1]);
    // An empty passphrase is refused for either position. One that starts with a NUL counts as
    // empty too, because it is read up to that character.
    if (strOldWalletPass.empty() || strNewWalletPass.empty())
        throw std::runtime_error(
            "walletpassphrasechange <oldpassphrase> <newpassphrase>\n"
            "Changes the wallet passphrase from <oldpassphrase> to <newpassphrase>.");

    if (!pwalletMain->ChangeWalletPassphrase(strOldWalletPass, strNewWalletPass)) {
        // The wallet is locked now: no relock is pending any more.
        LOCK(cs_unlockTime);
        // On success the deadline is left alone. After a failure a deadline still standing here
        // would announce a relock for a wallet that is already locked.
        nWalletUnlockTime = 0;
        throw JSONRPCError(RPC_WALLET_PASSPHRASE_INCORRECT, "Error: The wallet passphrase entered was incorrect.");
    }
    return Value::null;
}

Value walletlock(const Array& params, bool fHelp)
{
    if (pwalletMain->IsCrypted() && (fHelp || params.size() != 0))
        throw std::runtime_error(
            "walletlock\n"
            "\nRemoves the wallet encryption key from memory, locking the wallet.\n"
            "After calling this method, you will need to call walletpassphrase again\n"
            "before being able to call any methods which require the wallet to be unlocked.\n"
            "\nExamples:\n"
            "\nSet the passphrase for 2 minutes to perform a transaction\n" +
            HelpExampleCli("walletpassphrase", "\"my pass phrase\" 120") +
            "\nPerform a send (requires passphrase set)\n" +
            HelpExampleCli("sendtoaddress", "\"TXVGjvGUGqdxhqXsTNcPh6LhYkN6xPaENT\" 1.0") +
            "\nClear the passphrase since we are done before 2 minutes is up\n" +
            HelpExampleCli("walletlock", "") +
            "\nAs json rpc call\n" +
            HelpExampleRpc("walletlock", ""));
    if (fHelp)
        return true;
    if (!pwalletMain->IsCrypted())
        throw JSONRPCError(RPC_WALLET_WRONG_ENC_STATE, "Error: running with an unencrypted wallet, but walletlock was called.");

    // Covers the lock and the deadline together, as in RelockWallet. The scheduled timer is not
    // cancelled: if it fires, it locks a locked wallet again, and the next walletpassphrase
    // schedules its own under the same name.
    LOCK(cs_unlockTime);
    pwalletMain->Lock();
    nWalletUnlockTime = 0;
    return Value::null;
}

Value encryptwallet(const Array& params, bool fHelp)
{
    // This command is for the first encryption. The test comes before the parameters are looked
    // at, so an encrypted wallet gives the same error whatever was passed.
    if (pwalletMain->IsCrypted()) {
        if (fHelp)
            return true;
        throw JSONRPCError(RPC_WALLET_WRONG_ENC_STATE, "Error: running with an encrypted wallet, but encryptwallet was called.");
    }
    if (fHelp || params.size() != 1)
        throw std::runtime_error(
            "encryptwallet \"passphrase\"\n"
            "\nEncrypts the wallet with 'passphrase'. This is for first time encryption.\n"
            "After this, any calls that interact with private keys such as sending or signing \n"
            "will require the passphrase to be set prior the making these calls.\n"
            "Use the walletpassphrase call for this, and then walletlock call.\n"
            "If the wallet is already encrypted, use the walletpassphrasechange call.\n"
            "Note that this will shutdown the server.\n"
            "\nArguments:\n"
            "1. \"passphrase\"    (string) The pass phrase to encrypt the wallet with. It must be at least 1 character, but should be long.\n"
            "\nExamples:\n"
            "\nEncrypt you wallet\n" +
            HelpExampleCli("encryptwallet", "\"my pass phrase\"") +
            "\nNow set the passphrase to use the wallet, such as for signing or sending tavrin\n" +
            HelpExampleCli("walletpassphrase", "\"my pass phrase\"") +
            "\nNow we can so something like sign\n" +
            HelpExampleCli("signmessage", "\"tavrinaddress\" \"test message\"") +
            "\nNow lock the wallet again by removing the passphrase\n" +
            HelpExampleCli("walletlock", "") +
            "\nAs a json rpc call\n" +
            HelpExampleRpc("encryptwallet", "\"my pass phrase\""));

    const SecureString strWalletPass = PassphraseFromValue(params[0]);
    // An empty passphrase is stopped before the encryption starts, so the wallet file is still
    // untouched at this point.
    if (strWalletPass.empty())
        throw std::runtime_error(
            "encryptwallet <passphrase>\n"
            "Encrypts the wallet with <passphrase>.");

    if (!pwalletMain->EncryptWallet(strWalletPass))
        throw JSONRPCError(RPC_WALLET_ENCRYPTION_FAILED, "Error: Failed to encrypt the wallet.");

    // The key pool was replaced and the file rewritten: the node restarts on
    // the encrypted file.
    StartShutdown();
    // StartShutdown requests the stop and returns, so this text can still reach the client. A
    // backup made earlier does not hold the keys of the new pool, which is why a new one is called
    // for.
    return "wallet encrypted; Tavrin server stopping, restart to run with encrypted wallet. The keypool has been flushed, you need to make a new backup.";
}

// ---------------------------------------------------------------------------
// Commands: maintenance
// ---------------------------------------------------------------------------

namespace {

// Granets cut down to whole cents (0.01 coins).
CAmount WholeCents(CAmount nAmount)
{
    // Integer division drops the remainder: 12345678 becomes 12 and then 12000000, which is 0.12
    // coins. An amount below 1000000 becomes 0, so it is never rounded up.
    return (nAmount / 1000000) * 1000000;
}

// FixSpentCoins under cs_main and the wallet's lock, so the index it compares
// with is not caught in the middle of connecting a block; the answer of both
// spent-flag commands.
Object FixSpentCoinsResult(bool fCheckOnly, const char* pszAmountName)
{
    int nMismatchSpent = 0;
    CAmount nBalance = 0;
    {
        // cs_main is taken before cs_wallet, as elsewhere. The braces release both locks before
        // the answer is built, which needs neither.
        LOCK2(cs_main, pwalletMain->cs_wallet);
        pwalletMain->FixSpentCoins(nMismatchSpent, nBalance, fCheckOnly);
    }
    Object result;
    // The answer has two shapes: the number of mismatches together with their amount, or a single
    // member saying the check passed. The caller supplies the name of the amount, since it means
    // found in one command and repaired in the other.
    if (nMismatchSpent > 0) {
        result.push_back(Pair("mismatched spent coins", nMismatchSpent));
        result.push_back(Pair(pszAmountName, ValueFromAmount(nBalance)));
    } else {
        result.push_back(Pair("wallet check passed", true));
    }
    return result;
}

} // namespace

Value backupwallet(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error(
            "backupwallet \"destination\"\n"
            "\nSafely copies wallet.dat to destination, which can be a directory or a path with filename.\n"
            "\nArguments:\n"
            "1. \"destination\"   (string) The destination directory or file\n"
            "\nExamples:\n" +
            HelpExampleCli("backupwallet", "\"backup.dat\"") + HelpExampleRpc("backupwallet", "\"backup.dat\""));

    const std::string strDest = params[0].get_str();
    // The cause of a failed copy is not passed on; the client gets one general message, whether
    // the destination or the wallet file was at fault.
    if (!BackupWallet(*pwalletMain, strDest))
        throw JSONRPCError(RPC_WALLET_ERROR, "Error: Wallet backup failed!");
    return Value::null;
}

Value keypoolrefill(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 1)
        throw std::runtime_error(
            "keypoolrefill ( newsize )\n"
            "\nFills the keypool." +
            HelpRequiringPassphrase() + "\n"
            "\nArguments\n"
            "1. newsize     (numeric, optional, default=1000) The new keypool size\n"
            "\nExamples:\n" +
            HelpExampleCli("keypoolrefill", "") + HelpExampleRpc("keypoolrefill", ""));

    fLiteMode = GetBoolArg("-litemode", false);
    // The defaults are the reverse of those TopUpKeyPool uses; kept as they are.
    int64_t nDefault = GetArg("-keypool", fLiteMode ? 100 : 10);
    // A negative -keypool setting is turned into 0 before the cast. Cast directly, -1 would become
    // 4294967295 and the wallet would be asked for that many keys.
    unsigned int kpSize = nDefault < 0 ? 0 : (unsigned int)nDefault;
    if (params.size() > 0) {
        const int nRequested = params[0].get_int();
        // In the parameter a negative size is an error and not taken as 0, because it was given
        // for this very call.
        if (nRequested < 0)
            throw JSONRPCError(RPC_INVALID_PARAMETER, "Invalid parameter, expected valid size");
        kpSize = (unsigned int)nRequested;
    }

    // Making keys requires an open wallet, and a staking-only unlock is not enough. The parameter
    // has been checked by then, so a bad size is reported first.
    EnsureWalletIsUnlocked();
    pwalletMain->TopUpKeyPool(kpSize);
    LOCK(pwalletMain->cs_wallet);
    // Success is judged by the size of the pool and not by a return value. A pool already larger
    // than requested passes, so asking for a smaller size does not fail and does not shrink the
    // pool here.
    if (pwalletMain->setKeyPool.size() < kpSize)
        throw JSONRPCError(RPC_WALLET_ERROR, "Error refreshing keypool.");
    return Value::null;
}

Value settxfee(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error(
            "settxfee amount\n"
            "\nSet the transaction fee per kB.\n"
            "\nArguments:\n"
            "1. amount         (numeric, required) The transaction fee in TVR/kB rounded to the nearest 0.00000001\n"
            "\nResult\n"
            "true|false        (boolean) Returns true if successful\n"
            "\nExamples:\n" +
            HelpExampleCli("settxfee", "0.00001") + HelpExampleRpc("settxfee", "0.00001"));

    // Cut down to whole cents: 0.0123 becomes 0.01, and an amount under 0.01 becomes 0. The value
    // goes into a global variable, and this command does not save it.
    nTransactionFee = WholeCents(AmountFromValue(params[0]));
    return true;
}

Value reservebalance(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 2)
        throw std::runtime_error(
            "reservebalance [<reserve> [amount]]\n"
            "<reserve> is true or false to turn balance reserve on or off.\n"
            "<amount> is a real and rounded to cent.\n"
            "Set reserve amount not participating in network protection.\n"
            "If no parameters provided current setting is printed.\n");

    // Without parameters nothing is changed and the present setting is returned. With true an
    // amount is required, and with false none may be given, so a mistaken call is refused instead
    // of being half obeyed.
    if (params.size() > 0) {
        if (params[0].get_bool()) {
            if (params.size() == 1)
                throw std::runtime_error("must provide amount to reserve balance.\n");
            // Rounded down, so 12.345 reserves 12.34. An amount below 0.01 reserves nothing, and
            // the answer then says false for "reserve".
            nReserveBalance = WholeCents(AmountFromValue(params[1]));
        } else {
            if (params.size() > 1)
                throw std::runtime_error("cannot specify amount to turn off reserve.\n");
            nReserveBalance = 0;
        }
    }

    // Read once into a local, so that both members of the answer describe the same value even if
    // the setting changes in between.
    const CAmount nReserve = nReserveBalance;
    Object result;
    result.push_back(Pair("reserve", nReserve > 0));
    result.push_back(Pair("amount", ValueFromAmount(nReserve)));
    return result;
}

Value checkwallet(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 0)
        throw std::runtime_error(
            "checkwallet\n"
            "Check wallet for integrity.\n");

    // Shares its code with repairwallet; the flag true asks for a count of mismatches without
    // correcting them.
    return FixSpentCoinsResult(true, "amount in question");
}

Value repairwallet(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 0)
        throw std::runtime_error(
            "repairwallet\n"
            "Repair wallet if checkwallet reports any problem.\n");

    // With false the mismatches found are corrected as well. The answer reports what was wrong
    // before the repair, so running checkwallet afterwards is the way to confirm the result.
    return FixSpentCoinsResult(false, "amount affected by repair");
}

Value resendtx(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 1)
        throw std::runtime_error(
            "resendtx\n"
            "Re-send unconfirmed transactions.\n");

    ResendWalletTransactions(true);
    // Null says that the request was carried out, not how many transactions were sent again.
    return Value::null;
}
