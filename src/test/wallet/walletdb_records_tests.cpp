/*
 * Pins down the stored form of wallet records by comparing it with something that does not share
 * the wallet's own code: an external script, a reference hash, or bytes written out by hand. The
 * fixture tests write through CWalletDB into a real wallet file and check what is stored, what a
 * repeated write does, and how the update counter moves. The plain tests at the end need no
 * database and send CWalletTx and CAccountingEntry through in-memory streams in both directions.
 * In the first test the database has to be closed and flushed before the script reads the file.
 */
#include "test/wallet/wallet_fixture.h"

#include "base58.h"
#include "blockindex.h"
#include "crypter.h"
#include "hash.h"
#include "test/lib/reference.h"
#include "wallet.h"
#include "walletdb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

typedef WalletDbTest WalletRecordsTest;

// Text literals are wrapped in std::string before they come here. A bare literal is a char array,
// which would match the template below better than this overload, and an array has no begin() to
// call.
std::string Hex(const std::string& s)
{
    return HexStr(s.begin(), s.end());
}

template <typename T>
std::string Hex(const T& bytes)
{
    return HexStr(bytes.begin(), bytes.end());
}

// Lines "type id field value" for walletdump.py check.
class Expectations
{
public:
    void Add(const std::string& type, const std::string& id, const std::string& field, const std::string& value)
    {
        // Spaces separate the four parts of a line, so free text such as labels and comments is
        // passed in as hex. An empty value leaves the line ending in a space.
        text += type + " " + id + " " + field + " " + value + "\n";
    }
    void AddInt(const std::string& type, const std::string& id, const std::string& field, int64_t n)
    {
        Add(type, id, field, strprintf("%lld", (long long)n));
    }
    std::string text;
};

// A transaction with nOutputs outputs that passes the consensus checks.
CWalletTx MakeWalletTx(int nSeed, int nOutputs)
{
    // The seed changes both the time and the input's previous hash, so the same arguments always
    // rebuild the same transaction and its hash. Output i is worth i + 1 coins: with three
    // outputs, the last one holds 3 * COIN.
    CTransaction tx;
    tx.nTime = 1600000000 + nSeed;
    tx.vin.push_back(CTxIn(COutPoint(uint256(1000 + nSeed), 0)));
    for (int i = 0; i < nOutputs; i++)
        tx.vout.push_back(CTxOut((i + 1) * COIN, CScript() << OP_TRUE));
    return CWalletTx(nullptr, tx);
}

// The value of a "wkey" record, which the node only reads: written here the
// way the oldest files hold it.
struct LegacyKeyValue {
    CPrivKey vchPrivKey;
    int64_t nTimeCreated;
    int64_t nTimeExpires;
    std::string strComment;
    uint256 hash;

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        // The order here is the record's format: a version number, then the private key, both
        // times, the comment and the check hash. Reordering the fields would make the record
        // unreadable to the script.
        s << CLIENT_VERSION << vchPrivKey << nTimeCreated << nTimeExpires << strComment << hash;
    }
};

// Builds the input of a key record's check hash: the public key's bytes followed directly by the
// private key's, with no length in between.
std::vector<unsigned char> KeyAndValueBytes(const CPubKey& pub, const CPrivKey& priv)
{
    std::vector<unsigned char> v(pub.begin(), pub.end());
    v.insert(v.end(), priv.begin(), priv.end());
    return v;
}

} // namespace

