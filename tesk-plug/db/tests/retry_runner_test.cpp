/*
 * Tests for RetryRunner, which is built from an interval and a task that returns whether it did
 * its work. The cases check that start has the task tried once per interval until it returns true
 * and then idles, that a start arriving while the task runs earns one more try, and that stop
 * waits for a running task and leaves later starts without effect.
 */
#include "retry_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace tesk::db {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Polls every millisecond for up to 10 s and reports whether `value` reached `atLeast`, so a stuck
// runner fails an assertion instead of hanging the test.
bool waitFor(const std::atomic<int>& value, int atLeast)
{
    const Clock::time_point end = Clock::now() + std::chrono::seconds(10);
    while (value.load() < atLeast && Clock::now() < end)
        std::this_thread::sleep_for(milliseconds(1));
    return value.load() >= atLeast;
}

TEST(RetryRunnerTest, TheTaskIsTriedEveryIntervalUntilItHasDoneItsWork)
{
    constexpr milliseconds kInterval{20};
    std::atomic<int> tries{0};
    Clock::time_point firstTry{};
    Clock::time_point lastTry{};
    RetryRunner runner(kInterval, [&] {
        const Clock::time_point now = Clock::now();
        if (tries == 0)
            firstTry = now;
        lastTry = now;
        // Returns true only on tries 4 and 8, so each start needs four tries before the runner
        // idles.
        return ++tries % 4 == 0;
    });
    const Clock::time_point started = Clock::now();
    runner.start();
    ASSERT_TRUE(waitFor(tries, 4));
    std::this_thread::sleep_for(kInterval * 5);
    EXPECT_EQ(tries, 4) << "work done, the runner waits for the next start";
    // Even the first try waits one interval after start, and four tries span at least three
    // intervals.
    EXPECT_GE(firstTry - started, kInterval);
    EXPECT_GE(lastTry - firstTry, kInterval * 3);

    runner.start();
    ASSERT_TRUE(waitFor(tries, 8));
    std::this_thread::sleep_for(kInterval * 5);
    EXPECT_EQ(tries, 8);
}

// The work that a start asks for may come after what the running task saw.
TEST(RetryRunnerTest, AStartWhileTheTaskRunsHasItTriedAgainThoughItDidItsWork)
{
    std::atomic<int> tries{0};
    std::atomic<bool> inTask{false};
    std::atomic<bool> carryOn{false};
    RetryRunner runner(milliseconds(1), [&] {
        // Only the first try blocks, which makes sure the second start lands while the task is
        // running.
        if (++tries == 1) {
            inTask = true;
            while (!carryOn)
                std::this_thread::sleep_for(milliseconds(1));
        }
        return true;
    });
    runner.start();
    while (!inTask)
        std::this_thread::sleep_for(milliseconds(1));
    runner.start();
    carryOn = true;
    ASSERT_TRUE(waitFor(tries, 2));
    std::this_thread::sleep_for(milliseconds(50));
    // Exactly two tries: the extra start asks for one more try, not a loop.
    EXPECT_EQ(tries, 2);
}

TEST(RetryRunnerTest, StopWaitsForARunningTaskAndLaterStartsDoNothing)
{
    std::atomic<bool> inTask{false};
    std::atomic<bool> taskEnded{false};
    std::atomic<int> tries{0};
    RetryRunner runner(milliseconds(1), [&] {
        ++tries;
        inTask = true;
        // The task is slow, so stop comes in mid-try; taskEnded being true shows that stop waited
        // for it.
        std::this_thread::sleep_for(milliseconds(100));
        taskEnded = true;
        return false;
    });
    runner.start();
    while (!inTask)
        std::this_thread::sleep_for(milliseconds(1));
    runner.stop();
    EXPECT_TRUE(taskEnded);
    EXPECT_EQ(tries, 1) << "a task that could not do its work is not tried again once stopped";

    runner.start();
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_EQ(tries, 1);
}

} // namespace
} // namespace tesk::db
