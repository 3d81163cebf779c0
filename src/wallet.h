#ifndef TAVRIN_WALLET_H
#define TAVRIN_WALLET_H

// The wallet object with what its file holds: keys and their metadata, the
// key pool, stealth addresses, transactions, accounts and accounting entries.
// The stored forms of these records are the serialisations below; the
// wallet's own record keys are in walletdb.h.

#include "amount.h"
#include "chainstate.h"
#include "coincontrol.h"
#include "coinselection.h"
#include "crypter.h"
#include "destination.h"
#include "key.h"
#include "keymaker.h"
#include "merkletx.h"
#include "miner.h"
#include "pubkey.h"
#include "serialize.h"
#include "stealth.h"
#include "sync.h"
#include "transaction.h"
#include "ui_interface.h"
#include "uint256.h"
#include "utilstrencodings.h"
#include "utiltime.h"
#include "walletdb.h"

#include <cstdint>
#include <functional>
#include <list>
#include <atomic>
#include <map>
#include <set>
#include <string>
#include <thread>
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
// Unlock leave it alone. Atomic: the staking and RPC threads read it while
// the command sets it.
extern std::atomic<bool> fWalletUnlockStakingOnly;

// The millisecond clock that calibrates passphrase derivations (GetTimeMillis
// unless a test replaces it).
extern int64_t (*pWalletCalibrationClock)();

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
class CReserveKey;
class CTxDB;

// Which ownership classes an amount counts: a bit set of MineType values.
typedef unsigned char MineFilter;
static const MineFilter MINE_ALL = MINE_WATCH_ONLY | MINE_SPENDABLE;

// A transaction that concerns the wallet, with what the wallet keeps about it.
// A plain value: copies carry every field, the wallet pointer and the caches.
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

    // Amounts remembered between a computation and the next MarkDirty; a
    // value is read only while its flag is set. Memory only. MarkSpent and
    // MarkUnspent clear only the available credit, the one that reads vfSpent.
    mutable bool fDebitCached;
    mutable bool fCreditCached;
    mutable bool fImmatureCreditCached;
    mutable bool fAvailableCreditCached;
    mutable bool fWatchDebitCached;
    mutable bool fWatchCreditCached;
    mutable bool fImmatureWatchCreditCached;
    mutable bool fAvailableWatchCreditCached;
    mutable bool fAnonymizableCreditCached;
    mutable bool fAnonymizedCreditCached;
    mutable bool fDenomUnconfCreditCached;
    mutable bool fDenomConfCreditCached;
    mutable bool fChangeCached;
    mutable CAmount nDebitCached;
    mutable CAmount nCreditCached;
    mutable CAmount nImmatureCreditCached;
    mutable CAmount nAvailableCreditCached;
    mutable CAmount nAnonymizableCreditCached;
    mutable CAmount nAnonymizedCreditCached;
    mutable CAmount nDenomUnconfCreditCached;
    mutable CAmount nDenomConfCreditCached;
    mutable CAmount nWatchDebitCached;
    mutable CAmount nWatchCreditCached;
    mutable CAmount nImmatureWatchCreditCached;
    mutable CAmount nAvailableWatchCreditCached;
    mutable CAmount nChangeCached;

    CWalletTx() { Init(nullptr); }
    CWalletTx(const CWallet* pwalletIn, const CMerkleTx& txIn) : CMerkleTx(txIn) { Init(pwalletIn); }
    // Starts without a block link.
    CWalletTx(const CWallet* pwalletIn, const CTransaction& txIn) : CMerkleTx(txIn) { Init(pwalletIn); }

    // Resets the wallet fields (not the transaction or its block link).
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
        MarkDirty();
        nDebitCached = nCreditCached = nImmatureCreditCached = nAvailableCreditCached = 0;
        nAnonymizableCreditCached = nAnonymizedCreditCached = 0;
        nDenomUnconfCreditCached = nDenomConfCreditCached = 0;
        nWatchDebitCached = nWatchCreditCached = nImmatureWatchCreditCached = nAvailableWatchCreditCached = 0;
        nChangeCached = 0;
    }

    void BindWallet(const CWallet* pwalletIn)
    {
        pwallet = pwalletIn;
        MarkDirty();
    }

    // Forgets every cached amount.
    void MarkDirty()
    {
        fDebitCached = fCreditCached = fImmatureCreditCached = fAvailableCreditCached = false;
        fWatchDebitCached = fWatchCreditCached = fImmatureWatchCreditCached = fAvailableWatchCreditCached = false;
        fAnonymizableCreditCached = fAnonymizedCreditCached = false;
        fDenomUnconfCreditCached = fDenomConfCreditCached = false;
        fChangeCached = false;
    }

    // The record's own flag of output nOut (false beyond vfSpent). Throws
    // std::runtime_error when nOut is not an output of the transaction; so do
    // MarkSpent and MarkUnspent, which first size vfSpent to the outputs.
    bool IsSpent(unsigned int nOut) const;
    void MarkSpent(unsigned int nOut);
    void MarkUnspent(unsigned int nOut);

    // Writes the "tx" record through a handle of its own on the bound
    // wallet's file; the write's result.
    bool WriteToDisk() const;

    // --- amounts; the caller holds cs_main and the wallet's lock, or owns
    // --- a private copy

    // Value of the wallet's outputs this transaction spends, per filter; 0
    // without inputs. Cached per class.
    CAmount GetDebit(MineFilter filter) const;
    // Value of its outputs the filter counts; 0 for a coinbase or coin stake
    // that has not matured (nothing cached then).
    CAmount GetCredit(MineFilter filter) const EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    // Value of its change outputs (CWallet::IsChange).
    CAmount GetChange() const;
    // Whether the transaction counts before it is confirmed: final, and either
    // in a block or the wallet's own payment (not under -confchange) in the
    // memory pool spending only spendable wallet coins.
    bool IsTrustedForBalance() const EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    int64_t GetTxTime() const { return nTimeSmart ? nTimeSmart : nTimeReceived; }
    // How often peers asked for it; -1 when it is not counted at all. A
    // payment nobody asked for that reached a block counts 1. Takes the
    // wallet's lock.
    int GetRequestCount() const;
    // Splits the transaction into what the filter counts as received and, for
    // the wallet's own payments, what was sent (without change) and the fee.
    // Takes the wallet's lock; throws std::runtime_error for an amount out of
    // range.
    void GetAmounts(std::list<std::pair<CTxDestination, CAmount> >& listReceived,
                    std::list<std::pair<CTxDestination, CAmount> >& listSent, CAmount& nFee,
                    std::string& strSentAccount, MineFilter filter) const;
    // The same summed for one account: received by its labelled destinations
    // (the empty account: by destinations without a label); sent and fee when
    // the payment was made from it.
    void GetAccountAmounts(const std::string& strAccount, CAmount& nReceived, CAmount& nSent, CAmount& nFee,
                           MineFilter filter) const;

    // --- chain synchronisation

    // Fills vtxPrev with the unconfirmed ancestry (followed until 3
    // confirmations), oldest first. Takes the wallet's lock.
    void AddSupportingTransactions(CTxDB& txdb) EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    // Offers vtxPrev and then itself to the memory pool.
    bool AcceptWalletTransaction(CTxDB& txdb) EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    // Announces the transaction when it is in the memory pool and in no
    // block, and is neither coinbase nor coin stake: "txlreq" sends it as an
    // instant-lock request, any other command as an ordinary inventory item.
    void RelayWalletTransaction(CTxDB& txdb, const std::string& strCommand = "tx") EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    void RelayWalletTransaction(const std::string& strCommand = "tx") EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    // The other wallet transactions that spend one of its inputs. The caller
    // holds the wallet's lock.
    std::set<uint256> GetConflicts() const;

    // --- balances (balances.cpp): what the record adds to the wallet's sums.
    // --- Each is 0 without a wallet and, except the immature ones, for a
    // --- generated transaction still maturing; otherwise it reads its cache
    // --- when fUseCache and the cache is filled, else computes and fills it.
    // --- A sum leaving the money range throws std::runtime_error.

    // Spendable outputs not flagged spent in vfSpent.
    CAmount GetAvailableCredit(bool fUseCache = true) const EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    // Watch-only outputs not spent by the wallet's spend index.
    CAmount GetAvailableWatchOnlyCredit(bool fUseCache = true) const EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    // A maturing coinbase in the main chain: its spendable credit.
    CAmount GetImmatureCredit(bool fUseCache = true) const EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    // A maturing coinbase or coin stake in the main chain: its watch-only credit.
    CAmount GetImmatureWatchOnlyCredit(bool fUseCache = true) const EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    // Unspent, unlocked outputs that may still be mixed (rounds from -2 to
    // below nFogweaveRounds), without the masternode collateral on a masternode.
    CAmount GetAnonamizableCredit(bool fUseCache = true) const EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    // Unspent denominated outputs mixed nFogweaveRounds times.
    CAmount GetAnonymizedCredit(bool fUseCache = true) const EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    // Unspent denominated outputs, counted only when the record is of the
    // asked kind: unconfirmed (not final, or untrusted at depth 0) or not.
    CAmount GetDenominatedCredit(bool fUnconfirmed, bool fUseCache = true) const EXCLUSIVE_LOCKS_REQUIRED(cs_main);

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

