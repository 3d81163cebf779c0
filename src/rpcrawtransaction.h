#ifndef TAVRIN_RPCRAWTRANSACTION_H
#define TAVRIN_RPCRAWTRANSACTION_H

// The raw-transaction commands and the JSON forms of a transaction and of an
// output script that every command shares. The member names, their order and
// their kinds are part of the RPC wire: callers read replies keeping order and
// repeated names. Both writers append to an object the caller owns, never
// clear it and never fail.

#include "blockindex.h"
#include "jsonvalue.h"
#include "uint256.h"

class CScript;
class CTransaction;

// Appends "asm" (the script as text, "" for an empty script), "hex" (its
// bytes) when fIncludeHex, then for a script whose destinations can be
// extracted "reqSigs", "type" and "addresses" (one address per destination,
// multisig keys in script order), for any other only "type" ("nonstandard" or
// "nulldata").
void ScriptPubKeyToJSON(const CScript& scriptPubKey, json_spirit::Object& out, bool fIncludeHex);

// Appends "txid", "version", "time" (the transaction's own stamp), "locktime",
// "vin" and "vout" (each output's script with "hex"). A coinbase's input has
// only "coinbase" and "sequence"; every other input "txid", "vout",
// "scriptSig" and "sequence". Unsigned 32-bit fields are never negative.
// With hashBlock not zero it then appends "blockhash", and when the index
// knows that block: "confirmations" from the best height, "time" and
// "blocktime" (the block's time, so the object then has two "time" members)
// for a block on the best chain, or only "confirmations" 0 for one off it.
void TxToJSON(const CTransaction& tx, const uint256 hashBlock, json_spirit::Object& entry)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main);

#endif // TAVRIN_RPCRAWTRANSACTION_H
