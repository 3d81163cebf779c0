/*
 * Runs transaction scripts on a byte-string stack and decides whether an input may spend the
 * output it names. One loop, Interpret, executes the opcodes, and a rules object passed to it
 * supplies numbers, digests and signature checks, so the consensus path and the checker path share
 * the control flow. VerifyScript runs scriptSig first, hands its stack to scriptPubKey, and for a
 * pay-to-script-hash output then runs the redeem script on a copy of scriptSig's stack.
 * VerifySignature sits on top and picks the two scripts out of a pair of transactions.
 */
#include "interpreter.h"

#include "bignum.h"
#include "check.h"
#include "hash.h"
#include "transaction.h"
#include "util.h"

#include <openssl/ripemd.h>
#include <openssl/sha.h>

#include <algorithm>
#include <utility>

namespace {

// Bytes in one script. Interpret tests it on entry, so scriptSig, scriptPubKey and a redeem script
// are measured separately. A script of exactly 10000 bytes passes.
const size_t MAX_SCRIPT_SIZE = 10000;
// Bytes in one push. A redeem script arrives as a push of scriptSig, so this bounds it at 520
// bytes too, well below the script limit.
const size_t MAX_ELEMENT_SIZE = 520;
// Budget of one Interpret call: opcodes above OP_16 take one each, and a multisig opcode takes one
// more for each key it lists.
const int MAX_OPS = 201;
// Main and alternate stack together, tested after each opcode.
const size_t MAX_STACK_ELEMENTS = 1000;
// Upper end of the key count, inclusive; the signature count is then bounded by the key count.
const int MAX_MULTISIG_KEYS = 20;

// Returns false whatever the code, so that a failing path can record its reason and leave in one
// return statement. A null serror is accepted: the consensus path passes one.
bool SetError(ScriptError_t* serror, ScriptError_t code)
{
    if (serror)
        *serror = code;
    return false;
}

// Counterpart of SetError for the path that succeeds: writes SCRIPT_ERR_OK over any earlier code
// and returns true.
bool SetSuccess(ScriptError_t* serror)
{
    if (serror)
        *serror = SCRIPT_ERR_OK;
    return true;
}

// The loop asks this before it looks at whether the current branch runs, so one of these opcodes
// inside a skipped OP_IF still fails the script. An undefined opcode in the same place is passed
// over.
bool IsDisabled(opcodetype opcode)
{
    switch (opcode) {
    case OP_CAT:
    case OP_SUBSTR:
    case OP_LEFT:
    case OP_RIGHT:
    case OP_INVERT:
    case OP_AND:
    case OP_OR:
    case OP_XOR:
    case OP_2MUL:
    case OP_2DIV:
    case OP_MUL:
    case OP_DIV:
    case OP_MOD:
    case OP_LSHIFT:
    case OP_RSHIFT:
        return true;
    default:
        return false;
    }
}

// Whether a push of data with this opcode is the shortest form of it.
bool IsMinimalPush(const valtype& data, opcodetype opcode)
{
    // Tests run from the shortest encoding to the longest, and the first that fits the data
    // decides. No bytes at all must come from OP_0.
    if (data.empty())
        return opcode == OP_0;
    // The values 1 to 16 have opcodes of their own: the single byte 5 has to be OP_5, so pushing
    // it with a length byte is refused. A single zero byte is outside this range and remains a
    // direct push of length 1.
    if (data.size() == 1 && data[0] >= 1 && data[0] <= 16)
        return opcode == OP_1 + (data[0] - 1);
    // 0x81 is the script number -1: magnitude 1 with the sign bit set.
    if (data.size() == 1 && data[0] == 0x81)
        return opcode == OP_1NEGATE;
    // Direct pushes use the length itself as the opcode: 75 bytes are pushed by opcode 75, while
    // 76 bytes need OP_PUSHDATA1.
    if (data.size() <= 75)
        return (size_t)opcode == data.size();
    if (data.size() <= 255)
        return opcode == OP_PUSHDATA1;
    // The loop refuses pushes above 520 bytes before asking, so from there this is the last case
    // reached.
    if (data.size() <= 65535)
        return opcode == OP_PUSHDATA2;
    return true;
}

// What the consensus interpreter uses: big numbers read in any encoding of up
// to 4 bytes, the library's digests, and CheckSig with the signature cache.
class ConsensusRules
{
public:
    // Interpret takes its number type from this name; a rules class must offer the operators and
    // the conversions the loop uses on it.
    typedef CBigNum Num;

    // Keeps a reference to the transaction, which must therefore outlive the object. EvalScript
    // builds one for a single Interpret call.
    ConsensusRules(const CTransaction& txToIn, unsigned int nInIn, int nHashTypeIn)
        : txTo(txToIn), nIn(nInIn), nHashType(nHashTypeIn)
    {
    }

    // False switches off both the shortest-push test and minimal numbers in the loop, whatever
    // flags the caller passes.
    bool RequireMinimal(unsigned int) const { return false; }
    bool LogNullDummy() const { return true; }
    Num MakeNum(int n) const { return CBigNum(n); }
    // Returned by reference and held by the loop for its whole run, so it has to refer to an
    // object that outlives the call.
    const Num& Zero() const { return bnZero; }
    const Num& One() const { return bnOne; }
    // Any encoding of up to 4 bytes; MINIMAL_DATA is not read on this path.
    Num ToNum(const valtype& vch, bool) const { return CastToBigNum(vch); }
    valtype FromNum(const Num& bn) const { return bn.GetBytes(); }
    int ToInt(const Num& bn) const { return bn.ToInt(); }

