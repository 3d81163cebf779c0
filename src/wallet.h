#ifndef TAVRIN_WALLET_H
#define TAVRIN_WALLET_H

// The wallet object with what its file holds: keys and their metadata, the
// key pool, stealth addresses, transactions, accounts and accounting entries.
// The stored forms of these records are the serialisations below; the
// wallet's own record keys are in walletdb.h.

#include "amount.h"
#include "crypter.h"
#include "destination.h"
#include "key.h"
#include "merkletx.h"
#include "pubkey.h"
#include "serialize.h"
#include "stealth.h"
#include "sync.h"
#include "transaction.h"
#include "uint256.h"
#include "utilstrencodings.h"
#include "utiltime.h"
#include "walletdb.h"

#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Wallet file versions, stored in "minversion" and compared as numbers.
enum WalletFeature {
    WALLET_FEATURE_BASE = 10500,            // every new wallet object
    WALLET_FEATURE_ENCRYPTION = 40000,      // master keys and encrypted keys
    WALLET_FEATURE_COMPRESSED_KEYS = 60000, // compressed public keys
    WALLET_FEATURE_LATEST = 60000,
};

typedef std::map<std::string, std::string> mapValue_t;

// The wallet was unlocked for staking and mixing only: payments refuse to
// spend while it is set. Set by the passphrase command and dialog; Lock and
// Unlock leave it alone.
extern bool fWalletUnlockStakingOnly;

// Creation time of a key ("keymeta").
class CKeyMetadata
{
public:
    static const int CURRENT_VERSION = 1;
    int nVersion;
    int64_t nCreateTime; // Unix seconds; 0 when unknown

    CKeyMetadata() : nVersion(CURRENT_VERSION), nCreateTime(0) {}
    explicit CKeyMetadata(int64_t nCreateTimeIn) : nVersion(CURRENT_VERSION), nCreateTime(nCreateTimeIn) {}

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        s << nVersion << nCreateTime;
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        s >> nVersion >> nCreateTime;
    }
};

// Writes the stream's version when the stream is not a hashing stream, and
// skips it on reading: the leading field of several records.
template <typename Stream>
void SerializeVersionField(Stream& s)
{
    if (!(s.GetType() & SER_GETHASH)) {
        int nVersion = s.GetVersion();
        s << nVersion;
    }
}
template <typename Stream>
void UnserializeVersionField(Stream& s)
{
    if (!(s.GetType() & SER_GETHASH)) {
        int nVersion = 0;
        s >> nVersion;
    }
}

// A key-pool entry ("pool"): its private key is in the key store.
class CKeyPool
{
public:
    int64_t nTime;
    CPubKey vchPubKey;

    CKeyPool() : nTime(GetTime()) {}
    explicit CKeyPool(const CPubKey& vchPubKeyIn) : nTime(GetTime()), vchPubKey(vchPubKeyIn) {}

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        SerializeVersionField(s);
        s << nTime << vchPubKey;
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        UnserializeVersionField(s);
        s >> nTime >> vchPubKey;
    }
};

// An account's receiving key ("acc").
class CAccount
{
public:
    CPubKey vchPubKey;

    void SetNull() { vchPubKey = CPubKey(); }

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        SerializeVersionField(s);
        s << vchPubKey;
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        UnserializeVersionField(s);
        s >> vchPubKey;
    }
};

// A one-time key found through a stealth payment while its secret could not
// be derived yet ("sxKeyMeta").
class CStealthKeyMetadata
{
public:
    CPubKey pkEphem; // the payer's ephemeral key
    CPubKey pkScan;  // scan key of the owned address that found the payment

    CStealthKeyMetadata() {}
    CStealthKeyMetadata(const CPubKey& pkEphemIn, const CPubKey& pkScanIn) : pkEphem(pkEphemIn), pkScan(pkScanIn) {}

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        s << pkEphem << pkScan;
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        s >> pkEphem >> pkScan;
    }
};

