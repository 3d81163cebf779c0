#ifndef TAVRIN_MAIN_H
#define TAVRIN_MAIN_H

// Message processing: what ties the chain and the peers together. The chain
// side keeps a small state record per connected peer (its misbehaviour score)
// under cs_main, answers the node signals of the network threads, dispatches
// received messages and implements the base protocol: the version handshake,
// address exchange, ping and pong. Commands outside it are offered to the
// extension handlers of the other subsystems.

#include "blockindex.h"
#include "net.h"
#include "serialize.h"
#include "sync.h"
#include "uint256.h"

#include <cstddef>
#include <string>

// ---------------------------------------------------------------------------
// Per-peer state and penalties
// ---------------------------------------------------------------------------

// What the peer list shows of a peer's state record.
struct CNodeStateStats {
    int nMisbehaviourScore;
};

// Connects ProcessMessages, CreateNodeState and EraseNodeState (and the
// chain height) to the node signals, and installs the peer services the
// chain calls. Once, before the network starts.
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
bool ProcessMessage(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv)
    EXCLUSIVE_LOCKS_REQUIRED(pfrom->cs_vRecvQueue);

// Sends "getblocks" for the blocks after pindexBegin up to hashEnd, unless
// the peer's last request had the same two.
void PushGetBlocks(CNode* pnode, CBlockIndex* pindexBegin, const uint256& hashEnd) EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// ---------------------------------------------------------------------------
// Extension handlers: commands outside the base protocol go to each, in this
// order. Each tests the command itself, reads the payload from where it
// stands, and ignores commands that are not its own; until its subsystem is
// built each ignores every command.
// ---------------------------------------------------------------------------

// Secure messaging is offered commands (and its hooks run) only while set.
extern bool fSecMsgEnabled;

void SecureMsgReceiveData(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv);
void ProcessMessageFogweave(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv);
void ProcessMessageMasternodes(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv);
void ProcessMessageMasternodePayments(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv);
void ProcessMessageRapidseal(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv);
void ProcessSpork(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv);

#endif // TAVRIN_MAIN_H
