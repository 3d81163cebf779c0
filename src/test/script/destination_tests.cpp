/*
 * Checks how destinations, scripts and key stores relate: a destination turns into a script, a
 * script is read back into one or several destinations, and a store decides whether it can spend a
 * script or merely watches it. The fixture supplies three fixed keys, and the small builders here
 * produce scripts, ids and a stealth address with known bytes. Output arguments are mostly filled
 * with a marker before a call, so the tests also pin whether a function overwrites, appends or
 * leaves them alone.
 */
#include "destination.h"

#include "key.h"
#include "keystore.h"
#include "pubkey.h"
#include "script.h"
#include "standard.h"
#include "stealth.h"
#include "utilstrencodings.h"
#include "test/lib/ecc_fixture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Keys 0 and 1 are compressed, key 2 uncompressed.
class DestinationTest : public ThreeKeySuite<2>
{
};

CScript PayToPubKey(const valtype& pub) { return CScript() << pub << OP_CHECKSIG; }

// Lays out the count m, the keys in the order given, the number of keys and the opcode: m = 2 with
// keys a, b, c gives OP_2 a b c OP_3 OP_CHECKMULTISIG. Both counts must lie in 0 to 16, the range
// that single opcodes can express. Keys go in as they are, so callers can pass bytes that are no
// key.
CScript Multisig(int m, const std::vector<valtype>& keys)
{
    CScript s;
    s << CScript::EncodeOP_N(m);
    for (const valtype& k : keys)
        s << k;
    s << CScript::EncodeOP_N((int)keys.size()) << OP_CHECKMULTISIG;
    return s;
}

// The bytes are fixed, so two calls give equal addresses. ExtractDestination relies on this when
// it compares its marker with a fresh one.
CStealthAddress SomeStealthAddress()
{
    CStealthAddress sx;
    sx.scan_pubkey.assign(33, 0x02);
    sx.spend_pubkey.assign(33, 0x03);
    return sx;
}

// Position 0 is the lowest byte of the number and 19 the highest, so (0, 0xff) is 255 while (19,
// 0x01) is 2 to the power 152. The position must be below 20.
uint160 IdWithByte(size_t pos, unsigned char value)
{
    std::vector<unsigned char> v(20, 0);
    v[pos] = value;
    return uint160(v);
}

} // namespace

TEST_F(DestinationTest, Order)
{
    CStealthAddress sxLow = SomeStealthAddress(), sxHigh = SomeStealthAddress();
    // Only the last byte of the scan key differs, 0x02 against 0x04, so the order has to come from
    // comparing the key bytes to their end.
    sxHigh.scan_pubkey[32] = 0x04;
    // Increasing order; ids compare as numbers, so the last stored byte weighs most.
    const CTxDestination ordered[] = {
        CNoDestination(),
        CKeyID(IdWithByte(0, 0xff)),
        CKeyID(IdWithByte(19, 0x01)),
        CScriptID(uint160()),
        CScriptID(IdWithByte(19, 0xff)),
        sxLow,
        sxHigh,
    };
    const size_t n = sizeof(ordered) / sizeof(ordered[0]);
    // Comparing each element with every one, itself included, covers both directions of each pair.
    // The kind weighs more than the value: a zero script id still sorts after a key id whose top
    // byte is set.
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j) {
            EXPECT_EQ(ordered[i] < ordered[j], i < j) << i << " < " << j;
            EXPECT_EQ(ordered[i] == ordered[j], i == j) << i << " == " << j;
        }

    // The set drops elements that its ordering cannot tell apart, so a size of n confirms that all
    // the values are distinct under operator<.
    std::set<CTxDestination> set(std::begin(ordered), std::end(ordered));
    EXPECT_EQ(set.size(), n);
    EXPECT_FALSE(set.insert(CNoDestination()).second); // all CNoDestination values are equal
}

