#ifndef TAVRIN_TXDB_LEVELDB_H
#define TAVRIN_TXDB_LEVELDB_H

#include "blockindex.h"
#include "serialize.h"
#include "transaction.h"
#include "uint256.h"
#include "version.h"

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <leveldb/db.h>
#include <leveldb/write_batch.h>

class CBigNum;

// ---------------------------------------------------------------------------
// Index records
// ---------------------------------------------------------------------------

// Where a transaction lies in the block files: 12 bytes wherever stored. Null
// (all bits of nFile set) until set.
class CDiskTxPos
{
public:
    unsigned int nFile;
    unsigned int nBlockPos;
    // Counted from the start of the file.
    unsigned int nTxPos;

    CDiskTxPos() { SetNull(); }
    CDiskTxPos(unsigned int nFileIn, unsigned int nBlockPosIn, unsigned int nTxPosIn)
        : nFile(nFileIn), nBlockPos(nBlockPosIn), nTxPos(nTxPosIn) {}

    void SetNull()
    {
        nFile = (unsigned int)-1;
        nBlockPos = 0;
        nTxPos = 0;
    }
    bool IsNull() const { return (nFile == (unsigned int)-1); }

    friend bool operator==(const CDiskTxPos& a, const CDiskTxPos& b)
    {
        return (a.nFile == b.nFile && a.nBlockPos == b.nBlockPos && a.nTxPos == b.nTxPos);
    }
    friend bool operator!=(const CDiskTxPos& a, const CDiskTxPos& b) { return !(a == b); }
    // File, then block position, then transaction position.
    friend bool operator<(const CDiskTxPos& a, const CDiskTxPos& b)
    {
        if (a.nFile != b.nFile)
            return a.nFile < b.nFile;
        if (a.nBlockPos != b.nBlockPos)
            return a.nBlockPos < b.nBlockPos;
        return a.nTxPos < b.nTxPos;
    }

    // "(nFile=%u, nBlockPos=%u, nTxPos=%u)".
    std::string ToString() const;

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        s << nFile << nBlockPos << nTxPos;
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        s >> nFile >> nBlockPos >> nTxPos;
    }
};

// The spent-output reader sizes its batches by this.
static_assert(sizeof(CDiskTxPos) == 12, "a stored position is 12 bytes");

// The "tx" record: a transaction's position and, per output, the position of
// the transaction that spends it (null while unspent).
class CTxIndex
{
public:
    CDiskTxPos pos;
    std::vector<CDiskTxPos> vSpent;

    CTxIndex() { SetNull(); }
    CTxIndex(const CDiskTxPos& posIn, unsigned int nOutputs) : pos(posIn) { vSpent.resize(nOutputs); }

    void SetNull()
    {
        pos.SetNull();
        vSpent.clear();
    }
    bool IsNull() const { return pos.IsNull(); }

    friend bool operator==(const CTxIndex& a, const CTxIndex& b)
    {
        return (a.pos == b.pos && a.vSpent == b.vSpent);
    }
    friend bool operator!=(const CTxIndex& a, const CTxIndex& b) { return !(a == b); }

    // Confirmations of the block at pos: the best height minus the block's
    // height plus 1; 0 when its header cannot be read or the block is not on
    // the best chain. Defined with the merkle transactions (merkletx.cpp).
    int GetDepthInMainChain() const EXCLUSIVE_LOCKS_REQUIRED(cs_main);

    // A leading int32 stream version, except for hashing streams; the reader
    // skips it.
    template <typename Stream>
    void Serialize(Stream& s) const
    {
        if (!(s.GetType() & SER_GETHASH)) {
            int nVersion = s.GetVersion();
            s << nVersion;
        }
        s << pos << vSpent;
    }

    // vSpent grows in steps of at most 416,666 positions (5,000,000 bytes), so a
    // forged count fails at the end of the data instead of allocating it whole.
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        if (!(s.GetType() & SER_GETHASH)) {
            int nVersion = 0;
            s >> nVersion;
        }
        s >> pos >> vSpent;
    }
};

// Whether CDiskBlockIndex::CalcBlockHash may trust the stored hash of an entry
// older than a day (-fastindex, set by start-up before the index is loaded).
extern bool fUseFastIndex;

