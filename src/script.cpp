/*
 * Builds, reads and examines scripts, which are byte vectors holding a run of operations, and
 * converts the numbers and truth values kept on the script stack. The Push functions write
 * operations; ReadScriptOp, reached through the two ReadOp forms, takes them apart again and moves
 * the caller's iterator forward one operation at a time. The match search, push checks,
 * signature-operation counts and text output are loops around ReadOp, so they share its view of
 * where operations begin and of what is malformed. CScriptNumber::Serialize and the CScriptNumber
 * constructor are the two directions of one number format: little-endian magnitude with the sign
 * in the top bit of the last byte.
 */
#include "script.h"

#include "check.h"

#include <algorithm>

// False and zero are both the empty byte string, which is what Serialize yields for 0 and what
// CastToBool reads as false. True is a single byte 1.
const valtype vchFalse;
const valtype vchZero;
const valtype vchTrue(1, 1);
const CBigNum bnZero(0);
const CBigNum bnOne(1);
const CBigNum bnFalse(0);
const CBigNum bnTrue(1);

// The result points to a string literal, so callers must not free it. Number opcodes give their
// plain value ("-1", "0" to "16") so that script texts read as numbers.
const char* GetOpName(opcodetype opcode)
{
    switch (opcode) {
    // pushes
    case OP_0: return "0";
    case OP_PUSHDATA1: return "OP_PUSHDATA1";
    case OP_PUSHDATA2: return "OP_PUSHDATA2";
    case OP_PUSHDATA4: return "OP_PUSHDATA4";
    case OP_1NEGATE: return "-1";
    case OP_RESERVED: return "OP_RESERVED";
    case OP_1: return "1";
    case OP_2: return "2";
    case OP_3: return "3";
    case OP_4: return "4";
    case OP_5: return "5";
    case OP_6: return "6";
    case OP_7: return "7";
    case OP_8: return "8";
    case OP_9: return "9";
    case OP_10: return "10";
    case OP_11: return "11";
    case OP_12: return "12";
    case OP_13: return "13";
    case OP_14: return "14";
    case OP_15: return "15";
    case OP_16: return "16";

    // control
    case OP_NOP: return "OP_NOP";
    case OP_VER: return "OP_VER";
    case OP_IF: return "OP_IF";
    case OP_NOTIF: return "OP_NOTIF";
    case OP_VERIF: return "OP_VERIF";
    case OP_VERNOTIF: return "OP_VERNOTIF";
    case OP_ELSE: return "OP_ELSE";
    case OP_ENDIF: return "OP_ENDIF";
    case OP_VERIFY: return "OP_VERIFY";
    case OP_RETURN: return "OP_RETURN";

    // stack
    case OP_TOALTSTACK: return "OP_TOALTSTACK";
    case OP_FROMALTSTACK: return "OP_FROMALTSTACK";
    case OP_2DROP: return "OP_2DROP";
    case OP_2DUP: return "OP_2DUP";
    case OP_3DUP: return "OP_3DUP";
    case OP_2OVER: return "OP_2OVER";
    case OP_2ROT: return "OP_2ROT";
    case OP_2SWAP: return "OP_2SWAP";
    case OP_IFDUP: return "OP_IFDUP";
    case OP_DEPTH: return "OP_DEPTH";
    case OP_DROP: return "OP_DROP";
    case OP_DUP: return "OP_DUP";
    case OP_NIP: return "OP_NIP";
    case OP_OVER: return "OP_OVER";
    case OP_PICK: return "OP_PICK";
    case OP_ROLL: return "OP_ROLL";
    case OP_ROT: return "OP_ROT";
    case OP_SWAP: return "OP_SWAP";
    case OP_TUCK: return "OP_TUCK";

    // splice
    case OP_CAT: return "OP_CAT";
    case OP_SUBSTR: return "OP_SUBSTR";
    case OP_LEFT: return "OP_LEFT";
    case OP_RIGHT: return "OP_RIGHT";
    case OP_SIZE: return "OP_SIZE";

    // bit logic
    case OP_INVERT: return "OP_INVERT";
    case OP_AND: return "OP_AND";
    case OP_OR: return "OP_OR";
    case OP_XOR: return "OP_XOR";
    case OP_EQUAL: return "OP_EQUAL";
    case OP_EQUALVERIFY: return "OP_EQUALVERIFY";
    case OP_RESERVED1: return "OP_RESERVED1";
    case OP_RESERVED2: return "OP_RESERVED2";

    // numeric
    case OP_1ADD: return "OP_1ADD";
    case OP_1SUB: return "OP_1SUB";
    case OP_2MUL: return "OP_2MUL";
    case OP_2DIV: return "OP_2DIV";
    case OP_NEGATE: return "OP_NEGATE";
    case OP_ABS: return "OP_ABS";
    case OP_NOT: return "OP_NOT";
    case OP_0NOTEQUAL: return "OP_0NOTEQUAL";
    case OP_ADD: return "OP_ADD";
    case OP_SUB: return "OP_SUB";
    case OP_MUL: return "OP_MUL";
    case OP_DIV: return "OP_DIV";
    case OP_MOD: return "OP_MOD";
    case OP_LSHIFT: return "OP_LSHIFT";
    case OP_RSHIFT: return "OP_RSHIFT";
    case OP_BOOLAND: return "OP_BOOLAND";
    case OP_BOOLOR: return "OP_BOOLOR";
    case OP_NUMEQUAL: return "OP_NUMEQUAL";
    case OP_NUMEQUALVERIFY: return "OP_NUMEQUALVERIFY";
    case OP_NUMNOTEQUAL: return "OP_NUMNOTEQUAL";
    case OP_LESSTHAN: return "OP_LESSTHAN";
    case OP_GREATERTHAN: return "OP_GREATERTHAN";
    case OP_LESSTHANOREQUAL: return "OP_LESSTHANOREQUAL";
    case OP_GREATERTHANOREQUAL: return "OP_GREATERTHANOREQUAL";
    case OP_MIN: return "OP_MIN";
    case OP_MAX: return "OP_MAX";
    case OP_WITHIN: return "OP_WITHIN";

    // crypto
    case OP_RIPEMD160: return "OP_RIPEMD160";
    case OP_SHA1: return "OP_SHA1";
    case OP_SHA256: return "OP_SHA256";
    case OP_HASH160: return "OP_HASH160";
    case OP_HASH256: return "OP_HASH256";
    case OP_CODESEPARATOR: return "OP_CODESEPARATOR";
    case OP_CHECKSIG: return "OP_CHECKSIG";
    case OP_CHECKSIGVERIFY: return "OP_CHECKSIGVERIFY";
    case OP_CHECKMULTISIG: return "OP_CHECKMULTISIG";
    case OP_CHECKMULTISIGVERIFY: return "OP_CHECKMULTISIGVERIFY";

    // expansion
    case OP_NOP1: return "OP_NOP1";
    case OP_NOP2: return "OP_NOP2";
    case OP_NOP3: return "OP_NOP3";
    case OP_NOP4: return "OP_NOP4";
    case OP_NOP5: return "OP_NOP5";
    case OP_NOP6: return "OP_NOP6";
    case OP_NOP7: return "OP_NOP7";
    case OP_NOP8: return "OP_NOP8";
    case OP_NOP9: return "OP_NOP9";
    case OP_NOP10: return "OP_NOP10";

    case OP_INVALIDOPCODE: return "OP_INVALIDOPCODE";

    // Reached by direct pushes of 1 to 75 bytes too, which have no case above; ToString prints the
    // data of those instead of asking for a name.
    default: return "OP_UNKNOWN";
    }
}

