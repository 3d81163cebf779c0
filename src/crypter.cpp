/*
 * Encrypts and decrypts secrets with AES-256-CBC and runs a key store that can hold its private
 * keys as ciphertext. CCrypter, the secret functions and the string functions all end in
 * RunAES256CBC, which relies on them for correct key, IV and buffer sizes. In the store,
 * fUseCrypto turns true once and selects mapCryptedKeys over the base class's maps; Unlock fills
 * vMasterKey and LockKeyStore empties it. A new key goes through WithMasterKey and EncryptSecret
 * to AddCryptedKey, and GetKey reverses that through DecryptKey. EncryptKeys does not set
 * vMasterKey, so Unlock must follow before private keys can be read.
 */
#include "crypter.h"

#include "scrypt.h"
#include "util.h"

#include <openssl/evp.h>

#include <cstring>
#include <memory>

namespace {

// Lets a unique_ptr own the OpenSSL context, so each early return in RunAES256CBC frees it along
// with the key schedule it holds.
struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
typedef std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> CipherContext;

// OpenSSL 3 looks EVP_aes_256_cbc() up by name at every initialisation; the
// one fetched implementation serves every pass, as it is never freed.
const EVP_CIPHER* AES256CBC()
{
    // A function-local static is initialised once even when several threads arrive together. If
    // the fetch fails, the built-in cipher object is used instead.
    static const EVP_CIPHER* const pCipher = [] {
        const EVP_CIPHER* p = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
        return p ? p : EVP_aes_256_cbc();
    }();
    return pCipher;
}

} // namespace

int RunAES256CBC(bool fEncrypt, const unsigned char* key, const unsigned char* iv, const unsigned char* in,
                 size_t nIn, unsigned char* out)
{
    // OpenSSL counts lengths in int. The bound keeps both the cast of nIn and the padded output
    // length, up to 16 bytes more, within that range.
    if (nIn > (size_t)INT32_MAX - WALLET_CRYPTO_IV_SIZE)
        return -1;
    CipherContext ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return -1;
    int nLen = 0, nFinal = 0;
    if (EVP_CipherInit_ex(ctx.get(), AES256CBC(), nullptr, key, iv, fEncrypt ? 1 : 0) != 1)
        return -1;
    if (EVP_CipherUpdate(ctx.get(), out, &nLen, in, (int)nIn) != 1)
        return -1;
    // Final writes behind what Update produced. Encrypting 32 bytes, Update gives 32 and Final a
    // 16-byte padding block, 48 in all. Decrypting those 48, Update gives 32 and holds back the
    // last block, whose padding Final checks before adding 0 bytes.
    if (EVP_CipherFinal_ex(ctx.get(), out + nLen, &nFinal) != 1)
        return -1;
    return nLen + nFinal;
}

CCrypter::CCrypter() : fKeySet(false)
{
    // Both arrays usually share a page; locking counts per page.
    LockedPageManager::Instance().LockRange(chKey, sizeof(chKey));
    LockedPageManager::Instance().LockRange(chIV, sizeof(chIV));
    memory_cleanse(chKey, sizeof(chKey));
    memory_cleanse(chIV, sizeof(chIV));
}

CCrypter::~CCrypter()
{
    // The wipe comes before the unlock: once unlocked, the page could be swapped to disk with the
    // key still in it.
    memory_cleanse(chKey, sizeof(chKey));
    memory_cleanse(chIV, sizeof(chIV));
    fKeySet = false;
    LockedPageManager::Instance().UnlockRange(chKey, sizeof(chKey));
    LockedPageManager::Instance().UnlockRange(chIV, sizeof(chIV));
}