// A move of an amount between accounts ("acentry"). The account name and the
// entry number belong to the record's key, not to the value.
//
// Stored value: version field, amount, time, other account, then the comment
// extended with what has no field of its own: when the extra values (with the
// order position under "n", unless it is -1) or the opaque extra bytes are not
// empty, the stored comment is the comment, a zero byte, the serialised map
// and the extra bytes. Reading splits at the first zero byte, so a comment
// that itself holds one comes back cut there.
class CAccountingEntry
{
public:
    std::string strAccount;
    CAmount nCreditDebit; // negative for a debit
    int64_t nTime;
    std::string strOtherAccount;
    std::string strComment;
    mapValue_t mapValue; // without "n": that is nOrderPos
    int64_t nOrderPos;   // -1 for none
    uint64_t nEntryNo;
    // Bytes after the extra values in a stored comment, written back unchanged.
    std::vector<char> vchExtra;

    CAccountingEntry() { SetNull(); }

    void SetNull()
    {
        nCreditDebit = 0;
        nTime = 0;
        strAccount.clear();
        strOtherAccount.clear();
        strComment.clear();
        mapValue.clear();
        nOrderPos = -1;
        nEntryNo = 0;
        vchExtra.clear();
    }

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        SerializeVersionField(s);
        s << nCreditDebit << nTime << strOtherAccount;
        mapValue_t mapStored = mapValue;
        if (nOrderPos != -1)
            mapStored["n"] = strprintf("%lld", (long long)nOrderPos);
        std::string strStored = strComment;
        if (!mapStored.empty() || !vchExtra.empty()) {
            CDataStream ss(s.GetType(), s.GetVersion());
            ss << mapStored;
            strStored.push_back('\0');
            strStored.append(ss.begin(), ss.end());
            strStored.append(vchExtra.begin(), vchExtra.end());
        }
        s << strStored;
    }

    // Fills the value's fields; strAccount and nEntryNo are left alone.
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        UnserializeVersionField(s);
        s >> nCreditDebit >> nTime >> strOtherAccount >> strComment;
        mapValue.clear();
        vchExtra.clear();
        nOrderPos = -1;
        const size_t nSep = strComment.find('\0');
        if (nSep == std::string::npos)
            return;
        CDataStream ss(strComment.begin() + nSep + 1, strComment.end(), s.GetType(), s.GetVersion());
        ss >> mapValue;
        vchExtra.assign(ss.begin(), ss.end());
        strComment.erase(nSep);
        auto it = mapValue.find("n");
        if (it != mapValue.end()) {
            nOrderPos = atoi64(it->second);
            mapValue.erase(it);
        }
    }
};

class CWallet;

// A transaction that concerns the wallet, with what the wallet keeps about it.
//
// Stored value ("tx"): the CMerkleTx, vtxPrev, mapValue, vOrderForm,
// fTimeReceivedIsTxTime, nTimeReceived, fFromMe and one byte that is 1 when
// any output is spent. The fields without a place of their own travel in
// mapValue under reserved keys that memory never holds: "fromaccount" (always),
// "spent" (one '0' or '1' per flag, always), "n" (the order position, unless
// -1) and "timesmart" (unless 0); "version" is dropped on both sides.
class CWalletTx : public CMerkleTx
{
public:
    // The wallet that holds this record; null until bound. Not owned.
    const CWallet* pwallet;

    std::vector<CMerkleTx> vtxPrev; // supporting transactions
    mapValue_t mapValue;
    std::vector<std::pair<std::string, std::string> > vOrderForm;
    unsigned int fTimeReceivedIsTxTime;
    unsigned int nTimeReceived; // Unix seconds, when the wallet first saw it
    unsigned int nTimeSmart;    // display time; 0 for none
    bool fFromMe;
    std::string strFromAccount;
    std::vector<char> vfSpent; // one flag per output, 1 = spent
    int64_t nOrderPos;         // -1 for none

    CWalletTx() { Init(nullptr); }
    CWalletTx(const CWallet* pwalletIn, const CMerkleTx& txIn) : CMerkleTx(txIn) { Init(pwalletIn); }
    CWalletTx(const CWallet* pwalletIn, const CTransaction& txIn) : CMerkleTx(txIn) { Init(pwalletIn); }

    void Init(const CWallet* pwalletIn)
    {
        pwallet = pwalletIn;
        vtxPrev.clear();
        mapValue.clear();
        vOrderForm.clear();
        fTimeReceivedIsTxTime = 0;
        nTimeReceived = 0;
        nTimeSmart = 0;
        fFromMe = false;
        strFromAccount.clear();
        vfSpent.clear();
        nOrderPos = -1;
    }

