#ifndef TAVRIN_BIGNUM_H
#define TAVRIN_BIGNUM_H

#include "serialize.h"
#include "uint256.h"

#include <openssl/bn.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// Thrown by every failing big-number operation, with the operation's text.
class bignum_error : public std::runtime_error
{
public:
    explicit bignum_error(const std::string& str) : std::runtime_error(str) {}
};

// A big-number context for one operation; freed at the end of its scope.
class CAutoBN_CTX
{
protected:
    BN_CTX* pctx;

public:
    CAutoBN_CTX()
    {
        pctx = BN_CTX_new();
        if (pctx == nullptr)
            throw bignum_error("CAutoBN_CTX : BN_CTX_new() returned NULL");
    }
    ~CAutoBN_CTX() { BN_CTX_free(pctx); }

    CAutoBN_CTX(const CAutoBN_CTX&) = delete;
    CAutoBN_CTX& operator=(const CAutoBN_CTX&) = delete;

    operator BN_CTX*() { return pctx; }
    BN_CTX* get() { return pctx; }
};

// Arbitrary-precision signed integer. Holds its own OpenSSL big number (the
// library's structure is opaque, so it cannot be a base); get() gives it to
// library calls. Copies are deep; destruction wipes the digits.
//
// Byte forms:
//  - MPI: 4-byte big-endian length, then the magnitude most significant first,
//    sign in the top bit of the first magnitude byte (zero: 00 00 00 00).
//  - little-endian bytes (GetBytes/SetBytes): the MPI magnitude reversed, sign
//    in the top bit of the last byte; zero is empty.
//  - serialised: the little-endian bytes as a byte vector.
//  - compact target: exponent (MPI magnitude length) in bits 24-31, the first
//    three magnitude bytes in bits 0-23; bit 23 is the sign.
class CBigNum
{
private:
    BIGNUM* bn;

    void Allocate();

public:
    CBigNum();
    CBigNum(const CBigNum& b);
    CBigNum& operator=(const CBigNum& b);
    ~CBigNum();

    // Non-negative values go through SetUnsignedLong, negative ones through SetSigned64.
    CBigNum(signed char n);
    CBigNum(short n);
    CBigNum(int n);
    CBigNum(long n);
    CBigNum(long long n);
    CBigNum(unsigned char n);
    CBigNum(unsigned short n);
    CBigNum(unsigned int n);
    CBigNum(unsigned long n);
    CBigNum(unsigned long long n);
    explicit CBigNum(const uint256& n);
    explicit CBigNum(const std::vector<unsigned char>& vch);

    BIGNUM* get() { return bn; }
    const BIGNUM* get() const { return bn; }

    void SetUnsignedLong(uint64_t n);
    void SetSigned64(int64_t n);
    void SetUint256(const uint256& n);

    // The low 64 / 256 bits of the absolute value.
    uint64_t ToUint64() const;
    uint256 ToUint256() const;
    // Clamped to [-2^31, 2^31 - 1].
    int ToInt() const;

    // From / to the little-endian byte form.
    void SetBytes(const std::vector<unsigned char>& vch);
    std::vector<unsigned char> GetBytes() const;

    // OpenSSL's MPI form.
    void SetMPI(const std::vector<unsigned char>& vch);
    std::vector<unsigned char> GetMPI() const;

    // Compact target (consensus: exact bit-for-bit behaviour).
    CBigNum& FromCompact(unsigned int nCompact);
    unsigned int ToCompact() const;

    // Text in base 2..16 with lower-case digits and a leading "-" when negative;
    // other bases throw bignum_error.
    std::string ToString(int nBase = 10) const;
    std::string GetHex() const { return ToString(16); }
    // Optional leading white space, "-", "0x"; then hex digits up to the first other character.
    void SetHex(const std::string& str);

    // Spellings used elsewhere for the same operations.
    CBigNum& SetCompact(unsigned int nCompact) { return FromCompact(nCompact); }
    unsigned int GetCompact() const { return ToCompact(); }
    void setvch(const std::vector<unsigned char>& vch) { SetBytes(vch); }
    std::vector<unsigned char> getvch() const { return GetBytes(); }
    uint256 getuint256() const { return ToUint256(); }
    void setuint256(const uint256& n) { SetUint256(n); }
    uint64_t getuint64() const { return ToUint64(); }
    int getint() const { return ToInt(); }

    bool IsZero() const { return BN_is_zero(bn); }
    bool IsNegative() const { return BN_is_negative(bn); }
    bool operator!() const { return BN_is_zero(bn); }

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        ::Serialize(s, GetBytes());
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        std::vector<unsigned char> vch;
        ::Unserialize(s, vch);
        SetBytes(vch);
    }

    CBigNum& operator+=(const CBigNum& b);
    CBigNum& operator-=(const CBigNum& b);
    CBigNum& operator*=(const CBigNum& b);
    CBigNum& operator/=(const CBigNum& b);
    CBigNum& operator%=(const CBigNum& b);
    CBigNum& operator<<=(unsigned int shift);
    // Zero when 2^shift exceeds the value (so for every negative value and zero).
    CBigNum& operator>>=(unsigned int shift);
    CBigNum& operator++();
    CBigNum& operator--();
    const CBigNum operator++(int);
    const CBigNum operator--(int);

    friend const CBigNum operator+(const CBigNum& a, const CBigNum& b);
    friend const CBigNum operator-(const CBigNum& a, const CBigNum& b);
    friend const CBigNum operator-(const CBigNum& a);
    friend const CBigNum operator*(const CBigNum& a, const CBigNum& b);
    // Truncated towards zero; a zero divisor throws bignum_error.
    friend const CBigNum operator/(const CBigNum& a, const CBigNum& b);
    // Remainder with the sign of the dividend; a zero divisor throws bignum_error.
    friend const CBigNum operator%(const CBigNum& a, const CBigNum& b);
    friend const CBigNum operator<<(const CBigNum& a, unsigned int shift);
    friend const CBigNum operator>>(const CBigNum& a, unsigned int shift);

    friend bool operator==(const CBigNum& a, const CBigNum& b) { return BN_cmp(a.bn, b.bn) == 0; }
    friend bool operator!=(const CBigNum& a, const CBigNum& b) { return BN_cmp(a.bn, b.bn) != 0; }
    friend bool operator<=(const CBigNum& a, const CBigNum& b) { return BN_cmp(a.bn, b.bn) <= 0; }
    friend bool operator>=(const CBigNum& a, const CBigNum& b) { return BN_cmp(a.bn, b.bn) >= 0; }
    friend bool operator<(const CBigNum& a, const CBigNum& b) { return BN_cmp(a.bn, b.bn) < 0; }
    friend bool operator>(const CBigNum& a, const CBigNum& b) { return BN_cmp(a.bn, b.bn) > 0; }
};

#endif // TAVRIN_BIGNUM_H
