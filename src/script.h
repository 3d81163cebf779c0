#ifndef TAVRIN_SCRIPT_H
#define TAVRIN_SCRIPT_H

#include "bignum.h"
#include "serialize.h"
#include "uint256.h"
#include "utilstrencodings.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

class CPubKey;

// A stack element, and the element form of every pushed value.
typedef std::vector<unsigned char> valtype;

// Script opcodes. A script byte is one opcode, so every value 0..255 may
// appear, named or not; the int base keeps out-of-range values (which
// PushOpcode refuses and GetOpName names "OP_UNKNOWN") well defined.
enum opcodetype : int {
    // pushes
    OP_0 = 0x00,
    OP_FALSE = OP_0,
    OP_PUSHDATA1 = 0x4c,
    OP_PUSHDATA2 = 0x4d,
    OP_PUSHDATA4 = 0x4e,
    OP_1NEGATE = 0x4f,
    OP_RESERVED = 0x50,
    OP_1 = 0x51,
    OP_TRUE = OP_1,
    OP_2 = 0x52,
    OP_3 = 0x53,
    OP_4 = 0x54,
    OP_5 = 0x55,
    OP_6 = 0x56,
    OP_7 = 0x57,
    OP_8 = 0x58,
    OP_9 = 0x59,
    OP_10 = 0x5a,
    OP_11 = 0x5b,
    OP_12 = 0x5c,
    OP_13 = 0x5d,
    OP_14 = 0x5e,
    OP_15 = 0x5f,
    OP_16 = 0x60,

    // control
    OP_NOP = 0x61,
    OP_VER = 0x62,
    OP_IF = 0x63,
    OP_NOTIF = 0x64,
    OP_VERIF = 0x65,
    OP_VERNOTIF = 0x66,
    OP_ELSE = 0x67,
    OP_ENDIF = 0x68,
    OP_VERIFY = 0x69,
    OP_RETURN = 0x6a,

    // stack
    OP_TOALTSTACK = 0x6b,
    OP_FROMALTSTACK = 0x6c,
    OP_2DROP = 0x6d,
    OP_2DUP = 0x6e,
    OP_3DUP = 0x6f,
    OP_2OVER = 0x70,
    OP_2ROT = 0x71,
    OP_2SWAP = 0x72,
    OP_IFDUP = 0x73,
    OP_DEPTH = 0x74,
    OP_DROP = 0x75,
    OP_DUP = 0x76,
    OP_NIP = 0x77,
    OP_OVER = 0x78,
    OP_PICK = 0x79,
    OP_ROLL = 0x7a,
    OP_ROT = 0x7b,
    OP_SWAP = 0x7c,
    OP_TUCK = 0x7d,

    // splice
    OP_CAT = 0x7e,
    OP_SUBSTR = 0x7f,
    OP_LEFT = 0x80,
    OP_RIGHT = 0x81,
    OP_SIZE = 0x82,

    // bit logic
    OP_INVERT = 0x83,
    OP_AND = 0x84,
    OP_OR = 0x85,
    OP_XOR = 0x86,
    OP_EQUAL = 0x87,
    OP_EQUALVERIFY = 0x88,
    OP_RESERVED1 = 0x89,
    OP_RESERVED2 = 0x8a,

    // numeric
    OP_1ADD = 0x8b,
    OP_1SUB = 0x8c,
    OP_2MUL = 0x8d,
    OP_2DIV = 0x8e,
    OP_NEGATE = 0x8f,
    OP_ABS = 0x90,
    OP_NOT = 0x91,
    OP_0NOTEQUAL = 0x92,
    OP_ADD = 0x93,
    OP_SUB = 0x94,
    OP_MUL = 0x95,
    OP_DIV = 0x96,
    OP_MOD = 0x97,
    OP_LSHIFT = 0x98,
    OP_RSHIFT = 0x99,
    OP_BOOLAND = 0x9a,
    OP_BOOLOR = 0x9b,
    OP_NUMEQUAL = 0x9c,
    OP_NUMEQUALVERIFY = 0x9d,
    OP_NUMNOTEQUAL = 0x9e,
    OP_LESSTHAN = 0x9f,
    OP_GREATERTHAN = 0xa0,
    OP_LESSTHANOREQUAL = 0xa1,
    OP_GREATERTHANOREQUAL = 0xa2,
    OP_MIN = 0xa3,
    OP_MAX = 0xa4,
    OP_WITHIN = 0xa5,

    // crypto
    OP_RIPEMD160 = 0xa6,
    OP_SHA1 = 0xa7,
    OP_SHA256 = 0xa8,
    OP_HASH160 = 0xa9,
    OP_HASH256 = 0xaa,
    OP_CODESEPARATOR = 0xab,
    OP_CHECKSIG = 0xac,
    OP_CHECKSIGVERIFY = 0xad,
    OP_CHECKMULTISIG = 0xae,
    OP_CHECKMULTISIGVERIFY = 0xaf,

