/*
 * Pins down the transaction types: their byte layout, size and hash, how kinds of transaction are
 * told apart, value limits, ordering, equality and printed text. Expected bytes are mostly written
 * out by hand in hex and compared with what the serializer produces, and hashes are compared with
 * a separate reference over those same bytes. Several fields live in memory only, and the tests
 * trace where they count: not in the bytes or the hash, but in one case in equality. Most tests
 * run a table of named cases through one loop. A new transaction takes its time from the clock, so
 * tests that depend on the time set the clock or the field first.
 */
#include "transaction.h"

#include "utilstrencodings.h"
#include "utiltime.h"
#include "test/lib/reference.h"

#include <openssl/sha.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <ios>
#include <string>
#include <vector>

namespace {

// Sets the first and the last stored byte and leaves the 30 between them zero, which is enough to
// tell which end of the hash weighs more in a comparison.
uint256 HashOfByte(unsigned char low, unsigned char high)
{
    uint256 h;
    h.begin()[0] = low;
    h.begin()[31] = high;
    return h;
}

// The fill byte is a one-byte opcode; the callers care only about the length, not about what the
// script would do.
CScript ScriptOfSize(size_t n)
{
    std::vector<unsigned char> v(n, 0x61);
    return CScript(v.begin(), v.end());
}

// Restores the clock after a test that mocks it.
struct MockTimeGuard {
    // Setting the mock time to 0 in the destructor returns to the real clock, also when a test is
    // left early.
    explicit MockTimeGuard(int64_t t) { SetMockTime(t); }
    ~MockTimeGuard() { SetMockTime(0); }
};

} // namespace

TEST(Transaction, DefaultTransactionIsFourteenBytesStampedWithAdjustedTime)
{
    // Must come before the transaction is made, because the constructor reads the clock.
    MockTimeGuard clock(1600000000);
    CTransaction tx;
    EXPECT_EQ(tx.nVersion, 1);
    EXPECT_EQ(tx.nTime, 1600000000u);
    EXPECT_EQ(tx.nLockTime, 0u);
    EXPECT_EQ(tx.nDoSPenalty, 0);

    const std::vector<unsigned char> bytes = SerializedBytes(tx);
    // 4 bytes version + 4 time + 1 input count + 1 output count + 4 lock time = 14. The time
    // 1600000000 is 0x5f5e1000, stored low byte first as 00105e5f.
    EXPECT_EQ(HexStr(bytes), "01000000" "00105e5f" "00" "00" "00000000");
    EXPECT_EQ(tx.GetSerializedSize(), 14u);
    EXPECT_EQ(tx.GetHash(), ReferenceHash(bytes));
}

