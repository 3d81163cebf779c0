#include "sigcache.h"

#include "random.h"
#include "util.h"


CVerifiedSignatureCache& CVerifiedSignatureCache::Instance()
{
    static CVerifiedSignatureCache cache;
    return cache;
}

bool CVerifiedSignatureCache::Contains(const uint256& hash, const std::vector<unsigned char>& vchSig,
                                       const CPubKey& pubKey) const
{
    SharedLock lock(mutex);
    return setValid.count(Entry(hash, vchSig, pubKey)) != 0;
}

void CVerifiedSignatureCache::Insert(const uint256& hash, const std::vector<unsigned char>& vchSig,
                                     const CPubKey& pubKey)
{
    int64_t nMaxCacheSize = GetArg("-maxsigcachesize", 50000);
    if (nMaxCacheSize <= 0)
        return;

    ExclusiveLock<SharedMutex> lock(mutex);
    while ((int64_t)setValid.size() > nMaxCacheSize) {
        // Random eviction costs one ordered lookup and keeps an attacker from
        // predicting which entries go.
        Entry probe(GetRandHash(), std::vector<unsigned char>(), CPubKey());
        std::set<Entry>::iterator it = setValid.lower_bound(probe);
        if (it == setValid.end())
            it = setValid.begin();
        setValid.erase(it);
    }
    setValid.insert(Entry(hash, vchSig, pubKey));
}

size_t CVerifiedSignatureCache::Size() const
{
    SharedLock lock(mutex);
    return setValid.size();
}
