#ifndef TAVRIN_EXTENSIONHANDLERS_H
#define TAVRIN_EXTENSIONHANDLERS_H

// The handlers of the peer commands outside the base protocol: secure
// messaging, mixing, masternodes, masternode payments, instant locks and
// sporks. Those subsystems live above the node layer, so the node owns this
// set and each subsystem installs its handler at start-up; a handler not
// installed ignores every command.

#include "serialize.h"

#include <string>

class CBlock;
class CNode;

// One subsystem's share of the peer commands.
class CExtensionHandler
{
public:
    virtual ~CExtensionHandler() = default;

    // Offered every command the base protocol does not handle, on the
    // message thread, holding the peer's receive lock and not cs_main. Reads
    // the payload only for a command of its own and leaves it untouched for
    // any other. A payload shorter than its fields throws the stream's "end
    // of data", which the dispatcher catches and logs.
    virtual void ProcessMessage(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv) = 0;
};

// Secure messaging also sends on its own and looks at blocks and at the
// wallet's unlocking.
class CSecureMessagingHandler : public CExtensionHandler
{
public:
    // Once per send pass for each peer, holding its send lock.
    virtual void SendData(CNode* pto, bool fSendTrickle) = 0;
    // A block received from a peer (the public keys of its inputs), accepted
    // or not; called holding cs_main, so it waits for no database.
    virtual void ScanBlock(const CBlock& block) = 0;
    // After every successful wallet unlock, with the wallet's lock held: 0
    // done, 1 the wallet is still locked or the walk stopped.
    virtual int WalletUnlocked() = 0;
};

// The set, in the dispatcher's order. Null: not installed.
struct CExtensionHandlers {
    // Offered commands only while fSecMsgEnabled.
    CSecureMessagingHandler* pmessaging = nullptr;
    CExtensionHandler* pmixing = nullptr;
    CExtensionHandler* pmasternodes = nullptr;
    CExtensionHandler* ppayments = nullptr;
    CExtensionHandler* pinstantLocks = nullptr;
    CExtensionHandler* psporks = nullptr;
};

// Start-up installs the set before StartNode and shutdown empties it after
// StopNode, so no network thread sees it change; each object must outlive
// its installation. Reads from other threads (the wallet's unlock hook) see
// either the old or the new handler, never a torn one.
void SetExtensionHandlers(const CExtensionHandlers& handlers);
void ClearExtensionHandlers();
// The installed set.
CExtensionHandlers InstalledExtensionHandlers();

// Offers the command to every installed handler in order: messaging (while
// enabled), mixing, masternodes, payments, instant locks, sporks.
void OfferToExtensionHandlers(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv);

#endif // TAVRIN_EXTENSIONHANDLERS_H
