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

void AssertLockHeldInternal(const char* pszName, const char* pszFile, int nLine, const RecursiveMutex* cs)
{
    if (cs->IsHeldByCurrentThread())
        return;
    AbortProcess(strprintf("Assertion failed: lock %s not held in %s:%d", pszName, SourceFileName(pszFile), nLine));
}
