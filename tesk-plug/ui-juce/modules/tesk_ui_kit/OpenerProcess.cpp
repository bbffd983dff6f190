#include "OpenerProcess.h"

#if JUCE_LINUX
#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tesk::ui::links
{
namespace
{
// Room for posix_spawn, and for the dynamic linker's first look-up of it, sanitizers included.
constexpr size_t goBetweenStackSize = 256 * 1024;

// What the go-between reads and writes: it runs in the caller's memory.
struct Start
{
    const char* program;
    char* const* arguments;
    const posix_spawnattr_t* attributes;
    // posix_spawn's answer; -1 until the go-between has given one.
    int error = -1;
};

int startThenLeave(void* data)
{
    auto& start = *static_cast<Start*>(data);
    pid_t started = 0;
    start.error = ::posix_spawn(&started, start.program, nullptr, start.attributes, start.arguments, environ);
    return 0;
}

// The caller's mask for the program; SIGCHLD at its default, so that a host that ignores it
// does not leave a program that waits for its own children unable to.
bool describeProgramsSignals(posix_spawnattr_t& attributes, const sigset_t& callersMask)
{
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGCHLD);

    return ::posix_spawnattr_setsigmask(&attributes, &callersMask) == 0
           && ::posix_spawnattr_setsigdefault(&attributes, &defaults) == 0
           && ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
}

// The go-between shares the caller's memory, and the caller waits (CLONE_VFORK) until it has
// exited. Its exit signal is none: only a wait that asks for such children (__WCLONE) sees
// it, so it is this caller's to collect, and the kernel never reaps it for a host that
// ignores SIGCHLD.
int runGoBetween(Start& start)
{
    void* stack = ::mmap(nullptr, goBetweenStackSize, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED)
        return -1;

    const pid_t goBetween =
        ::clone(startThenLeave, static_cast<char*>(stack) + goBetweenStackSize, CLONE_VM | CLONE_VFORK, &start);

    if (goBetween > 0)
        while (::waitpid(goBetween, nullptr, __WCLONE) < 0 && errno == EINTR)
        {
        }

    ::munmap(stack, goBetweenStackSize);
    return goBetween > 0 ? start.error : -1;
}
} // namespace

bool startOpenerProcess(const std::string& program, const std::string& argument)
{
    std::string programPath = program;
    std::string onlyArgument = argument;
    char* arguments[] = {programPath.data(), onlyArgument.data(), nullptr};

    // The go-between runs in this process's memory with a copy of the host's handlers: no
    // signal may reach it until posix_spawn has set the program's own.
    sigset_t everySignal;
    sigset_t callersMask;
    sigfillset(&everySignal);
    if (::pthread_sigmask(SIG_SETMASK, &everySignal, &callersMask) != 0)
        return false;

    posix_spawnattr_t attributes;
    bool started = false;

    if (::posix_spawnattr_init(&attributes) == 0)
    {
        Start start{programPath.c_str(), arguments, &attributes};
        started = describeProgramsSignals(attributes, callersMask) && runGoBetween(start) == 0;
        ::posix_spawnattr_destroy(&attributes);
    }

    ::pthread_sigmask(SIG_SETMASK, &callersMask, nullptr);
    return started;
}
} // namespace tesk::ui::links
#endif