    valtype Digest(opcodetype opcode, const valtype& vch) const
    {
        // RIPEMD160 ends every digest that yields 20 bytes except SHA1, which is 20 bytes long by
        // itself; the SHA256 results take 32.
        valtype out(opcode == OP_RIPEMD160 || opcode == OP_SHA1 || opcode == OP_HASH160 ? 20 : 32);
        // data() of an empty vector may be null. The output buffer gives a valid address instead,
        // and with length zero none of its bytes count as input.
        const unsigned char* p = vch.empty() ? out.data() : vch.data();
        unsigned char tmp[SHA256_DIGEST_LENGTH];
        switch (opcode) {
        case OP_RIPEMD160:
            hash_detail::Ripemd160(p, vch.size(), out.data());
            break;
        case OP_SHA1:
            hash_detail::Sha1(p, vch.size(), out.data());
            break;
        case OP_SHA256:
            hash_detail::Sha256(p, vch.size(), out.data());
            break;
        // RIPEMD160 over the 32-byte SHA256 of the input; tmp carries the inner digest.
        case OP_HASH160:
            hash_detail::Sha256(p, vch.size(), tmp);
            hash_detail::Ripemd160(tmp, sizeof(tmp), out.data());
            break;
        // SHA256 applied twice. Any opcode not listed above lands here, so the caller must pass
        // just the five digest opcodes.
        default: // OP_HASH256
            hash_detail::Sha256(p, vch.size(), tmp);
            hash_detail::Sha256(tmp, sizeof(tmp), out.data());
            break;
        }
        return out;
    }

    // False fails the script; otherwise fResult is the outcome of the check.
    // The form tests apply whatever the flags are: without STRICT_ENCODING a
    // bad form makes the check false instead of failing the script.
    bool CheckSignature(const valtype& vchSig, const valtype& vchPubKey, const CScript& scriptCode,
                        unsigned int flags, ScriptError_t* serror, bool& fResult) const
    {
        // Collects the outcome of the form tests; under STRICT_ENCODING a bad form has returned
        // before it is read.
        bool fForms;
        if (flags & SCRIPT_FLAG_STRICT_ENCODING) {
            if (!CheckSignatureForm(vchSig))
                return SetError(serror, SCRIPT_ERR_SIG_DER);
            if (!CheckPubKeyForm(vchPubKey))
                return SetError(serror, SCRIPT_ERR_PUBKEYTYPE);
            fForms = true;
        } else {
            fForms = CheckSignatureForm(vchSig) && CheckPubKeyForm(vchPubKey);
        }
        // The short circuit keeps CheckSig from seeing a malformed signature or key. For these the
        // result is false and the script goes on, so OP_CHECKSIG pushes false and a following
        // OP_NOT can still turn it to true.
        fResult = fForms && CheckSig(vchSig, vchPubKey, scriptCode, txTo, nIn, nHashType, flags);
        return true;
    }

private:
    // Not owned. The input index and hash type beside it are handed to CheckSig unchanged.
    const CTransaction& txTo;
    unsigned int nIn;
    int nHashType;
};

// What the checker interpreter uses: 64-bit script numbers (minimal under
// MINIMAL_DATA), the system's own digest classes, and the caller's checker.
class CheckerRules
{
public:
    typedef CScriptNumber Num;

    // Holds the caller's checker by reference, so it has to live until the Interpret call returns.
    explicit CheckerRules(const BaseSignatureChecker& checkerIn) : checker(checkerIn) {}

    // Governs pushes and number operands alike: the loop reads it once and applies it to both.
    bool RequireMinimal(unsigned int flags) const { return (flags & SCRIPT_FLAG_MINIMAL_DATA) != 0; }
    bool LogNullDummy() const { return false; }
    Num MakeNum(int n) const { return CScriptNumber((int64_t)n); }
    const Num& Zero() const
    {
        // A function static is built once and lives until the program ends, so the reference
        // handed out stays valid after the return.
        static const CScriptNumber zero((int64_t)0);
        return zero;
    }
    const Num& One() const
    {
        static const CScriptNumber one((int64_t)1);
        return one;
    }
    // Throws on an encoding it does not accept; Interpret's catch turns that into a failed script.
    Num ToNum(const valtype& vch, bool fRequireMinimal) const { return CScriptNumber(vch, fRequireMinimal); }
    valtype FromNum(const Num& n) const { return n.getvch(); }
    int ToInt(const Num& n) const { return n.getint(); }

    valtype Digest(opcodetype opcode, const valtype& vch) const
    {
        valtype out(opcode == OP_RIPEMD160 || opcode == OP_SHA1 || opcode == OP_HASH160 ? 20 : 32);
        // Never hand a null pointer on, even for no bytes.
        const unsigned char* p = vch.empty() ? out.data() : vch.data();
        switch (opcode) {
        case OP_RIPEMD160:
            CRIPEMD160().Write(p, vch.size()).Finalize(out.data());
            break;
        case OP_SHA1:
            CSHA1().Write(p, vch.size()).Finalize(out.data());
            break;
        case OP_SHA256:
            CSHA256().Write(p, vch.size()).Finalize(out.data());
            break;
        // Same composition as on the consensus path: the inner SHA256 goes to tmp, then RIPEMD160
        // shortens it to 20 bytes.
        case OP_HASH160: {
            unsigned char tmp[CSHA256::OUTPUT_SIZE];
            CSHA256().Write(p, vch.size()).Finalize(tmp);
            CRIPEMD160().Write(tmp, sizeof(tmp)).Finalize(out.data());
            break;
        }
        default: { // OP_HASH256
            unsigned char tmp[CSHA256::OUTPUT_SIZE];
            CSHA256().Write(p, vch.size()).Finalize(tmp);
            CSHA256().Write(tmp, sizeof(tmp)).Finalize(out.data());
            break;
        }
        }
        return out;
    }

