/*
 * Keeps the index records in one process-wide LevelDB database and reads transactions out of the
 * block files at the positions those records hold. The first CTxDB opens the shared handle and
 * checks the stored index version; later ones attach to it. Typed methods build a key from a kind
 * string and, for most kinds, a hash, then go through the raw operations, which consult or fill
 * the pending-writes map while a batch is open. A transaction lookup goes from its "tx" record to
 * a position, then to a growing memory buffer, with a plain file stream behind it. A mutex-guarded
 * cache spares repeated reads and is emptied when the database closes.
 */
#include "txdb-leveldb.h"

#include "bignum.h"
#include "check.h"
#include "block.h"
#include "blockfile.h"
#include "timedata.h"
#include "txcheck.h"
#include "util.h"
#include "utilstrencodings.h"

#include <algorithm>
#include <cinttypes>
#include <deque>
#include <map>
#include <cstring>
#include <cstdlib>
#include <stdexcept>

#include <boost/filesystem/operations.hpp>

#include <leveldb/cache.h>
#include <leveldb/filter_policy.h>

leveldb::DB* txdb = nullptr;
bool fUseFastIndex = false;

namespace {

// The block cache and filter policy of the open txdb. The database uses them
// for as long as it is open, so they live beside it rather than in the object
// that happened to open it.
leveldb::Cache* pBlockCache = nullptr;
const leveldb::FilterPolicy* pFilterPolicy = nullptr;

leveldb::Slice ToSlice(const CDataStream& ss)
{
    // The slice only points into the stream, so the stream must outlive the database call. An
    // empty stream has no element 0 to take the address of.
    return ss.empty() ? leveldb::Slice() : leveldb::Slice(&ss[0], ss.size());
}

// The database is deleted before the filter policy and the cache, as it may use both until it is
// gone. Deleting null does nothing and each pointer is reset, so this also works after a failed
// open or when called twice.
void CloseSharedDatabase()
{
    ForgetCachedTransactions();
    delete txdb;
    txdb = nullptr;
    delete pFilterPolicy;
    pFilterPolicy = nullptr;
    delete pBlockCache;
    pBlockCache = nullptr;
}

// -dbcache in whole MiB, as a byte count that cannot overflow.
size_t DbCacheBytes()
{
    const int64_t nRequested = GetArg("-dbcache", DEFAULT_DB_CACHE_MB);
    // Clamps to the allowed range: 0 becomes 1 and 5000 becomes 2047.
    const int64_t nMiB = std::max(MIN_DB_CACHE_MB, std::min(MAX_DB_CACHE_MB, nRequested));
    if (nMiB != nRequested)
        LogPrintf("Index database cache -dbcache=%" PRId64 " is outside %" PRId64 "..%" PRId64 " MiB, using %" PRId64 " MiB\n",
                  nRequested, MIN_DB_CACHE_MB, MAX_DB_CACHE_MB, nMiB);
    // The largest result is 2047 * 1,048,576 = 2,146,435,072, which still fits a 32-bit size_t.
    return (size_t)nMiB << 20;
}

} // namespace

void init_blockindex(leveldb::Options& options, bool fRemoveOld)
{
    const boost::filesystem::path directory = GetDataDir() / "txleveldb";

    if (fRemoveOld) {
        boost::filesystem::remove_all(directory);
        // Numbering starts at 1 and stops at the first missing file: with blk0001.dat, blk0002.dat
        // and blk0004.dat present, the first two go and the last stays.
        for (unsigned int nFile = 1;; nFile++) {
            const boost::filesystem::path blockFile = GetDataDir() / strprintf("blk%04u.dat", nFile);
            if (!boost::filesystem::exists(blockFile))
                break;
            boost::filesystem::remove(blockFile);
        }
    }

    // Does nothing when the directory exists already; after a removal it makes a fresh one,
    // parents included.
    boost::filesystem::create_directories(directory);
    LogPrintf("Opening LevelDB in %s\n", directory.string().c_str());
    // On failure LevelDB leaves null in txdb, so the cleanup in CTxDB::Open has no half-open
    // database to delete.
    leveldb::Status status = leveldb::DB::Open(options, directory.string(), &txdb);
    if (!status.ok())
        throw std::runtime_error(strprintf("init_blockindex(): error opening database environment %s", status.ToString().c_str()));
}