// Like GetOpName, returns literals that need no freeing. A code without a case gets the same text
// as SCRIPT_ERR_UNKNOWN_ERROR, so the result is never null.
const char* ScriptErrorString(ScriptError_t serror)
{
    switch (serror) {
    case SCRIPT_ERR_OK: return "No error";
    case SCRIPT_ERR_UNKNOWN_ERROR: return "unknown error";
    case SCRIPT_ERR_EVAL_FALSE: return "Script evaluated without error but finished with a false/empty top stack element";
    case SCRIPT_ERR_OP_RETURN: return "OP_RETURN was encountered";
    case SCRIPT_ERR_SCRIPT_SIZE: return "Script is too big";
    case SCRIPT_ERR_PUSH_SIZE: return "Push value size limit exceeded";
    case SCRIPT_ERR_OP_COUNT: return "Operation limit exceeded";
    case SCRIPT_ERR_STACK_SIZE: return "Stack size limit exceeded";
    case SCRIPT_ERR_SIG_COUNT: return "Signature count negative or greater than pubkey count";
    case SCRIPT_ERR_PUBKEY_COUNT: return "Pubkey count negative or limit exceeded";
    case SCRIPT_ERR_VERIFY: return "Script failed an OP_VERIFY operation";
    case SCRIPT_ERR_EQUALVERIFY: return "Script failed an OP_EQUALVERIFY operation";
    case SCRIPT_ERR_CHECKMULTISIGVERIFY: return "Script failed an OP_CHECKMULTISIGVERIFY operation";
    case SCRIPT_ERR_CHECKSIGVERIFY: return "Script failed an OP_CHECKSIGVERIFY operation";
    case SCRIPT_ERR_NUMEQUALVERIFY: return "Script failed an OP_NUMEQUALVERIFY operation";
    case SCRIPT_ERR_BAD_OPCODE: return "Opcode missing or not understood";
    case SCRIPT_ERR_DISABLED_OPCODE: return "Attempted to use a disabled opcode";
    case SCRIPT_ERR_INVALID_STACK_OPERATION: return "Operation not valid with the current stack size";
    case SCRIPT_ERR_INVALID_ALTSTACK_OPERATION: return "Operation not valid with the current altstack size";
    case SCRIPT_ERR_UNBALANCED_CONDITIONAL: return "Invalid OP_IF construction";
    case SCRIPT_ERR_SIG_HASHTYPE: return "Signature hash type missing or not understood";
    case SCRIPT_ERR_SIG_DER: return "Non-canonical DER signature";
    case SCRIPT_ERR_MINIMALDATA: return "Data push larger than necessary";
    case SCRIPT_ERR_SIG_PUSHONLY: return "Only non-push operators allowed in signatures";
    case SCRIPT_ERR_SIG_HIGH_S: return "Non-canonical signature: S value is unnecessarily high";
    case SCRIPT_ERR_SIG_NULLDUMMY: return "Dummy CHECKMULTISIG argument must be zero";
    case SCRIPT_ERR_PUBKEYTYPE: return "Public key is neither compressed or uncompressed";
    case SCRIPT_ERR_DISCOURAGE_UPGRADABLE_NOPS: return "NOPx reserved for soft-fork upgrades";
    default: return "unknown error";
    }
}