    // False fails the script, true leaves the outcome in fResult. Unlike the consensus version, a
    // key of bad form still reaches the checker when STRICT_ENCODING is not set.
    bool CheckSignature(const valtype& vchSig, const valtype& vchPubKey, const CScript& scriptCode,
                        unsigned int flags, ScriptError_t* serror, bool& fResult) const
    {
        // Runs before the key test, so with both malformed the signature's error is the one
        // reported.
        if (!CheckSignatureByFlags(vchSig, flags, serror))
            return false;
        if ((flags & SCRIPT_FLAG_STRICT_ENCODING) && !CheckPubKeyForm(vchPubKey))
            return SetError(serror, SCRIPT_ERR_PUBKEYTYPE);
        fResult = checker.CheckSig(vchSig, vchPubKey, scriptCode);
        return true;
    }

private:
    const BaseSignatureChecker& checker;
};

// The interpreter loop shared by both paths; Rules supplies what differs
// (numbers, digests, signature checks, minimal data). Error codes are kept on
// both paths but only the checker path hands them out.
template <typename Rules>
bool Interpret(std::vector<valtype>& stack, const CScript& script, unsigned int flags, const Rules& rules,
               ScriptError_t* serror)
{
    // Dependent name, hence the typename. Below this line the loop does not know which number
    // class it works with.
    typedef typename Rules::Num Num;

    // Sets a starting code; each return below replaces it. The false it returns is deliberately
    // dropped.
    SetError(serror, SCRIPT_ERR_UNKNOWN_ERROR);
    if (script.size() > MAX_SCRIPT_SIZE)
        return SetError(serror, SCRIPT_ERR_SCRIPT_SIZE);

    CScript::const_iterator pc = script.begin();
    const CScript::const_iterator pend = script.end();
    // Start of the part of the script that signatures cover. It moves forward at each executed
    // OP_CODESEPARATOR.
    CScript::const_iterator pbegincodehash = script.begin();
    opcodetype opcode;
    valtype vchPushValue;
    // One entry per open OP_IF or OP_NOTIF, innermost last: true while that conditional's current
    // branch is the one to run.
    std::vector<bool> vfExec;
    // Local to the call: what a script leaves here is gone when it ends, so scriptSig cannot pass
    // anything to scriptPubKey this way.
    std::vector<valtype> altstack;
    int nOpCount = 0;
    const bool fRequireMinimal = rules.RequireMinimal(flags);

    // Stack access counted from the top: stacktop(-1) is the top.
    auto stacktop = [&stack](int i) -> valtype& { return stack[stack.size() + i]; };
    // Conversion can throw, and it happens before the operands are popped. That does not matter to
    // the result, since an exception fails the whole script.
    auto num = [&](const valtype& vch) -> Num { return rules.ToNum(vch, fRequireMinimal); };

    // Covers the whole loop, so number conversion and memory failures end as a false return
    // instead of reaching the caller.
    try {
        const Num& numZero = rules.Zero();
        const Num& numOne = rules.One();
        while (pc < pend) {
            // An opcode runs when no enclosing conditional is in a false branch. With vfExec at
            // [false, true] the inner branch is selected but the outer one is not, so nothing
            // runs. Taken before the opcode is read, it describes the state before that opcode
            // changes vfExec.
            const bool fExec = std::find(vfExec.begin(), vfExec.end(), false) == vfExec.end();

            // Moves pc past the opcode and its data, which OP_CODESEPARATOR relies on.
            if (!script.ReadOp(pc, opcode, vchPushValue))
                return SetError(serror, SCRIPT_ERR_BAD_OPCODE);
            // Applies in skipped branches as well. 520 bytes pass, 521 fail.
            if (vchPushValue.size() > MAX_ELEMENT_SIZE)
                return SetError(serror, SCRIPT_ERR_PUSH_SIZE);
            // Counted in unexecuted branches too.
            if (opcode > OP_16 && ++nOpCount > MAX_OPS)
                return SetError(serror, SCRIPT_ERR_OP_COUNT);
            // Fails even where it would not execute.
            if (IsDisabled(opcode))
                return SetError(serror, SCRIPT_ERR_DISABLED_OPCODE);

            // OP_0 belongs here too and pushes an empty element. In a skipped branch a push
            // matches neither this test nor the next, so it has no effect and its form is not
            // judged.
            if (fExec && opcode <= OP_PUSHDATA4) {
                if (fRequireMinimal && !IsMinimalPush(vchPushValue, opcode))
                    return SetError(serror, SCRIPT_ERR_MINIMALDATA);
                stack.push_back(vchPushValue);
            } else if (fExec || (OP_IF <= opcode && opcode <= OP_ENDIF)) {
                // Skipped branches get here just for the range OP_IF to OP_ENDIF, which keeps
                // nesting in step. OP_VERIF and OP_VERNOTIF lie inside that range and have no
                // case, so they fail a script even where they would not run; OP_VER lies outside
                // and is passed over.
                switch (opcode) {
                case OP_1NEGATE:
                case OP_1:
                case OP_2:
                case OP_3:
                case OP_4:
                case OP_5:
                case OP_6:
                case OP_7:
                case OP_8:
                case OP_9:
                case OP_10:
                case OP_11:
                case OP_12:
                case OP_13:
                case OP_14:
                case OP_15:
                case OP_16:
                    // The value is the distance from the opcode just before OP_1: OP_1 gives 1 and
                    // OP_16 gives 16. OP_1NEGATE lies two below OP_1, which gives -1.
                    stack.push_back(rules.FromNum(rules.MakeNum((int)opcode - (int)(OP_1 - 1))));
                    break;

                case OP_NOP:
                    break;

                case OP_NOP1:
                case OP_NOP2:
                case OP_NOP3:
                case OP_NOP4:
                case OP_NOP5:
                case OP_NOP6:
                case OP_NOP7:
                case OP_NOP8:
                case OP_NOP9:
                case OP_NOP10:
                    // Without the flag these do nothing, though they count towards MAX_OPS. The
                    // flag refuses them where they execute, not in a skipped branch.
                    if (flags & SCRIPT_FLAG_REJECT_NOPS)
                        return SetError(serror, SCRIPT_ERR_DISCOURAGE_UPGRADABLE_NOPS);
                    break;

                case OP_IF:
                case OP_NOTIF: {
                    // A conditional inside a skipped branch takes nothing from the stack but still
                    // adds an entry, so that its OP_ENDIF closes it and not the outer one. An
                    // OP_ELSE may flip that entry to true; the outer false entry keeps the code
                    // from running.
                    bool fValue = false;
                    if (fExec) {
                        if (stack.empty())
                            return SetError(serror, SCRIPT_ERR_UNBALANCED_CONDITIONAL);
                        fValue = CastToBool(stacktop(-1));
                        if (opcode == OP_NOTIF)
                            fValue = !fValue;
                        stack.pop_back();
                    }
                    vfExec.push_back(fValue);
                    break;
                }

                case OP_ELSE:
                    if (vfExec.empty())
                        return SetError(serror, SCRIPT_ERR_UNBALANCED_CONDITIONAL);
                    // Flips on each OP_ELSE, so several in one conditional are allowed and the
                    // branches alternate.
                    vfExec.back() = !vfExec.back();
                    break;

                case OP_ENDIF:
                    if (vfExec.empty())
                        return SetError(serror, SCRIPT_ERR_UNBALANCED_CONDITIONAL);
                    vfExec.pop_back();
                    break;

                case OP_VERIFY:
                    if (stack.empty())
                        return SetError(serror, SCRIPT_ERR_INVALID_STACK_OPERATION);
                    // The element is popped after the test, so a failing script leaves it on the
                    // stack.
                    if (!CastToBool(stacktop(-1)))
                        return SetError(serror, SCRIPT_ERR_VERIFY);
                    stack.pop_back();
                    break;

                case OP_RETURN:
                    // Fails at once, though merely where it executes; in a skipped branch it is
                    // ignored.
                    return SetError(serror, SCRIPT_ERR_OP_RETURN);

                case OP_TOALTSTACK:
                    if (stack.empty())
                        return SetError(serror, SCRIPT_ERR_INVALID_STACK_OPERATION);
                    altstack.push_back(stacktop(-1));
                    stack.pop_back();
                    break;

                case OP_FROMALTSTACK:
                    if (altstack.empty())
                        return SetError(serror, SCRIPT_ERR_INVALID_ALTSTACK_OPERATION);
                    stack.push_back(altstack.back());
                    altstack.pop_back();
                    break;

                case OP_2DROP:
                    if (stack.size() < 2)
                        return SetError(serror, SCRIPT_ERR_INVALID_STACK_OPERATION);
                    stack.pop_back();
                    stack.pop_back();
                    break;

                case OP_2DUP: {
                    if (stack.size() < 2)
                        return SetError(serror, SCRIPT_ERR_INVALID_STACK_OPERATION);
                    // Both are copied first because stacktop counts from the current top: after
                    // one push the same index would name another element.
                    valtype vch1 = stacktop(-2);
                    valtype vch2 = stacktop(-1);
                    stack.push_back(vch1);
                    stack.push_back(vch2);
                    break;
                }

                case OP_3DUP: {
                    if (stack.size() < 3)
                        return SetError(serror, SCRIPT_ERR_INVALID_STACK_OPERATION);
                    valtype vch1 = stacktop(-3);
                    valtype vch2 = stacktop(-2);
                    valtype vch3 = stacktop(-1);
                    stack.push_back(vch1);
                    stack.push_back(vch2);
                    stack.push_back(vch3);
                    break;
                }

                case OP_2OVER: {
                    if (stack.size() < 4)
                        return SetError(serror, SCRIPT_ERR_INVALID_STACK_OPERATION);
                    valtype vch1 = stacktop(-4);
                    valtype vch2 = stacktop(-3);
                    stack.push_back(vch1);
                    stack.push_back(vch2);
                    break;
                }

                case OP_2ROT: {
                    if (stack.size() < 6)
                        return SetError(serror, SCRIPT_ERR_INVALID_STACK_OPERATION);
                    valtype vch1 = stacktop(-6);
                    valtype vch2 = stacktop(-5);
                    // Removes the two lowest of the six, which the copies above preserve, and the
                    // pushes put them on top: a b c d e f becomes c d e f a b.
                    stack.erase(stack.end() - 6, stack.end() - 4);
                    stack.push_back(vch1);
                    stack.push_back(vch2);
                    break;
                }

                case OP_2SWAP:
                    if (stack.size() < 4)
                        return SetError(serror, SCRIPT_ERR_INVALID_STACK_OPERATION);
                    // Exchanges the pairs and keeps the order inside each: a b c d becomes c d a
                    // b.
                    std::swap(stacktop(-4), stacktop(-2));
                    std::swap(stacktop(-3), stacktop(-1));
                    break;

                case OP_IFDUP: {
                    if (stack.empty())
                        return SetError(serror, SCRIPT_ERR_INVALID_STACK_OPERATION);
                    valtype vch = stacktop(-1);
                    if (CastToBool(vch))
                        stack.push_back(vch);
                    break;
                }

                case OP_DEPTH:
                    // The depth is taken before the result is pushed, so an empty stack gives 0.
                    stack.push_back(rules.FromNum(rules.MakeNum((int)stack.size())));
                    break;

                case OP_DROP:
                    if (stack.empty())
                        return SetError(serror, SCRIPT_ERR_INVALID_STACK_OPERATION);
                    stack.pop_back();
                    break;

                case OP_DUP: {
                    if (stack.empty())
                        return SetError(serror, SCRIPT_ERR_INVALID_STACK_OPERATION);
                    valtype vch = stacktop(-1);
                    stack.push_back(std::move(vch));
                    break;
                }

                case OP_NIP:
                    if (stack.size() < 2)
                        return SetError(serror, SCRIPT_ERR_INVALID_STACK_OPERATION);
                    // Erases the second element from the top: a b becomes b.
                    stack.erase(stack.end() - 2);
                    break;

                case OP_OVER: {
                    if (stack.size() < 2)
                        return SetError(serror, SCRIPT_ERR_INVALID_STACK_OPERATION);
                    valtype vch = stacktop(-2);
                    stack.push_back(vch);
                    break;
                }

                case OP_PICK:
                case OP_ROLL: {
                    if (stack.size() < 2)
                        return SetError(serror, SCRIPT_ERR_INVALID_STACK_OPERATION);
                    // The count sits on top and is popped before the range test, so n is measured
                    // against the remaining elements, 0 being the new top. With a b c 2, n is 2
                    // and stacktop(-3) is a: OP_PICK gives a b c a, OP_ROLL gives b c a.
                    int n = rules.ToInt(num(stacktop(-1)));
                    stack.pop_back();
                    if (n < 0 || n >= (int)stack.size())
                        return SetError(serror, SCRIPT_ERR_INVALID_STACK_OPERATION);
                    // Copied before the erase below, which would shift or destroy the element a
                    // reference pointed to.
                    valtype vch = stacktop(-n - 1);
                    if (opcode == OP_ROLL)
                        stack.erase(stack.end() - n - 1);
                    stack.push_back(vch);
                    break;
                }

                case OP_ROT:
                    if (stack.size() < 3)
                        return SetError(serror, SCRIPT_ERR_INVALID_STACK_OPERATION);
                    // Two swaps carry the third element to the top: a b c becomes b a c, then b c
                    // a.
                    std::swap(stacktop(-3), stacktop(-2));
                    std::swap(stacktop(-2), stacktop(-1));
                    break;

                case OP_SWAP:
                    if (stack.size() < 2)
                        return SetError(serror, SCRIPT_ERR_INVALID_STACK_OPERATION);
                    std::swap(stacktop(-2), stacktop(-1));
                    break;

                case OP_TUCK: {
                    if (stack.size() < 2)
                        return SetError(serror, SCRIPT_ERR_INVALID_STACK_OPERATION);
                    valtype vch = stacktop(-1);
                    // Inserted below both elements: a b becomes b a b. The local copy keeps the
                    // value clear of the shifting inside the vector.
                    stack.insert(stack.end() - 2, vch);
                    break;
                }

                case OP_SIZE:
                    if (stack.empty())
                        return SetError(serror, SCRIPT_ERR_INVALID_STACK_OPERATION);
                    // The measured element stays on the stack; its length in bytes is pushed above
                    // it.
                    stack.push_back(rules.FromNum(rules.MakeNum((int)stacktop(-1).size())));
                    break;

                case OP_EQUAL:
                case OP_EQUALVERIFY: {
                    if (stack.size() < 2)
                        return SetError(serror, SCRIPT_ERR_INVALID_STACK_OPERATION);
                    // Compares bytes, not numbers: 01 and 01 00 are different here, although both
                    // read as 1 when a number is accepted in any encoding.
                    bool fEqual = stacktop(-2) == stacktop(-1);
                    stack.pop_back();
                    stack.pop_back();
                    if (opcode == OP_EQUALVERIFY) {
                        if (!fEqual)
                            return SetError(serror, SCRIPT_ERR_EQUALVERIFY);
                    } else {
                        stack.push_back(fEqual ? vchTrue : vchFalse);
                    }
                    break;
                }

                case OP_1ADD:
                case OP_1SUB:
                case OP_NEGATE:
                case OP_ABS:
                case OP_NOT:
                case OP_0NOTEQUAL: {
                    if (stack.empty())
                        return SetError(serror, SCRIPT_ERR_INVALID_STACK_OPERATION);
                    // Works on a converted copy. The element is replaced after the operation,
                    // re-encoded by FromNum, so even OP_ABS of a positive number may change its
                    // bytes.
                    Num bn = num(stacktop(-1));
                    switch (opcode) {
                    case OP_1ADD:
                        bn = bn + numOne;
                        break;
                    case OP_1SUB:
                        bn = bn - numOne;
                        break;
                    case OP_NEGATE:
                        bn = -bn;
                        break;
                    case OP_ABS:
                        if (bn < numZero)
                            bn = -bn;
                        break;
                    case OP_NOT:
                        bn = rules.MakeNum(bn == numZero ? 1 : 0);
                        break;
                    default: // OP_0NOTEQUAL
                        bn = rules.MakeNum(bn == numZero ? 0 : 1);
                        break;
                    }
                    stack.pop_back();
                    stack.push_back(rules.FromNum(bn));
                    break;
                }

                case OP_ADD:
                case OP_SUB:
                case OP_BOOLAND:
                case OP_BOOLOR:
                case OP_NUMEQUAL:
                case OP_NUMEQUALVERIFY:
                case OP_NUMNOTEQUAL:
                case OP_LESSTHAN:
                case OP_GREATERTHAN:
                case OP_LESSTHANOREQUAL:
                case OP_GREATERTHANOREQUAL:
                case OP_MIN:
                case OP_MAX: {
                    if (stack.size() < 2)
                        return SetError(serror, SCRIPT_ERR_INVALID_STACK_OPERATION);
                    // The deeper element is the left operand: 7 3 OP_SUB gives 4, and 7 3
                    // OP_LESSTHAN asks whether 7 is below 3.
                    Num bn1 = num(stacktop(-2));
                    Num bn2 = num(stacktop(-1));
                    Num bn = numZero;
                    switch (opcode) {
                    case OP_ADD:
                        // Operands are limited in size but the result is not. On the consensus
                        // path 2147483647 fits in 4 bytes; adding 1 gives 2147483648, which needs
                        // 5, so it can be pushed and compared as bytes but fails the script if
                        // read as a number again.
                        bn = bn1 + bn2;
                        break;
                    case OP_SUB:
                        bn = bn1 - bn2;
                        break;
                    case OP_BOOLAND:
                        // Compares with zero instead of testing bytes, because a number read in a
                        // loose encoding can be zero without being empty. The bool becomes 1 or 0.
                        bn = rules.MakeNum(!(bn1 == numZero) && !(bn2 == numZero));
                        break;
                    case OP_BOOLOR:
                        bn = rules.MakeNum(!(bn1 == numZero) || !(bn2 == numZero));
                        break;
                    case OP_NUMEQUAL:
                    case OP_NUMEQUALVERIFY:
                        // Equality by value, in contrast to OP_EQUAL, so two encodings of one
                        // number match where both are accepted.
                        bn = rules.MakeNum(bn1 == bn2);
                        break;
                    case OP_NUMNOTEQUAL:
                        bn = rules.MakeNum(!(bn1 == bn2));
                        break;
                    case OP_LESSTHAN:
                        bn = rules.MakeNum(bn1 < bn2);
                        break;
                    case OP_GREATERTHAN:
                        bn = rules.MakeNum(bn1 > bn2);
                        break;
                    case OP_LESSTHANOREQUAL:
                        bn = rules.MakeNum(bn1 <= bn2);
                        break;
                    case OP_GREATERTHANOREQUAL:
                        bn = rules.MakeNum(bn1 >= bn2);
                        break;
                    case OP_MIN:
                        bn = bn1 < bn2 ? bn1 : bn2;
                        break;
                    default: // OP_MAX
                        bn = bn1 > bn2 ? bn1 : bn2;
                        break;
                    }
                    stack.pop_back();
                    stack.pop_back();
                    stack.push_back(rules.FromNum(bn));
                    // The comparison result has been pushed like the others; the verify form then
                    // inspects it and takes it off again, leaving nothing behind on success.
                    if (opcode == OP_NUMEQUALVERIFY) {
                        if (!CastToBool(stacktop(-1)))
                            return SetError(serror, SCRIPT_ERR_NUMEQUALVERIFY);
                        stack.pop_back();
                    }
                    break;
                }

                case OP_WITHIN: {
                    if (stack.size() < 3)
                        return SetError(serror, SCRIPT_ERR_INVALID_STACK_OPERATION);
                    Num bnX = num(stacktop(-3));
                    Num bnMin = num(stacktop(-2));
                    Num bnMax = num(stacktop(-1));
                    // The lower bound is included, the upper is not: with bounds 5 and 10, the
                    // value 5 is within and 10 is not.
                    bool fValue = bnMin <= bnX && bnX < bnMax;
                    stack.pop_back();
                    stack.pop_back();
                    stack.pop_back();
                    stack.push_back(fValue ? vchTrue : vchFalse);
                    break;
                }

                case OP_RIPEMD160:
                case OP_SHA1:
                case OP_SHA256:
                case OP_HASH160:
                case OP_HASH256: {
                    if (stack.empty())
                        return SetError(serror, SCRIPT_ERR_INVALID_STACK_OPERATION);
                    // The digest replaces its input in place.
                    stacktop(-1) = rules.Digest(opcode, stacktop(-1));
                    break;
                }

                case OP_CODESEPARATOR:
                    // pc already points past this opcode, so the signed part starts with the next
                    // one. A separator in a skipped branch does not get here and changes nothing.
                    pbegincodehash = pc;
                    break;

                case OP_CHECKSIG:
                case OP_CHECKSIGVERIFY: {
                    if (stack.size() < 2)
                        return SetError(serror, SCRIPT_ERR_INVALID_STACK_OPERATION);
                    // References into the stack, not copies: the stack must stay untouched until
                    // the check below is done, which is why the pops come after it.
                    const valtype& vchSig = stacktop(-2);
                    const valtype& vchPubKey = stacktop(-1);

                    // A signature cannot sign itself: drop its push from the
                    // signed script. Without a separator passed and without
                    // the push in it, that is the script itself, uncopied.
                    const CScript pattern = CScript() << vchSig;
                    // The search covers the whole script, which is the signed part as long as no
                    // separator has been executed. After a separator a copy is needed anyway, to
                    // cut off the front.
                    const bool fCopy = pbegincodehash != script.begin() || script.HasMatch(pattern);
                    CScript scriptCodeErased;
                    if (fCopy) {
                        scriptCodeErased.assign(pbegincodehash, pend);
                        scriptCodeErased.EraseMatches(pattern);
                    }
                    const CScript& scriptCode = fCopy ? scriptCodeErased : script;

                    // Two outcomes are kept apart: a false return ends the script with its error,
                    // while fSuccess false is an ordinary result that gets pushed.
                    bool fSuccess = false;
                    if (!rules.CheckSignature(vchSig, vchPubKey, scriptCode, flags, serror, fSuccess))
                        return false;

                    stack.pop_back();
                    stack.pop_back();
                    stack.push_back(fSuccess ? vchTrue : vchFalse);
                    if (opcode == OP_CHECKSIGVERIFY) {
                        // On success the pushed true is removed, so the verify form nets two
                        // elements consumed and none added.
                        if (!fSuccess)
                            return SetError(serror, SCRIPT_ERR_CHECKSIGVERIFY);
                        stack.pop_back();
                    }
                    break;
                }

                case OP_CHECKMULTISIG:
                case OP_CHECKMULTISIGVERIFY: {
                    // Stack, top down: key count k, k keys, signature count m,
                    // m signatures, one extra element.
                    int i = 1;
                    // From here i is the depth, from the top, of the deepest element needed so
                    // far, and the stack is tested against it before anything at that depth is
                    // read.
                    if ((int)stack.size() < i)
                        return SetError(serror, SCRIPT_ERR_INVALID_STACK_OPERATION);

                    int nKeysCount = rules.ToInt(num(stacktop(-i)));
                    if (nKeysCount < 0 || nKeysCount > MAX_MULTISIG_KEYS)
                        return SetError(serror, SCRIPT_ERR_PUBKEY_COUNT);
                    // Keys are charged whether or not they are tried. A multisig opcode with 20
                    // keys costs 21 operations: nine of them use 189, and the tenth would reach
                    // 210 and fails.
                    nOpCount += nKeysCount;
                    if (nOpCount > MAX_OPS)
                        return SetError(serror, SCRIPT_ERR_OP_COUNT);
                    // For 2 of 3: ikey is 2, the keys lie at depths 2 to 4, and i becomes 5, the
                    // depth of the signature count.
                    int ikey = ++i;
                    i += nKeysCount;
                    if ((int)stack.size() < i)
                        return SetError(serror, SCRIPT_ERR_INVALID_STACK_OPERATION);

                    int nSigsCount = rules.ToInt(num(stacktop(-i)));
                    // Zero signatures are allowed: the matching loop below then does not run and
                    // the result is true.
                    if (nSigsCount < 0 || nSigsCount > nKeysCount)
                        return SetError(serror, SCRIPT_ERR_SIG_COUNT);
                    // Continuing 2 of 3: isig is 6, the signatures lie at 6 and 7, and i ends at
                    // 8, the extra element, which must exist too.
                    int isig = ++i;
                    i += nSigsCount;
                    if ((int)stack.size() < i)
                        return SetError(serror, SCRIPT_ERR_INVALID_STACK_OPERATION);

                    // The signatures are erased before the first check, so that each check works
                    // on the same signed script, free of the pushes of the others.
                    CScript scriptCode(pbegincodehash, pend);
                    for (int k = 0; k < nSigsCount; k++)
                        scriptCode.EraseMatches(CScript() << stacktop(-isig - k));

                    // Signatures must come in the order of their keys; each
                    // key is tried once.
                    bool fSuccess = true;
                    // Goes from the top down, so the last key and last signature are compared
                    // first. Keys A B C with signatures of A and C: C matches C, A's fails against
                    // B, then matches A, and none is left. With the two signatures swapped, A's
                    // fails against C and B, leaving two signatures for one key, and the check
                    // fails.
                    while (fSuccess && nSigsCount > 0) {
                        const valtype& vchSig = stacktop(-isig);
                        const valtype& vchPubKey = stacktop(-ikey);
                        bool fOk = false;
                        // A false return here, for example on a form refused under
                        // STRICT_ENCODING, ends the script at once; a mere mismatch continues with
                        // the next key.
                        if (!rules.CheckSignature(vchSig, vchPubKey, scriptCode, flags, serror, fOk))
                            return false;
                        if (fOk) {
                            isig++;
                            nSigsCount--;
                        }
                        ikey++;
                        nKeysCount--;
                        // Stops as soon as the remaining keys cannot satisfy the remaining
                        // signatures. Keys not reached by then are not tested for form either.
                        if (nSigsCount > nKeysCount)
                            fSuccess = false;
                    }

                    // i counts the extra element too; it goes last.
                    while (i-- > 1)
                        stack.pop_back();
                    // The loop above left the extra element on top; the depth test before it
                    // guarantees that it exists. Under the flag it must have no bytes at all, so
                    // even a zero written as a byte is refused, and this holds when the signatures
                    // matched.
                    if ((flags & SCRIPT_FLAG_NULL_DUMMY) && !stacktop(-1).empty()) {
                        if (rules.LogNullDummy())
                            ReportError("CHECKMULTISIG dummy argument not null");
                        return SetError(serror, SCRIPT_ERR_SIG_NULLDUMMY);
                    }
                    // Popped whatever it holds when the flag is not set; its content plays no part
                    // in the result.
                    stack.pop_back();

                    stack.push_back(fSuccess ? vchTrue : vchFalse);
                    if (opcode == OP_CHECKMULTISIGVERIFY) {
                        if (!fSuccess)
                            return SetError(serror, SCRIPT_ERR_CHECKMULTISIGVERIFY);
                        stack.pop_back();
                    }
                    break;
                }

                default:
                    // OP_RESERVED, OP_VER, OP_VERIF, OP_VERNOTIF, OP_RESERVED1,
                    // OP_RESERVED2 and every undefined opcode.
                    return SetError(serror, SCRIPT_ERR_BAD_OPCODE);
                }
            }

            // Tested after the opcode, so the stacks may briefly exceed the limit by what one
            // opcode adds. Exactly 1000 elements pass.
            if (stack.size() + altstack.size() > MAX_STACK_ELEMENTS)
                return SetError(serror, SCRIPT_ERR_STACK_SIZE);
        }
    } catch (...) {
        // Oversized or non-minimal numbers, big-number failures, memory.
        return SetError(serror, SCRIPT_ERR_UNKNOWN_ERROR);
    }

    // A conditional still open at the end fails the script, so one opened in scriptSig cannot
    // reach into scriptPubKey.
    if (!vfExec.empty())
        return SetError(serror, SCRIPT_ERR_UNBALANCED_CONDITIONAL);
    // Success means that the script ran to its end. The stack is not judged here: an empty one or
    // a false top is for the caller to test.
    return SetSuccess(serror);
}

// The redeem script of a pay-to-script-hash spend: the last element scriptSig
// pushed, taken off the stack.
CScript PopRedeemScript(std::vector<valtype>& stack)
{
    // The stack must not be empty, which both callers test first. The bytes are copied before
    // pop_back destroys them.
    CScript redeemScript(stack.back().cbegin(), stack.back().cend());
    stack.pop_back();
    return redeemScript;
}

} // namespace

