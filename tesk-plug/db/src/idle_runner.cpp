#include "idle_runner.h"

#include <system_error>

namespace tesk::db {

namespace {

// Tries of a task that could not do its work, before the runner waits for
// the next nudge: whatever kept it from its work may stay for good.
constexpr int kTries = 5;

} // namespace

IdleRunner::IdleRunner(std::chrono::milliseconds quietSpell, std::function<bool()> idleTask)
    : quiet(quietSpell), task(std::move(idleTask))
{
}

IdleRunner::~IdleRunner()
{
    stop();
}

void IdleRunner::nudge()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (stopping)
        return;
    due = Clock::now() + quiet;
    ++nudges;
    if (running)
        return;
    // A thread that has ended on its own is only waiting to be joined.
    if (worker.joinable())
        worker.join();
    running = true;
    try {
        worker = std::thread(&IdleRunner::run, this);
    } catch (const std::system_error&) {
        running = false;
    }
}

void IdleRunner::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    if (worker.joinable())
        worker.join();
}

void IdleRunner::run()
{
    std::unique_lock<std::mutex> lock(mutex);
    int triesLeft = kTries;
    while (!stopping) {
        // A nudge meanwhile has moved the time on; the wait begins again.
        if (Clock::now() < due) {
            wake.wait_until(lock, due);
            continue;
        }
        const std::uint64_t seen = nudges;
        lock.unlock();
        const bool done = task();
        lock.lock();
        if (nudges != seen)
            triesLeft = kTries;
        else if (done || --triesLeft == 0)
            break;
        else
            due = Clock::now() + quiet;
    }
    running = false;
}

} // namespace tesk::db
