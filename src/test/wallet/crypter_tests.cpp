/*
 * Checks passphrase key derivation, the encryption of secrets under a master key, the string form
 * of AES-256, and the key store that keeps its keys encrypted. The first tests work on the ciphers
 * alone; the later ones put keys into a TestCryptoStore, which opens up protected methods of the
 * store and counts its status notifications. A stored secret is bound to its key through the IV,
 * the hash of the public key, so helpers and tests must encrypt with that same hash. The store
 * tests depend on call order: encrypting leaves the store locked, and private keys come out only
 * after Unlock.
 */
#include "crypter.h"

#include "hash.h"
#include "key.h"
#include "test/lib/ecc_fixture.h"
#include "test/lib/testutil.h"
#include "utilstrencodings.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Eight bytes is the length the derivation takes; the table below shows 7 and 9 refused.
const std::vector<unsigned char> SALT = {1, 2, 3, 4, 5, 6, 7, 8};

// EXPECT rather than ASSERT, because ASSERT returns without a value and so works only in void
// functions. After a failure the caller still gets a key, but not a valid one.
CKey NewKey(bool fCompressed = true)
{
    CKey key;
    EXPECT_TRUE(key.MakeNewKey(fCompressed));
    return key;
}

CKeyingMaterial Material(size_t n, unsigned char c)
{
    // Parentheses select the count-and-value constructor: Material(32, 7) is 32 bytes of 7. Braces
    // would ask for a list of two elements.
    return CKeyingMaterial(n, c);
}

// The protected mechanisms of the store, for the tests.
class TestCryptoStore : public CCryptoKeyStore
{
public:
    using CCryptoKeyStore::EncryptKeys;
    using CCryptoKeyStore::LockKeyStore;
    using CCryptoKeyStore::SetCrypted;
    using CCryptoKeyStore::Unlock;

    // Where the master key's bytes lie while unlocked; null while locked.
    const unsigned char* MasterKeyBytes() const
    {
        // Stays null when the callback is not run, which is how a locked store shows.
        const unsigned char* p = nullptr;
        WithMasterKey([&p](const CKeyingMaterial& vMasterKey) {
            // The address outlives the callback. It can be used only as long as the store neither
            // frees nor moves its buffer, so fetch it anew after another Unlock.
            p = vMasterKey.data();
            return true;
        });
        return p;
    }

    // Successful Unlock and LockKeyStore calls raise this by one; refused calls leave it alone.
    int nNotified = 0;
    TestCryptoStore()
    {
        // The slot captures this, so the store has to stay at its address while connected.
        NotifyStatusChanged.connect([this](CCryptoKeyStore* store) {
            EXPECT_EQ(store, this);
            nNotified++;
        });
    }
};

// Builds a secret the way the store expects to find it, with the hash of the key's own public key
// as IV, ready for AddCryptedKey.
std::vector<unsigned char> Crypted(const CKeyingMaterial& vMasterKey, const CKey& key)
{
    std::vector<unsigned char> vchCrypted;
    EXPECT_TRUE(EncryptSecret(vMasterKey, CKeyingMaterial(key.begin(), key.end()), key.GetPubKey().GetHash(),
                              vchCrypted));
    return vchCrypted;
}

// For the tests that make keys or read the debug log; the plain TEST cases do neither.
class CrypterTest : public WithECC<TestDataDirFixture>
{
};

} // namespace