CTxDB::CTxDB(const char* pszMode)
    : pDatabase(nullptr), activeBatch(nullptr), fReadOnlyMode(true), nIndexVersion(0)
{
    if (pszMode == nullptr)
        FatalMisuse("CTxDB() : pszMode");
    // "r" gives a read-only object, "r+" and "cr+" writable ones. A 'c' alone does not allow
    // writes; WriteVersion lifts the restriction for its own record.
    fReadOnlyMode = (!strchr(pszMode, '+') && !strchr(pszMode, 'w'));

    // An attaching object skips the version check, which the opening object has passed, so its
    // nIndexVersion stays 0 and its dbOptions keep their defaults.
    if (txdb) {
        pDatabase = txdb;
        return;
    }
    Open(pszMode);
}

void CTxDB::Open(const char* pszMode)
{
    const bool fCreate = strchr(pszMode, 'c') != nullptr;

    pBlockCache = leveldb::NewLRUCache(DbCacheBytes());
    // Ten bits per key make about one lookup in a hundred for an absent key read a block
    // needlessly; the others are mostly settled by the filter alone.
    pFilterPolicy = leveldb::NewBloomFilterPolicy(10);
    dbOptions.block_cache = pBlockCache;
    dbOptions.filter_policy = pFilterPolicy;
    // A missing database is therefore no error here. It shows up below as a version record that is
    // NOT_FOUND.
    dbOptions.create_if_missing = true;

    // A failed open releases the cache and the filter policy as well; otherwise the next attempt
    // would overwrite both pointers and leak the objects.
    try {
        init_blockindex(dbOptions, false);
    } catch (...) {
        CloseSharedDatabase();
        throw;
    }
    // Has to be set before the version is read, because ReadRaw answers READ_ERROR while pDatabase
    // is null.
    pDatabase = txdb;

    // Only a version that was read and is older may wipe the index: a record we
    // cannot read says nothing about the index's age, and wiping would delete
    // every block file. Checksums are verified here, so damaged bytes that
    // happen to decode as an older version count as unreadable, not as old.
    std::string strValue;
    // Each outcome has its own path: a found record is compared, an unreadable one refuses the
    // index, and an absent one is written only if the mode holds 'c'. Without 'c' the database
    // opens with no version record.
    const RecordState state = ReadRaw(SerializeKey(std::string("version")), strValue, true);
    if (state == RecordState::FOUND) {
        if (!DecodeValue(strValue, nIndexVersion))
            RefuseDamagedIndex("cannot be decoded");
        LogPrintf("Transaction index version is %d\n", nIndexVersion);

        // Only a lower number triggers the rebuild: 70508 wipes the index, while 70509 or anything
        // higher is kept as it stands.
        if (nIndexVersion < DATABASE_VERSION) {
            LogPrintf("Required index version is %d, removing old database\n", DATABASE_VERSION);
            // The database must be closed before its directory is removed. Only the handle is
            // deleted, not the cache and filter policy, because dbOptions still points at them for
            // the reopening below.
            delete txdb;
            txdb = nullptr;
            pDatabase = nullptr;
            TxnDiscard();
            try {
                init_blockindex(dbOptions, true);
            } catch (...) {
                CloseSharedDatabase();
                throw;
            }
            pDatabase = txdb;
            WriteVersion();
        }
    } else if (state == RecordState::READ_ERROR) {
        RefuseDamagedIndex("cannot be read");
    } else if (fCreate) {
        WriteVersion();
    }

    LogPrintf("Opened LevelDB successfully\n");
}

