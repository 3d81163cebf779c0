#include "addrman.h"

#include "check.h"
#include "hash.h"
#include "random.h"
#include "util.h"

#include <algorithm>
#include <cmath>

CAddrMan addrman;

// ---------------------------------------------------------------------------
// CAddrInfo
// ---------------------------------------------------------------------------

namespace {

// The 64-bit value of a hash: its first 8 bytes, little-endian.
uint64_t HashValue(CHashStream& ss)
{
    return ss.GetHash().GetLow64();
}

} // namespace

int CAddrInfo::GetTriedBucket(const std::vector<unsigned char>& nKey) const
{
    CHashStream ss1(SER_GETHASH, 0);
    ss1 << nKey << GetKey();
    const uint64_t hash1 = HashValue(ss1);
    CHashStream ss2(SER_GETHASH, 0);
    ss2 << nKey << GetGroup() << (uint64_t)(hash1 % ADDRMAN_TRIED_BUCKETS_PER_GROUP);
    return (int)(HashValue(ss2) % ADDRMAN_TRIED_BUCKET_COUNT);
}

int CAddrInfo::GetNewBucket(const std::vector<unsigned char>& nKey, const CNetAddr& src) const
{
    const std::vector<unsigned char> vchSourceGroup = src.GetGroup();
    CHashStream ss1(SER_GETHASH, 0);
    ss1 << nKey << GetGroup() << vchSourceGroup;
    const uint64_t hash1 = HashValue(ss1);
    CHashStream ss2(SER_GETHASH, 0);
    ss2 << nKey << vchSourceGroup << (uint64_t)(hash1 % ADDRMAN_NEW_BUCKETS_PER_SOURCE_GROUP);
    return (int)(HashValue(ss2) % ADDRMAN_NEW_BUCKET_COUNT);
}

bool CAddrInfo::IsTerrible(int64_t nNow) const
{
    if (nLastTryTime && nLastTryTime >= nNow - 60)
        return false;
    if ((int64_t)nSeenTime > nNow + 10 * 60)
        return true;
    if (nSeenTime == 0 || nNow - (int64_t)nSeenTime > ADDRMAN_HORIZON)
        return true;
    if (nLastGood == 0 && nTries >= ADDRMAN_RETRIES)
        return true;
    if (nNow - nLastGood > ADDRMAN_MIN_FAIL && nTries >= ADDRMAN_MAX_FAILURES)
        return true;
    return false;
}

double CAddrInfo::GetChance(int64_t nNow) const
{
    const int64_t nSinceLastSeen = std::max(nNow - (int64_t)nSeenTime, (int64_t)0);
    const int64_t nSinceLastTry = nNow - nLastTryTime;
    double fChance = 600.0 / (600.0 + (double)nSinceLastSeen);
    if (nSinceLastTry < 60 * 10)
        fChance *= 0.01;
    fChance *= std::pow(0.66, std::min((int)nTries, 8));
    return fChance;
}

// ---------------------------------------------------------------------------
// CAddrMan: internal operations (caller holds cs_addrMan)
// ---------------------------------------------------------------------------

CAddrMan::CAddrMan() : vchBucketKey(ADDRMAN_BUCKET_KEY_SIZE)
{
    GetRandBytes(vchBucketKey.data(), (int)vchBucketKey.size());
    ClearTables();
}

int CAddrMan::RandomInt(int nMax)
{
    return GetRandInt(nMax);
}

void CAddrMan::ClearTables()
{
    mapInfo.clear();
    mapAddrToId.clear();
    vRandom.clear();
    nNextId = 0;
    nTriedCount = 0;
    nNewCount = 0;
    vvTriedBuckets.assign(ADDRMAN_TRIED_BUCKET_COUNT, std::vector<int>());
    vvNew.assign(ADDRMAN_NEW_BUCKET_COUNT, std::set<int>());
}

