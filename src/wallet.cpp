#include "wallet.h"

#include "base58.h"
#include "blockindex.h"
#include "check.h"
#include "extensionhandlers.h"
#include "hash.h"
#include "keymaker.h"
#include "main.h"
#include "random.h"
#include "shutdown.h"
#include "util.h"
#include "walletstealth.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>

CWallet* pwalletMain = nullptr;
std::atomic<bool> fWalletUnlockStakingOnly{false};
std::atomic<CAmount> nTransactionFee{1000};
bool fConfChange = false;
CAmount nMinimumInputValue = 0;
std::atomic<CAmount> nReserveBalance{0};
unsigned int nDerivationMethodIndex = 0;
int64_t (*pWalletCalibrationClock)() = GetTimeMillis;

void CWallet::SetNull()
{
    LOCK(cs_wallet);
    pwalletdbEncryption = nullptr;
    nWalletVersion = WALLET_FEATURE_BASE;
    nWalletMaxVersion = WALLET_FEATURE_BASE;
    fFileBacked = false;
    fWalletUnlockAnonymizeOnly = false;
    nStealth = 0;
    nFoundStealth = 0;
    nMasterKeyMaxID = 0;
    nOrderPosNext = 0;
    nTimeFirstKey = 0;
}

CWallet::~CWallet()
{
    // Only EncryptWallet opens it, and it never returns with it open.
    LOCK(cs_wallet);
    delete pwalletdbEncryption;
}

template <typename F>
bool CWallet::WithWalletDB(CWalletDB* pwalletdbIn, F f)
{
    if (pwalletdbIn)
        return f(*pwalletdbIn);
    if (pwalletdbEncryption)
        return f(*pwalletdbEncryption);
    return WriteWalletDB(f);
}

bool CWallet::WriteWalletDB(const std::function<bool(CWalletDB&)>& f) const
{
    if (batchThread.load() == std::this_thread::get_id()) {
        if (!pwalletdbBatch)
            pwalletdbBatch = new CWalletDB(strWalletFile);
        return f(*pwalletdbBatch);
    }
    CWalletDB walletdb(strWalletFile);
    return f(walletdb);
}

CWalletBatch::CWalletBatch(CWallet& walletIn) : wallet(walletIn), fOwner(false)
{
    std::thread::id none;
    fOwner = wallet.fFileBacked && wallet.batchThread.compare_exchange_strong(none, std::this_thread::get_id());
}

CWalletBatch::~CWalletBatch()
{
    if (!fOwner)
        return;
    // The one close of the batch, and its one checkpoint.
    delete wallet.pwalletdbBatch;
    wallet.pwalletdbBatch = nullptr;
    wallet.batchThread.store(std::thread::id());
}

CWalletDB* CWallet::BatchHandle() const
{
    if (!fFileBacked || batchThread.load() != std::this_thread::get_id())
        return nullptr;
    if (!pwalletdbBatch)
        pwalletdbBatch = new CWalletDB(strWalletFile);
    return pwalletdbBatch;
}

namespace {

// The records of one pool key (the key, its metadata, its pool entry) in one
// transaction of the batch's handle: one log write for the key instead of one
// per record, and a key never stored without the rest. Without a handle the
// records are written one by one. Left uncommitted (by an exception), the
// transaction is aborted.
class PoolKeyTxn
{
public:
    explicit PoolKeyTxn(CWalletDB* pdbIn) : pdb(pdbIn && pdbIn->TxnBegin() ? pdbIn : nullptr) {}
    ~PoolKeyTxn()
    {
        if (pdb)
            pdb->TxnAbort();
    }
    PoolKeyTxn(const PoolKeyTxn&) = delete;
    PoolKeyTxn& operator=(const PoolKeyTxn&) = delete;

    bool Commit()
    {
        CWalletDB* const p = pdb;
        pdb = nullptr;
        return !p || p->TxnCommit();
    }

private:
    CWalletDB* pdb;
};

// Wipes the key when the scope ends, whether by return or by exception.
struct KeyWipe {
    CKey& key;
    ~KeyWipe() { key.Clear(); }
};

} // namespace

const CKeyMetadata& CWallet::KeyMetadataFor(const CPubKey& pubkey)
{
    // operator[] creates the default entry: version 1, time 0.
    return mapKeyMetadata[pubkey.GetID()];
}

