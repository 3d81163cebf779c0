#include "extensionhandlers.h"

#include "main.h"

#include <atomic>

namespace {

std::atomic<CSecureMessagingHandler*> pmessagingHandler{nullptr};
std::atomic<CExtensionHandler*> pmixingHandler{nullptr};
std::atomic<CExtensionHandler*> pmasternodesHandler{nullptr};
std::atomic<CExtensionHandler*> ppaymentsHandler{nullptr};
std::atomic<CExtensionHandler*> pinstantLocksHandler{nullptr};
std::atomic<CExtensionHandler*> psporksHandler{nullptr};

void Offer(CExtensionHandler* phandler, CNode* pfrom, const std::string& strCommand, CDataStream& vRecv)
{
    if (phandler)
        phandler->ProcessMessage(pfrom, strCommand, vRecv);
}

} // namespace

void SetExtensionHandlers(const CExtensionHandlers& handlers)
{
    pmessagingHandler = handlers.pmessaging;
    pmixingHandler = handlers.pmixing;
    pmasternodesHandler = handlers.pmasternodes;
    ppaymentsHandler = handlers.ppayments;
    pinstantLocksHandler = handlers.pinstantLocks;
    psporksHandler = handlers.psporks;
}

void ClearExtensionHandlers()
{
    SetExtensionHandlers(CExtensionHandlers());
}

CExtensionHandlers InstalledExtensionHandlers()
{
    CExtensionHandlers handlers;
    handlers.pmessaging = pmessagingHandler;
    handlers.pmixing = pmixingHandler;
    handlers.pmasternodes = pmasternodesHandler;
    handlers.ppayments = ppaymentsHandler;
    handlers.pinstantLocks = pinstantLocksHandler;
    handlers.psporks = psporksHandler;
    return handlers;
}

void OfferToExtensionHandlers(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv)
{
    if (fSecMsgEnabled)
        Offer(pmessagingHandler.load(), pfrom, strCommand, vRecv);
    Offer(pmixingHandler.load(), pfrom, strCommand, vRecv);
    Offer(pmasternodesHandler.load(), pfrom, strCommand, vRecv);
    Offer(ppaymentsHandler.load(), pfrom, strCommand, vRecv);
    Offer(pinstantLocksHandler.load(), pfrom, strCommand, vRecv);
    Offer(psporksHandler.load(), pfrom, strCommand, vRecv);
}
