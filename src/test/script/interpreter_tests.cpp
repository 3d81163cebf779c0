// Both script interpreters on scripts that need no signature: each row runs
// through the consensus interpreter and the checker interpreter, which must
// agree wherever the flag word means the same to both.

#include "interpreter.h"
#include "transaction.h"
#include "utilstrencodings.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Script text for the tables: decimal numbers are PushInt64, 0x... is raw
// bytes as they are, 'text' is a push of the text, anything else an opcode by
// its display name with or without the OP_ prefix.
CScript ParseTestScript(const std::string& text)
{
    CScript script;
    std::istringstream words(text);
    std::string w;
    while (words >> w) {
        // A minus sign counts as a sign only when something follows it; a lone "-" is left to the
        // opcode lookup, which throws.
        size_t nDigitsFrom = (w[0] == '-' && w.size() > 1) ? 1 : 0;
        // The whole word must be digits, so 1ADD and 2DROP are not taken for numbers and reach the
        // opcode lookup.
        bool fNumber = w.find_first_not_of("0123456789", nDigitsFrom) == std::string::npos;
        if (w.size() > 2 && w[0] == '0' && w[1] == 'x') {
            std::vector<unsigned char> raw = ParseHex(w.substr(2));
            // No push opcode is added, so rows can spell encodings that the other forms never
            // give: 0x0105 is a one-byte push of 05, whereas 5 becomes the single opcode OP_5.
            script.insert(script.end(), raw.begin(), raw.end());
        } else if (fNumber) {
            script << (int64_t)std::stoll(w);
        } else if (w.size() >= 2 && w.front() == '\'' && w.back() == '\'') {
            // The quotes are cut off, so 'abc' pushes 616263. Words are split at whitespace, so
            // the quoted text cannot contain a space.
            script << std::vector<unsigned char>(w.begin() + 1, w.end() - 1);
        } else {
            int op = 0;
            // Tries the byte values in rising order and stops at the first whose display name
            // fits, so ADD and OP_ADD give the same opcode.
            for (; op < 256; op++) {
                std::string name = GetOpName((opcodetype)op);
                if (name == w || name == "OP_" + w)
                    break;
            }
            // Reaching 256 means that no name matched. Throwing makes a typo in a table stop the
            // test instead of quietly changing the script.
            if (op == 256)
                throw std::runtime_error("unknown opcode in test script: " + w);
            script << (opcodetype)op;
        }
    }
    return script;
}

// An empty element turns into an empty string, which is how zero and false appear in the tables; a
// missing element gives no entry at all. So {""} and {} are different expectations.
std::vector<std::string> StackHex(const std::vector<std::vector<unsigned char> >& stack)
{
    std::vector<std::string> out;
    for (const auto& v : stack)
        out.push_back(BytesToHex(v));
    return out;
}

// One table row. The two results are kept apart because some flags are read by the checker
// interpreter alone, so a script can pass in one and fail in the other. The script text is only
// pointed to and must outlive the row. In rows where both interpreters fail, the stack is not
// compared and stays {}.
struct EvalCase {
    const char* script;
    unsigned int flags;
    bool fConsensus;                 // consensus interpreter's result
    ScriptError_t checkerError;      // checker interpreter's code (OK: success)
    std::vector<std::string> stack;  // final stack, bottom first, where both succeed
};

// Runs every row through both interpreters from an empty stack.
void RunCases(const std::vector<EvalCase>& cases)
{
    const CTransaction txEmpty;
    const BaseSignatureChecker checker;
    for (const EvalCase& c : cases) {
        CScript script = ParseTestScript(c.script);
        std::vector<std::vector<unsigned char> > stack1, stack2;
        EXPECT_EQ(EvalScript(stack1, script, txEmpty, 0, c.flags, 0), c.fConsensus) << "consensus: " << c.script;
        // Starts as an error so that a successful run has to store OK itself.
        ScriptError_t err = SCRIPT_ERR_UNKNOWN_ERROR;
        bool fChecker = EvalScript(stack2, script, c.flags, checker, &err);
        EXPECT_EQ(fChecker, c.checkerError == SCRIPT_ERR_OK) << "checker: " << c.script;
        EXPECT_EQ(err, c.checkerError) << "checker: " << c.script << ": " << ScriptErrorString(err);
        // Each stack is compared on its own interpreter's success, so a row in which just the
        // consensus run passes still has its stack checked.
        if (c.fConsensus) {
            EXPECT_EQ(StackHex(stack1), c.stack) << "consensus stack: " << c.script;
        }
        if (fChecker) {
            EXPECT_EQ(StackHex(stack2), c.stack) << "checker stack: " << c.script;
        }
    }
}