bool CWallet::SetMinVersion(enum WalletFeature nVersion, CWalletDB* pwalletdbIn, bool fExplicit)
{
    LOCK(cs_wallet);
    if (nWalletVersion >= nVersion)
        return true;
    int nNewVersion = nVersion;
    if (fExplicit && nNewVersion > nWalletMaxVersion)
        nNewVersion = WALLET_FEATURE_LATEST;
    nWalletVersion = nNewVersion;
    if (nWalletVersion > nWalletMaxVersion)
        nWalletMaxVersion = nWalletVersion;
    if (fFileBacked && nWalletVersion > WALLET_FEATURE_ENCRYPTION) {
        const int nWrite = nWalletVersion;
        WithWalletDB(pwalletdbIn, [nWrite](CWalletDB& walletdb) { return walletdb.WriteMinVersion(nWrite); });
    }
    return true;
}

bool CWallet::SetMaxVersion(int nVersion)
{
    LOCK(cs_wallet);
    if (nWalletVersion > nVersion)
        return false;
    nWalletMaxVersion = nVersion;
    return true;
}

CPubKey CWallet::GenerateNewKey()
{
    CKey secret;
    return GenerateNewKey(secret);
}

CPubKey CWallet::GenerateNewKey(CKey& secret)
{
    // A maker of one key and no workers makes it here, on this thread.
    CKeyMaker maker(1, NewKeysCompressed(), 0);
    return AddNextMadeKey(maker, secret);
}

CPubKey CWallet::AddNextMadeKey(CKeyMaker& maker, CKey& secret)
{
    const KeyWipe wipe{secret};
    CPubKey pubkey;
    const KeyMade made = maker.Next(secret, pubkey);
    AddMadeKey(secret, pubkey, made);
    return pubkey;
}

void CWallet::AddToKeyPool(int64_t nIndex, const CKeyPool& keypool)
{
    setKeyPool.insert(nIndex);
    mapKeyPoolTime[nIndex] = keypool.nTime;
}

bool CWallet::WritePoolEntry(int64_t nIndex, const CKeyPool& keypool)
{
    return !fFileBacked ||
           WriteWalletDB([nIndex, &keypool](CWalletDB& walletdb) { return walletdb.WritePool(nIndex, keypool); });
}

bool CWallet::NewKeysCompressed() const
{
    return nWalletMaxVersion >= WALLET_FEATURE_COMPRESSED_KEYS;
}

void CWallet::AddMadeKey(const CKey& secret, const CPubKey& pubkey, KeyMade made)
{
    // A failed random draw stops the process before this can fail.
    if (made == KeyMade::NO_SECRET)
        throw std::runtime_error("CWallet::GenerateNewKey() : MakeNewKey failed");
    if (secret.IsCompressed())
        SetMinVersion(WALLET_FEATURE_COMPRESSED_KEYS);
    // A key that cannot sign for its public key would lose coins sent to it.
    ALWAYS_ASSERT(made == KeyMade::OK);

    const int64_t nCreationTime = GetTime();
    mapKeyMetadata[pubkey.GetID()] = CKeyMetadata(nCreationTime);
    if (!nTimeFirstKey || nCreationTime < nTimeFirstKey)
        nTimeFirstKey = nCreationTime;

    if (!AddKeyPubKey(secret, pubkey))
        throw std::runtime_error("CWallet::GenerateNewKey() : AddKey failed");
}

bool CWallet::AddKeyPubKey(const CKey& key, const CPubKey& pubkey)
{
    if (!CCryptoKeyStore::AddKeyPubKey(key, pubkey))
        return false;
    const CScript script = GetScriptForDestination(pubkey.GetID());
    if (HaveWatchOnly(script))
        RemoveWatchOnly(script);
    if (!fFileBacked || IsCrypted())
        return true;
    LOCK(cs_wallet);
    const CKeyMetadata meta = KeyMetadataFor(pubkey);
    return WriteWalletDB([&](CWalletDB& walletdb) { return walletdb.WriteKey(pubkey, key.GetPrivKey(), meta); });
}

bool CWallet::AddCryptedKey(const CPubKey& vchPubKey, const std::vector<unsigned char>& vchCryptedSecret)
{
    if (!CCryptoKeyStore::AddCryptedKey(vchPubKey, vchCryptedSecret))
        return false;
    if (!fFileBacked)
        return true;
    LOCK(cs_wallet);
    const CKeyMetadata meta = KeyMetadataFor(vchPubKey);
    return WithWalletDB(nullptr, [&](CWalletDB& walletdb) {
        return walletdb.WriteCryptedKey(vchPubKey, vchCryptedSecret, meta);
    });
}

