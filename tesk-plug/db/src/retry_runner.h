#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace tesk::db {

// Tries a task on a thread of its own, once every interval from a start()
// on, until the task has done its work: for upkeep that waits for something
// which sends no word when it ends, such as another connection's reader.
// The thread ends with the work done; a start() while the task runs has it
// tried again even so.
class RetryRunner {
public:
    RetryRunner(std::chrono::milliseconds interval, std::function<bool()> task);
    ~RetryRunner();

    RetryRunner(const RetryRunner&) = delete;
    RetryRunner& operator=(const RetryRunner&) = delete;

    // Any thread; never throws: where no thread can be started, the task is
    // left undone until the next start.
    void start();

    // Waits for a task that runs, and ends the thread; later starts do
    // nothing.
    void stop();

private:
    void run();

    const std::chrono::milliseconds interval;
    const std::function<bool()> task;

    std::mutex mutex;
    std::condition_variable wake;
    std::uint64_t starts = 0;
    bool running = false;
    bool stopping = false;
    std::thread worker;
};

} // namespace tesk::db
