/*
 * Keeps a wallet as typed records in a Berkeley DB file, each stored under a key that begins with
 * a type name such as "tx" or "ckey". Loading walks the records with a cursor, applies them one at
 * a time through ReadKeyValue, and afterwards repairs old layouts and missing positions. Salvage
 * renames a damaged file, pulls out what it can and writes that into a fresh file, using
 * ReadKeyValue as a filter when only keys are wanted. Changes raise nWalletDBUpdated, which the
 * flush thread watches for a quiet moment. Flush and backup both detach the file under
 * bitdb.cs_db, and only while nobody uses it.
 */
#include "walletdb.h"

#include "base58.h"
#include "hash.h"
#include "util.h"
#include "wallet.h"

#include <boost/filesystem/operations.hpp>
#include <boost/thread/thread.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace fs = boost::filesystem;

// ThreadFlushWalletDB compares this counter with the value at its last flush. A write that leaves
// the counter alone does not by itself prompt a flush.
std::atomic<unsigned int> nWalletDBUpdated{0};
// Highest accounting entry number seen or handed out. The load raises it to the largest number in
// the file, so after a load that met 7 as its highest, the next entry gets 8.
uint64_t nLastAccountingEntryNumber = 0;

namespace {

// Closes a library cursor on every way out of a walk.
class CursorCloser
{
public:
    // The cursor must not be null, because the destructor uses it without a test. Both walks check
    // the result of OpenCursor before they build this object.
    explicit CursorCloser(Dbc* pcursorIn) : pcursor(pcursorIn) {}
    ~CursorCloser() { pcursor->close(); }
    // A copy would close the same cursor a second time.
    CursorCloser(const CursorCloser&) = delete;
    CursorCloser& operator=(const CursorCloser&) = delete;

private:
    Dbc* pcursor;
};

// The value of a "wkey" record, which only very old files hold and nothing
// writes any more: a plain key with times and a comment.
class CLegacyWalletKey
{
public:
    CPrivKey vchPrivKey;
    int64_t nTimeCreated = 0;
    int64_t nTimeExpires = 0;
    std::string strComment;

    template <typename Stream>
    void Unserialize(Stream& s)
    {
        // The reads follow the stored order of the fields, so they cannot be rearranged.
        UnserializeVersionField(s);
        s >> vchPrivKey >> nTimeCreated >> nTimeExpires >> strComment;
    }
};

// The check hash of a "key" record: double SHA-256 of the public key's bytes
// followed by the private key's bytes.
uint256 KeyCheckHash(const CPubKey& vchPubKey, const CPrivKey& vchPrivKey)
{
    // WriteKey stores this hash and ReadKeyValue recomputes it. Changing the order of the two
    // parts would make existing "key" records fail as corrupt.
    return Hash(vchPubKey.begin(), vchPubKey.end(), vchPrivKey.begin(), vchPrivKey.end());
}

// "tx" records of this layout's predecessors, told apart by the value in the
// place of fTimeReceivedIsTxTime.
bool IsLegacyTxLayout(unsigned int nField)
{
    // Both ends belong to the range: 31404 and 31703 match, 31403 and 31704 do not. An ordinary
    // flag value of 0 or 1 lies far outside it.
    return nField >= 31404 && nField <= 31703;
}

} // namespace

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

bool CWalletDB::WriteName(const std::string& strAddress, const std::string& strName)
{
    // The counter goes up before the write and whether or not the write succeeds. A failed write
    // then costs at most a needless flush, while a successful one cannot go unnoticed. The other
    // methods that touch the counter follow the same order.
    nWalletDBUpdated++;
    return Write(std::make_pair(std::string("name"), strAddress), strName);
}

bool CWalletDB::EraseName(const std::string& strAddress)
{
    nWalletDBUpdated++;
    return Erase(std::make_pair(std::string("name"), strAddress));
}

bool CWalletDB::WriteTx(const uint256& hash, const CWalletTx& wtx)
{
    nWalletDBUpdated++;
    return Write(std::make_pair(std::string("tx"), hash), wtx);
}

bool CWalletDB::EraseTx(const uint256& hash)
{
    nWalletDBUpdated++;
    return Erase(std::make_pair(std::string("tx"), hash));
}

bool CWalletDB::WriteStealthKeyMeta(const CKeyID& keyId, const CStealthKeyMetadata& sxKeyMeta)
{
    nWalletDBUpdated++;
    return Write(std::make_pair(std::string("sxKeyMeta"), keyId), sxKeyMeta);
}

bool CWalletDB::EraseStealthKeyMeta(const CKeyID& keyId)
{
    nWalletDBUpdated++;
    return Erase(std::make_pair(std::string("sxKeyMeta"), keyId));
}

bool CWalletDB::WriteStealthAddress(const CStealthAddress& sxAddr)
{
    nWalletDBUpdated++;
    // The scan public key alone identifies the record, so two addresses that share a scan key also
    // share one record.
    return Write(std::make_pair(std::string("sxAddr"), sxAddr.scan_pubkey), sxAddr);
}

bool CWalletDB::ReadStealthAddress(CStealthAddress& sxAddr)
{
    // The key is serialised before the value is read into the same object.
    return Read(std::make_pair(std::string("sxAddr"), sxAddr.scan_pubkey), sxAddr);
}

bool CWalletDB::WriteKey(const CPubKey& vchPubKey, const CPrivKey& vchPrivKey, const CKeyMetadata& keyMeta)
{
    nWalletDBUpdated++;
    // Metadata goes first, so a key is not stored when its metadata could not be. LoadWallet
    // compares the number of keys with the number of metadata records, and a key without any would
    // push the wallet's first key time back to 1.
    if (!Write(std::make_pair(std::string("keymeta"), vchPubKey), keyMeta, false))
        return false;
    // The hash lets the load accept the pair without deriving the public key.
    const std::pair<CPrivKey, uint256> value(vchPrivKey, KeyCheckHash(vchPubKey, vchPrivKey));
    return Write(std::make_pair(std::string("key"), vchPubKey), value, false);
}

// Replaces a key's plain record with an encrypted one. It returns true once the encrypted record
// is written; the outcome of the two erasures does not change the result.
bool CWalletDB::WriteCryptedKey(const CPubKey& vchPubKey, const std::vector<unsigned char>& vchCryptedSecret,
                                const CKeyMetadata& keyMeta)
{
    nWalletDBUpdated++;
    if (!Write(std::make_pair(std::string("keymeta"), vchPubKey), keyMeta))
        return false;
    if (!Write(std::make_pair(std::string("ckey"), vchPubKey), vchCryptedSecret, false))
        return false;
    // The plain forms are erased only after the encrypted record has been written. In the reverse
    // order, a failed write could leave the file with no form of the key at all.
    Erase(std::make_pair(std::string("key"), vchPubKey));
    Erase(std::make_pair(std::string("wkey"), vchPubKey));
    return true;
}

