#include "db.h"

#include "util.h"
#include "utilstrencodings.h"

#include <boost/filesystem/operations.hpp>
#include <boost/thread/thread.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>

#include <malloc.h>
#include <sys/stat.h>

namespace fs = boost::filesystem;

CDBEnv bitdb;

namespace {

// exists() without the exception: a path that cannot be examined counts as
// absent.
bool PathExists(const fs::path& path)
{
    boost::system::error_code ec;
    return fs::exists(path, ec);
}

// Text whose buffers are wiped when freed, also those a growing text gives
// up: a salvage dump of a plain wallet holds every key in hex.
typedef std::basic_string<char, std::char_traits<char>, wipe_on_free_allocator<char> > WipedText;

// The records of a salvage dump of 5.3. A dump is header lines up to
// "HEADER=END", then one line per key and one per value (a blank, then hex),
// then "DATA=END". In aggressive mode the file's master database comes first:
// its one entry (the name "main" and the 4-byte page number of the database)
// stands before the header. When the database's own meta page is damaged no
// header is written at all and the records follow that entry directly.
// An item the library cannot pair (a stale item in free space, or one whose
// partner is damaged) comes out with the placeholder "UNKNOWN_DATA" or
// "UNKNOWN_KEY" in place of the missing half: that is half a record, and it is
// left out. Returns how many were left out.
size_t ParseSalvageDump(const WipedText& dump, std::vector<CDBEnv::KeyValPair>& vResult)
{
    static const std::vector<unsigned char> vchUnknownData{'U', 'N', 'K', 'N', 'O', 'W', 'N', '_', 'D', 'A', 'T', 'A'};
    static const std::vector<unsigned char> vchUnknownKey{'U', 'N', 'K', 'N', 'O', 'W', 'N', '_', 'K', 'E', 'Y'};
    // (start, length) of every line; the lines themselves stay in dump.
    std::vector<std::pair<size_t, size_t> > vLines;
    for (size_t nPos = 0; nPos < dump.size();) {
        size_t nEnd = dump.find('\n', nPos);
        if (nEnd == WipedText::npos)
            nEnd = dump.size();
        vLines.emplace_back(nPos, nEnd - nPos);
        nPos = nEnd + 1;
    }
    auto lineIs = [&](size_t i, const char* psz) { return dump.compare(vLines[i].first, vLines[i].second, psz) == 0; };
    auto lineBytes = [&](size_t i) {
        const WipedText line = dump.substr(vLines[i].first, vLines[i].second);
        return ParseHex(line.c_str());
    };

    size_t i = 0;
    while (i < vLines.size() && !lineIs(i, "HEADER=END"))
        i++;
    const bool fHeader = i < vLines.size();
    i = fHeader ? i + 1 : 0;
    bool fFirst = true;
    size_t nUnpaired = 0;
    for (; i + 1 < vLines.size() && !lineIs(i, "DATA=END"); i += 2) {
        CDBEnv::KeyValPair record(lineBytes(i), lineBytes(i + 1));
        const bool fMasterEntry = !fHeader && fFirst && record.second.size() == 4 &&
                                  record.first == std::vector<unsigned char>{'m', 'a', 'i', 'n'};
        fFirst = false;
        const bool fUnpaired = record.second == vchUnknownData || record.first == vchUnknownKey;
        if (!fMasterEntry && !fUnpaired) {
            vResult.push_back(std::move(record));
            continue;
        }
        // The half found of an unpaired item may be a stale key's value.
        memory_cleanse(record.first.data(), record.first.size());
        memory_cleanse(record.second.data(), record.second.size());
        if (fUnpaired)
            nUnpaired++;
    }
    return nUnpaired;
}

// The library's own allocations (its regions, the page cache among them, and
// its buffers) are wiped when freed. It fills only the header of a page it
// creates: the rest keeps what its memory held, and a region made after a
// close may lie where the closed one lay, with the pages of a file since
// rewritten (a wallet's plain keys, after its encryption).
void* LibraryMalloc(size_t nSize)
{
    return malloc(nSize);
}

void LibraryFree(void* p)
{
    if (p != nullptr)
        memory_cleanse(p, malloc_usable_size(p));
    free(p);
}

void* LibraryRealloc(void* p, size_t nSize)
{
    if (p == nullptr)
        return malloc(nSize);
    void* pNew = malloc(nSize);
    if (pNew == nullptr)
        return nullptr;
    memcpy(pNew, p, std::min(nSize, malloc_usable_size(p)));
    LibraryFree(p);
    return pNew;
}

// A handle of the process's environment, the library's allocation set first.
DbEnv* NewEnv()
{
    static std::once_flag flag;
    std::call_once(flag, [] {
        db_env_set_func_malloc(LibraryMalloc);
        db_env_set_func_realloc(LibraryRealloc);
        db_env_set_func_free(LibraryFree);
    });
    return new DbEnv(DB_CXX_NO_EXCEPTIONS);
}

// Where a rewrite writes its copy: an environment of the page cache alone,
// whose region lies in a new file (so it starts as zeros) in a directory of
// its own, removed afterwards. In the process's environment a new page of the
// copy could take a buffer that held a page of the file it replaces, whose
// bytes its free space would keep.
class CopyEnvironment
{
public:
    explicit CopyEnvironment(const fs::path& pathHomeIn) : pathHome(pathHomeIn), env(DB_CXX_NO_EXCEPTIONS)
    {
        boost::system::error_code ec;
        fs::remove_all(pathHome, ec); // left by a stop part-way
        fOpen = fs::create_directory(pathHome, ec) && !ec &&
                env.open(pathHome.string().c_str(), DB_CREATE | DB_INIT_MPOOL, S_IRUSR | S_IWUSR) == 0;
    }
    ~CopyEnvironment()
    {
        env.close(0);
        DbEnv(DB_CXX_NO_EXCEPTIONS).remove(pathHome.string().c_str(), 0);
        boost::system::error_code ec;
        fs::remove_all(pathHome, ec);
    }
    CopyEnvironment(const CopyEnvironment&) = delete;
    CopyEnvironment& operator=(const CopyEnvironment&) = delete;