bool CCrypter::SetKeyFromPassphrase(const SecureString& strKeyData, const std::vector<unsigned char>& chSalt,
                                    unsigned int nRounds, unsigned int nDerivationMethod)
{
    if (nRounds < 1 || chSalt.size() != WALLET_CRYPTO_SALT_SIZE)
        return false;

    // Stays 0 for a method number that matches neither branch, so the size check below rejects it
    // like a failed derivation.
    int i = 0;
    if (nDerivationMethod == 0) {
        i = EVP_BytesToKey(EVP_aes_256_cbc(), EVP_sha512(), &chSalt[0], (const unsigned char*)strKeyData.data(),
                           (int)strKeyData.size(), (int)nRounds, chKey, chIV);
    } else if (nDerivationMethod == 1) {
        // The intermediate is as secret as the passphrase.
        CKeyingMaterial vchIntermediate(32);
        // With method 1, nRounds counts twice: for the scrypt rounds here and again for the
        // EVP_BytesToKey iterations below. Changing either use would derive another key and make
        // existing records undecryptable.
        uint256 scryptHash = scrypt_salted_multiround_hash(strKeyData.data(), strKeyData.size(), &chSalt[0],
                                                           chSalt.size(), nRounds);
        memcpy(vchIntermediate.data(), scryptHash.begin(), 32);
        // The uint256 is an ordinary local that does not wipe itself, unlike vchIntermediate, so
        // its bytes are cleared by hand.
        memory_cleanse(scryptHash.begin(), 32);
        i = EVP_BytesToKey(EVP_aes_256_cbc(), EVP_sha512(), &chSalt[0], vchIntermediate.data(),
                           (int)vchIntermediate.size(), (int)nRounds, chKey, chIV);
    }

    // EVP_BytesToKey returns the key length, 32 here, on success. On anything else an earlier key
    // is dropped as well, so the object cannot go on encrypting under it.
    if (i != (int)WALLET_CRYPTO_KEY_SIZE) {
        memory_cleanse(chKey, sizeof(chKey));
        memory_cleanse(chIV, sizeof(chIV));
        fKeySet = false;
        return false;
    }
    fKeySet = true;
    return true;
}

bool CCrypter::SetKey(const CKeyingMaterial& chNewKey, const std::vector<unsigned char>& chNewIV)
{
    // The IV must fill all 32 bytes of chIV because the copy below takes sizeof(chIV). A refused
    // call leaves a previously set key in place.
    if (chNewKey.size() != WALLET_CRYPTO_KEY_SIZE || chNewIV.size() != WALLET_CRYPTO_KEY_SIZE)
        return false;
    memcpy(chKey, chNewKey.data(), sizeof(chKey));
    memcpy(chIV, chNewIV.data(), sizeof(chIV));
    fKeySet = true;
    return true;
}

bool CCrypter::Encrypt(const CKeyingMaterial& vchPlaintext, std::vector<unsigned char>& vchCiphertext) const
{
    if (!fKeySet)
        return false;
    // Padding adds between 1 and 16 bytes, so 16 extra are always enough; the buffer is cut to the
    // real length afterwards. On failure the output is left empty.
    vchCiphertext.assign(vchPlaintext.size() + WALLET_CRYPTO_IV_SIZE, 0);
    const int n = RunAES256CBC(true, chKey, chIV, vchPlaintext.data(), vchPlaintext.size(), vchCiphertext.data());
    if (n < 0) {
        vchCiphertext.clear();
        return false;
    }
    vchCiphertext.resize(n);
    return true;
}

bool CCrypter::Decrypt(const std::vector<unsigned char>& vchCiphertext, CKeyingMaterial& vchPlaintext) const
{
    if (!fKeySet)
        return false;
    // Room for the block the cipher may hold back; the padding check then
    // shrinks it.
    CKeyingMaterial vchOut(vchCiphertext.size() + WALLET_CRYPTO_IV_SIZE);
    const int n = RunAES256CBC(false, chKey, chIV, vchCiphertext.data(), vchCiphertext.size(), vchOut.data());
    if (n < 0)
        return false;
    vchOut.resize(n);
    // Swapping only after success leaves the caller's plaintext untouched on failure. An empty
    // ciphertext fails too, since valid padding needs at least one block.
    vchPlaintext.swap(vchOut);
    return true;
}