// One record of every type the wallet stores, then the file detached and read
// by walletdump.py, which knows only the record formats.
TEST_F(WalletRecordsTest, EveryRecordTypeMatchesTheIndependentReader)
{
    // k1 is stored plain, k2 encrypted and k3 in the legacy form. They have to be different keys,
    // because writing an encrypted key erases the plain and legacy records of the same public key.
    TestKey k1, k2, k3, kScan, kSpend;
    Expectations expect;
    {
        CWalletDB db(WALLET_FILE, "cr+");

        const std::string strAddress = CtavrincoinAddress(k1.pub.GetID()).ToString();
        ASSERT_TRUE(db.WriteName(strAddress, "Alice"));
        expect.Add("name", Hex(strAddress), "label", Hex(std::string("Alice")));

        // Every field that follows gets a value of its own choosing, so that two fields swapped in
        // the record would be noticed. The three outputs match the three spent flags set below.
        CWalletTx wtx = MakeWalletTx(1, 3);
        wtx.hashBlock = uint256(77);
        wtx.vMerkleBranch = {uint256(5), uint256(6)};
        wtx.nIndex = 3;
        wtx.vtxPrev.push_back(CMerkleTx(MakeWalletTx(2, 1)));
        wtx.mapValue["comment"] = "hi";
        wtx.vOrderForm.push_back(std::make_pair("Message", "thanks"));
        wtx.fTimeReceivedIsTxTime = 1;
        wtx.nTimeReceived = 1600000500;
        wtx.nTimeSmart = 1600000400;
        wtx.fFromMe = true;
        wtx.strFromAccount = "bob";
        wtx.vfSpent = {0, 1, 0};
        wtx.nOrderPos = 4;
        // The hash covers the transaction itself and not the wallet's fields around it, and it
        // serves as the record's identifier.
        const uint256 hash = wtx.GetHash();
        ASSERT_TRUE(db.WriteTx(hash, wtx));
        const std::string idTx = RawHex(hash);
        expect.Add("tx", idTx, "txid", idTx);
        expect.AddInt("tx", idTx, "version", 1);
        expect.AddInt("tx", idTx, "time", 1600000001);
        expect.AddInt("tx", idTx, "vin", 1);
        expect.Add("tx", idTx, "vin.0.hash", RawHex(uint256(1001)));
        expect.AddInt("tx", idTx, "vout", 3);
        expect.AddInt("tx", idTx, "vout.2.value", 3 * COIN);
        // 51 is the opcode byte of OP_TRUE, the whole of the script.
        expect.Add("tx", idTx, "vout.2.script", "51");
        expect.Add("tx", idTx, "hashblock", RawHex(uint256(77)));
        expect.AddInt("tx", idTx, "branch", 2);
        expect.Add("tx", idTx, "branch.1", RawHex(uint256(6)));
        expect.AddInt("tx", idTx, "nindex", 3);
        expect.AddInt("tx", idTx, "vtxprev", 1);
        expect.Add("tx", idTx, "vtxprev.0.txid", RawHex(MakeWalletTx(2, 1).GetHash()));
        // The previous transaction was never given a place in a block, so its index is still -1.
        expect.AddInt("tx", idTx, "vtxprev.0.nindex", -1);
        // The reserved keys join the caller's one; memory keeps none of them.
        expect.AddInt("tx", idTx, "mapvalue", 5);
        // The caller's "comment" plus "fromaccount", "spent", "n" and "timesmart" make the five.
        // Numbers are stored as decimal text, and the spent flags as one character per output: {0,
        // 1, 0} becomes "010".
        expect.Add("tx", idTx, "mapvalue.comment", Hex(std::string("hi")));
        expect.Add("tx", idTx, "mapvalue.fromaccount", Hex(std::string("bob")));
        expect.Add("tx", idTx, "mapvalue.spent", Hex(std::string("010")));
        expect.Add("tx", idTx, "mapvalue.n", Hex(std::string("4")));
        expect.Add("tx", idTx, "mapvalue.timesmart", Hex(std::string("1600000400")));
        expect.AddInt("tx", idTx, "orderform", 1);
        expect.Add("tx", idTx, "orderform.0.name", Hex(std::string("Message")));
        expect.Add("tx", idTx, "orderform.0.value", Hex(std::string("thanks")));
        expect.AddInt("tx", idTx, "timereceivedistxtime", 1);
        expect.AddInt("tx", idTx, "timereceived", 1600000500);
        expect.AddInt("tx", idTx, "fromme", 1);
        // A single byte for the whole transaction, set here because at least one output is spent.
        expect.AddInt("tx", idTx, "spent", 1);
        // Writing must leave the object as it was: if the reserved keys stayed behind, this would
        // be 5.
        EXPECT_EQ(wtx.mapValue.size(), 1u);

        CStealthAddress sx;
        sx.options = 0;
        sx.scan_pubkey.assign(kScan.pub.begin(), kScan.pub.end());
        sx.spend_pubkey.assign(kSpend.pub.begin(), kSpend.pub.end());
        sx.label = "stealthy";
        sx.scan_secret.assign(kScan.key.begin(), kScan.key.end());
        sx.spend_secret.assign(kSpend.key.begin(), kSpend.key.end());
        ASSERT_TRUE(db.WriteStealthAddress(sx));
        // The scan public key identifies the record and is also part of its value, hence the same
        // hex as identifier and as field.
        const std::string idSx = Hex(sx.scan_pubkey);
        expect.AddInt("sxAddr", idSx, "options", 0);
        expect.Add("sxAddr", idSx, "scan_pubkey", idSx);
        expect.Add("sxAddr", idSx, "spend_pubkey", Hex(sx.spend_pubkey));
        expect.Add("sxAddr", idSx, "label", Hex(std::string("stealthy")));
        expect.Add("sxAddr", idSx, "scan_secret", Hex(sx.scan_secret));
        expect.Add("sxAddr", idSx, "spend_secret", Hex(sx.spend_secret));

        const CKeyID idStealthKey = k2.pub.GetID();
        ASSERT_TRUE(db.WriteStealthKeyMeta(idStealthKey, CStealthKeyMetadata(k3.pub, kScan.pub)));
        const std::string idSxMeta = Hex(idStealthKey);
        expect.Add("sxKeyMeta", idSxMeta, "ephem_pubkey", k3.PubHex());
        expect.Add("sxKeyMeta", idSxMeta, "scan_pubkey", kScan.PubHex());

        ASSERT_TRUE(db.WriteKey(k1.pub, k1.der, CKeyMetadata(1600000000)));
        // Worked out with the reference hash instead of the wallet's own, so a mistake in the
        // wallet's hashing can't cancel itself out. The script has to report this value under both
        // names below.
        const std::string strCheck = RawHex(ReferenceHash(KeyAndValueBytes(k1.pub, k1.der)));
        expect.Add("key", k1.PubHex(), "privkey", Hex(k1.der));
        expect.Add("key", k1.PubHex(), "checkhash", strCheck);
        expect.Add("key", k1.PubHex(), "checkhash_computed", strCheck);
        // WriteKey stores two records for a key: the key itself and its metadata, each under the
        // public key.
        expect.AddInt("keymeta", k1.PubHex(), "version", 1);
        expect.AddInt("keymeta", k1.PubHex(), "created", 1600000000);

        LegacyKeyValue legacy{k3.der, 1300000000, 1400000000, "old", ReferenceHash(KeyAndValueBytes(k3.pub, k3.der))};
        ASSERT_TRUE(db.Write(std::make_pair(std::string("wkey"), k3.pub), legacy));
        expect.AddInt("wkey", k3.PubHex(), "created", 1300000000);
        expect.AddInt("wkey", k3.PubHex(), "expires", 1400000000);
        expect.Add("wkey", k3.PubHex(), "comment", Hex(std::string("old")));
        expect.Add("wkey", k3.PubHex(), "checkhash_computed", RawHex(legacy.hash));

        const std::vector<unsigned char> vchCrypted(48, 0xc3);
        ASSERT_TRUE(db.WriteCryptedKey(k2.pub, vchCrypted, CKeyMetadata(1600000002)));
        expect.Add("ckey", k2.PubHex(), "secret", Hex(vchCrypted));
        expect.AddInt("keymeta", k2.PubHex(), "created", 1600000002);

        CMasterKey mk;
        mk.vchCryptedKey.assign(48, 0x4d);
        mk.vchSalt.assign(8, 0x53);
        mk.nDerivationMethod = 0;
        mk.nDeriveIterations = 31337;
        ASSERT_TRUE(db.WriteMasterKey(1, mk));
        expect.Add("mkey", "1", "cryptedkey", Hex(mk.vchCryptedKey));
        expect.Add("mkey", "1", "salt", Hex(mk.vchSalt));
        expect.AddInt("mkey", "1", "method", 0);
        expect.AddInt("mkey", "1", "iterations", 31337);
        expect.Add("mkey", "1", "other", "");

        const CScript redeem = CScript() << OP_2 << OP_3;
        ASSERT_TRUE(db.WriteCScript(Hash160(redeem.begin(), redeem.end()), redeem));
        // The identifier is the script's hash, while the value is the script: 52 and 53 are the
        // opcode bytes of OP_2 and OP_3.
        expect.Add("cscript", Hex(Hash160(redeem.begin(), redeem.end())), "script", "5253");

        const CScript watched = GetScriptForDestination(k3.pub.GetID());
        ASSERT_TRUE(db.WriteWatchOnly(watched));
        // Here the script itself is the identifier, not its hash. The flag is the character '1',
        // which is 31 in hex.
        expect.Add("watchs", Hex(watched), "flag", "31");

        ASSERT_TRUE(db.WriteBestBlock(CBlockLocator(std::vector<uint256>{uint256(1), uint256(2)})));
        // The dash fills the identifier's place for records whose key has none, so that a line
        // still has four parts.
        expect.AddInt("bestblock", "-", "version", CLIENT_VERSION);
        expect.AddInt("bestblock", "-", "hashes", 2);
        expect.Add("bestblock", "-", "hash.1", RawHex(uint256(2)));

        ASSERT_TRUE(db.WriteOrderPosNext(42));
        expect.AddInt("orderposnext", "-", "value", 42);

        ASSERT_TRUE(db.WriteDefaultKey(k1.pub));
        expect.Add("defaultkey", "-", "pubkey", k1.PubHex());

        CKeyPool pool(k3.pub);
        pool.nTime = 1234567;
        ASSERT_TRUE(db.WritePool(7, pool));
        expect.AddInt("pool", "7", "version", CLIENT_VERSION);
        expect.AddInt("pool", "7", "created", 1234567);
        expect.Add("pool", "7", "pubkey", k3.PubHex());

        ASSERT_TRUE(db.WriteMinVersion(WALLET_FEATURE_COMPRESSED_KEYS));
        // Written as a number and not as the constant, so that a change to the constant's value
        // would fail the test.
        expect.AddInt("minversion", "-", "value", 60000);
        // No call in this test asks for the "version" record, yet the new file has to contain one.
        expect.AddInt("version", "-", "value", CLIENT_VERSION);

        CAccount account;
        account.vchPubKey = k1.pub;
        ASSERT_TRUE(db.WriteAccount("savings", account));
        expect.AddInt("acc", Hex(std::string("savings")), "version", CLIENT_VERSION);
        expect.Add("acc", Hex(std::string("savings")), "pubkey", k1.PubHex());

        CAccountingEntry entry;
        entry.strAccount = "savings";
        entry.nCreditDebit = -250;
        entry.nTime = 1600000600;
        entry.strOtherAccount = "spending";
        entry.strComment = "move";
        entry.nOrderPos = 5;
        ASSERT_TRUE(db.WriteAccountingEntry(9, entry));
        // An entry's key has two parts, the account name and the entry number; both are needed, as
        // numbers may repeat between accounts.
        const std::string idEntry = Hex(std::string("savings")) + ":9";
        expect.AddInt("acentry", idEntry, "version", CLIENT_VERSION);
        expect.AddInt("acentry", idEntry, "amount", -250);
        expect.AddInt("acentry", idEntry, "time", 1600000600);
        expect.Add("acentry", idEntry, "otheraccount", Hex(std::string("spending")));
        // The comment, a zero byte, then the map {"n": "5"}.
        expect.Add("acentry", idEntry, "storedcomment", "6d6f7665" "00" "01" "016e" "0135");
        // The script has to split the stored bytes at the zero byte again: "move" before it, and
        // after it the map, whose value "5" is 35 in hex.
        expect.Add("acentry", idEntry, "comment", Hex(std::string("move")));
        expect.Add("acentry", idEntry, "extra.n", "35");
        expect.Add("acentry", idEntry, "extrabytes", "");
    }
    // The block above has already closed db, so no connection is using the file when it is flushed
    // for the script to read.
    bitdb.Flush(false);

    const boost::filesystem::path expected = DataDir() / "expected.txt";
    ASSERT_TRUE(WriteFileContent(expected, expect.text));
    ToolRun run = RunWalletDump({"check", WalletPath().string(), expected.string()});
    EXPECT_EQ(run.status, 0) << run.Text();
    ASSERT_EQ(run.Tagged("OK ").size(), 1u) << run.Text();
    // Nineteen types make twenty records because "keymeta" occurs twice, once for k1 and once for
    // k2. The comparison covers the first 25 characters, exactly the length of the expected text,
    // and ignores the rest of the line.
    EXPECT_EQ(run.Tagged("OK ")[0].substr(0, 25), "records=20 types=19 check") << run.Text();

    // The library orders records by key bytes: by the length of the type
    // string, then by type.
    ToolRun show = RunWalletDump({"show", WalletPath().string()});
    std::vector<std::string> vTypes;
    // Keeps a type when it differs from the one before, so the two neighbouring "keymeta" records
    // give one name. A type found in two separate places would be listed twice and fail the
    // comparison.
    for (const std::string& line : show.lines) {
        const std::string strType = line.substr(0, line.find(' '));
        if (vTypes.empty() || vTypes.back() != strType)
            vTypes.push_back(strType);
    }
    const std::vector<std::string> vExpected = {"tx", "acc", "key", "ckey", "mkey", "name", "pool",
                                                "wkey", "sxAddr", "watchs", "acentry", "cscript", "keymeta", "version",
                                                "bestblock", "sxKeyMeta", "defaultkey", "minversion", "orderposnext"};
    EXPECT_EQ(vTypes, vExpected);

    // Keys without an identifier are the type string alone.
    const std::map<std::string, std::string> raw = DumpWithTool(WalletPath());
    // The first byte, 09, is the length of the string; the nine bytes after it spell "bestblock".
    EXPECT_EQ(raw.count("0962657374626c6f636b"), 1u);
}