    // expansion
    OP_NOP1 = 0xb0,
    OP_NOP2 = 0xb1,
    OP_NOP3 = 0xb2,
    OP_NOP4 = 0xb3,
    OP_NOP5 = 0xb4,
    OP_NOP6 = 0xb5,
    OP_NOP7 = 0xb6,
    OP_NOP8 = 0xb7,
    OP_NOP9 = 0xb8,
    OP_NOP10 = 0xb9,

    OP_INVALIDOPCODE = 0xff,
};

// Display name of an opcode: "0", "-1", "1".."16" for the number pushes,
// "OP_..." otherwise; "OP_UNKNOWN" for the unnamed values (direct pushes
// 0x01..0x4b, 0xba..0xfe) and anything above 255.
const char* GetOpName(opcodetype opcode);

// Error codes of the checker interpreter and the checker form of script
// verification.
enum ScriptError_t : int {
    SCRIPT_ERR_OK = 0,
    SCRIPT_ERR_UNKNOWN_ERROR,
    SCRIPT_ERR_EVAL_FALSE,
    SCRIPT_ERR_OP_RETURN,
    SCRIPT_ERR_SCRIPT_SIZE,
    SCRIPT_ERR_PUSH_SIZE,
    SCRIPT_ERR_OP_COUNT,
    SCRIPT_ERR_STACK_SIZE,
    SCRIPT_ERR_SIG_COUNT,
    SCRIPT_ERR_PUBKEY_COUNT,
    SCRIPT_ERR_VERIFY,
    SCRIPT_ERR_EQUALVERIFY,
    SCRIPT_ERR_CHECKMULTISIGVERIFY,
    SCRIPT_ERR_CHECKSIGVERIFY,
    SCRIPT_ERR_NUMEQUALVERIFY,
    SCRIPT_ERR_BAD_OPCODE,
    SCRIPT_ERR_DISABLED_OPCODE,
    SCRIPT_ERR_INVALID_STACK_OPERATION,
    SCRIPT_ERR_INVALID_ALTSTACK_OPERATION,
    SCRIPT_ERR_UNBALANCED_CONDITIONAL,
    SCRIPT_ERR_SIG_HASHTYPE,
    SCRIPT_ERR_SIG_DER,
    SCRIPT_ERR_MINIMALDATA,
    SCRIPT_ERR_SIG_PUSHONLY,
    SCRIPT_ERR_SIG_HIGH_S,
    SCRIPT_ERR_SIG_NULLDUMMY,
    SCRIPT_ERR_PUBKEYTYPE,
    SCRIPT_ERR_DISCOURAGE_UPGRADABLE_NOPS,

    SCRIPT_ERR_ERROR_COUNT
};

// Text of an error code; "unknown error" for a value outside the table.
const char* ScriptErrorString(ScriptError_t serror);

// Lower-case hex of [itbegin, itend), two digits a byte in storage order; with
// fSpaces one blank between neighbouring bytes. No bytes give "".
template <typename T>
inline std::string BytesToHex(const T itbegin, const T itend, bool fSpaces = false)
{
    return HexStr(itbegin, itend, fSpaces);
}

template <typename T>
inline std::string BytesToHex(const T& vch, bool fSpaces = false)
{
    return HexStr(vch.begin(), vch.end(), fSpaces);
}

//
// Script numbers and truth
//

// The consensus interpreter's constants: false/zero are the empty element,
// true is the one byte 0x01.
extern const valtype vchFalse;
extern const valtype vchZero;
extern const valtype vchTrue;
extern const CBigNum bnZero;
extern const CBigNum bnOne;
extern const CBigNum bnFalse;
extern const CBigNum bnTrue;

// Reads an element as a big number (little-endian magnitude, sign in the top
// bit of the last byte; any encoding accepted). Throws std::runtime_error
// "CastToBigNum() : overflow" when the element is longer than nMaxSize.
CBigNum CastToBigNum(const valtype& vch, size_t nMaxSize = 4);

// False for the empty element, all zero bytes, and negative zero (zero bytes
// ending in 0x80); true otherwise.
bool CastToBool(const valtype& vch);

// Pads the shorter vector with zero bytes to the other's length.
void MakeSameSize(valtype& vch1, valtype& vch2);

// Removes the top element; throws std::runtime_error "popstack() : stack empty".
void popstack(std::vector<valtype>& stack);

class scriptnum_error : public std::runtime_error
{
public:
    explicit scriptnum_error(const std::string& str) : std::runtime_error(str) {}
};

