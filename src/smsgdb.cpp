/*
 * Keeps message records and public keys in LevelDB through one process-wide handle that SecMsgDB
 * objects borrow. Open must succeed before the other operations can do their work, because it
 * fills in pLevelDB. Keys are built as raw bytes by small helpers and values are serialized
 * objects, so a read goes from key to ReadValue to Decode. Writes and erases go straight to disk,
 * or into the batch once TxnBegin has made one. Lookups replay that batch before asking the
 * database, while folder walks see only what the iterator shows.
 */
#include "smsgdb.h"

#include "smsgmessage.h"
#include "util.h"
#include "version.h"

#include <boost/filesystem/operations.hpp>

#include <cstring>
#include <exception>

#include <leveldb/env.h>

leveldb::DB* smsgDB = nullptr;
leveldb::Env* pSecMsgDBEnv = nullptr;

namespace {

const size_t MESSAGE_KEY_BYTES = 18;

// The slice points into the stream and copies nothing, so the stream must outlive every use of it.
// An empty stream has no first element to take the address of and gets an empty slice.
leveldb::Slice ToSlice(const CDataStream& ss)
{
    return ss.empty() ? leveldb::Slice() : leveldb::Slice(&ss[0], ss.size());
}

CDataStream MessageKey(const uint8_t* chKey)
{
    CDataStream ss(SER_DISK, CLIENT_VERSION);
    ss.write((const char*)chKey, MESSAGE_KEY_BYTES);
    return ss;
}

CDataStream PublicKeyKey(const CKeyID& addr)
{
    CDataStream ss(SER_DISK, CLIENT_VERSION);
    // write() adds raw bytes without a length in front, so the key is exactly 2 + 20 = 22 bytes.
    // Changing this layout would leave stored public keys unfindable.
    ss.write("pk", 2);
    ss.write((const char*)addr.begin(), 20);
    return ss;
}

// A stored value read back; false (logged under the reader's name) when it
// does not decode.
template <typename T>
bool Decode(const std::string& strValue, T& obj, const char* pszReader)
{
    // Stream reads throw on a value that is too short or malformed, and the exception must end
    // here because callers expect false. The object may be partly filled by then.
    try {
        CDataStream ssValue(strValue.data(), strValue.data() + strValue.size(), SER_DISK, CLIENT_VERSION);
        ssValue >> obj;
    } catch (const std::exception& e) {
        SMSG_LOG("%s unserialize threw: %s.\n", pszReader, e.what());
        return false;
    }
    return true;
}

leveldb::WriteOptions SyncWrite()
{
    leveldb::WriteOptions options;
    options.sync = true;
    return options;
}

} // namespace

void SecMsgStoredKey(const char* pszFolder, const std::vector<uint8_t>& vchMessage, uint8_t chKey[18])
{
    // Clearing first gives missing parts a fixed value. With the 104-byte header and 5 payload
    // bytes the size is 109, below 112, so bytes 10 to 17 stay zero and the 5 bytes are not used.
    memset(chKey, 0, MESSAGE_KEY_BYTES);
    memcpy(chKey, pszFolder, 2);
    if (vchMessage.size() >= SECMSG_HEADER_BYTES)
        memcpy(chKey + 2, vchMessage.data() + SECMSG_OFS_TIMESTAMP, 8);
    if (vchMessage.size() >= SECMSG_HEADER_BYTES + 8)
        memcpy(chKey + 10, vchMessage.data() + SECMSG_HEADER_BYTES, 8);
}

void SecMsgDBClose()
{
    delete smsgDB;
    smsgDB = nullptr;
}

void SecMsgBatchScanner::Put(const leveldb::Slice& key, const leveldb::Slice& value)
{
    if (key.ToString() != strNeedleKey)
        return;
    // The batch is replayed in the order it was filled, so a later match overwrites an earlier one
    // and the last operation on the key wins. A Put after a Delete also takes the deletion mark
    // back.
    fFound = true;
    *pfDeleted = false;
    *pstrFoundValue = value.ToString();
}

void SecMsgBatchScanner::Delete(const leveldb::Slice& key)
{
    if (key.ToString() != strNeedleKey)
        return;
    // The text of an earlier Put is left in place, so the deletion flag must be looked at before
    // the value.
    fFound = true;
    *pfDeleted = true;
}

SecMsgDB::~SecMsgDB()
{
    delete pBatch;
}