TEST_F(WalletRecordsTest, UpdateCounterCountsWritesAndErasuresButNotVersionsAccountsOrEntries)
{
    TestKey k;
    CWalletDB db(WALLET_FILE, "cr+");
    CStealthAddress sx;
    sx.scan_pubkey.assign(k.pub.begin(), k.pub.end());
    CBlockLocator locator;
    CKeyPool pool;
    CAccount account;
    CAccountingEntry entry;
    struct Case {
        const char* name;
        // The operations capture the locals by reference and run later, in the loop, one after
        // another on the same database.
        std::function<bool()> op;
        bool fResult;
        unsigned int nCounted;
    };
    // The order of the cases matters, as each works on what earlier ones left: an erasure needs
    // the write before it, and "ReadPool of an erased entry" needs ErasePool. The refused writes
    // of a stored key or script return false and still count 1, so the counter follows calls and
    // not successes. WriteKey also counts 1, although it stores a key and its metadata.
    const Case cases[] = {
        {"WriteName", [&] { return db.WriteName("addr", "label"); }, true, 1},
        {"EraseName", [&] { return db.EraseName("addr"); }, true, 1},
        {"WriteTx", [&] { return db.WriteTx(uint256(1), MakeWalletTx(1, 1)); }, true, 1},
        {"EraseTx", [&] { return db.EraseTx(uint256(1)); }, true, 1},
        {"WriteStealthKeyMeta", [&] { return db.WriteStealthKeyMeta(k.pub.GetID(), CStealthKeyMetadata()); }, true, 1},
        {"EraseStealthKeyMeta", [&] { return db.EraseStealthKeyMeta(k.pub.GetID()); }, true, 1},
        {"WriteStealthAddress", [&] { return db.WriteStealthAddress(sx); }, true, 1},
        {"ReadStealthAddress", [&] { return db.ReadStealthAddress(sx); }, true, 0},
        {"WriteKey", [&] { return db.WriteKey(k.pub, k.der, CKeyMetadata(1)); }, true, 1},
        {"WriteKey of a stored key", [&] { return db.WriteKey(k.pub, k.der, CKeyMetadata(2)); }, false, 1},
        {"WriteCryptedKey", [&] { return db.WriteCryptedKey(k.pub, std::vector<unsigned char>(48, 1), CKeyMetadata(3)); },
         true, 1},
        {"WriteCryptedKey of a stored one",
         [&] { return db.WriteCryptedKey(k.pub, std::vector<unsigned char>(48, 2), CKeyMetadata(4)); }, false, 1},
        {"WriteMasterKey", [&] { return db.WriteMasterKey(1, CMasterKey()); }, true, 1},
        {"WriteCScript", [&] { return db.WriteCScript(uint160(1), CScript() << OP_1); }, true, 1},
        {"WriteCScript of a stored hash", [&] { return db.WriteCScript(uint160(1), CScript() << OP_2); }, false, 1},
        {"WriteWatchOnly", [&] { return db.WriteWatchOnly(CScript() << OP_1); }, true, 1},
        {"EraseWatchOnly", [&] { return db.EraseWatchOnly(CScript() << OP_1); }, true, 1},
        {"WriteBestBlock", [&] { return db.WriteBestBlock(locator); }, true, 1},
        {"ReadBestBlock", [&] { return db.ReadBestBlock(locator); }, true, 0},
        {"WriteOrderPosNext", [&] { return db.WriteOrderPosNext(3); }, true, 1},
        {"WriteDefaultKey", [&] { return db.WriteDefaultKey(k.pub); }, true, 1},
        {"WritePool", [&] { return db.WritePool(1, pool); }, true, 1},
        {"ReadPool", [&] { return db.ReadPool(1, pool); }, true, 0},
        {"ErasePool", [&] { return db.ErasePool(1); }, true, 1},
        {"ReadPool of an erased entry", [&] { return db.ReadPool(1, pool); }, false, 0},
        {"WriteMinVersion", [&] { return db.WriteMinVersion(60000); }, true, 0},
        {"WriteAccount", [&] { return db.WriteAccount("a", account); }, true, 0},
        {"ReadAccount", [&] { return db.ReadAccount("a", account); }, true, 0},
        {"WriteAccountingEntry", [&] { return db.WriteAccountingEntry(1, entry); }, true, 0},
        {"WriteAccountingEntry_Backend", [&] { return db.WriteAccountingEntry_Backend(entry); }, true, 0},
    };
    for (const Case& c : cases) {
        // The counter is global and already advanced by earlier cases, so it is the difference
        // that is compared.
        const unsigned int nBefore = nWalletDBUpdated;
        EXPECT_EQ(c.op(), c.fResult) << c.name;
        EXPECT_EQ(nWalletDBUpdated - nBefore, c.nCounted) << c.name;
    }
}

