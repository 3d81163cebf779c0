#ifndef TAVRIN_NETBASE_H
#define TAVRIN_NETBASE_H

// Network address values. Every kind of address shares one 16-byte form (IPv6,
// with IPv4 and the overlay networks mapped into it), so peer records, the
// address manager and the ban list carry them alike. Name resolution lives with
// the network code; nothing here does a DNS query.

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>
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
// covers the same addresses as its network form (1.2.3.0/24).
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
    // (bytes 12..15) of mask is used.
    CSubNet(const CNetAddr& addr, const CNetAddr& mask);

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

#endif // TAVRIN_NETBASE_H
