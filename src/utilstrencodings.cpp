#include "utilstrencodings.h"

#include <openssl/bio.h>
#include <openssl/buffer.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>

std::string vstrprintf(const char* fmt, va_list ap)
{
    char buffer[512];
    va_list ap_copy;
    va_copy(ap_copy, ap);
    int n = vsnprintf(buffer, sizeof(buffer), fmt, ap_copy);
    va_end(ap_copy);
    if (n < 0)
        return std::string();
    if ((size_t)n < sizeof(buffer))
        return std::string(buffer, n);
    std::string result(n, '\0');
    va_copy(ap_copy, ap);
    vsnprintf(&result[0], (size_t)n + 1, fmt, ap_copy);
    va_end(ap_copy);
    return result;
}

std::string strprintf(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string result = vstrprintf(fmt, ap);
    va_end(ap);
    return result;
}

static bool IsSpace(char c) { return isspace((unsigned char)c) != 0; }
static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string FormatMoney(CAmount n, bool fPlus)
{
    // Unsigned, so the most negative amount has a magnitude too.
    uint64_t nAbs = n < 0 ? (uint64_t)0 - (uint64_t)n : (uint64_t)n;
    std::string str = strprintf("%" PRIu64 ".%08" PRIu64, nAbs / (uint64_t)COIN, nAbs % (uint64_t)COIN);

    // Cut trailing zeros but keep two decimals.
    size_t nTrim = 0;
    for (size_t i = str.size() - 1; i >= 2 && str[i] == '0' && IsDigit(str[i - 2]); --i)
        ++nTrim;
    if (nTrim)
        str.erase(str.size() - nTrim);

    if (n < 0)
        str.insert(0, 1, '-');
    else if (fPlus && n > 0)
        str.insert(0, 1, '+');
    return str;
}

bool ParseMoney(const std::string& str, CAmount& nRet)
{
    // A text with an embedded NUL is not an amount.
    if (str.find('\0') != std::string::npos)
        return false;
    return ParseMoney(str.c_str(), nRet);
}

bool ParseMoney(const char* pszIn, CAmount& nRet)
{
    std::string strWhole;
    int64_t nUnits = 0;
    const char* p = pszIn;
    while (IsSpace(*p))
        p++;
    for (; *p; p++) {
        if (*p == '.') {
            p++;
            int64_t nMult = CENT * 10;
            while (IsDigit(*p) && nMult > 0) {
                nUnits += nMult * (*p++ - '0');
                nMult /= 10;
            }
            break;
        }
        if (IsSpace(*p))
            break;
        if (!IsDigit(*p))
            return false;
        strWhole.push_back(*p);
    }
    for (; *p; p++)
        if (!IsSpace(*p))
            return false;
    if (strWhole.size() > 10) // guards the multiplication below
        return false;
    if (nUnits < 0 || nUnits > COIN)
        return false;
    int64_t nWhole = atoi64(strWhole);
    nRet = nWhole * COIN + nUnits;
    return true;
}

const signed char p_util_hexdigit[256] = {
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, -1, -1, -1, -1, -1, -1,
    -1, 10, 11, 12, 13, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, 10, 11, 12, 13, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
};

signed char HexDigit(char c)
{
    return p_util_hexdigit[(unsigned char)c];
}

bool IsHex(const std::string& str)
{
    for (char c : str)
        if (HexDigit(c) < 0)
            return false;
    return !str.empty() && str.size() % 2 == 0;
}

std::vector<unsigned char> ParseHex(const char* psz)
{
    // Room for every pair at once: a vector that grows frees the copies it
    // outgrew unwiped, and the text may be a secret.
    size_t nChars = 0;
    for (const char* p = psz; IsSpace(*p) || HexDigit(*p) != (signed char)-1; p++)
        nChars++;
    std::vector<unsigned char> vch;
    vch.reserve(nChars / 2);
    while (true) {
        while (IsSpace(*psz))
            psz++;
        signed char c = HexDigit(*psz++);
        if (c == (signed char)-1)
            break;
        unsigned char n = (unsigned char)(c << 4);
        c = HexDigit(*psz++);
        if (c == (signed char)-1)
            break;
        n |= (unsigned char)c;
        vch.push_back(n);
    }
    return vch;
}

