#ifndef TAVRIN_ADDRINDEX_H
#define TAVRIN_ADDRINDEX_H

// The optional address index: 160-bit ids taken from output scripts, each with
// the hashes of the transactions that touch it, written while blocks are
// connected with -addrindex and for the whole chain with -reindexaddr
// (CBlock::RebuildAddressIndex, declared with the record, defined here).
// Records are never removed.

#include "script.h"
#include "txdb-leveldb.h"
#include "uint256.h"

#include <vector>

class CBlock;
class CTxDestination;

// Appends the address ids of a script: one per data push of at least 8 bytes
// (the data itself, zero-padded, up to 20 bytes; its Hash160 beyond), or, when
// it has none, the Hash160 of the whole script. Returns whether ids is not
// empty afterwards.
bool ExtractAddressIds(const CScript& script, std::vector<uint160>& ids);

// Writes the address records of every transaction of block through txdb: for
// each transaction, under its hash, the ids of every output of every
// transaction it spends and of its own outputs. Failed writes are logged
// (with pszCaller, "ConnectBlock(): " or "RebuildAddressIndex(): ", in front)
// and skipped. Stops with false when a transaction's inputs cannot be fetched.
bool WriteBlockAddressIndex(const CBlock& block, CTxDB& txdb, const char* pszCaller) EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// The hashes of the transactions indexed under the destination's key id or
// script id. False (logged) for a destination without either id and for an id
// never indexed. Takes cs_main.
bool FindTransactionsByDestination(const CTxDestination& dest, std::vector<uint256>& vtxhash);

#endif // TAVRIN_ADDRINDEX_H
