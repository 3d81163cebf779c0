#ifndef TAVRIN_TXINPUTS_H
#define TAVRIN_TXINPUTS_H

// Fetching and connecting a transaction's inputs: the previous outputs with
// their spent markers, from the index and the block files or the memory pool.
// The operations are members of CTransaction (FetchInputs, ConnectInputs,
// ReadFromDisk, GetOutputFor, GetValueIn), declared with the record and
// defined in txinputs.cpp; this header names what their callers pass.

#include "sighash.h"
#include "transaction.h"
#include "txdb-leveldb.h"

// The position that stands for a transaction in the memory pool rather than in
// a block file: admission connects a transaction at it, and an index entry at
// it sends FetchInputs to the pool for the transaction.
static const CDiskTxPos MEMPOOL_TX_POS(1, 1, 1);

// Admission's script policy on top of the consensus rules (146): strict
// encoding, an empty multisig dummy, no NOPs. A signature that fails only
// under these bits is refused without a score.
static const unsigned int STANDARD_SCRIPT_VERIFY_FLAGS =
    SCRIPT_FLAG_STRICT_ENCODING | SCRIPT_FLAG_NULL_DUMMY | SCRIPT_FLAG_REJECT_NOPS;

// Judges input scripts for CTransaction::ConnectInputs in place of
// VerifySignature on the spot.
class CInputVerifier
{
public:
    virtual ~CInputVerifier() = default;

    // The verdict of VerifySignature(txPrev, txTo, nIn, flags, 0), or true
    // when the verifier takes the check over and judges it later. txTo stays
    // alive as long as the verifier; txPrev only for the call.
    virtual bool VerifyInput(const CTransaction& txPrev, const CTransaction& txTo, unsigned int nIn,
                             unsigned int flags) = 0;
};

#endif // TAVRIN_TXINPUTS_H
