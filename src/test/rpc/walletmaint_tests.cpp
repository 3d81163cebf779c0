// The wallet's maintenance commands through the command table, over a
// file-backed wallet holding test key 1.

#include "test/rpc/wallet_rpc_fixture.h"

#include "chainstate.h"
#include "jsonwriter.h"
#include "walletdb.h"

#include "test/lib/wallet/fastcalibration.h"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>

using namespace json_spirit;

namespace {

class WalletMaintTest : public WalletRPCTest
{
protected:
    size_t PoolSize()
    {
        LOCK(pwallet->cs_wallet);
        return pwallet->setKeyPool.size();
    }
};

std::string FileBytes(const boost::filesystem::path& path)
{
    std::ifstream file(path.string(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

} // namespace

// Whole cents, never 0 from a zero amount; a refusal keeps the fee.
TEST_F(WalletMaintTest, SetTxFee)
{
    struct Case {
        const char* params;
        std::string outcome;
        CAmount nFeeAfter;
    };
    const Case cases[] = {
        {"[0.015]", "true", 1000000},
        {"[0.00001]", "true", 0},
        {"[0.123456789]", "true", 12000000},
        {"[0]", "-3 Invalid amount", 12000000},
        {"[\"0.1\"]", "-1 value is type str, expected real", 12000000},
        {"[150000001]", "-3 Invalid amount", 12000000},
        {"[2]", "true", 200000000},
    };
    for (const Case& c : cases) {
        std::string outcome;
        outcome = RPCOutcome([&] { outcome = write_string(Call("settxfee", c.params), false); });
        EXPECT_EQ(outcome == "ok" ? "true" : outcome, c.outcome) << c.params;
        EXPECT_EQ(nTransactionFee, c.nFeeAfter) << c.params;
    }
}

// One sequence: each reply written as the caller reads it.
TEST_F(WalletMaintTest, ReserveBalance)
{
    struct Case {
        const char* params;
        std::string reply;
    };
    const Case cases[] = {
        {"[]", "{\"reserve\":false,\"amount\":0.00000000}"},
        {"[true, 12.345]", "{\"reserve\":true,\"amount\":12.34000000}"},
        {"[true]", "-1 must provide amount to reserve balance.\n"},
        {"[false, 5]", "-1 cannot specify amount to turn off reserve.\n"},
        {"[true, 0]", "-3 Invalid amount"},
        {"[\"yes\"]", "-1 value is type str, expected bool"},
        {"[]", "{\"reserve\":true,\"amount\":12.34000000}"},
        {"[true, 0.005]", "{\"reserve\":false,\"amount\":0.00000000}"},
        {"[true, 1]", "{\"reserve\":true,\"amount\":1.00000000}"},
        {"[false]", "{\"reserve\":false,\"amount\":0.00000000}"},
    };
    for (const Case& c : cases) {
        std::string reply;
        const std::string outcome = RPCOutcome([&] { reply = write_string(Call("reservebalance", c.params), false); });
        EXPECT_EQ(outcome == "ok" ? reply : outcome, c.reply) << c.params;
    }
    EXPECT_EQ(Try("reservebalance", "[true, 1, 2]").substr(0, 36), "-1 reservebalance [<reserve> [amount");
}

// The pool holds size + 1 keys; the size is checked before the lock, and a
// locked wallet makes no key.
TEST_F(WalletMaintTest, KeyPoolRefill)
{
    FastCalibration fast;
    struct Case {
        const char* params;
        const char* keypool; // the -keypool setting, or null
        std::string outcome;
        size_t nPoolAfter;
    };
    const Case cases[] = {
        {"[]", nullptr, "ok", 11},
        {"[200]", nullptr, "ok", 201},
        {"[5]", nullptr, "ok", 201},
        {"[-1]", nullptr, "-8 Invalid parameter, expected valid size", 201},
        {"[\"x\"]", nullptr, "-1 value is type str, expected int", 201},
        {"[1, 2]", nullptr, "help", 201},
        {"[]", "300", "ok", 301},
    };
    for (const Case& c : cases) {
        if (c.keypool)
            mapArgs["-keypool"] = c.keypool;
        const std::string outcome = Try("keypoolrefill", c.params);
        if (c.outcome == "help")
            EXPECT_EQ(outcome.substr(0, 27), "-1 keypoolrefill ( newsize ") << c.params;
        else
            EXPECT_EQ(outcome, c.outcome) << c.params;
        EXPECT_EQ(PoolSize(), c.nPoolAfter) << c.params;
    }
    mapArgs.erase("-keypool");

    ASSERT_TRUE(pwallet->EncryptWallet("pass"));
    const size_t nPool = PoolSize();
    EXPECT_EQ(Try("keypoolrefill", "[-1]"), "-8 Invalid parameter, expected valid size");
    EXPECT_EQ(Try("keypoolrefill", "[500]"),
              "-13 Error: Please enter the wallet passphrase with walletpassphrase first.");
    EXPECT_EQ(PoolSize(), nPool);
    EXPECT_NE(tableRPC.help("keypoolrefill").find("Fills the keypool.\nrequires wallet passphrase"), std::string::npos);
}

// checkwallet reports a flag the index does not back and leaves it;
// repairwallet reports and mends it; then both pass.
TEST_F(WalletMaintTest, CheckAndRepairSpentFlags)
{
    const CTransaction r =
        FundingTx({CTxOut(4 * COIN, TestKeyScript(1)), CTxOut(3 * COIN, TestKeyScript(1))}, chain.Tip()->nTime);
    chain.AddBlock({r});
    pwallet->ScanForWalletTransactions(chain.Genesis());
    {
        LOCK(pwallet->cs_wallet);
        pwallet->mapWallet.at(r.GetHash()).MarkSpent(1);
    }
    struct Case {
        const char* method;
        std::string reply;
    };
    const Case cases[] = {
        {"checkwallet", "{\"mismatched spent coins\":1,\"amount in question\":3.00000000}"},
        {"checkwallet", "{\"mismatched spent coins\":1,\"amount in question\":3.00000000}"},
        {"repairwallet", "{\"mismatched spent coins\":1,\"amount affected by repair\":3.00000000}"},
        {"checkwallet", "{\"wallet check passed\":true}"},
        {"repairwallet", "{\"wallet check passed\":true}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(write_string(Call(c.method), false), c.reply) << c.method;
    EXPECT_EQ(pwallet->GetWalletTx(r.GetHash())->vfSpent, (std::vector<char>{0, 0}));
    for (const char* method : {"checkwallet", "repairwallet"})
        EXPECT_EQ(Try(method, "[1]").substr(0, 4 + strlen(method)), std::string("-1 ") + method + "\n") << method;
}

TEST_F(WalletMaintTest, ResendTx)
{
    int nForced = 0;
    boost::signals2::scoped_connection conn =
        walletSignals.ResendWalletTransactions.connect([&nForced](bool fForce) { nForced += fForce ? 1 : 100; });
    EXPECT_EQ(write_string(Call("resendtx"), false), "null");
    EXPECT_EQ(write_string(Call("resendtx", "[{\"any\":1}]"), false), "null");
    EXPECT_EQ(nForced, 2);
    EXPECT_EQ(Try("resendtx", "[1, 2]"), "-1 resendtx\nRe-send unconfirmed transactions.\n");
    EXPECT_EQ(nForced, 2);
}

// Into a directory under the wallet's name, owner-only; onto the wallet
// itself refused with the file unchanged.
TEST_F(WalletMaintTest, BackupWallet)
{
    const boost::filesystem::path dir = GetDataDir() / "backups";
    boost::filesystem::create_directories(dir);
    Array params;
    params.push_back(dir.string());
    EXPECT_EQ(write_string(tableRPC.execute("backupwallet", params), false), "null");
    const boost::filesystem::path copy = dir / WALLET_FILE;
    struct stat st;
    ASSERT_EQ(stat(copy.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const boost::filesystem::path walletPath = GetDataDir() / WALLET_FILE;
    EXPECT_EQ(FileBytes(copy), FileBytes(walletPath));
    std::unique_ptr<CWallet> reopened;
    {
        // the copy opens as a wallet with the same key
        boost::filesystem::copy_file(copy, GetDataDir() / "copy.dat");
        reopened = OpenWallet("copy.dat");
        EXPECT_TRUE(reopened->HaveKey(TestKey(1).GetPubKey().GetID()));
        reopened.reset();
    }

    const std::string before = FileBytes(walletPath);
    params[0] = walletPath.string();
    EXPECT_EQ(RPCOutcome([&] { tableRPC.execute("backupwallet", params); }), "-4 Error: Wallet backup failed!");
    params[0] = (GetDataDir() / "." / WALLET_FILE).string();
    EXPECT_EQ(RPCOutcome([&] { tableRPC.execute("backupwallet", params); }), "-4 Error: Wallet backup failed!");
    EXPECT_EQ(FileBytes(walletPath), before);
    EXPECT_EQ(Try("backupwallet", "[5]"), "-1 value is type int, expected str");
    EXPECT_EQ(Try("backupwallet", "[]").substr(0, 27), "-1 backupwallet \"destinatio");
}
