#include "bignum.h"

#include <algorithm>
#include <climits>

static_assert(sizeof(BN_ULONG) >= sizeof(uint64_t), "BN_set_word must take 64-bit values");

void CBigNum::Allocate()
{
    bn = BN_new();
    if (bn == nullptr)
        throw bignum_error("CBigNum : BN_new failed");
}

CBigNum::CBigNum()
{
    Allocate();
}

CBigNum::CBigNum(const CBigNum& b)
{
    Allocate();
    if (!BN_copy(bn, b.bn)) {
        BN_clear_free(bn);
        throw bignum_error("CBigNum::CBigNum(const CBigNum&) : BN_copy failed");
    }
}

CBigNum& CBigNum::operator=(const CBigNum& b)
{
    if (!BN_copy(bn, b.bn))
        throw bignum_error("CBigNum::operator= : BN_copy failed");
    return *this;
}

CBigNum::~CBigNum()
{
    BN_clear_free(bn);
}

CBigNum::CBigNum(signed char n) : CBigNum((long long)n) {}
CBigNum::CBigNum(short n) : CBigNum((long long)n) {}
CBigNum::CBigNum(int n) : CBigNum((long long)n) {}
CBigNum::CBigNum(long n) : CBigNum((long long)n) {}
CBigNum::CBigNum(long long n)
{
    Allocate();
    if (n >= 0)
        SetUnsignedLong((uint64_t)n);
    else
        SetSigned64(n);
}
CBigNum::CBigNum(unsigned char n) : CBigNum((unsigned long long)n) {}
CBigNum::CBigNum(unsigned short n) : CBigNum((unsigned long long)n) {}
CBigNum::CBigNum(unsigned int n) : CBigNum((unsigned long long)n) {}
CBigNum::CBigNum(unsigned long n) : CBigNum((unsigned long long)n) {}
CBigNum::CBigNum(unsigned long long n)
{
    Allocate();
    SetUnsignedLong(n);
}

CBigNum::CBigNum(const uint256& n)
{
    Allocate();
    SetUint256(n);
}

CBigNum::CBigNum(const std::vector<unsigned char>& vch)
{
    Allocate();
    SetBytes(vch);
}

void CBigNum::SetUnsignedLong(uint64_t n)
{
    if (!BN_set_word(bn, (BN_ULONG)n))
        throw bignum_error("CBigNum conversion from unsigned long : BN_set_word failed");
}

void CBigNum::SetMPI(const std::vector<unsigned char>& vch)
{
    if (BN_mpi2bn(vch.data(), (int)vch.size(), bn) == nullptr)
        throw bignum_error("CBigNum : BN_mpi2bn failed");
}

std::vector<unsigned char> CBigNum::GetMPI() const
{
    int nSize = BN_bn2mpi(bn, nullptr);
    std::vector<unsigned char> vch(nSize < 4 ? 4 : nSize);
    BN_bn2mpi(bn, vch.data());
    return vch;
}

// Loads the magnitude bytes (most significant first, leading zeros allowed)
// as an MPI with the given sign.
static std::vector<unsigned char> MagnitudeToMPI(const unsigned char* pbe, size_t n, bool fNegative)
{
    std::vector<unsigned char> vch(4);
    bool fLeadingZeros = true;
    for (size_t i = 0; i < n; i++) {
        unsigned char c = pbe[i];
        if (fLeadingZeros) {
            if (c == 0)
                continue;
            if (c & 0x80)
                vch.push_back(fNegative ? 0x80 : 0x00);
            else if (fNegative)
                c |= 0x80;
            fLeadingZeros = false;
        }
        vch.push_back(c);
    }
    const uint32_t nBytes = (uint32_t)(vch.size() - 4);
    vch[0] = (nBytes >> 24) & 0xff;
    vch[1] = (nBytes >> 16) & 0xff;
    vch[2] = (nBytes >> 8) & 0xff;
    vch[3] = nBytes & 0xff;
    return vch;
}

void CBigNum::SetSigned64(int64_t sn)
{
    const bool fNegative = sn < 0;
    // The magnitude of the most negative value is 2^63, which int64 cannot hold.
    const uint64_t n = fNegative ? (uint64_t)0 - (uint64_t)sn : (uint64_t)sn;
    unsigned char be[8];
    for (int i = 0; i < 8; i++)
        be[i] = (unsigned char)(n >> (56 - 8 * i));
    SetMPI(MagnitudeToMPI(be, 8, fNegative));
}

void CBigNum::SetUint256(const uint256& n)
{
    unsigned char be[32];
    const unsigned char* p = n.begin();
    for (int i = 0; i < 32; i++)
        be[i] = p[31 - i];
    SetMPI(MagnitudeToMPI(be, 32, false));
}