    void BindWallet(const CWallet* pwalletIn) { pwallet = pwalletIn; }

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        mapValue_t mapStored = mapValue;
        mapStored.erase("version");
        mapStored["fromaccount"] = strFromAccount;
        std::string strSpent;
        char fSpent = 0;
        for (char f : vfSpent) {
            strSpent += f ? '1' : '0';
            if (f)
                fSpent = 1;
        }
        mapStored["spent"] = strSpent;
        if (nOrderPos != -1)
            mapStored["n"] = strprintf("%lld", (long long)nOrderPos);
        if (nTimeSmart)
            mapStored["timesmart"] = strprintf("%u", nTimeSmart);
        CMerkleTx::Serialize(s);
        s << vtxPrev << mapStored << vOrderForm << fTimeReceivedIsTxTime << nTimeReceived << fFromMe << fSpent;
    }

    // Reads the current layout; a file's older layouts continue after it and
    // are converted by the wallet load. Leaves the record unbound.
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        Init(nullptr);
        char fSpent = 0;
        CMerkleTx::Unserialize(s);
        s >> vtxPrev >> mapValue >> vOrderForm >> fTimeReceivedIsTxTime >> nTimeReceived >> fFromMe >> fSpent;

        strFromAccount = mapValue["fromaccount"];
        auto itSpent = mapValue.find("spent");
        if (itSpent != mapValue.end()) {
            for (char c : itSpent->second)
                vfSpent.push_back(c != '0');
        } else {
            vfSpent.assign(vout.size(), fSpent != 0);
        }
        auto itPos = mapValue.find("n");
        nOrderPos = itPos == mapValue.end() ? -1 : atoi64(itPos->second);
        auto itSmart = mapValue.find("timesmart");
        nTimeSmart = itSmart == mapValue.end() ? 0 : (unsigned int)atoi64(itSmart->second);

        for (const char* pszKey : {"fromaccount", "version", "spent", "n", "timesmart"})
            mapValue.erase(pszKey);
    }
};

// The wallet: a key store with the wallet file's records in memory.
// cs_wallet guards the wallet's own members (the key store's are guarded by
// cs_KeyStore). Lock order: cs_main, then cs_wallet, then cs_KeyStore.
class CWallet : public CCryptoKeyStore
{
public:
    mutable RecursiveMutex cs_wallet;

    // The file version in use (a WalletFeature value) and the highest this
    // program may raise it to; both only rise.
    int nWalletVersion GUARDED_BY(cs_wallet);
    int nWalletMaxVersion GUARDED_BY(cs_wallet);

    // Which wallet transactions spend an outpoint; entries are never removed.
    typedef std::multimap<COutPoint, uint256> TxSpends;
    TxSpends mapTxSpends GUARDED_BY(cs_wallet);

    bool fFileBacked;
    std::string strWalletFile;

    std::set<int64_t> setKeyPool GUARDED_BY(cs_wallet);
    std::map<CKeyID, CKeyMetadata> mapKeyMetadata GUARDED_BY(cs_wallet);

    // Ordered by scan public key; one entry per scan key.
    std::set<CStealthAddress> stealthAddresses GUARDED_BY(cs_wallet);
    std::map<CKeyID, CStealthKeyMetadata> mapStealthKeyMeta GUARDED_BY(cs_wallet);

    typedef std::map<unsigned int, CMasterKey> MasterKeyMap;
    MasterKeyMap mapMasterKeys GUARDED_BY(cs_wallet);
    unsigned int nMasterKeyMaxID GUARDED_BY(cs_wallet);

    // Every key equals the hash of its transaction. Records stay where they
    // are until erased, so wtxOrdered may point at them.
    std::map<uint256, CWalletTx> mapWallet GUARDED_BY(cs_wallet);
    std::list<CAccountingEntry> laccentries GUARDED_BY(cs_wallet);

    // Transactions and accounting entries by order position: exactly one of
    // the pair is set. Equal positions keep their order of insertion.
    typedef std::pair<CWalletTx*, CAccountingEntry*> TxPair;
    typedef std::multimap<int64_t, TxPair> TxItems;
    TxItems wtxOrdered GUARDED_BY(cs_wallet);
    int64_t nOrderPosNext GUARDED_BY(cs_wallet);

