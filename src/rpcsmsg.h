#ifndef TAVRIN_RPCSMSG_H
#define TAVRIN_RPCSMSG_H

// The secure-messaging commands over the engine (smsg*.h). None is
// thread-safe, so the dispatcher runs each under cs_main and the wallet's
// lock; the engine's own locks (cs_smsg, then cs_smsgDB) are taken inside
// them, in the engine's order.
//
// Every command checks, in this order, and throws (error -1) at the first
// that fails: its usage (help flag or parameter count), the messaging state
// ("Secure messaging is disabled.", or "... already ..." for smsgenable and
// smsgdisable; smsgoptions checks none), for the mailboxes and
// smsgscanbuckets "Wallet is locked.", then the kinds of its parameters (the
// JSON layer's type error). Everything else is answered in the one object it
// returns: its members keep insertion order, may repeat, and every value is a
// string (the mailboxes' "message" members are objects of strings).
//
// On a node without a wallet, smsglocalkeys, smsgsend, smsgsendanon,
// smsginbox, smsgoutbox and smsgscanbuckets answer as the dispatcher does for
// a wallet command (-32601 "Method not found (disabled)"); smsggetpubkey then
// looks in the key table only.

#include "jsonvalue.h"

// "Enabled secure messaging." once the engine runs.
json_spirit::Value smsgenable(const json_spirit::Array& params, bool fHelp);
// "Disabled secure messaging." once the engine's threads are joined and its
// database closed (it waits for the handlers that saw it running).
json_spirit::Value smsgdisable(const json_spirit::Array& params, bool fHelp);
// Lists or sets the options newAddressRecv and newAddressAnon, in memory.
json_spirit::Value smsgoptions(const json_spirit::Array& params, bool fHelp);
// The messaging address list with its flags, or the wallet's own keys; the
// modes recv and anon switch a listed address's flags in memory.
json_spirit::Value smsglocalkeys(const json_spirit::Array& params, bool fHelp);
// Collects the public keys that spend coins in the whole chain.
json_spirit::Value smsgscanchain(const json_spirit::Array& params, bool fHelp);
// Tries every stored message again against the own addresses.
json_spirit::Value smsgscanbuckets(const json_spirit::Array& params, bool fHelp);
// Puts a correspondent's address and base58 public key in the key table.
json_spirit::Value smsgaddkey(const json_spirit::Array& params, bool fHelp);
// The base58 compressed key of an address: the wallet's, then the table's.
json_spirit::Value smsggetpubkey(const json_spirit::Array& params, bool fHelp);
// Queue a signed or an anonymous message for its proof of work.
json_spirit::Value smsgsend(const json_spirit::Array& params, bool fHelp);
json_spirit::Value smsgsendanon(const json_spirit::Array& params, bool fHelp);
// Decrypt and list, or erase, the inbox or the outbox. Listing the unread
// inbox marks what it lists read; a commit of those flags or of an erase that
// fails throws "Could not write DB." and changes nothing.
json_spirit::Value smsginbox(const json_spirit::Array& params, bool fHelp);
json_spirit::Value smsgoutbox(const json_spirit::Array& params, bool fHelp);
// The bucket index with the sizes of its files, or the removal of every
// bucket file and the emptying of the index.
json_spirit::Value smsgbuckets(const json_spirit::Array& params, bool fHelp);

#endif // TAVRIN_RPCSMSG_H