bool CWalletDB::EraseCryptedKey(const CPubKey& vchPubKey)
{
    nWalletDBUpdated++;
    return Erase(std::make_pair(std::string("ckey"), vchPubKey));
}

bool CWalletDB::WriteMasterKey(unsigned int nID, const CMasterKey& kMasterKey)
{
    nWalletDBUpdated++;
    return Write(std::make_pair(std::string("mkey"), nID), kMasterKey);
}

bool CWalletDB::WriteCScript(const uint160& hash, const CScript& redeemScript)
{
    nWalletDBUpdated++;
    return Write(std::make_pair(std::string("cscript"), hash), redeemScript, false);
}

bool CWalletDB::WriteWatchOnly(const CScript& script)
{
    nWalletDBUpdated++;
    return Write(std::make_pair(std::string("watchs"), script), '1');
}

bool CWalletDB::EraseWatchOnly(const CScript& script)
{
    nWalletDBUpdated++;
    return Erase(std::make_pair(std::string("watchs"), script));
}

bool CWalletDB::WriteBestBlock(const CBlockLocator& locator)
{
    nWalletDBUpdated++;
    return Write(std::string("bestblock"), locator);
}

bool CWalletDB::ReadBestBlock(CBlockLocator& locator)
{
    return Read(std::string("bestblock"), locator);
}

bool CWalletDB::WriteOrderPosNext(int64_t nOrderPosNext)
{
    nWalletDBUpdated++;
    return Write(std::string("orderposnext"), nOrderPosNext);
}

bool CWalletDB::WriteDefaultKey(const CPubKey& vchPubKey)
{
    nWalletDBUpdated++;
    return Write(std::string("defaultkey"), vchPubKey);
}

bool CWalletDB::ReadPool(int64_t nPool, CKeyPool& keypool)
{
    return Read(std::make_pair(std::string("pool"), nPool), keypool);
}

bool CWalletDB::WritePool(int64_t nPool, const CKeyPool& keypool)
{
    nWalletDBUpdated++;
    return Write(std::make_pair(std::string("pool"), nPool), keypool);
}

bool CWalletDB::ErasePool(int64_t nPool)
{
    nWalletDBUpdated++;
    return Erase(std::make_pair(std::string("pool"), nPool));
}

bool CWalletDB::WriteMinVersion(int nVersion)
{
    return Write(std::string("minversion"), nVersion);
}

// Sets the mark that says an encryption still has to be completed. CompleteEncryption is what
// removes it.
bool CWalletDB::WriteRewritePending()
{
    nWalletDBUpdated++;
    return Write(std::string("rewritepending"), 1);
}

bool CWalletDB::ReadRewritePending()
{
    int nPending = 0;
    // A missing record and a stored 0 both read as not pending.
    return Read(std::string("rewritepending"), nPending) && nPending != 0;
}

bool CWalletDB::EraseRewritePending()
{
    nWalletDBUpdated++;
    return Erase(std::string("rewritepending"));
}

// Finishes an encryption in a fixed order: rewrite the file, clear the database log, then erase
// the pending mark. The mark goes last, so a failure or a stop at an earlier step leaves it in
// place and the work can be done again.
bool CWalletDB::CompleteEncryption(const std::string& strFile)
{
    if (!CDB::Rewrite(strFile))
        return ReportError("CWalletDB::CompleteEncryption() : %s could not be rewritten", strFile.c_str());
    if (!bitdb.ClearLog(strFile))
        return ReportError("CWalletDB::CompleteEncryption() : the database log could not be cleared");
    bool fErased = false;
    // Opening the file can throw. The exception is logged here and fErased stays false, so it is
    // reported in the same way as an erase that failed. The temporary object is gone by the end of
    // the statement, so the handle does not outlive the erase.
    try {
        fErased = CWalletDB(strFile).EraseRewritePending();
    } catch (const std::exception& e) {
        LogPrintf("%s\n", e.what());
    }
    if (!fErased)
        return ReportError("CWalletDB::CompleteEncryption() : the pending mark of %s could not be erased", strFile.c_str());
    LogPrintf("Encryption of %s completed: no plain key is left in it or in the database log\n", strFile.c_str());
    return true;
}

bool CWalletDB::ReadAccount(const std::string& strAccount, CAccount& account)
{
    // Clears the caller's object first, so a failed lookup does not leave the data of an earlier
    // account in it.
    account.SetNull();
    return Read(std::make_pair(std::string("acc"), strAccount), account);
}

bool CWalletDB::WriteAccount(const std::string& strAccount, const CAccount& account)
{
    return Write(std::make_pair(std::string("acc"), strAccount), account);
}

bool CWalletDB::WriteAccountingEntry(uint64_t nAccEntryNum, const CAccountingEntry& acentry)
{
    // The account comes before the number in the key, so the entries of one account lie next to
    // each other in the B-tree. ListAccountCreditDebit relies on this to stop at the first entry
    // of another account.
    return Write(std::make_pair(std::string("acentry"), std::make_pair(acentry.strAccount, nAccEntryNum)), acentry);
}

bool CWalletDB::WriteAccountingEntry_Backend(const CAccountingEntry& acentry)
{
    // The number is raised before use. This gives a fresh number only after a load has moved the
    // counter past the entries already in the file.
    return WriteAccountingEntry(++nLastAccountingEntryNumber, acentry);
}

// ---------------------------------------------------------------------------
// Accounting entries and ordering
// ---------------------------------------------------------------------------

CAmount CWalletDB::GetAccountCreditDebit(const std::string& strAccount)
{
    std::list<CAccountingEntry> entries;
    // Passing "*" as the account sums the entries of all accounts. Exceptions from the listing
    // reach the caller, so a partial sum is not returned.
    ListAccountCreditDebit(strAccount, entries);
    CAmount nCreditDebit = 0;
    for (const CAccountingEntry& entry : entries)
        nCreditDebit += entry.nCreditDebit;
    return nCreditDebit;
}

