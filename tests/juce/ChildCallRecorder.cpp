/*
 * Receives the kill and waitpid calls that the link redirects here, forwards each to the real
 * function, then hands the arguments and the outcome to the live recorder. A file-scope pointer,
 * set by the constructor and cleared by the destructor, links the wrappers to that recorder. The
 * owning pid keeps a forked child from recording into its copy.
 */
#include "ChildCallRecorder.h"

#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>

extern "C"
{
    int __real_kill(pid_t pid, int signal);
    pid_t __real_waitpid(pid_t pid, int* state, int options);
}

namespace
{
ChildCallRecorder* current = nullptr;

/** Keeps the errno of the call being recorded for its caller. */
class ErrnoKept
{
public:
    ErrnoKept() : saved(errno) {}
    ~ErrnoKept() { errno = saved; }

private:
    int saved;
};
} // namespace

ChildCallRecorder::ChildCallRecorder() : owner(getpid())
{
    current = this;
}

ChildCallRecorder::~ChildCallRecorder()
{
    current = nullptr;
}

ChildCallRecorder* ChildCallRecorder::recording()
{
    // After fork the child inherits current, but getpid differs from owner, so the child records
    // nothing.
    return current != nullptr && current->owner == getpid() ? current : nullptr;
}

extern "C"
{
    int __wrap_kill(pid_t pid, int signal)
    {
        const int result = __real_kill(pid, signal);
        // Built after the real call so that it captures that call's errno, and restores it once
        // recording, which may change errno, is done.
        const ErrnoKept errnoKept;

        if (auto* recorder = ChildCallRecorder::recording())
            recorder->record({ChildCallRecorder::Kind::kill, pid, signal, result, result < 0 ? errno : 0});

        return result;
    }

    pid_t __wrap_waitpid(pid_t pid, int* state, int options)
    {
        const pid_t result = __real_waitpid(pid, state, options);
        const ErrnoKept errnoKept;

        if (auto* recorder = ChildCallRecorder::recording())
            recorder->record({ChildCallRecorder::Kind::wait, pid, 0, result, result < 0 ? errno : 0});

        return result;
    }
}