CAddrInfo* CAddrMan::Find(const CNetAddr& addr, int* pnId)
{
    std::map<CNetAddr, int>::iterator it = mapAddrToId.find(addr);
    if (it == mapAddrToId.end())
        return nullptr;
    if (pnId)
        *pnId = it->second;
    std::map<int, CAddrInfo>::iterator it2 = mapInfo.find(it->second);
    if (it2 != mapInfo.end())
        return &it2->second;
    return nullptr;
}

CAddrInfo* CAddrMan::Create(const CAddress& addr, const CNetAddr& addrSource, int* pnId)
{
    const int nId = nNextId++;
    CAddrInfo& info = mapInfo[nId];
    info = CAddrInfo(addr, addrSource);
    mapAddrToId[addr] = nId;
    info.nRandomIndex = (int32_t)vRandom.size();
    vRandom.push_back(nId);
    if (pnId)
        *pnId = nId;
    return &info;
}

void CAddrMan::SwapRandom(unsigned int nRndPos1, unsigned int nRndPos2)
{
    if (nRndPos1 == nRndPos2)
        return;
    ALWAYS_ASSERT(nRndPos1 < vRandom.size() && nRndPos2 < vRandom.size());
    const int nId1 = vRandom[nRndPos1];
    const int nId2 = vRandom[nRndPos2];
    ALWAYS_ASSERT(mapInfo.count(nId1) == 1);
    ALWAYS_ASSERT(mapInfo.count(nId2) == 1);
    mapInfo[nId1].nRandomIndex = (int32_t)nRndPos2;
    mapInfo[nId2].nRandomIndex = (int32_t)nRndPos1;
    vRandom[nRndPos1] = nId2;
    vRandom[nRndPos2] = nId1;
}

void CAddrMan::Delete(int nId)
{
    ALWAYS_ASSERT(mapInfo.count(nId) == 1);
    CAddrInfo& info = mapInfo[nId];
    ALWAYS_ASSERT(!info.fTried && info.nRefCount == 0);
    SwapRandom((unsigned int)info.nRandomIndex, (unsigned int)(vRandom.size() - 1));
    vRandom.pop_back();
    mapAddrToId.erase(info);
    mapInfo.erase(nId);
    nNewCount--;
}

int CAddrMan::ShrinkNew(int nUBucket)
{
    ALWAYS_ASSERT(nUBucket >= 0 && (unsigned int)nUBucket < vvNew.size());
    std::set<int>& vNew = vvNew[nUBucket];

    // One reading of the clock serves the whole walk.
    const int64_t nNow = GetAdjustedTime();
    int nDrop = -1;
    int nResult = 0;
    for (int nId : vNew) {
        std::map<int, CAddrInfo>::const_iterator it = mapInfo.find(nId);
        ALWAYS_ASSERT(it != mapInfo.end());
        if (it->second.IsTerrible(nNow)) {
            nDrop = nId;
            break;
        }
    }
    if (nDrop == -1) {
        // No terrible entry: the oldest of a few random samples goes.
        int nSample[ADDRMAN_NEW_ENTRIES_SAMPLE_ON_EVICT];
        for (int& n : nSample)
            n = RandomInt((int)vNew.size());
        int nPos = 0;
        for (int nId : vNew) {
            if (std::find(std::begin(nSample), std::end(nSample), nPos) != std::end(nSample)) {
                ALWAYS_ASSERT(mapInfo.count(nId) == 1);
                if (nDrop == -1 || mapInfo[nId].nSeenTime < mapInfo[nDrop].nSeenTime)
                    nDrop = nId;
            }
            nPos++;
        }
        nResult = 1;
    }

    CAddrInfo& info = mapInfo[nDrop];
    vNew.erase(nDrop);
    if (--info.nRefCount == 0)
        Delete(nDrop);
    return nResult;
}