// Why a mixing step made nothing: no key was left for one of its outputs
// (the mixing inputs and the mixing client report the same words).
extern const char* const MIXING_KEY_MISSING;

// The wallet: a key store with the wallet file's records in memory, and what
// the chain's wallet signals reach. cs_wallet guards the wallet's own members
// (the key store's are guarded by cs_KeyStore). Lock order: cs_main, then
// cs_wallet, then cs_KeyStore.
class CWallet : public CCryptoKeyStore, public CWalletInterface
{
private:
    friend class CWalletBatch;

    // The handle of the open encryption transaction; null outside
    // EncryptWallet. Owned.
    CWalletDB* pwalletdbEncryption GUARDED_BY(cs_wallet);
    // The thread whose CWalletBatch lives (none: no batch), and the handle
    // its writes go through, opened on its first write and used by that
    // thread alone. Owned.
    std::atomic<std::thread::id> batchThread;
    mutable CWalletDB* pwalletdbBatch = nullptr;
    // This thread's batch handle, opened here when not yet; null for a thread
    // without a batch and for a wallet without a file.
    CWalletDB* BatchHandle() const;

public:
    mutable RecursiveMutex cs_wallet;

    // Runs f on the handle of this thread's CWalletBatch, else on a fresh
    // writable handle for this one call; f's result. For a wallet with a file.
    bool WriteWalletDB(const std::function<bool(CWalletDB&)>& f) const;

    // The file version in use (a WalletFeature value) and the highest this
    // program may raise it to; both only rise.
    int nWalletVersion GUARDED_BY(cs_wallet);
    int nWalletMaxVersion GUARDED_BY(cs_wallet);

    // Which wallet transactions spend an outpoint; entries are never removed.
    typedef std::multimap<COutPoint, uint256> TxSpends;
    TxSpends mapTxSpends GUARDED_BY(cs_wallet);

    bool fFileBacked;
    // The wallet was unlocked for mixing only. A plain flag: Unlock writes it
    // without the lock when the wallet is not locked.
    bool fWalletUnlockAnonymizeOnly;
    std::string strWalletFile;

    std::set<int64_t> setKeyPool GUARDED_BY(cs_wallet);
    // The creation time of every pool entry whose record is in the file, by
    // index: those in setKeyPool and those reserved and not yet kept. So the
    // oldest entry's time is known without opening the file; one entry per
    // "pool" record at most.
    std::map<int64_t, int64_t> mapKeyPoolTime GUARDED_BY(cs_wallet);
    // A pool entry into setKeyPool and mapKeyPoolTime (the loader's entry
    // point too).
    void AddToKeyPool(int64_t nIndex, const CKeyPool& keypool) EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    std::map<CKeyID, CKeyMetadata> mapKeyMetadata GUARDED_BY(cs_wallet);

