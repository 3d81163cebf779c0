#ifndef TAVRIN_TEST_NET_ADDRMAN_FIXTURE_H
#define TAVRIN_TEST_NET_ADDRMAN_FIXTURE_H

// An address manager that tests can look into: scripted random draws, the
// bucket key set by hand, where an address sits, and a full consistency check.

#include "addrman.h"
#include "utilstrencodings.h"

#include <deque>
#include <string>
#include <vector>

class TestAddrMan : public CAddrMan
{
public:
    // Draws taken from vScript first (each reduced below its bound), then from
    // the strong generator. Every bound asked for is recorded in vAsked.
    std::deque<int> vScript;
    std::vector<int> vAsked;

    void SetKey(const std::vector<unsigned char>& vchKey)
    {
        LOCK(cs_addrMan);
        vchBucketKey = vchKey;
    }
    std::vector<unsigned char> Key() const
    {
        LOCK(cs_addrMan);
        return vchBucketKey;
    }
    int TriedCount() const
    {
        LOCK(cs_addrMan);
        return nTriedCount;
    }
    int NewCount() const
    {
        LOCK(cs_addrMan);
        return nNewCount;
    }

    // The entry of an address (port ignored), or nullptr.
    const CAddrInfo* Info(const CNetAddr& addr) const
    {
        LOCK(cs_addrMan);
        std::map<CNetAddr, int>::const_iterator it = mapAddrToId.find(addr);
        return it == mapAddrToId.end() ? nullptr : &mapInfo.at(it->second);
    }
    // The new buckets holding the address, ascending.
    std::vector<int> NewBucketsOf(const CNetAddr& addr) const
    {
        LOCK(cs_addrMan);
        std::vector<int> vBuckets;
        std::map<CNetAddr, int>::const_iterator it = mapAddrToId.find(addr);
        for (int b = 0; it != mapAddrToId.end() && b < ADDRMAN_NEW_BUCKET_COUNT; b++)
            if (vvNew[b].count(it->second))
                vBuckets.push_back(b);
        return vBuckets;
    }
    // The tried bucket holding the address and its position there, or -1.
    int TriedBucketOf(const CNetAddr& addr, int* pnPos = nullptr) const
    {
        LOCK(cs_addrMan);
        std::map<CNetAddr, int>::const_iterator it = mapAddrToId.find(addr);
        for (int b = 0; it != mapAddrToId.end() && b < ADDRMAN_TRIED_BUCKET_COUNT; b++)
            for (size_t i = 0; i < vvTriedBuckets[b].size(); i++)
                if (vvTriedBuckets[b][i] == it->second) {
                    if (pnPos)
                        *pnPos = (int)i;
                    return b;
                }
        return -1;
    }
    // Every entry, in id order.
    std::vector<CAddrInfo> Entries() const
    {
        LOCK(cs_addrMan);
        std::vector<CAddrInfo> vInfo;
        for (const std::pair<const int, CAddrInfo>& item : mapInfo)
            vInfo.push_back(item.second);
        return vInfo;
    }
    size_t NewBucketSize(int b) const
    {
        LOCK(cs_addrMan);
        return vvNew[b].size();
    }
    size_t TriedBucketSize(int b) const
    {
        LOCK(cs_addrMan);
        return vvTriedBuckets[b].size();
    }