const ScriptError_t OK = SCRIPT_ERR_OK;

} // namespace

// Numbers on the stack are little-endian with the sign in the top bit of the last byte, and zero
// is the empty element. So 16 negated is 90 (10 with the sign bit), 2 - 5 is 83, and 128 becomes
// 8000 because a bare 80 would read as negative zero.
TEST(EvalScript, Arithmetic)
{
    // Operands may have at most 4 bytes, results may have more: 7fffffff doubled is fffffffe,
    // whose top bit is taken, so a fifth byte follows and the next 1ADD refuses it. The operand
    // ffffffff is -2147483647, and adding 1 gives -2147483646, stored as feffffff. Under
    // MINIMAL_DATA 0100 fails, as its zero byte is redundant, while 8000 passes, as 128 needs that
    // byte to stay positive.
    RunCases({
        {"1 1 ADD", 0, true, OK, {"02"}},
        {"16 NEGATE", 0, true, OK, {"90"}},
        {"0 NOT", 0, true, OK, {"01"}},
        {"5 NOT", 0, true, OK, {""}},
        {"1 1 SUB", 0, true, OK, {""}},
        {"2 5 SUB", 0, true, OK, {"83"}},
        {"0 1SUB", 0, true, OK, {"81"}},
        {"5 1ADD", 0, true, OK, {"06"}},
        {"-5 ABS", 0, true, OK, {"05"}},
        {"5 ABS", 0, true, OK, {"05"}},
        {"0 0NOTEQUAL -3 0NOTEQUAL", 0, true, OK, {"", "01"}},
        {"3 7 MIN 3 7 MAX", 0, true, OK, {"03", "07"}},
        {"-1 0 LESSTHAN 1 1 LESSTHAN", 0, true, OK, {"01", ""}},
        {"1 1 LESSTHANOREQUAL 2 1 GREATERTHAN 1 2 GREATERTHANOREQUAL", 0, true, OK, {"01", "01", ""}},
        {"2 0 BOOLAND 2 -1 BOOLAND", 0, true, OK, {"", "01"}},
        {"0 0 BOOLOR 0 3 BOOLOR", 0, true, OK, {"", "01"}},
        {"2 2 NUMEQUAL 2 3 NUMNOTEQUAL", 0, true, OK, {"01", "01"}},
        {"2 2 NUMEQUALVERIFY", 0, true, OK, {}},
        {"2 3 NUMEQUALVERIFY", 0, false, SCRIPT_ERR_NUMEQUALVERIFY, {}},
        // min <= x < max
        {"0 0 1 WITHIN 1 0 1 WITHIN -1 0 1 WITHIN", 0, true, OK, {"01", "", ""}},
        // 128 and -128 need the extra sign byte
        {"127 1ADD -127 1SUB", 0, true, OK, {"8000", "8080"}},
        // a 4-byte operand reads as sign and magnitude
        {"0x04ffffffff 1ADD", 0, true, OK, {"feffffff"}},
        // results may outgrow the operand limit: pushable, comparable, not reusable
        {"0x04ffffff7f DUP ADD", 0, true, OK, {"feffffff00"}},
        {"0x04ffffff7f DUP ADD 0x05feffffff00 EQUAL", 0, true, OK, {"01"}},
        {"0x04ffffff7f DUP ADD 1ADD", 0, false, SCRIPT_ERR_UNKNOWN_ERROR, {}},
        {"0x050000000000 1ADD", 0, false, SCRIPT_ERR_UNKNOWN_ERROR, {}},
        // negative zero is the number 0 and false
        {"0x0180 NOT 0x0180 0 NUMEQUAL", 0, true, OK, {"01", "01"}},
        {"0x0180 1ADD", 0, true, OK, {"01"}},
        // any encoding is a number unless MINIMAL_DATA asks otherwise
        {"0x020100 1ADD", 0, true, OK, {"02"}},
        {"0x020100 1ADD", SCRIPT_FLAG_MINIMAL_DATA, true, SCRIPT_ERR_UNKNOWN_ERROR, {"02"}},
        {"0x028000 1ADD", SCRIPT_FLAG_MINIMAL_DATA, true, OK, {"8100"}},
        {"0x0180 NOT", SCRIPT_FLAG_MINIMAL_DATA, true, SCRIPT_ERR_UNKNOWN_ERROR, {"01"}},
        {"ADD", 0, false, SCRIPT_ERR_INVALID_STACK_OPERATION, {}},
        {"1 WITHIN", 0, false, SCRIPT_ERR_INVALID_STACK_OPERATION, {}},
    });
}

