#ifndef TAVRIN_KEY_H
#define TAVRIN_KEY_H

#include "allocators.h"
#include "pubkey.h"
#include "uint256.h"

#include <cstdint>
#include <cstring>
#include <vector>

// The DER private-key form the wallet stores (SEC 1 ECPrivateKey with explicit
// curve parameters), in locked memory that is wiped when freed.
typedef std::vector<unsigned char, secure_allocator<unsigned char> > CPrivKey;

// A secp256k1 private key. The 32 secret bytes stay on locked pages for the
// object's whole life and are wiped when it ends.
//
// Every curve operation runs on the process-wide signing context, so they
// may be called only between ECC_Start() and ECC_Stop(). A CKey object is not
// shared between threads without its owner's lock.
class CKey
{
private:
    // Set exactly when vch holds a secret with 1 <= secret < n.
    bool fValid;

    // Whether the public key is used in its 33-byte form.
    bool fCompressed;

    // The secret, big-endian.
    unsigned char vch[32];

    void LockObject() { LockedPageManager::Instance().LockRange(vch, sizeof(vch)); }
    void UnlockObject()
    {
        memory_cleanse(vch, sizeof(vch));
        LockedPageManager::Instance().UnlockRange(vch, sizeof(vch));
    }

public:
    // Whether the 32 bytes at vch are a valid secret (non-zero, below n).
    static bool Check(const unsigned char* vch);

    // A new key is invalid and uncompressed.
    CKey() : fValid(false), fCompressed(false)
    {
        LockObject();
        memset(vch, 0, sizeof(vch));
    }

    CKey(const CKey& secret) : fValid(secret.fValid), fCompressed(secret.fCompressed)
    {
        LockObject();
        memcpy(vch, secret.vch, sizeof(vch));
    }

    CKey& operator=(const CKey& secret)
    {
        if (this != &secret) {
            fValid = secret.fValid;
            fCompressed = secret.fCompressed;
            memcpy(vch, secret.vch, sizeof(vch));
        }
        return *this;
    }

    ~CKey() { UnlockObject(); }

    // Wipes the secret and marks the key invalid; its memory stays locked for
    // the next secret.
    void Clear()
    {
        memory_cleanse(vch, sizeof(vch));
        fValid = false;
    }

    friend bool operator==(const CKey& a, const CKey& b)
    {
        return a.fCompressed == b.fCompressed && a.size() == b.size() &&
               memcmp(a.vch, b.vch, a.size()) == 0;
    }

    // Takes the range as the secret when it is exactly 32 bytes and passes
    // Check; otherwise only the valid flag is cleared (secret and compressed
    // flag stay as they were).
    template <typename T>
    void Set(const T pbegin, const T pend, bool fCompressedIn)
    {
        if (pend - pbegin != 32 || !Check((const unsigned char*)&pbegin[0])) {
            fValid = false;
            return;
        }
        memcpy(vch, (const unsigned char*)&pbegin[0], 32);
        fValid = true;
        fCompressed = fCompressedIn;
    }

    // 32 for a valid key, 0 otherwise; begin()/end() span the secret.
    unsigned int size() const { return fValid ? 32 : 0; }
    const unsigned char* begin() const { return vch; }
    const unsigned char* end() const { return vch + size(); }

    bool IsValid() const { return fValid; }
    bool IsCompressed() const { return fCompressed; }

    // Makes a fresh random key. A failed random draw stops the process (see
    // GetRandBytes); should a draw ever report failure instead, the key is
    // left invalid with its secret wiped and the result is false. Bytes of a
    // failed draw are never used as a secret.
    [[nodiscard]] bool MakeNewKey(bool fCompressed);

    // Loads a DER private key (more forms are read than GetPrivKey writes).
    // False, with the secret zeroed and the key not made valid, for DER that
    // breaks the rules or holds an invalid secret.
    bool SetPrivKey(const CPrivKey& vchPrivKey, bool fCompressed);

    // The 214-byte DER form, always carrying the compressed public key,
    // whatever this key's flag. Precondition: IsValid().
    CPrivKey GetPrivKey() const;

    // 33 bytes when compressed, else 65. Precondition: IsValid().
    CPubKey GetPubKey() const;

    // Strict low-S DER signature (at most 72 bytes, no hash-type byte) of the
    // hash's 32 bytes, with RFC 6979 nonces. A non-zero test_case is mixed
    // into the nonce, giving a different but equally valid signature; the same
    // key, hash and test_case always give the same signature. False for an
    // invalid key.
    bool Sign(const uint256& hash, std::vector<unsigned char>& vchSig, uint32_t test_case = 0) const;

    // 65-byte recoverable signature: header 27 + recovery id (+ 4 when
    // compressed), then r and s big-endian. False (vchSig untouched) for an
    // invalid key.
    bool SignCompact(const uint256& hash, std::vector<unsigned char>& vchSig) const;

    // One BIP32 step from this compressed key and chain code cc; hardened for
    // nChild >= 2^31. Precondition: valid and compressed. The result says
    // whether the child is valid (it fails when the tweak is not below n or
    // the sum is zero).
    bool Derive(CKey& keyChild, unsigned char ccChild[32], unsigned int nChild, const unsigned char cc[32]) const;

    // Whether pubkey belongs to this key: same compression, and a fresh
    // signature made here verifies under it.
    bool VerifyPubKey(const CPubKey& pubkey) const;

    // Loads a stored key pair: the secret from the DER form, the compressed
    // flag from pubkey. False for bad DER (key left invalid). Unless
    // fSkipCheck, also false when pubkey is not this key's; the key itself is
    // then loaded and valid, and the caller treats the record as corrupt.
    bool Load(const CPrivKey& privkey, const CPubKey& pubkey, bool fSkipCheck);
};

// Extended private key: a compressed key with its chain code and its place in
// the tree.
struct CExtKey : public CExtKeyHead {
    CKey key;

    friend bool operator==(const CExtKey& a, const CExtKey& b)
    {
        return static_cast<const CExtKeyHead&>(a) == static_cast<const CExtKeyHead&>(b) && a.key == b.key;
    }

    // The 74-byte form: the head, a zero byte and the secret. Precondition:
    // the key is valid.
    void Encode(unsigned char code[74]) const;
    // A secret that fails CKey::Check leaves the key invalid.
    void Decode(const unsigned char code[74]);
    bool Derive(CExtKey& out, unsigned int nChild) const;
    CExtPubKey Neuter() const;
    // The master key of a seed; the key stays invalid in the (negligible)
    // case that the seed's hash is not a valid secret.
    void SetMaster(const unsigned char* seed, unsigned int nSeedLen);
};

// Creates and blinds the signing context. Called once at start-up; a second
// call without ECC_Stop() stops the process.
void ECC_Start();

// Destroys the signing context; does nothing when there is none.
void ECC_Stop();

// Start-up self-test: a fresh key must sign and its public key verify. Needs
// the signing context and a live ECCVerifyHandle. False also when there is no
// randomness to make the key with.
bool ECC_InitSanityCheck();

#endif // TAVRIN_KEY_H
