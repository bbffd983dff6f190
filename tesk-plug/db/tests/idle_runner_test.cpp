/*
 * Times an IdleRunner's task against its nudges. A Record stamps each nudge and each run of the
 * task with a steady clock, under one mutex, and waitForRuns polls it. The tests check three
 * things: a run comes only after a quiet spell since the last nudge, a task that returns false is
 * retried a fixed number of times and then waits for a new nudge, and stop waits for a running
 * task and makes later nudges do nothing.
 */
#include "idle_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace tesk::db {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Quiet spell given to the runner in the first test, and also the least gap that test expects
// between a run and the last nudge before it.
constexpr milliseconds kQuiet{60};

// When each nudge and each run of the task happened.
struct Record {
    std::mutex mutex;
    std::vector<Clock::time_point> nudges;
    std::vector<Clock::time_point> runs;

    void note(std::vector<Clock::time_point>& into)
    {
        std::lock_guard<std::mutex> lock(mutex);
        into.push_back(Clock::now());
    }

    std::size_t runCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return runs.size();
    }
};

bool waitForRuns(Record& record, std::size_t count)
{
    const Clock::time_point end = Clock::now() + std::chrono::seconds(10);
    while (record.runCount() < count && Clock::now() < end)
        std::this_thread::sleep_for(milliseconds(2));
    return record.runCount() >= count;
}

TEST(IdleRunnerTest, TheTaskRunsOnlyAfterAQuietSpellSinceTheLastNudge)
{
    Record record;
    IdleRunner runner(kQuiet, [&] {
        record.note(record.runs);
        return true;
    });
    const auto nudge = [&] {
        record.note(record.nudges);
        runner.nudge();
    };

    // A steady stream of nudges, then one after the task has run.
    for (int i = 0; i < 30; ++i) {
        nudge();
        std::this_thread::sleep_for(milliseconds(5));
    }
    // Thirty nudges 5 ms apart never leave 60 ms of quiet, so the first run can only come after
    // the stream ends.
    ASSERT_TRUE(waitForRuns(record, 1));
    nudge();
    ASSERT_TRUE(waitForRuns(record, 2));
    const std::size_t runs = record.runCount();
    std::this_thread::sleep_for(kQuiet * 3);
    EXPECT_EQ(record.runCount(), runs) << "a task that did its work waits for the next nudge";

    // Held through the checks below so the runner's thread cannot add a stamp while the vectors
    // are read.
    std::lock_guard<std::mutex> lock(record.mutex);
    Clock::time_point previousRun{};
    for (const Clock::time_point run : record.runs) {
        Clock::time_point lastNudge{};
        for (const Clock::time_point nudged : record.nudges)
            if (nudged < run)
                lastNudge = std::max(lastNudge, nudged);
        EXPECT_GE(run - lastNudge, kQuiet);
        // lastNudge and previousRun both start at the clock's epoch, so the first run only needs
        // some nudge before it.
        EXPECT_GT(lastNudge, previousRun) << "each run follows a nudge after the one before";
        previousRun = run;
    }
}

TEST(IdleRunnerTest, ATaskThatCannotDoItsWorkIsTriedAFewTimesThenWaitsForANudge)
{
    Record record;
    IdleRunner runner(milliseconds(5), [&] {
        record.note(record.runs);
        return false;
    });
    runner.nudge();
    // One nudge with a failing task yields exactly five runs; the 100 ms wait checks that no sixth
    // run comes before the next nudge.
    ASSERT_TRUE(waitForRuns(record, 5));
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(record.runCount(), 5u);

    runner.nudge();
    ASSERT_TRUE(waitForRuns(record, 10));
}

TEST(IdleRunnerTest, StopWaitsForARunningTaskAndLaterNudgesDoNothing)
{
    std::atomic<bool> inTask{false};
    std::atomic<bool> taskEnded{false};
    std::atomic<int> runs{0};
    IdleRunner runner(milliseconds(1), [&] {
        ++runs;
        inTask = true;
        std::this_thread::sleep_for(milliseconds(100));
        taskEnded = true;
        return true;
    });
    runner.nudge();
    while (!inTask)
        std::this_thread::sleep_for(milliseconds(1));
    runner.stop();
    // stop returned only after the 100 ms task finished, so taskEnded is already true here.
    EXPECT_TRUE(taskEnded);

    runner.nudge();
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_EQ(runs, 1);
}

} // namespace
} // namespace tesk::db
