#ifndef TAVRIN_NET_H
#define TAVRIN_NET_H

// The peer-to-peer network: for now the ban list, process-wide state held by
// the peer class, and its file banlist.dat.

#include "netbase.h"
#include "serialize.h"
#include "sync.h"

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <map>

// Why an address range is banned; stored as one byte.
enum BanReason : uint8_t {
    BanUnspecified = 0,
    BanMisbehaving = 1,
    BanByOperator = 2,
};

// One ban: it holds while the current time is before nBannedUntil.
class CBanEntry
{
public:
    static const int32_t CURRENT_VERSION = 1;
    // Format version: 1 in every entry made here; a read entry keeps its own.
    int32_t nVersion;
    int64_t nCreated;
    int64_t nBannedUntil;
    BanReason reason;

    CBanEntry() : nVersion(CURRENT_VERSION), nCreated(0), nBannedUntil(0), reason(BanUnspecified) {}
    CBanEntry(int64_t nCreatedIn, int64_t nBannedUntilIn, BanReason reasonIn)
        : nVersion(CURRENT_VERSION), nCreated(nCreatedIn), nBannedUntil(nBannedUntilIn), reason(reasonIn)
    {
    }

    // 21 bytes: int32 version, int64 creation, int64 end, uint8 reason.
    template <typename Stream>
    void Serialize(Stream& s) const
    {
        ::Serialize(s, nVersion);
        ::Serialize(s, nCreated);
        ::Serialize(s, nBannedUntil);
        ::Serialize(s, (uint8_t)reason);
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        uint8_t nReason;
        ::Unserialize(s, nVersion);
        ::Unserialize(s, nCreated);
        ::Unserialize(s, nBannedUntil);
        ::Unserialize(s, nReason);
        reason = (BanReason)nReason;
    }
};

typedef std::map<CSubNet, CBanEntry> banmap_t;

// A peer. The ban list lives here as static state; every ban operation takes
// cs_setBanned for its whole run, and that lock is a leaf: nothing else is
// taken while it is held.
class CNode
{
public:
    // Bans the single address, as a /32 (IPv4) or /128 range.
    static void Ban(const CNetAddr& addr, const BanReason& reason, int64_t bantimeoffset = 0,
                    bool sinceUnixEpoch = false);
    // Bans the range until now + bantimeoffset, or until bantimeoffset itself
    // when sinceUnixEpoch; an offset of 0 or less means now + -bantime (default
    // 86400 s) whatever the flag. A shorter ban never shortens a longer one
    // already held. Marks the list changed in every case.
    static void Ban(const CSubNet& subNet, const BanReason& reason, int64_t bantimeoffset = 0,
                    bool sinceUnixEpoch = false);
    // Lifts the ban of exactly this range; false (and nothing changed) when
    // there was none.
    static bool Unban(const CNetAddr& addr);
    static bool Unban(const CSubNet& subNet);
    // Whether a ban in force covers ip; scans every ban. Expired bans never
    // count, swept or not.
    static bool IsBanned(CNetAddr ip);
    // Whether exactly this range is banned and in force.
    static bool IsBanned(CSubNet subnet);
    static void ClearBanned();
    // Replaces banMap's content with a copy of the list.
    static void GetBanned(banmap_t& banMap);
    // Replaces the list with a copy of banMap and marks it changed.
    static void SetBanned(const banmap_t& banMap);
    // Drops the bans that ended before now (one ending exactly now stays until
    // the next sweep); each drop marks the list changed.
    static void SweepBanned();
    // Whether the list changed since it was last written or loaded.
    static bool BannedSetIsDirty();
    static void SetBannedSetDirty(bool dirty = true);

protected:
    static RecursiveMutex cs_setBanned;
    static banmap_t setBanned GUARDED_BY(cs_setBanned);
    static bool setBannedIsDirty GUARDED_BY(cs_setBanned);
};

// Sweeps the list and writes it to banlist.dat, logging the count and time
// under "net". Leaves the changed mark alone.
void DumpBanlist();

// banlist.dat in the network-specific data directory: magic, the compact
// count, 54-byte entries (subnet, then ban entry) in map order, checksum.
class CBanDB
{
private:
    boost::filesystem::path pathBanFile;

public:
    CBanDB();
    // False, after logging, on any failure; the old file then stays as it was.
    bool Write(const banmap_t& banSet);
    // Replaces banSet's content from the file; a repeated range keeps its
    // first entry. False, after logging, when the file is missing, short,
    // corrupt, of another network or malformed; banSet then holds the entries
    // read before a malformed one.
    bool Read(banmap_t& banSet);
};

#endif // TAVRIN_NET_H
