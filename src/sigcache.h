#ifndef TAVRIN_SIGCACHE_H
#define TAVRIN_SIGCACHE_H

#include "pubkey.h"
#include "sync.h"
#include "uint256.h"

#include <set>
#include <tuple>
#include <vector>

// Signatures already verified, so that a transaction checked on entry to the
// memory pool is not checked again when it arrives in a block. An entry is
// (signature hash, signature without its hash-type byte, public key); holding
// an entry means exactly that this key signed this hash with these bytes.
//
// Thread-safe: lookups share the lock, insertions take it exclusively. Takes
// no other lock.
class CVerifiedSignatureCache
{
public:
    // The process-wide cache, created on first use (safe when several threads
    // arrive at once) and kept until exit.
    static CVerifiedSignatureCache& Instance();

    bool Contains(const uint256& hash, const std::vector<unsigned char>& vchSig, const CPubKey& pubKey) const;

    // Stores the triple. Reads -maxsigcachesize (default 50,000) on every call;
    // a limit of 0 or less stores nothing. While the cache holds more entries
    // than the limit, entries near a random point are evicted first, so it never
    // holds more than the limit plus one.
    void Insert(const uint256& hash, const std::vector<unsigned char>& vchSig, const CPubKey& pubKey);

    size_t Size() const;

private:
    // Ordered by hash (as a number), then signature bytes, then key.
    typedef std::tuple<uint256, std::vector<unsigned char>, CPubKey> Entry;

    mutable SharedMutex mutex;
    std::set<Entry> setValid GUARDED_BY(mutex);
};

#endif // TAVRIN_SIGCACHE_H
