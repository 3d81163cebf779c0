#ifndef TAVRIN_SMSGDB_H
#define TAVRIN_SMSGDB_H

// The message database: one LevelDB folder "smsgDB" in the network's data
// directory holding the public keys learned for addresses ("pk" + key id),
// the inbox ("im"), the outbox copies of sent messages ("sm") and the queue of
// messages waiting for their proof of work ("qm"). Message keys are 18 bytes:
// the folder's two letters, the header's 8 timestamp bytes as stored and the
// first 8 bytes of the encrypted payload, so one folder is walked in the byte
// order of the little-endian times, which is not time order.

#include "pubkey.h"
#include "serialize.h"
#include "smsgstate.h"
#include "sync.h"

#include <cstdint>
#include <string>
#include <vector>

#include <leveldb/db.h>
#include <leveldb/write_batch.h>

namespace leveldb {
class Env;
}

static const uint8_t SECMSG_STATUS_UNREAD = 0x01;

// One stored message: an inbox record, an outbox copy or a queued message.
class SecMsgStored
{
public:
    int64_t nTimeReceived = 0; // Unix time at which it was filed
    uint8_t nStatus = 0;       // SECMSG_STATUS_UNREAD for an inbox message not yet shown
    uint16_t nFolder = 0;      // always 0
    std::string strAddrTo;     // the own address that decrypted it (inbox), the destination (queue, outbox)
    std::string strAddrOutbox; // outbox copy: the own address it is encrypted to; else empty
    std::vector<uint8_t> vchMessage; // the 104-byte header, then the encrypted payload

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        s << nTimeReceived << nStatus << nFolder << strAddrTo << strAddrOutbox << vchMessage;
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        s >> nTimeReceived >> nStatus >> nFolder >> strAddrTo >> strAddrOutbox >> vchMessage;
    }
};

// The 18-byte key of a message record of a folder ("im", "sm", "qm"): the
// prefix, the header's timestamp bytes and the first 8 payload bytes (zeros
// for a shorter payload). vchMessage holds header and payload.
void SecMsgStoredKey(const char* pszFolder, const std::vector<uint8_t>& vchMessage, uint8_t chKey[18]);

// The process-wide handle, null while closed. Opened by the first successful
// SecMsgDB::Open; closed only when messaging stops.
extern leveldb::DB* smsgDB GUARDED_BY(cs_smsgDB);
// The LevelDB environment smsgDB is opened in; null for LevelDB's default.
// Tests put one in that fails writes.
extern leveldb::Env* pSecMsgDBEnv;

// Closes smsgDB and clears the handle (nothing when closed). Every SecMsgDB
// made before must be gone.
void SecMsgDBClose() EXCLUSIVE_LOCKS_REQUIRED(cs_smsgDB);

// Replays a write batch to find what it last did to one key.
class SecMsgBatchScanner : public leveldb::WriteBatch::Handler
{
public:
    std::string strNeedleKey;
    bool* pfDeleted = nullptr;
    std::string* pstrFoundValue = nullptr;
    bool fFound = false;

    ~SecMsgBatchScanner() override = default;
    void Put(const leveldb::Slice& key, const leveldb::Slice& value) override;
    void Delete(const leveldb::Slice& key) override;
};

// A short-lived access object over smsgDB, used under cs_smsgDB from its
// making to its end. Writes may be collected in a batch (TxnBegin ...
// TxnCommit) and committed in one write; while a batch is open,
// reads and existence tests see its pending writes first, the folder walks do
// not. Ending the object drops an uncommitted batch; it never closes smsgDB.
// Every operation answers false while no database is open, and none throws.
class SecMsgDB
{
public:
    SecMsgDB() = default;
    ~SecMsgDB();
    SecMsgDB(const SecMsgDB&) = delete;
    SecMsgDB& operator=(const SecMsgDB&) = delete;

    // Reuses the open handle, or opens the database; without "c" in pszMode
    // the folder must exist already. False (logged) when it does not or
    // LevelDB refuses.
    bool Open(const char* pszMode) EXCLUSIVE_LOCKS_REQUIRED(cs_smsgDB);