// The "blockindex" record: an index entry with its own hash and the hashes of
// its parent and best-chain successor. 260 bytes for a proof-of-stake entry,
// 220 for any other. The chain trust and the pointers are not stored.
class CDiskBlockIndex : public CBlockIndex
{
private:
    // Cached by CalcBlockHash; zero until first computed.
    mutable uint256 hashBlock;

public:
    uint256 hashPrev;
    uint256 hashNext;

    CDiskBlockIndex() {}
    // Copies every field of the entry; hashBlock starts at zero.
    explicit CDiskBlockIndex(const CBlockIndex* pindex);

    // The block's hash: the stored one for an entry older than a day when
    // fUseFastIndex is set, else the header hashed again (and cached).
    uint256 CalcBlockHash() const;

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        if (!(s.GetType() & SER_GETHASH)) {
            int nSerVersion = s.GetVersion();
            s << nSerVersion;
        }
        s << hashNext << nFile << nBlockPos << nHeight << nMint << nMoneySupply << nFlags << nStakeModifier;
        if (IsProofOfStake())
            s << prevoutStake << nStakeTime;
        s << hashProof;
        s << nVersion << hashPrev << hashMerkleRoot << nTime << nBits << nNonce;
        s << hashBlock;
    }

    template <typename Stream>
    void Unserialize(Stream& s)
    {
        if (!(s.GetType() & SER_GETHASH)) {
            int nSerVersion = 0;
            s >> nSerVersion;
        }
        s >> hashNext >> nFile >> nBlockPos >> nHeight >> nMint >> nMoneySupply >> nFlags >> nStakeModifier;
        if (IsProofOfStake()) {
            s >> prevoutStake >> nStakeTime;
        } else {
            prevoutStake.SetNull();
            nStakeTime = 0;
        }
        s >> hashProof;
        s >> nVersion >> hashPrev >> hashMerkleRoot >> nTime >> nBits >> nNonce;
        s >> hashBlock;
    }
};

// Reads the transaction at pos from the block files. With pfileRet the still
// open file ("rb+", positioned at the start of the transaction) is handed to
// the caller, who must close it. False (logged) on any failure.
bool ReadTransactionFromDisk(CTransaction& tx, const CDiskTxPos& pos, FILE** pfileRet = nullptr);

// ReadTransactionFromDisk for the readers of previous transactions, which read
// the same transaction again for each of its outputs a block or the memory
// pool spends: the last MAX_CACHED_TRANSACTIONS transactions read here are
// kept by position, and one is answered from there while its block file's
// descriptor is the one it was read through (BlockFileReadId), so the answer
// is what a read would give.
bool ReadPrevTransaction(CTransaction& tx, const CDiskTxPos& pos);
static const size_t MAX_CACHED_TRANSACTIONS = 1024;
// Forgets the transactions ReadPrevTransaction keeps; a disconnection calls it.
void ForgetCachedTransactions();

// ---------------------------------------------------------------------------
// Index database handle and write batches
// ---------------------------------------------------------------------------

// The process's one handle on the txleveldb database; null until the first
// CTxDB opens it. It stays open for the life of the process.
extern leveldb::DB* txdb;

// The index version this code writes; older indexes are rebuilt.
static const int DATABASE_VERSION = 70509;

// Bounds of -dbcache, in MiB.
static const int64_t MIN_DB_CACHE_MB = 1;
static const int64_t MAX_DB_CACHE_MB = 2047;
static const int64_t DEFAULT_DB_CACHE_MB = 10;

// (Re)creates the txleveldb directory and opens txdb with options. With
// fRemoveOld the directory and every block file up to the first gap are
// deleted first. Throws std::runtime_error when the database does not open.
void init_blockindex(leveldb::Options& options, bool fRemoveOld = false);

// A short-lived view of the index database, made for one task on one thread.
// pszMode: read-only unless it contains '+' or 'w'; 'c' writes a version record
// into a new database. The first object opens the shared handle; later ones
// only attach to it.
//
// With a batch open (TxnBegin), writes and erases collect in the batch until
// TxnCommit, and reads see the batch's pending changes first. Destroying the
// object discards an open batch.
class CTxDB
{
public:
    // What a lookup found: the record, no record, or nothing it can trust (the
    // database failed to hand the bytes over, or they do not decode). A read
    // error is a local fault and never means "absent".
    enum class RecordState { FOUND, NOT_FOUND, READ_ERROR };

