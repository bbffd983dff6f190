#pragma once

#include <string>
#include <vector>

/** Records the paths that this process asks stat() about whose last part is the given program
    name, while the recorder exists, and answers for each that nothing is there: wherever the
    program is installed, every folder a search would try shows up. The test executable is
    linked with -Wl,--wrap=stat, so calls from JUCE's file chooser pass through here; other
    paths, and calls in a forked child, are left alone. One recorder at a time, on one thread. */
class ProgramLookupRecorder
{
public:
    explicit ProgramLookupRecorder(std::string programName);
    ~ProgramLookupRecorder();

    ProgramLookupRecorder(const ProgramLookupRecorder&) = delete;
    ProgramLookupRecorder& operator=(const ProgramLookupRecorder&) = delete;

    const std::vector<std::string>& lookups() const { return recorded; }

    /** Whether the path is one of the recorded program's, in the process that made the recorder:
        if so, it is recorded. */
    static bool recordsLookupOf(const char* path);

private:
    const std::string program;
    const int owner;
    std::vector<std::string> recorded;
};
