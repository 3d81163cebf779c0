/*
 * Converts bytes to Base58 text and back, guards them with a four-byte checksum, and builds
 * addresses and private keys on top of that. On the way out, SetData stores version and payload,
 * and ToString joins them and passes them through the checksum to the plain encoder. SetString
 * runs the same path backwards and splits the version bytes off the front. The version prefixes
 * come from Params(), so whether a decoded text is valid depends on the active chain parameters.
 * Temporary buffers are wiped on many paths because the same code carries private keys.
 */
#include "base58.h"

#include "check.h"
#include "hash.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* const pszBase58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

// Digit value of each character, -1 outside the alphabet.
struct Base58Map {
    // The terminating NUL also maps to -1, which is what stops the digit loops at the end of a C
    // string.
    signed char v[256];
    Base58Map()
    {
        std::memset(v, -1, sizeof(v));
        for (int i = 0; i < 58; ++i)
            v[(unsigned char)pszBase58[i]] = (signed char)i;
    }
};
const Base58Map mapBase58;

// Unlike isspace, this does not depend on the locale.
bool IsBase58Space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

std::string EncodeBase58(const unsigned char* pbegin, const unsigned char* pend)
{
    size_t zeroes = 0;
    // Leading zero bytes add nothing to the number and would vanish, so they are counted and
    // written as one '1' each: 00 01 becomes "12".
    while (pbegin != pend && *pbegin == 0) {
        ++pbegin;
        ++zeroes;
    }
    // log(256) / log(58) is below 1.38, so this many digits always suffice.
    const size_t size = (size_t)(pend - pbegin) * 138 / 100 + 1;
    std::vector<unsigned char> b58(size, 0);
    // Each byte turns the number so far into number * 256 + byte, working from the last digit up.
    // For 01 00 the digits go from 1 to 4, 24, which is "5R".
    for (; pbegin != pend; ++pbegin) {
        unsigned int carry = *pbegin;
        for (auto it = b58.rbegin(); it != b58.rend(); ++it) {
            carry += 256 * (unsigned int)(*it);
            *it = (unsigned char)(carry % 58);
            carry /= 58;
        }
        // A carry left over would mean the buffer was too short and the top digit lost.
        ALWAYS_ASSERT(carry == 0);
    }
    // The size is an upper estimate, so unused zero digits at the front are skipped.
    auto it = b58.begin();
    while (it != b58.end() && *it == 0)
        ++it;
    std::string str;
    str.reserve(zeroes + (size_t)(b58.end() - it));
    str.assign(zeroes, '1');
    for (; it != b58.end(); ++it)
        str += pszBase58[*it];
    return str;
}

std::string EncodeBase58(const std::vector<unsigned char>& vch)
{
    return EncodeBase58(vch.data(), vch.data() + vch.size());
}

bool DecodeBase58(const char* psz, std::vector<unsigned char>& vchRet)
{
    // Cleared first, so every failure below leaves the result empty.
    vchRet.clear();
    while (*psz && IsBase58Space(*psz))
        ++psz;
    size_t zeroes = 0;
    while (*psz == '1') {
        ++zeroes;
        ++psz;
    }
    size_t digits = 0;
    // The conversion takes time quadratic in the length, so the digits are counted and limited
    // before it starts. The scan itself stops one past the limit, and leading '1's count towards
    // it too.
    while (digits <= MAX_BASE58_DIGITS && mapBase58.v[(unsigned char)psz[digits]] >= 0)
        ++digits;
    if (zeroes + digits > MAX_BASE58_DIGITS)
        return false;
    // The value, big-endian, in a buffer long enough for every digit
    // (log(58) / log(256) is below 0.733).
    const size_t size = digits * 733 / 1000 + 1;
    std::vector<unsigned char> b256(size, 0);
    for (; *psz; ++psz) {
        int digit = mapBase58.v[(unsigned char)*psz];
        // The first character outside the alphabet ends the number; after it only white space may
        // follow. " 5R " decodes to 01 00, while "5R 5R" is refused.
        if (digit < 0)
            break;
        unsigned int carry = (unsigned int)digit;
        for (auto it = b256.rbegin(); it != b256.rend(); ++it) {
            carry += 58 * (unsigned int)(*it);
            *it = (unsigned char)(carry % 256);
            carry /= 256;
        }
        ALWAYS_ASSERT(carry == 0);
    }
    while (IsBase58Space(*psz))
        ++psz;
    if (*psz != 0)
        return false;
    auto it = b256.begin();
    while (it != b256.end() && *it == 0)
        ++it;
    // Every leading '1' turns back into one zero byte, which makes decoding the exact reverse of
    // encoding.
    vchRet.reserve(zeroes + (size_t)(b256.end() - it));
    vchRet.assign(zeroes, 0x00);
    vchRet.insert(vchRet.end(), it, b256.end());
    return true;
}

