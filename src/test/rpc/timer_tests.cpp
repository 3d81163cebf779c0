/*
 * Runs functions through RPCRunLater on a live server, and checks when, how often and whether they
 * run; the arithmetic behind the delay is checked apart, through RPCTimerDeadline with a fixed
 * starting time. A Probe supplies the function to schedule and shares a future and a run counter
 * with it, so a test waits on the future with a bound and then reads the recorded moment. The
 * server must be started before anything is scheduled, because scheduling without one ends the
 * process on an assertion.
 */
#include "rpcserver.h"

#include "test/rpc/rpc_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <limits>
#include <memory>

namespace {

typedef std::chrono::steady_clock Clock;

class RPCTimers : public RPCServerFixture
{
protected:
    // A function that records when it ran; its future holds that moment.
    struct Probe {
        // Held by shared pointer because a scheduled function can outlive its Probe: the copies
        // taken in Function() keep the promise and the counter alive after the test body has left.
        std::shared_ptr<std::promise<Clock::time_point> > promise = std::make_shared<std::promise<Clock::time_point> >();
        std::shared_future<Clock::time_point> ran = promise->get_future().share();
        std::shared_ptr<std::atomic<int> > nRuns = std::make_shared<std::atomic<int> >(0);

        boost::function<void()> Function() const
        {
            auto p = promise;
            auto n = nRuns;
            return [p, n] {
                // A second set_value on one promise would throw, so the moment is stored on the
                // first run alone, while later runs still raise the counter.
                if ((*n)++ == 0)
                    p->set_value(Clock::now());
            };
        }
        bool RanWithin(std::chrono::milliseconds wait) const { return ran.wait_for(wait) == std::future_status::ready; }
    };

    static double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
};

TEST_F(RPCTimers, SecondScheduleUnderTheSameNameReplacesTheFirst)
{
    ASSERT_TRUE(Start());
    Probe first, second;
    RPCRunLater("lockwallet", first.Function(), 60);
    // Not a wait for anything: the schedules a second apart make a
    // replacement timed from the first one's scheduling run a second early.
    MilliSleep(1000);
    const Clock::time_point scheduled = Clock::now();
    RPCRunLater("lockwallet", second.Function(), 5);
    ASSERT_TRUE(second.RanWithin(std::chrono::seconds(20)));
    // Timed from the first scheduling, the function would run about 4 s after the second, below
    // the 4.9 s bound.
    double seconds = Seconds(second.ran.get() - scheduled);
    EXPECT_GE(seconds, 4.9);
    EXPECT_LT(seconds, 8.0);
    StopRPCThreads();
    EXPECT_EQ(*first.nRuns, 0);
    EXPECT_EQ(*second.nRuns, 1);
}

TEST_F(RPCTimers, NamesAreIndependentAndShortDelaysRunAtOnce)
{
    ASSERT_TRUE(Start());
    Probe a, b, zero, negative, lowest, far, farthest;
    RPCRunLater("far", far.Function(), 4294967396LL);
    RPCRunLater("farthest", farthest.Function(), std::numeric_limits<int64_t>::max());
    RPCRunLater("a", a.Function(), 1);
    RPCRunLater("b", b.Function(), 1);
    RPCRunLater("zero", zero.Function(), 0);
    RPCRunLater("negative", negative.Function(), -5);
    RPCRunLater("lowest", lowest.Function(), std::numeric_limits<int64_t>::min());
    // The bound lies under one second, so a delay of zero or less that was rounded up to a second
    // would fail.
    for (const Probe* p : {&zero, &negative, &lowest})
        EXPECT_TRUE(p->RanWithin(std::chrono::milliseconds(900)));
    EXPECT_TRUE(a.RanWithin(std::chrono::seconds(10)));
    EXPECT_TRUE(b.RanWithin(std::chrono::seconds(10)));
    // Far deadlines stay far, even one beyond the clock's range.
    EXPECT_EQ(*far.nRuns, 0);
    EXPECT_EQ(*farthest.nRuns, 0);
}

TEST_F(RPCTimers, DueTimersRunWhileEveryWorkerIsHeld)
{
    for (const char* threads : {"2", "0"}) {
        ASSERT_TRUE(Start({{"-rpcthreads", threads}})) << threads;
        // Two idle keep-alive connections hold both workers.
        RawHTTPConnection c1(nPort), c2(nPort);
        // A complete reply on each connection shows that a worker has picked it up, so both are
        // taken before the timer is set.
        if (std::string(threads) == "2") {
            RawHTTPResponse response;
            for (RawHTTPConnection* c : {&c1, &c2}) {
                ASSERT_TRUE(c->Send(Request("{\"method\":\"help\",\"id\":1}")));
                ASSERT_TRUE(c->ReadResponse(response));
            }
        }
        Probe probe;
        const Clock::time_point scheduled = Clock::now();
        RPCRunLater("lockwallet", probe.Function(), 1);
        ASSERT_TRUE(probe.RanWithin(std::chrono::seconds(10))) << threads;
        EXPECT_LT(Seconds(probe.ran.get() - scheduled), 3.0) << threads;
        StopRPCThreads();
    }
}

TEST_F(RPCTimers, StopDiscardsPendingFunctions)
{
    ASSERT_TRUE(Start());
    Probe probe;
    RPCRunLater("lockwallet", probe.Function(), 1);
    StopRPCThreads();
    // The wait reaches past the one-second deadline, so a timer that survived the stop would show
    // here.
    EXPECT_FALSE(probe.RanWithin(std::chrono::milliseconds(2000)));

    // A new server has no timers of the old one.
    ASSERT_TRUE(Start());
    Probe again;
    RPCRunLater("lockwallet", again.Function(), 0);
    EXPECT_TRUE(again.RanWithin(std::chrono::seconds(5)));
    EXPECT_EQ(*probe.nRuns, 0);
}

TEST(RPCTimerDeadline, ClampsToTheClock)
{
    const Clock::time_point now = Clock::now();
    const int64_t nMax = std::numeric_limits<int64_t>::max();
    // Whole seconds left on the clock, with the fraction cut off. The cases below place the limit
    // exactly here: nRoom - 1 is still added, nRoom already gives the clock's maximum.
    const int64_t nRoom = std::chrono::duration_cast<std::chrono::seconds>(Clock::time_point::max() - now).count();
    struct Case {
        int64_t nSeconds;
        Clock::time_point expected;
    };
    const Case cases[] = {
        {0, now},
        {-1, now},
        {std::numeric_limits<int64_t>::min(), now},
        {5, now + std::chrono::seconds(5)},
        // Kept whole, not cut to 32 bits (which would leave 100 s).
        {4294967396LL, now + std::chrono::seconds(4294967396LL)},
        {nRoom - 1, now + std::chrono::seconds(nRoom - 1)},
        {nRoom, Clock::time_point::max()},
        {nMax, Clock::time_point::max()},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(RPCTimerDeadline(now, c.nSeconds) == c.expected) << c.nSeconds;
}

TEST(RPCTimersDeathTest, OnlyWhileTheServerRuns)
{
    // Uses no fixture, so no server is started here; the second argument is matched against the
    // assertion's text on stderr.
    EXPECT_DEATH(RPCRunLater("x", [] {}, 1), "rpc_io_service != NULL");
}

} // namespace
