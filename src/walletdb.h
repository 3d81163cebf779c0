#ifndef TAVRIN_WALLETDB_H
#define TAVRIN_WALLETDB_H

// The wallet's records in wallet.dat: one accessor per record kind, the load
// of a whole file into a wallet, the ordering of transactions and accounting
// entries, the flush thread, backups and the salvage of a damaged file.
//
// Every record's key begins with its type as a string; the rest of the key
// and the value are the disk serialisation (SER_DISK, CLIENT_VERSION) of the
// types named at each accessor. The library orders records by their key
// bytes, so records group by the length of the type string, then by type.

#include "amount.h"
#include "db.h"
#include "key.h"
#include "pubkey.h"
#include "script.h"
#include "sync.h"
#include "uint256.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

class CAccount;
class CAccountingEntry;
class CBlockLocator;
class CKeyMetadata;
class CKeyPool;
class CMasterKey;
class CStealthAddress;
class CStealthKeyMetadata;
class CWallet;
class CWalletTx;

// The outcome of loading a wallet file.
enum DBLoadResult {
    WALLET_LOAD_OK = 0,
    // A key record failed, the cursor could not be opened or advanced, or an
    // unexpected exception ended the walk.
    WALLET_LOAD_CORRUPT = 1,
    // Every key record loaded, but another record failed (transactions or
    // address-book entries may be missing), or accounting entries could not
    // all be listed.
    WALLET_LOAD_NONCRITICAL = 2,
    // "minversion" is above CLIENT_VERSION; nothing was loaded.
    WALLET_LOAD_TOO_NEW = 3,
    // A write of the transaction reordering failed.
    WALLET_LOAD_FAILED = 4,
    // An encrypted wallet of file version 40000 or 50000: the whole file must
    // be rewritten.
    WALLET_LOAD_NEED_REWRITE = 5,
};

// Counts wallet record writes and erasures (the accessors below say which),
// from 0 at start; only its changes mean anything. Atomic because the flush
// thread reads it while others write.
extern std::atomic<unsigned int> nWalletDBUpdated;

// The highest "acentry" number in use: raised by the load to the highest found
// in the file, advanced by WriteAccountingEntry_Backend. Changed only under
// the wallet's lock.
extern uint64_t nLastAccountingEntryNumber;

// What one load saw.
class CWalletScanState
{
public:
    int nPlainKeys = 0;    // "key" records met, loaded or not
    int nCryptedKeys = 0;  // "ckey" records met, loaded or not
    int nKeysWithMeta = 0; // "keymeta" records read
    bool fEncrypted = false;
    bool fUnorderedFound = false; // a transaction or entry without an order position
    int nFileVersion = 0;         // from "version"; 0 when the file has none
    std::vector<uint256> vTxToRewrite; // "tx" records repaired or upgraded while read
    // Index and key of every "pool" record read, for the test that the key
    // itself was loaded too.
    std::vector<std::pair<int64_t, CKeyID> > vPoolKeys;
};

// Decodes one record and applies it to the wallet. strType receives the
// record's type. False when the record is rejected (strErr then says why for
// most rejections) or does not decode; strErr may also carry an informational
// line on success (a repaired or upgraded transaction). A rejected "tx" record
// leaves nothing in mapWallet. Unknown types are accepted and ignored. The
// caller holds pwallet->cs_wallet (checked at run time).
bool ReadKeyValue(CWallet* pwallet, CDataStream& ssKey, CDataStream& ssValue, CWalletScanState& wss,
                  std::string& strType, std::string& strErr);

// "key", "wkey", "mkey" and "ckey": the records whose failure makes a load
// corrupt.
bool IsKeyRecordType(const std::string& strType);

// A handle on the wallet file for one wallet operation ("r+" for nearly every
// use, "cr+" for the wallet's load).
class CWalletDB : public CDB
{
public:
    explicit CWalletDB(const std::string& strFilename, const char* pszMode = "r+") : CDB(strFilename, pszMode) {}

    // Each accessor returns what the underlying write, erase or read returned.
    // Those marked "counted" increment nWalletDBUpdated first, whether or not
    // the write then succeeds. Writes replace an existing record unless marked
    // "new only": those fail, leaving the record as it was.