// Expected stacks are listed bottom first, so the last string is the top. Rows with too few
// elements must report the stack error and not read below the bottom; FROMALTSTACK on an empty
// alternate stack has an error code of its own.
TEST(EvalScript, StackOperations)
{
    // PICK and ROLL pop an index that counts down from the top, starting at 0. In "1 2 3 2 PICK"
    // the index 2 reaches past 3 and 2 to the 1, which is copied; ROLL moves it instead. With two
    // elements left, index 2 is already out of range, as are negative ones. DEPTH counts before it
    // pushes its result, and SIZE leaves the measured element in place.
    RunCases({
        {"1 2 3 2DROP", 0, true, OK, {"01"}},
        {"1 2 2DUP", 0, true, OK, {"01", "02", "01", "02"}},
        {"1 2 3 3DUP", 0, true, OK, {"01", "02", "03", "01", "02", "03"}},
        {"1 2 3 4 2OVER", 0, true, OK, {"01", "02", "03", "04", "01", "02"}},
        {"1 2 3 4 5 6 2ROT", 0, true, OK, {"03", "04", "05", "06", "01", "02"}},
        {"1 2 3 4 2SWAP", 0, true, OK, {"03", "04", "01", "02"}},
        {"0 IFDUP 1 IFDUP", 0, true, OK, {"", "01", "01"}},
        {"0x0180 IFDUP", 0, true, OK, {"80"}},
        {"DEPTH 1 1 DEPTH", 0, true, OK, {"", "01", "01", "03"}},
        {"1 2 DROP", 0, true, OK, {"01"}},
        {"1 2 DUP", 0, true, OK, {"01", "02", "02"}},
        {"1 2 NIP", 0, true, OK, {"02"}},
        {"1 2 OVER", 0, true, OK, {"01", "02", "01"}},
        {"1 2 3 2 PICK", 0, true, OK, {"01", "02", "03", "01"}},
        {"1 2 3 0 PICK", 0, true, OK, {"01", "02", "03", "03"}},
        {"1 2 3 2 ROLL", 0, true, OK, {"02", "03", "01"}},
        {"1 2 0 ROLL", 0, true, OK, {"01", "02"}},
        {"1 2 2 PICK", 0, false, SCRIPT_ERR_INVALID_STACK_OPERATION, {}},
        {"1 2 -1 ROLL", 0, false, SCRIPT_ERR_INVALID_STACK_OPERATION, {}},
        {"1 0x04ffffff7f PICK", 0, false, SCRIPT_ERR_INVALID_STACK_OPERATION, {}},
        {"1 2 3 ROT", 0, true, OK, {"02", "03", "01"}},
        {"1 2 SWAP", 0, true, OK, {"02", "01"}},
        {"1 2 TUCK", 0, true, OK, {"02", "01", "02"}},
        {"'abc' SIZE 0 SIZE", 0, true, OK, {"616263", "03", "", ""}},
        {"1 2 TOALTSTACK 3 FROMALTSTACK", 0, true, OK, {"01", "03", "02"}},
        {"1 FROMALTSTACK", 0, false, SCRIPT_ERR_INVALID_ALTSTACK_OPERATION, {}},
        {"'a' 'a' EQUAL 'a' 'b' EQUAL", 0, true, OK, {"01", ""}},
        {"'a' 'a' EQUALVERIFY", 0, true, OK, {}},
        {"'a' 'b' EQUALVERIFY", 0, false, SCRIPT_ERR_EQUALVERIFY, {}},
        {"1 VERIFY", 0, true, OK, {}},
        {"0 VERIFY", 0, false, SCRIPT_ERR_VERIFY, {}},
        {"0x0180 VERIFY", 0, false, SCRIPT_ERR_VERIFY, {}},
        // every operation that needs more than the stack holds
        {"DROP", 0, false, SCRIPT_ERR_INVALID_STACK_OPERATION, {}},
        {"DUP", 0, false, SCRIPT_ERR_INVALID_STACK_OPERATION, {}},
        {"1 2DUP", 0, false, SCRIPT_ERR_INVALID_STACK_OPERATION, {}},
        {"1 2 3DUP", 0, false, SCRIPT_ERR_INVALID_STACK_OPERATION, {}},
        {"1 2 3 2OVER", 0, false, SCRIPT_ERR_INVALID_STACK_OPERATION, {}},
        {"1 2 3 4 5 2ROT", 0, false, SCRIPT_ERR_INVALID_STACK_OPERATION, {}},
        {"1 2 3 2SWAP", 0, false, SCRIPT_ERR_INVALID_STACK_OPERATION, {}},
        {"1 2 ROT", 0, false, SCRIPT_ERR_INVALID_STACK_OPERATION, {}},
        {"1 NIP", 0, false, SCRIPT_ERR_INVALID_STACK_OPERATION, {}},
        {"1 TUCK", 0, false, SCRIPT_ERR_INVALID_STACK_OPERATION, {}},
        {"1 PICK", 0, false, SCRIPT_ERR_INVALID_STACK_OPERATION, {}},
        {"IFDUP", 0, false, SCRIPT_ERR_INVALID_STACK_OPERATION, {}},
        {"SIZE", 0, false, SCRIPT_ERR_INVALID_STACK_OPERATION, {}},
        {"TOALTSTACK", 0, false, SCRIPT_ERR_INVALID_STACK_OPERATION, {}},
        {"1 EQUAL", 0, false, SCRIPT_ERR_INVALID_STACK_OPERATION, {}},
        {"SHA256", 0, false, SCRIPT_ERR_INVALID_STACK_OPERATION, {}},
    });
}

