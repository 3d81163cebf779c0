#ifndef TAVRIN_CRYPTER_H
#define TAVRIN_CRYPTER_H

// Keys kept encrypted under a master key, and the stored form of the master
// key itself ("mkey" records), encrypted under a key derived from the user's
// passphrase.

#include "allocators.h"
#include "keystore.h"
#include "pubkey.h"
#include "serialize.h"
#include "sync.h"
#include "ui_interface.h"
#include "uint256.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

const unsigned int WALLET_CRYPTO_KEY_SIZE = 32;
const unsigned int WALLET_CRYPTO_SALT_SIZE = 8;
const unsigned int WALLET_CRYPTO_IV_SIZE = 16; // the AES block

// Master keys and decrypted secrets: locked pages, wiped before release.
typedef SecureVector CKeyingMaterial;

// The encrypted master key of an "mkey" record, with the parameters that turn
// a passphrase into the key that decrypts it.
class CMasterKey
{
public:
    // The 32-byte master key encrypted with the passphrase-derived key (48
    // bytes with the padding block).
    std::vector<unsigned char> vchCryptedKey;
    // 8 random bytes.
    std::vector<unsigned char> vchSalt;
    // 0: EVP_BytesToKey over SHA-512 only; 1: scrypt rounds first.
    uint32_t nDerivationMethod;
    uint32_t nDeriveIterations;
    // Always empty; kept so the record reads back as it was.
    std::vector<unsigned char> vchOtherDerivationParameters;

    CMasterKey() : nDerivationMethod(1), nDeriveIterations(25000) {}
    // Index 1: method 1 with 10000 iterations; any other: method 0 with 25000.
    // The wallet recalibrates the count before use.
    explicit CMasterKey(unsigned int nDerivationMethodIndex)
        : nDerivationMethod(nDerivationMethodIndex == 1 ? 1 : 0),
          nDeriveIterations(nDerivationMethodIndex == 1 ? 10000 : 25000)
    {
    }

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        s << vchCryptedKey << vchSalt << nDerivationMethod << nDeriveIterations << vchOtherDerivationParameters;
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        s >> vchCryptedKey >> vchSalt >> nDerivationMethod >> nDeriveIterations >> vchOtherDerivationParameters;
    }
};

// AES-256-CBC with PKCS#7 padding under a key and IV derived from a passphrase
// or given. A short-lived local object: its key and IV sit on locked pages and
// are wiped when it is destroyed; it is never copied.
class CCrypter
{
private:
    unsigned char chKey[WALLET_CRYPTO_KEY_SIZE];
    unsigned char chIV[WALLET_CRYPTO_KEY_SIZE]; // the cipher uses the first 16 bytes
    bool fKeySet;

public:
    CCrypter();
    ~CCrypter();
    CCrypter(const CCrypter&) = delete;
    CCrypter& operator=(const CCrypter&) = delete;

    // Derives key and IV: method 0 is EVP_BytesToKey (AES-256-CBC, SHA-512)
    // over the passphrase with nRounds; method 1 first hashes the passphrase
    // with scrypt_salted_multiround_hash and derives from that. False, touching
    // nothing, for 0 rounds or a salt that is not 8 bytes; false, with key and
    // IV wiped, for any other method or a failed derivation.
    bool SetKeyFromPassphrase(const SecureString& strKeyData, const std::vector<unsigned char>& chSalt,
                              unsigned int nRounds, unsigned int nDerivationMethod);
    // False unless the key and the IV are both 32 bytes.
    bool SetKey(const CKeyingMaterial& chNewKey, const std::vector<unsigned char>& chNewIV);
    // False without a key, or on any cipher failure (a wrong key shows as bad
    // padding on decryption). A 32-byte plaintext gives 48 bytes.
    bool Encrypt(const CKeyingMaterial& vchPlaintext, std::vector<unsigned char>& vchCiphertext) const;
    bool Decrypt(const std::vector<unsigned char>& vchCiphertext, CKeyingMaterial& vchPlaintext) const;
};

// One AES-256-CBC pass with PKCS#7 padding under a 32-byte key and a 16-byte
// IV over nIn bytes into out, which holds nIn + 16 bytes; the number of bytes
// written, or -1 on any failure (bad padding included).
int RunAES256CBC(bool fEncrypt, const unsigned char* key, const unsigned char* iv, const unsigned char* in,
                 size_t nIn, unsigned char* out);

// One secret under the master key, the IV being the first 16 bytes of
// nIV (the key store passes the hash of the key's public key). False unless the
// master key is 32 bytes, or when the cipher fails.
bool EncryptSecret(const CKeyingMaterial& vMasterKey, const CKeyingMaterial& vchPlaintext, const uint256& nIV,
                   std::vector<unsigned char>& vchCiphertext);