// The consensus form: runs one script on the caller's stack, which is changed in place even when
// the script fails. No error code comes out, just the boolean. The temporary rules object lives
// until Interpret returns.
bool EvalScript(std::vector<valtype>& stack, const CScript& script, const CTransaction& txTo, unsigned int nIn,
                unsigned int flags, int nHashType)
{
    return Interpret(stack, script, flags, ConsensusRules(txTo, nIn, nHashType), nullptr);
}

// The checker form: the transaction is known to the checker alone, and the reason for a failure is
// written to serror if that is not null.
bool EvalScript(std::vector<valtype>& stack, const CScript& script, unsigned int flags,
                const BaseSignatureChecker& checker, ScriptError_t* serror)
{
    return Interpret(stack, script, flags, CheckerRules(checker), serror);
}

// Pay-to-script-hash is recognised here whatever the flags are. The two scripts run one after the
// other and are not joined, so they share the stack but not operation counts, conditionals or
// separators.
bool VerifyScript(const CScript& scriptSig, const CScript& scriptPubKey, const CTransaction& txTo, unsigned int nIn,
                  unsigned int flags, int nHashType)
{
    // Interpret handles its own exceptions from the loop; this catches what is thrown between the
    // runs, such as a failed allocation while copying the stack.
    try {
        std::vector<valtype> stack;
        if (!EvalScript(stack, scriptSig, txTo, nIn, flags, nHashType))
            return false;
        // Only a pay-to-script-hash spend reads scriptSig's stack again.
        const bool fPayToScriptHash = scriptPubKey.IsPayToScriptHash();
        std::vector<valtype> stackCopy;
        // Copied before scriptPubKey runs, because its OP_HASH160 replaces the serialized redeem
        // script on the stack with the digest.
        if (fPayToScriptHash)
            stackCopy = stack;
        if (!EvalScript(stack, scriptPubKey, txTo, nIn, flags, nHashType))
            return false;
        // Just the top element decides; further elements beneath it do not fail the spend.
        if (stack.empty() || !CastToBool(stack.back()))
            return false;

        if (fPayToScriptHash) {
            // With other opcodes allowed, the redeem script and its arguments could be computed
            // instead of written out in scriptSig.
            if (!scriptSig.HasOnlyPushes())
                return false;
            // Cannot be empty: OP_HASH160 of the template has failed on an
            // empty stack already.
            if (stackCopy.empty())
                return false;
            // Its hash has matched by now. Taking it off leaves its arguments on the copy, in the
            // order scriptSig pushed them.
            CScript redeemScript = PopRedeemScript(stackCopy);
            if (!EvalScript(stackCopy, redeemScript, txTo, nIn, flags, nHashType))
                return false;
            return !stackCopy.empty() && CastToBool(stackCopy.back());
        }
        return true;
    } catch (...) {
        return false;
    }
}