TEST_F(WalletRecordsTest, KeyWritesKeepWhatIsStored)
{
    TestKey k, other;
    CWalletDB db(WALLET_FILE, "cr+");
    // The pair of type string and public key is the form in which the database holds these keys;
    // with it the test can look up single records without going through the wallet's readers.
    typedef std::pair<std::string, CPubKey> Key;

    // A second plain write of the same public key changes nothing.
    ASSERT_TRUE(db.WriteKey(k.pub, k.der, CKeyMetadata(100)));
    // The second write brings a different private key and a different time, so that either one
    // getting through would show: the stored key must stay k.der and the creation time 100, not
    // 200.
    EXPECT_FALSE(db.WriteKey(k.pub, other.der, CKeyMetadata(200)));
    std::pair<CPrivKey, uint256> stored;
    ASSERT_TRUE(db.Read(Key("key", k.pub), stored));
    EXPECT_TRUE(stored.first == k.der);
    EXPECT_EQ(stored.second, ReferenceHash(KeyAndValueBytes(k.pub, k.der)));
    CKeyMetadata meta;
    ASSERT_TRUE(db.Read(Key("keymeta", k.pub), meta));
    EXPECT_EQ(meta.nCreateTime, 100);

    // Encrypting a plain key replaces its metadata and removes the plain forms.
    ASSERT_TRUE(db.Write(Key("wkey", k.pub), std::string("legacy")));
    // The legacy record written just before holds plain text instead of a real key. That is
    // enough, since it is to be erased by its key and its value is not read.
    ASSERT_TRUE(db.WriteCryptedKey(k.pub, std::vector<unsigned char>(48, 7), CKeyMetadata(300)));
    EXPECT_FALSE(db.Exists(Key("key", k.pub)));
    EXPECT_FALSE(db.Exists(Key("wkey", k.pub)));
    std::vector<unsigned char> vchCrypted;
    ASSERT_TRUE(db.Read(Key("ckey", k.pub), vchCrypted));
    EXPECT_EQ(vchCrypted, std::vector<unsigned char>(48, 7));
    ASSERT_TRUE(db.Read(Key("keymeta", k.pub), meta));
    // Unlike the refused plain write, encryption does replace the metadata: the time goes from 100
    // to 300.
    EXPECT_EQ(meta.nCreateTime, 300);
}

