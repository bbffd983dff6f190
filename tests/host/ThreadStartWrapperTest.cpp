#include "LV2Unloading.h"
#include "ThreadStartFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <dlfcn.h>
#include <unistd.h>

// JUCE's threads are detached, and a stopped one reports itself ended while the last
// instructions of its entry function, the binary's code, are still to run; a host may close
// the library right after it removed the last instance. So the plug-in binaries start their
// threads through a wrapper that keeps the binary in memory while a thread it started has
// its code left to run. That moment is too short to meet on purpose in a plug-in, so a
// library linked the same way keeps a thread in its own code here while the host closes it.
namespace
{
constexpr unsigned int deadlineSeconds = 60;

// In a process of its own, where the library is loaded by this test alone.
void closeTheLibraryWhileItsThreadRunsThenLetTheThreadEnd()
{
    alarm(deadlineSeconds);
    void* library = dlopen(TESK_THREAD_START_FIXTURE, RTLD_NOW | RTLD_LOCAL);

    if (library == nullptr)
        giveUp(std::string("dlopen: ") + dlerror());

    const auto start = reinterpret_cast<StartFixtureThread>(dlsym(library, startFixtureThreadName));
    FixtureThreadFlags flags;

    if (start == nullptr || start(&flags) != 0)
        giveUp("the fixture started no thread");

    while (!flags.running)
        std::this_thread::yield();

    dlclose(library);

    if (!libraryLoaded(TESK_THREAD_START_FIXTURE))
        giveUp("the library left memory while its thread still ran its code");

    flags.mayEnd = true;

    if (!libraryUnloadedWithin(TESK_THREAD_START_FIXTURE, std::chrono::seconds(10)))
        giveUp("the library stayed in memory after its thread had ended");

    endPassed();
}

TEST(ThreadStartWrapper, KeepsTheLibraryInMemoryWhileItsThreadRunsAndLetsItGoOnceTheThreadHasEnded)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(closeTheLibraryWhileItsThreadRunsThenLetTheThreadEnd(), testing::ExitedWithCode(0), "");
}
} // namespace