TEST(Crypter, DerivationRefusesBadParameters)
{
    struct Case {
        const char* name;
        std::vector<unsigned char> salt;
        unsigned int nRounds;
        unsigned int nMethod;
        // Expected both of the derivation and of an encryption tried right after it.
        bool ok;
    };
    // Each refused row differs from the "method 0" row in one parameter, so a refusal points at
    // that parameter.
    const Case cases[] = {
        {"method 0", SALT, 10, 0, true},
        {"method 1", SALT, 10, 1, true},
        {"no rounds", SALT, 0, 0, false},
        {"7-byte salt", std::vector<unsigned char>(7, 1), 10, 0, false},
        {"9-byte salt", std::vector<unsigned char>(9, 1), 10, 0, false},
        {"method 2", SALT, 10, 2, false},
    };
    for (const Case& c : cases) {
        // A fresh crypter per row, so no key from an earlier row can make Encrypt succeed.
        CCrypter crypter;
        EXPECT_EQ(crypter.SetKeyFromPassphrase(SecureString("passphrase"), c.salt, c.nRounds, c.nMethod), c.ok)
            << c.name;
        std::vector<unsigned char> vchOut;
        EXPECT_EQ(crypter.Encrypt(Material(32, 7), vchOut), c.ok) << c.name;
    }

    // A failed derivation forgets the key that was set before it.
    CCrypter crypter;
    ASSERT_TRUE(crypter.SetKeyFromPassphrase(SecureString("passphrase"), SALT, 10, 0));
    EXPECT_FALSE(crypter.SetKeyFromPassphrase(SecureString("passphrase"), SALT, 10, 2));
    std::vector<unsigned char> vchOut;
    EXPECT_FALSE(crypter.Encrypt(Material(32, 7), vchOut));
    CKeyingMaterial vchPlain;
    // 48 bytes are three whole 16-byte blocks, so the length gives no ground for refusal.
    EXPECT_FALSE(crypter.Decrypt(std::vector<unsigned char>(48, 1), vchPlain));
}

// The two methods give different keys, each the same for the same input, and
// only the right key opens the result.
TEST(Crypter, MethodsAreDeterministicAndDistinct)
{
    const CKeyingMaterial vchPlain = Material(32, 0x5c);
    // Kept outside the loop so the results of both methods can be compared at the end.
    std::vector<unsigned char> vchByMethod[2];
    for (unsigned int nMethod = 0; nMethod < 2; nMethod++) {
        std::vector<unsigned char> vchAgain;
        CCrypter a, b;
        ASSERT_TRUE(a.SetKeyFromPassphrase(SecureString("hunter2-pw!"), SALT, 50, nMethod));
        ASSERT_TRUE(b.SetKeyFromPassphrase(SecureString("hunter2-pw!"), SALT, 50, nMethod));
        ASSERT_TRUE(a.Encrypt(vchPlain, vchByMethod[nMethod]));
        ASSERT_TRUE(b.Encrypt(vchPlain, vchAgain));
        // The padding adds a whole block when the input already fills its blocks: 32 + 16 = 48.
        EXPECT_EQ(vchByMethod[nMethod].size(), 48u);
        EXPECT_EQ(vchByMethod[nMethod], vchAgain) << nMethod;
        CKeyingMaterial vchBack;
        ASSERT_TRUE(b.Decrypt(vchAgain, vchBack));
        EXPECT_EQ(vchBack, vchPlain);

        CCrypter wrong;
        ASSERT_TRUE(wrong.SetKeyFromPassphrase(SecureString("hunter2-pw?"), SALT, 50, nMethod));
        CKeyingMaterial vchWrong;
        // Decrypt alone may succeed under a wrong key: the garbage passes the padding check by
        // chance, for instance when its last byte is 1. Only success together with the right
        // plaintext counts as a failure here.
        EXPECT_FALSE(wrong.Decrypt(vchAgain, vchWrong) && vchWrong == vchPlain) << nMethod;
    }
    EXPECT_NE(vchByMethod[0], vchByMethod[1]);
}