TEST_F(WalletRecordsTest, ReadsFillTheirArgumentFromTheRecord)
{
    TestKey k;
    CWalletDB db(WALLET_FILE, "cr+");

    CAccount account;
    account.vchPubKey = k.pub;
    // The account holds a valid key going in. A name that isn't found must clear it, so a caller
    // can't mistake the old key for the stored one.
    EXPECT_FALSE(db.ReadAccount("nobody", account));
    EXPECT_FALSE(account.vchPubKey.IsValid());
    ASSERT_TRUE(db.WriteAccount("somebody", CAccount{k.pub}));
    EXPECT_TRUE(db.ReadAccount("somebody", account));
    EXPECT_EQ(account.vchPubKey, k.pub);

    CStealthAddress stored;
    stored.scan_pubkey.assign(k.pub.begin(), k.pub.end());
    stored.spend_pubkey = stored.scan_pubkey;
    stored.label = "mine";
    stored.scan_secret.assign(32, 1);
    // The two secrets differ in length, 32 and 48 bytes, as well as in content, so a swap or a
    // fixed length would be noticed.
    stored.spend_secret.assign(48, 2);
    ASSERT_TRUE(db.WriteStealthAddress(stored));
    CStealthAddress query;
    // The scan public key is the one field the caller has to fill in: it is the key of the lookup,
    // and the rest comes from the record.
    query.scan_pubkey = stored.scan_pubkey;
    ASSERT_TRUE(db.ReadStealthAddress(query));
    EXPECT_EQ(query.label, "mine");
    EXPECT_EQ(query.scan_secret, stored.scan_secret);
    EXPECT_EQ(query.spend_secret, stored.spend_secret);
}

