#ifndef TAVRIN_SIGCACHE_H
#define TAVRIN_SIGCACHE_H

#include "pubkey.h"
#include "sync.h"
#include "uint256.h"

#include <cstdint>
#include <unordered_map>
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
    CVerifiedSignatureCache();

    // The process-wide cache, created on first use (safe when several threads
    // arrive at once) and kept until exit.
    static CVerifiedSignatureCache& Instance();

    bool Contains(const uint256& hash, const std::vector<unsigned char>& vchSig, const CPubKey& pubKey) const;

    // Stores the triple. Reads -maxsigcachesize (default 50,000) on every call;
    // a limit of 0 or less stores nothing. While the cache holds more entries
    // than the limit, an entry at a random place is evicted first, so it never
    // holds more than the limit plus one.
    void Insert(const uint256& hash, const std::vector<unsigned char>& vchSig, const CPubKey& pubKey);

    size_t Size() const;

private:
    struct Entry {
        uint256 hash;
        std::vector<unsigned char> vchSig;
        CPubKey pubKey;
    };

    // A hash table, not an ordered set: a look-up in a full cache then costs
    // one or two memory reads instead of a walk down some sixteen tree
    // levels. Entries are filed under a keyed digest of the whole triple, so
    // a peer cannot pile its entries onto one place without knowing the key,
    // drawn at random for each cache; the triple itself decides a match.
    typedef std::unordered_multimap<uint64_t, Entry> EntryMap;

    const uint64_t nKey0, nKey1;
    mutable SharedMutex mutex;

    uint64_t Digest(const uint256& hash, const std::vector<unsigned char>& vchSig, const CPubKey& pubKey) const;
    EntryMap::const_iterator Find(uint64_t nDigest, const uint256& hash, const std::vector<unsigned char>& vchSig,
                                  const CPubKey& pubKey) const SHARED_LOCKS_REQUIRED(mutex);

    uint64_t NextEvictionDraw() EXCLUSIVE_LOCKS_REQUIRED(mutex);

    EntryMap mapValid GUARDED_BY(mutex);
    uint64_t nEvictionState GUARDED_BY(mutex);
};

#endif // TAVRIN_SIGCACHE_H
