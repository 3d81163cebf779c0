/*
 * Creates input scripts by matching the spent output to a template and signing with keys from a
 * key store, and merges two scripts made for the same input. Signing runs from SignSignature
 * through Solver to Sign1 or SignN, takes a second pass over the redeem script for script-hash
 * outputs, and ends with VerifyScript. A failed multisig attempt leaves its signatures in the
 * input. Merging evaluates both scripts to stacks and combines them by template, which can
 * complete such partial work.
 */
#include "sign.h"

#include "check.h"
#include "interpreter.h"
#include "key.h"
#include "keystore.h"
#include "pubkey.h"
#include "transaction.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

namespace {

// The id of a 20-byte hash solution; zero for any other length (the
// templates only produce 20 bytes).
uint160 Uint160FromSolution(const valtype& vch)
{
    if (vch.size() != 20)
        return uint160();
    return uint160(vch);
}

CScript PushAll(const std::vector<valtype>& values)
{
    CScript result;
    for (const valtype& v : values)
        result << v;
    return result;
}

CScript CombineMultisig(const CScript& scriptPubKey, const CTransaction& txTo, unsigned int nIn,
                        const std::vector<valtype>& vSolutions, const std::vector<valtype>& sigs1,
                        const std::vector<valtype>& sigs2)
{
    // Every distinct non-empty element of both, in byte order.
    std::set<valtype> allsigs;
    for (const valtype& v : sigs1)
        if (!v.empty())
            allsigs.insert(v);
    for (const valtype& v : sigs2)
        if (!v.empty())
            allsigs.insert(v);

    ALWAYS_ASSERT(vSolutions.size() > 1);
    // vSolutions holds the required count, the keys and one closing element: 2-of-3 gives 5
    // elements, so nPubKeys is 3 and key i sits at i + 1. The assertion above keeps the
    // subtraction from wrapping.
    unsigned int nSigsRequired = vSolutions.front().empty() ? 0 : vSolutions.front()[0];
    unsigned int nPubKeys = vSolutions.size() - 2;

    // Each signature goes to the first key, without one yet, that it verifies under.
    std::map<valtype, valtype> sigs;
    for (const valtype& sig : allsigs) {
        for (unsigned int i = 0; i < nPubKeys; i++) {
            const valtype& pubkey = vSolutions[i + 1];
            if (sigs.count(pubkey))
                continue;
            // A hash type of 0 makes CheckSig use each signature's own last byte, so signatures of
            // different types can be merged. One that fits no key is dropped.
            if (CheckSig(sig, pubkey, scriptPubKey, txTo, nIn, 0, 0)) {
                sigs[pubkey] = sig;
                break;
            }
        }
    }

    CScript result;
    result << OP_0;
    unsigned int nSigsHave = 0;
    // OP_CHECKMULTISIG needs signatures in the order of their keys, while allsigs is in byte
    // order, so the output walks the keys. Signatures beyond the required count are left out.
    for (unsigned int i = 0; i < nPubKeys && nSigsHave < nSigsRequired; i++) {
        std::map<valtype, valtype>::const_iterator it = sigs.find(vSolutions[i + 1]);
        if (it != sigs.end()) {
            result << it->second;
            nSigsHave++;
        }
    }
    // A 2-of-3 with one signature becomes OP_0, signature, OP_0; a later merge skips the empty
    // places.
    for (unsigned int i = nSigsHave; i < nSigsRequired; i++)
        result << OP_0;
    return result;
}

CScript CombineSignatures(const CScript& scriptPubKey, const CTransaction& txTo, unsigned int nIn,
                          txnouttype txType, const std::vector<valtype>& vSolutions, std::vector<valtype>& sigs1,
                          std::vector<valtype>& sigs2)
{
    switch (txType) {
    case TX_NONSTANDARD:
    case TX_NULL_DATA:
        return PushAll(sigs1.size() >= sigs2.size() ? sigs1 : sigs2);
    case TX_PUBKEY:
    case TX_PUBKEYHASH:
        // The signature is the first element in both templates, and its presence alone decides; it
        // is not verified here.
        if (sigs1.empty() || sigs1[0].empty())
            return PushAll(sigs2);
        return PushAll(sigs1);
    case TX_SCRIPTHASH:
        if (sigs1.empty() || sigs1.back().empty())
            return PushAll(sigs2);
        if (sigs2.empty() || sigs2.back().empty())
            return PushAll(sigs1);
        {
            // Both carry a redeem script: merge what comes before it by the
            // redeem script's own kind.
            valtype spk = sigs1.back();
            CScript pubKey2(spk.begin(), spk.end());
            txnouttype txType2;
            std::vector<valtype> vSolutions2;
            if (!Solver(pubKey2, txType2, vSolutions2))
                txType2 = TX_NONSTANDARD;
            // The redeem script comes off both lists for the merge and goes back on last, where
            // pay-to-script-hash expects it. Each level shortens both lists, so the recursion ends
            // even for nested script hashes.
            sigs1.pop_back();
            sigs2.pop_back();
            CScript result = CombineSignatures(pubKey2, txTo, nIn, txType2, vSolutions2, sigs1, sigs2);
            result << spk;
            return result;
        }
    case TX_MULTISIG:
        return CombineMultisig(scriptPubKey, txTo, nIn, vSolutions, sigs1, sigs2);
    }
    return CScript();
}

} // namespace

