// GCC 12 misreads boost::signals2's slot groups on connect as uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// Locking, unlocking, encrypting the wallet and changing its passphrase.

#include "test/wallet/wallet_fixture.h"

#include "hash.h"
#include "stealth.h"
#include "util.h"
#include "wallet.h"
#include "walletdb.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

const SecureString PASS("hunter2-pw!"); // 11 characters: within any inline buffer
const SecureString OTHER("another passphrase");

class WalletCryptTest : public WalletDbTest
{
protected:
    void SetUp() override
    {
        WalletDbTest::SetUp();
        mapArgs["-keypool"] = "3"; // small pools keep these tests quick
    }

    // Plain keys (one uncompressed, as old wallets have) and a small pool.
    static std::vector<CPubKey> FillPlain(CWallet& wallet)
    {
        std::vector<CPubKey> vPub;
        LOCK(wallet.cs_wallet);
        vPub.push_back(wallet.GenerateNewKey());
        EXPECT_TRUE(wallet.SetMaxVersion(WALLET_FEATURE_LATEST));
        vPub.push_back(wallet.GenerateNewKey());
        EXPECT_TRUE(wallet.TopUpKeyPool());
        return vPub;
    }

    static std::set<CPubKey> PoolKeys(const std::map<std::string, std::string>& fields)
    {
        std::set<CPubKey> keys;
        for (const auto& f : fields) {
            if (f.first.compare(0, 5, "pool ") == 0 && f.first.size() > 7 &&
                f.first.compare(f.first.size() - 7, 7, " pubkey") == 0) {
                const std::vector<unsigned char> v = ParseHex(f.second);
                keys.insert(CPubKey(v.begin(), v.end()));
            }
        }
        return keys;
    }

    FastCalibration fast;
};

// An owned stealth address with its plain secrets.
CStealthAddress OwnedStealthAddress()
{
    CStealthAddress sx;
    ec_secret scan, spend;
    EXPECT_EQ(GenerateRandomSecret(scan), 0);
    EXPECT_EQ(GenerateRandomSecret(spend), 0);
    EXPECT_EQ(SecretToPublicKey(scan, sx.scan_pubkey), 0);
    EXPECT_EQ(SecretToPublicKey(spend, sx.spend_pubkey), 0);
    sx.scan_secret.assign(scan.e, scan.e + 32);
    sx.spend_secret.assign(spend.e, spend.e + 32);
    sx.label = "sx";
    return sx;
}

// The 32 secret bytes of every key the wallet holds in the clear.
std::vector<std::string> PlainSecrets(const CWallet& wallet)
{
    std::set<CKeyID> ids;
    wallet.GetKeys(ids);
    std::vector<std::string> secrets;
    for (const CKeyID& id : ids) {
        CKey key;
        EXPECT_TRUE(wallet.GetKey(id, key));
        secrets.emplace_back((const char*)key.begin(), 32);
    }
    return secrets;
}

// "file: n secrets" for every file under dir that holds any of them.
std::vector<std::string> FilesHolding(const boost::filesystem::path& dir, const std::vector<std::string>& secrets)
{
    std::vector<std::string> found;
    for (boost::filesystem::recursive_directory_iterator it(dir), end; it != end; ++it) {
        if (!boost::filesystem::is_regular_file(it->path()))
            continue;
        const std::string content = ReadFileContent(it->path());
        size_t n = 0;
        for (const std::string& secret : secrets)
            n += content.find(secret) != std::string::npos;
        if (n)
            found.push_back(it->path().filename().string() + ": " + std::to_string(n) + " secrets");
    }
    return found;
}

} // namespace

// Neither the file's free pages nor the database log keep a plain key once
// the wallet is encrypted, however long the node runs on.
TEST_F(WalletCryptTest, NoPlainSecretIsLeftInTheDataDirectory)
{
    CWallet wallet(WALLET_FILE);
    Load(wallet);
    FillPlain(wallet);
    ASSERT_TRUE(wallet.TopUpKeyPool(300)); // pages enough to pass through the cache's buffers
    const std::vector<std::string> secrets = PlainSecrets(wallet);
    ASSERT_EQ(secrets.size(), 2u + 301u);
    bitdb.Flush(false);
    ASSERT_FALSE(FilesHolding(DataDir(), secrets).empty()); // the search finds them while plain
    ASSERT_TRUE(wallet.EncryptWallet(PASS));
    EXPECT_EQ(FilesHolding(DataDir(), secrets), std::vector<std::string>());
    {
        CWalletDB walletdb(WALLET_FILE);
        EXPECT_FALSE(walletdb.ReadRewritePending());
    }
    bitdb.Flush(true);
    EXPECT_EQ(FilesHolding(DataDir(), secrets), std::vector<std::string>());
}

