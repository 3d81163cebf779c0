#ifndef TAVRIN_TEST_LIB_ECC_FIXTURE_H
#define TAVRIN_TEST_LIB_ECC_FIXTURE_H

#include "key.h"
#include "pubkey.h"

#include <gtest/gtest.h>

#include <vector>

// Base of the suites that sign or verify: the signing context and one
// verification handle live for the whole suite, as they do for the node between
// start-up and shutdown. A suite with more set-up calls these first and last.
// Base is the fixture it adds them to. Only for binaries that link the crypto
// layer.
template <typename Base>
class WithECC : public Base
{
protected:
    static void SetUpTestSuite()
    {
        ECC_Start();
        verifyHandle = new ECCVerifyHandle();
    }
    static void TearDownTestSuite()
    {
        delete verifyHandle;
        verifyHandle = nullptr;
        ECC_Stop();
    }

private:
    static inline ECCVerifyHandle* verifyHandle = nullptr;
};

typedef WithECC< ::testing::Test> ECCTestSuite;

// Three fresh keys for the whole suite: key nUncompressed is uncompressed, the
// other two compressed.
template <int nUncompressed>
class ThreeKeySuite : public ECCTestSuite
{
protected:
    static void SetUpTestSuite()
    {
        ECCTestSuite::SetUpTestSuite();
        for (int i = 0; i < 3; ++i) {
            keys[i] = new CKey();
            ASSERT_TRUE(keys[i]->MakeNewKey(i != nUncompressed));
        }
    }
    static void TearDownTestSuite()
    {
        for (CKey*& k : keys) {
            delete k;
            k = nullptr;
        }
        ECCTestSuite::TearDownTestSuite();
    }
    static const CKey& Key(int i) { return *keys[i]; }
    static CPubKey Pub(int i) { return keys[i]->GetPubKey(); }
    static std::vector<unsigned char> PubBytes(int i)
    {
        CPubKey p = Pub(i);
        return std::vector<unsigned char>(p.begin(), p.end());
    }

private:
    static inline CKey* keys[3] = {nullptr, nullptr, nullptr};
};

#endif // TAVRIN_TEST_LIB_ECC_FIXTURE_H