    bool IsOpen() const { return fOpen; }
    DbEnv& Env() { return env; }

private:
    const fs::path pathHome;
    DbEnv env;
    bool fOpen = false;
};

} // namespace

// ---------------------------------------------------------------------------
// CDBEnv
// ---------------------------------------------------------------------------

CDBEnv::CDBEnv() : fEnvOpen(false), fMemoryOnly(false), dbenv(NewEnv()), fileErr(nullptr)
{
}

CDBEnv::~CDBEnv()
{
    EnvShutdown();
}

void CDBEnv::ResetEnv()
{
    // The old object first: closing it may still write to the error stream.
    dbenv.reset(NewEnv());
    if (fileErr)
        fclose(fileErr);
    fileErr = nullptr;
}

bool CDBEnv::Open(const fs::path& pathIn)
{
    if (fEnvOpen)
        return true;

    boost::this_thread::interruption_point();

    pathDataDir = pathIn;
    strEnvHome = pathDataDir.string();
    const fs::path pathLogDir = pathDataDir / "database";
    fs::create_directory(pathLogDir);
    const fs::path pathErrorFile = pathDataDir / "db.log";
    LogPrintf("dbenv.open LogDir=%s ErrorFile=%s\n", pathLogDir.string().c_str(), pathErrorFile.string().c_str());

    unsigned int nEnvFlags = DB_CREATE | DB_INIT_LOCK | DB_INIT_LOG | DB_INIT_MPOOL | DB_INIT_TXN | DB_THREAD | DB_RECOVER;
    if (GetBoolArg("-privdb", true))
        nEnvFlags |= DB_PRIVATE;

    // Megabytes; whole gigabytes go in their own argument.
    const int nDbCache = (int)GetArg("-dbwalletcache", (int64_t)1);
    dbenv->set_lg_dir(pathLogDir.string().c_str());
    dbenv->set_cachesize(nDbCache / 1024, (nDbCache % 1024) * 1048576, 1);
    dbenv->set_lg_bsize(1048576);
    dbenv->set_lg_max(1048576);
    dbenv->set_lk_max_locks(537000);
    dbenv->set_lk_max_objects(10000);
    fileErr = fopen(pathErrorFile.string().c_str(), "a");
    if (fileErr)
        dbenv->set_errfile(fileErr);
    dbenv->set_flags(DB_AUTO_COMMIT, 1);
    dbenv->set_flags(DB_TXN_WRITE_NOSYNC, 1);
    dbenv->log_set_config(DB_LOG_AUTO_REMOVE, 1);

    int ret = dbenv->open(strEnvHome.c_str(), nEnvFlags, S_IRUSR | S_IWUSR);
    if (ret != 0) {
        dbenv->close(0);
        ResetEnv();
        return ReportError("CDB() : error %s (%d) opening database environment", DbEnv::strerror(ret), ret);
    }

    fEnvOpen = true;
    fMemoryOnly = false;
    return true;
}