// Same sequence as the consensus form, with two differences in control: pay-to-script-hash needs
// its flag, and failures carry a code.
bool VerifyScript(const CScript& scriptSig, const CScript& scriptPubKey, unsigned int flags,
                  const BaseSignatureChecker& checker, ScriptError_t* serror)
{
    SetError(serror, SCRIPT_ERR_UNKNOWN_ERROR);
    try {
        // Under this flag the push-only rule holds for any scriptPubKey and is tested before
        // anything runs.
        if ((flags & SCRIPT_FLAG_PUSH_ONLY_SIG) && !scriptSig.HasOnlyPushes())
            return SetError(serror, SCRIPT_ERR_SIG_PUSHONLY);

        std::vector<valtype> stack, stackCopy;
        if (!EvalScript(stack, scriptSig, flags, checker, serror))
            return false;
        // Without the flag such an output is an ordinary hash comparison: a scriptSig that pushes
        // the matching bytes passes, and the redeem script is not run.
        const bool fPayToScriptHash = (flags & SCRIPT_FLAG_P2SH) && scriptPubKey.IsPayToScriptHash();
        if (fPayToScriptHash)
            stackCopy = stack;
        if (!EvalScript(stack, scriptPubKey, flags, checker, serror))
            return false;
        if (stack.empty() || !CastToBool(stack.back()))
            return SetError(serror, SCRIPT_ERR_EVAL_FALSE);

        if (fPayToScriptHash) {
            // Holds for pay-to-script-hash even when the push-only flag is not set.
            if (!scriptSig.HasOnlyPushes())
                return SetError(serror, SCRIPT_ERR_SIG_PUSHONLY);
            if (stackCopy.empty())
                return SetError(serror, SCRIPT_ERR_EVAL_FALSE);
            CScript redeemScript = PopRedeemScript(stackCopy);
            // On failure the code written by this run is left in place, so the caller learns what
            // went wrong inside the redeem script.
            if (!EvalScript(stackCopy, redeemScript, flags, checker, serror))
                return false;
            if (stackCopy.empty() || !CastToBool(stackCopy.back()))
                return SetError(serror, SCRIPT_ERR_EVAL_FALSE);
        }
        // The last run has already stored the OK code, but the tests after it do not; this makes
        // success explicit on both branches.
        return SetSuccess(serror);
    } catch (...) {
        return SetError(serror, SCRIPT_ERR_UNKNOWN_ERROR);
    }
}

// txFrom is the transaction whose output is spent and txTo the spender; nIn selects the spender's
// input. Amounts, and whether the output is already spent, are not looked at.
bool VerifySignature(const CTransaction& txFrom, const CTransaction& txTo, unsigned int nIn, unsigned int flags,
                     int nHashType)
{
    // A caller bug, never outside input: stop rather than read past vin.
    ALWAYS_ASSERT(nIn < txTo.vin.size());
    const CTxIn& txin = txTo.vin[nIn];
    // The output index comes from the spending transaction and may be any number, so it is tested
    // before it is used to index vout.
    if (txin.prevout.n >= txFrom.vout.size())
        return false;
    const CTxOut& txout = txFrom.vout[txin.prevout.n];
    // Binds the output to the transaction the input names: without this, a script from an
    // unrelated transaction with enough outputs would be run in its place.
    if (txin.prevout.hash != txFrom.GetHash())
        return false;
    return VerifyScript(txin.scriptSig, txout.scriptPubKey, txTo, nIn, flags, nHashType);
}
