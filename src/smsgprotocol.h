#ifndef TAVRIN_SMSGPROTOCOL_H
#define TAVRIN_SMSGPROTOCOL_H

// The peer protocol that keeps the bucket stores of messaging nodes in step:
// ten commands, all beginning "smsg". A node offers a summary of its buckets
// (smsgInv: time, count and hash of each); the receiver asks to see the ones
// that differ (smsgShow), is shown their tokens (smsgHave), asks for the
// messages it lacks (smsgWant) and locks that bucket for the peer until the
// bunch (smsgMsg) comes; finding nothing to ask for it answers smsgMatch, and
// the sender then offers only what changed since. smsgPing and smsgPong tell
// a peer runs messaging, smsgDisabled that it stopped, and smsgIgnore that a
// bucket lock for it timed out.
//
// Every payload but those of smsgPing, smsgPong and smsgDisabled is one byte
// vector (compact-size length, then the bytes) holding little-endian fields;
// bytes after the last whole entry are ignored. A fault of a peer costs it
// one misbehaviour point each time.
//
// The engine reaches peers only through SecMsgPeer and SecMsgNetwork, which
// default to the connected peers (CNode); tests put their own in and sync
// engines without sockets.
//
// Lock order: a peer's send lock, cs_main (the sending pass only, by
// try-lock), the peer's cs_smsgPeer, cs_smsg, cs_smsgDB. No handler sends or
// scores while it holds cs_smsg or cs_smsgPeer, but the sending pass, which
// holds the peer's send lock already.

#include "extensionhandlers.h"
#include "serialize.h"
#include "smsgstate.h"
#include "sync.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CNode;

// Most entries one smsgInv may hold: the retention period's 288 buckets and
// the one in progress. smsgShow handles at most as many.
static const uint32_t SECMSG_MAX_INV_ENTRIES = 289;
static const uint32_t SECMSG_BUNCH_MAX_MESSAGES = 500;
// A bunch is closed as soon as it holds this many bytes.
static const size_t SECMSG_BUNCH_MAX_BYTES = 96000;
// Housekeeping passes a bucket stays locked for the peer asked for it.
static const uint32_t SECMSG_LOCK_PASSES = 3;
static const int64_t SECMSG_IGNORE_SECONDS = 90;

// What this node knows of one peer's messaging, kept by node id from the
// peer's first pass (or first message) until the network drops the peer.
class SecMsgPeerState
{
public:
    RecursiveMutex cs_smsgPeer;
    // 0 until smsgPing went to the peer; then the last pass that did something.
    int64_t nTimeLastPass GUARDED_BY(cs_smsgPeer) = 0;
    // When the peer last found our buckets matching; only buckets changed
    // since are offered (0: every non-empty bucket).
    int64_t nTimeMatched GUARDED_BY(cs_smsgPeer) = 0;
    // No inventory is exchanged with the peer before this time.
    int64_t nTimeIgnoreUntil GUARDED_BY(cs_smsgPeer) = 0;
    // Passes left before the next full inventory.
    uint32_t nWakeCounter GUARDED_BY(cs_smsgPeer) = 0;
    // The peer answered smsgPong: it runs messaging.
    bool fPeerEnabled GUARDED_BY(cs_smsgPeer) = false;
    // The buckets this node asked the peer to show and whose smsgHave has
    // not come; an smsgHave is taken only for one of them. Times of buckets
    // the retention period holds, so at most one entry for each of those.
    std::set<int64_t> setShowAsked GUARDED_BY(cs_smsgPeer);
};

// The record of a node id, made when missing. Never null.
std::shared_ptr<SecMsgPeerState> SecMsgGetPeerState(int nNodeId);
// Forgets the record of a node id (the network's NodeDestroyed), or all.
void SecMsgErasePeerState(int nNodeId);
void SecMsgClearPeerStates();
// Has the network's NodeDestroyed erase the records, until the second call.
void SecMsgConnectNodeSignals();
void SecMsgDisconnectNodeSignals();

// One peer, as the engine reaches it.
class SecMsgPeer
{
public:
    virtual ~SecMsgPeer() = default;
    virtual int GetId() const = 0;
    // For log lines.
    virtual std::string GetName() const = 0;
    // Queues a command without payload, or with the byte vector as payload.
    virtual void PushCommand(const char* pszCommand) = 0;
    virtual void PushData(const char* pszCommand, const std::vector<uint8_t>& vchData) = 0;
    // One misbehaviour point per call; may take cs_main.
    virtual void Misbehaving(int nScore) = 0;
    // Whether more waits to be sent to the peer than the network lets queue.
    virtual bool SendQueueFull() const = 0;
    // Runs f holding the peer's send lock.
    virtual void WithSendLock(const std::function<void()>& f) = 0;
};

// The connected peers.
class SecMsgNetwork
{
public:
    virtual ~SecMsgNetwork() = default;
    // Runs f for each peer, holding no engine lock and not cs_vNodes.
    virtual void ForEachPeer(const std::function<void(SecMsgPeer&)>& f) = 0;
};

// The network the engine uses; null puts the connected peers back.
void SetSecMsgNetwork(SecMsgNetwork* pnetwork);
SecMsgNetwork& GetSecMsgNetwork();

// One peer command: the ten above are handled and any other is ignored
// (true, nothing read). False when the command was refused or not served
// (short, expired or future times, an ignored peer, a locked or missing
// bucket). A byte vector longer than the message throws the stream's
// "end of data". Takes no lock on entry.
bool SecureMsgReceiveData(SecMsgPeer& peer, const std::string& strCommand, CDataStream& vRecv);
bool SecureMsgReceiveData(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv);

// The sending pass for one peer: smsgPing at its first, then, at most every
// 2 seconds once it answered and while it is not ignored, the summary of the
// buckets changed since it last matched (all of them every 10 to 309 such
// passes). fSendTrickle has no effect. Always true.
bool SecureMsgSendData(SecMsgPeer& peer, bool fSendTrickle);
bool SecureMsgSendData(CNode* pto, bool fSendTrickle);

// A bunch (smsgMsg): each valid message is stored in its bucket and tried
// against the own addresses; the bunch's bucket is then unlocked and hashed.
// 0 when that bucket was found and unlocked; 1 otherwise (short, count out of
// range, bucket time out of range or missing).
int SecureMsgReceive(SecMsgPeer& peer, const std::vector<uint8_t>& vchData);

// The engine as the node's messaging handler (extensionhandlers.h): the peer
// commands, the sending pass, the blocks received from peers and the
// wallet's unlock. Start-up installs secMsgHandler; the node calls the first
// three only while fSecMsgEnabled, and the unlock does nothing while it is
// off.
class SecMsgHandler : public CSecureMessagingHandler
{
public:
    void ProcessMessage(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv) override;
    void SendData(CNode* pto, bool fSendTrickle) override;
    void ScanBlock(const CBlock& block) override;
    int WalletUnlocked() override;
};
extern SecMsgHandler secMsgHandler;

#endif // TAVRIN_SMSGPROTOCOL_H
