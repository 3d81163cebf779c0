/*
 * Checks three small pieces of the mixing code: decoding a private key text into a key pair,
 * turning an address text into the collateral script, and deciding whether the block chain is
 * synced. The first two make real keys, so they run on the elliptic-curve fixture. The last one
 * builds a two-block chain, moves the mock clock and changes the globals pindexBest and
 * fImporting; it sets fImporting and the clock back before it ends.
 */
#include "fogweave.h"

#include "base58.h"
#include "destination.h"
#include "key.h"
#include "chainstate.h"
#include "utiltime.h"

#include "test/lib/chain/testchain.h"
#include "test/lib/ecc_fixture.h"
#include "test/lib/lockholder.h"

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
    // Picks 'b' when the middle character is 'a' already, so the text is sure to differ from the
    // valid one.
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

TEST(BlockchainSynced, LatchesOnARecentTipUntilALongGap)
{
    TestChain chain;
    const unsigned int nTipTime = 1600000000;
    CFogweavePool pool;
    {
        LOCK(cs_main);
        pindexBest = nullptr;
    }
    SetMockTime(nTipTime);
    EXPECT_FALSE(pool.IsBlockchainSynced()) << "no best block";

    CBlockIndex* ptip = chain.Add(chain.Add(nullptr, false, nTipTime - 90), false, nTipTime);
    chain.SetBest(ptip);
    // The limit is inclusive: 3601 s is too old, 3600 s is not. The two refusals at 3600 s below
    // therefore come from importing and from the lock alone.
    SetMockTime(nTipTime + 3601);
    EXPECT_FALSE(pool.IsBlockchainSynced()) << "a tip more than an hour old";
    fImporting = true;
    SetMockTime(nTipTime + 3600);
    EXPECT_FALSE(pool.IsBlockchainSynced()) << "while importing";
    fImporting = false;

    {
        // The holder lets go at the end of this block, so a call that waited for cs_main would
        // hang here.
        LockHolder holder(cs_main);
        EXPECT_FALSE(pool.IsBlockchainSynced()) << "another thread holds the chain";
    }
    EXPECT_TRUE(pool.IsBlockchainSynced()) << "an hour old at most";
    // Latched: the tip may age as long as calls keep coming within the hour.
    for (int64_t t = nTipTime + 6000; t <= nTipTime + 30000; t += 3600) {
        // Calls come at 6000, 9600 and so on up to 27600 s, never more than 3600 s apart.
        SetMockTime(t);
        EXPECT_TRUE(pool.IsBlockchainSynced()) << t;
    }
    // A call more than an hour after the last tests again.
    SetMockTime(nTipTime + 30000 + 3601);
    // The last call was at 27600 s and this one is at 33601 s, a gap of 6001 s.
    EXPECT_FALSE(pool.IsBlockchainSynced());
    SetMockTime(0);
}

} // namespace
