/*
 * Wraps pipe(), close() and fclose() through the linker's --wrap. Each wrapper makes the real call
 * and then, if a recorder exists in this process, logs both ends of a new pipe or the number being
 * closed and whether it was open. After a successful close, and when enabled, a memory-backed file
 * is opened in the freed slot, and its inode is kept so anotherThreadsFilesClosed() can later tell
 * whether that number still leads to it. ErrnoKept puts back the real call's errno after the
 * recording work, so callers see the errno they would have seen without the wrapper.
 */
#include "DescriptorRecorder.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C"
{
    int __real_pipe(int descriptors[2]);
    int __real_close(int descriptor);
    int __real_fclose(FILE* stream);
}

namespace
{
// The one active recorder: the constructor sets it and the destructor clears it, so a second
// recorder replaces the first.
DescriptorRecorder* current = nullptr;

bool isOpen(int descriptor)
{
    // F_GETFD fails for a number that is not open, so -1 means closed, and the descriptor itself
    // is left unchanged.
    return fcntl(descriptor, F_GETFD) != -1;
}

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

DescriptorRecorder::DescriptorRecorder(bool opensAnotherThreadsFiles)
    : opensFiles(opensAnotherThreadsFiles), owner(getpid())
{
    current = this;
}

DescriptorRecorder::~DescriptorRecorder()
{
    // Cleared first, so the closes below and any later ones go straight to the real calls
    // unrecorded.
    current = nullptr;

    for (const auto& file : anotherThreadsFiles)
        if (isOpen(file.descriptor))
            __real_close(file.descriptor);
}

DescriptorRecorder* DescriptorRecorder::recording()
{
    // A forked child inherits the pointer but has another pid, so it gets nullptr and records
    // nothing.
    return current != nullptr && current->owner == getpid() ? current : nullptr;
}

std::vector<int> DescriptorRecorder::anotherThreadsFilesClosed() const
{
    std::vector<int> gone;

    for (const auto& file : anotherThreadsFiles)
    {
        struct stat status = {};

        // A failing fstat means the number is closed; a different inode means it was closed and
        // reused for another file.
        if (fstat(file.descriptor, &status) != 0 || status.st_ino != file.inode)
            gone.push_back(file.descriptor);
    }

    return gone;
}

void DescriptorRecorder::recordPipe(const int descriptors[2])
{
    pipes.push_back(descriptors[0]);
    pipes.push_back(descriptors[1]);
}

void DescriptorRecorder::recordClose(int descriptor)
{
    // Called before the real close, so wasOpen is false exactly when code closes a number that was
    // already closed.
    closed.push_back({descriptor, isOpen(descriptor)});
}

void DescriptorRecorder::afterClose(int result)
{
    // Only after a successful close, because the new file takes the lowest free number, which is
    // the one just closed unless a lower one is free.
    if (result == 0 && opensFiles)
        openAnotherThreadsFile();
}

void DescriptorRecorder::openAnotherThreadsFile()
{
    // An anonymous file: its inode is its own, and nothing is written to disk.
    const int descriptor = memfd_create("another-thread", 0);
    struct stat status = {};

    if (descriptor != -1 && fstat(descriptor, &status) == 0)
        anotherThreadsFiles.push_back({descriptor, status.st_ino});
}

extern "C"
{
    int __wrap_pipe(int descriptors[2])
    {
        const int result = __real_pipe(descriptors);
        // Built after the real call, so it holds that call's errno and restores it after the
        // recording, whose allocation or fstat may change errno.
        const ErrnoKept errnoKept;

        // Only a successful pipe() fills the array.
        if (auto* recorder = DescriptorRecorder::recording(); recorder != nullptr && result == 0)
            recorder->recordPipe(descriptors);

        return result;
    }

    int __wrap_close(int descriptor)
    {
        auto* recorder = DescriptorRecorder::recording();

        if (recorder == nullptr)
            return __real_close(descriptor);

        recorder->recordClose(descriptor);
        const int result = __real_close(descriptor);
        const ErrnoKept errnoKept;
        recorder->afterClose(result);
        return result;
    }

    int __wrap_fclose(FILE* stream)
    {
        auto* recorder = DescriptorRecorder::recording();

        if (recorder == nullptr)
            return __real_fclose(stream);

        // fileno() is read before fclose(), after which the stream must not be used.
        recorder->recordClose(fileno(stream));
        const int result = __real_fclose(stream);
        const ErrnoKept errnoKept;
        recorder->afterClose(result);
        return result;
    }
}
