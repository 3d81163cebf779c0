#ifndef TAVRIN_RPCWALLET_H
#define TAVRIN_RPCWALLET_H

// The wallet's RPC commands: the guards their handlers run after the help and
// parameter-count check and before they act, and the relock time of the
// passphrase commands. The guards keep no state; they read pwalletMain,
// fWalletUnlockStakingOnly and the settings on every call.

#include "amount.h"
#include "base58.h"
#include "jsonvalue.h"
#include "script.h"
#include "sync.h"
#include "wallet.h"

#include <atomic>
#include <set>
#include <cstdint>
#include <string>

// Unix time at which the pending relock falls due; 0 while none is pending.
// Written only by the passphrase commands; read without a lock.
extern std::atomic<int64_t> nWalletUnlockTime;

// "\nrequires wallet passphrase to be set with walletpassphrase first" while
// a wallet is loaded and encrypted, else "". Built into help texts each time
// they are asked for, so a help text gains the note once the wallet is
// encrypted.
std::string HelpRequiringPassphrase();

// Returns when the loaded wallet (pwalletMain, which must not be null) may
// spend. Throws RPC_WALLET_UNLOCK_NEEDED "Error: Please enter the wallet
// passphrase with walletpassphrase first." while it is locked, else, while
// fWalletUnlockStakingOnly is set (encrypted or not), "Error: Wallet is
// unlocked for staking only.". Takes the key store's lock for the test.
void EnsureWalletIsUnlocked();

// The account name a parameter holds: its text unchanged, "" being the
// default account. A value that is not a string throws the value's type error
// (error -1 at the caller); exactly "*" throws
// RPC_WALLET_INVALID_ACCOUNT_NAME "Invalid account name".
std::string AccountFromValue(const json_spirit::Value& value);

// Returns when the accounting commands may run: -enableaccounts set and
// -staking off (defaults false and true). Otherwise throws std::runtime_error
// (error -1 at the caller) whose text says which setting to change, the
// deprecation text first.
void EnsureAccountingEnabled();

// ---------------------------------------------------------------------------
// Shared pieces of the wallet commands
// ---------------------------------------------------------------------------

// Appends the wallet's view of wtx to entry, never replacing a member already
// there: "confirmations" (depth without lock credit plus GetRSConfirmations),
// "bcconfirmations" (that depth: -1 in neither chain nor pool), "generated"
// (only for a coinbase or coin stake, always true), "blockhash",
// "blockindex" and "blocktime" (only in a block of the best chain), "txid",
// "walletconflicts" (ascending, [] for none), "time", "timereceived", then one
// string member per value-map entry in key order. The caller holds cs_main and
// the wallet's lock.
void WalletTxToJSON(const CWalletTx& wtx, json_spirit::Object& entry) EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// The account's balance: over the final, mature wallet transactions in the
// chain or the pool, what they paid its destinations (from minconf
// confirmations on, with lock credit) less what was sent from it and the fees
// (at any depth), plus its accounting entries read through walletdb. The
// caller holds cs_main and the wallet's lock. Throws the database layer's
// std::runtime_error when the entries cannot be read.
CAmount GetAccountBalance(CWalletDB& walletdb, const std::string& strAccount, int nMinDepth, MineFilter filter)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main);
// The same through a handle of its own on pwalletMain's file, closed on every
// path; a file that cannot be opened throws the database layer's error.
CAmount GetAccountBalance(const std::string& strAccount, int nMinDepth, MineFilter filter)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// The account's current receiving address, from its "acc" record. A new pool
// key (labelled with the account, the record written) replaces it when the
// account has none, when an output of any wallet transaction pays its
// pay-to-key-hash script, or when fForceNew. Throws
// RPC_WALLET_KEYPOOL_RAN_OUT when no key can be drawn, changing nothing. The
// caller holds the wallet's lock.
CtavrincoinAddress GetAccountAddress(const std::string& strAccount, bool fForceNew = false);

// ---------------------------------------------------------------------------
// Commands: addresses and accounts
// ---------------------------------------------------------------------------