uint64_t CBigNum::ToUint64() const
{
    std::vector<unsigned char> vch = GetMPI();
    if (vch.size() <= 4)
        return 0;
    vch[4] &= 0x7f;
    uint64_t n = 0;
    unsigned int nShift = 0;
    for (size_t i = vch.size() - 1; i >= 4 && nShift < 64; i--, nShift += 8)
        n |= (uint64_t)vch[i] << nShift;
    return n;
}

uint256 CBigNum::ToUint256() const
{
    std::vector<unsigned char> vch = GetMPI();
    uint256 n;
    if (vch.size() <= 4)
        return n;
    vch[4] &= 0x7f;
    unsigned char* p = n.begin();
    unsigned int j = 0;
    for (size_t i = vch.size() - 1; i >= 4 && j < 32; i--, j++)
        p[j] = vch[i];
    return n;
}

int CBigNum::ToInt() const
{
    // Clamp on the full magnitude: the low 64 bits alone could look small.
    if (BN_num_bits(bn) > 31) {
        if (!BN_is_negative(bn))
            return INT_MAX;
        // Every magnitude of 2^31 and more maps to INT_MIN, 2^31 itself exactly.
        return INT_MIN;
    }
    const int n = (int)ToUint64();
    return BN_is_negative(bn) ? -n : n;
}

void CBigNum::SetBytes(const std::vector<unsigned char>& vch)
{
    std::vector<unsigned char> vchMPI(4 + vch.size());
    const uint32_t nSize = (uint32_t)vch.size();
    vchMPI[0] = (nSize >> 24) & 0xff;
    vchMPI[1] = (nSize >> 16) & 0xff;
    vchMPI[2] = (nSize >> 8) & 0xff;
    vchMPI[3] = nSize & 0xff;
    std::reverse_copy(vch.begin(), vch.end(), vchMPI.begin() + 4);
    SetMPI(vchMPI);
}

std::vector<unsigned char> CBigNum::GetBytes() const
{
    std::vector<unsigned char> vch = GetMPI();
    if (vch.size() <= 4)
        return std::vector<unsigned char>();
    vch.erase(vch.begin(), vch.begin() + 4);
    std::reverse(vch.begin(), vch.end());
    return vch;
}

CBigNum& CBigNum::FromCompact(unsigned int nCompact)
{
    const unsigned int nSize = nCompact >> 24;
    std::vector<unsigned char> vch(4 + nSize);
    vch[3] = (unsigned char)nSize;
    if (nSize >= 1)
        vch[4] = (nCompact >> 16) & 0xff;
    if (nSize >= 2)
        vch[5] = (nCompact >> 8) & 0xff;
    if (nSize >= 3)
        vch[6] = nCompact & 0xff;
    SetMPI(vch);
    return *this;
}

unsigned int CBigNum::ToCompact() const
{
    const std::vector<unsigned char> vch = GetMPI();
    const uint32_t nSize = (uint32_t)(vch.size() - 4);
    uint32_t nCompact = nSize << 24;
    if (nSize >= 1)
        nCompact |= (uint32_t)vch[4] << 16;
    if (nSize >= 2)
        nCompact |= (uint32_t)vch[5] << 8;
    if (nSize >= 3)
        nCompact |= (uint32_t)vch[6];
    return nCompact;
}

std::string CBigNum::ToString(int nBase) const
{
    if (nBase < 2 || nBase > 16)
        throw bignum_error("CBigNum::ToString() : base out of range");
    if (BN_is_zero(bn))
        return "0";
    static const char digits[] = "0123456789abcdef";
    CAutoBN_CTX pctx;
    CBigNum bnBase = nBase;
    CBigNum bn0 = 0;
    CBigNum dv;
    CBigNum rem;
    CBigNum value = *this;
    BN_set_negative(value.bn, 0);
    std::string str;
    while (BN_cmp(value.bn, bn0.bn) > 0) {
        if (!BN_div(dv.bn, rem.bn, value.bn, bnBase.bn, pctx))
            throw bignum_error("CBigNum::ToString() : BN_div failed");
        value = dv;
        str += digits[rem.ToUint64()];
    }
    if (BN_is_negative(bn))
        str += "-";
    std::reverse(str.begin(), str.end());
    return str;
}

void CBigNum::SetHex(const std::string& str)
{
    const char* psz = str.c_str();
    while (*psz == ' ' || (*psz >= '\t' && *psz <= '\r'))
        psz++;
    bool fNegative = false;
    if (*psz == '-') {
        fNegative = true;
        psz++;
    }
    if (psz[0] == '0' && (psz[1] == 'x' || psz[1] == 'X'))
        psz += 2;
    BN_zero(bn);
    for (;; psz++) {
        int n;
        if (*psz >= '0' && *psz <= '9')
            n = *psz - '0';
        else if (*psz >= 'a' && *psz <= 'f')
            n = *psz - 'a' + 10;
        else if (*psz >= 'A' && *psz <= 'F')
            n = *psz - 'A' + 10;
        else
            break;
        if (!BN_lshift(bn, bn, 4) || !BN_add_word(bn, (BN_ULONG)n))
            throw bignum_error("CBigNum::SetHex : BN_lshift failed");
    }
    if (fNegative)
        BN_set_negative(bn, 1);
}

