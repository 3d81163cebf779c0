#ifndef TAVRIN_RPCPEERS_H
#define TAVRIN_RPCPEERS_H

// The peer and network commands: the connection count and list, pings, the
// added-node list and one-off connections, and the traffic totals. The
// network owns the state; these only read and steer it. getconnectioncount,
// getpeerinfo and ping run under the dispatcher's locks; addnode,
// getaddednodeinfo and getnettotals are thread-safe and take only the
// network's own locks, never cs_vAddedNodes and cs_vNodes together and
// neither while resolving names.

#include "jsonvalue.h"
#include "net.h"

#include <vector>

// Every entry of vNodes, inbound and outbound, those marked to go included.
json_spirit::Value getconnectioncount(const json_spirit::Array& params, bool fHelp);

// The statistics of every connection in vNodes order, copied in one short
// hold of cs_vNodes into a vector reserved for them: all that getpeerinfo
// makes the network threads wait for.
std::vector<CNodeStats> CopyNodeStats() LOCKS_EXCLUDED(cs_vNodes);

// One object per connection in vNodes order, from CopyNodeStats; the chain
// side's ban score is asked for after cs_vNodes is released.
json_spirit::Value getpeerinfo(const json_spirit::Array& params, bool fHelp);

// Asks the send pass to ping every peer.
json_spirit::Value ping(const json_spirit::Array& params, bool fHelp);

// "add" or "remove" a name of the added-node list (RPC_CLIENT_NODE_ALREADY_ADDED,
// RPC_CLIENT_NODE_NOT_ADDED), or "onetry" one connection to it, listed
// nowhere and not reported on.
json_spirit::Value addnode(const json_spirit::Array& params, bool fHelp);

// The added names; with dns, each resolved and matched by address and port
// against the connections, the names that do not resolve first.
json_spirit::Value getaddednodeinfo(const json_spirit::Array& params, bool fHelp);

// Bytes received and sent since start, and the system clock in milliseconds
// (a mock time does not apply).
json_spirit::Value getnettotals(const json_spirit::Array& params, bool fHelp);

#endif // TAVRIN_RPCPEERS_H