    // "" when every invariant of the tables holds, else the first one broken.
    std::string Check() const
    {
        LOCK(cs_addrMan);
        if (vRandom.size() != mapInfo.size() || mapAddrToId.size() != mapInfo.size())
            return strprintf("sizes: random %u, info %u, index %u", (unsigned)vRandom.size(),
                             (unsigned)mapInfo.size(), (unsigned)mapAddrToId.size());
        std::map<int, int> mapNewRefs, mapTriedRefs;
        for (int b = 0; b < (int)vvNew.size(); b++) {
            if (vvNew[b].size() > (size_t)ADDRMAN_NEW_BUCKET_SIZE)
                return strprintf("new bucket %d holds %u", b, (unsigned)vvNew[b].size());
            for (int nId : vvNew[b])
                mapNewRefs[nId]++;
        }
        for (int b = 0; b < (int)vvTriedBuckets.size(); b++) {
            if (vvTriedBuckets[b].size() > (size_t)ADDRMAN_TRIED_BUCKET_SIZE)
                return strprintf("tried bucket %d holds %u", b, (unsigned)vvTriedBuckets[b].size());
            for (int nId : vvTriedBuckets[b]) {
                mapTriedRefs[nId]++;
                if (!mapInfo.count(nId) || mapInfo.at(nId).GetTriedBucket(vchBucketKey) != b)
                    return strprintf("id %d misplaced in tried bucket %d", nId, b);
            }
        }
        int nTried = 0, nNew = 0;
        for (const std::pair<const int, CAddrInfo>& item : mapInfo) {
            const int nId = item.first;
            const CAddrInfo& info = item.second;
            if (nId >= nNextId)
                return strprintf("id %d not below next id %d", nId, nNextId);
            std::map<CNetAddr, int>::const_iterator it = mapAddrToId.find(info);
            if (it == mapAddrToId.end() || it->second != nId)
                return strprintf("id %d not indexed by its address", nId);
            if (info.nRandomIndex < 0 || info.nRandomIndex >= (int)vRandom.size() || vRandom[info.nRandomIndex] != nId)
                return strprintf("id %d not at its random position", nId);
            if (info.fTried) {
                nTried++;
                if (info.nRefCount != 0 || mapTriedRefs[nId] != 1 || mapNewRefs.count(nId))
                    return strprintf("tried id %d: refs %d, tried buckets %d", nId, info.nRefCount, mapTriedRefs[nId]);
            } else {
                nNew++;
                if (info.nRefCount < 1 || info.nRefCount > ADDRMAN_NEW_BUCKETS_PER_ADDRESS ||
                    mapNewRefs[nId] != info.nRefCount || mapTriedRefs.count(nId))
                    return strprintf("new id %d: refs %d, new buckets %d", nId, info.nRefCount, mapNewRefs[nId]);
            }
        }
        if (nTried != nTriedCount || nNew != nNewCount)
            return strprintf("counts: tried %d (says %d), new %d (says %d)", nTried, nTriedCount, nNew, nNewCount);
        for (const std::pair<const int, int>& ref : mapNewRefs)
            if (!mapInfo.count(ref.first))
                return strprintf("new bucket names unknown id %d", ref.first);
        return "";
    }

protected:
    int RandomInt(int nMax) override EXCLUSIVE_LOCKS_REQUIRED(cs_addrMan)
    {
        vAsked.push_back(nMax);
        if (vScript.empty())
            return CAddrMan::RandomInt(nMax);
        int n = vScript.front();
        vScript.pop_front();
        return nMax > 0 ? n % nMax : 0;
    }
};

// An announced address with its seen time.
inline CAddress MakeAddr(const std::string& strService, uint32_t nSeenTime)
{
    CAddress addr(CService(strService.c_str(), 8333), NODE_NETWORK);
    addr.nSeenTime = nSeenTime;
    return addr;
}

// The first n routable IPv4 addresses (counting up from 1.0.0.1, each in a
// /16 group of its own, or all in group 1.2 when fOneGroup) whose new bucket
// from source, or tried bucket when nTriedBucket is not -1, is nBucket under
// key. nBucket -1 takes the bucket of the first candidate.
inline std::vector<CAddress> AddressesInBucket(const std::vector<unsigned char>& key, const CNetAddr& source,
                                               int& nBucket, size_t n, bool fTried, bool fOneGroup,
                                               uint32_t nSeenTime)
{
    std::vector<CAddress> vAddr;
    for (uint32_t i = 1; vAddr.size() < n && i < 16000000; i++) {
        std::string strIp = fOneGroup ? strprintf("1.2.%u.%u", (i >> 8) & 255, i & 255)
                                      : strprintf("%u.%u.1.1", 1 + i / 250, i % 250);
        CAddrInfo info(MakeAddr(strIp, nSeenTime), source);
        if (!info.IsRoutable())
            continue;
        int b = fTried ? info.GetTriedBucket(key) : info.GetNewBucket(key, source);
        if (nBucket == -1)
            nBucket = b;
        if (b == nBucket)
            vAddr.push_back(info);
    }
    return vAddr;
}

// Empties the process's address manager (under a fresh key), as a test that
// filled it must leave it.
inline void EmptyAddressManager()
{
    CAddrMan empty;
    CDataStream ss(SER_DISK, CLIENT_VERSION);
    empty.Serialize(ss);
    addrman.Unserialize(ss);
}

#endif // TAVRIN_TEST_NET_ADDRMAN_FIXTURE_H
