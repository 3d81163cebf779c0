// Every opcode byte, 0 to 255, through both script interpreters. The expected
// outcome of each byte comes from the language's rules (the ranges below),
// not from the interpreters: a byte that moves to another class, in either
// interpreter, fails here with its value named.

#include "interpreter.h"
#include "script.h"
#include "transaction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

typedef std::vector<unsigned char> valtype;
typedef std::vector<valtype> stacktype;

const ScriptError_t OK = SCRIPT_ERR_OK;

// What one opcode does when run alone on a stack deep enough for any opcode
// (with and without SCRIPT_FLAG_REJECT_NOPS), and inside a branch that does
// not execute (OP_0 OP_IF op OP_ENDIF). The error is the checker
// interpreter's when the byte runs alone.
struct Outcome {
    const char* name;
    bool fRuns;
    bool fRunsRejectingNops;
    bool fSkipped;
    ScriptError_t error;
    ScriptError_t errorRejectingNops;
};

// Pushes data (or a number) and changes nothing else.
const Outcome PUSH = {"push", true, true, true, OK, OK};
// OP_NOP: nothing, whatever the flags.
const Outcome NOP = {"nop", true, true, true, OK, OK};
// OP_NOP1 to OP_NOP10: nothing, unless the flags reserve them.
const Outcome UPGRADE_NOP = {"reserved nop", true, false, true, OK, SCRIPT_ERR_DISCOURAGE_UPGRADABLE_NOPS};
// Fails the script wherever it stands, executed or not.
const Outcome DISABLED = {"disabled", false, false, false, SCRIPT_ERR_DISABLED_OPCODE, SCRIPT_ERR_DISABLED_OPCODE};
// Fails the script when it executes; harmless in a skipped branch.
const Outcome BAD_OPCODE = {"bad opcode", false, false, true, SCRIPT_ERR_BAD_OPCODE, SCRIPT_ERR_BAD_OPCODE};
// OP_VERIF and OP_VERNOTIF: bad opcodes that fail even in a skipped branch.
const Outcome BAD_OPCODE_ALWAYS = {"bad opcode, even skipped", false, false, false, SCRIPT_ERR_BAD_OPCODE,
                                   SCRIPT_ERR_BAD_OPCODE};
const Outcome RETURN = {"return", false, false, true, SCRIPT_ERR_OP_RETURN, SCRIPT_ERR_OP_RETURN};
// OP_IF and OP_NOTIF alone leave a condition open; skipped, they open one the
// closing OP_ENDIF leaves unclosed too.
const Outcome OPENS_CONDITION = {"opens a condition", false, false, false, SCRIPT_ERR_UNBALANCED_CONDITIONAL,
                                 SCRIPT_ERR_UNBALANCED_CONDITIONAL};
// OP_ELSE alone has no condition to flip; in the skipped branch it flips it.
const Outcome ELSE = {"else", false, false, true, SCRIPT_ERR_UNBALANCED_CONDITIONAL, SCRIPT_ERR_UNBALANCED_CONDITIONAL};
// OP_ENDIF alone has nothing to close; in the branch it closes it early.
const Outcome ENDIF = {"endif", false, false, false, SCRIPT_ERR_UNBALANCED_CONDITIONAL,
                       SCRIPT_ERR_UNBALANCED_CONDITIONAL};
// OP_FROMALTSTACK: the alternate stack starts empty.
const Outcome NEEDS_ALTSTACK = {"needs the alternate stack", false, false, true, SCRIPT_ERR_INVALID_ALTSTACK_OPERATION,
                                SCRIPT_ERR_INVALID_ALTSTACK_OPERATION};
// The verifying signature checks: the stack's elements are no signature.
const Outcome CHECKSIGVERIFY = {"failed signature check", false, false, true, SCRIPT_ERR_CHECKSIGVERIFY,
                                SCRIPT_ERR_CHECKSIGVERIFY};
const Outcome CHECKMULTISIGVERIFY = {"failed multisignature check", false, false, true,
                                     SCRIPT_ERR_CHECKMULTISIGVERIFY, SCRIPT_ERR_CHECKMULTISIGVERIFY};
// Any other operation: runs on the prepared stack and the script succeeds.
const Outcome OPERATION = {"operation", true, true, true, OK, OK};

