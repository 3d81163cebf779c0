/*
 * Runs a worker thread that hashes, decodes and content-checks serialized blocks ahead of the code
 * that needs them. Submit queues a copy of the bytes, Run works through the queue in order, and
 * TakePassed hands over a decoded block by its payload hash. A failed check leaves no entry, so a
 * miss says nothing about whether the block is valid. One mutex guards the queue, the results and
 * their byte totals, and one condition variable serves both the worker and WaitIdle.
 */
#include "blockprecheck.h"

#include "block.h"
#include "hash.h"
#include "serialize.h"
#include "util.h"

#include <exception>
#include <utility>

CBlockPrechecker::~CBlockPrechecker()
{
    Stop();
}

void CBlockPrechecker::Start()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (fRunning)
        return;
    fRunning = true;
    // Cleared before the thread exists: a value left from an earlier Stop would make Run return at
    // once.
    fStop = false;
    thread = std::thread([this] { Run(); });
}

void CBlockPrechecker::Stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!fRunning)
            return;
        fStop = true;
    }
    cond.notify_all();
    // Joined without the mutex, which Run needs in order to see fStop. A block already being
    // checked is finished first, and its result is cleared below with the others.
    thread.join();
    std::lock_guard<std::mutex> lock(mutex);
    fRunning = false;
    queue.clear();
    nQueuedBytes = 0;
    mapPassed.clear();
    vPassedOrder.clear();
    nPassedBytes = 0;
}

bool CBlockPrechecker::Submit(const char* pbegin, const char* pend, int nType, int nVersion)
{
    const size_t nSize = (size_t)(pend - pbegin);
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!fRunning || fStop || queue.size() >= MAX_QUEUED || nQueuedBytes + nSize > MAX_QUEUED_BYTES)
            return false;
        queue.push_back(Payload{std::vector<char>(pbegin, pend), nType, nVersion});
        nQueuedBytes += nSize;
    }
    // Wakes all waiters because WaitIdle callers share this condition variable, and a single
    // wake-up could reach one of them instead of the worker.
    cond.notify_all();
    return true;
}

bool CBlockPrechecker::TakePassed(const uint256& hashPayload, int nType, int nVersion, CBlock& blockOut)
{
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = mapPassed.find(hashPayload);
    if (it == mapPassed.end())
        return false;
    const bool fSameStream = it->second.nType == nType && it->second.nVersion == nVersion;
    if (fSameStream) {
        blockOut = std::move(it->second.block);
        nPassesTaken++;
    }
    // Erased even when the stream type or version differs. The hash stays in vPassedOrder, where
    // eviction later finds no entry for it and just drops it.
    ErasePassed(it);
    return fSameStream;
}

void CBlockPrechecker::ErasePassed(const uint256& hashPayload)
{
    const auto it = mapPassed.find(hashPayload);
    if (it != mapPassed.end())
        ErasePassed(it);
}

void CBlockPrechecker::ErasePassed(std::map<uint256, Passed>::iterator it)
{
    // The size is kept beside the block, so the total stays right even after the block has been
    // moved out. The caller holds the mutex.
    nPassedBytes -= it->second.nBytes;
    mapPassed.erase(it);
}

void CBlockPrechecker::WaitIdle()
{
    std::unique_lock<std::mutex> lock(mutex);
    cond.wait(lock, [this] { return !fRunning || fStop || (queue.empty() && !fBusy); });
}

uint64_t CBlockPrechecker::PassesTaken()
{
    std::lock_guard<std::mutex> lock(mutex);
    return nPassesTaken;
}

void CBlockPrechecker::Run()
{
    RenameThread("tavrin-precheck");
    for (;;) {
        Payload payload;
        {
            std::unique_lock<std::mutex> lock(mutex);
            // Cleared only after the previous result was stored, so WaitIdle cannot return between
            // a payload leaving the queue and its result appearing.
            fBusy = false;
            cond.notify_all();
            cond.wait(lock, [this] { return fStop || !queue.empty(); });
            if (fStop)
                return;
            payload = std::move(queue.front());
            queue.pop_front();
            nQueuedBytes -= payload.vch.size();
            fBusy = true;
        }
        // The same work the handler does for a block it has not seen: the
        // checksum's hash, the decoding and the content checks.
        const uint256 hashPayload = Hash(payload.vch.begin(), payload.vch.end());
        bool fPassed = false;
        CBlock block;
        try {
            CDataStream ss(payload.vch.data(), payload.vch.data() + payload.vch.size(), payload.nType, payload.nVersion);
            ss >> block;
            fPassed = block.CheckBlockContent(true, true, true);
        } catch (const std::exception&) {
            // The handler meets the same and reports it.
        }
        if (!fPassed)
            continue;
        const size_t nBytes = payload.vch.size();
        std::lock_guard<std::mutex> lock(mutex);
        // Evicts the oldest first. The loop also ends on an empty list, so a block larger than the
        // byte limit is still kept, alone.
        while (!vPassedOrder.empty() &&
               (vPassedOrder.size() >= MAX_VERDICTS || nPassedBytes + nBytes > MAX_PASSED_BYTES)) {
            ErasePassed(vPassedOrder.front());
            vPassedOrder.pop_front();
        }
        // emplace would not replace an entry for the same payload, and its bytes would then be
        // counted twice.
        ErasePassed(hashPayload);
        mapPassed.emplace(hashPayload, Passed{payload.nType, payload.nVersion, nBytes, std::move(block)});
        nPassedBytes += nBytes;
        vPassedOrder.push_back(hashPayload);
    }
}

CBlockPrechecker& BlockPrechecker()
{
    static CBlockPrechecker prechecker;
    return prechecker;
}
