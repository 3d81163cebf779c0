/*
 * Checks what CBasicKeyStore keeps and hands back: private keys found by key id, redeem scripts
 * found by script id, and watch-only scripts compared by their bytes. Every test builds its own
 * stores, so no entry passes from one test to another. Tests that need keys run on a fixture
 * derived from ECCTestSuite; the one that reads the debug log runs on a data directory fixture
 * instead.
 */
#include "keystore.h"

#include "destination.h"
#include "key.h"
#include "pubkey.h"
#include "script.h"
#include "test/lib/testutil.h"
#include "test/lib/ecc_fixture.h"

#include <gtest/gtest.h>

#include <set>

namespace {

class KeyStoreTest : public ECCTestSuite
{
protected:
    static CKey NewKey(bool compressed)
    {
        CKey key;
        // A fatal ASSERT_ cannot be used in a function that returns a value, so a failed
        // generation is only recorded here and the key is still returned.
        EXPECT_TRUE(key.MakeNewKey(compressed));
        return key;
    }
};

// Gives n bytes of OP_NOP, or the empty script for 0, so that cases differ in length alone.
CScript ScriptOfSize(size_t n)
{
    CScript s;
    s.resize(n, OP_NOP);
    return s;
}

} // namespace

TEST_F(KeyStoreTest, KeysByIdOfGivenPublicKey)
{
    CBasicKeyStore store;
    for (bool compressed : {true, false}) {
        CKey key = NewKey(compressed);
        CPubKey pub = key.GetPubKey();
        ASSERT_TRUE(store.AddKey(key));
        EXPECT_TRUE(store.HaveKey(pub.GetID()));

        CKey out;
        ASSERT_TRUE(store.GetKey(pub.GetID(), out));
        EXPECT_TRUE(out == key);
        EXPECT_EQ(out.IsCompressed(), compressed);

        // The public key comes back in the key's own compression form.
        CPubKey pubOut;
        ASSERT_TRUE(store.GetPubKey(pub.GetID(), pubOut));
        EXPECT_EQ(pubOut, pub);
        EXPECT_EQ(pubOut.size(), compressed ? 33u : 65u);
    }

    CKey unknown = NewKey(true);
    CKey untouched = NewKey(true);
    // The output starts as a valid key: a failed lookup that cleared or overwrote it would show in
    // the comparison below.
    CKey out = untouched;
    CPubKey pubOut;
    EXPECT_FALSE(store.HaveKey(unknown.GetPubKey().GetID()));
    EXPECT_FALSE(store.GetKey(unknown.GetPubKey().GetID(), out));
    EXPECT_TRUE(out == untouched);
    EXPECT_FALSE(store.GetPubKey(unknown.GetPubKey().GetID(), pubOut));
    EXPECT_FALSE(pubOut.IsValid());
}

TEST_F(KeyStoreTest, SecondKeyUnderSameIdReplacesFirst)
{
    CBasicKeyStore store;
    CKey first = NewKey(true), second = NewKey(true);
    CPubKey pub = first.GetPubKey();
    ASSERT_TRUE(store.AddKeyPubKey(first, pub));
    // The map key is the id of the public key given, never recomputed.
    ASSERT_TRUE(store.AddKeyPubKey(second, pub));
    CKey out;
    ASSERT_TRUE(store.GetKey(pub.GetID(), out));
    EXPECT_TRUE(out == second);
    // If the id were derived from the private key, second would be found here and the set below
    // would hold two ids instead of one.
    EXPECT_FALSE(store.HaveKey(second.GetPubKey().GetID()));

    std::set<CKeyID> ids;
    store.GetKeys(ids);
    EXPECT_EQ(ids, std::set<CKeyID>{pub.GetID()});
}