json_spirit::Value getnewpubkey(const json_spirit::Array& params, bool fHelp);
json_spirit::Value getnewaddress(const json_spirit::Array& params, bool fHelp);
json_spirit::Value getaccountaddress(const json_spirit::Array& params, bool fHelp);
json_spirit::Value setaccount(const json_spirit::Array& params, bool fHelp);
json_spirit::Value getaccount(const json_spirit::Array& params, bool fHelp);
json_spirit::Value getaddressesbyaccount(const json_spirit::Array& params, bool fHelp);

// ---------------------------------------------------------------------------
// Commands: sending. Each returns the new transaction's id.
// ---------------------------------------------------------------------------

// A stealth address text (over 75 characters) goes whole to the stealth
// payment command.
json_spirit::Value sendtoaddress(const json_spirit::Array& params, bool fHelp);
json_spirit::Value sendfrom(const json_spirit::Array& params, bool fHelp);
// The total of the amounts saturates above the money range, so any number of
// maximal amounts ends in "Account has insufficient funds".
json_spirit::Value sendmany(const json_spirit::Array& params, bool fHelp);

// ---------------------------------------------------------------------------
// Received amounts, balances, moves, listings and transaction details
// ---------------------------------------------------------------------------

// Adds to setAddress every address-book destination labelled exactly
// strAccount. The caller holds the wallet's lock.
void GetAccountAddresses(const std::string& strAccount, std::set<CTxDestination>& setAddress);

// Appends the list entries of one wallet transaction: its sent outputs
// ("send", or "fogwoven" for a mixing payment; none for a coin stake) and,
// from nMinDepth on, its received ones ("receive"; "generate", "immature" or
// "orphan" for a coinbase, and one such entry for a coin stake carrying its
// reward), restricted to strAccount unless it is "*". fLong appends the
// wallet members of WalletTxToJSON. The caller holds cs_main and the wallet's
// lock.
void ListTransactions(const CWalletTx& wtx, const std::string& strAccount, int nMinDepth, bool fLong,
                      json_spirit::Array& ret, MineFilter filter) EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// Appends a "move" entry for acentry when strAccount is "*" or its account.
void AcentryToJSON(const CAccountingEntry& acentry, const std::string& strAccount, json_spirit::Array& ret);

// The per-address (or, with fByAccounts, per-account) tally of received
// outputs of final transactions that are neither coinbase nor coin stake,
// over the address-book entries; params are the listing command's.
json_spirit::Value ListReceived(const json_spirit::Array& params, bool fByAccounts) EXCLUSIVE_LOCKS_REQUIRED(cs_main);

json_spirit::Value getreceivedbyaddress(const json_spirit::Array& params, bool fHelp);
json_spirit::Value getreceivedbyaccount(const json_spirit::Array& params, bool fHelp);
json_spirit::Value getbalance(const json_spirit::Array& params, bool fHelp);
// Stores the two entries of a move in one database transaction and adds
// them to the wallet's lists only once it is committed: any failure leaves
// file, lists and order counter as they were (-20 "database error").
json_spirit::Value movecmd(const json_spirit::Array& params, bool fHelp);
// count and from are tested and paged in 64 bits, so no pair wraps around.
json_spirit::Value listtransactions(const json_spirit::Array& params, bool fHelp);
json_spirit::Value listaccounts(const json_spirit::Array& params, bool fHelp);
json_spirit::Value listsinceblock(const json_spirit::Array& params, bool fHelp);
json_spirit::Value gettransaction(const json_spirit::Array& params, bool fHelp);
json_spirit::Value listreceivedbyaddress(const json_spirit::Array& params, bool fHelp);
json_spirit::Value listreceivedbyaccount(const json_spirit::Array& params, bool fHelp);

// ---------------------------------------------------------------------------
// Key pairs and stealth addresses
// ---------------------------------------------------------------------------

// A fresh uncompressed key pair, never stored: "PrivateKey" (its DER form)
// and "PublicKey" in hex. Thread-safe; the prefix parameter has no effect.
json_spirit::Value makekeypair(const json_spirit::Array& params, bool fHelp);