void CTxDB::RefuseDamagedIndex(const char* what)
{
    // Closed again, so a later CTxDB checks afresh instead of attaching to it.
    CloseSharedDatabase();
    // The shared handle is gone, so the copy held here would dangle.
    pDatabase = nullptr;
    const std::string strError = strprintf(
        "CTxDB() : the index version record in %s %s; the index and the block files were left untouched",
        (GetDataDir() / "txleveldb").string().c_str(), what);
    ReportError("%s", strError.c_str());
    throw std::runtime_error(strError);
}

// Write aborts the process on a read-only object, yet the version record must be written even when
// the opening mode was read-only. The flag is lifted for this one write and then restored.
// nIndexVersion changes only once the write succeeded.
bool CTxDB::WriteVersion()
{
    const bool fReadOnly = fReadOnlyMode;
    fReadOnlyMode = false;
    const bool fWritten = Write(std::string("version"), DATABASE_VERSION);
    fReadOnlyMode = fReadOnly;
    if (fWritten)
        nIndexVersion = DATABASE_VERSION;
    return fWritten;
}

// Drops an uncommitted batch but leaves the shared database open for other objects.
CTxDB::~CTxDB()
{
    TxnDiscard();
}

// Each CTxDB holds its own copy of the handle, and only this object's copy is reset here; another
// object still in use would be left pointing at a deleted database.
void CTxDB::Close()
{
    CloseSharedDatabase();
    pDatabase = nullptr;
    TxnDiscard();
}

void CTxDB::FatalMisuse(const char* what)
{
    // Programming errors only: no outside input reaches these paths.
    AbortProcess(std::string("ERROR: ") + what);
}

bool CTxDB::TxnBegin()
{
    if (activeBatch)
        FatalMisuse("CTxDB::TxnBegin() : !activeBatch");
    // The batch stays empty until TxnCommit. Until then its being non-null is what marks a batch
    // as open and sends writes to mapPendingWrites.
    activeBatch = new leveldb::WriteBatch();
    return true;
}

// Copies the pending operations into the LevelDB batch, which is applied as a whole or not at all,
// so readers of the database never see half of it.
bool CTxDB::TxnCommit()
{
    if (!activeBatch)
        FatalMisuse("CTxDB::TxnCommit() : activeBatch");
    // Only each key's last operation is kept, so the order between keys
    // cannot change what the database ends up holding.
    for (const auto& pending : mapPendingWrites) {
        if (pending.second.fDeleted)
            activeBatch->Delete(pending.first);
        else
            activeBatch->Put(pending.first, pending.second.strValue);
    }
    // The default options do not sync, so a machine crash can lose the latest commits. A closed
    // database is turned into an error status and takes the same path as a failed write.
    leveldb::Status status = pDatabase ? pDatabase->Write(leveldb::WriteOptions(), activeBatch)
                                       : leveldb::Status::IOError("index database is closed");
    // Runs before the status is looked at, so a failed commit also leaves no batch open and
    // TxnBegin may be called again.
    TxnDiscard();
    if (!status.ok()) {
        LogPrintf("LevelDB batch commit failure: %s\n", status.ToString().c_str());
        return false;
    }
    return true;
}

// Harmless without an open batch. The map is cleared together with the batch, or stale writes
// would leak into the next one.
void CTxDB::TxnDiscard()
{
    delete activeBatch;
    activeBatch = nullptr;
    mapPendingWrites.clear();
}

bool CTxDB::ScanBatch(const CDataStream& key, std::string* value, bool* deleted) const
{
    if (!activeBatch)
        FatalMisuse("CTxDB::ScanBatch() : activeBatch");
    *deleted = false;
    // The map is keyed by the serialised bytes, exactly as WriteRaw and EraseRaw store them.
    // Putting a key and then erasing it leaves one entry, marked deleted, and the value is then
    // left untouched.
    const auto it = mapPendingWrites.find(key.str());
    if (it == mapPendingWrites.end())
        return false;
    *deleted = it->second.fDeleted;
    if (!it->second.fDeleted)
        *value = it->second.strValue;
    return true;
}

