#include "rpcwallet.h"

#include "rpcprotocol.h"
#include "util.h"
#include "wallet.h"

#include <stdexcept>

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
