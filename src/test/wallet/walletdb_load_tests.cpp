/*
 * Checks how wallet files turn into wallet state, at two levels. Whole files, built by
 * BuildFixture or written through CWalletDB, go through LoadWallet, and the tests compare its
 * result, the log text since a DebugLogMark, the wallet's maps and sometimes the file afterwards.
 * Single records go from Feed straight to ReadKeyValue, with one wallet and one scan state shared
 * through a test, so the order of the feeds is part of what is tested. Handles that write a file
 * are scoped to close before the wallet loads it.
 */
#include "test/wallet/wallet_fixture.h"

#include "base58.h"
#include "hash.h"
#include "util.h"
#include "wallet.h"
#include "walletdb.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Another name for the shared fixture class, which makes gtest list these tests as a suite of
// their own.
typedef WalletDbTest WalletLoadTest;

// The script walletdump.py's fixtures watch: pay-to-key-hash of the first 20
// bytes of SHA-256(tag).
CScript FixtureScript(const std::string& tag)
{
    // SHA-256 gives 32 bytes, but a key hash has 20, so the last 12 are dropped. Pushed as a
    // vector the hash gets its length byte in front, which makes the script 25 bytes: 2 opcodes, 1
    // length, 20 hash, 2 opcodes. Both the tag and this layout must match the fixture builder's,
    // or HaveWatchOnly looks for a script that no file holds.
    unsigned char digest[CSHA256::OUTPUT_SIZE];
    CSHA256().Write((const unsigned char*)tag.data(), tag.size()).Finalize(digest);
    return CScript() << OP_DUP << OP_HASH160 << std::vector<unsigned char>(digest, digest + 20) << OP_EQUALVERIFY
                     << OP_CHECKSIG;
}

// Bytes written as they are, without a length.
struct RawBytes {
    // Streaming a plain vector would put its size in front. Here the caller supplies every byte,
    // so a record can announce more data than it holds.
    std::vector<char> v;
    template <typename Stream>
    void Serialize(Stream& s) const
    {
        s.write(v.data(), v.size());
    }
};

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