std::vector<unsigned char> ParseHex(const std::string& str)
{
    return ParseHex(str.c_str());
}

std::string FormatHexBytes(const unsigned char* pbegin, const unsigned char* pend)
{
    return HexStr(pbegin, pend);
}

std::string FormatHexBytes(const std::vector<unsigned char>& vch)
{
    return HexStr(vch.begin(), vch.end());
}

//
// Base64 and base32. The decoders share one shape: accumulate bits per
// character, emit whole bytes, and judge the tail after the first character
// outside the alphabet.
//

static const char* const pbase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
static const char* const pbase32 = "abcdefghijklmnopqrstuvwxyz234567";

namespace {
struct DecodeTables {
    int base64[256];
    int base32[256];
    DecodeTables()
    {
        for (int i = 0; i < 256; i++)
            base64[i] = base32[i] = -1;
        for (int i = 0; i < 64; i++)
            base64[(unsigned char)pbase64[i]] = i;
        for (int i = 0; i < 32; i++) {
            base32[(unsigned char)pbase32[i]] = i;
            if (pbase32[i] >= 'a' && pbase32[i] <= 'z')
                base32[(unsigned char)(pbase32[i] - 'a' + 'A')] = i;
        }
    }
};
const DecodeTables& Tables()
{
    static const DecodeTables tables;
    return tables;
}
} // namespace

// Bits are taken from the high end of the input bytes, nBits per character.
static std::string EncodeBits(const unsigned char* pch, size_t len, int nBits, const char* alphabet, size_t nGroup)
{
    std::string str;
    str.reserve((len * 8 + nBits - 1) / nBits + nGroup);
    uint32_t acc = 0;
    int nAcc = 0;
    const uint32_t mask = (1u << nBits) - 1;
    for (size_t i = 0; i < len; i++) {
        acc = (acc << 8) | pch[i];
        nAcc += 8;
        while (nAcc >= nBits) {
            nAcc -= nBits;
            str.push_back(alphabet[(acc >> nAcc) & mask]);
        }
        acc &= (1u << nAcc) - 1;
    }
    if (nAcc > 0)
        str.push_back(alphabet[(acc << (nBits - nAcc)) & mask]);
    while (str.size() % nGroup)
        str.push_back('=');
    return str;
}

std::string EncodeBase64(const unsigned char* pch, size_t len)
{
    return EncodeBits(pch, len, 6, pbase64, 4);
}

std::string EncodeBase64(const std::string& str)
{
    return EncodeBase64((const unsigned char*)str.data(), str.size());
}

std::string EncodeBase32(const unsigned char* pch, size_t len)
{
    return EncodeBits(pch, len, 5, pbase32, 8);
}

std::string EncodeBase32(const std::string& str)
{
    return EncodeBase32((const unsigned char*)str.data(), str.size());
}

// Reads characters of the table's alphabet; returns the bytes, the count of
// characters read and the unused low bits of the last character.
static std::vector<unsigned char> DecodeBits(const char*& p, const int* table, int nBits, size_t& nChars, uint32_t& left)
{
    std::vector<unsigned char> vch;
    uint32_t acc = 0;
    int nAcc = 0;
    nChars = 0;
    while (true) {
        int dec = table[(unsigned char)*p];
        if (dec == -1)
            break;
        p++;
        nChars++;
        acc = (acc << nBits) | (uint32_t)dec;
        nAcc += nBits;
        if (nAcc >= 8) {
            nAcc -= 8;
            vch.push_back((unsigned char)(acc >> nAcc));
        }
        acc &= (1u << nAcc) - 1;
    }
    left = acc;
    return vch;
}