// The number 0 pushes an empty element, so the first five rows are digests of the empty message.
// Digests appear in the byte order the hash produces, not reversed as block and transaction ids
// usually are. HASH160 is RIPEMD160 over SHA256, and HASH256 is SHA256 applied twice.
TEST(EvalScript, Digests)
{
    RunCases({
        {"0 RIPEMD160", 0, true, OK, {"9c1185a5c5e9fc54612808977ee8f548b2258d31"}},
        {"0 SHA1", 0, true, OK, {"da39a3ee5e6b4b0d3255bfef95601890afd80709"}},
        {"0 SHA256", 0, true, OK, {"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"}},
        {"0 HASH160", 0, true, OK, {"b472a266d0bd89c13706a4132ccfb16f7c3b9fcb"}},
        {"0 HASH256", 0, true, OK, {"5df6e0e2761359d30a8275058e299fcc0381534545f55cf43e41983f5d4c9456"}},
        {"'abc' SHA256", 0, true, OK, {"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"}},
        {"'abc' RIPEMD160", 0, true, OK, {"8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"}},
        {"'abc' SHA1", 0, true, OK, {"a9993e364706816aba3e25717850c26c9cd0d89d"}},
    });
}

// An opcode runs only if all enclosing branches are active, but IF, ELSE and ENDIF are followed in
// skipped branches too, or an inner ENDIF would close the outer IF. In "1 IF 2 ELSE 3 ELSE 4
// ENDIF" the branch goes on, off and on again, leaving 2 and 4.
TEST(EvalScript, Conditionals)
{
    // An IF that runs on an empty stack reports an unbalanced conditional, not a stack error. A
    // truncated push fails even in a skipped branch, since the position of the next opcode cannot
    // be known: 4d0500 announces five bytes and just two follow.
    RunCases({
        {"1 IF 2 ELSE 3 ENDIF", 0, true, OK, {"02"}},
        {"0 IF 2 ELSE 3 ENDIF", 0, true, OK, {"03"}},
        {"0 NOTIF 2 ELSE 3 ENDIF", 0, true, OK, {"02"}},
        {"0x0180 IF 2 ELSE 3 ENDIF", 0, true, OK, {"03"}},
        {"1 IF 0 IF 2 ELSE 3 ENDIF ENDIF", 0, true, OK, {"03"}},
        // an ELSE inside a branch that does not run changes nothing outside it
        {"0 IF 0 IF 2 ELSE 3 ENDIF ENDIF 4", 0, true, OK, {"04"}},
        // each ELSE flips the branch again
        {"1 IF 2 ELSE 3 ELSE 4 ENDIF", 0, true, OK, {"02", "04"}},
        {"1 IF", 0, false, SCRIPT_ERR_UNBALANCED_CONDITIONAL, {}},
        {"ELSE", 0, false, SCRIPT_ERR_UNBALANCED_CONDITIONAL, {}},
        {"ENDIF", 0, false, SCRIPT_ERR_UNBALANCED_CONDITIONAL, {}},
        {"1 IF ENDIF ENDIF", 0, false, SCRIPT_ERR_UNBALANCED_CONDITIONAL, {}},
        {"IF 1 ENDIF", 0, false, SCRIPT_ERR_UNBALANCED_CONDITIONAL, {}},
        {"NOTIF 1 ENDIF", 0, false, SCRIPT_ERR_UNBALANCED_CONDITIONAL, {}},
        // in a branch that does not run, IF takes nothing from the stack
        {"0 IF IF ENDIF ENDIF", 0, true, OK, {}},
        {"0 IF RETURN ENDIF 1", 0, true, OK, {"01"}},
        {"1 IF RETURN ENDIF", 0, false, SCRIPT_ERR_OP_RETURN, {}},
        {"RETURN 1", 0, false, SCRIPT_ERR_OP_RETURN, {}},
        // reserved opcodes fail only when run, except VERIF and VERNOTIF
        {"0 IF VER RESERVED RESERVED1 RESERVED2 0xba 0xff ENDIF 1", 0, true, OK, {"01"}},
        {"0 IF VERIF ENDIF 1", 0, false, SCRIPT_ERR_BAD_OPCODE, {}},
        {"0 IF VERNOTIF ENDIF 1", 0, false, SCRIPT_ERR_BAD_OPCODE, {}},
        {"1 VER", 0, false, SCRIPT_ERR_BAD_OPCODE, {}},
        {"RESERVED", 0, false, SCRIPT_ERR_BAD_OPCODE, {}},
        {"RESERVED1", 0, false, SCRIPT_ERR_BAD_OPCODE, {}},
        {"RESERVED2", 0, false, SCRIPT_ERR_BAD_OPCODE, {}},
        {"0xba", 0, false, SCRIPT_ERR_BAD_OPCODE, {}},
        {"0xff", 0, false, SCRIPT_ERR_BAD_OPCODE, {}},
        // truncated pushes cannot be read
        {"0x4c", 0, false, SCRIPT_ERR_BAD_OPCODE, {}},
        {"0x4d05000102", 0, false, SCRIPT_ERR_BAD_OPCODE, {}},
        {"0 IF 0x4c05", 0, false, SCRIPT_ERR_BAD_OPCODE, {}},
    });
}

