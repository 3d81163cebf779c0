#include "fogweave.h"

#include "base58.h"
#include "destination.h"
#include "key.h"
#include "test/lib/ecc_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class FogweaveSettings : public ECCTestSuite
{
};

TEST_F(FogweaveSettings, SignerDecodesOnlyPrivateKeyTexts)
{
    CKey secret;
    ASSERT_TRUE(secret.MakeNewKey(true));
    const std::string strSecret = CtavrincoinSecret(secret).ToString();

    CFogWeaveSigner signer;
    std::string strError;
    CKey key;
    CPubKey pubkey;
    ASSERT_TRUE(signer.SetKey(strSecret, strError, key, pubkey)) << strError;
    EXPECT_TRUE(strError.empty());
    EXPECT_EQ(pubkey, secret.GetPubKey());
    EXPECT_TRUE(key.VerifyPubKey(pubkey));

    std::string strTampered = strSecret;
    strTampered[strTampered.size() / 2] = strTampered[strTampered.size() / 2] == 'a' ? 'b' : 'a';
    const std::string strAddress = CtavrincoinAddress(CTxDestination(secret.GetPubKey().GetID())).ToString();
    for (const std::string& strBad : {std::string(), std::string("notakey"), strTampered, strAddress}) {
        strError.clear();
        CKey keyBad;
        CPubKey pubkeyBad;
        EXPECT_FALSE(signer.SetKey(strBad, strError, keyBad, pubkeyBad)) << strBad;
        EXPECT_EQ(strError, "Invalid private key.") << strBad;
    }
}

TEST_F(FogweaveSettings, CollateralAddressSetsItsScriptOrNothing)
{
    CKey secret;
    ASSERT_TRUE(secret.MakeNewKey(true));
    const CTxDestination dest(secret.GetPubKey().GetID());

    CFogweavePool pool;
    EXPECT_TRUE(pool.collateralPubKey.empty());
    ASSERT_TRUE(pool.SetCollateralAddress(CtavrincoinAddress(dest).ToString()));
    EXPECT_EQ(pool.collateralPubKey, GetScriptForDestination(dest));

    // A bad text keeps the script set before.
    for (const char* pszBad : {"", "xyz", "1111111111111111111114oLvT2"}) {
        EXPECT_FALSE(pool.SetCollateralAddress(pszBad)) << pszBad;
        EXPECT_EQ(pool.collateralPubKey, GetScriptForDestination(dest)) << pszBad;
    }
}

} // namespace
