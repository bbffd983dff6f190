/*
 * The constructor installs the chosen SIGCHLD disposition and keeps the previous one, which the
 * destructor puts back.
 */
#include "ScopedSigchld.h"

#include <cerrno>
#include <sys/wait.h>

extern "C" pid_t __real_waitpid(pid_t pid, int* state, int options);

namespace
{
// As a host's handler that collects whichever child ended.
void reapEveryChild(int)
{
    // Saved because waitpid() can overwrite the errno of the code the signal interrupted.
    const int error = errno;

    // Loops because several children may end behind one signal; it stops when none is left to
    // collect.
    while (__real_waitpid(-1, nullptr, WNOHANG) > 0)
    {
    }

    errno = error;
}
} // namespace

ScopedSigchld::ScopedSigchld(HostsSigchld how)
{
    struct sigaction action = {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | (how == HostsSigchld::noCldWait ? SA_NOCLDWAIT : 0);
    action.sa_handler = how == HostsSigchld::ignored            ? SIG_IGN
                        : how == HostsSigchld::reapedByAHandler ? reapEveryChild
                                                                : SIG_DFL;
    sigaction(SIGCHLD, &action, &previous);
}

ScopedSigchld::~ScopedSigchld()
{
    sigaction(SIGCHLD, &previous, nullptr);
}