// REJECT_NOPS is read by both interpreters, so the results agree here. It concerns the numbered
// NOPs, and only when they run; plain NOP stays allowed under the flag.
TEST(EvalScript, NopsAndRejectNops)
{
    RunCases({
        {"NOP NOP1 NOP10 1", 0, true, OK, {"01"}},
        {"NOP 1", SCRIPT_FLAG_REJECT_NOPS, true, OK, {"01"}},
        {"NOP1", SCRIPT_FLAG_REJECT_NOPS, false, SCRIPT_ERR_DISCOURAGE_UPGRADABLE_NOPS, {}},
        {"NOP5", SCRIPT_FLAG_REJECT_NOPS, false, SCRIPT_ERR_DISCOURAGE_UPGRADABLE_NOPS, {}},
        {"NOP10", SCRIPT_FLAG_REJECT_NOPS, false, SCRIPT_ERR_DISCOURAGE_UPGRADABLE_NOPS, {}},
        {"0 IF NOP1 ENDIF 1", SCRIPT_FLAG_REJECT_NOPS, true, OK, {"01"}},
    });
}

TEST(EvalScript, MinimalDataOnCheckerPathOnly)
{
    // The consensus interpreter never reads MINIMAL_DATA.
    const unsigned int M = SCRIPT_FLAG_MINIMAL_DATA;
    // A push must use the shortest form there is. The values 1 to 16 and -1 (81) have opcodes of
    // their own, so pushing 05, 10 or 81 as a data byte fails, while 11 hex, which is 17, has none
    // and passes. A single 00 byte is not the empty element OP_0 pushes, so it passes as well.
    // Longer data must use a direct push where one fits, so ten bytes behind 4c are refused.
    RunCases({
        {"0x0105", M, true, SCRIPT_ERR_MINIMALDATA, {"05"}},
        {"5", M, true, OK, {"05"}},
        {"0x0181", M, true, SCRIPT_ERR_MINIMALDATA, {"81"}},
        {"0x0110", M, true, SCRIPT_ERR_MINIMALDATA, {"10"}},
        {"0x0111", M, true, OK, {"11"}},
        {"0x0100", M, true, OK, {"00"}},
        {"0x4c00", M, true, SCRIPT_ERR_MINIMALDATA, {""}},
        {"0x4c0a00000000000000000000", M, true, SCRIPT_ERR_MINIMALDATA, {"00000000000000000000"}},
        {"0x4d0100ff", M, true, SCRIPT_ERR_MINIMALDATA, {"ff"}},
        {"0x4e01000000ff", M, true, SCRIPT_ERR_MINIMALDATA, {"ff"}},
        {"0x4c0a00000000000000000000", 0, true, OK, {"00000000000000000000"}},
        // only executed pushes are judged
        {"0 IF 0x0105 ENDIF 1", M, true, OK, {"01"}},
        // a minimal push of a non-minimal number passes as a push
        {"0x020100", M, true, OK, {"0100"}},
    });
}