    // ("name", address text) -> label. Counted.
    bool WriteName(const std::string& strAddress, const std::string& strName);
    bool EraseName(const std::string& strAddress);

    // ("tx", hash) -> the wallet transaction. Counted.
    bool WriteTx(const uint256& hash, const CWalletTx& wtx);
    bool EraseTx(const uint256& hash);

    // ("sxKeyMeta", key id) -> the one-time key's metadata. Counted.
    bool WriteStealthKeyMeta(const CKeyID& keyId, const CStealthKeyMetadata& sxKeyMeta);
    bool EraseStealthKeyMeta(const CKeyID& keyId);

    // ("sxAddr", scan public key) -> the address. Counted.
    bool WriteStealthAddress(const CStealthAddress& sxAddr);
    // Fills sxAddr with the record stored under its scan public key.
    bool ReadStealthAddress(CStealthAddress& sxAddr);

    // ("keymeta", public key) -> metadata, new only; then ("key", public key)
    // -> (private key, double SHA-256 of the public and private key bytes), new
    // only. Stops at the first failure, so a metadata record may be left
    // without its key. Counted once.
    bool WriteKey(const CPubKey& vchPubKey, const CPrivKey& vchPrivKey, const CKeyMetadata& keyMeta);

    // ("keymeta", public key) -> metadata; ("ckey", public key) -> the
    // encrypted secret, new only; then erases "key" and "wkey" of the public
    // key. Stops at the first failed write. Counted once.
    bool WriteCryptedKey(const CPubKey& vchPubKey, const std::vector<unsigned char>& vchCryptedSecret,
                         const CKeyMetadata& keyMeta);
    // Erases the key's "ckey" record: the one of a stealth key found while
    // locked, which holds no secret and which WriteCryptedKey does not
    // overwrite. Counted.
    bool EraseCryptedKey(const CPubKey& vchPubKey);

    // ("mkey", id) -> master key. Counted.
    bool WriteMasterKey(unsigned int nID, const CMasterKey& kMasterKey);

    // ("cscript", script hash) -> redeem script, new only. Counted.
    bool WriteCScript(const uint160& hash, const CScript& redeemScript);

    // ("watchs", script) -> the character '1'. Counted.
    bool WriteWatchOnly(const CScript& script);
    bool EraseWatchOnly(const CScript& script);

    // "bestblock" -> block locator. The write is counted.
    bool WriteBestBlock(const CBlockLocator& locator);
    bool ReadBestBlock(CBlockLocator& locator);

    // "orderposnext" -> the next order position. Counted.
    bool WriteOrderPosNext(int64_t nOrderPosNext);

    // "defaultkey" -> the default public key. Counted.
    bool WriteDefaultKey(const CPubKey& vchPubKey);

    // ("pool", index) -> key-pool entry. Write and erase counted.
    bool ReadPool(int64_t nPool, CKeyPool& keypool);
    bool WritePool(int64_t nPool, const CKeyPool& keypool);
    bool ErasePool(int64_t nPool);

    // "minversion" -> the lowest wallet version a program must support to
    // read the file. Not counted.
    bool WriteMinVersion(int nVersion);

    // "rewritepending" -> 1: the file was encrypted, but its free pages and
    // the environment's log may still hold what the plain keys were, until
    // CompleteEncryption has run. Written inside the encryption's own
    // transaction; other programs skip the record as unknown. Counted.
    bool WriteRewritePending();
    bool ReadRewritePending();
    bool EraseRewritePending();

    // ("acc", name) -> account. ReadAccount sets the account's key invalid
    // first, so an absent record leaves it invalid. Not counted.
    bool ReadAccount(const std::string& strAccount, CAccount& account);
    bool WriteAccount(const std::string& strAccount, const CAccount& account);

    // ("acentry", (account name, number)) -> entry. Not counted.
    bool WriteAccountingEntry(uint64_t nAccEntryNum, const CAccountingEntry& acentry);
    // The same under nLastAccountingEntryNumber + 1, which it advances first.
    bool WriteAccountingEntry_Backend(const CAccountingEntry& acentry);