struct Range {
    int first, last;
    const Outcome& outcome;
};

// The opcode map: every byte in exactly one row, in order.
const Range RULES[] = {
    {0x00, 0x4e, PUSH},               // OP_0, direct pushes, OP_PUSHDATA1/2/4
    {0x4f, 0x4f, PUSH},               // OP_1NEGATE
    {0x50, 0x50, BAD_OPCODE},         // OP_RESERVED
    {0x51, 0x60, PUSH},               // OP_1 .. OP_16
    {0x61, 0x61, NOP},                // OP_NOP
    {0x62, 0x62, BAD_OPCODE},         // OP_VER
    {0x63, 0x64, OPENS_CONDITION},    // OP_IF, OP_NOTIF
    {0x65, 0x66, BAD_OPCODE_ALWAYS},  // OP_VERIF, OP_VERNOTIF
    {0x67, 0x67, ELSE},               // OP_ELSE
    {0x68, 0x68, ENDIF},              // OP_ENDIF
    {0x69, 0x69, OPERATION},          // OP_VERIFY (of a true top)
    {0x6a, 0x6a, RETURN},             // OP_RETURN
    {0x6b, 0x6b, OPERATION},          // OP_TOALTSTACK
    {0x6c, 0x6c, NEEDS_ALTSTACK},     // OP_FROMALTSTACK
    {0x6d, 0x7d, OPERATION},          // stack operations OP_2DROP .. OP_TUCK
    {0x7e, 0x81, DISABLED},           // OP_CAT, OP_SUBSTR, OP_LEFT, OP_RIGHT
    {0x82, 0x82, OPERATION},          // OP_SIZE
    {0x83, 0x86, DISABLED},           // OP_INVERT, OP_AND, OP_OR, OP_XOR
    {0x87, 0x88, OPERATION},          // OP_EQUAL, OP_EQUALVERIFY
    {0x89, 0x8a, BAD_OPCODE},         // OP_RESERVED1, OP_RESERVED2
    {0x8b, 0x8c, OPERATION},          // OP_1ADD, OP_1SUB
    {0x8d, 0x8e, DISABLED},           // OP_2MUL, OP_2DIV
    {0x8f, 0x94, OPERATION},          // OP_NEGATE .. OP_SUB
    {0x95, 0x99, DISABLED},           // OP_MUL, OP_DIV, OP_MOD, OP_LSHIFT, OP_RSHIFT
    {0x9a, 0xac, OPERATION},          // OP_BOOLAND .. OP_CODESEPARATOR, OP_CHECKSIG
    {0xad, 0xad, CHECKSIGVERIFY},     // OP_CHECKSIGVERIFY
    {0xae, 0xae, OPERATION},          // OP_CHECKMULTISIG
    {0xaf, 0xaf, CHECKMULTISIGVERIFY}, // OP_CHECKMULTISIGVERIFY
    {0xb0, 0xb9, UPGRADE_NOP},        // OP_NOP1 .. OP_NOP10
    {0xba, 0xff, BAD_OPCODE},         // unassigned, OP_INVALIDOPCODE
};

const Outcome& OutcomeOf(int op)
{
    for (const Range& r : RULES)
        if (op >= r.first && op <= r.last)
            return r.outcome;
    throw std::logic_error("opcode without a rule");
}

// Eight copies of the number 1: true for the verifying operations, a valid
// number for arithmetic and OP_PICK/OP_ROLL, and deep enough for OP_2ROT and
// a 1-of-1 OP_CHECKMULTISIG with its extra element.
stacktype PreparedStack() { return stacktype(8, valtype{0x01}); }

// The opcode as a script: pushes carry one byte 0xaa (OP_0 carries nothing),
// so the script reads to its end.
CScript Alone(int op)
{
    CScript s;
    s.push_back((unsigned char)op);
    if (op >= 0x01 && op <= 0x4b)
        s.insert(s.end(), op, 0xaa);
    else if (op == OP_PUSHDATA1)
        s.insert(s.end(), {0x01, 0xaa});
    else if (op == OP_PUSHDATA2)
        s.insert(s.end(), {0x01, 0x00, 0xaa});
    else if (op == OP_PUSHDATA4)
        s.insert(s.end(), {0x01, 0x00, 0x00, 0x00, 0xaa});
    return s;
}

