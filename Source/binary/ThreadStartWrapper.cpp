// Linked into each plug-in binary with --wrap=pthread_create: every thread that the binary's
// code starts (JUCE's message and timer threads among them) comes through here.
//
// JUCE's threads are detached, and a stopped one tells the thread that stops it that it has
// ended before it has left the binary's code: the last instructions of its entry function
// still follow. A host that removes the last instance and closes the library at once can
// unmap that code under the thread. So each thread holds a thread_local object with a
// destructor: while a thread still has such a destructor to run, the dynamic loader keeps
// the binary in memory through dlclose, and unloads it at a later dlclose, once the thread
// is gone.

#include <cerrno>
#include <new>
#include <pthread.h>

extern "C" int __real_pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                                     void* (*routine)(void*), void* argument);

namespace
{
struct ThreadStart
{
    void* (*routine)(void*);
    void* argument;
};

struct BinaryHold
{
    // User-provided, so not trivial: its first construction on a thread registers the
    // destructor with the loader, and that registration is what holds the binary.
    ~BinaryHold() {}
};

void* runHoldingTheBinary(void* startOnHeap)
{
    const ThreadStart start = *static_cast<ThreadStart*>(startOnHeap);
    delete static_cast<ThreadStart*>(startOnHeap);

    static thread_local BinaryHold hold;
    return start.routine(start.argument);
}
} // namespace

extern "C" int __wrap_pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                                     void* (*routine)(void*), void* argument)
{
    auto* start = new (std::nothrow) ThreadStart{routine, argument};

    if (start == nullptr)
        return EAGAIN;

    const int result = __real_pthread_create(thread, attributes, runHoldingTheBinary, start);

    if (result != 0)
        delete start;

    return result;
}
