#ifndef TAVRIN_HASH_H
#define TAVRIN_HASH_H

#include "serialize.h"
#include "uint256.h"
#include "version.h"

#include <openssl/ripemd.h>
#include <openssl/sha.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// ---------------------------------------------------------------------------
// Streaming digests implemented here, without any library.
//
// Each is a plain value: no heap memory, and a copy forks a partial hash.
// Write() absorbs bytes and returns the object, so calls chain. Finalize() writes
// the digest and leaves the object spent: call Reset() before using it again.
// Inputs of any alignment and of up to 2^61 bytes are hashed correctly.
// ---------------------------------------------------------------------------

// SHA-1 (FIPS 180-4).
class CSHA1
{
private:
    uint32_t s[5];
    unsigned char buf[64];
    uint64_t bytes;

public:
    static const size_t OUTPUT_SIZE = 20;

    CSHA1();
    CSHA1& Write(const unsigned char* data, size_t len);
    void Finalize(unsigned char hash[OUTPUT_SIZE]);
    CSHA1& Reset();
};

// SHA-256 (FIPS 180-4).
class CSHA256
{
private:
    uint32_t s[8];
    unsigned char buf[64];
    uint64_t bytes;

public:
    static const size_t OUTPUT_SIZE = 32;

    CSHA256();
    CSHA256& Write(const unsigned char* data, size_t len);
    void Finalize(unsigned char hash[OUTPUT_SIZE]);
    CSHA256& Reset();
};

// SHA-512 (FIPS 180-4).
class CSHA512
{
private:
    uint64_t s[8];
    unsigned char buf[128];
    uint64_t bytes;

public:
    static const size_t OUTPUT_SIZE = 64;

    CSHA512();
    CSHA512& Write(const unsigned char* data, size_t len);
    void Finalize(unsigned char hash[OUTPUT_SIZE]);
    CSHA512& Reset();
};

// RIPEMD-160.
class CRIPEMD160
{
private:
    uint32_t s[5];
    unsigned char buf[64];
    uint64_t bytes;

public:
    static const size_t OUTPUT_SIZE = 20;

    CRIPEMD160();
    CRIPEMD160& Write(const unsigned char* data, size_t len);
    void Finalize(unsigned char hash[OUTPUT_SIZE]);
    CRIPEMD160& Reset();
};

// HMAC (RFC 2104) over the digests above. A key longer than the block (64 bytes
// for SHA-256, 128 for SHA-512) is replaced by its digest; one of exactly the
// block size is used as it is. Finalize() may be called once.
class CHMAC_SHA256
{
private:
    CSHA256 outer;
    CSHA256 inner;

public:
    static const size_t OUTPUT_SIZE = 32;

    CHMAC_SHA256(const unsigned char* key, size_t keylen);
    CHMAC_SHA256& Write(const unsigned char* data, size_t len)
    {
        inner.Write(data, len);
        return *this;
    }
    void Finalize(unsigned char hash[OUTPUT_SIZE]);
};

class CHMAC_SHA512
{
private:
    CSHA512 outer;
    CSHA512 inner;

public:
    static const size_t OUTPUT_SIZE = 64;

    CHMAC_SHA512(const unsigned char* key, size_t keylen);
    CHMAC_SHA512& Write(const unsigned char* data, size_t len)
    {
        inner.Write(data, len);
        return *this;
    }
    void Finalize(unsigned char hash[OUTPUT_SIZE]);
};

// ---------------------------------------------------------------------------
// HMAC-SHA512 over OpenSSL's SHA-512, for extended keys. Each call returns the
// result of the last OpenSSL call it made (1 on success).
// ---------------------------------------------------------------------------

struct HMAC_SHA512_CTX {
    SHA512_CTX ctxInner;
    SHA512_CTX ctxOuter;
};

int HMAC_SHA512_Init(HMAC_SHA512_CTX* pctx, const void* pkey, size_t len);
int HMAC_SHA512_Update(HMAC_SHA512_CTX* pctx, const void* pdata, size_t len);
// Writes the 64-byte MAC and wipes the context.
int HMAC_SHA512_Final(unsigned char* pmd, HMAC_SHA512_CTX* pctx);

// Child-key hash: HMAC-SHA512 keyed with the 32-byte chain code over the header
// byte, the 32 data bytes and nChild big-endian; writes 64 bytes to output.
void BIP32Hash(const unsigned char chainCode[32], unsigned int nChild, unsigned char header,
               const unsigned char data[32], unsigned char output[64]);

