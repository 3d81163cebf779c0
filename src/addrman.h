#ifndef TAVRIN_ADDRMAN_H
#define TAVRIN_ADDRMAN_H

// The address manager: every peer address the node has heard of, kept once,
// either in the "new" table (only announced) or in the "tried" table
// (connected to at least once). Both tables are split into buckets chosen by a
// keyed hash of network groups, so that one peer or one address range can fill
// only a small part of either table.

#include "netbase.h"
#include "protocol.h"
#include "serialize.h"
#include "sync.h"
#include "timedata.h"

#include <cstdint>
#include <map>
#include <set>
#include <vector>

// Buckets of the tried table, and entries per bucket.
static const int ADDRMAN_TRIED_BUCKET_COUNT = 64;
static const int ADDRMAN_TRIED_BUCKET_SIZE = 64;
// Tried buckets one address group can reach.
static const int ADDRMAN_TRIED_BUCKETS_PER_GROUP = 4;
// Buckets of the new table, and entries per bucket.
static const int ADDRMAN_NEW_BUCKET_COUNT = 256;
static const int ADDRMAN_NEW_BUCKET_SIZE = 64;
// New buckets the addresses of one source group can reach.
static const int ADDRMAN_NEW_BUCKETS_PER_SOURCE_GROUP = 32;
// New buckets one entry may occupy at most.
static const int ADDRMAN_NEW_BUCKETS_PER_ADDRESS = 4;
// Tried entries inspected when a tried bucket must make room.
static const int ADDRMAN_TRIED_ENTRIES_INSPECT_ON_EVICT = 4;
// New entries sampled when a new bucket must make room.
static const int ADDRMAN_NEW_ENTRIES_SAMPLE_ON_EVICT = 4;
// GetAddr returns this share (percent) of all entries, at most the maximum.
static const int ADDRMAN_GETADDR_MAX_PCT = 23;
static const int ADDRMAN_GETADDR_MAX = 2500;
static const unsigned int ADDRMAN_BUCKET_KEY_SIZE = 32;

// Ages and counts after which an entry is terrible (see IsTerrible).
static const int64_t ADDRMAN_HORIZON = 30 * 24 * 60 * 60;
static const int ADDRMAN_RETRIES = 3;
static const int ADDRMAN_MAX_FAILURES = 10;
static const int64_t ADDRMAN_MIN_FAIL = 7 * 24 * 60 * 60;

// One entry: the address record and what the manager knows about it.
class CAddrInfo : public CAddress
{
public:
    // The peer that first announced this address.
    CNetAddr addrSource;
    // Unix time of the last successful connection; 0 = never.
    int64_t nLastGood;
    // Connection attempts since the last success.
    int32_t nTries;
    // New buckets holding this entry (0 while it is tried).
    int32_t nRefCount;
    bool fTried;
    // Position of this entry's id in the manager's random order; -1 while not
    // placed.
    int32_t nRandomIndex;

    CAddrInfo() : CAddress() { InitInfo(); }
    CAddrInfo(const CAddress& addrIn, const CNetAddr& addrSourceIn) : CAddress(addrIn), addrSource(addrSourceIn)
    {
        InitInfo();
    }

    // The 62-byte file form: int32 record version 0, seen time, service bits,
    // service, source address, last good time, tries. The record version is
    // ignored on reading; nLastTryTime and the placement fields are not stored.
    template <typename Stream>
    void Serialize(Stream& s) const
    {
        ::Serialize(s, (int32_t)0);
        ::Serialize(s, nSeenTime);
        ::Serialize(s, nServiceBits);
        CService::Serialize(s);
        addrSource.Serialize(s);
        ::Serialize(s, nLastGood);
        ::Serialize(s, nTries);
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        CAddress::Init();
        InitInfo();
        int32_t nRecordVersion;
        ::Unserialize(s, nRecordVersion);
        ::Unserialize(s, nSeenTime);
        ::Unserialize(s, nServiceBits);
        CService::Unserialize(s);
        addrSource.Unserialize(s);
        ::Unserialize(s, nLastGood);
        ::Unserialize(s, nTries);
    }

    // The tried bucket (0..63), one of 4 fixed by the address's group.
    int GetTriedBucket(const std::vector<unsigned char>& nKey) const;
    // The new bucket (0..255) for this address announced by src: one of 32
    // fixed by src's group.
    int GetNewBucket(const std::vector<unsigned char>& nKey, const CNetAddr& src) const;
    int GetNewBucket(const std::vector<unsigned char>& nKey) const { return GetNewBucket(nKey, addrSource); }

    // Whether the entry is not worth keeping: seen in the future or long ago,
    // never seen, or failing too often. Never terrible within a minute of a
    // try.
    bool IsTerrible(int64_t nNow) const;
    // Relative chance of choosing this entry, lowered by age, a recent try and
    // failed tries.
    double GetChance(int64_t nNow) const;

private:
    void InitInfo()
    {
        nLastGood = 0;
        nTries = 0;
        nRefCount = 0;
        fTried = false;
        nRandomIndex = -1;
    }
};

// The manager. Every public operation takes cs_addrMan for its whole run; the
// lock is a leaf (nothing else is taken while it is held).
class CAddrMan
{
public:
    CAddrMan();
    virtual ~CAddrMan() {}

    CAddrMan(const CAddrMan&) = delete;
    CAddrMan& operator=(const CAddrMan&) = delete;