// 64-bit script number of the checker interpreter. Operands are read with a
// size limit (4 bytes by default), so sums, differences and negations of
// operands never overflow; breaking that is a programming error (assert).
class CScriptNumber
{
public:
    static const size_t nDefaultMaxNumSize = 4;

    explicit CScriptNumber(const int64_t& n) : m_value(n) {}

    // Throws scriptnum_error "script number overflow" when vch is longer than
    // nMaxNumSize, and "non-minimally encoded script number" when fRequireMinimal
    // and the encoding has a removable last byte. nMaxNumSize may be at most 8.
    CScriptNumber(const valtype& vch, bool fRequireMinimal, size_t nMaxNumSize = nDefaultMaxNumSize);

    bool operator==(const int64_t& rhs) const { return m_value == rhs; }
    bool operator!=(const int64_t& rhs) const { return m_value != rhs; }
    bool operator<=(const int64_t& rhs) const { return m_value <= rhs; }
    bool operator<(const int64_t& rhs) const { return m_value < rhs; }
    bool operator>=(const int64_t& rhs) const { return m_value >= rhs; }
    bool operator>(const int64_t& rhs) const { return m_value > rhs; }

    bool operator==(const CScriptNumber& rhs) const { return m_value == rhs.m_value; }
    bool operator!=(const CScriptNumber& rhs) const { return m_value != rhs.m_value; }
    bool operator<=(const CScriptNumber& rhs) const { return m_value <= rhs.m_value; }
    bool operator<(const CScriptNumber& rhs) const { return m_value < rhs.m_value; }
    bool operator>=(const CScriptNumber& rhs) const { return m_value >= rhs.m_value; }
    bool operator>(const CScriptNumber& rhs) const { return m_value > rhs.m_value; }

    CScriptNumber operator+(const int64_t& rhs) const { return CScriptNumber(Add(m_value, rhs)); }
    CScriptNumber operator-(const int64_t& rhs) const { return CScriptNumber(Sub(m_value, rhs)); }
    CScriptNumber operator+(const CScriptNumber& rhs) const { return operator+(rhs.m_value); }
    CScriptNumber operator-(const CScriptNumber& rhs) const { return operator-(rhs.m_value); }
    CScriptNumber& operator+=(const CScriptNumber& rhs) { return operator+=(rhs.m_value); }
    CScriptNumber& operator-=(const CScriptNumber& rhs) { return operator-=(rhs.m_value); }
    CScriptNumber& operator+=(const int64_t& rhs)
    {
        m_value = Add(m_value, rhs);
        return *this;
    }
    CScriptNumber& operator-=(const int64_t& rhs)
    {
        m_value = Sub(m_value, rhs);
        return *this;
    }
    CScriptNumber operator-() const;
    CScriptNumber& operator=(const int64_t& rhs)
    {
        m_value = rhs;
        return *this;
    }

    // The value clamped to the int range.
    int getint() const;
    int64_t GetInt64() const { return m_value; }

    // Minimal byte form: empty for 0; magnitude least significant byte first,
    // sign in the top bit of the last byte (an extra 0x00/0x80 byte when the
    // magnitude already uses that bit).
    valtype getvch() const { return Serialize(m_value); }
    static valtype Serialize(const int64_t& value);

private:
    static int64_t Add(int64_t a, int64_t b);
    static int64_t Sub(int64_t a, int64_t b);

    int64_t m_value;
};

//
// The script
//

// A script's bytes and nothing else. Appending never validates, so a stored
// script may end inside a push; every reader copes with that. Serialised as a
// byte vector (compact-size length, then the bytes).
class CScript : public std::vector<unsigned char>
{
public:
    CScript() {}
    CScript(const_iterator pbegin, const_iterator pend) : std::vector<unsigned char>(pbegin, pend) {}
    CScript(const unsigned char* pbegin, const unsigned char* pend) : std::vector<unsigned char>(pbegin, pend) {}

    // An opcode, a number or a data push, as the Push operations below.
    explicit CScript(int64_t b) { PushInt64(b); }
    explicit CScript(opcodetype b) { PushOpcode(b); }
    explicit CScript(const CBigNum& b) { PushBigNum(b); }
    explicit CScript(const valtype& b) { PushBytes(b); }

    CScript& operator+=(const CScript& b)
    {
        insert(end(), b.begin(), b.end());
        return *this;
    }
    friend CScript operator+(const CScript& a, const CScript& b)
    {
        CScript ret = a;
        ret += b;
        return ret;
    }

