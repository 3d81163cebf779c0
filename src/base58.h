#ifndef TAVRIN_BASE58_H
#define TAVRIN_BASE58_H

#include "allocators.h"
#include "chainparams.h"
#include "destination.h"
#include "key.h"
#include "pubkey.h"

#include <string>
#include <vector>

// Base58: the 58-character alphabet without 0, O, I and l. Each leading zero
// byte is written as one '1'; the rest is the big-endian number in base 58.
std::string EncodeBase58(const unsigned char* pbegin, const unsigned char* pend);
std::string EncodeBase58(const std::vector<unsigned char>& vch);

// The longest Base58 text decoded, in digits ('1's included). Decoding costs
// the square of the length, and callers decode outside text under cs_main; the
// longest text this system writes (a stealth address) has about 100 digits.
static const size_t MAX_BASE58_DIGITS = 512;

// Decodes a Base58 text, ignoring white space before and after it. False for
// any other character outside the alphabet and for more than
// MAX_BASE58_DIGITS digits (vchRet is then unspecified but holds no more than
// was decoded); the string form also refuses embedded NUL characters. Never
// throws on bad text.
bool DecodeBase58(const char* psz, std::vector<unsigned char>& vchRet);
bool DecodeBase58(const std::string& str, std::vector<unsigned char>& vchRet);

// Base58 of the data followed by the first 4 bytes of its double SHA-256.
std::string EncodeBase58Check(const std::vector<unsigned char>& vchIn);
// Decodes and checks the 4-byte checksum, which is dropped. On failure the
// output is empty.
bool DecodeBase58Check(const char* psz, std::vector<unsigned char>& vchRet);
bool DecodeBase58Check(const std::string& str, std::vector<unsigned char>& vchRet);

// Version bytes plus payload, written in Base58Check. The payload may hold a
// private key, so its storage is wiped when freed.
class CBase58Data
{
protected:
    std::vector<unsigned char> vchVersion;
    typedef std::vector<unsigned char, wipe_on_free_allocator<unsigned char> > vector_uchar;
    vector_uchar vchData;

    CBase58Data();
    void SetData(const std::vector<unsigned char>& vchVersionIn, const void* pdata, size_t nSize);
    void SetData(const std::vector<unsigned char>& vchVersionIn, const unsigned char* pbegin,
                 const unsigned char* pend);

public:
    // Splits a Base58Check text into nVersionBytes version bytes and the
    // payload. On failure (bad text, checksum, or fewer bytes than the
    // version) the object is left empty and false is returned.
    bool SetString(const char* psz, unsigned int nVersionBytes = 1);
    bool SetString(const std::string& str);
    std::string ToString() const;
    // -1, 0 or 1: version bytes first, then payload, each compared as
    // unsigned bytes with a proper prefix smaller.
    int CompareTo(const CBase58Data& b58) const;

    bool operator==(const CBase58Data& b58) const { return CompareTo(b58) == 0; }
    bool operator!=(const CBase58Data& b58) const { return CompareTo(b58) != 0; }
    bool operator<=(const CBase58Data& b58) const { return CompareTo(b58) <= 0; }
    bool operator>=(const CBase58Data& b58) const { return CompareTo(b58) >= 0; }
    bool operator<(const CBase58Data& b58) const { return CompareTo(b58) < 0; }
    bool operator>(const CBase58Data& b58) const { return CompareTo(b58) > 0; }
};

// A key id or a script id behind one of two address prefixes of the active
// network; the two address classes below differ only in which prefixes.
class CIdAddress : public CBase58Data
{
public:
    bool Set(const CKeyID& id);
    bool Set(const CScriptID& id);
    // False for CNoDestination and CStealthAddress, which leave the object unchanged.
    bool Set(const CTxDestination& dest);
    bool IsValid() const;

    // CNoDestination unless valid.
    CTxDestination Get() const;
    bool GetKeyID(CKeyID& keyID) const;
    bool IsScript() const;

protected:
    CIdAddress(CChainParams::Base58Type keyPrefixIn, CChainParams::Base58Type scriptPrefixIn)
        : keyPrefix(keyPrefixIn), scriptPrefix(scriptPrefixIn) {}

private:
    CChainParams::Base58Type keyPrefix;
    CChainParams::Base58Type scriptPrefix;
};

// A coin address of the active network: a key id or a script id behind the
// network's address prefix.
class CtavrincoinAddress : public CIdAddress
{
public:
    CtavrincoinAddress() : CIdAddress(CChainParams::PUBKEY_ADDRESS, CChainParams::SCRIPT_ADDRESS) {}
    CtavrincoinAddress(const CTxDestination& dest) : CtavrincoinAddress() { Set(dest); }
    CtavrincoinAddress(const std::string& strAddress) : CtavrincoinAddress() { SetString(strAddress); }
    CtavrincoinAddress(const char* pszAddress) : CtavrincoinAddress() { SetString(pszAddress); }
};

// The prefix indices CBrevaltAddress uses. The script index names the four
// byte extended-secret-key prefix, so no one-byte text ever passes as a
// script address of this class.
const int pubkey_address = CChainParams::PUBKEY_ADDRESS;
const int script_address = CChainParams::EXT_SECRET_KEY;

// The address class the masternode configuration reader validates with.
class CBrevaltAddress : public CIdAddress
{
public:
    CBrevaltAddress()
        : CIdAddress((CChainParams::Base58Type)pubkey_address, (CChainParams::Base58Type)script_address) {}
    CBrevaltAddress(const CTxDestination& dest) : CBrevaltAddress() { Set(dest); }
    CBrevaltAddress(const std::string& strAddress) : CBrevaltAddress() { SetString(strAddress); }
    CBrevaltAddress(const char* pszAddress) : CBrevaltAddress() { SetString(pszAddress); }
};

// A private key text of the active network: 32 secret bytes, plus the byte 1
// for a key whose public key is compressed.
class CtavrincoinSecret : public CBase58Data
{
public:
    CtavrincoinSecret() {}
    explicit CtavrincoinSecret(const CKey& vchSecret) { SetKey(vchSecret); }

    // The key must be valid (stops the process otherwise).
    void SetKey(const CKey& vchSecret);
    // Only for a secret that IsValid. The key comes back invalid when the
    // bytes are not a valid secp256k1 secret.
    CKey GetKey() const;
    bool IsValid() const;
    bool SetString(const char* pszSecret);
    bool SetString(const std::string& strSecret);
};

#endif // TAVRIN_BASE58_H