// Appends the entries of one account, or of all accounts for "*", to the list without clearing it
// first. It seeks to the place where the first wanted key would be and steps forward until the
// type or the account changes. It throws on a cursor or read error and on an entry that does not
// decode; entries appended before that stay in the list.
void CWalletDB::ListAccountCreditDebit(const std::string& strAccount, std::list<CAccountingEntry>& entries)
{
    const bool fAllAccounts = (strAccount == "*");

    Dbc* pcursor = OpenCursor();
    if (!pcursor)
        throw std::runtime_error("CWalletDB::ListAccountCreditDebit() : cannot create DB cursor");
    CursorCloser closer(pcursor);
    // The first read seeks to the smallest key at or after the one given; the later reads step
    // with DB_NEXT. Entry number 0 in the start key sorts at or before any number of that account.
    unsigned int fFlags = DB_SET_RANGE;
    while (true) {
        CDataStream ssKey(SER_DISK, CLIENT_VERSION);
        if (fFlags == DB_SET_RANGE)
            ssKey << std::make_pair(std::string("acentry"),
                                    std::make_pair((fAllAccounts ? std::string("") : strAccount), uint64_t(0)));
        CDataStream ssValue(SER_DISK, CLIENT_VERSION);
        const int ret = CursorRead(pcursor, ssKey, ssValue, fFlags);
        fFlags = DB_NEXT;
        if (ret == DB_NOTFOUND)
            break;
        if (ret != 0)
            throw std::runtime_error("CWalletDB::ListAccountCreditDebit() : error scanning DB");

        std::string strType;
        ssKey >> strType;
        // Keys are sorted, so the first one of another type means there are no more entries. The
        // seek itself can land on such a key when the wallet has no entries.
        if (strType != "acentry")
            break;
        CAccountingEntry acentry;
        ssKey >> acentry.strAccount;
        if (!fAllAccounts && acentry.strAccount != strAccount)
            break;
        ssValue >> acentry;
        // The number is what remains of the key once the type and the account have been read.
        // ReorderTransactions needs it to write the entry back under the same key.
        ssKey >> acentry.nEntryNo;
        entries.push_back(acentry);
    }
}

// Gives a position to records that have none (-1) and moves the others up to make room. It changes
// the wallet's transactions in place and writes back those that changed. The wallet's wtxOrdered
// index is not touched, so LoadWallet rebuilds it afterwards.
DBLoadResult CWalletDB::ReorderTransactions(CWallet* pwallet)
{
    LOCK(pwallet->cs_wallet);
    // Old records have no positions: order them by time, transactions first
    // among equal times (multimap keeps insertion order).
    CWallet::TxItems txByTime;
    // The multimap holds pointers into mapWallet and, further down, into acentries. Neither
    // container may lose elements while the loop below runs.
    for (auto& entry : pwallet->mapWallet)
        txByTime.insert(std::make_pair((int64_t)entry.second.nTimeReceived, CWallet::TxPair(&entry.second, nullptr)));
    std::list<CAccountingEntry> acentries;
    ListAccountCreditDebit("", acentries);
    for (CAccountingEntry& entry : acentries)
        txByTime.insert(std::make_pair(entry.nTime, CWallet::TxPair(nullptr, &entry)));

    // Starts again from zero and grows as the records are visited in order of time. vAssigned
    // remembers the positions that were newly handed out.
    pwallet->nOrderPosNext = 0;
    std::vector<int64_t> vAssigned;
    for (auto& item : txByTime) {
        CWalletTx* const pwtx = item.second.first;
        CAccountingEntry* const pacentry = item.second.second;
        // Exactly one half of each pair is set, so this refers to the position of whichever record
        // it is, and the assignments below change the record itself.
        int64_t& nOrderPos = pwtx ? pwtx->nOrderPos : pacentry->nOrderPos;

        // With stored positions -1, 0, 1 in order of time, the first record gets 0. The second has
        // 0, which is not below the assigned 0, so it moves to 1. The third moves from 1 to 2 in
        // the same way, and nOrderPosNext ends at 3.
        if (nOrderPos == -1) {
            nOrderPos = pwallet->nOrderPosNext++;
            vAssigned.push_back(nOrderPos);
        } else {
            // Make room for every position handed out at or before this one.
            int64_t nShift = 0;
            for (int64_t nAssigned : vAssigned)
                if (nOrderPos >= nAssigned)
                    ++nShift;
            nOrderPos += nShift;
            pwallet->nOrderPosNext = std::max(pwallet->nOrderPosNext, nOrderPos + 1);
            // A record that did not move is already right in the file and needs no write.
            if (!nShift)
                continue;
        }

        // A failed write ends the pass at once. Records handled before it keep their new
        // positions, in memory and in the file.
        const bool fWritten = pwtx ? WriteTx(pwtx->GetHash(), *pwtx) : WriteAccountingEntry(pacentry->nEntryNo, *pacentry);
        if (!fWritten)
            return WALLET_LOAD_FAILED;
    }
    WriteOrderPosNext(pwallet->nOrderPosNext);
    return WALLET_LOAD_OK;
}

// ---------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------

bool IsKeyRecordType(const std::string& strType)
{
    // LoadWallet treats a failure on one of these types as corruption, and Recover keeps them in a
    // keys-only salvage. Stealth records are not in the list; Recover names them separately.
    return strType == "key" || strType == "wkey" || strType == "mkey" || strType == "ckey";
}

