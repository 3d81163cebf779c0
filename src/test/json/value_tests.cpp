/*
 * Pins down how a JSON value behaves in memory: the number and name of its kind, the error for
 * reading it as another kind, 64-bit integers with their unsigned flag, equality, and objects that
 * are ordered lists of pairs. Values are built directly here, without the reader or the writer.
 * Most tests run a table of cases through one loop and name the failing case in the message.
 */
#include "jsonvalue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>

using namespace json_spirit;

namespace {

// A pointer that is not a C string must not turn into a bool.
static_assert(!std::is_constructible<Value, const int*>::value, "pointer to bool");
// The counterpart of the check above: blocking pointers in general must still let string literals
// through.
static_assert(std::is_constructible<Value, const char*>::value, "C string");

TEST(JsonValue, KindsAreNumberedAndNamed)
{
    struct Case {
        Value value;
        Value_type type;
        int number;
        const char* name;
    };
    const Case cases[] = {
        {Value(Object()), obj_type, 0, "obj"},
        {Value(Array()), array_type, 1, "array"},
        {Value("x"), str_type, 2, "str"},
        {Value(std::string("x")), str_type, 2, "str"},
        {Value(false), bool_type, 3, "bool"},
        {Value(7), int_type, 4, "int"},
        {Value(7u), int_type, 4, "int"},
        {Value(int64_t(-7)), int_type, 4, "int"},
        {Value(uint64_t(7)), int_type, 4, "int"},
        {Value(size_t(7)), int_type, 4, "int"},
        {Value(1.5), real_type, 5, "real"},
        {Value(), null_type, 6, "null"},
        {Value::null, null_type, 6, "null"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value.type(), c.type) << c.name;
        // The numbers are compared apart from the enumerators, so reordering the enum breaks the
        // test even though the names would still match.
        EXPECT_EQ((int)c.value.type(), c.number) << c.name;
        EXPECT_STREQ(value_type_name(c.value.type()), c.name);
    }
    // 7 is one past null, the highest number in the table, so it stands for a kind without a name.
    EXPECT_STREQ(value_type_name((Value_type)7), "unknown");
}

TEST(JsonValue, WrongKindThrowsTheTypeError)
{
    struct Case {
        Value value;
        // Lambdas without captures convert to this plain function pointer, so each row can carry
        // its own getter.
        void (*read)(const Value&);
        const char* message;
    };
    // The message names the kind, not the getter: get_int, get_int64 and get_uint64 all report
    // "expected int". A bool is not taken as an int, nor an int as a bool.
    const Case cases[] = {
        {Value("5"), [](const Value& v) { v.get_int(); }, "value is type str, expected int"},
        {Value("5"), [](const Value& v) { v.get_int64(); }, "value is type str, expected int"},
        {Value("5"), [](const Value& v) { v.get_real(); }, "value is type str, expected real"},
        {Value(1.5), [](const Value& v) { v.get_int(); }, "value is type real, expected int"},
        {Value(5), [](const Value& v) { v.get_str(); }, "value is type int, expected str"},
        {Value(Array()), [](const Value& v) { v.get_obj(); }, "value is type array, expected obj"},
        {Value(Object()), [](const Value& v) { v.get_array(); }, "value is type obj, expected array"},
        {Value(), [](const Value& v) { v.get_bool(); }, "value is type null, expected bool"},
        {Value(1), [](const Value& v) { v.get_bool(); }, "value is type int, expected bool"},
        {Value(true), [](const Value& v) { v.get_uint64(); }, "value is type bool, expected int"},
    };
    for (const Case& c : cases) {
        try {
            c.read(c.value);
            // Reached when the getter returned without throwing; otherwise such a row would pass
            // unnoticed.
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(JsonValue, IntegersKeepSixtyFourBitsAndTheUnsignedFlag)
{
    const int64_t nMin = std::numeric_limits<int64_t>::min();
    const uint64_t nMax = std::numeric_limits<uint64_t>::max();

    Value vMin(nMin);
    EXPECT_FALSE(vMin.is_uint64());
    EXPECT_EQ(vMin.get_int64(), nMin);
    // -2^63 is a power of two, so the double is exact. For 2^64-1 further down, both the value and
    // the literal round to 2^64.
    EXPECT_EQ(vMin.get_real(), -9223372036854775808.0);

    Value vMax(nMax);
    EXPECT_TRUE(vMax.is_uint64());
    EXPECT_EQ(vMax.get_uint64(), nMax);
    EXPECT_EQ(vMax.get_real(), 18446744073709551615.0);
    EXPECT_EQ(vMax.get_int64(), -1); // the same 64 bits, read as signed

    // A caller taking an int gets the low 32 bits.
    EXPECT_EQ(Value(int64_t(0x100000005LL)).get_int(), 5);
    // The low 32 bits of -3 are 0xfffffffd, which read as a signed int give -3 again, so small
    // negative numbers survive the cut.
    EXPECT_EQ(Value(-3).get_int(), -3);
    EXPECT_EQ(Value(2).get_real(), 2.0);
}

TEST(JsonValue, Equality)
{
    Object ab;
    ab.push_back(Pair("a", 1));
    ab.push_back(Pair("b", 2));
    Object ba;
    ba.push_back(Pair("b", 2));
    ba.push_back(Pair("a", 1));
    Object aa;
    aa.push_back(Pair("a", 1));
    aa.push_back(Pair("a", 1));
    Array arr12;
    // Relies on the implicit conversion from int to Value.
    arr12.push_back(1);
    arr12.push_back(2);
    Array arr1;
    arr1.push_back(1);

    struct Case {
        Value a, b;
        bool equal;
        const char* what;
    };
    // -1 and 2^64-1 share the same 64 bits, so equality has to take the unsigned flag into
    // account, yet 5 and 5u must be equal although their flags differ. NaN differs from itself, as
    // it does for plain doubles, and the order of an object's pairs counts.
    const Case cases[] = {
        {Value(5), Value(5u), true, "signed and unsigned five"},
        {Value(-1), Value(std::numeric_limits<uint64_t>::max()), false, "-1 against 2^64-1"},
        {Value(5), Value(5.0), false, "int against real"},
        {Value(0.5), Value(0.5), true, "reals"},
        {Value(std::nan("")), Value(std::nan("")), false, "NaN"},
        {Value("a"), Value("a"), true, "strings"},
        {Value("a"), Value("b"), false, "different strings"},
        {Value(), Value::null, true, "nulls"},
        {Value(), Value(false), false, "null against false"},
        {Value(ab), Value(ab), true, "objects"},
        {Value(ab), Value(ba), false, "objects in another order"},
        {Value(aa), Value(arr12), false, "object against array"},
        {Value(arr12), Value(arr1), false, "arrays of different length"},
        {Value(Object()), Value(Array()), false, "empty object against empty array"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.what;
        // Checks != separately, so that the two operators cannot drift apart.
        EXPECT_EQ(c.a != c.b, !c.equal) << c.what;
    }
}

TEST(JsonValue, ObjectsKeepOrderAndRepeatedNames)
{
    Object obj;
    obj.push_back(Pair("b", 1));
    obj.push_back(Pair("a", 2));
    obj.push_back(Pair("b", 3));
    ASSERT_EQ(obj.size(), 3u);
    EXPECT_EQ(obj[0].name_, "b");
    EXPECT_EQ(obj[1].name_, "a");
    // The repeated "b" is a pair of its own at the end; it neither replaces the first one nor is
    // dropped.
    EXPECT_EQ(obj[2].value_.get_int(), 3);

    EXPECT_EQ(find_value(obj, "b").get_int(), 1); // the first of the two
    EXPECT_EQ(find_value(obj, "a").get_int(), 2);
    // A missing name gives null instead of an error, so a caller cannot tell it from a name stored
    // with the value null.
    EXPECT_TRUE(find_value(obj, "c").is_null());
    // Names are matched with regard to case.
    EXPECT_TRUE(find_value(obj, "B").is_null());
    EXPECT_TRUE(find_value(Object(), "").is_null());
}

} // namespace