    // Whether the open batch touches the key; then *pfDeleted says whether its
    // last operation was a deletion, and strValue holds what it wrote.
    bool ScanBatch(const CDataStream& key, std::string* pstrValue, bool* pfDeleted) const
        EXCLUSIVE_LOCKS_REQUIRED(cs_smsgDB);

    // Opens a batch unless one is open; true.
    bool TxnBegin() EXCLUSIVE_LOCKS_REQUIRED(cs_smsgDB);
    // Writes the batch and drops it whatever the outcome: synchronously
    // (flushed to disk when it returns) unless fSync is false, when a crash
    // of the machine, not of the process, may still lose it. False without a
    // batch, or (logged) when the write fails: none of its writes is then
    // made, and the caller must treat them as lost.
    bool TxnCommit(bool fSync = true) EXCLUSIVE_LOCKS_REQUIRED(cs_smsgDB);
    // Drops the batch unwritten; true.
    bool TxnAbort() EXCLUSIVE_LOCKS_REQUIRED(cs_smsgDB);

    bool ReadPK(const CKeyID& addr, CPubKey& pubkey) EXCLUSIVE_LOCKS_REQUIRED(cs_smsgDB);
    bool WritePK(const CKeyID& addr, const CPubKey& pubkey) EXCLUSIVE_LOCKS_REQUIRED(cs_smsgDB);
    bool ExistsPK(const CKeyID& addr) EXCLUSIVE_LOCKS_REQUIRED(cs_smsgDB);

    // Steps it (a fresh iterator on smsgDB starts at the folder's first key)
    // to the next record of the folder pszPrefix names and reads it. False at
    // the folder's end. A record that does not decode is logged and passed
    // over, so one bad record hides none behind it.
    bool NextSmesg(leveldb::Iterator* it, const std::string& prefix, uint8_t* chKey, SecMsgStored& smsgStored)
        EXCLUSIVE_LOCKS_REQUIRED(cs_smsgDB);
    // The same walk, keys only.
    bool NextSmesgKey(leveldb::Iterator* it, const std::string& prefix, uint8_t* chKey)
        EXCLUSIVE_LOCKS_REQUIRED(cs_smsgDB);
    bool ReadSmesg(const uint8_t* chKey, SecMsgStored& smsgStored) EXCLUSIVE_LOCKS_REQUIRED(cs_smsgDB);
    bool WriteSmesg(const uint8_t* chKey, const SecMsgStored& smsgStored) EXCLUSIVE_LOCKS_REQUIRED(cs_smsgDB);
    bool ExistsSmesg(const uint8_t* chKey) EXCLUSIVE_LOCKS_REQUIRED(cs_smsgDB);
    // A key that is not there counts as erased.
    bool EraseSmesg(const uint8_t* chKey) EXCLUSIVE_LOCKS_REQUIRED(cs_smsgDB);

    leveldb::DB* pLevelDB = nullptr;
    leveldb::WriteBatch* pBatch = nullptr;
    // LevelDB's reason for the last write, erase or commit that failed here
    // (such as a full disk), to tell the user; empty while none did.
    std::string strWriteError;

private:
    // Reads the value of a key: from the open batch when it touches the key,
    // else from the database. False when absent (deleted in the batch
    // included) or on a logged read error.
    bool ReadValue(const CDataStream& ssKey, std::string& strValue) EXCLUSIVE_LOCKS_REQUIRED(cs_smsgDB);
    bool ExistsKey(const CDataStream& ssKey) EXCLUSIVE_LOCKS_REQUIRED(cs_smsgDB);
    // Into the open batch, else a synchronous write (a failure logged as
    // pszFailure and LevelDB's reason).
    template <typename T>
    bool Write(const CDataStream& ssKey, const T& obj, const char* pszFailure) EXCLUSIVE_LOCKS_REQUIRED(cs_smsgDB);
    // Positions it on the next key of the folder; false at its end.
    bool StepInFolder(leveldb::Iterator* it, const std::string& prefix, uint8_t* chKey)
        EXCLUSIVE_LOCKS_REQUIRED(cs_smsgDB);
};

#endif // TAVRIN_SMSGDB_H
