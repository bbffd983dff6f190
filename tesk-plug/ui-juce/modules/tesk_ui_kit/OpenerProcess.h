#pragma once

#include <juce_core/juce_core.h>

#if JUCE_LINUX || JUCE_BSD
#include <sys/types.h>

namespace tesk::ui::links
{
/** A program started to open a folder, kept until it has ended, so that it is reaped and
    never left a zombie. Where the kernel gives out process descriptors, it is asked for
    through its own: in a host that collects its children itself (SIGCHLD ignored, or a
    handler that reaps them all), its number is free again once it ends, and by the next
    look it may be another child of the host's, whose end must not be taken. */
class OpenerProcess
{
public:
    explicit OpenerProcess(pid_t started);
    ~OpenerProcess();

    OpenerProcess(OpenerProcess&& other) noexcept;
    OpenerProcess& operator=(OpenerProcess&& other) noexcept;
    OpenerProcess(const OpenerProcess&) = delete;
    OpenerProcess& operator=(const OpenerProcess&) = delete;

    /** True once it has ended: reaped now, or collected before by whoever took it. */
    bool hasEnded();

private:
    void closeDescriptor();

    pid_t pid = 0;
    int descriptor = -1;
    bool ended = false;
};
} // namespace tesk::ui::links
#endif
