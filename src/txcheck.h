#ifndef TAVRIN_TXCHECK_H
#define TAVRIN_TXCHECK_H

// Context-free transaction checks, the relay policy of standard transactions,
// lock-time finality, signature-operation counts and the minimum fee. The
// consensus check itself is CTransaction::CheckTransaction (declared with the
// record, defined here), as is CTransaction::ComputePriority.

#include "amount.h"
#include "blockindex.h"
#include "sync.h"
#include "transaction.h"

#include <cstdint>
#include <string>

// Largest serialised transaction, and block.
static const unsigned int MAX_BLOCK_SIZE = 3000000;
// A standard transaction is smaller than this.
static const unsigned int MAX_STANDARD_TX_SIZE = 300000;
// Fee per started 1,000 bytes.
static const CAmount MIN_TX_FEE = 1000;
// Largest standard script-signature.
static const unsigned int MAX_STANDARD_SCRIPTSIG_SIZE = 1650;
// How far a standard transaction's time may run ahead of the adjusted time.
static const int64_t MAX_STANDARD_TX_FUTURE_DRIFT = 120;
// Most signature operations in a redeem script that fits no template.
static const unsigned int MAX_P2SH_SIGOPS = 15;
// Bounds of a coinbase's input script, in bytes.
static const unsigned int MIN_COINBASE_SCRIPT_SIZE = 2;
static const unsigned int MAX_COINBASE_SCRIPT_SIZE = 100;

// Why a fee is asked for; no mode changes the minimum.
enum GetMinFee_mode {
    GMF_BLOCK,
    GMF_RELAY,
    GMF_SEND,
};

// Whether tx passes CheckTransaction, found without logging or scoring
// anything and without a lock: for checks made ahead on another thread.
bool IsWellFormedTx(const CTransaction& tx);

// Whether tx is standard for relay: on false strReason holds one of "version",
// "non-final", "time-too-new", "tx-size", "scriptsig-size",
// "scriptsig-not-pushonly", "scriptsig-non-canonical-push", "scriptpubkey",
// "dust", "scriptpubkey-non-canonical-push", "multi-op-return". Logs nothing.
// Reads nBestHeight.
bool IsStandardTx(const CTransaction& tx, std::string& strReason) EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// Whether tx may go into a block at nBlockHeight with time nBlockTime: a lock
// time of 0, one below the height (below LOCKTIME_THRESHOLD) or the time (from
// it on), or every input final. nBlockHeight 0 means nBestHeight, nBlockTime 0
// the adjusted network time.
bool IsFinalTx(const CTransaction& tx, int nBlockHeight = 0, int64_t nBlockTime = 0)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// Whether every input's script-signature is the standard answer to the output
// it spends: the template's argument count on the stack after the
// script-signature ran, with a pay-to-script-hash redeem script's own template
// counted too (one that fits no template settles the whole answer by its
// signature-operation count). A coinbase is standard. Throws as
// CTransaction::GetOutputFor when inputs are incomplete.
bool AreInputsStandard(const CTransaction& tx, const MapPrevTx& mapInputs);

// Signature operations of every script-signature and output script, a
// multisig counted as 20.
unsigned int GetLegacySigOpCount(const CTransaction& tx);

// Signature operations of the redeem scripts of the inputs that spend
// pay-to-script-hash outputs; 0 for a coinbase. Throws as
// CTransaction::GetOutputFor when inputs are incomplete.
unsigned int GetP2SHSigOpCount(const CTransaction& tx, const MapPrevTx& mapInputs);

// (1 + nBytes / 1000) * MIN_TX_FEE, capped at MAX_MONEY. There is no free
// allowance: tx, fAllowFree and mode do not change the result.
CAmount GetMinFee(const CTransaction& tx, unsigned int nBytes, bool fAllowFree, enum GetMinFee_mode mode);

#endif // TAVRIN_TXCHECK_H
