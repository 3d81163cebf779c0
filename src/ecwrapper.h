#ifndef TAVRIN_ECWRAPPER_H
#define TAVRIN_ECWRAPPER_H

#include "uint256.h"

#include <openssl/ec.h>

#include <cstddef>
#include <vector>

// One OpenSSL elliptic-curve key on secp256k1. Secure messaging loads a secret
// or a peer's public key into it and hands the handle to OpenSSL's ECDH; the
// system's own keys and signatures do not use it (see CKey, CPubKey).
//
// Secrets cross this interface as 32 bytes big-endian, public keys as 33-byte
// compressed or 65-byte uncompressed encodings, hashes as the 32 bytes of a
// uint256 in storage order. An object belongs to one thread for its short
// life; it owns its handle and is not copied.
class CECKey
{
private:
    EC_KEY* pkey;

public:
    CECKey();
    ~CECKey();
    CECKey(const CECKey&) = delete;
    CECKey& operator=(const CECKey&) = delete;

    // The OpenSSL handle, for OpenSSL calls such as ECDH_compute_key. Owned by
    // this object: callers must not free it or keep it past its life.
    EC_KEY* GetECKey() const { return pkey; }

    // Writes the secret to vch[0..32). Precondition: a secret is set.
    void GetSecretBytes(unsigned char vch[32]) const;

    // Sets the secret and computes its public point. The 32 bytes must be a
    // valid secret (callers pass those of a valid CKey).
    void SetSecretBytes(const unsigned char vch[32]);

    // Size of, and the DER private key OpenSSL writes for this key.
    int GetPrivKeySize(bool fCompressed);
    int GetPrivKey(unsigned char* privkey, bool fCompressed);

    // Reads a DER private key; unless fSkipCheck, the pair must also pass
    // OpenSSL's key check.
    bool SetPrivKey(const unsigned char* privkey, size_t size, bool fSkipCheck = false);

    // Replaces pubkey with the encoded public point.
    void GetPubKey(std::vector<unsigned char>& pubkey, bool fCompressed);

    // False for bytes OpenSSL does not accept as a point on the curve.
    bool SetPubKey(const unsigned char* pubkey, size_t size);

    // DER signature with s <= n/2.
    bool Sign(const uint256& hash, std::vector<unsigned char>& vchSig);

    // True exactly for a valid signature; OpenSSL errors count as invalid.
    bool Verify(const uint256& hash, const std::vector<unsigned char>& vchSig);

    // 64 bytes of r and s (big-endian, 32 each) and the recovery id that
    // leads back to this key. No low-S normalisation.
    bool SignCompact(const uint256& hash, unsigned char* p64, int& rec);

    // Sets the public key from a 64-byte r and s and a recovery id 0..2; ids
    // of 3 or more are refused.
    bool Recover(const uint256& hash, const unsigned char* p64, int rec);

    // secret' = (secret + tweak) mod n into vchSecretOut (written in every
    // case). False when the tweak is not below n or the result is zero.
    static bool TweakSecret(unsigned char vchSecretOut[32], const unsigned char vchSecretIn[32],
                            const unsigned char vchTweak[32]);

    // point' = point + tweak * G, stored in every case. False when the tweak
    // is not below n or the result is the point at infinity.
    bool TweakPublic(const unsigned char vchTweak[32]);

    // Whether OpenSSL can make a secp256k1 key at all.
    static bool SanityCheck();
};

#endif // TAVRIN_ECWRAPPER_H
