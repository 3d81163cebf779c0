#ifndef TAVRIN_SYNC_H
#define TAVRIN_SYNC_H

#include <boost/thread/recursive_mutex.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <thread>

// ---------------------------------------------------------------------------
// Lock rules the compiler checks. Clang's thread-safety analysis
// (-Wthread-safety) proves at compile time that guarded data is touched only
// with its lock held and that a function's required locks are held by every
// caller; other compilers see nothing. A rule the analysis cannot follow (a
// lambda, a try-lock that succeeded) is stated with AssertLockHeld, which also
// checks it at run time.
// ---------------------------------------------------------------------------

#if defined(__clang__)
#define TAVRIN_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define TAVRIN_THREAD_ANNOTATION(x)
#endif

// A type that is a lock.
#define CAPABILITY(x) TAVRIN_THREAD_ANNOTATION(capability(x))
// A type whose objects hold a lock for their lifetime.
#define SCOPED_CAPABILITY TAVRIN_THREAD_ANNOTATION(scoped_lockable)
// The member or global may be read or written only with the lock held.
#define GUARDED_BY(x) TAVRIN_THREAD_ANNOTATION(guarded_by(x))
// What the pointer points at is guarded (the pointer itself is not).
#define PT_GUARDED_BY(x) TAVRIN_THREAD_ANNOTATION(pt_guarded_by(x))
// Every caller holds these locks (exclusively, or at least shared).
#define EXCLUSIVE_LOCKS_REQUIRED(...) TAVRIN_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define SHARED_LOCKS_REQUIRED(...) TAVRIN_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
// No caller holds these locks: the function takes them itself, and taking a
// plain (non-recursive) lock twice would deadlock.
#define LOCKS_EXCLUDED(...) TAVRIN_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// The function takes or releases the lock (no argument: the object itself).
#define ACQUIRE(...) TAVRIN_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) TAVRIN_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define RELEASE(...) TAVRIN_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) TAVRIN_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
// The function takes the lock when it returns the given value.
#define TRY_ACQUIRE(...) TAVRIN_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
// After the call the lock is known to be held (the call stops the process otherwise).
#define ASSERT_EXCLUSIVE_LOCK(...) TAVRIN_THREAD_ANNOTATION(assert_capability(__VA_ARGS__))
// The function is not analysed. Only for code whose locking the analysis
// cannot express; say why next to it.
#define NO_THREAD_SAFETY_ANALYSIS TAVRIN_THREAD_ANNOTATION(no_thread_safety_analysis)

// ---------------------------------------------------------------------------
// Lock types
// ---------------------------------------------------------------------------

// Every cs_ lock. Recursive, so a thread may take a lock it already holds.
// There is no lock-order checking: callers follow the documented order. It
// remembers which thread holds it, so AssertLockHeld can check at run time.
class CAPABILITY("mutex") RecursiveMutex
{
public:
    RecursiveMutex() = default;
    RecursiveMutex(const RecursiveMutex&) = delete;
    RecursiveMutex& operator=(const RecursiveMutex&) = delete;

    void lock() ACQUIRE()
    {
        if (!mutex.try_lock()) {
            nWaiting.fetch_add(1);
            mutex.lock();
            nWaiting.fetch_sub(1);
            nWaitersServed.fetch_add(1);
        }
        Entered();
    }
    void unlock() RELEASE()
    {
        if (--nDepth == 0)
            owner.store(std::thread::id(), std::memory_order_relaxed);
        mutex.unlock();
    }
    bool try_lock() TRY_ACQUIRE(true)
    {
        if (!mutex.try_lock())
            return false;
        Entered();
        return true;
    }