// Applies one record to the wallet and notes in wss what the caller must do once the walk is over.
// The caller must hold cs_wallet. It returns false when the record cannot be used; strType then
// names the record if its type could be read. strErr can be set on success too, when an old
// transaction was converted.
bool ReadKeyValue(CWallet* pwallet, CDataStream& ssKey, CDataStream& ssValue, CWalletScanState& wss,
                  std::string& strType, std::string& strErr)
{
    AssertLockHeld(pwallet->cs_wallet);
    // Every field is read into a local first: a record that ends early
    // changes nothing.
    try {
        ssKey >> strType;
        if (strType == "name") {
            std::string strAddress;
            ssKey >> strAddress;
            std::string strName;
            ssValue >> strName;
            pwallet->mapAddressBook[CtavrincoinAddress(strAddress).Get()] = strName;
        } else if (strType == "tx") {
            uint256 hash;
            ssKey >> hash;
            CWalletTx wtx;
            ssValue >> wtx;
            // The hash in the key must match the transaction actually stored under it. strErr
            // stays empty here; LoadWallet recognises the failure by the type and asks for a
            // rescan.
            if (!(wtx.CheckTransaction() && wtx.GetHash() == hash))
                return false;

            if (IsLegacyTxLayout(wtx.fTimeReceivedIsTxTime)) {
                // Nothing left in the stream means the short form, whose flag is simply reset to
                // 0. Leftover bytes mean the longer form, which carries further fields after the
                // transaction.
                if (ssValue.empty()) {
                    strErr = strprintf("LoadWallet() repairing tx ver=%d %s", (int)wtx.fTimeReceivedIsTxTime,
                                       hash.ToString().c_str());
                    wtx.fTimeReceivedIsTxTime = 0;
                } else {
                    signed char fTmp;
                    unsigned char fUnused;
                    std::string strFromAccount;
                    // If these fields end early the read throws, and the transaction is dropped
                    // before it reaches the wallet.
                    ssValue >> fTmp >> fUnused >> strFromAccount;
                    wtx.strFromAccount = strFromAccount;
                    strErr = strprintf("LoadWallet() upgrading tx ver=%d %d '%s' %s", (int)wtx.fTimeReceivedIsTxTime,
                                       (int)fTmp, wtx.strFromAccount.c_str(), hash.ToString().c_str());
                    // Overwritten only after the message above has used the old value.
                    wtx.fTimeReceivedIsTxTime = (unsigned int)(int)fTmp;
                }
                // Only queued here, because the caller may still be walking the file with a
                // cursor. LoadWallet writes the converted records once the cursor is closed.
                wss.vTxToRewrite.push_back(hash);
            }
            // A single record without a position is enough to make LoadWallet reorder.
            if (wtx.nOrderPos == -1)
                wss.fUnorderedFound = true;
            pwallet->AddToWallet(wtx, true);
        } else if (strType == "sxAddr") {
            if (fDebug)
                printf("WalletDB ReadKeyValue sxAddr\n");
            CStealthAddress sxAddr;
            ssValue >> sxAddr;
            pwallet->stealthAddresses.insert(sxAddr);
        } else if (strType == "acentry") {
            std::string strAccount;
            ssKey >> strAccount;
            uint64_t nNumber;
            ssKey >> nNumber;
            // Entries need not arrive in numeric order, so the largest number is kept rather than
            // the last one.
            if (nNumber > nLastAccountingEntryNumber)
                nLastAccountingEntryNumber = nNumber;
            // The value is decoded just to look for a missing position, and that is pointless once
            // one is known. The entry is not kept; LoadWallet lists the entries after the walk.
            if (!wss.fUnorderedFound) {
                CAccountingEntry acentry;
                ssValue >> acentry;
                if (acentry.nOrderPos == -1)
                    wss.fUnorderedFound = true;
            }
        } else if (strType == "watchs") {
            CScript script;
            ssKey >> script;
            char fYes;
            ssValue >> fYes;
            if (fYes == '1')
                pwallet->LoadWatchOnly(script);
            // Nothing tells when a watched script was first used.
            pwallet->nTimeFirstKey = 1;
        } else if (strType == "key" || strType == "wkey") {
            CPubKey vchPubKey;
            ssKey >> vchPubKey;
            if (!vchPubKey.IsValid()) {
                strErr = "Error reading wallet database: CPubKey corrupt";
                return false;
            }
            CPrivKey pkey;
            if (strType == "key") {
                // Counted before the value is read, so a damaged record is included. Records of
                // type "wkey" are not counted.
                wss.nPlainKeys++;
                ssValue >> pkey;
            } else {
                CLegacyWalletKey wkey;
                ssValue >> wkey;
                pkey = wkey.vchPrivKey;
            }

            // Older files have no hash after the key.
            uint256 hash;
            // This needs a handler of its own. Without it, the missing hash of an older record
            // would reach the outer handler and the key would be refused.
            try {
                ssValue >> hash;
            } catch (const std::exception&) {
                hash.SetNull();
            }

            bool fSkipCheck = false;
            if (!hash.IsNull()) {
                // A match proves that the two halves belong together and are undamaged, so Load
                // may skip its own comparison. A record without a hash goes through Load with the
                // check switched on.
                if (KeyCheckHash(vchPubKey, pkey) != hash) {
                    strErr = "Error reading wallet database: CPubKey/CPrivKey corrupt";
                    return false;
                }
                fSkipCheck = true;
            }

            CKey key;
            if (!key.Load(pkey, vchPubKey, fSkipCheck)) {
                strErr = "Error reading wallet database: CPrivKey corrupt";
                return false;
            }
            // Straight into the key store: nothing is written back.
            if (!pwallet->CCryptoKeyStore::AddKeyPubKey(key, vchPubKey)) {
                strErr = "Error reading wallet database: LoadKey failed";
                return false;
            }
        } else if (strType == "mkey") {
            unsigned int nID;
            ssKey >> nID;
            CMasterKey kMasterKey;
            ssValue >> kMasterKey;
            // The first master key with a given id stays. Replacing it could make the keys
            // encrypted under it unreadable.
            if (pwallet->mapMasterKeys.count(nID) != 0) {
                strErr = strprintf("Error reading wallet database: duplicate CMasterKey id %u", nID);
                return false;
            }
            pwallet->mapMasterKeys[nID] = kMasterKey;
            // Keeps the highest id whatever the order of the records: ids 3 and then 1 leave 3.
            if (pwallet->nMasterKeyMaxID < nID)
                pwallet->nMasterKeyMaxID = nID;
        } else if (strType == "ckey") {
            wss.nCryptedKeys++;
            std::vector<unsigned char> vchPubKey;
            ssKey >> vchPubKey;
            std::vector<unsigned char> vchCryptedSecret;
            ssValue >> vchCryptedSecret;
            if (!pwallet->LoadCryptedKey(CPubKey(vchPubKey), vchCryptedSecret)) {
                strErr = "Error reading wallet database: LoadCryptedKey failed";
                return false;
            }
            // Set only once an encrypted key has been accepted. LoadWallet combines it with the
            // file version to decide whether the file needs a rewrite.
            wss.fEncrypted = true;
        } else if (strType == "keymeta") {
            CPubKey vchPubKey;
            ssKey >> vchPubKey;
            CKeyMetadata keyMeta;
            ssValue >> keyMeta;
            wss.nKeysWithMeta++;
            pwallet->LoadKeyMetadata(vchPubKey, keyMeta);
            // Zero stands for no time yet, so the first metadata record sets the value and later
            // ones can only lower it. After a watched script has set it to 1, a key created at 500
            // leaves it at 1.
            if (!pwallet->nTimeFirstKey || keyMeta.nCreateTime < pwallet->nTimeFirstKey)
                pwallet->nTimeFirstKey = keyMeta.nCreateTime;
        } else if (strType == "sxKeyMeta") {
            if (fDebug)
                printf("WalletDB ReadKeyValue sxKeyMeta\n");
            CKeyID keyId;
            ssKey >> keyId;
            CStealthKeyMetadata sxKeyMeta;
            ssValue >> sxKeyMeta;
            pwallet->mapStealthKeyMeta[keyId] = sxKeyMeta;
        } else if (strType == "defaultkey") {
            CPubKey vchDefaultKey;
            ssValue >> vchDefaultKey;
            pwallet->vchDefaultKey = vchDefaultKey;
        } else if (strType == "pool") {
            int64_t nIndex;
            ssKey >> nIndex;
            CKeyPool keypool;
            ssValue >> keypool;
            pwallet->AddToKeyPool(nIndex, keypool);
            // A later "keymeta" of the same key replaces this guess.
            const CKeyID keyid = keypool.vchPubKey.GetID();
            // Remembered for the check after the walk, since the matching key record may still be
            // to come.
            wss.vPoolKeys.emplace_back(nIndex, keyid);
            // Metadata that was loaded earlier is kept. Together with the replacement by a later
            // "keymeta", the real creation time wins in either order.
            if (pwallet->mapKeyMetadata.count(keyid) == 0)
                pwallet->mapKeyMetadata[keyid] = CKeyMetadata(keypool.nTime);
        } else if (strType == "version") {
            int nFileVersion;
            ssValue >> nFileVersion;
            wss.nFileVersion = nFileVersion == 10300 ? 300 : nFileVersion;
        } else if (strType == "cscript") {
            uint160 hash;
            ssKey >> hash;
            CScript script;
            ssValue >> script;
            if (!pwallet->LoadCScript(script)) {
                strErr = "Error reading wallet database: LoadCScript failed";
                return false;
            }
        } else if (strType == "orderposnext") {
            int64_t nOrderPosNext;
            ssValue >> nOrderPosNext;
            pwallet->nOrderPosNext = nOrderPosNext;
        }
    } catch (...) {
        // Whatever is thrown, a stream that ends early included, counts as one failed record and
        // does not stop the caller's walk.
        return false;
    }
    // Types without a branch above, such as "bestblock" or "minversion", also end here and count
    // as read. An unknown type is therefore no error.
    return true;
}

