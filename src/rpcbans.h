#ifndef TAVRIN_RPCBANS_H
#define TAVRIN_RPCBANS_H

// The ban-list commands. The list belongs to the network (CNode's ban
// operations, banlist.dat); every change made here is written to the file
// before the reply and raises uiInterface.BannedListChanged once. None is
// thread-safe, so the dispatcher runs them under cs_main (and cs_wallet).

#include "jsonvalue.h"

#include <cstdint>

// Adds a ban of an address or subnet written in digits (reason "manually
// added") and drops the connections it covers, or removes exactly one ban.
// Errors: RPC_CLIENT_NODE_ALREADY_ADDED for an invalid or already banned
// target, RPC_MISC_ERROR "Error: Unban failed" for a removal without entry.
// The connections it covers are marked to disconnect (the socket thread
// closes their sockets); the reply waits (in 10 ms steps) until they have
// left vNodes, for at most SETBAN_DROP_WAIT_MS or until shutdown is
// requested, since without a socket thread nothing would ever remove them.
// The ban stands either way.
json_spirit::Value setban(const json_spirit::Array& params, bool fHelp);

// The bans in subnet order, expired ones not yet swept included.
json_spirit::Value listbanned(const json_spirit::Array& params, bool fHelp);

// Empties the list; connected peers stay.
json_spirit::Value clearbanned(const json_spirit::Array& params, bool fHelp);

// How long setban waits for the dropped connections to leave vNodes.
static const int64_t SETBAN_DROP_WAIT_MS = 5000;

#endif // TAVRIN_RPCBANS_H