int CAddrMan::SelectTried(int nKBucket)
{
    std::vector<int>& vTried = vvTriedBuckets[nKBucket];

    // Partial shuffle of the first few positions; the least recently good of
    // them is the one to evict.
    int nOldest = -1;
    int nOldestPos = -1;
    for (unsigned int nSelect = 0; nSelect < (unsigned int)ADDRMAN_TRIED_ENTRIES_INSPECT_ON_EVICT && nSelect < vTried.size();
         nSelect++) {
        const int nPos = RandomInt((int)(vTried.size() - nSelect)) + (int)nSelect;
        std::swap(vTried[nPos], vTried[nSelect]);
        const int nId = vTried[nSelect];
        ALWAYS_ASSERT(mapInfo.count(nId) == 1);
        if (nOldest == -1 || mapInfo[nId].nLastGood < mapInfo[nOldest].nLastGood) {
            nOldest = nId;
            nOldestPos = (int)nSelect;
        }
    }
    return nOldestPos;
}

void CAddrMan::MakeTried(CAddrInfo& info, int nId, int nOrigin)
{
    ALWAYS_ASSERT(vvNew[nOrigin].count(nId) == 1);

    for (std::set<int>& vNew : vvNew) {
        if (vNew.erase(nId))
            info.nRefCount--;
    }
    nNewCount--;
    ALWAYS_ASSERT(info.nRefCount == 0);

    const int nKBucket = info.GetTriedBucket(vchBucketKey);
    std::vector<int>& vTried = vvTriedBuckets[nKBucket];
    if (vTried.size() < (size_t)ADDRMAN_TRIED_BUCKET_SIZE) {
        vTried.push_back(nId);
        nTriedCount++;
        info.fTried = true;
        return;
    }

    // The bucket is full: an old entry goes back to the new table.
    const int nPos = SelectTried(nKBucket);
    const int nOldId = vTried[nPos];
    ALWAYS_ASSERT(mapInfo.count(nOldId) == 1);
    CAddrInfo& infoOld = mapInfo[nOldId];
    infoOld.fTried = false;
    infoOld.nRefCount = 1;
    // The origin bucket just lost the promoted entry, so it has room.
    const int nUBucket = infoOld.GetNewBucket(vchBucketKey);
    if (vvNew[nUBucket].size() < (size_t)ADDRMAN_NEW_BUCKET_SIZE)
        vvNew[nUBucket].insert(nOldId);
    else
        vvNew[nOrigin].insert(nOldId);
    nNewCount++;

    vTried[nPos] = nId;
    info.fTried = true;
}

bool CAddrMan::Add_(const CAddress& addr, const CNetAddr& source, int64_t nTimePenalty)
{
    if (!addr.IsRoutable() || addr.GetPort() == 0)
        return false;

    bool fNew = false;
    int nId = -1;
    CAddrInfo* pinfo = Find(addr, &nId);
    if (pinfo) {
        if (addr.nSeenTime) {
            // Periodic refreshes of a seen time are not worth a write.
            const bool fCurrentlyOnline = GetAdjustedTime() - (int64_t)addr.nSeenTime < 24 * 60 * 60;
            const int64_t nUpdateInterval = fCurrentlyOnline ? 60 * 60 : 24 * 60 * 60;
            if (!pinfo->nSeenTime ||
                (int64_t)pinfo->nSeenTime < (int64_t)addr.nSeenTime - nUpdateInterval - nTimePenalty)
                pinfo->nSeenTime = (uint32_t)std::max((int64_t)0, (int64_t)addr.nSeenTime - nTimePenalty);
        }
        pinfo->nServiceBits |= addr.nServiceBits;

        if (!addr.nSeenTime || (pinfo->nSeenTime && addr.nSeenTime <= pinfo->nSeenTime))
            return false;
        if (pinfo->fTried)
            return false;
        if (pinfo->nRefCount == ADDRMAN_NEW_BUCKETS_PER_ADDRESS)
            return false;
        // Each further bucket is half as likely as the one before.
        if (pinfo->nRefCount > 0 && RandomInt(1 << pinfo->nRefCount) != 0)
            return false;
    } else {
        pinfo = Create(addr, source, &nId);
        pinfo->nSeenTime = (uint32_t)std::max((int64_t)0, (int64_t)pinfo->nSeenTime - nTimePenalty);
        nNewCount++;
        fNew = true;
    }

    const int nUBucket = pinfo->GetNewBucket(vchBucketKey, source);
    if (vvNew[nUBucket].count(nId))
        return fNew;
    pinfo->nRefCount++;
    if (vvNew[nUBucket].size() == (size_t)ADDRMAN_NEW_BUCKET_SIZE)
        ShrinkNew(nUBucket);
    vvNew[nUBucket].insert(nId);
    return fNew;
}