bool CWallet::AddCScript(const CScript& redeemScript)
{
    if (!CCryptoKeyStore::AddCScript(redeemScript))
        return false;
    if (!fFileBacked)
        return true;
    return CWalletDB(strWalletFile).WriteCScript(Hash160(redeemScript.begin(), redeemScript.end()), redeemScript);
}

bool CWallet::AddWatchOnly(const CScript& dest)
{
    const bool fHadWatchOnly = HaveWatchOnly();
    if (!CCryptoKeyStore::AddWatchOnly(dest))
        return false;
    {
        LOCK(cs_wallet);
        nTimeFirstKey = 1; // a rescan must not skip a block
    }
    // The window shows watch-only amounts only while it knows of a watched
    // script: the first one is announced as the removal of the last is.
    if (!fHadWatchOnly)
        NotifyWatchonlyChanged(true);
    if (!fFileBacked)
        return true;
    return CWalletDB(strWalletFile).WriteWatchOnly(dest);
}

bool CWallet::RemoveWatchOnly(const CScript& dest)
{
    if (!CCryptoKeyStore::RemoveWatchOnly(dest))
        return false;
    if (!HaveWatchOnly())
        NotifyWatchonlyChanged(false);
    // Through the batch's handle when there is one: a second handle would wait
    // for the batch's open transaction.
    if (fFileBacked && !WriteWalletDB([&dest](CWalletDB& walletdb) { return walletdb.EraseWatchOnly(dest); }))
        return false;
    return true;
}

void CWallet::LoadMinVersion(int nVersion)
{
    nWalletVersion = nVersion;
    nWalletMaxVersion = std::max(nWalletMaxVersion, nVersion);
}

bool CWallet::LoadKeyMetadata(const CPubKey& pubkey, const CKeyMetadata& meta)
{
    if (meta.nCreateTime && (!nTimeFirstKey || meta.nCreateTime < nTimeFirstKey))
        nTimeFirstKey = meta.nCreateTime;
    mapKeyMetadata[pubkey.GetID()] = meta;
    return true;
}

bool CWallet::LoadCryptedKey(const CPubKey& vchPubKey, const std::vector<unsigned char>& vchCryptedSecret)
{
    return CCryptoKeyStore::AddCryptedKey(vchPubKey, vchCryptedSecret);
}

bool CWallet::LoadCScript(const CScript& redeemScript)
{
    // Such a script could never be spent; refusing it would fail the whole
    // load over one unusable address.
    if (redeemScript.size() > MAX_REDEEM_SCRIPT_SIZE) {
        const std::string strAddress = CtavrincoinAddress(CScriptID(redeemScript)).ToString();
        LogPrintf("%s: Warning: This wallet contains a redeemScript of size %u which exceeds maximum size %i thus can "
                  "never be redeemed. Do not use address %s.\n",
                  "LoadCScript", (unsigned int)redeemScript.size(), (int)MAX_REDEEM_SCRIPT_SIZE, strAddress.c_str());
        return true;
    }
    return CCryptoKeyStore::AddCScript(redeemScript);
}

bool CWallet::LoadWatchOnly(const CScript& dest)
{
    return CCryptoKeyStore::AddWatchOnly(dest);
}

DBLoadResult CWallet::LoadWallet(bool& fFirstRunRet)
{
    if (!fFileBacked)
        return WALLET_LOAD_OK;
    fFirstRunRet = false;
    // The handle is closed before the rewrite, which waits for every handle.
    const DBLoadResult nLoadWalletRet = CWalletDB(strWalletFile, "cr+").LoadWallet(this);
    if (nLoadWalletRet == WALLET_LOAD_NEED_REWRITE) {
        if (CDB::Rewrite(strWalletFile, "\x04pool")) {
            LOCK(cs_wallet);
            setKeyPool.clear();
            mapKeyPoolTime.clear();
        }
    }
    if (nLoadWalletRet != WALLET_LOAD_OK)
        return nLoadWalletRet;
    LOCK(cs_wallet);
    fFirstRunRet = !vchDefaultKey.IsValid();
    return WALLET_LOAD_OK;
}

// ---------------------------------------------------------------------------
// Key pool
// ---------------------------------------------------------------------------

int64_t CWallet::KeyPoolSizeOption()
{
    fLiteMode = GetBoolArg("-litemode", false);
    return std::max<int64_t>(GetArg("-keypool", fLiteMode ? 10 : 100), 0);
}

