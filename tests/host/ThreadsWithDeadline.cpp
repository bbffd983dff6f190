/*
 * Runs a batch of test tasks, one thread each, and ends the whole process if they have not all
 * returned by a deadline. A shared Finishing record counts the tasks still running under its
 * mutex. Each thread lowers the count and signals when its task returns. The caller waits on that
 * count with a timeout and joins the threads only once it has reached zero.
 */
#include "ThreadsWithDeadline.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace
{
struct Finishing
{
    std::mutex lock;
    std::condition_variable ended;
    size_t running = 0;
};

// _Exit skips destructors, so the still joinable std::thread objects never reach std::terminate
// and the stuck thread is not waited for; stdio is flushed first because _Exit does not flush it.
[[noreturn]] void failStuck(const std::string& name, std::chrono::seconds deadline, size_t stuck)
{
    std::fprintf(stderr, "[  FAILED  ] %s: %zu thread(s) still running after %lld s, stuck for good\n",
                 name.c_str(), stuck, static_cast<long long>(deadline.count()));
    std::fflush(stderr);
    std::fflush(stdout);
    std::_Exit(EXIT_FAILURE);
}
} // namespace

void runOnThreadsWithin(std::chrono::seconds deadline, const std::string& name,
                        const std::vector<std::function<void()>>& tasks)
{
    // A stuck thread never outlives this call: the process ends first.
    Finishing finishing;
    std::vector<std::thread> threads;

    {
        const std::lock_guard<std::mutex> guard(finishing.lock);
        // Set before any thread starts, so a task that returns at once cannot take the count below
        // zero.
        finishing.running = tasks.size();
    }

    for (const auto& task : tasks)
        threads.emplace_back(
            [&task, &finishing]
            {
                task();
                const std::lock_guard<std::mutex> guard(finishing.lock);
                --finishing.running;
                finishing.ended.notify_all();
            });

    std::unique_lock<std::mutex> waiting(finishing.lock);

    if (!finishing.ended.wait_for(waiting, deadline, [&finishing] { return finishing.running == 0; }))
        failStuck(name, deadline, finishing.running);

    waiting.unlock();

    for (auto& thread : threads)
        thread.join();
}