// A file marked by an encryption whose run stopped before the rewrite: the
// completion takes the old keys out of its free pages and of the log, keeps
// every live record and clears the mark.
TEST_F(WalletCryptTest, AMarkedFileIsCompleted)
{
    std::vector<std::string> secrets;
    {
        CWallet wallet(WALLET_FILE);
        Load(wallet);
        FillPlain(wallet);
        secrets = PlainSecrets(wallet);
        std::set<CKeyID> ids;
        wallet.GetKeys(ids);
        // What the encryption's transaction stores (the secrets themselves
        // stand in for their encrypted form, reversed).
        CWalletDB walletdb(WALLET_FILE);
        ASSERT_TRUE(walletdb.TxnBegin());
        for (const CKeyID& id : ids) {
            CPubKey pub;
            CKey key;
            ASSERT_TRUE(wallet.GetPubKey(id, pub));
            ASSERT_TRUE(wallet.GetKey(id, key));
            const std::vector<unsigned char> vchNotPlain(key.begin(), key.end());
            ASSERT_TRUE(walletdb.WriteCryptedKey(pub, std::vector<unsigned char>(vchNotPlain.rbegin(), vchNotPlain.rend()),
                                                 CKeyMetadata(1)));
        }
        ASSERT_TRUE(walletdb.WriteRewritePending());
        ASSERT_TRUE(walletdb.TxnCommit());
    }
    bitdb.Flush(false);
    ASSERT_FALSE(FilesHolding(DataDir(), secrets).empty());
    ASSERT_TRUE(CWalletDB(WALLET_FILE, "r").ReadRewritePending());

    ASSERT_TRUE(CWalletDB::CompleteEncryption(WALLET_FILE));
    bitdb.Flush(false);
    EXPECT_EQ(FilesHolding(DataDir(), secrets), std::vector<std::string>());
    const auto fields = DecodedFields(WalletPath());
    EXPECT_EQ(CountRecords(fields, "key"), 0u);
    EXPECT_EQ(CountRecords(fields, "ckey"), secrets.size());
    EXPECT_EQ(CountRecords(fields, "rewritepending"), 0u);
    EXPECT_FALSE(CWalletDB(WALLET_FILE, "r").ReadRewritePending());
}

// A master key that cannot be written ends the encryption before anything
// changes: the transaction is dropped and the key withdrawn.
TEST_F(WalletCryptTest, AnUnwrittenMasterKeyChangesNothing)
{
    CWallet wallet(WALLET_FILE);
    Load(wallet);
    FillPlain(wallet);
    bitdb.Flush(false);
    {
        // Every handle shares this one, which the library opened read-only.
        LOCK(bitdb.cs_db);
        Db* pdb = new Db(&bitdb.Env(), 0);
        ASSERT_EQ(pdb->open(nullptr, WALLET_FILE, "main", DB_BTREE, DB_RDONLY | DB_THREAD, 0), 0);
        bitdb.mapOpenDb[WALLET_FILE] = pdb;
    }
    EXPECT_FALSE(wallet.EncryptWallet(PASS));
    EXPECT_FALSE(wallet.IsCrypted());
    {
        LOCK(wallet.cs_wallet);
        EXPECT_TRUE(wallet.mapMasterKeys.empty());
        EXPECT_EQ(wallet.nMasterKeyMaxID, 0u);
    }
    EXPECT_EQ(PlainSecrets(wallet).size(), 6u);
    bitdb.Flush(false);
    const auto fields = DecodedFields(WalletPath());
    EXPECT_EQ(CountRecords(fields, "key"), 6u);
    EXPECT_EQ(CountRecords(fields, "mkey"), 0u);
}

