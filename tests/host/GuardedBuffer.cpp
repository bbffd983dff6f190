/*
 * Gives a buffer whose last byte sits directly before a page mapped with no access. The
 * constructor maps the bytes rounded up to whole pages plus one extra page, and turns that extra
 * page into the guard. Moves hand the mapping over and leave the source empty. release() unmaps
 * the pages and resets every field.
 */
#include "GuardedBuffer.h"

#include <new>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

GuardedBuffer::GuardedBuffer(std::size_t bytes) : length(bytes)
{
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages. With a 4096-byte page and 5000 bytes that is 2 usable pages, so 3
    // pages are mapped. With 0 bytes only the guard page is mapped.
    const std::size_t usablePages = (bytes + page - 1) / page;
    mappedBytes = (usablePages + 1) * page;
    mapping = mmap(nullptr, mappedBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);

    if (mapping == MAP_FAILED)
    {
        mapping = nullptr;
        throw std::bad_alloc();
    }

    auto* guard = static_cast<char*>(mapping) + usablePages * page;

    if (mprotect(guard, page, PROT_NONE) != 0)
    {
        // A throwing constructor gets no destructor call, so the mapping has to be undone here.
        release();
        throw std::bad_alloc();
    }

    // The buffer is placed at the guard's start minus its length, so it need not begin on a page
    // boundary. For 5000 bytes in 4096-byte pages it starts 3192 bytes into the mapping.
    start = guard - bytes;
}

GuardedBuffer::~GuardedBuffer()
{
    release();
}

GuardedBuffer::GuardedBuffer(GuardedBuffer&& other) noexcept
    : mapping(std::exchange(other.mapping, nullptr)),
      mappedBytes(std::exchange(other.mappedBytes, 0)),
      start(std::exchange(other.start, nullptr)),
      length(std::exchange(other.length, 0))
{
}

GuardedBuffer& GuardedBuffer::operator=(GuardedBuffer&& other) noexcept
{
    if (this != &other)
    {
        release();
        mapping = std::exchange(other.mapping, nullptr);
        mappedBytes = std::exchange(other.mappedBytes, 0);
        start = std::exchange(other.start, nullptr);
        length = std::exchange(other.length, 0);
    }

    return *this;
}

void GuardedBuffer::release() noexcept
{
    if (mapping != nullptr)
        munmap(mapping, mappedBytes);

    mapping = nullptr;
    mappedBytes = 0;
    start = nullptr;
    length = 0;
}
