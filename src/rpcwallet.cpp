#include "rpcwallet.h"

#include "blockindex.h"
#include "rpcprotocol.h"
#include "rpcserver.h"
#include "stealth.h"
#include "txcheck.h"
#include "util.h"
#include "utilstrencodings.h"
#include "wallet.h"
#include "walletdb.h"

#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

using namespace json_spirit;

std::atomic<int64_t> nWalletUnlockTime{0};

std::string HelpRequiringPassphrase()
{
    return pwalletMain && pwalletMain->IsCrypted()
               ? "\nrequires wallet passphrase to be set with walletpassphrase first"
               : "";
}

void EnsureWalletIsUnlocked()
{
    // The locked test comes first: a locked wallet says so even while the
    // staking-only flag is also set.
    if (pwalletMain->IsLocked())
        throw JSONRPCError(RPC_WALLET_UNLOCK_NEEDED, "Error: Please enter the wallet passphrase with walletpassphrase first.");
    if (fWalletUnlockStakingOnly)
        throw JSONRPCError(RPC_WALLET_UNLOCK_NEEDED, "Error: Wallet is unlocked for staking only.");
}

std::string AccountFromValue(const Value& value)
{
    const std::string& strAccount = value.get_str();
    if (strAccount == "*")
        throw JSONRPCError(RPC_WALLET_INVALID_ACCOUNT_NAME, "Invalid account name");
    return strAccount;
}

void EnsureAccountingEnabled()
{
    if (!GetBoolArg("-enableaccounts", false))
        throw std::runtime_error(
            "Accounting API is deprecated and will be removed in future.\n"
            "It can easily result in negative or odd balances if misused or misunderstood, which has happened in the field.\n"
            "If you still want to enable it, add to your config file enableaccounts=1\n");
    if (GetBoolArg("-staking", true))
        throw std::runtime_error("If you want to use accounting API, staking must be disabled, add to your config file staking=0\n");
}

// ---------------------------------------------------------------------------
// Shared pieces
// ---------------------------------------------------------------------------

void WalletTxToJSON(const CWalletTx& wtx, Object& entry)
{
    const int nDepth = wtx.GetDepthInMainChain(false);
    entry.push_back(Pair("confirmations", nDepth + GetRSConfirmations(wtx.GetHash())));
    entry.push_back(Pair("bcconfirmations", nDepth));
    if (wtx.IsCoinBase() || wtx.IsCoinStake())
        entry.push_back(Pair("generated", true));
    if (nDepth > 0) {
        entry.push_back(Pair("blockhash", wtx.hashBlock.GetHex()));
        entry.push_back(Pair("blockindex", wtx.nIndex));
        // A positive depth means the block is on the best chain, so indexed.
        entry.push_back(Pair("blocktime", (int64_t)mapBlockIndex.at(wtx.hashBlock)->nTime));
    }
    entry.push_back(Pair("txid", wtx.GetHash().GetHex()));
    Array conflicts;
    for (const uint256& hash : wtx.GetConflicts())
        conflicts.push_back(hash.GetHex());
    entry.push_back(Pair("walletconflicts", conflicts));
    entry.push_back(Pair("time", wtx.GetTxTime()));
    entry.push_back(Pair("timereceived", (int64_t)wtx.nTimeReceived));
    for (const auto& item : wtx.mapValue)
        entry.push_back(Pair(item.first, item.second));
}

CAmount GetAccountBalance(CWalletDB& walletdb, const std::string& strAccount, int nMinDepth, MineFilter filter)
{
    CAmount nBalance = 0;
    LOCK(pwalletMain->cs_wallet);
    for (const auto& item : pwalletMain->mapWallet) {
        const CWalletTx& wtx = item.second;
        if (!IsFinalTx(wtx) || wtx.GetBlocksToMaturity() > 0)
            continue;
        const int nDepth = wtx.GetDepthInMainChain();
        if (nDepth < 0)
            continue;
        CAmount nReceived, nSent, nFee;
        wtx.GetAccountAmounts(strAccount, nReceived, nSent, nFee, filter);
        if (nReceived != 0 && nDepth >= nMinDepth)
            nBalance += nReceived;
        nBalance -= nSent + nFee;
    }
    return nBalance + walletdb.GetAccountCreditDebit(strAccount);
}

