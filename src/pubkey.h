#ifndef TAVRIN_PUBKEY_H
#define TAVRIN_PUBKEY_H

#include "check.h"
#include "hash.h"
#include "serialize.h"
#include "uint256.h"

#include <cstring>
#include <vector>

// Identifies a public key: Hash160 of its encoded bytes. A compressed and an
// uncompressed encoding of one point have different identifiers.
class CKeyID : public uint160
{
public:
    CKeyID() : uint160() {}
    CKeyID(const uint160& in) : uint160(in) {}
};

// A secp256k1 public key in its encoded form. The first byte decides the
// length: 2 or 3 give 33 bytes (compressed), 4, 6 or 7 give 65 (uncompressed,
// hybrid); anything else makes the key invalid with length 0. Validity here
// is about the length only; IsFullyValid() tests the point.
//
// Every curve operation needs the verification context, so an ECCVerifyHandle
// must be alive while they run.
class CPubKey
{
private:
    // Only the first size() bytes belong to the key.
    unsigned char vch[65];

    static unsigned int GetLen(unsigned char chHeader)
    {
        if (chHeader == 2 || chHeader == 3)
            return 33;
        if (chHeader == 4 || chHeader == 6 || chHeader == 7)
            return 65;
        return 0;
    }

    void Invalidate() { vch[0] = 0xFF; }

public:
    CPubKey()
    {
        memset(vch, 0, sizeof(vch));
        Invalidate();
    }

    // Takes the bytes only when the range is not empty and its length is the
    // one its first byte announces; otherwise the key becomes invalid.
    template <typename T>
    void Set(const T pbegin, const T pend)
    {
        size_t len = pend == pbegin ? 0 : GetLen(pbegin[0]);
        if (len && len == (size_t)(pend - pbegin))
            memcpy(vch, (const unsigned char*)&pbegin[0], len);
        else
            Invalidate();
    }

    template <typename T>
    CPubKey(const T pbegin, const T pend)
    {
        memset(vch, 0, sizeof(vch));
        Set(pbegin, pend);
    }

    CPubKey(const std::vector<unsigned char>& vchIn)
    {
        memset(vch, 0, sizeof(vch));
        Set(vchIn.begin(), vchIn.end());
    }

    unsigned int size() const { return GetLen(vch[0]); }
    const unsigned char* begin() const { return vch; }
    const unsigned char* end() const { return vch + size(); }
    const unsigned char& operator[](unsigned int pos) const { return vch[pos]; }

    // Equal when length and bytes are equal; ordered by first byte, then
    // bytes. (Every invalid key carries the first byte 0xFF.)
    friend bool operator==(const CPubKey& a, const CPubKey& b)
    {
        return a.vch[0] == b.vch[0] && memcmp(a.vch, b.vch, a.size()) == 0;
    }
    friend bool operator!=(const CPubKey& a, const CPubKey& b) { return !(a == b); }
    friend bool operator<(const CPubKey& a, const CPubKey& b)
    {
        return a.vch[0] < b.vch[0] || (a.vch[0] == b.vch[0] && memcmp(a.vch, b.vch, a.size()) < 0);
    }

    // Stream form: compact size of size(), then the bytes (0 and nothing for
    // an invalid key).
    template <typename Stream>
    void Serialize(Stream& s) const
    {
        unsigned int len = size();
        WriteCompactSize(s, len);
        s.write((const char*)vch, len);
    }

