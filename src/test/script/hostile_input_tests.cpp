// Script-layer readers on inputs shaped by someone hostile: the shapes that
// once cost quadratic time or touched bytes outside their buffer.

#include "interpreter.h"
#include "script.h"
#include "sighash.h"
#include "transaction.h"
#include "utilstrencodings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

CScript ScriptFromHex(const std::string& hex)
{
    std::vector<unsigned char> v = ParseHex(hex);
    return CScript(v.begin(), v.end());
}


std::string Repeat(const std::string& hex, size_t n)
{
    std::string out;
    for (size_t i = 0; i < n; i++)
        out += hex;
    return out;
}

// Accepts every signature and remembers the script code of each check.
class RecordingChecker : public BaseSignatureChecker
{
public:
    mutable std::vector<CScript> vScriptCodes;

    bool CheckSig(const std::vector<unsigned char>&, const std::vector<unsigned char>&,
                  const CScript& scriptCode) const override
    {
        vScriptCodes.push_back(scriptCode);
        return true;
    }
};

} // namespace

// Runs of matches must come out exactly as removing them one at a time would
// leave them, however long the run and whatever follows it.
TEST(HostileScripts, EraseMatchesOnLongRunsAndTruncatedTails)
{
    struct Case {
        std::string script;
        const char* pattern;
        int count;
        std::string left;
    };
    const Case cases[] = {
        {Repeat("00", 9000) + "51", "00", 9000, "51"},
        {Repeat("01ab", 2500) + "51" + Repeat("01ab", 2499), "01ab", 4999, "51"},
        // A match that ends where the next one starts is removed as well.
        {"515151", "5151", 1, "51"},
        {"0251515151", "025151", 1, "5151"},
        // A truncated push ends the walk; it and everything after it stay.
        {"ab4dffffab", "ab", 1, "4dffffab"},
        {"ab4c", "ab", 1, "4c"},
        {"4dffffab", "ab", 0, "4dffffab"},
        // Inside push data nothing is removed, even in a long run.
        {"4c" + std::string("c8") + Repeat("ab", 200) + "ab", "ab", 1, "4cc8" + Repeat("ab", 200)},
        {"ab", "abab", 0, "ab"},
    };
    for (const Case& c : cases) {
        CScript s = ScriptFromHex(c.script);
        const std::string shortName = c.script.substr(0, 24);
        EXPECT_EQ(s.EraseMatches(ScriptFromHex(c.pattern)), c.count) << shortName << " / " << c.pattern;
        EXPECT_EQ(HexStr(s), c.left) << shortName << " / " << c.pattern;
    }
}

// A signature check over a script whose unexecuted branch is thousands of
// bytes that match the signature's push: every one at an operation boundary
// leaves the signed script code, on both interpreters.
TEST(HostileScripts, SignatureCheckOverThousandsOfErasableBytes)
{
    const std::string tail = "0063" + Repeat("00", 9000) + "68";
    const CScript script = ScriptFromHex(Repeat("0000ac75", 99) + "51" + tail);
    ASSERT_LE(script.size(), 10000u);

    RecordingChecker checker;
    std::vector<std::vector<unsigned char> > stack;
    ScriptError_t err = SCRIPT_ERR_UNKNOWN_ERROR;
    ASSERT_TRUE(EvalScript(stack, script, 0, checker, &err)) << ScriptErrorString(err);
    ASSERT_EQ(checker.vScriptCodes.size(), 99u);
    EXPECT_EQ(HexStr(checker.vScriptCodes.front()), Repeat("ac75", 99) + "516368");
    EXPECT_EQ(HexStr(checker.vScriptCodes.back()), Repeat("ac75", 99) + "516368");

    // The consensus interpreter refuses the empty signature's form and goes on.
    CTransaction tx;
    tx.vin.resize(1);
    tx.vout.resize(1);
    stack.clear();
    EXPECT_TRUE(EvalScript(stack, script, tx, 0, 0, 0));
    ASSERT_EQ(stack.size(), 1u);
    EXPECT_EQ(BytesToHex(stack.back()), "01");
}

// The DER test reads only inside the signature, also where S would start
// right after the last byte.
TEST(HostileScripts, DERTestOnSignaturesEndingWhereSStarts)
{
    struct Case {
        const char* hex;
        bool fHaveHashType;
        bool fDER;
    };
    const Case cases[] = {
        // 9 bytes, no hash type: S tag and a zero S length as the last two.
        {"300702030102030200", false, false},
        {"30070203010203020001", true, false},
        // R of 5 bytes fills everything after the S tag position.
        {"3009020501020304050200", false, false},
        {"300702020080020101", false, true},
        {"30070202008002010101", true, true},
        // The S length is the last byte and claims a byte that is not there.
        {"3009020501020304050201", false, false},
        {"300902060102030405060201", true, false},
        // R runs past the end.
        {"300702070102030405", false, false},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> sig = ParseHex(c.hex);
        EXPECT_EQ(IsDERSignature(sig, c.fHaveHashType), c.fDER) << c.hex << " hash type " << c.fHaveHashType;
    }
}