//
// Script numbers and truth
//

CBigNum CastToBigNum(const valtype& vch, size_t nMaxSize)
{
    // The limit applies to the encoded length, before any conversion, so an oversized operand
    // costs no big-number work.
    if (vch.size() > nMaxSize)
        throw std::runtime_error("CastToBigNum() : overflow");
    // Through the byte form and back, so any accepted encoding (leading zero
    // bytes, negative zero) comes out as the one canonical value.
    return CBigNum(CBigNum(vch).GetBytes());
}

bool CastToBool(const valtype& vch)
{
    // Any non-zero byte makes the value true, except a lone sign bit in the last byte. So 00 80 is
    // false (negative zero), while 80 00 is true, because there the 80 is part of the magnitude.
    for (size_t i = 0; i < vch.size(); i++) {
        if (vch[i] != 0) {
            // Negative zero is false as well.
            if (i == vch.size() - 1 && vch[i] == 0x80)
                return false;
            return true;
        }
    }
    return false;
}

void MakeSameSize(valtype& vch1, valtype& vch2)
{
    // Zeros go on at the end of the shorter value. After the first resize the sizes are equal, so
    // at most one of the two tests takes effect.
    if (vch1.size() < vch2.size())
        vch1.resize(vch2.size(), 0);
    if (vch2.size() < vch1.size())
        vch2.resize(vch1.size(), 0);
}