    // Ordered by scan public key; one entry per scan key.
    std::set<CStealthAddress> stealthAddresses GUARDED_BY(cs_wallet);
    std::map<CKeyID, CStealthKeyMetadata> mapStealthKeyMeta GUARDED_BY(cs_wallet);
    unsigned int nStealth GUARDED_BY(cs_wallet);      // stealth transactions seen since the last reset
    unsigned int nFoundStealth GUARDED_BY(cs_wallet); // owned ones found since the last reset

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
    std::map<uint256, int> mapRequestCount GUARDED_BY(cs_wallet);

    std::map<CTxDestination, std::string> mapAddressBook GUARDED_BY(cs_wallet);
    CPubKey vchDefaultKey GUARDED_BY(cs_wallet); // invalid until set
    std::set<COutPoint> setLockedCoins GUARDED_BY(cs_wallet); // memory only

    // Creation time of the oldest key (Unix seconds): 0 when unknown, 1 when
    // every block must be scanned (a watched script, keys without metadata).
    int64_t nTimeFirstKey GUARDED_BY(cs_wallet);

    // (wallet, address, label, is mine, change)
    boost::signals2::signal<void(CWallet* wallet, const CTxDestination& address, const std::string& label, bool isMine,
                                 ChangeType status)>
        NotifyAddressBookChanged;
    boost::signals2::signal<void(CWallet* wallet, const uint256& hashTx, ChangeType status)> NotifyTransactionChanged;
    // (title, percent) while a key dump is imported
    boost::signals2::signal<void(const std::string& title, int nProgress)> ShowProgress;
    // With true when the first watched script is added, with false when the
    // last one is removed.
    boost::signals2::signal<void(bool fHaveWatchOnly)> NotifyWatchonlyChanged;

    // A wallet without a file: the scratch wallet of a keys-only salvage.
    CWallet() { SetNull(); }
    explicit CWallet(const std::string& strWalletFileIn)
    {
        SetNull();
        strWalletFile = strWalletFileIn;
        fFileBacked = true;
    }
    ~CWallet() override;

    CWallet(const CWallet&) = delete;
    CWallet& operator=(const CWallet&) = delete;

    int GetVersion() const
    {
        LOCK(cs_wallet);
        return nWalletVersion;
    }

    // Raises the file version to nVersion when it is lower (an explicit
    // request above the maximum takes the latest version), and the maximum
    // with it; with a file, writes "minversion" when the new version is above
    // 40000, through pwalletdbIn when given. Always true.
    bool SetMinVersion(enum WalletFeature nVersion, CWalletDB* pwalletdbIn = nullptr, bool fExplicit = false);
    // False, changing nothing, below the version in use.
    bool SetMaxVersion(int nVersion);

