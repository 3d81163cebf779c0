#include "sync.h"

ScopedLock::ScopedLock(RecursiveMutex& mutexIn, bool fTry) : mutex(mutexIn), fOwned(false)
{
    if (fTry) {
        fOwned = mutex.try_lock();
    } else {
        mutex.lock();
        fOwned = true;
    }
}

ScopedLock::~ScopedLock()
{
    if (fOwned)
        mutex.unlock();
}

void ScopedLock::lock()
{
    mutex.lock();
    fOwned = true;
}

void ScopedLock::unlock()
{
    mutex.unlock();
    fOwned = false;
}