void popstack(std::vector<valtype>& stack)
{
    // pop_back on an empty vector is undefined behaviour; the exception turns a stack underflow
    // into an error the caller can catch.
    if (stack.empty())
        throw std::runtime_error("popstack() : stack empty");
    stack.pop_back();
}

CScriptNumber::CScriptNumber(const valtype& vch, bool fRequireMinimal, size_t nMaxNumSize)
{
    // Eight bytes are the most that fit the 64-bit accumulator below: the highest shift is then
    // 56, and with the sign bit removed the magnitude is at most 2^63 - 1, so negating it cannot
    // overflow.
    ALWAYS_ASSERT(nMaxNumSize <= 8);
    if (vch.size() > nMaxNumSize)
        throw scriptnum_error("script number overflow");
    if (fRequireMinimal && !vch.empty()) {
        // The last byte may carry nothing but the sign only when the byte
        // before it needs its top bit for the magnitude.
        if ((vch.back() & 0x7f) == 0) {
            // 05 00 is refused because 05 alone means the same, and so are 00 and 80, since zero
            // is the empty string. FF 00 (255) is accepted: without the extra byte the top bit of
            // FF would be read as a sign.
            if (vch.size() <= 1 || (vch[vch.size() - 2] & 0x80) == 0)
                throw scriptnum_error("non-minimally encoded script number");
        }
    }
    // Must come before the decoding, which uses back() and size() - 1 and so needs at least one
    // byte.
    if (vch.empty()) {
        m_value = 0;
        return;
    }
    uint64_t result = 0;
    for (size_t i = 0; i < vch.size(); i++)
        result |= (uint64_t)vch[i] << (8 * i);
    // The sign bit sits at the top of the last byte present, not at bit 63. For FF 80, result is
    // 0x80FF and signbit 0x8000; clearing it leaves 0xFF, so the value is -255.
    const uint64_t signbit = (uint64_t)0x80 << (8 * (vch.size() - 1));
    if (vch.back() & 0x80)
        m_value = -(int64_t)(result & ~signbit);
    else
        m_value = (int64_t)result;
}

int64_t CScriptNumber::Add(int64_t a, int64_t b)
{
    // The bound is moved to the side of the limit, so the test cannot itself overflow: for b > 0,
    // max - b always fits. Signed overflow in the sum would be undefined behaviour.
    ALWAYS_ASSERT(b == 0 || (b > 0 && a <= std::numeric_limits<int64_t>::max() - b) ||
           (b < 0 && a >= std::numeric_limits<int64_t>::min() - b));
    return a + b;
}

int64_t CScriptNumber::Sub(int64_t a, int64_t b)
{
    // Mirrors Add with the limits exchanged: subtracting a positive b can only pass the minimum,
    // subtracting a negative one only the maximum.
    ALWAYS_ASSERT(b == 0 || (b > 0 && a >= std::numeric_limits<int64_t>::min() + b) ||
           (b < 0 && a <= std::numeric_limits<int64_t>::max() + b));
    return a - b;
}

CScriptNumber CScriptNumber::operator-() const
{
    // The least int64_t has no positive counterpart, so negating it would overflow.
    ALWAYS_ASSERT(m_value != std::numeric_limits<int64_t>::min());
    return CScriptNumber(-m_value);
}