void CAddrMan::Good_(const CService& addr, int64_t nTime)
{
    int nId = -1;
    CAddrInfo* pinfo = Find(addr, &nId);
    if (!pinfo || (const CService&)*pinfo != addr)
        return;
    CAddrInfo& info = *pinfo;

    info.nLastGood = nTime;
    info.nLastTryTime = nTime;
    info.nSeenTime = (uint32_t)nTime;
    info.nTries = 0;
    if (info.fTried)
        return;

    // Any bucket that holds it will do as the origin; start at a random one.
    const int nRnd = RandomInt(ADDRMAN_NEW_BUCKET_COUNT);
    int nUBucket = -1;
    for (int n = 0; n < ADDRMAN_NEW_BUCKET_COUNT; n++) {
        const int nB = (n + nRnd) % ADDRMAN_NEW_BUCKET_COUNT;
        if (vvNew[nB].count(nId)) {
            nUBucket = nB;
            break;
        }
    }
    if (nUBucket == -1)
        return;

    if (LogAcceptCategory("addrman"))
        LogPrintf("Moving %s to tried\n", addr.ToString().c_str());
    MakeTried(info, nId, nUBucket);
}

void CAddrMan::Attempt_(const CService& addr, int64_t nTime)
{
    CAddrInfo* pinfo = Find(addr);
    if (!pinfo || (const CService&)*pinfo != addr)
        return;
    pinfo->nLastTryTime = nTime;
    pinfo->nTries++;
}

void CAddrMan::Connected_(const CService& addr, int64_t nTime)
{
    CAddrInfo* pinfo = Find(addr);
    if (!pinfo || (const CService&)*pinfo != addr)
        return;
    const int64_t nUpdateInterval = 20 * 60;
    if (nTime - (int64_t)pinfo->nSeenTime > nUpdateInterval)
        pinfo->nSeenTime = (uint32_t)nTime;
}

CAddress CAddrMan::Select_(int newBias)
{
    if (vRandom.empty())
        return CAddress();

    const double corTried = std::sqrt((double)nTriedCount) * (100.0 - newBias);
    const double corNew = std::sqrt((double)nNewCount) * newBias;
    bool fTried = (corTried + corNew) * RandomInt(1 << 30) / (double)(1 << 30) < corTried;
    // Never search a table with nothing in it (a bias at either end of the
    // range would).
    if (nNewCount == 0)
        fTried = true;
    else if (nTriedCount == 0)
        fTried = false;

    double fChanceFactor = 1.0;
    for (;;) {
        int nId = -1;
        if (fTried) {
            const std::vector<int>& vTried = vvTriedBuckets[RandomInt(ADDRMAN_TRIED_BUCKET_COUNT)];
            if (vTried.empty())
                continue;
            nId = vTried[RandomInt((int)vTried.size())];
        } else {
            const std::set<int>& vNew = vvNew[RandomInt(ADDRMAN_NEW_BUCKET_COUNT)];
            if (vNew.empty())
                continue;
            std::set<int>::const_iterator it = vNew.begin();
            std::advance(it, RandomInt((int)vNew.size()));
            nId = *it;
        }
        ALWAYS_ASSERT(mapInfo.count(nId) == 1);
        const CAddrInfo& info = mapInfo[nId];
        if (RandomInt(1 << 30) < fChanceFactor * info.GetChance(GetAdjustedTime()) * (1 << 30))
            return info;
        fChanceFactor *= 1.2;
    }
}

