#ifndef TAVRIN_UINT256_H
#define TAVRIN_UINT256_H

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

// Marks the fixed-width integers, so the free operators below apply only to them.
struct base_uint_tag {
};

// Unsigned integer of BITS bits, stored as BITS/32 words, least significant word
// first; on the little-endian platforms we run on that is also the number's
// bytes least significant first. Arithmetic wraps modulo 2^BITS. Serialised as
// the stored bytes, with no prefix.
template <unsigned int BITS>
class base_uint : public base_uint_tag
{
    static_assert(BITS % 32 == 0 && BITS > 0, "base_uint works in whole 32-bit words");

protected:
    enum { WIDTH = BITS / 32 };
    uint32_t pn[WIDTH];

public:
    base_uint() { SetNull(); }

    base_uint(uint64_t b)
    {
        SetNull();
        pn[0] = (uint32_t)b;
        if (WIDTH > 1)
            pn[1] = (uint32_t)(b >> 32);
    }

    // Exactly size() bytes, least significant first; any other length throws
    // std::invalid_argument.
    explicit base_uint(const std::vector<unsigned char>& vch)
    {
        if (vch.size() != sizeof(pn))
            throw std::invalid_argument("base_uint: byte vector of wrong length");
        std::memcpy(pn, vch.data(), sizeof(pn));
    }

    // Hex text as SetFromHex reads it.
    explicit base_uint(const std::string& str) { SetFromHex(str); }

    void SetNull() { std::memset(pn, 0, sizeof(pn)); }
    bool IsNull() const
    {
        for (int i = 0; i < WIDTH; i++)
            if (pn[i] != 0)
                return false;
        return true;
    }
    bool operator!() const { return IsNull(); }

    base_uint& operator=(uint64_t b)
    {
        *this = base_uint(b);
        return *this;
    }

    base_uint& operator^=(const base_uint& b)
    {
        for (int i = 0; i < WIDTH; i++)
            pn[i] ^= b.pn[i];
        return *this;
    }
    base_uint& operator&=(const base_uint& b)
    {
        for (int i = 0; i < WIDTH; i++)
            pn[i] &= b.pn[i];
        return *this;
    }
    base_uint& operator|=(const base_uint& b)
    {
        for (int i = 0; i < WIDTH; i++)
            pn[i] |= b.pn[i];
        return *this;
    }

    base_uint& operator<<=(unsigned int shift)
    {
        base_uint a(*this);
        SetNull();
        const unsigned int k = shift / 32, bits = shift % 32;
        for (int i = 0; i < WIDTH; i++) {
            if (i + k + 1 < (unsigned int)WIDTH && bits != 0)
                pn[i + k + 1] |= (a.pn[i] >> (32 - bits));
            if (i + k < (unsigned int)WIDTH)
                pn[i + k] |= (a.pn[i] << bits);
        }
        return *this;
    }

    base_uint& operator>>=(unsigned int shift)
    {
        base_uint a(*this);
        SetNull();
        const unsigned int k = shift / 32, bits = shift % 32;
        for (int i = 0; i < WIDTH; i++) {
            if ((unsigned int)i >= k + 1 && bits != 0)
                pn[i - k - 1] |= (a.pn[i] << (32 - bits));
            if ((unsigned int)i >= k)
                pn[i - k] |= (a.pn[i] >> bits);
        }
        return *this;
    }

    base_uint& operator+=(const base_uint& b)
    {
        uint64_t carry = 0;
        for (int i = 0; i < WIDTH; i++) {
            uint64_t n = carry + pn[i] + b.pn[i];
            pn[i] = (uint32_t)n;
            carry = n >> 32;
        }
        return *this;
    }

    // Adds the two's complement of b; the carry out of the top word is dropped.
    base_uint& operator-=(const base_uint& b)
    {
        base_uint neg(b);
        neg.Negate();
        *this += neg;
        return *this;
    }

    base_uint& operator+=(uint64_t b) { return *this += base_uint(b); }
    base_uint& operator-=(uint64_t b) { return *this -= base_uint(b); }

    base_uint& operator++()
    {
        int i = 0;
        while (i < WIDTH && ++pn[i] == 0)
            i++;
        return *this;
    }
    base_uint& operator--()
    {
        int i = 0;
        while (i < WIDTH && --pn[i] == (uint32_t)-1)
            i++;
        return *this;
    }

    // Words compared from the most significant down, as unsigned numbers.
    int CompareTo(const base_uint& b) const
    {
        for (int i = WIDTH - 1; i >= 0; i--) {
            if (pn[i] < b.pn[i])
                return -1;
            if (pn[i] > b.pn[i])
                return 1;
        }
        return 0;
    }

    friend bool operator==(const base_uint& a, const base_uint& b) { return std::memcmp(a.pn, b.pn, sizeof(a.pn)) == 0; }
    friend bool operator!=(const base_uint& a, const base_uint& b) { return !(a == b); }
    friend bool operator<(const base_uint& a, const base_uint& b) { return a.CompareTo(b) < 0; }
    friend bool operator<=(const base_uint& a, const base_uint& b) { return a.CompareTo(b) <= 0; }
    friend bool operator>(const base_uint& a, const base_uint& b) { return a.CompareTo(b) > 0; }
    friend bool operator>=(const base_uint& a, const base_uint& b) { return a.CompareTo(b) >= 0; }
    friend bool operator==(const base_uint& a, uint64_t b) { return a == base_uint(b); }
    friend bool operator!=(const base_uint& a, uint64_t b) { return !(a == base_uint(b)); }

