/*
 * Builds the hash that a signature commits to, tests the byte form of signatures and public keys,
 * and verifies signatures against that hash. Two routes share SignatureHash: the free CheckSig
 * consults and fills the process-wide signature cache, while SignatureChecker verifies afresh on
 * each call. Both take the last signature byte as the hash type and strip it before verifying.
 * Neither tests the encoding, so a caller that needs canonical form must run the form checks
 * itself.
 */
#include "sighash.h"

#include "pubkey.h"
#include "serialize.h"
#include "sigcache.h"
#include "transaction.h"
#include "util.h"

#include <algorithm>

namespace {

bool SetError(ScriptError_t* serror, ScriptError_t code)
{
    if (serror)
        *serror = code;
    return false;
}

// Whether the hash-type byte, without SIGHASH_ANYONECANPAY, is one of the
// three defined types.
bool IsDefinedHashType(unsigned char chHashType)
{
    // Clears only bit 0x80: 0x81 becomes 0x01 and passes, while 0x41 keeps its 0x40 and fails.
    unsigned char nType = chHashType & ~SIGHASH_ANYONECANPAY;
    return nType >= SIGHASH_ALL && nType <= SIGHASH_SINGLE;
}

} // namespace

uint256 SignatureHash(const CScript& scriptCodeIn, const CTransaction& txTo, unsigned int nIn, int nHashType)
{
    const uint256 one(1);
    if (nIn >= txTo.vin.size()) {
        ReportError("SignatureHash() : nIn=%d out of range", nIn);
        return one;
    }
    const int nOutputMode = nHashType & 0x1f;
    const bool fNone = nOutputMode == SIGHASH_NONE;
    const bool fSingle = nOutputMode == SIGHASH_SINGLE;
    const bool fAnyoneCanPay = (nHashType & SIGHASH_ANYONECANPAY) != 0;
    // Single mode writes nIn + 1 outputs below, so this test also keeps txTo.vout[nIn] in range.
    if (fSingle && nIn >= txTo.vout.size()) {
        ReportError("SignatureHash() : nOut=%d out of range", nIn);
        return one;
    }

    // Only a script holding the separator's byte somewhere can lose an
    // operation to the erasure; the others are signed as they stand.
    CScript scriptCodeErased;
    const bool fMayHoldSeparator =
        std::find(scriptCodeIn.begin(), scriptCodeIn.end(), (unsigned char)OP_CODESEPARATOR) != scriptCodeIn.end();
    if (fMayHoldSeparator) {
        scriptCodeErased = scriptCodeIn;
        scriptCodeErased.EraseMatches(CScript() << OP_CODESEPARATOR);
    }
    const CScript& scriptCode = fMayHoldSeparator ? scriptCodeErased : scriptCodeIn;

    // Serialise the trimmed copy straight from txTo, field by field, instead of
    // copying the transaction for every input it has.
    CHashStream ss;
    ss << txTo.nVersion << txTo.nTime;

    const CScript scriptEmpty;
    // With nIn = 2 and fAnyoneCanPay the range is 2 to 3, so the count written is 1 and no other
    // input enters the hash.
    const unsigned int nFirstIn = fAnyoneCanPay ? nIn : 0;
    const unsigned int nEndIn = fAnyoneCanPay ? nIn + 1 : (unsigned int)txTo.vin.size();
    WriteCompactSize(ss, nEndIn - nFirstIn);
    for (unsigned int i = nFirstIn; i < nEndIn; i++) {
        const CTxIn& txin = txTo.vin[i];
        // Zeroing the other inputs' sequence numbers lets them change later without breaking this
        // signature.
        const uint32_t nSequence = (i != nIn && (fNone || fSingle)) ? 0 : txin.nSequence;
        ss << txin.prevout << (i == nIn ? scriptCode : scriptEmpty) << nSequence;
    }

    // In single mode with nIn = 2 the count is 3: null outputs stand in for 0 and 1, and output 2
    // is written as it is. The signature thus fixes that output's index but leaves the others'
    // contents open.
    const unsigned int nOutputs = fNone ? 0 : fSingle ? nIn + 1 : (unsigned int)txTo.vout.size();
    WriteCompactSize(ss, nOutputs);
    const CTxOut txoutNull; // value -1, empty script
    for (unsigned int i = 0; i < nOutputs; i++)
        ss << ((fSingle && i != nIn) ? txoutNull : txTo.vout[i]);

    // Types 0x00 and 0x01 trim alike yet hash differently, because the type itself ends the
    // stream.
    ss << txTo.nLockTime << nHashType;
    return ss.GetHash();
}