// What a push leaves on top, by the push rules.
valtype Pushed(int op)
{
    if (op == 0x00)
        return valtype();
    if (op <= 0x4b)
        return valtype(op, 0xaa);
    if (op <= OP_PUSHDATA4)
        return valtype{0xaa};
    if (op == OP_1NEGATE)
        return valtype{0x81};
    return valtype{(unsigned char)(op - 0x50)}; // OP_1 .. OP_16
}

struct EvalResult {
    bool fOk;
    stacktype stack;
    ScriptError_t error;
};

EvalResult Consensus(const CScript& script, unsigned int flags)
{
    CTransaction txTo;
    txTo.vin.resize(1);
    EvalResult r{false, PreparedStack(), OK};
    r.fOk = EvalScript(r.stack, script, txTo, 0, flags, 0);
    return r;
}

EvalResult Checker(const CScript& script, unsigned int flags)
{
    BaseSignatureChecker checker;
    EvalResult r{false, PreparedStack(), OK};
    r.fOk = EvalScript(r.stack, script, flags, checker, &r.error);
    return r;
}

TEST(OpcodeTable, RulesCoverEveryByteOnce)
{
    int next = 0;
    for (const Range& r : RULES) {
        EXPECT_EQ(r.first, next) << r.outcome.name;
        EXPECT_LE(r.first, r.last);
        next = r.last + 1;
    }
    EXPECT_EQ(next, 256);
}

TEST(OpcodeTable, EveryByteInBothInterpreters)
{
    for (int op = 0; op < 256; op++) {
        const Outcome& want = OutcomeOf(op);
        const std::string label = std::string(GetOpName((opcodetype)op)) + " (byte " + std::to_string(op) + ", " +
                                  want.name + ")";
        for (unsigned int flags : {0u, (unsigned int)SCRIPT_FLAG_REJECT_NOPS}) {
            const bool fReject = flags != 0;
            const bool fRuns = fReject ? want.fRunsRejectingNops : want.fRuns;
            const EvalResult consensus = Consensus(Alone(op), flags);
            const EvalResult checker = Checker(Alone(op), flags);
            EXPECT_EQ(consensus.fOk, fRuns) << "consensus: " << label << " flags " << flags;
            EXPECT_EQ(checker.fOk, fRuns) << "checker: " << label << " flags " << flags;
            EXPECT_EQ(checker.error, fReject ? want.errorRejectingNops : want.error) << label << " flags " << flags;
            if (!fRuns)
                continue;
            // The two interpreters implement one language: same stack after.
            EXPECT_EQ(consensus.stack, checker.stack) << label;
            if (&want == &PUSH) {
                stacktype expected = PreparedStack();
                expected.push_back(Pushed(op));
                EXPECT_EQ(consensus.stack, expected) << label;
            } else if (&want == &NOP || &want == &UPGRADE_NOP) {
                EXPECT_EQ(consensus.stack, PreparedStack()) << label;
            }
        }

        // In a branch that does not execute, for both flag words: only what
        // fails regardless of execution (and the conditionals that break the
        // branch's own nesting) fails.
        CScript skipped;
        skipped << OP_0 << OP_IF;
        CScript body = Alone(op);
        skipped.insert(skipped.end(), body.begin(), body.end());
        skipped << OP_ENDIF;
        for (unsigned int flags : {0u, (unsigned int)SCRIPT_FLAG_REJECT_NOPS}) {
            const EvalResult consensus = Consensus(skipped, flags);
            const EvalResult checker = Checker(skipped, flags);
            EXPECT_EQ(consensus.fOk, want.fSkipped) << "consensus, skipped: " << label << " flags " << flags;
            EXPECT_EQ(checker.fOk, want.fSkipped) << "checker, skipped: " << label << " flags " << flags;
            if (want.fSkipped) {
                // Nothing ran: the prepared stack is all that is left.
                EXPECT_EQ(consensus.stack, PreparedStack()) << "skipped: " << label;
                EXPECT_EQ(checker.stack, PreparedStack()) << "skipped: " << label;
            }
        }
    }
}

} // namespace