void CAddrMan::GetAddr_(std::vector<CAddress>& vAddr)
{
    int nNodes = (int)(ADDRMAN_GETADDR_MAX_PCT * vRandom.size() / 100);
    if (nNodes > ADDRMAN_GETADDR_MAX)
        nNodes = ADDRMAN_GETADDR_MAX;

    for (int n = 0; n < nNodes; n++) {
        const int nRndPos = RandomInt((int)vRandom.size() - n) + n;
        SwapRandom((unsigned int)n, (unsigned int)nRndPos);
        ALWAYS_ASSERT(mapInfo.count(vRandom[n]) == 1);
        vAddr.push_back(mapInfo[vRandom[n]]);
    }
}

// ---------------------------------------------------------------------------
// CAddrMan: public operations
// ---------------------------------------------------------------------------

int CAddrMan::size() const
{
    LOCK(cs_addrMan);
    return (int)vRandom.size();
}

bool CAddrMan::Add(const CAddress& addr, const CNetAddr& source, int64_t nTimePenalty)
{
    bool fRet;
    int nTried, nNew;
    {
        LOCK(cs_addrMan);
        fRet = Add_(addr, source, nTimePenalty);
        nTried = nTriedCount;
        nNew = nNewCount;
    }
    // The address texts cost a resolver call each: only for a log that wants them.
    if (fRet && LogAcceptCategory("addrman"))
        LogPrintf("Added %s from %s: %i tried, %i new\n", addr.ToString().c_str(), source.ToString().c_str(), nTried,
                  nNew);
    return fRet;
}

bool CAddrMan::Add(const std::vector<CAddress>& vAddr, const CNetAddr& source, int64_t nTimePenalty)
{
    int nAdd = 0;
    int nTried, nNew;
    {
        LOCK(cs_addrMan);
        for (const CAddress& addr : vAddr)
            nAdd += Add_(addr, source, nTimePenalty) ? 1 : 0;
        nTried = nTriedCount;
        nNew = nNewCount;
    }
    if (nAdd && LogAcceptCategory("addrman"))
        LogPrintf("Added %i addresses from %s: %i tried, %i new\n", nAdd, source.ToString().c_str(), nTried, nNew);
    return nAdd > 0;
}

void CAddrMan::Good(const CService& addr, int64_t nTime)
{
    LOCK(cs_addrMan);
    Good_(addr, nTime);
}

void CAddrMan::Attempt(const CService& addr, int64_t nTime)
{
    LOCK(cs_addrMan);
    Attempt_(addr, nTime);
}

void CAddrMan::Connected(const CService& addr, int64_t nTime)
{
    LOCK(cs_addrMan);
    Connected_(addr, nTime);
}

CAddress CAddrMan::Select(int newBias)
{
    LOCK(cs_addrMan);
    return Select_(newBias);
}

std::vector<CAddress> CAddrMan::GetAddr()
{
    LOCK(cs_addrMan);
    std::vector<CAddress> vAddr;
    GetAddr_(vAddr);
    return vAddr;
}

// ---------------------------------------------------------------------------
// CAddrMan: the peers.dat body
// ---------------------------------------------------------------------------

void CAddrMan::Serialize(CDataStream& s) const
{
    LOCK(cs_addrMan);

    unsigned char nVersion = 0;
    s << nVersion << vchBucketKey << nNewCount << nTriedCount;
    int32_t nUBuckets = ADDRMAN_NEW_BUCKET_COUNT;
    s << nUBuckets;

    // Bucket lists name new entries by their position in the file.
    std::map<int, int> mapUnkIds;
    int nIds = 0;
    for (const std::pair<const int, CAddrInfo>& item : mapInfo) {
        if (nIds == nNewCount)
            break;
        mapUnkIds[item.first] = nIds;
        if (item.second.nRefCount) {
            s << item.second;
            nIds++;
        }
    }
    nIds = 0;
    for (const std::pair<const int, CAddrInfo>& item : mapInfo) {
        if (nIds == nTriedCount)
            break;
        if (item.second.fTried) {
            s << item.second;
            nIds++;
        }
    }
    for (const std::set<int>& vNew : vvNew) {
        s << (int32_t)vNew.size();
        for (int nId : vNew)
            s << (int32_t)mapUnkIds.at(nId);
    }
}