// The reserved keys of a "tx" value: what the writer adds and the reader takes
// out, against bytes laid out here field by field.
TEST(WalletTxRecord, ReservedValuesTravelInTheValueMap)
{
    struct Case {
        const char* name;
        int64_t nOrderPos;
        unsigned int nTimeSmart;
        std::vector<char> vfSpent;
        std::map<std::string, std::string> mapStored; // the reserved keys written
    };
    // A position of -1 and a smart time of 0 mean "not set" and are left out of the map, while
    // position 0 is a real one and is written as "0". The time 4000000000 is above 2147483647, the
    // largest signed 32-bit value, so reading it as a signed number would show.
    const Case cases[] = {
        {"no position, no smart time", -1, 0, {0, 0}, {{"fromaccount", "acct"}, {"spent", "00"}}},
        {"position and smart time", 9, 4000000000u, {1, 0},
         {{"fromaccount", "acct"}, {"spent", "10"}, {"n", "9"}, {"timesmart", "4000000000"}}},
        {"no spent flags yet", 0, 0, {}, {{"fromaccount", "acct"}, {"spent", ""}, {"n", "0"}}},
    };
    for (const Case& c : cases) {
        CWalletTx wtx = MakeWalletTx(3, 2);
        wtx.strFromAccount = "acct";
        wtx.nOrderPos = c.nOrderPos;
        wtx.nTimeSmart = c.nTimeSmart;
        wtx.vfSpent = c.vfSpent;
        // A reserved name set by a caller: it must reach neither the stored map nor the object
        // read back.
        wtx.mapValue["version"] = "dropped";

        CDataStream ss(SER_DISK, CLIENT_VERSION);
        ss << wtx;
        CDataStream expected(SER_DISK, CLIENT_VERSION);
        // The order and the types both matter here: 0u takes four bytes, false and the char one
        // each. The last byte is 1 if any output is spent, so {1, 0} gives 1 and {0, 0} gives 0.
        // The map is written in key order, whatever the order in the table above.
        expected << CMerkleTx(wtx) << std::vector<CMerkleTx>() << c.mapStored
                 << std::vector<std::pair<std::string, std::string> >() << 0u << 0u << false
                 << (char)(std::count(c.vfSpent.begin(), c.vfSpent.end(), 1) ? 1 : 0);
        EXPECT_EQ(ss.str(), expected.str()) << c.name;

        CWalletTx back;
        ss >> back;
        // The reader moves the reserved keys into their fields and removes them from the map,
        // which leaves nothing here.
        EXPECT_TRUE(back.mapValue.empty()) << c.name;
        EXPECT_EQ(back.strFromAccount, "acct") << c.name;
        EXPECT_EQ(back.nOrderPos, c.nOrderPos) << c.name;
        EXPECT_EQ(back.nTimeSmart, c.nTimeSmart) << c.name;
        EXPECT_EQ(back.vfSpent, c.vfSpent) << c.name;
        EXPECT_EQ(back.GetHash(), wtx.GetHash()) << c.name;
    }
}