// The wallet's stealth addresses: new, listed (secrets only while unlocked
// for more than staking), imported from their two secrets, paid, and the two
// rescans. The rescans refuse with RPC_METHOD_NOT_FOUND "Method not found
// (disabled)" while no wallet is loaded.
json_spirit::Value getnewstealthaddress(const json_spirit::Array& params, bool fHelp);
json_spirit::Value liststealthaddresses(const json_spirit::Array& params, bool fHelp);
json_spirit::Value importstealthaddress(const json_spirit::Array& params, bool fHelp);
json_spirit::Value sendtostealthaddress(const json_spirit::Array& params, bool fHelp);
json_spirit::Value scanforalltxns(const json_spirit::Array& params, bool fHelp);
json_spirit::Value scanforstealthtxns(const json_spirit::Array& params, bool fHelp);

// ---------------------------------------------------------------------------
// Commands: multisignature addresses, groupings and message signing, the
// passphrase and lock, maintenance
// ---------------------------------------------------------------------------

// The m-of-n multisignature redeem script of params[0] (m, an int) and
// params[1] (an array of key addresses the wallet holds the full key of, or
// hex public keys), keys in the order given. Throws std::runtime_error (error
// -1 at the caller) for m below 1, fewer keys than m, more than 16 keys, and
// for the first key that is not usable; builds nothing then. Takes the key
// store's lock only.
CScript _createmultisig(const json_spirit::Array& params);

json_spirit::Value createmultisig(const json_spirit::Array& params, bool fHelp);
// Store the script ("cscript", never replacing one) and label its id; a
// script the store refuses (over 520 bytes) or already on file throws
// "AddCScript() failed" and sets no label.
json_spirit::Value addmultisigaddress(const json_spirit::Array& params, bool fHelp);
json_spirit::Value addredeemscript(const json_spirit::Array& params, bool fHelp);

json_spirit::Value listaddressgroupings(const json_spirit::Array& params, bool fHelp);
json_spirit::Value signmessage(const json_spirit::Array& params, bool fHelp);

// Makes the update of nWalletUnlockTime and the arming of the relock timer
// one step. Taken after cs_main and the wallet's lock wherever both are held.
extern RecursiveMutex cs_unlockTime;

// The relock timer's action: locks pwallet and clears nWalletUnlockTime. Runs
// on an RPC worker outside the dispatcher; takes the wallet's lock before
// cs_unlockTime, as the passphrase commands hold them, so it cannot block
// against them.
void RelockWallet(CWallet* pwallet);

// The parameters' kinds are all checked before the wallet is unlocked, so a
// refused call changes nothing; nWalletUnlockTime saturates at the ends of
// its range. -18 while the RPC server does not run (fServer).
json_spirit::Value walletpassphrase(const json_spirit::Array& params, bool fHelp);
// A failed change leaves the wallet locked and nWalletUnlockTime 0.
json_spirit::Value walletpassphrasechange(const json_spirit::Array& params, bool fHelp);
json_spirit::Value walletlock(const json_spirit::Array& params, bool fHelp);
// Encrypts a plain wallet, then asks the node to stop; the reply still goes out.
json_spirit::Value encryptwallet(const json_spirit::Array& params, bool fHelp);

json_spirit::Value backupwallet(const json_spirit::Array& params, bool fHelp);
json_spirit::Value keypoolrefill(const json_spirit::Array& params, bool fHelp);
json_spirit::Value settxfee(const json_spirit::Array& params, bool fHelp);
json_spirit::Value reservebalance(const json_spirit::Array& params, bool fHelp);
// Both take cs_main, then the wallet's lock, so the spent flags are compared
// with an index that is not in the middle of connecting a block.
json_spirit::Value checkwallet(const json_spirit::Array& params, bool fHelp);
json_spirit::Value repairwallet(const json_spirit::Array& params, bool fHelp);
json_spirit::Value resendtx(const json_spirit::Array& params, bool fHelp);

#endif // TAVRIN_RPCWALLET_H
