#ifndef TAVRIN_DB_H
#define TAVRIN_DB_H

// The Berkeley DB environment that holds the wallet file, and the short-lived
// handles through which records are read and written.
//
// Files are Berkeley DB 5.3 B-trees holding one database named "main". A file
// written by an older build has the same format and opens as it is; files are
// never upgraded or converted, and older programs are not promised to read a
// file written here.

#include "allocators.h"
#include "check.h"
#include "serialize.h"
#include "sync.h"
#include "version.h"

#include <boost/filesystem/path.hpp>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <db_cxx.h>

// ---------------------------------------------------------------------------
// Environment
// ---------------------------------------------------------------------------

// The one environment of the process (bitdb). Its home is the data directory,
// its log goes to "database" there and the library's own messages to "db.log".
// Lock order: cs_main, then CWallet::cs_wallet, then cs_db.
class CDBEnv
{
public:
    enum VerifyOutcome {
        VERIFY_PASSED = 0,   // the library's verification passed
        VERIFY_REPAIRED = 1, // it failed and the recovery function returned true
        VERIFY_FAILED = 2,   // it failed and there was no recovery, or it returned false
    };

    // Runs with cs_db held, so it may call Salvage and open handles.
    typedef bool (*RecoverFunc)(CDBEnv& env, const std::string& strFile);

    // A salvaged record: key bytes, value bytes.
    typedef std::pair<std::vector<unsigned char>, std::vector<unsigned char> > KeyValPair;

private:
    bool fEnvOpen;
    bool fMemoryOnly;
    // Where the environment was last opened; file names are relative to it.
    boost::filesystem::path pathDataDir;
    std::string strEnvHome;

public:
    // Guards the two maps and every file-level operation. Recursive: a holder
    // may construct handles (CDB::Rewrite does) and run recovery.
    mutable RecursiveMutex cs_db;

private:
    // Recreated after a failed open and after a close: the library allows
    // nothing but close on a handle whose open failed, and nothing at all on
    // one that was closed.
    std::unique_ptr<DbEnv> dbenv;
    // The stream behind "db.log", closed with the environment.
    FILE* fileErr;

public:
    // File name -> number of CDB objects holding it. An entry at 0 is idle and
    // may still have its shared handle open.
    std::map<std::string, int> mapFileUseCount GUARDED_BY(cs_db);
    // File name -> the shared handle every CDB on the file uses; null (or no
    // entry) when closed. Owned here: created by the first CDB, deleted only
    // by CloseDb, and closed only while the file's count is 0 or absent.
    std::map<std::string, Db*> mapOpenDb GUARDED_BY(cs_db);

    CDBEnv();
    // Closes the environment (EnvShutdown); shared handles still open are not
    // closed.
    ~CDBEnv();

    CDBEnv(const CDBEnv&) = delete;
    CDBEnv& operator=(const CDBEnv&) = delete;

    // Opens the environment in path, once: true when it is open, also when it
    // already was (then nothing is logged or touched). Runs normal recovery of
    // the log in path/"database"; a log the library cannot recover makes it
    // fail, logging "ERROR: CDB() : error %s (%d) opening database
    // environment", and nothing is removed. The object then takes a new Open
    // (start-up retries once with the log directory moved aside). An
    // interruption request of the calling thread is honoured first. Failing to
    // create the log directory throws boost::filesystem::filesystem_error.
    bool Open(const boost::filesystem::path& path);
    // An environment in memory only, for tests of code above this one; throws
    // std::runtime_error when one is open already or the open fails.
    void MakeMock();
    // Closes the environment (a failure is logged and ignored) and, unless it
    // was in memory, removes its region files; database and log files stay.
    void EnvShutdown();
    void Close() { EnvShutdown(); }
    bool IsOpen() const { return fEnvOpen; }

    // Runs the library's verification on a file nothing holds (no entry in
    // mapFileUseCount: anything else stops the process). On failure calls
    // recoverFunc, when given, still under cs_db.
    VerifyOutcome Verify(const std::string& strFile, RecoverFunc recoverFunc);

    // Reads the records the library can still find in a file nothing holds
    // (same precondition as Verify), appending them to vResult. Without
    // fAggressive a file the library finds errors in gives false and nothing.
    // With it the records found are appended even then; the result is true
    // only when the library met no errors. Failures are logged. Items it
    // cannot pair (the dump shows the missing half as "UNKNOWN_DATA" or
    // "UNKNOWN_KEY"; every file has some, stale in free space) are left out.
    // The library drops unreadable items of a leaf page without counting an
    // error, so true does not promise that every record came back; records
    // may also come back more than once (stale copies from free space). The
    // dump is held in buffers wiped when freed.
    bool Salvage(const std::string& strFile, bool fAggressive, std::vector<KeyValPair>& vResult);

