// GCC 12 misreads boost::signals2's slot groups on connect as uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// The wallet's keys, versions, scripts and watched scripts, with what they
// leave in the file.

#include "test/wallet/wallet_fixture.h"

#include "wallet.h"
#include "walletdb.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

typedef WalletDbTest WalletKeysTest;

// The stored key of a record keyed by its type only ("minversion"), in hex.
std::string TypeKeyHex(const std::string& strType)
{
    return SerialHex(strType);
}

} // namespace

// Keys are uncompressed until the maximum version allows compression, which
// then raises the file version to 60000 and stamps it.
TEST_F(WalletKeysTest, GeneratedKeysFollowTheMaximumVersion)
{
    struct Case {
        int nMaxVersion;
        size_t nPubKeySize;
        int nVersionAfter;
        bool fStamped;
    };
    const Case cases[] = {
        {WALLET_FEATURE_BASE, 65, WALLET_FEATURE_BASE, false},
        {WALLET_FEATURE_ENCRYPTION, 65, WALLET_FEATURE_BASE, false},
        {59999, 65, WALLET_FEATURE_BASE, false},
        {WALLET_FEATURE_COMPRESSED_KEYS, 33, WALLET_FEATURE_COMPRESSED_KEYS, true},
    };
    for (const Case& c : cases) {
        const std::string strFile = strprintf("w%d.dat", c.nMaxVersion);
        CPubKey pub;
        {
            CWallet wallet(strFile);
            Load(wallet);
            LOCK(wallet.cs_wallet);
            ASSERT_TRUE(wallet.SetMaxVersion(c.nMaxVersion));
            SetMockTime(1600000000);
            pub = wallet.GenerateNewKey();
            SetMockTime(0);
            EXPECT_EQ(pub.size(), c.nPubKeySize) << c.nMaxVersion;
            EXPECT_EQ(wallet.GetVersion(), c.nVersionAfter) << c.nMaxVersion;
            EXPECT_EQ(wallet.nTimeFirstKey, 1600000000);
            EXPECT_EQ(wallet.mapKeyMetadata[pub.GetID()].nCreateTime, 1600000000);
            CKey key;
            ASSERT_TRUE(wallet.GetKey(pub.GetID(), key));
            EXPECT_EQ(key.GetPubKey(), pub);
        }
        bitdb.Flush(false);
        const auto records = DumpWithTool(DataDir() / strFile);
        auto it = records.find(TypeKeyHex("minversion"));
        EXPECT_EQ(it != records.end(), c.fStamped) << c.nMaxVersion;
        if (c.fStamped && it != records.end()) {
            EXPECT_EQ(it->second, "60ea0000");
        }
        const auto fields = DecodedFields(DataDir() / strFile);
        const std::string strPub = HexStr(pub.begin(), pub.end());
        EXPECT_EQ(fields.count("key " + strPub + " privkey"), 1u) << c.nMaxVersion;
        EXPECT_EQ(fields.at("keymeta " + strPub + " created"), "1600000000");
        EXPECT_EQ(fields.at("keymeta " + strPub + " version"), "1");
    }
}

TEST_F(WalletKeysTest, VersionsOnlyRise)
{
    struct Case {
        bool fExplicit;
        int nVersion;
        bool fStamped;
    };
    // 40000 itself is never stamped; an explicit request past the maximum takes 60000.
    const Case cases[] = {{false, WALLET_FEATURE_ENCRYPTION, false}, {true, WALLET_FEATURE_LATEST, true}};
    for (const Case& c : cases) {
        const std::string strFile = c.fExplicit ? "explicit.dat" : "implicit.dat";
        {
            CWallet wallet(strFile);
            Load(wallet);
            ASSERT_TRUE(wallet.SetMinVersion(WALLET_FEATURE_ENCRYPTION, nullptr, c.fExplicit));
            EXPECT_EQ(wallet.GetVersion(), c.nVersion);
            // Lower requests change nothing; nor does a maximum below the version.
            EXPECT_TRUE(wallet.SetMinVersion(WALLET_FEATURE_BASE));
            EXPECT_EQ(wallet.GetVersion(), c.nVersion);
            EXPECT_FALSE(wallet.SetMaxVersion(c.nVersion - 1));
            EXPECT_TRUE(wallet.SetMaxVersion(c.nVersion));
            LOCK(wallet.cs_wallet);
            EXPECT_EQ(wallet.nWalletMaxVersion, c.nVersion);
        }
        bitdb.Flush(false);
        const auto records = DumpWithTool(DataDir() / strFile);
        EXPECT_EQ(records.count(TypeKeyHex("minversion")), c.fStamped ? 1u : 0u) << strFile;
    }
}