bool SecMsgDB::Open(const char* pszMode)
{
    // LevelDB lets a folder be opened only once at a time, so an open handle is shared and pszMode
    // then has no effect.
    if (smsgDB) {
        pLevelDB = smsgDB;
        return true;
    }
    const bool fCreate = strchr(pszMode, 'c') != nullptr;
    const boost::filesystem::path fullpath = GetDataDir() / "smsgDB";
    boost::system::error_code ec;
    // With an error_code, a file system error reads as "no directory" instead of throwing.
    if (!fCreate && !boost::filesystem::is_directory(fullpath, ec)) {
        SMSG_LOG("SecMsgDB::open() - DB does not exist.\n");
        return false;
    }
    leveldb::Options options;
    options.create_if_missing = fCreate;
    if (pSecMsgDBEnv)
        options.env = pSecMsgDBEnv;
    leveldb::DB* pdb = nullptr;
    const leveldb::Status status = leveldb::DB::Open(options, fullpath.string(), &pdb);
    if (!status.ok()) {
        SMSG_LOG("SecMsgDB::open() - Error opening db: %s.\n", status.ToString().c_str());
        return false;
    }
    // The shared handle is set only after a successful open. A failed one leaves it null, and the
    // next Open tries again.
    smsgDB = pdb;
    pLevelDB = smsgDB;
    return true;
}

bool SecMsgDB::ScanBatch(const CDataStream& key, std::string* pstrValue, bool* pfDeleted) const
{
    if (!pBatch)
        return false;
    *pfDeleted = false;
    SecMsgBatchScanner scanner;
    scanner.strNeedleKey = key.str();
    scanner.pfDeleted = pfDeleted;
    scanner.pstrFoundValue = pstrValue;
    // Each lookup replays the whole batch, so its cost grows with the number of pending
    // operations.
    const leveldb::Status status = pBatch->Iterate(&scanner);
    if (!status.ok()) {
        SMSG_LOG("SecMsgDB ScanBatch error: %s\n", status.ToString().c_str());
        return false;
    }
    return scanner.fFound;
}

bool SecMsgDB::TxnBegin()
{
    // Batches do not nest: a second TxnBegin joins the open one, and the first commit or abort
    // ends it for both.
    if (!pBatch)
        pBatch = new leveldb::WriteBatch();
    return true;
}

bool SecMsgDB::TxnCommit(bool fSync)
{
    if (!pBatch)
        return false;
    // A closed database is turned into an ordinary error status, so it takes the same path as a
    // failed write: the batch is dropped and the reason kept in strWriteError.
    leveldb::Status status = pLevelDB ? pLevelDB->Write(fSync ? SyncWrite() : leveldb::WriteOptions(), pBatch)
                                      : leveldb::Status::IOError("message database is closed");
    delete pBatch;
    pBatch = nullptr;
    if (!status.ok()) {
        strWriteError = status.ToString();
        SMSG_LOG("SecMsgDB batch commit failure: %s\n", strWriteError.c_str());
        return false;
    }
    return true;
}

bool SecMsgDB::TxnAbort()
{
    delete pBatch;
    pBatch = nullptr;
    return true;
}

bool SecMsgDB::ReadValue(const CDataStream& ssKey, std::string& strValue)
{
    bool fDeleted = false;
    // When the batch touches the key it decides alone, so a pending deletion hides a value still
    // in the database.
    if (ScanBatch(ssKey, &strValue, &fDeleted))
        return !fDeleted;
    const leveldb::Status status = pLevelDB->Get(leveldb::ReadOptions(), ToSlice(ssKey), &strValue);
    if (status.ok())
        return true;
    // A missing key is a normal answer and is not logged; other failures are.
    if (!status.IsNotFound())
        SMSG_LOG("LevelDB read failure: %s\n", status.ToString().c_str());
    return false;
}

bool SecMsgDB::ExistsKey(const CDataStream& ssKey)
{
    std::string strValue;
    bool fDeleted = false;
    if (ScanBatch(ssKey, &strValue, &fDeleted) && !fDeleted)
        return true;
    const leveldb::Status status = pLevelDB->Get(leveldb::ReadOptions(), ToSlice(ssKey), &strValue);
    return !status.IsNotFound();
}

