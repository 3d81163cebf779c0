#ifndef TAVRIN_TEST_LIB_REFERENCE_H
#define TAVRIN_TEST_LIB_REFERENCE_H

#include "serialize.h"
#include "uint256.h"
#include "version.h"

#include <openssl/sha.h>

#include <vector>

// Double SHA-256 straight from OpenSSL, as a uint256 (digest byte 0 least
// significant): an independent check of the hashing streams.
inline uint256 ReferenceHash(const std::vector<unsigned char>& bytes)
{
    unsigned char h1[SHA256_DIGEST_LENGTH];
    SHA256(bytes.data(), bytes.size(), h1);
    uint256 h2;
    SHA256(h1, sizeof(h1), h2.begin());
    return h2;
}

// The serialised bytes of a record.
template <typename T>
std::vector<unsigned char> SerializedBytes(const T& obj, int nType = SER_NETWORK, int nVersion = PROTOCOL_VERSION)
{
    CDataStream ss(nType, nVersion);
    ss << obj;
    return std::vector<unsigned char>(ss.begin(), ss.end());
}

#endif // TAVRIN_TEST_LIB_REFERENCE_H