TEST(Transaction, ExactLayoutHashAndRoundTrip)
{
    CTransaction tx;
    tx.nVersion = 2;
    // This value and the lock time below have bytes that differ, so a wrong byte order would show
    // in the expected hex.
    tx.nTime = 0x5a000001;
    tx.nLockTime = 0x01020304;
    uint256 prev;
    for (int i = 0; i < 32; i++)
        prev.begin()[i] = (unsigned char)i;
    // The script is four bytes: 51 for OP_1, then 02 aa aa for the two-byte push.
    tx.vin.push_back(CTxIn(prev, 7, CScript() << OP_1 << valtype(2, 0xaa), 0xfffffffe));
    // A zero hash with index 0 is an ordinary outpoint and not the null one. The sequence is left
    // at its default, which the layout shows as ffffffff.
    tx.vin.push_back(CTxIn(COutPoint(uint256(), 0), CScript()));
    tx.vin[0].prevScript = CScript() << OP_CHECKSIG; // memory only
    tx.vout.push_back(CTxOut(5 * COIN, CScript() << OP_DUP));
    // A negative value must be written as it is, eight ff bytes; range checks belong to
    // GetValueOut and not to serialization.
    tx.vout.push_back(CTxOut(-1, CScript()));
    tx.vout[0].nMixRounds = 4; // memory only
    tx.nDoSPenalty = 100;      // memory only

    const std::string expected =
        "02000000"                                                         // nVersion
        "0100005a"                                                         // nTime
        "02"                                                               // inputs
        "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f" // prevout.hash as stored
        "07000000"                                                         // prevout.n
        "04" "5102aaaa"                                                    // scriptSig
        "feffffff"                                                         // nSequence
        "0000000000000000000000000000000000000000000000000000000000000000"
        "00000000"
        "00"
        "ffffffff"
        "02"                                                               // outputs
        "0065cd1d00000000" "01" "76"                                       // 5 coins
        "ffffffffffffffff" "00"                                            // -1
        "04030201";                                                        // nLockTime
    const std::vector<unsigned char> bytes = SerializedBytes(tx);
    EXPECT_EQ(HexStr(bytes), expected);
    EXPECT_EQ(tx.GetSerializedSize(), bytes.size());
    EXPECT_EQ(GetSerializeSize(tx, SER_DISK, CLIENT_VERSION), bytes.size());
    EXPECT_EQ(tx.GetHash(), ReferenceHash(bytes));
    // The hash is the same whatever stream type or version produced the bytes.
    CDataStream disk(SER_DISK, CLIENT_VERSION);
    disk << tx;
    EXPECT_EQ(HexStr(disk.begin(), disk.end()), expected);

    CDataStream ss(bytes, SER_NETWORK, PROTOCOL_VERSION);
    CTransaction back;
    ss >> back;
    // An empty stream shows that reading used exactly the bytes that writing produced.
    EXPECT_TRUE(ss.empty());
    EXPECT_EQ(HexStr(SerializedBytes(back)), expected);
    EXPECT_TRUE(back.vin[0].prevScript.empty());
    // The written transaction had 4 mix rounds and a penalty of 100. The copy has the defaults,
    // since neither field was in the bytes.
    EXPECT_EQ(back.vout[0].nMixRounds, -10);
    EXPECT_EQ(back.nDoSPenalty, 0);
    EXPECT_EQ(back.GetHash(), tx.GetHash());
}

TEST(Transaction, SerializedSizeCountsCompactSizes)
{
    // The lengths sit on both sides of each point where the length prefix grows: 252 takes one
    // byte, 253 and 65535 take three, 65536 takes five.
    const size_t lengths[] = {0, 1, 252, 253, 65535, 65536};
    for (size_t n : lengths) {
        CTransaction tx;
        tx.vin.push_back(CTxIn(COutPoint(uint256(1), 0), ScriptOfSize(n)));
        tx.vout.push_back(CTxOut(1, ScriptOfSize(n)));
        const size_t compact = n < 253 ? 1 : n <= 0xffff ? 3 : 5;
        // 14 is the empty transaction, 40 the fixed part of an input (32 hash + 4 index + 4
        // sequence) and 8 the value of an output. For n = 253 the total is 14 + 40 + 3 + 253 + 8 +
        // 3 + 253 = 574.
        EXPECT_EQ(tx.GetSerializedSize(), 14 + 40 + compact + n + 8 + compact + n) << n;
        EXPECT_EQ(tx.GetSerializedSize(), SerializedBytes(tx).size()) << n;
    }
    // 253 inputs need a 3-byte count.
    CTransaction many;
    many.vin.resize(253);
    EXPECT_EQ(many.GetSerializedSize(), SerializedBytes(many).size());
    // 12 bytes for version, time and lock time, 3 for the input count, 41 for each empty input (36
    // outpoint + 1 script length + 4 sequence) and 1 for the output count: 10389 in all.
    EXPECT_EQ(many.GetSerializedSize(), 12u + 3 + 253 * 41 + 1);
}

TEST(Transaction, IdCoversTheTimeStamp)
{
    CTransaction a;
    a.nTime = 1000;
    // Copying keeps every field the same, so the one-second change below is the only thing that
    // can move the hash.
    CTransaction b = a;
    EXPECT_EQ(a.GetHash(), b.GetHash());
    b.nTime = 1001;
    EXPECT_NE(a.GetHash(), b.GetHash());
}