int CScriptNumber::getint() const
{
    // Clamps instead of truncating: with a 32-bit int, 3000000000 becomes 2147483647, whereas a
    // bare cast would give a negative number.
    if (m_value > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (m_value < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return (int)m_value;
}

// Produces the shortest encoding, the one the constructor accepts under fRequireMinimal. Zero is
// the empty string. The least int64_t takes nine bytes, one more than the constructor can be told
// to read.
valtype CScriptNumber::Serialize(const int64_t& value)
{
    valtype result;
    if (value == 0)
        return result;
    const bool neg = value < 0;
    // Unsigned negation keeps the least value's magnitude 2^63 exact.
    uint64_t absvalue = neg ? (uint64_t)0 - (uint64_t)value : (uint64_t)value;
    // Low byte first. As value is not zero here, at least one byte is written, which the back()
    // calls below rely on.
    while (absvalue) {
        result.push_back((unsigned char)(absvalue & 0xff));
        absvalue >>= 8;
    }
    // When the last byte already uses its top bit, the sign needs a byte of its own: 255 becomes
    // FF 00 and -255 becomes FF 80. Otherwise the sign shares the last byte, so -5 becomes 85.
    if (result.back() & 0x80)
        result.push_back(neg ? 0x80 : 0x00);
    else if (neg)
        result.back() |= 0x80;
    return result;
}

//
// Appending
//

CScript& CScript::PushBytes(const valtype& b)
{
    // Picks the shortest length prefix: up to 75 bytes the length itself is the opcode, 76 to 255
    // take OP_PUSHDATA1, up to 65535 OP_PUSHDATA2. The value is not looked at, so a single byte 05
    // is written as 01 05, a form HasCanonicalPushes refuses; PushInt64 is the way to get the
    // one-byte number opcodes.
    const size_t n = b.size();
    if (n < OP_PUSHDATA1) {
        push_back((unsigned char)n);
    } else if (n <= 0xff) {
        push_back(OP_PUSHDATA1);
        push_back((unsigned char)n);
    } else if (n <= 0xffff) {
        push_back(OP_PUSHDATA2);
        push_back((unsigned char)(n & 0xff));
        push_back((unsigned char)(n >> 8));
    } else {
        const uint32_t n32 = (uint32_t)n;
        push_back(OP_PUSHDATA4);
        for (int i = 0; i < 4; i++)
            push_back((unsigned char)(n32 >> (8 * i)));
    }
    insert(end(), b.begin(), b.end());
    return *this;
}

CScript& CScript::PushInt64(int64_t n)
{
    // OP_1 - 1 is 0x50, so -1 gives 0x4F (OP_1NEGATE) and 16 gives 0x60 (OP_16). Zero takes the
    // other branch: it serializes to nothing, and an empty push is the single byte 00, which is
    // OP_0.
    if (n == -1 || (n >= 1 && n <= 16))
        push_back((unsigned char)(n + (OP_1 - 1)));
    else
        PushBytes(CScriptNumber::Serialize(n));
    return *this;
}

CScript& CScript::PushBigNum(const CBigNum& b)
{
    // Always written as a data push; unlike PushInt64, no number opcode is chosen for small
    // values.
    return PushBytes(b.GetBytes());
}

CScript& CScript::PushOpcode(opcodetype opcode)
{
    // Checked before the cast, which would otherwise silently keep only the low byte of a larger
    // value.
    if ((int)opcode < 0 || (int)opcode > 0xff)
        throw std::runtime_error("CScript::operator<<() : invalid opcode");
    push_back((unsigned char)opcode);
    return *this;
}

//
// Reading
//

namespace {

// The one operation reader behind both ReadOp forms; pvchRet may be null.
bool ReadScriptOp(CScript::const_iterator& pc, CScript::const_iterator end, opcodetype& opcodeRet, valtype* pvchRet)
{
    // Both outputs are reset first and the opcode is stored only at the very end, so after a
    // failure the caller sees OP_INVALIDOPCODE and empty data, never leftovers of the previous
    // operation.
    opcodeRet = OP_INVALIDOPCODE;
    if (pvchRet)
        pvchRet->clear();
    if (pc >= end)
        return false;

    // From here on pc has moved and is not put back when a read fails. IsNormalPaymentScript,
    // which keeps walking after a failure, relies on that to reach the end.
    unsigned int opcode = *pc++;
    if (opcode <= OP_PUSHDATA4) {
        uint32_t nSize = 0;
        if (opcode < OP_PUSHDATA1) {
            nSize = opcode;
        } else {
            const unsigned int nLenBytes = opcode == OP_PUSHDATA1 ? 1 : opcode == OP_PUSHDATA2 ? 2 : 4;
            // Compares the bytes left with the bytes needed instead of advancing pc first, since
            // moving an iterator past the end is undefined.
            if ((size_t)(end - pc) < nLenBytes)
                return false;
            // The length is little-endian: in 4D 03 00 AA BB CC the bytes 03 00 give nSize 3, and
            // the data is AA BB CC.
            for (unsigned int i = 0; i < nLenBytes; i++)
                nSize |= (uint32_t)pc[i] << (8 * i);
            pc += nLenBytes;
        }
        // A push that claims more data than the script holds fails here, before anything is
        // copied, so the claimed size never drives an allocation.
        if ((size_t)(end - pc) < nSize)
            return false;
        if (pvchRet)
            pvchRet->assign(pc, pc + nSize);
        pc += nSize;
    }
    // For opcodes above OP_PUSHDATA4 the data stays empty. That includes OP_1 to OP_16: their
    // value is in the opcode and must be taken with DecodeOP_N.
    opcodeRet = (opcodetype)opcode;
    return true;
}

} // namespace

bool CScript::ReadOp(const_iterator& pc, opcodetype& opcodeRet, valtype& vchRet) const
{
    return ReadScriptOp(pc, end(), opcodeRet, &vchRet);
}

bool CScript::ReadOp(const_iterator& pc, opcodetype& opcodeRet) const
{
    return ReadScriptOp(pc, end(), opcodeRet, nullptr);
}

int CScript::DecodeOP_N(opcodetype opcode)
{
    // OP_0 is byte 0 and not adjacent to OP_1, so the subtraction below would not work for it. For
    // OP_3 (0x53) that gives 0x53 - 0x50 = 3.
    if (opcode == OP_0)
        return 0;
    ALWAYS_ASSERT(opcode >= OP_1 && opcode <= OP_16);
    return (int)opcode - (int)(OP_1 - 1);
}

opcodetype CScript::EncodeOP_N(int n)
{
    // The inverse of DecodeOP_N; 0 again needs its own case.
    ALWAYS_ASSERT(n >= 0 && n <= 16);
    if (n == 0)
        return OP_0;
    return (opcodetype)(OP_1 + n - 1);
}

bool CScript::HasMatch(const CScript& pattern) const
{
    // An empty pattern would match at every position, and the inner loop of EraseMatches,
    // advancing by the pattern's size, would never end.
    if (pattern.empty())
        return false;
    // The boundaries EraseMatches visits until its first match.
    const_iterator pc = begin();
    opcodetype opcode;
    while (true) {
        // Tested only where an operation starts, so bytes inside pushed data are not taken for a
        // match. With the pattern AB, the script 01 AB AB matches at its third byte, not its
        // second. The test precedes the read, so a match is found even where the operation itself
        // is malformed.
        if ((size_t)(cend() - pc) >= pattern.size() && std::equal(pattern.begin(), pattern.end(), pc))
            return true;
        if (!ReadOp(pc, opcode))
            return false;
    }
}

int CScript::EraseMatches(const CScript& pattern)
{
    // Most scripts hold no match: find that out without building a copy.
    if (!HasMatch(pattern))
        return 0;
    // One pass that copies what stays: erasing in place would shift the rest
    // of the script once per match, quadratic in the script's length. Later
    // bytes never change by removing earlier ones, so the operation
    // boundaries found in the original are the ones the in-place walk sees.
    int nFound = 0;
    CScript result;
    result.reserve(size());
    const_iterator pc = begin();
    const_iterator pcKeep = begin();
    opcodetype opcode;
    while (true) {
        // Copies the operation read in the previous round; in the first round the range is empty.
        result.insert(result.end(), pcKeep, pc);
        // A loop, so that matches standing back to back are all skipped before the next operation
        // is read.
        while ((size_t)(cend() - pc) >= pattern.size() && std::equal(pattern.begin(), pattern.end(), pc)) {
            pc += pattern.size();
            ++nFound;
        }
        // Remembers where the kept bytes resume. ReadOp may move pc even when it fails, so the
        // tail has to be copied from here and not from pc.
        pcKeep = pc;
        if (!ReadOp(pc, opcode))
            break;
    }
    if (nFound > 0) {
        // The operation that failed to read, and anything after it, stays.
        result.insert(result.end(), pcKeep, cend());
        // The script is replaced only now, because pc and pcKeep point into the old bytes
        // throughout the walk.
        swap(result);
    }
    return nFound;
}

bool CScript::HasOnlyPushes() const
{
    const_iterator pc = begin();
    opcodetype opcode;
    while (pc < end()) {
        if (!ReadOp(pc, opcode))
            return false;
        // The number opcodes, and OP_RESERVED which lies among them, are not above OP_16 and so
        // count as pushes. An empty script passes; a truncated push does not.
        if (opcode > OP_16)
            return false;
    }
    return true;
}

bool CScript::IsPayToScriptHash() const
{
    // 23 bytes are one opcode, the length byte 0x14, a 20-byte hash and one opcode. The raw bytes
    // are compared, so the same hash pushed with OP_PUSHDATA1 does not qualify. The size test
    // comes first and keeps the indexing in range.
    return size() == 23 && (*this)[0] == OP_HASH160 && (*this)[1] == 0x14 && (*this)[22] == OP_EQUAL;
}

unsigned int CScript::GetSigOpCount(bool fAccurate) const
{
    unsigned int n = 0;
    const_iterator pc = begin();
    opcodetype lastOpcode = OP_INVALIDOPCODE;
    while (pc < end()) {
        opcodetype opcode;
        // A malformed operation ends the walk, but what was counted before it still stands.
        if (!ReadOp(pc, opcode))
            break;
        if (opcode == OP_CHECKSIG || opcode == OP_CHECKSIGVERIFY) {
            n++;
        } else if (opcode == OP_CHECKMULTISIG || opcode == OP_CHECKMULTISIGVERIFY) {
            // The key count is the number pushed just before the opcode: a 2-of-3 script ending in
            // OP_3 OP_CHECKMULTISIG counts 3 when fAccurate, otherwise 20. Without OP_1 to OP_16
            // directly in front, the flat 20 applies in both modes.
            if (fAccurate && lastOpcode >= OP_1 && lastOpcode <= OP_16)
                n += DecodeOP_N(lastOpcode);
            else
                n += 20;
        }
        lastOpcode = opcode;
    }
    return n;
}

unsigned int CScript::GetSigOpCount(const CScript& scriptSig) const
{
    // Any other script carries its signature operations itself, so scriptSig is not consulted.
    if (!IsPayToScriptHash())
        return GetSigOpCount(true);

    // The redeem script is the last push of scriptSig; anything but pushes
    // makes the input unspendable, so it counts nothing.
    const_iterator pc = scriptSig.begin();
    valtype data;
    while (pc < scriptSig.end()) {
        opcodetype opcode;
        // Each read overwrites data, so after the loop it holds the last push. An empty scriptSig,
        // or one ending in a number opcode, leaves it empty, and the count is then 0.
        if (!scriptSig.ReadOp(pc, opcode, data))
            return 0;
        if (opcode > OP_16)
            return 0;
    }
    CScript subscript(data.begin(), data.end());
    return subscript.GetSigOpCount(true);
}

bool CScript::HasCanonicalPushes() const
{
    const_iterator pc = begin();
    while (pc < end()) {
        opcodetype opcode;
        valtype data;
        if (!ReadOp(pc, opcode, data))
            return false;
        // Only the encoding of pushes is judged; other opcodes are passed over. The number opcodes
        // reach the tests below but match none of them.
        if (opcode > OP_16)
            continue;
        if (opcode < OP_PUSHDATA1 && opcode > OP_0 && (data.size() == 1 && data[0] <= 16))
            return false; // a small-number opcode would do
        // Each longer form is refused when the next shorter one could hold the data: 75 bytes
        // under OP_PUSHDATA1, 255 under OP_PUSHDATA2, 65535 under OP_PUSHDATA4.
        if (opcode == OP_PUSHDATA1 && data.size() < OP_PUSHDATA1)
            return false;
        if (opcode == OP_PUSHDATA2 && data.size() <= 0xFF)
            return false;
        if (opcode == OP_PUSHDATA4 && data.size() <= 0xFFFF)
            return false;
    }
    return true;
}

bool CScript::IsNormalPaymentScript() const
{
    // The length test also constrains the third operation, which is not inspected below: the four
    // fixed opcodes take 4 of the 25 bytes, leaving 21 for it, such as a length byte and 20 bytes
    // of hash.
    if (size() != 25)
        return false;
    const_iterator pc = begin();
    int i = 0;
    while (pc < end()) {
        opcodetype opcode;
        ReadOp(pc, opcode); // a failed read leaves OP_INVALIDOPCODE and the walk goes on
        switch (i++) {
        case 0:
            if (opcode != OP_DUP)
                return false;
            break;
        case 1:
            if (opcode != OP_HASH160)
                return false;
            break;
        case 2:
            break;
        case 3:
            if (opcode != OP_EQUALVERIFY)
                return false;
            break;
        case 4:
            if (opcode != OP_CHECKSIG)
                return false;
            break;
        default:
            // A sixth operation ends the walk, so i can be 5 after the loop only when the script
            // held exactly five.
            return false;
        }
    }
    // Fewer than five operations (a long third push swallowing the rest) is
    // not a payment script either.
    return i == 5;
}

//
// Texts
//

std::string ScriptValueToString(const valtype& vch)
{
    // Short data is shown as a decimal number, whatever it was meant as: 01 02 prints as 513 and
    // empty data as 0. Minimal encoding is not demanded, so no value of this length makes the
    // constructor throw.
    if (vch.size() <= 4) {
        // At most 4 bytes always fit an int, so the clamp never bites.
        return strprintf("%d", CScriptNumber(vch, false, 4).getint());
    }
    return BytesToHex(vch);
}

std::string CScript::ToString(bool fShort) const
{
    std::string str;
    opcodetype opcode;
    valtype vch;
    const_iterator pc = begin();
    bool fFirst = true;
    while (pc < end()) {
        if (!fFirst)
            str += " ";
        fFirst = false;
        // The text ends at the first unreadable operation, since there is no reliable boundary to
        // resume from; what was decoded before it is kept.
        if (!ReadOp(pc, opcode, vch)) {
            str += "[error]";
            return str;
        }
        // OP_0 is included here and prints as "0" through its empty data. OP_1NEGATE and OP_1 to
        // OP_16 lie above OP_PUSHDATA4 and get their digits from GetOpName.
        if (opcode <= OP_PUSHDATA4) {
            std::string value = ScriptValueToString(vch);
            // The cut counts characters, not bytes: ten hex digits show the first five bytes of
            // the data. It is meant for display, as the shortened text no longer identifies the
            // script.
            if (fShort && value.size() > 10)
                value.resize(10);
            str += value;
        } else {
            str += GetOpName(opcode);
        }
    }
    return str;
}
