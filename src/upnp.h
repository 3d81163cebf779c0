#ifndef TAVRIN_UPNP_H
#define TAVRIN_UPNP_H

// The UPnP calls the port-mapping thread makes, behind an interface of our
// own: the node speaks to the internet gateway through miniupnpc, and tests
// put a fake gateway in its place, since real discovery multicasts beyond
// the host.

#include <functional>
#include <memory>
#include <string>

class CUPnPGateway
{
public:
    virtual ~CUPnPGateway() = default;

    // Discovers gateways (2000 ms wait, any local port, IPv4, TTL 2) and
    // picks the valid one. Gives UPNP_GetValidIGD's result: 1 for a connected
    // internet gateway, whose calls below then work and strLanAddr holds our
    // address on its side; anything else means no gateway to use.
    virtual int FindValidIGD(std::string& strLanAddr) = 0;
    // The gateway's external address as text (IPv4 or IPv6). 0 on success;
    // the text may still be empty.
    virtual int GetExternalIPAddress(std::string& strAddr) = 0;
    // Maps the TCP or UDP port strExtPort to strInClient:strInPort for the
    // lease (seconds, "0": no end), with no remote host. 0 on success.
    virtual int AddPortMapping(const std::string& strExtPort, const std::string& strInPort,
                               const std::string& strInClient, const std::string& strDesc,
                               const std::string& strProto, const std::string& strLease) = 0;
    // Removes the mapping of strExtPort, with no remote host; the result code.
    virtual int DeletePortMapping(const std::string& strExtPort, const std::string& strProto) = 0;
    // The library's text for a result code.
    virtual std::string ErrorText(int nCode) = 0;
};

// A gateway for one run of the port-mapping thread; destroying it frees
// what discovery found. The miniupnpc one unless a test installed a factory.
std::unique_ptr<CUPnPGateway> NewUPnPGateway();

// Testing hook: NewUPnPGateway calls factory from now on (an empty function:
// miniupnpc again). No option or setting leads here.
void SetUPnPGatewayFactoryForTesting(std::function<std::unique_ptr<CUPnPGateway>()> factory);

#endif // TAVRIN_UPNP_H
