#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace tesk::db {

// Runs a task on a thread of its own once nothing has nudged it for a quiet
// spell: housekeeping that must never stand in the way of the work that
// nudges it. The thread is started by a nudge and ends once the task has
// run with no nudge meanwhile. A task that could not do its work (returns
// false) is tried again after another quiet spell, a few times at most.
class IdleRunner {
public:
    IdleRunner(std::chrono::milliseconds quiet, std::function<bool()> task);
    ~IdleRunner();

    IdleRunner(const IdleRunner&) = delete;
    IdleRunner& operator=(const IdleRunner&) = delete;

    // Starts the quiet spell again. Any thread; never throws: where no thread
    // can be started, the task is left undone.
    void nudge();

    // Waits for a task that runs, and ends the thread; later nudges do nothing.
    void stop();

private:
    using Clock = std::chrono::steady_clock;

    void run();

    const std::chrono::milliseconds quiet;
    const std::function<bool()> task;

    std::mutex mutex;
    std::condition_variable wake;
    Clock::time_point due{};
    std::uint64_t nudges = 0;
    bool running = false;
    bool stopping = false;
    std::thread worker;
};

} // namespace tesk::db
