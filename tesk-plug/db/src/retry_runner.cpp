/*
 * Runs the task on a worker thread, once per interval, from start() on. The task is called without
 * the mutex held, and the loop ends only when the task reports done and no start() came in since
 * that try. stop() sets stopping, wakes the thread and joins it.
 */
#include "retry_runner.h"

#include <system_error>

namespace tesk::db {

RetryRunner::RetryRunner(std::chrono::milliseconds retryInterval, std::function<bool()> retriedTask)
    : interval(retryInterval), task(std::move(retriedTask))
{
}

RetryRunner::~RetryRunner()
{
    stop();
}

void RetryRunner::start()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (stopping)
        return;
    ++starts;
    if (running)
        return;
    // A thread that has ended on its own is only waiting to be joined.
    if (worker.joinable())
        worker.join();
    running = true;
    try {
        worker = std::thread(&RetryRunner::run, this);
    } catch (const std::system_error&) {
        running = false;
    }
}

void RetryRunner::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    if (worker.joinable())
        worker.join();
}

void RetryRunner::run()
{
    std::unique_lock<std::mutex> lock(mutex);
    // wait_for returns true only once stopping is set; a timeout runs one more try.
    while (!wake.wait_for(lock, interval, [this] { return stopping; })) {
        // A start() during task() bumps starts, so a reported success still loops for another try.
        const std::uint64_t seen = starts;
        lock.unlock();
        const bool done = task();
        lock.lock();
        if (done && starts == seen)
            break;
    }
    running = false;
}

} // namespace tesk::db
