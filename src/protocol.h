#ifndef TAVRIN_PROTOCOL_H
#define TAVRIN_PROTOCOL_H

// Records that peers exchange: the message header, the address record and the
// inventory item.

#include "netbase.h"
#include "serialize.h"
#include "uint256.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

// The 24-byte header in front of every message: network magic, command name
// zero-padded to 12 bytes, payload size, the first 4 bytes of the payload's
// double SHA-256 (read as a little-endian integer).
class CMessageHeader
{
public:
    static constexpr unsigned int MESSAGE_START_SIZE = 4;
    static constexpr unsigned int COMMAND_BYTES = 12;
    static constexpr unsigned int SIZE_OFFSET = MESSAGE_START_SIZE + COMMAND_BYTES;
    static constexpr unsigned int CHECKSUM_OFFSET = SIZE_OFFSET + 4;
    static constexpr unsigned int HEADER_BYTES = CHECKSUM_OFFSET + 4;

    // The active network's magic, a command that can never pass IsValid (its
    // second byte is 1 after a zero), size 0xFFFFFFFF and checksum 0: a header
    // that was never filled is never taken for a real one.
    CMessageHeader();
    // The active network's magic, at most 12 bytes of pszCommand, the size,
    // checksum 0.
    CMessageHeader(const char* pszCommand, unsigned int nMessageSizeIn);

    // The command bytes up to the first zero, at most 12 characters.
    std::string GetCommand() const;
    // The magic is the active network's, the command is printable ASCII
    // followed only by zero bytes, the size is at most MAX_SIZE (an oversized
    // one is logged).
    bool IsValid() const;

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        s.write((const char*)pchNetMagic, sizeof(pchNetMagic));
        s.write(pchCommandName, sizeof(pchCommandName));
        ::Serialize(s, nMessageSize);
        ::Serialize(s, nChecksum);
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        s.read((char*)pchNetMagic, sizeof(pchNetMagic));
        s.read(pchCommandName, sizeof(pchCommandName));
        ::Unserialize(s, nMessageSize);
        ::Unserialize(s, nChecksum);
    }

    unsigned char pchNetMagic[MESSAGE_START_SIZE];
    char pchCommandName[COMMAND_BYTES];
    uint32_t nMessageSize;
    uint32_t nChecksum;
};

// Service bit of a full node that serves blocks.
enum {
    NODE_NETWORK = (1 << 0),
};

// From this protocol version on, network-form addresses carry their time.
static const int CADDR_TIME_VERSION = 31402;

// A peer address as exchanged between peers: a service with its service bits
// and the time it was last seen.
class CAddress : public CService
{
public:
    // Zero address and port with the defaults below.
    CAddress();
    CAddress(const CService& ipIn, uint64_t nServiceBitsIn);

    // Restores the defaults: full-node bits, seen time 100000000, never tried.
    void Init();

    // Disk streams: int32 stream version, seen time, service bits, service (34
    // bytes). Network streams of version 31402 and above: seen time, service
    // bits, service (30 bytes). Older versions and hashing: service bits and
    // service (26 bytes). nLastTryTime is never written. Reading resets the
    // record first.
    template <typename Stream>
    void Serialize(Stream& s) const
    {
        const int nType = s.GetType();
        if (nType & SER_DISK)
            ::Serialize(s, (int32_t)s.GetVersion());
        if (HasTime(nType, s.GetVersion()))
            ::Serialize(s, nSeenTime);
        ::Serialize(s, nServiceBits);
        CService::Serialize(s);
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        Init();
        const int nType = s.GetType();
        if (nType & SER_DISK) {
            int32_t nStoredVersion;
            ::Unserialize(s, nStoredVersion);
        }
        if (HasTime(nType, s.GetVersion()))
            ::Unserialize(s, nSeenTime);
        ::Unserialize(s, nServiceBits);
        CService::Unserialize(s);
    }

    uint64_t nServiceBits;
    // Unix seconds.
    uint32_t nSeenTime;
    // Unix seconds of our last connection attempt; memory only.
    int64_t nLastTryTime;

private:
    static bool HasTime(int nType, int nVersion)
    {
        return (nType & SER_DISK) || (nVersion >= CADDR_TIME_VERSION && !(nType & SER_GETHASH));
    }
};

// Inventory item types on the wire. 3, 8 and 10 to 14 are known types that
// nothing here produces.
enum {
    INV_TX = 1,
    INV_BLOCK = 2,
    INV_FILTERED_BLOCK = 3,
    INV_LOCK_REQUEST = 4,
    INV_LOCK_VOTE = 5,
    INV_SPORK = 6,
    INV_MASTERNODE_WINNER = 7,
    INV_MIXING_TX = 9,
};

// One inventory item: an int32 type and a hash (36 bytes on the wire).
class CInv
{
public:
    CInv();
    CInv(int typeIn, const uint256& hashIn);
    // The type whose name is strType (types 1 to 14, lowest first); no match
    // throws std::out_of_range.
    CInv(const std::string& strType, const uint256& hashIn);

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        ::Serialize(s, nInvType);
        ::Serialize(s, hashItem);
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        ::Unserialize(s, nInvType);
        ::Unserialize(s, hashItem);
    }

    // By type (signed), then by hash as a number.
    friend bool operator<(const CInv& a, const CInv& b);
    friend bool operator==(const CInv& a, const CInv& b) { return a.nInvType == b.nInvType && a.hashItem == b.hashItem; }

    // Types 1 to 14.
    bool IsKnownType() const;
    // The type's name; a type outside 1 to 14 throws std::out_of_range.
    const char* GetCommand() const;
    // "<name> <hash>" for log lines; "unknown <hash>" for a type outside 1 to
    // 14, so a peer's item can always be logged.
    std::string ToString() const;

    int32_t nInvType;
    uint256 hashItem;
};

// Readers of the lists peers send ("addr", "inv", "getdata"): a compact
// count, then the entries. The list grows by at most this many entries
// (about 5,000,000 bytes of elements) before they are read, so a large count
// over a short payload fails with "end of data" after one step.
static const size_t ADDR_READ_STEP = 104166;
static const size_t INV_READ_STEP = 138888;

template <typename Stream, typename T>
void ReadPeerVector(Stream& s, std::vector<T>& v, size_t nStep)
{
    v.clear();
    const uint64_t nCount = ReadCompactSize(s);
    size_t nHeld = 0;
    while (nHeld < nCount) {
        const size_t nNext = (size_t)std::min<uint64_t>(nCount, nHeld + nStep);
        v.resize(nNext);
        for (; nHeld < nNext; nHeld++)
            s >> v[nHeld];
    }
}

template <typename Stream>
void ReadAddressVector(Stream& s, std::vector<CAddress>& v)
{
    ReadPeerVector(s, v, ADDR_READ_STEP);
}

template <typename Stream>
void ReadInvVector(Stream& s, std::vector<CInv>& v)
{
    ReadPeerVector(s, v, INV_READ_STEP);
}

#endif // TAVRIN_PROTOCOL_H
