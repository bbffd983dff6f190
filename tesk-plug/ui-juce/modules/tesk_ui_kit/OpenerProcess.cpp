#include "OpenerProcess.h"

#if JUCE_LINUX || JUCE_BSD
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>
#if JUCE_LINUX
#include <sched.h>
#include <spawn.h>
#include <sys/mman.h>
#else
// Declared by no header of the BSDs'.
extern char** environ;
#endif

namespace tesk::ui::links
{
namespace
{
struct Start
{
    const char* program;
    char* const* arguments;
    // The mask the program starts with: the caller's.
    const sigset_t* mask;
};

#if JUCE_LINUX
// Room for posix_spawn, and for the dynamic linker's first look-up of it, sanitizers included.
constexpr size_t goBetweenStackSize = 256 * 1024;

// What the go-between reads and writes: it runs in the caller's memory.
struct GoBetween
{
    const Start& start;
    const posix_spawnattr_t& attributes;
    // posix_spawn's answer; -1 until the go-between has given one.
    int error = -1;
};

int startThenLeave(void* data)
{
    auto& goBetween = *static_cast<GoBetween*>(data);
    pid_t started = 0;
    goBetween.error = ::posix_spawn(&started, goBetween.start.program, nullptr, &goBetween.attributes,
                                    goBetween.start.arguments, environ);
    return 0;
}

// The program starts with the caller's signal mask, not the go-between's, which blocks all.
bool describeProgramsSignals(posix_spawnattr_t& attributes, const sigset_t& mask)
{
    return ::posix_spawnattr_setsigmask(&attributes, &mask) == 0
           && ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK) == 0;
}

// The go-between shares the caller's memory, and the caller waits (CLONE_VFORK) until it has
// exited. Its exit signal is none: only a wait that asks for such children (__WCLONE) sees
// it, so it is this caller's to collect, and the kernel never reaps it for a host that
// ignores SIGCHLD. Returns 0 once the program is started, else an errno value or -1.
int startThroughAGoBetween(const Start& start, const posix_spawnattr_t& attributes)
{
    void* stack = ::mmap(nullptr, goBetweenStackSize, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED)
        return -1;

    GoBetween goBetween{start, attributes};
    const pid_t id =
        ::clone(startThenLeave, static_cast<char*>(stack) + goBetweenStackSize, CLONE_VM | CLONE_VFORK, &goBetween);

    if (id > 0)
        while (::waitpid(id, nullptr, __WCLONE) < 0 && errno == EINTR)
        {
        }

    ::munmap(stack, goBetweenStackSize);
    return id > 0 ? goBetween.error : -1;
}

int startProgram(const Start& start)
{
    posix_spawnattr_t attributes;

    if (::posix_spawnattr_init(&attributes) != 0)
        return -1;

    const int error = describeProgramsSignals(attributes, *start.mask) ? startThroughAGoBetween(start, attributes) : -1;
    ::posix_spawnattr_destroy(&attributes);
    return error;
}
#else
// Between fork and exec, in a copy of a host that may run other threads, only
// async-signal-safe calls. A failed exec's errno comes back through `report`, which a
// successful one closes.
[[noreturn]] void becomeTheProgram(const Start& start, int report)
{
    ::sigprocmask(SIG_SETMASK, start.mask, nullptr);
    ::execve(start.program, start.arguments, environ);
    const int error = errno;
    [[maybe_unused]] const auto written = ::write(report, &error, sizeof error);
    ::_exit(127);
}

[[noreturn]] void startThenLeave(const Start& start, int report)
{
    const pid_t started = ::fork();
    if (started == 0)
        becomeTheProgram(start, report);
    if (started < 0)
    {
        const int error = errno;
        [[maybe_unused]] const auto written = ::write(report, &error, sizeof error);
    }
    ::_exit(0);
}

// Without clone, the go-between is forked. It ends with SIGCHLD, so a host that collects its
// children may take it before the wait here, which then finds no child: whether the program
// started comes through a pipe, not through the go-between's status.
int startProgram(const Start& start)
{
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return -1;

    const pid_t goBetween = ::fork();
    if (goBetween == 0)
        startThenLeave(start, report[1]);
    int error = goBetween < 0 ? errno : 0;
    ::close(report[1]);

    if (goBetween > 0)
    {
        ssize_t got = 0;
        while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR)
        {
        }
        if (got != 0 && got != static_cast<ssize_t>(sizeof error))
            error = -1;
        while (::waitpid(goBetween, nullptr, 0) < 0 && errno == EINTR)
        {
        }
    }

    ::close(report[0]);
    return error;
}
#endif
} // namespace

bool startOpenerProcess(const std::string& program, const std::string& argument)
{
    std::string programPath = program;
    std::string onlyArgument = argument;
    char* arguments[] = {programPath.data(), onlyArgument.data(), nullptr};

    // The go-between runs with a copy of the host's handlers (in the host's own memory, on
    // Linux): no signal may reach it before the program has its own.
    sigset_t everySignal;
    sigset_t callersMask;
    sigfillset(&everySignal);
    if (::pthread_sigmask(SIG_SETMASK, &everySignal, &callersMask) != 0)
        return false;

    const int error = startProgram(Start{programPath.c_str(), arguments, &callersMask});
    ::pthread_sigmask(SIG_SETMASK, &callersMask, nullptr);
    return error == 0;
}
} // namespace tesk::ui::links
#endif
