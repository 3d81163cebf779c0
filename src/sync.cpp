#include "sync.h"

#include "check.h"
#include "utilstrencodings.h"

ScopedLock::ScopedLock(RecursiveMutex& mutexIn, bool fTry) : mutex(mutexIn), fOwned(false)
{
    if (fTry) {
        fOwned = mutex.try_lock();
    } else {
        mutex.lock();
        fOwned = true;
    }
}

bool RecursiveMutex::LetWaitersIn(std::chrono::microseconds nMaxWait) const
{
    // Served before waiting, read in the opposite order to lock()'s updates: a
    // waiter still counted has yet to be served, so the wait below ends.
    const uint64_t nServed = nWaitersServed.load();
    if (nWaiting.load() == 0 || IsHeldByCurrentThread())
        return false;
    const auto deadline = std::chrono::steady_clock::now() + nMaxWait;
    // A woken waiter takes some microseconds to run: a sleep would cost far more.
    while (nWaitersServed.load() == nServed) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

void AssertLockHeldInternal(const char* pszName, const char* pszFile, int nLine, const RecursiveMutex* cs)
{
    if (cs->IsHeldByCurrentThread())
        return;
    AbortProcess(strprintf("Assertion failed: lock %s not held in %s:%d", pszName, SourceFileName(pszFile), nLine));
}
