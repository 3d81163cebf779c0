#include "rpcserver.h"

#include "jsonwriter.h"
#include "utilstrencodings.h"

#include "test/lib/jsonutil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

using namespace json_spirit;

namespace {

TEST(RPCParams, AmountFromValue)
{
    struct Case {
        const char* json;
        const char* outcome;
        CAmount amount;
    };
    const Case cases[] = {
        {"1", "ok", 100000000},
        {"1.23456789", "ok", 123456789},
        {"0.00000001", "ok", 1},
        {"0.000000005", "ok", 1},    // half a granet rounds away from zero
        {"0.000000004", "ok", 0},    // positive, but below half a granet
        {"0.1", "ok", 10000000},
        {"21000000.12345678", "ok", 2100000012345678},
        {"150000000", "ok", 15000000000000000},
        {"150000000.00000000", "ok", 15000000000000000},
        {"150000001", "-3 Invalid amount", 0},
        {"150000000.00000002", "-3 Invalid amount", 0},
        {"150000000.00000001", "-3 Invalid amount", 0}, // the same double as the limit
        // Above 2^26 coins a double holds no eight decimals: read through one,
        // these came out a granet off.
        {"75000197.00007919", "ok", 7500019700007919},
        {"90071992.54740993", "ok", 9007199254740993},
        {"149999999.99999999", "ok", MAX_MONEY - 1},
        {"1.5e0", "ok", 150000000}, // an exponent still reads through a double
        {"0", "-3 Invalid amount", 0},
        {"-1", "-3 Invalid amount", 0},
        {"-0.00000001", "-3 Invalid amount", 0},
        {"1e300", "-3 Invalid amount", 0},
        {"18446744073709551615", "-3 Invalid amount", 0},
        {"\"5\"", "-1 value is type str, expected real", 0},
        {"null", "-1 value is type null, expected real", 0},
        {"[1]", "-1 value is type array, expected real", 0},
    };
    for (const Case& c : cases) {
        CAmount amount = -1;
        Value v = ReadJSON(c.json);
        EXPECT_EQ(RPCOutcome([&] { amount = AmountFromValue(v); }), c.outcome) << c.json;
        if (std::string(c.outcome) == "ok") {
            EXPECT_EQ(amount, c.amount) << c.json;
        }
    }
    // Values built in code, which no reader can produce.
    for (double d : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()})
        EXPECT_EQ(RPCOutcome([&] { AmountFromValue(Value(d)); }), "-3 Invalid amount") << d;
}

TEST(RPCParams, ValueFromAmount)
{
    struct Case {
        CAmount amount;
        const char* text;
    };
    const Case cases[] = {
        {0, "0.00000000"},
        {1, "0.00000001"},
        {COIN, "1.00000000"},
        {-COIN / 10, "-0.10000000"},
        {123456789, "1.23456789"},
        {MAX_MONEY, "150000000.00000000"},
        {-MAX_MONEY, "-150000000.00000000"},
        {2100000012345678, "21000000.12345678"},
    };
    for (const Case& c : cases) {
        Value v = ValueFromAmount(c.amount);
        EXPECT_EQ(v.type(), real_type);
        EXPECT_EQ(write_string(v, false), c.text) << c.amount;
        // And back: every amount in range survives the trip.
        if (c.amount > 0) {
            EXPECT_EQ(AmountFromValue(ReadJSON(c.text)), c.amount) << c.text;
        }
    }

    // Above 2^26 coins a double holds no eight decimals: through one, these
    // came out a granet low (the last) or high.
    const Case exact[] = {
        {7500019700007919, "75000197.00007919"},
        {7500019700031676, "75000197.00031676"},
        {9007199254740993, "90071992.54740993"},
        {MAX_MONEY - 1, "149999999.99999999"},
        {-(MAX_MONEY - 1), "-149999999.99999999"},
        {std::numeric_limits<CAmount>::min(), "-92233720368.54775808"},
    };
    for (const Case& c : exact) {
        const Value v = ValueFromAmount(c.amount);
        EXPECT_EQ(v.type(), real_type);
        EXPECT_EQ(write_string(v, false), c.text) << c.amount;
        // As a double: the one nearest the exact amount, as a reader of the text
        // finds it (a quotient of the two rounds twice above 2^53 granets).
        EXPECT_EQ(v.get_real(), std::strtod(c.text, nullptr)) << c.amount;
        EXPECT_EQ(v, Value(std::strtod(c.text, nullptr))) << c.amount;
    }
}

TEST(RPCParams, PositionalTypeCheck)
{
    struct Case {
        const char* params;
        std::vector<Value_type> types;
        bool fAllowNull;
        const char* outcome;
    };
    const Case cases[] = {
        {"[\"a\"]", {str_type, int_type}, false, "ok"}, // fewer parameters than kinds
        {"[\"a\",\"b\"]", {str_type, int_type}, false, "-3 Expected type int, got str"},
        {"[\"a\",5,true]", {str_type, int_type}, false, "ok"}, // more parameters than kinds
        {"[null]", {str_type}, false, "-3 Expected type str, got null"},
        {"[null]", {str_type}, true, "ok"},
        {"[1.5]", {int_type}, true, "-3 Expected type int, got real"},
        {"[1]", {real_type}, false, "-3 Expected type real, got int"}, // kinds, not readability
        {"[{},[]]", {obj_type, array_type}, false, "ok"},
        {"[[],{}]", {obj_type, array_type}, false, "-3 Expected type obj, got array"},
        {"[]", {bool_type}, false, "ok"},
    };
    for (const Case& c : cases) {
        Array params = ReadJSON(c.params).get_array();
        EXPECT_EQ(RPCOutcome([&] { RPCTypeCheck(params, c.types, c.fAllowNull); }), c.outcome) << c.params;
    }
}