    // A data push in its shortest encoding (direct length byte up to 75 bytes,
    // then PUSHDATA1/2/4); the empty vector becomes OP_0.
    CScript& PushBytes(const valtype& b);
    // -1 and 1..16 as the single opcodes OP_1NEGATE, OP_1..OP_16; every other
    // value (0 included) as PushBytes of its minimal number form.
    CScript& PushInt64(int64_t n);
    // PushBytes of the number's byte form, without the small-number shortcut.
    CScript& PushBigNum(const CBigNum& b);
    // One opcode byte; std::runtime_error "CScript::operator<<() : invalid
    // opcode" for a value outside 0..255.
    CScript& PushOpcode(opcodetype opcode);

    CScript& operator<<(int64_t b) { return PushInt64(b); }
    CScript& operator<<(opcodetype opcode) { return PushOpcode(opcode); }
    CScript& operator<<(const CBigNum& b) { return PushBigNum(b); }
    CScript& operator<<(const valtype& b) { return PushBytes(b); }
    CScript& operator<<(const uint160& b) { return PushBytes(valtype(b.begin(), b.end())); }
    CScript& operator<<(const uint256& b) { return PushBytes(valtype(b.begin(), b.end())); }
    // Appends another script's bytes as they are (a concatenation, not a
    // push; push a script with valtype(b.begin(), b.end())).
    CScript& operator<<(const CScript& b) { return *this += b; }

    // Reads the operation at pc and moves pc past it. opcodeRet is
    // OP_INVALIDOPCODE and vchRet empty until the whole operation has been
    // read. False at the end of the script and on a truncated push; pc then
    // stands after the bytes consumed (opcode and any length field).
    bool ReadOp(const_iterator& pc, opcodetype& opcodeRet, valtype& vchRet) const;
    bool ReadOp(const_iterator& pc, opcodetype& opcodeRet) const;

    // Value of OP_0 and OP_1..OP_16.
    static int DecodeOP_N(opcodetype opcode);
    // OP_0 for 0, OP_1..OP_16 for 1..16. n must lie in 0..16.
    static opcodetype EncodeOP_N(int n);

    // Removes every occurrence of the pattern that starts at an operation
    // boundary (occurrences inside push data stay) and returns how many went.
    // An empty pattern removes nothing.
    int EraseMatches(const CScript& pattern);
    // Whether EraseMatches would remove anything; allocates nothing.
    bool HasMatch(const CScript& pattern) const;

    // Every operation reads and is at most OP_16 (OP_RESERVED counts as a
    // push). A truncated push is not push-only; the empty script is.
    bool HasOnlyPushes() const;

    // Exactly a9 14 <20 bytes> 87.
    bool IsPayToScriptHash() const;

    // Signature operations this script can execute: 1 per CHECKSIG(VERIFY);
    // per CHECKMULTISIG(VERIFY) the preceding OP_1..OP_16 when fAccurate,
    // else 20. A truncated push ends the count.
    unsigned int GetSigOpCount(bool fAccurate) const;
    // For a scripthash output: the accurate count of the redeem script that
    // scriptSig pushes last (0 if scriptSig is not push-only); for any other
    // script its own accurate count.
    unsigned int GetSigOpCount(const CScript& scriptSig) const;

    // Every push uses its shortest form (small numbers as OP_N, PUSHDATA only
    // where the direct form cannot hold the data). False on a truncated push.
    bool HasCanonicalPushes() const;

    // 25 bytes of exactly five operations shaped OP_DUP OP_HASH160 <any>
    // OP_EQUALVERIFY OP_CHECKSIG.
    bool IsNormalPaymentScript() const;

    // The bare multisig script OP_m <keys> OP_n OP_CHECKMULTISIG. Returns false
    // and leaves the script empty when nRequired or the key count lies outside
    // 0..16 (counts that reach here from RPC input). Defined with the templates.
    bool SetMultisig(int nRequired, const std::vector<CPubKey>& keys);

    // Replaces the script by the standard output script of a destination,
    // GetScriptForDestination (declared with the destinations, found at the
    // caller's instantiation), so this header need not know their types.
    template <typename Destination>
    void SetDestination(const Destination& dest)
    {
        *this = GetScriptForDestination(dest);
    }

    // Operations separated by blanks: opcodes by name, pushes as
    // ScriptValueToString (cut to 10 characters with fShort); "[error]" ends
    // the text at a truncated push.
    std::string ToString(bool fShort = false) const;

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        ::Serialize(s, static_cast<const std::vector<unsigned char>&>(*this));
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        ::Unserialize(s, static_cast<std::vector<unsigned char>&>(*this));
    }
};

// Text of one pushed value: up to 4 bytes as a decimal script number, longer
// values as hex.
std::string ScriptValueToString(const valtype& vch);

#endif // TAVRIN_SCRIPT_H
