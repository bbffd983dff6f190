#pragma once

#include <juce_core/juce_core.h>

#if JUCE_LINUX || JUCE_BSD
#include <string>

namespace tesk::ui::links
{
/** Starts `program` with `argument` as its one argument, given as bytes, and returns once it
    has been started: true when its exec succeeded, false when it could not be started.

    The program is never the host's child, so nothing of it is left for the plug-in to wait
    for, in whatever way the host collects its children (SIGCHLD kept, ignored, reaped by a
    handler of its own, SA_NOCLDWAIT), and however long it runs, past the plug-in's unloading
    too. It is started by a go-between that exits as soon as it has started it: the program
    is then the child of the system's init (or of the nearest subreaper), which collects it
    when it ends. The go-between ends before this returns and is collected here. On Linux it
    sends no signal when it ends, so neither the kernel nor a host's handler takes it first,
    and its number is never free, for another of the host's children to take, before it is
    collected.

    The program starts with the caller's signal mask. Any thread; it blocks for the time it
    takes the program to be started, about a millisecond. */
bool startOpenerProcess(const std::string& program, const std::string& argument);
} // namespace tesk::ui::links
#endif