int64_t CWallet::NextKeyPoolIndex() const
{
    return setKeyPool.empty() ? 1 : *setKeyPool.rbegin() + 1;
}

bool CWallet::NewKeyPool()
{
    LOCK(cs_wallet);
    CWalletBatch batch(*this);
    for (int64_t nIndex : setKeyPool)
        WriteWalletDB([nIndex](CWalletDB& walletdb) { return walletdb.ErasePool(nIndex); });
    setKeyPool.clear();
    mapKeyPoolTime.clear();

    if (IsLocked())
        return false;

    const int64_t nKeys = KeyPoolSizeOption();
    CKey secret;
    // Joins its workers and wipes the keys made ahead on every way out.
    CKeyMaker maker((uint64_t)nKeys, NewKeysCompressed(), CKeyMaker::WorkersFor((uint64_t)nKeys));
    for (int64_t i = 1; i <= nKeys; i++) {
        PoolKeyTxn txn(pwalletdbEncryption ? nullptr : BatchHandle());
        const CKeyPool keypool(AddNextMadeKey(maker, secret));
        // A key whose records did not reach the file is never handed out: its
        // secret would be gone at the next start.
        if (!(WritePoolEntry(i, keypool) && txn.Commit())) {
            LogPrintf("CWallet::NewKeyPool could not write key %d; the pool keeps %d keys\n", (int)i,
                      (int)setKeyPool.size());
            return false;
        }
        AddToKeyPool(i, keypool);
    }
    LogPrintf("CWallet::NewKeyPool wrote %d new keys\n", (int)nKeys);
    return true;
}

bool CWallet::TopUpKeyPool(unsigned int nSize)
{
    LOCK(cs_wallet);
    if (IsLocked())
        return false;

    // A full pool writes nothing, so opens nothing.
    CWalletBatch batch(*this);
    const int64_t nOption = KeyPoolSizeOption();
    const unsigned int nTargetSize = nSize > 0 ? nSize : (unsigned int)nOption;
    // Made at the first key: a full pool locks no page and starts no thread.
    // The maker is destroyed first, joining its workers and wiping the keys
    // they made ahead, whether the refill ends, stops or throws.
    std::optional<CKey> secret;
    std::optional<CKeyMaker> maker;

    while (setKeyPool.size() < (uint64_t)nTargetSize + 1) {
        // A large refill may run for hours: a stop ends it, keeping the keys
        // written so far.
        if (ShutdownRequested()) {
            LogPrintf("keypool refill stopped by the shutdown at size=%u\n", (unsigned int)setKeyPool.size());
            return false;
        }
        const int64_t nEnd = NextKeyPoolIndex();
        PoolKeyTxn txn(pwalletdbEncryption ? nullptr : BatchHandle());
        if (!maker) {
            secret.emplace();
            // The lock is held throughout, so nothing else adds to the pool
            // and the compression cannot change: a key the first one makes
            // compressed has raised the version already.
            const uint64_t nKeys = (uint64_t)nTargetSize + 1 - setKeyPool.size();
            maker.emplace(nKeys, NewKeysCompressed(), CKeyMaker::WorkersFor(nKeys));
        }
        const CKeyPool keypool(AddNextMadeKey(*maker, *secret));
        if (!(WritePoolEntry(nEnd, keypool) && txn.Commit()))
            throw std::runtime_error("TopUpKeyPool() : writing generated key failed");
        AddToKeyPool(nEnd, keypool);
        LogPrintf("keypool added key %d, size=%u\n", (int)nEnd, (unsigned int)setKeyPool.size());
        const float fProgress = 100.0f * (float)nEnd / (float)((uint64_t)nTargetSize + 1);
        uiInterface.StartupMessage(strprintf(_("Loading wallet... (%3.2f %%)").c_str(), fProgress));
    }
    return true;
}

void CWallet::ReserveKeyFromKeyPool(int64_t& nIndex, CKeyPool& keypool)
{
    nIndex = -1;
    keypool.vchPubKey = CPubKey();
    LOCK(cs_wallet);
    if (!IsLocked())
        TopUpKeyPool();
    if (setKeyPool.empty())
        return;

    // Only read: a read-only handle does not checkpoint at every close.
    CWalletDB walletdb(strWalletFile, "r");
    nIndex = *setKeyPool.begin();
    setKeyPool.erase(setKeyPool.begin());
    if (!walletdb.ReadPool(nIndex, keypool))
        throw std::runtime_error("ReserveKeyFromKeyPool() : read failed");
    // The record comes from the file: an invalid key is damage, not a bug.
    if (!HaveKey(keypool.vchPubKey.GetID()) || !keypool.vchPubKey.IsValid())
        throw std::runtime_error("ReserveKeyFromKeyPool() : unknown key in key pool");
    LogPrintf("keypool reserve %d\n", (int)nIndex);
}