TEST(Transaction, CoinbaseAndCoinstakePredicates)
{
    const CTxOut empty(0, CScript());
    const CTxOut paying(5, CScript() << OP_1);
    const CTxIn nullIn;
    const CTxIn realIn(uint256(9), 0);
    struct Case {
        const char* name;
        std::vector<CTxIn> vin;
        std::vector<CTxOut> vout;
        bool coinbase;
        bool coinstake;
    };
    // A coinbase has exactly one input, which is null, and at least one output. A coinstake has a
    // first input that is not null and at least two outputs, the first of them empty, meaning
    // value 0 and no script. The rows break one condition at a time, and the last one has no input
    // to look at.
    const Case cases[] = {
        {"coinbase", {nullIn}, {paying}, true, false},
        {"coinbase with empty output", {nullIn}, {empty, paying}, true, false},
        {"null input, no outputs", {nullIn}, {}, false, false},
        {"two inputs, first null", {nullIn, realIn}, {paying}, false, false},
        {"coinstake", {realIn}, {empty, paying}, false, true},
        {"coinstake with more inputs", {realIn, realIn}, {empty, paying, paying}, false, true},
        {"zero value but a script", {realIn}, {CTxOut(0, CScript() << OP_1), paying}, false, false},
        {"empty first output alone", {realIn}, {empty}, false, false},
        {"plain", {realIn}, {paying, empty}, false, false},
        {"no inputs", {}, {empty, paying}, false, false},
    };
    for (const Case& c : cases) {
        CTransaction tx;
        tx.vin = c.vin;
        tx.vout = c.vout;
        EXPECT_EQ(tx.IsCoinBase(), c.coinbase) << c.name;
        EXPECT_EQ(tx.IsCoinStake(), c.coinstake) << c.name;
    }
}

TEST(Transaction, GetValueOutChecksEveryValueAndPartialSum)
{
    struct Case {
        const char* name;
        std::vector<CAmount> values;
        bool throws;
        CAmount sum;
    };
    // {5, -1} sums to 4, which is in range, so it throws only because each value is checked alone.
    // In {150000000 * COIN, 1} both values are fine alone and only the sum is too large. With
    // three times MAX_MONEY the running sum already passes the limit at the second output.
    const Case cases[] = {
        {"none", {}, false, 0},
        {"exactly the limit", {100000000 * COIN, 50000000 * COIN}, false, MAX_MONEY},
        {"limit plus one granet", {150000000 * COIN, 1}, true, 0},
        {"negative value", {5, -1}, true, 0},
        {"value above the limit", {MAX_MONEY + 1}, true, 0},
        {"sum would overflow", {MAX_MONEY, MAX_MONEY, MAX_MONEY}, true, 0},
        {"zero values", {0, 0}, false, 0},
    };
    for (const Case& c : cases) {
        CTransaction tx;
        for (CAmount v : c.values)
            tx.vout.push_back(CTxOut(v, CScript()));
        if (c.throws) {
            try {
                tx.GetValueOut();
                // Reached only if GetValueOut returned normally, so a call that does not throw is
                // reported and not silently accepted.
                ADD_FAILURE() << c.name << ": no error";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "CTransaction::GetValueOut() : value out of range") << c.name;
            }
        } else {
            EXPECT_EQ(tx.GetValueOut(), c.sum) << c.name;
        }
    }
    EXPECT_TRUE(MoneyRange(0));
    EXPECT_TRUE(MoneyRange(MAX_MONEY));
    EXPECT_FALSE(MoneyRange(-1));
    EXPECT_FALSE(MoneyRange(MAX_MONEY + 1));
    // 150,000,000 coins of 100,000,000 units each.
    EXPECT_EQ(MAX_MONEY, 15000000000000000LL);
}