// The batch decides first: a pending put supplies the value and a pending delete answers
// NOT_FOUND, both without asking the database. Only keys the batch does not touch are looked up
// there.
CTxDB::RecordState CTxDB::ReadRaw(const CDataStream& ssKey, std::string& strValue, bool fVerifyChecksums) const
{
    if (activeBatch) {
        bool fDeleted = false;
        if (ScanBatch(ssKey, &strValue, &fDeleted))
            return fDeleted ? RecordState::NOT_FOUND : RecordState::FOUND;
    }
    if (!pDatabase)
        return RecordState::READ_ERROR;
    leveldb::ReadOptions options;
    options.verify_checksums = fVerifyChecksums;
    leveldb::Status status = pDatabase->Get(options, ToSlice(ssKey), &strValue);
    if (status.ok())
        return RecordState::FOUND;
    // Absence is an ordinary answer and is not logged, unlike a real read failure.
    if (status.IsNotFound())
        return RecordState::NOT_FOUND;
    LogPrintf("LevelDB read failure: %s\n", status.ToString().c_str());
    return RecordState::READ_ERROR;
}

bool CTxDB::WriteRaw(const CDataStream& ssKey, const CDataStream& ssValue)
{
    if (activeBatch) {
        // Creates the entry or reuses the one there, so a put after a delete of the same key wins.
        PendingWrite& pending = mapPendingWrites[ssKey.str()];
        pending.fDeleted = false;
        pending.strValue = ssValue.str();
        return true;
    }
    if (!pDatabase)
        return false;
    leveldb::Status status = pDatabase->Put(leveldb::WriteOptions(), ToSlice(ssKey), ToSlice(ssValue));
    if (!status.ok()) {
        LogPrintf("LevelDB write failure: %s\n", status.ToString().c_str());
        return false;
    }
    return true;
}

bool CTxDB::EraseRaw(const CDataStream& ssKey)
{
    if (activeBatch) {
        // A delete is recorded rather than the entry dropped: without the marker, a read through
        // the batch would fall through to the value still stored in the database.
        PendingWrite& pending = mapPendingWrites[ssKey.str()];
        pending.fDeleted = true;
        pending.strValue.clear();
        return true;
    }
    leveldb::Status status = pDatabase->Delete(leveldb::WriteOptions(), ToSlice(ssKey));
    return (status.ok() || status.IsNotFound());
}

CTxDB::RecordState CTxDB::ExistsRaw(const CDataStream& ssKey) const
{
    if (activeBatch) {
        std::string strValue;
        bool fDeleted = false;
        if (ScanBatch(ssKey, &strValue, &fDeleted) && !fDeleted)
            return RecordState::FOUND;
    }
    if (!pDatabase)
        return RecordState::READ_ERROR;
    std::string strValue;
    // LevelDB has no lookup for existence alone, so the value is fetched and thrown away. It is
    // not decoded.
    leveldb::Status status = pDatabase->Get(leveldb::ReadOptions(), ToSlice(ssKey), &strValue);
    if (status.ok())
        return RecordState::FOUND;
    if (status.IsNotFound())
        return RecordState::NOT_FOUND;
    LogPrintf("LevelDB read failure: %s\n", status.ToString().c_str());
    return RecordState::READ_ERROR;
}

// ---------------------------------------------------------------------------
// Typed records
// ---------------------------------------------------------------------------