void CWallet::KeepKey(int64_t nIndex)
{
    if (fFileBacked)
        WriteWalletDB([nIndex](CWalletDB& walletdb) { return walletdb.ErasePool(nIndex); });
    {
        LOCK(cs_wallet);
        mapKeyPoolTime.erase(nIndex);
    }
    LogPrintf("keypool keep %d\n", (int)nIndex);
}

void CWallet::ReturnKey(int64_t nIndex)
{
    {
        LOCK(cs_wallet);
        setKeyPool.insert(nIndex);
    }
    LogPrintf("keypool return %d\n", (int)nIndex);
}

bool CWallet::GetKeyFromPool(CPubKey& result)
{
    LOCK(cs_wallet);
    int64_t nIndex = 0;
    CKeyPool keypool;
    ReserveKeyFromKeyPool(nIndex, keypool);
    if (nIndex == -1) {
        if (IsLocked())
            return false;
        result = GenerateNewKey();
        return true;
    }
    KeepKey(nIndex);
    result = keypool.vchPubKey;
    return true;
}

int64_t CWallet::GetOldestKeyPoolTime()
{
    LOCK(cs_wallet);
    if (!IsLocked())
        TopUpKeyPool();
    if (setKeyPool.empty())
        return GetTime();
    const int64_t nIndex = *setKeyPool.begin();
    const auto it = mapKeyPoolTime.find(nIndex);
    if (it != mapKeyPoolTime.end())
        return it->second;
    // Every way into the pool notes the time; a read-only handle, which does
    // not checkpoint at its close, should one ever be missing.
    CKeyPool keypool;
    if (!CWalletDB(strWalletFile, "r").ReadPool(nIndex, keypool))
        throw std::runtime_error("GetOldestKeyPoolTime() : read failed");
    mapKeyPoolTime[nIndex] = keypool.nTime;
    return keypool.nTime;
}

void CWallet::GetAllReserveKeys(std::set<CKeyID>& setAddress) const
{
    setAddress.clear();
    CWalletDB walletdb(strWalletFile);
    LOCK2(cs_main, cs_wallet);
    for (const int64_t id : setKeyPool) {
        CKeyPool keypool;
        if (!walletdb.ReadPool(id, keypool))
            throw std::runtime_error("GetAllReserveKeyHashes() : read failed");
        const CKeyID keyID = keypool.vchPubKey.GetID();
        if (!keypool.vchPubKey.IsValid() || !HaveKey(keyID))
            throw std::runtime_error("GetAllReserveKeyHashes() : unknown key in key pool");
        setAddress.insert(keyID);
    }
}

int64_t CWallet::AddReserveKey(const CKeyPool& keypool)
{
    LOCK2(cs_main, cs_wallet);
    CWalletDB walletdb(strWalletFile);
    const int64_t nIndex = NextKeyPoolIndex();
    if (fFileBacked && !walletdb.WritePool(nIndex, keypool))
        throw std::runtime_error("AddReserveKey() : writing added key failed");
    AddToKeyPool(nIndex, keypool);
    return nIndex;
}

bool CWallet::SetDefaultKey(const CPubKey& vchPubKey)
{
    LOCK(cs_wallet);
    if (fFileBacked && !CWalletDB(strWalletFile).WriteDefaultKey(vchPubKey))
        return false;
    vchDefaultKey = vchPubKey;
    return true;
}

bool CReserveKey::GetReservedKey(CPubKey& pubkey)
{
    if (nIndex == -1) {
        CKeyPool keypool;
        pwallet->ReserveKeyFromKeyPool(nIndex, keypool);
        if (nIndex != -1) {
            vchPubKey = keypool.vchPubKey;
        } else {
            LOCK(pwallet->cs_wallet);
            if (!pwallet->vchDefaultKey.IsValid())
                return false;
            LogPrintf("CReserveKey::GetReservedKey(): Warning: Using default key instead of a new key, top up your "
                      "keypool!");
            vchPubKey = pwallet->vchDefaultKey;
        }
    }
    ALWAYS_ASSERT(vchPubKey.IsValid());
    pubkey = vchPubKey;
    return true;
}

