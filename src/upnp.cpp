#include "upnp.h"

#include "sync.h"

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnperrors.h>

#include <arpa/inet.h>

#include <cstring>

// The calls below have their API 16 forms, which 16 and 17 share; version 18
// changed UPNP_GetValidIGD.
#if !defined(MINIUPNPC_API_VERSION) || MINIUPNPC_API_VERSION < 16 || MINIUPNPC_API_VERSION >= 18
#error "miniupnpc API version 16 or 17 is required"
#endif

namespace {

class CMiniUPnPGateway final : public CUPnPGateway
{
public:
    CMiniUPnPGateway()
    {
        memset(&urls, 0, sizeof(urls));
        memset(&data, 0, sizeof(data));
    }

    ~CMiniUPnPGateway() override
    {
        if (devlist != nullptr)
            freeUPNPDevlist(devlist);
        if (fUrlsSet)
            FreeUPNPUrls(&urls);
    }

    CMiniUPnPGateway(const CMiniUPnPGateway&) = delete;
    CMiniUPnPGateway& operator=(const CMiniUPnPGateway&) = delete;

    int FindValidIGD(std::string& strLanAddr) override
    {
        int nError = 0;
        devlist = upnpDiscover(2000, nullptr, nullptr, 0, 0, 2, &nError);
        char lanaddr[64] = {};
        const int r = UPNP_GetValidIGD(devlist, &urls, &data, lanaddr, sizeof(lanaddr));
        // Any result but 0 leaves URLs to be freed.
        fUrlsSet = r != 0;
        lanaddr[sizeof(lanaddr) - 1] = '\0';
        strLanAddr = lanaddr;
        return r;
    }

    int GetExternalIPAddress(std::string& strAddr) override
    {
        // Room for an IPv6 text, though the library copies at most 16 bytes.
        char externalIPAddress[INET6_ADDRSTRLEN] = {};
        const int r = UPNP_GetExternalIPAddress(urls.controlURL, data.first.servicetype, externalIPAddress);
        externalIPAddress[sizeof(externalIPAddress) - 1] = '\0';
        strAddr = externalIPAddress;
        return r;
    }

    int AddPortMapping(const std::string& strExtPort, const std::string& strInPort, const std::string& strInClient,
                       const std::string& strDesc, const std::string& strProto, const std::string& strLease) override
    {
        return UPNP_AddPortMapping(urls.controlURL, data.first.servicetype, strExtPort.c_str(), strInPort.c_str(),
                                   strInClient.c_str(), strDesc.c_str(), strProto.c_str(), nullptr,
                                   strLease.c_str());
    }

    int DeletePortMapping(const std::string& strExtPort, const std::string& strProto) override
    {
        return UPNP_DeletePortMapping(urls.controlURL, data.first.servicetype, strExtPort.c_str(), strProto.c_str(),
                                      nullptr);
    }

    std::string ErrorText(int nCode) override
    {
        const char* psz = strupnperror(nCode);
        return psz != nullptr ? psz : "";
    }

private:
    struct UPNPDev* devlist = nullptr;
    struct UPNPUrls urls;
    struct IGDdatas data;
    bool fUrlsSet = false;
};

RecursiveMutex cs_gatewayFactory;
std::function<std::unique_ptr<CUPnPGateway>()> gatewayFactory GUARDED_BY(cs_gatewayFactory);

} // namespace

std::unique_ptr<CUPnPGateway> NewUPnPGateway()
{
    std::function<std::unique_ptr<CUPnPGateway>()> factory;
    {
        LOCK(cs_gatewayFactory);
        factory = gatewayFactory;
    }
    if (factory)
        return factory();
    return std::unique_ptr<CUPnPGateway>(new CMiniUPnPGateway());
}

void SetUPnPGatewayFactoryForTesting(std::function<std::unique_ptr<CUPnPGateway>()> factory)
{
    LOCK(cs_gatewayFactory);
    gatewayFactory = std::move(factory);
}
