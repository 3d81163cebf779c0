/*
 * Stores an IPv4, IPv6, Tor or I2P address in one 16-byte array, classifies it by comparing prefix
 * bytes, and builds endpoints, subnets, name lookup and outbound TCP connections on top of that.
 * Text passes through SplitHostPort and LookupIntern, which tries the overlay names first and then
 * getaddrinfo. ConnectSocket picks the proxy stored for the destination's network, or connects
 * directly, while ConnectSocketByName can hand an unresolved name to the name proxy. The proxy
 * settings are shared state under cs_proxyInfos and are copied out before network work starts. The
 * connecting functions set the returned socket to INVALID_SOCKET first and fill it in only after
 * full success, including the proxy handshake.
 */
#include "netbase.h"

#include "check.h"
#include "util.h"
#include "utilstrencodings.h"

#include <openssl/sha.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

static const unsigned char pchIPv4[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
// Six-byte prefixes that mark overlay addresses; the ten bytes after them hold the decoded name.
// Both begin with 0xFD and so also match IsRFC4193, which is why IsRoutable has to exempt them.
static const unsigned char pchOnionCat[] = {0xFD, 0x87, 0xD8, 0x7E, 0xEB, 0x43};
static const unsigned char pchGarliCat[] = {0xFD, 0x60, 0xDB, 0x4D, 0xDD, 0xB5};

// ---------------------------------------------------------------------------
// CNetAddr
// ---------------------------------------------------------------------------

void CNetAddr::Init()
{
    memset(ip, 0, sizeof(ip));
}

void CNetAddr::SetIP(const CNetAddr& ipIn)
{
    memcpy(ip, ipIn.ip, sizeof(ip));
}

// Expects ip_in to point at 4 bytes for NET_IPV4 and 16 bytes for NET_IPV6, already in network
// order. Either case writes the whole array, so a constructor that calls this needs no Init first.
void CNetAddr::SetRaw(Network network, const uint8_t* ip_in)
{
    switch (network) {
    case NET_IPV4:
        memcpy(ip, pchIPv4, 12);
        memcpy(ip + 12, ip_in, 4);
        break;
    case NET_IPV6:
        memcpy(ip, ip_in, 16);
        break;
    default:
        // The negated string literal is a null test on a non-null pointer, hence false, so the
        // assertion fires for every other network and shows the text.
        ALWAYS_ASSERT(!"invalid network");
    }
}

static bool EndsWith(const std::string& str, const std::string& suffix)
{
    // The size test must come first: the subtraction is unsigned and would wrap for a string
    // shorter than the suffix.
    return str.size() >= suffix.size() && str.compare(str.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Accepts an overlay name and stores its prefix plus the ten decoded bytes. On false the address
// is left as it was, since ip is written only after the decoded length has been checked. The
// suffix comparison is case-sensitive.
bool CNetAddr::SetSpecial(const std::string& strName)
{
    const unsigned char* prefix = nullptr;
    size_t nSuffix = 0;
    if (strName.size() > 6 && EndsWith(strName, ".onion")) {
        prefix = pchOnionCat;
        // Length of the suffix to cut off: 6 for ".onion", 11 for ".oc.b32.i2p". The size tests
        // above demand at least one character before it.
        nSuffix = 6;
    } else if (strName.size() > 11 && EndsWith(strName, ".oc.b32.i2p")) {
        prefix = pchGarliCat;
        nSuffix = 11;
    } else {
        return false;
    }
    // Base32 carries 5 bits per character, so a 16-character label gives the required 80 bits, or
    // 10 bytes. A 56-character label decodes to 35 bytes and is turned down by the size check.
    std::vector<unsigned char> vchAddr = DecodeBase32(strName.substr(0, strName.size() - nSuffix).c_str());
    if (vchAddr.size() != 16 - 6)
        return false;
    memcpy(ip, prefix, 6);
    for (unsigned int i = 0; i < 16 - 6; i++)
        ip[i + 6] = vchAddr[i];
    return true;
}

CNetAddr::CNetAddr()
{
    Init();
}

CNetAddr::CNetAddr(const struct in_addr& ipv4Addr)
{
    SetRaw(NET_IPV4, (const uint8_t*)&ipv4Addr);
}

CNetAddr::CNetAddr(const struct in6_addr& ipv6Addr)
{
    SetRaw(NET_IPV6, (const uint8_t*)&ipv6Addr);
}

// Parses a numeric address or overlay name, and resolves a host name only when fAllowLookup is
// set. There is no error result: after a failure the address stays all zero, which IsValid
// rejects, so callers test that.
CNetAddr::CNetAddr(const char* pszIp, bool fAllowLookup)
{
    Init();
    std::vector<CNetAddr> vIP;
    if (LookupHost(pszIp, vIP, 1, fAllowLookup))
        *this = vIP[0];
}

CNetAddr::CNetAddr(const std::string& strIp, bool fAllowLookup) : CNetAddr(strIp.c_str(), fAllowLookup)
{
}

unsigned int CNetAddr::GetByte(int n) const
{
    return ip[15 - n];
}

bool CNetAddr::IsIPv4() const
{
    return memcmp(ip, pchIPv4, sizeof(pchIPv4)) == 0;
}

// Defined by exclusion, so 6to4, Teredo and even the unspecified address count as IPv6 here.
// GetSockAddr depends on the overlay exclusion, because those 16 bytes are not an address the
// kernel could connect to.
bool CNetAddr::IsIPv6() const
{
    return !IsIPv4() && !IsTor() && !IsI2P();
}

bool CNetAddr::IsRFC1918() const
{
    return IsIPv4() && (GetByte(3) == 10 || (GetByte(3) == 192 && GetByte(2) == 168) ||
                        (GetByte(3) == 172 && (GetByte(2) >= 16 && GetByte(2) <= 31)));
}

bool CNetAddr::IsRFC3927() const
{
    return IsIPv4() && (GetByte(3) == 169 && GetByte(2) == 254);
}

bool CNetAddr::IsRFC3849() const
{
    return GetByte(15) == 0x20 && GetByte(14) == 0x01 && GetByte(13) == 0x0D && GetByte(12) == 0xB8;
}

// 6to4, 2002::/16. The IPv4 address is embedded directly behind the prefix, in ip[2] to ip[5],
// which is where GetGroup picks it up.
bool CNetAddr::IsRFC3964() const
{
    return GetByte(15) == 0x20 && GetByte(14) == 0x02;
}

bool CNetAddr::IsRFC6052() const
{
    static const unsigned char pchRFC6052[] = {0, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0};
    return memcmp(ip, pchRFC6052, sizeof(pchRFC6052)) == 0;
}

// Teredo, 2001::/32. GetNetwork still reports such an address as NET_IPV6; GetExtNetwork gives it
// a class of its own.
bool CNetAddr::IsRFC4380() const
{
    return GetByte(15) == 0x20 && GetByte(14) == 0x01 && GetByte(13) == 0 && GetByte(12) == 0;
}

bool CNetAddr::IsRFC4862() const
{
    static const unsigned char pchRFC4862[] = {0xFE, 0x80, 0, 0, 0, 0, 0, 0};
    return memcmp(ip, pchRFC4862, sizeof(pchRFC4862)) == 0;
}

// Unique local range fc00::/7. Masking off the lowest bit lets both 0xFC and 0xFD match, the
// second of which is also the first byte of the overlay prefixes.
bool CNetAddr::IsRFC4193() const
{
    return (GetByte(15) & 0xFE) == 0xFC;
}

bool CNetAddr::IsRFC6145() const
{
    static const unsigned char pchRFC6145[] = {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0};
    return memcmp(ip, pchRFC6145, sizeof(pchRFC6145)) == 0;
}

// The range is 2001:10::/28, so only the high half of the fourth byte is compared: 2001:1f::
// matches and 2001:20:: does not.
bool CNetAddr::IsRFC4843() const
{
    return GetByte(15) == 0x20 && GetByte(14) == 0x01 && GetByte(13) == 0x00 && (GetByte(12) & 0xF0) == 0x10;
}

bool CNetAddr::IsTor() const
{
    return memcmp(ip, pchOnionCat, sizeof(pchOnionCat)) == 0;
}

bool CNetAddr::IsI2P() const
{
    return memcmp(ip, pchGarliCat, sizeof(pchGarliCat)) == 0;
}

bool CNetAddr::IsLocal() const
{
    // IPv4 loopback and "this network"
    if (IsIPv4() && (GetByte(3) == 127 || GetByte(3) == 0))
        return true;

    // IPv6 loopback (::1/128)
    static const unsigned char pchLocal[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return memcmp(ip, pchLocal, 16) == 0;
}

bool CNetAddr::IsMulticast() const
{
    return (IsIPv4() && (GetByte(3) & 0xF0) == 0xE0) || (GetByte(15) == 0xFF);
}

// Tells whether the bytes can denote a single host at all. Private and loopback addresses pass
// here and are sorted out by IsRoutable. The default-constructed, all-zero address fails, which
// makes it usable as a "nothing found" value.
bool CNetAddr::IsValid() const
{
    // An IPv4 address written into the middle of the IPv6 space: the tail of
    // the IPv4 prefix starting at byte 3 would be a misparse of 16 bytes.
    if (memcmp(ip, pchIPv4 + 3, sizeof(pchIPv4) - 3) == 0)
        return false;

    // unspecified IPv6 address (::/128)
    static const unsigned char ipNone[16] = {};
    if (memcmp(ip, ipNone, 16) == 0)
        return false;

    // documentation IPv6 address
    if (IsRFC3849())
        return false;

    // The two wildcard values are all ones and all zeros, so their byte order makes no difference
    // to memcmp.
    if (IsIPv4()) {
        // INADDR_NONE and INADDR_ANY
        uint32_t ipNone4 = INADDR_NONE;
        if (memcmp(ip + 12, &ipNone4, 4) == 0)
            return false;
        uint32_t ipAny4 = INADDR_ANY;
        if (memcmp(ip + 12, &ipAny4, 4) == 0)
            return false;
    }
    return true;
}

// An address is routable when it is valid and outside the private, link-local, unique local,
// ORCHID and loopback ranges. Tor and I2P addresses lie inside the unique local range by their
// first byte and would be lost without the exemption.
bool CNetAddr::IsRoutable() const
{
    return IsValid() &&
           !(IsRFC1918() || IsRFC3927() || IsRFC4862() || (IsRFC4193() && !IsTor() && !IsI2P()) || IsRFC4843() ||
             IsLocal());
}

enum Network CNetAddr::GetNetwork() const
{
    if (!IsRoutable())
        return NET_UNROUTABLE;
    if (IsIPv4())
        return NET_IPV4;
    if (IsTor())
        return NET_TOR;
    if (IsI2P())
        return NET_I2P;
    return NET_IPV6;
}

// Overlay addresses are turned back into the name form that SetSpecial accepts. Others go through
// getnameinfo with NI_NUMERICHOST, which formats without a DNS query; the hand-written formats
// below serve as a fallback when that call fails.
std::string CNetAddr::ToStringIP() const
{
    if (IsTor())
        return EncodeBase32(&ip[6], 10) + ".onion";
    if (IsI2P())
        return EncodeBase32(&ip[6], 10) + ".oc.b32.i2p";
    CService serv(*this, 0);
    struct sockaddr_storage sockaddr;
    socklen_t socklen = sizeof(sockaddr);
    if (serv.GetSockAddr((struct sockaddr*)&sockaddr, &socklen)) {
        char name[1025] = "";
        if (!getnameinfo((const struct sockaddr*)&sockaddr, socklen, name, sizeof(name), nullptr, 0, NI_NUMERICHOST))
            return std::string(name);
    }
    if (IsIPv4())
        return strprintf("%u.%u.%u.%u", GetByte(3), GetByte(2), GetByte(1), GetByte(0));
    return strprintf("%x:%x:%x:%x:%x:%x:%x:%x", GetByte(15) << 8 | GetByte(14), GetByte(13) << 8 | GetByte(12),
                     GetByte(11) << 8 | GetByte(10), GetByte(9) << 8 | GetByte(8), GetByte(7) << 8 | GetByte(6),
                     GetByte(5) << 8 | GetByte(4), GetByte(3) << 8 | GetByte(2), GetByte(1) << 8 | GetByte(0));
}

std::string CNetAddr::ToString() const
{
    return ToStringIP();
}

bool operator==(const CNetAddr& a, const CNetAddr& b)
{
    return memcmp(a.ip, b.ip, 16) == 0;
}

bool operator!=(const CNetAddr& a, const CNetAddr& b)
{
    return memcmp(a.ip, b.ip, 16) != 0;
}

// Byte-wise order over the stored form, with no numeric or network meaning beyond that. It gives a
// strict total order that agrees with operator==, so addresses can serve as keys of ordered
// containers.
bool operator<(const CNetAddr& a, const CNetAddr& b)
{
    return memcmp(a.ip, b.ip, 16) < 0;
}

// Succeeds only for IPv4-mapped addresses and leaves the output untouched otherwise. The bytes are
// already in network order, as in_addr expects.
bool CNetAddr::GetInAddr(struct in_addr* pipv4Addr) const
{
    if (!IsIPv4())
        return false;
    memcpy(pipv4Addr, ip + 12, 4);
    return true;
}

bool CNetAddr::GetIn6Addr(struct in6_addr* pipv6Addr) const
{
    memcpy(pipv6Addr, ip, 16);
    return true;
}

std::vector<unsigned char> CNetAddr::GetGroup() const
{
    std::vector<unsigned char> vchRet;
    int nClass = NET_IPV6;
    int nStartByte = 0;
    // The default of 16 bits is the one used by the IPv4 branches, which set only the class and
    // the start byte.
    int nBits = 16;

    if (!IsRoutable()) {
        // all unroutable addresses belong to the same group
        nClass = NET_UNROUTABLE;
        // With no bits left, the result is the class byte alone, hence equal for all these
        // addresses.
        nBits = 0;
    } else if (IsIPv4() || IsRFC6145() || IsRFC6052()) {
        // the IPv4 part, /16
        nClass = NET_IPV4;
        nStartByte = 12;
    } else if (IsRFC3964()) {
        // 6to4: the embedded IPv4 address, /16
        nClass = NET_IPV4;
        nStartByte = 2;
    } else if (IsRFC4380()) {
        // Teredo: the client's IPv4 address is stored inverted in the last 4 bytes
        vchRet.push_back(NET_IPV4);
        vchRet.push_back(GetByte(3) ^ 0xFF);
        vchRet.push_back(GetByte(2) ^ 0xFF);
        return vchRet;
    } else if (IsTor()) {
        nClass = NET_TOR;
        nStartByte = 6;
        // Overlay names are grouped by the first four bits after the six-byte prefix, which gives
        // 16 groups for each overlay network.
        nBits = 4;
    } else if (IsI2P()) {
        nClass = NET_I2P;
        nStartByte = 6;
        nBits = 4;
    } else if (GetByte(15) == 0x20 && GetByte(14) == 0x01 && GetByte(13) == 0x04 && GetByte(12) == 0x70) {
        // Hurricane Electric hands out /36s
        nBits = 36;
    } else {
        // other IPv6: /32
        nBits = 32;
    }

    vchRet.push_back((unsigned char)nClass);
    // Whole bytes are copied first; nStartByte indexes ip directly, and 15 - nStartByte converts
    // it to the reversed numbering of GetByte.
    while (nBits >= 8) {
        vchRet.push_back(GetByte(15 - nStartByte));
        nStartByte++;
        nBits -= 8;
    }
    // A partial byte keeps its upper nBits and gets ones below, so addresses differing only in the
    // ignored bits agree. With 36 bits, 2001:470:1234:: gives 20 01 04 70 and then 0x12 | 0x0F =
    // 0x1F.
    if (nBits > 0)
        vchRet.push_back((unsigned char)(GetByte(15 - nStartByte) | ((1 << (8 - nBits)) - 1)));
    return vchRet;
}

// Double SHA-256 over the 16 address bytes, of which the first eight result bytes are read as a
// little-endian number. The loop runs from byte 7 down so that hash2[0] ends up lowest, and the
// value does not depend on the host's byte order.
uint64_t CNetAddr::GetHash() const
{
    unsigned char hash1[SHA256_DIGEST_LENGTH];
    unsigned char hash2[SHA256_DIGEST_LENGTH];
    SHA256(ip, 16, hash1);
    SHA256(hash1, sizeof(hash1), hash2);
    uint64_t nRet = 0;
    for (int i = 7; i >= 0; i--)
        nRet = (nRet << 8) | hash2[i];
    return nRet;
}

void CNetAddr::print() const
{
    LogPrintf("CNetAddr(%s)\n", ToString().c_str());
}

// Classes of GetReachabilityFrom beyond the Network values.
static const int NET_UNKNOWN = NET_MAX + 0;
static const int NET_TEREDO = NET_MAX + 1;

// Extends GetNetwork for the reachability table: a null pointer becomes NET_UNKNOWN, and Teredo is
// separated from native IPv6. Both extra values start at NET_MAX, so they cannot collide with a
// Network and must not be used to index proxyInfo.
static int GetExtNetwork(const CNetAddr* addr)
{
    if (addr == nullptr)
        return NET_UNKNOWN;
    if (addr->IsRFC4380())
        return NET_TEREDO;
    return addr->GetNetwork();
}

// Rates how well this address can be reached by the given partner; a null partner means nothing is
// known about it. The outer switch takes the partner's network and the inner one ours. Pairs
// without an entry get REACH_DEFAULT, while an unroutable address of ours gets REACH_NONE whatever
// the partner is.
int CNetAddr::GetReachabilityFrom(const CNetAddr* paddrPartner) const
{
    if (!IsRoutable())
        return REACH_NONE;

    int ourNet = GetExtNetwork(this);
    int theirNet = GetExtNetwork(paddrPartner);
    // These three forms carry IPv4 inside IPv6. The flag matters only when both sides are IPv6:
    // our 2002:102:304::1 then rates as REACH_IPV6_TUNNEL and not as REACH_IPV6_NATIVE.
    bool fTunnel = IsRFC3964() || IsRFC6052() || IsRFC6145();

    switch (theirNet) {
    case NET_IPV4:
        switch (ourNet) {
        default:
            return REACH_DEFAULT;
        case NET_IPV4:
            return REACH_IPV4;
        }
    case NET_IPV6:
        switch (ourNet) {
        default:
            return REACH_DEFAULT;
        case NET_TEREDO:
            return REACH_TEREDO;
        case NET_IPV4:
            return REACH_IPV4;
        case NET_IPV6:
            return fTunnel ? REACH_IPV6_TUNNEL : REACH_IPV6_NATIVE;
        }
    case NET_TOR:
        switch (ourNet) {
        default:
            return REACH_DEFAULT;
        case NET_IPV4:
            return REACH_IPV4; // Tor users can connect to IPv4 as well
        case NET_TOR:
            return REACH_PRIVATE;
        }
    case NET_I2P:
        switch (ourNet) {
        default:
            return REACH_DEFAULT;
        case NET_I2P:
            return REACH_PRIVATE;
        }
    case NET_TEREDO:
        switch (ourNet) {
        default:
            return REACH_DEFAULT;
        case NET_TEREDO:
            return REACH_TEREDO;
        case NET_IPV6:
            return REACH_IPV6_TUNNEL;
        case NET_IPV4:
            return REACH_IPV4;
        }
    case NET_UNKNOWN:
    case NET_UNROUTABLE:
    default:
        switch (ourNet) {
        default:
            return REACH_DEFAULT;
        case NET_TEREDO:
            return REACH_TEREDO;
        case NET_IPV6:
            return REACH_IPV6_TUNNEL;
        case NET_IPV4:
            return REACH_IPV4;
        case NET_I2P:
            return REACH_PRIVATE; // overlay network users can connect to all overlay networks
        case NET_TOR:
            return REACH_PRIVATE;
        }
    }
}

// ---------------------------------------------------------------------------
// CService
// ---------------------------------------------------------------------------

void CService::Init()
{
    // Resets only the port; the address part is cleared by the CNetAddr constructor.
    port = 0;
}

CService::CService()
{
    Init();
}

CService::CService(const CNetAddr& cip, unsigned short portIn) : CNetAddr(cip), port(portIn)
{
}

CService::CService(const struct in_addr& ipv4Addr, unsigned short portIn) : CNetAddr(ipv4Addr), port(portIn)
{
}

CService::CService(const struct in6_addr& ipv6Addr, unsigned short portIn) : CNetAddr(ipv6Addr), port(portIn)
{
}

// The port is kept in host byte order inside the class, so it is converted here and back again in
// GetSockAddr. The family is asserted because the caller's cast alone decides how the bytes are
// read.
CService::CService(const struct sockaddr_in& addr) : CNetAddr(addr.sin_addr), port(ntohs(addr.sin_port))
{
    ALWAYS_ASSERT(addr.sin_family == AF_INET);
}

CService::CService(const struct sockaddr_in6& addr) : CNetAddr(addr.sin6_addr), port(ntohs(addr.sin6_port))
{
    ALWAYS_ASSERT(addr.sin6_family == AF_INET6);
}

CService::CService(const char* pszIpPort, bool fAllowLookup) : CService(pszIpPort, 0, fAllowLookup)
{
}

// A failed lookup leaves the all-zero address with port 0, even when portDefault is not zero,
// because the object is replaced only as a whole.
CService::CService(const char* pszIpPort, int portDefault, bool fAllowLookup)
{
    Init();
    CService ip;
    if (Lookup(pszIpPort, ip, portDefault, fAllowLookup))
        *this = ip;
}

CService::CService(const std::string& strIpPort, bool fAllowLookup) : CService(strIpPort.c_str(), 0, fAllowLookup)
{
}

CService::CService(const std::string& strIpPort, int portDefault, bool fAllowLookup)
    : CService(strIpPort.c_str(), portDefault, fAllowLookup)
{
}

// The family field decides which structure paddr really points to, so the memory behind it must be
// as large as that structure. For another family the object keeps its old value.
bool CService::SetSockAddr(const struct sockaddr* paddr)
{
    switch (paddr->sa_family) {
    case AF_INET:
        *this = CService(*(const struct sockaddr_in*)paddr);
        return true;
    case AF_INET6:
        *this = CService(*(const struct sockaddr_in6*)paddr);
        return true;
    default:
        return false;
    }
}

unsigned short CService::GetPort() const
{
    return port;
}

void CService::SetPort(unsigned short portIn)
{
    port = portIn;
}

bool operator==(const CService& a, const CService& b)
{
    return (CNetAddr)a == (CNetAddr)b && a.port == b.port;
}

bool operator!=(const CService& a, const CService& b)
{
    return !(a == b);
}

// Orders by address first and by port within the same address, consistent with operator==.
bool operator<(const CService& a, const CService& b)
{
    return (CNetAddr)a < (CNetAddr)b || ((CNetAddr)a == (CNetAddr)b && a.port < b.port);
}

// On entry *addrlen is the room available at paddr, on success the size actually used. Tor and I2P
// addresses fail here because they have no sockaddr form, which is how ConnectSocketDirectly comes
// to refuse them.
bool CService::GetSockAddr(struct sockaddr* paddr, socklen_t* addrlen) const
{
    if (IsIPv4()) {
        if (*addrlen < (socklen_t)sizeof(struct sockaddr_in))
            return false;
        *addrlen = sizeof(struct sockaddr_in);
        struct sockaddr_in* paddrin = (struct sockaddr_in*)paddr;
        // Zeroing clears the padding, and in the IPv6 case also the flow label and scope id, which
        // are not set separately.
        memset(paddrin, 0, *addrlen);
        if (!GetInAddr(&paddrin->sin_addr))
            return false;
        paddrin->sin_family = AF_INET;
        paddrin->sin_port = htons(port);
        return true;
    }
    if (IsIPv6()) {
        if (*addrlen < (socklen_t)sizeof(struct sockaddr_in6))
            return false;
        *addrlen = sizeof(struct sockaddr_in6);
        struct sockaddr_in6* paddrin6 = (struct sockaddr_in6*)paddr;
        memset(paddrin6, 0, *addrlen);
        if (!GetIn6Addr(&paddrin6->sin6_addr))
            return false;
        paddrin6->sin6_family = AF_INET6;
        paddrin6->sin6_port = htons(port);
        return true;
    }
    return false;
}

// Fixed 18-byte form: the 16 address bytes, then the port with its high byte first. Port 8333 is
// 0x208D and is stored as 0x20, 0x8D.
std::vector<unsigned char> CService::GetKey() const
{
    std::vector<unsigned char> vKey(18);
    memcpy(vKey.data(), ip, 16);
    vKey[16] = (unsigned char)(port / 0x100);
    vKey[17] = (unsigned char)(port & 0x0FF);
    return vKey;
}

std::string CService::ToStringPort() const
{
    return strprintf("%u", port);
}

// IPv6 text contains colons itself, so it is bracketed to keep the port separable: [::1]:80.
// SplitHostPort reads both forms back.
std::string CService::ToStringIPPort() const
{
    if (IsIPv4() || IsTor() || IsI2P())
        return ToStringIP() + ":" + ToStringPort();
    return "[" + ToStringIP() + "]:" + ToStringPort();
}

std::string CService::ToString() const
{
    return ToStringIPPort();
}

void CService::print() const
{
    LogPrintf("CService(%s)\n", ToString().c_str());
}

// ---------------------------------------------------------------------------
// CSubNet
// ---------------------------------------------------------------------------

CSubNet::CSubNet() : valid(false)
{
    memset(netmask, 0, sizeof(netmask));
}

// An all-ones mask makes a range that holds just this one address.
CSubNet::CSubNet(const CNetAddr& addr) : network(addr), valid(addr.IsValid())
{
    memset(netmask, 0xFF, sizeof(netmask));
}

// Clears the host bits of the stored network, so that Match and ToString agree
// with what the range covers.
static void ReduceByMask(unsigned char* pnet, const uint8_t* mask)
{
    for (int i = 0; i < 16; i++)
        pnet[i] &= mask[i];
}

CSubNet::CSubNet(const CNetAddr& addr, int32_t nBits) : network(addr), valid(addr.IsValid())
{
    memset(netmask, 0xFF, sizeof(netmask));
    const int nAstartofs = network.IsIPv4() ? 12 : 0;
    const int32_t nMaxBits = network.IsIPv4() ? 32 : 128;
    if (nBits < 0 || nBits > nMaxBits) {
        valid = false;
        return;
    }
    // Clear bit positions nBits (+96 for IPv4) and up.
    for (int k = nBits + nAstartofs * 8; k < 128; k++)
        netmask[k / 8] &= (uint8_t) ~(1 << (7 - k % 8));
    unsigned char pnet[16];
    memcpy(pnet, network.GetRawBytes(), 16);
    ReduceByMask(pnet, netmask);
    // NET_IPV6 here means "take all 16 bytes as they are". An IPv4 network stays IPv4, because its
    // first twelve mask bytes are 0xFF and preserve the mapped prefix.
    network.SetRaw(NET_IPV6, pnet);
}

// Takes an explicit mask, which need not be contiguous. An IPv4 address requires an IPv4 mask, and
// then only the last four bytes are copied, so the 0xFF bytes over the mapped prefix remain in
// force.
CSubNet::CSubNet(const CNetAddr& addr, const CNetAddr& mask)
    : network(addr), valid(addr.IsValid() && (!addr.IsIPv4() || mask.IsIPv4()))
{
    memset(netmask, 0xFF, sizeof(netmask));
    const int nAstartofs = network.IsIPv4() ? 12 : 0;
    for (int x = nAstartofs; x < 16; x++)
        netmask[x] = mask.GetRawBytes()[x];
    unsigned char pnet[16];
    memcpy(pnet, network.GetRawBytes(), 16);
    ReduceByMask(pnet, netmask);
    network.SetRaw(NET_IPV6, pnet);
}

// Accepts an address alone, address/bits or address/mask. The delegated default constructor leaves
// the object invalid, so each failed step can simply return. Only the address part may be resolved
// by name.
CSubNet::CSubNet(const std::string& strSubnet, bool fAllowLookup) : CSubNet()
{
    const size_t nSlash = strSubnet.find_last_of('/');
    const std::string strAddress = strSubnet.substr(0, nSlash);
    std::vector<CNetAddr> vIP;
    if (!LookupHost(strAddress.c_str(), vIP, 1, fAllowLookup))
        return;
    if (nSlash == std::string::npos) {
        *this = CSubNet(vIP[0]);
        return;
    }
    const std::string strNetmask = strSubnet.substr(nSlash + 1);
    int32_t nBits = 0;
    if (ParseInt32(strNetmask, &nBits)) {
        *this = CSubNet(vIP[0], nBits);
        return;
    }
    std::vector<CNetAddr> vMask;
    if (LookupHostNumeric(strNetmask.c_str(), vMask, 1))
        *this = CSubNet(vIP[0], vMask[0]);
}

bool CSubNet::Match(const CNetAddr& addr) const
{
    if (!valid || !addr.IsValid())
        return false;
    const unsigned char* pa = addr.GetRawBytes();
    const unsigned char* pn = network.GetRawBytes();
    // The network side is masked too: a record read from disk may carry host
    // bits.
    for (int x = 0; x < 16; ++x)
        if ((pa[x] & netmask[x]) != (pn[x] & netmask[x]))
            return false;
    return true;
}

// Prefix length of one mask byte, or -1 when it is not of the form 1..10..0.
static inline int NetmaskBits(uint8_t x)
{
    switch (x) {
    case 0x00: return 0;
    case 0x80: return 1;
    case 0xc0: return 2;
    case 0xe0: return 3;
    case 0xf0: return 4;
    case 0xf8: return 5;
    case 0xfc: return 6;
    case 0xfe: return 7;
    case 0xff: return 8;
    default: return -1;
    }
}

std::string CSubNet::ToString() const
{
    // Count the leading one bits of the mask and check that all are leading.
    bool fValidPrefix = true;
    int nCidr = 0;
    // IPv4 skips the twelve prefix bytes, so the count stays within 0 to 32.
    int i = network.IsIPv4() ? 12 : 0;
    for (; i < 16 && netmask[i] == 0xff; ++i)
        nCidr += 8;
    if (i < 16) {
        int bits = NetmaskBits(netmask[i]);
        if (bits < 0)
            fValidPrefix = false;
        else
            nCidr += bits;
        // The partial byte has been handled; every byte after it must be zero for the mask to be a
        // prefix.
        ++i;
    }
    for (; i < 16 && fValidPrefix; ++i)
        if (netmask[i] != 0x00)
            fValidPrefix = false;

    std::string strNetmask;
    if (fValidPrefix) {
        strNetmask = strprintf("%u", nCidr);
    } else if (network.IsIPv4()) {
        strNetmask = strprintf("%u.%u.%u.%u", netmask[12], netmask[13], netmask[14], netmask[15]);
    } else {
        strNetmask = strprintf("%x:%x:%x:%x:%x:%x:%x:%x", netmask[0] << 8 | netmask[1], netmask[2] << 8 | netmask[3],
                               netmask[4] << 8 | netmask[5], netmask[6] << 8 | netmask[7],
                               netmask[8] << 8 | netmask[9], netmask[10] << 8 | netmask[11],
                               netmask[12] << 8 | netmask[13], netmask[14] << 8 | netmask[15]);
    }
    return network.ToStringIP() + "/" + strNetmask;
}

bool CSubNet::IsValid() const
{
    return valid;
}

bool operator==(const CSubNet& a, const CSubNet& b)
{
    return a.valid == b.valid && a.network == b.network && !memcmp(a.netmask, b.netmask, 16);
}

bool operator!=(const CSubNet& a, const CSubNet& b)
{
    return !(a == b);
}

bool operator<(const CSubNet& a, const CSubNet& b)
{
    return (a.network < b.network || (a.network == b.network && memcmp(a.netmask, b.netmask, 16) < 0));
}

// ---------------------------------------------------------------------------
// Name resolution
// ---------------------------------------------------------------------------

enum Network ParseNetwork(std::string net)
{
    for (char& c : net)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    if (net == "ipv4")
        return NET_IPV4;
    if (net == "ipv6")
        return NET_IPV6;
    if (net == "tor")
        return NET_TOR;
    if (net == "i2p")
        return NET_I2P;
    return NET_UNROUTABLE;
}

// Splits "host:port" without checking the host. portOut is written only when a port from 1 to
// 65535 is found, so the caller must preset it with its default.
void SplitHostPort(std::string in, int& portOut, std::string& hostOut)
{
    size_t colon = in.find_last_of(':');
    // A port only after a lone colon, or after "]" of a bracketed address;
    // "::1" is an address, not host ":" and port 1.
    bool fHaveColon = colon != in.npos;
    // Reading in[colon - 1] is fine at colon 0, because in[0] is then the colon and the first
    // comparison already fails.
    bool fBracketed = fHaveColon && (in[0] == '[' && in[colon - 1] == ']');
    bool fMultiColon = fHaveColon && (in.find_last_of(':', colon - 1) != in.npos);
    if (fHaveColon && (colon == 0 || fBracketed || !fMultiColon)) {
        const char* pszPort = in.c_str() + colon + 1;
        char* endp = nullptr;
        long n = strtol(pszPort, &endp, 10);
        // The rest of the string must be numeric in full; with "host:abc" nothing is cut off and
        // the whole text stays the host. "host:" parses as 0, so the colon is removed and the
        // default port is kept.
        if (endp && *endp == 0 && (int)n >= 0) {
            in = in.substr(0, colon);
            // A value such as 70000 is removed from the host text but does not replace the default
            // port.
            if (n > 0 && n < 0x10000)
                portOut = (int)n;
        }
    }
    // Brackets are stripped whether or not a port followed, so "[::1]" and "[::1]:80" both give
    // "::1".
    if (in.size() > 0 && in[0] == '[' && in[in.size() - 1] == ']')
        hostOut = in.substr(1, in.size() - 2);
    else
        hostOut = in;
}

static bool LookupIntern(const char* pszName, std::vector<CNetAddr>& vIP, unsigned int nMaxSolutions,
                         bool fAllowLookup)
{
    vIP.clear();

    {
        CNetAddr addr;
        // Overlay names have to be caught before getaddrinfo, which would otherwise send them to
        // the ordinary DNS resolver.
        if (addr.SetSpecial(std::string(pszName))) {
            vIP.push_back(addr);
            return true;
        }
    }

    struct addrinfo aiHint;
    memset(&aiHint, 0, sizeof(struct addrinfo));
    aiHint.ai_socktype = SOCK_STREAM;
    aiHint.ai_protocol = IPPROTO_TCP;
    aiHint.ai_family = AF_UNSPEC;
    // AI_NUMERICHOST makes getaddrinfo refuse anything but a literal address, so no DNS traffic
    // arises when lookups are not allowed. AI_ADDRCONFIG limits results to the address families
    // configured on this machine.
    aiHint.ai_flags = fAllowLookup ? AI_ADDRCONFIG : AI_NUMERICHOST;
    struct addrinfo* aiRes = nullptr;
    if (getaddrinfo(pszName, nullptr, &aiHint, &aiRes) != 0)
        return false;

    // An nMaxSolutions of 0 means no limit. Results keep the resolver's order, so callers asking
    // for one address get its preferred one.
    for (struct addrinfo* aiTrav = aiRes; aiTrav != nullptr && (nMaxSolutions == 0 || vIP.size() < nMaxSolutions);
         aiTrav = aiTrav->ai_next) {
        if (aiTrav->ai_family == AF_INET) {
            ALWAYS_ASSERT(aiTrav->ai_addrlen >= sizeof(sockaddr_in));
            vIP.push_back(CNetAddr(((struct sockaddr_in*)(aiTrav->ai_addr))->sin_addr));
        }
        if (aiTrav->ai_family == AF_INET6) {
            ALWAYS_ASSERT(aiTrav->ai_addrlen >= sizeof(sockaddr_in6));
            vIP.push_back(CNetAddr(((struct sockaddr_in6*)(aiTrav->ai_addr))->sin6_addr));
        }
    }
    freeaddrinfo(aiRes);
    // The list can be empty even after a successful call, if it held neither IPv4 nor IPv6
    // entries. Reporting that as failure lets callers use vIP[0] after true.
    return vIP.size() > 0;
}

bool LookupHost(const char* pszName, std::vector<CNetAddr>& vIP, unsigned int nMaxSolutions, bool fAllowLookup)
{
    vIP.clear();
    std::string strHost(pszName);
    if (strHost.empty())
        return false;
    if (strHost.front() == '[' && strHost.back() == ']')
        strHost = strHost.substr(1, strHost.size() - 2);
    return LookupIntern(strHost.c_str(), vIP, nMaxSolutions, fAllowLookup);
}

bool LookupHostNumeric(const char* pszName, std::vector<CNetAddr>& vIP, unsigned int nMaxSolutions)
{
    return LookupHost(pszName, vIP, nMaxSolutions, false);
}

// Resolves "host:port" and gives each address found the same port. SplitHostPort has already
// removed brackets, so LookupIntern is called directly. On failure vAddr keeps its previous
// contents.
bool Lookup(const char* pszName, std::vector<CService>& vAddr, int portDefault, bool fAllowLookup,
            unsigned int nMaxSolutions)
{
    if (pszName[0] == 0)
        return false;
    int port = portDefault;
    std::string hostname;
    SplitHostPort(std::string(pszName), port, hostname);

    std::vector<CNetAddr> vIP;
    if (!LookupIntern(hostname.c_str(), vIP, nMaxSolutions, fAllowLookup))
        return false;
    vAddr.resize(vIP.size());
    for (unsigned int i = 0; i < vIP.size(); i++)
        vAddr[i] = CService(vIP[i], (unsigned short)port);
    return true;
}

// Asks for one result, so vService[0] exists whenever the call succeeds; addr is unchanged on
// failure.
bool Lookup(const char* pszName, CService& addr, int portDefault, bool fAllowLookup)
{
    std::vector<CService> vService;
    if (!Lookup(pszName, vService, portDefault, fAllowLookup, 1))
        return false;
    addr = vService[0];
    return true;
}

bool LookupNumeric(const char* pszName, CService& addr, int portDefault)
{
    return Lookup(pszName, addr, portDefault, false);
}

// ---------------------------------------------------------------------------
// Proxies
// ---------------------------------------------------------------------------

RecursiveMutex cs_proxyInfos;
// One entry per Network, used as the index. The second member is the SOCKS version, where 0 means
// no proxy; static storage starts out zeroed, so none is set at first.
static ProxySetting proxyInfo[NET_MAX] GUARDED_BY(cs_proxyInfos);
static ProxySetting nameProxy GUARDED_BY(cs_proxyInfos);

int nConnectTimeout = DEFAULT_CONNECT_TIMEOUT;
bool fNameLookup = false;

// Version 0 removes the proxy for net, and the address is then not checked. Versions 4 and 5 need
// a valid proxy address; a refused call leaves the previous setting in place.
bool SetProxy(enum Network net, CService addrProxy, int nSocksVersion)
{
    ALWAYS_ASSERT(net >= 0 && net < NET_MAX);
    if (nSocksVersion != 0 && nSocksVersion != 4 && nSocksVersion != 5)
        return false;
    if (nSocksVersion != 0 && !addrProxy.IsValid())
        return false;
    LOCK(cs_proxyInfos);
    proxyInfo[net] = std::make_pair(addrProxy, nSocksVersion);
    return true;
}

// Copies the setting out under the lock, so the caller can connect without holding it. GetNetwork
// results are passed in here, so NET_UNROUTABLE has to lie within the array as well. On false the
// output is not touched.
bool GetProxy(enum Network net, ProxySetting& proxyInfoOut)
{
    ALWAYS_ASSERT(net >= 0 && net < NET_MAX);
    LOCK(cs_proxyInfos);
    if (!proxyInfo[net].second)
        return false;
    proxyInfoOut = proxyInfo[net];
    return true;
}

// Version 4 is refused because names are sent with Socks5 only; the Socks4 request here carries a
// numeric IPv4 address.
bool SetNameProxy(CService addrProxy, int nSocksVersion)
{
    if (nSocksVersion != 0 && nSocksVersion != 5)
        return false;
    if (nSocksVersion != 0 && !addrProxy.IsValid())
        return false;
    LOCK(cs_proxyInfos);
    nameProxy = std::make_pair(addrProxy, nSocksVersion);
    return true;
}

bool GetNameProxy(ProxySetting& nameProxyOut)
{
    LOCK(cs_proxyInfos);
    if (!nameProxy.second)
        return false;
    nameProxyOut = nameProxy;
    return true;
}

bool HaveNameProxy()
{
    LOCK(cs_proxyInfos);
    return nameProxy.second != 0;
}

// Compares only the address and ignores the port, so another service on a proxy's host also counts
// as the proxy. The name proxy is not consulted.
bool IsProxy(const CNetAddr& addr)
{
    LOCK(cs_proxyInfos);
    for (int i = 0; i < NET_MAX; i++) {
        if (proxyInfo[i].second && addr == (const CNetAddr&)proxyInfo[i].first)
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Outbound sockets
// ---------------------------------------------------------------------------

// glibc's strerror_r returns the text (GNU form), others fill the buffer and
// return 0 (POSIX form); either result lands here.
[[maybe_unused]] static const char* StrerrorResult(int nRet, const char* buf)
{
    return nRet == 0 ? buf : "";
}
[[maybe_unused]] static const char* StrerrorResult(const char* pszRet, const char*)
{
    return pszRet ? pszRet : "";
}

static std::string SystemErrorText(int err)
{
    char buf[256];
    // Makes the buffer an empty string from the start, so it can be read even if strerror_r writes
    // nothing into it. The overloads of StrerrorResult are chosen by the return type of that call.
    buf[0] = 0;
    return std::string(StrerrorResult(strerror_r(err, buf, sizeof(buf)), buf));
}

std::string NetworkErrorString(int err)
{
    return strprintf("%s (%d)", SystemErrorText(err).c_str(), err);
}

// Resets the caller's handle, so calling it again does nothing and a reused descriptor number
// cannot be closed by mistake.
void CloseSocket(SOCKET& hSocket)
{
    if (hSocket != INVALID_SOCKET)
        close(hSocket);
    hSocket = INVALID_SOCKET;
}

namespace {

typedef std::chrono::steady_clock HandshakeClock;

// Milliseconds left until deadline, at least 0.
int MillisLeft(HandshakeClock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - HandshakeClock::now()).count();
    // The clamp matters: poll takes a negative timeout as "wait forever", so a passed deadline
    // must become 0, which makes it return at once.
    return left > 0 ? (int)left : 0;
}

// Waits until the socket is ready for the events or the deadline passes.
bool WaitSocket(SOCKET hSocket, short events, HandshakeClock::time_point deadline)
{
    for (;;) {
        struct pollfd pfd = {hSocket, events, 0};
        int nRet = poll(&pfd, 1, MillisLeft(deadline));
        // poll also returns a positive count for an error or hang-up. That counts as ready on
        // purpose: the next send, recv or getsockopt then reports the actual error.
        if (nRet > 0)
            return true;
        // A signal only interrupts the wait. The loop tries again with the time that remains, so
        // repeated signals cannot extend the deadline.
        if (nRet == 0 || errno != EINTR)
            return false;
    }
}

// Moves exactly nLen bytes through one non-blocking call at a time (a send or
// a receive), however the kernel splits them, within nTimeout ms. False on an
// error, a closed connection or the time-out.
template <typename Transfer>
bool TransferAll(SOCKET hSocket, short events, size_t nLen, int nTimeout, Transfer transfer)
{
    // The deadline is fixed once per transfer and partial progress does not renew it. Each step of
    // a handshake makes its own call, however, so a whole handshake may take several times
    // nTimeout.
    const HandshakeClock::time_point deadline = HandshakeClock::now() + std::chrono::milliseconds(nTimeout);
    size_t nDone = 0;
    while (nDone < nLen) {
        // The transfer is tried before waiting, so bytes that are already available need no poll.
        // With nLen 0 the loop is skipped and the result is true.
        ssize_t n = transfer(nDone);
        if (n > 0) {
            nDone += (size_t)n;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (!WaitSocket(hSocket, events, deadline))
                return false;
            continue;
        }
        return false; // 0 on a receive: the proxy closed the connection
    }
    return true;
}

bool SendAll(SOCKET hSocket, const char* pch, size_t nLen, int nTimeout)
{
    return TransferAll(hSocket, POLLOUT, nLen, nTimeout, [&](size_t nDone) {
        // The socket handed over by ConnectSocketDirectly is blocking, so MSG_DONTWAIT is what
        // keeps the deadline effective. MSG_NOSIGNAL turns a write to a closed connection into
        // EPIPE instead of a SIGPIPE that could end the process.
        return send(hSocket, pch + nDone, nLen - nDone, MSG_NOSIGNAL | MSG_DONTWAIT);
    });
}

bool RecvAll(SOCKET hSocket, char* pch, size_t nLen, int nTimeout)
{
    return TransferAll(hSocket, POLLIN, nLen, nTimeout,
                       [&](size_t nDone) { return recv(hSocket, pch + nDone, nLen - nDone, MSG_DONTWAIT); });
}

static const char SOCKS4_USER_ID[] = "user";

// Every failed handshake step closes the proxy socket and reports the reason.
bool CloseAndReport(SOCKET& hSocket, const char* pszReason)
{
    CloseSocket(hSocket);
    return ReportError("%s", pszReason);
}

// Asks the proxy to connect to an IPv4 address. On false the socket has been closed and reset; on
// true the stream stands directly after the reply, ready for the destination's data.
bool Socks4(const CService& addrDest, SOCKET& hSocket, int nTimeout)
{
    LogPrintf("SOCKS4 connecting %s\n", addrDest.ToString().c_str());
    if (!addrDest.IsIPv4())
        return CloseAndReport(hSocket, "Proxy destination is not IPv4");
    struct sockaddr_in addr;
    socklen_t len = sizeof(addr);
    if (!addrDest.GetSockAddr((struct sockaddr*)&addr, &len) || addr.sin_family != AF_INET)
        return CloseAndReport(hSocket, "Cannot get proxy destination address");
    // Version 4, CONNECT, port and address in network order, the user id and
    // its terminating zero.
    char pszSocks4[13] = {4, 1};
    // The request is 13 bytes: version and command, 2 bytes port, 4 bytes address, and "user" with
    // its zero byte. Port and address are copied straight from sockaddr_in because both are
    // already in network order.
    memcpy(pszSocks4 + 2, &addr.sin_port, 2);
    memcpy(pszSocks4 + 4, &addr.sin_addr, 4);
    memcpy(pszSocks4 + 8, SOCKS4_USER_ID, 5);
    if (!SendAll(hSocket, pszSocks4, sizeof(pszSocks4), nTimeout))
        return CloseAndReport(hSocket, "Error sending to proxy");
    char pchRet[8];
    if (!RecvAll(hSocket, pchRet, 8, nTimeout))
        return CloseAndReport(hSocket, "Error reading proxy response");
    // Only the second reply byte decides: 0x5A means granted. All eight bytes are read first,
    // since leftovers would be taken for data from the destination.
    if (pchRet[1] != 0x5a) {
        CloseSocket(hSocket);
        // 5B is the plain refusal; only other codes are worth a line.
        if (pchRet[1] != 0x5b)
            LogPrintf("ERROR: Proxy returned error %d\n", (unsigned char)pchRet[1]);
        return false;
    }
    LogPrintf("SOCKS4 connected %s\n", addrDest.ToString().c_str());
    return true;
}

const char* Socks5ErrorText(unsigned char nCode)
{
    switch (nCode) {
    case 0x01: return "Proxy error: general failure";
    case 0x02: return "Proxy error: connection not allowed";
    case 0x03: return "Proxy error: network unreachable";
    case 0x04: return "Proxy error: host unreachable";
    case 0x05: return "Proxy error: connection refused";
    case 0x06: return "Proxy error: TTL expired";
    case 0x07: return "Proxy error: protocol error";
    case 0x08: return "Proxy error: address type not supported";
    default: return "Proxy error: unknown";
    }
}

// Sends the destination as text, so the proxy does any name resolution and no local DNS query is
// made. Two exchanges take place, method selection and then the connect request; every failure
// closes the socket through CloseAndReport.
bool Socks5(const std::string& strDest, int port, SOCKET& hSocket, int nTimeout)
{
    LogPrintf("SOCKS5 connecting %s\n", strDest.c_str());
    // The request holds the name length in one byte, so 255 is the limit of the format.
    if (strDest.size() > 255)
        return CloseAndReport(hSocket, "Hostname too long");
    // Version 5, one method: no authentication.
    const char pszSocks5Init[] = {0x05, 0x01, 0x00};
    if (!SendAll(hSocket, pszSocks5Init, sizeof(pszSocks5Init), nTimeout))
        return CloseAndReport(hSocket, "Error sending to proxy");
    char pchRet1[2];
    if (!RecvAll(hSocket, pchRet1, 2, nTimeout))
        return CloseAndReport(hSocket, "Error reading proxy response");
    if (pchRet1[0] != 0x05 || pchRet1[1] != 0x00)
        return CloseAndReport(hSocket, "Proxy failed to initialize");
    // CONNECT to a domain name: its length byte, the name, the port big-endian.
    std::string strSocks5("\5\1");
    // Appended as single characters because a zero byte inside the literal above would end the
    // string early.
    strSocks5 += '\000';
    strSocks5 += '\003';
    strSocks5 += static_cast<char>(std::min((int)strDest.size(), 255));
    strSocks5 += strDest;
    strSocks5 += static_cast<char>((port >> 8) & 0xFF);
    strSocks5 += static_cast<char>((port >> 0) & 0xFF);
    if (!SendAll(hSocket, strSocks5.data(), strSocks5.size(), nTimeout))
        return CloseAndReport(hSocket, "Error sending to proxy");
    // Only the fixed part of the reply is read here. Its fourth byte names the address type, on
    // which the length of the rest depends.
    char pchRet2[4];
    if (!RecvAll(hSocket, pchRet2, 4, nTimeout))
        return CloseAndReport(hSocket, "Error reading proxy response");
    if (pchRet2[0] != 0x05)
        return CloseAndReport(hSocket, "Proxy failed to accept request");
    if (pchRet2[1] != 0x00)
        return CloseAndReport(hSocket, Socks5ErrorText((unsigned char)pchRet2[1]));
    if (pchRet2[2] != 0x00)
        return CloseAndReport(hSocket, "Error: malformed proxy response");
    // The bound address and port the proxy reports are read and dropped.
    char pchRet3[256];
    bool fRead = false;
    switch (pchRet2[3]) {
    case 0x01:
        // The address is 4 bytes for IPv4, 16 for IPv6, and for a name one length byte plus that
        // many characters. Reading exactly that much keeps the stream aligned for the caller.
        fRead = RecvAll(hSocket, pchRet3, 4, nTimeout);
        break;
    case 0x04:
        fRead = RecvAll(hSocket, pchRet3, 16, nTimeout);
        break;
    case 0x03: {
        if (!RecvAll(hSocket, pchRet3, 1, nTimeout))
            return CloseAndReport(hSocket, "Error reading from proxy");
        // The cast keeps lengths above 127 from turning negative. The length is saved before the
        // next read overwrites pchRet3[0], and its maximum of 255 fits the 256-byte buffer.
        int nRecv = (unsigned char)pchRet3[0];
        fRead = RecvAll(hSocket, pchRet3, nRecv, nTimeout);
        break;
    }
    default:
        return CloseAndReport(hSocket, "Error: malformed proxy response");
    }
    if (!fRead || !RecvAll(hSocket, pchRet3, 2, nTimeout))
        return CloseAndReport(hSocket, "Error reading from proxy");
    LogPrintf("SOCKS5 connected %s\n", strDest.c_str());
    return true;
}

bool SetBlocking(SOCKET hSocket, bool fBlocking)
{
    // The current flags are read first so that only O_NONBLOCK changes and the others survive.
    int fFlags = fcntl(hSocket, F_GETFL, 0);
    if (fFlags == -1)
        return false;
    fFlags = fBlocking ? (fFlags & ~O_NONBLOCK) : (fFlags | O_NONBLOCK);
    return fcntl(hSocket, F_SETFL, fFlags) != -1;
}

// Opens a TCP connection with no proxy involved, within nTimeout milliseconds. The socket is
// non-blocking only during connect, which is what makes the time-out possible, and each failure
// after its creation closes it.
bool ConnectSocketDirectly(const CService& addrConnect, SOCKET& hSocketRet, int nTimeout)
{
    hSocketRet = INVALID_SOCKET;

    struct sockaddr_storage sockaddr;
    socklen_t len = sizeof(sockaddr);
    if (!addrConnect.GetSockAddr((struct sockaddr*)&sockaddr, &len)) {
        LogPrintf("Cannot connect to %s: unsupported network\n", addrConnect.ToString().c_str());
        return false;
    }

    // Close-on-exec: a notification command run later must not inherit it.
    SOCKET hSocket = socket(((struct sockaddr*)&sockaddr)->sa_family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (hSocket == INVALID_SOCKET)
        return false;
    // Linux has no SO_NOSIGPIPE: every send on the socket passes MSG_NOSIGNAL.
    int set = 1;
    setsockopt(hSocket, IPPROTO_TCP, TCP_NODELAY, (const void*)&set, sizeof(int));
    if (!SetBlocking(hSocket, false)) {
        CloseSocket(hSocket);
        return false;
    }

    if (connect(hSocket, (struct sockaddr*)&sockaddr, len) == -1) {
        // errno is saved at once, because later calls may overwrite it.
        int nErr = errno;
        // EINPROGRESS is the normal answer of a non-blocking connect: the attempt goes on in the
        // background and the outcome is collected below. If connect succeeds immediately, this
        // whole block is skipped.
        if (nErr == EINPROGRESS || nErr == EAGAIN || nErr == EINVAL) {
            const HandshakeClock::time_point deadline = HandshakeClock::now() + std::chrono::milliseconds(nTimeout);
            int nRet;
            for (;;) {
                struct pollfd pfd = {hSocket, POLLOUT, 0};
                nRet = poll(&pfd, 1, MillisLeft(deadline));
                if (nRet >= 0 || errno != EINTR)
                    break;
            }
            if (nRet == 0) {
                LogPrint("net", "connection to %s timeout\n", addrConnect.ToString().c_str());
                CloseSocket(hSocket);
                return false;
            }
            if (nRet == -1) {
                const int nPollErr = errno;
                LogPrintf("select() for %s failed: %i\n", addrConnect.ToString().c_str(), nPollErr);
                CloseSocket(hSocket);
                return false;
            }
            socklen_t nRetSize = sizeof(nRet);
            // A writable socket only says that the attempt has ended. SO_ERROR tells how: it is
            // written into nRet, replacing the poll result, and 0 means connected, while a refused
            // connection shows up as ECONNREFUSED.
            if (getsockopt(hSocket, SOL_SOCKET, SO_ERROR, &nRet, &nRetSize) == -1) {
                const int nSockErr = errno;
                LogPrintf("getsockopt() for %s failed: %i\n", addrConnect.ToString().c_str(), nSockErr);
                CloseSocket(hSocket);
                return false;
            }
            if (nRet != 0) {
                LogPrintf("connect() to %s failed after select(): %s\n", addrConnect.ToString().c_str(),
                          SystemErrorText(nRet).c_str());
                CloseSocket(hSocket);
                return false;
            }
        } else {
            LogPrintf("connect() to %s failed: %i\n", addrConnect.ToString().c_str(), nErr);
            CloseSocket(hSocket);
            return false;
        }
    }

    // The caller gets a blocking socket.
    if (!SetBlocking(hSocket, true)) {
        CloseSocket(hSocket);
        return false;
    }
    // Handed over only now, so a caller never sees a socket that is unconnected or still
    // non-blocking.
    hSocketRet = hSocket;
    return true;
}

} // namespace

// Connects to a known address, through the proxy for its network if one is set. Without a proxy, a
// Tor or I2P address fails in ConnectSocketDirectly, since it has no sockaddr form.
bool ConnectSocket(const CService& addrDest, SOCKET& hSocketRet, int nTimeout)
{
    hSocketRet = INVALID_SOCKET;
    ProxySetting proxy;
    if (!GetProxy(addrDest.GetNetwork(), proxy))
        return ConnectSocketDirectly(addrDest, hSocketRet, nTimeout);

    SOCKET hSocket = INVALID_SOCKET;
    if (!ConnectSocketDirectly(proxy.first, hSocket, nTimeout))
        return false;
    switch (proxy.second) {
    case 4:
        // No close is needed on this path: both handshakes close the socket themselves before
        // returning false.
        if (!Socks4(addrDest, hSocket, nTimeout))
            return false;
        break;
    case 5:
        // The destination goes out as text, which lets a Tor address reach the proxy as its .onion
        // name.
        if (!Socks5(addrDest.ToStringIP(), addrDest.GetPort(), hSocket, nTimeout))
            return false;
        break;
    default:
        CloseSocket(hSocket);
        return false;
    }
    hSocketRet = hSocket;
    return true;
}

bool ConnectSocketByName(CService& addr, SOCKET& hSocketRet, const char* pszDest, int portDefault, int nTimeout)
{
    hSocketRet = INVALID_SOCKET;
    std::string strDest;
    int port = portDefault;
    SplitHostPort(std::string(pszDest), port, strDest);

    ProxySetting nameProxyCopy;
    // GetNameProxy leaves its argument untouched when no proxy is set, so the version has to be
    // zeroed beforehand for the tests below.
    nameProxyCopy.second = 0;
    GetNameProxy(nameProxyCopy);

    // With a name proxy set, only literal addresses and overlay names are resolved here. Other
    // names are left for the proxy, so they do not leak to the local DNS resolver.
    CService addrResolved(CNetAddr(strDest, fNameLookup && !nameProxyCopy.second), (unsigned short)port);
    if (addrResolved.IsValid()) {
        addr = addrResolved;
        // An address that was determined uses the proxy of its own network, not the name proxy.
        return ConnectSocket(addr, hSocketRet, nTimeout);
    }

    addr = CService();
    // IsValid is false for this placeholder, so a caller can tell that the real address is unknown
    // even when the connection succeeds.
    LookupNumeric("0.0.0.0:0", addr, 0);
    if (!nameProxyCopy.second)
        return false;

    SOCKET hSocket = INVALID_SOCKET;
    if (!ConnectSocketDirectly(nameProxyCopy.first, hSocket, nTimeout))
        return false;
    if (nameProxyCopy.second != 5) {
        CloseSocket(hSocket);
        return false;
    }
    // The name is sent exactly as split from pszDest, and port is portDefault unless the text
    // contained a usable one.
    if (!Socks5(strDest, port, hSocket, nTimeout))
        return false;
    hSocketRet = hSocket;
    return true;
}