void CReserveKey::KeepKey()
{
    if (nIndex != -1)
        pwallet->KeepKey(nIndex);
    nIndex = -1;
    vchPubKey = CPubKey();
}

void CReserveKey::ReturnKey()
{
    if (nIndex != -1)
        pwallet->ReturnKey(nIndex);
    nIndex = -1;
    vchPubKey = CPubKey();
}

// ---------------------------------------------------------------------------
// Locking, unlocking and encryption
// ---------------------------------------------------------------------------

namespace {

// An iteration count from a calibration estimate. A zero elapsed time gives no
// finite estimate; it counts as 0, so the floor of 25000 applies.
unsigned int CountFromEstimate(double dCount)
{
    if (!std::isfinite(dCount) || dCount <= 0)
        return 0;
    if (dCount >= 4294967295.0)
        return UINT_MAX;
    return (unsigned int)dCount;
}

const unsigned int MIN_DERIVE_ITERATIONS = 25000;

// Milliseconds one derivation takes.
double TimeDerivation(CCrypter& crypter, const SecureString& strPassphrase, const CMasterKey& kMasterKey,
                      unsigned int nRounds)
{
    const int64_t nStart = pWalletCalibrationClock();
    crypter.SetKeyFromPassphrase(strPassphrase, kMasterKey.vchSalt, nRounds, kMasterKey.nDerivationMethod);
    return (double)(pWalletCalibrationClock() - nStart);
}

// The second calibration step: the mean of the count and the count this
// derivation says takes 100 ms (n * 100 in 32 bits, as stored counts always
// were), at least the floor.
unsigned int SecondCalibration(CCrypter& crypter, const SecureString& strPassphrase, const CMasterKey& kMasterKey,
                               unsigned int nCount)
{
    const double dElapsed = TimeDerivation(crypter, strPassphrase, kMasterKey, nCount);
    const unsigned int nTimes100 = nCount * 100u;
    nCount = CountFromEstimate((nCount + nTimes100 / dElapsed) * 0.5);
    return std::max(nCount, MIN_DERIVE_ITERATIONS);
}

// Runs f on each owned address of the set, after printing the debug line
// pszDebug followed by the encoded address. The spend secret is not
// part of the set's ordering (the scan public key is), so f may change it in
// place.
template <typename F>
void ForEachOwnedStealthAddress(const std::set<CStealthAddress>& addresses, const char* pszDebug, F f)
{
    for (const CStealthAddress& sxConst : addresses) {
        if (!IsOwnedStealthAddress(sxConst))
            continue;
        CStealthAddress& sxAddr = const_cast<CStealthAddress&>(sxConst);
        if (fDebug)
            printf("%s%s\n", pszDebug, sxAddr.Encoded().c_str());
        f(sxAddr);
    }
}

} // namespace


bool CWallet::Lock()
{
    if (IsLocked())
        return true;
    if (fDebug)
        printf("Locking wallet.\n");
    {
        LOCK(cs_wallet);
        CWalletDB walletdb(strWalletFile);
        ForEachOwnedStealthAddress(stealthAddresses, "Recrypting stealth key ", [&](CStealthAddress& sxAddr) {
            CStealthAddress sxStored;
            sxStored.scan_pubkey = sxAddr.scan_pubkey;
            if (walletdb.ReadStealthAddress(sxStored)) {
                // The stored form is longer, so the plain buffer would be
                // freed as it stands.
                memory_cleanse(sxAddr.spend_secret.data(), sxAddr.spend_secret.size());
                sxAddr.spend_secret = sxStored.spend_secret;
                return;
            }
            printf("Error: Failed to read stealth key from db %s\n", sxAddr.Encoded().c_str());
            // Locked, the secret must not stay plain in memory: encrypt it as the
            // record holds it.
            if (IsCrypted() && sxAddr.spend_secret.size() == 32) {
                const CKeyingMaterial vchSecret(sxAddr.spend_secret.begin(), sxAddr.spend_secret.end());
                std::vector<unsigned char> vchCrypted;
                if (WithMasterKey([&](const CKeyingMaterial& vMasterKeyIn) {
                        return EncryptSecret(vMasterKeyIn, vchSecret, StealthSecretIV(sxAddr), vchCrypted);
                    })) {
                    memory_cleanse(sxAddr.spend_secret.data(), sxAddr.spend_secret.size());
                    sxAddr.spend_secret = vchCrypted;
                }
            }
        });
    }
    return LockKeyStore();
}