    // Throws std::runtime_error when the database cannot be opened or its
    // version record exists but cannot be read.
    explicit CTxDB(const char* pszMode = "r+");
    ~CTxDB();

    CTxDB(const CTxDB&) = delete;
    CTxDB& operator=(const CTxDB&) = delete;

    // Closes the shared handle. Only for tests and orderly teardown: no other
    // CTxDB may be in use.
    void Close();

    // A batch must not be open already. Always true.
    bool TxnBegin();
    // Writes the open batch (one must be open) and drops it either way; false
    // (logged) when the write failed, and then all of its changes are lost.
    bool TxnCommit();
    void TxnDiscard();
    // Whether a batch is open.
    bool InBatch() const { return activeBatch != nullptr; }

    // --- typed records ---
    // The "tx" record of hash, with a read error or an undecodable record told
    // apart from an absent one. txindex is reset first; it holds the record
    // only when FOUND.
    RecordState FindTxIndex(const uint256& hash, CTxIndex& txindex);
    // Whether a "tx" record of hash exists, with a read error told apart.
    RecordState FindTx(const uint256& hash);
    // FindTxIndex is FOUND.
    bool ReadTxIndex(const uint256& hash, CTxIndex& txindex);
    bool UpdateTxIndex(const uint256& hash, const CTxIndex& txindex);
    bool AddTxIndex(const CTransaction& tx, const CDiskTxPos& pos, int nHeight);
    bool EraseTxIndex(const CTransaction& tx);
    // FindTx is FOUND.
    bool ContainsTx(const uint256& hash);
    bool ReadDiskTx(const uint256& hash, CTransaction& tx, CTxIndex& txindex);
    bool ReadDiskTx(const uint256& hash, CTransaction& tx);
    bool ReadDiskTx(const COutPoint& outpoint, CTransaction& tx, CTxIndex& txindex);
    bool ReadDiskTx(const COutPoint& outpoint, CTransaction& tx);
    bool WriteBlockIndex(const CDiskBlockIndex& blockindex);
    bool ReadHashBestChain(uint256& hashBestChain);
    bool WriteHashBestChain(const uint256& hashBestChain);
    bool ReadBestInvalidTrust(CBigNum& bnBestInvalidTrust);
    bool WriteBestInvalidTrust(const CBigNum& bnBestInvalidTrust);
    // Adds the hash to the address id's list unless it is there already. False,
    // with nothing written, when the stored list cannot be read (logged).
    bool WriteAddrIndex(const uint160& addrId, const uint256& txHash);
    bool ReadAddrIndex(const uint160& addrId, std::vector<uint256>& txHashes);

    // Rebuilds mapBlockIndex and the best-chain globals from the stored
    // records, once per process (true at once when the map holds entries),
    // and checks the latest -checkblocks blocks of the best chain at
    // -checklevel. A best chain whose entries do not all link back to the
    // genesis block (a record lost, a height or trust that does not add up),
    // and blocks that cannot be read, also below the checked depth, move the
    // best chain back to the highest sound entry, as damage found by the
    // checks does; entries that do not link, unreadable blocks and everything
    // above that entry are then forgotten, records included, so peers and
    // imports can bring the blocks again. Each start that finds its chain
    // moved back, or finds blocks stored past what the index names, logs one
    // line with both heights and how to rebuild the index. When a repair fails the load fails too. True with an
    // empty map on a new database. An undecodable record throws the stream's
    // exception. Defined with the start-up load (indexload.cpp).
    bool LoadBlockIndex() EXCLUSIVE_LOCKS_REQUIRED(cs_main);

    // --- basic record operations over serialised keys and values ---

    // False when absent (also when deleted in the open batch), on a read error
    // (logged) and when the value cannot be decoded; value may then be partly
    // overwritten. Bytes after the value are ignored.
    template <typename K, typename T>
    bool Read(const K& key, T& value)
    {
        std::string strValue;
        if (ReadRaw(SerializeKey(key), strValue) != RecordState::FOUND)
            return false;
        return DecodeValue(strValue, value);
    }

