#ifndef TAVRIN_UTILSTRENCODINGS_H
#define TAVRIN_UTILSTRENCODINGS_H

// Stateless conversions of text, money and bytes. Nothing here depends on the
// locale, and nothing here throws on bad input unless its comment says so.

#include "allocators.h"
#include "amount.h"

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#define TAVRIN_PRINTF_FORMAT(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))

// printf into a std::string. The compiler checks the arguments against the
// template; pass std::string arguments as .c_str() and 64-bit ones with PRId64.
std::string strprintf(const char* fmt, ...) TAVRIN_PRINTF_FORMAT(1, 2);
std::string vstrprintf(const char* fmt, va_list ap) TAVRIN_PRINTF_FORMAT(1, 0);

// Amount in TVR as "%d.%08d" with trailing zeros cut down to two decimals
// (0 -> "0.00", 150000000 -> "1.50"). Negative amounts get "-"; positive ones
// get "+" when fPlus. No separators.
std::string FormatMoney(CAmount n, bool fPlus = false);

// Reads a plain decimal TVR amount: optional blanks around it, at most 10 whole
// digits and 8 decimals, no sign. A blank text gives 0. On failure returns false
// and leaves nRet unchanged.
bool ParseMoney(const std::string& str, CAmount& nRet);
bool ParseMoney(const char* pszIn, CAmount& nRet);

// Value of each byte as a hex digit, -1 for non-digits.
extern const signed char p_util_hexdigit[256];
signed char HexDigit(char c);

// Non-empty, even length, hex digits only.
bool IsHex(const std::string& str);

// Hex pairs to bytes. White space may precede a pair; decoding stops at the
// first other character (a lone last digit is dropped). Never fails.
std::vector<unsigned char> ParseHex(const char* psz);
std::vector<unsigned char> ParseHex(const std::string& str);

// Two lower-case hex digits per byte, in order; with fSpaces a blank between
// bytes.
template <typename T>
std::string HexStr(const T itbegin, const T itend, bool fSpaces = false)
{
    static const char hexmap[] = "0123456789abcdef";
    std::string rv;
    rv.reserve((itend - itbegin) * 3);
    for (T it = itbegin; it < itend; ++it) {
        unsigned char val = (unsigned char)(*it);
        if (fSpaces && it != itbegin)
            rv.push_back(' ');
        rv.push_back(hexmap[val >> 4]);
        rv.push_back(hexmap[val & 15]);
    }
    return rv;
}

template <typename T>
std::string HexStr(const T& vch, bool fSpaces = false)
{
    return HexStr(vch.begin(), vch.end(), fSpaces);
}

// HexStr of a byte range without separators.
std::string FormatHexBytes(const unsigned char* pbegin, const unsigned char* pend);
std::string FormatHexBytes(const std::vector<unsigned char>& vch);

// RFC 4648 base64 with "=" padding and no line breaks.
std::string EncodeBase64(const unsigned char* pch, size_t len);
std::string EncodeBase64(const std::string& str);
// Decodes up to the first character outside the alphabet and returns what was
// decoded. *pfInvalid (when given) is set when that prefix ends in an incomplete
// or wrongly padded group.
std::vector<unsigned char> DecodeBase64(const char* p, bool* pfInvalid = nullptr);
std::string DecodeBase64(const std::string& str);

// The same through OpenSSL's base64 filter, with the result (and the filter's
// buffer) in locked, wiped memory. DecodeBase64Secure throws std::runtime_error
// when the length is not a multiple of 4.
SecureString EncodeBase64Secure(const SecureString& input);
SecureString DecodeBase64Secure(const SecureString& input);

// Lower-case RFC 4648 base32 with "=" padding. Decoding accepts either case and
// follows the rules of DecodeBase64 for 5-bit characters.
std::string EncodeBase32(const unsigned char* pch, size_t len);
std::string EncodeBase32(const std::string& str);
std::vector<unsigned char> DecodeBase32(const char* p, bool* pfInvalid = nullptr);
std::string DecodeBase32(const std::string& str);

// Keeps only letters, digits, blank and . , ; _ / : ? @ so that untrusted text
// is safe to log or hand to a shell.
std::string SanitizeString(const std::string& str);

// Whole-text match; "*" any run (also none), "?" one character, case-sensitive.
bool WildcardMatch(const char* psz, const char* mask);
bool WildcardMatch(const std::string& str, const std::string& mask);

// Strict base-10 parse of the whole text into a 32-bit int (leading blanks and
// a sign allowed). *out, when given, is written even on failure.
bool ParseInt32(const std::string& str, int32_t* out);

// Word wrap at blanks to the given width, continuing lines with indent blanks.
std::string FormatParagraph(const std::string& in, size_t width = 79, size_t indent = 0);

// Appends the pieces of str between separators c (empty pieces included); an
// empty str appends nothing.
void ParseString(const std::string& str, char c, std::vector<std::string>& v);

// "%d B", or KB/MB/GB/TB with two decimals, in powers of 1024.
std::string bytesReadable(uint64_t nBytes);

// Signed and unsigned conversions as the C library reads them: leading blanks
// and sign, stop at the first non-digit, 0 without digits, clamped on range.
int64_t atoi64(const char* psz);
int64_t atoi64(const std::string& str);
int atoi(const std::string& str);

#endif // TAVRIN_UTILSTRENCODINGS_H