    // The low 64 bits: word 0 plus word 1 times 2^32.
    uint64_t Low64() const { return pn[0] | (WIDTH > 1 ? (uint64_t)pn[1] << 32 : 0); }
    uint64_t GetLow64() const { return Low64(); }

    // Lower-case hex, most significant byte first, no prefix (64 digits for
    // 256 bits, 40 for 160).
    std::string ToHexString() const
    {
        static const char digits[] = "0123456789abcdef";
        const unsigned char* p = begin();
        std::string out(size() * 2, '0');
        for (unsigned int i = 0; i < size(); i++) {
            unsigned char c = p[size() - 1 - i];
            out[2 * i] = digits[c >> 4];
            out[2 * i + 1] = digits[c & 15];
        }
        return out;
    }
    std::string GetHex() const { return ToHexString(); }
    std::string ToString() const { return ToHexString(); }

    // Zero, then: skip leading white space and an optional "0x"/"0X", take the
    // longest run of hex digits and fill the bytes from its last digit backwards.
    // Characters after the run are ignored; digits beyond the width are dropped
    // from the front.
    void SetFromHex(const char* psz);
    void SetFromHex(const std::string& str) { SetFromHex(str.c_str()); }
    void SetHex(const char* psz) { SetFromHex(psz); }
    void SetHex(const std::string& str) { SetFromHex(str.c_str()); }

    unsigned char* begin() { return reinterpret_cast<unsigned char*>(&pn[0]); }
    unsigned char* end() { return reinterpret_cast<unsigned char*>(&pn[WIDTH]); }
    const unsigned char* begin() const { return reinterpret_cast<const unsigned char*>(&pn[0]); }
    const unsigned char* end() const { return reinterpret_cast<const unsigned char*>(&pn[WIDTH]); }
    static constexpr unsigned int size() { return sizeof(uint32_t) * WIDTH; }

    // Word i (0 = least significant).
    uint32_t GetWord(unsigned int i) const { return pn[i]; }
    void SetWord(unsigned int i, uint32_t w) { pn[i] = w; }

    // Number of significant bits (0 for zero).
    unsigned int bits() const
    {
        for (int pos = WIDTH - 1; pos >= 0; pos--) {
            if (pn[pos]) {
                for (int nbits = 31; nbits > 0; nbits--)
                    if (pn[pos] & (1U << nbits))
                        return 32 * pos + nbits + 1;
                return 32 * pos + 1;
            }
        }
        return 0;
    }

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        s.write(reinterpret_cast<const char*>(pn), sizeof(pn));
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        s.read(reinterpret_cast<char*>(pn), sizeof(pn));
    }

protected:
    void Negate()
    {
        for (int i = 0; i < WIDTH; i++)
            pn[i] = ~pn[i];
        ++*this;
    }
};

class uint160 : public base_uint<160>
{
public:
    uint160() {}
    uint160(const base_uint<160>& b) : base_uint<160>(b) {}
    uint160(uint64_t b) : base_uint<160>(b) {}
    explicit uint160(const std::vector<unsigned char>& vch) : base_uint<160>(vch) {}
    explicit uint160(const std::string& str) : base_uint<160>(str) {}
};

class uint256 : public base_uint<256>
{
public:
    uint256() {}
    uint256(const base_uint<256>& b) : base_uint<256>(b) {}
    uint256(uint64_t b) : base_uint<256>(b) {}
    explicit uint256(const std::vector<unsigned char>& vch) : base_uint<256>(vch) {}
    explicit uint256(const std::string& str) : base_uint<256>(str) {}
};

// Binary operators give the operands' own type (uint256 op uint256 -> uint256,
// a type derived from uint160 keeps that type).
template <typename T>
using enable_if_uint_t = typename std::enable_if<std::is_base_of<base_uint_tag, T>::value, T>::type;

template <typename T>
inline enable_if_uint_t<T> operator~(const T& a)
{
    T r(a);
    for (unsigned int i = 0; i < T::size() / 4; i++)
        r.SetWord(i, ~r.GetWord(i));
    return r;
}
template <typename T>
inline enable_if_uint_t<T> operator-(const T& a)
{
    T r;
    r -= a;
    return r;
}
template <typename T>
inline enable_if_uint_t<T> operator+(const T& a, const T& b)
{
    T r(a);
    r += b;
    return r;
}
template <typename T>
inline enable_if_uint_t<T> operator-(const T& a, const T& b)
{
    T r(a);
    r -= b;
    return r;
}
template <typename T>
inline enable_if_uint_t<T> operator^(const T& a, const T& b)
{
    T r(a);
    r ^= b;
    return r;
}
template <typename T>
inline enable_if_uint_t<T> operator&(const T& a, const T& b)
{
    T r(a);
    r &= b;
    return r;
}
template <typename T>
inline enable_if_uint_t<T> operator|(const T& a, const T& b)
{
    T r(a);
    r |= b;
    return r;
}
template <typename T>
inline enable_if_uint_t<T> operator<<(const T& a, unsigned int shift)
{
    T r(a);
    r <<= shift;
    return r;
}
template <typename T>
inline enable_if_uint_t<T> operator>>(const T& a, unsigned int shift)
{
    T r(a);
    r >>= shift;
    return r;
}

#endif // TAVRIN_UINT256_H