bool EncryptSecret(const CKeyingMaterial& vMasterKey, const unsigned char* pPlaintext, size_t nPlaintext,
                   const uint256& nIV, std::vector<unsigned char>& vchCiphertext)
{
    // The master key already lies in locked memory and the IV is a public
    // key's hash: both go to the cipher as they are, with no copy in a crypter
    // whose page would be locked and unlocked for every key.
    if (vMasterKey.size() != WALLET_CRYPTO_KEY_SIZE)
        return false;
    vchCiphertext.assign(nPlaintext + WALLET_CRYPTO_IV_SIZE, 0);
    const int n = RunAES256CBC(true, vMasterKey.data(), nIV.begin(), pPlaintext, nPlaintext, vchCiphertext.data());
    if (n < 0) {
        vchCiphertext.clear();
        return false;
    }
    vchCiphertext.resize(n);
    return true;
}

bool EncryptSecret(const CKeyingMaterial& vMasterKey, const CKeyingMaterial& vchPlaintext, const uint256& nIV,
                   std::vector<unsigned char>& vchCiphertext)
{
    return EncryptSecret(vMasterKey, vchPlaintext.data(), vchPlaintext.size(), nIV, vchCiphertext);
}

// True means only that the padding was well formed, which a wrong key can produce by chance.
// Callers that need proof of the key must check the result, as DecryptKey and Unlock do.
bool DecryptSecret(const CKeyingMaterial& vMasterKey, const std::vector<unsigned char>& vchCiphertext,
                   const uint256& nIV, CKeyingMaterial& vchPlaintext)
{
    if (vMasterKey.size() != WALLET_CRYPTO_KEY_SIZE)
        return false;
    // Room for the block the cipher may hold back; the padding check then
    // shrinks it.
    CKeyingMaterial vchOut(vchCiphertext.size() + WALLET_CRYPTO_IV_SIZE);
    const int n = RunAES256CBC(false, vMasterKey.data(), nIV.begin(), vchCiphertext.data(), vchCiphertext.size(),
                               vchOut.data());
    if (n < 0)
        return false;
    vchOut.resize(n);
    vchPlaintext.swap(vchOut);
    return true;
}

namespace {

// The string forms' one pass: out receives the result on success only.
template <typename Out>
bool RunAES256Strings(bool fEncrypt, const SecureString& sKey, const char* pIn, size_t nIn, const std::string& sIV,
                      Out& out)
{
    // The work buffer has the caller's own string type, so decrypted text stays in a SecureString
    // and never passes through a plain std::string.
    Out sOut(nIn + WALLET_CRYPTO_IV_SIZE, '\0');
    const int n = RunAES256CBC(fEncrypt, (const unsigned char*)sKey.data(), (const unsigned char*)sIV.data(),
                               (const unsigned char*)pIn, nIn, (unsigned char*)&sOut[0]);
    if (n < 0)
        return false;
    sOut.resize(n);
    out.swap(sOut);
    return true;
}

} // namespace

bool EncryptAES256(const SecureString& sKey, const SecureString& sPlaintext, const std::string& sIV,
                   std::string& sCiphertext)
{
    // The cipher pass reads 32 key bytes and 16 IV bytes through bare pointers, so shorter strings
    // would be read past their end.
    if (sKey.size() != WALLET_CRYPTO_KEY_SIZE || sIV.size() != WALLET_CRYPTO_IV_SIZE) {
        LogPrintf("crypter EncryptAES256 - Invalid key or block size: Key: %d sIV:%d\n", (int)sKey.size(),
                  (int)sIV.size());
        return false;
    }
    return RunAES256Strings(true, sKey, sPlaintext.data(), sPlaintext.size(), sIV, sCiphertext);
}

bool DecryptAES256(const SecureString& sKey, const std::string& sCiphertext, const std::string& sIV,
                   SecureString& sPlaintext)
{
    if (sKey.size() != WALLET_CRYPTO_KEY_SIZE || sIV.size() != WALLET_CRYPTO_IV_SIZE) {
        LogPrintf("crypter DecryptAES256 - Invalid key or block size\n");
        return false;
    }
    return RunAES256Strings(false, sKey, sCiphertext.data(), sCiphertext.size(), sIV, sPlaintext);
}