// Loads the file in stages: version check, walk over the records, then repairs and ordering. Only
// a walk without errors gets to the stages that write to the file.
DBLoadResult CWalletDB::LoadWallet(CWallet* pwallet)
{
    {
        LOCK(pwallet->cs_wallet);
        // A file without a "defaultkey" record then leaves an empty key here instead of one from
        // before the load.
        pwallet->vchDefaultKey = CPubKey();
    }
    CWalletScanState wss;
    bool fNoncritErrors = false;
    DBLoadResult result = WALLET_LOAD_OK;

    try {
        LOCK(pwallet->cs_wallet);
        int nMinVersion = 0;
        // Read ahead of the walk, so that a file meant for a newer program is turned away before
        // its records are applied.
        if (Read(std::string("minversion"), nMinVersion)) {
            if (nMinVersion > CLIENT_VERSION)
                return WALLET_LOAD_TOO_NEW;
            pwallet->LoadMinVersion(nMinVersion);
        }

        Dbc* pcursor = OpenCursor();
        if (!pcursor) {
            LogPrintf("Error getting wallet database cursor\n");
            return WALLET_LOAD_CORRUPT;
        }
        // Lives as long as the try block, so the cursor is closed before the writes further down
        // begin.
        CursorCloser closer(pcursor);
        while (true) {
            CDataStream ssKey(SER_DISK, CLIENT_VERSION);
            CDataStream ssValue(SER_DISK, CLIENT_VERSION);
            const int ret = CursorRead(pcursor, ssKey, ssValue);
            if (ret == DB_NOTFOUND)
                break;
            if (ret != 0) {
                LogPrintf("Error reading next record from wallet database\n");
                return WALLET_LOAD_CORRUPT;
            }

            std::string strType, strErr;
            if (!ReadKeyValue(pwallet, ssKey, ssValue, wss, strType, strErr)) {
                // Losing a key loses coins: that alone makes the file corrupt.
                // The walk goes on so that every error is logged.
                if (IsKeyRecordType(strType)) {
                    result = WALLET_LOAD_CORRUPT;
                } else {
                    fNoncritErrors = true;
                    // A damaged transaction can be found again in the block chain, which is why it
                    // asks for a rescan instead of making the file corrupt.
                    if (strType == "tx")
                        SoftSetBoolArg("-rescan", true);
                }
            }
            // Tested apart from the return value, because a converted transaction reports itself
            // here although it was read successfully.
            if (!strErr.empty())
                LogPrintf("%s\n", strErr.c_str());
        }
        // Handing out such an entry would fail every payment that needs a key.
        for (const auto& poolKey : wss.vPoolKeys) {
            // Checked only now because key records can come after the pool: "wkey" sorts behind
            // "pool". The entry leaves the pool in memory, while its record stays in the file.
            if (!pwallet->HaveKey(poolKey.second) && pwallet->setKeyPool.erase(poolKey.first)) {
                pwallet->mapKeyPoolTime.erase(poolKey.first);
                LogPrintf("Key pool entry %lld names a key the wallet does not hold: left out of the pool\n",
                          (long long)poolKey.first);
            }
        }
    } catch (const boost::thread_interrupted&) {
        // Lets a request to stop the thread pass through; the handler below would report it as a
        // corrupt wallet.
        throw;
    } catch (...) {
        result = WALLET_LOAD_CORRUPT;
    }

    // Corruption outweighs the lesser errors and is not overwritten by them.
    if (fNoncritErrors && result == WALLET_LOAD_OK)
        result = WALLET_LOAD_NONCRITICAL;
    // Noncritical errors return here too, so a file with damaged records is neither upgraded nor
    // reordered, and its accounting entries are not listed.
    if (result != WALLET_LOAD_OK)
        return result;

    LogPrintf("nFileVersion = %d\n", wss.nFileVersion);
    LogPrintf("Keys: %u plaintext, %u encrypted, %u w/ metadata, %u total\n", wss.nPlainKeys, wss.nCryptedKeys,
              wss.nKeysWithMeta, wss.nPlainKeys + wss.nCryptedKeys);

    {
        // Only the totals are compared. With 3 keys and 2 metadata records at least one key has an
        // unknown age, so the first key time becomes 1.
        LOCK(pwallet->cs_wallet);
        // Keys without metadata may be of any age: 1 lies before every block.
        if (wss.nPlainKeys + wss.nCryptedKeys != wss.nKeysWithMeta)
            pwallet->nTimeFirstKey = 1;
        // Writes the wallet's current entry, not the bytes read during the walk. The lookup guards
        // against a hash that did not end up in the map.
        for (const uint256& hash : wss.vTxToRewrite) {
            auto it = pwallet->mapWallet.find(hash);
            if (it != pwallet->mapWallet.end())
                WriteTx(hash, it->second);
        }
    }

    // Such files need every record rewritten, which the wallet does itself.
    if (wss.fEncrypted && (wss.nFileVersion == 40000 || wss.nFileVersion == 50000))
        return WALLET_LOAD_NEED_REWRITE;

    // Comes after the return for a rewrite, so a file that still needs one keeps its old version
    // number and is recognised again at the next load.
    if (wss.nFileVersion < CLIENT_VERSION)
        Write(std::string("version"), CLIENT_VERSION);

    // An accounting entry that does not decode is only met by the listings:
    // the wallet then loads without it (and without any after it).
    bool fEntriesUnread = false;
    if (wss.fUnorderedFound) {
        try {
            result = ReorderTransactions(pwallet);
        } catch (const std::exception& e) {
            LogPrintf("Error reading wallet database: accounting entries could not be ordered: %s\n", e.what());
            fEntriesUnread = true;
        }
    }

    {
        LOCK(pwallet->cs_wallet);
        // The reordering moved transactions the index holds under their old
        // positions.
        if (wss.fUnorderedFound) {
            // Changing a transaction's position does not move it within the index, so the index is
            // emptied and filled again from mapWallet.
            pwallet->wtxOrdered.clear();
            for (auto& entry : pwallet->mapWallet)
                pwallet->wtxOrdered.insert(
                    std::make_pair(entry.second.nOrderPos, CWallet::TxPair(&entry.second, nullptr)));
        }
        // The index receives pointers to the elements of this list, which must therefore stay
        // alive as long as the index uses them. A std::list keeps its elements in place while more
        // are added.
        pwallet->laccentries.clear();
        try {
            ListAccountCreditDebit("*", pwallet->laccentries);
        } catch (const std::exception& e) {
            LogPrintf("Error reading wallet database: accounting entries could not be listed: %s\n", e.what());
            fEntriesUnread = true;
        }
        for (CAccountingEntry& entry : pwallet->laccentries)
            pwallet->wtxOrdered.insert(std::make_pair(entry.nOrderPos, CWallet::TxPair(nullptr, &entry)));
    }

    // Lowers only a good result, so a failed reordering is still reported as such.
    if (fEntriesUnread && result == WALLET_LOAD_OK)
        result = WALLET_LOAD_NONCRITICAL;
    return result;
}