CAmount GetAccountBalance(const std::string& strAccount, int nMinDepth, MineFilter filter)
{
    CWalletDB walletdb(pwalletMain->strWalletFile);
    return GetAccountBalance(walletdb, strAccount, nMinDepth, filter);
}

namespace {

[[noreturn]] void ThrowKeypoolRanOut()
{
    throw JSONRPCError(RPC_WALLET_KEYPOOL_RAN_OUT, "Error: Keypool ran out, please call keypoolrefill first");
}

// A pool key taken for good and labelled with the account: the common step of
// getnewpubkey and getnewaddress. The account is read before any key moves.
CPubKey NewLabelledKey(const Array& params)
{
    std::string strAccount;
    if (!params.empty())
        strAccount = AccountFromValue(params[0]);
    if (!pwalletMain->IsLocked())
        pwalletMain->TopUpKeyPool();
    CPubKey newKey;
    if (!pwalletMain->GetKeyFromPool(newKey))
        ThrowKeypoolRanOut();
    pwalletMain->SetAddressBookName(newKey.GetID(), strAccount);
    return newKey;
}

CtavrincoinAddress AddressFromValue(const Value& value)
{
    CtavrincoinAddress address(value.get_str());
    if (!address.IsValid())
        throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid Tavrin address");
    return address;
}

// An optional string parameter: "" when absent or null.
std::string OptionalString(const Array& params, size_t nPos)
{
    if (params.size() <= nPos || params[nPos].is_null())
        return "";
    return params[nPos].get_str();
}

// The comment parameters go into the value map only when they say something.
void SetComment(CWalletTx& wtx, const char* pszKey, const Array& params, size_t nPos)
{
    const std::string strText = OptionalString(params, nPos);
    if (!strText.empty())
        wtx.mapValue[pszKey] = strText;
}

std::string NarrationFromParams(const Array& params, size_t nPos)
{
    std::string strNarration = OptionalString(params, nPos);
    if (strNarration.size() > 24)
        throw std::runtime_error("Narration must be 24 characters or less.");
    return strNarration;
}

Value SendToDestination(const CtavrincoinAddress& address, CAmount nAmount, const std::string& strNarration,
                        CWalletTx& wtx)
{
    const std::string strError = pwalletMain->SendMoneyToDestination(address.Get(), nAmount, strNarration, wtx);
    if (!strError.empty())
        throw JSONRPCError(RPC_WALLET_ERROR, strError);
    return wtx.GetHash().GetHex();
}

// Placeholder until the stealth payment command fills its table row: through
// the table, so an empty row answers "Method not found" and a stealth text
// never takes the plain path.
Value SendToStealthAddress(const Array& params)
{
    return tableRPC.execute("sendtostealthaddress", params);
}

} // namespace

