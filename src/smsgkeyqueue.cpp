/*
 * Holds the public keys found in received blocks in a map in memory until a writer moves them into
 * the key table in batches. SecureMsgQueueKeys fills the map and wakes the writer, which sleeps in
 * SecureMsgWaitForQueuedKeys and then calls SecureMsgWriteQueuedKeys. The map, its counts and the
 * wait setting sit behind cs_keyQueue, which is held for short work in memory, while the database
 * work runs under cs_smsgDB with the queue's lock already released.
 */
#include "smsgkeyqueue.h"

#include "smsgdb.h"
#include "smsgkeys.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/thread/condition_variable.hpp>

#include <map>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// Innermost: nothing is called out while it is held.
Mutex cs_keyQueue;
// Ordered by key id, which also makes a key repeated before its write one
// entry.
std::map<CKeyID, CPubKey> mapQueued GUARDED_BY(cs_keyQueue);
// When the oldest waiting key came; kept while any waits.
Clock::time_point tOldest GUARDED_BY(cs_keyQueue);
// Counts of the blocks handed over since the last write, for its log line.
uint32_t nQueuedTransactions GUARDED_BY(cs_keyQueue) = 0;
uint32_t nQueuedElements GUARDED_BY(cs_keyQueue) = 0;
uint32_t nQueuedDuplicates GUARDED_BY(cs_keyQueue) = 0;
std::chrono::milliseconds nKeyWait GUARDED_BY(cs_keyQueue) = std::chrono::milliseconds(SECMSG_KEY_WAIT_MS);
// Told when the first key comes, when a batch's worth waits and when the wait
// changes.
boost::condition_variable_any condQueued;

} // namespace

bool SecureMsgQueueKeys(const std::vector<CPubKey>& vKeys, uint32_t nTransactions, uint32_t nElements)
{
    // Hashed before the lock, which the writer and the look-ups wait for.
    std::vector<std::pair<CKeyID, CPubKey> > vIdentified;
    vIdentified.reserve(vKeys.size());
    for (const CPubKey& pubKey : vKeys)
        vIdentified.emplace_back(pubKey.GetID(), pubKey);
    size_t nDropped = 0;
    bool fWake = false;
    {
        ExclusiveLock<Mutex> lock(cs_keyQueue);
        // Tested under the queue's lock, so a call that gets the lock after messaging went off
        // adds nothing, and a drain running then is not refilled.
        if (!fSecMsgEnabled) {
            nDropped = vKeys.size();
        } else {
            const bool fWasEmpty = mapQueued.empty();
            const bool fWasShort = mapQueued.size() < SECMSG_KEY_BATCH_MAX;
            for (const auto& entry : vIdentified) {
                // The duplicate test comes before the limit, so a key that already waits is not
                // counted as dropped when the queue is full.
                if (mapQueued.count(entry.first))
                    nQueuedDuplicates++;
                else if (mapQueued.size() >= SECMSG_KEYS_QUEUED_MAX)
                    nDropped++;
                else
                    mapQueued.insert(entry);
            }
            nQueuedTransactions += nTransactions;
            nQueuedElements += nElements;
            if (fWasEmpty && !mapQueued.empty())
                tOldest = Clock::now();
            // The writer sleeps without a limit while the map is empty, and otherwise until the
            // oldest key's time is up. So two crossings matter to it: from none to some, and for
            // example from 4095 waiting keys to 4097. Keys that come in between change neither its
            // deadline nor its decision.
            fWake = (fWasEmpty && !mapQueued.empty()) || (fWasShort && mapQueued.size() >= SECMSG_KEY_BATCH_MAX);
        }
    }
    if (fWake)
        condQueued.notify_all();
    if (nDropped > 0 && fSecMsgEnabled)
        SMSG_LOG("Public key queue full, %u keys of a block dropped; smsgscanchain finds them.\n",
                 (unsigned int)nDropped);
    return nDropped == 0;
}

bool SecureMsgQueuedKey(const CKeyID& ckid, CPubKey& cpkOut)
{
    ExclusiveLock<Mutex> lock(cs_keyQueue);
    const auto it = mapQueued.find(ckid);
    if (it == mapQueued.end())
        return false;
    cpkOut = it->second;
    return true;
}