    // A new random key, compressed once the maximum version allows it (which
    // raises the version to 60000), with its metadata, added through the
    // virtual AddKeyPubKey. Throws std::runtime_error when it cannot be added
    // (a locked wallet: callers test IsLocked first).
    CPubKey GenerateNewKey() EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    // The same in the caller's key, wiped before this returns or throws, so
    // a caller making many keys locks one page for them all.
    CPubKey GenerateNewKey(CKey& secret) EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);

    // Adds the key (encrypted in an encrypted wallet, which writes "ckey"),
    // stops watching its pay-to-key-hash script, and writes "key" for a plain
    // wallet with a file. False when the store refuses it or the write fails;
    // what changed in memory stays.
    bool AddKeyPubKey(const CKey& key, const CPubKey& pubkey) override;
    // Stores the pair and writes "ckey" (through the encryption transaction
    // while one is open). False when the store refuses it or the write fails.
    bool AddCryptedKey(const CPubKey& vchPubKey, const std::vector<unsigned char>& vchCryptedSecret) override;
    // Adds the script (none over 520 bytes) and writes "cscript".
    bool AddCScript(const CScript& redeemScript) override;
    // Watches the script, makes a rescan start at the first block, writes "watchs".
    bool AddWatchOnly(const CScript& dest) override;
    // Stops watching the script and erases "watchs"; NotifyWatchonlyChanged
    // with false once none is left. False when the erase fails.
    bool RemoveWatchOnly(const CScript& dest) override;

    // Key pool. Indexes start at 1; a new one is one above the largest in
    // setKeyPool. A locked wallet makes no keys and hands out only those in
    // the pool. A wallet without a file keeps only the indexes, so it can fill
    // a pool but not reserve from it.

    // Erases every "pool" record and empties the pool, then, unless locked,
    // fills it with exactly -keypool keys (default 100, 10 in lite mode).
    // False when locked.
    bool NewKeyPool();
    // Fills the pool to nSize + 1 keys (nSize 0: the -keypool size). False when
    // locked, and when a shutdown request stops it between two keys (those
    // written stay); throws std::runtime_error when a key cannot be written.
    bool TopUpKeyPool(unsigned int nSize = 0);
    // Takes the oldest index out of the pool (topping it up first unless
    // locked) and reads its record; nIndex -1 when the pool is empty. The record
    // stays in the file until KeepKey. Throws std::runtime_error for a record
    // that cannot be read or names a key the store lacks.
    void ReserveKeyFromKeyPool(int64_t& nIndex, CKeyPool& keypool);
    // Erases the reserved key's record for good.
    void KeepKey(int64_t nIndex);
    // Puts a reserved index back into the pool.
    void ReturnKey(int64_t nIndex);
    // A key taken for good: from the pool, or freshly made when the pool is
    // empty. False only when the pool is empty and the wallet locked.
    bool GetKeyFromPool(CPubKey& key);
    // The creation time of the oldest pool key (now when there is none); tops
    // the pool up first unless locked. Read from memory, not from the file.
    int64_t GetOldestKeyPoolTime();
    // The ids of every pool key. Throws std::runtime_error for a record that
    // cannot be read or names a key the store lacks. Takes cs_main.
    void GetAllReserveKeys(std::set<CKeyID>& setAddress) const;
    // Writes the entry under a new index and adds it to the pool. Throws
    // std::runtime_error when the write fails. Takes cs_main.
    int64_t AddReserveKey(const CKeyPool& keypool);
    // With a file, writes "defaultkey" first: false, keeping the old key, when
    // that fails.
    bool SetDefaultKey(const CPubKey& vchPubKey);

    // Locking and encryption. The passphrase's derivation takes about 100 ms by
    // calibration (never fewer than 25000 iterations), so each unlock costs that.

    // Forgets the master key; the owned stealth addresses take their encrypted
    // spend secrets back. True when already locked; false for a wallet with
    // plain keys.
    bool Lock();
    // With the passphrase, loads the master key (the first one only is tried)
    // and sets the mixing-only flag. An unencrypted wallet takes any text and
    // only sets the flag. An encrypted wallet that is already unlocked sets
    // the flag only for the right passphrase; false otherwise, changing
    // nothing.
    bool Unlock(const SecureString& strWalletPassphrase, bool anonymizeOnly = false);
    // Re-encrypts the first master key that strOld opens under strNew, with a
    // recalibrated count, and writes it. Returns the wallet to its earlier
    // locked or unlocked state on success; leaves it locked on failure.
    bool ChangeWalletPassphrase(const SecureString& strOldWalletPassphrase,
                                const SecureString& strNewWalletPassphrase);
    // Encrypts every key under a new master key stored under the passphrase,
    // all in one database transaction that also marks the file for a rewrite
    // ("rewritepending"), replaces the key pool, and leaves the wallet locked
    // with version at least 40000; then rewrites the file and clears the
    // database log (CWalletDB::CompleteEncryption), so no plain key is left in
    // either; a start after a stop before that finishes it. False, changing
    // nothing, when already encrypted, when random bytes or the derivation
    // fail, or when the transaction cannot be begun or its master key not
    // written. Ends the process (status 1) when a key or stealth secret cannot
    // be encrypted or the transaction not committed; the file is then still
    // the unencrypted wallet.
    bool EncryptWallet(const SecureString& strWalletPassphrase);

    // Coin stake (coinstake.cpp)

    // The outputs that may stake at nSpendTime, in mapWallet order: owned,
    // unspent and at least nMinimumInputValue, of confirmed, mature
    // transactions at least the minimum stake age old at nSpendTime, none of
    // whose outputs is a denomination, a mixing collateral or a masternode
    // collateral. Clears vCoins first. Takes cs_main, then cs_wallet.
    void AvailableCoinsForStaking(std::vector<COutput>& vCoins, unsigned int nSpendTime) const;
    // The spendable stake candidates in listing order until their total
    // reaches nTargetValue (one at least the target alone ends it). Always
    // true; the set may be empty.
    bool SelectCoinsForStaking(CAmount nTargetValue, unsigned int nSpendTime, CSelectedCoins& setCoinsRet,
                               CAmount& nValueRet) const;
    // The value of the coins selected for staking now whose transaction is
    // indexed and older than the minimum stake age; 0 when the balance does
    // not exceed nReserveBalance.
    int64_t GetStakeWeight() const;
    // Fills txNew (its nTime set by the caller) as a signed coin stake on the
    // tip: a kernel found among the selected coins at txNew's time or up to
    // min(nSearchInterval, 60) - 1 seconds before it, extra coins of the same
    // script, the stake reward plus nFees, the masternode's payment; key is
    // the staking key that must sign the block. False when no kernel is found
    // or the coin stake cannot be built (txNew is then partly built). Takes
    // no lock of its own; an interruption point of the staking thread.
    bool CreateCoinStake(const CKeyStore& keystore, unsigned int nBits, int64_t nSearchInterval, CAmount nFees,
                         CTransaction& txNew, CKey& key);

    // Stealth addresses and payments (walletstealth.cpp). Diagnostics go to
    // standard output and the debug log; they hold no secret.

    // Fills sxAddr with two new secrets, their compressed public keys and the
    // label; the other fields keep their values. Touches no wallet state.
    // False with sError set, sxAddr untouched, when a draw fails.
    bool NewStealthAddress(std::string& sError, const std::string& sLabel, CStealthAddress& sxAddr) const;
    // Adds the address to the set and writes its "sxAddr" record (an owned
    // one's spend secret encrypted in an encrypted wallet: sxAddr then holds
    // the ciphertext, the set the plain secret), then notifies the address
    // book. False, changing nothing, for an owned address while locked, for a
    // scan key already in the set under a different address, when the
    // encryption fails, or when the record cannot be written (an entry this
    // call added is taken out of the set again).
    bool AddStealthAddress(CStealthAddress& sxAddr);
    // Relabels a sending address of the set, or adds the parsed text as one
    // when fAddIfMissing, and writes and notifies. False for a text that does
    // not parse, an unknown address without fAddIfMissing, an owned address
    // (its new label stays in memory only) or a failed write. True without a
    // write when the label is unchanged.
    bool UpdateStealthAddress(const std::string& sEncoded, const std::string& sLabel, bool fAddIfMissing);
    // After the key store accepted vMasterKeyIn: the owned addresses' spend
    // secrets become plain in memory, and the one-time keys found while locked
    // get their secrets (their "sxKeyMeta" records erased). Failures are
    // reported and skip the one entry, which is tried again at the next
    // unlock. Always true.
    bool UnlockStealthAddresses(const CKeyingMaterial& vMasterKeyIn) EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    // Recognises the outputs of tx that pay the owned stealth addresses: adds
    // their one-time keys (while locked, the public key only, with an
    // "sxKeyMeta" record for the next unlock) labelled with the address, and
    // returns the narrations it can read under "n_<output index>" in
    // mapNarr. Always true. Takes cs_wallet.
    bool FindStealthTransactions(const CTransaction& tx, mapValue_t& mapNarr);
    // Pays nValue to a new one-time key of the payee, with the narration (when
    // not empty) encrypted for the payee beside the ephemeral key. False with
    // sError set when nothing was sent.
    bool SendStealthMoneyToDestination(const CStealthAddress& sxAddress, CAmount nValue, const std::string& sNarr,
                                       CWalletTx& wtxNew, std::string& sError, bool fAskFee = false);
    // Creates, confirms the fee of (when fAskFee) and commits the payment: the
    // empty string, or the error text ("ABORTED" when the fee is refused).
    std::string SendStealthMoney(const CScript& scriptPubKey, CAmount nValue, const std::vector<uint8_t>& vchEphemPk,
                                 const std::vector<uint8_t>& vchNarr, const std::string& sNarr, CWalletTx& wtxNew,
                                 bool fAskFee = false);
    // The payment and the ephemeral-key output (with vchNarr, the encrypted
    // narration, when not empty), in random order, through CreateTransaction;
    // with an encrypted narration, sNarr goes into the sender's mapValue under
    // the payment output's index.
    bool CreateStealthTransaction(const CScript& scriptPubKey, CAmount nValue, const std::vector<uint8_t>& vchEphemPk,
                                  const std::vector<uint8_t>& vchNarr, const std::string& sNarr, CWalletTx& wtxNew,
                                  CReserveKey& reservekey, CAmount& nFeeRet, const CCoinControl* coinControl = nullptr);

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

    // --- Wallet transactions and the spend index (wallettx.cpp)

    // The record of hash, null when absent. Takes the wallet's lock; the
    // pointer stays valid until the record is erased.
    const CWalletTx* GetWalletTx(const uint256& hash) const;
    // Copies the record of hash out; false when absent.
    bool GetTransaction(const uint256& hashTx, CWalletTx& wtx) const;
    // The next order position, counted up and written as "orderposnext"
    // through pwalletdb (or a handle of its own); the write's result is not
    // looked at.
    int64_t IncOrderPosNext(CWalletDB* pwalletdb = nullptr) EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);

    // With fFromLoadWallet (the loader, which holds the lock): stores a copy
    // of wtxIn under its hash, bound to this wallet, enters it in wtxOrdered
    // under its stored position (also -1) and its inputs in the spend index;
    // writes and notifies nothing.
    // Otherwise: a new record gets its received time, the next order position
    // and its smart time; a known one merges only the block link, fFromMe
    // and spent flags that wtxIn sets. A new or changed record is written;
    // false, with nothing notified, when that fails: a new record is then
    // taken out of memory again (a changed one keeps its changes).
    // Every successful call raises NotifyTransactionChanged and starts
    // -walletnotify with "%s" replaced by the hash. Takes cs_main (for the
    // block index), then the wallet's lock: a caller that holds the wallet's
    // lock holds cs_main first.
    bool AddToWallet(const CWalletTx& wtxIn, bool fFromLoadWallet = false);

    // Records that hash spends outpoint, then brings the spenders of that
    // outpoint in line with the earliest-ordered one.
    void AddToSpends(const COutPoint& outpoint, const uint256& wtxid) EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    // The same for every input of the wallet transaction (none for a coinbase).
    // The hash must be in mapWallet.
    void AddToSpends(const uint256& wtxid) EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    // Every wallet transaction, txid included, that spends an input of txid
    // which more than one of them spends; empty for an unknown txid.
    std::set<uint256> GetConflicts(const uint256& txid) const EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    // Whether a wallet transaction in the chain or the memory pool spends
    // (hash, n), by the spend index.
    bool IsSpent(const uint256& hash, unsigned int n) const EXCLUSIVE_LOCKS_REQUIRED(cs_main, cs_wallet);
    // Forgets the cached amounts of every record (ownership may have changed).
    void MarkDirty();

    // --- Ownership and amounts (wallettx.cpp). Amounts are tested against the
    // --- money range after every addition: std::runtime_error when outside.

    // Class of the wallet output that txin spends; MINE_NO when unknown.
    MineType IsMine(const CTxIn& txin) const;
    // Value of the wallet output txin spends when the filter counts its class.
    CAmount GetDebit(const CTxIn& txin, MineFilter filter) const;
    CAmount GetDebit(const CTransaction& tx, MineFilter filter) const;
    CAmount GetCredit(const CTxOut& txout, MineFilter filter) const;
    CAmount GetCredit(const CTransaction& tx, MineFilter filter) const;
    // An owned output whose destination has no address-book label, or that
    // has no destination at all.
    bool IsChange(const CTxOut& txout) const;
    CAmount GetChange(const CTransaction& tx) const;

    // --- Chain notifications (walletsync.cpp)

    // Hands tx to AddToWallet, linked to pblock when given, when it is new and
    // pays the wallet at least nMinimumInputValue in one output or spends the
    // wallet's coins, or when it is known and fUpdate is set. Whether
    // AddToWallet took it.
    bool AddToWalletIfInvolvingMe(const CTransaction& tx, const CBlock* pblock, bool fUpdate)
        EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    // Records a transaction from the memory pool or a (dis)connected block.
    // Disconnecting the wallet's own coin stake gives its staked coins back.
    void SyncTransaction(const CTransaction& tx, const CBlock* pblock, bool fConnect) override;
    // For the wallet's own coin stake: clears the spent flags of the owned
    // coins it spends and writes their records.
    void DisableTransaction(const CTransaction& tx);
    // Erases the record, its place in wtxOrdered and its "tx" record (file-backed
    // wallets only). Its spend-index entries stay.
    void EraseFromWallet(const uint256& hash) override;
    // Writes "bestblock".
    void SetBestChain(const CBlockLocator& locator) override;
    // Raises NotifyTransactionChanged (updated) for a wallet transaction.
    bool UpdatedTransaction(const uint256& hashTx) override;
    // Counts a request for a hash that mapRequestCount already holds.
    void IncRequestCount(const uint256& hash) override;

    // --- Chain synchronisation (walletsync.cpp)

    // Offers every block of the main chain from pindexStart on (from the
    // first at most 7200 s before nTimeFirstKey) to AddToWalletIfInvolvingMe;
    // the number of transactions it took. Takes cs_main, then the wallet.
    int ScanForWalletTransactions(CBlockIndex* pindexStart, bool fUpdate = false);
    // Marks spent what the transaction index shows spent, re-offers records
    // in no block to the memory pool, and rescans from genesis while that
    // finds spends the wallet did not know.
    void ReacceptWalletTransactions();
    // Counts (and unless fCheckOnly repairs and writes) the owned outputs
    // whose spent flags disagree with the transaction index, and their value.
    // An output the index shows unspent stays spent while a wallet
    // transaction in the pool or the chain spends it (IsSpent), as the
    // wallet's own pending payments do. Takes cs_main, then cs_wallet.
    void FixSpentCoins(int& nMismatchSpent, CAmount& nBalanceInQuestion, bool fCheckOnly = false);
    // Relays unconfirmed records again: fForce all of them; otherwise at most
    // every 30 minutes on average, never before a new block arrived since the
    // last time, and only those received more than 300 s before that block.
    // The first unforced call only schedules. Takes cs_main, then the wallet.
    void ResendWalletTransactions(bool fForce) override;

    // --- Address book and groupings (addressbook.cpp)

    // Sets the label and raises NotifyAddressBookChanged (new or updated);
    // then, with a file, writes the "name" record: the write's result (false
    // without a file).
    bool SetAddressBookName(const CTxDestination& address, const std::string& strName);
    // Removes the label, raises NotifyAddressBookChanged (deleted) whether or
    // not there was one, and erases the "name" record.
    bool DelAddressBookName(const CTxDestination& address);
    // What each owned destination holds in trusted, mature transactions
    // (spent outputs count 0, but keep their destination). Takes cs_main,
    // then the wallet's lock.
    std::map<CTxDestination, CAmount> GetAddressBalances();
    // Destinations linked by being spent together or receiving the change of
    // such a spend; each destination is in exactly one group.
    std::set<std::set<CTxDestination> > GetAddressGroupings() EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    // Each key's creation time: from its metadata, else 7200 s before the
    // block first paying it, at most 144 blocks below the tip.
    void GetKeyBirthTimes(std::map<CKeyID, int64_t>& mapKeyBirth) const EXCLUSIVE_LOCKS_REQUIRED(cs_main, cs_wallet);

    // ---- Spending: coin listing and selection (coinselection.cpp), mixing
    // denominations and rounds (denominations.cpp), balances (balances.cpp),
    // payments (payment.cpp) and the mixing pool's inputs (mixinginputs.cpp).

    // Empties vCoins, then lists every output the wallet may spend now: of a
    // final transaction with at least one confirmation (10 with useIX), mature
    // when generated, trusted when fOnlyConfirmed; owned, not flagged spent,
    // not locked, of positive value, admitted by nCoinType and, when
    // coinControl has a selection, selected. In mapWallet order, then output
    // order. Takes cs_main, then cs_wallet.
    void AvailableCoins(std::vector<COutput>& vCoins, bool fOnlyConfirmed = true,
                        const CCoinControl* coinControl = nullptr, AvailableCoinsType nCoinType = ALL_COINS,
                        bool useIX = false) const;
    // The same, with the depth counted with instant-lock confirmations: the
    // search for the node's own masternode collateral.
    void AvailableCoinsMN(std::vector<COutput>& vCoins, bool fOnlyConfirmed = true,
                          const CCoinControl* coinControl = nullptr, AvailableCoinsType nCoinType = ALL_COINS,
                          bool useIX = false) const;
    // Chooses coins worth at least nTargetValue for a transaction stamped
    // nSpendTime, adding them to setCoinsRet and nValueRet (pass them empty):
    // exactly the user's spendable selection when coinControl has one; the
    // denominations in list order for ONLY_DENOMINATED; otherwise the
    // minimum-confirmation selector at (1, 10), (1, 1) and (0, 1)
    // confirmations. The pointers stay valid while both locks are held.
    bool SelectCoins(CAmount nTargetValue, unsigned int nSpendTime, CSelectedCoins& setCoinsRet, CAmount& nValueRet,
                     const CCoinControl* coinControl = nullptr, AvailableCoinsType nCoinType = ALL_COINS,
                     bool useIX = false) const EXCLUSIVE_LOCKS_REQUIRED(cs_main, cs_wallet);
    // SelectCoinsMinConfFrom (coinselection.h) with this wallet's own-coins test.
    bool SelectCoinsMinConf(CAmount nTargetValue, unsigned int nSpendTime, int nConfMine, int nConfTheirs,
                            std::vector<COutput> vCoins, CSelectedCoins& setCoinsRet, CAmount& nValueRet) const
        EXCLUSIVE_LOCKS_REQUIRED(cs_main, cs_wallet);

    // Outpoints kept out of every listing (memory only; empty at start).
    bool IsLockedCoin(const uint256& hash, unsigned int n) const EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    void LockCoin(const COutPoint& output) EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    void UnlockCoin(const COutPoint& output) EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    void UnlockAllCoins() EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    // Appends every locked outpoint in order; vOutpts is not cleared.
    void ListLockedCoins(std::vector<COutPoint>& vOutpts) const EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);

    // The amount equals an entry of fogWeaveDenominations.
    static bool IsDenominatedAmount(CAmount nAmount);
    // Mixing collateral: 2, 3 or 4 times 1000 coins.
    static bool IsCollateralAmount(CAmount nAmount);
    // Whether vin spends a denominated output of a wallet transaction.
    bool IsDenominated(const CTxIn& vin) const;
    // The mixing rounds of the output vin spends, nDepth levels below the
    // first call: 0 to 16 for a denomination (0 when its transaction has
    // other outputs or no own mixed inputs), -1 (nDepth - 1 below the top)
    // outside the wallet, -2 not a denomination, -3 collateral, -4 no such
    // output. A computed count is kept for the life of the process.
    int GetRealInputFogweaveRounds(const CTxIn& vin, int nDepth) const EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    // GetRealInputFogweaveRounds(vin, 0) capped at nFogweaveRounds.
    int GetInputFogweaveRounds(const CTxIn& vin) const;

    // The wallet's sums, each walking mapWallet under cs_main and cs_wallet;
    // the mixing sums are 0 in lite mode, before any lock.
    CAmount GetBalance() const;
    CAmount GetUnconfirmedBalance() const;
    CAmount GetImmatureBalance() const;
    CAmount GetStake() const;   // coin stakes still maturing in a block
    CAmount GetNewMint() const; // coinbases still maturing in a block
    CAmount GetWatchOnlyBalance() const;
    CAmount GetUnconfirmedWatchOnlyBalance() const;
    CAmount GetImmatureWatchOnlyBalance() const;
    CAmount GetWatchOnlyStake() const;
    CAmount GetAnonymizableBalance() const;
    CAmount GetAnonymizedBalance() const;
    CAmount GetDenominatedBalance(bool fUnconfirmed = false) const;
    // Over unspent, spendable, denominated outputs: their mean round count,
    // and their value weighted by rounds / nFogweaveRounds.
    double GetAverageAnonymizedRounds() const;
    CAmount GetNormalizedAnonymizedBalance() const;

    // Builds and signs a payment to vecSend into wtxNew: coins chosen by
    // SelectCoins, change (above dust) to coinControl's changeDestination or a key
    // reserved from reservekey at a random place (never just before a plain
    // narration's output, which names the output before it), the fee
    // nTransactionFee per started 1000 bytes (at least 0.01 coins with useIX;
    // the whole surplus for ONLY_DENOMINATED, marked "FW"), rebuilt until the
    // fee covers the size. nFeeRet is the last pass's fee also on failure,
    // strFailReason the translated reason. *pnChangePos (when given) is the
    // change output's index, -1 without change. A sum
    // of amounts beyond the money range fails with "Invalid amount" before any
    // coin is chosen.
    bool CreateTransaction(const std::vector<std::pair<CScript, CAmount> >& vecSend, CWalletTx& wtxNew,
                           CReserveKey& reservekey, CAmount& nFeeRet, int32_t* pnChangePos,
                           std::string& strFailReason, const CCoinControl* coinControl = nullptr,
                           AvailableCoinsType nCoinType = ALL_COINS, bool useIX = false);
    // One recipient from all coins, followed by the plain narration's output
    // when strNarration is not empty. Failures are logged.
    bool CreateTransaction(const CScript& scriptPubKey, CAmount nValue, const std::string& strNarration,
                           CWalletTx& wtxNew, CReserveKey& reservekey, CAmount& nFeeRet,
                           const CCoinControl* coinControl = nullptr);
    // Keeps the change key, records wtxNew with its inputs flagged spent,
    // admits it to the memory pool and relays it with strCommand ("tx", or
    // "txlreq" for an instant-lock request). On any failure (a write, the
    // memory pool) the wallet and its file are as before, but for the kept key.
    // pstrFeeRefusal, when given, receives the pool's reason when it refused
    // the fee (empty otherwise).
    bool CommitTransaction(CWalletTx& wtxNew, CReserveKey& reservekey, const std::string& strCommand = "tx",
                           std::string* pstrFeeRefusal = nullptr);
    // Creates and commits a payment: "" on success, else the error text.
    // fAskFee has no effect.
    std::string SendMoney(const CScript& scriptPubKey, CAmount nValue, const std::string& strNarration,
                          CWalletTx& wtxNew, bool fAskFee = false);
    std::string SendMoneyToDestination(const CTxDestination& address, CAmount nValue,
                                       const std::string& strNarration, CWalletTx& wtxNew, bool fAskFee = false);
    // Writes the entry, then adds it to laccentries and wtxOrdered; false,
    // changing nothing, when the write fails.
    bool AddAccountingEntry(const CAccountingEntry& acentry, CWalletDB& walletdb);

    // The mixing pool's inputs (mixinginputs.cpp). Taken inputs carry the
    // script they spend in prevScript; the results keep what was taken also
    // on failure.

    // Shuffled denominated coins with rounds in [nRoundsMin, nRoundsMax)
    // until every denomination of nDenom is met and the total reaches
    // nValueMin, never beyond nValueMax, stopping at a random point after.
    bool SelectCoinsByDenominations(int nDenom, CAmount nValueMin, CAmount nValueMax, std::vector<CTxIn>& vCoinsRet,
                                    std::vector<COutput>& vCoinsRet2, CAmount& nValueRet, int nRoundsMin,
                                    int nRoundsMax) const;
    // Shuffled mixable coins (ordinary ones for a negative nRoundsMin) of at
    // least 0.01 coins and rounds in range, up to nValueMax; whether the total
    // reaches nValueMin.
    bool SelectCoinsFog(CAmount nValueMin, CAmount nValueMax, std::vector<CTxIn>& vCoinsRet, CAmount& nValueRet,
                        int nRoundsMin, int nRoundsMax) const;
    // Appends the first listed output of a collateral amount.
    bool SelectCoinsCollateral(std::vector<CTxIn>& vCoinsRet, CAmount& nValueRet) const;
    bool HasCollateralInputs(bool fOnlyConfirmed = true) const;
    // One collateral input, signed ALL|ANYONECANPAY, with change above 1000
    // coins (plus 100000 granets) to a fresh, kept key. Not broadcast.
    bool CreateCollateralTransaction(CTransaction& txCollateral, std::string& strReason);
    // Selects inputs for the pool's session denominations, locks them, builds
    // matching outputs to fresh keys and hands both to the pool: "" on
    // success, else the error; inputs not handed over are unlocked.
    std::string PrepareFogweaveDenominate(int nRoundsMin, int nRoundsMax);
    // Appends the value of each input's wallet output (unknown ones logged).
    bool ConvertList(const std::vector<CTxIn>& vCoins, std::vector<CAmount>& vecAmounts) const;
    CAmount GetTotalValue(const std::vector<CTxIn>& vCoins) const;
    // Unspent, owned, denominated outputs of trusted transactions worth nInputAmount.
    int64_t CountInputsWithAmount(CAmount nInputAmount) const;

    // Loads the wallet file (created when missing) into this fresh wallet.
    // Without a file: WALLET_LOAD_OK at once, fFirstRunRet untouched.
    // Otherwise fFirstRunRet is set when the load succeeded without a valid
    // default key. WALLET_LOAD_NEED_REWRITE also rewrites the file without its
    // "pool" records and, when that succeeds, empties setKeyPool.
    DBLoadResult LoadWallet(bool& fFirstRunRet);

