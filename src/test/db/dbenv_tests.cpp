#include "db.h"

#include "test/lib/db_fixture.h"
#include "util.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <map>
#include <string>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define TAVRIN_TEST_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVRIN_TEST_LSAN 1
#endif
#endif
#ifdef TAVRIN_TEST_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace fs = boost::filesystem;

namespace {

const char* const WALLET = "w.dat";

// Writes a dozen small records (one leaf page) through a handle and closes it.
// Returns every record of the file, the "version" stamp included, in hex.
std::map<std::string, std::string> WriteSmallFile(const std::string& strFile)
{
    std::map<std::string, std::string> records;
    CDB db(strFile, "cr+");
    records[SerialHex(std::string("version"))] = SerialHex(CLIENT_VERSION);
    for (int i = 0; i < 12; i++) {
        auto key = std::make_pair(std::string("name"), strprintf("address%02d", i));
        std::string value = strprintf("label %d", i);
        EXPECT_TRUE(db.Write(key, value));
        records[SerialHex(key)] = SerialHex(value);
    }
    return records;
}

std::map<std::string, std::string> ToHexMap(const std::vector<CDBEnv::KeyValPair>& vRecords)
{
    std::map<std::string, std::string> records;
    for (const CDBEnv::KeyValPair& record : vRecords)
        records[HexStr(record.first)] = HexStr(record.second);
    return records;
}

std::vector<std::string> RegionFiles(const fs::path& dir)
{
    std::vector<std::string> names;
    for (fs::directory_iterator it(dir), end; it != end; ++it) {
        std::string name = it->path().filename().string();
        if (name.compare(0, 5, "__db.") == 0)
            names.push_back(name);
    }
    return names;
}

// Relative path -> content of every file under dir but the two logs that are
// appended to.
std::map<std::string, std::string> Snapshot(const fs::path& dir)
{
    std::map<std::string, std::string> files;
    for (fs::recursive_directory_iterator it(dir), end; it != end; ++it) {
        const std::string name = it->path().filename().string();
        if (fs::is_regular_file(it->path()) && name != "db.log" && name != "debug.log")
            files[fs::relative(it->path(), dir).string()] = ReadFileContent(it->path());
    }
    return files;
}

// The page size, from the file's first meta page.
uint32_t PageSize(const fs::path& file)
{
    const std::string content = ReadFileContent(file);
    if (content.size() < 24)
        return 0;
    const unsigned char* p = (const unsigned char*)content.data() + 20;
    return p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

void FlipBytes(const fs::path& file, size_t nOffset, size_t nCount)
{
    std::string content = ReadFileContent(file);
    ASSERT_LE(nOffset + nCount, content.size()) << file.string();
    for (size_t i = nOffset; i < nOffset + nCount; i++)
        content[i] = (char)~content[i];
    ASSERT_TRUE(WriteFileContent(file, content));
}

typedef DbTest DbEnvTest;

TEST_F(DbEnvTest, OpenCreatesLogDirectoryAndErrorFileOnce)
{
    ASSERT_TRUE(bitdb.Open(DataDir()));
    EXPECT_TRUE(bitdb.IsOpen());
    EXPECT_TRUE(fs::is_directory(DataDir() / "database"));
    EXPECT_TRUE(fs::is_regular_file(DataDir() / "db.log"));
    const std::string strLine = "dbenv.open LogDir=" + (DataDir() / "database").string() +
                                " ErrorFile=" + (DataDir() / "db.log").string() + "\n";
    const std::string strLog = DebugLog();
    EXPECT_NE(strLog.find(strLine), std::string::npos) << strLog;

    // A second call finds it open: no line, nothing touched.
    EXPECT_TRUE(bitdb.Open(DataDir() / "elsewhere"));
    EXPECT_EQ(DebugLog(), strLog);
    EXPECT_FALSE(fs::exists(DataDir() / "elsewhere"));
}

TEST_F(DbEnvTest, CacheSizeComesFromDbWalletCacheInMegabytes)
{
    struct Case {
        const char* value; // of -dbwalletcache
        u_int32_t nGBytes;
        u_int32_t nBytes;
    };
    const Case cases[] = {
        {"1536", 1, 512u << 20},
        {"1024", 1, 0},
    };
    for (const Case& c : cases) {
        const std::string what = c.value;
        mapArgs["-dbwalletcache"] = c.value;
        ASSERT_TRUE(bitdb.Open(DataDir())) << what;
        u_int32_t nGBytes = 0, nBytes = 0;
        int nCaches = 0;
        ASSERT_EQ(bitdb.Env().get_cachesize(&nGBytes, &nBytes, &nCaches), 0) << what;
        EXPECT_EQ(nGBytes, c.nGBytes) << what;
        EXPECT_EQ(nBytes, c.nBytes) << what;
        EXPECT_EQ(nCaches, 1) << what;
        bitdb.EnvShutdown();
    }
}

TEST_F(DbEnvTest, RegionFilesExistOnlyWhilePrivdbIsOffAndTheEnvironmentOpen)
{
    struct Case {
        const char* privdb; // null: the default
        bool fRegionFiles;
    };
    const Case cases[] = {{nullptr, false}, {"1", false}, {"0", true}};
    for (const Case& c : cases) {
        const std::string what = c.privdb ? c.privdb : "default";
        if (c.privdb)
            mapArgs["-privdb"] = c.privdb;
        else
            mapArgs.erase("-privdb");
        ASSERT_TRUE(bitdb.Open(DataDir())) << what;
        { CDB db(WALLET, "cr+"); }
        EXPECT_EQ(!RegionFiles(DataDir()).empty(), c.fRegionFiles) << what;
        bitdb.Flush(true);
        ASSERT_FALSE(bitdb.IsOpen()) << what;
        EXPECT_TRUE(RegionFiles(DataDir()).empty()) << what;
    }
}

TEST_F(DbEnvTest, FlushDetachesIdleFilesSoACopyStandsAlone)
{
    const std::map<std::string, std::string> records = WriteSmallFile(WALLET);
    CDB held("other.dat", "cr+");
    ASSERT_EQ(UseCount(WALLET), 0);

    bitdb.Flush(false);
    EXPECT_TRUE(bitdb.IsOpen());
    EXPECT_EQ(UseCount(WALLET), -1);
    EXPECT_EQ(UseCount("other.dat"), 1);
    {
        LOCK(bitdb.cs_db);
        EXPECT_EQ(bitdb.mapOpenDb[WALLET], nullptr);
        EXPECT_NE(bitdb.mapOpenDb["other.dat"], nullptr);
    }

    // Copied away from the environment and its log, the file is whole.
    TempDataDir elsewhere;
    const fs::path copy = elsewhere.Path() / WALLET;
    fs::copy_file(DataDir() / WALLET, copy);
    EXPECT_EQ(VerifyWithTool(copy), 0);
    EXPECT_EQ(DumpWithTool(copy), records);

    // It opens again through a new handle.
    CDB db(WALLET, "r");
    std::string value;
    EXPECT_TRUE(db.Read(std::make_pair(std::string("name"), std::string("address03")), value));
    EXPECT_EQ(value, "label 3");
}

TEST_F(DbEnvTest, FlushAtShutdownClosesOnlyOnceNoHandleIsHeld)
{
    bitdb.Flush(true); // not started: nothing to do
    EXPECT_FALSE(bitdb.IsOpen());

    auto held = std::make_unique<CDB>(WALLET, "cr+");
    { CDB idle("idle.dat", "cr+"); }
    bitdb.Flush(true);
    EXPECT_TRUE(bitdb.IsOpen());
    EXPECT_EQ(UseCount(WALLET), 1);
    EXPECT_EQ(UseCount("idle.dat"), -1); // idle files are detached all the same
    EXPECT_TRUE(held->Write(std::string("still"), 1));

    held.reset();
    bitdb.Flush(true);
    EXPECT_FALSE(bitdb.IsOpen());
    LOCK(bitdb.cs_db);
    EXPECT_TRUE(bitdb.mapFileUseCount.empty());
}

// What a backup does to an idle file before copying it.
TEST_F(DbEnvTest, CheckpointedFileWorksInAnotherEnvironment)
{
    const std::map<std::string, std::string> records = WriteSmallFile(WALLET);
    {
        LOCK(bitdb.cs_db);
        bitdb.CloseDb(WALLET);
        bitdb.CheckpointLSN(WALLET);
        bitdb.mapFileUseCount.erase(WALLET);
    }
    TempDataDir elsewhere;
    fs::copy_file(DataDir() / WALLET, elsewhere.Path() / WALLET);
    bitdb.Flush(true);
    ASSERT_FALSE(bitdb.IsOpen());

    // A new environment with a log of its own takes the copy as it is.
    {
        CDB db(WALLET, "r+");
        ASSERT_EQ(bitdb.DataDir(), elsewhere.Path());
        EXPECT_TRUE(db.Write(std::string("more"), 1));
    }
    bitdb.Flush(false);
    std::map<std::string, std::string> expected = records;
    expected[SerialHex(std::string("more"))] = SerialHex(1);
    EXPECT_EQ(DumpWithTool(elsewhere.Path() / WALLET), expected);

    EXPECT_TRUE(bitdb.RemoveDb(WALLET));
    EXPECT_FALSE(fs::exists(elsewhere.Path() / WALLET));
    EXPECT_FALSE(bitdb.RemoveDb(WALLET));
    bitdb.Flush(true);
}

bool fRecoverResult = false;
std::vector<std::pair<CDBEnv*, std::string> > vRecoverCalls;

bool RecordingRecover(CDBEnv& env, const std::string& strFile)
{
    vRecoverCalls.emplace_back(&env, strFile);
    return fRecoverResult;
}

TEST_F(DbEnvTest, SoundFileVerifiesAndSalvagesWhole)
{
    const std::map<std::string, std::string> records = WriteSmallFile(WALLET);
    bitdb.Flush(false);

    vRecoverCalls.clear();
    EXPECT_EQ(bitdb.Verify(WALLET, RecordingRecover), CDBEnv::VERIFY_PASSED);
    EXPECT_TRUE(vRecoverCalls.empty());

    for (bool fAggressive : {false, true}) {
        std::vector<CDBEnv::KeyValPair> vSalvaged;
        EXPECT_TRUE(bitdb.Salvage(WALLET, fAggressive, vSalvaged)) << fAggressive;
        EXPECT_EQ(vSalvaged.size(), records.size()) << fAggressive;
        EXPECT_EQ(ToHexMap(vSalvaged), records) << fAggressive;
    }
}

// A small file is four pages: the master database's meta page and leaf, then
// the meta page and leaf of the database "main".
TEST_F(DbEnvTest, DamagedPagesFailVerificationAndSalvageWhatIsLeft)
{
    struct Case {
        const char* what;
        int nPage;
        size_t nOffset; // within the page
        size_t nCount;
    };
    const Case cases[] = {
        {"leaf page item index", 3, 26 + 20, 16},
        {"database meta page", 2, 0, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string strFile = strprintf("damaged%d.dat", c.nPage);
        const std::map<std::string, std::string> records = WriteSmallFile(strFile);
        bitdb.Flush(true);
        ASSERT_FALSE(bitdb.IsOpen());
        const fs::path path = DataDir() / strFile;
        const uint32_t nPageSize = PageSize(path);
        ASSERT_EQ(fs::file_size(path), 4 * (uintmax_t)nPageSize) << "the file is not four pages";
        FlipBytes(path, c.nPage * nPageSize + c.nOffset, c.nCount);
        ASSERT_TRUE(bitdb.Open(DataDir()));

        EXPECT_EQ(bitdb.Verify(strFile, nullptr), CDBEnv::VERIFY_FAILED);
        vRecoverCalls.clear();
        fRecoverResult = false;
        EXPECT_EQ(bitdb.Verify(strFile, RecordingRecover), CDBEnv::VERIFY_FAILED);
        fRecoverResult = true;
        EXPECT_EQ(bitdb.Verify(strFile, RecordingRecover), CDBEnv::VERIFY_REPAIRED);
        ASSERT_EQ(vRecoverCalls.size(), 2u);
        EXPECT_EQ(vRecoverCalls[1].first, &bitdb);
        EXPECT_EQ(vRecoverCalls[1].second, strFile);

        // Whatever the aggressive salvage finds is an original record, intact.
        std::vector<CDBEnv::KeyValPair> vSalvaged;
        bitdb.Salvage(strFile, true, vSalvaged);
        EXPECT_FALSE(vSalvaged.empty());
        for (const auto& record : ToHexMap(vSalvaged)) {
            auto it = records.find(record.first);
            ASSERT_NE(it, records.end()) << record.first;
            EXPECT_EQ(record.second, it->second) << record.first;
        }
        if (c.nPage == 3) {
            EXPECT_LT(vSalvaged.size(), records.size()); // the damaged items are gone
        }
    }
}

TEST_F(DbEnvTest, DamagedMetaPageNeedsAggressiveSalvage)
{
    const std::map<std::string, std::string> records = WriteSmallFile(WALLET);
    bitdb.Flush(true);
    FlipBytes(DataDir() / WALLET, 2 * PageSize(DataDir() / WALLET), 16);
    ASSERT_TRUE(bitdb.Open(DataDir()));

    std::vector<CDBEnv::KeyValPair> vSalvaged;
    size_t nLogBefore = DebugLog().size();
    EXPECT_FALSE(bitdb.Salvage(WALLET, false, vSalvaged));
    EXPECT_TRUE(vSalvaged.empty());
    EXPECT_EQ(DebugLog().substr(nLogBefore),
              "Error: Salvage found errors, all data may not be recoverable.\n"
              "Error: Rerun with aggressive mode to ignore errors and continue.\n");

    // The dump then has no header; the master database's own entry is not a
    // record of the file.
    EXPECT_FALSE(bitdb.Salvage(WALLET, true, vSalvaged));
    EXPECT_EQ(vSalvaged.size(), records.size());
    EXPECT_EQ(ToHexMap(vSalvaged), records);
}

TEST_F(DbEnvTest, UnrecoverableLogFailsOpenAndRemovesNothing)
{
    const std::map<std::string, std::string> records = WriteSmallFile(WALLET);
    bitdb.Flush(true);
    std::vector<fs::path> logs;
    for (fs::directory_iterator it(DataDir() / "database"), end; it != end; ++it)
        logs.push_back(it->path());
    std::sort(logs.begin(), logs.end());
    ASSERT_FALSE(logs.empty());
    ASSERT_EQ(logs.back().filename().string().compare(0, 4, "log."), 0) << logs.back().string();
    FlipBytes(logs.back(), 16, 1); // inside the log's checksummed header
    const std::map<std::string, std::string> before = Snapshot(DataDir());

    {
#ifdef TAVRIN_TEST_LSAN
        // The library keeps its log buffer when an open ends in a panic.
        __lsan::ScopedDisabler libraryLeaksOnPanic;
#endif
        EXPECT_FALSE(bitdb.Open(DataDir()));
    }
    EXPECT_FALSE(bitdb.IsOpen());
    const std::string strLog = DebugLog();
    EXPECT_NE(strLog.find("ERROR: CDB() : error "), std::string::npos) << strLog;
    EXPECT_NE(strLog.find(") opening database environment\n"), std::string::npos) << strLog;
    EXPECT_EQ(Snapshot(DataDir()), before);

    // With the log moved aside, as start-up does, a fresh environment opens
    // and the detached file reads back.
    fs::rename(DataDir() / "database", DataDir() / "database.1.bak");
    ASSERT_TRUE(bitdb.Open(DataDir()));
    {
        // It takes writes, in a file the new log knows nothing of.
        CDB db(WALLET, "r+");
        EXPECT_TRUE(db.Write(std::string("after"), 1));
    }
    CDB db(WALLET, "r");
    for (int i = 0; i < 12; i++) {
        std::string value;
        EXPECT_TRUE(db.Read(std::make_pair(std::string("name"), strprintf("address%02d", i)), value)) << i;
        EXPECT_EQ(value, strprintf("label %d", i));
    }
}

TEST_F(DbEnvTest, MockEnvironmentKeepsDatabasesInMemory)
{
    bitdb.MakeMock();
    EXPECT_TRUE(bitdb.IsOpen());
    EXPECT_TRUE(bitdb.IsMock());
    EXPECT_THROW(bitdb.MakeMock(), std::runtime_error);
    {
        CDB db(WALLET, "cr+");
        int nVersion = 0;
        EXPECT_TRUE(db.Read(std::string("version"), nVersion));
        EXPECT_EQ(nVersion, CLIENT_VERSION);
        EXPECT_TRUE(db.Write(std::string("k"), std::string("v")));
    }
    {
        CDB db(WALLET, "r");
        std::string value;
        EXPECT_TRUE(db.Read(std::string("k"), value));
        EXPECT_EQ(value, "v");
    }
    EXPECT_FALSE(fs::exists(DataDir() / WALLET));
    EXPECT_FALSE(fs::exists(DataDir() / "database"));
    bitdb.Flush(true);
    EXPECT_FALSE(bitdb.IsOpen());
}

} // namespace
