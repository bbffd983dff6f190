#include "OpenerProcess.h"

#if JUCE_LINUX || JUCE_BSD
#include <cerrno>
#include <utility>
#include <sys/wait.h>
#include <unistd.h>
#if JUCE_LINUX
#include <sys/syscall.h>
#endif

namespace tesk::ui::links
{
OpenerProcess::OpenerProcess(pid_t started) : pid(started)
{
#if JUCE_LINUX
    // By the system call itself: glibc 2.36's own header declares it for C only.
    descriptor = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    // Gone already: the host, or the kernel for it, collected it.
    if (descriptor < 0 && errno == ESRCH)
        ended = true;
#endif
}

OpenerProcess::~OpenerProcess()
{
    closeDescriptor();
}

OpenerProcess::OpenerProcess(OpenerProcess&& other) noexcept
    : pid(other.pid), descriptor(std::exchange(other.descriptor, -1)), ended(other.ended)
{
}

OpenerProcess& OpenerProcess::operator=(OpenerProcess&& other) noexcept
{
    if (this != &other)
    {
        closeDescriptor();
        pid = other.pid;
        descriptor = std::exchange(other.descriptor, -1);
        ended = other.ended;
    }
    return *this;
}

bool OpenerProcess::hasEnded()
{
    if (ended)
        return true;
#if JUCE_LINUX
    if (descriptor >= 0)
    {
        siginfo_t info{};
        const auto asked = ::waitid(P_PIDFD, static_cast<id_t>(descriptor), &info, WEXITED | WNOHANG);
        if ((asked == 0 && info.si_pid == 0) || (asked != 0 && errno == EINTR))
            return false;
        // Reaped now, or no child of this process any more (ECHILD): either way, ended.
        ended = true;
        closeDescriptor();
        return true;
    }
#endif
    // Without a descriptor of its own (an older kernel, a BSD), by its number.
    ended = ::waitpid(pid, nullptr, WNOHANG) != 0;
    return ended;
}

void OpenerProcess::closeDescriptor()
{
    if (descriptor >= 0)
        ::close(descriptor);
    descriptor = -1;
}
} // namespace tesk::ui::links
#endif
