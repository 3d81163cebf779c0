/*
 * Checks the start values of the chain globals and the delivery of wallet signals. A wallet that
 * turns each notification into a short string is registered, signals are raised, and its list is
 * compared with the expected one, which tests content, order and number of calls together.
 * Registration is global, so the signal tests share a fixture that clears it before and after.
 */
#include "chainstate.h"

#include "block.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records every notification it receives, in order.
class RecordingWallet : public CWalletInterface
{
public:
    std::vector<std::string> calls;

    void SyncTransaction(const CTransaction& tx, const CBlock* pblock, bool fConnect) override
    {
        // Only the presence of a block is recorded, not which block it is.
        calls.push_back("sync " + tx.GetHash().ToString().substr(0, 8) + (pblock ? " block" : " none") +
                        (fConnect ? " connect" : " disconnect"));
    }
    // A uint256 prints as 64 hex digits with the lowest last, so substr(60) keeps the final four:
    // 0xa becomes 000a.
    void EraseFromWallet(const uint256& hash) override { calls.push_back("erase " + hash.ToString().substr(60)); }
    void SetBestChain(const CBlockLocator& locator) override
    {
        calls.push_back("best " + std::to_string(locator.vHave.size()));
    }
    bool UpdatedTransaction(const uint256& hash) override
    {
        calls.push_back("updated " + hash.ToString().substr(60));
        return true;
    }
    void IncRequestCount(const uint256& hash) override { calls.push_back("request " + hash.ToString().substr(60)); }
    void ResendWalletTransactions(bool fForce) override { calls.push_back(fForce ? "resend force" : "resend"); }
};

// SyncTransaction is raised twice, to cover a null and a real block pointer and both values of
// fConnect.
void RaiseAll(const CTransaction& tx, const CBlock& block)
{
    SyncWithWallets(tx, nullptr, true);
    walletSignals.SyncTransaction(tx, &block, false);
    walletSignals.EraseFromWallet(uint256(0xa));
    walletSignals.UpdatedTransaction(uint256(0xb));
    walletSignals.SetBestChain(CBlockLocator(std::vector<uint256>(3)));
    walletSignals.IncRequestCount(uint256(0xc));
    ResendWalletTransactions(true);
}

// Leaves no wallet connected, whatever a test did.
class WalletSignals : public ::testing::Test
{
protected:
    void SetUp() override { UnregisterAllWallets(); }
    // Wallets are locals registered by address and are gone by now, so nothing may raise a signal
    // before this disconnects them.
    void TearDown() override { UnregisterAllWallets(); }
};

} // namespace

TEST(ChainState, InitialValuesAndConstants)
{
    LOCK(cs_main);
    // Other tests restore the chain globals, so the start values still hold.
    EXPECT_EQ(nBestHeight, -1);
    EXPECT_EQ(pindexBest, nullptr);
    EXPECT_EQ(pindexGenesisBlock, nullptr);
    EXPECT_TRUE(hashBestChain.IsNull());

    EXPECT_EQ(strMessageMagic.size(), 23u);
    EXPECT_EQ(strMessageMagic.back(), '\n');
    EXPECT_EQ(strMessageMagic, "Tavrin Signed Message:\n");
    // The limit is 236 one bits: 30 bytes (0x1e) with 0x0fffff on top. The compact form drops the
    // lower bits, so the full value is compared as well.
    EXPECT_EQ(bnProofOfStakeLimit.ToCompact(), 0x1e0fffffu);
    EXPECT_EQ(bnProofOfStakeLimit, CBigNum(~uint256(0) >> 20));
    EXPECT_EQ(nModifierInterval, 480);
    EXPECT_TRUE(COINBASE_FLAGS.empty());
}

TEST_F(WalletSignals, EverySignalReachesTheWallet)
{
    CTransaction tx;
    CBlock block;
    RaiseAll(tx, block); // nobody listening: nothing happens

    RecordingWallet wallet;
    RegisterWallet(&wallet);
    RaiseAll(tx, block);
    const std::string txid = tx.GetHash().ToString().substr(0, 8);
    const std::vector<std::string> expected = {
        "sync " + txid + " none connect",
        "sync " + txid + " block disconnect",
        "erase 000a",
        "updated 000b",
        "best 3",
        "request 000c",
        "resend force",
    };
    EXPECT_EQ(wallet.calls, expected);
}

TEST_F(WalletSignals, UnregisterOneOrAll)
{
    CTransaction tx;
    RecordingWallet first, second;
    RegisterWallet(&first);
    RegisterWallet(&second);

    // Removed before anything is raised, so the list of first stays empty until it is registered
    // again, and the last check covers its whole history.
    UnregisterWallet(&first);
    SyncWithWallets(tx, nullptr, true);
    EXPECT_TRUE(first.calls.empty());
    EXPECT_EQ(second.calls.size(), 1u);

    UnregisterAllWallets();
    SyncWithWallets(tx, nullptr, true);
    EXPECT_EQ(second.calls.size(), 1u);

    // Registered again after the purge: reached once per raise.
    RegisterWallet(&first);
    SyncWithWallets(tx, nullptr, true);
    ResendWalletTransactions(false);
    EXPECT_EQ(first.calls, (std::vector<std::string>{"sync " + tx.GetHash().ToString().substr(0, 8) + " none connect", "resend"}));
}
