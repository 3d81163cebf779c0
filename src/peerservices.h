#ifndef TAVRIN_PEERSERVICES_H
#define TAVRIN_PEERSERVICES_H

#include "blockindex.h"
#include "uint256.h"

#include <cstddef>
#include <string>
#include <vector>

// What the node's warnings read of one network alert.
struct CAlertWarning {
    int nPriority;
    std::string strStatusBar;
};

// A connected peer. The chain never looks inside one: it only hands the
// pointer back to the peer services below.
class CNode;

// What the chain asks of the peer-to-peer network. The chain owns this
// interface so it never includes a network header; the network implements it
// and installs it with SetPeerServices at start-up. Until then (and in tests
// that run the chain alone) a default without peers answers: nothing is sent,
// no score is kept, the peer count is 0 and no alert applies.
class CPeerServices
{
public:
    virtual ~CPeerServices() = default;

    // Adds nScore to the sending peer's misbehaviour score (nothing for a score
    // of 0 or a peer without state). The caller holds cs_main.
    virtual void Misbehaving(CNode* pfrom, int nScore) EXCLUSIVE_LOCKS_REQUIRED(cs_main) = 0;

    // Announces the new tip hashBlock to every connected peer that is not far
    // behind it: a peer whose starting height is known is told when nBestHeight
    // is above that height - 2000, one that announced none when nBestHeight is
    // above nEstimate. The caller holds cs_main; the network takes its node
    // list lock after it.
    virtual void AnnounceNewTip(const uint256& hashBlock, int nBestHeight, int nEstimate) EXCLUSIVE_LOCKS_REQUIRED(cs_main) = 0;

    // Sends pfrom a "getblocks" request for the blocks after pindexBegin up to
    // hashEnd, unless its last request had the same two.
    virtual void PushGetBlocks(CNode* pfrom, CBlockIndex* pindexBegin, const uint256& hashEnd) EXCLUSIVE_LOCKS_REQUIRED(cs_main) = 0;

    // Schedules a "getdata" request for the block hashBlock from pfrom, at
    // least two minutes after any peer was last asked for it. The caller
    // holds cs_main.
    virtual void AskForBlock(CNode* pfrom, const uint256& hashBlock) EXCLUSIVE_LOCKS_REQUIRED(cs_main) = 0;

    // Number of connected peers (the staking thread waits for some).
    virtual size_t PeerCount() = 0;

    // Priority and status-bar text of every stored network alert that applies
    // to this node, in the order of the alert map, read under its lock. No
    // lock may be held that the alert code takes after its own.
    virtual std::vector<CAlertWarning> AlertsApplyingToMe() = 0;
};

// The installed services, or the default without peers. Never null.
CPeerServices& PeerServices();

// Installs the network's services (null: back to the default). The object
// must outlive every chain call made while it is installed.
void SetPeerServices(CPeerServices* pservices);

#endif // TAVRIN_PEERSERVICES_H
