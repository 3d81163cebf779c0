#ifndef TAVRIN_CRYPTER_H
#define TAVRIN_CRYPTER_H

// Keys kept encrypted under a master key, and the stored form of the master
// key itself ("mkey" records), encrypted under a key derived from the user's
// passphrase.

#include "keystore.h"
#include "pubkey.h"
#include "serialize.h"
#include "sync.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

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

typedef std::map<CKeyID, std::pair<CPubKey, std::vector<unsigned char> > > CryptedKeyMap;

// A key store that holds either plain keys (CBasicKeyStore's) or, once it is
// encrypted, only public keys with their encrypted secrets; never both, and
// there is no way back to plain. An encrypted store answers HaveKey, GetKeys
// and GetPubKey from the public keys; it hands out no private key and takes no
// plain one, since it holds no master key to decrypt or encrypt with.
class CCryptoKeyStore : public CBasicKeyStore
{
private:
    // Set once, under cs_KeyStore; read without it.
    std::atomic<bool> fUseCrypto{false};

protected:
    CryptedKeyMap mapCryptedKeys GUARDED_BY(cs_KeyStore);

    // Switches the store to encrypted; true also when it already is. False,
    // changing nothing, while it holds a plain key.
    bool SetCrypted();

public:
    bool IsCrypted() const { return fUseCrypto; }
    // False for a plain store; else whether the master key is absent.
    bool IsLocked() const;

    // A plain store adds the key. An encrypted one refuses it (false).
    bool AddKeyPubKey(const CKey& key, const CPubKey& pubkey) override;

    // Stores the public key with its encrypted secret under the key's id,
    // replacing an entry, and switches the store to encrypted; false, storing
    // nothing, when the store holds plain keys.
    virtual bool AddCryptedKey(const CPubKey& vchPubKey, const std::vector<unsigned char>& vchCryptedSecret);

    bool HaveKey(const CKeyID& address) const override;
    void GetKeys(std::set<CKeyID>& setAddress) const override;
    // Encrypted: the stored public key (no secret needed). Plain: the key's own.
    bool GetPubKey(const CKeyID& address, CPubKey& vchPubKeyOut) const override;
};

#endif // TAVRIN_CRYPTER_H