// Unlock and AddCryptedKey call this while already holding cs_KeyStore, so the lock has to be
// recursive.
bool CCryptoKeyStore::SetCrypted()
{
    LOCK(cs_KeyStore);
    if (fUseCrypto)
        return true;
    if (!mapKeys.empty())
        return false;
    fUseCrypto = true;
    return true;
}

// The flag can be read before taking the lock because it never goes back to false.
bool CCryptoKeyStore::IsLocked() const
{
    if (!IsCrypted())
        return false;
    LOCK(cs_KeyStore);
    return vMasterKey.empty();
}

bool CCryptoKeyStore::LockKeyStore()
{
    // On an empty plain store this call has a lasting effect: it switches the store to encrypted,
    // even though there was no master key to forget.
    if (!SetCrypted())
        return false;
    {
        LOCK(cs_KeyStore);
        // clear() keeps the buffer, and the allocator wipes only on release.
        memory_cleanse(vMasterKey.data(), vMasterKey.size());
        vMasterKey.clear();
    }
    // Raised after the inner block has released the lock, so handlers do not run under it. It is
    // raised even if the store was locked already.
    NotifyStatusChanged(this);
    return true;
}

namespace {

// Decrypts one stored secret into a key compressed as its public key; false
// unless the 32 bytes form a valid key.
bool DecryptKey(const CKeyingMaterial& vMasterKey, const CPubKey& vchPubKey,
                const std::vector<unsigned char>& vchCryptedSecret, CKey& keyOut)
{
    CKeyingMaterial vchSecret;
    if (!DecryptSecret(vMasterKey, vchCryptedSecret, vchPubKey.GetHash(), vchSecret))
        return false;
    // A 48-byte ciphertext can unpad to anything from 32 to 47 bytes under a wrong key, so the
    // length is a check of its own.
    if (vchSecret.size() != 32)
        return false;
    keyOut.Set(vchSecret.begin(), vchSecret.end(), vchPubKey.IsCompressed());
    return keyOut.IsValid();
}

} // namespace

bool CCryptoKeyStore::Unlock(const CKeyingMaterial& vMasterKeyIn)
{
    {
        LOCK(cs_KeyStore);
        if (!SetCrypted())
            return false;
        // One key stands for all: they were all encrypted under one master key.
        // Entries without a secret are one-time keys still waiting for theirs.
        for (const auto& entry : mapCryptedKeys) {
            const CPubKey& vchPubKey = entry.second.first;
            const std::vector<unsigned char>& vchCryptedSecret = entry.second.second;
            if (vchCryptedSecret.empty())
                continue;
            CKey key;
            // Nearly any 32 bytes form a valid private key, so DecryptKey alone proves little;
            // deriving the public key and comparing it does. Returning here leaves vMasterKey as
            // it was.
            if (!DecryptKey(vMasterKeyIn, vchPubKey, vchCryptedSecret, key) || key.GetPubKey() != vchPubKey)
                return false;
            break;
        }
        vMasterKey = vMasterKeyIn;
    }
    NotifyStatusChanged(this);
    return true;
}

bool CCryptoKeyStore::IsMasterKey(const CKeyingMaterial& vMasterKeyIn) const
{
    LOCK(cs_KeyStore);
    // Without the emptiness test, a locked store would report a match for an empty argument.
    return !vMasterKey.empty() && vMasterKey == vMasterKeyIn;
}

bool CCryptoKeyStore::AddKeyPubKey(const CKey& key, const CPubKey& pubkey)
{
    {
        // The plain case adds the key with the lock still held, so the store cannot switch to
        // encrypted between the test and the insertion.
        LOCK(cs_KeyStore);
        if (!IsCrypted())
            return CBasicKeyStore::AddKeyPubKey(key, pubkey);
    }
    // Straight from the key's own locked bytes, without a copy.
    std::vector<unsigned char> vchCryptedSecret;
    // The lambda runs under the store's lock and only fills vchCryptedSecret. If the store is
    // locked before AddCryptedKey runs, the finished ciphertext can still be stored, as that needs
    // no master key.
    if (!WithMasterKey([&](const CKeyingMaterial& vMasterKeyIn) {
            return EncryptSecret(vMasterKeyIn, key.begin(), key.size(), pubkey.GetHash(), vchCryptedSecret);
        }))
        return false;
    // Outside the store's lock: a wallet's AddCryptedKey takes cs_wallet, which
    // comes first in the lock order.
    return AddCryptedKey(pubkey, vchCryptedSecret);
}

