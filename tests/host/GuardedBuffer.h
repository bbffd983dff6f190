#pragma once

#include <cstddef>

/** A port buffer that ends where the process's memory ends: the page right after its last
    byte is mapped without access, so a plug-in that reads or writes one byte past the
    buffer crashes there and then instead of going unnoticed. */
class GuardedBuffer
{
public:
    GuardedBuffer() = default;

    /** `bytes` of zeros; a multiple of 8 keeps the start aligned for atoms and samples. */
    explicit GuardedBuffer(std::size_t bytes);
    ~GuardedBuffer();

    GuardedBuffer(GuardedBuffer&& other) noexcept;
    GuardedBuffer& operator=(GuardedBuffer&& other) noexcept;
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    void* data() const { return start; }
    std::size_t size() const { return length; }

private:
    void release() noexcept;

    void* mapping = nullptr;
    std::size_t mappedBytes = 0;
    void* start = nullptr;
    std::size_t length = 0;
};