CTxDB::RecordState CTxDB::FindTxIndex(const uint256& hash, CTxIndex& txindex)
{
    txindex.SetNull();
    std::string strValue;
    // All record kinds share one key space; the leading string keeps a "tx" record apart from a
    // "blockindex" record.
    const RecordState state = ReadRaw(SerializeKey(std::make_pair(std::string("tx"), hash)), strValue);
    if (state != RecordState::FOUND)
        return state;
    if (!DecodeValue(strValue, txindex)) {
        // A torn or damaged record: whatever it held is unknown, not absent.
        txindex.SetNull();
        LogPrintf("CTxDB::FindTxIndex() : undecodable record for %s\n", hash.ToString().c_str());
        return RecordState::READ_ERROR;
    }
    return RecordState::FOUND;
}

// Looks only for the key, so a record that does not decode is FOUND here but a READ_ERROR in
// FindTxIndex.
CTxDB::RecordState CTxDB::FindTx(const uint256& hash)
{
    return ExistsRaw(SerializeKey(std::make_pair(std::string("tx"), hash)));
}

bool CTxDB::ReadTxIndex(const uint256& hash, CTxIndex& txindex)
{
    return FindTxIndex(hash, txindex) == RecordState::FOUND;
}

// Replaces the whole record, spent markers included, so txindex must carry the markers that are to
// be kept.
bool CTxDB::UpdateTxIndex(const uint256& hash, const CTxIndex& txindex)
{
    return Write(std::make_pair(std::string("tx"), hash), txindex);
}

bool CTxDB::AddTxIndex(const CTransaction& tx, const CDiskTxPos& pos, int nHeight)
{
    (void)nHeight;
    // Every output starts unspent: a transaction with three outputs gets three null positions.
    // Writing over an existing record resets its markers in the same way. The height does not
    // enter the record.
    const CTxIndex txindex(pos, tx.vout.size());
    return Write(std::make_pair(std::string("tx"), tx.GetHash()), txindex);
}

bool CTxDB::EraseTxIndex(const CTransaction& tx)
{
    return Erase(std::make_pair(std::string("tx"), tx.GetHash()));
}

bool CTxDB::ContainsTx(const uint256& hash)
{
    return FindTx(hash) == RecordState::FOUND;
}

// Finds the position in the index, then reads the transaction from its block file. False does not
// tell an absent record from a read failure, and txindex may be filled even when the file read
// fails.
bool CTxDB::ReadDiskTx(const uint256& hash, CTransaction& tx, CTxIndex& txindex)
{
    tx.SetNull();
    if (!ReadTxIndex(hash, txindex))
        return false;
    return ReadTransactionFromDisk(tx, txindex.pos);
}

bool CTxDB::ReadDiskTx(const uint256& hash, CTransaction& tx)
{
    CTxIndex txindex;
    return ReadDiskTx(hash, tx, txindex);
}

// Only the hash of the outpoint is used; whether the transaction has that output is left to the
// caller.
bool CTxDB::ReadDiskTx(const COutPoint& outpoint, CTransaction& tx, CTxIndex& txindex)
{
    return ReadDiskTx(outpoint.hash, tx, txindex);
}

bool CTxDB::ReadDiskTx(const COutPoint& outpoint, CTransaction& tx)
{
    CTxIndex txindex;
    return ReadDiskTx(outpoint.hash, tx, txindex);
}

bool CTxDB::WriteBlockIndex(const CDiskBlockIndex& blockindex)
{
    // Computing the key also fills the entry's cached hashBlock before Write serialises it, so the
    // stored record carries the hash that CalcBlockHash may later return under fUseFastIndex.
    return Write(std::make_pair(std::string("blockindex"), blockindex.CalcBlockHash()), blockindex);
}

bool CTxDB::ReadHashBestChain(uint256& hashBestChainOut)
{
    // False covers an absent record as well as a failed or undecodable read.
    return Read(std::string("hashBestChain"), hashBestChainOut);
}

bool CTxDB::WriteHashBestChain(const uint256& hashBestChainIn)
{
    return Write(std::string("hashBestChain"), hashBestChainIn);
}