void CAddrMan::Unserialize(CDataStream& s)
{
    LOCK(cs_addrMan);
    try {
        ReadBody(s);
    } catch (...) {
        // Nothing half-read is left for the network to use.
        ClearTables();
        vchBucketKey.assign(ADDRMAN_BUCKET_KEY_SIZE, 0);
        GetRandBytes(vchBucketKey.data(), (int)vchBucketKey.size());
        throw;
    }
}

void CAddrMan::ReadBody(CDataStream& s)
{
    unsigned char nVersion;
    int32_t nNew, nTried, nUBuckets;
    s >> nVersion >> vchBucketKey >> nNew >> nTried >> nUBuckets;
    if (nNew < 0 || nNew > ADDRMAN_NEW_BUCKET_COUNT * ADDRMAN_NEW_BUCKET_SIZE || nTried < 0 ||
        nTried > ADDRMAN_TRIED_BUCKET_COUNT * ADDRMAN_TRIED_BUCKET_SIZE || nUBuckets < 0)
        throw StreamFailure("CAddrMan::Unserialize : impossible entry counts");
    ClearTables();

    // New entries take their position as id; a repeated address keeps the
    // first entry and its later positions name nothing.
    for (int n = 0; n < nNew; n++) {
        CAddrInfo info;
        s >> info;
        if (mapAddrToId.count(info))
            continue;
        info.nRandomIndex = (int32_t)vRandom.size();
        mapInfo[n] = info;
        mapAddrToId[info] = n;
        vRandom.push_back(n);
        nNewCount++;
    }
    nNextId = nNew;

    // Tried entries that find their bucket full, or repeat an address, are lost.
    for (int n = 0; n < nTried; n++) {
        CAddrInfo info;
        s >> info;
        std::vector<int>& vTried = vvTriedBuckets[info.GetTriedBucket(vchBucketKey)];
        if (vTried.size() >= (size_t)ADDRMAN_TRIED_BUCKET_SIZE || mapAddrToId.count(info))
            continue;
        const int nId = nNextId++;
        info.nRandomIndex = (int32_t)vRandom.size();
        info.fTried = true;
        mapInfo[nId] = info;
        mapAddrToId[info] = nId;
        vRandom.push_back(nId);
        vTried.push_back(nId);
        nTriedCount++;
    }

    // The stored placement holds only for this table shape, and only as far
    // as the bucket and entry limits allow.
    const bool fSameShape = nUBuckets == ADDRMAN_NEW_BUCKET_COUNT;
    for (int nBucket = 0; nBucket < nUBuckets; nBucket++) {
        int32_t nSize;
        s >> nSize;
        if (nSize < 0)
            throw StreamFailure("CAddrMan::Unserialize : negative bucket size");
        for (int k = 0; k < nSize; k++) {
            int32_t nIndex;
            s >> nIndex;
            if (!fSameShape || nIndex < 0 || nIndex >= nNew)
                continue;
            std::map<int, CAddrInfo>::iterator it = mapInfo.find(nIndex);
            if (it == mapInfo.end() || it->second.nRefCount >= ADDRMAN_NEW_BUCKETS_PER_ADDRESS ||
                vvNew[nBucket].size() >= (size_t)ADDRMAN_NEW_BUCKET_SIZE)
                continue;
            if (vvNew[nBucket].insert(nIndex).second)
                it->second.nRefCount++;
        }
    }

    // Every new entry no list placed goes where its source puts it, making
    // room there as an announcement would.
    for (int n = 0; n < nNew; n++) {
        std::map<int, CAddrInfo>::iterator it = mapInfo.find(n);
        if (it == mapInfo.end() || it->second.nRefCount > 0)
            continue;
        const int nUBucket = it->second.GetNewBucket(vchBucketKey);
        it->second.nRefCount = 1;
        if (vvNew[nUBucket].size() == (size_t)ADDRMAN_NEW_BUCKET_SIZE)
            ShrinkNew(nUBucket);
        vvNew[nUBucket].insert(n);
    }
}