namespace {

// The master key that strPassphrase opens under kMasterKey, into vMasterKeyOut.
bool DecryptMasterKey(const SecureString& strPassphrase, const CMasterKey& kMasterKey,
                      CKeyingMaterial& vMasterKeyOut)
{
    CCrypter crypter;
    return crypter.SetKeyFromPassphrase(strPassphrase, kMasterKey.vchSalt, kMasterKey.nDeriveIterations,
                                        kMasterKey.nDerivationMethod) &&
           crypter.Decrypt(kMasterKey.vchCryptedKey, vMasterKeyOut);
}

} // namespace

bool CWallet::Unlock(const SecureString& strWalletPassphrase, bool anonymizeOnly)
{
    if (!IsLocked()) {
        if (IsCrypted()) {
            // Already unlocked: only the right passphrase may change how far.
            LOCK(cs_wallet);
            CKeyingMaterial vMasterKey;
            if (mapMasterKeys.empty() ||
                !DecryptMasterKey(strWalletPassphrase, mapMasterKeys.begin()->second, vMasterKey) ||
                !IsMasterKey(vMasterKey))
                return false;
        }
        fWalletUnlockAnonymizeOnly = anonymizeOnly;
        return true;
    }

    LOCK(cs_wallet);
    if (mapMasterKeys.empty())
        return false;
    CKeyingMaterial vMasterKey;
    if (!DecryptMasterKey(strWalletPassphrase, mapMasterKeys.begin()->second, vMasterKey))
        return false;
    if (!CCryptoKeyStore::Unlock(vMasterKey))
        return false;
    fWalletUnlockAnonymizeOnly = anonymizeOnly;
    UnlockStealthAddresses(vMasterKey);
    // Messaging files what reached it while the wallet was locked.
    if (CSecureMessagingHandler* pmessaging = InstalledExtensionHandlers().pmessaging)
        pmessaging->WalletUnlocked();
    return true;
}

bool CWallet::ChangeWalletPassphrase(const SecureString& strOldWalletPassphrase,
                                     const SecureString& strNewWalletPassphrase)
{
    const bool fWasLocked = IsLocked();
    LOCK(cs_wallet);
    Lock();

    for (MasterKeyMap::value_type& pMasterKey : mapMasterKeys) {
        CKeyingMaterial vMasterKey;
        if (!DecryptMasterKey(strOldWalletPassphrase, pMasterKey.second, vMasterKey))
            return false;
        if (!CCryptoKeyStore::Unlock(vMasterKey))
            continue;
        UnlockStealthAddresses(vMasterKey);

        // Changed in a copy: the stored key stays until the new one is written.
        CMasterKey kMasterKey = pMasterKey.second;
        CCrypter crypter;
        const double dElapsed =
            TimeDerivation(crypter, strNewWalletPassphrase, kMasterKey, kMasterKey.nDeriveIterations);
        kMasterKey.nDeriveIterations = CountFromEstimate(kMasterKey.nDeriveIterations * (100.0 / dElapsed));
        kMasterKey.nDeriveIterations =
            SecondCalibration(crypter, strNewWalletPassphrase, kMasterKey, kMasterKey.nDeriveIterations);
        LogPrintf("Wallet passphrase changed to an nDeriveIterations of %i\n", (int)kMasterKey.nDeriveIterations);

        if (!crypter.SetKeyFromPassphrase(strNewWalletPassphrase, kMasterKey.vchSalt, kMasterKey.nDeriveIterations,
                                          kMasterKey.nDerivationMethod) ||
            !crypter.Encrypt(vMasterKey, kMasterKey.vchCryptedKey)) {
            Lock();
            return false;
        }
        // A change reported but not stored would leave only the old passphrase
        // working at the next start.
        if (fFileBacked && !CWalletDB(strWalletFile).WriteMasterKey(pMasterKey.first, kMasterKey)) {
            Lock();
            return false;
        }
        pMasterKey.second = kMasterKey;
        if (fWasLocked)
            Lock();
        return true;
    }
    return false;
}