// Loading skips a script over the element limit (its warning is the loader's
// test); adding refuses it; an added script is written, a loaded one is not.
TEST_F(WalletKeysTest, RedeemScriptsUpToTheElementLimit)
{
    CWallet wallet(WALLET_FILE);
    Load(wallet);
    const std::vector<unsigned char> vchNops(521, OP_NOP);
    const CScript script520(vchNops.data(), vchNops.data() + 520);
    const CScript script521(vchNops.data(), vchNops.data() + 521);

    EXPECT_TRUE(wallet.LoadCScript(script520));
    EXPECT_TRUE(wallet.HaveCScript(CScriptID(script520)));
    EXPECT_TRUE(wallet.LoadCScript(script521));
    EXPECT_FALSE(wallet.HaveCScript(CScriptID(script521)));
    EXPECT_FALSE(wallet.AddCScript(script521));
    EXPECT_FALSE(wallet.HaveCScript(CScriptID(script521)));

    const CScript script(vchNops.data(), vchNops.data() + 10);
    EXPECT_TRUE(wallet.AddCScript(script));
    bitdb.Flush(false);
    const auto fields = DecodedFields(WalletPath());
    const CScriptID id(script);
    EXPECT_EQ(fields.at("cscript " + HexStr(id.begin(), id.end()) + " script"), HexStr(script.begin(), script.end()));
    EXPECT_EQ(CountRecords(fields, "cscript"), 1u);
}

// A watched script makes a rescan start at the first block; the key of a
// watched pay-to-key-hash script ends the watch, in memory and in the file.
TEST_F(WalletKeysTest, WatchedScriptsAndTheirKeys)
{
    const TestKey k;
    const CScript p2pkh = GetScriptForDestination(k.pub.GetID());
    const CScript other = CScript() << OP_TRUE;
    CWallet wallet(WALLET_FILE);
    Load(wallet);
    std::vector<bool> vNotified;
    wallet.NotifyWatchonlyChanged.connect([&](bool fHave) { vNotified.push_back(fHave); });

    EXPECT_TRUE(wallet.AddWatchOnly(p2pkh));
    EXPECT_TRUE(wallet.AddWatchOnly(other));
    EXPECT_EQ(vNotified, std::vector<bool>({true})); // the first watched script only
    {
        LOCK(wallet.cs_wallet);
        EXPECT_EQ(wallet.nTimeFirstKey, 1);
        // Metadata without a time leaves it.
        EXPECT_TRUE(wallet.LoadKeyMetadata(k.pub, CKeyMetadata(0)));
        EXPECT_EQ(wallet.nTimeFirstKey, 1);
    }
    EXPECT_TRUE(wallet.AddKeyPubKey(k.key, k.pub));
    EXPECT_FALSE(wallet.HaveWatchOnly(p2pkh));
    EXPECT_TRUE(wallet.HaveWatchOnly(other));
    EXPECT_EQ(vNotified.size(), 1u);
    EXPECT_TRUE(wallet.RemoveWatchOnly(other));
    EXPECT_EQ(vNotified, std::vector<bool>({true, false}));

    bitdb.Flush(false);
    const auto fields = DecodedFields(WalletPath());
    EXPECT_EQ(CountRecords(fields, "watchs"), 0u);
    EXPECT_EQ(fields.count("key " + k.PubHex() + " privkey"), 1u);
}

TEST_F(WalletKeysTest, AWalletWithoutAFileChangesMemoryOnly)
{
    CWallet wallet;
    LOCK(wallet.cs_wallet);
    ASSERT_TRUE(wallet.SetMaxVersion(WALLET_FEATURE_LATEST));
    const CPubKey pub = wallet.GenerateNewKey();
    EXPECT_TRUE(wallet.HaveKey(pub.GetID()));
    EXPECT_TRUE(wallet.AddCScript(CScript() << OP_TRUE));
    EXPECT_TRUE(wallet.AddWatchOnly(CScript() << OP_TRUE));
    EXPECT_FALSE(boost::filesystem::exists(WalletPath()));
}