// ---------------------------------------------------------------------------
// Salvage
// ---------------------------------------------------------------------------

Db* CreateNewDatabaseFile(CDBEnv& dbenv, const std::string& strFile)
{
    // The library's exclusive create only refuses a file that already holds
    // the database, and would add one to any other file: the path is tested
    // first (a path that cannot be examined counts as taken).
    if (!dbenv.IsMock()) {
        boost::system::error_code ec;
        // Looks at a symbolic link itself and not at its target, so even a link that leads nowhere
        // counts as taken.
        const fs::file_status status = fs::symlink_status(dbenv.DataDir() / strFile, ec);
        if (status.type() != fs::file_not_found) {
            LogPrintf("Cannot create database file %s\n", strFile.c_str());
            return nullptr;
        }
    }
    // On success the caller owns the handle and must close it before deleting it, as Recover does.
    Db* pdb = new Db(&dbenv.Env(), 0);
    const int ret = pdb->open(nullptr, strFile.c_str(), "main", DB_BTREE, DB_CREATE | DB_EXCL, 0);
    if (ret != 0) {
        LogPrintf("Cannot create database file %s\n", strFile.c_str());
        // The library requires a handle to be closed even when its open failed.
        pdb->close(0);
        delete pdb;
        return nullptr;
    }
    return pdb;
}

namespace {

// Filled in by Recover step by step and handed out by LastRecovery. It keeps its contents after a
// failure, so the name of the backup can still be learned.
CWalletDB::RecoverySummary lastRecovery;

// Wipes a text when it goes out of scope.
class WipedOnExit
{
public:
    // Holds a reference, so the text must be declared before this object. Locals are destroyed in
    // reverse order, which means the wipe runs while the text still exists.
    explicit WipedOnExit(std::string& strIn) : str(strIn) {}
    ~WipedOnExit() { memory_cleanse(&str[0], str.size()); }
    WipedOnExit(const WipedOnExit&) = delete;
    WipedOnExit& operator=(const WipedOnExit&) = delete;

private:
    std::string& str;
};

// Wipes the salvaged records on every way out: those of a plain wallet are
// its keys.
class SalvagedRecords
{
public:
    // Recover writes these bytes into the new file as they are, without serialising the records
    // again.
    std::vector<CDBEnv::KeyValPair> rows;

    SalvagedRecords() = default;
    ~SalvagedRecords()
    {
        for (CDBEnv::KeyValPair& row : rows) {
            memory_cleanse(row.first.data(), row.first.size());
            memory_cleanse(row.second.data(), row.second.size());
        }
    }
    SalvagedRecords(const SalvagedRecords&) = delete;
    SalvagedRecords& operator=(const SalvagedRecords&) = delete;
};

} // namespace

CWalletDB::RecoverySummary CWalletDB::LastRecovery()
{
    return lastRecovery;
}

