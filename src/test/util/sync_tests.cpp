#include "sync.h"

#include <boost/thread/condition_variable.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Runs f on another thread and waits for it.
template <typename F>
void OnOtherThread(F f)
{
    std::thread t(f);
    t.join();
}

TEST(Locks, RecursiveMutexKnowsItsHolder)
{
    RecursiveMutex cs;
    EXPECT_FALSE(cs.IsHeldByCurrentThread());
    {
        LOCK(cs);
        EXPECT_TRUE(cs.IsHeldByCurrentThread());
        // Taken again by its holder (from a callee, as the analysis allows).
        auto relock = [&] {
            LOCK(cs);
            return cs.IsHeldByCurrentThread();
        };
        EXPECT_TRUE(relock());
        // Released once of twice: still held.
        EXPECT_TRUE(cs.IsHeldByCurrentThread());
        bool fOtherSees = true;
        OnOtherThread([&] { fOtherSees = cs.IsHeldByCurrentThread(); });
        EXPECT_FALSE(fOtherSees);
        AssertLockHeld(cs);
    }
    EXPECT_FALSE(cs.IsHeldByCurrentThread());
}

TEST(Locks, TryLockTakesOnlyAFreeLock)
{
    RecursiveMutex cs;
    {
        LOCK(cs);
        bool fTaken = true;
        OnOtherThread([&] {
            TRY_LOCK(cs, lockOther);
            fTaken = lockOther;
        });
        EXPECT_FALSE(fTaken);
        TRY_LOCK(cs, lockAgain); // the holder may take it again
        EXPECT_TRUE(lockAgain);
    }
    bool fTaken = false, fHeld = false;
    OnOtherThread([&] {
        TRY_LOCK(cs, lockOther);
        fTaken = lockOther;
        fHeld = cs.IsHeldByCurrentThread();
    });
    EXPECT_TRUE(fTaken);
    EXPECT_TRUE(fHeld);
    EXPECT_FALSE(cs.IsHeldByCurrentThread());
}

TEST(Locks, ConditionVariableWaitsOnScopedLock)
{
    RecursiveMutex cs;
    boost::condition_variable_any cv;
    bool fReady = false; // under cs
    std::atomic<bool> fWaiterHeldLock(false);

    std::thread waiter([&] {
        ScopedLock lock(cs);
        // The wait releases cs, so the main thread below can take it.
        cv.wait(lock, [&] { return fReady; });
        fWaiterHeldLock = cs.IsHeldByCurrentThread();
    });
    {
        LOCK(cs);
        fReady = true;
    }
    cv.notify_all();
    waiter.join();
    EXPECT_TRUE(fWaiterHeldLock);
    EXPECT_FALSE(cs.IsHeldByCurrentThread());
}

// The lock is not fair: a thread that releases it and takes it again at once
// wins over one blocked in lock() nearly every time.
TEST(Locks, LetWaitersInHandsTheLockToABlockedThread)
{
    RecursiveMutex cs;
    const std::chrono::hours forever(1);
    EXPECT_FALSE(cs.LetWaitersIn(forever)); // nobody waits: returns at once

    std::atomic<bool> fWaiterTook(false);
    std::thread waiter;
    {
        LOCK(cs);
        waiter = std::thread([&] {
            LOCK(cs);
            fWaiterTook = true;
        });
        while (cs.Waiting() == 0)
            std::this_thread::yield();
        // The holder itself must not wait for a thread its own hold blocks.
        EXPECT_FALSE(cs.LetWaitersIn(forever));
    }
    // False only when the waiter was in before the call.
    cs.LetWaitersIn(forever);
    {
        // The waiter had it first, so its flag is set by the time this is taken.
        LOCK(cs);
        EXPECT_TRUE(fWaiterTook);
    }
    waiter.join();
    EXPECT_EQ(cs.Waiting(), 0);
    EXPECT_FALSE(cs.LetWaitersIn(forever));
}

} // namespace