private:
    // Whether the key store holds the key only as a stealth key still waiting
    // for its secret (an encrypted entry with an empty secret).
    bool IsStealthKeyWaiting(const CKeyID& keyId) const;

    void SetNull();
    // The next key-pool index: one above the largest, or 1.
    int64_t NextKeyPoolIndex() const EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    // The -keypool size (default 100, 10 in lite mode, which it reads), at least 0.
    static int64_t KeyPoolSizeOption();
    // Runs f on the given handle, else on pwalletdbEncryption, else on the
    // handle of this thread's batch, else on a fresh handle for this one
    // call; f's result.
    template <typename F>
    bool WithWalletDB(CWalletDB* pwalletdbIn, F f) EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    // The metadata of the key, created (version 1, time 0) when absent.
    const CKeyMetadata& KeyMetadataFor(const CPubKey& pubkey) EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    // Whether new keys are made compressed (the maximum version allows it).
    bool NewKeysCompressed() const EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    // Adds a key MakeTestedKey made, as GenerateNewKey does: throws
    // std::runtime_error for NO_SECRET and when it cannot be added, raises the
    // version for a compressed key, stops the process for a failed self-test,
    // and takes the key's creation time now.
    void AddMadeKey(const CKey& secret, const CPubKey& pubkey, KeyMade made) EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    // Adds the maker's next key, made in the caller's key, which is wiped
    // before this returns or throws; returns its public key.
    CPubKey AddNextMadeKey(CKeyMaker& maker, CKey& secret) EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    // Writes a pool entry (nothing for a wallet without a file).
    bool WritePoolEntry(int64_t nIndex, const CKeyPool& keypool) EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    // Whether a wallet transaction in the main chain spends the outpoint: then
    // it is the one the chain's index names, as the chain spends an outpoint
    // once.
    bool HasSpenderInMainChain(const COutPoint& outpoint) const EXCLUSIVE_LOCKS_REQUIRED(cs_main, cs_wallet);
    // Copies what spenders of one outpoint share from the one with the
    // smallest order position.
    void SyncMetaData(std::pair<TxSpends::iterator, TxSpends::iterator> range) EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);

    // AvailableCoins, with the depth counted with instant locks when asked.
    void ListCoins(std::vector<COutput>& vCoins, bool fOnlyConfirmed, const CCoinControl* coinControl,
                   AvailableCoinsType nCoinType, bool useIX, bool fDepthWithLocks) const;
    // Sum of amountOf over mapWallet, under cs_main and cs_wallet.
    template <typename F>
    CAmount SumRecords(F amountOf) const;
    // visit(record, index, rounds) for each unspent, spendable, denominated output.
    template <typename F>
    void ForEachMixedOutput(F visit) const;
    // visit(value) for the wallet output each input spends; an input of an
    // unknown transaction is logged under pszCaller's name and skipped.
    template <typename F>
    void ForEachInputValue(const std::vector<CTxIn>& vCoins, const char* pszCaller, F visit) const;
    // Undoes a commit: clears the spent flags it set in vMarked (writing
    // them), and erases the new record from memory and file when fNew.
    void AbandonCommit(const uint256& hash, bool fNew, const std::vector<COutPoint>& vMarked)
        EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
};