// Renames the damaged file to a backup and builds a new one under the old name. If no records turn
// up or the new file cannot be created, it returns false and the data remains in the backup. A
// false result can also follow a file that was partly written, so LastRecovery has to be consulted
// for what was saved.
bool CWalletDB::Recover(CDBEnv& dbenv, const std::string& filename, bool fOnlyKeys)
{
    // Cleared first, so that an early failure does not show the figures of a previous salvage.
    lastRecovery = RecoverySummary();
    // A second salvage within the same second must not fail on the first's
    // backup name (nor replace it): a counter tells the two apart.
    const long long nTime = (long long)GetTime();
    // At time 1000 the names tried are wallet.1000.bak, then wallet.1000.1.bak, then
    // wallet.1000.2.bak, until one is free.
    std::string newFilename = strprintf("wallet.%lld.bak", nTime);
    for (int n = 1; boost::filesystem::exists(dbenv.DataDir() / newFilename); n++)
        newFilename = strprintf("wallet.%lld.%d.bak", nTime, n);
    // Through the environment, so that its log knows the file by its new name.
    const int ret = dbenv.Env().dbrename(nullptr, filename.c_str(), nullptr, newFilename.c_str(), DB_AUTO_COMMIT);
    if (ret != 0) {
        LogPrintf("Failed to rename %s to %s\n", filename.c_str(), newFilename.c_str());
        return false;
    }
    LogPrintf("Renamed %s to %s\n", filename.c_str(), newFilename.c_str());
    lastRecovery.strBackup = newFilename;

    SalvagedRecords salvaged;
    // A false result here does not stop the work. Any records found are still written, but Recover
    // returns false in the end.
    bool fSuccess = dbenv.Salvage(newFilename, true, salvaged.rows);
    if (salvaged.rows.empty()) {
        LogPrintf("Salvage(aggressive) found no records in %s.\n", newFilename.c_str());
        return false;
    }
    LogPrintf("Salvage(aggressive) found %u records\n", (unsigned int)salvaged.rows.size());

    Db* pdbCopy = CreateNewDatabaseFile(dbenv, filename);
    if (!pdbCopy)
        return false;
    lastRecovery.fNewFile = true;

    // The keys-only test loads each record into a wallet of its own, so it
    // sees them in sequence: a duplicate master key, or encrypted keys after
    // plain ones, fail as they would in a load.
    CWallet dummyWallet;
    CWalletScanState wss;
    // One transaction around the writes makes them take effect together at the commit. With a null
    // pointer, put works without it.
    DbTxn* ptxn = dbenv.TxnBegin();
    if (!ptxn)
        LogPrintf("Recover: no transaction could be begun; writing the records one by one\n");
    {
        // ReadKeyValue asserts that this lock is held, even for a wallet that nobody else can see.
        LOCK(dummyWallet.cs_wallet);
        for (CDBEnv::KeyValPair& row : salvaged.rows) {
            CDataStream ssKey(row.first, SER_DISK, CLIENT_VERSION);
            // A stale item can come back with a key's value in place of its
            // own key, whose first bytes then read as the type.
            std::string strType;
            const WipedOnExit wipeType(strType);
            if (fOnlyKeys) {
                CDataStream ssValue(row.second, SER_DISK, CLIENT_VERSION);
                std::string strErr;
                // Called for records of every type, because the type is known only after the call.
                // Records outside the wanted types are then skipped, whatever the result was.
                const bool fReadOK = ReadKeyValue(&dummyWallet, ssKey, ssValue, wss, strType, strErr);
                // Stealth addresses hold spend secrets too.
                if (!IsKeyRecordType(strType) && strType != "sxAddr" && strType != "sxKeyMeta")
                    continue;
                if (!fReadOK) {
                    LogPrintf("WARNING: CWalletDB::Recover skipping %s: %s\n", strType.c_str(), strErr.c_str());
                    // A key record that fails the test is left out of the new file but does not
                    // turn the result into a failure.
                    continue;
                }
            } else {
                try {
                    ssKey >> strType;
                } catch (const std::exception&) {
                    // An unreadable type only matters for the count of keys. The record itself is
                    // still written.
                    strType.clear();
                }
            }
            // A Dbt merely points at the bytes, so the row must stay alive and unchanged until put
            // returns.
            Dbt datKey(row.first.data(), (u_int32_t)row.first.size());
            Dbt datValue(row.second.data(), (u_int32_t)row.second.size());
            const int ret2 = pdbCopy->put(ptxn, &datKey, &datValue, DB_NOOVERWRITE);
            // The first of two records with one key wins; any other refusal
            // loses a record.
            if (ret2 == 0) {
                lastRecovery.nRecords++;
                // Master keys are left out of this count, because they protect private keys and
                // are not ones themselves.
                if (strType == "key" || strType == "wkey" || strType == "ckey")
                    lastRecovery.nKeys++;
            } else if (ret2 != DB_KEYEXIST) {
                fSuccess = false;
            }
        }
    }
    // The transaction has to be finished before the handle it used is closed.
    if (ptxn && ptxn->commit(0) != 0)
        fSuccess = false;
    if (pdbCopy->close(0) != 0)
        fSuccess = false;
    delete pdbCopy;
    LogPrintf("Recover: wrote %u records (%u private keys) into a new %s\n", lastRecovery.nRecords,
              lastRecovery.nKeys, filename.c_str());
    return fSuccess;
}

bool CWalletDB::Recover(CDBEnv& dbenv, const std::string& filename)
{
    // Keeps every type of record, without the keys-only test.
    return CWalletDB::Recover(dbenv, filename, false);
}

// ---------------------------------------------------------------------------
// Flush thread and backup
// ---------------------------------------------------------------------------

void ThreadFlushWalletDB(const std::string& strFile)
{
    RenameThread("tavrin-wallet");

    static std::atomic<bool> fOneThread{false};
    // exchange returns the previous value, so the first caller goes on and later ones leave. The
    // flag is not reset, not even when flushing is turned off below.
    if (fOneThread.exchange(true))
        return;
    if (!GetBoolArg("-flushwallet", true))
        return;

    // Quiet periods are measured on the system clock: a mock time must not
    // hold a flush off for good.
    unsigned int nLastSeen = nWalletDBUpdated;
    unsigned int nLastFlushed = nWalletDBUpdated;
    int64_t nLastWalletUpdate = GetTimeMillis() / 1000;
    while (true) {
        MilliSleep(500);

        const unsigned int nUpdated = nWalletDBUpdated;
        if (nLastSeen != nUpdated) {
            nLastSeen = nUpdated;
            nLastWalletUpdate = GetTimeMillis() / 1000;
        }
        // Flushes only when something changed since the last flush and at least two seconds have
        // passed since the last change was noticed. A change seen at second 100 still waits at 101
        // and may be flushed at 102.
        if (nLastFlushed == nWalletDBUpdated || GetTimeMillis() / 1000 - nLastWalletUpdate < 2)
            continue;

        // Does not wait for the lock: if the database is busy, the next round half a second later
        // tries again.
        TRY_LOCK(bitdb.cs_db, lockDb);
        if (!lockDb)
            continue;
        AssertLockHeld(bitdb.cs_db);
        // A handle of any file keeps the environment busy.
        int nRefCount = 0;
        for (const auto& entry : bitdb.mapFileUseCount)
            nRefCount += entry.second;
        if (nRefCount != 0)
            continue;

        // A request to stop takes effect here, before the file is touched, and not halfway through
        // the flush.
        boost::this_thread::interruption_point();
        auto mi = bitdb.mapFileUseCount.find(strFile);
        // Without an entry there is nothing to detach. nLastFlushed stays as it was, so the change
        // remains due.
        if (mi == bitdb.mapFileUseCount.end())
            continue;
        LogPrint("db", "Flushing wallet.dat\n");
        // Recorded before the work starts, so an update counted during the flush differs from it
        // and leads to another one.
        nLastFlushed = nWalletDBUpdated;
        const int64_t nStart = GetTimeMillis();
        // The handle is closed first, then the checkpoint is made, and only then is the entry
        // forgotten. BackupWallet uses the same order.
        bitdb.CloseDb(strFile);
        bitdb.CheckpointLSN(strFile);
        bitdb.mapFileUseCount.erase(mi);
        LogPrint("db", "Flushed wallet.dat %dms\n", (int)(GetTimeMillis() - nStart));
    }
}

