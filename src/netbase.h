#ifndef TAVRIN_NETBASE_H
#define TAVRIN_NETBASE_H

// Network address values, name resolution, SOCKS proxies and outbound
// sockets. Every kind of address shares one 16-byte form (IPv6, with IPv4 and
// the overlay networks mapped into it), so peer records, the address manager
// and the ban list carry them alike. DNS is queried only where a caller passes
// a lookup flag that allows it.

#include "sync.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

enum Network {
    NET_UNROUTABLE = 0,
    NET_IPV4,
    NET_IPV6,
    NET_TOR,
    NET_I2P,

    NET_MAX,
};

// How well a peer could reach one of our addresses; higher is better.
enum Reachability {
    REACH_NONE = 0,
    REACH_DEFAULT,
    REACH_TEREDO,
    REACH_IPV6_TUNNEL,
    REACH_IPV4,
    REACH_IPV6_NATIVE,
    REACH_PRIVATE,
};

// An address of any supported network: 16 bytes in network byte order.
// Ordered and compared by those bytes.
class CNetAddr
{
protected:
    unsigned char ip[16];

public:
    CNetAddr();
    explicit CNetAddr(const struct in_addr& ipv4Addr);
    explicit CNetAddr(const struct in6_addr& ipv6Addr);
    // The first address LookupHost finds for the text (DNS only when
    // fAllowLookup); all zero, and so invalid, when it finds none.
    explicit CNetAddr(const char* pszIp, bool fAllowLookup = false);
    explicit CNetAddr(const std::string& strIp, bool fAllowLookup = false);

    void Init();
    void SetIP(const CNetAddr& ip);
    // 4 bytes for NET_IPV4 (stored in IPv4 form) or 16 for NET_IPV6; any other
    // network is a programming error.
    void SetRaw(Network network, const uint8_t* data);
    // Parses "<base32>.onion" or "<base32>.oc.b32.i2p" whose name decodes to
    // exactly 10 bytes; otherwise returns false and leaves the address alone.
    bool SetSpecial(const std::string& strName);

    bool IsIPv4() const;    // IPv4 mapped address (::FFFF:0:0/96, 0.0.0.0/0)
    bool IsIPv6() const;    // neither IPv4 nor an overlay network
    bool IsRFC1918() const; // IPv4 private networks (10/8, 172.16/12, 192.168/16)
    bool IsRFC3849() const; // IPv6 documentation address (2001:0DB8::/32)
    bool IsRFC3927() const; // IPv4 autoconfig (169.254/16)
    bool IsRFC3964() const; // IPv6 6to4 tunnelling (2002::/16)
    bool IsRFC4193() const; // IPv6 unique local (FC00::/7)
    bool IsRFC4380() const; // IPv6 Teredo tunnelling (2001::/32)
    bool IsRFC4843() const; // IPv6 ORCHID (2001:10::/28)
    bool IsRFC4862() const; // IPv6 autoconfig (FE80::/64)
    bool IsRFC6052() const; // IPv6 well-known prefix (64:FF9B::/96)
    bool IsRFC6145() const; // IPv6 IPv4-translated address (::FFFF:0:0:0/96)
    bool IsTor() const;
    bool IsI2P() const;
    bool IsLocal() const;
    bool IsRoutable() const;
    bool IsValid() const;
    bool IsMulticast() const;
    enum Network GetNetwork() const;
    std::string ToString() const;
    std::string ToStringIP() const;
    // Byte n counted from the least significant end (GetByte(3) is the first
    // octet of an IPv4 address).
    unsigned int GetByte(int n) const;
    uint64_t GetHash() const;
    bool GetInAddr(struct in_addr* pipv4Addr) const;
    // The group for bucketing and the one-connection-per-group rule.
    std::vector<unsigned char> GetGroup() const;
    // paddrPartner may be null.
    int GetReachabilityFrom(const CNetAddr* paddrPartner = nullptr) const;
    void print() const;

    bool GetIn6Addr(struct in6_addr* pipv6Addr) const;

    // Read access to the 16 bytes, for code that builds masks.
    const unsigned char* GetRawBytes() const { return ip; }

    friend bool operator==(const CNetAddr& a, const CNetAddr& b);
    friend bool operator!=(const CNetAddr& a, const CNetAddr& b);
    friend bool operator<(const CNetAddr& a, const CNetAddr& b);

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        s.write((const char*)ip, sizeof(ip));
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        s.read((char*)ip, sizeof(ip));
    }
};