TEST(Transaction, ForgedCountsFailAfterOneBatch)
{
    struct Case {
        const char* name;
        std::string bytes; // hex after version and time
        bool inputs;
    };
    // One well-formed input of 41 bytes: a 32-byte hash, index 0, an empty script and the final
    // sequence.
    const std::string oneInput = std::string(64, '1') + "00000000" "00" "ffffffff";
    std::string tenInputs;
    for (int i = 0; i < 10; i++)
        tenInputs += oneInput;
    // fe announces a four-byte count, and 40420f00 read low byte first is 0x000f4240 = 1,000,000.
    // The second row starts with 00 for no inputs, so that its count is taken as that of the
    // outputs.
    const Case cases[] = {
        {"1,000,000 inputs claimed, ten present", "fe40420f00" + tenInputs, true},
        {"1,000,000 outputs claimed, one present", "00" "fe40420f00" "0100000000000000" "00", false},
    };
    for (const Case& c : cases) {
        CDataStream ss(ParseHex("01000000" "00000000" + c.bytes), SER_NETWORK, PROTOCOL_VERSION);
        // Declared outside the try block so that the half-read transaction can be examined after
        // the exception.
        CTransaction tx;
        try {
            ss >> tx;
            ADD_FAILURE() << c.name << ": no error";
        } catch (const std::ios_base::failure& e) {
            EXPECT_NE(std::string(e.what()).find("end of data"), std::string::npos) << c.name << ": " << e.what();
        }
        // The vector may have grown by one batch at most. Sizing it to the claimed count at once
        // would let a message of a few bytes reserve room for a million entries.
        if (c.inputs)
            EXPECT_LE(tx.vin.size(), (size_t)MAX_TXIN_BATCH) << c.name;
        else
            EXPECT_LE(tx.vout.size(), (size_t)MAX_TXOUT_BATCH) << c.name;
    }
}

TEST(Transaction, ReadsFromAFileWithTheSameLayout)
{
    CTransaction tx;
    tx.nTime = 77;
    tx.vin.push_back(CTxIn(uint256(3), 1, CScript() << OP_2));
    tx.vout.push_back(CTxOut(COIN, CScript() << OP_TRUE));
    FILE* f = tmpfile();
    ASSERT_NE(f, nullptr);
    CAutoFile file(f, SER_DISK, CLIENT_VERSION);
    // Two copies back to back: the second reads correctly only if the first read stops exactly at
    // its own last byte.
    file << tx << tx;
    // Besides going back to the start, repositioning is required by C between writing to a stream
    // and reading from it.
    rewind(f);
    CTransaction a, b;
    file >> a >> b;
    EXPECT_EQ(a, tx);
    EXPECT_EQ(b, tx);
    CTransaction c;
    EXPECT_THROW(file >> c, std::ios_base::failure);
}

TEST(Transaction, OutpointOrder)
{
    struct Case {
        COutPoint a;
        COutPoint b;
        bool less;
    };
    // The hash decides first and the index only breaks ties: (5, 0xffffffff) sorts before (6, 0).
    // Hashes compare as numbers whose byte 31 weighs most, so ff in byte 0 is less than 01 in byte
    // 31.
    const Case cases[] = {
        {COutPoint(uint256(5), 1), COutPoint(uint256(5), 2), true},
        {COutPoint(uint256(5), 2), COutPoint(uint256(5), 1), false},
        {COutPoint(uint256(5), 0xffffffff), COutPoint(uint256(6), 0), true}, // hash first, n unsigned
        {COutPoint(HashOfByte(0, 1), 0), COutPoint(HashOfByte(0, 2), 0), true},
        {COutPoint(HashOfByte(0xff, 0), 0), COutPoint(HashOfByte(0, 1), 0), true}, // last stored byte is most significant
        {COutPoint(uint256(5), 1), COutPoint(uint256(5), 1), false},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++)
        EXPECT_EQ(cases[i].a < cases[i].b, cases[i].less) << "case " << i;

    // Null needs both a zero hash and index 0xffffffff; the two lines after this one each have
    // only one of them.
    EXPECT_TRUE(COutPoint().IsNull());
    EXPECT_FALSE(COutPoint(uint256(), 0).IsNull());
    EXPECT_FALSE(COutPoint(uint256(1), 0xffffffff).IsNull());
}