void CDBEnv::MakeMock()
{
    if (fEnvOpen)
        throw std::runtime_error("CDBEnv::MakeMock(): already initialized");

    boost::this_thread::interruption_point();

    LogPrint("db", "CDBEnv::MakeMock()\n");

    dbenv->set_cachesize(1, 0, 1);
    dbenv->set_lg_bsize(10485760 * 4);
    dbenv->set_lg_max(10485760);
    dbenv->set_lk_max_locks(10000);
    dbenv->set_lk_max_objects(10000);
    dbenv->set_flags(DB_AUTO_COMMIT, 1);
    dbenv->log_set_config(DB_LOG_IN_MEMORY, 1);
    int ret = dbenv->open(nullptr,
                          DB_CREATE | DB_INIT_LOCK | DB_INIT_LOG | DB_INIT_MPOOL | DB_INIT_TXN | DB_THREAD | DB_PRIVATE,
                          S_IRUSR | S_IWUSR);
    // The library's own codes are negative: any non-zero result is a failure.
    if (ret != 0) {
        dbenv->close(0);
        ResetEnv();
        throw std::runtime_error(strprintf("CDBEnv::MakeMock(): error %d opening database environment", ret));
    }

    fEnvOpen = true;
    fMemoryOnly = true;
}

void CDBEnv::EnvShutdown()
{
    if (!fEnvOpen)
        return;

    fEnvOpen = false;
    int ret = dbenv->close(0);
    if (ret != 0)
        LogPrintf("EnvShutdown exception: %s (%d)\n", DbEnv::strerror(ret), ret);
    if (!fMemoryOnly)
        DbEnv(DB_CXX_NO_EXCEPTIONS).remove(strEnvHome.c_str(), 0);
    ResetEnv();
}

CDBEnv::VerifyOutcome CDBEnv::Verify(const std::string& strFile, RecoverFunc recoverFunc)
{
    LOCK(cs_db);
    ALWAYS_ASSERT(mapFileUseCount.count(strFile) == 0);

    Db db(dbenv.get(), 0);
    int result = db.verify(strFile.c_str(), nullptr, nullptr, 0);
    if (result == 0)
        return VERIFY_PASSED;
    if (recoverFunc == nullptr)
        return VERIFY_FAILED;

    bool fRecovered = (*recoverFunc)(*this, strFile);
    return fRecovered ? VERIFY_REPAIRED : VERIFY_FAILED;
}

bool CDBEnv::Salvage(const std::string& strFile, bool fAggressive, std::vector<KeyValPair>& vResult)
{
    LOCK(cs_db);
    ALWAYS_ASSERT(mapFileUseCount.count(strFile) == 0);

    u_int32_t flags = DB_SALVAGE;
    if (fAggressive)
        flags |= DB_AGGRESSIVE;

    // The library writes the dump through a stream into wiped text.
    std::basic_stringbuf<char, std::char_traits<char>, wipe_on_free_allocator<char> > bufDump;
    std::ostream strDump(&bufDump);
    Db db(dbenv.get(), 0);
    int result = db.verify(strFile.c_str(), nullptr, &strDump, flags);
    if (result == DB_VERIFY_BAD) {
        LogPrintf("Error: Salvage found errors, all data may not be recoverable.\n");
        if (!fAggressive) {
            LogPrintf("Error: Rerun with aggressive mode to ignore errors and continue.\n");
            return false;
        }
    }
    if (result != 0 && result != DB_VERIFY_BAD) {
        LogPrintf("ERROR: db salvage failed: %d\n", result);
        return false;
    }

    // Every file has items the library cannot pair (stale ones in free
    // space): they are no sign of damage, only left out.
    const size_t nUnpaired = ParseSalvageDump(bufDump.str(), vResult);
    if (nUnpaired != 0)
        LogPrintf("Salvage: left out %u items the library could not pair with a key or a value\n",
                  (unsigned int)nUnpaired);
    return result == 0;
}

void CDBEnv::CheckpointLSN(const std::string& strFile)
{
    dbenv->txn_checkpoint(0, 0, 0);
    if (fMemoryOnly)
        return;
    dbenv->lsn_reset(strFile.c_str(), 0);
}

