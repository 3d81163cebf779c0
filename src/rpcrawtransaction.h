#ifndef TAVRIN_RPCRAWTRANSACTION_H
#define TAVRIN_RPCRAWTRANSACTION_H

// The raw-transaction commands and the JSON forms of a transaction and of an
// output script that every command shares. The member names, their order and
// their kinds are part of the RPC wire: callers read replies keeping order and
// repeated names. Both writers append to an object the caller owns, never
// clear it and never fail.

#include "blockindex.h"
#include "jsonvalue.h"
#include "transaction.h"
#include "uint256.h"

#include <string>

class CScript;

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

// The first transaction the hex text holds (the text read by ParseHex); bytes
// after it are left unread. Throws RPC_DESERIALIZATION_ERROR "TX decode
// failed" when the bytes end before it does.
CTransaction DecodeHexTx(const std::string& strHex);

// The outpoint an input object {"txid":hex,"vout":n} names: the txid only
// IsHex-checked (a short one is a small number), the index the low 32 bits of
// the integer. The integer must not be negative, read as 32 bits with
// fIndexAs32Bit, else as 64 bits. Throws RPC_INVALID_PARAMETER "Invalid
// parameter, " followed by "missing txid key", "expected hex txid",
// "missing vout key" or "vout must be positive".
COutPoint OutPointFromInputObject(const json_spirit::Object& o, bool fIndexAs32Bit);

// The raw-transaction commands. Each throws its usage text (std::runtime_error)
// with fHelp or a parameter count outside its range, and its failures as
// JSONRPCError objects. Run through the dispatcher, which holds cs_main (and
// the wallet's lock while a wallet is loaded) around every one of them.

// getrawtransaction <txid> [verbose=0]: the hex of a transaction of the pool
// or the chain, or with verbose non-zero an object of "hex" and then
// TxToJSON's members with the block the index names.
json_spirit::Value getrawtransaction(const json_spirit::Array& params, bool fHelp);
// createrawtransaction [{"txid","vout"},...] {address:amount,...}: the hex of
// an unsigned transaction stamped now, inputs and outputs in request order.
json_spirit::Value createrawtransaction(const json_spirit::Array& params, bool fHelp);
// decoderawtransaction <hex>: TxToJSON of the first transaction the bytes
// hold, without block members; bytes after it are ignored.
json_spirit::Value decoderawtransaction(const json_spirit::Array& params, bool fHelp);
// decodescript <hex>: the script's JSON form without "hex", then "p2sh", the
// script address of the script.
json_spirit::Value decodescript(const json_spirit::Array& params, bool fHelp);
// sendrawtransaction <hex>: admits the transaction to the memory pool unless
// the pool has it already, relays it and returns its id; one already in a
// block of the chain is refused.
json_spirit::Value sendrawtransaction(const json_spirit::Array& params, bool fHelp);
// signrawtransaction <hex> [prevtxs] [keys] [sighashtype]: signs what it can
// of the first of the copies the hex holds with the wallet's keys, or with
// the given keys alone, merges the signatures of every copy into it, and
// reports whether every input now verifies. Stores and sends nothing.
json_spirit::Value signrawtransaction(const json_spirit::Array& params, bool fHelp);
// searchrawtransactions <address> [verbose=1] [skip=0] [count=100]: a page of
// the transactions the address index holds for the address (-addrindex).
json_spirit::Value searchrawtransactions(const json_spirit::Array& params, bool fHelp);
// listunspent [minconf=1] [maxconf=9999999] ["address",...]: the wallet's
// coins that coin selection could use, within the depth range and paid to
// the addresses when any are given.
json_spirit::Value listunspent(const json_spirit::Array& params, bool fHelp);

#endif // TAVRIN_RPCRAWTRANSACTION_H