// Each length test makes the next read valid, so their order matters. A 71-byte signature with its
// hash-type byte and 32-byte R and S has 68 at index 1, 32 at index 3, 32 at index 37, and 32 + 32
// + 6 + 1 = 71.
bool IsDERSignature(const valtype& vchSig, bool fHaveHashType)
{
    // Layout: 30 <total> 02 <lenR> <R> 02 <lenS> <S> [hashtype]
    const size_t n = vchSig.size();
    const size_t h = fHaveHashType ? 1 : 0;
    if (n < 9)
        return ReportError("Non-canonical signature: too short");
    if (n > 73)
        return ReportError("Non-canonical signature: too long");
    if (vchSig[0] != 0x30)
        return ReportError("Non-canonical signature: wrong type");
    if (vchSig[1] != n - 2 - h)
        return ReportError("Non-canonical signature: wrong length marker");
    const size_t nLenR = vchSig[3];
    if (5 + nLenR >= n)
        return ReportError("Non-canonical signature: S length misplaced");
    const size_t nLenS = vchSig[5 + nLenR];
    if (nLenR + nLenS + 6 + h != n)
        return ReportError("Non-canonical signature: R+S length mismatch");

    // Pointer arithmetic, not indexing: without a hash-type byte an empty S
    // starts one past the last byte, which indexing may not name.
    const unsigned char* R = vchSig.data() + 4;
    if (R[-2] != 0x02)
        return ReportError("Non-canonical signature: R value type mismatch");
    if (nLenR == 0)
        return ReportError("Non-canonical signature: R length is zero");
    if (R[0] & 0x80)
        return ReportError("Non-canonical signature: R value negative");
    // DER integers are signed, so a leading 00 is right only before a byte with its top bit set:
    // 00 80 passes, 00 7f fails. A lone 00 passes too.
    if (nLenR > 1 && R[0] == 0x00 && !(R[1] & 0x80))
        return ReportError("Non-canonical signature: R value excessively padded");

    const unsigned char* S = vchSig.data() + 6 + nLenR;
    if (S[-2] != 0x02)
        return ReportError("Non-canonical signature: S value type mismatch");
    // Must precede the read of S[0], which lies past the end when S is empty and no hash-type byte
    // follows.
    if (nLenS == 0)
        return ReportError("Non-canonical signature: S length is zero");
    if (S[0] & 0x80)
        return ReportError("Non-canonical signature: S value negative");
    if (nLenS > 1 && S[0] == 0x00 && !(S[1] & 0x80))
        return ReportError("Non-canonical signature: S value excessively padded");
    return true;
}

bool CheckSignatureForm(const valtype& vchSig)
{
    // Goes first because it refuses an empty vector, on which size() - 1 would wrap and back()
    // would be undefined.
    if (!IsDERSignature(vchSig, true))
        return false;
    if (!CPubKey::CheckLowS(vchSig.data(), vchSig.size() - 1))
        return false;
    if (!IsDefinedHashType(vchSig.back()))
        return ReportError("Non-canonical signature: unknown hashtype byte");
    return true;
}