// True when exactly nPad "=" follow p and then a character outside the table.
static bool PaddingEnds(const char* p, size_t nPad, const int* table)
{
    for (size_t i = 0; i < nPad; i++)
        if (p[i] != '=')
            return false;
    return table[(unsigned char)p[nPad]] == -1;
}

std::vector<unsigned char> DecodeBase64(const char* p, bool* pfInvalid)
{
    const int* table = Tables().base64;
    size_t nChars;
    uint32_t left;
    std::vector<unsigned char> vch = DecodeBits(p, table, 6, nChars, left);
    if (pfInvalid) {
        *pfInvalid = false;
        switch (nChars % 4) {
        case 0:
            break;
        case 1:
            *pfInvalid = true;
            break;
        case 2:
            *pfInvalid = left != 0 || !PaddingEnds(p, 2, table);
            break;
        case 3:
            *pfInvalid = left != 0 || !PaddingEnds(p, 1, table);
            break;
        }
    }
    return vch;
}

std::string DecodeBase64(const std::string& str)
{
    std::vector<unsigned char> vch = DecodeBase64(str.c_str());
    return std::string(vch.begin(), vch.end());
}

std::vector<unsigned char> DecodeBase32(const char* p, bool* pfInvalid)
{
    const int* table = Tables().base32;
    size_t nChars;
    uint32_t left;
    std::vector<unsigned char> vch = DecodeBits(p, table, 5, nChars, left);
    if (pfInvalid) {
        // Padding that completes each possible tail to 8 characters; 0 marks a
        // tail length no byte count produces.
        static const size_t nPadFor[8] = {0, 0, 6, 0, 4, 3, 0, 1};
        size_t m = nChars % 8;
        *pfInvalid = false;
        if (m == 1 || m == 3 || m == 6)
            *pfInvalid = true;
        else if (m != 0)
            *pfInvalid = left != 0 || !PaddingEnds(p, nPadFor[m], table);
    }
    return vch;
}

std::string DecodeBase32(const std::string& str)
{
    std::vector<unsigned char> vch = DecodeBase32(str.c_str());
    return std::string(vch.begin(), vch.end());
}

SecureString EncodeBase64Secure(const SecureString& input)
{
    BIO* b64 = BIO_new(BIO_f_base64());
    BIO* mem = BIO_new(BIO_s_mem());
    if (!b64 || !mem) {
        BIO_free(b64);
        BIO_free(mem);
        throw std::runtime_error("EncodeBase64Secure : out of memory");
    }
    BIO_set_flags(b64, BIO_FLAGS_BASE64_NO_NL);
    BIO* chain = BIO_push(b64, mem);
    if (!input.empty())
        BIO_write(chain, input.data(), (int)input.size());
    (void)BIO_flush(chain);

    BUF_MEM* bptr = nullptr;
    BIO_get_mem_ptr(chain, &bptr);
    SecureString output(bptr->data, bptr->length);
    // The memory BIO's buffer held the encoded secret.
    OPENSSL_cleanse(bptr->data, bptr->max);
    BIO_free_all(chain);
    return output;
}

SecureString DecodeBase64Secure(const SecureString& input)
{
    if (input.size() % 4 != 0)
        throw std::runtime_error("Input length should be a multiple of 4");
    SecureString output;
    if (input.empty())
        return output;

    BIO* b64 = BIO_new(BIO_f_base64());
    BIO* mem = BIO_new_mem_buf(input.data(), (int)input.size());
    if (!b64 || !mem) {
        BIO_free(b64);
        BIO_free(mem);
        throw std::runtime_error("DecodeBase64Secure : out of memory");
    }
    BIO_set_flags(b64, BIO_FLAGS_BASE64_NO_NL);
    BIO* chain = BIO_push(b64, mem);
    output.resize(input.size() / 4 * 3);
    int n = BIO_read(chain, &output[0], (int)output.size());
    BIO_free_all(chain);
    output.resize(n > 0 ? (size_t)n : 0);
    return output;
}