    std::map<CTxDestination, std::string> mapAddressBook GUARDED_BY(cs_wallet);
    CPubKey vchDefaultKey GUARDED_BY(cs_wallet); // invalid until set

    // Creation time of the oldest key (Unix seconds): 0 when unknown, 1 when
    // every block must be scanned (a watched script, keys without metadata).
    int64_t nTimeFirstKey GUARDED_BY(cs_wallet);

    // A wallet without a file: the scratch wallet of a keys-only salvage.
    CWallet() { SetNull(); }
    explicit CWallet(const std::string& strWalletFileIn)
    {
        SetNull();
        strWalletFile = strWalletFileIn;
        fFileBacked = true;
    }
    virtual ~CWallet() {}

    CWallet(const CWallet&) = delete;
    CWallet& operator=(const CWallet&) = delete;

    int GetVersion() const
    {
        LOCK(cs_wallet);
        return nWalletVersion;
    }

    // The loader's entry points: they change memory only.

    // Sets the version from "minversion", raising the maximum to it.
    void LoadMinVersion(int nVersion) EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    // Stores the metadata under the key's id, replacing an entry, and lowers
    // nTimeFirstKey to its creation time (when that is not 0) if it is 0 or later.
    bool LoadKeyMetadata(const CPubKey& pubkey, const CKeyMetadata& metadata) EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    // CCryptoKeyStore::AddCryptedKey: false when the store holds plain keys.
    bool LoadCryptedKey(const CPubKey& vchPubKey, const std::vector<unsigned char>& vchCryptedSecret);
    // Adds a redeem script. One over the 520 bytes a spend may push is not
    // added: a warning naming its address is logged and the result is true, so
    // the load goes on.
    bool LoadCScript(const CScript& redeemScript);
    // Watches the script; true.
    bool LoadWatchOnly(const CScript& dest);

    // Stores a copy of wtxIn under its hash, bound to this wallet, enters it in
    // wtxOrdered under its order position (also -1) and its inputs in the
    // spend index; writes and notifies nothing. Only this load form exists:
    // fFromLoadWallet false stops the process.
    bool AddToWallet(const CWalletTx& wtxIn, bool fFromLoadWallet) EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);

    // Records that hash spends outpoint, then brings the spenders of that
    // outpoint in line with the earliest-ordered one.
    void AddToSpends(const COutPoint& outpoint, const uint256& wtxid) EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    // The same for every input of the wallet transaction (none for a coinbase).
    // The hash must be in mapWallet.
    void AddToSpends(const uint256& wtxid) EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);

    // Loads the wallet file (created when missing) into this fresh wallet.
    // Without a file: WALLET_LOAD_OK at once, fFirstRunRet untouched.
    // Otherwise fFirstRunRet is set when the load succeeded without a valid
    // default key. WALLET_LOAD_NEED_REWRITE also rewrites the file without its
    // "pool" records and, when that succeeds, empties setKeyPool.
    DBLoadResult LoadWallet(bool& fFirstRunRet);

private:
    void SetNull();
    // Copies what spenders of one outpoint share from the one with the
    // smallest order position.
    void SyncMetaData(std::pair<TxSpends::iterator, TxSpends::iterator> range) EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
};

// Settings start-up writes before other threads run and the wallet reads.
// Fee per started 1000 bytes of a transaction sent (-paytxfee).
extern CAmount nTransactionFee;
// Own unconfirmed change is not trusted (-confchange).
extern bool fConfChange;
// Outputs below this value are not counted or staked (-mininput).
extern CAmount nMinimumInputValue;
// Amount kept out of staking (-reservebalance).
extern CAmount nReserveBalance;
// Key-derivation method of new master keys; start-up sets 0.
extern unsigned int nDerivationMethodIndex;

// The node's wallet, null while the node runs without one. Start-up sets it
// before the RPC server starts and shutdown clears it after the server has
// stopped, so the RPC dispatcher reads it without a lock.
extern CWallet* pwalletMain;

#endif // TAVRIN_WALLET_H