    // The peers.dat body: version byte 0, bucket key, new count, tried count,
    // 256, the new entries, the tried entries, then each new bucket's list of
    // positions among the new entries.
    void Serialize(CDataStream& s) const;
    // Replaces the whole content from a peers.dat body. Whatever the body
    // holds, the result keeps the table invariants: counts that no table can
    // hold are refused, a repeated address keeps its first entry, no bucket
    // holds more than 64 ids, every new entry sits in 1 to 4 buckets and the
    // counts equal what was placed. Throws the stream failure on malformed
    // input, leaving the manager empty under a fresh key.
    void Unserialize(CDataStream& s);

    // Number of entries.
    int size() const;

    // Adds or refreshes an announced address from source, whose announced
    // time is pushed back by nTimePenalty seconds. Not routable or port 0 is
    // refused. True when a new entry was created.
    bool Add(const CAddress& addr, const CNetAddr& source, int64_t nTimePenalty = 0);
    // Adds each address under one lock; true when any entry was created.
    bool Add(const std::vector<CAddress>& vAddr, const CNetAddr& source, int64_t nTimePenalty = 0);
    // A successful connection at nTime: moves the entry to the tried table.
    // Changes nothing unless address and port both match an entry.
    void Good(const CService& addr, int64_t nTime);
    // A connection attempt at nTime (same matching as Good).
    void Attempt(const CService& addr, int64_t nTime);
    // The address is in use at nTime: refreshes its seen time at most every
    // 20 minutes (same matching as Good).
    void Connected(const CService& addr, int64_t nTime);
    // An address to connect to, weighting the new table by newBias percent
    // (0..99) against the tried table; an empty (invalid) CAddress when the
    // manager is empty.
    CAddress Select(int newBias = 50);
    // A uniform sample without repetition of 23% of the entries, at most 2500.
    std::vector<CAddress> GetAddr();

protected:
    // The draws of every random choice. Tests replace it to script them.
    virtual int RandomInt(int nMax) EXCLUSIVE_LOCKS_REQUIRED(cs_addrMan);

    mutable RecursiveMutex cs_addrMan;

    CAddrInfo* Find(const CNetAddr& addr, int* pnId = nullptr) EXCLUSIVE_LOCKS_REQUIRED(cs_addrMan);
    CAddrInfo* Create(const CAddress& addr, const CNetAddr& addrSource, int* pnId = nullptr)
        EXCLUSIVE_LOCKS_REQUIRED(cs_addrMan);
    void SwapRandom(unsigned int nRndPos1, unsigned int nRndPos2) EXCLUSIVE_LOCKS_REQUIRED(cs_addrMan);
    // Removes an entry that no bucket holds any more.
    void Delete(int nId) EXCLUSIVE_LOCKS_REQUIRED(cs_addrMan);
    // Makes room in a full new bucket; 1 when an entry had to be evicted at
    // random, 0 when a terrible one was dropped.
    int ShrinkNew(int nUBucket) EXCLUSIVE_LOCKS_REQUIRED(cs_addrMan);
    int SelectTried(int nKBucket) EXCLUSIVE_LOCKS_REQUIRED(cs_addrMan);
    void MakeTried(CAddrInfo& info, int nId, int nOrigin) EXCLUSIVE_LOCKS_REQUIRED(cs_addrMan);
    // Empty tables and counters, key unchanged.
    void ClearTables() EXCLUSIVE_LOCKS_REQUIRED(cs_addrMan);

    bool Add_(const CAddress& addr, const CNetAddr& source, int64_t nTimePenalty) EXCLUSIVE_LOCKS_REQUIRED(cs_addrMan);
    void Good_(const CService& addr, int64_t nTime) EXCLUSIVE_LOCKS_REQUIRED(cs_addrMan);
    void Attempt_(const CService& addr, int64_t nTime) EXCLUSIVE_LOCKS_REQUIRED(cs_addrMan);
    void Connected_(const CService& addr, int64_t nTime) EXCLUSIVE_LOCKS_REQUIRED(cs_addrMan);
    CAddress Select_(int newBias) EXCLUSIVE_LOCKS_REQUIRED(cs_addrMan);
    void GetAddr_(std::vector<CAddress>& vAddr) EXCLUSIVE_LOCKS_REQUIRED(cs_addrMan);

    std::vector<unsigned char> vchBucketKey GUARDED_BY(cs_addrMan);
    int nNextId GUARDED_BY(cs_addrMan);
    std::map<int, CAddrInfo> mapInfo GUARDED_BY(cs_addrMan);
    // Indexed by address only; the port is not part of the key.
    std::map<CNetAddr, int> mapAddrToId GUARDED_BY(cs_addrMan);
    std::vector<int> vRandom GUARDED_BY(cs_addrMan);
    int nTriedCount GUARDED_BY(cs_addrMan);
    std::vector<std::vector<int> > vvTriedBuckets GUARDED_BY(cs_addrMan);
    int nNewCount GUARDED_BY(cs_addrMan);
    std::vector<std::set<int> > vvNew GUARDED_BY(cs_addrMan);

private:
    void ReadBody(CDataStream& s) EXCLUSIVE_LOCKS_REQUIRED(cs_addrMan);
};

// The process's manager, filled from peers.dat at start-up.
extern CAddrMan addrman;

#endif // TAVRIN_ADDRMAN_H
