#pragma once

#include <sys/types.h>

#include <vector>

/** Records what this process aims at other processes through kill() and waitpid() while the
    recorder exists. The test executable is linked with -Wl,--wrap for both, so every call from
    its own code and from the JUCE library linked into it passes through here; calls made in a
    child forked from it are left alone. One recorder at a time, used on one thread. */
class ChildCallRecorder
{
public:
    enum class Kind
    {
        kill,
        wait
    };

    struct Call
    {
        Kind kind;
        pid_t pid;
        int signal;   // kill() only
        pid_t result; // waitpid(): the child collected, 0 or -1; kill(): 0 or -1
        int error;    // errno where result is -1
    };

    ChildCallRecorder();
    ~ChildCallRecorder();

    ChildCallRecorder(const ChildCallRecorder&) = delete;
    ChildCallRecorder& operator=(const ChildCallRecorder&) = delete;

    const std::vector<Call>& calls() const { return recorded; }

    /** The recorder that records the calling process, if any: none in a forked child. */
    static ChildCallRecorder* recording();

    void record(const Call& call) { recorded.push_back(call); }

private:
    const pid_t owner;
    std::vector<Call> recorded;
};
