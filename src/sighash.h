#ifndef TAVRIN_SIGHASH_H
#define TAVRIN_SIGHASH_H

#include "script.h"
#include "uint256.h"

#include <vector>

class CPubKey;
class CTransaction;

// Signature hash types. The low five bits choose the signed outputs (2 none,
// 3 the one at the input's index, anything else all of them); the 0x80 bit
// signs only the input itself. The value is hashed whole.
enum {
    SIGHASH_ALL = 1,
    SIGHASH_NONE = 2,
    SIGHASH_SINGLE = 3,
    SIGHASH_ANYONECANPAY = 0x80,
};

// Verification flags: one word handed to evaluation and verification. Bit 0x01
// means two things: on the consensus path (EvalScript with a transaction,
// CheckSig) that a verified signature is not stored in the signature cache;
// on the checker path (EvalScript with a checker) that pay-to-script-hash
// redeem scripts are run, which the consensus path always does. STRICT_DER,
// LOW_S, PUSH_ONLY_SIG and MINIMAL_DATA are read on the checker path only; the
// consensus path requires low S always.
enum {
    SCRIPT_FLAG_NO_CACHE_STORE = (1U << 0),
    SCRIPT_FLAG_P2SH = (1U << 0),
    SCRIPT_FLAG_STRICT_ENCODING = (1U << 1), // non-canonical signature or key fails the script
    SCRIPT_FLAG_STRICT_DER = (1U << 2),
    SCRIPT_FLAG_LOW_S = (1U << 3),
    SCRIPT_FLAG_NULL_DUMMY = (1U << 4), // the extra OP_CHECKMULTISIG element must be empty
    SCRIPT_FLAG_PUSH_ONLY_SIG = (1U << 5),
    SCRIPT_FLAG_MINIMAL_DATA = (1U << 6), // minimal pushes and script numbers
    SCRIPT_FLAG_REJECT_NOPS = (1U << 7),  // OP_NOP1 to OP_NOP10 fail the script
};

// The hash that a signature of input nIn of txTo signs: a copy of txTo with
// every OP_CODESEPARATOR removed from scriptCode, scriptCode as the signed
// input's script and the other inputs' scripts empty, trimmed as nHashType
// says, serialised with nHashType appended, double SHA-256. Never fails: an
// nIn beyond the inputs, or SIGHASH_SINGLE with nIn beyond the outputs, logs
// and returns the value 1, which is then signed and verified like any hash.
uint256 SignatureHash(const CScript& scriptCode, const CTransaction& txTo, unsigned int nIn, int nHashType);

// Whether vchSig is strict DER, followed by one hash-type byte when
// fHaveHashType. Logs the first rule that fails.
bool IsDERSignature(const std::vector<unsigned char>& vchSig, bool fHaveHashType);

// Consensus signature form: strict DER with a hash-type byte, low S, and a
// hash type of 0x01 to 0x03 with or without SIGHASH_ANYONECANPAY. Logs the
// DER and hash-type failures.
bool CheckSignatureForm(const std::vector<unsigned char>& vchSig);

// Public-key form of both interpreters: 33 bytes starting 02 or 03, or 65
// starting 04. Hybrid keys fail. Logs the failure.
bool CheckPubKeyForm(const std::vector<unsigned char>& vchPubKey);

// Signature form on the checker path, as the flags ask: DER under
// STRICT_ENCODING, STRICT_DER or LOW_S (error 21), low S under LOW_S (no code
// of its own), a known hash type under STRICT_ENCODING (error 20). serror may
// be null.
bool CheckSignatureByFlags(const std::vector<unsigned char>& vchSig, unsigned int flags, ScriptError_t* serror);

// The consensus signature check: vchSig (DER plus hash-type byte) by the key
// vchPubKey over SignatureHash(scriptCode, txTo, nIn, ...). With nHashType 0
// the signature's last byte is the hash type, otherwise the last byte must
// equal nHashType. Answers from the signature cache when it can; a verified
// signature is stored there unless flags hold SCRIPT_FLAG_NO_CACHE_STORE. The
// form tests are the interpreter's business, not this function's.
bool CheckSig(std::vector<unsigned char> vchSig, const std::vector<unsigned char>& vchPubKey,
              const CScript& scriptCode, const CTransaction& txTo, unsigned int nIn, int nHashType,
              unsigned int flags);

// How the checker interpreter checks a signature.
class BaseSignatureChecker
{
public:
    // Whether vchSig (DER plus hash-type byte) by vchPubKey signs what this
    // checker stands for, with scriptCode as the signed script. The base
    // accepts nothing.
    virtual bool CheckSig(const std::vector<unsigned char>& vchSig, const std::vector<unsigned char>& vchPubKey,
                          const CScript& scriptCode) const;
    virtual ~BaseSignatureChecker() {}
};

// Checks signatures of input nIn of txTo, which must outlive the checker. The
// hash type is each signature's last byte; no cache is used.
class SignatureChecker : public BaseSignatureChecker
{
public:
    SignatureChecker(const CTransaction& txToIn, unsigned int nInIn) : txTo(txToIn), nIn(nInIn) {}

    bool CheckSig(const std::vector<unsigned char>& vchSig, const std::vector<unsigned char>& vchPubKey,
                  const CScript& scriptCode) const override;

    // CPubKey::Verify.
    virtual bool VerifySignature(const std::vector<unsigned char>& vchSig, const CPubKey& pubkey,
                                 const uint256& sighash) const;

private:
    const CTransaction& txTo;
    unsigned int nIn;
};

#endif // TAVRIN_SIGHASH_H