// While one lives, the records its thread writes into the wallet's file go
// through one handle, opened at the first write, instead of a handle per
// record: closing a writable handle checkpoints the database environment,
// which costs far more than a write. The batch writers (the key-pool refill,
// a rescan, the new pool of an encryption, the import of a dump file) make
// one. A batch made while one of the same thread lives shares it; one made
// while another thread's lives changes nothing. Nothing is opened for a
// wallet without a file, nor for a batch that writes nothing.
class CWalletBatch
{
public:
    explicit CWalletBatch(CWallet& walletIn);
    ~CWalletBatch();
    CWalletBatch(const CWalletBatch&) = delete;
    CWalletBatch& operator=(const CWalletBatch&) = delete;

private:
    CWallet& wallet;
    bool fOwner;
};

// A key reserved from the pool while one transaction or block is built: kept
// when it is used, otherwise returned, also by the destructor. Belongs to the
// building thread. Block creation takes it as its key reservation.
class CReserveKey : public CMinerReserveKey
{
protected:
    CWallet* pwallet; // not owned
    int64_t nIndex;   // -1 when nothing is reserved
    CPubKey vchPubKey;

public:
    explicit CReserveKey(CWallet* pwalletIn) : pwallet(pwalletIn), nIndex(-1) {}
    ~CReserveKey() override { CReserveKey::ReturnKey(); }
    CReserveKey(const CReserveKey&) = delete;
    CReserveKey& operator=(const CReserveKey&) = delete;

