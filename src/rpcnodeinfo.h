#ifndef TAVRIN_RPCNODEINFO_H
#define TAVRIN_RPCNODEINFO_H

// The node information and address commands: getinfo, validateaddress,
// validatepubkey, verifymessage and spork. None is thread-safe, so each runs
// under cs_main and, with a wallet, its cs_wallet (taken by the dispatcher).
// All work without a wallet; the wallet's members are then left out. Member
// order and repeated names are part of the replies.

#include "jsonvalue.h"

// The node's state: version, protocol, the wallet's version and amounts, the
// chain height, time offset, money supply, connections, proxy, local address,
// the last stake block's difficulty, network, key pool, fee settings, the
// relock time of an encrypted wallet and the status-bar warnings.
json_spirit::Value getinfo(const json_spirit::Array& params, bool fHelp);

// {"isvalid":false} for text that is no address of the active network, else
// the address, ownership and, for an owned or watched one, what the wallet
// knows of its key or script, and its label.
json_spirit::Value validateaddress(const json_spirit::Array& params, bool fHelp);

// As validateaddress for the hex text of a public key; a spendable key's
// object carries "iscompressed" twice.
json_spirit::Value validatepubkey(const json_spirit::Array& params, bool fHelp);

// Whether a compact signature of the message recovers the address's key.
// Errors: RPC_TYPE_ERROR for an invalid or script address,
// RPC_INVALID_ADDRESS_OR_KEY for malformed base64.
json_spirit::Value verifymessage(const json_spirit::Array& params, bool fHelp);

// "show": the signed spork values by name; a name and a value: "success" or
// "failure" of signing and relaying it, "Invalid spork name" for another name.
json_spirit::Value spork(const json_spirit::Array& params, bool fHelp);

#endif // TAVRIN_RPCNODEINFO_H