bool CTxDB::ReadBestInvalidTrust(CBigNum& bnBestInvalidTrust)
{
    return Read(std::string("bnBestInvalidTrust"), bnBestInvalidTrust);
}

bool CTxDB::WriteBestInvalidTrust(const CBigNum& bnBestInvalidTrust)
{
    return Write(std::string("bnBestInvalidTrust"), bnBestInvalidTrust);
}

// Reads the whole list, appends and writes it back, so the cost grows with its length. With A and
// B stored, adding A writes nothing and adding C stores A, B, C. Inside a batch the read sees
// earlier additions, so several in one batch build on each other.
bool CTxDB::WriteAddrIndex(const uint160& addrId, const uint256& txHash)
{
    const std::pair<std::string, uint160> key = std::make_pair(std::string("adr"), addrId);
    // A list the database failed to hand over is not an absent list: a fresh
    // list written over it would drop every hash it holds.
    std::string strValue;
    const RecordState state = ReadRaw(SerializeKey(key), strValue);
    if (state == RecordState::READ_ERROR)
        return false;
    std::vector<uint256> txHashes;
    if (state == RecordState::FOUND) {
        if (!DecodeValue(strValue, txHashes))
            txHashes.clear(); // undecodable: start afresh rather than keep a torn tail
        else if (std::find(txHashes.begin(), txHashes.end(), txHash) != txHashes.end())
            return true;
    }
    txHashes.push_back(txHash);
    return Write(key, txHashes);
}

bool CTxDB::ReadAddrIndex(const uint160& addrId, std::vector<uint256>& txHashes)
{
    return Read(std::make_pair(std::string("adr"), addrId), txHashes);
}

// ---------------------------------------------------------------------------
// Record helpers
// ---------------------------------------------------------------------------

std::string CDiskTxPos::ToString() const
{
    return strprintf("(nFile=%u, nBlockPos=%u, nTxPos=%u)", nFile, nBlockPos, nTxPos);
}

// Pointers mean nothing on disk, so the neighbours are kept as hashes. An entry without a parent
// or a best-chain successor gets a zero hash there. pindex must not be null.
CDiskBlockIndex::CDiskBlockIndex(const CBlockIndex* pindex) : CBlockIndex(*pindex)
{
    hashPrev = (pprev ? pprev->GetBlockHash() : uint256());
    hashNext = (pnext ? pnext->GetBlockHash() : uint256());
}

uint256 CDiskBlockIndex::CalcBlockHash() const
{
    // The stored hash is used only if the option is on, the entry is more than 86,400 seconds old
    // and a hash is present; otherwise the header is hashed again.
    if (fUseFastIndex && (int64_t)nTime < GetAdjustedTime() - 24 * 60 * 60 && !hashBlock.IsNull())
        return hashBlock;

    // Only the header fields are filled in. The parent comes from hashPrev rather than pprev,
    // because an entry just read from the database has its hashes but not yet its pointers.
    CBlock block;
    block.nVersion = nVersion;
    block.hashPrevBlock = hashPrev;
    block.hashMerkleRoot = hashMerkleRoot;
    block.nTime = nTime;
    block.nBits = nBits;
    block.nNonce = nNonce;
    hashBlock = block.GetHash();
    return hashBlock;
}

namespace {

// A read stream over bytes in memory that tells running out of them apart
// from other decoding failures.
class CMemoryReader : public CStreamState
{
public:
    // Keeps pointers into the caller's buffer without copying, so the buffer must stay in place
    // while the reader is used.
    CMemoryReader(const char* pbeginIn, size_t nSizeIn, int nTypeIn, int nVersionIn)
        : p(pbeginIn), pend(pbeginIn + nSizeIn), nType(nTypeIn), nVersion(nVersionIn)
    {
    }

    int GetType() const { return nType; }
    int GetVersion() const { return nVersion; }
    bool RanShort() const { return fShort; }