TEST(Crypter, SecretsUnderTheMasterKey)
{
    const CKeyingMaterial vMasterKey = Material(32, 0x11);
    const CKeyingMaterial vchSecret = Material(32, 0x22);
    const uint256 iv1 = Hash(SALT.begin(), SALT.end());
    // Hashing only the first four bytes gives a second IV that differs from iv1.
    const uint256 iv2 = Hash(SALT.begin(), SALT.begin() + 4);

    std::vector<unsigned char> vchCrypted1, vchCrypted2;
    ASSERT_TRUE(EncryptSecret(vMasterKey, vchSecret, iv1, vchCrypted1));
    ASSERT_TRUE(EncryptSecret(vMasterKey, vchSecret, iv2, vchCrypted2));
    EXPECT_EQ(vchCrypted1.size(), 48u);
    // AES-256-CBC as the openssl command gives it, the IV being the first 16
    // bytes of the hash; the form over raw bytes gives the same.
    EXPECT_EQ(HexStr(vchCrypted1), "f1a05a3b9644dcf62b865b4e2f14788806186e5019d103934c45bcfdd99db96e"
                                   "6ff5851c2c753d321bfaf5b4496c8e3b");
    std::vector<unsigned char> vchFromBytes;
    ASSERT_TRUE(EncryptSecret(vMasterKey, vchSecret.data(), vchSecret.size(), iv1, vchFromBytes));
    EXPECT_EQ(vchFromBytes, vchCrypted1);
    // In CBC the IV is XORed into the first plaintext block, so a different IV already shows in
    // the first 16 bytes.
    EXPECT_FALSE(std::equal(vchCrypted1.begin(), vchCrypted1.begin() + 16, vchCrypted2.begin()));
    CKeyingMaterial vchBack;
    ASSERT_TRUE(DecryptSecret(vMasterKey, vchCrypted1, iv1, vchBack));
    EXPECT_EQ(vchBack, vchSecret);
    // Another IV changes only the first block of the result.
    ASSERT_TRUE(DecryptSecret(vMasterKey, vchCrypted1, iv2, vchBack));
    // Decryption still succeeds with the wrong IV, because the padding sits in the third block,
    // which is chained to the second ciphertext block and not to the IV.
    EXPECT_FALSE(std::equal(vchBack.begin(), vchBack.begin() + 16, vchSecret.begin()));
    EXPECT_TRUE(std::equal(vchBack.begin() + 16, vchBack.end(), vchSecret.begin() + 16));

    // An empty key and the lengths on either side of 32. The other arguments are those that worked
    // above, so only the key size can cause the refusal.
    for (size_t n : {0, 31, 33}) {
        std::vector<unsigned char> vchOut;
        EXPECT_FALSE(EncryptSecret(Material(n, 0x11), vchSecret, iv1, vchOut)) << n;
        EXPECT_FALSE(EncryptSecret(Material(n, 0x11), vchSecret.data(), vchSecret.size(), iv1, vchOut)) << n;
        EXPECT_FALSE(DecryptSecret(Material(n, 0x11), vchCrypted1, iv1, vchBack)) << n;
    }
}

// The cut ciphertext near the end decrypts to the plain block, whose last byte is 0x2a, or 42.
// Padding lengths run from 1 to 16, so the refusal is certain and not a matter of chance.
TEST_F(CrypterTest, StringCipherMatchesTheStandardAndChecksSizes)
{
    // CBC-AES256 of the first block of the NIST SP 800-38A example.
    const std::vector<unsigned char> key =
        ParseHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    const std::vector<unsigned char> iv = ParseHex("000102030405060708090a0b0c0d0e0f");
    const std::vector<unsigned char> plain = ParseHex("6bc1bee22e409f96e93d7e117393172a");
    // Key and IV travel as raw bytes in strings. They are built from iterator pairs because the IV
    // begins with a zero byte, at which a C string would end.
    const SecureString sKey(key.begin(), key.end());
    const std::string sIV(iv.begin(), iv.end());
    std::string sCiphertext;
    ASSERT_TRUE(EncryptAES256(sKey, SecureString(plain.begin(), plain.end()), sIV, sCiphertext));
    ASSERT_EQ(sCiphertext.size(), 32u); // one block of padding follows
    // The published example has no padding block, so only the first 16 bytes can be compared.
    EXPECT_EQ(HexStr(sCiphertext.substr(0, 16)), "f58c4c04d6e5f1ba779eabfb5f7bfbd6");
    SecureString sPlain;
    ASSERT_TRUE(DecryptAES256(sKey, sCiphertext, sIV, sPlain));
    EXPECT_EQ(std::string(sPlain.begin(), sPlain.end()), std::string(plain.begin(), plain.end()));
    // A cut ciphertext fails its padding check.
    EXPECT_FALSE(DecryptAES256(sKey, sCiphertext.substr(0, 16), sIV, sPlain));

    // Set just before the refused calls, so that the text read back covers their messages.
    DebugLogMark mark;
    EXPECT_FALSE(EncryptAES256(SecureString(16, 'k'), SecureString("x"), sIV, sCiphertext));
    EXPECT_FALSE(EncryptAES256(sKey, SecureString("x"), std::string(8, 'i'), sCiphertext));
    EXPECT_FALSE(DecryptAES256(SecureString(16, 'k'), sCiphertext, sIV, sPlain));
    const std::string strLog = mark.Since();
    // The encrypting side logs both sizes in bytes: 16 and 16 for the short key, 32 and 8 for the
    // short IV. The decrypting side logs no sizes.
    EXPECT_NE(strLog.find("crypter EncryptAES256 - Invalid key or block size: Key: 16 sIV:16\n"), std::string::npos);
    EXPECT_NE(strLog.find("crypter EncryptAES256 - Invalid key or block size: Key: 32 sIV:8\n"), std::string::npos);
    EXPECT_NE(strLog.find("crypter DecryptAES256 - Invalid key or block size\n"), std::string::npos);
}