    // Checkpoints the log into the files and, unless in memory, resets the
    // file's log sequence numbers so that a copy of it works without the log.
    void CheckpointLSN(const std::string& strFile) EXCLUSIVE_LOCKS_REQUIRED(cs_db);
    // Closes and deletes the file's shared handle, if open. The caller makes
    // sure no CDB holds the file.
    void CloseDb(const std::string& strFile);
    // CloseDb, then removes the file through the environment; true on success.
    bool RemoveDb(const std::string& strFile);

    // Detaches every idle file: closes its handle, checkpoints, resets its log
    // sequence numbers and forgets its entry. Files held by a CDB are left
    // alone. With fShutdown, when no file is left in use, also removes the log
    // files no longer needed and closes the environment.
    void Flush(bool fShutdown);

    // Leaves no record written so far in the log: waits (polling every 100 ms,
    // holding cs_db only between polls) until no CDB holds any file, closes
    // every shared handle, checkpoints, resets the log sequence numbers of
    // strFile and of every file the maps name, closes the environment, deletes
    // its log files (oldest first) and opens it again in the same place. For a
    // file whose old records must not survive anywhere once it is rewritten
    // (the plain keys of an encrypted wallet). Does nothing in memory. False,
    // logged, when the log cannot be deleted or the environment does not open
    // again (a CDB then throws "env open failed" until a later Open works).
    bool ClearLog(const std::string& strFile);

    // A transaction of the environment, or null when one cannot be begun.
    DbTxn* TxnBegin(int flags = DB_TXN_WRITE_NOSYNC);

    bool IsMock() const { return fMemoryOnly; }
    // The library's environment, for the file-level operations of the wallet
    // database. Valid until the next failed Open or EnvShutdown.
    DbEnv& Env() { return *dbenv; }
    const boost::filesystem::path& DataDir() const { return pathDataDir; }

private:
    void ResetEnv();
    // ClearLog once nothing holds a file.
    bool ClearIdleLog(const std::string& strFile) EXCLUSIVE_LOCKS_REQUIRED(cs_db);
};

extern CDBEnv bitdb;

// ---------------------------------------------------------------------------
// Database handle
// ---------------------------------------------------------------------------

// A handle on one file of bitdb, meant to live on the stack for a few reads
// and writes. All CDB objects on a file share one library handle; opening and
// closing one only counts the file in and out of mapFileUseCount and
// checkpoints. Keys and values are any serialisable types, stored as their
// disk serialisation (type SER_DISK, version CLIENT_VERSION). Buffers that
// held record bytes are wiped: records carry private keys. The typed
// operations take no lock: the shared handle is thread-safe, and writers of a
// file serialise themselves.
class CDB
{
protected:
    // Borrowed from bitdb.mapOpenDb; null while not open.
    Db* pHandle;
    // Empty while not open.
    std::string strFile;
    DbTxn* pTxn;
    // From the mode only; guards this program's writes, not the library's.
    bool fReadOnlyMode;

public:
    // Opens strFile (relative to the data directory; the environment is opened
    // there first if needed). The mode is read-only unless it holds '+' or 'w',
    // and creates a missing file when it holds 'c'; then the first handle on a
    // file without the record "version" writes it (= CLIENT_VERSION), even in a
    // read-only mode. An empty name gives a handle that is
    // not open, on which every operation fails. Throws std::runtime_error when
    // the environment or the file cannot be opened, and when a create mode
    // finds the file missing but its ".rewrite" copy present (the records of an
    // unfinished Rewrite, which an empty new file would hide). The use count
    // stays balanced on every failure.
    explicit CDB(const std::string& strFilename, const char* pszMode = "r+");
    ~CDB() { Close(); }

    CDB(const CDB&) = delete;
    CDB& operator=(const CDB&) = delete;

    // Ends this object's use of the file: aborts an open transaction and
    // checkpoints (always for a writable handle; for a read-only one only after
    // -dblogsize KiB of log or a minute). The shared handle stays open. A
    // second call does nothing.
    void Close();

    bool IsOpen() const { return pHandle != nullptr; }

    // True when the record exists and its value decoded into value (which may
    // be partly overwritten otherwise).
    template <typename K, typename T>
    bool Read(const K& key, T& value)
    {
        if (!pHandle)
            return false;
        CDataStream ssKey = SerializeKey(key);
        Dbt datKey(StreamData(ssKey), (u_int32_t)ssKey.size());
        Dbt datValue;
        datValue.set_flags(DB_DBT_MALLOC);
        int ret = pHandle->get(pTxn, &datKey, &datValue, 0);
        memory_cleanse(datKey.get_data(), datKey.get_size());
        if (datValue.get_data() == nullptr)
            return false;
        bool fDecoded = true;
        try {
            CDataStream ssValue((const char*)datValue.get_data(),
                                (const char*)datValue.get_data() + datValue.get_size(), SER_DISK, CLIENT_VERSION);
            ssValue >> value;
        } catch (const std::exception&) {
            fDecoded = false;
        }
        FreeLibraryBuffer(datValue);
        return ret == 0 && fDecoded;
    }