// An address and a TCP port (host byte order). Serialised as the address and
// the port big-endian.
class CService : public CNetAddr
{
protected:
    unsigned short port;

public:
    CService();
    CService(const CNetAddr& ip, unsigned short port);
    CService(const struct in_addr& ipv4Addr, unsigned short port);
    CService(const struct in6_addr& ipv6Addr, unsigned short port);
    // The family must match; a mismatch is a programming error.
    explicit CService(const struct sockaddr_in& addr);
    explicit CService(const struct sockaddr_in6& addr);
    // The first result of Lookup: the port from the text, else portDefault (0
    // in the forms without it). Empty (invalid, port 0) when nothing resolves.
    explicit CService(const char* pszIpPort, bool fAllowLookup = false);
    CService(const char* pszIpPort, int portDefault, bool fAllowLookup = false);
    explicit CService(const std::string& strIpPort, bool fAllowLookup = false);
    CService(const std::string& strIpPort, int portDefault, bool fAllowLookup = false);

    void Init();
    void SetPort(unsigned short portIn);
    unsigned short GetPort() const;
    // Fills a sockaddr_in or sockaddr_in6 (zeroed first) and sets *addrlen;
    // false for overlay addresses or a buffer that is too small.
    bool GetSockAddr(struct sockaddr* paddr, socklen_t* addrlen) const;
    // Takes address and port from an AF_INET or AF_INET6 sockaddr; false (and
    // no change) for any other family.
    bool SetSockAddr(const struct sockaddr* paddr);
    friend bool operator==(const CService& a, const CService& b);
    friend bool operator!=(const CService& a, const CService& b);
    friend bool operator<(const CService& a, const CService& b);
    // The 16 address bytes, then the port's high and low byte.
    std::vector<unsigned char> GetKey() const;
    std::string ToString() const;
    std::string ToStringPort() const;
    // "[v6]:port" for IPv6, "addr:port" for the others.
    std::string ToStringIPPort() const;
    void print() const;

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        CNetAddr::Serialize(s);
        unsigned char portBytes[2] = {(unsigned char)(port >> 8), (unsigned char)(port & 0xFF)};
        s.write((const char*)portBytes, 2);
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        CNetAddr::Unserialize(s);
        unsigned char portBytes[2];
        s.read((char*)portBytes, 2);
        port = (unsigned short)((portBytes[0] << 8) | portBytes[1]);
    }
};

// An address range (the ban list's unit). The stored network address is
// reduced by the mask, so a range written with host bits set (1.2.3.4/24)
// covers the same addresses as its network form (1.2.3.0/24). A subnet built
// from an invalid address is itself invalid and matches nothing.
class CSubNet
{
protected:
    CNetAddr network;
    // A set bit means that bit of a candidate address must match.
    uint8_t netmask[16];
    bool valid;

public:
    // Not valid.
    CSubNet();
    // The single address (all-ones mask); valid when addr is.
    explicit CSubNet(const CNetAddr& addr);
    // The first nBits bits of addr: 0..32 for IPv4, 0..128 otherwise. Out of
    // range gives an invalid subnet.
    CSubNet(const CNetAddr& addr, int32_t nBits);
    // addr under an explicit mask. For an IPv4 network only the IPv4 part
    // (bytes 12..15) of mask is used, and a mask that is not an IPv4 address
    // gives an invalid subnet (its low bytes would otherwise widen the range
    // to every address).
    CSubNet(const CNetAddr& addr, const CNetAddr& mask);
    // "address", "address/prefix-length" or "address/mask". The text splits at
    // the last "/"; the address is resolved with LookupHost (DNS only when
    // fAllowLookup), the suffix is a strict decimal integer or else a literal
    // mask address (never DNS). Anything unusable gives an invalid subnet.
    explicit CSubNet(const std::string& strSubnet, bool fAllowLookup = false);

    // False for an invalid subnet or address.
    bool Match(const CNetAddr& addr) const;

    // "network/prefix-length", or "network/mask" for a mask that is no prefix.
    std::string ToString() const;
    bool IsValid() const;

    friend bool operator==(const CSubNet& a, const CSubNet& b);
    friend bool operator!=(const CSubNet& a, const CSubNet& b);
    // By network, then by mask bytes; validity is not compared.
    friend bool operator<(const CSubNet& a, const CSubNet& b);

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        network.Serialize(s);
        s.write((const char*)netmask, sizeof(netmask));
        unsigned char fValid = valid ? 1 : 0;
        s.write((const char*)&fValid, 1);
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        network.Unserialize(s);
        s.read((char*)netmask, sizeof(netmask));
        unsigned char fValid = 0;
        s.read((char*)&fValid, 1);
        valid = fValid != 0;
    }
};

