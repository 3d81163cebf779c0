/*
 * Turns JSON text into a Value by recursive descent straight over the characters, with no separate
 * token stage. Both public readers go through Read, which checks the size, skips leading white
 * space and lets a Parser fill a local Value that reaches the caller only on success. ParseValue
 * picks a routine by the first character, and arrays and objects go through ParseList, whose
 * callbacks lead back into ParseValue. The routines share the cursor p and the depth counter; a
 * failure restores neither, so a Parser must be dropped after its first false.
 */
#include "jsonreader.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>
#include <utility>

namespace json_spirit {

namespace {

// A recursive-descent parser over [p, end). Every step checks p against end
// before it dereferences; depth bounds the recursion.
class Parser
{
public:
    // The parser keeps bare pointers into the text, so the text must outlive it and stay
    // unchanged.
    Parser(const char* begin, const char* endIn) : p(begin), end(endIn) {}

    bool ParseValue(Value& value)
    {
        if (p == end)
            return false;
        switch (*p) {
        case '{': return ParseObject(value);
        case '[': return ParseArray(value);
        case '"': {
            std::string str;
            if (!ParseString(str))
                return false;
            value = Value(std::move(str));
            return true;
        }
        // The words match as prefixes: "trueish" gives true and leaves p at the "i", which only a
        // caller that looks at the rest will refuse.
        case 't': return ParseWord("true", Value(true), value);
        case 'f': return ParseWord("false", Value(false), value);
        case 'n': return ParseWord("null", Value(), value);
        // Whatever else stands here, a stray ',' or ']' included, is left to ParseNumber, which
        // fails unless it finds a digit or a minus sign with a digit after it.
        default: return ParseNumber(value);
        }
    }