    CMemoryReader& read(char* pch, size_t nSize)
    {
        // Compares with the bytes left instead of advancing p first, so a huge length from damaged
        // data cannot overflow the pointer. fShort is set before setstate, which may throw.
        if (nSize > (size_t)(pend - p)) {
            fShort = true;
            setstate(STREAM_FAILBIT, "CMemoryReader::read : end of data");
            return *this; // never copy from beyond the buffer, whatever the mask
        }
        memcpy(pch, p, nSize);
        p += nSize;
        return *this;
    }

    template <typename T>
    CMemoryReader& operator>>(T& obj)
    {
        ::Unserialize(*this, obj);
        return *this;
    }

private:
    const char* p;
    const char* pend;
    int nType;
    int nVersion;
    bool fShort = false;
};

// A first read takes this many bytes, enough for nearly every transaction;
// a longer one is read again with a buffer eight times larger, up to one that
// holds the largest block. Beyond that (only damaged data gets there) the
// file is read as a stream, as it always was.
const size_t TX_READ_FIRST = 1024;
const size_t TX_READ_MOST = 16 * 1024 * 1024;
static_assert(TX_READ_MOST >= MAX_BLOCK_SIZE, "a buffered read holds any transaction of a block");

// TOO_LONG is no failure and is not logged: it tells the caller to read the file as a stream
// instead.
enum class BufferedRead { DONE, FAILED, TOO_LONG };

// Reads the transaction at pos through the block files' kept descriptors;
// nReadId is the id of the descriptor read through.
BufferedRead ReadTransactionBuffered(CTransaction& tx, const CDiskTxPos& pos, uint64_t& nReadId)
{
    // The first attempt uses the stack, so a short transaction needs no heap buffer.
    char first[TX_READ_FIRST];
    std::vector<char> vBuffer;
    char* pbuf = first;
    size_t nBuffer = sizeof(first);
    while (true) {
        // Each round reads again from the start of the transaction. Fewer bytes than asked for
        // means the file ends there.
        const long nRead = ReadBlockFileAt(pos.nFile, pos.nTxPos, pbuf, nBuffer, &nReadId);
        if (nRead < 0) {
            ReportError("CTransaction::ReadFromDisk() : OpenBlockFile failed");
            return BufferedRead::FAILED;
        }
        CMemoryReader reader(pbuf, (size_t)nRead, SER_DISK, CLIENT_VERSION);
        try {
            reader >> tx;
            return BufferedRead::DONE;
        } catch (const std::exception&) {
            // Running out of a full buffer says nothing yet: read more.
            if (!reader.RanShort() || (size_t)nRead < nBuffer) {
                // Reached when the data is malformed or the file ended. With 500 bytes left in the
                // file, the first read returns 500 of 1024, so running short means truncation. A
                // 3,000-byte transaction fills all 1024 bytes instead and gets a second round with
                // 8192.
                ReportError("%s() : deserialize or I/O error", "bool CTransaction::ReadFromDisk(CDiskTxPos, FILE **)");
                return BufferedRead::FAILED;
            }
        }
        // The sizes run 1024, 8192, 65,536, 524,288 and 4,194,304; the next, 33,554,432, exceeds
        // the limit. The largest buffer really used is thus 4,194,304 bytes, which must stay above
        // MAX_BLOCK_SIZE if these constants change.
        if (nBuffer * 8 > TX_READ_MOST)
            return BufferedRead::TOO_LONG;
        nBuffer *= 8;
        vBuffer.resize(nBuffer);
        // Taken after the resize, which may have moved the storage.
        pbuf = vBuffer.data();
    }
}

struct CachedTransaction {
    CTransaction tx;
    uint64_t nReadId;
};

// Guards the map and the queue together; they must hold the same positions, or eviction would miss
// entries.
Mutex cs_cachedTransactions;
std::map<CDiskTxPos, CachedTransaction> mapCachedTransactions GUARDED_BY(cs_cachedTransactions);
// The positions in mapCachedTransactions, oldest first, each once.
std::deque<CDiskTxPos> dequeCachedPositions GUARDED_BY(cs_cachedTransactions);

} // namespace

