#pragma once

#include <sys/types.h>

#include <vector>

/** Records what this process does with descriptors through pipe(), close() and fclose() while
    the recorder exists. The test executable is linked with -Wl,--wrap for these three, so every
    call from its own code and from the JUCE library linked into it passes through here; calls
    made in a child forked from it are left alone.

    With another thread's files on, a file is opened right after each close, as any other
    thread of a host may do at that moment: it gets the number just freed. A later close of
    that number then closes the other thread's file instead of failing.

    One recorder at a time, used on one thread. */
class DescriptorRecorder
{
public:
    struct Close
    {
        int descriptor;
        bool wasOpen;
    };

    explicit DescriptorRecorder(bool opensAnotherThreadsFiles);
    ~DescriptorRecorder();

    DescriptorRecorder(const DescriptorRecorder&) = delete;
    DescriptorRecorder& operator=(const DescriptorRecorder&) = delete;

    /** Both ends of every pipe made, in order. */
    const std::vector<int>& pipeDescriptors() const { return pipes; }
    const std::vector<Close>& closes() const { return closed; }
    int anotherThreadsFileCount() const { return static_cast<int>(anotherThreadsFiles.size()); }
    /** The numbers of the other thread's files that no longer lead to the file opened there. */
    std::vector<int> anotherThreadsFilesClosed() const;

    /** The recorder that records the calling process, if any: none in a forked child. */
    static DescriptorRecorder* recording();

    void recordPipe(const int descriptors[2]);
    void recordClose(int descriptor);
    void afterClose(int result);

private:
    struct OpenFile
    {
        int descriptor;
        ino_t inode;
    };

    void openAnotherThreadsFile();

    const bool opensFiles;
    const pid_t owner;
    std::vector<int> pipes;
    std::vector<Close> closed;
    std::vector<OpenFile> anotherThreadsFiles;
};
