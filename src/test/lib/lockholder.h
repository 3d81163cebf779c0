#ifndef TAVRIN_TEST_LIB_LOCKHOLDER_H
#define TAVRIN_TEST_LIB_LOCKHOLDER_H

#include "sync.h"

#include <future>
#include <thread>

// Holds a lock on a thread of its own from construction (which returns once
// the lock is held) until destruction, so the test's own thread finds it busy.
class LockHolder
{
public:
    explicit LockHolder(RecursiveMutex& cs)
        : thread([this, &cs] {
              LOCK(cs);
              held.set_value();
              release.get_future().wait();
          })
    {
        held.get_future().wait();
    }
    ~LockHolder()
    {
        release.set_value();
        thread.join();
    }

    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

private:
    std::promise<void> held, release;
    std::thread thread;
};

#endif // TAVRIN_TEST_LIB_LOCKHOLDER_H
