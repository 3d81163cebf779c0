/*
 * Turns a Value into JSON text by appending to a single output string. write_string sets up a
 * Writer, whose Write switches on the kind and comes back to itself through WriteObject and
 * WriteArray with the indentation raised by four. Strings and member names share AppendQuoted,
 * which copies plain runs whole and escapes the rest. Each kind of number has its own helper, and
 * none of them goes through a double unless the value is held as one.
 */
#include "jsonwriter.h"

#include <charconv>
#include <cmath>

namespace json_spirit {

namespace {

// Length of the valid UTF-8 character starting at s (a byte of 0x80 or
// more), or 0 when the bytes there are not one. Follows the table of
// well-formed sequences in the Unicode standard (chapter 3), which rules out
// overlong forms, surrogates and code points above U+10FFFF.
size_t ValidUTF8Length(const unsigned char* s, const unsigned char* e)
{
    // Read without a check, so s must be before e.
    unsigned char c = s[0];
    size_t n;
    unsigned char lo = 0x80, hi = 0xbf; // range of the second byte
    // 0xc0 and 0xc1 are left out because they could only start overlong forms of ASCII.
    if (c >= 0xc2 && c <= 0xdf) {
        n = 2;
    } else if (c >= 0xe0 && c <= 0xef) {
        n = 3;
        // After 0xe0 a second byte below 0xa0 would be overlong; after 0xed one above 0x9f would
        // encode a surrogate, as U+D800 would be 0xed 0xa0 0x80.
        if (c == 0xe0)
            lo = 0xa0;
        else if (c == 0xed)
            hi = 0x9f;
    } else if (c >= 0xf0 && c <= 0xf4) {
        n = 4;
        // The same for four bytes: 0xf0 needs 0x90 or more, and 0xf4 stops at 0x8f because
        // U+10FFFF is 0xf4 0x8f 0xbf 0xbf.
        if (c == 0xf0)
            lo = 0x90;
        else if (c == 0xf4)
            hi = 0x8f;
    } else {
        return 0;
    }
    // Must come before s[1] is read, as the string may end inside the character.
    if ((size_t)(e - s) < n)
        return 0;
    if (s[1] < lo || s[1] > hi)
        return 0;
    for (size_t i = 2; i < n; ++i)
        if (s[i] < 0x80 || s[i] > 0xbf)
            return 0;
    return n;
}

void AppendEscapedByte(std::string& out, unsigned char c)
{
    static const char hex[] = "0123456789abcdef";
    char buf[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
    out.append(buf, sizeof(buf));
}

// The bytes a string may hold as they stand: printable ASCII but '"' and '\\'.
struct PlainBytes {
    bool plain[256];
    // plain() sets the whole table to false first, so control bytes, 0x7f and everything from 0x80
    // up stay excluded.
    constexpr PlainBytes() : plain()
    {
        for (int c = 0x20; c < 0x7f; ++c)
            plain[c] = c != '"' && c != '\\';
    }
};
constexpr PlainBytes PLAIN;

void AppendQuoted(std::string& out, const std::string& str)
{
    // Unsigned, so that a byte indexes PLAIN from 0 to 255; a signed char could be negative.
    const unsigned char* s = (const unsigned char*)str.data();
    const unsigned char* e = s + str.size();
    out += '"';
    while (s != e) {
        const unsigned char* run = s;
        while (s != e && PLAIN.plain[*s])
            ++s;
        out.append((const char*)run, s - run);
        // The run may have reached the end, where there is no byte left to look at.
        if (s == e)
            break;
        unsigned char c = *s;
        if (c >= 0x80) {
            size_t n = ValidUTF8Length(s, e);
            if (n) {
                out.append((const char*)s, n);
                s += n;
                continue;
            }
            AppendEscapedByte(out, c);
            ++s;
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: AppendEscapedByte(out, c); break;
        }
        ++s;
    }
    out += '"';
}

void AppendReal(std::string& out, double d)
{
    // std::to_chars would write these as "inf" or "nan", which JSON does not have.
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    // The largest double in fixed notation is 309 digits, a sign, a point and
    // the eight decimals.
    char buf[330];
    // The buffer holds the longest result, 319 characters, so the error code is not looked at.
    // r.ptr marks the end, as no terminator is written.
    auto r = std::to_chars(buf, buf + sizeof(buf), d, std::chars_format::fixed, 8);
    out.append(buf, r.ptr);
}

// nUnits hundred-millionths, exactly.
void AppendFixed8(std::string& out, int64_t nUnits)
{
    // Negated as unsigned so that INT64_MIN, which has no positive counterpart, works too.
    const uint64_t nAbs = nUnits < 0 ? 0 - (uint64_t)nUnits : (uint64_t)nUnits;
    char buf[32];
    char* p = buf;
    if (nUnits < 0)
        *p++ = '-';
    p = std::to_chars(p, buf + sizeof(buf), nAbs / 100000000).ptr;
    *p++ = '.';
    uint64_t nFraction = nAbs % 100000000;
    // Filled from the last place backwards, which keeps the leading zeros: 5 units give
    // "0.00000005". p stays at the first decimal, so the text ends at p + 8.
    for (int i = 7; i >= 0; i--) {
        p[i] = (char)('0' + nFraction % 10);
        nFraction /= 10;
    }
    out.append(buf, p + 8);
}

template <typename T>
void AppendInt(std::string& out, T n)
{
    // The longest 64-bit numbers, signed or unsigned, take 20 characters.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof(buf), n);
    out.append(buf, r.ptr);
}

class Writer
{
public:
    Writer(std::string& outIn, bool fPrettyIn) : out(outIn), fPretty(fPrettyIn) {}

    void Write(const Value& value, unsigned int indent)
    {
        switch (value.type()) {
        case obj_type: WriteObject(value.get_obj(), indent); break;
        case array_type: WriteArray(value.get_array(), indent); break;
        case str_type: AppendQuoted(out, value.get_str()); break;
        case bool_type: out += value.get_bool() ? "true" : "false"; break;
        case int_type:
            // The flag must be asked first, since get_int64 returns a number above INT64_MAX as
            // negative.
            if (value.is_uint64())
                AppendInt(out, value.get_uint64());
            else
                AppendInt(out, value.get_int64());
            break;
        case real_type: {
            int64_t nUnits;
            // Tried before get_real, which would round the exact count to a double.
            if (value.get_fixed8(nUnits))
                AppendFixed8(out, nUnits);
            else
                AppendReal(out, value.get_real());
            break;
        }
        case null_type: out += "null"; break;
        }
    }

private:
    std::string& out;
    const bool fPretty;

    // Before a member or element: a line break and the indentation.
    void NewLine(unsigned int indent)
    {
        // In the compact form indent is still passed down but has no effect.
        if (fPretty) {
            out += '\n';
            out.append(indent, ' ');
        }
    }

    void WriteObject(const Object& obj, unsigned int indent)
    {
        out += '{';
        for (size_t i = 0; i < obj.size(); ++i) {
            // The comma goes before each member but the first, so none is left before the closing
            // bracket.
            if (i)
                out += ',';
            NewLine(indent + 4);
            AppendQuoted(out, obj[i].name_);
            out += fPretty ? " : " : ":";
            Write(obj[i].value_, indent + 4);
        }
        // Back at the object's own level, four less than its members. An empty object gets this
        // line break too.
        NewLine(indent);
        out += '}';
    }

    void WriteArray(const Array& arr, unsigned int indent)
    {
        out += '[';
        for (size_t i = 0; i < arr.size(); ++i) {
            if (i)
                out += ',';
            NewLine(indent + 4);
            Write(arr[i], indent + 4);
        }
        NewLine(indent);
        out += ']';
    }
};

} // namespace

std::string write_string(const Value& value, bool fPretty)
{
    std::string out;
    Writer(out, fPretty).Write(value, 0);
    return out;
}

void write_string(const Value& value, bool fPretty, std::string& out)
{
    // out is not cleared, so text already in it stays in front of the JSON.
    Writer(out, fPretty).Write(value, 0);
}

} // namespace json_spirit
