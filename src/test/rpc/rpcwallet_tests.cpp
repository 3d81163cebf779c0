// The wallet commands' guards, over a wallet without a file in each state the
// key store can be brought to here, and the settings they read.

#include "rpcwallet.h"

#include "jsonwriter.h"
#include "util.h"
#include "wallet.h"

#include "test/lib/chain/chainbuilder.h"
#include "test/lib/jsonutil.h"
#include "test/rpc/loaded_wallet.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace json_spirit;

namespace {

const std::string NOTE = "\nrequires wallet passphrase to be set with walletpassphrase first";
const std::string DEPRECATED =
    "-1 Accounting API is deprecated and will be removed in future.\n"
    "It can easily result in negative or odd balances if misused or misunderstood, which has happened in the field.\n"
    "If you still want to enable it, add to your config file enableaccounts=1\n";
const std::string STAKING = "-1 If you want to use accounting API, staking must be disabled, add to your config file staking=0\n";
const std::string LOCKED = "-13 Error: Please enter the wallet passphrase with walletpassphrase first.";
const std::string STAKING_ONLY = "-13 Error: Wallet is unlocked for staking only.";

class WalletGuardTest : public ECCTestSuite
{
};

} // namespace

TEST_F(WalletGuardTest, PassphraseNoteAndUnlockedTest)
{
    struct Case {
        const char* name;
        bool fEncrypted;
        bool fStakingOnly;
        std::string note;
        std::string outcome;
    };
    const Case cases[] = {
        {"never encrypted", false, false, "", "ok"},
        // the flag alone refuses, encryption or not
        {"never encrypted, staking only", false, true, "", STAKING_ONLY},
        {"encrypted and locked", true, false, NOTE, LOCKED},
        // the locked test comes first
        {"locked and staking only", true, true, NOTE, LOCKED},
    };
    for (const Case& c : cases) {
        LoadedWallet loaded(c.fEncrypted, c.fStakingOnly);
        ASSERT_EQ(loaded.wallet.IsLocked(), c.fEncrypted) << c.name;
        EXPECT_EQ(HelpRequiringPassphrase(), c.note) << c.name;
        EXPECT_EQ(RPCOutcome([] { EnsureWalletIsUnlocked(); }), c.outcome) << c.name;
    }

    // Without a wallet there is no note.
    CWallet* saved = pwalletMain;
    pwalletMain = nullptr;
    EXPECT_EQ(HelpRequiringPassphrase(), "");
    pwalletMain = saved;

    // No relock is pending until a passphrase command sets one.
    EXPECT_EQ(nWalletUnlockTime.load(), 0);
}

TEST(WalletGuard, AccountFromValue)
{
    struct Case {
        Value value;
        std::string outcome; // the name, or the failure
    };
    const Case cases[] = {
        {Value(""), ""}, // the default account
        {Value("savings"), "savings"},
        {Value(" padded "), " padded "},
        {Value("**"), "**"},
        {Value("a*"), "a*"},
        {Value("*"), "-11 Invalid account name"},
        {Value(5), "-1 value is type int, expected str"},
        {Value(1.5), "-1 value is type real, expected str"},
        {Value(true), "-1 value is type bool, expected str"},
        {Value(), "-1 value is type null, expected str"},
        {Value(Array{Value("*")}), "-1 value is type array, expected str"},
        {Value(Object{}), "-1 value is type obj, expected str"},
    };
    for (const Case& c : cases) {
        std::string strAccount;
        const std::string outcome = RPCOutcome([&] { strAccount = AccountFromValue(c.value); });
        EXPECT_EQ(outcome == "ok" ? strAccount : outcome, c.outcome) << write_string(c.value, false);
    }

    // No length limit, nothing trimmed.
    const std::string strLong(1 << 20, '*');
    EXPECT_EQ(AccountFromValue(Value(strLong)), strLong);
    EXPECT_EQ(AccountFromValue(Value(std::string("a\0b", 3))), std::string("a\0b", 3));
}

TEST(WalletGuard, AccountingNeedsBothSettings)
{
    struct Case {
        std::map<std::string, std::string> settings;
        std::string outcome;
    };
    const Case cases[] = {
        {{}, DEPRECATED},
        {{{"-staking", "0"}}, DEPRECATED},
        {{{"-enableaccounts", "0"}, {"-staking", "0"}}, DEPRECATED},
        {{{"-enableaccounts", "1"}}, STAKING},
        {{{"-enableaccounts", "1"}, {"-staking", "1"}}, STAKING},
        {{{"-enableaccounts", ""}}, STAKING}, // a bare -enableaccounts turns it on
        {{{"-enableaccounts", "1"}, {"-staking", "0"}}, "ok"},
    };
    const std::map<std::string, std::string> saved = mapArgs;
    for (const Case& c : cases) {
        mapArgs.erase("-enableaccounts");
        mapArgs.erase("-staking");
        std::string described;
        for (const auto& item : c.settings) {
            mapArgs[item.first] = item.second;
            described += item.first + "=" + item.second + " ";
        }
        EXPECT_EQ(RPCOutcome([] { EnsureAccountingEnabled(); }), c.outcome) << described;
    }
    mapArgs = saved;
}
