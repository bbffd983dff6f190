/*
 * Counts C allocator calls made on one thread while an AllocationCounter lives. When counting is
 * compiled in, malloc, calloc, realloc and the aligned variants are wrappers that bump one shared
 * total and then forward to the C library's own entry points. The constructor zeroes the total and
 * switches on the calling thread's flag, the destructor switches it off, and count reads the
 * total.
 */
#include "AllocationCounter.h"

#include <atomic>
#include <cstddef>

namespace
{
// Per-thread switch, so allocations made by other threads while a counter lives leave the shared
// total alone.
thread_local bool countingThisThread = false;
std::atomic<long> allocationsCounted{0};

void noteAllocation()
{
    // Relaxed ordering is enough because only the final number is read, not any memory ordered
    // around it.
    if (countingThisThread)
        allocationsCounted.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

#if TESK_COUNTS_ALLOCATIONS
extern "C"
{
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);

void* malloc(size_t size)
{
    noteAllocation();
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size)
{
    noteAllocation();
    return __libc_calloc(count, size);
}

void* realloc(void* pointer, size_t size)
{
    noteAllocation();
    return __libc_realloc(pointer, size);
}

void* memalign(size_t alignment, size_t size)
{
    noteAllocation();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size)
{
    noteAllocation();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** result, size_t alignment, size_t size)
{
    noteAllocation();
    void* memory = __libc_memalign(alignment, size);

    if (memory == nullptr)
        return 12; // ENOMEM

    *result = memory;
    return 0;
}
}
#endif

// Zeroing comes before enabling, so the count starts from this counter's construction.
AllocationCounter::AllocationCounter()
{
    allocationsCounted.store(0);
    countingThisThread = true;
}

AllocationCounter::~AllocationCounter()
{
    countingThisThread = false;
}

long AllocationCounter::count() const
{
    return allocationsCounted.load();
}