std::string SanitizeString(const std::string& str)
{
    static const std::string safeChars =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 .,;_/:?@";
    std::string strResult;
    for (char c : str)
        if (c != '\0' && safeChars.find(c) != std::string::npos)
            strResult.push_back(c);
    return strResult;
}

bool WildcardMatch(const char* psz, const char* mask)
{
    // Greedy with one backtrack point: linear in practice, and no recursion a
    // hostile pattern could blow up.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*psz) {
        if (*mask == '*') {
            star = mask++;
            resume = psz;
        } else if (*mask == '?' || (*mask && *mask == *psz)) {
            mask++;
            psz++;
        } else if (star) {
            mask = star + 1;
            psz = ++resume;
        } else {
            return false;
        }
    }
    while (*mask == '*')
        mask++;
    return *mask == '\0';
}

bool WildcardMatch(const std::string& str, const std::string& mask)
{
    return WildcardMatch(str.c_str(), mask.c_str());
}

bool ParseInt32(const std::string& str, int32_t* out)
{
    const char* begin = str.c_str();
    char* endp = nullptr;
    errno = 0;
    long n = strtol(begin, &endp, 10);
    if (out)
        *out = (int32_t)n;
    // A text without digits is no number: strtol consumes nothing then.
    bool fDigits = false;
    for (const char* q = begin; q < endp; q++)
        if (IsDigit(*q))
            fDigits = true;
    return fDigits && endp && *endp == '\0' && str.find('\0') == std::string::npos && errno == 0 &&
           n >= std::numeric_limits<int32_t>::min() && n <= std::numeric_limits<int32_t>::max();
}

std::string FormatParagraph(const std::string& in, size_t width, size_t indent)
{
    std::string out;
    size_t col = 0;
    size_t pos = 0;
    while (pos < in.size()) {
        pos = in.find_first_not_of(' ', pos);
        if (pos == std::string::npos)
            break;
        size_t end = in.find(' ', pos);
        if (end == std::string::npos)
            end = in.size();
        size_t len = end - pos;
        if (col > 0) {
            if (col + len > width) {
                out.push_back('\n');
                out.append(indent, ' ');
                col = 0;
            } else {
                out.push_back(' ');
            }
        }
        out.append(in, pos, len);
        col += len + 1;
        pos = end;
    }
    return out;
}

void ParseString(const std::string& str, char c, std::vector<std::string>& v)
{
    if (str.empty())
        return;
    size_t i1 = 0;
    while (true) {
        size_t i2 = str.find(c, i1);
        if (i2 == std::string::npos) {
            v.push_back(str.substr(i1));
            return;
        }
        v.push_back(str.substr(i1, i2 - i1));
        i1 = i2 + 1;
    }
}

std::string bytesReadable(uint64_t nBytes)
{
    const uint64_t KB = 1024, MB = KB * 1024, GB = MB * 1024, TB = GB * 1024;
    if (nBytes < KB)
        return strprintf("%" PRIu64 " B", nBytes);
    if (nBytes < MB)
        return strprintf("%.2f KB", nBytes / (double)KB);
    if (nBytes < GB)
        return strprintf("%.2f MB", nBytes / (double)MB);
    if (nBytes < TB)
        return strprintf("%.2f GB", nBytes / (double)GB);
    return strprintf("%.2f TB", nBytes / (double)TB);
}

int64_t atoi64(const char* psz)
{
    return strtoll(psz, nullptr, 10);
}

int64_t atoi64(const std::string& str)
{
    return strtoll(str.c_str(), nullptr, 10);
}

int atoi(const std::string& str)
{
    // As atoi, but clamped where atoi's result would be undefined.
    long long n = strtoll(str.c_str(), nullptr, 10);
    if (n > INT_MAX)
        return INT_MAX;
    if (n < INT_MIN)
        return INT_MIN;
    return (int)n;
}
