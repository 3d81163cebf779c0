/*
 * Recognises the standard output scripts and builds bare multisig ones. Solver tests
 * pay-to-script-hash by its bytes, then tries the template scripts in order, while MatchTemplate
 * collects the variable parts as solutions. IsStandard and ScriptSigArgsExpected rely on the
 * layout of those solutions, where multisig has the required count first and the key count last.
 */
#include "standard.h"

#include "pubkey.h"

#include <stdexcept>
#include <utility>

const char* GetTxnOutputType(txnouttype t)
{
    switch (t) {
    case TX_NONSTANDARD: return "nonstandard";
    case TX_PUBKEY: return "pubkey";
    case TX_PUBKEYHASH: return "pubkeyhash";
    case TX_SCRIPTHASH: return "scripthash";
    case TX_MULTISIG: return "multisig";
    case TX_NULL_DATA: return "nulldata";
    }
    return nullptr;
}

namespace {

typedef std::vector<std::pair<txnouttype, CScript> > TemplateList;

// Built once, on first use (thread-safe static initialisation), then only read.
const TemplateList& Templates()
{
    static const TemplateList templates = [] {
        TemplateList t;
        t.emplace_back(TX_PUBKEY, CScript() << OP_PUBKEY << OP_CHECKSIG);
        t.emplace_back(TX_PUBKEYHASH, CScript() << OP_DUP << OP_HASH160 << OP_PUBKEYHASH << OP_EQUALVERIFY << OP_CHECKSIG);
        t.emplace_back(TX_MULTISIG, CScript() << OP_SMALLINTEGER << OP_PUBKEYS << OP_SMALLINTEGER << OP_CHECKMULTISIG);
        t.emplace_back(TX_NULL_DATA, CScript() << OP_RETURN << OP_SMALLDATA);
        // The template above needs one more operation after OP_RETURN, so a bare OP_RETURN has to
        // have its own.
        t.emplace_back(TX_NULL_DATA, CScript() << OP_RETURN);
        // "np" is a literal element: MatchTemplate compares opcode and data, so the same two bytes
        // pushed with another push opcode do not match.
        t.emplace_back(TX_NULL_DATA, CScript() << OP_RETURN << valtype{'n', 'p'} << OP_RETURN << OP_NARRATIONTEXT);
        t.emplace_back(TX_NULL_DATA, CScript() << OP_RETURN << OP_EPHEMERALKEY << OP_RETURN << OP_NARRATIONCIPHER);
        return t;
    }();
    return templates;
}

// A compressed public key: the ephemeral key of a stealth payment.
const size_t EPHEMERAL_KEY_SIZE = 33;

// Only the length is tested; whether the bytes form a valid public key is not decided here.
bool IsKeySize(size_t n) { return n >= 33 && n <= 120; }

// A push of at least one byte and at most nMax (an operation without data
// carries none).
bool IsPushOfUpTo(const valtype& vch, size_t nMax) { return !vch.empty() && vch.size() <= nMax; }

// Walks candidate and template in step, collecting solutions; true when both
// end together.
bool MatchTemplate(const CScript& script1, const CScript& script2, std::vector<valtype>& vSolutionsRet)
{
    opcodetype opcode1, opcode2;
    valtype vch1, vch2;
    CScript::const_iterator pc1 = script1.begin();
    CScript::const_iterator pc2 = script2.begin();
    while (true) {
        if (pc1 == script1.end() && pc2 == script2.end())
            return true;
        // ReadOp also fails at the end of a script, so a candidate with too few operations stops
        // here and one with too many stops at the template's read below.
        if (!script1.ReadOp(pc1, opcode1, vch1))
            return false;
        if (!script2.ReadOp(pc2, opcode2, vch2))
            return false;

        // Takes as many keys as follow each other. For OP_2 K1 K2 K3 OP_3 OP_CHECKMULTISIG, the
        // loop stores K1 to K3 and stops once it has read OP_3; the template then advances to its
        // second OP_SMALLINTEGER, and that same OP_3 is tested against it below without another
        // read of the candidate.
        if (opcode2 == OP_PUBKEYS) {
            while (IsKeySize(vch1.size())) {
                vSolutionsRet.push_back(vch1);
                if (!script1.ReadOp(pc1, opcode1, vch1))
                    break;
            }
            if (!script2.ReadOp(pc2, opcode2, vch2))
                return false;
            // The operation that ended the run is matched against the next element.
        }

        if (opcode2 == OP_PUBKEY) {
            if (!IsKeySize(vch1.size()))
                return false;
            vSolutionsRet.push_back(vch1);
        } else if (opcode2 == OP_PUBKEYHASH) {
            if (vch1.size() != sizeof(uint160))
                return false;
            vSolutionsRet.push_back(vch1);
        } else if (opcode2 == OP_SMALLINTEGER) {
            // The number is stored as a single byte, OP_0 as 0 and OP_16 as 16, which is why the
            // callers read the counts with [0].
            if (opcode1 == OP_0 || (opcode1 >= OP_1 && opcode1 <= OP_16))
                vSolutionsRet.push_back(valtype(1, (unsigned char)CScript::DecodeOP_N(opcode1)));
            else
                return false;
        } else if (opcode2 == OP_SMALLDATA) {
            // Only the data size counts, so an operation that carries no data passes too. The data
            // is not added to the solutions.
            if (vch1.size() > MAX_NULL_DATA_SIZE)
                return false;
        } else if (opcode2 == OP_NARRATIONTEXT) {
            if (!IsPushOfUpTo(vch1, MAX_NARRATION_SIZE))
                return false;
        } else if (opcode2 == OP_EPHEMERALKEY) {
            if (vch1.size() != EPHEMERAL_KEY_SIZE)
                return false;
        } else if (opcode2 == OP_NARRATIONCIPHER) {
            if (!IsPushOfUpTo(vch1, MAX_ENCRYPTED_NARRATION_SIZE))
                return false;
        } else if (opcode1 != opcode2 || vch1 != vch2) {
            // Anything that is not a placeholder must agree in both opcode and data.
            return false;
        }
    }
}

} // namespace

