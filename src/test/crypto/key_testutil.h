/*
 * Supplies shared inputs for key tests: the group order, digests of text and newly made keys.
 */
#ifndef TAVRIN_TEST_CRYPTO_KEY_TESTUTIL_H
#define TAVRIN_TEST_CRYPTO_KEY_TESTUTIL_H

#include "hash.h"
#include "key.h"
#include "pubkey.h"
#include "test/lib/ecc_fixture.h"

#include <gtest/gtest.h>

#include <string>

// The order n of the secp256k1 group, big-endian.
inline const char* const ORDER_HEX = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141";

inline uint256 HashOf(const std::string& text) { return Hash(text.begin(), text.end()); }

inline CKey NewKey(bool fCompressed)
{
    CKey key;
    // A failure is recorded but does not return early, so the caller still gets the key.
    EXPECT_TRUE(key.MakeNewKey(fCompressed));
    return key;
}

#endif // TAVRIN_TEST_CRYPTO_KEY_TESTUTIL_H