    void SkipWhiteSpace()
    {
        while (p != end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            ++p;
    }

    bool AtEnd() const { return p == end; }

private:
    const char* p;
    const char* end;
    int depth = 0;

    bool ParseWord(const char* word, Value&& parsed, Value& value)
    {
        size_t n = strlen(word);
        // The length test comes first so that memcmp stays inside the text when it ends in the
        // middle of a word.
        if ((size_t)(end - p) < n || memcmp(p, word, n) != 0)
            return false;
        p += n;
        value = std::move(parsed);
        return true;
    }

    // The items of an array or object, p at its opening bracket: none, or
    // items separated by commas, up to the closing bracket. parseItem reads
    // one item at p.
    template <typename F>
    bool ParseList(char close, F parseItem)
    {
        ++p;
        // Counted before the test, so the 512th open bracket passes and the 513th fails. The
        // failing returns leave depth raised, which does no harm because a failure ends the whole
        // parse.
        if (++depth > MAX_JSON_DEPTH)
            return false;
        SkipWhiteSpace();
        // The empty list is accepted only here, before the first item. After a comma the loop goes
        // straight to parseItem, so "[1,]" hands it the ']' and fails.
        if (p != end && *p == close) {
            ++p;
            --depth;
            return true;
        }
        for (;;) {
            if (!parseItem())
                return false;
            SkipWhiteSpace();
            if (p == end)
                return false;
            if (*p == close) {
                ++p;
                --depth;
                return true;
            }
            if (*p != ',')
                return false;
            ++p;
            SkipWhiteSpace();
        }
    }

    bool ParseArray(Value& value)
    {
        Array arr;
        // Each nested array takes one more round of ParseValue, ParseArray and ParseList on the
        // stack, which is why the limit in ParseList is needed.
        bool fRead = ParseList(']', [&] {
            Value element;
            if (!ParseValue(element))
                return false;
            arr.push_back(std::move(element));
            return true;
        });
        if (fRead)
            value = Value(std::move(arr));
        return fRead;
    }

    bool ParseObject(Value& value)
    {
        Object obj;
        bool fRead = ParseList('}', [&] {
            std::string name;
            // The list may end right after a comma, so p is checked here. ParseString steps over
            // the opening quote without looking at it, so the quote must be checked first too.
            if (p == end || *p != '"' || !ParseString(name))
                return false;
            SkipWhiteSpace();
            if (p == end || *p != ':')
                return false;
            ++p;
            SkipWhiteSpace();
            Value member;
            if (!ParseValue(member))
                return false;
            // Appended without looking for an earlier pair of the same name, so repeated names
            // survive in the order read.
            obj.emplace_back(std::move(name), std::move(member));
            return true;
        });
        if (fRead)
            value = Value(std::move(obj));
        return fRead;
    }

    // Four hex digits at p, any case.
    bool ParseHex4(unsigned int& n)
    {
        // One test covers the four reads of the loop.
        if (end - p < 4)
            return false;
        n = 0;
        for (int i = 0; i < 4; ++i) {
            char c = *p++;
            // Each digit moves the earlier ones up four bits: "00e9" goes 0, 0, 0xe, 0xe9.
            n <<= 4;
            if (c >= '0' && c <= '9')
                n |= c - '0';
            else if (c >= 'a' && c <= 'f')
                n |= c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                n |= c - 'A' + 10;
            else
                return false;
        }
        return true;
    }

    // Needs a code point of at most 0x10ffff that is no surrogate, which ParseString ensures. The
    // first byte carries the length and the top bits, each later byte six more: U+20AC becomes
    // 0xe2 0x82 0xac.
    static void AppendUTF8(std::string& str, unsigned int cp)
    {
        if (cp < 0x80) {
            str += (char)cp;
        } else if (cp < 0x800) {
            str += (char)(0xc0 | (cp >> 6));
            str += (char)(0x80 | (cp & 0x3f));
        } else if (cp < 0x10000) {
            str += (char)(0xe0 | (cp >> 12));
            str += (char)(0x80 | ((cp >> 6) & 0x3f));
            str += (char)(0x80 | (cp & 0x3f));
        } else {
            str += (char)(0xf0 | (cp >> 18));
            str += (char)(0x80 | ((cp >> 12) & 0x3f));
            str += (char)(0x80 | ((cp >> 6) & 0x3f));
            str += (char)(0x80 | (cp & 0x3f));
        }
    }

    // p is at the opening quote.
    bool ParseString(std::string& str)
    {
        ++p;
        for (;;) {
            const char* run = p;
            // The cast matters where char is signed: bytes of 0x80 and more would be negative
            // there, count as below 0x20 and end the string as control characters.
            while (p != end && *p != '"' && *p != '\\' && (unsigned char)*p >= 0x20)
                ++p;
            str.append(run, p);
            // Either the text ended before the closing quote or a raw control byte stands in the
            // string.
            if (p == end || (unsigned char)*p < 0x20)
                return false;
            if (*p == '"') {
                ++p;
                return true;
            }
            // A backslash.
            if (++p == end)
                return false;
            char c = *p++;
            switch (c) {
            case '"': str += '"'; break;
            case '\\': str += '\\'; break;
            case '/': str += '/'; break;
            case 'b': str += '\b'; break;
            case 'f': str += '\f'; break;
            case 'n': str += '\n'; break;
            case 'r': str += '\r'; break;
            case 't': str += '\t'; break;
            case 'u': {
                unsigned int cp;
                if (!ParseHex4(cp))
                    return false;
                // The low half of a surrogate pair cannot come first.
                if (cp >= 0xdc00 && cp <= 0xdfff)
                    return false;
                if (cp >= 0xd800 && cp <= 0xdbff) {
                    unsigned int low;
                    // Only the backslash and the 'u' are checked here; ParseHex4 checks for its
                    // own four digits.
                    if (end - p < 2 || p[0] != '\\' || p[1] != 'u')
                        return false;
                    p += 2;
                    if (!ParseHex4(low) || low < 0xdc00 || low > 0xdfff)
                        return false;
                    cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
                }
                AppendUTF8(str, cp);
                break;
            }
            default:
                return false;
            }
        }
    }

    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

    // [begin, q) as hundred-millionths when it is digits, a point and at most
    // eight digits (no exponent) within 64 bits.
    static bool FixedEight(const char* begin, const char* q, Value& value)
    {
        // Relies on ParseNumber having matched [begin, q) to the grammar: it is not empty, and
        // without an exponent everything after the point is a digit.
        const bool fNegative = *begin == '-';
        const char* pInt = fNegative ? begin + 1 : begin;
        const char* pPoint = std::find(pInt, q, '.');
        if (pPoint == q || q - pPoint - 1 > 8 || std::find_if(pPoint, q, [](char c) { return c == 'e' || c == 'E'; }) != q)
            return false;
        uint64_t nWhole = 0;
        auto r = std::from_chars(pInt, pPoint, nWhole);
        // A whole part beyond 64 bits ends here, and the caller then reads the number as a double.
        if (r.ec != std::errc() || r.ptr != pPoint)
            return false;
        uint64_t nFraction = 0;
        int nPlaces = 0;
        for (const char* c = pPoint + 1; c != q; ++c, ++nPlaces)
            nFraction = nFraction * 10 + (uint64_t)(*c - '0');
        // Pads the missing places: "0.1" gives 1, then seven more factors of ten make it 10000000.
        for (; nPlaces < 8; ++nPlaces)
            nFraction *= 10;
        // The negative side reaches one unit further, to the magnitude of INT64_MIN.
        const uint64_t nLimit = fNegative ? (uint64_t)std::numeric_limits<int64_t>::max() + 1
                                          : (uint64_t)std::numeric_limits<int64_t>::max();
        // The bound is divided rather than nWhole multiplied, so the test itself cannot overflow.
        // 92233720368.54775807 just fits; with a last digit of 8 the quotient drops to 92233720367
        // and only the negative number passes.
        if (nWhole > (nLimit - nFraction) / 100000000)
            return false;
        const uint64_t nUnits = nWhole * 100000000 + nFraction;
        // Negated while still unsigned, because a magnitude of 2^63 has no positive int64_t to
        // negate.
        value = Value::FromFixed8(fNegative ? (int64_t)(0 - nUnits) : (int64_t)nUnits);
        return true;
    }

    // The longest prefix at p that is a number in JSON's grammar.
    bool ParseNumber(Value& value)
    {
        const char* begin = p;
        const char* q = p;
        if (q != end && *q == '-')
            ++q;
        if (q == end || !IsDigit(*q))
            return false;
        // A leading zero is the whole integer part: "012" reads as 0 with p left at the "12", so
        // inside an array it then fails for want of a comma.
        if (*q == '0') {
            ++q;
        } else {
            while (q != end && IsDigit(*q))
                ++q;
        }
        bool fInteger = true;
        // The point is taken only with a digit behind it, so "1." reads as 1 and stops before the
        // point.
        if (end - q >= 2 && *q == '.' && IsDigit(q[1])) {
            q += 2;
            while (q != end && IsDigit(*q))
                ++q;
            fInteger = false;
        }
        if (q != end && (*q == 'e' || *q == 'E')) {
            const char* e = q + 1;
            if (e != end && (*e == '+' || *e == '-'))
                ++e;
            // An exponent without digits is not part of the number: "1e+" reads as 1 and leaves p
            // at the 'e'.
            if (e != end && IsDigit(*e)) {
                while (e != end && IsDigit(*e))
                    ++e;
                q = e;
                fInteger = false;
            }
        }
        // p moves past the number before the conversions below, which work on begin and q alone.
        p = q;

        if (fInteger) {
            if (*begin == '-') {
                int64_t n;
                auto r = std::from_chars(begin, q, n);
                if (r.ec == std::errc() && r.ptr == q) {
                    value = Value(n);
                    return true;
                }
            } else {
                uint64_t n;
                auto r = std::from_chars(begin, q, n);
                if (r.ec == std::errc() && r.ptr == q) {
                    // Stored as signed whenever it fits, so is_uint64 on a parsed value means
                    // above INT64_MAX: 9223372036854775808 is the first such number.
                    if (n <= (uint64_t)std::numeric_limits<int64_t>::max())
                        value = Value((int64_t)n);
                    else
                        value = Value(n);
                    return true;
                }
            }
            // Beyond 64 bits: read as a real below.
        }
        // A plain decimal of up to eight places is kept exactly, as amounts are
        // written: through a double, amounts above 2^26 coins came back a
        // granet off.
        if (FixedEight(begin, q, value))
            return true;
        double d;
        auto r = std::from_chars(begin, q, d, std::chars_format::general);
        // A number out of a double's range is reported in ec, so "1e999" fails instead of becoming
        // infinite.
        if (r.ec != std::errc() || r.ptr != q)
            return false;
        value = Value(d);
        return true;
    }
};

bool Read(const std::string& text, Value& value, bool fExact)
{
    if (text.size() > MAX_JSON_TEXT_SIZE)
        return false;
    Parser parser(text.data(), text.data() + text.size());
    parser.SkipWhiteSpace();
    Value parsed;
    if (!parser.ParseValue(parsed))
        return false;
    // Without fExact the rest of the text is never looked at.
    if (fExact) {
        parser.SkipWhiteSpace();
        if (!parser.AtEnd())
            return false;
    }
    value = std::move(parsed);
    return true;
}

} // namespace

bool read_string(const std::string& text, Value& value)
{
    return Read(text, value, false);
}

bool read_string_exact(const std::string& text, Value& value)
{
    return Read(text, value, true);
}

} // namespace json_spirit