TEST(EvalScript, DisabledOpcodesFailEvenUnexecuted)
{
    const opcodetype disabled[] = {OP_CAT, OP_SUBSTR, OP_LEFT, OP_RIGHT, OP_INVERT, OP_AND, OP_OR, OP_XOR,
                                   OP_2MUL, OP_2DIV, OP_MUL, OP_DIV, OP_MOD, OP_LSHIFT, OP_RSHIFT};
    std::vector<EvalCase> cases;
    std::vector<std::string> texts;
    for (opcodetype op : disabled) {
        // The first text runs the opcode with two elements on the stack, the second puts it into a
        // branch that is skipped. Both must fail with the same code.
        texts.push_back(std::string("1 1 ") + GetOpName(op));
        texts.push_back(std::string("0 IF ") + GetOpName(op) + " ENDIF 1");
    }
    // The rows hold pointers into these strings, so they are built only once texts is complete: a
    // push_back that moves the strings could leave earlier pointers dangling.
    for (const std::string& t : texts)
        cases.push_back({t.c_str(), 0, false, SCRIPT_ERR_DISABLED_OPCODE, {}});
    RunCases(cases);
}

// From the bottom up the operands are one extra element, the signatures, their count, the keys and
// their count. In "7 0 0 0" the two upper zeros are the counts and the third is the extra element,
// so the 7 survives beneath the result.
TEST(EvalScript, MultisigCountsAndExtraElement)
{
    // The key count must lie in 0 to 20, so 0115, which is 21, fails. The signature count must lie
    // between 0 and the number of keys. A signature that does not match gives an empty element,
    // and only the VERIFY variant turns that into an error. NULL_DUMMY wants the extra element to
    // be empty: a single zero byte is false as well, yet it is refused.
    RunCases({
        // 0-of-0 consumes both counts and the extra element
        {"7 0 0 0 CHECKMULTISIG", 0, true, OK, {"07", "01"}},
        {"0 0 0 CHECKMULTISIGVERIFY", 0, true, OK, {}},
        // 0-of-2 checks nothing, whatever the keys are
        {"0 0 'k1' 'k2' 2 CHECKMULTISIG", 0, true, OK, {"01"}},
        {"0 0 CHECKMULTISIG", 0, false, SCRIPT_ERR_INVALID_STACK_OPERATION, {}},
        {"CHECKMULTISIG", 0, false, SCRIPT_ERR_INVALID_STACK_OPERATION, {}},
        {"0 -1 CHECKMULTISIG", 0, false, SCRIPT_ERR_PUBKEY_COUNT, {}},
        {"0 0 0x0115 CHECKMULTISIG", 0, false, SCRIPT_ERR_PUBKEY_COUNT, {}},
        {"0 'sig' 1 0 CHECKMULTISIG", 0, false, SCRIPT_ERR_SIG_COUNT, {}},
        {"0 -1 'key' 1 CHECKMULTISIG", 0, false, SCRIPT_ERR_SIG_COUNT, {}},
        // 1-of-1 with a junk signature: false, not a failure
        {"0 'sig' 1 'key' 1 CHECKMULTISIG", 0, true, OK, {""}},
        {"0 'sig' 1 'key' 1 CHECKMULTISIGVERIFY", 0, false, SCRIPT_ERR_CHECKMULTISIGVERIFY, {}},
        // the extra element: read only under NULL_DUMMY
        {"0x0100 0 0 CHECKMULTISIG", 0, true, OK, {"01"}},
        {"0x0100 0 0 CHECKMULTISIG", SCRIPT_FLAG_NULL_DUMMY, false, SCRIPT_ERR_SIG_NULLDUMMY, {}},
        {"0 0 0 CHECKMULTISIG", SCRIPT_FLAG_NULL_DUMMY, true, OK, {"01"}},
        {"1 0 0 CHECKMULTISIG", SCRIPT_FLAG_NULL_DUMMY, false, SCRIPT_ERR_SIG_NULLDUMMY, {}},
    });
}