TEST(WalletTxRecord, OlderValuesAreReadAsTheyWereMeant)
{
    struct Case {
        const char* name;
        std::map<std::string, std::string> mapStored;
        char fSpentByte;
        std::vector<char> vfSpent;
        std::map<std::string, std::string> mapKept;
    };
    // With no "spent" key the final byte counts for the three outputs alike, so 1 gives {1, 1, 1}.
    // In "0x1" the '0' is unspent and both 'x' and '1' are spent, which gives {0, 1, 1} although
    // the byte is 0. Keys that aren't reserved, such as "comment" and "to", stay in the map.
    const Case cases[] = {
        {"without \"spent\" every output takes the byte", {{"comment", "c"}}, 1, {1, 1, 1}, {{"comment", "c"}}},
        {"any character but '0' is spent", {{"spent", "0x1"}}, 0, {0, 1, 1}, {}},
        {"\"version\" is dropped", {{"version", "3"}, {"to", "me"}}, 0, {0, 0, 0}, {{"to", "me"}}},
    };
    for (const Case& c : cases) {
        const CWalletTx wtx = MakeWalletTx(4, 3);
        CDataStream ss(SER_DISK, CLIENT_VERSION);
        // Put together by hand, because writing a CWalletTx would add the reserved keys whose
        // absence is being tested.
        ss << CMerkleTx(wtx) << std::vector<CMerkleTx>() << c.mapStored
           << std::vector<std::pair<std::string, std::string> >() << 0u << 0u << false << c.fSpentByte;
        CWalletTx back;
        ss >> back;
        EXPECT_EQ(back.vfSpent, c.vfSpent) << c.name;
        EXPECT_EQ(back.mapValue, c.mapKept) << c.name;
        // None of the maps has "n" or "timesmart", so both fields must come back as "not set".
        EXPECT_EQ(back.nOrderPos, -1) << c.name;
        EXPECT_EQ(back.nTimeSmart, 0u) << c.name;
    }
}