template <typename T>
bool SecMsgDB::Write(const CDataStream& ssKey, const T& obj, const char* pszFailure)
{
    CDataStream ssValue(SER_DISK, CLIENT_VERSION);
    ssValue << obj;
    // The batch copies key and value, so the local streams may go away. True here means only
    // queued: a disk error shows up at TxnCommit.
    if (pBatch) {
        pBatch->Put(ToSlice(ssKey), ToSlice(ssValue));
        return true;
    }
    const leveldb::Status status = pLevelDB->Put(SyncWrite(), ToSlice(ssKey), ToSlice(ssValue));
    if (!status.ok()) {
        strWriteError = status.ToString();
        SMSG_LOG("%s: %s\n", pszFailure, strWriteError.c_str());
    }
    return status.ok();
}

bool SecMsgDB::ReadPK(const CKeyID& addr, CPubKey& pubkey)
{
    std::string strValue;
    // The handle is tested first because ReadValue uses pLevelDB without checking it.
    return pLevelDB && ReadValue(PublicKeyKey(addr), strValue) && Decode(strValue, pubkey, "SecMsgDB::ReadPK()");
}

bool SecMsgDB::WritePK(const CKeyID& addr, const CPubKey& pubkey)
{
    return pLevelDB && Write(PublicKeyKey(addr), pubkey, "SecMsgDB write failure");
}

bool SecMsgDB::ExistsPK(const CKeyID& addr)
{
    if (!pLevelDB)
        return false;
    return ExistsKey(PublicKeyKey(addr));
}

bool SecMsgDB::StepInFolder(leveldb::Iterator* it, const std::string& prefix, uint8_t* chKey)
{
    // An iterator that is not valid is taken as fresh and sent to the folder's start. A caller
    // must therefore stop at the first false: after running off the end of the database, another
    // call would begin the folder again.
    if (it->Valid())
        it->Next();
    else
        it->Seek(prefix);
    for (; it->Valid(); it->Next()) {
        const leveldb::Slice key = it->key();
        // Keys are sorted by bytes, so the first one with another prefix ends the folder. A walk
        // of "im" stops at the first "pk" key, for example.
        if (key.size() < 2 || prefix.size() < 2 || memcmp(key.data(), prefix.data(), 2) != 0)
            return false;
        if (key.size() == MESSAGE_KEY_BYTES) {
            memcpy(chKey, key.data(), MESSAGE_KEY_BYTES);
            return true;
        }
        // No record of this folder has another length: a damaged key hides
        // nothing behind it.
        SMSG_DEBUG("SecMsgDB skipped a key of %u bytes.\n", (unsigned int)key.size());
    }
    return false;
}

bool SecMsgDB::NextSmesg(leveldb::Iterator* it, const std::string& prefix, uint8_t* chKey, SecMsgStored& smsgStored)
{
    if (!pLevelDB)
        return false;
    // chKey is filled before the record is decoded, so after a false return it may hold the key of
    // a skipped record.
    while (StepInFolder(it, prefix, chKey)) {
        if (Decode(it->value().ToString(), smsgStored, "SecMsgDB::NextSmesg()"))
            return true;
    }
    return false;
}

bool SecMsgDB::NextSmesgKey(leveldb::Iterator* it, const std::string& prefix, uint8_t* chKey)
{
    if (!pLevelDB)
        return false;
    return StepInFolder(it, prefix, chKey);
}

bool SecMsgDB::ReadSmesg(const uint8_t* chKey, SecMsgStored& smsgStored)
{
    std::string strValue;
    return pLevelDB && ReadValue(MessageKey(chKey), strValue) &&
           Decode(strValue, smsgStored, "SecMsgDB::ReadSmesg()");
}

bool SecMsgDB::WriteSmesg(const uint8_t* chKey, const SecMsgStored& smsgStored)
{
    return pLevelDB && Write(MessageKey(chKey), smsgStored, "SecMsgDB write failed");
}

bool SecMsgDB::ExistsSmesg(const uint8_t* chKey)
{
    if (!pLevelDB)
        return false;
    return ExistsKey(MessageKey(chKey));
}

bool SecMsgDB::EraseSmesg(const uint8_t* chKey)
{
    if (!pLevelDB)
        return false;
    const CDataStream ssKey = MessageKey(chKey);
    // In a batch the erase is only queued, and true says nothing yet about the disk.
    if (pBatch) {
        pBatch->Delete(ToSlice(ssKey));
        return true;
    }
    const leveldb::Status status = pLevelDB->Delete(SyncWrite(), ToSlice(ssKey));
    if (status.ok() || status.IsNotFound())
        return true;
    strWriteError = status.ToString();
    SMSG_LOG("SecMsgDB erase failed: %s\n", strWriteError.c_str());
    return false;
}