namespace {

// A script of exactly nSize bytes that runs without error: 520-byte pushes
// dropped again, then OP_0 OP_DROP pairs, and a final OP_0 for an odd size.
CScript ScriptOfSize(size_t nSize)
{
    CScript script;
    const std::vector<unsigned char> big(520, 0x42);
    // 524 is a 3-byte push header, 520 bytes of data and one OP_DROP. Dropping at once keeps the
    // stack small, and large pushes keep the number of counted operations low: size 10000 takes 19
    // such blocks (9956 bytes) and 22 pairs, so 41 drops against a limit of 201.
    while (nSize - script.size() >= 524)
        script << big << OP_DROP;
    // Both loops add a piece only when it fits, so the script never grows past nSize and the
    // unsigned subtraction cannot wrap.
    while (nSize - script.size() >= 2)
        script << OP_0 << OP_DROP;
    if (script.size() < nSize)
        script << OP_0;
    return script;
}

// Returns the script by value, so table rows can extend the result with << or +. A count of zero
// gives an empty script.
CScript Repeat(opcodetype op, int n)
{
    CScript script;
    for (int i = 0; i < n; i++)
        script << op;
    return script;
}

// Holds a finished script instead of text, because these are assembled from repeated pieces. A
// single error serves both interpreters: the checker must report exactly this code, and the
// consensus run must succeed only when it is OK.
struct LimitCase {
    std::string name;
    CScript script;
    ScriptError_t error; // OK when the script must run
};

} // namespace

