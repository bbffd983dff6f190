#pragma once

#include <csignal>

/** How a host collects its children. Most leave SIGCHLD alone and each owner waits for its
    own; some ignore it or set SA_NOCLDWAIT, so that the kernel reaps every child as it ends;
    some reap every child in a SIGCHLD handler of their own. In all but the first, the exit
    status of a child is gone before its owner asks. */
enum class HostsSigchld
{
    kept,
    ignored,
    reapedByAHandler,
    noCldWait
};

/** The host's way with SIGCHLD for the lifetime of the object; the previous one is put back
    afterwards. The handler collects children with the real waitpid(), so that a recorder of
    the test's --wrap=waitpid sees only what JUCE asks. */
class ScopedSigchld
{
public:
    explicit ScopedSigchld(HostsSigchld how);
    ~ScopedSigchld();

    ScopedSigchld(const ScopedSigchld&) = delete;
    ScopedSigchld& operator=(const ScopedSigchld&) = delete;

private:
    struct sigaction previous = {};
};
