/*
 * Pins how a script becomes 160-bit address ids and how the address index files transactions under
 * those ids. The table test runs ExtractAddressIds alone; the fixture tests connect, disconnect or
 * rebuild a block on a test chain and read the records back through CTxDB. Their lookups go
 * through the same extraction, so a fault there shows up in both groups. Connecting a block writes
 * records only if -addrindex is in mapArgs by then, while the rebuild test calls the block's own
 * method and sets no option.
 */
#include "addrindex.h"

#include "destination.h"
#include "hash.h"
#include "stealth.h"
#include "test/lib/chain/connectiontest.h"
#include "test/lib/testutil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The id of 8 to 20 bytes of push data: the bytes, zero-padded.
uint160 PaddedId(const std::vector<unsigned char>& data)
{
    uint160 id;
    // The copy has no bound of its own, so data must fit the 20 bytes of the id. Eight bytes of
    // 0xbb fill the first eight and leave twelve zero bytes behind them.
    memcpy(id.begin(), data.data(), data.size());
    return id;
}

std::vector<unsigned char> Bytes(size_t n, unsigned char c)
{
    return std::vector<unsigned char>(n, c);
}

// Takes the bytes as the script itself. Streaming a vector into a CScript would put a push opcode
// in front, so a push with a wrong length could not be built that way.
CScript Raw(const std::vector<unsigned char>& bytes)
{
    return CScript(bytes.data(), bytes.data() + bytes.size());
}

} // namespace

TEST(AddressIds, FromScripts)
{
    const std::vector<unsigned char> key1(33, 0x02), key2(33, 0x03);
    const CScript multisig = CScript() << OP_1 << key1 << key2 << OP_2 << OP_CHECKMULTISIG;
    const CScript shortData = CScript() << OP_RETURN << Bytes(7, 0xaa);
    const CScript truncated = Raw({0x4c, 0x30, 0x01, 0x02}); // PUSHDATA1 of 48 bytes, two there
    struct Case {
        const char* name;
        CScript script;
        std::vector<uint160> ids;
    };
    // Short pushes are kept as padded ids, while the 33-byte keys and the 40-byte push are hashed
    // to 160 bits. A script that yields no usable push, the empty one included, still gets one id:
    // the hash of the whole script.
    const Case cases[] = {
        {"key hash", CScript() << OP_DUP << OP_HASH160 << Bytes(20, 0x11) << OP_EQUALVERIFY << OP_CHECKSIG,
         {PaddedId(Bytes(20, 0x11))}},
        {"key", CScript() << key1 << OP_CHECKSIG, {Hash160(key1)}},
        {"script hash", CScript() << OP_HASH160 << Bytes(20, 0x22) << OP_EQUAL, {PaddedId(Bytes(20, 0x22))}},
        {"multisig", multisig, {Hash160(key1), Hash160(key2)}},
        {"8 data bytes", CScript() << OP_RETURN << Bytes(8, 0xbb), {PaddedId(Bytes(8, 0xbb))}},
        {"40 data bytes", CScript() << OP_RETURN << Bytes(40, 0xcc), {Hash160(Bytes(40, 0xcc))}},
        {"7 data bytes: the whole script", shortData, {Hash160(shortData.begin(), shortData.end())}},
        {"a push past the end", truncated, {Hash160(truncated.begin(), truncated.end())}},
        // A push of 255 bytes that are not there: the walk goes on after its
        // length byte, and finds the push the 255 bytes would have covered.
        {"a push past the end, then data", Raw({0x4c, 0xff}) + (CScript() << Bytes(9, 0xdd)), {PaddedId(Bytes(9, 0xdd))}},
        {"empty", CScript(), {Hash160(std::vector<unsigned char>())}},
    };
    for (const Case& c : cases) {
        std::vector<uint160> ids(1, uint160(7)); // appended to
        EXPECT_TRUE(ExtractAddressIds(c.script, ids)) << c.name;
        // Must stop the test on a mismatch, because begin() + 1 below is invalid if the call
        // emptied the vector. The multisig case expects 3: the entry put in beforehand and one id
        // for each key.
        ASSERT_EQ(ids.size(), c.ids.size() + 1) << c.name;
        EXPECT_EQ(std::vector<uint160>(ids.begin() + 1, ids.end()), c.ids) << c.name;
    }
}

namespace {

class AddressIndex : public ConnectionTest
{
protected:
    // Looks up the script's first id only. The result of the read is ignored, so an id without a
    // record comes back as an empty list.
    static std::vector<uint256> Listed(const CScript& script)
    {
        std::vector<uint160> ids;
        ExtractAddressIds(script, ids);
        CTxDB txdb("r");
        std::vector<uint256> hashes;
        txdb.ReadAddrIndex(ids.at(0), hashes);
        return hashes;
    }

    static size_t AddressRecords()
    {
        size_t n = 0;
        // Keys start with the length byte 3 and then "adr". The literal is split because \x would
        // otherwise take the hex digits "ad" as part of the escape.
        for (const auto& record : IndexContents())
            n += record.first.compare(0, 4, std::string("\x03" "adr", 4)) == 0;
        return n;
    }
};

} // namespace

