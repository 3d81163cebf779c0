#ifndef TAVRIN_SIGN_H
#define TAVRIN_SIGN_H

#include "interpreter.h"
#include "script.h"
#include "standard.h"
#include "uint256.h"

#include <vector>

class CKeyID;
class CKeyStore;
class CTransaction;

// Producing and merging the script-signature of one transaction input from
// the keys and redeem scripts of a key store. Callers signing wallet
// transactions hold the wallet's lock; nothing here takes a lock of its own
// beyond the key store's.

// Appends a push of the key's signature of hash with the low byte of
// nHashType. False when the store has no such key or signing fails.
bool Sign1(const CKeyID& address, const CKeyStore& keystore, const uint256& hash, int nHashType,
           CScript& scriptSigRet);

// Appends the signatures a multisig output needs (m = first byte of the first
// solution), keys tried in script order. True when exactly m were added.
bool SignN(const std::vector<valtype>& multisigdata, const CKeyStore& keystore, const uint256& hash, int nHashType,
           CScript& scriptSigRet);

// Replaces scriptSigRet with what spends scriptPubKey for this hash; for a
// scripthash output that is the bare redeem script, which the caller then
// signs in turn. whichTypeRet is the output's template kind.
bool Solver(const CKeyStore& keystore, const CScript& scriptPubKey, const uint256& hash, int nHashType,
            CScript& scriptSigRet, txnouttype& whichTypeRet);

// Signs input nIn of txTo against the output script it spends and checks the
// result by running the scripts. False when a key or redeem script is
// missing, when the result does not verify, when nIn is not an input of txTo,
// and for SIGHASH_SINGLE without an output at nIn: that signature would sign
// the constant 1 and could be replayed on any spend of the key. A failure may
// leave a partial script-signature in the input (none for the refusals
// above).
bool SignSignature(const CKeyStore& keystore, const CScript& fromPubKey, CTransaction& txTo, unsigned int nIn,
                   int nHashType = SIGHASH_ALL);
// The same, with the output script taken from the output of txFrom that input
// nIn spends; false when txFrom has no such output.
bool SignSignature(const CKeyStore& keystore, const CTransaction& txFrom, CTransaction& txTo, unsigned int nIn,
                   int nHashType = SIGHASH_ALL);

// Merges two partial script-signatures of input nIn of txTo that spends
// scriptPubKey: for multisig the signatures of both, in key order; otherwise
// the more complete of the two. Never fails; unusable inputs give an empty or
// partial result.
CScript CombineSignatures(const CScript& scriptPubKey, const CTransaction& txTo, unsigned int nIn,
                          const CScript& scriptSig1, const CScript& scriptSig2);

#endif // TAVRIN_SIGN_H