TEST_F(WalletCryptTest, EncryptionLeavesOnlyEncryptedKeysAndANewPool)
{
    std::vector<CPubKey> vPub;
    std::set<CPubKey> oldPool;
    {
        CWallet wallet(WALLET_FILE);
        Load(wallet);
        vPub = FillPlain(wallet);
        bitdb.Flush(false);
        oldPool = PoolKeys(DecodedFields(WalletPath()));
        ASSERT_EQ(oldPool.size(), 4u);

        std::vector<CCryptoKeyStore*> vNotified;
        wallet.NotifyStatusChanged.connect([&](CCryptoKeyStore* p) { vNotified.push_back(p); });
        DebugLogMark mark;
        ASSERT_TRUE(wallet.EncryptWallet(PASS));
        EXPECT_NE(mark.Since().find("Encrypting Wallet with an nDeriveIterations of 25000\n"), std::string::npos);
        EXPECT_TRUE(wallet.IsCrypted());
        EXPECT_TRUE(wallet.IsLocked());
        EXPECT_FALSE(wallet.EncryptWallet(OTHER));
        EXPECT_GE(wallet.GetVersion(), (int)WALLET_FEATURE_ENCRYPTION);
        EXPECT_FALSE(vNotified.empty());
        EXPECT_EQ(vNotified.back(), &wallet);
        LOCK(wallet.cs_wallet);
        EXPECT_EQ(wallet.setKeyPool, std::set<int64_t>({1, 2, 3})); // NewKeyPool holds exactly -keypool
        ASSERT_EQ(wallet.mapMasterKeys.size(), 1u);
        EXPECT_EQ(wallet.mapMasterKeys.begin()->first, 1u);
        EXPECT_EQ(wallet.mapMasterKeys.begin()->second.nDerivationMethod, 0u);
        EXPECT_EQ(wallet.mapMasterKeys.begin()->second.nDeriveIterations, 25000u);
        EXPECT_EQ(wallet.mapMasterKeys.begin()->second.vchCryptedKey.size(), 48u);
    }
    bitdb.Flush(false);
    const auto fields = DecodedFields(WalletPath());
    EXPECT_EQ(CountRecords(fields, "key"), 0u);
    EXPECT_EQ(CountRecords(fields, "mkey"), 1u);
    EXPECT_EQ(CountRecords(fields, "ckey"), 2u + 4u + 3u); // the old pool's keys stay, encrypted
    EXPECT_EQ(fields.at("minversion - value"), "60000");
    std::set<CPubKey> newPool = PoolKeys(fields);
    EXPECT_EQ(newPool.size(), 3u);
    for (const CPubKey& pub : newPool)
        EXPECT_EQ(oldPool.count(pub), 0u);

    // The independent reader opens the master key and every secret.
    ToolRun run;
    {
        PythonChild tool("wallet/crypter_check.py", {WalletPath().string(), std::string(PASS.begin(), PASS.end())});
        ASSERT_TRUE(tool.Started());
        std::string line;
        while (tool.ReadLine(line, 120000))
            run.lines.push_back(line);
        run.status = tool.Wait(120000);
    }
    EXPECT_EQ(run.status, 0) << run.Text();
    EXPECT_EQ(run.Tagged("OK keys="), std::vector<std::string>({"9"})) << run.Text();

    // A fresh wallet on the file opens with the right passphrase only.
    CWallet wallet(WALLET_FILE);
    bool fFirstRun = true;
    ASSERT_EQ(wallet.LoadWallet(fFirstRun), WALLET_LOAD_OK);
    EXPECT_TRUE(wallet.IsLocked());
    CKey key;
    EXPECT_FALSE(wallet.GetKey(vPub[0].GetID(), key));
    EXPECT_FALSE(wallet.Unlock(OTHER));
    EXPECT_FALSE(wallet.Unlock(SecureString("hunter2-pw")));
    EXPECT_TRUE(wallet.IsLocked());
    ASSERT_TRUE(wallet.Unlock(PASS));
    for (const CPubKey& pub : vPub) {
        ASSERT_TRUE(wallet.GetKey(pub.GetID(), key));
        EXPECT_EQ(key.GetPubKey(), pub);
    }
    // Unlocked, new keys go to the file encrypted.
    CPubKey fresh;
    ASSERT_TRUE(wallet.GetKeyFromPool(fresh));
    ASSERT_TRUE(wallet.Lock());
    EXPECT_TRUE(wallet.IsLocked());
    EXPECT_TRUE(wallet.Lock());
}