bool DecodeBase58(const std::string& str, std::vector<unsigned char>& vchRet)
{
    // A NUL inside the text would end the C string early and let trailing
    // garbage pass unseen.
    if (str.find('\0') != std::string::npos) {
        vchRet.clear();
        return false;
    }
    return DecodeBase58(str.c_str(), vchRet);
}

std::string EncodeBase58Check(const std::vector<unsigned char>& vchIn)
{
    // Works on a copy, as the checksum is appended to the bytes it covers: the first four bytes of
    // their hash.
    std::vector<unsigned char> vch(vchIn);
    uint256 hash = Hash(vch.begin(), vch.end());
    vch.insert(vch.end(), hash.begin(), hash.begin() + 4);
    std::string str = EncodeBase58(vch);
    // The copy may hold a private key, so it is wiped before its memory is freed.
    memory_cleanse(vch.data(), vch.size());
    return str;
}

bool DecodeBase58Check(const char* psz, std::vector<unsigned char>& vchRet)
{
    // With fewer than four bytes there is no checksum, and end() - 4 below would point before the
    // start.
    if (!DecodeBase58(psz, vchRet) || vchRet.size() < 4) {
        vchRet.clear();
        return false;
    }
    uint256 hash = Hash(vchRet.begin(), vchRet.end() - 4);
    if (std::memcmp(hash.begin(), &vchRet[vchRet.size() - 4], 4) != 0) {
        // clear() only sets the size to zero and leaves the bytes in memory, so the wipe has to
        // come first.
        memory_cleanse(vchRet.data(), vchRet.size());
        vchRet.clear();
        return false;
    }
    vchRet.resize(vchRet.size() - 4);
    return true;
}

bool DecodeBase58Check(const std::string& str, std::vector<unsigned char>& vchRet)
{
    if (str.find('\0') != std::string::npos) {
        vchRet.clear();
        return false;
    }
    return DecodeBase58Check(str.c_str(), vchRet);
}

CBase58Data::CBase58Data()
{
}

void CBase58Data::SetData(const std::vector<unsigned char>& vchVersionIn, const void* pdata, size_t nSize)
{
    vchVersion = vchVersionIn;
    vchData.resize(nSize);
    // An empty payload may come with null pointers, which memcpy must not be given even for zero
    // bytes.
    if (nSize)
        std::memcpy(vchData.data(), pdata, nSize);
}

void CBase58Data::SetData(const std::vector<unsigned char>& vchVersionIn, const unsigned char* pbegin,
                          const unsigned char* pend)
{
    SetData(vchVersionIn, (const void*)pbegin, (size_t)(pend - pbegin));
}

bool CBase58Data::SetString(const char* psz, unsigned int nVersionBytes)
{
    std::vector<unsigned char> vchTemp;
    bool fOk = DecodeBase58Check(psz, vchTemp);
    // Text shorter than its version would make the split below read past the end. Failure empties
    // both members, so no earlier value survives.
    if (!fOk || vchTemp.size() < nVersionBytes) {
        vchData.clear();
        vchVersion.clear();
        if (!vchTemp.empty())
            memory_cleanse(vchTemp.data(), vchTemp.size());
        return false;
    }
    // With nVersionBytes at 1, 21 decoded bytes split into 1 version byte and 20 bytes of payload.
    vchVersion.assign(vchTemp.begin(), vchTemp.begin() + nVersionBytes);
    vchData.resize(vchTemp.size() - nVersionBytes);
    if (!vchData.empty())
        std::memcpy(vchData.data(), &vchTemp[nVersionBytes], vchData.size());
    memory_cleanse(vchTemp.data(), vchTemp.size());
    return true;
}

bool CBase58Data::SetString(const std::string& str)
{
    // The C string overload would stop at the NUL and accept the text before it.
    if (str.find('\0') != std::string::npos) {
        vchData.clear();
        vchVersion.clear();
        return false;
    }
    return SetString(str.c_str());
}

std::string CBase58Data::ToString() const
{
    std::vector<unsigned char> vch = vchVersion;
    vch.insert(vch.end(), vchData.begin(), vchData.end());
    std::string str = EncodeBase58Check(vch);
    if (!vch.empty())
        memory_cleanse(vch.data(), vch.size());
    return str;
}

