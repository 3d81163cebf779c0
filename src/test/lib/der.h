#ifndef TAVRIN_TEST_LIB_DER_H
#define TAVRIN_TEST_LIB_DER_H

// DER signatures built by hand, for tests of the signature readers and of
// the low-S rule.

#include <vector>

// 30 len 02 lenR R 02 lenS S, with R and S byte for byte as given (so
// malformed forms can be built too), then the hash-type byte when nHashType is
// not negative.
inline std::vector<unsigned char> DerSignature(const std::vector<unsigned char>& r, const std::vector<unsigned char>& s,
                                               int nHashType = -1)
{
    std::vector<unsigned char> sig = {0x30, (unsigned char)(4 + r.size() + s.size()), 0x02, (unsigned char)r.size()};
    sig.insert(sig.end(), r.begin(), r.end());
    sig.push_back(0x02);
    sig.push_back((unsigned char)s.size());
    sig.insert(sig.end(), s.begin(), s.end());
    if (nHashType >= 0)
        sig.push_back((unsigned char)nHashType);
    return sig;
}

// Strict DER of two big-endian magnitudes: leading zeros dropped, one zero
// byte put back where the top bit is set.
inline std::vector<unsigned char> StrictDerSignature(std::vector<unsigned char> r, std::vector<unsigned char> s)
{
    auto minimal = [](std::vector<unsigned char> v) {
        while (v.size() > 1 && v[0] == 0 && !(v[1] & 0x80))
            v.erase(v.begin());
        if (v.empty() || v[0] & 0x80)
            v.insert(v.begin(), 0x00);
        return v;
    };
    return DerSignature(minimal(r), minimal(s));
}

// R and S of a DER signature as they are stored (pad byte included). The
// caller passes a well-formed signature.
inline void SplitDerSignature(const std::vector<unsigned char>& der, std::vector<unsigned char>& r,
                              std::vector<unsigned char>& s)
{
    size_t nLenR = der[3];
    r.assign(der.begin() + 4, der.begin() + 4 + nLenR);
    size_t nLenS = der[5 + nLenR];
    s.assign(der.begin() + 6 + nLenR, der.begin() + 6 + nLenR + nLenS);
}

// A magnitude of at most 32 significant bytes as exactly 32 big-endian bytes.
inline std::vector<unsigned char> Magnitude32(std::vector<unsigned char> v)
{
    while (!v.empty() && v[0] == 0)
        v.erase(v.begin());
    v.insert(v.begin(), 32 - v.size(), 0x00);
    return v;
}

// n - v for a 32-byte big-endian v, n the order of the secp256k1 group: the
// other S that makes the same signature valid.
inline std::vector<unsigned char> CurveOrderMinus(const std::vector<unsigned char>& v)
{
    static const unsigned char order[32] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                            0xff, 0xff, 0xff, 0xff, 0xfe, 0xba, 0xae, 0xdc, 0xe6, 0xaf, 0x48,
                                            0xa0, 0x3b, 0xbf, 0xd2, 0x5e, 0x8c, 0xd0, 0x36, 0x41, 0x41};
    std::vector<unsigned char> out(32);
    int borrow = 0;
    for (int i = 31; i >= 0; i--) {
        int d = order[i] - v[i] - borrow;
        borrow = d < 0;
        out[i] = (unsigned char)(d + (borrow ? 256 : 0));
    }
    return out;
}

#endif // TAVRIN_TEST_LIB_DER_H
