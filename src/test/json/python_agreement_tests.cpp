// Every text the writer produces, for generated values of every kind, is
// parsed by Python's json module (an independent reader) and must hold the
// same content. The script is python_agrees.py beside this file.

#include "jsonreader.h"
#include "jsonwriter.h"
#include "utilstrencodings.h"

#include "test/lib/testutil.h"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace json_spirit;

namespace {

// The value in the plain line format python_agrees.py reads (see there).
void Describe(const Value& v, std::string& out)
{
    char buf[64];
    switch (v.type()) {
    case obj_type:
        // The element count goes ahead of the elements, so nested containers need no closing line:
        // an object of two pairs is "O 2", then two "K" lines, each followed by its value.
        out += "O " + std::to_string(v.get_obj().size()) + "\n";
        for (const Pair& pair : v.get_obj()) {
            // Names and strings go out as hex because they may hold newlines or invalid UTF-8,
            // which would break a format made of lines.
            out += "K " + HexStr(pair.name_) + "\n";
            Describe(pair.value_, out);
        }
        break;
    case array_type:
        out += "A " + std::to_string(v.get_array().size()) + "\n";
        for (const Value& element : v.get_array())
            Describe(element, out);
        break;
    case str_type: out += "S " + HexStr(v.get_str()) + "\n"; break;
    case bool_type: out += v.get_bool() ? "B 1\n" : "B 0\n"; break;
    // The unsigned flag picks the conversion. Without it 2^64-1 would be described as -1.
    case int_type:
        if (v.is_uint64())
            snprintf(buf, sizeof(buf), "I %" PRIu64 "\n", v.get_uint64());
        else
            snprintf(buf, sizeof(buf), "I %" PRId64 "\n", v.get_int64());
        out += buf;
        break;
    case real_type: {
        double d = v.get_real();
        if (std::isnan(d))
            out += "R nan\n";
        else if (std::isinf(d))
            out += d > 0 ? "R inf\n" : "R -inf\n";
        else {
            // %a prints the double in hexadecimal, so the description carries the exact bits of
            // the number with no decimal rounding.
            snprintf(buf, sizeof(buf), "R %a\n", d);
            out += buf;
        }
        break;
    }
    case null_type: out += "Z\n"; break;
    }
}

// Random values that reach every corner the writer has.
class Generator
{
public:
    explicit Generator(uint64_t seed) : rng(seed) {}

    // Builds one random value with at most nDepth levels of containers. At depth 0 the pick is
    // limited to the six scalar cases, which is what ends the recursion; above that, three cases
    // in nine make an object or array of zero to five members, each built one level shallower.
    Value Make(int nDepth)
    {
        switch (Pick(nDepth > 0 ? 9 : 6)) {
        case 0: return Value(MakeString());
        case 1: return MakeInt();
        case 2: return Value(MakeReal());
        case 3: return Value(Pick(2) == 1);
        case 4: return Value();
        case 5: return Value(MakeString());
        case 6:
        case 7: {
            Object obj;
            for (size_t i = 0, n = Pick(6); i < n; ++i)
                obj.push_back(Pair(MakeName(), Make(nDepth - 1)));
            return Value(obj);
        }
        default: {
            Array arr;
            for (size_t i = 0, n = Pick(6); i < n; ++i)
                arr.push_back(Make(nDepth - 1));
            return Value(arr);
        }
        }
    }

private:
    std::mt19937_64 rng;

    // Gives 0 to n - 1. n must not be zero, since it is the divisor.
    size_t Pick(size_t n) { return rng() % n; }

    // Joins up to seven random pieces, so valid sequences, stray continuation bytes and cut-off
    // characters end up next to each other. The result is often not valid UTF-8 and may contain
    // NUL bytes.
    std::string MakeString()
    {
        static const char* const fragments[] = {
            "a", "Tavrin", " ", "/", "\"", "\\", "'", "<>&",
            "\xc3\xa9", "\xe2\x82\xac", "\xef\xbf\xbf", "\xee\x80\x80", "\xed\x9f\xbf",   // 2 and 3 bytes
            "\xf0\x9f\x98\x80", "\xf0\x90\x80\x80", "\xf4\x8f\xbf\xbf",                   // astral
            "\x80", "\xff", "\xfe", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80",        // invalid
            "\xe2\x82", "\xf0\x9f\x98", "\xc3", "\xe0\x80\x80", "\xf8\x88\x80\x80\x80",
        };
        std::string s;
        for (size_t i = 0, n = Pick(8); i < n; ++i) {
            switch (Pick(4)) {
            case 0: s += (char)Pick(0x20); break;          // a control character
            // Pick(0x81) gives 0 to 0x80, so the byte runs from 0x7f to 0xff.
            case 1: s += (char)(0x7f + Pick(0x81)); break; // DEL or a high byte
            default: s += fragments[Pick(sizeof(fragments) / sizeof(fragments[0]))]; break;
            }
        }
        return s;
    }

    // A small pool, so objects repeat names.
    std::string MakeName()
    {
        static const char* const names[] = {"id", "result", "", "a\"b", "\xc3\xa9t\xc3\xa9", "\xff", "\n"};
        return Pick(4) == 0 ? MakeString() : names[Pick(sizeof(names) / sizeof(names[0]))];
    }

