#include "sigcache.h"

#include "random.h"
#include "util.h"

#include <algorithm>
#include <cstring>

namespace {

uint64_t RandomWord()
{
    uint64_t n = 0;
    GetRandBytes((unsigned char*)&n, sizeof(n));
    return n;
}

// Folds up to eight bytes into the running digest h: a multiply by the odd
// key k and a shift down, so every byte reaches every bit of the result.
inline uint64_t Fold(uint64_t h, const unsigned char* p, size_t n, uint64_t k)
{
    uint64_t w = 0;
    memcpy(&w, p, n);
    h = (h ^ w) * k;
    return h ^ (h >> 31);
}

inline uint64_t FoldBytes(uint64_t h, const unsigned char* p, size_t n, uint64_t k)
{
    for (; n >= 8; p += 8, n -= 8)
        h = Fold(h, p, 8, k);
    if (n)
        h = Fold(h, p, n, k);
    return Fold(h, (const unsigned char*)&n, 1, k); // the length, so prefixes differ
}

} // namespace

CVerifiedSignatureCache::CVerifiedSignatureCache()
    : nKey0(RandomWord()), nKey1(RandomWord() | 1), nEvictionState(RandomWord() | 1)
{
}

uint64_t CVerifiedSignatureCache::NextEvictionDraw()
{
    // xorshift64*, whose state never reaches 0 from a non-zero seed.
    nEvictionState ^= nEvictionState >> 12;
    nEvictionState ^= nEvictionState << 25;
    nEvictionState ^= nEvictionState >> 27;
    return nEvictionState * 0x2545F4914F6CDD1DULL;
}

CVerifiedSignatureCache& CVerifiedSignatureCache::Instance()
{
    static CVerifiedSignatureCache cache;
    return cache;
}

uint64_t CVerifiedSignatureCache::Digest(const uint256& hash, const std::vector<unsigned char>& vchSig,
                                         const CPubKey& pubKey) const
{
    uint64_t h = FoldBytes(nKey0, hash.begin(), 32, nKey1);
    h = FoldBytes(h, vchSig.data(), vchSig.size(), nKey1);
    return FoldBytes(h, pubKey.begin(), pubKey.size(), nKey1);
}

CVerifiedSignatureCache::EntryMap::const_iterator
CVerifiedSignatureCache::Find(uint64_t nDigest, const uint256& hash, const std::vector<unsigned char>& vchSig,
                              const CPubKey& pubKey) const
{
    const auto range = mapValid.equal_range(nDigest);
    for (auto it = range.first; it != range.second; ++it) {
        const Entry& entry = it->second;
        if (entry.hash == hash && entry.vchSig == vchSig && entry.pubKey == pubKey)
            return it;
    }
    return mapValid.end();
}

bool CVerifiedSignatureCache::Contains(const uint256& hash, const std::vector<unsigned char>& vchSig,
                                       const CPubKey& pubKey) const
{
    const uint64_t nDigest = Digest(hash, vchSig, pubKey);
    SharedLock lock(mutex);
    return Find(nDigest, hash, vchSig, pubKey) != mapValid.end();
}

void CVerifiedSignatureCache::Insert(const uint256& hash, const std::vector<unsigned char>& vchSig,
                                     const CPubKey& pubKey)
{
    int64_t nMaxCacheSize = GetArg("-maxsigcachesize", 50000);
    if (nMaxCacheSize <= 0)
        return;

    const uint64_t nDigest = Digest(hash, vchSig, pubKey);
    ExclusiveLock<SharedMutex> lock(mutex);
    while ((int64_t)mapValid.size() > nMaxCacheSize) {
        // The first entry from a random bucket on keeps an attacker from
        // predicting which entries go. The draws come from a generator of
        // the cache's own, seeded from strong randomness and never shown:
        // a strong draw for each eviction would cost more than the look-ups.
        const size_t nBuckets = mapValid.bucket_count();
        size_t nBucket = (size_t)(NextEvictionDraw() % nBuckets);
        while (mapValid.bucket_size(nBucket) == 0)
            nBucket = (nBucket + 1) % nBuckets;
        mapValid.erase(mapValid.find(mapValid.begin(nBucket)->first));
    }
    if (Find(nDigest, hash, vchSig, pubKey) == mapValid.end())
        mapValid.emplace(nDigest, Entry{hash, vchSig, pubKey});
}

size_t CVerifiedSignatureCache::Size() const
{
    SharedLock lock(mutex);
    return mapValid.size();
}