bool Solver(const CScript& scriptPubKey, txnouttype& typeRet, std::vector<valtype>& vSolutionsRet)
{
    // Pay-to-script-hash is tested by its exact bytes; the 20 hash bytes may
    // look like anything.
    if (scriptPubKey.IsPayToScriptHash()) {
        typeRet = TX_SCRIPTHASH;
        // The form is OP_HASH160, a length byte of 20, the hash and OP_EQUAL, so the hash fills
        // bytes 2 to 21.
        vSolutionsRet.assign(1, valtype(scriptPubKey.begin() + 2, scriptPubKey.begin() + 22));
        return true;
    }

    for (const auto& tplate : Templates()) {
        // A failed match can leave solutions behind, for example a key stored before the opcode
        // after it differs. They must not mix with those of the next template.
        vSolutionsRet.clear();
        if (!MatchTemplate(scriptPubKey, tplate.second, vSolutionsRet))
            continue;
        typeRet = tplate.first;
        // Inconsistent counts make the script unsolvable; the kind and the
        // solutions stay as found.
        if (typeRet == TX_MULTISIG) {
            // The template holds two small integers, so a match yields at least two solutions and
            // the subtraction below cannot wrap. A 2-of-3 script gives [2], three keys and [3]:
            // five solutions, and 5 - 2 equals n.
            const unsigned int m = vSolutionsRet.front()[0];
            const unsigned int n = vSolutionsRet.back()[0];
            if (m < 1 || n < 1 || m > n || vSolutionsRet.size() - 2 != n)
                return false;
        }
        return true;
    }

    vSolutionsRet.clear();
    typeRet = TX_NONSTANDARD;
    return false;
}

bool IsStandard(const CScript& scriptPubKey, txnouttype& whichType)
{
    std::vector<valtype> vSolutions;
    if (!Solver(scriptPubKey, whichType, vSolutions))
        return false;

    // Solver accepts up to 16 keys, so the lower limit for relaying has to be applied here.
    if (whichType == TX_MULTISIG) {
        const unsigned int m = vSolutions.front()[0];
        const unsigned int n = vSolutions.back()[0];
        // Bare multisig outputs with more than 3 keys are not relayed.
        if (n < 1 || n > 3)
            return false;
        if (m < 1 || m > n)
            return false;
    }
    return whichType != TX_NONSTANDARD;
}

int ScriptSigArgsExpected(txnouttype t, const std::vector<valtype>& vSolutions)
{
    switch (t) {
    case TX_NONSTANDARD:
    case TX_NULL_DATA:
        return -1;
    case TX_PUBKEY:
        return 1;
    case TX_PUBKEYHASH:
        // The signature and the public key that hashes to the 20 bytes.
        return 2;
    case TX_SCRIPTHASH:
        return 1; // the redeem script's own arguments come on top
    case TX_MULTISIG:
        if (vSolutions.empty() || vSolutions.front().empty())
            return -1;
        // OP_CHECKMULTISIG removes one stack item more than its signatures and keys, so a 2-of-3
        // output needs two signatures and that extra item, 3 in all.
        return vSolutions.front()[0] + 1;
    }
    return -1;
}

namespace {
// Sixteen is the largest number a single opcode can push. The two counts are not compared with
// each other: a script that Solver is to accept also needs 1 <= nRequired <= nKeys.
bool MultisigCountsInRange(int nRequired, size_t nKeys) { return nRequired >= 0 && nRequired <= 16 && nKeys <= 16; }
} // namespace

bool CScript::SetMultisig(int nRequired, const std::vector<CPubKey>& keys)
{
    // Clearing comes before the check, so a refused call leaves the script empty rather than with
    // its old content.
    clear();
    if (!MultisigCountsInRange(nRequired, keys.size()))
        return false;
    // A 2-of-3 script with 33-byte keys comes to 1 + 3 * 34 + 1 + 1 = 105 bytes.
    PushOpcode(EncodeOP_N(nRequired));
    for (const CPubKey& key : keys) {
        // A direct push: one length byte (33 or 65; 0 for an invalid key).
        push_back((unsigned char)key.size());
        insert(end(), key.begin(), key.end());
    }
    PushOpcode(EncodeOP_N((int)keys.size()));
    PushOpcode(OP_CHECKMULTISIG);
    return true;
}

CScript GetScriptForMultisig(int nRequired, const std::vector<CPubKey>& keys)
{
    // The same limits as in SetMultisig, but reported by an exception because the return value is
    // the script itself.
    if (!MultisigCountsInRange(nRequired, keys.size()))
        throw std::runtime_error("GetScriptForMultisig() : count out of range");
    CScript script;
    script << CScript::EncodeOP_N(nRequired);
    for (const CPubKey& key : keys)
        script << valtype(key.begin(), key.end());
    script << CScript::EncodeOP_N((int)keys.size()) << OP_CHECKMULTISIG;
    return script;
}