size_t SecureMsgQueuedKeyCount()
{
    ExclusiveLock<Mutex> lock(cs_keyQueue);
    return mapQueued.size();
}

bool SecureMsgWriteQueuedKeys()
{
    // Held from the removal to the commit: a look-up under cs_smsgDB could otherwise miss a key
    // that has left the map and is not yet written.
    LOCK(cs_smsgDB);
    std::vector<std::pair<CKeyID, CPubKey> > vBatch;
    uint32_t nTransactions = 0, nElements = 0, nDuplicates = 0;
    {
        ExclusiveLock<Mutex> lock(cs_keyQueue);
        auto it = mapQueued.begin();
        while (it != mapQueued.end() && vBatch.size() < SECMSG_KEY_BATCH_MAX) {
            vBatch.emplace_back(it->first, it->second);
            it = mapQueued.erase(it);
        }
        // The counts go whole to the first batch. With 5000 keys waiting, the first write takes
        // 4096 and logs the counts; the second takes 904 and logs zero transactions unless another
        // block came in between.
        std::swap(nTransactions, nQueuedTransactions);
        std::swap(nElements, nQueuedElements);
        std::swap(nDuplicates, nQueuedDuplicates);
    }
    if (vBatch.empty())
        return false;

    SecMsgDB addrpkdb;
    if (!addrpkdb.Open("cw")) {
        SMSG_LOG("%u public keys of blocks dropped, the message database did not open.\n",
                 (unsigned int)vBatch.size());
        return false;
    }
    // Tested before the batch opens: each test would replay the whole batch,
    // and the queue holds each id once.
    std::vector<std::pair<CKeyID, CPubKey> > vNew;
    for (const auto& entry : vBatch) {
        if (SecureMsgKeyStoredAlready(entry.first, entry.second, addrpkdb))
            nDuplicates++;
        else
            vNew.push_back(entry);
    }
    addrpkdb.TxnBegin();
    for (const auto& entry : vNew)
        addrpkdb.WritePK(entry.first, entry.second);
    if (!addrpkdb.TxnCommit(false)) {
        SMSG_LOG("%u public keys of blocks dropped, their write failed.\n", (unsigned int)vNew.size());
        return false;
    }
    SMSG_DEBUG("Found %u transactions, %u elements, %u new public keys, %u duplicates.\n", nTransactions, nElements,
               (unsigned int)vNew.size(), nDuplicates);
    return true;
}

void SecureMsgWriteAllQueuedKeys()
{
    // Ends even when the database fails, since each call takes its batch out of the map before it
    // opens the database.
    while (SecureMsgQueuedKeyCount() > 0)
        SecureMsgWriteQueuedKeys();
}

void SecureMsgWaitForQueuedKeys()
{
    ExclusiveLock<Mutex> lock(cs_keyQueue);
    for (;;) {
        if (mapQueued.size() >= SECMSG_KEY_BATCH_MAX)
            return;
        if (mapQueued.empty()) {
            // Both waits release cs_keyQueue while asleep and take it again before they return.
            // The loop then judges the map anew, so an early wake-up does no harm.
            condQueued.wait(cs_keyQueue);
            continue;
        }
        const Clock::duration nLeft = tOldest + nKeyWait - Clock::now();
        if (nLeft <= Clock::duration::zero())
            return;
        // The cast cuts fractions off: 0.4 ms left would give 0 and make the loop spin, while with
        // the 1 added it sleeps.
        const int64_t nLeftMs = std::chrono::duration_cast<std::chrono::milliseconds>(nLeft).count() + 1;
        condQueued.timed_wait(cs_keyQueue, boost::posix_time::milliseconds(nLeftMs));
    }
}

std::chrono::milliseconds SetSecMsgKeyWait(std::chrono::milliseconds nWait)
{
    std::chrono::milliseconds nOld;
    {
        ExclusiveLock<Mutex> lock(cs_keyQueue);
        nOld = nKeyWait;
        nKeyWait = nWait;
    }
    condQueued.notify_all();
    return nOld;
}