TEST_F(AddressIndex, WrittenOnlyWithTheOption)
{
    const CTransaction fund = FundingTx(
        {CTxOut(COIN, TestKeyScript(0)), CTxOut(COIN, TestKeyScript(1)), CTxOut(COIN, TestKeyScript(2))},
        chain.Tip()->nTime);
    chain.AddBlock({fund});
    const CPubKey key3 = TestKey(3).GetPubKey();
    const std::vector<unsigned char> vchKey3(key3.begin(), key3.end());
    const CScript twice = CScript() << OP_1 << vchKey3 << vchKey3 << OP_2 << OP_CHECKMULTISIG;
    const CTransaction spend = Spend({TestCoin{fund, 0}}, {CTxOut(COIN / 2, twice)});

    // The setting alone counts, not the flag.
    fAddrIndex = true;
    const CBlock block = WorkBlock({spend}, COIN / 2);
    CBlockIndex* pindex = chain.StoreBlock(block);
    ASSERT_TRUE(Connect(block, pindex, false).ok);
    EXPECT_EQ(AddressRecords(), 0u);
    // Cleared before the option is set, so the records expected from the second Connect cannot be
    // owed to the flag.
    fAddrIndex = false;

    mapArgs["-addrindex"] = "1";
    ASSERT_TRUE(Connect(block, pindex).ok);
    // Every output of the spent transaction lists the spender, not only the
    // one it spends; its own output lists it once, though the key is there
    // twice.
    for (int n : {1, 2})
        EXPECT_EQ(Listed(TestKeyScript(n)), std::vector<uint256>({spend.GetHash()})) << n;
    EXPECT_EQ(Listed(twice), std::vector<uint256>({spend.GetHash()}));
    // Key 0 is also paid by the coinbase, indexed first.
    EXPECT_EQ(Listed(TestKeyScript(0)), std::vector<uint256>({block.vtx[0].GetHash(), spend.GetHash()}));

    // Disconnecting leaves the records.
    const size_t nRecords = AddressRecords();
    ASSERT_TRUE(Disconnect(block, pindex));
    // Compares the number of records, not their contents.
    EXPECT_EQ(AddressRecords(), nRecords);
}

TEST_F(AddressIndex, RebuildStopsAtAMissingInput)
{
    const CTransaction fund = FundingTx({CTxOut(COIN, TestKeyScript(0))}, chain.Tip()->nTime);
    chain.AddBlock({fund});
    const CTransaction spend = Spend({TestCoin{fund, 0}}, {CTxOut(COIN / 2, TestKeyScript(1))});
    // Its input comes from a funding transaction that is never put in a block, so the rebuild
    // cannot find it.
    const CTransaction orphan =
        Spend({TestCoin{FundingTx({CTxOut(COIN, TestKeyScript(0))}, 9), 0}}, {CTxOut(COIN / 2, TestKeyScript(2))});
    const CTransaction after = FundingTx({CTxOut(COIN, TestKeyScript(3))}, chain.Tip()->nTime, 4);
    // The order matters: spend comes before the transaction with the missing input and must be
    // indexed, after follows it and must not be.
    CBlock block = WorkBlock({spend, orphan, after});

    {
        CTxDB txdb("r+");
        block.RebuildAddressIndex(txdb);
    }
    EXPECT_EQ(Listed(TestKeyScript(1)), std::vector<uint256>({spend.GetHash()}));
    EXPECT_EQ(Listed(TestKeyScript(0)), std::vector<uint256>({block.vtx[0].GetHash(), spend.GetHash()}));
    // The orphan pays key 2 itself, so an empty list shows that it was given up before its own
    // output was filed.
    EXPECT_TRUE(Listed(TestKeyScript(2)).empty());
    EXPECT_TRUE(Listed(TestKeyScript(3)).empty());
}

TEST_F(AddressIndex, FindByDestination)
{
    mapArgs["-addrindex"] = "1";
    const CTransaction fund = FundingTx({CTxOut(COIN, TestKeyScript(0))}, chain.Tip()->nTime);
    chain.AddBlock({fund});
    const CScript redeem = CScript() << OP_TRUE;
    const CScriptID scriptID(redeem);
    const CTransaction spend =
        Spend({TestCoin{fund, 0}}, {CTxOut(COIN / 2, GetScriptForDestination(CTxDestination(scriptID)))});
    const CBlock block = WorkBlock({spend}, COIN / 2);
    ASSERT_TRUE(Connect(block, chain.StoreBlock(block)).ok);

    struct Case {
        const char* name;
        CTxDestination dest;
        bool ok;
        std::vector<uint256> hashes;
        // Text the log must contain. The empty string is found at position 0 of any log, so the
        // successful cases check nothing here.
        const char* text;
    };
    const Case cases[] = {
        {"a key", CTxDestination(TestKey(0).GetPubKey().GetID()), true, {block.vtx[0].GetHash(), spend.GetHash()}, ""},
        {"a script", CTxDestination(scriptID), true, {spend.GetHash()}, ""},
        {"never seen", CTxDestination(CKeyID(uint160(0x51))), false, {},
         "FindTransactionsByDestination(): txdb.ReadAddrIndex failed\n"},
        {"no destination", CTxDestination(), false, {},
         "FindTransactionsByDestination(): Couldn't parse dest into addrid\n"},
        {"a stealth address", CTxDestination(CStealthAddress()), false, {},
         "FindTransactionsByDestination(): Couldn't parse dest into addrid\n"},
    };
    for (const Case& c : cases) {
        std::vector<uint256> hashes;
        // Taken anew for each case: the last two expect the same line, and the earlier one must
        // not satisfy the later search.
        DebugLogMark mark;
        EXPECT_EQ(FindTransactionsByDestination(c.dest, hashes), c.ok) << c.name;
        EXPECT_EQ(hashes, c.hashes) << c.name;
        EXPECT_NE(mark.Since().find(c.text), std::string::npos) << c.name;
    }
}
