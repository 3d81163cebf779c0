// The key table and the wallet's own messaging keys.

#include "test/smsg/smsg_fixture.h"

#include "base58.h"
#include "script.h"
#include "smsgkeys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The address is well formed but names a script hash, so no key ID can be had from it. That
// reaches a different refusal from text that does not parse: SecureMsgGetLocalPublicKey gives 3
// for this and 2 for that, while SecureMsgAddAddress gives 5 for both.
std::string ScriptAddress()
{
    CScript script;
    script << OP_TRUE;
    return CtavrincoinAddress(CTxDestination(CScriptID(script))).ToString();
}

// Plain base58 carries no checksum, so a key cut short still decodes and has to be refused for its
// content.
std::string Base58Of(const CPubKey& pub)
{
    return EncodeBase58(pub.begin(), pub.end());
}

} // namespace

TEST_F(SmsgTest, InsertingNeverReplacesAStoredKey)
{
    CPubKey pubStored;
    EXPECT_EQ(SecureMsgGetStoredKey(FreshKey().GetID(), pubStored), 1); // no database yet

    const CPubKey pub = FreshKey();
    const CKeyID id = pub.GetID();
    EXPECT_EQ(SecureMsgInsertAddress(id, pub), 0);
    std::string strLog = LoggedBy([&] { EXPECT_EQ(SecureMsgInsertAddress(id, pub), 4); });
    EXPECT_EQ(strLog.find("does not match"), std::string::npos) << strLog;

    // Both repeats return 4, so only the log line tells a conflicting key from a harmless
    // duplicate.
    strLog = LoggedBy([&] { EXPECT_EQ(SecureMsgInsertAddress(id, FreshKey()), 4); });
    EXPECT_NE(strLog.find("DB already contains existing public key that does not match .\n"), std::string::npos)
        << strLog;
    ASSERT_EQ(SecureMsgGetStoredKey(id, pubStored), 0);
    EXPECT_EQ(pubStored, pub);
    // The insert above made the database, so a missing key now gives 2 where it gave 1 before.
    EXPECT_EQ(SecureMsgGetStoredKey(FreshKey().GetID(), pubStored), 2);
}

TEST_F(SmsgTest, AddingAnAddressChecksThatTheKeyIsItsOwn)
{
    const CPubKey pub = FreshKey(), pubOther = FreshKey();
    CKey keyUncompressed, keyRecompressed;
    ASSERT_TRUE(keyUncompressed.MakeNewKey(false));
    // One secret has two public keys, 33 bytes compressed and 65 not; their hashes differ, and so
    // do their addresses.
    keyRecompressed.Set(keyUncompressed.begin(), keyUncompressed.end(), true);
    const CPubKey pubUncompressed = keyUncompressed.GetPubKey();
    std::vector<unsigned char> vchTruncated(pub.begin(), pub.end() - 1);
    struct Case {
        const char* name;
        std::string strAddress;
        std::string strKey;
        int nExpected;
    };
    const Case cases[] = {
        {"new pair", AddressOf(pub), Base58Of(pub), 0},
        {"same pair again", AddressOf(pub), Base58Of(pub), 4},
        {"uncompressed pair", AddressOf(pubUncompressed), Base58Of(pubUncompressed), 0},
        {"another address's key", AddressOf(pub), Base58Of(pubOther), 3},
        {"the same key's other form", AddressOf(pubUncompressed), Base58Of(keyRecompressed.GetPubKey()), 3},
        {"key one byte short", AddressOf(pubOther), EncodeBase58(vchTruncated), 2},
        {"key not base58", AddressOf(pubOther), "0OIl" + Base58Of(pubOther), 2},
        {"empty key", AddressOf(pubOther), "", 2},
        {"address garbled", AddressOf(pubOther).substr(1), Base58Of(pubOther), 5},
        {"script address", ScriptAddress(), Base58Of(pubOther), 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SecureMsgAddAddress(c.strAddress, c.strKey), c.nExpected) << c.name;
    CPubKey pubStored;
    ASSERT_EQ(SecureMsgGetStoredKey(pubUncompressed.GetID(), pubStored), 0);
    EXPECT_EQ(pubStored, pubUncompressed);
    // Each row naming pubOther's address was refused, so none may have left its key behind.
    EXPECT_EQ(SecureMsgGetStoredKey(pubOther.GetID(), pubStored), 2);
}

TEST_F(SmsgTest, OnlyCompressedWalletKeysAreLocalKeys)
{
    CKey key, keyOld;
    const std::string strAddress = NewOwned(&key);
    const std::string strOld = NewOwned(&keyOld, false);

    CPubKey pub;
    EXPECT_EQ(SecureMsgGetLocalKey(key.GetPubKey().GetID(), pub), 0);
    EXPECT_EQ(pub, key.GetPubKey());
    const std::string strLog = LoggedBy([&] {
        CPubKey pubOld;
        // The wallet holds this key, yet the result is 1 for its form, not the 4 of a key it
        // lacks.
        EXPECT_EQ(SecureMsgGetLocalKey(keyOld.GetPubKey().GetID(), pubOld), 1);
    });
    EXPECT_NE(strLog.find("Public key is invalid " + PubHex(keyOld.GetPubKey())),
              std::string::npos)
        << strLog;
    EXPECT_EQ(SecureMsgGetLocalKey(FreshKey().GetID(), pub), 4);

    std::string strPublicKey;
    ASSERT_EQ(SecureMsgGetLocalPublicKey(strAddress, strPublicKey), 0);
    std::vector<unsigned char> vchDecoded;
    ASSERT_TRUE(DecodeBase58(strPublicKey, vchDecoded));
    EXPECT_EQ(vchDecoded, PubBytes(key.GetPubKey()));
    EXPECT_EQ(vchDecoded.size(), 33u);

    const struct {
        std::string strAddress;
        int nExpected;
    } refusals[] = {{strOld, 1}, {AddressOf(FreshKey()), 4}, {"not an address", 2}, {ScriptAddress(), 3}};
    for (const auto& r : refusals)
        EXPECT_EQ(SecureMsgGetLocalPublicKey(r.strAddress, strPublicKey), r.nExpected) << r.strAddress;

    // Without a wallet, the address that gave 0 above is answered like one not owned. This comes
    // last because the earlier checks need the wallet.
    pwalletMain = nullptr;
    EXPECT_EQ(SecureMsgGetLocalPublicKey(strAddress, strPublicKey), 4);
}