bool EncryptSecret(const CKeyingMaterial& vMasterKey, const unsigned char* pPlaintext, size_t nPlaintext,
                   const uint256& nIV, std::vector<unsigned char>& vchCiphertext);
bool DecryptSecret(const CKeyingMaterial& vMasterKey, const std::vector<unsigned char>& vchCiphertext,
                   const uint256& nIV, CKeyingMaterial& vchPlaintext);

// Raw AES-256-CBC with PKCS#7 padding over bytes held in strings: no salt, no
// header. False (with a log line) unless the key is 32 bytes and the IV 16, and
// on a cipher failure (bad padding on decryption).
bool EncryptAES256(const SecureString& sKey, const SecureString& sPlaintext, const std::string& sIV,
                   std::string& sCiphertext);
bool DecryptAES256(const SecureString& sKey, const std::string& sCiphertext, const std::string& sIV,
                   SecureString& sPlaintext);

typedef std::map<CKeyID, std::pair<CPubKey, std::vector<unsigned char> > > CryptedKeyMap;

// A key store that holds either plain keys (CBasicKeyStore's) or, once it is
// encrypted, only public keys with their encrypted secrets; never both, and
// there is no way back to plain. An encrypted store answers HaveKey, GetKeys
// and GetPubKey from the public keys also while locked; it gives out and takes
// private keys only while unlocked, that is while it holds the master key.
class CCryptoKeyStore : public CBasicKeyStore
{
private:
    // Set once, under cs_KeyStore; read without it.
    std::atomic<bool> fUseCrypto{false};

    // The master key while unlocked; empty while locked.
    CKeyingMaterial vMasterKey GUARDED_BY(cs_KeyStore);

protected:
    CryptedKeyMap mapCryptedKeys GUARDED_BY(cs_KeyStore);

    // Switches the store to encrypted; true also when it already is. False,
    // changing nothing, while it holds a plain key.
    bool SetCrypted();

    // Encrypts every plain key under vMasterKeyIn through the virtual
    // AddCryptedKey, then forgets the plain keys. False, changing nothing, when
    // the store is encrypted already or holds encrypted keys. False at the first
    // key that fails, leaving the store half converted and marked encrypted:
    // the caller cannot go on and ends the process.
    bool EncryptKeys(const CKeyingMaterial& vMasterKeyIn);

    // Takes vMasterKeyIn as the master key when it decrypts the first stored
    // key that has an encrypted secret to a secret whose public key is the
    // stored one (any master key when there is no such key). False, staying
    // locked, otherwise or when the store holds plain keys. Raises
    // NotifyStatusChanged (lock released) on success.
    bool Unlock(const CKeyingMaterial& vMasterKeyIn);

    // Forgets the master key, wiping its bytes, and raises
    // NotifyStatusChanged (lock released). False when the store holds plain
    // keys.
    bool LockKeyStore();

    // Whether vMasterKeyIn is the master key held now (false while locked).
    bool IsMasterKey(const CKeyingMaterial& vMasterKeyIn) const;

    // Runs f with the master key under the store's lock; false while locked.
    template <typename F>
    bool WithMasterKey(F f) const
    {
        LOCK(cs_KeyStore);
        if (vMasterKey.empty())
            return false;
        return f(vMasterKey);
    }

public:
    virtual ~CCryptoKeyStore() {}

    // Raised after the store is unlocked or locked, and by the wallet after
    // encryption, outside the store's lock.
    boost::signals2::signal<void(CCryptoKeyStore* wallet)> NotifyStatusChanged;

    bool IsCrypted() const { return fUseCrypto; }
    // False for a plain store; else whether the master key is absent.
    bool IsLocked() const;

    // A plain store adds the key. An encrypted one encrypts its secret under
    // the master key (IV from the public key's hash) and passes it to the
    // virtual AddCryptedKey; false while locked or when encryption fails.
    bool AddKeyPubKey(const CKey& key, const CPubKey& pubkey) override;

    // Stores the public key with its encrypted secret under the key's id,
    // replacing an entry, and switches the store to encrypted; false, storing
    // nothing, when the store holds plain keys.
    virtual bool AddCryptedKey(const CPubKey& vchPubKey, const std::vector<unsigned char>& vchCryptedSecret);

    bool HaveKey(const CKeyID& address) const override;
    // Encrypted: false when absent, while locked, or when the secret does not
    // decrypt to 32 bytes that form a valid key; else the key, compressed as
    // its stored public key.
    bool GetKey(const CKeyID& address, CKey& keyOut) const override;
    void GetKeys(std::set<CKeyID>& setAddress) const override;
    // Encrypted: the stored public key (no secret needed). Plain: the key's own.
    bool GetPubKey(const CKeyID& address, CPubKey& vchPubKeyOut) const override;
};

#endif // TAVRIN_CRYPTER_H