TEST(Transaction, EqualityIgnoresOnlyPrevScriptAndPenalty)
{
    CTransaction a;
    // One input and one output are needed, because the changes below index vin[0] and vout[0].
    a.vin.push_back(CTxIn(uint256(1), 0, CScript() << OP_1));
    a.vout.push_back(CTxOut(10, CScript() << OP_2));
    struct Case {
        const char* name;
        // A plain function pointer is enough, since lambdas that capture nothing convert to it.
        void (*change)(CTransaction&);
        bool equal;
    };
    // Mix rounds count for equality although they are not serialized, so two transactions with the
    // same hash can still compare unequal.
    const Case cases[] = {
        {"penalty", [](CTransaction& t) { t.nDoSPenalty = 10; }, true},
        {"prevScript", [](CTransaction& t) { t.vin[0].prevScript = CScript() << OP_3; }, true},
        {"mix rounds", [](CTransaction& t) { t.vout[0].nMixRounds = 1; }, false},
        {"sequence", [](CTransaction& t) { t.vin[0].nSequence = 0; }, false},
        {"scriptSig", [](CTransaction& t) { t.vin[0].scriptSig = CScript(); }, false},
        {"value", [](CTransaction& t) { t.vout[0].nValue = 11; }, false},
        {"time", [](CTransaction& t) { t.nTime++; }, false},
        {"lock time", [](CTransaction& t) { t.nLockTime = 1; }, false},
        {"version", [](CTransaction& t) { t.nVersion = 2; }, false},
        {"extra output", [](CTransaction& t) { t.vout.push_back(t.vout[0]); }, false},
    };
    for (const Case& c : cases) {
        // A fresh copy for each row keeps one change from carrying over into the next.
        CTransaction b = a;
        c.change(b);
        EXPECT_EQ(a == b, c.equal) << c.name;
        EXPECT_EQ(a != b, !c.equal) << c.name;
    }
}

TEST(Transaction, OutputDefaultsAndMixRounds)
{
    CTxOut def;
    // Null and empty are different states: null is the default with value -1, while empty is value
    // 0 with no script.
    EXPECT_EQ(def.nValue, -1);
    EXPECT_EQ(def.nMixRounds, -10);
    EXPECT_TRUE(def.IsNull());
    EXPECT_FALSE(def.IsEmpty());
    CTxOut out(0, CScript());
    EXPECT_EQ(out.nMixRounds, -10);
    EXPECT_TRUE(out.IsEmpty());
    out.nMixRounds = 3;
    CTxOut copy = out;
    EXPECT_EQ(copy.nMixRounds, 3);

    CDataStream ss(SER_DISK, CLIENT_VERSION);
    ss << out;
    // 8 bytes of value and 1 for the empty script's length. The mix rounds set to 3 above add
    // nothing, so they do not affect the hash either.
    EXPECT_EQ(ss.size(), 9u);
    EXPECT_EQ(out.GetHash(), ReferenceHash(std::vector<unsigned char>(ss.begin(), ss.end())));

    CTxIn in;
    EXPECT_TRUE(in.prevout.IsNull());
    // An input is final while its sequence has the default, highest value; any lower one, such as
    // 0, makes it not final.
    EXPECT_TRUE(in.IsFinal());
    in.nSequence = 0;
    EXPECT_FALSE(in.IsFinal());
}