    // True when the library stored the record. Without fOverwrite an existing
    // record is left as it is and the result is false. Must not be called on a
    // read-only handle (the process stops).
    template <typename K, typename T>
    bool Write(const K& key, const T& value, bool fOverwrite = true)
    {
        if (!pHandle)
            return false;
        if (fReadOnlyMode)
            ALWAYS_ASSERT(!"Write called on database in read-only mode");
        CDataStream ssKey = SerializeKey(key);
        CDataStream ssValue(SER_DISK, CLIENT_VERSION);
        ssValue.reserve(10000);
        ssValue << value;
        Dbt datKey(StreamData(ssKey), (u_int32_t)ssKey.size());
        Dbt datValue(StreamData(ssValue), (u_int32_t)ssValue.size());
        int ret = pHandle->put(pTxn, &datKey, &datValue, fOverwrite ? 0 : DB_NOOVERWRITE);
        memory_cleanse(datKey.get_data(), datKey.get_size());
        memory_cleanse(datValue.get_data(), datValue.get_size());
        return ret == 0;
    }

    // True when the record was deleted or did not exist. Must not be called on
    // a read-only handle (the process stops).
    template <typename K>
    bool Erase(const K& key)
    {
        if (!pHandle)
            return false;
        if (fReadOnlyMode)
            ALWAYS_ASSERT(!"Erase called on database in read-only mode");
        CDataStream ssKey = SerializeKey(key);
        Dbt datKey(StreamData(ssKey), (u_int32_t)ssKey.size());
        int ret = pHandle->del(pTxn, &datKey, 0);
        memory_cleanse(datKey.get_data(), datKey.get_size());
        return ret == 0 || ret == DB_NOTFOUND;
    }

    template <typename K>
    bool Exists(const K& key)
    {
        if (!pHandle)
            return false;
        CDataStream ssKey = SerializeKey(key);
        Dbt datKey(StreamData(ssKey), (u_int32_t)ssKey.size());
        int ret = pHandle->exists(pTxn, &datKey, 0);
        memory_cleanse(datKey.get_data(), datKey.get_size());
        return ret == 0;
    }

    // A cursor over the whole file, outside any transaction of this object;
    // null when not open or on failure. The caller closes it.
    Dbc* OpenCursor();

    // Reads the record at the cursor into the two streams (set to SER_DISK,
    // their versions kept) and returns 0; otherwise the library's result
    // (DB_NOTFOUND at the end), or 99999 when it returned no data. For DB_SET,
    // DB_SET_RANGE, DB_GET_BOTH and DB_GET_BOTH_RANGE the bytes of ssKey (and,
    // for the last two, ssValue) are what is sought.
    int CursorRead(Dbc* pcursor, CDataStream& ssKey, CDataStream& ssValue, unsigned int fFlags = DB_NEXT);

    // One transaction at a time: TxnBegin is false when one is open, commit and
    // abort are false when none is. Typed operations of this object run inside
    // it; cursors do not.
    bool TxnBegin();
    bool TxnCommit();
    bool TxnAbort();

    // Copies strFile record by record without the records whose key begins
    // with pszSkip, stamping "version" with CLIENT_VERSION, then replaces the
    // file with the copy. Waits (polling every 100 ms, holding cs_db only
    // between polls) until no CDB holds the file. A "<file>.rewrite" left by an
    // earlier attempt is removed first, while the file itself exists. The file
    // is left as it was unless the whole copy was written and closed; when the
    // file was removed but the copy could not take its name, that is logged as
    // an error: the records are then only in the copy, and a create-mode CDB
    // refuses to make a new empty file in its place.
    static bool Rewrite(const std::string& strFile, const char* pszSkip = nullptr);

private:
    template <typename K>
    static CDataStream SerializeKey(const K& key)
    {
        CDataStream ssKey(SER_DISK, CLIENT_VERSION);
        ssKey.reserve(1000);
        ssKey << key;
        return ssKey;
    }

    static char* StreamData(CDataStream& ss) { return ss.empty() ? nullptr : &ss[0]; }

    // Wipes and frees a buffer the library allocated (DB_DBT_MALLOC).
    static void FreeLibraryBuffer(Dbt& dbt);

    // Undoes the count of a construction that fails, and throws strError.
    [[noreturn]] void FailOpen(const std::string& strError) EXCLUSIVE_LOCKS_REQUIRED(bitdb.cs_db);

    // The copy of Rewrite: every record of source into copy bar those whose
    // key begins with pszSkip, "version" stamped. False on any failure.
    static bool CopyRecords(CDB& source, Db& copy, const char* pszSkip);
    // Rewrite once the file is idle.
    static bool RewriteIdle(const std::string& strFile, const char* pszSkip) EXCLUSIVE_LOCKS_REQUIRED(bitdb.cs_db);
};

#endif // TAVRIN_DB_H
