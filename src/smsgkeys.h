#ifndef TAVRIN_SMSGKEYS_H
#define TAVRIN_SMSGKEYS_H

// The key services of secure messaging: a message can only be written to an
// address whose public key is known, and only an address whose key the
// wallet holds can receive. The key table ("pk" records of the message
// database) only grows: a stored key is never replaced.
//
// The services answer small codes and never throw. Those that open the
// message database take cs_smsgDB themselves (it is recursive, so callers
// may hold it).

#include "pubkey.h"
#include "smsgdb.h"
#include "smsgstate.h"

#include <string>

// The wallet's public key of the key id, when it is compressed: 0; 4 the
// wallet (or the node, having none) holds no key for it; 1 the wallet's key
// is not compressed.
int SecureMsgGetLocalKey(const CKeyID& ckid, CPubKey& cpkOut);

// The base58 text of the 33 bytes of an own address's public key, which a
// correspondent needs before writing to it: 0; 2 the address does not parse;
// 3 it has no key id; else SecureMsgGetLocalKey's code.
int SecureMsgGetLocalPublicKey(const std::string& strAddress, std::string& strPublicKey);

// The key table's key of the key id, written or still waiting in the queue
// of keys from blocks (smsgkeyqueue.h): 0; 2 none stored; 1 none waits and
// the message database does not exist or cannot be opened.
int SecureMsgGetStoredKey(const CKeyID& ckid, CPubKey& cpkOut);

// Adds an address with its base58 public key (compressed or not) after
// checking they belong together: 5 the address is not valid or has no key
// id; 2 the key is not a public key; 3 it is another address's key; else
// SecureMsgInsertAddress's code.
int SecureMsgAddAddress(const std::string& address, const std::string& publicKey);

// Stores the key under its key id: 0 stored; 4 a key (equal or not) is
// already stored for the id, which stays; 1 the database could not be opened
// (created when missing) or the write failed.
int SecureMsgInsertAddress(const CKeyID& hashKey, const CPubKey& pubKey);
// The same on an open database, inside its open batch when there is one.
int SecureMsgInsertAddressInDB(const CKeyID& hashKey, const CPubKey& pubKey, SecMsgDB& addrpkdb)
    EXCLUSIVE_LOCKS_REQUIRED(cs_smsgDB);
// Whether the table holds a key for the id already, which then stays (a
// different one is logged): the test of the insertion.
bool SecureMsgKeyStoredAlready(const CKeyID& hashKey, const CPubKey& pubKey, SecMsgDB& addrpkdb)
    EXCLUSIVE_LOCKS_REQUIRED(cs_smsgDB);

#endif // TAVRIN_SMSGKEYS_H