bool Sign1(const CKeyID& address, const CKeyStore& keystore, const uint256& hash, int nHashType,
           CScript& scriptSigRet)
{
    CKey key;
    if (!keystore.GetKey(address, key))
        return false;
    std::vector<unsigned char> vchSig;
    if (!key.Sign(hash, vchSig, 1))
        return false;
    // CheckSig rebuilds the hash from this one byte, while the signer hashed the whole int, so
    // nHashType must fit in a byte: 0x101 would be read back as 1 and the signature would not
    // verify.
    vchSig.push_back((unsigned char)nHashType);
    scriptSigRet << vchSig;
    return true;
}

// Signs in key order, as OP_CHECKMULTISIG requires, and passes over keys it cannot sign with. When
// too few signatures result it returns false but leaves those made in scriptSigRet.
bool SignN(const std::vector<valtype>& multisigdata, const CKeyStore& keystore, const uint256& hash, int nHashType,
           CScript& scriptSigRet)
{
    if (multisigdata.empty() || multisigdata[0].empty())
        return false;
    int nSigned = 0;
    int nRequired = multisigdata.front()[0];
    for (size_t i = 1; i + 1 < multisigdata.size() && nSigned < nRequired; i++) {
        const valtype& pubkey = multisigdata[i];
        CKeyID keyID = CPubKey(pubkey).GetID();
        if (Sign1(keyID, keystore, hash, nHashType, scriptSigRet))
            ++nSigned;
    }
    return nSigned == nRequired;
}

bool Solver(const CKeyStore& keystore, const CScript& scriptPubKey, const uint256& hash, int nHashType,
            CScript& scriptSigRet, txnouttype& whichTypeRet)
{
    // The cases below append, so old content must go first. scriptPubKey must therefore not be the
    // same object as scriptSigRet; SignSignature copies the redeem script out before its second
    // call.
    scriptSigRet.clear();

    std::vector<valtype> vSolutions;
    if (!Solver(scriptPubKey, whichTypeRet, vSolutions))
        return false;

    CKeyID keyID;
    switch (whichTypeRet) {
    case TX_NONSTANDARD:
    case TX_NULL_DATA:
        return false;
    case TX_PUBKEY:
        keyID = CPubKey(vSolutions[0]).GetID();
        return Sign1(keyID, keystore, hash, nHashType, scriptSigRet);
    case TX_PUBKEYHASH: {
        keyID = CKeyID(Uint160FromSolution(vSolutions[0]));
        if (!Sign1(keyID, keystore, hash, nHashType, scriptSigRet))
            return false;
        CPubKey vch;
        keystore.GetPubKey(keyID, vch);
        scriptSigRet << valtype(vch.begin(), vch.end());
        return true;
    }
    case TX_SCRIPTHASH:
        // Success here means only that the redeem script was found: scriptSigRet holds the script
        // itself, not a push of it or a signature, and SignSignature does the rest.
        return keystore.GetCScript(CScriptID(Uint160FromSolution(vSolutions[0])), scriptSigRet);
    case TX_MULTISIG:
        scriptSigRet << OP_0;
        return SignN(vSolutions, keystore, hash, nHashType, scriptSigRet);
    }
    return false;
}