TEST_F(CrypterTest, EncryptedStoreLocksAndUnlocks)
{
    // One compressed and one uncompressed key, so the round trip below checks the compression flag
    // both ways.
    const CKey k1 = NewKey(), k2 = NewKey(false);
    const CKeyingMaterial vMasterKey = Material(32, 0x42);

    TestCryptoStore store;
    ASSERT_TRUE(store.AddKey(k1));
    ASSERT_TRUE(store.AddKey(k2));
    EXPECT_FALSE(store.IsLocked()); // plain
    // With plain keys inside, unlocking, locking and SetCrypted are all refused, and the store
    // stays plain so that EncryptKeys can still run.
    EXPECT_FALSE(store.Unlock(vMasterKey));
    EXPECT_FALSE(store.LockKeyStore());
    EXPECT_FALSE(store.SetCrypted());

    ASSERT_TRUE(store.EncryptKeys(vMasterKey));
    EXPECT_TRUE(store.IsCrypted());
    EXPECT_TRUE(store.IsLocked());
    EXPECT_FALSE(store.EncryptKeys(vMasterKey));
    std::set<CKeyID> ids;
    store.GetKeys(ids);
    EXPECT_EQ(ids, std::set<CKeyID>({k1.GetPubKey().GetID(), k2.GetPubKey().GetID()}));

    // Locked: public parts only.
    CKey key;
    CPubKey pub;
    EXPECT_FALSE(store.GetKey(k1.GetPubKey().GetID(), key));
    EXPECT_TRUE(store.HaveKey(k1.GetPubKey().GetID()));
    EXPECT_TRUE(store.GetPubKey(k2.GetPubKey().GetID(), pub));
    EXPECT_EQ(pub, k2.GetPubKey());
    const CKey k3 = NewKey();
    // While locked there is no master key to encrypt a new secret with, so the key is refused; the
    // same key goes in after Unlock.
    EXPECT_FALSE(store.AddKey(k3));

    EXPECT_FALSE(store.Unlock(Material(32, 0x43)));
    EXPECT_TRUE(store.IsLocked());
    // Neither the encryption nor the refused unlock has notified anyone.
    EXPECT_EQ(store.nNotified, 0);
    ASSERT_TRUE(store.Unlock(vMasterKey));
    EXPECT_EQ(store.nNotified, 1);
    EXPECT_FALSE(store.IsLocked());
    for (const CKey* k : {&k1, &k2}) {
        ASSERT_TRUE(store.GetKey(k->GetPubKey().GetID(), key));
        EXPECT_EQ(key, *k);
        EXPECT_EQ(key.IsCompressed(), k->IsCompressed());
    }
    // Unlocked, a new key goes in encrypted and comes out whole.
    ASSERT_TRUE(store.AddKey(k3));
    ASSERT_TRUE(store.GetKey(k3.GetPubKey().GetID(), key));
    EXPECT_EQ(key, k3);

    ASSERT_TRUE(store.LockKeyStore());
    EXPECT_EQ(store.nNotified, 2);
    EXPECT_TRUE(store.IsLocked());
    EXPECT_FALSE(store.GetKey(k3.GetPubKey().GetID(), key));
}

// Locking wipes the master key where it lay: the emptied buffer stays with
// the store, and the allocator wipes only when it gives a buffer back.
TEST_F(CrypterTest, LockWipesTheMasterKey)
{
    const CKeyingMaterial vMasterKey = Material(32, 0x42);
    TestCryptoStore store;
    ASSERT_TRUE(store.AddKey(NewKey()));
    ASSERT_TRUE(store.EncryptKeys(vMasterKey));
    // The second round shows that the wipe also works after the store has been unlocked again.
    for (int i = 0; i < 2; i++) {
        ASSERT_TRUE(store.Unlock(vMasterKey));
        const unsigned char* p = store.MasterKeyBytes();
        ASSERT_NE(p, nullptr);
        // Proves that p really points at the key; without this, the zeros found after the lock
        // would mean nothing.
        EXPECT_EQ(std::vector<unsigned char>(p, p + 32), std::vector<unsigned char>(32, 0x42));
        ASSERT_TRUE(store.LockKeyStore());
        EXPECT_EQ(store.MasterKeyBytes(), nullptr);
        // Reads through the pointer taken before the lock, which is valid only because locking
        // keeps the buffer.
        EXPECT_EQ(std::vector<unsigned char>(p, p + 32), std::vector<unsigned char>(32, 0)) << "lock " << i;
    }
}

