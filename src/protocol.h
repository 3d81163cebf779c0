#ifndef TAVRIN_PROTOCOL_H
#define TAVRIN_PROTOCOL_H

// Records that peers exchange.

#include "netbase.h"
#include "serialize.h"

#include <cstdint>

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

#endif // TAVRIN_PROTOCOL_H
