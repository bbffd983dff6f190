#include "ThreadStartFixture.h"

#include <pthread.h>
#include <sched.h>

// A library linked as the plug-in binaries are, with their wrapper of pthread_create, whose
// one thread runs the library's own code until the test lets it end.

namespace
{
void* runUntilLetEnd(void* argument)
{
    auto& flags = *static_cast<FixtureThreadFlags*>(argument);
    flags.running = true;

    // Each turn returns from the C library into this library's code.
    while (!flags.mayEnd)
        sched_yield();

    return nullptr;
}
} // namespace

extern "C" __attribute__((visibility("default"))) int startFixtureThread(FixtureThreadFlags* flags)
{
    pthread_t thread;
    const int result = pthread_create(&thread, nullptr, runUntilLetEnd, flags);

    if (result == 0)
        pthread_detach(thread);

    return result;
}