    // The sum of the amounts ListAccountCreditDebit lists for the name; 0 for
    // none.
    CAmount GetAccountCreditDebit(const std::string& strAccount);
    // Appends the accounting entries of one account ("*": all accounts) in the
    // file's key order: accounts by their key bytes (shorter names first),
    // within an account by the little-endian bytes of the entry number (256
    // before 1). Throws std::runtime_error when the cursor cannot be made or
    // fails, and the stream's error for an entry that does not decode.
    void ListAccountCreditDebit(const std::string& strAccount, std::list<CAccountingEntry>& acentries);

    // Gives order positions to the transactions and the entries of the account
    // "" that have none, renumbering the others around them in time order, and
    // writes back every record whose position changed, then "orderposnext".
    // WALLET_LOAD_FAILED at the first failed write (later records and
    // "orderposnext" are not written); otherwise WALLET_LOAD_OK. Takes the
    // wallet's lock itself. Throws as ListAccountCreditDebit before changing
    // anything.
    DBLoadResult ReorderTransactions(CWallet* pwallet);

    // Loads every record of the file into a fresh wallet, then stamps the file
    // version, writes back repaired transactions, reorders when needed and
    // lists the accounting entries into the wallet. A key-pool entry whose key
    // the file does not hold (a salvage may keep one without the other) is
    // left out of the pool, with a log line; its record stays. A wallet with a failed
    // record is neither stamped, rewritten nor reordered. Takes the wallet's
    // lock itself; a thread interruption is passed on.
    DBLoadResult LoadWallet(CWallet* pwallet);

    // Salvages a damaged file: renames it to "wallet.<time>.bak" through the
    // environment, reads what records the library still finds in it, and
    // writes them (with fOnlyKeys: only the key records that load, and the
    // stealth records that decode) into a new file under the old name. The
    // backup stays as it was. True only when the salvage was clean and every
    // record was written. A file that exists under the old name is never
    // written into. Runs before the wallet is loaded (start-up, or Verify with
    // cs_db held).
    static bool Recover(CDBEnv& dbenv, const std::string& filename, bool fOnlyKeys);
    // Recover without fOnlyKeys, in the shape Verify takes.
    static bool Recover(CDBEnv& dbenv, const std::string& filename);

    // What the last Recover of this process did, for start-up's message.
    struct RecoverySummary {
        std::string strBackup;     // the damaged file's new name; empty when the rename failed
        bool fNewFile = false;     // a new file was made under the old name
        unsigned int nRecords = 0; // records written into it
        unsigned int nKeys = 0;    // of them, private keys ("key", "wkey", "ckey")
    };
    static RecoverySummary LastRecovery();

    // Rewrites the file (CDB::Rewrite) so that no free page keeps what a
    // record held before, clears the environment's log (CDBEnv::ClearLog),
    // then erases "rewritepending". Each step may run again after a stop part
    // way, so a file marked pending is finished whenever it is next opened.
    // Waits until nothing holds a file of bitdb. False, logged, when a step
    // failed; the mark then stays.
    static bool CompleteEncryption(const std::string& strFile);
};

// A database "main" in a file that does not exist yet: the library's handle,
// opened for writing, or null (logged) when the file exists or cannot be made.
// The caller closes and deletes it.
Db* CreateNewDatabaseFile(CDBEnv& dbenv, const std::string& strFile);

// The wallet flush thread: whenever the wallet has been written and then left
// alone for two seconds, and no file of bitdb is open, it closes and
// checkpoints the file so that a copy of it is complete on its own. Only the
// first call in a process runs; with -flushwallet=0 it returns at once. Runs
// until its thread is interrupted. strWalletFile must outlive it.
void ThreadFlushWalletDB(const std::string& strWalletFile);

// Copies the wallet file to strDest, or into it when it names a directory,
// after making the file complete on its own; waits while any handle holds the
// file (the caller must hold none). The copy appears whole or not at all: it is
// written beside the target and renamed over it. A target that is not a
// regular file, or one in the data directory (MayReplaceWithFile: the wallet
// itself, the log, the block files...), is refused, leaving it untouched.
// False, with a log line, when the wallet has no file or the copy fails. An error while
// testing the target throws boost::filesystem::filesystem_error.
bool BackupWallet(const CWallet& wallet, const std::string& strDest);

#endif // TAVRIN_WALLETDB_H