int CBase58Data::CompareTo(const CBase58Data& b58) const
{
    // Orders by version first and by payload only when the versions match. A sequence that is the
    // beginning of a longer one sorts before it.
    if (std::lexicographical_compare(vchVersion.begin(), vchVersion.end(), b58.vchVersion.begin(),
                                     b58.vchVersion.end()))
        return -1;
    if (std::lexicographical_compare(b58.vchVersion.begin(), b58.vchVersion.end(), vchVersion.begin(),
                                     vchVersion.end()))
        return 1;
    if (std::lexicographical_compare(vchData.begin(), vchData.end(), b58.vchData.begin(), b58.vchData.end()))
        return -1;
    if (std::lexicographical_compare(b58.vchData.begin(), b58.vchData.end(), vchData.begin(), vchData.end()))
        return 1;
    return 0;
}

namespace {

// Lets apply_visitor pick the matching Set for a destination. The kinds without an address of this
// form return false and leave addr, which is not owned, unchanged.
struct AddressVisitor : public boost::static_visitor<bool> {
    CIdAddress* addr;
    explicit AddressVisitor(CIdAddress* addrIn) : addr(addrIn) {}
    bool operator()(const CKeyID& id) const { return addr->Set(id); }
    bool operator()(const CScriptID& id) const { return addr->Set(id); }
    bool operator()(const CNoDestination&) const { return false; }
    bool operator()(const CStealthAddress&) const { return false; }
};

} // namespace

bool CIdAddress::Set(const CKeyID& id)
{
    SetData(Params().Base58Prefix(keyPrefix), id.begin(), id.end());
    return true;
}

bool CIdAddress::Set(const CScriptID& id)
{
    SetData(Params().Base58Prefix(scriptPrefix), id.begin(), id.end());
    return true;
}

bool CIdAddress::Set(const CTxDestination& dest)
{
    return boost::apply_visitor(AddressVisitor(this), dest);
}

bool CIdAddress::IsValid() const
{
    // 20 bytes is the size of the uint160 that Get and GetKeyID copy out, so their memcpy relies
    // on this check.
    bool fCorrectSize = vchData.size() == 20;
    bool fKnownVersion =
        vchVersion == Params().Base58Prefix(keyPrefix) || vchVersion == Params().Base58Prefix(scriptPrefix);
    return fCorrectSize && fKnownVersion;
}

CTxDestination CIdAddress::Get() const
{
    if (!IsValid())
        return CNoDestination();
    uint160 id;
    std::memcpy(id.begin(), vchData.data(), 20);
    if (vchVersion == Params().Base58Prefix(keyPrefix))
        return CKeyID(id);
    if (vchVersion == Params().Base58Prefix(scriptPrefix))
        return CScriptID(id);
    return CNoDestination();
}

bool CIdAddress::GetKeyID(CKeyID& keyID) const
{
    // On failure keyID is left untouched.
    if (!IsValid() || vchVersion != Params().Base58Prefix(keyPrefix))
        return false;
    uint160 id;
    std::memcpy(id.begin(), vchData.data(), 20);
    keyID = CKeyID(id);
    return true;
}

bool CIdAddress::IsScript() const
{
    return IsValid() && vchVersion == Params().Base58Prefix(scriptPrefix);
}

void CtavrincoinSecret::SetKey(const CKey& vchSecret)
{
    ALWAYS_ASSERT(vchSecret.IsValid());
    SetData(Params().Base58Prefix(CChainParams::SECRET_KEY), vchSecret.begin(), vchSecret.size());
    // The marker byte goes after the key, making 33 bytes from 32; GetKey and IsValid look for it
    // at index 32.
    if (vchSecret.IsCompressed())
        vchData.push_back(1);
}

CKey CtavrincoinSecret::GetKey() const
{
    CKey ret;
    if (vchData.size() < 32)
        return ret;
    // The size is tested first because index 32 exists only with a 33rd byte. The version is not
    // looked at here; that is left to IsValid.
    bool fCompressed = vchData.size() > 32 && vchData[32] == 1;
    ret.Set(vchData.data(), vchData.data() + 32, fCompressed);
    return ret;
}

bool CtavrincoinSecret::IsValid() const
{
    bool fExpectedFormat = vchData.size() == 32 || (vchData.size() == 33 && vchData[32] == 1);
    bool fCorrectVersion = vchVersion == Params().Base58Prefix(CChainParams::SECRET_KEY);
    return fExpectedFormat && fCorrectVersion;
}

bool CtavrincoinSecret::SetString(const char* pszSecret)
{
    // A text with a good checksum but the wrong version or length returns false, yet its decoded
    // bytes stay stored, so callers must heed the result.
    return CBase58Data::SetString(pszSecret) && IsValid();
}

bool CtavrincoinSecret::SetString(const std::string& strSecret)
{
    return CBase58Data::SetString(strSecret) && IsValid();
}
