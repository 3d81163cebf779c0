#ifndef TAVRIN_RPCWALLET_H
#define TAVRIN_RPCWALLET_H

// The wallet's RPC commands: the guards their handlers run after the help and
// parameter-count check and before they act, and the relock time of the
// passphrase commands. The guards keep no state; they read pwalletMain,
// fWalletUnlockStakingOnly and the settings on every call.

#include "jsonvalue.h"

#include <atomic>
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

#endif // TAVRIN_RPCWALLET_H