CBigNum& CBigNum::operator+=(const CBigNum& b)
{
    if (!BN_add(bn, bn, b.bn))
        throw bignum_error("CBigNum::operator+= : BN_add failed");
    return *this;
}

CBigNum& CBigNum::operator-=(const CBigNum& b)
{
    *this = *this - b;
    return *this;
}

CBigNum& CBigNum::operator*=(const CBigNum& b)
{
    CAutoBN_CTX pctx;
    if (!BN_mul(bn, bn, b.bn, pctx))
        throw bignum_error("CBigNum::operator*= : BN_mul failed");
    return *this;
}

CBigNum& CBigNum::operator/=(const CBigNum& b)
{
    *this = *this / b;
    return *this;
}

CBigNum& CBigNum::operator%=(const CBigNum& b)
{
    *this = *this % b;
    return *this;
}

CBigNum& CBigNum::operator<<=(unsigned int shift)
{
    if (!BN_lshift(bn, bn, (int)shift))
        throw bignum_error("CBigNum:operator<<= : BN_lshift failed");
    return *this;
}

CBigNum& CBigNum::operator>>=(unsigned int shift)
{
    // 2^shift exceeds a positive value exactly when shift reaches its bit
    // length; deciding it that way avoids building 2^shift for a huge shift.
    if (BN_is_negative(bn) || BN_is_zero(bn) || shift >= (unsigned int)BN_num_bits(bn)) {
        BN_zero(bn);
        return *this;
    }
    if (!BN_rshift(bn, bn, (int)shift))
        throw bignum_error("CBigNum:operator>>= : BN_rshift failed");
    return *this;
}

CBigNum& CBigNum::operator++()
{
    if (!BN_add(bn, bn, BN_value_one()))
        throw bignum_error("CBigNum::operator++ : BN_add failed");
    return *this;
}

CBigNum& CBigNum::operator--()
{
    CBigNum r;
    if (!BN_sub(r.bn, bn, BN_value_one()))
        throw bignum_error("CBigNum::operator-- : BN_sub failed");
    *this = r;
    return *this;
}

const CBigNum CBigNum::operator++(int)
{
    const CBigNum ret = *this;
    ++(*this);
    return ret;
}

const CBigNum CBigNum::operator--(int)
{
    const CBigNum ret = *this;
    --(*this);
    return ret;
}

const CBigNum operator+(const CBigNum& a, const CBigNum& b)
{
    CBigNum r;
    if (!BN_add(r.bn, a.bn, b.bn))
        throw bignum_error("CBigNum::operator+ : BN_add failed");
    return r;
}

const CBigNum operator-(const CBigNum& a, const CBigNum& b)
{
    CBigNum r;
    if (!BN_sub(r.bn, a.bn, b.bn))
        throw bignum_error("CBigNum::operator- : BN_sub failed");
    return r;
}

const CBigNum operator-(const CBigNum& a)
{
    CBigNum r(a);
    BN_set_negative(r.bn, !BN_is_negative(r.bn));
    return r;
}

const CBigNum operator*(const CBigNum& a, const CBigNum& b)
{
    CAutoBN_CTX pctx;
    CBigNum r;
    if (!BN_mul(r.bn, a.bn, b.bn, pctx))
        throw bignum_error("CBigNum::operator* : BN_mul failed");
    return r;
}

const CBigNum operator/(const CBigNum& a, const CBigNum& b)
{
    CAutoBN_CTX pctx;
    CBigNum r;
    if (!BN_div(r.bn, nullptr, a.bn, b.bn, pctx))
        throw bignum_error("CBigNum::operator/ : BN_div failed");
    return r;
}

const CBigNum operator%(const CBigNum& a, const CBigNum& b)
{
    CAutoBN_CTX pctx;
    CBigNum r;
    if (!BN_div(nullptr, r.bn, a.bn, b.bn, pctx))
        throw bignum_error("CBigNum::operator% : BN_div failed");
    return r;
}

const CBigNum operator<<(const CBigNum& a, unsigned int shift)
{
    CBigNum r;
    if (!BN_lshift(r.bn, a.bn, (int)shift))
        throw bignum_error("CBigNum:operator<< : BN_lshift failed");
    return r;
}

const CBigNum operator>>(const CBigNum& a, unsigned int shift)
{
    CBigNum r = a;
    r >>= shift;
    return r;
}