TEST_F(KeyStoreTest, GetKeysReplacesCallerSet)
{
    CBasicKeyStore empty;
    // Ids already in the caller's set must go even when the store has nothing to put in their
    // place.
    std::set<CKeyID> ids{CKeyID(uint160(5)), CKeyID(uint160(6))};
    empty.GetKeys(ids);
    EXPECT_TRUE(ids.empty());

    CBasicKeyStore store;
    std::set<CKeyID> expected;
    for (int i = 0; i < 3; ++i) {
        // Keys 0 and 2 are compressed and key 1 is not, so ids of both forms are collected.
        CKey key = NewKey(i % 2 == 0);
        store.AddKey(key);
        expected.insert(key.GetPubKey().GetID());
    }
    ids = {CKeyID(uint160(5))};
    store.GetKeys(ids);
    EXPECT_EQ(ids, expected);
}

TEST_F(KeyStoreTest, RedeemScriptSizeLimit)
{
    struct Case { size_t size; bool ok; };
    const Case cases[] = {{0, true}, {1, true}, {520, true}, {521, false}, {10000, false}};
    for (const Case& c : cases) {
        CBasicKeyStore store;
        CScript script = ScriptOfSize(c.size);
        EXPECT_EQ(store.AddCScript(script), c.ok) << c.size << " bytes";
        EXPECT_EQ(store.HaveCScript(CScriptID(script)), c.ok) << c.size << " bytes";
        // No case has size 3, so this script is recognisable as the untouched output when the
        // lookup fails.
        CScript out = ScriptOfSize(3);
        EXPECT_EQ(store.GetCScript(CScriptID(script), out), c.ok) << c.size << " bytes";
        EXPECT_EQ(out, c.ok ? script : ScriptOfSize(3)) << c.size << " bytes";
    }
}

TEST_F(KeyStoreTest, RedeemScriptsById)
{
    CBasicKeyStore store;
    CScript a = CScript() << OP_1 << OP_EQUAL;
    CScript b = CScript() << OP_2 << OP_EQUAL;
    ASSERT_TRUE(store.AddCScript(a));
    ASSERT_TRUE(store.AddCScript(a)); // a second copy is the same entry
    ASSERT_TRUE(store.AddCScript(b));
    CScript out;
    ASSERT_TRUE(store.GetCScript(CScriptID(a), out));
    EXPECT_EQ(out, a);
    ASSERT_TRUE(store.GetCScript(CScriptID(b), out));
    EXPECT_EQ(out, b);
    EXPECT_FALSE(store.HaveCScript(CScriptID(CScript() << OP_3)));
}

TEST_F(KeyStoreTest, WatchOnlyByExactBytes)
{
    CBasicKeyStore store;
    CScript a = CScript() << OP_DUP << OP_HASH160;
    CScript aLonger = a;
    aLonger.push_back(OP_NOP);
    EXPECT_FALSE(store.HaveWatchOnly());
    EXPECT_TRUE(store.RemoveWatchOnly(a)); // removing what is not there is fine

    EXPECT_TRUE(store.AddWatchOnly(a));
    EXPECT_TRUE(store.AddWatchOnly(a));
    EXPECT_TRUE(store.HaveWatchOnly());
    EXPECT_TRUE(store.HaveWatchOnly(a));
    EXPECT_FALSE(store.HaveWatchOnly(aLonger));
    EXPECT_FALSE(store.HaveWatchOnly(CScript()));

    // The empty script counts as an entry like any other. It is what keeps HaveWatchOnly() true
    // after a is gone, and a goes with one removal although it was added twice.
    EXPECT_TRUE(store.AddWatchOnly(CScript()));
    EXPECT_TRUE(store.RemoveWatchOnly(a));
    EXPECT_FALSE(store.HaveWatchOnly(a));
    EXPECT_TRUE(store.HaveWatchOnly());
    EXPECT_TRUE(store.RemoveWatchOnly(CScript()));
    EXPECT_FALSE(store.HaveWatchOnly());
}

class KeyStoreLogTest : public TestDataDirFixture
{
};

TEST_F(KeyStoreLogTest, OverlongRedeemScriptIsLogged)
{
    CBasicKeyStore store;
    EXPECT_FALSE(store.AddCScript(ScriptOfSize(521)));
    EXPECT_NE(DebugLog()
                  .find("ERROR: CBasicKeyStore::AddCScript() : redeemScripts > 520 bytes are invalid\n"),
              std::string::npos);
}