    // Into the open batch when there is one (always true then), else straight
    // to the database, unsynced. Must not be called on a read-only object.
    template <typename K, typename T>
    bool Write(const K& key, const T& value)
    {
        if (fReadOnlyMode)
            FatalMisuse("Write called on database in read-only mode");
        CDataStream ssValue(SER_DISK, CLIENT_VERSION);
        // Sized exactly: the buffer is wiped when freed, all of it.
        ssValue.reserve(::GetSerializeSize(value, SER_DISK, CLIENT_VERSION));
        ssValue << value;
        return WriteRaw(SerializeKey(key), ssValue);
    }

    // Into the open batch when there is one, else straight to the database; an
    // absent record counts as erased. Must not be called on a read-only object.
    template <typename K>
    bool Erase(const K& key)
    {
        if (!pDatabase)
            return false;
        if (fReadOnlyMode)
            FatalMisuse("Erase called on database in read-only mode");
        return EraseRaw(SerializeKey(key));
    }

    // True when the open batch's last operation on the key is a put, or the
    // database holds the key (a delete in the batch does not hide it). A read
    // error is logged and answered false.
    template <typename K>
    bool Exists(const K& key)
    {
        return ExistsRaw(SerializeKey(key)) == RecordState::FOUND;
    }

    // Looks the serialised key up in the open batch (one must be open): true
    // when the batch touches it, with the last operation deciding *deleted and
    // the value. Costs the same whatever the batch holds.
    bool ScanBatch(const CDataStream& key, std::string* value, bool* deleted) const;

private:
    // Moves the stored and loaded best chain back to pindexTarget without
    // reading any block above it (some may be missing or unreadable): in one
    // batch, every "tx" record stored outside the chain from the genesis block
    // to pindexTarget is erased and every spent marker pointing outside it
    // cleared, which is what disconnecting the blocks above would have done;
    // the entries of setDamaged (which holds no entry of that chain, and every
    // descendant of its members) and every entry above pindexTarget's height
    // lose their records and leave mapBlockIndex, so peers and imports can
    // bring those blocks again, and no entry beside the chain keeps a
    // successor. Writes through an
    // object of its own, so this one may be read-only. False (logged) when the
    // batch cannot be written; memory is then unchanged. Defined with the
    // start-up load (indexload.cpp).
    bool RetreatBestChain(CBlockIndex* pindexTarget, const std::set<CBlockIndex*>& setDamaged)
        EXCLUSIVE_LOCKS_REQUIRED(cs_main);

    // The last operation of the open batch on one key: a put of strValue, or
    // a delete.
    struct PendingWrite {
        bool fDeleted;
        std::string strValue;
    };

    leveldb::DB* pDatabase;
    // The open batch; it receives the pending writes when it is committed.
    leveldb::WriteBatch* activeBatch;
    // The open batch's writes, each key's last operation only, so that a read
    // through the batch costs the same however much it holds; empty while no
    // batch is open.
    std::unordered_map<std::string, PendingWrite> mapPendingWrites;
    leveldb::Options dbOptions;
    bool fReadOnlyMode;
    int nIndexVersion;

    template <typename K>
    static CDataStream SerializeKey(const K& key)
    {
        CDataStream ssKey(SER_DISK, CLIENT_VERSION);
        ssKey.reserve(::GetSerializeSize(key, SER_DISK, CLIENT_VERSION));
        ssKey << key;
        return ssKey;
    }

    // False when the bytes do not hold a whole value; value may then be
    // partly overwritten.
    template <typename T>
    static bool DecodeValue(const std::string& strValue, T& value)
    {
        try {
            CDataStream ssValue(strValue.data(), strValue.data() + strValue.size(), SER_DISK, CLIENT_VERSION);
            ssValue >> value;
        } catch (const std::exception&) {
            return false;
        }
        return true;
    }

    [[noreturn]] static void FatalMisuse(const char* what);

    void Open(const char* pszMode);
    [[noreturn]] void RefuseDamagedIndex(const char* what);
    // fVerifyChecksums makes a damaged table block a READ_ERROR instead of
    // handing back whatever bytes it now holds.
    RecordState ReadRaw(const CDataStream& ssKey, std::string& strValue, bool fVerifyChecksums = false) const;
    bool WriteRaw(const CDataStream& ssKey, const CDataStream& ssValue);
    bool EraseRaw(const CDataStream& ssKey);
    RecordState ExistsRaw(const CDataStream& ssKey) const;
    bool WriteVersion();
};

#endif // TAVRIN_TXDB_LEVELDB_H
