#include "checkqueue.h"

#include "util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

TEST(CheckBatch, ResultsAndLinesStayWithTheirChecks)
{
    for (unsigned int nWorkers : {0u, 3u}) {
        CCheckPool pool(nWorkers);
        CCheckBatch batch(pool);
        const size_t nChecks = 300; // more than one publishing group
        for (size_t i = 0; i < nChecks; i++) {
            batch.Add([i] {
                LogPrintf("check %u\n", (unsigned int)i);
                return true;
            });
        }
        batch.Wait();
        ASSERT_EQ(batch.Size(), nChecks);
        EXPECT_FALSE(batch.AnyFailed());
        for (size_t i = 0; i < nChecks; i++) {
            EXPECT_TRUE(batch.Ran(i) && batch.Passed(i)) << i;
            EXPECT_EQ(batch.Log(i), strprintf("check %u\n", (unsigned int)i)) << i;
        }
    }
}

TEST(CheckBatch, ChecksAfterAFailureMayBeSkipped)
{
    const size_t nFailing = 50;
    for (unsigned int nWorkers : {0u, 3u}) {
        CCheckPool pool(nWorkers);
        CCheckBatch batch(pool);
        for (size_t i = 0; i < 200; i++)
            batch.Add([i] { return i != nFailing; });
        batch.Wait();
        EXPECT_TRUE(batch.AnyFailed());
        for (size_t i = 0; i <= nFailing; i++)
            EXPECT_TRUE(batch.Ran(i)) << i;
        EXPECT_FALSE(batch.Passed(nFailing));
        for (size_t i = nFailing + 1; i < 200; i++) {
            EXPECT_TRUE(!batch.Ran(i) || batch.Passed(i)) << i;
            // On the waiting thread alone the order is strict.
            if (nWorkers == 0) {
                EXPECT_FALSE(batch.Ran(i)) << i;
            }
        }
    }
}

TEST(CheckBatch, WorkersShareTheChecks)
{
    CCheckPool pool(3);
    EXPECT_EQ(pool.Workers(), 3u);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    {
        CCheckBatch batch(pool);
        for (int i = 0; i < 40; i++) {
            batch.Add([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                std::lock_guard<std::mutex> lock(mutex);
                threads.insert(std::this_thread::get_id());
                return true;
            });
        }
        // Destroying the batch waits for it.
    }
    EXPECT_GT(threads.size(), 1u);
    EXPECT_LE(CCheckPool::MachineWorkers(), CCheckPool::MAX_WORKERS);
}

TEST(CheckBatch, AThrowingCheckFailsAndKeepsItsException)
{
    for (unsigned int nWorkers : {0u, 2u}) {
        CCheckPool pool(nWorkers);
        CCheckBatch batch(pool);
        batch.Add([] { return true; });
        batch.Add([]() -> bool { throw std::runtime_error("check threw"); });
        batch.Wait();
        EXPECT_TRUE(batch.Ran(1));
        EXPECT_FALSE(batch.Passed(1));
        EXPECT_TRUE(batch.AnyFailed());
        EXPECT_FALSE(batch.Thrown(0));
        ASSERT_TRUE(batch.Thrown(1));
        try {
            std::rethrow_exception(batch.Thrown(1));
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "check threw");
        }
    }
}