// The lock is not held during the disk read, so a slow read does not block other threads. Two
// threads may then read the same position at once, and the insertion below copes with that.
bool ReadPrevTransaction(CTransaction& tx, const CDiskTxPos& pos)
{
    {
        ExclusiveLock<Mutex> lock(cs_cachedTransactions);
        const auto it = mapCachedTransactions.find(pos);
        // An entry read through an earlier descriptor is not used; the transaction is read again
        // and the entry replaced.
        if (it != mapCachedTransactions.end() && it->second.nReadId == BlockFileReadId(pos.nFile)) {
            tx = it->second.tx;
            return true;
        }
    }
    uint64_t nReadId = 0;
    const BufferedRead result = ReadTransactionBuffered(tx, pos, nReadId);
    if (result == BufferedRead::TOO_LONG)
        return ReadTransactionFromDisk(tx, pos);
    if (result != BufferedRead::DONE)
        return false;
    ExclusiveLock<Mutex> lock(cs_cachedTransactions);
    const auto inserted = mapCachedTransactions.insert(std::make_pair(pos, CachedTransaction{tx, nReadId}));
    if (!inserted.second) {
        // The position is already queued, so only the entry is replaced. Queuing it again would
        // let the first copy evict it early and break the rule of one queue entry per position.
        inserted.first->second = CachedTransaction{tx, nReadId};
    } else {
        dequeCachedPositions.push_back(pos);
        // The 1,025th position pushes out the oldest. A hit does not move an entry back, so
        // eviction follows insertion order, not use.
        if (dequeCachedPositions.size() > MAX_CACHED_TRANSACTIONS) {
            mapCachedTransactions.erase(dequeCachedPositions.front());
            dequeCachedPositions.pop_front();
        }
    }
    return true;
}

void ForgetCachedTransactions()
{
    ExclusiveLock<Mutex> lock(cs_cachedTransactions);
    mapCachedTransactions.clear();
    dequeCachedPositions.clear();
}

bool ReadTransactionFromDisk(CTransaction& tx, const CDiskTxPos& pos, FILE** pfileRet)
{
    // The buffered path has no FILE to hand over, so it serves only callers that did not ask for
    // one. Both success and failure are final there; only TOO_LONG goes on to the stream below.
    if (!pfileRet) {
        uint64_t nReadId = 0;
        const BufferedRead result = ReadTransactionBuffered(tx, pos, nReadId);
        if (result != BufferedRead::TOO_LONG)
            return result == BufferedRead::DONE;
    }

    // The CAutoFile closes the file on every return below, except where release() passes it to the
    // caller.
    CAutoFile filein(OpenBlockFile(pos.nFile, 0, pfileRet ? "rb+" : "rb"), SER_DISK, CLIENT_VERSION);
    if (filein.IsNull())
        return ReportError("CTransaction::ReadFromDisk() : OpenBlockFile failed");

    if (fseek(filein.Get(), pos.nTxPos, SEEK_SET) != 0)
        return ReportError("CTransaction::ReadFromDisk() : fseek failed");

    try {
        filein >> tx;
    } catch (const std::exception&) {
        return ReportError("%s() : deserialize or I/O error", "bool CTransaction::ReadFromDisk(CDiskTxPos, FILE **)");
    }

    if (pfileRet) {
        // Reading moved the file position past the transaction, so it is set back to the start
        // before the file is handed over.
        if (fseek(filein.Get(), pos.nTxPos, SEEK_SET) != 0)
            return ReportError("CTransaction::ReadFromDisk() : second fseek failed");
        *pfileRet = filein.release();
    }
    return true;
}