bool CCryptoKeyStore::AddCryptedKey(const CPubKey& vchPubKey, const std::vector<unsigned char>& vchCryptedSecret)
{
    LOCK(cs_KeyStore);
    if (!SetCrypted())
        return false;
    mapCryptedKeys[vchPubKey.GetID()] = std::make_pair(vchPubKey, vchCryptedSecret);
    return true;
}

bool CCryptoKeyStore::HaveKey(const CKeyID& address) const
{
    LOCK(cs_KeyStore);
    if (!fUseCrypto)
        return CBasicKeyStore::HaveKey(address);
    // True also for an entry whose secret is still empty or while the store is locked, so it does
    // not promise that GetKey will succeed.
    return mapCryptedKeys.count(address) > 0;
}

bool CCryptoKeyStore::GetKey(const CKeyID& address, CKey& keyOut) const
{
    LOCK(cs_KeyStore);
    if (!IsCrypted())
        return CBasicKeyStore::GetKey(address, keyOut);
    CryptedKeyMap::const_iterator mi = mapCryptedKeys.find(address);
    if (mi == mapCryptedKeys.end())
        return false;
    // A secret that is no valid key would sign nothing that verifies.
    CKey key;
    // No separate test for a locked store is needed: the master key is then empty and
    // DecryptSecret refuses its size.
    if (!DecryptKey(vMasterKey, mi->second.first, mi->second.second, key))
        return false;
    keyOut = key;
    return true;
}

void CCryptoKeyStore::GetKeys(std::set<CKeyID>& setAddress) const
{
    LOCK(cs_KeyStore);
    if (!fUseCrypto) {
        CBasicKeyStore::GetKeys(setAddress);
        return;
    }
    // The set is replaced, not added to, so whatever the caller had in it is lost.
    setAddress.clear();
    for (const auto& entry : mapCryptedKeys)
        setAddress.insert(entry.first);
}

bool CCryptoKeyStore::GetPubKey(const CKeyID& address, CPubKey& vchPubKeyOut) const
{
    LOCK(cs_KeyStore);
    if (!fUseCrypto)
        return CBasicKeyStore::GetPubKey(address, vchPubKeyOut);
    CryptedKeyMap::const_iterator mi = mapCryptedKeys.find(address);
    if (mi == mapCryptedKeys.end())
        return false;
    vchPubKeyOut = mi->second.first;
    return true;
}

bool CCryptoKeyStore::EncryptKeys(const CKeyingMaterial& vMasterKeyIn)
{
    LOCK(cs_KeyStore);
    if (!mapCryptedKeys.empty() || IsCrypted())
        return false;
    // Set directly because SetCrypted refuses while mapKeys holds keys. It must precede the loop:
    // AddCryptedKey calls SetCrypted, which succeeds only because the flag is already true.
    fUseCrypto = true;
    for (const auto& entry : mapKeys) {
        const CKey& key = entry.second;
        const CPubKey vchPubKey = key.GetPubKey();
        CKeyingMaterial vchSecret(key.begin(), key.end());
        std::vector<unsigned char> vchCryptedSecret;
        if (!EncryptSecret(vMasterKeyIn, vchSecret, vchPubKey.GetHash(), vchCryptedSecret))
            return false;
        if (!AddCryptedKey(vchPubKey, vchCryptedSecret))
            return false;
    }
    // The plain keys go only after each one has been stored encrypted. From here on GetPubKey
    // answers from mapCryptedKeys, so mapPubKeys is no longer needed.
    mapKeys.clear();
    mapPubKeys.clear();
    return true;
}
