#ifndef TAVRIN_CHECKQUEUE_H
#define TAVRIN_CHECKQUEUE_H

// Worker threads for the signature checks of a block: the thread that
// connects a block queues each input's check in a batch and goes on, the
// workers run the checks meanwhile, and the connecting thread joins in at the
// end. Each check's result and the lines it logged are kept with it, so the
// caller can report them in block order, as a check on one thread would.

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CCheckBatch;

// A fixed set of worker threads, started by the constructor and joined by the
// destructor. With no workers, batches run wholly on the thread that waits
// for them.
class CCheckPool
{
public:
    explicit CCheckPool(unsigned int nWorkersIn);
    ~CCheckPool();

    CCheckPool(const CCheckPool&) = delete;
    CCheckPool& operator=(const CCheckPool&) = delete;

    unsigned int Workers() const { return (unsigned int)vThreads.size(); }

    // One worker per processor the machine has beyond the calling one, at
    // most MAX_WORKERS.
    static unsigned int MachineWorkers();
    static constexpr unsigned int MAX_WORKERS = 15;

private:
    friend class CCheckBatch;

    // Guards the fields below and the progress of every batch on this pool.
    std::mutex mutex;
    std::condition_variable condWork;
    // Batches with checks that no thread has taken yet, oldest first.
    std::vector<CCheckBatch*> vPending;
    bool fStop = false;
    // Workers waiting for work.
    unsigned int nIdle = 0;
    std::vector<std::thread> vThreads;

    // With mutex held: makes the batch's added entries available to the
    // workers and wakes the idle ones.
    void PublishLocked(CCheckBatch& batch);

    void WorkerThread();
};

// The checks of one task on a pool. Made, filled and waited for by one
// thread; the workers take the checks in the order they were added. Once a
// check has failed, checks added after it are skipped: only the first
// failure in order can matter to the caller.
class CCheckBatch
{
public:
    explicit CCheckBatch(CCheckPool& poolIn);
    // Waits for the checks that are still running.
    ~CCheckBatch();

    CCheckBatch(const CCheckBatch&) = delete;
    CCheckBatch& operator=(const CCheckBatch&) = delete;

    // Queues a check. It runs on some thread with its log lines held (see
    // CLogCapture) and must touch nothing that another check writes. Checks
    // reach the workers in groups of PUBLISH_GROUP (the rest at Wait):
    // waking workers for every check costs the adding thread more than the
    // workers gain.
    void Add(std::function<bool()> check);
    static const size_t PUBLISH_GROUP = 128;

    // Runs the checks no worker has taken on the calling thread, then waits
    // until every check has run or been skipped. Add may not be called after.
    void Wait();

    // Whether a check has failed so far. Cheap; any time.
    bool AnyFailed();

    // After Wait: the number of checks, whether check i ran (not skipped),
    // its result, the text it logged and what it threw (null when nothing:
    // a check that throws counts as failed, and the exception is kept for the
    // caller rather than ending the worker).
    size_t Size() const { return vEntries.size(); }
    bool Ran(size_t i) const { return vEntries[i]->fRan; }
    bool Passed(size_t i) const { return vEntries[i]->fPassed; }
    const std::string& Log(size_t i) const { return vEntries[i]->strLog; }
    std::exception_ptr Thrown(size_t i) const { return vEntries[i]->thrown; }

private:
    friend class CCheckPool;

    struct Entry {
        std::function<bool()> check;
        bool fRan = false;
        bool fPassed = false;
        std::string strLog;
        std::exception_ptr thrown;
    };

    CCheckPool& pool;
    // Entries stay where they are while the vector grows, so a thread may run
    // one outside the lock.
    std::vector<std::unique_ptr<Entry> > vEntries;
    // Guarded by the pool's mutex: the entries the workers may take, the next
    // entry to hand out, the entries finished (run or skipped), the first
    // failed entry (SIZE_MAX while none).
    size_t nPublished = 0;
    size_t nNext = 0;
    size_t nFinished = 0;
    size_t nFirstFailed = (size_t)-1;
    bool fQueued = false;
    std::condition_variable condFinished;

    // With the pool's lock held: the next entry to run, or null when none is
    // left to hand out (skipped ones are counted finished here).
    Entry* TakeLocked(size_t& nIndex);
    // Runs an entry taken from this batch and records it.
    void Run(Entry* pentry, size_t nIndex);
};

// The pool block connection uses: the one installed, else one sized from the
// machine, started on first use.
CCheckPool& ScriptCheckPool();

// Installs a pool for block connection (null: back to the machine-sized one).
// For tests and benchmarks, before any block is connected; the pool must
// outlive its installation.
void SetScriptCheckPool(CCheckPool* pool);

#endif // TAVRIN_CHECKQUEUE_H