bool CWallet::EncryptWallet(const SecureString& strWalletPassphrase)
{
    if (IsCrypted())
        return false;

    CKeyingMaterial vMasterKey(WALLET_CRYPTO_KEY_SIZE);
    RandAddSeedPerfmon();
    if (!GetRandBytes(vMasterKey.data(), WALLET_CRYPTO_KEY_SIZE))
        return false;

    CMasterKey kMasterKey(nDerivationMethodIndex);
    RandAddSeedPerfmon();
    kMasterKey.vchSalt.resize(WALLET_CRYPTO_SALT_SIZE);
    if (!GetRandBytes(kMasterKey.vchSalt.data(), WALLET_CRYPTO_SALT_SIZE))
        return false;

    CCrypter crypter;
    const double dElapsed = TimeDerivation(crypter, strWalletPassphrase, kMasterKey, 25000);
    kMasterKey.nDeriveIterations = CountFromEstimate(2500000.0 / dElapsed);
    kMasterKey.nDeriveIterations =
        SecondCalibration(crypter, strWalletPassphrase, kMasterKey, kMasterKey.nDeriveIterations);
    LogPrintf("Encrypting Wallet with an nDeriveIterations of %i\n", (int)kMasterKey.nDeriveIterations);

    if (!crypter.SetKeyFromPassphrase(strWalletPassphrase, kMasterKey.vchSalt, kMasterKey.nDeriveIterations,
                                      kMasterKey.nDerivationMethod))
        return false;
    if (!crypter.Encrypt(vMasterKey, kMasterKey.vchCryptedKey))
        return false;

    {
        LOCK(cs_wallet);
        mapMasterKeys[++nMasterKeyMaxID] = kMasterKey;
        if (fFileBacked) {
            bool fBegun = false;
            try {
                pwalletdbEncryption = new CWalletDB(strWalletFile);
                fBegun = pwalletdbEncryption->TxnBegin();
            } catch (const std::exception& e) {
                LogPrintf("ERROR: EncryptWallet : %s\n", e.what());
            }
            // The mark makes the next start finish the rewrite below when
            // this run stops before it.
            if (fBegun && !(pwalletdbEncryption->WriteMasterKey(nMasterKeyMaxID, kMasterKey) &&
                            pwalletdbEncryption->WriteRewritePending())) {
                LogPrintf("ERROR: EncryptWallet : the master key could not be written\n");
                pwalletdbEncryption->TxnAbort();
                fBegun = false;
            }
            if (!fBegun) {
                // Nothing was kept: withdraw the key, or it would be the one
                // every later unlock tries first.
                delete pwalletdbEncryption;
                pwalletdbEncryption = nullptr;
                mapMasterKeys.erase(nMasterKeyMaxID);
                nMasterKeyMaxID--;
                return false;
            }
        }

        // Half the keys may be encrypted in memory; the file is still whole.
        CWalletDB* const pwalletdb = pwalletdbEncryption;
        auto abortEncryption = [pwalletdb]() {
            if (pwalletdb)
                pwalletdb->TxnAbort();
            exit(1);
        };
        if (!EncryptKeys(vMasterKey))
            abortEncryption();

        ForEachOwnedStealthAddress(stealthAddresses, "Encrypting stealth key ", [&](CStealthAddress& sxAddr) {
            std::vector<unsigned char> vchCrypted;
            bool fDone = false;
            if (sxAddr.spend_secret.size() >= 32) {
                const CKeyingMaterial vchSecret(sxAddr.spend_secret.begin(), sxAddr.spend_secret.begin() + 32);
                fDone = EncryptSecret(vMasterKey, vchSecret, StealthSecretIV(sxAddr), vchCrypted);
            }
            if (fDone) {
                memory_cleanse(sxAddr.spend_secret.data(), sxAddr.spend_secret.size());
                sxAddr.spend_secret = vchCrypted;
                fDone = !pwalletdb || pwalletdb->WriteStealthAddress(sxAddr);
            }
            if (!fDone) {
                // Committing now would leave this record's secret plain in an
                // encrypted wallet.
                printf("Error: Failed encrypting stealth key %s\n", sxAddr.Encoded().c_str());
                abortEncryption();
            }
        });

        SetMinVersion(WALLET_FEATURE_ENCRYPTION, pwalletdbEncryption, true);

        if (fFileBacked) {
            if (!pwalletdbEncryption->TxnCommit())
                exit(1); // the file is still the unencrypted wallet
            delete pwalletdbEncryption;
            pwalletdbEncryption = nullptr;
        }

        Lock();
        Unlock(strWalletPassphrase);
        NewKeyPool();
        Lock();

        // The old plain keys linger in the file's free pages and in the
        // database log until both are rewritten.
        if (fFileBacked) {
            CWalletDB::CompleteEncryption(strWalletFile);
            LogPrintf("Wallet encrypted. The automatic backups in %s made before now still hold its keys "
                      "unencrypted.\n",
                      (GetDataDir() / "backups").string().c_str());
        }
    }
    NotifyStatusChanged(this);
    return true;
}
