#ifndef TAVRIN_INTERPRETER_H
#define TAVRIN_INTERPRETER_H

// Script evaluation and verification. The signature hash, the signature
// checks, the hash types and the verification flags are in sighash.h.
#include "sighash.h"

#include <vector>

class CTransaction;

// The consensus interpreter: runs script on stack (the caller's, changed in
// place) for input nIn of txTo. Reads SCRIPT_FLAG_STRICT_ENCODING,
// SCRIPT_FLAG_NULL_DUMMY and SCRIPT_FLAG_REJECT_NOPS and hands flags on to
// CheckSig (which reads SCRIPT_FLAG_NO_CACHE_STORE); other bits are ignored.
// nIn and nHashType serve only the signature checks (0: each signature's own
// hash-type byte). True when the script ran to its end with every condition
// closed; on false the stack holds whatever was left. Never throws.
bool EvalScript(std::vector<std::vector<unsigned char> >& stack, const CScript& script, const CTransaction& txTo,
                unsigned int nIn, unsigned int flags, int nHashType);

// The checker interpreter: the same language with 64-bit script numbers,
// signatures checked by checker, and the checker-path flags (STRICT_ENCODING,
// STRICT_DER, LOW_S, NULL_DUMMY, MINIMAL_DATA, REJECT_NOPS). When serror is
// given it holds the reason of a failure, or SCRIPT_ERR_OK on success. Never
// throws.
bool EvalScript(std::vector<std::vector<unsigned char> >& stack, const CScript& script, unsigned int flags,
                const BaseSignatureChecker& checker, ScriptError_t* serror = nullptr);

// Whether scriptSig unlocks scriptPubKey for input nIn of txTo on the
// consensus path: scriptSig runs, scriptPubKey runs on what it left and must
// leave a true top; when scriptPubKey is pay-to-script-hash (whatever the
// flags), scriptSig must be push-only and the redeem script it pushed last
// runs on the rest and must leave a true top too.
bool VerifyScript(const CScript& scriptSig, const CScript& scriptPubKey, const CTransaction& txTo, unsigned int nIn,
                  unsigned int flags, int nHashType);

// The same on the checker path. SCRIPT_FLAG_PUSH_ONLY_SIG requires a push-only
// scriptSig before anything runs; redeem scripts run only with
// SCRIPT_FLAG_P2SH. serror as for EvalScript.
bool VerifyScript(const CScript& scriptSig, const CScript& scriptPubKey, unsigned int flags,
                  const BaseSignatureChecker& checker, ScriptError_t* serror = nullptr);

// Whether input nIn of txTo may spend the output of txFrom it names: false when
// the input names another transaction or an output txFrom does not have, else
// the consensus VerifyScript. nIn must be an input of txTo (checked; a breach
// stops the process).
bool VerifySignature(const CTransaction& txFrom, const CTransaction& txTo, unsigned int nIn, unsigned int flags,
                     int nHashType);

// The flags the consensus path reads only as reasons to fail: at each point
// one is read, the script either fails or goes on exactly as it would without
// it. So a verdict of true under some of them is true under none, after the
// same signature checks; a caller that has seen it need not verify again.
static const unsigned int SCRIPT_FLAGS_ONLY_REFUSING =
    SCRIPT_FLAG_STRICT_ENCODING | SCRIPT_FLAG_NULL_DUMMY | SCRIPT_FLAG_REJECT_NOPS;

#endif // TAVRIN_INTERPRETER_H