void CDBEnv::CloseDb(const std::string& strFile)
{
    LOCK(cs_db);
    Db*& pdb = mapOpenDb[strFile];
    if (pdb != nullptr) {
        pdb->close(0);
        delete pdb;
        pdb = nullptr;
    }
}

bool CDBEnv::RemoveDb(const std::string& strFile)
{
    CloseDb(strFile);

    LOCK(cs_db);
    int ret = dbenv->dbremove(nullptr, strFile.c_str(), nullptr, DB_AUTO_COMMIT);
    return ret == 0;
}

void CDBEnv::Flush(bool fShutdown)
{
    const int64_t nStart = GetTimeMillis();
    const char* pszShutdown = fShutdown ? "true" : "false";
    const char* pszNotStarted = fEnvOpen ? "" : " db not started";
    LogPrint("db", "Flush(%s)%s\n", pszShutdown, pszNotStarted);
    if (!fEnvOpen)
        return;

    LOCK(cs_db);
    auto mi = mapFileUseCount.begin();
    while (mi != mapFileUseCount.end()) {
        const std::string strFile = mi->first;
        const int nRefCount = mi->second;
        LogPrint("db", "%s refcount=%d\n", strFile.c_str(), nRefCount);
        if (nRefCount != 0) {
            ++mi;
            continue;
        }
        CloseDb(strFile);
        LogPrint("db", "%s checkpoint\n", strFile.c_str());
        dbenv->txn_checkpoint(0, 0, 0);
        LogPrint("db", "%s detach\n", strFile.c_str());
        if (!fMemoryOnly)
            dbenv->lsn_reset(strFile.c_str(), 0);
        LogPrint("db", "%s closed\n", strFile.c_str());
        mi = mapFileUseCount.erase(mi);
    }
    LogPrint("db", "DBFlush(%s)%s ended %15dms\n", pszShutdown, pszNotStarted, (int)(GetTimeMillis() - nStart));

    if (fShutdown && mapFileUseCount.empty()) {
        char** listp = nullptr;
        dbenv->log_archive(&listp, DB_ARCH_REMOVE);
        Close();
    }
}

bool CDBEnv::ClearLog(const std::string& strFile)
{
    while (true) {
        {
            LOCK(cs_db);
            bool fIdle = true;
            for (const auto& entry : mapFileUseCount)
                fIdle = fIdle && entry.second == 0;
            if (fIdle)
                return ClearIdleLog(strFile);
        }
        MilliSleep(100);
    }
}

