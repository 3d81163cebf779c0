/*
 * Runs batches of checks on worker threads and on the thread that waits for them. Add collects
 * entries and publishes them in groups to the pool's pending list; workers and Wait both draw from
 * there through TakeLocked and execute entries in Run with the lock released. The pool's one mutex
 * guards the progress of every batch, so a pool must outlive its batches.
 */
#include "checkqueue.h"

#include "util.h"

#include <algorithm>
#include <atomic>
#include <utility>

CCheckPool::CCheckPool(unsigned int nWorkersIn)
{
    // The threads start while the constructor still runs; vThreads is declared after the fields
    // they use, so those are already initialised.
    for (unsigned int i = 0; i < nWorkersIn; i++)
        vThreads.emplace_back([this] { WorkerThread(); });
}

CCheckPool::~CCheckPool()
{
    {
        // Set under the mutex, so a worker about to sleep cannot miss the wake-up.
        std::lock_guard<std::mutex> lock(mutex);
        fStop = true;
    }
    condWork.notify_all();
    for (std::thread& thread : vThreads)
        thread.join();
}

unsigned int CCheckPool::MachineWorkers()
{
    const unsigned int nProcessors = std::thread::hardware_concurrency();
    // The count may be 0 when the machine cannot tell. 8 processors give 7 workers, 32 give 15.
    if (nProcessors <= 1)
        return 0;
    return std::min(nProcessors - 1, MAX_WORKERS);
}

void CCheckPool::WorkerThread()
{
    RenameThread("tavrin-sigcheck");
    std::unique_lock<std::mutex> lock(mutex);
    while (true) {
        if (fStop)
            return;
        if (vPending.empty()) {
            nIdle++;
            condWork.wait(lock, [this] { return fStop || !vPending.empty(); });
            nIdle--;
            continue;
        }
        CCheckBatch* pbatch = vPending.front();
        size_t nIndex = 0;
        CCheckBatch::Entry* pentry = pbatch->TakeLocked(nIndex);
        // Null means the rest of the batch was skipped and it has left vPending, so the loop moves
        // on.
        if (!pentry)
            continue;
        lock.unlock();
        pbatch->Run(pentry, nIndex);
        lock.lock();
    }
}

CCheckBatch::CCheckBatch(CCheckPool& poolIn) : pool(poolIn) {}

CCheckBatch::~CCheckBatch()
{
    Wait();
}

void CCheckPool::PublishLocked(CCheckBatch& batch)
{
    if (batch.nPublished == batch.vEntries.size())
        return;
    batch.nPublished = batch.vEntries.size();
    if (!batch.fQueued) {
        vPending.push_back(&batch);
        batch.fQueued = true;
    }
    if (nIdle > 0)
        condWork.notify_all();
}

CCheckBatch::Entry* CCheckBatch::TakeLocked(size_t& nIndex)
{
    while (nNext < nPublished) {
        nIndex = nNext++;
        // With entry 5 failed, entry 6 is skipped, but an entry before 5 still runs, since it
        // could become the first failure.
        if (nIndex > nFirstFailed) {
            nFinished++; // after a failure: never run
            continue;
        }
        if (nNext == nPublished) {
            pool.vPending.erase(std::find(pool.vPending.begin(), pool.vPending.end(), this));
            fQueued = false;
        }
        return vEntries[nIndex].get();
    }
    if (fQueued) {
        pool.vPending.erase(std::find(pool.vPending.begin(), pool.vPending.end(), this));
        fQueued = false;
    }
    // Skipped entries may complete the count with no Run to follow, so the waiter is woken here.
    if (nFinished == vEntries.size())
        condFinished.notify_all();
    return nullptr;
}

void CCheckBatch::Run(Entry* pentry, size_t nIndex)
{
    bool fPassed = false;
    {
        CLogCapture capture;
        try {
            fPassed = pentry->check();
        } catch (...) {
            pentry->thrown = std::current_exception();
        }
        pentry->strLog = capture.Take();
    }
    pentry->check = nullptr; // free what it holds as soon as it is done
    std::lock_guard<std::mutex> lock(pool.mutex);
    pentry->fRan = true;
    pentry->fPassed = fPassed;
    // Checks finish out of order: if 7 fails and then 3, the first failure becomes 3.
    if (!fPassed)
        nFirstFailed = std::min(nFirstFailed, nIndex);
    // Notified with the mutex held, so the waiter cannot destroy the batch before the call
    // returns.
    if (++nFinished == vEntries.size())
        condFinished.notify_all();
}

void CCheckBatch::Add(std::function<bool()> check)
{
    std::unique_ptr<Entry> pentry(new Entry());
    pentry->check = std::move(check);
    std::lock_guard<std::mutex> lock(pool.mutex);
    vEntries.push_back(std::move(pentry));
    // 300 checks are published at 128 and 256, and the last 44 by Wait.
    if (vEntries.size() - nPublished >= PUBLISH_GROUP)
        pool.PublishLocked(*this);
}

void CCheckBatch::Wait()
{
    std::unique_lock<std::mutex> lock(pool.mutex);
    pool.PublishLocked(*this);
    while (true) {
        size_t nIndex = 0;
        Entry* pentry = TakeLocked(nIndex);
        if (pentry) {
            lock.unlock();
            Run(pentry, nIndex);
            lock.lock();
            continue;
        }
        // Nothing left to take does not mean finished, as workers may still be running entries.
        // The loop also absorbs spurious wake-ups.
        if (nFinished == vEntries.size())
            return;
        condFinished.wait(lock);
    }
}

bool CCheckBatch::AnyFailed()
{
    std::lock_guard<std::mutex> lock(pool.mutex);
    return nFirstFailed != (size_t)-1;
}

namespace {
std::atomic<CCheckPool*> pInstalledPool{nullptr};
} // namespace

CCheckPool& ScriptCheckPool()
{
    CCheckPool* pool = pInstalledPool.load();
    if (pool)
        return *pool;
    // Built only when no pool is installed, so installing one first keeps these threads from
    // starting.
    static CCheckPool machinePool(CCheckPool::MachineWorkers());
    return machinePool;
}

void SetScriptCheckPool(CCheckPool* pool)
{
    pInstalledPool.store(pool);
}