// The stored comment of an accounting entry carries what has no field of its
// own; the bytes are spelled out here.
TEST(AccountingEntryRecord, CommentCarriesPositionExtrasAndOpaqueBytes)
{
    struct Case {
        const char* name;
        int64_t nOrderPos;
        std::map<std::string, std::string> mapValue;
        std::vector<char> vchExtra;
        std::string strStored;
    };
    // The explicit lengths are needed because a string built from a bare literal would end at the
    // zero byte. For the position: 4 characters, the zero, a count of 1, then length and text of
    // "n" and of "5", 10 bytes in all. The "5" is a separate literal because a hex escape would
    // otherwise swallow it as another digit. The opaque bytes follow the map without a length, so
    // they run to the end.
    const Case cases[] = {
        {"nothing extra: stored unchanged", -1, {}, {}, "note"},
        {"a position", 5, {}, {}, std::string("note\0\x01\x01n\x01" "5", 10)},
        {"extras and opaque bytes", -1, {{"x", "y"}}, {'\x07', '\x08'},
         std::string("note\0\x01\x01x\x01y\x07\x08", 12)},
    };
    for (const Case& c : cases) {
        CAccountingEntry entry;
        entry.strAccount = "ignored";
        entry.nCreditDebit = 12;
        entry.nTime = 34;
        entry.strOtherAccount = "other";
        entry.strComment = "note";
        entry.nOrderPos = c.nOrderPos;
        entry.mapValue = c.mapValue;
        entry.vchExtra = c.vchExtra;

        CDataStream ss(SER_DISK, CLIENT_VERSION);
        ss << entry;
        CDataStream expected(SER_DISK, CLIENT_VERSION);
        // The casts fix both numbers at eight bytes. The account name is missing on purpose, as it
        // is not part of the value.
        expected << CLIENT_VERSION << (int64_t)12 << (int64_t)34 << std::string("other") << c.strStored;
        EXPECT_EQ(HexStr(ss.begin(), ss.end()), HexStr(expected.begin(), expected.end())) << c.name;
        // The longer stored form must not remain in the entry after writing, or a second write
        // would append the extras again.
        EXPECT_EQ(entry.strComment, "note") << c.name;

        CAccountingEntry back;
        ss >> back;
        EXPECT_EQ(back.strComment, "note") << c.name;
        // The position travels as "n" inside the map but returns to its own field, so the map read
        // back equals the original one, without "n".
        EXPECT_EQ(back.nOrderPos, c.nOrderPos) << c.name;
        EXPECT_EQ(back.mapValue, c.mapValue) << c.name;
        EXPECT_EQ(back.vchExtra, c.vchExtra) << c.name;
        EXPECT_EQ(back.strAccount, "") << c.name; // the account is the key's
    }
}