bool CDBEnv::ClearIdleLog(const std::string& strFile)
{
    if (!fEnvOpen || fMemoryOnly)
        return true;

    std::set<std::string> setFiles{strFile};
    for (const auto& entry : mapFileUseCount)
        setFiles.insert(entry.first);
    for (const auto& entry : mapOpenDb)
        setFiles.insert(entry.first);
    for (const std::string& strName : setFiles)
        CloseDb(strName);
    // Once the files no longer point into the log, nothing needs it: the
    // environment starts a new one.
    dbenv->txn_checkpoint(0, 0, 0);
    for (const std::string& strName : setFiles)
        if (PathExists(pathDataDir / strName))
            dbenv->lsn_reset(strName.c_str(), 0);
    mapFileUseCount.clear();
    mapOpenDb.clear();

    const fs::path pathHome = pathDataDir;
    EnvShutdown();
    std::vector<fs::path> vLogs;
    boost::system::error_code ec;
    for (fs::directory_iterator it(pathHome / "database", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string strName = it->path().filename().string();
        if (strName.compare(0, 4, "log.") == 0 && strName.size() > 4 &&
            strName.find_first_not_of("0123456789", 4) == std::string::npos)
            vLogs.push_back(it->path());
    }
    // Names are zero-padded: the oldest sorts first. A stop part-way leaves
    // the newest, which the next open recovers from.
    std::sort(vLogs.begin(), vLogs.end());
    bool fRemoved = !ec;
    if (ec)
        LogPrintf("ERROR: CDBEnv::ClearLog() : cannot list %s: %s\n", (pathHome / "database").string().c_str(),
                  ec.message().c_str());
    for (const fs::path& pathLog : vLogs) {
        boost::system::error_code ecRemove;
        fs::remove(pathLog, ecRemove);
        if (ecRemove) {
            LogPrintf("ERROR: CDBEnv::ClearLog() : cannot remove %s: %s\n", pathLog.string().c_str(),
                      ecRemove.message().c_str());
            fRemoved = false;
        }
    }
    if (fRemoved)
        LogPrintf("Removed the %u files of the database log\n", (unsigned int)vLogs.size());
    return Open(pathHome) && fRemoved;
}

DbTxn* CDBEnv::TxnBegin(int flags)
{
    DbTxn* ptxn = nullptr;
    int ret = dbenv->txn_begin(nullptr, &ptxn, flags);
    if (ret != 0 || ptxn == nullptr)
        return nullptr;
    return ptxn;
}

// ---------------------------------------------------------------------------
// CDB
// ---------------------------------------------------------------------------

CDB::CDB(const std::string& strFilename, const char* pszMode) : pHandle(nullptr), pTxn(nullptr)
{
    fReadOnlyMode = (!strchr(pszMode, '+') && !strchr(pszMode, 'w'));
    if (strFilename.empty())
        return;

    const bool fCreate = strchr(pszMode, 'c') != nullptr;
    unsigned int nFlags = DB_THREAD;
    if (fCreate)
        nFlags |= DB_CREATE;

    LOCK(bitdb.cs_db);
    if (!bitdb.Open(GetDataDir()))
        throw std::runtime_error("env open failed");

    strFile = strFilename;
    ++bitdb.mapFileUseCount[strFile];
    pHandle = bitdb.mapOpenDb[strFile];
    if (pHandle != nullptr)
        return;

    const std::string strCopy = strFile + ".rewrite";
    if (fCreate && !bitdb.IsMock() && !PathExists(bitdb.DataDir() / strFile) && PathExists(bitdb.DataDir() / strCopy))
        FailOpen(strprintf("CDB : %s is missing but %s holds its records from an unfinished rewrite; rename it to %s",
                       strFile.c_str(), strCopy.c_str(), strFile.c_str()));

    Db* pdb = new Db(&bitdb.Env(), 0);
    if (bitdb.IsMock()) {
        int ret = pdb->get_mpf()->set_flags(DB_MPOOL_NOFILE, 1);
        if (ret != 0) {
            delete pdb;
            FailOpen(strprintf("CDB : Failed to configure for no temp file backing for database %s", strFile.c_str()));
        }
    }

    int ret = pdb->open(nullptr,                                   // no transaction
                        bitdb.IsMock() ? nullptr : strFile.c_str(), // file
                        bitdb.IsMock() ? strFile.c_str() : "main",  // database inside it
                        DB_BTREE, nFlags, 0);
    if (ret != 0) {
        delete pdb;
        FailOpen(strprintf("CDB : Error %d, can't open database %s", ret, strFile.c_str()));
    }

    pHandle = pdb;
    if (fCreate && !Exists(std::string("version"))) {
        const bool fTmp = fReadOnlyMode;
        fReadOnlyMode = false;
        Write(std::string("version"), CLIENT_VERSION);
        fReadOnlyMode = fTmp;
    }
    bitdb.mapOpenDb[strFile] = pdb;
}

void CDB::FailOpen(const std::string& strError)
{
    --bitdb.mapFileUseCount[strFile];
    strFile.clear();
    throw std::runtime_error(strError);
}

void CDB::Close()
{
    if (!pHandle)
        return;
    if (pTxn)
        pTxn->abort();
    pTxn = nullptr;
    pHandle = nullptr;

    // A reader checkpoints only after -dblogsize KiB of log or a minute.
    unsigned int nMinutes = fReadOnlyMode ? 1 : 0;
    unsigned int nKiloBytes = fReadOnlyMode ? (unsigned int)(GetArg("-dblogsize", (int64_t)100) * 1024) : 0;
    bitdb.Env().txn_checkpoint(nKiloBytes, nMinutes, 0);

    LOCK(bitdb.cs_db);
    --bitdb.mapFileUseCount[strFile];
    strFile.clear();
}

void CDB::FreeLibraryBuffer(Dbt& dbt)
{
    if (dbt.get_data() == nullptr)
        return;
    memory_cleanse(dbt.get_data(), dbt.get_size());
    free(dbt.get_data());
    dbt.set_data(nullptr);
}

Dbc* CDB::OpenCursor()
{
    if (!pHandle)
        return nullptr;
    Dbc* pcursor = nullptr;
    int ret = pHandle->cursor(nullptr, &pcursor, 0);
    if (ret != 0)
        return nullptr;
    return pcursor;
}

int CDB::CursorRead(Dbc* pcursor, CDataStream& ssKey, CDataStream& ssValue, unsigned int fFlags)
{
    // The sought bytes are handed over from copies: for some flags the library
    // leaves a Dbt pointing at them, and the streams are refilled below.
    const bool fSeekKey = fFlags == DB_SET || fFlags == DB_SET_RANGE || fFlags == DB_GET_BOTH || fFlags == DB_GET_BOTH_RANGE;
    const bool fSeekValue = fFlags == DB_GET_BOTH || fFlags == DB_GET_BOTH_RANGE;
    CDataStream ssSoughtKey(SER_DISK, CLIENT_VERSION);
    CDataStream ssSoughtValue(SER_DISK, CLIENT_VERSION);
    if (fSeekKey)
        ssSoughtKey.write(StreamData(ssKey), ssKey.size());
    if (fSeekValue)
        ssSoughtValue.write(StreamData(ssValue), ssValue.size());
    Dbt datKey, datValue;
    if (fSeekKey) {
        datKey.set_data(StreamData(ssSoughtKey));
        datKey.set_size((u_int32_t)ssSoughtKey.size());
    }
    if (fSeekValue) {
        datValue.set_data(StreamData(ssSoughtValue));
        datValue.set_size((u_int32_t)ssSoughtValue.size());
    }
    datKey.set_flags(DB_DBT_MALLOC);
    datValue.set_flags(DB_DBT_MALLOC);

    int ret = pcursor->get(&datKey, &datValue, fFlags);
    if (ret == 0 && (datKey.get_data() == nullptr || datValue.get_data() == nullptr))
        ret = 99999;
    if (ret == 0) {
        ssKey.SetType(SER_DISK);
        ssKey.clear();
        ssKey.write((const char*)datKey.get_data(), datKey.get_size());
        ssValue.SetType(SER_DISK);
        ssValue.clear();
        ssValue.write((const char*)datValue.get_data(), datValue.get_size());
    }

    // Only what the library allocated is freed; the copies wipe themselves.
    if (datKey.get_data() != StreamData(ssSoughtKey))
        FreeLibraryBuffer(datKey);
    if (datValue.get_data() != StreamData(ssSoughtValue))
        FreeLibraryBuffer(datValue);
    return ret;
}

bool CDB::TxnBegin()
{
    if (!pHandle || pTxn)
        return false;
    DbTxn* ptxn = bitdb.TxnBegin();
    if (!ptxn)
        return false;
    pTxn = ptxn;
    return true;
}

bool CDB::TxnCommit()
{
    if (!pHandle || !pTxn)
        return false;
    int ret = pTxn->commit(0);
    pTxn = nullptr;
    return ret == 0;
}

bool CDB::TxnAbort()
{
    if (!pHandle || !pTxn)
        return false;
    int ret = pTxn->abort();
    pTxn = nullptr;
    return ret == 0;
}

bool CDB::CopyRecords(CDB& source, Db& copy, const char* pszSkip)
{
    static const char VERSION_KEY[] = "\x07version";
    const size_t nSkip = pszSkip ? strlen(pszSkip) : 0;
    Dbc* pcursor = source.OpenCursor();
    if (!pcursor)
        return false;
    bool fSuccess = true;
    while (fSuccess) {
        CDataStream ssKey(SER_DISK, CLIENT_VERSION);
        CDataStream ssValue(SER_DISK, CLIENT_VERSION);
        int ret = source.CursorRead(pcursor, ssKey, ssValue, DB_NEXT);
        if (ret == DB_NOTFOUND)
            break;
        if (ret != 0) {
            fSuccess = false;
            break;
        }
        // Only keys that hold the whole prefix: a shorter key is no record
        // of the skipped type.
        if (nSkip != 0 && ssKey.size() >= nSkip && memcmp(StreamData(ssKey), pszSkip, nSkip) == 0)
            continue;
        if (ssKey.size() >= 8 && memcmp(StreamData(ssKey), VERSION_KEY, 8) == 0) {
            ssValue.clear();
            ssValue << CLIENT_VERSION;
        }
        Dbt datKey(StreamData(ssKey), (u_int32_t)ssKey.size());
        Dbt datValue(StreamData(ssValue), (u_int32_t)ssValue.size());
        ret = copy.put(nullptr, &datKey, &datValue, DB_NOOVERWRITE);
        // Any failure but a key already there would lose a record.
        if (ret != 0 && ret != DB_KEYEXIST)
            fSuccess = false;
    }
    pcursor->close();
    return fSuccess;
}

bool CDB::RewriteIdle(const std::string& strFile, const char* pszSkip)
{
    bitdb.CloseDb(strFile);
    bitdb.CheckpointLSN(strFile);
    bitdb.mapFileUseCount.erase(strFile);

    LogPrintf("Rewriting %s...\n", strFile.c_str());
    const std::string strFileRes = strFile + ".rewrite";
    bool fSuccess = true;

    // Records of a copy left by an earlier attempt would win over the file's
    // own (the copy is filled without overwriting). While the file exists it
    // is the one to trust; without it the copy may hold the only records.
    if (!bitdb.IsMock() && PathExists(bitdb.DataDir() / strFile) && PathExists(bitdb.DataDir() / strFileRes)) {
        LogPrintf("Removing %s left by an earlier rewrite\n", strFileRes.c_str());
        int ret = bitdb.Env().dbremove(nullptr, strFileRes.c_str(), nullptr, DB_AUTO_COMMIT);
        if (ret != 0) {
            LogPrintf("Cannot remove %s: %s (%d)\n", strFileRes.c_str(), DbEnv::strerror(ret), ret);
            fSuccess = false;
        }
    }

    if (fSuccess) {
        std::unique_ptr<CDB> pSource;
        try {
            pSource.reset(new CDB(strFile, "r"));
        } catch (const std::runtime_error& e) {
            LogPrintf("%s\n", e.what());
            fSuccess = false;
        }

        // The copy is made in an environment of its own (a mock copies in
        // the mock's).
        std::unique_ptr<CopyEnvironment> pCopyEnv;
        if (fSuccess && !bitdb.IsMock()) {
            pCopyEnv.reset(new CopyEnvironment(bitdb.DataDir() / (strFileRes + ".env")));
            if (!pCopyEnv->IsOpen()) {
                LogPrintf("Cannot make the environment of %s\n", strFileRes.c_str());
                fSuccess = false;
            }
        }
        Db* pdbCopy = nullptr;
        if (fSuccess) {
            pdbCopy = new Db(pCopyEnv ? &pCopyEnv->Env() : &bitdb.Env(), 0);
            const std::string strCopyPath = pCopyEnv ? (bitdb.DataDir() / strFileRes).string() : strFileRes;
            int ret = pdbCopy->open(nullptr, strCopyPath.c_str(), "main", DB_BTREE, DB_CREATE, 0);
            if (ret != 0) {
                LogPrintf("Cannot create database file %s\n", strFileRes.c_str());
                fSuccess = false;
            }
        }

        if (fSuccess)
            fSuccess = CopyRecords(*pSource, *pdbCopy, pszSkip);

        if (fSuccess) {
            pSource->Close();
            bitdb.CloseDb(strFile);
            if (pdbCopy->close(0) != 0)
                fSuccess = false;
        } else if (pdbCopy) {
            pdbCopy->close(0);
        }
        delete pdbCopy;
    }

    if (fSuccess) {
        Db dbRemove(&bitdb.Env(), 0);
        const bool fRemoved = dbRemove.remove(strFile.c_str(), nullptr, 0) == 0;
        Db dbRename(&bitdb.Env(), 0);
        const bool fRenamed = dbRename.rename(strFileRes.c_str(), nullptr, strFile.c_str(), 0) == 0;
        if (fRemoved && !fRenamed)
            ReportError("CDB::Rewrite() : %s was removed but %s could not take its name: its records are only in %s",
                        strFile.c_str(), strFileRes.c_str(), strFileRes.c_str());
        fSuccess = fRemoved && fRenamed;
    }
    if (!fSuccess)
        LogPrintf("Rewriting of %s FAILED!\n", strFileRes.c_str());
    return fSuccess;
}

bool CDB::Rewrite(const std::string& strFile, const char* pszSkip)
{
    while (true) {
        {
            LOCK(bitdb.cs_db);
            auto it = bitdb.mapFileUseCount.find(strFile);
            if (it == bitdb.mapFileUseCount.end() || it->second == 0)
                return RewriteIdle(strFile, pszSkip);
        }
        MilliSleep(100);
    }
}
