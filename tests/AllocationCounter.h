#pragma once

// The C allocator is interposed for the test executable that links AllocationCounter.cpp: an
// AllocationCounter counts the calls made on its thread while it lives. operator new reaches
// the allocator through malloc, and so do the plug-in libraries the executable loads, so
// their allocations are counted as well.

// Sanitizers bring their own allocator; the count is taken in ordinary builds only.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TESK_COUNTS_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TESK_COUNTS_ALLOCATIONS 0
#endif
#endif
#ifndef TESK_COUNTS_ALLOCATIONS
#define TESK_COUNTS_ALLOCATIONS 1
#endif

class AllocationCounter
{
public:
    static constexpr bool available = TESK_COUNTS_ALLOCATIONS != 0;

    AllocationCounter();
    ~AllocationCounter();

    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    long count() const;
};