bool SignSignature(const CKeyStore& keystore, const CScript& fromPubKey, CTransaction& txTo, unsigned int nIn,
                   int nHashType)
{
    if (nIn >= txTo.vin.size())
        return false;
    // SignatureHash gives the constant 1 here; a signature of it would be
    // valid for every transaction that spends this key the same way.
    if ((nHashType & 0x1f) == SIGHASH_SINGLE && nIn >= txTo.vout.size())
        return false;
    CTxIn& txin = txTo.vin[nIn];

    // SignatureHash reads no scriptSig, so filling this one does not disturb signatures on other
    // inputs, and inputs can be signed in any order.
    uint256 hash = SignatureHash(fromPubKey, txTo, nIn, nHashType);

    txnouttype whichType;
    if (!Solver(keystore, fromPubKey, hash, nHashType, txin.scriptSig, whichType))
        return false;

    if (whichType == TX_SCRIPTHASH) {
        // The solver left the redeem script; sign that, then push it.
        CScript subscript = txin.scriptSig;

        // The redeem script's own signature checks run against the redeem script, so the first
        // hash, made over fromPubKey, is of no use here.
        uint256 hash2 = SignatureHash(subscript, txTo, nIn, nHashType);

        txnouttype subType;
        bool fSolved = Solver(keystore, subscript, hash2, nHashType, txin.scriptSig, subType) &&
                       subType != TX_SCRIPTHASH;
        // Pushed even when solving failed, so a partly signed multisig input still ends with the
        // redeem script, where CombineSignatures looks for it.
        txin.scriptSig << valtype(subscript.begin(), subscript.end());
        if (!fSolved)
            return false;
    }

    // Without SCRIPT_FLAG_P2SH this checks only that a scripthash input
    // pushes the right redeem script.
    return VerifyScript(txin.scriptSig, fromPubKey,
                        SCRIPT_FLAG_STRICT_ENCODING | SCRIPT_FLAG_NULL_DUMMY | SCRIPT_FLAG_REJECT_NOPS,
                        SignatureChecker(txTo, nIn));
}

// Uses only the index in prevout to find the spent output; the caller must pass the transaction
// that prevout names, as its hash is not compared.
bool SignSignature(const CKeyStore& keystore, const CTransaction& txFrom, CTransaction& txTo, unsigned int nIn,
                   int nHashType)
{
    if (nIn >= txTo.vin.size())
        return false;
    const CTxIn& txin = txTo.vin[nIn];
    if (txin.prevout.n >= txFrom.vout.size())
        return false;
    const CTxOut& txout = txFrom.vout[txin.prevout.n];
    return SignSignature(keystore, txout.scriptPubKey, txTo, nIn, nHashType);
}

CScript CombineSignatures(const CScript& scriptPubKey, const CTransaction& txTo, unsigned int nIn,
                          const CScript& scriptSig1, const CScript& scriptSig2)
{
    txnouttype txType;
    std::vector<valtype> vSolutions;
    if (!Solver(scriptPubKey, txType, vSolutions))
        txType = TX_NONSTANDARD;

    // Each script-signature's pushes, found by running it alone.
    std::vector<valtype> stack1;
    // These runs only unpack the pushes, so an empty transaction serves. Signatures are checked
    // later against txTo, and only when merging multisig.
    EvalScript(stack1, scriptSig1, CTransaction(), 0, 0, 0);
    std::vector<valtype> stack2;
    EvalScript(stack2, scriptSig2, CTransaction(), 0, 0, 0);

    return CombineSignatures(scriptPubKey, txTo, nIn, txType, vSolutions, stack1, stack2);
}