TEST(TransactionText, RecordTexts)
{
    // The short form prints the first ten of 64 hex digits, the most significant ones. This number
    // fills only the last ten, so the outpoint texts below show zeros.
    const uint256 h(0xabcdef0123ULL);
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // A null outpoint makes an input print its script as raw hex, length byte included, so a push
    // of ff reads 01ff. Other inputs print the script's text cut to 24 characters, and the
    // sequence appears only when it is not the highest value. An output counts as empty only
    // without a script, so value 0 with OP_RETURN is printed in full.
    const Case cases[] = {
        {"null outpoint", COutPoint().ToString(), "COutPoint(0000000000, 4294967295)"},
        {"outpoint", COutPoint(h, 3).ToString(), "COutPoint(0000000000, 3)"},
        {"outpoint short", COutPoint(h, 3).ToStringShort(), h.ToHexString() + "-3"},
        {"coinbase input", CTxIn(COutPoint(), CScript() << valtype(1, 0xff)).ToString(),
         "CTxIn(COutPoint(0000000000, 4294967295), coinbase 01ff)"},
        {"coinbase input, sequence 0", CTxIn(COutPoint(), ScriptOfSize(0), 0).ToString(),
         "CTxIn(COutPoint(0000000000, 4294967295), coinbase , nSequence=0)"},
        {"spending input",
         CTxIn(COutPoint(h, 1), CScript() << valtype(72, 0x30) << valtype(33, 0x02)).ToString(),
         "CTxIn(COutPoint(0000000000, 1), scriptSig=303030303030303030303030)"},
        {"spending input, sequence 0", CTxIn(COutPoint(h, 1), CScript() << OP_1, 0).ToString(),
         "CTxIn(COutPoint(0000000000, 1), scriptSig=1, nSequence=0)"},
        {"empty output", CTxOut(0, CScript()).ToString(), "CTxOut(empty)"},
        {"zero-value output", CTxOut(0, CScript() << OP_RETURN).ToString(),
         "CTxOut(nValue=0.00, scriptPubKey=OP_RETURN)"},
        {"output", CTxOut(150000000, CScript() << OP_DUP << OP_CHECKSIG).ToString(),
         "CTxOut(nValue=1.50, scriptPubKey=OP_DUP OP_CHECKSIG)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, c.expected) << c.name;

    // The coinbase script 04 ff prints as its raw bytes.
    CScript raw;
    // 04 announces four bytes but only one follows, so this is not a script that can be split into
    // operations. The bytes are appended one at a time because operator<< would encode them as a
    // push.
    raw.push_back(0x04);
    raw.push_back(0xff);
    EXPECT_EQ(CTxIn(COutPoint(), raw).ToString(), "CTxIn(COutPoint(0000000000, 4294967295), coinbase 04ff)");
}

TEST(TransactionText, TransactionText)
{
    CTransaction tx;
    // Fixed because the text contains the time, which would otherwise come from the clock.
    tx.nTime = 1522095587;
    tx.vin.push_back(CTxIn(COutPoint(uint256(1), 0), CScript() << OP_1));
    tx.vout.push_back(CTxOut(0, CScript()));
    tx.vout.push_back(CTxOut(COIN, CScript() << OP_2));
    // The real input and the empty first output make this a coinstake, which sets the leading
    // word. The hash is computed here because it depends on all the fields above.
    const std::string expected = "Coinstake(hash=" + tx.GetHash().ToHexString() +
                                 ", nTime=1522095587, ver=1, vin.size=1, vout.size=2, nLockTime=0)\n"
                                 "    CTxIn(COutPoint(0000000000, 0), scriptSig=1)\n"
                                 "    CTxOut(empty)\n"
                                 "    CTxOut(nValue=1.00, scriptPubKey=2)\n";
    EXPECT_EQ(tx.ToString(), expected);

    CTransaction cb;
    // An input made by resize has a null outpoint, which together with one output makes a
    // coinbase.
    cb.vin.resize(1);
    cb.vout.push_back(CTxOut(1, CScript()));
    EXPECT_EQ(cb.ToString().substr(0, 9), "Coinbase(");
    CTransaction plain;
    EXPECT_EQ(plain.ToString().substr(0, 13), "CTransaction(");
}
