/*
 * Parses hex text into the fixed-width integers and instantiates the template for both widths, so
 * other sources can link to the parser.
 */
#include "uint256.h"

#include <cctype>

static int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

template <unsigned int BITS>
void base_uint<BITS>::SetFromHex(const char* psz)
{
    SetNull();
    if (psz == nullptr)
        return;
    while (std::isspace(static_cast<unsigned char>(*psz)))
        psz++;
    if (psz[0] == '0' && (psz[1] == 'x' || psz[1] == 'X'))
        psz += 2;

    const char* pbegin = psz;
    while (HexDigitValue(*psz) != -1)
        psz++;

    unsigned char* p = begin();
    unsigned char* pend = end();
    const char* digit = psz;
    // Two digits fill one byte, low half first: "abc" gives bytes 0xbc, 0x0a, and the unpaired
    // digit leaves its high half zero.
    while (digit > pbegin && p < pend) {
        *p = static_cast<unsigned char>(HexDigitValue(*--digit));
        if (digit > pbegin)
            *p |= static_cast<unsigned char>(HexDigitValue(*--digit) << 4);
        p++;
    }
}

template class base_uint<160>;
template class base_uint<256>;