// Unlocked for mixing only, only the right passphrase widens the unlock.
TEST_F(WalletCryptTest, UnlockFlagChangesOnlyWithTheRightPassphrase)
{
    CWallet plain;
    EXPECT_TRUE(plain.Unlock(SecureString("anything"), true));
    EXPECT_TRUE(plain.fWalletUnlockAnonymizeOnly);
    EXPECT_TRUE(plain.Unlock(SecureString("else")));
    EXPECT_FALSE(plain.fWalletUnlockAnonymizeOnly);

    // A maximum below 40000 goes straight to the latest version.
    CWallet wallet(WALLET_FILE);
    Load(wallet);
    {
        LOCK(wallet.cs_wallet);
        wallet.GenerateNewKey();
    }
    ASSERT_TRUE(wallet.EncryptWallet(PASS));
    EXPECT_EQ(wallet.GetVersion(), (int)WALLET_FEATURE_LATEST);
    ASSERT_TRUE(wallet.Unlock(PASS, true));
    EXPECT_TRUE(wallet.fWalletUnlockAnonymizeOnly);
    EXPECT_FALSE(wallet.IsLocked());
    struct Case {
        const SecureString* pass;
        bool fAnonymizeOnly;
        bool ok;
        bool fFlagAfter;
    };
    const SecureString empty;
    const Case cases[] = {
        {&OTHER, false, false, true},
        {&empty, false, false, true},
        {&PASS, false, true, false},
        {&OTHER, true, false, false},
        {&PASS, true, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wallet.Unlock(*c.pass, c.fAnonymizeOnly), c.ok) << c.pass->size() << " " << c.fAnonymizeOnly;
        EXPECT_EQ(wallet.fWalletUnlockAnonymizeOnly, c.fFlagAfter) << c.pass->size() << " " << c.fAnonymizeOnly;
        EXPECT_FALSE(wallet.IsLocked());
    }
    // Locking keeps the flag.
    ASSERT_TRUE(wallet.Lock());
    EXPECT_TRUE(wallet.fWalletUnlockAnonymizeOnly);
}

TEST_F(WalletCryptTest, ChangingThePassphrase)
{
    {
        CWallet wallet(WALLET_FILE);
        Load(wallet);
        FillPlain(wallet);
        ASSERT_TRUE(wallet.EncryptWallet(PASS));

        // A wrong old passphrase leaves the wallet locked, even if it was not.
        ASSERT_TRUE(wallet.Unlock(PASS));
        EXPECT_FALSE(wallet.ChangeWalletPassphrase(OTHER, PASS));
        EXPECT_TRUE(wallet.IsLocked());

        // Locked before, locked after; unlocked before, unlocked after.
        DebugLogMark mark;
        ASSERT_TRUE(wallet.ChangeWalletPassphrase(PASS, OTHER));
        EXPECT_NE(mark.Since().find("Wallet passphrase changed to an nDeriveIterations of 25000\n"),
                  std::string::npos);
        EXPECT_TRUE(wallet.IsLocked());
        EXPECT_FALSE(wallet.Unlock(PASS));
        ASSERT_TRUE(wallet.Unlock(OTHER));
        ASSERT_TRUE(wallet.ChangeWalletPassphrase(OTHER, PASS));
        EXPECT_FALSE(wallet.IsLocked());
        ASSERT_TRUE(wallet.ChangeWalletPassphrase(PASS, OTHER));
        ASSERT_TRUE(wallet.Lock());
    }
    // What was written is what opens the file.
    bitdb.Flush(false);
    CWallet wallet(WALLET_FILE);
    bool fFirstRun = false;
    ASSERT_EQ(wallet.LoadWallet(fFirstRun), WALLET_LOAD_OK);
    EXPECT_FALSE(wallet.Unlock(PASS));
    EXPECT_TRUE(wallet.Unlock(OTHER));
}

// A transaction that cannot be begun withdraws the new master key.
TEST_F(WalletCryptTest, EncryptionWithoutATransactionChangesNothing)
{
    CWallet wallet(""); // a file no handle opens
    ASSERT_TRUE(wallet.fFileBacked);
    const TestKey k;
    ASSERT_TRUE(wallet.CCryptoKeyStore::AddKeyPubKey(k.key, k.pub));
    EXPECT_FALSE(wallet.EncryptWallet(PASS));
    EXPECT_FALSE(wallet.IsCrypted());
    {
        LOCK(wallet.cs_wallet);
        EXPECT_TRUE(wallet.mapMasterKeys.empty());
        EXPECT_EQ(wallet.nMasterKeyMaxID, 0u);
    }
    CKey key;
    EXPECT_TRUE(wallet.GetKey(k.pub.GetID(), key));

    // Once the file opens, encryption succeeds and its master key, the only
    // one, is the one an unlock tries.
    CWalletDB(WALLET_FILE, "cr+");
    wallet.strWalletFile = WALLET_FILE;
    ASSERT_TRUE(wallet.EncryptWallet(PASS));
    {
        LOCK(wallet.cs_wallet);
        ASSERT_EQ(wallet.mapMasterKeys.size(), 1u);
        EXPECT_EQ(wallet.mapMasterKeys.begin()->first, 1u);
    }
    EXPECT_TRUE(wallet.Unlock(PASS));
    ASSERT_TRUE(wallet.GetKey(k.pub.GetID(), key));
    EXPECT_EQ(key.GetPubKey(), k.pub);
}

