#ifndef TAVRIN_JSONVALUE_H
#define TAVRIN_JSONVALUE_H

// JSON values as the RPC layer builds, reads and writes them. A Value is one
// of seven kinds; an Object is a list of name/value pairs that keeps insertion
// order and repeated names; an Array is a list of values. Reading a value as
// the wrong kind throws std::runtime_error("value is type <found>, expected
// <wanted>"), which the RPC dispatcher passes on to the caller as error -1.

#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace json_spirit {

// The numbers are part of the interface: RPC code and messages name them.
enum Value_type {
    obj_type = 0,
    array_type = 1,
    str_type = 2,
    bool_type = 3,
    int_type = 4,
    real_type = 5,
    null_type = 6,
};

// "obj", "array", "str", "bool", "int", "real" or "null"; "unknown" for a
// number outside the enumeration.
const char* value_type_name(Value_type type);

class Value;
struct Pair;
typedef std::vector<Pair> Object;
typedef std::vector<Value> Array;

class Value
{
public:
    // The null value.
    Value() = default;

    Value(const char* psz);
    Value(const std::string& str);
    Value(std::string&& str);
    Value(const Object& obj);
    Value(Object&& obj);
    Value(const Array& arr);
    Value(Array&& arr);
    Value(bool f) : v(f) {}
    Value(double d) : v(d) {}

    // Any integer type. A signed one holds the number as a signed 64-bit int;
    // an unsigned one as an unsigned 64-bit int (is_uint64), so that values
    // above INT64_MAX survive. Both are of kind int.
    template <typename T, typename std::enable_if<std::is_integral<T>::value && !std::is_same<T, bool>::value, int>::type = 0>
    Value(T n) : v(static_cast<typename std::conditional<std::is_signed<T>::value, int64_t, uint64_t>::type>(n))
    {
    }

    // A pointer other than a C string would otherwise turn silently into a bool.
    template <typename T>
    Value(const T* p) = delete;

    // A real of nUnits hundred-millionths, which the writer prints exactly
    // with its eight decimals rather than through a double (the quotient is
    // a unit off for many counts above 2^52). get_real gives the nearest
    // double; it equals a real of that double.
    static Value FromFixed8(int64_t nUnits);

    Value_type type() const;
    bool is_null() const { return type() == null_type; }
    // The int was built from an unsigned number (or read above INT64_MAX).
    bool is_uint64() const { return std::holds_alternative<uint64_t>(v); }

    // Typed reads; each throws the type error on a kind mismatch.
    const std::string& get_str() const;
    const Object& get_obj() const;
    const Array& get_array() const;
    bool get_bool() const;
    // The low 32 bits of the 64-bit int (callers that take an int).
    int get_int() const;
    // The 64 bits read as signed or as unsigned, whatever the flag.
    int64_t get_int64() const;
    uint64_t get_uint64() const;
    // A real, or an int converted to double.
    double get_real() const;
    // True, with the count, for a real made by FromFixed8.
    bool get_fixed8(int64_t& nUnits) const;

    // Same kind and same content. Two ints are equal when they are the same
    // number, whether or not they carry the unsigned flag; reals compare as
    // doubles (so a NaN equals nothing; a fixed real as its nearest double);
    // objects compare pair by pair in order.
    bool operator==(const Value& other) const;
    bool operator!=(const Value& other) const { return !(*this == other); }

    // The shared null value, for lookups that find nothing.
    static const Value null;

    // Overwrites with zeros, in place, the characters of every string this
    // value holds (member names too); their lengths stay. For a value that
    // carried a secret, before it is freed.
    void wipe();

private:
    struct Null {
        bool operator==(const Null&) const { return true; }
    };
    struct Fixed8 {
        int64_t nUnits;
        bool operator==(const Fixed8& other) const { return nUnits == other.nUnits; }
    };
    std::variant<Null, Object, Array, std::string, bool, int64_t, uint64_t, double, Fixed8> v;

    void check_type(Value_type wanted) const;
};

struct Pair {
    Pair(const std::string& name, const Value& value) : name_(name), value_(value) {}
    Pair(std::string&& name, Value&& value) : name_(std::move(name)), value_(std::move(value)) {}

    bool operator==(const Pair& other) const { return name_ == other.name_ && value_ == other.value_; }
    bool operator!=(const Pair& other) const { return !(*this == other); }

    std::string name_;
    Value value_;
};

// The value of the first pair named name, or Value::null when there is none.
const Value& find_value(const Object& obj, const std::string& name);

} // namespace json_spirit

#endif // TAVRIN_JSONVALUE_H