    // A length above 65 is skipped byte by byte and leaves the key invalid.
    // A length that is not the one the first byte read announces (0 among
    // them) also leaves the key invalid, so no byte of an earlier value can
    // survive into the key. Short data throws the stream's end-of-data error.
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        uint64_t len = ReadCompactSize(s);
        if (len <= 65) {
            s.read((char*)vch, (size_t)len);
            if (len != GetLen(vch[0]))
                Invalidate();
        } else {
            char dummy;
            while (len--)
                s.read(&dummy, 1);
            Invalidate();
        }
    }

    CKeyID GetID() const { return CKeyID(Hash160(vch, vch + size())); }

    // Double SHA-256 of the key's bytes.
    uint256 GetHash() const { return Hash(vch, vch + size()); }

    bool IsValid() const { return size() > 0; }

    // Whether the bytes decode to a point on the curve.
    bool IsFullyValid() const;

    bool IsCompressed() const { return size() == 33; }

    // Whether vchSig is a valid signature of hash by this key. The signature
    // is read leniently (see the reader in pubkey.cpp) and a high S value is
    // normalised first, so both S forms verify. False for an invalid key or an
    // empty signature; never throws, never logs.
    bool Verify(const uint256& hash, const std::vector<unsigned char>& vchSig) const;

    // Whether a DER signature is readable and already has s <= n/2.
    static bool CheckLowS(const std::vector<unsigned char>& vchSig);
    // The same for the nSig bytes at pchSig.
    static bool CheckLowS(const unsigned char* pchSig, size_t nSig);

    // Sets this key to the one that made the 65-byte compact signature of
    // hash, compressed when the header says so. False (key unchanged) for a
    // wrong length or a signature no key fits.
    bool RecoverCompact(const uint256& hash, const std::vector<unsigned char>& vchSig);

    // Re-encodes the key as 65 uncompressed bytes. False (key unchanged) for
    // a key that is invalid or not on the curve.
    bool Decompress();

    // One normal (non-hardened) BIP32 step from this compressed key and chain
    // code cc. Precondition: valid, 33 bytes, nChild < 2^31; hardened
    // children need the private key. False when the tweak gives no key.
    bool Derive(CPubKey& pubkeyChild, unsigned char ccChild[32], unsigned int nChild, const unsigned char cc[32]) const;
};

// What both kinds of extended key carry besides the key: the place in the
// tree and the chain code, the first 41 bytes of the 74-byte encoded form
// (depth, parent fingerprint, nChild big-endian, chain code).
struct CExtKeyHead {
    unsigned char nDepth;            // 0 for a master key
    unsigned char vchFingerprint[4]; // first 4 bytes of the parent's CKeyID; zero for a master key
    unsigned int nChild;             // 2^31 and above: hardened
    unsigned char vchChainCode[32];

    CExtKeyHead() : nDepth(0), nChild(0)
    {
        memset(vchFingerprint, 0, sizeof(vchFingerprint));
        memset(vchChainCode, 0, sizeof(vchChainCode));
    }

    void EncodeHead(unsigned char code[41]) const;
    void DecodeHead(const unsigned char code[41]);

    // The head of a child of the key whose public key has id parent.
    void SetChildHead(const CKeyID& parent, unsigned char nParentDepth, unsigned int nChildIn);

    friend bool operator==(const CExtKeyHead& a, const CExtKeyHead& b)
    {
        return a.nDepth == b.nDepth && memcmp(a.vchFingerprint, b.vchFingerprint, 4) == 0 &&
               a.nChild == b.nChild && memcmp(a.vchChainCode, b.vchChainCode, 32) == 0;
    }
};

// Extended public key: a compressed key with its chain code and its place in
// the tree.
struct CExtPubKey : public CExtKeyHead {
    CPubKey pubkey;

    friend bool operator==(const CExtPubKey& a, const CExtPubKey& b)
    {
        return static_cast<const CExtKeyHead&>(a) == static_cast<const CExtKeyHead&>(b) && a.pubkey == b.pubkey;
    }

    // The 74-byte form: the head, then the 33-byte key. Precondition: pubkey
    // is 33 bytes.
    void Encode(unsigned char code[74]) const;
    // Only a compressed key (first byte 2 or 3) is taken; any other leaves
    // pubkey invalid.
    void Decode(const unsigned char code[74]);
    // Normal children only (see CPubKey::Derive).
    bool Derive(CExtPubKey& out, unsigned int nChild) const;
};

// One reference on the process-wide verification context: the first handle
// creates it, the last one destroys it. Handles are made and dropped only
// during start-up and shutdown, on one thread.
class ECCVerifyHandle
{
    static int refcount;

public:
    ECCVerifyHandle();
    ~ECCVerifyHandle();
    ECCVerifyHandle(const ECCVerifyHandle&) = delete;
    ECCVerifyHandle& operator=(const ECCVerifyHandle&) = delete;
};

#endif // TAVRIN_PUBKEY_H