// ---------------------------------------------------------------------------
// Name resolution
// ---------------------------------------------------------------------------

// "ipv4", "ipv6", "tor" or "i2p" in any letter case; NET_UNROUTABLE for
// anything else, which callers treat as an unknown network name.
enum Network ParseNetwork(std::string net);

// Splits "host:port", "[v6]:port" or "host". portOut is changed only for a
// port in 1..65535; a port text of 0 is cut off but leaves portOut alone. A
// bare IPv6 address (several colons, no brackets) stays whole, and so does a
// colon followed by anything but digits.
void SplitHostPort(std::string in, int& portOut, std::string& hostOut);

// Resolves a host text ("[v6]" brackets allowed) to at most nMaxSolutions
// addresses (0: no limit), in the resolver's order. Onion and I2P-style names
// are decoded without DNS; other names reach DNS only when fAllowLookup,
// literals always resolve. False (vIP empty) when nothing resolves or the text
// is empty.
bool LookupHost(const char* pszName, std::vector<CNetAddr>& vIP, unsigned int nMaxSolutions, bool fAllowLookup);
// LookupHost without DNS.
bool LookupHostNumeric(const char* pszName, std::vector<CNetAddr>& vIP, unsigned int nMaxSolutions = 0);
// Resolves "host[:port]" to services with the text's port, else portDefault.
// On failure vAddr is left as it was.
bool Lookup(const char* pszName, std::vector<CService>& vAddr, int portDefault, bool fAllowLookup,
            unsigned int nMaxSolutions);
// The first service of the vector form; addr unchanged on failure.
bool Lookup(const char* pszName, CService& addr, int portDefault, bool fAllowLookup);
// Lookup without DNS.
bool LookupNumeric(const char* pszName, CService& addr, int portDefault = 0);

// ---------------------------------------------------------------------------
// Proxies
// ---------------------------------------------------------------------------

// A proxy and its SOCKS version: 4, 5, or 0 for no proxy.
typedef std::pair<CService, int> ProxySetting;

// Guards the per-network proxies and the name proxy. A leaf: held only inside
// the proxy functions below, never during network input or output.
extern RecursiveMutex cs_proxyInfos;

// Version 4 or 5 needs a valid proxy address; version 0 clears the entry;
// any other version gives false. net must lie in 0..NET_MAX-1.
bool SetProxy(enum Network net, CService addrProxy, int nSocksVersion);
// False when no proxy is set for net.
bool GetProxy(enum Network net, ProxySetting& proxyInfoOut);
// The proxy for destinations given by name: version 5 with a valid address,
// or version 0 to clear; anything else (version 4 included) gives false.
bool SetNameProxy(CService addrProxy, int nSocksVersion);
bool GetNameProxy(ProxySetting& nameProxyOut);
bool HaveNameProxy();
// Whether addr (port ignored) is the address of a per-network proxy.
bool IsProxy(const CNetAddr& addr);

// ---------------------------------------------------------------------------
// Outbound sockets
// ---------------------------------------------------------------------------

// A socket is a plain descriptor; INVALID_SOCKET stands for none.
typedef int SOCKET;
static const SOCKET INVALID_SOCKET = -1;

static const int DEFAULT_CONNECT_TIMEOUT = 5000;
// Milliseconds an outbound connect may take (start-up sets it from -timeout).
// The SOCKS handshake's reads and writes are each bounded by the same time.
extern int nConnectTimeout;
// Whether names may be resolved with DNS (start-up sets it from -dns).
extern bool fNameLookup;

// Closes the socket if it is open and sets it to INVALID_SOCKET.
void CloseSocket(SOCKET& hSocket);

// Connects to addrDest, through the SOCKS proxy of its network when one is
// set, within nTimeout ms for the connect and for each step of the proxy
// handshake. On success hSocketRet is a connected blocking socket (the
// caller's to close); on failure it is INVALID_SOCKET and the reason is
// logged.
bool ConnectSocket(const CService& addrDest, SOCKET& hSocketRet, int nTimeout);
// Connects to "host[:port]" (portDefault when the text has none). A name is
// resolved here (DNS only when fNameLookup and no name proxy is set); a name
// that does not resolve goes to the name proxy as a SOCKS5 domain name. addr
// receives the resolved destination, or 0.0.0.0:0 when the name was left to
// the proxy or nothing could be done.
bool ConnectSocketByName(CService& addr, SOCKET& hSocketRet, const char* pszDest, int portDefault, int nTimeout);

// The system's text for an error number, then " (number)".
std::string NetworkErrorString(int err);

#endif // TAVRIN_NETBASE_H