// ---------------------------------------------------------------------------
// Shared hashes over OpenSSL, for every identifier, checksum and record hash.
// Ranges are contiguous (pointers or vector/string iterators) of any element
// type; their bytes are hashed. The digest bytes become the number's stored
// bytes, first digest byte least significant.
// ---------------------------------------------------------------------------

namespace hash_detail {
// Stands in for the data of an empty range, whose iterators may not be dereferenced.
extern const unsigned char EMPTY_INPUT[1];

template <typename T>
inline const unsigned char* RangeBytes(const T pbegin, const T pend)
{
    return pbegin == pend ? EMPTY_INPUT : reinterpret_cast<const unsigned char*>(&pbegin[0]);
}

template <typename T>
inline size_t RangeSize(const T pbegin, const T pend)
{
    return (pend - pbegin) * sizeof(pbegin[0]);
}

// SHA-256 through the context calls: OpenSSL 3's one-shot SHA256() looks the
// digest up by name on every call, which costs more than hashing a header.
inline void Sha256(const unsigned char* data, size_t len, unsigned char* out)
{
    SHA256_CTX ctx;
    SHA256_Init(&ctx);
    SHA256_Update(&ctx, data, len);
    SHA256_Final(out, &ctx);
}

// RIPEMD-160 and SHA-1 likewise, for the same reason.
inline void Ripemd160(const unsigned char* data, size_t len, unsigned char* out)
{
    RIPEMD160_CTX ctx;
    RIPEMD160_Init(&ctx);
    RIPEMD160_Update(&ctx, data, len);
    RIPEMD160_Final(out, &ctx);
}

inline void Sha1(const unsigned char* data, size_t len, unsigned char* out)
{
    SHA_CTX ctx;
    SHA1_Init(&ctx);
    SHA1_Update(&ctx, data, len);
    SHA1_Final(out, &ctx);
}
} // namespace hash_detail

// Double SHA-256 of the range.
template <typename T1>
inline uint256 Hash(const T1 pbegin, const T1 pend)
{
    unsigned char hash1[SHA256_DIGEST_LENGTH];
    hash_detail::Sha256(hash_detail::RangeBytes(pbegin, pend), hash_detail::RangeSize(pbegin, pend), hash1);
    uint256 hash2;
    hash_detail::Sha256(hash1, sizeof(hash1), hash2.begin());
    return hash2;
}

// Double SHA-256 of the two ranges one after the other (merkle pairs).
template <typename T1, typename T2>
inline uint256 Hash(const T1 p1begin, const T1 p1end, const T2 p2begin, const T2 p2end)
{
    unsigned char hash1[SHA256_DIGEST_LENGTH];
    SHA256_CTX ctx;
    SHA256_Init(&ctx);
    SHA256_Update(&ctx, hash_detail::RangeBytes(p1begin, p1end), hash_detail::RangeSize(p1begin, p1end));
    SHA256_Update(&ctx, hash_detail::RangeBytes(p2begin, p2end), hash_detail::RangeSize(p2begin, p2end));
    SHA256_Final(hash1, &ctx);
    uint256 hash2;
    hash_detail::Sha256(hash1, sizeof(hash1), hash2.begin());
    return hash2;
}

// RIPEMD-160 of the SHA-256 of the range: key and script identifiers.
template <typename T1>
inline uint160 Hash160(const T1 pbegin, const T1 pend)
{
    unsigned char hash1[SHA256_DIGEST_LENGTH];
    hash_detail::Sha256(hash_detail::RangeBytes(pbegin, pend), hash_detail::RangeSize(pbegin, pend), hash1);
    uint160 hash2;
    hash_detail::Ripemd160(hash1, sizeof(hash1), hash2.begin());
    return hash2;
}

inline uint160 Hash160(const std::vector<unsigned char>& vch)
{
    return Hash160(vch.begin(), vch.end());
}

// Double SHA-256 of obj's serialised form.
template <typename T>
uint256 SerializeHash(const T& obj, int nType = SER_GETHASH, int nVersion = PROTOCOL_VERSION)
{
    CHashStream ss(nType, nVersion);
    ss << obj;
    return ss.GetHash();
}

#endif // TAVRIN_HASH_H