CtavrincoinAddress GetAccountAddress(const std::string& strAccount, bool fForceNew)
{
    CWalletDB walletdb(pwalletMain->strWalletFile);
    CAccount account;
    walletdb.ReadAccount(strAccount, account);

    bool fKeyUsed = false;
    if (account.vchPubKey.IsValid()) {
        CScript scriptPubKey;
        scriptPubKey.SetDestination(account.vchPubKey.GetID());
        LOCK(pwalletMain->cs_wallet);
        for (auto it = pwalletMain->mapWallet.begin(); it != pwalletMain->mapWallet.end() && !fKeyUsed; ++it)
            for (const CTxOut& txout : it->second.vout)
                if (txout.scriptPubKey == scriptPubKey) {
                    fKeyUsed = true;
                    break;
                }
    }

    if (!account.vchPubKey.IsValid() || fForceNew || fKeyUsed) {
        CPubKey newKey;
        if (!pwalletMain->GetKeyFromPool(newKey))
            ThrowKeypoolRanOut();
        account.vchPubKey = newKey;
        pwalletMain->SetAddressBookName(account.vchPubKey.GetID(), strAccount);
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
    return FormatHexBytes(std::vector<unsigned char>(newKey.begin(), newKey.end()));
}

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
    if (params.size() > 1)
        strAccount = AccountFromValue(params[1]);
    const CTxDestination dest = address.Get();
    if (IsMine(*pwalletMain, dest) == MINE_NO)
        throw JSONRPCError(RPC_MISC_ERROR, "setaccount can only be used with own address");

    LOCK(pwalletMain->cs_wallet);
    // The old account must not keep this address as its current one.
    const auto it = pwalletMain->mapAddressBook.find(dest);
    if (it != pwalletMain->mapAddressBook.end()) {
        const std::string strOldAccount = it->second;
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

    EnsureWalletIsUnlocked();

    const std::string strAddress = params[0].get_str();
    if (strAddress.size() > 75 && IsStealthAddress(strAddress))
        return SendToStealthAddress(params);

    const CtavrincoinAddress address = AddressFromValue(params[0]);
    const CAmount nAmount = AmountFromValue(params[1]);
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

    EnsureWalletIsUnlocked();

    const std::string strAccount = AccountFromValue(params[0]);
    const CtavrincoinAddress address = AddressFromValue(params[1]);
    const CAmount nAmount = AmountFromValue(params[2]);
    const int nMinDepth = params.size() > 3 ? params[3].get_int() : 1;

    CWalletTx wtx;
    wtx.strFromAccount = strAccount;
    SetComment(wtx, "comment", params, 4);
    SetComment(wtx, "to", params, 5);
    const std::string strNarration = NarrationFromParams(params, 6);

    // The fee is left to the wallet's own test.
    AssertLockHeld(cs_main); // the dispatcher's
    if (nAmount > GetAccountBalance(strAccount, nMinDepth, MINE_SPENDABLE))
        throw JSONRPCError(RPC_WALLET_INSUFFICIENT_FUNDS, "Account has insufficient funds");
    return SendToDestination(address, nAmount, strNarration, wtx);
}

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
    const Object& sendTo = params[1].get_obj();
    const int nMinDepth = params.size() > 2 ? params[2].get_int() : 1;

    CWalletTx wtx;
    wtx.strFromAccount = strAccount;
    SetComment(wtx, "comment", params, 3);

    std::set<CtavrincoinAddress> setAddress;
    std::vector<std::pair<CScript, CAmount> > vecSend;
    CAmount totalAmount = 0;
    for (const Pair& s : sendTo) {
        const CtavrincoinAddress address(s.name_);
        if (!address.IsValid())
            throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid Tavrin address: " + s.name_);
        if (!setAddress.insert(address).second)
            throw JSONRPCError(RPC_INVALID_PARAMETER, "Invalid parameter, duplicated address: " + s.name_);
        CScript scriptPubKey;
        scriptPubKey.SetDestination(address.Get());
        const CAmount nAmount = AmountFromValue(s.value_);
        // Each amount is within the money range; the total stops just above
        // it, so no count of recipients can overflow it and any such total
        // exceeds every balance.
        totalAmount = nAmount > MAX_MONEY - totalAmount ? MAX_MONEY + 1 : totalAmount + nAmount;
        vecSend.push_back(std::make_pair(scriptPubKey, nAmount));
    }

    EnsureWalletIsUnlocked();

    AssertLockHeld(cs_main); // the dispatcher's
    if (totalAmount > GetAccountBalance(strAccount, nMinDepth, MINE_SPENDABLE))
        throw JSONRPCError(RPC_WALLET_INSUFFICIENT_FUNDS, "Account has insufficient funds");

    CReserveKey keyChange(pwalletMain);
    CAmount nFeeRequired = 0;
    std::string strFailReason;
    if (!pwalletMain->CreateTransaction(vecSend, wtx, keyChange, nFeeRequired, nullptr, strFailReason, nullptr,
                                        ALL_COINS, false)) {
        if (totalAmount + nFeeRequired > pwalletMain->GetBalance())
            throw JSONRPCError(RPC_WALLET_INSUFFICIENT_FUNDS, "Insufficient funds");
        throw JSONRPCError(RPC_WALLET_ERROR, "Transaction creation failed");
    }
    if (!pwalletMain->CommitTransaction(wtx, keyChange, "tx"))
        throw JSONRPCError(RPC_WALLET_ERROR, "Transaction commit failed");
    return wtx.GetHash().GetHex();
}