TEST(RPCParams, MemberTypeCheck)
{
    struct Case {
        const char* object;
        bool fAllowNull;
        const char* outcome;
    };
    // Walked in name order: a, b, txid.
    const std::map<std::string, Value_type> types = {{"txid", str_type}, {"b", int_type}, {"a", str_type}};
    const Case cases[] = {
        {"{\"txid\":\"00\",\"b\":1,\"a\":\"x\",\"other\":[]}", false, "ok"},
        {"{\"a\":5,\"txid\":\"00\"}", false, "-3 Expected type str for a, got int"}, // a before the missing b
        {"{\"a\":\"x\",\"txid\":\"00\"}", false, "-3 Missing b"},
        {"{\"a\":\"x\",\"b\":null,\"txid\":\"00\"}", false, "-3 Missing b"},
        {"{\"a\":\"x\",\"txid\":\"00\"}", true, "ok"},
        {"{\"a\":\"x\",\"b\":1.5}", true, "-3 Expected type int for b, got real"},
        {"{\"a\":\"x\",\"b\":1,\"b\":\"2\",\"txid\":\"00\"}", false, "ok"}, // the first b counts
        {"{}", false, "-3 Missing a"},
    };
    for (const Case& c : cases) {
        Object o = ReadJSON(c.object).get_obj();
        EXPECT_EQ(RPCOutcome([&] { RPCTypeCheck(o, types, c.fAllowNull); }), c.outcome) << c.object;
    }
}

TEST(RPCParams, HashAndHexParameters)
{
    struct Case {
        const char* json;
        const char* outcome;
        const char* hash;  // ToHexString of ParseHashV
        const char* bytes; // hex of ParseHexV
    };
    const Case cases[] = {
        {"\"00ff\"", "ok", "00000000000000000000000000000000000000000000000000000000000000ff", "00ff"},
        {"\"ABcd\"", "ok", "000000000000000000000000000000000000000000000000000000000000abcd", "abcd"},
        {"\"11aabbccddeeff00112233445566778899aabbccddeeff00112233445566778899\"", "ok",
         "aabbccddeeff00112233445566778899aabbccddeeff00112233445566778899", // the last 64 digits
         "11aabbccddeeff00112233445566778899aabbccddeeff00112233445566778899"},
        {"\"abc\"", "-8 p must be hexadecimal string (not 'abc')", nullptr, nullptr},
        {"\"\"", "-8 p must be hexadecimal string (not '')", nullptr, nullptr},
        {"\"0x00ff\"", "-8 p must be hexadecimal string (not '0x00ff')", nullptr, nullptr},
        {"\" 00ff\"", "-8 p must be hexadecimal string (not ' 00ff')", nullptr, nullptr},
        {"\"zz\"", "-8 p must be hexadecimal string (not 'zz')", nullptr, nullptr},
        {"255", "-8 p must be hexadecimal string (not '')", nullptr, nullptr},
        {"null", "-8 p must be hexadecimal string (not '')", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        Value v = ReadJSON(c.json);
        uint256 hash;
        std::vector<unsigned char> bytes;
        EXPECT_EQ(RPCOutcome([&] { hash = ParseHashV(v, "p"); }), c.outcome) << c.json;
        EXPECT_EQ(RPCOutcome([&] { bytes = ParseHexV(v, "p"); }), c.outcome) << c.json;
        if (!c.hash)
            continue;
        EXPECT_EQ(hash.ToHexString(), c.hash) << c.json;
        EXPECT_EQ(HexStr(bytes), c.bytes) << c.json;
    }

    // The object forms read a member and name it.
    Object o = ReadJSON("{\"txid\":\"0a\",\"script\":7}").get_obj();
    EXPECT_EQ(ParseHashO(o, "txid"), uint256(10));
    EXPECT_EQ(ParseHexO(o, "txid"), std::vector<unsigned char>{0x0a});
    EXPECT_EQ(RPCOutcome([&] { ParseHexO(o, "script"); }), "-8 script must be hexadecimal string (not '')");
    EXPECT_EQ(RPCOutcome([&] { ParseHashO(o, "missing"); }), "-8 missing must be hexadecimal string (not '')");
}

TEST(RPCParams, HelpExamples)
{
    EXPECT_EQ(HelpExampleCli("getblockhash", "1000"), "> tavrind getblockhash 1000\n");
    EXPECT_EQ(HelpExampleCli("getinfo", ""), "> tavrind getinfo \n");
    EXPECT_EQ(HelpExampleRpc("getblockhash", "1000"),
              "> curl --user myusername --data-binary '{\"jsonrpc\": \"1.0\", \"id\":\"curltest\", \"method\": "
              "\"getblockhash\", \"params\": [1000] }' -H 'content-type: text/plain;' http://127.0.0.1:9998/\n");
}

} // namespace