    Value MakeInt()
    {
        switch (Pick(8)) {
        case 0: return Value(std::numeric_limits<int64_t>::min()); // -2^63
        case 1: return Value(std::numeric_limits<int64_t>::max());
        case 2: return Value(uint64_t(1) << 63);                     // +2^63
        case 3: return Value(std::numeric_limits<uint64_t>::max());
        case 4: return Value((int64_t)rng());
        case 5: return Value((uint64_t)rng());
        // 2^53 + 1 is the first positive integer a double cannot hold, so a trip through floating
        // point would show up as a change of one.
        case 6: return Value((int64_t)(1LL << 53) + 1);
        default: return Value((int)Pick(2001) - 1000);
        }
    }

    double MakeReal()
    {
        static const double specials[] = {
            0.0, -0.0, 0.1, -0.1, 1e-9, 5e-9, 1.5e-8, 123456789.12345678, 1e300, -1e300,
            std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min(),
            std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
            -std::numeric_limits<double>::infinity(), 150000000.0, 0.00000001,
        };
        if (Pick(3) == 0)
            return specials[Pick(sizeof(specials) / sizeof(specials[0]))];
        // A random double of a random magnitude.
        std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
        // The exponent runs from -70 to 69, which covers values far below the eighth decimal place
        // as well as ones too large for 64 bits.
        return std::ldexp(mantissa(rng), (int)Pick(140) - 70);
    }
};

// Adds one record, ended by a NUL. The byte can serve as separator because JSON text has to escape
// it and the expected form writes strings as hex. The file is closed after each record, so its
// content is on hand when the script starts.
void AppendRecord(const std::string& path, const std::string& record)
{
    FILE* f = fopen(path.c_str(), "ab");
    ASSERT_TRUE(f) << path;
    fwrite(record.data(), 1, record.size(), f);
    fputc('\0', f);
    fclose(f);
}

class PythonAgreement : public ::testing::Test
{
protected:
    boost::filesystem::path dir = MakeUniqueTempDir("tavrin_json");

    ~PythonAgreement() override { boost::filesystem::remove_all(dir); }

    // Writes one value to three files in step: record n of compact.bin, pretty.bin and expect.bin
    // describe the same value. A path that appended to just one of them would shift the later
    // comparisons.
    void Add(const Value& v)
    {
        std::string compact = write_string(v, false);
        std::string pretty = write_string(v, true);
        std::string expect;
        Describe(v, expect);
        AppendRecord((dir / "compact.bin").string(), compact);
        AppendRecord((dir / "pretty.bin").string(), pretty);
        AppendRecord((dir / "expect.bin").string(), expect);

        // Our own reader takes both forms and finds the same value in each.
        Value fromCompact, fromPretty;
        ASSERT_TRUE(read_string_exact(compact, fromCompact)) << compact.substr(0, 200);
        ASSERT_TRUE(read_string_exact(pretty, fromPretty)) << pretty.substr(0, 200);
        EXPECT_TRUE(fromCompact == fromPretty) << compact.substr(0, 200);
        ++nRecords;
    }

    // Runs the script; returns its exit status and leaves its output in strOutput.
    int RunPython()
    {
        // Standard error is merged into the output, so a Python traceback appears in the failure
        // message of the test.
        std::string cmd = std::string(TAVRIN_PYTHON3) + " " + TAVRIN_JSON_AGREE_SCRIPT + " " + dir.string() + " 2>&1";
        FILE* p = popen(cmd.c_str(), "r");
        if (!p)
            return -1;
        char buf[4096];
        size_t n;
        // The pipe is drained before pclose, so the script can finish writing however long its
        // report is.
        while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
            strOutput.append(buf, n);
        // pclose gives a wait status, which is 0 when the script ended normally with exit code 0.
        return pclose(p);
    }

    int nRecords = 0;
    std::string strOutput;
};

TEST_F(PythonAgreement, PythonReadsEveryOutputAlike)
{
    // Hand-made corners first: ±2^63, the deepest value the reader takes,
    // repeated names, control and astral characters, invalid UTF-8.
    Add(Value(std::numeric_limits<int64_t>::min()));
    Add(Value(uint64_t(1) << 63));
    Value deep;
    // Starts from null and wraps it MAX_JSON_DEPTH times, so the null sits inside exactly as many
    // arrays as the reader allows.
    for (int i = 0; i < MAX_JSON_DEPTH; ++i) {
        Array arr;
        arr.push_back(deep);
        deep = Value(arr);
    }
    Add(deep);
    Object repeated;
    repeated.push_back(Pair("x", 1));
    repeated.push_back(Pair("x", "\x01\x1f\x7f\xf0\x9f\x98\x80\xff"));
    repeated.push_back(Pair("x", Object()));
    Add(Value(repeated));
    std::string everyByte;
    // The counter is an int because a char could not reach 256 and the loop would not end.
    for (int c = 0; c < 256; ++c)
        everyByte += (char)c;
    Add(Value(everyByte));

    Generator gen(20261220);
    for (int i = 0; i < 400; ++i) {
        // The depth cycles through 0 to 6, so bare scalars and deep nests both occur.
        Add(gen.Make(i % 7));
        // A failed ASSERT in Add or AppendRecord returns from that function alone, so the loop has
        // to look for it here.
        if (HasFatalFailure())
            return;
    }

    int rc = RunPython();
    EXPECT_EQ(rc, 0) << strOutput;
    // Requires the count as well: five hand-made values and 400 generated ones make 405 records,
    // so a script that stopped early could not pass.
    EXPECT_NE(strOutput.find(std::to_string(nRecords) + " records, 0 disagreements"), std::string::npos) << strOutput;
}

} // namespace
