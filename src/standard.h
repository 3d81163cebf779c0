#ifndef TAVRIN_STANDARD_H
#define TAVRIN_STANDARD_H

#include "script.h"

#include <vector>

class CPubKey;

// The standard output script forms.
enum txnouttype {
    TX_NONSTANDARD = 0,
    TX_PUBKEY = 1,
    TX_PUBKEYHASH = 2,
    TX_SCRIPTHASH = 3,
    TX_MULTISIG = 4,
    TX_NULL_DATA = 5,
};

// "nonstandard", "pubkey", "pubkeyhash", "scripthash", "multisig", "nulldata";
// null for any other value.
const char* GetTxnOutputType(txnouttype t);

// Placeholders that stand for a class of operations inside a template script
// only; in a real script these bytes are ordinary undefined opcodes.
static const opcodetype OP_NARRATIONCIPHER = (opcodetype)0xf6; // a push of 1..MAX_ENCRYPTED_NARRATION_SIZE bytes
static const opcodetype OP_EPHEMERALKEY = (opcodetype)0xf7;    // a push of exactly 33 bytes
static const opcodetype OP_NARRATIONTEXT = (opcodetype)0xf8;   // a push of 1..MAX_NARRATION_SIZE bytes
static const opcodetype OP_SMALLDATA = (opcodetype)0xf9;       // one operation with at most 40 data bytes
static const opcodetype OP_SMALLINTEGER = (opcodetype)0xfa;    // OP_0 or OP_1..OP_16
static const opcodetype OP_PUBKEYS = (opcodetype)0xfb;         // a run (maybe empty) of 33..120-byte pushes
static const opcodetype OP_PUBKEYHASH = (opcodetype)0xfd;      // a 20-byte push
static const opcodetype OP_PUBKEY = (opcodetype)0xfe;          // a 33..120-byte push

// Largest data push a nulldata output may carry.
static const unsigned int MAX_NULL_DATA_SIZE = 40;

// A payment's narration travels in one zero-value output of either form,
// which the solver calls nulldata:
//   plain:   OP_RETURN, a push of "np", OP_RETURN, a push of the text;
//   stealth: OP_RETURN, the 33-byte ephemeral public key, OP_RETURN, a push
//            of the encrypted text (AES-256-CBC, so 16, 32 or 48 bytes).
// The largest narration text, in bytes, and the largest encrypted one.
static const unsigned int MAX_NARRATION_SIZE = 24;
static const unsigned int MAX_ENCRYPTED_NARRATION_SIZE = 48;

// Classifies an output script and fills vSolutionsRet (pass it empty) with the
// variable parts in script order: pubkey -> the key; pubkeyhash -> the 20-byte
// hash; scripthash -> the 20-byte script hash; multisig -> [m], keys..., [n];
// nulldata (one push of at most 40 bytes, none, or a narration output of
// either form above, nothing else after OP_RETURN) -> nothing. False for a nonstandard script and for a multisig form
// with inconsistent counts (then typeRet is TX_MULTISIG). Never throws on
// script content; safe to call from any thread.
bool Solver(const CScript& scriptPubKey, txnouttype& typeRet, std::vector<valtype>& vSolutionsRet);

// Solver accepts the script and, for multisig, 1 <= m <= n <= 3.
bool IsStandard(const CScript& scriptPubKey, txnouttype& whichType);

// Stack items a script-signature must push for the template; -1 when the
// template cannot be satisfied (nonstandard, nulldata, broken solutions).
int ScriptSigArgsExpected(txnouttype t, const std::vector<valtype>& vSolutions);

// The bare multisig script, as CScript::SetMultisig but pushing each key with
// PushBytes. Throws std::runtime_error "GetScriptForMultisig() : count out of
// range" when nRequired or the key count lies outside 0..16.
CScript GetScriptForMultisig(int nRequired, const std::vector<CPubKey>& keys);

#endif // TAVRIN_STANDARD_H