TEST(EvalScript, Limits)
{
    const std::vector<unsigned char> push520(520, 1), push521(521, 1);
    // Twenty elements of 1 stand where the keys go. They are no valid keys, but with zero
    // signatures required none is looked at; they only add to the operation count.
    CScript keys20;
    for (int i = 0; i < 20; i++)
        keys20 << OP_1;
    // Rows mostly come in pairs, at a limit and one past it. IF, 200 skipped NOPs and ENDIF make
    // 202 operations, one too many. The multisig pair reaches 180 + 1 + 20 = 201 and then 202. For
    // the alternate stack, moving one of 1,000 elements leaves 999 + 1, so the next push makes
    // 1,001 in total. The 600 pushes after 201 NOPs stay under the element limit and add no
    // operations.
    const LimitCase cases[] = {
        {"10,000-byte script", ScriptOfSize(10000), SCRIPT_ERR_OK},
        {"10,001-byte script", ScriptOfSize(10001), SCRIPT_ERR_SCRIPT_SIZE},
        {"520-byte push", CScript() << push520, SCRIPT_ERR_OK},
        {"521-byte push", CScript() << push521, SCRIPT_ERR_PUSH_SIZE},
        {"521-byte push not executed", CScript() << OP_0 << OP_IF << push521 << OP_ENDIF, SCRIPT_ERR_PUSH_SIZE},
        {"201 NOPs", Repeat(OP_NOP, 201), SCRIPT_ERR_OK},
        {"202 NOPs", Repeat(OP_NOP, 202), SCRIPT_ERR_OP_COUNT},
        {"pushes and small numbers do not count", Repeat(OP_NOP, 201) + Repeat(OP_16, 300) + Repeat(OP_0, 300),
         SCRIPT_ERR_OK},
        {"unexecuted operations count", (CScript() << OP_0 << OP_IF) + Repeat(OP_NOP, 200) + (CScript() << OP_ENDIF),
         SCRIPT_ERR_OP_COUNT},
        // 180 + CHECKMULTISIG + its 20 keys = 201
        {"multisig keys count, at the limit",
         (Repeat(OP_NOP, 180) << OP_0 << OP_0) + keys20 + (CScript() << (int64_t)20 << OP_CHECKMULTISIG),
         SCRIPT_ERR_OK},
        {"multisig keys count, over",
         (Repeat(OP_NOP, 181) << OP_0 << OP_0) + keys20 + (CScript() << (int64_t)20 << OP_CHECKMULTISIG),
         SCRIPT_ERR_OP_COUNT},
        {"1,000 elements", Repeat(OP_1, 1000), SCRIPT_ERR_OK},
        {"1,001 elements", Repeat(OP_1, 1001), SCRIPT_ERR_STACK_SIZE},
        {"alternate stack counts", Repeat(OP_1, 1000) << OP_TOALTSTACK << OP_1, SCRIPT_ERR_STACK_SIZE},
    };
    const CTransaction txEmpty;
    const BaseSignatureChecker checker;
    for (const LimitCase& c : cases) {
        std::vector<std::vector<unsigned char> > stack1, stack2;
        EXPECT_EQ(EvalScript(stack1, c.script, txEmpty, 0, 0, 0), c.error == SCRIPT_ERR_OK) << c.name;
        ScriptError_t err;
        EXPECT_EQ(EvalScript(stack2, c.script, 0, checker, &err), c.error == SCRIPT_ERR_OK) << c.name;
        EXPECT_EQ(err, c.error) << c.name << ": " << ScriptErrorString(err);
    }
}

TEST(EvalScript, CallerStackIsKeptAndChanged)
{
    // The redeem-script run of verification starts from what scriptSig left.
    const CTransaction txEmpty;
    // The last entry is the top, so SUB computes 5 - 3 = 2 and both operands are used up.
    std::vector<std::vector<unsigned char> > stack = {ParseHex("05"), ParseHex("03")};
    ASSERT_TRUE(EvalScript(stack, CScript() << OP_SUB, txEmpty, 0, 0, 0));
    EXPECT_EQ(StackHex(stack), std::vector<std::string>{"02"});
}

TEST(EvalScript, NeverThrowsOnJunk)
{
    // Random bytes must give a result, not an exception or a crash.
    const CTransaction txEmpty;
    const BaseSignatureChecker checker;
    // A fixed seed makes each run produce the same scripts, so a failure can be repeated.
    uint32_t seed = 12345;
    for (int n = 0; n < 2000; n++) {
        CScript script;
        size_t len = (seed >> 8) % 64;
        for (size_t i = 0; i < len; i++) {
            // The 32-bit product wraps around, which is well defined for unsigned values; the
            // script byte is then taken from bits 16 to 23.
            seed = seed * 1103515245 + 12345;
            script.push_back((unsigned char)(seed >> 16));
        }
        std::vector<std::vector<unsigned char> > stack1, stack2;
        ScriptError_t err;
        // The returned value is ignored, since junk may pass or fail; only an escaping exception
        // counts. The flag word 0xff switches on the eight lowest flag bits at once, which brings
        // optional checks into play as well.
        EXPECT_NO_THROW(EvalScript(stack1, script, txEmpty, 0, 0xff, 0));
        EXPECT_NO_THROW(EvalScript(stack2, script, 0xff, checker, &err));
    }
}
