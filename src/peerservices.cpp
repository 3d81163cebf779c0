/*
 * Holds the one pointer through which the chain reaches the network's services; it starts at a
 * default without peers, so callers need no null test.
 */
#include "peerservices.h"

#include <atomic>

namespace {

class CNoPeers final : public CPeerServices
{
public:
    void Misbehaving(CNode*, int) override {}
    void AnnounceNewTip(const uint256&, int, int) override {}
    void PushGetBlocks(CNode*, CBlockIndex*, const uint256&) override {}
    void AskForBlock(CNode*, const uint256&) override {}
    size_t PeerCount() override { return 0; }
    std::vector<CAlertWarning> AlertsApplyingToMe() override { return {}; }
};

CNoPeers noPeers;
// Atomic, so one thread can install services while another reads the pointer.
std::atomic<CPeerServices*> pPeerServices{&noPeers};

} // namespace

CPeerServices& PeerServices()
{
    return *pPeerServices.load();
}

void SetPeerServices(CPeerServices* pservices)
{
    pPeerServices.store(pservices ? pservices : &noPeers);
}