TEST_F(DestinationTest, ScriptForDestination)
{
    uint160 id = IdWithByte(0, 0xab);
    // The iterator form prints bytes as they are stored, so this starts with ab, just as the hash
    // appears inside a script.
    const std::string idHex = HexStr(id.begin(), id.end());
    struct Case { CTxDestination dest; std::string hex; const char* what; };
    const Case cases[] = {
        {CNoDestination(), "", "no destination"},
        {CKeyID(id), "76a914" + idHex + "88ac", "key id"},
        {CScriptID(id), "a914" + idHex + "87", "script id"},
        {SomeStealthAddress(), "", "stealth address"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HexStr(GetScriptForDestination(c.dest)), c.hex) << c.what;

    CScript redeem = CScript() << OP_1;
    // A script id is the Hash160 of the raw script bytes, without any length in front.
    EXPECT_TRUE(CTxDestination(CScriptID(redeem)) == CTxDestination(CScriptID(Hash160(redeem.begin(), redeem.end()))));
}

TEST_F(DestinationTest, ExtractDestination)
{
    valtype pub0 = PubBytes(0), pub2 = PubBytes(2);
    uint160 h = IdWithByte(7, 0x42);
    CScript redeem = CScript() << OP_2;
    valtype data(40, 0x11);

    struct Case { CScript script; bool ok; CTxDestination dest; const char* what; };
    // A multisig script is refused even with a single key, where one address would be conceivable;
    // ExtractDestinations is the call that reads those.
    const Case cases[] = {
        {PayToPubKey(pub0), true, Pub(0).GetID(), "pubkey, compressed"},
        {PayToPubKey(pub2), true, Pub(2).GetID(), "pubkey, uncompressed"},
        {GetScriptForDestination(CKeyID(h)), true, CKeyID(h), "pubkeyhash"},
        {GetScriptForDestination(CScriptID(redeem)), true, CScriptID(redeem), "scripthash"},
        {Multisig(1, {pub0}), false, CNoDestination(), "1-of-1 multisig"},
        {CScript() << OP_RETURN << data, false, CNoDestination(), "nulldata"},
        {CScript() << OP_1, false, CNoDestination(), "nonstandard"},
        {CScript(), false, CNoDestination(), "empty"},
    };
    for (const Case& c : cases) {
        // No row expects a stealth address, so this marker shows whether a failed call wrote to
        // its output.
        CTxDestination dest = SomeStealthAddress();
        EXPECT_EQ(ExtractDestination(c.script, dest), c.ok) << c.what;
        if (c.ok) {
            EXPECT_TRUE(dest == c.dest) << c.what;
        } else {
            EXPECT_TRUE(dest == CTxDestination(SomeStealthAddress())) << c.what << ": untouched";
        }
    }
}

TEST_F(DestinationTest, ExtractDestinations)
{
    valtype pub0 = PubBytes(0), pub1 = PubBytes(1), pub2 = PubBytes(2);
    valtype fortyBytes(40, 0x02);
    uint160 h = IdWithByte(3, 0x99);
    // The 40-byte push below makes no valid key, so the id reported for it equals that of a
    // default-constructed key.
    CKeyID emptyId = CPubKey().GetID();

    struct Case {
        CScript script;
        bool ok;
        txnouttype type;
        std::vector<CTxDestination> dests;
        int required;
        const char* what;
    };
    const Case cases[] = {
        {Multisig(2, {pub0, pub1, pub2}), true, TX_MULTISIG, {Pub(0).GetID(), Pub(1).GetID(), Pub(2).GetID()}, 2,
         "2-of-3 multisig"},
        {Multisig(1, {pub0}), true, TX_MULTISIG, {Pub(0).GetID()}, 1, "1-of-1 multisig"},
        // A 40-byte key push passes the template but is no key.
        {Multisig(1, {fortyBytes, pub1}), true, TX_MULTISIG, {emptyId, Pub(1).GetID()}, 1, "40-byte key"},
        {GetScriptForDestination(CKeyID(h)), true, TX_PUBKEYHASH, {CKeyID(h)}, 1, "pubkeyhash"},
        {PayToPubKey(pub2), true, TX_PUBKEY, {Pub(2).GetID()}, 1, "pubkey"},
        {GetScriptForDestination(CScriptID(h)), true, TX_SCRIPTHASH, {CScriptID(h)}, 1, "scripthash"},
        {CScript() << OP_RETURN << valtype(4, 1), false, TX_NULL_DATA, {}, -1, "nulldata"},
        {CScript() << OP_RETURN, false, TX_NULL_DATA, {}, -1, "bare nulldata"},
        {CScript() << OP_DUP, false, TX_NONSTANDARD, {}, -1, "nonstandard"},
    };
    for (const Case& c : cases) {
        // The type is reported on failure too: a nulldata script returns false but still sets
        // TX_NULL_DATA.
        txnouttype type = TX_SCRIPTHASH;
        // The extra element must be gone afterwards, in failing rows as well, because the list is
        // replaced and not appended to.
        std::vector<CTxDestination> dests{CNoDestination()};
        int required = -1;
        EXPECT_EQ(ExtractDestinations(c.script, type, dests, required), c.ok) << c.what;
        EXPECT_EQ(type, c.type) << c.what;
        EXPECT_TRUE(dests == c.dests) << c.what;
        // The -1 in failing rows only fills the field; the required count has a meaning on success
        // alone.
        if (c.ok) {
            EXPECT_EQ(required, c.required) << c.what;
        }
    }
}

TEST_F(DestinationTest, IsMineOfScripts)
{
    valtype pub0 = PubBytes(0), pub1 = PubBytes(1);
    CScript p2pk = PayToPubKey(pub0);
    CScript p2pkh = GetScriptForDestination(Pub(0).GetID());
    CScript multi = Multisig(2, {pub0, pub1});
    // The redeem script pays key 1, so the scripthash rows turn on key1 together with redeemKnown.
    CScript redeem = GetScriptForDestination(Pub(1).GetID());
    CScript p2sh = GetScriptForDestination(CScriptID(redeem));
    CScript nulldata = CScript() << OP_RETURN;
    CScript odd = CScript() << OP_NOP;

    // What a store holds: which of keys 0 and 1, the redeem script, and the
    // watched scripts.
    struct Store { bool key0, key1, redeemKnown; std::vector<CScript> watched; };
    struct Case { CScript script; Store store; MineType expected; const char* what; };
    // Being able to sign wins over watching, as the row with the key both held and watched shows.
    // Multisig is spendable only with both of its keys held. Watching compares the exact script: a
    // watched pubkey script does not cover the pubkeyhash of the same key, nor does a watched
    // redeem script cover its scripthash.
    const Case cases[] = {
        {p2pk, {true, false, false, {}}, MINE_SPENDABLE, "pubkey, key held"},
        {p2pk, {false, true, false, {}}, MINE_NO, "pubkey, other key"},
        {p2pk, {false, false, false, {p2pk}}, MINE_WATCH_ONLY, "pubkey, watched"},
        {p2pkh, {true, false, false, {}}, MINE_SPENDABLE, "pubkeyhash, key held"},
        {p2pkh, {false, false, false, {p2pkh}}, MINE_WATCH_ONLY, "pubkeyhash, watched"},
        {p2pkh, {true, false, false, {p2pkh}}, MINE_SPENDABLE, "pubkeyhash, key held and watched"},
        {p2pkh, {false, false, false, {p2pk}}, MINE_NO, "pubkeyhash, another script watched"},
        {multi, {true, false, false, {}}, MINE_NO, "2-of-2, one key"},
        {multi, {true, false, false, {multi}}, MINE_WATCH_ONLY, "2-of-2, one key, watched"},
        {multi, {true, true, false, {}}, MINE_SPENDABLE, "2-of-2, both keys"},
        {p2sh, {false, false, true, {}}, MINE_NO, "scripthash, redeem script known, key missing"},
        {p2sh, {false, false, true, {p2sh}}, MINE_WATCH_ONLY, "scripthash watched"},
        {p2sh, {false, false, true, {redeem}}, MINE_NO, "scripthash, only the redeem script watched"},
        {p2sh, {false, true, false, {}}, MINE_NO, "scripthash, key held, redeem script unknown"},
        {p2sh, {false, true, true, {}}, MINE_SPENDABLE, "scripthash, redeem script and key"},
        {nulldata, {true, true, true, {}}, MINE_NO, "nulldata"},
        {nulldata, {false, false, false, {nulldata}}, MINE_WATCH_ONLY, "nulldata, watched"},
        {odd, {false, false, false, {odd}}, MINE_WATCH_ONLY, "nonstandard, watched"},
    };
    for (const Case& c : cases) {
        // A fresh store for each row keeps keys and watched scripts from leaking into the next
        // one.
        CBasicKeyStore store;
        if (c.store.key0)
            store.AddKey(Key(0));
        if (c.store.key1)
            store.AddKey(Key(1));
        if (c.store.redeemKnown)
            store.AddCScript(redeem);
        for (const CScript& w : c.store.watched)
            store.AddWatchOnly(w);
        EXPECT_EQ(IsMine(store, c.script), c.expected) << c.what;
    }
}

TEST_F(DestinationTest, IsMineOfDestinations)
{
    CBasicKeyStore store;
    store.AddKey(Key(0));
    CScript redeem = GetScriptForDestination(Pub(0).GetID());
    store.AddCScript(redeem);

    EXPECT_EQ(IsMine(store, CTxDestination(Pub(0).GetID())), MINE_SPENDABLE);
    EXPECT_EQ(IsMine(store, CTxDestination(Pub(1).GetID())), MINE_NO);
    // Spendable because the store can look up the redeem script and also holds the key that script
    // pays to.
    EXPECT_EQ(IsMine(store, CTxDestination(CScriptID(redeem))), MINE_SPENDABLE);
    EXPECT_EQ(IsMine(store, CTxDestination(CNoDestination())), MINE_NO);
    EXPECT_EQ(IsMine(store, CTxDestination(SomeStealthAddress())), MINE_NO);

    // Both map to the empty script, so only a watched empty script owns them.
    store.AddWatchOnly(CScript());
    EXPECT_EQ(IsMine(store, CTxDestination(SomeStealthAddress())), MINE_WATCH_ONLY);
    EXPECT_EQ(IsMine(store, CTxDestination(CNoDestination())), MINE_WATCH_ONLY);
}

TEST_F(DestinationTest, HaveKeysCounts)
{
    CBasicKeyStore store;
    store.AddKey(Key(0));
    store.AddKey(Key(2));
    // Entries are counted, not distinct keys: key 0 appears twice and key 2 once, which makes 3,
    // while key 1 is not held.
    EXPECT_EQ(HaveKeys({PubBytes(0), PubBytes(1), PubBytes(2), PubBytes(0)}, store), 3u);
    EXPECT_EQ(HaveKeys({valtype(33, 0x02), valtype()}, store), 0u);
    EXPECT_EQ(HaveKeys({}, store), 0u);
}

TEST_F(DestinationTest, ExtractAffectedKeys)
{
    CBasicKeyStore store;
    store.AddKey(Key(0));
    store.AddKey(Key(2));
    // Key 0 is listed twice and key 1 is not in the store, so the expected result is the id of key
    // 0 twice, with duplicates kept.
    CScript multi = Multisig(1, {PubBytes(0), PubBytes(1), PubBytes(0)});
    store.AddCScript(multi);
    // Never added to the store, so its hash cannot be followed to a script and no keys come out.
    CScript unknownRedeem = CScript() << OP_1;

    struct Case { CScript script; std::vector<CKeyID> expected; const char* what; };
    const Case cases[] = {
        {multi, {Pub(0).GetID(), Pub(0).GetID()}, "multisig, one key twice"},
        {GetScriptForDestination(CScriptID(multi)), {Pub(0).GetID(), Pub(0).GetID()}, "through a redeem script"},
        {GetScriptForDestination(CScriptID(unknownRedeem)), {}, "unknown redeem script"},
        {GetScriptForDestination(Pub(2).GetID()), {Pub(2).GetID()}, "pubkeyhash held"},
        {GetScriptForDestination(Pub(1).GetID()), {}, "pubkeyhash not held"},
        {CScript() << OP_RETURN, {}, "nulldata"},
    };
    for (const Case& c : cases) {
        std::vector<CKeyID> keys{CKeyID(uint160(1))};
        ExtractAffectedKeys(store, c.script, keys);
        std::vector<CKeyID> expected{CKeyID(uint160(1))}; // appended to, not replaced
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(keys, expected) << c.what;
    }
}

TEST_F(DestinationTest, VariantAccess)
{
    CTxDestination dest = Pub(0).GetID();
    // The index follows the order of the variant's alternatives: 0 is no destination, 1 a key id,
    // 2 a script id. Reordering them would break code that switches on which().
    EXPECT_EQ(dest.which(), 1);
    const CKeyID* id = boost::get<CKeyID>(&dest);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(*id, Pub(0).GetID());
    // Given a pointer, boost::get answers a wrong type with null instead of throwing.
    EXPECT_EQ(boost::get<CScriptID>(&dest), nullptr);
    dest = CScriptID(uint160(5));
    EXPECT_EQ(dest.which(), 2);
    EXPECT_EQ(CTxDestination().which(), 0);
}
