#ifndef TAVRIN_TEST_LIB_ECC_FIXTURE_H
#define TAVRIN_TEST_LIB_ECC_FIXTURE_H

#include "key.h"
#include "pubkey.h"

#include <gtest/gtest.h>

// Base of the suites that sign or verify: the signing context and one
// verification handle live for the whole suite, as they do for the node between
// start-up and shutdown. A suite with more set-up calls these first and last.
// Only for binaries that link the crypto layer.
class ECCTestSuite : public ::testing::Test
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

#endif // TAVRIN_TEST_LIB_ECC_FIXTURE_H
