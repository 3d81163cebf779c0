// Keys across the wallet's boundary through the command table: single keys,
// watched scripts, fresh key pairs and the wallet dump file, over a
// file-backed wallet on the test-only chain.

#include "rpcdump.h"

#include "base58.h"
#include "chainstate.h"
#include "jsonwriter.h"
#include "rpcserver.h"
#include "utilstrencodings.h"
#include "wallet.h"

#include "test/lib/jsonutil.h"
#include "test/lib/testutil.h"
#include "test/wallet/wallet_chain_fixture.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

using namespace json_spirit;
namespace fs = boost::filesystem;

namespace {

// The chain's secret text of 32 raw bytes (compressed form), made without
// CKey so that secrets CKey refuses can be written.
std::string SecretText(const std::vector<unsigned char>& vch32)
{
    // The payload is the chain's secret prefix, the 32 bytes and a closing byte 1 that marks the
    // compressed form. EncodeBase58Check adds a correct checksum, so a refusal of this text comes
    // from the value of the secret and not from a damaged encoding.
    std::vector<unsigned char> payload = Params().Base58Prefix(CChainParams::SECRET_KEY);
    payload.insert(payload.end(), vch32.begin(), vch32.end());
    payload.push_back(1);
    return EncodeBase58Check(payload);
}

// Reads in binary, so the bytes compare exactly. A file that cannot be opened gives an empty
// string and no error; a caller comparing contents has to rule that out first.
std::string ReadFile(const fs::path& path)
{
    std::ifstream f(path.string(), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Runs the commands on the fixture's wallet by pointing the global pwalletMain at it for the
// length of a test. Tests that open further wallets move the pointer themselves and set it back.
class RPCDumpTest : public WalletChainTest
{
protected:
    // The global wallet pointer and staking-only flag as they were before the test; TearDown puts
    // them back, so a test may leave either changed.
    CWallet* saved = nullptr;
    bool fSavedFlag = false;

    // Files of the tests that are not the node's: outside the data directory.
    fs::path outside;

    // Where the wallet file lives.
    static fs::path DataDir() { return GetDataDir(); }

    void SetUp() override
    {
        WalletChainTest::SetUp();
        outside = MakeUniqueTempDir("tavrin_dump");
        saved = pwalletMain;
        fSavedFlag = fWalletUnlockStakingOnly;
        // Only borrowed: pwallet goes on owning the wallet.
        pwalletMain = pwallet.get();
    }
    void TearDown() override
    {
        // The globals are restored before the base class's teardown, so pwalletMain no longer
        // refers to this test's wallet while that runs.
        pwalletMain = saved;
        fWalletUnlockStakingOnly = fSavedFlag;
        fs::remove_all(outside);
        WalletChainTest::TearDown();
    }

    // The reply as compact JSON, or "code message".
    static std::string Call(const std::string& method, const std::string& params)
    {
        // Stays unused when the command throws: RPCOutcome then gives the error text, which is
        // returned in place of the JSON. Tests can therefore compare success and failure as plain
        // strings, such as "null" against "-5 Invalid private key".
        Value result;
        const std::string outcome =
            RPCOutcome([&] { result = tableRPC.execute(method, ReadJSON(params).get_array()); });
        return outcome == "ok" ? write_string(result, false) : outcome;
    }
    // Makes a JSON string literal, quotes and escapes included, so that paths, addresses and
    // labels can be joined into the parameter text of Call.
    static std::string Quote(const std::string& s) { return write_string(Value(s), false); }

    std::string Label(const CTxDestination& dest) const
    {
        LOCK(pwallet->cs_wallet);
        auto it = pwallet->mapAddressBook.find(dest);
        return it == pwallet->mapAddressBook.end() ? "<none>" : it->second;
    }
};

} // namespace

// Checks both directions on the same table. Space, control bytes, bytes from 0x80 up and the
// percent sign become % and two lower-case hex digits: "a b%" gives "a%20b%25". The byte 0x7f
// passes unchanged.
TEST(DumpFileText, EscapeAndDecode)
{
    struct Case {
        std::string label;
        std::string escaped;
    };
    const Case cases[] = {
        {"a b%", "a%20b%25"},
        {"\xc8", "%c8"},
        {"\x7f", "\x7f"},
        {"", ""},
        {"tab\there\n", "tab%09here%0a"},
        {"\xc3\x88t\xc3\xa9", "%c3%88t%c3%a9"},
        {"!~=#", "!~=#"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EscapeDumpString(c.label), c.escaped) << c.escaped;
        EXPECT_EQ(DecodeDumpString(c.escaped), c.label) << c.escaped;
        // A dump line separates its fields by spaces, so a space left in a label would cut it in
        // two on import.
        EXPECT_EQ(EscapeDumpString(c.label).find(' '), std::string::npos);
    }
    // Either case decodes; a short tail stays as it is.
    const std::pair<std::string, std::string> decodes[] = {
        {"%4A", "J"}, {"%4a", "J"}, {"100%", "100%"}, {"%4", "%4"}, {"x%", "x%"}, {"%%41", "T1"}, // any characters give digit values
    };
    // In "%%41" the first three characters form one escape: the second % counts as digit 5 and the
    // 4 as 4, which makes 0x54, "T", and the "1" is left over. In "100%" and "%4" fewer than two
    // characters follow the percent sign, so nothing is decoded.
    for (const auto& d : decodes)
        EXPECT_EQ(DecodeDumpString(d.first), d.second) << d.first;
}

// Four date-and-time formats and a bare date are read as UTC. 1493634030 is midnight, 1493596800,
// plus 37230 seconds for 10:20:30. Text that fits no format gives 1 and not an error, the same
// value as one second after the epoch; times before 1970 stay negative.
TEST(DumpFileText, DecodeDumpTime)
{
    const std::pair<std::string, int64_t> cases[] = {
        {"2017-05-01T10:20:30Z", 1493634030},
        {"2017-05-01 10:20:30", 1493634030},
        {"2017/05/01 10:20:30", 1493634030},
        {"01.05.2017 10:20:30", 1493634030},
        {"2017-05-01", 1493596800}, // midnight UTC
        {"1970-01-01T00:00:01Z", 1},
        {"1969-12-31T23:59:59Z", -1},
        // none of the formats: older than every block
        {"yesterday", 1},
        {"", 1},
        {"2017-13-45T00:00:00Z", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeDumpTime(c.first), c.second) << c.first;
    // The conversion counts seconds from the start of 1970, so 90 seconds after it is 90.
    EXPECT_EQ(pt_to_time_t(boost::posix_time::ptime(boost::gregorian::date(1970, 1, 1), boost::posix_time::seconds(90))), 90);
}

// Refusals come first, while the wallet does not hold the key, so each can be checked to have
// stored nothing. The successful import, a repeated import and the export then build on one
// another and must keep this order.
TEST_F(RPCDumpTest, ImportPrivKeyAndDumpPrivKey)
{
    CKey fresh;
    ASSERT_TRUE(fresh.MakeNewKey(true));
    const std::string strSecret = CtavrincoinSecret(fresh).ToString();
    const CKeyID id = fresh.GetPubKey().GetID();
    const std::string strAddr = CtavrincoinAddress(id).ToString();

    // A valid secret lies between 1 and n - 1, so zero and the order n are the nearest values
    // outside the range at either end.
    std::vector<unsigned char> zero(32, 0);
    // The curve order n: not below it.
    const std::vector<unsigned char> order =
        ParseHex("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141");
    struct Case {
        std::string params;
        bool fStakingOnly;
        std::string outcome;
    };
    // The address is well-formed Base58Check but carries another prefix than a secret. The two
    // staking-only rows show the order of checks: a bad secret gives -5 even then, and only a good
    // one gets as far as -13.
    const Case cases[] = {
        {"[\"notasecret\"]", false, "-5 Invalid private key"},
        {"[" + Quote(SecretText(zero)) + "]", false, "-5 Invalid private key"},
        {"[" + Quote(SecretText(order)) + "]", false, "-5 Invalid private key"},
        {"[" + Quote(strAddr) + "]", false, "-5 Invalid private key"},
        // the secret is parsed first
        {"[\"notasecret\"]", true, "-5 Invalid private key"},
        {"[" + Quote(strSecret) + "]", true, "-13 Wallet is unlocked for staking only."},
        {"[" + Quote(strSecret) + ", 5]", false, "-1 value is type int, expected str"},
        {"[" + Quote(strSecret) + ", \"x\", \"yes\"]", false, "-1 value is type str, expected bool"},
    };
    for (const Case& c : cases) {
        fWalletUnlockStakingOnly = c.fStakingOnly;
        EXPECT_EQ(Call("importprivkey", c.params), c.outcome) << c.params;
        // Reset for each row, so that one row's flag cannot decide the next one's outcome.
        fWalletUnlockStakingOnly = false;
        // Several rows pass the real secret, so a label or key stored ahead of the refusal would
        // show up here.
        EXPECT_EQ(Label(id), "<none>") << c.params;
        EXPECT_FALSE(pwallet->HaveKey(id)) << c.params;
    }

    // Imported without a rescan: creation time 1, which every rescan honours.
    EXPECT_EQ(Call("importprivkey", "[" + Quote(strSecret) + ", \"mine\", false]"), "null");
    EXPECT_TRUE(pwallet->HaveKey(id));
    EXPECT_EQ(Label(id), "mine");
    {
        LOCK(pwallet->cs_wallet);
        EXPECT_EQ(pwallet->mapKeyMetadata[id].nCreateTime, 1);
        EXPECT_EQ(pwallet->nTimeFirstKey, 1);
    }
    // Again: only the label changes, to "" without one.
    EXPECT_EQ(Call("importprivkey", "[" + Quote(strSecret) + "]"), "null");
    EXPECT_EQ(Label(id), "");

    // The export gives back exactly the text that was imported, so the compressed form of the key
    // survived storage as well.
    EXPECT_EQ(Call("dumpprivkey", "[" + Quote(strAddr) + "]"), Quote(strSecret));
    // Both addresses are well formed but built from the made-up hash 7. The first names a key the
    // wallet lacks (-4), the second a script and so no key at all (-3).
    const std::string strUnknown = CtavrincoinAddress(CKeyID(uint160(7))).ToString();
    const std::string strScript = CtavrincoinAddress(CScriptID(uint160(7))).ToString();
    const std::pair<std::string, std::string> dumps[] = {
        {"[\"x\"]", "-5 Invalid Tavrin address"},
        {"[" + Quote(strScript) + "]", "-3 Address does not refer to a key"},
        {"[" + Quote(strUnknown) + "]", "-4 Private key for address " + strUnknown + " is not known"},
        {"[1]", "-1 value is type int, expected str"},
        {"[]", "-1 dumpprivkey <tavrinaddress>\nReveals the private key corresponding to <tavrinaddress>."},
    };
    for (const auto& d : dumps)
        EXPECT_EQ(Call("dumpprivkey", d.first), d.second) << d.first;
    fWalletUnlockStakingOnly = true;
    EXPECT_EQ(Call("dumpprivkey", "[" + Quote(strAddr) + "]"), "-13 Error: Wallet is unlocked for staking only.");
}

// Tells apart the two reasons for finding no transactions: a rescan that was turned off, and one
// passed over because the key is already held.
TEST_F(RPCDumpTest, ImportPrivKeyRescansTheChain)
{
    chain.AddBlocks(3); // coinbases pay test key 0
    // The first import turns the rescan off, so the key is held while the wallet has not been
    // searched for it.
    const std::string strSecret = CtavrincoinSecret(TestKey(0)).ToString();
    EXPECT_EQ(Call("importprivkey", "[" + Quote(strSecret) + ", \"\", false]"), "null");
    size_t nBefore;
    {
        LOCK(pwallet->cs_wallet);
        nBefore = pwallet->mapWallet.size();
    }
    // A held key never rescans; a fresh wallet with rescan finds the blocks.
    EXPECT_EQ(Call("importprivkey", "[" + Quote(strSecret) + "]"), "null");
    {
        LOCK(pwallet->cs_wallet);
        EXPECT_EQ(pwallet->mapWallet.size(), nBefore);
    }
    // A wallet on its own file that does not hold the key yet. The same call, with the rescan left
    // at its default, now has to find the coinbases of the three added blocks.
    std::unique_ptr<CWallet> second = OpenWallet("second.dat");
    pwalletMain = second.get();
    EXPECT_EQ(Call("importprivkey", "[" + Quote(strSecret) + "]"), "null");
    {
        LOCK(second->cs_wallet);
        EXPECT_GE(second->mapWallet.size(), 3u);
    }
    // Set back while the second wallet still exists; it is destroyed at the end of this scope,
    // before TearDown runs.
    pwalletMain = pwallet.get();
}

// On a locked wallet importprivkey stores the label before it tries to add the key, so the error
// leaves an address book entry without a key. The other three commands stop at the lock.
TEST_F(RPCDumpTest, ImportPrivKeyOnALockedWalletKeepsTheLabel)
{
    ASSERT_TRUE(pwallet->EncryptWallet(SecureString("pass")));
    ASSERT_TRUE(pwallet->IsLocked());
    CKey fresh;
    ASSERT_TRUE(fresh.MakeNewKey(true));
    const CKeyID id = fresh.GetPubKey().GetID();
    EXPECT_EQ(Call("importprivkey", "[" + Quote(CtavrincoinSecret(fresh).ToString()) + ", \"kept\"]"),
              "-4 Error adding key to wallet");
    EXPECT_EQ(Label(id), "kept");
    EXPECT_FALSE(pwallet->HaveKey(id));
    EXPECT_EQ(Call("dumpprivkey", "[" + Quote(CtavrincoinAddress(id).ToString()) + "]"),
              "-13 Error: Please enter the wallet passphrase with walletpassphrase first.");
    EXPECT_EQ(Call("dumpwallet", "[" + Quote((DataDir() / "x.txt").string()) + "]"),
              "-13 Error: Please enter the wallet passphrase with walletpassphrase first.");
    // The file does not exist, yet the answer is about the passphrase and not about opening: the
    // lock is checked first.
    EXPECT_EQ(Call("importwallet", "[" + Quote((DataDir() / "x.txt").string()) + "]"),
              "-13 Error: Please enter the wallet passphrase with walletpassphrase first.");
    // The refused dump must not have created its target either.
    EXPECT_FALSE(fs::exists(DataDir() / "x.txt"));
}

TEST_F(RPCDumpTest, ImportAddress)
{
    // A key the fixture's wallet already holds; its address cannot be added as watch-only.
    const CKeyID own = TestKey(1).GetPubKey().GetID();
    CKey other;
    ASSERT_TRUE(other.MakeNewKey(true));
    const CKeyID foreign = other.GetPubKey().GetID();
    const std::string strForeign = CtavrincoinAddress(foreign).ToString();
    struct Case {
        std::string params;
        std::string outcome;
    };
    // "abc" has an odd number of digits, "0g" a character that is not hex, and "" no bytes at all.
    // None of them is an address, so all three fail as scripts too.
    const Case cases[] = {
        {"[" + Quote(CtavrincoinAddress(own).ToString()) + "]",
         "-4 The wallet already contains the private key for this address or script"},
        {"[\"abc\"]", "-5 Invalid Tavrin address or script"},
        {"[\"0g\"]", "-5 Invalid Tavrin address or script"},
        {"[\"\"]", "-5 Invalid Tavrin address or script"},
        {"[" + Quote(strForeign) + ", 1]", "-1 value is type int, expected str"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Call("importaddress", c.params), c.outcome) << c.params;
    // The refusal comes before the label is touched.
    EXPECT_EQ(Label(own), "<none>");

    EXPECT_EQ(Call("importaddress", "[" + Quote(strForeign) + ", \"watch\", false]"), "null");
    EXPECT_TRUE(pwallet->HaveWatchOnly(GetScriptForDestination(foreign)));
    EXPECT_EQ(Label(foreign), "watch");
    // Already watched: the label alone changes.
    EXPECT_EQ(Call("importaddress", "[" + Quote(strForeign) + ", \"again\", false]"), "null");
    EXPECT_EQ(Label(foreign), "again");
    // Any hex is taken as script bytes, without a label.
    EXPECT_EQ(Call("importaddress", "[\"6a01ff\", \"ignored\", false]"), "null");
    const std::vector<unsigned char> raw = ParseHex("6a01ff");
    // The script is watched byte for byte as given.
    EXPECT_TRUE(pwallet->HaveWatchOnly(CScript(raw.data(), raw.data() + raw.size())));
    LOCK(pwallet->cs_wallet);
    // A raw script has no destination to look up here, so the whole address book is searched for
    // the label.
    for (const auto& item : pwallet->mapAddressBook)
        EXPECT_NE(item.second, "ignored");
}

// The reply holds a private key and its public key as hex, and the test derives the second from
// the first to show that they belong together.
TEST_F(RPCDumpTest, MakeKeyPair)
{
    const Value a = tableRPC.execute("makekeypair", Array());
    // No hex text can begin with this prefix, so the search has to end without a match, and the
    // command still returns a usable pair.
    const Value b = tableRPC.execute("makekeypair", ReadJSON("[\"no-key-starts-like-this\"]").get_array());
    for (const Value& v : {a, b}) {
        const Object& o = v.get_obj();
        ASSERT_EQ(o.size(), 2u);
        EXPECT_EQ(o[0].name_, "PrivateKey");
        EXPECT_EQ(o[1].name_, "PublicKey");
        const std::string priv = o[0].value_.get_str(), pub = o[1].value_.get_str();
        // 428 digits are 214 bytes of encoded private key. 130 digits are 65 bytes: the 04 that
        // marks an uncompressed public key and two coordinates of 32 bytes.
        EXPECT_EQ(priv.size(), 428u);
        EXPECT_EQ(pub.size(), 130u);
        EXPECT_EQ(pub.substr(0, 2), "04");
        EXPECT_EQ(priv, HexStr(ParseHex(priv))); // lower-case hex
        CKey key;
        const std::vector<unsigned char> der = ParseHex(priv);
        // Loaded as an uncompressed key, so that GetPubKey yields the 65-byte form printed in the
        // reply; the compressed form would not match it.
        ASSERT_TRUE(key.SetPrivKey(CPrivKey(der.begin(), der.end()), false));
        const CPubKey derived = key.GetPubKey();
        EXPECT_EQ(HexStr(derived.begin(), derived.end()), pub);
    }
    EXPECT_NE(write_string(a, false), write_string(b, false));
    EXPECT_EQ(Call("makekeypair", "[5]"), "-1 value is type int, expected str");
    EXPECT_EQ(Call("makekeypair", "[\"a\", \"b\"]").substr(0, 26), "-1 makekeypair [prefix]\nMa");
}

// A full round trip: dump one wallet, check the file line by line, import it into a second wallet,
// import it again, add a hand-written file and reload. Each stage relies on the wallet state the
// one before it left.
TEST_F(RPCDumpTest, DumpWalletAndImportWallet)
{
    chain.AddBlocks(2);
    // Keys of one birth time, so the id order decides; labels that need escaping.
    std::vector<CKeyID> ids;
    const std::string labels[] = {"a b%", "\xc3\x88", "\x7f", ""};
    {
        // Takes cs_main before cs_wallet, in one statement; code that needs both locks must keep
        // to one order or risk a deadlock.
        LOCK2(cs_main, pwallet->cs_wallet);
        for (int n = 0; n < 4; n++) {
            CKey key;
            // Keys 0 and 2 are compressed, 1 and 3 uncompressed, so the dump has to write both
            // forms of secret.
            ASSERT_TRUE(key.MakeNewKey(n % 2 == 0));
            // The time is set before the key is added, so the wallet never holds this key without
            // it.
            pwallet->mapKeyMetadata[key.GetPubKey().GetID()].nCreateTime = 1600000000;
            ASSERT_TRUE(pwallet->AddKeyPubKey(key, key.GetPubKey()));
            // The last label is empty, yet the address has a book entry. It must be dumped as
            // "label=" and not as a change key.
            ASSERT_TRUE(pwallet->SetAddressBookName(key.GetPubKey().GetID(), labels[n]));
            ids.push_back(key.GetPubKey().GetID());
        }
    }
    const fs::path out = outside / ("dump-" + std::to_string(getpid()) + ".txt");
    // Under this mask a newly created file would commonly end up as 0644, so the 0600 found below
    // has to come from the command. The mask belongs to the whole process and is put back straight
    // after the call.
    const mode_t oldMask = umask(022);
    EXPECT_EQ(Call("dumpwallet", "[" + Quote(out.string()) + "]"), "null");
    umask(oldMask);
    struct stat st;
    ASSERT_EQ(stat(out.string().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string text = ReadFile(out);

    std::vector<std::string> lines;
    std::stringstream ss(text);
    for (std::string line; std::getline(ss, line);)
        lines.push_back(line);
    // Five header lines, the last of them blank, then a blank line and the end marker make seven
    // even without keys. The fixed indexes below depend on this.
    ASSERT_GE(lines.size(), 7u);
    // Compares only the first 32 characters, since what follows them is not fixed here.
    EXPECT_EQ(lines[0].compare(0, 32, "# Wallet dump created by Tavrin "), 0);
    {
        LOCK(cs_main);
        EXPECT_EQ(lines[2], strprintf("# * Best block at time of backup was %i (%s),", nBestHeight, hashBestChain.ToString().c_str()));
        EXPECT_EQ(lines[3], "#   mined on " + DateTimeStrFormat("%Y-%m-%dT%H:%M:%SZ", pindexBest->GetBlockTime()));
    }
    EXPECT_EQ(lines[4], "");
    EXPECT_EQ(lines[lines.size() - 2], "");
    EXPECT_EQ(lines.back(), "# End of dump");

    // The four labelled keys, in id order (little-endian numbers), one after
    // the other since they share their birth time.
    std::vector<CKeyID> sorted = ids;
    // Uses the ordering of CKeyID itself, which the dump also follows among keys of equal birth
    // time.
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> labelled;
    // 2020-09-13T12:26:40Z is 1600000000, the time given to the four keys; together with "label="
    // it picks out their lines.
    for (const std::string& line : lines)
        if (line.find(" 2020-09-13T12:26:40Z label=") != std::string::npos)
            labelled.push_back(line);
    ASSERT_EQ(labelled.size(), 4u);
    // Looked up by id, because the keys are random and their order in the file changes from run to
    // run.
    const std::map<CKeyID, std::string> escaped = {
        {ids[0], "a%20b%25"}, {ids[1], "%c3%88"}, {ids[2], "\x7f"}, {ids[3], ""}};
    for (size_t n = 0; n < 4; n++) {
        CKey key;
        ASSERT_TRUE(pwallet->GetKey(sorted[n], key));
        EXPECT_EQ(labelled[n], CtavrincoinSecret(key).ToString() + " 2020-09-13T12:26:40Z label=" + escaped.at(sorted[n]) +
                                   " # addr=" + CtavrincoinAddress(sorted[n]).ToString());
    }
    // Test key 1 has no label and is not in the pool.
    EXPECT_NE(text.find(" change=1 # addr=" + CtavrincoinAddress(TestKey(1).GetPubKey().GetID()).ToString() + "\n"),
              std::string::npos);

    // Into a second wallet: every key and label; then again, every key skipped.
    std::unique_ptr<CWallet> second = OpenWallet("second.dat");
    pwalletMain = second.get();
    EXPECT_EQ(Call("importwallet", "[" + Quote(out.string()) + "]"), "null");
    for (size_t n = 0; n < 4; n++) {
        EXPECT_TRUE(second->HaveKey(ids[n]));
        LOCK(second->cs_wallet);
        EXPECT_EQ(second->mapAddressBook[ids[n]], labels[n]);
        EXPECT_EQ(second->mapKeyMetadata[ids[n]].nCreateTime, 1600000000);
    }
    EXPECT_TRUE(second->HaveKey(TestKey(1).GetPubKey().GetID()));
    {
        LOCK(second->cs_wallet);
        // Counted and not read through operator[], which would create the entry. A key dumped with
        // change=1 arrives without a label.
        EXPECT_EQ(second->mapAddressBook.count(TestKey(1).GetPubKey().GetID()), 0u);
    }
    // Set just before the second import, so that the log text checked comes from that call. Keys
    // already present are logged and skipped, and the call still succeeds.
    DebugLogMark mark;
    EXPECT_EQ(Call("importwallet", "[" + Quote(out.string()) + "]"), "null");
    EXPECT_NE(mark.Since().find("Skipping import of " + CtavrincoinAddress(ids[0]).ToString() + " (key already present)"),
              std::string::npos);

    // Hand-made lines: a date alone, an unreadable time, the markers' order,
    // two spaces (an empty time field), a zero secret and lines too short.
    CKey k1, k2, k3, k4;
    ASSERT_TRUE(k1.MakeNewKey(true) && k2.MakeNewKey(true) && k3.MakeNewKey(false) && k4.MakeNewKey(true));
    const fs::path hand = outside / ("hand-" + std::to_string(getpid()) + ".txt");
    {
        // The inner scope closes the file, and so flushes it, before the import reads it.
        std::ofstream f(hand.string());
        f << "# comment\n\n"
          << CtavrincoinSecret(k1).ToString() << " 2017-05-01\n"
          << CtavrincoinSecret(k2).ToString() << " whenever reserve=1 label=x\n"
          << CtavrincoinSecret(k3).ToString() << " 2017-05-01 label=x reserve=1\n"
          << CtavrincoinSecret(k4).ToString() << "  2017-05-01 label=y\n"
          << SecretText(std::vector<unsigned char>(32, 0)) << " 2017-05-01\n"
          << CtavrincoinSecret(k1).ToString() << "\n";
    }
    // Lines that cannot be used do not fail the import: the zero secret and the line without a
    // time are passed over, and the rest is taken in.
    EXPECT_EQ(Call("importwallet", "[" + Quote(hand.string()) + "]"), "null");
    {
        LOCK(second->cs_wallet);
        EXPECT_EQ(second->mapKeyMetadata[k1.GetPubKey().GetID()].nCreateTime, 1493596800);
        // A line without any marker still gets a book entry, with an empty label; at() would throw
        // if there were none.
        EXPECT_EQ(second->mapAddressBook.at(k1.GetPubKey().GetID()), "");
        EXPECT_EQ(second->mapKeyMetadata[k2.GetPubKey().GetID()].nCreateTime, 1);
        // The later marker wins. For k2 label=x follows reserve=1, so the label is stored; for k3
        // the order is reversed, and no entry is made.
        EXPECT_EQ(second->mapAddressBook.at(k2.GetPubKey().GetID()), "x");
        EXPECT_EQ(second->mapAddressBook.count(k3.GetPubKey().GetID()), 0u);
        // The second space makes the time field empty, which reads as 1. The date then stands
        // where markers are expected and has no effect, while label=y after it still counts.
        EXPECT_EQ(second->mapKeyMetadata[k4.GetPubKey().GetID()].nCreateTime, 1);
        EXPECT_EQ(second->mapAddressBook.at(k4.GetPubKey().GetID()), "y");
        // The wallet's earliest key time follows the smallest time imported, here the 1 of k2 and
        // k4.
        EXPECT_EQ(second->nTimeFirstKey, 1);
    }
    // The stored records carry the creation times: a reload keeps them.
    second.reset();
    second = OpenWallet("second.dat");
    {
        LOCK(second->cs_wallet);
        EXPECT_EQ(second->mapKeyMetadata[k1.GetPubKey().GetID()].nCreateTime, 1493596800);
        EXPECT_EQ(second->mapKeyMetadata[k2.GetPubKey().GetID()].nCreateTime, 1);
        EXPECT_EQ(second->mapKeyMetadata[ids[0]].nCreateTime, 1600000000);
    }
    pwalletMain = pwallet.get();
}

// Covers targets that must be refused without being touched, sources that must not be read, and
// last the one case where an existing file may be replaced. Every refusal gives the same message,
// whatever its cause.
TEST_F(RPCDumpTest, DumpFileTargetsRefused)
{
    const fs::path base = outside;
    const std::string tag = std::to_string(getpid());
    const fs::path wallet = DataDir() / WALLET_FILE;
    const fs::path link = base / ("link-" + tag);
    const fs::path fifo = base / ("fifo-" + tag);
    const fs::path dir = base / ("dir-" + tag);
    const fs::path existing = base / ("old-" + tag);
    // Opening this path normally would lead to the wallet file itself, so a dump written through
    // it would overwrite the wallet.
    fs::create_symlink(wallet, link);
    // Opening a FIFO normally waits for the other end, and no one opens it here: a command that
    // did not refuse it would hang the test.
    ASSERT_EQ(mkfifo(fifo.string().c_str(), 0600), 0);
    fs::create_directory(dir);
    {
        std::ofstream f(existing.string());
        f << "old";
    }
    const std::string walletBytes = ReadFile(wallet);
    // ReadFile returns "" on failure, and two empty strings would make the later comparison pass
    // without proving anything.
    ASSERT_FALSE(walletBytes.empty());

    const std::string CANNOT = "-8 Cannot open wallet dump file";
    const std::pair<std::string, fs::path> dumps[] = {
        {"the wallet", wallet},
        {"a link to it", link},
        {"a directory", dir},
        {"a FIFO", fifo},
        {"a missing directory", base / ("missing-" + tag) / "dump.txt"},
        {"a new file in the data directory's missing subdirectory", DataDir() / "none" / "x"},
    };
    for (const auto& d : dumps)
        EXPECT_EQ(Call("dumpwallet", "[" + Quote(d.second.string()) + "]"), CANNOT) << d.first;
    EXPECT_EQ(ReadFile(wallet), walletBytes);
    // The link must neither be followed nor be replaced by a dump file.
    EXPECT_TRUE(fs::is_symlink(link));

    // /dev/zero can be opened but never ends, so an import that went by opening alone would read
    // without limit.
    const std::pair<std::string, fs::path> imports[] = {
        {"a FIFO", fifo}, {"a directory", dir}, {"a missing file", base / ("missing-" + tag)}, {"a device", "/dev/zero"}};
    for (const auto& i : imports)
        EXPECT_EQ(Call("importwallet", "[" + Quote(i.second.string()) + "]"), CANNOT) << i.first;

    // Outside the data directory a complete dump replaces an existing file
    // and leaves nothing beside it.
    EXPECT_EQ(Call("dumpwallet", "[" + Quote(existing.string()) + "]"), "null");
    EXPECT_NE(ReadFile(existing).find("# End of dump\n"), std::string::npos);
    // Counts names that begin with the target's name. A leftover temporary file named after the
    // target would raise the count above the one expected.
    size_t nBeside = 0;
    for (const auto& entry : fs::directory_iterator(base))
        if (entry.path().filename().string().find("old-" + tag) == 0)
            nBeside++;
    EXPECT_EQ(nBeside, 1u);
}

// Follows one address, a, from its creation through listing, export of its secrets and import into
// two more wallets, and ends with the refusals of a locked wallet.
TEST_F(RPCDumpTest, StealthAddressCommands)
{
    EXPECT_EQ(Call("liststealthaddresses", "[]"), "{}");
    const std::string a = ReadJSON(Call("getnewstealthaddress", "[\"first\"]")).get_str();
    const std::string b = ReadJSON(Call("getnewstealthaddress", "[]")).get_str();
    EXPECT_EQ(a.size(), 102u);
    EXPECT_NE(a, b);

    // Hidden or shown by the exact texts; a staking-only unlock shows none.
    const Object hidden = ReadJSON(Call("liststealthaddresses", "[\"false\"]")).get_obj();
    // The reply repeats the name "Stealth Address" for each entry. Object keeps its pairs in a
    // list, so both survive, which a map keyed by name would not allow.
    ASSERT_EQ(hidden.size(), 2u);
    std::set<std::string> listed;
    for (const Pair& p : hidden) {
        EXPECT_EQ(p.name_, "Stealth Address");
        listed.insert(p.value_.get_str());
    }
    // Compared as a set, so the order of listing does not matter. An address without a label still
    // ends in " - ".
    EXPECT_EQ(listed, (std::set<std::string>{a + " - first", b + " - "}));
    for (const char* hide : {"0", "n", "no", "-", "false"})
        EXPECT_EQ(Call("liststealthaddresses", std::string("[\"") + hide + "\"]"), write_string(Value(hidden), false)) << hide;
    EXPECT_EQ(Call("liststealthaddresses", "[true]"), "-1 value is type bool, expected str");
    fWalletUnlockStakingOnly = true;
    EXPECT_EQ(Call("liststealthaddresses", "[\"yes\"]"), "-1 Failed: Wallet must be unlocked.");
    EXPECT_EQ(Call("liststealthaddresses", "[\"no\"]"), write_string(Value(hidden), false));
    fWalletUnlockStakingOnly = false;

    std::string scanA, spendA;
    // "False" with a capital is not one of the hiding texts, so it shows the secrets just as "yes"
    // does.
    for (const char* show : {"False", "yes", "1"}) {
        const Object shown = ReadJSON(Call("liststealthaddresses", std::string("[\"") + show + "\"]")).get_obj();
        ASSERT_EQ(shown.size(), 2u) << show;
        for (const Pair& p : shown) {
            const Object& o = p.value_.get_obj();
            ASSERT_EQ(o.size(), 4u);
            EXPECT_EQ(o[0].name_, "Label        ");
            EXPECT_EQ(o[1].name_, "Address      ");
            EXPECT_EQ(o[2].name_, "Scan Secret  ");
            EXPECT_EQ(o[3].name_, "Spend Secret ");
            // Only the secrets of a are kept, for the imports below.
            if (o[1].value_.get_str() == a) {
                scanA = o[2].value_.get_str();
                spendA = o[3].value_.get_str();
            }
        }
    }
    // 64 hex digits are 32 bytes. The check also fails if a was never found in the listing, since
    // the strings would still be empty.
    ASSERT_EQ(scanA.size(), 64u);
    ASSERT_EQ(spendA.size(), 64u);

    // Into another wallet: imported, then the same again and a clash on the
    // scan key are refused with the set unchanged.
    std::unique_ptr<CWallet> second = OpenWallet("second.dat");
    pwalletMain = second.get();
    // A well-formed 32-byte secret that serves as a different spend key, so that its row clashes
    // with the stored address on the scan key alone.
    const std::string other = std::string(63, '1') + "7";
    struct Case {
        std::string params;
        std::string outcome;
    };
    const Case cases[] = {
        {"[" + Quote(scanA) + ", \"0OIl\"]", "-1 Could not decode spend secret as hex or base58."},
        {"[\"0OIl\", " + Quote(spendA) + "]", "-1 Could not decode scan secret as hex or base58."},
        {"[\"abcd\", " + Quote(spendA) + "]", "-1 Scan secret is not 32 bytes."},
        {"[" + Quote(scanA) + ", \"abcd\"]", "-1 Spend secret is not 32 bytes."},
        {"[" + Quote(std::string(64, '0')) + ", " + Quote(spendA) + "]", "-1 Could not get scan public key."},
        {"[" + Quote(scanA) + "]", "-1 importstealthaddress <scan_secret> <spend_secret> [label]\nImport an owned stealth addresses."},
        {"[" + Quote(scanA) + ", " + Quote(spendA) + ", \"moved\"]", "{\"result\":\"Success, imported " + a + "\"}"},
        {"[" + Quote(scanA) + ", " + Quote(spendA) + "]", "{\"result\":\"Import failed - stealth address exists.\"}"},
        {"[" + Quote(scanA) + ", " + Quote(other) + "]", "{\"result\":\"Import failed - stealth address exists.\"}"},
    };
    // The rows share one wallet and run in order: the two "exists" answers need the successful
    // import before them.
    for (const Case& c : cases)
        EXPECT_EQ(Call("importstealthaddress", c.params), c.outcome) << c.params;
    // Still one entry, labelled "moved": neither the repeat without a label nor the clash changed
    // it.
    EXPECT_EQ(Call("liststealthaddresses", "[]"), "{\"Stealth Address\":" + Quote(a + " - moved") + "}");

    // A payee's address gains its secrets: "updated", and owned from then on.
    pwalletMain = pwallet.get();
    std::unique_ptr<CWallet> third = OpenWallet("third.dat");
    // Stores the address with a label but without its secrets, so the wallet does not own it and
    // the listing stays empty.
    ASSERT_TRUE(third->UpdateStealthAddress(a, "payee", true));
    pwalletMain = third.get();
    EXPECT_EQ(Call("liststealthaddresses", "[]"), "{}");
    EXPECT_EQ(Call("importstealthaddress", "[" + Quote(scanA) + ", " + Quote(spendA) + "]"),
              "{\"result\":\"Success, updated " + a + "\"}");
    // The import gave no label, so the payee's label was replaced by an empty one.
    EXPECT_EQ(Call("liststealthaddresses", "[]"), "{\"Stealth Address\":" + Quote(a + " - ") + "}");

    // Sending: a text that is no stealth address is a result; the narration
    // is measured first.
    EXPECT_EQ(Call("sendtostealthaddress", "[\"nope\", 1]"), "{\"result\":\"Invalid Tavrin stealth address.\"}");
    // 25 characters, one over the limit. The address is invalid as well, but the narration is what
    // gets reported.
    EXPECT_EQ(Call("sendtostealthaddress", "[\"nope\", 1, null, null, " + Quote(std::string(25, 'n')) + "]"),
              "-1 Narration must be 24 characters or less.");
    EXPECT_EQ(Call("sendtostealthaddress", "[" + Quote(b) + ", 0]"), "-3 Invalid amount");

    // Locked: nothing stored.
    ASSERT_TRUE(third->EncryptWallet(SecureString("pw")));
    ASSERT_TRUE(third->IsLocked());
    // Listing without secrets works on a locked wallet, which gives a state to compare with after
    // the refusals.
    const std::string before = Call("liststealthaddresses", "[]");
    EXPECT_EQ(Call("getnewstealthaddress", "[]"), "-1 Failed: Wallet must be unlocked.");
    EXPECT_EQ(Call("liststealthaddresses", "[\"1\"]"), "-1 Failed: Wallet must be unlocked.");
    // Both secrets are well formed and the scan key is new, so the import gets as far as saving
    // and fails there. The unchanged listing below shows that the address was not left behind in
    // memory.
    EXPECT_EQ(Call("importstealthaddress", "[" + Quote(std::string(63, '2') + "9") + ", " + Quote(spendA) + "]"),
              "-1 Could not save to wallet.");
    EXPECT_EQ(Call("liststealthaddresses", "[]"), before);
    EXPECT_EQ(Call("sendtostealthaddress", "[" + Quote(b) + ", 1]"),
              "-13 Error: Please enter the wallet passphrase with walletpassphrase first.");
    pwalletMain = pwallet.get();
}

// The chain holds no stealth payments to this wallet, so each accepted height must report zero. A
// negative height and 99 are answered like no height at all, not refused.
TEST_F(RPCDumpTest, StealthRescans)
{
    chain.AddBlocks(4);
    const std::pair<std::string, std::string> cases[] = {
        {"[]", "{\"result\":\"Scan complete.\",\"found\":\"0 new stealth transactions.\"}"},
        {"[0]", "{\"result\":\"Scan complete.\",\"found\":\"0 new stealth transactions.\"}"},
        {"[-3]", "{\"result\":\"Scan complete.\",\"found\":\"0 new stealth transactions.\"}"},
        {"[99]", "{\"result\":\"Scan complete.\",\"found\":\"0 new stealth transactions.\"}"},
        {"[\"2\"]", "-1 value is type str, expected int"},
        {"[1, 2]", "-1 scanforstealthtxns [fromHeight]\nScan blockchain for owned stealth transactions."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Call("scanforstealthtxns", c.first), c.second) << c.first;
    // This command also takes a starting height, but its reply carries no count.
    EXPECT_EQ(Call("scanforalltxns", "[2]"), "{\"result\":\"Scan complete.\"}");
    // Without a wallet the command table itself answers that the method is disabled, so neither
    // scan gets to run on a null pointer.
    pwalletMain = nullptr;
    for (const char* method : {"scanforalltxns", "scanforstealthtxns"})
        EXPECT_EQ(Call(method, "[]"), "-32601 Method not found (disabled)") << method;
    pwalletMain = pwallet.get();
}
