#ifndef TAVRIN_MAIN_H
#define TAVRIN_MAIN_H

// Message processing: what ties the chain and the peers together. The chain
// side keeps a small state record per connected peer (its misbehaviour score)
// under cs_main, answers the node signals of the network threads, dispatches
// received messages and implements the protocol: the version handshake,
// address exchange, ping and pong, alerts, inventory and data requests, blocks
// and transactions, and the outgoing scheduler. Commands outside it are offered
// to the installed extension handlers of the other subsystems.

#include "blockindex.h"
#include "net.h"
#include "protocol.h"
#include "serialize.h"
#include "sync.h"
#include "uint256.h"

#include <atomic>
#include <cstddef>
#include <string>

// ---------------------------------------------------------------------------
// Per-peer state and penalties
// ---------------------------------------------------------------------------

// What the peer list shows of a peer's state record.
struct CNodeStateStats {
    int nMisbehaviourScore;
};

// Connects ProcessMessages, SendMessages, CreateNodeState and EraseNodeState
// (and the chain height) to the node signals, and installs the peer services
// the chain calls. Once, before the network starts.
void RegisterNodeSignals(CNodeSignals& nodeSignals);
// Disconnects the same handlers and puts the chain back on its "no peers"
// services. Once, after the network has stopped.
void UnregisterNodeSignals(CNodeSignals& nodeSignals);

// Finds or creates the record of the id and names it after the peer.
void CreateNodeState(int nNodeId, const CNode* pnode) LOCKS_EXCLUDED(cs_main);
// Removes the record of the id, when there is one.
void EraseNodeState(int nNodeId) LOCKS_EXCLUDED(cs_main);
// False when the id has no record.
bool GetNodeStateStats(int nNodeId, CNodeStateStats& stats) LOCKS_EXCLUDED(cs_main);
// Number of state records (one per live peer object).
size_t NodeStateCount() LOCKS_EXCLUDED(cs_main);

// Adds a penalty to the peer's score; nothing for a penalty of 0 or an id
// without a record. Reaching -banscore (default 100) marks the peer to be
// banned. The score saturates at INT32_MAX instead of wrapping. Takes cs_main
// itself; callers may hold it.
void Misbehaving(int nNodeId, int nPenalty);
// Whether the peer crossed the threshold and is still to be acted on.
bool IsBanPending(int nNodeId) LOCKS_EXCLUDED(cs_main);

// ---------------------------------------------------------------------------
// Dispatcher
// ---------------------------------------------------------------------------

// Takes complete messages off the peer's receive queue and dispatches at
// most one whose header and checksum are good. Each message leaves the queue
// before it is examined, so a handler that disconnects the peer (which
// empties the queue) never frees the message in use. False only after a
// message with another network's magic; the caller then disconnects.
bool ProcessMessages(CNode* pfrom) EXCLUSIVE_LOCKS_REQUIRED(pfrom->cs_vRecvQueue);

// Handles one message. False when it was rejected (the caller logs it); a
// payload shorter than its fields throws the stream's "end of data".
// phashPayload, when given, is the double SHA-256 of the whole payload (the
// checksum's): a block whose payload BlockPrechecker judged already repeats
// only the checks that read more than the block.
bool ProcessMessage(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv,
                    const uint256* phashPayload = nullptr) EXCLUSIVE_LOCKS_REQUIRED(pfrom->cs_vRecvQueue);

// Sends "getblocks" for the blocks after pindexBegin up to hashEnd, unless
// the peer's last request had the same two.
void PushGetBlocks(CNode* pnode, CBlockIndex* pindexBegin, const uint256& hashEnd) EXCLUSIVE_LOCKS_REQUIRED(cs_main);
// Asks the peer for the blocks after hashAnnounced, a block it announced that
// we do not hold yet.
void PushGetBlocksAfter(CNode* pnode, const uint256& hashAnnounced) EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// ---------------------------------------------------------------------------
// Inventory, data requests and the outgoing scheduler
// ---------------------------------------------------------------------------

class CTxDB;

// Most entries in one "inv", "getdata" or "addr" that this node sends.
static const unsigned int MAX_SEND_BATCH = 1000;
// Most block announcements one "getblocks" is answered with.
static const int MAX_GETBLOCKS_ANSWER = 500;
// Most headers in one "headers".
static const int MAX_HEADERS_ANSWER = 2000;
// Microseconds between keep-alive pings.
static const int64_t PING_INTERVAL = 60 * 1000000LL;

// Whether this node has the item already, so it need not ask for it: a
// transaction in the memory pool, the orphans or the index; a block in the
// index or the orphans; a lock request, vote, spork, payment winner or mixing
// transaction in its subsystem's map. Items of types nothing serves count as
// present.
bool IsInventoryKnown(CTxDB& txdb, const CInv& inv) EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// Serves the peer's queued "getdata" items in order until its send buffer is
// full, at most one block per call; items of known types that could not be
// served are answered in one "notfound". Serving the block named by the
// peer's hashContinueBlock also announces our tip, so the peer asks for the
// next batch. Takes cs_main.
void ProcessGetData(CNode* pfrom) EXCLUSIVE_LOCKS_REQUIRED(pfrom->cs_vRecvQueue);

// The outgoing scheduler, run for every peer on every pass of the message
// thread with the peer's send lock held; fSendTrickle marks the one peer per
// pass that gets the addresses and the deferred transaction announcements.
// Sends keep-alive pings, the first chain request of the sync peer, our
// address once a day, queued addresses and inventory, and the requests whose
// time has come, and bans a peer that crossed the misbehaviour threshold.
// Skips the peer, sending nothing, while cs_main is busy. Always true.
bool SendMessages(CNode* pto, bool fSendTrickle);

// ---------------------------------------------------------------------------
// Secure messaging's switch and hooks. Commands outside the base protocol go
// to the installed extension handlers (extensionhandlers.h).
// ---------------------------------------------------------------------------

// Secure messaging is offered commands (and its hooks run) only while set.
// Atomic: start, switch-off and shutdown write it while the network, RPC and
// messaging threads read it.
extern std::atomic<bool> fSecMsgEnabled;

// Secure messaging's engine (tavrin_smsg) owns its start and stop, and is
// reached from here only through its installed handler.

#endif // TAVRIN_MAIN_H