// Stealth spend secrets are encrypted with the keys and, should the stored
// record be missing at lock time, encrypted again rather than kept plain.
TEST_F(WalletCryptTest, StealthSecretsAreEncryptedAndStayEncryptedWhenLocked)
{
    CWallet wallet; // no file: every record read fails
    const CStealthAddress sxPlain = OwnedStealthAddress();
    CStealthAddress sxWatched = OwnedStealthAddress();
    sxWatched.scan_secret.clear(); // not owned: left alone
    {
        LOCK(wallet.cs_wallet);
        wallet.stealthAddresses.insert(sxPlain);
        wallet.stealthAddresses.insert(sxWatched);
    }
    ASSERT_TRUE(wallet.EncryptWallet(PASS));
    std::vector<uint8_t> vchCrypted;
    {
        LOCK(wallet.cs_wallet);
        const CStealthAddress& sx = *wallet.stealthAddresses.find(sxPlain);
        vchCrypted = sx.spend_secret;
        EXPECT_EQ(vchCrypted.size(), 48u);
        EXPECT_EQ(wallet.stealthAddresses.find(sxWatched)->spend_secret, sxWatched.spend_secret);
    }
    // Decrypted as an unlock will do, then locked with no record to read.
    ASSERT_TRUE(wallet.Unlock(PASS));
    {
        LOCK(wallet.cs_wallet);
        const_cast<CStealthAddress&>(*wallet.stealthAddresses.find(sxPlain)).spend_secret = sxPlain.spend_secret;
    }
    ASSERT_TRUE(wallet.Lock());
    LOCK(wallet.cs_wallet);
    EXPECT_EQ(wallet.stealthAddresses.find(sxPlain)->spend_secret, vchCrypted);
}

TEST_F(WalletCryptTest, EncryptedStealthSecretsReachTheFile)
{
    const CStealthAddress sxPlain = OwnedStealthAddress();
    {
        CWallet wallet(WALLET_FILE);
        Load(wallet);
        FillPlain(wallet);
        {
            LOCK(wallet.cs_wallet);
            wallet.stealthAddresses.insert(sxPlain);
            ASSERT_TRUE(CWalletDB(WALLET_FILE).WriteStealthAddress(sxPlain));
        }
        ASSERT_TRUE(wallet.EncryptWallet(PASS));
        // Locking reads the record back: the encrypted form.
        ASSERT_TRUE(wallet.Unlock(PASS));
        ASSERT_TRUE(wallet.Lock());
        LOCK(wallet.cs_wallet);
        EXPECT_EQ(wallet.stealthAddresses.begin()->spend_secret.size(), 48u);
    }
    bitdb.Flush(false);
    const auto fields = DecodedFields(WalletPath());
    const std::string strId = "sxAddr " + HexStr(sxPlain.scan_pubkey.begin(), sxPlain.scan_pubkey.end());
    EXPECT_EQ(fields.at(strId + " spend_secret").size(), 96u);
    EXPECT_NE(fields.at(strId + " spend_secret"), HexStr(sxPlain.spend_secret.begin(), sxPlain.spend_secret.end()));
}

namespace {

// A wallet whose encrypted keys cannot be stored.
class RefusingWallet : public CWallet
{
public:
    using CWallet::CWallet;
    bool AddCryptedKey(const CPubKey&, const std::vector<unsigned char>&) override { return false; }
};

} // namespace

// Half-done encryption ends the process; the file keeps the plain wallet.
TEST_F(WalletCryptTest, FailedEncryptionEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            RefusingWallet wallet(WALLET_FILE);
            Load(wallet);
            FillPlain(wallet);
            wallet.EncryptWallet(PASS);
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            CWallet wallet(WALLET_FILE);
            Load(wallet);
            FillPlain(wallet);
            CStealthAddress sx = OwnedStealthAddress();
            sx.spend_secret.resize(5); // too short to encrypt
            {
                LOCK(wallet.cs_wallet);
                wallet.stealthAddresses.insert(sx);
            }
            wallet.EncryptWallet(PASS);
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "");
}
