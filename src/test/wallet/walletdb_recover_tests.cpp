#include "test/wallet/wallet_fixture.h"

#include "util.h"
#include "wallet.h"
#include "walletdb.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace fs = boost::filesystem;

namespace {

class WalletRecoverTest : public WalletDbTest
{
protected:
    // walletdump.py's salvage fixture, kept aside as the original.
    std::map<std::string, std::string> BuildOriginal()
    {
        BuildFixture(OriginalPath(), "salvage", {&k1, &k2, &k3});
        return DumpWithTool(OriginalPath());
    }
    fs::path OriginalPath() const { return DataDir() / "original.dat"; }

    // The original copied to the wallet file's name and damaged there;
    // returns the damaged bytes.
    std::string DamagedCopy(const std::string& strPage, const std::string& strOffset, const std::string& strCount)
    {
        fs::copy_file(OriginalPath(), WalletPath(), fs::copy_options::overwrite_existing);
        ToolRun run = RunWalletDump({"damage", WalletPath().string(), strPage, strOffset, strCount});
        EXPECT_EQ(run.status, 0) << run.Text();
        return ReadFileContent(WalletPath());
    }

    // The salvaged file detached from the environment, as the dump tool reads it.
    std::map<std::string, std::string> Salvaged()
    {
        { CWalletDB db(WALLET_FILE, "r"); }
        bitdb.Flush(false);
        return DumpWithTool(WalletPath());
    }

    static fs::path BackupPath(const fs::path& dir, int64_t nTime)
    {
        return dir / strprintf("wallet.%lld.bak", (long long)nTime);
    }