// walletdump.py's fixtures, each loaded through the wallet's own load.
TEST_F(WalletLoadTest, FixturesGiveTheirLoadResults)
{
    // The check functions below capture these keys by reference and run inside the loop, so the
    // keys have to live as long as the table.
    const TestKey k1, k2, k3;
    const std::string strAddress = CtavrincoinAddress(k1.pub.GetID()).ToString();
    struct Case {
        const char* name;
        DBLoadResult result;
        // Each string must occur somewhere in the log of the load; their order is not checked.
        std::vector<std::string> vLogged;
        // Checks the wallet, the file (decoded after the load) and the
        // transaction ids the fixture printed.
        std::function<void(CWallet&, const std::map<std::string, std::string>&, const std::vector<uint256>&)> check;
    };
    // The name of a case picks the fixture to build and also gives the wallet file its name.
    const Case cases[] = {
        {"ok",
         WALLET_LOAD_OK,
         {"nFileVersion = 300\n", "Keys: 2 plaintext, 0 encrypted, 1 w/ metadata, 2 total\n"},
         [&](CWallet& w, const std::map<std::string, std::string>& file, const std::vector<uint256>& txs) {
             LOCK(w.cs_wallet);
             for (const TestKey* k : {&k1, &k2, &k3})
                 EXPECT_TRUE(w.HaveKey(k->pub.GetID()));
             CKey key;
             ASSERT_TRUE(w.GetKey(k2.pub.GetID(), key)); // checked the long way: no hash stored
             EXPECT_TRUE(key == k2.key);
             EXPECT_EQ(w.mapAddressBook[CTxDestination(k1.pub.GetID())], "savings");
             ASSERT_EQ(w.mapWallet.size(), 2u);
             const CWalletTx& wtx1 = w.mapWallet.at(txs[0]);
             // The pointer comes from the load, which ties each transaction to the wallet that
             // read it.
             EXPECT_EQ(wtx1.pwallet, &w);
             // Three flags, with just the middle one set, come back as a vector of the same length
             // and order.
             EXPECT_EQ(wtx1.vfSpent, std::vector<char>({0, 1, 0}));
             EXPECT_EQ(wtx1.nOrderPos, 0);
             EXPECT_EQ(w.mapWallet.at(txs[1]).fTimeReceivedIsTxTime, 0u); // repaired
             EXPECT_EQ(w.wtxOrdered.size(), 2u);
             EXPECT_EQ(w.mapTxSpends.size(), 2u);
             EXPECT_EQ(w.vchDefaultKey, k1.pub);
             EXPECT_EQ(w.setKeyPool, std::set<int64_t>({1}));
             EXPECT_EQ(w.mapKeyMetadata[k1.pub.GetID()].nCreateTime, 1600000000);
             EXPECT_EQ(w.mapKeyMetadata[k2.pub.GetID()].nCreateTime, 1234); // from its pool entry
             EXPECT_EQ(w.nOrderPosNext, 2);
             EXPECT_EQ(w.nTimeFirstKey, 1); // a watched script, and keys without metadata
             EXPECT_TRUE(w.HaveWatchOnly(FixtureScript("watched")));
             EXPECT_FALSE(w.HaveWatchOnly(FixtureScript("unwatched")));
             EXPECT_TRUE(w.HaveCScript(CScriptID(CScript() << OP_1 << OP_2)));
             EXPECT_EQ(w.stealthAddresses.size(), 1u);
             EXPECT_EQ(w.mapStealthKeyMeta.size(), 1u);
             EXPECT_EQ(w.nWalletVersion, 60000);
             EXPECT_EQ(w.laccentries.size(), 0u);
             // Stamped, and the repaired transaction written back.
             EXPECT_EQ(file.at("version - value"), "1000001");
             // Field names of the decoded file carry the id as RawHex gives it, while the log
             // lines checked further down use ToString. The two forms are not interchangeable.
             EXPECT_EQ(file.at("tx " + RawHex(txs[1]) + " timereceivedistxtime"), "0");
         }},
        {"corrupt",
         WALLET_LOAD_CORRUPT,
         {"Error reading wallet database: CPubKey/CPrivKey corrupt\n",
          "Error reading wallet database: CPubKey corrupt\n"},
         [&](CWallet& w, const std::map<std::string, std::string>& file, const std::vector<uint256>&) {
             LOCK(w.cs_wallet);
             EXPECT_FALSE(w.HaveKey(k1.pub.GetID()));
             EXPECT_EQ(file.count("version - value"), 1u); // the creating handle's stamp only
         }},
        {"noncritical",
         WALLET_LOAD_NONCRITICAL,
         {},
         [&](CWallet& w, const std::map<std::string, std::string>&, const std::vector<uint256>&) {
             LOCK(w.cs_wallet);
             EXPECT_TRUE(w.HaveKey(k1.pub.GetID()));
             EXPECT_TRUE(w.mapWallet.empty()); // the rejected transaction left nothing behind
             EXPECT_TRUE(w.wtxOrdered.empty());
             EXPECT_TRUE(w.mapAddressBook.empty());
             // The wish for a rescan shows in the global argument map, not in the wallet or the
             // result. If the entry were missing, the lookup would give an empty string and the
             // check would fail.
             EXPECT_EQ(mapArgs["-rescan"], "1");
         }},
        {"toonew",
         WALLET_LOAD_TOO_NEW,
         {},
         [&](CWallet& w, const std::map<std::string, std::string>&, const std::vector<uint256>&) {
             LOCK(w.cs_wallet);
             EXPECT_TRUE(w.mapAddressBook.empty());
             EXPECT_EQ(w.nWalletVersion, WALLET_FEATURE_BASE);
         }},
        {"rewrite",
         WALLET_LOAD_NEED_REWRITE,
         {"nFileVersion = 50000\n", "Keys: 0 plaintext, 1 encrypted, 1 w/ metadata, 1 total\n", "Rewriting rewrite.dat"},
         [&](CWallet& w, const std::map<std::string, std::string>& file, const std::vector<uint256>& txs) {
             LOCK(w.cs_wallet);
             EXPECT_TRUE(w.IsCrypted());
             EXPECT_TRUE(w.HaveKey(k1.pub.GetID()));
             CPubKey pub;
             EXPECT_TRUE(w.GetPubKey(k1.pub.GetID(), pub));
             EXPECT_EQ(pub, k1.pub);
             EXPECT_EQ(w.mapMasterKeys.size(), 1u);
             EXPECT_EQ(w.nMasterKeyMaxID, 1u);
             // The pool has to be gone from memory and from the rewritten file alike. Checking the
             // set alone would miss entries left on disk, which the next load would bring back.
             EXPECT_TRUE(w.setKeyPool.empty());
             for (const auto& field : file)
                 EXPECT_NE(field.first.substr(0, 5), "pool ") << field.first;
             // The old layout's transaction was upgraded before the rewrite.
             const std::string id = "tx " + RawHex(txs[0]) + " ";
             EXPECT_EQ(file.at(id + "timereceivedistxtime"), "1");
             // The decoder gives strings as hex, so "acct" is expected as 61636374.
             EXPECT_EQ(file.at(id + "mapvalue.fromaccount"), HexStr(std::string("acct")));
             EXPECT_EQ(file.count(id + "legacytail"), 0u);
             EXPECT_EQ(file.at("version - value"), "1000001");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string strFile = std::string(c.name) + ".dat";
        std::vector<uint256> txs;
        // The ids come back in the order the fixture printed them, and the checks rely on it:
        // txs[0] and txs[1] are told apart by position alone.
        for (const std::string& strHex : BuildFixture(DataDir() / strFile, c.name, {&k1, &k2, &k3}, {strAddress}))
            txs.push_back(HashFromRawHex(strHex));

        CWallet wallet(strFile);
        // Starts as the opposite of what is expected, so the check after the load shows that
        // LoadWallet wrote the flag, on its failing results too.
        bool fFirstRun = true;
        DebugLogMark mark;
        EXPECT_EQ(wallet.LoadWallet(fFirstRun), c.result);
        EXPECT_FALSE(fFirstRun);
        const std::string strLog = mark.Since();
        for (const std::string& strLine : c.vLogged)
            EXPECT_TRUE(Contains(strLog, strLine)) << strLine << "\nin:\n" << strLog;
        // A wallet with a failed record goes no further than the walk.
        if (c.result != WALLET_LOAD_OK && c.result != WALLET_LOAD_NEED_REWRITE) {
            EXPECT_FALSE(Contains(strLog, "nFileVersion")) << strLog;
        }
        // These lines hold transaction ids, known only once the fixture is built, so they cannot
        // stand in the table's vLogged.
        if (std::string(c.name) == "ok") {
            EXPECT_TRUE(Contains(strLog, "LoadWallet() repairing tx ver=31500 " + txs[1].ToString() + "\n")) << strLog;
        }
        if (std::string(c.name) == "rewrite") {
            EXPECT_TRUE(Contains(strLog, "LoadWallet() upgrading tx ver=31500 1 'acct' " + txs[0].ToString() + "\n"))
                << strLog;
        }

        // What the load wrote may still depend on the environment's log. The flush completes the
        // file before DecodedFields reads it, and false leaves the environment open for the next
        // case.
        bitdb.Flush(false);
        c.check(wallet, DecodedFields(DataDir() / strFile), txs);
    }
}

TEST_F(WalletLoadTest, EmptyFileLoadsAndIsStamped)
{
    BuildFixture(WalletPath(), "empty", {});
    CWallet wallet(WALLET_FILE);
    DebugLogMark mark;
    {
        // Not "cr+", whose handle would stamp the file before the load reads it.
        CWalletDB db(WALLET_FILE, "r+");
        // Called on the handle itself, since CWallet::LoadWallet would not let the test choose the
        // open mode. The scope then closes the handle before the file is opened again below.
        EXPECT_EQ(db.LoadWallet(&wallet), WALLET_LOAD_OK);
    }
    const std::string strLog = mark.Since();
    // The walk meets no version record, hence 0, although the file is stamped by the end of the
    // load. Both lines are matched as one string, so nothing may be logged between them.
    EXPECT_TRUE(Contains(strLog, "nFileVersion = 0\nKeys: 0 plaintext, 0 encrypted, 0 w/ metadata, 0 total\n"))
        << strLog;
    {
        LOCK(wallet.cs_wallet);
        // Without keys the time stays 0. It differs from the 1 of the "ok" fixture, which stands
        // for keys whose age is unknown.
        EXPECT_EQ(wallet.nTimeFirstKey, 0);
        EXPECT_FALSE(wallet.vchDefaultKey.IsValid());
    }
    // A read-only handle cannot stamp the file, so a version found here was written by the load.
    CWalletDB db(WALLET_FILE, "r");
    int nVersion = 0;
    EXPECT_TRUE(db.Read(std::string("version"), nVersion));
    EXPECT_EQ(nVersion, CLIENT_VERSION);
}

TEST_F(WalletLoadTest, FirstRunIsAFileWithoutDefaultKey)
{
    // Set to false first, so that true can only come from the load. No file exists yet; the load
    // creates it.
    bool fFirstRun = false;
    CWallet wallet(WALLET_FILE);
    EXPECT_EQ(wallet.LoadWallet(fFirstRun), WALLET_LOAD_OK);
    EXPECT_TRUE(fFirstRun);
    EXPECT_TRUE(boost::filesystem::exists(WalletPath()));

    // A wallet without a file loads nothing and leaves the flag alone.
    CWallet scratch;
    // The flag is still true from the load above, so a reset to false would show.
    EXPECT_EQ(scratch.LoadWallet(fFirstRun), WALLET_LOAD_OK);
    EXPECT_TRUE(fFirstRun);
}

TEST_F(WalletLoadTest, MinVersionUpToTheClientsLoads)
{
    struct Case {
        int nMinVersion;
        DBLoadResult result;
    };
    // The two sides of the limit: a minimum equal to the client's version loads, one more is
    // refused. With a client version of 1000001 the files are min1000001.dat and min1000002.dat.
    const Case cases[] = {{CLIENT_VERSION, WALLET_LOAD_OK}, {CLIENT_VERSION + 1, WALLET_LOAD_TOO_NEW}};
    for (const Case& c : cases) {
        const std::string strFile = strprintf("min%d.dat", c.nMinVersion);
        {
            // The scope ends the handle before the wallet opens the same file.
            CWalletDB db(strFile, "cr+");
            ASSERT_TRUE(db.WriteMinVersion(c.nMinVersion));
        }
        CWallet wallet(strFile);
        bool fFirstRun;
        EXPECT_EQ(wallet.LoadWallet(fFirstRun), c.result) << c.nMinVersion;
        if (c.result == WALLET_LOAD_OK) {
            EXPECT_EQ(wallet.GetVersion(), c.nMinVersion);
        }
    }
}

// One record at a time into a wallet, as the load and the keys-only salvage
// feed them.
class ReadKeyValueTest : public WalletLoadTest
{
protected:
    // Serializes key and value into separate disk-format streams and passes them to ReadKeyValue
    // under the wallet lock. The error text is cleared first, so strErr belongs to the latest
    // call, while wallet and wss keep what earlier calls left. The record type is handed out on
    // failure too.
    template <typename K, typename V>
    bool Feed(const K& key, const V& value, std::string* pstrType = nullptr)
    {
        CDataStream ssKey(SER_DISK, CLIENT_VERSION);
        ssKey << key;
        CDataStream ssValue(SER_DISK, CLIENT_VERSION);
        ssValue << value;
        std::string strType;
        strErr.clear();
        LOCK(wallet.cs_wallet);
        const bool fResult = ReadKeyValue(&wallet, ssKey, ssValue, wss, strType, strErr);
        if (pstrType)
            *pstrType = strType;
        return fResult;
    }
    // The key layout shared by "key", "ckey" and "keymeta" records: the type string, then the
    // public key.
    static std::pair<std::string, CPubKey> Key(const char* type, const CPubKey& pub) { return {type, pub}; }

    // Has no file behind it, so the records fed to it change memory only.
    CWallet wallet;
    // Counters and flags that ReadKeyValue adds to from record to record. They are not reset
    // between feeds.
    CWalletScanState wss;
    std::string strErr;
};

TEST_F(ReadKeyValueTest, KeyRecordsAreCheckedBeforeTheyLoad)
{
    const TestKey k1, k2;
    // The stored hash covers the public key followed by the private key, so swapping either one
    // breaks the match.
    const uint256 hashK1 = Hash(k1.pub.begin(), k1.pub.end(), k1.der.begin(), k1.der.end());
    struct Case {
        const char* name;
        std::function<bool()> feed;
        bool fResult;
        const char* error;
    };
    // The cases build on each other in one wallet. The encrypted key is refused because the case
    // before it loaded a plain key, and the second master key because id 3 is already taken. The
    // malformed public key has 33 bytes, the length of a compressed key, but starts with 5, which
    // no public key does.
    const Case cases[] = {
        {"a key without hash is checked against its public key",
         [&] { return Feed(Key("key", k2.pub), k1.der); }, false, "Error reading wallet database: CPrivKey corrupt"},
        {"a key whose hash does not match",
         [&] { return Feed(Key("key", k1.pub), std::make_pair(k1.der, uint256(1))); }, false,
         "Error reading wallet database: CPubKey/CPrivKey corrupt"},
        {"a public key that is not one",
         [&] { return Feed(std::make_pair(std::string("key"), std::vector<unsigned char>(33, 5)), k1.der); }, false,
         "Error reading wallet database: CPubKey corrupt"},
        {"a matching hash skips the check", [&] { return Feed(Key("key", k1.pub), std::make_pair(k1.der, hashK1)); },
         true, ""},
        {"encrypted keys cannot join plain ones",
         [&] { return Feed(Key("ckey", k2.pub), std::vector<unsigned char>(48, 1)); }, false,
         "Error reading wallet database: LoadCryptedKey failed"},
        {"a master key", [&] { return Feed(std::make_pair(std::string("mkey"), 3u), CMasterKey()); }, true, ""},
        {"the same id again", [&] { return Feed(std::make_pair(std::string("mkey"), 3u), CMasterKey()); }, false,
         "Error reading wallet database: duplicate CMasterKey id 3"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.feed(), c.fResult) << c.name;
        EXPECT_EQ(strErr, c.error) << c.name;
    }
    LOCK(wallet.cs_wallet);
    EXPECT_TRUE(wallet.HaveKey(k1.pub.GetID()));
    // Four plain records were fed and one was loaded, yet three count: the counters include
    // records refused later in their check. The refused encrypted key is counted the same way.
    EXPECT_EQ(wss.nPlainKeys, 3);
    EXPECT_EQ(wss.nCryptedKeys, 1);
    // The highest id seen, not the number of master keys: a single one was loaded.
    EXPECT_EQ(wallet.nMasterKeyMaxID, 3u);
}

TEST_F(ReadKeyValueTest, PlainKeysCannotJoinEncryptedOnes)
{
    const TestKey k1, k2;
    // The bytes are filler. The record loads with no master key present, so nothing tries to
    // decrypt it at this point.
    EXPECT_TRUE(Feed(Key("ckey", k1.pub), std::vector<unsigned char>(48, 1)));
    EXPECT_TRUE(wss.fEncrypted);
    // The key matches its public key, so the refusal can only come from mixing it with the
    // encrypted one.
    EXPECT_FALSE(Feed(Key("key", k2.pub), k2.der));
    EXPECT_EQ(strErr, "Error reading wallet database: LoadKey failed");
    EXPECT_TRUE(wallet.HaveKey(k1.pub.GetID()));
    EXPECT_FALSE(wallet.HaveKey(k2.pub.GetID()));
}

TEST_F(ReadKeyValueTest, FirstKeyTimeFollowsTheRecordsInWalkOrder)
{
    const TestKey k1, k2, k3;
    struct Case {
        const char* name;
        std::function<bool()> feed;
        int64_t nTimeFirstKey;
    };
    // The time runs 5000, 4000, 4000, 0, 1. The 0 of a new wallet means "not set", so 5000 is
    // taken although it is larger; after that a smaller time wins. The script's value '0' keeps it
    // from being watched, but its record still moves the time to 1.
    const Case cases[] = {
        {"metadata with a time", [&] { return Feed(Key("keymeta", k1.pub), CKeyMetadata(5000)); }, 5000},
        {"an earlier one", [&] { return Feed(Key("keymeta", k2.pub), CKeyMetadata(4000)); }, 4000},
        {"a later one", [&] { return Feed(Key("keymeta", k3.pub), CKeyMetadata(6000)); }, 4000},
        // The record's own rule takes a time of 0 as earlier than any.
        {"metadata without a time", [&] { return Feed(Key("keymeta", k3.pub), CKeyMetadata(0)); }, 0},
        {"a script that is not watched", [&] { return Feed(std::make_pair(std::string("watchs"), CScript() << OP_1), '0'); },
         1},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.feed()) << c.name;
        LOCK(wallet.cs_wallet);
        EXPECT_EQ(wallet.nTimeFirstKey, c.nTimeFirstKey) << c.name;
    }
    EXPECT_FALSE(wallet.HaveWatchOnly());
    // Counts records, not keys: k3 was fed twice, and its record without a time counts as well.
    EXPECT_EQ(wss.nKeysWithMeta, 4);
}

TEST_F(ReadKeyValueTest, OtherRecordsLoadAsStored)
{
    const TestKey k1, k2;
    // A pool entry gives its key metadata until the key's own record comes.
    CKeyPool pool(k1.pub);
    pool.nTime = 777;
    // The same index twice is no error, and the set below still holds it once.
    EXPECT_TRUE(Feed(std::make_pair(std::string("pool"), (int64_t)5), pool));
    EXPECT_TRUE(Feed(std::make_pair(std::string("pool"), (int64_t)5), pool));
    {
        LOCK(wallet.cs_wallet);
        EXPECT_EQ(wallet.setKeyPool.size(), 1u);
        EXPECT_EQ(wallet.mapKeyMetadata[k1.pub.GetID()].nCreateTime, 777);
    }
    EXPECT_TRUE(Feed(Key("keymeta", k1.pub), CKeyMetadata(888)));

    // The first stealth address of a scan key stays.
    CStealthAddress sx;
    sx.scan_pubkey.assign(k2.pub.begin(), k2.pub.end());
    sx.label = "first";
    EXPECT_TRUE(Feed(std::make_pair(std::string("sxAddr"), sx.scan_pubkey), sx));
    sx.label = "second";
    // The duplicate is reported as loaded although it is dropped; the label checked at the end is
    // what shows it.
    EXPECT_TRUE(Feed(std::make_pair(std::string("sxAddr"), sx.scan_pubkey), sx));

    // Redeem scripts up to the push limit load; a longer one is skipped with a
    // warning and the load goes on.
    const std::vector<unsigned char> vchNops(521, OP_NOP);
    const CScript script520(vchNops.data(), vchNops.data() + 520);
    const CScript script521(vchNops.data(), vchNops.data() + 521);
    DebugLogMark mark;
    // Both records carry the same hash in their key, yet script520 is found below by its
    // CScriptID. A script is therefore filed under the hash of its content, not the one in its
    // record.
    EXPECT_TRUE(Feed(std::make_pair(std::string("cscript"), uint160()), script520));
    EXPECT_TRUE(Feed(std::make_pair(std::string("cscript"), uint160()), script521));
    const std::string strWarning = "LoadCScript: Warning: This wallet contains a redeemScript of size 521 which exceeds "
                                   "maximum size 520 thus can never be redeemed. Do not use address " +
                                   CtavrincoinAddress(CScriptID(script521)).ToString() + ".\n";
    EXPECT_TRUE(Contains(mark.Since(), strWarning)) << mark.Since();

    // Unknown types are skipped without a word.
    std::string strType;
    // A type nobody handles returns true with no error text, so a file with newer record types
    // still loads.
    EXPECT_TRUE(Feed(std::make_pair(std::string("later"), 1), 2, &strType));
    EXPECT_EQ(strType, "later");
    EXPECT_EQ(strErr, "");
    // A record that ends early is refused.
    EXPECT_FALSE(Feed(std::string("defaultkey"), RawBytes{{33, 2}}, &strType));
    // The length byte promises 33 bytes and one follows. The type is already known when the value
    // fails to decode, and the broken value never reaches vchDefaultKey.
    EXPECT_EQ(strType, "defaultkey");

    LOCK(wallet.cs_wallet);
    EXPECT_EQ(wallet.mapKeyMetadata[k1.pub.GetID()].nCreateTime, 888);
    ASSERT_EQ(wallet.stealthAddresses.size(), 1u);
    EXPECT_EQ(wallet.stealthAddresses.begin()->label, "first");
    EXPECT_TRUE(wallet.HaveCScript(CScriptID(script520)));
    EXPECT_FALSE(wallet.HaveCScript(CScriptID(script521)));
    EXPECT_FALSE(wallet.vchDefaultKey.IsValid());
}

TEST_F(ReadKeyValueTest, VersionTenThreeHundredCountsAsThreeHundred)
{
    // Just this one number is translated; its neighbour 10301 passes through unchanged. The later
    // record also replaces the earlier version in the scan state.
    EXPECT_TRUE(Feed(std::string("version"), 10300));
    EXPECT_EQ(wss.nFileVersion, 300);
    EXPECT_TRUE(Feed(std::string("version"), 10301));
    EXPECT_EQ(wss.nFileVersion, 10301);
}

TEST_F(WalletLoadTest, AccountingEntryNumbersContinueTheFile)
{
    {
        CWalletDB db(WALLET_FILE, "cr+");
        CAccountingEntry entry;
        entry.nOrderPos = 0;
        // Written out of order, with the highest number in the middle, so that neither the last
        // one written nor the count of three could pass for the expected 7.
        for (uint64_t n : {3, 7, 2})
            ASSERT_TRUE(db.WriteAccountingEntry(n, entry));
    }
    // The counter is a global of the process. Clearing it makes sure the 7 below comes from the
    // file and not from earlier writes.
    nLastAccountingEntryNumber = 0;
    CWallet wallet(WALLET_FILE);
    bool fFirstRun;
    ASSERT_EQ(wallet.LoadWallet(fFirstRun), WALLET_LOAD_OK);
    EXPECT_EQ(nLastAccountingEntryNumber, 7u);
    {
        LOCK(wallet.cs_wallet);
        EXPECT_EQ(wallet.laccentries.size(), 3u);
        // All three entries have position 0 and all three are kept, so equal positions do not
        // replace one another.
        EXPECT_EQ(wallet.wtxOrdered.size(), 3u);
    }
    CWalletDB db(WALLET_FILE);
    // Takes the next number after the highest loaded, 7 + 1 = 8. Had the counter started again
    // from 0, new entries could overwrite stored ones.
    ASSERT_TRUE(db.WriteAccountingEntry_Backend(CAccountingEntry()));
    EXPECT_TRUE(db.Exists(std::make_pair(std::string("acentry"), std::make_pair(std::string(""), (uint64_t)8))));
}

// An entry that does not decode is met only by the listings after the walk:
// the wallet still loads, with a warning result, and keeps what was listed.
TEST_F(WalletLoadTest, UndecodableAccountingEntryGivesNoncritical)
{
    // A transaction without position comes first (type "tx" sorts first), so
    // the walk itself no longer decodes entries.
    struct Case {
        const char* name;
        const char* badAccount; // "" is listed by the reordering too
        size_t nListed;         // what sorts before it ("" before "a")
    };
    const Case cases[] = {
        {"found while listing", "b", 1},
        {"found while reordering", "", 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string strFile = strprintf("entries%d.dat", n++);
        CWalletTx wtx(nullptr, CTransaction());
        {
            CWalletDB db(strFile, "cr+");
            CTransaction tx;
            // One input, with a previous output that is not null, and one output make a
            // transaction the load accepts. A rejected one would not be in mapWallet at the end.
            tx.vin.push_back(CTxIn(COutPoint(uint256(9), 0)));
            tx.vout.push_back(CTxOut(COIN, CScript() << OP_TRUE));
            wtx = CWalletTx(nullptr, tx);
            // -1 marks the transaction as having no position, which makes the load reorder the
            // wallet.
            wtx.nOrderPos = -1;
            ASSERT_TRUE(db.WriteTx(wtx.GetHash(), wtx));
            CAccountingEntry good;
            good.strAccount = "a";
            good.nOrderPos = 1;
            ASSERT_TRUE(db.WriteAccountingEntry(1, good));
            // The vector is stored as three bytes, its length 2 and then 1 and 2, too few for an
            // entry. Write takes them as they are, so the fault appears only on reading.
            ASSERT_TRUE(db.Write(std::make_pair(std::string("acentry"), std::make_pair(std::string(c.badAccount), (uint64_t)2)),
                                 std::vector<unsigned char>{1, 2}));
        }
        CWallet wallet(strFile);
        bool fFirstRun;
        DebugLogMark mark;
        EXPECT_EQ(wallet.LoadWallet(fFirstRun), WALLET_LOAD_NONCRITICAL) << c.name;
        EXPECT_TRUE(Contains(mark.Since(), "Error reading wallet database: accounting entries could not be listed: "))
            << c.name << mark.Since();
        LOCK(wallet.cs_wallet);
        EXPECT_EQ(wallet.mapWallet.size(), 1u) << c.name;
        // With "b" broken, the entry of "a" is listed before the failure; with the broken one
        // sorted ahead of "a", nothing is.
        EXPECT_EQ(wallet.laccentries.size(), c.nListed) << c.name;
    }
}