    // The reserved key, reserving the oldest pool key on the first call. With
    // the pool empty, the wallet's default key (logged; nothing reserved, so
    // the next call tries the pool again), or false when that is not valid.
    bool GetReservedKey(CPubKey& pubkey) override;
    void KeepKey() override;
    void ReturnKey() override;
};

// Settings start-up writes before other threads run and the wallet reads.
// Fee per started 1000 bytes of a transaction sent (-paytxfee). Atomic: the
// window's options and settxfee set it while other threads read it.
extern std::atomic<CAmount> nTransactionFee;
// Own unconfirmed change is not trusted (-confchange).
extern bool fConfChange;
// Outputs below this value are not counted or staked (-mininput).
extern CAmount nMinimumInputValue;
// Amount kept out of staking (-reservebalance, reservebalance). Atomic: the
// staking thread reads it while the command sets it.
extern std::atomic<CAmount> nReserveBalance;
// Key-derivation method of new master keys; start-up sets 0.
extern unsigned int nDerivationMethodIndex;

// When the next unforced resend may run and when the last one ran (Unix
// seconds, 0 at start), shared by every wallet. Only the thread that raises
// the unforced resend (the message handler) touches them.
extern int64_t nNextResendTime;
extern int64_t nLastResendTime;

// The node's wallet, null while the node runs without one. Start-up sets it
// before the RPC server starts and shutdown clears it after the server has
// stopped, so the RPC dispatcher reads it without a lock.
extern CWallet* pwalletMain;

#endif // TAVRIN_WALLET_H