    TestKey k1, k2, k3;
};

// The record type at the start of a key shown in hex.
std::string TypeOf(const std::string& strKeyHex)
{
    const std::vector<unsigned char> key = ParseHex(strKeyHex);
    if (key.empty() || key.size() < 1u + key[0])
        return "";
    return std::string(key.begin() + 1, key.begin() + 1 + key[0]);
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

// The database's meta page damaged: the aggressive salvage still finds every
// record, but reports the damage.
TEST_F(WalletRecoverTest, SalvagesEveryRecordOrTheKeysOnly)
{
    const std::map<std::string, std::string> original = BuildOriginal();
    struct Case {
        const char* name;
        bool fOnlyKeys;
        int64_t nTime;
        std::set<std::string> setKept; // empty: every type
    };
    const Case cases[] = {
        {"full", false, 1700000000, {}},
        // Stealth records hold spend secrets; the encrypted key cannot join
        // the plain ones and is dropped with a warning.
        {"keys only", true, 1700000100, {"key", "wkey", "mkey", "sxAddr", "sxKeyMeta"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string strDamaged = DamagedCopy("2", "0", "16");
        SetMockTime(c.nTime);
        ASSERT_TRUE(bitdb.Open(DataDir()));
        DebugLogMark mark;
        if (c.fOnlyKeys) {
            EXPECT_FALSE(CWalletDB::Recover(bitdb, WALLET_FILE, true));
        } else {
            // As start-up runs it: the recovery function of the verification.
            EXPECT_EQ(bitdb.Verify(WALLET_FILE, CWalletDB::Recover), CDBEnv::VERIFY_FAILED);
        }
        const std::string strLog = mark.Since();
        EXPECT_TRUE(Contains(strLog, strprintf("Renamed wallet.dat to wallet.%lld.bak\n", (long long)c.nTime)))
            << strLog;
        // Stale copies from free space may come back too; the first of a key wins.
        EXPECT_TRUE(Contains(strLog, "Salvage(aggressive) found ")) << strLog;
        EXPECT_EQ(ReadFileContent(BackupPath(DataDir(), c.nTime)), strDamaged);

        std::map<std::string, std::string> expected;
        for (const auto& record : original)
            if (c.setKept.empty() || c.setKept.count(TypeOf(record.first)))
                expected.insert(record);
        EXPECT_EQ(Salvaged(), expected);
        if (c.fOnlyKeys) {
            EXPECT_TRUE(Contains(strLog, "WARNING: CWalletDB::Recover skipping ckey: Error reading wallet database: "
                                         "LoadCryptedKey failed\n"))
                << strLog;
            CWallet wallet(WALLET_FILE);
            bool fFirstRun;
            EXPECT_EQ(wallet.LoadWallet(fFirstRun), WALLET_LOAD_OK);
            for (const TestKey* k : {&k1, &k2, &k3})
                EXPECT_TRUE(wallet.HaveKey(k->pub.GetID()));
            LOCK(wallet.cs_wallet);
            EXPECT_EQ(wallet.stealthAddresses.size(), 1u);
            EXPECT_EQ(wallet.mapStealthKeyMeta.size(), 1u);
        }
        bitdb.Flush(true);
    }
}

// A leaf page damaged: what the salvage finds comes back intact (stale copies
// elsewhere in the file may stand in for what was lost). The library drops
// the damaged items without an error, so the salvage counts as clean; the
// summary says how much was kept.
TEST_F(WalletRecoverTest, LeafDamageBringsBackOnlyWholeRecords)
{
    const std::map<std::string, std::string> original = BuildOriginal();
    DamagedCopy("-1", "46", "16");
    SetMockTime(1700000200);
    ASSERT_TRUE(bitdb.Open(DataDir()));
    EXPECT_TRUE(CWalletDB::Recover(bitdb, WALLET_FILE, false));
    const std::map<std::string, std::string> salvaged = Salvaged();
    EXPECT_EQ(CWalletDB::LastRecovery().nRecords, salvaged.size());
    EXPECT_FALSE(salvaged.empty());
    for (const auto& record : salvaged) {
        auto it = original.find(record.first);
        ASSERT_NE(it, original.end()) << record.first;
        EXPECT_EQ(record.second, it->second) << record.first;
    }
}

TEST_F(WalletRecoverTest, NoFileIsWrittenIntoOrReplaced)
{
    {
        CWalletDB db(WALLET_FILE, "cr+");
        ASSERT_TRUE(db.WriteName("kept", "yes"));
    }
    bitdb.Flush(true);
    const std::string strWallet = ReadFileContent(WalletPath());

    // Backups of the same second are neither replaced nor in the way (two
    // salvages within a second: the second failed on the first's name).
    SetMockTime(1700000300);
    const fs::path earlier = BackupPath(DataDir(), 1700000300);
    const fs::path second = DataDir() / "wallet.1700000300.1.bak";
    ASSERT_TRUE(WriteFileContent(earlier, "an earlier backup"));
    ASSERT_TRUE(WriteFileContent(second, "a second backup"));
    ASSERT_TRUE(bitdb.Open(DataDir()));
    DebugLogMark mark;
    EXPECT_TRUE(CWalletDB::Recover(bitdb, WALLET_FILE, false)) << mark.Since();
    EXPECT_TRUE(Contains(mark.Since(), "Renamed wallet.dat to wallet.1700000300.2.bak\n")) << mark.Since();
    EXPECT_EQ(CWalletDB::LastRecovery().strBackup, "wallet.1700000300.2.bak");
    EXPECT_EQ(ReadFileContent(earlier), "an earlier backup");
    EXPECT_EQ(ReadFileContent(second), "a second backup");
    EXPECT_EQ(ReadFileContent(DataDir() / "wallet.1700000300.2.bak"), strWallet);

    // The salvage's new file is made only where there is none.
    const std::string strSalvaged = ReadFileContent(WalletPath());
    DebugLogMark mark2;
    EXPECT_EQ(CreateNewDatabaseFile(bitdb, WALLET_FILE), nullptr);
    EXPECT_TRUE(Contains(mark2.Since(), "Cannot create database file wallet.dat\n")) << mark2.Since();
    EXPECT_EQ(ReadFileContent(WalletPath()), strSalvaged);
    fs::create_symlink(DataDir() / "nowhere", DataDir() / "dangling.dat");
    EXPECT_EQ(CreateNewDatabaseFile(bitdb, "dangling.dat"), nullptr);
    EXPECT_FALSE(fs::exists(DataDir() / "nowhere"));

    Db* pdb = CreateNewDatabaseFile(bitdb, "fresh.dat");
    ASSERT_NE(pdb, nullptr);
    EXPECT_EQ(pdb->close(0), 0);
    delete pdb;
    EXPECT_TRUE(fs::exists(DataDir() / "fresh.dat"));
}

TEST_F(WalletRecoverTest, FileWithoutRecordsIsLeftAsItsBackup)
{
    BuildFixture(WalletPath(), "empty", {});
    const std::string strEmpty = ReadFileContent(WalletPath());
    SetMockTime(1700000400);
    ASSERT_TRUE(bitdb.Open(DataDir()));
    DebugLogMark mark;
    EXPECT_FALSE(CWalletDB::Recover(bitdb, WALLET_FILE, true));
    EXPECT_TRUE(Contains(mark.Since(), "Salvage(aggressive) found no records in wallet.1700000400.bak.\n"))
        << mark.Since();
    EXPECT_EQ(ReadFileContent(BackupPath(DataDir(), 1700000400)), strEmpty);
    EXPECT_FALSE(fs::exists(WalletPath()));
}

// A wallet that has been used keeps stale items in its free space, which the
// salvage cannot pair: that is no damage, so -salvagewallet on a sound file
// succeeds, and the summary says what the new file holds.
TEST_F(WalletRecoverTest, ASoundFileSalvagesCleanly)
{
    std::set<CKeyID> ids;
    {
        CWallet wallet(WALLET_FILE);
        LoadWithPool(wallet, 20);
        CPubKey pub;
        for (int i = 0; i < 15; i++)
            ASSERT_TRUE(wallet.GetKeyFromPool(pub)); // each one kept: its pool record erased
        wallet.GetKeys(ids);
    }
    bitdb.Flush(true);
    SetMockTime(1700000500);
    ASSERT_TRUE(bitdb.Open(DataDir()));
    DebugLogMark mark;
    EXPECT_TRUE(CWalletDB::Recover(bitdb, WALLET_FILE, true)) << mark.Since();
    EXPECT_TRUE(Contains(mark.Since(), "Salvage: left out ")) << mark.Since(); // the stale items were there
    const CWalletDB::RecoverySummary summary = CWalletDB::LastRecovery();
    EXPECT_EQ(summary.strBackup, "wallet.1700000500.bak");
    EXPECT_TRUE(summary.fNewFile);
    EXPECT_EQ(summary.nKeys, ids.size());
    EXPECT_EQ(summary.nRecords, ids.size());
    EXPECT_EQ(bitdb.Verify(WALLET_FILE, nullptr), CDBEnv::VERIFY_PASSED);
    CWallet wallet(WALLET_FILE);
    Load(wallet);
    for (const CKeyID& id : ids)
        EXPECT_TRUE(wallet.HaveKey(id));
    mapArgs.erase("-keypool");
    SetMockTime(0);
}