namespace {

// write(2) of the whole buffer.
bool WriteAll(int fd, const char* pch, size_t nSize)
{
    // One call may accept only part of the data. If 4096 of 65536 bytes are taken, the pointer
    // moves on by 4096 and 61440 bytes remain.
    while (nSize > 0) {
        const ssize_t n = write(fd, pch, nSize);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero also counts as a failure; otherwise the loop could repeat without making progress.
        if (n <= 0)
            return false;
        pch += n;
        nSize -= (size_t)n;
    }
    return true;
}

// Copies pathSrc's bytes into the open file fdOut and forces them to the disk.
bool CopyContent(const fs::path& pathSrc, int fdOut, std::string& strError)
{
    const int fdIn = open(pathSrc.c_str(), O_RDONLY | O_CLOEXEC);
    if (fdIn < 0) {
        // The message is built at once, since later calls such as close may change errno.
        strError = strprintf("cannot open %s: %s", pathSrc.string().c_str(), strerror(errno));
        return false;
    }
    // Holds 65536 bytes, the most that one read returns.
    std::vector<char> buffer(1 << 16);
    bool fOk = true;
    while (fOk) {
        const ssize_t n = read(fdIn, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            strError = strprintf("cannot read %s: %s", pathSrc.string().c_str(), strerror(errno));
            fOk = false;
        } else if (n == 0) {
            break;
        } else if (!WriteAll(fdOut, buffer.data(), (size_t)n)) {
            strError = strprintf("cannot write the copy: %s", strerror(errno));
            fOk = false;
        }
    }
    close(fdIn);
    // The buffer has held pieces of the wallet file, which may contain keys. It is wiped on the
    // error paths too.
    memory_cleanse(buffer.data(), buffer.size());
    // Must succeed before the caller renames the file. Otherwise a crash could leave the target's
    // name on a file whose data never reached the disk.
    if (fOk && fsync(fdOut) != 0) {
        strError = strprintf("cannot write the copy to the disk: %s", strerror(errno));
        fOk = false;
    }
    return fOk;
}

// Replaces pathDest with a copy of pathSrc, whole or not at all: the copy is
// written to a new file beside the target, forced to the disk and renamed over
// it. A target that is the source itself (the same device and inode, whatever
// the path) is refused: replacing it would replace the wallet.
bool CopyFileOver(const fs::path& pathSrc, const fs::path& pathDest, std::string& strError)
{
    struct stat stSrc;
    if (stat(pathSrc.c_str(), &stSrc) != 0) {
        strError = strprintf("cannot read %s: %s", pathSrc.string().c_str(), strerror(errno));
        return false;
    }
    struct stat stDest;
    // A target that cannot be examined, usually because it does not exist yet, passes this test.
    // stat follows symbolic links, so a link to the wallet is recognised as the wallet.
    if (stat(pathDest.c_str(), &stDest) == 0 && stDest.st_dev == stSrc.st_dev && stDest.st_ino == stSrc.st_ino) {
        strError = "the target is the wallet file itself";
        return false;
    }

    // Lies in the target's directory because rename cannot cross file systems. For backup.dat the
    // name looks like backup.dat.1a2b3c4d.tmp.
    const fs::path pathTmp = pathDest.parent_path() /
                             (pathDest.filename().string() + "." + fs::unique_path("%%%%%%%%").string() + ".tmp");
    // Owner only, whatever the wallet file's mode: a plain wallet's copy holds
    // its keys in the clear.
    const int fdTmp = open(pathTmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    // O_EXCL makes the open fail if anything already has this name, so no existing file is written
    // into.
    if (fdTmp < 0) {
        strError = strprintf("cannot create %s: %s", pathTmp.string().c_str(), strerror(errno));
        return false;
    }
    bool fOk = CopyContent(pathSrc, fdTmp, strError);
    // close stands first in the condition, so it runs even after a failed copy. Its error is
    // reported only if there is no earlier one to keep.
    if (close(fdTmp) != 0 && fOk) {
        strError = strprintf("cannot write the copy: %s", strerror(errno));
        fOk = false;
    }
    if (fOk && rename(pathTmp.c_str(), pathDest.c_str()) != 0) {
        strError = strprintf("cannot rename %s over %s: %s", pathTmp.string().c_str(), pathDest.string().c_str(),
                             strerror(errno));
        fOk = false;
    }
    if (!fOk) {
        // Removes the partial copy, which may hold keys. The old target is still as it was,
        // because only a successful rename replaces it.
        unlink(pathTmp.c_str());
        return false;
    }
    // The rename itself reaches the disk with the directory.
    const fs::path pathDir = pathDest.parent_path().empty() ? fs::path(".") : pathDest.parent_path();
    const int fdDir = open(pathDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Failing to sync the directory is not reported, since the complete copy is already in place
    // under its final name.
    if (fdDir >= 0) {
        fsync(fdDir);
        close(fdDir);
    }
    return true;
}

} // namespace

// Copies the wallet file to a path or into a directory. It waits as long as the file is in use and
// returns false for a wallet without a file or when the copy fails.
bool BackupWallet(const CWallet& wallet, const std::string& strDest)
{
    if (!wallet.fFileBacked)
        return false;
    const std::string& strFile = wallet.strWalletFile;
    while (true) {
        {
            // Held for the whole copy, which also keeps ThreadFlushWalletDB from working on the
            // file meanwhile.
            LOCK(bitdb.cs_db);
            auto it = bitdb.mapFileUseCount.find(strFile);
            if (it == bitdb.mapFileUseCount.end() || it->second == 0) {
                // Detach the file so that the copy is complete on its own.
                bitdb.CloseDb(strFile);
                bitdb.CheckpointLSN(strFile);
                bitdb.mapFileUseCount.erase(strFile);

                const fs::path pathSrc = GetDataDir() / strFile;
                fs::path pathDest(strDest);
                // A directory as the target receives the copy under the wallet's own file name.
                if (fs::is_directory(pathDest))
                    pathDest /= strFile;
                std::string strError;
                // The rename would replace a device, a FIFO or a file of the
                // node (its log, its address or block files) with the copy.
                if (!MayReplaceWithFile(pathDest.string())) {
                    LogPrintf("error copying wallet.dat to %s - %s\n", pathDest.string().c_str(),
                              "the target is not a regular file outside the data directory");
                    return false;
                }
                if (CopyFileOver(pathSrc, pathDest, strError)) {
                    LogPrintf("copied wallet.dat to %s\n", pathDest.string().c_str());
                    return true;
                }
                LogPrintf("error copying wallet.dat to %s - %s\n", pathDest.string().c_str(), strError.c_str());
                // A failed copy is final; the loop repeats only while the file is in use.
                return false;
            }
        }
        // The lock was released at the end of the block above, so those using the file can finish
        // during the pause.
        MilliSleep(100);
    }
}
