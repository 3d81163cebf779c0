#ifndef TAVRIN_SYNC_H
#define TAVRIN_SYNC_H

#include <boost/thread/recursive_mutex.hpp>

// Every cs_ lock. Recursive, so a thread may take a lock it already holds.
// There is no lock-order checking: callers follow the documented order.
typedef boost::recursive_mutex RecursiveMutex;

// Holds a RecursiveMutex for its scope. The try form takes it only if it is
// free at once; the object then converts to false.
class ScopedLock
{
public:
    explicit ScopedLock(RecursiveMutex& mutexIn, bool fTry = false);
    ~ScopedLock();

    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

    // Lockable, so a condition variable (boost::condition_variable_any) can
    // release and retake it while waiting.
    void lock();
    void unlock();

    // Whether the lock is held.
    bool owns_lock() const { return fOwned; }
    operator bool() const { return fOwned; }

private:
    RecursiveMutex& mutex;
    bool fOwned;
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

#endif // TAVRIN_SYNC_H
