/*
 * Implements Value as a variant whose active alternative decides its kind. The typed reads check
 * the kind through check_type, so a mismatch throws an error naming both kinds rather than a bad
 * variant access. Int and real have two representations each, signed or unsigned 64 bits and
 * double or Fixed8, and the number reads and operator== bridge them. Comparison and wiping recurse
 * through nested objects and arrays.
 */
#include "jsonvalue.h"

#include "allocators.h"

#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <stdexcept>

namespace json_spirit {

const char* value_type_name(Value_type type)
{
    switch (type) {
    case obj_type: return "obj";
    case array_type: return "array";
    case str_type: return "str";
    case bool_type: return "bool";
    case int_type: return "int";
    case real_type: return "real";
    case null_type: return "null";
    }
    return "unknown";
}

const Value Value::null;

// psz must not be null, since std::string reads it up to its terminator.
Value::Value(const char* psz) : v(std::string(psz)) {}
Value::Value(const std::string& str) : v(str) {}
Value::Value(std::string&& str) : v(std::move(str)) {}
Value::Value(const Object& obj) : v(obj) {}
Value::Value(Object&& obj) : v(std::move(obj)) {}
Value::Value(const Array& arr) : v(arr) {}
Value::Value(Array&& arr) : v(std::move(arr)) {}

Value_type Value::type() const
{
    // Follows the order of the alternatives in v.
    static const Value_type kinds[] = {null_type, obj_type,  array_type, str_type, bool_type,
                                       int_type,  int_type,  real_type,  real_type};
    // Index 6, uint64_t, gives int_type and index 8, Fixed8, gives real_type. An alternative added
    // to v or moved in it needs the same change in this table.
    return kinds[v.index()];
}

void Value::check_type(Value_type wanted) const
{
    Value_type found = type();
    if (found != wanted)
        throw std::runtime_error(std::string("value is type ") + value_type_name(found) + ", expected " + value_type_name(wanted));
}

// The reference points into this value and ends with it or with the next assignment to it; the
// same holds for get_obj and get_array.
const std::string& Value::get_str() const
{
    check_type(str_type);
    return std::get<std::string>(v);
}

const Object& Value::get_obj() const
{
    check_type(obj_type);
    return std::get<Object>(v);
}

const Array& Value::get_array() const
{
    check_type(array_type);
    return std::get<Array>(v);
}

bool Value::get_bool() const
{
    check_type(bool_type);
    return std::get<bool>(v);
}

int Value::get_int() const
{
    // Larger numbers wrap: 4294967297 comes back as 1.
    return static_cast<int>(get_int64());
}

int64_t Value::get_int64() const
{
    check_type(int_type);
    // std::get must name the alternative actually held, or it throws. An unsigned
    // 18446744073709551615 comes back as -1.
    if (is_uint64())
        return static_cast<int64_t>(std::get<uint64_t>(v));
    return std::get<int64_t>(v);
}

uint64_t Value::get_uint64() const
{
    check_type(int_type);
    if (is_uint64())
        return std::get<uint64_t>(v);
    return static_cast<uint64_t>(std::get<int64_t>(v));
}

double Value::get_real() const
{
    if (type() == int_type) {
        if (is_uint64())
            return static_cast<double>(std::get<uint64_t>(v));
        return static_cast<double>(std::get<int64_t>(v));
    }
    check_type(real_type);
    if (const Fixed8* pFixed = std::get_if<Fixed8>(&v)) {
        // Through the decimal text, so the double is the one nearest the exact
        // value (a quotient rounds twice above 2^53 units).
        const uint64_t nAbs = pFixed->nUnits < 0 ? 0 - (uint64_t)pFixed->nUnits : (uint64_t)pFixed->nUnits;
        char buf[32];
        // The sign is printed apart because a whole part of 0 cannot carry it: -50000000 units
        // give "-0.50000000". The longest text has 21 characters.
        const int n = snprintf(buf, sizeof(buf), "%s%" PRIu64 ".%08" PRIu64, pFixed->nUnits < 0 ? "-" : "",
                               nAbs / 100000000, nAbs % 100000000);
        double d = 0;
        std::from_chars(buf, buf + n, d, std::chars_format::fixed);
        return d;
    }
    return std::get<double>(v);
}

Value Value::FromFixed8(int64_t nUnits)
{
    Value value;
    // Set directly, because the constructor would turn an int64_t into an int rather than a real.
    value.v = Fixed8{nUnits};
    return value;
}

bool Value::get_fixed8(int64_t& nUnits) const
{
    const Fixed8* pFixed = std::get_if<Fixed8>(&v);
    // A real held as a double also gives false, and nUnits is then left untouched.
    if (pFixed == nullptr)
        return false;
    nUnits = pFixed->nUnits;
    return true;
}

bool Value::operator==(const Value& other) const
{
    if (type() != other.type())
        return false;
    if (type() == int_type) {
        // A negative signed int never equals an unsigned one; otherwise the
        // 64 bits decide.
        bool fNegative = !is_uint64() && std::get<int64_t>(v) < 0;
        // Without the sign test, -1 would equal 18446744073709551615, which has the same bits.
        bool fOtherNegative = !other.is_uint64() && std::get<int64_t>(other.v) < 0;
        return fNegative == fOtherNegative && get_uint64() == other.get_uint64();
    }
    if (type() == real_type)
        return get_real() == other.get_real();
    // The kinds left have one alternative each, so the variants compare by content; objects and
    // arrays come back here for their elements.
    return v == other.v;
}

void Value::wipe()
{
    if (std::string* pstr = std::get_if<std::string>(&v)) {
        // On an empty string [0] is the terminator and the size is 0, so nothing is overwritten.
        memory_cleanse(&(*pstr)[0], pstr->size());
    } else if (Object* pobj = std::get_if<Object>(&v)) {
        for (Pair& pair : *pobj) {
            memory_cleanse(&pair.name_[0], pair.name_.size());
            pair.value_.wipe();
        }
    } else if (Array* parr = std::get_if<Array>(&v)) {
        for (Value& element : *parr)
            element.wipe();
    }
}

const Value& find_value(const Object& obj, const std::string& name)
{
    // A linear search. The result refers into obj, which must outlive it; a stored null and a
    // missing name look alike except by address.
    for (const Pair& pair : obj)
        if (pair.name_ == name)
            return pair.value_;
    return Value::null;
}

} // namespace json_spirit