    // Exact for the calling thread: only a thread itself ever stores its own
    // id here, so a stale value can never name it.
    bool IsHeldByCurrentThread() const { return owner.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

    // For a thread that takes the lock again and again with next to nothing
    // between (an import): the lock is not fair, so a thread blocked in lock()
    // may wait for seconds while the other wins every time. Called with the
    // lock released, it waits until a thread that was blocked has taken it, or
    // for nMaxWait at most; true when one has.
    bool LetWaitersIn(std::chrono::microseconds nMaxWait) const;
    // Threads blocked in lock() now.
    int Waiting() const { return nWaiting.load(); }

private:
    void Entered()
    {
        if (nDepth++ == 0)
            owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }

    boost::recursive_mutex mutex;
    std::atomic<int> nWaiting{0};
    std::atomic<uint64_t> nWaitersServed{0};
    std::atomic<std::thread::id> owner{};
    unsigned int nDepth = 0; // written only by the holder
};

// A plain (non-recursive) lock for leaves that never call out while holding it:
// the log, the locked-page manager, small registries. Taking it twice on one
// thread deadlocks.
class CAPABILITY("mutex") Mutex
{
public:
    void lock() ACQUIRE() { mutex.lock(); }
    void unlock() RELEASE() { mutex.unlock(); }
    bool try_lock() TRY_ACQUIRE(true) { return mutex.try_lock(); }

private:
    std::mutex mutex;
};

// A reader-writer lock: many readers or one writer.
class CAPABILITY("shared mutex") SharedMutex
{
public:
    void lock() ACQUIRE() { mutex.lock(); }
    void unlock() RELEASE() { mutex.unlock(); }
    void lock_shared() ACQUIRE_SHARED() { mutex.lock_shared(); }
    void unlock_shared() RELEASE_SHARED() { mutex.unlock_shared(); }

private:
    std::shared_mutex mutex;
};

// ---------------------------------------------------------------------------
// Scoped holders
// ---------------------------------------------------------------------------

// Holds a RecursiveMutex for its scope. The try form takes it only if it is
// free at once; the object then converts to false. The analysis cannot tell
// from `if (lock)` that the try succeeded: code that touches guarded data under
// a try lock states it with AssertLockHeld after the test.
class SCOPED_CAPABILITY ScopedLock
{
public:
    explicit ScopedLock(RecursiveMutex& mutexIn) ACQUIRE(mutexIn) : mutex(mutexIn), fOwned(true) { mutex.lock(); }
    // Not analysed inside: whether it locks depends on fTry and on the lock.
    ScopedLock(RecursiveMutex& mutexIn, bool fTry) TRY_ACQUIRE(true, mutexIn) NO_THREAD_SAFETY_ANALYSIS;
    ~ScopedLock() RELEASE()
    {
        if (fOwned)
            mutex.unlock();
    }

    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

    // Lockable, so a condition variable (boost::condition_variable_any) can
    // release and retake it while waiting.
    void lock() ACQUIRE()
    {
        mutex.lock();
        fOwned = true;
    }
    void unlock() RELEASE()
    {
        mutex.unlock();
        fOwned = false;
    }

    // Whether the lock is held.
    bool owns_lock() const { return fOwned; }
    operator bool() const { return fOwned; }

private:
    RecursiveMutex& mutex;
    bool fOwned;
};

// Holds a Mutex or a SharedMutex exclusively for its scope.
template <typename M>
class SCOPED_CAPABILITY ExclusiveLock
{
public:
    explicit ExclusiveLock(M& mutexIn) ACQUIRE(mutexIn) : mutex(mutexIn) { mutex.lock(); }
    ~ExclusiveLock() RELEASE() { mutex.unlock(); }

    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;

private:
    M& mutex;
};

// Holds a SharedMutex as one of its readers for its scope.
class SCOPED_CAPABILITY SharedLock
{
public:
    explicit SharedLock(SharedMutex& mutexIn) ACQUIRE_SHARED(mutexIn) : mutex(mutexIn) { mutex.lock_shared(); }
    ~SharedLock() RELEASE() { mutex.unlock_shared(); }

    SharedLock(const SharedLock&) = delete;
    SharedLock& operator=(const SharedLock&) = delete;

private:
    SharedMutex& mutex;
};

#define TAVRIN_PASTE(x, y) x##y
#define TAVRIN_PASTE2(x, y) TAVRIN_PASTE(x, y)

// Holds cs until the end of the enclosing scope.
#define LOCK(cs) ScopedLock TAVRIN_PASTE2(criticalblock, __COUNTER__)(cs)
// Holds cs1, then cs2, until the end of the enclosing scope.
#define LOCK2(cs1, cs2)                                         \
    ScopedLock TAVRIN_PASTE2(criticalblock, __COUNTER__)(cs1); \
    ScopedLock TAVRIN_PASTE2(criticalblock, __COUNTER__)(cs2)
// Tries cs once; `name` is true when it is held.
#define TRY_LOCK(cs, name) ScopedLock name(cs, true)

#define ENTER_CRITICAL_SECTION(cs) (cs).lock()
#define LEAVE_CRITICAL_SECTION(cs) (cs).unlock()

// Stops the process through the one stop path (check.h), naming the lock and
// the place, unless the calling thread holds cs. For a rule the signature
// cannot carry; where it can, EXCLUSIVE_LOCKS_REQUIRED says it at compile time.
#define AssertLockHeld(cs) AssertLockHeldInternal(#cs, __FILE__, __LINE__, &(cs))
void AssertLockHeldInternal(const char* pszName, const char* pszFile, int nLine, const RecursiveMutex* cs)
    ASSERT_EXCLUSIVE_LOCK(cs);

#endif // TAVRIN_SYNC_H
