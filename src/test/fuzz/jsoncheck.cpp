/*
 * Reads one JSON text, writes it out and reads it back, returning the first disagreement as a
 * message or "" when there is none. CheckJsonText drives both readers and both written forms;
 * Agree then walks two values in step, with StringsAgree deciding on names and strings. A text
 * that both readers refuse ends the check early with "", as there is no value to write.
 */
#include "test/fuzz/jsoncheck.h"

#include "jsonreader.h"
#include "jsonwriter.h"

#include <cmath>

using namespace json_spirit;

namespace {

bool IsASCII(const std::string& s)
{
    for (unsigned char c : s)
        if (c >= 0x80)
            return false;
    return true;
}

bool StringsAgree(const std::string& a, const std::string& b, bool fExact)
{
    // The written string a decides: if it is pure ASCII, even the loose comparison demands
    // equality.
    return a == b || (!fExact && !IsASCII(a));
}

// y was written from x and read back. Reals lose what lies beyond the eighth
// decimal; with fExact clear, strings holding non-ASCII bytes may also change
// (an invalid byte comes back as the UTF-8 form of its code point).
bool Agree(const Value& x, const Value& y, bool fExact)
{
    if (x.type() != y.type())
        return false;
    switch (x.type()) {
    case obj_type: {
        const Object& a = x.get_obj();
        const Object& b = y.get_obj();
        if (a.size() != b.size())
            return false;
        // Pairs are compared by position, so a changed order or a lost duplicate name counts as a
        // difference.
        for (size_t i = 0; i < a.size(); ++i)
            if (!StringsAgree(a[i].name_, b[i].name_, fExact) || !Agree(a[i].value_, b[i].value_, fExact))
                return false;
        return true;
    }
    case array_type: {
        const Array& a = x.get_array();
        const Array& b = y.get_array();
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (!Agree(a[i], b[i], fExact))
                return false;
        return true;
    }
    case str_type: return StringsAgree(x.get_str(), y.get_str(), fExact);
    case real_type: {
        double a = x.get_real(), b = y.get_real();
        // The step from a to its neighbouring double towards b. Near 1e15 that step is 0.125, so
        // 5e-9 alone would refuse a large real that came back one step away.
        double ulp = std::fabs(std::nextafter(a, b > a ? HUGE_VAL : -HUGE_VAL) - a);
        return std::isfinite(a) && std::isfinite(b) && std::fabs(a - b) <= 5e-9 + 2 * ulp;
    }
    default: return x == y;
    }
}

} // namespace

std::string CheckJsonText(const std::string& text)
{
    Value lenient, exact;
    bool fLenient = read_string(text, lenient);
    bool fExact = read_string_exact(text, exact);
    if (fExact && !fLenient)
        return "the exact reader took a text the lenient one refused";
    if (fExact && !(exact == lenient))
        return "the two readers read different values";
    if (!fLenient)
        return "";

    std::string compact = write_string(lenient, false);
    Value once, fromPretty;
    if (!read_string_exact(compact, once))
        return "the compact form does not read back: " + compact.substr(0, 200);
    if (!read_string_exact(write_string(lenient, true), fromPretty))
        return "the indented form does not read back";
    if (!(once == fromPretty))
        return "the two forms read back as different values";
    if (!Agree(lenient, once, false))
        return "the value read back differs from the one written: " + compact.substr(0, 200);

    // The first round may already have dropped decimals and replaced invalid bytes, so the second
    // must keep strings exactly: fExact is set here.
    Value twice;
    if (!read_string_exact(write_string(once, false), twice))
        return "the second compact form does not read back";
    if (!Agree(once, twice, true))
        return "writing a value read back changed it: " + compact.substr(0, 200);
    return "";
}