bool CheckPubKeyForm(const valtype& vchPubKey)
{
    if (vchPubKey.size() < 33)
        return ReportError("Non-canonical public key: too short");
    if (vchPubKey[0] == 0x02 || vchPubKey[0] == 0x03) {
        if (vchPubKey.size() != 33)
            return ReportError("Non-canonical public key: invalid length for compressed key");
    } else if (vchPubKey[0] == 0x04) {
        if (vchPubKey.size() != 65)
            return ReportError("Non-canonical public key: invalid length for uncompressed key");
    } else {
        return ReportError("Non-canonical public key: neither compressed nor uncompressed");
    }
    return true;
}

bool CheckSignatureByFlags(const valtype& vchSig, unsigned int flags, ScriptError_t* serror)
{
    // Each of the three flags brings in the DER test, so the size() - 1 and back() below never
    // meet an empty vector. With none set, the result is true for any bytes.
    if ((flags & (SCRIPT_FLAG_STRICT_ENCODING | SCRIPT_FLAG_STRICT_DER | SCRIPT_FLAG_LOW_S)) &&
        !IsDERSignature(vchSig, true))
        return SetError(serror, SCRIPT_ERR_SIG_DER);
    if (flags & SCRIPT_FLAG_LOW_S) {
        // A high S keeps whatever code the caller holds.
        if (!CPubKey::CheckLowS(vchSig.data(), vchSig.size() - 1))
            return false;
    }
    if (!(flags & SCRIPT_FLAG_STRICT_ENCODING))
        return true;
    if (!IsDefinedHashType(vchSig.back())) {
        ReportError("Non-canonical signature: unknown hashtype byte");
        return SetError(serror, SCRIPT_ERR_SIG_HASHTYPE);
    }
    return true;
}

bool CheckSig(valtype vchSig, const valtype& vchPubKey, const CScript& scriptCode, const CTransaction& txTo,
              unsigned int nIn, int nHashType, unsigned int flags)
{
    // CPubKey takes the bytes only when their length is the one the first byte
    // announces (33 for 02/03, 65 for 04/06/07).
    CPubKey pubkey(vchPubKey);
    if (!pubkey.IsValid())
        return false;
    if (vchSig.empty())
        return false;
    if (nHashType == 0)
        nHashType = vchSig.back();
    else if (nHashType != vchSig.back())
        return false;
    vchSig.pop_back();

    uint256 sighash = SignatureHash(scriptCode, txTo, nIn, nHashType);
    CVerifiedSignatureCache& cache = CVerifiedSignatureCache::Instance();
    // The hash is part of the cache key, so a hit saves the curve arithmetic but not the hashing.
    // The hash type is bound into sighash, so entries need no type byte of their own.
    if (cache.Contains(sighash, vchSig, pubkey))
        return true;
    if (!pubkey.Verify(sighash, vchSig))
        return false;
    if (!(flags & SCRIPT_FLAG_NO_CACHE_STORE))
        cache.Insert(sighash, vchSig, pubkey);
    return true;
}

bool BaseSignatureChecker::CheckSig(const valtype&, const valtype&, const CScript&) const
{
    return false;
}

// Virtual and called last by CheckSig, so a subclass can replace the verification and keep the key
// parsing and hashing.
bool SignatureChecker::VerifySignature(const valtype& vchSig, const CPubKey& pubkey, const uint256& sighash) const
{
    return pubkey.Verify(sighash, vchSig);
}

bool SignatureChecker::CheckSig(const valtype& vchSigIn, const valtype& vchPubKey, const CScript& scriptCode) const
{
    CPubKey pubkey(vchPubKey);
    if (!pubkey.IsValid())
        return false;
    valtype vchSig(vchSigIn);
    if (vchSig.empty())
        return false;
    int nHashType = vchSig.back();
    vchSig.pop_back();
    uint256 sighash = SignatureHash(scriptCode, txTo, nIn, nHashType);
    return VerifySignature(vchSig, pubkey, sighash);
}