// Unlock checks one key: the first with a secret, in key-id order.
TEST_F(CrypterTest, UnlockChecksTheFirstKeyWithASecret)
{
    const CKeyingMaterial vMasterKey = Material(32, 0x42);
    const CKeyingMaterial vOther = Material(32, 0x24);
    CKey keys[4];
    for (CKey& k : keys)
        k = NewKey();
    // Sorting by key id makes the array index match the order in which Unlock looks at the keys.
    std::sort(std::begin(keys), std::end(keys),
              [](const CKey& a, const CKey& b) { return a.GetPubKey().GetID() < b.GetPubKey().GetID(); });

    {
        TestCryptoStore empty;
        EXPECT_TRUE(empty.Unlock(vOther)); // nothing to check against
    }
    {
        // The first key waits for its secret; the second decides.
        TestCryptoStore store;
        // An empty secret is accepted and marks a key whose secret is still to come; Unlock passes
        // over it.
        ASSERT_TRUE(store.AddCryptedKey(keys[0].GetPubKey(), {}));
        ASSERT_TRUE(store.AddCryptedKey(keys[1].GetPubKey(), Crypted(vMasterKey, keys[1])));
        EXPECT_FALSE(store.Unlock(vOther));
        EXPECT_TRUE(store.IsLocked());
        EXPECT_TRUE(store.Unlock(vMasterKey));
    }
    {
        // A master key that opens the checked secret to another key's secret.
        TestCryptoStore store;
        std::vector<unsigned char> vchSwapped;
        // The secret of keys[3] under the IV of keys[2] decrypts cleanly to a valid key. Unlock
        // can refuse it only by comparing the public key it gives with the stored one.
        ASSERT_TRUE(EncryptSecret(vMasterKey, CKeyingMaterial(keys[3].begin(), keys[3].end()),
                                  keys[2].GetPubKey().GetHash(), vchSwapped));
        ASSERT_TRUE(store.AddCryptedKey(keys[2].GetPubKey(), vchSwapped));
        EXPECT_FALSE(store.Unlock(vMasterKey));
        EXPECT_TRUE(store.IsLocked());
    }
}

// A stored secret that decrypts to 32 bytes which are no valid key gives no key.
TEST_F(CrypterTest, GetKeyRefusesASecretThatIsNoKey)
{
    const CKeyingMaterial vMasterKey = Material(32, 0x42);
    const CKey good = NewKey(), bad = NewKey();
    TestCryptoStore store;
    ASSERT_TRUE(store.AddCryptedKey(good.GetPubKey(), Crypted(vMasterKey, good)));
    // Unlock comes before the bad entries are added. Were bad's id the smaller one, Unlock would
    // check its secret and fail.
    ASSERT_TRUE(store.Unlock(vMasterKey));

    struct Case {
        const char* name;
        CKeyingMaterial secret;
    };
    // The group order n, and zero: neither is a valid secret.
    const std::vector<unsigned char> order =
        ParseHex("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141");
    const Case cases[] = {
        {"zero", Material(32, 0)},
        {"group order", CKeyingMaterial(order.begin(), order.end())},
        {"31 bytes", Material(31, 5)},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> vchCrypted;
        // Encryption takes any of these secrets: 32 bytes become 48 and 31 become 32. The refusal
        // therefore has to come from GetKey.
        ASSERT_TRUE(EncryptSecret(vMasterKey, c.secret, bad.GetPubKey().GetHash(), vchCrypted));
        ASSERT_TRUE(store.AddCryptedKey(bad.GetPubKey(), vchCrypted));
        CKey key;
        EXPECT_FALSE(store.GetKey(bad.GetPubKey().GetID(), key)) << c.name;
    }
    CKey key;
    // A refused secret affects only its own key; the store stays unlocked and still gives the good
    // one.
    EXPECT_TRUE(store.GetKey(good.GetPubKey().GetID(), key));
}
